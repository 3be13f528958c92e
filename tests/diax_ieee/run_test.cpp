// Runs: set-up, traffic until the stop flag (raised by a platform timer on
// the virtual clock), the stop; and the families without a set-up.
#include <gmock/gmock.h>

#include <set>

#include "ieeetest.h"

namespace {

using hwxsim::MdioDevice;
using ieeetest::family;
using ieeetest::IeeeTest;
using ieeetest::k10Or100;
using ieeetest::k1G;
using ieeetest::StopAfter;

constexpr UINT32 kPlainPhy = 0x02A80000;
// No module claims the device while the test family stands in for this one.
constexpr UINT32 kUnservedModule = 2;

// Type 12 on the 10/100 family: 64-byte raw frames of incrementing
// payload, 100 Mb/s full duplex forced, until the stop; then the test bits
// are cleared and the units are on again.
TEST_F(IeeeTest, Type12SendsIncrementingFramesAt100FullDuplex) {
  Open(k10Or100, kPlainPhy);
  node_->DiagsStats.PacketsSent = 7;
  DIAX_STOP_FLAG stop = 0;
  {
    StopAfter timer(&stop, 255);  // 250 ms for the link, then 5 ms of frames
    EXPECT_EQ(IeeeRunTest(node_, 12, &stop), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u) << "statistics cleared first";
  ASSERT_EQ(family.linkResets.size(), 1u);
  EXPECT_EQ(family.linkResets[0].ForcedSpeedDuplex, HWX_SPEED_DUPLEX_100_FULL);
  EXPECT_EQ(family.linkResets[0].AutoNegEnabled, FALSE);
  EXPECT_EQ(family.events,
            (std::vector<std::string>{"reset link", "transmit on", "transmit on", "receive on"}));
  EXPECT_GE(family.frames.size(), 30u);  // one per 100 us of the 5 ms
  EXPECT_LE(family.frames.size(), 50u);
  for (const std::vector<UINT8>& frame : family.frames) {
    ASSERT_EQ(frame.size(), 64u);
    EXPECT_EQ(frame, family.frames.front());
    for (size_t i = 0; i < frame.size(); ++i)
      EXPECT_EQ(frame[i], i) << "a raw frame is its payload";
  }
  EXPECT_EQ(phy().Get(MdioDevice::kClause22, 17), 0x0000) << "test bits cleared by the stop";
  EXPECT_EQ(PhyWrites().back(), (ieeetest::PhyWrite{17, 0x0000}));
}

// A random payload is built anew after each frame that went; a refused
// frame is tried again 100 us later.
TEST_F(IeeeTest, RandomPayloadIsRebuiltAfterEachSend) {
  Open(k10Or100, kPlainPhy);
  family.refusedTransmits = 3;
  DIAX_STOP_FLAG stop = 0;
  {
    StopAfter timer(&stop, 253);
    EXPECT_EQ(IeeeRunTest(node_, 2, &stop), HWX_STATUS_SUCCESS);
  }
  ASSERT_GE(family.frames.size(), 10u);
  const std::set<std::vector<UINT8>> distinct(family.frames.begin(), family.frames.end());
  EXPECT_EQ(distinct.size(), family.frames.size());
  for (const std::vector<UINT8>& frame : family.frames) EXPECT_EQ(frame.size(), 512u);
  EXPECT_EQ(family.linkResets[0].ForcedSpeedDuplex, HWX_SPEED_DUPLEX_10_HALF);
}

// The frame is built into a buffer of the builder's full size: a record
// whose PacketSize is below the test frame's header still sends whole
// headers.
TEST_F(IeeeTest, FramesShorterThanTheirHeaderGoOutAsTheWholeHeader) {
  Open(k10Or100, kPlainPhy);
  IEEE_TEST_PARAMETERS parameters{};
  parameters.TrafficMode = IEEE_TRAFFIC_FRAMES;
  parameters.PacketType = DIAX_PACKET_TYPE_NORMAL;
  parameters.PacketSize = 10;
  DIAX_STOP_FLAG stop = 0;
  {
    StopAfter timer(&stop, 2);
    EXPECT_EQ(IeeeTransmitReceive(node_, &parameters, &stop), HWX_STATUS_SUCCESS);
  }
  ASSERT_FALSE(family.frames.empty());
  for (const std::vector<UINT8>& frame : family.frames)
    EXPECT_EQ(frame.size(), sizeof(DIAX_NORMAL_PACKET_HEADER));
}

// Without its frame buffer the traffic answers 0xC86A2013 and sends
// nothing; the run still waits for the stop flag and stops the test.
TEST_F(IeeeTest, WithoutAFrameBufferTheRunStillWaitsAndStops) {
  Open(k10Or100, kPlainPhy);
  machine_.RefuseAllocations(DIAX_FRAME_BUFFER_BYTES);
  IEEE_TEST_PARAMETERS parameters{};
  parameters.TrafficMode = IEEE_TRAFFIC_FRAMES;
  DIAX_STOP_FLAG stop = 0;
  {
    StopAfter timer(&stop, 5);
    EXPECT_EQ(IeeeTransmitReceive(node_, &parameters, &stop),
              HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(stop, 1u) << "returned only once the stop flag was raised";
  }
  {
    StopAfter timer(&stop, 300);
    EXPECT_EQ(IeeeRunTest(node_, 12, &stop), HWX_STATUS_SUCCESS);
    EXPECT_EQ(stop, 1u);
  }
  EXPECT_TRUE(family.frames.empty());
  EXPECT_EQ(phy().Get(MdioDevice::kClause22, 17), 0x0000) << "test bits cleared by the stop";
}

struct TrafficCase {
  UINT32 mode;
  std::vector<std::string> events;
};

TEST_F(IeeeTest, TrafficModesSwitchTheirUnit) {
  Open(k1G, kPlainPhy);
  const TrafficCase cases[] = {
      {IEEE_TRAFFIC_NONE, {}},
      {IEEE_TRAFFIC_TRANSMITTER_ON, {"transmit on"}},
      {IEEE_TRAFFIC_RECEIVER_ON, {"receive on"}},
      {0, {}},
  };
  for (const TrafficCase& c : cases) {
    SCOPED_TRACE(c.mode);
    family.events.clear();
    IEEE_TEST_PARAMETERS parameters{};
    parameters.TrafficMode = c.mode;
    DIAX_STOP_FLAG stop = 1;
    EXPECT_EQ(IeeeTransmitReceive(node_, &parameters, &stop), HWX_STATUS_SUCCESS);
    EXPECT_EQ(family.events, c.events);
    EXPECT_TRUE(family.frames.empty());
  }
}

// Type 0 stops whatever runs: the test mode a set-up left in register 9 is
// cleared.
TEST_F(IeeeTest, Type0StopsWhateverRuns) {
  Open(k1G, 0x01410CC0);
  IEEE_TEST_PARAMETERS parameters{};
  ASSERT_EQ(IeeeSetupTest(node_, 17, &parameters), HWX_STATUS_SUCCESS);
  ASSERT_EQ(phy().Get(MdioDevice::kClause22, 9) >> 13, 2);
  DIAX_STOP_FLAG stop = 0;
  {
    StopAfter timer(&stop, 2);
    EXPECT_EQ(IeeeRunTest(node_, 0, &stop), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(phy().Get(MdioDevice::kClause22, 9) >> 13, 0);
  EXPECT_TRUE(family.frames.empty());
}

// A serial-link run whose set-up fails stops at once, without waiting for a
// stop flag that never comes.
TEST_F(IeeeTest, SerialLinkRunWithAFailedSetUpStopsAtOnce) {
  Open(k10Or100, kPlainPhy);
  phy().Set(MdioDevice::kClause22, 17, 0xFFFF);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(IeeeHssRunTest(node_, 16, 0x12, 0x34, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(phy().Get(MdioDevice::kClause22, 17), 0x27FD);
  EXPECT_EQ(stop, 0u);
}

TEST_F(IeeeTest, FamiliesWithoutTestModesAnswerNotImplemented) {
  Open(k1G, kPlainPhy);
  family.module = kUnservedModule;
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(IeeeHssRunTest(node_, 31, 1, 2, &stop), HWX_STATUS_NOT_IMPLEMENTED);
  {
    StopAfter timer(&stop, 2);
    EXPECT_EQ(IeeeRunTest(node_, 12, &stop), HWX_STATUS_NOT_IMPLEMENTED);
  }
  EXPECT_TRUE(PhyWrites().empty());
  EXPECT_TRUE(family.linkResets.empty());
  EXPECT_EQ(DiaxPerformIeeeTest(nullptr, 12, &stop), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(IeeeRunTest(node_, 12, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// The families' rows: a family with two rows would have the second shadowed,
// and a row without its set-up or stop would crash a run.
TEST(IeeeFamiliesTest, EveryFamilyHasOneRowWithItsSetUpAndStop) {
  std::set<UINT32> families;
  for (const IEEE_FAMILY* row : _IeeeFamilies()) {
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(families.insert(row->Family).second) << "family " << row->Family;
    EXPECT_NE(row->SetupTest, nullptr) << "family " << row->Family;
    EXPECT_NE(row->StopTest, nullptr) << "family " << row->Family;
    EXPECT_EQ(row->GetLanes == nullptr, row->SetLanes == nullptr) << "family " << row->Family;
  }
}

}  // namespace
