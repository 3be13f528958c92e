// The server generations' receive steering (tavisteering.h).
#include "tavisteering.h"

#include <array>
#include <vector>

#include "hwxsim/frames.h"

namespace hwxsim {
namespace {

constexpr uint64_t kEtherTypeFilters = 0x5CB0;
constexpr uint64_t kTupleControl = 0x59E0;
constexpr uint64_t kTuplePort = 0x5A80;
constexpr unsigned kFilters = 8;
constexpr uint32_t kEtherTypeOn = 1u << 31;
constexpr uint32_t kEtherTypeQueueEnable = 1u << 26;
constexpr uint32_t kTupleQueueEnable = 1u << 8;
constexpr uint32_t kTupleProtocolMasked = 1u << 28;
constexpr uint32_t kTuplePortMasked = 1u << 17;
constexpr unsigned kQueueShift = 16;
constexpr uint32_t kQueueField = 0x7;
constexpr size_t kTypeOffset = 12;
constexpr size_t kIpOffset = 14;
constexpr uint16_t kIpv4 = 0x0800;
constexpr uint8_t kTcp = 6;
constexpr uint64_t kMultipleQueues = 0x5818;
constexpr uint32_t kRssModeField = 0x3;
constexpr uint32_t kRssMode = 0x2;
constexpr uint32_t kHashTcpIpv4 = 1u << 16;
constexpr uint32_t kHashIpv4 = 1u << 17;
constexpr uint64_t kRedirectionTable = 0x5C00;
constexpr uint64_t kRssKey = 0x5C80;
constexpr unsigned kRssKeyWords = 10;
constexpr uint32_t kRssTcpIpv4 = 1;
constexpr uint32_t kRssIpv4 = 2;

uint16_t BigEndian16(std::span<const uint8_t> frame, size_t at) {
  return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
}

// The RSS hash and queue of an IPv4 frame (l4 its transport header).
TaviSteering Rss(const RegisterFile& registers, std::span<const uint8_t> frame, size_t l4) {
  const uint32_t control = registers.Peek(kMultipleQueues);
  if ((control & kRssModeField) != kRssMode) return {};
  const bool tcp = frame[kIpOffset + 9] == kTcp && frame.size() >= l4 + 4;
  TaviSteering steering;
  if (tcp && (control & kHashTcpIpv4) != 0)
    steering.rssType = kRssTcpIpv4;
  else if ((control & kHashIpv4) != 0)
    steering.rssType = kRssIpv4;
  else
    return {};
  std::vector<uint8_t> input(frame.begin() + kIpOffset + 12, frame.begin() + kIpOffset + 20);
  if (steering.rssType == kRssTcpIpv4)
    input.insert(input.end(), frame.begin() + l4, frame.begin() + l4 + 4);
  std::array<uint8_t, 4 * kRssKeyWords> key{};
  for (unsigned i = 0; i < kRssKeyWords; ++i)
    for (unsigned j = 0; j < 4; ++j)
      key[4 * i + j] = static_cast<uint8_t>(registers.Peek(kRssKey + 4 * i) >> (8 * j));
  steering.hash = ToeplitzHash(key, input);
  const unsigned entry = steering.hash & 0x7F;
  steering.queue = registers.Peek(kRedirectionTable + 4 * (entry / 4)) >> (8 * (entry % 4)) & 0xF;
  return steering;
}

}  // namespace

TaviSteering TaviSteerFrame(const RegisterFile& registers, std::span<const uint8_t> frame) {
  if (frame.size() < kIpOffset) return {};
  const uint16_t type = BigEndian16(frame, kTypeOffset);
  for (unsigned n = 0; n < kFilters; ++n) {
    const uint32_t filter = registers.Peek(kEtherTypeFilters + 4 * n);
    if ((filter & (kEtherTypeOn | kEtherTypeQueueEnable)) == (kEtherTypeOn | kEtherTypeQueueEnable) &&
        (filter & 0xFFFF) == type)
      return {.queue = filter >> kQueueShift & kQueueField};
  }
  if (type != kIpv4 || frame.size() < kIpOffset + 20) return {};
  const uint8_t protocol = frame[kIpOffset + 9];
  const size_t l4 = kIpOffset + 4 * (frame[kIpOffset] & 0xF);
  if (frame.size() < l4 + 4) return Rss(registers, frame, l4);
  // The port register holds the port's bytes as they come on the wire.
  const uint32_t port = frame[l4 + 2] | frame[l4 + 3] << 8;
  for (unsigned n = 0; n < kFilters; ++n) {
    const uint32_t control = registers.Peek(kTupleControl + 4 * n);
    const uint32_t ports = registers.Peek(kTuplePort + 4 * n);
    if ((control & kTupleQueueEnable) == 0) continue;
    if ((control & kTupleProtocolMasked) == 0 && (control & 0xFF) != protocol) continue;
    if ((ports & kTuplePortMasked) == 0 && (ports & 0xFFFF) != port) continue;
    return {.queue = control >> kQueueShift & kQueueField};
  }
  return Rss(registers, frame, l4);
}

}  // namespace hwxsim
