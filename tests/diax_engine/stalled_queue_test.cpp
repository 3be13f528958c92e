// Every sending loop of the engine on a card whose transmit queue never
// moves (its descriptor engines stalled for good): each ends with the
// transmit failure and its trace within its time-out, none waits for ever.
#include <gmock/gmock.h>

#include "diax/diaxcodes.h"
#include "streamtest.h"

namespace enginetest {
namespace {

using testing::HasSubstr;

constexpr HWX_STATUS kTransmitFailure = 0xC86B7004;
// The longest a stalled loop may take: the engine's 500 ms transmit time-out
// after the last frame the card took, with room for the link wait before
// the loop (6 s when the link is not looked at) and the steps around it.
constexpr UINT64 kBoundNanoseconds = 8'000'000'000;

struct StalledLoop {
  const char* Name;
  const char* Loop;  // the name its trace gives
  HWX_STATUS (*Run)(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* stop);
  void (*Prepare)(DIAX_TXRX_PARAMETERS& block) = [](DIAX_TXRX_PARAMETERS&) {};
};

void PrintTo(const StalledLoop& loop, std::ostream* os) { *os << loop.Name; }

HWX_STATUS SamePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* stop) {
  return _DiaxGenericTransmitAndReceiveSamePacket(node, block, node->MacAddress, 0, nullptr, stop);
}
HWX_STATUS FrameByFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block,
                        DIAX_STOP_FLAG* stop) {
  return _DiaxGenericTransmitAndReceive(node, block, node->MacAddress, 0, nullptr, stop);
}

const StalledLoop kLoops[] = {
    {"SamePacket", "_DiaxGenericTransmitAndReceiveSamePacket", SamePacket},
    {"SamePacketWorkers", "_DiaxGenericTransmitSamePacketThread", SamePacket,
     [](DIAX_TXRX_PARAMETERS& block) { block.Threads = 2; }},
    {"SamePacketTransmitOnly", "_DiaxTransmitSamePacket",
     [](DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* stop) {
       return _DiaxGenericTransmitSamePacket(node, block, node->MacAddress, 0, nullptr, stop);
     }},
    {"FrameByFrame", "_DiaxGenericTransmitAndReceive", FrameByFrame},
    {"FrameByFrameWorkers", "_DiaxGenericTransmitThread", FrameByFrame,
     [](DIAX_TXRX_PARAMETERS& block) { block.Threads = 2; }},
    {"TransmitOnly", "_DiaxTransmit",
     [](DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* stop) {
       return _DiaxTransmit(node, block, node->MacAddress, 0, nullptr, stop);
     }},
    {"LockStepConfirmed", "_DiaxGenericTestTransmitAndReceiveLockStep",
     [](DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* block, DIAX_STOP_FLAG* stop) {
       return _DiaxGenericTestTransmitAndReceiveLockStep(node, block, node->MacAddress, 0, nullptr,
                                                         stop);
     },
     [](DIAX_TXRX_PARAMETERS& block) { block.ConfirmEveryTransmit = TRUE; }},
};

class StalledQueueTest : public StreamNodeTest, public testing::WithParamInterface<StalledLoop> {
 protected:
  void SetUp() override {
    StartLoopback();
    model().StallDma(0, hwxsim::t312::kForever);
  }
};

INSTANTIATE_TEST_SUITE_P(Loops, StalledQueueTest, testing::ValuesIn(kLoops),
                         [](const testing::TestParamInfo<StalledLoop>& info) {
                           return std::string(info.param.Name);
                         });

TEST_P(StalledQueueTest, EndsWithTheTransmitFailureWithinItsTimeOut) {
  const StalledLoop& loop = GetParam();
  block_.PacketsToSend = 1000;
  loop.Prepare(block_);
  const UINT64 start = Now();
  EXPECT_EQ(loop.Run(node_, &block_, &stop_), kTransmitFailure);
  EXPECT_LT(Now() - start, kBoundNanoseconds);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TEST_FAILURE),
              HasSubstr(std::string(loop.Loop) + ": Quitting because no frame left for 500 ms.\n"));
}

}  // namespace
}  // namespace enginetest
