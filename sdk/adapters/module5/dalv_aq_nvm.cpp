// The firmware's NVM commands.
#include "module5/dalv_aq_nvm.h"

#include <optional>

#include "module5/dalv_aq_command.h"

namespace {

// An NVM command's offset: bits 31:24 are refused.
constexpr UINT32 kNvmOffsetLimit = 0xFF000000;
// Bit 0 of the command's first byte, set from the caller's last_command.
constexpr UINT8 kNvmLastCommand = 0x1;
// Tested in the caller's cmd_flags, which go to firmware unchanged as well.
constexpr UINT8 kConfigFieldRange = 0x2;

// The command's fields; the bytes go with it when use is given.
dalv_status_code NvmCommand(dalv_hw* hw, UINT16 opcode, std::optional<dalv_buf_use> use,
                            UINT8 module_pointer, UINT32 offset, UINT16 length, void* data,
                            BOOLEAN last_command, dalv_asq_cmd_details* cmd_details) {
  // Only the start is checked, not offset plus length: 0x00FFFFFF passes, 0x01000000 is refused
  // before anything is sent.
  if ((offset & kNvmOffsetLimit) != 0) return DALV_ERR_PARAM;
  dalv_aq_command cmd(opcode);
  cmd.set<UINT8>(0, last_command ? kNvmLastCommand : 0)
      .set<UINT8>(1, module_pointer)
      .set<UINT16>(2, length)
      .set<UINT32>(4, offset);
  // Without a use there is no buffer, and data is ignored. The length has already gone into the
  // command at offset 2, so firmware still learns how much is meant.
  if (!use) return cmd.send(hw, cmd_details);
  return cmd.send(hw, data, length, *use, cmd_details);
}

}  // namespace

dalv_status_code dalv_aq_read_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                  UINT16 length, void* data, BOOLEAN last_command,
                                  dalv_asq_cmd_details* cmd_details) {
  // The buffer is the one firmware writes, so data must have room for length bytes.
  return NvmCommand(hw, dalv_aqc_opc_nvm_read, dalv_buf_use::written, module_pointer, offset,
                    length, data, last_command, cmd_details);
}

dalv_status_code dalv_aq_erase_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                   UINT16 length, BOOLEAN last_command,
                                   dalv_asq_cmd_details* cmd_details) {
  // An erase moves no data, so it gives no buffer use; its length only says how much to erase.
  return NvmCommand(hw, dalv_aqc_opc_nvm_erase, std::nullopt, module_pointer, offset, length,
                    nullptr, last_command, cmd_details);
}

dalv_status_code dalv_aq_update_nvm(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                    UINT16 length, void* data, BOOLEAN last_command,
                                    dalv_asq_cmd_details* cmd_details) {
  // Differs from the read in opcode and direction: firmware takes length bytes out of data.
  return NvmCommand(hw, dalv_aqc_opc_nvm_update, dalv_buf_use::read, module_pointer, offset,
                    length, data, last_command, cmd_details);
}

dalv_status_code dalv_aq_read_nvm_config(dalv_hw* hw, UINT8 cmd_flags, UINT32 field_id,
                                         void* data, UINT16 buf_size, UINT16* element_count,
                                         dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_nvm_config_read);
  const bool range = (cmd_flags & kConfigFieldRange) != 0;
  // field_id is split into two 16-bit halves. With 0x00120005 and the range flag, offset 4 gets
  // 0x0005 and offset 6 gets 0x0012; without the flag, offset 6 gets 0.
  cmd.set<UINT16>(0, cmd_flags)
      .set<UINT16>(4, static_cast<UINT16>(field_id))
      .set<UINT16>(6, range ? static_cast<UINT16>(field_id >> 16) : UINT16{0});
  const dalv_status_code status =
      cmd.send(hw, data, buf_size, dalv_buf_use::written, cmd_details);
  // The count comes back at offset 2, the same place where the write command sends its own count.
  if (status == DALV_SUCCESS) dalv_hand_out(element_count, cmd.get<UINT16>(2));
  return status;
}

dalv_status_code dalv_aq_write_nvm_config(dalv_hw* hw, UINT8 cmd_flags, void* data,
                                          UINT16 buf_size, UINT16 element_count,
                                          dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_nvm_config_write);
  cmd.set<UINT16>(0, cmd_flags).set<UINT16>(2, element_count);
  // buf_size counts bytes and element_count counts records; neither is checked against the other
  // here.
  return cmd.send(hw, data, buf_size, dalv_buf_use::read, cmd_details);
}

dalv_status_code dalv_aq_oem_post_update(dalv_hw* hw, dalv_asq_cmd_details* cmd_details) {
  const dalv_status_code status =
      dalv_aq_command(dalv_aqc_opc_oem_post_update).send(hw, cmd_details);
  // Only ESRCH is translated, so a caller can tell an absent step from a failed one; other
  // statuses pass through unchanged.
  return dalv_aq_answered(hw, status, DALV_AQ_RC_ESRCH) ? DALV_ERR_NOT_IMPLEMENTED : status;
}
