// The firmware's NVM commands: read, erase, update, the configuration
// records and the OEM post-update step.
#pragma once

#include "module5/dalv_type.h"

// Offsets are 24-bit byte offsets in the area of module_pointer; one with
// any of bits 31:24 set is refused.
dalv_status_code dalv_aq_read_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                  UINT16 length, void* data, BOOLEAN last_command,
                                  dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_erase_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                   UINT16 length, BOOLEAN last_command,
                                   dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_update_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                    UINT16 length, void* data, BOOLEAN last_command,
                                    dalv_asq_cmd_details* cmd_details);
// The configuration commands' flags: what a read reads (one record by ID
// or all; feature records or immediate fields), and what a write carries.
constexpr UINT8 DALV_NVM_CONFIG_READ_ONE_FEATURE = 0;
constexpr UINT8 DALV_NVM_CONFIG_READ_ALL_FEATURES = 1;
constexpr UINT8 DALV_NVM_CONFIG_READ_ONE_FIELD = 2;
constexpr UINT8 DALV_NVM_CONFIG_READ_ALL_FIELDS = 3;
constexpr UINT8 DALV_NVM_CONFIG_FEATURES = 0;
constexpr UINT8 DALV_NVM_CONFIG_IMMEDIATE_FIELDS = 1;

// field_id's upper 16 bits go only with flag bit 1 (a range of fields).
dalv_status_code dalv_aq_read_nvm_config(dalv_hw* hw, UINT8 cmd_flags, UINT32 field_id,
                                         void* data, UINT16 buf_size, UINT16* element_count,
                                         dalv_asq_cmd_details* cmd_details);
dalv_status_code dalv_aq_write_nvm_config(dalv_hw* hw, UINT8 cmd_flags, void* data,
                                          UINT16 buf_size, UINT16 element_count,
                                          dalv_asq_cmd_details* cmd_details);
// Firmware without the step (ESRCH) gives DALV_ERR_NOT_IMPLEMENTED.
dalv_status_code dalv_aq_oem_post_update(dalv_hw* hw, dalv_asq_cmd_details* cmd_details);
