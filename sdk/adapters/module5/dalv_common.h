// The 40G firmware commands: one wrapper per command, each building its
// descriptor and sending it through dalv_asq_send_command.
#pragma once

#include "module5/dalv_type.h"

// The most bytes one NVM read or update carries (one 4 KB sector).
constexpr UINT32 DALV_AQ_NVM_MAX_BYTES = 4096;

dalv_status_code dalv_aq_get_firmware_version(dalv_hw* hw, UINT16* fw_major_version,
                                              UINT16* fw_minor_version, UINT32* fw_build,
                                              UINT16* api_major_version,
                                              UINT16* api_minor_version,
                                              dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_queue_shutdown(dalv_hw* hw, BOOLEAN unloading);
// *timeout (ms) is handed out on success and when firmware answered EBUSY.
dalv_status_code dalv_aq_request_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          dalv_aq_resource_access_type access, UINT32 sdp_number,
                                          UINT64* timeout, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_release_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          UINT32 sdp_number, dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_read_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                  UINT16 length, void* data, BOOLEAN last_command,
                                  dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_update_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                    UINT16 length, void* data, BOOLEAN last_command,
                                    dalv_asq_cmd_details* cmd_details);
