// The first 10G family's shared hardware code and link operations on a
// simulated T301: bring-up and the optical module's identification, receive
// addresses and the multicast table, flow control, the XAUI link and its
// resets, clause-45 MDIO, loopback and the adapter's link operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/oplog.h"
#include "module2/olsk_i.h"
#include "module2/sedn_hw.h"
#include "module2/sedn_regs.h"
#include "t301test.h"

namespace olsk_link {

using ::testing::ElementsAre;

// A test that calls OpenHw gets one simulated card seen from two sides: the device API through
// handle_, and the shared code through the sedn_hw record OpenHw returns. Both belong to the same
// adapter, so what one side sets can be checked on the other.
class SharedCodeTest : public t301test::T301Test {
 protected:
  sedn_hw* OpenHw(const hwxsim::T301Config& config = {}) {
    Build(config);
    handle_ = Open();
    return handle_ == nullptr ? nullptr : Hw(handle_);
  }
  // Counts every logged read of one register since the log was last cleared. A test has to clear
  // the log right before the call it measures, or earlier accesses are counted as well.
  size_t ReadsOf(uint64_t offset) {
    size_t reads = 0;
    for (const hwxsim::Operation& op :
         machine_.log().Select(hwxsim::OperationKind("mmio-read"), "opt0"))
      reads += op.address == offset ? 1 : 0;
    return reads;
  }
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(SharedCodeTest, BringUpIdentifiesEachModuleByItsDeviceAndVendor) {
  struct Case {
    UINT16 device;
    const char* vendor;
    sedn_phy_type type;
  };
  // Among these cases only the TXN17201 device ID depends on the vendor string: "VAREK" gives
  // txn17201 and "VAREC" gives g6005. The other device IDs give one type whichever vendor is
  // named.
  const std::vector<Case> cases = {
      {HWX_T301_TXN17401_DEVICE_ID, "VAREK", sedn_phy_type_txn17401},
      {HWX_T301_TXN17401_DEVICE_ID, "OTHER", sedn_phy_type_txn17401},
      {HWX_T301_UNKNOWN_MODULE_DEVICE_ID, "VAREK", sedn_phy_type_unknown},
      {HWX_T301_UNKNOWN_MODULE_DEVICE_ID, "OTHER", sedn_phy_type_unknown},
      {HWX_T301_TXN17201_DEVICE_ID, "VAREK", sedn_phy_type_txn17201},
      {HWX_T301_TXN17201_DEVICE_ID, "VAREC", sedn_phy_type_g6005},
      {HWX_T301_G6104_DEVICE_ID, "VAREK", sedn_phy_type_g6104},
      {HWX_T301_G6104_DEVICE_ID, "OTHER", sedn_phy_type_g6104},
  };
  // The number 8 + i given to a card here is the one Open uses below to find it, so case i, its
  // card and records[i] stay together.
  for (size_t i = 0; i < cases.size(); ++i)
    Add({.device = cases[i].device, .xpakVendor = cases[i].vendor}, static_cast<UINT8>(8 + i));
  Start();
  MuteRegisterAccesses();
  std::vector<sedn_hw*> records;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].device) + " " + cases[i].vendor);
    HWX_ADAPTER_HANDLE handle = Open(platformtest::kToolFlags, static_cast<UINT8>(8 + i));
    ASSERT_NE(handle, nullptr);
    sedn_hw* hw = Hw(handle);
    records.push_back(hw);
    EXPECT_TRUE(sedn_init_hw(hw));
    EXPECT_EQ(hw->phy_type, cases[i].type);
    EXPECT_EQ(hw->device_id, cases[i].device);
  }
  // What bring-up left on the first card: the EEPROM's address in receive
  // address 0, the bus, the link.
  const sedn_hw* hw = records[0];
  EXPECT_THAT(hw->curr_mac_addr, ElementsAre(0x02, 0x1F, 0x3A, 0x01, 0x00, 0x00));
  // Bytes 4 and 5 of this address are 0, so the high register holds the valid bit and nothing
  // else.
  EXPECT_EQ(Peek(SEDN_RAH0), SEDN_RAH_AV);
  EXPECT_EQ(hw->bus.type, sedn_bus_type_pcix);
  EXPECT_EQ(hw->bus.speed, sedn_bus_speed_133);
  EXPECT_EQ(hw->bus.width, sedn_bus_width_64);
  EXPECT_TRUE(hw->link_up);
  EXPECT_FALSE(hw->adapter_stopped);
}

TEST_F(SharedCodeTest, BringUpRefusesAnImageWithoutSignature) {
  std::vector<uint16_t> words(64, 0);
  words[10] = 0x8000;
  // Brings the sum of the 64 words to 0xBABA: 0x8000 in word 10 plus 0x3ABA here, all others 0.
  // The image is thus refused for its signature and not for its sum.
  words[63] = static_cast<uint16_t>(0xBABA - 0x8000);
  sedn_hw* hw = OpenHw({.eeprom = words});
  ASSERT_NE(hw, nullptr);
  EXPECT_FALSE(sedn_init_hw(hw));
}

TEST_F(SharedCodeTest, MulticastAddressesFillTwoReceiveAddressesThenTheHashTable) {
  sedn_hw* hw = OpenHw();
  ASSERT_NE(hw, nullptr);
  // 01-00-5E-00-00-FB with type 0 hashes to 0xFB0: word 0x7D, bit 16.
  const UINT8 list[3][6] = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                            {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02},
                            {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB}};
  // Fills a hash word that none of the three addresses selects. It must read 0 afterwards, which
  // shows that an update clears the old table before it sets new bits.
  Poke(SEDN_MTA + 4, 0xFFFFFFFF);
  // The last argument is the padding between addresses: 0 for these packed rows of 6 bytes, 2 for
  // the rows of 8 bytes further down. A wrong value would shift every address after the first.
  sedn_mc_addr_list_update(hw, &list[0][0], 3, 0);
  // Address bytes go in lowest byte first: 01 00 5E 00 becomes 0x005E0001 in the low register, and
  // 00 01 becomes 0x0100 in the high one. Each low and high pair takes 8 bytes, so + 8 is receive
  // address 1 and + 16 is receive address 2.
  EXPECT_EQ(Peek(SEDN_RAL0 + 8), 0x005E0001u);
  EXPECT_EQ(Peek(SEDN_RAH0 + 8), 0x0100u | SEDN_RAH_AV);
  EXPECT_EQ(Peek(SEDN_RAH0 + 16), 0x0200u | SEDN_RAH_AV);
  EXPECT_EQ(Peek(SEDN_MTA + 0x7D * 4), 1u << 16);
  EXPECT_EQ(Peek(SEDN_MTA + 4), 0u);
  // The count covers the whole list, including the two addresses that took receive registers and
  // never reached the hash table.
  EXPECT_EQ(hw->num_mc_addrs, 3u);

  // The third address of a list by each filter type: b4 = 0x34, b5 = 0xAB.
  struct Case {
    UINT32 type;
    UINT32 hash;
  };
  const UINT8 padded[3][8] = {
      {0x01, 0, 0, 0, 0, 1}, {0x01, 0, 0, 0, 0, 2}, {0x01, 0, 0, 0, 0x34, 0xAB}};
  // The expected hashes are the low 12 bits of 0xAB34, which is b5 and b4 joined, shifted right by
  // 3, 2 and 0 for types 1, 2 and 3: 0x1566 gives 0x566, 0x2ACD gives 0xACD, 0xAB34 gives 0xB34.
  // An unlisted type such as 4 hashes to 0.
  for (const Case test : {Case{1, 0x566}, Case{2, 0xACD}, Case{3, 0xB34}, Case{4, 0x000}}) {
    hw->mc_filter_type = test.type;
    sedn_mc_addr_list_update(hw, &padded[0][0], 3, 2);
    // The upper 7 bits of a hash pick the word and the lower 5 the bit: 0x566 is word 0x2B, bit 6.
    EXPECT_EQ(Peek(SEDN_MTA + (test.hash >> 5) * 4), 1u << (test.hash & 0x1F)) << test.type;
    EXPECT_EQ(Peek(SEDN_RAH0 + 16), 0x0200u | SEDN_RAH_AV);
  }
}

TEST_F(SharedCodeTest, FlowControlByType) {
  sedn_hw* hw = OpenHw();
  ASSERT_NE(hw, nullptr);
  struct Case {
    UINT32 type;
    UINT32 ctrl0;
    bool waterMarks;
  };
  // Water marks and pause time are programmed just for the types that send pause frames. The
  // unlisted type 7 leaves both pause bits clear, and sedn_setup_fc still returns true for it.
  const std::vector<Case> cases = {
      {sedn_fc_none, SEDN_CTRL0_FC_OFF, false},
      {sedn_fc_rx_pause, SEDN_CTRL0_RX_PAUSE, false},
      {sedn_fc_tx_pause, SEDN_CTRL0_TX_PAUSE, true},
      {sedn_fc_full, SEDN_CTRL0_RX_PAUSE | SEDN_CTRL0_TX_PAUSE, true},
      {7, 0, false},
  };
  hw->fc.high_water = 0x2000;
  hw->fc.low_water = 0x1000;
  hw->fc.send_xon = TRUE;
  EXPECT_EQ(HwxSetFlowControlPauseTime(handle_, 0x0680), HWX_STATUS_SUCCESS);
  for (const Case& test : cases) {
    // Every pass starts from values the case must change: both pause bits set, a low water mark of
    // 0xFFF8 and no pause time. Leftovers from the previous case therefore cannot make a check
    // pass.
    Poke(SEDN_CTRL0, SEDN_CTRL0_RX_PAUSE | SEDN_CTRL0_TX_PAUSE);
    Poke(SEDN_FCRTL, 0xFFF8);
    Poke(SEDN_PAP, 0);
    hw->fc.type = static_cast<sedn_fc_type>(test.type);
    EXPECT_TRUE(sedn_setup_fc(hw));
    SCOPED_TRACE(test.type);
    EXPECT_EQ(Peek(SEDN_CTRL0), test.ctrl0);
    EXPECT_EQ(Peek(SEDN_FCRTL), test.waterMarks ? 0x1000u | SEDN_FCRTL_XONE : 0u);
    EXPECT_EQ(Peek(SEDN_FCRTH), test.waterMarks ? 0x2000u : 0u);
    UINT32 pause = 0;
    EXPECT_EQ(HwxGetFlowControlPauseTime(handle_, &pause), HWX_STATUS_SUCCESS);
    // The time set once before the loop is written again for each type that sends pause. For the
    // others 0 is read back, so the getter does not simply repeat the setting.
    EXPECT_EQ(pause, test.waterMarks ? 0x0680u : 0u);
  }
}

TEST_F(SharedCodeTest, ALinkThatNeverAlignsIsResetEightTimesWithoutReloadingThePollCount) {
  sedn_hw* hw = OpenHw();
  ASSERT_NE(hw, nullptr);
  model().SetLanesNeverAlign(true);
  hw->link_up = TRUE;
  machine_.log().Clear();
  sedn_check_for_link(hw);
  EXPECT_FALSE(hw->link_up);
  EXPECT_EQ(model().linkResets(), 8u);
  // One read comes from the check itself. The first reset polls 8 times and leaves the count at 0;
  // each of the seven later resets then polls 256 times, as an eight-bit count does when it wraps.
  // That makes 1 + 8 + 1792 = 1801 reads.
  EXPECT_EQ(ReadsOf(SEDN_XPCSS), 1u + 8u + 7u * 256u);

  // Link up without aligned lanes is reset too; a reset that brings the
  // link back ends the polling at once.
  model().SetLanesNeverAlign(false);
  model().SetLinkWithoutAlignment(true);
  sedn_check_for_link(hw);
  EXPECT_FALSE(hw->link_up);
  // The model's reset counter is never cleared here, so this is 8 from the first check plus 8 from
  // this one.
  EXPECT_EQ(model().linkResets(), 16u);
  model().SetLinkWithoutAlignment(false);
  machine_.log().Clear();
  EXPECT_TRUE(sedn_link_reset(hw));
  EXPECT_EQ(model().linkResets(), 17u);
  EXPECT_EQ(ReadsOf(SEDN_XPCSS), 4u);
}

TEST_F(SharedCodeTest, BadLinkCountsFaultsOfTheTxn17401Only) {
  sedn_hw* hw = OpenHw();
  ASSERT_NE(hw, nullptr);
  hw->phy_type = sedn_phy_type_txn17401;
  Poke(SEDN_LFC, 250);
  // The check looks at growth since the previous call and needs more than 250. A local count of
  // 250 passes, a remote count of 251 does not, and 600 is 350 above the 250 seen before. With
  // both counters unchanged the next call finds nothing.
  EXPECT_FALSE(sedn_check_for_bad_link(hw));
  Poke(SEDN_RFC, 251);
  EXPECT_TRUE(sedn_check_for_bad_link(hw));
  Poke(SEDN_LFC, 600);
  EXPECT_TRUE(sedn_check_for_bad_link(hw));
  EXPECT_FALSE(sedn_check_for_bad_link(hw));
  hw->phy_type = sedn_phy_type_g6104;
  Poke(SEDN_LFC, 5000);
  EXPECT_FALSE(sedn_check_for_bad_link(hw));
}

TEST_F(SharedCodeTest, AddressValidity) {
  struct Case {
    UINT8 mac[6];
    BOOLEAN valid;
  };
  // The lowest bit of the first byte marks a group address and makes it invalid, broadcast
  // included. Of the remaining addresses here only the one with all six bytes 0 is refused; a
  // single nonzero byte is enough.
  for (const Case& test : {Case{{0x02, 0, 0, 0, 0, 1}, TRUE}, Case{{0x01, 0, 0x5E, 0, 0, 1}, FALSE},
                           Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, FALSE},
                           Case{{0, 0, 0, 0, 0, 0}, FALSE}, Case{{0, 0, 0, 0, 0, 1}, TRUE}})
    EXPECT_EQ(mac_addr_valid(test.mac), test.valid) << int{test.mac[0]} << " " << int{test.mac[5]};
}

TEST_F(SharedCodeTest, StopMasksInterruptsStopsTheUnitsAndResetsTheMac) {
  sedn_hw* hw = OpenHw();
  ASSERT_NE(hw, nullptr);
  // Initialisation leaves adapter_stopped false, so the first stop does its work. The second finds
  // the flag set and returns without writing a register. Both return 0, so the result does not
  // tell them apart.
  ASSERT_TRUE(sedn_init_hw(hw));
  Poke(SEDN_IMS, 0xFF);
  Poke(SEDN_CTRL0, 0x40000);
  EXPECT_EQ(sedn_adapter_stop(hw), 0);
  EXPECT_TRUE(hw->adapter_stopped);
  EXPECT_EQ(Peek(SEDN_IMS), 0u);
  EXPECT_EQ(Peek(SEDN_CTRL0), 0u);
  machine_.log().Clear();
  EXPECT_EQ(sedn_adapter_stop(hw), 0);
  EXPECT_THAT(machine_.log().Select(hwxsim::OperationKind("mmio-write"), "opt0"),
              ::testing::IsEmpty());
}

TEST_F(SharedCodeTest, PhyRegistersOverClause45Mdio) {
  sedn_hw* hw = OpenHw({.xpakVendor = "XY"});
  ASSERT_NE(hw, nullptr);
  ASSERT_EQ(_HwxOlskSetPhyDevice(handle_, 1), HWX_STATUS_SUCCESS);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadPhyRegister16(handle_, SEDN_XPAK_VENDOR_NAME, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 'X');
  EXPECT_EQ(HwxWritePhyRegister16(handle_, 0x9000, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().xpak().Get(1, 0x9000), 0x1234);
  // Register addresses have 16 bits, so 0x10000 is the first one refused.
  EXPECT_EQ(HwxReadPhyRegister16(handle_, 0x10000, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxOlskReadPhyRegister16(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A cycle that stays busy is waited for and not reported.
  model().SetMdioBusyStuck(true);
  EXPECT_EQ(HwxWritePhyRegister16(handle_, 0x9000, 0x5678), HWX_STATUS_SUCCESS);
  // The register keeps 0x1234 although the write reported success, so a caller that must be sure
  // has to read the value back.
  EXPECT_EQ(model().xpak().Get(1, 0x9000), 0x1234);
}

TEST_F(SharedCodeTest, ResetLinkSetsLoopbackAndFlowControlAndReportsTheLink) {
  sedn_hw* hw = OpenHw();
  ASSERT_NE(hw, nullptr);
  struct Case {
    UINT32 loopback;
    HWX_STATUS status;
    bool ctrl0Loopback;
  };
  // The cases run in order on one card, and each starts with the loopback the previous one left.
  // The refused PHY mode follows NONE and leaves the MAC loopback off.
  const std::vector<Case> cases = {
      {HWX_LOOPBACK_MODE_MAC, HWX_STATUS_SUCCESS, true},
      {sedn_lbm_invalid, HWX_STATUS_SUCCESS, true},
      {HWX_LOOPBACK_MODE_NONE, HWX_STATUS_SUCCESS, false},
      {HWX_LOOPBACK_MODE_PHY, HWX_STATUS_INVALID_ADAPTER_HANDLE, false},
  };
  for (const Case& test : cases) {
    HWX_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_FULL;
    settings.LoopbackMode = static_cast<HWX_LOOPBACK_MODE>(test.loopback);
    HWX_LINK_STATE state{};
    SCOPED_TRACE(test.loopback);
    EXPECT_EQ(HwxResetLink(handle_, &settings, &state), test.status);
    EXPECT_EQ((Peek(SEDN_CTRL0) & SEDN_CTRL0_MAC_LOOPBACK) != 0, test.ctrl0Loopback);
    EXPECT_EQ(state.LoopbackMode,
              test.ctrl0Loopback ? HWX_LOOPBACK_MODE_MAC : HWX_LOOPBACK_MODE_NONE);
    // The state starts zeroed, so these checks also show that it is filled in when the call
    // refuses the loopback mode.
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_EQ(state.LinkFlowControl, HWX_FLOW_CONTROL_FULL);
  }
  // Removing the loopback leaves 0x4050's bit as it was.
  EXPECT_EQ(Peek(SEDN_LOOPBACK_CONTROL), SEDN_LOOPBACK_CONTROL_MAC);
  EXPECT_EQ(hw->fc.type, sedn_fc_full);
  HWX_LINK_SETTINGS current{};
  EXPECT_EQ(HwxGetLinkSettings(handle_, &current), HWX_STATUS_SUCCESS);
  EXPECT_EQ(current.AutoNegAdvertisedFlowControl, HWX_FLOW_CONTROL_FULL);
  EXPECT_EQ(current.LoopbackMode, HWX_LOOPBACK_MODE_NONE);

  // Without the far end the link stays down.
  model().SetFarEnd(false);
  HWX_LINK_STATE state{};
  EXPECT_EQ(HwxResetLink(handle_, nullptr, nullptr), HWX_STATUS_NO_LINK);
  EXPECT_EQ(HwxGetLinkState(handle_, &state), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
  EXPECT_EQ(state.LinkSpeedDuplex, HWX_SPEED_DUPLEX_INVALID);
  // Asking consumes the change: the first call reports the lost link, the second has nothing new
  // to report.
  EXPECT_TRUE(HwxHasLinkChanged(handle_));
  EXPECT_FALSE(HwxHasLinkChanged(handle_));
  EXPECT_TRUE(hw->adapter_stopped);
}

}  // namespace olsk_link
