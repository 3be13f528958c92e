// Tables that the system firmware leaves in physical memory: the ACPI root
// pointer, its root table and the MCFG table behind it.
#pragma once

#include "hwx/hwxtypes.h"

// The physical address of the ACPI root pointer ("RSD PTR ") found on a
// 16-byte boundary in the 0x20000 bytes from start, or 0.
UINT64 _HwxFindRsdPtrStructureTable(UINT64 start);
// The base of the memory-mapped configuration window: the low 32 bits of the
// first allocation of the MCFG table that the root table from start lists,
// or 0 when there is none.
UINT32 _HwxGetAcpiMcfgBaseAddress(UINT64 start);
