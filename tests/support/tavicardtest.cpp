/*
 * A test adds simulated cards to its machine, starts the library with or without the kernel
 * driver, then opens ports by bus and function and reaches their registers by handle. AddCard
 * pushes to cards_ and models_ together, so one index names the same card in both.
 */
#include "tavicardtest.h"

#include <string>

namespace tavicardtest {

// Runs before the base class and its machine_ are destroyed, so adapters are released while the
// machine still exists.
TaviCardTest::~TaviCardTest() { platformtest::ReleaseAdapters(); }

hwxsim::TaviModel& TaviCardTest::AddCard(UINT16 device, UINT32 bus, hwxsim::TaviConfig config) {
  config.device = device;
  hwxsim::Card& card = hwxsim::AddTaviCard(machine_, "lan" + std::to_string(bus),
                                           {0, static_cast<uint8_t>(bus), 0, 0}, config);
  cards_.push_back(&card);
  models_.push_back(&card.model<hwxsim::TaviModel>());
  return *models_.back();
}

void TaviCardTest::Start() {
  driver().Install();
  driver().Load();
  driver().MakeNode();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
}

void TaviCardTest::StartDriverless() {
  const HWX_OS_INIT_OPTIONS options = {1, 0, 0};
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
}

HWX_ADAPTER_HANDLE TaviCardTest::OpenPort(UINT32 bus, UINT32 flags, UINT32 port) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = port;
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(location, nullptr, &handle, flags);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  // EXPECT_EQ only records the failure, and ASSERT_EQ cannot stand in a function that returns a
  // value, so the null return is explicit.
  if (status != HWX_STATUS_SUCCESS) return nullptr;
  if (flags & kFullInit) {
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  }
  return handle;
}

UINT32 TaviCardTest::Register(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle, offset, &value), HWX_STATUS_SUCCESS);
  return value;
}

void TaviCardTest::SetRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  EXPECT_EQ(HwxWriteMacRegister32(handle, offset, value), HWX_STATUS_SUCCESS);
}

}  // namespace tavicardtest
