// Module 0's record accessors: the family record behind an adapter and the
// shared code's record inside it, below every file of the adapter layer.
#include "adapters_i.h"
#include "module0/tavi_i.h"

HWX_GORV_INTERFACE* _HwxTaviInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_GORV_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

gorv_hw* _HwxTaviSharedCode(HWX_ADAPTER_HANDLE Handle) { return &_HwxTaviInterface(Handle)->Shared; }
