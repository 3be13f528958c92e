// Receive addresses, the alternate address from the NVM, the multicast hash
// and table, and the VLAN filter table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gorvmactest.h"
#include "module0/gorv_regs.h"

namespace {

using namespace gorvmactest;

using Address = std::array<UINT8, 6>;
// Checks how station, alternate and multicast addresses and VLAN filter entries become register
// writes. The register tests set up a simulated card, clear the log and compare the recorded
// writes and reads, including their order; the hash tests need no card, only a gorv_hw with the
// table size and filter type filled in. Routines that store a receive address go through
// mac.ops.rar_set, so that pointer has to be installed before they are called. Registers are often
// preset to odd values, so that an untouched entry can be told from one written with zeros.
constexpr Address kStation = {0x02, 0x1F, 0x3A, 0x00, 0x10, 0x20};
constexpr Address kZero = {};

TEST_F(GorvMacTest, AReceiveAddressIsValidUnlessAllZero) {
  SetUp({});
  struct Row {
    UINT32 index;
    Address address;
    // Entries 0 to 15 lie 8 bytes apart from 0x5400, so entry 15 is at 0x5478. From 16 on they
    // continue at 0x54E0, which puts entry 20 at 0x54E0 + 4 * 8 = 0x5500.
    uint64_t low;
    // Bit 31 marks the entry valid, and bytes 5 and 4 fill the low half: 0x20 and 0x10 give
    // 0x80002010. The all-zero address gets no valid bit, yet one non-zero byte anywhere is enough
    // for it.
    UINT32 high;
  };
  const Row rows[] = {{0, kStation, 0x5400, 0x80002010},
                      {15, kZero, 0x5478, 0},
                      {16, {0, 0, 0, 0, 0, 1}, 0x54E0, 0x80000100},
                      {20, {1, 0, 0, 0, 0, 0}, 0x5500, 0x80000000}};
  for (const Row& row : rows) {
    ClearLog();
    Address address = row.address;
    EXPECT_EQ(gorv_rar_set_generic(&hw_, address.data(), row.index), GORV_OK);
    // Byte 0 is the lowest, so the station's 02 1F 3A 00 becomes 0x003A1F02. The fourth byte is
    // made unsigned before its shift by 24, which could otherwise run into the sign bit of an int.
    const UINT32 low = static_cast<UINT32>(row.address[0] | row.address[1] << 8 |
                                           row.address[2] << 16) |
                       static_cast<UINT32>(row.address[3]) << 24;
    EXPECT_EQ(Writes(), (std::vector<Write>{{row.low, low}, {row.low + 4, row.high}}))
        << row.index;
  }
  // Each half reaches the device before the next: a flush after each.
  ClearLog();
  Address address = kStation;
  gorv_rar_set_generic(&hw_, address.data(), 1);
  EXPECT_EQ(Reads(), (std::vector<uint64_t>{GORV_STATUS_REG, GORV_STATUS_REG}));
}

TEST_F(GorvMacTest, InitialAddressesAreTheStationsAndZeros) {
  SetUp({});
  // Four entries are filled with ones but only three are initialised below, so the fourth shows
  // whether the routine stops at its count.
  for (UINT32 index = 0; index < 4; ++index) {
    CardWrite(GORV_RAL + 8 * index, 0xFFFFFFFF);
    CardWrite(GORV_RAH + 8 * index, 0xFFFFFFFF);
  }
  std::copy(kStation.begin(), kStation.end(), hw_.mac.addr);
  hw_.mac.ops.rar_set = gorv_rar_set_generic;
  gorv_init_rx_addrs_generic(&hw_, 3);
  EXPECT_EQ(Reg(GORV_RAL), 0x003A1F02u);
  EXPECT_EQ(Reg(GORV_RAH), 0x80002010u);
  for (UINT32 index = 1; index < 3; ++index) {
    EXPECT_EQ(Reg(GORV_RAL + 8 * index), 0u) << index;
    EXPECT_EQ(Reg(GORV_RAH + 8 * index), 0u) << index;
  }
  // Offset 24 is entry 3, the first one past the count.
  EXPECT_EQ(Reg(GORV_RAL + 24), 0xFFFFFFFFu);

  Address read{};
  gorv_get_mac_addr_generic(&hw_, read.data());
  EXPECT_EQ(read, kStation);
}

// Alternate addresses: the pointer at word 0x37 and three words a function
// from there.
constexpr UINT32 kPointerWord = 0x37;
// The word where the alternate addresses start, well behind the pointer word itself.
constexpr UINT16 kAlternates = 0x60;
// Two addresses of three words, low byte first, so 0x1F02 holds the bytes 02 1F. They differ only
// in the last word, so an address taken from the wrong function shows up in RAH.
constexpr std::array<UINT16, 6> kAlternateWords = {0x1F02, 0x013A, 0x0302,
                                                   0x1F02, 0x013A, 0x0402};

// A device, a port and the NVM contents that decide whether an alternate address replaces entry 0.
struct AlternateCase {
  std::string name;
  UINT16 device;
  UINT32 port;
  UINT16 pointer;
  UINT16 firstWord;  // of the function's address
  // False means that entry 0 must keep its preset value, while the status is still GORV_OK.
  bool applied;
};

class GorvAlternateTest : public GorvMacTest,
                          public ::testing::WithParamInterface<AlternateCase> {};

TEST_P(GorvAlternateTest, TheFunctionsAlternateAddressWhereTheTypeHasOne) {
  const AlternateCase& test = GetParam();
  hwxsim::TaviConfig config = Card(test.device);
  config.nvm.assign(kAlternates + kAlternateWords.size(), 0xFFFF);
  config.nvm[kPointerWord] = test.pointer;
  std::copy(kAlternateWords.begin(), kAlternateWords.end(), config.nvm.begin() + kAlternates);
  // Port 1's address begins three words on, at 0x63; the other port's words stay as they were.
  config.nvm[kAlternates + 3 * test.port] = test.firstWord;
  SetUp(config, test.port);
  // Recognisable values, so a skipped alternate address leaves them visible.
  CardWrite(GORV_RAL, 0x11111111);
  CardWrite(GORV_RAH, 0x80001111);
  hw_.mac.ops.rar_set = gorv_rar_set_generic;

  EXPECT_EQ(gorv_check_alt_mac_addr_generic(&hw_), GORV_OK);
  if (test.applied) {
    const UINT16* words = &config.nvm[kAlternates + 3 * test.port];
    // Words 0x1F02 and 0x013A give 0x013A1F02; the third word goes below the valid bit, 0x80000302
    // for port 0 and 0x80000402 for port 1.
    EXPECT_EQ(Reg(GORV_RAL), static_cast<UINT32>(words[0] | words[1] << 16));
    EXPECT_EQ(Reg(GORV_RAH), 0x80000000u | words[2]);
  } else {
    EXPECT_EQ(Reg(GORV_RAL), 0x11111111u);
    EXPECT_EQ(Reg(GORV_RAH), 0x80001111u);
  }
}

// No address is applied when the type has none, when the pointer is 0x0000 or 0xFFFF, or when the
// first byte has bit 0 set: 0x1F03 starts with byte 03, a multicast address.
INSTANTIATE_TEST_SUITE_P(
    Types, GorvAlternateTest,
    ::testing::Values(
        AlternateCase{"T111", 0x1A00, 0, kAlternates, 0x1F02, true},
        AlternateCase{"T111SecondFunction", 0x1A00, 1, kAlternates, 0x1F02, true},
        AlternateCase{"T122", 0x1B10, 1, kAlternates, 0x1F02, true},
        AlternateCase{"T113HasNone", 0x1A18, 0, kAlternates, 0x1F02, false},
        AlternateCase{"T102HasNone", 0x1930, 0, kAlternates, 0x1F02, false},
        AlternateCase{"T123HasNone", 0x1B20, 0, kAlternates, 0x1F02, false},
        AlternateCase{"PointerZero", 0x1A00, 0, 0x0000, 0x1F02, false},
        AlternateCase{"PointerErased", 0x1A00, 0, 0xFFFF, 0x1F02, false},
        AlternateCase{"MulticastBitIgnored", 0x1A00, 0, kAlternates, 0x1F03, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(GorvMacTest, AlternateAddressReadFailuresAreAnswered) {
  hwxsim::TaviConfig config;
  config.nvm.assign(kAlternates + 3, 0);
  config.nvm[kPointerWord] = kAlternates;
  SetUp(config);
  hw_.mac.ops.rar_set = gorv_rar_set_generic;
  // Word 0x03, the pointer and the second word of the address are made to fail in turn. The last
  // one shows that an address read only in part is never written.
  for (const UINT32 word : {UINT32{0x03}, kPointerWord, UINT32{kAlternates + 1}}) {
    model().FailReadsAt(word);
    ClearLog();
    EXPECT_EQ(gorv_check_alt_mac_addr_generic(&hw_), GORV_ERR_NVM) << word;
    EXPECT_TRUE(WritesTo(GORV_RAL).empty()) << word;
  }
}

// The hash as the table's size and filter type place it, for the tables
// whose mask shifted right by some amount is 0xFF.
UINT32 PowerOfTwoHash(UINT32 registers, UINT32 filter, const Address& address) {
  // Needs a power of two of at least 8, or the loop below never meets 0xFF. For 8 registers the
  // mask is 0xFF and the shift 0; for 128 they are 0xFFF and 4.
  const UINT32 mask = registers * 32 - 1;
  UINT32 shift = 0;
  while ((mask >> shift) != 0xFF) ++shift;
  shift += std::array<UINT32, 4>{0, 1, 2, 4}[filter];
  // With 128 registers, filter type 0 and last bytes 0x34 and 0x12 this is 0x3 | 0x120 = 0x123.
  // The shift reaches at most 4 + 4 = 8 here, so 8 - shift never goes negative.
  return ((address[4] >> (8 - shift)) | (address[5] << shift)) & mask;
}

TEST(GorvMulticastHash, TheTableSizeAndFilterTypePlaceTheHash) {
  gorv_hw hw{};
  hw.mac.mta_reg_count = 128;
  Address address = {0x01, 0x00, 0x5E, 0x00, 0x34, 0x12};
  EXPECT_EQ(gorv_hash_mc_addr(&hw, address.data()), 0x123u);

  // All ones show that the mask holds, the mixed bytes that the bits keep their order, and 0x01
  // with 0x80 which end bits fall away.
  for (const UINT32 registers : {8u, 16u, 32u, 64u, 128u})
    for (UINT32 filter = 0; filter < 4; ++filter)
      for (const Address& bytes : {Address{0, 0, 0, 0, 0xFF, 0xFF}, Address{0, 0, 0, 0, 0xA5, 0x3C},
                                   Address{0, 0, 0, 0, 0x01, 0x80}}) {
        hw.mac.mta_reg_count = static_cast<UINT16>(registers);
        hw.mac.mc_filter_type = filter;
        Address copy = bytes;
        EXPECT_EQ(gorv_hash_mc_addr_generic(&hw, copy.data()),
                  PowerOfTwoHash(registers, filter, bytes))
            << registers << " " << filter;
      }
}

TEST(GorvMulticastHash, AnyTableSizeHasAHashInsideItsMask) {
  gorv_hw hw{};
  Address address = {0, 0, 0, 0, 0xFF, 0xFF};
  struct Row {
    UINT16 registers;
    UINT32 filter;
    // With 256 registers and filter type 3 the shift is 5 + 4 = 9, so byte 4 moves up by one and
    // bit 0 stays clear: 0x1FFE. With 0 registers 0 * 32 - 1 wraps to a mask of all ones and the
    // shift starts at 24, which puts the two bytes in the upper half. 100 registers give the mask
    // 0xC7F, and all-ones bytes return just that.
    UINT32 hash;
  };
  // Small tables keep the low bits of byte 5 and 4; large ones shift on.
  const Row rows[] = {{4, 0, 0x7F},    {1, 3, 0x1F},         {256, 3, 0x1FFE},
                      {100, 0, 0xC7F}, {0, 0, 0xFFFF0000}, {0, 3, 0xFFF00000}};
  for (const Row& row : rows) {
    hw.mac.mta_reg_count = row.registers;
    hw.mac.mc_filter_type = row.filter;
    EXPECT_EQ(gorv_hash_mc_addr_generic(&hw, address.data()), row.hash) << row.registers;
  }
  hw.mac.mta_reg_count = 256;
  hw.mac.mc_filter_type = 3;
  address = {0, 0, 0, 0, 0x34, 0x12};
  // Byte 5 goes up by 9 and byte 4 by 1, the same as 0x1234 shifted by one: 0x2468, cut by the
  // mask to 0x468.
  EXPECT_EQ(gorv_hash_mc_addr_generic(&hw, address.data()), 0x1234u << 1 & 0x1FFF);
}

TEST_F(GorvMacTest, TheMulticastTableIsWrittenFromTheTop) {
  SetUp({});
  hw_.mac.mta_reg_count = 128;
  // The first address hashes to 0x123, which is register 0x123 >> 5 = 9 and bit 0x123 & 31 = 3.
  // The second ends in two zero bytes and lands on bit 0 of register 0.
  std::array<UINT8, 12> list = {0x01, 0x00, 0x5E, 0x00, 0x34, 0x12,
                                0x01, 0x00, 0x5E, 0x00, 0x00, 0x00};
  // A leftover from an earlier list; the shadow has to be rebuilt from nothing, so it must be gone
  // afterwards.
  hw_.mac.mta_shadow[5] = 0xFFFF;
  gorv_update_mc_addr_list_generic(&hw_, list.data(), 2);
  std::vector<Write> expected;
  // The test comes before the decrement, so index runs from 127 down to 0 without wrapping inside
  // the body.
  for (UINT32 index = 128; index-- > 0;)
    expected.push_back({GORV_MTA + 4 * index, index == 9 ? 1u << 3 : index == 0 ? 1u : 0u});
  const std::vector<Write> writes = Writes();
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(hw_.mac.mta_shadow[9], 1u << 3);
  EXPECT_EQ(hw_.mac.mta_shadow[5], 0u);
  EXPECT_EQ(Reads().back(), GORV_STATUS_REG);
}

TEST_F(GorvMacTest, ATableLargerThanTheShadowIsWrittenAsFarAsTheShadowGoes) {
  SetUp({});
  hw_.mac.mta_reg_count = 512;
  // By the hash arithmetic above, 512 registers place this address at 0x3FFF, in register 511 and
  // so past the shadow's 128 entries. The test looks only at how many registers are written and
  // where they begin and end.
  std::array<UINT8, 6> address = {0x01, 0x00, 0x5E, 0x00, 0xFF, 0xFF};
  gorv_update_mc_addr_list_generic(&hw_, address.data(), 1);
  const std::vector<Write> writes = Writes();
  ASSERT_EQ(writes.size(), 128u);
  EXPECT_EQ(writes.front().offset, GORV_MTA + 4 * 127);
  EXPECT_EQ(writes.back().offset, GORV_MTA);
  // With no registers at all the loop from the top must not start, although count - 1 would wrap.
  hw_.mac.mta_reg_count = 0;
  ClearLog();
  gorv_update_mc_addr_list_generic(&hw_, address.data(), 1);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvMacTest, VlanFilterEntriesAndTheirClearing) {
  SetUp({});
  gorv_write_vfta_generic(&hw_, 7, 0x00F0000F);
  EXPECT_EQ(Reg(GORV_VFTA + 4 * 7), 0x00F0000Fu);
  ClearLog();
  gorv_clear_vfta_generic(&hw_);
  const std::vector<Write> writes = Writes();
  ASSERT_EQ(writes.size(), 128u);
  for (UINT32 index = 0; index < 128; ++index)
    EXPECT_EQ(writes[index], (Write{GORV_VFTA + 4 * index, 0}));
  // One flushing read for each write, unlike a single flush at the end; the entries go upwards
  // from 0.
  EXPECT_EQ(Reads().size(), 128u);
  EXPECT_EQ(Reg(GORV_VFTA + 4 * 7), 0u);
}

}  // namespace
