// The simulated 40G card's loopback registers and the 10GBASE-T board's
// copper PHY loopbacks.
//
// - MAC loopback's registers, card-wide (a write through any PF shows in
//   every PF's file) and storage: the MAC link control 0x8C260 + 4p, the
//   per-port loopback setting of ports 0 and 1 (0x8E040, 0x8E044), and the
//   indirect pair of ports 2 and 3: 0xA4038 holds an address, 0xA403C reads
//   and writes the 32-bit word kept at that address. The loopback itself
//   follows 0x1E2000 + 4p bit 15 and 0x1E3050 + 4p bit 0
//   (hwxsim/t401lan.h).
// - Line loopback: 0x1E24E0 and 0x1E3550, card-wide storage.
// - The copper PHY of board 0x7407 (each PHY device of each MDIO port p,
//   hwxsim/t401phy.h): writing 0x0803 to MMD 4 register 0xC444 asks for PHY
//   loopback, setting bit 15 of MMD 1 register 0xE400 for external
//   loopback. A loopback asked for holds once the PHY's loopback time has
//   passed since it was asked (0 by default; DelayPhyLoopback): then 4.0xC444
//   reads bit 11 (PHY loopback), 4.0xE812 reads 0x3310 and, for external
//   loopback, MMD 7 register 1 reads bits 0x24 (linked); before, 4.0xC444
//   reads bit 11 clear and 4.0xE812 what was stored. While a loopback holds
//   on a PHY of port p, the port's frames come back (hwxsim/t401lan.h) and
//   0x1E2420 + 4p reads bits 28 and 30 set (LinkStatusBits, which whatever
//   keeps that register ORs in).
// - The 25G boards' PHYs loop the same way: while LAN port p's 25G PHY
//   has a PMA or PCS loopback bit set (hwxsim/fhophyline.h), the port's
//   frames come back and 0x1E2420 + 4p reads bits 28 and 30 set.
//
// Fault knobs `phy_loopback_refused`: no loopback ever holds;
// `woro_address_slips` (`reads`): the next reads of 0xA4038 find the address
// moved on by 4.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class T401Model;
struct T401Config;

namespace t401 {
constexpr uint64_t kMacLinkControl = 0x8C260;  // + 4 x port
constexpr uint64_t kPortLoopback = 0x8E040;    // ports 0 and 1
constexpr uint64_t kIndirectAddress = 0xA4038;
constexpr uint64_t kIndirectData = 0xA403C;
constexpr uint64_t kLineLoopbackMac = 0x1E24E0;
constexpr uint64_t kLineLoopbackPcs = 0x1E3550;
constexpr uint64_t kLinkStatus = 0x1E2420;  // + 4 x port
constexpr uint32_t kLinkStatusLoopback = 1u << 28 | 1u << 30;
}  // namespace t401

class T401Loopbacks {
 public:
  // On board 0x7407, takes the place of each copper PHY on its MDIO bus
  // (after the PHYs are attached).
  T401Loopbacks(T401Model& model, const T401Config& config);
  ~T401Loopbacks();

  // Defines the registers above in a PF's file.
  void Serve(RegisterFile& registers);
  // Power-up: the indirect pair's words forgotten.
  void Reset() { words_.clear(); }

  // Whether a copper PHY loopback holds on the port now, or its 25G PHY
  // loops.
  bool PhyLooped(uint8_t port) const;
  // The link status bits a holding copper PHY loopback sets on the port.
  uint32_t LinkStatusBits(uint8_t port) const;
  // The word the indirect pair keeps at an address.
  uint32_t IndirectWord(uint32_t address) const;

  // Knobs: no copper PHY loopback ever holds; a loopback holds that long
  // after it was asked for.
  void RefusePhyLoopback(bool refuse) { refused_ = refuse; }
  void DelayPhyLoopback(uint64_t nanoseconds) { delay_ = nanoseconds; }
  // The next reads of the indirect pair's address register find it moved
  // on by 4 (fault `woro_address_slips`), as if another agent had used the
  // pair in between.
  void SlipIndirectAddress(uint32_t reads) { slips_ = reads; }

 private:
  class Phy;
  // Defines a register in every PF's file that writes show in all of them.
  void DefineCardWide(RegisterFile& registers, uint64_t offset);

  T401Model& model_;
  std::vector<std::unique_ptr<Phy>> phys_;
  std::map<uint32_t, uint32_t> words_;
  bool refused_ = false;
  uint64_t delay_ = 0;
  uint32_t slips_ = 0;
};

}  // namespace hwxsim
