/*
 * Runs the T130 LAN part: its NVM access, claims on shared resources, reset, start-up and Leskar
 * interconnect. NVM, PHY and MAC register claims share one SW_FW_SYNC pair and differ in their
 * masks, and each Leskar register access makes its own claim. Start-up goes on to the transmit
 * settings only once link set-up has succeeded, and it leaves in dev_spec whether PHY page
 * selections are to be checked. It begins with the gap for 1000 Mb/s; the link-up functions then
 * set the Leskar speed and the gap together for the speed in use.
 */
#include "module0/gorv_t130lan.h"

#include "module0/gorv_T121.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_t130lan_regs.h"

namespace {

// Passed on as the number of attempts to claim SW_FW_SYNC; the T126 claim makes the same call
// without it.
constexpr UINT32 swfw_sync_tries = 50;

// The words the EEPROM write corrects in the caller's buffer.
constexpr std::array<gorv_nvm_word_fix, 2> nvm_fixups = {{
    {GORV_NVM_WORD19, GORV_NVM_WORD19_BIT12, 0},
    {GORV_NVM_WORD1B, 0, static_cast<UINT16>(~GORV_NVM_WORD1B_MASK)},
}};

// The configuration wait: the port's bit, read up to 100 times 1 ms apart.
constexpr UINT32 cfg_done_reads = 100;

// Leskar register 9 bit 9 disables the far-end loopback; a failure is only
// told.
void disable_far_end_loopback(gorv_hw* hw, const CHAR* caller) {
  // The read and the write each claim the MAC registers for themselves, so the caller need not
  // hold that claim.
  UINT16 data = 0;
  GORV_STATUS status = gorv_read_lskr_reg_t130lan(hw, GORV_LSKR_T130_REG9, &data);
  // After a failed read, data is no reliable copy of the register, and writing it back could clear
  // the other bits; the write is skipped.
  if (status == GORV_OK)
    status = gorv_write_lskr_reg_t130lan(hw, GORV_LSKR_T130_REG9,
                                         data | GORV_LSKR_T130_FAR_END_LOOPBACK_OFF);
  if (status != GORV_OK) gorv_debug("%s: Error disabling far-end loopback\n", caller);
}

}  // namespace

// ---------------------------------------------------------------------------
// NVM.

void gorv_validate_nvm_bits_t130lan(gorv_hw*, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  if (data == nullptr) return;
  gorv_apply_nvm_word_fixes(nvm_fixups, offset, words, data);
}

GORV_STATUS gorv_write_nvm_t130lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  // Built before the corrections are made, because it has to see the caller's words as they were.
  // The corrections change the caller's own buffer, and settle gets the write's status once the
  // write is over.
  const gorv_nvm_fixed_words before(nvm_fixups, offset, words, data);
  gorv_validate_nvm_bits_t130lan(hw, offset, words, data);
  return before.settle(gorv_write_nvm_spi(hw, offset, words, data));
}

// Two locks in a fixed order: the SW_FW_SYNC claim, then the generic NVM acquire. If the second
// fails, the first is given back, so a failed call leaves nothing held and must not be followed by
// a release.
GORV_STATUS gorv_acquire_nvm_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = gorv_acquire_swfw_sync_t130lan(hw, GORV_SWFW_EEP_SM);
  if (status != GORV_OK) return status;
  status = gorv_acquire_nvm_generic(hw);
  if (status != GORV_OK) gorv_release_swfw_sync_t130lan(hw, GORV_SWFW_EEP_SM);
  return status;
}

void gorv_release_nvm_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The reverse of the order of acquiring, so the SW_FW_SYNC claim still covers the generic
  // release.
  gorv_release_nvm_generic(hw);
  gorv_release_swfw_sync_t130lan(hw, GORV_SWFW_EEP_SM);
}

// ---------------------------------------------------------------------------
// SW_FW_SYNC claims.

GORV_STATUS gorv_acquire_swfw_sync_t130lan(gorv_hw* hw, UINT16 mask) {
  gorv_trace_entry(__func__);
  return gorv_acquire_swfw_sync_using(hw, mask, gorv_get_hw_semaphore_generic, __func__,
                                      swfw_sync_tries);
}

void gorv_release_swfw_sync_t130lan(gorv_hw* hw, UINT16 mask) {
  gorv_trace_entry(__func__);
  gorv_release_swfw_sync_using(hw, mask, gorv_get_hw_semaphore_generic, __func__);
}

namespace {

// Function 1 maps to the PHY 1 bit and any other function to the PHY 0 bit. Acquire and release
// both ask here, so they name the same bit.
UINT16 phy_claim(const gorv_hw* hw) {
  return hw->bus.func == 1 ? GORV_SWFW_PHY1_SM : GORV_SWFW_PHY0_SM;
}

}  // namespace

GORV_STATUS gorv_acquire_phy_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return gorv_acquire_swfw_sync_t130lan(hw, phy_claim(hw));
}

void gorv_release_phy_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_release_swfw_sync_t130lan(hw, phy_claim(hw));
}

GORV_STATUS gorv_acquire_mac_csr_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return gorv_acquire_swfw_sync_t130lan(hw, GORV_SWFW_CSR_SM);
}

void gorv_release_mac_csr_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_release_swfw_sync_t130lan(hw, GORV_SWFW_CSR_SM);
}

// ---------------------------------------------------------------------------
// Leskar registers.

GORV_STATUS gorv_read_lskr_reg_t130lan(gorv_hw* hw, UINT32 reg, UINT16* data) {
  gorv_trace_entry(__func__);
  // The guard needs its name: an unnamed temporary would give the claim back at the end of this
  // statement, before the register is read. As it stands, the claim lasts until the return value
  // has been worked out.
  const gorv_semaphore_guard claim(hw, gorv_acquire_mac_csr_t130lan, gorv_release_mac_csr_t130lan);
  if (claim.status() != GORV_OK) return claim.status();
  return gorv_read_lskr_reg_locked(hw, reg, data);
}

GORV_STATUS gorv_write_lskr_reg_t130lan(gorv_hw* hw, UINT32 reg, UINT16 data) {
  gorv_trace_entry(__func__);
  // Held in the same way as for the read. A failed claim is answered with its own status and the
  // register is not written.
  const gorv_semaphore_guard claim(hw, gorv_acquire_mac_csr_t130lan, gorv_release_mac_csr_t130lan);
  if (claim.status() != GORV_OK) return claim.status();
  return gorv_write_lskr_reg_locked(hw, reg, data);
}

// ---------------------------------------------------------------------------
// Reset and initialisation.

GORV_STATUS gorv_reset_hw_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_reset_disable_master(hw, __func__);
  gorv_reset_quiesce(hw, __func__);
  // Read ahead of the reset so that the other CTRL bits are written back unchanged together with
  // RST.
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // The claim covers just the write that starts the reset. If it fails, the MAC is not reset,
  // although bus mastering and traffic have already been dealt with above.
  const GORV_STATUS claimed = gorv_acquire_phy_t130lan(hw);
  if (claimed != GORV_OK) return claimed;
  gorv_debug("%s: Issuing a global reset to MAC\n", __func__);
  gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_RST);
  gorv_release_phy_t130lan(hw);
  disable_far_end_loopback(hw, __func__);
  // A failure here ends the reset before the interrupts are cleared and the alternate address is
  // checked.
  const GORV_STATUS status = gorv_get_auto_rd_done_generic(hw);
  if (status != GORV_OK) return status;
  gorv_reset_clear_interrupts(hw);
  return gorv_check_alt_mac_addr_generic(hw);
}

void gorv_initialize_hw_bits_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // With this flag set, none of the register bits below are touched.
  if (hw->mac.disable_hw_init_bits) return;
  gorv_set_bits(hw, GORV_TXQ0_CTRL, GORV_TXQ_CTRL_BIT22);
  gorv_set_bits(hw, GORV_TXQ1_CTRL, GORV_TXQ_CTRL_BIT22);
  // On copper the extra mask is 0 and those TARC0 bits stay as they are; on other media they are
  // cleared along with the fixed ones.
  const UINT32 copper_only = gorv_is_copper_t130lan(hw) ? 0 : GORV_TARC0_COPPER_ONLY_T130;
  gorv_clear_bits(hw, GORV_TARC0, GORV_TARC0_FIXED_CLEAR | copper_only);
  // Queue 1's arbitration bit 28 is the opposite of TCTL's.
  if ((gorv_read_reg(hw, GORV_TCTL) & GORV_TCTL_BIT28) != 0)
    gorv_clear_bits(hw, GORV_TARC1, GORV_TARC_BIT28);
  else
    gorv_set_bits(hw, GORV_TARC1, GORV_TARC_BIT28);
  gorv_set_bits(hw, GORV_RFCTL, GORV_RFCTL_IPV6_EX_DIS | GORV_RFCTL_BIT17);
}

namespace {

// The gap is ORed in unmasked, so it must lie within GORV_IPG_TRANSMIT_MASK; the bits outside that
// field are kept.
void set_ipg(gorv_hw* hw, UINT32 gap) {
  gorv_write_reg(hw, GORV_IPG, (gorv_read_reg(hw, GORV_IPG) & ~GORV_IPG_TRANSMIT_MASK) | gap);
}

// Page selections are checked unless Leskar register 31 says the PHY needs
// no check; the read's status.
GORV_STATUS decide_page_check(gorv_hw* hw) {
  // The check is switched on before the read, so a failed read leaves it on. It is turned off only
  // by a good read whose mode field equals the no-check value.
  hw->dev_spec._t130lan.mdic_wa_enable = true;
  UINT16 data = 0;
  const GORV_STATUS status = gorv_read_lskr_reg_t130lan(hw, GORV_LSKR_T130_REG31, &data);
  if (status == GORV_OK &&
      (data & GORV_LSKR_T130_REG31_MODE_MASK) == GORV_LSKR_T130_REG31_MODE_NO_CHECK)
    hw->dev_spec._t130lan.mdic_wa_enable = false;
  return status;
}

}  // namespace

GORV_STATUS gorv_init_hw_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_initialize_hw_bits_t130lan(hw);
  // A failure here is only told; the LED is not needed for the rest of the start-up.
  if (gorv_id_led_init(hw) != GORV_OK)
    gorv_debug("%s: Error initializing identification LED\n", __func__);
  gorv_debug("%s: Initializing the IEEE VLAN\n", __func__);
  gorv_clear_vfta(hw);
  gorv_init_rx_addrs_generic(hw, GORV_RAR_ENTRIES_T130);
  gorv_debug("%s: Zeroing the MTA\n", __func__);
  for (UINT32 i = 0; i < GORV_MTA_ENTRIES_T130; ++i) gorv_write_reg_array(hw, GORV_MTA, i, 0);
  // A failed link set-up ends the start-up here: the transmit settings, the page check decision
  // and the counter clearing below are then not done.
  const GORV_STATUS link = gorv_setup_link(hw);
  if (link != GORV_OK) return link;
  disable_far_end_loopback(hw, __func__);
  // Both transmit queues get the same settings; only the bits in the keep mask survive from the
  // old value.
  for (const UINT32 reg : {GORV_TXQ0_CTRL, GORV_TXQ1_CTRL})
    gorv_write_reg(hw, reg,
                   (gorv_read_reg(hw, reg) & GORV_TXQ_CTRL_KEEP_T130) | GORV_TXQ_CTRL_SETTINGS_T130);
  gorv_set_bits(hw, GORV_TCTL, GORV_TCTL_BIT24);
  gorv_write_reg(hw, GORV_TCTL_EXT,
                 (gorv_read_reg(hw, GORV_TCTL_EXT) & ~GORV_TCTL_EXT_COLD_MASK) |
                     GORV_TCTL_EXT_SETTINGS_T130);
  set_ipg(hw, GORV_IPG_1000_T130);
  gorv_clear_bits(hw, GORV_JUMBO_FILTER, GORV_JUMBO_FILTER_BIT20);
  // The status is held back until the counters have been cleared, so a failed Leskar read does not
  // skip that step but is still the answer.
  const GORV_STATUS status = decide_page_check(hw);
  gorv_clear_hw_cntrs_t130lan(hw);
  return status;
}

// Unlike the T126 wait, a timeout here is an error the caller sees. The port's bit serves as both
// the mask and the expected value.
GORV_STATUS gorv_get_cfg_done_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 done = hw->bus.func == 1 ? GORV_NVM_CFG_DONE_PORT_1 : GORV_NVM_CFG_DONE_PORT_0;
  if (gorv_poll_reg(hw, {GORV_EEMNGCTL, done, done, cfg_done_reads, gorv_msec(1),
                         gorv_poll_order::kWaitBetween}))
    return GORV_OK;
  gorv_debug("%s: MNG configuration cycle has not completed.\n", __func__);
  return GORV_ERR_NOT_COMPLETE;
}

void gorv_clear_hw_cntrs_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  // The values are thrown away: these statistics registers are cleared by being read, so the reads
  // must stay even though their results look unused.
  for (const UINT32 reg : GORV_PACKET_SIZE_STATISTICS) gorv_read_reg(hw, reg);
  for (const UINT32 reg : GORV_T104_STATISTICS) gorv_read_reg(hw, reg);
  for (const UINT32 reg : GORV_MANAGEMENT_STATISTICS) gorv_read_reg(hw, reg);
  for (const UINT32 reg : GORV_T130_STATISTICS) gorv_read_reg(hw, reg);
}

GORV_STATUS gorv_read_mac_addr_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The alternate address is dealt with first, and a failure there ends the call before the
  // generic read.
  const GORV_STATUS status = gorv_check_alt_mac_addr_generic(hw);
  if (status != GORV_OK) return status;
  return gorv_read_mac_addr_generic(hw);
}

// ---------------------------------------------------------------------------
// The interconnect at link-up.

namespace {

constexpr UINT32 phy_read_pairs = 5;

// PHY 6192 bit 11 set or cleared; the register is read in pairs (up to 5)
// until both reads agree, since a single read may catch it changing.
GORV_STATUS set_6192_bit11(gorv_hw* hw, bool set) {
  UINT16 first = 0;
  UINT16 second = 0;
  for (UINT32 pair = 0; pair < phy_read_pairs; ++pair) {
    GORV_STATUS status = gorv_read_phy_reg(hw, GORV_T142_REG6192, &first);
    if (status == GORV_OK) status = gorv_read_phy_reg(hw, GORV_T142_REG6192, &second);
    if (status != GORV_OK) return status;
    // Once two reads agree, the value is taken as stable. If none of the five pairs agree, which
    // is up to ten reads, the last value read is used.
    if (first == second) break;
  }
  // Only bit 11 changes: 0x1234 becomes 0x1A34 when it is set and stays 0x1234 when it is cleared.
  const UINT16 value = set ? static_cast<UINT16>(second | GORV_T142_REG6192_BIT11)
                           : static_cast<UINT16>(second & ~GORV_T142_REG6192_BIT11);
  return gorv_write_phy_reg(hw, GORV_T142_REG6192, value);
}

// The Leskar speed register and the gap for a link speed.
GORV_STATUS cfg_lskr_speed(gorv_hw* hw, UINT16 speed, UINT32 gap) {
  // The gap is changed only after the speed register has been written, so a failed write leaves
  // the old gap in place.
  const GORV_STATUS status = gorv_write_lskr_reg_t130lan(hw, GORV_LSKR_T130_SPEED, speed);
  if (status != GORV_OK) return status;
  set_ipg(hw, gap);
  return GORV_OK;
}

}  // namespace

GORV_STATUS gorv_cfg_lskr_1000_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = cfg_lskr_speed(hw, GORV_LSKR_T130_SPEED_1000, GORV_IPG_1000_T130);
  if (status != GORV_OK) return status;
  // If this step fails, its error is returned, but the speed and gap set above stay in force.
  return set_6192_bit11(hw, false);
}

GORV_STATUS gorv_cfg_lskr_10_100_t130lan(gorv_hw* hw, UINT16 duplex) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status =
      cfg_lskr_speed(hw, GORV_LSKR_T130_SPEED_10_100, GORV_IPG_10_100_T130);
  if (status != GORV_OK) return status;
  // Bit 11 is set for half duplex and cleared for any other duplex value, so a change from half to
  // full duplex also undoes the earlier setting.
  return set_6192_bit11(hw, duplex == GORV_HALF_DUPLEX);
}
