// The T312's system time and the time stamps of PTP frames. The system time
// grows by the increment register's bits 23..0 every 16 ns; it is loaded
// through its registers only while the auxiliary control's bit 31 is set,
// and stepped once by a write of the adjustment's high word. With stamping
// on, a received frame that the EtherType filter marks for stamping, or a
// sent frame whose descriptor asked for it, latches the time when nothing is
// latched; reading the stamp's high word releases it. The T315 keeps its
// time still while the auxiliary control's bit 31 is set (time sync off),
// and steps it by a write of the adjustment's low word: bits 29..0, bit 31
// for a negative step.
#include <algorithm>

#include "hwxsim/machine.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint32_t kIncrementField = 0x00FFFFFF;
constexpr uint32_t kAdjustNegative = 0x80000000;
constexpr uint32_t kT315AdjustField = 0x3FFFFFFF;
constexpr uint64_t kLowWord = 0xFFFFFFFF;
constexpr size_t kPtpSequenceIdOffset = 30;  // in the PTP header
constexpr int64_t kPartsPerBillion = 1000000000;

uint16_t BigEndian16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
// The PTP sequence id is latched as the peers write it: in little-endian
// order.
uint16_t LittleEndian16(std::span<const uint8_t> bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

void TimeSync::Define(RegisterFile& registers) {
  const RegisterSpec specs[] = {
      {.offset = kRxStampControl, .writable = ~kStampLatched},
      {.offset = kTxStampControl, .writable = ~kStampLatched},
      {.offset = kRxStampLow, .writable = 0},
      {.offset = kRxStampHigh, .writable = 0},
      {.offset = kRxSequenceId, .writable = 0},
      {.offset = kTxStampLow, .writable = 0},
      {.offset = kTxStampHigh, .writable = 0},
      {.offset = kSystemTimeLow, .writable = 0},
      {.offset = kSystemTimeHigh, .writable = 0},
      {.offset = kTimeIncrement},
  };
  for (const RegisterSpec& spec : specs) registers.Define(spec);
  const auto release = [&registers](uint64_t control) {
    return [&registers, control](uint64_t) {
      registers.Poke(control, registers.Peek(control) & ~kStampLatched);
    };
  };
  registers.OnRead(kRxStampHigh, release(kRxStampControl));
  registers.OnRead(kTxStampHigh, release(kTxStampControl));
  registers.OnRead(kSystemTimeLow, [this, &registers](uint64_t) {
    const uint64_t time = SystemTime(path_.Now());
    registers.Poke(kSystemTimeLow, static_cast<uint32_t>(time));
    registers.Poke(kSystemTimeHigh, static_cast<uint32_t>(time >> 32));
  });
  const auto load = [this, &registers](bool high) {
    return [this, &registers, high](uint64_t, uint32_t, uint32_t written) {
      if ((registers.Peek(kAuxiliaryControl) & kLoadSystemTime) == 0) return;
      const uint64_t time = SystemTime(path_.Now());
      Load(high ? (time & kLowWord) | uint64_t{written} << 32 : (time & ~kLowWord) | written);
    };
  };
  registers.OnWrite(kSystemTimeLow, load(false));
  registers.OnWrite(kSystemTimeHigh, load(true));
  registers.OnWrite(kTimeIncrement, [this](uint64_t, uint32_t, uint32_t written) {
    Load(SystemTime(path_.Now()));
    increment_ = written & kIncrementField;
  });
  registers.OnWrite(kAuxiliaryControl,
                    [this](uint64_t, uint32_t, uint32_t written) { AuxiliaryWritten(written); });
  registers.OnWrite(kTimeAdjustLow,
                    [this](uint64_t, uint32_t, uint32_t written) { StepT315(written); });
  registers.OnWrite(kTimeAdjustHigh, [this, &registers](uint64_t, uint32_t, uint32_t written) {
    if (path_.generation() == T312Generation::kT315) return;
    const uint64_t step = registers.Peek(kTimeAdjustLow) | uint64_t{written & ~kAdjustNegative}
                                                               << 32;
    const uint64_t time = SystemTime(path_.Now());
    Load((written & kAdjustNegative) != 0 ? time - step : time + step);
  });
}

void TimeSync::Reset() {
  base_ = 0;
  baseAt_ = 0;
  increment_ = 0;
  stopped_ = false;
}

uint64_t TimeSync::SystemTime(uint64_t now) const {
  if (stopped_) return base_;
  const uint64_t grown = (now - std::min(now, baseAt_)) / kTimePeriodNanoseconds * increment_;
  const __int128 error = static_cast<__int128>(grown) * rateError_ / kPartsPerBillion;
  return base_ + static_cast<uint64_t>(static_cast<__int128>(grown) + error);
}

void TimeSync::SetRateError(int64_t partsPerBillion) {
  Load(SystemTime(path_.Now()));
  rateError_ = partsPerBillion;
}

void TimeSync::AuxiliaryWritten(uint32_t written) {
  if (path_.generation() != T312Generation::kT315) return;
  const bool stop = (written & kLoadSystemTime) != 0;
  if (stop == stopped_) return;
  Load(SystemTime(path_.Now()));
  stopped_ = stop;
}

void TimeSync::StepT315(uint32_t written) {
  if (path_.generation() != T312Generation::kT315) return;
  const uint64_t step = written & kT315AdjustField;
  const uint64_t time = SystemTime(path_.Now());
  Load((written & kAdjustNegative) != 0 ? time - step : time + step);
}

void TimeSync::Load(uint64_t value) {
  base_ = value;
  baseAt_ = path_.Now();
}

void TimeSync::Latch(uint64_t control, uint64_t low, uint64_t high) {
  RegisterFile& registers = path_.registers();
  const uint64_t time = SystemTime(path_.Now());
  registers.Poke(low, static_cast<uint32_t>(time));
  registers.Poke(high, static_cast<uint32_t>(time >> 32));
  registers.Poke(control, registers.Peek(control) | kStampLatched);
}

void TimeSync::StampReceived(const Frame& frame) {
  RegisterFile& registers = path_.registers();
  const uint32_t control = registers.Peek(kRxStampControl);
  const uint32_t filter = registers.Peek(kEtherTypeFilter);
  if ((control & (kStampEnable | kStampLatched)) != kStampEnable ||
      (filter & (kEtherTypeFilterEnable | kEtherTypeFilterStamp)) !=
          (kEtherTypeFilterEnable | kEtherTypeFilterStamp))
    return;
  const size_t type = kEtherTypeOffset + (VlanTag(registers, frame.bytes) ? kVlanTagBytes : 0);
  if (BigEndian16(frame.bytes, type) != static_cast<uint16_t>(filter)) return;
  Latch(kRxStampControl, kRxStampLow, kRxStampHigh);
  const uint16_t sequence = LittleEndian16(frame.bytes, type + 2 + kPtpSequenceIdOffset);
  registers.Poke(kRxSequenceId,
                 (registers.Peek(kRxSequenceId) & 0xFFFF) | uint32_t{sequence} << 16);
}

void TimeSync::StampSent() {
  const uint32_t control = path_.registers().Peek(kTxStampControl);
  if ((control & (kStampEnable | kStampLatched)) == kStampEnable)
    Latch(kTxStampControl, kTxStampLow, kTxStampHigh);
}

}  // namespace hwxsim::t312

namespace hwxsim {

void T312Model::SetTimeRateError(uint8_t port, int64_t partsPerBillion) {
  paths_.at(port)->time.SetRateError(partsPerBillion);
}

uint64_t T312Model::SystemTime(uint8_t port) const {
  return paths_.at(port)->time.SystemTime(machine().clock().Now());
}

}  // namespace hwxsim
