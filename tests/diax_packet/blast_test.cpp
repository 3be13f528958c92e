// Blast files read packet by packet (cyclically, bounded per call, ending on
// empty files, unseekable streams and read errors), command packets, and the
// ring preload through a test family that records its slots' calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "diaxpacket_blast.h"
#include "packettest.h"

namespace packettest {
namespace {

// A stream holding the text, read from its start.
struct TextFile {
  // The rewind is required, not only convenient: on a stream open for update, reading may follow
  // writing only after a flush or a repositioning.
  explicit TextFile(const std::string& text) : file(std::tmpfile()) {
    std::fputs(text.c_str(), file);
    std::rewind(file);
  }
  ~TextFile() { std::fclose(file); }
  FILE* file;
};

// The buffer holds one byte more than n, so even n of 0 passes a valid pointer and an overrun by
// one byte shows up. Only the stored bytes are returned, so comparing the result checks the count
// and the content together.
Bytes ReadPacket(FILE* file, UINT32 n) {
  Bytes buffer(n + 1, 0xEE);
  const UINT16 stored = _DiaxReadOneBlastPacket(file, buffer.data(), n);
  EXPECT_EQ(buffer[n], 0xEE) << "written past n";
  return Bytes(buffer.begin(), buffer.begin() + stored);
}

struct BlastCase {
  const char* name;
  const char* text;
  UINT32 n;
  // The number of entries is also the number of calls made on the same stream, so each entry
  // depends on where the call before it stopped.
  std::vector<Bytes> packets;  // of consecutive calls
};

// In "01 02;03" the first call stops at the semicolon. The second reads 03, meets the end of the
// file, rewinds and goes on with 01 02 up to the same semicolon, giving {3, 1, 2}. The third
// starts at 03 again and gives the same.
TEST(BlastFileTest, PacketsCallByCall) {
  const std::vector<BlastCase> cases = {
      {"two packets, then again", "01 02 0a;FF-ee;", 16, {{1, 2, 10}, {0xFF, 0xEE}, {1, 2, 10}}},
      {"n cuts a packet", "010203;", 2, {{1, 2}, {3}, {1, 2}}},
      {"text between a pair's digits", "0x1;a\nB;", 8, {{0x01}, {0xAB}}},
      {"a single digit is dropped", "123;4;56;", 8, {{0x12}, {}, {0x56}}},
      {"across the end of the file", "01 02;03", 8, {{1, 2}, {3, 1, 2}, {3, 1, 2}}},
      {"without a ;, n bytes", "0102030405", 2, {{1, 2}, {3, 4}, {5, 1}}},
      // Ten characters per byte: twenty spaces and a digit end the call, and
      // the digit starts the next packet.
      {"without a ;, 10 x n characters", "                   4 2", 2, {{}, {0x42}}},
      {"n of 0", "0102;", 0, {{}}},
  };
  for (const BlastCase& c : cases) {
    // Each case gets its own stream, since the read position carries over from call to call.
    TextFile text(c.text);
    for (size_t call = 0; call < c.packets.size(); ++call)
      EXPECT_EQ(ReadPacket(text.file, c.n), c.packets[call]) << c.name << ", call " << call;
  }
}

// With n of 4 a call reads at most 10 x 4 = 40 characters, which is what stops the cyclic reading
// of "xyz".
TEST(BlastFileTest, FilesThatGiveNothingEndTheCall) {
  TextFile empty("");
  EXPECT_EQ(ReadPacket(empty.file, 4), Bytes{});
  TextFile noDigits("xyz");
  EXPECT_EQ(ReadPacket(noDigits.file, 4), Bytes{});  // 40 characters, cyclically

  // A pipe cannot be rewound: its end ends the call with what was stored.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Four digits make two bytes, fewer than n, so it is the end of the pipe that stops the first
  // read.
  ASSERT_EQ(write(ends[1], "0102", 4), 4);
  // The write end must be closed before reading, or the reader would block waiting for more data
  // and never see an end of file.
  close(ends[1]);
  FILE* pipe = fdopen(ends[0], "r");
  EXPECT_EQ(ReadPacket(pipe, 4), (Bytes{1, 2}));
  EXPECT_EQ(ReadPacket(pipe, 4), Bytes{});
  // This closes ends[0] too, which the stream took over with fdopen.
  std::fclose(pipe);

  // A stream open for writing only fails its reads.
  char path[] = "/tmp/blastXXXXXX";
  // mkstemp writes the chosen name into the array, which is why path is a writable array and can
  // be given to unlink later.
  const int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  // The descriptor itself is open for reading and writing; it is the "w" mode of the stream that
  // makes the reads fail.
  FILE* unreadable = fdopen(descriptor, "w");
  EXPECT_EQ(ReadPacket(unreadable, 4), Bytes{});
  std::fclose(unreadable);
  unlink(path);

  EXPECT_EQ(_DiaxReadOneBlastPacket(nullptr, nullptr, 4), 0);
}

// The 12-byte marker starts at offset 14, right behind an Ethernet header, and the four code bytes
// follow at 14 + 12 = 26.
TEST(CommandPacketTest, TheMarkerAndTheCode) {
  Bytes frame(64, 0);
  std::memcpy(frame.data() + 14, "DIAX COMMAND", 12);
  const UINT8 code[4] = {5, 0, 0, 0};
  std::memcpy(frame.data() + 26, code, 4);
  UINT32 expected;
  std::memcpy(&expected, code, 4);
  EXPECT_EQ(_DiaxIdentifyCommandPacket(frame.data()), expected);
  // This pins the code to the host's byte order: 5, 0, 0, 0 is 5 only on a little-endian machine.
  EXPECT_EQ(expected, 5u);
  // Offset 25 is the last marker character (14 + 11), so the comparison has to reach the marker's
  // end and tell upper from lower case.
  frame[25] = 'd';
  EXPECT_EQ(_DiaxIdentifyCommandPacket(frame.data()), 0u);
  EXPECT_EQ(_DiaxIdentifyCommandPacket(nullptr), 0u);
}

// What the ring preload asked of the family.
struct RingCalls {
  // The function table takes plain function pointers, which carry no state, so the settings and
  // the records live in one global.
  HWX_STATUS ringStatus = HWX_STATUS_SUCCESS;
  UINT32 ring = 256;
  std::vector<UINT32> counts;
  std::vector<UINT32> queues;
  std::vector<UINT32> sizes;
  UINT32 queueAsks = 0;
  HWX_STATUS loadStatus = HWX_STATUS_SUCCESS;
} ring;

// The count is written even when the status is a failure, so a test with a failing status shows
// that the status decides.
HWX_STATUS RingSize(HWX_ADAPTER_HANDLE, UINT32* count) {
  *count = ring.ring;
  return ring.ringStatus;
}
UINT32 CurrentQueue(HWX_ADAPTER_HANDLE) {
  ++ring.queueAsks;
  return 0;
}
HWX_STATUS Load(HWX_ADAPTER_HANDLE, UINT32 queue, void*, UINT32 bufferSize, UINT32 packetSize,
                UINT32* count) {
  ring.queues.push_back(queue);
  // A mismatch of the two sizes is recorded as 0, so one comparison of this list checks both
  // arguments.
  ring.sizes.push_back(bufferSize == packetSize ? packetSize : 0);
  ring.counts.push_back(*count);
  return ring.loadStatus;
}
UINT32 LargestFrame(HWX_ADAPTER_HANDLE handle) {
  handle->MaxPacketSize = 1518;
  return handle->MaxPacketSize;
}

class RingPreloadTest : public TagTest {
 protected:
  RingPreloadTest() {
    // The global outlives each fixture object, so it is reset here to keep one test's records and
    // settings out of the next.
    ring = RingCalls();
    adapter().NdiFunctions.HwxFuncGetTxResourceAllocation = RingSize;
    adapter().NdiFunctions.HwxFuncGetCurrentTxQueue = CurrentQueue;
    adapter().NdiFunctions.HwxFuncLoadPackets = Load;
    adapter().NdiFunctions.HwxFuncCalculateMaxPacketSize = LargestFrame;
    HwxEnableDebugPrint(0x18);
  }
  DIAX_TXRX_PARAMETERS parameters_ = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100);
  const UINT8 destination_[6] = {2, 0, 0, 0, 0, 9};
};

// The first load carries the count 0xFFFFFFFF; the other 256 count down from 256 to 1, so k = 1
// gives 256 and k = 256 gives 1.
TEST_F(RingPreloadTest, ARingOf256Gets257Loads) {
  ASSERT_EQ(_DiaxBuildAndLoadPacketsRing(node_.get(), &parameters_, destination_), 0u);
  ASSERT_EQ(ring.counts.size(), 257u);
  EXPECT_EQ(ring.counts[0], 0xFFFFFFFFu);
  for (UINT32 k = 1; k <= 256; ++k) EXPECT_EQ(ring.counts[k], 257 - k) << k;
  // The current queue is asked for anew ahead of each load, not once for the whole ring.
  EXPECT_EQ(ring.queueAsks, 257u);
  EXPECT_EQ(ring.sizes, std::vector<UINT32>(257, 100));
}

TEST_F(RingPreloadTest, AFailingLoadIsReportedAndTheLoopGoesOn) {
  ring.ring = 3;
  ring.loadStatus = HWX_STATUS_INVALID_PARAMETER;
  ASSERT_EQ(_DiaxBuildAndLoadPacketsRing(node_.get(), &parameters_, destination_), 0u);
  // A ring of 3 gives 1 + 3 loads although each of them fails, and the call still returns 0.
  EXPECT_EQ(ring.counts, (std::vector<UINT32>{0xFFFFFFFF, 3, 2, 1}));
  EXPECT_THAT(Messages(0x18),
              testing::HasSubstr("Loading ring of packets failed with HWX status: "));
}

TEST_F(RingPreloadTest, MissingPiecesAnswer1) {
  EXPECT_EQ(_DiaxBuildAndLoadPacketsRing(nullptr, &parameters_, destination_), 1u);
  EXPECT_EQ(_DiaxBuildAndLoadPacketsRing(node_.get(), nullptr, destination_), 1u);
  EXPECT_EQ(_DiaxBuildAndLoadPacketsRing(node_.get(), &parameters_, nullptr), 1u);
  ring.ringStatus = HWX_STATUS_NOT_IMPLEMENTED;
  EXPECT_EQ(_DiaxBuildAndLoadPacketsRing(node_.get(), &parameters_, destination_), 1u);
  // The family's load function must not have been reached in any of the four calls.
  EXPECT_TRUE(ring.counts.empty());
}

}  // namespace
}  // namespace packettest
