// The 100G shared code's firmware commands on the simulated card: what each
// wrapper puts in its descriptor and buffer, the checks made before anything
// is sent, the capability retries, and link, speed, media and flow control
// from the answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "fenutest.h"
#include "module7/fenu_common.h"

namespace fenu_commands {

using fenutest::FenuTest;
using fenutest::kToolFlags;
using hwxsim::AdminCommandRecord;

// The commands the card took so far.
class FenuCommandTest : public FenuTest {
 protected:
  // Builds the card before opening it, and has to run before Sent or Last, which read the model's
  // queue. The reference is to the opened adapter's own state, so a test can change fields such as
  // is_fpga between calls.
  fenu_hw& Opened(const hwxsim::Fpga100gConfig& config = {}) {
    Build(config);
    handle_ = Open(kToolFlags);
    return hw(handle_);
  }
  // A running total for queue 0, so the tests compare it with a count taken just before the call
  // they examine.
  size_t Sent() const { return model_->adminQueue(0).commands().size(); }
  // Needs at least one recorded command. Fetch it anew after each call, since the last record
  // changes with every command sent.
  const AdminCommandRecord& Last() const { return model_->adminQueue(0).commands().back(); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(FenuCommandTest, EachWrapperLaysOutItsCommand) {
  fenu_hw& h = Opened();
  // A module behind pointer word 0x42 and an immediate field of id 0x77 for
  // the erase and the configuration read to act on.
  std::vector<uint16_t>& ram = model_->shadowRam();
  ram[0x42] = 0x8010;
  ram[0x43] = 1;
  // Word 0x4E holds 0x200, the index where the next two words are placed; the second of them is
  // the id 0x77 that the configuration read asks for.
  ram[0x4E] = 0x200;
  ram[0x200] = 2;
  ram[0x201] = 0x77;
  h.pf_id = 3;
  const UINT8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The byte 0x80 ends the string early: the expected buffer is only "drv", without the 'x' behind
  // it. The four numbers pack with the first in the lowest byte, 0x04030201.
  fenu_driver_ver version{1, 2, 3, 4, {'d', 'r', 'v', 0x80, 'x'}};
  UINT8 lut[512] = {};
  UINT8 field[60] = {};
  UINT8 qids[32] = {};
  // The lambdas capture by reference and run only in the loop below. Several arguments carry
  // excess bits to show the cut: MAC write flags 0xC0FF arrive as 0xC000, and LUT id 0x3FF as
  // 0x1FF. The port parameters' true, false, true become bits 0 and 2, which is 5, under the value
  // 9 in the upper half. The register write puts the high half of its value at P+8 and the low
  // half at P+12.
  const struct {
    const char* name;
    std::function<fenu_status_code()> call;
    UINT16 opcode;
    std::vector<std::pair<size_t, uint32_t>> params;  // P+n's u32 each
    UINT16 flags;                                     // besides 0x2000
    std::vector<uint8_t> buffer;                      // what it brought, when RD
  } cases[] = {
      {"driver version",
       [&] { return fenu_aq_send_driver_version(&h, &version, nullptr); },
       0x0002,
       {{0, 0x04030201}},
       0x1400,
       {'d', 'r', 'v'}},
      {"MAC write",
       [&] { return fenu_aq_manage_mac_write(&h, mac, 0xC0FF, nullptr); },
       0x0108,
       {{0, 0x0211C000}, {4, 0x22334455}},
       0,
       {}},
      {"port parameters",
       [&] { return fenu_aq_set_port_parameters(&h, 9, true, false, true, nullptr); },
       0x0203,
       {{0, 0x00090005}},
       0,
       {}},
      {"event mask",
       [&] { return fenu_aq_set_event_mask(&h, 1, 0x1234, nullptr); },
       0x0613,
       {{0, 0x201}, {8, 0x1234}},
       0,
       {}},
      {"MAC configuration",
       [&] { return fenu_aq_set_mac_config(&h, 2, 1500, true, nullptr); },
       0x0603,
       {{0, 0x05DC0202}, {4, 0x4}},
       0,
       {}},
      {"erase",
       [&] { return fenu_aq_erase_nvm(&h, 0x42, nullptr); },
       0x0702,
       {{0, 0xFFFF4200}, {4, 0}},
       0,
       {}},
      {"NVM configuration read",
       [&] { return fenu_aq_read_nvm_config(&h, 1, 0x77, field, 60, nullptr, nullptr); },
       0x0704,
       {{0, 0x1}, {4, 0x77}},
       0x1000,
       {}},
      {"global LUT set of 512",
       [&] { return fenu_aq_set_rss_lut(&h, 0x3FF, 2, lut, 512); },
       0x0B03,
       {{0, 0x00368000 | 0x1FF}},
       0x1400,
       std::vector<uint8_t>(512)},
      {"PF LUT get",
       [&] { return fenu_aq_get_rss_lut(&h, 5, 1, lut, 128); },
       0x0B05,
       {{0, 0x00018005}},
       0x1000,
       {}},
      {"queue disable",
       [&] { return fenu_aq_disable_lan_txq(&h, qids, 2, 7, nullptr); },
       0x0C31,
       {{0, 0x00020007}},
       0x1000,
       {}},
      {"register write",
       [&] { return fenu_aq_debug_write_register(&h, 0x75750, 0x1122334455667788ull, nullptr); },
       0xFF04,
       {{4, 0x75750}, {8, 0x11223344}, {12, 0x55667788}},
       0,
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // An ASSERT, because after a failed call Last could still be the previous row's command and
    // the checks below would compare the wrong one.
    ASSERT_EQ(test.call(), FENU_SUCCESS);
    const hwxsim::AdminDescriptor& sent = Last().descriptor;
    EXPECT_EQ(sent.opcode(), test.opcode);
    // Compared whole, so an extra flag fails as well as a missing one. A row with 0x1400 brings
    // data in its buffer; one with 0x1000 has a buffer but brings none.
    EXPECT_EQ(sent.flags(), 0x2000 | test.flags);
    // Only the listed words are compared; a parameter word that a row leaves out is not checked.
    for (const auto& [offset, value] : test.params) EXPECT_EQ(sent.Param(offset), value) << offset;
    // For rows with an empty vector this also demands that no buffer contents were recorded with
    // the command.
    EXPECT_EQ(Last().buffer, test.buffer);
  }
}

TEST_F(FenuCommandTest, RefusalsComeBeforeAnythingIsSent) {
  fenu_hw& h = Opened();
  UINT8 buffer[64] = {};
  fenu_aqc_add_tx_qgrp* group = reinterpret_cast<fenu_aqc_add_tx_qgrp*>(buffer);
  // The group announces one queue, and the length must match that exactly: 39 and 41 bytes are
  // refused in the table, and 40 is accepted after it.
  group->num_txqs = 1;
  // The numeric rows sit at or just past a limit, such as offset 2^24 or 257 queues. The status is
  // part of the contract too: a null register result gives FENU_ERR_BAD_PTR and a short MAC buffer
  // FENU_ERR_BUF_TOO_SHORT, while the other rows give FENU_ERR_PARAM.
  const struct {
    const char* name;
    std::function<fenu_status_code()> call;
    fenu_status_code status;
  } cases[] = {
      {"NVM offset of 2^24",
       [&] { return fenu_aq_read_nvm(&h, 0, 0x01000000, 2, buffer, true, nullptr); },
       FENU_ERR_PARAM},
      {"NVM update at 2^24",
       [&] { return fenu_aq_update_nvm(&h, 0, 0x01000000, 2, buffer, true, nullptr); },
       FENU_ERR_PARAM},
      {"one queue in 39 bytes", [&] { return fenu_aq_add_lan_txq(&h, 1, group, 39, nullptr); },
       FENU_ERR_PARAM},
      {"one queue in 41 bytes", [&] { return fenu_aq_add_lan_txq(&h, 1, group, 41, nullptr); },
       FENU_ERR_PARAM},
      {"128 groups", [&] { return fenu_aq_add_lan_txq(&h, 128, group, 40, nullptr); },
       FENU_ERR_PARAM},
      {"no groups", [&] { return fenu_aq_add_lan_txq(&h, 1, nullptr, 40, nullptr); },
       FENU_ERR_PARAM},
      {"no driver version", [&] { return fenu_aq_send_driver_version(&h, nullptr, nullptr); },
       FENU_ERR_PARAM},
      {"no abilities",
       [&] { return fenu_aq_get_phy_capabilities(&h, nullptr, false, 0, nullptr, nullptr); },
       FENU_ERR_PARAM},
      {"no PHY configuration",
       [&] { return fenu_aq_set_phy_config(&h, h.port_info, nullptr, nullptr); }, FENU_ERR_PARAM},
      {"frame size 0", [&] { return fenu_aq_set_mac_config(&h, 0, 0, true, nullptr); },
       FENU_ERR_PARAM},
      {"LUT type 3", [&] { return fenu_aq_get_rss_lut(&h, 0, 3, buffer, 64); }, FENU_ERR_PARAM},
      {"global LUT of 2,048", [&] { return fenu_aq_set_rss_lut(&h, 0, 2, buffer, 2048); },
       FENU_ERR_PARAM},
      {"PF LUT of 64", [&] { return fenu_aq_set_rss_lut(&h, 0, 1, buffer, 64); }, FENU_ERR_PARAM},
      {"register read into nothing",
       [&] { return fenu_aq_debug_read_register(&h, 0, nullptr, nullptr); }, FENU_ERR_BAD_PTR},
      {"register modify into nothing",
       [&] { return fenu_aq_debug_modify_register(&h, 0, 0, 0, nullptr, nullptr); },
       FENU_ERR_BAD_PTR},
      {"257 queues to disable",
       [&] { return fenu_aq_disable_lan_txq(&h, buffer, 257, 0, nullptr); }, FENU_ERR_PARAM},
      {"MAC read into 7 bytes", [&] { return fenu_aq_manage_mac_read(&h, buffer, 7, nullptr); },
       FENU_ERR_BUF_TOO_SHORT},
      {"capability list 0x0001",
       [&] { return fenu_aq_discover_capabilities(&h, buffer, 64, nullptr, 0x0001, nullptr); },
       FENU_ERR_PARAM},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Taken per row, because opening the adapter may already have sent commands.
    const size_t before = Sent();
    EXPECT_EQ(test.call(), test.status);
    // The status alone would not show who refused; the unchanged count shows that the wrapper
    // stopped the call itself.
    EXPECT_EQ(Sent(), before) << "nothing sent";
  }

  // The largest offset that fits 24 bits passes the wrapper's check. The different status,
  // FENU_ERR_AQ_ERROR, and the offset in the descriptor show that the command reached the
  // firmware.
  EXPECT_EQ(fenu_aq_read_nvm(&h, 0, 0x00FFFFFF, 2, buffer, true, nullptr), FENU_ERR_AQ_ERROR)
      << "sent, and refused by the firmware";
  EXPECT_EQ(Last().descriptor.Param(4), 0x00FFFFFFu);
  EXPECT_EQ(fenu_aq_add_lan_txq(&h, 1, group, 40, nullptr), FENU_SUCCESS);
  EXPECT_EQ(Last().descriptor.Param(0, 1), 1u);
  EXPECT_EQ(Last().buffer.size(), 40u);
  // The same call with a null configuration was refused above, so the argument check comes even on
  // an FPGA; with a buffer it succeeds without sending opcode 0x0601.
  EXPECT_EQ(fenu_aq_set_phy_config(&h, h.port_info,
                                   reinterpret_cast<fenu_aqc_set_phy_cfg_data*>(buffer), nullptr),
            FENU_SUCCESS);
  EXPECT_NE(Last().descriptor.opcode(), 0x0601) << "an FPGA's PHY takes no configuration";
}

TEST_F(FenuCommandTest, RegistersThroughTheFirmware) {
  fenu_hw& h = Opened();
  // Sets the register on the card directly, so the read below has a value that did not pass
  // through the firmware commands.
  Poke(0x75750, 0xA5);
  UINT64 value = 0;
  ASSERT_EQ(fenu_aq_debug_read_register(&h, 0x75750, &value, nullptr), FENU_SUCCESS);
  EXPECT_EQ(value, 0xA5u);
  UINT32 modified = 0;
  // The first mask is cleared and the second then set: 0xA5 without 0x5 is 0xA0, and with 0x100 it
  // is 0x1A0.
  ASSERT_EQ(fenu_aq_debug_modify_register(&h, 0x75750, 0x5, 0x100, &modified, nullptr),
            FENU_SUCCESS);
  EXPECT_EQ(modified, 0x1A0u);
  // Looks at the card itself, since the returned value alone would not prove that the register was
  // written.
  EXPECT_EQ(Peek(0x75750), 0x1A0u);
}

TEST_F(FenuCommandTest, CapabilitiesAreAskedAgainWithTheLengthTheFirmwareNeeds) {
  fenu_hw& h =
      Opened({.capabilities = {{.id = 65, .number = 16, .physId = 32}, {.id = 300, .number = 5}}});
  // Acts on the next list only, so it is armed after opening and directly before the call under
  // test.
  model_->firmware().ShortenNextCapabilityList();
  // Cleared so that the 1 expected below can only come from this call's parsing and not from the
  // opening.
  h.num_logical_ports = 0;
  const size_t before = Sent();
  ASSERT_EQ(fenu_get_capabilities(&h), FENU_SUCCESS);
  // An ASSERT, because the two records are indexed below and must exist.
  ASSERT_EQ(Sent(), before + 2);
  const auto& commands = model_->adminQueue(0).commands();
  // The first try offers 1280 bytes, room for 40 elements of 32; the second uses the 192 bytes
  // that the six elements need.
  EXPECT_EQ(commands[before].descriptor.datalen(), 1280);
  EXPECT_EQ(commands[before + 1].descriptor.datalen(), 6 * 32) << "the length written back";
  EXPECT_EQ(h.func_caps.common_cap.num_rx_q, 16u);
  EXPECT_EQ(h.func_caps.common_cap.rx_q_first_id, 32u);
  EXPECT_EQ(h.num_logical_ports, 1);

  // This fault strikes once. If the code were retried, the second try would succeed, so the error
  // shows that 0x0E ends the call at the first answer.
  model_->adminQueueFaults().Fail(0x000A, 0x0E, 1);
  EXPECT_EQ(fenu_get_capabilities(&h), FENU_ERR_AQ_ERROR) << "another firmware code";
  // Without a count the fault lasts, and 0x09 is the code that is retried. The loop must therefore
  // have its own bound, or this call would never return.
  model_->adminQueueFaults().Fail(0x000A, 0x09);
  const size_t failing = Sent();
  EXPECT_EQ(fenu_get_capabilities(&h), FENU_ERR_AQ_ERROR);
  EXPECT_EQ(Sent() - failing, 20u) << "twenty tries";
}

TEST_F(FenuCommandTest, TheFpgasLinkIsGigabitBaseTWithoutACommand) {
  fenu_hw& h = Opened();
  fenu_per_port_info& port = h.port_info[0];
  // Marks the link information as stale. The speed query then has to refresh it, and clears the
  // mark even though an FPGA needs no command for that.
  port.phy.get_link_info = TRUE;
  const size_t before = Sent();
  EXPECT_EQ(fenu_get_link_speed(&h, &port), FENU_LINK_SPEED_1GB);
  // Asked after the speed, whose refresh comes first; the media type call takes only the port and
  // gets no hardware handle.
  EXPECT_EQ(fenu_get_media_type(&port), FENU_MEDIA_BASET);
  EXPECT_EQ(port.phy.link_info.an_info, 0x80);
  EXPECT_FALSE(port.phy.get_link_info);
  EXPECT_EQ(Sent(), before);
}

// Each case is a port of one card; the abilities command names no port, so
// the firmware answers port 0's module.
TEST_F(FenuCommandTest, LinkFlowControlAndModuleFromTheAnswer) {
  // The pause values work as two bits: 1 is transmit, 2 is receive, and 3 is both, reported as
  // full. A type the code does not know still reports its link as up, with only speed and media
  // unknown.
  const struct {
    const char* name;
    hwxsim::Fpga100gPort port;
    bool up;
    fenu_fc_mode fc;
    fenu_aq_link_speed speed;
    fenu_media_type media;
    std::array<UINT8, 3> module;
  } cases[] = {
      {"both pauses, with a module",
       {.phyType = 55, .pause = 3, .module = std::array<uint8_t, 3>{7, 8, 9}},
       true,
       FENU_FC_FULL,
       FENU_LINK_SPEED_200GB,
       FENU_MEDIA_FIBER,
       {7, 8, 9}},
      {"down, no pause",
       {.phyType = 13, .link = false},
       false,
       FENU_FC_NONE,
       FENU_LINK_SPEED_10GB,
       FENU_MEDIA_DA,
       {}},
      {"transmit pause",
       {.phyType = 44, .pause = 1},
       true,
       FENU_FC_TX_PAUSE,
       FENU_LINK_SPEED_100GB,
       FENU_MEDIA_FIBER,
       {}},
      {"receive pause",
       {.phyType = 33, .pause = 2},
       true,
       FENU_FC_RX_PAUSE,
       FENU_LINK_SPEED_40GB,
       FENU_MEDIA_BACKPLANE,
       {}},
      {"an unknown type",
       {.phyType = 61},
       true,
       FENU_FC_NONE,
       FENU_LINK_SPEED_UNKNOWN,
       FENU_MEDIA_UNKNOWN,
       {}},
  };
  hwxsim::Fpga100gConfig config;
  // Drops the default ports, so that a case's index is also the number of its port on the card.
  config.ports.clear();
  for (const auto& test : cases) config.ports.push_back(test.port);
  fenu_hw& h = Opened(config);
  // Changed after opening. Left as an FPGA, the link would be answered without a command, as in
  // the test above, and the configured ports would not matter.
  h.is_fpga = FALSE;  // a device whose firmware answers for its link
  for (UINT16 index = 0; index < std::size(cases); ++index) {
    const auto& test = cases[index];
    SCOPED_TRACE(test.name);
    // A fresh record for each case keeps one answer from showing up in the next; logical_port
    // tells the firmware which port is meant.
    fenu_per_port_info port{};
    port.logical_port = index;
    port.phy.get_link_info = TRUE;
    // Starts as the opposite of the expected state, so a call that never writes it fails the
    // check.
    bool up = !test.up;
    ASSERT_EQ(fenu_get_link_status(&h, &port, &up), FENU_SUCCESS);
    EXPECT_EQ(up, test.up);
    EXPECT_EQ(port.fc.current_mode, test.fc);
    EXPECT_EQ(fenu_get_link_speed(&h, &port), test.speed);
    EXPECT_EQ(port.phy.media_type, test.media);
    EXPECT_EQ(port.phy.link_info.max_frame_size, 9728);
    EXPECT_TRUE(port.phy.link_info.crc_enable);
    EXPECT_TRUE(port.phy.link_info.lse_enable);
    // Cases without a module expect three zeros, so port 0's 7, 8, 9 must not leak into the other
    // ports' records.
    EXPECT_EQ(
        std::vector<UINT8>(port.phy.link_info.module_type, port.phy.link_info.module_type + 3),
        std::vector<UINT8>(test.module.begin(), test.module.end()));
  }
}

TEST_F(FenuCommandTest, AFailedLinkQueryLeavesTheRefreshPending) {
  fenu_hw& h = Opened();
  // Needed for the fault to be met at all: an FPGA's link is answered without sending a query.
  h.is_fpga = FALSE;
  fenu_per_port_info& port = h.port_info[0];
  port.phy.get_link_info = TRUE;
  // The fault has no count, so it also meets the query that the speed call makes while the refresh
  // is still pending.
  model_->adminQueueFaults().Fail(0x0607, 0x05);
  bool up = true;
  EXPECT_EQ(fenu_get_link_status(&h, &port, &up), FENU_ERR_AQ_ERROR);
  EXPECT_EQ(fenu_get_link_speed(&h, &port), FENU_LINK_SPEED_UNKNOWN);
  // The mark must survive the failure, because it is what makes a later call ask again instead of
  // trusting old link data.
  EXPECT_TRUE(port.phy.get_link_info);
}

TEST_F(FenuCommandTest, TheMacReadFillsThePortsAddressesWhenValid) {
  // The addresses differ in their last byte only, 9 and 10, which is enough to tell which port's
  // address was stored.
  fenu_hw& h = Opened({.ports = {{.mac = {2, 0, 0, 0, 0, 9}}, {.mac = {2, 0, 0, 0, 0, 10}}}});
  UINT8 buffer[16] = {};
  ASSERT_EQ(fenu_aq_manage_mac_read(&h, buffer, sizeof buffer, nullptr), FENU_SUCCESS);
  EXPECT_EQ(h.port_info[0].mac.lan_addr[5], 9) << "one port of the two";
  EXPECT_EQ(h.port_info[0].mac.perm_addr[5], 9);
  // The same call with the same buffer has just succeeded, so the refusal comes from the missing
  // port count alone.
  h.num_logical_ports = 0;
  EXPECT_EQ(fenu_aq_manage_mac_read(&h, buffer, sizeof buffer, nullptr), FENU_ERR_NOT_READY);
}

}  // namespace fenu_commands

namespace fenu_discovery {

using fenutest::FenuTest;
using fenutest::kAllFlags;

// With the transmit/receive flag the initialisation asks the function's
// capabilities once the admin queue runs; a refusal is no failure.
TEST_F(FenuTest, TheInitialisationDiscoversTheFunctionsCapabilities) {
  // Two cards: the first has two functions and two ports, and the second keeps the defaults for
  // the refusal below.
  BuildCards({{.pfs = {0, 1}, .ports = {{}, {}}}, {}});
  Select(0);
  HWX_ADAPTER_HANDLE second = Open(kAllFlags, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(hw(second).func_caps.common_cap.num_rx_q, 64u);
  // Function 1 gets its own range: its 64 queues start at 64, not at 0.
  EXPECT_EQ(hw(second).func_caps.common_cap.rx_q_first_id, 64u);
  EXPECT_EQ(hw(second).num_logical_ports, 2);
  // Moves model_ to the second card; the fault must be set there and before Open, because the
  // request is made during initialisation.
  Select(1);
  model_->adminQueueFaults().Fail(0x000A, 0x05);
  HWX_ADAPTER_HANDLE refused = Open(kAllFlags);
  ASSERT_NE(refused, nullptr);
  // Zero queues show that no list was taken in, while the port count is still 1 and so does not
  // depend on the answer.
  EXPECT_EQ(hw(refused).func_caps.common_cap.num_rx_q, 0u);
  EXPECT_EQ(hw(refused).num_logical_ports, 1);
}

}  // namespace fenu_discovery
