// The PF/VF mailbox: the family's registers and bits on the generic
// mailbox.
#include "module0/gorv_mbx.h"

#include <algorithm>
#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "pfvfmbx_i.h"

namespace {

// A claim: at most 11 attempts, 1 ms after each that fails.
constexpr UINT32 claim_attempts = 11;
constexpr UINT32 claim_wait_us = 1000;
// Handed to the VF's set-up as the pause between two checks of a poll; the PF's set-up passes 0
// instead.
constexpr UINT32 vf_poll_us = 500;

// Either bit alone counts as a reset, because the check succeeds on any bit of its mask.
constexpr UINT32 vf_reset_bits = GORV_VFMAILBOX_RSTI | GORV_VFMAILBOX_RSTD;

// A poll that runs out disarms the mailbox until the next VF reset.
constexpr HwxPfVfMailbox<gorv_hw, GORV_STATUS> family_mailbox = {
    GORV_OK,
    GORV_ERR_MAILBOX,
    gorv_read_reg,
    gorv_write_reg,
    {claim_attempts, gorv_usec(claim_wait_us), gorv_poll_order::kReadThenWait},
    GORV_VFMAILBOX,
    GORV_VFMAILBOX_R2C_BITS,
    true,
    [](gorv_hw* hw, const CHAR*, UINT16, const CHAR*) { hw->mbx.timeout = 0; },
    nullptr,
};

// No range check here: a number of 16 or more has to be stopped earlier, which
// gorv_obtain_mbx_lock_pf does.
constexpr UINT32 pf_buffer(UINT16 vf_number) {
  return GORV_PFMBMEM_BASE + GORV_PFMBMEM_STRIDE * vf_number;
}
// The control registers are one dword apart, so VF 5's lies 20 bytes after the base.
constexpr UINT32 pf_control(UINT16 vf_number) { return GORV_PFMAILBOX_BASE + 4 * vf_number; }

// The server types whose ports have virtual functions.
constexpr std::array pf_mailbox_types = {gorv_T122, gorv_t124, gorv_t125};

// Whether the PF has a mailbox for the VF number: the causes have 16
// request and 16 acknowledge bits.
constexpr bool pf_has_mailbox(UINT16 vf_number) { return vf_number < GORV_MBX_VFS; }

// Drops the mailbox id so that the VF's claim fits the same slot as the PF's, which needs a VF
// number.
GORV_STATUS claim_vf(gorv_hw* hw, UINT16) { return gorv_obtain_mbx_lock_vf(hw); }
// A VF sees a single buffer and a single control register, so both address functions ignore the
// number they are given.
UINT32 vf_buffer(UINT16) { return GORV_VFMBMEM; }
UINT32 vf_control(UINT16) { return GORV_VFMAILBOX; }

// A PF's claim refuses a VF number it has no mailbox for.
constexpr HwxPfVfMailboxSide<gorv_hw, GORV_STATUS> pf_side = {
    pf_buffer,
    pf_control,
    GORV_PFMAILBOX_STS,
    GORV_PFMAILBOX_ACK,
    gorv_obtain_mbx_lock_pf,
    gorv_check_for_msg_pf,
    gorv_check_for_ack_pf,
};
// Filled by position in the same order as pf_side. Where the PF uses its STS bit the VF uses REQ,
// and the remaining entries are the VF's own counterparts.
constexpr HwxPfVfMailboxSide<gorv_hw, GORV_STATUS> vf_side = {
    vf_buffer,
    vf_control,
    GORV_VFMAILBOX_REQ,
    GORV_VFMAILBOX_ACK,
    claim_vf,
    gorv_check_for_msg_vf,
    gorv_check_for_ack_vf,
};

// Each side's operations, with the generic posted pair.
constexpr gorv_mbx_operations pf_operations = {
    nullptr,
    gorv_read_mbx_pf,
    gorv_write_mbx_pf,
    gorv_read_posted_mbx,
    gorv_write_posted_mbx,
    gorv_check_for_msg_pf,
    gorv_check_for_ack_pf,
    gorv_check_for_rst_pf,
};
// The slots are positional, and the three checks share one signature, so swapping two of them
// would still compile while reporting the wrong event. The order matches the table built in
// gorv_init_mbx_ops_generic.
constexpr gorv_mbx_operations vf_operations = {
    nullptr,
    gorv_read_mbx_vf,
    gorv_write_mbx_vf,
    gorv_read_posted_mbx,
    gorv_write_posted_mbx,
    gorv_check_for_msg_vf,
    gorv_check_for_ack_vf,
    gorv_check_for_rst_vf,
};

// The PF's check of the VF's bit of cause (the VF's request or acknowledge
// bit) in the causes, counted in counter when found; a VF number without a
// mailbox is a failure and touches nothing.
GORV_STATUS counted_vf_cause(gorv_hw* hw, UINT16 vf_number, UINT32 cause, UINT32& counter) {
  // The range test precedes the shift below, because a number of 16 or more would move the bit out
  // of its group of 16 and test something else.
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  // For VF 3 the cause bit moves up three places, so only that VF's bit is tested and cleared, and
  // causes pending for other VFs stay.
  return _HwxMailboxCounted(family_mailbox, gorv_check_for_bit_pf(hw, cause << vf_number), counter);
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the table's slots.

GORV_STATUS gorv_write_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  // __func__ is passed down because inside the helper it would name the helper instead of this
  // function.
  return _HwxMailboxWrite(family_mailbox, __func__, hw, msg, size, mbx_id);
}

GORV_STATUS gorv_read_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxRead(family_mailbox, __func__, hw, msg, size, mbx_id);
}

GORV_STATUS gorv_check_for_msg(gorv_hw* hw, UINT16 mbx_id) {
  // The slot is looked up at each call, so whether the PF's, the VF's or the empty check runs
  // depends on which set-up last filled the table.
  return _HwxMailboxCall(family_mailbox, __func__, hw->mbx.ops.check_for_msg, hw, mbx_id);
}

GORV_STATUS gorv_check_for_ack(gorv_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxCall(family_mailbox, __func__, hw->mbx.ops.check_for_ack, hw, mbx_id);
}

GORV_STATUS gorv_check_for_rst(gorv_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxCall(family_mailbox, __func__, hw->mbx.ops.check_for_rst, hw, mbx_id);
}

// ---------------------------------------------------------------------------
// Set-up.

GORV_STATUS gorv_init_mbx_ops_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Replaces the whole table, so this has to run before a side's set-up or it would undo it. The
  // posted pair can be real even here, since it polls through the table's own check slots.
  hw->mbx.ops = {gorv_null_ops_generic,        gorv_null_mbx_transact,
                 gorv_null_mbx_transact,       gorv_read_posted_mbx,
                 gorv_write_posted_mbx,        gorv_null_mbx_check_for_flag,
                 gorv_null_mbx_check_for_flag, gorv_null_mbx_check_for_flag};
  return GORV_OK;
}

GORV_STATUS gorv_init_mbx_params_pf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // On other types the table stays as it was and the answer is still 0, so the status does not
  // tell a caller whether a mailbox was set up.
  if (std::find(pf_mailbox_types.begin(), pf_mailbox_types.end(), hw->mac.type) ==
      pf_mailbox_types.end())
    return GORV_OK;
  _HwxMailboxSetUp(hw, 0, GORV_VFMAILBOX_SIZE, pf_operations);
  return GORV_OK;
}

GORV_STATUS gorv_init_mbx_params_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Unlike the PF's set-up this does not look at the MAC type, so calling it on the right kind of
  // function is up to the caller.
  _HwxMailboxSetUp(hw, vf_poll_us, GORV_VFMAILBOX_SIZE, vf_operations);
  return GORV_OK;
}

// msg is left untouched, so after an empty read the caller's buffer holds its old contents in
// spite of the 0.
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
  // The check comes from the table, so one poll serves both the PF and the VF. When it runs out,
  // the function in family_mailbox sets mbx.timeout to 0.
  return _HwxMailboxPoll(family_mailbox, __func__, hw, hw->mbx.ops.check_for_msg, mbx_id,
                         "message");
}

GORV_STATUS gorv_poll_for_ack(gorv_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxPoll(family_mailbox, __func__, hw, hw->mbx.ops.check_for_ack, mbx_id, "ack");
}

GORV_STATUS gorv_read_posted_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  // Waiting is done through gorv_poll_for_msg, so a wait that runs out here disarms the mailbox
  // for later posted calls as well.
  return _HwxMailboxReadPosted(family_mailbox, __func__, hw, msg, size, mbx_id, gorv_poll_for_msg);
}

GORV_STATUS gorv_write_posted_mbx(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  // The wait for the acknowledgement follows the write, so a failure can mean that the message was
  // placed in the buffer but not acknowledged in time.
  return _HwxMailboxWritePosted(family_mailbox, __func__, hw, msg, size, mbx_id, gorv_poll_for_ack);
}

// ---------------------------------------------------------------------------
// The physical function's side.

GORV_STATUS gorv_obtain_mbx_lock_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  // Reads and writes reach this test through the claim in pf_side, which is why gorv_read_mbx_pf
  // and gorv_write_mbx_pf have none of their own.
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  const UINT32 control = pf_control(vf_number);
  // A plain register read is enough for the PF; the VF's claim has to go through its kept flags
  // instead.
  return _HwxMailboxClaim(family_mailbox, hw, control, GORV_PFMAILBOX_PFU,
                          [hw, control] { return gorv_read_reg(hw, control); });
}

GORV_STATUS gorv_check_for_bit_pf(gorv_hw* hw, UINT32 mask) {
  gorv_trace_entry(__func__);
  // The mask may hold bits of several VFs, and this function does not check it. Callers that start
  // from a VF number build the mask in counted_vf_cause.
  return _HwxMailboxTakeBits(family_mailbox, hw, GORV_MBVFICR, GORV_MBVFICR, mask);
}

GORV_STATUS gorv_check_for_msg_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  return counted_vf_cause(hw, vf_number, GORV_MBVFICR_VFREQ, hw->mbx.stats.reqs);
}

GORV_STATUS gorv_check_for_ack_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  return counted_vf_cause(hw, vf_number, GORV_MBVFICR_VFACK, hw->mbx.stats.acks);
}

GORV_STATUS gorv_check_for_rst_pf(gorv_hw* hw, UINT16 vf_number) {
  gorv_trace_entry(__func__);
  // Resets have their own register with one bit per VF, so counted_vf_cause does not fit and the
  // range is tested here. VF 3 is bit 0x8.
  if (!pf_has_mailbox(vf_number)) return GORV_ERR_MAILBOX;
  return _HwxMailboxCounted(
      family_mailbox,
      _HwxMailboxTakeBits(family_mailbox, hw, GORV_VFLRE, GORV_VFLRE, UINT32{1} << vf_number),
      hw->mbx.stats.rsts);
}

GORV_STATUS gorv_write_mbx_pf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  return _HwxMailboxSend(family_mailbox, pf_side, __func__, hw, msg, size, vf_number);
}

GORV_STATUS gorv_read_mbx_pf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  return _HwxMailboxReceive(family_mailbox, pf_side, __func__, hw, msg, size, vf_number);
}

// ---------------------------------------------------------------------------
// The virtual function's side.

UINT32 gorv_read_v2p_mailbox(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Reading the register clears some of its flags, so every VF read goes through here; a direct
  // read elsewhere could lose a message or reset notice.
  return _HwxMailboxReadKept(family_mailbox, hw, hw->dev_spec.vf.v2p_mailbox);
}

GORV_STATUS gorv_check_for_bit_vf(gorv_hw* hw, UINT32 mask) {
  gorv_trace_entry(__func__);
  // Only mask's bits leave the kept flags. If one read shows both a message and an
  // acknowledgement, checking for the message leaves the acknowledgement for
  // gorv_check_for_ack_vf.
  return _HwxMailboxConsume(family_mailbox, gorv_read_v2p_mailbox(hw), hw->dev_spec.vf.v2p_mailbox,
                            mask);
}

// The mailbox id is unnamed because a VF has one mailbox; the parameter is there to fit the
// table's slot.
GORV_STATUS gorv_check_for_msg_vf(gorv_hw* hw, UINT16) {
  gorv_trace_entry(__func__);
  return _HwxMailboxCounted(family_mailbox, gorv_check_for_bit_vf(hw, GORV_VFMAILBOX_PFSTS),
                            hw->mbx.stats.reqs);
}

GORV_STATUS gorv_check_for_ack_vf(gorv_hw* hw, UINT16) {
  gorv_trace_entry(__func__);
  return _HwxMailboxCounted(family_mailbox, gorv_check_for_bit_vf(hw, GORV_VFMAILBOX_PFACK),
                            hw->mbx.stats.acks);
}

GORV_STATUS gorv_check_for_rst_vf(gorv_hw* hw, UINT16) {
  gorv_trace_entry(__func__);
  // Consumes both reset bits together, so a reset that shows both at once is counted once.
  return _HwxMailboxCounted(family_mailbox, gorv_check_for_bit_vf(hw, vf_reset_bits),
                            hw->mbx.stats.rsts);
}

GORV_STATUS gorv_obtain_mbx_lock_vf(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The claim reads the register repeatedly, and each read can clear flags. Going through
  // gorv_read_v2p_mailbox saves them for the later checks.
  return _HwxMailboxClaim(family_mailbox, hw, GORV_VFMAILBOX, GORV_VFMAILBOX_VFU,
                          [hw] { return gorv_read_v2p_mailbox(hw); });
}

GORV_STATUS gorv_write_mbx_vf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  // mbx_id passes through to vf_side, whose functions all ignore it.
  return _HwxMailboxSend(family_mailbox, vf_side, __func__, hw, msg, size, mbx_id);
}

GORV_STATUS gorv_read_mbx_vf(gorv_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxReceive(family_mailbox, vf_side, __func__, hw, msg, size, mbx_id);
}
