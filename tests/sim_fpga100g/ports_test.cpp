// The simulated 100G firmware's capability lists, ports (addresses, PHY
// abilities, link) and debug register commands, from code and from a
// machine file.
#include <gtest/gtest.h>

#include <vector>

#include "fpga100gtest.h"

namespace fpga100g_ports {

using adminrings::Command;
using adminrings::kReadsBuffer;
using adminrings::kWritesBuffer;
using adminrings::Rings;
using fpga100gtest::Fpga100gCard;
using fpga100gtest::Fpga100gFileCard;
using fpga100gtest::Refusal;
using hwxsim::AdminDescriptor;
using namespace hwxsim::fpga100g;

constexpr uint16_t kEnomem = 9;
constexpr uint16_t kEinval = 14;

// Reads a little-endian number of up to 4 bytes: 00 26 gives 0x2600, or 9728. The index isn't
// checked, so offset + width must stay inside the buffer.
uint32_t Get(const std::vector<uint8_t>& bytes, size_t offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= uint32_t{bytes[offset + byte]} << (8 * byte);
  return value;
}

// A command with a buffer of size bytes for the answer; the written-back
// descriptor and the buffer.
struct Answered {
  AdminDescriptor descriptor;
  std::vector<uint8_t> buffer;
};
Answered Ask(Rings& rings, AdminDescriptor command, size_t size) {
  // The index of the posted command is kept, because the answer's bytes are fetched from that ring
  // slot's buffer.
  const uint16_t index = rings.Put(command, std::vector<uint8_t>(size));
  // The braces evaluate from left to right, so the wait ends before the buffer is copied. With
  // parentheses and a constructor that order would not be fixed.
  return {*rings.Wait(index), rings.SendBufferBytes(index, size)};
}

// The capability records of a list answer as (id, number, physical id).
std::vector<std::vector<uint32_t>> Records(const Answered& answer) {
  std::vector<std::vector<uint32_t>> records;
  // The descriptor's parameter at 4 holds the number of records. Each is 32 bytes: the id at 0,
  // the number at 4 and the physical id at 12.
  for (uint32_t index = 0; index < answer.descriptor.Param(4); ++index)
    records.push_back({Get(answer.buffer, 32 * index, 2), Get(answer.buffer, 32 * index + 4, 4),
                       Get(answer.buffer, 32 * index + 12, 4)});
  return records;
}

TEST(Fpga100gPorts, CapabilityListsFromTheCardAndItsSettings) {
  // Setting capability 67 replaces the number the card would give, while the unknown id 200 is
  // added at the end: a card without settings lists five records, this one six.
  Fpga100gFileCard nic(R"({"functions": [{"pf": 0}, {"pf": 2}], "ports": [{}, {}],
                           "capabilities": [{"id": 67, "number": 8}, {"id": 200, "number": 1}]})");
  // Rings takes the position in the functions list, not the PF number: position 1 is PF 2. Its
  // records for 65 and 66 therefore start at 128, or 2 x 64.
  Rings& rings = nic.Rings(1);
  const Answered function = Ask(rings, Command(0x000A, {}, kWritesBuffer), 4096);
  EXPECT_EQ(Records(function),
            (std::vector<std::vector<uint32_t>>{
                {114, 2, 0}, {19, 0, 0}, {65, 64, 128}, {66, 64, 128}, {67, 8, 0}, {200, 1, 0}}));
  EXPECT_EQ(function.descriptor.datalen(), 6 * 32);
  const Answered device = Ask(rings, Command(0x000B, {}, kWritesBuffer), 4096);
  // The device list counts the whole card: two functions with 64 each make 128, starting from 0.
  EXPECT_EQ(Records(device)[2], (std::vector<uint32_t>{65, 128, 0}));

  // 64 bytes hold two records where six are needed. The refusal still reports 192 bytes, so a
  // caller can ask again with a buffer of that size.
  const Answered shorter = Ask(rings, Command(0x000A, {}, kWritesBuffer), 64);
  EXPECT_EQ(shorter.descriptor.retval(), kEnomem);
  EXPECT_EQ(shorter.descriptor.datalen(), 6 * 32) << "the length needed";

  // The fault refuses one request although 4096 bytes are plenty, and reports 5 x 32 = 160. The
  // same request then succeeds, so a driver's retry path runs without a list that really grew.
  Fpga100gFileCard once("{}", R"({"fault": "capability_short_once"})");
  Rings& ring = once.Rings();
  const Answered first = Ask(ring, Command(0x000A, {}, kWritesBuffer), 4096);
  EXPECT_EQ(first.descriptor.retval(), kEnomem);
  EXPECT_EQ(first.descriptor.datalen(), 5 * 32);
  EXPECT_EQ(Ask(ring, Command(0x000A, {}, kWritesBuffer), 4096).descriptor.retval(), 0);
}

TEST(Fpga100gPorts, AddressesAbilitiesAndLinkOfEachPort) {
  // A PHY type is a bit number in a 64-bit mask that is split into two dwords. Type 13 is bit 13
  // of the low one; type 44 is bit 44 - 32 = 12 of the high one.
  Fpga100gFileCard nic(R"({"ports": [
      {"phy_type": 13, "link": false, "pause": 1, "mac": "02:00:00:00:00:01"},
      {"phy_type": 44, "pause": 3, "module": [1, 2, 3], "mac": "02:00:00:00:00:02"}]})");
  Rings& rings = nic.Rings();
  // Each port fills 8 bytes of the answer: its number, a zero, then the six address bytes. Two
  // ports need exactly the 16 bytes offered.
  const Answered macs = Ask(rings, Command(0x0107, {}, kWritesBuffer), 16);
  EXPECT_EQ(macs.descriptor.Param(0, 2), 0x10u);
  EXPECT_EQ(macs.descriptor.Param(4, 1), 2u);
  EXPECT_EQ(macs.buffer, (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 2}));
  // The address travels as two numbers with its first byte at the top: 0x0A0B holds bytes 0-1 and
  // 0x0C0D0E0F bytes 2-5.
  ASSERT_TRUE(rings.Send(Command(0x0108, {{2, 2, 0x0A0B}, {4, 4, 0x0C0D0E0F}})));
  EXPECT_EQ(nic.model.ports()[0].mac, (std::array<uint8_t, 6>{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));

  // The pause setting shows from bit 5 of the second status byte: 1 gives 0x20 and 3 gives 0x60.
  // The first status byte is zero for port 0, whose link is set down.
  const struct {
    uint16_t port;
    uint8_t linkInfo;
    uint8_t anInfo;
    uint32_t phyLow;
    uint32_t phyHigh;
  } links[] = {{0, 0x00, 0x20, 1u << 13, 0}, {1, 0x41, 0x60, 0, 1u << 12}};
  for (const auto& test : links) {
    const Answered link = Ask(rings, Command(0x0607, {{0, 2, test.port}}, kWritesBuffer), 24);
    EXPECT_EQ(link.buffer[2], test.linkInfo);
    EXPECT_EQ(link.buffer[3], test.anInfo);
    EXPECT_EQ(Get(link.buffer, 6, 2), 9728u);
    EXPECT_EQ(link.buffer[8], 0x04);
    EXPECT_EQ(Get(link.buffer, 16, 4), test.phyLow);
    EXPECT_EQ(Get(link.buffer, 20, 4), test.phyHigh);
  }
  // The card has ports 0 and 1, so 2 is the first number past the end and is refused instead of
  // being answered with zeros.
  EXPECT_EQ(Ask(rings, Command(0x0607, {{0, 2, 2}}, kWritesBuffer), 24).descriptor.retval(),
            kEinval);

  // Asked for port 1, so the answer shows the second entry's settings: PHY type 44 in the high
  // dword at byte 4, pause 3 at byte 8 and the module bytes from 24.
  const Answered abilities =
      Ask(rings, Command(0x0600, {{0, 2, 1}, {2, 2, 4}}, kWritesBuffer), 536);
  EXPECT_EQ(Get(abilities.buffer, 4, 4), 1u << 12);
  EXPECT_EQ(abilities.buffer[8], 3);
  EXPECT_EQ(std::vector<uint8_t>(abilities.buffer.begin() + 24, abilities.buffer.begin() + 27),
            (std::vector<uint8_t>{1, 2, 3}));
  // The configuration keeps the pause value at byte 8, where the abilities answer has it too. Port
  // 0 goes from pause 1 to 2 in the model itself, not just in an answer.
  std::vector<uint8_t> config(16);
  config[8] = 2;
  ASSERT_TRUE(rings.Send(Command(0x0601, {{0, 2, 0}}, kReadsBuffer), config));
  EXPECT_EQ(nic.model.ports()[0].pause, 2);
}

TEST(Fpga100gPorts, DebugRegisterCommandsReachThePfsRegisters) {
  Fpga100gCard nic;
  Rings& rings = nic.Rings();
  // The register is set through the BAR and read by command, then the other way round, which shows
  // that both ways reach the same storage.
  nic.Write(0x75750, 0x00F0);
  EXPECT_EQ(rings.Send(Command(0xFF03, {{4, 4, 0x75750}}))->Param(12), 0xF0u);
  ASSERT_TRUE(rings.Send(Command(0xFF04, {{4, 4, 0x75750}, {12, 4, 0x11}})));
  EXPECT_EQ(nic.Read(0x75750), 0x11u);
  // 0xFF07 changes bits in one step: it clears those in the parameter at 8, sets those at 12 and
  // returns the result at 4. From 0x11, clearing 0x01 leaves 0x10 and setting 0x100 gives 0x110.
  // Its register address sits at 0, not at 4 as in the other two commands.
  EXPECT_EQ(rings.Send(Command(0xFF07, {{0, 4, 0x75750}, {8, 4, 0x01}, {12, 4, 0x100}}))->Param(4),
            0x110u);
  // An address equal to the window's size is the first one outside it.
  EXPECT_EQ(rings.Send(Command(0xFF03, {{4, 4, kRegisterWindow}}))->retval(), kEinval);
}

TEST(Fpga100gPorts, ShadowRamAndPortSettingsNoCardCanHaveAreRefused) {
  // A message goes as deep as the check that failed: a bad module names ports[0].module, while the
  // checks on the settings as a whole stop at cards[0].settings. Word 512 is refused because 512
  // words are numbered 0-511.
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {R"({"sr_size": 3000})",
       "fpga100g.json: cards[0].settings: a shadow RAM of 3000 words is not 512, 1024, ... 32768"},
      {R"({"sr_size": 512, "read_only_words": [512]})",
       "fpga100g.json: cards[0].settings: read-only word 512 is beyond the shadow RAM"},
      {R"({"ports": []})", "fpga100g.json: cards[0].settings: a 100G card has 1-8 ports, not 0"},
      {R"({"ports": [{"module": [1, 2]}]})",
       "fpga100g.json: cards[0].settings.ports[0].module: expected 3 bytes"},
  };
  for (const auto& test : cases) EXPECT_EQ(Refusal(test.settings), test.message);
}

}  // namespace fpga100g_ports
