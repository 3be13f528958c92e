// The T312's wake-up filters: a good frame that reaches the MAC sets the
// wake-up status bits (0x5810) of the enabled filters (0x5808) it matches.
// Modelled: magic packet (six 0xFF bytes, then the port's own address 16
// times), exact address (the port's own address, receive-address entry 0),
// multicast and broadcast. The ARP, IP and flexible filters need tables the
// model does not hold, so no frame matches them.
#include <algorithm>
#include <array>
#include <cstring>

#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr size_t kAddressBytes = 6;
constexpr size_t kMagicRepeats = 16;
constexpr uint32_t kMagicPacket = 0x2;
constexpr uint32_t kExactAddress = 0x4;
constexpr uint32_t kMulticast = 0x8;
constexpr uint32_t kBroadcast = 0x10;

using Address = std::array<uint8_t, kAddressBytes>;

// The address of receive-address entry 0, when it is valid.
std::optional<Address> OwnAddress(const RegisterFile& registers) {
  const uint32_t low = registers.Peek(kReceiveAddressLow);
  const uint32_t high = registers.Peek(kReceiveAddressHigh);
  if ((high & kReceiveAddressValid) == 0) return std::nullopt;
  return Address{static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                 static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                 static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
}

// Six 0xFF bytes followed by the address 16 times, anywhere in the frame.
bool HoldsMagicPattern(std::span<const uint8_t> frame, const Address& own) {
  std::array<uint8_t, kAddressBytes*(kMagicRepeats + 1)> pattern{};
  std::fill_n(pattern.begin(), kAddressBytes, 0xFF);
  for (size_t i = 1; i <= kMagicRepeats; ++i)
    std::copy(own.begin(), own.end(), pattern.begin() + i * kAddressBytes);
  // memmem, not a byte-by-byte search: every good frame is searched, and
  // the loopback tests send them by the hundred thousand.
  return memmem(frame.data(), frame.size(), pattern.data(), pattern.size()) != nullptr;
}

// The enabled filters the frame matches (the magic pattern is searched for
// only while its filter is on).
uint32_t MatchedFilters(const RegisterFile& registers, std::span<const uint8_t> frame,
                        uint32_t enabled) {
  if (frame.size() < kAddressBytes) return 0;
  uint32_t matched = 0;
  if (IsBroadcast(frame)) matched |= kBroadcast;
  if (IsMulticast(frame)) matched |= kMulticast;
  if (const std::optional<Address> own = OwnAddress(registers)) {
    if (std::equal(own->begin(), own->end(), frame.begin())) matched |= kExactAddress;
    if ((enabled & kMagicPacket) != 0 && HoldsMagicPattern(frame, *own)) matched |= kMagicPacket;
  }
  return matched & enabled;
}

}  // namespace

void DataPath::RaiseWakeUp(std::span<const uint8_t> frame) {
  const uint32_t enabled = registers_.Peek(kWakeUpFilterControl);
  const uint32_t raised = MatchedFilters(registers_, frame, enabled) | extraWakeUpStatus;
  if (raised != 0) registers_.Poke(kWakeUpStatus, registers_.Peek(kWakeUpStatus) | raised);
}

}  // namespace hwxsim::t312
