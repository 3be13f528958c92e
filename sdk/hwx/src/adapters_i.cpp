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

// Beside each entry of the table, the same handle when that adapter's
// initialisation failed. An entry a new adapter takes never matches a mark
// left from an earlier record.
std::array<HWX_ADAPTER_HANDLE, HWX_MAX_ADAPTERS> FailedAdapters = {};

// The table position of a listed handle, or HWX_MAX_ADAPTERS.
size_t Entry(const void* handle) {
  if (handle == nullptr) return HWX_MAX_ADAPTERS;
  return static_cast<size_t>(std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(),
                                       handle) -
                             Global_HwxAdapters.begin());
}

}  // namespace

BOOLEAN _HwxIsHandleValidFunc(const void* handle, const CHAR*, UINT32) {
  const size_t entry = Entry(handle);
  return entry < HWX_MAX_ADAPTERS && FailedAdapters[entry] != handle;
}

BOOLEAN _HwxIsHandleListed(const void* handle) { return Entry(handle) < HWX_MAX_ADAPTERS; }

void _HwxSetInitializationFailed(HWX_ADAPTER_HANDLE handle, BOOLEAN failed) {
  const size_t entry = Entry(handle);
  if (entry < HWX_MAX_ADAPTERS) FailedAdapters[entry] = failed ? handle : nullptr;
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
