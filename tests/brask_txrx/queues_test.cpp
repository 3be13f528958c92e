// The switch-host queues: allocation amounts, allocation of what is missing,
// set-up, push mode, disabling, selection on demand, methods and accessors.
#include <gtest/gtest.h>

#include <cstring>

#include "allocation_i.h"
#include "devicegen_i.h"
#include "txrxtest.h"

namespace brask_queues {

using brasktxrx::TxRxTest;
using QueueTest = TxRxTest;

// A started card that leaves the bus: a queue's disable poll ends at its
// first read with the time-out's status, and the release frees the queues'
// records and DMA memory all the same (the leak check at exit).
TEST_F(QueueTest, AVanishedCardEndsTheDisablePollAtOnceAndIsReleasedWhole) {
  // The handle must be valid before the steps below use it, so a failed start ends the test here
  // instead of carrying on with a null handle.
  ASSERT_NE(Start(), nullptr);
  Loopback();
  model_->SetVanished(0, true);
  // Time is read from the simulated machine's clock, so the bound does not depend on the host's
  // speed. A full poll takes about 105 ms (21 waits of 5 ms), and the 10 ms limit leaves room for
  // just one of them.
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxBraskDisableQueue(handle_, 0, 1), HWX_STATUS_QUEUE_DISABLE_FAILED);
  EXPECT_LT(machine_.clock().Now() - start, 10'000'000u) << "one 5 ms wait, not 21";
  EXPECT_EQ(HwxReleaseAdapter(handle_), HWX_STATUS_SUCCESS);
  // The handle is dead after the release, so the fixture's member is cleared and no later step can
  // use it.
  handle_ = nullptr;
}

TEST_F(QueueTest, AllocationAmountsRoundToEightWithDefaultsForZeroAndAllOnes) {
  ASSERT_NE(Start(), nullptr);
  struct Case {
    UINT32 amount;
    UINT32 transmit;
    UINT32 receive;
  };
  // 5 rounds up to 8 and 64 is already a multiple of eight. Zero and all ones both select the
  // defaults, which differ by direction: 32 transmit and 128 receive descriptors.
  for (const Case& c : {Case{0, 32, 128}, Case{0xFFFFFFFF, 32, 128}, Case{5, 8, 8},
                        Case{64, 64, 64}}) {
    constexpr UINT32 kQueue = 9;
    // Allocation keeps a ring that already exists, so both directions are freed first. Otherwise
    // the second case would still see the first one's counts.
    _HwxBraskFreeTransmitResourcesPerQueue(handle_, kQueue);
    _HwxBraskFreeReceiveResourcesPerQueue(handle_, kQueue);
    EXPECT_EQ(_HwxBraskAllocateTransmitResourcesPerQueue(handle_, c.amount, kQueue), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxBraskAllocateReceiveResourcesPerQueue(handle_, c.amount, kQueue), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Tx(kQueue).TxDescCount, c.transmit) << c.amount;
    EXPECT_EQ(Rx(kQueue).RxDescCount, c.receive) << c.amount;
    EXPECT_EQ(Rx(kQueue).RxNumBuffers, c.receive);
    ASSERT_EQ(_HwxBraskSetupTransmitQueue(handle_, kQueue), HWX_STATUS_SUCCESS);
    for (UINT32 index = 0; index < c.transmit; ++index)
      EXPECT_EQ(Tx(kQueue).BufferIndex[index], HWX_NO_TX_BUFFER);
    // The length register holds bytes, at 16 per transmit descriptor: 32 descriptors give 512 and
    // 8 give 128.
    EXPECT_EQ(Reg(BRASK_TDLEN, kQueue), c.transmit * 16);
  }
  // The start allocated every transmit queue and receive queue 0 only.
  EXPECT_EQ(Tx(127).TxDescCount, 32u);
  EXPECT_EQ(Rx(0).RxDescCount, 128u);
  EXPECT_EQ(Rx(1).RxDescVirtual, nullptr);
}

TEST_F(QueueTest, AllocatingAnExistingRingAddsOnlyWhatIsMissing) {
  ASSERT_NE(Start(), nullptr);
  // This is a reference to the live record, so the checks below see what the allocation changes in
  // it.
  BRASK_TX_CONTROL_STRUCT& tx = Tx(3);
  HWX_GENERIC_DESCRIPTOR* ring = tx.TxDescVirtual;
  _HwxFreeDeviceDmaMemory(handle_, tx.TxHeadVirtual, __FILE__, __LINE__);
  tx.TxHeadVirtual = nullptr;
  // The request for 64 does not resize anything: the ring pointer and its count of 32 stay, and
  // the head memory alone is replaced.
  EXPECT_EQ(_HwxBraskAllocateTransmitResourcesPerQueue(handle_, 64, 3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tx.TxDescVirtual, ring);
  EXPECT_EQ(tx.TxDescCount, 32u);
  EXPECT_NE(tx.TxHeadVirtual, nullptr);

  BRASK_RX_CONTROL_STRUCT& rx = Rx(0);
  HWX_GENERIC_32BYTE_DESCRIPTOR* rxRing = rx.RxDescVirtual;
  // The buffers go before the two arrays, because the loop reads each buffer's address out of
  // RxBuffersVirtual.
  for (UINT32 buffer = 0; buffer < rx.RxNumBuffers; ++buffer)
    _HwxFreeDeviceDmaMemory(handle_, rx.RxBuffersVirtual[buffer], __FILE__, __LINE__);
  _HwxFreeMemory(rx.RxBuffersVirtual, __FILE__, __LINE__);
  _HwxFreeMemory(rx.RxBuffersPhysical, __FILE__, __LINE__);
  rx.RxBuffersVirtual = nullptr;
  rx.RxBuffersPhysical = nullptr;
  // The new buffers follow the ring that was kept, not the amount asked for: 16 is requested, yet
  // 128 buffers come back, so index 127 must be filled.
  EXPECT_EQ(_HwxBraskAllocateReceiveResourcesPerQueue(handle_, 16, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(rx.RxDescVirtual, rxRing);
  EXPECT_EQ(rx.RxNumBuffers, 128u);
  EXPECT_NE(rx.RxBuffersVirtual[127], nullptr);
}

TEST_F(QueueTest, AFailedBufferArrayLeavesTheReceiveQueueEmpty) {
  ASSERT_NE(Start(), nullptr);
  // The refused size is that of an array of eight buffer pointers. It matches the amount of 8
  // requested next, which rounding leaves unchanged. Queue 5 has no ring yet, as the start gives
  // one to receive queue 0 only.
  machine_.RefuseAllocations(8 * sizeof(void*));
  EXPECT_EQ(_HwxBraskAllocateReceiveResourcesPerQueue(handle_, 8, 5),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  machine_.RefuseAllocations(0);
  // A failure part way leaves no ring behind, and set-up relies on that: it reports the resource
  // as unavailable rather than programming a half-built queue.
  EXPECT_EQ(Rx(5).RxDescVirtual, nullptr);
  EXPECT_EQ(Rx(5).RxBuffersVirtual, nullptr);
  EXPECT_EQ(Rx(5).RxNumBuffers, 0u);
  EXPECT_EQ(_HwxBraskSetupReceiveQueue(handle_, 5), HWX_STATUS_RESOURCE_UNAVAILABLE);
}

TEST_F(QueueTest, SetUpProgramsTheRingsAndGlortMaps) {
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(Reg(BRASK_TDBAL, 4), static_cast<UINT32>(Tx(4).TxDescPhysical));
  // The low part is the queue number times eight, so queue 4 gives 0x20 and the whole register
  // reads 0x50020.
  EXPECT_EQ(Reg(BRASK_TXQ_REG12, 4), 4u * 8 | 0x50000);
  EXPECT_EQ(Reg(BRASK_TXQ_REG14, 4), 1u);
  EXPECT_NE(Reg(BRASK_TXDCTL, 4) & BRASK_TXDCTL_ENABLE, 0u);
  // Receive descriptors take 32 bytes each, so the default ring of 128 spans 4096 bytes.
  EXPECT_EQ(Reg(BRASK_RDLEN), 128u * 32);
  EXPECT_EQ(Reg(BRASK_SRRCTL), 0x813Cu);
  EXPECT_EQ(Reg(BRASK_RXQ_REG7), 0x301u);
  // The tail stops at the last index, one short of the ring's size, because a tail equal to the
  // head would mean that the hardware owns no descriptors.
  EXPECT_EQ(Reg(BRASK_RDT), 127u);
  // The mask leaves out bit 1, so the test accepts either value there and requires the other seven
  // low bits to be set.
  EXPECT_EQ(Reg(BRASK_RXQCTL) & 0xFD, 0xFDu);
  EXPECT_EQ(model_->Peek(0, BRASK_DMA_CTRL) & 0x110, 0x110u);
  for (UINT32 map = 0; map < 8; ++map) EXPECT_EQ(model_->Peek(0, 0x30 + map), 0xFFFF0000u);
  // Every receive descriptor points at its own buffer.
  const auto* ring = reinterpret_cast<const brask_rx_desc*>(Rx().RxDescVirtual);
  // Descriptor 5 stands for the rest. Its packet and header addresses both name the same buffer.
  EXPECT_EQ(ring[5].q.pkt_addr, Rx().RxBuffersPhysical[5]);
  EXPECT_EQ(ring[5].q.hdr_addr, Rx().RxBuffersPhysical[5]);
}

TEST_F(QueueTest, PushModeOnARunningQueueClearsItsEnableUntilSelectedAgain) {
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(_HwxBraskGetQueueTxMode(handle_, 3), 0u);
  ASSERT_TRUE(HwxIsQueueEnabled(handle_, 3, TRUE));
  EXPECT_EQ(_HwxBraskSetQueueTxMode(handle_, 3, HWX_TX_MODE_PUSH), HWX_STATUS_SUCCESS);
  // The comparison is with the whole register, not a masked bit, so it shows that setting push
  // mode dropped the enable bit as well.
  EXPECT_EQ(Reg(BRASK_TXDCTL, 3), BRASK_TXDCTL_PUSH);
  EXPECT_FALSE(HwxIsQueueEnabled(handle_, 3, TRUE));
  EXPECT_EQ(_HwxBraskGetQueueTxMode(handle_, 3), 1u);
  // Selecting the queue turns it on again and must keep the push bit, which the mode read two
  // lines below confirms.
  EXPECT_EQ(HwxSetCurrentTxQueue(handle_, 3), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxIsQueueEnabled(handle_, 3, TRUE));
  EXPECT_EQ(_HwxBraskGetQueueTxMode(handle_, 3), 1u);

  // The adapter's mode reaches the queues at the next start.
  EXPECT_EQ(HwxSetTxMode(handle_, HWX_TX_MODE_PUSH), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxBraskGetQueueTxMode(handle_, 0), 0u);
  // Starting again is what carries the stored mode to the queues. The first and last queues are
  // checked to cover both ends of the range.
  EXPECT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxBraskGetQueueTxMode(handle_, 0), 1u);
  EXPECT_EQ(_HwxBraskGetQueueTxMode(handle_, 127), 1u);
}

TEST_F(QueueTest, DisablingWaitsForTheEnableBitAndGivesUpAfterAbout105Ms) {
  ASSERT_NE(Start(), nullptr);
  model_->SetQueueStuck(0, true);
  struct Case {
    UINT32 queue;
    UINT32 type;
    HWX_STATUS status;
    uint64_t nanoseconds;  // virtual time at least
  };
  // Queue 0 is stuck, so either type runs through 21 waits of 5 ms. Queue 4 appears twice because
  // disabling a queue that is already off must also succeed. 128 is one past the last queue and is
  // refused without a long wait.
  for (const Case& c : {Case{0, 1, HWX_STATUS_QUEUE_DISABLE_FAILED, 105'000'000},
                        Case{0, 0, HWX_STATUS_QUEUE_DISABLE_FAILED, 105'000'000},
                        Case{4, 1, HWX_STATUS_SUCCESS, 0}, Case{4, 1, HWX_STATUS_SUCCESS, 0},
                        Case{128, 1, HWX_STATUS_INVALID_PARAMETER, 0}}) {
    const uint64_t before = machine_.clock().Now();
    EXPECT_EQ(_HwxBraskDisableQueue(handle_, c.queue, c.type), c.status) << c.queue;
    const uint64_t took = machine_.clock().Now() - before;
    EXPECT_GE(took, c.nanoseconds);
    // The upper bound is 10 ms above the expected time, so a stuck queue must give up before 115
    // ms and the other cases must finish in under 10 ms.
    EXPECT_LT(took, c.nanoseconds + 10'000'000);
  }
  EXPECT_FALSE(HwxIsQueueEnabled(handle_, 4, TRUE));
}

TEST_F(QueueTest, SelectingAQueueWithoutRingAllocatesSetsUpAndEnablesIt) {
  ASSERT_NE(Start(), nullptr);
  // This precondition makes the test meaningful: with a ring already present, the selection would
  // have nothing to allocate.
  ASSERT_EQ(Rx(7).RxDescVirtual, nullptr);
  EXPECT_EQ(HwxSetCurrentRxQueue(handle_, 7), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Rx(7).RxDescCount, 128u);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle_), 7u);
  EXPECT_TRUE(HwxIsQueueEnabled(handle_, 7, FALSE));
  EXPECT_EQ(Reg(BRASK_RDBAL, 7), static_cast<UINT32>(Rx(7).RxDescPhysical));
  UINT32 count = 0;
  EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle_, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 128u);
  // The two directions refuse the same bad index with different codes, so a caller cannot compare
  // both against one status. A refused selection leaves the current queue at 7.
  EXPECT_EQ(HwxSetCurrentRxQueue(handle_, 128), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxSetCurrentTxQueue(handle_, 128), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle_), 7u);
}

TEST_F(QueueTest, ControlRecordsCopyWholeAndRefuseTheQueueCount) {
  ASSERT_NE(Start(), nullptr);
  BRASK_RX_CONTROL_STRUCT rx{};
  EXPECT_EQ(HwxGetRxControlStructureForQueue(handle_, 0, &rx), HWX_STATUS_SUCCESS);
  // Comparing raw bytes covers the whole record, including fields this test does not name.
  EXPECT_EQ(std::memcmp(&rx, &Rx(0), sizeof(rx)), 0);
  BRASK_TX_CONTROL_STRUCT tx{};
  // 127 is the last valid index and 128, the queue count itself, is the first one refused.
  EXPECT_EQ(HwxGetTxControlStructureForQueue(handle_, 127, &tx), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tx.TxDescVirtual, Tx(127).TxDescVirtual);
  EXPECT_EQ(HwxGetTxControlStructureForQueue(handle_, 128, &tx), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetRxControlStructureForQueue(handle_, 128, &rx), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetTxQueueCount(handle_), 128u);
}

TEST_F(QueueTest, ResourceMethodsByDirection) {
  ASSERT_NE(Start(), nullptr);
  struct Case {
    HWX_RESOURCE_METHOD method;
    BOOLEAN transmit;
    HWX_STATUS status;
  };
  // The order matters for the checks after the loop. Transmit ends on head write-back because the
  // later value 3 is refused, and receive keeps head-tail math because head write-back is refused
  // for it.
  for (const Case& c : {Case{HWX_RESOURCE_WRITEBACK, TRUE, HWX_STATUS_SUCCESS},
                        Case{HWX_RESOURCE_HEAD_TAIL_MATH, FALSE, HWX_STATUS_SUCCESS},
                        Case{HWX_RESOURCE_HEAD_WRITEBACK, TRUE, HWX_STATUS_SUCCESS},
                        Case{HWX_RESOURCE_HEAD_WRITEBACK, FALSE, HWX_STATUS_INVALID_PARAMETER},
                        Case{static_cast<HWX_RESOURCE_METHOD>(3), TRUE, HWX_STATUS_INVALID_PARAMETER}})
    EXPECT_EQ(HwxSetResourceCalculationMethod(handle_, c.method, c.transmit), c.status)
        << c.method << " " << int{c.transmit};
  EXPECT_EQ(handle_->TxResourceMethod, HWX_RESOURCE_HEAD_WRITEBACK);
  EXPECT_EQ(handle_->RxResourceMethod, HWX_RESOURCE_HEAD_TAIL_MATH);
  // The masks differ in bit 4 alone, in line with head write-back being accepted for transmit and
  // refused for receive.
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle_, TRUE), 7u);
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle_, FALSE), 3u);
  EXPECT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_LEGACY), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
}

TEST_F(QueueTest, UnitsGateTheDmaAndDisableEveryQueue) {
  ASSERT_NE(Start(), nullptr);
  // Both units are switched on first, so that the zero read later proves the bits were cleared and
  // had not simply never been set.
  EXPECT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->Peek(0, BRASK_DMA_CTRL) & 0x11, 0x11u);
  EXPECT_EQ(HwxSetTransmitUnit(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->Peek(0, BRASK_DMA_CTRL) & 0x11, 0u);
  // The last transmit queue is checked to show that the shutdown reaches the end of the range and
  // not just the selected queue.
  EXPECT_FALSE(HwxIsQueueEnabled(handle_, 127, TRUE));
  EXPECT_FALSE(HwxIsQueueEnabled(handle_, 0, FALSE));
}

}  // namespace brask_queues
