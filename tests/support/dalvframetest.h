// A 40G card's PF opened and started so that frames flow, and a frame sent
// on queue 0 looked for on queue 0 after its way round: the loopback tests'
// check that the port brings its frames back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxtxrx.h"

namespace dalvtest {

constexpr uint64_t kRoundTrip = 200000;  // ns, a frame's way back in loopback

// A 64-byte frame of EtherType 0x88B5 whose payload counts up from seed.
inline std::vector<uint8_t> LoopbackFrame(uint8_t seed) {
  std::vector<uint8_t> frame(64);
  const uint8_t header[] = {0x02, 0x1F, 0x3A, 0, 0, 1, 0x02, 0x1F, 0x3A, 0, 0, 2, 0x88, 0xB5};
  std::memcpy(frame.data(), header, sizeof header);
  for (size_t byte = sizeof header; byte < frame.size(); ++byte)
    frame[byte] = static_cast<uint8_t>(seed + byte);
  return frame;
}

class DalvFrameTest : public DalvAdapterTest {
 protected:
  // PF `pf` of card `card` opened with `flags` (and started with every
  // flag, so that frames flow).
  HWX_ADAPTER_HANDLE OpenPf(size_t card, UINT32 pf, UINT32 flags = kAllFlags) {
    HWX_ADAPTER_HANDLE handle = OpenCard(card, flags, pf);
    if (handle != nullptr && flags == kAllFlags) {
      EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    }
    return handle;
  }
  // Whether a frame sent on queue 0 comes back on queue 0 as it was sent.
  bool FrameComesBack(HWX_ADAPTER_HANDLE handle, uint8_t seed) {
    std::vector<uint8_t> sent = LoopbackFrame(seed);
    if (HwxTransmitDataOnQueue(handle, 0, sent.data(), static_cast<UINT32>(sent.size()), nullptr) !=
        HWX_STATUS_SUCCESS)
      return false;
    Advance(kRoundTrip);
    std::vector<uint8_t> got(0x3000);
    UINT32 length = static_cast<UINT32>(got.size());
    UINT32 flags = 0;
    if (HwxReceiveDataOnQueue(handle, 0, got.data(), &length, &flags) != HWX_STATUS_SUCCESS)
      return false;
    got.resize(length);
    return got.size() >= sent.size() && std::equal(sent.begin(), sent.end(), got.begin());
  }
};

}  // namespace dalvtest
