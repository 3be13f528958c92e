// The header records themselves: clearing and counting them, and the
// protocol numbers a header takes from its inner neighbour.
#include "diaxpacket_records.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Protocol numbers by inner kind.

struct ProtocolValue {
  UINT32 Inner;
  // Sixteen bits wide because EtherTypes need them; the IP callers narrow the result to a byte.
  UINT16 Value;
};

constexpr std::array kEtherTypes{
    ProtocolValue{DIAX_PACKET_TYPE_PTPV2, 0x88F7},
    ProtocolValue{DIAX_PACKET_TYPE_IPV4, 0x0800},
    ProtocolValue{DIAX_PACKET_TYPE_IPV6, 0x86DD},
};
constexpr UINT16 kDiagnosticEtherType = 0x8888;

// The IPv4 protocol numbers; IPv6 takes the same but GRE's.
constexpr std::array kIpProtocols{
    ProtocolValue{DIAX_PACKET_TYPE_IPV4, 4},      ProtocolValue{DIAX_PACKET_TYPE_IPV6, 41},
    ProtocolValue{DIAX_PACKET_TYPE_IPSEC_AH, 51}, ProtocolValue{DIAX_PACKET_TYPE_IPSEC_ESP, 50},
    ProtocolValue{DIAX_PACKET_TYPE_CTS_L3, 50},   ProtocolValue{DIAX_PACKET_TYPE_ICMPV4_ECHO, 1},
    ProtocolValue{DIAX_PACKET_TYPE_TCP, 6},       ProtocolValue{DIAX_PACKET_TYPE_UDP, 17},
    ProtocolValue{DIAX_PACKET_TYPE_SCTP, 132},    ProtocolValue{DIAX_PACKET_TYPE_GRE, 47},
};
constexpr UINT8 kIpProtocolUnknown = 253;
constexpr UINT8 kIpV6NoNextHeader = 59;

// Mixes EtherTypes for IP with IP protocol numbers for TCP and UDP, so a tag can stand ahead of
// either layer.
constexpr std::array kCtsSiaInnerTypes{
    ProtocolValue{DIAX_PACKET_TYPE_IPV4, 0x0800},
    ProtocolValue{DIAX_PACKET_TYPE_IPV6, 0x86DD},
    ProtocolValue{DIAX_PACKET_TYPE_TCP, 6},
    ProtocolValue{DIAX_PACKET_TYPE_UDP, 17},
};

// The kind of the record inside the one at index, or NULL when there is
// none within the first `limit` indexes.
const DIAX_PROTOCOL_HEADER* InnerRecord(DIAX_ADAPTER_NODE* node, UINT32 index, UINT32 limit) {
  const DIAX_PACKET_INFO* store = node != nullptr ? node->PacketInfo : nullptr;
  // Index 0 is the innermost record and has nothing inside it; rejecting it also keeps index - 1
  // from wrapping. The limit is inclusive.
  if (store == nullptr || index == 0 || index > limit) return nullptr;
  return &store->ProtocolHeaders[index - 1];
}

template <size_t N>
const ProtocolValue* FindValue(const std::array<ProtocolValue, N>& values, UINT32 inner) {
  const auto* found = std::find_if(values.begin(), values.end(), [inner](const ProtocolValue& row) {
    return row.Inner == inner;
  });
  // The pointer leads into a constant table of static lifetime, so callers may keep it.
  return found != values.end() ? found : nullptr;
}

template <size_t N>
UINT16 ValueOrFallback(const std::array<ProtocolValue, N>& values,
                       const DIAX_PROTOCOL_HEADER* inner, UINT16 fallback) {
  // A missing neighbour and a neighbour whose kind is not in the table give the same fallback
  // here.
  if (inner == nullptr) return fallback;
  const ProtocolValue* found = FindValue(values, inner->HeaderType);
  return found != nullptr ? found->Value : fallback;
}

}  // namespace

void _DiaxClearProtocolHeader(DIAX_PROTOCOL_HEADER* record) {
  // Chunk bytes beyond the IPv6 area's reach, as far as the chunk total.
  constexpr UINT32 kChunksCleared = sizeof(record->Options.IpV6) - 2;
  // Read before the total is zeroed below, since it alone tells how far the chunk area was filled.
  const UINT32 chunkBytes = record->Options.Sctp.ChunkLength;
  // The test also guards the unsigned subtraction, which would wrap for a shorter total. With a
  // total 10 above kChunksCleared, exactly 10 bytes are zeroed here and the later memset covers
  // the rest.
  if (chunkBytes > kChunksCleared)
    std::memset(record->Options.Sctp.Chunks + kChunksCleared, 0, chunkBytes - kChunksCleared);
  record->Options.Sctp.ChunkCount = 0;
  record->Options.Sctp.ChunkLength = 0;
  std::memset(&record->Options, 0, sizeof(record->Options.IpV6));
  record->HeaderLength = 0;
  // Type 0 marks the record as unused and ends the count in _DiaxGetNumberOfProtocolHeadersAdded.
  record->HeaderType = 0;
  std::memset(record->Header, 0, sizeof(record->Header));
}

UINT16 _DiaxGetNumberOfProtocolHeadersAdded(const DIAX_PACKET_INFO* store) {
  if (store == nullptr) return 0;
  // Counts up to the first record of type 0, so used records must be contiguous from index 0:
  // types 6, 7, 0, 8 count as 2. The bound is tested first, so a full store is not read past its
  // end.
  UINT16 count = 0;
  while (count < DIAX_MAX_PROTOCOL_HEADERS && store->ProtocolHeaders[count].HeaderType != 0)
    ++count;
  return count;
}

// ---------------------------------------------------------------------------
// Protocol numbers.

UINT16 _DiaxGetHigherProtocolValueEthII(DIAX_ADAPTER_NODE* node, UINT32 index) {
  return ValueOrFallback(kEtherTypes, InnerRecord(node, index, DIAX_MAX_PROTOCOL_HEADERS - 1),
                         kDiagnosticEtherType);
}

UINT8 _DiaxGetHigherProtocolValueIpV4(DIAX_ADAPTER_NODE* node, UINT32 index) {
  // The cast loses nothing: the largest table value is 132 and the fallback is 253.
  return static_cast<UINT8>(ValueOrFallback(
      kIpProtocols, InnerRecord(node, index, DIAX_MAX_PROTOCOL_HEADERS), kIpProtocolUnknown));
}

UINT8 _DiaxGetHigherProtocolValueIpV6(DIAX_ADAPTER_NODE* node, UINT32 index) {
  // The limit is one lower than for IPv4 because the record at index itself is read further down
  // and must exist.
  const DIAX_PROTOCOL_HEADER* inner = InnerRecord(node, index, DIAX_MAX_PROTOCOL_HEADERS - 1);
  if (inner == nullptr) return kIpV6NoNextHeader;
  const ProtocolValue* found = FindValue(kIpProtocols, inner->HeaderType);
  // GRE has a row in the shared table but is turned away here, so it takes the same path as a kind
  // without a number.
  if (found != nullptr && inner->HeaderType != DIAX_PACKET_TYPE_GRE)
    return static_cast<UINT8>(found->Value);
  // InnerRecord returned a record, so node and its PacketInfo are known to be non-null here.
  const UINT8 own = node->PacketInfo->ProtocolHeaders[index].Header[DIAX_IPV6_NEXT_HEADER_OFFSET];
  // An own byte of 43 is kept, while 6 or 59 becomes 254. Zero counts as hop-by-hop, so a byte
  // still zero from clearing is returned as 0.
  return _DiaxIsIpv6NextHeaderSupportedExtensionHeader(own) != 0 ? own : DIAX_IPV6_NEXT_HEADER_UNKNOWN;
}

UINT16 _DiaxGetHigherProtocolValueCtsSia(DIAX_ADAPTER_NODE* node, UINT32 index) {
  return ValueOrFallback(kCtsSiaInnerTypes, InnerRecord(node, index, DIAX_MAX_PROTOCOL_HEADERS - 1),
                         0);
}

UINT8 _DiaxIsIpv6NextHeaderSupportedExtensionHeader(UINT8 value) {
  constexpr std::array<UINT8, 6> kExtensionHeaders{0, 43, 44, 50, 51, 60};
  return std::find(kExtensionHeaders.begin(), kExtensionHeaders.end(), value) !=
         kExtensionHeaders.end();
}
