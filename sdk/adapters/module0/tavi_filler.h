// Module 0's dispatch-table filler as data: the rows that
// _HwxTaviInitAdapterFunctions applies, and the facts of an adapter that,
// with its library MAC type, select them.
#pragma once

#include <span>

#include "hwx/hwxadapter.h"
#include "slotfill_i.h"

// The facts a row of the filler can ask for.
enum tavi_fill_fact : UINT32 {
  // The flags' register path (bits 2:1): the configuration-space window, or
  // the I/O BAR.
  TAVI_FILL_CSR_WINDOW = 0x1,
  TAVI_FILL_PORT_IO = 0x2,
  // The flash through the I/O BAR: flag 0x200, or a T105 on a PCI-X bus.
  TAVI_FILL_FLASH_PORT_IO = 0x4,
  // The flags enable the OTP slots (0x20000000).
  TAVI_FILL_OTP = 0x8,
  // Driverless and unable to map memory into user space: the flash over the
  // part's serial lines...
  TAVI_FILL_SERIAL_FLASH = 0x10,
  // ...unless a channel to the OS network driver is open.
  TAVI_FILL_BASE_DRIVER = 0x20,
  // A port without flash: T125, T127, and a T126 whose programming mode says
  // no flash was detected.
  TAVI_FILL_FLASHLESS = 0x40,
  TAVI_FILL_VIRTUAL_FUNCTION = 0x80,  // the device ID is a virtual function's
};

// The facts that hold for the adapter under the flags.
UINT32 _HwxTaviFillFacts(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Flags);

// The filler's rows, in the order they are applied; the life cycle's own
// slots are written before them.
std::span<const HwxFillRow> _HwxTaviFillRows();

// The register path may take the configuration-space window: a row of that
// path applies to the MAC type with the facts.
bool _HwxTaviFillUsesCsrWindow(HWX_MAC_TYPE Type, UINT32 Facts);

// The private table's release-tag offset: 0, status 0.
HWX_STATUS _HwxTaviGetOriginalReltagIdOffset(UINT32* ReltagIdOffset);
