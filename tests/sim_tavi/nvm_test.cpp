// The simulated 1G controllers' serial EEPROM beyond its lines: each word
// programmed is logged and kept in the state folder, so that the next
// machine starts from it; the knobs that stop the grant, a read or a write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/oplog.h"
#include "hwxsim/tavi.h"
#include "taviports.h"

namespace tavi_nvm {

using hwxsim::TaviConfig;
using hwxsim::TaviModel;

constexpr uint64_t kMillisecond = 1'000'000;
constexpr uint64_t kEecd = TaviModel::kEecd;
constexpr uint32_t kReq = TaviPorts::kReq;
constexpr uint32_t kGnt = TaviPorts::kGnt;

// A folder of its own for a test's state, removed after it.
struct StateFolder {
  StateFolder() {
    // A writable array, because mkdtemp replaces the X's in place. If it fails the constructor
    // throws, and the destructor, which deletes by path, then does not run.
    char pattern[] = "/tmp/hwxsim-tavi-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no state folder");
    path = pattern;
  }
  ~StateFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

struct PartCase {
  const char* name;
  TaviConfig config;
  // Two bytes a word, so 256 words make 512.
  size_t bytes;  // the part's, as the state folder keeps them
};

// Word 0 is written: the next machine's receive address 0 comes from it.
void WriteWord0(TaviCard& lan, uint16_t value) {
  if (lan.model.microwireEeprom()) {
    lan.delayNanoseconds = 50000;
    // A failed ASSERT returns only from this helper; the calling test goes on to its own check of
    // the log.
    ASSERT_TRUE(lan.WriteMicrowire(0, value, 8, true));
  } else {
    lan.WriteSpi(0, value);
    // The write cycle runs on the machine's clock, so the word counts as programmed only after
    // time has passed there.
    lan.machine.clock().Advance(10 * kMillisecond);
  }
}

TEST(TaviEepromState, EveryWordProgrammedIsLoggedAndOutlivesTheMachine) {
  const std::vector<PartCase> cases = {
      {"T101 Microwire", {.device = 0x1908, .eeprom = {.words = 256}}, 512},
      {"T123 SPI", {.device = 0x1B20, .eeprom = {.words = 1024}}, 2048},
  };
  for (const PartCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Declared outside the inner block so that the folder outlives the first machine, and before
    // the second card so that it is removed last.
    StateFolder folder;
    {
      TaviCard first(test.config);
      // Has to come before the write. Nothing here calls SaveState, so the file checked below can
      // come only from keeping the state as it changes.
      first.machine.KeepState(folder.path);
      WriteWord0(first, 0xBEEF);
      const std::vector<hwxsim::Operation> written =
          first.machine.log().Select(hwxsim::OperationKind("eeprom-write"), "nic");
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0].address, 0u);
      EXPECT_EQ(written[0].value, 0xBEEFu);
      EXPECT_EQ(written[0].width, 2u);
      EXPECT_FALSE(written[0].failed);
    }
    EXPECT_EQ(std::filesystem::file_size(folder.path / "nic.eeprom.bin"), test.bytes)
        << "kept as it was programmed";
    TaviCard second(test.config);
    second.machine.LoadState(folder.path);
    EXPECT_EQ(second.Read(0x5400) & 0xFFFF, 0xBEEFu) << "receive address 0 from it";
    // The T101 has no EERD, so only the T123 is read back this way.
    if (second.model.generation().eerd) {
      EXPECT_EQ(second.ReadEerd(0), 0xBEEF);
    }
  }
}

TEST(TaviEepromState, APartOfAnotherSizeRefusesTheFolder) {
  StateFolder folder;
  // A temporary is enough: SaveState writes the whole part, 256 words in 512 bytes, though nothing
  // was programmed.
  TaviCard(TaviConfig{.device = 0x1908, .eeprom = {.words = 256}}).machine.SaveState(folder.path);
  TaviCard smaller(TaviConfig{.device = 0x1908});
  // Caught by hand because the exact text matters, with both sizes in it; ADD_FAILURE reports a
  // load that throws nothing.
  try {
    smaller.machine.LoadState(folder.path);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "nic.eeprom.bin holds 512 bytes; the card's part holds 128");
  }
}

// Machine files: a "tavi" card with faults.
std::string WithFaults(const std::string& settings, const std::string& faults) {
  // Both arguments are pasted in as they are, so settings must be a JSON object and faults a JSON
  // array, which is [] for a card without faults.
  return R"({"cards": [{"name": "nic", "model": "tavi", "location": "0000:03:00", "settings": )" +
         settings + R"(, "faults": )" + faults + "}]}";
}

TEST(TaviEepromFaults, EachKnobShowsItsEffect) {
  TaviFileCard grant(WithFaults(R"({"device": "0x1A00"})",
                            R"([{"fault": "eeprom_grant", "hold_nanoseconds": 1000000}])"));
  // Written once: the request stays pending through the hold and is granted afterwards without
  // another write.
  grant.Write(kEecd, kReq);
  EXPECT_EQ(grant.Read(kEecd) & kGnt, 0u) << "no grant";
  grant.machine->clock().Advance(2 * kMillisecond);
  EXPECT_EQ(grant.Read(kEecd) & kGnt, kGnt) << "after the hold";

  TaviFileCard read(WithFaults(R"({"device": "0x1B20", "nvm": [{"offset": 0, "words": [1, 2, 3]}]})",
                           R"([{"fault": "eeprom_read_fault", "word": 1}])"));
  // Words 0 and 2 show that the fault is confined to EERD reads of word 1.
  EXPECT_EQ(read.ReadEerd(0), 1);
  EXPECT_EQ(read.ReadEerd(1), std::nullopt) << "done never sets";
  EXPECT_EQ(read.ReadEerd(2), 3);
  EXPECT_EQ(read.ReadSpi(1), 2) << "the lines still read it";

  TaviFileCard microwire(WithFaults(R"({"device": "0x1908", "eeprom": {"words": 256}})",
                                R"([{"fault": "nvm_write_stuck"}])"));
  microwire.delayNanoseconds = 50000;
  EXPECT_FALSE(microwire.WriteMicrowire(5, 0x1234, 8, true)) << "data out never rises";
  microwire.machine->clock().Advance(100 * kMillisecond);
  // Still the erased value, as nothing was programmed.
  EXPECT_EQ(microwire.model.microwireEeprom()->Word(5), 0xFFFF);
  EXPECT_TRUE(microwire.machine->log().Select(hwxsim::OperationKind("eeprom-write")).empty());

  TaviFileCard spi(WithFaults(R"({"device": "0x1B20"})", R"([{"fault": "nvm_write_stuck"}])"));
  spi.WriteSpi(5, 0x1234);
  // Ten times what WriteWord0 allows an SPI write, so a part still busy is not just slow.
  spi.machine->clock().Advance(100 * kMillisecond);
  EXPECT_TRUE(spi.model.spiEeprom()->busy());
  EXPECT_EQ(spi.ReadEerd(5), std::nullopt) << "EERD waits for a write cycle that never ends";

  // The T111's word 0x12 is locked while EECD reports a valid NVM (bit 8).
  TaviFileCard valid(WithFaults(R"({"device": "0x1A00"})", "[]"));
  EXPECT_NE(valid.Read(kEecd) & 0x100, 0u);
  // Word 0x13 gets the same value as a control, which shows that the lock covers 0x12 and not
  // writing in general. The wait between the two keeps the second write from meeting a part still
  // busy with the first.
  valid.WriteSpi(0x12, 0x4C11);
  valid.machine->clock().Advance(100 * kMillisecond);
  valid.WriteSpi(0x13, 0x4C11);
  valid.machine->clock().Advance(100 * kMillisecond);
  EXPECT_EQ(valid.ReadEerd(0x12), 0xFFFF) << "locked";
  EXPECT_EQ(valid.ReadEerd(0x13), 0x4C11);
  TaviFileCard invalid(
      WithFaults(R"({"device": "0x1A00"})", R"([{"fault": "nvm_reported_invalid"}])"));
  EXPECT_EQ(invalid.Read(kEecd) & 0x100, 0u);
  // With the valid bit clear the lock is off, and the same write that was ignored above now stays.
  invalid.WriteSpi(0x12, 0x4C11);
  invalid.machine->clock().Advance(100 * kMillisecond);
  EXPECT_EQ(invalid.ReadEerd(0x12), 0x4C11) << "not locked";
}

TEST(TaviEepromFaults, ACardWithoutThePartRefusesThem) {
  // The last entry is of another kind: the T111 does have an EERD, and is refused because the
  // fault names no word.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {WithFaults(R"({"device": "0x1C40"})", R"([{"fault": "eeprom_grant"}])"),
       "a vnq_wkr has no serial EEPROM"},
      {WithFaults(R"({"device": "0x1B5C"})", R"([{"fault": "nvm_write_stuck"}])"),
       "a t127 has no serial EEPROM"},
      {WithFaults(R"({"device": "0x1B5C"})", R"([{"fault": "nvm_reported_invalid"}])"),
       "a t127 has no serial EEPROM"},
      {WithFaults(R"({"device": "0x1908"})", R"([{"fault": "eeprom_read_fault", "word": 1}])"),
       "a T101 has no EERD"},
      {WithFaults(R"({"device": "0x1A00"})", R"([{"fault": "eeprom_read_fault"}])"),
       "missing \"word\""},
  };
  for (const auto& [text, message] : refusals)
    EXPECT_THAT(TaviRefusal(text), ::testing::HasSubstr(message));
}

}  // namespace tavi_nvm
