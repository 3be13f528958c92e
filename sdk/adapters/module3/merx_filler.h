// The 10G family's dispatch-table filler as data: the rows that
// _HwxMerxInitAdapterFunctions applies, and the facts of an adapter that,
// with its MAC type, select them.
#pragma once

#include <span>

#include "hwx/hwxadapter.h"
#include "slotfill_i.h"

// The facts a row of the filler can ask for.
enum merx_fill_fact : UINT32 {
  MERX_FILL_REVISION_0 = 0x1,  // the device's revision ID is 0
  // The init flags ask for configuration space, or for the I/O BAR (one of
  // the two only).
  MERX_FILL_PCI_CSR_MODE = 0x2,
  MERX_FILL_IO_PORTS_MODE = 0x4,
  // Nothing but the part's own serial lines reaches the flash: driverless,
  // no user-space mapping of the window, no OS-driver channel.
  MERX_FILL_NO_FLASH_WINDOW = 0x8,
  // The device ID's role in the family's list.
  MERX_FILL_INTERNAL_1G_PHY = 0x10,
  MERX_FILL_PHY_FLASH = 0x20,   // an external PHY with its firmware in flash
  MERX_FILL_PHY_EEPROM = 0x40,  // an external PHY with its firmware in an EEPROM
  MERX_FILL_VIRTUAL_FUNCTION = 0x80,
  MERX_FILL_BYPASS_FUNCTION_0 = 0x100,  // PCI function 0 of a bypass board
};

// The facts that hold for the adapter under the init flags Mode.
UINT32 _HwxMerxFillFacts(const HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);

// The family's rows, in the order they are applied.
std::span<const HwxFillRow> _HwxMerxFillRows();

// Writes the family's rows that hold for the adapter with the facts over
// what its dispatch table holds (the defaults and the life cycle's rows),
// the external PHY's NVM kind, and the release-tag slot of the private table
// when the adapter has one.
void _HwxMerxFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Facts);
