// The 1G ports' data path (hwxsim/tavitraffic.h).
#include "hwxsim/tavitraffic.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <stdexcept>

#include "../machinefileentry.h"
#include "hwxsim/descriptorrings.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "hwxsim/tavipower.h"
#include "hwxsim/taviserdes.h"
#include "hwxsim/tavitime.h"
#include "tavigenerationflags.h"
#include "tavioffload.h"
#include "taviphy.h"
#include "tavisteering.h"
#include "tavitripgate.h"

namespace hwxsim {
namespace {

// How a generation's rings look.
enum RingKind : uint32_t {
  kLegacyOnly = 0,   // the PCI parts: one queue, legacy descriptors
  kOldMap = 1,       // the T103: its ring registers at the old offsets
  kExtended = 2,     // the T111 generation: two queues, RFCTL picks the format
  kAdvanced = 4,     // from T121: sixteen queues with their own enables
};
constexpr std::array kRingKinds = {
    TaviGenerationFlags{"T103", kOldMap},     TaviGenerationFlags{"T111", kExtended},
    TaviGenerationFlags{"T112", kExtended},   TaviGenerationFlags{"T113", kExtended},
    TaviGenerationFlags{"T114", kExtended},   TaviGenerationFlags{"T115", kExtended},
    TaviGenerationFlags{"T130", kExtended},   TaviGenerationFlags{"jsh4", kExtended},
    TaviGenerationFlags{"jsh5", kExtended},   TaviGenerationFlags{"jsh6", kExtended},
    TaviGenerationFlags{"vnq", kExtended},    TaviGenerationFlags{"vnq7", kExtended},
    TaviGenerationFlags{"vnq_wkr", kExtended}, TaviGenerationFlags{"vnq_wks", kExtended},
    TaviGenerationFlags{"T121", kAdvanced},   TaviGenerationFlags{"T122", kAdvanced},
    TaviGenerationFlags{"T123", kAdvanced},   TaviGenerationFlags{"t124", kAdvanced},
    TaviGenerationFlags{"t125", kAdvanced},   TaviGenerationFlags{"t126", kAdvanced},
    TaviGenerationFlags{"t127", kAdvanced},
};

// How a generation's receive filter differs: the chipset generations'
// multicast table has 32 registers (128 elsewhere); the T121's entries name
// their pool by number.
enum FilterTraits : uint32_t { kSmallMulticastTable = 1, kPoolNumber = 2 };
constexpr std::array kFilterTraits = {
    TaviGenerationFlags{"jsh4", kSmallMulticastTable},  TaviGenerationFlags{"jsh5", kSmallMulticastTable},
    TaviGenerationFlags{"jsh6", kSmallMulticastTable},  TaviGenerationFlags{"vnq", kSmallMulticastTable},
    TaviGenerationFlags{"vnq7", kSmallMulticastTable},  TaviGenerationFlags{"vnq_wkr", kSmallMulticastTable},
    TaviGenerationFlags{"vnq_wks", kSmallMulticastTable}, TaviGenerationFlags{"T121", kPoolNumber},
};
constexpr uint64_t kReceiveAddresses = 0x5400;
constexpr uint64_t kMoreReceiveAddresses = 0x54E0;
constexpr uint64_t kMulticastTable = 0x5200;

constexpr uint64_t kRctl = 0x0100;
constexpr uint64_t kTctl = 0x0400;
constexpr uint64_t kMultipleQueues = 0x5818;
constexpr uint32_t kMultipleQueuesField = 0x7;
constexpr uint32_t kPoolsMode = 0x3;
constexpr uint64_t kRfctl = 0x5008;
constexpr uint32_t kUnitEnable = 1u << 1;
constexpr uint32_t kStoreBadPackets = 1u << 2;
// A stored bad packet's mark: the legacy error byte's bit 0, the advanced
// write-back's dword 2 bit 24.
constexpr uint32_t kLegacyCrcError = 1u << 8;
constexpr uint32_t kAdvancedCrcError = 1u << 24;
constexpr uint32_t kQueueEnable = 1u << 25;
constexpr uint32_t kLoopbackMask = 0x3u << 6;
constexpr uint32_t kMacLoopback = 0x1u << 6;
constexpr uint32_t kTransceiverLoopback = 0x3u << 6;
constexpr uint16_t kPhyLoopback = 1u << 14;  // PHY register 0
constexpr uint32_t kRfctlExtended = 1u << 15;
// A receive queue's split control (from T121 on).
constexpr uint64_t SplitControl(unsigned queue) {
  return queue <= 3 ? 0x280C + 0x100 * queue : 0xC00C + 0x40 * queue;
}
constexpr uint32_t kSrrctlSizeKb = 0x7F;
constexpr unsigned kSrrctlTypeShift = 25;
constexpr uint32_t kSrrctlTypeMask = 0x7;
constexpr uint32_t kRctlSize = 0x3u << 16;
constexpr unsigned kRctlSizeShift = 16;
constexpr uint32_t kRctlSizeExtension = 1u << 25;

// Buffer sizes by RCTL's size bits, without and with the extension.
constexpr std::array<size_t, 4> kRctlSizes = {2048, 1024, 512, 256};
constexpr std::array<size_t, 4> kRctlExtendedSizes = {2048, 16384, 8192, 4096};

// Transmit: a context descriptor by its type; a data descriptor's buffer in
// quadword 0, its length and end of packet in dword 2; done in byte 12.
constexpr uint32_t kTypeMask = 0x20F00000;
constexpr uint32_t kExtendedContext = 0x20000000;
constexpr uint32_t kAdvancedContext = 0x20200000;
constexpr uint32_t kLengthMask = 0xFFFF;
constexpr uint32_t kEndOfPacket = 1u << 24;
constexpr unsigned kStatusByte = 12;
constexpr uint8_t kDone = 0x1;
constexpr uint8_t kRxEndOfPacket = 0x2;

// A packet as its descriptors give it: the context among them, the first
// data descriptor's command and options.
struct TxPacket {
  std::optional<TaviContext> context;
  bool data = false;
  uint32_t command = 0;
  uint32_t options = 0;
};

TxFetch FetchTx(const RingDescriptor& descriptor, TxPacket& packet) {
  const uint32_t command = descriptor.Dword(2);
  const uint32_t type = command & kTypeMask;
  if (type == kExtendedContext || type == kAdvancedContext) {
    packet.context = TaviContext{descriptor.Dword(0), descriptor.Dword(1), command,
                                 descriptor.Dword(3)};
    return {.context = true};
  }
  if (!packet.data) {
    packet.data = true;
    packet.command = command;
    packet.options = descriptor.Dword(3);
  }
  return {.buffer = descriptor.Qword(0),
          .length = command & kLengthMask,
          .endOfPacket = (command & kEndOfPacket) != 0};
}
void MarkSent(RingDescriptor& descriptor) { descriptor.bytes[kStatusByte] |= kDone; }
constexpr TxFormat<TxPacket> kTxFormat{.fetch = FetchTx, .sent = MarkSent};

// A received frame: its queue and hash, what the receive checks found.
struct Received {
  TaviSteering steering;
  TaviReceiveChecks checks;
  std::optional<uint16_t> tag;  // the VLAN tag stripped from the frame
};

uint64_t BufferOf(const RingDescriptor& handed) { return handed.Qword(0); }
// A stripped tag in the last descriptor: status bit 3 (VLAN packet) and the
// tag in bits 31:16 of dword 3.
constexpr uint32_t kRxVlanPacket = 1u << 3;
constexpr unsigned kRxTagShift = 16;
uint32_t TagStatus(const RxBuffer& buffer, const Received& received) {
  return buffer.last && received.tag ? kRxVlanPacket : 0;
}
uint32_t TagField(const RxBuffer& buffer, const Received& received) {
  return buffer.last && received.tag ? uint32_t{*received.tag} << kRxTagShift : 0;
}

// Legacy write-back: the address stays, the length in dword 2, status in
// byte 12, errors in byte 13 (the checks' in the last descriptor) and a
// stripped VLAN tag in bytes 14-15.
void WriteLegacy(RingDescriptor& descriptor, const RxBuffer& buffer, const Received& received) {
  descriptor.SetDword(2, buffer.length);
  descriptor.SetDword(3, buffer.last ? kDone | kRxEndOfPacket | received.checks.legacy |
                                           TagStatus(buffer, received) | TagField(buffer, received)
                                     : kDone);
}
// Advanced write-back: the RSS type in dword 0 bits 3:0 and the hash in
// dword 1, status and errors in dword 2, the length in dword 3 bits 15:0
// and a stripped VLAN tag in its bits 31:16.
void WriteAdvanced(RingDescriptor& descriptor, const RxBuffer& buffer, const Received& received) {
  descriptor.SetDword(0, received.steering.rssType);
  descriptor.SetDword(1, received.steering.hash);
  descriptor.SetDword(2, buffer.last ? kDone | kRxEndOfPacket | received.checks.advanced |
                                           TagStatus(buffer, received)
                                     : kDone);
  descriptor.SetDword(3, static_cast<uint32_t>(buffer.length) | TagField(buffer, received));
}
constexpr RxFormat<Received> kLegacyRx{.buffer = BufferOf, .written = WriteLegacy};
constexpr RxFormat<Received> kAdvancedRx{.buffer = BufferOf, .written = WriteAdvanced};


// A ring's registers: base low and high and the length from base, tail 8
// bytes after head, the control whose enable bit runs it, and the transmit
// head write-back.
constexpr RingRegisters Registers(uint64_t base, uint64_t head, uint64_t control, uint32_t enable,
                                  bool writeBack) {
  RingRegisters registers{.baseLow = base,
                          .baseHigh = base + 0x4,
                          .length = base + 0x8,
                          .head = head,
                          .tail = head + 0x8,
                          .control = control,
                          .enable = enable};
  if (writeBack) {
    registers.writeBackLow = 0x38;
    registers.writeBackHigh = 0x3C;
    registers.writeBackEnable = 0x1;
    registers.writeBackAddressBits = 0xFFFFFFFC;
  }
  return registers;
}

// From T121 on, sixteen queues in their blocks, each run by its queue
// control (the unit enable is checked besides).
template <uint64_t Low, uint64_t High>
uint64_t QueueBlock(unsigned queue) {
  return queue <= 3 ? Low + 0x100 * queue : High + 0x40 * queue;
}
// Before, queue 0 only, run by the unit enable (the T103's registers at its
// old offsets).
uint64_t Absolute(unsigned) { return 0; }
// The T111 generation's two transmit queues: queue 1's registers 0x100
// after queue 0's, both run by the transmit unit's enable.
uint64_t SecondQueueAfter(unsigned queue) { return 0x100 * queue; }

struct Layouts {
  RingLayout tx;
  RingLayout rx;
};

Layouts LayoutsOf(uint32_t kind) {
  if (kind == kAdvanced)
    return {{.direction = RingDirection::kTransmit,
             .rings = 16,
             .block = QueueBlock<0x3800, 0xE000>,
             .registers = Registers(0x00, 0x10, 0x28, kQueueEnable, true)},
            {.direction = RingDirection::kReceive,
             .rings = 16,
             .block = QueueBlock<0x2800, 0xC000>,
             .registers = Registers(0x00, 0x10, 0x28, kQueueEnable, false)}};
  const bool old = kind == kOldMap;
  const bool twoQueues = kind == kExtended;
  RingRegisters tx = old ? Registers(0x420, 0x430, kTctl, kUnitEnable, false)
                         : Registers(0x3800, 0x3810, kTctl, kUnitEnable, false);
  tx.sharedControl = twoQueues;
  return {{.direction = RingDirection::kTransmit,
           .rings = twoQueues ? 2u : 1u,
           .block = twoQueues ? SecondQueueAfter : Absolute,
           .registers = tx},
          {.direction = RingDirection::kReceive,
           .rings = 1,
           .block = Absolute,
           .registers = old ? Registers(0x110, 0x120, kRctl, kUnitEnable, false)
                            : Registers(0x2800, 0x2810, kRctl, kUnitEnable, false)}};
}

// VLAN filtering (RCTL bit 18): a frame tagged with the VLAN EtherType
// (VET, 0x8100 while it reads 0) passes only when its VLAN ID's bit is set
// in the 128-word table.
constexpr uint32_t kRctlVlanFilter = 1u << 18;
constexpr uint64_t kVlanEtherType = 0x0038;
constexpr uint64_t kVlanTable = 0x5600;
constexpr uint16_t kDefaultVlanEtherType = 0x8100;
constexpr size_t kTagOffset = 12;

bool VlanAccepted(const RegisterFile& registers, uint64_t table, std::span<const uint8_t> frame) {
  if ((registers.Peek(kRctl) & kRctlVlanFilter) == 0 || frame.size() < kTagOffset + 4) return true;
  const auto vet = static_cast<uint16_t>(registers.Peek(kVlanEtherType));
  const auto type = static_cast<uint16_t>(frame[kTagOffset] << 8 | frame[kTagOffset + 1]);
  if (type != (vet != 0 ? vet : kDefaultVlanEtherType)) return true;
  const unsigned id = (frame[kTagOffset + 2] << 8 | frame[kTagOffset + 3]) & 0xFFF;
  return (registers.Peek(table + 4 * (id >> 5)) >> (id & 31) & 1) != 0;
}

// VLAN mode (CTRL bit 30): a legacy data descriptor with dword 2 bit 30 has
// an 802.1Q header (VET's type, the tag from dword 3 bits 31:16) inserted
// after the addresses of each frame its packet leaves as; a received frame
// of VET's type loses its header, whose tag goes to the last descriptor.
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlVlanMode = 1u << 30;
constexpr uint32_t kInsertTag = 1u << 30;
constexpr uint32_t kExtendedDescriptor = 1u << 29;
constexpr unsigned kTxTagShift = 16;
constexpr size_t kTagBytes = 4;

uint16_t VlanEtherType(const RegisterFile& registers) {
  const auto vet = static_cast<uint16_t>(registers.Peek(kVlanEtherType));
  return vet != 0 ? vet : kDefaultVlanEtherType;
}

bool VlanMode(const RegisterFile& registers) {
  return (registers.Peek(kCtrl) & kCtrlVlanMode) != 0;
}

void InsertTag(const RegisterFile& registers, uint16_t tag, std::vector<uint8_t>& bytes) {
  if (bytes.size() < kTagOffset) return;
  const uint16_t type = VlanEtherType(registers);
  const std::array<uint8_t, kTagBytes> header{
      static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type),
      static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
  bytes.insert(bytes.begin() + kTagOffset, header.begin(), header.end());
}

// A packet's frames as its offloads left them, each tagged when the packet
// asks for a tag in VLAN mode.
void TagOutgoing(const RegisterFile& registers, const TxPacket& packet, std::vector<Frame>& frames) {
  if (!VlanMode(registers) || (packet.command & kExtendedDescriptor) != 0 ||
      (packet.command & kInsertTag) == 0)
    return;
  for (Frame& each : frames)
    InsertTag(registers, static_cast<uint16_t>(packet.options >> kTxTagShift), each.bytes);
}

std::optional<uint16_t> StripTag(const RegisterFile& registers, std::vector<uint8_t>& bytes) {
  if (!VlanMode(registers)) return std::nullopt;
  return StripVlanTag(bytes, VlanEtherType(registers));
}

// The t126's transmit scheduler. With Qav mode on (0x3570 bit 0) frames
// leave one at a time at the line rate: with the SR launch policy (bit 8)
// the queue whose next frame may go first sends, a stream-reservation queue
// (0x3004 + 0x40 q bit 31, queues 0 and 1) no faster than its idle slope's
// share of the line rate, and with the fetch timer (bit 5) a frame after a
// context descriptor not before its launch time; with strict priority (bit
// 8 clear) the lowest-numbered queue holding a frame sends. Each frame sent
// counts in its queue's packet counter (0x10014 + 0x100 q), and in the DMA
// coalescing counter (0x3F1C) while coalescing is on (0x2508 bit 31, which
// a port's reset leaves as it was).
enum SchedulerTraits : uint32_t { kScheduler = 1 };
constexpr std::array kSchedulers = {TaviGenerationFlags{"t126", kScheduler}};
constexpr uint64_t kQavControl = 0x3570;
constexpr uint32_t kQavMode = 1u << 0;
constexpr uint32_t kFetchTimer = 1u << 5;
constexpr uint32_t kSrLaunch = 1u << 8;
constexpr uint64_t CreditControl(unsigned queue) { return 0x3004 + 0x40 * queue; }
constexpr unsigned kCreditQueues = 2;
constexpr uint32_t kSrQueue = 1u << 31;
constexpr uint32_t kIdleSlope = 0xFFFF;
constexpr uint64_t kFullSlope = 61034;
constexpr uint64_t QueuePackets(unsigned queue) { return 0x10014 + 0x100 * queue; }
constexpr unsigned kCountedQueues = 4;
constexpr uint64_t kDmacControl = 0x2508;
constexpr uint32_t kDmacEnable = 1u << 31;
constexpr uint64_t kDmacCounter = 0x3F1C;
constexpr uint32_t kLaunchMask = 0x1FFFFFF;
constexpr uint64_t kLaunchUnit = 32;
constexpr uint64_t kSecond = 1000000000;
// CTRL's speed (bits 9:8): 01 is 100 Mb/s; the scheduler takes 1 Gb/s
// otherwise.
constexpr uint32_t kCtrlSpeedShift = 8;
constexpr uint64_t kGigabit = 1000000000;
constexpr uint64_t kFastEthernet = 100000000;

// Statistics (clear-on-read counters of the model), by register.
constexpr uint64_t kCrcErrors = 0x4000;
constexpr uint64_t kMissed = 0x4010;
constexpr uint64_t kRxBins = 0x405C;
constexpr uint64_t kGoodRx = 0x4074;
constexpr uint64_t kBroadcastRx = 0x4078;
constexpr uint64_t kMulticastRx = 0x407C;
constexpr uint64_t kGoodTx = 0x4080;
constexpr uint64_t kGoodRxOctets = 0x4088;
constexpr uint64_t kGoodTxOctets = 0x4090;
constexpr uint64_t kNoBuffer = 0x40A0;
constexpr uint64_t kTotalRxOctets = 0x40C0;
constexpr uint64_t kTotalTxOctets = 0x40C8;
constexpr uint64_t kTotalRx = 0x40D0;
constexpr uint64_t kTotalTx = 0x40D4;
constexpr uint64_t kTxBins = 0x40D8;
constexpr uint64_t kMulticastTx = 0x40F0;
constexpr uint64_t kBroadcastTx = 0x40F4;
// The size bins' upper bounds in wire bytes (64, 65-127, ... 1024-1522).
constexpr std::array<uint64_t, 6> kBinLimits = {64, 127, 255, 511, 1023, 1522};

}  // namespace

class TaviTraffic::Endpoint final : public PortEndpoint {
 public:
  Endpoint(TaviTraffic& traffic, Port& port) : traffic_(traffic), port_(port) {}
  LinkOffer Offer() const override;
  uint32_t LinkSpeed() const override {
    const std::optional<CabledLink> link = Link();
    return link ? link->SpeedAt(traffic_.model_.machine().clock().Now()) : 0;
  }
  void Receive(const Frame& frame) override;
  void LinkChanged() override;

 private:
  TaviTraffic& traffic_;
  Port& port_;
};

// A packet the scheduler has fetched and holds until it may leave.
struct TaviTraffic::Held {
  TxPacket packet;
  Frame frame;
  TxDescriptors descriptors;
  std::optional<uint32_t> launch;  // with the fetch timer: its launch time
};

struct TaviTraffic::Port {
  uint8_t index = 0;
  bool scheduled = false;  // the generation has the transmit scheduler
  std::vector<std::optional<Held>> held;
  std::vector<uint64_t> queueFree;  // when each queue may send again
  uint64_t lineFree = 0;
  std::optional<VirtualClock::EventId> wake;
  uint64_t wakeAt = 0;
  unsigned lastSent = 0;
  uint32_t dmacControl = 0;
  RegisterFile* registers = nullptr;
  TaviFilterLayout filter;
  unsigned txRings = 0;
  std::vector<TaviContext> contexts;  // each transmit queue's last context
  // The frames a packet leaves as, and the buffers that frames left: a
  // frame's bytes, its segments and its copy on arrival cost no allocation
  // once the port has carried a few.
  std::vector<Frame> outgoing;
  TxDescriptors fetched;
  SpareBuffers spare;
  std::unique_ptr<DescriptorRings> tx;
  std::unique_ptr<DescriptorRings> rx;
  std::unique_ptr<Endpoint> end;
  std::unique_ptr<Station> station;
};

LinkOffer TaviTraffic::Endpoint::Offer() const {
  return traffic_.model_.phys().Offer(port_.index);
}

void TaviTraffic::Endpoint::LinkChanged() { traffic_.model_.phys().CableChanged(port_.index); }

// With the PHY's line loopback on, a frame from the wire goes back onto it
// and not into the port.
void TaviTraffic::Endpoint::Receive(const Frame& frame) {
  if (!traffic_.model_.phys().LineLooped(port_.index)) {
    // The port's own copy, which the receive faults may change.
    Frame arrived{.bytes = port_.spare.TakeLargest(), .badFcs = frame.badFcs};
    arrived.bytes.assign(frame.bytes.begin(), frame.bytes.end());
    traffic_.Arrive(port_, arrived);
    port_.spare.Give(std::move(arrived.bytes));
    return;
  }
  if (LinkSpeed() != 0) Send(frame);
}

TaviTraffic::TaviTraffic(TaviModel& model, uint8_t ports) : model_(model) {
  for (uint8_t index = 0; index < ports; ++index) {
    auto port = std::make_unique<Port>();
    port->index = index;
    port->end = std::make_unique<Endpoint>(*this, *port);
    model_.phys().Attach(index, *port->end,
                         [this, index](Frame frame) { Receive(index, std::move(frame)); });
    ports_.push_back(std::move(port));
  }
  model_.OnReset([this](uint8_t index) {
    Port& port = *ports_.at(index);
    for (std::optional<Held>& held : port.held) held.reset();
    // DMA coalescing stays set up through a port's reset.
    if (port.scheduled) port.registers->Poke(kDmacControl, port.dmacControl);
    if (port.tx) port.tx->Reset();
    if (port.rx) port.rx->Reset();
  });
}

TaviTraffic::~TaviTraffic() = default;

PortEndpoint& TaviTraffic::endpoint(uint8_t port) { return *ports_.at(port)->end; }

void TaviTraffic::SetLoopbackDropped(uint8_t index, bool dropped) {
  Port& port = *ports_.at(index);
  model_.phys().SetLoopbackDropped(index, dropped);
  if (dropped && port.registers != nullptr)
    port.registers->Poke(kRctl, port.registers->Peek(kRctl) & ~kLoopbackMask);
}

bool TaviTraffic::LoopbackDropped(uint8_t port) const { return model_.phys().LoopbackDropped(port); }

Station& TaviTraffic::AttachStation(uint8_t index, StationConfig config, Cable cable) {
  Port& port = *ports_.at(index);
  return hwxsim::AttachStation(port.station, *port.end, model_.machine().clock(), config, cable);
}

void TaviTraffic::Define(uint8_t index, RegisterFile& registers) {
  Port& port = *ports_.at(index);
  port.registers = &registers;
  const uint32_t traits = FlagsOf(kFilterTraits, model_.generation());
  port.filter = {.addresses = model_.Offset(kReceiveAddresses),
                 .moreAddresses = model_.Offset(kMoreReceiveAddresses),
                 .multicastTable = model_.Offset(kMulticastTable),
                 .multicastRegisters = (traits & kSmallMulticastTable) != 0 ? 32u : 128u,
                 .poolNumber = (traits & kPoolNumber) != 0};
  const uint32_t kind = FlagsOf(kRingKinds, model_.generation());
  const Layouts layouts = LayoutsOf(kind);
  for (const RingLayout* layout : {&layouts.tx, &layouts.rx})
    for (unsigned ring = 0; ring < layout->rings; ++ring) {
      const RingRegisters& at = layout->registers;
      const uint64_t block = layout->block(ring);
      for (const uint64_t offset : {at.baseLow, at.baseHigh, at.length, at.head, at.tail})
        registers.Define({.offset = block + offset});
      if (ring == 0 || !at.sharedControl) registers.Define({.offset = block + at.control});
      if (at.writeBackAddressBits != 0) {
        registers.Define({.offset = block + at.writeBackLow});
        registers.Define({.offset = block + at.writeBackHigh});
      }
    }
  registers.Define({.offset = kRctl});
  registers.PrependOnWrite(kRctl, [this, &port](uint64_t offset, uint32_t, uint32_t) {
    if (LoopbackDropped(port.index))
      port.registers->Poke(offset, port.registers->Peek(offset) & ~kLoopbackMask);
  });
  registers.Define({.offset = kTctl});
  registers.Define({.offset = kRfctl});
  registers.Define({.offset = SplitControl(0)});
  port.txRings = layouts.tx.rings;
  port.contexts.assign(port.txRings, TaviContext{});
  port.scheduled = (FlagsOf(kSchedulers, model_.generation()) & kScheduler) != 0;
  if (port.scheduled) {
    port.held.resize(port.txRings);
    port.queueFree.assign(port.txRings, 0);
    for (unsigned queue = 0; queue < kCountedQueues; ++queue)
      registers.Define({.offset = QueuePackets(queue)});
    registers.Define({.offset = kDmacCounter});
    registers.Define({.offset = kDmacControl});
    registers.OnWrite(kDmacControl, [&port](uint64_t offset, uint32_t, uint32_t) {
      port.dmacControl = port.registers->Peek(offset);
    });
  }
  port.tx = std::make_unique<DescriptorRings>(model_, index, registers, layouts.tx);
  port.rx = std::make_unique<DescriptorRings>(model_, index, registers, layouts.rx);
  port.tx->Define({.started = [this, &port](unsigned) { Transmit(port); },
                   .tailWritten = [this, &port](unsigned) { Transmit(port); }});
  port.rx->Define({});
  // From T121 on the queues run by their own controls: the transmit unit
  // going on sends what waits on them.
  if (kind == kAdvanced)
    registers.OnWrite(kTctl, [this, &port](uint64_t, uint32_t, uint32_t) { Transmit(port); });
}

// A sent frame comes back into its own port while the MAC (RCTL bits 7:6
// 01), the transceiver (11), the SerDes, Leskar or mPHY side or the PHY
// (register 0 bit 14) loops, unless the knob keeps every loop from taking.
bool TaviTraffic::LoopsBack(const Port& port) const {
  if (LoopbackDropped(port.index)) return false;
  const RegisterFile& registers = *port.registers;
  const uint32_t field = registers.Peek(kRctl) & kLoopbackMask;
  if (field == kMacLoopback || field == kTransceiverLoopback) return true;
  if (model_.serdes().Looped(port.index)) return true;
  const MdioPhy* phy = model_.phys().Phy(port.index);
  return phy != nullptr && (phy->Get(MdioDevice::kClause22, MdioPhy::kControl) & kPhyLoopback);
}

// Every whole packet waiting on a running queue goes out at once: its
// descriptors are written back, then it loops back or leaves the port as
// the frames its offloads make of it.
void TaviTraffic::Transmit(Port& port) {
  const RegisterFile& registers = *port.registers;
  if ((registers.Peek(kTctl) & kUnitEnable) == 0) return;
  if (port.scheduled && (registers.Peek(kQavControl) & kQavMode) != 0) {
    Schedule(port);
    return;
  }
  const bool loopback = LoopsBack(port);
  std::vector<Frame>& frames = port.outgoing;
  TxDescriptors& descriptors = port.fetched;
  for (unsigned ring = 0; ring < port.txRings; ++ring) {
    if (!port.tx->Running(ring)) continue;
    TxPacket packet;
    StartPacket(port);
    while (port.tx->NextPacket(ring, kTxFormat, packet, frames.front().bytes, descriptors)) {
      port.tx->Sent(ring, kTxFormat, descriptors);
      if (packet.context) port.contexts[ring] = *packet.context;
      TaviTxOffloads(frames, packet.command, packet.options, port.contexts[ring], port.spare);
      TagOutgoing(registers, packet, frames);
      for (Frame& each : frames) Leave(port, ring, each, loopback);
      CountQueue(port, ring);
      packet = TxPacket{};
      StartPacket(port);
    }
  }
}

// The port's outgoing frames back to one, empty, and no descriptors
// fetched; the buffers of the segments go back to the spare ones.
void TaviTraffic::StartPacket(Port& port) {
  std::vector<Frame>& frames = port.outgoing;
  for (size_t more = 1; more < frames.size(); ++more) port.spare.Give(std::move(frames[more].bytes));
  frames.resize(1);
  if (frames.front().bytes.capacity() == 0) frames.front().bytes = port.spare.TakeLargest();
  frames.front().bytes.clear();
  frames.front().badFcs = false;
  port.fetched.data.clear();
  port.fetched.end = 0;
}

// The scheduler: holds each running queue's next packet, sends the one
// that may go first when its time has come, and wakes itself for the next.
void TaviTraffic::Schedule(Port& port) {
  const RegisterFile& registers = *port.registers;
  VirtualClock& clock = model_.machine().clock();
  while ((registers.Peek(kTctl) & kUnitEnable) != 0) {
    const uint32_t control = registers.Peek(kQavControl);
    const bool reservation = (control & kSrLaunch) != 0 && !knobs_.priorityIgnored;
    const bool strict = (control & kSrLaunch) == 0 && !knobs_.priorityIgnored;
    const uint64_t now = clock.Now();
    std::optional<unsigned> best;
    uint64_t bestAt = UINT64_MAX;
    for (unsigned step = 1; step <= port.txRings; ++step) {
      // Strict priority looks from queue 0; otherwise ties go round.
      const unsigned ring = strict ? step - 1 : (port.lastSent + step) % port.txRings;
      if (!port.tx->Running(ring) || ring == knobs_.silentQueue) continue;
      Hold(port, ring, (control & kFetchTimer) != 0);
      if (!port.held[ring]) continue;
      uint64_t at = std::max(now, port.lineFree);
      if (reservation) at = std::max(at, port.queueFree[ring]);
      if (port.held[ring]->launch) at = std::max(at, LaunchAt(port, *port.held[ring]->launch));
      if (at < bestAt) {
        best = ring;
        bestAt = at;
      }
      if (strict) break;
    }
    if (!best) return;
    if (bestAt > now) {
      Wake(port, bestAt);
      return;
    }
    SendHeld(port, *best, reservation);
  }
}

void TaviTraffic::Hold(Port& port, unsigned ring, bool fetchTimer) {
  if (port.held[ring]) return;
  Held held;
  held.frame.bytes = port.spare.TakeLargest();
  if (!port.tx->NextPacket(ring, kTxFormat, held.packet, held.frame.bytes, held.descriptors)) {
    port.spare.Give(std::move(held.frame.bytes));
    return;
  }
  if (fetchTimer && held.packet.context) held.launch = (*held.packet.context)[1] & kLaunchMask;
  port.held[ring] = std::move(held);
}

// The launch time names a moment within the current second of the port's
// system time; one already past lets the frame go at once.
uint64_t TaviTraffic::LaunchAt(const Port& port, uint32_t launch) const {
  const uint64_t now = model_.machine().clock().Now();
  const uint64_t within = model_.time().SystemTime(port.index) % kSecond;
  const uint64_t target = uint64_t{launch} * kLaunchUnit % kSecond;
  const uint64_t ahead = (target + kSecond - within) % kSecond;
  return ahead < kSecond / 2 ? now + ahead : now;
}

void TaviTraffic::Wake(Port& port, uint64_t at) {
  VirtualClock& clock = model_.machine().clock();
  if (port.wake) {
    if (port.wakeAt <= at) return;
    clock.Cancel(*port.wake);
  }
  port.wakeAt = at;
  port.wake = clock.Schedule(at, [this, &port] {
    port.wake.reset();
    Transmit(port);
  });
}

void TaviTraffic::SendHeld(Port& port, unsigned ring, bool reservation) {
  const RegisterFile& registers = *port.registers;
  Held held = std::move(*port.held[ring]);
  port.held[ring].reset();
  const uint64_t now = model_.machine().clock().Now();
  const uint64_t lineRate =
      (registers.Peek(0x0000) >> kCtrlSpeedShift & 3) == 1 ? kFastEthernet : kGigabit;
  const uint64_t bits = 8 * uint64_t{held.frame.bytes.size()};
  port.lineFree = now + bits * kSecond / lineRate;
  uint64_t rate = lineRate;
  if (reservation && ring < kCreditQueues && !knobs_.shaperOff &&
      (registers.Peek(CreditControl(ring)) & kSrQueue) != 0) {
    const uint64_t slope = registers.Peek(CreditControl(ring)) & kIdleSlope;
    if (slope != 0) rate = lineRate * std::min(slope, kFullSlope) / kFullSlope;
  }
  port.queueFree[ring] = now + bits * kSecond / rate;
  port.lastSent = ring;
  port.tx->Sent(ring, kTxFormat, held.descriptors);
  if (held.packet.context) port.contexts[ring] = *held.packet.context;
  const bool loopback = LoopsBack(port);
  StartPacket(port);
  std::vector<Frame>& frames = port.outgoing;
  port.spare.Give(std::move(frames.front().bytes));
  frames.front() = std::move(held.frame);
  TaviTxOffloads(frames, held.packet.command, held.packet.options, port.contexts[ring], port.spare);
  TagOutgoing(registers, held.packet, frames);
  for (Frame& each : frames) Leave(port, ring, each, loopback);
  CountQueue(port, ring);
}

void TaviTraffic::CountQueue(Port& port, unsigned ring) {
  if (!port.scheduled) return;
  RegisterFile& registers = *port.registers;
  if (ring < kCountedQueues)
    registers.Poke(QueuePackets(ring), registers.Peek(QueuePackets(ring)) + 1);
  if ((registers.Peek(kDmacControl) & kDmacEnable) != 0)
    registers.Poke(kDmacCounter, registers.Peek(kDmacCounter) + 1);
}

// A sent frame is counted, then loops back (the frame itself, which the
// receive faults may change), goes to another pool of the port or leaves
// the port.
void TaviTraffic::Leave(Port& port, unsigned ring, Frame& frame, bool loopback) {
  if (model_.tripgate().Judge(port.index, frame.bytes) == TaviTripgate::Verdict::kStop) return;
  const uint64_t wire = WireBytes(frame);
  model_.Count(port.index, kGoodTx);
  model_.Count(port.index, kTotalTx);
  model_.Count(port.index, kGoodTxOctets, wire);
  model_.Count(port.index, kTotalTxOctets, wire);
  if (IsBroadcast(frame.bytes)) model_.Count(port.index, kBroadcastTx);
  if (IsMulticast(frame.bytes)) model_.Count(port.index, kMulticastTx);
  CountSizes(port.index, kTxBins, wire);
  model_.time().Sent(port.index, frame.bytes);
  model_.power().FrameSeen(port.index);
  Tell(port, ring, true, frame);
  if (loopback || BetweenPools(port, frame)) {
    Arrive(port, frame);
  } else if (port.end->LinkSpeed() != 0) {
    port.end->Send(frame);
  }
}

// A frame meets the receive side's faults and the Tripgate block (which
// may stop it, or count it but keep it from the host) and is counted; a
// good one (or,
// while RCTL bit 2 stores bad packets, one with a bad FCS, marked in its
// last descriptor) that the address and VLAN filters let in goes into the
// receive queue the filters steer it to (queue 0 before T121) in the
// queue's format, or is missed when the queue is full or not running.
void TaviTraffic::Receive(uint8_t port, Frame frame) { Arrive(*ports_.at(port), frame); }

void TaviTraffic::Arrive(Port& port, Frame& frame) {
  if (port.end->receiveFaults().Take(frame)) return;
  const TaviTripgate::Verdict verdict = model_.tripgate().Judge(port.index, frame.bytes);
  if (verdict == TaviTripgate::Verdict::kStop) return;
  const RegisterFile& registers = *port.registers;
  const uint8_t index = port.index;
  const uint64_t wire = WireBytes(frame);
  model_.Count(index, kTotalRx);
  model_.Count(index, kTotalRxOctets, wire);
  model_.power().FrameSeen(index);
  const uint32_t rctl = registers.Peek(kRctl);
  if (frame.badFcs) {
    model_.Count(index, kCrcErrors);
    if ((rctl & kStoreBadPackets) == 0) return;
  } else {
    model_.power().WakeUp(index, frame.bytes);
  }
  if ((rctl & kUnitEnable) == 0) return;
  const TaviAddressMatch match = TaviFilterAddress(registers, port.filter, frame.bytes);
  if (!match.accepted || !VlanAccepted(registers, model_.Offset(kVlanTable), frame.bytes)) return;
  const uint32_t kind = FlagsOf(kRingKinds, model_.generation());
  // From T121 on the filters pick the queue.
  const TaviSteering steering = kind == kAdvanced
                                    ? TaviSteerFrame(registers, port.filter, match, frame.bytes)
                                    : TaviSteering{};
  const unsigned queue = steering.queue;
  const uint64_t srrctl = SplitControl(queue);
  const bool advanced =
      (kind == kAdvanced && ((registers.Peek(srrctl) >> kSrrctlTypeShift) & kSrrctlTypeMask) != 0) ||
      (kind == kExtended && (registers.Peek(kRfctl) & kRfctlExtended) != 0);
  size_t bufferBytes = (rctl & kRctlSizeExtension ? kRctlExtendedSizes : kRctlSizes)
      [(rctl & kRctlSize) >> kRctlSizeShift];
  if (kind == kAdvanced && (registers.Peek(srrctl) & kSrrctlSizeKb) != 0)
    bufferBytes = size_t{registers.Peek(srrctl) & kSrrctlSizeKb} * 1024;
  if (verdict == TaviTripgate::Verdict::kKeepFromHost && !frame.badFcs) {
    CountReceived(port, frame, wire);
    return;
  }
  const std::optional<uint16_t> tag = StripTag(registers, frame.bytes);
  Received received{steering, TaviCheckReceived(registers, frame.bytes), tag};
  if (frame.badFcs) {
    received.checks.legacy |= kLegacyCrcError;
    received.checks.advanced |= kAdvancedCrcError;
  }
  if (!port.rx->Receive(queue, frame.bytes, bufferBytes, advanced ? kAdvancedRx : kLegacyRx,
                        received)) {
    model_.Count(index, kMissed);
    model_.Count(index, kNoBuffer);
    return;
  }
  if (frame.badFcs) return;
  CountReceived(port, frame, wire);
  Tell(port, queue, false, frame);
}

void TaviTraffic::CountReceived(const Port& port, const Frame& frame, uint64_t wire) {
  const uint8_t index = port.index;
  model_.Count(index, kGoodRx);
  model_.Count(index, kGoodRxOctets, wire);
  if (IsBroadcast(frame.bytes)) model_.Count(index, kBroadcastRx);
  if (IsMulticast(frame.bytes)) model_.Count(index, kMulticastRx);
  CountSizes(index, kRxBins, wire);
  model_.time().Received(index, frame.bytes);
}

// With pools on (MRQC bits 2:0 = 011b), a frame to an address that one of
// the port's receive-address entries holds goes from its pool to that
// entry's pool inside the port, not onto the wire.
bool TaviTraffic::BetweenPools(const Port& port, const Frame& frame) const {
  const RegisterFile& registers = *port.registers;
  return (registers.Peek(kMultipleQueues) & kMultipleQueuesField) == kPoolsMode &&
         TaviFilterAddress(registers, port.filter, frame.bytes).entry.has_value();
}

void TaviTraffic::Tell(const Port& port, unsigned queue, bool transmit, const Frame& frame) const {
  for (const QueueHook& hook : queueHooks_) hook(port.index, queue, transmit, frame);
}

void TaviTraffic::CountSizes(uint8_t port, uint64_t firstBin, uint64_t wireBytes) {
  for (size_t bin = 0; bin < kBinLimits.size(); ++bin)
    if (wireBytes <= kBinLimits[bin]) {
      model_.Count(port, firstBin + 4 * bin);
      return;
    }
}

namespace {

// "loopback_dropped": {"port" (0), "hold_nanoseconds"}.
FaultAction ReadLoopbackDropped(const machinefile::Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
  auto held = machinefile::HeldKnob<TaviTraffic>(
      fault, [port](TaviTraffic& traffic, bool on) { traffic.SetLoopbackDropped(port, on); });
  return [held](Card& target) {
    held(target.model<TaviModel>().traffic(), target.machine().clock());
  };
}

}  // namespace

FaultAction ReadTaviTrafficFault(const machinefile::Entry& fault, std::string_view name,
                                 const CardDescription& card) {
  if (name == "loopback_dropped") return ReadLoopbackDropped(fault, card);
  PortFaultAction action = ReadPortFault(fault, name, card);
  if (!action) return {};
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
  return [action, port](Card& target) {
    action(target.model<TaviModel>().traffic().endpoint(port));
  };
}

}  // namespace hwxsim
