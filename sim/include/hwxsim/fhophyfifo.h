// The 25G external PHY's part: its identifier and the FIFO between its host
// side and its line side, which the frames the port sends fill.
//
// - MMD 1 register 2 reads the identifier 0x002B (writes are ignored).
// - MMD 31 register 0xF603 / 0xF604: the FIFO's high / low threshold
//   (storage; 0x20 and 0x10 at power-up). A write of either finds the FIFO
//   drained of the frames sent so far and starts the usage afresh.
// - MMD 31 register 0xF60A: the usage, the fullest the FIFO has been since
//   a threshold was last written. The frames the port sent since the FIFO
//   was last looked at (register reads, BelowHighThreshold) count as one
//   burst, each filling one entry of the 64; after 1 ms without frames the
//   FIFO is empty again.
// - BelowHighThreshold: the usage is below the high threshold (the MAC
//   shows it in 0x1E24E0 bit 17, hwxsim/t401phy.h).
//
// Fault knob `phy_fifo_stuck`: the FIFO never fills.
#pragma once

#include <cstdint>
#include <functional>

#include "hwxsim/fhophy.h"

namespace hwxsim {

class FhoPhyFifo : public FhoPhy::Part {
 public:
  static constexpr uint16_t kIdentifier = 0x002B;
  static constexpr unsigned kFifoDevice = 31;
  static constexpr uint16_t kThresholdHigh = 0xF603;
  static constexpr uint16_t kThresholdLow = 0xF604;
  static constexpr uint16_t kUsage = 0xF60A;
  static constexpr uint16_t kEntries = 64;
  static constexpr uint64_t kIdleNanoseconds = 1'000'000;

  FhoPhyFifo() { Reset(); }

  // Where the count of the frames the port sent comes from (none: the FIFO
  // stays empty).
  void CountFramesWith(std::function<uint64_t()> framesSent) {
    framesSent_ = std::move(framesSent);
  }

  bool Owns(unsigned device, uint16_t number) const override;
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void Reset() override;

  bool BelowHighThreshold(VirtualClock& time);
  void Stick(bool stuck) { stuck_ = stuck; }

 private:
  void Update(VirtualClock& time);
  void Drain(VirtualClock& time);

  std::function<uint64_t()> framesSent_;
  uint64_t seen_ = 0;
  uint64_t lastFrameAt_ = 0;
  uint16_t level_ = 0;
  uint16_t usage_ = 0;
  uint16_t high_ = 0;
  uint16_t low_ = 0;
  bool stuck_ = false;
};

}  // namespace hwxsim
