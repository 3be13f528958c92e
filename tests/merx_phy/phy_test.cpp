// PHY access, optical modules and I2C of the 10G shared code on the
// simulated T312: PHY identification over the MDIO addresses, PHY reset and
// register access with their faults, the NVM's PHY initialisation script,
// copper link set-up, and the identification of SFP+ and QSFP+ modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i2c.h"
#include "module3/merx_nvm_records.h"
#include "module3/merx_phy.h"

namespace {

using Words = std::map<UINT16, UINT16>;
using Bytes = std::map<UINT8, UINT8>;

// The second argument of the PHY accesses picks one of the device groups that clause 45 of IEEE
// 802.3 numbers within a PHY. The same register number means something else in each: register 0x10
// is the advertisement only in group 7.
constexpr unsigned kPma = 1;
constexpr unsigned kPhyXs = 4;
constexpr unsigned kAutoNeg = 7;
constexpr unsigned kVendor = 30;

// The media slot is a plain function pointer and can't carry state of its own, so the medium it
// reports lives here. Start sets it from the card's role for each test, and a test may change it
// later to steer the code that branches on media.
merx_media_type media = merx_media_type_fiber;
merx_media_type Media(merx_hw*) { return media; }

// The port's optical-module identification, as the chip code calls it.
MERX_STATUS IdentifySfp(merx_hw* hw) { return hw->phy.ops.identify_sfp(hw); }

// The search goes on one character after each hit, so overlapping matches would count too. The
// retry tests rely on exact counts, which is why their patterns carry enough text to tell the
// retry message from the final one.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A test calls Start once, changes the simulated card through model() or the driver's record
// through hw_, calls the shared code and then compares both sides. The records are filled in here
// by hand, so the tests can bend single fields, such as the MAC type, without touching the card.
class MerxPhyTest : public cardtest::CardTest {
 protected:
  // Builds the card and sets up both ports' records as the adapter layer and
  // the card's generation do.
  void Start(const hwxsim::T312Config& config = {}) {
    // The card has to exist before Open can hand out an adapter for each of its ports.
    Build(config);
    media = config.role == hwxsim::T312Role::kQsfp     ? merx_media_type_fiber_qsfp
            : config.role == hwxsim::T312Role::kCopper ? merx_media_type_copper
                                                       : merx_media_type_fiber;
    // Both ports get a record even though many tests use only port 0, because semaphore bits and
    // the core0 and core1 module kinds differ by port. The ASSERT macros need a function that
    // returns void, which is why Start reports nothing.
    for (UINT32 port = 0; port < 2; ++port) {
      HWX_ADAPTER_HANDLE handle = Open(port);
      ASSERT_NE(handle, nullptr);
      merx_hw& hw = records_[port];
      hw.back = handle;
      hw.hw_addr = static_cast<UINT8*>(_HwxHandleToStructurePtr(handle)->RegisterSet);
      // The IDs go in before merx_init_shared_code, which has nothing else in the record to tell
      // the chip by. The slots are replaced only after that call, as it fills the operation tables
      // and would overwrite them.
      hw.vendor_id = HWX_MAKER_VENDOR_ID;
      hw.device_id = config.device;
      ASSERT_EQ(merx_init_shared_code(&hw), MERX_SUCCESS);
      // The generic identification, not the one the T312 set-up installs.
      hw.phy.ops.identify = merx_identify_phy_generic;
      // With this slot replaced, the medium follows the test's variable and not the device ID, so
      // a test can present another medium on the same card.
      hw.mac.ops.get_media_type = Media;
      hw.mac.ops.get_device_caps = merx_get_device_caps_generic;
      hw.mac.ops.set_lan_id(&hw);
    }
    // Device capabilities: only tested modules.
    SetNvm({{0x2C, 0}});
  }

  // The default address 1 is also the one that the register and script tests expect or write into
  // the record. A test that wants to see the address scan at work passes another.
  static hwxsim::T312Config Copper(uint8_t address = 1) {
    hwxsim::T312Config config;
    config.role = hwxsim::T312Role::kCopper;
    config.phy.address = address;
    return config;
  }

  // Replaces the NVM: these words, the rest erased.
  void SetNvm(const Words& words) {
    // Erased words read 0xFFFF, which the module code takes as a missing pointer or the end of a
    // list. The image keeps the size of the simulated part, and at() throws for a word beyond it.
    std::vector<uint8_t> bytes(model().eeprom().bytes().size(), 0xFF);
    for (const auto& [offset, word] : words) {
      // Words are stored low byte first at twice their offset: word 0x2C goes to bytes 0x58 and
      // 0x59.
      bytes.at(2 * offset) = word & 0xFF;
      bytes.at(2 * offset + 1) = word >> 8;
    }
    model().eeprom().Load(bytes);
  }

  // Forgets what identification found.
  void Forget(merx_hw& hw) {
    // Identification leaves its result in the record, and a later call may build on it. The
    // table-driven tests therefore clear it before each case, so that no case passes on what the
    // one before it found.
    hw.phy.type = merx_phy_unknown;
    hw.phy.id = 0;
    hw.phy.sfp_type = merx_sfp_type_unknown;
    hw.phy.sfp_setup_needed = false;
  }

  // The MDIO PHY of port 0. Each test that uses it starts a card in the copper role first.
  hwxsim::MdioPhy& phy() { return *model().phy(0); }

  // Zero-initialised, so fields that Start does not set begin as null or 0. The reference below
  // binds to the first element and therefore has to follow the array.
  std::array<merx_hw, 2> records_{};
  merx_hw& hw_ = records_[0];
};

// ---------------------------------------------------------------------------
// PHY identification, reset and registers.

TEST_F(MerxPhyTest, IdentificationFindsThePhyAndClassifiesItsIdentifier) {
  // Address 5 makes the scan pass several silent addresses before it finds the PHY, so a result of
  // 5 can't be a default of zero.
  Start(Copper(5));
  struct Case {
    const char* what;
    UINT32 identifier;
    UINT16 extended;
    UINT32 nw_mng_if_sel;
    MERX_STATUS status;
    merx_phy_type type;
  };
  // The low four bits of the identifier are the revision and take no part in the table lookup. An
  // identifier outside the table is judged by the extended abilities: 0x0020 or 0x0004 makes it
  // copper, other bits leave it generic. A non-zero nw_mng_if_sel names the one address to probe
  // from bit 3 up: 0x28 >> 3 is 5, where the PHY answers, and 0x30 >> 3 is 6, where none does.
  const Case cases[] = {
      {"table: tn", 0x00A19412, 0, 0, MERX_SUCCESS, merx_phy_tn},
      {"table: aq", 0x03A1B425, 0, 0, MERX_SUCCESS, merx_phy_aq},
      {"table: maker's external", 0x01F3A201, 0, 0, MERX_SUCCESS, merx_phy_t315em_ext_t},
      {"unknown, 1000BASE-T", 0x12345670, 0x0020, 0, MERX_SUCCESS, merx_phy_cu_unknown},
      {"unknown, 10GBASE-T", 0x12345670, 0x0004, 0, MERX_SUCCESS, merx_phy_cu_unknown},
      {"unknown, no copper", 0x12345670, 0x0001, 0, MERX_SUCCESS, merx_phy_generic},
      {"only address 5 probed", 0x00A19410, 0, 0x28, MERX_SUCCESS, merx_phy_tn},
      {"only address 6 probed", 0x00A19410, 0, 0x30, MERX_ERR_PHY_ADDR_INVALID, merx_phy_unknown},
  };
  for (const Case& c : cases) {
    // Registers 2 and 3 hold the halves of the identifier: 0x00A19412 is split into 0x00A1 and
    // 0x9412.
    phy().Set(kPma, 2, c.identifier >> 16);
    phy().Set(kPma, 3, c.identifier & 0xFFFF);
    phy().Set(kPma, 0xB, c.extended);
    Forget(hw_);
    hw_.phy.nw_mng_if_sel = c.nw_mng_if_sel;
    EXPECT_EQ(merx_identify_phy(&hw_), c.status) << c.what;
    EXPECT_EQ(hw_.phy.type, c.type) << c.what;
    // After a failed scan there is no address, identifier or revision to compare.
    if (c.status != MERX_SUCCESS) continue;
    EXPECT_EQ(hw_.phy.addr, 5u) << c.what;
    // For 0x00A19412 the record keeps 0x00A19410 as the identifier and 2 as the revision.
    EXPECT_EQ(hw_.phy.id, c.identifier & ~0xFu) << c.what;
    EXPECT_EQ(hw_.phy.revision, c.identifier & 0xF) << c.what;
  }
  // Each port has its own PHY bit in the semaphore shared with the firmware, bit 1 for port 0 and
  // bit 2 for port 1. Port 1's identification result does not matter here, only the mask it leaves
  // behind.
  EXPECT_EQ(hw_.phy.phy_semaphore_mask, 0x2u);
  merx_identify_phy(&records_[1]);
  EXPECT_EQ(records_[1].phy.phy_semaphore_mask, 0x4u);
}

TEST_F(MerxPhyTest, NoPhyOnTheCardsSfpPorts) {
  // The probes are counted by their entry messages, so these have to be switched on before
  // identification runs.
  HwxEnableDebugPrint(0x10000);
  Start();
  // A stale address shows that a failed scan puts the field back to 0 and does not leave an old or
  // last-tried value.
  hw_.phy.addr = 9;
  EXPECT_EQ(merx_identify_phy(&hw_), MERX_ERR_PHY_ADDR_INVALID);
  EXPECT_EQ(hw_.phy.addr, 0u);
  EXPECT_EQ(hw_.phy.type, merx_phy_unknown);
  // One probe for each of the 32 addresses that MDIO's five address bits allow.
  EXPECT_EQ(Count(DriverLog(), "Entering merx_probe_phy\n"), 32u);

  // T315 assumes its default PHY.
  Forget(hw_);
  // Only the record's MAC type changes; the card still has no PHY. The same fruitless scan now
  // ends in success with a default identifier, which must map back to the same PHY type.
  hw_.mac.type = merx_mac_T315;
  EXPECT_EQ(merx_identify_phy(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.type, merx_phy_aq);
  EXPECT_EQ(hw_.phy.addr, 0u);
  EXPECT_EQ(merx_get_phy_type_from_id(hw_.phy.id), merx_phy_aq);
}

TEST_F(MerxPhyTest, RegisterAccessAndItsFaults) {
  Start(Copper());
  // The arguments are register, device group and value, while the simulated PHY takes the group
  // first.
  ASSERT_EQ(merx_write_phy_reg(&hw_, 0x10, kAutoNeg, 0x0DE1), MERX_SUCCESS);
  EXPECT_EQ(phy().Get(kAutoNeg, 0x10), 0x0DE1);
  UINT16 value = 0;
  ASSERT_EQ(merx_read_phy_reg(&hw_, 3, kPma, &value), MERX_SUCCESS);
  // Register 3 is the low half of the identifier the simulated PHY starts with.
  EXPECT_EQ(value, 0x9410);
  EXPECT_EQ(hw_.phy.addr, 1u) << "identified first";

  // Firmware holds the port's PHY bit.
  model().HoldSemaphore(hwxsim::t312::kSwFwSync, 0x2 << 5, hwxsim::t312::kForever);
  // The firmware's bits lie five above the software's, so 0x2 << 5 is the firmware's claim on port
  // 0's PHY. Port 1 uses 0x4 and gets through at the same time, which shows that the lock is taken
  // per port.
  EXPECT_EQ(merx_read_phy_reg(&hw_, 3, kPma, &value), MERX_ERR_SWFW_SYNC);
  EXPECT_EQ(merx_write_phy_reg(&records_[1], 0x10, kAutoNeg, 1), MERX_SUCCESS) << "port 1's bit";
  // A hold time of 0 ends the firmware's claim; otherwise the next checks would stop at the
  // semaphore and never reach the stuck MDIO command.
  model().HoldSemaphore(hwxsim::t312::kSwFwSync, 0x2 << 5, 0);

  model().StickMdioBusy(true);
  EXPECT_EQ(merx_read_phy_reg(&hw_, 3, kPma, &value), MERX_ERR_PHY);
  EXPECT_EQ(merx_write_phy_reg(&hw_, 0x10, kAutoNeg, 2), MERX_ERR_PHY);
  // The value written at the start is still there, so the write that timed out did not reach the
  // PHY.
  EXPECT_EQ(phy().Get(kAutoNeg, 0x10), 0x0DE1);
}

// Resets the PHY after changing one of its registers; whether the register
// went back to its reset value tells whether the reset ran.
void ExpectReset(merx_hw* hw, hwxsim::MdioPhy& phy, MERX_STATUS status, bool reset) {
  // The status alone can't tell a reset from a skipped one, because a skipped reset also reports
  // success. The register's reset value is 0, so 0x1234 survives exactly when no reset ran.
  phy.Set(kAutoNeg, 0x10, 0x1234);
  EXPECT_EQ(merx_reset_phy(hw), status);
  EXPECT_EQ(phy.Get(kAutoNeg, 0x10) == 0, reset);
}

TEST_F(MerxPhyTest, ResetRunsUntilThePhyComesOutOfIt) {
  Start(Copper());
  ExpectReset(&hw_, phy(), MERX_SUCCESS, true);
  // Bit 15 of the control register is the reset bit, which the PHY clears when it is done. The
  // driver must not return success while it is still set.
  EXPECT_EQ(phy().Get(kPhyXs, 0) & 0x8000, 0);
}

TEST_F(MerxPhyTest, ResetOfAPhyThatStaysInResetFails) {
  hwxsim::T312Config config = Copper();
  config.phy.resetNanoseconds = 10000000000;  // past 30 polls of 100 ms
  Start(config);
  // The registers do fall back, since the reset itself was started; only the wait of 30 times 100
  // ms, 3 s in all, runs out before the PHY's 10 s.
  ExpectReset(&hw_, phy(), MERX_ERR_RESET_FAILED, true);
}

TEST_F(MerxPhyTest, ResetIsSkippedUnderTheManageabilityVeto) {
  hwxsim::T312Config config = Copper();
  // The veto belongs to the simulated firmware's configuration, so it is put in before the card is
  // built.
  config.manageability.mmngc = hwxsim::t312::kMngVeto;
  Start(config);
  ExpectReset(&hw_, phy(), MERX_SUCCESS, false);
}

TEST_F(MerxPhyTest, ResetIsSkippedOverTemperatureUnlessAsked) {
  Start(Copper());
  // The copper board flagged for the over-temperature check.
  hw_.device_id = 0x7319;
  // Bit 3 of this register is the PHY's over-temperature alarm. The check looks at it only for the
  // device ID set above, which is changed after Start so that the operation tables stay those of
  // the ordinary card.
  phy().Set(kPma, 0x9005, 0x0008);
  EXPECT_EQ(merx_tn_check_overtemp(&hw_), MERX_ERR_OVERTEMP);
  ExpectReset(&hw_, phy(), MERX_SUCCESS, false);
  hw_.phy.reset_if_overtemp = true;
  ExpectReset(&hw_, phy(), MERX_SUCCESS, true);
  hw_.device_id = HWX_T312_SFP_DEVICE_ID;
  // The reset has put the PHY's registers back, so the alarm is raised again. Without it the last
  // check would succeed for want of an alarm and say nothing about the device ID.
  phy().Set(kPma, 0x9005, 0x0008);
  EXPECT_EQ(merx_tn_check_overtemp(&hw_), MERX_SUCCESS) << "only the flagged board";
}

// ---------------------------------------------------------------------------
// The NVM's initialisation sequences.

constexpr UINT16 kList = 0x200;
// Word offsets in the NVM, apart from each other and from the pointer words, so that list and
// script can't overlap.
constexpr UINT16 kScript = 0x300;

// A list with the SR/LR script of port 0 and a direct-attach entry without
// a script, and the script's words after its skipped first word.
Words SequenceNvm(const std::vector<UINT16>& script) {
  // Word 0x2B points to the list. The word at the list's own start is skipped and stays erased
  // here; after it come pairs of module kind and script offset, ended by 0xFFFF. The direct-attach
  // pair comes first, so the lookup has to step over it to reach SR/LR, and its offset 0 stands
  // for no script.
  Words words = {{0x2B, kList},        {kList + 1, merx_sfp_type_da_cu_core0},
                 {kList + 2, 0},       {kList + 3, merx_sfp_type_srlr_core0},
                 {kList + 4, kScript}, {kList + 5, 0xFFFF},
                 {kScript, 0xABCD}};
  for (size_t i = 0; i < script.size(); ++i) words[kScript + 1 + i] = script[i];
  return words;
}

TEST_F(MerxPhyTest, SequenceLookupByModuleKind) {
  Start();
  struct Case {
    merx_sfp_type type;
    bool list;
    MERX_STATUS status;
  };
  // Several kinds share one entry: 1G SX, ER and active limiting cables on core 0 are looked up as
  // SR/LR of core 0. The list has no core 1 entry, so the core 1 kinds run to its end and are
  // refused. The passive cable is found, but its offset 0 refuses it as well.
  const Case cases[] = {
      {merx_sfp_type_srlr_core0, true, MERX_SUCCESS},
      {merx_sfp_type_1g_sx_core0, true, MERX_SUCCESS},
      {merx_sfp_type_er_core0, true, MERX_SUCCESS},
      {merx_sfp_type_da_act_lmt_core0, true, MERX_SUCCESS},
      {merx_sfp_type_srlr_core1, true, MERX_ERR_SFP_NOT_SUPPORTED},
      {merx_sfp_type_1g_lx_core1, true, MERX_ERR_SFP_NOT_SUPPORTED},
      {merx_sfp_type_da_cu_core0, true, MERX_ERR_SFP_NOT_SUPPORTED},
      {merx_sfp_type_unknown, true, MERX_ERR_SFP_NOT_SUPPORTED},
      {merx_sfp_type_not_present, true, MERX_ERR_SFP_NOT_PRESENT},
      {merx_sfp_type_srlr_core0, false, MERX_ERR_SFP_NO_INIT_SEQ_PRESENT},
  };
  for (const Case& c : cases) {
    SetNvm(c.list ? SequenceNvm({}) : Words{});
    hw_.phy.sfp_type = c.type;
    UINT16 list = 0;
    UINT16 script = 0;
    EXPECT_EQ(merx_get_sfp_init_sequence_offsets(&hw_, &list, &script), c.status) << c.type;
    if (c.status == MERX_SUCCESS) {
      // The lookup returns the position of the word that holds the script's offset, one past the
      // kind it matched: the kind is at kList + 3, so the answer is kList + 4.
      EXPECT_EQ(list, kList + 4) << c.type;
      EXPECT_EQ(script, kScript) << c.type;
    }
  }
}

TEST_F(MerxPhyTest, NlResetRunsTheScript) {
  Start(Copper());
  struct Case {
    const char* what;
    std::vector<UINT16> script;
    MERX_STATUS status;
    const char* line;
  };
  // The top four bits of a script word give its type and the lower twelve its value. 0xF000 is a
  // control word that lets the script go on, 0x0005 a delay of 5 ms, 0x1002 announces two data
  // words for the registers from 0xC000 on, and 0xFFFF ends the script. Type 3 in 0x3000 is not
  // known, and 0xF001 is a control word with a value that is not known.
  const Case cases[] = {
      {"delay and data",
       {0xF000, 0x0005, 0x1002, 0xC000, 0x1234, 0x5678, 0xFFFF},
       MERX_SUCCESS,
       "DELAY: 5 MS"},
      {"bad type", {0x3000, 0xFFFF}, MERX_ERR_PHY, "Bad control type"},
      {"bad control value", {0xF001, 0xFFFF}, MERX_ERR_PHY, "Bad control value"},
  };
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  for (const Case& c : cases) {
    SetNvm(SequenceNvm(c.script));
    // The first case writes these registers, so they are cleared for each case; otherwise a
    // failing script would appear to have written data.
    phy().Set(kPma, 0xC000, 0);
    phy().Set(kPma, 0xC001, 0);
    // The simulated PHY does not identify itself as an nl PHY, so the record is made to say so.
    // The address must be the one the simulated PHY answers at, and the module kind picks the
    // script from the list.
    hw_.phy.type = merx_phy_nl;
    hw_.phy.id = 0x03429050;
    hw_.phy.addr = 1;
    hw_.phy.sfp_type = merx_sfp_type_srlr_core0;
    // The log keeps growing over the cases. Searching from here on sees only the messages of this
    // case.
    const size_t logged = DriverLog().size();
    EXPECT_EQ(merx_reset_phy_nl(&hw_), c.status) << c.what;
    EXPECT_NE(DriverLog().find(c.line, logged), std::string::npos) << c.what;
    const bool wrote = c.status == MERX_SUCCESS;
    EXPECT_EQ(phy().Get(kPma, 0xC000), wrote ? 0x1234 : 0) << c.what;
    EXPECT_EQ(phy().Get(kPma, 0xC001), wrote ? 0x5678 : 0) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Copper link.

TEST_F(MerxPhyTest, CopperLinkSetUpAdvertisesTheSupportedSpeeds) {
  Start(Copper());
  ASSERT_EQ(merx_identify_phy(&hw_), MERX_SUCCESS);
  // Both 100 Mb/s bits are set beforehand, because link set-up has to take away a speed that was
  // not asked for as well as add the requested ones.
  phy().Set(kAutoNeg, 0x10, 0x0180);
  ASSERT_EQ(
      merx_setup_phy_link_speed(&hw_, MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL, false),
      MERX_SUCCESS);
  // This is what the PHY can do, read from its ability register, and not what was requested: 100
  // Mb/s is in it although only 10 and 1 Gb/s were asked for.
  EXPECT_EQ(hw_.phy.speeds_supported,
            MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_100_FULL);
  // Bit 12 here offers 10 Gb/s, and bit 15 of the vendor register 0xC400 offers 1 Gb/s.
  EXPECT_EQ(phy().Get(kAutoNeg, 0x20), 0x1000);
  EXPECT_EQ(phy().Get(kAutoNeg, 0xC400), 0x8000);
  EXPECT_EQ(phy().Get(kAutoNeg, 0x10), 0) << "100 Mb/s not advertised";

  merx_link_speed speed = 0;
  // Starts as the opposite of the expected answer, so that the check has to write it. The speed is
  // written even without link, as 10 Gb/s.
  bool up = true;
  EXPECT_EQ(merx_check_phy_link_tnx(&hw_, &speed, &up), MERX_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_EQ(speed, MERX_LINK_SPEED_10GB_FULL);
  phy().Set(kVendor, 1, 0x0018);
  EXPECT_EQ(merx_check_phy_link_tnx(&hw_, &speed, &up), MERX_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, MERX_LINK_SPEED_1GB_FULL);

  EXPECT_EQ(merx_set_copper_phy_power(&hw_, false), MERX_SUCCESS);
  // Bit 11 is the low-power bit: set when power is switched off and cleared when it comes back.
  EXPECT_EQ(phy().Get(kVendor, 0), 0x0800);
  EXPECT_EQ(merx_set_copper_phy_power(&hw_, true), MERX_SUCCESS);
  EXPECT_EQ(phy().Get(kVendor, 0), 0);

  // The two version functions read different registers, so each gets its own value and a mix-up
  // would show.
  phy().Set(kVendor, 0x20, 0x0102);
  phy().Set(kVendor, 0xB, 0x0304);
  UINT16 version = 0;
  EXPECT_EQ(merx_get_phy_firmware_version(&hw_, &version), MERX_SUCCESS);
  EXPECT_EQ(version, 0x0102);
  EXPECT_EQ(merx_get_phy_firmware_version_tnx(&hw_, &version), MERX_SUCCESS);
  EXPECT_EQ(version, 0x0304);
}

// ---------------------------------------------------------------------------
// Optical modules.

// SFP+ module bytes: identifier 3 and the given bytes, vendor OUI bytes
// 37-39 from oui.
hwxsim::SfpModuleConfig Sfp(const Bytes& bytes, UINT32 oui = 0x00AABB00) {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = 3;
  // The vendor constants carry the three OUI bytes in their upper 24 bits: 0x00AABB00 gives 0x00,
  // 0xAA and 0xBB, and the lowest byte is not used.
  module.identification[37] = oui >> 24;
  module.identification[38] = oui >> 16 & 0xFF;
  module.identification[39] = oui >> 8 & 0xFF;
  // The given bytes are written last, so a case can override the identifier or the vendor, as the
  // QSFP+ identifier case does with byte 0.
  for (const auto& [offset, value] : bytes) module.identification[offset] = value;
  return module;
}

constexpr UINT32 kAvago = 0x00176A00;
constexpr UINT32 kTyco = 0x00407600;
constexpr UINT32 kFtl = 0x00906500;

TEST_F(MerxPhyTest, SfpModuleBytesGiveItsKindAndTheSupportDecision) {
  hwxsim::T312Config config;
  // Both cages hold a blank module from the start; the loop then only rewrites its bytes and needs
  // no new card per case.
  config.modules = {hwxsim::SfpModuleConfig{}, hwxsim::SfpModuleConfig{}};
  Start(config);
  struct Case {
    const char* what;
    Bytes bytes;
    UINT32 oui;
    UINT32 port;
    bool allow;
    UINT16 caps;
    MERX_STATUS status;
    merx_sfp_type sfp;
    merx_phy_type type;
    UINT32 layer;
  };
  const UINT32 kVarek = MERX_SFF_VENDOR_OUI_VAREK;
  // Byte 3 holds the 10G optics bits, byte 6 the 1G ones and byte 8 the cable kind, with byte 60
  // telling whether an active cable is limiting. SR and LR need the maker's OUI, or else the
  // driver's allow flag or bit 0 of the NVM capabilities. Cables, 1G modules and ER pass with any
  // vendor. A refused module keeps the kind that was found, but its PHY type becomes unsupported.
  const Case cases[] = {
      {"SR, unlisted, port 1",
       {{3, 0x10}},
       0x00AABB00,
       1,
       false,
       0,
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_srlr_core1,
       merx_phy_sfp_unsupported,
       0},
      {"SR, unlisted, allowed",
       {{3, 0x10}},
       0x00AABB00,
       1,
       true,
       0,
       MERX_SUCCESS,
       merx_sfp_type_srlr_core1,
       merx_phy_sfp_unknown,
       MERX_PHYSICAL_LAYER_10GBASE_SR},
      {"SR, unlisted, any module by NVM",
       {{3, 0x10}},
       0x00AABB00,
       0,
       false,
       1,
       MERX_SUCCESS,
       merx_sfp_type_srlr_core0,
       merx_phy_sfp_unknown,
       MERX_PHYSICAL_LAYER_10GBASE_SR},
      {"LR, maker's",
       {{3, 0x20}},
       kVarek,
       0,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_srlr_core0,
       merx_phy_sfp_varek,
       MERX_PHYSICAL_LAYER_10GBASE_LR},
      {"LR, avago",
       {{3, 0x20}},
       kAvago,
       0,
       false,
       0,
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_srlr_core0,
       merx_phy_sfp_unsupported,
       0},
      {"ER",
       {{3, 0x80}},
       0x00AABB00,
       1,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_er_core1,
       merx_phy_sfp_unknown,
       0},
      {"1000BASE-SX",
       {{6, 0x01}},
       0x00AABB00,
       0,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_1g_sx_core0,
       merx_phy_sfp_unknown,
       MERX_PHYSICAL_LAYER_1000BASE_SX},
      {"1000BASE-LX",
       {{6, 0x02}},
       kFtl,
       1,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_1g_lx_core1,
       merx_phy_sfp_ftl,
       0},
      {"1000BASE-T",
       {{6, 0x08}},
       0x00AABB00,
       0,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_1g_cu_core0,
       merx_phy_sfp_unknown,
       MERX_PHYSICAL_LAYER_1000BASE_T},
      {"passive cable, tyco",
       {{8, 0x04}},
       kTyco,
       0,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_da_cu_core0,
       merx_phy_sfp_passive_tyco,
       MERX_PHYSICAL_LAYER_SFP_PLUS_CU},
      {"passive cable, unlisted",
       {{8, 0x04}},
       0x00AABB00,
       1,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_da_cu_core1,
       merx_phy_sfp_passive_unknown,
       MERX_PHYSICAL_LAYER_SFP_PLUS_CU},
      {"active limiting cable, ftl",
       {{8, 0x08}, {60, 0x04}},
       kFtl,
       0,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_da_act_lmt_core0,
       merx_phy_sfp_ftl_active,
       MERX_PHYSICAL_LAYER_SFP_ACTIVE_DA},
      {"active cable, not limiting",
       {{8, 0x08}},
       0x00AABB00,
       0,
       false,
       0,
       MERX_SUCCESS,
       merx_sfp_type_unknown,
       merx_phy_sfp_active_unknown,
       MERX_PHYSICAL_LAYER_SFP_ACTIVE_DA},
      {"no compliance",
       {},
       0x00AABB00,
       0,
       false,
       0,
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_unknown,
       merx_phy_sfp_unsupported,
       0},
      {"QSFP+ identifier",
       {{0, 0x0D}, {3, 0x10}},
       kVarek,
       0,
       false,
       0,
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_unknown,
       merx_phy_sfp_unsupported,
       0},
  };
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  for (const Case& c : cases) {
    SetNvm({{0x2C, c.caps}});
    model().module(c.port)->identification() = Sfp(c.bytes, c.oui).identification;
    merx_hw& hw = records_[c.port];
    Forget(hw);
    hw.allow_unsupported_sfp = c.allow;
    const size_t logged = DriverLog().size();
    EXPECT_EQ(IdentifySfp(&hw), c.status) << c.what;
    EXPECT_EQ(hw.phy.sfp_type, c.sfp) << c.what;
    EXPECT_EQ(hw.phy.type, c.type) << c.what;
    // The warning belongs to modules admitted by the driver's allow flag. A module admitted by the
    // NVM's capability bit passes without it.
    EXPECT_EQ(DriverLog().find("WARNING: Varek", logged) != std::string::npos,
              c.allow && c.status == MERX_SUCCESS)
        << c.what;
    EXPECT_EQ(merx_get_supported_phy_sfp_layer_generic(&hw), c.layer) << c.what;
  }
}

TEST_F(MerxPhyTest, DualRateModulesAreMultispeedAndAChangedKindNeedsSetUp) {
  hwxsim::T312Config config;
  // Both a 10G and a 1G bit are set, which together mark the module as able to run at two speeds.
  config.modules[0] = Sfp({{3, 0x10}, {6, 0x01}}, MERX_SFF_VENDOR_OUI_VAREK);
  Start(config);
  EXPECT_EQ(IdentifySfp(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(hw_.phy.multispeed_fiber);
  EXPECT_TRUE(hw_.phy.sfp_setup_needed);
  // Stands for a finished set-up. Forget is not called here: it would reset the remembered kind,
  // and the second identification would then count as a change.
  hw_.phy.sfp_setup_needed = false;
  EXPECT_EQ(IdentifySfp(&hw_), MERX_SUCCESS);
  EXPECT_FALSE(hw_.phy.sfp_setup_needed) << "same kind again";
}

TEST_F(MerxPhyTest, AnEmptyCageIsProbedTenTimesAndReportedNotPresent) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  Start();
  EXPECT_EQ(IdentifySfp(&hw_), MERX_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw_.phy.sfp_type, merx_sfp_type_not_present);
  EXPECT_EQ(hw_.phy.type, merx_phy_unknown);
  const std::string log = DriverLog();
  // Ten attempts give nine retry messages and one final message without a retry.
  EXPECT_EQ(Count(log, "I2C byte read error - Retrying.\n"), 9u);
  EXPECT_EQ(Count(log, "I2C byte read error.\n"), 1u);
  EXPECT_EQ(merx_get_supported_phy_sfp_layer_generic(&hw_), 0u);

  // The presence probe gets ten attempts on every generation.
  hw_.mac.type = merx_mac_T315;
  // The presence probe is byte 0 at device address 0xA0 and nothing else; a read of byte 1 at the
  // same address already counts as an ordinary read.
  EXPECT_TRUE(merx_is_sfp_probe(&hw_, 0, 0xA0));
  EXPECT_FALSE(merx_is_sfp_probe(&hw_, 1, 0xA0));
  const size_t logged = DriverLog().size();
  UINT8 byte = 0;
  EXPECT_EQ(merx_read_i2c_eeprom(&hw_, 0, &byte), MERX_ERR_I2C);
  EXPECT_EQ(Count(DriverLog().substr(logged), "Retrying"), 9u);
  EXPECT_EQ(merx_read_i2c_eeprom(&hw_, 1, &byte), MERX_ERR_I2C);
  // The count runs on from the read before: nine retries from the probe plus two from a read of
  // three attempts make 11.
  EXPECT_EQ(Count(DriverLog().substr(logged), "Retrying"), 11u) << "T315: three attempts";
}

TEST_F(MerxPhyTest, AModuleThatStopsAnsweringMidReadIsNotPresent) {
  hwxsim::T312Config config;
  config.modules[0] = Sfp({{3, 0x10}});
  Start(config);
  // The identifier read's three acknowledged bytes, then nothing.
  model().module(0)->StopAcknowledgingAfter(3);
  EXPECT_EQ(IdentifySfp(&hw_), MERX_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw_.phy.sfp_type, merx_sfp_type_not_present);
  EXPECT_EQ(hw_.phy.id, 0u);

  // A bus left in the middle of a transfer is cleared: the next reads work.
  model().module(0)->StopAcknowledgingAfter(std::nullopt);
  Forget(hw_);
  // The module answers again and is refused for its unlisted vendor. That status is only reached
  // once the compliance and vendor bytes have been read, so the bus is working.
  EXPECT_EQ(IdentifySfp(&hw_), MERX_ERR_SFP_NOT_SUPPORTED);
  EXPECT_EQ(hw_.phy.sfp_type, merx_sfp_type_srlr_core0);
}

TEST_F(MerxPhyTest, AModuleThatStretchesTheClockIsWaitedFor) {
  hwxsim::T312Config config;
  config.modules[0] = Sfp({{3, 0x10}}, MERX_SFF_VENDOR_OUI_VAREK);
  config.modules[0]->stretchNanoseconds = 100000;  // 100 µs after each byte
  Start(config);
  // Success needs the right identifier, compliance and vendor bytes. A driver that did not wait
  // for the clock line to go high would sample wrong bits and fail on one of them.
  EXPECT_EQ(IdentifySfp(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.type, merx_phy_sfp_varek);
}

TEST_F(MerxPhyTest, I2cBytesWrittenReadBack) {
  hwxsim::T312Config config;
  config.modules[0] = Sfp({});
  Start(config);
  EXPECT_EQ(merx_write_i2c_eeprom(&hw_, 0x80, 0x5A), MERX_SUCCESS);
  EXPECT_EQ(model().module(0)->identification()[0x80], 0x5A);
  // The diagnostics bytes sit at a second device address of the module. Offset 110 is set there
  // only, so the right value shows that the read did not go to the identification bytes.
  model().module(0)->diagnostics()[110] = 0x08;
  UINT8 byte = 0;
  EXPECT_EQ(hw_.phy.ops.read_i2c_sff8472(&hw_, 110, &byte), MERX_SUCCESS);
  EXPECT_EQ(byte, 0x08);
  EXPECT_EQ(merx_read_i2c_byte_unlocked(&hw_, 0x80, 0xA0, &byte), MERX_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  // Nobody at the combined-frame device.
  UINT16 word = 0;
  EXPECT_EQ(merx_read_i2c_combined_generic_int(&hw_, 0xB0, 0x1234, &word, true), MERX_ERR_I2C);
  EXPECT_EQ(merx_write_i2c_combined_generic_int(&hw_, 0xB0, 0x1234, 1, false), MERX_ERR_I2C);

  // One's complement addition brings the carry back in at the bottom: 0xFF + 0x02 is 0x101, so
  // 0x01 plus the carry gives 0x02. 0xFF + 0x00 has no carry and stays 0xFF.
  const struct {
    UINT8 a, b, sum;
  } sums[] = {{0xFF, 0x02, 0x02}, {0x01, 0x02, 0x03}, {0x80, 0x80, 0x01}, {0xFF, 0x00, 0xFF}};
  for (const auto& s : sums) EXPECT_EQ(merx_ones_comp_byte_add(s.a, s.b), s.sum);
}

TEST_F(MerxPhyTest, QsfpModuleBytesGiveItsKind) {
  hwxsim::T312Config config;
  config.device = HWX_T312_QSFP_DEVICE_ID;
  config.role = hwxsim::T312Role::kQsfp;
  config.modules[0] = hwxsim::SfpModuleConfig{};
  Start(config);
  struct Case {
    const char* what;
    Bytes bytes;
    MERX_STATUS status;
    merx_sfp_type sfp;
    merx_phy_type type;
  };
  // QSFP+ modules keep the vendor OUI at bytes 165 to 167, not at 37 to 39 as SFP+ modules do.
  const Bytes kVarek = {{165, 0x00}, {166, 0x1F}, {167, 0x3A}};
  auto with = [](Bytes bytes, const Bytes& more) {
    bytes.insert(more.begin(), more.end());
    return bytes;
  };
  // Byte 131 holds the compliance bits. Where it is empty, the connector in byte 130 and the cable
  // length in byte 146 decide: connector 0x23 with length 3 is taken as an active cable, while
  // connector 0x07 with the same length is refused. As with SFP+, SR and LR depend on the vendor.
  const Case cases[] = {
      {"passive copper",
       {{0, 0x0D}, {131, 0x08}},
       MERX_SUCCESS,
       merx_sfp_type_da_cu_core0,
       merx_phy_qsfp_passive_unknown},
      {"active cable",
       {{0, 0x0D}, {131, 0x01}},
       MERX_SUCCESS,
       merx_sfp_type_da_act_lmt_core0,
       merx_phy_qsfp_active_unknown},
      {"fixed copper cable",
       {{0, 0x0D}, {130, 0x23}, {146, 3}},
       MERX_SUCCESS,
       merx_sfp_type_da_act_lmt_core0,
       merx_phy_qsfp_active_unknown},
      {"separable connector",
       {{0, 0x0D}, {130, 0x07}, {146, 3}},
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_unknown,
       merx_phy_sfp_unsupported},
      {"SR, maker's", with({{0, 0x0D}, {131, 0x10}}, kVarek), MERX_SUCCESS,
       merx_sfp_type_srlr_core0, merx_phy_qsfp_varek},
      {"LR, unlisted",
       {{0, 0x0D}, {131, 0x20}},
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_srlr_core0,
       merx_phy_sfp_unsupported},
      {"SFP identifier",
       {{0, 0x03}, {131, 0x10}},
       MERX_ERR_SFP_NOT_SUPPORTED,
       merx_sfp_type_unknown,
       merx_phy_sfp_unsupported},
  };
  for (const Case& c : cases) {
    auto& bytes = model().module(0)->identification();
    // Cases name only the bytes they need, so the module is blanked first; a compliance bit left
    // from an earlier case would change the result.
    bytes.fill(0);
    for (const auto& [offset, value] : c.bytes) bytes[offset] = value;
    Forget(hw_);
    EXPECT_EQ(IdentifySfp(&hw_), c.status) << c.what;
    EXPECT_EQ(hw_.phy.sfp_type, c.sfp) << c.what;
    EXPECT_EQ(hw_.phy.type, c.type) << c.what;
  }
  // Through the module slot by media; other media have no module.
  Forget(hw_);
  // The card stays a QSFP+ card; only the reported medium changes, and the function refuses before
  // it looks at the module.
  media = merx_media_type_copper;
  EXPECT_EQ(merx_identify_module_generic(&hw_), MERX_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw_.phy.sfp_type, merx_sfp_type_not_present);
}

}  // namespace
