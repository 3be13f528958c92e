// The 1G ports' system time, PTP stamps and target time
// (hwxsim/tavitime.h).
#include "hwxsim/tavitime.h"

#include <algorithm>
#include <any>
#include <array>
#include <stdexcept>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

constexpr uint64_t kPinConfiguration = 0x003C;
constexpr uint64_t kEtherTypeFilter = 0x5CB0;
constexpr uint64_t kSystemTimeLow = 0xB600;
constexpr uint64_t kSystemTimeHigh = 0xB604;
constexpr uint64_t kIncrement = 0xB608;
constexpr uint64_t kAdjustLow = 0xB60C;
constexpr uint64_t kAdjustHigh = 0xB610;
constexpr uint64_t kTxControl = 0xB614;
constexpr uint64_t kTxStampLow = 0xB618;
constexpr uint64_t kTxStampHigh = 0xB61C;
constexpr uint64_t kRxControl = 0xB620;
constexpr uint64_t kRxStampLow = 0xB624;
constexpr uint64_t kRxStampHigh = 0xB628;
constexpr uint64_t kRxAttributesHigh = 0xB630;
constexpr uint64_t kRxMessageTypes = 0xB634;
constexpr uint64_t kAuxiliaryControl = 0xB640;
constexpr uint64_t kTargetLow = 0xB644;
constexpr uint64_t kTargetHigh = 0xB648;
constexpr uint64_t kResidue = 0xB6F8;

constexpr uint32_t kStampLatched = 1u << 0;
constexpr uint32_t kStampEnable = 1u << 4;
constexpr uint32_t kAuxArmTarget0 = 1u << 0;
constexpr uint32_t kAuxLoadTime = 1u << 31;
constexpr uint32_t kCtrlPinLevel = 1u << 18;
constexpr uint32_t kPinClockOutput = 0x100;
// Used both for the newer increment and for steps: the value is sign and magnitude, not two's
// complement, so 0x80000064 means minus 100.
constexpr uint32_t kNegative = 1u << 31;
constexpr uint32_t kMagnitude = 0x7FFFFFFF;
constexpr uint32_t kSingleStep = 0x3FFFFFFF;
constexpr uint32_t kIncrementValue = 0x00FFFFFF;
constexpr uint32_t kIncrementPeriod = 0xFF000000;
constexpr uint32_t kFilterStamp = 0xC0000000;  // enabled, stamp
constexpr uint32_t kEtherTypeField = 0xFFFF;
constexpr uint64_t kLowWord = 0xFFFFFFFF;
constexpr uint64_t kOlderTick = 16;   // ns between the older increments
constexpr unsigned kAdjustShift = 35;  // the newer adjustment in 2^-35 ns/ns
constexpr uint16_t kPtpEtherType = 0x88F7;
constexpr size_t kEtherTypeOffset = 12;
// The sequence ID lies 30 bytes into the PTP header, which follows the EtherType: 12 + 2 + 30 =
// byte 44 of a frame without a VLAN tag.
constexpr size_t kSequenceIdOffset = kEtherTypeOffset + 2 + 30;

// What a generation's time is like.
constexpr uint32_t kOlder = 0x1;        // period/increment counting
// Each generation in the table has either this flag or kOlder; SystemTime tests only kOlder and
// counts every other generation this way.
constexpr uint32_t kNewer = 0x2;        // 1 ns counting, signed adjustment
constexpr uint32_t kFilter = 0x4;       // received PTP by the EtherType filter
constexpr uint32_t kSingleSteps = 0x8;  // steps by the low adjustment word
constexpr std::array kTimeGenerations = {
    TaviGenerationFlags{"T114", kOlder},
    TaviGenerationFlags{"jsh6", kOlder},
    TaviGenerationFlags{"T122", kOlder | kFilter},
    TaviGenerationFlags{"T123", kNewer | kFilter},
    TaviGenerationFlags{"t124", kNewer | kFilter},
    TaviGenerationFlags{"t125", kNewer | kFilter},
    TaviGenerationFlags{"t126", kNewer | kFilter | kSingleSteps},
    TaviGenerationFlags{"t127", kNewer | kFilter | kSingleSteps},
};

// A frame too short for the field reads as 0. Sent compares with a nonzero type and Received
// rejects a zero one, so a short frame never matches.
uint16_t BigEndian16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

FaultAction ReadTxStampsNeverLatch(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  const TaviGeneration& generation =
      *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
  // Without flags Define sets up no registers and no stamp could latch, so the fault is refused
  // while the entry is read.
  if (FlagsOf(kTimeGenerations, generation) == 0)
    fault.Fail("a " + std::string(generation.name) + " has no system time");
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
  const auto knob = machinefile::HeldKnob<TaviTime>(
      fault, [port](TaviTime& time, bool on) { time.SetTxStampsNeverLatch(port, on); });
  return [knob](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    knob(model.time(), model.machine().clock());
  };
}

using TimeFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kTimeFaults = {
    TimeFault{"tx_stamps_never_latch", &ReadTxStampsNeverLatch},
};

}  // namespace

TaviTime::TaviTime(TaviModel& model, uint8_t ports)
    : model_(model), flags_(FlagsOf(kTimeGenerations, model.generation())), ports_(ports) {}

uint64_t TaviTime::Now() const { return model_.machine().clock().Now(); }

void TaviTime::Define(uint8_t index, RegisterFile& registers) {
  // The port's registers pointer stays null here, and SystemTime, Sent and Received test it before
  // they touch a register.
  if (flags_ == 0) return;
  Port& port = ports_.at(index);
  port.index = index;
  port.registers = &registers;
  // Writes leave the latched bit of both stamp controls alone: Latch sets it, and a read of the
  // stamp's high word clears it.
  const RegisterSpec specs[] = {
      {.offset = kPinConfiguration},
      {.offset = kEtherTypeFilter},
      {.offset = kSystemTimeLow},
      {.offset = kSystemTimeHigh},
      {.offset = kIncrement},
      {.offset = kAdjustLow},
      {.offset = kAdjustHigh},
      {.offset = kTxControl, .writable = ~kStampLatched},
      {.offset = kTxStampLow, .writable = 0},
      {.offset = kTxStampHigh, .writable = 0},
      {.offset = kRxControl, .writable = ~kStampLatched},
      {.offset = kRxStampLow, .writable = 0},
      {.offset = kRxStampHigh, .writable = 0},
      {.offset = kRxAttributesHigh, .writable = 0},
      {.offset = kRxMessageTypes},
      {.offset = kAuxiliaryControl},
      {.offset = kTargetLow},
      {.offset = kTargetHigh},
      {.offset = kResidue, .writable = 0},
  };
  for (const RegisterSpec& spec : specs) registers.Define(spec);
  // Reading a stamp's high word frees the pair for the next frame, so the low word has to be read
  // first; otherwise a new stamp may replace it in between.
  const auto release = [&registers](uint64_t control) {
    return [&registers, control](uint64_t) {
      registers.Poke(control, registers.Peek(control) & ~kStampLatched);
    };
  };
  registers.OnRead(kRxStampHigh, release(kRxControl));
  registers.OnRead(kTxStampHigh, release(kTxControl));
  // Reading the low word copies both halves from one moment, so a high word read afterwards
  // belongs to it even if the running time has carried over since.
  registers.OnRead(kSystemTimeLow, [this, &port](uint64_t) { LatchTime(port); });
  if ((flags_ & kNewer) != 0)
    registers.OnRead(kResidue, [this, &port](uint64_t) { LatchTime(port); });
  // A write moves the clock only while auxiliary control bit 31 is set. Each half replaces its own
  // 32 bits and keeps the other half of the running time: at 0x500000010, writing 7 to the high
  // word gives 0x700000010.
  const auto load = [this, &port](bool high) {
    return [this, &port, high](uint64_t, uint32_t, uint32_t written) {
      if ((port.registers->Peek(kAuxiliaryControl) & kAuxLoadTime) == 0) return;
      const uint64_t time = SystemTime(port.index);
      Load(port, high ? (time & kLowWord) | uint64_t{written} << 32
                      : (time & ~kLowWord) | written);
    };
  };
  registers.OnWrite(kSystemTimeLow, load(false));
  registers.OnWrite(kSystemTimeHigh, load(true));
  // The time so far counts by the increment it had: rebased before the new
  // one takes over.
  registers.OnWrite(kIncrement, [this, &port, &registers](uint64_t, uint32_t previous, uint32_t) {
    // The register already holds the new increment when this hook runs. The previous one goes back
    // in while SystemTime works out the time so far, then the new one is restored; without the
    // swap, the time since the last load would be recounted at the new rate.
    const uint32_t written = registers.Peek(kIncrement);
    registers.Poke(kIncrement, previous);
    Load(port, SystemTime(port.index));
    registers.Poke(kIncrement, written);
  });
  if ((flags_ & kSingleSteps) != 0) {
    registers.OnWrite(kAdjustLow, [this, &port](uint64_t, uint32_t, uint32_t written) {
      Step(port, written & kSingleStep, (written & kNegative) != 0);
    });
  } else {
    // The high word triggers the step and carries its sign, so the low word must be written first.
    // Low 100 and then high 0x80000000 sets the time back 100 ns.
    registers.OnWrite(kAdjustHigh, [this, &port](uint64_t, uint32_t, uint32_t written) {
      const uint64_t step =
          port.registers->Peek(kAdjustLow) | uint64_t{written & kMagnitude} << 32;
      Step(port, step, (written & kNegative) != 0);
    });
  }
  registers.OnRead(kAuxiliaryControl, [this, &port](uint64_t) { CheckTarget(port); });
  // No clock event fires at the target time; it is noticed at the next read of the time, the
  // auxiliary control or CTRL. The check is put ahead of CTRL's other read hooks so that they
  // already find the pin toggled.
  registers.PrependOnRead(TaviModel::kCtrl, [this, &port](uint64_t) { CheckTarget(port); });
}

uint64_t TaviTime::SystemTime(uint8_t index) const {
  const Port& port = ports_.at(index);
  if (port.registers == nullptr) return 0;
  const uint64_t now = Now();
  // A base moment later than now counts as no time elapsed instead of wrapping to a huge value.
  const uint64_t elapsed = now - std::min(now, port.baseAt);
  const uint32_t increment = port.registers->Peek(kIncrement);
  if ((flags_ & kOlder) != 0) {
    // With a zero period field the clock stands still at its base. Otherwise only whole 16 ns
    // ticks count: 100 ns elapsed with an increment value of 16 gives 6 * 16 = 96.
    if ((increment & kIncrementPeriod) == 0) return port.base;
    return port.base + elapsed / kOlderTick * (increment & kIncrementValue);
  }
  // The product of elapsed time and adjustment can exceed 64 bits, hence the 128-bit arithmetic.
  // An adjustment of 34360 is about one part per million: over 1000000000 ns it adds 1000 ns. The
  // shift rounds down, so the same magnitude with the sign set takes off 1001.
  const __int128 magnitude = increment & kMagnitude;
  const __int128 adjustment = (increment & kNegative) != 0 ? -magnitude : magnitude;
  const __int128 trim = static_cast<__int128>(elapsed) * adjustment >> kAdjustShift;
  return port.base + static_cast<uint64_t>(static_cast<__int128>(elapsed) + trim);
}

void TaviTime::SetTxStampsNeverLatch(uint8_t port, bool on) { ports_.at(port).txNeverLatches = on; }

// The base and the moment it was taken must change together, since SystemTime adds the time
// elapsed between that moment and now.
void TaviTime::Load(Port& port, uint64_t time) {
  port.base = time;
  port.baseAt = Now();
}

void TaviTime::Step(Port& port, uint64_t step, bool backwards) {
  const uint64_t time = SystemTime(port.index);
  Load(port, backwards ? time - step : time + step);
}

// The registers hold a copy that goes stale as the clock runs, and this refreshes it. The target
// is checked first, so software that reads a time at or past the target finds the event already
// handled.
void TaviTime::LatchTime(Port& port) {
  CheckTarget(port);
  const uint64_t time = SystemTime(port.index);
  port.registers->Poke(kSystemTimeLow, static_cast<uint32_t>(time & kLowWord));
  port.registers->Poke(kSystemTimeHigh, static_cast<uint32_t>(time >> 32));
}

void TaviTime::CheckTarget(Port& port) {
  RegisterFile& registers = *port.registers;
  const uint32_t auxiliary = registers.Peek(kAuxiliaryControl);
  if ((auxiliary & kAuxArmTarget0) == 0) return;
  const uint64_t target = registers.Peek(kTargetLow) | uint64_t{registers.Peek(kTargetHigh)} << 32;
  if (SystemTime(port.index) < target) return;
  // Disarming makes the target fire once until software arms it again; a target already past when
  // armed fires at the first check. The pin level flips only if the pin configuration is exactly
  // the clock output value.
  registers.Poke(kAuxiliaryControl, auxiliary & ~kAuxArmTarget0);
  if (registers.Peek(kPinConfiguration) == kPinClockOutput)
    registers.Poke(TaviModel::kCtrl, registers.Peek(TaviModel::kCtrl) ^ kCtrlPinLevel);
}

void TaviTime::Latch(Port& port, uint64_t control, uint64_t low, uint64_t high) {
  RegisterFile& registers = *port.registers;
  const uint32_t value = registers.Peek(control);
  // Needs stamping enabled and no stamp waiting: 0x10 goes on, 0x11 and 0x00 return. The first
  // stamp is thus kept until it is read, and later frames go unstamped.
  if ((value & (kStampEnable | kStampLatched)) != kStampEnable) return;
  const uint64_t time = SystemTime(port.index);
  registers.Poke(low, static_cast<uint32_t>(time & kLowWord));
  registers.Poke(high, static_cast<uint32_t>(time >> 32));
  registers.Poke(control, value | kStampLatched);
}

// Leave calls this before it looks at the link or loopback, so a PTP frame is stamped even if it
// then goes nowhere.
void TaviTime::Sent(uint8_t index, std::span<const uint8_t> frame) {
  Port& port = ports_.at(index);
  if (port.registers == nullptr || port.txNeverLatches) return;
  if (BigEndian16(frame, kEtherTypeOffset) != kPtpEtherType) return;
  Latch(port, kTxControl, kTxStampLow, kTxStampHigh);
}

void TaviTime::Received(uint8_t index, std::span<const uint8_t> frame) {
  Port& port = ports_.at(index);
  if (port.registers == nullptr) return;
  RegisterFile& registers = *port.registers;
  // The EtherType to stamp comes from the message type register, or, on generations with the
  // filter, from the filter register when both its top bits are set. Zero means no frame is
  // stamped.
  uint32_t marked = registers.Peek(kRxMessageTypes) & kEtherTypeField;
  if ((flags_ & kFilter) != 0) {
    const uint32_t filter = registers.Peek(kEtherTypeFilter);
    marked = (filter & kFilterStamp) == kFilterStamp ? filter & kEtherTypeField : 0;
  }
  if (marked == 0 || BigEndian16(frame, kEtherTypeOffset) != marked) return;
  // Latch makes the same test, but the sequence ID below must be written only along with a new
  // stamp; otherwise a later frame would replace the ID belonging to the stamp still waiting.
  if ((registers.Peek(kRxControl) & (kStampEnable | kStampLatched)) != kStampEnable) return;
  Latch(port, kRxControl, kRxStampLow, kRxStampHigh);
  // The ID goes in the upper half: 0x0102 is stored as 0x01020000.
  registers.Poke(kRxAttributesHigh, uint32_t{BigEndian16(frame, kSequenceIdOffset)} << 16);
}

FaultAction ReadTaviTimeFault(const Entry& fault, std::string_view name,
                              const CardDescription& card) {
  return machinefile::ReadFault(kTimeFaults, fault, name, card);
}

}  // namespace hwxsim
