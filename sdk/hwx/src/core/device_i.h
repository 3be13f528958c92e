// The adapter core's inside: taking and setting up adapter records (the
// table and the handle checks are adapters_i.h's), and the device API's
// pass-through wrappers that have no public name.
#pragma once

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"
#include "hwxdiax_i.h"

// Takes the first free table entry for a new zero-filled record with its
// zero-filled private record and the location. HWX_STATUS_ADAPTER_INIT_FAILED (*adapter NULL)
// when the table is full; HWX_STATUS_RESOURCE_ALLOCATION_FAILED when the record cannot be allocated
// (entry left free, *adapter NULL) or the private record cannot (entry kept,
// *adapter the record).
HWX_STATUS _HwxFindAvailableAdapterStructure(HWX_DEVICE_LOCATION location,
                                             HWX_ADAPTER_STRUCTURE** adapter);
// Empties every dispatch slot.
void _HwxInitAdapterDefaultFunctions(HWX_ADAPTER_STRUCTURE* adapter);

// ---------------------------------------------------------------------------
// Pass-through wrappers of a few dispatch slots. The status ones answer
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle and HWX_STATUS_NOT_IMPLEMENTED for an
// empty slot (HwxStartInterruptThrottleTimer is public, in hwx/hwxdeviceapi.h; those the
// diagnostics call are in hwxdiax_i.h).

HWX_STATUS _HwxConfigureRssForTest(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The family's page extraction: 1 for an invalid handle, 3 for an empty slot.
BOOLEAN _HwxExtractPhyPage(HWX_ADAPTER_HANDLE Handle, UINT16 PhyRegister, UINT16* PhyPage);
// The family's firmware load, traced; 1 for a NULL buffer.
HWX_STATUS _HwxLoadFirmware(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS _HwxSetLegacyRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy);
