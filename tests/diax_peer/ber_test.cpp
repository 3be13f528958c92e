// The bit-error-rate bodies, each against a station: slots 29 and 30 and the
// smart pair that agree on the count with command frames.
#include <algorithm>
#include <cstring>
#include <vector>

#include "peertest.h"

namespace {

using namespace peertest;

constexpr UINT64 kPackets = 1000;
// When the station starts, after the body's start and link.
constexpr uint64_t kBerScriptStart = 8000 * kMillisecond;
constexpr uint64_t kFrameGap = 20000;  // nanoseconds between the station's frames

bool IsCommand(const std::vector<UINT8>& frame, UINT32 code) {
  if (frame.size() < 30 || std::memcmp(frame.data() + 14, "DIAX COMMAND", 12) != 0) return false;
  UINT32 found = 0;
  std::memcpy(&found, frame.data() + 26, sizeof(found));
  return found == code;
}

class BerTest : public PeerTest {
 protected:
  void SetUp() override {
    Build();
    station_ = &Station(0, 0);
    node_ = Open(0, 0);
    ASSERT_NE(node_, nullptr);
  }
  // The smart bodies' block as their front-end entries preset it.
  static DIAX_TXRX_PARAMETERS SmartBlock() {
    DIAX_TXRX_PARAMETERS block{};
    block.PacketSize = 1024;
    block.PacketFormat = 0xFFFFFFFFFF010001;
    block.GenerateRandomPacketData = TRUE;
    block.AcceptBroadcastPackets = TRUE;
    block.DisableK1 = TRUE;
    return block;
  }
  // The station sends count frames from the script's start on.
  void StationSends(size_t count, const std::vector<UINT8>& frame) {
    const uint64_t start = Now() + kBerScriptStart;
    for (size_t index = 0; index < count; ++index)
      station_->SendAt(start + index * kFrameGap, frame);
  }
  // The station sends the frames one after the other from the script's
  // start.
  void StationSendsInTurn(const std::vector<std::vector<UINT8>>& frames) {
    const uint64_t start = Now() + kBerScriptStart;
    for (size_t index = 0; index < frames.size(); ++index)
      station_->SendAt(start + index * kFrameGap, frames[index]);
  }
  // The data of command 5: the count.
  static std::vector<UINT8> CountData(UINT64 packets) {
    std::vector<UINT8> data(sizeof(packets));
    std::memcpy(data.data(), &packets, sizeof(packets));
    return data;
  }
  size_t StationGot(UINT32 code) {
    return static_cast<size_t>(
        std::count_if(station_->received().begin(), station_->received().end(),
                      [code](const auto& frame) { return IsCommand(frame.bytes, code); }));
  }
  size_t StationGotTestFrames() {
    return static_cast<size_t>(std::count_if(
        station_->received().begin(), station_->received().end(), [](const auto& frame) {
          return _DiaxCommandOfFrame(frame.bytes.data(), static_cast<UINT32>(frame.bytes.size())) ==
                 0;
        }));
  }

  hwxsim::Station* station_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  DIAX_STOP_FLAG progress_ = 0;
};

// Asked for 1,000, the transmitter sends 999 broadcast test frames and the
// stop command; asked for 1, only the stop command.
TEST_F(BerTest, TheSmartTransmitterSendsOneFewerAndTheStopCommand) {
  const struct {
    UINT64 asked;
    size_t testFrames;
  } cases[] = {{kPackets, kPackets - 1}, {1, 0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.asked);
    station_->ClearRecords();
    StationSends(1, CommandFrame(kBroadcast, kStation, DIAX_COMMAND_PACKETS_TO_SEND,
                                 CountData(row.asked)));
    DIAX_TXRX_PARAMETERS block = SmartBlock();
    EXPECT_EQ(_DiaxGenericPerformSmartBerTransmit(node_, nullptr, &block, &progress_),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(progress_, 1u);
    EXPECT_EQ(block.PacketsToSend, row.asked);
    EXPECT_EQ(StationGotTestFrames(), row.testFrames);
    EXPECT_EQ(StationGot(DIAX_COMMAND_STOP), 1u);
    EXPECT_EQ(station_->received().back().bytes,
              CommandFrame(kBroadcast, PortMac(0, 0), DIAX_COMMAND_STOP));
  }
}

// The receiver asks for 1,000, counts 999 test frames and the stop command,
// and reports the count it expected.
TEST_F(BerTest, TheSmartReceiverCountsUntilTheStopCommand) {
  StationSends(kPackets - 1, TestFrame(kBroadcast, kStation));
  station_->SendAt(Now() + kBerScriptStart + kPackets * kFrameGap,
                   CommandFrame(kBroadcast, kStation, DIAX_COMMAND_STOP));
  DIAX_TXRX_PARAMETERS block = SmartBlock();
  block.PacketsToReceive = kPackets + 10;  // only the stop command ends it
  DIAX_IEEE_STATS stats{};
  EXPECT_EQ(_DiaxGenericPerformSmartBerReceive(node_, nullptr, &block, &progress_, &stats),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(progress_, 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, kPackets);
  EXPECT_EQ(stats.ExpectedPackets, kPackets + 10);
  EXPECT_EQ(stats.GoodPacketsReceived, kPackets);
  ASSERT_FALSE(station_->received().empty());
  EXPECT_EQ(station_->received().front().bytes,
            CommandFrame(kBroadcast, PortMac(0, 0), DIAX_COMMAND_PACKETS_TO_SEND,
                         CountData(kPackets + 10)));
}

TEST_F(BerTest, TheSmartReceiverEndsAtItsCount) {
  StationSends(kPackets + 5, TestFrame(kBroadcast, kStation));
  DIAX_TXRX_PARAMETERS block = SmartBlock();
  block.PacketsToReceive = kPackets;
  DIAX_IEEE_STATS stats{};
  EXPECT_EQ(_DiaxGenericPerformSmartBerReceive(node_, nullptr, &block, &progress_, &stats),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, kPackets);
  EXPECT_EQ(stats.ExpectedPackets, kPackets);
}

// A command is read only from a frame that holds it: its code (30 bytes),
// and for the count of command 5 its 8 data bytes (38). Each runt here
// would read as its command: the receiver's buffer still holds the zeros of
// the frame before it (a command 9) behind the stop's first code byte, and
// the transmitter's is cleared behind the count's first byte.
TEST_F(BerTest, RuntsAreNotReadAsCommands) {
  const auto runt = [](UINT32 code, size_t bytes, const std::vector<UINT8>& data = {}) {
    std::vector<UINT8> frame = CommandFrame(kBroadcast, kStation, code, data);
    frame.resize(bytes);
    return frame;
  };
  const std::vector<UINT8> unknown = CommandFrame(kBroadcast, kStation, 9, CountData(0));

  StoreBadFramesFrom(Now() + kBerScriptStart);
  StationSendsInTurn({unknown, runt(DIAX_COMMAND_STOP, 27), TestFrame(kBroadcast, kStation),
                      TestFrame(kBroadcast, kStation), TestFrame(kBroadcast, kStation),
                      CommandFrame(kBroadcast, kStation, DIAX_COMMAND_STOP)});
  DIAX_TXRX_PARAMETERS block = SmartBlock();
  block.PacketsToReceive = 100;
  DIAX_IEEE_STATS stats{};
  EXPECT_EQ(_DiaxGenericPerformSmartBerReceive(node_, nullptr, &block, &progress_, &stats),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 6u) << "the runt counted, the true stop ended it";

  station_->ClearRecords();
  StoreBadFramesFrom(Now() + kBerScriptStart);
  StationSendsInTurn(
      {unknown, runt(DIAX_COMMAND_PACKETS_TO_SEND, 31, CountData(3)),
       CommandFrame(kBroadcast, kStation, DIAX_COMMAND_PACKETS_TO_SEND, CountData(5))});
  block = SmartBlock();
  EXPECT_EQ(_DiaxGenericPerformSmartBerTransmit(node_, nullptr, &block, &progress_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(block.PacketsToSend, 5u);
  EXPECT_EQ(StationGotTestFrames(), 4u);
}

// Slot 30 with nothing to count ends at the first frame.
TEST_F(BerTest, ThePlainReceiverWithNoCountEndsAtTheFirstFrame) {
  StationSends(3, TestFrame(PortMac(0, 0), kStation));
  DIAX_TXRX_PARAMETERS block{};
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestPerformBerReceive(node_, nullptr, &block, &progress_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(progress_, 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 1u);
}

// The caller ends a run by writing 1 into the progress word.
TEST_F(BerTest, ThePlainReceiverEndsWhenTheCallerSaysSo) {
  StationSends(5, TestFrame(PortMac(0, 0), kStation));
  machine_.clock().Schedule(Now() + 2 * kBerScriptStart, [this] { progress_ = 1; });
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToReceive = 100;
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestPerformBerReceive(node_, nullptr, &block, &progress_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 5u);
}

// Slot 29: the count of broadcast frames, each as long as PacketSize but
// never longer than the buffer they are built in.
TEST_F(BerTest, ThePlainTransmitterSendsItsCount) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = 20;
  block.PacketSize = 20000;
  block.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestPerformBerTransmit(node_, nullptr, &block, &progress_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(progress_, 1u);
  ASSERT_EQ(station_->received().size(), 20u);
  for (const auto& frame : station_->received()) {
    EXPECT_EQ(frame.bytes.size(), DIAX_FRAME_BUFFER_BYTES);
    EXPECT_TRUE(std::equal(kBroadcast.begin(), kBroadcast.end(), frame.bytes.begin()));
  }
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 20u);
}

// Without link every body that waits for it ends with "Adapter has no link"
// and the progress word 1.
TEST_F(BerTest, WithoutLinkTheRunEnds) {
  model(0).HoldLinkDown(0, true);
  using Body = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, DIAX_STOP_FLAG*);
  const Body bodies[] = {
      [](DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* progress) {
        return _DiaxGenericPerformBerTransmit(node, nullptr, block, progress);
      },
      [](DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* progress) {
        return _DiaxGenericPerformSmartBerTransmit(node, nullptr, block, progress);
      },
      [](DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* progress) {
        DIAX_IEEE_STATS stats{};
        return _DiaxGenericPerformSmartBerReceive(node, nullptr, block, progress, &stats);
      },
  };
  for (const Body body : bodies) {
    DIAX_TXRX_PARAMETERS block = SmartBlock();
    block.PacketsToSend = 5;
    progress_ = 0;
    EXPECT_EQ(body(node_, &block, &progress_), HWX_STATUS_NO_LINK);
    EXPECT_EQ(progress_, 1u);
  }
  EXPECT_TRUE(station_->received().empty());
}

}  // namespace
