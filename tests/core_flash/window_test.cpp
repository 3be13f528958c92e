// The window accessors on a part behind a generic device's window: their
// bounds, their answers, the ownership the semaphore variants take, and the
// whole-flash read's size answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "ownershiptest.h"
#include "paralleltest.h"

namespace paralleltest {
namespace {

using ownershiptest::ownership;

constexpr UINT32 kPart = 0x8000;

class WindowTest : public ParallelTest {
 protected:
  void SetUp() override { Build({.id = 0x1FDC, .bytes = kPart}, Image(kPart)); }

  // Assembles the expected value from the simulated part itself, lowest byte first, without using
  // the driver. Bytes 0x11, 0x22, 0x33, 0x44 give 0x44332211.
  UINT32 Word(UINT32 index, unsigned width) {
    UINT32 value = 0;
    for (unsigned byte = 0; byte < width; ++byte)
      value |= UINT32{part().Byte(index + byte)} << (8 * byte);
    return value;
  }
};

// One access of a width at an index: the read's status and value.
struct Access {
  HWX_STATUS status;
  UINT32 value;
};
using Reader = std::function<Access(HWX_ADAPTER_HANDLE, UINT32)>;

// Gives the accessors for 8, 16 and 32 bits one common signature, so that they fit in one table.
// The value is widened to 32 bits, and its start at 0 keeps the result defined when the read
// fails.
template <typename Value, HWX_STATUS (*Read)(HWX_ADAPTER_HANDLE, UINT32, Value*)>
Access ReadWith(HWX_ADAPTER_HANDLE handle, UINT32 index) {
  Value value = 0;
  const HWX_STATUS status = Read(handle, index, &value);
  return {status, value};
}

struct BoundsCase {
  unsigned width;
  UINT32 index;
  bool inside;
};

// Each width is tried at the last index that fits and at the next one: 2 bytes at 0x7FFE end
// exactly at 0x8000, at 0x7FFF they are one too many. Index 0x1001 shows that unaligned reads are
// allowed. 0xFFFFFFFE plus 4 is 2 in 32 bits, which a check on the sum alone would let pass.
TEST_F(WindowTest, ReadsMustLieWhollyInsideTheFlash) {
  const std::vector<std::pair<unsigned, Reader>> readers = {
      {1, ReadWith<UINT8, HwxMemReadFlash8>},
      {2, ReadWith<UINT16, HwxMemReadFlash16>},
      {4, ReadWith<UINT32, HwxMemReadFlash32>},
  };
  const std::vector<BoundsCase> cases = {
      {1, kPart - 1, true},  {1, kPart, false},      {2, kPart - 2, true},
      {2, kPart - 1, false}, {4, kPart - 4, true},   {4, kPart - 3, false},
      {4, 0x1001, true},     {4, 0xFFFFFFFE, false},  // no wrap-around
  };
  for (const BoundsCase& c : cases) {
    for (const auto& [width, read] : readers) {
      if (width != c.width) continue;
      SCOPED_TRACE(std::to_string(width) + " bytes at " + std::to_string(c.index));
      const Access access = read(handle_, c.index);
      EXPECT_EQ(access.status, c.inside ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER);
      // Outside the flash there is nothing to compare with, as Word would itself index past the
      // part.
      if (c.inside) {
        EXPECT_EQ(access.value, Word(c.index, width));
      }
    }
  }
}

TEST_F(WindowTest, WritesMustLieWhollyInsideTheFlash) {
  EXPECT_EQ(HwxMemWriteFlash8(handle_, kPart, 0x00), HWX_STATUS_INVALID_PARAMETER);
  // The first byte would still lie inside; the last of the four falls one past the end.
  EXPECT_EQ(HwxMemWriteFlash32(handle_, kPart - 3, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxMemWriteFlash16(handle_, 0xFFFFFFFF, 0), HWX_STATUS_INVALID_PARAMETER);
  // A write inside reaches the part: a command cycle of its set.
  EXPECT_EQ(HwxFlashWriteEnable(handle_), HWX_STATUS_SUCCESS);
  // These three writes are the usual unlock and identify sequence of parallel flash. After it the
  // part answers reads with its identifiers instead of its data, which proves that the writes
  // arrived at the right addresses and in order.
  EXPECT_EQ(HwxMemWriteFlash8(handle_, 0x5555, 0xAA), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxMemWriteFlash8(handle_, 0x2AAA, 0x55), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxMemWriteFlash8(handle_, 0x5555, 0x90), HWX_STATUS_SUCCESS);
  UINT16 id = 0;
  EXPECT_EQ(HwxMemReadFlash16(handle_, 0, &id), HWX_STATUS_SUCCESS);
  // SetUp gave the part the identifier 0x1FDC. Read as a little-endian word, 0x1F at byte 0
  // becomes the low half, hence the swapped 0xDC1F.
  EXPECT_EQ(id, 0xDC1F) << "maker at byte 0, device at byte 1";
}

TEST_F(WindowTest, AccessorsAnswerForMissingArgumentsAndAnUnmappedFlash) {
  EXPECT_EQ(HwxMemReadFlash8(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  UINT32 value = 0;
  // A missing adapter has a status of its own, apart from the one for other bad arguments.
  EXPECT_EQ(HwxMemReadFlash32(nullptr, 0, &value), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxMemWriteFlash8WithSemaphore(nullptr, 0, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  void* mapped = std::exchange(info.MappedFlashAddress, nullptr);
  EXPECT_EQ(HwxMemReadFlash32(handle_, 0, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxMemWriteFlash8(handle_, 0, 0), HWX_STATUS_INVALID_PARAMETER);
  // The mapping must be put back, since it was taken away only for the two calls above.
  info.MappedFlashAddress = mapped;
}

TEST_F(WindowTest, SemaphoreVariantsTakeOwnershipOnlyWhenItIsNotHeld) {
  // Replaces the ownership slots with recording ones, so that the takes and releases can be
  // counted.
  ownershiptest::InstallOwnership(handle_->NdiFunctions);
  UINT8 value = 0;
  EXPECT_EQ(HwxMemReadFlash8WithSemaphore(handle_, 7, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, part().Byte(7));
  EXPECT_EQ(ownership.acquired, std::vector<BOOLEAN>{FALSE});
  EXPECT_EQ(ownership.released, 1u);

  // Read ownership held: a semaphore read takes and gives back nothing.
  ASSERT_EQ(HwxAcquireFlashOwnership(handle_, FALSE), HWX_STATUS_SUCCESS);
  UINT32 word = 0;
  EXPECT_EQ(HwxMemReadFlash32WithSemaphore(handle_, 8, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, Word(8, 4));
  // The two entries are the first semaphore read and the explicit take above; the read in between
  // added none, and the count of releases is unchanged too.
  EXPECT_EQ(ownership.acquired.size(), 2u);
  EXPECT_EQ(ownership.released, 1u);
  EXPECT_TRUE(handle_->FlashInfo.FlashReadOwnership);
  // A write needs write ownership: the read ownership is given up for it.
  EXPECT_EQ(HwxMemWriteFlash8WithSemaphore(handle_, 0, 0xF0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ownership.acquired, (std::vector<BOOLEAN>{FALSE, FALSE, TRUE}));
  // After the write neither ownership is held: the read ownership given up for it is not taken
  // back, so a caller that held it has to ask again.
  EXPECT_FALSE(handle_->FlashInfo.FlashReadOwnership);
  EXPECT_FALSE(handle_->FlashInfo.FlashWriteOwnership);

  // Ownership refused: its failure, and no access.
  ownership.acquireStatus = HWX_STATUS_TIMEOUT;
  // A marker value: finding it unchanged shows that a refused read does not write to its output.
  value = 0x5A;
  EXPECT_EQ(HwxMemReadFlash8WithSemaphore(handle_, 7, &value), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(value, 0x5A);
}

// The size goes in as the buffer's length and comes out as the length needed, so a caller can
// repeat a refused call with the same variable.
TEST_F(WindowTest, WholeFlashReadTellsTheSizeItNeeds) {
  ownershiptest::InstallOwnership(handle_->NdiFunctions);
  std::vector<UINT8> buffer(kPart + 0x1000);
  UINT32 size = kPart - 1;
  EXPECT_EQ(HwxMemReadFlashImageWithSemaphore(handle_, buffer.data(), &size, nullptr),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kPart) << "the window's size";
  // The buffer is now larger than the part. This is refused as well, with a different status from
  // the one for a buffer that is too small.
  size = kPart + 0x1000;
  handle_->FlashInfo.ActualFlashSize = kPart;
  EXPECT_EQ(HwxMemReadFlashImageWithSemaphore(handle_, buffer.data(), &size, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(size, kPart) << "the part's size";
  // Works without setting size again, because the refusal above left it at 0x8000.
  EXPECT_EQ(HwxMemReadFlashImageWithSemaphore(handle_, buffer.data(), &size, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(buffer.begin(), buffer.begin() + kPart), Image(kPart));
  // 0x8000 / 0x1000 = 8 takes, all from the successful read; the two refused calls before it never
  // asked for ownership.
  EXPECT_EQ(ownership.acquired.size(), kPart / 0x1000) << "given up and taken again every 4 KB";
  EXPECT_EQ(ownership.released, kPart / 0x1000);
  // A null buffer with size 0 serves as a plain question for the size.
  size = 0;
  EXPECT_EQ(HwxMemReadFlashImageWithSemaphore(handle_, nullptr, &size, nullptr),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kPart);
}

}  // namespace
}  // namespace paralleltest
