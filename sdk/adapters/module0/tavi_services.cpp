// The 1G adapter set-up services as the life cycle needs them so far.
#include "module0/tavi_services.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "module0/gorv_api.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"

BOOLEAN _HwxTaviIsVirtualFunction(UINT16 DeviceId) {
  const gorv_device* device = gorv_find_device(DeviceId);
  return device != nullptr &&
         (device->mac_type == gorv_vfadapt || device->mac_type == gorv_vfadapt_t124);
}

void _HwxTaviGetBusInfo(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN UpdateShared) {
  if (UpdateShared) gorv_get_bus_info(_HwxTaviSharedCode(Adapter));
}

void _HwxTaviDetermineQueueCounts(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_GORV_INTERFACE* tavi = _HwxTaviInterface(Adapter);
  tavi->NumberOfTxQueues = 1;
  tavi->NumberOfRxQueues = 1;
}

void _HwxTaviSetDriverLoadedBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Loaded) {
  UINT32 value = 0;
  if (HwxReadMacRegister32(Handle, GORV_CTRL_EXT, &value) != HWX_STATUS_SUCCESS) return;
  HwxWriteMacRegister32(Handle, GORV_CTRL_EXT,
                        Loaded ? value | GORV_CTRL_EXT_DRV_LOAD : value & ~GORV_CTRL_EXT_DRV_LOAD);
}

HWX_STATUS _HwxTaviSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  if (Enable) return HWX_STATUS_NOT_IMPLEMENTED;
  return HwxWriteMacRegister32(Handle, GORV_IMC, GORV_IMC_ALL);
}

void _HwxTaviPerformWksSwWorkaround(HWX_ADAPTER_HANDLE) {}
