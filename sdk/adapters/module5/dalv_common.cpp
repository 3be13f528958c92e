// The 40G firmware commands.
#include "module5/dalv_common.h"

#include <cstring>

#include "module5/dalv_adminq.h"
#include "module5/dalv_osdep.h"

namespace {

// A little-endian field of the descriptor's parameter area.
template <typename T>
T Param(const dalv_aq_desc& desc, size_t offset) {
  T value;
  std::memcpy(&value, desc.params.raw + offset, sizeof value);
  return value;
}
template <typename T>
void SetParam(dalv_aq_desc& desc, size_t offset, T value) {
  std::memcpy(desc.params.raw + offset, &value, sizeof value);
}

// An NVM command's bytes at offset: bits 31:24 of the offset are refused.
constexpr UINT32 kNvmOffsetLimit = 0xFF000000;
constexpr UINT8 kNvmLastCommand = 0x1;

dalv_status_code NvmCommand(dalv_hw* hw, UINT16 opcode, UINT16 buffer_flags,
                            UINT8 module_pointer, UINT32 offset, UINT16 length, void* data,
                            BOOLEAN last_command, dalv_asq_cmd_details* cmd_details) {
  if ((offset & kNvmOffsetLimit) != 0) return DALV_ERR_PARAM;
  dalv_aq_desc desc;
  dalv_fill_default_direct_cmd_desc(&desc, opcode);
  desc.flags |= buffer_flags;
  if (length > DALV_AQ_LARGE_BUF) desc.flags |= DALV_AQ_FLAG_LB;
  SetParam<UINT8>(desc, 0, last_command ? kNvmLastCommand : 0);
  SetParam<UINT8>(desc, 1, module_pointer);
  SetParam<UINT16>(desc, 2, length);
  SetParam<UINT32>(desc, 4, offset);
  return dalv_asq_send_command(hw, &desc, data, length, cmd_details);
}

// Firmware that reports API 1.1 from version 4.2 on speaks API 1.2.
bool ReportsOldApiMinor(UINT16 fw_major, UINT16 fw_minor, UINT16 api_major, UINT16 api_minor) {
  const bool late_firmware = (fw_major == 4 && fw_minor > 1) || fw_major > 4;
  return late_firmware && api_major == 1 && api_minor == 1;
}

}  // namespace

dalv_status_code dalv_aq_get_firmware_version(dalv_hw* hw, UINT16* fw_major_version,
                                              UINT16* fw_minor_version, UINT32* fw_build,
                                              UINT16* api_major_version,
                                              UINT16* api_minor_version,
                                              dalv_asq_cmd_details* cmd_details) {
  dalv_aq_desc desc;
  dalv_fill_default_direct_cmd_desc(&desc, dalv_aqc_opc_get_version);
  const dalv_status_code status = dalv_asq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (status != DALV_SUCCESS) return status;
  const auto fw_major = Param<UINT16>(desc, 8);
  const auto fw_minor = Param<UINT16>(desc, 10);
  const auto api_major = Param<UINT16>(desc, 12);
  auto api_minor = Param<UINT16>(desc, 14);
  if (ReportsOldApiMinor(fw_major, fw_minor, api_major, api_minor)) api_minor = 2;
  if (fw_build != nullptr) *fw_build = Param<UINT32>(desc, 4);
  if (fw_major_version != nullptr) *fw_major_version = fw_major;
  if (fw_minor_version != nullptr) *fw_minor_version = fw_minor;
  if (api_major_version != nullptr) *api_major_version = api_major;
  if (api_minor_version != nullptr) *api_minor_version = api_minor;
  return DALV_SUCCESS;
}

dalv_status_code dalv_aq_queue_shutdown(dalv_hw* hw, BOOLEAN unloading) {
  dalv_aq_desc desc;
  dalv_fill_default_direct_cmd_desc(&desc, dalv_aqc_opc_queue_shutdown);
  SetParam<UINT32>(desc, 0, unloading ? 1 : 0);
  return dalv_asq_send_command(hw, &desc, nullptr, 0, nullptr);
}

dalv_status_code dalv_aq_request_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          dalv_aq_resource_access_type access, UINT32 sdp_number,
                                          UINT64* timeout, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_desc desc;
  dalv_fill_default_direct_cmd_desc(&desc, dalv_aqc_opc_request_resource);
  SetParam<UINT16>(desc, 0, resource);
  SetParam<UINT16>(desc, 2, access);
  SetParam<UINT32>(desc, 8, sdp_number);
  const dalv_status_code status = dalv_asq_send_command(hw, &desc, nullptr, 0, cmd_details);
  // A busy answer still says how long the holder keeps the resource.
  if (timeout != nullptr &&
      (status == DALV_SUCCESS || hw->aq.asq_last_status == DALV_AQ_RC_EBUSY))
    *timeout = Param<UINT32>(desc, 4);
  return status;
}

dalv_status_code dalv_aq_release_resource(dalv_hw* hw, dalv_aq_resources_ids resource,
                                          UINT32 sdp_number, dalv_asq_cmd_details* cmd_details) {
  dalv_aq_desc desc;
  dalv_fill_default_direct_cmd_desc(&desc, dalv_aqc_opc_release_resource);
  SetParam<UINT16>(desc, 0, resource);
  SetParam<UINT32>(desc, 8, sdp_number);
  return dalv_asq_send_command(hw, &desc, nullptr, 0, cmd_details);
}

dalv_status_code dalv_aq_read_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                  UINT16 length, void* data, BOOLEAN last_command,
                                  dalv_asq_cmd_details* cmd_details) {
  return NvmCommand(hw, dalv_aqc_opc_nvm_read, DALV_AQ_FLAG_BUF, module_pointer, offset, length,
                    data, last_command, cmd_details);
}

dalv_status_code dalv_aq_update_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                    UINT16 length, void* data, BOOLEAN last_command,
                                    dalv_asq_cmd_details* cmd_details) {
  return NvmCommand(hw, dalv_aqc_opc_nvm_update, DALV_AQ_FLAG_BUF | DALV_AQ_FLAG_RD,
                    module_pointer, offset, length, data, last_command, cmd_details);
}
