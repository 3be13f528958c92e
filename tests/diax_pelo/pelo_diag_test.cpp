// The 10/100 family's diagnostics on simulated 10/100 cards opened as
// nodes for traffic: the table by MAC type and its services, the register
// self-test, the interrupt test, the modem, cipher and EEPROM tests, and
// the MAC, PHY, external and preconfigured loopbacks with the faults that
// fail them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "hwxsim/ports.h"
#include "module1/pelo_regs.h"
#include "pelo/pelo_d.h"
#include "pelodiagtest.h"

namespace diax_pelo {

using hwxsim::FastEthernetConfig;

// Node i belongs to row i, because OpenNodes opens the nodes in the order of the configurations. A
// new row must therefore go into the case list and needs no other change.
TEST_F(PeloNodeTest, TheTableHoldsTheCableTestsOnlyForTheTwoMacTypesWithTheReflectometer) {
  struct Case {
    uint16_t device;
    UINT8 revision;
    HWX_MAC_TYPE macType;
    bool cable;
  };
  const std::vector<Case> cases = {
      {0x0F10, 15, 0x1000F, true},
      {0x0F10, 16, 0x10010, true},
      {kChipsetDevice, 8, 0x10011, false},
      {0x0F10, 8, 0x10008, false},
  };
  std::vector<FastEthernetConfig> configs;
  for (const Case& c : cases) {
    FastEthernetConfig config = Card();
    config.device = c.device;
    config.revision = c.revision;
    configs.push_back(config);
  }
  OpenNodes(configs);
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.macType);
    DIAX_ADAPTER_NODE* node = nodes_.at(index);
    // The device and revision must have led to the row's MAC type before its table is judged. If
    // they did not, the test stops here, since the cable column would be compared with another
    // type's table.
    ASSERT_EQ(HwxGetMacType(node->AdapterHandle), c.macType);
    const DIAX_FUNCTION_TABLE& table = node->FunctionTable;
    EXPECT_EQ(table.DiaxFuncGetCableQuality != nullptr, c.cable);
    EXPECT_EQ(table.DiaxFuncTestTdr != nullptr, c.cable);
    EXPECT_EQ(table.DiaxFuncTestIPSecurity, nullptr) << "no filler installs the IPsec test";
    EXPECT_NE(DiaxGetHardwareStatsStruct(node), nullptr);
    std::array<UINT32, 16> list{};
    // The count goes in as the room in the list, 16, and comes back as the number of ids. The
    // comparison below stops at that number.
    UINT32 count = list.size();
    EXPECT_EQ(table.DiaxFuncGetSupportedTests(node, &count, list.data()), HWX_STATUS_SUCCESS);
    // The vectors are compared whole, so the order of the ids counts as well as their presence. A
    // card with the cable tests reports eleven ids, with 13 at the end; the others report ten.
    std::vector<UINT32> expected = {1, 3, 4, 12, 6, 5, 18, 11, 15, 8};
    if (c.cable) expected.push_back(13);
    EXPECT_EQ(std::vector<UINT32>(list.begin(), list.begin() + count), expected);
  }
}

// A list that is too short is not an error: the call succeeds, fills what fits and reports the
// full number, so a caller can learn the size it needs.
TEST_F(PeloNodeTest, ASmallListGetsItsFirstIdsAndTheFullCountWithOrWithoutAFlash) {
  FastEthernetConfig withFlash = Card();
  withFlash.flash = hwxsim::FastEthernetFlash{};
  // Both nodes are opened with the flash flag, so the one difference between them is whether the
  // card has a flash.
  OpenNodes({Card(), withFlash}, kTxRx | HWX_INIT_FLAG_FLASH);
  for (const UINT32 index : {0u, 1u}) {
    SCOPED_TRACE(index);
    DIAX_ADAPTER_NODE* node = nodes_.at(index);
    std::array<UINT32, 4> list{};
    // The count claims three entries while the array has four. The fourth is a guard that must
    // still be 0 after the call, which shows that nothing was written past the stated room.
    UINT32 count = 3;
    EXPECT_EQ(node->FunctionTable.DiaxFuncGetSupportedTests(node, &count, list.data()),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(list, (std::array<UINT32, 4>{1, 3, 4, 0}));
    // The count returned exceeds the three entries given: 10 for the card without a flash, and one
    // more for the card with it.
    EXPECT_EQ(count, index == 0 ? 10u : 11u);
  }
}

TEST_F(PeloNodeTest, ThePreferredLoopbackFollowsTheMediaAndThePhyOnlyWithTheTrafficFlag) {
  FastEthernetConfig fiber = Card();
  fiber.subsystemVendor = HWX_PELO_FIBER_SUBSYSTEM_VENDOR_ID;
  fiber.subsystemDevice = HWX_PELO_FIBER_SUBSYSTEM_ID;
  FastEthernetConfig special = Card();
  special.phyId = kSpecialPhy;
  OpenNodes({Card(), fiber, special});
  EXPECT_EQ(nodes_[0]->PreferredLoopbackMode, HWX_LOOPBACK_MODE_PHY);
  EXPECT_EQ(nodes_[1]->PreferredLoopbackMode, HWX_LOOPBACK_MODE_TRANSCEIVER);
  EXPECT_EQ(nodes_[2]->PreferredLoopbackMode, HWX_LOOPBACK_MODE_MAC);

  // None of the three cards got this mode at opening, so it serves as a marker. Had the second
  // initialization, without the traffic flag, chosen a mode again, the marker would be gone.
  nodes_[0]->PreferredLoopbackMode = HWX_LOOPBACK_MODE_SWITCH;
  EXPECT_EQ(_DiaxPeloAdapterSpecificInit(nodes_[0], HWX_INIT_FLAG_EEPROM), HWX_STATUS_SUCCESS);
  EXPECT_EQ(nodes_[0]->PreferredLoopbackMode, HWX_LOOPBACK_MODE_SWITCH);

  HWX_LINK_SETTINGS settings{};
  // The fields are loaded with values that differ from the defaults. Size must keep its 7, while
  // the forced speed and the loopback mode must be overwritten; zeroed settings could not show the
  // difference.
  settings.Size = 7;
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_100_FULL;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  ASSERT_EQ(nodes_[0]->FunctionTable.DiaxFuncGetDefaultLinkSettings(nodes_[0], &settings),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.Size, 7u);
  EXPECT_EQ(settings.AutoNegEnabled, TRUE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 15u);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, HWX_FLOW_CONTROL_RX_PAUSE);
  EXPECT_EQ(settings.ForcedSpeedDuplex, HWX_SPEED_DUPLEX_NONE);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
}

// Card 0 is below the revision limit, card 1 is sound, and cards 2 and 3 spoil the self-test in
// two ways: a failing result and a missing signature.
TEST_F(PeloNodeTest, TheSelfTestRunsFromRevision8AndFailsAfter100AttemptsWithABadResult) {
  FastEthernetConfig old = Card();
  old.revision = 7;
  OpenNodes({old, Card(), Card(), Card()});
  model(2).SetSelfTestFails(true);
  model(3).SetSelfTestNoSignature(true);
  struct Case {
    size_t card;
    HWX_STATUS status;
    size_t selfTests;
  };
  const Case cases[] = {
      {0, HWX_STATUS_SUCCESS, 0},
      {1, HWX_STATUS_SUCCESS, 1},
      {2, DIAX_REGISTER_TEST_FAILED, 100},
      {3, DIAX_REGISTER_TEST_FAILED, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    // SelfTests counts from the last clearing of the log, so without this the count would include
    // self-tests written before this row.
    machine_.log().Clear();
    UINT32 failed = 0;
    EXPECT_EQ(DiaxTestAdapterRegisters(nodes_[c.card], &failed, &stop_), c.status);
    EXPECT_EQ(SelfTests(static_cast<UINT32>(c.card)), c.selfTests);
  }
  // Card 2 still has its self-test fault set, so this pass shows that a hundred failed attempts do
  // not leave the adapter unusable for traffic.
  EXPECT_EQ(MacLoopback(nodes_[2]), HWX_STATUS_SUCCESS) << "the adapter was reset and runs";
}

TEST_F(PeloNodeTest, TheInterruptTestSeesTheSoftwareCauseAndFailsWhenItStaysSilent) {
  OpenNodes({Card()});
  EXPECT_EQ(DiaxTestAdapterInterrupt(node()), HWX_STATUS_SUCCESS);
  // The shift binds tighter than the mask, so this tests the top byte of the 32-bit word at offset
  // 0, which is the register byte at offset 3.
  EXPECT_EQ(model().registers().Peek(0) >> 24 & PELO_INTERRUPT_MASK, PELO_INTERRUPT_MASK)
      << "interrupts masked afterwards";
  model().SetSoftwareInterruptSilent(true);
  // The same failure is seen at two levels: the general service turns it into a status code, and
  // the family's own function returns false.
  EXPECT_EQ(DiaxTestAdapterInterrupt(node()), DIAX_INTERRUPT_TEST_FAILED);
  EXPECT_FALSE(_DiaxPeloTestInterruptOnAdapter(node()));
}

TEST_F(PeloNodeTest, ModemCipherAndEepromTestsReadTheirWords) {
  FastEthernetConfig modem = Card();
  // Eeprom works out the last word again for the new word 10, so this image still sums to 0xBABA
  // and differs from Card's only in what the modem test is after.
  modem.eepromImage = Eeprom(0x0001);
  FastEthernetConfig badChecksum = Card();
  // Flipping the lowest bit of the last word moves the sum by one, and the data words stay as they
  // were.
  badChecksum.eepromImage.back() ^= 1;
  OpenNodes({Card(), modem, badChecksum});
  EXPECT_EQ(DiaxTestForModem(nodes_[0], &stop_), DIAX_ADAPTER_HAS_NO_MODEM);
  EXPECT_EQ(DiaxTestForModem(nodes_[1], &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxTestEeprom(nodes_[0]), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxTestEeprom(nodes_[2]), DIAX_EEPROM_TEST_FAILED);

  // Cipher type 1 needs capability 10b, type 3 11b; other types never.
  struct Case {
    uint8_t capability;
    BOOLEAN type1, type3;
  };
  // Capability 3 has both bits set and yet refuses type 1, so the two bits are compared as a value
  // and not tested one by one.
  for (const Case c : {Case{0, FALSE, FALSE}, Case{1, FALSE, FALSE}, Case{2, TRUE, FALSE},
                       Case{3, FALSE, TRUE}}) {
    SCOPED_TRACE(c.capability);
    // The capability sits in bits 12 and 13: a value of 2 gives 0x2000, and with the constant bit
    // the register reads 0x2800.
    model().registers().Poke(FastEthernetModel::kGeneralControl,
                             uint32_t{c.capability} << 12 | 0x0800);
    EXPECT_EQ(DiaxIsDesSupported(nodes_[0], 1), c.type1);
    EXPECT_EQ(DiaxIsDesSupported(nodes_[0], 3), c.type3);
    EXPECT_EQ(DiaxIsDesSupported(nodes_[0], 2), FALSE);
  }
}

TEST_F(PeloNodeTest, MacPhyAndPreconfiguredLoopbacksPassAndADroppedFrameFailsThem) {
  OpenNodes({Card()});
  EXPECT_EQ(MacLoopback(node()), HWX_STATUS_SUCCESS);
  // Four is the default frame count of Block. The preconfigured test further down takes no block
  // and brings its own count, 10000; the exact figure there also shows that frames of earlier
  // tests are not added in.
  EXPECT_EQ(node()->DiagsStats.PacketsReceived, 4u);
  // The MAC loopback is checked in the adapter's software state, whereas the PHY loopback below is
  // read from the PHY's own register.
  EXPECT_EQ(pelo(node()->AdapterHandle).LoopbackMode, HWX_LOOPBACK_MODE_NONE)
      << "MAC loopback removed";
  EXPECT_EQ(DiaxTestPhyLoopback(node(), nullptr, 0, nullptr, &stop_, Block()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Phy(PELO_PHY_CONTROL) & PELO_PHY_LOOPBACK, 0) << "PHY loopback removed";
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node(), &stop_, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node()->DiagsStats.PacketsReceived, 10000u);

  // One lost frame among the block's four is enough to fail the run.
  DropFrame(2);
  EXPECT_EQ(MacLoopback(node()), DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  DropFrame(3);
  EXPECT_EQ(DiaxTestPhyLoopback(node(), nullptr, 0, nullptr, &stop_, Block()),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

TEST_F(PeloNodeTest, TheLoopbackBodyRefusesALinkInAnotherMode) {
  OpenNodes({Card()});
  // The body is called directly further down, so the adapter has to be started here, and it comes
  // up with an ordinary link.
  HwxStartAdapter(node()->AdapterHandle);
  // Settings that keep the link as it is: the link reports no loopback.
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
  DIAX_TXRX_PARAMETERS block = Block();
  EXPECT_EQ(_DiaxPeloLoopback(node(), &block, &settings, 0, nullptr, &stop_),
            DIAX_LOOPBACK_MODE_NOT_SET);
  // The refusal has to come before the first frame, since a frame sent in the wrong mode would
  // leave through the port.
  EXPECT_TRUE(model().transmitted().empty());
}

// A PHY that does not take the loopback, or does not answer on MDIO at all,
// loops nothing back: on a plug the frames would come back over the wire,
// so the test must see the PHY's own state and send nothing.
TEST_F(PeloNodeTest, APhyLoopbackThePhyDoesNotTakeFailsWithNothingSent) {
  OpenNodes({Card(), Card()});
  // Each fault has a card to itself, so neither can hide the other: the first PHY does not take
  // the bit, the second does not answer.
  model(0).SetPhyLoopbackRefused(true);
  model(1).SetMdiNeverReady(true);
  for (UINT32 card = 0; card < 2; ++card) {
    SCOPED_TRACE(card == 0 ? "loopback bit refused" : "PHY silent on MDIO");
    PlugLoopback(card);
    EXPECT_EQ(DiaxTestPhyLoopback(node(card), nullptr, 0, nullptr, &stop_, Block()),
              DIAX_LOOPBACK_MODE_NOT_SET);
    EXPECT_TRUE(model(card).transmitted().empty());
  }
}

TEST_F(PeloNodeTest, ExternalLoopbackRunsBothSpeedsOnAPlugAndFailsADroppedFrame) {
  OpenNodes({Card()});
  PlugLoopback();
  // The two counts differ on purpose: 12 frames in all is 5 at 10 Mb/s plus 7 at 100 Mb/s, with no
  // frame sent twice.
  DIAX_EXTERNAL_LOOPBACK_REQUEST request = Request(5, 7);
  // The text starts out non-empty, so the empty string expected after a pass must have been
  // written by the test.
  std::array<CHAR, 80> text{'x', '\0'};
  EXPECT_EQ(DiaxTestExternalLoopback(node(), &request, text.data(), &stop_), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text.data(), "");
  EXPECT_EQ(model().transmitted().size(), 12u);
  EXPECT_EQ(Phy(PELO_PHY_CONTROL) & PELO_PHY_AUTONEG_ENABLE, PELO_PHY_AUTONEG_ENABLE)
      << "auto-negotiation back on";

  // Every frame of the 100 Mb/s pass dropped: three attempts fail.
  model().endpoint().receiveFaults().Add(
      {.action = hwxsim::FrameFaults::Fault::Action::kDrop,
       .frames = {hwxsim::FrameSelection::Kind::kAllAfterNth, 5}});
  // The first five frames still get through, and they are the whole 10 Mb/s pass. That is why the
  // message has to name 100 Mb/s.
  EXPECT_EQ(DiaxTestExternalLoopback(node(), &request, text.data(), &stop_),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_STREQ(text.data(), "External Loopback Test failed loopback at 100Mbps.\n");
}

TEST_F(PeloNodeTest, ExternalLoopbackRefusesItsRequestsAndStops) {
  OpenNodes({Card()});
  PlugLoopback();
  std::array<CHAR, 80> text{};

  // Nothing to send: the adapter is not touched.
  machine_.log().Clear();
  // Both packet counts are zero. The log was cleared just before, so a single register write by
  // the refused call would show up below.
  DIAX_EXTERNAL_LOOPBACK_REQUEST none{};
  EXPECT_EQ(_DiaxPeloExternalLoopbackTest(node(), &none, text.data(), &stop_),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(machine_.log().Select("mmio-write", "lan0").empty());
  // A missing request has a different status from an empty one, so the two must not be merged into
  // one check.
  EXPECT_EQ(_DiaxPeloExternalLoopbackTest(node(), nullptr, text.data(), &stop_),
            DIAX_LOOPBACK_FAILED);

  // Without a stop flag every attempt fails at once.
  DIAX_EXTERNAL_LOOPBACK_REQUEST request = Request(5, 5);
  EXPECT_EQ(_DiaxPeloExternalLoopbackTest(node(), &request, text.data(), nullptr),
            DIAX_ADAPTER_NOT_READY);
  // The text names 10 Mb/s because that pass comes first, and no frame was sent in it.
  EXPECT_STREQ(text.data(), "External Loopback Test failed loopback at 10Mbps.\n");
  EXPECT_TRUE(model().transmitted().empty());

  // A stop during the 10 Mb/s pass.
  StopAfterCalls stopAfter{node(), &stop_, 3};
  ASSERT_EQ(DiaxRegisterTxRxCallback(node(), StopWhenDue, 1, &stopAfter), HWX_STATUS_SUCCESS);
  // The pass needs enough frames to be still running at the third callback; with the earlier five
  // it could end before the stop.
  request.Packets10Mb = 1000;
  EXPECT_EQ(DiaxTestExternalLoopback(node(), &request, text.data(), &stop_),
            DIAX_OPERATOR_TERMINATION);
  // The callback holds a pointer to the local stopAfter, so it must be unregistered before that
  // variable goes out of scope.
  DiaxUnregisterTxRxCallback(node());
  EXPECT_STREQ(text.data(), "External Loopback Test cancelled by user during 10Mbps test.\n");
  EXPECT_LT(model().transmitted().size(), 1000u);
}

TEST_F(PeloNodeTest, CountersGiveTheBytesAndTheIeeeStatistics) {
  OpenNodes({Card()});
  ASSERT_EQ(MacLoopback(node()), HWX_STATUS_SUCCESS);
  // The counters are brought up to date first; the comparisons below then set the node's figures
  // against the adapter's raw statistics array.
  ASSERT_EQ(node()->FunctionTable.DiaxFuncUpdateTxStats(node()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node()->DiagsStats.PacketsSent, pelo(node()->AdapterHandle).Statistics[0]);
  UINT64 transmitted = 0;
  UINT64 received = 0;
  EXPECT_EQ(DiaxGetTotalBytesTransmitted(node(), &transmitted), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetTotalBytesReceived(node(), &received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(transmitted, pelo(node()->AdapterHandle).Statistics[21]);
  EXPECT_EQ(received, pelo(node()->AdapterHandle).Statistics[22]);
  // Without this the two comparisons above could be met by zeros on both sides.
  EXPECT_GT(received, 0u);

  // The second frame's FCS spoiled: one good frame, one CRC error.
  ASSERT_EQ(DiaxClearAdapterStatistics(node()), HWX_STATUS_SUCCESS);
  model().endpoint().receiveFaults().Add(
      {.action = hwxsim::FrameFaults::Fault::Action::kBadFcs, .frames = {.count = 2}});
  // The fault sits at the port's endpoint, so the frames must leave the card and come back through
  // a plug. They are addressed to the card's own MAC address.
  PlugLoopback();
  HwxStartAdapter(node()->AdapterHandle);
  EXPECT_EQ(DiaxTestTransmitAndReceiveLockStep(node(), node()->MacAddress, 0, nullptr, &stop_,
                                               Block(2)),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  DIAX_IEEE_STATS ieee{};
  EXPECT_EQ(DiaxGetIeeeStats(node(), &ieee), HWX_STATUS_SUCCESS);
  // The statistics were cleared before the run, so the two frames account for everything: one
  // good, one with a CRC error, none missed.
  EXPECT_EQ(ieee.GoodPacketsReceived, 1u);
  EXPECT_EQ(ieee.CrcErrors, 1u);
  EXPECT_EQ(ieee.MissedPackets, 0u);
}

}  // namespace diax_pelo
