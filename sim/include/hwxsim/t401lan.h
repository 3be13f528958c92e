// The simulated 40G card's LAN queues: 64 transmit and 64 receive queues a
// PF, each reached by its function-relative number q in the PF's own
// registers.
//
// - Enable: 0x100000 + 4q (transmit) and 0x120000 + 4q (receive). Bit 0
//   asks; bit 2 is the card's and follows 10 us later: on an enable once
//   the card has read the queue's context through the LAN host-memory cache
//   (hwxsim/t401hmc.h; an unreadable context leaves it clear, and the
//   cache logs the miss), on a disable by clearing. The card decodes the
//   fields it uses with its own table of the contexts' bit positions:
//   transmit head (bits 12:0), base in 128 bytes (88:32), queue length
//   (173:161), head write-back on (160) and its address (255:192), ready
//   list (989:980), time sync (90); receive head (12:0), base (88:32),
//   length (101:89), buffer size in 128 bytes (108:102), 32-byte
//   descriptors (116), CRC strip (117) and the largest frame in bytes
//   (187:174).
// - 0xE6500 + 4 x (global queue / 128): the transmit pre-disable block; the
//   transmit queue control 0x104000 + 4q; both storage.
// - Tails 0x108000 + 4q (transmit: the first descriptor the card may not
//   read) and 0x128000 + 4q (receive: the first it may not fill); the
//   transmit head 0xE4000 + 4q, which an enable loads from the context.
//   The receive head lives in the card, loaded from the context. Before its
//   enable a queue has no ring: any tail a 13-bit length allows is taken.
// - 0x1E2140 bits 31:16: the port's largest frame (9,728 bytes at reset).
// - Power-up and resets stop every queue: the enable registers read 0, the
//   contexts and the frames on their way are forgotten.
// - Transmit: a tail write sends the whole packets between the queue's
//   fetch point and its tail. Data descriptors (type 0 in QW1 bits 3:0; the
//   buffer's bus address in QW0; QW1 bit 4 end of packet, bit 5 report
//   status, bit 6 insert the FCS, bit 7 insert an 802.1Q tag from bits
//   63:48, the buffer's length in bits 47:34) gather a frame; without the
//   FCS bit its last 4 bytes are taken as its FCS. Context descriptors (type
//   1) are kept, the queue's last one; one fetched ahead of a packet's data
//   applies to that packet. Other types are passed over. The first data
//   descriptor's offload fields and the packet's context descriptor insert
//   checksums, cut TCP segments and describe tunnels (t401offload.cpp);
//   the tag goes in after them. A frame goes on the port's wire 1 us after the tail write
//   (after the frames before it) and completes when its wire time has
//   passed, at the link's speed (40 Gb/s without link): its descriptors with
//   report status then read type 0xF, the head moves past it, and with head
//   write-back on the head is written to the context's address.
// - Receive: a frame for the port goes to the queues of the port's PF that
//   the embedded switch (hwxsim/t401switch.h) steers it to. A frame longer (with its FCS) than the port's largest frame or the
//   queue's is dropped and counted; one with a bad FCS too, unless bad
//   packets are stored (0x256BE0 bit 31), when it carries error bit 0. It
//   fills the buffers of as many descriptors from the head as it needs
//   (with its FCS unless the queue strips it), each written back in the
//   queue's 16- or 32-byte form: QW1 bit 0 done, bits 51:38 the bytes in
//   the buffer, bits 37:30 the packet type (1 layer 2; IPv4 22, UDP 23,
//   SCTP 24, TCP 26; IPv6 88, 89, 90, 92); the last one also bit 1 end of
//   packet, bits 26:19 the errors (bit 0 the FCS; 3 the IPv4 header, 4 the
//   TCP, UDP or SCTP checksum, 5 a GRE tunnel's outer IPv4 header) and a
//   first 802.1Q or 802.1ad tag (QW0 bits 31:16, QW1 bit 2); the 32-byte
//   form an inner tag in bytes 22-23 (byte 16 bit 0). A frame without room,
//   or for a queue not enabled, is dropped and counted.
// - Counters, free-running 32-bit registers of the port's PF (P = port x
//   8): receive discards 0x300600 + P, CRC errors 0x300080 + P, oversize
//   frames 0x300120 + P; the switch's port and VSI counters.
// - Where frames go (hwxsim/ports.h; port p is PF p's): back into the port
//   while its MAC loopback is on (0x1E2000 + 4p bit 15 or 0x1E3050 + 4p bit
//   0, registers every PF shares) or a copper or 25G PHY loopback holds on
//   it (hwxsim/t401loopback.h), nothing leaving; else over the port's
//   cable or plug while the link is up; without a cable to a far end that
//   absorbs them. Each frame that loops back or crosses a cable is logged
//   "frame" (function the port, address the queue, value the frame's digest,
//   width its bytes, failed a bad FCS).
// - Wake-up (t401wakeup.cpp): while the PF's wake-up filters are on
//   (0xB8080 bit 0, 0x6B200 bit 5 and 0x6C800 bit 0 all set, as
//   HwxSetWakeUpFilters sets them), a good frame that reaches the port's MAC
//   is matched against the filters its selection 0x6B400 enables (2: the
//   magic packet; 11: magic packet, exact address, multicast and broadcast;
//   others: none), as the 10G MAC matches them (hwxsim/wakeupfilters.h,
//   the own address the PF's LAN address); a magic-packet, multicast or
//   broadcast match sets the wake-up status 0x6B600 bits 2 (valid) and 1.
// - Link (answered by the firmware, hwxsim/t401firmware.h): with a cable or
//   plug it is up at the fastest speed both ends offer, once both ends' times
//   to link up have passed since the later restart; a port offers its
//   link's speed and the family's slower ones. A port never cabled has its
//   link from its own setting alone. Each time the link comes up the
//   firmware's LLDP agent puts the card's "lldp_frames" frames of EtherType
//   0x88CC on the port's receive path.
//
// Fault knobs: a queue whose enable or disable never completes (its bit 2
// stays as it is); a queue whose context cannot be read (its segment
// counts as invalid, see T401Hmc::MakeUnreadable); the port's receive
// faults (ports.h), frames injected on its receive path, its link held
// down, the next sent frame's IPv4 or layer-4 checksum spoiled, the next
// received frame's write-back carrying given error bits; the port's
// wake-up matches never reaching its status (`wake_status_lost`); the DMA
// engines stalled (nothing is fetched, completed or received
// until the stall ends; frames arriving meanwhile wait).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <deque>
#include <functional>

#include "hwxsim/descriptorrings.h"
#include "hwxsim/frames.h"
#include "hwxsim/ports.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/station.h"
#include "hwxsim/t401rss.h"
#include "hwxsim/t401switch.h"
#include "hwxsim/t401timesync.h"

namespace hwxsim {

class T401Model;

namespace t401 {
constexpr uint32_t kLanQueues = 64;  // each way, a PF
constexpr uint64_t kTxQueueEnable = 0x100000;
constexpr uint64_t kRxQueueEnable = 0x120000;
constexpr uint32_t kQueueEnableRequest = 1u << 0;
constexpr uint32_t kQueueEnabled = 1u << 2;
constexpr uint64_t kTxQueueControl = 0x104000;
constexpr uint64_t kTxTail = 0x108000;
constexpr uint64_t kRxTail = 0x128000;
constexpr uint64_t kTxHead = 0xE4000;
constexpr uint64_t kTxPreDisable = 0xE6500;  // + 4 x (global queue / 128)
constexpr uint32_t kPreDisableBlock = 128;
constexpr uint64_t kLargestFrame = 0x1E2140;
constexpr unsigned kLargestFrameShift = 16;
constexpr uint32_t kResetLargestFrame = 9728;
constexpr uint64_t kQueueSwitchNanoseconds = 10'000;
constexpr uint32_t kContextUnit = 128;  // bytes of a base or buffer size unit
constexpr uint64_t kMacLoopback = 0x1E2000;  // + 4 x port
constexpr uint32_t kMacLoopbackBit = 1u << 15;
constexpr uint64_t kFortyGLoopback = 0x1E3050;  // + 4 x port
constexpr uint32_t kFortyGLoopbackBit = 1u << 0;
constexpr uint64_t kStoreBadPackets = 0x256BE0;
constexpr uint32_t kStoreBadPacketsBit = 1u << 31;
constexpr uint64_t kRxDiscards = 0x300600;  // + 8 x port
constexpr uint64_t kCrcErrors = 0x300080;
constexpr uint64_t kRxOversize = 0x300120;
constexpr uint64_t kTransmitLatency = 1000;  // tail write to the wire
}  // namespace t401

// What the card read of a queue's context at its enable.
struct T401TxContext {
  uint64_t base = 0;  // bytes
  uint32_t count = 0;
  uint32_t head = 0;
  bool headWriteBack = false;
  uint64_t headWriteBackAddress = 0;
  uint16_t readyList = 0;
  bool timeSync = false;
};
struct T401RxContext {
  uint64_t base = 0;  // bytes
  uint32_t count = 0;
  uint32_t head = 0;
  uint32_t bufferBytes = 0;
  uint32_t descriptorBytes = 16;
  bool stripCrc = false;
  uint32_t largestFrame = 0;  // bytes
};

// The two contexts' fields the card uses, decoded from packed bytes.
T401TxContext DecodeT401TxContext(std::span<const uint8_t> packed);
T401RxContext DecodeT401RxContext(std::span<const uint8_t> packed);

// What a transmit packet's descriptors say besides its buffers.
struct T401TxPacket {
  std::array<uint64_t, 2>* context = nullptr;  // the queue's last context descriptor
  bool started = false;                        // a data descriptor was read
  bool insertFcs = false;
  std::optional<uint16_t> tag = std::nullopt;
  uint64_t command = 0;  // the first data descriptor's QW1: its offloads
  // A context descriptor fetched with the packet, ahead of its data.
  std::optional<std::array<uint64_t, 2>> offloadContext = std::nullopt;
};

// The checksums the "checksum_error" fault can spoil.
enum class T401Checksum : uint8_t { kNone, kIpv4, kLayer4 };

// A port of the card as cables see it.
class T401PortEnd final : public PortEndpoint {
 public:
  T401PortEnd(T401Model& model, uint8_t port) : model_(model), port_(port) {}
  LinkOffer Offer() const override;
  uint32_t LinkSpeed() const override;
  void Receive(const Frame& frame) override;
  void LinkChanged() override;

 private:
  T401Model& model_;
  uint8_t port_;
};

class T401Lan {
 public:
  explicit T401Lan(T401Model& model);
  ~T401Lan();
  T401Lan(const T401Lan&) = delete;
  T401Lan& operator=(const T401Lan&) = delete;

  // Defines a PF's queue registers in its file.
  void Serve(uint8_t function, RegisterFile& registers);
  // Every queue stops: enables cleared, contexts and queued work forgotten.
  void StopQueues();

  // The context a queue was enabled with (nothing: not enabled).
  std::optional<T401TxContext> txContext(uint8_t function, uint32_t queue) const;
  std::optional<T401RxContext> rxContext(uint8_t function, uint32_t queue) const;

  // The queue's last context descriptor (QW0, QW1).
  std::array<uint64_t, 2> contextDescriptor(uint8_t function, uint32_t queue) const;

  // Port p (PF p's) as cables see it; a station at its far end (made on
  // the first call; throws std::invalid_argument for a port with a cable).
  T401PortEnd& endpoint(uint8_t port) { return *ports_.at(port).end; }
  Station& AttachStation(uint8_t port, StationConfig config = {}, Cable cable = {});
  // A frame that reached the port (from a cable or a loopback); the port's
  // receive faults may change it.
  void Arrive(uint8_t port, Frame& frame);
  // A frame placed straight on the port's receive path, past its faults.
  void InjectFrame(uint8_t port, Frame frame);
  bool MacLoopback(uint8_t port) const;

  // Receive-side scaling and the time-synchronisation clocks (t401rss.h,
  // t401timesync.h).
  T401Rss& rss() { return rss_; }
  T401TimeSync& timeSync() { return timeSync_; }
  // The embedded switch the firmware keeps (t401switch.h): where received
  // frames go, which VSI sends, the port and VSI counters.
  T401Switch& embeddedSwitch() { return switch_; }

  // Fault knobs: the queue's enable, or its disable, never completes.
  void StickEnable(uint8_t function, bool transmit, uint32_t queue, bool stuck);
  void StickDisable(uint8_t function, bool transmit, uint32_t queue, bool stuck);
  // The DMA engines do nothing for so long (kForever: until 0 ends it).
  static constexpr uint64_t kForever = UINT64_MAX;
  void Stall(uint64_t nanoseconds);
  // The next frame the port sends that has such a checksum leaves with it
  // spoiled.
  void SpoilNextChecksum(uint8_t port, T401Checksum which);
  // The next frame the port's PF takes carries these error bits (0-7) too,
  // as a frame the receive path found fault with in ways no other model
  // part shows.
  void MarkNextReceived(uint8_t port, uint8_t errorBits);
  // The port's wake-up filter matches set no status bits while lost.
  void LoseWakeUpStatus(uint8_t port, bool lost);

 private:
  struct Queue {
    uint32_t index = 0;
    bool transmit = false;
  };
  // A frame on its way out of a queue, until its wire time ends.
  struct Outgoing {
    unsigned queue = 0;
    Frame frame;                // as gathered from the buffers
    std::vector<Frame> frames;  // as they go on the wire
    TxDescriptors descriptors;
  };
  struct Function {
    RegisterFile* registers = nullptr;
    std::unique_ptr<DescriptorRings> tx;
    std::unique_ptr<DescriptorRings> rx;
    std::array<std::optional<T401TxContext>, t401::kLanQueues> txContexts{};
    std::array<std::optional<T401RxContext>, t401::kLanQueues> rxContexts{};
    std::array<std::array<uint64_t, 2>, t401::kLanQueues> contextDescriptors{};
    uint64_t wireFreeAt = 0;
    std::deque<Outgoing> onWire;  // in the order their wire times end
    T401Checksum spoil = T401Checksum::kNone;  // the port's next frame's
    uint8_t receiveErrors = 0;                 // the next received frame's
    bool wakeUpLost = false;                   // its wake-up matches unreported
  };
  struct Port {
    std::unique_ptr<T401PortEnd> end;
    std::unique_ptr<Station> station;
  };
  using QueueKey = std::tuple<uint8_t, bool, uint32_t>;  // function, transmit, queue

  Function& function(uint8_t number) { return *functions_.at(number); }
  static uint64_t EnableRegister(Queue queue) {
    return (queue.transmit ? t401::kTxQueueEnable : t401::kRxQueueEnable) +
           4 * uint64_t{queue.index};
  }
  RingBounds TxBounds(uint8_t function, unsigned queue) const;
  RingBounds RxBounds(uint8_t function, unsigned queue) const;
  void DefineQueueRegisters(uint8_t function, RegisterFile& registers);
  void EnableWritten(uint8_t function, Queue queue);
  void Switch(uint8_t function, Queue queue, bool enable);
  // Reads and decodes the queue's context; false when it cannot be read.
  bool LoadContext(uint8_t function, Queue queue);
  void ForgetContext(uint8_t function, Queue queue);
  void DefineWireRegisters(RegisterFile& registers);

  uint64_t Now() const;
  // Transmit (t401datapath.cpp).
  void Kick(uint8_t function, unsigned queue);
  // The packet's frames as they leave: its own FCS taken off, the offloads
  // applied, the fault's checksum spoiled, the tag inserted.
  void Finish(uint8_t function, Outgoing& outgoing, const T401TxPacket& packet);
  uint64_t WireNanoseconds(uint8_t port, const Frame& frame) const;
  void Complete(uint8_t function, uint64_t generation);
  void Sent(uint8_t function, Outgoing& outgoing);
  void WriteHeadBack(uint8_t function, unsigned queue, uint32_t head);
  // Frames reuse the records and buffers of those before them.
  Outgoing NewOutgoing(unsigned queue);
  void Recycle(Outgoing outgoing);
  // Receive (t401receive.cpp).
  void Receive(uint8_t port, const Frame& frame);
  // The write-back reports tags (nothing: the frame's own).
  bool Deliver(uint8_t function, unsigned queue, const Frame& frame,
               std::optional<uint32_t> rssHash = std::nullopt,
               const VlanTags* tags = nullptr);
  // A frame the switch steered to a VSI, its port VLAN's tag taken off.
  bool DeliverToVsi(uint8_t function, const T401Delivery& delivery, const Frame& frame,
                    std::optional<uint32_t> rssHash = std::nullopt);
  void Count(uint8_t port, uint64_t counter);
  // The wake-up status a good frame at the port's MAC raises
  // (t401wakeup.cpp).
  void RaiseWakeUp(uint8_t port, const Frame& frame);
  // Where frames go (t401wire.cpp).
  void Transmit(uint8_t port, unsigned queue, Frame& frame);
  void LogFrame(uint8_t port, unsigned queue, const Frame& frame) const;
  // Work held while the engines stall.
  void Hold(std::function<void()> work) { held_.push_back(std::move(work)); }
  void EndStall(uint64_t serial);

  T401Model& model_;
  std::vector<std::unique_ptr<Function>> functions_;
  std::vector<Port> ports_;
  std::vector<Outgoing> spare_;
  std::vector<uint8_t> scratch_;  // a received frame's bytes with its FCS
  bool stalled_ = false;
  uint64_t stallSerial_ = 0;
  std::deque<std::function<void()>> held_;
  std::set<QueueKey> enableStuck_;
  std::set<QueueKey> disableStuck_;
  uint64_t generation_ = 0;  // a stop forgets the switches under way
  T401Rss rss_;
  T401TimeSync timeSync_;
  T401Switch switch_;
};

}  // namespace hwxsim
