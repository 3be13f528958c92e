// The simulated 1G controllers: each generation's functions, BARs,
// capabilities and NVM part; an unknown device ID refused by name; the core
// registers' rules; the NVM bit-banged over EECD (SPI and Microwire) and
// read through EERD; Microwire writes that need EWEN and show busy; the
// machine file's "tavi" cards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/messageinterrupts.h"
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"
#include "taviports.h"

namespace {

using hwxsim::TaviConfig;
using hwxsim::TaviEepromKind;
using hwxsim::TaviModel;
using ::testing::HasSubstr;

constexpr uint64_t kStatus = TaviModel::kStatus;
constexpr uint64_t kEecd = TaviModel::kEecd;
constexpr uint32_t kReq = TaviPorts::kReq;
constexpr uint32_t kGnt = TaviPorts::kGnt;

// Configuration capabilities by id, with their offsets.
std::vector<std::pair<uint8_t, size_t>> CapabilityChain(TaviCard& tavi) {
  std::vector<std::pair<uint8_t, size_t>> chain;
  // Follows the chain as configuration space links it: the byte at each capability is its ID, the
  // next byte the offset of the one after, and 0 ends the walk. The order found is kept, so a
  // comparison checks the links as well as the IDs.
  for (size_t at = tavi.Config(hwxsim::config::kCapabilitiesPointer, 1); at != 0;
       at = tavi.Config(at + 1, 1))
    chain.emplace_back(static_cast<uint8_t>(tavi.Config(at, 1)), at);
  return chain;
}

enum class Nvm { kMicrowire, kSpi, kNone };

struct GenerationCase {
  uint16_t device;
  const char* name;
  size_t functions;
  size_t configSize;
  // Expected size of BAR 1; 0 where the controller has no such window.
  uint64_t flashWindow;
  // In chain order. An MSI-X entry at 0x70 also makes the test expect a 0x4000-byte BAR 3.
  std::vector<std::pair<uint8_t, size_t>> capabilities;
  Nvm nvm;
  uint32_t eecd;  // its reset value
};

constexpr uint8_t kPm = 0x01;
constexpr uint8_t kMsi = 0x05;
constexpr uint8_t kPciX = 0x07;
constexpr uint8_t kPcie = 0x10;
constexpr uint8_t kMsix = 0x11;

TEST(TaviGenerations, EachHasItsFunctionsBarsCapabilitiesAndNvm) {
  const std::vector<GenerationCase> cases = {
      {0x1901, "T103", 1, 256, 0x10000, {{kPm, 0x40}, {kMsi, 0x50}}, Nvm::kMicrowire, 0x100},
      {0x1904, "T105", 1, 256, 0x10000, {{kPm, 0x40}, {kMsi, 0x50}, {kPciX, 0xE4}},
       Nvm::kMicrowire, 0x100},
      {0x1908, "T101", 2, 256, 0x10000, {{kPm, 0x40}, {kMsi, 0x50}, {kPciX, 0xE4}},
       Nvm::kMicrowire, 0x100},
      {0x1930, "T102", 1, 256, 0x10000, {{kPm, 0x40}, {kMsi, 0x50}}, Nvm::kSpi, 0x2500},
      {0x1A02, "T111", 2, 4096, 0x10000, {{kPm, 0x40}, {kMsi, 0x50}, {kPcie, 0xE0}}, Nvm::kSpi,
       0x4700},
      {0x1A1C, "T114", 1, 4096, 0x10000,
       {{kPm, 0x40}, {kMsi, 0x50}, {kMsix, 0x70}, {kPcie, 0xE0}}, Nvm::kSpi, 0x14700},
      {0x1C40, "vnq_wkr", 1, 4096, 0x1000, {{kPm, 0x40}, {kMsi, 0x50}, {kPcie, 0xE0}}, Nvm::kNone,
       0},
      {0x1C50, "vnq_wks", 1, 4096, 0, {{kPm, 0x40}, {kMsi, 0x50}, {kPcie, 0xE0}}, Nvm::kNone, 0},
      // The server generations' EECD shows flash writes off (bits 5:4 01b)
      // and, on T121-t125, the address width 00b.
      {0x1B20, "T123", 4, 4096, 0x10000,
       {{kPm, 0x40}, {kMsi, 0x50}, {kMsix, 0x70}, {kPcie, 0xE0}}, Nvm::kSpi, 0x4710},
      // The t127's EECD gives its 2,048-word shadow RAM's size.
      {0x1B5C, "t127", 1, 4096, 0, {{kPm, 0x40}, {kMsi, 0x50}, {kMsix, 0x70}, {kPcie, 0xE0}},
       Nvm::kNone, 0x2810},
  };
  for (const GenerationCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Only the device ID is given, so the number of functions, the NVM part and the EECD value
    // checked below are the model's defaults for that ID.
    TaviCard tavi(TaviConfig{.device = test.device});
    EXPECT_EQ(tavi.model.generation().name, test.name);
    // Asserted, not just expected, because the STATUS loop at the end looks up a function for each
    // port number.
    ASSERT_EQ(tavi.card.functions().size(), test.functions);
    for (const auto& function : tavi.card.functions()) {
      EXPECT_EQ(function->configSize(), test.configSize);
      EXPECT_EQ(function->ConfigRead(hwxsim::config::kDeviceId, 2), test.device);
      EXPECT_EQ(function->barSize(0), 0x20000u);
      EXPECT_EQ(function->barSize(1), test.flashWindow);
      EXPECT_EQ(function->barKind(2), hwxsim::BarKind::Io);
      const bool msix = std::count(test.capabilities.begin(), test.capabilities.end(),
                                   std::pair<uint8_t, size_t>{kMsix, 0x70}) != 0;
      EXPECT_EQ(function->barSize(3), msix ? 0x4000u : 0u);
    }
    EXPECT_EQ(CapabilityChain(tavi), test.capabilities);
    // Both pointers are compared in each case, so kNone demands that neither part exists and the
    // other kinds that exactly one does.
    EXPECT_EQ(tavi.model.spiEeprom() != nullptr, test.nvm == Nvm::kSpi);
    EXPECT_EQ(tavi.model.microwireEeprom() != nullptr, test.nvm == Nvm::kMicrowire);
    EXPECT_EQ(tavi.Read(kEecd), test.eecd);
    // Bits 3:2 of STATUS carry the port number: port 3 of the T123 reads 0xC there.
    for (uint8_t port = 0; port < test.functions; ++port)
      EXPECT_EQ(tavi.Read(kStatus, port) & 0xC, uint32_t{port} << 2);
  }
}

TEST(TaviGenerations, UnknownIdsAndImpossibleSettingsAreRefusedByName) {
  const std::vector<std::pair<TaviConfig, std::string>> cases = {
      {{.device = 0x1A14}, "device 0x1a14 is not a 1G controller's device ID"},
      {{.device = 0x1B1A}, "device 0x1b1a is not a 1G controller's device ID"},
      {{.device = 0x1908, .ports = 3}, "a T101 has at most 2 ports, not 3"},
      {{.device = 0x1901, .eeprom = {.words = 256}}, "a T103 has a 64-word Microwire EEPROM"},
      {{.device = 0x1908, .eeprom = {.kind = TaviEepromKind::kSpi}}, "a T101 has no SPI EEPROM"},
      {{.device = 0x1B00, .eeprom = {.kind = TaviEepromKind::kMicrowire}},
       "a T121 has no Microwire EEPROM"},
      {{.device = 0x1C00, .nvm = {1}}, "a jsh4 has no serial EEPROM"},
      {{.device = 0x1908, .eeprom = {.words = 100}},
       "a Microwire EEPROM holds 64 or 256 words, not 100"},
      {{.device = 0x1908, .nvm = std::vector<uint16_t>(65)},
       "an NVM image of 65 words for an EEPROM of 64"},
      {{.device = 0x1908, .macs = {{2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}}},
       "a T101 takes 1 MAC address from its NVM"},
  };
  // The model is built without a machine, so each refusal must come from its constructor. The
  // whole message is compared, and an exception of another type is not caught and fails the test.
  for (const auto& [config, message] : cases) {
    try {
      TaviModel model(config);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

TEST(TaviRegisters, StatusCtrlStatisticsAndCausesKeepTheirRules) {
  TaviCard tavi(TaviConfig{.device = 0x1908});
  EXPECT_EQ(tavi.Read(kStatus), 0x0010B600u) << "bits 9, 10, 20 and PCI-X at 133 MHz, 64 bits";
  EXPECT_EQ(tavi.Read(kStatus, 1), 0x0010B604u);
  // Ones everywhere but in bit 9: bit 9 goes because it is written 0, bit 20 because it is written
  // 1, and bit 10 survives its 1, so 0x0010B600 becomes 0x0000B400. The write of 0 that follows
  // then takes bit 10 too, leaving 0xB000.
  tavi.Write(kStatus, 0xFFFFFFFF & ~(1u << 9));
  EXPECT_EQ(tavi.Read(kStatus), 0x0000B400u) << "bit 9 cleared by 0, bit 20 by 1, rest kept";
  tavi.Write(kStatus, 0);
  EXPECT_EQ(tavi.Read(kStatus), 0x0000B000u);

  // Bits 26 and 29 stay out of the written value because they start resets; the other 30 bits must
  // read back as written.
  tavi.Write(TaviModel::kCtrl, ~(1u << 26 | 1u << 29));
  EXPECT_EQ(tavi.Read(TaviModel::kCtrl), ~(1u << 26 | 1u << 29)) << "but the resets, storage";

  tavi.model.Count(0, 0x4000, 3);
  tavi.model.Count(1, 0x4000, 5);
  // 0x40C0 and 0x40C4 form one 64-bit counter. The value has bit 33 set, so the low half reads 7
  // and the high half 1 << 1, that is 2.
  tavi.model.Count(0, 0x40C0, uint64_t{1} << 33 | 7);
  EXPECT_EQ(tavi.Read(0x4000), 3u);
  EXPECT_EQ(tavi.Read(0x4000), 0u) << "cleared by the read";
  EXPECT_EQ(tavi.Read(0x4000, 1), 5u) << "each port counts its own";
  EXPECT_EQ(tavi.Read(0x40C0), 7u);
  EXPECT_EQ(tavi.Read(0x40C4), 2u);
  EXPECT_EQ(tavi.Read(0x40C0), 0u);
  tavi.Write(0x4004, 9);
  EXPECT_EQ(tavi.Read(0x4004), 0u) << "counters are read-only";
  EXPECT_THROW(tavi.model.Count(0, 0x408C), std::invalid_argument) << "a pair's high half";

  // ICS raises bits 0, 2 and 7; the 1 written to ICR takes bit 0 away, so 0x85 becomes 0x84. The
  // order of the two reads matters, since the first one clears what it returns.
  tavi.Write(TaviModel::kIcs, 0x85);
  tavi.Write(TaviModel::kIcr, 0x01);
  EXPECT_EQ(tavi.Read(TaviModel::kIcr), 0x84u) << "ICS sets causes, writing 1 clears them";
  EXPECT_EQ(tavi.Read(TaviModel::kIcr), 0u) << "and so does a read";
}

TEST(TaviRegisters, TheIoWindowReachesTheRegisters) {
  TaviCard tavi(TaviConfig{.device = 0x1A00});
  hwxsim::PciFunction& function = *tavi.card.function(1);
  // The address must be written before the data: the data port acts on the register last named.
  // Going through function 1 reaches port 1's registers, which the plain read of port 1 confirms.
  tavi.model.HandleWrite(function, 2, TaviModel::kIoAddress, 4, 0x1234);
  tavi.model.HandleWrite(function, 2, TaviModel::kIoData, 4, 0xCAFE);
  EXPECT_EQ(tavi.Read(0x1234, 1), 0xCAFEu);
  tavi.model.HandleWrite(function, 2, TaviModel::kIoAddress, 4, kStatus);
  EXPECT_EQ(tavi.model.HandleRead(function, 2, TaviModel::kIoData, 4), tavi.Read(kStatus, 1));
  // 0x80000 lies beyond the 0x20000 bytes of BAR 0, so the data port has no register to reach and
  // reads all ones.
  tavi.model.HandleWrite(function, 2, TaviModel::kIoAddress, 4, 0x80000);
  EXPECT_EQ(tavi.model.HandleRead(function, 2, TaviModel::kIoData, 4), 0xFFFFFFFFu);
}

// From vnq7 and T123 on, dwords 38 and 39 of configuration space reach a
// register: its offset with bit 31 set in the one, its value in the other;
// vnq_wkr and vnq_wks give the platform's largest latencies at 0xA8/0xAA.
TEST(TaviRegisters, TheConfigurationWindowReachesTheRegisters) {
  TaviCard t123(TaviConfig{.device = 0x1B20});
  hwxsim::PciFunction& port1 = *t123.card.function(1);
  port1.ConfigWrite(0x98, 4, 0x80000000 | kStatus);
  EXPECT_EQ(port1.ConfigRead(0x9C, 4), t123.Read(kStatus, 1)) << "port 1's own STATUS";
  port1.ConfigWrite(0x98, 4, 0x80000000 | 0x1234);
  port1.ConfigWrite(0x9C, 4, 0xCAFE);
  EXPECT_EQ(t123.Read(0x1234, 1), 0xCAFEu);
  // A cause is raised so that the two reads of ICR through the window differ: the first returns
  // 0x4 and clears it, just as a read through BAR 0 would.
  t123.Write(TaviModel::kIcs, 0x4, 1);
  port1.ConfigWrite(0x98, 4, 0x80000000 | TaviModel::kIcr);
  EXPECT_EQ(port1.ConfigRead(0x9C, 4), 0x4u);
  EXPECT_EQ(port1.ConfigRead(0x9C, 4), 0u) << "a read through the window is a register read";
  // The same register offset as before but with bit 31 clear, so 0xBEEF must go nowhere and the
  // 0xCAFE written earlier must remain.
  port1.ConfigWrite(0x98, 4, 0x1234);
  port1.ConfigWrite(0x9C, 4, 0xBEEF);
  EXPECT_EQ(t123.Read(0x1234, 1), 0xCAFEu) << "without bit 31 the window is shut";
  EXPECT_EQ(t123.Config(0xA8, 2), 0u) << "no latency words before vnq_wkr";

  TaviCard t111(TaviConfig{.device = 0x1A00});
  t111.card.function(0)->ConfigWrite(0x98, 4, 0x80000000 | kStatus);
  // The address dword itself reads 0 after the write, so on this controller the value is not even
  // stored.
  EXPECT_EQ(t111.Config(0x98, 4), 0u) << "no window";

  TaviCard wkr(TaviConfig{.device = 0x1C40});
  // The zero is written to show that the two latency words are read-only: both must still give
  // 0x1003.
  wkr.card.function(0)->ConfigWrite(0xA8, 4, 0);
  EXPECT_EQ(wkr.Config(0xA8, 2), 0x1003u);
  EXPECT_EQ(wkr.Config(0xAA, 2), 0x1003u);
}

// Test data with a different value in each word: word 0 is 0x5A3C, word 0x11 is 0x1111 ^ 0x5A3C =
// 0x4B2D. The multiplier is odd, so values do not repeat after the cut to 16 bits, and a wrong
// address shows up as wrong data.
std::vector<uint16_t> Image(size_t words) {
  std::vector<uint16_t> image(words);
  for (size_t index = 0; index < words; ++index) image[index] = static_cast<uint16_t>(index * 0x0101 ^ 0x5A3C);
  return image;
}

struct NvmCase {
  const char* name;
  TaviConfig config;
  // Number of address bits clocked out: 6 for 64 words, 8 for 256. A nonzero value also makes the
  // test use the Microwire helpers.
  unsigned microwireBits;  // 0: SPI
};

TEST(TaviNvm, EerdReadsWhatTheLinesRead) {
  const std::vector<NvmCase> cases = {
      {"T102 Microwire 64",
       {.device = 0x1930, .eeprom = {.kind = TaviEepromKind::kMicrowire}, .nvm = Image(64)}, 6},
      {"T108 Microwire 256",
       {.device = 0x1938,
        .eeprom = {.kind = TaviEepromKind::kMicrowire, .words = 256},
        .nvm = Image(256)},
       8},
      {"T123 SPI", {.device = 0x1B20, .nvm = Image(512)}, 0},
  };
  for (const NvmCase& test : cases) {
    SCOPED_TRACE(test.name);
    TaviCard tavi(test.config);
    // Set before the first transfer, since Lines waits this long after each line change; SPI keeps
    // the default of 1,000 ns.
    if (test.microwireBits != 0) tavi.delayNanoseconds = 50000;
    const size_t last = test.config.nvm.size() - 1;
    // Word 0 sends only zeros and the last word of a Microwire part only ones, so neither would
    // reveal reversed address bits; 0x11 does, being 010001 in six bits.
    for (const uint32_t word : {size_t{0}, size_t{0x11}, last}) {
      const uint16_t lines = test.microwireBits != 0
                                 ? tavi.ReadMicrowire(word, test.microwireBits)
                                 : tavi.ReadSpi(word);
      EXPECT_EQ(lines, test.config.nvm[word]) << word;
      EXPECT_EQ(tavi.ReadEerd(word), test.config.nvm[word]) << word;
    }
    // The helpers give the lines back after each read, so no request or grant may be left.
    EXPECT_EQ(tavi.Read(kEecd) & (kReq | kGnt), 0u);
  }
}

TEST(TaviNvm, MicrowireWritesNeedEwenAndShowBusy) {
  TaviCard tavi(TaviConfig{.device = 0x1908, .eeprom = {.words = 256}, .nvm = Image(256)});
  tavi.delayNanoseconds = 50000;
  EXPECT_EQ(tavi.Read(kEecd) & 0x200, 0x200u) << "bit 9: a 256-word part";
  hwxsim::MicrowireEeprom& part = *tavi.model.microwireEeprom();

  // True here does not mean that the word was written. WriteMicrowire reports only that data out
  // read high within its polls, which without EWEN is so because no cycle begins; the word itself
  // is checked next.
  EXPECT_TRUE(tavi.WriteMicrowire(0x80, 0xBEEF, 8, false)) << "no cycle: data out stays high";
  EXPECT_EQ(part.Word(0x80), Image(256)[0x80]);

  // Taken from the simulated clock, which the helper moves on with each line change and each poll
  // that finds the part busy.
  const uint64_t before = tavi.machine.clock().Now();
  EXPECT_TRUE(tavi.WriteMicrowire(0x80, 0xBEEF, 8, true));
  EXPECT_GE(tavi.machine.clock().Now() - before, part.config().writeCycleNanoseconds)
      << "data out read low until the cycle ended";
  EXPECT_EQ(tavi.ReadMicrowire(0x80, 8), 0xBEEF);

  // Port 1 cannot reach the lines while port 0 holds them.
  tavi.Acquire();
  // Port 0 still holds the lines, as Acquire has no matching Release here. Port 1's request is
  // written directly because Acquire would assert that the grant comes.
  tavi.Write(kEecd, kReq, 1);
  EXPECT_EQ(tavi.Read(kEecd, 1) & kGnt, 0u);
}

// Machine files: a "tavi" card from its settings.
constexpr const char* kMachine = R"({"cards": [{"name": "lan", "model": "tavi",
  "location": "0000:05:00", "settings": SETTINGS}]})";

// The search is case-sensitive, so it finds the placeholder and not the "settings" key before it;
// 8 is the placeholder's length. The argument must be a complete JSON object.
std::string WithSettings(const std::string& settings) {
  std::string text = kMachine;
  text.replace(text.find("SETTINGS"), 8, settings);
  return text;
}

TEST(TaviMachineFile, SettingsMakeTheCard) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(
      WithSettings(R"({"device": "0x1B20", "subsystem_vendor": "0x1E47",
        "subsystem_device": "0x0A02", "revision": 2, "ports": 2,
        "eeprom": {"words": 1024, "address_bits": 16},
        "nvm": [{"offset": 16, "words": [4660]}],
        "macs": ["02:1f:3a:00:00:10", "02:1f:3a:00:00:11"]})"),
      "gigabit.json");
  hwxsim::Card& card = *machine->FindCard("lan");
  // The "ports" setting cuts the T123 from its four functions to two.
  ASSERT_EQ(card.functions().size(), 2u);
  hwxsim::PciFunction& port1 = *card.function(1);
  EXPECT_EQ(port1.ConfigRead(hwxsim::config::kDeviceId, 2), 0x1B20u);
  // One dword holds both subsystem IDs, the vendor in the low half and the device in the high
  // half.
  EXPECT_EQ(port1.ConfigRead(0x2C, 4), 0x0A021E47u);
  EXPECT_EQ(port1.ConfigRead(hwxsim::config::kRevision, 1), 2u);
  TaviModel& model = card.model<TaviModel>();
  ASSERT_NE(model.spiEeprom(), nullptr);
  EXPECT_EQ(model.spiEeprom()->config().words, 1024u);
  // Size 4 in bits 14:11 is 0x2000; the remaining 0x710 is the same as in the T123's default of
  // 0x4710, whose size is 8.
  EXPECT_EQ(model.HandleRead(port1, 0, kEecd, 4), 0x02710u)
      << "1,024 words: size 4, 16-bit addresses, flash writes off";
  const auto word = [&](uint32_t index) { return model.spiEeprom()->Word(index); };
  EXPECT_EQ(word(0x10), 4660);
  // Port 1's address sits in the section at 0x80 with the first byte of each pair low: 02:1f gives
  // 0x1F02 and the final 00:11 gives 0x1100.
  EXPECT_EQ(word(0x80), 0x1F02);
  EXPECT_EQ(word(0x82), 0x1100);
  for (const uint32_t section : {0x00u, 0x80u}) {
    uint16_t sum = 0;
    // The 64 words of each port's section must add up to 0xBABA modulo 65,536, so the checksum has
    // to take in the settings' own word at 0x10 and the MAC addresses.
    for (uint32_t index = 0; index < 0x40; ++index) sum += word(section + index);
    EXPECT_EQ(sum, 0xBABA) << section;
  }
}

TEST(TaviMachineFile, BadSettingsAreRefused) {
  // Returns the loader's message, or "accepted" when nothing is thrown, so a setting wrongly taken
  // fails the match with a readable text.
  const auto refusal = [](const std::string& settings) {
    try {
      hwxsim::LoadMachine(WithSettings(settings), "gigabit.json");
    } catch (const hwxsim::MachineFileError& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_THAT(refusal(R"({"device": "0x1234"})"),
              HasSubstr("device 0x1234 is not a 1G controller's device ID"));
  EXPECT_THAT(refusal(R"({"device": "0x1908", "eeprom": {"kind": "flash"}})"),
              HasSubstr("\"flash\" is not an EEPROM kind (\"microwire\" or \"spi\")"));
  // An unknown key must be refused rather than ignored, or a misspelt setting would silently leave
  // its default in force.
  EXPECT_THAT(refusal(R"({"device": "0x1908", "colour": 1})"), HasSubstr("unknown key \"colour\""));
  EXPECT_THAT(refusal(R"({"device": "0x1908", "macs": ["02:1f"]})"),
              HasSubstr("is not a MAC address"));
}

}  // namespace
