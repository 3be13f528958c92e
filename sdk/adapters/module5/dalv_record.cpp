// The accessors of the 40G family's private record.
#include "module5/dalv_record.h"

#include "adapters_i.h"

// Resolves an adapter handle to the 40G family's private record, from which the other accessors
// read; the cast is unchecked, so AdapterInterface must already hold this family's record.
HWX_DALV_INTERFACE* _HwxDalvInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_DALV_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

// Points into the record itself, so writes through it change the adapter's state.
dalv_hw* _HwxDalvHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxDalvInterface(Handle)->Shared; }

UINT32 _HwxDalvGetPhysicalFunctionIndex(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDalvHw(Handle)->pf_id;
}

// Queue counts from the PF's first queue: with a base of 64, queue 3 gives 67.
UINT32 _HwxDalvGetQueueGlobalIndex(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return Queue + _HwxDalvInterface(Handle)->QueueBaseIndex;
}

// ---------------------------------------------------------------------------
// The flash programming mode.

HWX_FLASH_MODE _HwxDalvGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDalvHw(Handle)->nvm.blank_nvm_mode ? HWX_UNPROTECTED_FLASH_MODE
                                                : HWX_PROTECTED_FLASH_MODE;
}

UINT32 _HwxDalvPortRegisterOffset(HWX_ADAPTER_HANDLE Handle) {
  if (_HwxDalvGetFlashProgrammingMode(Handle) != HWX_PROTECTED_FLASH_MODE ||
      _HwxDalvInterface(Handle)->IsDebugModeOn)
    return 0;
  // Port 2 gives 8, turning DALV_PRTMAC_LINK_CONTROL's 0x8C260 into 0x8C268.
  return 4u * _HwxDalvHw(Handle)->port;
}
