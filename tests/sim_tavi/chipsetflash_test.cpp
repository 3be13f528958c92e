// The chipset parts' flash: the flash register block in BAR 1 (vnq_wks: BAR
// 0 + 0xE000) driven as the shared flash code drives it; hardware-sequenced
// reads, writes that only clear bits and erases; the valid NVM bank in the
// flash and in EECD; the machine file's "flash" setting, the flash faults
// and the state folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/spiflash.h"
#include "hwxsim/tavi.h"
#include "machinefiles.h"

namespace tavi_chipset_flash_test {

using hwxsim::TaviConfig;
using hwxsim::TaviModel;
using machinefiles::TemporaryFolder;
using ::testing::HasSubstr;

// Drives the chipset flash through its register block and compares the result with the bytes in
// the simulated part, the status bits, EECD and the operation log. Chipset hides where the block
// sits and how wide its accesses are, and runs hardware-sequenced cycles: clear status, set the
// cycle, address and data, go, then poll while moving the virtual clock. Sequencer adds
// software-sequenced commands on the same block. Cards come from a TaviConfig or from a machine
// file, the latter also bringing faults; both forms are called "lan", which the log queries rely
// on.
constexpr uint16_t kJsh4 = 0x1C00;
constexpr uint16_t kJsh5 = 0x1C10;
constexpr uint16_t kJsh6 = 0x1C20;
constexpr uint16_t kVnqWkr = 0x1C40;
constexpr uint16_t kVnqWks = 0x1C50;

constexpr uint64_t kGfpreg = 0x00;
constexpr uint64_t kHsfsts = 0x04;
constexpr uint64_t kHsfctl = 0x06;
constexpr uint64_t kFaddr = 0x08;
constexpr uint64_t kFdata0 = 0x10;
// An offset in BAR 0 itself, like kEecd below, and so read with Register; the offsets above count
// from the start of the flash block and go through Block.
constexpr uint64_t kStrap = 0x000C;
constexpr uint64_t kEecd = TaviModel::kEecd;

constexpr uint16_t kDone = 0x0001;
constexpr uint16_t kError = 0x0002;
constexpr uint16_t kAccessError = 0x0004;
constexpr uint16_t kInProgress = 0x0020;
constexpr uint16_t kDescriptorValid = 0x4000;

// The values go into HSFCTL shifted left by one, above the go bit: a write contributes 4 and an
// erase 6.
enum Cycle : uint16_t { kRead = 0, kWrite = 2, kErase = 3 };

// A chipset card on a machine of its own; its flash block as the shared
// flash code reaches it: 16-bit HSFSTS and HSFCTL accesses up to vnq_wkr,
// dword ones on vnq_wks (HSFCTL in the upper half of the dword at 0x04).
struct Chipset {
  // Starts from an empty machine and hands the configuration on by pointer, which is used during
  // construction only. Device 25 is 0x19, the same place the machine-file text gives its card.
  explicit Chipset(const TaviConfig& config)
      : Chipset(std::make_unique<hwxsim::Machine>(), &config) {}
  // The card "lan" of a machine file's machine.
  explicit Chipset(std::unique_ptr<hwxsim::Machine> loaded, const TaviConfig* config = nullptr)
      : owned(std::move(loaded)),
        machine(*owned),
        card(config ? hwxsim::AddTaviCard(machine, "lan", {.bus = 0, .device = 25}, *config)
                    : *machine.FindCard("lan")),
        model(card.model<TaviModel>()),
        wks(model.generation().name == "vnq_wks") {}

  int bar() const { return wks ? 0 : 1; }
  uint64_t base() const { return wks ? 0xE000 : 0; }
  uint32_t Block(uint64_t offset, unsigned width = 4) {
    return model.HandleRead(*card.function(0), bar(), base() + offset, width);
  }
  void SetBlock(uint64_t offset, uint32_t value, unsigned width = 4) {
    model.HandleWrite(*card.function(0), bar(), base() + offset, width, value);
  }
  // Reads BAR 0 without the block's base, whatever the generation.
  uint32_t Register(uint64_t offset) { return model.HandleRead(*card.function(0), 0, offset, 4); }

  uint16_t Status() { return static_cast<uint16_t>(Block(kHsfsts, 2)); }
  // The done and error bits are cleared by writing ones. On vnq_wks the dword also carries zeros
  // for HSFCTL, so the status has to be written before the control word is set up, as Start does.
  void SetStatus(uint16_t status) {
    if (wks)
      SetBlock(kHsfsts, status);
    else
      SetBlock(kHsfsts, status, 2);
  }
  uint16_t Control() { return wks ? Block(kHsfsts) >> 16 : Block(kHsfctl, 2); }
  // On vnq_wks the status half of the dword is zero, so setting the control word clears none of
  // the write-one bits.
  void SetControl(uint16_t control) {
    if (wks)
      SetBlock(kHsfsts, uint32_t{control} << 16);
    else
      SetBlock(kHsfctl, control, 2);
  }

  // Starts a cycle as the shared code does: done and errors cleared, the
  // cycle and count into HSFCTL, FADDR, the data, go.
  void Start(Cycle kind, uint32_t address, unsigned bytes = 1, uint32_t data = 0) {
    // Removes what the last cycle left; a stale done bit would end Wait at once.
    SetStatus(Status() | kDone | kError | kAccessError);
    // The mask empties the count in bits 9:8 and the cycle in bits 2:1. The count is stored less
    // one, so bytes must be 1 to 4. A two-byte write from a zero control word gives 0x0104, and
    // the go bit makes it 0x0105.
    SetControl(static_cast<uint16_t>((Control() & 0xFCF9) | (bytes - 1) << 8 | kind << 1));
    SetBlock(kFaddr, address);
    if (kind == kWrite) SetBlock(kFdata0, data);
    // Goes last, since the cycle starts here with the address and data already in the registers.
    SetControl(Control() | 1);
  }
  // Polls HSFSTS 1 us apart until the cycle is done; the last status read.
  uint16_t Wait(uint64_t polls = 1000000) {
    uint16_t status = Status();
    // The default allows one second of virtual time. When the polls run out, the last status comes
    // back without the done bit, so the caller has to check it. A cycle that is already done costs
    // no time.
    for (uint64_t poll = 0; poll < polls && (status & kDone) == 0; ++poll) {
      machine.clock().Advance(1000);
      status = Status();
    }
    return status;
  }
  uint16_t Run(Cycle kind, uint32_t address, unsigned bytes = 1, uint32_t data = 0) {
    Start(kind, address, bytes, data);
    return Wait();
  }
  uint32_t ReadFlash(uint32_t address, unsigned bytes) {
    // A failed cycle is reported with its address, but FDATA0 is returned all the same.
    EXPECT_EQ(Run(kRead, address, bytes) & (kDone | kError | kAccessError), kDone) << address;
    return Block(kFdata0);
  }
  uint16_t Word(uint32_t address) { return static_cast<uint16_t>(ReadFlash(address, 2)); }

  // The block size field in bits 4:3 of HSFSTS: 0 stands for 256 bytes, 1 for 4 KB and 2 for 8 KB.
  static constexpr uint16_t kEraseField = 1 << 3;  // 4 KB blocks
  // Declared first so that it is set before machine, card and model, which all refer into what it
  // owns.
  std::unique_ptr<hwxsim::Machine> owned;
  hwxsim::Machine& machine;
  hwxsim::Card& card;
  TaviModel& model;
  bool wks;
};

TaviConfig ChipsetConfig(uint16_t device) {
  TaviConfig config;
  config.device = device;
  return config;
}

// Does not hold for vnq_wks, whose region starts at 0 and whose second bank is at 0x1000.
constexpr uint32_t kBank0 = 0x1000;  // the default region: sectors 1 and 2
constexpr uint32_t kBank1 = 0x2000;

// What one device should show: the region in gfpreg, with the first sector in the low half and the
// last in the high half, where bank 0 starts, and which NVM word and bit mark the checksum as
// valid.
struct Generation {
  uint16_t device;
  uint32_t gfpreg;
  uint32_t bank0;
  uint16_t validWord;
  uint16_t validBit;
};

TEST(TaviChipsetFlash, EachGenerationHasItsBlockAndAValidNvmInBank0) {
  for (const Generation& row : {Generation{kJsh4, 0x00020001, kBank0, 0x19, 0x0040},
                                Generation{kJsh6, 0x00020001, kBank0, 0x19, 0x0040},
                                Generation{0x1C38, 0x00020001, kBank0, 0x19, 0x0040},
                                Generation{kVnqWkr, 0x00020001, kBank0, 0x03, 0x0001},
                                Generation{kVnqWks, 0x00010000, 0, 0x03, 0x0001}}) {
    SCOPED_TRACE(row.device);
    Chipset lan(ChipsetConfig(row.device));
    EXPECT_EQ(lan.Block(kGfpreg), row.gfpreg);
    EXPECT_EQ(lan.Status(), kDescriptorValid | Chipset::kEraseField);
    uint16_t sum = 0;
    // The bank's first 64 words must add up to 0xBABA modulo 65536, read one word per cycle
    // through the registers.
    for (uint32_t word = 0; word < 0x40; ++word) sum += lan.Word(row.bank0 + 2 * word);
    EXPECT_EQ(sum, 0xBABA);
    // The signature is the top two bits of word 0x13, and 10b means valid. An erased word gives
    // 11b, so the untouched second bank does not count.
    EXPECT_EQ(lan.Word(row.bank0 + 2 * 0x13) >> 14, 2) << "bank 0's signature: valid";
    EXPECT_NE(lan.Word(row.bank0 + 2 * row.validWord) & row.validBit, 0) << "checksum valid";
    EXPECT_EQ(lan.Word(row.bank0 + 0x1000 + 2 * 0x13), 0xFFFF) << "bank 1 erased";
  }
}

TEST(TaviChipsetFlash, VnqWksHasTheBlockInBar0AndItsSizeInStrap) {
  Chipset lan(ChipsetConfig(kVnqWks));
  EXPECT_EQ(lan.Register(kStrap) >> 1 & 0x1F, 1u) << "two 4 KB sectors";
  // A dword read cycle as the dword primitive runs it: HSFCTL in the upper
  // half of a dword write, HSFSTS in the lower half of another.
  lan.SetBlock(kHsfsts, kDone | kError | kAccessError);
  // Sets the count field to 3, meaning four bytes. The mask clears the cycle bits, which selects a
  // read, and also the status half: a zero control word becomes 0x03000000.
  lan.SetBlock(kHsfsts, (lan.Control() | 0x0300u) << 16 & 0xFFF90000);
  // Byte 0x24 is word 0x12, so the four bytes end with word 0x13 and its signature lands at the
  // top of the dword.
  lan.SetBlock(kFaddr, 0x24);
  lan.SetBlock(kHsfsts, (lan.Control() | 1u) << 16);
  EXPECT_EQ(lan.Wait() & (kDone | kError), kDone);
  EXPECT_EQ(lan.Block(kFdata0) >> 30, 2u) << "words 0x12-0x13: the signature in bits 31:30";
  EXPECT_EQ(lan.Register(0xE000), 0x00010000u) << "GFPREG, not storage";
}

TEST(TaviChipsetFlash, ACycleTakesItsTimeAndWritesOnlyClearBits) {
  TaviConfig config = ChipsetConfig(kJsh6);
  config.chipsetFlash.emplace().mac = hwxsim::MacAddress{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x40};
  Chipset lan(config);
  EXPECT_EQ(lan.ReadFlash(kBank0, 2), 0x1F02u);
  // The bytes from offset 1 are 1F, 3A, 00, 00, lowest address first. The cycle crosses a dword
  // boundary without splitting.
  EXPECT_EQ(lan.ReadFlash(kBank0 + 1, 4), 0x00003A1Fu) << "four bytes from an odd address";

  lan.Start(kWrite, kBank1 + 0x10, 2, 0xA5F0);
  EXPECT_EQ(lan.Status() & (kInProgress | kDone), kInProgress);
  // One microsecond short of the end; the next advance completes it exactly.
  lan.machine.clock().Advance(19000);
  EXPECT_EQ(lan.Status() & kDone, 0) << "a write takes 20 us";
  lan.machine.clock().Advance(1000);
  EXPECT_EQ(lan.Status() & (kInProgress | kDone | kError), kDone);
  EXPECT_EQ(lan.Run(kWrite, kBank1 + 0x10, 2, 0x0F0F) & kError, 0);
  // The second write can only turn ones into zeros, so the word ends as 0x0500 and not as the
  // 0x0F0F that was sent.
  EXPECT_EQ(lan.Word(kBank1 + 0x10), 0xA5F0 & 0x0F0F);
  const auto programs = lan.machine.log().Select("flash-program", "lan");
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[1].address, kBank1 + 0x10);

  // An address inside the block is enough: 0x2123 erases from 0x2000, which is also the address
  // logged.
  lan.Start(kErase, kBank1 + 0x123);
  lan.machine.clock().Advance(29000000);
  EXPECT_EQ(lan.Status() & (kInProgress | kDone), kInProgress) << "a 4 KB erase takes 30 ms";
  EXPECT_EQ(lan.Wait() & (kDone | kError), kDone);
  EXPECT_EQ(lan.Word(kBank1 + 0x10), 0xFFFF) << "the block that holds the address";
  EXPECT_EQ(lan.Word(kBank0), 0x1F02) << "bank 0 untouched";
  EXPECT_EQ(lan.machine.log().Select("flash-erase", "lan").at(0).address, kBank1);
}

TEST(TaviChipsetFlash, SmallEraseBlocksAndCyclesOutsideTheRegion) {
  TaviConfig config = ChipsetConfig(kVnqWkr);
  config.chipsetFlash.emplace().eraseBytes = 256;
  Chipset lan(config);
  EXPECT_EQ(lan.Status() >> 3 & 3, 0) << "256-byte blocks";
  // Erases 0x1100 to 0x11FF. The signature at 0x1026 is in the block before and must stay.
  EXPECT_EQ(lan.Run(kErase, kBank0 + 0x100) & (kDone | kError), kDone);
  EXPECT_EQ(lan.Word(kBank0 + 0x100), 0xFFFF);
  EXPECT_EQ(lan.Word(kBank0 + 0x26) >> 14, 2) << "the first 256 bytes keep the signature";
  // The region runs from 0x1000 to 0x2FFF. The first address is one byte short of it, so its
  // two-byte write straddles the start and is refused whole; the second is the first byte past the
  // end.
  for (const uint32_t outside : {0x0FFFu, 0x3000u}) {
    EXPECT_EQ(lan.Run(kWrite, outside, 2, 0) & (kDone | kError | kAccessError),
              kDone | kError | kAccessError)
        << outside;
    EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(outside), 0xFF);
  }
  EXPECT_EQ(lan.Run(kErase, 0x0000) & kAccessError, kAccessError);
}

// The valid bank as the commit moves the signature: jsh4 and jsh5 show it
// in EECD, the later parts leave EECD alone.
TEST(TaviChipsetFlash, EecdShowsTheValidBankOnJsh4AndJsh5) {
  for (const uint16_t device : {kJsh4, kJsh5, kJsh6}) {
    SCOPED_TRACE(device);
    Chipset lan(ChipsetConfig(device));
    // Bits 9:8 say that EECD reports a valid bank and bit 22 which one: 0x300 is bank 0, 0x400300
    // is bank 1 and 0 is none.
    const uint32_t shown = device == kJsh6 ? 0 : 0x300;
    EXPECT_EQ(lan.Register(kEecd) & 0x400300, shown) << "bank 0";
    // Offset 0x27 is the high byte of word 0x13. Going from 0xFF to 0xBF clears one bit, so no
    // erase is needed. Marking the new bank before giving up the old one keeps a valid bank at
    // each moment.
    lan.Run(kWrite, kBank1 + 0x27, 1, 0xBF);  // the new bank's signature: 10b
    EXPECT_EQ(lan.Register(kEecd) & 0x400300, shown) << "both valid: bank 0";
    lan.Run(kWrite, kBank0 + 0x27, 1, 0x00);  // the old one given up
    EXPECT_EQ(lan.Register(kEecd) & 0x400300, device == kJsh6 ? 0 : 0x400300) << "bank 1";
    lan.Run(kWrite, kBank1 + 0x27, 1, 0x00);
    EXPECT_EQ(lan.Register(kEecd) & 0x400300, 0u) << "no valid bank";
  }
}

// The part loads receive address 0 from the valid bank, as the other
// generations from their EEPROM.
TEST(TaviChipsetFlash, ReceiveAddress0ComesFromTheValidBank) {
  TaviConfig config = ChipsetConfig(kVnqWkr);
  config.chipsetFlash.emplace().mac = hwxsim::MacAddress{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x42};
  Chipset lan(config);
  // Gives the part 100 ms to load the address before it is read. The first four MAC bytes fill the
  // low register from the bottom up, and the last two, 00 and 42, give 0x4200.
  lan.machine.clock().Advance(100000000);
  EXPECT_EQ(lan.Register(0x5400), 0x003A1F02u);
  EXPECT_EQ(lan.Register(0x5404) & 0xFFFF, 0x4200u);
}

// Software sequencing as the adapter layer drives it: the opcode menu and
// types, then a control word per command.
constexpr uint64_t kSsfsts = 0x90;
constexpr uint64_t kPreop = 0x94;
constexpr uint64_t kOpmenu = 0x98;
constexpr uint32_t kSoftwareDone = 0x04;
constexpr uint32_t kSoftwareError = 0x08;

// Its Start takes a control word's clear and set masks and hides the base's Start of the same
// name; the base's Run and ReadFlash still use their own.
struct Sequencer : Chipset {
  explicit Sequencer(const TaviConfig& config) : Chipset(config) { SetMenu(); }
  explicit Sequencer(std::unique_ptr<hwxsim::Machine> loaded) : Chipset(std::move(loaded)) {
    SetMenu();
  }
  void SetMenu(uint8_t readId = 0x9F) {
    // Entries 0 to 3 of the menu, one opcode a byte from the lowest. The next dword holds entries
    // 4 to 7: with the default read ID it is 0xD8209F05.
    SetBlock(kOpmenu, 0x04030201);
    // 5: read ID, 6: 4 KB erase, 7: 64 KB erase
    SetBlock(kOpmenu + 4, 0xD8200005 | uint32_t{readId} << 8);
    SetBlock(kPreop, 0xFA6F0006);  // prefix 0: write enable
  }
  // Starts one command: the control word's cleared and set bits (SSFCTL's,
  // as the adapter layer names them).
  void Start(uint32_t clear, uint32_t set, uint32_t address, uint32_t data = 0) {
    // Writes ones to the done and error bits so that the poll afterwards sees this command's
    // result.
    SetBlock(kSsfsts, Block(kSsfsts) | kSoftwareDone | kSoftwareError);
    SetBlock(kFaddr, address);
    SetBlock(kFdata0, data);
    // The control word is the dword's upper 24 bits. Shifting back up leaves the status byte zero,
    // so nothing is cleared by accident. From a zero control word, 0x4250 is written as
    // 0x00425000. Clear must cover the fields the previous command left behind, such as its menu
    // entry.
    SetBlock(kSsfsts, ((Block(kSsfsts) >> 8 & ~clear) | set) << 8);
    // Sets the go bit in a write of its own, after the address, data and control fields: the
    // example becomes 0x00425200.
    SetBlock(kSsfsts, (Block(kSsfsts) >> 8 | 0x2) << 8);
  }
  // One command; the status at its end.
  uint32_t Command(uint32_t clear, uint32_t set, uint32_t address, uint32_t data = 0) {
    Start(clear, set, address, data);
    uint32_t status = Block(kSsfsts, 1);
    // Ends on done or error, or after 100 ms of virtual time, when the status comes back with
    // neither bit. A 4 KB erase takes 30 ms and fits.
    for (int poll = 0; poll < 100000 && (status & (kSoftwareDone | kSoftwareError)) == 0; ++poll) {
      machine.clock().Advance(1000);
      status = Block(kSsfsts, 1);
    }
    return status;
  }
};

TEST(TaviChipsetFlash, SoftwareSequencingReachesTheWholePart) {
  Sequencer lan(ChipsetConfig(kVnqWkr));
  // Bits 6:4 of the control word pick the menu entry, here 5. Comparing the whole low nibble also
  // requires the error and in-progress bits to be clear.
  EXPECT_EQ(lan.Command(0x374, 0x4250, 0) & 0x0F, kSoftwareDone) << "read ID";
  EXPECT_EQ(lan.Block(kFdata0) & 0xFFFF, 0x20C2u) << "maker 0xC2, type 0x20";
  for (const auto& [address, byte] :
       {std::pair{0x00u, 0x5Au}, {0x03u, 0x0Fu}, {0x04u, 0x03u}, {0x05u, 0x00u}, {0x30u, 0x01u}}) {
    EXPECT_EQ(lan.Command(0x374, 0x4020, address) & 0x0F, kSoftwareDone);
    EXPECT_EQ(lan.Block(kFdata0) & 0xFF, byte) << "the descriptor of a 1 MB part: " << address;
  }
  EXPECT_EQ(lan.Command(0x378, 0x4014, 0x0010, 0x5A) & 0x0F, kSoftwareDone) << "write a byte";
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(0x0010), 0x5A) << "outside the gigabit region";
  EXPECT_EQ(lan.Command(0x374, 0x4020, 0x0010) & 0x0F, kSoftwareDone) << "read a byte";
  EXPECT_EQ(lan.Block(kFdata0) & 0xFF, 0x5Au);
  const uint64_t start = lan.machine.clock().Now();
  // Picks entry 6 and clears bit 14, which the commands that move data set. Like the byte write
  // above, it sets bit 2, which the reads leave clear.
  EXPECT_EQ(lan.Command(0x4078, 0x64, 0x0010) & 0x0F, kSoftwareDone) << "erase 4 KB";
  EXPECT_GE(lan.machine.clock().Now() - start, 30000000u) << "done once the part is";
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(0x0010), 0xFF);
  // Bits 13:8 are the byte count less one, so 0x4420 asks for five bytes where the register has
  // four. The command still ends, with both done and error set.
  EXPECT_EQ(lan.Command(0x374, 0x4420, 0x0010) & 0x0F, kSoftwareDone | kSoftwareError)
      << "more bytes than FDATA0 holds";
}

// Machine files.
constexpr const char* kMachine = R"({"cards": [{"name": "lan", "model": "tavi",
  "location": "0000:00:19", "settings": SETTINGS, "faults": FAULTS}]})";

std::unique_ptr<hwxsim::Machine> Load(const std::string& settings,
                                      const std::string& faults = "[]") {
  std::string text = kMachine;
  // The placeholders are upper case, so the search passes over the lower-case keys. Both arguments
  // are complete JSON values, the faults with their brackets.
  text.replace(text.find("SETTINGS"), 8, settings);
  text.replace(text.find("FAULTS"), 6, faults);
  return hwxsim::LoadMachine(text, "gigabit.json");
}

// Gives the refusal's text, or "accepted" if the machine loads; exceptions of other types are not
// caught.
std::string Refusal(const std::string& settings, const std::string& faults = "[]") {
  try {
    Load(settings, faults);
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  return "accepted";
}

TEST(TaviChipsetFlashMachineFile, TheFlashSettingShapesThePartAndTheImage) {
  const std::unique_ptr<hwxsim::Machine> machine = Load(R"({"device": "0x1C30",
      "flash": {"bytes": 65536, "first_sector": 4, "last_sector": 7, "erase_bytes": 8192,
                "nvm": [{"offset": 4, "words": [4660]}], "mac": "02:1f:3a:00:00:41"}})");
  hwxsim::Card& card = *machine->FindCard("lan");
  TaviModel& model = card.model<TaviModel>();
  // Sectors 4 to 7 put the region at 0x4000 to 0x7FFF. Each bank is two sectors, which is why the
  // second one is looked for at 0x6000.
  EXPECT_EQ(model.HandleRead(*card.function(0), 1, kGfpreg, 4), 0x00070004u);
  EXPECT_EQ(model.HandleRead(*card.function(0), 1, kHsfsts, 2) >> 3 & 3, 2u) << "8 KB blocks";
  const hwxsim::SpiFlash& part = *model.chipsetFlashPart();
  EXPECT_EQ(part.bytes().size(), 65536u);
  const auto word = [&](uint32_t address) {
    return static_cast<uint16_t>(part.Byte(address) | part.Byte(address + 1) << 8);
  };
  EXPECT_EQ(word(0x4000), 0x1F02);
  EXPECT_EQ(word(0x4004), 0x4100);
  // The nvm offset counts words, so word 4 is byte 8 of the bank. It lies beyond the three words
  // the MAC fills, the last of which is 0x4100.
  EXPECT_EQ(word(0x4008), 4660);
  EXPECT_EQ(word(0x4000 + 0x26) >> 14, 2);
  EXPECT_EQ(word(0x6000 + 0x26), 0xFFFF) << "bank 1 starts half way";
}

TEST(TaviChipsetFlashMachineFile, ImpossibleFlashesAreRefused) {
  EXPECT_THAT(Refusal(R"({"device": "0x1A00", "flash": {"erase_bytes": 256}})"),
              HasSubstr("unknown key \"erase_bytes\""))
      << "the other flash paths' setting";
  // With the default first sector 1 this makes three sectors, which cannot be halved. In the next
  // case the default region ends at 12288, past the 8192 bytes given.
  EXPECT_THAT(Refusal(R"({"device": "0x1C00", "flash": {"last_sector": 3}})"),
              HasSubstr("are not two equal banks"));
  EXPECT_THAT(Refusal(R"({"device": "0x1C00", "flash": {"bytes": 8192}})"),
              HasSubstr("ends beyond the flash's 8192 bytes"));
  EXPECT_THAT(Refusal(R"({"device": "0x1C00", "flash": {"erase_bytes": 65536}})"),
              HasSubstr("not whole erase blocks of 65536 bytes"));
  EXPECT_THAT(Refusal(R"({"device": "0x1C00", "flash": {"erase_bytes": 1024}})"),
              HasSubstr("256, 4096, 8192 or 65536 bytes, not 1024"));
  EXPECT_THAT(Refusal(R"({"device": "0x1C50", "flash": {"first_sector": 2, "last_sector": 3}})"),
              HasSubstr("starts at sector 0"));
  EXPECT_THAT(Refusal(R"({"device": "0x1C00", "flash": {"colour": 1}})"),
              HasSubstr("unknown key \"colour\""));
  EXPECT_THAT(Refusal(R"({"device": "0x1A00"})", R"([{"fault": "flash_descriptor_invalid"}])"),
              HasSubstr("the card has no chipset flash"));
}

// The faults, each as the shared code meets it.
TEST(TaviChipsetFlashFaults, AnInvalidDescriptorRefusesHardwareSequencing) {
  Chipset lan(Load(R"({"device": "0x1C40"})",
                   R"([{"fault": "flash_descriptor_invalid", "hold_nanoseconds": 1000000}])"));
  EXPECT_EQ(lan.Status() & kDescriptorValid, 0);
  lan.Start(kRead, kBank0, 2);
  // Read without moving the clock: the refused cycle ends with the error as soon as it is started.
  EXPECT_EQ(lan.Status() & (kDone | kError | kInProgress), kDone | kError) << "at once";
  lan.machine.clock().Advance(1000000);
  EXPECT_EQ(lan.Status() & kDescriptorValid, kDescriptorValid) << "held for 1 ms";
  EXPECT_EQ(lan.Word(kBank0 + 0x26) >> 14, 2);
}

TEST(TaviChipsetFlashFaults, AStuckCycleStaysInProgressUntilTheKnobEnds) {
  Chipset lan(Load(R"({"device": "0x1C20"})",
                   R"([{"fault": "flash_cycle_stuck", "hold_nanoseconds": 5000000}])"));
  lan.Start(kWrite, kBank1, 1, 0x12);
  // Four thousand polls are 4 ms, still inside the 5 ms hold.
  EXPECT_EQ(lan.Wait(4000) & (kDone | kInProgress), kInProgress);
  // Rewrites the address and data registers while the first cycle is pending. That cycle still
  // programs 0x12 at its own address, so it works from the values it had at its go.
  lan.Start(kWrite, kBank1 + 1, 1, 0x34);
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(kBank1), 0xFF) << "nothing written yet";
  EXPECT_EQ(lan.Wait() & (kDone | kError | kInProgress), kDone);
  EXPECT_GE(lan.machine.clock().Now(), hwxsim::VirtualClock::kMonotonicStart + 5000000);
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(kBank1), 0x12);
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(kBank1 + 1), 0xFF) << "a go while busy is ignored";
}

TEST(TaviChipsetFlashFaults, TheNthCycleEndsWithTheCycleError) {
  Chipset lan(Load(R"({"device": "0x1C50"})", R"([{"fault": "flash_cycle_error", "nth": 2}])"));
  EXPECT_EQ(lan.Run(kWrite, 0x1000, 1, 0x00) & (kDone | kError), kDone);
  // Cycles are counted whatever their kind: the write was the first and this erase the second.
  // Without a count, a single cycle fails.
  EXPECT_EQ(lan.Run(kErase, 0x1000) & (kDone | kError), kDone | kError) << "the second";
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(0x1000), 0x00) << "nothing erased";
  EXPECT_EQ(lan.Run(kErase, 0x1000) & (kDone | kError), kDone) << "the third";
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(0x1000), 0xFF);
  EXPECT_THAT(Refusal(R"({"device": "0x1C50"})", R"([{"fault": "flash_cycle_error", "nth": 0}])"),
              HasSubstr("counts from 1"));
}

TEST(TaviChipsetFlashFaults, ACountOfCyclesFromTheNthEndWithTheCycleError) {
  Chipset lan(Load(R"({"device": "0x1C20"})",
                   R"([{"fault": "flash_cycle_error", "nth": 2, "count": 3}])"));
  EXPECT_EQ(lan.Run(kRead, kBank0, 2) & (kDone | kError), kDone);
  // Starting at the second with a count of three makes cycles 2, 3 and 4 fail, while the first and
  // fifth work.
  for (int cycle = 2; cycle <= 4; ++cycle)
    EXPECT_EQ(lan.Run(kRead, kBank0, 2) & (kDone | kError), kDone | kError) << cycle;
  EXPECT_EQ(lan.Run(kRead, kBank0, 2) & (kDone | kError), kDone) << "the fifth";
  EXPECT_THAT(Refusal(R"({"device": "0x1C20"})",
                      R"([{"fault": "flash_cycle_error", "count": 0}])"),
              HasSubstr("must be at least 1"));
}

// The part answers the read-ID opcodes the setting names; a
// software-sequenced cycle held for its status reads ends on the last of
// them, however long it has taken.
TEST(TaviChipsetFlashFaults, ACycleEndsAtTheStatusReadTheFaultNames) {
  Sequencer lan(Load(R"({"device": "0x1C40", "flash": {"jedec": ["0x1F", "0x44", 1],
                         "id_opcodes": ["0x90"]}})",
                     R"([{"fault": "flash_cycle_reads", "reads": 3}])"));
  for (const auto& [opcode, answer] : {std::pair{0x90u, 0x441Fu}, {0x9Fu, 0xFFFFu}}) {
    SCOPED_TRACE(opcode);
    lan.SetMenu(static_cast<uint8_t>(opcode));
    // Start is used instead of Command, whose polling would use up the counted reads. The status
    // reads inside Start come before the go and do not count. Both rounds need three reads, so the
    // fault applies to each cycle anew.
    lan.Start(0x374, 0x4250, 0);
    for (int read = 1; read < 3; ++read) {
      lan.machine.clock().Advance(1000000);
      EXPECT_EQ(lan.Block(kSsfsts, 1) & 0x0F, 0x01u) << "in progress at read " << read;
    }
    // The third read ends the cycle. Opcode 0x90 is in the setting's list and answers 0x1F, 0x44,
    // lowest byte first; 0x9F is not, and the data reads all ones.
    EXPECT_EQ(lan.Block(kSsfsts, 1) & 0x0F, kSoftwareDone);
    EXPECT_EQ(lan.Block(kFdata0) & 0xFFFF, answer);
  }
  EXPECT_THAT(Refusal(R"({"device": "0x1C40"})", R"([{"fault": "flash_cycle_reads", "reads": 0}])"),
              HasSubstr("counts from 1"));
  EXPECT_THAT(Refusal(R"({"device": "0x1C40", "flash": {"jedec": [1, 2]}})"),
              HasSubstr("expected three bytes"));
}

// Power lost, a write under way programs nothing; power back, the block is
// idle and takes cycles again.
TEST(TaviChipsetFlash, PowerLostEndsTheCycleUnderWayUnfinished) {
  Chipset lan(ChipsetConfig(kJsh6));
  lan.Start(kWrite, kBank1, 1, 0x12);
  lan.card.SetPowered(false);
  // Far longer than the 20 us a write takes, so a cycle that went on without power would have
  // changed the byte.
  lan.machine.clock().Advance(1000000);
  lan.card.SetPowered(true);
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(kBank1), 0xFF);
  EXPECT_EQ(lan.Status() & (kDone | kError | kInProgress), 0);
  EXPECT_EQ(lan.Run(kWrite, kBank1, 1, 0x12) & (kDone | kError), kDone);
  EXPECT_EQ(lan.model.chipsetFlashPart()->Byte(kBank1), 0x12);
}

// The flash as the machine left it, in the state folder.
TEST(TaviChipsetFlash, TheStateFolderKeepsTheFlashAcrossMachines) {
  TemporaryFolder folder;
  {
    Chipset lan(ChipsetConfig(kJsh5));
    lan.machine.KeepState(folder.path());
    // The file has its full 1 MB before any cycle has run, so keeping state writes the current
    // contents at once.
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "lan.flash.bin"), 0x100000u);
    lan.Run(kWrite, kBank1 + 0x27, 1, 0xBF);
    // Together with the write before it, this moves the valid bank from 0 to 1. The inner scope
    // then destroys the machine, so the next one learns of the change from the folder alone.
    lan.Run(kWrite, kBank0 + 0x27, 1, 0x00);  // written through, no save
  }
  Chipset next(ChipsetConfig(kJsh5));
  next.machine.LoadState(folder.path());
  EXPECT_EQ(next.Register(kEecd) & 0x400300, 0x400300u) << "bank 1 valid";
  EXPECT_EQ(next.Word(kBank0 + 0x26) >> 8, 0x00);

  TaviConfig larger = ChipsetConfig(kJsh5);
  // A 2 MB part cannot take the 1 MB file, and loading throws instead of filling part of it.
  larger.chipsetFlash.emplace().bytes = 0x200000;
  Chipset big(larger);
  EXPECT_THROW(big.machine.LoadState(folder.path()), std::runtime_error);
}

}  // namespace tavi_chipset_flash_test
