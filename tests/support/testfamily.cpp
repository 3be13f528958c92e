/*
 * Reaches an adapter's registers straight through its mapped window, so the slots report success
 * without a check; RegisterSet must be mapped first, as MapRegisterWindow does.
 */
#include "testfamily.h"

#include "adapters_i.h"

namespace testfamily {

volatile UINT8* Registers(HWX_ADAPTER_HANDLE handle) {
  return static_cast<volatile UINT8*>(_HwxHandleToStructurePtr(handle)->RegisterSet);
}

HWX_STATUS ReadRegister32(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  *value = HwxReadRegister32(Registers(handle) + offset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteRegister32(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32 value) {
  HwxWriteRegister32(Registers(handle) + offset, value);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN IsMakersDevice(const HWX_DEVICE_LOCATION* location, UINT16 device) {
  UINT32 ids = 0;
  if (location == nullptr || HwxGetPciDeviceInformation(*location, &ids, 1) != HWX_STATUS_SUCCESS)
    return FALSE;
  // The ID dword has the device in its high half and the vendor in its low half, so one comparison
  // tests both.
  return ids == (UINT32{device} << 16 | HWX_MAKER_VENDOR_ID);
}

HWX_STATUS MapRegisterWindow(HWX_ADAPTER_STRUCTURE* adapter, UINT64 bar, UINT32 length) {
  // The low four bits of a memory BAR are flags, not address: 0xF000000C maps at 0xF0000000.
  adapter->HardwarePhysicalAddress = bar & ~UINT64{0xF};
  return HwxMmapAddress(&adapter->RegisterSet, adapter->HardwarePhysicalAddress, &length);
}

}  // namespace testfamily
