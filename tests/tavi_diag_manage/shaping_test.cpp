// The T126's traffic-shaping tests (slot 101) and DMA-coalescing test (slot
// 100) on a simulated T126 port: the bandwidth tests against the scheduler's
// shaping, the priority test, the tests' failures and the registers each
// run leaves as it found them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "hwxsim/tavitraffic.h"
#include "managetest.h"
#include "tavi/tavi_d_shaping.h"
#include "taviids.h"

// A namespace of its own: the suite is compiled as one unit.
namespace shapingtest {

using namespace taviids;

constexpr UINT32 kFullInit = HWX_INIT_FLAG_TXRX;
// The scheduler registers a run restores.
constexpr std::array<UINT32, 14> kContext = {0x0400, 0x355C, 0x3570, 0x3404, 0x3574,
                                             0xB640, 0x3828, 0x3928, 0x3A28, 0x3B28,
                                             0x3004, 0x3044, 0x300C, 0x304C};

hwxsim::TaviConfig T126() {
  hwxsim::TaviConfig config;
  config.device = kT126;
  config.ports = 1;
  config.flash = hwxsim::TaviFlashPart{};
  return config;
}

class ShapingTest : public managetest::NodeTest {
 protected:
  void SetUp() override { OpenNode(T126(), kFullInit); }
  hwxsim::TaviTraffic& traffic() { return model().traffic(); }
  std::array<UINT32, 14> Context() {
    std::array<UINT32, 14> values{};
    for (size_t i = 0; i < kContext.size(); ++i) values[i] = Register(handle(), kContext[i]);
    return values;
  }
  // Marks the registers so that a restore shows.
  void MarkContext() {
    SetRegister(handle(), 0x355C, 0x11);
    SetRegister(handle(), 0x3570, 0x00400000);
    SetRegister(handle(), 0x3574, 0x2);
    SetRegister(handle(), 0x3004, 0x00120000);
  }
  HWX_STATUS Run(UINT32 id) {
    DIAX_STOP_FLAG stop = 0;
    return _DiaxT126QavTestsEngine(node_, id, nullptr, &stop);
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct QavCase {
  std::string Name;
  UINT32 Id;
  std::function<void(hwxsim::TaviTraffic&)> Knob;
  HWX_STATUS Want;
  // The bandwidth checks made: stage 0's expectations, then one a
  // measurement until the first out of range.
  size_t Checks;
};
void PrintTo(const QavCase& c, std::ostream* out) { *out << c.Name; }

class QavRunTest : public ShapingTest, public ::testing::WithParamInterface<QavCase> {};

TEST_P(QavRunTest, AnswersAndRestoresTheScheduler) {
  const QavCase& c = GetParam();
  // The rings a started adapter has, which the run's restart gives back.
  ASSERT_EQ(HwxStartAdapter(handle()), HWX_STATUS_SUCCESS);
  UINT32 descriptors = 0;
  ASSERT_EQ(HwxGetTransmitResourceCountOnQueue(handle(), 0, &descriptors), HWX_STATUS_SUCCESS);
  MarkContext();
  const std::array<UINT32, 14> before = Context();
  c.Knob(traffic());
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PLAIN_PRINT);
  MarkMessages();
  // A bandwidth run makes about 200,000 frames: no log of their accesses.
  machine_.log().SetRecording(false);
  EXPECT_EQ(Run(c.Id), c.Want);
  EXPECT_EQ(Context(), before);
  EXPECT_EQ(Count(DriverLog(), "<< QAV benchmarks ["), c.Checks);
  // Restarted for tests: running, with the rings of a started adapter.
  EXPECT_FALSE(adapter(handle()).AdapterStopped);
  UINT32 after = 0;
  EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle(), 0, &after), HWX_STATUS_SUCCESS);
  EXPECT_EQ(after, descriptors);
}

const auto kAsBuilt = [](hwxsim::TaviTraffic&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, QavRunTest,
    ::testing::Values(
        QavCase{"OneQueue", DIAX_QAV_TEST_BANDWIDTH_1Q, kAsBuilt, HWX_STATUS_SUCCESS, 10},
        QavCase{"TwoQueues", DIAX_QAV_TEST_BANDWIDTH_2Q, kAsBuilt, HWX_STATUS_SUCCESS, 10},
        QavCase{"ConstantFetch", DIAX_QAV_TEST_FETCH_CONST, kAsBuilt, HWX_STATUS_SUCCESS, 10},
        QavCase{"Priority", DIAX_QAV_TEST_PRIORITY, kAsBuilt, HWX_STATUS_SUCCESS, 0},
        QavCase{"ShaperNotShaping", DIAX_QAV_TEST_BANDWIDTH_1Q,
                [](hwxsim::TaviTraffic& t) { t.SetShaperOff(true); }, DIAX_QAV_SR_1Q_TEST_FAILED,
                2},
        QavCase{"QueueNeverSends", DIAX_QAV_TEST_BANDWIDTH_2Q,
                [](hwxsim::TaviTraffic& t) { t.SetSilentQueue(1); }, DIAX_QAV_SR_2Q_TEST_FAILED, 2},
        QavCase{"OnlyQueueNeverSends", DIAX_QAV_TEST_BANDWIDTH_1Q,
                [](hwxsim::TaviTraffic& t) { t.SetSilentQueue(0); }, DIAX_QAV_SR_1Q_TEST_FAILED, 1},
        QavCase{"PriorityIgnored", DIAX_QAV_TEST_PRIORITY,
                [](hwxsim::TaviTraffic& t) { t.SetPriorityIgnored(true); },
                DIAX_QAV_PRIORITY_TEST_FAILED, 0},
        QavCase{"PriorityQueueStalls", DIAX_QAV_TEST_PRIORITY,
                [](hwxsim::TaviTraffic& t) { t.SetSilentQueue(0); }, DIAX_QAV_PRIORITY_TEST_FAILED,
                0},
        QavCase{"UnknownTest", 50, kAsBuilt, HWX_STATUS_INVALID_PARAMETER, 0}),
    casenames::ByName{});

// The only shaped queue never sends: once its ring is full and the
// transmission started, the engine waits 20 us at a time and gives up when
// its idle count, which restarts at 1 after a frame is queued, reaches
// 1,000: 999 waits, no frame having left.
TEST_F(ShapingTest, AQueueThatNeverSendsEndsAfterAThousandIdlePolls) {
  constexpr uint64_t kTctl = 0x0400;
  constexpr UINT32 kTransmitEnable = 0x2;
  constexpr uint64_t kWait = 20000;  // ns
  traffic().SetSilentQueue(0);
  size_t sent = 0;
  traffic().OnQueueTraffic([&sent](uint8_t, unsigned, bool transmit, const hwxsim::Frame&) {
    if (transmit) ++sent;
  });
  machine_.log().Clear();
  EXPECT_EQ(Run(DIAX_QAV_TEST_BANDWIDTH_1Q), DIAX_QAV_SR_1Q_TEST_FAILED);
  EXPECT_EQ(sent, 0u);
  // The transmit enable goes on when the adapter starts for the test, then
  // when the engine starts the transmission; the run ends at the next write.
  const std::vector<hwxsim::Operation> writes =
      machine_.log().Filter([](const hwxsim::Operation& op) {
        return op.kind == hwxsim::OperationKind("mmio-write") && op.address == kTctl;
      });
  std::vector<size_t> enables;
  for (size_t i = 1; i < writes.size(); ++i)
    if ((writes[i - 1].value & kTransmitEnable) == 0 && (writes[i].value & kTransmitEnable) != 0)
      enables.push_back(i);
  ASSERT_GE(enables.size(), 2u);
  ASSERT_LT(enables[1] + 1, writes.size());
  const uint64_t idle = writes[enables[1] + 1].time - writes[enables[1]].time;
  EXPECT_GE(idle, 999 * kWait);
  EXPECT_LT(idle, 1000 * kWait);
}

TEST_F(ShapingTest, AQueueParameterOutOfRangeWritesNothing) {
  std::array<DIAX_QAV_QUEUE_CONFIGURATION, 4> queues{};
  DIAX_QAV_CONFIGURATION configuration{};
  configuration.Queues = queues.data();
  configuration.NumberOfQueues = 4;
  const auto rejected = [&](auto change) {
    queues = {};
    change(queues[0]);
    machine_.log().Clear();
    const HWX_STATUS status = _DiaxSetQavConfigurationQueueParameters(node_, 0, &configuration);
    return status == HWX_STATUS_INVALID_PARAMETER && Writes(0x3004) + Writes(0x3404) == 0;
  };
  EXPECT_TRUE(rejected([](auto& q) { q.IdleSlope = DIAX_QAV_MAX_IDLE_SLOPE + 1; }));
  EXPECT_TRUE(rejected([](auto& q) { q.TxBufferSize = 61; }));
  EXPECT_TRUE(rejected([](auto& q) { q.TxPrefetchThreshold = 17; }));
  EXPECT_TRUE(rejected([](auto& q) { q.QavQueuePriority = 4; }));
  EXPECT_FALSE(rejected([](auto& q) { q.IdleSlope = DIAX_QAV_MAX_IDLE_SLOPE; }));
  machine_.log().Clear();
  EXPECT_EQ(_DiaxSetQavConfigurationQueueParameters(node_, 4, &configuration),
            HWX_STATUS_INVALID_PARAMETER);
  // Queues from 2 on have no credit registers: their slope is not checked.
  queues[2].IdleSlope = DIAX_QAV_MAX_IDLE_SLOPE + 1;
  EXPECT_EQ(_DiaxSetQavConfigurationQueueParameters(node_, 2, &configuration),
            HWX_STATUS_SUCCESS);
  configuration.TxPacketMaxSize = DIAX_QAV_MAX_PACKET_SIZE + 1;
  EXPECT_EQ(_DiaxSetQavConfigurationGlobalParameters(node_, &configuration),
            HWX_STATUS_INVALID_PARAMETER);
  configuration.TxPacketMaxSize = 4096;
  configuration.LaunchPolicy = 2;
  EXPECT_EQ(_DiaxSetQavConfigurationGlobalParameters(node_, &configuration),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(ShapingTest, TheDmacTestTurnsCoalescingOnAndPacesTheTransmitTest) {
  SetRegister(handle(), 0x2508, 0x0000000A);  // watchdog 10: 640 us apart
  SetRegister(handle(), 0x4080, 0);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_DiaxT126TestDmac(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle(), 0x2508), 0x8000000Au) << "coalescing stays on";
  EXPECT_GE(Register(handle(), 0x3F1C), 100u) << "every frame went with coalescing on";
  EXPECT_GE(machine_.clock().Now() - start, 99u * 640000u) << "paced 640 us apart";
}

}  // namespace shapingtest
