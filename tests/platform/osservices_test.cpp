// Operating-system services: allocator, memory copies, bounded strings,
// formatted scanning, files, threads, spin locks, atomics, ports, bit swap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "hwx/hwx.h"
#include "hwxioctllib.h"
#include "linux/library/linuxhwxlibrary.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"
#include "platformtest.h"

namespace {

using platformtest::PlatformTest;
using ::testing::HasSubstr;

// A block with one stale byte fails under its own size, which each check prints; the sizes run
// from a single byte to 1 MiB (1 << 20).
TEST(AllocatorTest, ReturnsZeroFilledMemory) {
  for (UINT32 size : {1u, 16u, 4960u, 1u << 20}) {
    auto* bytes = static_cast<UINT8*>(_HwxAllocateMemory(size, "./src/test.cpp", 1));
    ASSERT_NE(bytes, nullptr) << size;
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](UINT8 byte) { return byte == 0; })) << size;
    _HwxFreeMemory(bytes, "./src/test.cpp", 2);
  }
  // Freeing null has to be accepted. There is no result to check, so the test passes if the call
  // returns.
  _HwxFreeMemory(nullptr, "./src/test.cpp", 3);
}

TEST(MemoryCopyTest, CopiesTheGivenCount) {
  const char source[] = "abcdefgh";
  // Eight dots and a terminator: after a partial copy the array is still a string, and the dots
  // show where the copy stopped.
  char destination[9] = "........";
  EXPECT_EQ(HwxMemoryCopy(destination, source, 3), destination);
  EXPECT_STREQ(destination, "abc.....");
  // The safe copy takes its count from the second argument only.
  EXPECT_EQ(HwxMemoryCopySafe(destination, 5, source, 1), destination);
  // Five bytes turn "abc....." into "abcde...". Had the last argument, 1, been the count, the text
  // would have stayed as it was.
  EXPECT_STREQ(destination, "abcde...");
}

TEST(BitSwapTest, ReversesTheLowestBits) {
  const struct {
    // The lowest n bits are mirrored within n places and the bits above them are dropped. 0xB is
    // 1011, so with n = 4 it becomes 1101, 0xD; 0xF0 has nothing in its lowest four bits and gives
    // 0, as n = 0 does for any value.
    UINT32 value, n, expected;
  } cases[] = {
      {0x1, 4, 0x8},     {0xB, 4, 0xD},         {0xFFFFFFFF, 1, 1},    {0x12345678, 0, 0},
      {0xF0, 4, 0},      {0x1, 32, 0x80000000}, {0x80000000, 32, 0x1}, {0x12345678, 32, 0x1E6A2C48},
      {0x3, 16, 0xC000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_HwxBitSwap(c.value, c.n), c.expected) << std::hex << c.value << " " << c.n;
}

TEST(ThreadTest, BodyRunsAtOnceOnTheCallersThread) {
  struct Context {
    std::thread::id thread;
    int runs = 0;
    HWX_THREAD* record = nullptr;
    // A marker: the comparisons with FALSE and TRUE below can pass only after the body has stored
    // an answer here.
    BOOLEAN runningInside = 7;
  } context;
  HWX_THREAD thread{};
  // Set beforehand, so that the FALSE the body sees cannot be a leftover of the zero fill above.
  thread.Running = TRUE;
  context.record = &thread;
  // The lambda captures nothing, which lets it convert to a plain function pointer; everything it
  // touches arrives through raw.
  const auto body = [](void* raw) {
    auto* c = static_cast<Context*>(raw);
    c->thread = std::this_thread::get_id();
    c->runs++;
    c->runningInside = HwxIsThreadRunning(c->record);
  };
  // The body has finished when this call returns, so context can be read at once, without a join.
  EXPECT_EQ(HwxCreateThread(body, &context, &thread), HWX_STATUS_SUCCESS);
  EXPECT_EQ(context.runs, 1);
  EXPECT_EQ(context.thread, std::this_thread::get_id());
  EXPECT_EQ(context.runningInside, FALSE);
  EXPECT_FALSE(HwxIsThreadRunning(&thread));
  // The record keeps the context pointer. The handler call further down is given the record alone
  // and finds the body and its context there.
  EXPECT_EQ(thread.Context, &context);

  // A null body or a null record is refused before anything runs, so runs stays at 1. The refused
  // call with a null body also leaves the record usable, since the handler below still reaches the
  // old body.
  EXPECT_EQ(HwxCreateThread(nullptr, &context, &thread), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxCreateThread(body, &context, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(context.runs, 1);

  // The trampoline of a real thread marks the body as running.
  _HwxOsSpecThreadHandler(&thread);
  // The same body saw FALSE when HwxCreateThread called it directly; after the handler returns the
  // flag is down again.
  EXPECT_EQ(context.runningInside, TRUE);
  EXPECT_FALSE(HwxIsThreadRunning(&thread));

  // No separate thread stands behind this record, so only the change of the flag is tested here.
  thread.Running = TRUE;
  EXPECT_EQ(HwxTerminateThread(&thread), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsThreadRunning(&thread));
  EXPECT_EQ(HwxTerminateThread(nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(HwxIsThreadRunning(nullptr));
}

// A zero-filled lock works as an initialised one: while it is held, another
// thread waits for it, and gets it once it is released.
TEST(SpinLockTest, ZeroFilledLockIsValid) {
  // HwxInitializeSpinLock is left out here: the zero bytes alone must stand for a free lock. The
  // lock is taken before the other thread exists, which fixes who holds it first.
  HWX_SPIN_LOCK lock;
  memset(&lock, 0, sizeof lock);
  HwxAcquireSpinLock(&lock);
  // Atomic because this thread reads it while the other may be writing it.
  std::atomic<bool> entered = false;
  std::thread other([&] {
    HwxAcquireSpinLock(&lock);
    entered = true;
    HwxReleaseSpinLock(&lock);
  });
  // Time for the other thread to reach the lock; a lock that does not hold
  // lets it in meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A slow start of the other thread cannot make this fail: a lock that holds keeps entered false
  // however the threads are scheduled.
  EXPECT_FALSE(entered);
  // The release must come before the join. The other thread needs the lock to finish, so joining
  // first would wait forever.
  HwxReleaseSpinLock(&lock);
  other.join();
  EXPECT_TRUE(entered);
  HwxFreeSpinLock(&lock);
}

TEST(SpinLockTest, ExcludesOtherThreads) {
  HWX_SPIN_LOCK lock;
  HwxInitializeSpinLock(&lock);
  // A plain long, so the lock is all that orders the accesses of the two threads.
  long counter = 0;
  const auto work = [&] {
    for (int round = 0; round < 20000; ++round) {
      HwxAcquireSpinLock(&lock);
      // The increment is split into a read and a write with a yield between them. Without
      // exclusion both threads could read 5 and both store 6, and one round would be lost from the
      // total.
      const long seen = counter;
      std::this_thread::yield();
      counter = seen + 1;
      HwxReleaseSpinLock(&lock);
    }
  };
  std::thread other(work);
  // This thread does the same 20000 rounds as the other, hence 40000 in the end.
  work();
  other.join();
  EXPECT_EQ(counter, 40000);
  HwxFreeSpinLock(&lock);
}

class DriverServicesTest : public PlatformTest {};

TEST_F(DriverServicesTest, AtomicsAndPortsNeedTheDriver) {
  // These options start the library without the driver, so the calls below have none to serve
  // them.
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  UINT32 value = 41;
  // An increment undone by the decrement would also leave 41 in value, so the two returned zeros
  // matter as much as the final comparison.
  EXPECT_EQ(HwxAtomicIncrement32(&value), 0u);
  EXPECT_EQ(HwxAtomicDecrement32(&value), 0u);
  EXPECT_EQ(value, 41u);

  // Port I/O is never switched on; switched on, it still needs the driver.
  for (const INT32 portIoWord : {0, 1}) {
    SCOPED_TRACE(portIoWord);
    // Written after the start, because a start clears the state record.
    Global_OsVariables.PortIoWord = portIoWord;
    EXPECT_EQ(HwxOsSupportsIoMode(), portIoWord > 0);
    EXPECT_EQ(HwxReadPort8(0x60), 0u);
    EXPECT_EQ(HwxReadPort16(0xCF8), 0u);
    EXPECT_EQ(HwxReadPort32(0xCFC), 0u);
    EXPECT_EQ(HwxWritePort8(0x80, 1), FALSE);
    EXPECT_EQ(HwxWritePort16(0x80, 1), FALSE);
    EXPECT_EQ(HwxWritePort32(0xCF8, 0x80000000), FALSE);
  }
  // None of the refused calls tried to bring the driver in by running a program.
  EXPECT_TRUE(machine_.programs().runs().empty());
}

// Strings log their warnings; the tests read them in the driver log.
class StringTest : public PlatformTest {
 protected:
  // Prints whose mask is not enabled are dropped, so without this call the expected warnings would
  // be missing from the log.
  StringTest() { HwxEnableDebugPrint(HWX_DEBUG_MASK_OS | HWX_DEBUG_MASK_RESOURCES); }
};

TEST_F(StringTest, CopyOfASourceThatFits) {
  char destination[16];
  memset(destination, 'z', sizeof destination);
  // With the terminator counted the rest of the count is zero-filled.
  EXPECT_EQ(HwxStringCopySafe(destination, sizeof destination, "abc", 6), destination);
  // Three letters and three zeros make up the count of 6; the seventh byte is still 'z', so the
  // fill ends at the count and not at the size of 16. The explicit length is needed to compare
  // past the embedded zeros.
  EXPECT_EQ(std::string(destination, 7), std::string("abc\0\0\0z", 7));
  // Without it the destination keeps what followed.
  memset(destination, 'z', sizeof destination);
  HwxStringCopySafe(destination, sizeof destination, "abc", 3);
  EXPECT_EQ(std::string(destination, 4), "abcz");
  EXPECT_EQ(DriverLog(), "");
}

TEST_F(StringTest, CopyOfASourceThatDoesNotFitIsCutAndTerminated) {
  char destination[16];
  const char* source = "0123456789abcdefghij";
  // The count of 21 is twenty characters and the terminator. The result keeps 15 characters, which
  // leaves the last of the 16 bytes for the terminator.
  EXPECT_EQ(HwxStringCopySafe(destination, sizeof destination, source, 21), destination);
  EXPECT_STREQ(destination, "0123456789abcde");
  EXPECT_EQ(DriverLog(),
            "00800000:00000: HwxStringCopySafe: The buffer is too small for the string "
            "'0123456789abcdefghij' (21>=16)\n");

  char exact[4];
  // A count equal to the size is already too large: the fourth byte goes to the terminator and 'd'
  // is lost.
  HwxStringCopySafe(exact, sizeof exact, "abcd", 4);
  EXPECT_STREQ(exact, "abc");
}

TEST_F(StringTest, CopyRefusesNullAndZero) {
  char destination[4] = "xyz";
  EXPECT_EQ(HwxStringCopySafe(nullptr, 4, "a", 2), nullptr);
  EXPECT_EQ(HwxStringCopySafe(destination, 4, nullptr, 2), nullptr);
  EXPECT_EQ(HwxStringCopySafe(destination, 0, "a", 2), nullptr);
  // Refusals return null, while a shortened copy returns the destination; the text checked below
  // shows that they write nothing.
  EXPECT_EQ(HwxStringCopySafe(destination, 4, "a", 0), nullptr);
  EXPECT_STREQ(destination, "xyz");
}

TEST_F(StringTest, Concatenate) {
  // Joining 5 and 3 characters needs 9 bytes with the terminator: size 9 holds them all, size 8
  // keeps 7 and warns. srcSize limits what is taken from the source, so 3 takes "abc" out of
  // "abcdef". A start text too long for dstSize is cut itself, "1234567" to "123" in 4 bytes.
  const struct {
    const char* start;
    size_t dstSize;
    const char* source;
    size_t srcSize;
    const char* result;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"12345", 16, "abc", 4, "12345abc", nullptr},
      {"12345", 8, "abc", 4, "12345ab", "Joined string will be too long! (8 > 8) \n"},
      {"12345", 9, "abc", 4, "12345abc", nullptr},
      {"12345", 16, "abcdef", 3, "12345abc", "Source string is too long ('abcdef' >= 3)\n"},
      {"1234567", 4, "ab", 4, "123", "Destination string is too long ('1234567' >= 4)\n"},
      {"", 4, "abcdef", 8, "abc", "Joined string will be too long! (6 > 4) \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + c.source);
    // Emptied for each row, or the warning of an earlier row would still be in the log.
    machine_.files().WriteFile("/var/log/jxmod.log", "");
    // Larger than any dstSize in the table, so a start text that exceeds dstSize still fits the
    // real array.
    char destination[32];
    strcpy(destination, c.start);
    EXPECT_EQ(HwxStringConcatenateSafe(destination, c.dstSize, c.source, c.srcSize), destination);
    EXPECT_STREQ(destination, c.result);
    if (c.warning == nullptr)
      EXPECT_EQ(DriverLog(), "");
    else
      EXPECT_THAT(DriverLog(), HasSubstr(std::string("HwxStringConcatenateSafe: ") + c.warning));
  }

  char destination[8] = "ab";
  EXPECT_EQ(HwxStringConcatenateSafe(nullptr, 8, "a", 2), nullptr);
  EXPECT_EQ(HwxStringConcatenateSafe(destination, 8, nullptr, 2), nullptr);
  EXPECT_EQ(HwxStringConcatenateSafe(destination, 0, "a", 2), nullptr);
  EXPECT_EQ(HwxStringConcatenateSafe(destination, 8, "a", 0), nullptr);
  EXPECT_STREQ(destination, "ab");
}

TEST_F(StringTest, FormattedPrintAndScan) {
  char buffer[8];
  // The result is the length of the whole text, "value-1234", although only 7 characters and the
  // terminator fit the buffer. A result of at least the buffer size therefore means the text was
  // cut.
  EXPECT_EQ(HwxPrintStringFormattedSafe(buffer, sizeof buffer, "%s-%d", "value", 1234), 10);
  EXPECT_STREQ(buffer, "value-1");
  EXPECT_EQ(HwxPrintStringFormattedSafe(nullptr, 8, "x"), -1);
  EXPECT_EQ(HwxPrintStringFormattedSafe(buffer, 0, "x"), -1);

  int major = 0;
  char name[16];
  // The width 15 leaves room for the terminator in the 16 bytes of name; the result counts the
  // converted fields.
  EXPECT_EQ(HwxScanFormattedString("250 hwx", "%d %15s", &major, name), 2);
  EXPECT_EQ(major, 250);
  EXPECT_STREQ(name, "hwx");
  EXPECT_EQ(HwxScanFormattedString(nullptr, "%d", &major), -1);
  EXPECT_EQ(HwxScanFormattedString("1", nullptr), -1);

  char text[] = "a,b;;c";
  EXPECT_STREQ(HwxSplitStringIntoTokens(text, ",;"), "a");
  // Null continues where the previous call stopped, so the order of these calls matters. The two
  // adjacent semicolons yield no empty token, and null marks the end.
  EXPECT_STREQ(HwxSplitStringIntoTokens(nullptr, ",;"), "b");
  EXPECT_STREQ(HwxSplitStringIntoTokens(nullptr, ",;"), "c");
  EXPECT_EQ(HwxSplitStringIntoTokens(nullptr, ",;"), nullptr);
}

TEST_F(StringTest, FilesAreOpenedThroughTheHost) {
  machine_.files().WriteFile("/proc/devices", "Character devices:\n250 hwx\n");
  FILE* file = HwxOpenFile("/proc/devices", "r");
  ASSERT_NE(file, nullptr);
  char word[32];
  int major = 0;
  // The starred conversion skips the heading line without storing or counting it, which leaves two
  // fields for the result.
  EXPECT_EQ(HwxScanFormattedFile(file, "%*[^\n]\n%d %31s", &major, word), 2);
  EXPECT_EQ(major, 250);
  EXPECT_STREQ(word, "hwx");
  EXPECT_EQ(HwxCloseFile(file), 0);

  EXPECT_EQ(HwxOpenFile("/proc/missing", "r"), nullptr);
  // A null file gives 0, whereas a null string gave -1 in the scan of a string.
  EXPECT_EQ(HwxScanFormattedFile(nullptr, "%d", &major), 0);
}

}  // namespace
