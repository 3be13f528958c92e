// The switch-host family's record behind an adapter.
#include "module6/brask_adapter.h"

#include "adapters_i.h"

HWX_BRASK_INTERFACE* _HwxBraskInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_BRASK_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}
