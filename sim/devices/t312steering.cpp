// The T312's receive steering: the queue of a frame the receive filter took.
// First match wins: the EtherType filters with a queue, the five-tuple
// filters (IPv4), the Pathmark unit's filters, FCoE redirection, the DCB
// arbiters, then RSS (inside the pool of the frame's address while pools
// and RSS run together); a frame none of them steers keeps the filter's
// queue. RSS also gives the frame its hash and type for an advanced
// descriptor.
#include <algorithm>
#include <array>

#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint16_t kIpv4 = 0x0800;
constexpr uint16_t kIpv6 = 0x86DD;
constexpr uint16_t kFcoe = 0x8906;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kSctp = 132;
constexpr size_t kIpv6HeaderBytes = 40;

// EtherType filters: filter and queue select.
constexpr unsigned kEtherTypeFilters = 8;
constexpr uint32_t kFilterEnable = 0x80000000;
constexpr uint32_t kQueueSelectEnable = 0x80000000;
constexpr unsigned kQueueSelectShift = 16;
constexpr uint32_t kQueueField = 0x7F;

// Five-tuple filters.
constexpr unsigned kTupleFilters = 128;
constexpr uint64_t kTupleSource = 0x0E000;
constexpr uint64_t kTupleDestination = 0x0E200;
constexpr uint64_t kTuplePorts = 0x0E400;
constexpr uint64_t kTupleControl = 0x0E600;
constexpr uint64_t kTupleQueue = 0x0E800;
constexpr uint32_t kTupleQueueEnable = 0x80000000;
constexpr unsigned kTuplePriorityShift = 2;
constexpr uint32_t kTuplePriorityField = 0x7;
constexpr unsigned kTupleMaskShift = 25;
constexpr unsigned kTupleQueueShift = 21;
// Mask bits: the field is not compared.
constexpr uint32_t kMaskSource = 0x1;
constexpr uint32_t kMaskDestination = 0x2;
constexpr uint32_t kMaskSourcePort = 0x4;
constexpr uint32_t kMaskDestinationPort = 0x8;
constexpr uint32_t kMaskProtocol = 0x10;

// FCoE.
constexpr uint64_t kFcoeControl = 0x0ED00;
constexpr uint64_t kFcoeTable = 0x0ED10;
constexpr uint32_t kFcoeEnable = 0x1;
constexpr uint32_t kFcoeLegacy = 0x3;
// Behind the EtherType: the FCoE header, then the FC header with F_CTL's
// exchange-context bit (set in the responder's frames), OX_ID and RX_ID.
constexpr size_t kFcoeHeaderBytes = 14;
constexpr size_t kFcExchangeContextAt = 9;
constexpr uint8_t kFcFromResponder = 0x80;
constexpr size_t kFcOxIdAt = 16;
constexpr size_t kFcRxIdAt = 18;

// RSS: the multiple-receive-queue control's enable and hash fields, the
// redirection table.
constexpr uint64_t kRssControl = 0x05818;
constexpr uint32_t kRssEnable = 0x1;
constexpr uint32_t kHashIpv4Tcp = 0x10000;
constexpr uint32_t kHashIpv4 = 0x20000;
constexpr uint32_t kHashIpv6 = 0x100000;
constexpr uint32_t kHashIpv6Tcp = 0x200000;
constexpr uint64_t kRedirection = 0x05C00;
constexpr uint64_t kExtendedRedirection = 0x0EE00;
constexpr unsigned kRedirectionRegisters = 32;
// The multiple-receive-queue mode of pools with RSS: 4 queues a pool
// (kFourQueuesPerPool) or 2.
constexpr uint32_t kMultipleQueuesMode = 0xF;
constexpr uint32_t kPoolsWithTwoRssQueues = 0xB;

uint16_t Big16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
uint32_t Little32(std::span<const uint8_t> bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// What steering reads of a frame.
struct Parsed {
  uint16_t etherType = 0;
  size_t l3 = 0;  // where the EtherType's header starts
  bool ipv4 = false;
  bool ipv6 = false;
  uint8_t protocol = 0;
  std::span<const uint8_t> source;  // the addresses, in frame order
  std::span<const uint8_t> destination;
  bool ports = false;                  // a TCP, UDP or SCTP header is there
  std::span<const uint8_t> portBytes;  // source then destination port
  std::optional<uint16_t> vlan;
};

Parsed Parse(const RegisterFile& registers, std::span<const uint8_t> frame,
             const std::optional<LinkLayer>& link) {
  Parsed p;
  p.vlan = VlanTag(registers, frame);
  if (!link) return p;
  p.etherType = link->etherType;
  p.l3 = link->network;
  size_t l4 = 0;
  if (p.etherType == kIpv4 && frame.size() >= p.l3 + 20) {
    p.ipv4 = true;
    p.protocol = frame[p.l3 + 9];
    p.source = frame.subspan(p.l3 + 12, 4);
    p.destination = frame.subspan(p.l3 + 16, 4);
    l4 = p.l3 + 4 * (frame[p.l3] & 0xF);
  } else if (p.etherType == kIpv6 && frame.size() >= p.l3 + kIpv6HeaderBytes) {
    p.ipv6 = true;
    p.protocol = frame[p.l3 + 6];
    p.source = frame.subspan(p.l3 + 8, 16);
    p.destination = frame.subspan(p.l3 + 24, 16);
    l4 = p.l3 + kIpv6HeaderBytes;
  }
  if (l4 != 0) {
    const IpLayers seen{.ip = p.l3,
                        .ipv4 = p.ipv4,
                        .layer4 = l4,
                        .end = IpPacketEnd(frame, p.l3, p.ipv4),
                        .protocol = p.protocol};
    if (const std::optional<IpLayers> behind = BehindCtsL3Tag(frame, *link, seen)) {
      p.protocol = behind->protocol;
      l4 = behind->layer4;
    }
  }
  if ((p.protocol == kTcp || p.protocol == kUdp || p.protocol == kSctp) && l4 != 0 &&
      frame.size() >= l4 + 4) {
    p.ports = true;
    p.portBytes = frame.subspan(l4, 4);
  }
  return p;
}

bool EtherTypeMatches(const RegisterFile& registers, unsigned f, const Parsed& p) {
  const uint32_t filter = registers.Peek(kEtherTypeFilter + 4 * f);
  return (filter & kFilterEnable) != 0 && static_cast<uint16_t>(filter) == p.etherType;
}

// The first enabled EtherType filter that matches the frame.
std::optional<unsigned> EtherTypeFilter(const RegisterFile& registers, const Parsed& p) {
  for (unsigned f = 0; f < kEtherTypeFilters; ++f)
    if (EtherTypeMatches(registers, f, p)) return f;
  return std::nullopt;
}

std::optional<unsigned> EtherTypeQueue(const RegisterFile& registers, const Parsed& p) {
  for (unsigned f = 0; f < kEtherTypeFilters; ++f) {
    if (!EtherTypeMatches(registers, f, p)) continue;
    const uint32_t select = registers.Peek(kEtherTypeQueueSelect + 4 * f);
    if ((select & kQueueSelectEnable) != 0) return select >> kQueueSelectShift & kQueueField;
  }
  return std::nullopt;
}

// The five-tuple protocol code: 0 TCP, 1 UDP, 2 SCTP, 3 any other.
uint32_t TupleProtocol(uint8_t protocol) {
  switch (protocol) {
    case kTcp:
      return 0;
    case kUdp:
      return 1;
    case kSctp:
      return 2;
    default:
      return 3;
  }
}

bool TupleMatches(const RegisterFile& registers, unsigned n, const Parsed& p) {
  const uint32_t control = registers.Peek(kTupleControl + 4 * n);
  const uint32_t mask = control >> kTupleMaskShift;
  const auto compared = [mask](uint32_t bit) { return (mask & bit) == 0; };
  if (compared(kMaskSource) && registers.Peek(kTupleSource + 4 * n) != Little32(p.source, 0))
    return false;
  if (compared(kMaskDestination) &&
      registers.Peek(kTupleDestination + 4 * n) != Little32(p.destination, 0))
    return false;
  const uint32_t ports = registers.Peek(kTuplePorts + 4 * n);
  const bool portsCompared = compared(kMaskSourcePort) || compared(kMaskDestinationPort);
  if (portsCompared && !p.ports) return false;
  // The ports as the frame holds them, read as one little-endian word.
  const uint32_t framePorts = p.ports ? Little32(p.portBytes, 0) : 0;
  if (compared(kMaskSourcePort) && ((ports ^ framePorts) & 0xFFFF) != 0) return false;
  if (compared(kMaskDestinationPort) && ((ports ^ framePorts) >> 16) != 0) return false;
  return !compared(kMaskProtocol) || (control & 0x3) == TupleProtocol(p.protocol);
}

// The matching filter of the highest priority (the lowest number among
// equals).
std::optional<unsigned> TupleQueue(const RegisterFile& registers, const Parsed& p) {
  if (!p.ipv4) return std::nullopt;
  std::optional<unsigned> best;
  uint32_t bestPriority = 0;
  for (unsigned n = 0; n < kTupleFilters; ++n) {
    const uint32_t control = registers.Peek(kTupleControl + 4 * n);
    if ((control & kTupleQueueEnable) == 0 || !TupleMatches(registers, n, p)) continue;
    const uint32_t priority = control >> kTuplePriorityShift & kTuplePriorityField;
    if (best && priority <= bestPriority) continue;
    best = n;
    bestPriority = priority;
  }
  if (!best) return std::nullopt;
  return registers.Peek(kTupleQueue + 4 * *best) >> kTupleQueueShift & kQueueField;
}

// Legacy redirection (the only one before the T314 generation) takes the
// exchange originator's frames by RX_ID.
std::optional<unsigned> FcoeQueue(const RegisterFile& registers, const Parsed& p,
                                  std::span<const uint8_t> frame, unsigned entries,
                                  bool legacyOnly) {
  const uint32_t control = registers.Peek(kFcoeControl);
  if (p.etherType != kFcoe || (control & kFcoeEnable) == 0) return std::nullopt;
  const size_t fc = p.l3 + kFcoeHeaderBytes;
  if (frame.size() < fc + kFcRxIdAt + 2) return std::nullopt;
  const bool originator = (frame[fc + kFcExchangeContextAt] & kFcFromResponder) == 0;
  const bool legacy = legacyOnly || (control & kFcoeLegacy) == kFcoeLegacy;
  const size_t identifier = fc + (legacy && originator ? kFcRxIdAt : kFcOxIdAt);
  const unsigned entry = Big16(frame, identifier) & (entries - 1);
  return registers.Peek(kFcoeTable + 4 * entry) & kQueueField;
}

// The traffic class of a VLAN frame's user priority behind the DCB
// arbiters: the T311's (its receive arbiter and priority packet buffers on)
// is the priority; a later generation's (the receive arbiter on and a
// priority map programmed, pools off) what the map says.
std::optional<unsigned> DcbClass(const RegisterFile& registers, unsigned priority,
                                 T312Generation generation) {
  if (generation == T312Generation::kT311) {
    if ((registers.Peek(kT311RxArbiterControl) & kT311RxArbiterDisable) != 0 ||
        (registers.Peek(kT311PriorityBuffers) & kT311PriorityBuffersOn) == 0)
      return std::nullopt;
    return priority;
  }
  if ((registers.Peek(kRssControl) & kMultipleQueuesPools) == kMultipleQueuesPools ||
      (registers.Peek(kRxArbiterControl) & kRxArbiterDisable) != 0 ||
      registers.Peek(kRxPriorityToClass) == 0)
    return std::nullopt;
  return registers.Peek(kRxPriorityToClass) >> (3 * priority) & 0x7;
}

// Behind the DCB arbiters a VLAN frame goes to the first queue of its
// class: 16 queues a class on later generations; on the T311 8, counted from
// the pool of the frame's address (0 while its pools are off).
std::optional<unsigned> DcbQueue(const RegisterFile& registers, const Parsed& p,
                                 std::span<const uint8_t> frame, T312Generation generation,
                                 std::optional<std::pair<unsigned, unsigned>> misrouted) {
  if (!p.vlan) return std::nullopt;
  const unsigned priority = *p.vlan >> 13;
  const std::optional<unsigned> trafficClass = DcbClass(registers, priority, generation);
  if (!trafficClass) return std::nullopt;
  if (misrouted && misrouted->first == priority) return misrouted->second;
  if (generation == T312Generation::kT311)
    return FirstGenerationPool(registers, frame).value_or(0) + *trafficClass * kT311QueuesPerClass;
  return *trafficClass * kQueuesPerClass;
}

// The RSS queues of each pool while pools and RSS run together; 0 otherwise.
unsigned PooledRssQueues(const RegisterFile& registers) {
  if ((registers.Peek(kVirtualizationControl) & 1) == 0) return 0;
  switch (registers.Peek(kRssControl) & kMultipleQueuesMode) {
    case kFourQueuesPerPool:
      return 4;
    case kPoolsWithTwoRssQueues:
      return 2;
    default:
      return 0;
  }
}

// The RSS hash input and type for the enabled hash fields.
std::optional<RssInfo> Rss(const RegisterFile& registers, const Parsed& p) {
  const uint32_t control = registers.Peek(kRssControl);
  const bool on = (control & kRssEnable) != 0 || PooledRssQueues(registers) != 0;
  if (!on || !(p.ipv4 || p.ipv6)) return std::nullopt;
  const bool tcp = p.protocol == kTcp && p.ports;
  const uint32_t withPorts = p.ipv4 ? kHashIpv4Tcp : kHashIpv6Tcp;
  const uint32_t addresses = p.ipv4 ? kHashIpv4 : kHashIpv6;
  RssInfo rss;
  if (tcp && (control & withPorts) != 0)
    rss.type = p.ipv4 ? kRssIpv4Tcp : kRssIpv6Tcp;
  else if ((control & addresses) != 0)
    rss.type = p.ipv4 ? kRssIpv4 : kRssIpv6;
  else
    return std::nullopt;
  std::vector<uint8_t> input(p.source.begin(), p.source.end());
  input.insert(input.end(), p.destination.begin(), p.destination.end());
  if (rss.type == kRssIpv4Tcp || rss.type == kRssIpv6Tcp)
    input.insert(input.end(), p.portBytes.begin(), p.portBytes.end());
  std::array<uint8_t, 4 * kRssKeyWords> key{};
  for (unsigned i = 0; i < kRssKeyWords; ++i) {
    const std::array<uint8_t, 4> word = LittleEndian(registers.Peek(kRssKey + 4 * i));
    std::copy(word.begin(), word.end(), key.begin() + 4 * i);
  }
  rss.hash = ToeplitzHash(key, input);
  return rss;
}

unsigned RedirectedQueue(const RegisterFile& registers, uint32_t hash, unsigned entries) {
  const unsigned entry = hash & (entries - 1);
  const unsigned i = entry / 4;
  const uint64_t offset =
      i < kRedirectionRegisters ? kRedirection + 4 * i : kExtendedRedirection + 4 * uint64_t{i};
  return registers.Peek(offset) >> (8 * (entry % 4)) & 0xF;
}

// The redirected queue, or with pools and RSS together that queue within
// the pool of the frame's address.
unsigned RssQueue(const RegisterFile& registers, std::span<const uint8_t> frame, uint32_t hash,
                  unsigned entries) {
  const unsigned redirected = RedirectedQueue(registers, hash, entries);
  const unsigned perPool = PooledRssQueues(registers);
  const std::optional<unsigned> pool = AddressPool(registers, frame);
  if (perPool == 0 || !pool) return redirected;
  return *pool * perPool + redirected % perPool;
}

std::optional<unsigned> PathmarkQueue(const T312Pathmark& unit, const Parsed& p, bool tunnel) {
  PathmarkFrame flow;
  flow.ipv6 = p.ipv6;
  flow.protocol = p.protocol;
  flow.sourceIp = Little32(p.source, 0);
  flow.destinationIp = Little32(p.destination, 0);
  if (p.ports) {
    flow.sourcePort = Big16(p.portBytes, 0);
    flow.destinationPort = Big16(p.portBytes, 2);
  }
  flow.vlan = p.vlan.value_or(0);
  flow.flex = p.etherType;
  flow.tunnel = tunnel;
  return unit.Steer(flow);
}

}  // namespace

std::array<uint8_t, 4> LittleEndian(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

Steering DataPath::Steer(std::span<const uint8_t> frame,
                         const std::optional<LinkLayer>& link) const {
  const Parsed p = Parse(registers_, frame, link);
  const bool later = generation() == T312Generation::kT315;
  Steering steering;
  steering.etherTypeFilter = EtherTypeFilter(registers_, p);
  if (steering.etherTypeFilter && reportedEtherTypeFilter)
    steering.etherTypeFilter = reportedEtherTypeFilter;
  steering.queue = EtherTypeQueue(registers_, p);
  if (!steering.queue) {
    steering.queue = TupleQueue(registers_, p);
    if (!steering.queue && (p.ipv4 || p.ipv6))
      steering.queue = PathmarkQueue(model_.pathmark(port_), p,
                                     later && TunnelInnerFrame(registers_, frame).has_value());
    if (steering.queue && filteredQueue) steering.queue = filteredQueue;  // fault knob
  }
  const bool legacyFcoeOnly = generation() < T312Generation::kT314;
  if (!steering.queue)
    steering.queue = FcoeQueue(registers_, p, frame, later ? 64 : 8, legacyFcoeOnly);
  if (!steering.queue)
    steering.queue = DcbQueue(registers_, p, frame, generation(), misroutedPriority);
  steering.rss = Rss(registers_, p);
  if (!steering.queue && steering.rss)
    steering.queue = RssQueue(registers_, frame, steering.rss->hash, later ? 512 : 128);
  return steering;
}

}  // namespace hwxsim::t312
