// The chipset LAN's reset and link set-up on simulated chipset cards: the
// global reset's steps in order, PHY resets blocked by the firmware, and
// the PCI Express width.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gorvchipsettest.h"
#include "hwxsim/oplog.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan.h"

namespace gorv_chipset_mac_reset_test {

using gorvchipset::Card;
using gorvchipset::ChipsetTest;
using ::testing::HasSubstr;

constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint32_t kCtrlPhyReset = 1u << 31;
constexpr uint64_t kMdic = 0x0020;

class ResetTest : public ChipsetTest {
 protected:
  // Port 0's register writes to the offsets given, in order.
  std::vector<uint64_t> WriteOrder(const std::set<uint64_t>& offsets) {
    std::vector<uint64_t> order;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      if (op.bar == 0 && op.function == 0 && offsets.contains(op.address))
        order.push_back(op.address);
    return order;
  }
};

// The steps in order: bus mastering off (its failure only said), interrupts
// masked, receive and transmit stopped, jsh4's packet buffer, the software
// flag, the reset with the PHY's, the PHY's configuration after its reset
// (under the flag, taken and given back), then interrupts masked again and
// the DMA bits. The flag taken before the reset is left to the reset, which
// clears it.
TEST_F(ResetTest, TheGlobalResetRunsItsStepsInOrder) {
  Start(Card(gorvchipset::kJsh4), true);
  ASSERT_EQ(gorv_get_bus_info(&hw_), GORV_OK);
  model().HoldMasterRequests(true);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  EXPECT_EQ(WriteOrder({0x0000, 0x00D8, 0x0100, 0x0400, 0x1000, 0x1008, 0x0F00, 0x3004}),
            (std::vector<uint64_t>{0x0000, 0x00D8, 0x0100, 0x0400, 0x1000, 0x1008, 0x0F00, 0x0000,
                                   0x0F00, 0x0F00, 0x00D8, 0x3004}));
  const std::vector<uint32_t> ctrl = Writes(0x0000);
  ASSERT_EQ(ctrl.size(), 2u);
  EXPECT_EQ(ctrl[1] & (kCtrlReset | kCtrlPhyReset), kCtrlReset | kCtrlPhyReset);
  EXPECT_EQ(Writes(0x0F00).size(), 3u) << "the reset's flag is not given back by software";
  EXPECT_EQ(CardRead(0x0F00) & 0x20, 0u) << "the reset took it";
  EXPECT_EQ(Writes(0x1000), (std::vector<uint32_t>{8}));
  EXPECT_EQ(Writes(0x1008), (std::vector<uint32_t>{16}));
  EXPECT_EQ(CardRead(0x3004) & 0x50000, 0x50000u);
  const std::string messages = Messages(HWX_DEBUG_MASK_DETAIL);
  EXPECT_THAT(messages,
              HasSubstr("gorv_reset_hw_jsh4lan: PCI-E Master disable polling has failed.\n"));
  EXPECT_THAT(messages, HasSubstr("gorv_reset_hw_jsh4lan: Issuing a global reset to jsh4lan\n"));
  HwxEnableDebugPrint(0);
}

// With PHY resets blocked the link set-up does nothing and the reset
// resets the MAC alone; allowed, the PHY is reset and set up.
class BlockedTest : public ResetTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BlockedTest, BlockedPhyResetsLeaveThePhyAlone) {
  const bool blocked = GetParam();
  hwxsim::TaviConfig config = Card(gorvchipset::kVnqWkr);
  config.firmware = {.present = true, .phyResetBlocked = blocked};
  Start(config);
  // The PHY set-up ends with the PHY's reset, which the firmware blocks.
  EXPECT_EQ(gorv_init_phy_params(&hw_), blocked ? GORV_PHY_RESET_BLOCKED : GORV_OK);
  EXPECT_EQ(gorv_check_reset_block(&hw_), blocked ? GORV_PHY_RESET_BLOCKED : GORV_OK);
  ClearLog();
  EXPECT_EQ(gorv_setup_link(&hw_), GORV_OK);
  EXPECT_EQ(Writes(kMdic).empty(), blocked);
  EXPECT_EQ(Writes(0x0170).empty(), blocked) << "the pause time";
  ClearLog();
  EXPECT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  const std::vector<uint32_t> ctrl = Writes(0x0000);
  ASSERT_FALSE(ctrl.empty());
  EXPECT_EQ(ctrl.back() & kCtrlReset, kCtrlReset);
  EXPECT_EQ(ctrl.back() & kCtrlPhyReset, blocked ? 0u : kCtrlPhyReset);
}

INSTANTIATE_TEST_SUITE_P(Firmware, BlockedTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "blocked" : "allowed"; });

TEST_F(ResetTest, AnUnknownBusWidthIsTakenAsX1) {
  Start(Card(gorvchipset::kVnq));
  EXPECT_EQ(gorv_get_bus_info(&hw_), GORV_OK);
  EXPECT_EQ(hw_.bus.type, gorv_bus_type_pci_express);
  EXPECT_EQ(hw_.bus.width, gorv_bus_width_pcie_x1);
}

TEST_F(ResetTest, WithoutAValidBankTheConfigurationWaitFails) {
  Start(Card(gorvchipset::kJsh6), true);
  PutPartWord(hw_.nvm.flash_base_addr + 0x26, 0xC000);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  EXPECT_EQ(gorv_get_cfg_done_jsh4lan(&hw_), GORV_ERR_CONFIG);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_get_cfg_done_jsh4lan: EEPROM not present\n"));
  HwxEnableDebugPrint(0);
}

// Each generation through the adapter layer's order: bus information,
// reset, initialisation and a link check once the partner's link is up.
struct LifeCase {
  const char* name;
  UINT16 device;
};

class LifeTest : public ResetTest, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(LifeTest, ResetInitialisationAndLinkRunThrough) {
  Start(Card(GetParam().device), true);
  ASSERT_EQ(gorv_get_bus_info(&hw_), GORV_OK);
  ASSERT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  hw_.mac.autoneg = true;
  hw_.mac.max_frame_size = 1522;
  hw_.fc.requested_mode = gorv_fc_default;
  CardWrite(0x5200 + 4 * 7, 0xFFFFFFFF);
  EXPECT_EQ(gorv_check_reset_block(&hw_), GORV_OK);
  EXPECT_EQ(gorv_init_hw(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.requested_mode, gorv_fc_full) << "the default made full";
  EXPECT_EQ(CardRead(0x5200 + 4 * 7), 0u) << "the multicast table zeroed";
  EXPECT_EQ(CardRead(0x3828) & 0x013F003F, 0x0101001Fu);
  EXPECT_EQ(CardRead(0x0018) & (1u << 17), 1u << 17);
  const uint32_t ctrl = CardRead(0x0000);
  EXPECT_EQ(ctrl & (1u << 6 | 1u << 11 | 1u << 12), 1u << 6) << "link set up, nothing forced";
  Wait(10000000);
  hw_.mac.get_link_status = true;
  EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.mac.get_link_status);
}

INSTANTIATE_TEST_SUITE_P(Generations, LifeTest,
                         ::testing::Values(LifeCase{"jsh4", gorvchipset::kJsh4},
                                           LifeCase{"jsh5", gorvchipset::kJsh5},
                                           LifeCase{"jsh6", gorvchipset::kJsh6},
                                           LifeCase{"vnq", gorvchipset::kVnq},
                                           LifeCase{"vnq7", gorvchipset::kVnq7},
                                           LifeCase{"vnq_wkr", gorvchipset::kVnqWkr},
                                           LifeCase{"vnq_wks", gorvchipset::kVnqWks}),
                         [](const auto& info) { return std::string(info.param.name); });

// The older generations' copper set-up: the interconnect's time-outs and
// in-band parameters through the Leskar window, then the PHY's own set-up.
TEST_F(ResetTest, TheCopperSetUpWritesTheInterconnectFirst) {
  Start(Card(gorvchipset::kJsh4), true);
  ClearLog();
  EXPECT_EQ(gorv_setup_copper_link_jsh4lan(&hw_), GORV_OK);
  const std::vector<uint32_t> leskar = Writes(0x0034);
  ASSERT_GE(leskar.size(), 3u);
  EXPECT_EQ(leskar[0], 4u << 16 | 0xFFFF) << "time-outs";
  EXPECT_EQ(leskar[1], 9u << 16 | 1u << 21) << "in-band parameters read";
  EXPECT_EQ(leskar[2] & 0xFFFF003F, 9u << 16 | 0x3F);
  EXPECT_EQ(model().serdes().leskar(0, 9) & 0x3F, 0x3F);
}

}  // namespace gorv_chipset_mac_reset_test
