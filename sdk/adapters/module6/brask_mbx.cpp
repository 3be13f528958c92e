// The switch-host family's mailbox engine and its two flavours.
#include "module6/brask_mbx.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "module6/brask_binding.h"
#include "module6/brask_regs.h"
#include "module6/brask_tlv.h"

namespace {

constexpr UINT32 kUsecDelay = 500;
constexpr UINT16 kMaxSize = 127;
constexpr UINT8 kVfMailboxes = 64;
constexpr UINT16 kPfVfStart = 1;
constexpr UINT16 kNoCrc = 0xFFFF;
constexpr UINT32 kConnectTimeout = 2000;
// Disconnect waits for the peer this long, in steps.
constexpr UINT32 kDisconnectWait = 500;
constexpr UINT32 kDisconnectStep = 19;

// PF-VF header: type, tail, head, reserved bits, then a CRC, size or error.
enum PfVfType : UINT32 { kTypeData = 8, kTypeConnect = 12, kTypeDisconnect = 13, kTypeError = 14 };
constexpr UINT32 kPfVfReserved = 0xF000;
UINT32 PfVfType(UINT32 hdr) { return hdr & 0xF; }
UINT16 PfVfTail(UINT32 hdr) { return (hdr >> 4) & 0xF; }
UINT16 PfVfHead(UINT32 hdr) { return (hdr >> 8) & 0xF; }
UINT16 PfVfHigh(UINT32 hdr) { return static_cast<UINT16>(hdr >> 16); }

// Switch-manager header: tail, version, head, error.
UINT16 SmTail(UINT32 hdr) { return hdr & 0xFFF; }
UINT32 SmVersion(UINT32 hdr) { return (hdr >> 12) & 0xF; }
UINT16 SmHead(UINT32 hdr) { return (hdr >> 16) & 0xFFF; }
UINT32 SmError(UINT32 hdr) { return hdr >> 28; }
UINT32 SmHeader(UINT16 tail, UINT16 version, UINT16 head, UINT32 error) {
  return (tail & 0xFFFu) | (version & 0xFu) << 12 | (head & 0xFFFu) << 16 | error << 28;
}

// The 256-entry table of the reflected polynomial, generated from the rule.
constexpr UINT16 kReflectedPolynomial = 0xAC9A;
constexpr std::array<UINT16, 256> kCrcTable = [] {
  std::array<UINT16, 256> table{};
  for (UINT32 byte = 0; byte < 256; ++byte) {
    UINT16 crc = static_cast<UINT16>(byte);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<UINT16>((crc & 1) ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1);
    table[byte] = crc;
  }
  return table;
}();
static_assert(kCrcTable[0x80] == kReflectedPolynomial);

bool IsSm(const brask_mbx_info* mbx) { return mbx->mbmem_len == BRASK_SM_MBX_MEM_LEN; }
UINT16 IndexMask(const brask_mbx_info* mbx) { return static_cast<UINT16>(2 * mbx->mbmem_len - 1); }
// The switch manager's indexes stay in 1 to mbmem_len - 1; arithmetic runs
// in the doubled space and the result is folded back.
UINT16 Unfold(const brask_mbx_info* mbx, UINT16 index) {
  return IsSm(mbx) && index >= mbx->mbmem_len ? static_cast<UINT16>(index - (mbx->mbmem_len - 1))
                                               : index;
}
bool ValidIndex(const brask_mbx_info* mbx, UINT16 index) {
  const UINT16 last = IsSm(mbx) ? mbx->mbmem_len - 1 : IndexMask(mbx) - 1;
  return index != 0 && index <= last;
}

UINT16 IndexAdd(const brask_mbx_info* mbx, UINT16 index, UINT16 len) {
  const auto x = static_cast<UINT16>((index + len + 1) & IndexMask(mbx));
  return Unfold(mbx, static_cast<UINT16>(x > index ? x - 1 : x + 1));
}
UINT16 IndexSub(const brask_mbx_info* mbx, UINT16 index, UINT16 len) {
  const auto x = static_cast<UINT16>((index - len - 1) & IndexMask(mbx));
  return Unfold(mbx, static_cast<UINT16>(x < index ? x + 1 : x - 1));
}
// The memory word of an index: word 0 stays the header, so the data words
// 1 to mbmem_len - 1 repeat over the index space.
UINT32 Slot(const brask_mbx_info* mbx, UINT16 index) {
  return index < mbx->mbmem_len ? index : index - mbx->mbmem_len + 1;
}
UINT32 PeerHeader(const brask_mbx_info* mbx) { return mbx->mbmem_reg ^ mbx->mbmem_len; }

UINT32& FifoWord(const brask_mbx_fifo* fifo, UINT16 position) {
  return fifo->buffer[position & (fifo->size - 1)];
}

bool Listed(BRASK_STATUS status, std::initializer_list<BRASK_STATUS> codes) {
  return std::find(codes.begin(), codes.end(), status) != codes.end();
}

// ---------------------------------------------------------------------------
// Reading and writing the mailbox memory.

BRASK_STATUS ReadPeer(brask_hw* hw, brask_mbx_info* mbx) {
  if (mbx->mbx_hdr != 0) return BRASK_MBX_BUSY;
  if (brask_read_reg(hw, mbx->mbx_reg) & BRASK_MBX_CTRL_PEER_PENDING)
    mbx->mbx_lock = BRASK_MBX_CTRL_DISCONNECT;
  brask_write_reg(hw, mbx->mbx_reg, BRASK_MBX_CTRL_READ);
  mbx->mbx_hdr = brask_read_reg(hw, PeerHeader(mbx));
  return BRASK_SUCCESS;
}

// On FPGA parts nothing answers for the switch manager: its acknowledgement
// of the outgoing header is written into the peer half here.
void ImitateSwitchManager(brask_hw* hw, brask_mbx_info* mbx) {
  const UINT32 version = SmVersion(mbx->mbx_hdr);
  const UINT16 peerTail = version != 0 ? SmTail(brask_read_reg(hw, PeerHeader(mbx))) : 1;
  brask_write_reg(hw, PeerHeader(mbx), SmHeader(peerTail, version, SmTail(mbx->mbx_hdr), 0));
  if (mbx->mbx_lock & BRASK_MBX_CTRL_REQUEST)
    brask_write_reg(hw, mbx->mbx_reg, BRASK_MBX_CTRL_FPGA_ACK);
}

void WritePeer(brask_hw* hw, brask_mbx_info* mbx) {
  if (hw->fpga && mbx->mbx_reg == BRASK_SM_MBX_CTRL) ImitateSwitchManager(hw, mbx);
  brask_write_reg(hw, mbx->mbmem_reg, mbx->mbx_hdr);
  if (mbx->mbx_lock != 0) brask_write_reg(hw, mbx->mbx_reg, mbx->mbx_lock);
  mbx->mbx_hdr = 0;
  mbx->mbx_lock = 0;
}

// Offers words of the transmit FIFO in this side's half, after what the peer
// with head index head has taken.
void WriteCopy(brask_hw* hw, brask_mbx_info* mbx, UINT16 head) {
  UINT16 index = head;
  for (UINT16 word = 0; word < mbx->tail_len; ++word) {
    index = IndexAdd(mbx, index, 1);
    brask_write_reg(hw, mbx->mbmem_reg + Slot(mbx, index),
                    FifoWord(&mbx->tx, mbx->tx.head + mbx->pulled + word));
    ++mbx->tx_mbmem_pulled;
  }
}

// Hands use each of count words of the peer's half after the index after,
// with its place in that run.
template <typename Use>
void ReadPeerWords(brask_hw* hw, const brask_mbx_info* mbx, UINT16 after, UINT16 count, Use use) {
  UINT16 index = after;
  for (UINT16 word = 0; word < count; ++word) {
    index = IndexAdd(mbx, index, 1);
    use(word, brask_read_reg(hw, PeerHeader(mbx) + Slot(mbx, index)));
  }
}

// Takes head_len words from the peer's half after the index head into the
// receive FIFO, after the pushed words.
void ReadCopy(brask_hw* hw, brask_mbx_info* mbx, UINT16 head) {
  ReadPeerWords(hw, mbx, head, mbx->head_len, [mbx](UINT16 word, UINT32 value) {
    FifoWord(&mbx->rx, mbx->rx.tail + mbx->pushed + word) = value;
    ++mbx->rx_mbmem_pushed;
  });
}

// ---------------------------------------------------------------------------
// The engine shared by both flavours.

// Drops from the transmit FIFO every message the peer has taken whole.
void DropPulled(brask_mbx_info* mbx) {
  while (!brask_fifo_empty(&mbx->tx)) {
    const UINT16 len = brask_fifo_head_len(&mbx->tx);
    if (len > mbx->pulled) break;
    brask_fifo_head_drop(&mbx->tx);
    mbx->pulled -= len;
    ++mbx->tx_messages;
    mbx->tx_dwords += len;
  }
}

// Words of whole messages after the pulled ones that fit one offer.
UINT16 WholeMessages(const brask_mbx_info* mbx, UINT16 room) {
  const UINT16 used = brask_fifo_used(&mbx->tx);
  UINT16 end = 0;
  while (end < used) {
    const UINT16 len = brask_tlv_dwords(FifoWord(&mbx->tx, mbx->tx.head + end));
    if (end + len - mbx->pulled > room) break;
    end = static_cast<UINT16>(end + len);
  }
  return end > mbx->pulled ? end - mbx->pulled : 0;
}

// The peer with head index head has taken part of the last offer; offer the
// next words (whole messages only on the switch-manager mailbox).
void PullHead(brask_hw* hw, brask_mbx_info* mbx, UINT16 head, bool wholeMessages) {
  mbx->pulled = static_cast<UINT16>(mbx->pulled + mbx->tail_len -
                                    brask_mbx_index_len(mbx, head, mbx->tail));
  DropPulled(mbx);
  const UINT16 room = mbx->mbmem_len - 1;
  const UINT16 offer = wholeMessages
                           ? WholeMessages(mbx, room)
                           : std::min<UINT16>(room, brask_fifo_used(&mbx->tx) - mbx->pulled);
  mbx->tail = IndexAdd(mbx, head, offer);
  mbx->tail_len = offer;
  WriteCopy(hw, mbx, head);
}

// The pushed words plus len new ones end on a message boundary, or inside a
// message the peer may send.
BRASK_STATUS ValidateMsgSize(const brask_mbx_info* mbx, UINT16 len) {
  const UINT32 total = mbx->pushed + len;
  UINT32 offset = 0;
  while (offset < total) {
    const UINT32 words = brask_tlv_dwords(FifoWord(&mbx->rx, mbx->rx.tail + offset));
    if (offset + words > total) return words <= mbx->max_size ? BRASK_SUCCESS : BRASK_MBX_BAD_SIZE;
    offset += words;
  }
  return BRASK_SUCCESS;
}

// Takes what the peer offers up to its tail index: the number of words, or
// a negative status.
INT32 PushTail(brask_hw* hw, brask_mbx_info* mbx, UINT16 tail) {
  const UINT16 room = brask_fifo_unused(&mbx->rx) - mbx->pushed;
  const UINT16 len = std::min(brask_mbx_index_len(mbx, mbx->head, tail), room);
  const UINT16 head = mbx->head;
  mbx->head = brask_mbx_head_add(mbx, len);
  mbx->head_len = len;
  if (len == 0) return 0;
  ReadCopy(hw, mbx, head);
  const BRASK_STATUS status = ValidateMsgSize(mbx, len);
  if (status != BRASK_SUCCESS) return status;
  mbx->pushed = static_cast<UINT16>(mbx->pushed + len);
  for (UINT16 words; (words = brask_mbx_pushed_tail_len(mbx)) != 0;) {
    mbx->rx.tail = static_cast<UINT16>(mbx->rx.tail + words);
    mbx->pushed -= words;
    ++mbx->rx_messages;
    mbx->rx_dwords += words;
  }
  return len;
}

// Hands every complete message to the parser, then moves the pushed words to
// the buffer's start. The number of messages.
UINT16 DequeueRx(brask_hw* hw, brask_mbx_info* mbx) {
  brask_mbx_fifo& rx = mbx->rx;
  UINT16 count = 0;
  while (!brask_fifo_empty(&rx)) {
    const UINT16 len = brask_fifo_head_len(&rx);
    const UINT16 offset = brask_fifo_head_offset(&rx, 0);
    // A message must lie whole in the received words, unwrapped.
    if (len > brask_fifo_used(&rx) || offset + len > rx.size) {
      ++mbx->rx_parse_err;
      brask_fifo_drop_all(&rx);
      break;
    }
    if (brask_tlv_msg_parse(hw, rx.buffer + offset, mbx, mbx->msg_data) < 0) ++mbx->rx_parse_err;
    brask_fifo_head_drop(&rx);
    ++count;
  }
  const UINT16 start = brask_fifo_tail_offset(&rx, 0);
  for (UINT16 word = 0; word < mbx->pushed; ++word) rx.buffer[word] = FifoWord(&rx, start + word);
  rx.head = 0;
  rx.tail = 0;
  return count;
}

// Drops the transmit FIFO's messages of which the peer took some words
// (whole ones are sent), and empties everything in flight.
void ResetWork(brask_mbx_info* mbx) {
  mbx->max_size = mbx->rx.size - 1;
  DropPulled(mbx);
  if (mbx->pulled != 0) {
    brask_fifo_head_drop(&mbx->tx);
    ++mbx->tx_dropped;
  }
  mbx->pushed = 0;
  mbx->pulled = 0;
  mbx->tail_len = 0;
  mbx->head_len = 0;
  brask_fifo_drop_all(&mbx->rx);
}

// A connect of either flavour: refused for a mailbox without FIFOs or one
// not closed; else the connect request is raised, start() resets the
// flavour's state and adds its connect header, and both go to the peer.
template <typename Start>
BRASK_STATUS Connect(brask_hw* hw, brask_mbx_info* mbx, Start&& start) {
  if (mbx->rx.buffer == nullptr) return BRASK_MBX_FIFO_FULL;
  if (mbx->state != BRASK_STATE_CLOSED) return BRASK_MBX_BUSY;
  mbx->timeout = kConnectTimeout;
  mbx->mbx_lock = BRASK_MBX_CTRL_CONNECT;
  start();
  WritePeer(hw, mbx);
  return BRASK_SUCCESS;
}

// A disconnect of either flavour: waits for the peer's answer, resets the
// flavour's state with reset(), then drops what is left to send and clears
// the mailbox memory's header.
template <typename Reset>
void Disconnect(brask_hw* hw, brask_mbx_info* mbx, Reset&& reset) {
  mbx->state = BRASK_STATE_DISCONNECT;
  brask_write_reg(hw, mbx->mbx_reg, BRASK_MBX_CTRL_DISCONNECT_WRITE);
  const UINT32 wait = mbx->timeout != 0 ? kDisconnectWait : 1;
  _HwxPollFor({(wait + kDisconnectStep - 1) / kDisconnectStep, _HwxMicroseconds(kDisconnectStep),
               HwxPollOrder::kWaitThenRead},
              [&] {
                mbx->ops.process(hw, mbx);
                return mbx->state == BRASK_STATE_CLOSED;
              });
  reset();
  brask_fifo_drop_all(&mbx->tx);
  brask_write_reg(hw, mbx->mbmem_reg, 0);
}

// ---------------------------------------------------------------------------
// The PF-VF flavour.

void PfVfConnectReset(brask_mbx_info* mbx) {
  ResetWork(mbx);
  mbx->local = kNoCrc;
  mbx->remote = kNoCrc;
  mbx->state = mbx->state == BRASK_STATE_OPEN ? BRASK_STATE_CONNECT : BRASK_STATE_CLOSED;
}

UINT32 PfVfHeader(UINT32 type, UINT16 tail, UINT16 head) {
  return type | UINT32{tail} << 4 | UINT32{head} << 8;
}
UINT32 WithCrc(UINT32 hdr, UINT16 seed) {
  return hdr | UINT32{brask_crc_16b(&hdr, seed, 1)} << 16;
}

void PfVfConnectHeader(brask_mbx_info* mbx) {
  mbx->mbx_hdr = PfVfHeader(kTypeConnect, 0, mbx->head) | UINT32(mbx->rx.size - 1) << 16;
  mbx->mbx_lock |= BRASK_MBX_CTRL_REQUEST;
}
void PfVfDisconnectHeader(brask_mbx_info* mbx) {
  mbx->mbx_hdr = WithCrc(PfVfHeader(kTypeDisconnect, mbx->tail, mbx->head), mbx->local);
  mbx->mbx_lock |= BRASK_MBX_CTRL_DISCONNECT;
}
void PfVfDataHeader(brask_mbx_info* mbx) {
  const UINT16 seed = brask_fifo_crc(&mbx->tx, mbx->pulled, mbx->tail_len, mbx->local);
  mbx->mbx_hdr = WithCrc(PfVfHeader(kTypeData, mbx->tail, mbx->head), seed);
  if (mbx->tail_len != 0) mbx->mbx_lock |= BRASK_MBX_CTRL_REQUEST;
}
void PfVfErrorMessage(brask_mbx_info* mbx, BRASK_STATUS error) {
  if (!Listed(error, {BRASK_MBX_BAD_TAIL, BRASK_MBX_BAD_HEAD, BRASK_MBX_BAD_TYPE, BRASK_MBX_BAD_SIZE,
                      BRASK_MBX_RESERVED_SET, BRASK_MBX_BAD_CRC}))
    return;
  mbx->mbx_hdr = PfVfHeader(kTypeError, 0, mbx->head) | (static_cast<UINT32>(error) & 0xFFFF) << 16;
  mbx->mbx_lock |= BRASK_MBX_CTRL_REQUEST;
}

void PfVfReply(brask_hw* hw, brask_mbx_info* mbx, UINT16 head) {
  switch (mbx->state) {
    case BRASK_STATE_CONNECT: return PfVfConnectHeader(mbx);
    case BRASK_STATE_CLOSED: return PfVfDisconnectHeader(mbx);
    default: break;
  }
  brask_mbx_update_local_crc(mbx, head);
  PullHead(hw, mbx, head, false);
  if (mbx->tail_len != 0 || mbx->state == BRASK_STATE_OPEN)
    PfVfDataHeader(mbx);
  else
    PfVfDisconnectHeader(mbx);
}

// Checks the peer's header against this side's indexes.
BRASK_STATUS PfVfValidate(const brask_mbx_info* mbx) {
  const UINT32 hdr = mbx->mbx_hdr;
  const UINT16 head = PfVfHead(hdr);
  const UINT16 tail = PfVfTail(hdr);
  if (hdr & kPfVfReserved) return BRASK_MBX_RESERVED_SET;
  const auto checkData = [&] {
    if (!ValidIndex(mbx, head) || brask_mbx_index_len(mbx, head, mbx->tail) > mbx->tail_len)
      return BRASK_MBX_BAD_HEAD;
    if (!ValidIndex(mbx, tail) || brask_mbx_index_len(mbx, mbx->head, tail) >= mbx->mbmem_len)
      return BRASK_MBX_BAD_TAIL;
    return BRASK_SUCCESS;
  };
  const auto checkError = [&] {
    if (!ValidIndex(mbx, head)) return BRASK_MBX_BAD_HEAD;
    return tail != 0 ? BRASK_MBX_BAD_TAIL : BRASK_SUCCESS;
  };
  switch (PfVfType(hdr)) {
    case kTypeConnect: {
      const UINT16 size = PfVfHigh(hdr);
      if (size <= 6 || ((size + 1) & size) != 0) return BRASK_MBX_BAD_SIZE;
      return checkError();
    }
    case kTypeDisconnect:
      if (tail != mbx->head) return BRASK_MBX_BAD_TAIL;
      return checkData();
    case kTypeData: return checkData();
    case kTypeError: return checkError();
    default: return BRASK_MBX_BAD_TYPE;
  }
}

BRASK_STATUS PfVfData(brask_hw* hw, brask_mbx_info* mbx) {
  const UINT32 hdr = mbx->mbx_hdr;
  if (mbx->state == BRASK_STATE_CONNECT) {
    mbx->tail = PfVfHead(hdr);
    mbx->state = BRASK_STATE_OPEN;
  }
  const INT32 taken = PushTail(hw, mbx, PfVfTail(hdr));
  if (taken < 0) return taken;
  const BRASK_STATUS status = brask_mbx_verify_remote_crc(hw, mbx);
  if (status != BRASK_SUCCESS) return status;
  DequeueRx(hw, mbx);
  PfVfReply(hw, mbx, PfVfHead(hdr));
  return BRASK_SUCCESS;
}

BRASK_STATUS PfVfConnect(brask_hw* hw, brask_mbx_info* mbx) {
  const UINT32 hdr = mbx->mbx_hdr;
  const UINT16 size = PfVfHigh(hdr);
  if (mbx->state == BRASK_STATE_CONNECT) {
    if (size > mbx->rx.size) {
      mbx->max_size = mbx->rx.size - 1;
    } else {
      mbx->state = BRASK_STATE_OPEN;
      brask_mbx_update_max_size(mbx, size);
    }
  } else if (mbx->state != BRASK_STATE_CLOSED) {
    PfVfConnectReset(mbx);
  }
  mbx->tail = PfVfHead(hdr);
  PfVfReply(hw, mbx, PfVfHead(hdr));
  return BRASK_SUCCESS;
}

BRASK_STATUS PfVfDisconnect(brask_hw* hw, brask_mbx_info* mbx) {
  const UINT32 hdr = mbx->mbx_hdr;
  if (mbx->pushed != 0) return BRASK_MBX_BAD_TAIL;
  if ((brask_crc_16b(&hdr, mbx->remote, 1) ^ PfVfHigh(hdr)) != 0) return BRASK_MBX_BAD_CRC;
  const bool active = mbx->state == BRASK_STATE_OPEN || mbx->state == BRASK_STATE_DISCONNECT;
  if (active && brask_fifo_empty(&mbx->tx)) {
    if (PfVfHead(hdr) != mbx->tail) return BRASK_MBX_BAD_HEAD;
    PfVfConnectReset(mbx);
  }
  PfVfReply(hw, mbx, PfVfHead(hdr));
  return BRASK_SUCCESS;
}

BRASK_STATUS PfVfError(brask_hw* hw, brask_mbx_info* mbx) {
  const bool active = mbx->state == BRASK_STATE_OPEN || mbx->state == BRASK_STATE_DISCONNECT;
  if (active) {
    ResetWork(mbx);
    mbx->local = kNoCrc;
    mbx->remote = kNoCrc;
    mbx->tail = PfVfHead(mbx->mbx_hdr);
    if (mbx->state == BRASK_STATE_DISCONNECT) {
      PfVfConnectHeader(mbx);
      return BRASK_SUCCESS;
    }
    mbx->state = BRASK_STATE_CONNECT;
  }
  PfVfReply(hw, mbx, mbx->tail);
  return BRASK_SUCCESS;
}

BRASK_STATUS PfVfAct(brask_hw* hw, brask_mbx_info* mbx) {
  switch (PfVfType(mbx->mbx_hdr)) {
    case kTypeData: return PfVfData(hw, mbx);
    case kTypeConnect: return PfVfConnect(hw, mbx);
    case kTypeDisconnect: return PfVfDisconnect(hw, mbx);
    default: return PfVfError(hw, mbx);
  }
}

// ---------------------------------------------------------------------------
// The switch-manager flavour. Its header's version field carries `remote`.

void SmConnectReset(brask_mbx_info* mbx) {
  ResetWork(mbx);
  mbx->local = 1;
  mbx->remote = 0;
  mbx->tail = 1;
  mbx->head = 1;
  mbx->state = BRASK_STATE_CONNECT;
}

void SmConnectHeader(brask_mbx_info* mbx, UINT32 error) {
  mbx->mbx_hdr = SmHeader(mbx->tail, mbx->remote, mbx->head, error);
  if (mbx->local != 0) mbx->mbx_lock |= BRASK_MBX_CTRL_REQUEST;
}
void SmDataHeader(brask_mbx_info* mbx) {
  mbx->mbx_hdr = SmHeader(mbx->tail, mbx->remote, mbx->head, 0);
  if (mbx->tail_len != 0) mbx->mbx_lock |= BRASK_MBX_CTRL_REQUEST;
}

void SmReply(brask_hw* hw, brask_mbx_info* mbx, UINT16 head) {
  if (mbx->state == BRASK_STATE_CLOSED || mbx->state == BRASK_STATE_CONNECT)
    return SmConnectHeader(mbx, 0);
  PullHead(hw, mbx, head, true);
  if (mbx->tail_len != 0 || mbx->state == BRASK_STATE_OPEN) return SmDataHeader(mbx);
  mbx->remote = 0;
  SmConnectHeader(mbx, 0);
}

void SmProcessError(brask_mbx_info* mbx) {
  switch (mbx->state) {
    case BRASK_STATE_OPEN: SmConnectReset(mbx); break;
    case BRASK_STATE_DISCONNECT: mbx->remote = 0; break;
    case BRASK_STATE_CONNECT:
      if (mbx->remote != 0) {
        mbx->local = std::min<UINT16>(mbx->local, 1);
        mbx->remote = 0;
      }
      break;
    default: break;
  }
  SmConnectHeader(mbx, 0);
}

void SmErrorMessage(brask_mbx_info* mbx, BRASK_STATUS error) {
  if (!Listed(error, {BRASK_MBX_BAD_TAIL, BRASK_MBX_BAD_HEAD, BRASK_MBX_BAD_VERSION,
                      BRASK_MBX_BAD_SIZE, BRASK_MBX_RESERVED_SET}))
    return;
  SmProcessError(mbx);
  SmConnectHeader(mbx, 1);
}

BRASK_STATUS SmValidate(const brask_mbx_info* mbx) {
  const UINT32 hdr = mbx->mbx_hdr;
  if (SmVersion(hdr) == 0) return BRASK_SUCCESS;
  if (SmVersion(hdr) != 1) return BRASK_MBX_BAD_VERSION;
  const UINT16 head = SmHead(hdr);
  const UINT16 tail = SmTail(hdr);
  if (!ValidIndex(mbx, head)) return BRASK_MBX_BAD_HEAD;
  if (!ValidIndex(mbx, tail)) return BRASK_MBX_BAD_TAIL;
  if (brask_mbx_index_len(mbx, head, mbx->tail) > mbx->tail_len) return BRASK_MBX_BAD_HEAD;
  if (brask_mbx_index_len(mbx, mbx->head, tail) >= mbx->mbmem_len) return BRASK_MBX_BAD_TAIL;
  return BRASK_SUCCESS;
}

BRASK_STATUS SmReset(brask_hw* hw, brask_mbx_info* mbx) {
  BRASK_STATUS status = BRASK_SUCCESS;
  switch (mbx->state) {
    case BRASK_STATE_OPEN:
      SmConnectReset(mbx);
      status = BRASK_STATUS_RESET_REQUESTED;
      break;
    case BRASK_STATE_DISCONNECT:
      mbx->state = BRASK_STATE_CLOSED;
      mbx->local = 0;
      mbx->remote = 0;
      break;
    case BRASK_STATE_CONNECT: mbx->remote = mbx->local; break;
    default: break;
  }
  SmReply(hw, mbx, mbx->tail);
  return status;
}

// Takes and delivers what the peer offers: the words taken, or a status.
INT32 SmReceive(brask_hw* hw, brask_mbx_info* mbx, UINT16 tail) {
  const INT32 taken = PushTail(hw, mbx, tail);
  if (taken > 0) DequeueRx(hw, mbx);
  return taken;
}

BRASK_STATUS SmVersion1(brask_hw* hw, brask_mbx_info* mbx) {
  const UINT32 hdr = mbx->mbx_hdr;
  if (mbx->state == BRASK_STATE_CONNECT) {
    if (mbx->remote == 0) {
      SmReply(hw, mbx, SmHead(hdr));
      return BRASK_SUCCESS;
    }
    if (mbx->remote != 1) return BRASK_MBX_BAD_VERSION;
    mbx->state = BRASK_STATE_OPEN;
  }
  INT32 taken;
  while ((taken = SmReceive(hw, mbx, SmTail(hdr))) > 0) {
  }
  if (taken < 0) return taken;
  SmReply(hw, mbx, SmHead(hdr));
  return BRASK_SUCCESS;
}

BRASK_STATUS SmAct(brask_hw* hw, brask_mbx_info* mbx) {
  if (SmError(mbx->mbx_hdr) != 0) {
    SmProcessError(mbx);
    return BRASK_SUCCESS;
  }
  return SmVersion(mbx->mbx_hdr) == 0 ? SmReset(hw, mbx) : SmVersion1(hw, mbx);
}

// ---------------------------------------------------------------------------
// The exchange step of both flavours.

// What a flavour does with the peer's header: validates it, acts on it, and
// answers the statuses it tells the peer of (Told) with an error message.
struct ExchangeSteps {
  BRASK_STATUS (*Validate)(const brask_mbx_info* mbx);
  BRASK_STATUS (*Act)(brask_hw* hw, brask_mbx_info* mbx);
  bool (*Told)(BRASK_STATUS status);
  void (*ErrorMessage)(brask_mbx_info* mbx, BRASK_STATUS error);
};

constexpr ExchangeSteps kPfVfSteps = {PfVfValidate, PfVfAct,
                                      [](BRASK_STATUS status) { return status != BRASK_SUCCESS; },
                                      PfVfErrorMessage};
// The switch manager is told only of failures; other answers are counts.
constexpr ExchangeSteps kSmSteps = {SmValidate, SmAct,
                                    [](BRASK_STATUS status) { return status < 0; }, SmErrorMessage};

// One exchange step: nothing on a closed mailbox; else the peer's header
// read (its failure ends the step), validated and acted on, a failure
// answered, and the reply written to the peer.
BRASK_STATUS Exchange(brask_hw* hw, brask_mbx_info* mbx, const ExchangeSteps& steps) {
  if (mbx->state == BRASK_STATE_CLOSED) return BRASK_SUCCESS;
  BRASK_STATUS status = ReadPeer(hw, mbx);
  if (status != BRASK_SUCCESS) return status;
  status = steps.Validate(mbx);
  if (status == BRASK_SUCCESS) status = steps.Act(hw, mbx);
  if (steps.Told(status)) steps.ErrorMessage(mbx, status);
  WritePeer(hw, mbx);
  return status;
}

// ---------------------------------------------------------------------------
// Set-up.

BRASK_STATUS SetUp(brask_mbx_info* mbx, const brask_msg_data* msg_data, UINT32 control,
                   UINT32 memory, UINT16 memoryWords, const brask_mbx_ops& flavour) {
  if (brask_mbx_validate_handlers(msg_data) != BRASK_SUCCESS) return BRASK_STATUS_BAD_PARAMETER;
  *mbx = brask_mbx_info{};
  mbx->ops = flavour;
  mbx->msg_data = msg_data;
  mbx->mbx_reg = control;
  mbx->mbmem_reg = memory;
  mbx->mbmem_len = memoryWords;
  mbx->state = BRASK_STATE_CLOSED;
  mbx->timeout = 0;
  mbx->usec_delay = kUsecDelay;
  mbx->max_size = kMaxSize;
  brask_fifo_init(&mbx->tx, mbx->buffer, BRASK_MBX_TX_BUFFER_SIZE);
  brask_fifo_init(&mbx->rx, mbx->buffer + BRASK_MBX_TX_BUFFER_SIZE, BRASK_MBX_RX_BUFFER_SIZE);
  return BRASK_SUCCESS;
}

constexpr brask_mbx_ops kSmOps = {
    brask_sm_mbx_connect, brask_sm_mbx_disconnect, brask_mbx_rx_ready,   brask_mbx_tx_ready,
    brask_mbx_tx_complete, brask_mbx_enqueue_tx,   brask_sm_mbx_process, brask_mbx_register_handlers,
};
constexpr brask_mbx_ops kPfVfOps = {
    brask_mbx_connect,     brask_mbx_disconnect, brask_mbx_rx_ready, brask_mbx_tx_ready,
    brask_mbx_tx_complete, brask_mbx_enqueue_tx, brask_mbx_process,  brask_mbx_register_handlers,
};

}  // namespace

BRASK_STATUS brask_sm_mbx_init(brask_hw*, brask_mbx_info* mbx, const brask_msg_data* msg_data) {
  return SetUp(mbx, msg_data, BRASK_SM_MBX_CTRL, BRASK_SM_MBX_MEM, BRASK_SM_MBX_MEM_LEN, kSmOps);
}

BRASK_STATUS brask_pfvf_mbx_init(brask_hw* hw, brask_mbx_info* mbx, const brask_msg_data* msg_data,
                                 UINT8 id) {
  UINT32 control = 0;
  UINT32 memory = 0;
  if (hw->mac.type == brask_mac_pf && id < kVfMailboxes) {
    control = BRASK_PF_VF_MBX_CTRL | id;
    memory = BRASK_PF_VF_MBX_MEM + BRASK_PF_VF_MBX_STRIDE * id;
  } else if (hw->mac.type == brask_mac_vf) {
    control = BRASK_VF_MBX_CTRL;
    memory = BRASK_VF_MBX_MEM;
  } else {
    return BRASK_MBX_NOT_AVAILABLE;
  }
  const BRASK_STATUS status =
      SetUp(mbx, msg_data, control, memory, BRASK_PF_VF_MBX_MEM_LEN, kPfVfOps);
  if (status != BRASK_SUCCESS) return status;
  mbx->tail = kPfVfStart;
  mbx->head = kPfVfStart;
  mbx->local = kNoCrc;
  mbx->remote = kNoCrc;
  return status;
}

// ---------------------------------------------------------------------------
// Operations.

BRASK_STATUS brask_mbx_connect(brask_hw* hw, brask_mbx_info* mbx) {
  return Connect(hw, mbx, [hw, mbx] {
    mbx->state = BRASK_STATE_CONNECT;
    ResetWork(mbx);
    // A stale header of the peer now reads as a disconnect.
    brask_write_reg(hw, PeerHeader(mbx),
                    WithCrc(PfVfHeader(kTypeDisconnect, mbx->head, mbx->tail), mbx->local));
    PfVfConnectHeader(mbx);
  });
}

BRASK_STATUS brask_sm_mbx_connect(brask_hw* hw, brask_mbx_info* mbx) {
  return Connect(hw, mbx, [mbx] {
    SmConnectReset(mbx);
    SmConnectHeader(mbx, 0);
  });
}

void brask_mbx_disconnect(brask_hw* hw, brask_mbx_info* mbx) {
  Disconnect(hw, mbx, [mbx] { PfVfConnectReset(mbx); });
}

void brask_sm_mbx_disconnect(brask_hw* hw, brask_mbx_info* mbx) {
  Disconnect(hw, mbx, [mbx] {
    mbx->state = BRASK_STATE_CLOSED;
    mbx->remote = 0;
    ResetWork(mbx);
  });
}

BOOLEAN brask_mbx_rx_ready(brask_mbx_info* mbx) { return !brask_fifo_empty(&mbx->rx); }

BOOLEAN brask_mbx_tx_ready(brask_mbx_info* mbx, UINT16 len) {
  return mbx->state == BRASK_STATE_OPEN && brask_fifo_unused(&mbx->tx) >= len;
}

BOOLEAN brask_mbx_tx_complete(brask_mbx_info* mbx) { return brask_fifo_empty(&mbx->tx); }

BRASK_STATUS brask_mbx_enqueue_tx(brask_hw* hw, brask_mbx_info* mbx, const UINT32* msg) {
  if (mbx->state == BRASK_STATE_CLOSED || mbx->state == BRASK_STATE_DISCONNECT)
    return BRASK_MBX_NOT_AVAILABLE;
  // A message the peer cannot take would stay at the FIFO's head for good.
  BRASK_STATUS status = brask_tlv_dwords(*msg) > mbx->max_size ? BRASK_MBX_BAD_SIZE
                                                               : brask_fifo_enqueue(&mbx->tx, msg);
  // Processing may shorten the time-out (a mailbox that closes): each
  // attempt weighs the count against it anew.
  UINT32 attempts = 0;
  if (status == BRASK_MBX_FIFO_FULL)
    _HwxPollFor({mbx->timeout, _HwxMicroseconds(mbx->usec_delay), HwxPollOrder::kWaitThenRead}, [&] {
      mbx->ops.process(hw, mbx);
      status = brask_fifo_enqueue(&mbx->tx, msg);
      return status != BRASK_MBX_FIFO_FULL || ++attempts >= mbx->timeout;
    });
  if (status != BRASK_SUCCESS) {
    ++mbx->tx_busy;
    if (status == BRASK_MBX_FIFO_FULL) mbx->timeout = 0;
  }
  if (mbx->tail_len == 0) mbx->ops.process(hw, mbx);
  return BRASK_SUCCESS;
}

BRASK_STATUS brask_mbx_process(brask_hw* hw, brask_mbx_info* mbx) {
  return Exchange(hw, mbx, kPfVfSteps);
}

BRASK_STATUS brask_sm_mbx_process(brask_hw* hw, brask_mbx_info* mbx) {
  return Exchange(hw, mbx, kSmSteps);
}

BRASK_STATUS brask_mbx_register_handlers(brask_mbx_info* mbx, const brask_msg_data* msg_data) {
  if (brask_mbx_validate_handlers(msg_data) != BRASK_SUCCESS) return BRASK_STATUS_BAD_PARAMETER;
  mbx->msg_data = msg_data;
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// FIFOs.

void brask_fifo_init(brask_mbx_fifo* fifo, UINT32* buffer, UINT16 size) {
  *fifo = {buffer, 0, 0, size};
}
UINT16 brask_fifo_used(const brask_mbx_fifo* fifo) {
  return static_cast<UINT16>(fifo->tail - fifo->head);
}
UINT16 brask_fifo_unused(const brask_mbx_fifo* fifo) {
  return static_cast<UINT16>(fifo->size + fifo->head - fifo->tail);
}
BOOLEAN brask_fifo_empty(const brask_mbx_fifo* fifo) { return fifo->head == fifo->tail; }
UINT16 brask_fifo_head_offset(const brask_mbx_fifo* fifo, UINT16 offset) {
  return (fifo->head + offset) & (fifo->size - 1);
}
UINT16 brask_fifo_tail_offset(const brask_mbx_fifo* fifo, UINT16 offset) {
  return (fifo->tail + offset) & (fifo->size - 1);
}
UINT16 brask_fifo_head_len(const brask_mbx_fifo* fifo) {
  return brask_fifo_empty(fifo) ? 0 : brask_tlv_dwords(fifo->buffer[brask_fifo_head_offset(fifo, 0)]);
}
UINT16 brask_fifo_head_drop(brask_mbx_fifo* fifo) {
  const UINT16 len = brask_fifo_head_len(fifo);
  fifo->head = static_cast<UINT16>(fifo->head + len);
  return len;
}
void brask_fifo_drop_all(brask_mbx_fifo* fifo) { fifo->head = fifo->tail; }
void brask_fifo_write_copy(brask_mbx_fifo* fifo, const UINT32* msg, UINT16 tail_offset, UINT16 len) {
  for (UINT16 word = 0; word < len; ++word)
    fifo->buffer[brask_fifo_tail_offset(fifo, tail_offset + word)] = msg[word];
}
BRASK_STATUS brask_fifo_enqueue(brask_mbx_fifo* fifo, const UINT32* msg) {
  const UINT32 len = brask_tlv_dwords(*msg);
  if (len > fifo->size) return BRASK_MBX_BAD_SIZE;
  if (len > brask_fifo_unused(fifo)) return BRASK_MBX_FIFO_FULL;
  brask_fifo_write_copy(fifo, msg, 0, static_cast<UINT16>(len));
  fifo->tail = static_cast<UINT16>(fifo->tail + len);
  return BRASK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Indexes.

UINT16 brask_mbx_index_len(const brask_mbx_info* mbx, UINT16 head, UINT16 tail) {
  if (IsSm(mbx) && tail < head) tail = static_cast<UINT16>(tail + mbx->mbmem_len - 1);
  auto len = static_cast<UINT16>(tail - head);
  if (len > tail) len = static_cast<UINT16>(len - 2);
  return len & IndexMask(mbx);
}
UINT16 brask_mbx_tail_add(const brask_mbx_info* mbx, UINT16 len) { return IndexAdd(mbx, mbx->tail, len); }
UINT16 brask_mbx_tail_sub(const brask_mbx_info* mbx, UINT16 len) { return IndexSub(mbx, mbx->tail, len); }
UINT16 brask_mbx_head_add(const brask_mbx_info* mbx, UINT16 len) { return IndexAdd(mbx, mbx->head, len); }
UINT16 brask_mbx_head_sub(const brask_mbx_info* mbx, UINT16 len) { return IndexSub(mbx, mbx->head, len); }

UINT16 brask_mbx_pushed_tail_len(const brask_mbx_info* mbx) {
  if (mbx->pushed == 0) return 0;
  const UINT16 len = brask_tlv_dwords(FifoWord(&mbx->rx, mbx->rx.tail));
  return len <= mbx->pushed ? len : 0;
}

// ---------------------------------------------------------------------------
// CRC.

UINT16 brask_crc_16b(const UINT32* data, UINT16 seed, UINT8 len) {
  for (UINT8 half = 0; half < len; ++half) {
    const UINT32 bits = data[half / 2] >> (16 * (half % 2));
    for (int byte = 0; byte < 2; ++byte)
      seed = static_cast<UINT16>((seed >> 8) ^ kCrcTable[(seed ^ (bits >> (8 * byte))) & 0xFF]);
  }
  return seed;
}

UINT16 brask_fifo_crc(const brask_mbx_fifo* fifo, UINT16 offset, UINT16 len, UINT16 seed) {
  for (UINT16 word = 0; word < len; ++word)
    seed = brask_crc_16b(&FifoWord(fifo, fifo->head + offset + word), seed, 2);
  return seed;
}

void brask_mbx_update_local_crc(brask_mbx_info* mbx, UINT16 head) {
  const UINT16 taken = mbx->tail_len - brask_mbx_index_len(mbx, head, mbx->tail);
  mbx->local = brask_fifo_crc(&mbx->tx, mbx->pulled, taken, mbx->local);
}

// The taken words join the running CRC. The header's CRC covers the whole
// offer, so the words this side left in the peer's half (its receive FIFO
// was full) are checked too; the peer offers them again later.
BRASK_STATUS brask_mbx_verify_remote_crc(brask_hw* hw, brask_mbx_info* mbx) {
  const auto start = static_cast<UINT16>(brask_fifo_used(&mbx->rx) + mbx->pushed - mbx->head_len);
  mbx->remote = brask_fifo_crc(&mbx->rx, start, mbx->head_len, mbx->remote);
  const UINT32 hdr = mbx->mbx_hdr;
  UINT16 offer = mbx->remote;
  ReadPeerWords(hw, mbx, mbx->head, brask_mbx_index_len(mbx, mbx->head, PfVfTail(hdr)),
                [&offer](UINT16, UINT32 value) { offer = brask_crc_16b(&value, offer, 2); });
  return (brask_crc_16b(&hdr, offer, 1) ^ PfVfHigh(hdr)) == 0 ? BRASK_SUCCESS : BRASK_MBX_BAD_CRC;
}

void brask_mbx_update_max_size(brask_mbx_info* mbx, UINT16 size) {
  mbx->max_size = size;
  // Keep the queued messages that fit, in order.
  brask_mbx_fifo& tx = mbx->tx;
  const UINT16 end = tx.tail;
  UINT16 write = tx.head;
  for (UINT16 read = tx.head; read != end;) {
    const UINT16 len = brask_tlv_dwords(FifoWord(&tx, read));
    if (len > size) {
      ++mbx->tx_dropped;
    } else {
      for (UINT16 word = 0; word < len; ++word) FifoWord(&tx, write + word) = FifoWord(&tx, read + word);
      write = static_cast<UINT16>(write + len);
    }
    read = static_cast<UINT16>(read + len);
  }
  tx.tail = write;
}
