// The PF/VF mailbox of the families whose physical function and each of its
// virtual functions share a small message buffer in register space. A claim
// bit in each side's control register decides who may touch the buffer;
// writing the message-sent or the acknowledge bit alone gives the claim
// back; flag bits tell each side of the other's message or acknowledgement.
//
// A family describes its mailbox once (HwxPfVfMailbox: its status codes,
// register access, claim timing and VF control register) and each side once
// (HwxPfVfMailboxSide: buffer, control register, bits, claim and checks).
// Its record's `mbx` member holds the operation slots (`ops`), the counters
// (`stats`) and the posted operations' parameters (`timeout`, `usec_delay`,
// `size`) under these names. The family's own functions keep their names
// and call these; the public operations (the slot calls, the public read
// and write, the polls, the posted pair, a side's send and receive) trace
// "Entering <function>" first, with the name of the family's function
// they are given, as the family's other functions trace their entry.
#pragma once

#include <algorithm>
#include <type_traits>

#include "hwxbinding_i.h"
#include "hwxpoll_i.h"

template <typename Hw, typename Status>
struct HwxPfVfMailbox {
  Status Ok;
  Status Failure;  // every mailbox failure
  UINT32 (*ReadRegister)(const Hw* hw, UINT32 reg);
  void (*WriteRegister)(const Hw* hw, UINT32 reg, UINT32 value);
  // The attempts at a claim and the wait after each that fails.
  HwxPollTiming Claim;
  // The VF's control register and its bits that clear when read.
  UINT32 VfControl;
  UINT32 VfClearOnRead;
  // Whether the posted operations refuse (write) or cut (read) a message
  // longer than the mailbox.
  bool PostedSizeChecked;
  // What the family does when a poll runs out (nullptr: nothing); function
  // is the poll's name, what "message" or "ack".
  void (*PollTimedOut)(Hw* hw, const CHAR* function, UINT16 mbx_id, const CHAR* what);
  // What the family does when its write wrapper refuses a message longer
  // than the mailbox (nullptr: nothing).
  void (*Oversized)(const CHAR* function, UINT16 size);
};

// One side of the mailbox: where its buffer (dword i at + 4·i) and control
// register are, the control bits that tell the other side of a message or an
// acknowledgement, how it claims the buffer and its message and
// acknowledgement checks (run before a write to clear stale flags).
template <typename Hw, typename Status>
struct HwxPfVfMailboxSide {
  UINT32 (*Buffer)(UINT16 mbx_id);
  UINT32 (*Control)(UINT16 mbx_id);
  UINT32 Sent;
  UINT32 Ack;
  Status (*Claim)(Hw* hw, UINT16 mbx_id);
  Status (*CheckForMsg)(Hw* hw, UINT16 mbx_id);
  Status (*CheckForAck)(Hw* hw, UINT16 mbx_id);
};

// A mailbox slot's answer; an empty slot is a mailbox failure.
template <typename Hw, typename Status, typename... A>
Status _HwxMailboxSlot(const HwxPfVfMailbox<Hw, Status>& box, Status (*slot)(Hw*, A...), Hw* hw,
                       std::type_identity_t<A>... args) {
  return slot != nullptr ? slot(hw, args...) : box.Failure;
}

// A family's function that calls a mailbox slot: its entry traced, then the
// slot's answer.
template <typename Hw, typename Status, typename... A>
Status _HwxMailboxCall(const HwxPfVfMailbox<Hw, Status>& box, const CHAR* function,
                       Status (*slot)(Hw*, A...), Hw* hw, std::type_identity_t<A>... args) {
  _HwxTraceEntry(function);
  return _HwxMailboxSlot(box, slot, hw, args...);
}

// The public write: a message longer than the mailbox is refused with
// nothing written; else the write slot.
template <typename Hw, typename Status>
Status _HwxMailboxWrite(const HwxPfVfMailbox<Hw, Status>& box, const CHAR* function, Hw* hw,
                        UINT32* msg, UINT16 size, UINT16 mbx_id) {
  _HwxTraceEntry(function);
  if (size > hw->mbx.size) {
    if (box.Oversized != nullptr) box.Oversized(function, size);
    return box.Failure;
  }
  return _HwxMailboxSlot(box, hw->mbx.ops.write, hw, msg, size, mbx_id);
}

// The public read: the read slot, the size cut to the mailbox's.
template <typename Hw, typename Status>
Status _HwxMailboxRead(const HwxPfVfMailbox<Hw, Status>& box, const CHAR* function, Hw* hw,
                       UINT32* msg, UINT16 size, UINT16 mbx_id) {
  _HwxTraceEntry(function);
  return _HwxMailboxSlot(box, hw->mbx.ops.read, hw, msg, std::min(size, hw->mbx.size), mbx_id);
}

// A check's answer, counted in counter when it found its flag.
template <typename Hw, typename Status>
Status _HwxMailboxCounted(const HwxPfVfMailbox<Hw, Status>& box, Status status, UINT32& counter) {
  if (status == box.Ok) ++counter;
  return status;
}

// Claims by writing the claim bit alone to the control register and reading
// it back with readBack(), as often as the family's claim timing allows.
template <typename Hw, typename Status, typename ReadBack>
Status _HwxMailboxClaim(const HwxPfVfMailbox<Hw, Status>& box, const Hw* hw, UINT32 control,
                        UINT32 bit, ReadBack&& readBack) {
  return _HwxPollFor(box.Claim,
                     [&] {
                       box.WriteRegister(hw, control, bit);
                       return (readBack() & bit) != 0;
                     })
             ? box.Ok
             : box.Failure;
}

// When the status register has any of mask's bits: writes them to the clear
// register (often the same one) and answers Ok; else Failure.
template <typename Hw, typename Status>
Status _HwxMailboxTakeBits(const HwxPfVfMailbox<Hw, Status>& box, const Hw* hw, UINT32 status,
                           UINT32 clear, UINT32 mask) {
  if ((box.ReadRegister(hw, status) & mask) == 0) return box.Failure;
  box.WriteRegister(hw, clear, mask);
  return box.Ok;
}

// The VF's control register ORed with the clear-on-read flags kept from
// earlier reads; the flags of this read join the kept ones.
template <typename Hw, typename Status>
UINT32 _HwxMailboxReadKept(const HwxPfVfMailbox<Hw, Status>& box, const Hw* hw, UINT32& kept) {
  const UINT32 value = box.ReadRegister(hw, box.VfControl) | kept;
  kept |= value & box.VfClearOnRead;
  return value;
}

// A VF flag check on a control value from _HwxMailboxReadKept: mask's kept
// bits are consumed either way; Ok when the value has any of them.
template <typename Hw, typename Status>
Status _HwxMailboxConsume(const HwxPfVfMailbox<Hw, Status>& box, UINT32 value, UINT32& kept,
                          UINT32 mask) {
  kept &= ~mask;
  return (value & mask) != 0 ? box.Ok : box.Failure;
}

// Claims, clears the pending flags (whatever the checks answer), writes the
// message and raises message sent, which gives the claim back.
template <typename Hw, typename Status>
Status _HwxMailboxSend(const HwxPfVfMailbox<Hw, Status>& box,
                       const HwxPfVfMailboxSide<Hw, Status>& side, const CHAR* function, Hw* hw,
                       const UINT32* msg, UINT16 size, UINT16 mbx_id) {
  _HwxTraceEntry(function);
  const Status status = side.Claim(hw, mbx_id);
  if (status != box.Ok) return status;
  side.CheckForMsg(hw, mbx_id);
  side.CheckForAck(hw, mbx_id);
  for (UINT16 i = 0; i < size; ++i) box.WriteRegister(hw, side.Buffer(mbx_id) + 4 * i, msg[i]);
  ++hw->mbx.stats.msgs_tx;
  box.WriteRegister(hw, side.Control(mbx_id), side.Sent);
  return box.Ok;
}

// Claims, reads the message and acknowledges it, which gives the claim back.
template <typename Hw, typename Status>
Status _HwxMailboxReceive(const HwxPfVfMailbox<Hw, Status>& box,
                          const HwxPfVfMailboxSide<Hw, Status>& side, const CHAR* function, Hw* hw,
                          UINT32* msg, UINT16 size, UINT16 mbx_id) {
  _HwxTraceEntry(function);
  const Status status = side.Claim(hw, mbx_id);
  if (status != box.Ok) return status;
  for (UINT16 i = 0; i < size; ++i) msg[i] = box.ReadRegister(hw, side.Buffer(mbx_id) + 4 * i);
  box.WriteRegister(hw, side.Control(mbx_id), side.Ack);
  ++hw->mbx.stats.msgs_rx;
  return box.Ok;
}

// Polls a check slot: Failure while the posted operations are off (timeout
// 0), Ok without a check; else at most timeout checks, usec_delay apart.
template <typename Hw, typename Status>
Status _HwxMailboxPoll(const HwxPfVfMailbox<Hw, Status>& box, const CHAR* function, Hw* hw,
                       Status (*check)(Hw*, UINT16), UINT16 mbx_id, const CHAR* what) {
  _HwxTraceEntry(function);
  if (hw->mbx.timeout == 0) return box.Failure;
  if (check == nullptr) return box.Ok;
  if (_HwxPollFor(
          {hw->mbx.timeout, _HwxMicroseconds(hw->mbx.usec_delay), HwxPollOrder::kWaitBetween},
          [&] { return check(hw, mbx_id) == box.Ok; }))
    return box.Ok;
  if (box.PollTimedOut != nullptr) box.PollTimedOut(hw, function, mbx_id, what);
  return box.Failure;
}

// Waits for a message with pollForMsg, then reads it.
template <typename Hw, typename Status>
Status _HwxMailboxReadPosted(const HwxPfVfMailbox<Hw, Status>& box, const CHAR* function, Hw* hw,
                             UINT32* msg, UINT16 size, UINT16 mbx_id,
                             Status (*pollForMsg)(Hw*, UINT16)) {
  _HwxTraceEntry(function);
  if (hw->mbx.ops.read == nullptr) return box.Failure;
  const Status status = pollForMsg(hw, mbx_id);
  if (status != box.Ok) return status;
  if (box.PostedSizeChecked) size = std::min(size, hw->mbx.size);
  return hw->mbx.ops.read(hw, msg, size, mbx_id);
}

// Writes, then waits for the acknowledgement with pollForAck; refused with
// nothing written while the posted operations are off.
template <typename Hw, typename Status>
Status _HwxMailboxWritePosted(const HwxPfVfMailbox<Hw, Status>& box, const CHAR* function, Hw* hw,
                              UINT32* msg, UINT16 size, UINT16 mbx_id,
                              Status (*pollForAck)(Hw*, UINT16)) {
  _HwxTraceEntry(function);
  if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0 ||
      (box.PostedSizeChecked && size > hw->mbx.size))
    return box.Failure;
  const Status status = hw->mbx.ops.write(hw, msg, size, mbx_id);
  if (status != box.Ok) return status;
  return pollForAck(hw, mbx_id);
}

// A side's set-up: posted operations off, usec_delay between polls, the
// buffer's size, the counters cleared, and every slot but init_params from
// the side's table.
template <typename Hw, typename Ops>
void _HwxMailboxSetUp(Hw* hw, UINT32 usecDelay, UINT16 size, const Ops& ops) {
  hw->mbx.timeout = 0;
  hw->mbx.usec_delay = usecDelay;
  hw->mbx.size = size;
  hw->mbx.stats = {};
  const auto initParams = hw->mbx.ops.init_params;
  hw->mbx.ops = ops;
  hw->mbx.ops.init_params = initParams;
}

// Bytes into and out of a message's little-endian dwords, from byte offset
// on; a put replaces the bytes it writes and keeps the others.
void _HwxMailboxPutBytes(UINT32* msg, UINT32 offset, const UINT8* bytes, UINT32 count);
void _HwxMailboxGetBytes(const UINT32* msg, UINT32 offset, UINT8* bytes, UINT32 count);
