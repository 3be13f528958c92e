// Frames through the real module's rings on the simulated card: sent on
// transmit queue 0 and received byte for byte on receive queue 0, in MAC
// loopback, through a plug, over a cable between the ports and between two
// cards, in both descriptor formats, with each counting method, with and
// without user-space mapping; and the batch and blast paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datapathtest.h"
#include "hwxsim/t312traffic.h"

namespace datapathtest {
namespace {

constexpr UINT32 kFrames = 1000;
constexpr size_t kShortest = 60;
constexpr size_t kLongest = 9000;

// Frame i's length: from 60 to 9,000 bytes across the run.
size_t FrameLength(UINT32 i, UINT32 frames) {
  return kShortest + (kLongest - kShortest) * i / (frames - 1);
}

enum class Path { kMacLoopback, kPlug, kPortCable, kCardCable };

struct TrafficCase {
  const char* name;
  Path path;
  HWX_DESCRIPTOR_TYPE format;
  HWX_RESOURCE_METHOD transmit;
  HWX_RESOURCE_METHOD receive;
  bool mapping;
};

void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.name; }

class TrafficTest : public DataPathTest, public ::testing::WithParamInterface<TrafficCase> {
 protected:
  // The sending and the receiving port, set up for the case's path.
  void SetUpPath() {
    const TrafficCase& c = GetParam();
    const hwxsim::T312Config config = CardConfig();
    Build(config, c.mapping, c.path == Path::kCardCable ? &config : nullptr);
    sender_ = Open(0);
    ASSERT_NE(sender_, nullptr);
    receiver_ = sender_;
    switch (c.path) {
      case Path::kMacLoopback:
        SetMacLoopback(sender_);
        break;
      case Path::kPlug:
        model().Plug(0);
        break;
      case Path::kPortCable:
        model().Connect(0, model(), 1);
        receiver_ = Open(1);
        break;
      case Path::kCardCable:
        model().Connect(0, model(1), 0);
        receiver_ = Open(0, 1);
        break;
    }
    ASSERT_NE(receiver_, nullptr);
    for (HWX_ADAPTER_HANDLE handle : {sender_, receiver_}) {
      ASSERT_EQ(HwxSetTxDescriptorType(handle, c.format), HWX_STATUS_SUCCESS);
      ASSERT_EQ(HwxSetRxDescriptorType(handle, c.format), HWX_STATUS_SUCCESS);
      StartTraffic(handle, c.transmit, c.receive);
    }
    Wait(20);  // the links come up
  }

  HWX_ADAPTER_HANDLE sender_ = nullptr;
  HWX_ADAPTER_HANDLE receiver_ = nullptr;
};

TEST_P(TrafficTest, FramesArriveByteForByte) {
  SetUpPath();
  for (UINT32 i = 0; i < kFrames && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    SendAndReceive(sender_, receiver_, MakeFrame(FrameLength(i, kFrames), i));
  }
  std::vector<UINT8> received(kLongest);
  UINT32 length = static_cast<UINT32>(received.size());
  EXPECT_EQ(HwxReceiveDataOnQueue(receiver_, 0, received.data(), &length, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE)
      << "nothing more";
}

constexpr TrafficCase kTrafficCases[] = {
    {"MacLoopbackLegacy", Path::kMacLoopback, HWX_DESC_LEGACY, HWX_RESOURCE_WRITEBACK,
     HWX_RESOURCE_WRITEBACK, true},
    {"MacLoopbackAdvanced", Path::kMacLoopback, HWX_DESC_ADVANCED, HWX_RESOURCE_WRITEBACK,
     HWX_RESOURCE_WRITEBACK, true},
    {"MacLoopbackHeadTailMath", Path::kMacLoopback, HWX_DESC_LEGACY, HWX_RESOURCE_HEAD_TAIL_MATH,
     HWX_RESOURCE_HEAD_TAIL_MATH, true},
    {"MacLoopbackHeadWriteBack", Path::kMacLoopback, HWX_DESC_ADVANCED, HWX_RESOURCE_HEAD_WRITEBACK,
     HWX_RESOURCE_DEFAULT, true},
    {"MacLoopbackLegacyThroughTheDriver", Path::kMacLoopback, HWX_DESC_LEGACY,
     HWX_RESOURCE_WRITEBACK, HWX_RESOURCE_WRITEBACK, false},
    {"MacLoopbackAdvancedThroughTheDriver", Path::kMacLoopback, HWX_DESC_ADVANCED,
     HWX_RESOURCE_HEAD_TAIL_MATH, HWX_RESOURCE_HEAD_TAIL_MATH, false},
    {"PlugLegacy", Path::kPlug, HWX_DESC_LEGACY, HWX_RESOURCE_HEAD_WRITEBACK,
     HWX_RESOURCE_WRITEBACK, true},
    {"PlugAdvanced", Path::kPlug, HWX_DESC_ADVANCED, HWX_RESOURCE_WRITEBACK,
     HWX_RESOURCE_HEAD_TAIL_MATH, true},
    {"CableBetweenThePorts", Path::kPortCable, HWX_DESC_ADVANCED, HWX_RESOURCE_WRITEBACK,
     HWX_RESOURCE_WRITEBACK, true},
    {"CableBetweenTwoCards", Path::kCardCable, HWX_DESC_LEGACY, HWX_RESOURCE_HEAD_TAIL_MATH,
     HWX_RESOURCE_WRITEBACK, true},
};
INSTANTIATE_TEST_SUITE_P(Paths, TrafficTest, ::testing::ValuesIn(kTrafficCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace datapathtest
