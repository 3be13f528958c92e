// The 1G rings: allocation and release, queue selection, receive defaults
// and the counts of free transmit and finished receive descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "module0/tavi_txrx.h"
#include "tavidatapathtest.h"

namespace tavidatapathtest {
namespace {

using RingsTest = TaviDataPathTest;

// Base of transmit queue 2's registers. The tests read the ring's address at +0x00, its length in
// bytes at +0x08 and the enable bit at +0x28.
constexpr UINT32 kTxBlock2 = 0x3A00;
constexpr UINT32 kQueueEnable = 1u << 25;
// Sits in the top dword of a descriptor's second quadword, so the transmit tests shift it left by
// 32.
constexpr UINT8 kDone = 0x1;

// Asks for 10 descriptors and gets 16, the next multiple of eight, on each transmit queue and on
// receive queue 0. The buffer pool is not rounded and holds 10, so a ring can have more
// descriptors than there are buffers to fill them.
TEST_F(RingsTest, AnAmountIsRoundedUpToWholeEightsAndFreeingTwiceReleasesNothingMore) {
  HWX_ADAPTER_HANDLE handle = Build(kT123, kToolFlags);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwxTaviAllocateTransmitResources(handle, 10, nullptr), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxTaviAllocateReceiveResources(handle, 10, nullptr), HWX_STATUS_SUCCESS);
  for (UINT32 queue = 0; queue < tavi(handle).NumberOfTxQueues; ++queue) {
    const GORV_TX_CONTROL_STRUCT& ring = tx(handle, queue);
    ASSERT_EQ(ring.TxDescCount, 16u);
    EXPECT_TRUE(std::all_of(ring.BufferIndex, ring.BufferIndex + 16,
                            [](UINT32 index) { return index == HWX_NO_TX_BUFFER; }));
    EXPECT_NE(ring.TxHeadVirtual, nullptr) << "head write-back word from T121 on";
  }
  EXPECT_EQ(adapter(handle).TxControl.Count, 10u) << "the pool takes the amount as it is";
  EXPECT_EQ(rx(handle, 0).RxDescCount, 16u);
  EXPECT_EQ(rx(handle, 0).RxNumBuffers, 16u);
  EXPECT_EQ(rx(handle, 1).RxDescVirtual, nullptr) << "other receive queues wait to be selected";

  // Three readings of the mapping count: with everything allocated, after the first freeing, after
  // the second. The first freeing must lower it; the second must answer success and leave it
  // alone, because the pointers and counts were reset to null and 0.
  const UINT32 mapped = platformtest::MappingsInUse();
  EXPECT_EQ(_HwxTaviFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxTaviFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
  const UINT32 afterFirst = platformtest::MappingsInUse();
  EXPECT_LT(afterFirst, mapped);
  EXPECT_EQ(tx(handle, 0).TxDescVirtual, nullptr);
  EXPECT_EQ(tx(handle, 0).TxDescPhysical, 0u);
  EXPECT_EQ(adapter(handle).TxControl.Count, 0u);
  EXPECT_EQ(_HwxTaviFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxTaviFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(platformtest::MappingsInUse(), afterFirst);
  // Starts at 1 so that the 0 checked below must have been written by the call, which stores a
  // count even when it answers that there are no resources.
  UINT32 count = 1;
  EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(count, 0u);
}

// The port is opened with the tool's flags, so no ring exists until a queue is selected. Selecting
// a transmit queue allocates all four rings, while selecting a receive queue allocates that one
// alone.
TEST_F(RingsTest, SelectingAQueueWithoutARingAllocatesTheMissingOnesAndEnablesIt) {
  HWX_ADAPTER_HANDLE handle = Build(kT121, kToolFlags);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(tavi(handle).NumberOfTxQueues, 4u);
  EXPECT_EQ(HwxSetCurrentTxQueue(handle, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetCurrentTxQueue(handle), 2u);
  // Queue 0 gets 32 descriptors although queue 2 was selected, and the others get 8 each. That is
  // 32 + 3 * 8 = 56 descriptors against a pool of 64 buffers.
  EXPECT_EQ(tx(handle, 0).TxDescCount, 32u);
  for (UINT32 queue : {1u, 2u, 3u}) EXPECT_EQ(tx(handle, queue).TxDescCount, 8u) << queue;
  EXPECT_EQ(adapter(handle).TxControl.Count, 64u);
  // The length register counts bytes: 8 descriptors of 16 bytes make 128.
  EXPECT_EQ(Register(handle, kTxBlock2 + 0x08), 8u * 16) << "queue 2's ring programmed";
  EXPECT_EQ(Register(handle, kTxBlock2), static_cast<UINT32>(tx(handle, 2).TxDescPhysical));
  EXPECT_NE(Register(handle, kTxBlock2 + 0x28) & kQueueEnable, 0u);
  EXPECT_TRUE(HwxIsQueueEnabled(handle, 2, TRUE));
  // Queue 3 has a ring by now but was not selected; having a ring does not enable a queue.
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 3, TRUE));

  EXPECT_EQ(HwxSetCurrentRxQueue(handle, 3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(rx(handle, 3).RxDescCount, 16u);
  EXPECT_EQ(rx(handle, 0).RxDescVirtual, nullptr) << "only the selected receive queue";
  // Queue 0's receive tail is at 0x2818 and each queue's registers lie 0x100 further on, so queue
  // 3's is at 0x2B18. With 16 descriptors the last index is 15.
  EXPECT_EQ(Register(handle, 0x2B18), 15u) << "its tail at the last descriptor";
  EXPECT_TRUE(HwxIsQueueEnabled(handle, 3, FALSE));
  EXPECT_EQ(HwxDisableRxQueue(handle, 3), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 3, FALSE));
  // Queue 3 was accepted above, so 4 is the first index out of range.
  EXPECT_EQ(_HwxTaviSetCurrentTxQueue(handle, 4), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxTaviDisableRxQueue(handle, 4), HWX_STATUS_INVALID_PARAMETER);
}

// Free descriptors by the head and tail registers and by the head write-back
// word, on a 64-descriptor ring: the buffers of finished descriptors before
// the head go back to the pool until one without a buffer.
TEST_F(RingsTest, HeadAndTailGiveTheFreeDescriptorsAndReleaseFinishedBuffers) {
  HWX_ADAPTER_HANDLE handle = Build(kT123, kToolFlags);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwxTaviAllocateTransmitResources(handle, 64, nullptr), HWX_STATUS_SUCCESS);
  _HwxTaviSetupTransmitStructuresPerQueue(handle, 0);
  GORV_TX_CONTROL_STRUCT& ring = tx(handle, 0);
  HWX_ADAPTER_STRUCTURE& port = adapter(handle);
  struct Case {
    HWX_RESOURCE_METHOD method;
    UINT32 head;
    UINT32 tail;
    UINT32 free;
    UINT32 released;  // of the buffers at descriptors 3 and 4
  };
  // Free descriptors are head - tail - 1, plus 64 when the tail is not below the head, since one
  // descriptor stays unused. Head 5, tail 5 gives 63; head 5, tail 4 gives 0; head 4, tail 60
  // gives 4 + 64 - 60 - 1 = 7. A head of 5 has passed descriptors 3 and 4, a head of 4 only
  // descriptor 3, hence 2 and 1 released. Where no descriptor is free, nothing is released either.
  const Case cases[] = {
      {HWX_RESOURCE_HEAD_TAIL_MATH, 5, 5, 63, 2},
      {HWX_RESOURCE_HEAD_TAIL_MATH, 5, 4, 0, 0},
      {HWX_RESOURCE_HEAD_TAIL_MATH, 4, 60, 7, 1},
      {HWX_RESOURCE_HEAD_WRITEBACK, 5, 5, 63, 2},
      {HWX_RESOURCE_HEAD_WRITEBACK, 64, 5, 0, 0},  // a head beyond the ring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << ": head " << c.head << ", tail " << c.tail);
    // A case can leave its buffers at 3 and 4 unreleased, and the next line overwrites their
    // indices. Without the reset those buffers would be lost to the pool for the cases that
    // follow.
    _HwxResetAllTransmitBuffers(&port);
    for (UINT32 index : {3u, 4u}) ring.BufferIndex[index] = _HwxGetNextAvailableTransmitBuffer(&port, 0);
    // Taken after the two buffers have left the pool, so the difference checked at the end of the
    // case counts only what the call gave back.
    const UINT32 poolFree = _HwxGetTransmitBufferCount(&port);
    ASSERT_EQ(_HwxTaviSetResourceCalculationMethod(handle, c.method, TRUE), HWX_STATUS_SUCCESS);
    SetRegister(handle, ring.TailOffset, c.tail);
    // The test plays the card here. With head write-back the head comes from the word in memory,
    // otherwise from the head register; the tail comes from its register in both methods.
    if (c.method == HWX_RESOURCE_HEAD_WRITEBACK) {
      *ring.TxHeadVirtual = c.head;
    } else {
      SetRegister(handle, ring.HeadOffset, c.head);
    }
    UINT32 free = 0xDEAD;
    EXPECT_EQ(HwxGetTransmitResourceCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
    // The answer is also limited by the buffers left in the pool. The pool is counted after the
    // call, so the buffers just released are included.
    EXPECT_EQ(free, std::min(c.free, _HwxGetTransmitBufferCount(&port)));
    EXPECT_EQ(_HwxGetTransmitBufferCount(&port) - poolFree, c.released);
  }
}

// The write-back walk from the software tail: empty and context descriptors
// count, done ones release their buffers, the first one not done ends it.
TEST_F(RingsTest, TheWriteBackWalkStopsAtTheFirstDescriptorNotDone) {
  // A context of 0 marks a type for which descriptor 0 is given an ordinary unfinished descriptor
  // instead of a context descriptor.
  struct Case {
    UINT16 device;
    UINT32 context;  // dword 2 of a context descriptor of the generation
  };
  const Case cases[] = {{kT111, 0}, {0x1A18, 0x20000000}, {kT123, 0x20200000}};
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.device);
    HWX_ADAPTER_HANDLE handle = Open(3 + i, kToolFlags);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(_HwxTaviAllocateTransmitResources(handle, 16, nullptr), HWX_STATUS_SUCCESS);
    _HwxTaviSetupTransmitStructuresPerQueue(handle, 0);
    ASSERT_EQ(_HwxTaviSetResourceCalculationMethod(handle, HWX_RESOURCE_WRITEBACK, TRUE),
              HWX_STATUS_SUCCESS);
    GORV_TX_CONTROL_STRUCT& ring = tx(handle, 0);
    HWX_ADAPTER_STRUCTURE& port = adapter(handle);
    // Starts two before the end of the 16-descriptor ring, so the walk has to wrap: 14, 15, 0, 1.
    ring.TxNextAvailDesc = 14;
    // 14, 15: done with buffers; 0: a context descriptor (on the types with
    // one, else a sent descriptor not done); 1: not done.
    for (UINT32 index : {14u, 15u}) {
      Descriptor(ring.TxDescVirtual, index) = {{0x1000}, {0x0B000040 | UINT64{kDone} << 32}};
      ring.BufferIndex[index] = _HwxGetNextAvailableTransmitBuffer(&port, 0);
    }
    // A context descriptor never has the done bit set here and has no buffer. The walk must
    // recognise it by its type and step over it, or the descriptors after it would never be
    // reached.
    Descriptor(ring.TxDescVirtual, 0) = {{0}, {c.context ? c.context : 0x0B000040u}};
    Descriptor(ring.TxDescVirtual, 1) = {{0x2000}, {0x0B000040}};
    const UINT32 poolFree = _HwxGetTransmitBufferCount(&port);
    UINT32 free = 0;
    EXPECT_EQ(_HwxTaviGetTransmitDescriptorCountOnQueue(handle, 0, &free), HWX_STATUS_SUCCESS);
    // One less than the walk passes, as one descriptor is kept back. With a context descriptor it
    // passes 14, 15 and 0 and answers 2; without one it stops at 0, having passed two, and answers
    // 1.
    EXPECT_EQ(free, c.context ? 2u : 1u);
    // The same in every case, because only descriptors 14 and 15 were given buffers.
    EXPECT_EQ(_HwxGetTransmitBufferCount(&port) - poolFree, 2u);
    EXPECT_EQ(_HwxTaviGetTransmitDescriptorCountOnQueue(handle, 0, nullptr),
              HWX_STATUS_INVALID_PARAMETER);
  }
}

// What the port says it supports and what the setters accept have to agree. The transmit mask
// grows from 3 to 7 on the T121, the one type here that accepts head write-back.
TEST_F(RingsTest, ResourceMethodsAndDescriptorTypesByGeneration) {
  struct Case {
    UINT16 device;
    UINT32 transmitMethods;
    HWX_STATUS headWriteBack;
    HWX_STATUS advanced;
  };
  const Case cases[] = {
      {kT104, 3, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_FEATURE_NOT_SUPPORTED},
      {kT111, 3, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_SUCCESS},
      {kT121, 7, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS},
  };
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.device);
    HWX_ADAPTER_HANDLE handle = Open(3 + i, kToolFlags);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxGetSupportedResourceMethods(handle, TRUE), c.transmitMethods);
    EXPECT_EQ(HwxGetSupportedResourceMethods(handle, FALSE), 3u);
    EXPECT_EQ(_HwxTaviSetResourceCalculationMethod(handle, HWX_RESOURCE_HEAD_WRITEBACK, TRUE),
              c.headWriteBack);
    // Head write-back exists for transmit only, so it is refused for receive on each type, in line
    // with the receive mask of 3.
    EXPECT_EQ(_HwxTaviSetResourceCalculationMethod(handle, HWX_RESOURCE_HEAD_WRITEBACK, FALSE),
              HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(_HwxTaviSetTxDescriptorType(handle, HWX_DESC_ADVANCED), c.advanced);
    EXPECT_EQ(_HwxTaviSetRxDescriptorType(handle, HWX_DESC_ADVANCED), c.advanced);
    // A refused change must leave the earlier type in force, so the T104 still answers legacy for
    // both directions.
    const HWX_DESCRIPTOR_TYPE expected =
        c.advanced == HWX_STATUS_SUCCESS ? HWX_DESC_ADVANCED : HWX_DESC_LEGACY;
    EXPECT_EQ(_HwxTaviGetTxDescriptorType(handle), expected);
    EXPECT_EQ(_HwxTaviGetRxDescriptorType(handle), expected);
    // On the T111 the change to advanced descriptors must also show in a MAC register, as bit 15
    // of 0x5008.
    if (c.device == kT111) {
      EXPECT_NE(Register(handle, 0x5008) & (1u << 15), 0u) << "RFCTL";
    }
  }
}

TEST_F(RingsTest, ReceiveBufferSizesTakeTheirRctlBits) {
  struct Case {
    UINT32 size;
    UINT32 bits;
  };
  // Bits 17:16 and bit 25 together encode the size. 3000 is not a size with a code of its own and
  // gets bits 17:16 both set without bit 25, which is the code of 4096 less bit 25.
  const Case cases[] = {{512, 0x20000},      {2048, 0},          {4096, 0x2030000},
                        {16384, 0x2010000},  {3000, 0x30000}};
  for (const Case& c : cases) EXPECT_EQ(_HwxTaviRctlSizeBits(c.size), c.bits) << c.size;
}

// The receive set-up: each descriptor gets its buffer (both quadwords from
// T121 on with advanced descriptors), the generation's registers follow,
// and the finished descriptors are counted from the software tail.
TEST_F(RingsTest, ReceiveRingsAreArmedAndFinishedDescriptorsCounted) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  const GORV_RX_CONTROL_STRUCT& ring = rx(handle, 0);
  ASSERT_EQ(ring.RxDescCount, 64u);
  EXPECT_EQ(Descriptor(ring.RxDescVirtual, 5).LowPart.QuadPart, ring.RxBuffersPhysical[5]);
  // With legacy descriptors the second quadword starts at zero, so no descriptor looks finished
  // before the card has written to it.
  EXPECT_EQ(Descriptor(ring.RxDescVirtual, 5).HighPart.QuadPart, 0u);
  EXPECT_EQ(Register(handle, 0x2818), 63u);
  EXPECT_EQ(Register(handle, 0x280C), 0x80000010u) << "SRRCTL: 16 KB buffers, legacy";
  ASSERT_EQ(_HwxTaviSetRxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  // The ring is set up again after the change of type, because the descriptors and SRRCTL were
  // written for legacy descriptors when the port was opened.
  _HwxTaviSetupReceiveStructuresPerQueue(handle, 0);
  EXPECT_EQ(Descriptor(ring.RxDescVirtual, 5).HighPart.QuadPart, ring.RxBuffersPhysical[5]);
  // The shift binds tighter than the mask, so this reads bits 26:25, which were 0 for the legacy
  // value above.
  EXPECT_EQ(Register(handle, 0x280C) >> 25 & 0x3, 1u);
  // Plays the card finishing descriptors 0 to 2. Descriptor 3 still has its buffer address in that
  // quadword, so the address must not look like a done bit, or the count would pass 3.
  for (UINT32 index : {0u, 1u, 2u}) Descriptor(ring.RxDescVirtual, index).HighPart.LowDword = 0x3;
  UINT32 done = 0;
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle, 0, &done), HWX_STATUS_SUCCESS);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(ring.RxDescDoneCount, 3u);
  ASSERT_EQ(_HwxTaviSetResourceCalculationMethod(handle, HWX_RESOURCE_HEAD_TAIL_MATH, FALSE),
            HWX_STATUS_SUCCESS);
  // No frame has arrived, so the head is still 0. With the tail moved to 10, the count is 64 + 0 -
  // 10 = 54, whatever the done bits say.
  SetRegister(handle, 0x2818, 10);
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle, 0, &done), HWX_STATUS_SUCCESS);
  EXPECT_EQ(done, 64u + 0 - 10);
}

}  // namespace
}  // namespace tavidatapathtest

namespace tavidatapathtest {
namespace {

// The units: the receive unit's RCTL bits and receive addresses, the
// transmit unit re-enabling its queue, and the one board whose switches
// also clear bit 12 of 0x02814.
TEST_F(RingsTest, UnitSwitchesSetTheirBitsAndTheOneBoardClearsItsAdjustment) {
  const UINT16 devices[] = {0x1B03, kT121};
  for (UINT32 i = 0; i < std::size(devices); ++i) AddCard(devices[i], 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(devices); ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << devices[i]);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    const bool adjusted = devices[i] == 0x1B03;
    // All ones, so that a cleared bit shows: 0xFFFF without bit 12 is 0xEFFF. It is filled again
    // before the unit goes off, as each switch has to clear the bit by itself.
    SetRegister(handle, 0x2814, 0xFFFF);
    ASSERT_EQ(HwxSetReceiveUnit(handle, TRUE), HWX_STATUS_SUCCESS);
    // The mask covers bits 1 to 4 and bit 15, which go on and off together with the unit.
    EXPECT_EQ(Register(handle, 0x100) & 0x801E, 0x801Eu);
    EXPECT_NE(Register(handle, 0x5404) & 0x80000000, 0u);
    EXPECT_EQ(Register(handle, 0x2814), adjusted ? 0xEFFFu : 0xFFFFu);
    SetRegister(handle, 0x2814, 0xFFFF);
    SetRegister(handle, 0x5800, 0x5);
    // Switching off must clear only bit 31 of this address entry and keep the rest, leaving
    // 0x1234.
    SetRegister(handle, 0x540C, 0x80001234);
    ASSERT_EQ(HwxSetReceiveUnit(handle, FALSE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, 0x100) & 0x801E, 0u);
    EXPECT_EQ(Register(handle, 0x5404) & 0x80000000, 0u);
    EXPECT_EQ(Register(handle, 0x540C), 0x1234u);
    EXPECT_EQ(Register(handle, 0x5800), 0u);
    EXPECT_EQ(Register(handle, 0x2814), adjusted ? 0xEFFFu : 0xFFFFu);
    ASSERT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_NE(Register(handle, 0x400) & 0x2, 0u);
    EXPECT_TRUE(HwxIsQueueEnabled(handle, 0, TRUE));
  }
}

}  // namespace
}  // namespace tavidatapathtest

namespace tavidatapathtest {
namespace {

// A queue whose ring or head word cannot be had ends the allocation with
// its failure: the queues before it keep their rings, it keeps nothing.
TEST_F(RingsTest, AFailedQueueAllocationIsReportedAndKeepsTheQueuesBeforeIt) {
  struct Case {
    unsigned failing;  // the DMA allocation after the pool's that fails
    const char* what;
  };
  // Each transmit queue makes two DMA allocations, its ring and then its head word. Queues 0 and 1
  // use the first four, so the fifth is queue 2's ring and the sixth its head word.
  const Case cases[] = {{5, "queue 2's ring"}, {6, "queue 2's head word"}};
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(kT121, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    HWX_ADAPTER_HANDLE handle = Open(3 + i, kToolFlags);
    ASSERT_NE(handle, nullptr);
    // The pool is allocated beforehand so that its own DMA allocations neither shift the count to
    // the failing one nor change the mappings compared below.
    ASSERT_EQ(_HwxAllocateTransmitBuffers(&adapter(handle), 64, _HwxTaviBufferSize(), 0),
              HWX_STATUS_SUCCESS);
    const UINT32 mapped = platformtest::MappingsInUse();
    driver().FailDmaAllocation(cases[i].failing);
    EXPECT_EQ(_HwxTaviAllocateTransmitResources(handle, 0, nullptr),
              HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
    EXPECT_NE(tx(handle, 0).TxDescVirtual, nullptr);
    EXPECT_NE(tx(handle, 1).TxHeadVirtual, nullptr);
    // In the second case queue 2's ring had already been allocated when its head word failed, so
    // the ring and its buffer index list have to be given back.
    EXPECT_EQ(tx(handle, 2).TxDescVirtual, nullptr);
    EXPECT_EQ(tx(handle, 2).BufferIndex, nullptr);
    EXPECT_EQ(tx(handle, 2).TxHeadVirtual, nullptr);
    EXPECT_EQ(tx(handle, 3).TxDescVirtual, nullptr) << "not tried";
    EXPECT_EQ(platformtest::MappingsInUse(), mapped + 4) << "two rings and two head words";
  }
}

// The failing allocation comes after the ring and some buffers are in place. All of them must be
// given back, bringing the mapping count to where it started.
TEST_F(RingsTest, AReceiveBufferThatCannotBeHadFreesTheQueue) {
  HWX_ADAPTER_HANDLE handle = Build(kT111, kToolFlags);
  ASSERT_NE(handle, nullptr);
  const UINT32 mapped = platformtest::MappingsInUse();
  driver().FailDmaAllocation(4);
  EXPECT_EQ(_HwxTaviAllocateReceiveResources(handle, 8, nullptr),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(rx(handle, 0).RxDescVirtual, nullptr);
  EXPECT_EQ(rx(handle, 0).RxBuffersVirtual, nullptr);
  EXPECT_EQ(rx(handle, 0).RxNumBuffers, 0u);
  EXPECT_EQ(platformtest::MappingsInUse(), mapped);
  // The same request succeeds afterwards, so the failure left nothing behind that blocks a new
  // attempt.
  EXPECT_EQ(_HwxTaviAllocateReceiveResources(handle, 8, nullptr), HWX_STATUS_SUCCESS);
  // Freeing a single queue that has no ring answers that it is unavailable, whereas freeing the
  // whole port's rings twice answers success.
  EXPECT_EQ(_HwxTaviFreeReceiveResourcesPerQueue(handle, 2), HWX_STATUS_RESOURCE_UNAVAILABLE);
}

}  // namespace
}  // namespace tavidatapathtest
