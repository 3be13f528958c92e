// A machine with one simulated switch-host card ("sw0" at 0000:06:00) served
// by the real module 6, the library started driverless, or with the kernel
// support driver for full initialisation.
#pragma once

#include <cstdint>
#include <vector>

#include "hwx/hwx.h"
#include "hwxsim/switchhost.h"
#include "module6/brask_i.h"
#include "platformtest.h"

namespace brasktest {

constexpr UINT32 kNvmFlags = HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM;
// Adds the transmit and receive side, for which the tests call Build with withDriver set.
constexpr UINT32 kFullFlags = HWX_INIT_FLAG_TXRX | kNvmFlags;

// Segment and device stay zero from the initialiser, which matches the card Build places at device
// 0.
inline HWX_DEVICE_LOCATION Location(UINT32 bus, UINT32 function = 0) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = function;
  return location;
}

inline hwxsim::SwitchHostConfig WithFunctions(std::vector<hwxsim::SwitchHostFunction> functions) {
  hwxsim::SwitchHostConfig config;
  config.functions = std::move(functions);
  return config;
}

// A test calls Build once, then Open or Initialize for the functions it needs. Adapters still open
// at the end are released by the destructor.
class BraskTest : public platformtest::PlatformTest {
 protected:
  // Runs before the base class is destroyed, so the adapters are released while the machine they
  // are mapped to still exists.
  ~BraskTest() override { platformtest::ReleaseAdapters(); }

  // The card and the driver have to be in place before the library starts at the end. A failed
  // ASSERT here leaves Build alone and not the calling test, which runs on with the failure
  // recorded.
  void Build(const hwxsim::SwitchHostConfig& config = {}, bool withDriver = false) {
    card_ = &hwxsim::AddSwitchHostCard(machine_, "sw0", {0, 6, 0, 0}, config);
    model_ = &card_->model<hwxsim::SwitchHostModel>();
    if (withDriver) {
      machine_.kernelDriver().Install();
      machine_.kernelDriver().Load();
      machine_.kernelDriver().MakeNode();
    }
    // The first option is 1 for a driverless start and 0 when the support driver was loaded above.
    HWX_OS_INIT_OPTIONS options = {static_cast<UINT8>(withDriver ? 0 : 1), 0, 0};
    ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
  }
  HWX_STATUS Initialize(UINT32 function, UINT32 flags, HWX_ADAPTER_HANDLE* handle) {
    return HwxInitializeAdapter(Location(6, function), nullptr, handle, flags);
  }
  // A failure is recorded and gives null but does not end the test, so callers check the handle
  // with ASSERT_NE before using it.
  HWX_ADAPTER_HANDLE Open(UINT32 function = 0, UINT32 flags = kNvmFlags) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    const HWX_STATUS status = Initialize(function, flags, &handle);
    EXPECT_EQ(status, HWX_STATUS_SUCCESS);
    return status == HWX_STATUS_SUCCESS ? handle : nullptr;
  }
  static HWX_BRASK_INTERFACE& Family(HWX_ADAPTER_HANDLE handle) {
    return *_HwxBraskInterface(handle);
  }
  static brask_hw& Shared(HWX_ADAPTER_HANDLE handle) { return Family(handle).Shared; }
  // Register writes of the function to the BAR at byte offset.
  size_t WritesTo(uint8_t function, int bar, uint64_t offset) {
    // Each comparison adds 1 or 0. The count covers what the log holds, so a test clears the log
    // first to count a single step.
    size_t count = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      count += op.function == function && op.bar == bar && op.address == offset;
    return count;
  }
  size_t ReadsOf(uint8_t function, uint64_t offset) {
    size_t count = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
      count += op.function == function && op.bar == 0 && op.address == offset;
    return count;
  }

  // Null until Build has run; neither pointer owns what it points to.
  hwxsim::Card* card_ = nullptr;
  hwxsim::SwitchHostModel* model_ = nullptr;
};

}  // namespace brasktest
