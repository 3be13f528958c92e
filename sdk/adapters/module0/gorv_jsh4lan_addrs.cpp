/*
 * Mirrors the multicast table and the receive addresses into the PHY's wake-up page. Both copies
 * run inside with_wakeup_page, which holds the PHY semaphore and keeps the page enabled for the
 * whole loop, so the single register writes take no lock of their own. 32-bit values are split
 * into 16-bit PHY registers, low half first.
 */
#include "module0/gorv_jsh4lan_addrs.h"

#include <algorithm>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_phy.h"

namespace {

// The PHY's wake-up page registers, written while the caller holds the
// semaphore and has enabled the page.
void write_wakeup(gorv_hw* hw, UINT32 reg, UINT16 value) {
  gorv_access_phy_wakeup_reg_zq(hw, GORV_PHY_REG(GORV_WUC_PAGE, reg), &value, false, true);
}

// Runs writes to the wake-up page under the semaphore with the page enabled.
template <typename Writes>
void with_wakeup_page(gorv_hw* hw, Writes&& writes) {
  // When the semaphore is not obtained, writes does not run and nothing is released.
  if (gorv_acquire_phy(hw) != GORV_OK) return;
  UINT16 saved = 0;
  if (gorv_enable_phy_wakeup_reg_access_zq(hw, &saved) == GORV_OK) {
    writes();
    gorv_disable_phy_wakeup_reg_access_zq(hw, &saved);
  }
  gorv_release_phy(hw);
}

}  // namespace

void gorv_update_mc_addr_list_vnq7lan(gorv_hw* hw, UINT8* list, UINT32 count) {
  gorv_trace_entry(__func__);
  gorv_update_mc_addr_list_generic(hw, list, count);
  // The smaller of the two counts keeps the loop inside mta_shadow.
  const UINT32 entries = std::min<UINT32>(hw->mac.mta_reg_count, GORV_MTA_SHADOW_REGISTERS);
  with_wakeup_page(hw, [hw, entries] {
    for (UINT32 i = 0; i < entries; ++i) {
      const UINT32 entry = hw->mac.mta_shadow[i];
      write_wakeup(hw, GORV_WUC_MTA_FIRST + 2 * i, static_cast<UINT16>(entry));
      write_wakeup(hw, GORV_WUC_MTA_FIRST + 2 * i + 1, static_cast<UINT16>(entry >> 16));
    }
  });
}

// Entries are 8 bytes apart; from GORV_RAR_FIRST_BANK on they sit in a second block, counted from
// 0 again.
UINT32 gorv_rar_low_jsh4lan(UINT32 index) {
  return index < GORV_RAR_FIRST_BANK ? GORV_RAL + 8 * index
                                     : GORV_RAL_EXT + 8 * (index - GORV_RAR_FIRST_BANK);
}

void gorv_copy_rx_addrs_to_phy_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  with_wakeup_page(hw, [hw] {
    for (UINT32 i = 0; i < hw->mac.rar_entry_count; ++i) {
      const UINT32 low = gorv_read_reg(hw, gorv_rar_low_jsh4lan(i));
      const UINT32 high = gorv_read_reg(hw, gorv_rar_low_jsh4lan(i) + 4);
      const UINT32 reg = GORV_WUC_RAR_FIRST + 4 * i;
      write_wakeup(hw, reg, static_cast<UINT16>(low));
      write_wakeup(hw, reg + 1, static_cast<UINT16>(low >> 16));
      write_wakeup(hw, reg + 2, static_cast<UINT16>(high));
      // Of the high register's upper half only the valid flag is carried over.
      write_wakeup(hw, reg + 3, (high & GORV_RAH_AV) != 0 ? GORV_WUC_RAR_VALID : 0);
    }
  });
}
