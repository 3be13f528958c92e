// The simulated 40G card's time synchronisation, one clock a PF (its port's),
// in the PF's own registers:
//
// - 0x1E4040 / 0x1E4060 bits 5:0: the increment. The system time advances
//   increment / 0x333333333 ns a nanosecond: 1 ns a ns at the reset value,
//   the 1,600 ps timer's 0x3_33333333.
// - 0x1E4100 / 0x1E4120: the system time, low and high word. Reading the
//   low word takes the time, the high word read after it is that time's.
//   Writing the low word, then the high word sets the time.
// - 0x1E4280: a write steps the time once by bits 30:0, back with bit 31.
// - 0x1E4200 bit 31: a PTP frame (EtherType 0x88F7, behind any VLAN tags)
//   sent from the port latches the time its first bit went on the wire into
//   0x1E41C0 / 0x1E41E0 and sets 0x1E4220 bit 4, unless a stamp is held;
//   reading 0x1E41E0 releases it.
// - 0x85020 bit 31: a PTP frame that reaches the port latches its arrival
//   time into the first free slot i (0x850C0 / 0x85040 + 32i, i = 0 to 3)
//   and sets 0x85140 bit i; reading the slot's high word frees it. With all
//   four held, nothing is latched.
// - The time starts at 0 with the machine's clock.
//
// Fault knob: while the port's stamps are lost, its PTP frames latch
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class Clock;
class T401Model;

namespace t401 {
constexpr uint64_t kTimeIncrementLow = 0x1E4040;
constexpr uint64_t kTimeIncrementHigh = 0x1E4060;
constexpr uint64_t kSystemTimeLow = 0x1E4100;
constexpr uint64_t kSystemTimeHigh = 0x1E4120;
constexpr uint64_t kTimeAdjust = 0x1E4280;
constexpr uint64_t kTxStampControl = 0x1E4200;
constexpr uint64_t kTxStampStatus = 0x1E4220;
constexpr uint32_t kTxStampHeld = 1u << 4;
constexpr uint64_t kTxStampLow = 0x1E41C0;
constexpr uint64_t kTxStampHigh = 0x1E41E0;
constexpr uint64_t kRxStampControl = 0x85020;
constexpr uint64_t kRxStampStatus = 0x85140;
constexpr uint64_t kRxStampLow = 0x850C0;   // + 32 x slot
constexpr uint64_t kRxStampHigh = 0x85040;  // + 32 x slot
constexpr uint32_t kRxStampSlots = 4;
constexpr uint32_t kStampingOn = 1u << 31;
constexpr uint16_t kPtpEtherType = 0x88F7;
// The increment that advances the time 1 ns a nanosecond.
constexpr uint64_t kNominalIncrement = 0x333333333;
}  // namespace t401

class T401TimeSync {
 public:
  explicit T401TimeSync(T401Model& model);
  ~T401TimeSync();
  T401TimeSync(const T401TimeSync&) = delete;
  T401TimeSync& operator=(const T401TimeSync&) = delete;

  // Defines a PF's time registers in its file.
  void Serve(uint8_t function, RegisterFile& registers);
  // A frame has just left the PF's wire, whose first bit went on it
  // wireNanoseconds ago.
  void Sent(uint8_t function, std::span<const uint8_t> frame, uint64_t wireNanoseconds);
  // A frame reached the PF's port now.
  void Received(uint8_t function, std::span<const uint8_t> frame);
  // Test side: the PF's system time now.
  uint64_t SystemTime(uint8_t function);

  // Fault knob: the port's PTP frames latch no stamp while lost.
  void LoseStamps(uint8_t function, bool lost);

 private:
  struct PortClock;
  PortClock& clock(uint8_t function) { return *clocks_.at(function); }
  // The time brought up to now at the increment it ran at.
  void Advance(PortClock& own);
  void DefineTimeRegisters(PortClock& own);
  void DefineStampRegisters(PortClock& own);

  uint64_t Now() const;

  T401Model& model_;
  std::vector<std::unique_ptr<PortClock>> clocks_;
};

// Whether the frame is a PTP frame carried straight over Ethernet.
bool IsPtpFrame(std::span<const uint8_t> frame);

}  // namespace hwxsim
