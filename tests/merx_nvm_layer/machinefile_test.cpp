// NVM-writing faults set by machine files alone: each card's fault makes the
// buffer write or the checksum update answer a failure through the public
// API, and a fault that ends within the run lets a second write hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "nvmlayertest.h"

namespace {

constexpr UINT32 kFirst = 0x40;
constexpr UINT32 kCount = 16;
// Faults that end: held for 1,000 s of virtual time, longer than the
// library takes to open the card and to give up.
constexpr uint64_t kHold = 1000000000000;
const char* const kHeld = R"(, "hold_nanoseconds": "1000000000000"})";

// The settings of each generation's card: a T312 with its EEPROM, and the
// T314 and T315 copper cards whose NVM lives in a writable flash part.
const char* const kT312 = R"({"device": "0x7312"})";
// The T314's second bank holds a programmed byte, so that a commit whose
// erase does not take cannot program it.
const char* const kT314 = R"({"device": "0x7340", "role": "copper",
    "flash": {"status": 0, "image": [{"offset": "0x1010", "bytes": [0]}]}})";
const char* const kT315 = R"({"device": "0x7350", "role": "copper", "flash": {"status": 0}})";

std::string Machine(const std::string& settings, const std::string& fault) {
  return R"({"cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00", "settings": )" +
         settings + R"(, "faults": [)" + fault + "]}]}";
}

struct KnobCase {
  std::string name;
  const char* settings;
  std::string fault;
  // The fault ends within the run (its hold, or its count): after it a
  // second write and commit hold.
  bool ends;
};

class MachineFileKnobTest : public cardtest::MachineFileTest,
                            public ::testing::WithParamInterface<KnobCase> {};

TEST_P(MachineFileKnobTest, TheFileAloneMakesTheWriteOrTheCommitFail) {
  const KnobCase& c = GetParam();
  Load(Machine(c.settings, c.fault));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> data(kCount);
  for (UINT32 i = 0; i < kCount; ++i) data[i] = static_cast<UINT16>(0x1200 + i);

  const HWX_STATUS write = HwxWriteEepromBuffer16(handle, kFirst, kCount, data.data());
  const HWX_STATUS commit = HwxUpdateEepromChecksum(handle);
  EXPECT_TRUE(write != HWX_STATUS_SUCCESS || commit != HWX_STATUS_SUCCESS)
      << "write " << std::hex << write << ", commit " << commit;
  if (!c.ends) return;

  loaded().clock().Advance(kHold);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, kFirst, kCount, data.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  std::vector<UINT16> read(kCount);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, kFirst, kCount, read.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, data);
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, MachineFileKnobTest,
    ::testing::Values(
        KnobCase{"T312WriteProtected", kT312,
                 std::string(R"({"fault": "eeprom_write_protect")") + kHeld, true},
        KnobCase{"T312BlockProtected", kT312,
                 std::string(R"({"fault": "eeprom_block_protect", "blocks": 3)") + kHeld, true},
        KnobCase{"T312RefusedWrites", kT312, R"({"fault": "eeprom_refused_writes", "writes": 2})",
                 true},
        KnobCase{"T314EndlessCommits", kT314,
                 std::string(R"({"fault": "endless_commits")") + kHeld, false},
        KnobCase{"T314SlowCommits", kT314,
                 R"({"fault": "slow_commits", "nanoseconds": "200000000000"})", false},
        KnobCase{"T314KeptBank", kT314, std::string(R"({"fault": "kept_shadow_bank")") + kHeld,
                 true},
        KnobCase{"T314PowerLoss", kT314, R"({"fault": "flash_power_loss", "operations": 1})",
                 false},
        KnobCase{"T314ProgramFaultAt", kT314,
                 std::string(R"({"fault": "flash_program_fault", "address": "0x1080")") + kHeld,
                 true},
        KnobCase{"T314EraseError", kT314, std::string(R"({"fault": "flash_erase_error")") + kHeld,
                 true},
        KnobCase{"T315ProgramFaultAt", kT315,
                 std::string(R"({"fault": "flash_program_fault", "address": "0x80")") + kHeld,
                 true},
        KnobCase{"T315EndlessCommits", kT315,
                 std::string(R"({"fault": "endless_commits")") + kHeld, false},
        KnobCase{"T315PowerLoss", kT315, R"({"fault": "flash_power_loss", "operations": 1})",
                 false},
        KnobCase{"T315FirmwareDisabled", kT315,
                 std::string(R"({"fault": "firmware_disabled")") + kHeld, true},
        KnobCase{"T315FirmwareNeverFinishes", kT315,
                 R"({"fault": "firmware_never_finishes", "commands": 1})", true},
        KnobCase{"T315FirmwareWithholdsStatus", kT315,
                 R"({"fault": "firmware_withholds_status", "commands": 1})", true},
        KnobCase{"T315CommitRefused", kT315,
                 std::string(R"({"fault": "firmware_forced_status", "command": "0x36", "status": 0)") +
                     kHeld,
                 true},
        KnobCase{"T315FirmwareSlow", kT315,
                 std::string(R"({"fault": "firmware_slow", "nanoseconds": 600000000)") + kHeld,
                 true}),
    casenames::ByName{});

using NvmFileTest = cardtest::MachineFileTest;

// Write faults a T312's part does not report, set by the file alone: the
// library reads each page back and answers the write failure; no word
// outside the range (the MAC words among them) changes, and once the fault
// has ended a second write of the same words holds.
constexpr UINT32 kStuckWord = 0x45;  // the stuck bit's word and bit, as the file says
constexpr UINT16 kStuckBit = 0x8;

struct SilentFault {
  std::string name;
  std::string fault;
};

class SilentWriteFaultFileTest : public cardtest::MachineFileTest,
                                 public ::testing::WithParamInterface<SilentFault> {};

TEST_P(SilentWriteFaultFileTest, TheWriteAnswersTheFailureAndASecondWriteRepairs) {
  Load(Machine(kT312, GetParam().fault));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  const std::vector<UINT16> before = nvmlayer::ReadWholeNvm(handle);
  // Every word differs from what the card holds, in every bit but the stuck
  // one's bit, which is 0.
  std::vector<UINT16> data(kCount);
  for (UINT32 i = 0; i < kCount; ++i) data[i] = static_cast<UINT16>(~before[kFirst + i]);
  data[kStuckWord - kFirst] &= static_cast<UINT16>(~kStuckBit);

  EXPECT_EQ(HwxWriteEepromBuffer16(handle, kFirst, kCount, data.data()),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  const std::vector<UINT16> after = nvmlayer::ReadWholeNvm(handle);
  ASSERT_EQ(after.size(), before.size());
  for (UINT32 word = 0; word < before.size(); ++word)
    if (word < kFirst || word >= kFirst + kCount) {
      ASSERT_EQ(after[word], before[word]) << "word " << word;
    }

  loaded().clock().Advance(kHold);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, kFirst, kCount, data.data()), HWX_STATUS_SUCCESS);
  std::vector<UINT16> read(kCount);
  ASSERT_EQ(HwxReadEepromBuffer16(handle, kFirst, kCount, read.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, data);
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, SilentWriteFaultFileTest,
    ::testing::Values(
        // The opening's EEPROM detection writes some words before the range.
        SilentFault{"WriteFailuresAfterFourWords",
                    std::string(R"({"fault": "eeprom_write_failures", "after_words": 4)") + kHeld},
        SilentFault{"StuckBit",
                    std::string(R"({"fault": "eeprom_stuck_bit", "word": "0x45", "bit": 3, "level": 1)") + kHeld}),
    casenames::ByName{});

// SMBI held for good by another driver: a T314 waits for it and answers the
// failure; the same card with the file's debug mode leaves SMBI alone.
class DebugModeFileTest : public cardtest::MachineFileTest,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(DebugModeFileTest, OnlyTheFilesDebugModeT314WritesPastAHeldSmbi) {
  const bool debugMode = GetParam();
  const std::string settings =
      R"({"device": "0x7340", "role": "copper", "flash": {"status": 0}, "debug_mode": )" +
      std::string(debugMode ? "true" : "false") + "}";
  Load(Machine(settings, R"({"fault": "semaphore", "register": "swsm", "bits": 1})"));
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  UINT16 word = 0xA5A5;
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, kFirst, 1, &word) == HWX_STATUS_SUCCESS, debugMode);
  EXPECT_EQ(card().shadowRam()[kFirst] == 0xA5A5, debugMode);
}

INSTANTIATE_TEST_SUITE_P(Modes, DebugModeFileTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DebugMode" : "NormalMode");
});

}  // namespace
