// The PHYs behind the T315 system-on-chip variants that need their own
// protocols: the 1G copper PHY that the firmware owns (PHY activities and
// the PHY token, clause-22 MDIO), variant a's semaphores that combine the
// token with the SW_FW_SYNC resources, the external 10GBASE-T PHY (alarms,
// low-power link-up, reset, link check) and the CS4227 retimer on the shared
// I2C bus with the port expander that drives its reset.
#pragma once

#include <array>

#include "module3/merx_hostif.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Host-interface records.

struct merx_hic_phy_token_req {
  merx_hic_hdr hdr;
  UINT8 port_number;
  UINT8 command_type;  // 0 get, 1 put
  UINT16 pad;
};
static_assert(sizeof(merx_hic_phy_token_req) == 8);

struct merx_hic_phy_activity_req {
  merx_hic_hdr hdr;
  UINT8 port_number;
  UINT8 pad;
  UINT16 activity_id;  // little-endian
  UINT32 data[4];      // big-endian
};
static_assert(sizeof(merx_hic_phy_activity_req) == 24);

struct merx_hic_phy_activity_resp {
  merx_hic_hdr hdr;
  UINT32 data[4];  // big-endian
};
static_assert(sizeof(merx_hic_phy_activity_resp) == 20);

constexpr UINT8 MERX_FW_PHY_TOKEN_REQ_CMD = 0x0A;
constexpr UINT8 MERX_FW_PHY_TOKEN_REQ_LEN = 2;
constexpr UINT8 MERX_FW_PHY_TOKEN_REQ = 0;
constexpr UINT8 MERX_FW_PHY_TOKEN_REL = 1;
constexpr UINT8 MERX_FW_PHY_TOKEN_OK = 1;
constexpr UINT8 MERX_FW_PHY_TOKEN_RETRY = 0x80;
constexpr UINT8 MERX_FW_PHY_ACT_REQ_CMD = 0x05;
constexpr UINT8 MERX_FW_PHY_ACT_REQ_LEN = 20;
constexpr UINT32 MERX_FW_PHY_ACT_DATA_COUNT = 4;
constexpr UINT32 MERX_FW_PHY_ACT_ATTEMPTS = 5;
constexpr UINT32 MERX_FW_PHY_TOKEN_ATTEMPTS = 999;
// The token's bit in the semaphore masks of variant a.
constexpr UINT32 MERX_GSSR_TOKEN_SM = 0x40000000;

// PHY activities.
enum merx_fw_phy_activity_id : UINT16 {
  MERX_FW_PHY_ACT_INIT_PHY = 1,
  MERX_FW_PHY_ACT_SETUP_LINK = 2,
  MERX_FW_PHY_ACT_GET_LINK_INFO = 3,
  MERX_FW_PHY_ACT_FORCE_LINK_DOWN = 4,
  MERX_FW_PHY_ACT_PHY_SW_RESET = 5,
  MERX_FW_PHY_ACT_GET_PHY_INFO = 7,
};

// Activity data word 0.
constexpr UINT32 MERX_FW_PHY_ACT_SETUP_LINK_PAUSE_TX = 0x00010000;
constexpr UINT32 MERX_FW_PHY_ACT_SETUP_LINK_PAUSE_RX = 0x00020000;
constexpr UINT32 MERX_FW_PHY_ACT_SETUP_LINK_PAUSE_RXTX = 0x00030000;
constexpr UINT32 MERX_FW_PHY_ACT_SETUP_LINK_ALWAYS = 0x00480000;      // bits 19, 22
constexpr UINT32 MERX_FW_PHY_ACT_SETUP_LINK_HP = 1;                   // answer: over-temperature
constexpr UINT32 MERX_FW_PHY_ACT_LINK_INFO_AN_COMPLETE = 0x01000000;  // bit 24
constexpr UINT32 MERX_FW_PHY_ACT_LINK_INFO_FC_TX = 0x00100000;        // bit 20
constexpr UINT32 MERX_FW_PHY_ACT_LINK_INFO_FC_RX = 0x00200000;        // bit 21
constexpr UINT32 MERX_FW_PHY_ACT_LINK_INFO_LP_FC_TX = 0x10000000;     // bit 28
constexpr UINT32 MERX_FW_PHY_ACT_LINK_INFO_LP_FC_RX = 0x20000000;     // bit 29
constexpr UINT32 MERX_FW_PHY_ACT_LINK_INFO_TEMP = 0x02000000;         // bit 25
constexpr UINT32 MERX_FW_PHY_ACT_FORCE_LINK_DOWN_OFF = 1;
constexpr UINT32 MERX_FW_PHY_INFO_SPEED_MASK = 0x00000FFF;
constexpr UINT32 MERX_FW_PHY_INFO_ID_HI_MASK = 0xFFFF0000;
constexpr UINT32 MERX_FW_PHY_INFO_ID_LO_MASK = 0x0000FFF0;
constexpr UINT32 MERX_FW_PHY_INFO_REV_MASK = 0x0000000F;

// The firmware's speed bits and the link speeds they stand for.
struct merx_fw_speed_pair {
  UINT16 fw_speed;
  merx_link_speed phy_speed;
};
inline constexpr std::array<merx_fw_speed_pair, 6> merx_fw_map = {{
    {0x01, MERX_LINK_SPEED_10_FULL},
    {0x02, MERX_LINK_SPEED_100_FULL},
    {0x04, MERX_LINK_SPEED_1GB_FULL},
    {0x08, MERX_LINK_SPEED_2_5GB_FULL},
    {0x10, MERX_LINK_SPEED_5GB_FULL},
    {0x20, MERX_LINK_SPEED_10GB_FULL},
}};

// ---------------------------------------------------------------------------
// PHY token and variant a's semaphores.

// 0 granted, -40 busy (retry), -39 refused; a transport failure as it is.
MERX_STATUS merx_get_phy_token(merx_hw* hw);
MERX_STATUS merx_put_phy_token(merx_hw* hw);
MERX_STATUS merx_acquire_swfw_sync_T315a(merx_hw* hw, UINT32 mask);
void merx_release_swfw_sync_T315a(merx_hw* hw, UINT32 mask);
// The release's own status (the void slot discards it).
MERX_STATUS merx_release_swfw_sync_T315a_status(merx_hw* hw, UINT32 mask);

// ---------------------------------------------------------------------------
// The firmware PHY.

// Up to five attempts; data is replaced by the answer's words. -33 after
// five answers that were not success; a transport failure at once.
MERX_STATUS merx_fw_phy_activity(merx_hw* hw, UINT16 activity,
                                 UINT32 (*data)[MERX_FW_PHY_ACT_DATA_COUNT]);
MERX_STATUS merx_identify_phy_fw(merx_hw* hw);
MERX_STATUS merx_setup_fw_link(merx_hw* hw);
MERX_STATUS merx_reset_phy_fw(merx_hw* hw);
MERX_STATUS merx_check_overtemp_fw(merx_hw* hw);
MERX_STATUS merx_shutdown_fw_phy(merx_hw* hw);
MERX_STATUS merx_fc_autoneg_fw(merx_hw* hw);
void merx_fc_autoneg_sgmii_t315em_a(merx_hw* hw);
// Clause 22 at phy.addr; the device type is not used. -3 on a time-out.
MERX_STATUS merx_read_phy_reg_mdi_22(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                     UINT16* phy_data);
MERX_STATUS merx_write_phy_reg_mdi_22(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                      UINT16 phy_data);

// ---------------------------------------------------------------------------
// The external 10GBASE-T PHY.

MERX_STATUS merx_init_ext_t_t315em(merx_hw* hw);
MERX_STATUS merx_ext_phy_t_t315em_get_link(merx_hw* hw, bool* link_up);
MERX_STATUS merx_get_lcd_t_t315em(merx_hw* hw, merx_link_speed* lcd_speed);
MERX_STATUS merx_enter_lplu_t_t315em(merx_hw* hw);
// Reads the pending alarms into *lsc (true when the link status changed).
// An over-temperature alarm, or a device fault whose message says the PHY
// overheated, powers the PHY down and gives -26. Otherwise the status of
// the last register read.
MERX_STATUS merx_get_lasi_ext_t_t315em(merx_hw* hw, bool* lsc);
MERX_STATUS merx_handle_lasi_ext_t_t315em(merx_hw* hw);
MERX_STATUS merx_enable_lasi_ext_t_t315em(merx_hw* hw);
MERX_STATUS merx_reset_phy_t_T315em(merx_hw* hw);
MERX_STATUS merx_check_link_t_T315em(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                     bool link_up_wait_to_complete);

// ---------------------------------------------------------------------------
// The CS4227 retimer and the port expander.

// The caller holds the I2C resources.
MERX_STATUS merx_read_cs4227(merx_hw* hw, UINT16 reg, UINT16* value);
MERX_STATUS merx_write_cs4227(merx_hw* hw, UINT16 reg, UINT16 value);
MERX_STATUS merx_read_pe(merx_hw* hw, UINT8 reg, UINT8* value);
MERX_STATUS merx_write_pe(merx_hw* hw, UINT8 reg, UINT8 value);
MERX_STATUS merx_reset_cs4227(merx_hw* hw);
void merx_check_cs4227(merx_hw* hw);
// The link operations of variant x: combined 16-bit transfers, with the
// PHY semaphore (_generic) or without (_unlocked).
MERX_STATUS merx_read_i2c_combined_generic(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value);
MERX_STATUS merx_read_i2c_combined_generic_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg,
                                                    UINT16* value);
MERX_STATUS merx_write_i2c_combined_generic(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value);
MERX_STATUS merx_write_i2c_combined_generic_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg,
                                                     UINT16 value);
