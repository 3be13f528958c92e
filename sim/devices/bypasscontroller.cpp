/*
 * Decodes a two-wire serial protocol from the pin levels given to Drive, and answers on sdo. A
 * start opens a frame, each rising clock edge shifts in one bit of a 32-bit command, and a stop
 * carries it out. The top two bits choose a page, and its value is shifted out during the rest of
 * the same frame, so writes take effect at the stop, after the reply has gone out.
 */
#include "hwxsim/bypasscontroller.h"

namespace hwxsim {
namespace {

constexpr unsigned kCommandBits = 32;
constexpr unsigned kPageShift = 30;
constexpr unsigned kPageBits = 2;
constexpr uint32_t kWrite = 0x20000000;
constexpr uint32_t kStoredBits = 0x1FFFFFFF;
// Page 0's status bits (2-3) as a read shows them: 01.
constexpr uint32_t kStatusField = 0xC;
constexpr uint32_t kStatusReady = 0x4;
constexpr unsigned kAddressShift = 8;
constexpr uint32_t kAddressField = 0xFF;
constexpr uint32_t kByteWrite = 0x10000;
constexpr uint32_t kByteField = 0xFF;
constexpr uint8_t kLogBaseAddress = 1;
constexpr unsigned kLogPositionShift = 20;

enum Page : unsigned { kSettings = 0, kStorage = 1, kEeprom = 2 };

}  // namespace

BypassController::BypassController(const BypassControllerConfig& config)
    : pages_{config.page0 & kStoredBits, config.page1 & kStoredBits},
      eeprom_(config.eeprom),
      logPosition_(config.logPosition) {}

// An absent chip leaves the line high, the same level as when idle.
bool BypassController::sdo() const { return absent_ || sdo_; }

void BypassController::Drive(bool sdi, bool sck) {
  if (absent_) return;
  const bool wasSdi = sdi_;
  const bool wasSck = sck_;
  sdi_ = sdi;
  sck_ = sck;
  // A data change counts as a start or stop only while the clock stays high;
  // a change together with a rising clock is the bit that edge samples.
  if (wasSck && sck && wasSdi != sdi) {
    // With the clock high, falling data is a start and rising data a stop. A start inside a frame
    // begins it afresh.
    if (!sdi) {
      inFrame_ = true;
      bits_ = 0;
      command_ = 0;
      sdo_ = false;
    } else if (inFrame_) {
      Stop();
    }
    return;
  }
  if (!wasSck && sck && inFrame_) RisingEdge(sdi);
}

void BypassController::RisingEdge(bool sdi) {
  // Clocks after the 32nd bit change nothing.
  if (bits_ >= kCommandBits) return;
  command_ = command_ << 1 | (sdi ? 1 : 0);
  ++bits_;
  if (bits_ < kPageBits) return;
  // The page is known after two bits, so the reply is fixed here. Bit 30 goes out on this edge and
  // bit 0 on the 32nd.
  if (bits_ == kPageBits) reply_ = PageValue(command_ & 3);
  sdo_ = (reply_ >> (kCommandBits - bits_) & 1) != 0;
}

void BypassController::Stop() {
  inFrame_ = false;
  sdo_ = true;
  // A frame cut short is neither recorded nor carried out.
  if (bits_ < kCommandBits) return;
  commands_.push_back(command_);
  if ((command_ & kWrite) == 0 || refuseWrites_) return;
  const unsigned page = command_ >> kPageShift;
  if (page == kEeprom) {
    // The address is latched even without the byte-write bit: to read byte 5, write this page with
    // 5 in bits 8-15, then read the page.
    latched_ = static_cast<uint8_t>(command_ >> kAddressShift & kAddressField);
    if ((command_ & kByteWrite) != 0)
      eeprom_[latched_] = static_cast<uint8_t>(command_ & kByteField);
  } else if (page < pages_.size())
    pages_[page] = command_ & kStoredBits;
}

uint32_t BypassController::PageValue(unsigned page) const {
  uint32_t value = 0;
  switch (page) {
    case kSettings:
      value = pages_[kSettings] & ~kStatusField;
      if (!clearStatus_) value |= kStatusReady;
      break;
    case kStorage:
      value = pages_[kStorage];
      break;
    case kEeprom:
      value = eeprom_[latched_];
      // The log position shares the reply with the byte at kLogBaseAddress, placed above it from
      // bit 20.
      if (latched_ == kLogBaseAddress) value |= uint32_t{logPosition_} << kLogPositionShift;
      break;
    default:
      break;
  }
  return uint32_t{page} << kPageShift | value;
}

}  // namespace hwxsim
