// The access paths' knobs of a "tavi" card: the filter block that never
// finishes, the mPHY that does not answer, a port left in D3.
#include <gtest/gtest.h>

#include <string>

#include "hwxsim/pci.h"
#include "tavifilecard.h"

namespace tavi_access_knobs {

using tavi_file_card::Refusal;
using tavi_file_card::TaviFileCard;

// Each case loads a "tavi" card with one fault from a machine file and reads registers or PCI
// configuration to see the fault's effect and its limits. The limits are a hold time, a port
// number, or a refusal at load time when the card cannot carry the fault.
constexpr uint64_t kFilterCommand = 0x5B60;
constexpr uint64_t kFilterAddress = 0x5B64;
constexpr uint32_t kFilterDone = 1u << 2;
constexpr uint64_t kMphyControl = 0x24;
constexpr uint32_t kMphyBusy = 1u << 16;

TEST(TaviAccessKnobs, FilterNeverDoneHoldsTheDoneBitClear) {
  TaviFileCard lan(R"({"device": "0x1C00"})",
                   R"({"fault": "filter_never_done", "hold_nanoseconds": 1000000})");
  lan.Write(kFilterAddress, 0x10);
  lan.Write(kFilterCommand, 1);
  EXPECT_EQ(lan.Read(kFilterCommand) & kFilterDone, 0u);
  // Advances by exactly the hold time. The command is then written again, so the done bit checked
  // next belongs to a command issued after the fault ended.
  lan.Advance(1000000);
  lan.Write(kFilterCommand, 1);
  EXPECT_EQ(lan.Read(kFilterCommand) & kFilterDone, kFilterDone) << "let go";
}

TEST(TaviAccessKnobs, MphyFaultKeepsTheMphyBusy) {
  TaviFileCard lan(R"({"device": "0x1B40"})", R"({"fault": "mphy_fault", "port": 1})");
  // The same register is read through both functions, so a fault that ignored its port number
  // would show on port 0.
  EXPECT_EQ(lan.Read(kMphyControl, 1) & kMphyBusy, kMphyBusy);
  EXPECT_EQ(lan.Read(kMphyControl, 0) & kMphyBusy, 0u) << "port 0 answers";
}

TEST(TaviAccessKnobs, PowerStateLeavesThePortInD3WithoutDecoding) {
  TaviFileCard lan(R"({"device": "0x1B20", "ports": 2})",
                   R"({"fault": "power_state", "state": "d3", "port": 0})");
  hwxsim::PciFunction& asleep = *lan.card.function(0);
  // The low two bits at 0x44 are the power state, where 3 means D3; the other function must still
  // read 0, which is D0.
  EXPECT_EQ(asleep.ConfigRead(0x44, 2) & 0x3, 0x3u);
  EXPECT_FALSE(asleep.MemorySpaceEnabled());
  EXPECT_EQ(asleep.ConfigRead(hwxsim::config::kCommand, 2) & hwxsim::config::kCommandIoSpace, 0u);
  EXPECT_TRUE(lan.card.function(1)->MemorySpaceEnabled());
  EXPECT_EQ(lan.card.function(1)->ConfigRead(0x44, 2) & 0x3, 0u);
}

TEST(TaviAccessKnobs, CardsWithoutThePartRefuseTheKnob) {
  struct Case {
    const char* fault;
    const char* says;
  };
  // The first two faults need a part that device 0x1B20 lacks. The third is refused for its value:
  // the same device takes power_state with "d3" above.
  const Case cases[] = {
      {R"({"fault": "filter_never_done"})", "has no manageability filter block"},
      {R"({"fault": "mphy_fault"})", "has no mPHY"},
      {R"({"fault": "power_state", "state": "d0"})", "the only power state"},
  };
  for (const Case& c : cases)
    EXPECT_NE(Refusal(R"({"device": "0x1B20"})", c.fault).find(c.says), std::string::npos)
        << c.fault;
}

}  // namespace tavi_access_knobs
