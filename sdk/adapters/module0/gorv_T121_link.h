// The multi-port server family's link, SerDes and MAC features: the copper
// and SerDes link set-ups, the link check and its speed and duplex, the
// SerDes power, the collision distance, the counters, EEE of the t124 kind,
// the t124's VLAN table, the VM-pool controls, the T121's receive FIFO
// flush and the T123's receive packet-buffer sizes.
#pragma once

#include "module0/gorv_type.h"

GORV_STATUS gorv_setup_copper_link_T121(gorv_hw* hw);
// The PCS side of a SerDes-like port (internal SerDes media or SGMII
// active); 0 at once on another port.
GORV_STATUS gorv_setup_serdes_link_T121(gorv_hw* hw);
GORV_STATUS gorv_check_for_link_T121(gorv_hw* hw);
GORV_STATUS gorv_get_link_up_info_T121(gorv_hw* hw, UINT16* speed, UINT16* duplex);
// The PCS's link, speed and duplex (a t125 at 2,500 Mb/s reports that);
// keeps mac.serdes_has_link.
GORV_STATUS gorv_get_pcs_speed_and_duplex_T121(gorv_hw* hw, UINT16* speed, UINT16* duplex);
// SerDes-like ports only; the shutdown also not while manageability passes
// traffic through.
void gorv_power_up_serdes_link_T121(gorv_hw* hw);
void gorv_shutdown_serdes_link_T121(gorv_hw* hw);
void gorv_config_collision_dist_T121(gorv_hw* hw);
void gorv_clear_hw_cntrs_T121(gorv_hw* hw);
// EEE advertisement of the internal copper PHY (t124 on); 0 at once on
// older types and other media.
GORV_STATUS gorv_set_eee_t124(gorv_hw* hw, bool adv1G, bool adv100M);
// The t124/t125's VLAN table: each entry written ten times.
void gorv_write_vfta_t124(gorv_hw* hw, UINT32 offset, UINT32 value);
void gorv_clear_vfta_t124(gorv_hw* hw);
// VM pools: replication; loopback and transmit anti-spoofing on T122, t124
// and t125. Anti-spoofing on leaves pool pf's own MAC and VLAN checks off.
void gorv_qpart_set_replication_pf(gorv_hw* hw, bool enable);
void gorv_qpart_set_loopback_pf(gorv_hw* hw, bool enable);
void gorv_qpart_set_anti_spoofing_pf(gorv_hw* hw, bool enable, int pf);
// Empties the T121's receive FIFO while manageability receives (queues
// stopped, a short receive with every register restored after).
void gorv_rx_fifo_flush_T121(gorv_hw* hw);
// The receive packet-buffer size of an index 0-10; 0 for any other.
UINT16 gorv_rxpbs_adjust_T123(UINT32 data);
