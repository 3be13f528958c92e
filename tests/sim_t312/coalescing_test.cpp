// The T312's receive coalescing: TCP segments of one flow that follow on
// from each other join into one frame, which the throttle timer ends.
#include <gtest/gtest.h>

#include <string>

#include "testframes.h"
#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::PortDriver;
using traffic::Received;

// Sends TCP segments from a port plugged to itself into a coalescing receive queue and checks
// which of them the host gets joined. Segment builds the frames, Send puts them on the wire and
// settles, and RscCount reads from a frame's last descriptor how many segments it holds. A joined
// frame is held until a segment that cannot join ends it or the throttle timer runs out. With the
// throttle register at 0 the timer stands still, so the tests choose when waiting frames come out.
constexpr size_t kHeaders =
    testframes::kEthernetBytes + testframes::kIpv4Bytes + testframes::kTcpBytes;
// One interval in two forms, the register value and its length in nanoseconds; the two must change
// together.
constexpr uint32_t kFiveUnits = 5 << kThrottleIntervalShift;
constexpr uint64_t kFiveUnitsNanoseconds = 5 * kThrottleUnitNanoseconds;

// A segment of the flow from 192.168.7.source carrying payload bytes from
// sequence number `sequence`.
std::vector<uint8_t> Segment(uint32_t sequence, size_t payload, uint8_t source = 1) {
  // Other fields keep the Spec's defaults, so segments differ in flow only by the last byte of the
  // source address.
  testframes::Spec spec;
  spec.payload = payload;
  spec.sequence = sequence;
  spec.sourceAddress = {192, 168, 7, source};
  return testframes::BuildWithChecksums(spec);
}

// Gives 1 for a frame that passed through coalescing alone and 0 for one that was never coalesced.
unsigned RscCount(const Received& frame) {
  return frame.last[0] >> kRxRscCountShift & kRxRscCountField;
}

class T312CoalescingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Plugged to itself, the port receives what it sends, so one card is enough.
    bench_.card(0).Plug(0);
    port().StartTx(0, 64);
    port().StartRx(0, 64, true, 2);
    port().Set(RscControl(0), kRscEnable);
    bench_.Settle();
  }
  PortDriver& port() { return bench_.port(0, 0); }
  void Send(const std::vector<std::vector<uint8_t>>& segments) {
    for (const std::vector<uint8_t>& segment : segments) port().Send(0, segment);
    bench_.Settle();
  }

  Bench bench_;
};

TEST_F(T312CoalescingTest, TheThrottleTimerEndsTheJoinedFrame) {
  // Each segment starts where the one before ends: 1000 + 100 = 1100, then 1200.
  const std::vector<std::vector<uint8_t>> segments = {Segment(1000, 100), Segment(1100, 100),
                                                      Segment(1200, 60)};
  Send(segments);
  // The timer stands still: the frame waits.
  EXPECT_TRUE(port().Take(0).empty());
  // Starts the timer for the frame already waiting, which must come out after exactly five units.
  port().Write(ThrottleRegister(0), kFiveUnits);
  bench_.Advance(kFiveUnitsNanoseconds - 1);
  EXPECT_TRUE(port().Take(0).empty());
  bench_.Advance(1);
  const std::vector<Received> got = port().Take(0);
  ASSERT_EQ(got.size(), 1u);
  const std::vector<uint8_t>& bytes = got[0].bytes;
  ASSERT_EQ(bytes.size(), kHeaders + 260);
  EXPECT_EQ(RscCount(got[0]), 3u);
  // The first segment's headers with the IPv4 length and checksum made
  // right, then every payload in turn.
  EXPECT_EQ(testframes::Big16(bytes, testframes::kEthernetBytes + 2), 300);
  EXPECT_EQ(testframes::IpChecksumHolds(bytes), true);
  // The gaps are bytes 16-17, the IPv4 length, and 24-25, its checksum, the only header bytes that
  // may differ from the first segment's.
  for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 16}, {18, 24}, {26, kHeaders}})
    EXPECT_TRUE(std::equal(bytes.begin() + from, bytes.begin() + to, segments[0].begin() + from))
        << "bytes " << from << " to " << to;
  size_t at = kHeaders;
  for (const std::vector<uint8_t>& segment : segments) {
    EXPECT_TRUE(std::equal(segment.begin() + kHeaders, segment.end(), bytes.begin() + at));
    at += segment.size() - kHeaders;
  }
}

TEST_F(T312CoalescingTest, AFrameEndsWhenTheNextSegmentCannotJoinIt) {
  // In the full-buffer row three segments take 54 + 1800 = 1854 of 2048 bytes, and a fourth would
  // need 2454. It ends the waiting frame and starts a new one, which the timer then ends.
  const struct {
    std::string name;
    std::vector<std::vector<uint8_t>> segments;
    std::vector<unsigned> before;  // the counts of the frames out before the timer ends
    std::vector<unsigned> after;
  } cases[] = {
      {"a gap in the sequence", {Segment(1000, 100), Segment(1200, 100)}, {1}, {1}},
      // 2 KiB buffers: the fourth segment of 600 bytes would not fit.
      {"the buffer full",
       {Segment(0, 600), Segment(600, 600), Segment(1200, 600), Segment(1800, 600)},
       {3},
       {1}},
      {"another flow waits apart", {Segment(1000, 100, 1), Segment(1000, 100, 2)}, {}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.segments);
    std::vector<unsigned> counts;
    for (const Received& frame : port().Take(0)) counts.push_back(RscCount(frame));
    EXPECT_EQ(counts, c.before);
    port().Write(ThrottleRegister(0), kFiveUnits);
    bench_.Settle();
    counts.clear();
    for (const Received& frame : port().Take(0)) counts.push_back(RscCount(frame));
    EXPECT_EQ(counts, c.after);
    // Stops the timer again; otherwise it could end the next row's frames before they are counted.
    port().Write(ThrottleRegister(0), 0);
  }
}

TEST_F(T312CoalescingTest, SegmentsLeftApartGoStraightToTheHost) {
  const struct {
    std::string name;
    bool rscOff;
    bool legacyQueue;
    bool knob;
  } cases[] = {
      {"RSC control off", true, false, false},
      {"a legacy queue", false, true, false},
      {"the flow left uncoalesced", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.rscOff) port().Clear(RscControl(0), kRscEnable);
    if (c.legacyQueue) port().StartRx(0, 64, false, 2);
    if (c.knob) bench_.card(0).LeaveFlowUncoalesced(0, std::array<uint8_t, 4>{192, 168, 7, 1});
    const std::vector<std::vector<uint8_t>> segments = {Segment(1000, 100), Segment(1100, 100)};
    // The throttle register is never written in this test, so frames that arrive here did not wait
    // for the timer.
    Send(segments);
    const std::vector<Received> got = port().Take(0);
    ASSERT_EQ(got.size(), 2u);
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].bytes, segments[k]);
      // The count is looked for only in the descriptors of a non-legacy queue.
      if (!c.legacyQueue) {
        EXPECT_EQ(RscCount(got[k]), 0u);
      }
    }
    // Undoes whichever change the row made, so that each row differs from SetUp in one thing only.
    bench_.card(0).LeaveFlowUncoalesced(0, std::nullopt);
    port().StartRx(0, 64, true, 2);
    port().Set(RscControl(0), kRscEnable);
  }
}

}  // namespace
