// The queues' rings on the simulated card: allocation amounts and defaults,
// programming of both directions, the register blocks of high queues, the
// descriptor formats, the packet-buffer partitioning, queue selection and
// its range checks, and release giving every block back to the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "datapathtest.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx.h"
#include "txpool_i.h"

namespace datapathtest {
namespace {

namespace t312 = hwxsim::t312;

using RingTest = DataPathTest;

// Ring sizes go up to the next multiple of 8, so 10 becomes 16, while the buffer pool keeps the
// exact amount. One allocation covers the transmit queues from 0 to 127.
TEST_F(RingTest, AnAmountIsRoundedUpToEightDescriptors) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxAllocateTransmitResources(handle, 10, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetGenericTxControlPointer(handle)->Count, 10u) << "the pool takes the amount";
  for (const UINT32 queue : {0u, 1u, 127u}) {
    EXPECT_EQ(tx(handle, queue).TxDescCount, 16u) << queue;
    EXPECT_NE(tx(handle, queue).TxHeadVirtual, nullptr) << queue;
  }
  MERX_TX_CONTROL_STRUCT& queue0 = tx(handle, 0);
  // The ring is made to look used, in its last buffer entry and its index, so that the checks
  // below show the set-up resetting them and not just finding fresh memory.
  queue0.BufferIndex[15] = 3;
  queue0.TxNextAvailDesc = 7;
  ASSERT_EQ(_HwxMerxSetupTransmitStructuresPerQueue(handle, &queue0, 0), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::all_of(queue0.BufferIndex, queue0.BufferIndex + 16,
                          [](UINT32 index) { return index == HWX_NO_TX_BUFFER; }));
  EXPECT_EQ(queue0.TxNextAvailDesc, 0u);
  // Set-up stores the full ring size here. The counting functions report one less, as they leave
  // out the descriptor kept unused.
  EXPECT_EQ(queue0.TxNumDescAvail, 16u);
  // The length register takes bytes: 16 descriptors of 16 bytes are 256.
  EXPECT_EQ(Register(handle, MERX_TDLEN(0)), 16u * 16);
  EXPECT_EQ(Register(handle, MERX_TDBAL(0)), static_cast<UINT32>(queue0.TxDescPhysical));
  EXPECT_EQ(queue0.TailOffset, MERX_TDT(0));
}

TEST_F(RingTest, DefaultAmountsPerQueue) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  // Both 0 and 0xFFFFFFFF ask for the defaults. The two passes share one adapter, so each one
  // frees what it took and selects receive queue 0 again before the next begins.
  for (const UINT32 amount : {0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(amount);
    ASSERT_EQ(HwxAllocateTransmitResources(handle, amount, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxAllocateReceiveResources(handle, amount, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetGenericTxControlPointer(handle)->Count, 128u)
        << "one pool buffer per transmit queue when there are more than 64";
    EXPECT_EQ(HwxGetGenericTxControlPointer(handle)->Size, 0x4000u);
    EXPECT_EQ(tx(handle, 0).TxDescCount, 32u);
    EXPECT_EQ(tx(handle, 1).TxDescCount, 8u);
    EXPECT_EQ(tx(handle, 127).TxDescCount, 8u);
    EXPECT_EQ(rx(handle, 0).RxDescCount, 64u);
    EXPECT_EQ(rx(handle, 0).RxNumBuffers, 64u);
    EXPECT_EQ(rx(handle, 1).RxDescVirtual, nullptr) << "receive allocation is queue 0's";
    // Selecting a receive queue without a ring allocates one, with the smaller default of 8 for a
    // queue other than 0. The amount read next is that of the selected queue, hence 8 and not 64.
    ASSERT_EQ(HwxSetCurrentRxQueue(handle, 9), HWX_STATUS_SUCCESS);
    EXPECT_EQ(rx(handle, 9).RxDescCount, 8u);
    UINT32 count = 0;
    EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle, &count), HWX_STATUS_SUCCESS);
    EXPECT_EQ(count, 8u);
    ASSERT_EQ(HwxFreeTransmitResources(handle), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxFreeReceiveResources(handle), HWX_STATUS_SUCCESS);
    // After the release there is no ring to report on. The call fails and also sets the count to
    // 0, so the 8 from the earlier query does not linger.
    EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(HwxSetCurrentRxQueue(handle, 0), HWX_STATUS_SUCCESS);
  }
}

// A ring whose bytes would not fit one DMA block is refused before anything
// is taken (the 32-bit size would wrap for the largest amounts).
TEST_F(RingTest, ARingLargerThanOneBlockIsRefused) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  const size_t blocks = driver().blocks();
  // The three amounts go wrong in different ways. 8193 rounds up to 8200, or 131,200 bytes, just
  // over 128 KiB. 0x10000001 rounds to 0x10000008, whose size would wrap to 0x80 in 32 bits. For
  // 0xFFFFFFF9 the rounding itself would wrap to 0.
  for (const UINT32 amount : {8193u, 0x10000001u, 0xFFFFFFF9u}) {
    SCOPED_TRACE(amount);
    EXPECT_EQ(_HwxMerxAllocateTransmitResourcesPerQueue(handle, amount, nullptr, &tx(handle, 2)),
              HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(_HwxMerxAllocateReceiveResourcesPerQueue(handle, amount, nullptr, 2),
              HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
    // An unchanged block count shows that the refusal came before the first allocation, so there
    // is nothing to undo and queue 2 stays without a ring.
    EXPECT_EQ(driver().blocks(), blocks);
    EXPECT_EQ(tx(handle, 2).TxDescVirtual, nullptr);
    EXPECT_EQ(rx(handle, 2).RxDescVirtual, nullptr);
  }
  // The largest ring allowed: 8192 * 16 = 131,072 bytes, exactly one block.
  EXPECT_EQ(_HwxMerxAllocateTransmitResourcesPerQueue(handle, 8192, nullptr, &tx(handle, 2)),
            HWX_STATUS_SUCCESS)
      << "128 KiB is one block";
}

struct ReceiveRingCase {
  const char* name;
  HWX_DESCRIPTOR_TYPE format;
  bool mapping;
};

// Runs the same programming check for both formats, each with the mapping argument of Build on and
// off.
class ReceiveRingTest : public DataPathTest,
                        public ::testing::WithParamInterface<ReceiveRingCase> {};

TEST_P(ReceiveRingTest, AProgrammedRingHandsEveryBufferToTheCard) {
  Build(CardConfig(), GetParam().mapping);
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetRxDescriptorType(handle, GetParam().format), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentRxQueue(handle, 0), HWX_STATUS_SUCCESS);
  const MERX_RX_CONTROL_STRUCT& ring = rx(handle, 0);
  EXPECT_EQ(Register(handle, MERX_RDH(0)), 0u);
  // The tail is set to the last descriptor, 64 - 1 = 63, and not around to 0, because a tail equal
  // to the head would tell the card that it has no descriptors.
  EXPECT_EQ(Register(handle, MERX_RDT(0)), 63u);
  EXPECT_EQ(Register(handle, MERX_RDLEN(0)), 64u * 16);
  EXPECT_EQ(Register(handle, MERX_RDBAL(0)), static_cast<UINT32>(ring.RxDescPhysical));
  EXPECT_EQ(Register(handle, MERX_RDBAH(0)), static_cast<UINT32>(ring.RxDescPhysical >> 32));
  EXPECT_NE(Register(handle, MERX_RXDCTL(0)) & MERX_RXDCTL_ENABLE, 0u);
  const bool advanced = GetParam().format == HWX_DESC_ADVANCED;
  // The mask keeps the buffer size in the low bits, 0x10 = 16 units of 1 KiB, and the format
  // field, where 0x02000000 selects advanced.
  EXPECT_EQ(Register(handle, MERX_SRRCTL(0)) & 0x0E00003F, advanced ? 0x02000010u : 0x10u)
      << "16 KiB buffers, the format";
  EXPECT_EQ(ring.TailOffset, MERX_RDT(0));
  EXPECT_EQ(ring.RxDescTailIndex, 0u);
  for (UINT32 i = 0; i < ring.RxDescCount; ++i) {
    const UINT64 buffer = ring.RxBuffersPhysical[i];
    UINT64 halves[2];
    std::memcpy(halves, Dma(ring.RxDescPhysical + 16 * UINT64{i}, 16).data(), 16);
    EXPECT_EQ(halves[0], buffer) << i;
    // An advanced descriptor takes the buffer address in both halves. In a legacy one the upper
    // half is where the card writes length and status, so it has to start at zero.
    EXPECT_EQ(halves[1], advanced ? buffer : 0) << i;
  }
  // Changing the format programs the ring again at once; the same format
  // changes nothing.
  const HWX_DESCRIPTOR_TYPE other = advanced ? HWX_DESC_LEGACY : HWX_DESC_ADVANCED;
  EXPECT_EQ(HwxSetRxDescriptorType(handle, other), HWX_STATUS_SUCCESS);
  UINT64 high = 0;
  std::memcpy(&high, Dma(ring.RxDescPhysical + 8, 8).data(), 8);
  // The ring was not selected again, so a changed upper half shows that the format call itself
  // rewrote the descriptors.
  EXPECT_EQ(high, advanced ? 0 : ring.RxBuffersPhysical[0]);
  // The 5 is a marker: programming the ring would put the tail back to 63, so its survival shows
  // that setting the same format is left without effect.
  SetRegister(handle, MERX_RDT(0), 5);
  EXPECT_EQ(HwxSetRxDescriptorType(handle, other), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, MERX_RDT(0)), 5u) << "not programmed again";
  // The value 2 is neither of the two formats. The refused call must also leave the format chosen
  // before it in force, which the last check confirms.
  EXPECT_EQ(HwxSetRxDescriptorType(handle, static_cast<HWX_DESCRIPTOR_TYPE>(2)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetTxDescriptorType(handle, static_cast<HWX_DESCRIPTOR_TYPE>(2)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetRxDescriptorType(handle), other);
}

constexpr ReceiveRingCase kReceiveRingCases[] = {
    {"Legacy", HWX_DESC_LEGACY, true},
    {"Advanced", HWX_DESC_ADVANCED, true},
    {"LegacyThroughTheDriver", HWX_DESC_LEGACY, false},
    {"AdvancedThroughTheDriver", HWX_DESC_ADVANCED, false},
};
INSTANTIATE_TEST_SUITE_P(Formats, ReceiveRingTest, ::testing::ValuesIn(kReceiveRingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingTest, HighQueuesUseTheirOwnRegisterBlocks) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  // Queues below 64 have blocks of 0x40 bytes from 0x1000, so queue 20 is at 0x1000 + 20 * 0x40 =
  // 0x1500. Queue 70 is the seventh of a second range from 0xD000: 0xD000 + 6 * 0x40 = 0xD180. The
  // buffer control sits at block + 0x14 for queues 20 and 70, but for queue 5 at 0x2100 + 4 * 5 =
  // 0x2114.
  const struct {
    UINT32 queue;
    UINT32 block;
    UINT32 bufferControl;
  } cases[] = {{70, 0xD180, 0xD194}, {20, 0x1500, 0x1514}, {5, 0x1140, 0x2114}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    ASSERT_EQ(HwxSetCurrentRxQueue(handle, c.queue), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetCurrentRxQueue(handle), c.queue);
    const MERX_RX_CONTROL_STRUCT& ring = rx(handle, c.queue);
    EXPECT_EQ(Register(handle, c.block), static_cast<UINT32>(ring.RxDescPhysical));
    // Raw offsets are used here in place of the register macros, so that a mistake in the macros'
    // own arithmetic cannot hide itself. The default ring of 8 gives 128 bytes and a tail of 7.
    EXPECT_EQ(Register(handle, c.block + 0x8), 8u * 16);
    EXPECT_EQ(Register(handle, c.block + 0x18), 7u);
    EXPECT_EQ(ring.HeadOffset, c.block + 0x10);
    EXPECT_EQ(Register(handle, c.bufferControl) & 0x3F, 16u);
    EXPECT_EQ(Register(handle, 0xF000 + 4 * c.queue) & 0x19000000, 0x19000000u);
  }
  EXPECT_EQ(Register(handle, MERX_FCTRL) & 0x702, 0x702u);
}

// Transmit differs from receive: selecting one queue allocates rings for all 128, since they are
// allocated together, but only the selected one is programmed and enabled.
TEST_F(RingTest, SelectingATransmitQueueAllocatesEveryRingAndProgramsOne) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetCurrentTxQueue(handle, 3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetCurrentTxQueue(handle), 3u);
  for (UINT32 queue = 0; queue < 128; ++queue)
    ASSERT_NE(tx(handle, queue).TxDescVirtual, nullptr) << queue;
  EXPECT_EQ(Register(handle, MERX_TDLEN(3)), 8u * 16);
  EXPECT_EQ(Register(handle, MERX_TDLEN(0)), 0u) << "the others are not programmed";
  EXPECT_TRUE(HwxIsQueueEnabled(handle, 3, TRUE));
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 0, TRUE));
  UINT32 count = 0;
  EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 8u);
  // There are two ways to reach the current ring: one fills a structure owned by the caller, the
  // other returns the address of the live structure, which changes as the driver works.
  MERX_TX_CONTROL_STRUCT copy{};
  EXPECT_EQ(HwxGetTxControlStructure(handle, &copy), HWX_STATUS_SUCCESS);
  EXPECT_EQ(copy.TxDescPhysical, tx(handle, 3).TxDescPhysical);
  MERX_TX_CONTROL_STRUCT* current = nullptr;
  EXPECT_EQ(_HwxMerxGetTxControlPointer(handle, &current), HWX_STATUS_SUCCESS);
  EXPECT_EQ(current, &tx(handle, 3));
  EXPECT_EQ(_HwxMerxGetTxControlPointer(nullptr, &current), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxMerxGetTxControlPointer(handle, nullptr), HWX_STATUS_INVALID_PARAMETER);

  // A queue counts as enabled only while the transmit unit is on. Switching the unit off therefore
  // hides queue 3, and switching it on brings it back without selecting the queue again.
  EXPECT_EQ(HwxSetTransmitUnit(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 3, TRUE));
  EXPECT_EQ(Register(handle, MERX_DMATXCTL) & MERX_DMATXCTL_TE, 0u);
  EXPECT_EQ(HwxSetTransmitUnit(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(HwxIsQueueEnabled(handle, 3, TRUE));
  EXPECT_NE(Register(handle, MERX_DMATXCTL) & MERX_DMATXCTL_TE, 0u);
}

TEST_F(RingTest, QueuesOutOfRangeAreRefused) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetTxQueueCount(handle), 128u);
  EXPECT_EQ(HwxGetRxQueueCount(handle), 128u);
  // Valid queues are 0 to 127, so 128 is the first one outside. The status depends on the call:
  // receive selection and the move answer with the adapter-handle status, the others with the
  // parameter status. Code that tests for one particular status relies on this.
  EXPECT_EQ(HwxSetCurrentTxQueue(handle, 128), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSetCurrentRxQueue(handle, 128), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxDisableRxQueue(handle, 128), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReleaseReceiveResourcesPerQueue(handle, 128), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 128, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 1, 128), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  MERX_RX_CONTROL_STRUCT copy{};
  EXPECT_EQ(_HwxMerxGetRxControlStructureForQueue(handle, 128, &copy),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxGetTxControlStructureForQueue(handle, 128, &copy),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(HwxIsQueueEnabled(handle, 128, TRUE));
  // A refused selection must leave the current queues alone.
  EXPECT_EQ(HwxGetCurrentTxQueue(handle), 0u);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle), 0u);
}

TEST_F(RingTest, ReceiveResourcesMoveToAnotherQueue) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(HwxSetCurrentRxQueue(handle, 0), HWX_STATUS_SUCCESS);
  const UINT64 ring = rx(handle, 0).RxDescPhysical;
  // A move hands the existing blocks from one queue to another, so this number must be the same
  // before and after it.
  const size_t blocks = driver().blocks();
  // The first queue given is the one that receives the ring, the second the one that gives it up.
  // The receiving queue has to be empty, or its own ring would be lost.
  EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 0, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE)
      << "the allocate queue has a ring";
  // A release queue without buffers leaves both queues as they were.
  EXPECT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 6, 7), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(rx(handle, 0).RxDescPhysical, ring);
  ASSERT_EQ(HwxMoveAndSetupRxResourcesToQueue(handle, 6, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(rx(handle, 6).RxDescPhysical, ring);
  EXPECT_EQ(rx(handle, 0).RxDescVirtual, nullptr);
  // The current receive queue follows the ring to its new owner. The ring keeps its 64
  // descriptors, hence tail 63, and does not shrink to the default of 8 for queue 6.
  EXPECT_EQ(HwxGetCurrentRxQueue(handle), 6u);
  EXPECT_EQ(Register(handle, MERX_RDBAL(6)), static_cast<UINT32>(ring));
  EXPECT_EQ(Register(handle, MERX_RDT(6)), 63u);
  EXPECT_EQ(driver().blocks(), blocks) << "nothing allocated or freed";
  EXPECT_EQ(HwxReleaseReceiveResourcesPerQueue(handle, 6), HWX_STATUS_SUCCESS);
  // Queue 6 gives back 64 receive buffers and the ring itself, 65 blocks.
  EXPECT_EQ(driver().blocks(), blocks - 65);
}

TEST_F(RingTest, PacketBufferPartitioning) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  _HWX_MERX_INTERFACE& family = merx(handle);
  // The receive size is fixed by hand so that the shares below are known: 0x80000 is 0x10000 for
  // each of eight parts and 0x20000 for each of four. The transmit total of 0x28000 gives 0x5000
  // and 0xA000 in the same way.
  family.RxFifoSize = 0x80000;
  const struct {
    UINT32 config;
    UINT32 tx[8];
    UINT32 rx[8];
  } cases[] = {
      {MERX_TX_8_FIFO,
       {0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000, 0x5000},
       {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000}},
      {MERX_TX_4_FIFO,
       {0xA000, 0xA000, 0xA000, 0xA000, 0, 0, 0, 0},
       {0x20000, 0x20000, 0x20000, 0x20000, 0, 0, 0, 0}},
      {MERX_TX_SINGLE_FIFO, {0x28000, 0, 0, 0, 0, 0, 0, 0}, {0x80000, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The cases go from eight parts to one, so each smaller partitioning has to write zero over
  // registers the previous case filled. The same number is cast to both enumerations, which
  // requires their values to agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    ASSERT_EQ(_HwxMerxSetNumberOfTxPB(handle, static_cast<MERX_TX_FIFO_CONFIG>(c.config)),
              HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxMerxSetNumberOfRxPB(handle, static_cast<MERX_RX_FIFO_CONFIG>(c.config)),
              HWX_STATUS_SUCCESS);
    for (UINT32 i = 0; i < 8; ++i) {
      EXPECT_EQ(Register(handle, MERX_TXPBSIZE(i)), c.tx[i]) << i;
      EXPECT_EQ(Register(handle, MERX_RXPBSIZE(i)), c.rx[i]) << i;
    }
    MERX_TX_FIFO_CONFIG txConfig{};
    EXPECT_EQ(_HwxMerxGetNumberOfTxPB(handle, &txConfig), HWX_STATUS_SUCCESS);
    EXPECT_EQ(txConfig, c.config);
  }
  // An unknown partitioning is handled differently by direction. Transmit refuses it and keeps the
  // last good setting, while receive reports success and records the number but leaves the size
  // registers as they were.
  EXPECT_EQ(_HwxMerxSetNumberOfTxPB(handle, static_cast<MERX_TX_FIFO_CONFIG>(3)),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(family.TxFifoCfg, MERX_TX_SINGLE_FIFO);
  EXPECT_EQ(_HwxMerxSetNumberOfRxPB(handle, static_cast<MERX_RX_FIFO_CONFIG>(3)),
            HWX_STATUS_SUCCESS);
  MERX_RX_FIFO_CONFIG rxConfig{};
  EXPECT_EQ(_HwxMerxGetNumberOfRxPB(handle, &rxConfig), HWX_STATUS_SUCCESS);
  EXPECT_EQ(rxConfig, 3u) << "recorded";
  EXPECT_EQ(Register(handle, MERX_RXPBSIZE(0)), 0x80000u) << "without writes";
}

TEST_F(RingTest, CountingMethods) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  // The answer is a bit mask: three methods for transmit and two for receive, which does not have
  // head write-back.
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle, TRUE), 7u);
  EXPECT_EQ(HwxGetSupportedResourceMethods(handle, FALSE), 3u);
  const struct {
    HWX_RESOURCE_METHOD method;
    BOOLEAN transmit;
    HWX_STATUS answer;
  } cases[] = {
      {HWX_RESOURCE_HEAD_WRITEBACK, TRUE, HWX_STATUS_SUCCESS},
      {HWX_RESOURCE_HEAD_WRITEBACK, FALSE, HWX_STATUS_INVALID_PARAMETER},
      {HWX_RESOURCE_HEAD_TAIL_MATH, FALSE, HWX_STATUS_SUCCESS},
      {HWX_RESOURCE_COMPLETION_Q, TRUE, HWX_STATUS_INVALID_PARAMETER},
      {static_cast<HWX_RESOURCE_METHOD>(3), TRUE, HWX_STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(HwxSetResourceCalculationMethod(handle, c.method, c.transmit), c.answer);
  }
  // The refused requests came after head write-back was accepted for transmit, so finding it still
  // current shows that a refusal changes nothing. Each direction keeps a method of its own.
  EXPECT_EQ(HwxGetCurrentResourceMethod(handle, TRUE), HWX_RESOURCE_HEAD_WRITEBACK);
  EXPECT_EQ(HwxGetCurrentResourceMethod(handle, FALSE), HWX_RESOURCE_HEAD_TAIL_MATH);
  // Head write-back takes effect when the transmit ring is programmed.
  ASSERT_EQ(HwxSetCurrentTxQueue(handle, 2), HWX_STATUS_SUCCESS);
  // Bit 0 of the address register switches the write-back on. It is free for this use because the
  // address of the head word has it clear.
  EXPECT_EQ(Register(handle, MERX_TDWBAL(2)),
            static_cast<UINT32>(tx(handle, 2).TxHeadPhysical) | 1);
}

TEST_F(RingTest, ReleaseGivesEveryBlockBack) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle);
  // Selecting queue 90 adds a second receive ring and makes it the current one, so the release has
  // to find queue 0's ring as well and not only that of the selected queue.
  ASSERT_EQ(HwxSetCurrentRxQueue(handle, 90), HWX_STATUS_SUCCESS);
  EXPECT_GT(driver().blocks(), 300u);
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  // Zero and not the number before the start: the release also has to return what opening the
  // adapter took.
  EXPECT_EQ(driver().blocks(), 0u);
}

}  // namespace
}  // namespace datapathtest
