// The 10/100 family's private record, reached from a handle.
#include "module1/pelo_record.h"

#include "adapters_i.h"

HWX_PELO_INTERFACE* _HwxPeloInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_PELO_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}
