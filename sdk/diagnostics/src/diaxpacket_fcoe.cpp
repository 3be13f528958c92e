// Flow-control frames and FCoE frames.
#include "diaxpacket_fcoe.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diaxpacket_records.h"
#include "diaxpacket_data.h"
#include "diaxpacket_checksum.h"

using diax::SetHost16;
using diax::SetHost32;

namespace {

// Builds Ethernet flow-control frames of a fixed 60 bytes and FCoE frames of variable length. Both
// paths write header fields in host order first and then swap them in place, so the swap helpers
// must run exactly once, after the last field is set. Flow-control frames are assembled in a local
// array and copied out when complete. FCoE frames grow directly in the caller's buffer from the
// first record of the node's list, and their CRC is taken last because it covers the swapped
// bytes. Building an FCoE frame also changes the record, can change the parameter block, and
// stores the length in the adapter's context.
constexpr UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// ---------------------------------------------------------------------------
// Flow control.

constexpr UINT32 kFlowControlFrameBytes = 60;
constexpr UINT16 kMacControlType = 0x8808;
constexpr UINT16 kPauseOpcode = 0x0001;
constexpr UINT16 kClassBasedPauseOpcode = 0x0101;
constexpr UINT32 kPauseClasses = 8;
constexpr UINT16 kVlanTag = 0x8100;
constexpr UINT16 kBcnType = 0x8886;
constexpr UINT32 kBcnTail = 0x88860000;
constexpr UINT32 kBcnTailWords = 1;

using FlowControlFrame = std::array<UINT8, kFlowControlFrameBytes>;

// A frame with its addresses; the rest zero.
FlowControlFrame AddressedFrame(DIAX_ADAPTER_NODE* node, const UINT8* destination) {
  // Zero initialisation matters: the builders set only the fields they need, and the remaining
  // bytes up to 60 go out as padding. The node is dereferenced without a check, so callers must
  // have one.
  FlowControlFrame frame{};
  std::memcpy(frame.data(), destination != nullptr ? destination : kBroadcast, 6);
  std::memcpy(frame.data() + 6, node->MacAddress, 6);
  return frame;
}

// The buffer must hold 60 bytes, whichever kind of frame is delivered.
void Deliver(const FlowControlFrame& frame, UINT8* buffer) {
  std::memset(buffer, 0, kFlowControlFrameBytes);
  std::memcpy(buffer, frame.data(), frame.size());
}

// Reverses the bytes unconditionally, so applying it twice restores the field. On a little-endian
// host 0x8808 lies as 08 88 and becomes 88 08.
void Swap(UINT8* at, UINT32 bytes) { std::reverse(at, at + bytes); }
void SwapWords(UINT8* frame, std::initializer_list<UINT32> offsets, UINT32 bytes) {
  for (UINT32 offset : offsets) Swap(frame + offset, bytes);
}

// ---------------------------------------------------------------------------
// FCoE.

constexpr UINT32 kLongPrefix = 120;
constexpr UINT32 kShortPrefix = 56;
constexpr UINT32 kTrailer = 120;  // the trailer's place in the record
constexpr UINT32 kTrailerBytes = 8;
constexpr UINT32 kDfCtl = 45;
constexpr UINT8 kLongFormDfCtl = 3;
constexpr UINT32 kFcStart = 32;
constexpr UINT32 kAlignment = 4;

// The prefix's fields within its first `limit` bytes.
void ArrangeFcoe(UINT8* frame, UINT32 limit) {
  // The limit keeps the swaps inside the prefix. With 56 the last field swapped is the word at 52
  // (52 + 4 = 56); with 120 the word at 120 is still left out; only a limit of 124 or more reaches
  // it.
  constexpr std::array<UINT8, 8> kWords{12, 14, 16, 18, 20, 46, 48, 50};
  constexpr std::array<UINT8, 6> kLongWords{24, 32, 36, 40, 52, 120};
  constexpr UINT32 kZeroed = 28;
  frame[kZeroed] = frame[kZeroed + 1] = 0;
  for (UINT8 offset : kWords)
    if (offset + 2u <= limit) Swap(frame + offset, 2);
  for (UINT8 offset : kLongWords)
    if (offset + 4u <= limit) Swap(frame + offset, 4);
}

// The kind only admits the record; whether the frame takes the 64- or 128-byte form is decided by
// the record's LongForm option.
bool IsFcoeKind(UINT32 kind) {
  return kind == DIAX_PACKET_TYPE_FCOE_128 || kind == DIAX_PACKET_TYPE_FCOE_64 ||
         kind == DIAX_PACKET_TYPE_FCOE_128_SECOND || kind == DIAX_PACKET_TYPE_FCOE_64_SECOND;
}

}  // namespace

// ---------------------------------------------------------------------------
// Flow control.

void _DiaxArrangeEthPauseFlowControlFrameInNetworkByteOrder(UINT8* frame) {
  SwapWords(frame, {12, 14, 16}, 2);
}

void _DiaxArrangeClassBasedFlowControlFrameInNetworkByteOrder(UINT8* frame) {
  // The class vector sits at offset 16, where the plain pause frame has its time, so the shared
  // swap covers it and only the eight times at 18 to 33 remain.
  _DiaxArrangeEthPauseFlowControlFrameInNetworkByteOrder(frame);
  for (UINT32 time = 0; time < kPauseClasses; ++time) Swap(frame + 18 + 2 * time, 2);
}

void _DiaxArrangeEthBcnFlowControlFrameInNetworkByteOrder(UINT8* frame, UINT32 wordCount) {
  constexpr UINT32 kWords = 32;
  SwapWords(frame, {12, 14, 16, 18, 28, 30}, 2);
  // Bytes 20 to 27 are one 64-bit field and must be reversed as a unit; swapping them as smaller
  // words would leave the parts in the wrong order.
  Swap(frame + 20, 8);
  // Reversing the whole run reverses the word order and swaps each word.
  Swap(frame + kWords, std::min(wordCount * 4, kFlowControlFrameBytes - kWords));
}

HWX_STATUS _DiaxBuildEthernetFlowControlPauseFrame(DIAX_ADAPTER_NODE* node,
                                                   const UINT8* destination, UINT16 pauseTime,
                                                   UINT8* buffer) {
  FlowControlFrame frame = AddressedFrame(node, destination);
  SetHost16(frame.data() + 12, kMacControlType);
  SetHost16(frame.data() + 14, kPauseOpcode);
  SetHost16(frame.data() + 16, pauseTime);
  _DiaxArrangeEthPauseFlowControlFrameInNetworkByteOrder(frame.data());
  Deliver(frame, buffer);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBuildClassBasedFlowControlPauseFrame(DIAX_ADAPTER_NODE* node,
                                                     const UINT8* destination, UINT16 classVector,
                                                     const UINT16* pauseTimes, UINT8* buffer) {
  FlowControlFrame frame = AddressedFrame(node, destination);
  SetHost16(frame.data() + 12, kMacControlType);
  SetHost16(frame.data() + 14, kClassBasedPauseOpcode);
  SetHost16(frame.data() + 16, classVector);
  // Missing times become 0, while a given array must have eight entries.
  for (UINT32 time = 0; time < kPauseClasses; ++time)
    SetHost16(frame.data() + 18 + 2 * time, pauseTimes != nullptr ? pauseTimes[time] : 0);
  _DiaxArrangeClassBasedFlowControlFrameInNetworkByteOrder(frame.data());
  Deliver(frame, buffer);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxBuildBcnFlowControlFrame(DIAX_ADAPTER_NODE* node, const UINT8* destination,
                                         UINT8* buffer) {
  FlowControlFrame frame = AddressedFrame(node, destination);
  SetHost16(frame.data() + 12, kVlanTag);
  SetHost16(frame.data() + 16, kBcnType);
  SetHost32(frame.data() + 32, kBcnTail);
  _DiaxArrangeEthBcnFlowControlFrameInNetworkByteOrder(frame.data(), kBcnTailWords);
  Deliver(frame, buffer);
  return HWX_STATUS_SUCCESS;
}

UINT16 DiaxBuildFlowControlFrame(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 type,
                                 const UINT32* parameters, UINT8* buffer) {
  if (node == nullptr || buffer == nullptr) return 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  switch (type) {
    case 1: {
      std::array<UINT16, kPauseClasses> times{};
      // Type 1 reads nine parameters: the class vector at index 0 and the times at 1 to 8. Each is
      // cut to its low 16 bits. Without parameters all of them stay 0.
      for (UINT32 time = 0; parameters != nullptr && time < kPauseClasses; ++time)
        times[time] = static_cast<UINT16>(parameters[1 + time]);
      status = _DiaxBuildClassBasedFlowControlPauseFrame(
          node, destination, static_cast<UINT16>(parameters != nullptr ? parameters[0] : 0),
          times.data(), buffer);
      break;
    }
    case 2:
      status = _DiaxBuildBcnFlowControlFrame(node, destination, buffer);
      break;
    default: {
      // Unknown types also end here and give a pause frame with time 0; only type 0 reads its time
      // from the parameters.
      const UINT32 time = type == 0 && parameters != nullptr ? parameters[0] : 0;
      status = _DiaxBuildEthernetFlowControlPauseFrame(node, destination, static_cast<UINT16>(time),
                                                       buffer);
      break;
    }
  }
  return status == HWX_STATUS_SUCCESS ? kFlowControlFrameBytes : 0;
}

// ---------------------------------------------------------------------------
// FCoE.

void _DiaxArrangeFcoeFrameInNetworkByteOrder(UINT8* frame) { ArrangeFcoe(frame, kTrailer + 4); }
// Swapping is its own inverse, so both directions share one call, except that bytes 28-29 are
// zeroed and do not come back. The limit of 124 touches bytes 120 to 123, so the frame must be at
// least that long.
void _DiaxArrangeFcoeFrameInHostByteOrder(UINT8* frame) { ArrangeFcoe(frame, kTrailer + 4); }

HWX_STATUS _DiaxBuildAndValidateFcoeFrame(DIAX_PROTOCOL_HEADER* record, UINT8* frame,
                                          UINT32* offset) {
  if (record == nullptr || frame == nullptr || offset == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const bool longForm = record->Options.Fcoe.LongForm == 1;
  // This is written into the record itself, before the copy below, so it persists there; the short
  // form leaves the byte as it is.
  if (longForm) record->Header[kDfCtl] = kLongFormDfCtl;
  // Counts the 8 trailer bytes too (120 + 8 or 56 + 8), although only the prefix is copied here.
  record->HeaderLength = longForm ? 128 : 64;
  const UINT32 prefix = longForm ? kLongPrefix : kShortPrefix;
  std::memcpy(frame + *offset, record->Header, prefix);
  *offset += prefix;
  return HWX_STATUS_SUCCESS;
}

UINT16 _DiaxBuildFcoeFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32* crc,
                           UINT8* buffer) {
  return _DiaxBuildFcoeFrameIn(node, parameters, crc, buffer, DIAX_FRAME_BUFFER_BYTES);
}

UINT16 _DiaxBuildFcoeFrameIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32* crc,
                             UINT8* buffer, UINT32 room) {
  if (node == nullptr || node->PacketInfo == nullptr || parameters == nullptr || crc == nullptr ||
      buffer == nullptr || _DiaxGetNumberOfProtocolHeadersAdded(node->PacketInfo) == 0)
    return 0;
  DIAX_PROTOCOL_HEADER& record = node->PacketInfo->ProtocolHeaders[0];
  if (!IsFcoeKind(record.HeaderType)) return 0;
  // Prefix and trailer together. The room must be at least this much, since the payload is an
  // unsigned difference.
  const UINT32 headerBytes = record.Options.Fcoe.LongForm == 1 ? 128 : 64;
  // A length of at most the room, a multiple of 4, keeps the padding inside.
  const UINT32 requested =
      std::min(_DiaxChooseFrameLength(parameters, headerBytes), room / kAlignment * kAlignment);
  const UINT32 payload = requested - headerBytes;
  UINT32 offset = 0;
  _DiaxBuildAndValidateFcoeFrame(&record, buffer, &offset);
  const UINT32 prefix = offset;
  // No user data is passed, so pattern 3 writes nothing and the payload area keeps what the buffer
  // held.
  _DiaxBuildPacketData(node, static_cast<UINT16>(parameters->PacketFormat), buffer + offset,
                       static_cast<UINT16>(payload), nullptr, 0);
  offset += payload;
  // The outer remainder turns 4 into 0 for an aligned length. Short form with 101 bytes requested:
  // payload 37, padding 3, trailer at 56 + 37 + 3 = 96, frame length 104.
  const UINT32 padding = (kAlignment - (headerBytes + payload) % kAlignment) % kAlignment;
  std::memset(buffer + offset, 0, padding);
  offset += padding;
  // The trailer comes from offset 120 of the record in both forms, and is copied before the CRC so
  // that the CRC can replace its first four bytes.
  std::memcpy(buffer + offset, record.Header + kTrailer, kTrailerBytes);
  const UINT32 length = offset + kTrailerBytes;
  // Replaces the 64 or 128 set by the prefix step with the whole frame length, 104 in the example
  // above.
  record.HeaderLength = headerBytes + payload + padding;
  // The prefix only: the payload behind it stays as written.
  ArrangeFcoe(buffer, prefix);
  // Covers payload and padding but not the trailer: for a length of 104, the 64 bytes from 32 to
  // 95. It must follow the swap, or it would describe host-order headers.
  const UINT32 fcCrc = _DiaxCalculateFcoeCrc(buffer + kFcStart, length - kTrailerBytes - kFcStart);
  if (record.Options.Fcoe.InsertHeaderCrc == 1) SetHost32(buffer + offset, fcCrc);
  *crc = __builtin_bswap32(fcCrc);
  // Without an adapter the frame is still built and its length returned; only this record of it is
  // skipped.
  if (HWX_PACKET_CONTEXT_INFO* context = _DiaxAdapterPacketContext(node); context != nullptr)
    context->FcoeFrameLength = static_cast<UINT16>(length);
  return static_cast<UINT16>(length);
}
