// Requests to the kernel support driver.
//
// These are the request wrappers in their least form: no request record is
// built and nothing is sent, so every wrapper answers its preset value, which
// is what the driver-less library must see. The request records and the ioctl
// transport join with the rest of the driver client.
#include "hwxioctllib.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxpciexp.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"

void HwxDelayMicrosecondsIoctl(UINT32) {}

UINT32 HwxAtomicIncrement32Ioctl(UINT32*) { return 0; }

UINT32 HwxAtomicDecrement32Ioctl(UINT32*) { return 0; }

UINT8 HwxReadPort8Ioctl(UINT16) { return 0; }

UINT16 HwxReadPort16Ioctl(UINT16) { return 0; }

UINT32 HwxReadPort32Ioctl(UINT16) { return 0; }

BOOLEAN HwxWritePort8Ioctl(UINT16, UINT8) { return FALSE; }

BOOLEAN HwxWritePort16Ioctl(UINT16, UINT16) { return FALSE; }

BOOLEAN HwxWritePort32Ioctl(UINT16, UINT32) { return FALSE; }

HWX_STATUS HwxGetOsRunDomain(UINT32* domain) {
  if (domain == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_IOCTL_FAILED;
}

UINT8 HwxReadRegister8Ioctl(UINT64) { return 0; }

UINT16 HwxReadRegister16Ioctl(UINT64) { return 0; }

UINT32 HwxReadRegister32Ioctl(UINT64) { return 0; }

BOOLEAN HwxWriteRegister8Ioctl(UINT64, UINT8) { return FALSE; }

BOOLEAN HwxWriteRegister16Ioctl(UINT64, UINT16) { return FALSE; }

BOOLEAN HwxWriteRegister32Ioctl(UINT64, UINT32) { return FALSE; }

HWX_STATUS HwxMmapAddressIoctl(void** virtualOut, UINT64, UINT32* length) {
  if (virtualOut == nullptr || length == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *virtualOut = nullptr;
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS HwxUnmapAddressIoctl(void*, UINT64, UINT32) { return HWX_STATUS_INVALID_PARAMETER; }

UINT64 HwxGetPhysicalMemoryAddressIoctl(void*) { return 0; }

// Nothing is copied or filled without the driver.
void* HwxKMemsetIoctl(void*, UINT32, UINT32) { return nullptr; }

void* HwxKtoUMemcpyIoctl(void*, const void*, UINT32) { return nullptr; }

void* HwxKtoKMemcpyIoctl(void*, const void*, UINT32) { return nullptr; }

void* HwxUtoKMemcpyIoctl(void*, const void*, UINT32) { return nullptr; }

UINT64 _HwxAllocateMemoryNonPagedIoctl(UINT32, UINT32, UINT64* physicalOut) {
  if (physicalOut != nullptr) *physicalOut = 0;
  return 0;
}

void _HwxFreeMemoryNonPagedIoctl(UINT64) {}

UINT64 _HwxAllocateMemoryNonPagedPciIoctl(UINT64, UINT32, UINT32, UINT64* physicalOut) {
  if (physicalOut != nullptr) *physicalOut = 0;
  return 0;
}

void _HwxFreeMemoryNonPagedPciIoctl(UINT64, UINT64, UINT64, UINT32) {}

HWX_STATUS _HwxOSReadPciConfig32Ioctl(HWX_DEVICE_LOCATION, UINT32, UINT32* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *value = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOSWritePciConfig32Ioctl(HWX_DEVICE_LOCATION, UINT32, UINT32) {
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOSWritePciConfigVariableIoctl(HWX_DEVICE_LOCATION, UINT32, UINT32, UINT32) {
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOsSpecReadPciExByteIoctl(HWX_DEVICE_LOCATION, UINT32, UINT8* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *value = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOsWritePciExByteIoctl(HWX_DEVICE_LOCATION, UINT32 byteOffset, UINT8) {
  if (byteOffset > HWX_PCIEXP_CONFIG_BYTES) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

// Module management, least form: the driver module is never found, so it is
// never loaded, cannot be loaded, has no device node and cannot be connected;
// unloading it has nothing to do. Kernel-driver mode therefore fails with these
// statuses or falls back to driverless mode.

BOOLEAN HwxIsJxDriverConnected() { return Global_OsVariables.DriverDescriptor > 0; }

BOOLEAN HwxIsJxDriverLoaded() { return FALSE; }

BOOLEAN _HwxIsJxDriverVersionCorrect() { return FALSE; }

HWX_STATUS _HwxLoadJxDriver() { return HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED; }

HWX_STATUS _HwxUnloadJxDriver() { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxReloadJxDriver() {
  const HWX_STATUS status = _HwxUnloadJxDriver();
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxReloadJxDriver: Cannot unload JX driver - 0x%X\n",
                        status);
  return _HwxLoadJxDriver();
}

HWX_STATUS _HwxMakeJxDriverNode() { return HWX_STATUS_JX_DRIVER_CANNOT_BE_LOADED; }

HWX_STATUS _HwxConnectToJxDriver() { return HWX_STATUS_JX_DRIVER_NOT_LOADED; }

// Per-device requests, least form: nothing is sent, so each answers its
// preset.

namespace {

// Functions of the driver and device management request.
constexpr UINT32 kRequestDeviceResources = 3;
constexpr UINT32 kReadDeviceResources = 8;

}  // namespace

HWX_STATUS _HwxInitializeInterruptsOs(HWX_ADAPTER_STRUCTURE*) {
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxUninitializeInterruptsOs(HWX_ADAPTER_STRUCTURE*) {
  return HWX_STATUS_INVALID_PARAMETER;
}

BOOLEAN _HwxIsAdapterInUse(HWX_DEVICE_LOCATION) { return FALSE; }

BOOLEAN _HwxMarkAdapterInUse(HWX_ADAPTER_STRUCTURE* adapter, HWX_DEVICE_LOCATION, BOOLEAN inUse) {
  if (adapter != nullptr && adapter->OsDeviceDetails != nullptr)
    adapter->OsDeviceDetails->InUse = inUse;
  return FALSE;
}

HWX_STATUS _HwxDeviceResourceIoctl(UINT32, HWX_OS_DEVICE_DETAILS* details, HWX_DEVICE_LOCATION,
                                   HWX_DEVICE* device) {
  constexpr UINT32 kMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ADAPTER_ATTACH;
  if (device == nullptr) {
    HwxMaskedDebugPrint(kMask, "ERROR: Device is NULL\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (details == nullptr) {
    HwxMaskedDebugPrint(kMask, "ERROR: DeviceContext is NULL\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return HWX_STATUS_INVALID_PARAMETER;
}

HWX_STATUS _HwxRequestDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details,
                                          HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Request pci memory regions.\n");
  return _HwxDeviceResourceIoctl(kRequestDeviceResources, details, location, device);
}

HWX_STATUS _HwxFillDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS* details, HWX_DEVICE_LOCATION location,
                                       HWX_DEVICE* device) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Get pci memory regions.\n");
  return _HwxDeviceResourceIoctl(kReadDeviceResources, details, location, device);
}

HWX_STATUS _HwxReleaseDeviceResourceIoctl(HWX_OS_DEVICE_DETAILS*, HWX_DEVICE_LOCATION) {
  return HWX_STATUS_DRIVER_CONNECTION_FAILED;
}
