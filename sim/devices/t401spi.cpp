/*
 * Models the card's SPI controller, through whose registers software reads, programs and erases
 * the flash. Software sets kind, address and count, queues any write data, writes the start bit,
 * then looks at the status and pops the read data. Started hands the request to Check and, if
 * nothing refuses it, to Run, which calls on the flash within that same register write. The queues
 * written_ and read_ carry dwords between registers and flash.
 */
#include "hwxsim/t401spi.h"

#include <array>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint8_t kSectorEraseOpcode = 0x20;
constexpr uint32_t kNoData = 0xFFFFFFFF;

uint32_t Dwords(uint32_t bytes) { return bytes / 4; }

}  // namespace

T401Spi::T401Spi(T401Model& model, SpiFlash& flash) : model_(model), flash_(flash) {}

void T401Spi::Serve(RegisterFile& registers) {
  // The callbacks keep references to the members, so this object must stay in place while the
  // register file can call them.
  const auto shared = [&registers](uint64_t offset, uint32_t& value) {
    registers.Define({.offset = offset});
    registers.OnRead(offset, [&registers, &value](uint64_t at) { registers.Poke(at, value); });
    registers.OnWrite(offset, [&value](uint64_t, uint32_t, uint32_t written) { value = written; });
  };
  shared(kSpiKind, kind_);
  shared(kSpiAddress, address_);
  shared(kSpiCount, count_);
  registers.Define({.offset = kSpiStatus, .writable = 0});
  registers.OnRead(kSpiStatus, [this, &registers](uint64_t at) { registers.Poke(at, status_); });
  registers.Define({.offset = kSpiCommand});
  registers.OnRead(kSpiCommand, [this, &registers](uint64_t at) {
    registers.Poke(at, held_ || flash_.busy() ? kSpiStart : 0u);
  });
  registers.OnWrite(kSpiCommand,
                    [this](uint64_t, uint32_t, uint32_t written) { Started(written); });
  registers.Define({.offset = kSpiWriteData});
  registers.OnWrite(kSpiWriteData,
                    [this](uint64_t, uint32_t, uint32_t written) { written_.push_back(written); });
  registers.Define({.offset = kSpiReadData, .writable = 0});
  registers.OnRead(kSpiReadData, [this, &registers](uint64_t at) {
    // Each read uses up one dword; an empty queue answers all ones.
    registers.Poke(at, read_.empty() ? kNoData : read_.front());
    if (!read_.empty()) read_.pop_front();
  });
}

void T401Spi::Reset() {
  kind_ = address_ = count_ = status_ = 0;
  written_.clear();
  read_.clear();
}

uint32_t T401Spi::Check(uint32_t command) const {
  // A read of 8 bytes needs 2 in the command's dword field; a write of 8 needs exactly 2 queued
  // dwords.
  const bool sizeBad = count_ == 0 || count_ > kSpiMostBytes || count_ % 4 != 0 ||
                       (kind_ == kSpiRead &&
                        (command >> kSpiDwordsShift & kSpiDwordsMask) != Dwords(count_)) ||
                       (kind_ == kSpiWrite && written_.size() != Dwords(count_));
  if (kind_ != kSpiErase && sizeBad) return kSpiSizeMismatch;
  // An erase ignores the count and only needs its address inside the flash. The 64-bit sum cannot
  // wrap.
  const uint64_t bytes = kind_ == kSpiErase ? 1 : count_;
  const bool known = kind_ == kSpiRead || kind_ == kSpiWrite || kind_ == kSpiErase;
  return !known || address_ + bytes > flash_.bytes().size() || flash_.busy() ? kSpiFailed : 0;
}

// A start while held is lost; otherwise the transaction runs, or fails as
// Check says. The write data waiting are used up either way.
void T401Spi::Started(uint32_t command) {
  if ((command & kSpiStart) == 0) return;
  if (!held_) {
    read_.clear();
    status_ = Check(command);
    // Forced failures are used up only by starts that Check let through.
    if (status_ == 0 && failing_ != 0) {
      --failing_;
      status_ = kSpiFailed;
    }
    if (status_ == 0) Run();
  }
  written_.clear();
}

void T401Spi::Run() {
  if (kind_ == kSpiErase) {
    flash_.EraseNow(model_.machine().clock(), kSectorEraseOpcode, address_);
    return;
  }
  if (kind_ == kSpiRead) {
    for (uint32_t at = address_; at < address_ + count_; at += 4)
      read_.push_back(uint32_t{flash_.Byte(at)} | uint32_t{flash_.Byte(at + 1)} << 8 |
                      uint32_t{flash_.Byte(at + 2)} << 16 | uint32_t{flash_.Byte(at + 3)} << 24);
    return;
  }
  std::vector<uint8_t> bytes;
  // Lowest byte first, mirroring the read path: 0x44332211 is programmed as 11 22 33 44.
  for (const uint32_t dword : written_)
    for (unsigned byte = 0; byte < 4; ++byte) bytes.push_back(static_cast<uint8_t>(dword >> (8 * byte)));
  flash_.ProgramNow(address_, bytes);
}

}  // namespace hwxsim
