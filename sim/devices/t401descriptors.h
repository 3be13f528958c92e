// The simulated 40G card's LAN descriptors (hwxsim/t401lan.h): a transmit
// packet's data and context descriptors, and the receive write-back in its
// 16- and 32-byte forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "hwxsim/descriptorrings.h"
#include "hwxsim/frames.h"
#include "hwxsim/t401lan.h"

namespace hwxsim::t401 {

// Transmit descriptors, QW1.
constexpr uint64_t kTxTypeMask = 0xF;
constexpr uint64_t kTxData = 0x0;
constexpr uint64_t kTxContext = 0x1;
constexpr uint64_t kTxDone = 0xF;
constexpr uint64_t kTxEndOfPacket = 1u << 4;
constexpr uint64_t kTxReportStatus = 1u << 5;
constexpr uint64_t kTxInsertFcs = 1u << 6;
constexpr uint64_t kTxInsertTag = 1u << 7;
constexpr unsigned kTxLengthShift = 34;
constexpr uint64_t kTxLengthMask = 0x3FFF;
constexpr unsigned kTxTagShift = 48;

// Receive write-back, QW1 (and the 32-byte form's inner tag).
constexpr uint64_t kRxDone = 1u << 0;
constexpr uint64_t kRxEndOfPacket = 1u << 1;
constexpr uint64_t kRxTagPresent = 1u << 2;
constexpr unsigned kRxFilterShift = 12;
constexpr uint64_t kRxFilterRssHash = 3;
constexpr unsigned kRxHashShift = 32;
constexpr unsigned kRxErrorShift = 19;
constexpr uint32_t kRxErrorCrc = 1u << 0;
constexpr unsigned kRxPacketTypeShift = 30;
constexpr unsigned kRxLengthShift = 38;
constexpr unsigned kRxTagShift = 16;
constexpr size_t kInnerTagFlagByte = 16;
constexpr size_t kInnerTagByte = 22;

inline void SetQword(RingDescriptor& descriptor, unsigned index, uint64_t value) {
  descriptor.SetDword(2 * index, static_cast<uint32_t>(value));
  descriptor.SetDword(2 * index + 1, static_cast<uint32_t>(value >> 32));
}

// A packet's first data descriptor says whether the FCS goes in, gives its
// tag and its offloads; a context descriptor ahead of it applies to it, and
// the queue keeps its last one; other types carry nothing.
inline TxFetch FetchTx(const RingDescriptor& descriptor, T401TxPacket& packet) {
  const uint64_t command = descriptor.Qword(1);
  const uint64_t type = command & kTxTypeMask;
  if (type == kTxContext) {
    *packet.context = {descriptor.Qword(0), command};
    if (!packet.started) packet.offloadContext = *packet.context;
  }
  if (type != kTxData) return {.context = true};
  if (!packet.started) {
    packet.started = true;
    packet.insertFcs = (command & kTxInsertFcs) != 0;
    if ((command & kTxInsertTag) != 0) packet.tag = static_cast<uint16_t>(command >> kTxTagShift);
    packet.command = command;
  }
  return {.buffer = descriptor.Qword(0),
          .length = static_cast<uint32_t>(command >> kTxLengthShift & kTxLengthMask),
          .endOfPacket = (command & kTxEndOfPacket) != 0};
}

inline void MarkSent(RingDescriptor& descriptor) {
  const uint64_t command = descriptor.Qword(1);
  if ((command & kTxReportStatus) != 0) SetQword(descriptor, 1, command | kTxDone);
}

constexpr TxFormat<T401TxPacket> kTxFormat{.fetch = FetchTx, .sent = MarkSent};

// What the write-back tells of a received frame.
struct RxFrame {
  VlanTags tags;
  uint32_t errors = 0;
  uint8_t packetType = 1;
  std::optional<uint32_t> rssHash;  // with filter status 3
};

inline uint64_t BufferOf(const RingDescriptor& handed) { return handed.Qword(0); }

// Every descriptor: done, its bytes and the packet type; the last one the
// end of packet, the errors and the tag.
inline void WriteNarrow(RingDescriptor& descriptor, const RxBuffer& buffer, const RxFrame& frame) {
  uint64_t status = kRxDone | uint64_t{frame.packetType} << kRxPacketTypeShift |
                    uint64_t{buffer.length} << kRxLengthShift;
  uint64_t tag = 0;
  if (buffer.last) {
    status |= kRxEndOfPacket | uint64_t{frame.errors} << kRxErrorShift;
    if (frame.tags.first) {
      status |= kRxTagPresent;
      tag = uint64_t{*frame.tags.first} << kRxTagShift;
    }
    if (frame.rssHash) {
      status |= kRxFilterRssHash << kRxFilterShift;
      tag |= uint64_t{*frame.rssHash} << kRxHashShift;
    }
  }
  descriptor = {};
  SetQword(descriptor, 0, tag);
  SetQword(descriptor, 1, status);
}

inline void WriteWide(RingDescriptor& descriptor, const RxBuffer& buffer, const RxFrame& frame) {
  WriteNarrow(descriptor, buffer, frame);
  if (!buffer.last || !frame.tags.second) return;
  descriptor.bytes[kInnerTagFlagByte] = 1;
  descriptor.bytes[kInnerTagByte] = static_cast<uint8_t>(*frame.tags.second);
  descriptor.bytes[kInnerTagByte + 1] = static_cast<uint8_t>(*frame.tags.second >> 8);
}

constexpr RxFormat<RxFrame> kNarrowFormat{.buffer = BufferOf, .written = WriteNarrow};
constexpr RxFormat<RxFrame> kWideFormat{.buffer = BufferOf, .written = WriteWide};

}  // namespace hwxsim::t401
