// The 1G adapter set-up services: queue counts, bus information, the
// virtual-function IDs, the driver-loaded bit, interrupt masking, the MSI-X
// mask, the transmit compatibility bits, the vnq_wks start workaround, ECC,
// the jumbo-frame workaround, the VF counts and the PF side of the mailbox.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Transmit and receive queue counts by MAC type (types 50 and 51 read the
// PHY for a second queue under full initialisation).
void _HwxTaviDetermineQueueCounts(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags);
// The shared code's bus information; below type 60 the port's function
// number from the PCI location. Always 0: its callers act on nothing else.
HWX_STATUS _HwxTaviGetBusInfo(HWX_ADAPTER_HANDLE Handle);
// The device ID is one of the family's virtual-function devices.
BOOLEAN _HwxTaviIsVirtualFunction(UINT16 DeviceId);
// A virtual function's reset is its physical function's: nothing, 0.
HWX_STATUS _HwxTaviVfResetAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_DEVICE_FAMILY _HwxTaviGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
// The bit that tells firmware a driver owns the port, by MAC type (none on
// the oldest types); the status of its write.
HWX_STATUS _HwxTaviSetDriverLoadedBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
// TRUE unmasks every cause; FALSE masks them with the type's extra writes;
// any other value does nothing. Always 0.
HWX_STATUS _HwxTaviSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _HwxTaviGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
// The transmit path's compatibility bits of types 20-59; the status of the
// last write (0 on other types).
HWX_STATUS _HwxTaviInitializeChickenBits(HWX_ADAPTER_STRUCTURE* Adapter);
// The vnq_wks's start-time fix of 0x05BBC and TARC 0.
void _HwxTaviPerformWksSwWorkaround(HWX_ADAPTER_HANDLE Handle);
// Bit 16 of 0x0100C; a failed read is answered at once.
HWX_STATUS _HwxVnqConfigureEcc(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc);
// The chipset's jumbo-frame workaround on or off;
// HWX_STATUS_CONFIGURATION_FAILED when the shared code's part fails.
HWX_STATUS _HwxVnq7ConfigureJumboFrames(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Type 62: the VF count of configuration dword 92 (others: 1).
HWX_STATUS _HwxTaviGetVfDeviceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Type 62: the VFs the device offers, bounded by the NVM's flash size
// (others: 0).
UINT32 _HwxTaviGetNumOfSupportedVfs(HWX_ADAPTER_HANDLE Handle);
// The PF side of the mailbox with VF Msg->VfNumber: HWX_STATUS_TIMEOUT when
// the shared code fails or, on receive, no message comes within about a
// second; 1 for a VF number the mailbox has no channel for.
HWX_STATUS _HwxTaviSendPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);
HWX_STATUS _HwxTaviRcvPhysicalFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);
