// Machine files, NVM state between runs, and the launcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hwxsim/genericmodel.h"
#include "hwxsim/machinefile.h"
#include "launchedprograms.h"
#include "machinefiles.h"
#include "simtest.h"

namespace {

using machinefiles::Changed;
using machinefiles::ExpectRefusals;
using machinefiles::kRemove;
using machinefiles::LoadError;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Two cards: the maker's NIC on bus 3 and another vendor's disk on bus 5.
constexpr char kTwoCards[] = R"({
    "cards": [
      {"name": "nic0", "model": "generic", "location": "0000:03:00", "functions": [
        {"function": 0, "vendor": "0x1F3A", "device": "0x7312", "class": "0x020000",
         "bars": [{"index": 0, "kind": "memory64", "size": "0x20000", "address": "0xfb000000"}]}]},
      {"name": "disk0", "model": "generic", "location": "0000:05:00", "functions": [
        {"function": 0, "vendor": "0x1B4B", "device": "0x0A51", "class": "0x010601",
         "bars": [{"index": 5, "kind": "memory32", "size": "0x800", "address": "0xfc100000"}]}]}
    ]})";

// The refusal tests below change this text in one place each, so it has to load unchanged for
// their messages to be due to the change.
TEST(MachineFileTest, TheTwoCardsLoad) { EXPECT_EQ(LoadError(kTwoCards), "(loaded)"); }

TEST(MachineFileTest, BadFilesAreRefusedWithTheirMessages) {
  // Builds 200 zero bytes, the first one here and 199 in the loop. Capabilities have only the 192
  // bytes from 0x40 to 0x100, so this body cannot fit.
  std::string body = "0";
  for (int byte = 1; byte < 200; ++byte) body += ", 0";
  const std::string capabilityOf200Bytes = R"([{"id": 1, "body": [)" + body + "]}]";
  // Each entry is a JSON pointer, the new text at that place and the full message expected. An
  // empty pointer replaces the whole document, kRemove takes the key out, and a final "-" appends
  // to an array, so "/cards/0/functions/-" adds functions[1]. Where two values clash, the message
  // may name the earlier one: adding BAR 1 is reported at bars[0], whose upper half needs that
  // slot.
  ExpectRefusals(
      kTwoCards,
      {
          {"", "[]", "demo.json: expected an object"},
          {"/extra", "1", "demo.json: unknown key \"extra\""},
          {"/cards", "{}", "demo.json: cards: expected an array"},
          {"/cards/0/name", kRemove, "demo.json: cards[0]: missing \"name\""},
          {"/cards/0/functions/0/vendor", kRemove,
           "demo.json: cards[0].functions[0]: missing \"vendor\""},
          {"/cards/0/functions/0/device", "true",
           "demo.json: cards[0].functions[0].device: expected a number (an integer, or a string "
           "such as \"0x1F3A\")"},
          {"/cards/0/functions/0/vendor", "65536",
           "demo.json: cards[0].functions[0].vendor: 0x10000 is out of range (at most 0xffff)"},
          {"/cards/0/functions/0/vendor", "\"0xZZ\"",
           "demo.json: cards[0].functions[0].vendor: \"0xZZ\" is not a number"},
          {"/cards/0/functions/0/revision", "-1",
           "demo.json: cards[0].functions[0].revision: must not be negative"},
          {"/cards/0/model", "7", "demo.json: cards[0].model: expected a string"},
          {"/cards/1/name", "\"nic0\"",
           "demo.json: cards[1].name: card name \"nic0\" is used twice"},
          {"/cards/1/location", "\"0000:03:00\"",
           "demo.json: cards[1].location: location 0000:03:00 is also that of card \"nic0\""},
          {"/cards/1/location", "\"0000:05:20\"",
           "demo.json: cards[1].location: device 32 is above 31"},
          {"/cards/1/location", "\"05:00\"",
           "demo.json: cards[1].location: \"05:00\" is not a location \"ssss:bb:dd\" "
           "(hexadecimal)"},
          {"/cards/0/model", "\"t999\"", "demo.json: cards[0].model: unknown model \"t999\""},
          {"/cards/0/functions/0/function", "8",
           "demo.json: cards[0].functions[0].function: function 8 is above 7"},
          {"/cards/0/functions/-",
           R"({"function": 0, "vendor": "0x1F3A", "device": "0x7312", "class": "0x020000"})",
           "demo.json: cards[0].functions[1]: function 0 is given twice"},
          {"/cards/0/functions/0/config_size", "512",
           "demo.json: cards[0].functions[0].config_size: configuration size 512 is neither 256 "
           "nor 4096"},
          {"/cards/1/functions/0/bars/0/size", "\"0x3000\"",
           "demo.json: cards[1].functions[0].bars[0]: size 0x3000 is not a power of two"},
          {"/cards/1/functions/0/bars/0/size", "\"0x8\"",
           "demo.json: cards[1].functions[0].bars[0]: size 0x8 is below the smallest memory32 "
           "BAR, 0x10"},
          {"/cards/0/functions/0/bars/0/index", "6",
           "demo.json: cards[0].functions[0].bars[0].index: 0x6 is out of range (at most 0x5)"},
          {"/cards/0/functions/0/bars/0/kind", "\"memory16\"",
           "demo.json: cards[0].functions[0].bars[0].kind: unknown BAR kind \"memory16\" (io, "
           "memory32 or memory64)"},
          {"/cards/1/functions/0/bars/0/kind", "\"memory64\"",
           "demo.json: cards[1].functions[0].bars[0]: a 64-bit BAR cannot be BAR 5: its upper "
           "half needs the next slot"},
          {"/cards/0/functions/0/bars/-",
           R"({"index": 1, "kind": "memory32", "size": 4096, "address": "0xfc000000"})",
           "demo.json: cards[0].functions[0].bars[0]: 64-bit BAR 0 overlaps BAR 1, whose slot "
           "holds its upper half"},
          {"/cards/0/functions/0/bars/-",
           R"({"index": 0, "kind": "io", "size": 32, "address": "0xe000"})",
           "demo.json: cards[0].functions[0].bars[1]: BAR 0 is given twice"},
          {"/cards/0/functions/0/bars/0/address", "\"0xfb010000\"",
           "demo.json: cards[0].functions[0].bars[0]: address 0xfb010000 is not a multiple of "
           "the size 0x20000"},
          {"/cards/1/functions/0/bars/0/address", "\"0x100000000\"",
           "demo.json: cards[1].functions[0].bars[0]: window 0x100000000+0x800 does not fit in "
           "the space of a memory32 BAR"},
          {"/cards/1/functions/0/bars/0/address", "\"0xfb010000\"",
           "demo.json: cards[1].functions[0].bars[0]: window 0xfb010000+0x800 overlaps "
           "cards[0].functions[0].bars[0] (0xfb000000+0x20000)"},
          {"/ram", R"([{"address": "0xfb01f000", "size": "0x1000"}])",
           "demo.json: ram[0]: window 0xfb01f000+0x1000 overlaps cards[0].functions[0].bars[0] "
           "(0xfb000000+0x20000)"},
          {"/ram", R"([{"address": "0xe0010", "size": "0x1000"}])",
           "demo.json: ram[0]: address 0xe0010 is not a multiple of the page size 0x1000"},
          {"/cards/1/functions/0/registers", R"([{"bar": 0, "offset": 0}])",
           "demo.json: cards[1].functions[0].registers[0]: BAR 0 of this function is not a "
           "memory BAR"},
          {"/cards/1/functions/0/registers", R"([{"bar": 5, "offset": "0x800"}])",
           "demo.json: cards[1].functions[0].registers[0]: offset 0x800 is outside BAR 5 (size "
           "0x800)"},
          {"/cards/0/functions/0/capabilities", capabilityOf200Bytes,
           "demo.json: cards[0].functions[0].capabilities[0]: does not fit below configuration "
           "offset 0x100"},
          {"/identity", R"({"uid": "root"})", "demo.json: identity.uid: \"root\" is not a number"},
          {"/environment", R"({"PATH": 1})", "demo.json: environment.PATH: expected a string"},
      });
  // This text is not valid JSON, so it is loaded directly rather than made by a change. Only the
  // start is compared, because the rest is the parser's own wording.
  EXPECT_THAT(LoadError("{\"cards\": ["), StartsWith("demo.json: JSON syntax error: "));
}

// A card's faults, each applied when its trigger falls due: at once, after
// the card's model has been asked for a number of register accesses, or at
// a virtual time after the machine started.
TEST(MachineFileTest, FaultsFallDueByTheirTriggers) {
  // The first card's three faults cover the three triggers: no trigger key, a count of accesses
  // and a time. The second card's power loss is kept apart because it concerns the whole machine.
  const std::string faults = Changed(
      kTwoCards, {{"/cards/0/faults", R"([
      {"fault": "access", "function": 0, "offset": "0x8", "count": 1},
      {"fault": "vanish", "after_accesses": 2},
      {"fault": "slot_power_off", "at_nanoseconds": "5000000000"}])"},
                  {"/cards/1/faults", R"([{"fault": "power_loss", "after_accesses": 1}])"}});
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(faults, "demo.json");
  hwxsim::Card& nic = *machine->FindCard("nic0");
  hwxsim::PciFunction& function = *nic.function(0);
  // A failed read gives all ones, as on a real PCI bus. Its count of 1 is now used up, and the
  // read also counts as the first of the two accesses that the vanish fault waits for.
  EXPECT_EQ(nic.model().HandleRead(function, 0, 0x8, 4), 0xffffffffu) << "failed at once";
  EXPECT_FALSE(function.vanished());
  // The value is not checked; the call is made only to be the second access. An additional read
  // before this line would make the function vanish too early.
  nic.model().HandleRead(function, 0, 0x8, 4);
  EXPECT_TRUE(function.vanished()) << "after the second access";
  EXPECT_TRUE(nic.powered());
  // AdvanceTo takes an absolute time, while the file counts from the machine's start, so the start
  // is added to the 5 seconds.
  machine->clock().AdvanceTo(hwxsim::VirtualClock::kMonotonicStart + 5000000000);
  EXPECT_FALSE(nic.powered());

  // Without a handler a power loss takes every card's power; a launched
  // program's handler ends the program instead.
  hwxsim::Card& disk = *machine->FindCard("disk0");
  int losses = 0;
  // Must be set before the disk's first access, which triggers the power loss.
  machine->SetPowerLossHandler([&] { ++losses; });
  // Function 0 has its only BAR at index 5. The access count is the card's own: the two reads of
  // nic0 did not set off this fault.
  disk.model().HandleRead(*disk.function(0), 5, 0, 4);
  EXPECT_EQ(losses, 1);
  // With a handler in place the cards keep their power; what happens next is left to the handler.
  EXPECT_TRUE(disk.powered());
  // A second machine without a handler shows the default, where the loss switches the card off.
  hwxsim::Machine plain;
  plain.AddCard("x", simtest::Address(3, 0, 0), std::make_unique<hwxsim::GenericModel>(),
                {simtest::NicFunction(0)});
  plain.LosePower();
  EXPECT_FALSE(plain.FindCard("x")->powered());
}

TEST(MachineFileTest, StuckBitsReadTheirValue) {
  // The mask 0x101 picks bits 0 and 8 and the value supplies them, bit 8 as 1 and bit 0 as 0. A
  // register that reads 0 thus gives (0 & ~0x101) | 0x100 = 0x100.
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(
      Changed(
          kTwoCards,
          {{"/cards/0/faults",
            R"([{"fault": "stuck_bits", "offset": "0x10", "mask": "0x101", "value": "0x100"}])"}}),
      "demo.json");
  hwxsim::Card& nic = *machine->FindCard("nic0");
  hwxsim::PciFunction& function = *nic.function(0);
  // The generic model's registers read 0.
  EXPECT_EQ(nic.model().HandleRead(function, 0, 0x10, 4), 0x100u);
}

TEST(MachineFileTest, BadFaultsAreRefusedWithTheirMessages) {
  // Each fault is the first card's only one.
  const auto fault = [](const std::string& json, std::string message) {
    // The fault is wrapped in an array of its own, which is why each message below speaks of
    // faults[0].
    return machinefiles::Refusal("/cards/0/faults", "[" + json + "]", std::move(message));
  };
  // The cases cover rules for all faults, such as one trigger at most and an existing function,
  // and rules of single kinds. A vanish takes no offset, stuck bits need a mask and an offset in
  // whole 32-bit words, and a power loss must have a trigger, since it may not happen at once.
  ExpectRefusals(
      kTwoCards,
      {
          fault(R"({"fault": "melt"})",
                "demo.json: cards[0].faults[0].fault: a \"generic\" card has no fault \"melt\""),
          fault(R"({"after_accesses": 1})", "demo.json: cards[0].faults[0]: missing \"fault\""),
          fault(R"({"fault": "vanish", "after_accesses": 1, "at_nanoseconds": 1})",
                "demo.json: cards[0].faults[0]: a fault has one trigger: \"after_accesses\" or "
                "\"at_nanoseconds\""),
          fault(R"({"fault": "vanish", "function": 1})",
                "demo.json: cards[0].faults[0].function: the card has no function 1"),
          fault(R"({"fault": "vanish", "offset": 1})",
                "demo.json: cards[0].faults[0]: unknown key \"offset\""),
          fault(R"({"fault": "access", "count": 0})",
                "demo.json: cards[0].faults[0].count: must be at least 1"),
          fault(R"({"fault": "stuck_bits", "offset": 2, "mask": 1})",
                "demo.json: cards[0].faults[0].offset: must be a multiple of 4"),
          fault(R"({"fault": "stuck_bits", "offset": 4})",
                "demo.json: cards[0].faults[0]: missing \"mask\""),
          fault(R"({"fault": "power_loss"})",
                "demo.json: cards[0].faults[0]: a power loss needs \"after_accesses\" or "
                "\"at_nanoseconds\""),
          fault(R"({"fault": "eeprom_hang"})",
                "demo.json: cards[0].faults[0].fault: a \"generic\" card has no fault "
                "\"eeprom_hang\""),
      });
}

// The export of the operation log: the kinds a machine file names (by
// default all but the register accesses), and one line per entry.
TEST(MachineFileTest, TheOperationLogExportIsDescribedAndWritten) {
  std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(
      Changed(kTwoCards, {{"/operation_log", R"({"file": "ops.log"})"}}), "demo.json");
  // Stops the test if there is no export, because the following lines reach into the optional.
  ASSERT_TRUE(machine->logExport().has_value());
  EXPECT_EQ(machine->logExport()->file, "ops.log");
  // This refers into the machine loaded above and is invalid once machine is assigned again below.
  const std::vector<hwxsim::OperationKind>& kinds = machine->logExport()->kinds;
  // Compared with the table of kind names, so a newly added kind is expected among the defaults
  // without a change here. Exactly two are left out.
  EXPECT_EQ(kinds.size(), hwxsim::kOperationKindNames.size() - 2);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), hwxsim::OperationKind("mmio-write")), 0);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), hwxsim::OperationKind("program-run")), 1);

  // Replaces the first machine, so the log starts empty and holds only the two operations made
  // below.
  machine = hwxsim::LoadMachine(
      Changed(kTwoCards, {{"/operation_log", R"({"file": "ops.log", "kinds": ["mmio-write"]})"}}),
      "demo.json");
  EXPECT_THAT(machine->logExport()->kinds, ElementsAre(hwxsim::OperationKind("mmio-write")));
  hwxsim::Card& nic = *machine->FindCard("nic0");
  nic.model().HandleWrite(*nic.function(0), 0, 0x10, 4, 0xAB);
  // The exit status 3 is chosen to be recognisable: it comes back as value=0x3 in the log line.
  machine->programs().Script("insmod", {3, ""});
  // A program run belongs to no card, so its line has an empty device and -1 for function and BAR,
  // and it alone ends with the arguments.
  machine->host().RunProgram({"insmod", "jxmod.ko"}, nullptr);
  std::ostringstream out;
  machine->WriteOperationLog(out);
  // Both lines carry the same time, 1000 seconds in nanoseconds, since nothing moved the virtual
  // clock. Both kinds are written although the file names only mmio-write: the list does not
  // narrow what this call writes.
  EXPECT_EQ(out.str(),
            "time=1000000000000 device=nic0 function=0 kind=mmio-write bar=0 address=0x10 "
            "value=0xab width=4 failed=0\n"
            "time=1000000000000 device= function=-1 kind=program-run bar=-1 address=0x0 "
            "value=0x3 width=0 failed=0 argv=insmod jxmod.ko\n");

  // The file name is required and may not be empty. A kind has to match a known name exactly, so
  // "eeprom-read" is refused even though the first case uses "eeprom-write".
  ExpectRefusals(kTwoCards,
                 {
                     {"/operation_log", R"({"kinds": ["eeprom-write"]})",
                      "demo.json: operation_log: missing \"file\""},
                     {"/operation_log", R"({"file": ""})",
                      "demo.json: operation_log.file: the export needs a file name"},
                     {"/operation_log", R"({"file": "a", "kinds": ["eeprom-read"]})",
                      "demo.json: operation_log.kinds[0]: unknown operation kind \"eeprom-read\""},
                     {"/operation_log", R"({"file": "a", "level": 1})",
                      "demo.json: operation_log: unknown key \"level\""},
                 });
}

// Checks the demo file by sample rather than in full; the launcher test for sim-lspci compares the
// complete list of its functions and has to change along with the file.
TEST(MachineFileTest, DemoMachineIsBuiltAsDescribed) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachineFile(HWX_DEMO_MACHINE);
  EXPECT_EQ(machine->identity().nodeName, "demo");
  // An assertion, since the code below indexes cards 0 to 4 directly.
  ASSERT_EQ(machine->cards().size(), 5u);

  // Four cards of the maker's T312, each with both ports.
  for (size_t index = 0; index < 4; ++index) {
    const hwxsim::Card& nic = *machine->cards()[index];
    // Checked before function(1) is dereferenced, so a card with one port stops the test here
    // instead of crashing it.
    ASSERT_EQ(nic.functions().size(), 2u) << nic.name();
    const hwxsim::PciFunction& port1 = *nic.function(1);
    // The register at 0 holds the device ID in its upper half and the vendor ID in its lower:
    // 0x7312 and 0x1F3A.
    EXPECT_EQ(port1.ConfigRead(0x00, 4), 0x73121F3Au) << nic.name();
    // Bit 7 of the header type marks a device with several functions; the low bits are 0 for an
    // ordinary header.
    EXPECT_EQ(port1.ConfigRead(0x0E, 1), 0x80u) << nic.name();
    EXPECT_EQ(port1.barSize(3), 0x4000u) << nic.name();
  }
  const hwxsim::Card& nic = *machine->cards()[0];
  EXPECT_EQ(nic.name(), "nic0");
  EXPECT_EQ(nic.function(1)->address().ToString(), "0000:03:00.1");
  // The subsystem register is laid out the same way: ID 0x0D12 above vendor 0x1D5A.
  EXPECT_EQ(nic.function(1)->ConfigRead(0x2C, 4), 0x0D121D5Au);
  EXPECT_EQ(machine->cards()[3]->function(0)->ConfigRead(0x2C, 4), 0x00011F3Au)
      << "the maker's own adapter";

  const hwxsim::Card& disk = *machine->cards()[4];
  hwxsim::PciFunction& controller = *disk.function(0);
  // The class code fills the upper three bytes at offset 0x08; the shift drops the revision in the
  // lowest.
  EXPECT_EQ(controller.ConfigRead(0x08, 4) >> 8, 0x010601u);
  auto& model = disk.model<hwxsim::GenericModel>();
  EXPECT_EQ(model.registers(0, 5).Read(0x0, 4), 0x40000000u);
  // Writing all ones shows which bits the register takes: only the low two are set afterwards.
  model.registers(0, 5).Write(0x4, 4, 0xFFFFFFFF);
  EXPECT_EQ(model.registers(0, 5).Read(0x4, 4), 0x3u);
  // The span covers 0xE0000 to 0xFFFFF in one piece, so its full size shows that RAM lies behind
  // the whole range.
  EXPECT_EQ(machine->memory().RamAt(0xE0000, 0x20000).size(), 0x20000u);

  // Empty text is not an empty machine; it is refused as a syntax error.
  EXPECT_THAT(LoadError(std::string()), StartsWith("demo.json: JSON syntax error"));
  try {
    hwxsim::LoadMachineFile("/nonexistent/machine.json");
    // Reached only if nothing was thrown, so that a load which wrongly succeeds does not pass
    // unnoticed.
    FAIL() << "a missing file loads";
  } catch (const hwxsim::MachineFileError& error) {
    EXPECT_STREQ(error.what(), "/nonexistent/machine.json: cannot read: No such file or directory");
  }
}

// A model whose registers are 16 bytes of NVM kept between runs.
class NvmModel : public hwxsim::DeviceModel {
 public:
  // Offsets wrap around at the array's size, so with 16 bytes offset 0x13 reads byte 3. One byte
  // is returned whatever the width, and function and BAR play no part.
  uint32_t MmioRead(hwxsim::PciFunction&, int, uint64_t offset, unsigned) override {
    return nvm_[offset % nvm_.size()];
  }
  // Keeps only the low byte of the value, at the same wrapped offset that a read uses.
  void MmioWrite(hwxsim::PciFunction&, int, uint64_t offset, unsigned, uint32_t value) override {
    nvm_[offset % nvm_.size()] = static_cast<uint8_t>(value);
  }
  // Without a saved blob the bytes stay as they are, so a first run starts from the erased state.
  void LoadState(const std::filesystem::path& folder) override {
    if (std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, "nvm")) nvm_ = *saved;
  }
  // The name "nvm" has to be the one that LoadState asks for; together with the card's name it
  // forms the file name.
  void SaveState(const std::filesystem::path& folder) override { SaveBlob(folder, "nvm", nvm_); }

 private:
  // The parentheses matter: with braces this would be a vector of the two elements 16 and 0xFF
  // instead of 16 bytes of 0xFF.
  std::vector<uint8_t> nvm_ = std::vector<uint8_t>(16, 0xFF);
};

// Both machines of the test below get their card here, so the card has the same name in each, and
// with it the same state file. The machine owns the card; the reference is good only while that
// machine lives.
hwxsim::Card& AddNvmCard(hwxsim::Machine& machine) {
  hwxsim::PciFunctionSpec spec = simtest::NicFunction(0);
  spec.bars[0] = simtest::MemoryBar(false, 0x1000, 0xfe000000);
  return machine.AddCard("nic0", simtest::Address(3, 0, 0), std::make_unique<NvmModel>(), {spec});
}

TEST(MachineStateTest, NvmSurvivesIntoTheNextMachine) {
  // mkdtemp writes the chosen name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/hwxsim-state-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // Taken only after mkdtemp has filled in the real name.
  const std::filesystem::path folder = pattern;
  {
    // The first machine is gone before the second is made, so the folder is the only way for the
    // byte to get across.
    hwxsim::Machine first;
    hwxsim::Card& card = AddNvmCard(first);
    first.LoadState(folder);  // nothing saved yet
    card.model().HandleWrite(*card.function(0), 0, 3, 1, 0x5A);
    // Saving is an explicit step here, taken while the machine and its card still exist.
    first.SaveState(folder);
  }
  // The file is named after the card and the blob, and it holds all 16 bytes, not just the changed
  // one.
  EXPECT_EQ(std::filesystem::file_size(folder / "nic0.nvm.bin"), 16u);
  hwxsim::Machine second;
  hwxsim::Card& card = AddNvmCard(second);
  // The card has to be added first, since the state is loaded into the models that the machine
  // already has.
  second.LoadState(folder);
  EXPECT_EQ(card.model().HandleRead(*card.function(0), 0, 3, 1), 0x5Au);
  // A neighbouring byte still reads as erased, so the write reached byte 3 alone.
  EXPECT_EQ(card.model().HandleRead(*card.function(0), 0, 4, 1), 0xFFu);
  std::filesystem::remove_all(folder);
}

using launchedprograms::ProgramRun;
using launchedprograms::ReadText;

// Runs sim-lspci with exactly this environment.
ProgramRun RunLspci(std::vector<std::string> environment) {
  return launchedprograms::Run(HWX_SIM_LSPCI, std::move(environment));
}

TEST(LauncherTest, SimLspciListsTheDemoMachine) {
  // The variable is the program's whole environment, so nothing from the test's own surroundings
  // can change the result.
  const ProgramRun run = RunLspci({std::string("HWX_SIM_MACHINE=") + HWX_DEMO_MACHINE});
  EXPECT_EQ(run.status, 0) << run.errors;
  // The whole output is compared, in the order of the addresses; any change to the listing's
  // format or to the demo machine's functions shows up here.
  EXPECT_EQ(run.output,
            "0000:03:00.0 1f3a:7312 subsystem 1d5a:0d12 class 020000 multi-function\n"
            "0000:03:00.1 1f3a:7312 subsystem 1d5a:0d12 class 020000 multi-function\n"
            "0000:04:00.0 1f3a:7312 subsystem 1d5a:0d12 class 020000 multi-function\n"
            "0000:04:00.1 1f3a:7312 subsystem 1d5a:0d12 class 020000 multi-function\n"
            "0000:05:00.0 1f3a:7312 subsystem 1d5a:0d12 class 020000 multi-function\n"
            "0000:05:00.1 1f3a:7312 subsystem 1d5a:0d12 class 020000 multi-function\n"
            "0000:06:00.0 1f3a:7312 subsystem 1f3a:0001 class 020000 multi-function\n"
            "0000:06:00.1 1f3a:7312 subsystem 1f3a:0001 class 020000 multi-function\n"
            "0000:07:00.0 1b4b:0a51 subsystem 0000:0000 class 010601 single-function\n");
}

// A launched program exports its operation log at exit, when the machine
// file asks for it.
TEST(LauncherTest, ExportsTheOperationLogAtExit) {
  char pattern[] = "/tmp/hwxsim-export-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  // The log gets an absolute path inside the temporary folder, so it does not depend on the
  // directory in which the program runs.
  const std::string logExport = R"({"file": ")" + (folder / "ops.log").string() + R"("})";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the program starts.
  std::ofstream(folder / "machine.json") << Changed(kTwoCards, {{"/operation_log", logExport}});
  const ProgramRun run = RunLspci({"HWX_SIM_MACHINE=" + (folder / "machine.json").string()});
  EXPECT_EQ(run.status, 0) << run.errors;
  // The log is expected to be empty, so the existence of the file is what shows that the export
  // took place.
  EXPECT_TRUE(std::filesystem::exists(folder / "ops.log"));
  EXPECT_EQ(ReadText((folder / "ops.log").string()), "") << "listing functions changes nothing";
  std::filesystem::remove_all(folder);
}

TEST(LauncherTest, RefusesToStartWithoutAGoodMachineFile) {
  // With no environment at all the variable is missing, which ends the program with status 2
  // before it prints a listing.
  ProgramRun run = RunLspci({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors,
            "hwxsim: HWX_SIM_MACHINE is not set; it names the machine file to run on\n");
  EXPECT_EQ(run.output, "");

  // The variable is set but its file is absent. The status is again 2, and the message is the one
  // LoadMachineFile throws, printed without the "hwxsim:" prefix.
  run = RunLspci({"HWX_SIM_MACHINE=/nonexistent/machine.json"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "/nonexistent/machine.json: cannot read: No such file or directory\n");
}

}  // namespace
