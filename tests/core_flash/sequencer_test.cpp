// The hardware flash sequencer engine on a simulated T126, whose module
// installs it: bursts and their byte tail, reads, sector erases in chunks,
// single accesses, the T126's write ownership around every change, and the
// faults of the sequencer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../sim/devices/tavisemaphores.h"
#include "../tavi_t126/tavit126test.h"
#include "casenames.h"
#include "hwx/hwx.h"
#include "hwxflash.h"
#include "module0/tavi_t126_flash.h"

// A namespace of its own, so that the folder's other files may use the same
// short names.
namespace sequencertest {
namespace {

using hwxsim::FlashSequencer;
using hwxsim::FlashSequencerEvent;
using hwxsim::TaviSemaphores;
using Kind = FlashSequencerEvent::Kind;

constexpr uint32_t kWriteOpcode = FlashSequencer::kOpcodeWrite;
constexpr uint32_t kReadOpcode = FlashSequencer::kOpcodeRead;
constexpr uint32_t kEraseOpcode = FlashSequencer::kOpcodeEraseSector;
// The virtual clock's times are compared in nanoseconds, so one millisecond is 1,000,000 of them.
constexpr uint64_t kMillisecond = 1000000;

// A 64 KB part with 4 KB sectors.
constexpr uint32_t kFlashBytes = 0x10000;
const std::vector<uint8_t> kPartId = {0x9D, 0x7B, 0x01};
// The default register layout. CommandsPerOwnership matches logged write addresses against its
// control and data members, so it has to describe the same layout the simulated sequencer uses.
constexpr hwxsim::FlashSequencerRegisters kAt{};
// Write ownership is the NVM's claim in SW_FW_SYNC: software's in bit 0,
// the firmware's in bit 16. The T126 answers a claim it never gets so.
constexpr uint64_t kSwFwSync = TaviSemaphores::kSwFwSync;
constexpr uint32_t kNvmClaim = 1u << 0;
constexpr uint32_t kFirmwareNvmClaim = 1u << 16;
constexpr HWX_STATUS kOwnershipRefused = HWX_STATUS_TIMEOUT;

// A global, because the progress callback is a plain function that gets only the percentage and
// has no context pointer to carry a recorder. The fixture's constructor empties it, so one test's
// values don't reach the next.
std::vector<UINT32> sequencerProgress;
void RecordSequencerProgress(UINT32 percent) { sequencerProgress.push_back(percent); }

// Bytes that differ from erased flash and from each other's neighbours.
std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed = 0) {
  // The remainder of 251 keeps each value at 250 or less, so 0xFF never occurs and a byte left
  // erased can't pass for a written one. Neighbours are 29 apart modulo 251. A value depends only
  // on its index and the seed, so a shorter pattern with the same seed is a prefix of a longer
  // one; several tests compare parts of the flash that way.
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 29 + seed) % 251);
  return bytes;
}

// A command as the tests name it: where it went and how many bytes it moved.
struct Moved {
  uint32_t address;
  // Zero for a sector erase, which moves no data.
  uint32_t count;
  // Lets EXPECT_EQ compare whole vectors of commands; the stream operator below makes a mismatch
  // print addresses and counts, in decimal, instead of raw bytes.
  friend bool operator==(const Moved&, const Moved&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Moved& m) {
    return os << "{" << m.address << ", " << m.count << "}";
  }
};

// Keeps the order in which the commands ran and drops the opcode, so callers select one opcode
// with Commands first.
std::vector<Moved> MovedBy(const std::vector<FlashSequencerEvent>& commands) {
  std::vector<Moved> moved;
  for (const FlashSequencerEvent& command : commands)
    moved.push_back({command.address, command.count});
  return moved;
}

// A T126 in the unprotected mode, opened as the update tool opens it; its
// part erased once the port is open, the sequencer's events and the
// register writes logged from then on.
class FlswTest : public tavit126test::TaviT126Test {
 protected:
  // The order matters: the part's id goes into the configuration before it is moved into Open, and
  // events and log are cleared last, so that the traffic of opening the port is not counted by the
  // helpers below. Loading 0xFF gives writes an erased part to program.
  FlswTest() {
    sequencerProgress.clear();
    hwxsim::TaviConfig config = tavit126test::T126Card(kFlashBytes, t126image::Image({}));
    config.flash->jedec = kPartId;
    handle_ = Open(tavit126test::kT126, std::move(config));
    // A constructor can't use the ASSERT macros, so a failed open leaves early by hand; the lines
    // below need an open port.
    if (handle_ == nullptr) return;
    EXPECT_EQ(HwxGetFlashProgrammingMode(handle_), HWX_UNPROTECTED_FLASH_MODE);
    flash().Load(std::vector<uint8_t>(kFlashBytes, 0xFF));
    sequencer().ClearEvents();
    // Register reads, such as those of the completion polls, are kept out of the log; the
    // ownership helpers need only the writes.
    machine_.log().Mute("mmio-read");
    machine_.log().Clear();
    MarkMessages();
  }

  hwxsim::TaviFlash& taviFlash() { return model().flash(); }
  FlashSequencer& sequencer() { return *taviFlash().sequencer(); }
  hwxsim::SpiFlash& flash() { return *taviFlash().serial(); }
  // Returned by reference, so a test that assigns to an entry changes the operation the adapter
  // itself will call. Each test has its own fixture, so the change ends with it.
  HWX_NDI_FUNCTION_TABLE& slots() { return adapter(handle_).NdiFunctions; }

  // The sequencer's events of one kind; commands of one opcode.
  std::vector<FlashSequencerEvent> Events(Kind kind) {
    std::vector<FlashSequencerEvent> selected;
    std::copy_if(sequencer().events().begin(), sequencer().events().end(),
                 std::back_inserter(selected),
                 [kind](const FlashSequencerEvent& event) { return event.kind == kind; });
    return selected;
  }
  // Filters the command events only, so word and other events never count as commands even when
  // their opcode field happens to match.
  std::vector<FlashSequencerEvent> Commands(uint32_t opcode) {
    std::vector<FlashSequencerEvent> commands = Events(Kind::kCommand);
    std::erase_if(commands,
                  [opcode](const FlashSequencerEvent& event) { return event.opcode != opcode; });
    return commands;
  }
  // Fills the part with a pattern that is not erased anywhere.
  void FillFlash() { flash().Load(Pattern(kFlashBytes, 0x40)); }
  // Reads the simulated part directly, without the driver or the sequencer, so it adds no events
  // and also checks data that the driver would have to read back through the code under test.
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count) {
    const auto bytes = flash().bytes().subspan(first, count);
    return {bytes.begin(), bytes.end()};
  }

  // The register writes that take and give back write ownership, in order.
  std::vector<hwxsim::Operation> OwnershipChanges() {
    // Walks the logged writes and keeps only those where software's claim bit flips. Other bits
    // share the register, so a write that leaves bit 0 as it was is no change: values 1, 3, 2 give
    // two entries, the 1 that takes and the 2 that gives back. The walk starts from "not held", so
    // entries alternate, beginning with a take.
    std::vector<hwxsim::Operation> changes;
    bool held = false;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write")) {
      if (op.bar != 0 || op.address != kSwFwSync) continue;
      const bool claims = (op.value & kNvmClaim) != 0;
      if (claims != held) changes.push_back(op);
      held = claims;
    }
    return changes;
  }
  // Times of the takes when taken is true, of the releases when false. Because the changes
  // alternate, entry n of both lists belongs to the same span.
  std::vector<uint64_t> OwnershipTimes(bool taken) {
    std::vector<uint64_t> times;
    for (const hwxsim::Operation& op : OwnershipChanges())
      if (((op.value & kNvmClaim) != 0) == taken) times.push_back(op.time);
    return times;
  }

  // How many commands of opcode ran in each span of write ownership, as the
  // register writes show them; every one of them, and every word
  // programmed, inside one.
  std::vector<uint32_t> CommandsPerOwnership(uint32_t opcode) {
    // Replays the register writes in order while tracking the claim bit. Each rising edge opens a
    // span with a count of zero, so a span in which no such command ran still shows up as a 0
    // instead of vanishing.
    std::vector<uint32_t> perSpan;
    bool held = false;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write")) {
      if (op.bar != 0) continue;
      const uint32_t value = static_cast<uint32_t>(op.value);
      if (op.address == kSwFwSync) {
        const bool claims = (value & kNvmClaim) != 0;
        if (claims && !held) perSpan.push_back(0);
        held = claims;
      } else if (op.address == kAt.control && (value >> 24 & 0xF) == opcode) {
        EXPECT_TRUE(held) << "command at " << (value & 0xFFFFFF);
        // A command before the first span has already failed the expectation above; the check only
        // keeps back() from being called on an empty vector.
        if (!perSpan.empty()) ++perSpan.back();
      } else if (op.address == kAt.data) {
        EXPECT_TRUE(held) << "a word programmed at " << op.time;
      }
    }
    // Looks at the register itself, not the log, so it holds for the state after the last
    // operation, including one that failed halfway.
    EXPECT_EQ(Register(handle_, kSwFwSync) & kNvmClaim, 0u) << "ownership is given back";
    return perSpan;
  }

  // Reads [offset, offset + count) back through the sequencer: whole words
  // in bursts, the rest byte by byte.
  std::vector<uint8_t> ReadBack(uint32_t offset, uint32_t count) {
    std::vector<uint8_t> bytes(count);
    // Bulk reads take whole words only, so the length is rounded down: 1030 gives 1028 bytes in
    // bursts and two single reads. For a count below 4 it is 0, and the bulk read is still
    // expected to succeed with nothing to do.
    const uint32_t whole = count / 4 * 4;
    EXPECT_EQ(_HwxFlswReadFlashData(handle_, offset, whole, bytes.data(), nullptr),
              HWX_STATUS_SUCCESS);
    for (uint32_t i = whole; i < count; ++i)
      EXPECT_EQ(HwxReadFlash8(handle_, offset + i, &bytes[i]), HWX_STATUS_SUCCESS);
    return bytes;
  }

  // Neither the sequencer nor write ownership was asked for anything.
  void ExpectUntouched() {
    EXPECT_TRUE(sequencer().events().empty());
    EXPECT_TRUE(OwnershipChanges().empty());
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// ---------------------------------------------------------------------------
// Writes: bursts of up to 64 words, the last one to three bytes one by one,
// each in a span of ownership of its own.

struct WriteCase {
  const char* name;
  uint32_t offset;
  uint32_t length;
  // Expected write commands in order, one per burst and one per tail byte; each must also be alone
  // in its span of ownership.
  std::vector<Moved> commands;
  // Only whole bursts of 256 bytes count until the tail is done. For 1030 bytes, 256 * 100 / 1030
  // gives 24, four bursts give 99, the 4-byte burst leaves it at 99, and the tail ends at 100 with
  // a single report for both bytes. For 9 bytes the 8-byte burst reports 0, then the tail 100.
  std::vector<UINT32> progress;
};

class FlswWriteTest : public FlswTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FlswWriteTest, DataGoesInBurstsThenByteByByte) {
  const WriteCase& c = GetParam();
  const std::vector<uint8_t> data = Pattern(c.length);
  ASSERT_EQ(
      _HwxFlswWriteFlashData(handle_, c.offset, c.length, data.data(), RecordSequencerProgress),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(MovedBy(Commands(kWriteOpcode)), c.commands);
  EXPECT_EQ(sequencerProgress, c.progress);
  // Parentheses, not braces: this is a vector of as many ones as there are commands. A burst and a
  // tail byte sharing one span would show as a 2.
  EXPECT_EQ(CommandsPerOwnership(kWriteOpcode), std::vector<uint32_t>(c.commands.size(), 1));
  EXPECT_EQ(Stored(c.offset, c.length), data) << "the part's own contents";
  EXPECT_EQ(ReadBack(c.offset, c.length), data) << "through the sequencer";
  // Up to 16 bytes after the write must still be erased. The count is cut at the end of the part,
  // so a write that reaches the last byte checks zero bytes here instead of running past it.
  const uint32_t after = std::min(16u, kFlashBytes - (c.offset + c.length));
  EXPECT_EQ(Stored(c.offset + c.length, after), std::vector<uint8_t>(after, 0xFF))
      << "nothing past it";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, FlswWriteTest,
    ::testing::Values(
        WriteCase{"FiveBurstsAndTwoBytes",
                  0,
                  1030,
                  {{0, 256}, {256, 256}, {512, 256}, {768, 256}, {1024, 4}, {1028, 1}, {1029, 1}},
                  {24, 49, 74, 99, 99, 100}},
        WriteCase{"WholeBursts", 0x800, 512, {{0x800, 256}, {0x900, 256}}, {50, 100}},
        WriteCase{"OnlyBytes", 5, 3, {{5, 1}, {6, 1}, {7, 1}}, {100}},
        WriteCase{"UnalignedOffset", 0x1001, 9, {{0x1001, 8}, {0x1009, 1}}, {0, 100}},
        WriteCase{"ToTheLastByte",
                  kFlashBytes - 6,
                  6,
                  {{kFlashBytes - 6, 4}, {kFlashBytes - 2, 1}, {kFlashBytes - 1, 1}},
                  {0, 100}}),
    casenames::ByName());

// The first call ends 4 bytes past the part. In the second, 0xFFFFFFF8 + 16 wraps to 8, which a
// plain 32-bit sum would accept. The third has a valid range but no data.
TEST_F(FlswTest, AWriteOutsideTheFlashChangesNothing) {
  const std::vector<uint8_t> data = Pattern(8);
  EXPECT_EQ(_HwxFlswWriteFlashData(handle_, kFlashBytes - 4, 8, data.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  // Offset plus length that wraps in 32 bits is still past the flash.
  EXPECT_EQ(_HwxFlswWriteFlashData(handle_, 0xFFFFFFF8, 16, data.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswWriteFlashData(handle_, 0, 8, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
  ExpectUntouched();
}

// A region write erases every sector the region touches, then writes it: an
// image that starts inside one sector and ends in the next reads back whole.
TEST_F(FlswTest, ARegionWriteErasesThenWrites) {
  FillFlash();
  const std::vector<uint8_t> image = Pattern(0x1000, 7);
  // The region write takes a pointer to non-const data, so it gets a copy and the comparison below
  // uses bytes it could not have altered.
  std::vector<uint8_t> copy = image;
  ASSERT_EQ(HwxWriteFlashRegion(handle_, copy.data(), 0x1000, 0x1800, nullptr), HWX_STATUS_SUCCESS);
  // 0x1800 + 0x1000 ends at 0x2800, so the region touches the sectors at 0x1000 and 0x2000. Half
  // of each lies outside the image and loses its old contents: callers who need those bytes have
  // to save them first.
  EXPECT_EQ(MovedBy(Commands(kEraseOpcode)), (std::vector<Moved>{{0x1000, 0}, {0x2000, 0}}));
  EXPECT_EQ(Stored(0x1800, 0x1000), image);
  EXPECT_EQ(Stored(0x1000, 0x800), std::vector<uint8_t>(0x800, 0xFF)) << "erased, not written";
  EXPECT_EQ(Stored(0x2800, 0x800), std::vector<uint8_t>(0x800, 0xFF)) << "erased, not written";
  EXPECT_EQ(Stored(0, 0x1000), Pattern(0x1000, 0x40)) << "the sectors around it are kept";
  // A pattern up to 0x4000 is built because the values depend on the index from the start of the
  // part; its last 0x1000 bytes are what the sector at 0x3000 held.
  const std::vector<uint8_t> after = Pattern(0x4000, 0x40);
  EXPECT_EQ(Stored(0x3000, 0x1000), std::vector<uint8_t>(after.begin() + 0x3000, after.end()));
}

// Four refusals: no image, an empty one, one that ends a single byte past the part (0xFF01 + 0x100
// = 0x10001), and one whose end wraps to 0x80. The check must come before the erase, or a refused
// image would already have cost the old contents.
TEST_F(FlswTest, ARegionThatCannotBeWrittenIsRefusedBeforeAnyErase) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_RESOURCES);
  std::vector<uint8_t> image = Pattern(0x100);
  EXPECT_EQ(_HwxFlswWriteFlashRegion(handle_, nullptr, 0x100, 0, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(_HwxFlswWriteFlashRegion(handle_, image.data(), 0, 0, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(_HwxFlswWriteFlashRegion(handle_, image.data(), 0x100, kFlashBytes - 0xFF, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(_HwxFlswWriteFlashRegion(handle_, image.data(), 0x100, 0xFFFFFF80, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  ExpectUntouched();
  // Compared whole, so each refusal has to leave its message exactly once.
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_RESOURCES),
            "Flash image doesn't fit flash device\nFlash image doesn't fit flash device\n"
            "Flash image doesn't fit flash device\nFlash image doesn't fit flash device\n");
}

// Stands in for the family's size query and leaves the size argument unset, so a caller that
// ignored the status would go on with a value nobody wrote.
HWX_STATUS NoFlashSize(HWX_ADAPTER_HANDLE, UINT32*) { return HWX_STATUS_NO_FLASH; }

// Each operation needs the size for its range check, so the query's own status has to come back
// unchanged instead of a general parameter error, and nothing may be started. Six calls leave just
// one message under these masks.
TEST_F(FlswTest, AFailingSizeQueryIsTheAnswer) {
  slots().HwxFuncGetFlashSize = NoFlashSize;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_RESOURCES);
  std::vector<uint8_t> bytes = Pattern(16);
  UINT32 size = kFlashBytes;
  EXPECT_EQ(_HwxFlswWriteFlashData(handle_, 0, 16, bytes.data(), nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(_HwxFlswReadFlashData(handle_, 0, 16, bytes.data(), nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(_HwxFlswReadFlashImage(handle_, bytes.data(), &size, nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0, 16), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(HwxWriteFlash8(handle_, 0, 1), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(_HwxFlswWriteFlashRegion(handle_, bytes.data(), 16, 0, nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_RESOURCES),
            "Flash size cannot be defined\n");
  ExpectUntouched();
}

// ---------------------------------------------------------------------------
// Reads: whole words in bursts of up to 1,023, without ownership.

TEST_F(FlswTest, ReadsComeInBurstsOf1023Words) {
  FillFlash();
  std::vector<uint8_t> bytes(kFlashBytes);
  UINT32 size = kFlashBytes;
  ASSERT_EQ(HwxReadFlashImage(handle_, bytes.data(), &size, RecordSequencerProgress),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes, Pattern(kFlashBytes, 0x40));
  std::vector<Moved> expected;
  // 1,023 words are 4,092 bytes. Sixteen such bursts cover 65,472 of the 65,536 bytes, and a
  // seventeenth moves the last 64.
  for (uint32_t address = 0; address < kFlashBytes; address += 4092)
    expected.push_back({address, std::min(4092u, kFlashBytes - address)});
  EXPECT_EQ(MovedBy(Commands(kReadOpcode)), expected);
  EXPECT_TRUE(OwnershipChanges().empty());
  // One report per burst, counting whole bursts only: 4092 * 100 / 65536 is 6 after the first and
  // 65472 * 100 / 65536 is 99 after the sixteenth. An image without a byte tail whose last burst
  // is short therefore never reports 100.
  ASSERT_EQ(sequencerProgress.size(), 17u);
  EXPECT_EQ(sequencerProgress[0], 6u);
  EXPECT_EQ(sequencerProgress[15], 99u);
  EXPECT_EQ(sequencerProgress[16], 99u) << "the short last burst is not a whole one";
}

struct ImageReadCase {
  const char* name;
  bool buffer;
  // What the caller says its buffer holds; the call may replace it.
  UINT32 size;
  HWX_STATUS status;
  // With too little space, or no buffer, the call answers with the size needed, so a caller can
  // ask for the size first and allocate then. Otherwise the size stays as passed.
  UINT32 sizeAfter;
};

class FlswImageReadTest : public FlswTest, public ::testing::WithParamInterface<ImageReadCase> {};

TEST_P(FlswImageReadTest, TheWholeFlashOrItsSize) {
  const ImageReadCase& c = GetParam();
  std::vector<uint8_t> bytes(c.size + 4);
  UINT32 size = c.size;
  EXPECT_EQ(_HwxFlswReadFlashImage(handle_, c.buffer ? bytes.data() : nullptr, &size, nullptr),
            c.status);
  EXPECT_EQ(size, c.sizeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, FlswImageReadTest,
    ::testing::Values(ImageReadCase{"SmallerThanTheFlash", true, kFlashBytes - 4,
                                    HWX_STATUS_NOT_ENOUGH_SPACE, kFlashBytes},
                      ImageReadCase{"NoBuffer", false, kFlashBytes, HWX_STATUS_NOT_ENOUGH_SPACE,
                                    kFlashBytes},
                      ImageReadCase{"TheFlash", true, kFlashBytes, HWX_STATUS_SUCCESS, kFlashBytes},
                      // The buffer's size is read whole, which runs past the flash.
                      ImageReadCase{"LargerThanTheFlash", true, kFlashBytes + 4,
                                    HWX_STATUS_INVALID_PARAMETER, kFlashBytes + 4}),
    casenames::ByName());

// Six bytes are not whole words, which bulk reads insist on. Of the range cases, one ends 4 bytes
// past the part and one wraps, 0xFFFFFFFC + 8 being 4. The last has no buffer.
TEST_F(FlswTest, ReadsOfPartialWordsOrPastTheFlashAreRefused) {
  std::vector<uint8_t> bytes(16);
  EXPECT_EQ(_HwxFlswReadFlashData(handle_, 0, 6, bytes.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswReadFlashData(handle_, kFlashBytes - 4, 8, bytes.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswReadFlashData(handle_, 0xFFFFFFFC, 8, bytes.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswReadFlashData(handle_, 0, 8, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
  ExpectUntouched();
}

// ---------------------------------------------------------------------------
// Erases: every 4 KB sector the region touches, in chunks of 16 KB, each in
// ownership, with 10 ms between chunks.

struct EraseCase {
  const char* name;
  UINT32 offset;
  UINT32 size;
  HWX_STATUS status;
  // Start addresses of the sectors to be erased, in order; empty when the region is refused or has
  // no bytes.
  std::vector<uint32_t> sectors;
  // Sectors erased in each span of ownership. 40 KB are ten sectors, so the 16 KB chunks hold 4, 4
  // and 2.
  std::vector<uint32_t> perChunk;
};

class FlswEraseTest : public FlswTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(FlswEraseTest, EverySectorOfTheRegionAndNoOther) {
  const EraseCase& c = GetParam();
  FillFlash();
  EXPECT_EQ(HwxEraseFlashRegion(handle_, c.offset, c.size), c.status);
  std::vector<uint32_t> sectors;
  for (const FlashSequencerEvent& command : Commands(kEraseOpcode))
    sectors.push_back(command.address);
  EXPECT_EQ(sectors, c.sectors);
  EXPECT_EQ(CommandsPerOwnership(kEraseOpcode), c.perChunk);
  // Every sector of the part is compared, not only the erased ones: an erase that hit a neighbour
  // would leave 0xFF where the old pattern is expected. A region of one byte still clears its
  // whole sector.
  const std::vector<uint8_t> before = Pattern(kFlashBytes, 0x40);
  for (uint32_t sector = 0; sector < kFlashBytes; sector += FlashSequencer::kSectorBytes) {
    const bool erased = std::find(sectors.begin(), sectors.end(), sector) != sectors.end();
    const std::vector<uint8_t> expected =
        erased ? std::vector<uint8_t>(FlashSequencer::kSectorBytes, 0xFF)
               : std::vector<uint8_t>(before.begin() + sector,
                                      before.begin() + sector + FlashSequencer::kSectorBytes);
    EXPECT_EQ(Stored(sector, FlashSequencer::kSectorBytes), expected) << "sector " << sector;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Regions, FlswEraseTest,
    ::testing::Values(
        EraseCase{"OneByteInsideASector", 0x1234, 1, HWX_STATUS_SUCCESS, {0x1000}, {1}},
        EraseCase{"TwoBytesAcrossTwoSectors", 0x1FFF, 2, HWX_STATUS_SUCCESS, {0x1000, 0x2000}, {2}},
        EraseCase{"FortyKilobytes",
                  0,
                  0xA000,
                  HWX_STATUS_SUCCESS,
                  {0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000},
                  {4, 4, 2}},
        EraseCase{
            "TheLastSector", kFlashBytes - 1, 1, HWX_STATUS_SUCCESS, {kFlashBytes - 0x1000}, {1}},
        EraseCase{"Nothing", 0x3000, 0, HWX_STATUS_SUCCESS, {}, {}},
        EraseCase{"PastTheEnd", kFlashBytes - 0x1000, 0x1001, HWX_STATUS_INVALID_PARAMETER, {}, {}},
        EraseCase{"WrappingPastTheEnd", 0xFFFFF000, 0x2000, HWX_STATUS_INVALID_PARAMETER, {}, {}}),
    casenames::ByName());

TEST_F(FlswTest, ErasePausesTenMillisecondsBetweenChunksOnly) {
  ASSERT_EQ(HwxEraseFlashRegion(handle_, 0, 0xA000), HWX_STATUS_SUCCESS);
  // Taken and released times pair up by chunk, so the gap before chunk n runs from release n - 1
  // to take n. Ownership is free during that gap, which lets the firmware get at the flash in a
  // long erase. Both sizes are asserted first because the loop indexes into both lists.
  const std::vector<uint64_t> taken = OwnershipTimes(true);
  const std::vector<uint64_t> released = OwnershipTimes(false);
  ASSERT_EQ(taken.size(), 3u);
  ASSERT_EQ(released.size(), 3u);
  for (size_t chunk = 1; chunk < taken.size(); ++chunk) {
    const uint64_t pause = taken[chunk] - released[chunk - 1];
    EXPECT_GE(pause, 10 * kMillisecond);
    // The extra millisecond leaves room for the register accesses around the pause, while a second
    // pause of 10 ms would still be caught.
    EXPECT_LT(pause, 11 * kMillisecond);
  }
}

TEST_F(FlswTest, ARegionPastTheFlashIsTraced) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH);
  EXPECT_EQ(HwxFlswEraseFlashRegion(handle_, 0xF800, 0x1000), HWX_STATUS_INVALID_PARAMETER);
  // After the T126's own traces of its size query.
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_FLASH),
              ::testing::EndsWith(
                  "Region offset: 0000f800 + Region Size: 00001000 exceeded FlashSize: 00010000\n"));
}

// ---------------------------------------------------------------------------
// Single accesses.

TEST_F(FlswTest, SingleAccessesMoveTheirWidth) {
  ASSERT_EQ(HwxWriteFlash32(handle_, 0x20, 0x44332211), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxWriteFlash16(handle_, 0x25, 0x6655), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxWriteFlash8(handle_, 0x28, 0x77), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0x20, 10),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xFF, 0x55, 0x66, 0xFF, 0x77, 0xFF}));
  EXPECT_EQ(MovedBy(Commands(kWriteOpcode)), (std::vector<Moved>{{0x20, 4}, {0x25, 2}, {0x28, 1}}));
  EXPECT_EQ(CommandsPerOwnership(kWriteOpcode), (std::vector<uint32_t>{1, 1, 1}));
  UINT32 word = 0;
  UINT16 half = 0;
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadFlash32(handle_, 0x21, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0xFF443322u);
  EXPECT_EQ(HwxReadFlash16(handle_, 0x25, &half), HWX_STATUS_SUCCESS);
  EXPECT_EQ(half, 0x6655);
  EXPECT_EQ(HwxReadFlash8(handle_, 0x28, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x77);
  EXPECT_EQ(MovedBy(Commands(kReadOpcode)), (std::vector<Moved>{{0x21, 4}, {0x25, 2}, {0x28, 1}}));
}

TEST_F(FlswTest, SingleAccessesPastTheFlashOrOfOtherWidthsAreRefused) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH);
  UINT32 value = 0;
  UINT16 half = 0;
  EXPECT_EQ(HwxReadFlash16(handle_, kFlashBytes - 1, &half), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteFlash32(handle_, kFlashBytes - 2, 0), HWX_STATUS_INVALID_PARAMETER);
  // Offset plus width wraps to 0 here, so the refusal depends on a range check that allows for the
  // wrap.
  EXPECT_EQ(HwxWriteFlash8(handle_, 0xFFFFFFFF, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswReadData(handle_, 0, 5, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswWriteData(handle_, 0, 0, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxFlswReadData(handle_, 0, 4, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A zeroed structure that no open call has set up; the handle check must answer before anything
  // else in it is used.
  HWX_ADAPTER_STRUCTURE stray{};
  EXPECT_EQ(_HwxFlswReadData(&stray, 0, 4, &value), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxFlswWriteData(&stray, 0, 4, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  ExpectUntouched();
  // The trace ends without a line feed; the test ends its line.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "\n");
  const std::string log = DriverLog();
  const std::string beyond = "Error: Trying to write beyond Flash Size";
  // Three accesses run past the end, one read and two writes, and three traces are expected; the
  // wrong widths, the null pointer and the stray handle add none.
  size_t traces = 0;
  for (size_t at = log.find(beyond); at != std::string::npos; at = log.find(beyond, at + 1))
    ++traces;
  EXPECT_EQ(traces, 3u);
}

// ---------------------------------------------------------------------------
// The registers' own checks and the completion flag.

TEST_F(FlswTest, CommandsAndCountsOutsideTheirFieldsNeverReachTheRegisters) {
  // The command register takes a 24-bit address and a 4-bit opcode above it. The address 0x1000000
  // is one past the field, 0x10000000 lies above the opcode bits, and 0x00800000 would set an
  // address bit through the opcode argument.
  EXPECT_EQ(_HwxWriteFlswFlashCommand(handle_, 0x01000000, 0x1000000),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxWriteFlswFlashCommand(handle_, 0x10000000, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxWriteFlswFlashCommand(handle_, 0x00800000, 0), HWX_STATUS_INVALID_PARAMETER);
  ExpectUntouched();
  // The counter is 12 bits wide, so 4095 is the largest value it takes. The read command that
  // follows picks it up, as the event's count shows. This level checks fields only, not the size
  // of the part: address 0xFFFFFF is accepted on a 64 KB flash.
  EXPECT_EQ(_HwxSetFlswFlashBurstCounter(handle_, 4096), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxSetFlswFlashBurstCounter(handle_, 4095), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxWriteFlswFlashCommand(handle_, 0x00000000, 0xFFFFFF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(MovedBy(Commands(kReadOpcode)), (std::vector<Moved>{{0xFFFFFF, 4095}}));
  EXPECT_EQ(_HwxFlswFlashWriteEnable(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxFlswFlashWriteDisable(handle_), HWX_STATUS_SUCCESS);
}

TEST_F(FlswTest, TheFlagTellsAProgramThatDidNotTake) {
  FillFlash();
  // Starts as TRUE, so the first FALSE can only come from the call. Programming can clear bits but
  // not set them: byte 0 goes from 0x40 to 0x00, which works, while byte 1 holds 0x5D and can't
  // become 0xFF without an erase. The write itself still returns success, so a caller who cares
  // has to ask for the flag or read back.
  BOOLEAN flag = TRUE;
  ASSERT_EQ(HwxWriteFlash8(handle_, 0, 0x00), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxGetFlswFlashOperationDone(handle_, &flag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flag, FALSE) << "clearing bits programs";
  ASSERT_EQ(HwxWriteFlash8(handle_, 1, 0xFF), HWX_STATUS_SUCCESS) << "the write does not look";
  EXPECT_EQ(_HwxGetFlswFlashOperationDone(handle_, &flag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flag, TRUE) << "setting bits does not";
  EXPECT_EQ(_HwxGetFlswFlashOperationDone(handle_, nullptr), HWX_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// Faults of the sequencer and its semaphore.

// Every operation, as a case: what it answers once the sequencer rejects
// commands, and the command it tried.
struct SequencerOperation {
  const char* name;
  // A plain function pointer gives every operation the same shape; each function below supplies
  // its own small buffer and offset.
  HWX_STATUS (*run)(HWX_ADAPTER_HANDLE handle);
  const char* rejected;  // the trace of the rejected command
};

// Ten bytes make a burst of 8 and two tail bytes, so a rejected command is met at the first burst,
// at 0x100.
HWX_STATUS WriteSomeData(HWX_ADAPTER_HANDLE handle) {
  const std::vector<uint8_t> data = Pattern(10);
  return _HwxFlswWriteFlashData(handle, 0x100, 10, data.data(), nullptr);
}
HWX_STATUS ReadSomeData(HWX_ADAPTER_HANDLE handle) {
  std::vector<uint8_t> data(8);
  return _HwxFlswReadFlashData(handle, 0x100, 8, data.data(), nullptr);
}
HWX_STATUS EraseSomeRegion(HWX_ADAPTER_HANDLE handle) {
  return HwxEraseFlashRegion(handle, 0x100, 8);
}
// The erase comes before the write, so every fault shows up at the sector at 0, which contains
// 0x100, and the write is never reached. Its expected trace is therefore the same as the plain
// erase's.
HWX_STATUS WriteSomeRegion(HWX_ADAPTER_HANDLE handle) {
  std::vector<uint8_t> data = Pattern(8);
  return HwxWriteFlashRegion(handle, data.data(), 8, 0x100, nullptr);
}
HWX_STATUS ReadOneWord(HWX_ADAPTER_HANDLE handle) {
  UINT32 value = 0;
  return HwxReadFlash32(handle, 0x100, &value);
}
HWX_STATUS WriteOneByte(HWX_ADAPTER_HANDLE handle) { return HwxWriteFlash8(handle, 0x100, 0); }

const std::vector<SequencerOperation> kSequencerOperations = {
    {"WriteData", WriteSomeData, "Hardware rejected opcode=1000000, addr=100\n"},
    {"ReadData", ReadSomeData, "Hardware rejected opcode=0, addr=100\n"},
    {"EraseRegion", EraseSomeRegion,
     "Hardware rejected opcode=2000000, addr=0\nCannot erase sector 00000000\n"},
    {"WriteRegion", WriteSomeRegion,
     "Hardware rejected opcode=2000000, addr=0\nCannot erase sector 00000000\n"},
    {"ReadWord", ReadOneWord, "Hardware rejected opcode=0, addr=100\n"},
    {"WriteByte", WriteOneByte, "Hardware rejected opcode=1000000, addr=100\n"},
};

class FlswFaultTest : public FlswTest, public ::testing::WithParamInterface<SequencerOperation> {};

TEST_P(FlswFaultTest, ARejectedCommandFailsTheOperation) {
  FillFlash();
  taviFlash().RejectSequencerCommands(true);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH);
  EXPECT_EQ(GetParam().run(handle_), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_FLASH), ::testing::EndsWith(GetParam().rejected));
  // A rejected command must leave the whole part as it was, not only the bytes that were
  // addressed.
  EXPECT_EQ(Stored(0, kFlashBytes), Pattern(kFlashBytes, 0x40));
  EXPECT_EQ(Register(handle_, kSwFwSync) & kNvmClaim, 0u) << "ownership is given back";
}

INSTANTIATE_TEST_SUITE_P(Operations, FlswFaultTest, ::testing::ValuesIn(kSequencerOperations),
                         casenames::ByName());

// A word that never completes ends the write after the poll's bound: 10,000,000
// polls 1 microsecond apart. The burst's ownership is given back, and no
// further burst starts.
TEST_F(FlswTest, AWordThatNeverCompletesEndsTheWrite) {
  const std::vector<uint8_t> data = Pattern(768);
  // 64 words are exactly the first burst, so the stall falls on the first word of the second. The
  // 768 bytes would need a third burst, which must not appear among the commands.
  sequencer().NeverCompleteAfter(64);
  // Time is the machine's virtual clock, so the bound of ten seconds is checked without waiting
  // for it.
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(_HwxFlswWriteFlashData(handle_, 0, 768, data.data(), nullptr), HWX_STATUS_TIMEOUT);
  EXPECT_GE(machine_.clock().Now() - start, 10000 * kMillisecond);
  EXPECT_EQ(MovedBy(Commands(kWriteOpcode)), (std::vector<Moved>{{0, 256}, {256, 256}}));
  EXPECT_EQ(Events(Kind::kWord).size(), 65u) << "the second burst's first word never ends";
  EXPECT_EQ(Stored(0, 256), std::vector<uint8_t>(data.begin(), data.begin() + 256));
  EXPECT_EQ(CommandsPerOwnership(kWriteOpcode), (std::vector<uint32_t>{1, 1}));
}

TEST_F(FlswTest, ASectorThatNeverCompletesEndsTheErase) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH);
  // The first sector completes and the second, at 0x2000, does not. The one at 0x3000 is never
  // tried. Both commands fall in one chunk, hence a single span with a count of 2, and that span
  // is closed even though the erase failed.
  sequencer().NeverCompleteAfter(1);
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0x1000, 0x3000), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(MovedBy(Commands(kEraseOpcode)), (std::vector<Moved>{{0x1000, 0}, {0x2000, 0}}));
  EXPECT_EQ(CommandsPerOwnership(kEraseOpcode), (std::vector<uint32_t>{2}));
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_FLASH),
              ::testing::EndsWith("Sector erase timed out for sector 00002000\n"));
}

// Writes and erases never run without ownership: a claim the firmware holds
// for good ends them, after the T126's ten attempts, before they touch the
// flash.
TEST_F(FlswTest, OwnershipNeverGrantedChangesNothing) {
  FillFlash();
  model().semaphores().Hold(TaviSemaphores::Which::kSwFwSync, kFirmwareNvmClaim,
                            hwxsim::SemaphoreRegister::kForever, machine_.clock());
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH);
  EXPECT_EQ(WriteSomeData(handle_), kOwnershipRefused);
  EXPECT_EQ(EraseSomeRegion(handle_), kOwnershipRefused);
  EXPECT_EQ(WriteSomeRegion(handle_), kOwnershipRefused);
  EXPECT_EQ(WriteOneByte(handle_), kOwnershipRefused);
  EXPECT_TRUE(Commands(kWriteOpcode).empty());
  EXPECT_TRUE(Commands(kEraseOpcode).empty());
  EXPECT_TRUE(Events(Kind::kWord).empty());
  // No write ever set software's claim bit, so a refused claim leaves nothing to give back.
  EXPECT_TRUE(OwnershipChanges().empty());
  const std::string log = Messages(HWX_DEBUG_MASK_FLASH);
  const std::string refused = "Error: Unable to acquire SW semaphore\n";
  size_t refusals = 0;
  for (size_t at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1))
    ++refusals;
  // One refusal for each of the four operations; the region write stops at its erase and doesn't
  // claim again for the write.
  EXPECT_EQ(refusals, 4u);
  EXPECT_EQ(Stored(0, kFlashBytes), Pattern(kFlashBytes, 0x40));
  EXPECT_EQ(ReadOneWord(handle_), HWX_STATUS_SUCCESS) << "reads take no ownership";
}

// The firmware claims the NVM for good once the host gave it back.
TaviSemaphores* firmwareSemaphores = nullptr;
hwxsim::VirtualClock* firmwareClock = nullptr;
HWX_STATUS GiveOwnershipForGood(HWX_ADAPTER_HANDLE handle) {
  // The real release comes first, so the host's claim is gone before the firmware takes its own,
  // and the caller gets the status of that release.
  const HWX_STATUS status = _HwxT126ReleaseFlashOwnership(handle);
  firmwareSemaphores->Hold(TaviSemaphores::Which::kSwFwSync, kFirmwareNvmClaim,
                           hwxsim::SemaphoreRegister::kForever, *firmwareClock);
  return status;
}

// Ownership lost between two bursts ends the write after the first.
TEST_F(FlswTest, OwnershipLostBetweenBurstsEndsTheWrite) {
  const std::vector<uint8_t> data = Pattern(512);
  firmwareSemaphores = &model().semaphores();
  firmwareClock = &machine_.clock();
  // The first claim succeeds as usual. The release after the first burst runs the replacement, so
  // the claim for the second burst is refused. A write that ends this way has already changed the
  // part: the first 256 bytes stay programmed.
  slots().HwxFuncReleaseFlashOwnership = GiveOwnershipForGood;
  EXPECT_EQ(_HwxFlswWriteFlashData(handle_, 0, 512, data.data(), nullptr), kOwnershipRefused);
  EXPECT_EQ(MovedBy(Commands(kWriteOpcode)), (std::vector<Moved>{{0, 256}}));
  EXPECT_EQ(Stored(0, 256), std::vector<uint8_t>(data.begin(), data.begin() + 256));
  EXPECT_EQ(Stored(256, 256), std::vector<uint8_t>(256, 0xFF));
}

// A family without an ownership operation shares the flash with nobody.
TEST_F(FlswTest, AFamilyWithoutOwnershipWritesAndErasesWithoutIt) {
  // Both entries are cleared together, since a claim without its release, or the reverse, would
  // leave the pair out of step. The write has to treat an empty entry as "nothing to claim" and
  // carry on, in the erase as well as in the two bursts of 256 and 44 bytes.
  slots().HwxFuncAcquireFlashOwnership = nullptr;
  slots().HwxFuncReleaseFlashOwnership = nullptr;
  const std::vector<uint8_t> data = Pattern(300);
  std::vector<uint8_t> copy = data;
  ASSERT_EQ(HwxWriteFlashRegion(handle_, copy.data(), 300, 0x2000, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0x2000, 300), data);
  EXPECT_TRUE(OwnershipChanges().empty());
}

}  // namespace
}  // namespace sequencertest
