// A copper PHY seen by a cable test, in front of the PHY itself: the T312's
// copper role's (the system-on-chip boards' external one too) and the 40G
// card's first-chip 10GBASE-T boards' (hwxsim/t401phy.h). MDIO device 30
// answers two reflectometry forms from the port's one cable setting
// (hwxsim/cablepairs.h); every other register is the PHY's own.
//  - The outside 10G PHY's: 0xC470 bit 4 starts a run and stays set while
//    it runs; 0xC800 holds each pair's 3-bit fault code in nibble i (pair A
//    in bits 3-0); 0xC801 + 2i pair i's metres in the high byte.
//  - The outside vendor's (the shared code's merx_phy_tn): register 0 bit
//    12 starts a run and stays set while it runs; once such a run started,
//    register 17 holds a nibble per pair (pair A in bits 3-0; bit 1 fault,
//    bit 0 a short) and registers 18-21 the pair lengths in tenths of a
//    metre (before, they are the PHY's own, as are the other bits of
//    register 0).
#pragma once

#include <cstdint>
#include <optional>

#include "hwxsim/cablepairs.h"
#include "hwxsim/mdiophy.h"

namespace hwxsim::t312 {

constexpr unsigned kReflectometryDevice = 30;
constexpr uint16_t kReflectometryControl = 0xC470;  // bit 4: start, then busy
constexpr uint16_t kReflectometryStart = 0x0010;
constexpr uint16_t kReflectometryStatus = 0xC800;  // a fault nibble per pair
constexpr uint16_t kReflectometryDistanceA = 0xC801;
constexpr uint16_t kReflectometryDistanceD = 0xC807;  // every second register
constexpr uint16_t kCableTestControl = 0;             // bit 12: start, then busy
constexpr uint16_t kCableTestStart = 0x1000;
constexpr uint16_t kCableTestStatus = 17;  // a nibble per pair
constexpr uint16_t kCableTestLengthA = 18;
constexpr uint16_t kCableTestLengthD = 21;
constexpr uint64_t kReflectometryNanoseconds = 2000000000;  // one run at first

class Reflectometry : public MdioDevice {
 public:
  Reflectometry(MdioDevice& phy, const CablePairs& pairs) : phy_(phy), pairs_(pairs) {}

  uint8_t mdioAddress() const override { return phy_.mdioAddress(); }
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void NeverFinish(bool never) { never_ = never; }
  void SetRunTime(uint64_t nanoseconds) { runNanoseconds_ = nanoseconds; }
  void SpoilRuns(uint32_t runs) { spoiledRuns_ = runs; }

 private:
  bool Running(const VirtualClock& time) const;
  void Start(const VirtualClock& time, bool cableTest);
  // The pairs as the last run found them.
  const CablePairs& Found() const { return spoiled_ ? kOpenPairA : pairs_; }
  uint16_t Result(uint16_t number) const;
  uint16_t CableTestResult(uint16_t number) const;

  static constexpr CablePairs kOpenPairA{{{2, 3}, {0, 3}, {0, 3}, {0, 3}}};

  MdioDevice& phy_;
  const CablePairs& pairs_;
  std::optional<uint64_t> endsAt_;
  bool never_ = false;
  uint64_t runNanoseconds_ = kReflectometryNanoseconds;
  uint32_t spoiledRuns_ = 0;  // runs still to find pair A open
  bool spoiled_ = false;      // the last run was one of them
  bool cableTest_ = false;    // the outside vendor's form started the last run
};

}  // namespace hwxsim::t312
