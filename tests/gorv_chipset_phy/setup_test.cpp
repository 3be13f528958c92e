// The chipset LAN's PHY set-up on simulated chipset cards: whether the PHY
// answers, bringing it out of SMBus mode, the blocked reset, the NVM's
// extended configuration region, the OEM bits, the SMBus address and the
// sleep-state routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "chipsetphytest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan_phy.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/gorv_phy.h"

namespace gorv_chipset_phy_setup_test {

using gorvchipset::Card;
using gorvchipsetphy::InOrder;
using gorvchipsetphy::PhyTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr uint64_t kCtrlExt = 0x0018;
constexpr UINT32 kForceSmbus = 1u << 11;
constexpr uint64_t kStrap = 0x000C;
constexpr uint64_t kLanEnable = 0x0028;
constexpr uint64_t kExtcnf = 0x0F00;
constexpr uint64_t kExtcnfSize = 0x0F08;
constexpr uint64_t kPhyCtrl = 0x0F10;

// A test name of a case's name: its letters and digits, the rest as '_'.
std::string Name(const char* name) {
  std::string text(name);
  for (char& ch : text)
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
  return text;
}

class SetupTest : public PhyTest {
 protected:
  bool Accessible() {
    EXPECT_EQ(hw_.phy.ops.acquire(&hw_), GORV_OK);
    const bool accessible = gorv_phy_is_accessible_vnqlan(&hw_);
    hw_.phy.ops.release(&hw_);
    return accessible;
  }
};

// Unanswered identifier registers, or an identifier other than the one
// stored, make the PHY unreachable; the PHY that answers with its own is.
struct AccessCase {
  const char* name;
  bool absent;
  UINT32 stored;
  bool accessible;
};
class AccessTest : public SetupTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, OnlyThePhyWithItsOwnIdentifierIsAccessible) {
  const AccessCase& c = GetParam();
  Start(Card(gorvchipset::kVnqWkr), true);
  model().phys().SetAbsent(0, c.absent);
  hw_.phy.id = c.stored;
  EXPECT_EQ(Accessible(), c.accessible);
  if (c.accessible) {
    EXPECT_EQ(hw_.phy.id, 0x01F3AA00u);
  }
}

INSTANTIATE_TEST_SUITE_P(Phys, AccessTest,
                         ::testing::Values(AccessCase{"answers", false, 0, true},
                                           AccessCase{"own_id", false, 0x01F3AA00, true},
                                           AccessCase{"absent", true, 0, false},
                                           AccessCase{"foreign_id", false, 0x01F3A900, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With valid firmware the interconnect's forced SMBus mode is the
// firmware's; without it the accessible PHY is taken out of it.
class ForcedSmbusTest : public SetupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ForcedSmbusTest, ForcedSmbusBitsStayOnlyWithValidFirmware) {
  const bool firmware = GetParam();
  hwxsim::TaviConfig config = Card(gorvchipset::kVnqWkr);
  config.firmware = {.present = firmware};
  Start(config, true);
  CardWrite(kCtrlExt, CardRead(kCtrlExt) | kForceSmbus);
  PhyWrite(GORV_PHY_SMBUS_CTRL, PhyRead(GORV_PHY_SMBUS_CTRL) | GORV_PHY_SMBUS_CTRL_FORCE);
  EXPECT_TRUE(Accessible());
  EXPECT_EQ((CardRead(kCtrlExt) & kForceSmbus) != 0, firmware);
  EXPECT_EQ((PhyRead(GORV_PHY_SMBUS_CTRL) & GORV_PHY_SMBUS_CTRL_FORCE) != 0, firmware);
}

INSTANTIATE_TEST_SUITE_P(Firmware, ForcedSmbusTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "valid" : "none"; });

// A PHY left on SMBus is reached again through LANPHYPC on every platform
// hub; the firmware's veto of the toggle, a PHY that never answers and a
// blocked reset end the start-up.
struct StartCase {
  const char* name;
  UINT16 device;
  bool smbus;
  bool absent;
  bool blocked;
  GORV_STATUS result;
  const char* message;
};
class StartUpTest : public SetupTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, TheStartUpBringsThePhyOutOfSmbusMode) {
  const StartCase& c = GetParam();
  hwxsim::TaviConfig config = Card(c.device);
  if (c.blocked) config.firmware = {.present = true, .phyResetBlocked = true};
  Start(config);
  // The set-up ends with a PHY reset, which the firmware may block.
  EXPECT_EQ(gorv_init_phy_params(&hw_), c.blocked ? GORV_PHY_RESET_BLOCKED : GORV_OK);
  model().phys().SetSmbus(0, c.smbus);
  model().phys().SetAbsent(0, c.absent);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  const uint64_t start = Now();
  EXPECT_EQ(gorv_init_phy_workarounds_vnqlan(&hw_), c.result);
  const std::string messages = Messages(HWX_DEBUG_MASK_DETAIL);
  HwxEnableDebugPrint(0);
  if (c.message != nullptr) {
    EXPECT_THAT(messages, HasSubstr(c.message));
  }
  if (c.result != GORV_OK) return;
  EXPECT_EQ(PhyRead(GORV_PHY_ID1), 0x01F3) << "the PHY answers again";
  EXPECT_EQ(CardRead(kCtrlExt) & kForceSmbus, 0u);
  EXPECT_GE(Now() - start, 50'000'000u) << "the toggle's settling";
}

const StartCase kStartUpTestCases[] = {
    {"vnq", gorvchipset::kVnq, true, false, false, GORV_OK, nullptr},
    {"vnq7", gorvchipset::kVnq7, true, false, false, GORV_OK, nullptr},
    {"vnq_wkr", gorvchipset::kVnqWkr, true, false, false, GORV_OK, nullptr},
    {"vnq_wks", gorvchipset::kVnqWks, true, false, false, GORV_OK, nullptr},
    {"vetoed", gorvchipset::kVnqWkr, true, false, true, GORV_ERR_PHY,
     "gorv_init_phy_workarounds_vnqlan: Required LANPHYPC toggle blocked by Qj\n"},
    {"never answers", gorvchipset::kVnqWkr, false, true, false, GORV_ERR_PHY, nullptr},
    {"reset blocked", gorvchipset::kVnqWkr, false, false, true, GORV_PHY_RESET_BLOCKED, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, StartUpTest, ::testing::ValuesIn(kStartUpTestCases),
                         [](const auto& info) { return Name(info.param.name); });

// The extended configuration region: the entry count from 0x0F08, the
// list from twice EXTCNF_CTRL's pointer; page entries only choose where the
// following ones go.
constexpr UINT16 kPointer = 0x20;  // NVM word 0x40
struct RegionCase {
  const char* name;
  std::vector<UINT16> words;
  std::vector<std::string> writes;
};
class RegionTest : public SetupTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionTest, TheExtendedConfigurationLandsWhereThePagesSay) {
  const RegionCase& c = GetParam();
  Start(Card(gorvchipset::kVnqWkr), true);
  for (size_t i = 0; i < c.words.size(); ++i)
    PutPartWord(hw_.nvm.flash_base_addr + 2 * (2 * kPointer + i), c.words[i]);
  CardWrite(kLanEnable, GORV_LAN_ENABLE_SW_CONFIG);
  CardWrite(kExtcnf, UINT32{kPointer} << 16);
  CardWrite(kExtcnfSize, static_cast<UINT32>(c.words.size() / 2) << 16);
  ClearLog();
  EXPECT_EQ(gorv_sw_lcd_config_jsh4lan(&hw_), GORV_OK);
  EXPECT_EQ(PhyWrites(true), c.writes);
}

const RegionCase kRegionTestCases[] = {
    {"no entries", {}, {}},
    {"page only", {776 << 5, 0x1F}, {"0.26=0x0280", "0.30=0x0000"}},
    {"pages and registers",
     {776 << 5, 0x1F, 0x0ABC, 0x14, 772 << 5, 0x1F, 0x0055, 0x1D, 0x1234, 0x3D},
     {"0.26=0x0280", "0.30=0x0000", "776.20=0x0ABC", "772.29=0x0055", "772.29=0x1234"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RegionTest, ::testing::ValuesIn(kRegionTestCases),
                         [](const auto& info) { return Name(info.param.name); });

// Software leaves the SMBus address, the LED word and the OEM bits to the
// hardware on vnq while EXTCNF_CTRL bit 3 is set; jsh4 configures only its
// phq_3 from the NVM.
struct OwnerCase {
  const char* name;
  UINT16 device;
  UINT32 phy;
  UINT32 extcnf;
  bool writes;
};
class OwnerTest : public SetupTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerTest, SoftwareWritesThePhyConfigurationOnlyWhereItIsItsOwn) {
  const OwnerCase& c = GetParam();
  hwxsim::TaviConfig config = Card(c.device);
  if (c.phy != 0) config.phy = {{.identifier = c.phy}};
  Start(config, true);
  PutPartWord(hw_.nvm.flash_base_addr + 2 * 0x40, 0x1234);
  PutPartWord(hw_.nvm.flash_base_addr + 2 * 0x41, 0x04);
  CardWrite(kLanEnable, GORV_LAN_ENABLE_SW_CONFIG);
  CardWrite(kExtcnf, 0x20u << 16 | c.extcnf);
  CardWrite(kExtcnfSize, 1u << 16);
  ClearLog();
  EXPECT_EQ(gorv_sw_lcd_config_jsh4lan(&hw_), GORV_OK);
  EXPECT_EQ(gorv_oem_bits_config_jsh4lan(&hw_, true), GORV_OK);
  const std::vector<std::string> writes = PhyWrites();
  if (!c.writes) {
    EXPECT_THAT(writes, IsEmpty());
  } else if (c.extcnf != 0) {
    EXPECT_THAT(writes, ElementsAre("0.4")) << "only the region's entry";
  } else if (c.device == gorvchipset::kVnq) {
    EXPECT_THAT(writes, ElementsAre("0.26", "0.30", "0.4", "0.25"));
  } else {
    EXPECT_THAT(writes, ElementsAre("0.4")) << "the I/O hub has neither address nor OEM bits";
  }
}

const OwnerCase kOwnerTestCases[] = {
    {"vnq, hardware's", gorvchipset::kVnq, 0, GORV_EXTCNF_CTRL_OEM_WRITE_ENABLE, true},
    {"vnq, software's", gorvchipset::kVnq, 0, 0, true},
    {"jsh4 phq_3", gorvchipset::kJsh4, 0, 0, true},
    {"jsh4 zq", gorvchipset::kJsh4, PHY_ID_ZQ, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, OwnerTest, ::testing::ValuesIn(kOwnerTestCases),
                         [](const auto& info) { return Name(info.param.name); });

// The OEM bits from PHY_CTRL: in D0 only the D0 bits count; outside D0 both
// kinds; vnq never restarts auto-negotiation outside D0.
constexpr UINT16 lplu = GORV_OEM_LPLU;
constexpr UINT16 gbe = GORV_OEM_GBE_DISABLE;
constexpr UINT16 restart = GORV_OEM_RESTART_AN;

struct OemCase {
  const char* name;
  UINT16 device;
  bool d0;
  UINT32 phy_ctrl;
  UINT16 oem;
};
class OemTest : public SetupTest, public ::testing::WithParamInterface<OemCase> {};

TEST_P(OemTest, OemBitsFollowPhyCtrlByPowerState) {
  const OemCase& c = GetParam();
  Start(Card(c.device), true);
  PhyWrite(GORV_PHY_OEM_BITS, lplu | gbe | 0x0001);
  CardWrite(kLanEnable, GORV_LAN_ENABLE_SW_CONFIG);
  CardWrite(kPhyCtrl, c.phy_ctrl);
  EXPECT_EQ(gorv_oem_bits_config_jsh4lan(&hw_, c.d0), GORV_OK);
  EXPECT_EQ(PhyRead(GORV_PHY_OEM_BITS), c.oem | 0x0001);
}

const OemCase kOemTestCases[] = {
    {"vnq D0 nothing", gorvchipset::kVnq, true, 0, restart},
    {"vnq D0 both", gorvchipset::kVnq, true, 0x42, static_cast<UINT16>(lplu | gbe | restart)},
    {"vnq D0 sleep bits", gorvchipset::kVnq, true, 0x0C, restart},
    {"vnq sleep", gorvchipset::kVnq, false, 0x0C, static_cast<UINT16>(lplu | gbe)},
    {"vnq sleep nothing", gorvchipset::kVnq, false, 0, 0},
    {"vnq_wkr sleep", gorvchipset::kVnqWkr, false, 0x08, static_cast<UINT16>(gbe | restart)},
    {"vnq_wkr sleep D0 bit", gorvchipset::kVnqWkr, false, 0x02,
     static_cast<UINT16>(lplu | restart)},
};
INSTANTIATE_TEST_SUITE_P(Cases, OemTest, ::testing::ValuesIn(kOemTestCases),
                         [](const auto& info) { return Name(info.param.name); });

// The SMBus address from STRAP bits 23:17 with bits 7 and 9; the t148's
// frequency from bits 13:12, where 0 is refused but the address written.
struct FrequencyCase {
  UINT32 frequency;
  UINT16 bits;
};
class FrequencyTest : public SetupTest, public ::testing::WithParamInterface<FrequencyCase> {};

TEST_P(FrequencyTest, TheSmbusAddressCarriesTheStrapsFrequency) {
  const FrequencyCase& c = GetParam();
  Start(Card(gorvchipset::kVnqWkr), true);
  PhyWrite(GORV_PHY_SMBUS_ADDR, 0x5100);
  CardWrite(kStrap, 0x64u << 17 | c.frequency << 12);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  ASSERT_EQ(hw_.phy.ops.acquire(&hw_), GORV_OK);
  EXPECT_EQ(gorv_write_smbus_addr(&hw_), GORV_OK);
  hw_.phy.ops.release(&hw_);
  const std::string messages = Messages(HWX_DEBUG_MASK_DETAIL);
  HwxEnableDebugPrint(0);
  EXPECT_EQ(PhyRead(GORV_PHY_SMBUS_ADDR), 0x4000 | c.bits | 0x0280 | 0x64);
  const char* refusal = "gorv_write_smbus_addr: Unsupported SMB frequency in PHY\n";
  if (c.frequency == 0)
    EXPECT_THAT(messages, HasSubstr(refusal));
  else
    EXPECT_THAT(messages, Not(HasSubstr(refusal)));
}

INSTANTIATE_TEST_SUITE_P(Straps, FrequencyTest,
                         ::testing::Values(FrequencyCase{0, 0x1100}, FrequencyCase{1, 0},
                                           FrequencyCase{2, 0x0100}, FrequencyCase{3, 0x1000}),
                         [](const auto& info) {
                           std::string name = "f";
                           return name += std::to_string(info.param.frequency);
                         });

// The t148's sleep-state entry without firmware, EEE in use at 1000 Mb/s
// on both sides: EEE kept through sleep (the low-power link-up bits leave
// PHY_CTRL), the wake-up bits, then the OEM bits and the SMBus address; the
// resume undoes the sleep bits after the start-up.
TEST_F(SetupTest, SuspendAndResumeWriteTheirSequences) {
  hwxsim::TaviConfig config = Card(gorvchipset::kVnqWkr);
  Start(config, true);
  CardWrite(kLanEnable, GORV_LAN_ENABLE_SW_CONFIG);
  CardWrite(kPhyCtrl, GORV_PHY_CTRL_D0A_LPLU | GORV_PHY_CTRL_NOND0A_LPLU);
  ASSERT_EQ(hw_.phy.ops.acquire(&hw_), GORV_OK);
  EXPECT_EQ(gorv_write_emi_reg_locked(&hw_, GORV_EMI_EEE_RESOLUTION, 0x0002), GORV_OK);
  hw_.phy.ops.release(&hw_);
  hw_.dev_spec.jsh4lan.eee_lp_ability = 0x0002;
  hw_.phy.autoneg_advertised = 0x2F;
  ClearLog();
  gorv_suspend_workarounds_jsh4lan(&hw_);
  EXPECT_TRUE(InOrder(PhyWrites(), {"772.18", "800.70", "769.28", "772.26", "772.29", "0.25", "0.26"}))
      << ::testing::PrintToString(PhyWrites());
  EXPECT_EQ(CardRead(kPhyCtrl), GORV_PHY_CTRL_GBE_DISABLE);
  EXPECT_NE(PhyRead(GORV_PHY_772_18) & GORV_PHY_772_18_BIT11, 0);
  EXPECT_NE(PhyRead(GORV_PHY_772_29) & GORV_PHY_772_29_BIT1, 0);

  ClearLog();
  EXPECT_EQ(gorv_resume_workarounds_vnqlan(&hw_), GORV_OK);
  const std::vector<std::string> writes = PhyWrites();
  ASSERT_GE(writes.size(), 4u);
  EXPECT_TRUE(InOrder(writes, {"772.18", "772.26", "800.70", "772.29"}))
      << ::testing::PrintToString(writes);
  EXPECT_EQ(PhyRead(GORV_PHY_772_29) & GORV_PHY_772_29_BIT1, 0);
  EXPECT_NE(PhyRead(GORV_PHY_772_26) & GORV_PHY_772_26_BIT4, 0);
}

}  // namespace gorv_chipset_phy_setup_test
