// PF 0 of a "t401" card whose LAN host-memory cache lies in a direct
// segment of host RAM, with queue contexts packed by hand (the bit
// positions of the card's context layouts), descriptor rings and buffers in
// the same RAM, and the host's side of the transmit and receive rings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "t401rings.h"

namespace t401lan {

using namespace hwxsim::t401;
using t401test::kMicrosecond;
using t401test::kMillisecond;

constexpr uint64_t kRam = 0x40000000;
constexpr uint64_t kRamBytes = 0x400000;
// Offsets in a card's RAM: the cache's segment (Tx objects of 128 bytes
// from 0, Rx objects of 32 bytes from 8 KB), transmit rings (a page a
// queue), the receive ring of queue 0, head write-back words, transmit
// buffers (16 KB a descriptor slot, the queues sharing them), receive
// buffers.
constexpr uint64_t kRxObjects = 8192;
constexpr uint64_t kTxRings = 0x10000;
constexpr uint64_t kRxRing = 0x60000;
constexpr uint64_t kHeadWords = 0x70000;
constexpr uint64_t kTxBuffers = 0x80000;
constexpr uint64_t kTxBufferBytes = 0x4000;
constexpr uint64_t kRxBuffers = 0x180000;

// Transmit descriptor QW1 bits.
constexpr uint64_t kEndOfPacket = 1u << 4;
constexpr uint64_t kReportStatus = 1u << 5;
constexpr uint64_t kInsertFcs = 1u << 6;
constexpr uint64_t kInsertTag = 1u << 7;
constexpr uint64_t kSendFlags = kEndOfPacket | kReportStatus | kInsertFcs;

// value into bits [lsb, lsb + width) of a packed context.
inline void Pack(std::span<uint8_t> packed, unsigned lsb, unsigned width, uint64_t value) {
  for (unsigned bit = 0; bit < width; ++bit) {
    const unsigned at = lsb + bit;
    const auto mask = static_cast<uint8_t>(1u << (at % 8));
    if ((value >> bit & 1) != 0)
      packed[at / 8] |= mask;
    else
      packed[at / 8] &= static_cast<uint8_t>(~mask);
  }
}

struct TxFields {
  uint64_t ring = 0;  // bus address, a multiple of 128
  uint32_t count = 64;
  uint32_t head = 0;
  bool headWriteBack = false;
  uint64_t headWriteBackAddress = 0;
};
struct RxFields {
  uint64_t ring = 0;
  uint32_t count = 64;
  uint32_t head = 0;
  uint32_t bufferUnits = 16;  // of 128 bytes
  bool wide = false;          // 32-byte descriptors
  bool stripCrc = true;
  uint32_t largestFrame = 9728;
};

inline std::vector<uint8_t> PackTx(const TxFields& fields) {
  std::vector<uint8_t> packed(128);
  Pack(packed, 0, 13, fields.head);
  Pack(packed, 30, 1, 1);  // a new context
  Pack(packed, 32, 57, fields.ring / 128);
  Pack(packed, 160, 1, fields.headWriteBack);
  Pack(packed, 161, 13, fields.count);
  Pack(packed, 192, 64, fields.headWriteBackAddress);
  return packed;
}

inline std::vector<uint8_t> PackRx(const RxFields& fields) {
  std::vector<uint8_t> packed(32);
  Pack(packed, 0, 13, fields.head);
  Pack(packed, 32, 57, fields.ring / 128);
  Pack(packed, 89, 13, fields.count);
  Pack(packed, 102, 7, fields.bufferUnits);
  Pack(packed, 116, 1, fields.wide);
  Pack(packed, 117, 1, fields.stripCrc);
  Pack(packed, 174, 14, fields.largestFrame);
  return packed;
}

inline uint64_t Get64(std::span<const uint8_t> bytes, size_t at) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// A frame of the given length: destination, source, EtherType 0x88B5,
// then a counting payload from seed.
inline std::vector<uint8_t> TestFrame(size_t length, uint8_t seed = 0) {
  std::vector<uint8_t> frame(length);
  const uint8_t header[] = {0x02, 0x1F, 0x3A, 0, 0, 1, 0x02, 0x1F, 0x3A, 0, 0, 2, 0x88, 0xB5};
  std::memcpy(frame.data(), header, std::min(length, sizeof header));
  for (size_t byte = sizeof header; byte < length; ++byte)
    frame[byte] = static_cast<uint8_t>(seed + byte);
  return frame;
}

// PF 0 of a card with its cache, rings and buffers in RAM from ramAt.
class LanPort : public t401test::Access {
 public:
  LanPort(hwxsim::Machine& machine, hwxsim::Card& card, uint64_t ramAt = kRam)
      : Access(machine, card), at(ramAt), ram(machine.AddRam(ramAt, kRamBytes)) {
    Write(kHmcObjectCount, 64);
    Write(kHmcObjectBase + kHmcKindStride, kRxObjects / 512);
    Write(kHmcObjectCount + kHmcKindStride, 64);
    Write(kSegmentDataHigh, 0);
    Write(kSegmentDataLow, static_cast<uint32_t>(at) | 0x803);
    Write(kSegmentCommand, 0x80000000);
  }

  void PutTxContext(uint32_t queue, const TxFields& fields) {
    const std::vector<uint8_t> packed = PackTx(fields);
    std::memcpy(ram.data() + 128 * queue, packed.data(), packed.size());
  }
  void PutRxContext(uint32_t queue, const RxFields& fields) {
    const std::vector<uint8_t> packed = PackRx(fields);
    std::memcpy(ram.data() + kRxObjects + 32 * queue, packed.data(), packed.size());
  }
  static uint64_t Enable(bool transmit, uint32_t queue) {
    return (transmit ? kTxQueueEnable : kRxQueueEnable) + 4 * uint64_t{queue};
  }
  // Asks for the queue's enable or disable and gives the card its time.
  void Request(bool transmit, uint32_t queue, bool on) {
    Write(Enable(transmit, queue), on ? kQueueEnableRequest : 0);
    Advance(kQueueSwitchNanoseconds);
  }
  bool Enabled(bool transmit, uint32_t queue) {
    return (Read(Enable(transmit, queue)) & kQueueEnabled) != 0;
  }
  size_t Logged(hwxsim::OperationKind kind) const {
    size_t count = 0;
    for (const hwxsim::Operation& op : model.machine().log().entries()) count += op.kind == kind;
    return count;
  }

  // Transmit queue q's ring (count descriptors), enabled; with head
  // write-back to its word.
  uint64_t TxRing(uint32_t queue) const { return at + kTxRings + 0x1000 * uint64_t{queue}; }
  uint64_t HeadWord(uint32_t queue) const { return at + kHeadWords + 4 * uint64_t{queue}; }
  void StartTx(uint32_t queue, uint32_t count = 64, bool headWriteBack = false) {
    PutTxContext(queue, {.ring = TxRing(queue),
                         .count = count,
                         .headWriteBack = headWriteBack,
                         .headWriteBackAddress = HeadWord(queue)});
    Write(kTxTail + 4 * uint64_t{queue}, 0);
    Write(kTxHead + 4 * uint64_t{queue}, 0);
    next_[queue] = 0;
    Request(true, queue, true);
  }
  // Receive queue 0: count descriptors (16 or 32 bytes) with buffers of
  // bufferUnits x 128 bytes, the tail one short of the ring, enabled.
  void StartRx(const RxFields& given) {
    RxFields fields = given;
    fields.ring = at + kRxRing;
    PutRxContext(0, fields);
    rxDescriptorBytes_ = fields.wide ? 32 : 16;
    rxBufferBytes_ = fields.bufferUnits * 128;
    for (uint32_t index = 0; index < fields.count; ++index) {
      std::vector<uint8_t> handed(rxDescriptorBytes_);
      const uint64_t buffer = RxBuffer(index);
      std::memcpy(handed.data(), &buffer, sizeof buffer);
      std::memcpy(Bytes(RxDescriptorAddress(index), handed.size()).data(), handed.data(),
                  handed.size());
    }
    Write(kRxTail, 0);
    Write(kRxTail, fields.count - 1);
    Request(false, 0, true);
  }
  uint64_t RxDescriptorAddress(uint32_t index) const {
    return at + kRxRing + uint64_t{index} * rxDescriptorBytes_;
  }
  uint64_t RxBuffer(uint32_t index) const { return at + kRxBuffers + uint64_t{index} * rxBufferBytes_; }
  std::span<uint8_t> Bytes(uint64_t address, size_t length) {
    return ram.subspan(address - at, length);
  }
  // The receive descriptor as written back (16 or 32 bytes).
  std::span<uint8_t> RxDescriptor(uint32_t index) {
    return Bytes(RxDescriptorAddress(index), rxDescriptorBytes_);
  }
  uint64_t RxStatus(uint32_t index) { return Get64(RxDescriptor(index), 8); }
  bool RxDone(uint32_t index) { return (RxStatus(index) & 1) != 0; }
  uint32_t RxLength(uint32_t index) { return static_cast<uint32_t>(RxStatus(index) >> 38 & 0x3FFF); }
  std::vector<uint8_t> RxBytes(uint32_t index) {
    const std::span<uint8_t> bytes = Bytes(RxBuffer(index), RxLength(index));
    return {bytes.begin(), bytes.end()};
  }

  // A descriptor of queue q at its next slot: a data descriptor of the
  // bytes (in a buffer of its own) with QW1's flags, or a raw one.
  void PutData(uint32_t queue, std::span<const uint8_t> bytes, uint64_t flags, uint16_t tag = 0) {
    const uint32_t index = next_[queue];
    const uint64_t buffer = at + kTxBuffers + kTxBufferBytes * uint64_t{index};
    std::memcpy(Bytes(buffer, bytes.size()).data(), bytes.data(), bytes.size());
    PutRaw(queue, buffer, flags | uint64_t{bytes.size()} << 34 | uint64_t{tag} << 48);
  }
  void PutRaw(uint32_t queue, uint64_t qword0, uint64_t qword1) {
    const uint32_t index = next_[queue];
    const std::span<uint8_t> slot = Bytes(TxRing(queue) + 16 * uint64_t{index}, 16);
    std::memcpy(slot.data(), &qword0, 8);
    std::memcpy(slot.data() + 8, &qword1, 8);
    next_[queue] = (index + 1) % 64;
  }
  void Tail(uint32_t queue) { Write(kTxTail + 4 * uint64_t{queue}, next_[queue]); }
  // One frame in one descriptor, sent.
  void Send(uint32_t queue, std::span<const uint8_t> frame, uint64_t flags = kSendFlags) {
    PutData(queue, frame, flags);
    Tail(queue);
  }
  uint64_t TxQword1(uint32_t queue, uint32_t index) {
    return Get64(Bytes(TxRing(queue) + 16 * uint64_t{index}, 16), 8);
  }
  uint32_t HeadWritten(uint32_t queue) {
    uint32_t head = 0;
    std::memcpy(&head, Bytes(HeadWord(queue), 4).data(), 4);
    return head;
  }
  void MacLoopback(bool on) { Write(kFortyGLoopback, on ? 1 : 0); }
  uint32_t Counter(uint64_t base) { return Read(base); }  // port 0

  uint64_t at;
  std::span<uint8_t> ram;

 private:
  uint32_t next_[kLanQueues] = {};
  uint32_t rxDescriptorBytes_ = 16;
  uint32_t rxBufferBytes_ = 2048;
};

struct LanCard : t401test::T401Machine, LanPort {
  explicit LanCard(const hwxsim::T401Config& config = {})
      : LanPort(machine, hwxsim::AddT401Card(machine, "nic", {.bus = 4}, config)) {}
};

// A machine file with the card "nic" (settings, faults) and, when given,
// its "cables" (and a second card "far" with the same settings).
inline std::string LanMachine(const std::string& settings, const std::string& faults,
                              const std::string& cables = "") {
  std::string text = R"({"cards": [{"name": "nic", "model": "t401", "location": "0000:04:00", )";
  text += R"("settings": )" + settings + R"(, "faults": [)" + faults + "]}";
  if (!cables.empty()) {
    text += R"(, {"name": "far", "model": "t401", "location": "0000:05:00", "settings": )";
    text += settings + R"(}], "cables": )" + cables + "}";
  } else {
    text += "]}";
  }
  return text;
}

struct LanFileCard : t401test::LoadedMachine, LanPort {
  explicit LanFileCard(const std::string& settings, const std::string& faults = "",
                       const std::string& cables = "")
      : LoadedMachine{hwxsim::LoadMachine(LanMachine(settings, faults, cables), "t401.json")},
        LanPort(*machine, *machine->FindCard("nic")) {}
};

}  // namespace t401lan
