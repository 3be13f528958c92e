/*
 * Builds the frame block and the fixture steps that the loopback suites share. Open creates the
 * simulated card and its node first, then hooks the queue traffic and marks the messages, so the
 * sent lengths and printed lines cover what follows. The other fixture helpers need that opened
 * port.
 */
#include "taviloopbacktest.h"

#include "diaxhlpr.h"

namespace taviloopbacktest {

DIAX_TXRX_PARAMETERS Block(UINT64 frames) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = frames;
  block.PacketSize = 256;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  block.PacketVerifyPercentage = 100;
  block.HwStatErrorThreshold = 1;
  block.DiagTestMaxMissingPackets = 10;
  block.ClearStatsCounts = TRUE;
  block.ConfirmEveryTransmit = TRUE;
  block.VerifyReceiveData = TRUE;
  return block;
}

size_t Count(const std::string& text, const std::string& line) {
  size_t count = 0;
  // Moves on by one character after a match, so overlapping matches count too.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

void TaviLoopbackTest::Open(UINT16 device, UINT8 revision, UINT32 flags) {
  hwxsim::TaviConfig config = tavidiag::Card(device);
  config.revision = revision;
  ASSERT_NE(OpenNode(config, flags), nullptr);
  // The handler holds its own share of the vector, so the vector stays alive for as long as the
  // handler does.
  model().traffic().OnQueueTraffic(
      [sent = sent_](uint8_t port, unsigned, bool transmit, const hwxsim::Frame& frame) {
        if (port == 0 && transmit) sent->push_back(frame.bytes.size());
      });
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST | DIAX_DEBUG_MASK_TEST_FAILURE);
  MarkMessages();
}

hwxsim::FrameFaults& TaviLoopbackTest::Faults(UINT32 card) {
  return model(card).traffic().endpoint(0).receiveFaults();
}

std::vector<UINT32> TaviLoopbackTest::Writes(uint64_t offset) {
  std::vector<UINT32> values;
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "lan3"))
    if (op.address == offset && op.function == 0 && op.bar == 0)
      values.push_back(static_cast<UINT32>(op.value));
  return values;
}

void TaviLoopbackTest::ExpectLeftWithoutLoopback() {
  EXPECT_TRUE(adapter(handle()).AdapterStopped);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(handle(), &state);
  EXPECT_EQ(state.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
}

}  // namespace taviloopbacktest
