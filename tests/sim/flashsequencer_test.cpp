// The flash sequencer part: commands and their acceptance, one data word per
// completion on the virtual clock, erases by the serial part's own opcodes,
// the flag of a program or erase that did not take, the semaphore, and the
// fault knobs.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/flashsequencer.h"
#include "hwxsim/registerfile.h"
#include "hwxsim/spiflash.h"

namespace {

using hwxsim::FlashSequencer;
using hwxsim::FlashSequencerEvent;
using Kind = FlashSequencerEvent::Kind;

// Drives the flash sequencer through its registers over a simulated 64 KiB serial part. A command
// is a byte count followed by a control word, after which data words pass through one register.
// Reads, programs and erases take time on a virtual clock that moves only when a test advances it,
// so a test can look at the busy state before letting the work finish. Results are judged from the
// control register, the bytes in the part and the sequencer's list of events.
constexpr hwxsim::FlashSequencerRegisters kAt{};
constexpr uint64_t kWord = 2000;  // the default word time
constexpr uint64_t kSectorErase = 30 * hwxsim::SpiFlashConfig::kMillisecond;
// Both bits are compared together, so a State() equal to kDone also proves that kRunning is off.
constexpr uint32_t kStateBits = FlashSequencer::kDone | FlashSequencer::kRunning;

class FlashSequencerTest : public ::testing::Test {
 protected:
  FlashSequencerTest() {
    std::vector<uint8_t> contents(0x10000);
    // Neighbouring bytes differ, so a word taken from a wrong address shows up. The pattern
    // repeats every 256 bytes, which makes 0x100 hold the same 0x01 as 0.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 7 + 1);
    flash_.Load(contents);
  }

  uint32_t Control() { return registers_.Read(kAt.control, 4); }
  // count bytes of the part from address, as the data register carries them.
  uint32_t Word(uint32_t address, uint32_t count = 4) const {
    uint32_t word = 0;
    // The lowest address goes into the lowest byte, and bytes beyond count stay 0: Word(0x108, 2)
    // joins 0x39 and 0x40 into 0x4039.
    for (uint32_t i = 0; i < count; ++i) word |= uint32_t{flash_.Byte(address + i)} << 8 * i;
    return word;
  }
  uint32_t State() { return Control() & kStateBits; }
  void Command(uint32_t opcode, uint32_t address, uint32_t count = 0) {
    // The count has to be in place first, because the write to the control register starts the
    // command.
    registers_.Write(kAt.count, 4, count);
    // The opcode fills the top byte, so an address must fit in the low 24 bits or it would change
    // the opcode.
    registers_.Write(kAt.control, 4, opcode << 24 | address);
  }
  uint32_t TakeWord() {
    // The clock moves before the read, since the word is there only after its time has passed.
    // Give does the reverse: it writes first and then lets the programming finish.
    clock_.Advance(kWord);
    return registers_.Read(kAt.data, 4);
  }
  void Give(uint32_t word) {
    registers_.Write(kAt.data, 4, word);
    clock_.Advance(kWord);
  }

  hwxsim::VirtualClock clock_;
  hwxsim::SpiFlash flash_{{.bytes = 0x10000, .status = 0}};
  hwxsim::RegisterFile registers_;
  // Declared last because it is built from the three members above and has to be destroyed before
  // them.
  FlashSequencer sequencer_{clock_, flash_, registers_};
};

TEST_F(FlashSequencerTest, AReadDeliversOneWordPerCompletion) {
  EXPECT_EQ(State(), FlashSequencer::kDone) << "idle after reset";
  // 10 bytes come as words of 4, 4 and 2.
  Command(FlashSequencer::kOpcodeRead, 0x100, 10);
  // The whole register is compared, so this also shows that neither kDone nor kFailed is set.
  EXPECT_EQ(Control(), FlashSequencer::kAccepted | FlashSequencer::kRunning | 0x100);
  EXPECT_EQ(TakeWord(), Word(0x100));
  EXPECT_EQ(State(), FlashSequencer::kRunning) << "taking a word fetches the next";
  EXPECT_EQ(TakeWord(), Word(0x104));
  EXPECT_EQ(TakeWord(), Word(0x108, 2)) << "the count's last two bytes";
  EXPECT_EQ(State(), FlashSequencer::kDone);
  EXPECT_EQ(TakeWord(), Word(0x108, 2)) << "the last word stays";
}

TEST_F(FlashSequencerTest, AWriteProgramsEachWordGivenAndDropsOthers) {
  // Programming can only clear bits, so the part is first filled with 0xFF to let any value take.
  flash_.Load(std::vector<uint8_t>(0x10000, 0xFF));
  // 6 bytes make one full word and half of the next, so of 0x88776655 only 0x55 and 0x66 are
  // programmed.
  Command(FlashSequencer::kOpcodeWrite, 0x20, 6);
  EXPECT_EQ(State(), FlashSequencer::kDone) << "ready for the first word";
  registers_.Write(kAt.data, 4, 0x44332211);
  EXPECT_EQ(State(), FlashSequencer::kRunning);
  registers_.Write(kAt.data, 4, 0x99999999);  // while busy: dropped
  clock_.Advance(kWord);
  Give(0x88776655);
  Give(0x12345678);  // past the count: dropped
  EXPECT_EQ(flash_.Byte(0x20), 0x11);
  EXPECT_EQ(flash_.Byte(0x23), 0x44);
  EXPECT_EQ(flash_.Byte(0x24), 0x55);
  EXPECT_EQ(flash_.Byte(0x25), 0x66);
  EXPECT_EQ(flash_.Byte(0x26), 0xFF);
  EXPECT_EQ(Control() & FlashSequencer::kFailed, 0u);
  std::vector<uint32_t> words;
  // Address and count are packed into one number for comparison: 0x20 with 4 bytes is 0x2004 and
  // 0x24 with 2 is 0x2402. The dropped words leave no event of this kind.
  for (const FlashSequencerEvent& event : sequencer_.events())
    if (event.kind == Kind::kWord) words.push_back(event.address << 8 | event.count);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x2004, 0x2402}));
}

TEST_F(FlashSequencerTest, AProgramThatCannotSetBitsRaisesTheFlag) {
  Command(FlashSequencer::kOpcodeWrite, 0, 1);
  // Byte 0 holds 0x01 from the fixture's pattern and programming cannot raise its other bits, so
  // it does not become 0xFF.
  Give(0xFF);
  EXPECT_NE(Control() & FlashSequencer::kFailed, 0u);
  Command(FlashSequencer::kOpcodeWrite, 0, 1);
  EXPECT_EQ(Control() & FlashSequencer::kFailed, 0u) << "a new command clears it";
}

TEST_F(FlashSequencerTest, ErasesTakeThePartsTime) {
  // 0x1234 lies inside the sector 0x1000 to 0x1FFF. The whole sector is erased, while the control
  // register keeps the address as given.
  Command(FlashSequencer::kOpcodeEraseSector, 0x1234);
  EXPECT_EQ(State(), FlashSequencer::kRunning);
  clock_.Advance(kSectorErase);
  EXPECT_EQ(Control(), FlashSequencer::kAccepted | FlashSequencer::kDone |
                           FlashSequencer::kOpcodeEraseSector << 24 | 0x1234);
  for (uint32_t address : {0x1000u, 0x1FFFu}) EXPECT_EQ(flash_.Byte(address), 0xFF);
  EXPECT_NE(flash_.Byte(0x0FFF), 0xFF);
  EXPECT_NE(flash_.Byte(0x2000), 0xFF);
  Command(FlashSequencer::kOpcodeErasePart, 0);
  // Erasing the whole part takes longer than a sector, so the clock moves by 2000 ms before the
  // result is read.
  clock_.Advance(2000 * hwxsim::SpiFlashConfig::kMillisecond);
  EXPECT_EQ(State(), FlashSequencer::kDone);
  EXPECT_EQ(flash_.Byte(0x0FFF), 0xFF);
}

TEST_F(FlashSequencerTest, AnEraseThePartRefusesRaisesTheFlag) {
  flash_.FailErases(true);
  Command(FlashSequencer::kOpcodeEraseSector, 0x3000);
  clock_.Advance(kSectorErase);
  // A failed erase still ends: done and failed are both set and running is clear, so a caller
  // waiting for completion does not hang.
  EXPECT_EQ(Control() & (FlashSequencer::kFailed | kStateBits),
            FlashSequencer::kFailed | FlashSequencer::kDone);
}

TEST_F(FlashSequencerTest, CommandsAreRejectedForBadOpcodesWhileBusyAndByTheKnob) {
  Command(5, 0);
  EXPECT_EQ(Control() & FlashSequencer::kAccepted, 0u) << "no such opcode";
  Command(FlashSequencer::kOpcodeEraseSector, 0);
  Command(FlashSequencer::kOpcodeRead, 0x40, 4);
  EXPECT_EQ(Control() & FlashSequencer::kAccepted, 0u) << "while erasing";
  // The erase must be over before the next command, or its rejection could come from the busy
  // state and not from the knob.
  clock_.Advance(kSectorErase);
  sequencer_.RejectCommands(true);
  Command(FlashSequencer::kOpcodeRead, 0x40, 4);
  EXPECT_EQ(Control() & FlashSequencer::kAccepted, 0u) << "the knob";
  std::vector<bool> accepted;
  for (const FlashSequencerEvent& event : sequencer_.events()) accepted.push_back(event.accepted);
  // Rejected commands are recorded too, in order: the bad opcode, the erase, the read while busy
  // and the read under the knob.
  EXPECT_EQ(accepted, (std::vector<bool>{false, true, false, false}));
}

TEST_F(FlashSequencerTest, AnEraseThePartHasNoOpcodeForIsRejected) {
  // The only erase this part offers covers 0x10000 bytes, so a sector erase has no opcode to use.
  // It gets its own register file because the fixture's sequencer already answers at the same
  // offsets in registers_.
  hwxsim::SpiFlash part({.bytes = 0x10000, .erases = {{0xD8, 0x10000, 1}}});
  hwxsim::RegisterFile registers;
  FlashSequencer sequencer(clock_, part, registers);
  registers.Write(kAt.control, 4, FlashSequencer::kOpcodeEraseSector << 24);
  EXPECT_EQ(registers.Read(kAt.control, 4) & FlashSequencer::kAccepted, 0u);
}

TEST_F(FlashSequencerTest, TheSemaphoreIsGrantedUnlessWithheld) {
  registers_.Write(kAt.semaphore, 4, 1);
  // Writing 1 merely asks; reading 1 back is the grant, and a withheld semaphore reads 0.
  EXPECT_EQ(registers_.Read(kAt.semaphore, 4), 1u);
  EXPECT_TRUE(sequencer_.semaphoreHeld());
  Command(FlashSequencer::kOpcodeRead, 0, 4);
  registers_.Write(kAt.semaphore, 4, 0);
  EXPECT_EQ(registers_.Read(kAt.semaphore, 4), 0u);
  sequencer_.WithholdSemaphore(true);
  registers_.Write(kAt.semaphore, 4, 1);
  EXPECT_EQ(registers_.Read(kAt.semaphore, 4), 0u);
  std::vector<Kind> kinds;
  for (const FlashSequencerEvent& event : sequencer_.events()) kinds.push_back(event.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kSemaphoreTaken, Kind::kCommand,
                                      Kind::kSemaphoreReleased, Kind::kSemaphoreRefused}));
  // Event 1 is the read command, issued between taking and releasing the semaphore.
  EXPECT_TRUE(sequencer_.events()[1].owned);
}

TEST_F(FlashSequencerTest, NeverCompletingAtOnceOrAfterSomeOperations) {
  // One operation may still finish, so the first of the three words arrives and the second one
  // hangs.
  sequencer_.NeverCompleteAfter(1);
  Command(FlashSequencer::kOpcodeRead, 0, 12);
  EXPECT_EQ(TakeWord(), Word(0));
  clock_.Advance(1000 * kWord);
  EXPECT_EQ(State(), FlashSequencer::kRunning) << "the second word never arrives";
  sequencer_.NeverComplete(false);
  // The word's time passed long ago, so lifting the fault completes it without moving the clock.
  // Setting it again shows the sequencer as running at once, without a new command.
  EXPECT_EQ(State(), FlashSequencer::kDone);
  sequencer_.NeverComplete(true);
  EXPECT_EQ(State(), FlashSequencer::kRunning);
}

TEST(FlashSequencerSetUp, RegistersNeedOffsetsOfTheirOwn) {
  hwxsim::VirtualClock clock;
  hwxsim::SpiFlash flash({});
  hwxsim::RegisterFile registers;
  // The first and the last register share offset 0x10, which the constructor refuses.
  EXPECT_THROW(FlashSequencer(clock, flash, registers, {.registers = {0x10, 0x14, 0x18, 0x10}}),
               std::invalid_argument);
}

}  // namespace
