// The chipset-integrated LAN's PHY workarounds that the MAC services call
// (the K1 power state, the interconnect's lock loss, timing recovery,
// energy-efficient Ethernet) and the PHY's extended registers (EMI) reached
// while the PHY semaphore is held. The workarounds change nothing yet:
// each answers 0.
#pragma once

#include "module0/gorv_type.h"

// One EMI access through PHY registers 16 (address) and 17 (data), the
// semaphore held.
GORV_STATUS __gorv_access_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16* data, bool read);
GORV_STATUS gorv_read_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16* data);
GORV_STATUS gorv_write_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16 data);

GORV_STATUS gorv_k1_gig_workaround_xj(gorv_hw* hw, bool link);
GORV_STATUS gorv_k1_workaround_qz(gorv_hw* hw);
GORV_STATUS gorv_k1_workaround_wkr_lp(gorv_hw* hw, bool link);
GORV_STATUS gorv_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw);
// The semaphore held.
void gorv_phy_timing_recovery_workaround_qz(gorv_hw* hw);
GORV_STATUS gorv_set_eee_vnqlan(gorv_hw* hw);
