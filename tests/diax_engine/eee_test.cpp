// The Energy Efficient Ethernet test on the simulated card in loopback. The
// card has no EEE parameters of its own, so the adapter's EEE operations are
// pointed at a small script: the transmit LPI status follows a sequence of
// values, the other parameters are plain storage, and every write is kept.
// The traffic between the two LPI checks runs through the front end's
// transmit-and-receive test and the family's slot 31.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "diax/diaxcodes.h"
#include "featuretest.h"

namespace featuretest {
namespace {

constexpr HWX_STATUS kLpiNotAchieved = DIAX_EEE_LPI_NOT_ACHIEVED;
constexpr UINT64 kTrafficLimitNanoseconds = 30'000'000'000;

// The transmit LPI status reads the script's values in turn, the last one
// repeated; as a link leaves LPI only for traffic, a 0 waits for a read with
// frames sent since the previous one (the previous value reads meanwhile).
struct EeeScript {
  std::vector<UINT32> lpi;
  size_t taken = 0;  // values of lpi read so far
  UINT32 current = 0;
  size_t reads = 0;
  UINT32 values[HWX_EEE_LAST_PARAM] = {};
  std::vector<BOOLEAN> support;                           // EEE support as set, in turn
  std::vector<std::pair<HWX_EEE_PARAMS, UINT32>> writes;  // parameter writes
  UINT32 defaults = 0;                                    // defaults set
  std::vector<UINT64> sentAtRead;                         // frames sent at each LPI read
  std::vector<UINT64> timeOfRead;                         // virtual time of each LPI read
};
EeeScript script;
DIAX_ADAPTER_NODE* scriptedNode = nullptr;
hwxsim::VirtualClock* scriptedClock = nullptr;

HWX_STATUS GetParameter(HWX_ADAPTER_HANDLE, HWX_EEE_PARAMS parameter, UINT32* value) {
  if (parameter >= HWX_EEE_LAST_PARAM) return HWX_STATUS_INVALID_PARAMETER;
  if (parameter != HWX_EEE_TX_LPI_STS) {
    *value = script.values[parameter];
    return HWX_STATUS_SUCCESS;
  }
  const UINT64 sent = scriptedNode->DiagsStats.PacketsSent;
  const UINT32 next = script.lpi[std::min(script.taken, script.lpi.size() - 1)];
  if (script.taken == 0 || next != 0 || sent != script.sentAtRead.back()) {
    script.current = next;
    ++script.taken;
  }
  *value = script.current;
  ++script.reads;
  script.sentAtRead.push_back(sent);
  script.timeOfRead.push_back(scriptedClock->Now());
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS SetParameter(HWX_ADAPTER_HANDLE, HWX_EEE_PARAMS parameter, UINT32 value) {
  if (parameter >= HWX_EEE_LAST_PARAM) return HWX_STATUS_INVALID_PARAMETER;
  script.writes.emplace_back(parameter, value);
  script.values[parameter] = value;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS SetDefaults(HWX_ADAPTER_HANDLE) {
  ++script.defaults;
  return HWX_STATUS_SUCCESS;
}

// At the line rate a quarter second of traffic is millions of frames: each
// ring transmit lets this much virtual time pass, as if the ring had been
// kept full that long, so that the callbacks come after a few ring loads.
constexpr UINT64 kRingTransmitNanoseconds = 125'000'000;
HWX_TRANSMIT_PACKETS familyTransmit = nullptr;

HWX_STATUS LongTransmit(HWX_ADAPTER_HANDLE handle, UINT32 queue, void* data, UINT32 bufferSize,
                        UINT32 packetSize, UINT32* count) {
  const HWX_STATUS status = familyTransmit(handle, queue, data, bufferSize, packetSize, count);
  scriptedClock->Advance(kRingTransmitNanoseconds);
  return status;
}

// EEE support is the three enables together.
HWX_STATUS SetSupport(HWX_ADAPTER_HANDLE, BOOLEAN enabled) {
  script.support.push_back(enabled);
  for (const HWX_EEE_PARAMS parameter : {HWX_EEE_TX_LPI_EN, HWX_EEE_RX_LPI_EN, HWX_EEE_TX_LPI_FC})
    script.values[parameter] = enabled;
  return HWX_STATUS_SUCCESS;
}

class EeeTest : public FeatureTest {
 protected:
  // The script with these LPI status reads; EEE found on or off.
  void Script(std::vector<UINT32> lpi, bool foundOn = false) {
    script = EeeScript();
    script.lpi = std::move(lpi);
    SetSupport(nullptr, foundOn ? TRUE : FALSE);
    script.support.clear();
    scriptedNode = node_;
    scriptedClock = &machine_.clock();
    HWX_NDI_FUNCTION_TABLE& table = operations();
    table.HwxFuncGetEeeParameter = GetParameter;
    table.HwxFuncSetEeeParameter = SetParameter;
    table.HwxFuncSetEeeParametersDefaults = SetDefaults;
    table.HwxFuncSetEeeSupport = SetSupport;
    if (table.HwxFuncTransmitPackets != LongTransmit) familyTransmit = table.HwxFuncTransmitPackets;
    table.HwxFuncTransmitPackets = LongTransmit;
  }
  // The frames sent between the first LPI read (before the traffic) and the
  // last (after it).
  UINT64 TrafficFrames() const { return script.sentAtRead.back() - script.sentAtRead.front(); }

  HWX_LINK_SETTINGS settings_ = enginetest::MacLoopbackSettings();
  DIAX_STOP_FLAG stop_ = 0;
};

struct EeeCase {
  const char* Name;
  std::vector<UINT32> Lpi;
  HWX_STATUS Result;
  const char* Message;  // a line the run must print
};

TEST_F(EeeTest, LpiMustRestBeforeAndAfterTheTrafficThatWakesIt) {
  const EeeCase cases[] = {
      {"LPI before and after",
       {1, 0, 1},
       HWX_STATUS_SUCCESS,
       "DiaxEeeTestCallback: Running the EEE test callback.\n"},
      {"none before",
       {0, 1, 0, 1},
       kLpiNotAchieved,
       "DiaxGenericTestEee: Error, no LPI state before transmit.\n"},
      {"none after",
       {1, 0, 0},
       kLpiNotAchieved,
       "DiaxGenericTestEee: Error, no LPI state after transmit.\n"},
  };
  for (const EeeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Script(c.Lpi);
    EXPECT_EQ(_DiaxGenericTestEee(node_, &settings_, &stop_), c.Result) << Lines();
    EXPECT_GT(TrafficFrames(), 0u);
    EXPECT_EQ(stop_, 0u);  // the callback's stop is taken back
    EXPECT_NE(Lines().find(c.Message), std::string::npos);
  }
}

TEST_F(EeeTest, TrafficThatNeverWakesTheLinkIsStoppedAfterThirtySeconds) {
  Script({1});
  EXPECT_EQ(_DiaxGenericTestEee(node_, &settings_, &stop_), kLpiNotAchieved);
  // Before, 121 callbacks 250 ms apart, after.
  ASSERT_EQ(script.reads, 123u);
  EXPECT_GE(script.timeOfRead[121] - script.timeOfRead[1], kTrafficLimitNanoseconds);
  EXPECT_GT(TrafficFrames(), 0u);
  EXPECT_EQ(stop_, 0u);
  EXPECT_NE(
      Messages(DIAX_FEATURE_FAILURE).find("DiaxEeeTestCallback: Error, test took too much time.\n"),
      std::string::npos);
}

struct CallbackCase {
  UINT64 Elapsed;  // before the call
  bool Ends;       // the call ends the traffic with 0xC86B8022
};

TEST_F(EeeTest, TheCallbackCountsTheNodesIntervalAndEndsOnlyPastThirtySeconds) {
  Script({1});
  ASSERT_EQ(DiaxRegisterTxRxCallback(
                node_, [](void*) {}, 250, nullptr),
            HWX_STATUS_SUCCESS);
  for (const CallbackCase& c : {CallbackCase{29750, false}, CallbackCase{30000, true}}) {
    SCOPED_TRACE(c.Elapsed);
    stop_ = 0;
    HWX_STATUS result = HWX_STATUS_SUCCESS;
    DIAX_EEE_CALLBACK_RECORD record{node_, &stop_, &result, c.Elapsed, 0};
    EXPECT_EQ(_DiaxEeeTestCallback(&record), HWX_STATUS_SUCCESS);
    EXPECT_EQ(record.ElapsedMilliseconds, c.Elapsed + 250);
    EXPECT_EQ(stop_, c.Ends ? 1u : 0u);
    EXPECT_EQ(record.StoppedByCallback, c.Ends ? 1 : 0);
    EXPECT_EQ(result, c.Ends ? kLpiNotAchieved : HWX_STATUS_SUCCESS);
  }
  DiaxUnregisterTxRxCallback(node_);
}

TEST_F(EeeTest, EeeSupportIsPutBackAsFound) {
  for (const bool foundOn : {false, true}) {
    SCOPED_TRACE(foundOn ? "found on" : "found off");
    Script({1, 0, 1}, foundOn);
    EXPECT_EQ(_DiaxGenericTestEee(node_, &settings_, &stop_), HWX_STATUS_SUCCESS);
    EXPECT_EQ(script.support, (std::vector<BOOLEAN>{TRUE, static_cast<BOOLEAN>(foundOn)}));
    EXPECT_EQ(script.defaults, 1u);
    // MAC loopback forces no auto-negotiation.
    EXPECT_TRUE(script.writes.empty());
  }
}

// The copper card, whose PHY loops back.
class EeeCopperTest : public EeeTest {
 protected:
  void SetUp() override { ASSERT_NE(OpenForTraffic(kFeatureMasks, enginetest::Copper()), nullptr); }
};

TEST_F(EeeCopperTest, WithoutSettingsThePhyLoopbackForcesAutoNegAroundTheTraffic) {
  Script({1, 0, 1});
  EXPECT_EQ(_DiaxGenericTestEee(node_, nullptr, &stop_), HWX_STATUS_SUCCESS) << Lines();
  const std::vector<std::pair<HWX_EEE_PARAMS, UINT32>> forced{{HWX_EEE_AN_FORCED, 1},
                                                              {HWX_EEE_AN_FORCED, 0}};
  EXPECT_EQ(script.writes, forced);
  EXPECT_GT(TrafficFrames(), 0u);
  EXPECT_NE(Lines().find("DiaxGenericTestEee: Setting the PHY loopback.\n"), std::string::npos);
}

// A periodic callback of the caller's own, which stops the traffic after a
// few calls.
struct CallersCallback {
  DIAX_STOP_FLAG* stop;
  unsigned calls = 0;
};
void RunCallersCallback(void* context) {
  auto* callback = static_cast<CallersCallback*>(context);
  if (++callback->calls == 8) *callback->stop = 1;
}

// The test's own callback runs the traffic in place of the caller's, which
// is registered again afterwards as it was.
TEST_F(EeeTest, TheCallersPeriodicCallbackIsPutBack) {
  Script({1, 0, 1});
  node_->FunctionTable.DiaxFuncTestEee = _DiaxGenericTestEee;
  CallersCallback callers{&stop_};
  ASSERT_EQ(DiaxRegisterTxRxCallback(node_, RunCallersCallback, 100, &callers),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxTestEee(node_, &settings_, &stop_), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_NE(Lines().find("DiaxEeeTestCallback: Running the EEE test callback.\n"),
            std::string::npos);
  EXPECT_EQ(callers.calls, 0u);
  EXPECT_EQ(stop_, 0u);
  EXPECT_EQ(node_->TxRxCallback.Callback, RunCallersCallback);
  EXPECT_EQ(node_->TxRxCallback.IntervalMilliseconds, 100u);
  EXPECT_EQ(node_->TxRxCallback.Context, &callers);
  EXPECT_EQ(DiaxUnregisterTxRxCallback(node_), HWX_STATUS_SUCCESS);
}

TEST_F(EeeTest, TheFrontEndRunsTheBodyFromSlot96) {
  Script({1, 0, 1});
  node_->FunctionTable.DiaxFuncTestEee = _DiaxGenericTestEee;
  EXPECT_EQ(DiaxTestEee(node_, &settings_, &stop_), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_GT(TrafficFrames(), 0u);
  EXPECT_EQ(_DiaxGenericTestEee(nullptr, &settings_, &stop_), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxGenericTestEee(node_, &settings_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace featuretest
