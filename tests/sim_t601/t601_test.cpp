// The simulated T601: a machine file's card and its functions, the EEPROM
// and flash controllers, the indexed pairs, MDIO frames to the PHYs, the
// PHY firmware, the link and the faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/t601.h"

namespace {

using hwxsim::T601Model;
using ::testing::HasSubstr;

// Loads a one-card machine from JSON text and drives the simulated T601 through its register
// handlers, then checks what comes back through registers, the model's accessors and the machine's
// log. T601Card turns EEPROM, flash and MDIO accesses into the register sequences they need. Time
// is virtual: a command started by a register write finishes once the test advances the clock, so
// most checks come in pairs, before and after an advance. Faults and settings enter through the
// JSON, so each case builds its own machine.
constexpr uint64_t kMillisecond = 1000000;

// The two arguments differ in shape: settings is a whole JSON object, braces included, while
// faults is the inside of an array, so several faults are joined by commas without brackets and an
// empty string gives an empty list.
std::string MachineText(const std::string& settings, const std::string& faults) {
  return R"({"cards": [{"name": "nic", "model": "t601", "location": "0000:06:00",
    "settings": )" +
         settings + R"(, "faults": [)" + faults + "]}]}";
}

// The card's registers as the family reaches them.
struct T601Card {
  // LoadMachine throws on a text it refuses, so a card that exists was accepted, faults included.
  // The initialisers run in the order the members are declared, which is why machine comes before
  // the references taken from it.
  explicit T601Card(const std::string& settings = "{}", const std::string& faults = "")
      : machine(hwxsim::LoadMachine(MachineText(settings, faults), "t601.json")),
        card(*machine->FindCard("nic")),
        model(card.model<T601Model>()) {}

  // Calls the model's handler for BAR 0 directly with a 4-byte access; port picks the PCI function
  // the access arrives through.
  uint32_t Read(uint64_t offset, uint8_t port = 0) {
    return model.HandleRead(*card.function(port), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value, uint8_t port = 0) {
    model.HandleWrite(*card.function(port), 0, offset, 4, value);
  }
  // Each pair is an address and a data register, 8 bytes on from the pair before. The address has
  // to go first, since the data register stands for whatever register that pair last named. The
  // default port applies here, so all pairs are reached through function 0.
  uint32_t Indexed(uint32_t reg, uint8_t pair = 0) {
    Write(T601Model::kIndexAddress + 8 * pair, reg);
    return Read(T601Model::kIndexData + 8 * pair);
  }
  void SetIndexed(uint32_t reg, uint32_t value, uint8_t pair = 0) {
    Write(T601Model::kIndexAddress + 8 * pair, reg);
    Write(T601Model::kIndexData + 8 * pair, value);
  }
  void Advance(uint64_t nanoseconds) { machine->clock().Advance(nanoseconds); }

  // The word number shares the register with the command bits, so it must stay below 0x10000. The
  // clock moves by exactly the read time, after which the start bit has to be clear; if it is not,
  // the expectation fails but the data register is still read and returned.
  uint16_t EepromRead(uint32_t word) {
    Write(T601Model::kEepromCommand, word | 0x10000);
    Advance(T601Model::kEepromReadNanoseconds);
    EXPECT_EQ(Read(T601Model::kEepromCommand) & 0x10000, 0u);
    return static_cast<uint16_t>(Read(T601Model::kEepromData));
  }
  // The opcode sits in the top byte and data, usually an address, in the low 24 bits: Flash(0x02,
  // 0x10004) writes 0x02010004. A dword to be programmed must already be in kFlashData. The
  // advance covers the controller's command, not the part's own program or erase time, which
  // callers add themselves.
  uint32_t Flash(uint8_t opcode, uint32_t data = 0) {
    Write(T601Model::kFlashCommand, uint32_t{opcode} << 24 | data);
    Advance(T601Model::kFlashCommandNanoseconds);
    return Read(T601Model::kFlashData);
  }
  // A clause-45 access through the MDIO register; the completion bit is
  // taken and cleared.
  uint16_t Clause45(uint8_t address, unsigned device, uint16_t reg, bool write = false,
                    uint16_t value = 0) {
    // For address 1, device 3 and register 0xD7FD this gives 0x008E0000, and the first frame
    // becomes 0x008ED7FD. That frame only names the register; the second one carries the data.
    const uint32_t where = uint32_t{address} << 23 | 0x20000 | device << 18;
    SetIndexed(T601Model::kMdio, where | reg);
    // Adds 0 or 1, so an access whose bit never comes is counted as missing instead of hanging.
    // Writing 1 clears the bit; left set, it would be counted again for the second frame.
    completions += Indexed(T601Model::kMdioDone) & 1;
    SetIndexed(T601Model::kMdioDone, 1);
    // A write of 2 to register 0xC300 of device 1 at address 0 sends 0x0006C300 and then
    // 0x10060002. On a read, value should stay 0 because it shares the low 16 bits of the frame.
    SetIndexed(T601Model::kMdio, (write ? 0x10000000 : 0x30000000) | where | value);
    completions += Indexed(T601Model::kMdioDone) & 1;
    SetIndexed(T601Model::kMdioDone, 1);
    return static_cast<uint16_t>(Indexed(T601Model::kMdio));
  }

  // Must stay ahead of card and model: both refer to objects the machine owns.
  std::unique_ptr<hwxsim::Machine> machine;
  hwxsim::Card& card;
  T601Model& model;
  // Grows by two for each Clause45 call when the completion bit works, one for each frame.
  unsigned completions = 0;
};

TEST(T601, TwoFunctionsWithTheWindowInBarZeroShareTheRegisters) {
  T601Card t601(R"({"device": "0x7602"})");
  for (uint8_t port = 0; port < 2; ++port) {
    const hwxsim::PciFunction& function = *t601.card.function(port);
    EXPECT_EQ(function.ConfigRead(0, 2), HWX_MODULE4_VENDOR_ID);
    EXPECT_EQ(function.ConfigRead(2, 2), 0x7602u);
    EXPECT_EQ(function.barSize(0), T601Model::kWindowBytes);
  }
  // The pairs of both functions reach one indexed space.
  t601.SetIndexed(0x6200, 0x12345678, 0);
  // Written through pair 0 and read back through pair 1, which fails if each pair had registers of
  // its own.
  EXPECT_EQ(t601.Indexed(0x6200, 1), 0x12345678u);
  EXPECT_EQ(t601.Indexed(0xA0, 3), 128u);
  t601.Write(T601Model::kResetControl, 0x1D, 1);
  EXPECT_EQ(t601.Read(T601Model::kResetControl, 0), 0x1Du);
}

TEST(T601, TheDefaultEepromIsAChainWhoseSwSectionHoldsMacPhysAndChecksum) {
  T601Card t601(
      R"({"eeprom": {"first_section": 6, "mac": "00:11:22:33:44:ff",
          "phys": [{"kind": 2, "address": 5}, {"kind": 8, "address": 2}]}})");
  const std::vector<uint16_t>& words = t601.model.eeprom();
  // An assertion rather than an expectation, because the fixed indexes below would run past a
  // shorter vector.
  ASSERT_EQ(words.size(), 1024u);
  EXPECT_EQ(t601.EepromRead(0), 6);
  const uint32_t fw = 25;
  EXPECT_EQ(t601.EepromRead(fw + 2), 0x5746);
  const uint32_t sw = fw + 16;
  EXPECT_EQ(words[sw + 2], 0x5753);
  // Two MAC bytes to a word, the earlier one in the high half: 00:11 gives 0x0011 and 44:ff gives
  // 0x44FF.
  EXPECT_EQ(words[sw + 5], 0x0011);
  EXPECT_EQ(words[sw + 7], 0x44FF);
  // A PHY word holds the address in its high byte and the kind in its low byte, so address 2 with
  // kind 8 is 0x0208 and, for the other port, address 5 with kind 2 is 0x0502.
  EXPECT_EQ(words[sw + 12], 0x0208);
  EXPECT_EQ(words[sw + 56], 0x0502);
  uint16_t sum = 0;
  // Sums the section's first 63 words modulo 65536; the 64th holds the result and is left out.
  for (uint32_t word = sw; word < sw + 63; ++word) sum = static_cast<uint16_t>(sum + words[word]);
  EXPECT_EQ(words[sw + 63], sum);
  // The FN section where the family's chain rule finds it.
  const uint32_t fn = sw + 64 + 16 + 16 + (16 + 64 + 16);
  EXPECT_EQ(words[fn + 2], 0x464E);
  // Port 0's 1G PHY at its address, port 1's clause-45 PHY at 2 | 1.
  EXPECT_EQ(t601.model.phyAddress(0), 5);
  EXPECT_EQ(t601.model.phyAddress(1), 3);
}

TEST(T601, EepromWritesTakeTheirTimeAndAreLogged) {
  T601Card t601;
  t601.Write(T601Model::kEepromData, 0xBEEF);
  // The data register is loaded first because this write starts the command. 0x3FF is the last of
  // the 1024 words.
  t601.Write(T601Model::kEepromCommand, 0x3FF | 0x20000);
  EXPECT_NE(t601.Read(T601Model::kEepromCommand) & 0x20000, 0u);
  EXPECT_NE(t601.model.eeprom()[0x3FF], 0xBEEF);
  t601.Advance(T601Model::kEepromWriteNanoseconds);
  EXPECT_EQ(t601.Read(T601Model::kEepromCommand) & 0x20000, 0u);
  EXPECT_EQ(t601.EepromRead(0x3FF), 0xBEEF);
  const std::vector<hwxsim::Operation> writes = t601.machine->log().Select("eeprom-write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0x3FFu);
  EXPECT_EQ(writes[0].value, 0xBEEFu);
}

TEST(T601, EepromBusyStuckKeepsTheBitsSet) {
  T601Card t601("{}", R"({"fault": "eeprom_busy_stuck"})");
  // Written by hand because EepromRead expects the bit to clear.
  t601.Write(T601Model::kEepromCommand, 0x10000);
  t601.Advance(kMillisecond);
  EXPECT_NE(t601.Read(T601Model::kEepromCommand) & 0x10000, 0u);
}

TEST(T601, FlashCommandsReachTheSerialPart) {
  T601Card t601(R"({"flash": {"image": [{"offset": 8, "bytes": [1, 2, 3, 4]}]}})");
  EXPECT_EQ(t601.Read(T601Model::kFlashCommand), 2u) << "idle, FIFO ready";
  EXPECT_EQ(t601.Flash(0x9F), 0x142020u);
  // The image's bytes 1, 2, 3, 4 come back with the lowest address in the lowest byte.
  EXPECT_EQ(t601.Flash(0x0B, 8), 0x04030201u);
  // Write enable, program a dword, wait for write-in-progress to clear.
  t601.Write(T601Model::kFlashData, 0xA5A55A5A);
  t601.Flash(0x06);
  // Replaces the earlier dword after write enable and before the program command; the read-back
  // below shows that this later value is the one programmed.
  t601.Write(T601Model::kFlashData, 0x00C3FF0F);
  t601.Flash(0x02, 0x10004);
  // Flash has advanced the clock by the command time alone, so the part is still programming; the
  // millisecond that follows lets it finish.
  EXPECT_EQ(t601.Flash(0x05) & 1, 1u);
  t601.Advance(kMillisecond);
  EXPECT_EQ(t601.Flash(0x05) & 1, 0u);
  EXPECT_EQ(t601.Flash(0x0B, 0x10004), 0x00C3FF0Fu);
  // A sector erase.
  t601.Flash(0x06);
  // The erase gets a write enable of its own. Address 0x10004 lies in the erased sector and reads
  // all ones afterwards, while the image at offset 8 must survive.
  t601.Flash(0xD8, 0x10000);
  t601.Advance(10 * kMillisecond);
  EXPECT_EQ(t601.Flash(0x0B, 0x10004), 0xFFFFFFFFu);
  EXPECT_EQ(t601.Flash(0x0B, 8), 0x04030201u);
}

TEST(T601, FlashControllerFaults) {
  T601Card fifo("{}", R"({"fault": "flash_fifo_never_ready"})");
  EXPECT_EQ(fifo.Read(T601Model::kFlashCommand) & 6, 0u);
  T601Card busy("{}", R"({"fault": "flash_busy_stuck"})");
  EXPECT_EQ(busy.Read(T601Model::kFlashCommand) & 1, 1u);
  T601Card program("{}", R"({"fault": "flash_program_fault"})");
  // Zero would clear all 32 bits if anything were programmed, so reading all ones proves the part
  // was left alone.
  program.Write(T601Model::kFlashData, 0);
  program.Flash(0x06);
  program.Flash(0x02, 0);
  program.Advance(kMillisecond);
  EXPECT_EQ(program.Flash(0x0B, 0), 0xFFFFFFFFu);
}

TEST(T601, TheTenGigabitPhyStartsItsFirmwareAndShowsTheLink) {
  T601Card t601(R"({"eeprom": {"phys": [{"kind": 4, "address": 0}, {"kind": 9, "address": 0}]}})");
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7FD), 0);
  const uint16_t stopped = t601.Clause45(0, 3, 0xD7EE);
  t601.Advance(10 * kMillisecond);
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7EE), stopped)
      << "the counter stands while the firmware is stopped";
  // This write starts the firmware. The counter is then sampled twice, 10 ms apart, and has to
  // differ.
  t601.Clause45(0, 1, 0xC300, true, 2);
  t601.Advance(10 * kMillisecond);
  const uint16_t first = t601.Clause45(0, 3, 0xD7EE);
  t601.Advance(10 * kMillisecond);
  EXPECT_NE(t601.Clause45(0, 3, 0xD7EE), first);
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7FD), 0x70);
  EXPECT_EQ(t601.Clause45(0, 3, 0x21) & 0x8000, 0x8000);
  EXPECT_EQ(t601.Clause45(0, 7, 0x30), 0x19);
  // Port 1's PHY answers at address 1 and is still stopped.
  EXPECT_EQ(t601.Clause45(1, 3, 0xD7FD), 0);
  // Ten Clause45 calls come before this line, at two completions each; adding or removing one
  // changes the number.
  EXPECT_EQ(t601.completions, 2u * 10);
  // The lanes follow the link.
  EXPECT_EQ(t601.Indexed(0x2800) & 0x0F0F0000, 0x0F0F0000u);
  EXPECT_EQ(t601.Indexed(0x2A0C) & 0xF, 0xFu);
}

TEST(T601, WithTheLinkDownOnlyThePhyLoopbackBringsItUp) {
  T601Card t601("{}", R"({"fault": "link_down", "port": 0})");
  t601.Clause45(0, 1, 0xC300, true, 2);
  // 48 is 0x30, which differs from the 0x70 of a working link in bit 6 alone. The firmware runs;
  // it is the link that is missing.
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7FD), 48);
  EXPECT_EQ(t601.Indexed(0x2800) & 0x0F0F0000, 0u);
  // The fault names port 0, so port 1's lanes stay up.
  EXPECT_EQ(t601.Indexed(0x2A00) & 0x0F0F0000, 0x0F0F0000u);
  t601.Clause45(0, 4, 0xC000, true, 0x4000);
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7FD), 0x70);
  T601Card off(R"({"link": false})");
  EXPECT_EQ(off.Indexed(0x2A0C) & 0xF, 0u);
}

TEST(T601, PhyFaults) {
  T601Card t601("{}", R"({"fault": "phy_no_heartbeat"}, {"fault": "mdio_completion_never"})");
  t601.Clause45(0, 1, 0xC300, true, 2);
  const uint16_t first = t601.Clause45(0, 3, 0xD7EE);
  t601.Advance(10 * kMillisecond);
  // The value is still read correctly because Clause45 does not wait for completion; the three
  // calls here would otherwise have counted six.
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7EE), first);
  EXPECT_EQ(t601.completions, 0u);
}

TEST(T601, TheOneGigabitPhySpeaksClauseTwentyTwo) {
  T601Card t601(R"({"eeprom": {"phys": [{"kind": 2, "address": 4}]}})");
  // Clause 22 needs one frame, with the register number where clause 45 has the device: address 4,
  // register 4 and value 0x1E1 make 0x521201E1.
  t601.SetIndexed(T601Model::kMdio, 0x50020000 | 4u << 23 | 4u << 18 | 0x1E1);
  t601.SetIndexed(T601Model::kMdio, 0x60020000 | 4u << 23 | 4u << 18);
  EXPECT_EQ(t601.Indexed(T601Model::kMdio) & 0xFFFF, 0x1E1u);
  // These frames leave the completion bit clear, unlike clause-45 ones.
  EXPECT_EQ(t601.Indexed(T601Model::kMdioDone), 0u);
  EXPECT_EQ(t601.model.phy(0)->Get(hwxsim::MdioDevice::kClause22, 4), 0x1E1);
}

TEST(T601, ABlankEepromLeavesThePortsWithoutPhys) {
  T601Card t601(R"({"eeprom": [{"offset": 0, "words": ["0xFFFF"]}]})");
  EXPECT_EQ(t601.model.eeprom()[0], 0xFFFF);
  EXPECT_EQ(t601.model.phy(0), nullptr);
  // With no PHY to answer, the access still ends and reads all ones.
  EXPECT_EQ(t601.Clause45(0, 3, 0xD7FD), 0xFFFF);
}

// A cabled port's link is the cable's: up through the plug until it is
// pulled, whatever the link setting says.
TEST(T601, APlugGivesThePortItsLinkAndTheQueueFaultsAreRead) {
  // Written out in full because MachineText has no place for cables. The queue faults are checked
  // by loading alone: an unknown one would throw. Port 1 has no cable and follows the link
  // setting, which is false.
  const std::string text = R"({"cards": [{"name": "nic", "model": "t601",
    "location": "0000:06:00", "settings": {"link": false}, "faults": [
      {"fault": "cqp_never_ready"}, {"fault": "control_completion_error", "code": 7},
      {"fault": "ceq_wrong_queue"}, {"fault": "send_completion_without_bit24"},
      {"fault": "drop_frames", "port": 1, "nth": 2}]}],
    "cables": [{"ends": ["nic.0", "nic.0"], "pull_at": 5000000}]})";
  std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(text, "t601.json");
  T601Model& model = machine->FindCard("nic")->model<T601Model>();
  EXPECT_TRUE(model.endpoint(0).cabled());
  EXPECT_FALSE(model.endpoint(1).cabled());
  machine->clock().Advance(kMillisecond);
  EXPECT_TRUE(model.link(0));
  EXPECT_FALSE(model.link(1));
  // The two advances reach 1 ms and 6 ms, on either side of the pull at 5 ms.
  machine->clock().Advance(5 * kMillisecond);
  EXPECT_FALSE(model.link(0));
}

TEST(T601, MachineFileProblemsNameTheEntry) {
  // Returns the error text, or "accepted" when the machine loads, so a missing refusal shows up as
  // a readable mismatch. Other exception types pass through and fail the test.
  const auto problem = [](const std::string& settings) {
    try {
      hwxsim::LoadMachine(MachineText(settings, ""), "t601.json");
    } catch (const hwxsim::MachineFileError& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  EXPECT_THAT(problem(R"({"eeprom_words": 4})"), HasSubstr("unknown key \"eeprom_words\""));
  EXPECT_THAT(problem(R"({"eeprom": {"sections": [4, 8, 4, 4, 4]}})"),
              HasSubstr("the SW section needs"));
  EXPECT_THAT(problem(R"({"eeprom": {"first_section": 100, "sections": [200, 200, 200, 4, 4]}})"),
              HasSubstr("does not fit"));
  EXPECT_THAT(problem(R"({"flash": {"image": [{"offset": "0x100000", "bytes": [1]}]}})"),
              HasSubstr("out of range"));
}

}  // namespace
