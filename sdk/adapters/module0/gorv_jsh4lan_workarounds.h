// The chipset-integrated LAN's PHY workarounds and power states: the PHY's
// extended registers (EMI) reached while the PHY semaphore is held, MDIO
// slow mode, the fixed corrections written after every PHY reset, the K1
// power state of the MAC-to-PHY interconnect and its workarounds, the
// interconnect's lock loss, gigabit downshift, the phq_3 regulator
// shut-down, timing recovery, jumbo frames, energy-efficient Ethernet and
// low-power link-up of both hub kinds.
#pragma once

#include "module0/gorv_binding.h"
#include "module0/gorv_type.h"

// The PHY semaphore (the software flag) held for a scope.
inline gorv_semaphore_guard gorv_phy_semaphore(gorv_hw* hw) {
  return {hw, hw->phy.ops.acquire, hw->phy.ops.release};
}

// One EMI access through PHY registers 16 (address) and 17 (data), the
// semaphore held.
GORV_STATUS __gorv_access_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16* data, bool read);
GORV_STATUS gorv_read_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16* data);
GORV_STATUS gorv_write_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16 data);
// Reads a PHY register with the locked accessor, clears then sets bits and
// writes it back; the semaphore held.
GORV_STATUS gorv_modify_phy_reg_locked(gorv_hw* hw, UINT32 offset, UINT16 clear, UINT16 set);

GORV_STATUS gorv_set_mdio_slow_mode_xj(gorv_hw* hw);
// After every PHY reset: vnq's corrections (the revision-2 EMI pairs under
// one semaphore hold), the tuning of one device, vnq7's corrections.
GORV_STATUS gorv_xj_phy_workarounds_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_xj_phy_tuning_workaround_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_xj_phy_powerdown_workaround_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_qz_phy_workarounds_jsh4lan(gorv_hw* hw);

// K1: the interconnect's setting (semaphore held) and the workarounds of
// vnq, vnq7 and the low-power vnq_wkr devices.
GORV_STATUS gorv_configure_k1_jsh4lan(gorv_hw* hw, bool k1_enable);
GORV_STATUS gorv_k1_gig_workaround_xj(gorv_hw* hw, bool link);
GORV_STATUS gorv_k1_workaround_qz(gorv_hw* hw);
GORV_STATUS gorv_k1_workaround_wkr_lp(gorv_hw* hw, bool link);

// The interconnect's lock loss (jsh4 only): the flag, and the check that
// resets the PHY up to ten times before it disables gigabit (-2).
void gorv_set_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw, bool state);
bool gorv_get_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_gig_downshift_workaround_jsh4lan(gorv_hw* hw);
void gorv_phq3_phy_powerdown_workaround_jsh4lan(gorv_hw* hw);
// The semaphore held.
void gorv_phy_timing_recovery_workaround_qz(gorv_hw* hw);

// Jumbo frames on or off (vnq7 on); the receive path of the PHY is enabled
// again whenever the last step is reached.
GORV_STATUS gorv_qz_jumbo_workaround_jsh4lan(gorv_hw* hw, bool enable);
// The IEEE 802.3 CRC-32 of a 6-byte address.
UINT32 gorv_calc_rx_da_crc(const UINT8 address[6]);

GORV_STATUS gorv_set_eee_vnqlan(gorv_hw* hw);
GORV_STATUS gorv_set_lplu_state_vnqlan(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d0_lplu_state_jsh4lan(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d3_lplu_state_jsh4lan(gorv_hw* hw, bool active);
