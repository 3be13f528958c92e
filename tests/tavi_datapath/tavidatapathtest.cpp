/*
 * Builds and sends test frames and brings a simulated card up in the order the library needs: card
 * added, library started, port opened, units switched on.
 */
#include "tavidatapathtest.h"

namespace tavidatapathtest {

std::vector<UINT8> MakeFrame(size_t bytes, UINT32 seed) {
  std::vector<UINT8> frame(bytes);
  const UINT8 header[] = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01, 0x00, 0x1B,
                          0x21, 0x00, 0x00, 0x02, 0x08, 0x00};
  // A frame under 14 bytes is cut off within its header. Payload byte 14 with seed 1 is 14 * 7 +
  // 13 = 111.
  for (size_t i = 0; i < bytes; ++i)
    frame[i] = i < sizeof header ? header[i] : static_cast<UINT8>(i * 7 + seed * 13);
  return frame;
}

void Send(HWX_ADAPTER_HANDLE sender, std::vector<UINT8> frame) {
  ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(sender, 0, frame.data(),
                                             static_cast<UINT32>(frame.size()), 500, nullptr),
            HWX_STATUS_SUCCESS);
}

HWX_ADAPTER_HANDLE TaviDataPathTest::Build(UINT16 device, UINT32 flags) {
  AddCard(device);
  Start();
  return Open(3, flags);
}

void TaviDataPathTest::StartTraffic(HWX_ADAPTER_HANDLE handle, bool loopback) {
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  // Comes after the receive unit is on, keeping the RCTL bits that set.
  if (loopback) SetRegister(handle, 0x100, (Register(handle, 0x100) & ~0xC0u) | 0x40);
}

}  // namespace tavidatapathtest
