// The firmware's general commands: versions, resources, the PF context, the
// PF's addresses, proxies, wake-up filters, PXE mode and VF messages.
#pragma once

#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"

// The most bytes one NVM read or update carries (one 4 KB sector).
constexpr UINT32 DALV_AQ_NVM_MAX_BYTES = 4096;

// Firmware 4.2 and later report API 1.1 where they speak 1.2: answered as 1.2.
dalv_status_code dalv_aq_get_firmware_version(dalv_hw* hw, UINT16* fw_major_version,
                                              UINT16* fw_minor_version, UINT32* fw_build,
                                              UINT16* api_major_version,
                                              UINT16* api_minor_version,
                                              dalv_asq_cmd_details* cmd_details);
// The driver string goes up to its first byte that is 0 or above 0x7F.
dalv_status_code dalv_aq_send_driver_version(dalv_hw* hw, dalv_driver_version* dv,
                                             dalv_asq_cmd_details* cmd_details);
// Its result is of no use to the caller, who is shutting down anyway.
dalv_status_code dalv_aq_queue_shutdown(dalv_hw* hw, BOOLEAN unloading);
dalv_status_code dalv_aq_set_pf_context(dalv_hw* hw, UINT8 pf_id,
                                        dalv_asq_cmd_details* cmd_details);
// *timeout (ms) is handed out on success and when firmware answered EBUSY.
dalv_status_code dalv_aq_request_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          dalv_aq_resource_access_type access, UINT32 sdp_number,
                                          UINT64* timeout, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_release_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          UINT32 sdp_number, dalv_asq_cmd_details* cmd_details);

dalv_status_code dalv_aq_set_arp_proxy_config(dalv_hw* hw, dalv_aqc_arp_proxy_data* proxy_config,
                                              dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_set_ns_proxy_table_entry(dalv_hw* hw, dalv_aqc_ns_proxy_data* ns_proxy,
                                                  dalv_asq_cmd_details* cmd_details);
// *flags (0x10 LAN address valid, 0x40 port address valid) is handed out
// whatever the status; the addresses only on success.
dalv_status_code dalv_aq_mac_address_read(dalv_hw* hw, UINT16* flags,
                                          dalv_aqc_mac_address_read_data* addrs,
                                          dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_mac_address_write(dalv_hw* hw, UINT16 flags, const UINT8* mac_addr,
                                           dalv_asq_cmd_details* cmd_details);
// Also writes 1 to the PXE-mode register, whatever firmware answered.
dalv_status_code dalv_aq_clear_pxe_mode(dalv_hw* hw, dalv_asq_cmd_details* cmd_details);
// Filter index 0-7; setting a filter needs its record.
dalv_status_code dalv_aq_set_clear_wol_filter(dalv_hw* hw, UINT8 filter_index,
                                              dalv_aqc_set_wol_filter_data* filter,
                                              BOOLEAN set_filter, BOOLEAN no_wol_tco,
                                              BOOLEAN filter_valid, BOOLEAN no_wol_tco_valid,
                                              dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_get_wake_event_reason(dalv_hw* hw, UINT16* wake_reason,
                                               dalv_asq_cmd_details* cmd_details);
// A virtual-channel message (msg may be NULL: none) to VF vfid.
dalv_status_code dalv_aq_send_msg_to_vf(dalv_hw* hw, UINT16 vfid, UINT32 v_opcode,
                                        UINT32 v_retval, UINT8* msg, UINT16 msglen,
                                        dalv_asq_cmd_details* cmd_details);
