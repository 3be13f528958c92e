// One frame each way on the simulated T312 in MAC loopback: sending,
// waiting, recognising and receiving, with the card's fault knobs.
#include <cstring>
#include <vector>

#include "diaxpacket_builder.h"
#include "enginetest.h"
#include "hwxsim/t312traffic.h"

namespace enginetest {
namespace {

class EngineTrafficTest : public EngineNodeTest {
 protected:
  // The order matters: the node must be open before the adapter is readied, and the loopback link
  // must be valid before a frame is sent. The ASSERTs end the test when either fails.
  void SetUp() override {
    ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST_FAILURE), nullptr);
    parameters_ = LoopbackBlock();
    HWX_LINK_SETTINGS settings = MacLoopbackSettings();
    // The 10G family cannot set offload modes yet: the answer may be 1.
    _DiaxStartAdapterForTest(node_, &parameters_, &settings, TRUE);
    ASSERT_TRUE(_DiaxCheckForValidLinkState(node_));
  }

  // Builds the next test frame to the node's own address.
  std::vector<UINT8> Build() {
    // The builder gets a full-size buffer and returns the length it used; the vector is then cut
    // to it, so frame.size() is the length to send and to compare.
    std::vector<UINT8> frame(DIAX_FRAME_BUFFER_BYTES);
    const UINT16 length =
        _DiaxBuildPacket(node_, &parameters_, node_->MacAddress, 0, nullptr, frame.data());
    frame.resize(length);
    return frame;
  }
  HWX_STATUS Send(std::vector<UINT8>& frame) {
    return _DiaxSendOnePacket(node_, &parameters_, 0, frame.data(),
                              static_cast<UINT32>(frame.size()), nullptr);
  }
  HWX_STATUS Receive(std::vector<UINT8>& into) {
    // Bytes the engine doesn't write stay 0xEE and would show in a comparison. length goes in as
    // the room in the buffer and comes back as the length of the frame, to which the vector is
    // cut.
    into.assign(DIAX_FRAME_BUFFER_BYTES, 0xEE);
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    const HWX_STATUS status =
        _DiaxPollForAndReceivePacket(node_, &parameters_, 0, into.data(), &length, &stop_, nullptr);
    into.resize(length);
    return status;
  }

  DIAX_TXRX_PARAMETERS parameters_{};
  // Stays 0, so the poll has to end by itself and not by a stop request.
  DIAX_STOP_FLAG stop_ = 0;
};

TEST_F(EngineTrafficTest, AFrameSentComesBackWholeAndCounted) {
  std::vector<UINT8> sent = Build();
  ASSERT_EQ(sent.size(), 1008u);
  ASSERT_EQ(Send(sent), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 1u);
  std::vector<UINT8> received;
  ASSERT_EQ(Receive(received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received, sent);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 1u);
  EXPECT_TRUE(_DiaxPacketHasDiagnosticSignature(received.data()));
  // An answer of 1 means a match. LoopbackBlock asks for both the byte comparison and the payload
  // CRC, so one call must raise both success counts.
  EXPECT_EQ(_DiaxValidatePacketAndIncrementStats(node_, &parameters_, received.data(),
                                                 static_cast<UINT32>(received.size()), sent.data(),
                                                 static_cast<UINT32>(sent.size())),
            1);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 1u);
  EXPECT_EQ(node_->DiagsStats.PayloadCrcSuccesses, 1u);
}

TEST_F(EngineTrafficTest, NothingSentIsAMissingPacket) {
  std::vector<UINT8> received;
  EXPECT_EQ(Receive(received), kMissingPacket);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 0u);
}

// A frame from elsewhere: 64 bytes with its FCS, to the broadcast address.
std::vector<uint8_t> BroadcastFrame() {
  std::vector<uint8_t> frame(60, 0x33);
  std::fill_n(frame.begin(), 6, 0xFF);
  return frame;
}

TEST_F(EngineTrafficTest, AShortForeignFrameDoesNotCutTheTestFrameBehindIt) {
  // Injected before the send, so it waits ahead of the test frame on queue 0. The receive has to
  // pass over it and offer the full buffer again: keeping the short frame's length would cut the
  // 1,008 bytes behind it.
  model().InjectFrame(0, BroadcastFrame());
  std::vector<UINT8> sent = Build();
  ASSERT_EQ(Send(sent), HWX_STATUS_SUCCESS);
  std::vector<UINT8> received;
  ASSERT_EQ(Receive(received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received, sent) << "compared whole";
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 1u) << "the foreign frame is not counted";
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST)
                .find("Packet is not destined for me or header is corrupted.  Queue = 0\n"
                      "Dest: ff:ff:ff:ff:ff:ff\n"),
            std::string::npos)
      << Messages(DIAX_DEBUG_MASK_TEST);
}

TEST_F(EngineTrafficTest, OnlyAForeignFrameFailsValidation) {
  // The drop takes the test frame and not the injected one, so a frame arrives but it is not the
  // node's. That gives kFailedValidation, as distinct from the kMissingPacket of an empty queue.
  model().DropFrames(0, {hwxsim::T312Frames::Kind::kNth, 1});
  model().InjectFrame(0, BroadcastFrame());
  std::vector<UINT8> sent = Build();
  ASSERT_EQ(Send(sent), HWX_STATUS_SUCCESS);
  std::vector<UINT8> received;
  EXPECT_EQ(Receive(received), kFailedValidation);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 0u);
}

TEST_F(EngineTrafficTest, ADroppedFrameIsMissingAndAFlippedByteFailsTheComparison) {
  model().DropFrames(0, {hwxsim::T312Frames::Kind::kNth, 1});
  std::vector<UINT8> sent = Build();
  ASSERT_EQ(Send(sent), HWX_STATUS_SUCCESS);
  std::vector<UINT8> received;
  EXPECT_EQ(Receive(received), kMissingPacket);
  // The drop must be cleared or the next frame could be lost too. Frame 1 of the flip below is the
  // second frame this test sends.
  model().ClearFrameFaults(0);
  model().FlipFrameByte(0, 1, 500);
  sent = Build();
  ASSERT_EQ(Send(sent), HWX_STATUS_SUCCESS);
  // Receiving still succeeds with the byte changed; the comparison with the sent frame is what
  // finds it, and BadOffset gives the same position, 500.
  ASSERT_EQ(Receive(received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_DiaxValidatePacketAndIncrementStats(node_, &parameters_, received.data(),
                                                 static_cast<UINT32>(received.size()), sent.data(),
                                                 static_cast<UINT32>(sent.size())),
            0);
  EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, 1u);
  EXPECT_EQ(node_->CorruptedPacketData.BadOffset, 500u);
}

}  // namespace
}  // namespace enginetest
