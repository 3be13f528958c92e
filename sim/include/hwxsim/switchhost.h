// The simulated switch-host card ("switch-host" in machine files): the maker's
// switch chip seen from the host, its PCI Express endpoints (PEPs) as
// physical functions and, optionally, virtual functions.
//
// A card is one switch chip; each function is one endpoint. What it has:
//
// - Configuration (4,096 bytes): the PCI Express capability at 0x70 (device
//   capabilities 0x74 and control 0x78 with 256-byte payloads, link
//   capabilities 0x7C and link status 0x82 from the card's link speed and
//   width), the MSI-X capability at 0xB0 (message control 0xB2: the table
//   size field), the VPD capability at 0xD0 and the ARI bit (bit 4 of
//   0x190). Writing the VPD address (capability + 2) with bit 15 clear
//   fetches the dword at that address into the data register (capability +
//   4) and sets bit 15 after kVpdNanoseconds. The VPD image holds the PEP
//   number as keyword "VP" of its read-only section, no "VP" at all, or an
//   identifier string whose length runs past the VPD space.
// - BAR 0 (64-bit, 4 MB) the function's registers, BAR 2 (8 KB) that the
//   MSI-X capability names, BAR 4 (64 MB) the switch register space; all
//   three plain storage but for what follows (BAR 0 register numbers, byte
//   offset = number x 4): the MSI-X table's entries at 0x11000 + 4v are the
//   function's message interrupts (messageinterrupts.h), and writing
//   0x90000000 to 0x12400 + v raises vector v;
//   register 0 bit 2 tells whether this endpoint may use BAR 4; register
//   0x1886A reads non-zero on FPGA cards; 0x28 and 0x29 hold the MAC address
//   with their 0xFF marker bytes; writing bit 29 to 0x20C3 resets the
//   function: 0x13000 bit 8 clears and is set again after kResetNanoseconds,
//   when every queue's enables are back at 0; a queue's enables (transmit
//   descriptor control 0x8006 + 64q bit 14, receive queue control 0x4006 +
//   64q bit 0) clear when written clear; 0x3800-0x3807 are counters that
//   only Count moves. A virtual function owns kVfQueues queues: its queue
//   registers past them read all ones, and writing bit 3 of register 0
//   resets its queues (the bit reads back as written); queue 0's transmit
//   base registers hold its MAC address as the physical function leaves it
//   (bytes 3-5 over a zero byte, bytes 0-2 under a 0xFF marker). Once the
//   physical function's transmit queue map gives VF v a queue it owns
//   (entries 256v to 256v + 15; owner v | 0x40 in the queue control), the
//   VF's queue i is instead the physical function's queue that map entry
//   256v + i names (the receive map for receive registers), and reads all
//   ones when the VF does not own that queue or i is 16 or more.
// - The physical function's SR-IOV registers are storage the operations
//   read back, but for the vector masks 0x10003 + 4n (n 0-767, 1 at
//   power-up; 0: the vector is in use), the VF reset events 0x18846/0x18847
//   (one bit a VF, write 1 to clear) and the fault records at 8, 16 and 28
//   (address low and high, specinfo, flags; writing bit 15 of the flags
//   clears it).
// - The switch register space's SPI controller, lock and BSM masks reach the
//   card's one flash part, the same for every endpoint (switchhostspi.h).
//   The state folder keeps the flash bytes ("flash") and a DataFlash's page
//   size ("pagesize": bit 0 512-byte pages now, bit 1 from the next power-up).
// - Mailbox memories (switchhostmbx.cpp): see SwitchManagerAgent and
//   sim/devices/switchhost.md.
// - Knobs: the VPD never completes, a queue's enables stay set, a reset never
//   sets its done bit (nor clears a virtual function's reset bit), the MAC
//   registers lack their markers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hwx/hwxids.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/frames.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pci.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/switchhostspi.h"

namespace hwxsim {

class Machine;
class Card;
namespace machinefile {
class Entry;
}

// What the endpoint's VPD says of its PEP number.
enum class SwitchHostPep { kNumber, kNone, kCorrupt };

struct SwitchHostFunction {
  uint16_t device = 0x7B00;
  SwitchHostPep pep = SwitchHostPep::kNumber;
  uint8_t pepNumber = 0;
  bool bar4 = true;
  MacAddress mac = {0x02, 0x1F, 0x3A, 0x00, 0x7B, 0x00};
};

// The switch manager's side of each physical function's mailbox.
struct SwitchManagerSettings {
  // Glort base (low 16 bits) and mask (high 16 bits) the lport-map answer
  // carries.
  uint32_t glortMap = 0xFFC00000;
};

// Faults of the switch-manager agent.
enum class SwitchManagerFault {
  kSilent,        // answers nothing
  kResetRequest,  // answers with version 0
  kError,         // answers with the error field set
  kBadHead,       // answers with head index 0
  kBadTail,       // answers with tail index 0
  kOversize,      // offers a message announcing 200 words
};

struct SwitchHostConfig {
  // Function 0 first; a card has at least one.
  std::vector<SwitchHostFunction> functions = {SwitchHostFunction{}};
  uint16_t linkSpeed = 8000;  // MT/s: 2500, 5000 or 8000; any other is unknown
  uint8_t linkWidth = 8;      // lanes, the link capability's 6-bit field
  bool fpga = false;
  // The MSI-X table size field (message control bits 0-10): vectors - 1.
  uint16_t msixTableSize = 63;
  SwitchHostFlashConfig flash = {};
  // The switch's agent holds the SPI lock from power-up for this long
  // (SwitchHostSpi::kForGood: for good).
  uint64_t lockAgentNanoseconds = 0;
  // Instead, when not 0: the agent takes the lock as the host gives it back
  // for this many-th time (after the adapter's opening, say), and holds it
  // for lockAgentNanoseconds.
  uint32_t lockAgentAfterReleases = 0;
  // Without it no switch manager answers a physical function's mailbox.
  std::optional<SwitchManagerSettings> switchManager = std::nullopt;
};

class SwitchHostModel;
class SwitchHostPort;
class PortEndpoint;

// The switch manager of one physical function, speaking the switch-manager
// mailbox: it answers each header the function writes, takes and keeps the
// function's messages, answers some and offers what it is told to send.
class SwitchManagerAgent {
 public:
  SwitchManagerAgent(SwitchHostModel& model, uint8_t function, const SwitchManagerSettings& settings)
      : model_(model), function_(function), settings_(settings) {}
  // The function wrote its header word.
  void HeaderWritten(uint32_t header);
  // Queues a message (header word first) and offers it when open.
  void Send(std::vector<uint32_t> message);
  const std::vector<std::vector<uint32_t>>& taken() const { return taken_; }
  bool open() const { return open_; }
  void SetFault(SwitchManagerFault fault, bool on);

 private:
  void Take(uint16_t tail);
  void Answer(const std::vector<uint32_t>& message);
  void Offer();
  uint32_t Own(uint32_t word) const;

  SwitchHostModel& model_;
  uint8_t function_;
  SwitchManagerSettings settings_;
  bool open_ = false;
  uint16_t head_ = 1;   // after what the agent took
  uint16_t tail_ = 1;   // after what the agent offers
  uint16_t acked_ = 1;  // after what the function took
  std::vector<uint32_t> out_;      // words to send, from the first one offered
  std::vector<uint32_t> partial_;  // words of a message still arriving
  std::vector<std::vector<uint32_t>> taken_;
  std::set<SwitchManagerFault> faults_;
};

class SwitchHostModel : public DeviceModel {
 public:
  static constexpr uint64_t kBar0Bytes = 0x400000;
  static constexpr uint64_t kMsixBytes = 0x2000;
  static constexpr uint64_t kBar4Bytes = 0x4000000;
  static constexpr int kRegisterBar = 0;
  static constexpr int kMsixBar = 2;
  static constexpr int kSwitchBar = 4;
  static constexpr size_t kPciExpressCapability = 0x70;
  static constexpr size_t kMsixCapability = 0xB0;
  static constexpr size_t kVpdCapability = 0xD0;
  static constexpr size_t kAriControl = 0x190;
  static constexpr uint64_t kVpdNanoseconds = 20'000;
  static constexpr uint64_t kResetNanoseconds = 200'000;
  static constexpr unsigned kVfQueues = 4;
  static constexpr unsigned kQueues = 256;
  // BAR 0 register numbers.
  static constexpr uint32_t kControl = 0x0;
  static constexpr uint32_t kMacLow = 0x28;
  static constexpr uint32_t kMacHigh = 0x29;
  static constexpr uint32_t kDmaControl = 0x20C3;
  static constexpr uint32_t kCounters = 0x3800;
  static constexpr uint32_t kResetStatus = 0x13000;
  static constexpr uint32_t kFpga = 0x1886A;
  static constexpr uint32_t kRxQueueControl = 0x4006;
  static constexpr uint32_t kTxDescriptorControl = 0x8006;
  static constexpr uint32_t kTxBaseLow = 0x8000;
  static constexpr uint32_t kTxBaseHigh = 0x8001;
  static constexpr uint32_t kTxQueueControl = 0x8007;
  static constexpr uint32_t kDescriptorCache = 0x800C;
  static constexpr uint32_t kTxQueueMap = 0x2800;
  static constexpr uint32_t kRxQueueMap = 0x3000;
  static constexpr uint32_t kVfMapStride = 256;
  static constexpr unsigned kMaxVfQueues = 16;
  static constexpr uint32_t kVectorMasks = 0x10003;
  static constexpr unsigned kVectors = 768;
  static constexpr uint32_t kVfResetEvents = 0x18846;
  static constexpr std::array<uint32_t, 3> kFaultBlocks = {8, 16, 28};
  static constexpr uint32_t kFaultValid = 0x8000;
  static constexpr uint32_t kQueueStride = 64;
  // Mailboxes: a physical function's switch-manager halves and control; per
  // VF v its halves at kVfMailboxes + 16v (the other side's at XOR 8) and
  // control kVfMailboxControl | v; a VF sees them at 0x20 (its peer half),
  // 0x28 (its own) and control 0x10. Control bit 0x8: the peer wrote a
  // header since this side last wrote 0x18.
  static constexpr uint32_t kSmPeerHalf = 0x18400;
  static constexpr uint32_t kSmOwnHalf = 0x18600;
  static constexpr uint32_t kSmControl = 0x18842;
  static constexpr uint32_t kSmHalfWords = 512;
  static constexpr uint32_t kVfMailboxes = 0x18000;
  static constexpr uint32_t kVfMailboxControl = 0x18800;
  static constexpr uint32_t kVfSideControl = 0x10;
  static constexpr uint32_t kVfSideMemory = 0x20;
  static constexpr uint32_t kVfHalfWords = 8;
  static constexpr uint32_t kPeerPending = 0x8;

  explicit SwitchHostModel(const SwitchHostConfig& config);
  ~SwitchHostModel() override;

  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void ConfigWritten(PciFunction& function, size_t offset, unsigned width) override;
  void LoadState(const std::filesystem::path& folder) override;
  void SaveState(const std::filesystem::path& folder) override;
  void KeepState(const std::filesystem::path& folder) override;
  void PowerChanged(bool powered) override;

  const SwitchHostConfig& config() const { return config_; }
  bool IsVirtual(uint8_t function) const {
    return config_.functions[function].device == HWX_SWITCH_HOST_VF_DEVICE_ID;
  }
  // The function's BAR 0 register by number, as the card holds it (its
  // MSI-X table's entries in the function's message interrupts), and set on
  // the card's side (nothing logged).
  uint32_t Peek(uint8_t function, uint32_t reg) const {
    return Bar0(function, reg).Peek(uint64_t{reg} * 4);
  }
  void Poke(uint8_t function, uint32_t reg, uint32_t value) {
    Bar0(function, reg).Poke(uint64_t{reg} * 4, value);
  }
  uint32_t PeekSwitch(uint8_t function, uint32_t reg) const {
    return bar4_[function]->Peek(reg * 4);
  }
  // Adds events to a counter (0-7) of 0x3800-0x3807.
  void Count(uint8_t function, unsigned counter, uint32_t events);
  // The VPD image a function answers with.
  const std::vector<uint8_t>& vpd(uint8_t function) const { return vpd_[function]; }

  SwitchHostSpi& spi() { return *spi_; }
  // A DataFlash's page-size state as the state folder keeps it.
  uint8_t PageSizeState();

  // Knobs.
  // The slot power goes off when that many more flash programs and erases
  // have ended.
  void LosePowerAfterFlashOperations(uint64_t operations) { powerLossAfter_ = operations; }
  void SetVpdNeverCompletes(bool on) { vpdNeverCompletes_ = on; }
  void SetQueueStuck(unsigned queue, bool on);
  void SetResetNeverDone(bool on) { resetNeverDone_ = on; }
  void SetMacMarkerMissing(bool on) { macMarkerMissing_ = on; }
  void SetSwitchManagerFault(SwitchManagerFault fault, bool on);
  // MSI-X, on every function: a vector that never delivers its message;
  // masked vectors that deliver all the same.
  void SetMsixVectorSilent(unsigned vector, bool on);
  void SetMsixIgnoresMask(bool on);

  // A function's port: its frames out and in (switchhostqueues.cpp).
  PortEndpoint& endpoint(uint8_t function);

  // The physical function's SR-IOV state as the switch raises it: a vector
  // in use (its mask reads 0), a VF's reset event, a fault record (flags
  // with their valid bit 15 set) in block 8, 16 or 28.
  void SetVectorInUse(uint8_t function, unsigned vector, bool on);
  void RaiseVfResetEvent(uint8_t function, unsigned vf);
  void RecordFault(uint8_t function, uint32_t block, uint64_t address, uint32_t specinfo,
                   uint32_t flags);
  // The card's first physical function (the VFs' mailboxes and queues live
  // in its registers), and a VF's number among the card's VFs.
  uint8_t FirstPhysicalFunction() const;
  uint32_t VfNumber(uint8_t function) const;

  // A physical function's switch manager; null without the setting.
  SwitchManagerAgent* switchManager(uint8_t function) {
    return function < agents_.size() ? agents_[function].get() : nullptr;
  }
  // A header word of the mailbox on function's side was written: the other
  // side's control shows it.
  void MarkPeerPending(uint8_t function, uint32_t control);

 private:
  // Where a function's mailbox register lives: a VF's lie in its physical
  // function's registers. Sets function and reg.
  void RouteMailbox(uint8_t& function, uint32_t& reg) const;
  // Mailbox writes: headers mark the peer, controls clear their own mark.
  bool WriteMailbox(uint8_t function, uint32_t reg, uint32_t value);
  // Where a VF's queue register lives (sets function and reg); false when
  // the VF has no such queue (it reads all ones).
  bool RouteVfQueue(uint8_t& function, uint32_t& reg) const;
  bool OwnsQueue(uint8_t pf, uint32_t vf, uint32_t queue) const;
  void WriteRegister(uint8_t function, uint32_t reg, uint32_t value);
  void ClearQueueEnables(uint8_t function);
  void StartReset(uint8_t function);
  void WatchFlash();
  void KeepPageSize();
  void FlashOperationEnded();
  // The queue registers of a physical function keep only their bits.
  void DefineQueueRegisters(RegisterFile& registers);
  MessageInterrupts& messages(uint8_t function) const {
    return *card().function(function)->messageInterrupts();
  }
  // The register file that holds a BAR 0 register.
  RegisterFile& Bar0(uint8_t function, uint32_t reg) const {
    MessageInterrupts& interrupts = messages(function);
    return interrupts.Answers(kRegisterBar, uint64_t{reg} * 4) ? interrupts.table()
                                                                : *bar0_[function];
  }

  SwitchHostConfig config_;
  std::vector<std::unique_ptr<RegisterFile>> bar0_;
  // BAR 2, which the capability names for the table: plain storage (the
  // table the card sends from answers in BAR 0).
  std::vector<std::unique_ptr<RegisterFile>> bar2_;
  std::vector<std::unique_ptr<RegisterFile>> bar4_;
  std::vector<std::vector<uint8_t>> vpd_;
  std::unique_ptr<SwitchHostSpi> spi_;
  std::optional<uint64_t> powerLossAfter_;
  uint8_t keptPageSize_ = 0;
  bool vpdNeverCompletes_ = false;
  std::set<unsigned> stuckQueues_;
  bool resetNeverDone_ = false;
  bool macMarkerMissing_ = false;
  std::vector<std::unique_ptr<SwitchManagerAgent>> agents_;
  std::vector<std::unique_ptr<SwitchHostPort>> ports_;
};

// The VPD image of a function: an identifier string, then a read-only
// section whose "VP" keyword holds the PEP number as one digit and a NUL or
// as two digits; kNone leaves the keyword out, kCorrupt gives the
// identifier a length that runs past the VPD space.
std::vector<uint8_t> SwitchHostVpd(const SwitchHostFunction& function);

// One function's PCI description: identity, BARs and capabilities.
FunctionDescription SwitchHostFunctionDescription(const SwitchHostConfig& config,
                                                  PciAddress location, uint8_t function);

// Adds the card with its functions (function numbers from 0).
Card& AddSwitchHostCard(Machine& machine, std::string name, PciAddress location,
                        const SwitchHostConfig& config = {});

// The machine-file row's readers ("switch-host").
void ReadSwitchHostSettings(const machinefile::Entry& settings, CardDescription& card);
FaultAction ReadSwitchHostFault(const machinefile::Entry& fault, std::string_view name,
                                const CardDescription& card);
std::unique_ptr<DeviceModel> CreateSwitchHostModel(const CardDescription& card);

}  // namespace hwxsim
