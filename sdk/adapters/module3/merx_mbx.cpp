// The 10G family's PF/VF mailbox.
#include "module3/merx_mbx.h"

#include <algorithm>
#include <array>

#include "module3/merx_binding.h"
#include "pfvfmbx_i.h"

namespace {

// Binds the generic _HwxMailbox helpers to this family's registers, for a physical function and
// for a virtual function. Callers enter through the wrappers that dispatch on hw->mbx.ops, so a
// parameter set-up for the right side has to run first. The posted operations wait through the
// same slots, which lets one implementation serve both sides. A PF check takes a VF's bit out of a
// cause register that several VFs share, while a VF check works on its single control register and
// the bits kept in mbx.v2p_mailbox. Checks on either side count what they find in mbx.stats.
constexpr UINT32 kVfResetBits = MERX_VFMAILBOX_RSTI | MERX_VFMAILBOX_RSTD;

// One claim attempt, no wait; a poll that runs out and a message too long
// for the buffer are traced.
constexpr HwxPfVfMailbox<merx_hw, MERX_STATUS> kFamilyMailbox = {
    MERX_SUCCESS,
    MERX_ERR_MBX,
    merx_read_reg,
    merx_write_reg,
    {1, merx_usec(0), merx_poll_order::kBackToBack},
    MERX_VFMAILBOX,
    MERX_VFMAILBOX_R2C_BITS,
    false,
    [](merx_hw*, const CHAR* function, UINT16 mbx_id, const CHAR* what) {
      merx_debug("%s: Polling for VF%d mailbox %s timedout\n", function, mbx_id, what);
    },
    [](const CHAR* function, UINT16 size) {
      merx_debug("%s: Invalid mailbox message size %d\n", function, size);
    },
};

// Where a physical function reads its VFs' reset events, by MAC type; the
// types without a mailbox have no row.
struct ResetEventRow {
  merx_mac_type type;
  // Takes a register index, not a VF number; merx_check_for_rst_pf does the division beforehand.
  UINT32 (*reg)(UINT32 index);
};
// The table also serves as the list of supported types: merx_init_mbx_params_pf sets up nothing
// for a type without a row, and merx_check_for_rst_pf fails for it.
constexpr std::array kResetEventRows = {
    ResetEventRow{merx_mac_T312EB, MERX_VFLRE},    ResetEventRow{merx_mac_T314, MERX_VFLREC},
    ResetEventRow{merx_mac_T315, MERX_VFLREC},     ResetEventRow{merx_mac_T315EM_x, MERX_VFLREC},
    ResetEventRow{merx_mac_T315EM_a, MERX_VFLREC},
};

const ResetEventRow* ResetEventRowOf(merx_mac_type type) {
  const auto row = std::find_if(kResetEventRows.begin(), kResetEventRows.end(),
                                [type](const ResetEventRow& row) { return row.type == type; });
  // The table has static storage, so the pointer stays valid after the return.
  return row == kResetEventRows.end() ? nullptr : &*row;
}

constexpr UINT32 kVfPollMicroseconds = 500;

// Fits the VF claim to the callback signature of the side tables, which passes a VF number. A
// virtual function has one mailbox, so this adapter and the two VF register getters below drop the
// number.
MERX_STATUS ClaimVf(merx_hw* hw, UINT16) { return merx_obtain_mbx_lock_vf(hw); }
UINT32 PfBuffer(UINT16 vf_number) { return MERX_PFMBMEM(vf_number); }
UINT32 PfControl(UINT16 vf_number) { return MERX_PFMAILBOX(vf_number); }
UINT32 VfBuffer(UINT16) { return MERX_VFMBMEM; }
UINT32 VfControl(UINT16) { return MERX_VFMAILBOX; }

// The entries are positional: buffer, control register, the two control bits, then claim, message
// check and acknowledge check. The VF table below has to keep the same order.
constexpr HwxPfVfMailboxSide<merx_hw, MERX_STATUS> kPfSide = {
    PfBuffer,
    PfControl,
    MERX_PFMAILBOX_STS,
    MERX_PFMAILBOX_ACK,
    merx_obtain_mbx_lock_pf,
    merx_check_for_msg_pf,
    merx_check_for_ack_pf,
};
constexpr HwxPfVfMailboxSide<merx_hw, MERX_STATUS> kVfSide = {
    VfBuffer,
    VfControl,
    MERX_VFMAILBOX_REQ,
    MERX_VFMAILBOX_ACK,
    ClaimVf,
    merx_check_for_msg_vf,
    merx_check_for_ack_vf,
};

// Each side's operations, with the generic posted pair.
constexpr merx_mbx_operations kPfOperations = {
    nullptr,
    merx_read_mbx_pf,
    merx_write_mbx_pf,
    merx_read_posted_mbx,
    merx_write_posted_mbx,
    merx_check_for_msg_pf,
    merx_check_for_ack_pf,
    merx_check_for_rst_pf,
};
constexpr merx_mbx_operations kVfOperations = {
    nullptr,
    merx_read_mbx_vf,
    merx_write_mbx_vf,
    merx_read_posted_mbx,
    merx_write_posted_mbx,
    merx_check_for_msg_vf,
    merx_check_for_ack_vf,
    merx_check_for_rst_vf,
};

// The PF's cause register of a VF and the VF's bit in it.
UINT32 CauseIndex(UINT16 vf_number) { return vf_number / MERX_PFMBICR_VFS_PER_REG; }
// The quotient picks the register and the remainder the bit, so neighbouring VFs share a register.
// With 16 VFs per register, for instance, VF 35 would use register 2 and shift 3.
UINT32 CauseShift(UINT16 vf_number) { return vf_number % MERX_PFMBICR_VFS_PER_REG; }

// The PF's check of the VF's bit of cause (the VF's request or acknowledge
// bit) in its cause register, counted in counter when found.
MERX_STATUS CountedVfCause(merx_hw* hw, UINT16 vf_number, UINT32 cause, UINT32& counter) {
  // cause is the bit of the register's first VF; the shift moves it to this VF's own bit.
  const MERX_STATUS status = merx_check_for_bit_pf(hw, cause << CauseShift(vf_number),
                                                   static_cast<INT32>(CauseIndex(vf_number)));
  return _HwxMailboxCounted(kFamilyMailbox, status, counter);
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the record's slots.

MERX_STATUS merx_read_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxRead(kFamilyMailbox, __func__, hw, msg, size, mbx_id);
}

// An empty write slot is a failure, as for a read: the message was never
// written.
MERX_STATUS merx_write_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxWrite(kFamilyMailbox, __func__, hw, msg, size, mbx_id);
}

MERX_STATUS merx_check_for_msg(merx_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxCall(kFamilyMailbox, __func__, hw->mbx.ops.check_for_msg, hw, mbx_id);
}

MERX_STATUS merx_check_for_ack(merx_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxCall(kFamilyMailbox, __func__, hw->mbx.ops.check_for_ack, hw, mbx_id);
}

MERX_STATUS merx_check_for_rst(merx_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxCall(kFamilyMailbox, __func__, hw->mbx.ops.check_for_rst, hw, mbx_id);
}

MERX_STATUS merx_poll_for_msg(merx_hw* hw, UINT16 mbx_id) {
  // The slot is looked up at the time of the call, so the wait uses the PF or the VF check,
  // whichever the set-up installed.
  return _HwxMailboxPoll(kFamilyMailbox, __func__, hw, hw->mbx.ops.check_for_msg, mbx_id,
                         "message");
}

MERX_STATUS merx_poll_for_ack(merx_hw* hw, UINT16 mbx_id) {
  return _HwxMailboxPoll(kFamilyMailbox, __func__, hw, hw->mbx.ops.check_for_ack, mbx_id, "ack");
}

MERX_STATUS merx_read_posted_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxReadPosted(kFamilyMailbox, __func__, hw, msg, size, mbx_id, merx_poll_for_msg);
}

MERX_STATUS merx_write_posted_mbx(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxWritePosted(kFamilyMailbox, __func__, hw, msg, size, mbx_id, merx_poll_for_ack);
}

// ---------------------------------------------------------------------------
// Set-up.

void merx_init_mbx_ops_generic(merx_hw* hw) {
  // Touches the two posted slots only; the direct read, write and check slots keep what they held.
  hw->mbx.ops.read_posted = merx_read_posted_mbx;
  hw->mbx.ops.write_posted = merx_write_posted_mbx;
}

void merx_init_mbx_params_pf(merx_hw* hw) {
  // Returning before the set-up leaves the slots and counters of a type without a mailbox
  // untouched.
  if (ResetEventRowOf(hw->mac.type) == nullptr) return;
  _HwxMailboxSetUp(hw, 0, MERX_VFMAILBOX_SIZE, kPfOperations);
}

void merx_init_mbx_params_vf(merx_hw* hw) {
  // The MAC type is not tested here, unlike in the PF set-up, so the choice of this set-up is what
  // makes the record a VF's.
  _HwxMailboxSetUp(hw, kVfPollMicroseconds, MERX_VFMAILBOX_SIZE, kVfOperations);
}

// ---------------------------------------------------------------------------
// The physical function's side.

MERX_STATUS merx_obtain_mbx_lock_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  const UINT32 control = MERX_PFMAILBOX(vf_number);
  // The policy allows a single attempt, so a buffer held by the VF makes this fail at once and any
  // retry is up to the caller. A plain register read is enough for the read-back, because the PF
  // finds its events in the cause registers and keeps no copy of control bits.
  if (_HwxMailboxClaim(kFamilyMailbox, hw, control, MERX_PFMAILBOX_PFU,
                       [hw, control] { return merx_read_reg(hw, control); }) == MERX_SUCCESS)
    return MERX_SUCCESS;
  merx_debug("%s: Failed to obtain mailbox lock for VF%d\n", __func__, vf_number);
  return MERX_ERR_MBX;
}

MERX_STATUS merx_check_for_bit_pf(merx_hw* hw, UINT32 mask, INT32 index) {
  const UINT32 reg = MERX_PFMBICR(static_cast<UINT32>(index));
  // The same register is read and cleared here. It carries the bits of several VFs, so mask must
  // name only the VF being checked, or another VF's event would be consumed.
  return _HwxMailboxTakeBits(kFamilyMailbox, hw, reg, reg, mask);
}

MERX_STATUS merx_check_for_msg_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  // Finding the request also clears it: a second call answers -100 until the VF raises another
  // one.
  return CountedVfCause(hw, vf_number, MERX_PFMBICR_VFREQ, hw->mbx.stats.reqs);
}

MERX_STATUS merx_check_for_ack_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  return CountedVfCause(hw, vf_number, MERX_PFMBICR_VFACK, hw->mbx.stats.acks);
}

MERX_STATUS merx_check_for_rst_pf(merx_hw* hw, UINT16 vf_number) {
  merx_trace_entry(__func__);
  const ResetEventRow* row = ResetEventRowOf(hw->mac.type);
  // A type without a row gives the same answer as a VF with no reset pending.
  if (row == nullptr) return MERX_ERR_MBX;
  const UINT32 index = vf_number / MERX_VFLRE_VFS_PER_REG;
  // With 32 VFs per register, for instance, VF 40 would be bit 8 of register 1.
  const UINT32 bit = UINT32{1} << (vf_number % MERX_VFLRE_VFS_PER_REG);
  // The event is read from the type's own register but cleared through MERX_VFLREC on every type,
  // so on T312EB the two addresses come from different macros.
  return _HwxMailboxCounted(
      kFamilyMailbox,
      _HwxMailboxTakeBits(kFamilyMailbox, hw, row->reg(index), MERX_VFLREC(index), bit),
      hw->mbx.stats.rsts);
}

MERX_STATUS merx_write_mbx_pf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  return _HwxMailboxSend(kFamilyMailbox, kPfSide, __func__, hw, msg, size, vf_number);
}

MERX_STATUS merx_read_mbx_pf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 vf_number) {
  return _HwxMailboxReceive(kFamilyMailbox, kPfSide, __func__, hw, msg, size, vf_number);
}

// ---------------------------------------------------------------------------
// The virtual function's side.

UINT32 merx_read_v2p_mailbox(merx_hw* hw) {
  // Reading the control register clears some of its indications, so VF code has to read it through
  // here. A direct read while waiting for an acknowledgement could lose a reset that arrived in
  // the meantime.
  return _HwxMailboxReadKept(kFamilyMailbox, hw, hw->mbx.v2p_mailbox);
}

MERX_STATUS merx_check_for_bit_vf(merx_hw* hw, UINT32 mask) {
  // The fresh read is merged into the kept bits first, then only those in mask are consumed; an
  // indication outside mask stays for its own check.
  return _HwxMailboxConsume(kFamilyMailbox, merx_read_v2p_mailbox(hw), hw->mbx.v2p_mailbox, mask);
}

MERX_STATUS merx_check_for_msg_vf(merx_hw* hw, UINT16) {
  merx_trace_entry(__func__);
  return _HwxMailboxCounted(kFamilyMailbox, merx_check_for_bit_vf(hw, MERX_VFMAILBOX_PFSTS),
                            hw->mbx.stats.reqs);
}

MERX_STATUS merx_check_for_ack_vf(merx_hw* hw, UINT16) {
  merx_trace_entry(__func__);
  return _HwxMailboxCounted(kFamilyMailbox, merx_check_for_bit_vf(hw, MERX_VFMAILBOX_PFACK),
                            hw->mbx.stats.acks);
}

MERX_STATUS merx_check_for_rst_vf(merx_hw* hw, UINT16) {
  merx_trace_entry(__func__);
  // Either reset bit is enough, and both are consumed together, so seeing them in the same check
  // counts as one reset.
  return _HwxMailboxCounted(kFamilyMailbox, merx_check_for_bit_vf(hw, kVfResetBits),
                            hw->mbx.stats.rsts);
}

MERX_STATUS merx_obtain_mbx_lock_vf(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The read-back goes through the keeping read, so a message or reset indication that shows up
  // during the claim is still there for the next check.
  return _HwxMailboxClaim(kFamilyMailbox, hw, MERX_VFMAILBOX, MERX_VFMAILBOX_VFU,
                          [hw] { return merx_read_v2p_mailbox(hw); });
}

MERX_STATUS merx_write_mbx_vf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxSend(kFamilyMailbox, kVfSide, __func__, hw, msg, size, mbx_id);
}

MERX_STATUS merx_read_mbx_vf(merx_hw* hw, UINT32* msg, UINT16 size, UINT16 mbx_id) {
  return _HwxMailboxReceive(kFamilyMailbox, kVfSide, __func__, hw, msg, size, mbx_id);
}
