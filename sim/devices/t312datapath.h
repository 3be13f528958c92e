// One port's data path inside the T312 model: its transmit and receive
// engines, receive filter, statistics, interrupts, time stamps and the faults
// at its receive side. Each concern has its own file:
//   t312rings.cpp       the queues on the descriptor-ring engine, the transmit side
//   t312delivery.cpp    received frames to the host through the receive rings
//   t312receive.cpp     the receive side: faults, MAC checks, filtering
//   t312pools.cpp       pools and their counters
//   t312tags.cpp        where a received frame's network header starts
//   t312counters.cpp    statistics registers
//   t312interrupts.cpp  interrupt causes and MSI / MSI-X messages
//   t312time.cpp        system time and time stamps
//   t312ipsec.cpp       the IPsec SA tables
//   t312offload.cpp     transmit offloads, receive checksums and security status
//   t312coalescing.cpp  receive coalescing of TCP segments
//   t312cables.cpp      (T312Model) cables, and the data path's fault knobs
//   t312wire.cpp        (T312Model) frames onto the cable, and their records
//   t312loopbacks.cpp   (T312Model) the loopbacks
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/counters.h"
#include "hwxsim/descriptorrings.h"
#include "hwxsim/frames.h"
#include "hwxsim/ippackets.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/t312.h"

namespace hwxsim {

namespace t312 {

class DataPath;

std::array<uint8_t, 4> LittleEndian(uint32_t value);

// Frame layout: a VLAN tag (its EtherType, then the tag) sits where the
// EtherType would, behind the addresses.
constexpr size_t kEtherTypeOffset = 12;
constexpr size_t kVlanTagBytes = 4;
constexpr uint32_t kStandardMaxFrame = 1518;  // with FCS, without a VLAN tag
// Where transmit and receive descriptors carry a VLAN tag: the upper half of
// their dword 3.
constexpr unsigned kTagShift = 16;
// The tag of a frame that carries one, by the VLAN control's EtherType.
std::optional<uint16_t> VlanTag(const RegisterFile& registers, std::span<const uint8_t> frame);

// The CTS layer-3 tag a port's registers switch on (t312traffic.h): the
// first word it carries, its length and the byte that marks its trailer.
struct CtsL3Tag {
  uint32_t first = 0;
  size_t bytes = 0;
  uint8_t trailerMark = 0;
};
// Where a received frame's network header starts, the EtherType that names
// it, and the CTS layer-3 tag that may stand behind the network header.
struct LinkLayer {
  uint16_t etherType = 0;
  size_t network = 0;
  std::optional<CtsL3Tag> ctsL3;
};
// The tag headers a part reads on receive.
struct TagReading {
  bool ctsL2AndSia = false;
  bool ctsL3 = false;
};
// The receive side's reading (t312tags.cpp): behind the addresses a VLAN tag
// of the VLAN control's EtherType (two while double VLAN is on) and, on a
// part that reads them, a CTS layer-2 or SIA tag header that its registers
// switch on and the frame carries (t312traffic.h); a frame that does not
// hold the whole tag header is read without it. Nothing for a frame too
// short to hold its EtherType.
std::optional<LinkLayer> ReadLinkLayer(const RegisterFile& registers,
                                       std::span<const uint8_t> frame, TagReading reads);
// The layers behind an IP packet's header (layers, as its header names
// them) when the link layer's CTS layer-3 tag stands there whole: the
// protocol its first command word names, the layer-4 header behind it and
// the packet's end before its trailer, when it has one. Nothing when the
// packet does not carry the tag.
std::optional<IpLayers> BehindCtsL3Tag(std::span<const uint8_t> frame, const LinkLayer& link,
                                       const IpLayers& layers);
// A received packet's layers: behind the CTS layer-3 tag when it carries
// one.
std::optional<IpLayers> ReadIpLayers(std::span<const uint8_t> frame, const LinkLayer& link);

// The statistics the model counts; the others of the family's list read 0.
enum Stat : unsigned {
  kStatCrcErrors,
  kStatUndersize,
  kStatOversize,
  kStatRxSizes,  // six buckets: 64, 127, 255, 511, 1023, 1522 bytes
  kStatGoodRx = kStatRxSizes + 6,
  kStatBroadcastRx,
  kStatMulticastRx,
  kStatGoodTx,
  kStatGoodRxOctets,
  kStatGoodTxOctets,
  kStatTotalRxOctets,
  kStatTotalRx,
  kStatTotalTx,
  kStatTxSizes,  // six buckets as for receive
  kStatMulticastTx = kStatTxSizes + 6,
  kStatBroadcastTx,
  kStatNoBuffers,  // class 0
  kStatMissed,     // class 0
  kStatQueueRx,    // 16 queues each
  kStatQueueRxOctets = kStatQueueRx + kStatisticsQueues,
  kStatQueueTx = kStatQueueRxOctets + kStatisticsQueues,
  kStatQueueTxOctets = kStatQueueTx + kStatisticsQueues,
  kStats = kStatQueueTxOctets + kStatisticsQueues,
};

struct Direction;

class Counters {
 public:
  void Define(RegisterFile& registers);
  void Reset() { counters_.Reset(); }

  void Add(Stat stat, uint64_t amount = 1) { counters_.Add(stat, amount); }
  // A frame that reached the MAC; one given to the host; one sent.
  void Arrived(const Frame& frame);
  void Received(unsigned queue, const Frame& frame);
  void Transmitted(unsigned queue, const Frame& frame);
  // A frame the host had no descriptors (or no running queue) for.
  void Missed();

 private:
  void CountGood(const Direction& direction, unsigned queue, const Frame& frame);

  ClearOnReadCounters counters_;
};

// Interrupt causes, sent as messages by the port's message interrupts.
class Interrupts {
 public:
  explicit Interrupts(DataPath& path) : path_(path) {}
  void Define(RegisterFile& registers);
  void Reset() { messages().Reset(); }

  // Hardware events: sets the causes and signals the enabled ones.
  void Raise(uint32_t causes);
  // A message went: its causes that clear automatically clear.
  void Sent(MessageMode mode, unsigned vector);

  // The cause register's knobs (unlatchedCauses, noAutoClear); the message
  // knobs are the messages' own.
  T312InterruptFaults faults;

 private:
  // The port's function's message interrupts.
  MessageInterrupts& messages() const;
  void Signal(uint32_t causes);

  DataPath& path_;
};

// System time and the time stamps of PTP frames.
class TimeSync {
 public:
  explicit TimeSync(DataPath& path) : path_(path) {}
  void Define(RegisterFile& registers);
  void Reset();

  // A received frame (before any VLAN tag is stripped); a frame sent from a
  // descriptor that asked for a stamp.
  void StampReceived(const Frame& frame);
  void StampSent();
  // The time runs fast or slow by so many parts per billion from now on.
  void SetRateError(int64_t partsPerBillion);
  uint64_t SystemTime(uint64_t now) const;

 private:
  // The time from now on: value, counting from now.
  void Load(uint64_t value);
  void Latch(uint64_t control, uint64_t low, uint64_t high);

  // T315: the auxiliary control's bit 31 stops the time, and a write of the
  // adjustment's low word steps it.
  void AuxiliaryWritten(uint32_t written);
  void StepT315(uint32_t written);

  DataPath& path_;
  uint64_t base_ = 0;    // system time at baseAt_
  uint64_t baseAt_ = 0;  // virtual nanoseconds
  uint32_t increment_ = 0;
  int64_t rateError_ = 0;  // parts per billion
  bool stopped_ = false;   // T315: the time stands at base_
};

// The IPsec tables behind the transmit and receive index registers: 1,024
// transmit SAs; 128 receive IP addresses, 1,024 SPI and key entries. A write
// with a command bit (31 store, 30 load) moves the entry between the table
// and its data registers and keeps the bit set for the busy time.
class IpSecTables {
 public:
  explicit IpSecTables(DataPath& path) : path_(path) {}
  void Define(RegisterFile& registers);
  void Reset();
  // How long a command of the transmit or the receive index register stays
  // busy (kForever: it never ends, and its entry never moves).
  void SetBusy(bool transmit, uint64_t nanoseconds) { busy_[transmit ? 0 : 1] = nanoseconds; }
  // Whether an SPI entry holds the SPI (as its register holds it) with an IP
  // entry of the address's four words and a valid key entry of the
  // protocol (ESP or AH).
  bool Holds(const std::array<uint32_t, 4>& address, uint32_t spi, bool esp) const;

  static constexpr uint32_t kTxSas = 1024;
  static constexpr uint32_t kRxAddresses = 128;
  static constexpr uint32_t kRxSpis = 1024;
  // An entry's words: transmit salt and key; IP address; SPI and IP index;
  // key, salt and mode.
  using Entry = std::array<uint32_t, 6>;

 private:
  struct Table {
    uint64_t data;  // its first data register
    unsigned words;
    std::vector<Entry> entries;
  };
  void Command(uint64_t offset, uint32_t written, Table* table);
  Table* RxTable(uint32_t select);

  DataPath& path_;
  std::array<uint64_t, 2> busy_{2000, 2000};  // transmit, receive
  Table tx_{0x08904, 5, std::vector<Entry>(kTxSas)};
  Table ip_{0x08E04, 4, std::vector<Entry>(kRxAddresses)};
  Table spi_{0x08E14, 2, std::vector<Entry>(kRxSpis)};
  Table key_{0x08E1C, 6, std::vector<Entry>(kRxSpis)};
  std::array<uint64_t, 2> doneAt_{};  // transmit, receive
};

// Transmit offloads (t312offload.cpp, t312traffic.h names the fields): a
// packet's first data descriptor's command and options with the queue's last
// context descriptor.
struct TxOffloads {
  std::array<uint32_t, 4> context{};
  uint32_t command = 0;
  uint32_t options = 0;
  T312Checksum spoiled = T312Checksum::kNone;  // the port's fault knob
  // Where a tunnel frame's inner Ethernet header starts, when the data
  // descriptor asks for the tunnel's offloads (third generation).
  std::optional<size_t> inner{};
  unsigned queue = 0;
  bool cmTagOn = false;     // the CM tag's transmit control
  bool omitCmTag = false;   // fault knob: the tag is not inserted
  bool spoilFcCrc = false;  // fault knob: the FC CRC one too high
};
// The frames a packet leaves as: frames holds the packet's one frame, which
// takes its checksums in place or gives way to its segments (their buffers
// taken from spare, the packet's own buffer given to it).
void ApplyTxOffloads(std::vector<Frame>& frames, const TxOffloads& offloads, SpareBuffers& spare);

// Where the receive filter sends a frame.
struct FilterVerdict {
  bool accepted = false;
  unsigned queue = 0;
};
// With passDisabledVlanIds (a fault knob) the VLAN table is not looked at.
FilterVerdict FilterFrame(const RegisterFile& registers, std::span<const uint8_t> frame,
                          bool passDisabledVlanIds);
// The lowest pool of the receive-address entry holding the frame's
// destination; nothing when no valid entry holds it or the entry has none.
std::optional<unsigned> AddressPool(const RegisterFile& registers, std::span<const uint8_t> frame);
// The first generation's pool of the receive-address entry holding the
// frame's destination, while its pools are on.
std::optional<unsigned> FirstGenerationPool(const RegisterFile& registers,
                                            std::span<const uint8_t> frame);

// A frame's RSS hash and type (kRssIpv4Tcp ...).
struct RssInfo {
  uint32_t hash = 0;
  uint32_t type = 0;
};
// Where receive steering (t312steering.cpp) sends a frame: a queue when a
// filter or RSS chose one, and the RSS hash when RSS is on.
struct Steering {
  std::optional<unsigned> queue;
  std::optional<RssInfo> rss;
  std::optional<unsigned> etherTypeFilter;  // the EtherType filter that matched
};

// What the receive filter and the MAC give a received frame's descriptors.
struct ReceiveInfo {
  bool bad = false;  // taken only because bad packets are stored
  bool crcError = false;
  bool ipChecksumError = false;
  bool layer4ChecksumError = false;
  bool ipv4Checked = false;    // the IPv4 header check ran
  bool layer4Checked = false;  // the TCP, UDP or SCTP check ran
  uint32_t packetType = 0;     // the advanced write-back's type bits (SCTP, NFS)
  // A frame the IPsec or MACsec engine took: its packet-type bits (0 for
  // MACsec).
  std::optional<uint32_t> security;
  std::optional<uint16_t> strippedTag;  // the VLAN tag comes off on the way
  std::optional<RssInfo> rss;
  // The EtherType filter that matched: packet type bit 15 and its number in
  // bits 4-6 of an advanced write-back's dword 0.
  std::optional<unsigned> etherTypeFilter;
  // The segments receive coalescing joined into the frame (0: not
  // coalesced).
  unsigned coalesced = 0;
};
// The checksum errors of a received IPv4 or IPv6 frame with TCP, UDP or
// SCTP (its network header where link says), as far as the receive checksum
// control asks for the checks. With tunnels (third generation) a tunnel
// frame's inner headers are checked instead of its outer ones.
void CheckReceivedChecksums(const RegisterFile& registers, std::span<const uint8_t> frame,
                            const std::optional<LinkLayer>& link, ReceiveInfo& info, bool tunnels);
// Where the inner Ethernet header of a tunnel frame starts: a VXLAN frame
// (UDP to the port that 0x507C names; not 0) or an NVGRE one (GRE carrying
// Ethernet, 0x6558); nothing for other frames.
std::optional<size_t> TunnelInnerFrame(const RegisterFile& registers,
                                       std::span<const uint8_t> frame);
// The packet-type bits of a received frame: SCTP, and NFS as the NFS
// control asks.
uint32_t ReceivedPacketType(const RegisterFile& registers, std::span<const uint8_t> frame,
                            const std::optional<LinkLayer>& link);
// What a transmit packet's descriptors carry besides their buffers.
struct TxPacket {
  std::array<uint32_t, 4>* context = nullptr;  // the queue's last context descriptor
  TxOffloads port;  // the port's share of the offloads: its knobs, the queue, the CM tag
  std::optional<uint16_t> tag{};         // a legacy descriptor's VLAN tag to insert
  std::optional<TxOffloads> offloads{};  // asked for by the first advanced data descriptor
  bool stamp = false;                    // a time stamp asked for
};
// What a received frame's written-back descriptors tell.
struct RxWritten {
  const ReceiveInfo& info;
  bool rssInDescriptor = false;  // the receive checksum control asks for the hash
};

// A TCP segment of an unfragmented IPv4 packet (behind a VLAN tag too), as
// receive coalescing sees it: its flow (source and destination address,
// source and destination port), its sequence number and its payload.
struct TcpSegment {
  std::array<uint8_t, 12> flow{};
  uint32_t sequence = 0;
  size_t payloadAt = 0;  // within the frame
  size_t payload = 0;    // bytes, up to the IP packet's end
};
std::optional<TcpSegment> ReadTcpSegment(std::span<const uint8_t> frame);
// Appends a later segment's payload to a coalesced frame (whose own bytes
// end with its IP packet), with the frame's IPv4 total length and header
// checksum made right.
void AppendSegment(std::vector<uint8_t>& coalesced, std::span<const uint8_t> segment,
                   const TcpSegment& parsed);

// Receive coalescing (t312coalescing.cpp): on a queue in the advanced format
// whose RSC control is on, the TCP segments of one IPv4 flow that follow on
// from each other join into one frame, which goes to the host once the
// throttle timer of the queue's interrupt vector ends it, or when a segment
// of the flow does not follow on or would not fit (the queue's buffer, 15
// segments), and then starts the next frame.
class Coalescing {
 public:
  explicit Coalescing(DataPath& path) : path_(path) {}
  void Define(RegisterFile& registers);
  // Forgets the frames being coalesced.
  void Reset();
  // A good frame bound for the queue: true when coalescing took it.
  bool Take(unsigned queue, const Frame& frame, const ReceiveInfo& info);

  // The segments from this IPv4 source are left apart (fault knob).
  std::optional<std::array<uint8_t, 4>> uncoalescedSource;

 private:
  // The vectors that carry queue causes: queue q < 16 on vector q, the
  // others on vector 16.
  static constexpr unsigned kVectors = kQueueCauses + 1;
  static unsigned VectorOf(unsigned queue) { return std::min(queue, kQueueCauses); }

  struct Open {
    unsigned queue = 0;
    std::array<uint8_t, 12> flow{};
    uint32_t next = 0;  // the sequence number that follows on
    Frame frame;
    ReceiveInfo info;
  };
  bool Coalesces(unsigned queue, const TcpSegment& segment) const;
  bool Fits(const Open& open, const TcpSegment& segment) const;
  void Start(unsigned queue, const Frame& frame, const ReceiveInfo& info,
             const TcpSegment& segment);
  // The frame goes to the host.
  void Close(std::vector<Open>::iterator open);
  // The first open frame of a queue on the vector.
  std::vector<Open>::iterator FirstOn(unsigned vector);
  // The vector's timer: started for its open frames when it runs; its end
  // closes them.
  uint64_t Interval(unsigned vector) const;
  void Arm(unsigned vector);
  void Expire(unsigned vector);

  DataPath& path_;
  std::vector<Open> open_;                                  // in the order they were started
  std::array<std::optional<uint64_t>, kVectors> timers_{};  // the clock's events
};

class DataPath {
 public:
  DataPath(T312Model& model, uint8_t port, RegisterFile& registers,
           const DescriptorRingFaults& faults);
  DataPath(const DataPath&) = delete;
  DataPath& operator=(const DataPath&) = delete;

  // A device reset: queues idle, counters and stamps cleared, frames in
  // flight forgotten.
  void Reset();

  RegisterFile& registers() const { return registers_; }
  T312Generation generation() const { return model_.generation(); }
  T312Model& model() const { return model_; }
  uint8_t port() const { return port_; }
  PciFunction& function() const { return *model_.card().function(port_); }
  Machine& machine() const { return model_.machine(); }
  uint64_t Now() const { return machine().clock().Now(); }

  // The receive side (t312receive.cpp): a frame from the wire or a loopback
  // meets the port's receive faults (ports.h), then a line loopback, then
  // the MAC.
  void Arrive(Frame frame);
  // A foreign frame placed straight on the receive path.
  void Inject(Frame frame) { Receive(frame); }
  // The wake-up status bits of the enabled filters the frame matches
  // (t312wakeup.cpp).
  void RaiseWakeUp(std::span<const uint8_t> frame);
  // Frames to the destination go to the queue (nothing: steered again).
  void Place(const MacAddress& destination, std::optional<unsigned> queue);

  // Fault knobs of the port.
  bool linkHeld() const { return linkHeld_; }
  void HoldLink(bool held) { linkHeld_ = held; }
  bool Refuses(Loopback loopback) const { return refused_[static_cast<size_t>(loopback)]; }
  void Refuse(Loopback loopback, bool refuse) { refused_[static_cast<size_t>(loopback)] = refuse; }
  // The descriptor engines do nothing until the stall ends (t312::kForever:
  // never; 0 ends it now).
  void Stall(uint64_t nanoseconds);

  Counters counters;
  // The checksum that transmit offloads insert wrong (fault knob).
  T312Checksum spoiledChecksum = T312Checksum::kNone;
  // The queue for every filter-steered frame, and a spoilt written-back RSS
  // hash (fault knobs).
  std::optional<unsigned> filteredQueue;
  bool spoiledRssHash = false;
  // The receive rings, with their knobs.
  DescriptorRings& rxRings() { return rxRings_; }
  // Wake-up status bits every good frame sets besides its own (fault knob).
  uint32_t extraWakeUpStatus = 0;
  // The EtherType filter number the write-back reports for every frame an
  // EtherType filter matched (fault knob; nothing: the filter's own).
  std::optional<unsigned> reportedEtherTypeFilter;
  bool omitCmTag = false;   // the CM-tag offload inserts nothing (fault knob)
  bool spoilFcCrc = false;  // the FC CRC appended one too high (fault knob)
  // The VLAN filter lets frames of disabled ids through (fault knob).
  bool passDisabledVlanIds = false;
  // Frames of this user priority go to that queue behind the DCB arbiters
  // (fault knob).
  std::optional<std::pair<unsigned, unsigned>> misroutedPriority;
  // What the receive security engines do wrong (fault knob).
  T312SecurityFaults securityFaults;
  // Frames the pool switch passes to another pool arrive with their last
  // byte inverted (fault knob).
  bool spoilSwitchedFrames = false;
  Interrupts interrupts{*this};
  TimeSync time{*this};
  IpSecTables ipsec{*this};
  Coalescing coalescing{*this};

 private:
  friend class Coalescing;  // gives the host the frames it ends

  // A frame gathered from transmit descriptors, until its wire time ends.
  struct Outgoing {
    unsigned queue = 0;
    std::vector<Frame> frames;    // one, or a packet's segments
    TxDescriptors descriptors{};  // written back once it has gone
    bool stamp = false;           // a time stamp asked for
  };

  // Rings (t312rings.cpp).
  void DefineRingRegisters();
  bool TransmitEnabled(unsigned queue) const;
  void KickAll();
  void Kick(unsigned queue);
  void Finish(Outgoing& outgoing, TxPacket& packet);
  void InsertVlanTag(Frame& frame, uint16_t tag) const;
  // The end of the first frame's wire time; what is done once a frame has
  // gone (held while the engines stall).
  void Complete(uint64_t generation);
  void Sent(uint64_t generation, Outgoing outgoing);
  // Packets and frames reuse the buffers of those before them.
  Outgoing NewOutgoing(unsigned queue);
  void Recycle(Outgoing outgoing);
  uint64_t WireNanoseconds(const std::vector<Frame>& frames);
  // A frame for another pool of the port, received here instead of sent
  // (true).
  bool SwitchLocally(unsigned queue, const Frame& frame);
  // Work that waits for the end of a stall.
  bool Stalled() const { return stalled_; }
  void Hold(std::function<void()> work) { held_.push_back(std::move(work)); }
  void EndStall(uint64_t serial);

  // Pools (t312pools.cpp): their counters, the buffer control's second
  // place; a queue's pool while pools are on; a pool's count.
  void DefinePoolRegisters();
  std::optional<unsigned> PoolOf(unsigned queue) const;
  void CountPool(unsigned queue, const Frame& frame, bool transmit);

  // Delivery (t312delivery.cpp).
  // Gives the host a received frame on a queue: false when the queue has no
  // room, is not running, or stopped on the way.
  bool Deliver(unsigned queue, const Frame& frame, const ReceiveInfo& info);
  // A frame for a queue: to the host now, held while the engines stall.
  void ToHost(unsigned queue, const Frame& frame, const ReceiveInfo& info);

  // The receive side (t312receive.cpp).
  void Receive(Frame& frame);
  // Receive steering of an accepted frame (t312steering.cpp).
  Steering Steer(std::span<const uint8_t> frame, const std::optional<LinkLayer>& link) const;
  // The queue PlaceOnQueue named for the frame's destination.
  std::optional<unsigned> PlacedQueue(std::span<const uint8_t> frame) const;
  // The security engines' verdict on an accepted frame (t312offload.cpp).
  std::optional<uint32_t> SecurityOf(std::span<const uint8_t> frame,
                                     const std::optional<LinkLayer>& link) const;
  // What the receive security engines do to a frame they took: a MACsec
  // frame loses its SecTAG and ICV; then the fault knobs.
  void TakeSecurity(std::vector<uint8_t>& frame, const std::optional<LinkLayer>& link,
                    ReceiveInfo& info) const;
  // MACsec on transmit: the SecTAG and ICV a frame leaves with while a
  // transmit mode is on.
  void AddSecTag(Frame& frame) const;
  // Whether tags of frames bound for the queue are taken into the descriptor.
  bool StripsVlanTags(unsigned queue) const;

  T312Model& model_;
  uint8_t port_;
  RegisterFile& registers_;
  DescriptorRings txRings_;
  DescriptorRings rxRings_;
  std::array<std::array<uint32_t, 4>, kQueues> contexts_{};  // each queue's last context descriptor
  uint64_t generation_ = 0;  // a device reset forgets the frames in flight
  uint64_t wireFreeAt_ = 0;
  std::deque<Outgoing> onWire_;  // in the order their wire times end
  // Records of packets that have gone (at most as many as were ever on the
  // wire at once) and a received frame's buffer, for the next packets.
  std::vector<Outgoing> spareOutgoing_;
  SpareBuffers spare_;

  std::vector<std::pair<MacAddress, unsigned>> placed_;
  bool linkHeld_ = false;
  std::bitset<4> refused_;

  bool stalled_ = false;
  uint64_t stallSerial_ = 0;  // which stall the scheduled end belongs to
  std::deque<std::function<void()>> held_;
  uint64_t heldBytes_ = 0;  // received frames held while stalled
};

// A fault's "port" (0 or 1).
uint8_t ReadPort(const machinefile::Entry& fault);

// The data path's fault of a "t312" card's machine-file "faults" by its
// name (t312trafficfaults.cpp); empty when it names none of them.
FaultAction ReadTrafficFault(const machinefile::Entry& fault, std::string_view name,
                             const CardDescription& card);

}  // namespace t312
}  // namespace hwxsim
