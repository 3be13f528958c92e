// The simulated 10/100 controller: its Microwire EEPROM behind the EEPROM
// control byte, the PHY behind MDI control, the parallel flash in BAR 2 with
// its write enable in the flash control byte, the expansion-ROM BAR and the
// general status byte; the machine file's settings and faults, and the NVM
// kept in the state folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/fastethernet.h"
#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/oplog.h"
#include "machinefiles.h"

namespace fastethernet_test {

using hwxsim::FastEthernetConfig;
using hwxsim::FastEthernetModel;
using machinefiles::TemporaryFolder;

// Bits of the EEPROM control byte: clock, chip select, data to the part and data from it.
constexpr uint8_t kSk = 0x1;
constexpr uint8_t kCs = 0x2;
constexpr uint8_t kDi = 0x4;
constexpr uint8_t kDo = 0x8;
// The rest of an MDI control dword is the PHY address from bit 21, the register number from bit 16
// and the data in the low 16 bits.
constexpr uint32_t kMdiRead = 0x08000000;
constexpr uint32_t kMdiWrite = 0x04000000;
constexpr uint32_t kMdiReady = 0x10000000;

// One card on a machine of its own, driven as the family's code drives it:
// byte accesses to the EEPROM control byte, dword accesses to MDI control.
struct Card {
  explicit Card(const FastEthernetConfig& config)
      : card(hwxsim::AddFastEthernetCard(machine, "lan", {.bus = 2}, config)),
        model(card.model<FastEthernetModel>()) {}

  // Calls the model's handler directly for function 0. The register BAR is the default, and the
  // flash and I/O tests pass another.
  uint32_t Read(uint64_t offset, unsigned width = 4, int bar = FastEthernetModel::kRegisterBar) {
    return model.HandleRead(*card.function(0), bar, offset, width);
  }
  void Write(uint64_t offset, uint32_t value, unsigned width = 4,
             int bar = FastEthernetModel::kRegisterBar) {
    model.HandleWrite(*card.function(0), bar, offset, width, value);
  }

  // The EEPROM's lines, one change at a time with the part's timing unit.
  void Lines(uint8_t control) {
    Write(FastEthernetModel::kEepromControl, control, 1);
    // The clock counts nanoseconds, so each change of the lines lasts 5 microseconds. Simulated
    // time moves only when a test advances it.
    machine.clock().Advance(5000);
  }
  // One full clock pulse. Chip select and data keep their level through both halves, so the part
  // sees the same bit on either edge.
  void Clock(uint8_t control) {
    Lines(control | kSk);
    Lines(control);
  }
  void Send(uint32_t bits, unsigned count) {
    // Bits go out highest first, and a 0 bit still holds chip select. Send(0b110, 3) clocks 1, 1,
    // 0. The test comes before the decrement, so the unsigned counter ends cleanly after bit 0.
    for (unsigned bit = count; bit-- > 0;) Clock((bits >> bit & 1) != 0 ? kCs | kDi : kCs);
  }
  bool DataOut() { return (Read(FastEthernetModel::kEepromControl, 1) & kDo) != 0; }
  // Sends the start bit 1, the read opcode 10 and the address, then collects 16 bits highest
  // first. For a 64-word part that is 3 + 6 + 16 = 25 clocks. The address width must match the
  // part, or the data bits are taken from the wrong clocks.
  uint16_t ReadWord(uint32_t word, unsigned addressBits) {
    Lines(kCs);
    Send(0b110, 3);
    Send(word, addressBits);
    uint16_t value = 0;
    for (int bit = 0; bit < 16; ++bit) {
      // Data out is sampled while the clock is high. The dummy zero has already appeared with the
      // last address bit, so it does not end up in the value.
      Lines(kCs | kSk);
      value = static_cast<uint16_t>(value << 1 | (DataOut() ? 1 : 0));
      Lines(kCs);
    }
    Lines(0);
    return value;
  }
  // Write enable, the word, and the wait until data out reads 1 again.
  void WriteWord(uint32_t word, uint16_t value, unsigned addressBits) {
    Lines(kCs);
    // Write enable is start bit 1, opcode 00 and an address field whose top two bits are 11. With
    // 6 address bits, 0b10011 << 4 makes the 9 bits 100110000.
    Send(0b10011u << (addressBits - 2), 3 + addressBits);
    // Dropping chip select ends the command, and the next one needs a fresh rising select.
    Lines(0);
    Lines(kCs);
    // Start bit 1 and the write opcode 01.
    Send(0b101, 3);
    Send(word, addressBits);
    Send(value, 16);
    // The falling select starts the programming of the word. Raising it again puts the part's busy
    // state on data out, 0 until it is done.
    Lines(0);
    Lines(kCs);
    // Each poll moves the clock itself, since otherwise the write would not finish. The limit is
    // 10000 polls of 5 microseconds, 50 ms of simulated time. Running out is not reported here, so
    // the caller has to read the word back.
    for (int poll = 0; poll < 10000 && !DataOut(); ++poll) machine.clock().Advance(5000);
    Lines(0);
  }
  // Issues a command and returns the low 16 bits of the register at once, without looking at the
  // ready bit. After a read command that is the PHY register's value; after a write command
  // callers ignore it.
  uint16_t Mdi(uint32_t command) {
    Write(FastEthernetModel::kMdiControl, command);
    return static_cast<uint16_t>(Read(FastEthernetModel::kMdiControl));
  }

  // Members are initialized in the order they are declared: the card is added to the machine, and
  // the model is taken from the card. Changing the order would use a reference before it is bound.
  hwxsim::Machine machine;
  hwxsim::Card& card;
  FastEthernetModel& model;
};

TEST(FastEthernetEeprom, WordsAreReadAndWrittenOverTheControlByteAndKeptInTheState) {
  struct Case {
    uint32_t words;
    unsigned addressBits;
  };
  // Each part is paired with the address width that reaches all its words: 2^6 = 64 and 2^8 = 256.
  for (const Case& test : {Case{64, 6}, Case{256, 8}}) {
    SCOPED_TRACE(test.words);
    TemporaryFolder folder;
    const FastEthernetConfig config{.eepromWords = test.words, .eepromImage = {0x1100, 0x3322}};
    {
      Card lan(config);
      lan.machine.KeepState(folder.path());
      EXPECT_EQ(lan.ReadWord(1, test.addressBits), 0x3322);
      EXPECT_EQ(lan.ReadWord(2, test.addressBits), 0xFFFF) << "erased beyond the image";
      lan.WriteWord(test.words - 1, 0xBABA, test.addressBits);
      EXPECT_EQ(lan.ReadWord(test.words - 1, test.addressBits), 0xBABA);
      const std::vector<hwxsim::Operation> written =
          lan.machine.log().Select(hwxsim::OperationKind("eeprom-write"), "lan");
      // Exactly one operation is logged, so the write-enable command before it does not count as a
      // write.
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0].address, test.words - 1);
      EXPECT_EQ(written[0].value, 0xBABAu);
    }
    // The second card starts from the same image, in which the last word would read 0xFFFF. The
    // 0xBABA can therefore only have come from the folder. The first machine is gone by now, as
    // its scope has ended.
    Card next(config);
    next.machine.LoadState(folder.path());
    EXPECT_EQ(next.model.eeprom().Word(test.words - 1), 0xBABA);
  }
}

TEST(FastEthernetEeprom, TheDummyZeroFollowsTheLastAddressBitUnlessDataOutIsStuckHigh) {
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck);
    Card lan({.eepromWords = 64});
    lan.model.SetEepromDataOutHigh(stuck);
    lan.Lines(kCs);
    lan.Send(0b110, 3);
    unsigned addressBits = 0;
    // Finds the part's size by clocking zero address bits until data out falls. A 64-word part
    // answers after the sixth. With data out stuck high the zero never comes, and the limit of 8
    // ends the loop.
    do {
      lan.Clock(kCs);
      ++addressBits;
    } while (lan.DataOut() && addressBits < 8);
    EXPECT_EQ(addressBits, stuck ? 8u : 6u);
  }
}

TEST(FastEthernetMdi, ThePhyAnswersAtItsAddressThroughMdiControl) {
  struct Case {
    const char* name;
    FastEthernetConfig config;
    uint32_t address;
    uint16_t register27;
  };
  // No case sets the PHY address itself: the second one, with its subsystem IDs, is expected at
  // address 0 and the others at 1.
  const std::vector<Case> cases = {
      {"copper", {.phyId = 0x01F3B400}, 1, 0},
      {"fiber", {.subsystemVendor = 0x0E11, .subsystemDevice = 0xB0E1, .phyId = 0x031002A8}, 0, 0},
      {"variant", {.phyId = 0x032002A8, .phyVariant = true}, 1, 0x8000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Card lan(test.config);
    const auto read = [&](uint32_t number) {
      return lan.Mdi(kMdiRead | test.address << 21 | number << 16);
    };
    // Register 2 holds the upper half of the identifier and register 3 the lower: 0x01F3 and
    // 0xB400 make 0x01F3B400.
    EXPECT_EQ(uint32_t{read(2)} << 16 | read(3), test.config.phyId);
    EXPECT_NE(lan.Read(FastEthernetModel::kMdiControl) & kMdiReady, 0u);
    EXPECT_EQ(read(27), test.register27);
    lan.Mdi(kMdiWrite | test.address << 21 | 4u << 16 | 0x01E1);
    EXPECT_EQ(read(4), 0x01E1);
    // Flipping the lowest bit turns address 0 into 1 and 1 into 0, so the command goes to an
    // address with no PHY, which reads as all ones.
    EXPECT_EQ(lan.Mdi(kMdiRead | (test.address ^ 1) << 21 | 2u << 16), 0xFFFF) << "nobody there";
  }
}

TEST(FastEthernetMdi, AnMdiThatNeverGetsReadyLeavesTheReadyBitClear) {
  Card lan({});
  lan.model.SetMdiNeverReady(true);
  // Written without Mdi(), since the point here is the ready bit and not the data. The command
  // asks for register 2 of the PHY at address 1.
  lan.Write(FastEthernetModel::kMdiControl, kMdiRead | 1u << 21 | 2u << 16);
  EXPECT_EQ(lan.Read(FastEthernetModel::kMdiControl) & kMdiReady, 0u);
}

TEST(FastEthernetWindow, FlashRomBarStatusByteAndThePortWindow) {
  Card lan({.flash = hwxsim::FastEthernetFlash{.bytes = 0x20000, .image = {0x55, 0xAA}},
            .ipsecPresent = true,
            .ipsecCiphers = 2});
  const int flash = FastEthernetModel::kFlashBar;
  // Runs the usual flash identification: two unlock writes, command 0x90, then the ID in bytes 0
  // and 1, with 0xF0 to return to reading data. If the commands are not taken, the same two reads
  // give the image's first bytes, 0x55 and 0xAA.
  const auto identify = [&] {
    lan.Write(0x5555, 0xAA, 1, flash);
    lan.Write(0x2AAA, 0x55, 1, flash);
    lan.Write(0x5555, 0x90, 1, flash);
    const uint32_t id = lan.Read(0, 1, flash) << 8 | lan.Read(1, 1, flash);
    lan.Write(0, 0xF0, 1, flash);
    return id;
  };
  EXPECT_EQ(identify(), 0x55AAu) << "write disabled at reset: the commands are not taken";
  // 0x01 in the flash control byte enables writes and 0x02 disables them again.
  lan.Write(FastEthernetModel::kFlashControl, 0x01, 1);
  EXPECT_EQ(identify(), 0xBFD5u);
  lan.Write(FastEthernetModel::kFlashControl, 0x02, 1);
  EXPECT_EQ(identify(), 0x55AAu);

  hwxsim::PciFunction& function = *lan.card.function(0);
  const uint32_t rom = function.config().Read(FastEthernetModel::kExpansionRom, 4);
  EXPECT_NE(rom, 0u);
  EXPECT_EQ(rom & 1, 0u) << "disabled";
  // Bit 0 enables the ROM. Writing the address back together with it must leave the address as it
  // was.
  function.config().Write(FastEthernetModel::kExpansionRom, 4, rom | 1);
  EXPECT_EQ(function.config().Read(FastEthernetModel::kExpansionRom, 4), rom | 1);

  // The cipher setting 2 shows up shifted to bit 4, as 0x20; with 0x08 and 0x40 the byte is 0x68.
  EXPECT_EQ(lan.Read(FastEthernetModel::kGeneralStatus, 1), 0x08u | 2u << 4 | 0x40u);
  lan.Write(FastEthernetModel::kGeneralStatus, 0, 1);
  EXPECT_EQ(lan.Read(FastEthernetModel::kGeneralStatus, 1), 0x68u) << "read-only";

  // Written through the I/O BAR and read back through the register BAR, which shows that both
  // reach the same register.
  lan.Write(FastEthernetModel::kGeneralPointer, 0x12345678, 4, FastEthernetModel::kIoBar);
  EXPECT_EQ(lan.Read(FastEthernetModel::kGeneralPointer), 0x12345678u);
  EXPECT_EQ(lan.Read(0x20), 0u) << "beyond the window";
}

TEST(FastEthernetMachineFile, SettingsAndFaultsBuildTheCard) {
  const std::string machine = R"({"cards": [{"name": "lan", "model": "fast-ethernet",
      "location": "0000:02:00", "settings": {"device": "0x0F45", "revision": 2,
      "subsystem_vendor": "0x0E11", "subsystem_device": "0xB0E1",
      "eeprom": {"words": 256, "image": [{"offset": 3, "words": ["0x0800"]}]},
      "flash": {"size": 65536}, "phy": {"id": "0x00154061"}, "ipsec": {"ciphers": 1}},
      "faults": [{"fault": "mdi_never_ready"}, {"fault": "eeprom_do_high"}]}]})";
  // The second argument is the file name that stands at the front of the error messages below.
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(machine, "lan.json");
  hwxsim::Card& card = *loaded->FindCard("lan");
  auto& model = card.model<FastEthernetModel>();
  EXPECT_EQ(card.function(0)->config().Read(0x02, 2), 0x0F45u);
  EXPECT_EQ(card.function(0)->config().Read(0x08, 1), 2u);
  EXPECT_EQ(model.eeprom().config().words, 256u);
  EXPECT_EQ(model.eeprom().Word(3), 0x0800);
  // The file gives no PHY address. It follows from the subsystem IDs 0x0E11 and 0xB0E1, as in the
  // MDI test.
  EXPECT_EQ(model.phy().config().address, 0) << "the fiber adapter";
  EXPECT_EQ(model.phy().config().identifier, 0x00154061u);
  ASSERT_NE(model.flash(), nullptr);
  EXPECT_EQ(model.flash()->bytes().size(), 0x10000u);

  // Each row has a JSON pointer to one value, the JSON text to put there and the full message
  // expected. A string replacement therefore carries its own quotes.
  machinefiles::ExpectRefusals(
      machine, {{"/cards/0/settings/eeprom/words", "128",
                 "lan.json: cards[0].settings: a 10/100 controller's EEPROM holds 64 or 256 "
                 "words, not 128"},
                {"/cards/0/settings/flash/size", "32768",
                 "lan.json: cards[0].settings: a 10/100 controller's flash holds 64, 128 or "
                 "256 KB"},
                {"/cards/0/faults/0/fault", "\"never_heard_of\"",
                 "lan.json: cards[0].faults[0].fault: a \"fast-ethernet\" card has no fault "
                 "\"never_heard_of\""}},
      "lan.json");
}

}  // namespace fastethernet_test

namespace units_test {

using hwxsim::FastEthernetConfig;
using hwxsim::FastEthernetModel;

// Addresses in the blocks are absolute, while the test's view of RAM starts at 0, so the helpers
// below subtract this base.
constexpr uint64_t kRam = 0x100000;
constexpr uint64_t kScbCommand = 0x02;
constexpr uint64_t kScbAck = 0x01;

// A card with RAM for its blocks: little-endian stores and loads.
struct UnitCard : fastethernet_test::Card {
  UnitCard() : Card(FastEthernetConfig{}) {
    ram = machine.memory().AddRam(kRam, 0x10000);
  }
  // The address must lie in the 64 KB from kRam on; it is not checked.
  void Put16(uint64_t at, uint16_t value) {
    ram[at - kRam] = static_cast<uint8_t>(value);
    ram[at - kRam + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Put32(uint64_t at, uint32_t value) {
    Put16(at, static_cast<uint16_t>(value));
    Put16(at + 2, static_cast<uint16_t>(value >> 16));
  }
  uint16_t Get16(uint64_t at) const {
    return static_cast<uint16_t>(ram[at - kRam] | ram[at - kRam + 1] << 8);
  }
  // A block: status 0, command, link.
  void Block(uint64_t at, uint16_t command, uint64_t link) {
    // Clearing the status lets a test reuse a block, since a status left from an earlier run would
    // look like a completion.
    Put16(at, 0);
    Put16(at + 2, command);
    Put32(at + 4, static_cast<uint32_t>(link));
  }
  void Command(uint8_t command, uint32_t pointer) {
    // The pointer goes first, because writing the command byte starts the unit, which takes its
    // address from the general pointer.
    Write(FastEthernetModel::kGeneralPointer, pointer);
    Write(kScbCommand, command, 1);
  }
  // Bits 7 and 6 are the command unit's state and bits 5 to 2 the receive unit's, hence the masks
  // 0xC0 and 0x3C in the tests.
  uint8_t Status() { return static_cast<uint8_t>(Read(0, 1)); }
  std::span<uint8_t> ram;
};

TEST(FastEthernetUnits, CommandUnitRunsBlocksToSuspendThenResumesOn) {
  UnitCard lan;
  const uint64_t nop = kRam, configure = kRam + 0x800, transmit = kRam + 0x1000;
  lan.Block(nop, 0x4000, configure);  // NOP, suspend
  lan.Block(configure, 0x4002, transmit);
  // Each of the 32 configuration bytes holds its own index, so byte 31 arriving as 31 shows that
  // the whole block was read from the right offset.
  for (uint8_t byte = 0; byte < 32; ++byte) lan.ram[configure + 8 + byte - kRam] = byte;
  // 0x10 starts the command unit at the block given by the pointer.
  lan.Command(0x10, static_cast<uint32_t>(nop));
  EXPECT_EQ(lan.Read(kScbCommand, 1), 0u) << "taken";
  // 0xA000 is the complete bit 0x8000 with the OK bit 0x2000.
  EXPECT_EQ(lan.Get16(nop), 0xA000);
  EXPECT_EQ(lan.Get16(configure), 0) << "suspended on the NOP";
  EXPECT_EQ(lan.Status() & 0xC0, 0x40);

  // 0x20 resumes. The unit goes on along the link of the block it suspended on, so the 0 written
  // to the pointer does not matter.
  lan.Command(0x20, 0);
  EXPECT_EQ(lan.Get16(configure), 0xA000);
  EXPECT_EQ(lan.model.configure()[31], 31);
  EXPECT_EQ(lan.Read(kScbAck, 1) & 0xA0u, 0xA0u);
  // Writing ones acknowledges the causes, so 0xFF clears whatever is pending.
  lan.Write(kScbAck, 0xFF, 1);
  EXPECT_EQ(lan.Read(kScbAck, 1), 0u) << "acknowledged";

  // A transmit in MAC loopback reaches the receive unit; the RFD marked end
  // of list leaves it without resources.
  const uint64_t rfd = kRam + 0x2000;
  // Configuration byte 10 turns on the loopback; the other bytes keep their earlier values. The
  // block is then rebuilt without the suspend bit 0x4000, so that the unit runs straight on to the
  // transmit.
  lan.ram[configure + 8 + 10 - kRam] = 0x40;
  lan.Block(configure, 0x0002, transmit);
  lan.Block(transmit, 0x4004, nop);
  // All ones means there is no buffer descriptor: the frame's 60 bytes follow in the block itself
  // from offset 16.
  lan.Put32(transmit + 8, 0xFFFFFFFF);
  lan.Put16(transmit + 12, 0x8000 | 60);
  lan.ram[transmit + 16 - kRam] = 0x5A;
  lan.Block(rfd, 0x8000, rfd);
  // The room for data in the receive descriptor, well above the 60 bytes that will arrive.
  lan.Put16(rfd + 14, 2048);
  // The receive unit has to be started before the transmit, or the looped frame would find no unit
  // ready to take it.
  lan.Command(0x01, static_cast<uint32_t>(rfd));
  EXPECT_EQ(lan.Status() & 0x3C, 0x10) << "ready";
  lan.Command(0x10, static_cast<uint32_t>(configure));
  EXPECT_EQ(lan.Get16(transmit), 0xA000);
  EXPECT_EQ(lan.Get16(rfd), 0xA000);
  // The low bits hold the number of bytes received, the same 60 that were sent, below the two flag
  // bits 0xC000.
  EXPECT_EQ(lan.Get16(rfd + 12), 0xC000 | 60);
  EXPECT_EQ(lan.ram[rfd + 16 - kRam], 0x5A);
  EXPECT_EQ(lan.Status() & 0x3C, 0x08) << "no resources";

  // The dump writes the counters at once and its completion word later,
  // then starts them again from 0.
  const uint64_t dump = kRam + 0x3000;
  // 0x40 only sets the address of the dump area; 0x70 then dumps the counters there and resets
  // them.
  lan.Command(0x40, static_cast<uint32_t>(dump));
  lan.Command(0x70, 0);
  EXPECT_EQ(lan.Get16(dump), 1) << "one frame sent";
  EXPECT_EQ(lan.Get16(dump + 36), 1) << "one received";
  EXPECT_EQ(lan.Get16(dump + 64), 0);
  // One millisecond of simulated time, enough for the completion word after the 64 bytes of
  // counters to be written.
  lan.machine.clock().Advance(1'000'000);
  EXPECT_EQ(lan.Get16(dump + 64), 0xA007);
  EXPECT_EQ(lan.model.statistics()[0], 0u);
}

TEST(FastEthernetUnits, FaultsHoldTheCommandByteAndTheUnits) {
  UnitCard lan;
  lan.model.SetScbStuck(true);
  lan.Command(0x10, static_cast<uint32_t>(kRam));
  EXPECT_EQ(lan.Read(kScbCommand, 1), 0x10u);
  lan.model.SetScbStuck(false);
  // Puts the byte that was stuck at 0x10 back to 0, so that the next part starts from an idle
  // command byte.
  lan.Write(kScbCommand, 0, 1);

  lan.model.SetCuStall(true);
  // A NOP that would complete at once on a working unit, so a status still at 0 can be put down to
  // the stall.
  lan.Block(kRam, 0x4000, kRam);
  lan.Command(0x10, static_cast<uint32_t>(kRam));
  EXPECT_EQ(lan.Get16(kRam), 0) << "never completes";
  EXPECT_EQ(lan.Status() & 0xC0, 0x80) << "active";

  lan.model.SetRuNeverReady(true);
  lan.Command(0x01, static_cast<uint32_t>(kRam + 0x800));
  EXPECT_EQ(lan.Status() & 0x3C, 0);
  // The stalled command unit is still active at this point, so the reset has something to stop.
  lan.Write(FastEthernetModel::kPort, 2);
  EXPECT_EQ(lan.Status(), 0) << "selective reset idles both units";
}

}  // namespace units_test

namespace diagnostics_side_test {

using hwxsim::FastEthernetCable;
using hwxsim::FastEthernetCableFault;
using hwxsim::FastEthernetConfig;
using hwxsim::FastEthernetModel;

// PHY address 1 in its place in the MDI dword; the two constants after it are register numbers in
// theirs.
constexpr uint32_t kCopperPhy = 1u << 21;
constexpr uint32_t kTdr = 29u << 16;
constexpr uint32_t kPairSelect = 28u << 16;

// A measurement started through MDI control and its result read once the
// reflectometer has had its time.
uint16_t Measure(fastethernet_test::Card& lan) {
  // Starts the measurement. Without the time that passes next, the register would still read back
  // 0xA000.
  lan.Mdi(fastethernet_test::kMdiWrite | kCopperPhy | kTdr | 0xA000);
  lan.machine.clock().Advance(FastEthernetModel::kTdrNanoseconds);
  return lan.Mdi(fastethernet_test::kMdiRead | kCopperPhy | kTdr);
}

TEST(FastEthernetReflectometer, AMeasurementFindsTheCablesFaultOnItsPairAfterAWhile) {
  struct Case {
    FastEthernetCable cable;
    uint16_t firstPair, secondPair;
  };
  // The upper bits tell the kind: 0x0200 open, 0x0400 short, 0x0600 both. The low nine bits are
  // the distance at 1.25 counts a metre: 100 m gives 125 and 30 m gives 37.5, expected as 38. 1000
  // m would be 1250, so it stops at the field's limit, 0x1FF. The fourth cable has its fault on
  // the second pair.
  const Case cases[] = {
      {{FastEthernetCableFault::kOpen, 30}, 0x0200 | 38, 0},
      {{FastEthernetCableFault::kShort, 1000}, 0x0400 | 0x1FF, 0},
      {{FastEthernetCableFault::kOpenAndShort, 0}, 0x0600, 0},
      {{FastEthernetCableFault::kShort, 100, true}, 0, 0x0400 | 125},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cable.kind));
    fastethernet_test::Card lan(FastEthernetConfig{.cable = c.cable});
    // Written out instead of calling Measure(), so that the register can be read while the
    // measurement is still under way.
    lan.Mdi(fastethernet_test::kMdiWrite | kCopperPhy | kTdr | 0xA000);
    EXPECT_EQ(lan.Mdi(fastethernet_test::kMdiRead | kCopperPhy | kTdr), 0xA000) << "under way";
    lan.machine.clock().Advance(FastEthernetModel::kTdrNanoseconds);
    EXPECT_EQ(lan.Mdi(fastethernet_test::kMdiRead | kCopperPhy | kTdr), c.firstPair);
    // 0x0040 in register 28 turns to the other pair, which needs a measurement of its own.
    lan.Mdi(fastethernet_test::kMdiWrite | kCopperPhy | kPairSelect | 0x0040);
    EXPECT_EQ(Measure(lan), c.secondPair);
  }
}

TEST(FastEthernetReflectometer, EndingTheModeDropsAMeasurementAndTheKnobAlternatesTheCount) {
  fastethernet_test::Card lan(
      FastEthernetConfig{.cable = {FastEthernetCableFault::kOpen, 30}});
  lan.Mdi(fastethernet_test::kMdiWrite | kCopperPhy | kTdr | 0xA000);
  // Writing the register without 0xA000 ends the mode. The full time passes afterwards, so the 0
  // shows that the measurement was dropped and not merely late.
  lan.Mdi(fastethernet_test::kMdiWrite | kCopperPhy | kTdr);
  lan.machine.clock().Advance(FastEthernetModel::kTdrNanoseconds);
  EXPECT_EQ(lan.Mdi(fastethernet_test::kMdiRead | kCopperPhy | kTdr), 0);

  lan.model.SetTdrAlternating(true);
  // The count moves between 38 and 39 from one measurement to the next, and the third returns to
  // the first value.
  EXPECT_EQ(Measure(lan), 0x0200 | 38);
  EXPECT_EQ(Measure(lan), 0x0200 | 39);
  EXPECT_EQ(Measure(lan), 0x0200 | 38);
}

TEST(FastEthernetSelfTest, PortWithAnAddressWritesTheSignatureAndResultLater) {
  struct Case {
    const char* name;
    bool fails, noSignature;
    uint32_t signature, result;
  };
  const Case cases[] = {
      {"passes", false, false, hwxsim::kFastEthernetRomSignature, 0},
      {"result", true, false, hwxsim::kFastEthernetRomSignature,
       FastEthernetModel::kSelfTestFailedResult},
      {"no signature", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    units_test::UnitCard lan;
    lan.model.SetSelfTestFails(c.fails);
    lan.model.SetSelfTestNoSignature(c.noSignature);
    // The low bits of the port dword select the function, 1 for the self-test, so the area's
    // address must leave them 0.
    const uint64_t area = units_test::kRam + 0x100;
    // The signature starts at 0 and the result at all ones, the opposite of a pass. A result of 0
    // must then have been written, and a signature that is withheld stays 0.
    lan.Put32(area, 0);
    lan.Put32(area + 4, 0xFFFFFFFF);
    // Starts the receive unit so that there is a running unit for the self-test to stop.
    lan.Command(0x01, static_cast<uint32_t>(units_test::kRam + 0x800));
    lan.Write(FastEthernetModel::kPort, static_cast<uint32_t>(area) | 1);
    EXPECT_EQ(lan.Status(), 0) << "both units stopped";
    EXPECT_EQ(lan.Get16(area + 4), 0xFFFF) << "not yet";
    lan.machine.clock().Advance(FastEthernetModel::kSelfTestNanoseconds);
    EXPECT_EQ(uint32_t{lan.Get16(area + 2)} << 16 | lan.Get16(area), c.signature);
    EXPECT_EQ(uint32_t{lan.Get16(area + 6)} << 16 | lan.Get16(area + 4), c.result);
  }
}

TEST(FastEthernetUnits, TheSoftwareInterruptBitRaisesItsCauseUnlessSilent) {
  units_test::UnitCard lan;
  // The write goes to byte 3, next to the command byte, and the cause shows up as 0x04 in the
  // acknowledge byte.
  lan.Write(0x03, 0x03, 1);
  EXPECT_EQ(lan.Read(units_test::kScbAck, 1), 0x04u);
  // Clears the first cause, since it would otherwise still be there when the silent case is read.
  lan.Write(units_test::kScbAck, 0xFF, 1);
  lan.model.SetSoftwareInterruptSilent(true);
  lan.Write(0x03, 0x03, 1);
  EXPECT_EQ(lan.Read(units_test::kScbAck, 1), 0u);
}

TEST(FastEthernetMachineFile, TheCableSettingAndTheDiagnosticsFaults) {
  const std::string machine = R"({"cards": [{"name": "lan", "model": "fast-ethernet",
      "location": "0000:02:00", "settings": {"cable": {"kind": "short", "metres": 40,
      "second_pass": true}},
      "faults": [{"fault": "tdr_alternating"}, {"fault": "selftest_result"},
                 {"fault": "selftest_no_signature"}, {"fault": "interrupt_silent"}]}]})";
  // Loading succeeds only if all four fault names are known; what the faults do is tested
  // elsewhere by setting the knobs directly.
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(machine, "lan.json");
  auto& model = loaded->FindCard("lan")->model<FastEthernetModel>();
  const FastEthernetCable& cable = model.config().cable;
  EXPECT_EQ(cable.kind, FastEthernetCableFault::kShort);
  EXPECT_EQ(cable.metres, 40.0);
  EXPECT_TRUE(cable.secondPass);
  machinefiles::ExpectRefusals(
      machine, {{"/cards/0/settings/cable/kind", "\"frayed\"",
                 "lan.json: cards[0].settings.cable.kind: expected \"none\", \"open\", "
                 "\"short\" or \"open_and_short\""}},
      "lan.json");
}

}  // namespace diagnostics_side_test
