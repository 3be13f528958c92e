// The T312's receive filter: which frames the host gets and on which queue.
// A frame is taken for its destination address, matched against the valid
// receive-address entries, the multicast table (when enabled) and the
// accept-all bits of the filter control; a VLAN-tagged frame must then have
// its VLAN id in the VLAN table while VLAN filtering is on. Frames go to
// queue 0; with pools on, a frame that matched entry i goes to the first
// queue of the lowest pool in the entry's bitmap.
#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr size_t kAddressBytes = 6;
constexpr uint32_t kAddressValid = 0x80000000;
constexpr uint32_t kMulticastTypeField = 0x3;
constexpr uint32_t kPoolControlField = 0xF;
constexpr uint16_t kVlanIdField = 0x0FFF;
// The first generation's pools: on by bit 0 of its pool control; an entry's
// pool in bits 18-21 of its high register.
constexpr uint64_t kT311PoolControl = 0x0581C;
constexpr uint32_t kT311PoolsOn = 0x1;
constexpr unsigned kT311PoolShift = 18;
constexpr uint32_t kT311PoolField = 0xF;

bool IsSet(const RegisterFile& registers, uint64_t table, unsigned bit) {
  return (registers.Peek(table + 4 * (bit >> 5)) >> (bit & 31) & 1) != 0;
}

// The receive-address entry holding the address, if a valid one does.
std::optional<unsigned> MatchAddress(const RegisterFile& registers,
                                     std::span<const uint8_t> address) {
  const uint32_t low =
      address[0] | address[1] << 8 | address[2] << 16 | static_cast<uint32_t>(address[3]) << 24;
  const uint32_t high = address[4] | address[5] << 8 | kAddressValid;
  for (unsigned entry = 0; entry < kReceiveAddresses; ++entry)
    if (registers.Peek(ReceiveAddressLow(entry)) == low &&
        (registers.Peek(ReceiveAddressHigh(entry)) & (kAddressValid | 0xFFFF)) == high)
      return entry;
  return std::nullopt;
}

// The 12-bit vector of the multicast table for the filter type in use: the
// address's last two bytes, shifted right by the type's amount.
unsigned MulticastVector(uint32_t type, std::span<const uint8_t> address) {
  constexpr std::array<unsigned, 4> kShifts = {4, 3, 2, 0};
  const unsigned shift = kShifts[type & kMulticastTypeField];
  return ((address[4] | address[5] << 8) >> shift) & 0xFFF;
}

bool MulticastTableHit(const RegisterFile& registers, std::span<const uint8_t> address) {
  const uint32_t control = registers.Peek(kMulticastControl);
  return (control & kMulticastEnable) != 0 &&
         IsSet(registers, kMulticastTable, MulticastVector(control, address));
}

bool AddressAccepted(const RegisterFile& registers, std::span<const uint8_t> address,
                     bool matched) {
  const uint32_t control = registers.Peek(kFilterControl);
  if (IsBroadcast(address)) return (control & kAcceptBroadcast) != 0;
  if (matched) return true;
  if (IsMulticast(address))
    return (control & kAcceptAllMulticast) != 0 || MulticastTableHit(registers, address);
  return (control & kAcceptAllUnicast) != 0;
}

bool VlanAccepted(const RegisterFile& registers, std::span<const uint8_t> frame) {
  if ((registers.Peek(kVlanControl) & kVlanFilterEnable) == 0) return true;
  const std::optional<uint16_t> tag = VlanTag(registers, frame);
  return !tag || IsSet(registers, kVlanTable, *tag & kVlanIdField);
}

uint64_t PoolsOf(const RegisterFile& registers, unsigned entry) {
  return registers.Peek(ReceiveAddressPools(entry)) |
         uint64_t{registers.Peek(ReceiveAddressPools(entry) + 4)} << 32;
}

// The first queue of the lowest pool in the entry's bitmap (queue 0 for
// none).
unsigned PoolQueue(const RegisterFile& registers, unsigned entry) {
  const uint64_t pools = PoolsOf(registers, entry);
  if (pools == 0) return 0;
  const bool four = (registers.Peek(kPoolControl) & kPoolControlField) == kFourQueuesPerPool;
  return (four ? 4 : 2) * static_cast<unsigned>(std::countr_zero(pools));
}

}  // namespace

std::optional<uint16_t> VlanTag(const RegisterFile& registers, std::span<const uint8_t> frame) {
  if (frame.size() < kEtherTypeOffset + kVlanTagBytes) return std::nullopt;
  const auto type =
      static_cast<uint16_t>(frame[kEtherTypeOffset] << 8 | frame[kEtherTypeOffset + 1]);
  if (type != static_cast<uint16_t>(registers.Peek(kVlanControl))) return std::nullopt;
  return static_cast<uint16_t>(frame[kEtherTypeOffset + 2] << 8 | frame[kEtherTypeOffset + 3]);
}

std::optional<unsigned> AddressPool(const RegisterFile& registers, std::span<const uint8_t> frame) {
  if (frame.size() < kAddressBytes) return std::nullopt;
  const std::optional<unsigned> entry = MatchAddress(registers, frame.first(kAddressBytes));
  if (!entry || PoolsOf(registers, *entry) == 0) return std::nullopt;
  return static_cast<unsigned>(std::countr_zero(PoolsOf(registers, *entry)));
}

std::optional<unsigned> FirstGenerationPool(const RegisterFile& registers,
                                            std::span<const uint8_t> frame) {
  if ((registers.Peek(kT311PoolControl) & kT311PoolsOn) == 0 || frame.size() < kAddressBytes)
    return std::nullopt;
  const std::optional<unsigned> entry = MatchAddress(registers, frame.first(kAddressBytes));
  if (!entry) return std::nullopt;
  return registers.Peek(ReceiveAddressHigh(*entry)) >> kT311PoolShift & kT311PoolField;
}

FilterVerdict FilterFrame(const RegisterFile& registers, std::span<const uint8_t> frame,
                          bool passDisabledVlanIds) {
  if (frame.size() < kAddressBytes) return {};
  const std::span<const uint8_t> address = frame.first(kAddressBytes);
  const std::optional<unsigned> entry = MatchAddress(registers, address);
  if (!AddressAccepted(registers, address, entry.has_value()) ||
      (!passDisabledVlanIds && !VlanAccepted(registers, frame)))
    return {};
  const bool pools = (registers.Peek(kVirtualizationControl) & 1) != 0;
  if (pools) return {.accepted = true, .queue = entry ? PoolQueue(registers, *entry) : 0};
  // The T311's pools each start at the queue of their number.
  return {.accepted = true, .queue = FirstGenerationPool(registers, frame).value_or(0)};
}

}  // namespace hwxsim::t312
