// End to end under faults: TARN-sim runs on machine files whose cards carry
// the simulated parts' faults, and the tests check the tool's exit code and
// messages and every card's NVM word by word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <sstream>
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
  ASSERT_NE(cardA[0x3F], T312NvmChecksum(cardA));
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
  EXPECT_NE(expected[0x3F], T312NvmChecksum(expected));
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

// ---------------------------------------------------------------------------
// The fault knobs of the machine files, one run each. Card A (its free words
// used, so that every page written shows) needs the update and carries the
// fault; card B needs it too and has none. The tool works in list order, so
// a failure at card A leaves card B untouched.

const std::string kWriteFailure = "Buffered EEPROM write failure...Adapter NVM update failed\n";

class Faults : public ToolTest {
 protected:
  std::vector<uint16_t> CardABefore() { return MachineNvm("card-a-used"); }
  std::vector<uint16_t> CardAUpdated() { return UpdatedCard(CardABefore(), kKeptOfCardA); }
  std::vector<uint16_t> CardBUpdated() { return UpdatedCard(MachineNvm("card-b"), kKeptOfCardB); }

  // The run stopped in card A's write: the chunks it logged as written are
  // there, and the image ends at a page inside the chunk that failed.
  void ExpectCardAWrittenUntilTheFault(const Outcome& run) {
    const std::string log = File("update.log");
    const size_t written = Count(log, "Successfully wrote 1024 bytes");
    const size_t tried = Count(log, "Writing 1024 bytes at offset");
    EXPECT_EQ(tried, written + 1);
    EXPECT_THAT(run.out, EndsWith("Updating NVM, device 1 of 2... " + std::string(tried, '.')));
    EXPECT_THAT(log, Not(HasSubstr("Checksum updated.")));
    uint32_t reached = 0;
    EXPECT_TRUE(WrittenUpToAPage(Nvm("nic0"), CardABefore(), SentImage(CardABefore(), kKeptOfCardA),
                                 &reached));
    EXPECT_GE(reached, written * 1024);
    EXPECT_LT(reached, tried * 1024);
  }
};

// Faults that end the run in card A's write, with the tool's write failure:
// card A holds what its part finished (nothing when no write got through),
// card B is untouched.
struct WriteFault {
  std::string name;
  std::string machine;
};

void PrintTo(const WriteFault& fault, std::ostream* out) { *out << fault.name; }

class WriteFaults : public Faults, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaults, EndTheRunWithAWriteFailure) {
  const Outcome run = Tarn(GetParam().machine, {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_THAT(run.out, HasSubstr(Table({"U", "S", "U", "S"})));
  EXPECT_EQ(run.err, kWriteFailure);
  ExpectCardAWrittenUntilTheFault(run);
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));
}

INSTANTIATE_TEST_SUITE_P(Knobs, WriteFaults,
                         ::testing::Values(
                             // Mid-update, by the model's count of register accesses or by time.
                             WriteFault{"FunctionVanishes", "fault-vanish"},
                             WriteFault{"SlotLosesPower", "fault-slot-power"},
                             WriteFault{"RegisterAccessFails", "fault-register"},
                             WriteFault{"EepromHangs", "fault-eeprom-hang"},
                             // From the start: the first write gets nowhere.
                             WriteFault{"FirmwareNeverGivesTheSemaphore",
                                        "fault-firmware-semaphore"},
                             WriteFault{"DriverNeverGivesTheSemaphore", "fault-driver-semaphore"},
                             WriteFault{"EepromLinesNeverGranted", "fault-grant"}),
                         [](const auto& info) { return info.param.name; });

// Faults the update gets through: both cards end updated.
class Weathered : public Faults, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(Weathered, BothCardsAreUpdated) {
  const Outcome run = Tarn(GetParam().machine, {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.out, EndsWith(Written(2) + Summary(4, 2)));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameWords(Nvm("nic0"), CardAUpdated()));
  EXPECT_TRUE(SameWords(Nvm("nic1"), CardBUpdated()));
}

INSTANTIATE_TEST_SUITE_P(Knobs, Weathered,
                         ::testing::Values(
                             // Held by another agent for a while, then given.
                             WriteFault{"SemaphoreHeldForAWhile", "fault-semaphore-held"},
                             WriteFault{"EepromLinesHeldForAWhile", "fault-grant-held"},
                             // The page-size trial does not read back as any page size: every word
                             // goes out in a write cycle of its own, which lands.
                             WriteFault{"PartialPagesFromTheStart", "fault-partial-pages"}),
                         [](const auto& info) { return info.param.name; });

// The tool never programs or erases the flash: its faults do not touch the
// update, and the flash keeps its contents.
TEST_F(Faults, FlashFaultsLeaveTheFlashAsItWas) {
  const Outcome run = Tarn("fault-flash", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.out, EndsWith(Written(2) + Summary(4, 2)));
  EXPECT_TRUE(SameWords(Nvm("nic0"), CardAUpdated()));
  EXPECT_TRUE(SameWords(Nvm("nic1"), CardBUpdated()));
  std::vector<uint8_t> flash(0x100000, 0xFF);
  const uint8_t first[] = {0x5A, 0xA5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const uint8_t second[] = {0x10, 0x20, 0x30, 0x40};
  std::copy(std::begin(first), std::end(first), flash.begin());
  std::copy(std::begin(second), std::end(second), flash.begin() + 0x8000);
  EXPECT_EQ(Blob("nic0.flash.bin"), flash);
}

TEST_F(Faults, AReadThatNeverFinishesStopsTheCardBeforeAnyWrite) {
  const Outcome run = Tarn("fault-read", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_THAT(run.out, EndsWith("Updating NVM, device 1 of 2... "));
  EXPECT_EQ(run.err,
            "HwxReadEeprom failed.\nCannot preserve user settings.\nAdapter NVM update failed\n");
  EXPECT_THAT(File("update.log"), Not(HasSubstr("Writing 1024 bytes")));
  EXPECT_TRUE(SameWords(Nvm("nic0"), CardABefore()));
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));
}

// The words of a card's EEPROM that the exported operation log shows
// programmed, applied in order to what the card held before.
std::vector<uint16_t> ApplyLoggedWrites(std::vector<uint16_t> nvm, const std::string& log,
                                        const std::string& card) {
  std::istringstream lines(log);
  const std::string prefix = "device=" + card + " function=-1 kind=eeprom-write ";
  for (std::string line; std::getline(lines, line);) {
    if (line.find(prefix) == std::string::npos) continue;
    unsigned long address = 0;
    unsigned long value = 0;
    const size_t at = line.find("address=");
    if (std::sscanf(line.c_str() + at, "address=%lx value=%lx", &address, &value) != 2 ||
        address >= nvm.size()) {
      ADD_FAILURE() << "cannot read " << line;
      continue;
    }
    nvm[address] = static_cast<uint16_t>(value);
  }
  return nvm;
}

// A power loss mid-update kills the run; the state folder holds card A as
// its part had programmed it by then, word for word what the exported
// operation log shows. A rerun repairs it.
TEST_F(Faults, APowerLossMidUpdateKillsTheRunAndARerunRepairsTheCard) {
  const Outcome run = Tarn("fault-power-loss", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 128 + 9);
  const std::string log = File("operations.log");
  EXPECT_TRUE(SameWords(Nvm("nic0"), ApplyLoggedWrites(CardABefore(), log, "nic0")));
  uint32_t reached = 0;
  EXPECT_TRUE(WrittenUpToAPage(Nvm("nic0"), CardABefore(), SentImage(CardABefore(), kKeptOfCardA),
                               &reached));
  EXPECT_GT(reached, 1024u);
  EXPECT_LT(reached, 16384u);
  EXPECT_THAT(log, Not(HasSubstr("device=nic1")));
  EXPECT_THAT(log, Not(HasSubstr("kind=program-run"))) << "the tool runs no program";
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));

  const Outcome rerun = Tarn("a-and-b", {"-auto"}, "");
  EXPECT_EQ(rerun.exitCode, 1);
  EXPECT_THAT(rerun.out, EndsWith(Written(2) + Summary(4, 2)));
  EXPECT_TRUE(SameWords(Nvm("nic0"), CardAUpdated()));
  EXPECT_TRUE(SameWords(Nvm("nic1"), CardBUpdated()));
}

// Write faults that the part does not report: the chunk's read-back shows
// them, the run ends with the tool's write failure before the checksum is
// recomputed (so the card's checksum does not fit the wrong words), and card
// B is untouched.
class SilentFaults : public Faults {
 protected:
  // Runs the machine; card A's pages before the chunk that failed hold the
  // image. Answers what card A holds.
  std::vector<uint16_t> ExpectVerifyFailure(const std::string& machine, uint32_t* failedChunk) {
    const Outcome run = Tarn(machine, {"-auto"}, "");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.err, kWriteFailure);
    const std::string log = File("update.log");
    EXPECT_THAT(log, HasSubstr("Verify failed at offset "));
    EXPECT_THAT(log, Not(HasSubstr("Checksum updated.")));
    const size_t written = Count(log, "Successfully wrote 1024 bytes");
    EXPECT_EQ(Count(log, "Writing 1024 bytes at offset"), written + 1);
    *failedChunk = static_cast<uint32_t>(written);
    EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));
    return Nvm("nic0");
  }
};

// A write-protected part is refused by the library before anything is sent:
// the first chunk's write answers the failure and the card keeps its NVM.
TEST_F(Faults, AWriteProtectedPartIsRefusedBeforeAnyWrite) {
  const Outcome run = Tarn("fault-write-protect", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.err, kWriteFailure);
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("HwxWriteEepromBuffer16 failed with code c86a200c"));
  EXPECT_THAT(log, Not(HasSubstr("Checksum updated.")));
  EXPECT_EQ(Count(log, "Successfully wrote 1024 bytes"), 0u);
  EXPECT_TRUE(SameWords(Nvm("nic0"), CardABefore()));
  EXPECT_TRUE(SameWords(Nvm("nic1"), MachineNvm("card-b")));
}

// The first chunk holds the image but for the stuck bit; the checksum word is
// the image's, which does not fit it.
TEST_F(SilentFaults, AStuckBitStopsTheUpdateBeforeTheChecksum) {
  uint32_t chunk = 0;
  const std::vector<uint16_t> actual = ExpectVerifyFailure("fault-stuck-bit", &chunk);
  EXPECT_EQ(chunk, 0u);
  const std::vector<uint16_t> before = CardABefore();
  std::vector<uint16_t> expected = SentImage(before, kKeptOfCardA);
  std::copy(before.begin() + 1024, before.end(), expected.begin() + 1024);
  expected[0x29] |= 0x0008;
  EXPECT_TRUE(SameWords(actual, expected));
  EXPECT_NE(T312NvmChecksum(actual), actual[0x3F]);
  EXPECT_THAT(File("update.log"), HasSubstr("Verify failed at offset 29: wrote "));
}

// Pages written after the fault set in hold only their first 4 words: the
// chunk where that began fails, and nothing after it is written.
TEST_F(SilentFaults, PartialPagesStopTheUpdateInTheChunkTheyBeganIn) {
  uint32_t chunk = 0;
  const std::vector<uint16_t> actual = ExpectVerifyFailure("fault-partial-pages-later", &chunk);
  EXPECT_GT(chunk, 0u);
  EXPECT_LT(chunk, 16u);
  const std::vector<uint16_t> before = CardABefore();
  const std::vector<uint16_t> sent = SentImage(before, kKeptOfCardA);
  ASSERT_EQ(actual.size(), sent.size());
  const uint32_t chunkEnd = (chunk + 1) * 1024;
  // The first page of the failing chunk that does not hold the whole image.
  uint32_t page = chunk * 1024;
  while (page < chunkEnd &&
         std::equal(actual.begin() + page, actual.begin() + page + 32, sent.begin() + page))
    page += 32;
  ASSERT_LT(page, chunkEnd);
  std::vector<uint16_t> expected = sent;
  for (uint32_t first = page; first < chunkEnd; first += 32)
    std::copy(before.begin() + first + 4, before.begin() + first + 32,
              expected.begin() + first + 4);
  std::copy(before.begin() + chunkEnd, before.end(), expected.begin() + chunkEnd);
  EXPECT_TRUE(SameWords(actual, expected));
}

}  // namespace
}  // namespace tooltest
