// The cable tests of a "tavi" card's copper PHYs, answered from each port's
// cable setting (one fault and length per pair, TaviCablePairs): the PHYs'
// own built-in tests through the registers their checks read, and the
// maker's phq_2 and phq_3 reflectometry, whose pulses come back as captures
// on the port's receive path.
//
// Built-in tests (a run holds its busy bit for the run time, then the
// results stand until the next run):
//  - M88-series: page 0 register 28 bit 15 starts and is busy; page i
//    register 28 (register 22 selects the page) then reads pair i's word,
//    bits 14:13 the kind (1 short, 2 open, 3 an internal error), bits 7:0
//    the count (metres = count x 0.8018 - 28.751); a mismatch, which they
//    cannot tell, is an internal error.
//  - T126: page 7 register 21 bit 15 starts, bit 11 busy; page 7 register
//    20 a code per pair (1 good, 2 open, 3 short, 0 invalid or a
//    mismatch), 16-19 the counts.
//  - t142: page 5 register 16 bit 15 starts and is busy; page 5 registers
//    16-19 then the M88 words. zq: page 5 register 23 bit 15 starts and is
//    busy, bit 14 the data valid; page 5 registers 16-19 the words (bits 3:0
//    non-zero a fault, bit 15 an open, count - 8.751 m).
//  - T146: register 22 = pair << 8 | 1 starts, bit 0 busy; register 28
//    bits 9:8 the kind (0 good, 1 short, 2 open, 3 invalid), 7:0 metres.
//  - T145, T147, T123: register 18 bit 2 asks for standby, shown in
//    register 26 bit 15; register 30 bits 15:14 start, bit 15 busy, bit 14
//    valid; register 31 read four times gives pair j's result: bits 1:0 the
//    pair, 9:2 metres, 15:14 0 good, 1 mismatch, 2 open or short, 3
//    invalid.
//  - t148: the same standby; register 16 selects, 17 the data: 0xBA1B
//    bit 15 starts, bit 11 busy; 0xBA1C a code per pair (1 good, 2 open, 3
//    short, 0 invalid); 0xBA1D + p the pair's metres.
//
// Reflectometry (phq_2, phq_3; registers as page << 5 | number): once the
// set-up has written 0x1F91, 0x1FB6 bits 14:12 read set and register 17
// bit 10 is the link, down while auto-negotiation is off; a write of 0xB9 with bit 0 set pulses the
// pair in its bits 6:5 and puts the capture on the receive path in frames
// of at most 2,048 bytes: marker 0x7F, ten DC samples at +5, 251 echo
// samples at +19 (an open a peak at the sample of its length, a short a
// trough clipped to -128, a fault in the first five samples a near-end
// swing, a good pair flat at the DC level).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/frames.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

class MdioPhy;

class TaviCableTests {
 public:
  static constexpr uint64_t kRunNanoseconds = 100000000;  // 100 ms

  explicit TaviCableTests(const std::vector<TaviCablePairs>& cables, uint8_t ports);
  ~TaviCableTests();
  TaviCableTests(const TaviCableTests&) = delete;
  TaviCableTests& operator=(const TaviCableTests&) = delete;

  // A PHY register read of the port (page and number as the PHY's paging
  // resolved them): the test's value, or nothing for the PHY's own;
  // linkUp is the link the reflectometry PHYs show.
  std::optional<uint16_t> Read(uint8_t port, const MdioPhy& phy, uint16_t page, uint16_t number,
                               const VirtualClock& clock, bool linkUp);
  // A write the PHY took; a pulse returns the capture's frames.
  std::vector<Frame> Written(uint8_t port, const MdioPhy& phy, uint16_t page, uint16_t number,
                             uint16_t value, const VirtualClock& clock);

  // Settings and knobs, by port.
  void SetCablePairs(uint8_t port, const TaviCablePairs& pairs);
  const TaviCablePairs& cablePairs(uint8_t port) const;
  void SetRunTime(uint8_t port, uint64_t nanoseconds);
  void NeverFinish(uint8_t port, bool never);
  // Runs whose results are invalid (each PHY's own way).
  void SetInvalid(uint8_t port, bool invalid);
  // The next runs find pair A open at 3 m, the ones after the setting.
  void SpoilRuns(uint8_t port, uint32_t runs);
  void SetStandbyNeverEntered(uint8_t port, bool never);
  // The distance count the M88-format, T126 and zq checks report for a
  // short or an open, in place of the one its metres give (a fault at the
  // very near end reads a count below the decoder's offset); none: the
  // metres' count.
  void SetFaultCount(uint8_t port, std::optional<uint16_t> count);
  // Reflectometry knobs: captures without a marker or cut short (of every
  // pair, or of the one given), the DC level, the kind of each next pulse
  // (before the pair's own), pulses that bring nothing back, set-up bits
  // that never come.
  void SetCaptureWithoutMarker(uint8_t port, bool without, std::optional<unsigned> pair = {});
  void SetCaptureCutShort(uint8_t port, bool cut, std::optional<unsigned> pair = {});
  void SetDcLevel(uint8_t port, int8_t level);
  void QueuePulseKinds(uint8_t port, const std::vector<TaviCableFault>& kinds);
  void SetPulsesLost(uint8_t port, bool lost);
  void SetSetupNeverDone(uint8_t port, bool never);

 private:
  struct Port;
  Port& At(uint8_t port);
  const TaviCablePairs& Found(const Port& port) const;
  bool Running(const Port& port, const VirtualClock& clock) const;
  void Start(Port& port, const VirtualClock& clock);
  std::vector<Frame> Pulse(Port& port, unsigned pair);

  std::vector<Port> ports_;
};

}  // namespace hwxsim
