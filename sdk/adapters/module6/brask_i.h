// The switch-host family's adapter layer: the family record behind an
// adapter, its life cycle, the dispatch-table filler and the adapter services
// (the register rule, bit 31 selecting BAR 4, and the PEP number are in
// brask_access.h).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_access.h"
#include "module6/brask_adapter.h"
#include "module6/brask_services.h"
#include "module6/brask_setup.h"
#include "module6/brask_type.h"

// ---------------------------------------------------------------------------
// Family membership (the module's entry points build on these).

// The library MAC type of a PCI header's identity; 0 outside the family.
HWX_MAC_TYPE _HwxBraskGetMacTypeFromPci(const PCI_DEVICE* Pci);
BOOLEAN _HwxIsVorBraskDevice(const PCI_DEVICE* Pci);
// Clears the record's MAC type; 0 for another vendor, else the library MAC
// type of brask_set_mac_type's decision.
HWX_MAC_TYPE _HwxBraskGetMacTypeFromSharedCode(brask_hw* Hw);
// Sets the adapter's HwxMacType from its vendor information; TRUE when the
// device is the family's.
BOOLEAN _HwxBraskSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter);

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxBraskInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                      HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
HWX_STATUS _HwxBraskReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskResetAdapter(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The filler.

void _HwxBraskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
