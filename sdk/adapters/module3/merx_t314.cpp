/*
 * Fills the operation tables in merx_hw for one controller generation and supplies the functions
 * behind those slots. NVM access is layered: the register semaphore guards SW_FW_SYNC, a bit in
 * SW_FW_SYNC reserves the NVM, and under that reservation the generic register operations reach
 * the shadow RAM. A changed word survives a power cycle once the shadow RAM has been committed to
 * flash, so the checksum update ends with a commit. The set-up has to run before the rest, because
 * later steps read the flags, sizes and slots it leaves in hw.
 */
#include "module3/merx_t314.h"

#include <array>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_hostif.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_mbx.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_nvm_records.h"
#include "module3/merx_phy.h"
#include "module3/merx_rx_addr.h"
#include "module3/merx_sdp_bypass.h"

namespace {

// Each of the two semaphore bits gets its own 2000 reads, so one bit can cost about 2000 * 50 us =
// 100 ms before the take gives up.
constexpr UINT32 kSemaphoreReads = 2000;   // of 50 us
// 200 attempts with 5 ms between them give a busy resource about one second, plus the time spent
// on the semaphore itself.
constexpr UINT32 kSwFwSyncAttempts = 200;  // of 5 ms
// At 5 ms a poll the limit is 20000 * 5 ms = 100 s; the FPGA board's 150 ms stretches the same
// count to 3000 s.
constexpr UINT32 kFlashUpdatePolls = 20000;
constexpr UINT32 kFlashUpdatePollMs = 5;
// What every register of a device without power reads.
constexpr UINT32 kDeviceGone = 0xFFFFFFFF;
constexpr UINT32 kFpgaFlashUpdatePollMs = 150;
constexpr UINT32 kResetPolls = 10;  // of 1 us
constexpr UINT32 kFpgaResetSettleMs = 1000;
constexpr UINT32 kResetSettleMs = 100;
constexpr UINT32 kSemaphoreDelayMs = 10;
constexpr UINT8 kThermalSensorLocation = 1;

// The offset is looked up per device, so the semaphore code works unchanged for a generation whose
// register sits elsewhere.
UINT32 SwFwSyncRegister(const merx_hw* hw) { return merx_mval(hw, MERX_MVALS_SW_FW_SYNC); }
UINT32 EecRegister(const merx_hw* hw) { return merx_mval(hw, MERX_MVALS_EEC); }

// The software bits of a resource mask, and the firmware's and hardware's
// bits that keep the same resources busy.
UINT32 SoftwareBits(UINT32 mask) {
  // Bits outside these groups are dropped, so whatever mask a caller passes, the firmware's and
  // hardware's own bits are not set on their behalf.
  return mask & (MERX_GSSR_NVM_PHY_MASK | MERX_GSSR_SW_MNG_SM | MERX_GSSR_I2C_MASK);
}
UINT32 BusyBits(UINT32 mask) {
  // Firmware mirrors the software bits at a fixed shift, with a separate shift for the I2C buses.
  // The NVM has one more possible holder, the hardware's flash bit, which counts as busy only when
  // the mask asks for the NVM.
  return (mask & MERX_GSSR_NVM_PHY_MASK) << MERX_GSSR_FW_SHIFT |
         (mask & MERX_GSSR_I2C_MASK) << MERX_GSSR_I2C_FW_SHIFT |
         ((mask & MERX_GSSR_EEP_SM) ? MERX_GSSR_FLASH_SM : 0);
}

// Under the register semaphore: adds the software bits to SW_FW_SYNC when
// none of bits is set there. The register's value goes to *sync.
bool TakeIfFree(merx_hw* hw, UINT32 software, UINT32 bits, UINT32* sync) {
  *sync = merx_read_reg(hw, SwFwSyncRegister(hw));
  // The caller passes its own software bits in here as well as the busy ones, so a resource held
  // by another software agent blocks the take just as firmware does.
  if (*sync & bits) return false;
  // The test and this write form one step only because the register semaphore is held; without it
  // two agents could both see the bits clear and both claim the resource.
  merx_write_reg(hw, SwFwSyncRegister(hw), *sync | software);
  return true;
}

// The last try after every attempt found the resource busy.
MERX_STATUS AcquireAfterAttempts(merx_hw* hw, UINT32 mask, const CHAR* function) {
  const UINT32 software = SoftwareBits(mask);
  // The comparison is for equality: a mask that holds other resources besides the software-only
  // one goes on to the checks below. The software-only bit has no firmware counterpart in
  // BusyBits, so there is nothing to take over here.
  if (software == MERX_GSSR_SW_MNG_SM) {
    merx_debug("%s: Failed to get SW only semaphore", function);
    return MERX_ERR_SWFW_SYNC;
  }
  if (merx_get_swfw_sync_semaphore(hw) != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  // The register is read afresh, since the holder may have changed between the last attempt and
  // this semaphore take.
  const UINT32 sync = merx_read_reg(hw, SwFwSyncRegister(hw));
  if (sync & BusyBits(mask)) {
    // Firmware or the hardware held it all along: take it anyway.
    merx_write_reg(hw, SwFwSyncRegister(hw), sync | software);
    merx_release_swfw_sync_semaphore(hw);
    merx_msec_delay(5);
    return MERX_SUCCESS;
  }
  if (sync & software) {
    // Another software agent is stuck: clear its bits for the next caller.
    const UINT32 stuck = (mask & MERX_GSSR_I2C_MASK) ? MERX_GSSR_I2C_MASK | MERX_GSSR_NVM_PHY_MASK
                                                     : MERX_GSSR_NVM_PHY_MASK;
    merx_release_swfw_sync_T314(hw, stuck);
  }
  merx_release_swfw_sync_semaphore(hw);
  return MERX_ERR_SWFW_SYNC;
}

// Adds each section that a counted pointer names and that lies below the
// NVM's end.
MERX_STATUS AddT314Section(merx_hw* hw, UINT16 pointer_word, UINT16* sum) {
  // The limit is in words and has to be set already; the checksum function initialises the EEPROM
  // parameters before it gets here.
  const UINT32 size = hw->eeprom.word_size;
  UINT16 pointer = 0;
  MERX_STATUS status = merx_read_eerd_generic(hw, pointer_word, &pointer);
  // An unused or out-of-range pointer returns the read's own success, so such a section adds
  // nothing and the walk goes on to the next pointer.
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(pointer) || pointer >= size) return status;
  UINT16 length = 0;
  status = merx_read_eerd_generic(hw, pointer, &length);
  // With 2048 words, a pointer of 2032 and a length of 20 reach word 2052, so the section is
  // skipped as a whole and not summed in part. The sum is done in 32 bits, because two 16-bit
  // values could wrap and pass the test.
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(length) || UINT32{pointer} + length >= size)
    return status;
  // Starts one past the pointer, so the length word itself is not summed. A pointer of 0x100 with
  // length 3 adds words 0x101 to 0x103.
  for (UINT32 word = pointer + 1u; word <= UINT32{pointer} + length; ++word) {
    UINT16 value = 0;
    status = merx_read_eerd_generic(hw, static_cast<UINT16>(word), &value);
    if (status != MERX_SUCCESS) return status;
    *sum = static_cast<UINT16>(*sum + value);
  }
  return MERX_SUCCESS;
}

// Word 0 through the EEPROM table, as a test that the NVM answers.
MERX_STATUS CheckReadable(merx_hw* hw, const CHAR* function) {
  UINT16 word = 0;
  // The table's read takes the NVM resource by itself, so this check has to come before the caller
  // takes that resource, not inside it.
  const MERX_STATUS status = merx_read_eeprom(hw, MERX_NVM_CONTROL_WORD, &word);
  if (status != MERX_SUCCESS) merx_debug("%s: EEPROM read failed", function);
  return status;
}

// The thermal operations' common checks: 0x7FFFFFFF before the T314 or on
// port 1, -36 without a sensor.
MERX_STATUS ThermalSensorUsable(merx_hw* hw) {
  // The type is tested first, so on an older device the status register is not read at all.
  if (hw->mac.type < merx_mac_T314 ||
      (merx_read_reg(hw, MERX_STATUS_REG) & MERX_STATUS_LAN_ID_1) != 0)
    return MERX_OP_NOT_AVAILABLE;
  // The flag is set by the reset when firmware reports the sensor, so before the first reset these
  // operations answer that the feature is not enabled.
  return hw->mac.thermal_sensor_enabled ? MERX_SUCCESS : MERX_ERR_FEATURE_NOT_ENABLED;
}

// The high byte of a register of the PHY's vendor-specific device.
MERX_STATUS ReadPhyHighByte(merx_hw* hw, UINT32 reg, UINT8* value) {
  UINT16 word = 0;
  // The value is stored whatever the status turns out to be, so callers have to look at the status
  // before they use it.
  const MERX_STATUS status =
      merx_read_phy_reg(hw, reg, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &word);
  *value = static_cast<UINT8>(word >> 8);
  return status;
}

// The generation's protected NVM blocks.
constexpr std::array<merx_eeprom_protected_block, MERX_T314_PROTECTED_BLOCKS>
    merx_protected_blocks_T314 = {{
        {MERX_NVM_PCIE_CONFIG_SPACE_PTR[0], merx_type_wol_config, true,
         MERX_NVM_CONFIG_SPACE_WAKE_UP, 1, 0x0100, nullptr},
        {MERX_NVM_PCIE_CONFIG_SPACE_PTR[1], merx_type_wol_config, true,
         MERX_NVM_CONFIG_SPACE_WAKE_UP, 1, 0x0100, nullptr},
        {MERX_NVM_LAN_CORE_PTR[0], merx_type_mac_address, true, MERX_NVM_LAN_CORE_MAC, 3, 0xFFFF,
         nullptr},
        {MERX_NVM_LAN_CORE_PTR[1], merx_type_mac_address, true, MERX_NVM_LAN_CORE_MAC, 3, 0xFFFF,
         nullptr},
        {MERX_NVM_LAN_CORE_PTR[0], merx_type_lan_core_module, true, 0, 0, 0xFFFF, nullptr},
        {MERX_NVM_LAN_CORE_PTR[1], merx_type_lan_core_module, true, 0, 0, 0xFFFF, nullptr},
        {MERX_ISCSI_FCOE_BLK_PTR, merx_type_iscsi_boot_cfg, true, 0, 0, 0xFFFF, nullptr},
        {MERX_SAN_MAC_ADDR_PTR, merx_type_alt_san_mac, true, 0, 6, 0xFFFF, nullptr},
        {MERX_ALT_SAN_MAC_ADDR_BLK_PTR, merx_type_san_mac, true, 0, 8, 0xFFFF, nullptr},
        {MERX_NVM_PREBOOT_DATA, merx_type_preboot_data, false, 0, 2, 0xFFFF, nullptr},
        {MERX_FCOE_IBA_CAPS_BLK_PTR, merx_type_preboot_data, false, 0, 3, 0xFFFF, nullptr},
        {MERX_ALT_MAC_ADDR_PTR, merx_type_alt_mac_addr, true, 0, 6, 0xFFFF, nullptr},
        {MERX_NVM_CONTROL_WORD_3, merx_type_general_config, false, 0, 1, 0x0003, nullptr},
        {MERX_NVM_PCIE_PTR, merx_type_flash_config, true, MERX_NVM_PCIE_FLASH_CONFIG, 1,
         MERX_NVM_FLASH_WHOLE_WINDOW, nullptr},
        {MERX_NVM_CONTROL_WORD, merx_type_flash_config, false, 0, 1, MERX_NVM_FLASH_SIZE, nullptr},
        {MERX_NVM_PHY_FW_PTR, merx_type_pointer, false, 0, 1, 0xFFFF, nullptr},
        {MERX_FW_PTR, merx_type_pointer, false, 0, 1, 0xFFFF, nullptr},
        {MERX_NVM_OPTION_ROM_PTR, merx_type_pointer, false, 0, 1, 0xFFFF, nullptr},
        {MERX_NVM_PCIE_PTR, merx_type_general_config, true, MERX_NVM_PCIE_SERIAL_MAC, 3, 0xFFFF,
         nullptr},
        {MERX_PXE_VLAN_CFG_PTR, merx_type_pxe_vlan, true, 0, 0, 0xFFFF, nullptr},
    }};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

MERX_STATUS merx_init_ops_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The generic fillers run first and the slots below replace what they put there. Calling them
  // after the assignments would undo the generation's own functions.
  merx_init_phy_ops_generic(hw);
  // A failure here does not stop the set-up: the slots and sizes are filled all the same and the
  // status is handed back at the end.
  const MERX_STATUS status = merx_init_ops_generic(hw);
  merx_mac_info& info = hw->mac;
  // Has to be known before the link slot is chosen further down; flash polling, reset and link
  // capabilities read it later.
  info.is_fpga = merx_device_has_flag(hw->device_id, MERX_DEVICE_FPGA);

  merx_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.init_params = merx_init_eeprom_params_T314;
  eeprom.read = merx_read_eerd_T314;
  eeprom.read_buffer = merx_read_eerd_buffer_T314;
  eeprom.write = merx_write_eewr_T314;
  eeprom.write_buffer = merx_write_eewr_buffer_T314;
  eeprom.validate_checksum = merx_validate_eeprom_checksum_T314;
  eeprom.update_checksum = merx_update_eeprom_checksum_T314;
  eeprom.calc_checksum = merx_calc_eeprom_checksum_T314;
  eeprom.get_protected_blocks = merx_get_protected_blocks_T314;

  merx_phy_operations& phy = hw->phy.ops;
  phy.reset = nullptr;
  phy.init = merx_init_phy_ops_generic;
  phy.set_phy_power = merx_set_copper_phy_power;

  // Runs ahead of the MAC assignments, so that a slot which both of them fill ends up with the
  // function named below.
  merx_init_later_pf_ops(hw);
  merx_mac_operations& mac = hw->mac.ops;
  mac.read_analog_reg8 = nullptr;
  mac.write_analog_reg8 = nullptr;
  mac.reset_hw = merx_reset_hw_T314;
  mac.start_hw = merx_start_hw_T314;
  mac.get_media_type = merx_get_media_type_T314;
  mac.get_supported_physical_layer = merx_get_supported_physical_layer_T314;
  mac.acquire_swfw_sync = merx_acquire_swfw_sync_T314;
  mac.release_swfw_sync = merx_release_swfw_sync_T314;
  mac.init_swfw_sync = merx_init_swfw_sync_T314;
  mac.get_link_capabilities = merx_get_link_capabilities_T314;
  // The FPGA board keeps the generic filler's link set-up.
  if (!info.is_fpga) mac.setup_link = merx_setup_mac_link_T314;
  mac.get_thermal_sensor_data = merx_get_thermal_sensor_data_T314;
  mac.init_thermal_sensor_thresh = merx_init_thermal_sensor_thresh_T314;
  hw->mbx.ops.init_params = merx_init_mbx_params_pf;
  mac.blink_led_start = merx_blink_led_start_T314;
  mac.blink_led_stop = merx_blink_led_stop_T314;

  // Table and queue sizes of this generation, kept in hw->mac for code that has to stay within
  // them. The MSI-X count and the firmware state after them are taken from the device.
  info.mcft_size = 128;
  info.vft_size = 128;
  info.num_rar_entries = 128;
  info.rar_highwater = 1;
  info.rx_pb_size = 384;
  info.max_rx_queues = 128;
  info.max_tx_queues = 128;
  info.max_msix_vectors = merx_get_pcie_msix_count_generic(hw);
  // Any nonzero firmware mode counts as a running management subsystem; a mode field of zero means
  // there is none.
  info.arc_subsystem_valid =
      (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FWSM)) & MERX_FWSM_MODE_MASK) != 0;
  return status;
}

// ---------------------------------------------------------------------------
// Semaphores.

MERX_STATUS merx_get_swfw_sync_semaphore(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Reading SMBI, and then REGSMP, as clear takes it.
  if (!hw->mac.debug_mode &&
      !merx_poll_reg(hw, {merx_mval(hw, MERX_MVALS_SWSM), MERX_SWSM_SMBI, 0, kSemaphoreReads,
                          merx_usec(50), merx_poll_order::kWaitBetween})) {
    merx_debug("%s: Software semaphore SMBI between device drivers not granted.\n\n", __func__);
    return MERX_ERR_EEPROM;
  }
  // The second lock is needed as well: SMBI is skipped in debug mode, while REGSMP is taken in
  // both modes before SW_FW_SYNC is touched.
  if (merx_poll_reg(hw, {SwFwSyncRegister(hw), MERX_GSSR_REGSMP, 0, kSemaphoreReads, merx_usec(50),
                         merx_poll_order::kWaitBetween}))
    return MERX_SUCCESS;
  merx_debug("%s: REGSMP Software NVM semaphore not granted.\n\n", __func__);
  // SMBI was taken above, so it must be given back here; otherwise the next caller would wait out
  // its whole poll for a lock that nobody is using.
  merx_release_swfw_sync_semaphore(hw);
  return MERX_ERR_EEPROM;
}

void merx_release_swfw_sync_semaphore(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Undone in the reverse order of the take: REGSMP goes first, while SMBI still keeps other
  // drivers out.
  merx_clear_bits(hw, SwFwSyncRegister(hw), MERX_GSSR_REGSMP);
  // In debug mode SMBI was not taken, so it is not cleared either.
  if (!hw->mac.debug_mode) merx_clear_bits(hw, merx_mval(hw, MERX_MVALS_SWSM), MERX_SWSM_SMBI);
  // Pushes the posted writes out to the device, so that waiting agents see the locks free without
  // delay.
  merx_write_flush(hw);
}

MERX_STATUS merx_acquire_swfw_sync_T314(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  const UINT32 software = SoftwareBits(mask);
  const UINT32 busy = BusyBits(mask);
  // A semaphore-claiming retry: each attempt takes and gives back SMBI
  // around its look, which no poll of one value can do (a gone card fails
  // SMBI's own poll at once).
  for (UINT32 attempt = 0; attempt < kSwFwSyncAttempts; ++attempt) {
    // A semaphore that is not granted ends the call at once, without using up the remaining
    // attempts; the poll inside has already waited long enough.
    if (merx_get_swfw_sync_semaphore(hw) != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
    UINT32 sync = 0;
    const bool taken = TakeIfFree(hw, software, software | busy, &sync);
    // Given back before the wait, because the present holder needs the same semaphore to clear its
    // bits.
    merx_release_swfw_sync_semaphore(hw);
    if (taken) return MERX_SUCCESS;
    merx_msec_delay(5);
  }
  // Reached only when all the attempts saw the resource busy. The last try then depends on who
  // holds it: firmware and hardware are overridden, another software agent is not.
  return AcquireAfterAttempts(hw, mask, __func__);
}

void merx_release_swfw_sync_T314(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  merx_get_swfw_sync_semaphore(hw);
  // The mask is limited to the bits that may be released, so a caller's stray bits leave the rest
  // of SW_FW_SYNC alone.
  merx_clear_bits(hw, SwFwSyncRegister(hw), mask & MERX_GSSR_RELEASE_MASK);
  merx_release_swfw_sync_semaphore(hw);
}

void merx_init_swfw_sync_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The result does not matter here. If an earlier owner left a bit set, the take times out, and
  // the release that follows clears the bits whoever had set them.
  merx_get_swfw_sync_semaphore(hw);
  merx_release_swfw_sync_semaphore(hw);
}

// ---------------------------------------------------------------------------
// Shadow RAM.

MERX_STATUS merx_init_flash_eeprom_params(merx_hw* hw, UINT32 eec, const CHAR* function) {
  merx_eeprom_info& eeprom = hw->eeprom;
  // Later calls return here, so callers may ask for the parameters as often as they like without
  // another register read.
  if (eeprom.type != merx_eeprom_uninitialized) return MERX_SUCCESS;
  eeprom.semaphore_delay = kSemaphoreDelayMs;
  eeprom.type = merx_flash;
  // The field counts powers of two above 64 words: a field of 5 gives 1 << 11 = 2048 words. The
  // largest value whose result fits the 16-bit size is 9, which gives 32768.
  eeprom.word_size =
      static_cast<UINT16>(1u << (merx_get_field(merx_read_reg(hw, eec), MERX_EEC_SIZE) + 6));
  merx_debug("%s: Eeprom params: type = %d, size = %d", function, eeprom.type, eeprom.word_size);
  return MERX_SUCCESS;
}

MERX_STATUS merx_init_eeprom_params_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_flash_eeprom_params(hw, EecRegister(hw), __func__);
}

namespace {

// Runs a generic EEPROM-register operation under resource 0x1.
template <typename Operation>
MERX_STATUS UnderNvmResource(merx_hw* hw, Operation operation) {
  // The resource is held for as long as the guard lives, which covers the whole operation,
  // including each of the words in a buffer transfer.
  const merx_swfw_guard nvm(hw, MERX_GSSR_EEP_SM);
  // Whatever the reason the resource was not granted, callers get this one code, and the NVM has
  // not been touched.
  if (nvm.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  return operation();
}

}  // namespace

MERX_STATUS merx_read_eerd_T314(merx_hw* hw, UINT16 offset, UINT16* data) {
  merx_trace_entry(__func__);
  // The generic operation takes no resource, which is why it can also be called directly by code
  // that already holds it.
  return UnderNvmResource(hw, [&] { return merx_read_eerd_generic(hw, offset, data); });
}

MERX_STATUS merx_read_eerd_buffer_T314(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  merx_trace_entry(__func__);
  return UnderNvmResource(hw,
                          [&] { return merx_read_eerd_buffer_generic(hw, offset, words, data); });
}

MERX_STATUS merx_write_eewr_T314(merx_hw* hw, UINT16 offset, UINT16 data) {
  merx_trace_entry(__func__);
  return UnderNvmResource(hw, [&] { return merx_write_eewr_generic(hw, offset, data); });
}

MERX_STATUS merx_write_eewr_buffer_T314(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  merx_trace_entry(__func__);
  // One hold spans the whole buffer, so no other agent can change the NVM between its words. The
  // words land in shadow RAM; the flash keeps its old content until a commit.
  return UnderNvmResource(hw,
                          [&] { return merx_write_eewr_buffer_generic(hw, offset, words, data); });
}

INT32 merx_calc_eeprom_checksum_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Gives word_size its value on the first use; the section bounds are measured against it.
  merx_init_eeprom_params(hw);
  UINT16 sum = 0;
  MERX_STATUS status = MERX_SUCCESS;
  // Stops short of the checksum word, which cannot be part of its own sum. A failed read also ends
  // the loop, and the second loop is then not entered.
  for (UINT16 word = 0; status == MERX_SUCCESS && word < MERX_NVM_CHECKSUM_WORD; ++word) {
    UINT16 value = 0;
    // Uses the generic read because the caller holds the NVM resource. The locking version would
    // wait for a bit that this same call chain has set.
    status = merx_read_eerd_generic(hw, word, &value);
    sum = static_cast<UINT16>(sum + value);
  }
  // The module pointers name sections the checksum leaves out.
  for (UINT16 word = MERX_NVM_FIRST_POINTER;
       status == MERX_SUCCESS && word <= MERX_NVM_LAST_POINTER; ++word)
    if (word != MERX_NVM_PHY_FW_PTR && word != MERX_NVM_OPTION_ROM_PTR)
      status = AddT314Section(hw, word, &sum);
  // A failed read is folded into one negative code, so a caller can tell an error from a checksum
  // by its sign.
  if (status != MERX_SUCCESS) {
    merx_debug("%s: EEPROM read failed", __func__);
    return MERX_ERR_EEPROM;
  }
  // Chosen so that sum and checksum add up to the base modulo 65536. A sum of 0x1234 gives 0xBABA
  // - 0x1234 = 0xA886; a sum of 0xC000 wraps to 0xFABA.
  return static_cast<UINT16>(MERX_NVM_CHECKSUM_BASE - sum);
}

MERX_STATUS merx_validate_eeprom_checksum_T314(merx_hw* hw, UINT16* checksum_val) {
  merx_trace_entry(__func__);
  // Done before the resource is taken, because the table's read takes and releases it on its own.
  MERX_STATUS status = CheckReadable(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  const merx_swfw_guard nvm(hw, MERX_GSSR_EEP_SM);
  if (nvm.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  // Goes through the table, so a generation that puts in its own calculation gets it here. The
  // result is signed: 0 to 0xFFFF is a checksum, below zero is an error.
  const INT32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  UINT16 stored = 0;
  status = merx_read_eerd_generic(hw, MERX_NVM_CHECKSUM_WORD, &stored);
  // Handed out before the status is looked at, so the caller receives the computed value even if
  // reading the stored word failed.
  if (checksum_val != nullptr) *checksum_val = static_cast<UINT16>(checksum);
  if (status != MERX_SUCCESS) return status;
  if (stored == checksum) return MERX_SUCCESS;
  merx_debug("%s: Invalid EEPROM checksum", __func__);
  return MERX_ERR_EEPROM_CHECKSUM;
}

MERX_STATUS merx_update_eeprom_checksum_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = CheckReadable(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  // Held from the calculation through the commit, so nobody can alter a word after it was summed
  // and before it reaches the flash.
  const merx_swfw_guard nvm(hw, MERX_GSSR_EEP_SM);
  if (nvm.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  const INT32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  status = merx_write_eewr_generic(hw, MERX_NVM_CHECKSUM_WORD, static_cast<UINT16>(checksum));
  // Committed only after the checksum word was written; otherwise the flash could receive changed
  // contents with the old checksum.
  if (status == MERX_SUCCESS) status = merx_update_flash_T314(hw);
  return status;
}

MERX_STATUS merx_poll_flash_update_done_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 wait = hw->mac.is_fpga ? kFpgaFlashUpdatePollMs : kFlashUpdatePollMs;
  if (merx_poll_reg(hw, {EecRegister(hw), MERX_EEC_FLUDONE, MERX_EEC_FLUDONE, kFlashUpdatePolls,
                         merx_msec(wait), merx_poll_order::kReadThenWait}))
    return MERX_SUCCESS;
  merx_debug("%s: Flash update status polling timed out", __func__);
  return MERX_ERR_EEPROM;
}

namespace {

// Starts a commit and waits for it, reporting how it ended. The commit has
// taken only when done is seen within the poll and the active bank has
// switched: a commit whose erase or programs failed ends with the old bank
// still in force, and the new words would be lost at the next power-up.
MERX_STATUS CommitAndWait(merx_hw* hw, const CHAR* function) {
  // Must be read before the commit starts, since a switch of this bit is the evidence that the new
  // image took effect.
  const UINT32 bank = merx_read_reg(hw, EecRegister(hw)) & MERX_EEC_SEC1VAL;
  merx_set_bits(hw, EecRegister(hw), MERX_EEC_FLUP);
  MERX_STATUS status = merx_poll_flash_update_done_T314(hw);
  // A device that lost power during the commit reads all ones: done and a
  // switched bank, though the commit never ended.
  const UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  if (status == MERX_SUCCESS && (eec == kDeviceGone || (eec & MERX_EEC_SEC1VAL) == bank))
    status = MERX_ERR_EEPROM;
  merx_debug(status == MERX_SUCCESS ? "%s: Flash update complete" : "%s: Flash update time out",
             function);
  return status;
}

}  // namespace

MERX_STATUS merx_update_flash_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  // An earlier commit may still be running. Starting another before it is done would leave the
  // bank comparison without a steady starting point.
  if (merx_poll_flash_update_done_T314(hw) != MERX_SUCCESS) {
    merx_debug("%s: Flash update time out", __func__);
    return MERX_ERR_EEPROM;
  }
  const MERX_STATUS status = CommitAndWait(hw, __func__);
  // The second commit concerns one revision of one MAC type, so everything else, and a failed
  // first commit too, leaves here.
  if (status != MERX_SUCCESS || hw->mac.type != merx_mac_T314 || hw->revision_id != 0)
    return status;
  // Revision 0 commits a second time while bank 1 is the active one.
  if (merx_read_reg(hw, EecRegister(hw)) & MERX_EEC_SEC1VAL) return CommitAndWait(hw, __func__);
  // With the other bank active no second commit is started; this just confirms that the device
  // reports done.
  const MERX_STATUS second = merx_poll_flash_update_done_T314(hw);
  merx_debug(second == MERX_SUCCESS ? "%s: Flash update complete" : "%s: Flash update time out",
             __func__);
  return second;
}

MERX_STATUS merx_get_protected_blocks_T314(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 block_type_mask, UINT16* image,
                                           UINT32 image_size) {
  merx_trace_entry(__func__);
  if (count == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  // Works on a copy, because the table itself is constant and shared while the walker is given an
  // array it can change.
  std::array<merx_eeprom_protected_block, MERX_T314_PROTECTED_BLOCKS> table =
      merx_protected_blocks_T314;
  return merx_get_protected_blocks_from_table(hw, table.data(), MERX_T314_PROTECTED_BLOCKS, blocks,
                                              count, block_type_mask, image, image_size);
}

// ---------------------------------------------------------------------------
// Reset, start and link.

MERX_STATUS merx_reset_hw_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The adapter has to be quiet before the reset, and a failure to stop it ends the call with the
  // device not reset.
  MERX_STATUS status = merx_stop_adapter(hw);
  if (status != MERX_SUCCESS) return status;
  merx_clear_tx_pending(hw);

  // A whole-operation retry: each round resets the MAC again.
  for (;;) {
    merx_set_bits(hw, MERX_CTRL, MERX_CTRL_RST);
    merx_write_flush(hw);
    // Waits before the first read, so the device gets 1 us to act on the write; ten rounds make
    // the limit about 10 us.
    const bool done = merx_poll_reg(hw, {MERX_CTRL, MERX_CTRL_RST_MASK, 0, kResetPolls,
                                         merx_usec(1), merx_poll_order::kWaitThenRead});
    if (hw->mac.is_fpga) merx_msec_delay(kFpgaResetSettleMs);
    if (!done) {
      merx_debug("%s: Reset polling failed to complete.\n\n", __func__);
      // The failure is remembered, not returned at once: the settling time, the buffer size and
      // the address reload below still happen.
      status = MERX_ERR_RESET_FAILED;
    }
    merx_msec_delay(kResetSettleMs);
    // Mastering that did not stop asks for a second reset.
    if (!(hw->mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED)) break;
    // Cleared before going round again, so that the second reset is also the last one.
    hw->mac.flags &= ~MERX_FLAGS_DOUBLE_RESET_REQUIRED;
  }

  // Written after the last reset, as a reset puts the device's registers back to their defaults.
  merx_write_reg(hw, MERX_RXPBSIZE(0), MERX_RXPBSIZE_T314);
  merx_reload_addresses(hw);
  if (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FWSM)) & MERX_FWSM_TS_ENABLED)
    hw->mac.thermal_sensor_enabled = true;
  return status;
}

MERX_STATUS merx_start_hw_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = merx_start_hw_generic(hw);
  // The second stage builds on the generic start and is skipped when that fails, so the first
  // error is the one reported.
  if (status == MERX_SUCCESS) status = merx_start_hw_gen2(hw);
  return status;
}

merx_media_type merx_get_media_type_T314(merx_hw*) {
  merx_trace_entry(__func__);
  return merx_media_type_copper;
}

UINT32 merx_get_supported_physical_layer_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_get_copper_physical_layer(hw);
}

MERX_STATUS merx_get_link_capabilities_T314(merx_hw* hw, merx_link_speed* speed, bool* autoneg) {
  merx_trace_entry(__func__);
  // The FPGA board has one fixed mode, so its answer needs no PHY; other devices report what the
  // copper PHY offers.
  if (!hw->mac.is_fpga) return merx_get_copper_link_capabilities_generic(hw, speed, autoneg);
  *speed = MERX_LINK_SPEED_1GB_FULL;
  *autoneg = false;
  return MERX_SUCCESS;
}

MERX_STATUS merx_setup_mac_link_T314(merx_hw* hw, merx_link_speed speed,
                                     bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  return merx_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
}

// ---------------------------------------------------------------------------
// LEDs and thermal sensor.

MERX_STATUS merx_blink_led_start_T314(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  merx_link_speed speed = 0;
  bool link_up = false;
  // The locals start as no link, so unless the check reports a link the code below forces it up.
  merx_check_link(hw, &speed, &link_up, false);
  if (!link_up) merx_set_bits(hw, MERX_MACC, MERX_MACC_FORCE_LINK);
  // The mode and blink bits are replaced together, so the LED's former mode does not stay mixed in
  // with the blinking.
  return merx_set_led_field(hw, index, MERX_LED_MODE_MASK | MERX_LED_BLINK, MERX_LED_BLINK);
}

MERX_STATUS merx_blink_led_stop_T314(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  // Sets the link-active mode, whatever mode the LED had before blinking began; the earlier
  // setting is not saved anywhere.
  merx_set_led_field(hw, index, MERX_LED_MODE_MASK | MERX_LED_BLINK, MERX_LED_LINK_ACTIVE);
  // Cleared whether or not the start had to force the link, since the start keeps no record of it.
  merx_clear_bits(hw, MERX_MACC, MERX_MACC_FORCE_LINK);
  merx_write_flush(hw);
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_thermal_sensor_data_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS usable = ThermalSensorUsable(hw);
  if (usable != MERX_SUCCESS) return usable;
  // Refreshes the temperature alone; the thresholds and location come from the threshold set-up.
  return ReadPhyHighByte(hw, MERX_PHY_THERMAL_TEMP, &hw->mac.thermal_sensor_data.sensor[0].temp);
}

MERX_STATUS merx_init_thermal_sensor_thresh_T314(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS usable = ThermalSensorUsable(hw);
  if (usable != MERX_SUCCESS) return usable;
  // Emptied first, so that a failed PHY read does not leave thresholds from an earlier call in
  // place. This also clears the last temperature.
  hw->mac.thermal_sensor_data = {};
  merx_thermal_diode_data& sensor = hw->mac.thermal_sensor_data.sensor[0];
  MERX_STATUS status = ReadPhyHighByte(hw, MERX_PHY_THERMAL_CAUTION, &sensor.caution_thresh);
  if (status != MERX_SUCCESS) return status;
  status = ReadPhyHighByte(hw, MERX_PHY_THERMAL_MAX_OP, &sensor.max_op_thresh);
  if (status != MERX_SUCCESS) return status;
  // Filled in last, once both thresholds have been read; after a failure the location stays zero.
  sensor.location = kThermalSensorLocation;
  return MERX_SUCCESS;
}
