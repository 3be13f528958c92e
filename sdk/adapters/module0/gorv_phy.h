// PHY register access: the primitive transactions (MDIC, I2CCMD towards an
// SGMII PHY, the Leskar interconnect, the mPHY window), the paged read and
// write operations of each PHY kind, the wake-up page, the debug and EMI
// registers, extended MDIO (MMD registers), PHY identification, the
// reset-block check, and the generic PHY table with its null operations.
#pragma once

#include "module0/gorv_type.h"

// ---------------------------------------------------------------------------
// The maker's PHY identifiers (vendor 0x01F3; register 2 in bits 31:16,
// register 3 with its revision bits 3:0 cleared in bits 15:0).

constexpr UINT32 PHY_ID_PHQ = 0x01F3A300;
constexpr UINT32 PHY_ID_PHQ_2 = 0x01F3A310;
constexpr UINT32 PHY_ID_PHQ_3 = 0x01F3A320;
constexpr UINT32 PHY_ID_PHQ_3_ALT = 0x01F3A330;
constexpr UINT32 PHY_ID_PQR_1 = 0x01F3A400;
constexpr UINT32 PHY_ID_PQR_2 = 0x01F3A410;
constexpr UINT32 PHY_ID_PQR_3 = 0x01F3A420;
constexpr UINT32 PHY_ID_PQR_4 = 0x01F3A430;
constexpr UINT32 PHY_ID_ZQ = 0x01F3A500;
// The zq's second revision, seen where register 3 is kept whole.
constexpr UINT32 PHY_ID_ZQ_R2 = 0x01F3A501;
constexpr UINT32 PHY_ID_T142 = 0x01F3A600;
constexpr UINT32 PHY_ID_T146_1 = 0x01F3A700;
constexpr UINT32 PHY_ID_T146_2 = 0x01F3A710;
constexpr UINT32 PHY_ID_T146_3 = 0x01F3A720;
constexpr UINT32 PHY_ID_T146_4 = 0x01F3A780;
constexpr UINT32 PHY_ID_T145_1 = 0x01F3A800;
constexpr UINT32 PHY_ID_T145_2 = 0x01F3A810;
constexpr UINT32 PHY_ID_T145_3 = 0x01F3A820;
constexpr UINT32 PHY_ID_T145_4 = 0x01F3A830;
constexpr UINT32 PHY_ID_T147 = 0x01F3A900;
constexpr UINT32 PHY_ID_T148 = 0x01F3AA00;
constexpr UINT32 PHY_ID_T123 = 0x01F3AB00;
constexpr UINT32 PHY_ID_T123_ALT = 0x01F3AB10;
constexpr UINT32 PHY_ID_T126 = 0x01F3AC00;

// The outside vendor's M88 identifiers.
constexpr UINT32 PHY_ID_M88_T104 = 0x01410C20;
constexpr UINT32 PHY_ID_M88_T105 = 0x01410C30;
constexpr UINT32 PHY_ID_M88_T101 = 0x01410C50;
constexpr UINT32 PHY_ID_M88_C90 = 0x01410C90;
constexpr UINT32 PHY_ID_M88_T113 = 0x01410CC0;
constexpr UINT32 PHY_ID_M88_CD0 = 0x01410CD0;
constexpr UINT32 PHY_ID_M88_DC0 = 0x01410DC0;
constexpr UINT32 PHY_ID_M88E1512 = 0x01410DD0;
constexpr UINT32 PHY_ID_M88_DF0 = 0x01410DF0;
constexpr UINT32 PHY_ID_M88E1543 = 0x01410EA0;

// ---------------------------------------------------------------------------
// Primitive transactions (no semaphore, but Leskar's unlocked pair).

// One MDIC transaction at phy.addr on register offset (0-31; a larger
// number is refused with -2 before MDIC is written).
GORV_STATUS gorv_read_phy_reg_mdic(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_mdic(gorv_hw* hw, UINT32 offset, UINT16 data);
// One I2CCMD transaction to the SGMII PHY at phy.addr; a write needs an
// address of 1-7.
GORV_STATUS gorv_read_phy_reg_i2c(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_i2c(gorv_hw* hw, UINT32 offset, UINT16 data);

// The Leskar interconnect's registers; the plain pair takes the PHY
// semaphore (an empty acquire slot makes them no-ops), the locked pair is
// for holders.
GORV_STATUS __gorv_read_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16* data, bool locked);
GORV_STATUS __gorv_write_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16 data, bool locked);
GORV_STATUS gorv_read_lskr_reg_generic(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_lskr_reg_generic(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_read_lskr_reg_locked(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_lskr_reg_locked(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_read_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_lskr_reg(gorv_hw* hw, UINT32 offset, UINT16 data);

// The mPHY window: whether it is ready (not busy within two reads), and one
// access at an mPHY address, with access enabled for it when it was off.
bool gorv_is_mphy_ready(gorv_hw* hw);
GORV_STATUS gorv_read_phy_reg_mphy(gorv_hw* hw, UINT32 address, UINT32* data);
GORV_STATUS gorv_write_phy_reg_mphy(gorv_hw* hw, UINT32 address, UINT32 data,
                                    bool line_override);

// ---------------------------------------------------------------------------
// Paged operations per PHY kind; each takes the PHY semaphore through the
// table's acquire and release slots but the _locked and _page variants.

// PHQ: an offset above 15 is written whole to register 31 first.
GORV_STATUS __gorv_read_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16* data, bool locked);
GORV_STATUS __gorv_write_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16 data, bool locked);
GORV_STATUS gorv_read_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_phq(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_read_phy_reg_phq_locked(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_phq_locked(gorv_hw* hw, UINT32 offset, UINT16 data);
// M88: register bits 4:0, no page.
GORV_STATUS gorv_read_phy_reg_m88(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_m88(gorv_hw* hw, UINT32 offset, UINT16 data);
// The T123's internal PHY: the register as given.
GORV_STATUS gorv_read_phy_reg_T123(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_T123(gorv_hw* hw, UINT32 offset, UINT16 data);
// The single-port parts' PHY: page in bits 31:16 (register 22), register
// in 15:0.
GORV_STATUS gorv_read_phy_reg_t151(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_t151(gorv_hw* hw, UINT32 offset, UINT16 data);
// zq on the chipset LAN and on the PCIe server/client family: paged
// offsets, the wake-up page through its indirect pair.
GORV_STATUS gorv_read_phy_reg_zq(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_zq(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_read_phy_reg_zq2(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_zq2(gorv_hw* hw, UINT32 offset, UINT16 data);
// The platform-hub LAN's PHYs: paged offsets, debug registers on pages
// 1-767, the wake-up page; _page assumes the page is selected.
GORV_STATUS __gorv_read_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16* data, bool locked,
                                   bool page_set);
GORV_STATUS __gorv_write_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16 data, bool locked,
                                    bool page_set);
GORV_STATUS gorv_read_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_xj(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_read_phy_reg_xj_locked(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_xj_locked(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_read_phy_reg_xj_page(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_xj_page(gorv_hw* hw, UINT32 offset, UINT16 data);
// Selects a page (written to register 31) at address 1, which it leaves.
GORV_STATUS gorv_set_page_phq(gorv_hw* hw, UINT16 page);

// ---------------------------------------------------------------------------
// Wake-up page, debug, EMI and extended MDIO registers, page addresses.

// One wake-up register access; with page_set the caller has enabled the
// access (and disables it) itself.
GORV_STATUS gorv_access_phy_wakeup_reg_zq(gorv_hw* hw, UINT32 offset, UINT16* data, bool read,
                                          bool page_set);
// Enable saves the port-control register in *phy_reg and leaves page 800
// selected; disable restores it.
GORV_STATUS gorv_enable_phy_wakeup_reg_access_zq(gorv_hw* hw, UINT16* phy_reg);
GORV_STATUS gorv_disable_phy_wakeup_reg_access_zq(gorv_hw* hw, UINT16* phy_reg);
GORV_STATUS gorv_access_phy_debug_regs_xj(gorv_hw* hw, UINT32 offset, UINT16* data, bool read);
// The address a paged offset's page is reached at.
UINT32 gorv_get_phy_addr_for_zq_page(UINT32 page, UINT32 reg);
UINT32 gorv_get_phy_addr_for_xj_page(UINT32 page);
GORV_STATUS __gorv_access_emi_reg(gorv_hw* hw, UINT16 address, UINT16* data, bool read);
GORV_STATUS gorv_read_emi_reg(gorv_hw* hw, UINT16 addr, UINT16* data);
// A PHY MMD register through registers 13 and 14.
GORV_STATUS __gorv_access_xmdio_reg(gorv_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data,
                                    bool read);
GORV_STATUS gorv_read_xmdio_reg(gorv_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data);
GORV_STATUS gorv_write_xmdio_reg(gorv_hw* hw, UINT16 address, UINT8 dev_addr, UINT16 data);

// ---------------------------------------------------------------------------
// Identification and reset block.

// Reads phy.id and phy.revision (a second time when the first read gives
// 0 or 0xFFFFFFF0).
GORV_STATUS gorv_get_phy_id(gorv_hw* hw);
gorv_phy_type gorv_get_phy_type_from_id(UINT32 phy_id);
// Finds the address (0-7) of a PHY with a known identifier; -6 when none
// answers.
GORV_STATUS gorv_determine_phy_address(gorv_hw* hw);
// GORV_PHY_RESET_BLOCKED while the firmware blocks PHY resets, else 0.
GORV_STATUS gorv_check_reset_block_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// The generic PHY table and its null operations (the entry trace only;
// reads leave *data as it was).

void gorv_init_phy_ops_generic(gorv_hw* hw);
GORV_STATUS gorv_null_read_reg(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_null_write_reg(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_null_set_page(gorv_hw* hw, UINT16 page);
GORV_STATUS gorv_null_lplu_state(gorv_hw* hw, bool active);
GORV_STATUS gorv_read_i2c_byte_null(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
GORV_STATUS gorv_write_i2c_byte_null(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
void gorv_null_phy_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Copper link set-up.

// Auto-negotiates (or forces through the force_speed_duplex slot), looks
// briefly for link and, on link, resolves flow control; no link is no
// error.
GORV_STATUS gorv_setup_copper_link_generic(gorv_hw* hw);
// Restarts auto-negotiation with the advertisement masked by autoneg_mask
// (the whole mask when masking leaves nothing); get_link_status is set.
GORV_STATUS gorv_copper_link_autoneg(gorv_hw* hw);
// Writes the advertisement (register 4, and register 9 when the mask has
// 1000 full) with the pause bits of fc.current_mode; -3 for another mode.
GORV_STATUS gorv_phy_setup_autoneg(gorv_hw* hw);
// Waits up to 4.5 s for auto-negotiation; a time-out is no error.
GORV_STATUS gorv_wait_autoneg(gorv_hw* hw);
// Reads PHY register 1 (twice a round: the first read clears latched bits)
// until it shows link, at most iterations rounds usec_interval apart (whole
// milliseconds from 1,000 us up); *success is true when the rounds were not
// used up (also when a read failed). Without a read slot it answers 0 and
// leaves *success alone.
GORV_STATUS gorv_phy_has_link_generic(gorv_hw* hw, UINT32 iterations, UINT32 usec_interval,
                                      bool* success);
// Forces speed and duplex in CTRL (written here) and in *phy_ctrl (which
// the caller writes to register 0); flow control becomes none.
void gorv_phy_force_speed_duplex_setup(gorv_hw* hw, UINT16* phy_ctrl);
// The force_speed_duplex fillings of each PHY kind.
GORV_STATUS gorv_phy_force_speed_duplex_m88(gorv_hw* hw);
GORV_STATUS gorv_phy_force_speed_duplex_phq(gorv_hw* hw);
GORV_STATUS gorv_phy_force_speed_duplex_pqr(gorv_hw* hw);
GORV_STATUS gorv_phy_force_speed_duplex_T145(gorv_hw* hw);
// The M88 DSP's reset (register 30: 0x00C1, then 0).
GORV_STATUS gorv_phy_reset_dsp_generic(gorv_hw* hw);
// Each PHY kind's preparation before the link is brought up: crossover,
// polarity correction, downshift, master/slave; nothing with reset_disable.
GORV_STATUS gorv_copper_link_setup_m88(gorv_hw* hw);
GORV_STATUS gorv_copper_link_setup_m88_gen2(gorv_hw* hw);
GORV_STATUS gorv_copper_link_setup_phq(gorv_hw* hw);
GORV_STATUS gorv_copper_link_setup_T145(gorv_hw* hw);
// Records the mode found in register 9 in original_ms_type and writes the
// wanted ms_type (register 9 is written in every case).
GORV_STATUS gorv_set_master_slave_mode(gorv_hw* hw);

// ---------------------------------------------------------------------------
// PHY status, cable length, power and resets.

// What the PHY negotiated: polarity, crossover and, at 1000 Mb/s, the cable
// length and the receivers; -3 with the link down (M88: also off copper).
GORV_STATUS gorv_get_phy_info_m88(gorv_hw* hw);
GORV_STATUS gorv_get_phy_info_phq(gorv_hw* hw);
GORV_STATUS gorv_get_phy_info_pqr(gorv_hw* hw);
GORV_STATUS gorv_get_phy_info_T145(gorv_hw* hw);
// phy.cable_polarity as the PHY reports it (unchanged when a read fails).
GORV_STATUS gorv_check_polarity_m88(gorv_hw* hw);
GORV_STATUS gorv_check_polarity_phq(gorv_hw* hw);
GORV_STATUS gorv_check_polarity_pqr(gorv_hw* hw);
GORV_STATUS gorv_check_polarity_T145(gorv_hw* hw);
// Whether the PHY has downgraded the negotiated speed, in
// phy.speed_downgraded (false on the kinds that do not tell).
GORV_STATUS gorv_check_downshift_generic(gorv_hw* hw);
GORV_STATUS gorv_check_downshift(gorv_hw* hw);
// Cable length in metres; -2 for a reading outside the tables.
GORV_STATUS gorv_get_cable_length_m88(gorv_hw* hw);
GORV_STATUS gorv_get_cable_length_m88_gen2(gorv_hw* hw);
GORV_STATUS gorv_get_cable_length_phq_2(gorv_hw* hw);
GORV_STATUS gorv_get_cable_length_T145(gorv_hw* hw);
// Low-power link-up; in D3 only with an advertisement of 0x2F, 0x0F or
// 0x03.
GORV_STATUS gorv_set_d3_lplu_state_generic(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d0_lplu_state_T121(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d0_lplu_state_T123(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d3_lplu_state_T123(gorv_hw* hw, bool active);
// The PHY reset pulse through CTRL under the PHY semaphore, then the
// configuration wait; 0 without resetting while firmware blocks resets.
GORV_STATUS gorv_phy_hw_reset_generic(gorv_hw* hw);
// Register 0's reset bit.
GORV_STATUS gorv_phy_sw_reset_generic(gorv_hw* hw);
// The PHQ-3's start-up writes; failures are not reported.
GORV_STATUS gorv_phy_init_script_phq3(gorv_hw* hw);
GORV_STATUS gorv_get_cfg_done_generic(gorv_hw* hw);
void gorv_power_up_phy_copper(gorv_hw* hw);
void gorv_power_down_phy_copper(gorv_hw* hw);
// On a T146 at 1000 Mb/s with link: the link-stall fix on page 776.
GORV_STATUS gorv_link_stall_workaround_xj(gorv_hw* hw);
