// The 40G shared code's link, PHY-register, LED and filter-control services
// on a simulated card: the cached link status, flow control, MDIO frames as
// the PHY sees them, the GPIO and PHY LEDs, the queue filter control, the
// Tx queue pre-disable and the PXE exit.
#include <gtest/gtest.h>

#include <vector>

#include "dalvcardtest.h"
#include "hwxsim/machine.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/t401io.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"

namespace {

using dalvtest::DalvCardTest;
using hwxsim::AdminCommandRecord;
using hwxsim::MdioPhy;
using hwxsim::T401Link;

// Calls the shared code on a simulated card and compares three things: the returned status, the
// state cached in the PF's record, and what the card saw, namely admin commands by opcode, PHY
// writes and raw registers. A test first brings up the card, mostly through Start or the PHY
// helpers built on it, and then adjusts fields of the record to steer the path under test. Faults
// are scripted into the firmware or the MDIO bus before the call that should meet them. Time is
// the simulated clock in nanoseconds, so waits can be measured as clock differences.
constexpr uint64_t kMillisecond = 1'000'000;
// The return code that Fail puts into scripted answers; where a test sees such a failure as a
// status, it is DALV_ERR_ADMIN_QUEUE_ERROR.
constexpr UINT16 kEinval = 14;

class DalvLinkTest : public DalvCardTest {
 protected:
  // The card and a PF's record with the shared code set up and the admin
  // queue up.
  void Start(const hwxsim::T401Config& config = {}, UINT8 pf = 0) {
    // The card has to exist before a PF's record can be taken from it, and the shared code is set
    // up before its admin queue.
    Build(config);
    hw_ = Record(pf);
    ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
    ASSERT_EQ(dalv_init_adminq(&hw_), DALV_SUCCESS);
  }
  void TearDown() override {
    // The record starts zeroed, so a test that keeps its own record and leaves hw_ alone has a
    // count of 0 here and there is no queue to shut down.
    if (hw_.aq.asq.count != 0) dalv_shutdown_adminq(&hw_);
  }
  std::vector<AdminCommandRecord> Sent(UINT16 opcode, UINT8 pf = 0) {
    // Filters the PF's whole command history, bring-up included. Callers therefore compare sizes
    // before and after a step, or take back() as the latest command. The records are copies.
    std::vector<AdminCommandRecord> sent;
    for (const AdminCommandRecord& c : model().adminQueue(pf).commands())
      if (c.descriptor.opcode() == opcode) sent.push_back(c);
    return sent;
  }
  // The failure wears off after count commands of that opcode: with 1, a caller that retries
  // succeeds on its second try; with 2, both tries fail.
  void Fail(UINT16 opcode, uint64_t count) {
    firmware().Script(opcode, {.retval = kEinval, .count = count});
  }
  void Advance(uint64_t nanoseconds) { machine_.clock().Advance(nanoseconds); }
  uint64_t Now() { return machine_.clock().Now(); }

  dalv_hw hw_{};
};

// ---------------------------------------------------------------------------
// Link information.

TEST_F(DalvLinkTest, LinkInfoCachesTheAnswerAndMendsTheOldFirmwaresPhyType) {
  // One firmware answer (phy_type, pause) and what the record should hold after it (cached, media,
  // fc).
  struct Case {
    UINT16 device;
    UINT16 minor;  // firmware 4.minor
    uint8_t phy_type;
    uint8_t pause;
    dalv_aq_phy_type cached;
    dalv_media_type media;
    dalv_fc_mode fc;
  };
  // PHY type 14 is rewritten to 10GBASE_SFPP_CU for the T401 on firmware 4.33; firmware 4.40 or
  // the T404 keeps the raw 14. Pause bit 0 gives TX pause, bit 1 RX pause, and 3 gives full.
  const Case cases[] = {
      {0x740A, 33, 14, 3, DALV_PHY_TYPE_10GBASE_SFPP_CU, DALV_MEDIA_TYPE_UNKNOWN, DALV_FC_FULL},
      {0x740A, 40, 14, 1, static_cast<dalv_aq_phy_type>(14), DALV_MEDIA_TYPE_UNKNOWN,
       DALV_FC_TX_PAUSE},
      {0x7440, 33, 14, 2, static_cast<dalv_aq_phy_type>(14), DALV_MEDIA_TYPE_UNKNOWN,
       DALV_FC_RX_PAUSE},
      {0x740A, 33, 25, 0, DALV_PHY_TYPE_40GBASE_SR4, DALV_MEDIA_TYPE_FIBER, DALV_FC_NONE},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " 4." << std::dec << c.minor);
    // One card serves all the cases, so MAC type and firmware version are changed in the record;
    // the device number here only picks the MAC type.
    hw_.mac.type = c.device == 0x7440 ? DALV_MAC_T404 : DALV_MAC_T401;
    hw_.aq.fw_maj_ver = 4;
    hw_.aq.fw_min_ver = c.minor;
    firmware().SetLink(0, T401Link{.phyType = c.phy_type, .speed = 0x08, .pause = c.pause});
    // A link comes up some simulated time after it is set; without this wait bit 0 of the
    // link_info expected below would still be clear.
    Advance(2 * kMillisecond);
    // A marker value: it must turn up in link_info_old afterwards, which proves that the previous
    // status is saved before the new one overwrites it.
    hw_.phy.link_info.link_info = 0x5A;
    hw_.phy.get_link_info = TRUE;
    dalv_link_status out{};
    ASSERT_EQ(dalv_aq_get_link_info(&hw_, TRUE, &out, nullptr), DALV_SUCCESS);
    const dalv_link_status& link = hw_.phy.link_info;
    EXPECT_EQ(link.phy_type, c.cached);
    EXPECT_EQ(hw_.phy.media_type, c.media);
    EXPECT_EQ(hw_.fc.current_mode, c.fc);
    EXPECT_EQ(link.link_speed, DALV_LINK_SPEED_10GB);
    // 0x41 is bit 0, link up, plus bit 6, media present; the refresh tests below mask the same two
    // bits.
    EXPECT_EQ(link.link_info, 0x41);
    EXPECT_EQ(link.max_frame_size, 9728);
    EXPECT_TRUE(link.crc_enable);
    EXPECT_TRUE(link.lse_enable);
    EXPECT_EQ(hw_.phy.link_info_old.link_info, 0x5A);
    EXPECT_FALSE(hw_.phy.get_link_info);
    EXPECT_EQ(out.phy_type, c.cached);
    // Bit 0 of the command's first word carries the event switch: 3 with events on, 2 with them
    // off.
    EXPECT_EQ(Sent(0x0607).back().descriptor.Param(0, 2), 0x0003u);
    // Events off, and no copy asked for.
    ASSERT_EQ(dalv_aq_get_link_info(&hw_, FALSE, nullptr, nullptr), DALV_SUCCESS);
    EXPECT_EQ(Sent(0x0607).back().descriptor.Param(0, 2), 0x0002u);
    EXPECT_FALSE(hw_.phy.link_info.lse_enable);
  }
}

// The fixed answer is written straight into the record, so neither bring-up nor the call may have
// sent a 0x0607 command.
TEST_F(DalvLinkTest, AnFpgaBoardAnswersAFixedLinkWithoutACommand) {
  Start({.device = 0x7411});
  hw_.phy.get_link_info = TRUE;
  ASSERT_EQ(dalv_aq_get_link_info(&hw_, TRUE, nullptr, nullptr), DALV_SUCCESS);
  EXPECT_EQ(hw_.phy.link_info.phy_type, DALV_PHY_TYPE_1000BASE_T);
  EXPECT_EQ(hw_.phy.media_type, DALV_MEDIA_TYPE_BASET);
  EXPECT_EQ(hw_.phy.link_info.link_speed, DALV_LINK_SPEED_1GB);
  EXPECT_EQ(hw_.phy.link_info.an_info, 0x80);
  // Unlike an answered command, the fixed answer leaves the stale flag set.
  EXPECT_TRUE(hw_.phy.get_link_info);
  EXPECT_TRUE(Sent(0x0607).empty());
}

TEST_F(DalvLinkTest, ARefreshReadsTheModuleTypeOnlyWhenTheMediaIsThere) {
  // The module is read when media is present and the link is either up now or was down before. The
  // refreshes below go through down after down (read), up after down (read), down after up (not
  // read) and down after down again (read, and made to fail).
  Start({.links = {T401Link{.module = {0x11, 0x22, 0x33}}}});
  // Before link-up: the link was down, so the module is read.
  ASSERT_EQ(dalv_update_link_info(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Sent(0x0600).size(), 1u);
  Advance(2 * kMillisecond);
  ASSERT_EQ(dalv_update_link_info(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Sent(0x0600).size(), 2u);
  EXPECT_EQ(hw_.phy.link_info.module_type[0], 0x11);
  EXPECT_EQ(hw_.phy.link_info.module_type[2], 0x33);
  EXPECT_EQ(Sent(0x0600).back().descriptor.Param(0, 1), 0u);
  // The link goes down: it was up, so nothing is read.
  firmware().SetLink(0, T401Link{.upNanoseconds = T401Link::kNever});
  ASSERT_EQ(dalv_update_link_info(&hw_), DALV_SUCCESS);
  EXPECT_EQ(hw_.phy.link_info.link_info & 1, 0);
  EXPECT_EQ(Sent(0x0600).size(), 2u);
  // A failing abilities read is the refresh's answer.
  Fail(0x0600, 1);
  // The refresh before this one stored a link that is down, so the module read is attempted again
  // and meets the scripted failure.
  ASSERT_EQ(dalv_update_link_info(&hw_), DALV_ERR_ADMIN_QUEUE_ERROR);
}

TEST_F(DalvLinkTest, ARefreshWithoutMediaReadsNoModule) {
  // A disabled port reports no media (bit 6 clear), which rules out the module read although the
  // link was down before.
  Start({.disabledPorts = {0}});
  ASSERT_EQ(dalv_update_link_info(&hw_), DALV_SUCCESS);
  EXPECT_EQ(hw_.phy.link_info.link_info & 0x40, 0);
  EXPECT_TRUE(Sent(0x0600).empty());
}

TEST_F(DalvLinkTest, LinkStatusAndSpeedRefreshOnlyWhenStale) {
  Start();
  Advance(2 * kMillisecond);
  UINT8 up = 0xEE;
  ASSERT_EQ(dalv_get_link_status(&hw_, &up), DALV_SUCCESS);
  EXPECT_EQ(up, 1);
  EXPECT_EQ(dalv_get_link_speed(&hw_), DALV_LINK_SPEED_40GB);
  // One command for two getters: the status call refreshed the record and cleared the stale flag,
  // so the speed call answered from the cache.
  EXPECT_EQ(Sent(0x0607).size(), 1u);
  // Stale and failing: the cached state stays and the failure is answered.
  hw_.phy.get_link_info = TRUE;
  // One failure for each getter: the status call uses up the first and leaves the flag set, so the
  // speed call tries again and uses up the second. The third call below then succeeds and clears
  // the flag.
  Fail(0x0607, 2);
  EXPECT_EQ(dalv_get_link_status(&hw_, &up), DALV_ERR_ADMIN_QUEUE_ERROR);
  EXPECT_EQ(up, 1);
  // A failed refresh is answered as an unknown speed, while the cached 40 Gb/s stays in the
  // record, as the next line checks.
  EXPECT_EQ(dalv_get_link_speed(&hw_), DALV_LINK_SPEED_UNKNOWN);
  EXPECT_EQ(hw_.phy.link_info.link_speed, DALV_LINK_SPEED_40GB);
  EXPECT_EQ(dalv_get_link_speed(&hw_), DALV_LINK_SPEED_40GB);
  EXPECT_FALSE(hw_.phy.get_link_info);
}

TEST_F(DalvLinkTest, SetFcSendsOnlyAChangeAndReportsEachFailedStep) {
  // One flow control request, the command made to fail during it, and the expected status, failure
  // bits and number of configurations sent.
  struct Case {
    const char* name;
    dalv_fc_mode requested;
    UINT16 failing;  // the opcode scripted to fail (0: none)
    uint64_t failures;
    dalv_status_code status;
    UINT8 bits;
    size_t configs;  // 0x0601 commands sent
  };
  // In this order on one card: the RX case leaves the PHY with RX pause.
  const Case cases[] = {
      {"FULL on full abilities", DALV_FC_FULL, 0, 0, DALV_SUCCESS, 0, 0},
      {"one refresh fails", DALV_FC_FULL, 0x0607, 1, DALV_SUCCESS, 0, 0},
      {"both refreshes fail", DALV_FC_FULL, 0x0607, 2, DALV_ERR_ADMIN_QUEUE_ERROR, 0x4, 0},
      {"abilities fail", DALV_FC_NONE, 0x0600, 1, DALV_ERR_ADMIN_QUEUE_ERROR, 0x1, 0},
      {"RX only", DALV_FC_RX_PAUSE, 0, 0, DALV_SUCCESS, 0, 1},
      {"configuration fails", DALV_FC_TX_PAUSE, 0x0601, 1, DALV_SUCCESS, 0x2, 1},
  };
  // The failure bits name the step: 0x1 the abilities read, 0x2 the configuration, 0x4 the link
  // refresh. A failed configuration still returns DALV_SUCCESS, since the refresh after it
  // succeeds, so a caller has to look at the bits as well as the status.
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.fc.requested_mode = c.requested;
    if (c.failing != 0) Fail(c.failing, c.failures);
    const size_t earlier = Sent(0x0601).size();
    // Starts with all bits set, so an expected 0 shows that the call clears the failure bits
    // itself.
    UINT8 bits = 0xFF;
    const uint64_t before = Now();
    EXPECT_EQ(dalv_set_fc(&hw_, &bits, TRUE), c.status);
    EXPECT_EQ(bits, c.bits);
    const std::vector<AdminCommandRecord> configs = Sent(0x0601);
    ASSERT_EQ(configs.size() - earlier, c.configs);
    if (c.configs != 0) {
      // The two cases that send a configuration ask for RX or TX pause, so anything but RX means
      // TX here.
      const UINT8 pause = c.requested == DALV_FC_RX_PAUSE ? 0x02 : 0x01;
      const hwxsim::AdminDescriptor& sent = configs.back().descriptor;
      EXPECT_EQ(sent.Param(5, 1), 0x20u | pause);
      // The PHY types are a bit mask: bit 25 stands for type 25, which the link information test
      // reads as 40GBASE_SR4.
      EXPECT_EQ(sent.Param(0, 4), 1u << 25);  // the PHY type
      EXPECT_EQ(sent.Param(4, 1), 0x7Eu);     // the speeds: 40 Gb/s and the slower ones
    }
    // A failed refresh waits a second before the second try.
    EXPECT_EQ(Now() - before >= 1000 * kMillisecond, c.failing == 0x0607);
  }
}

// ---------------------------------------------------------------------------
// MDIO.

constexpr uint8_t kPhyAddress = 5;

// Adds a PHY on one port's MDIO bus to the card, so that tests can preset its registers and see
// which writes reached it.
class DalvMdioTest : public DalvLinkTest {
 protected:
  void StartWithPhy(UINT8 port = 1) {
    Start({.device = 0x7406});
    // The record's port number and the bus the PHY is attached to must agree, or the frames would
    // go out on a bus without this PHY.
    hw_.func_caps.mdio_port_num = port;
    hwxsim::MdioPhyConfig config;
    config.address = kPhyAddress;
    // The tests judge frames by the PHY's write log, so logging has to be on.
    config.logWrites = true;
    phy_ = std::make_unique<MdioPhy>(config);
    model().mdio(port).Attach(*phy_);
  }
  // The fixture keeps the PHY because the bus is handed a reference to it.
  std::unique_ptr<MdioPhy> phy_;
};

TEST_F(DalvMdioTest, FramesReachThePhyByTheBoardsClause) {
  struct Case {
    UINT16 device;
    dalv_status_code status;
    unsigned phy_device;  // where the write lands (kClause22: the clause-22 registers)
  };
  // The device ID in the record picks the frame format. 0x7406 and 0x7446 use clause 45 and reach
  // device 3; 0x7447 uses clause 22, where the device argument 3 plays no part; 0x740A is refused
  // before a frame is sent.
  StartWithPhy();
  for (const Case& c : {Case{0x7406, DALV_SUCCESS, 3}, Case{0x7446, DALV_SUCCESS, 3},
                        Case{0x7447, DALV_SUCCESS, MdioPhy::kClause22},
                        Case{0x740A, DALV_ERR_UNKNOWN_PHY, 3}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    hw_.device_id = c.device;
    phy_->ClearWrites();
    // The value is placed where this board's read should look, so getting 0xBEEF back proves the
    // read's target as the log proves the write's. Presetting is not logged: exactly one write is
    // expected below.
    phy_->Set(c.phy_device, 0x12, 0xBEEF);
    UINT16 value = 0;
    ASSERT_EQ(dalv_read_phy_register(&hw_, 3, 0x12, kPhyAddress, &value), c.status);
    ASSERT_EQ(dalv_write_phy_register(&hw_, 3, 0x12, kPhyAddress, 0x1234), c.status);
    if (c.status == DALV_SUCCESS) {
      EXPECT_EQ(value, 0xBEEF);
      ASSERT_EQ(phy_->writes().size(), 1u);
      EXPECT_EQ(phy_->writes()[0].device, c.phy_device);
      EXPECT_EQ(phy_->writes()[0].number, 0x12);
      EXPECT_EQ(phy_->writes()[0].value, 0x1234);
    } else {
      EXPECT_TRUE(phy_->writes().empty());
    }
    // The frame ended: the start bit is clear.
    EXPECT_EQ(Peek(0x8818C + 4) & (1u << 30), 0u);
  }
}

TEST_F(DalvMdioTest, ABusThatNeverEndsAFrameTimesOutAfterTenMilliseconds) {
  StartWithPhy();
  model().HoldMdioBusy(true);
  // A recognisable value that both failed reads must leave as it is.
  UINT16 value = 0x5555;
  struct Case {
    const char* name;
    dalv_status_code status;
  };
  // Taken before the table because the four bus calls run while the table is being initialised.
  uint64_t before = Now();
  const Case cases[] = {
      {"c45 read", dalv_read_phy_register_clause45(&hw_, 1, 2, kPhyAddress, &value)},
      {"c45 write", dalv_write_phy_register_clause45(&hw_, 1, 2, kPhyAddress, 7)},
      {"c22 read", dalv_read_phy_register_clause22(&hw_, 2, kPhyAddress, &value)},
      {"c22 write", dalv_write_phy_register_clause22(&hw_, 2, kPhyAddress, 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, DALV_ERR_TIMEOUT) << c.name;
  EXPECT_EQ(value, 0x5555);
  EXPECT_TRUE(phy_->writes().empty());
  // Four calls of at least 10 ms each make 40 ms; this is a lower bound only.
  EXPECT_GE(Now() - before, 4 * 10 * kMillisecond);
}

// A device's address is the 5-bit field at bit 5 * (device + 1): device 2 is at bits 19:15, which
// hold 17.
TEST_F(DalvMdioTest, ThePhyAddressOfEachDeviceComesFromTheSelector) {
  StartWithPhy();
  // Devices 0-4 at addresses 3, 9, 17, 26, 31 (bits 9:5, 14:10, ...).
  const UINT32 selector = 3u << 5 | 9u << 10 | 17u << 15 | 26u << 20 | 31u << 25;
  dalv_wr32(&hw_, 0x881C0 + 4, selector);
  const UINT8 expected[] = {3, 9, 17, 26, 31};
  for (UINT32 device = 0; device < 5; ++device)
    EXPECT_EQ(dalv_get_phy_address(&hw_, device), expected[device]) << device;
  // Another port's selector is another register.
  dalv_wr32(&hw_, 0x881C0, 5u << 10);
  // With port 0 selected, device 1 is looked up in that port's register, whose bits 14:10 hold 5.
  hw_.func_caps.mdio_port_num = 0;
  EXPECT_EQ(dalv_get_phy_address(&hw_, 1), 5);
}

// ---------------------------------------------------------------------------
// LEDs.

TEST_F(DalvLinkTest, EachPortFindsItsOwnLedPins) {
  // Each entry is pin, port and LED mode. Modes 10, 13 and 14 count as activity, so the first
  // other pin is 23 with mode 4 on port 0, and 26 with mode 6 on port 1.
  const std::vector<hwxsim::T401LedPin> pins = {
      {22, 0, 10}, {23, 0, 4}, {24, 1, 13}, {25, 1, 14}, {26, 1, 6}, {27, 0, 7}};
  struct Case {
    UINT8 pf;
    std::vector<int> mine;
    UINT32 mode;  // of the first non-activity pin
  };
  // Builds the card without Start, because the test needs a record for each of two PFs and no
  // admin queue.
  Build({.ledPins = pins});
  for (const Case& c : {Case{0, {22, 23, 27}, 4}, Case{1, {24, 25, 26}, 6}}) {
    SCOPED_TRACE(testing::Message() << "PF " << int{c.pf});
    dalv_hw hw = Record(c.pf);
    ASSERT_EQ(dalv_init_shared_code(&hw), DALV_SUCCESS);
    // Both PFs get all eight pins in their capabilities, so it is the port in the pin's control
    // that decides whose pin it is.
    for (int pin = 22; pin <= 29; ++pin) hw.func_caps.led[pin] = TRUE;
    std::vector<int> mine;
    for (int pin = 0; pin < 30; ++pin)
      if (dalv_led_is_mine(&hw, pin) != 0) mine.push_back(pin);
    EXPECT_EQ(mine, c.mine);
    EXPECT_EQ(dalv_led_get(&hw), c.mode);
    // A pin the capabilities do not list is nobody's.
    hw.func_caps.led[c.mine[1]] = FALSE;
    EXPECT_EQ(dalv_led_is_mine(&hw, c.mine[1]), 0u);
  }
}

TEST_F(DalvLinkTest, LedSetWritesTheModeAndBlinkOfTheFirstLinkLed) {
  struct Case {
    UINT32 mode;
    BOOLEAN blink;
    UINT32 control;  // pin 23 afterwards
  };
  // The mode goes to bits 16:12 and blink to bit 11: mode 5 with blink is 0x5000 | 0x800. Mode 12
  // drops the requested blink. 0x25 masked to 5 bits is 5, hence 0x5000 again.
  const Case cases[] = {
      {5, TRUE, 0x5000 | 0x800}, {5, FALSE, 0x5000}, {12, TRUE, 0xC000},
      // A mode above the field's 5 bits keeps to the field.
      {0x25, FALSE, 0x5000},
  };
  Start({.ledPins = {{22, 0, 10}, {23, 0, 4}}});
  hw_.func_caps.led[22] = hw_.func_caps.led[23] = TRUE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Mode 4 makes pin 23 a link LED again for each case. The set blink bit shows that FALSE
    // clears it, and the ones from bit 17 up show that the write keeps bits outside its fields.
    dalv_wr32(&hw_, 0x88100 + 4 * 23, 0xFFFE0000 | 4u << 12 | 0x800);
    ASSERT_EQ(dalv_led_set(&hw_, c.mode, c.blink), DALV_SUCCESS);
    EXPECT_EQ(Peek(0x88100 + 4 * 23), 0xFFFE0000 | c.control);
    // Pin 22 comes first but shows activity (mode 10), so it is passed over and keeps its control.
    EXPECT_EQ(Peek(0x88100 + 4 * 22), 0x80u | 10u << 12);
  }
  // No link LED of this port: nothing written.
  dalv_wr32(&hw_, 0x88100 + 4 * 23, 0x8 | 4u << 12);
  // Bit 3 takes pin 23 away from this port although its mode is still 4, and pin 22 shows
  // activity. Finding no LED still counts as success.
  ASSERT_EQ(dalv_led_set(&hw_, 3, FALSE), DALV_SUCCESS);
  EXPECT_EQ(Peek(0x88100 + 4 * 23), 0x8 | 4u << 12);
  EXPECT_EQ(Peek(0x88100 + 4 * 22), 0x80u | 10u << 12);
}

// Puts the PHY where the LED functions look for it: they take no PHY address, so it has to come
// from the port's selector register.
class DalvPhyLedTest : public DalvMdioTest {
 protected:
  // The PHY of port 0 (device 0's address in the selector) with its three
  // LED controls.
  void StartWithLeds() {
    StartWithPhy(0);
    // Device 0's field is bits 9:5. Without this the lookup would yield 0 rather than 5 and the
    // LED frames would miss the PHY.
    dalv_wr32(&hw_, 0x881C0, UINT32{kPhyAddress} << 5);
  }
  void SetLeds(UINT16 c430, UINT16 c431, UINT16 c432) {
    phy_->Set(30, 0xC430, c430);
    phy_->Set(30, 0xC431, c431);
    phy_->Set(30, 0xC432, c432);
  }
};

TEST_F(DalvPhyLedTest, GetReportsTheFirstLinkLed) {
  struct Case {
    UINT16 c430, c431, c432;
    UINT16 addr;  // 0xEEEE: untouched
    UINT16 value;
  };
  // The controls are tried in register order. 0x0020, 0x0040 and 0x0080 count as link LEDs; 1, 2
  // and 3 do not. With no link LED the call still succeeds, leaves the address alone and returns
  // the last control read, here 0x0003.
  const Case cases[] = {{0x0001, 0x0020, 0x0040, 0xC431, 0x0020},
                        {0x0001, 0x0002, 0x0003, 0xEEEE, 0x0003},
                        {0x0080, 0x0020, 0x0040, 0xC430, 0x0080}};
  StartWithLeds();
  for (const Case& c : cases) {
    SetLeds(c.c430, c.c431, c.c432);
    UINT16 addr = 0xEEEE;
    UINT16 value = 0;
    ASSERT_EQ(dalv_led_get_phy(&hw_, &addr, &value), DALV_SUCCESS);
    EXPECT_EQ(addr, c.addr);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(DalvPhyLedTest, SetTurnsTheLedOnOrOffAndWritesAGivenControl) {
  StartWithLeds();
  SetLeds(0x0000, 0x0030, 0x0000);
  // Turning the LED on drops the old link bits: 0x0030 becomes 0x0100.
  ASSERT_EQ(dalv_led_set_phy(&hw_, TRUE, 0xC431, 0), DALV_SUCCESS);
  EXPECT_EQ(phy_->Get(30, 0xC431), 0x0100);
  // Bit 31 marks a given control: its low 16 bits, 0x0077, are written as they are, whatever the
  // on/off argument says.
  ASSERT_EQ(dalv_led_set_phy(&hw_, FALSE, 0xC431, 0x80000077), DALV_SUCCESS);
  EXPECT_EQ(phy_->Get(30, 0xC431), 0x0077);
  // A bus that never ends a frame: the first read fails and nothing is
  // written.
  phy_->ClearWrites();
  model().HoldMdioBusy(true);
  EXPECT_EQ(dalv_led_set_phy(&hw_, TRUE, 0xC431, 0), DALV_ERR_TIMEOUT);
  EXPECT_TRUE(phy_->writes().empty());
}

TEST_F(DalvPhyLedTest, BlinkTogglesTheLinkLedEveryIntervalThenRestores) {
  StartWithLeds();
  // Only the third control shows the link, so the search has to pass the first two and blink
  // 0xC432.
  SetLeds(0x0001, 0x0000, 0x0050);
  phy_->ClearWrites();
  const uint64_t start = Now();
  // One second at 250 ms gives 1000 / 250 = 4 toggles; with the initial off and the final restore
  // that makes the six writes expected below.
  ASSERT_EQ(dalv_blink_phy_link_led(&hw_, 1, 250), DALV_SUCCESS);
  const std::vector<hwxsim::MdioTimedWrite>& writes = phy_->writes();
  // Off, four toggles 250 ms apart, then the control as it was.
  ASSERT_EQ(writes.size(), 6u);
  EXPECT_EQ(writes[0].value, 0x0000);
  for (size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(writes[i].number, 0xC432);
    // Odd toggles turn the LED on (0x0100) and even ones off, so the fourth leaves it dark before
    // the restore.
    EXPECT_EQ(writes[i].value, i % 2 == 1 ? 0x0100 : 0x0000) << i;
    if (i > 1) {
      // The 1 ms tolerance leaves room for the simulated time the toggle itself takes on top of
      // the interval.
      EXPECT_NEAR(static_cast<double>(writes[i].time - writes[i - 1].time),
                  250.0 * kMillisecond, 1.0 * kMillisecond);
    }
  }
  EXPECT_EQ(writes[5].value, 0x0050);
  EXPECT_GE(Now() - start, 1000 * kMillisecond);
  // No LED shows the link: nothing to blink, nothing written.
  phy_->Set(30, 0xC432, 0x0001);
  phy_->ClearWrites();
  EXPECT_EQ(dalv_blink_phy_link_led(&hw_, 1, 250), DALV_ERR_PHY);
  EXPECT_TRUE(phy_->writes().empty());
}

// ---------------------------------------------------------------------------
// Filter control, queues and PXE.

TEST_F(DalvLinkTest, FilterSettingsAreCheckedThenWrittenIntoTheControl) {
  Start();
  struct Case {
    const char* name;
    dalv_filter_control_settings settings;
    dalv_status_code status;
    UINT32 control;  // from 0xFFFFFFFF
  };
  // Settings run PE filters, PE contexts, FCoE filters, FCoE contexts, table size, then three
  // enables. The largest case fits exactly: 1,024 << 2 plus 512 << 3 is 4,096 + 4,096 = 8,192. Its
  // codes land at bits 0, 5, 10 and 14, and the 512-entry table sets bit 16.
  const Case cases[] = {
      {"FCoE filter code 6", {1, 1, 6, 0, DALV_HASH_LUT_SIZE_128, 0, 0, 0}, DALV_ERR_PARAM, 0},
      {"FCoE context code 4", {1, 1, 0, 4, DALV_HASH_LUT_SIZE_128, 0, 0, 0}, DALV_ERR_PARAM, 0},
      {"PE filter code 11", {11, 1, 0, 0, DALV_HASH_LUT_SIZE_128, 0, 0, 0}, DALV_ERR_PARAM, 0},
      {"PE context code 10", {1, 10, 0, 0, DALV_HASH_LUT_SIZE_128, 0, 0, 0}, DALV_ERR_PARAM, 0},
      // 1,024 << 3 + 512 << 0 = 8,704 filters, above the card's 8,192.
      {"FCoE beyond the maximum", {1, 1, 3, 0, DALV_HASH_LUT_SIZE_128, 0, 0, 0},
       DALV_ERR_INVALID_SIZE, 0},
      {"largest that fits", {10, 9, 2, 3, DALV_HASH_LUT_SIZE_512, 0, 0, 0}, DALV_SUCCESS,
       0xFFFE0000 | 10 | 9 << 5 | 2 << 10 | 3 << 14 | 1 << 16},
      {"filters enabled", {1, 2, 1, 1, DALV_HASH_LUT_SIZE_128, 1, 1, 1}, DALV_SUCCESS,
       0xFFFE0000 | 1 | 2 << 5 | 1 << 10 | 1 << 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalv_wr32(&hw_, 0x1C0AC0, 0xFFFFFFFF);
    // Bad settings must be refused before the card is touched, so the count of 0x0206 commands may
    // not grow and the register must keep its ones.
    const size_t reads = Sent(0x0206).size();
    EXPECT_EQ(dalv_set_filter_control(&hw_, &c.settings), c.status);
    if (c.status != DALV_SUCCESS) {
      EXPECT_EQ(Sent(0x0206).size(), reads);
      EXPECT_EQ(Peek(0x1C0AC0), 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(Peek(0x1C0AC0), c.control);
    }
  }
  EXPECT_EQ(dalv_set_filter_control(&hw_, nullptr), DALV_ERR_PARAM);
  // Bits 17-19 are only ever set.
  dalv_wr32(&hw_, 0x1C0AC0, 0);
  const dalv_filter_control_settings all = {0, 0, 0, 0, DALV_HASH_LUT_SIZE_128, 1, 1, 1};
  ASSERT_EQ(dalv_set_filter_control(&hw_, &all), DALV_SUCCESS);
  // Starting from 0, the three enables set bits 17, 18 and 19, which is 0xE0000; the zero codes
  // and the 128-entry table leave the rest clear.
  EXPECT_EQ(Peek(0x1C0AC0), 0x000E0000u);
}

TEST_F(DalvLinkTest, PreDisableNamesTheAbsoluteQueueInItsRegister) {
  struct Case {
    UINT32 base_queue;
    UINT32 queue;
    BOOLEAN enable;
    UINT32 reg;
    UINT32 value;  // from 0xFFFFF800 | 0x7FF
  };
  // The absolute queue is base plus queue, with 128 queues to a register 4 bytes apart. 64 + 200 =
  // 264 = 2 * 128 + 8, so queue 8 is written at 0xE6500 + 8.
  const Case cases[] = {
      {0, 5, FALSE, 0xE6500, 0xFFFFF800 | 5},
      {0, 127, TRUE, 0xE6500, 0xFFFFF800 | 127},
      {64, 64, FALSE, 0xE6504, 0xFFFFF800 | 0},
      {64, 200, TRUE, 0xE6508, 0xFFFFF800 | 8},
  };
  Start();
  for (const Case& c : cases) {
    hw_.func_caps.base_queue = c.base_queue;
    // Starting from all ones shows that the 11-bit queue field is replaced, not merged, and that
    // the bits above it survive. Both request bits are already set here, so telling enable from
    // disable is left to the clear-register checks below.
    dalv_wr32(&hw_, c.reg, 0xFFFFFFFF);
    ASSERT_EQ(dalv_pre_tx_queue_cfg(&hw_, c.queue, c.enable), DALV_SUCCESS);
    EXPECT_EQ(Peek(c.reg), c.value) << c.queue;
  }
  // From a clear register the request bit is the only one.
  dalv_wr32(&hw_, 0xE6500, 0);
  hw_.func_caps.base_queue = 0;
  ASSERT_EQ(dalv_pre_tx_queue_cfg(&hw_, 3, FALSE), DALV_SUCCESS);
  // Disabling requests through bit 30, enabling through bit 31.
  EXPECT_EQ(Peek(0xE6500), (1u << 30) | 3);
  dalv_wr32(&hw_, 0xE6500, 0);
  ASSERT_EQ(dalv_pre_tx_queue_cfg(&hw_, 3, TRUE), DALV_SUCCESS);
  EXPECT_EQ(Peek(0xE6500), (1u << 31) | 3);
}

TEST_F(DalvLinkTest, PxeModeEndsByCommandOnALiveQueueOnly) {
  Start();
  ASSERT_EQ(dalv_clear_pxe_mode(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Sent(0x0110).size(), 1u);
  Fail(0x0110, 1);
  EXPECT_EQ(dalv_clear_pxe_mode(&hw_), DALV_ERR_ADMIN_QUEUE_ERROR);
  dalv_shutdown_adminq(&hw_);
  dalv_wr32(&hw_, 0x12A500, 0);
  // With the queue shut down the call succeeds without doing anything: the command count stays at
  // 2, the failed one included, and the register stays 0.
  EXPECT_EQ(dalv_clear_pxe_mode(&hw_), DALV_SUCCESS);
  EXPECT_EQ(Sent(0x0110).size(), 2u);
  EXPECT_EQ(Peek(0x12A500), 0u);
}

TEST_F(DalvLinkTest, AnFpgaBoardLeavesPxeModeByRegister) {
  Start({.device = 0x7411});
  dalv_wr32(&hw_, 0x12A500, 0x10);
  ASSERT_EQ(dalv_clear_pxe_mode(&hw_), DALV_SUCCESS);
  // Bit 0 is added to the register's contents; the preset 0x10 has to survive.
  EXPECT_EQ(Peek(0x12A500), 0x11u);
  EXPECT_TRUE(Sent(0x0110).empty());
}

}  // namespace
