// The adapter records' table and the handle and record checks.
#include "adapters_i.h"

#include <algorithm>

#include "hwx/hwxdebug.h"

std::array<HWX_ADAPTER_HANDLE, HWX_MAX_ADAPTERS> Global_HwxAdapters = {};

namespace {

// OR-ed into a record's address to make its validation marker. User-space
// addresses never reach these bits.
constexpr UINT64 kValidationPattern = 0xA5C3000000000000;

constexpr UINT32 kInvalidStructureMask = HWX_DEBUG_MASK_RESOURCES;

}  // namespace

BOOLEAN _HwxIsHandleValidFunc(const void* handle, const CHAR*, UINT32) {
  return handle != nullptr && std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(),
                                        handle) != Global_HwxAdapters.end();
}

UINT64 _HwxCountValidationMagicNumber(const HWX_ADAPTER_STRUCTURE* adapter) {
  if (adapter == nullptr) return 0;
  return reinterpret_cast<UINT64>(adapter) | kValidationPattern;
}

BOOLEAN _HwxIsAdapterStructureValid(const HWX_ADAPTER_STRUCTURE* adapter, const CHAR* file,
                                    UINT32 line) {
  if (adapter == nullptr) return FALSE;
  if (adapter->ValidationMagicNumber == _HwxCountValidationMagicNumber(adapter)) return TRUE;
  HwxMaskedDebugPrint(kInvalidStructureMask, "%s:%d ERROR - Adapter handle is not valid\n", file,
                      line);
  return FALSE;
}
