// The EEPROM grant and the semaphores the T312's two ports share with each
// other and with firmware.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "hwxsim/spieeprom.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::SpiEeprom;
using t312test::kEepromFailed;
using t312test::kEepromResource;
using t312test::kSwFwSyncNotGranted;
using t312test::T312Test;

using t312test::kMillisecond;

// A port asks by setting its request bit and learns the outcome by reading the register back. A
// request that is turned down stays pending: port 1 writes once, and the grant reaches it when
// port 0 clears its bit.
TEST_F(T312Test, TheGrantFollowsARequestAndGoesToOnePortAtATime) {
  Build();
  EXPECT_EQ(port(0).Read(kEec) & kEecGrant, 0u) << "no grant without a request";
  port(0).Write(kEec, port(0).Read(kEec) | kEecRequest);
  EXPECT_NE(port(0).Read(kEec) & kEecGrant, 0u);
  port(1).Write(kEec, port(1).Read(kEec) | kEecRequest);
  EXPECT_EQ(port(1).Read(kEec) & kEecGrant, 0u) << "port 0 holds the lines";
  EXPECT_EQ(model_->eepromLines().holder(), 0);

  port(0).Write(kEec, port(0).Read(kEec) & ~kEecRequest);
  EXPECT_EQ(port(0).Read(kEec) & kEecGrant, 0u);
  EXPECT_NE(port(1).Read(kEec) & kEecGrant, 0u) << "the waiting port gets the lines";
  // Port 0 is read again after port 1 has the lines, since a grant to the waiting port must not
  // show in the register of the port that gave them up.
  EXPECT_EQ(port(0).Read(kEec) & kEecGrant, 0u);
  EXPECT_EQ(model_->eepromLines().holder(), 1);
}

// Port 1 toggles its lines in the middle of port 0's READ; the part sees
// only port 0's.
TEST_F(T312Test, OnlyTheHoldersLinesReachThePart) {
  hwxsim::T312Config config;
  config.nvm = t312test::Pattern(64, 0x4321);
  Build(config);
  ASSERT_EQ(port(0).AcquireEeprom(), 0);
  ASSERT_EQ(port(0).Ready(), 0);
  port(0).Standby();
  // The READ of word 33 is left open here: its data bits are not clocked out until ShiftIn below,
  // so whatever port 1 does in between falls inside the command.
  port(0).SendCommand(SpiEeprom::kRead, 33);
  port(1).Write(kEec, port(1).Read(kEec) | kEecRequest);
  port(1).Standby();
  port(1).ShiftOut(SpiEeprom::kWriteEnable, 8);
  port(1).Standby();
  const uint16_t word = port(0).ShiftIn(16);
  port(0).ReleaseEeprom();
  // The part sends a word's low byte first while ShiftIn puts the first bit on top, so the bytes
  // arrive swapped. A stored 0xABCD comes in as 0xCDAB; the shifts are done in int and give
  // 0xCDABCD, which the cast cuts to 0xABCD.
  EXPECT_EQ(static_cast<uint16_t>(word << 8 | word >> 8), config.nvm[33]);
}

TEST_F(T312Test, GivingTheLinesBackEndsTheCommand) {
  Build();
  ASSERT_EQ(port(0).AcquireEeprom(), 0);
  port(0).Standby();
  port(0).ShiftOut(SpiEeprom::kWriteEnable, 8);
  port(0).Standby();
  port(0).SendCommand(SpiEeprom::kWrite, 3);
  // Shifted out from the top bit, 0x3412 sends the byte 0x34 and then 0x12, which the part keeps
  // as the word 0x1234.
  port(0).ShiftOut(0x3412, 16);
  port(0).Write(kEec, port(0).Read(kEec) & ~kEecRequest);  // CS still low
  EXPECT_TRUE(model_->eeprom().busy()) << "deselected: the write cycle started";
}

TEST_F(T312Test, StoppedGrantsFailTheAcquisitionAndReleaseTheResource) {
  Build();
  ASSERT_EQ(port(1).AcquireEeprom(), 0);
  // The knob stops new grants only. It is set while port 1 holds the lines, so the test can tell
  // keeping a grant from getting one.
  model_->eepromLines().faults().stopGrants = true;
  EXPECT_NE(port(1).Read(kEec) & kEecGrant, 0u) << "a holder keeps the lines";
  port(1).ReleaseEeprom();
  // Port 1 has released the resource by now, so the missing grant is what fails, and the status is
  // kEepromFailed rather than kSwFwSyncNotGranted.
  EXPECT_EQ(port(0).AcquireEeprom(), kEepromFailed);
  // A failed acquisition must take back both its request and its resource bit, or the next user of
  // either port would find the EEPROM still claimed.
  EXPECT_EQ(port(0).Read(kEec) & (kEecRequest | kEecGrant), 0u);
  EXPECT_EQ(port(0).Read(kSwFwSync), 0u);
  model_->eepromLines().faults().stopGrants = false;
  EXPECT_EQ(port(0).AcquireEeprom(), 0);
}

// Reading the register is what takes SMBI: the read returns the old bit and leaves it set. A 0
// therefore means the reader now owns it, and the owner's own next read shows 1 like anybody
// else's.
TEST_F(T312Test, SmbiIsTakenByTheFirstReaderOfEitherPort) {
  Build();
  EXPECT_EQ(port(0).Read(kSwsm) & kSmbi, 0u);
  EXPECT_EQ(port(1).Read(kSwsm) & kSmbi, kSmbi);
  EXPECT_EQ(port(0).Read(kSwsm) & kSmbi, kSmbi);
  port(0).Write(kSwsm, 0);
  EXPECT_EQ(port(1).Read(kSwsm) & kSmbi, 0u);
  port(1).Write(kSwsm, kSmbi | kSwesmbi);
  EXPECT_EQ(port(0).Read(kSwsm), kSmbi | kSwesmbi) << "the card's one semaphore register";
}

TEST_F(T312Test, SoftwareAndFirmwareResourceBitsAreSharedStorage) {
  Build();
  ASSERT_EQ(port(0).AcquireSwFwSync(kEepromResource), 0);
  ASSERT_EQ(port(1).AcquireSwFwSync(0x4), 0);
  // Port 0's 0x1 and port 1's 0x4 add up to 0x5 in the one register; the release below clears only
  // the bits it names and leaves 0x4.
  EXPECT_EQ(port(1).Read(kSwFwSync), 0x5u);
  port(0).ReleaseSwFwSync(kEepromResource);
  EXPECT_EQ(port(1).Read(kSwFwSync), 0x4u);
}

TEST_F(T312Test, FirmwareHoldingSwesmbiKeepsSoftwareOut) {
  Build();
  model_->HoldSemaphore(kSwsm, kSwesmbi, 5 * kMillisecond);
  // Software asks for SWESMBI by writing it and must read back to see whether the bit stuck. Under
  // the firmware's hold only SMBI does.
  port(0).Write(kSwsm, kSmbi | kSwesmbi);
  EXPECT_EQ(port(0).Read(kSwsm), kSmbi) << "software does not get it";
  machine_.clock().Advance(5 * kMillisecond);
  // The refused write is not remembered, so software has to write the bit again once the hold has
  // run out.
  port(0).Write(kSwsm, kSmbi | kSwesmbi);
  EXPECT_EQ(port(0).Read(kSwsm), kSmbi | kSwesmbi);
}

TEST_F(T312Test, HoldsOfOtherRegistersOrBitsAreRefused) {
  Build();
  // Refused in turn: a register that is no semaphore, a bit of SWSM that is no semaphore bit, and
  // an empty mask.
  EXPECT_THROW(model_->HoldSemaphore(kEec, 1, kForever), std::invalid_argument);
  EXPECT_THROW(model_->HoldSemaphore(kSwsm, 0x4, kForever), std::invalid_argument);
  EXPECT_THROW(model_->HoldSemaphore(kSwFwSync, 0, kForever), std::invalid_argument);
}

// Someone holds a semaphore while port 0 acquires the EEPROM resource.
struct HoldCase {
  std::string name;
  uint64_t offset;
  uint32_t bits;
  uint64_t duration;
  int first;         // the first acquisition's status
  uint64_t minimum;  // its virtual time, at least
  uint64_t maximum;  // and at most
  int second;        // a second acquisition's status
};

// Lets GoogleTest name the case in a failure instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const HoldCase& hold) { return out << hold.name; }

class T312HoldTest : public T312Test, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(T312HoldTest, TheAcquisitionWaitsGivesUpOrClearsAStuckOwner) {
  const HoldCase& hold = GetParam();
  Build();
  model_->HoldSemaphore(hold.offset, hold.bits, hold.duration);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(port(0).AcquireSwFwSync(kEepromResource), hold.first);
  const uint64_t spent = machine_.clock().Now() - start;
  EXPECT_GE(spent, hold.minimum);
  EXPECT_LE(spent, hold.maximum);
  // Only a successful acquisition owns the bit. Without this release the second one would wait for
  // the first one's own bit.
  if (hold.first == 0) port(0).ReleaseSwFwSync(kEepromResource);
  // The second status shows what the first attempt left behind: 0 after a failure means that it
  // cleared the stuck owner on giving up.
  EXPECT_EQ(port(0).AcquireSwFwSync(kEepromResource), hold.second);
}

constexpr uint64_t kFirmwareEeprom = kEepromResource << kFirmwareShift;

// The bounds are virtual time. A busy resource bit is waited for about 1 s, then the attempt fails
// but clears the bit, so the second one succeeds long before the 10 s hold would end. A held SMBI
// is cleared after 100 ms and the same attempt goes on to succeed. SWESMBI is not cleared, so both
// attempts fail. A kForever hold resists clearing, and a duration of 0 holds nothing.
INSTANTIATE_TEST_SUITE_P(
    Holders, T312HoldTest,
    ::testing::Values(
        HoldCase{"AnotherResource", kSwFwSync, 0x2, kForever, 0, 0, kMillisecond, 0},
        HoldCase{"FirmwareBriefly", kSwFwSync, kFirmwareEeprom, 30 * kMillisecond, 0,
                 30 * kMillisecond, 36 * kMillisecond, 0},
        HoldCase{"OtherDriverBriefly", kSwFwSync, kEepromResource, 30 * kMillisecond, 0,
                 30 * kMillisecond, 36 * kMillisecond, 0},
        HoldCase{"FirmwareTooLongIsCleared", kSwFwSync, kFirmwareEeprom, 10000 * kMillisecond,
                 kSwFwSyncNotGranted, 1000 * kMillisecond, 1200 * kMillisecond, 0},
        HoldCase{"FirmwareStuck", kSwFwSync, kFirmwareEeprom, kForever, kSwFwSyncNotGranted,
                 1000 * kMillisecond, 1200 * kMillisecond, kSwFwSyncNotGranted},
        HoldCase{"SmbiBriefly", kSwsm, kSmbi, 50 * kMillisecond, 0, 50 * kMillisecond,
                 51 * kMillisecond, 0},
        HoldCase{"SmbiTooLongIsCleared", kSwsm, kSmbi, 10000 * kMillisecond, 0, 100 * kMillisecond,
                 101 * kMillisecond, 0},
        HoldCase{"SmbiStuck", kSwsm, kSmbi, kForever, kSwFwSyncNotGranted, 100 * kMillisecond,
                 101 * kMillisecond, kSwFwSyncNotGranted},
        HoldCase{"SwesmbiBriefly", kSwsm, kSwesmbi, 50 * kMillisecond, 0, 50 * kMillisecond,
                 51 * kMillisecond, 0},
        HoldCase{"SwesmbiTooLong", kSwsm, kSwesmbi, 10000 * kMillisecond, kSwFwSyncNotGranted,
                 100 * kMillisecond, 101 * kMillisecond, kSwFwSyncNotGranted},
        HoldCase{"LetGo", kSwFwSync, kFirmwareEeprom, 0, 0, 0, kMillisecond, 0}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return info.param.name; });

TEST_F(T312Test, AStuckHoldEndsWhenLetGo) {
  Build();
  model_->HoldSemaphore(kSwFwSync, kFirmwareEeprom, kForever);
  port(0).Write(kSwFwSync, 0);
  EXPECT_EQ(port(0).Read(kSwFwSync), kFirmwareEeprom) << "writes cannot clear a stuck bit";
  model_->HoldSemaphore(kSwFwSync, kFirmwareEeprom, 0);
  EXPECT_EQ(port(0).Read(kSwFwSync), 0u);
  EXPECT_EQ(port(0).AcquireEeprom(), 0);
}

TEST_F(T312Test, ALaterHoldOfABitReplacesAnEarlierOne) {
  Build();
  model_->HoldSemaphore(kSwFwSync, 0x40, 10 * kMillisecond);
  model_->HoldSemaphore(kSwFwSync, 0x40, 30 * kMillisecond);
  // At 20 ms the first hold would have run out and the second has 10 ms left; at 30 ms the bit
  // falls.
  machine_.clock().Advance(20 * kMillisecond);
  EXPECT_EQ(port(0).Read(kSwFwSync), 0x40u);
  machine_.clock().Advance(10 * kMillisecond);
  EXPECT_EQ(port(0).Read(kSwFwSync), 0u);
}

// A power cycle is a cold start: the ports' registers are back at their
// reset values (the MAC address from the NVM again), the card's semaphores
// are free, and only a semaphore that a fault knob holds forever stays held.
TEST_F(T312Test, APowerCycleResetsRegistersAndSemaphores) {
  Build();
  const uint32_t macLow = port(0).Read(kReceiveAddressLow);
  port(0).Write(kReceiveAddressLow, ~macLow);
  port(1).Write(kReceiveAddressLow + 8, 0x12345678);
  ASSERT_EQ(port(0).Read(kSwsm) & kSmbi, 0u) << "taken by this read";
  port(0).Write(kSwsm, kSmbi | kSwesmbi);
  ASSERT_EQ(port(0).AcquireSwFwSync(kEepromResource), 0);
  model_->HoldSemaphore(kSwFwSync, 0x4, kForever);

  card_->SetPowered(false);
  machine_.clock().Advance(10 * kMillisecond);
  card_->SetPowered(true);

  EXPECT_EQ(port(0).Read(kReceiveAddressLow), macLow);
  EXPECT_EQ(port(1).Read(kReceiveAddressLow + 8), 0u);
  EXPECT_EQ(port(1).Read(kSwFwSync), 0x4u) << "only the knob's hold";
  // This must be the first read of SWSM after power-up, because a read sets SMBI for the next
  // reader.
  EXPECT_EQ(port(1).Read(kSwsm), 0u) << "free: this read takes it";
}

}  // namespace
