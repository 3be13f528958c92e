// The simulated 40G card's receive-side scaling (hwxsim/t401rss.h), and the
// firmware's RSS key and table commands that feed it on the second chip.
#include "hwxsim/t401rss.h"

#include <algorithm>

#include "hwxsim/firmwareparts.h"
#include "hwxsim/frames.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

using namespace t401;

namespace {

// Chooses the receive queue for a frame by hashing its flow. HashInput gathers the IP addresses
// and ports, ToeplitzHash turns them into 32 bits under a key, and the hash modulo the table size
// selects the entry that names the queue. On the second chip key and table come from the per-VSI
// state that the firmware's commands fill; otherwise Steer reads them from the function's
// registers for each frame. The on bit and the table size come from registers on both. An empty
// result from Steer means that RSS makes no choice.
constexpr uint16_t kIpv4Type = 0x0800;
constexpr uint16_t kIpv6Type = 0x86DD;
constexpr uint16_t kVlanType = 0x8100;
constexpr uint16_t kServiceVlanType = 0x88A8;
constexpr size_t kTagBytes = 4;
constexpr size_t kIpv4HeaderBytes = 20;
constexpr size_t kIpv4Addresses = 12;  // where they start in the header
constexpr size_t kIpv4AddressBytes = 8;
constexpr size_t kIpv4Protocol = 9;
constexpr size_t kIpv6HeaderBytes = 40;
constexpr size_t kIpv6Addresses = 8;
constexpr size_t kIpv6AddressBytes = 32;
constexpr size_t kIpv6NextHeader = 6;
constexpr size_t kPortBytes = 4;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kSctp = 132;
constexpr uint32_t kSmallTableEntries = 128;
constexpr uint32_t kLargeTableEntries = 512;
// The firmware's VSI field: the number in bits 9:0.
constexpr uint32_t kVsiNumber = 0x3FF;

// The hash input of an IP frame: its addresses, then its ports when it
// carries TCP, UDP or SCTP; empty for other frames.
std::vector<uint8_t> HashInput(std::span<const uint8_t> frame) {
  // An untagged frame has its type at byte 12 and its IP header at 14; one VLAN tag moves them to
  // 16 and 18.
  size_t at = 2 * kMacAddressBytes;
  uint16_t type = 0;
  for (;;) {
    if (frame.size() < at + 2) return {};
    type = static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
    at += 2;
    if (type != kVlanType && type != kServiceVlanType) break;
    at += kTagBytes - 2;
  }
  std::span<const uint8_t> addresses;
  uint8_t protocol = 0;
  size_t ports = 0;
  if (type == kIpv4Type && frame.size() >= at + kIpv4HeaderBytes) {
    addresses = frame.subspan(at + kIpv4Addresses, kIpv4AddressBytes);
    protocol = frame[at + kIpv4Protocol];
    // The low nibble counts 4-byte words, so a first byte of 0x46 puts the ports 24 bytes after
    // the header's start.
    ports = at + 4 * size_t{frame[at] & 0xFu};
  } else if (type == kIpv6Type && frame.size() >= at + kIpv6HeaderBytes) {
    addresses = frame.subspan(at + kIpv6Addresses, kIpv6AddressBytes);
    protocol = frame[at + kIpv6NextHeader];
    // Extension headers are not walked: a frame that has one first is hashed on its addresses
    // alone.
    ports = at + kIpv6HeaderBytes;
  } else {
    return {};
  }
  std::vector<uint8_t> input(addresses.begin(), addresses.end());
  const bool carriesPorts = protocol == kTcp || protocol == kUdp || protocol == kSctp;
  // A frame cut off before its ports still hashes, with 8 bytes of input for IPv4 instead of 12.
  if (carriesPorts && frame.size() >= ports + kPortBytes)
    input.insert(input.end(), frame.begin() + static_cast<ptrdiff_t>(ports),
                 frame.begin() + static_cast<ptrdiff_t>(ports + kPortBytes));
  return input;
}

uint8_t RegisterByte(const RegisterFile& registers, uint64_t base, uint32_t index) {
  // Each register holds four bytes, lowest first: index 6 is bits 23:16 of the second register.
  return static_cast<uint8_t>(registers.Peek(base + kRssStride * (index / 4)) >> (8 * (index % 4)));
}

}  // namespace

// Grows the list on demand; Steer is const and so checks the size itself instead of calling this.
T401Rss::Vsi& T401Rss::vsi(uint16_t number) {
  if (vsis_.size() <= number) vsis_.resize(number + 1);
  return vsis_[number];
}

std::optional<T401RssChoice> T401Rss::Steer(uint8_t function,
                                            std::span<const uint8_t> frame) const {
  const RegisterFile& registers = model_.registers(function);
  const Vsi* own = function < vsis_.size() ? &vsis_[function] : nullptr;
  if ((registers.Peek(kRssControl) & kRssOn) == 0 || (own != nullptr && own->withheld))
    return std::nullopt;
  const std::vector<uint8_t> input = HashInput(frame);
  if (input.empty()) return std::nullopt;
  const bool fromFirmware = SecondChip(model_.config().device);
  std::array<uint8_t, kRssKeyBytes> key{};
  if (fromFirmware) {
    if (own != nullptr) key = own->key;
  } else {
    for (uint32_t byte = 0; byte < kRssKeyBytes; ++byte) key[byte] = RegisterByte(registers, kRssKey, byte);
  }
  const uint32_t hash = ToeplitzHash(key, input);
  const uint32_t entries = (registers.Peek(kRssFilterControl) & kRssLargeTable) != 0
                               ? kLargeTableEntries
                               : kSmallTableEntries;
  // Both sizes are powers of two, so this keeps the low 7 or 9 bits: hash 0x12345 gives entry 69
  // of 128 or 325 of 512.
  const uint32_t entry = hash % entries;
  uint32_t queue = 0;
  if (!fromFirmware)
    queue = RegisterByte(registers, kRssTable, entry);
  else if (own != nullptr && entry < own->table.size())
    queue = own->table[entry];
  // The modulo keeps a table byte of any value within the LAN queues; an entry past the end of a
  // commanded table gives queue 0.
  return T401RssChoice{.hash = hash, .queue = queue % kLanQueues};
}

void T401Rss::SetKey(uint16_t number, std::span<const uint8_t> key) {
  Vsi& own = vsi(number);
  // A short key replaces only the leading bytes, and a long one is cut.
  std::copy_n(key.begin(), std::min<size_t>(key.size(), kRssKeyBytes), own.key.begin());
}

void T401Rss::SetTable(uint16_t number, std::span<const uint8_t> table) {
  vsi(number).table.assign(table.begin(), table.end());
}

void T401Rss::WithholdHash(uint8_t function, bool withheld) { vsi(function).withheld = withheld; }

// ---------------------------------------------------------------------------
// The firmware's commands: P+0 the VSI; the buffer the key record (its
// first 40 bytes the key) or the table.

AdminAnswer T401Firmware::RssKey(const AdminCommand& command, AdminQueue&) {
  // Refused before SetKey, so a short buffer leaves the old key whole.
  if (command.buffer.size() < kRssKeyBytes) return RefusedAnswer(command, kEinval);
  model_.lan().rss().SetKey(static_cast<uint16_t>(command.descriptor.Param(0, 2) & kVsiNumber),
                            command.buffer);
  return AdminAnswer::To(command);
}

AdminAnswer T401Firmware::RssTable(const AdminCommand& command, AdminQueue&) {
  // The table is taken at whatever length the buffer has, which is why Steer compares the entry
  // with its size.
  model_.lan().rss().SetTable(
      static_cast<uint16_t>(command.descriptor.Param(0, 2) & kVsiNumber), command.buffer);
  return AdminAnswer::To(command);
}

}  // namespace hwxsim
