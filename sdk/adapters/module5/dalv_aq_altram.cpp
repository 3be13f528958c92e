// The firmware's alternate-RAM commands.
#include "module5/dalv_aq_altram.h"

#include "module5/dalv_aq_command.h"

namespace {

// Builds and sends the firmware's alternate-RAM commands, each in a fresh descriptor whose
// parameter area is filled by byte offset. Direct commands carry up to two address and value pairs
// in the descriptor itself, and replies are read back from the same object after the send. The
// indirect read and write share one helper that attaches a buffer. The bandwidth query is a direct
// read at addresses worked out from the PF number.
constexpr UINT8 kResetNeeded = 0x2;
// The most dwords one buffer of 16-bit length carries.
constexpr UINT32 kMaxDwords = 0xFFFF / sizeof(UINT32);

// Each PF owns a block of 64 dwords; the bandwidth words within it.
constexpr UINT32 kPfBlockDwords = 64;
constexpr UINT32 kMaxBwDword = 15;
constexpr UINT32 kMinBwDword = 14;
constexpr UINT32 kBwValid = 0x80000000;

dalv_status_code Indirect(dalv_hw* hw, UINT16 opcode, UINT32 addr, UINT32 dw_count,
                          void* buffer) {
  if (buffer == nullptr) return DALV_ERR_PARAM;
  // Checked before the multiplication, which could wrap in 32 bits: 0x40000001 dwords would come
  // out as 4 bytes. The largest count allowed is 16383, or 65532 bytes.
  if (dw_count > kMaxDwords) return DALV_ERR_INVALID_SIZE;
  dalv_aq_command cmd(opcode);
  cmd.set<UINT32>(0, addr).set<UINT32>(4, dw_count);
  return cmd.send(hw, buffer, dw_count * sizeof(UINT32), dalv_buf_use::read, nullptr);
}

}  // namespace

dalv_status_code dalv_aq_alternate_write(dalv_hw* hw, UINT32 reg_addr0, UINT32 reg_val0,
                                         UINT32 reg_addr1, UINT32 reg_val1) {
  dalv_aq_command cmd(dalv_aqc_opc_alternate_write);
  cmd.set<UINT32>(0, reg_addr0)
      .set<UINT32>(4, reg_val0)
      .set<UINT32>(8, reg_addr1)
      .set<UINT32>(12, reg_val1);
  return cmd.send(hw, nullptr);
}

dalv_status_code dalv_aq_alternate_write_indirect(dalv_hw* hw, UINT32 addr, UINT32 dw_count,
                                                  void* buffer) {
  return Indirect(hw, dalv_aqc_opc_alternate_write_indirect, addr, dw_count, buffer);
}

dalv_status_code dalv_aq_alternate_read(dalv_hw* hw, UINT32 reg_addr0, UINT32* reg_val0,
                                        UINT32 reg_addr1, UINT32* reg_val1) {
  // Only the first output is required. The second address is sent even when reg_val1 is null, and
  // its value is then dropped. A failed send leaves both outputs untouched.
  if (reg_val0 == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_alternate_read);
  cmd.set<UINT32>(0, reg_addr0).set<UINT32>(8, reg_addr1);
  const dalv_status_code status = cmd.send(hw, nullptr);
  if (status != DALV_SUCCESS) return status;
  *reg_val0 = cmd.get<UINT32>(4);
  dalv_hand_out(reg_val1, cmd.get<UINT32>(12));
  return status;
}

// Firmware fills the buffer, yet the command carries the read flag as well.
dalv_status_code dalv_aq_alternate_read_indirect(dalv_hw* hw, UINT32 addr, UINT32 dw_count,
                                                 void* buffer) {
  return Indirect(hw, dalv_aqc_opc_alternate_read_indirect, addr, dw_count, buffer);
}

dalv_status_code dalv_aq_alternate_write_done(dalv_hw* hw, UINT8 bios_mode,
                                              BOOLEAN* reset_needed) {
  if (reset_needed == nullptr) return DALV_ERR_PARAM;
  dalv_aq_command cmd(dalv_aqc_opc_alternate_write_done);
  cmd.set<UINT8>(0, bios_mode);
  const dalv_status_code status = cmd.send(hw, nullptr);
  // The reply reuses byte 0, where bios_mode went out, so it means something only after a
  // successful send. Only bit 1 counts: 0x3 gives TRUE, 0x1 gives FALSE.
  if (status == DALV_SUCCESS) *reset_needed = (cmd.get<UINT8>(0) & kResetNeeded) != 0;
  return status;
}

dalv_status_code dalv_aq_set_oem_mode(dalv_hw* hw, UINT8 oem_mode) {
  dalv_aq_command cmd(dalv_aqc_opc_alternate_set_mode);
  cmd.set<UINT8>(0, oem_mode);
  return cmd.send(hw, nullptr);
}

dalv_status_code dalv_aq_alternate_clear(dalv_hw* hw) {
  return dalv_aq_command(dalv_aqc_opc_alternate_clear_port).send(hw, nullptr);
}

// All four pointers must be valid, as the flags are worked out from *max_bw and *min_bw whatever
// the status. After a failed read they reflect what the caller had stored there, so check the
// status first. Bit 31 stays in the words: 0x80000064 is valid and still needs masking.
dalv_status_code dalv_read_bw_from_alt_ram(dalv_hw* hw, UINT32* max_bw, UINT32* min_bw,
                                           BOOLEAN* min_valid, BOOLEAN* max_valid) {
  // PF 2 starts at dword 128, so its maximum is read at 143 and its minimum at 142.
  const UINT32 block = kPfBlockDwords * hw->pf_id;
  const dalv_status_code status =
      dalv_aq_alternate_read(hw, block + kMaxBwDword, max_bw, block + kMinBwDword, min_bw);
  *min_valid = (*min_bw & kBwValid) != 0;
  *max_valid = (*max_bw & kBwValid) != 0;
  return status;
}
