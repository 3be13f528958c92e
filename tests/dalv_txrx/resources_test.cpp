// The 40G queue rings on a simulated card: the records' layout, allocation
// amounts and refused allocations, what a start programs, the 32-byte
// receive form, moving receive resources, the record copies and the
// largest frame.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "txrxtest.h"

namespace {

using dalvtxrxtest::DalvTxRxTest;
using dalvtxrxtest::kQueues;
using dalvtxrxtest::kSlotBytes;
using dalvtxrxtest::QueueRegister;

// The lists below are the expected declaration order of each record. Offsets are compared with
// their neighbours and not with fixed numbers, so a field added between two of them passes, while
// a swapped or moved one fails.
TEST(DalvTxRxRecords, FieldsKeepTheirOrder) {
  const size_t tx[] = {
      offsetof(DALV_TX_CONTROL_STRUCT, TxDescPhysical),
      offsetof(DALV_TX_CONTROL_STRUCT, TxDescVirtual),
      offsetof(DALV_TX_CONTROL_STRUCT, TxDescCache),
      offsetof(DALV_TX_CONTROL_STRUCT, TxDescCount),
      offsetof(DALV_TX_CONTROL_STRUCT, TxOldestUsedDesc),
      offsetof(DALV_TX_CONTROL_STRUCT, TxNextAvailDesc),
      offsetof(DALV_TX_CONTROL_STRUCT, TxNumDescAvail),
      offsetof(DALV_TX_CONTROL_STRUCT, HeadOffset),
      offsetof(DALV_TX_CONTROL_STRUCT, TailOffset),
      offsetof(DALV_TX_CONTROL_STRUCT, BufferIndex),
      offsetof(DALV_TX_CONTROL_STRUCT, TxHeadPhysical),
      offsetof(DALV_TX_CONTROL_STRUCT, TxHeadVirtual),
  };
  const size_t rx[] = {
      offsetof(DALV_RX_CONTROL_STRUCT, RxDescPhysical),
      offsetof(DALV_RX_CONTROL_STRUCT, RxDescVirtual),
      offsetof(DALV_RX_CONTROL_STRUCT, RxDescStored),
      offsetof(DALV_RX_CONTROL_STRUCT, RxDescCount),
      offsetof(DALV_RX_CONTROL_STRUCT, RxDescTailIndex),
      offsetof(DALV_RX_CONTROL_STRUCT, RxDescDoneCount),
      offsetof(DALV_RX_CONTROL_STRUCT, RxBuffersPhysical),
      offsetof(DALV_RX_CONTROL_STRUCT, RxBuffersVirtual),
      offsetof(DALV_RX_CONTROL_STRUCT, RxNumBuffers),
      offsetof(DALV_RX_CONTROL_STRUCT, HeadOffset),
      offsetof(DALV_RX_CONTROL_STRUCT, TailOffset),
      offsetof(DALV_RX_CONTROL_STRUCT, DescriptorType),
  };
  // The index printed on failure is that of the later field of the pair, so 3 in the transmit list
  // means TxDescCount does not follow TxDescCache.
  for (size_t field = 1; field < std::size(tx); ++field) EXPECT_LT(tx[field - 1], tx[field]) << field;
  for (size_t field = 1; field < std::size(rx); ++field) EXPECT_LT(rx[field - 1], rx[field]) << field;
  // Physical addresses must stay 8 bytes wide whatever the size of a pointer in the build, as the
  // order check alone would not notice a narrower field.
  EXPECT_EQ(sizeof(DALV_TX_CONTROL_STRUCT::TxDescPhysical), 8u);
  EXPECT_EQ(sizeof(DALV_TX_CONTROL_STRUCT::TxHeadPhysical), 8u);
  EXPECT_EQ(sizeof(DALV_RX_CONTROL_STRUCT::RxDescPhysical), 8u);
}

// Works on an adapter that is opened but not yet started, so the rings checked here are those the
// allocation calls make. Each round allocates, checks and frees, and the next amount starts from
// queues without rings.
TEST_F(DalvTxRxTest, AmountsPickTheDescriptorAndBufferCounts) {
  HWX_ADAPTER_HANDLE handle = OpenPf({}, false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetTxQueueCount(handle), kQueues);
  EXPECT_EQ(HwxGetRxQueueCount(handle), kQueues);
  // Both 0 and 0xFFFFFFFF pick the default of 64. Otherwise the pool takes the amount as given,
  // while transmit descriptors go up to a multiple of eight: 33 gives 40 and 20 gives 24. Receive
  // takes 33 up to 64 but leaves 20 as it is, so the three counts have to be checked apart.
  const struct {
    UINT32 amount;
    UINT32 pool;  // the transmit-buffer pool's buffers
    UINT32 tx, rx;
  } cases[] = {
      {0, 64, 64, 64}, {0xFFFFFFFF, 64, 64, 64}, {33, 33, 40, 64}, {20, 20, 24, 20}, {96, 96, 96, 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    ASSERT_EQ(HwxAllocateTransmitResources(handle, c.amount, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxAllocateReceiveResources(handle, c.amount, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(handle->TxControl.Count, c.pool);
    UINT32 count = 0;
    EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle, &count), HWX_STATUS_SUCCESS);
    EXPECT_EQ(count, c.tx);
    EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle, &count), HWX_STATUS_SUCCESS);
    EXPECT_EQ(count, c.rx);
    EXPECT_EQ(Rx(handle, 0).RxNumBuffers, c.rx);
    EXPECT_NE(Tx(handle, 0).TxHeadVirtual, nullptr);
    // The head write-back address needs 16-byte alignment, the ring and the receive buffers 4096.
    // Looking at the last buffer covers the spacing too: for evenly spaced buffers its index (63,
    // 19 or 95) is odd, so a spacing that is not a multiple of 4096 would show there.
    EXPECT_EQ(Tx(handle, 0).TxHeadPhysical % 16, 0u);
    EXPECT_EQ(Tx(handle, 0).TxDescPhysical % 4096, 0u);
    EXPECT_EQ(Rx(handle, 0).RxBuffersPhysical[c.rx - 1] % 4096, 0u);
    // Only queue 0 has a ring.
    EXPECT_EQ(Tx(handle, 1).TxDescVirtual, nullptr);
    EXPECT_EQ(Rx(handle, 1).RxDescVirtual, nullptr);
    EXPECT_EQ(HwxFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
    // Freeing must also clear the record and the pool's count, since a stale address would pass
    // for a ring that is still there.
    EXPECT_EQ(Tx(handle, 0).TxDescPhysical, 0u);
    EXPECT_EQ(handle->TxControl.Count, 0u);
  }
  // Counts whose rounding passes 32 bits get no ring.
  EXPECT_EQ(_HwxDalvAllocateTransmitResourcesPerQueue(handle, 0xFFFFFFF9, nullptr, 1),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  // This amount is already a multiple of eight, so it tests the coarser receive rounding: the next
  // multiple of 32 is 2^32, which is 0 in a UINT32. Unchecked, that would ask for a ring of no
  // descriptors.
  EXPECT_EQ(_HwxDalvAllocateReceiveResourcesPerQueue(handle, 0xFFFFFFF0, nullptr, 1),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Tx(handle, 1).TxDescVirtual, nullptr);
  EXPECT_EQ(Tx(handle, 1).TxHeadVirtual, nullptr);
  EXPECT_EQ(Rx(handle, 1).RxDescVirtual, nullptr);
  // Queues past the count are refused.
  EXPECT_EQ(_HwxDalvAllocateTransmitResourcesPerQueue(handle, 0, nullptr, kQueues),
            HWX_STATUS_INVALID_PARAMETER);
  // Queues are numbered from 0, so kQueues itself is the first index past the end and the tightest
  // value to try.
  EXPECT_EQ(HwxReleaseReceiveResourcesPerQueue(handle, kQueues), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  // blocksBefore_ is the fixture's count from before the adapter was opened, so equality means
  // that neither the successful rounds nor the failed allocations left a block behind.
  EXPECT_EQ(Blocks(), blocksBefore_);
}

// Selecting a queue that has no ring allocates one for it. Each case makes one allocation on that
// path fail and checks that the selection reports it, gives back what it already had and leaves
// the queue's record empty.
TEST_F(DalvTxRxTest, ARefusedAllocationLeavesTheQueueWithoutRingAndDisabled) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  const size_t blocks = Blocks();
  const UINT32 queue = 5;
  const struct {
    const char* name;
    // The size is what singles out the allocation to fail, so it has to match the library's own
    // request: 64 entries, the default count, times the size of one entry.
    size_t refused;  // bytes of the library's allocations that cannot be had
    bool transmit;
  } cases[] = {
      {"transmit descriptor copy", 64 * kSlotBytes, true},
      {"transmit buffer indexes", 64 * sizeof(UINT32), true},
      {"receive descriptor copy", 64 * kSlotBytes, false},
      {"receive buffer arrays", 64 * sizeof(UINT64), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the check for enable writes below sees just this selection.
    machine_.log().Clear();
    machine_.RefuseAllocations(c.refused);
    const HWX_STATUS status = c.transmit ? HwxSetCurrentTxQueue(handle, queue)
                                         : HwxSetCurrentRxQueue(handle, queue);
    // Lifted straight after the call, so that the checks, the next case and the final release run
    // with allocations working again.
    machine_.RefuseAllocations(0);
    EXPECT_EQ(status, HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
    // The count was taken with the adapter open, so the blocks it already held are part of it and
    // must still be there.
    EXPECT_EQ(Blocks(), blocks) << "the ring and whatever else was had went back";
    const UINT32 enable = QueueRegister(c.transmit ? dalvtxrxtest::kTxEnable
                                                   : dalvtxrxtest::kRxEnable,
                                        queue);
    EXPECT_TRUE(Writes(enable).empty()) << "a queue without a ring is not enabled";
    // Starts at 1 so that the check for 0 after the branches proves the failing call wrote the
    // count.
    UINT32 count = 1;
    if (c.transmit) {
      EXPECT_EQ(Tx(handle, queue).TxDescPhysical, 0u);
      EXPECT_EQ(Tx(handle, queue).TxDescVirtual, nullptr);
      EXPECT_EQ(Tx(handle, queue).TxDescCache, nullptr);
      EXPECT_EQ(Tx(handle, queue).BufferIndex, nullptr);
      // Setting up a queue directly must also refuse an empty record, or the card would be given a
      // ring at address 0.
      EXPECT_EQ(_HwxDalvSetupTransmitStructuresPerQueue(handle, &Tx(handle, queue), queue),
                HWX_STATUS_RESOURCE_UNAVAILABLE);
      EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
    } else {
      EXPECT_EQ(Rx(handle, queue).RxDescPhysical, 0u);
      EXPECT_EQ(Rx(handle, queue).RxDescVirtual, nullptr);
      EXPECT_EQ(Rx(handle, queue).RxBuffersVirtual, nullptr);
      EXPECT_EQ(Rx(handle, queue).RxNumBuffers, 0u);
      // The call names no queue. Queue 0 still has its receive ring, so this answer shows that
      // queue 5 became the current queue although its allocation failed.
      EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
    }
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocksBefore_);
}

// Starts and stops the same adapter twice, with a different transmit method and offload each time,
// and reads the queue contexts back from the simulated card to see what the start wrote there.
TEST_F(DalvTxRxTest, StartProgramsTransmitQueuesWithRingsAndReceiveQueueZero) {
  HWX_ADAPTER_HANDLE handle = OpenPf({}, false, 1);
  ASSERT_NE(handle, nullptr);
  const struct {
    HWX_RESOURCE_METHOD method;
    HWX_OFFLOAD_CAPABILITIES offloads;
    UINT8 headWriteBack, timesync;
  } cases[] = {
      {HWX_RESOURCE_WRITEBACK, HWX_OFFLOAD_CAPABILITIES{}, 0, 0},
      {HWX_RESOURCE_HEAD_WRITEBACK, HWX_OFFLOAD_TIMESYNC, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    machine_.log().Clear();
    // Both settings are read when the queues are set up, so they have to be in place before the
    // start; the stop at the end of the round lets the next start program them afresh.
    handle->TxResourceMethod = c.method;
    handle->OffloadInfo.EnabledOffload = c.offloads;
    ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    const DALV_TX_CONTROL_STRUCT& tx = Tx(handle, 0);
    ASSERT_NE(tx.TxDescVirtual, nullptr);
    EXPECT_EQ(tx.TxNumDescAvail, 64u);
    for (UINT32 slot = 0; slot < tx.TxDescCount; ++slot)
      EXPECT_EQ(tx.BufferIndex[slot], HWX_NO_TX_BUFFER);
    // Queue type 2 of PF 1; the queues without a ring are left alone.
    EXPECT_EQ(Writes(QueueRegister(dalvtxrxtest::kTxControl, 0), 1),
              std::vector<uint32_t>{1 << 2 | 2});
    EXPECT_TRUE(Writes(QueueRegister(dalvtxrxtest::kTxControl, 1), 1).empty());
    EXPECT_EQ(Writes(dalvtxrxtest::kTxTail, 1), std::vector<uint32_t>{0});
    EXPECT_EQ(Writes(dalvtxrxtest::kTxHead, 1), std::vector<uint32_t>{0});
    dalv_hmc_obj_txq txq{};
    ASSERT_EQ(dalv_get_lan_tx_queue_context(&hw(handle), 0, &txq), DALV_SUCCESS);
    // The context holds the ring's address in units of 128 bytes. The ring is aligned to 4096, so
    // the division loses nothing.
    EXPECT_EQ(txq.base, tx.TxDescPhysical / 128);
    EXPECT_EQ(txq.qlen, 64);
    EXPECT_EQ(txq.rdylist, dalv(handle).VsiCtx.info.qs_handle[0]);
    EXPECT_EQ(txq.head_wb_ena, c.headWriteBack);
    // Without head write-back the address must be 0, even though the record may hold a block for
    // it.
    EXPECT_EQ(txq.head_wb_addr, c.headWriteBack ? tx.TxHeadPhysical : 0);
    EXPECT_EQ(txq.timesync_ena, c.timesync);

    const DALV_RX_CONTROL_STRUCT& rx = Rx(handle, 0);
    ASSERT_NE(rx.RxDescVirtual, nullptr);
    for (UINT32 slot = 0; slot < rx.RxDescCount; ++slot) {
      EXPECT_EQ(rx.RxDescVirtual[slot].LowPart.QuadPart, rx.RxBuffersPhysical[slot]);
      EXPECT_EQ(rx.RxDescVirtual[slot].HighPart.QuadPart, 0u);
    }
    // The tail is reset to 0 and then moved to the last slot, 64 - 1 = 63. It stops one short of
    // the full count because a tail that came round to the head would make the ring look empty.
    EXPECT_EQ(Writes(dalvtxrxtest::kRxTail, 1), (std::vector<uint32_t>{0, 63}));
    EXPECT_EQ(rx.TailOffset, 63u);
    EXPECT_EQ(Rx(handle, 1).RxDescVirtual, nullptr);
    dalv_hmc_obj_rxq rxq{};
    ASSERT_EQ(dalv_get_lan_rx_queue_context(&hw(handle), 0, &rxq), DALV_SUCCESS);
    EXPECT_EQ(rxq.base, rx.RxDescPhysical / 128);
    EXPECT_EQ(rxq.qlen, 64);
    // The buffer size in units of 128 bytes: 96 * 128 = 12288, or 0x3000. Five such buffers make
    // 61440, well over the 16383 that the largest-frame field below can hold.
    EXPECT_EQ(rxq.dbuff, 96);
    // Five buffers' worth, as far as the context's 14-bit field goes.
    EXPECT_EQ(rxq.rxmax, 0x3FFFu);
    EXPECT_EQ(rxq.crcstrip, 1);
    EXPECT_EQ(rxq.dsize, 0);
    EXPECT_EQ(HwxStopAdapter(handle), HWX_STATUS_SUCCESS);
  }
  // The release gives every DMA block back, the pool's and the rings'.
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocksBefore_);
}

// A 32-byte descriptor takes two of the ring's slots, so the same 64 slots serve as 32 descriptors
// and descriptor n starts at slot 2n. Changing the type on a started adapter clears the ring,
// fills it again and reprograms the queue at once.
TEST_F(DalvTxRxTest, ThirtyTwoByteDescriptorsUseEveryOtherSlot) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  DALV_RX_CONTROL_STRUCT& rx = Rx(handle, 0);
  ASSERT_EQ(rx.RxDescCount, 64u);
  // Two different non-zero patterns go into the ring and its stored copy, so the zeros checked
  // below can only come from the change of type.
  std::memset(rx.RxDescVirtual, 0xAB, 64 * kSlotBytes);
  std::memset(rx.RxDescStored, 0xCD, 64 * kSlotBytes);
  machine_.log().Clear();
  EXPECT_EQ(HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetRxDescriptorType(handle), HWX_DESC_ADVANCED);
  // The type is set for the whole adapter, so queues without a ring must carry it too, ready for
  // when they get one.
  for (UINT32 queue = 0; queue < kQueues; ++queue)
    ASSERT_EQ(Rx(handle, queue).DescriptorType, HWX_DESC_ADVANCED);
  for (UINT32 descriptor = 0; descriptor < 32; ++descriptor) {
    SCOPED_TRACE(descriptor);
    const HWX_GENERIC_DESCRIPTOR* slots = &rx.RxDescVirtual[2 * descriptor];
    // The buffer is picked by slot and not by descriptor: descriptor 5 uses buffer 10, and the
    // odd-numbered buffers go unused in this form.
    EXPECT_EQ(slots[0].LowPart.QuadPart, rx.RxBuffersPhysical[2 * descriptor]);
    EXPECT_EQ(slots[0].HighPart.QuadPart, 0u);
    EXPECT_EQ(slots[1].LowPart.QuadPart, 0u);
    EXPECT_EQ(slots[1].HighPart.QuadPart, 0u);
    EXPECT_EQ(rx.RxDescStored[2 * descriptor].LowPart.QuadPart, 0u);
    EXPECT_EQ(rx.RxDescStored[2 * descriptor + 1].HighPart.QuadPart, 0u);
  }
  // Tail and length count descriptors and not slots, so the last index is 32 - 1 = 31.
  EXPECT_EQ(Writes(dalvtxrxtest::kRxTail), (std::vector<uint32_t>{0, 31}));
  EXPECT_EQ(rx.TailOffset, 31u);
  dalv_hmc_obj_rxq rxq{};
  ASSERT_EQ(dalv_get_lan_rx_queue_context(&hw(handle), 0, &rxq), DALV_SUCCESS);
  EXPECT_EQ(rxq.qlen, 32);
  EXPECT_EQ(rxq.dsize, 1);

  // A type the family does not have changes nothing.
  machine_.log().Clear();
  EXPECT_EQ(HwxSetRxDescriptorType(handle, static_cast<HWX_DESCRIPTOR_TYPE>(2)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(rx.DescriptorType, HWX_DESC_ADVANCED);
  EXPECT_TRUE(machine_.log().Select(hwxsim::OperationKind("mmio-write")).empty());
}

TEST_F(DalvTxRxTest, MovingReceiveResourcesHandsTheRingOver) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  // A copy and not a reference, because the move empties queue 0's record and the old pointers are
  // needed afterwards for comparison.
  const DALV_RX_CONTROL_STRUCT before = Rx(handle, 0);
  // Queues outside the count are refused before anything is read.
  const struct {
    // allocate is the queue that receives the resources, release the one that gives them up. Each
    // is tried out of range in turn, with the other one valid.
    UINT32 allocate, release;
  } refused[] = {{kQueues, 0}, {3, kQueues}, {3, 0xFFFFFFFF}};
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.allocate << " <- " << c.release);
    EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, c.allocate, c.release),
              HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(std::memcmp(&Rx(handle, 0), &before, sizeof before), 0);
    EXPECT_EQ(HwxGetCurrentRxQueue(handle), 0u);
  }
  // A queue without buffers has nothing to give.
  EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 3, 5), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(Rx(handle, 3).RxDescVirtual, nullptr);

  // Marks one buffer so that the move can be seen to clear it; its address is compared as well, to
  // show that it is the same buffer and not a new one.
  std::memset(before.RxBuffersVirtual[7], 0x5A, 64);
  machine_.log().Clear();
  EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 3, 0), HWX_STATUS_SUCCESS);
  const DALV_RX_CONTROL_STRUCT& moved = Rx(handle, 3);
  // Queue 3 had no ring of its own, so it takes over queue 0's ring together with the buffers, and
  // nothing is allocated or copied.
  EXPECT_EQ(moved.RxDescVirtual, before.RxDescVirtual);
  EXPECT_EQ(moved.RxBuffersVirtual[7], before.RxBuffersVirtual[7]);
  EXPECT_EQ(moved.RxBuffersVirtual[7][0], 0) << "the moved buffers are zeroed";
  EXPECT_EQ(Rx(handle, 0).RxDescVirtual, nullptr);
  EXPECT_EQ(Rx(handle, 0).RxNumBuffers, 0u);
  // A successful move also makes the target the current receive queue, so later calls that name no
  // queue go to queue 3.
  EXPECT_EQ(HwxGetCurrentRxQueue(handle), 3u);
  EXPECT_EQ(Writes(QueueRegister(dalvtxrxtest::kRxTail, 3)), (std::vector<uint32_t>{0, 63}));
  dalv_hmc_obj_rxq rxq{};
  ASSERT_EQ(dalv_get_lan_rx_queue_context(&hw(handle), 3, &rxq), DALV_SUCCESS);
  EXPECT_EQ(rxq.base, before.RxDescPhysical / 128);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Blocks(), blocksBefore_);
}

// A target that already has a ring and buffers keeps its ring and takes
// the released queue's buffers: its own buffers and the released queue's
// ring are freed, and a move that fails part-way leaves every buffer with
// one owner (the release frees each once, none is left behind).
TEST_F(DalvTxRxTest, MovingOntoAQueueWithItsOwnRingFreesWhatNobodyKeeps) {
  const struct {
    const char* name;
    // Buffers given to queue 3 before the move. With 96 its ring has more slots than queue 0 has
    // buffers to fill, so the move has to fail.
    UINT32 targetAmount;  // queue 0 has 64 buffers
    HWX_STATUS status;
  } cases[] = {{"as many buffers", 64, HWX_STATUS_SUCCESS},
               {"more buffers than released", 96, HWX_STATUS_RESOURCE_ALLOCATION_FAILED}};
  // One card for each case, so that the second case does not start from queues the first one has
  // already moved.
  BuildCards({{}, {}});
  const size_t blocks = Blocks();
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.name);
    HWX_ADAPTER_HANDLE handle = OpenCard(card, dalvtest::kAllFlags);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxDalvAllocateReceiveResourcesPerQueue(handle, c.targetAmount, nullptr, 3),
              HWX_STATUS_SUCCESS);
    // Both records are copied before the move, as it overwrites or clears them and the checks need
    // the pointers each queue began with.
    const DALV_RX_CONTROL_STRUCT target = Rx(handle, 3);
    const DALV_RX_CONTROL_STRUCT released = Rx(handle, 0);
    UINT8* const movedBuffer = released.RxBuffersVirtual[5];
    EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 3, 0), c.status);
    if (c.status == HWX_STATUS_SUCCESS) {
      // The ring is still the target's own, while the buffer in slot 5 is now the one that came
      // from queue 0.
      EXPECT_EQ(Rx(handle, 3).RxDescVirtual, target.RxDescVirtual);
      EXPECT_EQ(Rx(handle, 3).RxBuffersVirtual[5], movedBuffer);
      EXPECT_EQ(Rx(handle, 0).RxDescVirtual, nullptr);
    } else {
      // After the failure the target has lost its ring, but queue 0 keeps its own. The block count
      // after the release then shows that no buffer was lost between the two.
      EXPECT_EQ(Rx(handle, 3).RxDescVirtual, nullptr);
      EXPECT_EQ(Rx(handle, 0).RxDescVirtual, released.RxDescVirtual);
    }
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Blocks(), blocks);
  }
}

TEST_F(DalvTxRxTest, RecordCopiesAreOfTheNamedOrCurrentQueue) {
  HWX_ADAPTER_HANDLE handle = OpenPf();
  ASSERT_NE(handle, nullptr);
  DALV_TX_CONTROL_STRUCT tx{};
  DALV_RX_CONTROL_STRUCT rx{};
  // The call without a queue number copies the current queue's record, which is queue 0 here.
  EXPECT_EQ(HwxGetTxControlStructure(handle, &tx), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&tx, &Tx(handle, 0), sizeof tx), 0);
  EXPECT_EQ(HwxGetRxControlStructureForQueue(handle, 0, &rx), HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(&rx, &Rx(handle, 0), sizeof rx), 0);
  EXPECT_EQ(HwxGetTxControlStructureForQueue(handle, kQueues, &tx), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetRxControlStructureForQueue(handle, kQueues, &rx), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetCurrentTxQueue(handle, kQueues), HWX_STATUS_INVALID_PARAMETER);
  // A refused selection must leave the current queue as it was, or later calls that name no queue
  // would index past the records.
  EXPECT_EQ(HwxGetCurrentTxQueue(handle), 0u);
  EXPECT_EQ(HwxSetTransmitUnit(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetReceiveUnit(handle, FALSE), HWX_STATUS_SUCCESS);
}

// The size is the upper 16 bits of the register, capped at 0x3000: 0x25F00000 gives 0x25F0,
// 0x3000FFFF gives 0x3000 as the lower half is ignored, and 0xFFFF0000 is cut down to 0x3000. A
// register of 0 gives 0, with no default put in its place.
TEST_F(DalvTxRxTest, TheLargestFrameIsAtMostOneBuffer) {
  HWX_ADAPTER_HANDLE handle = OpenPf({}, false);
  ASSERT_NE(handle, nullptr);
  const struct {
    uint32_t reg;
    UINT32 size;
  } cases[] = {{0x25F00000, 0x25F0}, {0x3000FFFF, 0x3000}, {0xFFFF0000, 0x3000}, {0, 0}};
  for (const auto& c : cases) {
    Poke(dalvtxrxtest::kMaxFrame, c.reg);
    EXPECT_EQ(_HwxDalvCalculateMaxPacketSize(handle), c.size) << std::hex << c.reg;
    // The result is also kept in the handle, so the two must agree after each call, including when
    // the size goes down again.
    EXPECT_EQ(handle->MaxPacketSize, c.size);
  }
}

}  // namespace
