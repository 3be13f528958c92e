/*
 * Resets and initialises the T121 family's MACs and manages their NVM and shared-resource claims.
 * A claim sets a software bit in SW_FW_SYNC under the SWSM semaphore, and gorv_acquire_nvm_T121
 * takes such a claim before it requests the NVM. Checksums are kept per section, with the T123 and
 * t124 entry points running the same section functions over a list of offsets. Both reset paths
 * stop interrupts and traffic before the reset bit is written, wait for the NVM auto-read, and
 * then clear pending interrupts.
 */
#include "module0/gorv_T121.h"

#include <array>

#include "module0/gorv_T121_link.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"

namespace {

// A stale bit-banging error: where EECD shows it and the bit that clears it.
struct eecd_error {
  gorv_mac_type type;
  UINT32 shown;
  UINT32 clear;
};
// On the T123 the bit that shows the error is also the one written to clear it, while the t124 has
// a separate clearing bit. A type without a row here is not checked.
constexpr std::array<eecd_error, 2> eecd_errors = {{
    {gorv_T123, GORV_EECD_ERROR_T123, GORV_EECD_ERROR_T123},
    {gorv_t124, GORV_EECD_ERROR_t124, GORV_EECD_ERROR_CLR_t124},
}};

// SW_FW_SYNC: the take's wait, the give-back's semaphore tries.
constexpr UINT32 swfw_sync_wait_ms = 5;
constexpr UINT32 swfw_release_semaphore_tries = 10;
constexpr UINT32 swfw_firmware_shift = 16;

// The per-function NVM sections of the T123 and later: 64 words each, the
// checksum in the last.
constexpr UINT16 section_words = GORV_NVM_PORT_SECTION_WORDS;

// The 16-bit sum of count words from offset, read one at a time through the
// table.
GORV_STATUS section_sum(gorv_hw* hw, UINT16 offset, UINT16 count, UINT16* sum) {
  *sum = 0;
  // The sum wraps at 16 bits on purpose, so 0xFFFF plus 0x0002 counts as 0x0001. If a read fails,
  // the sum is only partial and the callers drop it.
  for (UINT16 i = 0; i < count; ++i) {
    UINT16 word = 0;
    const GORV_STATUS status = gorv_read_nvm(hw, static_cast<UINT16>(offset + i), 1, &word);
    if (status != GORV_OK) return status;
    *sum = static_cast<UINT16>(*sum + word);
  }
  return GORV_OK;
}

// Runs a section operation on every section, stopping at the first failure.
GORV_STATUS each_section(gorv_hw* hw, GORV_STATUS (*operation)(gorv_hw*, UINT16)) {
  // Sections handled before a failure keep their result, so an update that stops halfway leaves
  // the earlier sections with new checksums and the later ones untouched.
  for (const UINT16 offset : GORV_NVM_PORT_SECTIONS)
    if (const GORV_STATUS status = operation(hw, offset); status != GORV_OK) return status;
  return GORV_OK;
}

// The blocks a new image keeps from the device.
constexpr gorv_nvm_protected_block keep(UINT32 word, gorv_nvm_block_type type, bool pointer,
                                        UINT32 size, UINT16 mask) {
  return {word, type, pointer, 0, size, mask, nullptr};
}
// The first four rows hold the MAC address at the start of each port section, and the next four
// hold word 0x24 of the same sections: 0x0080 + 0x24 = 0x00A4, 0x00C0 + 0x24 = 0x00E4. A change to
// the section layout has to be made in both groups.
constexpr std::array<gorv_nvm_protected_block, 14> protected_blocks_T123 = {
    keep(0x0000, gorv_block_mac_address, false, 3, 0xFFFF),
    keep(0x0080, gorv_block_mac_address, false, 3, 0xFFFF),
    keep(0x00C0, gorv_block_mac_address, false, 3, 0xFFFF),
    keep(0x0100, gorv_block_mac_address, false, 3, 0xFFFF),
    keep(0x0024, gorv_block_wol_config, false, 1, 0x0480),
    keep(0x00A4, gorv_block_wol_config, false, 1, 0x0480),
    keep(0x00E4, gorv_block_wol_config, false, 1, 0x0480),
    keep(0x0124, gorv_block_wol_config, false, 1, 0x0480),
    keep(0x0030, gorv_block_preboot_data, false, 7, 0xFFFF),
    keep(0x0038, gorv_block_preboot_data, false, 4, 0xFFFF),
    keep(0x0037, gorv_block_alt_mac_address, true, 12, 0xFFFF),
    keep(0x003D, gorv_block_iscsi_boot_config, true, 0, 0xFFFF),
    keep(0x000F, gorv_block_flash_config, false, 1, 0x0720),
    keep(0x003C, gorv_type_pxe_vlan, true, 0, 0xFFFF),
};
// Words 0x14 and 0x24 appear twice with masks that share no bit, 0x0480 and 0x2000, because
// different bits of one word belong to different block types. The alternate MAC address block is 3
// words here, against 12 = 4 x 3 on the T123.
constexpr std::array<gorv_nvm_protected_block, 11> protected_blocks_T122 = {
    keep(0x0000, gorv_block_mac_address, false, 3, 0xFFFF),
    keep(0x0014, gorv_block_wol_config, false, 1, 0x0480),
    keep(0x0024, gorv_block_wol_config, false, 1, 0x0480),
    keep(0x0030, gorv_block_preboot_data, false, 7, 0xFFFF),
    keep(0x0038, gorv_block_preboot_data, false, 4, 0xFFFF),
    keep(0x0037, gorv_block_alt_mac_address, true, 3, 0xFFFF),
    keep(0x003D, gorv_block_iscsi_boot_config, true, 0, 0xFFFF),
    keep(0x0014, gorv_block_flash_config, false, 1, 0x2000),
    keep(0x0024, gorv_block_flash_config, false, 1, 0x2000),
    keep(0x000F, gorv_block_flash_config, false, 1, 0x0700),
    keep(0x003C, gorv_type_pxe_vlan, true, 0, 0xFFFF),
};

// The engine derives sizes into the rows it is given, so each call works on
// its own copy: a size found in one NVM never carries into another.
template <size_t rows>
GORV_STATUS protected_blocks(gorv_hw* hw, const std::array<gorv_nvm_protected_block, rows>& table,
                             gorv_nvm_protected_block* blocks, UINT16* blocks_size,
                             UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_size) {
  if (blocks_size == nullptr) return GORV_ERR_BAD_ARGUMENT;
  std::array<gorv_nvm_protected_block, rows> copy = table;
  return gorv_get_protected_blocks_from_table(hw, copy.data(), static_cast<UINT16>(rows), blocks,
                                              blocks_size, block_type_mask, eeprom_buffer,
                                              eeprom_size);
}

// The LED defaults of internal-SerDes ports and of the others.
constexpr UINT16 led_default_serdes = 0x1118;
constexpr UINT16 led_default = 0x8911;

// The T121's settings when it has no NVM: (window, offset, data).
struct init_write {
  UINT32 reg;
  UINT32 offset;
  UINT8 data;
};
constexpr std::array<init_write, 13> init_script_T121 = {{
    {GORV_SCTL, 0x00, 0x0C},
    {GORV_SCTL, 0x01, 0x78},
    {GORV_SCTL, 0x1B, 0x23},
    {GORV_SCTL, 0x23, 0x15},
    {GORV_CCMCTL, 0x14, 0x00},
    {GORV_CCMCTL, 0x10, 0x00},
    {GORV_PCIEMISC, 0x00, 0xEC},
    {GORV_PCIEMISC, 0x61, 0xDF},
    {GORV_PCIEMISC, 0x34, 0x05},
    {GORV_PCIEMISC, 0x2F, 0x81},
    {GORV_GIOCTL, 0x02, 0x47},
    {GORV_GIOCTL, 0x14, 0x00},
    {GORV_GIOCTL, 0x10, 0x00},
}};

constexpr UINT32 reset_quiet_ms = 10;
constexpr UINT32 reset_settle_ms = 5;
constexpr UINT32 default_mtu = 1500;

void wait_auto_read(gorv_hw* hw, const CHAR* caller) {
  // A timeout is logged and not returned, so the reset goes on. gorv_reset_hw_T121 then looks at
  // the NVM present bit itself to handle a part without NVM.
  if (gorv_get_auto_rd_done_generic(hw) != GORV_OK)
    gorv_debug("%s: Auto Read Done did not complete\n", caller);
}

// The claim for a device reset, through the family's take.
GORV_STATUS take_claim(gorv_hw* hw, UINT16 mask) {
  // A missing operation counts as a failed claim, which makes gorv_reset_hw_T123 fall back to
  // resetting its own port.
  return hw->mac.ops.acquire_swfw_sync != nullptr ? hw->mac.ops.acquire_swfw_sync(hw, mask)
                                                  : GORV_ERR_SWFW_SYNC;
}
void give_claim(gorv_hw* hw, UINT16 mask) {
  if (hw->mac.ops.release_swfw_sync != nullptr) hw->mac.ops.release_swfw_sync(hw, mask);
}

}  // namespace

// ---------------------------------------------------------------------------
// SW_FW_SYNC.

GORV_STATUS gorv_acquire_swfw_sync_using(gorv_hw* hw, UINT16 mask,
                                         GORV_STATUS (*get_semaphore)(gorv_hw*),
                                         const CHAR* caller, UINT32 tries) {
  // The firmware's claim bits lie 16 above the software's, so a mask of 0x0002 tests 0x00020002.
  // Either half being set means that the resource is taken.
  const UINT32 claims = UINT32{mask} | UINT32{mask} << swfw_firmware_shift;
  // A semaphore-claiming retry: each try takes and gives back SWSM around
  // the claim, which the poll helper's read-and-test does not fit.
  for (UINT32 try_count = 0; try_count < tries; ++try_count) {
    // A semaphore failure ends the attempt at once, whatever tries remain. The function passed in
    // must be one whose claim gorv_put_hw_semaphore_generic can undo, since that is how it is
    // given back below.
    if (get_semaphore(hw) != GORV_OK) return GORV_ERR_SWFW_SYNC;
    const UINT32 sync = gorv_read_reg(hw, GORV_SW_FW_SYNC);
    if ((sync & claims) == 0) {
      // Only the software half is set. The read, the test and this write all happen under the
      // semaphore; otherwise two claimants could both see the bits clear and both take the
      // resource.
      gorv_write_reg(hw, GORV_SW_FW_SYNC, sync | mask);
      gorv_put_hw_semaphore_generic(hw);
      return GORV_OK;
    }
    // Given back before the delay, because the present owner needs the same semaphore to clear its
    // claim. Keeping it while sleeping would hold up the release being waited for.
    gorv_put_hw_semaphore_generic(hw);
    gorv_msec_delay(swfw_sync_wait_ms);
  }
  // By now about 5 ms has passed for each try, in addition to the time spent on the semaphore.
  gorv_debug("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", caller);
  return GORV_ERR_SWFW_SYNC;
}

void gorv_release_swfw_sync_using(gorv_hw* hw, UINT16 mask, GORV_STATUS (*get_semaphore)(gorv_hw*),
                                  const CHAR* caller) {
  bool held = false;
  // The function returns nothing, so it tries the semaphore repeatedly and stops at the first
  // success.
  for (UINT32 tries = 0; tries < swfw_release_semaphore_tries && !held; ++tries)
    held = get_semaphore(hw) == GORV_OK;
  gorv_clear_bits(hw, GORV_SW_FW_SYNC, mask);
  // Only a semaphore obtained here is given back, since giving it back otherwise would drop
  // somebody else's claim.
  if (held) {
    gorv_put_hw_semaphore_generic(hw);
    return;
  }
  gorv_debug("%s: SWSM semaphore not obtained in %u tries; claim 0x%04x cleared without it\n",
             caller, swfw_release_semaphore_tries, mask);
}

GORV_STATUS gorv_acquire_swfw_sync_T121(gorv_hw* hw, UINT16 mask) {
  gorv_trace_entry(__func__);
  return gorv_acquire_swfw_sync_using(hw, mask, gorv_get_hw_semaphore_generic, __func__);
}

void gorv_release_swfw_sync_T121(gorv_hw* hw, UINT16 mask) {
  gorv_trace_entry(__func__);
  gorv_release_swfw_sync_using(hw, mask, gorv_get_hw_semaphore_generic, __func__);
}

// ---------------------------------------------------------------------------
// NVM ownership.

GORV_STATUS gorv_acquire_nvm_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The software claim comes first, because the EECD accesses below must not overlap with those of
  // another owner.
  GORV_STATUS status = gorv_acquire_swfw_sync_T121(hw, GORV_SWFW_EEP_SM);
  if (status != GORV_OK) return status;
  for (const eecd_error& error : eecd_errors) {
    if (error.type != hw->mac.type) continue;
    const UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
    if ((eecd & error.shown) == 0) continue;
    // The value just read is written back with the clearing bit added, so the other control bits
    // stay as they are. This happens before the NVM is requested, so the request starts without
    // the old error.
    gorv_write_reg(hw, GORV_EECD, eecd | error.clear);
    gorv_debug("%s: Nvm bit banging access error detected and cleared.\n", __func__);
  }
  status = gorv_acquire_nvm_generic(hw);
  // On failure the claim is undone, so the caller holds both or neither and must call the release
  // only after success.
  if (status != GORV_OK) gorv_release_swfw_sync_T121(hw, GORV_SWFW_EEP_SM);
  return status;
}

void gorv_release_nvm_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Reverse order of the acquire: the NVM request is dropped while the claim still protects EECD.
  gorv_release_nvm_generic(hw);
  gorv_release_swfw_sync_T121(hw, GORV_SWFW_EEP_SM);
}

// ---------------------------------------------------------------------------
// Section checksums.

GORV_STATUS gorv_update_nvm_checksum_with_offset(gorv_hw* hw, UINT16 offset) {
  gorv_trace_entry(__func__);
  UINT16 sum = 0;
  // The last word is left out because it receives the result. A section at 0x0080 sums 0x0080 to
  // 0x00BE, which is 63 words, and stores the checksum at 0x00BF.
  if (const GORV_STATUS status = section_sum(hw, offset, section_words - 1, &sum);
      status != GORV_OK) {
    gorv_debug("%s: NVM Read Error while updating checksum.\n", __func__);
    return status;
  }
  // Chosen so that the whole section adds up to GORV_NVM_SUM in 16 bits. The subtraction may wrap:
  // a sum one above GORV_NVM_SUM gives 0xFFFF, which brings the total back to the target.
  UINT16 checksum = static_cast<UINT16>(GORV_NVM_SUM - sum);
  const GORV_STATUS status =
      gorv_write_nvm(hw, static_cast<UINT16>(offset + section_words - 1), 1, &checksum);
  if (status != GORV_OK) gorv_debug("%s: NVM Write Error while updating checksum.\n", __func__);
  return status;
}

GORV_STATUS gorv_validate_nvm_checksum_with_offset(gorv_hw* hw, UINT16 offset) {
  gorv_trace_entry(__func__);
  UINT16 sum = 0;
  // Here the stored checksum is part of the sum, so all 64 words are read and no separate
  // comparison with the last word is needed.
  if (const GORV_STATUS status = section_sum(hw, offset, section_words, &sum); status != GORV_OK) {
    gorv_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  if (sum == GORV_NVM_SUM) return GORV_OK;
  gorv_debug("%s: NVM Checksum Invalid\n", __func__);
  return GORV_ERR_NVM;
}

GORV_STATUS gorv_update_nvm_checksum_T123(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 compat = 0;
  GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_COMPAT, 1, &compat);
  if (status != GORV_OK) {
    gorv_debug("%s: NVM Read Error while updating checksum compatibility bit.\n", __func__);
    return status;
  }
  // The bit tells the validation that every section has its own checksum. It is written before the
  // sections are summed, so the section holding this word counts the new value, and it is skipped
  // when already set to spare an NVM write.
  if ((compat & GORV_NVM_COMPAT_SECTIONS_CHECKSUMMED) == 0) {
    compat = static_cast<UINT16>(compat | GORV_NVM_COMPAT_SECTIONS_CHECKSUMMED);
    status = gorv_write_nvm(hw, GORV_NVM_COMPAT, 1, &compat);
    if (status != GORV_OK) {
      gorv_debug("%s: NVM Write Error while updating checksum compatibility bit.\n", __func__);
      return status;
    }
  }
  return each_section(hw, gorv_update_nvm_checksum_with_offset);
}

GORV_STATUS gorv_validate_nvm_checksum_T123(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 compat = 0;
  if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_COMPAT, 1, &compat);
      status != GORV_OK) {
    gorv_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  // Without the bit only the first section is known to carry a checksum. Checking the others as
  // well would reject an NVM that was never written that way.
  if ((compat & GORV_NVM_COMPAT_SECTIONS_CHECKSUMMED) == 0)
    return gorv_validate_nvm_checksum_with_offset(hw, GORV_NVM_PORT_SECTIONS.front());
  return each_section(hw, gorv_validate_nvm_checksum_with_offset);
}

// No compatibility bit is read or written for this type; its sections are always treated as having
// checksums of their own.
GORV_STATUS gorv_update_nvm_checksum_t124(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return each_section(hw, gorv_update_nvm_checksum_with_offset);
}

GORV_STATUS gorv_validate_nvm_checksum_t124(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return each_section(hw, gorv_validate_nvm_checksum_with_offset);
}

// ---------------------------------------------------------------------------
// Keep-configuration blocks and the LED default.

GORV_STATUS gorv_get_protected_blocks_T123(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                           UINT16* blocks_size, UINT32 block_type_mask,
                                           UINT16* eeprom_buffer, UINT32 eeprom_size) {
  gorv_trace_entry(__func__);
  return protected_blocks(hw, protected_blocks_T123, blocks, blocks_size, block_type_mask,
                          eeprom_buffer, eeprom_size);
}

GORV_STATUS gorv_get_protected_blocks_T122(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                           UINT16* blocks_size, UINT32 block_type_mask,
                                           UINT16* eeprom_buffer, UINT32 eeprom_size) {
  gorv_trace_entry(__func__);
  return protected_blocks(hw, protected_blocks_T122, blocks, blocks_size, block_type_mask,
                          eeprom_buffer, eeprom_size);
}

GORV_STATUS gorv_valid_led_default_T121(gorv_hw* hw, UINT16* data) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_ID_LED_SETTINGS, 1, data);
  // The word is examined only after a successful read. A failed read also stores the default but
  // still returns its error, so a caller may either stop or carry on with the word it was given.
  if (status != GORV_OK || *data == 0x0000 || *data == 0xFFFF)
    *data = hw->phy.media_type == gorv_media_type_internal_serdes ? led_default_serdes
                                                                   : led_default;
  return status;
}

// ---------------------------------------------------------------------------
// Resets.

void gorv_reset_disable_master(gorv_hw* hw, const CHAR* caller) {
  // Only logged, because the reset that follows has to go ahead even when bus mastering could not
  // be stopped in time.
  if (gorv_disable_pcie_master_generic(hw) != GORV_OK)
    gorv_debug("%s: PCI-E Master disable polling has failed.\n", caller);
}

void gorv_reset_quiesce(gorv_hw* hw, const CHAR* caller) {
  gorv_debug("%s: Masking off all interrupts\n", caller);
  // Interrupts are masked first, then the receiver and the transmitter are stopped. Writing PSP
  // alone clears the transmit enable together with the other transmit bits.
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  gorv_write_reg(hw, GORV_RCTL, 0);
  gorv_write_reg(hw, GORV_TCTL, GORV_TCTL_PSP);
  // Posted writes could otherwise still be on their way when the delay starts, and traffic in
  // flight would get less than the full 10 ms to finish.
  gorv_write_flush(hw);
  gorv_msec_delay(reset_quiet_ms);
}

void gorv_reset_clear_interrupts(gorv_hw* hw) {
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  // The value is dropped, because reading ICR is what clears the causes still pending.
  gorv_read_reg(hw, GORV_ICR);
}

GORV_STATUS gorv_reset_hw_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_reset_disable_master(hw, __func__);
  gorv_set_pcie_completion_timeout(hw);
  gorv_reset_quiesce(hw, __func__);
  // Read before the reset so that the write below adds only the reset bit to the current settings.
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_debug("%s: Issuing a global reset to MAC\n", __func__);
  gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_RST);
  wait_auto_read(hw, __func__);
  // With no NVM the hardware had nothing to load its settings from, so they are written from the
  // table. This has to follow the reset, which would otherwise wipe them.
  if ((gorv_read_reg(hw, GORV_EECD) & GORV_EECD_PRES) == 0) gorv_reset_init_script_T121(hw);
  gorv_reset_clear_interrupts(hw);
  return gorv_check_alt_mac_addr_generic(hw);
}

GORV_STATUS gorv_reset_hw_T123(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_dev_spec_T121& spec = hw->dev_spec._T121;
  // The T123 is excluded, so a request for a device reset there becomes a port reset.
  bool device_reset = spec.global_device_reset && hw->mac.type != gorv_T123;
  // The request is used up here, even if the claim below fails, so a later reset does not repeat
  // it unless it is asked for again.
  spec.global_device_reset = false;
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_reset_disable_master(hw, __func__);
  gorv_reset_quiesce(hw, __func__);
  UINT32 reset = GORV_CTRL_RST;
  // Three outcomes are possible. If the claim fails, only this port is reset and there is nothing
  // to give back. If the claim succeeds but the status bit already shows a device reset, the port
  // alone is reset and the claim is still returned at the end. Otherwise the whole device is
  // reset.
  if (device_reset && take_claim(hw, GORV_SWFW_DEV_RST_SM) != GORV_OK)
    device_reset = false;
  else if (device_reset && (gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_DEV_RST_SET) == 0)
    reset = GORV_CTRL_DEV_RST;
  gorv_write_reg(hw, GORV_CTRL, ctrl | reset);
  // The flush is a register read, which devices with this flag must not get straight after the
  // reset; they rely on the delay alone.
  if (!gorv_device_has(hw->device_id, GORV_DEVICE_SGMII_RESET_NO_FLUSH)) gorv_write_flush(hw);
  gorv_msec_delay(reset_settle_ms);
  wait_auto_read(hw, __func__);
  // Writing the bit clears the mark, so the next requested device reset is not taken for one that
  // has already happened.
  gorv_write_reg(hw, GORV_STATUS_REG, GORV_STATUS_DEV_RST_SET);
  gorv_reset_clear_interrupts(hw);
  if (gorv_reset_mdicnfg_T123(hw) != GORV_OK)
    gorv_debug("%s: Could not reset MDICNFG based on EEPROM\n", __func__);
  const GORV_STATUS status = gorv_check_alt_mac_addr_generic(hw);
  // Held until the port has been set up again, so that another claimant cannot reset the device in
  // the middle of it.
  if (device_reset) give_claim(hw, GORV_SWFW_DEV_RST_SM);
  return status;
}

GORV_STATUS gorv_reset_init_script_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // gorv_reset_hw_T121 calls this without looking at the type, so other types have to pass through
  // here without a write.
  if (hw->mac.type != gorv_T121) return GORV_OK;
  gorv_debug("%s: Running reset init script for T121\n", __func__);
  for (const init_write& write : init_script_T121)
    gorv_write_8bit_ctrl_reg_generic(hw, write.reg, write.offset, write.data);
  return GORV_OK;
}

GORV_STATUS gorv_set_pcie_completion_timeout(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 gcr = gorv_read_reg(hw, GORV_GCR);
  // The 10 ms value is used only where no timeout has been set and CAP_VER2 is clear; a timeout
  // already present is kept. The resend bit is cleared in either case.
  if ((gcr & GORV_GCR_CMPL_TMOUT_MASK) == 0 && (gcr & GORV_GCR_CAP_VER2) == 0)
    gcr |= GORV_GCR_CMPL_TMOUT_10ms;
  gorv_write_reg(hw, GORV_GCR, gcr & ~GORV_GCR_CMPL_TMOUT_RESEND);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Hardware initialisation and the MAC address.

GORV_STATUS gorv_init_hw_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mac_info& mac = hw->mac;
  // A failure here affects only the identification LED, so initialisation continues.
  if (gorv_id_led_init(hw) != GORV_OK)
    gorv_debug("%s: Error initializing identification LED\n", __func__);
  gorv_debug("%s: Initializing the IEEE VLAN\n", __func__);
  gorv_clear_vfta(hw);
  gorv_init_rx_addrs_generic(hw, mac.rar_entry_count);
  gorv_debug("%s: Zeroing the MTA\n", __func__);
  // Every entry is written so that no multicast filter from earlier use stays active. A count of
  // zero skips the loop, and the same holds for the next table.
  for (UINT32 i = 0; i < mac.mta_reg_count; ++i) gorv_write_reg_array(hw, GORV_MTA, i, 0);
  gorv_debug("%s: Zeroing the UTA\n", __func__);
  for (UINT32 i = 0; i < mac.uta_reg_count; ++i) gorv_write_reg_array(hw, GORV_UTA, i, 0);
  // The filters are in place before the link comes up. The status is kept rather than returned at
  // once, so the MTU and the counters are also set when the link set-up fails.
  const GORV_STATUS status = gorv_setup_link(hw);
  hw->dev_spec._T121.mtu = default_mtu;
  // Comes after the link set-up so that errors counted while the link was coming up do not appear
  // in the statistics.
  gorv_clear_hw_cntrs_T121(hw);
  return status;
}

GORV_STATUS gorv_read_mac_addr_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Has to run first: an alternate address, if there is one, is placed in the first receive
  // address register, and the generic read then picks it up from there.
  if (const GORV_STATUS status = gorv_check_alt_mac_addr_generic(hw); status != GORV_OK)
    return status;
  return gorv_read_mac_addr_generic(hw);
}
