// Module 1's link on the simulated 10/100 controller: auto-negotiated and
// forced links with a partner at each speed and duplex, flow control, the
// fiber set-up with its recovery, the loopback modes carrying frames back,
// frames over the cable with a receive fault, the link-changed indication
// and the LED.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "hwx/hwxtxrx.h"
#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_regs.h"
#include "pelotest.h"

namespace pelo_link_test {

using hwxsim::FastEthernetConfig;
using hwxsim::MdioDevice;

// Both flags are needed: the tests exchange frames over the rings, and the adapter has an EEPROM
// image to read.
constexpr UINT32 kFlags = HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_EEPROM;
constexpr HWX_OS_INIT_OPTIONS kWithDriver = {0, 0, 0};
// Each word holds two address bytes, low byte first, so these three read as 00 11 22 33 44 55.
const std::vector<UINT16> kMacWords = {0x1100, 0x3322, 0x5544};
// A partner offering all four modes lets auto-negotiation settle on the best one, 100 full.
constexpr uint32_t kEveryMode = hwxsim::kLinkSpeed10MHalf | hwxsim::kLinkSpeed10M |
                                hwxsim::kLinkSpeed100MHalf | hwxsim::kLinkSpeed100M;
constexpr UINT32 kSpecialPhy = 0x00154061;
// Bit 9 of the standard PHY control register, which restarts auto-negotiation.
constexpr UINT16 kRestartBit = 0x0200;
// The index of the CRC error count in the array that HwxGetAdapterStatistics fills.
constexpr UINT32 kCrcErrors = 10;

// The fixture works from two sides. ResetLink, Send and Received go through the driver, while Phy
// and ControlWrites look straight at the simulated PHY, so a test can compare what the driver
// reports with what it did. Start must come before Cable and the other helpers, because they need
// a built card and, for the driver calls, an open handle.
class PeloLinkTest : public pelotest::PeloTest {
 protected:
  // station_ belongs to this class and is destroyed before the base's models, so the cable is
  // pulled while both ends still exist. The check covers a test that ended before any card was
  // built, when there is no endpoint to pull from.
  ~PeloLinkTest() override {
    if (!models_.empty()) hwxsim::PullCable(model().endpoint());
  }

  // An adapter with rings on a card of the configuration, started.
  void Start(FastEthernetConfig config = {}) {
    // Replaces any image in the caller's configuration; the other settings, such as the PHY id,
    // are kept.
    config.eepromImage = kMacWords;
    Build(config, kWithDriver);
    handle_ = Open(0, kFlags);
    // The ASSERT macros return from the enclosing function, so Start has to stay void.
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  }
  // A partner offering the modes at the far end of a cable.
  void Cable(uint32_t modes) {
    // emplace destroys the previous station, so the old cable must be off before the new partner
    // takes its place. This lets a test call Cable once per case.
    hwxsim::PullCable(model().endpoint());
    station_.emplace(machine_.clock(), hwxsim::StationConfig{.speeds = modes});
    hwxsim::Connect(model().endpoint(), *station_, {}, machine_.clock());
  }
  // The common starting point: auto-negotiation on, no flow control, no forced speed. Tests change
  // single fields of the returned copy.
  static HWX_LINK_SETTINGS Settings(HWX_LOOPBACK_MODE loopback = HWX_LOOPBACK_MODE_INVALID) {
    HWX_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = TRUE;
    settings.AutoNegAdvertisedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(0xF);
    settings.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
    settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
    settings.LoopbackMode = loopback;
    // With waiting on, a state returned by the same reset already shows the negotiated link. A
    // test without a partner turns this off.
    settings.WaitForAutoNegToComplete = TRUE;
    return settings;
  }
  // The settings are taken by value because the driver may write to them: a loopback mode of NONE
  // comes back as INVALID. The caller's copy stays as it was and can be used again.
  HWX_STATUS ResetLink(HWX_LINK_SETTINGS settings, HWX_LINK_STATE* state = nullptr) {
    return HwxResetLink(handle_, &settings, state);
  }
  UINT16 Phy(uint16_t number) { return model().phy().Get(MdioDevice::kClause22, number); }
  // The PHY's control writes since the log was cleared.
  std::vector<uint16_t> ControlWrites() {
    std::vector<uint16_t> values;
    // The order of the writes is kept, so a test may look at the last value or compare the whole
    // sequence.
    for (const hwxsim::MdioTimedWrite& write : model().phy().writes())
      if (write.number == PELO_PHY_CONTROL) values.push_back(write.value);
    return values;
  }
  // Reads the driver's own configure block in the adapter, not a register of the model.
  UINT8 Field(PELO_CONFIGURE_FIELD field) {
    return _HwxPeloConfigureField(pelo(handle_).Configure.Bytes, field);
  }
  HWX_STATUS Send(std::vector<UINT8> frame) {
    return HwxTransmitDataOnQueue(handle_, 0, frame.data(), static_cast<UINT32>(frame.size()),
                                  nullptr);
  }
  // The next frame received, empty when none.
  std::vector<UINT8> Received() {
    std::vector<UINT8> buffer(2048);
    UINT32 length = static_cast<UINT32>(buffer.size());
    // length goes in as the room in the buffer and comes out as the frame's size. Any status but
    // success gives an empty result, so an empty vector alone does not tell a missing frame from a
    // failed call.
    if (HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr) != HWX_STATUS_SUCCESS)
      return {};
    buffer.resize(length);
    return buffer;
  }
  // 64 bytes, of which the first six are the broadcast destination and the rest the fill value, by
  // which a test recognises its frame.
  static std::vector<UINT8> Frame(UINT8 fill) {
    std::vector<UINT8> frame(64, fill);
    std::fill_n(frame.begin(), 6, 0xFF);  // broadcast
    return frame;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  // Optional because a station exists only after Cable, and each further Cable builds a new one.
  std::optional<hwxsim::Station> station_;
};

// One adapter runs through all cases, with a new partner and a new reset for each. A partner with
// a single mode dictates the result, one with every mode yields 100 full, and a forced 10 full
// holds even though the partner could do better.
TEST_F(PeloLinkTest, ALinkComesUpWithThePartnersModeAutoNegotiatedOrForced) {
  struct Case {
    uint32_t partner;
    BOOLEAN autoNegotiation;
    HWX_SPEED_DUPLEX forced;
    HWX_STATUS status;
    UINT32 speed;
  };
  const std::vector<Case> cases = {
      {hwxsim::kLinkSpeed10MHalf, TRUE, HWX_SPEED_DUPLEX_INVALID, 0, HWX_SPEED_DUPLEX_10_HALF},
      {hwxsim::kLinkSpeed10M, TRUE, HWX_SPEED_DUPLEX_INVALID, 0, HWX_SPEED_DUPLEX_10_FULL},
      {hwxsim::kLinkSpeed100MHalf, TRUE, HWX_SPEED_DUPLEX_INVALID, 0, HWX_SPEED_DUPLEX_100_HALF},
      {hwxsim::kLinkSpeed100M, TRUE, HWX_SPEED_DUPLEX_INVALID, 0, HWX_SPEED_DUPLEX_100_FULL},
      {kEveryMode, TRUE, HWX_SPEED_DUPLEX_INVALID, 0, HWX_SPEED_DUPLEX_100_FULL},
      {kEveryMode, FALSE, HWX_SPEED_DUPLEX_10_FULL, 0, HWX_SPEED_DUPLEX_10_FULL},
      {hwxsim::kLinkSpeed10MHalf, FALSE, HWX_SPEED_DUPLEX_100_FULL, HWX_STATUS_NO_LINK,
       HWX_SPEED_DUPLEX_100_FULL},
  };
  Start();
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.partner << " forced " << test.forced);
    Cable(test.partner);
    HWX_LINK_SETTINGS settings = Settings();
    settings.AutoNegEnabled = test.autoNegotiation;
    settings.ForcedSpeedDuplex = test.forced;
    HWX_LINK_STATE state{};
    EXPECT_EQ(ResetLink(settings, &state), test.status);
    EXPECT_EQ(state.LinkEstablished, test.status == 0 ? TRUE : FALSE);
    EXPECT_EQ(state.MediaPresent, state.LinkEstablished);
    // The speed is filled in even without a link: forced to 100 full against a partner that has
    // only 10 half, the call answers NO_LINK and the state still says 100 full.
    EXPECT_EQ(static_cast<UINT32>(state.LinkSpeedDuplex), test.speed);
    EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_COPPER);
  }
}

TEST_F(PeloLinkTest, TheSpecialPhysReportTheirLinkInRegister17) {
  Start({.phyId = kSpecialPhy});
  Cable(hwxsim::kLinkSpeed10M);
  HWX_LINK_STATE state{};
  EXPECT_EQ(ResetLink(Settings(), &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(static_cast<UINT32>(state.LinkSpeedDuplex), HWX_SPEED_DUPLEX_10_FULL);
  // Register 1 is cleared and all sixteen bits are then held at zero, so a driver that asked it
  // would see no link. The link reported below must come from elsewhere.
  model().phy().Set(MdioDevice::kClause22, PELO_PHY_STATUS, 0);
  model().phy().StickBits(MdioDevice::kClause22, PELO_PHY_STATUS, 0xFFFF, 0);
  EXPECT_EQ(HwxGetLinkState(handle_, &state), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(state.LinkEstablished) << "register 1 is not asked";
}

TEST_F(PeloLinkTest, ResetLinkWithoutLoopbackLeavesTheCallersModeUnrequested) {
  Start();
  Cable(kEveryMode);
  // HwxResetLink is called directly here because the ResetLink helper passes a copy, and the
  // change to the caller's settings would be lost.
  HWX_LINK_SETTINGS settings = Settings(HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(HwxResetLink(handle_, &settings, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_INVALID);
  HWX_LINK_SETTINGS kept{};
  EXPECT_EQ(HwxGetLinkSettings(handle_, &kept), HWX_STATUS_SUCCESS);
  EXPECT_EQ(kept.LoopbackMode, HWX_LOOPBACK_MODE_NONE) << "the adapter keeps what it was given";
  EXPECT_EQ(_HwxPeloGetLinkSettings(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(PeloLinkTest, AMacOrPhyLoopbackAnswersNoLinkWithTheStateFilled) {
  struct Case {
    HWX_LOOPBACK_MODE mode;
    BOOLEAN autoNegotiation;
  };
  const std::vector<Case> cases = {{HWX_LOOPBACK_MODE_MAC, TRUE},
                                   {HWX_LOOPBACK_MODE_MAC, FALSE},
                                   {HWX_LOOPBACK_MODE_PHY, TRUE},
                                   {HWX_LOOPBACK_MODE_PHY, FALSE}};
  Start();
  Cable(kEveryMode);
  // The cable's link gets time to come up first, so the NO_LINK below is due to the loopback and
  // not to a partner that is still missing.
  machine_.clock().Advance(hwxsim::FastEthernetModel::kLinkUpNanoseconds);
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.mode << " autoneg " << int{test.autoNegotiation});
    HWX_LINK_SETTINGS settings = Settings(test.mode);
    settings.AutoNegEnabled = test.autoNegotiation;
    ResetLink(settings);
    HWX_LINK_STATE state{};
    // Status and state differ in these modes: the call answers NO_LINK while LinkEstablished is
    // TRUE and the speed is INVALID. Code that looks at only one of them gets half the answer.
    EXPECT_EQ(HwxGetLinkState(handle_, &state), HWX_STATUS_NO_LINK);
    EXPECT_TRUE(state.LinkEstablished);
    EXPECT_TRUE(state.MediaPresent);
    EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_COPPER);
    EXPECT_EQ(state.LoopbackMode, test.mode);
    EXPECT_EQ(state.LinkSpeedDuplex, HWX_SPEED_DUPLEX_INVALID);
  }
}

TEST_F(PeloLinkTest, ForcedSpeedAndDuplexInThePhyAndTheConfigureBlock) {
  struct Case {
    UINT32 forced;
    HWX_STATUS status;
    UINT16 speedDuplex;  // control bits 13 and 8 afterwards
    UINT8 fullDuplexForce;
  };
  constexpr UINT16 kBits = PELO_PHY_SPEED_100 | PELO_PHY_FULL_DUPLEX;
  // NONE and INVALID succeed without touching speed or duplex. 1000 half is refused, and it too
  // leaves the speed bit and the configure field at their starting values.
  const std::vector<Case> cases = {
      {HWX_SPEED_DUPLEX_10_HALF, 0, 0, 0},
      {HWX_SPEED_DUPLEX_10_FULL, 0, PELO_PHY_FULL_DUPLEX, 1},
      {HWX_SPEED_DUPLEX_100_HALF, 0, PELO_PHY_SPEED_100, 0},
      {HWX_SPEED_DUPLEX_100_FULL, 0, kBits, 1},
      {HWX_SPEED_DUPLEX_NONE, 0, PELO_PHY_SPEED_100, 1},
      {HWX_SPEED_DUPLEX_INVALID, 0, PELO_PHY_SPEED_100, 1},
      {HWX_SPEED_DUPLEX_1000_HALF, HWX_STATUS_INVALID_PARAMETER, PELO_PHY_SPEED_100, 1},
  };
  Start();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.forced);
    // The field starts opposite to what a real forced mode must leave: 0 before the full duplex
    // modes, 1 before the others. A half duplex case has to clear it, and a case that forces
    // nothing shows the 1 untouched.
    _HwxPeloSetConfigureField(
        pelo(handle_).Configure.Bytes, PeloCfg::FullDuplexForce,
        test.forced == HWX_SPEED_DUPLEX_10_FULL || test.forced == HWX_SPEED_DUPLEX_100_FULL ? 0
                                                                                            : 1);
    // Loopback and auto-negotiation start set, so their absence afterwards proves that they were
    // cleared, which is expected even when the mode is refused. The speed bit starts set so that
    // 10 half and 10 full must clear it.
    ASSERT_EQ(
        HwxWritePhyRegister16(handle_, PELO_PHY_CONTROL,
                              PELO_PHY_LOOPBACK | PELO_PHY_AUTONEG_ENABLE | PELO_PHY_SPEED_100),
        HWX_STATUS_SUCCESS);
    HWX_LINK_SETTINGS settings = Settings();
    settings.ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(test.forced);
    const uint64_t before = machine_.clock().Now();
    EXPECT_EQ(_HwxPeloForceSpeedDuplex(handle_, &settings), test.status);
    // At least 100 ms of simulated time pass in each case, the refused one included.
    EXPECT_GE(machine_.clock().Now() - before, 100'000'000u);
    EXPECT_EQ(Phy(PELO_PHY_CONTROL) & (PELO_PHY_LOOPBACK | PELO_PHY_AUTONEG_ENABLE), 0);
    EXPECT_EQ(Phy(PELO_PHY_CONTROL) & kBits, test.speedDuplex);
    EXPECT_EQ(Field(PeloCfg::FullDuplexForce), test.fullDuplexForce);
  }
  EXPECT_EQ(_HwxPeloForceSpeedDuplex(handle_, nullptr), HWX_STATUS_SUCCESS);
}

TEST_F(PeloLinkTest, FlowControlSetsTheConfigureBitsAndOnlyNoneRestarts) {
  struct Case {
    HWX_FLOW_CONTROL mode;
    UINT8 disable, restop, restart;  // from 0, 0, 1
    bool restarted;
  };
  // FcDisable is set for the modes without transmit pause (NONE, RX_PAUSE), FcRestop for those
  // with receive pause (RX_PAUSE, FULL), and FcRestart is cleared for NONE alone.
  const std::vector<Case> cases = {{HWX_FLOW_CONTROL_NONE, 1, 0, 0, true},
                                   {HWX_FLOW_CONTROL_RX_PAUSE, 1, 1, 1, false},
                                   {HWX_FLOW_CONTROL_TX_PAUSE, 0, 0, 1, false},
                                   {HWX_FLOW_CONTROL_FULL, 0, 1, 1, false}};
  Start();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    UINT8* bytes = pelo(handle_).Configure.Bytes;
    // The cases share one adapter, so the three fields go back to 0, 0, 1 each time; otherwise one
    // case's result would be the next one's start.
    _HwxPeloSetConfigureField(bytes, PeloCfg::FcDisable, 0);
    _HwxPeloSetConfigureField(bytes, PeloCfg::FcRestop, 0);
    _HwxPeloSetConfigureField(bytes, PeloCfg::FcRestart, 1);
    HWX_LINK_SETTINGS settings = Settings();
    settings.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_100_FULL;
    settings.AutoNegAdvertisedFlowControl = test.mode;
    // This test connects no partner, so there is no negotiation to wait for.
    settings.WaitForAutoNegToComplete = FALSE;
    // The set-up function is called directly, past HwxResetLink, so the adapter's own copy of the
    // settings is filled in by hand.
    handle_->LinkSettings = settings;
    model().phy().ClearWrites();
    EXPECT_EQ(_HwxPeloSetupCopperLink(handle_, &settings), HWX_STATUS_SUCCESS);
    // 0x0100 is the 100 full bit of the advertisement register. The same pause bit is expected for
    // RX_PAUSE, TX_PAUSE and FULL, so only the configure fields tell those three apart.
    EXPECT_EQ(Phy(PELO_PHY_ADVERTISEMENT) & (PELO_PHY_ADVERTISE_MASK | PELO_PHY_PAUSE),
              0x0100 | (test.mode == HWX_FLOW_CONTROL_NONE ? 0 : PELO_PHY_PAUSE))
        << "the advertisement is written";
    const std::vector<uint16_t> writes = ControlWrites();
    EXPECT_EQ(std::any_of(writes.begin(), writes.end(),
                          [](uint16_t value) { return (value & kRestartBit) != 0; }),
              test.restarted);
    EXPECT_EQ(Field(PeloCfg::FcDisable), test.disable);
    EXPECT_EQ(Field(PeloCfg::FcRestop), test.restop);
    EXPECT_EQ(Field(PeloCfg::FcRestart), test.restart);
  }
}

TEST_F(PeloLinkTest, TheFiberSetUpRecoversAMissingLinkAndLeavesAGoodOneAlone) {
  Start({.subsystemVendor = HWX_PELO_FIBER_SUBSYSTEM_VENDOR_ID,
         .subsystemDevice = HWX_PELO_FIBER_SUBSYSTEM_ID});
  Cable(kEveryMode);
  model().phy().ClearWrites();
  HWX_LINK_STATE state{};
  // Null settings are accepted here, and the adapter's stored settings afterwards show
  // auto-negotiation off.
  EXPECT_EQ(HwxResetLink(handle_, nullptr, &state), HWX_STATUS_SUCCESS);
  EXPECT_EQ(static_cast<UINT32>(state.LinkSpeedDuplex), HWX_SPEED_DUPLEX_100_FULL);
  EXPECT_EQ(state.MediaType, HWX_MEDIA_TYPE_FIBER);
  EXPECT_FALSE(handle_->LinkSettings.AutoNegEnabled) << "fiber is forced to 100 full";
  EXPECT_EQ(Phy(PELO_PHY_FIBER_SETUP) & PELO_PHY_FIBER_MODE_MASK, PELO_PHY_FIBER_MODE);
  std::vector<uint16_t> writes = ControlWrites();
  // Only writes equal to the speed bit alone are counted; the closing write, which also carries
  // reset and auto-negotiation, is not among the 200.
  EXPECT_EQ(std::count(writes.begin(), writes.end(), PELO_PHY_SPEED_100), 200)
      << "the link just reset is missing: the speed is toggled";
  EXPECT_EQ(writes.back(), PELO_PHY_RESET | PELO_PHY_SPEED_100 | PELO_PHY_AUTONEG_ENABLE);

  model().phy().ClearWrites();
  EXPECT_EQ(HwxResetLink(handle_, nullptr, &state), HWX_STATUS_SUCCESS);
  writes = ControlWrites();
  EXPECT_EQ(std::count(writes.begin(), writes.end(), PELO_PHY_SPEED_100), 0)
      << "a link with the partner's acknowledge is left alone";

  hwxsim::PullCable(model().endpoint());
  const uint64_t before = machine_.clock().Now();
  EXPECT_EQ(HwxResetLink(handle_, nullptr, &state), HWX_STATUS_NO_LINK);
  // Fifteen polls have fourteen gaps between them, so at least 14 x 100 ms = 1.4 s must pass
  // before the link is given up.
  EXPECT_GE(machine_.clock().Now() - before, 14 * 100'000'000u) << "15 polls 100 ms apart";
}

TEST_F(PeloLinkTest, MacPhyAndExternalLoopbackEachCarryAFrameBack) {
  struct Case {
    HWX_LOOPBACK_MODE mode;
    bool plug;
    HWX_STATUS status;
  };
  // MAC and PHY loopback turn the frame round inside the card and need nothing attached; the
  // external mode needs the plug. MAC loopback reports no link, yet its frame still comes back.
  const std::vector<Case> cases = {{HWX_LOOPBACK_MODE_MAC, false, HWX_STATUS_NO_LINK},
                                   {HWX_LOOPBACK_MODE_PHY, false, HWX_STATUS_SUCCESS},
                                   {HWX_LOOPBACK_MODE_EXTERNAL, true, HWX_STATUS_SUCCESS}};
  Start();
  ASSERT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  UINT8 fill = 1;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    if (test.plug) hwxsim::Plug(model().endpoint(), machine_.clock());
    HWX_LINK_STATE state{};
    ResetLink(Settings(test.mode), &state);
    EXPECT_EQ(state.LoopbackMode, test.mode);
    EXPECT_EQ(state.LinkEstablished, test.status == HWX_STATUS_SUCCESS ? TRUE : FALSE);
    ASSERT_EQ(Send(Frame(fill)), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Received(), Frame(fill)) << "the frame came back";
    // The loopback is left before the plug is pulled, and the next frame then checks that neither
    // path is still closed.
    ResetLink(Settings(HWX_LOOPBACK_MODE_NONE));
    hwxsim::PullCable(model().endpoint());
    ASSERT_EQ(Send(Frame(++fill)), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(Received().empty()) << "out of loopback, without a cable, nothing comes back";
  }
}

TEST_F(PeloLinkTest, ASpecialPhysExternalLoopbackForcesThenRestoresItsControl) {
  Start({.phyId = kSpecialPhy});
  ASSERT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  hwxsim::Plug(model().endpoint(), machine_.clock());
  UINT16 before = 0;
  // Read before the write log is cleared, so the value can be compared with what the driver puts
  // back.
  ASSERT_EQ(HwxReadPhyRegister16(handle_, PELO_PHY_CONTROL, &before), HWX_STATUS_SUCCESS);
  model().phy().ClearWrites();
  HWX_LINK_SETTINGS settings = Settings(HWX_LOOPBACK_MODE_EXTERNAL);
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_10_FULL;
  EXPECT_EQ(ResetLink(settings), HWX_STATUS_SUCCESS);
  // Forced 10 full is the duplex bit alone, since a clear speed bit means 10. The whole list is
  // compared, so one more control write, such as a reset, would fail the test.
  EXPECT_EQ(ControlWrites(), (std::vector<uint16_t>{PELO_PHY_FULL_DUPLEX, before}))
      << "forced, then written back as read, without a reset";
  ASSERT_EQ(Send(Frame(9)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Received(), Frame(9));

  hwxsim::PullCable(model().endpoint());
  // settings still asks for the external mode, because the ResetLink helper worked on a copy.
  EXPECT_EQ(_HwxPeloSetLoopbackMode(handle_, &settings), HWX_STATUS_NO_LINK)
      << "a link that never comes is no success";
}

TEST_F(PeloLinkTest, TheSetUpTracesPhyWritesOnlyWhileLinkTracesAreOn) {
  Start();
  Cable(kEveryMode);
  constexpr const char* kPhyWrite = "Write PHY Register offset 0x00000004 = 0x";
  // Only link tracing is asked for here. The PHY write lines appear because the set-up turns them
  // on for its own duration.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_RESET_DELAY);
  MarkMessages();
  EXPECT_EQ(ResetLink(Settings()), HWX_STATUS_SUCCESS);
  EXPECT_THAT(DriverLog(), testing::HasSubstr(kPhyWrite)) << "the advertisement";
  EXPECT_THAT(DriverLog(), testing::HasSubstr("Returning from _HwxPeloResetLink w/ 0x00000000\n"));
  MarkMessages();
  // The same register is written outside the set-up, so a line in the log now would mean that PHY
  // tracing had stayed on.
  ASSERT_EQ(HwxWritePhyRegister16(handle_, PELO_PHY_ADVERTISEMENT, 0x01E1), HWX_STATUS_SUCCESS);
  EXPECT_THAT(DriverLog(), testing::Not(testing::HasSubstr(kPhyWrite))) << "the mask was popped";

  HwxEnableDebugPrint(0);
  MarkMessages();
  EXPECT_EQ(ResetLink(Settings()), HWX_STATUS_SUCCESS);
  EXPECT_THAT(DriverLog(), testing::Not(testing::HasSubstr(kPhyWrite)));
}

TEST_F(PeloLinkTest, FramesCrossTheCableAndABadFcsIsCountedNotReceived) {
  Start();
  ASSERT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  Cable(hwxsim::kLinkSpeed100M);
  // The station sends each frame back, so one Send exercises both directions.
  station_->EchoAll();
  ASSERT_EQ(ResetLink(Settings()), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxHasLinkChanged(handle_));
  EXPECT_FALSE(HwxHasLinkChanged(handle_)) << "the indication clears";

  ASSERT_EQ(Send(Frame(7)), HWX_STATUS_SUCCESS);
  ASSERT_EQ(station_->received().size(), 1u);
  EXPECT_EQ(station_->received()[0].bytes, Frame(7));
  EXPECT_EQ(Received().size(), 64u) << "the echo";

  // The fault sits on the card's receiving side: the frame goes out intact and its echo arrives
  // with the bad FCS.
  model().endpoint().receiveFaults().Add(
      {.action = hwxsim::FrameFaults::Fault::Action::kBadFcs, .frames = {}, .byte = 0});
  ASSERT_EQ(Send(Frame(8)), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Received().empty());
  std::array<UINT64, 23> counters{};
  // The size is given in bytes, 23 counters of 8 bytes being 184, not as a number of counters.
  ASSERT_EQ(HwxGetAdapterStatistics(handle_, counters.data(), sizeof(counters)),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(counters[kCrcErrors], 1u);

  hwxsim::PullCable(model().endpoint());
  EXPECT_TRUE(HwxHasLinkChanged(handle_)) << "the link went down";
  HWX_LINK_STATE state{};
  // A link that is down is not an error here: the call succeeds and LinkEstablished is FALSE, the
  // reverse of the MAC and PHY loopback modes.
  EXPECT_EQ(HwxGetLinkState(handle_, &state), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(state.LinkEstablished);
}

TEST_F(PeloLinkTest, TheLedByPhyAndRevision) {
  struct Case {
    UINT32 phyId;
    UINT8 revision;
    BOOLEAN on;
    UINT32 reg;
    UINT16 value;
  };
  // On the special PHY the revision stays at 8 and the value is 0x55 or 0. On the other PHY, off
  // gives 7 at revision 7 but 5 at revision 8. An argument of 2 gives 5 as FALSE does, not the 4
  // of TRUE, so a nonzero value is not enough to mean on.
  const std::vector<Case> cases = {
      {kSpecialPhy, 8, TRUE, PELO_PHY_SPECIAL_LED, 0x55},
      {kSpecialPhy, 8, FALSE, PELO_PHY_SPECIAL_LED, 0},
      {hwxsim::kFastEthernetPhyId, 8, TRUE, PELO_PHY_VARIANT_REGISTER, 4},
      {hwxsim::kFastEthernetPhyId, 8, 2, PELO_PHY_VARIANT_REGISTER, 5},
      {hwxsim::kFastEthernetPhyId, 7, FALSE, PELO_PHY_VARIANT_REGISTER, 7},
      {hwxsim::kFastEthernetPhyId, 8, FALSE, PELO_PHY_VARIANT_REGISTER, 5},
  };
  // PHY id and revision are fixed when a card is built, so each case gets a card of its own.
  std::vector<FastEthernetConfig> configs;
  for (const Case& test : cases)
    configs.push_back({.revision = test.revision, .phyId = test.phyId});
  Build(configs, kWithDriver);
  for (UINT32 card = 0; card < cases.size(); ++card) {
    const Case& test = cases[card];
    SCOPED_TRACE(card);
    HWX_ADAPTER_HANDLE handle = Open(card, kFlags);
    ASSERT_NE(handle, nullptr);
    // 0x1234 is none of the expected values, so a register that was never written cannot pass.
    model(card).phy().Set(MdioDevice::kClause22, static_cast<uint16_t>(test.reg), 0x1234);
    EXPECT_EQ(HwxToggleAdapterLed(handle, test.on), HWX_STATUS_SUCCESS);
    EXPECT_EQ(model(card).phy().Get(MdioDevice::kClause22, static_cast<uint16_t>(test.reg)),
              test.value);
  }
}

}  // namespace pelo_link_test
