// Module 4's transmit, receive and statistics on the simulated T601 with
// its PHY in loopback: frames sent, confirmed and received with their
// bytes, loads into one pool buffer, the ring's last slot, receives that
// copy nothing, the exhausted pool, queue selection, the filters and the
// counters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "module4/prav_i.h"
#include "module4/prav_txrx.h"
#include "pravtest.h"
#include "txpool_i.h"

namespace {

using namespace pravtest;
using ::testing::Each;
using ::testing::ElementsAre;

constexpr uint64_t kSendOne = 1u << 24 | 0x800000 | 16;  // port 0's NIC queue pair
constexpr uint64_t kPostOne = 1u << 24 | 16;

// A frame to the broadcast address or to a unicast one, its bytes after the
// addresses counting from seed.
std::vector<UINT8> TestFrame(size_t length, UINT8 seed, bool broadcast = false) {
  std::vector<UINT8> frame(length);
  std::iota(frame.begin(), frame.end(), seed);
  const UINT8 destination[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  for (size_t i = 0; i < 6; ++i) frame[i] = broadcast ? 0xFF : destination[i];
  return frame;
}

prav_hw_stats Statistics(HWX_ADAPTER_HANDLE handle) {
  prav_hw_stats stats{};
  EXPECT_EQ(HwxGetAdapterStatistics(handle, &stats, sizeof stats), HWX_STATUS_SUCCESS);
  return stats;
}

class Module4TxRx : public PravTrafficTest {};

// A thousand frames of sizes 60 to 1,059 go out confirmed, come back with
// their bytes, and the counters show them once and then clear.
TEST_F(Module4TxRx, FramesGoOutConfirmedAndComeBackWithTheirBytesAndCounters) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  uint64_t octets = 0;
  uint64_t broadcasts = 0;
  for (UINT32 i = 0; i < 1000; ++i) {
    const bool broadcast = i % 4 == 0;
    std::vector<UINT8> frame = TestFrame(60 + i, static_cast<UINT8>(i), broadcast);
    ASSERT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), static_cast<UINT32>(frame.size()),
                                     nullptr),
              HWX_STATUS_SUCCESS)
        << i;
    std::vector<UINT8> received(2048);
    UINT32 length = static_cast<UINT32>(received.size());
    ASSERT_EQ(HwxReceiveDataOnQueue(handle, 0, received.data(), &length, nullptr),
              HWX_STATUS_SUCCESS)
        << i;
    received.resize(length);
    ASSERT_EQ(received, frame) << i;
    octets += frame.size() + 4;
    broadcasts += broadcast ? 1 : 0;
  }
  const prav_hw_stats stats = Statistics(handle);
  EXPECT_EQ(stats.gptc, 1000u);
  EXPECT_EQ(stats.tpt, 1000u);
  EXPECT_EQ(stats.gprc, 1000u);
  EXPECT_EQ(stats.tpr, 1000u);
  EXPECT_EQ(stats.gotc, octets);
  EXPECT_EQ(stats.gorc, octets);
  EXPECT_EQ(stats.bptc, broadcasts);
  EXPECT_EQ(stats.bprc, broadcasts);
  EXPECT_EQ(stats.crcerrs, 0u);
  // The record adds up until it is cleared; the registers cleared when read.
  EXPECT_EQ(Statistics(handle).gptc, 1000u);
  ASSERT_EQ(HwxClearAdapterStatistics(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Statistics(handle).gptc, 0u);
  EXPECT_EQ(Statistics(handle).gorc, 0u);
  // Every pool buffer is free again.
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle), handle->TxControl.Count);
}

// Ten packets of 64 bytes from a 256-byte buffer go into one pool buffer in
// turn (offsets 0, 64, 128, 192, 0, ...), so every entry sends the last
// one copied: bytes 64-127.
TEST_F(Module4TxRx, LoadedPacketsAllSendTheLastOneCopied) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> data = TestFrame(256, 0);
  UINT32 count = 10;
  ASSERT_EQ(HwxLoadPackets(handle, 0, data.data(), 256, 64, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 10u);
  const auto* qp = static_cast<const PRAV_SW_QP_CONTEXT*>(_HwxPravInterface(handle)->QpSwContext);
  const auto* ring = static_cast<const prav_sq_wqe*>(qp->SQ.BaseVirtual);
  for (UINT32 slot = 1; slot < 10; ++slot) EXPECT_EQ(ring[slot].frag0_addr, ring[0].frag0_addr);
  EXPECT_EQ(qp->SQ.Tail, 10u);
  machine_.log().Clear();
  EXPECT_THAT(Doorbells(), ElementsAre()) << "a load sends nothing";
  ASSERT_EQ(HwxTransmitPackets(handle, 0, nullptr, 0, 0, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 10u);
  EXPECT_THAT(Doorbells(), Each(kSendOne));
  const std::vector<UINT8> last(data.begin() + 64, data.begin() + 128);
  for (UINT32 packet = 0; packet < 10; ++packet) {
    std::vector<UINT8> received(128);
    UINT32 length = 128;
    ASSERT_EQ(HwxReceiveDataOnQueue(handle, 0, received.data(), &length, nullptr),
              HWX_STATUS_SUCCESS)
        << packet;
    received.resize(length);
    EXPECT_EQ(received, last) << packet;
  }
}

// A count of the ring's size posts one less; what the ring still holds goes
// with the next doorbell.
TEST_F(Module4TxRx, TransmittingAWholeRingPostsOneLess) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> data = TestFrame(64, 0);
  UINT32 count = 32;
  machine_.log().Clear();
  ASSERT_EQ(HwxTransmitPackets(handle, 0, data.data(), 64, 64, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(Doorbells().size(), 31u);
  UINT32 pending = 0;
  ASSERT_EQ(HwxGetReceiveResourceCountOnQueue(handle, 0, &pending), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pending, 30u) << "30 receive entries were posted";
}

// A receive with a length of 0 takes the frame without copying it and
// hands the entry back; the next frame arrives as usual.
TEST_F(Module4TxRx, AReceiveOfLengthZeroConsumesAndReposts) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> frame = TestFrame(100, 7);
  ASSERT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), 100, nullptr), HWX_STATUS_SUCCESS);
  machine_.log().Clear();
  UINT8 untouched[8] = {};
  UINT32 length = 0;
  ASSERT_EQ(HwxReceiveDataOnQueue(handle, 0, untouched, &length, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(length, 0u);
  EXPECT_THAT(untouched, Each(0));
  EXPECT_THAT(Doorbells(), ElementsAre(kPostOne));
  UINT32 pending = 0;
  ASSERT_EQ(HwxGetReceiveResourceCountOnQueue(handle, 0, &pending), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pending, 0u);
  // Nothing more has come: the wait gives up after its 500 tries.
  length = 100;
  std::vector<UINT8> received(100);
  EXPECT_EQ(HwxReceiveDataOnQueue(handle, 0, received.data(), &length, nullptr),
            HWX_STATUS_INITIALIZATION_FAILED);
  ASSERT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), 100, nullptr), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxReceiveDataOnQueue(handle, 0, received.data(), &length, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(received, frame);
}

// With every pool buffer held by an unconfirmed send, another send answers
// "Resource is unavailable" and posts nothing.
TEST_F(Module4TxRx, AnExhaustedPoolRefusesTheSendWithNothingPosted) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  std::vector<UINT8> frame = TestFrame(64, 0);
  const UINT32 buffers = handle->TxControl.Count;
  for (UINT32 i = 0; i < buffers; ++i)
    ASSERT_EQ(_HwxPravTransmitDataOnQueueBase(handle, 0, frame.data(), 64, 0), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxGetTransmitBufferCount(handle), 0u);
  const auto* qp = static_cast<const PRAV_SW_QP_CONTEXT*>(_HwxPravInterface(handle)->QpSwContext);
  const UINT32 tail = qp->SQ.Tail;
  machine_.log().Clear();
  EXPECT_EQ(_HwxPravTransmitDataOnQueueBase(handle, 0, frame.data(), 64, 0),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), 64, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_THAT(Doorbells(), ElementsAre());
  EXPECT_EQ(qp->SQ.Tail, tail);
  EXPECT_EQ(qp->UnackedSqWqes, buffers);
  // A load finds no free resources: nothing loaded.
  UINT32 count = 4;
  EXPECT_EQ(HwxLoadPackets(handle, 0, frame.data(), 64, 64, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(qp->SQ.Tail, tail);
}

TEST_F(Module4TxRx, StatisticsNeedTheWholeRecordBeforeAValidHandle) {
  HWX_ADAPTER_HANDLE handle = StartedInLoopback();
  ASSERT_NE(handle, nullptr);
  auto* bogus = reinterpret_cast<HWX_ADAPTER_HANDLE>(&handle);
  struct Case {
    HWX_ADAPTER_HANDLE handle;
    UINT32 bytes;
    HWX_STATUS status;
  };
  const Case cases[] = {
      {handle, 151, HWX_STATUS_NOT_ENOUGH_SPACE},
      {bogus, 151, HWX_STATUS_NOT_ENOUGH_SPACE},
      {bogus, 152, HWX_STATUS_INVALID_ADAPTER_HANDLE},
      {handle, 152, HWX_STATUS_SUCCESS},
  };
  for (const Case& c : cases) {
    UINT8 buffer[160] = {};
    EXPECT_EQ(_HwxPravGetAdapterStatistics(c.handle, buffer, c.bytes), c.status) << c.bytes;
  }
}

TEST_F(Module4TxRx, QueueSelectionCountsAndFilters) {
  Cards();
  HWX_ADAPTER_HANDLE handle = OpenForTraffic();
  ASSERT_NE(handle, nullptr);
  UINT32 amount = 7;
  // Before start there are no queue-pair records.
  EXPECT_EQ(_HwxPravGetTxResourceAllocationAmount(handle, &amount), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(amount, 0u);
  EXPECT_EQ(_HwxPravSetCurrentTxQueue(handle, 0), HWX_STATUS_INVALID_PARAMETER);
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPravGetTxResourceAllocationAmount(handle, &amount), HWX_STATUS_SUCCESS);
  EXPECT_EQ(amount, 32u);
  EXPECT_EQ(_HwxPravGetRxResourceAllocationAmount(handle, &amount), HWX_STATUS_SUCCESS);
  EXPECT_EQ(amount, 32u);
  EXPECT_EQ(HwxGetTxQueueCount(handle), 1u);
  EXPECT_EQ(_HwxPravSetCurrentTxQueue(handle, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxPravSetCurrentRxQueue(handle, 1), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxPravSetCurrentTxQueue(handle, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPravSetCurrentRxQueue(handle, 0), HWX_STATUS_SUCCESS);

  struct Mode {
    UINT32 bits;
    std::vector<uint32_t> filters;  // 0x6030, 0x6020, 0x6028, 0x6018
  };
  const Mode modes[] = {{0, {0, 0, 0, 0}}, {4, {1, 0, 0, 0}}, {2, {0, 1, 1, 0}}, {7, {1, 1, 1, 1}}};
  for (const Mode& mode : modes) {
    model_->indexed().Poke(0x6018, 0x55);
    ASSERT_EQ(_HwxPravSetPromiscuousMode(handle, mode.bits), HWX_STATUS_SUCCESS);
    EXPECT_EQ((std::vector<uint32_t>{Indexed(0x6030), Indexed(0x6020), Indexed(0x6028),
                                     Indexed(0x6018)}),
              mode.filters)
        << mode.bits;
  }
  ASSERT_EQ(_HwxPravSetupRxDefaults(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x5800), 0x10002u);
  ASSERT_EQ(_HwxPravSetStoreBadPacket(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x5800), 0u);
  ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Indexed(0x2000), 1u);
  EXPECT_EQ(Indexed(0x200C), 1u);
}

}  // namespace
