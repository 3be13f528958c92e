// The multi-port server family's link, SerDes and MAC features: the link
// set-ups and check, the SerDes power, collision distance, the t124's VLAN
// table, the counters and the link-up information.
#pragma once

#include "module0/gorv_type.h"

GORV_STATUS gorv_setup_copper_link_T121(gorv_hw* hw);
GORV_STATUS gorv_setup_serdes_link_T121(gorv_hw* hw);
void gorv_shutdown_serdes_link_T121(gorv_hw* hw);
void gorv_power_up_serdes_link_T121(gorv_hw* hw);
GORV_STATUS gorv_check_for_link_T121(gorv_hw* hw);
void gorv_config_collision_dist_T121(gorv_hw* hw);
void gorv_write_vfta_t124(gorv_hw* hw, UINT32 offset, UINT32 value);
void gorv_clear_vfta_t124(gorv_hw* hw);
void gorv_clear_hw_cntrs_T121(gorv_hw* hw);
GORV_STATUS gorv_get_link_up_info_T121(gorv_hw* hw, UINT16* speed, UINT16* duplex);
