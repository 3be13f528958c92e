// The simulated first-generation 10G controller: its registers, the link
// and its faults, the XPAK module over MDIO, the Microwire EEPROM behind the
// EEPROM register, the flash and its write field, machine files and state.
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
#include "hwxsim/t301.h"

namespace sim_t301 {

using hwxsim::T301Config;
using hwxsim::T301Model;
using namespace hwxsim::t301;

// The virtual clock counts in nanoseconds.
constexpr uint64_t kMicrosecond = 1000;

// One card at 0000:08:00, reached as the family's code reaches it.
struct T301Card {
  // Builds the card in the fixture's own machine. The members are declared so that both machines
  // exist before the card and model references are bound.
  explicit T301Card(const T301Config& config = {})
      : card(hwxsim::AddT301Card(machine, "opt0", {.bus = 8}, config)),
        model(card.model<T301Model>()) {}
  // Takes ownership of a loaded machine and looks the card up through owned, since loaded has been
  // moved from by then. The machine member stays empty in this case, so its log and clock say
  // nothing about the card.
  T301Card(std::unique_ptr<hwxsim::Machine> loaded, const std::string& name)
      : owned(std::move(loaded)), card(*owned->FindCard(name)), model(card.model<T301Model>()) {}

  uint32_t Read(uint64_t offset) { return model.HandleRead(*card.function(0), 0, offset, 4); }
  void Write(uint64_t offset, uint32_t value) {
    model.HandleWrite(*card.function(0), 0, offset, 4, value);
  }
  void Advance(uint64_t nanoseconds) { clock().Advance(nanoseconds); }
  // Goes through the card, so it finds the right clock whichever constructor was used.
  hwxsim::VirtualClock& clock() { return card.machine().clock(); }

  // The EEPROM's lines, each change followed by the 50 us the family waits.
  void Lines(uint32_t value) {
    // One write sets all the lines together, so the select bit must be repeated in each value for
    // as long as the chip is to stay selected.
    Write(kEeprom, value);
    Advance(50 * kMicrosecond);
  }
  void ShiftOut(uint32_t data, unsigned count) {
    // Sends the highest bit first: 0b110 with count 3 goes out as 1, 1, 0. The data line is set
    // before the clock rises and held until it has fallen, so the chip samples a steady level;
    // each bit takes three line changes, or 150 us.
    for (unsigned bit = count; bit-- > 0;) {
      const uint32_t level = kEepromSelect | ((data >> bit & 1) != 0 ? kEepromDataIn : 0);
      Lines(level);
      Lines(level | kEepromClock);
      Lines(level);
    }
  }
  uint16_t ReadWord(unsigned word) {
    Lines(kEepromSelect);
    // A start bit and the read opcode, followed by a 6-bit word number, so words 0 to 63 can be
    // reached.
    ShiftOut(0b110, 3);
    ShiftOut(word, 6);
    uint16_t value = 0;
    for (unsigned bit = 0; bit < 16; ++bit) {
      Lines(kEepromSelect | kEepromClock);
      // Sampled while the clock is high. The first bit read ends up as bit 15, after fifteen
      // further shifts.
      value = static_cast<uint16_t>(value << 1 | ((Read(kEeprom) & kEepromDataOut) ? 1 : 0));
      Lines(kEepromSelect);
    }
    Lines(0);
    return value;
  }
  void WriteWord(unsigned word, uint16_t value) {
    Lines(kEepromSelect);
    // The write-enable command: a start bit, opcode 00 and address bits 11, padded with four zeros
    // to the nine bits of a command. Without it a Microwire EEPROM ignores writes.
    ShiftOut(0b10011, 5);
    ShiftOut(0, 4);
    // Dropping select ends the enable command, so the next start bit opens a new one.
    Lines(0);
    Lines(kEepromSelect);
    ShiftOut(0b101, 3);
    ShiftOut(word, 6);
    ShiftOut(value, 16);
    // Deselecting lets the chip begin its own write cycle, and this method does not wait for it.
    // Callers advance the clock by 10 ms before they check the word.
    Lines(0);
  }

  // A clause-45 read of the XPAK module: address cycle, then read cycle.
  uint16_t MdioRead(unsigned device, uint16_t number) {
    const uint32_t base = uint32_t{device} << 16 | kMdioBusy;
    // The first cycle only passes the register number. The second carries none and reads the
    // register the first one chose, so the order cannot change.
    Write(kMdioCommand, base | number);
    Advance(10 * kMicrosecond);
    Write(kMdioCommand, base | kMdioRead);
    Advance(10 * kMicrosecond);
    // The answer is in the upper 16 bits of the data register. The busy bit is not checked, so if
    // no cycle ran this returns what the register already held.
    return static_cast<uint16_t>(Read(kMdioData) >> 16);
  }

  hwxsim::Machine machine;
  std::unique_ptr<hwxsim::Machine> owned;
  hwxsim::Card& card;
  T301Model& model;
};

bool LinkUp(T301Card& nic) { return (nic.Read(kStatus) & kStatusLinkUp) != 0; }
// Alignment has a register of its own, which lets the tests tell a link that is up from one whose
// lanes are aligned.
bool Aligned(T301Card& nic) { return (nic.Read(kXauiStatus) & kLanesAligned) != 0; }

TEST(T301Registers, StatusTellsTheBus) {
  struct Case {
    hwxsim::T301Bus bus;
    uint32_t bits;
  };
  const std::vector<Case> cases = {
      {{.pciX = false, .megahertz = 33, .bits = 32}, 0},
      {{.pciX = false, .megahertz = 66, .bits = 64}, kStatus66MHz | kStatus64Bit},
      {{.pciX = true, .megahertz = 66, .bits = 64}, kStatusPciX | kStatus64Bit},
      {{.pciX = true, .megahertz = 100, .bits = 32}, kStatusPciX | 0x4000},
      {{.pciX = true, .megahertz = 133, .bits = 64}, kStatusPciX | 0x8000 | kStatus64Bit},
  };
  for (const Case& test : cases) {
    T301Card nic({.bus = test.bus});
    // The mask keeps bits 11 to 15, which tell the bus, and leaves out the rest, such as the link
    // bit. In PCI-X mode 66 MHz sets no speed bit, 100 MHz gives 0x4000 and 133 MHz gives 0x8000.
    EXPECT_EQ(nic.Read(kStatus) & 0xF800, test.bits) << test.bus.megahertz;
  }
  // PCI-X at 33 MHz is refused by the model's own constructor, so no machine or card is needed.
  EXPECT_THROW(T301Model({.bus = {.pciX = true, .megahertz = 33}}), std::invalid_argument);
}

TEST(T301Registers, TheIoWindowReachesTheSameRegisters) {
  T301Card nic;
  auto& function = *nic.card.function(0);
  // The address write picks the register that the next data access reaches. A write is tried
  // through the window first, then a read of a value written directly.
  nic.model.HandleWrite(function, kIoBar, kIoAddress, 4, 0x640);
  nic.model.HandleWrite(function, kIoBar, kIoData, 4, 0x1234);
  EXPECT_EQ(nic.Read(0x640), 0x1234u);
  nic.Write(0x4050, 0x400);
  nic.model.HandleWrite(function, kIoBar, kIoAddress, 4, 0x4050);
  EXPECT_EQ(nic.model.HandleRead(function, kIoBar, kIoData, 4), 0x400u);
}

TEST(T301Registers, MacResetRestoresControlAndReloadsTheAddress) {
  T301Card nic;
  // Control gets a nonzero value and the address is zeroed, so the reset has something visible to
  // undo.
  nic.Write(kCtrl0, 0x40020);
  nic.Write(kReceiveAddressLow, 0);
  nic.Write(kCtrl0, kCtrl0MacReset);
  EXPECT_EQ(nic.Read(kCtrl0), 0u);
  // The value is 0x013A1F02: the first four address octets 02 1F 3A 01 with the lowest byte first.
  EXPECT_EQ(nic.Read(kReceiveAddressLow), 0x00013A1Fu << 8 | 0x02u);
  nic.Write(kReceiveAddressHigh, 0);
  nic.Write(kCtrl1, kCtrl1EepromReload);
  EXPECT_EQ(nic.Read(kCtrl1), 0u);
  // The last two octets are zero, so only the valid bit is left in the high half.
  EXPECT_EQ(nic.Read(kReceiveAddressHigh), kReceiveAddressValid);
}

TEST(T301Link, AResetBringsTheLinkBackAlignedAfterItsTime) {
  T301Card nic;
  EXPECT_TRUE(LinkUp(nic));
  // Clears causes from before the reset, so that the exact comparison below sees only the link
  // change it makes.
  nic.Read(kInterruptCause);
  nic.Write(kCtrl0, kCtrl0LinkReset);
  EXPECT_EQ(nic.Read(kCtrl0) & kCtrl0LinkReset, 0u);
  EXPECT_FALSE(LinkUp(nic));
  EXPECT_FALSE(Aligned(nic));
  EXPECT_EQ(nic.Read(kInterruptCause), kCauseLinkChange);
  EXPECT_EQ(nic.Read(kInterruptCause), 0u);
  // Losing the link and regaining it each raise the cause, and the read in between has cleared the
  // first.
  nic.Advance(kLinkUpNanoseconds);
  EXPECT_TRUE(LinkUp(nic));
  EXPECT_TRUE(Aligned(nic));
  EXPECT_EQ(nic.Read(kInterruptCause), kCauseLinkChange);

  nic.model.SetFarEnd(false);
  nic.Write(kCtrl0, kCtrl0LinkReset);
  // Ten times the usual time rules out a link that is merely late.
  nic.Advance(10 * kLinkUpNanoseconds);
  EXPECT_FALSE(LinkUp(nic));
  // Both resets count, including the one that brought no link.
  EXPECT_EQ(nic.model.linkResets(), 2u);
}

TEST(T301Link, FaultsFromTheMachineFile) {
  struct Case {
    const char* fault;
    bool linkUp;
  };
  // Neither fault lets the lanes align; they differ in whether the link still comes up.
  for (const Case test : {Case{"lanes_never_align", false}, Case{"link_without_alignment", true}}) {
    T301Card nic(hwxsim::LoadMachine(R"({"cards": [{"name": "opt0", "model": "t301",
        "location": "0000:08:00", "faults": [{"fault": ")" +
                                         std::string(test.fault) + R"("}]}]})",
                                     "t301.json"),
                 "opt0");
    // Starts a new link bring-up with the fault in place.
    nic.Write(kCtrl0, kCtrl0LinkReset);
    nic.Advance(10 * kLinkUpNanoseconds);
    EXPECT_EQ(LinkUp(nic), test.linkUp) << test.fault;
    EXPECT_FALSE(Aligned(nic)) << test.fault;
  }
}

TEST(T301Mdio, TheModuleAnswersItsVendorNameAndStuckCyclesDoNothing) {
  T301Card nic({.xpakVendor = "ABC"});
  std::string name;
  // Each register holds one character, and the name fills five, so "ABC" comes back with two
  // spaces after it.
  for (uint16_t number = kXpakVendorFirst; number < kXpakVendorFirst + 5; ++number)
    name += static_cast<char>(nic.MdioRead(1, number));
  EXPECT_EQ(name, "ABC  ");
  EXPECT_EQ(nic.Read(kMdioCommand) & kMdioBusy, 0u);

  nic.model.SetMdioBusyStuck(true);
  // Clears the last character from the data register. A zero read afterwards then shows that the
  // stuck cycle delivered nothing.
  nic.Write(kMdioData, 0);
  EXPECT_EQ(nic.MdioRead(1, kXpakVendorFirst), 0u);
  EXPECT_NE(nic.Read(kMdioCommand) & kMdioBusy, 0u);
}

TEST(T301Eeprom, WordsReadAndWriteThroughTheLinesAndAreLogged) {
  T301Card nic({.device = HWX_T301_G6104_DEVICE_ID});
  // Words 13 and 14 hold the device and vendor IDs.
  EXPECT_EQ(nic.ReadWord(13), HWX_T301_G6104_DEVICE_ID);
  EXPECT_EQ(nic.ReadWord(14), HWX_MAKER_VENDOR_ID);
  nic.WriteWord(20, 0xBEEF);
  // 10,000 us is 10 ms, time for the write cycle to finish before the word is checked in the
  // model, in the log and over the lines.
  nic.Advance(10'000 * kMicrosecond);
  EXPECT_EQ(nic.model.eeprom().Word(20), 0xBEEF);
  const auto written = nic.machine.log().Select(hwxsim::OperationKind("eeprom-write"), "opt0");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].address, 20u);
  EXPECT_EQ(nic.ReadWord(20), 0xBEEF);

  nic.model.eeprom().HangAfterCycles(0);
  nic.WriteWord(21, 0x1111);
  nic.Advance(10'000 * kMicrosecond);
  // The data line still reads low after the same 10 ms that was enough for the earlier write.
  EXPECT_EQ(nic.Read(kEeprom) & kEepromDataOut, 0u);
}

TEST(T301Flash, CommandsOnlyWhileTheWriteFieldReads0x20) {
  for (const uint32_t field : {0x10u, 0x20u}) {
    T301Card nic({.flashBytes = 0x40000});
    auto& function = *nic.card.function(0);
    // The flash write field shares the register with the EEPROM lines. Of the two values tried,
    // only 0x20 lets commands through.
    nic.Write(kEeprom, field);
    // The usual unlock pair 0xAA and 0x55 followed by 0x90, which switches a flash chip to showing
    // its ID. Each is a one-byte write, as the chip takes commands.
    for (const auto& [offset, value] :
         std::vector<std::pair<uint64_t, uint32_t>>{{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}})
      nic.model.HandleWrite(function, kFlashBar, offset, 1, value);
    const uint32_t id = nic.model.HandleRead(function, kFlashBar, 0, 1) << 8 |
                        nic.model.HandleRead(function, kFlashBar, 1, 1);
    // In ID mode offsets 0 and 1 give 0xBF and 0xD6. With the field closed the commands are
    // ignored, and the same reads return the erased contents, 0xFF each.
    EXPECT_EQ(id, field == 0x20 ? 0xBFD6u : 0xFFFFu) << field;
  }
}

TEST(T301MachineFile, SettingsBuildTheCardAndBadOnesAreRefusedByName) {
  T301Card nic(hwxsim::LoadMachine(R"({"cards": [{"name": "opt0", "model": "t301",
      "location": "0000:08:00", "settings": {"device": "0x72A2", "xpak_vendor": "XYZ",
      "bus": {"pcix": false, "speed": 66, "width": 32}, "flash": {"bytes": 65536},
      "eeprom": [{"offset": 0, "words": ["0x1234"]}]}}]})",
                                   "t301.json"),
               "opt0");
  // The first configuration dword has the device ID in its upper half and the vendor ID in the
  // lower.
  EXPECT_EQ(nic.card.function(0)->config().Read(0, 4), 0x72A21F3Au);
  EXPECT_EQ(nic.Read(kStatus) & 0xF800, kStatus66MHz);
  EXPECT_EQ(nic.model.flash().bytes().size(), 0x10000u);
  EXPECT_EQ(nic.model.eeprom().Word(0), 0x1234);
  // Only word 0 is given in the file; a word left out reads 0xFFFF, as an erased one does.
  EXPECT_EQ(nic.model.eeprom().Word(1), 0xFFFF);
  EXPECT_EQ(nic.model.xpak().Get(1, kXpakVendorFirst), 'X');

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"device": "0x72A4"})", "is not a T301's device ID"},
      {R"({"flash": {"bytes": 100}})", "64, 128, 256 or 512 KB"},
      {R"({"xpak_vendor": "TOOLONG"})", "at most 5 characters"},
      {R"({"ports": 2})", "unknown key"},
  };
  // Each settings object is spliced into an otherwise valid machine file, so the refusal can only
  // come from the settings, and the message must contain the paired text.
  for (const auto& [settings, message] : refused)
    EXPECT_THAT(
        [&] {
          hwxsim::LoadMachine(R"({"cards": [{"name": "opt0", "model": "t301",
              "location": "0000:08:00", "settings": )" +
                                  settings + "}]}",
                              "t301.json");
        },
        ::testing::ThrowsMessage<hwxsim::MachineFileError>(::testing::HasSubstr(message)))
        << settings;
}

TEST(T301State, TheEepromAndFlashOutliveTheMachine) {
  // The process ID in the name keeps test runs going at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("t301-state-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    // Lives in an inner block, so this machine is destroyed before the next card loads the folder.
    T301Card nic;
    nic.model.KeepState(folder);
    nic.WriteWord(5, 0x5A5A);
    // The write cycle must finish while the first card still exists.
    nic.Advance(10'000 * kMicrosecond);
  }
  T301Card next;
  next.model.LoadState(folder);
  EXPECT_EQ(next.model.eeprom().Word(5), 0x5A5A);
  // No flash size was configured, so this is the default of 128 KB.
  EXPECT_EQ(next.model.flash().bytes().size(), 0x20000u);
  std::filesystem::remove_all(folder);
}

}  // namespace sim_t301
