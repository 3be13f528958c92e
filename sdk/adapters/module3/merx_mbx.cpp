// The 10G family's PF/VF mailbox.
#include "module3/merx_mbx.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "module3/merx_binding.h"

namespace {

// Calls a mailbox slot; an empty one is a mailbox failure.
template <typename... A>
MERX_STATUS CallSlot(MERX_STATUS (*slot)(merx_hw*, A...), merx_hw* hw,
                     std::type_identity_t<A>... args) {
  return slot != nullptr ? slot(hw, args...) : MERX_ERR_MBX;
}

constexpr UINT32 kVfResetBits = MERX_VFMAILBOX_RSTI | MERX_VFMAILBOX_RSTD;

// Where a physical function reads its VFs' reset events, by MAC type; the
// types without a mailbox have no row.
struct ResetEventRow {
  merx_mac_type type;
  UINT32 (*reg)(UINT32 index);
};
constexpr std::array kResetEventRows = {
    ResetEventRow{merx_mac_T312EB, MERX_VFLRE},    ResetEventRow{merx_mac_T314, MERX_VFLREC},
    ResetEventRow{merx_mac_T315, MERX_VFLREC},     ResetEventRow{merx_mac_T315EM_x, MERX_VFLREC},
    ResetEventRow{merx_mac_T315EM_a, MERX_VFLREC},
};

const ResetEventRow* ResetEventRowOf(merx_mac_type type) {
  const auto row = std::find_if(kResetEventRows.begin(), kResetEventRows.end(),
                                [type](const ResetEventRow& row) { return row.type == type; });
  return row == kResetEventRows.end() ? nullptr : &*row;
}

// Polls a check slot: at most mbx.timeout checks with mbx.usec_delay
// between them.
MERX_STATUS Poll(merx_hw* hw, MERX_STATUS (*check)(merx_hw*, UINT16), UINT16 mbx_id,
                 const CHAR* function, const CHAR* what) {
  if (hw->mbx.timeout == 0) return MERX_ERR_MBX;
  if (check == nullptr) return MERX_SUCCESS;
  if (merx_poll_until(
          hw, {hw->mbx.timeout, merx_usec(hw->mbx.usec_delay), merx_poll_order::kWaitBetween},
          [&] { return check(hw, mbx_id) == MERX_SUCCESS; }, [](bool done) { return done; }))
    return MERX_SUCCESS;
  merx_debug("%s: Polling for VF%d mailbox %s timedout\n", function, mbx_id, what);
  return MERX_ERR_MBX;
}

// A set-up's common part: the counters cleared, the parameters set.
void SetParameters(merx_hw* hw, UINT32 usec_delay) {
  hw->mbx.stats = merx_mbx_stats{};
  hw->mbx.timeout = 0;
  hw->mbx.usec_delay = usec_delay;
  hw->mbx.size = MERX_VFMAILBOX_SIZE;
  merx_init_mbx_ops_generic(hw);
}

// The check's answer, counted in counter when it found its bit.
MERX_STATUS Counted(MERX_STATUS status, UINT32& counter) {
  if (status == MERX_SUCCESS) ++counter;
  return status;
}

// One side of the mailbox: how it claims the buffer, where the buffer and
// its control register are, and the control bits that tell the other side
// of a message or an acknowledgement.
struct MailboxSide {
  MERX_STATUS (*claim)(merx_hw* hw, UINT16 mbx_id);
  MERX_STATUS (*check_for_msg)(merx_hw* hw, UINT16 mbx_id);
  MERX_STATUS (*check_for_ack)(merx_hw* hw, UINT16 mbx_id);
  UINT32 (*buffer)(UINT16 mbx_id);
  UINT32 (*control)(UINT16 mbx_id);
  UINT32 sent;
  UINT32 ack;
};

MERX_STATUS ClaimVf(merx_hw* hw, UINT16) { return merx_obtain_mbx_lock_vf(hw); }
UINT32 PfBuffer(UINT16 vf_number) { return MERX_PFMBMEM(vf_number); }
UINT32 PfControl(UINT16 vf_number) { return MERX_PFMAILBOX(vf_number); }
UINT32 VfBuffer(UINT16) { return MERX_VFMBMEM; }
UINT32 VfControl(UINT16) { return MERX_VFMAILBOX; }

constexpr MailboxSide kPfSide = {
    merx_obtain_mbx_lock_pf, merx_check_for_msg_pf, merx_check_for_ack_pf, PfBuffer, PfControl,
    MERX_PFMAILBOX_STS,      MERX_PFMAILBOX_ACK};
constexpr MailboxSide kVfSide = {ClaimVf,   merx_check_for_msg_vf, merx_check_for_ack_vf, VfBuffer,
                                 VfControl, MERX_VFMAILBOX_REQ,    MERX_VFMAILBOX_ACK};

// Claims, clears the pending indications (whatever they answer), writes the
// message and raises message sent, which gives the claim up.
MERX_STATUS Send(merx_hw* hw, const MailboxSide& side, const UINT32* msg, UINT16 size,
                 UINT16 mbx_id) {
  const MERX_STATUS status = side.claim(hw, mbx_id);
  if (status != MERX_SUCCESS) return status;
  side.check_for_msg(hw, mbx_id);
  side.check_for_ack(hw, mbx_id);
  for (UINT16 i = 0; i < size; ++i) merx_write_reg(hw, side.buffer(mbx_id) + 4 * i, msg[i]);
  ++hw->mbx.stats.msgs_tx;
  merx_write_reg(hw, side.control(mbx_id), side.sent);
  return MERX_SUCCESS;
}

// Claims, reads the message and acknowledges it, which gives the claim up.
MERX_STATUS Receive(merx_hw* hw, const MailboxSide& side, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  const MERX_STATUS status = side.claim(hw, mbx_id);
  if (status != MERX_SUCCESS) return status;
  for (UINT16 i = 0; i < size; ++i) msg[i] = merx_read_reg(hw, side.buffer(mbx_id) + 4 * i);
  merx_write_reg(hw, side.control(mbx_id), side.ack);
  ++hw->mbx.stats.msgs_rx;
  return MERX_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the record's slots.

MERX_STATUS merx_read_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return CallSlot(hw->mbx.ops.read, hw, msg, std::min(size, hw->mbx.size), mbx_id);
}

// An empty write slot is a failure, as for a read: the message was never
// written.
MERX_STATUS merx_write_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  if (size > hw->mbx.size) {
    merx_debug("%s: Invalid mailbox message size %d\n", __func__, size);
    return MERX_ERR_MBX;
  }
  return CallSlot(hw->mbx.ops.write, hw, msg, size, mbx_id);
}

MERX_STATUS merx_check_for_msg(merx_hw* hw, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return CallSlot(hw->mbx.ops.check_for_msg, hw, mbx_id);
}

MERX_STATUS merx_check_for_ack(merx_hw* hw, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return CallSlot(hw->mbx.ops.check_for_ack, hw, mbx_id);
}

MERX_STATUS merx_check_for_rst(merx_hw* hw, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return CallSlot(hw->mbx.ops.check_for_rst, hw, mbx_id);
}

MERX_STATUS merx_poll_for_msg(merx_hw* hw, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return Poll(hw, hw->mbx.ops.check_for_msg, mbx_id, __func__, "message");
}

MERX_STATUS merx_poll_for_ack(merx_hw* hw, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return Poll(hw, hw->mbx.ops.check_for_ack, mbx_id, __func__, "ack");
}

MERX_STATUS merx_read_posted_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  if (hw->mbx.ops.read == nullptr) return MERX_ERR_MBX;
  const MERX_STATUS status = merx_poll_for_msg(hw, mbx_id);
  if (status != MERX_SUCCESS) return status;
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

MERX_STATUS merx_write_posted_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) return MERX_ERR_MBX;
  const MERX_STATUS status = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (status != MERX_SUCCESS) return status;
  return merx_poll_for_ack(hw, mbx_id);
}

// ---------------------------------------------------------------------------
// Set-up.

void merx_init_mbx_ops_generic(merx_hw* hw) {
  hw->mbx.ops.read_posted = merx_read_posted_mbx;
  hw->mbx.ops.write_posted = merx_write_posted_mbx;
}

void merx_init_mbx_params_pf(merx_hw* hw) {
  if (ResetEventRowOf(hw->mac.type) == nullptr) return;
  SetParameters(hw, 0);
  merx_mbx_operations& ops = hw->mbx.ops;
  ops.read = merx_read_mbx_pf;
  ops.write = merx_write_mbx_pf;
  ops.check_for_msg = merx_check_for_msg_pf;
  ops.check_for_ack = merx_check_for_ack_pf;
  ops.check_for_rst = merx_check_for_rst_pf;
}

void merx_init_mbx_params_vf(merx_hw* hw) {
  constexpr UINT32 kVfPollMicroseconds = 500;
  SetParameters(hw, kVfPollMicroseconds);
  merx_mbx_operations& ops = hw->mbx.ops;
  ops.read = merx_read_mbx_vf;
  ops.write = merx_write_mbx_vf;
  ops.check_for_msg = merx_check_for_msg_vf;
  ops.check_for_ack = merx_check_for_ack_vf;
  ops.check_for_rst = merx_check_for_rst_vf;
}

// ---------------------------------------------------------------------------
// The physical function's side.

MERX_STATUS merx_obtain_mbx_lock_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_PFMAILBOX(vf_number), MERX_PFMAILBOX_PFU);
  if ((merx_read_reg(hw, MERX_PFMAILBOX(vf_number)) & MERX_PFMAILBOX_PFU) != 0) return MERX_SUCCESS;
  merx_debug("%s: Failed to obtain mailbox lock for VF%d\n", __func__, vf_number);
  return MERX_ERR_MBX;
}

MERX_STATUS merx_check_for_bit_pf(merx_hw* hw, UINT32 mask, INT32 index) {
  const UINT32 reg = MERX_PFMBICR(static_cast<UINT32>(index));
  if ((merx_read_reg(hw, reg) & mask) == 0) return MERX_ERR_MBX;
  merx_write_reg(hw, reg, mask);
  return MERX_SUCCESS;
}

MERX_STATUS merx_check_for_msg_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  const UINT32 shift = vf_number % MERX_PFMBICR_VFS_PER_REG;
  const auto index = static_cast<INT32>(vf_number / MERX_PFMBICR_VFS_PER_REG);
  return Counted(merx_check_for_bit_pf(hw, MERX_PFMBICR_VFREQ << shift, index), hw->mbx.stats.reqs);
}

MERX_STATUS merx_check_for_ack_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  const UINT32 shift = vf_number % MERX_PFMBICR_VFS_PER_REG;
  const auto index = static_cast<INT32>(vf_number / MERX_PFMBICR_VFS_PER_REG);
  return Counted(merx_check_for_bit_pf(hw, MERX_PFMBICR_VFACK << shift, index), hw->mbx.stats.acks);
}

MERX_STATUS merx_check_for_rst_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  const ResetEventRow* row = ResetEventRowOf(hw->mac.type);
  if (row == nullptr) return MERX_ERR_MBX;
  const UINT32 index = vf_number / MERX_VFLRE_VFS_PER_REG;
  const UINT32 bit = UINT32{1} << (vf_number % MERX_VFLRE_VFS_PER_REG);
  if ((merx_read_reg(hw, row->reg(index)) & bit) == 0) return MERX_ERR_MBX;
  merx_write_reg(hw, MERX_VFLREC(index), bit);
  ++hw->mbx.stats.rsts;
  return MERX_SUCCESS;
}

MERX_STATUS merx_write_mbx_pf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  merx_trace_entry(__func__);
  return Send(hw, kPfSide, msg, size, vf_number);
}

MERX_STATUS merx_read_mbx_pf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  merx_trace_entry(__func__);
  return Receive(hw, kPfSide, msg, size, vf_number);
}

// ---------------------------------------------------------------------------
// The virtual function's side.

UINT32 merx_read_v2p_mailbox(merx_hw* hw) {
  const UINT32 value = merx_read_reg(hw, MERX_VFMAILBOX) | hw->mbx.v2p_mailbox;
  hw->mbx.v2p_mailbox |= value & MERX_VFMAILBOX_R2C_BITS;
  return value;
}

MERX_STATUS merx_check_for_bit_vf(merx_hw* hw, UINT32 mask) {
  const UINT32 value = merx_read_v2p_mailbox(hw);
  hw->mbx.v2p_mailbox &= ~mask;
  return (value & mask) != 0 ? MERX_SUCCESS : MERX_ERR_MBX;
}

MERX_STATUS merx_check_for_msg_vf(merx_hw* hw, UINT16) {
  merx_trace_entry(__func__);
  return Counted(merx_check_for_bit_vf(hw, MERX_VFMAILBOX_PFSTS), hw->mbx.stats.reqs);
}

MERX_STATUS merx_check_for_ack_vf(merx_hw* hw, UINT16) {
  merx_trace_entry(__func__);
  return Counted(merx_check_for_bit_vf(hw, MERX_VFMAILBOX_PFACK), hw->mbx.stats.acks);
}

MERX_STATUS merx_check_for_rst_vf(merx_hw* hw, UINT16) {
  merx_trace_entry(__func__);
  return Counted(merx_check_for_bit_vf(hw, kVfResetBits), hw->mbx.stats.rsts);
}

MERX_STATUS merx_obtain_mbx_lock_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_VFMAILBOX, MERX_VFMAILBOX_VFU);
  return (merx_read_v2p_mailbox(hw) & MERX_VFMAILBOX_VFU) != 0 ? MERX_SUCCESS : MERX_ERR_MBX;
}

MERX_STATUS merx_write_mbx_vf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return Send(hw, kVfSide, msg, size, mbx_id);
}

MERX_STATUS merx_read_mbx_vf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  merx_trace_entry(__func__);
  return Receive(hw, kVfSide, msg, size, mbx_id);
}
