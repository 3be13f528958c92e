// The switch-host card's SPI controller, its lock and its flash part.
#include "hwxsim/switchhostspi.h"

#include <algorithm>
#include <stdexcept>

namespace hwxsim {
namespace {

// Times in this file are in nanoseconds, so this is one millisecond.
constexpr uint64_t kMillisecond = 1000000;
constexpr uint32_t kEnable = 1u << 10;
constexpr uint32_t kHeaderPhase = 1u << 11;
constexpr uint32_t kDataPhase = 1u << 13;
constexpr uint32_t kRelease = 1u << 14;
constexpr uint32_t kOpcodeOnly = 1u << 15;
constexpr uint32_t kOpcodeAndByte = 1u << 16;
constexpr unsigned kCountShift = 17;
constexpr unsigned kStreamCountShift = 19;
// A control write with none of these three bits is stored and moves nothing, even with kEnable
// set.
constexpr uint32_t kTransaction = kHeaderPhase | kDataPhase | kRelease;

// A NOR part of maker 0xEF: 1 MB, 4 KB sectors, 64 KB blocks, unprotected.
SpiFlashConfig NorConfig(bool writeProtected) {
  SpiFlashConfig config;
  config.bytes = SwitchHostSpi::kFlashBytes;
  config.identification = {{0x9F, 0, {0xEF, 0x40, 0x14}}};
  config.erases = {{0x20, 0x1000, 20 * kMillisecond},
                   {0xD8, 0x10000, 100 * kMillisecond},
                   {0xC7, 0, 1000 * kMillisecond}};
  config.programNanoseconds = kMillisecond / 2;
  config.status = writeProtected ? SpiFlash::kStatusBlockProtect : 0;
  return config;
}

// A 1 MB DataFlash: 2,048 pages of 512 bytes, or 528 until a page-size change
// and a power cycle; addressed by page in its 528-byte mode.
SpiPageFlashConfig DataFlashConfig(const SwitchHostFlashConfig& flash) {
  if (flash.pageBytes != 512 && flash.pageBytes != 528)
    throw std::invalid_argument("a switch-host DataFlash has pages of 512 or 528 bytes");
  SpiPageFlashConfig config;
  config.bytes = SwitchHostSpi::kFlashBytes;
  config.identification = {0x1F, 0x25, 0x00};
  config.binaryPages = flash.pageBytes == 512;
  config.pageBytes = 512;
  config.largerPageBytes = 528;
  config.pageAddressing = true;
  config.sectorProtection = flash.sectorProtection;
  config.programNanoseconds = kMillisecond;
  return config;
}

// The bytes of a header the control value sends, first byte first.
std::vector<uint8_t> HeaderBytes(uint32_t header, uint32_t control) {
  // The opcode-only form takes its byte from bits 0-7, while the other forms send from bit 31
  // down. A header of 0x03001000 goes out as 03 00 10 00, or as 03 00 with kOpcodeAndByte.
  if (control & kOpcodeOnly) return {static_cast<uint8_t>(header)};
  if (control & kOpcodeAndByte)
    return {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16)};
  return {static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
          static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

// Each count field is two bits wide and holds 1 to 3. Bits 17-18 win over bits 19-20, and both at
// zero mean a full dword of 4 bytes.
unsigned DataBytes(uint32_t control) {
  if (const unsigned count = control >> kCountShift & 3) return count;
  if (const unsigned count = control >> kStreamCountShift & 3) return count;
  return 4;
}

}  // namespace

SwitchHostSpi::SwitchHostSpi(const SwitchHostFlashConfig& config)
    : part_(config.part == SwitchHostFlashConfig::Part::kNor
                ? std::variant<SpiFlash, SpiPageFlash>(std::in_place_type<SpiFlash>,
                                                       NorConfig(config.writeProtected))
                : std::variant<SpiFlash, SpiPageFlash>(std::in_place_type<SpiPageFlash>,
                                                       DataFlashConfig(config))) {
  if (config.image.size() > kFlashBytes)
    throw std::invalid_argument("a switch-host flash image holds at most 1 MB");
  // The image is padded to the full part size with 0xFF, the erased state of flash, so an empty
  // image gives a blank part.
  std::vector<uint8_t> bytes(kFlashBytes, 0xFF);
  std::copy(config.image.begin(), config.image.end(), bytes.begin());
  Load(bytes);
}

// Read and Write treat a register they do not name as the control register, so a caller has to
// filter with this first.
bool SwitchHostSpi::Handles(uint32_t reg) {
  return reg == kBsmMaskLow || reg == kBsmMaskHigh || reg == kLock ||
         (reg >= kDataOut && reg <= kControl);
}

SerialNvmPart& SwitchHostSpi::part() {
  if (SpiFlash* flash = nor()) return *flash;
  return *dataFlash();
}

std::span<const uint8_t> SwitchHostSpi::bytes() const {
  return std::visit([](const auto& flash) { return flash.bytes(); }, part_);
}

void SwitchHostSpi::Load(std::span<const uint8_t> bytes) {
  std::visit([bytes](auto& flash) { flash.Load(bytes); }, part_);
}

// The controller comes back from power loss as at power-up: lock free,
// registers clear.
void SwitchHostSpi::PowerLost(VirtualClock& clock) {
  hostLock_ = false;
  bsmLow_ = bsmHigh_ = dataOut_ = dataIn_ = header_ = control_ = 0;
  // Zero ends a transfer's busy time at once, because Read compares the clock with it.
  busyUntil_ = 0;
  if (SpiFlash* flash = nor())
    flash->PowerOff();
  else
    dataFlash()->PowerCycle();
  // The command cut short is gone; chip select rises with nothing to do.
  if (selected_) Select(false, clock);
}

uint32_t SwitchHostSpi::Read(uint32_t reg, const VirtualClock& clock) const {
  switch (reg) {
    case kBsmMaskLow:
      return bsmLow_;
    case kBsmMaskHigh:
      return bsmHigh_;
    case kLock:
      // The lock reads as taken while the host holds it or until the agent's hold runs out.
      return hostLock_ || clock.Now() < agentUntil_ ? 1 : 0;
    case kDataOut:
      return dataOut_;
    case kDataIn:
      return dataIn_;
    case kHeader:
      return header_;
    default:
      // Busy is worked out from the clock at each read and is not kept in control_. busyStuck_
      // holds it on whatever the time.
      return control_ | (busyStuck_ || clock.Now() < busyUntil_ ? kControlBusy : 0);
  }
}

void SwitchHostSpi::Write(uint32_t reg, uint32_t value, VirtualClock& clock) {
  switch (reg) {
    case kBsmMaskLow:
      bsmLow_ = value;
      return;
    case kBsmMaskHigh:
      bsmHigh_ = value;
      return;
    case kLock:
      // Only a release of a lock the host really holds counts down, so this must run before
      // hostLock_ changes below. With agentReleases_ at 2, the first release leaves 1 and the
      // second starts the agent's hold.
      if ((value & 1) == 0 && hostLock_ && agentReleases_ != 0 && --agentReleases_ == 0)
        agentUntil_ = agentHold_ == kForGood ? kForGood : clock.Now() + agentHold_;
      // A release takes effect at any time, but a claim made before agentUntil_ leaves hostLock_
      // as it was.
      if ((value & 1) == 0 || clock.Now() >= agentUntil_) hostLock_ = (value & 1) != 0;
      return;
    case kDataOut:
      dataOut_ = value;
      return;
    case kDataIn:
      return;
    case kHeader:
      header_ = value;
      return;
    default:
      control_ = value & ~kControlBusy;
      // The whole transaction runs inside this write, so the header and data-out registers must be
      // set beforehand.
      if ((value & kEnable) && (value & kTransaction)) Transact(value, clock);
  }
}

// Chip select is active low, hence the inversion. selected_ remembers the level between control
// writes.
void SwitchHostSpi::Select(bool selected, VirtualClock& clock) {
  part().Drive({.chipSelect = !selected}, clock);
  selected_ = selected;
}

uint8_t SwitchHostSpi::Transfer(uint8_t out, VirtualClock& clock) {
  return SpiTransferByte(part(), out, clock);
}

// Runs the header, data and release phases in that order. Without kRelease the part stays
// selected, so a long read can be one header write followed by several data writes, the last one
// releasing.
void SwitchHostSpi::Transact(uint32_t control, VirtualClock& clock) {
  uint64_t bytes = 0;
  if (control & kHeaderPhase) {
    // Raising chip select ends the previous command, so the part takes the next byte as a new
    // opcode.
    if (selected_) Select(false, clock);
    Select(true, clock);
    for (const uint8_t byte : HeaderBytes(header_, control)) Transfer(byte, clock);
    bytes += HeaderBytes(header_, control).size();
  }
  if (control & kDataPhase) {
    if (!selected_) Select(true, clock);
    const unsigned count = DataBytes(control);
    uint32_t in = 0;
    // Bytes move highest first within the low count bytes. With a count of 2, dataOut_ 0x1234
    // sends 12 then 34, and replies AB, CD give 0xABCD.
    for (unsigned index = count; index-- > 0;)
      in = in << 8 | Transfer(static_cast<uint8_t>(dataOut_ >> (8 * index)), clock);
    dataIn_ = in;
    bytes += count;
  }
  if ((control & kRelease) && selected_) Select(false, clock);
  // A write that only releases still counts as one byte time. Four header and four data bytes make
  // eight.
  busyUntil_ = clock.Now() + std::max<uint64_t>(bytes, 1) * kByteNanoseconds;
}

}  // namespace hwxsim
