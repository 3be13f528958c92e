// The first 10G family's rings, frames, resource counts, FIFO window and
// statistics on a simulated T301, through the real module 2 and the device
// API, with the kernel support driver for DMA memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "hwx/hwxtxrx.h"
#include "hwxsim/kerneldriver.h"
#include "module2/olsk_i.h"
#include "module2/sedn_hw.h"
#include "module2/sedn_regs.h"
#include "t301test.h"

namespace olsk_txrx {

constexpr UINT32 kFullInit = HWX_INIT_FLAG_TXRX;

// Builds a frame for the card's own address, with the seed as the last byte of the source address
// and type 0x0800. The size must be at least 14, because the header is copied without a check.
std::vector<UINT8> Frame(size_t bytes, UINT8 seed) {
  std::vector<UINT8> frame(bytes);
  const UINT8 header[14] = {0x02, 0x1F, 0x3A, 0x01, 0x00, 0x00, 0x02, 0, 0, 0, 0, seed, 0x08, 0};
  std::memcpy(frame.data(), header, sizeof header);
  // The payload depends on seed and position, so a mixed-up or shifted frame fails the comparison.
  // With seed 7, byte 14 is 21 + 70 = 91; larger sums keep their low 8 bits.
  for (size_t i = sizeof header; i < bytes; ++i) frame[i] = static_cast<UINT8>(seed * 3 + i * 5);
  return frame;
}

// OpenForTraffic has to come first, since the other helpers work on the handle it stores. Frames
// then go out through Send, or through the API directly, simulated time is moved on with Wait, and
// Receive takes them back. Tx and Rx give the module's own ring records for checks the API does
// not offer.
class TxRxTest : public t301test::T301Test {
 protected:
  // The card opened for traffic: started, in MAC loopback with both units
  // on unless said otherwise.
  void OpenForTraffic(bool loopback = true, const hwxsim::T301Config& config = {}) {
    Add(config, 8);
    machine_.kernelDriver().Install();
    Start({0, 0, 0});
    handle_ = Open(kFullInit);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
    if (loopback) {
      ASSERT_TRUE(sedn_set_loopback_mode(Hw(handle_), sedn_lbm_mac));
    }
    ASSERT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  }
  // Rings of the amount in place of the start's, programmed again.
  void Rings(UINT32 amount) {
    HwxFreeTransmitResources(handle_);
    HwxFreeReceiveResources(handle_);
    ASSERT_EQ(HwxAllocateTransmitResources(handle_, amount, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxAllocateReceiveResources(handle_, amount, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxOlskSetupTxRxResources(handle_), HWX_STATUS_SUCCESS);
  }
  // The frame is taken by value, so callers can pass a constant or temporary one while the call
  // gets a pointer to writable data.
  HWX_STATUS Send(std::vector<UINT8> frame, UINT32 timeout = 0) {
    return HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(),
                                            static_cast<UINT32>(frame.size()), timeout, nullptr);
  }
  // The length goes in as the size of the buffer and comes back as the size of the frame. Any
  // failure returns an empty vector, so a test that needs the reason passes a status pointer.
  std::vector<UINT8> Receive(HWX_STATUS* status = nullptr) {
    std::vector<UINT8> frame(16384);
    UINT32 length = static_cast<UINT32>(frame.size());
    const HWX_STATUS result = HwxReceiveDataOnQueue(handle_, 0, frame.data(), &length, nullptr);
    if (status != nullptr) *status = result;
    frame.resize(result == HWX_STATUS_SUCCESS ? length : 0);
    return frame;
  }
  // The clock counts nanoseconds, so this is one simulated millisecond.
  void Wait() { machine_.clock().Advance(1000000); }
  SEDN_TX_CONTROL_STRUCT& Tx() { return _HwxOlskInterface(handle_)->TxControl; }
  SEDN_RX_CONTROL_STRUCT& Rx() { return _HwxOlskInterface(handle_)->RxControl; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(TxRxTest, AllocationRoundsToEightKeepsWhatExistsAndFreesAll) {
  OpenForTraffic(false);
  struct Case {
    UINT32 amount;
    UINT32 descriptors;
  };
  // An amount is rounded up to a multiple of 8, so 10 becomes 16 and 8 stays. Both 0 and
  // 0xFFFFFFFF give the default of 64.
  for (const Case test : {Case{10, 16}, Case{0, 64}, Case{0xFFFFFFFF, 64}, Case{8, 8}}) {
    SCOPED_TRACE(test.amount);
    HwxFreeTransmitResources(handle_);
    HwxFreeReceiveResources(handle_);
    EXPECT_EQ(Tx().TxDescVirtual, nullptr);
    EXPECT_EQ(Tx().TxBuffersVirtual, nullptr);
    EXPECT_EQ(Rx().RxNumBuffers, 0u);
    ASSERT_EQ(HwxAllocateTransmitResources(handle_, test.amount, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxAllocateReceiveResources(handle_, test.amount, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Tx().TxDescCount, test.descriptors);
    EXPECT_EQ(Tx().TxBuffersCount, test.descriptors);
    EXPECT_EQ(Rx().RxDescCount, test.descriptors);
    EXPECT_EQ(Rx().RxNumBuffers, test.descriptors);
    UINT32 amount = 0;
    EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle_, &amount), HWX_STATUS_SUCCESS);
    EXPECT_EQ(amount, test.descriptors);
  }
  void* ring = Tx().TxDescVirtual;
  // Asking for 40 while a ring of 8 exists succeeds and changes nothing. Success therefore does
  // not mean that the ring has the size asked for.
  ASSERT_EQ(HwxAllocateTransmitResources(handle_, 40, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Tx().TxDescVirtual, ring) << "the ring that exists is kept";
  EXPECT_EQ(Tx().TxDescCount, 8u);
}

TEST_F(TxRxTest, AFrameInMacLoopbackIsReceivedWholeAndSeenInTheFifoWindow) {
  OpenForTraffic();
  const std::vector<UINT8> frame = Frame(200, 7);
  ASSERT_EQ(Send(frame), HWX_STATUS_SUCCESS);
  Wait();
  UINT32 waiting = 0;
  EXPECT_EQ(HwxGetReceiveResourceCount(handle_, &waiting), HWX_STATUS_SUCCESS);
  EXPECT_EQ(waiting, 1u);
  EXPECT_EQ(Receive(), frame);
  HWX_STATUS status = 0;
  EXPECT_TRUE(Receive(&status).empty());
  EXPECT_EQ(status, HWX_STATUS_RESOURCE_UNAVAILABLE) << "nothing more";
  // The tail holds the index of the descriptor given back last, here the first of the ring.
  EXPECT_EQ(Peek(SEDN_RDT), 0u) << "the descriptor went back";

  // The receive part from dword 0, the transmit part from its first dword.
  UINT32 start = 0;
  UINT32 end = 0;
  // Window addresses count dwords, not bytes. The end is exclusive: 0x11FFF is the last dword of
  // the transmit part, and 0x12000 is refused below.
  ASSERT_EQ(HwxGetFifoRange(handle_, HWX_FIFO_TYPE_TX, &start, &end), HWX_STATUS_SUCCESS);
  EXPECT_EQ(start, 0x10000u);
  EXPECT_EQ(end, 0x12000u);
  // 50 dwords are the 200 bytes of the frame. In loopback the same frame passes through both
  // parts, so each dword is expected at the same distance from either start.
  for (UINT32 dword = 0; dword < 50; ++dword) {
    UINT32 expected = 0;
    std::memcpy(&expected, frame.data() + 4 * dword, 4);
    UINT32 value = 0;
    ASSERT_EQ(HwxReadFifo32(handle_, dword, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, expected) << dword;
    ASSERT_EQ(HwxReadFifo32(handle_, start + dword, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, expected) << dword;
  }
  UINT32 value = 0;
  EXPECT_EQ(HwxReadFifo32(handle_, 0x12000, &value), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(TxRxTest, ATransmitNeedsMoreThanTwoFreeDescriptorsAndWritesNothingWithout) {
  OpenForTraffic();
  Rings(8);
  // With the unit off no descriptor is ever completed, so the free count can only fall. Six frames
  // bring it from 8 to 2, and the seventh is refused because 2 is not more than 2.
  ASSERT_EQ(HwxSetTransmitUnit(handle_, FALSE), HWX_STATUS_SUCCESS);  // nothing completes
  for (UINT8 n = 0; n < 6; ++n) {
    std::vector<UINT8> frame = Frame(64, n);
    ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr), HWX_STATUS_SUCCESS)
        << int{n};
  }
  std::vector<UINT8> frame = Frame(64, 9);
  EXPECT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(Tx().TxNumDescAvail, 2u);
  EXPECT_EQ(Peek(SEDN_TDT), 6u);
  EXPECT_EQ(Tx().TxNextAvailDesc, 6u);
  std::array<UINT32, 4> slot{};
  // A descriptor takes 16 bytes, so the slot after the six used ones starts at byte 96. It must
  // still be zero, as a refused frame may not leave a half-written descriptor behind.
  HwxKtoUMemcpy(slot.data(), static_cast<UINT8*>(Tx().TxDescVirtual) + 6 * 16, 16);
  EXPECT_EQ(slot, (std::array<UINT32, 4>{})) << "the slot is untouched";

  // Head and tail count what the card has not sent; the unit on sends them.
  UINT32 count = 0;
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, &count), HWX_STATUS_SUCCESS);
  // Head 0 and tail 6 leave 8 - 6 = 2. Once the card has sent everything the head has caught up
  // with the tail, and the whole ring counts as free.
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  Wait();
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 8u);
}

TEST_F(TxRxTest, WriteBackCountingStopsAtTheFirstDescriptorNotDone) {
  OpenForTraffic();
  Rings(16);
  handle_->TxResourceMethod = HWX_RESOURCE_WRITEBACK;
  UINT32 count = 0;
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 16u) << "a clean ring";
  ASSERT_EQ(Send(Frame(64, 1)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 16u) << "the sent one is done";
  ASSERT_EQ(HwxSetTransmitUnit(handle_, FALSE), HWX_STATUS_SUCCESS);
  std::vector<UINT8> frame = Frame(64, 2);
  ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxTransmitDataOnQueue(handle_, 0, frame.data(), 64, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, &count), HWX_STATUS_SUCCESS);
  // Slots 0 to 2 have been used and slot 0 is done. Counting from the next slot, 3 to 15 give 13
  // and slot 0 makes 14; slot 1 is still waiting and ends the count.
  EXPECT_EQ(count, 14u) << "up to the first one waiting";
}

TEST_F(TxRxTest, AConfirmThatNeverSeesItsDoneBitTimesOut) {
  OpenForTraffic();
  model().SetTxNeverDone(true);
  // The time-out tells only that the done bit was not seen. The frame is received below all the
  // same, so a caller that sends it again may deliver it twice.
  EXPECT_EQ(Send(Frame(64, 1), 20), HWX_STATUS_TRANSMIT_TIMEOUT);
  Wait();
  EXPECT_EQ(Receive(), Frame(64, 1)) << "it went nevertheless";
}

TEST_F(TxRxTest, LoadedPacketsLeaveOneDescriptorOfTheRingFree) {
  OpenForTraffic();
  Rings(8);
  std::vector<UINT8> data;
  for (UINT8 n = 0; n < 2; ++n) {
    const std::vector<UINT8> frame = Frame(100, n);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  // The count goes in as the number of packets wanted and comes back as the number loaded. Two
  // frames of 100 bytes are repeated to fill it, so they arrive as 0, 1, 0, 1, 0, 1, 0. Loading
  // stops at 7 of 8, since a full ring would have its tail back at its head and look empty.
  UINT32 count = 8;
  ASSERT_EQ(HwxTransmitPackets(handle_, 0, data.data(), 200, 100, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(Peek(SEDN_TDT), 7u);
  EXPECT_EQ(Tx().TxNextAvailDesc, 7u);
  Wait();
  for (UINT32 n = 0; n < 7; ++n) EXPECT_EQ(Receive(), Frame(100, n % 2)) << n;
}

TEST_F(TxRxTest, StatisticsAccumulateByBlockSizeAndClear) {
  OpenForTraffic();
  ASSERT_EQ(HwxClearAdapterStatistics(handle_), HWX_STATUS_SUCCESS);
  for (UINT8 n = 0; n < 3; ++n) ASSERT_EQ(Send(Frame(100 + n, n)), HWX_STATUS_SUCCESS);
  Wait();
  // Each frame counts with its 4-byte checksum: 303 + 12 = 315 octets.
  const UINT64 octets = 100 + 101 + 102 + 3 * 4;
  std::array<UINT8, 400> tooBig{};
  // The size selects the layout: 336 bytes are 42 values of 64 bits and 480 bytes are 60. A size
  // of 400 fits neither, but the call still collects the card's counters before it refuses.
  EXPECT_EQ(HwxGetAdapterStatistics(handle_, tooBig.data(), 400), HWX_STATUS_NOT_ENOUGH_SPACE);
  std::array<UINT64, SEDN_STATISTICS> statistics{};
  ASSERT_EQ(HwxGetAdapterStatistics(handle_, statistics.data(), 336), HWX_STATUS_SUCCESS);
  EXPECT_EQ(statistics[0], 3u) << "accumulated by the refused read already";
  // Sent and received numbers agree because the loopback returns every frame. They also stay the
  // same from one read to the next, so no read counts a frame twice.
  EXPECT_EQ(statistics[1], 3u);
  EXPECT_EQ(statistics[8], octets);
  EXPECT_EQ(statistics[17], 3u);
  EXPECT_EQ(statistics[25], octets);
  EXPECT_EQ(statistics[16], 0u);
  std::array<UINT64, SEDN_REGISTER_COUNTERS> counters{};
  ASSERT_EQ(HwxGetAdapterStatistics(handle_, counters.data(), 480), HWX_STATUS_SUCCESS);
  EXPECT_EQ(counters[2], 3u);
  EXPECT_EQ(counters[16], octets);
  EXPECT_EQ(counters[26], 3u);
  EXPECT_EQ(counters[42], octets);
  EXPECT_EQ(HwxGetHwStatFailures(handle_), 0u);

  // This frame is still uncollected when the adapter stops. Clearing must drop it too, or it would
  // show up in the next read.
  ASSERT_EQ(Send(Frame(64, 9)), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxStopAdapter(handle_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxClearAdapterStatistics(handle_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxGetAdapterStatistics(handle_, statistics.data(), 336), HWX_STATUS_SUCCESS);
  EXPECT_EQ(statistics, (std::array<UINT64, SEDN_STATISTICS>{})) << "cleared while stopped";
}

// A card that has left the bus: the polls end at once with the answer of a
// time-out (a link reset finds no link, an MDIO read does not wait out its
// cycle), and the release frees every ring and buffer.
TEST_F(TxRxTest, ACardThatVanishedEndsEveryPollAtOnceAndItsReleaseFreesEverything) {
  OpenForTraffic();
  model().SetVanished(0, true);
  sedn_hw* hw = Hw(handle_);
  const uint64_t start = machine_.clock().Now();
  EXPECT_FALSE(sedn_link_reset(hw));
  sedn_read_phy_reg(hw, 0x8000, 0, 1);
  // Eight resets of one poll each and the two MDIO cycles' first waits.
  EXPECT_LT(machine_.clock().Now() - start, 150'000u) << "nanoseconds";
  ASSERT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  // The release has ended the handle's life, so the fixture must not keep it.
  handle_ = nullptr;
  EXPECT_EQ(machine_.kernelDriver().blocks(), 0u);
}

}  // namespace olsk_txrx
