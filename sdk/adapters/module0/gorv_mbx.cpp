// The PF/VF mailbox.
#include "module0/gorv_mbx.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"

namespace {

// Calls a mailbox slot; an empty one is a mailbox failure.
template <typename... A>
GORV_STATUS call_slot(GORV_STATUS (*slot)(gorv_hw*, A...), gorv_hw* hw,
                      std::type_identity_t<A>... args) {
  return slot != nullptr ? slot(hw, args...) : GORV_ERR_MAILBOX;
}

// A claim: at most 11 attempts, 1 ms after each that fails.
constexpr UINT32 claim_attempts = 11;
constexpr UINT32 claim_wait_us = 1000;
constexpr UINT32 vf_poll_us = 500;

constexpr UINT32 vf_reset_bits = GORV_VFMAILBOX_RSTI | GORV_VFMAILBOX_RSTD;

constexpr UINT32 pf_buffer(UINT16 vf_number) {
  return GORV_PFMBMEM_BASE + GORV_PFMBMEM_STRIDE * vf_number;
}
constexpr UINT32 pf_control(UINT16 vf_number) { return GORV_PFMAILBOX_BASE + 4 * vf_number; }

// The server types whose ports have virtual functions.
constexpr std::array pf_mailbox_types = {gorv_T122, gorv_t124, gorv_t125};

// Whether the PF has a mailbox for the VF number: the causes have 16
// request and 16 acknowledge bits.
constexpr bool pf_has_mailbox(UINT16 vf_number) { return vf_number < GORV_MBX_VFS; }

// The check's answer, counted in counter when it found its flag.
GORV_STATUS counted(GORV_STATUS status, UINT32& counter) {
  if (status == GORV_OK) ++counter;
  return status;
}

// Claims by writing the claim bit alone and reading it back, as often as
// allowed.
template <typename ReadBack>
GORV_STATUS claim(gorv_hw* hw, UINT32 control, UINT32 bit, ReadBack read_back) {
  // A semaphore-claiming retry: every attempt writes the claim again.
  for (UINT32 attempt = 0; attempt < claim_attempts; ++attempt) {
    gorv_write_reg(hw, control, bit);
    if ((read_back() & bit) != 0) return GORV_OK;
    gorv_usec_delay(claim_wait_us);
  }
  return GORV_ERR_MAILBOX;
}

// One side of the mailbox: how it claims the buffer, how it clears the
// other side's pending flags before writing, where its buffer and control
// register are, and the control bits that tell the other side of a message
// or an acknowledgement.
struct mailbox_side {
  GORV_STATUS (*claim)(gorv_hw* hw, UINT16 mbx_id);
  GORV_STATUS (*check_for_msg)(gorv_hw* hw, UINT16 mbx_id);
  GORV_STATUS (*check_for_ack)(gorv_hw* hw, UINT16 mbx_id);
  UINT32 (*buffer)(UINT16 mbx_id);
  UINT32 (*control)(UINT16 mbx_id);
  UINT32 sent;
  UINT32 ack;
};

GORV_STATUS claim_vf(gorv_hw* hw, UINT16) { return gorv_obtain_mbx_lock_vf(hw); }
UINT32 vf_buffer(UINT16) { return GORV_VFMBMEM; }
UINT32 vf_control(UINT16) { return GORV_VFMAILBOX; }

constexpr mailbox_side pf_side = {
    gorv_obtain_mbx_lock_pf, gorv_check_for_msg_pf, gorv_check_for_ack_pf, pf_buffer,
    pf_control,              GORV_PFMAILBOX_STS,    GORV_PFMAILBOX_ACK};
constexpr mailbox_side vf_side = {claim_vf,   gorv_check_for_msg_vf, gorv_check_for_ack_vf,
                                  vf_buffer,  vf_control,            GORV_VFMAILBOX_REQ,
                                  GORV_VFMAILBOX_ACK};

// Claims (a PF's claim refuses a VF number it has no mailbox for), clears
// the pending flags (whatever the checks answer), writes the message and
// raises message sent, which gives the claim back.
GORV_STATUS send(gorv_hw* hw, const mailbox_side& side, const UINT32* msg, UINT16 size,
                 UINT16 mbx_id) {
  const GORV_STATUS status = side.claim(hw, mbx_id);
  if (status != GORV_OK) return status;
  side.check_for_msg(hw, mbx_id);
  side.check_for_ack(hw, mbx_id);
  for (UINT16 i = 0; i < size; ++i) gorv_write_reg_array(hw, side.buffer(mbx_id), i, msg[i]);
  ++hw->mbx.stats.msgs_tx;
  gorv_write_reg(hw, side.control(mbx_id), side.sent);
  return GORV_OK;
}

// Claims, reads the message and acknowledges it, which gives the claim back.
GORV_STATUS receive(gorv_hw* hw, const mailbox_side& side, UINT32* msg, UINT16 size,
                    UINT16 mbx_id) {
  const GORV_STATUS status = side.claim(hw, mbx_id);
  if (status != GORV_OK) return status;
  for (UINT16 i = 0; i < size; ++i) msg[i] = gorv_read_reg_array(hw, side.buffer(mbx_id), i);
  gorv_write_reg(hw, side.control(mbx_id), side.ack);
  ++hw->mbx.stats.msgs_rx;
  return GORV_OK;
}

// Polls a check slot; running out disarms the mailbox.
GORV_STATUS poll(gorv_hw* hw, GORV_STATUS (*check)(gorv_hw*, UINT16), UINT16 mbx_id) {
  if (hw->mbx.timeout == 0) return GORV_ERR_MAILBOX;
  if (check == nullptr) return GORV_OK;
  if (_HwxPollFor({hw->mbx.timeout, gorv_usec(hw->mbx.usec_delay), gorv_poll_order::kWaitBetween},
                  [&] { return check(hw, mbx_id) == GORV_OK; }))
    return GORV_OK;
  hw->mbx.timeout = 0;
  return GORV_ERR_MAILBOX;
}

// A side's parameters: disarmed, the counters cleared.
void set_parameters(gorv_hw* hw, UINT32 usec_delay) {
  hw->mbx.timeout = 0;
  hw->mbx.usec_delay = usec_delay;
  hw->mbx.size = GORV_VFMAILBOX_SIZE;
  hw->mbx.stats = gorv_mbx_stats{};
}

// A side's operations: read, write and the checks, with the generic posted
// pair.
struct side_operations {
  GORV_STATUS (*read)(gorv_hw*, UINT32*, UINT16, UINT16);
  GORV_STATUS (*write)(gorv_hw*, UINT32*, UINT16, UINT16);
  GORV_STATUS (*check_for_msg)(gorv_hw*, UINT16);
  GORV_STATUS (*check_for_ack)(gorv_hw*, UINT16);
  GORV_STATUS (*check_for_rst)(gorv_hw*, UINT16);
};
constexpr side_operations pf_operations = {gorv_read_mbx_pf, gorv_write_mbx_pf,
                                           gorv_check_for_msg_pf, gorv_check_for_ack_pf,
                                           gorv_check_for_rst_pf};
constexpr side_operations vf_operations = {gorv_read_mbx_vf, gorv_write_mbx_vf,
                                           gorv_check_for_msg_vf, gorv_check_for_ack_vf,
                                           gorv_check_for_rst_vf};

void install(gorv_hw* hw, const side_operations& side) {
  gorv_mbx_operations& ops = hw->mbx.ops;
  ops.read = side.read;
  ops.write = side.write;
  ops.read_posted = gorv_read_posted_mbx;
  ops.write_posted = gorv_write_posted_mbx;
  ops.check_for_msg = side.check_for_msg;
  ops.check_for_ack = side.check_for_ack;
  ops.check_for_rst = side.check_for_rst;
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the table's slots.

GORV_STATUS gorv_write_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  if (size > hw->mbx.size) return GORV_ERR_MAILBOX;
  return call_slot(hw->mbx.ops.write, hw, msg, size, mbx_id);
}

GORV_STATUS gorv_read_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return call_slot(hw->mbx.ops.read, hw, msg, std::min(size, hw->mbx.size), mbx_id);
}

GORV_STATUS gorv_check_for_msg(gorv_hw* hw, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return call_slot(hw->mbx.ops.check_for_msg, hw, mbx_id);
}

GORV_STATUS gorv_check_for_ack(gorv_hw* hw, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return call_slot(hw->mbx.ops.check_for_ack, hw, mbx_id);
}

GORV_STATUS gorv_check_for_rst(gorv_hw* hw, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return call_slot(hw->mbx.ops.check_for_rst, hw, mbx_id);
}

// ---------------------------------------------------------------------------
// Set-up.

GORV_STATUS gorv_init_mbx_ops_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mbx_operations& ops = hw->mbx.ops;
  ops.init_params = gorv_null_ops_generic;
  ops.read = gorv_null_mbx_transact;
  ops.write = gorv_null_mbx_transact;
  ops.read_posted = gorv_read_posted_mbx;
  ops.write_posted = gorv_write_posted_mbx;
  ops.check_for_msg = gorv_null_mbx_check_for_flag;
  ops.check_for_ack = gorv_null_mbx_check_for_flag;
  ops.check_for_rst = gorv_null_mbx_check_for_flag;
  return GORV_OK;
}

GORV_STATUS gorv_init_mbx_params_pf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (std::find(pf_mailbox_types.begin(), pf_mailbox_types.end(), hw->mac.type) ==
      pf_mailbox_types.end())
    return GORV_OK;
  set_parameters(hw, 0);
  install(hw, pf_operations);
  return GORV_OK;
}

GORV_STATUS gorv_init_mbx_params_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  set_parameters(hw, vf_poll_us);
  install(hw, vf_operations);
  return GORV_OK;
}

GORV_STATUS gorv_null_mbx_transact(gorv_hw*, UINT32*, UINT16, UINT16) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

GORV_STATUS gorv_null_mbx_check_for_flag(gorv_hw*, UINT16) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Polling and the posted operations.

GORV_STATUS gorv_poll_for_msg(gorv_hw* hw, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return poll(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

GORV_STATUS gorv_poll_for_ack(gorv_hw* hw, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return poll(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

GORV_STATUS gorv_read_posted_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  if (hw->mbx.ops.read == nullptr) return GORV_ERR_MAILBOX;
  if (gorv_poll_for_msg(hw, mbx_id) != GORV_OK) return GORV_ERR_MAILBOX;
  return hw->mbx.ops.read(hw, msg, std::min(size, hw->mbx.size), mbx_id);
}

GORV_STATUS gorv_write_posted_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0 || size > hw->mbx.size)
    return GORV_ERR_MAILBOX;
  const GORV_STATUS status = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (status != GORV_OK) return status;
  return gorv_poll_for_ack(hw, mbx_id);
}

// ---------------------------------------------------------------------------
// The physical function's side.

GORV_STATUS gorv_obtain_mbx_lock_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  const UINT32 control = pf_control(vf_number);
  return claim(hw, control, GORV_PFMAILBOX_PFU, [hw, control] { return gorv_read_reg(hw, control); });
}

GORV_STATUS gorv_check_for_bit_pf(gorv_hw* hw, UINT32 mask) {
  gorv_trace_entry(__func__);
  if ((gorv_read_reg(hw, GORV_MBVFICR) & mask) == 0) return GORV_ERR_MAILBOX;
  gorv_write_reg(hw, GORV_MBVFICR, mask);
  return GORV_OK;
}

GORV_STATUS gorv_check_for_msg_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  return counted(gorv_check_for_bit_pf(hw, GORV_MBVFICR_VFREQ << vf_number), hw->mbx.stats.reqs);
}

GORV_STATUS gorv_check_for_ack_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  return counted(gorv_check_for_bit_pf(hw, GORV_MBVFICR_VFACK << vf_number), hw->mbx.stats.acks);
}

GORV_STATUS gorv_check_for_rst_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  const UINT32 bit = UINT32{1} << vf_number;
  if ((gorv_read_reg(hw, GORV_VFLRE) & bit) == 0) return GORV_ERR_MAILBOX;
  gorv_write_reg(hw, GORV_VFLRE, bit);
  ++hw->mbx.stats.rsts;
  return GORV_OK;
}

GORV_STATUS gorv_write_mbx_pf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  return send(hw, pf_side, msg, size, vf_number);
}

GORV_STATUS gorv_read_mbx_pf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  return receive(hw, pf_side, msg, size, vf_number);
}

// ---------------------------------------------------------------------------
// The virtual function's side.

UINT32 gorv_read_v2p_mailbox(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32& kept = hw->dev_spec.vf.v2p_mailbox;
  const UINT32 value = gorv_read_reg(hw, GORV_VFMAILBOX) | kept;
  kept |= value & GORV_VFMAILBOX_R2C_BITS;
  return value;
}

GORV_STATUS gorv_check_for_bit_vf(gorv_hw* hw, UINT32 mask) {
  gorv_trace_entry(__func__);
  const UINT32 value = gorv_read_v2p_mailbox(hw);
  hw->dev_spec.vf.v2p_mailbox &= ~mask;
  return (value & mask) != 0 ? GORV_OK : GORV_ERR_MAILBOX;
}

GORV_STATUS gorv_check_for_msg_vf(gorv_hw* hw, UINT16) {
  gorv_trace_entry(__func__);
  return counted(gorv_check_for_bit_vf(hw, GORV_VFMAILBOX_PFSTS), hw->mbx.stats.reqs);
}

GORV_STATUS gorv_check_for_ack_vf(gorv_hw* hw, UINT16) {
  gorv_trace_entry(__func__);
  return counted(gorv_check_for_bit_vf(hw, GORV_VFMAILBOX_PFACK), hw->mbx.stats.acks);
}

GORV_STATUS gorv_check_for_rst_vf(gorv_hw* hw, UINT16) {
  gorv_trace_entry(__func__);
  return counted(gorv_check_for_bit_vf(hw, vf_reset_bits), hw->mbx.stats.rsts);
}

GORV_STATUS gorv_obtain_mbx_lock_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return claim(hw, GORV_VFMAILBOX, GORV_VFMAILBOX_VFU, [hw] { return gorv_read_v2p_mailbox(hw); });
}

GORV_STATUS gorv_write_mbx_vf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return send(hw, vf_side, msg, size, mbx_id);
}

GORV_STATUS gorv_read_mbx_vf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  gorv_trace_entry(__func__);
  return receive(hw, vf_side, msg, size, mbx_id);
}
