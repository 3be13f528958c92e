// The searches behind the firmware-table operations of hwx/hwxbios.h: the
// ACPI root pointer (in the BIOS area, or named by the EFI system table), the
// tables its root table lists, the SMBIOS entry point, the PCI interrupt
// routing table and the iSCSI boot firmware table.
#pragma once

#include "hwx/hwxbios.h"
#include "hwx/hwxtypes.h"

// The physical address of the ACPI root pointer ("RSD PTR ") found on a
// 16-byte boundary in the 0x20000 bytes from start, or 0. A step whose 8
// bytes cannot be mapped is skipped.
UINT64 _HwxFindRsdPtrStructureTable(UINT64 start);
// The root pointer's address from the "ACPI20=0x..." line that starts
// /sys/firmware/efi/systab, or 0.
UINT64 _HwxFindEfiRsdPtrStructureTable();
// The four bytes at a mapped address (0 for NULL, or when they cannot be
// copied).
UINT32 _HwxReadMemoryAddress32(const void* mapped);

// The base of the memory-mapped configuration window: the first allocation's
// base in the MCFG table that the root table (found from start, else through
// the EFI system table) lists, or 0. A base above 4 GB gives 0 too.
UINT32 _HwxGetAcpiMcfgBaseAddress(UINT64 start);
// The physical address of the ASF table ("ASF!") that the root table lists,
// with its length in *length when length is not NULL; 0 when there is none.
UINT64 _HwxGetAcpiAsfBaseAddress(UINT32* length, UINT64 start);

// The physical address of the SMBIOS entry point ("_SM_") in the BIOS area,
// or 0.
UINT64 _HwxFindSmbiosStructureTable();
// In a mapping of the whole BIOS area: the mapped address of the first valid
// PCI interrupt routing table, or NULL. A candidate whose size is 32 or less,
// not a multiple of 16, or runs past the area is passed over with a trace.
const void* _HwxFindIrqRoutingTable(const void* mappedBiosArea);

// The physical address of the iSCSI boot firmware table in 0xA0000-0xFFFFF,
// scanned in the largest chunks that can be mapped, or 0.
UINT64 _HwxFindIscsiIbftTable();
// The physical address of an iSCSI boot firmware table with the OEM ID
// "VAREK" in the chunk of size bytes from start, or 0.
UINT64 _HwxScanMemoryForIscsiTable(UINT64 start, UINT32 size);
