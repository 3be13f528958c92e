#include "module0/gorv_T111.h"

#include <algorithm>

#include "module0/gorv_T111_regs.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"

namespace {

// The NVM's size: EECD's exponent plus 6, at most 2^14 words; the on-board
// flash NVM's.
constexpr UINT32 nvm_size_base = 6;
constexpr UINT32 nvm_size_max = 14;
constexpr UINT16 flash_nvm_words = 2048;

void install_nvm_operations(gorv_hw* hw) {
  const bool swflag = hw->mac.type == gorv_T114 || hw->mac.type == gorv_T115;
  gorv_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = swflag ? gorv_get_hw_semaphore_T114 : gorv_acquire_nvm_T111;
  ops.release = swflag ? gorv_put_hw_semaphore_T114 : gorv_release_nvm_T111;
  ops.read = gorv_read_nvm_eerd;
  ops.update = gorv_update_nvm_checksum_T111;
  ops.validate = gorv_validate_nvm_checksum_T111;
  ops.valid_led_default = gorv_valid_led_default_T111;
  ops.write = gorv_write_nvm_T111;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

void gorv_init_function_pointers_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->nvm.ops.init_params = gorv_init_nvm_params_T111;
}

GORV_STATUS gorv_init_nvm_params_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_nvm_info& nvm = hw->nvm;
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  nvm.opcode_bits = 8;
  nvm.delay_usec = 1;
  const gorv_spi_geometry geometry = gorv_spi_geometry_of(nvm.override, eecd);
  nvm.page_size = geometry.page_size;
  nvm.address_bits = geometry.address_bits;
  if (gorv_is_client_T111(hw->mac.type) &&
      (eecd & GORV_EECD_FLASH_IN_USE) == GORV_EECD_FLASH_IN_USE) {
    nvm.type = gorv_nvm_flash_hw;
    nvm.word_size = flash_nvm_words;
    eecd &= ~GORV_EECD_BIT20_T111;
    gorv_write_reg(hw, GORV_EECD, eecd);
  } else {
    nvm.type = gorv_nvm_eeprom_spi;
    const UINT32 exponent =
        ((eecd & GORV_EECD_SIZE_EX_MASK) >> GORV_EECD_SIZE_EX_SHIFT) + nvm_size_base;
    nvm.word_size = static_cast<UINT16>(1u << std::min(exponent, nvm_size_max));
  }
  install_nvm_operations(hw);
  return GORV_OK;
}
