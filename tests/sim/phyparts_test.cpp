// The external PHYs of the simulated machine: the PHY with a flash part
// behind its NVR interface (and the page flash part it may carry instead),
// and the PHY with an EEPROM behind indirect registers, on MDIO and I2C.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/eepromphy.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/nvrphy.h"
#include "hwxsim/spipageflash.h"

namespace {

using hwxsim::EepromPhy;
using hwxsim::MdioBus;
using hwxsim::NvrPhy;

// The virtual clock counts nanoseconds, so this is one millisecond.
constexpr uint64_t kPartMillisecond = 1000000;
// These flags are combined with a flash opcode in the low byte of the control register. kToFlash
// makes the data registers the source instead of the destination, and kOpen leaves the transfer
// running for the next command.
constexpr uint16_t kStart = NvrPhy::kNvrStart;
constexpr uint16_t kToFlash = NvrPhy::kNvrToFlash;
constexpr uint16_t kOpen = NvrPhy::kNvrKeepOpen;

// The host's side of the NVR interface, through the PHY's MDIO registers.
class NvrHost {
 public:
  // Keeps references, so the PHY and the clock must outlive this object.
  NvrHost(NvrPhy& phy, hwxsim::VirtualClock& clock) : phy_(phy), clock_(clock) {}

  void Write(uint16_t number, uint16_t value) { phy_.Write(30, number, value, clock_); }
  uint16_t Read(uint16_t number) { return phy_.Read(30, number, clock_); }
  void TakeOver() { Write(NvrPhy::kNvrProvisioning3, NvrPhy::kHostOwns); }
  // Packs three byte counts into one register: data from bit 8, dummy from bit 4, address from bit
  // 0. Four data, one dummy and three address bytes give 0x0413.
  void Configure(unsigned data, unsigned dummy, unsigned address) {
    Write(NvrPhy::kNvrConfiguration1, static_cast<uint16_t>(data << 8 | dummy << 4 | address));
  }
  void Offset(uint32_t offset) {
    Write(NvrPhy::kNvrOffsetHigh, static_cast<uint16_t>(offset >> 16));
    Write(NvrPhy::kNvrOffsetLow, static_cast<uint16_t>(offset));
  }
  // The low byte goes to the part first: 0x44332211 is sent as 11, 22, 33, 44.
  void Data(uint32_t bytes) {
    Write(NvrPhy::kNvrDataLow, static_cast<uint16_t>(bytes));
    Write(NvrPhy::kNvrDataHigh, static_cast<uint16_t>(bytes >> 16));
  }
  uint32_t Data() { return uint32_t{Read(NvrPhy::kNvrDataHigh)} << 16 | Read(NvrPhy::kNvrDataLow); }
  // A command with its data bytes (to the part, or read back).
  uint32_t Command(uint16_t command, unsigned data, unsigned dummy, unsigned address,
                   uint32_t bytes = 0) {
    // The control register is written last because its start bit runs the command with whatever
    // the other registers hold. Clearing the data registers first means a command that does not
    // run returns 0 rather than an older answer.
    Configure(data, dummy, address);
    Data(bytes);
    Write(NvrPhy::kNvrControl, command);
    return Data();
  }
  // Reads one byte, which arrives in the low byte of the data. 0x05 is the status opcode of the
  // ordinary flash part; the page flash tests pass 0xD7.
  uint8_t Status(uint8_t opcode = 0x05) {
    return static_cast<uint8_t>(Command(kStart | opcode, 1, 0, 0));
  }

 private:
  NvrPhy& phy_;
  hwxsim::VirtualClock& clock_;
};

class NvrPhyTest : public ::testing::Test {
 protected:
  // Time moves only when a test advances this clock, so busy periods end at exact, repeatable
  // points.
  hwxsim::VirtualClock clock_;
};

TEST_F(NvrPhyTest, CommandsRunOnlyOnceTheHostHasTakenTheInterfaceOver) {
  NvrPhy phy({});
  NvrHost host(phy, clock_);
  EXPECT_EQ(host.Command(kStart | 0x9F, 4, 0, 0), 0u);
  host.TakeOver();
  // The bytes in order are 1F 45 01 and then 1F again, since the fourth byte asked for starts the
  // three-byte answer over.
  EXPECT_EQ(host.Command(kStart | 0x9F, 4, 0, 0), 0x1F01451Fu)
      << "byte 0 in the low byte of data low, the answer repeated";
}

TEST_F(NvrPhyTest, ACommandReadsBusyForItsTimeAndTheKnobKeepsItBusy) {
  hwxsim::NvrPhyConfig config;
  config.commandNanoseconds = 5000;
  NvrPhy phy(config);
  NvrHost host(phy, clock_);
  // The control register is written directly, without TakeOver: the busy time shows whether or not
  // the host owns the interface.
  host.Write(NvrPhy::kNvrControl, kStart | 0x05);
  EXPECT_EQ(host.Read(NvrPhy::kNvrControl) & 0x8100, 0x8100);
  clock_.Advance(5000);
  // Both bits of 0x8100 drop once the full 5000 ns have passed, leaving the opcode 0x05.
  EXPECT_EQ(host.Read(NvrPhy::kNvrControl), 0x0005);
  // The knob works with no new command started, for testing a host that waits for an idle
  // interface.
  phy.StickNvrBusy(true);
  EXPECT_EQ(host.Read(NvrPhy::kNvrControl) & 0x8100, 0x8100);
}

TEST_F(NvrPhyTest, ReadsWalkThePartAndAnOpenTransferGoesOnWithoutItsStart) {
  NvrPhy phy({});
  NvrHost host(phy, clock_);
  host.TakeOver();
  // Opcode 0x06 sets the write enable latch, which this part needs before it accepts a program or
  // erase.
  host.Command(kStart | kToFlash | 0x06, 0, 0, 0);
  EXPECT_EQ(host.Status() & 0x02, 0x02) << "write enable latch";
  host.Offset(0x1FE);  // the page's last bytes: the program wraps inside it
  // The first four bytes fill 0x1FE, 0x1FF, 0x100 and 0x101. Because the transfer stays open, the
  // next command's 0x55 and 0x66 carry on at 0x102 and 0x103, without the opcode and address being
  // sent again.
  host.Command(kStart | kToFlash | kOpen | 0x02, 4, 0, 3, 0x44332211);
  host.Command(kStart | kToFlash | 0x02, 2, 0, 3, 0x6655);
  // Moves past the part's program time, so that the bytes can be checked.
  clock_.Advance(2 * kPartMillisecond);
  const hwxsim::SpiFlash& flash = *phy.flash();
  EXPECT_EQ(flash.Byte(0x1FE), 0x11);
  EXPECT_EQ(flash.Byte(0x1FF), 0x22);
  EXPECT_EQ(flash.Byte(0x100), 0x33);
  EXPECT_EQ(flash.Byte(0x103), 0x66);

  host.Offset(0x100);
  // Opcode 0x0B is the fast read, which needs one dummy byte after its three address bytes.
  EXPECT_EQ(host.Command(kStart | 0x0B, 4, 1, 3), 0x66554433u);
  // This read starts at 0x104, which is still erased, and leaves the offset at 0x108.
  EXPECT_EQ(host.Command(kStart | 0x0B, 4, 1, 3), 0xFFFFFFFFu) << "the offset moved on by 4";
  EXPECT_EQ(host.Read(NvrPhy::kNvrOffsetLow), 0x108);
}

TEST_F(NvrPhyTest, AnEraseErrorShowsInTheStatusAndLeavesTheBytes) {
  NvrPhy phy({});
  NvrHost host(phy, clock_);
  host.TakeOver();
  host.Command(kStart | kToFlash | 0x06, 0, 0, 0);
  // Programs byte 0 to 0x00 so that a failed erase can be told from a successful one; a fresh part
  // already reads 0xFF.
  host.Command(kStart | kToFlash | 0x02, 1, 0, 3, 0x00);
  clock_.Advance(2 * kPartMillisecond);
  phy.flash()->SetEraseError(true);
  // The latch must be set again, because the part drops it after a program or erase.
  host.Command(kStart | kToFlash | 0x06, 0, 0, 0);
  host.Command(kStart | kToFlash | 0xC7, 0, 0, 0);
  EXPECT_EQ(host.Status() & 0x01, 0x01) << "busy erasing";
  clock_.Advance(2000 * kPartMillisecond);
  // Exactly 0x20: the error bit alone, with busy and the write enable latch both clear.
  EXPECT_EQ(host.Status(), 0x20);
  EXPECT_EQ(phy.flash()->Byte(0), 0x00);
  phy.flash()->SetEraseError(false);
  host.Command(kStart | kToFlash | 0x06, 0, 0, 0);
  host.Command(kStart | kToFlash | 0xC7, 0, 0, 0);
  clock_.Advance(2000 * kPartMillisecond);
  // A good erase also clears the error bit left by the failed one.
  EXPECT_EQ(host.Status(), 0x00);
  EXPECT_EQ(phy.flash()->Byte(0), 0xFF);
}

TEST_F(NvrPhyTest, ResetBitsReadSetForTheResetTime) {
  hwxsim::NvrPhyConfig config;
  config.resetNanoseconds = 100 * kPartMillisecond;
  NvrPhy phy(config);
  for (const unsigned device : {NvrPhy::kNvrDevice, NvrPhy::kPmaDevice}) {
    SCOPED_TRACE(device);
    // Bit 15 starts the reset and 0x0040 is an ordinary bit. After the reset time bit 15 clears by
    // itself and the other bit keeps its value.
    phy.Write(device, 0, 0x8040, clock_);
    EXPECT_EQ(phy.Read(device, 0, clock_), 0x8040);
    clock_.Advance(100 * kPartMillisecond);
    EXPECT_EQ(phy.Read(device, 0, clock_), 0x0040);
  }
  // Here no time passes between the two writes, so the reset ends through the second write and not
  // through the clock.
  phy.Write(30, 0, 0x8000, clock_);
  phy.Write(30, 0, 0x0000, clock_);
  EXPECT_EQ(phy.Read(30, 0, clock_), 0) << "a soft reset ends when written 0";
  // Two writes from the loop and two from the soft reset; reads are not logged.
  EXPECT_EQ(phy.writes().size(), 4u);
}

TEST_F(NvrPhyTest, ThePhyAnswersOnItsBus) {
  hwxsim::NvrPhyConfig config;
  config.address = 7;
  config.firmwareVersion = 0x1234;
  NvrPhy phy(config);
  MdioBus bus;
  bus.Attach(phy);
  // Clause 45 takes two steps: the address operation latches register 0x20 for device 30, and the
  // read then fetches it.
  bus.Clause45(7, 30, MdioBus::Operation::Address, 0x20, clock_);
  EXPECT_EQ(bus.Clause45(7, 30, MdioBus::Operation::Read, 0, clock_), 0x1234);
  EXPECT_EQ(bus.Clause45(6, 30, MdioBus::Operation::Read, 0, clock_), MdioBus::kNobody);
}

// ---------------------------------------------------------------------------
// The page flash part behind the NVR interface.

hwxsim::NvrPhyConfig PagePart(bool binaryPages) {
  hwxsim::NvrPhyConfig config;
  // The optional must hold a value before the next line reaches into it. Having one is what puts
  // the page flash part behind the interface.
  config.pageFlash = hwxsim::SpiPageFlashConfig{};
  config.pageFlash->binaryPages = binaryPages;
  return config;
}

TEST_F(NvrPhyTest, ThePagePartProgramsWithoutEnableAndReplacesItsBytes) {
  NvrPhy phy(PagePart(true));
  NvrHost host(phy, clock_);
  host.TakeOver();
  EXPECT_EQ(host.Command(kStart | 0x9F, 3, 0, 0), 0x00241Fu);
  // In this status bit 7 means ready, the opposite sense to the other part's busy bit 0. Bit 0
  // here stands for 256-byte pages.
  EXPECT_EQ(host.Status(0xD7), 0x81) << "ready, 256-byte pages";
  host.Offset(0x10);
  // No 0x06 comes first. The bytes A5 and 5A go to 0x10 and 0x11.
  host.Command(kStart | kToFlash | 0x82, 2, 0, 3, 0x5AA5);
  EXPECT_EQ(host.Status(0xD7), 0x01) << "busy programming";
  clock_.Advance(2 * kPartMillisecond);
  host.Offset(0x10);
  host.Command(kStart | kToFlash | 0x82, 1, 0, 3, 0xF0);
  clock_.Advance(2 * kPartMillisecond);
  // Going from 0xA5 to 0xF0 turns bits 4 and 6 from 0 to 1, which plain flash programming cannot
  // do without an erase.
  EXPECT_EQ(phy.pageFlash()->Byte(0x10), 0xF0) << "replaced, not only cleared bits";
  host.Offset(0x10);
  // The neighbour at 0x11 still holds 0x5A, so replacing one byte preserves the rest of the page.
  EXPECT_EQ(host.Command(kStart | 0x0B, 2, 1, 3), 0x5AF0u);
}

TEST_F(NvrPhyTest, ThePagePartErasesOnlyWithItsWholeSequence) {
  NvrPhy phy(PagePart(true));
  NvrHost host(phy, clock_);
  host.TakeOver();
  host.Command(kStart | kToFlash | 0x82, 1, 0, 3, 0x00);
  clock_.Advance(2 * kPartMillisecond);
  // The low byte follows the opcode, so the part sees C7 95 80 9A. The right sequence is C7 94 80
  // 9A, and one wrong byte is enough for the part to stay ready.
  host.Command(kStart | kToFlash | 0xC7, 3, 0, 0, 0x9A8095);
  EXPECT_EQ(host.Status(0xD7) & 0x80, 0x80) << "a wrong sequence does nothing";
  host.Command(kStart | kToFlash | 0xC7, 3, 0, 0, 0x9A8094);
  EXPECT_EQ(host.Status(0xD7) & 0x80, 0x00);
  clock_.Advance(1000 * kPartMillisecond);
  EXPECT_EQ(host.Status(0xD7), 0x81);
  EXPECT_EQ(phy.pageFlash()->Byte(0), 0xFF);
  phy.pageFlash()->SetEraseError(true);
  host.Command(kStart | kToFlash | 0xC7, 3, 0, 0, 0x9A8094);
  clock_.Advance(1000 * kPartMillisecond);
  // 0xA1 is ready (0x80), the erase error (0x20) and 256-byte pages (0x01).
  EXPECT_EQ(host.Status(0xD7), 0xA1);
  phy.pageFlash()->SetBusyStuck(true);
  EXPECT_EQ(host.Status(0xD7) & 0x80, 0x00);
}

TEST_F(NvrPhyTest, ThePagePartsPageSizeChangesAtItsNextPowerUp) {
  NvrPhy phy(PagePart(false));
  NvrHost host(phy, clock_);
  host.TakeOver();
  EXPECT_EQ(host.Status(0xD7), 0x80);
  // The part receives 3D 2A 80 A6. The change is recorded as pending, and the status goes on
  // showing the old page size.
  host.Command(kStart | kToFlash | 0x3D, 3, 0, 0, 0xA6802A);
  EXPECT_EQ(host.Status(0xD7), 0x80);
  EXPECT_TRUE(phy.pageFlash()->binaryPagesPending());
  // Power cycles the flash part and not the PHY, so the host still owns the interface and need not
  // take it over again.
  phy.pageFlash()->PowerCycle();
  EXPECT_EQ(host.Status(0xD7), 0x81);
  EXPECT_FALSE(phy.pageFlash()->binaryPagesPending());
}

// ---------------------------------------------------------------------------
// The EEPROM PHY.

// The ones'-complement checksum of a combined transfer's bytes.
uint8_t TransferChecksum(std::initializer_list<uint8_t> bytes) {
  unsigned sum = 0;
  for (const uint8_t byte : bytes) {
    sum += byte;
    // Folds the carry back into the low byte. A byte plus a byte is at most 0x1FE, which folds to
    // 0xFF, so one fold is enough. For 0x03 and 0xE5 the sum is 0xE8 and the result 0x17.
    sum = (sum + (sum >> 8)) & 0xFF;
  }
  return static_cast<uint8_t>(~sum);
}

// A combined write as the host sends it; whether every byte was taken.
bool WriteCombined(EepromPhy& phy, uint8_t address, uint16_t reg, uint16_t value,
                   int checksumError = 0) {
  // Register bits 14 to 8 move to bits 7 to 1, and bit 0 is cleared to mark a write. Register
  // 0x0300 gives 0x06 here and 0x07 in a read. Bit 15 does not fit and is lost.
  const auto high = static_cast<uint8_t>(reg >> 7 & 0xFE);
  const auto low = static_cast<uint8_t>(reg);
  const auto valueHigh = static_cast<uint8_t>(value >> 8);
  const auto valueLow = static_cast<uint8_t>(value);
  const auto checksum =
      static_cast<uint8_t>(TransferChecksum({high, low, valueHigh, valueLow}) + checksumError);
  // The chained condition stops at the first byte refused, so nothing more is sent after that.
  bool taken = phy.Address(address);
  for (const uint8_t byte : {high, low, valueHigh, valueLow, checksum})
    taken = taken && phy.Receive(byte);
  return taken;
}

// A combined read; the three bytes the PHY sends back.
std::vector<uint8_t> ReadCombined(EepromPhy& phy, uint8_t address, uint16_t reg) {
  // Bit 0 set marks a read request. The bit also takes the place of register bit 7, which travels
  // in the low byte anyway.
  const auto high = static_cast<uint8_t>(reg >> 7 | 1);
  const auto low = static_cast<uint8_t>(reg);
  // The request is sent to the write address with its own checksum, then the PHY is addressed
  // again with bit 0 set to turn the transfer round. A refusal at any step gives an empty vector.
  if (!phy.Address(address) || !phy.Receive(high) || !phy.Receive(low) ||
      !phy.Receive(TransferChecksum({high, low})) || !phy.Address(address | 1))
    return {};
  // A braced list is evaluated left to right, so the bytes keep their order: value high, value
  // low, checksum, and a fourth byte from beyond the answer, which the tests expect to be 0xFF.
  return {phy.Transmit(), phy.Transmit(), phy.Transmit(), phy.Transmit()};
}

TEST(EepromPhyTest, CombinedTransfersReachTheRegistersAtItsI2cAddress) {
  hwxsim::EepromPhyConfig config;
  config.i2cAddress = 0x40;
  EepromPhy phy(config);
  // 0xBE is the address used with the default settings; setting another one replaces it.
  EXPECT_FALSE(phy.Address(0xBE));
  EXPECT_EQ(ReadCombined(phy, 0x40, 0), (std::vector<uint8_t>{0x03, 0xE5, 0x17, 0xFF}));
  EXPECT_TRUE(WriteCombined(phy, 0x40, EepromPhy::kImageWritten, 0xD232));
  EXPECT_EQ(ReadCombined(phy, 0x40, EepromPhy::kImageWritten)[1], 0x32);
  // The last byte is refused and the write has no effect: the register keeps 0xD232 and the log
  // has just the first write.
  EXPECT_FALSE(WriteCombined(phy, 0x40, EepromPhy::kImageWritten, 0x1111, 1))
      << "a wrong checksum is not acknowledged";
  EXPECT_EQ(ReadCombined(phy, 0x40, EepromPhy::kImageWritten)[0], 0xD2);
  EXPECT_EQ(phy.writes(), (std::vector<hwxsim::MdioWrite>{{0, EepromPhy::kImageWritten, 0xD232}}));
}

// What a read after the request gives: the status of a write taken, the
// bad-request word for a read request with a wrong checksum.
TEST(EepromPhyTest, AWriteAnswersItsStatusAndABadReadRequestTheBadRequestWord) {
  EepromPhy phy({});
  // Reads straight after the address with no new request, so the answer belongs to whatever was
  // sent before.
  const auto readBack = [&phy] {
    return std::vector<uint8_t>{phy.Transmit(), phy.Transmit(), phy.Transmit()};
  };
  ASSERT_TRUE(WriteCombined(phy, 0xBE, EepromPhy::kImageWritten, 0x1234));
  ASSERT_TRUE(phy.Address(0xBF));
  EXPECT_EQ(readBack(), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  phy.AnswerBadStatus(true);
  ASSERT_TRUE(WriteCombined(phy, 0xBE, EepromPhy::kImageWritten, 0x1234));
  ASSERT_TRUE(phy.Address(0xBF));
  EXPECT_EQ(readBack()[0], 0xFE);

  // Built by hand because ReadCombined sends a correct checksum. Unlike a bad write, the bad
  // request is acknowledged, and the error shows only in the bytes read back.
  const auto high = static_cast<uint8_t>(EepromPhy::kImageWritten >> 7 | 1);
  const auto low = static_cast<uint8_t>(EepromPhy::kImageWritten);
  ASSERT_TRUE(phy.Address(0xBE));
  EXPECT_TRUE(phy.Receive(high));
  EXPECT_TRUE(phy.Receive(low));
  EXPECT_TRUE(phy.Receive(static_cast<uint8_t>(TransferChecksum({high, low}) + 1)))
      << "a read request with a wrong checksum is taken";
  ASSERT_TRUE(phy.Address(0xBF));
  EXPECT_EQ(readBack(), (std::vector<uint8_t>{0xBA, 0xDA, 0xBD}));
  // The next proper read works again, and the bad-status setting, still on, does not affect it.
  EXPECT_EQ(ReadCombined(phy, 0xBE, EepromPhy::kImageWritten),
            (std::vector<uint8_t>{0x12, 0x34, TransferChecksum({0x12, 0x34}), 0xFF}));
}

TEST(EepromPhyTest, EepromCommandsFinishAtOnceUnlessAFaultHoldsThem) {
  hwxsim::EepromPhyConfig config;
  // Gives the first two bytes; the rest of the part reads as erased, 0xFF.
  config.eeprom = {0x10, 0x20};
  EepromPhy phy(config);
  hwxsim::VirtualClock clock;
  // The command is written last because it acts on the offset and data already in place. The
  // returned status is read with no time having passed.
  const auto command = [&](uint16_t offset, uint16_t code, uint16_t data = 0) {
    phy.Write(0, EepromPhy::kEepromOffset, offset, clock);
    phy.Write(0, EepromPhy::kEepromWriteData, data, clock);
    phy.Write(0, EepromPhy::kEepromCommand, code, clock);
    return phy.Read(0, EepromPhy::kEepromStatus, clock);
  };
  EXPECT_EQ(command(1, EepromPhy::kReadCommand), EepromPhy::kDone);
  EXPECT_EQ(phy.Read(0, EepromPhy::kEepromReadData, clock), 0x20);
  EXPECT_EQ(command(0xFFFF, EepromPhy::kWriteCommand, 0x77), EepromPhy::kDone);
  EXPECT_EQ(phy.eeprom()[0xFFFF], 0x77);
  // The fault is tied to one offset: the write at 5 never reports done and leaves 0xFF, while the
  // one at 6 succeeds.
  phy.FailWriteAt(5);
  EXPECT_EQ(command(5, EepromPhy::kWriteCommand, 0x77), 0);
  EXPECT_EQ(phy.eeprom()[5], 0xFF);
  EXPECT_EQ(command(6, EepromPhy::kWriteCommand, 0x77), EepromPhy::kDone);
  phy.NeverDone(true);
  EXPECT_EQ(command(1, EepromPhy::kReadCommand), 0);
  // Two writes to the register but one reload counted, so writing it is not enough by itself.
  phy.Write(0, EepromPhy::kReload, 0xDEAD, clock);
  phy.Write(0, EepromPhy::kReload, 0xDEAE, clock);
  EXPECT_EQ(phy.reloads(), 1u);
}

TEST(EepromPhyTest, ImpossibleSettingsAreRefused) {
  hwxsim::EepromPhyConfig odd;
  // Bit 0 of the address byte is the read/write direction, so an address setting must be even.
  odd.i2cAddress = 0xBF;
  EXPECT_THROW(EepromPhy{odd}, std::invalid_argument);
  hwxsim::EepromPhyConfig far;
  // MDIO port addresses have 5 bits, 0 to 31. The address 40 below fails for the same reason.
  far.mdioAddress = 32;
  EXPECT_THROW(EepromPhy{far}, std::invalid_argument);
  hwxsim::EepromPhyConfig large;
  large.eeprom.resize(EepromPhy::kEepromBytes + 1);
  EXPECT_THROW(EepromPhy{large}, std::invalid_argument);
  hwxsim::NvrPhyConfig nvr;
  nvr.address = 40;
  EXPECT_THROW(NvrPhy{nvr}, std::invalid_argument);
}

}  // namespace

namespace {

// The copper PHY's banks: the debug bank behind 29/30, the indirect bank
// behind 16/17, pages behind 22; each write logged with its virtual time;
// the identifier set per test. Without the options the registers are plain.
TEST(MdioPhyBanksTest, BanksPagesWriteLogAndIdentifier) {
  constexpr unsigned kC22 = hwxsim::MdioDevice::kClause22;
  hwxsim::VirtualClock clock;
  hwxsim::MdioPhyConfig config;
  config.debugBank = config.indirectBank = config.pages = config.logWrites = true;
  hwxsim::MdioPhy phy(config);
  // In each pair the first register selects and the second carries the data: 29 then 30, and 16
  // then 17.
  phy.Write(kC22, 29, 18, clock);
  phy.Write(kC22, 30, 0x1234, clock);
  phy.Write(kC22, 16, 0x38AD, clock);
  // Falls between the third and fourth write, so the time step shows between log entries 2 and 3.
  clock.Advance(5000);
  phy.Write(kC22, 17, 1, clock);
  phy.Write(kC22, 22, 6, clock);
  phy.Write(kC22, 9, 0x0ABC, clock);
  EXPECT_EQ(phy.Debug(18), 0x1234);
  EXPECT_EQ(phy.Indirect(0x38AD), 1);
  EXPECT_EQ(phy.Read(kC22, 17, clock), 1);
  EXPECT_EQ(phy.Read(kC22, 9, clock), 0x0ABC);
  // Register 9 went to page 6, selected through register 22, and page 0 keeps its own value.
  EXPECT_EQ(phy.Paged(6, 9), 0x0ABC);
  EXPECT_EQ(phy.Paged(0, 9), 0);
  // Still the debug register with page 6 selected: the bank registers do not change with the page.
  EXPECT_EQ(phy.Read(kC22, 30, clock), 0x1234);
  ASSERT_EQ(phy.writes().size(), 6u);
  EXPECT_EQ(phy.writes()[3].time - phy.writes()[2].time, 5000u);
  EXPECT_EQ(phy.writes()[5].number, 9);
  // The upper half reads at register 2 and the lower half at register 3. On Clause 22 that needs
  // page 0, whereas the PMA/PMD device gives it whatever the page.
  phy.SetIdentifier(0x01410CA0);
  EXPECT_EQ(phy.Read(kC22, 2, clock), 0) << "page 6 has no identifier";
  phy.Write(kC22, 22, 0, clock);
  EXPECT_EQ(phy.Read(kC22, 2, clock), 0x0141);
  EXPECT_EQ(phy.Read(hwxsim::MdioPhy::kPmaPmd, 3, clock), 0x0CA0);
  phy.ClearWrites();
  EXPECT_TRUE(phy.writes().empty());

  hwxsim::MdioPhy plain(hwxsim::MdioPhyConfig{});
  plain.Write(kC22, 16, 7, clock);
  plain.Write(kC22, 17, 9, clock);
  EXPECT_EQ(plain.Get(kC22, 16), 7);
  EXPECT_EQ(plain.Get(kC22, 17), 9);
  EXPECT_TRUE(plain.writes().empty());
}

// MMD access through registers 13 and 14: the address function latches an
// address of the named device, the data function reads and writes there;
// without the option both are plain registers.
TEST(MdioPhyBanksTest, MmdAccessReachesClause45Devices) {
  constexpr unsigned kC22 = hwxsim::MdioDevice::kClause22;
  hwxsim::VirtualClock clock;
  hwxsim::MdioPhyConfig config;
  config.mmdAccess = true;
  hwxsim::MdioPhy phy(config);
  phy.Set(7, 60, 0x0006);
  // Register 13 holds the function in bits 15 and 14 and the device in the low bits. 0x0007
  // selects the address function for device 7, and 0x4007 switches to data, so register 14 then
  // stands for register 60 of that device.
  phy.Write(kC22, 13, 0x0007, clock);
  phy.Write(kC22, 14, 60, clock);
  phy.Write(kC22, 13, 0x4007, clock);
  EXPECT_EQ(phy.Read(kC22, 14, clock), 0x0006);
  phy.Write(kC22, 14, 0x0102, clock);
  EXPECT_EQ(phy.Get(7, 60), 0x0102);
  // Back to the address function, now naming device 0; the latched address survives the switch.
  phy.Write(kC22, 13, 0x0000, clock);
  EXPECT_EQ(phy.Read(kC22, 14, clock), 60) << "the address function shows the address";

  hwxsim::MdioPhy plain(hwxsim::MdioPhyConfig{});
  plain.Write(kC22, 13, 0x4007, clock);
  plain.Write(kC22, 14, 0x0102, clock);
  EXPECT_EQ(plain.Get(kC22, 14), 0x0102);
  // With the option off, the value stayed in register 14 and never reached device 7.
  EXPECT_EQ(plain.Get(7, 60), 0);
}

}  // namespace
