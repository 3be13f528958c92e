// The firmware's switch commands: the switch configuration and resources,
// receive-control registers, VSIs, PVs and VEBs, MAC/VLAN and VLAN filters,
// promiscuous modes, tags, control-packet and cloud filters, mirror rules;
// and the helpers built on them.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"

// *start_seid takes the SEID to continue from (0: the whole configuration
// was answered), whatever the status.
dalv_status_code dalv_aq_get_switch_config(dalv_hw* hw, void* buf, UINT16 buf_size,
                                           UINT16* start_seid,
                                           dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_add_statistics(dalv_hw* hw, UINT16 seid, UINT16 vlan_id,
                                        UINT16* stat_index, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_remove_statistics(dalv_hw* hw, UINT16 seid, UINT16 vlan_id,
                                           UINT16 stat_index, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_port_parameters(dalv_hw* hw, UINT16 bad_frame_vsi,
                                             BOOLEAN save_bad_pac, BOOLEAN pad_short_pac,
                                             BOOLEAN double_vlan,
                                             dalv_asq_cmd_details* cmd_details);
// buf holds count elements; *num_entries takes the number answered.
dalv_status_code dalv_aq_get_switch_resource_alloc(
    dalv_hw* hw, UINT8* num_entries, dalv_aqc_switch_resource_alloc_element_resp* buf,
    UINT16 count, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_switch_config(dalv_hw* hw, UINT16 flags, UINT16 valid_flags,
                                           dalv_asq_cmd_details* cmd_details);

dalv_status_code dalv_aq_rx_ctl_read_register(dalv_hw* hw, UINT32 reg_addr, UINT32* reg_val,
                                              dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_rx_ctl_write_register(dalv_hw* hw, UINT32 reg_addr, UINT32 reg_val,
                                               dalv_asq_cmd_details* cmd_details);
// A receive-control register through firmware, retrying while it answers
// EAGAIN; directly for API 1.0-1.4 or when firmware keeps failing.
UINT32 dalv_read_rx_ctl(dalv_hw* hw, UINT32 reg_addr);
dalv_status_code dalv_write_rx_ctl(dalv_hw* hw, UINT32 reg_addr, UINT32 reg_val);

dalv_status_code dalv_aq_add_vsi(dalv_hw* hw, dalv_vsi_context* vsi_ctx,
                                 dalv_asq_cmd_details* cmd_details);
// The VSI counts are handed out whatever the status.
dalv_status_code dalv_aq_update_vsi_params(dalv_hw* hw, dalv_vsi_context* vsi_ctx,
                                           dalv_asq_cmd_details* cmd_details);
// Sent without the caller's send options.
dalv_status_code dalv_aq_get_vsi_params(dalv_hw* hw, dalv_vsi_context* vsi_ctx,
                                        dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_add_pvirt(dalv_hw* hw, UINT16 flags, UINT16 mac_seid, UINT16 vsi_seid,
                                   UINT16* ret_seid, dalv_asq_cmd_details* cmd_details);
// Both SEIDs 0 make a floating VEB; exactly one 0 is refused.
dalv_status_code dalv_aq_add_veb(dalv_hw* hw, UINT16 uplink_seid, UINT16 downlink_seid,
                                 UINT8 enabled_tc, BOOLEAN default_port, UINT16* veb_seid,
                                 BOOLEAN enable_stats, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_get_veb_parameters(dalv_hw* hw, UINT16 veb_seid, UINT16* switch_id,
                                            BOOLEAN* floating, UINT16* statistic_index,
                                            UINT16* vebs_used, UINT16* vebs_free,
                                            dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_delete_element(dalv_hw* hw, UINT16 seid,
                                        dalv_asq_cmd_details* cmd_details);

// Multicast elements are sent with their shared-address flag set.
dalv_status_code dalv_aq_add_macvlan(dalv_hw* hw, UINT16 seid,
                                     dalv_aqc_add_macvlan_element_data* mv_list, UINT16 count,
                                     dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_remove_macvlan(dalv_hw* hw, UINT16 seid,
                                        dalv_aqc_remove_macvlan_element_data* mv_list,
                                        UINT16 count, dalv_asq_cmd_details* cmd_details);
// At most 255 elements: the command's count field has 8 bits.
dalv_status_code dalv_aq_add_vlan(dalv_hw* hw, UINT16 seid,
                                  dalv_aqc_add_remove_vlan_element_data* v_list, UINT16 count,
                                  dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_remove_vlan(dalv_hw* hw, UINT16 seid,
                                     dalv_aqc_add_remove_vlan_element_data* v_list, UINT16 count,
                                     dalv_asq_cmd_details* cmd_details);

// A VSI's promiscuous modes, one switch each.
dalv_status_code dalv_aq_set_vsi_unicast_promiscuous(dalv_hw* hw, UINT16 seid, BOOLEAN set,
                                                     dalv_asq_cmd_details* cmd_details,
                                                     BOOLEAN rx_only_promisc);
dalv_status_code dalv_aq_set_vsi_multicast_promiscuous(dalv_hw* hw, UINT16 seid, BOOLEAN set,
                                                       dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_vsi_broadcast(dalv_hw* hw, UINT16 seid, BOOLEAN set_filter,
                                           dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_default_vsi(dalv_hw* hw, UINT16 seid,
                                         dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_clear_default_vsi(dalv_hw* hw, UINT16 seid,
                                           dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_vsi_vlan_promisc(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                              dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_vsi_uc_promisc_on_vlan(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                                    UINT16 vid,
                                                    dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_vsi_mc_promisc_on_vlan(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                                    UINT16 vid,
                                                    dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_vsi_bc_promisc_on_vlan(dalv_hw* hw, UINT16 seid, BOOLEAN enable,
                                                    UINT16 vid,
                                                    dalv_asq_cmd_details* cmd_details);

// Tags: each answers the tags used and free.
dalv_status_code dalv_aq_add_tag(dalv_hw* hw, BOOLEAN direct_to_queue, UINT16 vsi_seid,
                                 UINT16 tag, UINT16 queue_num, UINT16* tags_used,
                                 UINT16* tags_free, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_remove_tag(dalv_hw* hw, UINT16 vsi_seid, UINT16 tag, UINT16* tags_used,
                                    UINT16* tags_free, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_update_tag(dalv_hw* hw, UINT16 vsi_seid, UINT16 old_tag,
                                    UINT16 new_tag, UINT16* tags_used, UINT16* tags_free,
                                    dalv_asq_cmd_details* cmd_details);
// buf holds num_tags_in_buf unicast E-tags of 2 bytes.
dalv_status_code dalv_aq_add_mcast_etag(dalv_hw* hw, UINT16 pv_seid, UINT16 etag,
                                        UINT8 num_tags_in_buf, void* buf, UINT16* tags_used,
                                        UINT16* tags_free, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_remove_mcast_etag(dalv_hw* hw, UINT16 pv_seid, UINT16 etag,
                                           UINT16* tags_used, UINT16* tags_free,
                                           dalv_asq_cmd_details* cmd_details);

// mac_addr may be NULL (no address); queue goes only with an add.
dalv_status_code dalv_aq_add_rem_control_packet_filter(dalv_hw* hw, const UINT8* mac_addr,
                                                       UINT16 ethtype, UINT16 flags,
                                                       UINT16 vsi_seid, UINT16 queue,
                                                       BOOLEAN is_add,
                                                       dalv_control_filter_stats* stats,
                                                       dalv_asq_cmd_details* cmd_details);
// Keeps the VSI's flow-control frames off the wire.
void dalv_add_filter_to_drop_tx_flow_control_frames(dalv_hw* hw, UINT16 seid);

// At most 255 filters: the command's count field has 8 bits. Geneve
// tenants are shifted into place first (dalv_fix_up_geneve_vni).
dalv_status_code dalv_aq_add_cloud_filters(dalv_hw* hw, UINT16 seid,
                                           dalv_aqc_add_remove_cloud_filters_element_data* filters,
                                           UINT16 filter_count);
dalv_status_code dalv_aq_remove_cloud_filters(
    dalv_hw* hw, UINT16 seid, dalv_aqc_add_remove_cloud_filters_element_data* filters,
    UINT16 filter_count);
void dalv_fix_up_geneve_vni(dalv_aqc_add_remove_cloud_filters_element_data* filters,
                            UINT16 filter_count);

// Mirror rules: id is the destination VSI of an add or the rule of a
// delete; mr_list holds count 16-bit entries. The answers are handed out
// also when firmware answered ENOSPC.
dalv_status_code dalv_mirrorrule_op(dalv_hw* hw, UINT16 opcode, UINT16 sw_seid,
                                    UINT16 rule_type, UINT16 id, UINT16 count, UINT16* mr_list,
                                    dalv_asq_cmd_details* cmd_details, UINT16* rule_id,
                                    UINT16* rules_used, UINT16* rules_free);
dalv_status_code dalv_aq_add_mirrorrule(dalv_hw* hw, UINT16 sw_seid, UINT16 rule_type,
                                        UINT16 dest_vsi, UINT16 count, UINT16* mr_list,
                                        dalv_asq_cmd_details* cmd_details, UINT16* rule_id,
                                        UINT16* rules_used, UINT16* rules_free);
dalv_status_code dalv_aq_delete_mirrorrule(dalv_hw* hw, UINT16 sw_seid, UINT16 rule_type,
                                           UINT16 rule_id, UINT16 count, UINT16* mr_list,
                                           dalv_asq_cmd_details* cmd_details,
                                           UINT16* rules_used, UINT16* rules_free);
