// The 1G external loopback: its set-up by speed (slot 4) and the test at
// 10, 100 and 1000 Mb/s (slot 79) through a loopback plug in the simulated
// port, with the plug missing, the operator's stop and a long text of the
// caller's.
#include <cstring>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/tavitraffic.h"
#include "tavi/tavi_d_loopback.h"
#include "taviloopbacktest.h"

namespace {

using namespace taviids;
using taviloopbacktest::Count;
using taviloopbacktest::TaviLoopbackTest;

constexpr UINT32 kCtrl = 0x0000;
// The caller's text may take up 79 characters plus its terminator.
constexpr size_t kMessageBytes = 80;

class TaviExternalTest : public TaviLoopbackTest {
 protected:
  void Plug() { hwxsim::Plug(model().traffic().endpoint(0), machine_.clock()); }
  hwxsim::MdioPhy& Phy() { return *model().phys().Phy(0); }
  // Values written to PHY register 0, the control register, in the order they were written; writes
  // to other registers are left out.
  std::vector<UINT16> PhyControlWrites() {
    std::vector<UINT16> values;
    for (const hwxsim::MdioTimedWrite& write : Phy().writes())
      if (write.number == 0) values.push_back(write.value);
    return values;
  }
  // The test with the counts at 10, 100 and 1000 Mb/s.
  HWX_STATUS Run(UINT32 at10, UINT32 at100, UINT32 at1000) {
    // Cleared for each run because the test can change the request: on a T106 it sets Packets1Gb
    // to 0.
    request_ = {};
    request_.Packets10Mb = at10;
    request_.Packets100Mb = at100;
    request_.Packets1Gb = at1000;
    return DiaxTestExternalLoopback(node_, &request_, message_, &stop_);
  }
  // The link settings as the test compares them: the loopback mode is not
  // part of what the adapter reports.
  HWX_LINK_SETTINGS Settings() {
    HWX_LINK_SETTINGS settings = _DiaxCurrentLinkSettings(handle());
    settings.LoopbackMode = HWX_LOOPBACK_MODE_NONE;
    return settings;
  }

  // A periodic callback: the operator stops the test.
  static void RaiseStop(void* test) { static_cast<TaviExternalTest*>(test)->stop_ = 1; }

  DIAX_EXTERNAL_LOOPBACK_REQUEST request_{};
  // The 8 bytes past the limit stand guard: a text written too far lands in them, where the length
  // test can see it.
  CHAR message_[kMessageBytes + 8] = {};
};

// Compares raw bytes, so any padding counts as well. Both operands come from Settings(), which has
// already set the loopback mode to none.
bool operator==(const HWX_LINK_SETTINGS& a, const HWX_LINK_SETTINGS& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------
// Slot 4.

TEST_F(TaviExternalTest, SetupForcesThePhyAndTheMacToTheSpeed) {
  struct Case {
    HWX_SPEED_DUPLEX speed;
    std::vector<UINT16> phy;
    UINT32 ctrl;
  };
  Open(kT111);
  // Each pair is one control value written with the reset bit 0x8000 and then without it: 0x8100
  // less 0x8000 is 0x0100. From 10 to 100 Mb/s the PHY value gains 0x2000 and CTRL gains 0x100.
  for (const Case& test : {Case{HWX_SPEED_DUPLEX_10_FULL, {0x8100, 0x0100}, 0x1841},
                           Case{HWX_SPEED_DUPLEX_100_FULL, {0xA100, 0x2100}, 0x1941}}) {
    SCOPED_TRACE(test.ctrl);
    HWX_LINK_SETTINGS settings = Settings();
    settings.ForcedSpeedDuplex = test.speed;
    // Drops the writes of the opening and of the previous case, so that the last two belong to
    // this set-up.
    Phy().ClearWrites();
    EXPECT_EQ(_DiaxSetupExternalLoopback(node_, &settings, nullptr), HWX_STATUS_SUCCESS);
    const std::vector<UINT16> writes = PhyControlWrites();
    // The length has to be asserted first, since end() - 2 on a shorter vector is undefined.
    // Earlier writes are allowed; the final two must match.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(std::vector<UINT16>(writes.end() - 2, writes.end()), test.phy);
    // The mask also keeps 0x200, which is in neither expected value, so the check fails if that
    // bit is set.
    EXPECT_EQ(Register(handle(), kCtrl) & 0x1B41, test.ctrl);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  }
}

TEST_F(TaviExternalTest, SetupAtOneGigabitLoopsThePhyAndRefusesOtherSpeeds) {
  Open(kT111);
  HWX_LINK_SETTINGS settings = Settings();
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  EXPECT_EQ(_DiaxSetupExternalLoopback(node_, &settings, nullptr), HWX_STATUS_SUCCESS);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(handle(), &state);
  // At this speed the set-up shows in the link state as a PHY loopback.
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_PHY);
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_10_HALF;
  EXPECT_EQ(_DiaxSetupExternalLoopback(node_, &settings, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
  // Null settings get the same answer as a speed the set-up does not take.
  EXPECT_EQ(_DiaxSetupExternalLoopback(node_, nullptr, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
}

// ---------------------------------------------------------------------------
// Slot 79.

TEST_F(TaviExternalTest, EverySpeedThroughAPlug) {
  Open(kT111);
  Plug();
  const HWX_LINK_SETTINGS before = Settings();
  EXPECT_EQ(Run(20, 20, 20), HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  for (const char* speed : {"10", "100", "1000"})
    EXPECT_NE(lines.find(std::string("External loopback at ") + speed + "mbit running.\n"),
              std::string::npos);
  // 20 and not 60: the counters hold the last speed's frames, not the sum of the three runs.
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 20u);
  EXPECT_STREQ(message_, "");
  EXPECT_TRUE(Settings() == before);
  EXPECT_TRUE(adapter(handle()).AdapterStopped);
}

TEST_F(TaviExternalTest, NoCountsIsAnInvalidRequest) {
  Open(kT111);
  EXPECT_EQ(Run(0, 0, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(SentLengths().empty());
}

TEST_F(TaviExternalTest, OlderTypesNeverRunAtOneGigabit) {
  Open(kT106);
  Plug();
  // The 10 frames at 100 Mb/s are all that is left: 10 Mb/s asks for none and the 1000 Mb/s count
  // is set to zero, which gives the 10 sent frames expected below.
  EXPECT_EQ(Run(0, 10, 10), HWX_STATUS_SUCCESS);
  EXPECT_EQ(request_.Packets1Gb, 0u);
  const std::string lines = Progress();
  EXPECT_NE(lines.find("Adapter does not support 1gb external loopback. Setting 1gb packet count "
                       "to 0\n"),
            std::string::npos);
  EXPECT_NE(lines.find("External loopback at 10mbit requested 0 packets - skipping.\n"),
            std::string::npos);
  EXPECT_NE(lines.find("External loopback at 1000mbit requested 0 packets - skipping.\n"),
            std::string::npos);
  EXPECT_EQ(SentLengths().size(), 10u);
}

TEST_F(TaviExternalTest, ALinkThatNeverComesUpCostsFiveAttempts) {
  Open(kT111);  // no plug: nothing comes back
  const HWX_LINK_SETTINGS before = Settings();
  // Without a plug each attempt sends one frame and ends when it does not return, so five attempts
  // leave five sent frames. The first failed speed ends the test, and 100 Mb/s is not started.
  EXPECT_EQ(Run(10, 10, 10), DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_EQ(Count(Failures(), "_DiaxGenericTestTransmitAndReceiveLockStep returns 0x"), 5u);
  EXPECT_NE(Failures().find("attempt 5 of 5\n"), std::string::npos);
  EXPECT_EQ(SentLengths().size(), 5u);
  EXPECT_STREQ(message_, "External Loopback Test failed loopback at 10Mbps.\n");
  EXPECT_NE(Failures().find("External loopback at 10mbit failed. Quitting\n"), std::string::npos);
  EXPECT_EQ(Progress().find("External loopback at 100mbit running.\n"), std::string::npos);
  // A failed run must still put the link settings back and leave the adapter stopped.
  EXPECT_TRUE(Settings() == before);
  EXPECT_TRUE(adapter(handle()).AdapterStopped);
}

TEST_F(TaviExternalTest, TheOperatorsStopCancelsTheSpeed) {
  Open(kT111);
  Plug();
  // stop_ is still 0 when Run begins, so it is the callback, handed this fixture as its context,
  // that raises it while the 10 Mb/s frames are going.
  ASSERT_EQ(DiaxRegisterTxRxCallback(node_, RaiseStop, 1, this), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Run(1000, 0, 0), DIAX_OPERATOR_TERMINATION);
  EXPECT_STREQ(message_, "External Loopback Test cancelled by user during 10Mbps test.\n");
  EXPECT_NE(Failures().find("ExternalLoopback @ 10Mbps cancelled by user.\n"), std::string::npos);
  EXPECT_TRUE(adapter(handle()).AdapterStopped);
}

// Each frame the port sends comes back cut to 40 bytes (its header, no
// payload) and the full copy is lost: every frame is received as the port's
// own, none can be verified.
TEST_F(TaviExternalTest, FramesReceivedButNoneVerifiedFailTheSpeed) {
  Open(kT111);
  Plug();
  constexpr size_t kHeaderOnly = 40;
  hwxsim::TaviTraffic& traffic = model().traffic();
  traffic.OnQueueTraffic(
      [&traffic](uint8_t port, unsigned, bool transmit, const hwxsim::Frame& frame) {
        // Answers port 0's own transmissions alone; reacting to received frames too could feed an
        // injected copy back in again.
        if (port != 0 || !transmit) return;
        hwxsim::Frame cut;
        // The range needs a sent frame of at least 40 bytes.
        cut.bytes.assign(frame.bytes.begin(), frame.bytes.begin() + kHeaderOnly);
        traffic.Receive(0, std::move(cut));
      });
  // The cut copy arrives first, the looped frame second: every second
  // arrival is dropped.
  Faults().Add(
      {hwxsim::FrameFaults::Fault::Action::kDrop, {hwxsim::FrameSelection::Kind::kEveryKth, 2}});
  const HWX_LINK_SETTINGS before = Settings();
  EXPECT_EQ(Run(10, 10, 10), DIAX_EXTERNAL_LOOPBACK_FAILED);
  // Ten frames make twenty arrivals, and dropping every second one leaves the ten cut copies. With
  // no payload to compare they count neither as verified nor as errors, and it is the lack of
  // successes that fails the speed.
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 10u);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 0u);
  EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, 0u);
  EXPECT_EQ(Count(Failures(), "attempt "), 0u) << "one attempt: the run itself passed";
  EXPECT_EQ(Progress().find("External Loopback success"), std::string::npos);
  EXPECT_STREQ(message_, "External Loopback Test failed loopback at 10Mbps.\n");
  EXPECT_EQ(Progress().find("External loopback at 100mbit running.\n"), std::string::npos);
  EXPECT_TRUE(Settings() == before);
  EXPECT_TRUE(adapter(handle()).AdapterStopped);
}

TEST_F(TaviExternalTest, TheCallersTextStaysWithinEightyCharacters) {
  Open(kT111);
  std::memset(message_, 'x', sizeof message_);
  // Leaves a text of 75 characters, so 79 - 75 = 4 characters of the appended message still fit:
  // the "Exte" of "External". The bytes from 80 on must keep their 'x'.
  message_[75] = '\0';
  // No plug is fitted, so the speed fails and appends its failure text.
  EXPECT_EQ(_DiaxTaviPerformExternalLoopback(node_, 100, 10, message_, &stop_),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_EQ(std::strlen(message_), kMessageBytes - 1);
  EXPECT_EQ(std::string(message_, 79).substr(75), "Exte");
  for (size_t i = kMessageBytes; i < sizeof message_; ++i) EXPECT_EQ(message_[i], 'x');
}

}  // namespace
