// The adapter core's inside: the table of live adapter records, the handle
// and record checks that every device-API call makes, and the generic device
// routines kept with the record.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_MAX_ADAPTERS = 128;

// The live adapters; a NULL entry is free. Entries are taken first-free from
// index 0 and cleared on release. Cleared at every library start.
extern std::array<HWX_ADAPTER_HANDLE, HWX_MAX_ADAPTERS> Global_HwxAdapters;

// The record behind a handle, without any check.
inline HWX_ADAPTER_STRUCTURE* _HwxHandleToStructurePtr(HWX_ADAPTER_HANDLE handle) { return handle; }

// TRUE when the handle is one of the table's entries. file and line name the
// caller for its diagnostics; they are not used.
BOOLEAN _HwxIsHandleValidFunc(const void* handle, const CHAR* file, UINT32 line);
// TRUE when the record carries its own validation marker; a mismatch prints
// "<file>:<line> ERROR - Adapter handle is not valid" (mask 0x800000).
BOOLEAN _HwxIsAdapterStructureValid(const HWX_ADAPTER_STRUCTURE* adapter, const CHAR* file,
                                    UINT32 line);
// The marker of a record: its address OR-ed with the library's pattern; 0 for
// NULL.
UINT64 _HwxCountValidationMagicNumber(const HWX_ADAPTER_STRUCTURE* adapter);

// Takes the first free table entry for a new zero-filled record with its
// zero-filled private record and the location. 0xC86A2002 (*adapter NULL)
// when the table is full; 0xC86A2013 when the record cannot be allocated
// (entry left free, *adapter NULL) or the private record cannot (entry kept,
// *adapter the record).
HWX_STATUS _HwxFindAvailableAdapterStructure(HWX_DEVICE_LOCATION location,
                                             HWX_ADAPTER_STRUCTURE** adapter);
// Empties every dispatch slot.
void _HwxInitAdapterDefaultFunctions(HWX_ADAPTER_STRUCTURE* adapter);

// Enables memory space and bus mastering (and I/O space when enableIo) in the
// PCI command register, writing it only when that changes it. 1 for NULL.
HWX_STATUS _HwxSetUpCommandRegister(const HWX_DEVICE_LOCATION* location, BOOLEAN enableIo);
// DMA memory for the adapter (NULL when there is none); *physical (when not
// NULL) receives its bus address. file and line name the caller in traces.
void* _HwxAllocateDeviceDmaMemory(HWX_ADAPTER_HANDLE handle, UINT32 size, UINT32 alignment,
                                  HWX_PHYSICAL_ADDRESS* physical, const CHAR* file, UINT32 line);
void _HwxFreeDeviceDmaMemory(HWX_ADAPTER_HANDLE handle, void* address, const CHAR* file,
                             UINT32 line);
// The device's first I/O-port resource into *out (0 when it has none).
void _HwxGenericGetIoAddress(HWX_ADAPTER_HANDLE handle, const HWX_DEVICE* device, PORT_ADDR* out);
