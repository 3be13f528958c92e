// The simulated 1G controllers' flash paths as the family's flash code drives
// them: serial flash bit-banged through FLA, 0x1201C or T101's pins; the
// t126's sequencer and flash ID; the parallel flash; the windows and EECD's
// write field; the shadow RAMs (EEWR, SRWR) and their commits across a
// machine restart; the OTP; the knobs.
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
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"
#include "machinefiles.h"
#include "temporaryfolder.h"

namespace taviflashtest {
namespace {

using hwxsim::TaviConfig;
using hwxsim::TaviFlashPart;
using hwxsim::TaviModel;
using ::testing::HasSubstr;

constexpr uint64_t kCtrl = TaviModel::kCtrl;
constexpr uint64_t kEecd = TaviModel::kEecd;
constexpr uint64_t kEerd = TaviModel::kEerd;
constexpr uint64_t kCtrlExt = TaviModel::kCtrlExt;
constexpr uint64_t kFla = 0x1C;
constexpr uint64_t kEewr = 0x102C;
constexpr uint64_t kFlop = 0x103C;
constexpr uint64_t kSrwr = 0x12018;
constexpr uint64_t kT126Lines = 0x1201C;
constexpr uint64_t kSequencerControl = 0x12048;
constexpr uint64_t kSequencerData = 0x1204C;
constexpr uint64_t kSequencerCount = 0x12050;
constexpr uint64_t kFlashId = 0x12068;
constexpr uint64_t kOtpData = 0x12120;
constexpr uint64_t kOtpLocks = 0x12220;
constexpr uint64_t kOtpControl = 0x12324;
constexpr int kFlashBar = 1;
constexpr int kIoBar = 2;
// The two values of EECD's field in bits 5:4 that EnableWrites stores; the third state the tests
// meet, 00, also refuses window writes.
constexpr uint32_t kWritesOn = 0x20;   // EECD bits 5:4 = 10b
constexpr uint32_t kWritesOff = 0x10;  // 01b
constexpr uint64_t kMillisecond = 1000000;

constexpr uint16_t kT101 = 0x1908;
constexpr uint16_t kT103 = 0x1901;
constexpr uint16_t kT111 = 0x1A00;
constexpr uint16_t kT113 = 0x1A18;
constexpr uint16_t kT123 = 0x1B20;
constexpr uint16_t kT126 = 0x1B50;
constexpr uint16_t kT127 = 0x1B5C;
constexpr uint16_t kT130 = 0x1A30;

// An image shorter than the part leaves the rest erased, so with the default empty image every
// byte a test reads first is 0xFF. The three jedec bytes come back in this order to opcode 0x9F.
TaviFlashPart Part(uint32_t bytes = 0x10000, std::vector<uint8_t> image = {}) {
  return TaviFlashPart{.bytes = bytes, .jedec = {0xBF, 0x25, 0x8D}, .image = std::move(image)};
}

// A machine file of one tavi card with these settings and faults.
std::string Machine(const std::string& settings, const std::string& faults) {
  // Both arguments are pasted in as raw JSON, so settings must be a whole object and faults a
  // whole array, "[]" for none.
  return R"({"cards": [{"name": "lan0", "model": "tavi", "location": "0000:05:00", "settings": )" +
         settings + R"(, "faults": )" + faults + "}]}";
}

std::string LoadError(const std::string& settings, const std::string& faults = "[]") {
  return machinefiles::LoadError(Machine(settings, faults), "tavi.json");
}

// A card of its own machine, reached as the library reaches it: made from a
// configuration, or loaded from a machine file as its card "lan0".
struct FlashCard {
  // The initialisers rely on the order in which the members are declared: card is bound through
  // machine and model through card, so machine has to stay first. Holding the machine by pointer
  // keeps its address fixed, whatever happens to the FlashCard around it.
  explicit FlashCard(const TaviConfig& config)
      : machine(std::make_unique<hwxsim::Machine>()),
        card(hwxsim::AddTaviCard(*machine, "nic0", {.bus = 3}, config)),
        model(card.model<TaviModel>()) {}
  FlashCard(const std::string& settings, const std::string& faults)
      : machine(hwxsim::LoadMachine(Machine(settings, faults), "tavi.json")),
        card(*machine->FindCard("lan0")),
        model(card.model<TaviModel>()) {}

  // Goes straight to the model's handlers as function 0, with no driver between. Tests that need
  // another port call HandleRead and HandleWrite themselves with function(1).
  uint32_t Read(uint64_t offset, int bar = 0, unsigned width = 4) {
    return model.HandleRead(*card.function(0), bar, offset, width);
  }
  void Write(uint64_t offset, uint32_t value, int bar = 0, unsigned width = 4) {
    model.HandleWrite(*card.function(0), bar, offset, width, value);
  }
  // Reads, changes and writes back, so the neighbouring bits keep the level they were read at.
  // That lets Transfer move one SPI line without disturbing the select, request or enable bits in
  // the same register.
  void Set(uint64_t offset, uint32_t bits, bool level) {
    const uint32_t value = Read(offset);
    Write(offset, level ? value | bits : value & ~bits);
  }
  // Clears both bits of the field before setting one of them, since or-ing 10b over 01b would give
  // 11b. Switching off stores 01b and does not go back to 00.
  void EnableWrites(bool on) {
    Write(kEecd, (Read(kEecd) & ~0x30u) | (on ? kWritesOn : kWritesOff));
  }
  // A word through EERD.
  uint16_t Eerd(uint32_t word) {
    // Bit 0 starts the read, the word number sits from bit 2 up and the data comes back in bits
    // 31:16; word 1 is asked for with 0x5. There is no polling: the answer is taken from the very
    // next read, without moving the clock.
    Write(kEerd, word << 2 | 1);
    return static_cast<uint16_t>(Read(kEerd) >> 16);
  }
  // Serves EEWR and SRWR alike, which share a layout: data in bits 31:16, word number from bit 2,
  // start in bit 0, done in bit 1. Word 1 with 0xABCD is written as 0xABCD0005. A failed ASSERT
  // returns from this helper only, and the calling test carries on.
  void ShadowWrite(uint64_t offset, uint32_t word, uint16_t value) {
    ASSERT_NE(Read(offset) & 0x2, 0u) << "idle before the write";
    Write(offset, uint32_t{value} << 16 | word << 2 | 1);
    ASSERT_NE(Read(offset) & 0x2, 0u) << "done";
  }
  // Waits for EECD's bit to read level, a millisecond at a time.
  bool WaitEecd(uint32_t bit, bool level, int milliseconds = 2000) {
    // The bit is checked before the clock moves, so a level already reached costs no simulated
    // time. The default allows about two simulated seconds, and false means the level was not
    // seen.
    for (int tries = 0; tries < milliseconds; ++tries) {
      if (((Read(kEecd) & bit) != 0) == level) return true;
      machine->clock().Advance(kMillisecond);
    }
    return false;
  }

  std::unique_ptr<hwxsim::Machine> machine;
  hwxsim::Card& card;
  TaviModel& model;
};

// The SPI lines a family bit-bangs: clock and chip select in one register,
// data in and out in another (the same one but on T101).
struct SpiPins {
  uint64_t clockRegister;
  uint32_t clock;
  // Active low: Transfer pulls it down to open a command and raises it to end one.
  uint32_t select;
  uint64_t dataRegister;
  // Named from the flash's side: the host drives dataIn and samples dataOut.
  uint32_t dataIn;
  uint32_t dataOut;
  // Zero means the lines have no arbitration, and Transfer then skips both the request and the
  // grant check.
  uint32_t request = 0;  // and its grant bit, where the lines are shared
  uint32_t grant = 0;
  uint64_t enableRegister = 0;  // T101: CTRL_EXT bit 4 puts the flash on the pins
  uint32_t enable = 0;
};

constexpr SpiPins kFlaPins = {kFla, 0x1, 0x2, kFla, 0x4, 0x8, 0x10, 0x20};
constexpr SpiPins kT126Pins = {kT126Lines, 0x1, 0x2, kT126Lines, 0x4, 0x8, 0x10, 0x20};
// Clock and select are CTRL_EXT bits 6 and 7, while data goes out on CTRL bit 19 and comes back on
// bit 18. The two zeros leave out request and grant, and the last pair is the enable bit.
constexpr SpiPins kT101Pins = {kCtrlExt, 0x40, 0x80, kCtrl, 0x80000, 0x40000, 0, 0, kCtrlExt, 0x10};

// One SPI command: bytes out, then bytes in.
std::vector<uint8_t> Transfer(FlashCard& flash, const SpiPins& pins, std::vector<uint8_t> out,
                              size_t in) {
  // The pins must belong to the flash before any line moves, and are handed back only after the
  // chip select has risen at the end.
  if (pins.enable != 0) flash.Set(pins.enableRegister, pins.enable, true);
  if (pins.request != 0) {
    flash.Set(pins.clockRegister, pins.request, true);
    EXPECT_NE(flash.Read(pins.clockRegister) & pins.grant, 0u) << "granted";
  }
  // The clock is brought low before the select falls, so the part sees no stray edge at the start
  // of the command.
  flash.Set(pins.clockRegister, pins.clock, false);
  flash.Set(pins.clockRegister, pins.select, false);
  std::vector<uint8_t> answer;
  // SPI answers only while it is clocked, so the output is padded with one zero byte for each byte
  // expected. For {0x9F} with in = 3, four bytes are shifted, and only those from index 1 on are
  // kept.
  out.resize(out.size() + in, 0);
  for (size_t index = 0; index < out.size(); ++index) {
    uint8_t received = 0;
    for (int bit = 7; bit >= 0; --bit) {
      // Most significant bit first: the data line is set while the clock is low, the rising edge
      // hands it to the part, and the part's own bit is sampled while the clock is still high.
      flash.Set(pins.dataRegister, pins.dataIn, (out[index] >> bit & 1) != 0);
      flash.Set(pins.clockRegister, pins.clock, true);
      received = static_cast<uint8_t>(received << 1 |
                                      ((flash.Read(pins.dataRegister) & pins.dataOut) != 0));
      flash.Set(pins.clockRegister, pins.clock, false);
    }
    if (index >= out.size() - in) answer.push_back(received);
  }
  // Raising the select ends the command. The request is dropped only afterwards, so no other port
  // can be granted the lines in the middle of one.
  flash.Set(pins.clockRegister, pins.select, true);
  if (pins.request != 0) flash.Set(pins.clockRegister, pins.request, false);
  if (pins.enable != 0) flash.Set(pins.enableRegister, pins.enable, false);
  return answer;
}

TEST(TaviFlashLines, EachGenerationsLinesReadTheIdentificationAndTheBytes) {
  struct Case {
    const char* name;
    uint16_t device;
    SpiPins pins;
  };
  const std::vector<Case> cases = {{"FLA", kT111, kFlaPins},
                                   {"on-board NVM flash", kT113, kFlaPins},
                                   {"t126's 0x1201C", kT126, kT126Pins},
                                   {"T101's pins", kT101, kT101Pins}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FlashCard flash(TaviConfig{.device = test.device, .flash = Part(0x10000, {1, 2, 3, 4, 5})});
    EXPECT_EQ(Transfer(flash, test.pins, {0x9F}, 3), (std::vector<uint8_t>{0xBF, 0x25, 0x8D}));
    // Opcode 0x03 takes a three-byte address, high byte first. Address 2 in the image {1, 2, 3, 4,
    // 5} gives 3, 4, 5, the part moving on by itself after each byte.
    EXPECT_EQ(Transfer(flash, test.pins, {0x03, 0, 0, 2}, 3), (std::vector<uint8_t>{3, 4, 5}));
  }
}

TEST(TaviFlashLines, WithoutAFlashTheLinesReadOnes) {
  FlashCard flash(TaviConfig{.device = kT111});
  EXPECT_EQ(Transfer(flash, kFlaPins, {0x9F}, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(flash.Read(0x10, kFlashBar), 0xFFFFFFFFu);
}

// T130's windows read its serial part but do not write it; set with a
// parallel part, the flash BAR answers the parallel commands and FLA's
// lines reach no part.
TEST(TaviFlashWindows, T130WritesOnlyOnItsLinesOrHasAParallelPart) {
  FlashCard serial(TaviConfig{.device = kT130, .flash = Part(0x10000, {1, 2})});
  // Writes are switched on first, so that the refusal below comes from the window itself and not
  // from EECD's field.
  serial.EnableWrites(true);
  serial.Write(0, 0, kFlashBar, 1);
  EXPECT_EQ(serial.Read(0, kFlashBar, 2), 0x0201u) << "a window write programs nothing";

  FlashCard flash(R"({"device": "0x1A30", "flash": {"parallel": true, "bytes": "0x10000",
                      "jedec": ["0xBF", "0xD4", 0], "image": [{"offset": 0, "bytes": [7]}]}})",
                  "[]");
  // The request is still granted here, as Transfer checks; only the data line stays at ones
  // because nothing is wired to it.
  EXPECT_EQ(Transfer(flash, kFlaPins, {0x9F}, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(flash.Read(0, kFlashBar, 1), 7u);
  flash.EnableWrites(true);
  // The JEDEC unlock for parallel parts: 0xAA to 0x5555, 0x55 to 0x2AAA, then the command to
  // 0x5555. After 0x90 address 0 reads the maker and address 1 the device, so a two-byte read
  // gives 0xD4BF.
  flash.Write(0x5555, 0xAA, kFlashBar, 1);
  flash.Write(0x2AAA, 0x55, kFlashBar, 1);
  flash.Write(0x5555, 0x90, kFlashBar, 1);
  EXPECT_EQ(flash.Read(0, kFlashBar, 2), 0xD4BFu) << "maker, device";
  EXPECT_THAT(LoadError(R"({"device": "0x1A00", "flash": {"parallel": true}})"),
              HasSubstr("a T111 has no parallel flash"));
}

TEST(TaviFlashLines, APortsResetGivesItsHoldOfTheLinesBack) {
  FlashCard flash(TaviConfig{.device = kT111, .flash = Part()});
  // Bit 4 asks for the lines and bit 1 keeps the chip select high, so holding them starts no
  // command.
  flash.Write(kFla, 0x10 | 0x2);
  EXPECT_NE(flash.Read(kFla) & 0x20, 0u) << "port 0 holds the lines";
  hwxsim::PciFunction& port1 = *flash.card.function(1);
  flash.model.HandleWrite(port1, 0, kFla, 4, 0x10 | 0x2);
  EXPECT_EQ(flash.model.HandleRead(port1, 0, kFla, 4) & 0x20, 0u);
  // CTRL bit 26 resets port 0 alone. Port 1 does not ask again afterwards: its earlier request is
  // still standing and is granted once port 0's hold is gone.
  flash.Write(kCtrl, flash.Read(kCtrl) | 1u << 26);
  flash.machine->clock().Advance(10 * kMillisecond);
  EXPECT_NE(flash.model.HandleRead(port1, 0, kFla, 4) & 0x20, 0u) << "granted after the reset";
}

TEST(TaviFlashLines, FlaBit31ErasesThePartWithFlopsOpcodeWhileBit30ShowsItBusy) {
  // The first four bytes are programmed to zero so that the erase shows; an empty image would read
  // as ones from the start.
  FlashCard flash(TaviConfig{.device = kT123, .flash = Part(0x10000, {0, 0, 0, 0})});
  // FLOP's low byte is the opcode that erases the whole part, 0xC7, and the byte above it is the
  // sector erase, 0x20. FLA bit 31 sends the low one.
  flash.Write(kFlop, 0x20C7);
  flash.Write(kFla, 0x80000000 | flash.Read(kFla));
  EXPECT_NE(flash.Read(kFla) & 0x40000000, 0u) << "busy";
  flash.machine->clock().Advance(2000 * kMillisecond);
  EXPECT_EQ(flash.Read(kFla) & 0x40000000, 0u);
  EXPECT_EQ(flash.Read(0, kFlashBar), 0xFFFFFFFFu) << "erased";
  EXPECT_EQ(flash.Read(0x5BBC), 0x2000u) << "BARCTRL on T123: a 64 KB window of its own";
}

TEST(TaviFlashWindows, SerialFlashTakesWindowWritesOnlyWhileEecdEnablesThem) {
  FlashCard flash(TaviConfig{.device = kT111, .flash = Part()});
  flash.Write(0x100, 0x12345678, kFlashBar);
  EXPECT_EQ(flash.Read(0x100, kFlashBar), 0xFFFFFFFFu) << "bits 5:4 at 00";
  flash.EnableWrites(true);
  EXPECT_EQ(flash.Read(kEecd) & 0x30, kWritesOn);
  flash.Write(0x100, 0x12345678, kFlashBar);
  // Programming ands the new value with what is there: 0xFF & 0xF0 & 0x0F leaves 0x00. Only an
  // erase could bring ones back.
  flash.Write(0x104, 0xF0, kFlashBar, 1);
  flash.Write(0x104, 0x0F, kFlashBar, 1);
  EXPECT_EQ(flash.Read(0x100, kFlashBar), 0x12345678u);
  EXPECT_EQ(flash.Read(0x104, kFlashBar, 1), 0x00u) << "programs only clear bits";
  flash.EnableWrites(false);
  flash.Write(0x108, 0, kFlashBar);
  EXPECT_EQ(flash.Read(0x108, kFlashBar), 0xFFFFFFFFu);

  // The I/O BAR: the flash byte at IOADDR - 0x80000, at any of IODATA's bytes.
  hwxsim::PciFunction& function = *flash.card.function(0);
  flash.model.HandleWrite(function, kIoBar, TaviModel::kIoAddress, 4, 0x80101);
  // The flash address comes from IOADDR alone; which byte of IODATA is used does not add to it.
  // 0x80101 is flash byte 0x101, the 0x56 of 0x12345678 stored low byte first, although the read
  // is at IODATA + 1.
  EXPECT_EQ(flash.model.HandleRead(function, kIoBar, TaviModel::kIoData + 1, 1), 0x56u);
  flash.model.HandleWrite(function, kIoBar, TaviModel::kIoAddress, 4, 0x80100);
  EXPECT_EQ(flash.model.HandleRead(function, kIoBar, TaviModel::kIoData, 4), 0x12345678u);
  // The I/O path obeys the same EECD field as the flash BAR, so writes have to be switched on
  // again after the refusal above. The two-byte write then programs bytes 0x200 and 0x201.
  flash.EnableWrites(true);
  flash.model.HandleWrite(function, kIoBar, TaviModel::kIoAddress, 4, 0x80200);
  flash.model.HandleWrite(function, kIoBar, TaviModel::kIoData, 2, 0xBEEF);
  EXPECT_EQ(flash.Read(0x200, kFlashBar, 2), 0xBEEFu);
}

TEST(TaviFlashWindows, FromT123OnBar0HasTheWindowBarctrlNames) {
  FlashCard flash(TaviConfig{.device = kT123, .flash = Part(0x40000, {1, 2, 3, 4})});
  EXPECT_EQ(flash.card.function(0)->barSize(0), 0x40000u) << "128 KB of registers, 128 of flash";
  // Beside the 0x2000 that a 64 KB part gives on the same device, this differs in bit 8: the
  // window is 128 KB here, although the part holds 256 KB.
  EXPECT_EQ(flash.Read(0x5BBC), 0x2100u);
  // The window begins straight after the 128 KB of registers, so BAR 0 offset 0x20000 is flash
  // byte 0 and 0x20010 is flash byte 0x10.
  EXPECT_EQ(flash.Read(0x20000), 0x04030201u);
  flash.EnableWrites(true);
  flash.Write(0x20010, 0x11223344);
  EXPECT_EQ(flash.Read(0x10, kFlashBar), 0x11223344u) << "one flash behind both windows";
  FlashCard bare(TaviConfig{.device = kT123});
  EXPECT_EQ(bare.card.function(0)->barSize(0), 0x20000u) << "no flash, no window";
}

TEST(TaviFlashWindows, ParallelFlashProgramsAndErasesWhileEecdEnablesWrites) {
  FlashCard flash(TaviConfig{.device = kT103, .flash = Part(0x10000, {0x11, 0x22})});
  // Sends the three-write unlock with the given command byte last. While EECD refuses writes none
  // of the three reaches the part, so the part stays in plain reading.
  const auto command = [&](uint32_t command) {
    flash.Write(0x5555, 0xAA, kFlashBar, 1);
    flash.Write(0x2AAA, 0x55, kFlashBar, 1);
    flash.Write(0x5555, command, kFlashBar, 1);
  };
  const auto program = [&](uint32_t address, uint8_t value) {
    command(0xA0);
    flash.Write(address, value, kFlashBar, 1);
    // Lets the program finish before the next command, which would otherwise meet a part still at
    // work.
    flash.machine->clock().Advance(kMillisecond);
  };
  command(0x90);
  EXPECT_EQ(flash.Read(0, kFlashBar, 2), 0x2211u) << "no identification while writes are off";

  flash.EnableWrites(true);
  command(0x90);
  EXPECT_EQ(flash.Read(0, kFlashBar, 2), 0x25BFu) << "maker, device";
  // Leaves identification mode; until then low addresses would answer with the maker and device in
  // place of the stored bytes.
  flash.Write(0, 0xF0, kFlashBar, 1);
  program(0x1000, 0x5A);
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 1), 0x5Au);
  // A whole-part erase takes two full unlock sequences, 0x80 to prepare and 0x10 to start, so a
  // single command byte cannot wipe the part.
  command(0x80);
  command(0x10);
  flash.machine->clock().Advance(100 * kMillisecond);
  EXPECT_EQ(flash.Read(0, kFlashBar), 0xFFFFFFFFu);
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 1), 0xFFu);
}

TEST(TaviFlashSequencer, T126ReadsItsIdAndReadsWritesAndErasesThroughTheSequencer) {
  std::vector<uint8_t> image(0x3000, 0xFF);
  image[0x2000] = 0xA5;
  FlashCard flash(TaviConfig{.device = kT126, .flash = Part(0x100000, image)});
  // The three identification bytes sit in bits 31:8, the maker lowest: 0xBF, 0x25, 0x8D read as
  // 0x8D25BF00 with the low byte zero.
  EXPECT_EQ(flash.Read(kFlashId), 0x8D25BF00u);
  EXPECT_EQ(flash.Read(kFla) >> 17 & 0x7, 4u) << "64 KB << 4";
  EXPECT_EQ(flash.Read(0x5BFC), 0x2100u) << "BARCTRL names BAR 0's 128 KB window";
  EXPECT_NE(flash.Read(kEecd) & (1u << 19), 0u) << "a flash is fitted";

  // Bits 30:29 read 2 once the sequencer has finished and 1 while a command runs. The loop covers
  // 10 milliseconds in steps of 10 microseconds, enough for reads and programs but not for an
  // erase, which the test advances past by hand.
  const auto idle = [&] {
    for (int tries = 0; tries < 1000; ++tries) {
      if ((flash.Read(kSequencerControl) >> 29 & 3) == 2) return true;
      flash.machine->clock().Advance(10000);
    }
    return false;
  };
  // The byte count goes in before the control register, because the control write is what starts a
  // command.
  flash.Write(kSequencerCount, 4);
  flash.Write(kSequencerControl, 0x00002000);  // read 4 bytes at 0x2000
  ASSERT_TRUE(idle());
  EXPECT_EQ(flash.Read(kSequencerData), 0xFFFFFFA5u);

  flash.Write(kSequencerCount, 4);
  // Bits 25:24 choose the command: 0 reads, 1 writes, 2 erases a sector and 3 erases the whole
  // part. The address is in the low bits. A write also needs its data, which follows through the
  // data register.
  flash.Write(kSequencerControl, 0x01002100);  // write at 0x2100
  flash.Write(kSequencerData, 0xCAFEF00D);
  ASSERT_TRUE(idle());
  // Bit 28 says the command was accepted and bit 31 that it failed, so the pair must read 01.
  EXPECT_EQ(flash.Read(kSequencerControl) & 0x90000000, 0x10000000u) << "accepted, took";
  flash.Write(kSequencerControl, 0x02002000);  // erase the sector
  flash.machine->clock().Advance(100 * kMillisecond);
  ASSERT_TRUE(idle());
  flash.Write(kSequencerCount, 4);
  flash.Write(kSequencerControl, 0x00002100);
  ASSERT_TRUE(idle());
  EXPECT_EQ(flash.Read(kSequencerData), 0xFFFFFFFFu);
}

TEST(TaviFlashSequencer, T127HasNoFlashAndAT126NeedNotHaveOne) {
  FlashCard t127(TaviConfig{.device = kT127});
  EXPECT_EQ(t127.Read(kFlashId), 0xFFFFFFFFu);
  EXPECT_EQ(t127.Read(kEecd) & (1u << 19), 0u);
  FlashCard t126(TaviConfig{.device = kT126});
  EXPECT_EQ(t126.Read(kFlashId), 0xFFFFFFFFu);
  EXPECT_EQ(t126.Read(0x5BFC), 0u);
  EXPECT_EQ(t126.Read(kEecd) & (1u << 19), 0u);
}

// The same card on the next machine, from the folder the last one saved.
std::unique_ptr<FlashCard> Restarted(const TaviConfig& config, FlashCard& last,
                                     const TemporaryFolder& folder) {
  // The new card starts from the same configuration and LoadState then lays the saved state over
  // it, so a value that differs from the configuration can only have come through the folder. The
  // last card is left running, and tests go on using it after an uncommitted save.
  last.machine->SaveState(folder.path());
  auto next = std::make_unique<FlashCard>(config);
  next->machine->LoadState(folder.path());
  return next;
}

TEST(TaviShadowRam, T113EewrWritesTheShadowRamAndEecdBit19CommitsItAcrossARestart) {
  TaviConfig config{.device = kT113, .nvm = {0x1111, 0x2222}, .flash = Part()};
  // Grown so that word 0x4A is the last one; the words between keep the erased value 0xFFFF.
  config.nvm.resize(0x4B, 0xFFFF);
  config.nvm[0x11] = 0x2000;  // sector erase 0x20
  config.nvm[0x12] = 0x7E14;  // 4 KB sectors
  config.nvm[0x4A] = 0xC720;  // device erase 0xC7, bursts
  FlashCard flash(config);
  // The size is in bits 14:11: 0xC900 holds 9 there, and 128 << 9 is 65536 bytes.
  EXPECT_EQ(flash.Read(kEecd) & 0x0201F900u, 0x0201C900u)
      << "valid, NVM in flash, software's flash, 64 KB (128 bytes << 9)";
  EXPECT_EQ(flash.Read(kFlop), 0x520C7u) << "FLOP from the NVM";
  EXPECT_EQ(flash.Eerd(1), 0x2222);
  flash.ShadowWrite(kEewr, 1, 0xABCD);
  // Well past the 0x4B words configured: the shadow RAM takes words up to at least 0x7FF, the last
  // one of 4 KB.
  flash.ShadowWrite(kEewr, 0x7FF, 0x0102);
  EXPECT_EQ(flash.Eerd(1), 0xABCD);
  EXPECT_EQ(flash.Read(0, kFlashBar), 0x22221111u) << "the flash keeps the old words";

  TemporaryFolder uncommitted;
  EXPECT_EQ(Restarted(config, flash, uncommitted)->Eerd(1), 0x2222) << "RAM only until a commit";

  // On this device bit 19 starts the commit and reads 1 until it ends. On the t126 the same bit
  // only tells that a flash is fitted, and FLUPD in bit 23 commits.
  flash.Set(kEecd, 1u << 19, true);
  EXPECT_NE(flash.Read(kEecd) & (1u << 19), 0u) << "committing";
  ASSERT_TRUE(flash.WaitEecd(1u << 19, false));
  // Word 1 is flash bytes 2 and 3, hence the upper half of the first dword; word 0 is carried over
  // unchanged.
  EXPECT_EQ(flash.Read(0, kFlashBar), 0xABCD1111u);
  TemporaryFolder folder;
  const std::unique_ptr<FlashCard> next = Restarted(config, flash, folder);
  EXPECT_EQ(next->Eerd(1), 0xABCD);
  EXPECT_EQ(next->Eerd(0x7FF), 0x0102);
}

// t126's bank-0 NVM: word 0x12 marks it valid.
std::vector<uint8_t> ValidBank(uint16_t word0) {
  // Room for both 4 KB banks. Word 0x12 lies at byte 0x24 and is 0x4000, whose bits 15:14 of 01b
  // mark the bank valid. Bank 1, from 0x1000, stays erased and reads 11b there, which does not
  // count as valid, so bank 0 is loaded.
  std::vector<uint8_t> image(0x2000, 0xFF);
  image[0] = static_cast<uint8_t>(word0);
  image[1] = static_cast<uint8_t>(word0 >> 8);
  image[0x24] = 0x00;
  image[0x25] = 0x40;
  return image;
}

TEST(TaviShadowRam, T126SrwrAndFlupdCommitIntoTheOtherBankAcrossARestart) {
  const TaviConfig config{.device = kT126, .flash = Part(0x10000, ValidBank(0x1234))};
  FlashCard flash(config);
  EXPECT_EQ(flash.Eerd(0), 0x1234);
  EXPECT_EQ(flash.Read(kEecd) & (1u << 25 | 1u << 26), 1u << 26) << "bank 0, done";
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  EXPECT_EQ(flash.Eerd(0), 0x5678);
  flash.Set(kEecd, 1u << 23, true);
  // FLUDONE falls at once when FLUPD is set, so waiting for it to rise cannot be satisfied by the
  // previous commit.
  EXPECT_EQ(flash.Read(kEecd) & (1u << 23 | 1u << 26), 0u) << "FLUPD reads 0, FLUDONE waits";
  ASSERT_TRUE(flash.WaitEecd(1u << 26, true));
  EXPECT_NE(flash.Read(kEecd) & (1u << 25), 0u) << "bank 1 is the active one";
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 2), 0x5678u);
  // Retiring the old bank turns 01b into 00b, which only clears a bit and so needs no erase.
  EXPECT_EQ(flash.Read(0x24, kFlashBar, 2) & 0xC000, 0u) << "bank 0 no longer valid";

  TemporaryFolder folder;
  std::unique_ptr<FlashCard> next = Restarted(config, flash, folder);
  EXPECT_EQ(next->Eerd(0), 0x5678);
  EXPECT_NE(next->Read(kEecd) & (1u << 25), 0u);
  // A second commit from the restarted card shows that the target alternates: with bank 1 active,
  // the new contents go to bank 0.
  next->ShadowWrite(kSrwr, 0, 0x9ABC);
  next->Set(kEecd, 1u << 23, true);
  ASSERT_TRUE(next->WaitEecd(1u << 26, true));
  EXPECT_EQ(next->Read(kEecd) & (1u << 25), 0u) << "back to bank 0";
  TemporaryFolder again;
  EXPECT_EQ(Restarted(config, *next, again)->Eerd(0), 0x9ABC);
}

TEST(TaviShadowRam, ASlotPowerCycleLosesWhatWasNotCommittedAndACommitCutShort) {
  FlashCard flash(TaviConfig{.device = kT126, .flash = Part(0x10000, ValidBank(0x1234))});
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  flash.card.SetPowered(false);
  flash.card.SetPowered(true);
  EXPECT_EQ(flash.Eerd(0), 0x1234);
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  flash.Set(kEecd, 1u << 23, true);
  // The clock does not move between FLUPD and the power cut, so the commit cannot have finished
  // and bank 0 must still be the valid one.
  flash.card.SetPowered(false);
  flash.card.SetPowered(true);
  EXPECT_EQ(flash.Eerd(0), 0x1234) << "the commit did not end";
  EXPECT_EQ(flash.Read(kEecd) & (1u << 25 | 1u << 26), 1u << 26) << "bank 0, done";
}

TEST(TaviOtp, ProgramsAndLocksNeedTheUnlockAndSurviveARestart) {
  const TaviConfig config{.device = kT127, .otp = {0x01, 0x00, 0x34, 0x12}};
  FlashCard flash(config);
  EXPECT_EQ(flash.Read(kOtpData), 0x12340001u);
  // OTP starts at zeros and programs to ones, the reverse of flash, so a refused write reads back
  // as 0.
  flash.Write(kOtpData + 4, 0x55);
  EXPECT_EQ(flash.Read(kOtpData + 4), 0u) << "programs need the unlock";
  flash.Write(kOtpControl, TaviModel::kOtpUnlock);
  EXPECT_EQ(flash.Read(kOtpControl) & 5, 1u) << "ready";
  flash.Write(kOtpData + 4, 0x55);
  // Bit 0 tells that the OTP is unlocked and ready, and bit 2 that a program is running; 5 is
  // both.
  EXPECT_EQ(flash.Read(kOtpControl), 5u) << "busy with the program";
  flash.Write(kOtpData + 4, 0xAA);
  EXPECT_EQ(flash.Read(kOtpData + 4), 0x55u) << "a busy part takes no program";
  flash.machine->clock().Advance(kMillisecond);
  EXPECT_EQ(flash.Read(kOtpControl), 1u) << "ready again";
  // The same value that was dropped while busy now lands: 0x55 | 0xAA is 0xFF.
  flash.Write(kOtpData + 4, 0xAA);
  flash.machine->clock().Advance(kMillisecond);
  EXPECT_EQ(flash.Read(kOtpData + 4), 0xFFu) << "programs only set bits";
  flash.Write(kOtpLocks + 4, 1);
  flash.machine->clock().Advance(kMillisecond);
  EXPECT_EQ(flash.Read(kOtpLocks + 4), 1u);
  // The unlock is still in force and the lock's own program has ended, so only the lock can be
  // refusing this write.
  flash.Write(kOtpData + 8, 0x1);
  EXPECT_EQ(flash.Read(kOtpData + 8), 0u) << "dword 2 is in the locked group of bytes 8-15";
  // Any value but the unlock closes the OTP again; here zero does, and the ready bit goes with it.
  flash.Write(kOtpControl, 0);
  EXPECT_EQ(flash.Read(kOtpControl), 0u);

  TemporaryFolder folder;
  const std::unique_ptr<FlashCard> next = Restarted(config, flash, folder);
  EXPECT_EQ(next->Read(kOtpData + 4), 0xFFu);
  EXPECT_EQ(next->Read(kOtpLocks + 4), 1u);
  EXPECT_EQ(next->Read(kOtpLocks), 0u);
}

TEST(TaviFlashMachineFiles, FlashAndOtpSettingsAndTheirRefusals) {
  FlashCard flash(
      R"({"device": "0x1B50", "flash": {"bytes": "0x20000", "jedec": [1, "0x20", 3],
          "image": [{"offset": 2, "bytes": [7]}]}, "otp": [{"offset": 4, "bytes": [9]}]})",
      "[]");
  // The list mixes plain numbers and hex strings, and both are taken: 1, 0x20, 3 fill bits 31:8
  // from the low end.
  EXPECT_EQ(flash.Read(kFlashId), 0x03200100u);
  // The image entry sets only byte 2, so the rest of the dword stays erased.
  EXPECT_EQ(flash.Read(0, kFlashBar), 0xFF07FFFFu);
  EXPECT_EQ(flash.Read(kOtpData + 4), 9u);

  EXPECT_THAT(LoadError(R"({"device": "0x1B5C", "flash": {}})"), HasSubstr("a t127 has no flash"));
  EXPECT_THAT(LoadError(R"({"device": "0x1A00", "otp": [{"offset": 0, "bytes": [1]}]})"),
              HasSubstr("a T111 has no OTP"));
  EXPECT_THAT(LoadError(R"({"flash": {"jedec": [1, 2]}})"), HasSubstr("expected three bytes"));
  EXPECT_THAT(LoadError(R"({"device": "0x1901", "flash": {"bytes": "0x1000"}})"),
              HasSubstr("a parallel flash holds a power of two from 32 KB to 16 MB"));
  EXPECT_THAT(LoadError(R"({"device": "0x1A00", "flash": {}})", R"([{"fault": "commit_never"}])"),
              HasSubstr("no shadow RAM that commits to a flash"));
  EXPECT_THAT(LoadError(R"({"device": "0x1A00"})", R"([{"fault": "flash_cycle_stuck"}])"),
              HasSubstr("no serial flash"));
}

TEST(TaviFlashKnobs, CommitNeverHoldsTheCommitUntilLetGo) {
  FlashCard flash(R"({"device": "0x1A18", "flash": {}})",
                  R"([{"fault": "commit_never", "hold_nanoseconds": "5000000000"}])");
  flash.ShadowWrite(kEewr, 3, 0x4321);
  // Puts the sector erase opcode, 0x20, in FLOP's second byte, as these settings give no NVM words
  // that it could come from.
  flash.Write(kFlop, 0x2000);
  flash.Set(kEecd, 1u << 19, true);
  // Four of the five held seconds pass here and the next step brings the total to six, so the two
  // checks stand on either side of the release. Word 3 is flash bytes 6 and 7.
  flash.machine->clock().Advance(4000 * kMillisecond);
  EXPECT_NE(flash.Read(kEecd) & (1u << 19), 0u) << "still committing";
  EXPECT_EQ(flash.Read(6, kFlashBar, 2), 0xFFFFu);
  flash.machine->clock().Advance(2000 * kMillisecond);
  EXPECT_EQ(flash.Read(kEecd) & (1u << 19), 0u) << "let go: done";
  EXPECT_EQ(flash.Read(6, kFlashBar, 2), 0x4321u);
}

TEST(TaviFlashKnobs, StuckCyclesKeepTheSequencerAndFlaBusyUntilLetGo) {
  FlashCard flash(R"({"device": "0x1B50", "flash": {}})",
                  R"([{"fault": "flash_cycle_stuck", "at_nanoseconds": "1000",
                       "hold_nanoseconds": "5000000"}])");
  flash.Write(kSequencerCount, 4);
  // The read is started before the fault sets in at 1000 nanoseconds, so the fault catches a cycle
  // already under way.
  flash.Write(kSequencerControl, 0);
  flash.machine->clock().Advance(kMillisecond);
  EXPECT_EQ(flash.Read(kSequencerControl) >> 29 & 3, 1u) << "running";
  EXPECT_NE(flash.Read(kFla) & 0x40000000, 0u) << "FLA busy";
  flash.machine->clock().Advance(5 * kMillisecond);
  EXPECT_EQ(flash.Read(kSequencerControl) >> 29 & 3, 2u) << "done";
  EXPECT_EQ(flash.Read(kFla) & 0x40000000, 0u);
}

TEST(TaviFlashKnobs, ARejectingSequencerTakesNoCommandUntilLetGo) {
  FlashCard flash(
      R"({"device": "0x1B50", "flash": {"image": [{"offset": 0, "bytes": [0, 0, 0, 0]}]}})",
      R"([{"fault": "sequencer_rejects", "hold_nanoseconds": "5000000"}])");
  flash.Write(kSequencerControl, 0x03000000);
  // Of bits 30:28 only bit 30 is set: the sequencer is idle and bit 28, accepted, is clear. The
  // zeros in the image are there so that an erase would show.
  EXPECT_EQ(flash.Read(kSequencerControl) & 0x70000000, 0x40000000u) << "rejected, still idle";
  EXPECT_EQ(flash.Read(0, kFlashBar), 0x0u) << "the whole-part erase did nothing";
  flash.machine->clock().Advance(6 * kMillisecond);
  flash.Write(kSequencerControl, 0x03000000);
  EXPECT_NE(flash.Read(kSequencerControl) & 0x10000000, 0u) << "let go: accepted";
  EXPECT_THAT(LoadError(R"({"device": "0x1B5C"})", R"([{"fault": "sequencer_rejects"}])"),
              HasSubstr("no flash sequencer"));
}

TEST(TaviFlashKnobs, TheNthCycleChangesNothingAndTheNextOneWorks) {
  FlashCard windows(R"({"device": "0x1A00", "flash": {}})",
                    R"([{"fault": "flash_cycle_error", "nth": 2}])");
  windows.EnableWrites(true);
  // Each four-byte window write counts as one cycle, so the second of the three, at address 4, is
  // the one that fails.
  for (uint32_t address : {0u, 4u, 8u}) windows.Write(address, 0, kFlashBar);
  EXPECT_EQ(windows.Read(0, kFlashBar), 0u);
  EXPECT_EQ(windows.Read(4, kFlashBar), 0xFFFFFFFFu) << "the second failed";
  EXPECT_EQ(windows.Read(8, kFlashBar), 0u);

  FlashCard sequencer(R"({"device": "0x1B50", "flash": {}})",
                      R"([{"fault": "flash_cycle_error"}])");
  // With no nth given, the very first cycle fails. It is still accepted, so bit 28 is set together
  // with the failure in bit 31.
  sequencer.Write(kSequencerCount, 4);
  sequencer.Write(kSequencerControl, 0x01000000);
  sequencer.Write(kSequencerData, 0);
  sequencer.machine->clock().Advance(kMillisecond);
  EXPECT_EQ(sequencer.Read(kSequencerControl) & 0x90000000, 0x90000000u) << "did not take";
}

TEST(TaviFlashKnobs, GrantStoppedKeepsFlaLinesFromEveryPort) {
  FlashCard flash(R"({"device": "0x1B00", "flash": {}})",
                  R"([{"fault": "flash_grant", "hold_nanoseconds": "1000000"}])");
  flash.Write(kFla, 1u << 4);
  EXPECT_EQ(flash.Read(kFla) & (1u << 5), 0u) << "no grant";
  flash.machine->clock().Advance(2 * kMillisecond);
  // The request was made once, during the hold, and stays pending; the grant follows without
  // asking again.
  EXPECT_NE(flash.Read(kFla) & (1u << 5), 0u) << "after the hold";
  EXPECT_THAT(LoadError(R"({"device": "0x1908", "flash": {}})", R"([{"fault": "flash_grant"}])"),
              HasSubstr("no request and grant"));
}

// A t126 whose bank 0 holds 0x1234 in word 0 and is the valid one, with
// these faults; commits go to bank 1 first.
FlashCard T126Card(const std::string& faults) {
  // Offset 36 is 0x24, the low byte of word 0x12, so the two bytes there make 0x4000, the valid
  // mark that ValidBank also writes.
  return FlashCard(
      R"({"device": "0x1B50", "flash": {"image": [{"offset": 0, "bytes": ["0x34", "0x12"]},
                                                  {"offset": 36, "bytes": [0, "0x40"]}]}})",
      faults);
}

// Sets FLUPD and waits for FLUDONE.
void Commit(FlashCard& flash) {
  // Waits only for the commit to end, not for it to succeed: with several faults below FLUDONE
  // still rises, so each test has to look at the flash itself.
  flash.Set(kEecd, 1u << 23, true);
  ASSERT_TRUE(flash.WaitEecd(1u << 26, true));
}

TEST(TaviFlashKnobs, ACommitProgramsOnlyTheBanksFirstWords) {
  FlashCard flash = T126Card(R"([{"fault": "commit_partial", "words": 1}])");
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  Commit(flash);
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 2), 0x5678u);
  EXPECT_EQ(flash.Read(0x1002, kFlashBar, 2), 0xFFFFu);
  // With one word programmed the commit never reaches word 0x12, so bank 1 gets no valid mark and
  // bank 0 keeps its own.
  EXPECT_EQ(flash.Read(0x24, kFlashBar, 2), 0x4000u) << "bank 1 is not valid: bank 0 stays";
  EXPECT_THAT(LoadError(R"({"device": "0x1A18", "flash": {}})",
                        R"([{"fault": "commit_partial", "words": 1}])"),
              HasSubstr("no flash banks"));
}

TEST(TaviFlashKnobs, ACommitLeavesTheNewBanksValidityByteErased) {
  FlashCard flash = T126Card(R"([{"fault": "commit_validity_fails"}])");
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  Commit(flash);
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 2), 0x5678u);
  // Bank 1's word 0x12 is at 0x1024. Its low byte took 0x00 while the high byte stayed 0xFF, so
  // bits 15:14 read 11b, which is not valid.
  EXPECT_EQ(flash.Read(0x1024, kFlashBar, 2), 0xFF00u) << "the high byte left erased";
  EXPECT_EQ(flash.Read(0x24, kFlashBar, 2), 0x4000u) << "bank 0 still valid";
}

TEST(TaviFlashKnobs, ProgramsLeaveTheFaultyByteAsItWas) {
  FlashCard flash = T126Card(R"([{"fault": "flash_program_fault", "address": "0x1000"}])");
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  Commit(flash);
  // Byte 0x1000 is the low half of word 0: 0x78 does not land and 0xFF stays, while 0x56 goes into
  // the byte above it.
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 2), 0x56FFu);
}

TEST(TaviFlashKnobs, WriteProtectionSwitchedOnLaterRefusesTheNextCommit) {
  FlashCard flash = T126Card(R"([{"fault": "flash_write_protect", "at_nanoseconds": "100000000"}])");
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  Commit(flash);
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 2), 0x5678u) << "before the fault";
  // Moves the clock past the fault's start at 100 milliseconds. The first commit made bank 1
  // active, so the next one aims at bank 0, whose old word 0 must survive.
  flash.machine->clock().Advance(100 * kMillisecond);
  flash.ShadowWrite(kSrwr, 0, 0x9ABC);
  Commit(flash);
  EXPECT_EQ(flash.Read(0, kFlashBar, 2), 0x1234u) << "bank 0 neither erased nor programmed";
}

TEST(TaviFlashKnobs, PowerIsLostAfterTheCountedFlashOperations) {
  FlashCard flash = T126Card(R"([{"fault": "flash_power_loss", "operations": 1}])");
  flash.ShadowWrite(kSrwr, 0, 0x5678);
  // Sets FLUPD directly and not through Commit, since a card that loses its power never raises
  // FLUDONE. One operation, the erase of bank 1, is let through before the cut.
  flash.Set(kEecd, 1u << 23, true);
  flash.machine->clock().Advance(100 * kMillisecond);
  EXPECT_FALSE(flash.card.powered()) << "the program after the erase cut the power";
  flash.card.SetPowered(true);
  EXPECT_EQ(flash.Read(0x1000, kFlashBar, 2), 0xFFFFu) << "erased, never programmed";
  EXPECT_EQ(flash.Eerd(0), 0x1234) << "bank 0 loaded again";
}

TEST(TaviFlashKnobs, ShadowWritesStickFromTheNthOrLandPartly) {
  FlashCard stuck = T126Card(R"([{"fault": "shadow_write_stuck", "nth": 2}])");
  stuck.ShadowWrite(kSrwr, 1, 0x1111);
  // Written by hand because ShadowWrite would fail on a done bit that does not come back; the low
  // part is 2 << 2 | 1, or 9.
  stuck.Write(kSrwr, 0x2222u << 16 | 2 << 2 | 1);
  EXPECT_EQ(stuck.Read(kSrwr) & 0x2, 0u) << "the second never finishes";
  EXPECT_EQ(stuck.Eerd(1), 0x1111);
  EXPECT_EQ(stuck.Eerd(2), 0xFFFF);

  FlashCard partly = T126Card(R"([{"fault": "shadow_write_partial", "mask": "0x00FF"}])");
  partly.ShadowWrite(kSrwr, 0, 0x5678);
  // The mask picks the bits that take the new value: 0x1200 is kept from 0x1234 and 0x78 comes
  // from 0x5678.
  EXPECT_EQ(partly.Eerd(0), 0x1278) << "only the low byte landed";
}

TEST(TaviFlashSettings, OnBoardFlashSharedOrWritable) {
  FlashCard shared(R"({"device": "0x1A18", "flash": {"onboard_flash": "shared", "id_opcodes": []}})",
                   "[]");
  // On this device EECD bit 25 tells whether software may write the on-board flash, so shared
  // clears it and writable sets it. On the t126 the same bit names the active bank.
  EXPECT_EQ(shared.Read(kEecd) & (1u << 25), 0u);
  FlashCard writable(R"({"device": "0x1A18", "flash": {"onboard_flash": "writable"}})", "[]");
  EXPECT_NE(writable.Read(kEecd) & (1u << 25), 0u);
  EXPECT_THAT(LoadError(R"({"device": "0x1A18", "flash": {"onboard_flash": "open"}})"),
              HasSubstr("expected \"writable\" or \"shared\""));
}

}  // namespace
}  // namespace taviflashtest
