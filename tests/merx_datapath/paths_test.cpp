// The data paths' rules on the simulated card: the free-descriptor count and
// the end-of-packet allowance, wrapping, head/tail arithmetic, the
// confirmation's time-out, batches and blast mode with what they deliver,
// receiving without copying, and the faults: a dropped frame, a stalled DMA
// engine, a tail beyond the ring, data that does not fit.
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

// Fixture for tests that use one opened port. The helpers and the test bodies share handle_, which
// stays null until StartLoopback or the test itself has built the card and opened port 0. Tests
// that need a ring of another size do these steps by hand, because the size has to be chosen
// before StartTraffic.
class PathTest : public DataPathTest {
 protected:
  // Port 0 in MAC loopback with rings on queue 0 and both units on.
  void StartLoopback(HWX_RESOURCE_METHOD transmit = HWX_RESOURCE_WRITEBACK,
                     HWX_DESCRIPTOR_TYPE format = HWX_DESC_LEGACY) {
    // The card has to exist before a port on it can be opened, and loopback and both descriptor
    // formats are set before StartTraffic brings up the rings. A failed ASSERT leaves only this
    // helper, not the test that called it.
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    SetMacLoopback(handle_);
    ASSERT_EQ(HwxSetTxDescriptorType(handle_, format), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, format), HWX_STATUS_SUCCESS);
    StartTraffic(handle_, transmit);
  }
  // Receives every frame waiting on queue 0: their lengths.
  std::vector<UINT32> Drain() {
    std::vector<UINT32> lengths;
    std::vector<UINT8> buffer(16384);
    // The loop ends at the first status other than success, which for an empty queue is
    // HWX_STATUS_RESOURCE_UNAVAILABLE. The length goes in as the room in the buffer and comes back
    // as the frame's length, so it is set again on each pass.
    for (;;) {
      UINT32 length = static_cast<UINT32>(buffer.size());
      if (HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr) != HWX_STATUS_SUCCESS)
        return lengths;
      lengths.push_back(length);
    }
  }
  // A legacy descriptor without data, ending its packet or not.
  static HWX_GENERIC_DESCRIPTOR Bare(bool endsPacket) {
    HWX_GENERIC_DESCRIPTOR d{};
    // The two values differ only in bit 24, which marks the end of a packet. Address and length
    // stay zero, so a post needs no pool buffer.
    d.HighPart.LowDword = endsPacket ? 0x0B000000 : 0x0A000000;
    return d;
  }
  // Returns a copy and not a view, so that a snapshot taken before a call can be compared with the
  // ring after it. A descriptor takes 16 bytes: a ring of 32 gives 512.
  std::vector<UINT8> RingBytes(const MERX_TX_CONTROL_STRUCT& ring) {
    const std::span<uint8_t> bytes = Dma(ring.TxDescPhysical, 16 * UINT64{ring.TxDescCount});
    return {bytes.begin(), bytes.end()};
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// Pins the reserve at the end of the ring: a descriptor in the middle of a packet needs at least
// four free, one that ends its packet needs three. The last free descriptors are thus kept for
// finishing a packet already begun.
TEST_F(PathTest, ThreeFreeDescriptorsTakeOnlyOneThatEndsItsPacket) {
  StartLoopback();
  // With the engine stalled no descriptor finishes, so the free count falls by exactly one per
  // post and the numbers below do not depend on timing.
  model().StallDma(0, t312::kForever);
  MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
  UINT32 free = 0;
  ASSERT_EQ(HwxGetTransmitResourceCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
  ASSERT_EQ(free, 31u);
  for (UINT32 i = 0; i < 28; ++i) {
    HWX_GENERIC_DESCRIPTOR d = Bare(false);
    ASSERT_EQ(HwxTransmitDescriptorOnQueue(handle_, 0, &d), HWX_STATUS_SUCCESS) << i;
  }
  // The field holds the count taken at the start of the latest attempt, before its own descriptor
  // was posted. The 28th post found 27 in use, so it reads 31 - 27 = 4 although only three are
  // free now.
  EXPECT_EQ(ring.TxNumDescAvail, 4u);
  HWX_GENERIC_DESCRIPTOR more = Bare(false);
  // This attempt counts again, finds 31 - 28 = 3 and refuses, because the descriptor does not end
  // a packet. The refreshed count stays in the ring structure even though nothing is posted.
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle_, 0, &more), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(ring.TxNumDescAvail, 3u);
  EXPECT_EQ(ring.TxNextAvailDesc, 28u) << "nothing posted";
  EXPECT_EQ(Register(handle_, MERX_TDT(0)), 28u);
  HWX_GENERIC_DESCRIPTOR last = Bare(true);
  // The same three free descriptors are enough here, since bit 24 is set. The post after it finds
  // two and is refused, end of packet or not.
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle_, 0, &last), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ring.TxNextAvailDesc, 29u);
  EXPECT_EQ(HwxTransmitDescriptorOnQueue(handle_, 0, &last), HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// Sends one confirmed frame at a time through a ring of 16, so the index and the tail register
// step together from 1 to 15 and come back to 0 on the sixteenth frame.
TEST_F(PathTest, TheSixteenthDescriptorWrapsTheTail) {
  Build();
  handle_ = Open(0);
  ASSERT_NE(handle_, nullptr);
  SetMacLoopback(handle_);
  // The explicit amount gives queue 0 a ring of 16 in place of the default 32. It is also the
  // number of buffers in the pool, which is why the check at the end expects 16.
  ASSERT_EQ(HwxAllocateTransmitResources(handle_, 16, nullptr), HWX_STATUS_SUCCESS);
  // The family's start programs the rings allocated before it.
  ASSERT_EQ(_HwxMerxSetupTransmitStructures(handle_), HWX_STATUS_SUCCESS);
  StartTraffic(handle_);
  MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
  ASSERT_EQ(ring.TxDescCount, 16u);
  std::vector<UINT8> frame = MakeFrame(100, 1);
  for (UINT32 i = 1; i <= 16; ++i) {
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 100, kTimeout, nullptr),
              HWX_STATUS_SUCCESS)
        << i;
    EXPECT_EQ(ring.TxNextAvailDesc, i % 16);
    EXPECT_EQ(Register(handle_, MERX_TDT(0)), i % 16);
    Drain();
  }
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), 16u) << "every confirmed buffer is back";
}

// Free descriptors are the ring size less one, less the distance from head to tail around the
// ring. One descriptor stays unused so that equal head and tail can only mean an empty ring.
TEST_F(PathTest, HeadAndTailGiveTheFreeDescriptors) {
  Build();
  handle_ = Open(0);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(HwxAllocateTransmitResources(handle_, 16, nullptr), HWX_STATUS_SUCCESS);
  // The family's start programs the rings allocated before it.
  ASSERT_EQ(_HwxMerxSetupTransmitStructures(handle_), HWX_STATUS_SUCCESS);
  StartTraffic(handle_, HWX_RESOURCE_HEAD_TAIL_MATH);
  // The stall comes before the registers are written by hand. A running engine would act on the
  // made-up tail and move the head away from the value under test.
  model().StallDma(0, t312::kForever);
  // In a ring of 16, head 5 and tail 9 leave 15 - 4 = 11 free. Head 9 and tail 5 wrap: 5 - 9 + 16
  // = 12 in use, 3 free. Head 7 and tail 6 have 15 in use and none free. Index 16 is the first one
  // outside the ring.
  const struct {
    UINT32 head;
    UINT32 tail;
    UINT32 free;
  } cases[] = {{5, 9, 11}, {9, 5, 3}, {0, 0, 15}, {7, 6, 0}, {16, 3, 0}, {3, 16, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.head << "/" << c.tail);
    SetRegister(handle_, MERX_TDH(0), c.head);
    SetRegister(handle_, MERX_TDT(0), c.tail);
    // The odd starting value shows that the call writes its result: an output left untouched would
    // not pass for the expected zero.
    UINT32 free = 0x55;
    EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
    EXPECT_EQ(free, c.free) << "a register beyond the ring counts as nothing free";
  }
  // Head write-back: a word beyond the ring counts as nothing free too.
  ASSERT_EQ(HwxSetResourceCalculationMethod(handle_, HWX_RESOURCE_HEAD_WRITEBACK, TRUE),
            HWX_STATUS_SUCCESS);
  // The head register still holds 3 from the last case, which with tail 9 would give 9 free. The
  // word in memory says 5, so the expected 11 can only come from the written-back head.
  SetRegister(handle_, MERX_TDT(0), 9);
  const UINT32 word = 5;
  std::memcpy(Dma(tx(handle_, 0).TxHeadPhysical, 4).data(), &word, 4);
  UINT32 free = 0;
  EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 11u);
  const UINT32 beyond = 16;
  std::memcpy(Dma(tx(handle_, 0).TxHeadPhysical, 4).data(), &beyond, 4);
  EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(_HwxGetTransmitDescriptorCountOnQueue(handle_, 0, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

// An untouched ring of 32 offers 31 descriptors to transmit, since one is held back to tell full
// from empty. The receive side counts frames waiting to be read, so it starts at 0.
TEST_F(PathTest, AFreshRingOfThirtyTwoHasThirtyOneFree) {
  StartLoopback();
  UINT32 free = 0;
  EXPECT_EQ(_HwxMerxGetTransmitDescriptorCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(free, 31u);
  UINT32 ready = 0x55;
  EXPECT_EQ(HwxGetReceiveResourceCountOnQueue(handle_, 0, &ready), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ready, 0u);
}

// A frame that never leaves: the confirmation waits its attempts, 1 us
// apart, and leaves the ring and the indexes as the post left them.
TEST_F(PathTest, AStalledEngineTimesTheConfirmationOut) {
  StartLoopback();
  model().StallDma(0, t312::kForever);
  std::vector<UINT8> frame = MakeFrame(200, 2);
  // The limits below are in nanoseconds: 500 attempts 1 us apart make 500,000. The upper limit of
  // 1,000,000 leaves room for overhead but would catch twice the number of attempts.
  const UINT64 start = Now();
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 200, 0, nullptr),
            HWX_STATUS_TRANSMIT_TIMEOUT);
  const UINT64 waited = Now() - start;
  EXPECT_GE(waited, 500000u) << "the device API makes a time-out of 0 500 attempts";
  EXPECT_LT(waited, 1000000u);
  MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
  EXPECT_EQ(ring.TxNextAvailDesc, 1u);
  EXPECT_NE(ring.BufferIndex[0], HWX_NO_TX_BUFFER) << "the buffer is still the descriptor's";
  // Bit 0 of the descriptor's last dword is the done mark the card writes back. It must still be
  // clear, because the frame has not left.
  EXPECT_EQ(RingDword(ring.TxDescPhysical, 0, 3) & 1, 0u);
  EXPECT_EQ(_HwxMerxConfirmTransmit(handle_, &ring, 0, 0), HWX_STATUS_TRANSMIT_TIMEOUT)
      << "the family's own time-out of 0 fails at once";
  EXPECT_EQ(ring.TxNextAvailDesc, 1u);

  // A stall of 0 lets the engine run again, and the wait gives it time to send the frame. A
  // time-out does not withdraw the post: the same descriptor 0 can be confirmed later, which then
  // returns its buffer, and the frame arrives.
  model().StallDma(0, 0);
  Wait(1);
  EXPECT_EQ(_HwxMerxConfirmTransmit(handle_, &ring, 10, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ring.BufferIndex[0], HWX_NO_TX_BUFFER);
  EXPECT_EQ(Drain(), std::vector<UINT32>{200});
}

TEST_F(PathTest, ADroppedFrameIsNotThereToReceive) {
  StartLoopback();
  // Only the second of the three frames is lost. Its descriptor is still written back as done, so
  // all three confirmations succeed and the loss shows only on the receive side.
  model().DropFrames(0, {hwxsim::T312Frames::Kind::kNth, 2});
  std::vector<UINT8> frame = MakeFrame(300, 3);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 300, kTimeout, nullptr),
              HWX_STATUS_SUCCESS);
  Wait(1);
  EXPECT_EQ(Drain().size(), 2u);
  std::vector<UINT8> buffer(400);
  UINT32 length = 400;
  // With nothing waiting, the receive reports that no resource is available and does not wait for
  // a frame. Drain relies on this to end.
  EXPECT_EQ(HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// A length of 0 on entry means no room for data. The call still succeeds and uses up the frame: it
// hands out the descriptor and the flags, copies nothing and gives the descriptor back to the
// card.
TEST_F(PathTest, AReceiveWithoutRoomHandsTheDescriptorBack) {
  StartLoopback(HWX_RESOURCE_WRITEBACK, HWX_DESC_ADVANCED);
  std::vector<UINT8> frame = MakeFrame(128, 4);
  ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 128, kTimeout, nullptr),
            HWX_STATUS_SUCCESS);
  Wait(1);
  std::vector<UINT8> buffer(128, 0xEE);
  UINT32 length = 0;
  UINT32 flags = 0;
  // The caller's copy has to be taken before the descriptor is handed back, because handing it
  // back overwrites the written-back length with the buffer address.
  HWX_GENERIC_DESCRIPTOR seen{};
  EXPECT_EQ(HwxReceiveDataAndDescriptorOnQueue(handle_, 0, buffer.data(), &length, &flags, &seen),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing copied";
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(seen.HighPart.HighDword & 0xFFFF, 128u) << "the received length, as written back";
  const MERX_RX_CONTROL_STRUCT& ring = rx(handle_, 0);
  // Two positions are kept: RxDescTailIndex is the next descriptor to read, now 1, while the tail
  // register names the one just returned, 0.
  EXPECT_EQ(ring.RxDescTailIndex, 1u);
  EXPECT_EQ(Register(handle_, MERX_RDT(0)), 0u);
  EXPECT_EQ(RingDword(ring.RxDescPhysical, 0, 2), static_cast<UINT32>(ring.RxBuffersPhysical[0]))
      << "handed back with the buffer in both halves";
}

// Checks the limit from both sides: 0x4001 bytes is one more than a pool buffer holds, 0x4000
// fills it exactly. The refusal has to come before a buffer is claimed or a descriptor written,
// which the ring snapshot, the index and the pool count show.
TEST_F(PathTest, DataLongerThanAPoolBufferIsRefused) {
  StartLoopback();
  MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
  const std::vector<UINT8> before = RingBytes(ring);
  std::vector<UINT8> data(0x4001, 0x5A);
  EXPECT_EQ(HwxTransmitDataOnQueue(handle_, 0, data.data(), 0x4001, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(RingBytes(ring), before);
  EXPECT_EQ(ring.TxNextAvailDesc, 0u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), 128u) << "no buffer claimed";
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, data.data(), 0x4000, kTimeout, nullptr),
            HWX_STATUS_SUCCESS)
      << "a whole buffer fits";
}

// A batch that fills the ring sends one descriptor fewer than the ring
// holds; the loopback delivers what the batch counted.
TEST_F(PathTest, ABatchOfAWholeRingSendsOneFewer) {
  StartLoopback(HWX_RESOURCE_WRITEBACK, HWX_DESC_ADVANCED);
  constexpr UINT32 kPacket = 256;
  std::vector<UINT8> packets;
  for (UINT32 i = 0; i < 4; ++i) {
    std::vector<UINT8> frame = MakeFrame(kPacket, 10 + i);
    packets.insert(packets.end(), frame.begin(), frame.end());
  }
  // Asking for more than the ring can take is allowed. The count goes in as a wish and comes back
  // as what was posted: 32 descriptors less the one kept unused.
  UINT32 count = 0xFFFFFFFF;
  ASSERT_EQ(HwxTransmitPackets(handle_, 0, packets.data(), 4 * kPacket, kPacket, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 31u);
  EXPECT_EQ(tx(handle_, 0).TxNextAvailDesc, 31u);
  EXPECT_EQ(Register(handle_, MERX_TDT(0)), 31u);
  Wait(1);
  const std::vector<UINT32> lengths = Drain();
  EXPECT_EQ(lengths, std::vector<UINT32>(31, kPacket));
  // Four buffers served the 31 descriptors; the finished ones give them back.
  UINT32 free = 0;
  // The value in free is not checked. The call is made so that the finished descriptors are gone
  // through before the pool is counted.
  ASSERT_EQ(HwxGetTransmitResourceCountOnQueue(handle_, 0, &free), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxGetTransmitBufferCount(handle_), 128u);
}

// Loading and sending are separate steps: the load writes five descriptors and leaves the tail
// alone, then a transmit with null data and zero sizes sends what is in the ring already.
TEST_F(PathTest, ALoadedBatchIsSentWithoutData) {
  StartLoopback();
  std::vector<UINT8> frame = MakeFrame(512, 20);
  UINT32 count = 5;
  ASSERT_EQ(HwxLoadPackets(handle_, 0, frame.data(), 512, 512, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(Register(handle_, MERX_TDT(0)), 0u) << "a load does not move the tail";
  // Index 4 is the fifth and last descriptor loaded. Its last dword holds only the done mark.
  EXPECT_EQ(RingDword(tx(handle_, 0).TxDescPhysical, 4, 3), 1u) << "done until sent";
  count = 5;
  ASSERT_EQ(HwxTransmitPackets(handle_, 0, nullptr, 0, 0, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 5u);
  Wait(1);
  EXPECT_EQ(Drain(), std::vector<UINT32>(5, 512));
}

// The batch functions take their starting point from the tail register, so a value of 40 in a ring
// of 32 must stop them before they write. They also leave the bad register value as it is.
TEST_F(PathTest, ATailBeyondTheRingEndsABatchWithNothingWritten) {
  StartLoopback();
  std::vector<UINT8> frame = MakeFrame(256, 30);
  UINT32 count = 4;
  ASSERT_EQ(HwxLoadPackets(handle_, 0, frame.data(), 256, 256, &count), HWX_STATUS_SUCCESS);
  // The stall must come before the false tail is written, or the engine would run towards
  // descriptor 40 and change the ring that is being compared.
  model().StallDma(0, t312::kForever);
  SetRegister(handle_, MERX_TDT(0), 40);
  MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
  const std::vector<UINT8> before = RingBytes(ring);
  // The debug mask is set through a call without a handle, so it is not tied to this adapter. It
  // is cleared again below, and only EXPECTs stand between, so a failure cannot skip the clearing.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_RESOURCES);
  count = 4;
  EXPECT_EQ(HwxTransmitPackets(handle_, 0, nullptr, 0, 0, &count), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(RingBytes(ring), before);
  EXPECT_EQ(ring.TxNextAvailDesc, 0u);
  EXPECT_EQ(Register(handle_, MERX_TDT(0)), 40u);
  count = 4;
  EXPECT_EQ(HwxLoadPackets(handle_, 0, frame.data(), 256, 256, &count),
            HWX_STATUS_RESOURCE_UNAVAILABLE)
      << "a load starts from the tail too";
  EXPECT_EQ(RingBytes(ring), before);
  HwxEnableDebugPrint(0);
  EXPECT_NE(DriverLog().find("Index was invalid at 19 re-reading Tail Offset\n"),
            std::string::npos);
}

// 1,000 packets of 1,518 bytes over 128 queues: 8 descriptors each, 1,024
// packets in all, 10 to a 16 KiB buffer, 128 buffers; each queue's blast
// sends its ring but one.
TEST_F(PathTest, BlastModeFillsEveryRing) {
  StartLoopback(HWX_RESOURCE_HEAD_WRITEBACK, HWX_DESC_ADVANCED);
  // The number is changed by the call: 1000 over 128 queues is 7.8, rounded up to 8 per ring, and
  // 8 * 128 = 1024 comes back. A 1518-byte packet takes a slot of 1536, and 16384 / 1536 gives 10
  // whole slots to a buffer.
  UINT32 packets = 1000;
  ASSERT_EQ(HwxAllocateTxBlastResources(handle_, 1518, &packets), HWX_STATUS_SUCCESS);
  EXPECT_EQ(packets, 1024u);
  const HWX_TX_CONTROL& pool = *HwxGetGenericTxControlPointer(handle_);
  EXPECT_EQ(pool.Count, 128u);
  ASSERT_NE(pool.BlastAllocInfo, nullptr);
  EXPECT_EQ(pool.BlastAllocInfo->PacketsPerBuffer, 10u);
  EXPECT_EQ(pool.BlastAllocInfo->MaxPacketSize, 1536u);
  for (UINT32 queue = 0; queue < 128; ++queue)
    ASSERT_EQ(tx(handle_, queue).TxDescCount, 8u) << queue;
  EXPECT_EQ(HwxGetCurrentTxQueue(handle_), 0u);

  // The blast allocation replaced the rings, so the card has to be given the new addresses before
  // anything is loaded.
  ASSERT_EQ(_HwxMerxSetupTransmitStructures(handle_), HWX_STATUS_SUCCESS);
  std::vector<UINT8> frame = MakeFrame(1518, 40);
  // One byte more than the slot is refused without using up a slot. Otherwise the 1024 loads that
  // follow would not end exactly at queue 0.
  EXPECT_EQ(HwxLoadBlastPacket(handle_, frame.data(), 1537), HWX_STATUS_INVALID_PARAMETER)
      << "longer than its slot";
  // Each load takes the next slot of the current queue and moves on when that ring is full: 8
  // loads per queue, 1024 for 128 queues, then around to queue 0.
  for (UINT32 i = 0; i < packets; ++i)
    ASSERT_EQ(HwxLoadBlastPacket(handle_, frame.data(), 1518), HWX_STATUS_SUCCESS) << i;
  EXPECT_EQ(HwxGetCurrentTxQueue(handle_), 0u) << "every ring filled, back at queue 0";
  // The first, second and last queue stand for the rest. Each holds 8 loaded packets but sends 7,
  // as one descriptor stays unused. The frames come back on receive queue 0, which is where Drain
  // looks.
  for (const UINT32 queue : {0u, 1u, 127u}) {
    ASSERT_EQ(HwxSetCurrentTxQueue(handle_, queue), HWX_STATUS_SUCCESS);
    UINT32 sent = 0;
    ASSERT_EQ(HwxBlastTransmitPackets(handle_, queue, &sent), HWX_STATUS_SUCCESS);
    EXPECT_EQ(sent, 7u) << queue;
    Wait(1);
    EXPECT_EQ(Drain(), std::vector<UINT32>(7, 1518)) << queue;
  }
}

TEST_F(PathTest, BlastSizesThatHoldNoPacketAreRefused) {
  StartLoopback();
  // The ring's address serves as a witness: a blast allocation that freed the old rings before
  // checking its arguments would change it.
  const UINT64 ring = tx(handle_, 0).TxDescPhysical;
  std::vector<UINT8> frame = MakeFrame(100, 50);
  EXPECT_EQ(HwxLoadBlastPacket(handle_, frame.data(), 100), HWX_STATUS_RESOURCE_UNAVAILABLE)
      << "no blast resources";
  for (const UINT32 size : {0u, 0x4001u}) {
    SCOPED_TRACE(size);
    UINT32 packets = 100;
    EXPECT_EQ(HwxAllocateTxBlastResources(handle_, size, &packets), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(packets, 100u);
    EXPECT_EQ(tx(handle_, 0).TxDescPhysical, ring) << "nothing freed";
  }
  // This asks for 0x2001 = 8193 descriptors per queue. At 16 bytes each that is 131,088 bytes, 16
  // more than a 128 KiB block, so the size check fails with a status of its own.
  UINT32 packets = 128 * 0x2001;
  EXPECT_EQ(HwxAllocateTxBlastResources(handle_, 64, &packets), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(tx(handle_, 0).TxDescPhysical, ring) << "nothing freed";
}

// The receive flags a written-back descriptor gives, in both formats: a
// whole packet, one with a bad FCS (kept, since the receive defaults store
// bad packets), and a tag the card stripped (legacy only reports it).
TEST_F(PathTest, ReceiveFlagsComeFromTheWrittenBackDescriptor) {
  // In the result bit 0 stands for a whole packet, bit 1 for the bad FCS, and the upper 16 bits
  // carry the stripped tag. A legacy frame with tag 0x0123 therefore gives 0x01230001.
  const struct {
    const char* name;
    HWX_DESCRIPTOR_TYPE format;
    bool badFcs;
    bool tagged;
    UINT32 flags;
  } cases[] = {
      {"legacy", HWX_DESC_LEGACY, false, false, 0x1},
      {"legacy bad FCS", HWX_DESC_LEGACY, true, false, 0x3},
      {"legacy tagged", HWX_DESC_LEGACY, false, true, 0x0123'0001},
      {"advanced", HWX_DESC_ADVANCED, false, false, 0x1},
      {"advanced bad FCS", HWX_DESC_ADVANCED, true, false, 0x3},
      {"advanced tagged", HWX_DESC_ADVANCED, false, true, 0x1},
  };
  StartLoopback();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, c.format), HWX_STATUS_SUCCESS);
    // Stripping is set or cleared for each case so that none inherits it from the one before. This
    // comes after the format change, which programs the receive ring again.
    SetRegister(handle_, MERX_RXDCTL(0),
                (Register(handle_, MERX_RXDCTL(0)) & ~t312::kStripVlan) |
                    (c.tagged ? t312::kStripVlan : 0));
    if (c.badFcs) model().SpoilFcs(0, 1);
    std::vector<UINT8> frame = MakeFrame(200, 60);
    // The tag value is passed in each case, but only bit 2 in the low half (0x5 against 0x1) asks
    // for it to be inserted. The untagged cases thus also show that a tag without that bit is
    // ignored.
    UINT32 transmitFlags = 0x0123'0000 | (c.tagged ? 0x5 : 0x1);
    ASSERT_EQ(
        HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(), 200, kTimeout, &transmitFlags),
        HWX_STATUS_SUCCESS);
    Wait(1);
    std::vector<UINT8> buffer(256);
    UINT32 length = 256;
    UINT32 flags = 0;
    ASSERT_EQ(HwxReceiveDataOnQueue(handle_, 0, buffer.data(), &length, &flags),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(length, 200u) << "the tag inserted and stripped again";
  }
}

}  // namespace
}  // namespace datapathtest
