// Frames between a T122 port and its virtual function through the port's
// pools, and the VF's counters of its pool's traffic.
#include <vector>

#include "tavivftest.h"
#include "txpool_i.h"

namespace tavivftest {
namespace {

// Sends one frame each way between the port and VF 1 and compares what arrives byte for byte.
// MakeFrame builds the frames, and Receive fetches from queue 0 of either side. Both ends get
// their receive and transmit units switched on before the first frame, and the counters are read
// last, when both frames have passed.
constexpr UINT32 kWait = 500;

// A frame of bytes bytes from one address to another, its payload from seed.
std::vector<UINT8> MakeFrame(const UINT8* to, const UINT8* from, size_t bytes, UINT8 seed) {
  // There must be at least 14 bytes, because the addresses and the type field are written without
  // a check. The pattern wraps at 256: byte 40 with seed 1 is 281, kept as 25.
  std::vector<UINT8> frame(bytes);
  for (size_t i = 0; i < bytes; ++i) frame[i] = static_cast<UINT8>(i * 7 + seed);
  std::copy(to, to + 6, frame.begin());
  std::copy(from, from + 6, frame.begin() + 6);
  frame[12] = 0x08;
  frame[13] = 0x00;
  return frame;
}

std::vector<UINT8> Receive(HWX_ADAPTER_HANDLE receiver) {
  std::vector<UINT8> bytes(2048);
  UINT32 length = static_cast<UINT32>(bytes.size());
  UINT32 flags = 0;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  const HWX_STATUS status =
      HwxReceiveDataAndDescriptorOnQueue(receiver, 0, bytes.data(), &length, &flags, &descriptor);
  // An empty result stands for no frame and for any other failure alike; the status is not passed
  // on.
  bytes.resize(status == HWX_STATUS_SUCCESS ? length : 0);
  return bytes;
}

using VfDataPathTest = TaviVfTest;

TEST_F(VfDataPathTest, FramesGoBetweenThePortAndItsVfThroughThePools) {
  ASSERT_EQ(HwxEnableVirtualDevices(parent_, 2, TRUE), HWX_STATUS_SUCCESS);
  const std::vector<HWX_DEVICE_LOCATION> vfs = Scan();
  ASSERT_EQ(vfs.size(), 2u);
  HWX_ADAPTER_HANDLE vf = nullptr;
  ASSERT_EQ(HwxInitializeAdapter(vfs[1], nullptr, &vf, kHardwareInit), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxStartAdapter(vf), HWX_STATUS_SUCCESS);
  for (HWX_ADAPTER_HANDLE handle : {parent_, vf}) {
    ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  }
  // Read after the start, because the VF learns its address in the reset.
  UINT8 vfMac[6] = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(vf, vfMac), HWX_STATUS_SUCCESS);

  const std::vector<UINT8> toVf = MakeFrame(vfMac, kParentMac, 120, 1);
  ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(parent_, 0, const_cast<UINT8*>(toVf.data()),
                                             static_cast<UINT32>(toVf.size()), kWait, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Receive(vf), toVf) << "on VF 1's queue 0";
  EXPECT_TRUE(Receive(parent_).empty()) << "nothing for the port's own queue";

  const std::vector<UINT8> toPort = MakeFrame(kParentMac, vfMac, 90, 2);
  ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(vf, 0, const_cast<UINT8*>(toPort.data()),
                                             static_cast<UINT32>(toPort.size()), kWait, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Receive(parent_), toPort);

  // The VF's counters: one frame each way, the octets with their FCS.
  EXPECT_EQ(Register(vf, 0x0F10), 1u);
  EXPECT_EQ(Register(vf, 0x0F14), 1u);
  // 120 bytes sent plus 4 make 124; the other direction gives 90 + 4 = 94.
  EXPECT_EQ(Register(vf, 0x0F18), toVf.size() + 4);
  EXPECT_EQ(Register(vf, 0x0F34), toPort.size() + 4);
}

}  // namespace
}  // namespace tavivftest
