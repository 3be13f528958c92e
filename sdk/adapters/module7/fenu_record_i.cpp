// The 100G family's private record, reached from a handle, and the bracket
// of the adapter layer's admin-queue use.
#include "module7/fenu_record_i.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"

HWX_FENU_INTERFACE* _HwxFenuInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_FENU_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

fenu_hw* _HwxFenuHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxFenuInterface(Handle)->Shared; }

HWX_STATUS _HwxFenuAquireToolsAq(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxFenuReleaseToolsAq(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
