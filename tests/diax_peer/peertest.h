// The peer tests' machine: two simulated ports joined by a cable (the two
// ports of one card, "nic0" at 0000:03:00, or port 0 of two cards on buses 3
// and 4) or a port with a scripted station at its cable's far end; the
// kernel support driver installed and the ports opened as diagnostics nodes
// for traffic (0x80000000).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "diax/diax.h"
#include "diaxdiag.h"
#include "hwxsim/t312.h"
#include "platformtest.h"

namespace peertest {

constexpr uint64_t kMillisecond = 1000000;  // virtual nanoseconds
using Mac = std::array<UINT8, 6>;
constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The station's own address.
constexpr Mac kStation = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x01};

// The permanent address of port p of card c.
Mac PortMac(UINT32 card, UINT32 port);

// A card with the module in each cage and its ports' addresses.
hwxsim::T312Config CardConfig(UINT32 card, const hwxsim::SfpModuleConfig& module = {});
// A 10GBASE-SR module of a supported maker; with oneGigabit it also runs
// 1000BASE-SX, with tenGigabit false only that.
hwxsim::SfpModuleConfig SrModule(bool oneGigabit, bool tenGigabit = true);

// A command frame as the library writes it.
std::vector<UINT8> CommandFrame(const Mac& destination, const Mac& source, UINT32 code,
                                const std::vector<UINT8>& data = {});
// A 1,008-byte test frame (packet type 2) from source to destination.
std::vector<UINT8> TestFrame(const Mac& destination, const Mac& source, UINT8 seed = 1);

class PeerTest : public platformtest::PlatformTest {
 protected:
  ~PeerTest() override;

  // Adds the cards (1 or 2; card c with modules[c] in its cages, the plain
  // module when not given), installs the driver, starts the library and
  // makes the adapter list; no node is opened yet.
  void Build(UINT32 cards = 1, const std::vector<hwxsim::SfpModuleConfig>& modules = {});
  // Port p of card c, opened for traffic (the test fails when it is not).
  DIAX_ADAPTER_NODE* Open(UINT32 card, UINT32 port);
  // A cable between two ports; a station at a port's far end.
  void Cable(UINT32 card, UINT32 port, UINT32 otherCard, UINT32 otherPort);
  hwxsim::Station& Station(UINT32 card, UINT32 port);
  // Port 0 of card 0 keeps bad frames (runts among them) from the virtual
  // time on, whatever the test's start set.
  void StoreBadFramesFrom(uint64_t time);
  hwxsim::T312Model& model(UINT32 card) { return *models_.at(card); }
  UINT64 Now() { return machine_.clock().Now(); }
  // The debug lines under exactly mask that contain the text, in order.
  std::vector<std::string> Lines(UINT32 mask, const std::string& text);

  DIAX_ADAPTER_LIST list_ = nullptr;
  std::vector<hwxsim::T312Model*> models_;
};

}  // namespace peertest
