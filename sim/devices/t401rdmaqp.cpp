// The T401 RDMA engine's queue-pair data path: send-ring walks, loopback
// delivery, memory by STag, completions and errors.
#include <algorithm>
#include <bit>
#include <cstring>

#include "hwxsim/machine.h"
#include "hwxsim/t401rdma.h"

namespace hwxsim {

using namespace t401rdma;

namespace {

constexpr uint64_t kValidBit = uint64_t{1} << 63;
constexpr unsigned kOpcodeShift = 32;
constexpr uint64_t kOpcodeMask = 0x3F;
constexpr uint32_t kSlotBytes = 32;
// The longest WQE is four slots, 128 bytes or 16 qwords, which sizes the read buffer in
// RunSendQueue.
constexpr uint32_t kLineSlots = 4;
constexpr uint64_t kPageBytes = 0x1000;
constexpr uint32_t kQpIdMask = 0x3FFFF;

// Send WQE opcodes.
constexpr uint8_t kWrite = 0x00;
constexpr uint8_t kRead = 0x01;
constexpr uint8_t kSend = 0x03;
constexpr uint8_t kSendInvalidate = 0x04;
constexpr uint8_t kSendSolicited = 0x05;
constexpr uint8_t kSendSolicitedInvalidate = 0x06;
constexpr uint8_t kBind = 0x08;
constexpr uint8_t kFastRegister = 0x09;
constexpr uint8_t kLocalInvalidate = 0x0A;
constexpr uint8_t kReadInvalidate = 0x0B;
constexpr uint8_t kNopWqe = 0x0C;

// Counter indexes (64-bit counters).
constexpr unsigned kRxOctets = 0, kRxPackets = 1, kTxOctets = 4, kTxPackets = 5;
constexpr unsigned kTcpRxSegments = 16, kTcpTxSegments = 17;
constexpr unsigned kRdmaRxReads = 18, kRdmaRxSends = 19, kRdmaRxWrites = 20;
constexpr unsigned kRdmaTxReads = 21, kRdmaTxSends = 22, kRdmaTxWrites = 23;
constexpr unsigned kRdmaBinds = 24, kRdmaInvalidates = 25;

// The width must stay below 64, since a shift by 64 is undefined.
uint64_t Bits(uint64_t word, unsigned first, unsigned width) {
  return word >> first & ((uint64_t{1} << width) - 1);
}
bool BitOf(uint64_t word, unsigned bit) { return (word >> bit & 1) != 0; }

uint64_t ContextQword(const T401Rdma::Qp& qp, size_t index) {
  uint64_t value = 0;
  std::memcpy(&value, qp.context.data() + 8 * index, sizeof value);
  return value;
}

// Slots of a send WQE from its header: inline by data length, else by
// fragment count.
uint32_t SlotsOf(uint64_t header) {
  if (BitOf(header, 57)) {
    const uint64_t length = Bits(header, 48, 7);
    // The first slot has room for 16 data bytes beside its control qwords and each later slot for
    // 32, so 40 bytes need two slots.
    return length <= 16 ? 1 : length <= 48 ? 2 : length <= 80 ? 3 : 4;
  }
  // The field holds the count less one. One fragment fits the first slot and two fit each later
  // one: three fragments give 3 / 2 + 1 = 2 slots. The cap keeps the result within the four-slot
  // buffer.
  const uint64_t fragments = Bits(header, 38, 3) + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(fragments / 2 + 1, kLineSlots));
}

// Fragment i of a WQE: qwords 0-1, then from qword 4 on, two each.
struct Fragment {
  // A virtual address if the STag is VA-based, otherwise an offset from the start of its memory;
  // Place decides which.
  uint64_t tag;
  uint32_t length;
  uint32_t stag;
};
Fragment FragmentOf(const std::vector<uint64_t>& wqe, size_t index) {
  // Qwords 2 and 3 are skipped because qword 3 is the header: fragment 1 starts at qword 4 and
  // fragment 2 at qword 6.
  const size_t first = index == 0 ? 0 : 4 + 2 * (index - 1);
  return {wqe.at(first), static_cast<uint32_t>(wqe.at(first + 1)),
          static_cast<uint32_t>(wqe.at(first + 1) >> 32)};
}

// Keeps the two code bytes, bits 0-7 and 16-23, in place and clears the rest, so that they can be
// ORed with the CQE's other fields.
uint64_t CqeCodes(uint32_t codes) {
  return (codes & 0xFF) | uint64_t{codes >> 16 & 0xFF} << 16;
}

}  // namespace

void T401Rdma::StallQp(uint32_t qp, bool stall) {
  if (stall) {
    stalledQps_.insert(qp);
    return;
  }
  // Doorbells rung during the stall returned without running anything, so the queue is run here to
  // pick up the WQEs posted meanwhile.
  stalledQps_.erase(qp);
  RunSendQueue(qp);
}

// The rings' sizes come back from their encodings: 4 << code 32-byte units.
void T401Rdma::LoadQp(Qp& qp) {
  const uint64_t q0 = ContextQword(qp, 0);
  const uint64_t q3 = ContextQword(qp, 3);
  qp.sqPa = ContextQword(qp, 1);
  qp.rqPa = ContextQword(qp, 2);
  // Code 3, for example, gives 4 << 3 = 32 slots.
  qp.sqSlots = 4u << Bits(q3, 12, 4);
  qp.rqWqeBytes = kSlotBytes << Bits(q0, 8, 2);
  // The receive ring's size is also in 32-byte units and is divided by the units per WQE: code 4
  // gives 64 units, and with 64-byte WQEs that makes 32 entries.
  qp.rqEntries = (4u << Bits(q3, 8, 4)) / (qp.rqWqeBytes / kSlotBytes);
  qp.localPort = static_cast<uint16_t>(Bits(q3, 32, 16));
  qp.remotePort = static_cast<uint16_t>(Bits(q3, 48, 16));
  const uint64_t q4 = ContextQword(qp, 4), q5 = ContextQword(qp, 5);
  const uint64_t q23 = ContextQword(qp, 23), q24 = ContextQword(qp, 24);
  // Both addresses are put together in the same word order, because Peer compares them whole.
  qp.remoteIp = {static_cast<uint32_t>(q5 >> 32), static_cast<uint32_t>(q5),
                 static_cast<uint32_t>(q4 >> 32), static_cast<uint32_t>(q4)};
  qp.localIp = {static_cast<uint32_t>(q24 >> 32), static_cast<uint32_t>(q24),
                static_cast<uint32_t>(q23 >> 32), static_cast<uint32_t>(q23)};
  qp.pd = static_cast<uint16_t>(Bits(ContextQword(qp, 7), 48, 15));
  const uint64_t q17 = ContextQword(qp, 17);
  qp.sendCq = static_cast<uint32_t>(Bits(q17, 0, 17));
  qp.receiveCq = static_cast<uint32_t>(Bits(q17, 32, 17));
  qp.completionContext = ContextQword(qp, 21);
  // Loading leaves sqTail and the passes as they are and only publishes the current tail.
  WriteSendTail(qp);
}

// The tail is published as a slot index, not as a byte offset or a count of WQEs.
void T401Rdma::WriteSendTail(const Qp& qp) {
  const uint64_t tail = qp.sqTail;
  std::array<uint8_t, 8> bytes{};
  std::memcpy(bytes.data(), &tail, sizeof tail);
  Write(qp.shadowArea, bytes);
}

void T401Rdma::SendDoorbell(uint32_t value) { RunSendQueue(value & kQpIdMask); }

// Runs the QP's send WQEs from its tail while their valid bits match the
// pass; an error stops the QP.
void T401Rdma::RunSendQueue(uint32_t id) {
  if (stalledQps_.count(id) != 0) return;
  const auto found = qps_.find(id);
  // A ring of no slots must stop here, as the tail is later taken modulo sqSlots.
  if (found == qps_.end() || found->second.sqSlots == 0) return;
  Qp& qp = found->second;
  while (!qp.error) {
    std::array<uint8_t, kSlotBytes * kLineSlots> bytes{};
    const uint32_t index = qp.sqTail;
    // Only the first slot is read at first: its header, qword 3, tells how many slots the WQE
    // takes.
    if (!Read(qp.sqPa + uint64_t{index} * kSlotBytes, std::span(bytes).first(kSlotBytes))) return;
    uint64_t header = 0;
    std::memcpy(&header, bytes.data() + 24, sizeof header);
    // A slot not yet rewritten still has the previous lap's valid bit, which ends the walk without
    // an error.
    if (BitOf(header, 63) != qp.sqPass) return;
    // A WQE does not wrap. The cut at the ring's end keeps the read inside it and makes the tail
    // land exactly on 0, which the pass flip below depends on: at index 30 of 32, at most two
    // slots are taken.
    const uint32_t slots = std::min(SlotsOf(header), qp.sqSlots - index);
    if (!Read(qp.sqPa + uint64_t{index} * kSlotBytes,
              std::span(bytes).first(size_t{slots} * kSlotBytes)))
      return;
    std::vector<uint64_t> wqe(size_t{slots} * 4);
    std::memcpy(wqe.data(), bytes.data(), wqe.size() * sizeof(uint64_t));
    const auto opcode = static_cast<uint8_t>(header >> kOpcodeShift & kOpcodeMask);
    WqeOutcome outcome;
    const auto failure = qpFailures_.find(id);
    // A planned failure counts down once per WQE. With a count of 3, two WQEs run normally and the
    // third gets the planned codes without being run.
    if (failure != qpFailures_.end() && --failure->second.count == 0) {
      outcome.codes = failure->second.codes;
      qpFailures_.erase(failure);
    } else {
      outcome = RunWqe(qp, wqe, opcode);
    }
    qp.sqTail = (index + slots) % qp.sqSlots;
    if (qp.sqTail == 0) qp.sqPass = !qp.sqPass;
    // The tail moves, for failed WQEs too, before the completion is written, so software that sees
    // the CQE finds the tail already past its WQE.
    WriteSendTail(qp);
    const bool signalled = BitOf(header, 62);
    if (outcome.codes != 0) {
      qp.error = true;
      // An error is reported whether or not the WQE asked for a completion. Bit 55 marks the error
      // and bit 62 a send-side entry; receive entries leave bit 62 clear.
      WriteCqe(qp.sendCq, {0, qp.completionContext, uint64_t{id} << 32,
                           CqeCodes(outcome.codes) | uint64_t{index} << 32 |
                               uint64_t{1} << 55 | uint64_t{opcode} << 56 | uint64_t{1} << 62});
      // The event joins the two code bytes: codes 0x00020005 become aeId 0x0205.
      PostAsyncEvent({.context = qp.completionContext,
                      .id = id,
                      .wqeIndex = static_cast<uint16_t>(index),
                      .aeId = static_cast<uint16_t>((outcome.codes >> 16 & 0xFF) << 8 |
                                                    (outcome.codes & 0xFF)),
                      .source = 1});
    } else if (signalled && outcome.complete) {
      // Unsignalled WQEs succeed silently, and their progress shows only in the published tail.
      WriteCqe(qp.sendCq, {0, qp.completionContext, uint64_t{id} << 32,
                           uint64_t{index} << 32 | uint64_t{opcode} << 56 | uint64_t{1} << 62});
    }
  }
}

// Nonzero codes in the outcome make RunSendQueue stop the QP, so each handler reports failure by
// its return value alone.
T401Rdma::WqeOutcome T401Rdma::RunWqe(Qp& qp, const std::vector<uint64_t>& wqe, uint8_t opcode) {
  switch (opcode) {
    case kNopWqe:
      return {};
    case kSend:
    case kSendInvalidate:
    case kSendSolicited:
    case kSendSolicitedInvalidate:
      return SendMessage(qp, wqe, opcode);
    case kWrite:
      return WriteRemote(qp, wqe);
    case kRead:
    case kReadInvalidate:
      return ReadRemote(qp, wqe, opcode == kReadInvalidate);
    case kBind:
      return BindWindow(qp, wqe);
    case kLocalInvalidate:
      return Invalidate(static_cast<uint32_t>(wqe[1] >> 32));
    case kFastRegister:
      return FastRegister(qp, wqe);
    default:
      // An unlisted opcode fails like a bad STag and so stops the QP.
      return {.codes = kWqeBadStag};
  }
}

// The peer of looped traffic: the QP whose local address and port are the
// sender's destination.
T401Rdma::Looped T401Rdma::Peer(const Qp& qp) {
  const uint64_t control = registers_.Peek(kSourceSwitchControl + 4 * uint64_t{function_});
  // With loopback off or dropped there is no peer, and the callers treat the message as sent out
  // with nobody answering.
  if ((control & kLoopbackEnable) == 0 || dropLoopback_) return {};
  // The sender itself is not left out, so a QP connected to its own address and port is its own
  // peer. The pointer returned refers into qps_ and holds only while that entry exists.
  for (auto& [id, other] : qps_)
    if (other.localIp == qp.remoteIp && other.localPort == qp.remotePort) return {id, &other};
  return {};
}

// A message counts as one packet and one segment whatever its size: a looped send of 5000 bytes
// adds 1 to each packet and segment counter and 5000 to each octet counter. The receive side
// counts only when there is a peer.
void T401Rdma::CountMessage(unsigned txIndex, unsigned rxIndex, uint64_t bytes, bool looped) {
  for (const auto& [index, delta] :
       {std::pair{txIndex, uint64_t{1}}, {kTxPackets, uint64_t{1}}, {kTxOctets, bytes},
        {kTcpTxSegments, uint64_t{1}}})
    AddToCounter(true, index, delta);
  if (!looped) return;
  for (const auto& [index, delta] :
       {std::pair{rxIndex, uint64_t{1}}, {kRxPackets, uint64_t{1}}, {kRxOctets, bytes},
        {kTcpRxSegments, uint64_t{1}}})
    AddToCounter(true, index, delta);
}

// Where an STag's bytes lie: its key, registration, PD, rights and bounds
// checked; a window through its region, PBLE-mapped regions page by page.
T401Rdma::Placed T401Rdma::Place(uint32_t stag, uint16_t pd, uint64_t tag, uint64_t length,
                                 uint8_t rights) {
  // An STag is a 24-bit table index above an 8-bit key: 0x1207 is record 0x12 with key 0x07. A
  // stale key fails even though the record exists.
  const auto found = stags_.find(stag >> 8);
  if (found == stags_.end() || !found->second.registered || found->second.key != (stag & 0xFF))
    return {.codes = kWqeBadStag};
  const T401Stag* record = &found->second;
  if (record->pd != pd) return {.codes = kWqePd};
  // Rights of 0 pass for any record, which Gather uses for local reads.
  if ((record->access & rights) != rights) return {.codes = kWqeAccess};
  if (record->vaBased && tag < record->va) return {.codes = kWqeBounds};
  // The check above keeps this from going below zero: with va 0x10000, tag 0x10800 is offset
  // 0x800.
  uint64_t offset = record->vaBased ? tag - record->va : tag;
  if (offset + length > record->length) return {.codes = kWqeBounds};
  if (record->parent) {
    const auto parent = stags_.find(*record->parent);
    // Bounds and rights were checked on the window; the region supplies the addresses. It must
    // still be registered, so invalidating a region also cuts off the windows bound over it.
    if (parent == stags_.end() || !parent->second.registered) return {.codes = kWqeBadStag};
    offset += record->parentOffset;
    record = &parent->second;
  }
  Placed placed;
  // A chunk size of 0 means physically contiguous memory, with address holding its physical start.
  if (record->chunkSize == 0) {
    placed.segments.push_back({record->address + offset, length});
    return placed;
  }
  while (length != 0) {
    // Here address is the index of the region's first PBLE, with one entry for each 4 KB page.
    const auto page = ReadPble(function_, record->address + offset / kPageBytes);
    if (!page) return {.codes = kWqeBadStag};
    // Each piece ends at a page boundary: offset 0xF00 with length 0x300 gives 0x100 bytes in the
    // first page and 0x200 in the second.
    const uint64_t piece = std::min(length, kPageBytes - offset % kPageBytes);
    placed.segments.push_back({*page + offset % kPageBytes, piece});
    offset += piece;
    length -= piece;
  }
  return placed;
}

// Appends to bytes rather than replacing them, so Gather can join its fragments by repeated calls.
bool T401Rdma::Collect(const Placed& placed, std::vector<uint8_t>& bytes) {
  for (const Segment& segment : placed.segments) {
    std::vector<uint8_t> piece(segment.length);
    if (!Read(segment.pa, piece)) return false;
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return true;
}

// Segments are written in order, and those before a failed one stay written.
bool T401Rdma::Scatter(const Placed& placed, std::span<const uint8_t> bytes) {
  for (const Segment& segment : placed.segments) {
    const size_t piece = std::min<size_t>(segment.length, bytes.size());
    if (!Write(segment.pa, bytes.first(piece))) return false;
    bytes = bytes.subspan(piece);
  }
  return true;
}

// Returns the message's bytes, or nullopt with codes set; an empty message is a valid empty
// vector.
std::optional<std::vector<uint8_t>> T401Rdma::Gather(const Qp& qp,
                                                      const std::vector<uint64_t>& wqe,
                                                      uint32_t* codes) {
  const uint64_t header = wqe[3];
  std::vector<uint8_t> payload;
  if (BitOf(header, 57)) {
    const auto length = static_cast<size_t>(Bits(header, 48, 7));
    std::vector<uint8_t> raw(wqe.size() * sizeof(uint64_t));
    std::memcpy(raw.data(), wqe.data(), raw.size());
    // Inline data steps over qwords 2 and 3: bytes 0-15 come from the start of the WQE and byte 16
    // from offset 32.
    for (size_t at = 0; at < length; ++at) payload.push_back(raw.at(at < 16 ? at : at + 16));
    return payload;
  }
  const uint64_t fragments = Bits(header, 38, 3) + 1;
  for (size_t index = 0; index < fragments; ++index) {
    const Fragment fragment = FragmentOf(wqe, index);
    // An empty fragment is skipped before its STag is looked up, so that STag may be anything.
    if (fragment.length == 0) continue;
    // Sending from local memory asks for no access right, but the key, PD and bounds must still
    // hold.
    const Placed placed = Place(fragment.stag, qp.pd, fragment.tag, fragment.length, 0);
    if (placed.codes != 0) {
      *codes = placed.codes;
      return std::nullopt;
    }
    if (!Collect(placed, payload)) {
      *codes = kWqeBadStag;
      return std::nullopt;
    }
  }
  return payload;
}

// A send takes the peer's next receive WQE and lands in its fragments.
T401Rdma::WqeOutcome T401Rdma::SendMessage(Qp& qp, const std::vector<uint64_t>& wqe,
                                           uint8_t opcode) {
  uint32_t codes = 0;
  const auto payload = Gather(qp, wqe, &codes);
  if (!payload) return {.codes = codes};
  const Looped looped = Peer(qp);
  Qp* peer = looped.qp;
  // Counting comes before the receive queue is looked at, so a send that then finds no receive WQE
  // has still counted on both sides.
  CountMessage(kRdmaTxSends, kRdmaRxSends, payload->size(), peer != nullptr);
  // Without a peer the send still succeeds, and a signalled one completes.
  if (peer == nullptr) return {.bytes = payload->size()};
  if (peer->rqEntries == 0) return {.codes = kWqeNoReceive};
  std::vector<uint64_t> receive(peer->rqWqeBytes / sizeof(uint64_t));
  std::vector<uint8_t> bytes(peer->rqWqeBytes);
  const uint32_t index = peer->rqTail;
  if (!Read(peer->rqPa + uint64_t{index} * peer->rqWqeBytes, bytes)) return {.codes = kWqeNoReceive};
  std::memcpy(receive.data(), bytes.data(), bytes.size());
  // As on the send ring, a valid bit that differs from the pass means no receive WQE is posted
  // there.
  if (BitOf(receive[3], 63) != peer->rqPass) return {.codes = kWqeNoReceive};
  std::span<const uint8_t> rest(*payload);
  const uint64_t fragments = Bits(receive[3], 38, 3) + 1;
  // Fragments left over once the payload runs out are not touched; an empty payload touches none
  // but still uses up the receive WQE.
  for (size_t fragment_index = 0; fragment_index < fragments && !rest.empty(); ++fragment_index) {
    const Fragment fragment = FragmentOf(receive, fragment_index);
    // A payload of 100 bytes over two 64-byte fragments splits into 64 and 36.
    const uint64_t piece = std::min<uint64_t>(fragment.length, rest.size());
    const Placed placed = Place(fragment.stag, peer->pd, fragment.tag, piece, kLocalWrite);
    if (placed.codes != 0) return {.codes = placed.codes};
    if (!Scatter(placed, rest.first(piece))) return {.codes = kWqeBadStag};
    rest = rest.subspan(piece);
  }
  // A message too long for the receive WQE is found out only after its fragments are filled. The
  // WQE is not consumed, as rqTail moves only below.
  if (!rest.empty()) return {.codes = kWqeLength};
  peer->rqTail = (index + 1) % peer->rqEntries;
  if (peer->rqTail == 0) peer->rqPass = !peer->rqPass;
  const bool invalidates = opcode == kSendInvalidate || opcode == kSendSolicitedInvalidate;
  const auto stag = static_cast<uint32_t>(wqe[3]);
  // The STag goes before the receive completion is written, so a receiver that sees the CQE finds
  // it already invalidated.
  if (invalidates) Invalidate(stag);
  const bool solicited = opcode == kSendSolicited || opcode == kSendSolicitedInvalidate;
  // The index is reported in 32-byte units, not in WQEs: entry 3 of a ring of 64-byte WQEs is
  // reported as 6. Bit 54 marks a solicited completion, which WriteCqe passes on to Notify.
  WriteCqe(peer->receiveCq,
           {payload->size(), peer->completionContext,
            uint64_t{looped.id} << 32 | (invalidates ? stag : 0),
            uint64_t{index} * (peer->rqWqeBytes / kSlotBytes) << 32 |
                uint64_t{invalidates} << 53 | uint64_t{solicited} << 54});
  return {.bytes = payload->size()};
}

T401Rdma::WqeOutcome T401Rdma::WriteRemote(Qp& qp, const std::vector<uint64_t>& wqe) {
  uint32_t codes = 0;
  const auto payload = Gather(qp, wqe, &codes);
  if (!payload) return {.codes = codes};
  Qp* peer = Peer(qp).qp;
  CountMessage(kRdmaTxWrites, kRdmaRxWrites, payload->size(), peer != nullptr);
  if (peer == nullptr) return {};
  // The target is checked against the peer's PD, not the sender's. A write takes no receive WQE
  // and leaves no completion at the peer.
  const Placed placed = Place(static_cast<uint32_t>(wqe[3]), peer->pd, wqe[2], payload->size(),
                              kRemoteWrite);
  if (placed.codes != 0) return {.codes = placed.codes};
  if (!Scatter(placed, *payload)) return {.codes = kWqeBadStag};
  return {.bytes = payload->size()};
}

T401Rdma::WqeOutcome T401Rdma::ReadRemote(Qp& qp, const std::vector<uint64_t>& wqe,
                                          bool invalidate) {
  // A read has a single local fragment, whose length also sets how much is read from the peer.
  const Fragment local = FragmentOf(wqe, 0);
  Qp* peer = Peer(qp).qp;
  CountMessage(kRdmaTxReads, kRdmaRxReads, local.length, peer != nullptr);
  // The data can't arrive without a peer, so the read raises no completion even if signalled,
  // though the queue moves on.
  if (peer == nullptr) return {.complete = false};
  const Placed source = Place(static_cast<uint32_t>(wqe[3]), peer->pd, wqe[2], local.length,
                              kRemoteRead);
  if (source.codes != 0) return {.codes = source.codes};
  // Both ends are checked before any byte moves, so a refused sink leaves local memory unchanged.
  const Placed sink = Place(local.stag, qp.pd, local.tag, local.length, kLocalWrite);
  if (sink.codes != 0) return {.codes = sink.codes};
  std::vector<uint8_t> bytes;
  if (!Collect(source, bytes) || !Scatter(sink, bytes)) return {.codes = kWqeBadStag};
  // The local STag is dropped only after the data has landed; a failed read leaves it registered.
  if (invalidate) Invalidate(local.stag);
  return {.bytes = bytes.size()};
}

// A window of the QP's PD is bound over a registered region of that PD.
T401Rdma::WqeOutcome T401Rdma::BindWindow(const Qp& qp, const std::vector<uint64_t>& wqe) {
  const auto region_stag = static_cast<uint32_t>(wqe[1]);
  const auto window_stag = static_cast<uint32_t>(wqe[1] >> 32);
  const auto region = stags_.find(region_stag >> 8);
  const auto window = stags_.find(window_stag >> 8);
  // The region must be registered under the key given. The window need only exist and not be a
  // region itself; one already bound is bound anew.
  if (region == stags_.end() || !region->second.registered || !region->second.region ||
      region->second.key != (region_stag & 0xFF) || window == stags_.end() ||
      window->second.region)
    return {.codes = kWqeBadStag};
  if (region->second.pd != qp.pd || window->second.pd != qp.pd) return {.codes = kWqePd};
  const uint64_t header = wqe[3];
  // The difference may wrap when the address lies below the region, but the test that follows
  // rejects that case before start is used. With a region at 0x10000, a window at 0x14000 starts
  // at 0x4000.
  const uint64_t start = region->second.vaBased ? wqe[0] - region->second.va : wqe[0];
  if ((region->second.vaBased && wqe[0] < region->second.va) ||
      start + wqe[2] > region->second.length)
    return {.codes = kWqeBounds};
  T401Stag& bound = window->second;
  bound.registered = true;
  bound.key = static_cast<uint8_t>(window_stag);
  bound.vaBased = BitOf(header, 53);
  bound.va = wqe[0];
  bound.length = wqe[2];
  // A window gets remote rights only, so Place refuses it as a receive buffer or as the sink of a
  // read.
  bound.access = static_cast<uint8_t>((BitOf(header, 50) ? kRemoteRead : 0) |
                                      (BitOf(header, 51) ? kRemoteWrite : 0));
  // The parent is kept as a table index, not a pointer, and Place looks it up on each access.
  bound.parent = region->first;
  bound.parentOffset = start;
  AddToCounter(true, kRdmaBinds, 1);
  return {};
}

// The record stays in the table with its PD, so its index can be registered or bound again later
// under a new key.
T401Rdma::WqeOutcome T401Rdma::Invalidate(uint32_t stag) {
  const auto found = stags_.find(stag >> 8);
  if (found == stags_.end() || !found->second.registered || found->second.key != (stag & 0xFF))
    return {.codes = kWqeBadStag};
  found->second.registered = false;
  AddToCounter(true, kRdmaInvalidates, 1);
  return {};
}

// Registers an allocated region of the QP's PD from the WQE.
T401Rdma::WqeOutcome T401Rdma::FastRegister(const Qp& qp, const std::vector<uint64_t>& wqe) {
  const uint64_t header = wqe[3];
  // The header's low 32 bits form the whole new STag: the index in bits 8-31 and the new key in
  // the low byte.
  const auto found = stags_.find(static_cast<uint32_t>(Bits(header, 8, 24)));
  // Only a region that is not registered now qualifies, so one in use must be invalidated first.
  if (found == stags_.end() || found->second.registered || !found->second.region)
    return {.codes = kWqeBadStag};
  if (found->second.pd != qp.pd) return {.codes = kWqePd};
  T401Stag& stag = found->second;
  stag.registered = true;
  stag.key = static_cast<uint8_t>(header);
  stag.chunkSize = static_cast<uint8_t>(Bits(header, 44, 2));
  stag.access = static_cast<uint8_t>(Bits(header, 48, 5));
  stag.vaBased = BitOf(header, 53);
  stag.va = wqe[0];
  stag.length = Bits(wqe[2], 0, 48);
  // With PBLEs the first index is split, its high 12 bits in qword 1 and its low 16 above the
  // length in qword 2: parts 0x001 and 0x0020 give 0x10020. Otherwise qword 1 is a page-aligned
  // physical address.
  stag.address = stag.chunkSize != 0 ? (wqe[1] & 0xFFF) << 16 | wqe[2] >> 48
                                      : wqe[1] & ~uint64_t{0xFFF};
  return {};
}

// A data CQE in the CQ's next entry with the pass's valid bit; a full CQ
// (by its shadow head) drops it and reports an overflow.
void T401Rdma::WriteCqe(uint32_t id, const std::array<uint64_t, 4>& entry) {
  const auto found = cqs_.find(id);
  if (found == cqs_.end()) return;
  Cq& cq = found->second;
  std::array<uint8_t, 8> shadow{};
  uint64_t head = 0;
  if (Read(cq.shadowPa, shadow)) std::memcpy(&head, shadow.data(), sizeof head);
  // One entry stays free so that a full queue differs from an empty one: a CQ of size 8 holds at
  // most 7, and with next at 7 and head at 0 it is full.
  if ((cq.next + 1) % cq.size == head % cq.size) {
    PostAsyncEvent({.context = cq.context, .id = id, .aeId = kAeCqOverflow, .source = 2});
    return;
  }
  std::array<uint64_t, 4> written = entry;
  written[3] |= cq.pass ? kValidBit : 0;
  std::array<uint8_t, 32> bytes{};
  std::memcpy(bytes.data(), written.data(), bytes.size());
  if (!Write(cq.pa + uint64_t{cq.next} * cq.stride, bytes)) return;
  cq.next = (cq.next + 1) % cq.size;
  if (cq.next == 0) cq.pass = !cq.pass;
  // The notice follows the written entry, so whoever it wakes finds the CQE in place; a dropped
  // CQE gives no notice.
  Notify(cq, BitOf(entry[3], 54));
}

}  // namespace hwxsim
