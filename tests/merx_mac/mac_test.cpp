// Generic MAC control on the simulated card: bus information, port number,
// MSI-X vectors, the permanent address, LEDs, the receive unit and the
// packet-buffer partition.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cardtest.h"
#include "casenames.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_mac.h"

namespace {

namespace t312 = hwxsim::t312;

class MerxMacTest : public cardtest::CardTest {
 protected:
  // Leaves hw_ as port 0's record. Tests that need another port call Build and take their own
  // record with MerxRecord.
  void BuildCard(const hwxsim::T312Config& config = {}) {
    Build(config);
    hw_ = MerxRecord(0);
  }
  // Goes straight to port 0's registers in the model and not through the driver, so it shows what
  // the driver really left there.
  UINT32 Register(UINT32 offset) { return model().registers(0).Peek(offset); }
  void SetRegister(UINT32 offset, UINT32 value) { model().registers(0).Poke(offset, value); }

  merx_hw hw_{};
};

struct PortCase {
  UINT32 port;
  UINT32 functionControl;
  UINT16 func;
};

class MerxBusTest : public MerxMacTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(MerxBusTest, BusInformationAndPortNumber) {
  const PortCase test = GetParam();
  hwxsim::T312Config config;
  // Function control is part of the card's settings and has to be in place before Build.
  config.manageability.functionControl = test.functionControl;
  Build(config);
  merx_hw hw = MerxRecord(test.port);
  ASSERT_EQ(merx_get_bus_info(&hw), MERX_SUCCESS);
  EXPECT_EQ(hw.bus.type, merx_bus_type_pci_express);
  EXPECT_EQ(hw.bus.width, merx_bus_width_pcie_x8);
  EXPECT_EQ(hw.bus.speed, merx_bus_speed_5000);
  // The swap changes the function number and not the port: port 0 with bit 30 set keeps lan_id 0
  // but gets func 1.
  EXPECT_EQ(hw.bus.lan_id, test.port);
  EXPECT_EQ(hw.bus.func, test.func);
}

INSTANTIATE_TEST_SUITE_P(Ports, MerxBusTest,
                         ::testing::Values(PortCase{0, 0, 0}, PortCase{1, 0, 1},
                                           // Bit 30 of function control swaps the function.
                                           PortCase{0, 0x40000000, 1}, PortCase{1, 0x40000000, 0}),
                         [](const auto& info) {
                           return "Port" + std::to_string(info.param.port) +
                                  (info.param.functionControl != 0 ? "Swapped" : "");
                         });

TEST(MerxPciConfigData, LinkStatusFieldsMapToWidthAndSpeed) {
  struct Row {
    // Bits 0-3 are the link speed and bits 4-9 the width, as in the PCI Express link status
    // register. 0x0042 is speed 2 and width 4, thus 5000 and x4. 0x0104 is speed 4 and width 16,
    // and 0x0030 is speed 0 and width 3; none of these has a mapping, so they become unknown.
    UINT16 linkStatus;
    merx_bus_width width;
    merx_bus_speed speed;
  };
  const Row rows[] = {{0x0011, merx_bus_width_pcie_x1, merx_bus_speed_2500},
                      {0x0042, merx_bus_width_pcie_x4, merx_bus_speed_5000},
                      {0x0083, merx_bus_width_pcie_x8, merx_bus_speed_8000},
                      {0x0104, merx_bus_width_unknown, merx_bus_speed_unknown},
                      {0x0030, merx_bus_width_unknown, merx_bus_speed_unknown}};
  for (const Row& row : rows) {
    merx_hw hw{};
    hw.bus.type = merx_bus_type_internal;
    merx_set_pci_config_data_generic(&hw, row.linkStatus);
    EXPECT_EQ(hw.bus.width, row.width) << row.linkStatus;
    EXPECT_EQ(hw.bus.speed, row.speed) << row.linkStatus;
    EXPECT_EQ(hw.bus.type, merx_bus_type_internal);  // a known type stays
  }
}

TEST_F(MerxMacTest, MsixVectorsFromTheCapabilityOrOneForOtherTypes) {
  BuildCard();
  EXPECT_EQ(merx_get_pcie_msix_count_generic(&hw_), t312::kMsixVectors);
  // The type changes in the record alone. The card still has its capability, so the answer of 1
  // comes from the type.
  hw_.mac.type = merx_mac_T312_vf;
  EXPECT_EQ(merx_get_pcie_msix_count_generic(&hw_), 1);
}

TEST_F(MerxMacTest, ThePermanentAddressOfEachPort) {
  hwxsim::T312Config config;
  config.nvm.assign(0x40, 0);
  config.nvm[0x9] = 0x100;
  config.nvm[0xA] = 0x200;
  // The two addresses differ in the last byte alone, so a mix-up of the ports shows.
  config.macs[0] = hwxsim::MacAddress{0x00, 0x1F, 0x3A, 0x12, 0x34, 0x56};
  config.macs[1] = hwxsim::MacAddress{0x00, 0x1F, 0x3A, 0x12, 0x34, 0x57};
  Build(config);
  for (UINT32 port = 0; port < t312::kPorts; ++port) {
    merx_hw hw = MerxRecord(port);
    std::array<UINT8, 6> address{};
    ASSERT_EQ(merx_get_mac_addr(&hw, address.data()), MERX_SUCCESS);
    EXPECT_EQ(address, *config.macs[port]) << port;
  }
}

TEST_F(MerxMacTest, CompletionTimeoutGivesThePollCount) {
  BuildCard();
  // The counts do not simply rise with the code: 13 gives 88000 polls but 14 gives 37400. Codes 0
  // and 5 share one count.
  const std::pair<UINT16, UINT32> rows[] = {{0, 880},    {5, 880},    {6, 1430},  {9, 5720},
                                            {10, 22000}, {13, 88000}, {14, 37400}};
  for (const auto& [code, polls] : rows) {
    // Two bytes at 0xC8 of function 0's configuration space hold the code. It is read again on
    // each call, so one card serves all rows.
    function(0).config().Set(0xC8, 2, code);
    EXPECT_EQ(merx_pcie_timeout_poll(&hw_), polls) << code;
  }
}

TEST_F(MerxMacTest, StoppingMasteringSucceedsOnceTheStatusBitClears) {
  BuildCard();
  // Drops what building the card logged, so that the first write found below belongs to the
  // disable call.
  machine_.log().Clear();
  EXPECT_EQ(merx_disable_pcie_master(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED, 0);
  const auto writes = machine_.log().Select("mmio-write");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].address, MERX_CTRL);
  EXPECT_EQ(writes[0].value, MERX_CTRL_GIO_DIS);
}

TEST_F(MerxMacTest, LedsSetTheirOwnField) {
  BuildCard();
  // LEDCTL has one byte for each of four LEDs, with LED 0 lowest, so index 4 is refused. The
  // expected values build on each other: LED 1 on turns its byte from 04 to 0E, LED 3 off turns
  // its byte to 0F, and the other bytes stay.
  SetRegister(MERX_LEDCTL, 0x04040404);
  EXPECT_EQ(merx_led_on(&hw_, 1), MERX_SUCCESS);
  EXPECT_EQ(Register(MERX_LEDCTL), 0x04040E04u);
  EXPECT_EQ(merx_led_off(&hw_, 3), MERX_SUCCESS);
  EXPECT_EQ(Register(MERX_LEDCTL), 0x0F040E04u);
  EXPECT_EQ(merx_led_on(&hw_, 4), MERX_ERR_PARAM);
  EXPECT_EQ(merx_blink_led_start(&hw_, 4), MERX_ERR_PARAM);

  // Blinking without a link forces one up through AUTOC.
  EXPECT_EQ(merx_blink_led_start(&hw_, 2), MERX_SUCCESS);
  // Byte 2 goes from 04 to 80 while blinking, and stopping puts 04 back. The forced link in AUTOC
  // is taken away again with it.
  EXPECT_EQ(Register(MERX_LEDCTL), 0x0F800E04u);
  EXPECT_EQ(Register(MERX_AUTOC) & MERX_AUTOC_FLU, MERX_AUTOC_FLU);
  EXPECT_EQ(merx_blink_led_stop(&hw_, 2), MERX_SUCCESS);
  EXPECT_EQ(Register(MERX_LEDCTL), 0x0F040E04u);
  EXPECT_EQ(Register(MERX_AUTOC) & MERX_AUTOC_FLU, 0u);
}

TEST_F(MerxMacTest, TheLinkActivityLedIsTheFirstInLinkMode) {
  BuildCard();
  // A byte of 04 is link mode, searched from LED 0 up. 0x04000E00 has it in byte 3 alone;
  // 0x0E040404 has it in three bytes and the lowest wins. 0x0F0E0E0E has none, which leaves the
  // default of 2.
  const std::pair<UINT32, UINT8> rows[] = {
      {0x00000004, 0}, {0x04000E00, 3}, {0x0E040404, 0}, {0x0F0E0E0E, 2}};
  for (const auto& [ledctl, index] : rows) {
    SetRegister(MERX_LEDCTL, ledctl);
    ASSERT_EQ(merx_init_led_link_act_generic(&hw_), MERX_SUCCESS);
    EXPECT_EQ(hw_.mac.led_link_act, index) << std::hex << ledctl;
  }
}

TEST_F(MerxMacTest, ReceiveDisableRemembersLoopbackForTheEnable) {
  BuildCard();
  SetRegister(MERX_RXCTRL, MERX_RXCTRL_RXEN);
  SetRegister(MERX_PFDTXGSWC, MERX_PFDTXGSWC_VT_LBEN);
  merx_disable_rx(&hw_);
  EXPECT_EQ(Register(MERX_RXCTRL), 0u);
  EXPECT_EQ(Register(MERX_PFDTXGSWC), 0u);
  EXPECT_TRUE(hw_.mac.set_lben);
  // Already off: nothing changes, the remembered loopback included.
  merx_disable_rx(&hw_);
  EXPECT_TRUE(hw_.mac.set_lben);
  // The enable puts the loopback bit back and uses up the remembered flag. Had the second disable
  // cleared that flag, the loopback would be lost here.
  EXPECT_EQ(merx_enable_rx_dma(&hw_, MERX_RXCTRL_RXEN), MERX_SUCCESS);
  EXPECT_EQ(Register(MERX_RXCTRL), MERX_RXCTRL_RXEN);
  EXPECT_EQ(Register(MERX_PFDTXGSWC), MERX_PFDTXGSWC_VT_LBEN);
  EXPECT_FALSE(hw_.mac.set_lben);
}

TEST_F(MerxMacTest, StopFlushesEveryQueueAndMarksTheAdapterStopped) {
  BuildCard();
  hw_.mac.max_tx_queues = 2;
  hw_.mac.max_rx_queues = 66;
  SetRegister(MERX_RXCTRL, MERX_RXCTRL_RXEN);
  // Queue 65 is at 0xC028 + 0x40 * 65 = 0xD068. Counting on from queue 0 at 0x1028 would give
  // 0x2068, so the receive queues lie in two blocks, and 66 queues make the stop reach the second.
  const UINT32 rx_queue_65 = 0xC028 + 0x40 * 65;
  SetRegister(0x1028, MERX_RXDCTL_ENABLE | 0x7);
  SetRegister(rx_queue_65, MERX_RXDCTL_ENABLE);
  ASSERT_EQ(merx_stop_adapter(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(hw_.adapter_stopped);
  EXPECT_EQ(Register(MERX_RXCTRL), 0u);
  EXPECT_EQ(Register(0x6028), MERX_TXDCTL_SWFLSH);
  EXPECT_EQ(Register(0x6068), MERX_TXDCTL_SWFLSH);
  // The receive control is changed and not overwritten: the enable bit goes, the flush bit comes
  // and the low bits 0x7 stay.
  EXPECT_EQ(Register(0x1028), MERX_RXDCTL_SWFLSH | 0x7);
  EXPECT_EQ(Register(rx_queue_65), MERX_RXDCTL_SWFLSH);
}

TEST_F(MerxMacTest, TheSecurityPathIsDisabledEvenWhenItNeverReportsReady) {
  BuildCard();
  // In the second pass the ready bit never appears. The disable gives up waiting and still returns
  // success with the path turned off.
  for (const UINT32 ready : {MERX_SECRXSTAT_SECRX_RDY, 0u}) {
    SetRegister(MERX_SECRXSTAT, ready);
    EXPECT_EQ(merx_disable_sec_rx_path_generic(&hw_), MERX_SUCCESS);
    EXPECT_EQ(Register(MERX_SECRXCTRL), MERX_SECRXCTRL_RX_DIS);
    EXPECT_EQ(merx_enable_sec_rx_path_generic(&hw_), MERX_SUCCESS);
    EXPECT_EQ(Register(MERX_SECRXCTRL), 0u);
  }
}

struct PartitionCase {
  std::string name;
  INT32 buffers;
  INT32 strategy;
  // Sizes in KB for buffers 0 to 7; entries left out are 0 and stand for buffers that must be
  // turned off.
  std::array<UINT32, 8> rxKb;
  std::array<UINT32, 8> txKb;
};

class MerxRxpbaTest : public MerxMacTest, public ::testing::WithParamInterface<PartitionCase> {};

TEST_P(MerxRxpbaTest, PacketBuffersArePartitioned) {
  const PartitionCase& test = GetParam();
  BuildCard();
  for (UINT32 i = 0; i < 8; ++i) {
    // No expected value is 0xDEAD, so a register the partition skips shows up, the unused buffers
    // included.
    SetRegister(MERX_RXPBSIZE(i), 0xDEAD);
    SetRegister(MERX_TXPBSIZE(i), 0xDEAD);
    SetRegister(MERX_TXPBTHRESH(i), 0xDEAD);
  }
  hw_.mac.rx_pb_size = 512;
  merx_set_rxpba_generic(&hw_, test.buffers, 0, test.strategy);
  for (UINT32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Register(MERX_RXPBSIZE(i)), test.rxKb[i] << 10) << i;
    EXPECT_EQ(Register(MERX_TXPBSIZE(i)), test.txKb[i] << 10) << i;
    // The size registers take bytes, hence the shift by 10, while the threshold is in KB and lies
    // 10 below the buffer's size: 40 KB gives 30. An unused buffer gets 0, not -10.
    EXPECT_EQ(Register(MERX_TXPBTHRESH(i)), test.txKb[i] ? test.txKb[i] - 10 : 0) << i;
  }
}

// Strategy 1 gives the first half of the buffers 5/8 of the 512 KB: 320 KB is 160 for each of two,
// and the other 192 KB is 96 each. Strategy 0 shares equally, 512 / 8 = 64. The transmit side
// splits 160 KB evenly in both, into 40 or 20.
INSTANTIATE_TEST_SUITE_P(
    Strategies, MerxRxpbaTest,
    ::testing::Values(
        PartitionCase{"Weighted4", 4, 1, {160, 160, 96, 96}, {40, 40, 40, 40}},
        PartitionCase{
            "Equal8", 8, 0, {64, 64, 64, 64, 64, 64, 64, 64}, {20, 20, 20, 20, 20, 20, 20, 20}},
        PartitionCase{"NegativeZeroesAll", -1, 0, {}, {}}),
    casenames::ByName());

// No buffer count (the flow-filter table taking its headroom) sizes receive
// buffer 0 and keeps it.
TEST_F(MerxMacTest, NoBufferCountKeepsTheOneBufferItSizes) {
  BuildCard();
  for (UINT32 i = 0; i < 8; ++i) SetRegister(MERX_TXPBSIZE(i), 0xDEAD);
  hw_.mac.rx_pb_size = 512;
  // The headroom of 256 KB comes off the 512 KB, which leaves 256 KB for receive buffer 0. With no
  // buffers to share among, transmit buffer 0 is not written and keeps its filler, but buffers 1
  // to 7 are zeroed on both sides.
  merx_set_rxpba_generic(&hw_, 0, 256, 0);
  EXPECT_EQ(Register(MERX_RXPBSIZE(0)), 256u << 10);
  EXPECT_EQ(Register(MERX_TXPBSIZE(0)), 0xDEADu);
  for (UINT32 i = 1; i < 8; ++i) {
    EXPECT_EQ(Register(MERX_RXPBSIZE(i)), 0u) << i;
    EXPECT_EQ(Register(MERX_TXPBSIZE(i)), 0u) << i;
  }
}

TEST_F(MerxMacTest, PriorityToTrafficClassMap) {
  BuildCard();
  // Three bits for each priority, lowest first, so the value is octal 76543210 and each priority
  // maps to the class of its own number.
  SetRegister(MERX_RTRUP2TC, 0xFAC688);  // 0,1,2,3,4,5,6,7
  std::array<UINT8, 8> map{};
  merx_dcb_get_rtrup2tc_generic(&hw_, map.data());
  EXPECT_EQ(map, (std::array<UINT8, 8>{0, 1, 2, 3, 4, 5, 6, 7}));
}

struct ManageabilityCase {
  const char* name;
  hwxsim::T312Manageability registers;
  bool present;
  bool enabled;
};

class MerxManageabilityTest : public MerxMacTest,
                              public ::testing::WithParamInterface<ManageabilityCase> {};

TEST_P(MerxManageabilityTest, PassThroughFirmwareAndReceiveToManageability) {
  const ManageabilityCase& test = GetParam();
  hwxsim::T312Config config;
  config.manageability = test.registers;
  BuildCard(config);
  EXPECT_EQ(merx_mng_present(&hw_), test.present);
  // Present needs the pass-through firmware mode alone. Enabled also needs the 0x20000 of the
  // third register value, and function control must not turn it off.
  EXPECT_EQ(merx_mng_enabled(&hw_), test.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, MerxManageabilityTest,
    ::testing::Values(
        ManageabilityCase{"NoFirmware", {}, false, false},
        ManageabilityCase{"PassThrough", {t312::kFwsmPassThrough, 0, 0, 0}, true, false},
        ManageabilityCase{
            "PassThroughAndReceive", {t312::kFwsmPassThrough, 0, 0x20000, 0}, true, true},
        // Function control bit 29 turns it off on the T312.
        ManageabilityCase{"TurnedOffByFunctionControl",
                          {t312::kFwsmPassThrough, 0x20000000, 0x20000, 0},
                          true,
                          false}),
    casenames::ByName());

}  // namespace
