// The firmware's alternate-RAM commands: dword reads and writes, runs of
// dwords through a buffer, write-done, OEM mode and clear; and the PF's
// bandwidth read from it.
#pragma once

#include "module5/dalv_type.h"

// Alternate-RAM addresses are dword addresses.
dalv_status_code dalv_aq_alternate_write(dalv_hw* hw, UINT32 reg_addr0, UINT32 reg_val0,
                                         UINT32 reg_addr1, UINT32 reg_val1);
// buffer holds dw_count dwords.
dalv_status_code dalv_aq_alternate_write_indirect(dalv_hw* hw, UINT32 addr, UINT32 dw_count,
                                                  void* buffer);
// *reg_val1 is read only when reg_val1 is given.
dalv_status_code dalv_aq_alternate_read(dalv_hw* hw, UINT32 reg_addr0, UINT32* reg_val0,
                                        UINT32 reg_addr1, UINT32* reg_val1);
dalv_status_code dalv_aq_alternate_read_indirect(dalv_hw* hw, UINT32 addr, UINT32 dw_count,
                                                 void* buffer);
// *reset_needed: firmware wants a reset to apply what was written.
dalv_status_code dalv_aq_alternate_write_done(dalv_hw* hw, UINT8 bios_mode,
                                              BOOLEAN* reset_needed);
dalv_status_code dalv_aq_set_oem_mode(dalv_hw* hw, UINT8 oem_mode);
dalv_status_code dalv_aq_alternate_clear(dalv_hw* hw);

// The PF's maximum and minimum bandwidth words and their valid bits (bit
// 31); the flags are derived even when the read failed.
dalv_status_code dalv_read_bw_from_alt_ram(dalv_hw* hw, UINT32* max_bw, UINT32* min_bw,
                                           BOOLEAN* min_valid, BOOLEAN* max_valid);
