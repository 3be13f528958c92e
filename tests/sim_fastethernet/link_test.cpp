// The simulated 10/100 controller's link side: the mode both ends of a
// cable offer after a restart, as the PHY's registers and the link-changed
// bit show it; the latched status, the link_never_up knob, and cables and
// port faults from machine files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/fastethernet.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "machinefiles.h"

namespace fastethernet_link_test {

using hwxsim::FastEthernetModel;

// Drives a simulated 10/100 controller through its registers and checks how its link comes up,
// drops and stays down. The fixture cables the card to a station and reaches the PHY by commands
// written to one MDI control register. A test sets the advertisement and control registers,
// advances the simulated clock by the link-up time, then compares the PHY's status, the
// link-changed bit and the model's link mode. The last test builds its cards, cables and faults
// from machine-file text instead.
constexpr uint32_t kRead = 0x08000000;
constexpr uint32_t kWrite = 0x04000000;
constexpr uint32_t kPhy = 1u << 21;
constexpr uint32_t kChanged = 0x80000000;

// A copper card with a station offering the modes at the far end of a
// cable, its PHY reached through MDI control.
struct Lan {
  // Members initialise in declaration order, so the machine exists before the card is added to it;
  // the cable is connected last, once both ends exist.
  explicit Lan(uint32_t partner)
      : card(hwxsim::AddFastEthernetCard(machine, "lan", {.bus = 2}, {})),
        model(card.model<FastEthernetModel>()),
        station(machine.clock(), {.speeds = partner}) {
    hwxsim::Connect(model.endpoint(), station, {}, machine.clock());
  }
  // Runs before any member is destroyed, so the cable is out before the station, the first member
  // to go, disappears.
  ~Lan() { hwxsim::PullCable(model.endpoint()); }

  uint32_t Window(uint64_t offset) { return model.HandleRead(*card.function(0), 0, offset, 4); }
  void SetWindow(uint64_t offset, uint32_t value) {
    model.HandleWrite(*card.function(0), 0, offset, 4, value);
  }
  // Puts the read command in MDI control, then takes the data from the low 16 bits of the same
  // register. Reading register 1 writes 0x08210000.
  uint16_t Read(uint32_t number) {
    SetWindow(FastEthernetModel::kMdiControl, kRead | kPhy | number << 16);
    return static_cast<uint16_t>(Window(FastEthernetModel::kMdiControl));
  }
  // Command, PHY, register number and data share one dword: Write(4, 0x0061) stores 0x04240061.
  void Write(uint32_t number, uint16_t value) {
    SetWindow(FastEthernetModel::kMdiControl, kWrite | kPhy | number << 16 | value);
  }
  void Wait() { machine.clock().Advance(FastEthernetModel::kLinkUpNanoseconds); }

  hwxsim::Machine machine;
  hwxsim::Card& card;
  FastEthernetModel& model;
  hwxsim::Station station;
};

TEST(FastEthernetLink, TheModeBothEndsOfferComesUpAfterARestart) {
  constexpr uint16_t kNone = 0xFFFF;
  struct Case {
    const char* name;
    uint32_t partner;
    uint16_t control;        // written with the restart bit
    uint16_t advertisement;  // 0: as at reset
    // Bit 1 stands for 100 Mb/s and bit 0 for full duplex, so 3 is 100 full and 0 is a real
    // result, 10 half. That is why no link needs a separate marker.
    uint16_t resolved;       // kNone: no link
  };
  const std::vector<Case> cases = {
      {"10 half", hwxsim::kLinkSpeed10MHalf, 0x1000, 0, 0},
      {"best of both", hwxsim::kLinkSpeed10M | hwxsim::kLinkSpeed100M, 0x1000, 0, 3},
      {"advertised 10 only", hwxsim::kLinkSpeed10M | hwxsim::kLinkSpeed100M, 0x1000, 0x0061, 1},
      {"forced 100 half", hwxsim::kLinkSpeed100MHalf, 0x2000, 0, 2},
      {"forced 10 full, partner 100", hwxsim::kLinkSpeed100M, 0x0100, 0, kNone},
      {"isolated", hwxsim::kLinkSpeed100M, 0x1400, 0, kNone},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Lan lan(test.partner);
    // Goes before the restart, so that the restart negotiates with the new advertisement.
    if (test.advertisement != 0) lan.Write(4, test.advertisement);
    lan.Write(0, test.control | 0x0200);
    EXPECT_EQ(lan.Read(0) & 0x0200, 0) << "the restart clears itself";
    EXPECT_EQ(lan.Read(1) & 0x0004, 0) << "no link right after the restart";
    lan.Wait();
    // The link bit latches low, so this read discards the earlier down state and the next one
    // shows the present state.
    lan.Read(1);
    const uint16_t status = lan.Read(1);
    if (test.resolved == kNone) {
      EXPECT_EQ(status & 0x0024, 0);
      EXPECT_EQ(lan.Read(5), 0);
      EXPECT_EQ(lan.model.LinkMode(), 0u);
      continue;
    }
    const bool autoNegotiation = (test.control & 0x1000) != 0;
    // Negotiation complete (0x0020) is expected only with auto-negotiation on; a forced mode shows
    // just the link bit (0x0004).
    EXPECT_EQ(status & 0x0024, autoNegotiation ? 0x0024 : 0x0004);
    EXPECT_EQ(lan.Read(16), test.resolved);
    // The resolved mode sits in the top three bits: 3 gives 0x6400 and 2 gives 0x4400.
    EXPECT_EQ(lan.Read(17), 0x0400 | test.resolved << 13);
    EXPECT_EQ(lan.Read(5), 0x4001 | test.partner << 5) << "acknowledge and the partner's modes";
    EXPECT_EQ(lan.Window(FastEthernetModel::kLinkChange), kChanged);
    // Must be cleared here, or the check after the cable is pulled would see the bit left from the
    // link coming up.
    lan.SetWindow(FastEthernetModel::kLinkChange, kChanged);
    EXPECT_EQ(lan.Window(FastEthernetModel::kLinkChange), 0u) << "written back to clear";

    // The loss shows without advancing the clock. The fixture's destructor pulls the cable a
    // second time.
    hwxsim::PullCable(lan.model.endpoint());
    EXPECT_EQ(lan.Window(FastEthernetModel::kLinkChange), kChanged) << "the link went down";
    EXPECT_EQ(lan.Read(1) & 0x0004, 0);
  }
}

TEST(FastEthernetLink, ALinkThatWentDownReadsDownOnceAndTheKnobHoldsItDown) {
  Lan lan(hwxsim::kLinkSpeed100M);
  lan.Wait();
  EXPECT_NE(lan.Read(1) & 0x0004, 0);
  lan.Write(0, 0x1200);  // a restart takes the link down for a while
  lan.Wait();
  EXPECT_EQ(lan.Read(1) & 0x0004, 0) << "latched down";
  EXPECT_NE(lan.Read(1) & 0x0004, 0) << "up again on the second read";

  lan.Write(4, 0x0061);
  lan.Write(0, 0x9000);
  EXPECT_EQ(lan.Read(4), 0x0061) << "the advertisement outlives a reset";
  // Set before the restart, which takes the link down; the knob then keeps it from returning.
  lan.model.SetLinkNeverUp(true);
  lan.Write(0, 0x1200);
  lan.machine.clock().Advance(10 * FastEthernetModel::kLinkUpNanoseconds);
  // Without this discarded read, the latched down state alone would satisfy the next check, even
  // with the link up.
  lan.Read(1);
  EXPECT_EQ(lan.Read(1) & 0x0004, 0);
  EXPECT_EQ(lan.model.LinkMode(), 0u);
}

TEST(FastEthernetMachineFile, CablesJoinTwoCardsAndThePortFaultsReachTheirEnds) {
  // Card a is cabled to c, while b's cable has both ends in its own port, which makes it a
  // loopback plug.
  const std::string machine = R"({"cards": [
      {"name": "a", "model": "fast-ethernet", "location": "0000:02:00",
       "faults": [{"fault": "drop_frames", "nth": 1}]},
      {"name": "b", "model": "fast-ethernet", "location": "0000:03:00",
       "faults": [{"fault": "link_never_up"}]},
      {"name": "c", "model": "fast-ethernet", "location": "0000:04:00"}],
    "cables": [{"ends": ["a.0", "c.0"]}, {"ends": ["b.0", "b.0"]}]})";
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(machine, "lan.json");
  auto& a = loaded->FindCard("a")->model<FastEthernetModel>();
  auto& b = loaded->FindCard("b")->model<FastEthernetModel>();
  auto& c = loaded->FindCard("c")->model<FastEthernetModel>();
  loaded->clock().Advance(FastEthernetModel::kLinkUpNanoseconds);
  EXPECT_EQ(a.LinkMode(), hwxsim::kLinkSpeed100M) << "both advertise every mode";
  EXPECT_EQ(c.LinkMode(), hwxsim::kLinkSpeed100M);
  EXPECT_EQ(b.LinkMode(), 0u) << "link_never_up, even on a plug";
  hwxsim::Frame frame{.bytes = std::vector<uint8_t>(60, 0xAB), .badFcs = false};
  // Take is called directly, so no frame crosses the cable; true means the fault consumed the
  // frame. Port c has no fault and lets the same frame through.
  EXPECT_TRUE(a.endpoint().receiveFaults().Take(frame)) << "the first frame to reach a is dropped";
  EXPECT_FALSE(c.endpoint().receiveFaults().Take(frame));

  // Replaces the second end of the first cable with a port that card c lacks and expects the
  // message to name that entry.
  machinefiles::ExpectRefusals(
      machine,
      {{"/cables/0/ends/1", "\"c.1\"", "lan.json: cables[0].ends[1]: card \"c\" has port 0 only"}},
      "lan.json");
}

}  // namespace fastethernet_link_test
