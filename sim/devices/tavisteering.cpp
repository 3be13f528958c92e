// The server generations' receive steering (tavisteering.h).
#include "tavisteering.h"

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

uint16_t BigEndian16(std::span<const uint8_t> frame, size_t at) {
  return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]);
}

}  // namespace

unsigned TaviSteeredQueue(const RegisterFile& registers, std::span<const uint8_t> frame) {
  if (frame.size() < kIpOffset) return 0;
  const uint16_t type = BigEndian16(frame, kTypeOffset);
  for (unsigned n = 0; n < kFilters; ++n) {
    const uint32_t filter = registers.Peek(kEtherTypeFilters + 4 * n);
    if ((filter & (kEtherTypeOn | kEtherTypeQueueEnable)) == (kEtherTypeOn | kEtherTypeQueueEnable) &&
        (filter & 0xFFFF) == type)
      return filter >> kQueueShift & kQueueField;
  }
  if (type != kIpv4 || frame.size() < kIpOffset + 20) return 0;
  const uint8_t protocol = frame[kIpOffset + 9];
  const size_t l4 = kIpOffset + 4 * (frame[kIpOffset] & 0xF);
  if (frame.size() < l4 + 4) return 0;
  // The port register holds the port's bytes as they come on the wire.
  const uint32_t port = frame[l4 + 2] | frame[l4 + 3] << 8;
  for (unsigned n = 0; n < kFilters; ++n) {
    const uint32_t control = registers.Peek(kTupleControl + 4 * n);
    const uint32_t ports = registers.Peek(kTuplePort + 4 * n);
    if ((control & kTupleQueueEnable) == 0) continue;
    if ((control & kTupleProtocolMasked) == 0 && (control & 0xFF) != protocol) continue;
    if ((ports & kTuplePortMasked) == 0 && (ports & 0xFFFF) != port) continue;
    return control >> kQueueShift & kQueueField;
  }
  return 0;
}

}  // namespace hwxsim
