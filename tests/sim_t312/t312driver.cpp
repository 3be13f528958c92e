/*
 * Drives one port's EEPROM by switching clock, chip select and data bits in a single control
 * register, behind two layers of locks. ReadSpi and WriteSpi run the whole path: they claim the
 * SW_FW_SYNC resource under the short-held semaphore, request the lines, wait until the part is
 * ready, shift commands and data bit by bit, then give up the lines and the resource in that
 * order. ReadEerd uses its own register and takes none of these locks.
 */
#include "t312driver.h"

#include "hwxsim/spieeprom.h"

namespace t312test {
namespace {

using namespace hwxsim::t312;
using hwxsim::SpiEeprom;

// Each limit times the wait in its loop gives the timeout: 2000 polls of 50 µs make 100 ms, 200
// attempts of 5 ms make 1 s.
constexpr int kSemaphorePolls = 2000;
constexpr int kSwFwSyncAttempts = 200;
constexpr int kGrantPolls = 1000;
constexpr int kReadyPolls = 1000;
constexpr int kEerdPolls = 100000;
constexpr uint64_t kReleaseDelayMicroseconds = 10000;
constexpr uint64_t kPageWriteMicroseconds = 10000;

uint16_t Swap(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }

}  // namespace

T312Driver::T312Driver(hwxsim::Machine& machine, uint8_t* registers, unsigned addressBits)
    : machine_(&machine), registers_(registers), addressBits_(addressBits) {}

uint32_t T312Driver::Read(uint64_t offset) const {
  return Global_HwxRegisterRoute->Read(registers_ + offset, 4);
}

void T312Driver::Write(uint64_t offset, uint32_t value) const {
  Global_HwxRegisterRoute->Write(registers_ + offset, 4, value);
}

void T312Driver::Wait(uint64_t microseconds) const {
  machine_->clock().Advance(microseconds * 1000);
}

int T312Driver::GetEepromSemaphore() const {
  bool free = false;
  for (int poll = 0; poll < kSemaphorePolls && !free; ++poll) {
    free = (Read(kSwsm) & kSmbi) == 0;
    if (!free) Wait(50);
  }
  // A holder that outlasts the polls has both bits cleared by force; SMBI then gets one last look
  // before the call fails.
  if (!free) {
    ReleaseEepromSemaphore();
    Wait(50);
    if ((Read(kSwsm) & kSmbi) != 0) return kEepromFailed;
  }
  for (int attempt = 0; attempt < kSemaphorePolls; ++attempt) {
    // The write alone proves nothing: SWESMBI is held only if it reads back set.
    Write(kSwsm, Read(kSwsm) | kSwesmbi);
    if ((Read(kSwsm) & kSwesmbi) != 0) return 0;
    Wait(50);
  }
  ReleaseEepromSemaphore();
  return kEepromFailed;
}

void T312Driver::ReleaseEepromSemaphore() const {
  Write(kSwsm, Read(kSwsm) & ~(kSmbi | kSwesmbi));
  Flush();
}

int T312Driver::AcquireSwFwSync(uint32_t mask) const {
  // A resource is busy when its software bit or the matching firmware bit, kFirmwareShift higher,
  // is set.
  const uint32_t both = mask | mask << kFirmwareShift;
  uint32_t busy = 0;
  for (int attempt = 0; attempt < kSwFwSyncAttempts; ++attempt) {
    if (GetEepromSemaphore() != 0) return kSwFwSyncNotGranted;
    const uint32_t sync = Read(kSwFwSync);
    busy = sync & both;
    if (busy == 0) {
      Write(kSwFwSync, sync | mask);
      ReleaseEepromSemaphore();
      return 0;
    }
    ReleaseEepromSemaphore();
    Wait(5000);
  }
  // Clears the bits found busy on the last attempt but still reports failure, so the caller holds
  // nothing and has to call again.
  ReleaseSwFwSync(busy);
  Wait(5000);
  return kSwFwSyncNotGranted;
}

void T312Driver::ReleaseSwFwSync(uint32_t mask) const {
  GetEepromSemaphore();
  Write(kSwFwSync, Read(kSwFwSync) & ~mask);
  ReleaseEepromSemaphore();
}

int T312Driver::AcquireEeprom() const {
  if (AcquireSwFwSync(kEepromResource) != 0) return kSwFwSyncNotGranted;
  uint32_t eec = Read(kEec) | kEecRequest;
  Write(kEec, eec);
  Flush();
  for (int poll = 0; poll < kGrantPolls; ++poll) {
    eec = Read(kEec);
    if ((eec & kEecGrant) != 0) {
      // Chip select is active low, so this selects the part, with the clock low ready for the
      // first rising edge.
      SetLines(eec & ~(kEecChipSelect | kEecClock));
      return 0;
    }
    Wait(5);
  }
  Write(kEec, eec & ~kEecRequest);
  Flush();
  ReleaseSwFwSync(kEepromResource);
  return kEepromFailed;
}

void T312Driver::ReleaseEeprom() const {
  // Deselects the part while the request still stands, because dropping the request gives up the
  // lines; the resource goes back last.
  const uint32_t eec = (Read(kEec) | kEecChipSelect) & ~kEecClock;
  SetLines(eec);
  Write(kEec, eec & ~kEecRequest);
  Flush();
  ReleaseSwFwSync(kEepromResource);
  Wait(kReleaseDelayMicroseconds);
}

void T312Driver::SetLines(uint32_t eec) const {
  Write(kEec, eec);
  Flush();
  Wait(1);
}

void T312Driver::RaiseClock(uint32_t& eec) const {
  eec |= kEecClock;
  SetLines(eec);
}

void T312Driver::LowerClock(uint32_t& eec) const {
  eec &= ~kEecClock;
  SetLines(eec);
}

void T312Driver::Standby() const {
  const uint32_t eec = Read(kEec);
  SetLines(eec | kEecChipSelect);
  SetLines(eec & ~kEecChipSelect);
}

void T312Driver::ShiftOut(uint16_t data, unsigned count) const {
  uint32_t eec = Read(kEec);
  // Highest bit first: a count of 8 sends bits 7 to 0 and ignores the upper ones. The data line is
  // set before the clock rises.
  for (unsigned bit = count; bit-- > 0;) {
    eec = (data >> bit & 1) != 0 ? eec | kEecDataIn : eec & ~kEecDataIn;
    SetLines(eec);
    RaiseClock(eec);
    LowerClock(eec);
  }
  Write(kEec, eec & ~kEecDataIn);
  Flush();
}

uint16_t T312Driver::ShiftIn(unsigned count) const {
  uint32_t eec = Read(kEec) & ~(kEecDataIn | kEecDataOut);
  uint16_t data = 0;
  for (unsigned bit = 0; bit < count; ++bit) {
    RaiseClock(eec);
    // The bit is sampled while the clock is high; bits 1, 0, 1 build up 1, 2, 5.
    eec = Read(kEec);
    data = static_cast<uint16_t>(data << 1 | ((eec & kEecDataOut) != 0 ? 1 : 0));
    eec &= ~kEecDataIn;
    LowerClock(eec);
  }
  return data;
}

int T312Driver::Ready() const {
  for (int poll = 0; poll < kReadyPolls; ++poll) {
    ShiftOut(SpiEeprom::kReadStatus, 8);
    if ((ShiftIn(8) & SpiEeprom::kStatusBusy) == 0) return 0;
    Wait(5);
    // Ends this status command so that the next poll can send a fresh opcode. A ready part is left
    // selected, so callers start with Standby.
    Standby();
  }
  return kEepromFailed;
}

void T312Driver::SendCommand(uint8_t opcode, uint16_t word) const {
  // Word 130 is byte 260: eight address bits carry only 4, and the A8 bit in the opcode supplies
  // the other 256.
  if (addressBits_ == 8 && word >= 128) opcode |= SpiEeprom::kA8;
  ShiftOut(opcode, 8);
  ShiftOut(static_cast<uint16_t>(word * 2), addressBits_);
}

int T312Driver::ReadSpi(uint16_t offset, std::span<uint16_t> words) const {
  if (const int status = AcquireEeprom(); status != 0) return status;
  int status = Ready();
  for (size_t index = 0; status == 0 && index < words.size(); ++index) {
    Standby();
    SendCommand(SpiEeprom::kRead, static_cast<uint16_t>(offset + index));
    // The lower byte address arrives first and belongs in the low half: bytes 02 1F shift in as
    // 0x021F and become 0x1F02.
    words[index] = Swap(ShiftIn(16));
  }
  ReleaseEeprom();
  return status;
}

int T312Driver::WriteSpi(uint16_t offset, std::span<const uint16_t> words,
                         uint16_t burstWords) const {
  if (const int status = AcquireEeprom(); status != 0) return status;
  const int status = Ready();
  for (size_t index = 0; status == 0 && index < words.size();) {
    Standby();
    ShiftOut(SpiEeprom::kWriteEnable, 8);
    Standby();
    SendCommand(SpiEeprom::kWrite, static_cast<uint16_t>(offset + index));
    bool endsBurst = false;
    while (!endsBurst && index < words.size()) {
      ShiftOut(Swap(words[index]), 16);
      // The mask needs burstWords to be 0 or a power of two. With offset 6 and bursts of 4, words
      // 6 and 7 form the first command, 8 to 11 the next.
      endsBurst = burstWords == 0 || ((offset + index) & (burstWords - 1u)) == burstWords - 1u;
      ++index;
    }
    // Raising chip select starts the programming; the next command is sent without a status poll,
    // so the wait must cover it.
    Standby();
    Wait(kPageWriteMicroseconds);
  }
  ReleaseEeprom();
  return status;
}

uint32_t T312Driver::ReadEerd(uint16_t offset) const {
  Write(kEerd, uint32_t{offset} << kEerdAddressShift | kEerdStart);
  for (int poll = 0; poll < kEerdPolls; ++poll) {
    const uint32_t eerd = Read(kEerd);
    if ((eerd & kEerdDone) != 0) return eerd >> kEerdDataShift;
    Wait(5);
  }
  return 0xFFFFFFFF;
}

}  // namespace t312test
