// The 10G family's adapter records, from a handle.
#include "module3/merx_i.h"

#include "adapters_i.h"

_HWX_MERX_INTERFACE* _HwxMerxInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<_HWX_MERX_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

merx_hw* _HwxMerxHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxMerxInterface(Handle)->Shared; }
