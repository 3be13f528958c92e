// Reset and start of the T312, the SFP+ set-up sequences from the NVM, and
// the EEPROM read slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "module3/merx_nvm_access.h"
#include "t312test.h"

namespace t312test {
namespace {

using ::testing::HasSubstr;

namespace t312 = hwxsim::t312;

// Stored low byte first, so the low address register reads 0x33221102, the value the tests compare
// with, and the high one carries 0x5544.
const hwxsim::MacAddress kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// The bytes ClobberAddress() leaves in the registers, in memory order: 0xDEADBEEF gives EF BE AD
// DE and 0xCAFE gives FE CA.
const hwxsim::MacAddress kClobbered = {0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xCA};

// An SFP+ port whose NVM gives port 0 a LAN core module with kMac.
hwxsim::T312Config MacConfig(bool module) {
  // RoleConfig takes the opposite sense, so the flag is negated here.
  hwxsim::T312Config config = RoleConfig(HWX_T312_SFP_DEVICE_ID, !module);
  // Erased words read 0xFFFF, so a pointer word that a test doesn't fill in leads nowhere.
  config.nvm.assign(0x100, 0xFFFF);
  config.nvm[0x9] = 0x80;
  config.nvm[0xA] = 0x90;
  config.macs[0] = kMac;
  return config;
}

class MerxT312ResetTest : public T312Test {
 protected:
  // Overwrites receive address 0, as a driver that set its own would.
  void ClobberAddress() {
    Poke(MERX_RAL0, 0xDEADBEEF);
    // Bit 31 marks the entry valid; the low 16 bits are address bytes 4 and 5.
    Poke(MERX_RAH0, 0x80000000 | 0xCAFE);
  }
  // The low register is enough to tell the two addresses apart: 0x33221102 after a reload,
  // 0xDEADBEEF if the clobbered value survived.
  bool AddressReloaded() { return Peek(MERX_RAL0) == 0x33221102u; }
};

// The tuple holds whether a module is plugged in, then whether force_full_reset is set.
class MerxT312ResetKindTest : public MerxT312ResetTest,
                              public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// Of the four combinations, just a module without force_full_reset gives a device reset. Despite
// its name, force_full_reset leads to the link reset, which leaves the clobbered address in place.
TEST_P(MerxT312ResetKindTest, TheLinkDecidesTheResetKind) {
  const auto [module, force_full_reset] = GetParam();
  Build(MacConfig(module));
  hw_ = MerxRecord(0);
  hw_.force_full_reset = force_full_reset;
  // The wait must come before the reset, because the reset kind depends on whether the link is up
  // at that moment.
  HwxDelayMilliseconds(20);  // a link with a module comes up
  ClobberAddress();

  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  // A device reset reloads the address from the NVM, a link reset does not.
  const bool device_reset = module && !force_full_reset;
  EXPECT_EQ(AddressReloaded(), device_reset);
  if (device_reset) {
    EXPECT_EQ(std::memcmp(hw_.mac.perm_addr, kMac.data(), kMac.size()), 0);
  }
  // The reset bits have cleared by the time the call returns, so it waited for the reset to end.
  EXPECT_EQ(merx_read_reg(&hw_, MERX_CTRL) & MERX_CTRL_RST_MASK, 0u);
  EXPECT_TRUE(hw_.mac.orig_link_settings_stored);
  // The saved copy equals the live register, so a later reset has the right value to go back to.
  EXPECT_EQ(hw_.mac.orig_autoc, Peek(MERX_AUTOC));
  EXPECT_EQ(hw_.mac.num_rar_entries, 128u);  // no storage-area address
  // Receive address 0 keeps the address it holds, valid.
  EXPECT_EQ(Peek(MERX_RAL0), device_reset ? 0x33221102u : 0xDEADBEEFu);
  EXPECT_NE(Peek(MERX_RAH0) & MERX_RAH_AV, 0u);
  // The record's current address follows the register: kMac after a device reset, the clobbered
  // bytes after a link reset.
  EXPECT_EQ(std::memcmp(hw_.mac.addr, device_reset ? kMac.data() : kClobbered.data(), 6), 0);
}

INSTANTIATE_TEST_SUITE_P(Links, MerxT312ResetKindTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           // The name parts are plain letters and differ for each pair, for
                           // example ModuleFullResetForced, since gtest needs unique names without
                           // spaces or punctuation.
                           return std::string(std::get<0>(info.param) ? "Module" : "NoModule") +
                                  (std::get<1>(info.param) ? "FullResetForced" : "");
                         });

// A storage-area address in the NVM takes the last receive address, in no
// pool, and leaves one entry fewer for the others.
TEST_F(MerxT312ResetTest, AStorageAreaAddressTakesTheLastEntry) {
  // Word 0x28 points to 0xA0, where three words hold the address low byte first. 0xAA02 and 0xCCBB
  // therefore combine to 0xCCBBAA02 in the low register, and 0xEEDD goes to the high one.
  hwxsim::T312Config config = MacConfig(true);
  config.nvm[0x28] = 0xA0;
  config.nvm[0xA0] = 0xAA02;
  config.nvm[0xA1] = 0xCCBB;
  config.nvm[0xA2] = 0xEEDD;
  Build(config);
  hw_ = MerxRecord(0);
  // Entry 127 is put in pool 0 beforehand, so the zero pool registers below show that it was taken
  // out again.
  model().registers(0).Poke(MERX_MPSAR_LO(127), 0x1);

  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.mac.san_mac_rar_index, 127);
  // The count drops from 128 to 127, which puts index 127 outside the range that ordinary address
  // calls accept.
  EXPECT_EQ(hw_.mac.num_rar_entries, 127u);
  EXPECT_EQ(Peek(MERX_RAL(127)), 0xCCBBAA02u);
  EXPECT_EQ(Peek(MERX_RAH(127)), MERX_RAH_AV | 0xEEDD);
  EXPECT_EQ(Peek(MERX_MPSAR_LO(127)), 0u);
  EXPECT_EQ(Peek(MERX_MPSAR_HI(127)), 0u);
  EXPECT_EQ(Peek(MERX_RAL0), 0x33221102u);
}

TEST_F(MerxT312ResetTest, AResetThatNeverEndsFailsAfterItsPolls) {
  Build(MacConfig(true));
  hw_ = MerxRecord(0);
  // The simulated reset bit now stays set, so the driver's polling has to give up by itself and
  // report the failure.
  model().StickResets(true);
  // The failure message is a detail message, so this mask must be on before the reset runs.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_ERR_RESET_FAILED);
  EXPECT_THAT(FlushedLog(), HasSubstr("merx_reset_hw_T312: Reset polling failed to complete."));
  // The reset goes on to keep the link settings.
  EXPECT_TRUE(hw_.mac.orig_link_settings_stored);
}

// The first reset saves the link settings; the second finds changed registers and writes the saved
// values back. AUTOC returns whole, but AUTOC2 gets back just its upper 16 bits, so the poked
// 0x1234 stays in the lower half.
TEST_F(MerxT312ResetTest, LaterResetsRestoreTheSavedLinkSettings) {
  Build(MacConfig(true));
  hw_ = MerxRecord(0);
  hw_.force_full_reset = true;  // link resets keep the registers
  ASSERT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  const UINT32 autoc = Peek(MERX_AUTOC);
  const UINT32 autoc2 = Peek(MERX_AUTOC2);

  Poke(MERX_AUTOC, (autoc & ~MERX_AUTOC_LMS_MASK) | MERX_AUTOC_LMS_1G_AN);
  Poke(MERX_AUTOC2, 0x1234);
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_AUTOC), autoc);
  EXPECT_EQ(Peek(MERX_AUTOC2), (autoc2 & 0xFFFF0000) | 0x1234);
}

// merx_init_shared_code chooses the start function from revision_id, so the id must be set before
// it, and the call repeated after the id changes.
TEST_F(MerxT312ResetTest, StartPicksTheRevisionsSequence) {
  Build(MacConfig(true));
  hw_ = MerxRecord(0);
  hw_.revision_id = 0;
  ASSERT_EQ(merx_init_shared_code(&hw_), MERX_SUCCESS);
  ASSERT_EQ(hw_.mac.ops.start_hw, merx_start_hw_rev_0_T312);
  // Set beforehand so that the check below shows the start clearing it.
  hw_.adapter_stopped = true;
  EXPECT_EQ(merx_start_hw(&hw_), MERX_SUCCESS);
  EXPECT_FALSE(hw_.adapter_stopped);
  EXPECT_EQ(hw_.phy.media_type, merx_media_type_fiber);
  EXPECT_EQ(Peek(MERX_CTRL_EXT) & MERX_CTRL_EXT_NS_DIS, MERX_CTRL_EXT_NS_DIS);
  EXPECT_FALSE(hw_.mac.autotry_restart);

  // Any other revision gets the generic start, which arms the laser flap.
  hw_.revision_id = 1;
  ASSERT_EQ(merx_init_shared_code(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.mac.ops.start_hw, merx_start_hw_T312);
  EXPECT_EQ(merx_start_hw(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(hw_.mac.autotry_restart);
}

// ---------------------------------------------------------------------------
// SFP+ set-up.

struct SequenceCase {
  const char* what;
  // Each word carries a register number in its high byte and the value in its low byte: 0x0A5C
  // writes 0x5C to register 0x0A. 0xFFFF ends the list.
  std::vector<uint16_t> script;  // after the skipped first word
  UINT8 analog_0a;
  UINT8 analog_0b;
};

// In the second case the end mark comes first, so the 0x0A5C after it must not be applied and both
// registers stay 0.
const SequenceCase kSequences[] = {
    {"two words", {0x0A5C, 0x0B3D, 0xFFFF}, 0x5C, 0x3D},
    {"an empty list", {0xFFFF, 0x0A5C}, 0, 0},
};

class MerxT312SequenceTest : public T312Test, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(MerxT312SequenceTest, TheModulesSequenceGoesToTheAnalogCoreAndTheLinkToSfi) {
  const SequenceCase& c = GetParam();
  hwxsim::T312Config config = RoleConfig(HWX_T312_SFP_DEVICE_ID);
  config.nvm.assign(0x100, 0xFFFF);
  // The pointer leads to 0x40, but the pairs of module type and sequence offset start one word
  // later, at 0x41. Word 0x43 is still 0xFFFF and follows the single pair.
  config.nvm[0x2B] = 0x40;  // the module list: SR/LR on core 0 at 0x60
  config.nvm[0x41] = merx_sfp_type_srlr_core0;
  config.nvm[0x42] = 0x60;
  config.nvm[0x60] = 0;
  std::copy(c.script.begin(), c.script.end(), config.nvm.begin() + 0x61);
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  ASSERT_EQ(hw_.phy.sfp_type, merx_sfp_type_srlr_core0);
  // A different link mode is put in first, so finding 10G serial afterwards proves that the set-up
  // changed it.
  Poke(MERX_AUTOC, MERX_AUTOC_LMS_1G_AN);

  EXPECT_EQ(hw_.mac.ops.setup_sfp(&hw_), MERX_SUCCESS);
  // Neither case expects 0xFF, so a first read that stored nothing would show.
  UINT8 value = 0xFF;
  merx_read_analog_reg8(&hw_, 0x0A, &value);
  EXPECT_EQ(value, c.analog_0a);
  merx_read_analog_reg8(&hw_, 0x0B, &value);
  EXPECT_EQ(value, c.analog_0b);
  EXPECT_EQ(Peek(MERX_AUTOC) & MERX_AUTOC_LMS_MASK, MERX_AUTOC_LMS_10G_SERIAL);
  EXPECT_EQ(hw_.phy.ops.reset, nullptr);
  // No ownership bit is left behind in the register shared with the firmware.
  EXPECT_EQ(merx_read_reg(&hw_, MERX_SW_FW_SYNC), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lists, MerxT312SequenceTest, ::testing::ValuesIn(kSequences),
                         casenames::ByName());

TEST_F(MerxT312ResetTest, WithoutASequenceListTheSetUpLeavesTheLinkAlone) {
  ASSERT_EQ(Start(RoleConfig(HWX_T312_SFP_DEVICE_ID)), MERX_SUCCESS);
  Poke(MERX_AUTOC, MERX_AUTOC_LMS_1G_AN);
  EXPECT_EQ(merx_setup_sfp_modules_T312(&hw_), MERX_SUCCESS);
  // The sequence test ends in 10G serial mode; here success comes back with the poked mode
  // untouched.
  EXPECT_EQ(Peek(MERX_AUTOC), MERX_AUTOC_LMS_1G_AN);
}

// ---------------------------------------------------------------------------
// EEPROM.

struct ReadCase {
  UINT16 offset;
  UINT16 words;  // 0: a word read
  bool register_path;
};

// The last word read decides the path for the whole request. Sixteen words from 0x3FF0 end at
// 0x3FFF and use the register; from 0x3FF1 they end at 0x4000, so all of them are bit-banged.
TEST_F(MerxT312ResetTest, ReadsBelow0x4000UseTheReadRegister) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_SFP_DEVICE_ID);
  // The part must hold more than 0x4000 words, or the offsets past the boundary would not exist.
  config.eeprom.words = 32768;
  config.nvm.assign(0x4100, 0xFFFF);
  // Each word around the boundary holds its own offset, so the data checked below also proves the
  // right words were read.
  for (UINT32 word = 0x3FF0; word < 0x4010; ++word) config.nvm[word] = static_cast<uint16_t>(word);
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  ASSERT_EQ(merx_init_eeprom_params(&hw_), MERX_SUCCESS);
  ASSERT_EQ(hw_.eeprom.type, merx_eeprom_spi);
  // The path taken is visible just in the function entry traces, so these must be on.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_ENTRY);

  const ReadCase cases[] = {
      {0x3FFF, 0, true}, {0x4000, 0, false}, {0x3FF0, 16, true}, {0x3FF1, 16, false}};
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.offset << " " << c.words);
    // Marks where this case's log begins, so traces of earlier cases are not searched.
    const size_t logged = DriverLog().size();
    std::vector<UINT16> words(c.words == 0 ? 1 : c.words);
    if (c.words == 0)
      EXPECT_EQ(merx_read_eeprom(&hw_, c.offset, words.data()), MERX_SUCCESS);
    else
      EXPECT_EQ(merx_read_eeprom_buffer(&hw_, c.offset, c.words, words.data()), MERX_SUCCESS);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], c.offset + i);
    const std::string log = DriverLog().substr(logged);
    EXPECT_EQ(log.find("Entering merx_read_eerd_buffer_generic") != std::string::npos,
              c.register_path);
    // Both traces are checked, so a read that took both paths would fail as well.
    EXPECT_EQ(log.find("bit_bang") != std::string::npos, !c.register_path);
  }
}

TEST_F(MerxT312ResetTest, ProtectedBlocksComeFromTheGenerationsTable) {
  hwxsim::T312Config config = RoleConfig(HWX_T312_SFP_DEVICE_ID);
  config.nvm.assign(0x100, 0xFFFF);
  ASSERT_EQ(Start(config), MERX_SUCCESS);
  // The count pointer is required; without it the call is refused.
  EXPECT_EQ(merx_get_protected_blocks(&hw_, nullptr, nullptr, merx_type_all, nullptr, 0),
            MERX_ERR_INVALID_ARGUMENT);
  // With every pointer word erased only the two blocks at fixed words count.
  UINT16 count = 0;
  // With no output table and a size of 0, the call still reports how many blocks match.
  EXPECT_EQ(merx_get_protected_blocks(&hw_, nullptr, &count, merx_type_all, nullptr, 0),
            MERX_SUCCESS);
  EXPECT_EQ(count, 2);
  // The type filter narrows the two blocks to one, and the count is overwritten, not added to.
  EXPECT_EQ(merx_get_protected_blocks(&hw_, nullptr, &count, merx_type_preboot_data, nullptr, 0),
            MERX_SUCCESS);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace t312test
