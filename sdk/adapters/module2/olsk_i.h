// The first 10G family's adapter layer: the family test, initialisation and
// the life cycle, register access, the dispatch-table filler, and the
// operations the filler installs (EEPROM and flash, link and PHY, transmit,
// receive, FIFO and statistics: each group in a header of its own, included
// here, register access in olsk_access.h). Every operation that takes a handle answers
// HWX_STATUS_INVALID_ADAPTER_HANDLE for one that is no adapter's and 1 for a
// NULL output, unless its line says otherwise.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "module2/olsk_access.h"
#include "module2/olsk_link_i.h"
#include "module2/olsk_nvm_i.h"
#include "module2/olsk_record_i.h"
#include "module2/olsk_txrx_i.h"
#include "module2/sedn_type.h"

// TRUE for a record of the maker's vendor ID and one of the family's four
// device IDs.
BOOLEAN HwxIsQor10GbeDevice(const PCI_DEVICE* Device);

// ---------------------------------------------------------------------------
// Life cycle.

// Initialises the adapter step by step (device, command register, register
// window, I/O window, flash address, PCI-X mode, the filler, link defaults,
// the shared-code record, flash mapping). 1 for a NULL handle pointer or
// device record; HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory for the
// private record; HWX_STATUS_ADAPTER_INIT_FAILED for a device ID of another
// family or a register window that cannot be mapped.
HWX_STATUS _HwxOlskInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// The same in the dispatch slot's form, whose device record comes untyped.
HWX_STATUS _HwxOlskInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// The adapter's MAC type from its device ID: HWX_STATUS_ADAPTER_INIT_FAILED (and MAC type 0) for
// an ID of another family.
HWX_STATUS _HwxOlskSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter);
// Stops (with full initialisation), frees the rings, unmaps the register
// window and the flash and frees the private record: always 0.
HWX_STATUS HwxOlskReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
// Nothing unless the adapter is stopped; with full initialisation brings the
// hardware up once, sets up the rings and the transmit/receive defaults.
HWX_STATUS HwxOlskStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskResetAdapter(HWX_ADAPTER_HANDLE Handle);
// The shared code's bring-up once: FALSE when it failed.
BOOLEAN _HwxOlskInitHardware(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxOlskSetupTxRxDefaults(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxOlskSetDefaultLinkSettings(HWX_ADAPTER_STRUCTURE* Adapter);
// Port register access for HWX_IO_MODE_PORT, memory access for any other
// mode; the flash mode is not used.
HWX_STATUS _HwxOlskSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE Flash);

// The filler: the family's operations into the adapter's dispatch table, the
// register pair by mode bit 0x4 (port access when set).
void _HwxOlskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
