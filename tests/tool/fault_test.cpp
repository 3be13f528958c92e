// End to end under faults: TARN-sim runs on machine files whose cards carry
// the simulated parts' faults, and the tests check the tool's exit code and
// messages and every card's NVM word by word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t kLastWord = 0x3FFF;
constexpr uint16_t kTrialWord = 0xA5A5;

// Card A with a bad checksum, whose EEPROM hangs during the scan's detection;
// card B needs the update. The detection cannot find the size, so none is
// guessed: card A shows as too small on both functions and is never offered
// or written, whatever the answer.
struct DetectionHang {
  std::string name;
  std::string machine;
  bool trialWordLeft;  // the part hung before the last word was restored
  bool automatic;
};

void PrintTo(const DetectionHang& hang, std::ostream* out) { *out << hang.name; }

class DetectionHangs : public ToolTest, public ::testing::WithParamInterface<DetectionHang> {};

TEST_P(DetectionHangs, LeaveTheCardUnsizedAndUnwritten) {
  const DetectionHang& hang = GetParam();
  const Outcome run =
      hang.automatic ? Tarn(hang.machine, {"-auto"}, "") : Tarn(hang.machine, {}, "n\n");
  EXPECT_EQ(run.exitCode, 1);
  const std::string head = kBanner + "Scanning...\n" + Table({"x", "x", "U", "S"}) +
                           "Current Drosk/Varek firmware version 0108/4.21\n";
  EXPECT_EQ(run.out,
            hang.automatic ? head + Written(1) + Summary(4, 1) : head + kPrompt + Summary(4, 0));
  EXPECT_EQ(run.err, "");
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("1. EEPROM size: 0 words\n\n"
                             "The eeprom on this device is too small.  Size: 0 Required: 16384\n"));
  EXPECT_THAT(log, HasSubstr("2. EEPROM size: 0 words\n\n"));
  EXPECT_THAT(log, Not(HasSubstr("EEPROM size: 32768 words")));

  // The part hung in its next write cycle, which never programmed anything.
  std::vector<uint16_t> cardA = MachineNvm("card-a-bad-checksum");
  ASSERT_NE(cardA[0x3F], Checksum(cardA));
  ASSERT_NE(cardA[kLastWord], kTrialWord);
  if (hang.trialWordLeft) cardA[kLastWord] = kTrialWord;
  EXPECT_TRUE(SameWords(Nvm("nic0"), cardA));
  EXPECT_TRUE(SameWords(Nvm("nic1"), hang.automatic
                                         ? UpdatedCard(MachineNvm("card-b"), kKeptOfCardB)
                                         : MachineNvm("card-b")));
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, DetectionHangs,
    ::testing::Values(
        // In restoring the trial word.
        DetectionHang{"AfterOneCycleAnsweredNo", "detection-hang-1", true, false},
        DetectionHang{"AfterOneCycleAutomatic", "detection-hang-1", true, true},
        // In writing the size probe's marker.
        DetectionHang{"AfterTwoCyclesAnsweredNo", "detection-hang-2", false, false},
        DetectionHang{"AfterTwoCyclesAutomatic", "detection-hang-2", false, true},
        // In restoring the size probe's marker.
        DetectionHang{"AfterThreeCyclesAnsweredNo", "detection-hang-3", true, false},
        DetectionHang{"AfterThreeCyclesAutomatic", "detection-hang-3", true, true}),
    [](const auto& info) { return info.param.name; });

// Card A's EEPROM hangs in the last write of its update, the image's last
// page or the checksum word: the write that the part never finished fails,
// the tool takes its failure path, card B is not touched, and a rerun once
// the part works again repairs card A.
struct WriteHang {
  std::string name;
  std::string machine;
  std::string err;
  size_t chunksWritten;
  bool lastPageWritten;
};

void PrintTo(const WriteHang& hang, std::ostream* out) { *out << hang.name; }

class WriteHangs : public ToolTest, public ::testing::WithParamInterface<WriteHang> {};

TEST_P(WriteHangs, FailTheUpdateAndARerunRepairsTheCard) {
  const WriteHang& hang = GetParam();
  const Outcome run = Tarn(hang.machine, {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_THAT(run.out, HasSubstr(Table({"U", "S", "U", "S"})));
  EXPECT_THAT(run.out, Not(HasSubstr("device 2 of 2")));
  EXPECT_THAT(run.out, Not(HasSubstr("restart")));
  EXPECT_EQ(run.err, hang.err);
  const std::string log = File("update.log");
  EXPECT_EQ(Count(log, "Successfully wrote 1024 bytes"), hang.chunksWritten);
  EXPECT_THAT(log, Not(HasSubstr("Checksum updated.")));

  // Everything the part finished is there; the checksum word is the image's
  // own, which does not fit the card's kept ranges.
  const std::vector<uint16_t> before = MachineNvm("card-a");
  std::vector<uint16_t> expected = SentImage(before, kKeptOfCardA);
  if (!hang.lastPageWritten)
    for (uint32_t index = 0x3FE0; index <= kLastWord; ++index) expected[index] = before[index];
  EXPECT_TRUE(SameWords(Nvm("nic0"), expected));
  EXPECT_NE(expected[0x3F], Checksum(expected));
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));

  const Outcome rerun = Tarn("a-and-b", {"-auto"}, "");
  EXPECT_EQ(rerun.exitCode, 1);
  EXPECT_THAT(rerun.out, HasSubstr(Table({"U", "S", "U", "S"})));
  EXPECT_THAT(rerun.out, EndsWith(Written(2) + Summary(4, 2)));
  EXPECT_TRUE(SameWords(Nvm("nic0"), UpdatedCard(before, kKeptOfCardA)));
  EXPECT_TRUE(SameWords(Nvm("nic1"), UpdatedCard(MachineNvm("card-b"), kKeptOfCardB)));
}

INSTANTIATE_TEST_SUITE_P(
    LastWrites, WriteHangs,
    ::testing::Values(WriteHang{"InTheLastPage", "last-page-hang",
                                "Buffered EEPROM write failure...Adapter NVM update failed\n", 15,
                                false},
                      WriteHang{"InTheChecksumWord", "checksum-hang",
                                "Error while updating the EEPROM/NVM checksum.\n"
                                "Adapter NVM update failed\n",
                                16, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tooltest
