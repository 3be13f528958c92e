// A fault whose accesses are counted from the opening of the port's
// registers lands inside the diagnostics test its count chooses, counted from
// the latest opening of the port's node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hwxsim/machinefile.h"

#include "knobstest.h"
#include "machinefiles.h"

namespace knobstest {
namespace {

constexpr char kSfpCard[] = R"({
  "cards": [ { "name": "nic0", "model": "t312", "location": "0000:03:00" } ],
  "kernel_driver": { "state": "loaded" } })";

// Bit 31 of the receive buffer's dword 5 reads set from the fault on:
// the FIFO and memory-shorts tests both read that dword.
std::string StuckBitAfter(uint64_t accesses, const std::string& countedFrom) {
  return R"([{"fault": "packet_memory_stuck_bits", "port": 0, "buffer": "receive", "index": 5,
      "mask": "0x80000000", "levels": "0x80000000", "after_accesses": )" +
         std::to_string(accesses) + R"(, "counted_from": )" + countedFrom + "}]";
}

class OpeningCountTest : public KnobFileTest {
 protected:
  // A first node opened and released at once; the node opened again, its
  // FIFO test and its memory-shorts test: the two answers.
  std::vector<HWX_STATUS> RunSecondNode(const std::string& faults) {
    DIAX_ADAPTER_NODE* node =
        OpenNode(machinefiles::Changed(kSfpCard, {{"/cards/0/faults", faults}}), "opening.json");
    if (node == nullptr) return {};
    EXPECT_EQ(DiaxReleaseAdapter(node), HWX_STATUS_SUCCESS);
    accessesBeforeOpening_ = card().accesses();
    EXPECT_EQ(Reopen(node), HWX_STATUS_SUCCESS);
    DIAX_STOP_FLAG stop = 0;
    std::vector<HWX_STATUS> answers{DiaxTestFifo(node, &stop)};
    accessesAfterFifoTest_ = card().accesses();
    answers.push_back(DiaxTestMemoryShorts(node, &stop));
    return answers;
  }

  uint64_t accessesBeforeOpening_ = 0;
  uint64_t accessesAfterFifoTest_ = 0;
};

constexpr char kFromOpening[] = R"({"function": 0, "opening": true})";

TEST_F(OpeningCountTest, TheFaultLandsInsideTheChosenTestOfTheReopenedNode) {
  ASSERT_EQ(RunSecondNode("[]"), (std::vector<HWX_STATUS>{HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS}));
  // The second opening and its FIFO test, and one access more: the first of
  // the memory-shorts test. The first node's life is shorter: its count
  // never ends, and the second opening starts one afresh.
  const uint64_t count = accessesAfterFifoTest_ - accessesBeforeOpening_ + 1;
  EXPECT_EQ(RunSecondNode(StuckBitAfter(count, kFromOpening)),
            (std::vector<HWX_STATUS>{HWX_STATUS_SUCCESS, DIAX_FIFO_TEST_FAILED}));
  // A count of 0 lands at the opening itself.
  EXPECT_EQ(RunSecondNode(StuckBitAfter(0, kFromOpening)).front(), DIAX_FIFO_TEST_FAILED);
}

// On the machine alone: each mapping of the port's registers starts the
// count afresh, a mapping of another port's does not, and the fault lands
// once.
TEST(OpeningCountMachineTest, EachMappingOfThePortsRegistersStartsTheCountAfresh) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(
      machinefiles::Changed(kSfpCard, {{"/cards/0/faults", R"([{"fault": "vanish",
          "function": 0, "after_accesses": 3, "counted_from": {"function": 0, "opening": true}}])"}}),
      "opening.json");
  hwxsim::Card& card = *machine->FindCard("nic0");
  hwxsim::PciFunction& port0 = *card.function(0);
  const auto accessPort0 = [&](int times) {
    for (int access = 0; access < times; ++access) card.model().HandleRead(port0, 0, 0, 4);
  };
  accessPort0(5);
  EXPECT_FALSE(port0.vanished()) << "nothing counts before an opening";
  machine->memory().ReportMapping(port0.BarAddress(0));
  accessPort0(2);
  machine->memory().ReportMapping(port0.BarAddress(0));
  machine->memory().ReportMapping(card.function(1)->BarAddress(0));
  accessPort0(2);
  EXPECT_FALSE(port0.vanished()) << "two accesses since the latest opening";
  accessPort0(1);
  EXPECT_TRUE(port0.vanished());
}

}  // namespace
}  // namespace knobstest
