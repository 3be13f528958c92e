// The wake-up filters the gigabit and 10G MACs share (hwxsim/wakeupfilters.h).
#include "hwxsim/wakeupfilters.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hwxsim {
namespace {

constexpr uint64_t kReceiveAddressLow = 0x05400;
constexpr uint64_t kReceiveAddressHigh = 0x05404;
constexpr uint32_t kReceiveAddressValid = 0x80000000;
constexpr size_t kMagicRepeats = 16;
constexpr uint32_t kMagicPacket = 0x2;
constexpr uint32_t kExactAddress = 0x4;
constexpr uint32_t kMulticast = 0x8;
constexpr uint32_t kBroadcast = 0x10;

// Six 0xFF bytes followed by the address 16 times, anywhere in the frame.
bool HoldsMagicPattern(std::span<const uint8_t> frame, const MacAddress& own) {
  std::array<uint8_t, kMacAddressBytes*(kMagicRepeats + 1)> pattern{};
  std::fill_n(pattern.begin(), kMacAddressBytes, 0xFF);
  for (size_t i = 1; i <= kMagicRepeats; ++i)
    std::copy(own.begin(), own.end(), pattern.begin() + i * kMacAddressBytes);
  // memmem, not a byte-by-byte search: every good frame is searched, and
  // the loopback tests send them by the hundred thousand.
  return memmem(frame.data(), frame.size(), pattern.data(), pattern.size()) != nullptr;
}

}  // namespace

std::optional<MacAddress> OwnReceiveAddress(const RegisterFile& registers) {
  const uint32_t low = registers.Peek(kReceiveAddressLow);
  const uint32_t high = registers.Peek(kReceiveAddressHigh);
  if ((high & kReceiveAddressValid) == 0) return std::nullopt;
  return MacAddress{static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                    static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                    static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
}

uint32_t MatchedWakeUpFilters(std::span<const uint8_t> frame,
                              const std::optional<MacAddress>& own, uint32_t enabled) {
  if (frame.size() < kMacAddressBytes) return 0;
  uint32_t matched = 0;
  if (IsBroadcast(frame)) matched |= kBroadcast;
  if (IsMulticast(frame)) matched |= kMulticast;
  if (own) {
    if (std::equal(own->begin(), own->end(), frame.begin())) matched |= kExactAddress;
    if ((enabled & kMagicPacket) != 0 && HoldsMagicPattern(frame, *own)) matched |= kMagicPacket;
  }
  return matched & enabled;
}

}  // namespace hwxsim
