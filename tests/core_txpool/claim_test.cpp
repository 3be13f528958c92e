// Claims and uses of a pool's buffers, on a pool of four buffer records made
// by hand (the claims never touch the buffers' memory): the circular claim,
// the search position, adding and dropping uses, the free count, the reset
// and the descriptor print.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <ostream>

#include "hwx/hwx.h"
#include "platformtest.h"
#include "txpool_i.h"

namespace {

// A claim answers this index when no buffer is free, and a successful release writes it over the
// caller's index.
constexpr UINT32 kNone = HWX_NO_TX_BUFFER;

// Each buffer's uses and owner (queue + 1).
struct Buffer {
  UINT32 uses;
  // 0 means no owner, which is why queue 0 is stored as 1 and queue 2 as 3.
  UINT32 owner;
};
using Buffers = std::array<Buffer, 4>;

// Runs the pool functions on an adapter structure that was never opened. The structure starts
// zeroed, so until Set is called the pool has no records and a count of 0.
class ClaimTest : public ::testing::Test {
 protected:
  // No adapter open sets up the pool's lock here, so the fixture does. The destructor's body frees
  // it before adapter_, which holds it, is destroyed.
  ClaimTest() { HwxInitializeSpinLock(&pool().SpinLock); }
  ~ClaimTest() override { HwxFreeSpinLock(&pool().SpinLock); }

  HWX_TX_CONTROL& pool() { return adapter_->TxControl; }
  // Points the pool at the fixture's own records_ and overwrites all four of them, so a table case
  // inherits nothing from the one before.
  void Set(const Buffers& buffers, UINT32 index) {
    // The bus addresses are made up but distinct, 0x1000 for buffer 0 up to 0x4000 for buffer 3,
    // so a test can tell whether a record kept its address.
    for (size_t i = 0; i < buffers.size(); ++i)
      records_[i] = {0x1000 * (i + 1), nullptr, buffers[i].uses, buffers[i].owner};
    pool().Buffers = records_.data();
    pool().Count = records_.size();
    pool().Index = index;
  }
  // Takes just the two fields that claims and releases change, so a whole pool state compares with
  // one table entry.
  Buffers Get() const {
    Buffers buffers{};
    for (size_t i = 0; i < buffers.size(); ++i)
      buffers[i] = {records_[i].UseCount, records_[i].OwnedByQueuePlusOne};
    return buffers;
  }

  std::unique_ptr<HWX_ADAPTER_STRUCTURE> adapter_ = std::make_unique<HWX_ADAPTER_STRUCTURE>();
  std::array<HWX_TX_BUFFER, 4> records_{};
};

// Comparing two Buffers arrays needs this for their elements; PrintTo makes a failed comparison
// show each buffer as uses/owner, such as 2/2.
bool operator==(const Buffer& a, const Buffer& b) { return a.uses == b.uses && a.owner == b.owner; }
void PrintTo(const Buffer& b, std::ostream* out) { *out << b.uses << "/" << b.owner; }

TEST_F(ClaimTest, AClaimTakesTheNextFreeBufferCircularly) {
  const struct {
    const char* name;
    Buffers before;
    UINT32 index;
    UINT32 queue;
    UINT32 claimed;
    // The position moves one step from where the search began, not to the buffer after the claimed
    // one: the first case claims buffer 3 but goes from 0 to 1. From 3 it wraps to 0, and a claim
    // that finds nothing leaves it alone.
    UINT32 indexAfter;
    Buffers after;
  } cases[] = {
      {"buffers 0 to 2 in use",
       {{{1, 1}, {1, 1}, {2, 2}, {0, 0}}},
       0,
       2,
       3,
       1,
       {{{1, 1}, {1, 1}, {2, 2}, {1, 3}}}},
      {"the first free one from the index",
       {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
       2,
       0,
       2,
       3,
       {{{0, 0}, {0, 0}, {1, 1}, {0, 0}}}},
      {"wrapping past the last buffer",
       {{{0, 0}, {1, 1}, {1, 1}, {1, 1}}},
       3,
       1,
       0,
       0,
       {{{1, 2}, {1, 1}, {1, 1}, {1, 1}}}},
      {"all in use",
       {{{1, 1}, {3, 1}, {1, 2}, {1, 1}}},
       2,
       0,
       kNone,
       2,
       {{{1, 1}, {3, 1}, {1, 2}, {1, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.before, c.index);
    EXPECT_EQ(_HwxGetNextAvailableTransmitBuffer(adapter_.get(), c.queue), c.claimed);
    EXPECT_EQ(pool().Index, c.indexAfter);
    EXPECT_EQ(Get(), c.after);
  }
}

// Set is not called, so the count is 0 and even index 0 lies outside the pool.
TEST_F(ClaimTest, AnEmptyPoolHasNothingToClaimOrReset) {
  EXPECT_EQ(_HwxGetNextAvailableTransmitBuffer(adapter_.get(), 0), kNone);
  EXPECT_EQ(_HwxGetTransmitBufferCount(adapter_.get()), 0u);
  EXPECT_EQ(_HwxResetAllTransmitBuffers(adapter_.get()), HWX_STATUS_ADAPTER_START_REQUIRED);
  UINT32 index = 0;
  EXPECT_EQ(_HwxReleaseTransmitBufferAt(adapter_.get(), &index, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxIncrementTransmitBufferReferenceAt(adapter_.get(), 0, 0),
            HWX_STATUS_INVALID_PARAMETER);
}

// Uses are added and dropped only by the buffer's own queue; a refused
// change leaves the buffers and the caller's index as they were.
TEST_F(ClaimTest, UsesAreAddedAndDroppedByTheOwningQueueOnly) {
  // Buffer 3 has an owner but no uses. Dropping it as queue 0 passes the owner comparison (0 + 1 =
  // 1), so the refusal must come from the use count. Buffer 1 is wholly free, and buffers 0 and 2
  // belong to different queues for the wrong-queue cases.
  const Buffers start = {{{2, 2}, {0, 0}, {1, 1}, {0, 1}}};
  enum Operation { kAdd, kDrop };
  const struct {
    const char* name;
    Operation operation;
    UINT32 index;
    UINT32 queue;
    HWX_STATUS answer;
    Buffers after;
  } cases[] = {
      {"dropping one of two uses",
       kDrop,
       0,
       1,
       HWX_STATUS_SUCCESS,
       {{{1, 2}, {0, 0}, {1, 1}, {0, 1}}}},
      {"dropping the last use frees the buffer",
       kDrop,
       2,
       0,
       HWX_STATUS_SUCCESS,
       {{{2, 2}, {0, 0}, {0, 0}, {0, 1}}}},
      {"dropping with the wrong queue", kDrop, 0, 0, HWX_STATUS_INVALID_PARAMETER, start},
      {"dropping a buffer without uses", kDrop, 3, 0, HWX_STATUS_INVALID_PARAMETER, start},
      {"dropping a free buffer", kDrop, 1, 0, HWX_STATUS_INVALID_PARAMETER, start},
      {"dropping outside the pool", kDrop, 4, 1, HWX_STATUS_INVALID_PARAMETER, start},
      {"dropping no buffer", kDrop, kNone, 1, HWX_STATUS_INVALID_PARAMETER, start},
      {"adding a use", kAdd, 0, 1, HWX_STATUS_SUCCESS, {{{3, 2}, {0, 0}, {1, 1}, {0, 1}}}},
      {"adding with the wrong queue", kAdd, 2, 1, HWX_STATUS_INVALID_PARAMETER, start},
      {"adding outside the pool", kAdd, 4, 1, HWX_STATUS_INVALID_PARAMETER, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set(start, 0);
    // A copy, because a release writes through the pointer it is given; adding a use takes the
    // index by value and cannot change it.
    UINT32 index = c.index;
    const HWX_STATUS answer =
        c.operation == kAdd ? _HwxIncrementTransmitBufferReferenceAt(adapter_.get(), index, c.queue)
                            : _HwxReleaseTransmitBufferAt(adapter_.get(), &index, c.queue);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Get(), c.after);
    // A successful drop takes away the caller's index even when uses remain, as in the first case,
    // where buffer 0 goes from two uses to one.
    const bool consumed = c.operation == kDrop && c.answer == HWX_STATUS_SUCCESS;
    EXPECT_EQ(index, consumed ? kNone : c.index) << "the caller's reference";
  }
}

TEST_F(ClaimTest, TwoUsesNeedTwoReleases) {
  Set({{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}, 0);
  UINT32 index = _HwxGetNextAvailableTransmitBuffer(adapter_.get(), 1);
  ASSERT_EQ(index, 0u);
  ASSERT_EQ(_HwxIncrementTransmitBufferReferenceAt(adapter_.get(), index, 1), HWX_STATUS_SUCCESS);
  // The count is of buffers without uses, so buffer 0 with its two uses lowers it by one, from 4
  // to 3.
  EXPECT_EQ(_HwxGetTransmitBufferCount(adapter_.get()), 3u);
  // Each use is released through its own copy of the index, since the first release turns its copy
  // into kNone. The original stays valid for the second.
  UINT32 first = index;
  EXPECT_EQ(_HwxReleaseTransmitBufferAt(adapter_.get(), &first, 1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(first, kNone);
  EXPECT_EQ(records_[0].UseCount, 1u);
  // Queue 1 is stored as 2. Ownership lasts until the final use is dropped, when both fields
  // return to 0 together.
  EXPECT_EQ(records_[0].OwnedByQueuePlusOne, 2u) << "still owned";
  EXPECT_EQ(_HwxReleaseTransmitBufferAt(adapter_.get(), &first, 1), HWX_STATUS_INVALID_PARAMETER)
      << "a consumed reference is no buffer";
  UINT32 second = index;
  EXPECT_EQ(_HwxReleaseTransmitBufferAt(adapter_.get(), &second, 1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(records_[0].UseCount, 0u);
  EXPECT_EQ(records_[0].OwnedByQueuePlusOne, 0u);
  EXPECT_EQ(_HwxGetTransmitBufferCount(adapter_.get()), 4u);
}

TEST_F(ClaimTest, ResetFreesEveryBufferAndRestartsTheSearch) {
  // The states differ on purpose: several uses, several owners, one free buffer and a position at
  // the end, so a reset that skipped any of them would show.
  Set({{{2, 2}, {0, 0}, {1, 1}, {5, 4}}}, 3);
  EXPECT_EQ(_HwxGetTransmitBufferCount(adapter_.get()), 1u);
  EXPECT_EQ(_HwxResetAllTransmitBuffers(adapter_.get()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Get(), (Buffers{}));
  EXPECT_EQ(pool().Index, 0u);
  // Buffer 3 was given 0x1000 * (3 + 1); a reset clears uses and owners but keeps the record's
  // address.
  EXPECT_EQ(records_[3].PhysicalAddress, 0x4000u) << "the buffers stay";
  EXPECT_EQ(_HwxGetTransmitBufferCount(adapter_.get()), 4u);
}

// The print names each 32-bit word of the descriptor in order.
class PrintTest : public platformtest::PlatformTest {};

TEST_F(PrintTest, DescriptorsArePrintedWordByWordUnderTheDescriptorMask) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DESCRIPTOR);
  HWX_GENERIC_32BYTE_DESCRIPTOR descriptor{};
  // Every 32-bit half has its own value, so a swapped or repeated word shows in the text. The low
  // half prints first: this one gives 00000001, then 11111111.
  descriptor.LowPart.QuadPart = 0x1111111100000001;
  descriptor.HighPart.QuadPart = 0x2222222200000002;
  descriptor.PartThree.QuadPart = 0x3333333300000003;
  descriptor.PartFour.QuadPart = 0x4444444400000004;
  // Type 3 is a 16-byte descriptor, so the print stops after two 64-bit parts although the
  // structure holds four.
  _HwxDebugPrintDescriptor(&descriptor, 3);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DESCRIPTOR),
            " LowPart.LowDword:\t00000001 LowPart.HighDword:\t11111111\n"
            " HighPart.LowDword:\t00000002 HighPart.HighDword:\t22222222\n");
  // From type 4 on the descriptor has 32 bytes. The first 16 are printed as before, then again as
  // parts one and two ahead of parts three and four. The expected text holds this call's output
  // alone, so the earlier Messages call must have taken the first print away.
  _HwxDebugPrintDescriptor(&descriptor, 4);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DESCRIPTOR),
            " LowPart.LowDword:\t00000001 LowPart.HighDword:\t11111111\n"
            " HighPart.LowDword:\t00000002 HighPart.HighDword:\t22222222\n"
            " PartOne.LowDword:\t00000001 LowPart.HighDword:\t11111111\n"
            " PartTwo.LowDword:\t00000002 HighPart.HighDword:\t22222222\n"
            " PartThree.LowDword:\t00000003 PartThree.HighDword:\t33333333\n"
            " PartFour.LowDword:\t00000004 PartFour.HighDword:\t44444444\n");
  // The mask is set without an adapter handle, so it is cleared here rather than left on for
  // whatever runs next.
  HwxEnableDebugPrint(0);
}

}  // namespace
