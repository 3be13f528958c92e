// The firmware's debug commands.
#include "module5/dalv_aq_debug.h"

#include "module5/dalv_aq_command.h"

// Sends the firmware's debug commands: register read, write and modify, and a dump of internal
// tables into a caller's buffer. Each call fills a descriptor, sends it and takes results from
// that same descriptor only when the send succeeded. Register values of 64 bits travel as two
// dwords, the high half at offset 8 and the low half at 12.
dalv_status_code dalv_aq_debug_read_register(dalv_hw* hw, UINT32 reg_addr, UINT64* reg_val,
                                             dalv_asq_cmd_details* cmd_details) {
  if (reg_val == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_debug_read_reg);
  cmd.set<UINT32>(4, reg_addr);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  if (status == DALV_SUCCESS) *reg_val = UINT64{cmd.get<UINT32>(8)} << 32 | cmd.get<UINT32>(12);
  return status;
}

dalv_status_code dalv_aq_debug_write_register(dalv_hw* hw, UINT32 reg_addr, UINT64 reg_val,
                                              dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_debug_write_reg);
  // 0x1122334455667788 goes out as 0x11223344 at offset 8 and 0x55667788 at 12, matching the order
  // the read uses.
  cmd.set<UINT32>(4, reg_addr)
      .set<UINT32>(8, static_cast<UINT32>(reg_val >> 32))
      .set<UINT32>(12, static_cast<UINT32>(reg_val));
  return cmd.send(hw, cmd_details);
}

// Both masks travel in one command, so the caller needs no read and write of its own. reg_val may
// be null.
dalv_status_code dalv_aq_debug_modify_register(dalv_hw* hw, UINT32 reg_addr, UINT32 clear_mask,
                                               UINT32 set_mask, UINT32* reg_val,
                                               dalv_asq_cmd_details* cmd_details) {
  dalv_aq_command cmd(dalv_aqc_opc_debug_modify_reg);
  cmd.set<UINT32>(0, reg_addr).set<UINT32>(8, clear_mask).set<UINT32>(12, set_mask);
  const dalv_status_code status = cmd.send(hw, cmd_details);
  if (status == DALV_SUCCESS) dalv_hand_out(reg_val, cmd.get<UINT32>(4));
  return status;
}

// The reply returns the next table and index in the fields that carried table_id and start_index,
// so a caller can feed them into the next call. The three outputs may each be null and are left
// alone on failure.
dalv_status_code dalv_aq_debug_dump(dalv_hw* hw, UINT8 cluster_id, UINT8 table_id,
                                    UINT32 start_index, UINT16 buff_size, void* buff,
                                    UINT16* ret_buff_size, UINT8* ret_next_table,
                                    UINT32* ret_next_index, dalv_asq_cmd_details* cmd_details) {
  if (buff_size == 0 || buff == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_debug_dump_internals);
  cmd.set<UINT8>(0, cluster_id).set<UINT8>(1, table_id).set<UINT32>(4, start_index);
  cmd.desc().datalen = buff_size;
  const dalv_status_code status =
      cmd.send(hw, buff, buff_size, dalv_buf_use::written, cmd_details);
  if (status != DALV_SUCCESS) return status;
  // datalen held the buffer's size on the way out; after the send it is read again as the returned
  // size.
  dalv_hand_out(ret_buff_size, cmd.desc().datalen);
  dalv_hand_out(ret_next_table, cmd.get<UINT8>(1));
  dalv_hand_out(ret_next_index, cmd.get<UINT32>(4));
  return status;
}
