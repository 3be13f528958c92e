// The bit-error-rate and network entries: the speed tables, and the network
// sequences run with chosen answers of the engine's responder search and
// lock-step transmission.
#include <cstring>
#include <deque>
#include <vector>

#include "diaxapi_network.h"
#include "entrytest.h"

namespace entrytest {
namespace {

// ---------------------------------------------------------------------------
// Bit-error-rate tests: the settings and block the slot sees.

HWX_LINK_SETTINGS berSettings{};
// The slot is a plain function pointer and cannot capture anything, so what it sees goes into
// file-level variables.
DIAX_TXRX_PARAMETERS berBlock{};
// Copies both structures instead of keeping the pointers, because the entry's own block need not
// outlive the call.
HWX_STATUS SeeBer(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS* settings, DIAX_TXRX_PARAMETERS* block,
                  DIAX_STOP_FLAG*) {
  berSettings = *settings;
  berBlock = *block;
  return HWX_STATUS_SUCCESS;
}

// One row gives a call, Speed and Transmit, and what the slot must then see. The mark for a value
// left as read is allowed in Advertised as well as in Forced.
struct BerCase {
  UINT32 Speed;
  bool Transmit;
  BOOLEAN AutoNeg;
  UINT32 Advertised;
  UINT32 Forced;  // 0xFFFFFFFF: as read
  UINT32 Pacing;
};

TEST_F(EntryTest, BitErrorRateSpeedsAsTheirTablesSay) {
  node_->FunctionTable.DiaxFuncTestPerformBerTransmit = SeeBer;
  node_->FunctionTable.DiaxFuncTestPerformBerReceive = SeeBer;
  HWX_LINK_SETTINGS read{};
  read.Size = sizeof(read);
  // The adapter's own settings are the baseline for the values marked as read. Size is filled in
  // before the call.
  HwxGetLinkSettings(node_->AdapterHandle, &read);
  constexpr UINT32 kAsRead = 0xFFFFFFFF;
  // The row {2, true, FALSE, 2, 2, 500} transmits at speed 2 and expects negotiation off, 2 both
  // advertised and forced, and a pacing of 500. Transmit and receive differ for the same speed: 8
  // stays 8 when transmitting, while receiving expects 4.
  const BerCase cases[] = {
      {8, true, TRUE, 8, kAsRead, 300},   {4, true, TRUE, 4, kAsRead, 300},
      {2, true, FALSE, 2, 2, 500},        {0x20, true, TRUE, 0x20, kAsRead, 2},
      {0x80, true, TRUE, kAsRead, 0, 0},  {8, false, TRUE, 4, 4, 0},
      {0x10, false, TRUE, 0x20, 0x20, 0}, {1, false, FALSE, 1, 1, 0},
      {0x80, false, TRUE, kAsRead, 0, 0},
  };
  for (const BerCase& c : cases) {
    // Cleared before each row, so that an entry which fails to reach its slot is not judged by the
    // values of the row before.
    berSettings = {};
    berBlock = {};
    const HWX_STATUS status = c.Transmit ? DiaxTestPerformBerTransmit(node_, c.Speed, 77, &stop_)
                                         : DiaxTestPerformBerReceive(node_, c.Speed, 77, &stop_);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(berSettings.AutoNegEnabled, c.AutoNeg) << c.Speed << " " << c.Transmit;
    EXPECT_EQ(berSettings.AutoNegAdvertisedSpeedDuplex,
              c.Advertised == kAsRead ? read.AutoNegAdvertisedSpeedDuplex : c.Advertised)
        << c.Speed << " " << c.Transmit;
    EXPECT_EQ(berSettings.ForcedSpeedDuplex,
              c.Forced == kAsRead ? read.ForcedSpeedDuplex : c.Forced)
        << c.Speed << " " << c.Transmit;
    EXPECT_EQ(berBlock.PacketPacingMicrosecondValue, c.Pacing) << c.Speed << " " << c.Transmit;
    // The count of 77 must land in the field for the row's direction, PacketsToSend or
    // PacketsToReceive.
    EXPECT_EQ(c.Transmit ? berBlock.PacketsToSend : berBlock.PacketsToReceive, 77u);
  }
  // One adapter reset per row, so nine in all. The recorder is not cleared inside the loop.
  EXPECT_EQ(recorder.Count(HwIndex<&HwTable::HwxFuncResetAdapter>()), std::size(cases));
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestPeformSmartBerReceive(node_, 8, 10, &stop, nullptr), 1u);
}

// ---------------------------------------------------------------------------
// Network tests with a chosen engine.

struct Attempt {
  UINT32 Packets;
  // 0 when the engine was called without link settings.
  UINT32 Advertised;
  UINT32 Format;
  UINT64 TimeMs;
};

// The script and the record of one engine run. Answers are taken from the front, and an empty
// queue means success, so a test lists just the answers up to the last one that matters.
struct FakeEngine {
  std::deque<HWX_STATUS> searches;  // the responder search's answers (then 0)
  std::deque<HWX_STATUS> echoes;    // the lock-step answers (then 0)
  std::vector<Attempt> attempts;
};
// Global because the engine consists of plain functions without a context argument. It keeps its
// content between tests unless it is reset.
FakeEngine fake;

HWX_STATUS FindResponder(DIAX_ADAPTER_NODE*, UINT8* responder, HWX_LINK_SETTINGS*,
                         DIAX_STOP_FLAG*) {
  // Written even when the search then fails. TransmitToSender looks for the same byte, which shows
  // that the address found is the one handed on to the transmission.
  responder[0] = 0x02;
  if (fake.searches.empty()) return HWX_STATUS_SUCCESS;
  const HWX_STATUS answer = fake.searches.front();
  fake.searches.pop_front();
  return answer;
}

HWX_STATUS TransmitToSender(DIAX_ADAPTER_NODE*, UINT32 packets, HWX_LINK_SETTINGS* settings, UINT16,
                            void*, UINT32 format, UINT8* destination, DIAX_STOP_FLAG*) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
  // function that returns a status.
  EXPECT_EQ(destination[0], 0x02);
  fake.attempts.push_back({packets,
                           settings != nullptr ? settings->AutoNegAdvertisedSpeedDuplex : 0u,
                           format, HwxGetTimeStamp() / HwxGetTimeStampsPerMillisecond()});
  if (fake.echoes.empty()) return HWX_STATUS_SUCCESS;
  const HWX_STATUS answer = fake.echoes.front();
  fake.echoes.pop_front();
  return answer;
}

// Passed as the first argument to the entries with a leading underscore, which take their search
// and transmission from it.
constexpr DIAX_NETWORK_ENGINE kFakeEngine{FindResponder, TransmitToSender};

class NetworkTest : public EntryTest {
 protected:
  // Drops scripted answers and attempts left by an earlier test.
  NetworkTest() { fake = {}; }
  size_t Stops() { return recorder.Count(HwIndex<&HwTable::HwxFuncStopAdapter>()); }
};

TEST_F(NetworkTest, AResponderThatNeverEchoesGetsSixAttemptsTheLastAfterThreeSeconds) {
  // Ten answers are more than the entry may use. Had the queue run dry, the fake would have
  // answered success, so the stop after six attempts is the entry's own limit.
  fake.echoes.assign(10, kMissingPacket);
  EXPECT_EQ(_DiaxStrictNetworkTest(kFakeEngine, node_, nullptr, 0, TRUE, &stop_), kMissingPacket);
  ASSERT_EQ(fake.attempts.size(), 6u);
  // The packet count passed in was 0, which selects the default of 20000.
  EXPECT_EQ(fake.attempts[0].Packets, 20000u);
  EXPECT_EQ(fake.attempts[0].Format, 0xFF020001u);
  // Attempts 4 and 5 are the fifth and the sixth. The long pause lies before the last attempt, and
  // the line below shows that the gap before it is shorter than 3000 ms.
  EXPECT_GE(fake.attempts[5].TimeMs - fake.attempts[4].TimeMs, 3000u);
  EXPECT_LT(fake.attempts[4].TimeMs - fake.attempts[3].TimeMs, 3000u);
  EXPECT_EQ(Stops(), 1u);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_RESPONDER_FOUND);
}

TEST_F(NetworkTest, WithoutRetryOrForAnotherFailureThereIsOneAttempt) {
  fake.echoes = {kMissingPacket};
  EXPECT_EQ(_DiaxStrictNetworkTest(kFakeEngine, node_, nullptr, 10, FALSE, &stop_), kMissingPacket);
  EXPECT_EQ(fake.attempts.size(), 1u);
  fake = {};
  // The second answer is not a missing packet, so it ends the test although retry is on. The third
  // answer stays in the queue, which the count of 2 confirms.
  fake.echoes = {kMissingPacket, kFakeAnswer, kMissingPacket};
  EXPECT_EQ(_DiaxStrictNetworkTest(kFakeEngine, node_, nullptr, 10, TRUE, &stop_), kFakeAnswer);
  EXPECT_EQ(fake.attempts.size(), 2u);
}

TEST_F(NetworkTest, NoResponderEndsTheTestWithTheAdapterStopped) {
  fake.searches = {kResponderNotFound};
  EXPECT_EQ(_DiaxStrictNetworkTest(kFakeEngine, node_, nullptr, 0, TRUE, &stop_),
            kResponderNotFound);
  EXPECT_TRUE(fake.attempts.empty());
  EXPECT_EQ(Stops(), 1u);
  // The engine's own search: this adapter has no link.
  EXPECT_EQ(DiaxStrictNetworkTest(node_, nullptr, 0, TRUE, &stop_), HWX_STATUS_NO_LINK);
  // Counted over both runs, since the recorder was not cleared between them.
  EXPECT_EQ(Stops(), 2u);
}

TEST_F(NetworkTest, MissingArgumentsLeaveTheAdapterAlone) {
  EXPECT_EQ(_DiaxStrictNetworkTest(kFakeEngine, node_, nullptr, 0, TRUE, nullptr), 1u);
  EXPECT_EQ(_DiaxStrictNetworkTest(kFakeEngine, nullptr, nullptr, 0, TRUE, &stop_), 1u);
  EXPECT_EQ(_DiaxMultispeedStrictNetworkTest(kFakeEngine, node_, 0, TRUE, nullptr), 1u);
  // The refusal comes before any recorded call, so the adapter is neither reset nor stopped.
  EXPECT_TRUE(recorder.calls.empty());
}

HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
HWX_STATUS Capabilities(HWX_ADAPTER_HANDLE, HWX_SPEED_DUPLEX* out) {
  *out = capabilities;
  return HWX_STATUS_SUCCESS;
}

// The link settings the adapter was last reset with.
HWX_LINK_SETTINGS lastLink{};
UINT32 linkResets = 0;
HWX_STATUS RecordLink(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* settings, HWX_LINK_STATE*) {
  ++linkResets;
  // A reset without settings is counted but leaves the last recorded ones in place.
  if (settings != nullptr) lastLink = *settings;
  return HWX_STATUS_SUCCESS;
}

class MultispeedTest : public NetworkTest {
 protected:
  MultispeedTest() {
    adapter().NdiFunctions.HwxFuncGetLinkCapabilities = Capabilities;
    adapter().NdiFunctions.HwxFuncResetLink = RecordLink;
    saved_.Size = sizeof(saved_);
    // Read before the test runs, because these are the settings that Restored later expects to
    // find in the last link reset.
    HwxGetLinkSettings(node_->AdapterHandle, &saved_);
    lastLink = {};
    linkResets = 0;
  }
  std::vector<UINT32> Speeds() {
    std::vector<UINT32> speeds;
    for (const Attempt& attempt : fake.attempts) speeds.push_back(attempt.Advertised);
    return speeds;
  }
  // Compares every byte, Size and any padding included, so the entry has to put back a full copy
  // of what it read.
  bool Restored() { return std::memcmp(&lastLink, &saved_, sizeof(saved_)) == 0; }
  HWX_LINK_SETTINGS saved_{};
};

TEST_F(MultispeedTest, ACopperGigabitPortRunsEachSpeedSlowestFirst) {
  // 0x2F is 0x1 + 0x2 + 0x4 + 0x8 + 0x20, five speeds and therefore five attempts.
  capabilities = static_cast<HWX_SPEED_DUPLEX>(0x2F);
  EXPECT_EQ(_DiaxMultispeedStrictNetworkTest(kFakeEngine, node_, 0, TRUE, &stop_), 0u);
  EXPECT_EQ(Speeds(), (std::vector<UINT32>{0x1, 0x2, 0x4, 0x8, 0x20}));
  std::vector<UINT32> packets;
  for (const Attempt& attempt : fake.attempts) packets.push_back(attempt.Packets);
  // With a packet count of 0 the number depends on the speed: 2000 for 0x1 and 0x2, 5000 for 0x4
  // and 0x8, 15000 for 0x20.
  EXPECT_EQ(packets, (std::vector<UINT32>{2000, 2000, 5000, 5000, 15000}));
  EXPECT_TRUE(Restored());
}

TEST_F(MultispeedTest, StopsAtTheFirstFailureAndRestoresTheSettings) {
  capabilities = static_cast<HWX_SPEED_DUPLEX>(0x2F);
  // The failure belongs to the third speed, 0x4. The speeds 0x8 and 0x20 are offered too but must
  // not be tried after it.
  fake.echoes = {0, 0, kFakeAnswer};
  EXPECT_EQ(_DiaxMultispeedStrictNetworkTest(kFakeEngine, node_, 123, FALSE, &stop_), kFakeAnswer);
  EXPECT_EQ(Speeds(), (std::vector<UINT32>{0x1, 0x2, 0x4}));
  // A count other than 0 replaces the number for the speed, which would be 2000 here.
  EXPECT_EQ(fake.attempts[0].Packets, 123u);
  EXPECT_TRUE(Restored());
}

TEST_F(MultispeedTest, UnknownCapabilitiesAndSpeedlessBitsRunNothing) {
  for (UINT32 value : {0xFFFFu, 0x10u | 0x40u | 0x8000u}) {
    fake = {};
    linkResets = 0;
    capabilities = static_cast<HWX_SPEED_DUPLEX>(value);
    EXPECT_EQ(_DiaxMultispeedStrictNetworkTest(kFakeEngine, node_, 0, TRUE, &stop_), 0u);
    EXPECT_TRUE(fake.attempts.empty()) << value;
    EXPECT_EQ(linkResets, 1u);  // the saved settings put back
    EXPECT_TRUE(Restored());
  }
}

TEST_F(MultispeedTest, TheFasterSpeedsAreAlsoForced) {
  capabilities = static_cast<HWX_SPEED_DUPLEX>(0x400 | 0x80);
  EXPECT_EQ(_DiaxMultispeedStrictNetworkTest(kFakeEngine, node_, 0, TRUE, &stop_), 0u);
  // The order does not follow the bit values: 0x400 runs before 0x80.
  EXPECT_EQ(Speeds(), (std::vector<UINT32>{0x400, 0x80}));
}

TEST_F(NetworkTest, PreconfiguredNetworkTestRetriesOnlyWhileNoResponderIsFound) {
  // Exactly three failures are queued and a fourth search would succeed. Getting the failure back
  // with three stops shows that the entry gives up after three runs.
  fake.searches = {kResponderNotFound, kResponderNotFound, kResponderNotFound};
  EXPECT_EQ(_DiaxPreconfiguredNetworkTest(kFakeEngine, node_, nullptr, &stop_), kResponderNotFound);
  EXPECT_EQ(Stops(), 3u);
  fake = {};
  // Stops() counts from the record, so it has to be emptied for the second case to start from 0.
  recorder.calls.clear();
  fake.searches = {kResponderNotFound, kFakeAnswer, kResponderNotFound};
  EXPECT_EQ(_DiaxPreconfiguredNetworkTest(kFakeEngine, node_, nullptr, &stop_), kFakeAnswer);
  EXPECT_EQ(Stops(), 2u);
  fake = {};
  fake.echoes = {kMissingPacket, 0};
  EXPECT_EQ(_DiaxPreconfiguredNetworkTest(kFakeEngine, node_, nullptr, &stop_), 0u);
  ASSERT_EQ(fake.attempts.size(), 2u);  // retried within the one run
  EXPECT_EQ(fake.attempts[0].Packets, 5000u);
}

TEST_F(NetworkTest, PeerTestWithAnAdapterThatCannotOpenAnswersItsFailure) {
  HWX_DEVICE_LOCATION nowhere{};
  // Checks just that opening fails, without pinning which status the platform gives for an
  // all-zero location.
  EXPECT_NE(DiaxTestPeerSenderResponder(node_, &nowhere, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxTestPeerSenderResponder(node_, nullptr, &stop_), 1u);
  EXPECT_EQ(DiaxTestPeerSenderResponder(nullptr, &nowhere, &stop_), 1u);
}

TEST_F(NetworkTest, FindResponderNeedsItsOutput) {
  UINT8 responder[6] = {};
  EXPECT_EQ(DiaxFindResponderOnNetwork(node_, nullptr, nullptr, &stop_), 1u);
  // Neither settings nor a stop flag is required. The call gets as far as the search, which
  // reports the lack of a link.
  EXPECT_EQ(DiaxFindResponderOnNetwork(node_, responder, nullptr, nullptr), HWX_STATUS_NO_LINK);
}

}  // namespace
}  // namespace entrytest
