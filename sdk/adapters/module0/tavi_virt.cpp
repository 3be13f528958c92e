// The family's virtual functions as the module's entry points reach them.
#include "module0/tavi_virt.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxTaviGetVirtualDeviceInformation(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_INVALID_PCI_SLOT;
}

HWX_STATUS _HwxTaviVirtInitializeAdapter(HWX_DEVICE_LOCATION, void*, HWX_ADAPTER_HANDLE*, UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
