// The generic EEPROM size probe on parts that wrap their address space: the
// size it finds, and that it leaves every word as it found it, also when the
// words it reads already hold its usual marker and when an access fails.
#include <gtest/gtest.h>

#include <vector>

#include "eepromtest.h"
#include "hwxeeprom.h"

namespace eepromtest {
namespace {

constexpr UINT16 kUsualMarker = 0xA5A5;

// The words the probe's first pass reads: the last word of every power of
// two from 32,768 down to 32, as cells of a part of the given size.
std::vector<UINT32> ProbedCells(UINT32 size) {
  std::vector<UINT32> cells;
  for (UINT32 k = 32768; k >= 32; k /= 2) cells.push_back((k - 1) % size);
  return cells;
}

enum class Preset { kNone, kLastWordHoldsMarker, kEveryProbedWordHoldsMarker };

struct SizeCase {
  UINT32 partWords;
  Preset preset;
  UINT32 found;
};

class ProbeTest : public EepromTest {
 protected:
  HWX_STATUS Probe(UINT32* size) { return _HwxGenericDetectEepromSize(&adapter(), size); }
};

TEST_F(ProbeTest, FindsTheSizeAndLeavesEveryWordUnchanged) {
  const std::vector<SizeCase> cases = {
      {64, Preset::kNone, 64},
      {256, Preset::kNone, 256},
      {8192, Preset::kNone, 8192},
      {16384, Preset::kNone, 16384},
      {32768, Preset::kNone, 32768},
      // Every probed word aliases the last one: no end is seen.
      {32, Preset::kNone, 32768},
      {64, Preset::kLastWordHoldsMarker, 64},
      {256, Preset::kLastWordHoldsMarker, 256},
      {8192, Preset::kLastWordHoldsMarker, 8192},
      {16384, Preset::kLastWordHoldsMarker, 16384},
      // A fixed marker would read back from word size / 2 - 1 and double the
      // size found.
      {64, Preset::kEveryProbedWordHoldsMarker, 64},
      {256, Preset::kEveryProbedWordHoldsMarker, 256},
      {8192, Preset::kEveryProbedWordHoldsMarker, 8192},
      {16384, Preset::kEveryProbedWordHoldsMarker, 16384},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.partWords << " words, preset " << int(c.preset));
    part = Part();
    Load(c.partWords);
    if (c.preset == Preset::kLastWordHoldsMarker) part.cells.back() = kUsualMarker;
    if (c.preset == Preset::kEveryProbedWordHoldsMarker) {
      for (UINT32 cell : ProbedCells(c.partWords)) part.cells[cell] = kUsualMarker;
    }
    const std::vector<UINT16> before = part.cells;
    adapter().EepromInfo.SizeInWords = 0;

    UINT32 size = 0;
    EXPECT_EQ(Probe(&size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, c.found);
    EXPECT_EQ(adapter().EepromInfo.SizeInWords, c.found);
    EXPECT_EQ(part.cells, before);
  }
}

// A part that takes no write never shows the marker: every pass doubles its
// candidate, and after the last pass (128 words) the size is 256.
TEST_F(ProbeTest, PartThatIgnoresWritesReadsAsTwoHundredFiftySixWords) {
  Load(1024);
  part.writable = false;
  UINT32 size = 0;
  EXPECT_EQ(Probe(&size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 256u);
}

struct FaultCase {
  const char* name;
  UINT32 failWrite;
  UINT32 failRead;
  bool lands;
};

// Faults on a 256-word part, whose probe ends in its first pass: the marker
// write is write 1 and the restore write 2; reads 1-11 save the probed words
// (read 1, the candidate's own last word, is covered below), 12-20 scan for
// the end and 21 checks the restore.
TEST_F(ProbeTest, FailedAccessLeavesThePartUnchangedAndIsReported) {
  std::vector<FaultCase> cases = {
      {"marker write fails", 1, 0, false},
      {"marker write lands but reports failure", 1, 0, true},
      {"restore write lands but reports failure", 2, 0, true},
  };
  for (UINT32 read = 2; read <= 21; ++read) cases.push_back({"read fails", 0, read, false});

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.failWrite << "/" << c.failRead);
    part = Part();
    Load(256);
    const std::vector<UINT16> before = part.cells;
    part.failWrite = c.failWrite;
    part.failRead = c.failRead;
    part.faultedWriteLands = c.lands;
    adapter().EepromInfo.SizeInWords = 0;

    UINT32 size = 0x77;
    EXPECT_EQ(Probe(&size), kFault);
    EXPECT_EQ(size, 0x77u);
    EXPECT_EQ(adapter().EepromInfo.SizeInWords, 0u);
    EXPECT_EQ(part.cells, before);
  }
}

// The words a device's addressing reaches; reads of the others fail.
UINT32 deviceReach = 0;

// A candidate whose last word cannot be read lies beyond the device's reach
// (a part with 8-bit addresses reaches 256 words at most): it is passed over
// before anything is written, and the next candidate is tried.
TEST_F(ProbeTest, CandidatesBeyondTheDevicesReachArePassedOver) {
  const struct {
    UINT32 partWords;
    UINT32 reach;
  } cases[] = {{256, 256}, {128, 256}, {256, 32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.partWords << " words, reach " << c.reach);
    part = Part();
    Load(c.partWords);
    const std::vector<UINT16> before = part.cells;
    deviceReach = c.reach;
    slots().HwxFuncReadEeprom16 = [](HWX_ADAPTER_HANDLE, UINT32 index, UINT16* value) {
      if (index >= deviceReach) return kFault;
      *value = part.cells[index % part.cells.size()];
      return HWX_STATUS_SUCCESS;
    };
    UINT32 size = 0;
    EXPECT_EQ(Probe(&size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, c.partWords);
    EXPECT_EQ(part.cells, before);
  }
}

// The first candidate's last word failing once is passed over the same way.
TEST_F(ProbeTest, AFirstReadThatFailsPassesOverTheLargestCandidate) {
  Load(256);
  const std::vector<UINT16> before = part.cells;
  part.failRead = 1;
  UINT32 size = 0;
  EXPECT_EQ(Probe(&size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 256u);
  EXPECT_EQ(part.cells, before);
}

// A device none of whose candidates can be read has no size to offer.
TEST_F(ProbeTest, NoReadableCandidateIsReported) {
  Load(256);
  const std::vector<UINT16> before = part.cells;
  slots().HwxFuncReadEeprom16 = [](HWX_ADAPTER_HANDLE, UINT32, UINT16*) { return kFault; };
  adapter().EepromInfo.SizeInWords = 0x55;
  UINT32 size = 0x77;
  EXPECT_EQ(Probe(&size), kFault);
  EXPECT_EQ(size, 0x77u);
  EXPECT_EQ(adapter().EepromInfo.SizeInWords, 0x55u);
  EXPECT_TRUE(part.writes.empty());
  EXPECT_EQ(part.cells, before);
}

// The only fault the probe cannot undo is a failed restore: it is reported.
TEST_F(ProbeTest, FailedRestoreIsReported) {
  Load(256);
  part.failWrite = 2;
  UINT32 size = 0;
  EXPECT_EQ(Probe(&size), kFault);
}

// A restore that writes without error but does not read back is a write
// failure.
TEST_F(ProbeTest, RestoreThatDoesNotReadBackIsAWriteFailure) {
  Load(256);
  // The part keeps the first value written and silently drops the rest.
  slots().HwxFuncWriteEeprom16 = [](HWX_ADAPTER_HANDLE, UINT32 index, UINT16 data) {
    if (part.writes.empty()) {
      part.cells[index % part.cells.size()] = data;
      part.writes.emplace_back(index, data);
    }
    return HWX_STATUS_SUCCESS;
  };
  UINT32 size = 0;
  EXPECT_EQ(Probe(&size), HWX_STATUS_EEPROM_WRITE_FAILURE);
}

TEST_F(ProbeTest, MissingArgumentsAnswerOne) {
  UINT32 size = 0;
  EXPECT_EQ(_HwxGenericDetectEepromSize(nullptr, &size), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGenericDetectEepromSize(&adapter(), nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace eepromtest
