// The T312's NVM between runs, and T312 cards in machine files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "hwxsim/machinefile.h"
#include "hwxsim/nvrphy.h"
#include "hwxsim/t312firmware.h"
#include "machinefiles.h"
#include "temporaryfolder.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using machinefiles::Changed;
using machinefiles::ExpectRefusals;
using machinefiles::kRemove;
using machinefiles::LoadError;
using machinefiles::TemporaryFolder;
using t312test::NvmWithModule;
using t312test::Pattern;
using t312test::T312Test;

using t312test::kMillisecond;

TEST_F(T312Test, TheNvmSurvivesIntoTheNextMachineAndReloadsTheAddress) {
  TemporaryFolder folder;
  hwxsim::T312Config config;
  config.nvm = NvmWithModule();
  Build(config);
  const uint16_t newAddress[] = {0xBBAA};  // bytes 4-5 of port 0's address: aa:bb
  // Port 0's address fills words 0x41 to 0x43, low byte first, so this write changes its last two
  // bytes only.
  ASSERT_EQ(port(0).WriteSpi(0x43, newAddress, 32), 0);
  // The register still holds the old bytes 00:10, as 0x1000 with the valid bit 31 on top. Writing
  // the NVM does not touch registers that were loaded from it earlier.
  EXPECT_EQ(port(0).Read(kReceiveAddressHigh), 0x80001000u) << "loaded at power-up only";
  machine_.SaveState(folder.path());
  // The blob is the whole part, 16384 words of two bytes, however little was written.
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "nic0.eeprom.bin"), 16384u * 2);

  hwxsim::Machine next;
  // The card needs the same name as before, since the blob is found as "nic0.eeprom.bin". Its
  // config still carries the old image, so the new address can come only from the saved file.
  hwxsim::Card& card = hwxsim::AddT312Card(next, "nic0", {0, 3, 0, 0}, config);
  auto& model = card.model<hwxsim::T312Model>();
  next.LoadState(folder.path());
  EXPECT_EQ(model.eeprom().Word(0x43), 0xBBAA);
  EXPECT_EQ(model.eeprom().Word(0x41), 0x1F02);
  // Loading the state has to fill the address registers again from the restored NVM: the bytes
  // aa:bb read as 0xBBAA below the valid bit.
  EXPECT_EQ(model.registers(0).Peek(kReceiveAddressHigh), 0x8000BBAAu);
}

TEST_F(T312Test, AFolderWithoutTheCardKeepsItsImage) {
  TemporaryFolder folder;
  hwxsim::T312Config config;
  config.nvm = Pattern(16, 0x77);
  Build(config);
  // The folder is empty. A missing blob is no error and leaves the configured image as it was,
  // checked here at the image's last word.
  machine_.LoadState(folder.path());
  EXPECT_EQ(model_->eeprom().Word(15), config.nvm[15]);
}

TEST_F(T312Test, ASavedPartOfAnotherSizeIsRefused) {
  TemporaryFolder folder;
  Build();
  // Nine bytes where the default part needs 32768. A blob of the wrong size must throw instead of
  // filling a part of the EEPROM.
  std::ofstream(folder.path() / "nic0.eeprom.bin", std::ios::binary) << "too short";
  EXPECT_THROW(machine_.LoadState(folder.path()), std::runtime_error);
}

TEST_F(T312Test, TheFlashSurvivesIntoTheNextMachine) {
  TemporaryFolder folder;
  hwxsim::T312Config config;
  // With no protection bits in the status register the flash takes the programming below.
  config.flash->status = 0;
  config.flashImage = {0x11, 0x22};
  Build(config);
  const uint8_t data[] = {0x01};
  model_->flash()->ProgramNow(0x1000, data);
  machine_.SaveState(folder.path());
  // Here too the blob covers the whole part, 1 MB, and not just the two bytes of the image.
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "nic0.flash.bin"), 0x100000u);

  hwxsim::Machine next;
  auto& model = hwxsim::AddT312Card(next, "nic0", {0, 3, 0, 0}, config).model<hwxsim::T312Model>();
  next.LoadState(folder.path());
  // The byte at 0x1000 is in no config, so it proves that the file was read. Byte 1 comes from the
  // image and byte 2 was never programmed, so it is still erased.
  EXPECT_EQ(model.flash()->Byte(0x1000), 0x01);
  EXPECT_EQ(model.flash()->Byte(1), 0x22);
  EXPECT_EQ(model.flash()->Byte(2), 0xFF);
}

// A kept state is written through: what the parts program reaches the blobs
// at once, with no save.
TEST_F(T312Test, AKeptStateIsWrittenThroughAsThePartsProgram) {
  TemporaryFolder folder;
  hwxsim::T312Config config;
  config.flash->status = 0;
  Build(config);
  machine_.KeepState(folder.path());
  // Opens the file anew on each call, so a check sees what is on disk at that moment. A file that
  // cannot be opened gives an empty vector, which fails the size check below before any byte is
  // indexed.
  const auto blob = [&](const char* name) {
    std::ifstream file(folder.path() / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
  };
  // KeepState writes the current contents at once; without that, a blob would be missing until the
  // part was first programmed.
  ASSERT_EQ(blob("nic0.eeprom.bin").size(), 16384u * 2) << "saved when kept";
  const uint16_t words[] = {0x1234, 0x5678};
  // Word 0x100 starts at byte 0x200 of the blob, low byte first: 0x1234 is stored as 0x34, 0x12
  // and 0x5678 as 0x78, 0x56, so 0x56 lands at 0x203.
  ASSERT_EQ(port(0).WriteSpi(0x100, words, 32), 0);
  const uint8_t data[] = {0x00, 0x0F};
  model_->flash()->ProgramNow(0x2001, data);
  std::vector<uint8_t> eeprom = blob("nic0.eeprom.bin");
  EXPECT_EQ(eeprom[0x200], 0x34);
  EXPECT_EQ(eeprom[0x201], 0x12);
  EXPECT_EQ(eeprom[0x203], 0x56);
  std::vector<uint8_t> flash = blob("nic0.flash.bin");
  EXPECT_EQ(flash[0x2001], 0x00);
  EXPECT_EQ(flash[0x2002], 0x0F);
  model_->flash()->EraseNow(machine_.clock(), 0x20, 0x2000);
  // An erase takes virtual time, so the clock has to pass its end before the blob is read. The
  // erase was given address 0x2000 and covers the programmed byte at 0x2001 as well.
  machine_.clock().AdvanceTo(machine_.clock().Now() + 100 * kMillisecond);
  EXPECT_EQ(blob("nic0.flash.bin")[0x2001], 0xFF);
}

TEST_F(T312Test, ASavedFlashOfAnotherSizeIsRefused) {
  TemporaryFolder folder;
  Build();
  // The default card has a flash part, and its blob follows the same rule as the EEPROM's: nine
  // bytes do not pass for a whole part.
  std::ofstream(folder.path() / "nic0.flash.bin", std::ios::binary) << "too short";
  EXPECT_THROW(machine_.LoadState(folder.path()), std::runtime_error);
}

// One T312 card with every setting.
constexpr char kT312Machine[] = R"({
    "cards": [
      {"name": "nic0", "model": "t312", "location": "0000:03:00", "settings": {
        "device": "0x7313", "subsystem_vendor": "0x1F3A", "subsystem_device": "0x0001",
        "eeprom_words": 1024, "eeprom_page_words": 16,
        "macs": ["02:1f:3a:00:00:20", "02:1F:3A:00:00:21"],
        "nvm": [{"offset": "0x9", "words": ["0x40", "0x50"]},
                {"offset": "0x40", "words": [3, 0, 0, 0]},
                {"offset": "0x50", "words": [3, 0, 0, 0, 7]}]}}
    ]})";

// A JSON string.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(T312MachineFileTest, ACardIsBuiltFromItsSettings) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(kT312Machine, "demo.json");
  const hwxsim::PciAddress port1{0, 3, 0, 1};
  // The first configuration dword has the vendor in its low half and the device in its high half.
  // Offset 0x2C holds the subsystem pair in the same order, which puts 0x0001 above 0x1F3A.
  EXPECT_EQ(machine->ConfigRead(port1, 0x00, 4), 0x73131F3Au);
  EXPECT_EQ(machine->ConfigRead(port1, 0x2C, 4), 0x00011F3Au);
  EXPECT_EQ(machine->ConfigRead(port1, 0x72, 2), 63u);
  hwxsim::Card& card = *machine->FindCard("nic0");
  auto& model = card.model<hwxsim::T312Model>();
  EXPECT_EQ(model.eeprom().config().words, 1024u);
  EXPECT_EQ(model.eeprom().config().pageWords, 16u);
  // The shift binds tighter than the mask, so this moves the size field down and then keeps its
  // four bits.
  EXPECT_EQ(model.registers(0).Peek(kEec) >> kEecSizeShift & 0xF, 4u);
  // NVM word 0x9 points to port 0's block at 0x40, and the setting's MAC address replaces the
  // three zeros after that block's first word. The first four bytes 02:1f:3a:00 read as
  // 0x003A1F02, low byte first.
  EXPECT_EQ(model.registers(0).Peek(kReceiveAddressLow), 0x003A1F02u);
  // Port 1's address is written with capital letters in the file and is accepted all the same. Its
  // last bytes 00:21 give 0x2100, and bit 31 marks the address valid.
  EXPECT_EQ(model.registers(1).Peek(kReceiveAddressHigh), 0x80002100u);
  // The third run has five words from 0x50 on, so its 7 is at 0x54 and the next word belongs to no
  // run.
  EXPECT_EQ(model.eeprom().Word(0x54), 7u);
  EXPECT_EQ(model.eeprom().Word(0x55), 0xFFFFu) << "past the runs: erased";
  std::vector<uint16_t> nvm(1024);
  for (uint32_t word = 0; word < nvm.size(); ++word) nvm[word] = model.eeprom().Word(word);
  // The sum is taken over the words read back from the part, with the MAC addresses in place. A
  // checksum worked out before they were put in would not match.
  EXPECT_EQ(hwxsim::T312NvmChecksum(nvm), nvm[kChecksumWord]);
}

TEST(T312MachineFileTest, TheImageFileIsFoundBesideTheMachineFile) {
  TemporaryFolder folder;
  const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
  // The image is raw bytes, low byte of each word first: 0x34, 0x12 is the word 0x1234.
  std::ofstream(folder.path() / "image.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // The MAC addresses have to go along with the runs. This image leaves word 0x9 erased, so there
  // would be no block to put an address in, and the load would be refused.
  std::ofstream(folder.path() / "machine.json")
      << Changed(kT312Machine,
                 {{"/cards/0/settings/macs", kRemove}, {"/cards/0/settings/nvm", "\"image.bin\""}});
  // The image is named without a folder, so it is found only if the name is taken relative to the
  // machine file's folder and not to the test's working directory.
  const std::unique_ptr<hwxsim::Machine> loaded =
      hwxsim::LoadMachineFile((folder.path() / "machine.json").string());
  auto& model = loaded->FindCard("nic0")->model<hwxsim::T312Model>();
  EXPECT_EQ(model.eeprom().Word(0), 0x1234);
  EXPECT_EQ(model.eeprom().Word(1), 0x5678);
  EXPECT_EQ(model.eeprom().Word(2), 0xFFFF);
}

TEST(T312MachineFileTest, CardsWithoutSettingsTakeTheDefaultsAndDoNotOverlap) {
  // Neither card says where its BARs go. Windows that overlap are refused at load, so a successful
  // load shows that the two locations get separate default addresses.
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(R"({"cards": [
      {"name": "nic0", "model": "t312", "location": "0000:03:00"},
      {"name": "nic1", "model": "t312", "location": "0000:04:00"}]})",
                                                                      "demo.json");
  EXPECT_EQ(loaded->ConfigRead({0, 4, 0, 1}, 0x00, 4), 0x73121F3Au);
  EXPECT_EQ(loaded->FindCard("nic1")->model<hwxsim::T312Model>().eeprom().config().words, 16384u);
}

TEST(T312MachineFileTest, BadSettingsAreRefusedWithTheirMessages) {
  // The address that a card at this location gets by default. The generic card in the overlap row
  // is placed exactly on it. The expected message spells the address out as 0x8060000000, so a
  // change of the default must be made there too.
  const uint64_t bar0 = hwxsim::T312Function({}, {0, 3, 0, 0}, 0).spec.bars[0].address;
  // Each row changes the valid machine at a JSON pointer, where a last "-" appends to the array,
  // and gives the exact message. Some rows break a sum: the five-word run moved to word 1020 would
  // end at 1025 in a part of 1024. Moving the first run to 0xA leaves word 0x9 erased, so port 0's
  // MAC address has no place. A page of 2048 words is a power of two but larger than the part.
  ExpectRefusals(
      kT312Machine,
      {
          {"/cards/0/functions", "[]",
           "demo.json: cards[0]: a \"t312\" card is built from its \"settings\", not from "
           "\"functions\""},
          {"/cards/0/settings/speed", "10", "demo.json: cards[0].settings: unknown key \"speed\""},
          {"/cards/0/settings/device", "\"0x10000\"",
           "demo.json: cards[0].settings.device: 0x10000 is out of range (at most 0xffff)"},
          {"/cards/0/settings/macs/1", "\"02:1f:3a:00:00\"",
           "demo.json: cards[0].settings.macs[1]: \"02:1f:3a:00:00\" is not a MAC address such "
           "as \"02:1f:3a:00:00:10\""},
          {"/cards/0/settings/macs/0", "\"02-1f-3a-00-00-10\"",
           "demo.json: cards[0].settings.macs[0]: \"02-1f-3a-00-00-10\" is not a MAC address "
           "such as \"02:1f:3a:00:00:10\""},
          {"/cards/0/settings/macs/-", "\"02:1f:3a:00:00:22\"",
           "demo.json: cards[0].settings.macs: the card has two ports"},
          {"/cards/0/settings/eeprom_words", "1000",
           "demo.json: cards[0].settings: an SPI EEPROM holds a power of two from 64 to 32768 "
           "words, not 1000"},
          {"/cards/0/settings/eeprom_page_words", "2048",
           "demo.json: cards[0].settings: an SPI EEPROM page is a power of two of words, at most "
           "the part"},
          {"/cards/0/settings/nvm/0/offset", "\"0xA\"",
           "demo.json: cards[0].settings: port 0 has no room for its MAC address in the NVM: "
           "word 0x9 is 0xffff"},
          {"/cards/0/settings/nvm/2/offset", "1020",
           "demo.json: cards[0].settings: an NVM image of 1025 words does not fit a part of "
           "1024"},
          {"/cards/0/settings/nvm/1/words/0", "65536",
           "demo.json: cards[0].settings.nvm[1].words[0]: 0x10000 is out of range (at most "
           "0xffff)"},
          {"/cards/0/settings/nvm", "\"/nonexistent/image.bin\"",
           "demo.json: cards[0].settings.nvm: cannot read /nonexistent/image.bin"},
          {"/cards/0/settings/nvm", "7", "demo.json: cards[0].settings.nvm: expected an array"},
          {"/cards/-",
           R"({"name": "other", "model": "generic", "location": "0000:05:00", "functions": [
                {"function": 0, "vendor": 1, "device": 1, "class": 1, "bars": [
                  {"index": 0, "kind": "memory64", "size": 4096, "address": )" +
               std::to_string(bar0) + "}]}]}",
           "demo.json: cards[1].functions[0].bars[0]: window 0x8060000000+0x1000 overlaps "
           "cards[0]: function 0 BAR 0 (0x8060000000+0x200000)"},
          {{{"/cards/0/model", "\"generic\""}, {"/cards/0/functions", "[]"}},
           "demo.json: cards[0]: a \"generic\" card takes no \"settings\""},
      });
}

TEST(T312MachineFileTest, RoleAndFlashComeFromTheSettings) {
  // One machine covers both ends: a copper card with a flash part described in full, and an
  // appended card with another role and no flash at all.
  const std::string machine =
      Changed(kT312Machine,
              {{"/cards/0/settings/role", "\"copper\""},
               {"/cards/0/settings/flash",
                R"({"bytes": "0x400000", "jedec": ["0x20", "0x20", "0x16"], "window": "0x10000"})"},
               {"/cards/-", R"({"name": "nic1", "model": "t312", "location": "0000:04:00",
                        "settings": {"flash": "none", "role": "qsfp"}})"}});
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(machine, "demo.json");
  auto& copper = loaded->FindCard("nic0")->model<hwxsim::T312Model>();
  EXPECT_NE(copper.phy(1), nullptr);
  EXPECT_EQ(copper.flash()->config().bytes, 0x400000u);
  // The three "jedec" bytes become the answer of the part's first identification command, in the
  // order in which the file gives them.
  EXPECT_EQ(copper.flash()->config().identification[0].answer,
            (std::vector<uint8_t>{0x20, 0x20, 0x16}));
  EXPECT_EQ(copper.registers(0).Peek(kBarControl), kBarControlWholeWindow);
  // The BAR follows the "window" setting, not the size of the part: the 4 MB flash is larger than
  // the whole BAR.
  EXPECT_EQ(loaded->FindCard("nic0")->function(0)->barSize(0), 0x40000u);
  auto& qsfp = loaded->FindCard("nic1")->model<hwxsim::T312Model>();
  EXPECT_EQ(qsfp.flash(), nullptr);
  EXPECT_EQ(qsfp.registers(1).Peek(kAutoc2), kAutoc2PmaPmdSfi);
  // With no flash part there is nothing to map besides the registers, so the BAR is the register
  // window alone.
  EXPECT_EQ(loaded->FindCard("nic1")->function(1)->barSize(0), kRegisterWindow);
}

TEST(T312MachineFileTest, BadRoleAndFlashSettingsAreRefused) {
  // The sizes fail for not being powers of two, though both lie within the limits: 0x3000 is 12288
  // bytes and 0x30000 is 196608. "size" is no key of the flash object, which calls it "bytes". The
  // role message lists the accepted names in order, so a new role has to be added to the expected
  // text as well.
  ExpectRefusals(
      kT312Machine,
      {
          {"/cards/0/settings/flash", "\"yes\"",
           "demo.json: cards[0].settings.flash: expected \"none\" or an object"},
          {"/cards/0/settings/flash", R"({"size": 1})",
           "demo.json: cards[0].settings.flash: unknown key \"size\""},
          {"/cards/0/settings/flash", R"({"jedec": [1, 2]})",
           "demo.json: cards[0].settings.flash.jedec: expected three bytes"},
          {"/cards/0/settings/flash", R"({"jedec": [1, 2, 256]})",
           "demo.json: cards[0].settings.flash.jedec[2]: 0x100 is out of range (at most 0xff)"},
          {"/cards/0/settings/flash", R"({"bytes": "0x3000"})",
           "demo.json: cards[0].settings: an SPI flash part holds a power of two from 4 KB to 16 "
           "MB, not 12288 bytes"},
          {"/cards/0/settings/flash", R"({"window": "0x30000"})",
           "demo.json: cards[0].settings: the flash window is a power of two from 64 KB to 2 MB, "
           "not 196608 bytes"},
          {"/cards/0/settings/role", "\"fibre\"",
           "demo.json: cards[0].settings.role: \"fibre\" is not a role (\"sfp\", \"sfp-fixed\", "
           "\"sfp-lco\", \"qsfp\", \"backplane\", \"cx4\", \"copper\", \"fixed-optics\", "
           "\"nl-sfp\")"},
      });
}

// Flash contents and protection, and the card's own faults, from the file.
TEST(T312MachineFileTest, FlashContentsProtectionAndFaultsComeFromTheFile) {
  // The semaphore fault names no duration and is held from the start. The flash fault waits for
  // the first access to the card, so the order of the checks below matters.
  const std::string machine = Changed(
      kT312Machine,
      {{"/cards/0/settings/flash",
        R"({"image": [{"offset": "0x10", "bytes": [1, 2]}], "status": "0x0C", "protected": true})"},
       {"/cards/0/faults", R"([
          {"fault": "semaphore", "register": "sw_fw_sync", "bits": "0x20"},
          {"fault": "eeprom_read_fault", "word": 5},
          {"fault": "flash_busy_stuck", "after_accesses": 1}])"}});
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(machine, "demo.json");
  hwxsim::Card& card = *loaded->FindCard("nic0");
  auto& model = card.model<hwxsim::T312Model>();
  // Only offsets 0x10 and 0x11 are given by the image's run; the byte after it must be erased, not
  // zero.
  EXPECT_EQ(model.flash()->Byte(0x10), 1);
  EXPECT_EQ(model.flash()->Byte(0x11), 2);
  EXPECT_EQ(model.flash()->Byte(0x12), 0xFF);
  EXPECT_EQ(model.flash()->status(), 0x0C);
  // HandleRead is an access as the host makes it and counts as one. Besides checking the semaphore
  // bit, this read is the first access that the flash fault is waiting for, so it has to come
  // before the busy check.
  EXPECT_EQ(model.HandleRead(*card.function(0), 0, kSwFwSync, 4) & 0x20, 0x20u);
  EXPECT_TRUE(model.flash()->busy()) << "after the first access";
  // Starts a register read of the faulty word 5. The address is shifted before the start bit is
  // joined to it, and the done bit must then stay clear.
  model.HandleWrite(*card.function(0), 0, kEerd, 4, 5 << kEerdAddressShift | kEerdStart);
  EXPECT_EQ(model.HandleRead(*card.function(0), 0, kEerd, 4) & kEerdDone, 0u);
}

TEST(T312MachineFileTest, BadFaultsAreRefusedWithTheirMessages) {
  // The upper limits come from this machine's part: its page of 16 words allows at most 15 in a
  // partial page, and its 1024 words end at 0x3ff. Bits are numbered 0 to 15 within a word. The
  // last row makes two changes, because the flash fault is refused only once the flash part is
  // taken away.
  ExpectRefusals(
      kT312Machine,
      {
          {"/cards/0/faults", R"([{"fault": "semaphore", "register": "fwsm", "bits": 1}])",
           "demo.json: cards[0].faults[0].register: \"fwsm\" is not a semaphore register "
           "(\"swsm\" or \"sw_fw_sync\")"},
          {"/cards/0/faults", R"([{"fault": "semaphore", "register": "swsm", "bits": 4}])",
           "demo.json: cards[0].faults[0].bits: no semaphore bits 0x4 in swsm"},
          {"/cards/0/faults", R"([{"fault": "eeprom_partial_pages", "words": 16}])",
           "demo.json: cards[0].faults[0].words: 0x10 is out of range (at most 0xf)"},
          {"/cards/0/faults", R"([{"fault": "eeprom_stuck_bit", "bit": 16, "level": 1}])",
           "demo.json: cards[0].faults[0].bit: 0x10 is out of range (at most 0xf)"},
          {"/cards/0/faults", R"([{"fault": "eeprom_read_fault", "word": 1024}])",
           "demo.json: cards[0].faults[0].word: 0x400 is out of range (at most 0x3ff)"},
          {"/cards/0/faults", R"([{"fault": "eeprom_grant", "bits": 1}])",
           "demo.json: cards[0].faults[0]: unknown key \"bits\""},
          {{{"/cards/0/settings/flash", "\"none\""},
            {"/cards/0/faults", R"([{"fault": "flash_erase_fault"}])"}},
           "demo.json: cards[0].faults[0]: the card has no flash part"},
      });
}

// The PCI revision, the copper PHY's identifier and the modules in the
// cages come from the settings.
TEST(T312MachineFileTest, RevisionPhyAndModulesComeFromTheSettings) {
  const std::string machine = Changed(
      kT312Machine,
      {{"/cards/0/settings/revision", "2"},
       {"/cards/0/settings/role", "\"copper\""},
       {"/cards/0/settings/phy_identifier", "\"0x01234567\""},
       {"/cards/-", R"({"name": "nic1", "model": "t312", "location": "0000:04:00",
          "settings": {"modules": [
            {"cage": 1, "identification": [{"offset": 3, "bytes": ["0x10", 5]}],
             "diagnostics": [{"offset": "0x60", "bytes": ["0x5A"]}],
             "stretch_nanoseconds": 100}]}})"}});
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(machine, "demo.json");
  // Offset 8 of the configuration space is the revision byte. It is read from port 1, since the
  // setting belongs to the card and must show in both functions.
  EXPECT_EQ(loaded->ConfigRead({0, 3, 0, 1}, 0x08, 1), 2u);
  auto& copper = loaded->FindCard("nic0")->model<hwxsim::T312Model>();
  // The 32-bit identifier is split over two 16-bit PHY registers: 0x01234567 gives 0x0123 in the
  // high one and 0x4567 in the low one.
  EXPECT_EQ(copper.phy(1)->Get(hwxsim::MdioPhy::kPmaPmd, hwxsim::MdioPhy::kIdentifierHigh),
            0x0123);
  EXPECT_EQ(copper.phy(1)->Get(hwxsim::MdioPhy::kPmaPmd, hwxsim::MdioPhy::kIdentifierLow),
            0x4567);
  auto& sfp = loaded->FindCard("nic1")->model<hwxsim::T312Model>();
  EXPECT_EQ(sfp.module(0), nullptr) << "an empty cage";
  hwxsim::SfpModule& module = *sfp.module(1);
  // Gaps in a module page read as 0, unlike gaps in an NVM or flash image, which read as erased.
  EXPECT_EQ(module.identification()[2], 0) << "bytes no run gives";
  // The run starts at offset 3 and mixes a hexadecimal string with a plain number; both forms are
  // taken.
  EXPECT_EQ(module.identification()[3], 0x10);
  EXPECT_EQ(module.identification()[4], 5);
  EXPECT_EQ(module.diagnostics()[0x60], 0x5A);
  EXPECT_EQ(module.StretchNanoseconds(), 100u);
}

// Knobs a test sets in C++ are faults of the file too; each row shows its
// effect on the card as the host sees it.
TEST(T312MachineFileTest, ModelKnobsAreFaultsOfTheFile) {
  struct Row {
    // A single fault object in JSON; the loop below puts the array brackets around it.
    const char* fault;
    std::function<void(hwxsim::Machine&, hwxsim::Card&)> check;
  };
  const hwxsim::PciAddress port0{0, 3, 0, 0};
  const std::vector<Row> rows = {
      {R"({"fault": "msix_vectors", "port": 0, "vectors": 8})",
       [&](hwxsim::Machine& machine, hwxsim::Card&) {
         // MSI-X message control holds the number of vectors less one in its low 11 bits, so 8
         // vectors read as 7.
         EXPECT_EQ(machine.ConfigRead(port0, kMsixCapability + 2, 2) & 0x7FF, 7u);
       }},
      {R"({"fault": "frozen_message_control", "port": 0, "capability": "msi"})",
       [&](hwxsim::Machine& machine, hwxsim::Card&) {
         const uint32_t before = machine.ConfigRead(port0, kMsiCapability + 2, 2);
         // Flipping bit 0, the MSI enable bit, makes a write that differs from the present value
         // whatever that was. The register must read back unchanged.
         machine.ConfigWrite(port0, kMsiCapability + 2, 2, before ^ 1);
         EXPECT_EQ(machine.ConfigRead(port0, kMsiCapability + 2, 2), before);
       }},
      {R"({"fault": "fan_failure"})",
       [](hwxsim::Machine&, hwxsim::Card& card) {
         // The fan signal comes in on the pin of value 2. As an output the pin would not show the
         // outside level, so the pins are made inputs first.
         card.model().HandleWrite(*card.function(0), 0, kSdp, 4, 0);  // every pin an input
         EXPECT_EQ(card.model().HandleRead(*card.function(0), 0, kSdp, 4) & 2, 2u);
       }},
      {R"({"fault": "eeprom_present_hidden", "reads": 1})",
       [](hwxsim::Machine&, hwxsim::Card& card) {
         // The fault hides the present bit for one read, so the first read misses it and the
         // second finds it. An extra read of this register before these two would use the fault
         // up.
         EXPECT_EQ(card.model().HandleRead(*card.function(0), 0, kEec, 4) & kEecPresent, 0u);
         EXPECT_EQ(card.model().HandleRead(*card.function(0), 0, kEec, 4) & kEecPresent,
                   kEecPresent);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    // A new machine for each row, so that one row's fault, register writes or counted reads do not
    // reach the next.
    const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(
        Changed(kT312Machine, {{"/cards/0/faults", std::string("[") + row.fault + "]"}}),
        "demo.json");
    row.check(*loaded, *loaded->FindCard("nic0"));
  }
}

// A "t312" card of the settings with the faults, on its own machine.
std::unique_ptr<hwxsim::Machine> CardWith(const std::string& settings, const std::string& faults) {
  // Both arguments are pasted into the text as they are, so settings must be a JSON object and
  // faults a JSON array. The name "knobs.json" opens the error messages, and the refusal tests
  // compare against it.
  return hwxsim::LoadMachine(
      R"({"cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00", "settings": )" +
          settings + R"(, "faults": )" + faults + "}]}",
      "knobs.json");
}

// The NVM, flash, firmware and external-PHY knobs as faults and settings of
// the file, each row showing its effect on the model (the library's answers
// to them are the NVM layer's and the flash tests' concern); a held fault
// ends after its hold.
TEST(T312MachineFileTest, NvmKnobsAreFaultsAndSettingsOfTheFile) {
  // Ten virtual seconds. The rows repeat the number in their JSON text as "hold_nanoseconds", and
  // the two must be changed together.
  constexpr uint64_t kHold = 10000000000;
  struct Row {
    const char* settings;
    const char* fault;
    // Says whether the fault shows. For a row that ends it runs twice on one machine, within the
    // hold and after it, so it must use up much less than kHold and has to work on what its first
    // run left.
    std::function<bool(hwxsim::Machine&, hwxsim::T312Model&)> faulty;
    bool ends;  // the fault is held for kHold
  };
  const auto eepromStatus = [](hwxsim::T312Model& model) { return model.eeprom().status(); };
  // In the EEPROM's status register 0x80 is the write-protect bit, and the block-protect level
  // sits in bits 2 and 3, so level 2 reads as 0x08. The flash rows need a status of 0, since
  // protected flash would not take the programming.
  const std::vector<Row> rows = {
      {"{}", R"({"fault": "eeprom_write_protect", "hold_nanoseconds": 10000000000})",
       [&](hwxsim::Machine&, hwxsim::T312Model& model) { return eepromStatus(model) == 0x80; },
       true},
      {"{}", R"({"fault": "eeprom_block_protect", "blocks": 2, "hold_nanoseconds": 10000000000})",
       [&](hwxsim::Machine&, hwxsim::T312Model& model) { return eepromStatus(model) == 0x08; },
       true},
      {"{}", R"({"fault": "flash_grant", "hold_nanoseconds": 10000000000})",
       [](hwxsim::Machine&, hwxsim::T312Model& model) {
         return model.flashLines().faults().stopGrants;
       },
       true},
      {R"({"flash": {"status": 0}})",
       R"({"fault": "flash_program_fault", "address": "0x11", "hold_nanoseconds": 10000000000})",
       [](hwxsim::Machine&, hwxsim::T312Model& model) {
         const uint8_t data[] = {0x00, 0x00};
         model.flash()->ProgramNow(0x10, data);
         // Only the named address 0x11 refuses to be programmed. Its neighbour must change, which
         // tells this fault from flash that takes nothing at all.
         const bool left = model.flash()->Byte(0x10) == 0 && model.flash()->Byte(0x11) == 0xFF;
         // Puts the bytes back to 0xFF, so that the second run starts from erased flash again. The
         // 100 ms for the erase are a small part of the hold.
         model.flash()->EraseNow(model.machine().clock(), 0x20, 0);
         model.machine().clock().Advance(100000000);
         return left;
       },
       true},
      {R"({"device": "0x7350"})", R"({"fault": "firmware_semaphore", "hold_nanoseconds": 10000000000})",
       [](hwxsim::Machine&, hwxsim::T312Model& model) {
         hwxsim::Card& card = model.card();
         // The firmware's resource bits sit kFirmwareShift above the software's, and the shift is
         // done before the mask. The fault makes the firmware hold its host-interface bit, as any
         // host read can see.
         return (model.HandleRead(*card.function(0), 0, kSwFwSync, 4) &
                 hwxsim::t312::kHostInterfaceResource << kFirmwareShift) != 0;
       },
       true},
      {R"({"device": "0x7364"})", R"({"fault": "phy_nvr_busy", "port": 1})",
       [](hwxsim::Machine& machine, hwxsim::T312Model& model) {
         // The fault names port 1, so port 0's PHY must answer as idle; a fault applied to both
         // would fail here.
         return (model.extPhy(1)->Read(30, hwxsim::NvrPhy::kNvrControl, machine.clock()) &
                 hwxsim::NvrPhy::kNvrBusy) != 0 &&
                (model.extPhy(0)->Read(30, hwxsim::NvrPhy::kNvrControl, machine.clock()) &
                 hwxsim::NvrPhy::kNvrBusy) == 0;
       },
       false},
      {R"({"device": "0x7364"})",
       R"({"fault": "phy_flash_erase_fault", "port": 0, "hold_nanoseconds": 10000000000})",
       [](hwxsim::Machine& machine, hwxsim::T312Model& model) {
         hwxsim::SpiFlash& flash = *model.extPhy(0)->flash();
         const uint8_t data[] = {0x00};
         flash.ProgramNow(0x20, data);
         // The erase gets three virtual seconds to finish, well inside the hold. With the fault
         // the programmed 0x00 is still there. After the hold the same steps leave 0xFF, and the
         // row reports no fault.
         flash.EraseNow(machine.clock(), 0xC7, 0);
         machine.clock().Advance(3000000000);
         return flash.Byte(0x20) == 0x00;
       },
       true},
      {R"({"device": "0x7364"})",
       R"({"fault": "phy_flash_program_fault", "port": 0, "hold_nanoseconds": 10000000000})",
       [](hwxsim::Machine&, hwxsim::T312Model& model) {
         const uint8_t data[] = {0x5A};
         model.extPhy(0)->flash()->ProgramNow(0x20, data);
         // With the fault the byte stays erased. After the hold the same call stores 0x5A, so no
         // erase is needed between the two runs.
         return model.extPhy(0)->flash()->Byte(0x20) == 0xFF;
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    const std::unique_ptr<hwxsim::Machine> loaded =
        CardWith(row.settings, std::string("[") + row.fault + "]");
    auto& model = loaded->FindCard("nic0")->model<hwxsim::T312Model>();
    EXPECT_TRUE(row.faulty(*loaded, model));
    // The one row without a hold has a fault that does not end, so there is no second answer to
    // check.
    if (!row.ends) continue;
    // The whole hold is added to the time that the first run took, so the fault is over whatever
    // the row did with the clock.
    loaded->clock().Advance(kHold);
    EXPECT_FALSE(row.faulty(*loaded, model)) << "after the hold";
  }
}

// The firmware status register per port, and the T314's debug mode, which
// lets register 0x5010 take writes.
TEST(T312MachineFileTest, FirmwareStatusPerPortAndDebugModeComeFromTheSettings) {
  // An array gives each port its own value; the plain number further down applies to both, which
  // is why that one is read from port 1.
  const std::unique_ptr<hwxsim::Machine> perPort =
      CardWith(R"({"device": "0x7350", "fwsm": ["0x8000", "0x8001"]})", "[]");
  auto& t315 = perPort->FindCard("nic0")->model<hwxsim::T312Model>();
  EXPECT_EQ(t315.registers(0).Peek(kFwsm), 0x8000u);
  EXPECT_EQ(t315.registers(1).Peek(kFwsm), 0x8001u);
  // The machine is a temporary that lives until the end of this whole expression, so the register
  // is read before the machine goes away.
  EXPECT_EQ(CardWith(R"({"fwsm": 4})", "[]")
                ->FindCard("nic0")
                ->model<hwxsim::T312Model>()
                .registers(1)
                .Peek(kFwsm),
            4u);
  for (const bool debugMode : {false, true}) {
    const std::unique_ptr<hwxsim::Machine> loaded = CardWith(
        std::string(R"({"device": "0x7340", "debug_mode": )") + (debugMode ? "true}" : "false}"),
        "[]");
    hwxsim::Card& card = *loaded->FindCard("nic0");
    const uint32_t before = card.model().HandleRead(*card.function(0), 0, kT314DebugScratch, 4);
    // The complement differs from the old value in every bit, so a dropped write cannot pass for
    // one that was taken.
    card.model().HandleWrite(*card.function(0), 0, kT314DebugScratch, 4, ~before);
    // The comparison must come out equal to debugMode: the write lands with the mode on and is
    // ignored with it off.
    EXPECT_EQ(card.model().HandleRead(*card.function(0), 0, kT314DebugScratch, 4) == ~before,
              debugMode);
  }
}

// A fault is refused where the card lacks what it acts on, and for keys of
// another part.
TEST(T312MachineFileTest, NvmKnobsTheCardCannotTakeAreRefused) {
  // Most of these faults are well formed and fail because the card made by the settings lacks the
  // hardware. Others use a key of another part's fault, such as "port" on the card's own flash, or
  // leave out one that their part needs. In the last row the fault is valid and the settings are
  // what is refused.
  const struct {
    const char* settings;
    const char* fault;
    const char* message;
  } cases[] = {
      {"{}", R"({"fault": "endless_commits"})",
       "knobs.json: cards[0].faults[0]: the card has no shadow RAM (a T314 or T315 has)"},
      {R"({"device": "0x7350"})", R"({"fault": "kept_shadow_bank"})",
       "knobs.json: cards[0].faults[0]: only a T314 switches shadow-RAM banks"},
      {"{}", R"({"fault": "firmware_refused_authentication", "module": 1})",
       "knobs.json: cards[0].faults[0]: the card has no management firmware"},
      {R"({"device": "0x7350"})", R"({"fault": "phy_flash_erase_fault", "port": 0})",
       "knobs.json: cards[0].faults[0]: the card has no external PHY"},
      {"{}", R"({"fault": "flash_busy_stuck", "port": 0})",
       "knobs.json: cards[0].faults[0]: unknown key \"port\""},
      {"{}", R"({"fault": "flash_erase_fault", "address": 0})",
       "knobs.json: cards[0].faults[0]: unknown key \"address\""},
      {R"({"device": "0x7364"})", R"({"fault": "phy_flash_busy_stuck"})",
       "knobs.json: cards[0].faults[0]: missing \"port\""},
      {"{}", R"({"fault": "eeprom_block_protect", "blocks": 0})",
       "knobs.json: cards[0].faults[0].blocks: must be at least 1"},
      {R"({"fwsm": [1, 2, 3]})", "{\"fault\": \"fan_failure\"}",
       "knobs.json: cards[0].settings.fwsm: the card has two ports"},
  };
  for (const auto& bad : cases) {
    // Stays in place if the load succeeds, so a missing refusal fails the comparison below with a
    // readable text.
    std::string message = "(loaded)";
    try {
      // The machine is thrown away at once; only the exception matters. One of another type is not
      // caught here and fails the test by itself.
      CardWith(bad.settings, std::string("[") + bad.fault + "]");
    } catch (const hwxsim::MachineFileError& error) {
      message = error.what();
    }
    EXPECT_EQ(message, bad.message);
  }
}

// A count of accesses from the first access to a function: what the other
// function was asked before does not count.
TEST(T312MachineFileTest, AccessesCountFromTheFirstAccessToTheNamedFunction) {
  const std::unique_ptr<hwxsim::Machine> loaded = hwxsim::LoadMachine(
      Changed(kT312Machine, {{"/cards/0/faults", R"([{"fault": "vanish", "function": 1,
            "after_accesses": 2, "counted_from": {"function": 1}}])"}}),
      "demo.json");
  hwxsim::Card& card = *loaded->FindCard("nic0");
  // Five reads of function 0 are more than the two accesses the fault waits for. If they counted,
  // function 1 would be gone before it was ever asked.
  for (int read = 0; read < 5; ++read) card.model().HandleRead(*card.function(0), 0, kEec, 4);
  EXPECT_FALSE(card.function(1)->vanished());
  // The access that starts the count is itself number one, so the function is still there after
  // this read and vanishes with the next.
  card.model().HandleRead(*card.function(1), 0, kEec, 4);
  EXPECT_FALSE(card.function(1)->vanished());
  card.model().HandleRead(*card.function(1), 0, kEec, 4);
  EXPECT_TRUE(card.function(1)->vanished()) << "after its second access";
}

TEST(T312MachineFileTest, BadKnobsAreRefusedWithTheirMessages) {
  // Puts a single fault into the array that replaces the card's faults. Rows that change something
  // else, or more than one thing, are written out in full below.
  const auto fault = [](const std::string& json, std::string message) {
    return machinefiles::Refusal("/cards/0/faults", "[" + json + "]", std::move(message));
  };
  // "counted_from" has a meaning only together with "after_accesses", needs a function, and the
  // function must exist on the card. The copper row changes the role first, because without a
  // copper PHY the load would stop at that and not reach the five pairs. The module run of two
  // bytes at offset 255 would end at 257, past the page's 256.
  ExpectRefusals(
      kT312Machine,
      {
          fault(R"({"fault": "vanish", "counted_from": {"function": 1}})",
                "demo.json: cards[0].faults[0].counted_from: counts \"after_accesses\", which "
                "the fault lacks"),
          fault(R"({"fault": "vanish", "after_accesses": 1, "counted_from": {"function": 2}})",
                "demo.json: cards[0].faults[0].counted_from.function: the card has no "
                "function 2"),
          fault(R"({"fault": "vanish", "after_accesses": 1, "counted_from": {}})",
                "demo.json: cards[0].faults[0].counted_from: missing \"function\""),
          fault(R"({"fault": "cable_pairs", "port": 0, "pairs": []})",
                "demo.json: cards[0].faults[0]: the card has no copper PHY"),
          fault(R"({"fault": "nl_never_adapts", "port": 0})",
                "demo.json: cards[0].faults[0]: the card has no nl PHY"),
          fault(R"({"fault": "msix_vectors", "port": 0, "vectors": 0})",
                "demo.json: cards[0].faults[0].vectors: must be at least 1"),
          fault(R"({"fault": "msix_vectors", "port": 2, "vectors": 1})",
                "demo.json: cards[0].faults[0].port: 0x2 is out of range (at most 0x1)"),
          fault(R"({"fault": "frozen_message_control", "port": 0, "capability": "pcie"})",
                "demo.json: cards[0].faults[0].capability: \"pcie\" is not a capability "
                "(\"msi\" or \"msix\")"),
          fault(R"({"fault": "packet_memory_misread", "port": 0, "buffer": "rx", "index": 0})",
                "demo.json: cards[0].faults[0].buffer: \"rx\" is not a packet buffer "
                "(\"receive\" or \"transmit\")"),
          {{{"/cards/0/settings/role", "\"copper\""},
            {"/cards/0/faults", R"([{"fault": "cable_pairs", "port": 0,
                "pairs": [{}, {}, {}, {}, {}]}])"}},
           "demo.json: cards[0].faults[0].pairs: a cable has four pairs"},
          {"/cards/0/settings/modules", R"([{"cage": 0}, {"cage": 0}])",
           "demo.json: cards[0].settings.modules[1].cage: cage 0 is given twice"},
          {"/cards/0/settings/modules", R"([{"cage": 0, "identification": [
               {"offset": 255, "bytes": [1, 2]}]}])",
           "demo.json: cards[0].settings.modules[0].identification: a module page holds 256 "
           "bytes"},
      });
}

TEST(T312MachineFileTest, AnImageOfOddLengthIsRefused) {
  TemporaryFolder folder;
  // Three bytes are one word and a half. The load is refused; the last byte is neither dropped nor
  // padded.
  std::ofstream(folder.path() / "odd.bin", std::ios::binary) << "abc";
  const std::string odd = (folder.path() / "odd.bin").string();
  EXPECT_EQ(LoadError(Changed(kT312Machine, {{"/cards/0/settings/nvm", Quoted(odd)}})),
            "demo.json: cards[0].settings.nvm: " + odd + " does not hold whole 16-bit words");
}

// Two T312 cards and another vendor's, with cables between the T312 ports.
constexpr char kCabledMachine[] = R"({
    "cards": [
      {"name": "nic0", "model": "t312", "location": "0000:03:00"},
      {"name": "nic1", "model": "t312", "location": "0000:04:00"},
      {"name": "disk", "model": "generic", "location": "0000:05:00",
       "functions": [{"function": 0, "vendor": 1, "device": 1, "class": 1}]}
    ],
    "cables": [
      {"ends": ["nic0.0", "nic1.1"], "delay": 100},
      {"ends": ["nic0.1", "nic0.1"], "plug_at": 5000000, "pull_at": "9000000"}
    ]})";

TEST(T312MachineFileTest, CablesJoinPortsAndGoInAndOutAtTheirTimes) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(kCabledMachine, "demo.json");
  auto& nic0 = machine->FindCard("nic0")->model<hwxsim::T312Model>();
  auto& nic1 = machine->FindCard("nic1")->model<hwxsim::T312Model>();
  // A cable without "plug_at" is in from the start. It joins nic0's port 0 to nic1's port 1, so
  // nic1's port 0 must stay without one.
  EXPECT_TRUE(nic0.cabled(0));
  EXPECT_TRUE(nic1.cabled(1));
  EXPECT_FALSE(nic1.cabled(0));
  EXPECT_FALSE(nic0.cabled(1)) << "the plug goes in later";
  // The plug goes in exactly at its time, at 5 ms and not one step later. This cable has the same
  // port at both ends, which stands for a plug.
  machine->clock().Advance(5000000);
  EXPECT_TRUE(nic0.cabled(1));
  // The clock now shows 9 ms. "pull_at" counts from the machine's start like "plug_at", not from
  // the moment the plug went in.
  machine->clock().Advance(4000000);
  EXPECT_FALSE(nic0.cabled(1));
}

TEST(T312MachineFileTest, BadCablesAreRefusedWithTheirMessages) {
  // Pulling at 5000000 is refused because that is also the plug-in time: the pull must come later,
  // not at the same moment. "nic1.1" is a good port but belongs to the first cable already.
  // Removing an end leaves one, and a plug has to name its port twice. The message for "disk"
  // lists the card models that take cables, so a new one must be added to the expected text.
  ExpectRefusals(
      kCabledMachine,
      {
          {"/cables/0/ends/1", "\"nic2.0\"",
           "demo.json: cables[0].ends[1]: no card is named \"nic2\""},
          {"/cables/0/ends/1", "\"disk.0\"",
           "demo.json: cables[0].ends[1]: card \"disk\" is not a \"t312\", \"t301\", \"t601\", "
           "\"fast-ethernet\", \"switch-host\", \"fpga-100g\", \"tavi\" or \"t401\" card"},
          {"/cables/0/ends/0", "\"nic0.2\"",
           "demo.json: cables[0].ends[0]: \"nic0.2\" is not a port \"card.0\" or \"card.1\""},
          {"/cables/0/ends/0", "\"nic0\"",
           "demo.json: cables[0].ends[0]: \"nic0\" is not a port \"card.0\" or \"card.1\""},
          {"/cables/1/ends/0", "\"nic1.1\"",
           "demo.json: cables[1].ends[0]: the port has a cable already"},
          {"/cables/0/ends/1", kRemove,
           "demo.json: cables[0].ends: a cable has two ends (the same port twice for a plug)"},
          {"/cables/1/pull_at", "5000000",
           "demo.json: cables[1].pull_at: the cable is pulled before it goes in"},
          {"/cables/0/length", "3", "demo.json: cables[0]: unknown key \"length\""},
      });
}

}  // namespace
