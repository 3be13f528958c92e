// The T312's SPI flash, driven through FLA pin by pin as the library's
// serial flash engine drives it, and reached through the BAR 0 flash window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hwxsim/spiflash.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::SpiFlash;
using t312test::T312Driver;
using t312test::T312Test;

using t312test::kMillisecond;
// With the waits between polls these give up after at least 1 s for the grant (10,000 * 100 us), 5
// ms for a program (1,000 * 5 us) and 10 s for an erase (100 * 100 ms).
constexpr int kGrantPolls = 10000;
constexpr int kProgramPolls = 1000;
constexpr int kErasePolls = 100;

// The serial engine's pin steps on FLA, inside the family's enable and
// disable hooks (request, poll for the grant, chip select high, SI and clock
// low ... give the request back).
class FlashPins {
 public:
  // Keeps a pointer, so the driver must outlive the pins.
  explicit FlashPins(const T312Driver& driver) : driver_(&driver) {}

  // False when the grant never came (the hook goes on all the same).
  bool Enable() {
    Set(kFlaRequest, true);
    bool granted = false;
    for (int poll = 0; poll < kGrantPolls && !granted; ++poll) {
      granted = (driver_->Read(kFla) & kFlaGrant) != 0;
      if (!granted) driver_->Wait(100);
    }
    // The chip select goes high before data and clock go low, so the part is not selected while
    // those two lines move to their idle state.
    Set(kFlaChipSelect, true);
    Set(kFlaDataIn, false);
    Set(kFlaClock, false);
    return granted;
  }
  void Disable() { Set(kFlaRequest, false); }

  // Chip select is active low.
  void Select() { Set(kFlaChipSelect, false); }
  void Deselect() { Set(kFlaChipSelect, true); }
  bool So() const { return (driver_->Read(kFla) & kFlaDataOut) != 0; }
  void Pulse() {
    // Ends with the clock low, the state Out and In expect for the next bit.
    Set(kFlaClock, true);
    driver_->Wait(1);
    Set(kFlaClock, false);
    driver_->Wait(1);
  }
  void Out(uint32_t value, unsigned bits) {
    // Most significant bit first, with the data line set before the clock rises: 0x9F goes out as
    // 1 0 0 1 1 1 1 1.
    for (unsigned bit = bits; bit-- > 0;) {
      Set(kFlaDataIn, (value >> bit & 1) != 0);
      Pulse();
    }
  }
  // The first bit of a read is sampled without a clock pulse.
  std::vector<uint8_t> In(size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t index = 0; index < count; ++index) {
      unsigned byte = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        // The part already drives the first bit after the last pulse of Out, so three bytes take
        // 23 pulses, not 24. A pulse here would shift the whole answer by one bit.
        if (index > 0 || bit > 0) Pulse();
        byte = byte << 1 | (So() ? 1 : 0);
      }
      bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
  }

  // Whole commands, each in one chip-select cycle.
  std::vector<uint8_t> Command(uint8_t opcode, std::vector<uint8_t> out, size_t in) {
    // The part starts a program or erase when the chip select goes back high, so opcode, address
    // and data must stay within one selection.
    Select();
    Out(opcode, 8);
    for (const uint8_t byte : out) Out(byte, 8);
    std::vector<uint8_t> answer = In(in);
    Deselect();
    return answer;
  }
  std::vector<uint8_t> Read(uint32_t address, size_t count) {
    return Command(SpiFlash::kRead, Address(address), count);
  }
  uint8_t Status() { return Command(SpiFlash::kReadStatus, {}, 1)[0]; }
  void WriteEnable() {
    Command(SpiFlash::kWriteEnable, {}, 0);
    Command(SpiFlash::kWriteEnable, {}, 0);
  }
  // Polls the busy bit: true when it cleared.
  bool Ready(int polls, uint64_t microseconds) {
    for (int poll = 0; poll < polls; ++poll) {
      // Waits before each poll, so even a part that is not busy costs one wait. Status sends a
      // command of its own, which a busy part still answers.
      driver_->Wait(microseconds);
      if ((Status() & SpiFlash::kStatusBusy) == 0) return true;
    }
    return false;
  }
  // True means that the part is no longer busy, not that the bytes took: a refused or failed
  // program also returns true. Callers check the stored bytes or the log.
  bool Program(uint32_t address, const std::vector<uint8_t>& data) {
    WriteEnable();
    std::vector<uint8_t> out = Address(address);
    out.insert(out.end(), data.begin(), data.end());
    Command(SpiFlash::kPageProgram, out, 0);
    return Ready(kProgramPolls, 5);
  }
  bool Erase(uint8_t opcode, std::optional<uint32_t> address) {
    WriteEnable();
    // The chip erase is the opcode alone, without address bytes.
    Command(opcode, address ? Address(*address) : std::vector<uint8_t>{}, 0);
    return Ready(kErasePolls, 100000);
  }
  // The prefix is the command that permits the status write: the ordinary write enable, or the
  // separate one for the status register. A fixed wait of 10 ms takes the place of polling.
  void WriteStatus(uint8_t status, uint8_t prefix = SpiFlash::kWriteEnable) {
    Command(prefix, {}, 0);
    Command(SpiFlash::kWriteStatus, {status}, 0);
    driver_->Wait(10000);
  }

  // Three bytes, most significant first; bits 24 and up are dropped. 0x3000 gives 00 30 00.
  static std::vector<uint8_t> Address(uint32_t address) {
    return {static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address)};
  }

 private:
  // Changes one line and keeps the others, the request bit among them, as they were.
  void Set(uint32_t bit, bool on) {
    const uint32_t fla = driver_->Read(kFla);
    driver_->Write(kFla, on ? fla | bit : fla & ~bit);
  }

  const T312Driver* driver_;
};

std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  // The index >> 8 term makes neighbouring pages differ: 256 * 7 is a multiple of 256, so without
  // it each 256-byte page would hold the same bytes and a read from the wrong page could pass.
  for (size_t index = 0; index < count; ++index)
    bytes[index] = static_cast<uint8_t>(seed + index * 7 + (index >> 8));
  return bytes;
}

class T312FlashTest : public T312Test {
 protected:
  // A card whose flash holds a pattern and is not write-protected.
  void BuildFlash(hwxsim::SpiFlashConfig flash = {}) {
    // Set here, so a status in the argument is overridden. The image below fills the whole part,
    // so erased ranges stand out against the pattern.
    flash.status = 0;
    hwxsim::T312Config config;
    config.flashImage = Bytes(flash.bytes, 0x31);
    config.flash = flash;
    Build(config);
  }
  SpiFlash& part() { return *model_->flash(); }
  // Reads the part's content directly, without pins or commands, so it also works while the part
  // is busy.
  std::vector<uint8_t> Stored(uint32_t address, size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t index = 0; index < count; ++index)
      bytes.push_back(part().Byte(static_cast<uint32_t>(address + index)));
    return bytes;
  }
  std::vector<hwxsim::Operation> Log(hwxsim::OperationKind kind) {
    return machine_.log().Select(kind, "nic0");
  }
};

// What a part answers to the identification commands the engine sends.
struct IdCase {
  std::string name;
  // Opcode, number of bytes the host sends before the answer, and the answer. A 3 matches the 0 0
  // 0 sent with 0x90 and 0xAB.
  std::vector<hwxsim::SpiFlashIdCommand> identification;
  std::vector<uint8_t> jedec;     // 0x9F, three bytes
  std::vector<uint8_t> legacy90;  // 0x90 0 0 0, two bytes
  std::vector<uint8_t> legacyAB;  // 0xAB 0 0 0, two bytes
  std::vector<uint8_t> legacy15;  // 0x15, two bytes
};

class T312FlashIdTest : public T312FlashTest, public ::testing::WithParamInterface<IdCase> {};

// An opcode the part does not know reads as 0xFF. An answer shorter than the read repeats: 0xAB
// with the one byte 0x44 gives 44 44.
TEST_P(T312FlashIdTest, IdentificationCommandsAnswerWithTheConfiguredBytes) {
  hwxsim::SpiFlashConfig flash;
  flash.identification = GetParam().identification;
  BuildFlash(flash);
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  EXPECT_EQ(pins.Command(0x9F, {}, 3), GetParam().jedec);
  EXPECT_EQ(pins.Command(0x90, {0, 0, 0}, 2), GetParam().legacy90);
  EXPECT_EQ(pins.Command(0xAB, {0, 0, 0}, 2), GetParam().legacyAB);
  EXPECT_EQ(pins.Command(0x15, {}, 2), GetParam().legacy15);
  pins.Disable();
}

INSTANTIATE_TEST_SUITE_P(Parts, T312FlashIdTest,
                         ::testing::Values(IdCase{"FamilyRow",
                                                  {{0x9F, 0, {0x20, 0x20, 0x11}}},
                                                  {0x20, 0x20, 0x11},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF}},
                                           IdCase{"SizeFromCapacity",
                                                  {{0x9F, 0, {0x20, 0x20, 0x18}}},
                                                  {0x20, 0x20, 0x18},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF}},
                                           IdCase{"OlderPart",
                                                  {{0x90, 3, {0xBF, 0x44}}, {0xAB, 3, {0x44}}},
                                                  {0xFF, 0xFF, 0xFF},
                                                  {0xBF, 0x44},
                                                  {0x44, 0x44},
                                                  {0xFF, 0xFF}},
                                           IdCase{"OlderPartWithoutAddress",
                                                  {{0x15, 0, {0x1F, 0x65}}},
                                                  {0xFF, 0xFF, 0xFF},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF},
                                                  {0x1F, 0x65}},
                                           IdCase{"UnknownPart",
                                                  {{0x9F, 0, {0x12, 0x34, 0x15}}},
                                                  {0x12, 0x34, 0x15},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF},
                                                  {0xFF, 0xFF}}),
                         [](const ::testing::TestParamInfo<IdCase>& info) {
                           return info.param.name;
                         });

TEST_F(T312FlashTest, ReadsRunAcrossThePartAndWrapToItsStart) {
  BuildFlash();
  FlashPins pins(port(1));
  ASSERT_TRUE(pins.Enable());
  EXPECT_EQ(pins.Read(0x1234, 5), Stored(0x1234, 5));
  // 0xFFFFE and 0xFFFFF are the last two bytes of the 1 MB part; the third comes from address 0.
  std::vector<uint8_t> wrapped = Stored(0xFFFFE, 2);
  wrapped.push_back(part().Byte(0));
  EXPECT_EQ(pins.Read(0xFFFFE, 3), wrapped);
  EXPECT_EQ(pins.Read(0x100000 + 7, 1), Stored(7, 1)) << "addresses alias modulo the size";
  pins.Disable();
}

// A page program clears bits only, wraps inside its 256-byte page, keeps the
// part busy for its time and is logged with how many bytes were not erased.
TEST_F(T312FlashTest, PageProgramsClearBitsAndWrapInsideThePage) {
  BuildFlash();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  // Erased first, so that the program stores its data unchanged; the program at 0x5000 below skips
  // this to show the AND with the old bytes.
  ASSERT_TRUE(pins.Erase(0x20, 0x3000));
  const std::vector<uint8_t> data = Bytes(8, 0x80);
  ASSERT_TRUE(pins.Program(0x30FC, data));  // 4 bytes to the page's end, 4 from its start
  EXPECT_EQ(Stored(0x30FC, 4), std::vector<uint8_t>(data.begin(), data.begin() + 4));
  EXPECT_EQ(Stored(0x3000, 4), std::vector<uint8_t>(data.begin() + 4, data.end()));
  EXPECT_EQ(Stored(0x3100, 1), std::vector<uint8_t>{0xFF}) << "the next page is untouched";
  const std::vector<uint8_t> before = Stored(0x5000, 2);
  ASSERT_TRUE(pins.Program(0x5000, {0x0F, 0xF0}));
  EXPECT_EQ(Stored(0x5000, 2), (std::vector<uint8_t>{static_cast<uint8_t>(before[0] & 0x0F),
                                                     static_cast<uint8_t>(before[1] & 0xF0)}));
  const std::vector<hwxsim::Operation> programs = Log("flash-program");
  ASSERT_EQ(programs.size(), 2u);
  // The log gives the start address and the full 8 bytes, not the two pieces the wrap made.
  EXPECT_EQ(programs[0].address, 0x30FCu);
  EXPECT_EQ(programs[0].width, 8u);
  EXPECT_EQ(programs[0].value, 0u) << "onto erased bytes";
  EXPECT_FALSE(programs[0].failed);
  EXPECT_EQ(programs[1].value, 2u) << "onto unerased bytes";
  pins.Disable();
}

TEST_F(T312FlashTest, AProgramIsBusyForItsTimeAndNeedsTheLatch) {
  hwxsim::SpiFlashConfig flash;
  flash.programNanoseconds = 3 * kMillisecond;
  BuildFlash(flash);
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  // Address 0x002000 and one data byte 0, without a write enable before it.
  pins.Command(SpiFlash::kPageProgram, {0, 0x20, 0, 0x00}, 0);
  EXPECT_EQ(pins.Status(), 0) << "no latch: nothing starts";
  pins.WriteEnable();
  EXPECT_EQ(pins.Status(), SpiFlash::kStatusWriteEnabled);
  pins.Command(SpiFlash::kPageProgram, {0, 0x20, 0, 0x00}, 0);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(pins.Status(), SpiFlash::kStatusBusy | SpiFlash::kStatusWriteEnabled);
  EXPECT_EQ(pins.Read(0x2000, 1), std::vector<uint8_t>{0xFF}) << "no data while busy";
  EXPECT_NE(part().Byte(0x2000), 0) << "programmed when the time ends";
  // An absolute time, since the status and read commands above have already moved the clock a
  // little.
  machine_.clock().AdvanceTo(start + 3 * kMillisecond);
  EXPECT_EQ(pins.Status(), 0) << "the latch clears with the program";
  EXPECT_EQ(part().Byte(0x2000), 0);
  pins.Disable();
}

// Each erase opcode of the part sets its block to 0xFF, whatever address
// inside the block it is given.
TEST_F(T312FlashTest, EraseOpcodesEraseTheirBlocks) {
  // The addresses lie inside their blocks: 0x12345 rounds down to 0x12000 for 4 KB, 0x2FFFF to
  // 0x20000 for 64 KB. The chip erase comes last, as it wipes the pattern the others are compared
  // with.
  const struct {
    uint8_t opcode;
    std::optional<uint32_t> address;
    uint32_t first;
    uint32_t bytes;
  } erases[] = {
      {0x20, 0x12345, 0x12000, 0x1000},
      {0xD8, 0x2FFFF, 0x20000, 0x10000},
      {0xC7, std::nullopt, 0, 0x100000},
  };
  BuildFlash();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  for (const auto& erase : erases) {
    SCOPED_TRACE(int{erase.opcode});
    // So that the one entry expected below belongs to this row.
    machine_.log().Clear();
    const std::vector<uint8_t> around = Stored(erase.first - 1, 1);  // wraps for the chip erase
    ASSERT_TRUE(pins.Erase(erase.opcode, erase.address));
    EXPECT_EQ(Stored(erase.first, erase.bytes), std::vector<uint8_t>(erase.bytes, 0xFF));
    if (erase.bytes < 0x100000) {
      EXPECT_EQ(Stored(erase.first - 1, 1), around) << "the block before stays";
    }
    const std::vector<hwxsim::Operation> logged = Log("flash-erase");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].address, erase.first);
    EXPECT_EQ(logged[0].width, erase.bytes);
    EXPECT_EQ(logged[0].value, erase.opcode);
    EXPECT_FALSE(logged[0].failed);
  }
  pins.Disable();
}

TEST_F(T312FlashTest, AnEraseIsBusyForItsTime) {
  BuildFlash();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  // Sent by hand, because Erase would poll until the block is done.
  pins.WriteEnable();
  pins.Command(0xD8, FlashPins::Address(0x40000), 0);
  const uint64_t start = machine_.clock().Now();
  // 100 us before the end. The status read must fit into that: 15 clock pulses of 2 us each are 30
  // us.
  machine_.clock().AdvanceTo(start + 200 * kMillisecond - 100000);
  EXPECT_EQ(pins.Status() & SpiFlash::kStatusBusy, SpiFlash::kStatusBusy);
  EXPECT_NE(part().Byte(0x40000), 0xFF);
  machine_.clock().AdvanceTo(start + 200 * kMillisecond);
  EXPECT_EQ(pins.Status(), 0);
  EXPECT_EQ(part().Byte(0x4FFFF), 0xFF);
  pins.Disable();
}

// Block-protect level n protects the upper 1/2^(7-n) of the part: programs
// and erases there are refused (and logged as failed), below they work.
TEST_F(T312FlashTest, BlockProtectBitsRefuseChangesToTheProtectedPart) {
  BuildFlash();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  // On this 1 MB part level 1 protects 1/64, 0x4000 bytes from 0xFC000; level 3 protects 1/16,
  // level 6 half and level 7 all. The level sits in status bits 2 to 4, so level 7 reads as 0x1C.
  const struct {
    uint8_t level;
    uint32_t protectedFrom;
  } levels[] = {{1, 0xFC000}, {3, 0xF0000}, {6, 0x80000}, {7, 0}};
  for (const auto& level : levels) {
    SCOPED_TRACE(int{level.level});
    pins.WriteStatus(static_cast<uint8_t>(level.level << 2));
    EXPECT_EQ(pins.Status(), level.level << 2);
    machine_.log().Clear();
    // Program returns true here: the refusal shows in the stored byte and the log, not in the busy
    // bit.
    ASSERT_TRUE(pins.Program(level.protectedFrom, {0x00}));
    EXPECT_NE(part().Byte(level.protectedFrom), 0);
    ASSERT_TRUE(pins.Erase(0x20, level.protectedFrom));
    EXPECT_NE(part().Byte(level.protectedFrom + 1), 0xFF);
    ASSERT_EQ(Log("flash-program").size(), 1u);
    EXPECT_TRUE(Log("flash-program")[0].failed);
    ASSERT_EQ(Log("flash-erase").size(), 1u);
    EXPECT_TRUE(Log("flash-erase")[0].failed);
    EXPECT_EQ(pins.Status(), level.level << 2) << "the latch is cleared";
    // Level 7 leaves nothing below to program.
    if (level.protectedFrom > 0) {
      ASSERT_TRUE(pins.Program(level.protectedFrom - 1, {0x00}));
      EXPECT_EQ(part().Byte(level.protectedFrom - 1), 0);
    }
  }
  // The loop left level 7 set.
  ASSERT_TRUE(pins.Erase(0xC7, std::nullopt));
  EXPECT_NE(part().Byte(0x1234), 0xFF) << "a chip erase with protection on";
  // The busy and latch bits are not stored by a status write: 0x02 reads back as 0, and 0xBE below
  // as 0xBC.
  pins.WriteStatus(0x02);
  EXPECT_EQ(pins.Status(), 0) << "unprotected";
  pins.WriteStatus(0xBE, SpiFlash::kEnableWriteStatus);
  EXPECT_EQ(pins.Status(), 0xBC) << "protected again through EWSR";
  pins.Disable();
}

TEST_F(T312FlashTest, ThePartComesUpWithTheConfiguredStatus) {
  // Build and not BuildFlash, which would set the status to 0. The default 0x1C is protection
  // level 7, the whole part.
  Build();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  EXPECT_EQ(pins.Status(), 0x1C);
  pins.Disable();
}

// The auto-increment program of the parts that have one: an address and two
// bytes, then two bytes per command, until write disable.
TEST_F(T312FlashTest, AnAutoIncrementProgramRunsOnUntilWriteDisable) {
  hwxsim::SpiFlashConfig flash;
  flash.autoIncrementProgram = 0xAD;
  BuildFlash(flash);
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  ASSERT_TRUE(pins.Erase(0x20, 0x7000));
  pins.WriteEnable();
  // Address 0x0070FE with the first two bytes; the next command sends no address and goes on at
  // 0x7100. An ordinary page program would wrap to 0x7000 there.
  pins.Command(0xAD, {0x00, 0x70, 0xFE, 0x11, 0x22}, 0);
  pins.Ready(10, 21);
  pins.Command(0xAD, {0x33, 0x44}, 0);
  pins.Ready(10, 21);
  EXPECT_EQ(pins.Status(), SpiFlash::kStatusWriteEnabled) << "the mode goes on";
  pins.Command(SpiFlash::kWriteDisable, {}, 0);
  EXPECT_EQ(pins.Status(), 0);
  EXPECT_THAT(Stored(0x70FE, 4), ::testing::ElementsAre(0x11, 0x22, 0x33, 0x44))
      << "across the page boundary";
  // 0x7102 is where the run would have gone on.
  pins.Command(0xAD, {0x55, 0x66}, 0);
  pins.Ready(10, 21);
  EXPECT_EQ(part().Byte(0x7102), 0xFF) << "ended";
  pins.Disable();
}

TEST_F(T312FlashTest, TheLinesReachThePartOnlyWithTheGrant) {
  BuildFlash();
  FlashPins first(port(0));
  FlashPins second(port(1));
  ASSERT_TRUE(first.Enable());
  EXPECT_FALSE(second.Enable()) << "port 0 holds the lines";
  // Without the grant SO reads 0, unlike the 0xFF of a part that has no answer.
  EXPECT_EQ(second.Command(0x9F, {}, 3), (std::vector<uint8_t>{0, 0, 0}))
      << "SO only with the grant";
  EXPECT_EQ(first.Command(0x9F, {}, 3), (std::vector<uint8_t>{0xC2, 0x20, 0x14}));
  // The failed Enable left its request bit set, so it has to be given back too.
  second.Disable();
  first.Disable();
  // Both ports have given the lines back, so the missing grant comes from the knob.
  model_->flashLines().faults().stopGrants = true;
  EXPECT_FALSE(second.Enable());
  EXPECT_EQ(port(1).Read(kFla) & kFlaGrant, 0u);
  second.Disable();
  model_->flashLines().faults().stopGrants = false;
  EXPECT_TRUE(second.Enable());
  second.Disable();
}

TEST_F(T312FlashTest, FaultKnobsKeepThePartBusyOrItsBytes) {
  BuildFlash();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  part().FailPrograms(true);
  const uint8_t before = part().Byte(0x100);
  EXPECT_TRUE(pins.Program(0x100, {0x00}));
  EXPECT_EQ(part().Byte(0x100), before);
  ASSERT_EQ(Log("flash-program").size(), 1u);
  EXPECT_TRUE(Log("flash-program")[0].failed);
  part().FailPrograms(false);
  // A failing byte: its neighbours in the same program take.
  part().FailProgramAt(0x202);
  const std::vector<uint8_t> old = Stored(0x200, 4);
  // Otherwise a byte that failed to program could not be told from one that took.
  ASSERT_NE(old[2], 0x00);
  EXPECT_TRUE(pins.Program(0x200, {0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Stored(0x200, 4), (std::vector<uint8_t>{0x00, 0x00, old[2], 0x00}));
  ASSERT_EQ(Log("flash-program").size(), 2u);
  EXPECT_TRUE(Log("flash-program")[1].failed);
  part().FailProgramAt(std::nullopt);
  part().SetBusyStuck(true);
  // Uses up all its polls, 10 s of simulated time.
  EXPECT_FALSE(pins.Erase(0xC7, std::nullopt));
  EXPECT_TRUE(Log("flash-erase").empty()) << "commands are not taken while busy";
  part().SetBusyStuck(false);
  // One poll is enough: the refused erase left nothing running.
  EXPECT_TRUE(pins.Ready(1, 1));
  part().FailErases(true);
  const uint8_t kept = part().Byte(0x12000);
  EXPECT_TRUE(pins.Erase(0x20, 0x12000));
  EXPECT_EQ(part().Byte(0x12000), kept);
  ASSERT_EQ(Log("flash-erase").size(), 1u);
  EXPECT_TRUE(Log("flash-erase")[0].failed);
  pins.Disable();
}

// Slot power lost in an erase: the erase never ends and changes nothing.
TEST_F(T312FlashTest, APowerLossLosesTheEraseInProgress) {
  BuildFlash();
  FlashPins pins(port(0));
  ASSERT_TRUE(pins.Enable());
  const uint8_t kept = part().Byte(0x40000);
  pins.WriteEnable();
  pins.Command(0xD8, FlashPins::Address(0x40000), 0);
  // Makes sure the power goes while the erase runs.
  ASSERT_TRUE(part().busy());
  card_->SetPowered(false);
  EXPECT_FALSE(part().busy());
  // A second is well past the 200 ms the block would have needed, so a late change would show.
  machine_.clock().AdvanceTo(machine_.clock().Now() + 1000 * kMillisecond);
  EXPECT_EQ(part().Byte(0x40000), kept);
  EXPECT_TRUE(Log("flash-erase").empty());
}

// The BAR 0 window: BAR control names it; reads mirror the part; writes
// program it only while EEC's write-enable field reads 10.
TEST_F(T312FlashTest, TheWindowMirrorsThePartAndProgramsWhenEnabled) {
  hwxsim::SpiFlashConfig flash;
  flash.bytes = 0x400000;
  BuildFlash(flash);
  // The size field counts doublings of 64 KB: 64 KB << 5 = 2 MB, half of this 4 MB part.
  EXPECT_EQ(port(0).Read(kBarControl), 5u << kBarControlWindowShift | kBarControlWholeWindow);
  // Registers and window come to 0x220000 bytes, and a BAR's size is a power of two, so it becomes
  // 0x400000.
  EXPECT_EQ(function(0).barSize(0), 0x400000u) << "128 KB of registers and a 2 MB window";
  uint8_t* window = MapFlashWindow(1);
  ASSERT_NE(window, nullptr);
  HwxRegisterRoute& route = *Global_HwxRegisterRoute;
  // The last word of the window, its first byte lowest.
  EXPECT_EQ(route.Read(window + 0x1FFFFC, 4),
            uint32_t{part().Byte(0x1FFFFC)} | uint32_t{part().Byte(0x1FFFFD)} << 8 |
                uint32_t{part().Byte(0x1FFFFE)} << 16 | uint32_t{part().Byte(0x1FFFFF)} << 24);
  const uint8_t before = part().Byte(0x10);
  const uint8_t next = part().Byte(0x11);
  route.Write(window + 0x10, 1, 0x00);
  EXPECT_EQ(part().Byte(0x10), before) << "writes disabled";
  // Replaces only the write-enable field in the EEC of port 1, the port whose window is mapped.
  port(1).Write(kEec, (port(1).Read(kEec) & ~kEecFlashWriteField) | kEecFlashWritesEnabled);
  // Byte 0x10 gets 0x00 and byte 0x11 gets 0x0F, ANDed into the pattern: 0xA8 & 0x0F = 0x08, so
  // the read gives 0x0800.
  route.Write(window + 0x10, 2, 0x0F00);
  EXPECT_EQ(route.Read(window + 0x10, 2), uint32_t{next & 0x0Fu} << 8);
  const std::vector<hwxsim::Operation> programs = Log("flash-program");
  // The write made while disabled left no entry.
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].address, 0x10u);
  EXPECT_EQ(programs[0].width, 2u);
  EXPECT_EQ(port(0).Read(kEec) & kEecFlashWriteField, kEecFlashWritesDisabled)
      << "each port has its own field";
}

TEST_F(T312FlashTest, AWindowSmallerThanThePartShowsItsStart) {
  hwxsim::T312Config config;
  // 64 KB is size field 0. Registers and window make 0x20000 + 0x10000 = 0x30000, rounded up to a
  // BAR of 0x40000.
  config.flashWindow = 0x10000;
  Build(config);
  EXPECT_EQ(port(0).Read(kBarControl), kBarControlWholeWindow);
  EXPECT_EQ(function(0).barSize(0), 0x40000u);
  uint8_t* window = MapFlashWindow(0);
  ASSERT_NE(window, nullptr);
  // The window's last byte; no image was given, so the part is blank.
  EXPECT_EQ(Global_HwxRegisterRoute->Read(window + 0xFFFF, 1), 0xFFu);
}

TEST_F(T312FlashTest, ACardWithoutFlashHasNoWindow) {
  hwxsim::T312Config config;
  config.flash.reset();
  Build(config);
  EXPECT_EQ(port(0).Read(kBarControl), 0u);
  EXPECT_EQ(function(1).barSize(0), kRegisterWindow);
  EXPECT_EQ(model_->flash(), nullptr);
  FlashPins pins(port(0));
  // The grant does not depend on a part being there; with none, SO reads as ones.
  ASSERT_TRUE(pins.Enable());
  EXPECT_EQ(pins.Command(0x9F, {}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  pins.Disable();
}

// Each row makes its change to a fresh default configuration, and the model's constructor must
// throw. 0x3000 and 300 are not powers of two; 0x800 is one, but too small; the image is one byte
// longer than the 1 MB part.
TEST(T312FlashConfigTest, ImpossibleFlashSettingsAreRefused) {
  const struct {
    std::string name;
    std::function<void(hwxsim::T312Config&)> change;
  } cases[] = {
      {"part size", [](hwxsim::T312Config& c) { c.flash->bytes = 0x3000; }},
      {"part too small", [](hwxsim::T312Config& c) { c.flash->bytes = 0x800; }},
      {"page", [](hwxsim::T312Config& c) { c.flash->pageBytes = 300; }},
      {"erase block",
       [](hwxsim::T312Config& c) {
         c.flash->erases = {{0x20, 0x3000, 1}};
       }},
      {"empty answer",
       [](hwxsim::T312Config& c) {
         c.flash->identification = {{0x9F, 0, {}}};
       }},
      {"window", [](hwxsim::T312Config& c) { c.flashWindow = 0x400000; }},
      {"image", [](hwxsim::T312Config& c) { c.flashImage.assign(0x100001, 0); }},
      {"window without part",
       [](hwxsim::T312Config& c) {
         c.flash.reset();
         c.flashWindow = 0x10000;
       }},
  };
  for (const auto& bad : cases) {
    hwxsim::T312Config config;
    bad.change(config);
    EXPECT_THROW(hwxsim::T312Model model(config), std::invalid_argument) << bad.name;
  }
}

}  // namespace
