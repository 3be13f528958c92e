/*
 * Puts a minimal test family in module 5's row of the module table, so that an adapter handle
 * reaches the simulated card's registers directly. Build fills the row, adds the card and the
 * kernel driver, then starts the library. Record opens a PF through InitializeCard, which maps the
 * window and sets the slots, and copies the result into a shared-code record. The device ID that
 * IsCard matches is shared by the whole file, so the latest Build decides it.
 */
#include "dalvcardtest.h"

#include <gtest/gtest.h>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwxsim/machine.h"
#include "testfamily.h"

namespace dalvtest {

namespace {

// The part of BAR 0 the family maps: registers and RDMA doorbells.
constexpr UINT32 kRegisterWindow = 8 * 1024 * 1024;
// BAR 0 is a 64-bit memory BAR: its low and high dwords.
constexpr UINT32 kBarLowDword = 4;
constexpr UINT32 kBarHighDword = 5;
// The module whose row the test family takes.
constexpr UINT32 kModule = 5;

// The device ID the card was built with.
UINT16 cardDevice = 0;

BOOLEAN IsCard(const HWX_DEVICE_LOCATION* location) {
  return testfamily::IsMakersDevice(location, cardDevice);
}

HWX_STATUS ReleaseCard(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  return HwxUnmapAddress(adapter->RegisterSet, adapter->HardwarePhysicalAddress, kRegisterWindow);
}

HWX_STATUS InitializeCard(HWX_DEVICE_LOCATION location, const HWX_DEVICE*,
                          HWX_ADAPTER_HANDLE* handle, UINT32) {
  _HwxSetUpCommandRegister(&location, FALSE);
  UINT32 low = 0;
  UINT32 high = 0;
  HwxReadPciConfig32(location, kBarLowDword, &low);
  HwxReadPciConfig32(location, kBarHighDword, &high);
  HWX_ADAPTER_STRUCTURE* adapter = *handle;
  // Widening the high dword before the shift keeps its bits: high 0x1 and low 0x80000004 give
  // 0x180000004. When mapping fails, the slots stay unset and AdapterInitialized is not raised.
  const HWX_STATUS status =
      testfamily::MapRegisterWindow(adapter, UINT64{high} << 32 | low, kRegisterWindow);
  if (status != HWX_STATUS_SUCCESS) return status;
  HWX_NDI_FUNCTION_TABLE& slots = adapter->NdiFunctions;
  slots.HwxFuncReleaseAdapter = ReleaseCard;
  slots.HwxFuncReadMacRegister32 = testfamily::ReadRegister32;
  slots.HwxFuncWriteMacRegister32 = testfamily::WriteRegister32;
  adapter->AdapterInitialized = TRUE;
  return HWX_STATUS_SUCCESS;
}

UINT32 CardValidityCode() { return Global_DeviceValidityTable[kModule]; }

}  // namespace

// Runs before table_ is destroyed and while the machine still exists, since ReleaseCard has to
// unmap each window.
DalvCardTest::~DalvCardTest() { platformtest::ReleaseAdapters(); }

void DalvCardTest::Build(const hwxsim::T401Config& config) {
  cardDevice = config.device;
  table_[kModule].IsSupportedDevice = IsCard;
  table_[kModule].InitializeAdapter = InitializeCard;
  table_[kModule].GetValidityCode = CardValidityCode;
  card_ = &hwxsim::AddT401Card(machine_, "nic0", {0, 3, 0, 0}, config);
  model_ = &card_->model<hwxsim::T401Model>();
  machine_.kernelDriver().Install();
  machine_.kernelDriver().Load();
  machine_.kernelDriver().MakeNode();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
}

dalv_hw DalvCardTest::Record(UINT8 pf) {
  dalv_hw hw{};
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(cardtest::Port(pf), nullptr, &handle, 0), HWX_STATUS_SUCCESS);
  // EXPECT_EQ does not end the function, so a failed open returns the zeroed record here.
  if (handle == nullptr) return hw;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  hw.back = handle;
  // The record borrows this mapping, so hw_addr is valid only until the adapter is released.
  hw.hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  const HWX_ADAPTER_VENDOR_INFO& ids = adapter->VendorInfo;
  hw.vendor_id = ids.Vendor;
  hw.device_id = ids.Device;
  hw.subsystem_vendor_id = ids.SubVendor;
  hw.subsystem_device_id = ids.SubDevice;
  hw.revision_id = ids.Revision;
  hw.bus.func = pf;
  hw.aq.num_arq_entries = kQueueEntries;
  hw.aq.num_asq_entries = kQueueEntries;
  hw.aq.arq_buf_size = kQueueBufferBytes;
  hw.aq.asq_buf_size = kQueueBufferBytes;
  return hw;
}

}  // namespace dalvtest
