// The adapter records' table and the checks of handles and records: the one
// place where every layer of the library, from the OS layer up to the device
// API, learns whether a handle names a live adapter.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_MAX_ADAPTERS = 128;

// The live adapters; a NULL entry is free. Entries are taken first-free from
// index 0 and cleared on release. Cleared at every library start.
extern std::array<HWX_ADAPTER_HANDLE, HWX_MAX_ADAPTERS> Global_HwxAdapters;

// The record behind a handle, without any check.
inline HWX_ADAPTER_STRUCTURE* _HwxHandleToStructurePtr(HWX_ADAPTER_HANDLE handle) { return handle; }

// TRUE when the handle is one of the table's entries and its adapter's
// initialisation did not fail. file and line name the caller for its
// diagnostics; they are not used.
BOOLEAN _HwxIsHandleValidFunc(const void* handle, const CHAR* file, UINT32 line);
// TRUE when the handle is one of the table's entries, whatever its
// initialisation did: what HwxReleaseAdapter accepts.
BOOLEAN _HwxIsHandleListed(const void* handle);
// Records whether the initialisation of a listed adapter failed. A failed
// adapter stays listed until HwxReleaseAdapter, but its family may already
// have freed its records while its dispatch slots stayed filled: the handle
// check above refuses it until the mark is taken off.
void _HwxSetInitializationFailed(HWX_ADAPTER_HANDLE handle, BOOLEAN failed);
// TRUE when the record carries its own validation marker; a mismatch prints
// "<file>:<line> ERROR - Adapter handle is not valid" (mask 0x800000).
BOOLEAN _HwxIsAdapterStructureValid(const HWX_ADAPTER_STRUCTURE* adapter, const CHAR* file,
                                    UINT32 line);
// The marker of a record: its address OR-ed with the library's pattern; 0 for
// NULL.
UINT64 _HwxCountValidationMagicNumber(const HWX_ADAPTER_STRUCTURE* adapter);
