// The T315 generation's system-on-chip variants (T315EM_x, T315EM_a): the
// device roles that decide every per-board choice, the operation tables,
// identification, media and capabilities, the reset, the internal PHY's
// sideband registers (directly or through the firmware) and its link
// set-ups, the SFP set-up, flow control and energy-efficient Ethernet.
#pragma once

#include <array>

#include "module3/merx_hostif.h"
#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Device roles.

enum class merx_t315em_role : UINT8 {
  none,  // an ID outside the variants, or a plain one without handling
  x_backplane_kr,
  x_backplane_kx4,
  x_backplane_kr2,
  x_sfp,
  x_copper_10g,
  x_copper_1g,
  a_backplane_kr,
  a_backplane_kr_1g,
  a_sfp,
  a_sgmii,
  a_copper_10g,
  a_fiber_1,
  a_fiber_2,
  a_sfp_2,
  a_fw_phy,
  fpga,
};

// How identification finds the port's PHY.
enum class merx_t315em_identify : UINT8 {
  nothing,           // 0, PHY type left alone
  fixed,             // the row's PHY type
  module_retimer,    // mux, retimer check, then the module
  module,            // the module
  module_or_cs4227,  // the module; on failure the retimer's PHY type
  generic_phy,       // the MDIO search
};

// What the MDIO clock-speed bit (0x04240 bit 16) becomes.
enum class merx_mdio_speed : UINT8 { keep, clear, set };

// Which energy-efficient Ethernet steps the role takes in the internal PHY.
enum class merx_t315em_eee : UINT8 {
  none,
  enable_disable,  // both; variant a's and x KR's setup_eee slot
  disable_only,    // x backplane KR 2
};

struct merx_t315em_role_row {
  UINT16 device_id;
  merx_t315em_role role;
  merx_phy_type phy_type;  // for the fixed identification and the media query
  merx_t315em_identify identify;
  UINT32 expected_mng_if_sel;  // 0: no value expected
  merx_mdio_speed mdio_speed;
  bool register_sideband;  // variant a's register-path roles (SGMII)
  bool fc_in_phy;          // flow control written to the internal PHY
  merx_t315em_eee eee;
  bool setup_eee_slot;  // setup_eee = merx_setup_eee_T315
  bool phy_token;       // PHY registers under the PHY token
  bool firmware_phy;    // the 1G copper PHY that the firmware manages
};

constexpr UINT32 MERX_T315EM_ROLE_COUNT = 21;

inline constexpr std::array<merx_t315em_role_row, MERX_T315EM_ROLE_COUNT> merx_t315em_roles = [] {
  using r = merx_t315em_role;
  using id = merx_t315em_identify;
  using md = merx_mdio_speed;
  using e = merx_t315em_eee;
  constexpr merx_phy_type kr = merx_phy_t315em_kr;
  constexpr merx_phy_type none = merx_phy_unknown;
  return std::array<merx_t315em_role_row, MERX_T315EM_ROLE_COUNT>{{
      // T315EM_x
      {0x7360, r::x_backplane_kr, kr, id::fixed, 0, md::keep, false, false, e::enable_disable, true,
       false, false},
      {0x7361, r::x_backplane_kx4, merx_phy_t315em_kx4, id::fixed, 0, md::keep, false, false,
       e::none, false, false, false},
      {0x7362, r::x_backplane_kr2, kr, id::fixed, 0, md::keep, false, true, e::disable_only, false,
       false, false},
      {0x7363, r::x_sfp, none, id::module_retimer, 0, md::keep, false, false, e::none, false, false,
       false},
      {0x7364, r::x_copper_10g, none, id::generic_phy, 0, md::clear, false, false, e::none, false,
       false, false},
      {0x7365, r::x_copper_1g, none, id::generic_phy, 0, md::keep, false, false, e::none, false,
       false, false},
      {0x7366, r::fpga, none, id::nothing, 0, md::keep, false, false, e::none, false, false, false},
      // T315EM_a
      {0x7370, r::a_backplane_kr, kr, id::fixed, 0x500, md::keep, false, true, e::enable_disable,
       true, false, false},
      {0x7371, r::a_backplane_kr_1g, kr, id::fixed, 0x500, md::keep, false, true, e::enable_disable,
       true, false, false},
      {0x7372, r::a_sfp, none, id::module, 0x20000001, md::keep, false, false, e::none, false,
       false, false},
      {0x7373, r::a_sgmii, merx_phy_sgmii, id::nothing, 0, md::clear, true, false, e::none, false,
       false, false},
      {0x7374, r::a_sgmii, merx_phy_sgmii, id::nothing, 0, md::clear, true, false, e::none, false,
       false, false},
      {0x7375, r::a_copper_10g, none, id::generic_phy, 0, md::clear, false, false, e::none, false,
       true, false},
      {0x7376, r::a_fiber_1, none, id::nothing, 0, md::clear, false, false, e::none, false, false,
       false},
      {0x7377, r::a_fiber_2, none, id::nothing, 0, md::keep, false, false, e::none, false, false,
       false},
      {0x7378, r::a_sfp_2, none, id::module_or_cs4227, 0x290020FB, md::clear, false, false, e::none,
       false, true, false},
      {0x7379, r::a_fw_phy, merx_phy_fw, id::fixed, 0, md::set, false, false, e::none, false, true,
       true},
      {0x737A, r::a_fw_phy, merx_phy_fw, id::fixed, 0, md::set, false, false, e::none, false, true,
       true},
      {0x737B, r::none, none, id::nothing, 0, md::keep, false, false, e::none, false, false, false},
      {0x737C, r::none, none, id::nothing, 0, md::keep, false, false, e::none, false, false, false},
      {0x737D, r::fpga, none, id::nothing, 0, md::keep, false, false, e::none, false, false, false},
  }};
}();

// The row of the record's device; a row of role none (and device ID 0) for
// an ID outside the table.
const merx_t315em_role_row& merx_t315em_role_of(const merx_hw* hw);
bool merx_is_t315em_x(const merx_hw* hw);

// ---------------------------------------------------------------------------
// Set-up (merx_init_ops_T315EM_x and _a are declared in merx_shared_dispatch.h).

// The T315 initialiser's status, with the variants' common slots over it.
MERX_STATUS merx_init_ops_T315EM(merx_hw* hw);
// PHY operation init: LAN ID, interface selection, the role's PHY slots, PHY
// identify (its status), the MAC link slots and the PHY type's slots.
MERX_STATUS merx_init_phy_ops_T315em(merx_hw* hw);
void merx_init_mac_link_ops_T315em(merx_hw* hw);

// ---------------------------------------------------------------------------
// Identification, media and capabilities.

MERX_STATUS merx_identify_phy_t315em(merx_hw* hw);
MERX_STATUS merx_identify_sfp_module_T315em(merx_hw* hw);
// *linear for direct-attach copper: 0, -20 with no module, -19 for a module
// the variants do not take.
MERX_STATUS merx_supported_sfp_modules_T315em(merx_hw* hw, bool* linear);
MERX_STATUS merx_setup_sfp_modules_T315em(merx_hw* hw);
merx_media_type merx_get_media_type_T315em(merx_hw* hw);
MERX_STATUS merx_get_link_capabilities_T315em(merx_hw* hw, merx_link_speed* speed, bool* autoneg);
UINT32 merx_get_supported_physical_layer_T315em(merx_hw* hw);
MERX_STATUS merx_get_bus_info_T315em(merx_hw* hw);
// NW_MNG_IF_SEL into phy.nw_mng_if_sel (and phy.addr on variant a); 0.
MERX_STATUS merx_read_mng_if_sel_t315em(merx_hw* hw);
void merx_set_mdio_speed(merx_hw* hw);

// ---------------------------------------------------------------------------
// The shared retimer bus's mux and variant x's semaphores.

void merx_set_mux(merx_hw* hw, bool state);
void merx_setup_mux_ctl(merx_hw* hw);
MERX_STATUS merx_acquire_swfw_sync_T315em(merx_hw* hw, UINT32 mask);
void merx_release_swfw_sync_T315em(merx_hw* hw, UINT32 mask);

// ---------------------------------------------------------------------------
// Reset.

MERX_STATUS merx_reset_hw_T315em(merx_hw* hw);

// ---------------------------------------------------------------------------
// Sideband access to the internal PHY.

// Register path under PHY semaphores 0x6: -3 on a time-out or an error the
// control register reports.
MERX_STATUS merx_ocfx_wait(merx_hw* hw, UINT32* ctrl);
MERX_STATUS merx_read_ocfx_sb_reg_t315(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                       UINT32* data);
MERX_STATUS merx_write_ocfx_sb_reg_t315(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                        UINT32 data);

// The firmware path (command 0x0B); the device type is not used. The
// record's write data sits at byte 10.
#pragma pack(push, 1)
struct merx_hic_internal_phy_req {
  merx_hic_hdr hdr;
  UINT8 port_number;
  UINT8 command_type;  // 0 read, 1 write
  UINT16 address;      // big-endian
  UINT16 rsv1;
  UINT32 write_data;  // big-endian
  UINT16 pad;
};
#pragma pack(pop)
static_assert(sizeof(merx_hic_internal_phy_req) == 16);

struct merx_hic_internal_phy_resp {
  merx_hic_hdr hdr;
  UINT32 read_data;  // big-endian
};
static_assert(sizeof(merx_hic_internal_phy_resp) == 8);

constexpr UINT8 MERX_FW_INT_PHY_REQ_CMD = 0x0B;
constexpr UINT8 MERX_FW_INT_PHY_REQ_LEN = 10;
constexpr UINT8 MERX_FW_INT_PHY_REQ_READ = 0;
constexpr UINT8 MERX_FW_INT_PHY_REQ_WRITE = 1;

// A reply whose status is not success answers -33; a read then hands back
// no value.
MERX_STATUS merx_read_ocfx_sb_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                        UINT32* data);
MERX_STATUS merx_write_ocfx_sb_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                         UINT32 data);

// ---------------------------------------------------------------------------
// Internal PHY link set-ups.

MERX_STATUS merx_restart_an_internal_phy_t315em(merx_hw* hw);
MERX_STATUS merx_setup_kr_speed_t315em(merx_hw* hw, merx_link_speed speed);
MERX_STATUS merx_setup_kr_t315em(merx_hw* hw);
MERX_STATUS merx_setup_kx4_t315em(merx_hw* hw);
// Variant x only (-8 elsewhere, or for a speed other than 1 or 10 Gb/s).
MERX_STATUS merx_setup_ixfi_t315em(merx_hw* hw, merx_link_speed speed);
MERX_STATUS merx_setup_ixfi_t315em_x(merx_hw* hw);
// -8 for a speed other than 1 or 10 Gb/s, nothing written.
MERX_STATUS merx_setup_sfi_t315a(merx_hw* hw, merx_link_speed speed);
MERX_STATUS merx_setup_sgmii(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete);
MERX_STATUS merx_setup_sgmii_fw(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete);
MERX_STATUS merx_setup_mac_link_t_T315em(merx_hw* hw, merx_link_speed speed,
                                         bool autoneg_wait_to_complete);
MERX_STATUS merx_setup_internal_phy_t_t315em(merx_hw* hw);
MERX_STATUS merx_setup_mac_link_sfp_t315em(merx_hw* hw, merx_link_speed speed,
                                           bool autoneg_wait_to_complete);
MERX_STATUS merx_setup_mac_link_sfp_t315a(merx_hw* hw, merx_link_speed speed,
                                          bool autoneg_wait_to_complete);
// The internal PHY's loop-back at 10 Gb/s (no table names it).
MERX_STATUS merx_setup_phy_loopback_t315em(merx_hw* hw);

// ---------------------------------------------------------------------------
// Flow control and energy-efficient Ethernet.

MERX_STATUS merx_setup_fc_T315em(merx_hw* hw);
MERX_STATUS merx_setup_fc_backplane_t315em_a(merx_hw* hw);
void merx_fc_autoneg_backplane_t315em_a(merx_hw* hw);
// Nothing negotiated: the requested mode.
void merx_fc_autoneg_fiber_t315em_a(merx_hw* hw);
MERX_STATUS merx_setup_eee_T315(merx_hw* hw, bool enable_eee);
MERX_STATUS merx_enable_eee_t315(merx_hw* hw);
MERX_STATUS merx_disable_eee_t315(merx_hw* hw);

// ---------------------------------------------------------------------------
// PHY registers.

// Variant a: phy.phy_semaphore_mask and the PHY token around the MDIO
// access (-16 when either is refused).
MERX_STATUS merx_read_phy_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                    UINT16* phy_data);
MERX_STATUS merx_write_phy_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                     UINT16 phy_data);
// The backplane PHYs have no MDIO PHY: both answer 0x7FFFFFFF.
MERX_STATUS merx_read_phy_reg_t315em(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                     UINT16* phy_data);
MERX_STATUS merx_write_phy_reg_t315em(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                      UINT16 phy_data);
