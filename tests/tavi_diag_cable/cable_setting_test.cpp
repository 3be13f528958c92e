// A machine file's 1G card takes each port's cable as its "cable" setting.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "../../sim/devices/tavicable.h"
#include "../../sim/devices/taviphy.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"

namespace {

// The cable text is pasted into the JSON unquoted, so it must itself be a JSON value: a list with
// one list of pairs per port, for a card of two ports.
std::unique_ptr<hwxsim::Machine> CabledLan(const std::string& cable) {
  return hwxsim::LoadMachine(
      R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00", "settings": )"
      R"({"device": "0x1B20", "ports": 2, "cable": )" +
          cable + "}}]}",
      "lan.json");
}

TEST(TaviCableSetting, GivesEachPortItsPairs) {
  // The first port's empty list leaves all its pairs good. The second port names two pairs, and
  // the second of these omits its length.
  const auto machine = CabledLan(R"([[], [{"fault": 1, "metres": 12}, {"fault": 3}]])");
  hwxsim::TaviCableTests& cables =
      machine->FindCard("lan")->model<hwxsim::TaviModel>().phys().cables();
  EXPECT_EQ(cables.cablePairs(0)[0].fault, hwxsim::TaviCableFault::kGood);
  const hwxsim::TaviCablePairs& pairs = cables.cablePairs(1);
  EXPECT_EQ(pairs[0].fault, hwxsim::TaviCableFault::kShort);
  EXPECT_EQ(pairs[0].metres, 12);
  EXPECT_EQ(pairs[1].fault, hwxsim::TaviCableFault::kMismatch);
  // No length was given for this pair, so 3 is the default the setting falls back to.
  EXPECT_EQ(pairs[1].metres, 3);
  EXPECT_EQ(pairs[3].fault, hwxsim::TaviCableFault::kGood);
}

TEST(TaviCableSetting, RefusesWhatNoCableHas) {
  // In turn: five pairs on one port, a fault number that is refused, and three port lists for a
  // card with two ports.
  for (const char* cable :
       {R"([[{}, {}, {}, {}, {}]])", R"([[{"fault": 4}]])", R"([[], [], []])"}) {
    SCOPED_TRACE(cable);
    EXPECT_ANY_THROW(CabledLan(cable));
  }
}

}  // namespace
