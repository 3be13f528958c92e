// The 100G family's adapter layer: the family's private record, the device
// test, initialisation and the life cycle and the dispatch filler (register
// access and the flash programming mode are in fenu_access.h).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxpci.h"
#include "module7/fenu_access.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_type.h"

// 0x70001 for the family's device ID (whatever the vendor ID), else 0.
HWX_MAC_TYPE _HwxFenuGetMacTypeFromPci(const PCI_DEVICE* Pci);
BOOLEAN _HwxIsVorFenuDevice(const PCI_DEVICE* Pci);
// The adapter's MAC type from its vendor information: TRUE when it is the
// family's.
BOOLEAN _HwxFenuSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter);

// ---------------------------------------------------------------------------
// Life cycle.

// Init flags 0x2 or 0x4 (registers through configuration space): 1.
// HWX_STATUS_INVALID_ADAPTER_HANDLE, HWX_STATUS_RESOURCE_ALLOCATION_FAILED
// or HWX_STATUS_ADAPTER_INIT_FAILED, leaving no private record behind.
HWX_STATUS _HwxFenuInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// Shuts the admin queue down while it runs, unmaps the registers and frees
// the private record: always 0.
HWX_STATUS _HwxFenuReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
// Once; with the transmit/receive flag, the rings, the MAC configuration and
// promiscuous mode.
HWX_STATUS _HwxFenuStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuResetAdapter(HWX_ADAPTER_HANDLE Handle);

// The filler: the family's operations by the init flags and the flash mode.
void _HwxFenuInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
