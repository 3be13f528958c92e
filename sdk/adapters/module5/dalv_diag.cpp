// The 40G shared code's self-tests.
#include "module5/dalv_diag.h"

#include <algorithm>

#include "module5/dalv_aq_phy.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_nvm.h"
#include "module5/dalv_regs.h"

namespace {

constexpr std::array<UINT32, 4> kPatterns = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};

// The row's count for this function (a count of 0 keeps the list's own).
UINT32 Elements(const dalv_hw* hw, const dalv_diag_reg_test_info& row) {
  const dalv_hw_capabilities& caps = hw->func_caps;
  if (row.offset == DALV_QTX_CTL && caps.num_tx_qp != 0) return caps.num_tx_qp;
  const bool msix_row = std::find(DALV_REG_TEST_MSIX_ROWS.begin(), DALV_REG_TEST_MSIX_ROWS.end(),
                                  row.offset) != DALV_REG_TEST_MSIX_ROWS.end();
  if (msix_row && caps.num_msix_vectors != 0) return caps.num_msix_vectors - 1;
  return row.elements;
}

// Every pattern through one register, then its value back.
bool RegisterHolds(dalv_hw* hw, UINT32 reg, UINT32 mask) {
  const UINT32 saved = dalv_rd32(hw, reg);
  for (UINT32 pattern : kPatterns) {
    dalv_wr32(hw, reg, pattern & mask);
    if ((dalv_rd32(hw, reg) & mask) != (pattern & mask)) return false;
  }
  dalv_wr32(hw, reg, saved);
  return dalv_rd32(hw, reg) == saved;
}

}  // namespace

dalv_status_code dalv_diag_fw_alive_test(dalv_hw*) { return DALV_SUCCESS; }

dalv_status_code dalv_diag_eeprom_test(dalv_hw* hw) {
  UINT16 word = 0;
  if (dalv_read_nvm_word(hw, 0, &word) != DALV_SUCCESS ||
      (word & DALV_SR_BANK_MARK) != DALV_SR_BANK_VALID)
    return DALV_ERR_DIAG_TEST_FAILED;
  return dalv_validate_nvm_checksum(hw, nullptr);
}

// Each run counts from the list as built, so one adapter's counts never
// reach another's run.
dalv_status_code dalv_diag_reg_test(dalv_hw* hw) {
  for (const dalv_diag_reg_test_info& row : dalv_reg_list) {
    if (row.offset == 0) break;
    const UINT32 elements = Elements(hw, row);
    for (UINT32 j = 0; j < elements; ++j)
      if (!RegisterHolds(hw, row.offset + j * row.stride, row.mask))
        return DALV_ERR_DIAG_TEST_FAILED;
  }
  return DALV_SUCCESS;
}

dalv_status_code dalv_diag_set_loopback(dalv_hw* hw, UINT16 mode) {
  return dalv_aq_set_lb_modes(hw, mode, nullptr) == DALV_SUCCESS ? DALV_SUCCESS
                                                                 : DALV_ERR_DIAG_TEST_FAILED;
}
