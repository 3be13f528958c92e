// The first 10G family's adapter records, from a handle.
#include "module2/olsk_record_i.h"

#include "adapters_i.h"

HWX_OLSK_INTERFACE* _HwxOlskInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_OLSK_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

sedn_hw* _HwxOlskHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxOlskInterface(Handle)->Hw; }
