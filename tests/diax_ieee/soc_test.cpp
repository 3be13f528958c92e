// The system-on-chip ports of the 10G family through a test family standing
// in for module 3: the outside retimer on the combined I2C link, the
// Vexlane PHY and the Voldre platform on the side-band registers, and what
// the set-up and the stop choose there.
#include <gmock/gmock.h>

#include "ieeetest.h"
#include "merx/merx_ieee.h"

namespace {

using ieeetest::family;
using ieeetest::I2cWrite;
using ieeetest::IeeeTest;
using ieeetest::k10G;
using ieeetest::SideBandWrite;

// AddRetimer puts this value in register 0 of a simulated I2C device. The probe accepts a device
// that answers with it and passes over one that answers with kOtherRetimerIdentity.
constexpr UINT16 kRetimerIdentity = 0x03E5;
constexpr UINT16 kOtherRetimerIdentity = 0x0A51;  // another retimer at 0xBE
constexpr UINT32 kMarvellPhy = 0x01410CC0;
constexpr UINT32 k10GBaseTPhy = 0x01540252;

// Fixture for a 10G-family port. Retimers exist only as entries in family.i2cDevices, so a test
// opens the port first and then adds the retimers it wants.
class SocTest : public IeeeTest {
 protected:
  void OpenPort(UINT32 phyIdentifier, HWX_MAC_TYPE macType = HWX_MAC_TYPE_MERX_T315EM_X) {
    Open(k10G, phyIdentifier, macType);
  }
  // The first index is the device's I2C address and the second its register, so the identity lands
  // in register 0. Naming an address here is what makes a device present there.
  void AddRetimer(UINT8 address, UINT16 identity) { family.i2cDevices[address][0] = identity; }
  // The retimer's writes as (register, value), each checked to come under
  // the flash write ownership flag and 50 ms after the one before.
  std::vector<std::pair<UINT16, UINT16>> RetimerWrites(UINT8 address) {
    std::vector<std::pair<UINT16, UINT16>> writes;
    const I2cWrite* previous = nullptr;
    for (const I2cWrite& write : family.i2cWrites) {
      EXPECT_EQ(write.address, address);
      EXPECT_TRUE(write.ownership) << write.reg;
      // Two gaps are exempt from the 50 ms check: the one after a write to 0x188E and the one
      // before a write to 0x1298. In the opening, 0x1298 to 0x1892 is therefore measured, while
      // 0x188E to 0x188E is not. The division drops fractions, so a gap of 50.9 ms still counts as
      // 50.
      if (previous != nullptr && previous->reg != 0x188E && write.reg != 0x1298) {
        EXPECT_EQ((write.time - previous->time) / ieeetest::kMillisecond, 50u) << write.reg;
      }
      writes.emplace_back(write.reg, write.value);
      previous = &write;
    }
    return writes;
  }
};

// Devices are (address, identity) pairs. The expected address is 0 where the probe finds no
// matching retimer.
struct ProbeCase {
  const char* name;
  std::vector<std::pair<UINT8, UINT16>> devices;
  HWX_STATUS status;
  UINT8 address;
};

TEST_F(SocTest, RetimerProbePrefers0xBEAndPassesOverAnotherRetimer) {
  OpenPort(kMarvellPhy);
  const ProbeCase cases[] = {
      {"both", {{0xBE, kRetimerIdentity}, {0xB0, kRetimerIdentity}}, HWX_STATUS_SUCCESS, 0xBE},
      {"0xB0 only", {{0xB0, kRetimerIdentity}}, HWX_STATUS_SUCCESS, 0xB0},
      {"another at 0xBE",
       {{0xBE, kOtherRetimerIdentity}, {0xB0, kRetimerIdentity}},
       HWX_STATUS_SUCCESS,
       0xB0},
      {"another only", {{0xBE, kOtherRetimerIdentity}}, HWX_STATUS_NOT_IMPLEMENTED, 0},
      {"none", {}, HWX_STATUS_NOT_IMPLEMENTED, 0},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One OpenPort serves the whole table, so the previous case's retimers have to be removed
    // here.
    family.i2cDevices.clear();
    for (const auto& [address, identity] : c.devices) AddRetimer(address, identity);
    // Lowered before each probe so that the check below proves this probe raised the flag. It must
    // still be up on return, even when no retimer was found.
    node_->AdapterHandle->PhyInfo.FlashInfo.FlashAcquired = FALSE;
    UINT8 address = 0;
    EXPECT_EQ(_IeeeGetInPhiPhyAddress(node_, &address), c.status);
    EXPECT_EQ(address, c.address);
    EXPECT_TRUE(node_->AdapterHandle->PhyInfo.FlashInfo.FlashAcquired);
    EXPECT_TRUE(family.i2cWrites.empty());
  }
}

TEST_F(SocTest, RetimerTypesAfterTheOpening) {
  const std::vector<std::pair<UINT16, UINT16>> opening = {
      {0x1298, 0x0B04}, {0x1892, 0x0022}, {0x1896, 0x2000}, {0x1898, 0xFF00},
      {0x1899, 0xFF00}, {0x189A, 0},      {0x189B, 0},      {0x189C, 1},
      {0x1896, 0x2002}, {0x188E, 0x0018}, {0x188E, 0x0019}};
  // Copies the opening and appends the tail, leaving the shared opening unchanged for the other
  // cases.
  auto then = [&opening](std::initializer_list<std::pair<UINT16, UINT16>> tail) {
    std::vector<std::pair<UINT16, UINT16>> writes = opening;
    writes.insert(writes.end(), tail);
    return writes;
  };
  struct Case {
    UINT32 type;
    std::vector<std::pair<UINT16, UINT16>> writes;
  };
  // Types 37 and 40 go on after the opening with the same register order and differ only in bit 6
  // of 0x1896: 0x2044 then 0x2045 against 0x2004 then 0x2005. Types 12 and 31 write nothing to the
  // retimer, yet the set-up succeeds and still records its address.
  const Case cases[] = {
      {35, opening},
      {48, opening},
      {37, then({{0x1298, 0x0B00},
                 {0x1892, 0x0022},
                 {0x188E, 0x0019},
                 {0x1896, 0x2044},
                 {0x188E, 0x0019},
                 {0x1896, 0x2045},
                 {0x188E, 0x0019}})},
      {40, then({{0x1298, 0x0B00},
                 {0x1892, 0x0022},
                 {0x188E, 0x0019},
                 {0x1896, 0x2004},
                 {0x188E, 0x0019},
                 {0x1896, 0x2005},
                 {0x188E, 0x0019}})},
      {12, {}},
      {31, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    OpenPort(kMarvellPhy);
    AddRetimer(0xBE, kRetimerIdentity);
    // Taken after the port is open, so the 1000 ms measured below belongs to the set-up alone.
    const uint64_t start = machine_.clock().Now();
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(IeeeSetupTest(node_, c.type, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(parameters.PhyAddress, 0xBE);
    EXPECT_EQ(RetimerWrites(0xBE), c.writes);
    if (!c.writes.empty()) {
      EXPECT_EQ((family.i2cWrites.front().time - start) / ieeetest::kMillisecond, 1000u)
          << "first a wait";
    }
    // The opening has 11 writes, so index 10 is its last (0x188E) and index 11 the first of the
    // tail (0x1298). RetimerWrites exempts this gap, which is why it is checked here.
    if (c.type == 37) {
      EXPECT_EQ((family.i2cWrites[11].time - family.i2cWrites[10].time) / ieeetest::kMillisecond,
                1050u);
    }
    EXPECT_TRUE(PhyWrites().empty()) << "the retimer's set-up only";
  }
}

// Without a retimer the 10GBASE-T PHYs get the 10G set-up (which refuses
// types 1-9) and other PHYs the 1G set-up.
TEST_F(SocTest, WithoutARetimerThePhyChoosesTheSetUp) {
  for (const HWX_MAC_TYPE macType : {HWX_MAC_TYPE_MERX_T315EM_X, HWX_MAC_TYPE_MERX_T315EM_A}) {
    SCOPED_TRACE(macType);
    OpenPort(k10GBaseTPhy, macType);
    IEEE_TEST_PARAMETERS parameters{};
    EXPECT_EQ(IeeeSetupTest(node_, 5, &parameters), DIAX_TEST_MODE_NOT_SUPPORTED);
    OpenPort(kMarvellPhy, macType);
    // Cleared so that the traffic mode checked below can only come from this second set-up, not
    // from the refused one.
    parameters = {};
    EXPECT_EQ(IeeeSetupTest(node_, 5, &parameters), HWX_STATUS_SUCCESS);
    EXPECT_EQ(parameters.TrafficMode, IEEE_TRAFFIC_FRAMES) << "the generic set-up's record";
  }
  // Another 10G MAC type takes the family's set-up whatever its PHY.
  OpenPort(kMarvellPhy, HWX_MAC_TYPE_MERX_T312);
  IEEE_TEST_PARAMETERS parameters{};
  EXPECT_EQ(IeeeSetupTest(node_, 5, &parameters), DIAX_TEST_MODE_NOT_SUPPORTED);
}

// The stop on a system-on-chip port undoes the set-up's path, then runs the
// 10G stop.
TEST_F(SocTest, StopUndoesTheSystemOnChipPath) {
  struct Case {
    const char* name;
    UINT32 phy;
    bool retimer;
    bool oneGigabitStop;  // register 9's test mode cleared
  };
  const Case cases[] = {
      {"retimer", kMarvellPhy, true, false},
      {"1G PHY", kMarvellPhy, false, true},
      {"10GBASE-T PHY", k10GBaseTPhy, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPort(c.phy);
    if (c.retimer) AddRetimer(0xBE, kRetimerIdentity);
    // The test mode is in bits 13 to 15. A 1G stop turns 0xE0FF into 0x00FF, keeping the low bits,
    // and that exact write is counted below. The other two paths must not make it.
    phy().Set(hwxsim::MdioDevice::kClause22, 9, 0xE0FF);
    // A nonzero seed for the MAC register that the 10G stop sets to 0, so a 0 afterwards shows
    // that this stop ran.
    family.macRegisters[0x42A0] = 0x1;
    EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
    const std::vector<ieeetest::PhyWrite> writes = PhyWrites();
    EXPECT_EQ(std::ranges::count(writes, ieeetest::PhyWrite{9, 0x00FF}), c.oneGigabitStop ? 1 : 0);
    if (c.retimer) {
      // Must hold before the element is read. The retimer's stop is a single write.
      ASSERT_EQ(family.i2cWrites.size(), 1u);
      EXPECT_EQ(family.i2cWrites[0].reg, 13);
      EXPECT_EQ(family.i2cWrites[0].value, 0xDEAD);
      EXPECT_TRUE(family.i2cWrites[0].ownership);
    } else {
      EXPECT_TRUE(family.i2cWrites.empty());
    }
    EXPECT_EQ(family.macRegisters[0x42A0], 0u) << "the 10G stop ran";
  }
  // A retimer whose stop write fails makes that the answer; the 10G stop
  // still runs.
  OpenPort(kMarvellPhy, HWX_MAC_TYPE_MERX_T315EM_A);
  AddRetimer(0xB0, kRetimerIdentity);
  family.i2cWriteStatus = HWX_STATUS_INVALID_PARAMETER;
  family.macRegisters[0x42A0] = 0x1;
  EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(family.macRegisters[0x42A0], 0u);
}

class VexlaneTest : public SocTest {
 protected:
  // Set in the constructor so that the device ID is in place before a test body calls OpenPort.
  VexlaneTest() { device_ = HWX_T315EM_A_VEXLANE_DEVICE_ID; }
  // Adds target 2, which the Vexlane writes share, to the (register, value) pairs. The Voldre
  // registers are reached through target 0 instead.
  std::vector<SideBandWrite> Writes(std::initializer_list<std::pair<UINT32, UINT32>> writes) {
    std::vector<SideBandWrite> list;
    for (const auto& [reg, value] : writes) list.push_back({2, reg, value});
    return list;
  }
};

TEST_F(VexlaneTest, SetUpPerTypeAndTheStopFromIeeeStopTest) {
  OpenPort(kMarvellPhy, HWX_MAC_TYPE_MERX_T315EM_A);
  struct Case {
    UINT32 type;
    std::vector<SideBandWrite> writes;
  };
  // The lists are compared whole, so order and repeats count. For type 33, registers 272 and 276
  // hold alternating runs of five zeros and five ones from the low bit up; for type 34 single bits
  // alternate. Type 38 raises bits 12 to 15 of register 268 one write at a time, 0x1, 0x3, 0x7,
  // 0xF, and repeats the final value after register 260. Types without a recipe still write 1 to
  // register 108.
  const Case cases[] = {
      {31, Writes({{108, 1}, {256, 0xBF000000}, {260, 0x8F000800}, {268, 0xF00003FF}})},
      {32, Writes({{108, 1}, {256, 0xAF000000}, {260, 0x8F000800}, {268, 0xF00003FF}})},
      {33, Writes({{108, 1},
                   {256, 0x8F000000},
                   {272, 0x3E0F83E0},
                   {276, 0x000003E0},
                   {260, 0x8F000800},
                   {268, 0xF00003FF}})},
      {34, Writes({{108, 1},
                   {256, 0x8F000000},
                   {272, 0x2AAAAAAA},
                   {276, 0x000002AA},
                   {260, 0x8F000800},
                   {268, 0xF00003FF}})},
      {38, Writes({{108, 1},
                   {256, 0x8F000000},
                   {268, 0xF00000AA},
                   {268, 0xF00300AA},
                   {268, 0xF00310AA},
                   {268, 0xF00330AA},
                   {268, 0xF00370AA},
                   {268, 0xF003F0AA},
                   {260, 0x8F000800},
                   {268, 0xF003F0AA}})},
      {35, Writes({{108, 1}})},
      {12, Writes({{108, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ClearLogs();
    EXPECT_EQ(_IeeeHarrimVexlaneSetupTest(node_, c.type), HWX_STATUS_SUCCESS);
    EXPECT_EQ(family.sideBandWrites, c.writes);
  }
  ClearLogs();
  EXPECT_EQ(IeeeStopTest(node_), HWX_STATUS_SUCCESS);
  // The stop lowers 108 first, then clears 268, 260 and 256 in the reverse of the set-up's order,
  // and finally writes 0xF000 and 0 to register 260. The 10G stop that follows may add no
  // side-band writes.
  EXPECT_EQ(family.sideBandWrites,
            Writes({{108, 0}, {268, 0}, {260, 0}, {256, 0}, {260, 0xF000}, {260, 0}}));
}

TEST_F(SocTest, VoldreRegistersByFunctionAndLinkMode) {
  OpenPort(kMarvellPhy, HWX_MAC_TYPE_MERX_T315EM_X);
  DIAX_ADAPTER_NODE* function0 = node_;
  DIAX_ADAPTER_NODE* function1 = NodeOfFunction1();
  ASSERT_NE(function1, nullptr);
  struct Case {
    const char* name;
    DIAX_ADAPTER_NODE* node;
    UINT32 type;
    HWX_LINK_MODE mode;
    UINT32 base;  // 0x4000 for function 0, 0x8000 for function 1
  };
  const Case cases[] = {
      {"function 0, 33, KR", function0, 33, 17, 0x4000},
      {"function 1, 33, SFI", function1, 33, 16, 0x8000},
      {"function 1, 35, KR", function1, 35, 17, 0x8000},
      {"function 0, 40, SFI", function0, 40, 16, 0x4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Register values outlive a case and function 0 appears twice, so both the registers and the
    // write log start empty. The checks by index below depend on that.
    family.sideBand.clear();
    ClearLogs();
    const UINT32 b = c.base;
    // The seeds show which old bits survive. On an SFI link the first write turns 0xFF into 0x80;
    // in register 0xE50, type 40 turns 0x117 into 0x13, dropping bits 8 and 2.
    family.sideBand[b + 0x3EC] = 0xFF;        // R
    family.sideBand[b + 0xE08] = 0x01000001;  // T
    family.sideBand[b + 0xE50] = 0x117;       // Q
    IEEE_TEST_PARAMETERS parameters{};
    parameters.LinkMode = c.mode;
    EXPECT_EQ(_IeeeHarrimVoldreSetupTest(c.node, c.type, &parameters), HWX_STATUS_SUCCESS);
    for (const SideBandWrite& write : family.sideBandWrites) EXPECT_EQ(write.target, 0u);
    // Guards the reads of elements 0 to 2 and of back() below.
    ASSERT_GE(family.sideBandWrites.size(), 5u);
    const bool kr = c.mode == 17;
    if (kr) {
      // On a KR link 0x20C is written twice, the second time with bit 31 added, and 0x224 is
      // written in between.
      EXPECT_EQ(family.sideBandWrites[0], (SideBandWrite{0, b + 0x20C, 0x40000400}));
      EXPECT_EQ(family.sideBandWrites[1], (SideBandWrite{0, b + 0x224, 0x400000}));
      EXPECT_EQ(family.sideBandWrites[2], (SideBandWrite{0, b + 0x20C, 0xC0000400}));
    } else {
      EXPECT_EQ(family.sideBandWrites[0], (SideBandWrite{0, b + 0x3EC, 0x80}));
    }
    // The last write sets bit 21 of 0x224. On KR, bit 22 from the earlier write stays, giving
    // 0x400000 + 0x200000 = 0x600000; on SFI the register was still 0.
    EXPECT_EQ(family.sideBandWrites.back(),
              (SideBandWrite{0, b + 0x224, kr ? 0x600000u : 0x200000u}));
    // Words 5 to 10 are offsets 0xEBC to 0xED0, just past the five words, 0 to 4, that type 33
    // fills with its pattern.
    for (UINT32 word = 5; word < 11; ++word) EXPECT_EQ(family.sideBand[b + 0xEA8 + 4 * word], 0u);
    switch (c.type) {
      case 33:
        // Runs of five ones and five zeros, as in the Vexlane type 33, cut at 32-bit word borders,
        // so word 0 starts inside a run and word 4 ends inside one.
        EXPECT_EQ(family.sideBand[b + 0xEA8], 0x07C1F07Cu);
        EXPECT_EQ(family.sideBand[b + 0xEA8 + 16], 0xC1F07C1Fu);
        EXPECT_EQ(family.sideBand[b + 0xE50], 0x2903u);
        break;
      case 35:
        EXPECT_EQ(family.sideBand[b + 0x3EC], 0x88u);
        EXPECT_EQ(family.sideBand[b + 0xE08], 0x01000001u);
        break;
      case 40:
        EXPECT_EQ(family.sideBand[b + 0x264], 0x100u);
        EXPECT_EQ(family.sideBand[b + 0x294], 0x00120100u);
        EXPECT_EQ(family.sideBand[b + 0xE50], 0x13u);
        break;
    }
  }
}

}  // namespace
