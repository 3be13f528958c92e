// The simulated 40G card's time synchronisation (hwxsim/t401timesync.h).
#include "hwxsim/t401timesync.h"

#include "hwxsim/clock.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/frames.h"

namespace hwxsim {

using namespace t401;

namespace {

// Added to the 32 bits of the low register, these six make the increment a 38-bit number.
constexpr uint32_t kIncrementHighBits = 0x3F;
constexpr uint32_t kAdjustMagnitude = 0x7FFFFFFF;
// The adjust register holds a sign and a magnitude, not two's complement: 0x80000005 steps the
// time back by 5 ns, while 0xFFFFFFFB would step it back by 0x7FFFFFFB.
constexpr uint32_t kAdjustBack = 1u << 31;
constexpr uint64_t kRxSlotStride = 32;
constexpr uint16_t kVlanType = 0x8100;
constexpr uint16_t kServiceVlanType = 0x88A8;
constexpr size_t kTagBytes = 4;

uint32_t Low(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t High(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

}  // namespace

// Steps over any number of VLAN tags to reach the real EtherType. An untagged frame has it at byte
// 12; one tag moves it to byte 16, so that frame needs at least 18 bytes. A frame that ends before
// its type is not PTP.
bool IsPtpFrame(std::span<const uint8_t> frame) {
  size_t at = 2 * kMacAddressBytes;
  for (;;) {
    if (frame.size() < at + 2) return false;
    const auto type = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
    if (type != kVlanType && type != kServiceVlanType) return type == kPtpEtherType;
    at += kTagBytes;
  }
}

// The time is whole nanoseconds and a fraction of kNominalIncrement parts.
struct T401TimeSync::PortClock {
  RegisterFile* registers = nullptr;
  uint64_t updatedAt = 0;  // machine time of the last update
  uint64_t nanoseconds = 0;
  uint64_t fraction = 0;
  uint64_t increment = kNominalIncrement;  // the one the time runs at
  bool highTaken = false;                  // the low word's read took the high word
  // While set, Sent and Received return before they touch a stamp or status register; the clock
  // itself still runs.
  bool lost = false;
};

T401TimeSync::T401TimeSync(T401Model& model) : model_(model) {}
T401TimeSync::~T401TimeSync() = default;

uint64_t T401TimeSync::Now() const { return model_.machine().clock().Now(); }

// Brings the time up to the machine's clock. It runs before anything reads or changes the time,
// and the elapsed span is charged at the cached increment before the registers' increment is
// loaded for the next span. At half the nominal increment, 3 ns of machine time from a zero
// fraction add 1 ns and leave a fraction of half kNominalIncrement.
void T401TimeSync::Advance(PortClock& own) {
  const uint64_t now = Now();
  using Wide = unsigned __int128;
  // Nanoseconds times a 38-bit increment can pass 64 bits, hence the wide type. The remainder
  // carries over to the next call, so frequent calls lose no time to rounding.
  const Wide parts = Wide{own.fraction} + Wide{now - own.updatedAt} * own.increment;
  own.nanoseconds += static_cast<uint64_t>(parts / kNominalIncrement);
  own.fraction = static_cast<uint64_t>(parts % kNominalIncrement);
  own.updatedAt = now;
  const RegisterFile& registers = *own.registers;
  own.increment = uint64_t{registers.Peek(kTimeIncrementHigh) & kIncrementHighBits} << 32 |
                  registers.Peek(kTimeIncrementLow);
}

uint64_t T401TimeSync::SystemTime(uint8_t function) {
  PortClock& own = clock(function);
  Advance(own);
  return own.nanoseconds;
}

void T401TimeSync::Serve(uint8_t function, RegisterFile& registers) {
  if (clocks_.size() <= function) clocks_.resize(function + 1);
  // The register hooks keep a reference to this clock, so it lives on the heap, where growing
  // clocks_ for a higher function does not move it.
  clocks_[function] = std::make_unique<PortClock>();
  PortClock& own = *clocks_[function];
  own.registers = &registers;
  DefineTimeRegisters(own);
  DefineStampRegisters(own);
}

void T401TimeSync::DefineTimeRegisters(PortClock& own) {
  RegisterFile& registers = *own.registers;
  registers.Define({.offset = kTimeIncrementLow, .reset = Low(kNominalIncrement)});
  registers.Define({.offset = kTimeIncrementHigh,
                    .reset = High(kNominalIncrement),
                    .writable = kIncrementHighBits});
  // The time already run is at the increment before the write.
  for (const uint64_t offset : {kTimeIncrementLow, kTimeIncrementHigh})
    registers.OnWrite(offset, [this, &own](uint64_t, uint32_t, uint32_t) { Advance(own); });
  registers.Define({.offset = kSystemTimeLow});
  registers.Define({.offset = kSystemTimeHigh});
  // Reading the low word freezes the matching high word for the next high read. At 0x1FFFFFFFF the
  // pair reads 0xFFFFFFFF and 1, even if the time passes 0x200000000 in between.
  registers.OnRead(kSystemTimeLow, [this, &own](uint64_t) {
    Advance(own);
    own.registers->Poke(kSystemTimeLow, Low(own.nanoseconds));
    own.registers->Poke(kSystemTimeHigh, High(own.nanoseconds));
    own.highTaken = true;
  });
  // Without a low read just before, the high word is taken fresh. The flag serves one read only,
  // so a second high read shows the current time.
  registers.OnRead(kSystemTimeHigh, [this, &own](uint64_t) {
    if (!own.highTaken) {
      Advance(own);
      own.registers->Poke(kSystemTimeHigh, High(own.nanoseconds));
    }
    own.highTaken = false;
  });
  // The high word's write sets the time with the low word written before.
  registers.OnWrite(kSystemTimeHigh, [this, &own](uint64_t, uint32_t, uint32_t high) {
    Advance(own);
    own.nanoseconds = uint64_t{high} << 32 | own.registers->Peek(kSystemTimeLow);
    own.fraction = 0;
    own.highTaken = false;
  });
  registers.Define({.offset = kTimeAdjust});
  registers.OnWrite(kTimeAdjust, [this, &own](uint64_t, uint32_t, uint32_t step) {
    Advance(own);
    const uint64_t magnitude = step & kAdjustMagnitude;
    own.nanoseconds = (step & kAdjustBack) != 0 ? own.nanoseconds - magnitude
                                                : own.nanoseconds + magnitude;
  });
}

void T401TimeSync::DefineStampRegisters(PortClock& own) {
  RegisterFile& registers = *own.registers;
  registers.Define({.offset = kTxStampControl});
  registers.Define({.offset = kRxStampControl});
  registers.Define({.offset = kTxStampStatus, .writable = 0});
  registers.Define({.offset = kTxStampLow, .writable = 0});
  registers.Define({.offset = kTxStampHigh, .writable = 0});
  // Reading the high word frees the stamp for the next frame, so the low word has to be read
  // before it.
  registers.OnRead(kTxStampHigh, [&own](uint64_t) {
    RegisterFile& file = *own.registers;
    file.Poke(kTxStampStatus, file.Peek(kTxStampStatus) & ~kTxStampHeld);
  });
  registers.Define({.offset = kRxStampStatus, .writable = 0});
  // Each slot has its own low and high word, 32 bytes after the last slot's, and its own status
  // bit. Reading a slot's high word clears that bit alone.
  for (uint32_t slot = 0; slot < kRxStampSlots; ++slot) {
    registers.Define({.offset = kRxStampLow + kRxSlotStride * slot, .writable = 0});
    registers.Define({.offset = kRxStampHigh + kRxSlotStride * slot, .writable = 0});
    registers.OnRead(kRxStampHigh + kRxSlotStride * slot, [&own, slot](uint64_t) {
      RegisterFile& file = *own.registers;
      file.Poke(kRxStampStatus, file.Peek(kRxStampStatus) & ~(1u << slot));
    });
  }
}

// There is room for one transmit stamp: a PTP frame sent while the last is still held goes
// unstamped, and the held one stays as it was.
void T401TimeSync::Sent(uint8_t function, std::span<const uint8_t> frame,
                        uint64_t wireNanoseconds) {
  PortClock& own = clock(function);
  RegisterFile& registers = *own.registers;
  if (own.lost || (registers.Peek(kTxStampControl) & kStampingOn) == 0 ||
      (registers.Peek(kTxStampStatus) & kTxStampHeld) != 0 || !IsPtpFrame(frame))
    return;
  Advance(own);
  using Wide = unsigned __int128;
  // The wire time is in machine nanoseconds and is scaled to this clock's rate before it is taken
  // off: at half the nominal increment, 100 ns on the wire are 50 ns here.
  const auto onWire = static_cast<uint64_t>(Wide{wireNanoseconds} * own.increment / kNominalIncrement);
  const uint64_t stamp = own.nanoseconds - onWire;
  registers.Poke(kTxStampLow, Low(stamp));
  registers.Poke(kTxStampHigh, High(stamp));
  // The held bit goes up after both words are in place.
  registers.Poke(kTxStampStatus, registers.Peek(kTxStampStatus) | kTxStampHeld);
}

void T401TimeSync::Received(uint8_t function, std::span<const uint8_t> frame) {
  PortClock& own = clock(function);
  RegisterFile& registers = *own.registers;
  if (own.lost || (registers.Peek(kRxStampControl) & kStampingOn) == 0 || !IsPtpFrame(frame))
    return;
  const uint32_t held = registers.Peek(kRxStampStatus);
  // The lowest free slot takes the stamp: with only bit 0 held, slot 1 is filled and the status
  // becomes 0b11. With all slots held, the frame leaves no stamp.
  for (uint32_t slot = 0; slot < kRxStampSlots; ++slot) {
    if ((held & (1u << slot)) != 0) continue;
    Advance(own);
    registers.Poke(kRxStampLow + kRxSlotStride * slot, Low(own.nanoseconds));
    registers.Poke(kRxStampHigh + kRxSlotStride * slot, High(own.nanoseconds));
    registers.Poke(kRxStampStatus, held | 1u << slot);
    return;
  }
}

void T401TimeSync::LoseStamps(uint8_t function, bool lost) { clock(function).lost = lost; }

}  // namespace hwxsim
