// The 10G family's link to the bypass controller of its bypass boards: three
// software-definable pins (data to the controller, clock, data from it)
// carry a 32-bit command and its 32-bit reply, most significant bit first.
// The adapter layer's bypass services are built on these frames.
#pragma once

#include "module3/merx_bypass_regs.h"
#include "module3/merx_type.h"

// Sends cmd and samples the reply into *status, whose page bits are the
// command's: -5 without status, -11 for a MAC type without the pins.
MERX_STATUS merx_bypass_rw_generic(merx_hw* hw, UINT32 cmd, UINT32* status);
// Whether a reply (out_reg) confirms what a command (in_reg) wrote to its
// page.
bool merx_bypass_valid_rd_generic(UINT32 in_reg, UINT32 out_reg);
// Writes action into the fields of event's mask of cmd's page, keeping the
// controller's other fields; a page-0 write is read back until it shows:
// -32 when a frame fails, -35 when six reads do not confirm it.
MERX_STATUS merx_bypass_set_generic(merx_hw* hw, UINT32 cmd, UINT32 event, UINT32 action);
// A byte of the controller's EEPROM (the low 8 bits of addr): -32 when a
// frame fails.
MERX_STATUS merx_bypass_rd_eep_generic(merx_hw* hw, UINT32 addr, UINT8* value);
