// The Pathmark unit of a simulated T312 port (and of the later generations
// the model serves): the flow-filter table that the controller keeps in its
// receive packet buffer, driven through registers 0xEE00-0xEE78.
//
// - Control (0xEE00): a write starts the unit's initialisation; bit 3 reads
//   clear until it is done, kInitNanoseconds later (never with
//   NeverInitialise). The other bits are storage.
// - Command (0xEE2C): a write with bits 0-1 set runs a command on the filter
//   named by the hash register (0xEE28: bucket hash in bits 0-15, soft
//   identifier or signature in bits 16-31): 1 adds (or replaces) it with the
//   fields of the filter registers 0xEE0C-0xEE24 and the command's flow type
//   (protocol and IPv6 in bits 5-7, tunnel in bit 23), drop flag (bit 9),
//   queue (bits 16-22) and pool (bits 24-31); 2 removes it; 3 asks for it, the answer setting
//   bit 2 when the table holds it. Bits 0-1 read the command for
//   kCommandNanoseconds (for good with StickCommands), then clear. A write
//   with bit 8 set empties the table.
// - Free filters (0xEE38): the table's room left, updated by every change
//   and by an initialisation; software may overwrite it.
// - Statistics (0xEE4C-0xEE5C) clear when read; 0xEE50 counts adds (bits
//   0-15) and removes (bits 16-31).
// - Every other register of the unit is storage.
// Each command is logged as "pathmark-command" (function = port, address =
// the hash register, value = the command) and kept with the registers it
// used in commands(). A device reset of the port empties the table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hwxsim/clock.h"

namespace hwxsim {

class DeviceModel;
class RegisterFile;

namespace t312 {

constexpr uint64_t kPathmarkControl = 0x0EE00;
constexpr uint64_t kPathmarkInnerMacLow = 0x0EE0C;
constexpr uint64_t kPathmarkInnerMacHigh = 0x0EE10;
constexpr uint64_t kPathmarkTniVni = 0x0EE14;
constexpr uint64_t kPathmarkSourceIp = 0x0EE18;
constexpr uint64_t kPathmarkDestinationIp = 0x0EE1C;
constexpr uint64_t kPathmarkPorts = 0x0EE20;
constexpr uint64_t kPathmarkVlanFlex = 0x0EE24;
constexpr uint64_t kPathmarkHash = 0x0EE28;
constexpr uint64_t kPathmarkCommand = 0x0EE2C;
constexpr uint64_t kPathmarkFree = 0x0EE38;
constexpr uint64_t kPathmarkLength = 0x0EE4C;
constexpr uint64_t kPathmarkUpdates = 0x0EE50;
constexpr uint64_t kPathmarkFailures = 0x0EE54;
constexpr uint64_t kPathmarkMatches = 0x0EE58;
constexpr uint64_t kPathmarkMisses = 0x0EE5C;

constexpr uint32_t kPathmarkInitDone = 0x8;
constexpr uint32_t kPathmarkCommandMask = 0x3;
constexpr uint32_t kPathmarkAdd = 1;
constexpr uint32_t kPathmarkRemove = 2;
constexpr uint32_t kPathmarkQuery = 3;
constexpr uint32_t kPathmarkFilterValid = 0x4;
constexpr uint32_t kPathmarkClearTable = 0x100;
// The filters the table holds.
constexpr uint32_t kPathmarkCapacity = 8192;

}  // namespace t312

// A filter as the table keeps it: the command's fields and the filter
// registers at the add.
struct PathmarkFilter {
  uint8_t flowType = 0;  // bits 0-2 and the tunnel bit 4
  uint8_t queue = 0;
  uint8_t pool = 0;
  bool drop = false;
  bool tunnel = false;
  uint32_t sourceIp = 0;
  uint32_t destinationIp = 0;
  uint32_t ports = 0;     // destination << 16 | source
  uint32_t vlanFlex = 0;  // flex bytes << 16 | VLAN ID
  uint32_t innerMacLow = 0;
  uint32_t innerMacHigh = 0;
  uint32_t tniVni = 0;
};

// What the unit reads of a received frame to steer it: IPv4 addresses (or
// the first word of IPv6 ones) as the frame holds them, read as
// little-endian words; ports in host order.
struct PathmarkFrame {
  bool ipv6 = false;
  uint8_t protocol = 0;  // the IP header's
  uint32_t sourceIp = 0;
  uint32_t destinationIp = 0;
  uint16_t sourcePort = 0;
  uint16_t destinationPort = 0;
  uint16_t vlan = 0;
  uint16_t flex = 0;    // the flex word: the EtherType's (see Steer)
  bool tunnel = false;  // a VXLAN or NVGRE frame (third generation)
};

// A command as the unit received it.
struct PathmarkCommand {
  uint64_t time = 0;  // virtual nanoseconds
  uint32_t command = 0;
  uint32_t hash = 0;
  PathmarkFilter fields;  // the filter registers and the command's fields
};

class T312Pathmark {
 public:
  static constexpr uint64_t kInitNanoseconds = 500000;
  static constexpr uint64_t kCommandNanoseconds = 20000;

  // Defines the unit's registers in the port's register file.
  T312Pathmark(DeviceModel& model, uint8_t port, RegisterFile& registers);
  ~T312Pathmark();
  T312Pathmark(const T312Pathmark&) = delete;
  T312Pathmark& operator=(const T312Pathmark&) = delete;

  // The filters by their hash word (bucket hash | soft identifier << 16).
  const std::map<uint32_t, PathmarkFilter>& filters() const { return filters_; }
  const std::vector<PathmarkCommand>& commands() const { return commands_; }
  // A device reset: the table emptied, nothing running.
  void Reset();
  // The queue a filter of the initialised table steers the frame to. Perfect
  // mode: the first filter whose fields, under the programmed masks (mask
  // control 0xEE70, address masks 0xEE40 and 0xEE3C, port mask 0xEE44; all
  // kept complemented as written), equal the frame's; the flex bytes are
  // the frame's EtherType (behind a VLAN tag too). Cloud mode: the first
  // filter takes every tunnel frame and nothing else; its inner MAC
  // address, VNI and tunnel type are not compared. Signature mode: the filter of
  // the frame's signature hash (its flow type, then the common word of its
  // addresses, ports and flex bytes).
  std::optional<unsigned> Steer(const PathmarkFrame& frame) const;

  // Fault knobs: initialisations started from now on never end; commands
  // started from now on stay busy for good.
  void NeverInitialise(bool never) { neverInitialise_ = never; }
  void StickCommands(bool stick) { commandsStuck_ = stick; }

 private:
  void StartInitialisation();
  void WriteCommand(uint32_t written);
  void RunCommand(const PathmarkCommand& command);
  void UpdateFree();
  void Count(uint64_t offset, uint32_t increment);
  void CancelEvents();
  // The table changed: the filters in order are made again when next read.
  void Changed() { orderedStale_ = true; }
  // The filters in hash order as one array, which a frame in perfect mode
  // is compared with entry by entry (a walk of the map was most of it).
  const std::vector<PathmarkFilter>& Ordered() const;

  DeviceModel& model_;
  uint8_t port_;
  RegisterFile& registers_;
  std::map<uint32_t, PathmarkFilter> filters_;
  mutable std::vector<PathmarkFilter> ordered_;
  mutable bool orderedStale_ = true;
  std::vector<PathmarkCommand> commands_;
  std::optional<VirtualClock::EventId> init_;
  std::optional<VirtualClock::EventId> busy_;
  bool neverInitialise_ = false;
  bool commandsStuck_ = false;
};

}  // namespace hwxsim
