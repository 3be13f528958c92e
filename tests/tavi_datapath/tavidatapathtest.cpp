#include "tavidatapathtest.h"

#include <string>

namespace tavidatapathtest {

std::vector<UINT8> MakeFrame(size_t bytes, UINT32 seed) {
  std::vector<UINT8> frame(bytes);
  const UINT8 header[] = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01, 0x00, 0x1B,
                          0x21, 0x00, 0x00, 0x02, 0x08, 0x00};
  for (size_t i = 0; i < bytes; ++i)
    frame[i] = i < sizeof header ? header[i] : static_cast<UINT8>(i * 7 + seed * 13);
  return frame;
}

TaviDataPathTest::~TaviDataPathTest() { platformtest::ReleaseAdapters(); }

hwxsim::TaviModel& TaviDataPathTest::AddCard(UINT16 device, UINT32 bus,
                                             hwxsim::TaviConfig config) {
  config.device = device;
  hwxsim::Card& card = hwxsim::AddTaviCard(machine_, "lan" + std::to_string(bus),
                                           {0, static_cast<uint8_t>(bus), 0, 0}, config);
  cards_.push_back(&card);
  models_.push_back(&card.model<hwxsim::TaviModel>());
  return *models_.back();
}

void TaviDataPathTest::Start() {
  driver().Install();
  driver().Load();
  driver().MakeNode();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
}

HWX_ADAPTER_HANDLE TaviDataPathTest::Build(UINT16 device, UINT32 flags) {
  AddCard(device);
  Start();
  return Open(3, flags);
}

HWX_ADAPTER_HANDLE TaviDataPathTest::Open(UINT32 bus, UINT32 flags, UINT32 port) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = port;
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(location, nullptr, &handle, flags);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  if (status != HWX_STATUS_SUCCESS) return nullptr;
  if (flags & kFullInit) {
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  }
  return handle;
}

void TaviDataPathTest::StartTraffic(HWX_ADAPTER_HANDLE handle, bool loopback) {
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  if (loopback) SetRegister(handle, 0x100, (Register(handle, 0x100) & ~0xC0u) | 0x40);
}

UINT32 TaviDataPathTest::Register(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle, offset, &value), HWX_STATUS_SUCCESS);
  return value;
}

void TaviDataPathTest::SetRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  EXPECT_EQ(HwxWriteMacRegister32(handle, offset, value), HWX_STATUS_SUCCESS);
}

}  // namespace tavidatapathtest
