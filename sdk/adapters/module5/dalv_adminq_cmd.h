// The records firmware commands carry in their buffers, and the host records
// the command wrappers take or fill. Buffer records are little-endian, laid
// out byte for byte as firmware reads and writes them.
#pragma once

#include "module5/dalv_type.h"

// One capability record of the capability lists.
struct dalv_aqc_list_capabilities_element_resp {
  UINT16 id;
  UINT8 major_rev;
  UINT8 minor_rev;
  UINT32 number;
  UINT32 logical_id;
  UINT32 phys_id;
  UINT8 reserved[16];
};
static_assert(sizeof(dalv_aqc_list_capabilities_element_resp) == 32);

// MAC/VLAN filter element for add.
struct dalv_aqc_add_macvlan_element_data {
  UINT8 mac_addr[6];
  UINT16 vlan_tag;
  UINT16 flags;
  UINT16 queue_number;
  UINT8 match_method;
  UINT8 reserved[3];
};
static_assert(sizeof(dalv_aqc_add_macvlan_element_data) == 16);
// Set on every element whose address is a multicast one.
constexpr UINT16 DALV_AQC_MACVLAN_ADD_USE_SHARED_MAC = 0x0010;

// MAC/VLAN filter element for remove; firmware answers in error_code.
struct dalv_aqc_remove_macvlan_element_data {
  UINT8 mac_addr[6];
  UINT16 vlan_tag;
  UINT8 flags;
  UINT8 reserved[3];
  UINT8 error_code;
  UINT8 reserved1[3];
};
static_assert(sizeof(dalv_aqc_remove_macvlan_element_data) == 16);

// VLAN element for add and remove; firmware answers in result.
struct dalv_aqc_add_remove_vlan_element_data {
  UINT16 vlan_tag;
  UINT8 vlan_flags;
  UINT8 reserved;
  UINT8 result;
  UINT8 reserved1[3];
};
static_assert(sizeof(dalv_aqc_add_remove_vlan_element_data) == 8);

// Cloud (tunnel) filter element; the tunnel type is in bits 12:9 of flags.
#pragma pack(push, 1)
struct dalv_aqc_add_remove_cloud_filters_element_data {
  UINT8 outer_mac[6];
  UINT8 inner_mac[6];
  UINT16 inner_vlan;
  UINT8 ip_addr[16];  // an IPv4 address in its last 4 bytes, or an IPv6 address
  UINT16 flags;
  UINT32 tenant_id;
  UINT8 reserved[4];
  UINT16 queue_number;
  UINT8 reserved1[14];
  UINT8 allocation_result;
  UINT8 reserved2[7];
};
#pragma pack(pop)
static_assert(sizeof(dalv_aqc_add_remove_cloud_filters_element_data) == 64);
constexpr UINT16 DALV_AQC_CLOUD_TNL_TYPE_SHIFT = 9;
constexpr UINT16 DALV_AQC_CLOUD_TNL_TYPE_MASK = 0xF << DALV_AQC_CLOUD_TNL_TYPE_SHIFT;
constexpr UINT16 DALV_AQC_CLOUD_TNL_TYPE_GENEVE = 2;

// A VSI's properties.
#pragma pack(push, 1)
struct dalv_aqc_vsi_properties_data {
  UINT16 valid_sections;
  UINT16 switch_id;
  UINT8 reserved[2];
  UINT8 sec_flags;
  UINT8 reserved1;
  UINT16 pvid;
  UINT16 fcoe_pvid;
  UINT8 port_vlan_flags;
  UINT8 reserved2[3];
  UINT32 ingress_table;
  UINT32 egress_table;
  UINT16 cas_pv_tag;
  UINT8 cas_pv_flags;
  UINT8 reserved3;
  UINT16 mapping_flags;
  UINT16 queue_mapping[16];
  UINT16 tc_mapping[8];
  UINT8 queueing_opt_flags;
  UINT8 reserved4[3];
  UINT8 up_enable_bits;
  UINT8 reserved5;
  UINT32 outer_up_table;
  UINT8 reserved6[8];
  UINT16 qs_handle[8];
  UINT16 stat_counter_idx;
  UINT16 sched_id;
  UINT8 reserved7[12];
};
#pragma pack(pop)
static_assert(sizeof(dalv_aqc_vsi_properties_data) == 128);

// A VSI as the host keeps it; info is what travels to and from firmware.
struct dalv_vsi_context {
  UINT16 seid;
  UINT16 uplink_seid;
  UINT16 vsi_number;
  UINT16 vsis_allocated;
  UINT16 vsis_unallocated;
  UINT16 flags;
  UINT8 pf_num;
  UINT8 vf_num;
  UINT8 connection_type;
  dalv_aqc_vsi_properties_data info;
};

// A VEB of the PF's switch: its SEID (0 while there is none) and its uplink.
struct dalv_veb_context {
  UINT16 seid;
  UINT16 uplink_seid;
};

// A page of the switch configuration: the header, then its elements.
struct dalv_aqc_get_switch_config_header_resp {
  UINT16 num_reported;
  UINT16 num_total;
  UINT8 reserved[12];
};
static_assert(sizeof(dalv_aqc_get_switch_config_header_resp) == 16);
struct dalv_aqc_switch_config_element_resp {
  UINT8 element_type;
  UINT8 revision;
  UINT16 seid;
  UINT16 uplink_seid;
  UINT16 downlink_seid;
  UINT8 reserved[3];
  UINT8 connection_type;
  UINT16 scheduler_id;
  UINT16 element_info;
};
// The switch configuration as the adapter keeps it: a page's header and the
// elements it reported.
struct dalv_aqc_get_switch_config_resp {
  dalv_aqc_get_switch_config_header_resp header;
  dalv_aqc_switch_config_element_resp element[1];
};
static_assert(sizeof(dalv_aqc_switch_config_element_resp) == 16);

// One switch resource's allocation.
struct dalv_aqc_switch_resource_alloc_element_resp {
  UINT8 resource_type;
  UINT8 reserved1;
  UINT16 guaranteed;
  UINT16 total;
  UINT16 used;
  UINT16 total_unalloced;
  UINT8 reserved2[6];
};
static_assert(sizeof(dalv_aqc_switch_resource_alloc_element_resp) == 16);

// The PF's addresses as firmware reads them.
struct dalv_aqc_mac_address_read_data {
  UINT8 pf_lan_mac[6];
  UINT8 pf_san_mac[6];
  UINT8 port_mac[6];
  UINT8 pf_wol_mac[6];
};
static_assert(sizeof(dalv_aqc_mac_address_read_data) == 24);
// The answered flags of the address read.
constexpr UINT16 DALV_AQC_LAN_ADDR_VALID = 0x10;
constexpr UINT16 DALV_AQC_PORT_ADDR_VALID = 0x40;

// The PHY's abilities; bit 4 of their abilities byte: auto-negotiation on.
constexpr UINT8 DALV_AQ_PHY_AN_ENABLED = 0x10;
struct dalv_aqc_module_desc {
  UINT8 oui[3];
  UINT8 reserved1;
  UINT8 part_number[16];
  UINT8 revision[4];
  UINT8 reserved2[8];
};
static_assert(sizeof(dalv_aqc_module_desc) == 32);
constexpr UINT32 DALV_AQC_PHY_MAX_QMS = 16;
#pragma pack(push, 1)
struct dalv_aq_get_phy_abilities_resp {
  UINT32 phy_type;  // a bit per dalv_aq_phy_type
  UINT8 link_speed;
  UINT8 abilities;
  UINT16 eee_capability;
  UINT32 eeer_val;
  UINT8 d3_lpan;
  UINT8 phy_type_ext;
  UINT8 fec_cfg_curr_mod_ext_info;
  UINT8 ext_comp_code;
  UINT8 phy_id[4];
  UINT8 module_type[3];
  UINT8 qualified_module_count;
  dalv_aqc_module_desc qualified_module[DALV_AQC_PHY_MAX_QMS];
};
#pragma pack(pop)
static_assert(sizeof(dalv_aq_get_phy_abilities_resp) == 536);

// The PHY configuration, carried whole in the parameter area.
struct dalv_aq_set_phy_config {
  UINT32 phy_type;
  UINT8 link_speed;
  UINT8 abilities;
  UINT16 eee_capability;
  UINT32 eeer;
  UINT8 low_power_ctrl;
  UINT8 phy_type_ext;
  UINT8 fec_config;
  UINT8 reserved;
};
static_assert(sizeof(dalv_aq_set_phy_config) == 16);

// The RSS key.
struct dalv_aqc_get_set_rss_key_data {
  UINT8 standard_rss_key[40];
  UINT8 extended_hash_key[12];
};
static_assert(sizeof(dalv_aqc_get_set_rss_key_data) == 52);

// Proxy and wake-up records, passed to firmware as they are.
struct dalv_aqc_arp_proxy_data {
  UINT16 command_flags;
  UINT16 table_id;
  UINT32 enabled_offloads;
  UINT32 ip_addr;
  UINT8 mac_addr[6];
  UINT8 reserved[2];
};
static_assert(sizeof(dalv_aqc_arp_proxy_data) == 20);
struct dalv_aqc_ns_proxy_data {
  UINT16 table_idx_mac_addr_0;
  UINT16 table_idx_mac_addr_1;
  UINT16 table_idx_ipv6_0;
  UINT16 table_idx_ipv6_1;
  UINT16 control;
  UINT8 mac_addr_0[6];
  UINT8 mac_addr_1[6];
  UINT8 local_mac_addr[6];
  UINT8 ipv6_addr_0[16];
  UINT8 ipv6_addr_1[16];
};
static_assert(sizeof(dalv_aqc_ns_proxy_data) == 60);
struct dalv_aqc_set_wol_filter_data {
  UINT8 filter[128];
  UINT8 mask[16];
};
static_assert(sizeof(dalv_aqc_set_wol_filter_data) == 144);

// The partitions' bandwidth.
struct dalv_aqc_configure_partition_bw_data {
  UINT16 pf_valid_bits;
  UINT8 min_bw[16];
  UINT8 max_bw[16];
};
static_assert(sizeof(dalv_aqc_configure_partition_bw_data) == 34);

// A bandwidth or ETS record of the transmit-scheduler commands; its layout
// is firmware's, only its size is the host's business.
template <UINT16 Bytes>
struct dalv_aqc_sched_data {
  UINT8 bytes[Bytes];
};

// The driver's version as the host reports it.
struct dalv_driver_version {
  UINT8 major_version;
  UINT8 minor_version;
  UINT8 build_version;
  UINT8 subbuild_version;
  UINT8 driver_string[32];
};

// Control-packet filter counts as firmware answers them.
struct dalv_control_filter_stats {
  UINT16 mac_etype_used;
  UINT16 etype_used;
  UINT16 mac_etype_free;
  UINT16 etype_free;
};
