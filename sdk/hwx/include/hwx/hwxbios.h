// Tables that the system firmware leaves in physical memory: the ACPI tables
// (ASF, MCFG), the SMBIOS entry point and structure table, the PCI interrupt
// routing table and the iSCSI boot firmware table. Every read maps the range,
// copies it out and unmaps it again; nothing is cached.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The SMBIOS entry point that HwxGetSmbiosTables copies out.
constexpr UINT32 HWX_SMBIOS_ENTRY_POINT_BYTES = 31;

// Whether the firmware has an ACPI root pointer in the BIOS area (HWX_STATUS_RSDP_TABLE_NOT_FOUND
// when not) and, through its root table, an ASF table (0, or HWX_STATUS_ACPI_TABLE_NOT_FOUND).
HWX_STATUS HwxTestBiosAcpi();
// The same for the MCFG table that names the memory-mapped configuration
// window; a table whose base is 0 counts as none.
HWX_STATUS HwxTestBiosPciE();

// Copies the SMBIOS entry point into entryPoint and the structure table into
// tables, with its length in *length. Without tables, *length gets the length
// needed and the answer is HWX_STATUS_NOT_ENOUGH_SPACE (0 when length is NULL too); so it is
// when *length is too small. HWX_STATUS_NOT_IMPLEMENTED when there is no entry point; 1 for a
// NULL entryPoint, or tables without length.
HWX_STATUS HwxGetSmbiosTables(UINT8 entryPoint[HWX_SMBIOS_ENTRY_POINT_BYTES], void* tables,
                              UINT32* length);

// Copies the PCI interrupt routing table ("$PIR") into buffer and its size
// into *length: HWX_STATUS_NOT_ENOUGH_SPACE with the size when *length is too small,
// HWX_STATUS_NOT_IMPLEMENTED when there is no valid table, 1 for NULL length or buffer.
HWX_STATUS HwxGetPciIrqRoutingTable(void* buffer, UINT32* length);

// TRUE when the iSCSI boot firmware table names the function at location as
// its first or second NIC.
BOOLEAN HwxIsAdapterIscsiBoot(const HWX_DEVICE_LOCATION* location);
