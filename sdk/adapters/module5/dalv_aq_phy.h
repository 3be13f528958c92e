// The firmware's PHY and MAC commands: abilities, PHY and MAC
// configuration, link restart, the PHY's event mask, the advertisement
// registers, loopback and PHY debug.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"

// With report_init, the PHY types answered are cached in phy.phy_types
// whatever the status. Firmware's EIO answer is DALV_ERR_UNKNOWN_PHY.
dalv_status_code dalv_aq_get_phy_capabilities(dalv_hw* hw, BOOLEAN qualified_modules,
                                              BOOLEAN report_init,
                                              dalv_aq_get_phy_abilities_resp* abilities,
                                              dalv_asq_cmd_details* cmd_details);
// Nothing is sent on an FPGA board.
dalv_status_code dalv_aq_set_phy_config(dalv_hw* hw, struct dalv_aq_set_phy_config* config,
                                        dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_mac_config(dalv_hw* hw, UINT16 max_frame_size, BOOLEAN crc_en,
                                        UINT16 pacing, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_link_restart_an(dalv_hw* hw, BOOLEAN enable_link,
                                             dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_phy_int_mask(dalv_hw* hw, UINT16 mask,
                                          dalv_asq_cmd_details* cmd_details);
// The 48-bit advertisement registers.
dalv_status_code dalv_aq_get_local_advt_reg(dalv_hw* hw, UINT64* advt_reg,
                                            dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_local_advt_reg(dalv_hw* hw, UINT64 advt_reg,
                                            dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_get_partner_advt(dalv_hw* hw, UINT64* advt_reg,
                                          dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_lb_modes(dalv_hw* hw, UINT16 lb_modes,
                                      dalv_asq_cmd_details* cmd_details);
// 0x10: firmware stops managing this port's link; 0x30: every port's; 0
// normal.
dalv_status_code dalv_aq_set_phy_debug(dalv_hw* hw, UINT8 cmd_flags,
                                       dalv_asq_cmd_details* cmd_details);
