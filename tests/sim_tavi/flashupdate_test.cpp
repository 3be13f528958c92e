// The simulated t126's firmware update (FLFWUPDATE's handshake, the image
// adopted or refused), its flash's protected mode, ARBDBG, EECD's dump bit,
// and the OTP's readiness knobs, driven through the registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"
#include "machinefiles.h"

namespace taviflashupdatetest {
namespace {

using ::testing::HasSubstr;

// Drives a simulated card through its registers and checks what a firmware update, the flash and
// the OTP show there. BankImage, T126 and Machine build a machine file as text, Card loads it and
// reaches the one card's model, and each test then writes registers, moves the simulated clock and
// reads back. Nothing here waits in real time: an update goes on only as Advance moves the clock.
// Faults are part of the machine file, so a test that needs another fault builds another Card.
constexpr uint64_t kEecd = hwxsim::TaviModel::kEecd;
constexpr uint64_t kEerd = hwxsim::TaviModel::kEerd;
constexpr uint64_t kFla = 0x1C;
constexpr uint64_t kArbDebug = 0x12044;
constexpr uint64_t kFirmwareUpdate = 0x12108;
constexpr uint64_t kOtpData = 0x12120;
constexpr uint64_t kOtpControl = 0x12324;
constexpr uint32_t kDone = 1u << 29;
constexpr uint32_t kRefused = 1u << 30;
constexpr uint32_t kStart = 1u << 31;
constexpr uint64_t kSecond = 1000000000;

// Bank 0 of a t126 flash: valid, firmware at 16 KB, free area of 64 KB at
// 64 KB, checksum right; as "image" runs of a machine file.
std::string BankImage() {
  // Words 0x00-0x3F are the part the checksum covers. Words 0x40 and 0x41 are pushed after the sum
  // is taken, so changing them leaves the checksum right.
  std::vector<uint16_t> words(0x40, 0);
  words[0x10] = 0x8004;
  words[0x12] = 0x4000;
  uint16_t sum = 0;
  for (size_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + words[i]);
  // Makes the 0x40 words add up to 0xBABA modulo 0x10000. Here the sum is 0x8004 + 0x4000 =
  // 0xC004, so the last word wraps round to 0xFAB6.
  words[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  words.push_back(0x8010);  // word 0x40
  words.push_back(0x0010);  // word 0x41
  std::string bytes;
  // Each word goes out low byte first, in decimal because JSON has no hex numbers: 0x8004 becomes
  // "4, 128".
  for (const uint16_t word : words)
    bytes += (bytes.empty() ? "" : ", ") + std::to_string(word & 0xFF) + ", " +
             std::to_string(word >> 8);
  return R"([{"offset": 0, "bytes": [)" + bytes + "]}]";
}

// Both arguments are pasted in as raw JSON: settings must be an object and faults an array, "[]"
// for none. The name "lan0" is the one Card looks up.
std::string Machine(const std::string& settings, const std::string& faults) {
  return R"({"cards": [{"name": "lan0", "model": "tavi", "location": "0000:05:00", "settings": )" +
         settings + R"(, "faults": )" + faults + "}]}";
}

std::string T126(bool protectedMode = false) {
  return R"({"device": "0x1B50", "flash": {"bytes": "0x100000", "image": )" + BankImage() +
         (protectedMode ? R"(, "protected": true)" : "") + "}}";
}

struct Card {
  Card(const std::string& settings, const std::string& faults)
      : machine(hwxsim::LoadMachine(Machine(settings, faults), "tavi.json")),
        card(*machine->FindCard("lan0")),
        model(card.model<hwxsim::TaviModel>()) {}
  // Reads through function 0. Registers are in BAR 0, the default; FlashWord passes BAR 1 and a
  // width of 2.
  uint32_t Read(uint64_t offset, int bar = 0, unsigned width = 4) {
    return model.HandleRead(*card.function(0), bar, offset, width);
  }
  void Write(uint64_t offset, uint32_t value) {
    model.HandleWrite(*card.function(0), 0, offset, 4, value);
  }
  // Starts a read with bit 0 and the word number from bit 2 up, then takes the data from the upper
  // 16 bits. Word 0x10 is asked for as 0x41.
  uint16_t Eerd(uint32_t word) {
    Write(kEerd, word << 2 | 1);
    return static_cast<uint16_t>(Read(kEerd) >> 16);
  }
  uint16_t FlashWord(uint32_t word) { return static_cast<uint16_t>(Read(2 * word, 1, 2)); }
  void Advance(uint64_t nanoseconds) { machine->clock().Advance(nanoseconds); }

  // Must stay declared before card and model: members are initialised in this order, and both
  // references are reached through the loaded machine.
  std::unique_ptr<hwxsim::Machine> machine;
  hwxsim::Card& card;
  hwxsim::TaviModel& model;
};

TEST(TaviFirmwareUpdate, AnAcceptedImageNamesTheFreeAreaAndKeepsTheBankValid) {
  Card card(T126(), "[]");
  EXPECT_EQ(card.Read(kFirmwareUpdate), kDone) << "the last update finished";
  EXPECT_EQ(card.Read(kArbDebug) & (1u << 19), 1u << 19);
  EXPECT_EQ(card.Read(kFla) & (1u << 6), 0u);
  card.Write(kFirmwareUpdate, kStart);
  EXPECT_EQ(card.Read(kFirmwareUpdate), kStart) << "authenticating";
  // Half way through, the old pointer must still be in force; the update takes effect by the end
  // of the full second.
  card.Advance(kSecond / 2);
  EXPECT_EQ(card.Eerd(0x10), 0x8004);
  card.Advance(kSecond / 2);
  EXPECT_EQ(card.Read(kFirmwareUpdate), kDone);
  // The pointer now equals word 0x40, the free area's. EERD and the flash BAR are both checked,
  // since the new word must show through each.
  EXPECT_EQ(card.Eerd(0x10), 0x8010);
  EXPECT_EQ(card.FlashWord(0x10), 0x8010);
  uint16_t shadowSum = 0;
  uint16_t flashSum = 0;
  for (uint32_t word = 0; word < 0x40; ++word) {
    shadowSum = static_cast<uint16_t>(shadowSum + card.Eerd(word));
    flashSum = static_cast<uint16_t>(flashSum + card.FlashWord(word));
  }
  // Word 0x10 grew by 0x0C, so the sum stays 0xBABA only if the other words fell by as much.
  EXPECT_EQ(shadowSum, 0xBABA);
  EXPECT_EQ(flashSum, 0xBABA);
}

TEST(TaviFirmwareUpdate, KnobsRefuseStallOrLeaveTheLastUpdateAndDumpFailed) {
  Card refused(T126(), R"([{"fault": "authentication", "result": "refused"}])");
  refused.Write(kFirmwareUpdate, kStart);
  refused.Advance(kSecond);
  // A refused update still finishes: both bits are set, and only the second tells it from an
  // accepted one.
  EXPECT_EQ(refused.Read(kFirmwareUpdate), kDone | kRefused);
  EXPECT_EQ(refused.Eerd(0x10), 0x8004) << "word 0x10 left as it was";

  Card never(T126(), R"([{"fault": "authentication", "result": "never"}])");
  never.Write(kFirmwareUpdate, kStart);
  // Ten times what an accepted image needs, so a start bit still set means a stall and not a slow
  // update.
  never.Advance(10 * kSecond);
  EXPECT_EQ(never.Read(kFirmwareUpdate), kStart);

  Card unfinished(T126(), R"([{"fault": "update_unfinished"}])");
  EXPECT_EQ(unfinished.Read(kFirmwareUpdate), 0u);

  Card dump(T126(true), R"([{"fault": "dump_failed"}])");
  EXPECT_EQ(dump.Read(kEecd) & (1u << 26), 0u);
  EXPECT_EQ(dump.Read(kFla) & (1u << 6), 1u << 6) << "protected mode";
  Card fine(T126(), "[]");
  EXPECT_EQ(fine.Read(kEecd) & (1u << 26), 1u << 26);
}

TEST(TaviOtpKnobs, NeverReadyAndAUnitThatDoesNotTake) {
  const std::string t127 = R"({"device": "0x1B5C"})";
  Card busy(t127, R"([{"fault": "otp_never_ready"}])");
  busy.Write(kOtpControl, hwxsim::TaviModel::kOtpUnlock);
  EXPECT_EQ(busy.Read(kOtpControl), 5u);
  busy.Write(kOtpData, 1);
  EXPECT_EQ(busy.Read(kOtpData), 0u);

  Card stuck(t127, R"([{"fault": "otp_unit_stuck", "offset": 8}])");
  stuck.Write(kOtpControl, hwxsim::TaviModel::kOtpUnlock);
  stuck.Write(kOtpData + 8, 1);
  // With a second gone by, the zero read below can't be a write still under way. The unit at 12
  // then takes its bit, so the fault holds for the one unit only.
  stuck.Advance(kSecond);
  stuck.Write(kOtpData + 12, 1);
  EXPECT_EQ(stuck.Read(kOtpData + 8), 0u);
  EXPECT_EQ(stuck.Read(kOtpData + 12), 1u);
}

TEST(TaviFlashUpdateMachineFiles, KnobsRefusedWhereThePartIsMissing) {
  // Gives the loader's message for a machine file that must not load. The first and third cases
  // lack the part the fault acts on; the second and fourth have the part but give a bad value.
  const auto error = [](const std::string& settings, const std::string& faults) {
    return machinefiles::LoadError(Machine(settings, faults), "tavi.json");
  };
  EXPECT_THAT(error(R"({"device": "0x1A00"})", R"([{"fault": "otp_never_ready"}])"),
              HasSubstr("the card has no OTP"));
  EXPECT_THAT(error(R"({"device": "0x1B5C"})", R"([{"fault": "otp_unit_stuck", "offset": 6}])"),
              HasSubstr("a multiple of 4"));
  EXPECT_THAT(error(R"({"device": "0x1B5C"})", R"([{"fault": "dump_failed"}])"),
              HasSubstr("no flash that takes firmware updates"));
  EXPECT_THAT(error(T126(), R"([{"fault": "authentication", "result": "maybe"}])"),
              HasSubstr("expected \"refused\" or \"never\""));
}

}  // namespace
}  // namespace taviflashupdatetest
