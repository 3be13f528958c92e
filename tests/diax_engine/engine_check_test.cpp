// Recognising, comparing and CRC-checking received frames.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "diaxpacket_builder.h"
#include "enginetest.h"

namespace enginetest {
namespace {

// ---------------------------------------------------------------------------
// The payload comparison.

struct CompareCase {
  const char* name;
  UINT32 percentage;
  UINT32 mismatchAt;  // the one byte that differs
  BOOLEAN passes;
};

// Byte i holds i modulo 256 because the UINT8 counter wraps: byte 255 is 0xFF, byte 256 is 0 again
// and byte 300 is 44. Neighbouring bytes always differ, so a comparison of shifted positions would
// show up as a mismatch.
std::vector<UINT8> CountingFrame(size_t bytes) {
  std::vector<UINT8> frame(bytes);
  std::iota(frame.begin(), frame.end(), UINT8{0});
  return frame;
}

// The tests call the comparison functions directly on plain byte vectors and read the outcome back
// from the node's counters and its stored mismatch.
class EngineCompareTest : public ::testing::Test {
 protected:
  // A node without an adapter: the comparison only counts in it.
  std::unique_ptr<DIAX_ADAPTER_NODE> node_ = std::make_unique<DIAX_ADAPTER_NODE>();
};

TEST_F(EngineCompareTest, SamplesEveryNthByteByThePercentage) {
  // The comparison starts at byte 44, and the percentage sets the step. With 33 the step is 100 /
  // 33 = 3, so bytes 44, 47, 50 and so on are looked at: a change in byte 45 goes unseen and one
  // in byte 47 is found. With 0 or a value above 100 the step is 1. Byte 43 lies before the start
  // and passes even at 100.
  constexpr std::array kCases{
      CompareCase{"zero checks every byte", 0, 45, FALSE},
      CompareCase{"above 100 checks every byte", 101, 45, FALSE},
      CompareCase{"33 misses byte 45", 33, 45, TRUE},
      CompareCase{"33 finds byte 47", 33, 47, FALSE},
      CompareCase{"100 finds byte 44", 100, 44, FALSE},
      CompareCase{"the header is not compared", 100, 43, TRUE},
      CompareCase{"the last byte", 100, 999, FALSE},
  };
  // Each case starts from a cleared node, so the counters can be expected to be exactly 0 or 1
  // instead of growing from case to case.
  for (const CompareCase& c : kCases) {
    SCOPED_TRACE(c.name);
    *node_ = {};
    const std::vector<UINT8> expected = CountingFrame(1000);
    std::vector<UINT8> received = expected;
    // Flipping one bit makes the byte differ whatever value it held, which writing a fixed value
    // would not guarantee.
    received[c.mismatchAt] ^= 0x40;
    EXPECT_EQ(_DiaxFastCheckPacketData(node_.get(), received.data(), 1000, expected.data(), 1000,
                                       c.percentage),
              c.passes);
    // Exactly one of the two counters moves per comparison, and the mismatch is stored only
    // together with an error.
    EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, c.passes ? 0u : 1u);
    EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, c.passes ? 1u : 0u);
    EXPECT_EQ(node_->CorruptedPacketData.IsStored, c.passes ? 0 : 1);
    if (!c.passes) {
      EXPECT_EQ(node_->CorruptedPacketData.BadOffset, c.mismatchAt);
    }
  }
}

TEST_F(EngineCompareTest, AMismatchStoresBothFramesUntilTheNextSuccess) {
  const std::vector<UINT8> expected = CountingFrame(600);
  std::vector<UINT8> received = expected;
  // Byte 300 of a counting frame is 300 - 256 = 44, so 0xAB is a real difference, and it lies
  // inside the 500 bytes that are compared.
  received[300] = 0xAB;
  // The shorter length is compared.
  EXPECT_EQ(_DiaxCheckPacketData(node_.get(), 0, received.data(), 600, expected.data(), 500), 0);
  const DIAX_CORRUPTED_PACKET_DATA* stored = DiaxGetCorruptedPacketData(node_.get());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->BadOffset, 300u);
  EXPECT_EQ(stored->CompareSize, 500u);
  EXPECT_TRUE(std::equal(received.begin(), received.begin() + 500, stored->ReceivedPacket));
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 500, stored->ExpectedPacket));
  // The received frame holds 500 - 256 = 244 at this place, so a copy of all 600 bytes would leave
  // a nonzero value here.
  EXPECT_EQ(stored->ReceivedPacket[500], 0) << "nothing beyond the compared size";
  // A comparison that succeeds drops the stored mismatch, after which the getter answers null.
  // Whoever wants the two frames has to fetch them before the next good frame is checked.
  EXPECT_EQ(_DiaxCheckPacketData(node_.get(), 0, expected.data(), 600, expected.data(), 600), 1);
  EXPECT_EQ(DiaxGetCorruptedPacketData(node_.get()), nullptr);
}

// One changed byte at offset 3 is seen or missed depending on where the comparison begins: at 44,
// at the header, or at an offset the caller gives.
TEST_F(EngineCompareTest, ShortFramesAndTheOtherStartingPoints) {
  const std::vector<UINT8> expected = CountingFrame(100);
  std::vector<UINT8> received = expected;
  received[3] = 0xFF;
  EXPECT_TRUE(
      _DiaxFastCheckPacketData(node_.get(), received.data(), 44, expected.data(), 100, 100));
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 0u) << "a frame of 44 bytes passes uncompared";
  // The variant with the header does reach byte 3, which the plain comparison above leaves out.
  EXPECT_FALSE(_DiaxFastCheckPacketDataWithHeader(node_.get(), received.data(), 100,
                                                  expected.data(), 100, 100));
  EXPECT_EQ(node_->CorruptedPacketData.BadOffset, 3u);
  // The starting offset is inclusive: from 4 on the changed byte 3 is skipped, while from 3 on it
  // is the first byte compared.
  EXPECT_TRUE(_DiaxFastCheckPacketDataStartingAt(node_.get(), received.data(), 100, expected.data(),
                                                 100, 4));
  EXPECT_FALSE(_DiaxFastCheckPacketDataStartingAt(node_.get(), received.data(), 100,
                                                  expected.data(), 100, 3));
}

TEST(EngineSignature, IsFourZeroBytesAndTheText) {
  std::vector<UINT8> frame(64, 0);
  // The text has 18 characters and fills bytes 18 to 35, right behind the four zero bytes 14 to
  // 17. No terminating null is copied or needed.
  std::memcpy(frame.data() + 18, "ADAPTER DIAGNOSTIC", 18);
  EXPECT_TRUE(_DiaxPacketHasDiagnosticSignature(frame.data()));
  frame[14] = 1;
  EXPECT_FALSE(_DiaxPacketHasDiagnosticSignature(frame.data()));
  frame[14] = 0;
  // Byte 35 is the last letter of the text, so this shows both that the whole length is compared
  // and that case matters.
  frame[35] = 'c';
  EXPECT_FALSE(_DiaxPacketHasDiagnosticSignature(frame.data()));
}

// ---------------------------------------------------------------------------
// The payload CRC of built test frames, and ownership, on an opened node.

class EngineCheckTest : public EngineNodeTest {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests may use
  // node_ without checking it for null.
  void SetUp() override { ASSERT_NE(OpenForTraffic(), nullptr); }

  // Builds a frame addressed to the node itself, in the given format and otherwise with the
  // fixture's loopback parameters.
  std::vector<UINT8> Build(UINT64 packetFormat) {
    DIAX_TXRX_PARAMETERS block = LoopbackBlock();
    block.PacketFormat = packetFormat;
    std::vector<UINT8> frame(DIAX_FRAME_BUFFER_BYTES);
    // The builder writes into the full-sized buffer and returns the frame's length. The vector is
    // then cut to that length, so size() is the frame length in the tests.
    frame.resize(_DiaxBuildPacket(node_, &block, node_->MacAddress, 0, nullptr, frame.data()));
    return frame;
  }
  // The frame is passed twice, as raw bytes and as the header at its beginning. Both pointers must
  // refer to the same buffer.
  UINT8 CrcCheck(UINT64 packetFormat, const std::vector<UINT8>& frame) {
    return _DiaxCheckPacketDataCrc(
        node_, packetFormat, frame.data(), static_cast<UINT32>(frame.size()),
        reinterpret_cast<const DIAX_NORMAL_PACKET_HEADER*>(frame.data()));
  }
};

constexpr UINT64 kTestFrame = 0xFFFFFFFFFF020001;

TEST_F(EngineCheckTest, ABuiltTestFramePassesItsCrcCheck) {
  const std::vector<UINT8> frame = Build(kTestFrame);
  ASSERT_EQ(frame.size(), 1008u);
  EXPECT_EQ(CrcCheck(kTestFrame, frame), 1);
  EXPECT_EQ(node_->DiagsStats.PayloadCrcSuccesses, 1u);
  EXPECT_EQ(node_->DiagsStats.PayloadCrcErrors, 0u);
}

TEST_F(EngineCheckTest, AnyChangedByteFailsTheCrcCheckOnce) {
  const std::vector<UINT8> built = Build(kTestFrame);
  // The offsets run from the first byte to the last one, 1007 in a frame of 1008 bytes. Offsets 0,
  // 13 and 43 are in the part that the plain payload comparison skips, yet a change there still
  // fails the CRC check.
  for (size_t at : {size_t{0}, size_t{13}, size_t{43}, size_t{45}, size_t{48}, size_t{1007}}) {
    SCOPED_TRACE(at);
    std::vector<UINT8> frame = built;
    frame[at] ^= 0x01;
    // Without this reset the error count would grow with each offset, and the expected count of
    // one would hold for the first only.
    node_->DiagsStats = {};
    EXPECT_EQ(CrcCheck(kTestFrame, frame), 0);
    EXPECT_EQ(node_->DiagsStats.PayloadCrcErrors, 1u);
    EXPECT_EQ(node_->DiagsStats.PayloadCrcSuccesses, 0u);
  }
}

// The garbage could hardly pass a real CRC check, so the answer 1 together with two untouched
// counters shows that no check took place for these formats.
TEST_F(EngineCheckTest, FramesOfTypesZeroAndOnePassUncounted) {
  const std::vector<UINT8> garbage(200, 0x5A);
  for (UINT64 format : {UINT64{0xFFFFFFFFFF000001}, UINT64{0xFFFFFFFFFF01FFFF}}) {
    EXPECT_EQ(CrcCheck(format, garbage), 1);
  }
  EXPECT_EQ(node_->DiagsStats.PayloadCrcErrors + node_->DiagsStats.PayloadCrcSuccesses, 0u);
}

// Three calls share one set of counters: a failed comparison, a failed CRC with the comparison
// switched off, and a good frame. The totals at the end therefore have to add up to 3 received, 2
// failed and 1 passed.
TEST_F(EngineCheckTest, ValidationCountsAndChecksTheCrcOnlyAfterAPassedComparison) {
  DIAX_TXRX_PARAMETERS block = LoopbackBlock();
  const std::vector<UINT8> expected = Build(kTestFrame);
  std::vector<UINT8> received = expected;
  received[500] ^= 0x10;
  const auto length = static_cast<UINT32>(expected.size());
  EXPECT_EQ(_DiaxValidatePacketAndIncrementStats(node_, &block, received.data(), length,
                                                 expected.data(), length),
            0);
  EXPECT_EQ(node_->DiagsStats.PayloadCrcErrors, 0u) << "no CRC check after a failed comparison";
  block.VerifyReceiveData = FALSE;
  EXPECT_EQ(_DiaxValidatePacketAndIncrementStats(node_, &block, received.data(), length,
                                                 expected.data(), length),
            0);
  EXPECT_EQ(node_->DiagsStats.PayloadCrcErrors, 1u) << "the CRC decides without a comparison";
  // With VerifyReceiveData off no expected frame is needed, so null and a length of 0 are
  // accepted.
  EXPECT_EQ(
      _DiaxValidatePacketAndIncrementStats(node_, &block, expected.data(), length, nullptr, 0), 1);
  const DIAX_DIAGS_STATS& stats = node_->DiagsStats;
  EXPECT_EQ(stats.PacketsReceived, 3u);
  EXPECT_EQ(stats.PacketsFailedValidation, 2u);
  EXPECT_EQ(stats.PacketsPassedValidation, 1u);
  // Still 1 from the first call, since the two later calls made no comparison.
  EXPECT_EQ(stats.DataVerifyErrors, 1u);
}

// The adapter's address filter as the fake answers it.
struct FilterFake {
  // Static because the lambda that stands in for the adapter's check captures nothing and can only
  // reach data of static storage.
  static inline BOOLEAN answer = 0;
};

struct OwnerCase {
  const char* name;
  std::array<UINT8, 6> destination;  // all zero: the node's own address
  bool threadContext;                // with a context expecting 02-00-00-00-00-07
  BOOLEAN acceptBroadcast;
  BOOLEAN filter;  // the adapter's address check
  BOOLEAN restrict;
  std::array<UINT8, 6> expectedSource;
  std::array<UINT8, 6> source;
  // A number and not a flag: the adapter's answer is handed on as it is, so a filter answer of 7
  // gives a result of 7.
  UINT8 result;
};

constexpr std::array<UINT8, 6> kOwn{};
constexpr std::array<UINT8, 6> kContextDestination{0x02, 0, 0, 0, 0, 0x07};
constexpr std::array<UINT8, 6> kBroadcastAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<UINT8, 6> kStranger{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr std::array<UINT8, 6> kPeer{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
// An expected source of all zeros matches every sender, even when the restriction is switched on.
constexpr std::array<UINT8, 6> kAnySource{};

TEST_F(EngineCheckTest, OwnershipAndSourceRestriction) {
  // The first eight cases vary who the frame is for, the last four add the source restriction. The
  // restriction can only turn a frame away: a matching source does not make a foreign destination
  // acceptable.
  constexpr std::array kCases{
      OwnerCase{"own address", kOwn, false, 0, 0, 0, kAnySource, kStranger, 1},
      OwnerCase{"context's destination", kContextDestination, true, 0, 0, 0, kAnySource, kStranger,
                1},
      OwnerCase{"context's destination without contexts", kContextDestination, false, 0, 0, 0,
                kAnySource, kStranger, 0},
      OwnerCase{"broadcast accepted", kBroadcastAddress, false, 1, 0, 0, kAnySource, kStranger, 1},
      OwnerCase{"broadcast not accepted", kBroadcastAddress, false, 0, 0, 0, kAnySource, kStranger,
                0},
      OwnerCase{"stranger, broadcast accepted", kStranger, false, 1, 0, 0, kAnySource, kPeer, 0},
      OwnerCase{"adapter's filter takes it", kStranger, false, 0, 1, 0, kAnySource, kPeer, 1},
      OwnerCase{"adapter's other answer", kStranger, false, 0, 7, 0, kAnySource, kPeer, 7},
      OwnerCase{"restricted, expected source zero", kOwn, false, 0, 0, 1, kAnySource, kStranger, 1},
      OwnerCase{"restricted, expected source", kOwn, false, 0, 0, 1, kPeer, kPeer, 1},
      OwnerCase{"restricted, another source", kOwn, false, 0, 0, 1, kPeer, kStranger, 0},
      OwnerCase{"restricted, foreign anyway", kStranger, false, 0, 0, 1, kPeer, kPeer, 0},
  };
  operations().HwxFuncCheckMacAdrForQueue = [](HWX_ADAPTER_HANDLE, UINT8*, UINT32) {
    return FilterFake::answer;
  };
  std::array<DIAX_THREAD_CONTEXT, 4> contexts{};
  // Entry 2 belongs to queue 2, the number passed in the call below. The other entries stay zero.
  std::memcpy(contexts[2].ExpectedDestination, kContextDestination.data(), 6);
  for (const OwnerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT8> frame(64, 0);
    // The node's real address is known only at run time, so the all-zero kOwn in the constant
    // table is replaced by it here.
    std::memcpy(frame.data(), c.destination == kOwn ? node_->MacAddress : c.destination.data(), 6);
    std::memcpy(frame.data() + 6, c.source.data(), 6);
    DIAX_TXRX_PARAMETERS block{};
    block.AcceptBroadcastPackets = c.acceptBroadcast;
    block.RestrictToExpectedSource = c.restrict;
    std::memcpy(block.ExpectedSourceAddress, c.expectedSource.data(), 6);
    FilterFake::answer = c.filter;
    node_->ThreadContexts = c.threadContext ? contexts.data() : nullptr;
    EXPECT_EQ(_DiaxIsPacketMyPacketOnQueue(node_, frame.data(), &block, 2), c.result);
  }
  // The contexts are a local array, so the node must not keep a pointer to them after the test
  // returns, whichever case happens to be last.
  node_->ThreadContexts = nullptr;
}

}  // namespace
}  // namespace enginetest
