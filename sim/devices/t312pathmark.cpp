// The Pathmark unit of a T312 port: the flow-filter table, its commands,
// its initialisation and its statistics.
#include "hwxsim/t312pathmark.h"

#include <array>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {
namespace {

using namespace t312;

// Registers defined with every bit read-to-clear, so a host that reads one takes the count so far
// and leaves zero behind.
constexpr std::array<uint64_t, 5> kStatistics = {
    kPathmarkLength, kPathmarkUpdates, kPathmarkFailures, kPathmarkMatches, kPathmarkMisses};

// The command's fields.
// The flow type's protocol and IPv6 bits; its tunnel bit is the command's.
constexpr unsigned kFlowTypeShift = 5;
// Applied after the shift, so it picks bits 5-7 of the command.
constexpr uint32_t kFlowTypeMask = 0x7;
constexpr uint8_t kFlowTypeTunnel = 0x10;
constexpr uint32_t kDrop = 0x200;
constexpr unsigned kQueueShift = 16;
// Seven bits, so a command can name queues 0-127; the next bit up is kTunnel.
constexpr uint32_t kQueueMask = 0x7F;
constexpr uint32_t kTunnel = 0x800000;
constexpr unsigned kPoolShift = 24;
// 0xEE50: adds in bits 0-15, removes in bits 16-31.
constexpr uint32_t kAddCounted = 0x1;
constexpr uint32_t kRemoveCounted = 0x10000;

}  // namespace

// The write handlers capture this object, so the register file must not take a host write to these
// offsets once it is gone.
T312Pathmark::T312Pathmark(DeviceModel& model, uint8_t port, RegisterFile& registers)
    : model_(model), port_(port), registers_(registers) {
  registers_.Define({.offset = kPathmarkControl});
  registers_.OnWrite(kPathmarkControl,
                     [this](uint64_t, uint32_t, uint32_t) { StartInitialisation(); });
  registers_.Define({.offset = kPathmarkCommand});
  registers_.OnWrite(kPathmarkCommand,
                     [this](uint64_t, uint32_t, uint32_t written) { WriteCommand(written); });
  registers_.Define({.offset = kPathmarkFree, .reset = kPathmarkCapacity});
  for (const uint64_t offset : kStatistics)
    registers_.Define({.offset = offset, .readToClear = 0xFFFFFFFF});
}

// Scheduled callbacks capture this object too, so none may stay on the clock after it.
T312Pathmark::~T312Pathmark() { CancelEvents(); }

// Pending events go first so that none from before the reset fires into the emptied table. The
// registers, the command log and the two fault knobs are not touched here.
void T312Pathmark::Reset() {
  CancelEvents();
  filters_.clear();
  Changed();
}

void T312Pathmark::CancelEvents() {
  // Only a model on a machine has events to cancel.
  if (!init_ && !busy_) return;
  VirtualClock& clock = model_.machine().clock();
  if (init_) clock.Cancel(*init_);
  if (busy_) clock.Cancel(*busy_);
  init_.reset();
  busy_.reset();
}

// Clears the done bit, then sets it again kInitNanoseconds later. The filters stay in the table
// meanwhile, but Steer ignores them until the bit is back. Another control write before then
// cancels the pending event and starts the wait afresh.
void T312Pathmark::StartInitialisation() {
  registers_.Poke(kPathmarkControl, registers_.Peek(kPathmarkControl) & ~kPathmarkInitDone);
  VirtualClock& clock = model_.machine().clock();
  if (init_) clock.Cancel(*init_);
  init_.reset();
  // With the knob set the done bit stays clear, so a host polling for it never sees it.
  if (neverInitialise_) return;
  init_ = clock.ScheduleAfter(kInitNanoseconds, [this] {
    // The event has fired, so its handle is dropped before anything could try to cancel it.
    init_.reset();
    registers_.Poke(kPathmarkControl, registers_.Peek(kPathmarkControl) | kPathmarkInitDone);
    UpdateFree();
  });
}

// Runs a host write to the command register. The hash and the match fields are read from their own
// registers at this moment, so the host has to write those before the command.
void T312Pathmark::WriteCommand(uint32_t written) {
  // Clearing comes before the command, so one write carrying both the clear bit and an add leaves
  // a table with just the new filter.
  if (written & kPathmarkClearTable) {
    filters_.clear();
    Changed();
    UpdateFree();
  }
  if ((written & kPathmarkCommandMask) == 0) return;

  PathmarkCommand command;
  command.time = model_.machine().clock().Now();
  command.command = written;
  command.hash = registers_.Peek(kPathmarkHash);
  PathmarkFilter& fields = command.fields;
  fields.tunnel = (written & kTunnel) != 0;
  // The shift binds tighter than the mask. For 0x05830040 the protocol bits are 0x40 >> 5 = 2
  // (TCP) and the tunnel bit makes the flow type 0x12, with queue 3 and pool 5.
  fields.flowType = static_cast<uint8_t>((written >> kFlowTypeShift & kFlowTypeMask) |
                                         (fields.tunnel ? kFlowTypeTunnel : 0));
  fields.queue = static_cast<uint8_t>(written >> kQueueShift & kQueueMask);
  fields.pool = static_cast<uint8_t>(written >> kPoolShift);
  fields.drop = (written & kDrop) != 0;
  fields.sourceIp = registers_.Peek(kPathmarkSourceIp);
  fields.destinationIp = registers_.Peek(kPathmarkDestinationIp);
  fields.ports = registers_.Peek(kPathmarkPorts);
  fields.vlanFlex = registers_.Peek(kPathmarkVlanFlex);
  fields.innerMacLow = registers_.Peek(kPathmarkInnerMacLow);
  fields.innerMacHigh = registers_.Peek(kPathmarkInnerMacHigh);
  fields.tniVni = registers_.Peek(kPathmarkTniVni);
  // Logged before it runs, so an add that a full table refuses is in the log as well.
  commands_.push_back(command);
  model_.Record("pathmark-command", port_, command.hash, written, 4);
  // The table changes at once; only the busy indication below takes time.
  RunCommand(command);

  // The command field reads busy for the command's time.
  VirtualClock& clock = model_.machine().clock();
  // A command written while an earlier one is still busy restarts the busy time, so the earlier
  // event cannot end it early.
  if (busy_) clock.Cancel(*busy_);
  busy_.reset();
  // The command has taken effect, but its field keeps reading busy.
  if (commandsStuck_) return;
  busy_ = clock.ScheduleAfter(kCommandNanoseconds, [this] {
    busy_.reset();
    // Only the command field is cleared, so a query's valid bit stays readable after the busy
    // time.
    registers_.Poke(kPathmarkCommand, registers_.Peek(kPathmarkCommand) & ~kPathmarkCommandMask);
  });
}

void T312Pathmark::RunCommand(const PathmarkCommand& command) {
  // The valid bit is dropped first, so one the host wrote itself cannot pass for a query's answer.
  uint32_t answer = command.command & ~kPathmarkFilterValid;
  switch (command.command & kPathmarkCommandMask) {
    case kPathmarkAdd:
      // A full table still accepts an add for a hash it holds, which replaces that filter and
      // counts as an add. A new hash is then refused and the table stays as it is.
      if (filters_.contains(command.hash) || filters_.size() < kPathmarkCapacity) {
        filters_[command.hash] = command.fields;
        Changed();
        Count(kPathmarkUpdates, kAddCounted);
      }
      break;
    case kPathmarkRemove:
      // Removing a hash that is not in the table changes and counts nothing.
      if (filters_.erase(command.hash) != 0) {
        Changed();
        Count(kPathmarkUpdates, kRemoveCounted);
      }
      break;
    default:  // query
      if (filters_.contains(command.hash)) answer |= kPathmarkFilterValid;
      break;
  }
  registers_.Poke(kPathmarkCommand, answer);
  UpdateFree();
}

// Adds stop at kPathmarkCapacity filters, so the subtraction cannot go below zero.
void T312Pathmark::UpdateFree() {
  registers_.Poke(kPathmarkFree, kPathmarkCapacity - static_cast<uint32_t>(filters_.size()));
}

// The increment selects the half of a shared register: three adds and one remove leave 0x00010003
// in kPathmarkUpdates.
void T312Pathmark::Count(uint64_t offset, uint32_t increment) {
  registers_.Poke(offset, registers_.Peek(offset) + increment);
}

namespace {

// Steering registers of the unit: the mask control and the masks, kept as
// the host wrote them (complemented).
constexpr uint64_t kMaskControl = 0x0EE70;
constexpr uint64_t kSourceMask = 0x0EE40;
constexpr uint64_t kDestinationMask = 0x0EE3C;
constexpr uint64_t kPortMask = 0x0EE44;
// This bit and the next two switch a comparison off when set; a zero control compares everything.
constexpr uint32_t kVlanNotMatched = 0x1;
constexpr uint32_t kL4NotMatched = 0x8;
constexpr uint32_t kFlexNotMatched = 0x10;
constexpr uint32_t kCloudMode = 0x40;
// Either bit is enough to select perfect matching in Steer.
constexpr uint32_t kPerfectMode = 0x30;  // control bits 4-5
constexpr uint32_t kVlanIdField = 0x0FFF;
constexpr uint8_t kL4Field = 0x3;
constexpr uint8_t kIpv6Flow = 0x4;
// The hash keys.
constexpr uint32_t kBucketKey = 0x3DAD14E2;
constexpr uint32_t kSignatureKey = 0x174D3614;
// Key bits set in both keys, 0x150D1400. SignatureHash folds their words once and adds the result
// to both halves.
constexpr uint32_t kCommonKey = kBucketKey & kSignatureKey;

uint32_t Swap32(uint32_t value) { return __builtin_bswap32(value); }
uint16_t Swap16(uint16_t value) { return __builtin_bswap16(value); }

// Bit n of each 16-bit half becomes bit 15 - n of that half.
uint32_t ReverseHalves(uint32_t value) {
  // The halves never mix: 0x00000001 becomes 0x00008000 and 0x00010000 becomes 0x80000000.
  uint32_t reversed = 0;
  for (unsigned bit = 0; bit < 16; ++bit) {
    reversed |= (value >> bit & 1) << (15 - bit);
    reversed |= (value >> (16 + bit) & 1) << (31 - bit);
  }
  return reversed;
}

// The flow type byte of a frame: layer-4 protocol (UDP 1, TCP 2, SCTP 3),
// IPv6.
uint8_t FlowType(const PathmarkFrame& frame) {
  uint8_t l4 = 0;
  switch (frame.protocol) {
    case 17:
      l4 = 1;
      break;
    case 6:
      l4 = 2;
      break;
    case 132:
      l4 = 3;
      break;
    default:
      break;
  }
  // TCP over IPv6 gives 2 | 4 = 6; a protocol not listed gives 0 in the low bits. The tunnel bit
  // is never set here, which is harmless to PerfectMatch because it compares only the protocol and
  // IPv6 bits.
  return static_cast<uint8_t>(l4 | (frame.ipv6 ? kIpv6Flow : 0));
}

// The signature hash of a filter's first input word and common word.
uint32_t SignatureHash(uint32_t input, uint32_t common) {
  const uint32_t flow = Swap32(input);
  uint32_t hi = Swap32(common);
  uint32_t lo = hi >> 16 | hi << 16;
  hi ^= flow ^ (flow >> 16);
  uint32_t commonHash = 0;
  uint32_t bucket = 0;
  uint32_t signature = 0;
  // Each set key bit XORs in one shifted copy of the word. Signature copies shift left by 16 - n
  // so that they gather in the upper half.
  const auto take = [&](unsigned keyBit, uint32_t word, unsigned n) {
    if ((kCommonKey >> keyBit & 1) != 0)
      commonHash ^= word >> n;
    else if ((kBucketKey >> keyBit & 1) != 0)
      bucket ^= word >> n;
    else if ((kSignatureKey >> keyBit & 1) != 0)
      signature ^= word << (16 - n);
  };
  for (unsigned n = 0; n < 16; ++n) {
    take(n, lo, n);
    take(n + 16, hi, n);
    // Key bit 0 takes the common word alone; later low bits also see the flow word. The high word
    // had it mixed in before the loop.
    if (n == 0) lo ^= flow ^ (flow << 16);
  }
  // The bucket fills bits 0-14 and the signature bits 16-30. Bits 15 and 31 are therefore zero,
  // and a filter stored under a hash with either set is not found by a signature lookup.
  bucket = (bucket ^ commonHash) & 0x7FFF;
  signature = (signature ^ (commonHash << 16)) & 0x7FFF0000;
  return signature ^ bucket;
}

// What a perfect filter is compared with: the frame's flow type and ports
// word, and the mask control and masks (the compared bits), read once for
// all the filters.
struct PerfectKey {
  uint8_t flowType = 0;
  uint32_t ports = 0;  // destination << 16 | source
  uint32_t control = 0;
  uint32_t sourceMask = 0;
  uint32_t destinationMask = 0;
  uint32_t portMask = 0;
};

// Masks are complemented back, so a set bit means compare: a register of 0xFFFFFFFF ignores its
// field. The port mask is also bit-reversed per half to line up with the ports word, destination
// in the upper half.
PerfectKey KeyOf(const PathmarkFrame& frame, const RegisterFile& registers) {
  return {.flowType = FlowType(frame),
          .ports = uint32_t{frame.destinationPort} << 16 | frame.sourcePort,
          .control = registers.Peek(kMaskControl),
          .sourceMask = ~registers.Peek(kSourceMask),
          .destinationMask = ~registers.Peek(kDestinationMask),
          .portMask = ReverseHalves(~registers.Peek(kPortMask))};
}

bool PerfectMatch(const PathmarkFilter& filter, const PathmarkFrame& frame, const PerfectKey& key) {
  if (((filter.flowType ^ key.flowType) & kIpv6Flow) != 0) return false;
  // One control bit switches off both the protocol and the port comparison. The IPv6 bit is
  // compared regardless.
  const bool l4 = (key.control & kL4NotMatched) == 0;
  if (l4 && ((filter.flowType ^ key.flowType) & kL4Field) != 0) return false;
  if (((filter.sourceIp ^ frame.sourceIp) & key.sourceMask) != 0 ||
      ((filter.destinationIp ^ frame.destinationIp) & key.destinationMask) != 0)
    return false;
  if (l4 && ((filter.ports ^ key.ports) & key.portMask) != 0) return false;
  // Only the 12-bit VLAN ID counts; a differing priority does not prevent a match.
  if ((key.control & kVlanNotMatched) == 0 &&
      ((filter.vlanFlex ^ frame.vlan) & kVlanIdField) != 0)
    return false;
  // The register holds the flex bytes as the frame carries them.
  return (key.control & kFlexNotMatched) != 0 || filter.vlanFlex >> 16 == Swap16(frame.flex);
}

}  // namespace

// Copies the filters into a list in the map's order and reuses it until orderedStale_ is set.
// Every table change must set that flag, or Steer would match against old filters. The reference
// is to the cached list itself, so a rebuild alters what it shows.
const std::vector<PathmarkFilter>& T312Pathmark::Ordered() const {
  if (orderedStale_) {
    ordered_.clear();
    for (const auto& entry : filters_) ordered_.push_back(entry.second);
    orderedStale_ = false;
  }
  return ordered_;
}

// Returns the queue of the filter that claims the frame, or nothing if the unit is not
// initialised, the table is empty or no filter matches.
std::optional<unsigned> T312Pathmark::Steer(const PathmarkFrame& frame) const {
  const uint32_t control = registers_.Peek(kPathmarkControl);
  if ((control & kPathmarkInitDone) == 0 || filters_.empty()) return std::nullopt;
  if ((control & kPerfectMode) != 0) {
    if ((registers_.Peek(kMaskControl) & kCloudMode) != 0) {
      if (!frame.tunnel) return std::nullopt;
      // No fields are compared in this mode: any tunnel frame takes the first filter's queue. The
      // empty check above guarantees there is one.
      return filters_.begin()->second.queue;
    }
    const PerfectKey key = KeyOf(frame, registers_);
    // The first match in the list's order wins when several filters fit.
    for (const PathmarkFilter& filter : Ordered())
      if (PerfectMatch(filter, frame, key)) return filter.queue;
    return std::nullopt;
  }
  // A signature filter: the frame's flow type, then the common word of its
  // addresses, ports and flex bytes in the filter input's layout (words 1,
  // 5, 12 and 13).
  const uint32_t input = uint32_t{FlowType(frame)} << 8;
  // Each port is byte-swapped within its half: source 0x1234 gives 0x3412 in the low half,
  // destination 80 gives 0x5000 in the high half.
  const uint32_t common =
      frame.destinationIp ^ frame.sourceIp ^
      (Swap32(frame.sourcePort) >> 16 | (Swap32(frame.destinationPort) & 0xFFFF0000)) ^
      Swap16(frame.flex);
  // The computed hash must equal the one the host gave with the add, as it is the table's key; the
  // filter's stored fields are not compared.
  const auto filter = filters_.find(SignatureHash(input, common));
  if (filter == filters_.end()) return std::nullopt;
  return filter->second.queue;
}

}  // namespace hwxsim
