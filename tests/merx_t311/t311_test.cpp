// The T311 generation's operations on the simulated card in its T311
// personality: the operation tables, media and physical layer of every ID,
// link capabilities, set-up, start and check, flow control, packet buffers,
// the VLAN and pool tables, the bus settings, the module read through the nl
// PHY, the LAN identifier fix-up and both resets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "hwxsim/t312.h"
#include "module3/merx_T311.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_phy.h"

namespace {

using ::testing::HasSubstr;

namespace t312 = hwxsim::t312;

// The tests that look for a driver message switch this mask on first, and FlushedLog prints with
// it too.
constexpr UINT32 kDetailMask = 0x40;
constexpr UINT16 kSr = 0x7301;         // fixed optics, 10GBASE-SR
constexpr UINT16 kNl = 0x7303;         // SFP+ cage behind an nl PHY
constexpr UINT16 kCopper = 0x7307;     // tn PHY
constexpr UINT16 kValidated = 0x7308;  // tn PHY, link validated
constexpr UINT16 kBackplane = 0x730B;
// The 0x02 in the first byte marks the address as locally administered. The bytes all differ, so a
// wrong byte order shows up in the comparisons.
const hwxsim::MacAddress kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// A 10GBASE-SR module of the maker, with a diagnostics byte to read.
hwxsim::SfpModuleConfig SrModule() {
  hwxsim::SfpModuleConfig module;
  module.identification[0] = 3;
  // Bit 4 of byte 3 is 10GBASE-SR. The diagnostics value differs from it, so a read sent to the
  // wrong one of the module's two device addresses gives the wrong byte.
  module.identification[3] = 0x10;
  module.identification[37] = MERX_SFF_VENDOR_OUI_VAREK >> 24;
  module.identification[38] = MERX_SFF_VENDOR_OUI_VAREK >> 16 & 0xFF;
  module.identification[39] = MERX_SFF_VENDOR_OUI_VAREK >> 8 & 0xFF;
  module.diagnostics[0x60] = 0x5A;
  return module;
}

// A card of the ID: LAN core modules for both ports (port 0's with kMac), an
// SFP+ initialisation sequence for SR modules, the SR module in port 0's
// cage for the nl board.
hwxsim::T312Config T311Config(UINT16 device) {
  hwxsim::T312Config config;
  config.device = device;
  // Words not set below stay erased. A test may overwrite single words of the returned
  // configuration before it builds the card.
  config.nvm.assign(0x200, 0xFFFF);
  // Words 0x9 and 0xA are the pointers to the LAN core modules of ports 0 and 1.
  config.nvm[0x9] = 0x80;
  config.nvm[0xA] = 0x90;
  config.macs[0] = kMac;
  config.nvm[0x2B] = 0x100;              // the list of sequences
  config.nvm[0x101] = merx_sfp_type_sr;  // SR modules
  config.nvm[0x102] = 0x110;             // their sequence
  config.nvm[0x103] = 0xFFFF;            // end of the list
  config.nvm[0x110] = 0x0001;            // skipped
  config.nvm[0x111] = 0xFFFF;            // end of the sequence
  if (device == kNl) config.modules[0] = SrModule();
  return config;
}

// Start builds the card and takes port 0's record; tests then call either the dispatching
// functions or the T311 ones directly and compare registers, the log of bus operations and the
// virtual clock. Values a test puts into hw_ stay in its own copy of the record.
class MerxT311Test : public cardtest::CardTest {
 protected:
  // Builds the card and sets up port 0's record; the PHY initialiser's
  // status.
  MERX_STATUS Start(const hwxsim::T312Config& config) {
    Build(config);
    hw_ = MerxRecord(0);
    // The PHY initialiser is called on its own because it picks the slots that depend on the PHY
    // and, on the nl board, checks the module. Its status therefore tells whether the board
    // accepts what is plugged in.
    if (hw_.phy.ops.init == nullptr) return MERX_OP_NOT_AVAILABLE;
    return hw_.phy.ops.init(&hw_);
  }
  MERX_STATUS Start(UINT16 device) { return Start(T311Config(device)); }
  std::string FlushedLog() {
    // The bare newline ends a line that is still waiting to be completed, so that the driver's
    // last message is in the log before it is read. It only gets through with the detail mask on,
    // which each caller has set.
    HwxMaskedDebugPrint(kDetailMask, "\n");
    return DriverLog();
  }
  // Port 0's register writes since the log was cleared.
  std::vector<hwxsim::Operation> Writes(UINT32 offset) {
    // Only function 0 counts, so accesses by the other port to the same offset don't disturb the
    // numbers.
    return machine_.log().Filter([offset](const hwxsim::Operation& op) {
      return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0 &&
             op.address == offset;
    });
  }
  // Used to show that a refused call changed nothing. Writes to the status register are left out,
  // since they carry no setting.
  size_t AllWrites() {
    return machine_.log()
        .Filter([](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.function == 0 &&
                 op.address != MERX_STATUS_REG;
        })
        .size();
  }
  // 0x6 covers the software's PHY bits of both ports, so a bit taken for the wrong port and left
  // behind is noticed too.
  bool PhySemaphoreFree() { return (merx_read_reg(&hw_, MERX_SW_FW_SYNC) & 0x6) == 0; }

  merx_hw hw_{};
};

// ---------------------------------------------------------------------------
// Tables, media and physical layer.

TEST_F(MerxT311Test, InitialiserFillsTheGenerationsSlotsAndSizes) {
  EXPECT_EQ(Start(kSr), MERX_SUCCESS);
  const merx_mac_operations& mac = hw_.mac.ops;
  EXPECT_EQ(hw_.mac.type, merx_mac_T311EB);
  EXPECT_EQ(hw_.phy.ops.init, &merx_init_phy_ops_T311);
  EXPECT_EQ(mac.reset_hw, &merx_reset_hw_T311);
  EXPECT_EQ(mac.start_hw, &merx_start_hw_T311);
  // These slots stay null on this generation, so a caller has to be ready to find no operation
  // there.
  EXPECT_EQ(mac.set_vlvf, nullptr);
  EXPECT_EQ(mac.flap_tx_laser, nullptr);
  EXPECT_EQ(mac.set_fw_drv_ver, nullptr);
  EXPECT_EQ(mac.get_rtrup2tc, nullptr);
  EXPECT_EQ(mac.check_link, &merx_check_mac_link_T311);
  EXPECT_EQ(mac.setup_link, &merx_setup_mac_link_T311);
  EXPECT_EQ(mac.setup_rxpba, &merx_set_rxpba_T311);
  EXPECT_EQ(mac.fc_enable, &merx_fc_enable_T311);
  EXPECT_EQ(mac.set_vfta, &merx_set_vfta_T311);
  EXPECT_EQ(mac.set_lan_id, &merx_set_lan_id_multi_port_pcie_T311);
  EXPECT_EQ(hw_.phy.ops.read_i2c_eeprom, &merx_read_i2c_eeprom_T311);
  EXPECT_EQ(hw_.phy.ops.read_i2c_sff8472, &merx_read_i2c_sff8472_T311);
  EXPECT_EQ(hw_.mac.num_rar_entries, 16u);
  EXPECT_EQ(hw_.mac.max_rx_queues, 64u);
  EXPECT_EQ(hw_.mac.max_tx_queues, 32u);
  // 128 words of 32 bits make one filter bit for each of the 4096 VLAN identifiers.
  EXPECT_EQ(hw_.mac.vft_size, 128u);
  EXPECT_EQ(hw_.mac.rx_pb_size, 512u);
}

TEST_F(MerxT311Test, RevisionZeroGetsItsOwnReset) {
  hwxsim::T312Config config = T311Config(kSr);
  // The reset slot is chosen by the revision while the record is set up, so the revision has to be
  // in the configuration before Start.
  config.revision = 0;
  Start(config);
  EXPECT_EQ(hw_.mac.ops.reset_hw, &merx_reset_hw_rev_0_T311);
}

struct IdCase {
  UINT16 device;
  merx_media_type media;
  UINT32 layer;
  merx_phy_type phy;
};

// One test for each device ID: Start sets up the slots by the ID, then medium and physical layer
// are asked through the dispatching functions.
class MerxT311IdTest : public MerxT311Test, public ::testing::WithParamInterface<IdCase> {};

TEST_P(MerxT311IdTest, MediaAndPhysicalLayer) {
  const IdCase& c = GetParam();
  EXPECT_EQ(Start(c.device), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.type, c.phy);
  EXPECT_EQ(merx_get_media_type(&hw_), c.media);
  EXPECT_EQ(merx_get_supported_physical_layer(&hw_), c.layer);
}

// For most IDs the layer follows from the ID alone. 0x7303 gets SR from the module that T311Config
// plugs in for it, and a different module would give another layer. The copper boards' 0x7 is a
// mask of three layers.
INSTANTIATE_TEST_SUITE_P(
    Ids, MerxT311IdTest,
    ::testing::Values(
        IdCase{0x7301, merx_media_type_fiber, MERX_PHYSICAL_LAYER_10GBASE_SR, merx_phy_unknown},
        IdCase{0x7302, merx_media_type_fiber, MERX_PHYSICAL_LAYER_10GBASE_SR, merx_phy_unknown},
        IdCase{0x7303, merx_media_type_fiber, MERX_PHYSICAL_LAYER_10GBASE_SR, merx_phy_nl},
        IdCase{0x7304, merx_media_type_fiber, MERX_PHYSICAL_LAYER_10GBASE_SR, merx_phy_unknown},
        IdCase{0x7305, merx_media_type_fiber, MERX_PHYSICAL_LAYER_10GBASE_LR, merx_phy_unknown},
        IdCase{0x7306, merx_media_type_fiber, MERX_PHYSICAL_LAYER_SFP_PLUS_CU, merx_phy_unknown},
        IdCase{0x7307, merx_media_type_copper, 0x7, merx_phy_tn},
        IdCase{0x7308, merx_media_type_copper, 0x7, merx_phy_tn},
        IdCase{0x7309, merx_media_type_cx4, MERX_PHYSICAL_LAYER_10GBASE_CX4, merx_phy_unknown},
        IdCase{0x730A, merx_media_type_cx4, MERX_PHYSICAL_LAYER_10GBASE_CX4, merx_phy_unknown},
        IdCase{0x730B, merx_media_type_backplane,
               MERX_PHYSICAL_LAYER_1000BASE_KX | MERX_PHYSICAL_LAYER_10GBASE_KX4, merx_phy_unknown},
        IdCase{0x730C, merx_media_type_backplane,
               MERX_PHYSICAL_LAYER_1000BASE_KX | MERX_PHYSICAL_LAYER_10GBASE_KX4,
               merx_phy_unknown}),
    [](const auto& info) { return casenames::Hex("Device", info.param.device); });

TEST_F(MerxT311Test, TheNlBoardRefusesAModuleWithoutASequence) {
  hwxsim::T312Config config = T311Config(kNl);
  // The module in the cage is still SR. Its kind is recognised, but the list no longer has an
  // entry for it, and a module without a sequence is refused.
  config.nvm[0x101] = merx_sfp_type_lr;  // the NVM knows only LR modules
  EXPECT_EQ(Start(config), MERX_ERR_SFP_NOT_SUPPORTED);
  // The slot is filled although the initialiser failed, so the nl reset is already in place when
  // the module is refused.
  EXPECT_EQ(hw_.phy.ops.reset, &merx_reset_phy_nl);
}

// ---------------------------------------------------------------------------
// Link.

struct CapabilityCase {
  UINT32 autoc;
  MERX_STATUS status;
  merx_link_speed speed;
  bool autoneg;
};

TEST_F(MerxT311Test, LinkCapabilitiesByLinkMode) {
  Start(kBackplane);
  // The link mode is in bits 13 to 15. Modes 0 to 2 fix the speed by themselves; modes 4 (0x8000)
  // and 6 (0xC000) autonegotiate and take the speeds from the KX and KX4 bits beside them. Modes 3
  // (0x6000) and 5 (0xA000) are not known and give an error.
  for (const CapabilityCase& c : std::vector<CapabilityCase>{
           {0x0000, MERX_SUCCESS, MERX_LINK_SPEED_1GB_FULL, false},
           {0x2000, MERX_SUCCESS, MERX_LINK_SPEED_10GB_FULL, false},
           {0x4000, MERX_SUCCESS, MERX_LINK_SPEED_1GB_FULL, true},
           {0x8000 | MERX_AUTOC_KX4_SUPP, MERX_SUCCESS, MERX_LINK_SPEED_10GB_FULL, true},
           {0xC000 | MERX_AUTOC_KX_SUPP, MERX_SUCCESS, MERX_LINK_SPEED_1GB_FULL, true},
           {0x6000, MERX_ERR_LINK_SETUP, 0, false},
           {0xA000, MERX_ERR_LINK_SETUP, 0, false}}) {
    // With the flag set, the capabilities come from the saved value and not from the register, so
    // each case needs only a change to the record.
    hw_.mac.orig_link_settings_stored = true;
    hw_.mac.orig_autoc = c.autoc;
    merx_link_speed speed = 0;
    bool autoneg = false;
    EXPECT_EQ(merx_get_link_capabilities_T311(&hw_, &speed, &autoneg), c.status) << c.autoc;
    if (c.status != MERX_SUCCESS) continue;
    EXPECT_EQ(speed, c.speed) << c.autoc;
    EXPECT_EQ(autoneg, c.autoneg) << c.autoc;
  }
}

TEST_F(MerxT311Test, MacLinkSetUpOffersTheRequestedBackplaneSpeeds) {
  Start(kBackplane);
  // The card could offer more, but only 1 Gb/s is requested, so KX has to remain and KX4 has to
  // go.
  EXPECT_EQ(merx_setup_mac_link_T311(&hw_, MERX_LINK_SPEED_1GB_FULL, true), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_AUTOC) & (MERX_AUTOC_KX_SUPP | MERX_AUTOC_KX4_SUPP), MERX_AUTOC_KX_SUPP);
  EXPECT_EQ(Peek(MERX_AUTOC) & MERX_AUTOC_KR_SUPP, MERX_AUTOC_KR_SUPP);  // bits 0-29 kept

  // No common speed, or no capabilities at all: -8 and nothing written.
  Poke(MERX_AUTOC, 0xC000 | MERX_AUTOC_KX_SUPP);
  // Drops the writes of the successful set-up above. The Poke below does not show up among the
  // driver's writes, so the empty list at the end speaks for both refused calls.
  machine_.log().Clear();
  EXPECT_EQ(merx_setup_mac_link_T311(&hw_, MERX_LINK_SPEED_100_FULL, false), MERX_ERR_LINK_SETUP);
  // Mode 3 has no capabilities, so the request fails even though it names a speed the board can
  // run.
  Poke(MERX_AUTOC, 0x6000);
  EXPECT_EQ(merx_setup_mac_link_T311(&hw_, MERX_LINK_SPEED_10GB_FULL, false), MERX_ERR_LINK_SETUP);
  EXPECT_TRUE(Writes(MERX_AUTOC).empty());
}

TEST_F(MerxT311Test, AutonegotiationThatNeverCompletesTimesOut) {
  Start(kBackplane);
  model().NeverCompleteAutoNegotiation(true);
  HwxEnableDebugPrint(kDetailMask);
  // Time is the simulation's virtual clock, so the long waits cost nothing and the number of polls
  // can be checked from the time that passed.
  const UINT64 before = machine_.clock().Now();
  EXPECT_EQ(merx_start_mac_link_T311(&hw_, true), MERX_ERR_AUTONEG_NOT_COMPLETE);
  const UINT64 took = machine_.clock().Now() - before;
  // 45 times 100 ms is 4.5 s, and the closing 50 ms make 4.55 s. The upper limit leaves room for
  // less than two more polls.
  EXPECT_GE(took, 4550000000u);  // 45 polls of 100 ms and the last 50 ms
  EXPECT_LT(took, 4700000000u);
  EXPECT_THAT(FlushedLog(),
              HasSubstr("merx_start_mac_link_T311: Autonegotiation did not complete."));
  EXPECT_EQ(Peek(MERX_AUTOC) & MERX_AUTOC_AN_RESTART, 0u);  // the restart was taken

  // The same call succeeds once the partner answers, so the failure before left nothing behind
  // that blocks a new try.
  model().NeverCompleteAutoNegotiation(false);
  EXPECT_EQ(merx_start_mac_link_T311(&hw_, true), MERX_SUCCESS);
}

TEST_F(MerxT311Test, LinkCheckReadsTheT311SpeedBit) {
  Start(kBackplane);
  merx_link_speed speed = 0;
  bool up = false;
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, true), MERX_SUCCESS);
  EXPECT_TRUE(up);
  EXPECT_EQ(speed, MERX_LINK_SPEED_10GB_FULL);
}

// The link counts as up only when a module is there and the PHY has adapted to the signal; lacking
// either, it is down.
struct NlLinkCase {
  bool module;
  bool adapts;
  bool up;
};

class MerxT311NlLinkTest : public MerxT311Test, public ::testing::WithParamInterface<NlLinkCase> {};

TEST_P(MerxT311NlLinkTest, TheNlPhyNeedsLinkAndAdaptation) {
  const NlLinkCase& c = GetParam();
  hwxsim::T312Config config = T311Config(kNl);
  if (!c.module) config.modules[0].reset();
  Start(config);
  model().nlPhy(0)->NeverAdapt(!c.adapts);
  // Limits how often the waiting check looks again, so the cases that never get a link end after a
  // few polls.
  hw_.mac.max_link_up_time = 3;
  for (const bool wait : {false, true}) {
    // Both outputs start with values that differ from the expected ones. 0x1234 is no real speed,
    // so finding it afterwards shows that the speed was not written.
    merx_link_speed speed = 0x1234;
    bool up = !c.up;
    EXPECT_EQ(merx_check_link(&hw_, &speed, &up, wait), MERX_SUCCESS);
    EXPECT_EQ(up, c.up) << wait;
    // The speed only with link; the nl PHY's own link down leaves it.
    EXPECT_EQ(speed, c.up ? MERX_LINK_SPEED_10GB_FULL : 0x1234u) << wait;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, MerxT311NlLinkTest,
                         ::testing::Values(NlLinkCase{true, true, true},
                                           NlLinkCase{true, false, false},
                                           NlLinkCase{false, true, false}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and each must be unique, so both inputs go into the name.
                           return std::string(info.param.module ? "Module" : "NoModule") +
                                  (info.param.adapts ? "Adapting" : "NeverAdapting");
                         });

TEST_F(MerxT311Test, AFailedLinkValidationReportsTheLinkDown) {
  Start(kValidated);
  merx_link_speed speed = 0;
  bool up = false;
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_TRUE(up);

  // The MAC still sees its link, but the PHY never confirms it. The check then reports the link as
  // down with a success status, because the reading itself worked.
  model().NeverReadyPhy(true);
  HwxEnableDebugPrint(kDetailMask);
  const UINT64 before = machine_.clock().Now();
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_FALSE(up);
  // The validation gives up after 50 polls of 100 ms, 5 s of virtual time.
  EXPECT_GE(machine_.clock().Now() - before, 5000000000u);  // 50 polls of 100 ms
  EXPECT_THAT(FlushedLog(),
              HasSubstr("merx_validate_link_ready: Link was indicated but link is down"));
}

// A card gone from the bus reads its link up; the validation's PHY reads
// then fail, and the first ends the 50 polls at once with the link down.
TEST_F(MerxT311Test, AGoneCardEndsTheLinkValidationAtOnce) {
  Start(kValidated);
  model().SetVanished(0, true);
  merx_link_speed speed = 0;
  // Starts as true, so the false expected below has to come from the check.
  bool up = true;
  const UINT64 before = machine_.clock().Now();
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_FALSE(up);
  EXPECT_LT(machine_.clock().Now() - before, 100000000u);  // one poll's 100 ms
}

TEST_F(MerxT311Test, OnlyTheFlaggedCopperIdValidatesItsLink) {
  Start(kCopper);
  // This PHY would fail validation just as in the test above. The link is still reported up,
  // because for this ID the validation is not run.
  model().NeverReadyPhy(true);
  merx_link_speed speed = 0;
  bool up = false;
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_TRUE(up);
}

// ---------------------------------------------------------------------------
// Flow control and packet buffers.

struct FcCase {
  const char* name;
  UINT32 partner;  // link speeds of the far end
  merx_fc_mode requested;
  UINT32 fctrl;  // receive pause
  UINT32 fccfg;  // transmit pause
};

class MerxT311FcTest : public MerxT311Test, public ::testing::WithParamInterface<FcCase> {};

TEST_P(MerxT311FcTest, ModesAtEachSpeed) {
  const FcCase& c = GetParam();
  hwxsim::T312Config config = T311Config(kBackplane);
  // The far end's speed decides the speed of the link, which flow control looks up before it picks
  // the mode.
  config.link.partnerSpeeds = c.partner;
  Start(config);
  hw_.fc.pause_time = 0x680;
  // With negotiation off, the requested mode is used as it stands and does not depend on what the
  // far end offers.
  hw_.fc.disable_fc_autoneg = true;
  hw_.fc.requested_mode = c.requested;
  hw_.fc.high_water[0] = 0x40;
  hw_.fc.low_water[0] = 0x20;
  // The register starts with the priority pause bit, which has to be cleared, and with bit 0,
  // which has nothing to do with flow control and has to survive.
  Poke(MERX_FCTRL, MERX_FCTRL_RPFCE | 0x1);
  EXPECT_EQ(merx_fc_enable(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_FCTRL), MERX_FCTRL_DPF | c.fctrl | 0x1);
  EXPECT_EQ(Peek(MERX_FCCFG), c.fccfg);
  const bool tx = c.fccfg != 0;
  // Water marks are given in KB and written in bytes with the enable bit 31: 0x20 << 10 is 0x8000,
  // so the register reads 0x80008000. Without transmit pause, both thresholds are 0.
  EXPECT_EQ(Peek(MERX_FCRTL_T311(0)), tx ? 0x20u << 10 | 0x80000000u : 0u);
  EXPECT_EQ(Peek(MERX_FCRTH_T311(0)), tx ? 0x40u << 10 | 0x80000000u : 0u);
  // Class 1 has no high water mark, so its threshold stays off even when transmit pause is on.
  EXPECT_EQ(Peek(MERX_FCRTH_T311(1)), 0u);
  // Each register carries the pause time for two traffic classes, one per half: 0x680 becomes
  // 0x06800680. The refresh value checked after the loop is half of it, 0x340, so a new pause
  // frame goes out before the last one expires.
  for (UINT32 i = 0; i < 4; ++i) EXPECT_EQ(Peek(0x3200 + 4 * i), 0x06800680u);
  EXPECT_EQ(Peek(0x32A0), 0x340u);
}

constexpr UINT32 k10G = t312::kSpeed10G;
constexpr UINT32 k1G = t312::kSpeed1G;

// At 1 Gb/s receive pause is not used on this chip: full flow control turns into transmit only,
// and receive pause into none. At 10 Gb/s both directions work as requested.
INSTANTIATE_TEST_SUITE_P(
    Modes, MerxT311FcTest,
    ::testing::Values(FcCase{"RxPauseAt10G", k10G, merx_fc_rx_pause, MERX_FCTRL_RFCE, 0},
                      FcCase{"FullAt10G", k10G, merx_fc_full, MERX_FCTRL_RFCE, 0x8},
                      FcCase{"RxPauseAt1G", k1G, merx_fc_rx_pause, 0, 0},
                      FcCase{"FullAt1G", k1G, merx_fc_full, 0, 0x8},
                      FcCase{"TxPauseAt1G", k1G, merx_fc_tx_pause, 0, 0x8},
                      FcCase{"NoneAt1G", k1G, merx_fc_none, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MerxT311Test, FlowControlRefusesBadSettings) {
  Start(kBackplane);
  hw_.fc.disable_fc_autoneg = true;
  HwxEnableDebugPrint(kDetailMask);
  machine_.log().Clear();
  hw_.fc.pause_time = 0;
  EXPECT_EQ(merx_fc_enable_T311(&hw_), MERX_ERR_INVALID_LINK_SETTINGS);
  hw_.fc.pause_time = 0x100;
  // The water marks only matter with transmit pause, so a mode that includes it has to be set for
  // them to be checked at all.
  hw_.fc.current_mode = merx_fc_full;
  hw_.fc.high_water[2] = 0x10;
  // The low mark must lie below the high one; equal marks are already refused.
  hw_.fc.low_water[2] = 0x10;
  EXPECT_EQ(merx_fc_enable_T311(&hw_), MERX_ERR_INVALID_LINK_SETTINGS);
  // Both refusals come before the first register write, so the old settings stay in force. The
  // count is taken before the third call, which is about the mode only.
  EXPECT_EQ(AllWrites(), 0u);
  // A high mark of 0 switches the class off and its low mark is no longer looked at. That lets the
  // next call get past the water marks and reach the unknown mode.
  hw_.fc.high_water[2] = 0;
  hw_.fc.requested_mode = static_cast<merx_fc_mode>(7);
  EXPECT_EQ(merx_fc_enable_T311(&hw_), MERX_ERR_CONFIG);
  const std::string log = FlushedLog();
  EXPECT_THAT(log, HasSubstr("merx_fc_enable_T311: Invalid water mark configuration"));
  EXPECT_THAT(log, HasSubstr("merx_fc_enable_T311: Flow control param set incorrectly"));
}

TEST_F(MerxT311Test, PacketBuffersByStrategy) {
  Start(kSr);
  // The expected sizes are first for receive buffers 0 to 3, last for 4 to 7 and tx for all eight
  // transmit buffers.
  struct Case {
    INT32 buffers;
    INT32 strategy;
    UINT32 first;
    UINT32 last;
    UINT32 tx;
  };
  // Strategy 1 favours the lower half: 4 times 80 KB (0x14000) plus 4 times 48 KB (0xC000) is 512
  // KB, the whole receive memory. The other strategies give eight equal parts of 64 KB, even when
  // only 4 buffers are asked for. With 0 buffers nothing is written and the marker stays.
  for (const Case& c :
       {Case{0, 1, 0x7C00, 0x7C00, 0x7C00}, Case{8, 1, 0x14000, 0xC000, 0xA000},
        Case{8, 0, 0x10000, 0x10000, 0xA000}, Case{4, 5, 0x10000, 0x10000, 0xA000}}) {
    // The marker of a size left alone lies in the KB field, the only bits
    // the first generation's packet-buffer size registers keep.
    for (UINT32 i = 0; i < 8; ++i) {
      Poke(MERX_RXPBSIZE(i), 0x7C00);
      Poke(MERX_TXPBSIZE(i), 0x7C00);
    }
    merx_set_rxpba_T311(&hw_, c.buffers, 64, c.strategy);
    for (UINT32 i = 0; i < 8; ++i) {
      EXPECT_EQ(Peek(MERX_RXPBSIZE(i)), i < 4 ? c.first : c.last) << c.buffers << " " << i;
      EXPECT_EQ(Peek(MERX_TXPBSIZE(i)), c.tx) << c.buffers << " " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// VLAN and pool tables.

TEST_F(MerxT311Test, VlanFilterAndPoolNibbles) {
  Start(kSr);
  struct Case {
    UINT32 vlan;
    UINT32 pool;
    bool on;
    MERX_STATUS status;
    UINT32 filter;  // word offset
    UINT32 bit;
    UINT32 pools;  // pool word offset
    UINT32 shift;
  };
  // VLAN 4095 is bit 31 of filter word 127. Its pool nibble lies in the table for byte 3 of that
  // word, (4095 >> 3) & 3, hence 0x600, at shift 4 * (4095 & 7) = 28. VLAN 100 is word 3, bit 4,
  // byte 0, shift 16. The last two rows are just past the limits of 4095 for the VLAN and 15 for
  // the pool.
  for (const Case& c : std::vector<Case>{
           {4095, 0xA, true, MERX_SUCCESS, 0xA000 + 4 * 127, 1u << 31, 0xA200 + 0x600 + 4 * 127,
            28},
           {100, 5, true, MERX_SUCCESS, 0xA000 + 4 * 3, 1u << 4, 0xA200 + 0 + 4 * 3, 16},
           {100, 5, false, MERX_SUCCESS, 0xA000 + 4 * 3, 0, 0xA200 + 4 * 3, 16},
           {4096, 1, true, MERX_ERR_PARAM, 0, 0, 0, 0},
           {7, 16, true, MERX_ERR_PARAM, 0, 0, 0, 0}}) {
    machine_.log().Clear();
    // All bits set around the nibble show whether the call replaces only its own four bits.
    if (c.pools != 0) Poke(c.pools, 0xFFFFFFFF);
    EXPECT_EQ(merx_set_vfta_T311(&hw_, c.vlan, c.pool, c.on, false), c.status) << c.vlan;
    if (c.status != MERX_SUCCESS) {
      EXPECT_EQ(AllWrites(), 0u) << c.vlan;
      continue;
    }
    EXPECT_EQ(Peek(c.filter), c.bit) << c.vlan;
    // For VLAN 4095 and pool 0xA the word becomes 0xAFFFFFFF. Taking a VLAN out clears its filter
    // bit but still writes the pool nibble, as the third row shows.
    EXPECT_EQ(Peek(c.pools), ~(0xFu << c.shift) | c.pool << c.shift) << c.vlan;
  }

  // Clearing has to reach the pool words too, including those in the last of the four byte tables.
  merx_clear_vfta(&hw_);
  for (const UINT32 offset : {0xA000u + 4 * 3, 0xA200u + 4 * 3, 0xA200u + 0x600 + 4 * 127})
    EXPECT_EQ(Peek(offset), 0u) << offset;
}

TEST_F(MerxT311Test, PoolsOfReceiveAddresses) {
  Start(kSr);
  // The chip's own count is 16. It is raised so that index 16 is accepted and the second block of
  // address registers, at 0x0A200, is used as well.
  hw_.mac.num_rar_entries = 32;
  struct Case {
    UINT32 rar;
    UINT32 high;  // its address-high register
  };
  // Each receive address takes 8 bytes of register space: entry 15 is at 0x78 in the first block
  // and entry 16 at 0x80 counted from the second block's base.
  for (const Case& c : {Case{0, 0x05404}, Case{15, 0x05404 + 0x78}, Case{16, 0x0A204 + 0x80}}) {
    Poke(c.high, 0x8000FFFF);
    // The pool field is four bits wide from bit 18 on, so 0x1B is cut to 0xB and written as
    // 0x2C0000. The address bits and the valid bit in the same register have to stay as they are.
    EXPECT_EQ(merx_set_qpart(&hw_, c.rar, 0x1B), MERX_SUCCESS);
    EXPECT_EQ(Peek(c.high), 0x8000FFFFu | 0xBu << 18) << c.rar;
    machine_.log().Clear();
    EXPECT_EQ(merx_clear_qpart(&hw_, c.rar, 0), MERX_SUCCESS);
    EXPECT_EQ(Peek(c.high), 0x8000FFFFu) << c.rar;
    EXPECT_EQ(merx_clear_qpart(&hw_, c.rar, 0), MERX_SUCCESS);
    EXPECT_EQ(Writes(c.high).size(), 1u);  // nothing to clear the second time
  }

  HwxEnableDebugPrint(kDetailMask);
  machine_.log().Clear();
  // With 32 entries, 31 is the last valid index. Both calls are refused before any register is
  // written.
  EXPECT_EQ(merx_set_qpart(&hw_, 32, 1), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(merx_clear_qpart(&hw_, 40, 1), MERX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(AllWrites(), 0u);
  EXPECT_THAT(FlushedLog(), HasSubstr("merx_set_qpart_T311: RAR index 32 is out of range."));
}

// ---------------------------------------------------------------------------
// Bus, DMA, analog front end and the LAN identifier.

TEST_F(MerxT311Test, StartClearsRelaxedOrderingWhichEnableSets) {
  Start(kSr);
  // Start has to clear these bits, so they are set first; on a fresh card they would be 0 anyway
  // and the test would prove nothing.
  merx_enable_relaxed_ordering(&hw_);
  for (UINT32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Peek(0x7200 + 4 * i), 0x800u) << i;
    EXPECT_EQ(Peek(0x2200 + 4 * i), 0xA000u) << i;
  }
  // Entry 16 lies past the 16 that the function handles and must be left alone.
  EXPECT_EQ(Peek(0x7200 + 4 * 16), 0u);
  EXPECT_EQ(merx_start_hw(&hw_), MERX_SUCCESS);
  for (UINT32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Peek(0x7200 + 4 * i), 0u) << i;
    EXPECT_EQ(Peek(0x2200 + 4 * i), 0u) << i;
  }
}

TEST_F(MerxT311Test, CompletionTimeout) {
  Start(kSr);
  struct Case {
    UINT32 gcr;
    UINT32 after;
    UINT16 control2;  // device control 2 afterwards
  };
  // Bit 16 goes in all three rows. Bit 18 in the second row marks a device that keeps its timeout
  // in device control 2, which gets 0x5, while the timeout field in this register stays 0. Without
  // bit 18, an empty field in bits 12 to 15 gets 1, as in the first row, and a field already
  // filled, as in the third, is kept.
  for (const Case& c : {Case{0x00010000, 0x00001000, 0}, Case{0x00050000, 0x00040000, 0x5},
                        Case{0x0001F000, 0x0000F000, 0}}) {
    // The second row leaves 0x5 here, so the word is cleared for each row.
    _HwxWritePciExWord(hw_.back, MERX_PCI_DEVICE_CONTROL2, 0);
    Poke(MERX_GCR, c.gcr);
    merx_set_pcie_completion_timeout(&hw_);
    EXPECT_EQ(Peek(MERX_GCR), c.after) << std::hex << c.gcr;
    EXPECT_EQ(_HwxReadPciExWord(hw_.back, MERX_PCI_DEVICE_CONTROL2), c.control2) << c.gcr;
  }
}

TEST_F(MerxT311Test, AnalogFrontEndAndReceiveControl) {
  Start(kSr);
  EXPECT_EQ(merx_write_analog_reg8(&hw_, 0x0B, 0xA5), MERX_SUCCESS);
  UINT8 value = 0;
  EXPECT_EQ(merx_read_analog_reg8(&hw_, 0x0B, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  // A value that reads back could also come from some other place; the logged write shows that it
  // went through the analog control register.
  EXPECT_FALSE(Writes(MERX_ANALOG_T311).empty());
  // On this generation the value goes to the register as given, with no extra steps around it.
  EXPECT_EQ(merx_enable_rx_dma(&hw_, 0x12345), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_RXCTRL), 0x12345u);
}

struct LanIdCase {
  UINT16 pointer;  // NVM word 6
  UINT16 config;   // the word at the pointer + 5
  UINT16 func;
};

class MerxT311LanIdTest : public MerxT311Test, public ::testing::WithParamInterface<LanIdCase> {};

TEST_P(MerxT311LanIdTest, Port1OfABoardWithPort0DisabledIsFunction0) {
  const LanIdCase& c = GetParam();
  hwxsim::T312Config config = T311Config(kSr);
  // Word 6 points to a block whose sixth word is the control word: 0x40 + 5 is 0x45. With a
  // pointer of 0 or 0xFFFF there is no block, and the word must be ignored.
  config.nvm[0x6] = c.pointer;
  config.nvm[0x45] = c.config;
  // The fixture's Start takes port 0's record, but the adjustment concerns port 1, so the test
  // builds the card and fetches that record itself.
  Build(config);
  merx_hw hw = MerxRecord(1);
  merx_set_lan_id_multi_port_pcie_T311(&hw);
  EXPECT_EQ(hw.bus.lan_id, 1);
  EXPECT_EQ(hw.bus.func, c.func);
}

// Only bit 1 set by itself moves port 1 to function 0. Bit 3 in 0x000A and bit 0 in 0x0003 each
// prevent it. The LAN identifier stays 1 in all cases, since the port itself does not change.
INSTANTIATE_TEST_SUITE_P(Words, MerxT311LanIdTest,
                         ::testing::Values(LanIdCase{0x40, 0x0002, 0}, LanIdCase{0x40, 0x000A, 1},
                                           LanIdCase{0x40, 0x0003, 1}, LanIdCase{0xFFFF, 0x0002, 1},
                                           LanIdCase{0x0000, 0x0002, 1}),
                         [](const auto& info) {
                           return casenames::Hex("Pointer", info.param.pointer) +
                                  casenames::Hex("Control", info.param.config);
                         });

// ---------------------------------------------------------------------------
// The module's EEPROM through the nl PHY.

TEST_F(MerxT311Test, ModuleReadThroughThePhy) {
  Start(kNl);
  UINT8 byte = 0;
  // This goes through the slot that holds the T311 read; the driver asks the PHY, and the PHY
  // reads the module.
  EXPECT_EQ(merx_read_i2c_eeprom(&hw_, 3, &byte), MERX_SUCCESS);
  EXPECT_EQ(byte, 0x10);
  EXPECT_EQ(merx_read_i2c_sff8472_T311(&hw_, 0x60, &byte), MERX_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  // Each read takes the PHY semaphore and must return it, or the firmware and the next access
  // would find it taken.
  EXPECT_TRUE(PhySemaphoreFree());
}

struct PhyReadFailure {
  const char* name;
  bool stuck;
  UINT64 at_least;  // virtual nanoseconds
};

class MerxT311PhyReadTest : public MerxT311Test,
                            public ::testing::WithParamInterface<PhyReadFailure> {};

// Covers both ways a read can end badly: the PHY reports a failure, or it stays busy until the
// driver stops polling. Either way the caller is told that no module is there.
TEST_P(MerxT311PhyReadTest, AReadThatDoesNotPassGivesTheSemaphoreBack) {
  const PhyReadFailure& c = GetParam();
  Start(kNl);
  hwxsim::NlPhy& phy = *model().nlPhy(0);
  phy.StickI2c(c.stuck);
  phy.FailI2c(!c.stuck);
  HwxEnableDebugPrint(kDetailMask);
  const UINT64 before = machine_.clock().Now();
  // The caller's byte must stay as it was, since no data came from the module.
  UINT8 byte = 0x77;
  EXPECT_EQ(merx_read_i2c_eeprom(&hw_, 3, &byte), MERX_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(byte, 0x77);
  EXPECT_GE(machine_.clock().Now() - before, c.at_least);
  EXPECT_THAT(FlushedLog(), HasSubstr("merx_read_i2c_phy_T311: EEPROM read did not pass."));
  EXPECT_TRUE(PhySemaphoreFree());
}

// The read that never finishes has to last at least 0.99 s of virtual time, which shows that the
// driver polled to its limit. The one that fails may return at once.
INSTANTIATE_TEST_SUITE_P(Failures, MerxT311PhyReadTest,
                         ::testing::Values(PhyReadFailure{"Fails", false, 0},
                                           PhyReadFailure{"NeverFinishes", true, 990000000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MerxT311Test, ModuleReadWithoutTheSemaphoreOrAnNlPhy) {
  Start(kNl);
  // This is the firmware's copy of port 0's PHY bit. While it is held the read gives up without
  // the semaphore and reports that, not a missing module.
  model().HoldSemaphore(t312::kSwFwSync, MERX_GSSR_PHY0_SM << MERX_GSSR_FW_SHIFT, t312::kForever);
  UINT8 byte = 0;
  EXPECT_EQ(merx_read_i2c_phy_T311(&hw_, 0xA0, 3, &byte), MERX_ERR_SWFW_SYNC);
  model().HoldSemaphore(t312::kSwFwSync, MERX_GSSR_PHY0_SM << MERX_GSSR_FW_SHIFT, 0);
  // Only an nl PHY can read the module for the driver. Any other type is an error, and the
  // semaphore must be free after that path as well.
  hw_.phy.type = merx_phy_none;
  EXPECT_EQ(merx_read_i2c_phy_T311(&hw_, 0xA0, 3, &byte), MERX_ERR_PHY);
  EXPECT_TRUE(PhySemaphoreFree());
}

// ---------------------------------------------------------------------------
// Resets.

TEST_F(MerxT311Test, ResetQuietsTheAnalogFrontEndAndKeepsTheLinkSettings) {
  Start(kBackplane);
  // The values have the bits set that the reset must clear, and others that it must keep, so
  // clearing too much would show as well.
  merx_write_analog_reg8(&hw_, 0x24, 0x1F);
  for (const UINT32 lane : {0x0B, 0x0C, 0x0D}) merx_write_analog_reg8(&hw_, lane, 0xF3);
  // A wrong address in the first entry shows later that the reset wrote the receive addresses
  // again.
  Poke(MERX_RAL0, 0xDEADBEEF);
  machine_.log().Clear();

  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  // Before the reset (which clears the analog front end): the loopback bit
  // and the lanes' upper halves cleared.
  std::vector<UINT32> analog;
  // A value holds the analog register number above the data byte. Those with bit 16 set don't
  // store a byte and are left out, so the list has only the new contents, in order.
  for (const hwxsim::Operation& op : Writes(MERX_ANALOG_T311))
    if (!(op.value & 0x10000)) analog.push_back(static_cast<UINT32>(op.value));
  // 0x1F becomes 0x0F in register 0x24, so 0x240F is written. For each lane register, 0xF3 becomes
  // 0x03.
  EXPECT_EQ(analog, (std::vector<UINT32>{0x240F, 0x0B03, 0x0C03, 0x0D03}));
  const std::vector<hwxsim::Operation> checks = Writes(MERX_ERROR_CHECK_T311);
  // Stops the test here if the number is wrong, because the next line reads the first element.
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].value & 0x00240240u, 0u);
  EXPECT_TRUE(hw_.mac.orig_link_settings_stored);
  EXPECT_EQ(hw_.mac.orig_autoc, Peek(MERX_AUTOC));
  EXPECT_EQ(std::memcmp(hw_.mac.perm_addr, kMac.data(), kMac.size()), 0);
  // The register holds the first four bytes of the address with the first one lowest: 02 11 22 33
  // reads as 0x33221102.
  EXPECT_EQ(Peek(MERX_RAL0), 0x33221102u);  // the receive addresses set up again

  // A later reset restores the saved link control.
  hw_.mac.orig_autoc = 0xC000 | MERX_AUTOC_KX_SUPP;
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(MERX_AUTOC), 0xC000u | MERX_AUTOC_KX_SUPP);
}

TEST_F(MerxT311Test, AResetThatNeverEndsReportsItAfterFinishing) {
  Start(kSr);
  // The reset bit never clears. The driver still goes through the steps that follow, which is why
  // the link settings are stored although the status is an error.
  model().StickResets(true);
  HwxEnableDebugPrint(kDetailMask);
  EXPECT_EQ(merx_reset_hw_T311(&hw_), MERX_ERR_RESET_FAILED);
  EXPECT_THAT(FlushedLog(), HasSubstr("merx_reset_hw_T311: Reset polling failed to complete."));
  EXPECT_TRUE(hw_.mac.orig_link_settings_stored);
}

TEST_F(MerxT311Test, RevisionZeroResetsTenTimes) {
  hwxsim::T312Config config = T311Config(kSr);
  config.revision = 0;
  Start(config);
  // A used second entry, placed before the log is cleared, lets the end of the test see whether
  // the reset touches the receive addresses.
  Poke(MERX_RAL(1), 0x1234);
  Poke(MERX_RAH(1), 0x80005678);
  machine_.log().Clear();
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  size_t resets = 0;
  // The control register may be written for other reasons too, so only writes with the reset bit
  // set are counted.
  for (const hwxsim::Operation& op : Writes(MERX_CTRL))
    if (op.value & MERX_CTRL_RST) ++resets;
  EXPECT_EQ(resets, 10u);
  EXPECT_EQ(std::memcmp(hw_.mac.perm_addr, kMac.data(), kMac.size()), 0);
  EXPECT_TRUE(Writes(MERX_RAH(1)).empty());  // the receive addresses are not set up
}

}  // namespace
