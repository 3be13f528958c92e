// The accessors of the 40G family's private record.
#include "module5/dalv_record.h"

#include "adapters_i.h"

HWX_DALV_INTERFACE* _HwxDalvInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_DALV_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

dalv_hw* _HwxDalvHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxDalvInterface(Handle)->Shared; }
