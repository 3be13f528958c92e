// What the traffic engine does on 1G ports alone: the single-port parts of
// revision 0 send frames in whole 128-byte units, the vnq7 turns K1 off
// before its traffic when the block asks, and the peer test runs its 10,
// 100 and 1000 Mb/s rows between two cabled ports.
#include <algorithm>
#include <string>
#include <vector>

#include "casenames.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxsim/taviserdes.h"
#include "taviloopbacktest.h"

namespace {

using namespace taviids;
using taviloopbacktest::Block;
using taviloopbacktest::Count;
using taviloopbacktest::TaviLoopbackTest;

constexpr unsigned kK1Config = 7;  // the Leskar register
constexpr uint16_t kK1Enable = 1u << 1;

class TaviEngineTest : public TaviLoopbackTest, public ::testing::WithParamInterface<UINT8> {};

TEST_P(TaviEngineTest, SinglePortPartsOfRevisionZeroRoundFramesTo128Bytes) {
  Open(kT126, GetParam());
  DIAX_TXRX_PARAMETERS block = Block(0);
  _DiaxStartAdapterForTest(node_, &block, nullptr, TRUE);
  std::vector<UINT8> frame(512, 0x5A);
  for (const UINT32 length : {100u, 300u})
    EXPECT_EQ(_DiaxSendOnePacket(node_, &block, 0, frame.data(), length, nullptr),
              HWX_STATUS_SUCCESS);
  const std::vector<size_t> expected =
      GetParam() == 0 ? std::vector<size_t>{128, 256} : std::vector<size_t>{100, 300};
  EXPECT_EQ(SentLengths(), expected);
}

INSTANTIATE_TEST_SUITE_P(Revisions, TaviEngineTest, ::testing::Values(0, 1),
                         [](const auto& info) { return casenames::Hex("Revision", info.param); });

TEST_F(TaviLoopbackTest, Vnq7TurnsK1OffBeforeItsTrafficWhenAsked) {
  Open(kVnq7);
  const auto k1 = [this] { return model().serdes().leskar(0, kK1Config) & kK1Enable; };
  ASSERT_EQ(HwxConfigureK1(handle(), TRUE), HWX_STATUS_SUCCESS);
  DIAX_TXRX_PARAMETERS block = Block(0);
  block.DontResetAdapter = TRUE;
  _DiaxStartAdapterForTest(node_, &block, nullptr, TRUE);
  ASSERT_NE(k1(), 0) << "K1 stays on unless the block asks";
  block.DisableK1 = 1;
  _DiaxStartAdapterForTest(node_, &block, nullptr, TRUE);
  EXPECT_EQ(k1(), 0);
}

// Two ports of one copper card joined by a cable, each opened as a node.
class TaviPeerTest : public TaviLoopbackTest {
 protected:
  void OpenPorts() {
    Open(kT122);
    hwxsim::Connect(model().traffic().endpoint(0), model().traffic().endpoint(1), {},
                    machine_.clock());
    second_ = DiaxGetNthAdapter(list_, 1);
    ASSERT_NE(second_, nullptr);
    ASSERT_EQ(DiaxInitializeAdapter(tavidiag::kFull, second_), HWX_STATUS_SUCCESS);
  }

  DIAX_ADAPTER_NODE* second_ = nullptr;
};

TEST_F(TaviPeerTest, PeerTestRunsEverySpeedOfTwoCabledPorts) {
  OpenPorts();
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 1008;
  block.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  EXPECT_EQ(_DiaxGenericTestPeerSenderResponder(node_, second_, &block, &stop_),
            HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  for (const char* row : {"Link 10mbit entered for testing\n", "Link 100mbit entered for testing\n",
                          "Link 1 gbit entered for testing\n"})
    EXPECT_EQ(Count(lines, row), 1u) << row;
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 15000u) << "the last row's frames";
}

}  // namespace
