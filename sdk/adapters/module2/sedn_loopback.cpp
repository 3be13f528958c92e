// The first 10G family's MAC loopback.
#include "module2/sedn_binding.h"
#include "module2/sedn_hw.h"

// Turns MAC loopback on by setting the loopback control's bit, then control 0's. Nothing is read
// back here, so TRUE means the bits were written, not that loopback was confirmed;
// sedn_set_loopback_mode passes this answer on for sedn_lbm_mac.
BOOLEAN sedn_set_mac_loopback(sedn_hw* hw) {
  sedn_set_bits(hw, SEDN_LOOPBACK_CONTROL, SEDN_LOOPBACK_CONTROL_MAC);
  sedn_set_bits(hw, SEDN_CTRL0, SEDN_CTRL0_MAC_LOOPBACK);
  return TRUE;
}

// Removing the loopback clears control 0's bit only: 0x4050's bit stays.
BOOLEAN sedn_set_loopback_mode(sedn_hw* hw, sedn_lbm_type mode) {
  sedn_trace_entry(__func__);
  switch (mode) {
    case sedn_lbm_none:
      HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Removing loopback mode.\n", __func__);
      sedn_clear_bits(hw, SEDN_CTRL0, SEDN_CTRL0_MAC_LOOPBACK);
      return TRUE;
    case sedn_lbm_mac:
      HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Setting mac loopback mode.\n", __func__);
      return sedn_set_mac_loopback(hw);
    case sedn_lbm_invalid:
      HwxMaskedDebugPrint(
          SEDN_DEBUG_DETAIL,
          "%s: Loopback mode \"sedn_lbm_invalid\" specified - not setting loopback.\n", __func__);
      return FALSE;
    // sedn_lbm_count (2) ends here too; no register is touched.
    default:
      HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: Invalid loopback mode 0x%x specified.\n",
                          __func__, static_cast<unsigned>(mode));
      return FALSE;
  }
}
