// The 1G ports' data path: their transmit and receive rings on the shared
// descriptor-ring engine, where their frames go, and the statistics they
// count.
//
// - Rings: from T121 on sixteen queues each way, queue n's block at 0x3800
//   (transmit) or 0x2800 (receive) + 0x100 x n for n up to 3, at 0xE000 or
//   0xC000 + 0x40 x n after, each run by TXDCTL or RXDCTL bit 25 (and the
//   unit's enable, TCTL or RCTL bit 1), with transmit head write-back
//   through TDWBAL bit 0. Before T121, queue 0 only, run by the unit's
//   enable (the T103's at its old offsets: head and tail 0x430/0x438 and
//   0x120/0x128); the T111 generation and the chipset parts have a second
//   transmit queue at 0x3900, run by the same enable. Ring length in bytes,
//   16-byte descriptors.
// - Transmit descriptors: legacy, and the extended (type 0001b) and advanced
//   (0011b) data descriptors, whose context forms (0000b, 0010b) carry no
//   buffer; end of packet is dword 2 bit 24; the done bit goes into byte 12.
// - Receive descriptors: legacy (length in dword 2, done and end of packet
//   in byte 12, errors byte 13), or the advanced write-back (dword 2 done
//   and end of packet, dword 3 the length) on the T111 generation with RFCTL
//   bit 15 and from T121 on with SRRCTL's descriptor type. Buffers: SRRCTL's
//   size in KB from T121 on, else RCTL's size bits with their extension.
// - VLAN mode (CTRL bit 30): a legacy data descriptor with dword 2 bit 30
//   sends its frames with an 802.1Q header (VET's type, 0x8100 while VET
//   reads 0; the tag from dword 3 bits 31:16) after the addresses; a
//   received frame of that type loses the header, and its last descriptor
//   shows status bit 3 and the tag in dword 3 bits 31:16.
// - Loopback (RCTL bits 7:6 = 01 or 11, the SerDes, Leskar or mPHY side,
//   PHY register 0 bit 14): a frame comes back into its port and does not
//   leave it; otherwise it goes over the port's cable while the link over it
//   is up (to another port, the port's station or a loopback plug). With
//   the PHY's line loopback bit, frames from the cable go back onto it.
// - Counters (clear on read): good, broadcast and multicast packets and
//   octets each way, the size bins, total packets and octets, CRC errors
//   (bad-FCS frames are dropped), missed packets and no-buffer counts when
//   the ring is full or not running.
// - The t126's transmit scheduler (Qav mode): frames one at a time at the
//   line rate, stream-reservation queues shaped by their idle slope, launch
//   times after context descriptors, strict priority; per-queue packet
//   counters (0x10014 + 0x100 q) and the DMA coalescing counter (0x3F1C).
// - The Tripgate block (sim/devices/tavitripgate.h) stops frames before they
//   are sent or counted, or counts them and keeps them from the host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;
struct TaviGeneration;

class TaviTraffic {
 public:
  TaviTraffic(TaviModel& model, uint8_t ports);
  ~TaviTraffic();
  TaviTraffic(const TaviTraffic&) = delete;
  TaviTraffic& operator=(const TaviTraffic&) = delete;

  // The port's rings, enables and receive set-up on its registers.
  void Define(uint8_t port, RegisterFile& registers);
  // What cables join (it sends only while the link over its cable is up):
  // a copper port offers its PHY's modes, the others 1 Gb/s.
  PortEndpoint& endpoint(uint8_t port);
  // The knob of a loopback bit that does not take: RCTL bits 7:6 and PHY
  // register 0 bit 14 drop what is written to them, and no loop of the
  // port's (SerDes, Leskar, mPHY) returns frames.
  void SetLoopbackDropped(uint8_t port, bool dropped);
  bool LoopbackDropped(uint8_t port) const;
  // Cables the port to its own far-end station (made on first use, given
  // the configuration again on later ones); throws std::invalid_argument
  // for a port that has a cable.
  Station& AttachStation(uint8_t port, StationConfig config, Cable cable = {});
  // A frame that the port's PHY puts on its receive path.
  void Receive(uint8_t port, Frame frame);
  // Told of every frame a queue sends or takes in (after the port counted
  // it), as the SR-IOV part counts each virtual function's traffic.
  using QueueHook =
      std::function<void(uint8_t port, unsigned queue, bool transmit, const Frame& frame)>;
  void OnQueueTraffic(QueueHook hook) { queueHooks_.push_back(std::move(hook)); }
  // The t126 scheduler's knobs: stream-reservation queues not shaped, a
  // queue that never sends, strict priority not kept (queues take turns).
  void SetShaperOff(bool off) { knobs_.shaperOff = off; }
  void SetSilentQueue(std::optional<unsigned> queue) { knobs_.silentQueue = queue; }
  void SetPriorityIgnored(bool ignored) { knobs_.priorityIgnored = ignored; }

 private:
  struct Port;
  struct Held;
  class Endpoint;
  struct SchedulerKnobs {
    bool shaperOff = false;
    std::optional<unsigned> silentQueue;
    bool priorityIgnored = false;
  };
  bool LoopsBack(const Port& port) const;
  void Transmit(Port& port);
  void StartPacket(Port& port);
  void Schedule(Port& port);
  void Hold(Port& port, unsigned ring, bool fetchTimer);
  uint64_t LaunchAt(const Port& port, uint32_t launch) const;
  void Wake(Port& port, uint64_t at);
  void SendHeld(Port& port, unsigned ring, bool reservation);
  void CountQueue(Port& port, unsigned ring);
  void Leave(Port& port, unsigned ring, Frame& frame, bool loopback);
  void Arrive(Port& port, Frame& frame);
  // The receive counters of a good frame the port took in.
  void CountReceived(const Port& port, const Frame& frame, uint64_t wire);
  bool BetweenPools(const Port& port, const Frame& frame) const;
  void Tell(const Port& port, unsigned queue, bool transmit, const Frame& frame) const;
  void CountSizes(uint8_t port, uint64_t firstBin, uint64_t wireBytes);

  TaviModel& model_;
  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<QueueHook> queueHooks_;
  SchedulerKnobs knobs_;
};

// The port faults of the shared port part ("drop_frames", "flip_frame_byte",
// "bad_fcs") and "loopback_dropped" (held for "hold_nanoseconds" or for
// good); "port", 0 by default; empty for any other name.
FaultAction ReadTaviTrafficFault(const machinefile::Entry& fault, std::string_view name,
                                 const CardDescription& card);

}  // namespace hwxsim
