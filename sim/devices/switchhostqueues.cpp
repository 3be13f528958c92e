// The switch-host endpoint's queue engines (switchhostport.h): 16-byte
// transmit descriptors (buffer address, length in bytes 8-9, the VLAN tag to
// insert in 10-11, MSS in 12-13, header length in 14, flags in byte 15 with
// the checksum and segmentation offloads and the done bit 0x80 written back)
// and 32-byte receive descriptors (buffer at bytes 0-7; written back: RSS
// type and hash, status with done, end of packet and the IPv4
// header-checksum bits, length, the frame's VLAN tag), the VLAN table, the
// per-queue counters, and where the frames go.
#include <algorithm>
#include <array>

#include "hwxsim/counters.h"
#include "hwxsim/frames.h"
#include "hwxsim/ippackets.h"
#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"
#include "switchhostport.h"

namespace hwxsim {
namespace {

constexpr uint32_t kRxQueueBase = 0x4000;
constexpr uint32_t kTxQueueBase = 0x8000;
constexpr uint32_t kQueueStride = SwitchHostModel::kQueueStride;
// Register offsets inside a queue's block.
constexpr uint32_t kBaseLow = 0;
constexpr uint32_t kBaseHigh = 1;
constexpr uint32_t kLength = 2;
constexpr uint32_t kHead = 4;
constexpr uint32_t kTail = 5;
constexpr uint32_t kControl = 6;
constexpr uint32_t kBufferControl = 9;
constexpr uint32_t kTxEnable = 1u << 14;
constexpr uint32_t kTxPush = 1u << 28;
constexpr uint32_t kRxEnable = 1u << 0;
constexpr uint32_t kBufferUnits = 0xFF;
constexpr uint32_t kBufferUnitBytes = 256;
// Counters: transmit packets and bytes (48 bits over two registers),
// receive packets, drops and bytes.
constexpr uint32_t kTxPackets = 9;
constexpr uint32_t kTxBytes = 10;
constexpr uint32_t kRxPackets = 10;
constexpr uint32_t kRxDrops = 11;
constexpr uint32_t kRxBytes = 12;
// The card's global counters the engines move: frames with a bad FCS,
// frames of a VLAN the table leaves out, and frames no receive descriptor was
// free for.
constexpr unsigned kErrorCounter = 4;
constexpr unsigned kVlanDropCounter = 5;
constexpr unsigned kNoDescriptorCounter = 7;

constexpr uint32_t kLoopbackControl = 0x1;
constexpr uint32_t kSwitchLoopback = 1u << 2;
constexpr uint32_t kDmaTxEnable = 1u << 0;
constexpr uint32_t kDmaRxEnable = 1u << 4;
constexpr uint32_t kDone = 0x80000000u;  // transmit dword 3
constexpr uint32_t kTxLengthBits = 0xFFFF;
// Transmit dword 2 bits 16-31: the VLAN tag inserted when not 0. Dword 3:
// the MSS (bits 0-15), the header length (16-23) and the flags (24-31), of
// which 0x04 inserts the IPv4 header and TCP or UDP checksums and 0x08 with
// it cuts a TCP packet into MSS-sized segments behind the header length.
constexpr unsigned kTxVlanShift = 16;
constexpr uint32_t kTxChecksums = 0x04u << 24;
constexpr uint32_t kTxSegment = 0x08u << 24;
constexpr uint32_t kTxMssBits = 0xFFFF;
constexpr unsigned kTxHeaderShift = 16;
constexpr uint32_t kTxHeaderBits = 0xFF;
// The VLAN table: VLAN v passes while bit v & 31 of register 0x14000 + v / 32
// is set.
constexpr uint32_t kVlanTable = 0x14000;
constexpr uint16_t kVlanIdBits = 0xFFF;
constexpr uint16_t kRxDone = 1u << 0;
constexpr uint16_t kRxEndOfPacket = 1u << 1;
constexpr uint16_t kRxIpv4Checked = 1u << 3;
constexpr uint16_t kRxIpv4ChecksumBad = 1u << 14;

constexpr uint32_t Reg(uint32_t base, unsigned queue, uint32_t offset) {
  return base + queue * kQueueStride + offset;
}

constexpr RingRegisters kRingRegisters = {.baseLow = kBaseLow * 4,
                                          .baseHigh = kBaseHigh * 4,
                                          .length = kLength * 4,
                                          .head = kHead * 4,
                                          .tail = kTail * 4,
                                          .control = kControl * 4};

RingLayout TxLayout(unsigned queues) {
  RingLayout layout{.direction = RingDirection::kTransmit,
                    .rings = queues,
                    .block = [](unsigned ring) { return uint64_t{Reg(kTxQueueBase, ring, 0)} * 4; },
                    .registers = kRingRegisters,
                    .descriptorBytes = 16};
  layout.registers.enable = kTxEnable;
  return layout;
}

RingLayout RxLayout(unsigned queues) {
  RingLayout layout{.direction = RingDirection::kReceive,
                    .rings = queues,
                    .block = [](unsigned ring) { return uint64_t{Reg(kRxQueueBase, ring, 0)} * 4; },
                    .registers = kRingRegisters,
                    .descriptorBytes = 32};
  layout.registers.enable = kRxEnable;
  return layout;
}

const TxFormat<SwitchHostTxPacket> kTxFormat = {
    .fetch = [](const RingDescriptor& descriptor, SwitchHostTxPacket& packet) {
      packet = {.dword2 = descriptor.Dword(2), .dword3 = descriptor.Dword(3)};
      return TxFetch{.buffer = descriptor.Qword(0),
                     .length = descriptor.Dword(2) & kTxLengthBits,
                     .endOfPacket = true};
    },
    .sent = [](RingDescriptor& descriptor) {
      descriptor.SetDword(3, descriptor.Dword(3) | kDone);
    },
};

// What the receive side makes of a frame for its descriptor.
struct RxFrame {
  uint16_t status = 0;  // checksum bits
  uint32_t rssType = 0;
  uint32_t rssHash = 0;
  uint16_t vlan = 0;  // the frame's VLAN tag, 0 for none
};

const RxFormat<RxFrame> kRxFormat = {
    .buffer = [](const RingDescriptor& handed) { return handed.Qword(0); },
    .written =
        [](RingDescriptor& descriptor, const RxBuffer& buffer, const RxFrame& frame) {
          descriptor = RingDescriptor{};
          descriptor.SetDword(0, frame.rssType);
          descriptor.SetDword(1, frame.rssHash);
          const uint16_t status = static_cast<uint16_t>(kRxDone | (buffer.last ? kRxEndOfPacket : 0) |
                                                        (buffer.last ? frame.status : 0));
          descriptor.SetDword(2, status);
          descriptor.SetDword(3, (buffer.length & 0xFFFF) | uint32_t{frame.vlan} << 16);
        },
};

// A frame as the descriptor's offloads leave it: its checksums inserted, or
// a TCP packet cut into segments that each carry their own.
std::vector<Frame> Offloaded(Frame frame, const SwitchHostTxPacket& packet) {
  if ((packet.dword3 & kTxChecksums) == 0) return {std::move(frame)};
  const std::optional<IpLayers> layers = ParsePlainIpLayers(frame.bytes);
  if (!layers) return {std::move(frame)};
  const size_t headers = packet.dword3 >> kTxHeaderShift & kTxHeaderBits;
  const size_t tcpHeader = headers > layers->layer4 ? headers - layers->layer4 : 0;
  if ((packet.dword3 & kTxSegment) != 0 &&
      Segmentable(frame.bytes, *layers, tcpHeader, packet.dword3 & kTxMssBits))
    return SegmentTcp(frame, *layers, tcpHeader, packet.dword3 & kTxMssBits,
                      [](std::vector<uint8_t>& piece, const IpLayers& own, size_t) {
                        InsertChecksums(piece, own, true, true);
                      });
  const bool layer4 = layers->protocol == kIpProtocolTcp || layers->protocol == kIpProtocolUdp;
  InsertChecksums(frame.bytes, *layers, true, layer4 && !layers->fragment);
  return {std::move(frame)};
}

// The IPv4 header-checksum bits of an untagged IPv4 frame (0 for others):
// checked, and bad when the header does not sum up.
uint16_t ChecksumStatus(std::span<const uint8_t> bytes) {
  constexpr size_t kEtherType = 12;
  constexpr size_t kIpHeader = 14;
  if (bytes.size() < kIpHeader + 20 || bytes[kEtherType] != 0x08 || bytes[kEtherType + 1] != 0x00)
    return 0;
  const size_t headerBytes = size_t{bytes[kIpHeader] & 0xFu} * 4;
  if (headerBytes < 20 || kIpHeader + headerBytes > bytes.size())
    return kRxIpv4Checked | kRxIpv4ChecksumBad;
  const uint16_t sum = FoldOnesComplement(OnesComplementSum(bytes.subspan(kIpHeader, headerBytes)));
  return sum == 0xFFFF ? kRxIpv4Checked : kRxIpv4Checked | kRxIpv4ChecksumBad;
}

// Receive-side scaling: on while its control register is non-zero; the
// hash over the source and destination addresses (and the TCP ports) with
// the key's 40 bytes, and the type the descriptor reports.
constexpr uint32_t kRssControl = 0x2100;
constexpr uint32_t kRssKey = 0x800;
constexpr unsigned kRssKeyWords = 10;
constexpr uint32_t kRedirection = 0x1000;
constexpr uint32_t kRedirectionEntries = 128;
constexpr uint8_t kTcp = 6;
constexpr uint16_t kIpv4Type = 0x0800;
constexpr uint16_t kIpv6Type = 0x86DD;
constexpr uint16_t kVlanType = 0x8100;

struct RssFlow {
  uint32_t type = 0;  // 1 IPv4 with ports, 2 IPv4, 3 IPv6 with ports, 5 IPv6
  std::vector<uint8_t> input;
};

// The flow fields of an IPv4 or IPv6 frame (one VLAN tag skipped); type 0
// for other frames.
RssFlow FlowOf(std::span<const uint8_t> bytes) {
  size_t at = 12;
  if (bytes.size() < at + 2) return {};
  uint16_t etherType = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
  if (etherType == kVlanType && bytes.size() >= at + 6) {
    at += 4;
    etherType = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
  }
  at += 2;
  RssFlow flow;
  size_t ports = 0;
  uint8_t protocol = 0;
  if (etherType == kIpv4Type && bytes.size() >= at + 20) {
    const size_t header = size_t{bytes[at] & 0xFu} * 4;
    protocol = bytes[at + 9];
    flow.input.assign(bytes.begin() + at + 12, bytes.begin() + at + 20);
    ports = at + header;
    flow.type = 2;
  } else if (etherType == kIpv6Type && bytes.size() >= at + 40) {
    protocol = bytes[at + 6];
    flow.input.assign(bytes.begin() + at + 8, bytes.begin() + at + 40);
    ports = at + 40;
    flow.type = 5;
  } else {
    return {};
  }
  if (protocol == kTcp && bytes.size() >= ports + 4) {
    flow.input.insert(flow.input.end(), bytes.begin() + ports, bytes.begin() + ports + 4);
    flow.type -= flow.type == 2 ? 1 : 2;
  }
  return flow;
}

}  // namespace

SwitchHostPort::SwitchHostPort(SwitchHostModel& model, uint8_t function, RegisterFile& registers,
                               unsigned queues)
    : model_(model),
      function_(function),
      registers_(registers),
      queues_(queues),
      tx_(model, function, registers, TxLayout(queues)),
      rx_(model, function, registers, RxLayout(queues)) {
  tx_.Define({.started = [this](unsigned queue) { Kick(queue); },
              .tailWritten = [this](unsigned queue) { Kick(queue); }});
  rx_.Define({});
}

void SwitchHostModel::Count(uint8_t function, unsigned counter, uint32_t events) {
  AddWrapping(*bar0_[function], (kCounters + counter) * 4, events);
}

uint32_t SwitchHostPort::Peek(uint32_t reg) const { return registers_.Peek(uint64_t{reg} * 4); }

void SwitchHostPort::Add(uint32_t reg, uint32_t events) {
  AddWrapping(registers_, uint64_t{reg} * 4, events);
}

// A 48-bit count over two registers: the low 32 bits, then 16 above them.
void SwitchHostPort::Add48(uint32_t reg, uint64_t amount) {
  AddWrapping(registers_, {.low = uint64_t{reg} * 4, .high = uint64_t{reg + 1} * 4}, 0xFFFF, amount);
}

bool SwitchHostPort::DmaOn(uint32_t bit) const {
  return (Peek(SwitchHostModel::kDmaControl) & bit) != 0;
}

void SwitchHostPort::DmaControlWritten(uint32_t previous) {
  if ((previous & kDmaTxEnable) != 0 || !DmaOn(kDmaTxEnable)) return;
  for (unsigned queue = 0; queue < queues_; ++queue) Kick(queue);
}

void SwitchHostPort::Kick(unsigned queue) {
  if (!DmaOn(kDmaTxEnable)) return;
  SwitchHostTxPacket packet;
  std::vector<uint8_t> bytes;
  TxDescriptors descriptors;
  while (tx_.NextPacket(queue, kTxFormat, packet, bytes, descriptors)) {
    Transmit(queue, std::move(bytes), packet);
    tx_.Sent(queue, kTxFormat, descriptors);
    bytes.clear();
    descriptors = {};
  }
}

void SwitchHostPort::PushWritten(uint32_t reg) {
  const uint32_t offset = reg - kPushWindow;
  const unsigned queue = offset / kPushQueueStride;
  const uint32_t slot = offset % kPushQueueStride / 4;
  if (offset % 4 != 3 || queue >= queues_) return;
  const uint32_t control = Peek(Reg(kTxQueueBase, queue, kControl));
  if ((control & kTxEnable) == 0 || (control & kTxPush) == 0 || !DmaOn(kDmaTxEnable)) return;
  const uint32_t first = kPushWindow + queue * kPushQueueStride + slot * 4;
  RingDescriptor descriptor;
  for (unsigned dword = 0; dword < 4; ++dword) descriptor.SetDword(dword, Peek(first + dword));
  std::vector<uint8_t> bytes(descriptor.Dword(2) & kTxLengthBits);
  const PciFunction& function = *model_.card().function(function_);
  PhysicalMemory& memory = model_.machine().memory();
  if (memory.DmaRead(function, descriptor.Qword(0), bytes) != DmaResult::Done) return;
  Transmit(queue, std::move(bytes), {.dword2 = descriptor.Dword(2), .dword3 = descriptor.Dword(3)});
  // The done bit goes to the same slot of the host's ring, and the head past it.
  const uint64_t base = uint64_t{Peek(Reg(kTxQueueBase, queue, kBaseHigh))} << 32 |
                        Peek(Reg(kTxQueueBase, queue, kBaseLow));
  const uint32_t count = Peek(Reg(kTxQueueBase, queue, kLength)) / 16;
  if (slot >= count) return;
  descriptor.SetDword(3, descriptor.Dword(3) | kDone);
  memory.DmaWrite(function, base + uint64_t{slot} * 16, std::span(descriptor.bytes).first(16));
  registers_.Poke(uint64_t{Reg(kTxQueueBase, queue, kHead)} * 4, (slot + 1) % count);
}

// Each frame the packet leaves as counts. The descriptor's VLAN tag goes
// with the frame through the switch: back to the host in switch loopback,
// as an 802.1Q header out of the port.
void SwitchHostPort::Transmit(unsigned queue, std::vector<uint8_t> bytes,
                              const SwitchHostTxPacket& packet) {
  const auto vlan = static_cast<uint16_t>(packet.dword2 >> kTxVlanShift);
  const std::optional<uint16_t> tag = vlan != 0 ? std::optional(vlan) : std::nullopt;
  for (Frame& frame : Offloaded(Frame{.bytes = std::move(bytes)}, packet)) {
    Add(Reg(kTxQueueBase, queue, kTxPackets), 1);
    Add48(Reg(kTxQueueBase, queue, kTxBytes), frame.bytes.size());
    if ((Peek(kLoopbackControl) & kSwitchLoopback) != 0) {
      if (!receiveFaults().Take(frame)) Deliver(frame, tag);
    } else if (LinkSpeed() != 0) {
      if (tag) InsertVlanTag(frame.bytes, kVlanType, *tag);
      Send(frame);
    }
  }
}

// A frame from the cable loses its 802.1Q header to the descriptor.
void SwitchHostPort::Receive(const Frame& arriving) {
  Frame frame = arriving;
  if (receiveFaults().Take(frame)) return;
  const std::optional<uint16_t> tag = StripVlanTag(frame.bytes, kVlanType);
  Deliver(frame, tag);
}

// The queue a frame goes to: the redirection table's entry for its RSS
// hash (queue 0 beyond the function's queues), else queue 0.
unsigned SwitchHostPort::QueueOf(uint32_t rssType, uint32_t rssHash) const {
  if (rssType == 0) return 0;
  const uint32_t entry = rssHash % kRedirectionEntries;
  const unsigned queue = Peek(kRedirection + entry / 4) >> (8 * (entry % 4)) & 0xFF;
  return queue < queues_ ? queue : 0;
}

// A frame of a VLAN passes when the VLAN table has it; its descriptor
// reports the tag.
void SwitchHostPort::Deliver(const Frame& frame, std::optional<uint16_t> tag) {
  if (frame.badFcs) return model_.Count(function_, kErrorCounter, 1);
  if (tag) {
    const unsigned id = *tag & kVlanIdBits;
    if ((Peek(kVlanTable + id / 32) >> (id % 32) & 1) == 0)
      return model_.Count(function_, kVlanDropCounter, 1);
  }
  RxFrame info{.status = ChecksumStatus(frame.bytes), .vlan = tag.value_or(0)};
  if (Peek(kRssControl) != 0) {
    const RssFlow flow = FlowOf(frame.bytes);
    if (flow.type != 0) {
      std::array<uint8_t, 4 * kRssKeyWords> key{};
      for (unsigned word = 0; word < kRssKeyWords; ++word)
        for (unsigned byte = 0; byte < 4; ++byte)
          key[4 * word + byte] = static_cast<uint8_t>(Peek(kRssKey + word) >> (8 * byte));
      info.rssType = flow.type;
      info.rssHash = ToeplitzHash(key, flow.input);
    }
  }
  const unsigned queue = QueueOf(info.rssType, info.rssHash);
  const size_t bufferBytes =
      size_t{Peek(Reg(kRxQueueBase, queue, kBufferControl)) & kBufferUnits} * kBufferUnitBytes;
  if (!DmaOn(kDmaRxEnable) || !rx_.Receive(queue, frame.bytes, bufferBytes, kRxFormat, info)) {
    Add(Reg(kRxQueueBase, queue, kRxDrops), 1);
    model_.Count(function_, kNoDescriptorCounter, 1);
    return;
  }
  Add(Reg(kRxQueueBase, queue, kRxPackets), 1);
  Add48(Reg(kRxQueueBase, queue, kRxBytes), frame.bytes.size());
}

LinkOffer SwitchHostPort::Offer() const { return {.speeds = kLinkSpeed10G}; }

uint32_t SwitchHostPort::LinkSpeed() const {
  const std::optional<CabledLink> link = Link();
  return link ? link->SpeedAt(model_.machine().clock().Now()) : 0;
}

}  // namespace hwxsim
