// Byte order of the headers: one table of swaps (offset, width) per header
// kind and per SCTP chunk type drives both directions.
#include "diaxpacket_order.h"

#include <algorithm>
#include <array>
#include <span>

#include "diaxpacket_records.h"
#include "diaxpacket_headers.h"

namespace {

// One field to swap: its offset in the header and its width in bytes.
struct Swap {
  UINT16 Offset;
  UINT8 Bytes;
};
using Swaps = std::span<const Swap>;

// count fields of the width from first on.
template <size_t Count>
constexpr std::array<Swap, Count> Run(UINT16 first, UINT8 bytes) {
  std::array<Swap, Count> run{};
  for (size_t field = 0; field < Count; ++field)
    run[field] = {static_cast<UINT16>(first + field * bytes), bytes};
  return run;
}

template <size_t... Counts>
constexpr auto Join(const std::array<Swap, Counts>&... parts) {
  std::array<Swap, (Counts + ...)> joined{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), joined.begin() + at), at += Counts), ...);
  return joined;
}

constexpr auto kEthIISwaps = std::to_array<Swap>({{12, 2}});
constexpr auto kSnapSwaps = std::to_array<Swap>({{12, 2}, {20, 2}});
constexpr auto kVlanEthIISwaps = std::to_array<Swap>({{12, 2}, {14, 2}, {16, 2}});
constexpr auto kVlanSnapSwaps = std::to_array<Swap>({{12, 2}, {14, 2}, {16, 2}, {24, 2}});
constexpr auto kNormalPacketSwaps = std::to_array<Swap>({{12, 2}, {36, 4}, {40, 4}});
constexpr auto kIpV4Swaps = Join(Run<6>(0, 2), Run<2>(12, 4));
// The version word, the payload length and both addresses as 16-bit words.
constexpr auto kIpV6Swaps = Join(std::to_array<Swap>({{0, 4}, {4, 2}}), Run<16>(8, 2));
constexpr auto kTcpSwaps = Join(Run<2>(0, 2), Run<2>(4, 4), Run<4>(12, 2));
constexpr auto kUdpSwaps = Run<4>(0, 2);
constexpr auto kIcmpSwaps = Run<3>(2, 2);
// Length, flags and port number; the sequence id at 30 stays in host order.
constexpr auto kPtpSwaps = std::to_array<Swap>({{2, 2}, {6, 2}, {28, 2}});
constexpr auto kGreSwaps = Run<2>(0, 2);
constexpr auto kAhSwaps =
    Join(std::to_array<Swap>({{2, 2}, {4, 4}, {8, 4}, {12, 8}}), Run<4>(20, 4));
constexpr auto kEspSwaps = std::to_array<Swap>({{0, 4}, {4, 4}, {8, 8}});
constexpr auto kCtsL3FixedSwaps = std::to_array<Swap>({{0, 4}, {4, 4}, {8, 8}});
constexpr UINT16 kCtsL3TagWords = 16;
constexpr auto kSctpSwaps = Join(Run<2>(0, 2), Run<2>(4, 4));
// The RPC call's five words and its credential length.
constexpr auto kRpcCallSwaps = Run<6>(0, 4);
constexpr auto kRpcReplySwaps = Run<4>(0, 4);
constexpr auto kNfsWriteBodySwaps =
    std::to_array<Swap>({{offsetof(DIAX_NFSV4_WRITE_BODY, StateId), 8},
                         {offsetof(DIAX_NFSV4_WRITE_BODY, Offset), 8},
                         {offsetof(DIAX_NFSV4_WRITE_BODY, Stable), 4},
                         {offsetof(DIAX_NFSV4_WRITE_BODY, DataLength), 4}});
constexpr auto kNfsReadBodySwaps =
    std::to_array<Swap>({{offsetof(DIAX_NFSV4_READ_BODY, Status), 4},
                         {offsetof(DIAX_NFSV4_READ_BODY, Eof), 4},
                         {offsetof(DIAX_NFSV4_READ_BODY, DataLength), 4}});

// SCTP chunks by type. DATA leaves its stream sequence number (at 10) in
// host order.
constexpr auto kDataChunkSwaps = std::to_array<Swap>({{2, 2}, {4, 4}, {8, 2}, {12, 4}});
constexpr auto kInitChunkSwaps =
    std::to_array<Swap>({{2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 4}});
constexpr auto kSackChunkSwaps = Join(
    std::to_array<Swap>({{2, 2}, {4, 4}, {8, 4}, {12, 2}, {14, 2}}), Run<4>(16, 2), Run<2>(24, 4));
constexpr auto kHeartbeatChunkSwaps = Join(Run<3>(2, 2), Run<8>(8, 4));
// Two error causes of 36 bytes: a code, a length and eight words each.
constexpr auto kErrorChunkSwaps =
    Join(std::to_array<Swap>({{2, 2}}), Run<2>(4, 2), Run<8>(8, 4), Run<2>(40, 2), Run<8>(44, 4));
constexpr auto kShutdownChunkSwaps = std::to_array<Swap>({{2, 2}, {4, 4}});
constexpr auto kLengthOnlyChunkSwaps = std::to_array<Swap>({{2, 2}});
constexpr auto kCookieEchoChunkSwaps = Join(std::to_array<Swap>({{2, 2}}), Run<8>(4, 4));

struct ChunkSwaps {
  UINT8 Type;
  Swaps Rows;
};
constexpr std::array kChunkSwaps{
    ChunkSwaps{0, kDataChunkSwaps},        ChunkSwaps{1, kInitChunkSwaps},
    ChunkSwaps{2, kInitChunkSwaps},        ChunkSwaps{3, kSackChunkSwaps},
    ChunkSwaps{4, kHeartbeatChunkSwaps},   ChunkSwaps{5, kHeartbeatChunkSwaps},
    ChunkSwaps{6, kErrorChunkSwaps},       ChunkSwaps{7, kShutdownChunkSwaps},
    ChunkSwaps{8, kLengthOnlyChunkSwaps},  ChunkSwaps{9, kErrorChunkSwaps},
    ChunkSwaps{10, kCookieEchoChunkSwaps}, ChunkSwaps{11, kLengthOnlyChunkSwaps},
    ChunkSwaps{14, kLengthOnlyChunkSwaps}, ChunkSwaps{16, kLengthOnlyChunkSwaps},
    ChunkSwaps{17, kLengthOnlyChunkSwaps},
};
constexpr UINT32 kChunkLengthOffset = 2;
constexpr auto kOneWord = std::to_array<Swap>({{0, 4}});

Swaps ChunkSwapsOf(UINT8 type) {
  for (const ChunkSwaps& chunk : kChunkSwaps)
    if (chunk.Type == type) return chunk.Rows;
  return {};
}

// Swaps the fields that lie within the first `limit` bytes of the header.
void Arrange(Swaps swaps, UINT8* header, UINT32 limit = 0xFFFFFFFF) {
  for (const Swap& field : swaps)
    if (field.Offset + field.Bytes <= limit)
      std::reverse(header + field.Offset, header + field.Offset + field.Bytes);
}

// Which order the fields are in before a conversion: host order on the way
// to network order, network order on the way back.
enum class Towards : UINT8 { Network, Host };

UINT32 Read32(const UINT8* at, Towards towards) {
  return towards == Towards::Network ? diax::Host32(at) : diax::Big32(at);
}

// ---------------------------------------------------------------------------
// SCTP.

void ArrangeSctp(UINT8* header, UINT32 headerLength, Towards towards) {
  constexpr UINT32 kChunkAlignment = 4;
  Arrange(kSctpSwaps, header);
  if (headerLength <= DIAX_SCTP_HEADER_BYTES) return;
  UINT8* chunks = header + DIAX_SCTP_HEADER_BYTES;
  const UINT32 total = headerLength - DIAX_SCTP_HEADER_BYTES;
  for (UINT32 at = 0; at + kChunkAlignment <= total;) {
    UINT8* chunk = chunks + at;
    const Swaps swaps = ChunkSwapsOf(chunk[0]);
    // A type that leaves its length alone holds it in host order both ways.
    const bool lengthSwapped = !swaps.empty() && swaps.front().Offset == kChunkLengthOffset;
    const UINT32 length = towards == Towards::Network || !lengthSwapped
                              ? diax::Host16(chunk + kChunkLengthOffset)
                              : diax::Big16(chunk + kChunkLengthOffset);
    if (length < kChunkAlignment) break;
    const UINT32 step = (length + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment;
    Arrange(swaps, chunk, std::min(step, total - at));
    at += step;
  }
}

// ---------------------------------------------------------------------------
// RPC and NFS.

constexpr UINT32 kRpcVerifierWordBytes = 4;

// Where the RPC call's verifier length lies and how long the call is; not
// located when a length is beyond its area.
struct RpcLayout {
  bool WordLocated = false;  // the word behind the variable part
  UINT32 WordOffset = 0;
  bool BodyLocated = false;  // the NFS body behind the message
  UINT32 Bytes = 0;
};

// The packed length of an area's contents with (length AND 3) x spread
// padding bytes.
UINT32 Packed(UINT32 length, UINT32 spread) { return length + (length & 3) * spread; }

RpcLayout LayOutCall(const UINT8* call, Towards towards) {
  RpcLayout layout;
  const UINT32 credential = Read32(call + DIAX_RPC_CALL_CREDENTIAL_LENGTH, towards);
  if (credential > DIAX_RPC_AREA_BYTES) return layout;
  layout.WordLocated = true;
  layout.WordOffset = DIAX_RPC_CALL_CREDENTIAL + Packed(credential, 1);
  const UINT32 verifier = Read32(call + layout.WordOffset, towards);
  layout.BodyLocated = verifier <= DIAX_RPC_AREA_BYTES;
  layout.Bytes = layout.WordOffset + kRpcVerifierWordBytes + Packed(verifier, 1);
  return layout;
}

RpcLayout LayOutReply(const UINT8* reply, Towards towards) {
  RpcLayout layout;
  const UINT32 body = Read32(reply + DIAX_RPC_REPLY_BODY_LENGTH, towards);
  if (body > DIAX_RPC_AREA_BYTES) return layout;
  layout.WordLocated = layout.BodyLocated = true;
  layout.WordOffset = DIAX_RPC_REPLY_BODY + Packed(body, 2);
  layout.Bytes = layout.WordOffset + kRpcVerifierWordBytes;
  return layout;
}

// The message's fixed words and the word behind its variable part.
void ArrangeRpc(UINT8* message, Swaps fixed, const RpcLayout& layout) {
  Arrange(fixed, message);
  if (layout.WordLocated) Arrange(kOneWord, message + layout.WordOffset);
}

void ArrangeRpcCall(UINT8* call, Towards towards) {
  ArrangeRpc(call, kRpcCallSwaps, LayOutCall(call, towards));
}

void ArrangeRpcReply(UINT8* reply, Towards towards) {
  ArrangeRpc(reply, kRpcReplySwaps, LayOutReply(reply, towards));
}

// An NFS header: its body behind the RPC message, then the message (the
// layout is read before anything is swapped).
void ArrangeNfs(UINT8* header, BOOLEAN recordMarked, Towards towards, bool call) {
  UINT8* message = header + (recordMarked != 0 ? DIAX_RPC_RECORD_MARK_BYTES : 0);
  const RpcLayout layout = call ? LayOutCall(message, towards) : LayOutReply(message, towards);
  if (layout.BodyLocated)
    Arrange(call ? Swaps{kNfsWriteBodySwaps} : Swaps{kNfsReadBodySwaps}, message + layout.Bytes);
  ArrangeRpc(message, call ? Swaps{kRpcCallSwaps} : Swaps{kRpcReplySwaps}, layout);
}

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

// Each pair is its header's table of swaps, the same both ways.
#define DIAX_ARRANGE_ENTRIES(Name, Table)                                                      \
  void _DiaxArrange##Name##HeaderInNetworkByteOrder(UINT8* header) { Arrange(Table, header); } \
  void _DiaxArrange##Name##HeaderInHostByteOrder(UINT8* header) { Arrange(Table, header); }

DIAX_ARRANGE_ENTRIES(EthII, kEthIISwaps)
DIAX_ARRANGE_ENTRIES(Eth8023, kEthIISwaps)
DIAX_ARRANGE_ENTRIES(Eth8023Llc, kEthIISwaps)
DIAX_ARRANGE_ENTRIES(Eth8023Snap, kSnapSwaps)
DIAX_ARRANGE_ENTRIES(VLanTaggedEthII, kVlanEthIISwaps)
DIAX_ARRANGE_ENTRIES(VLanTaggedEthSnap, kVlanSnapSwaps)
DIAX_ARRANGE_ENTRIES(NormalPacket, kNormalPacketSwaps)
DIAX_ARRANGE_ENTRIES(IpV4, kIpV4Swaps)
DIAX_ARRANGE_ENTRIES(IpV6, kIpV6Swaps)
DIAX_ARRANGE_ENTRIES(IpSecAh, kAhSwaps)
DIAX_ARRANGE_ENTRIES(IpSecEsp, kEspSwaps)
DIAX_ARRANGE_ENTRIES(IcmpV4Echo, kIcmpSwaps)
DIAX_ARRANGE_ENTRIES(Tcp, kTcpSwaps)
DIAX_ARRANGE_ENTRIES(Udp, kUdpSwaps)
DIAX_ARRANGE_ENTRIES(PtpV2Message, kPtpSwaps)

#undef DIAX_ARRANGE_ENTRIES

void _DiaxArrangeRpcRequestHeaderInNetworkByteOrder(UINT8* header) {
  ArrangeRpcCall(header, Towards::Network);
}
void _DiaxArrangeRpcRequestHeaderInHostByteOrder(UINT8* header) {
  ArrangeRpcCall(header, Towards::Host);
}
void _DiaxArrangeRpcResponseHeaderInNetworkByteOrder(UINT8* header) {
  ArrangeRpcReply(header, Towards::Network);
}
void _DiaxArrangeRpcResponseHeaderInHostByteOrder(UINT8* header) {
  ArrangeRpcReply(header, Towards::Host);
}

void _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(UINT8* header, BOOLEAN recordMarked) {
  ArrangeNfs(header, recordMarked, Towards::Network, true);
}
void _DiaxArrangeNfsV4WriteRequestHeaderInHostByteOrder(UINT8* header, BOOLEAN recordMarked) {
  ArrangeNfs(header, recordMarked, Towards::Host, true);
}
void _DiaxArrangeNfsV4ReadResponseHeaderInNetworkByteOrder(UINT8* header, BOOLEAN recordMarked) {
  ArrangeNfs(header, recordMarked, Towards::Network, false);
}
void _DiaxArrangeNfsV4ReadResponseHeaderInHostByteOrder(UINT8* header, BOOLEAN recordMarked) {
  ArrangeNfs(header, recordMarked, Towards::Host, false);
}

void _DiaxArrangeSctpHeaderInNetworkByteOrder(UINT8* header, UINT32 headerLength) {
  ArrangeSctp(header, headerLength, Towards::Network);
}
void _DiaxArrangeSctpHeaderInHostByteOrder(UINT8* header, UINT32 headerLength) {
  ArrangeSctp(header, headerLength, Towards::Host);
}

void _DiaxArrangeSctpChunkInNwByteOrder(UINT8* chunk, UINT8 chunkType) {
  Arrange(ChunkSwapsOf(chunkType), chunk);
}

void _DiaxArrangeGreHeaderInNetworkByteOrder(UINT8* header) { Arrange(kGreSwaps, header); }

void _DiaxArrangeVxlanHeaderInNetworkByteOrder(UINT8*) {}

void _DiaxArrangeCtsL3HeaderInNetworkByteOrder(HWX_ADAPTER_HANDLE handle, UINT8* header) {
  UINT32 tagLength = 0, highLowByte = 0, lowValue = 0;
  _DiaxGetCtsL3HeaderInfo(handle, &tagLength, &highLowByte, &lowValue);
  Arrange(kCtsL3FixedSwaps, header);
  for (UINT32 word = 0; word < tagLength; ++word)
    Arrange(kOneWord, header + kCtsL3TagWords + 4 * word);
}
