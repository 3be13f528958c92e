// The simple traffic tests of the 10G table (transmit, receive, transmit and
// receive, incrementing payload, blast) and the multi-queue receive, on the
// simulated T312 in MAC loopback.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "streamtest.h"

namespace enginetest {
namespace {

using testing::HasSubstr;
using testing::Not;

// Calls the simple traffic tests through the node's function table and checks which path they
// took, what they counted and what they wrote to the log. SetUp starts loopback and hooks the ring
// calls, so ringCalls shows whether frames were preloaded, sent one by one or loaded for blasting.
// Two derived fixtures add the settings for the incrementing payload and for blasting. Several of
// these loops end only through stop_, so the callback, sent count or timer that raises it must be
// set up before the blocking call.
class SimpleTestsTest : public StreamNodeTest {
 protected:
  void SetUp() override {
    StartLoopback();
    CountRingCalls();
  }
  const DIAX_FUNCTION_TABLE& table() const { return node_->FunctionTable; }
};

// Which transmit path slot 26 takes, by the block.
TEST_F(SimpleTestsTest, TheTransmitTestTakesTheRingWhenTheFramesCanStayFixed) {
  // The two offload cases differ only in the bit set: 0x10000000 still allows the ring, while
  // 0x00000001 forces frames to be built one at a time. Random sizes do the same, except with
  // pattern 2.
  const struct {
    const char* name;
    UINT64 format;
    UINT8 randomSize;
    UINT32 offloads;
    const char* line;
    bool ring;
  } cases[] = {
      {"fixed frames", 0xFFFFFFFFFF020000, 0, 0, "Using _DiaxTransmitSamePacket for speed.\n",
       true},
      {"pattern 2 with random sizes", 0xFFFFFFFFFF020002, 1, 0,
       "Using _DiaxTransmitSamePacket for speed. Fast Random.\n", true},
      {"offloads 0x10000000", 0xFFFFFFFFFF020000, 0, 0x10000000,
       "Using _DiaxTransmitSamePacket for speed.\n", true},
      {"offloads 0x00000001", 0xFFFFFFFFFF020000, 0, 1,
       "Random packet or Random size. Using _DiaxTransmit\n", false},
      {"random sizes", 0xFFFFFFFFFF020000, 1, 0,
       "Random packet or Random size. Using _DiaxTransmit\n", false},
      {"test frames of pattern 1", 0xFFFFFFFFFF020001, 0, 0,
       "Random packet or Random size. Using _DiaxTransmit\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiaxClearAdapterStatistics(node_);
    ringCalls = RingCalls();
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP);  // the log afresh
    block_.PacketFormat = c.format;
    // The engine itself sets this field for pattern 1, so it is cleared for each case and cannot
    // carry over into the next.
    block_.GenerateRandomPacketData = 0;
    block_.GenerateRandomPacketSize = c.randomSize;
    block_.MinRandomPacketSize = 64;
    block_.MaxRandomPacketSize = 1500;
    block_.EnableOffloads = c.offloads;
    block_.PacketsToSend = 20;
    EXPECT_EQ(table().DiaxFuncTestTransmit(node_, &block_, nullptr, nullptr, 0, nullptr, &stop_),
              HWX_STATUS_SUCCESS);
    EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TXRX_SETUP), HasSubstr(c.line));
    // The two paths leave opposite traces: the ring records loads and no single frames, the other
    // path single frames and no loads.
    EXPECT_EQ(!ringCalls.loadCounts.empty(), c.ring);
    EXPECT_EQ(ringCalls.frames.empty(), c.ring);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, 20u);
    EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_TRANSMITTING);
  }
  EXPECT_EQ(block_.GenerateRandomPacketData, 1) << "set by the test frames of pattern 1";
}

TEST_F(SimpleTestsTest, TheTransmitTestNeedsSlot2ForTheRing) {
  // The default block would take the ring, and that path goes through this slot. Emptied, it gives
  // an answer of its own and no fall back to the other path.
  node_->FunctionTable.DiaxFuncTransmit = nullptr;
  block_.PacketsToSend = 5;
  EXPECT_EQ(_DiaxGenericTestTransmit(node_, &block_, nullptr, nullptr, 0, nullptr, &stop_),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_DiaxGenericTestTransmit(nullptr, &block_, nullptr, nullptr, 0, nullptr, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
}

// Frames waiting are counted until the callback raises the stop flag.
TEST_F(SimpleTestsTest, TheReceiveTestCountsWhatArrivesUntilTheStopFlag) {
  std::vector<uint8_t> frame(100, 0x5A);
  // The port's own address goes in the first six bytes so that the card accepts the frame. The
  // rest stays 0x5A, which is not a test frame, hence validation is off below.
  std::copy_n(node_->MacAddress, 6, frame.begin());
  // Injected before the receive test starts, so all five are already waiting when it first looks.
  for (int i = 0; i < 5; ++i) model().InjectFrame(0, frame);
  block_.VerifyReceiveData = FALSE;
  StopAtCallback(3);
  EXPECT_EQ(table().DiaxFuncTestReceive(node_, &block_, nullptr, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 5u);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_RECEIVING);
}

// Slot 31 runs slot 1 (the ring) to broadcast when no destination is given.
TEST_F(SimpleTestsTest, TheTransmitAndReceiveTestRunsSlotOneToBroadcast) {
  block_.PacketsToSend = 10;
  // Spaces the sends so that all ten frames are back before the receive step; otherwise fewer than
  // ten could be validated.
  block_.PacketPacingMicrosecondValue = 200;
  EXPECT_EQ(
      table().DiaxFuncTestTransmitAndReceive(node_, &block_, nullptr, nullptr, 0, nullptr, &stop_),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(ringCalls.loadCounts, std::vector<UINT32>{10});
  EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, 10u);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING);
  EXPECT_EQ(table().DiaxFuncTestTransmitAndReceive(nullptr, &block_, nullptr, nullptr, 0, nullptr,
                                                   &stop_),
            HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// The incrementing payload.

class IncrementingPayloadTest : public SimpleTestsTest {
 protected:
  void SetUp() override {
    SimpleTestsTest::SetUp();
    block_.ConfirmEveryTransmit = TRUE;
    block_.MinRandomPacketSize = 64;
    block_.MaxRandomPacketSize = 1500;
  }
  HWX_STATUS Run() {
    // Passes the array itself, and the run overwrites it with the broadcast address. The start
    // value 1 to 6 makes that visible.
    return table().DiaxFuncTestTransmitAndReceiveIncPayload(node_, &block_, destination_.data(),
                                                            &stop_);
  }
  std::array<UINT8, 6> destination_{1, 2, 3, 4, 5, 6};
};

TEST_F(IncrementingPayloadTest, FramesOfRandomSizesComeBackIncrementing) {
  // The flag is raised once 500 frames are counted, and the loop may still finish a step, so the
  // test asks for at least 500 and compares the other counters with the number really sent.
  StopWhenSent(500);
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  const UINT64 sent = node_->DiagsStats.PacketsSent;
  EXPECT_GE(sent, 500u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, sent);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, sent);
  EXPECT_EQ(destination_, (std::array<UINT8, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(block_.PacketFormat, 0xFFFFFFFFFF010000u);
}

TEST_F(IncrementingPayloadTest, ACorruptedByteDumpsTheFrameAndEnds) {
  model().FlipFrameByte(0, 5, 60);
  EXPECT_NE(Run(), HWX_STATUS_SUCCESS);
  // Each frame is checked before the next one goes out, so the corrupted fifth is also the last
  // one sent.
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 5u);
  EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, 1u);
  EXPECT_EQ(node_->CorruptedPacketData.BadOffset, 60u);
  // Every print of the dump stands in the driver log with its own prefix.
  const std::string log = DriverLog();
  EXPECT_THAT(log, testing::ContainsRegex("\n    00100000:[0-9]+: 00 00100000:[0-9]+: 01 "));
  // The payload counts up from 0 behind a 14-byte header, so byte 60 should hold 60 - 14 = 46, or
  // 0x2E. Inverted it reads 0xD1, between its untouched neighbours 0x2D and 0x2F.
  EXPECT_THAT(log, testing::ContainsRegex("2D 00100000:[0-9]+: D1 00100000:[0-9]+: 2F "))
      << "byte 60 inverted";
  EXPECT_THAT(log, HasSubstr("\n-- END OF RX PACKET DATA---\n"));
}

// Frame 5's 802.3 length field, its high byte inverted on the way, claims
// more than 63,000 bytes, far beyond the frame and its 16,384-byte buffer:
// the dump shows the bytes behind the header that came, and no more.
TEST_F(IncrementingPayloadTest, TheDumpEndsWithTheFrameWhateverItsLengthFieldSays) {
  // Byte 12 is the high byte of the length. For frames up to 1,500 bytes it is at most 0x05, so
  // inverted it is at least 0xFA, and the field claims 0xFA00 = 64,000 bytes or more.
  model().FlipFrameByte(0, 5, 12);
  // Empties the machine's log so that the frames selected below come from this run alone and index
  // 4 is the fifth.
  machine_.log().Clear();
  EXPECT_NE(Run(), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> frames = machine_.log().Select("frame");
  ASSERT_EQ(frames.size(), 5u);
  const std::string log = DriverLog();
  // Matches one dumped byte: the print prefix, a number, two hex digits and a space. Counting the
  // matches gives the length of the dump.
  const std::regex dumpedByte("00100000:[0-9]+: [0-9A-F]{2} ");
  const auto dumped = std::distance(std::sregex_iterator(log.begin(), log.end(), dumpedByte),
                                    std::sregex_iterator());
  // The width of the fifth frame as it travelled, less the 14-byte header, which the dump leaves
  // out.
  EXPECT_EQ(dumped, frames[4].width - 14);
  EXPECT_THAT(log, HasSubstr("\n-- END OF RX PACKET DATA---\n"));
}

// The frames stop coming after the fifth: a step without a frame, and the
// run stopped after more such steps, answers the missing frame; a frame
// missing in between does not count once a later one came back.
TEST_F(IncrementingPayloadTest, AStepWithoutAFrameCountsOnlyWhenTheRunEndsSo) {
  const struct {
    const char* name;
    hwxsim::T312Frames drop;
    HWX_STATUS expected;
  } cases[] = {
      {"all after the fifth", {hwxsim::T312Frames::Kind::kAllAfterNth, 5}, kStreamNoFrame},
      {"only the third", {hwxsim::T312Frames::Kind::kNth, 3}, HWX_STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults, callback and stop flag of the previous case would otherwise act on this one as well.
    DiaxClearAdapterStatistics(node_);
    model().ClearFrameFaults(0);
    model().DropFrames(0, c.drop);
    DiaxUnregisterTxRxCallback(node_);
    stop_ = 0;
    StopWhenSent(20);
    EXPECT_EQ(Run(), c.expected);
    // More than five sent shows that a missing frame does not end the run by itself.
    EXPECT_GT(node_->DiagsStats.PacketsSent, 5u);
  }
}

// The link wait ends at a raised stop flag: the test then finds no link.
TEST_F(IncrementingPayloadTest, AStopFlagAlreadyRaisedSendsNothing) {
  stop_ = 1;
  EXPECT_EQ(Run(), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_EQ(table().DiaxFuncTestTransmitAndReceiveIncPayload(nullptr, &block_, nullptr, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Blasting.

class BlastTest : public SimpleTestsTest {
 protected:
  void SetUp() override {
    SimpleTestsTest::SetUp();
    UINT32 packets = 128;
    // The blast needs its own transmit resources in place before the slot is called, here for 128
    // packets of up to 1,518 bytes.
    ASSERT_EQ(HwxAllocateTxBlastResources(node_->AdapterHandle, 1518, &packets),
              HWX_STATUS_SUCCESS);
    // Blasting has no frame limit of its own, so the timer raises the stop flag once 1,000 frames
    // are counted.
    StopByTimerWhen([this] { return node_->DiagsStats.PacketsSent >= 1000; });
    block_.PacketFormat = 0xFFFFFFFFFF020003;  // test frames carrying the file's bytes
    block_.PacketSize = 1000;
    // For a blast this is the number of frames loaded, not the number sent.
    block_.PacketsToSend = 4;
    block_.PacketPacingMicrosecondValue = 10;
    settings_.Size = sizeof(settings_);
    settings_.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
    // The process id and test name keep test processes running side by side out of each other's
    // folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("blast-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    SimpleTestsTest::TearDown();
    std::filesystem::remove_all(folder_);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed out.
    std::ofstream(path) << text;
    return path.string();
  }
  // Runs slot 27 with the named blast file until the timer stops it, once
  // frames were blasted.
  HWX_STATUS Run(const std::string& name) {
    return table().DiaxFuncTestBlastTransmit(node_, &block_, &settings_, nullptr, name.c_str(),
                                             &stop_);
  }
  // The user data behind the test frame's 48-byte header of each loaded frame.
  std::vector<std::vector<UINT8>> LoadedData() {
    std::vector<std::vector<UINT8>> data;
    // Needs frames of at least 48 bytes, since the range starts behind the header.
    for (const auto& frame : ringCalls.blastFrames)
      data.emplace_back(frame.begin() + 48, frame.end());
    return data;
  }
  HWX_LINK_SETTINGS settings_{};
  std::filesystem::path folder_;
};

TEST_F(BlastTest, TheFilesPacketsAreLoadedInTurnAndBlastedUntilTheStopFlag) {
  // A semicolon ends a packet, spaces and dashes may separate its bytes, and hex digits may be in
  // either case. The two packets fill four loads by starting over after the second.
  EXPECT_EQ(Run(File("packets.txt", "01 02 0a;FF-ee;")), HWX_STATUS_SUCCESS);
  using Bytes = std::vector<UINT8>;
  EXPECT_EQ(LoadedData(),
            (std::vector<Bytes>{{1, 2, 0x0A}, {0xFF, 0xEE}, {1, 2, 0x0A}, {0xFF, 0xEE}}));
  ASSERT_EQ(ringCalls.blastFrames.size(), 4u);
  EXPECT_EQ(ringCalls.blastFrames[0][0], 0xFF) << "to broadcast";
  EXPECT_EQ(block_.PacketSize, 1000u) << "given back";
  EXPECT_EQ(stop_, 1u);
  EXPECT_GT(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TXRX_SETUP),
              HasSubstr("Custom Packets Blasting Using _DiaxCustomBlastTransmit\n"));
}

// A file that cannot be read as a regular file loads nothing; the blast goes
// on with what the rings hold.
TEST_F(BlastTest, FilesThatYieldNothingLoadNothingAndStillBlast) {
  // Opening a FIFO to read normally waits until something opens it to write. Nothing does so here,
  // so an engine that simply opened the name would hang.
  const std::string fifo = (folder_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string names[] = {(folder_ / "missing.txt").string(), File("empty.txt", ""),
                               File("no digits.txt", "; ;;"), fifo};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ringCalls = RingCalls();
    // The timer's condition reads PacketsSent, so a count left from the previous file would raise
    // the stop flag before this blast had sent anything.
    DiaxClearAdapterStatistics(node_);
    stop_ = 0;
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP);
    EXPECT_EQ(Run(name), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(ringCalls.blastFrames.empty());
    EXPECT_EQ(stop_, 1u);
    EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TXRX_SETUP),
                HasSubstr("Custom Packets Blasting Using _DiaxCustomBlastTransmit\n"));
  }
}

TEST_F(BlastTest, APacketSizeOutsideTheFrameIsRefusedBeforeLoading) {
  const std::string name = File("packets.txt", "01 02 0a;");
  // The limits are 48, the size of the header, and 16,384, the size of the frame buffer: 47 lies
  // just below the first and 16,385 just above the second.
  for (const UINT32 size : {10u, 47u, 16385u}) {
    SCOPED_TRACE(size);
    block_.PacketSize = size;
    EXPECT_EQ(Run(name), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(ringCalls.blastFrames.empty());
  }
}

TEST_F(BlastTest, OtherPatternsLoadBuiltFrames) {
  block_.PacketFormat = 0xFFFFFFFFFF020000;
  // Here the size in the block is the size of the whole frame, while the file's packets take their
  // length from the file.
  block_.PacketSize = 200;
  EXPECT_EQ(Run(""), HWX_STATUS_SUCCESS);
  ASSERT_EQ(ringCalls.blastFrames.size(), 4u);
  EXPECT_EQ(ringCalls.blastFrames[0].size(), 200u);
}

TEST_F(BlastTest, AnEmptySlot3IsNotImplemented) {
  node_->FunctionTable.DiaxFuncCustomBlastTransmit = nullptr;
  EXPECT_EQ(Run(File("packets.txt", "01;")), HWX_STATUS_NOT_IMPLEMENTED);
}

// ---------------------------------------------------------------------------
// Receiving on the queues in use.

TEST_F(SimpleTestsTest, MultiQueueReceiveCountsTheQueuesInUseOnly) {
  static constexpr UINT32 kQueues = 4;
  // Reports four queues, so the receive loop has to consider queues that are not in use too.
  node_->AdapterHandle->NdiFunctions.HwxFuncGetRxQueueCount = [](HWX_ADAPTER_HANDLE) {
    return kQueues;
  };
  AddReceiveQueue(1);
  AddReceiveQueue(2);
  // Queue 1 gets two frames but is never marked in use, so they must stay uncounted. Queue 3 gets
  // none.
  const UINT32 perQueue[kQueues] = {3, 2, 4, 0};
  for (UINT32 queue = 0; queue < kQueues; ++queue) {
    // The last byte tells the queues apart, 0x10 to 0x13, and the card is told to place each
    // address on its queue.
    std::array<UINT8, 6> address{0x02, 0, 0, 0, 0, static_cast<UINT8>(0x10 + queue)};
    model().PlaceOnQueue(0, address, queue);
    std::vector<uint8_t> frame(80, 0x44);
    std::copy(address.begin(), address.end(), frame.begin());
    for (UINT32 i = 0; i < perQueue[queue]; ++i) model().InjectFrame(0, frame);
  }
  ASSERT_EQ(DiaxEnableMultiQueueReceiveOnQueue(node_, 0), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxEnableMultiQueueReceiveOnQueue(node_, 2), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR);
  StopByTimerWhen([this] {
    // 3 frames on queue 0 and 4 on queue 2 make 7. Waiting for the 2 on queue 1 as well would
    // never end.
    return node_->RxQueueStats[0].PacketsReceived + node_->RxQueueStats[2].PacketsReceived >= 7;
  });
  EXPECT_EQ(DiaxMultiQueueReceive(node_, nullptr, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, 0), 3u);
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, 1), 0u);
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, 2), 4u);
  const std::string log = Messages(HWX_DEBUG_MASK_DESCRIPTOR);
  EXPECT_THAT(log, HasSubstr("Queue 0 has 3 packets\n"));
  EXPECT_THAT(log, HasSubstr("Queue 2 has 4 packets\n"));
  EXPECT_THAT(log, HasSubstr("Skipping receive on queue 1 - it's not marked in use\n"));
  EXPECT_THAT(log, Not(HasSubstr("Attempting receive on queue 1\n")));
  // The loop switches the current receive queue as it goes and has to leave it at 0 again.
  EXPECT_EQ(HwxGetCurrentRxQueue(node_->AdapterHandle), 0u);
  // Clearing the adapter statistics resets the per-queue counters as well.
  DiaxClearAdapterStatistics(node_);
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, 0), 0u);
  EXPECT_EQ(DiaxGetPacketsCountReceivedOnQueue(node_, 2), 0u);
}

}  // namespace
}  // namespace enginetest
