/*
 * Stands in for a real device family so that tests can drive a simulated port through the
 * library's normal entry points. Build puts the functions below into slot 0 of the module table,
 * adds the card and starts the library, and must run before anything else. Open then asks the
 * library for an adapter, and Record copies that adapter's mapping and identity into the shared
 * code's structure. CardRead and CardWrite go straight to the model instead.
 */
#include "gorvcardtest.h"

#include <gtest/gtest.h>

#include "adapters_i.h"
#include "device_i.h"
#include "devicegen_i.h"
#include "hwxsim/machine.h"
#include "linux/library/linuxlibraryos_i.h"
#include "testfamily.h"

namespace gorvtest {

namespace {

// The register window every 1G port maps.
constexpr UINT32 kRegisterWindow = 128 * 1024;
// The BARs in configuration space: the register window and the I/O BAR.
constexpr UINT32 kRegisterBarDword = 4;
// A dword index, not a byte offset: 6 is offset 0x18, BAR 2, as 4 is offset 0x10, BAR 0.
constexpr UINT32 kIoBarDword = 6;

// The device ID the card was built with.
UINT16 cardDevice = 0;

// Compares with cardDevice, a plain function having no access to the fixture; Build sets it before
// the library starts.
BOOLEAN IsCard(const HWX_DEVICE_LOCATION* location) {
  return testfamily::IsMakersDevice(location, cardDevice);
}

// Unmaps the same length that InitializeCard mapped, so the two must change together.
HWX_STATUS ReleaseCard(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  return HwxUnmapAddress(adapter->RegisterSet, adapter->HardwarePhysicalAddress, kRegisterWindow);
}

// Maps BAR 0, takes the I/O BAR's base (and opens I/O space where
// configuration writes reach the card) and fills the register slots.
HWX_STATUS InitializeCard(HWX_DEVICE_LOCATION location, const HWX_DEVICE*,
                          HWX_ADAPTER_HANDLE* handle, UINT32) {
  _HwxSetUpCommandRegister(&location, TRUE);
  UINT32 registers = 0;
  UINT32 io = 0;
  HwxReadPciConfig32(location, kRegisterBarDword, &registers);
  HwxReadPciConfig32(location, kIoBarDword, &io);
  HWX_ADAPTER_STRUCTURE* adapter = *handle;
  // The low two bits of an I/O BAR are flags, not address: 0xE001 gives the base 0xE000.
  adapter->HardwareIoAddress = static_cast<PORT_ADDR>(io & ~UINT32{0x3});
  const HWX_STATUS status = testfamily::MapRegisterWindow(adapter, registers, kRegisterWindow);
  // A failed mapping leaves the slots unfilled and the adapter not marked initialised.
  if (status != HWX_STATUS_SUCCESS) return status;
  HWX_NDI_FUNCTION_TABLE& slots = adapter->NdiFunctions;
  slots.HwxFuncReleaseAdapter = ReleaseCard;
  slots.HwxFuncReadMacRegister32 = testfamily::ReadRegister32;
  slots.HwxFuncWriteMacRegister32 = testfamily::WriteRegister32;
  adapter->AdapterInitialized = TRUE;
  return HWX_STATUS_SUCCESS;
}

UINT32 CardValidityCode() { return Global_DeviceValidityTable[0]; }

}  // namespace

// Adapters go first, while the module table and the machine still exist, since members and bases
// are destroyed after this body. PortIoWord is global and would otherwise carry over into the next
// test.
GorvCardTest::~GorvCardTest() {
  platformtest::ReleaseAdapters();
  Global_OsVariables.PortIoWord = 0;
}

// Each assertion that fails returns from here at once, so port I/O is switched on only after a
// successful start.
void GorvCardTest::Build(const hwxsim::TaviConfig& config, HWX_OS_INIT_OPTIONS options) {
  cardDevice = config.device;
  table_[0].IsSupportedDevice = IsCard;
  table_[0].InitializeAdapter = InitializeCard;
  table_[0].GetValidityCode = CardValidityCode;
  card_ = &hwxsim::AddTaviCard(machine_, "nic0", {0, 3, 0, 0}, config);
  model_ = &card_->model<hwxsim::TaviModel>();
  if (options.DriverlessMode == 0) {
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
  }
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
  if (options.DriverlessMode == 0) Global_OsVariables.PortIoWord = 1;
}

HWX_ADAPTER_HANDLE GorvCardTest::Open(UINT32 port, UINT32 flags) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(Port(port), nullptr, &handle, flags);
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  return status == HWX_STATUS_SUCCESS ? handle : nullptr;
}

// Starts from an all-zero record, so on failure the caller sees a null back and no other field
// set. The record borrows the adapter's register window and is of use only while that adapter
// stays open.
gorv_hw GorvCardTest::Record(UINT32 port, UINT32 flags) {
  gorv_hw hw{};
  hw.back = Open(port, flags);
  if (hw.back == nullptr) return hw;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(hw.back);
  hw.hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  hw.io_base = adapter->HardwareIoAddress;
  const HWX_ADAPTER_VENDOR_INFO& ids = adapter->VendorInfo;
  hw.vendor_id = ids.Vendor;
  hw.device_id = ids.Device;
  hw.subsystem_vendor_id = ids.SubVendor;
  hw.subsystem_device_id = ids.SubDevice;
  hw.revision_id = ids.Revision;
  hw.bus.func = static_cast<UINT16>(port);
  return hw;
}

UINT32 GorvCardTest::CardRead(uint64_t offset, UINT8 port) {
  return model_->HandleRead(*card_->function(port), 0, offset, 4);
}

void GorvCardTest::CardWrite(uint64_t offset, UINT32 value, UINT8 port) {
  model_->HandleWrite(*card_->function(port), 0, offset, 4, value);
}

}  // namespace gorvtest
