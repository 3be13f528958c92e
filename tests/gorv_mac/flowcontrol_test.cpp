// Flow control: the NVM's default, the set-up's registers, the watermarks,
// the fibre auto-negotiation word, the CTRL enables and the resolution after
// link-up against the simulated link partners of copper and SerDes ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gorvmactest.h"
#include "module0/gorv_regs.h"

namespace {

using namespace gorvmactest;

// An NVM of the words given, the rest as the EEPROM leaves them.
hwxsim::TaviConfig WithNvm(UINT16 device, std::vector<std::pair<UINT32, UINT16>> words) {
  hwxsim::TaviConfig config = Card(device);
  for (const auto& [word, value] : words) {
    // The NVM grows only as far as the highest word given, and the gap is filled with 0xFFFF. Word
    // 0xCF alone makes it 0xD0 words long.
    if (config.nvm.size() <= word) config.nvm.resize(word + 1, 0xFFFF);
    config.nvm[word] = value;
  }
  return config;
}

// NVM words and a port, with the mode the default must resolve to.
struct DefaultCase {
  std::string name;
  UINT16 device;
  UINT32 port;
  std::vector<std::pair<UINT32, UINT16>> nvm;
  gorv_fc_mode mode;
};

class GorvDefaultFcTest : public GorvMacTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(GorvDefaultFcTest, TheNvmWordGivesTheMode) {
  const DefaultCase& test = GetParam();
  SetUp(WithNvm(test.device, test.nvm), test.port);
  // Starts from the placeholder mode, so the routine has to replace it with a real one.
  hw_.fc.requested_mode = gorv_fc_default;
  EXPECT_EQ(gorv_set_default_fc_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.requested_mode, test.mode);
}

// Bits 13:12 decide, and the bits around them must not matter: 0xC000 has 00b there and means
// none, while 0xEFFF has 10b and means transmit only. For the t124, port 2 reads 0x8F + 0x40 =
// 0xCF and port 3 reads 0x10F. In the T123 row word 0xCF would give none, so the transmit mode
// proves that the shared word was used.
INSTANTIATE_TEST_SUITE_P(
    Words, GorvDefaultFcTest,
    ::testing::Values(
        DefaultCase{"Bits00None", kT111, 0, {{0x0F, 0xC000}}, gorv_fc_none},
        DefaultCase{"Bits01Full", kT111, 0, {{0x0F, 0x1000}}, gorv_fc_full},
        DefaultCase{"Bits10TransmitOnly", kT111, 0, {{0x0F, 0xEFFF}}, gorv_fc_tx_pause},
        DefaultCase{"Bits11Full", kT111, 0, {{0x0F, 0x3000}}, gorv_fc_full},
        // The second port of other types reads the shared word too.
        DefaultCase{"T123PortTwoSharedWord", kT123, 2, {{0x0F, 0x2000}, {0xCF, 0x0000}},
                    gorv_fc_tx_pause},
        // The t124 reads its port's own copy, 0x40 words apart from 0x8F.
        DefaultCase{"T124PortZero", kT124, 0, {{0x0F, 0x1000}, {0xCF, 0x2000}}, gorv_fc_full},
        DefaultCase{"T124PortTwo", kT124, 2, {{0x0F, 0x1000}, {0xCF, 0x2000}}, gorv_fc_tx_pause},
        DefaultCase{"T124PortThree", kT124, 3, {{0x0F, 0x1000}, {0x10F, 0x0000}}, gorv_fc_none}),
    [](const auto& info) { return info.param.name; });

TEST_F(GorvMacTest, AFailedNvmReadLeavesFullFlowControlAndAnswersTheRead) {
  SetUp(WithNvm(kT111, {{0x0F, 0x0000}}));
  // The word behind the failure is 0x0000, which would mean no flow control, so the full mode
  // expected below can only be the fallback.
  model().FailReadsAt(0x0F);
  hw_.fc.requested_mode = gorv_fc_default;
  EXPECT_EQ(gorv_set_default_fc_generic(&hw_), GORV_ERR_NVM);
  EXPECT_EQ(hw_.fc.requested_mode, gorv_fc_full);
}

TEST_F(GorvMacTest, WatermarksOnlyWhereTransmitPauseIsOn) {
  SetUp({});
  struct Row {
    gorv_fc_mode mode;
    bool xon;
    // With send_xon set, bit 31 is added to the low mark, so 0x2000 becomes 0x80002000. Without
    // transmit pause both registers are 0, whatever send_xon says.
    UINT32 low;
    UINT32 high;
  };
  const Row rows[] = {{gorv_fc_full, true, 0x80002000, 0x3000},
                      {gorv_fc_tx_pause, false, 0x2000, 0x3000},
                      {gorv_fc_rx_pause, true, 0, 0},
                      {gorv_fc_none, true, 0, 0}};
  for (const Row& row : rows) {
    // Old values in both registers show that the modes without transmit pause write zeros and do
    // not just skip the write.
    CardWrite(GORV_FCRTL, 0x1234);
    CardWrite(GORV_FCRTH, 0x1234);
    hw_.fc.high_water = 0x3000;
    hw_.fc.low_water = 0x2000;
    hw_.fc.send_xon = row.xon;
    hw_.fc.current_mode = row.mode;
    EXPECT_EQ(gorv_set_fc_watermarks_generic(&hw_), GORV_OK);
    EXPECT_EQ(Reg(GORV_FCRTL), row.low) << row.mode;
    EXPECT_EQ(Reg(GORV_FCRTH), row.high) << row.mode;
  }
}

TEST_F(GorvMacTest, TheAutoNegotiationWordOfEachModeIsWrittenAndKept) {
  SetUp({});
  // Bit 31 starts the negotiation and bit 5 offers full duplex; bit 7 is symmetric pause and bit 8
  // the asymmetric direction. Receive-only pause cannot be advertised by itself, so it sends the
  // same 0x1A0 as full and is sorted out after link-up.
  const std::pair<gorv_fc_mode, UINT32> rows[] = {{gorv_fc_none, 0x80000020},
                                                  {gorv_fc_rx_pause, 0x800001A0},
                                                  {gorv_fc_tx_pause, 0x80000120},
                                                  {gorv_fc_full, 0x800001A0}};
  for (const auto& [mode, word] : rows) {
    hw_.fc.current_mode = mode;
    EXPECT_EQ(gorv_commit_fc_settings_generic(&hw_), GORV_OK);
    EXPECT_EQ(Reg(GORV_TXCW), word) << mode;
    EXPECT_EQ(hw_.mac.txcw, word) << mode;
  }
  ClearLog();
  // The placeholder has to be resolved before this call. It is refused without a write, and the
  // kept word is still the one from the last row, full.
  hw_.fc.current_mode = gorv_fc_default;
  EXPECT_EQ(gorv_commit_fc_settings_generic(&hw_), GORV_ERR_CONFIG);
  EXPECT_EQ(hw_.mac.txcw, 0x800001A0u);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvMacTest, ForcingSetsTheEnablesOfTheModeAndKeepsTheRestOfCtrl) {
  SetUp({});
  const UINT32 rest = GORV_CTRL_SLU | GORV_CTRL_FD;
  const std::pair<gorv_fc_mode, UINT32> rows[] = {
      {gorv_fc_none, 0},
      {gorv_fc_rx_pause, GORV_CTRL_RFCE},
      {gorv_fc_tx_pause, GORV_CTRL_TFCE},
      {gorv_fc_full, GORV_CTRL_RFCE | GORV_CTRL_TFCE}};
  for (const auto& [mode, enables] : rows) {
    // Both enables are on beforehand, so each mode has to clear the ones it does not want as well
    // as set its own.
    CardWrite(GORV_CTRL, rest | GORV_CTRL_RFCE | GORV_CTRL_TFCE);
    hw_.fc.current_mode = mode;
    EXPECT_EQ(gorv_force_mac_fc(&hw_), GORV_OK);
    EXPECT_EQ(Reg(GORV_CTRL), rest | enables) << mode;
  }
  ClearLog();
  // One past the last real mode, full, which is 3; CTRL must stay unwritten.
  hw_.fc.current_mode = static_cast<gorv_fc_mode>(4);
  EXPECT_EQ(gorv_force_mac_fc(&hw_), GORV_ERR_CONFIG);
  EXPECT_TRUE(Writes().empty());
}

// A family's physical-interface set-up that fails, and a PHY whose resets
// the firmware blocks.
GORV_STATUS FailingInterface(gorv_hw*) { return GORV_ERR_PHY; }
GORV_STATUS ResetBlocked(gorv_hw*) { return GORV_PHY_RESET_BLOCKED; }

// A default request becomes transmit pause through word 0x0F (bits 13:12 are 10b). The six writes
// must come in this order: the PAUSE frame type 0x8808, its address 01:80:C2:00:00:01 in a high
// and a low part, the pause time, and last the watermarks that depend on the chosen mode.
TEST_F(GorvMacTest, SetUpTakesTheNvmModeAndWritesTheFlowControlRegisters) {
  SetUp(WithNvm(kT111, {{0x0F, 0x2000}}));
  hw_.fc.high_water = 0x3000;
  hw_.fc.low_water = 0x2000;
  hw_.fc.pause_time = 0x680;
  hw_.fc.send_xon = true;
  hw_.fc.requested_mode = gorv_fc_default;
  EXPECT_EQ(gorv_setup_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_tx_pause);
  const std::vector<Write> expected = {{0x0030, 0x8808},     {0x002C, 0x0100},
                                       {0x0028, 0x00C28001}, {0x0170, 0x680},
                                       {0x2160, 0x80002000}, {0x2168, 0x3000}};
  EXPECT_EQ(Writes(), expected);
}

TEST_F(GorvMacTest, SetUpStopsWhereTheFamilyOrTheFirmwareSays) {
  SetUp({});
  hw_.fc.requested_mode = gorv_fc_full;
  hw_.mac.ops.setup_physical_interface = FailingInterface;
  EXPECT_EQ(gorv_setup_link_generic(&hw_), GORV_ERR_PHY);
  // The requested mode is taken over before the interface set-up runs, so it stays in place after
  // that failure, but no flow control register has been written.
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_full);
  EXPECT_TRUE(Writes().empty());

  // The request is still full, so a current mode that stays at none shows that a blocked PHY ends
  // the set-up before the mode is copied. The failing interface is still installed too, and
  // GORV_OK proves that it was not called.
  hw_.fc.current_mode = gorv_fc_none;
  hw_.phy.ops.check_reset_block = ResetBlocked;
  EXPECT_EQ(gorv_setup_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_none);
  EXPECT_TRUE(Writes().empty());
}

// The advertisement's selector and its 10 and 100 Mb/s abilities, and the
// 1000 Mb/s ones.
constexpr UINT16 kAll100And10 = 0x01E1;
constexpr UINT16 kAll1000 = 0x0300;

// What each side of a copper link advertises, the mode asked for and the mode that must come out.
struct CopperCase {
  std::string name;
  UINT16 local;     // pause bits of the advertisement
  uint8_t partner;  // bit 0 pause, bit 1 asymmetric
  uint16_t partnerSpeeds;
  // Needed besides the advertisements, since full and receive-only requests can advertise the same
  // bits.
  gorv_fc_mode requested;
  gorv_fc_mode resolved;
};

class GorvCopperFcTest : public GorvCopperTest,
                         public ::testing::WithParamInterface<CopperCase> {};

TEST_P(GorvCopperFcTest, BothAdvertisementsGiveTheMode) {
  const CopperCase& test = GetParam();
  StartCopper({.speeds = test.partnerSpeeds, .pause = test.partner});
  // Both fields start at the request, so where the resolved mode differs it must come from the
  // negotiation.
  hw_.fc.requested_mode = test.requested;
  hw_.fc.current_mode = test.requested;
  Advertise(kAll100And10 | test.local, kAll1000);
  // Negotiation needs simulated time after the advertisement is written; without the wait the
  // resolution would find it incomplete and keep the current mode.
  Wait(kCopperLinkNanoseconds);

  EXPECT_EQ(gorv_config_fc_after_link_up_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.current_mode, test.resolved);
  // Indexed by the mode's own value, so the order must stay none, receive, transmit, full.
  const UINT32 enables[] = {0, GORV_CTRL_RFCE, GORV_CTRL_TFCE, GORV_CTRL_RFCE | GORV_CTRL_TFCE};
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_RFCE | GORV_CTRL_TFCE), enables[test.resolved]);
}

constexpr uint16_t kFullDuplex = 0x2A;
// The partner's speed bits alternate between half and full duplex, so this is the complement of
// 0x2A within six bits.
constexpr uint16_t kHalfDuplex = 0x15;

// With symmetric pause on both sides the result is full only if full was asked for, otherwise
// receive only, even for a transmit request. One side with just the asymmetric bit against a side
// with both gives transmit only on the first and receive only on the second. Asymmetric on both
// sides gives none. The half duplex row has the pause bits of the row before it, which gave
// receive pause, and still ends at none.
INSTANTIATE_TEST_SUITE_P(
    Advertisements, GorvCopperFcTest,
    ::testing::Values(
        CopperCase{"BothPauseFullAsked", GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR, 3, kFullDuplex, gorv_fc_full,
                   gorv_fc_full},
        CopperCase{"BothPauseReceiveAsked", GORV_PHY_NWAY_PAUSE, 1, kFullDuplex, gorv_fc_rx_pause,
                   gorv_fc_rx_pause},
        CopperCase{"BothPauseTransmitAsked", GORV_PHY_NWAY_PAUSE, 1, kFullDuplex, gorv_fc_tx_pause,
                   gorv_fc_rx_pause},
        CopperCase{"LocalAsymmetricPartnerBoth", GORV_PHY_NWAY_ASM_DIR, 3, kFullDuplex, gorv_fc_tx_pause,
                   gorv_fc_tx_pause},
        CopperCase{"LocalBothPartnerAsymmetric", GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR, 2, kFullDuplex,
                   gorv_fc_full, gorv_fc_rx_pause},
        CopperCase{"HalfDuplexAllowsNone", GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR, 2, kHalfDuplex, gorv_fc_full,
                   gorv_fc_none},
        CopperCase{"LocalAsymmetricPartnerAsymmetric", GORV_PHY_NWAY_ASM_DIR, 2, kFullDuplex, gorv_fc_full,
                   gorv_fc_none},
        CopperCase{"PartnerWithoutPause", GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR, 0, kFullDuplex, gorv_fc_full,
                   gorv_fc_none}),
    [](const auto& info) { return info.param.name; });

TEST_F(GorvCopperTest, CopperBeforeAutoNegotiationCompletesKeepsTheForcedMode) {
  // Without a partner the negotiation cannot complete, so there is nothing to resolve from.
  StartCopper({.present = false});
  hw_.fc.requested_mode = gorv_fc_full;
  hw_.fc.current_mode = gorv_fc_tx_pause;
  EXPECT_EQ(gorv_config_fc_after_link_up_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_tx_pause);
  // The mode already in force is still applied to CTRL; the request for full plays no part.
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_RFCE | GORV_CTRL_TFCE), GORV_CTRL_TFCE);
}

// PCS link control: bit 16 starts auto-negotiation.
constexpr UINT32 kPcsAutoneg = 1u << 16;
constexpr UINT32 kPcsForceFlowControl = 1u << 7;

TEST_F(GorvMacTest, SerdesResolvesFromThePcsWordsOnceNegotiated) {
  hwxsim::TaviConfig config = Card(kT121);
  config.media = {hwxsim::TaviMedia::kSerdes};
  SetUp(config);
  hw_.phy.media_type = gorv_media_type_internal_serdes;
  hw_.mac.autoneg = true;
  hw_.fc.requested_mode = gorv_fc_full;
  hw_.fc.current_mode = gorv_fc_none;
  // The same pause and full duplex bits as the 0x1A0 of the fibre word for full flow control.
  CardWrite(GORV_PCS_ANADV, 0x01A0);

  EXPECT_EQ(gorv_config_fc_after_link_up_generic(&hw_), GORV_OK);
  // Negotiation has not been started yet, so the call answers GORV_OK, leaves the mode as it was
  // and does not force flow control in the PCS.
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_none);
  EXPECT_EQ(Reg(GORV_PCS_LCTL) & kPcsForceFlowControl, 0u);

  CardWrite(GORV_PCS_LCTL, kPcsAutoneg);
  Wait(kCopperLinkNanoseconds);
  EXPECT_EQ(gorv_config_fc_after_link_up_generic(&hw_), GORV_OK);
  // The mode was none until now, so full can only come from the negotiated words; the PCS force
  // bit and both CTRL enables have to follow it.
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_full);
  EXPECT_NE(Reg(GORV_PCS_LCTL) & kPcsForceFlowControl, 0u);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_RFCE | GORV_CTRL_TFCE), GORV_CTRL_RFCE | GORV_CTRL_TFCE);
}

}  // namespace
