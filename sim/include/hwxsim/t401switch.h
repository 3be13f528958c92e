// The simulated 40G card's embedded switch (sim/devices/t401switch.cpp):
// what the firmware keeps of each PF's switch elements, how it answers
// their commands, and where the data path's frames go through it.
//
// - Elements of a PF: its port's MAC (SEID 2 + port), the PF (16 + PF), the
//   PF's own VSI (SEID 512 + PF, VSI number = the PF, uplink the MAC; it
//   starts taking broadcast, unicast and multicast promiscuously, so that
//   the card passes every frame until the host narrows it), the VSIs the
//   host adds (SEIDs from 544, VSI numbers from 16, card-wide) and the
//   VEBs it adds (288 + PF for the first of a PF, then from 320).
// - Commands (each answered for the PF whose queue it came on; every one
//   that reaches the switch is logged in log(), filter commands once per
//   element):
//   0x0210 add VSI (P+0 uplink: the PF's MAC or one of its VEBs, else
//   EINVAL; P+2 connection type; P+4 VF number; P+6 flags; the 128-byte
//   properties; answers SEID, VSI number, VSIs allocated and free);
//   0x0211 update VSI (the properties' valid sections: bit 0 switch, bit 1
//   security, bit 2 VLAN, bit 3 the outer tag, bit 4 the ingress and
//   egress tables, bit 5 the queue mapping, bit 6 the traffic-class
//   mapping and queueing options, bit 7 the outer priorities, bit 8 the
//   scheduler; other fields keep what they held); 0x0212 get VSI
//   parameters; 0x0230 add VEB (P+0 uplink, P+2 downlink: a VSI of the PF
//   then has the VEB as its uplink; P+4 flags, P+6 traffic classes;
//   answers its SEID in P+8); 0x0232 a VEB's parameters (ENOENT for none);
//   0x0243 delete a VSI or VEB (ENOENT for none; the PF's own VSI cannot
//   go: EPERM; a VEB's VSIs return to its uplink); 0x0250/0x0251 MAC/VLAN
//   elements added and removed (P+2 the VSI's SEID with bit 15; ENOENT for
//   no such VSI; a removal of an element not there answers ENOENT in the
//   element's error code and in the command); 0x0254 promiscuity (P+0
//   flags, P+2 valid flags: 1 unicast, 2 multicast, 4 broadcast; P+4 SEID);
//   0x025C/0x025D cloud filters added and removed (P+0 the count, P+2 the
//   VSI's SEID; 64-byte elements: the inner MAC at 6, the flags at 30, the
//   queue at 40; ENOENT for no such VSI, and for a removal of a filter not
//   there).
// - The security flags (0x2 MAC anti-spoof, 0x4 VLAN anti-spoof) and
//   switch_id bit 14 (loopback allowed) are kept as the host sets them and
//   shown by the VSI's accessors.
// - Port VLAN: while the VSI's port-VLAN flags have bit 2 (insert) set and
//   its pvid's VLAN ID is not 0, frames it sends are tagged with the pvid
//   and frames it receives tagged with that VLAN have the tag stripped
//   (reported in the write-back), unless the flags' bits 4:3 are both set:
//   then the tag stays in the frame; frames tagged with another VLAN do not
//   reach it.
// - Receive steering (a frame on port p goes to PF p's VSIs, the PF's own
//   first): a VSI takes a tagged frame only when, having elements with a
//   VLAN (flags without bit 2), one of them names the frame's VLAN. A
//   tunnelled frame (GRE carrying Ethernet, or UDP to one of the firmware's
//   UDP tunnel ports with a VXLAN header) whose inner destination address
//   is a cloud filter's goes to the first VSI with that filter, on the
//   filter's queue. Otherwise a
//   unicast or multicast frame goes to the first VSI with an element of
//   its address (and VLAN unless the element ignores it, flags bit 2) on
//   the element's queue (its queue number, when not 0), else the VSI's
//   first queue (queue_mapping[0]); unmatched it goes to every VSI
//   promiscuous for its kind; broadcast to every VSI taking broadcast.
//   A frame no VSI takes is dropped and counted as a port discard.
// - Transmit: a queue belongs to the first of the PF's added VSIs with an
//   element naming it, else to the PF's VSI. Under a VEB, a unicast frame
//   from a VSI that allows loopback to an address of a VSI under the same
//   VEB (another, or the sender itself) is delivered to it without leaving
//   the port.
// - Counters (free-running, never cleared by reads; P = port x 8, V = VSI
//   number x 8; 64-bit pairs low then high): port receive bytes 0x300000,
//   unicast/multicast/broadcast 0x3005A0 + 32i, size bins 0x300480 + 32i
//   (64, 127, 255, 511, 1023 bytes with FCS) and above at 0x300520;
//   transmit bytes 0x300680, unicast/multicast/broadcast 0x3009C0 + 32i,
//   size bins 0x3006A0 + 32i and 0x300740; VSI receive bytes 0x358000,
//   unicast/multicast/broadcast 0x36C000 + 0xC00i, discards 0x310000
//   (32-bit), transmit bytes 0x328000, unicast/multicast/broadcast
//   0x33C000 + 0xC00i. The port's counters are its PF's registers, a VSI's
//   those of the PF that owns it.
//
// Fault knobs: every counter back to 0; a 32-bit counter set just below
// 2^32; cloud filter adds refused (`cloud_filter_refused`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "hwxsim/adminqueue.h"
#include "hwxsim/frames.h"

namespace hwxsim {

class T401Model;
class RegisterFile;

namespace t401 {
constexpr size_t kVsiPropertiesBytes = 128;
// MAC/VLAN element flags.
constexpr uint16_t kMacVlanPerfect = 0x1;
constexpr uint16_t kMacVlanIgnoreVlan = 0x4;
// VSI switch_id bit 14 and security flags.
constexpr uint16_t kVsiAllowLoopback = 0x4000;
constexpr uint8_t kVsiMacAntiSpoof = 0x2;
constexpr uint8_t kVsiVlanAntiSpoof = 0x4;
constexpr uint8_t kPortVlanInsert = 0x4;
constexpr uint8_t kPortVlanTagMode = 0x18;
constexpr uint8_t kPortVlanShowTag = 0x18;  // the tag stays in the frame
// Promiscuous flags of 0x0254.
constexpr uint16_t kPromiscuousUnicast = 0x1;
constexpr uint16_t kPromiscuousMulticast = 0x2;
constexpr uint16_t kPromiscuousBroadcast = 0x4;
// Counter registers.
constexpr uint64_t kPortRxBytes = 0x300000;
constexpr uint64_t kPortRxUnicast = 0x3005A0;
constexpr uint64_t kPortRxSize64 = 0x300480;
constexpr uint64_t kPortRxSizeBig = 0x300520;
constexpr uint64_t kPortTxBytes = 0x300680;
constexpr uint64_t kPortTxUnicast = 0x3009C0;
constexpr uint64_t kPortTxSize64 = 0x3006A0;
constexpr uint64_t kPortTxSizeBig = 0x300740;
constexpr uint64_t kPortKindStride = 32;  // unicast, multicast, broadcast; size bins
constexpr uint64_t kVsiRxBytes = 0x358000;
constexpr uint64_t kVsiRxUnicast = 0x36C000;
constexpr uint64_t kVsiRxDiscards = 0x310000;
constexpr uint64_t kVsiTxBytes = 0x328000;
constexpr uint64_t kVsiTxUnicast = 0x33C000;
constexpr uint64_t kVsiKindStride = 0xC00;
}  // namespace t401

// A MAC/VLAN element as the host added it.
struct T401MacVlan {
  MacAddress mac{};
  uint16_t vlan = 0;
  uint16_t flags = 0;
  uint16_t queue = 0;
  bool ignoresVlan() const { return (flags & t401::kMacVlanIgnoreVlan) != 0; }
  bool operator==(const T401MacVlan&) const = default;
};

// A cloud filter as the host added it.
struct T401CloudFilter {
  MacAddress innerMac{};
  uint16_t flags = 0;
  uint16_t queue = 0;
  bool operator==(const T401CloudFilter&) const = default;
};

struct T401Vsi {
  uint16_t seid = 0;
  uint16_t number = 0;
  uint16_t uplink = 0;
  uint8_t connectionType = 0;
  uint8_t vf = 0;
  uint16_t flags = 0;
  // The 128-byte properties as the sections set them.
  std::array<uint8_t, t401::kVsiPropertiesBytes> properties{};
  std::vector<T401MacVlan> elements;
  std::vector<T401CloudFilter> cloudFilters;
  bool unicastPromiscuous = false;
  bool multicastPromiscuous = false;
  bool broadcast = false;

  uint16_t switchId() const;
  uint8_t securityFlags() const;
  uint16_t pvid() const;
  uint8_t portVlanFlags() const;
  bool loopbackAllowed() const { return (switchId() & t401::kVsiAllowLoopback) != 0; }
  bool macAntiSpoof() const { return (securityFlags() & t401::kVsiMacAntiSpoof) != 0; }
  bool vlanAntiSpoof() const { return (securityFlags() & t401::kVsiVlanAntiSpoof) != 0; }
  // The VLAN ID its frames are tagged with (nothing: no port VLAN).
  std::optional<uint16_t> portVlan() const;
  uint16_t firstQueue() const;
};

struct T401Veb {
  uint16_t seid = 0;
  uint16_t uplink = 0;
  uint16_t downlink = 0;
  uint16_t flags = 0;
  uint8_t trafficClasses = 0;
};

// One command as the switch took it: the PF, opcode, the element it acted
// on (a VSI's or VEB's SEID), the answer's return code, the filter element
// of 0x0250/0x0251, and the flags and valid flags of 0x0254 (flags in bits
// 15:0, valid flags in 31:16).
struct T401SwitchEvent {
  uint8_t function = 0;
  uint16_t opcode = 0;
  uint16_t seid = 0;
  uint16_t retval = 0;
  std::optional<T401MacVlan> element = {};
  uint32_t value = 0;
};

// Where a received frame goes: a VSI's SEID and the PF's queue; the tag
// taken off by the VSI's port VLAN.
struct T401Delivery {
  uint16_t vsi = 0;
  uint32_t queue = 0;
  std::optional<uint16_t> strippedTag = {};
};

class T401Switch {
 public:
  explicit T401Switch(T401Model& model);

  // The answer to a switch command (0x0210-0x0212, 0x0230, 0x0232, 0x0243,
  // 0x0250, 0x0251, 0x0254, 0x025C, 0x025D).
  AdminAnswer Answer(const AdminCommand& command);
  // A reset: every PF back to its own VSI alone, no VEB.
  void Restart();

  // Test side: a PF's VSIs (its own first), one VSI by SEID (null: none),
  // the PF's VEBs and the command log.
  std::vector<const T401Vsi*> vsis(uint8_t function) const;
  const T401Vsi* vsi(uint16_t seid) const;
  std::vector<T401Veb> vebs(uint8_t function) const;
  const std::vector<T401SwitchEvent>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // The VEB whose downlink is the PF's own VSI (nothing: none).
  std::optional<uint16_t> PfVeb(uint8_t function) const;

  // Data path: where a frame arriving on the port of PF `function` goes
  // (nothing: no VSI takes it); the VSI that sends from a PF queue.
  std::vector<T401Delivery> Steer(uint8_t function, std::span<const uint8_t> frame) const;
  const T401Vsi& Sender(uint8_t function, uint32_t queue) const;
  // Under a VEB, the VSI a frame from sender reaches without leaving the
  // port (nothing: it goes to the port).
  std::optional<T401Delivery> LoopBack(const T401Vsi& sender, std::span<const uint8_t> frame) const;

  // Counters: the port's and the VSI's for a frame received or sent, and a
  // VSI's discard.
  void CountPortReceived(uint8_t port, const Frame& frame);
  void CountPortSent(uint8_t port, const Frame& frame);
  void CountVsiReceived(uint16_t vsi, const Frame& frame);
  void CountVsiSent(uint16_t vsi, const Frame& frame);
  void CountVsiDiscard(uint16_t vsi);
  // Defines the port's counters read-only in its PF's registers.
  void DefineCounters(uint8_t function, RegisterFile& registers);

  // Fault knob: 0x0254 commands whose valid flags name any of these kinds
  // answer EINVAL and change nothing (0: none refused).
  void RefusePromiscuity(uint16_t kinds) { refusedPromiscuity_ = kinds; }
  // Fault knob: cloud filter adds answer EINVAL and keep nothing.
  void RefuseCloudFilters(bool refuse) { cloudFiltersRefused_ = refuse; }

  // Fault knobs: every counter of every PF back to 0; a port counter's
  // 32-bit register (or the low half of a pair) in a PF's file set `below`
  // short of 2^32 (std::invalid_argument for a register that is none).
  void ResetCounters();
  void SetNearWrap(uint8_t function, uint64_t reg, uint32_t below);
  // Whether the register is one of a port's counters or counter halves.
  static bool IsCounter(uint64_t reg);

 private:
  struct Element {
    uint8_t function = 0;
    T401Vsi vsi;
  };
  struct Bridge {
    uint8_t function = 0;
    T401Veb veb;
  };

  T401Vsi* FindVsi(uint8_t function, uint16_t seid);
  const T401Vsi* FindVsi(uint8_t function, uint16_t seid) const;
  Bridge* FindVeb(uint8_t function, uint16_t seid);
  uint8_t OwnerOf(uint16_t vsi) const;
  void AddPfVsi(uint8_t function);
  void DefineVsiCounters(uint8_t function, uint16_t number);
  void Log(const AdminCommand& command, uint16_t seid, uint16_t retval,
           std::optional<T401MacVlan> element = {}, uint32_t value = 0);

  AdminAnswer AddVsi(const AdminCommand& command);
  AdminAnswer UpdateVsi(const AdminCommand& command);
  AdminAnswer GetVsi(const AdminCommand& command);
  AdminAnswer AddVeb(const AdminCommand& command);
  AdminAnswer GetVeb(const AdminCommand& command);
  AdminAnswer DeleteElement(const AdminCommand& command);
  AdminAnswer MacVlan(const AdminCommand& command);
  AdminAnswer Promiscuous(const AdminCommand& command);
  AdminAnswer CloudFilters(const AdminCommand& command);
  // The cloud filter delivery of a tunnelled frame (nothing: none takes it).
  std::optional<T401Delivery> SteerTunnelled(uint8_t function, std::span<const uint8_t> frame,
                                             const VlanTags& tags) const;

  T401Model& model_;
  std::vector<Element> vsis_;
  std::vector<Bridge> vebs_;
  std::vector<T401SwitchEvent> log_;
  uint16_t nextSeid_ = 0;
  uint16_t nextNumber_ = 0;
  uint16_t nextVeb_ = 0;
  uint16_t refusedPromiscuity_ = 0;
  bool cloudFiltersRefused_ = false;
  std::set<std::pair<uint8_t, uint16_t>> countersDefined_;  // PF, VSI number
};

}  // namespace hwxsim
