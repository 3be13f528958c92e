#include <array>

#include "hwxsim/t401.h"

namespace hwxsim {

using namespace t401;

namespace {

// A record's first word's type bits, and its types that carry registers.
constexpr uint16_t kTypeMask = 0xF;
constexpr uint16_t kOneRegister = 1;
constexpr uint16_t kRegisterArray = 2;
// Records the card loads elsewhere, stepped over by their length.
constexpr uint16_t kTableRecord = 3;
constexpr uint16_t kTableRecordWide = 4;
// The address step of an array's registers, in bytes, by bits 4:3 of its
// third word; its dword count is in bits 15:5.
constexpr std::array<uint32_t, 4> kAddressSteps = {4, 32, 128, 0};
constexpr unsigned kStepShift = 3;
constexpr unsigned kCountShift = 5;
constexpr uint32_t kHeaderWords = 3;
constexpr uint32_t kOneRegisterWords = 4;
constexpr uint16_t kNoPointer = 0xFFFF;

}  // namespace

// The structure: its length at the pointed word, then records of three
// header words (type in w0's low bits, the register's byte address
// ((w1 << 16) | w0) >> 4) and their values, low word first. Records of
// types 3 and 4 are stepped over by their lengths (step indexes 4-7 count
// as the last step, 0), other types are one header long; a record is read
// even when the length leaves no room for it, as the hardware's walk does.
void T401Model::LoadAutoload(uint16_t pointer, uint64_t& skipped) {
  const uint16_t start = ram_[pointer];
  if (start == kNoPointer || start == 0) return;
  const auto word = [this](uint32_t at) -> uint32_t { return at < ram_.size() ? ram_[at] : 0xFFFF; };
  const uint32_t end = start + word(start);
  const auto load = [&](uint64_t offset, uint32_t value) {
    if (skipped < autoloadSkipped_) {
      ++skipped;
      return;
    }
    for (const auto& registers : registers_) registers->Poke(offset, value);
  };
  uint32_t at = start + 1;
  do {
    const uint32_t w0 = word(at);
    const uint32_t w2 = word(at + 2);
    const uint64_t address = (word(at + 1) << 16 | w0) >> 4;
    switch (w0 & kTypeMask) {
      case kOneRegister:
        load(address, w2 | word(at + 3) << 16);
        at += kOneRegisterWords;
        break;
      case kRegisterArray: {
        const uint32_t count = w2 >> kCountShift;
        const uint32_t step = kAddressSteps[(w2 >> kStepShift) & 3];
        for (uint32_t k = 0; k < count; ++k)
          load(address + uint64_t{k} * step,
               word(at + kHeaderWords + 2 * k) | word(at + kHeaderWords + 2 * k + 1) << 16);
        at += kHeaderWords + 2 * count;
        break;
      }
      case kTableRecord:
      case kTableRecordWide: {
        const uint32_t count = w2 >> kCountShift;
        const uint32_t index = w2 & 7;
        const uint32_t step = kAddressSteps[index < kAddressSteps.size() ? index : 3];
        const uint32_t extra = (w0 & kTypeMask) == kTableRecordWide ? 2 : 0;
        at += kHeaderWords + (step + extra) * 2 * count;
        break;
      }
      default:
        at += kHeaderWords;
        break;
    }
  } while (at < end && at < ram_.size());
}

}  // namespace hwxsim
