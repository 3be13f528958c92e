// The packet description store of a node: the packet types and what they
// expand to, the header list, IPv6 extension headers and SCTP chunks, and
// the protocol numbers a header takes from its inner neighbour.
#include "diaxpacket.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxpacket_data.h"
#include "diaxpacket_headers.h"
#include "hwxdiax_i.h"

namespace {

// The number of the first packet a new store builds.
constexpr UINT32 kFirstPacketSequenceNumber = 1;

// How a header kind counts in the sum of the header lengths.
enum class LengthRule : UINT8 {
  None,            // not a header kind of the list: "Header Type Invalid"
  Stored,          // its HeaderLength
  EspWithTrailer,  // its HeaderLength and the 6-byte trailer
  FcoeLong,        // the running total becomes 128
  FcoeShort,       // 64 more
  SctpChunks,      // the running total becomes the chunks and the 12-byte header
  RpcCall,         // the RPC call and the 24-byte NFS body
  RpcReply,        // the RPC reply and the 12-byte NFS body
};

// Marks the DATA chunk that the SCTP packet types add behind their SCTP
// header.
constexpr UINT8 kDataChunk = 0xFF;
constexpr UINT32 kMostExpandedHeaders = 7;
// The DATA chunk of a compound SCTP packet: its flags (first and last
// fragment, unordered) and type code.
constexpr UINT8 kDataChunkFlags = 7;
constexpr UINT32 kDataChunkTypeCode = 0;

// One packet type: the headers its expansion adds, innermost first; its
// fixed header size while the list is empty (plus the innermost record's
// length for the "L + n" types); its rule in the header-length sum; and the
// builder of its default header when DiaxAddProtocol creates the kind.
struct PacketTypeRow {
  std::array<UINT8, kMostExpandedHeaders> Adds{};
  UINT8 AddCount = 0;
  UINT16 Size = 0;
  bool PlusInnermost = false;
  LengthRule Length = LengthRule::None;
  DIAX_DEFAULT_HEADER_BUILDER Builder = nullptr;

  constexpr std::span<const UINT8> Expansion() const { return {Adds.data(), AddCount}; }
  constexpr bool AddsDataChunk() const {
    return std::find(Adds.begin(), Adds.begin() + AddCount, kDataChunk) != Adds.begin() + AddCount;
  }
};

// A compound packet: the headers it expands to and its fixed size.
constexpr PacketTypeRow Compound(std::initializer_list<UINT8> adds, UINT16 size,
                                 bool plusInnermost = false) {
  PacketTypeRow row;
  for (UINT8 kind : adds) row.Adds[row.AddCount++] = kind;
  row.Size = size;
  row.PlusInnermost = plusInnermost;
  return row;
}
// A header kind: what it expands to as a packet, its size, its length rule
// and its default builder.
constexpr PacketTypeRow Header(std::initializer_list<UINT8> adds, UINT16 size, LengthRule length,
                               DIAX_DEFAULT_HEADER_BUILDER builder) {
  PacketTypeRow row = Compound(adds, size);
  row.Length = length;
  row.Builder = builder;
  return row;
}
// A code that is neither: only a fixed size.
constexpr PacketTypeRow Sized(UINT16 size) { return Compound({}, size); }

template <UINT32 Type>
void BuildFcoe(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record, UINT32) {
  _DiaxBuildDefaultFcoeFrame(node, record, Type);
}

using enum LengthRule;
constexpr std::array<PacketTypeRow, DIAX_PACKET_TYPE_COUNT> kPacketTypes{
    Sized(0),                                                            // 0 raw
    Sized(14),                                                           // 1 802.3
    Sized(48),                                                           // 2 test frame
    Header({3}, 14, Stored, _DiaxBuildDefaultEthIIHeader),               // 3
    Header({4}, 22, Stored, _DiaxBuildDefaultEth8023SnapHeader),         // 4
    Compound({36, 32, 3}, 74),                                           // 5
    Compound({36, 31, 3}, 54),                                           // 6
    Compound({36, 31, 4}, 62),                                           // 7
    Compound({37, 31, 3}, 42),                                           // 8
    Compound({37, 31, 4}, 50),                                           // 9
    Header({}, 128, FcoeLong, BuildFcoe<10>),                            // 10
    Header({}, 64, FcoeShort, BuildFcoe<11>),                            // 11
    Compound({38, kDataChunk, 31, 3}, 62),                               // 12
    Compound({36, 31, 25, 53, 31, 25}, 104),                             // 13
    Compound({37, 31, 25, 53, 31, 25}, 92),                              // 14
    Compound({38, 31, 25, 53, 31, 25}, 96),                              // 15
    Compound({36, 31, 25, 54, 37, 31, 25}, 112),                         // 16
    Compound({37, 31, 25, 54, 37, 31, 25}, 100),                         // 17
    Compound({38, 31, 25, 54, 37, 31, 25}, 104),                         // 18
    Compound({36, 31, 42}, 40, true),                                    // 19
    Compound({36, 43, 31, 3}, 54, true),                                 // 20
    Compound({36, 31, 41}, 40, true),                                    // 21
    Header({}, 128, FcoeLong, BuildFcoe<22>),                            // 22
    Header({}, 64, FcoeShort, BuildFcoe<23>),                            // 23
    Compound({37, 32, 3}, 62),                                           // 24
    Header({25}, 18, Stored, _DiaxBuildDefaultVLanTaggedEthIIHeader),    // 25
    Header({26}, 26, Stored, _DiaxBuildDefaultVLanTaggedEthSnapHeader),  // 26
    Header({27, 3}, 0, Stored, _DiaxBuildDefaultPtpV2Header),            // 27
    Sized(0),                                                            // 28 formatted PTP
    Header({29}, 14, Stored, _DiaxBuildDefaultEth8023RawHeader),         // 29
    Sized(0),                                                            // 30 802.3 LLC
    Header({31, 3}, 0, Stored, _DiaxBuildDefaultIpV4Header),             // 31
    Header({32, 3}, 54, Stored, _DiaxBuildDefaultIpV6Header),            // 32
    Header({}, 0, Stored, _DiaxBuildDefaultIpSecAhHeader),               // 33
    Header({}, 0, EspWithTrailer, _DiaxBuildDefaultIpSecEspHeader),      // 34
    Sized(0),                                                            // 35 ICMPv4 echo
    Header({36, 31, 3}, 54, Stored, _DiaxBuildDefaultTcpHeader),         // 36
    Header({37, 31, 3}, 42, Stored, _DiaxBuildDefaultUdpHeader),         // 37
    Header({38, kDataChunk, 31, 3}, 62, SctpChunks, _DiaxBuildDefaultSctpHeader),    // 38
    Header({39, 37, 31, 3}, 0, RpcCall, _DiaxBuildDefaultNfsV4WriteRequestHeader),   // 39
    Header({40, 37, 31, 3}, 0, RpcReply, _DiaxBuildDefaultNfsV4ReadResponseHeader),  // 40
    Header({}, 0, Stored, _DiaxBuildDefaultSiaHeader),                               // 41
    Header({}, 0, Stored, _DiaxBuildDefaultCtsL2Header),                             // 42
    Header({}, 0, Stored, _DiaxBuildDefaultCtsL3Header),                             // 43
    Sized(0),                                                                        // 44 not used
    Compound({31, 42}, 0),                                                           // 45
    Compound({43, 31, 3}, 0),                                                        // 46
    Compound({31, 41}, 0),                                                           // 47
    Compound({37, 31, 42}, 28, true),                                                // 48
    Compound({38, kDataChunk, 31, 42}, 0),                                           // 49
    Compound({37, 43, 31, 3}, 42, true),                                             // 50
    Compound({37, 31, 41}, 28, true),                                                // 51
    Compound({38, kDataChunk, 31, 41}, 0),                                           // 52
    Header({}, 0, Stored, _DiaxBuildDefaultGreHeader),                               // 53
    Header({}, 0, Stored, _DiaxBuildDefaultVxlanHeader),                             // 54
    Sized(0),  // 55 header list
};

const PacketTypeRow* RowOf(UINT32 code) {
  return code < kPacketTypes.size() ? &kPacketTypes[code] : nullptr;
}

DIAX_PACKET_INFO* StoreOf(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->PacketInfo : nullptr;
}

// Fills the first free record with build(record, index) and answers it;
// NULL without a store or a free record.
template <typename Build>
DIAX_PROTOCOL_HEADER* AddBuiltRecord(DIAX_ADAPTER_NODE* node, Build build) {
  DIAX_PACKET_INFO* store = StoreOf(node);
  const UINT32 index = _DiaxGetNumberOfProtocolHeadersAdded(store);
  if (store == nullptr || index == DIAX_MAX_PROTOCOL_HEADERS) return nullptr;
  DIAX_PROTOCOL_HEADER* record = &store->ProtocolHeaders[index];
  build(record, index);
  return record;
}

// Where a destination MAC goes in the outermost header of a compound packet.
struct DestinationPlace {
  UINT32 Kind;
  UINT32 Offset;
};
constexpr std::array kDestinationPlaces{
    DestinationPlace{DIAX_PACKET_TYPE_ETH_II, 0},
    DestinationPlace{DIAX_PACKET_TYPE_ETH_SNAP, 0},
    DestinationPlace{DIAX_PACKET_TYPE_VLAN_ETH_II, 0},
    DestinationPlace{DIAX_PACKET_TYPE_VLAN_ETH_SNAP, 0},
    DestinationPlace{DIAX_PACKET_TYPE_8023_RAW, 0},
    DestinationPlace{DIAX_PACKET_TYPE_CTS_L2, 6},
    DestinationPlace{DIAX_PACKET_TYPE_SIA, 6},
};

// The layer-2 kinds and tags, whose options start with the FCS switch.
bool HasFcsSwitch(UINT32 kind) {
  constexpr std::array<UINT32, 9> kKinds{
      DIAX_PACKET_TYPE_8023,        DIAX_PACKET_TYPE_ETH_II,        DIAX_PACKET_TYPE_ETH_SNAP,
      DIAX_PACKET_TYPE_VLAN_ETH_II, DIAX_PACKET_TYPE_VLAN_ETH_SNAP, DIAX_PACKET_TYPE_8023_RAW,
      DIAX_PACKET_TYPE_8023_LLC,    DIAX_PACKET_TYPE_SIA,           DIAX_PACKET_TYPE_CTS_L2};
  return std::find(kKinds.begin(), kKinds.end(), kind) != kKinds.end();
}

void CopyDestination(DIAX_PROTOCOL_HEADER* outermost, const UINT8* destinationAddress) {
  for (const DestinationPlace& place : kDestinationPlaces)
    if (place.Kind == outermost->HeaderType)
      std::memcpy(outermost->Header + place.Offset, destinationAddress, 6);
}

// ---------------------------------------------------------------------------
// IPv6 extension headers.

constexpr UINT32 kExtensionAlignment = 8;
constexpr UINT8 kPadNOption = 1;

UINT32 RoundUp(UINT32 value, UINT32 alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The bytes an extension header with d data bytes occupies: its
// next-header and length bytes, the data and the padding to 8 bytes (one
// Pad1 byte, or a PadN option of the missing bytes).
UINT32 ExtensionHeaderBytes(UINT32 dataLength) {
  return RoundUp(dataLength + 2, kExtensionAlignment);
}

// ---------------------------------------------------------------------------
// SCTP chunks.

constexpr UINT32 kSctpChunkAlignment = 4;
constexpr UINT32 kDataChunkHeaderBytes = 16;
constexpr UINT32 kChunkHeaderBytes = 4;
// The Ethernet II, IPv4 and SCTP headers and the DATA chunk header of a
// PacketSize frame.
constexpr INT64 kSctpFrameOverhead = 62;
constexpr UINT32 kLeastChunkPayload = 2;
constexpr UINT32 kMostChunkTotal = 0xFFFF;
constexpr UINT8 kMostChunkCount = 0xFF;
// The chunks that carry nothing but their 4-byte header.
constexpr std::array<UINT8, 3> kBareChunkTypes{8, 11, 14};  // SHUTDOWN ACK, COOKIE ACK,
                                                            // SHUTDOWN COMPLETE
constexpr UINT8 kPadChunkType = 132;

DIAX_PROTOCOL_HEADER* FirstSctpRecord(DIAX_PACKET_INFO* store) {
  const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(store);
  for (UINT32 index = 0; index < count; ++index)
    if (store->ProtocolHeaders[index].HeaderType == DIAX_PACKET_TYPE_SCTP)
      return &store->ProtocolHeaders[index];
  return nullptr;
}

// The payload length of a new chunk.
UINT32 ChunkPayloadLength(DIAX_TXRX_PARAMETERS* parameters, const UINT8* data, UINT32 dataLength) {
  INT64 length = dataLength;
  if (parameters->GenerateRandomPacketSize != 0 && data == nullptr)
    length = _DiaxGenerateRandomPacketLength(parameters);
  else if (parameters->GenerateRandomPacketSize == 0)
    length = INT64{parameters->PacketSize} - kSctpFrameOverhead;
  // A length beyond the chunk total stays too long to fit.
  return static_cast<UINT32>(std::clamp<INT64>(length, kLeastChunkPayload, kMostChunkTotal + 1));
}

// Whether bytes more chunk bytes fit in the record's area and total.
bool ChunkFits(const DIAX_PROTOCOL_OPTIONS& options, UINT32 bytes) {
  return options.Sctp.ChunkCount < kMostChunkCount &&
         options.Sctp.ChunkLength + bytes <= kMostChunkTotal;
}

// Books a chunk of bytes that was written at the end of the chunk area.
void CountChunk(DIAX_PROTOCOL_HEADER* record, UINT32 bytes) {
  ++record->Options.Sctp.ChunkCount;
  record->Options.Sctp.ChunkLength = static_cast<UINT16>(record->Options.Sctp.ChunkLength + bytes);
  record->HeaderLength += bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// The store and its list.

HWX_STATUS _DiaxInitializePacketInfo(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_SUCCESS;
  // The allocator zeroes the store: no headers, no fabric tag, TCP sequence
  // number 0, header lengths not kept.
  node->PacketInfo = static_cast<DIAX_PACKET_INFO*>(
      _HwxAllocateMemory(sizeof(DIAX_PACKET_INFO), __FILE__, __LINE__));
  if (node->PacketInfo == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  node->PacketInfo->PacketSequenceNumber = kFirstPacketSequenceNumber;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxClearProtocolInfo(DIAX_ADAPTER_NODE* node) {
  DIAX_PACKET_INFO* store = StoreOf(node);
  if (store != nullptr)
    for (DIAX_PROTOCOL_HEADER& record : store->ProtocolHeaders) _DiaxClearProtocolHeader(&record);
  return HWX_STATUS_SUCCESS;
}

DIAX_PROTOCOL_HEADER* DiaxAddProtocol(DIAX_ADAPTER_NODE* node, UINT32 kind) {
  return AddBuiltRecord(node, [node, kind](DIAX_PROTOCOL_HEADER* record, UINT32 index) {
    const PacketTypeRow* row = RowOf(kind);
    if (row != nullptr && row->Builder != nullptr) row->Builder(node, record, index);
  });
}

DIAX_PROTOCOL_HEADER* DiaxAddFormattedPtpHeader(DIAX_ADAPTER_NODE* node, UINT8 messageType,
                                                UINT16 sequenceId) {
  return AddBuiltRecord(node, [&](DIAX_PROTOCOL_HEADER* record, UINT32 index) {
    _DiaxBuildFormattedPtpV2Header(node, record, index, messageType, sequenceId);
  });
}

HWX_STATUS _DiaxAddCompoundHeader(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  const UINT8* destinationAddress) {
  DIAX_PACKET_INFO* store = StoreOf(node);
  if (store == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (parameters->EnableCustomProtocolInfo == 0) DiaxClearProtocolInfo(node);
  const PacketTypeRow* row = RowOf(static_cast<UINT8>(parameters->PacketFormat >> 16));
  if (row != nullptr) {
    for (UINT8 kind : row->Expansion()) {
      if (kind == kDataChunk)
        DiaxAddSctpChunk(node, parameters, kDataChunkFlags, kDataChunkTypeCode, nullptr, 0);
      else if (DiaxAddProtocol(node, kind) == nullptr)
        break;
    }
  }
  const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(store);
  if (count == 0) return HWX_STATUS_SUCCESS;
  DIAX_PROTOCOL_HEADER* outermost = &store->ProtocolHeaders[count - 1];
  if (row != nullptr && row->AddsDataChunk() && HasFcsSwitch(outermost->HeaderType))
    outermost->Options.Layer2.AppendFcs = 0;
  if (destinationAddress != nullptr) CopyDestination(outermost, destinationAddress);
  return HWX_STATUS_SUCCESS;
}

UINT16 DiaxGetHeaderSize(DIAX_ADAPTER_NODE* node, UINT32 packetType) {
  const DIAX_PACKET_INFO* store = StoreOf(node);
  if (_DiaxGetNumberOfProtocolHeadersAdded(store) != 0) {
    UINT16 total = 0;
    _DiaxGetTotalHeaderLength(node, &total);
    return total;
  }
  const PacketTypeRow* row = RowOf(packetType);
  if (row == nullptr) return 0;
  const UINT32 innermost =
      row->PlusInnermost && store != nullptr ? store->ProtocolHeaders[0].HeaderLength : 0;
  return static_cast<UINT16>(row->Size + innermost);
}

HWX_STATUS _DiaxGetTotalHeaderLength(DIAX_ADAPTER_NODE* node, UINT16* total) {
  if (node == nullptr || total == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *total = 0;
  const DIAX_PACKET_INFO* store = StoreOf(node);
  const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(store);
  constexpr UINT32 kEspTrailerBytes = 6;
  constexpr UINT32 kFcoeLongBytes = 128;
  constexpr UINT32 kFcoeShortBytes = 64;
  constexpr UINT32 kNfsWriteBodyBytes = sizeof(DIAX_NFSV4_WRITE_BODY);
  constexpr UINT32 kNfsReadBodyBytes = sizeof(DIAX_NFSV4_READ_BODY);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT32 sum = 0;
  for (UINT32 index = 0; index < count; ++index) {
    const DIAX_PROTOCOL_HEADER& record = store->ProtocolHeaders[index];
    const PacketTypeRow* row = RowOf(record.HeaderType);
    switch (row != nullptr ? row->Length : LengthRule::None) {
      case LengthRule::Stored:
        sum += record.HeaderLength;
        break;
      case LengthRule::EspWithTrailer:
        sum += record.HeaderLength + kEspTrailerBytes;
        break;
      case LengthRule::FcoeLong:
        sum = kFcoeLongBytes;
        break;
      case LengthRule::FcoeShort:
        sum += kFcoeShortBytes;
        break;
      case LengthRule::SctpChunks:
        sum = record.Options.Sctp.ChunkLength + DIAX_SCTP_HEADER_BYTES;
        break;
      case LengthRule::RpcCall:
        sum += _DiaxGetLengthOfRpcHeader(node, index) + kNfsWriteBodyBytes;
        break;
      case LengthRule::RpcReply:
        sum += _DiaxGetLengthOfRpcHeader(node, index) + kNfsReadBodyBytes;
        break;
      case LengthRule::None:
        status = _DiaxMakeCode(DIAX_HEADER_TYPE_INVALID);
        break;
    }
  }
  *total = static_cast<UINT16>(sum);
  return status;
}

UINT8 _DiaxIsSctpHeaderPresent(const DIAX_PACKET_INFO* store) {
  const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(store);
  for (UINT32 index = 0; index < count; ++index)
    if (store->ProtocolHeaders[index].HeaderType == DIAX_PACKET_TYPE_SCTP) return 1;
  return 0;
}

UINT8 _DiaxIsEncapsulatedFramePresent(const DIAX_PACKET_INFO* store, UINT32 count, UINT32* kind) {
  if (store == nullptr) return 0;
  for (UINT32 index = 0; index < std::min(count, DIAX_MAX_PROTOCOL_HEADERS); ++index) {
    const UINT32 type = store->ProtocolHeaders[index].HeaderType;
    if (type == DIAX_PACKET_TYPE_GRE || type == DIAX_PACKET_TYPE_VXLAN) {
      if (kind != nullptr) *kind = type;
      return 1;
    }
  }
  return 0;
}

UINT8 _DiaxFindIpSecEspHeader(const DIAX_PROTOCOL_HEADER* records, UINT32 count) {
  if (records == nullptr) return 0;
  for (UINT32 index = 0; index < count; ++index)
    if (records[index].HeaderType == DIAX_PACKET_TYPE_IPSEC_ESP) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// IPv6 extension headers.

UINT32 _DiaxGetLastIpv6ExtensionHeaderOffset(const DIAX_PROTOCOL_HEADER* record) {
  constexpr UINT32 kLastOffset = DIAX_IPV6_EXTENSION_AREA_BYTES - 1;
  const auto& extensions = record->Options.IpV6;
  UINT32 offset = 0;
  for (UINT32 header = 1; header < extensions.ExtensionCount && offset < kLastOffset; ++header)
    offset =
        std::min(offset + ExtensionHeaderBytes(extensions.Extensions[offset + 1]), kLastOffset);
  return offset;
}

UINT8 _DiaxGetIpv6OptionTypeValue(UINT32 typeCode) {
  constexpr std::array<UINT8, 6> kExtensionProtocols{0, 60, 43, 51, 50, 44};
  return typeCode < kExtensionProtocols.size() ? kExtensionProtocols[typeCode]
                                               : DIAX_IPV6_NEXT_HEADER_UNKNOWN;
}

HWX_STATUS DiaxAddIpV6ExtensionHeader(DIAX_PROTOCOL_HEADER* record, UINT32 dataLength,
                                      const UINT8* data, UINT32 typeCode) {
  if (record == nullptr || record->HeaderType != DIAX_PACKET_TYPE_IPV6)
    return HWX_STATUS_INVALID_PARAMETER;
  DIAX_PROTOCOL_OPTIONS& options = record->Options;
  const UINT32 bytes = ExtensionHeaderBytes(dataLength);
  // The length byte holds the data length, and the count the headers.
  if (dataLength > 0xFF || options.IpV6.ExtensionCount == 0xFF ||
      options.IpV6.ExtensionLength + bytes > DIAX_IPV6_EXTENSION_AREA_BYTES)
    return HWX_STATUS_NOT_ENOUGH_SPACE;

  options.IpV6.ExtensionsPresent = 1;
  UINT8* nextHeader = options.IpV6.ExtensionCount == 0
                          ? &record->Header[DIAX_IPV6_NEXT_HEADER_OFFSET]
                          : &options.IpV6.Extensions[_DiaxGetLastIpv6ExtensionHeaderOffset(record)];
  UINT8* header = options.IpV6.Extensions + options.IpV6.ExtensionLength;
  header[0] = *nextHeader;
  header[1] = static_cast<UINT8>(dataLength);
  if (data != nullptr)
    std::memcpy(header + 2, data, dataLength);
  else
    std::memset(header + 2, 0, dataLength);
  *nextHeader = _DiaxGetIpv6OptionTypeValue(typeCode);

  // Padding: one zero byte (Pad1), or a PadN option of the missing bytes.
  UINT8* padding = header + 2 + dataLength;
  const UINT32 missing = bytes - (dataLength + 2);
  std::memset(padding, 0, missing);
  if (missing > 1) {
    padding[0] = kPadNOption;
    padding[1] = static_cast<UINT8>(missing - 2);
  }
  ++options.IpV6.ExtensionCount;
  options.IpV6.ExtensionLength = static_cast<UINT16>(options.IpV6.ExtensionLength + bytes);
  record->HeaderLength += bytes;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// SCTP chunks.

UINT8 _DiaxGetSctpChunkTypeValue(UINT32 typeCode) {
  constexpr UINT32 kLastPlainType = 14;
  constexpr std::array<UINT8, 2> kFurtherTypes{kPadChunkType, 254};  // codes 15 and 16
  if (typeCode <= kLastPlainType) return static_cast<UINT8>(typeCode);
  const UINT32 further = typeCode - (kLastPlainType + 1);
  return further < kFurtherTypes.size() ? kFurtherTypes[further] : 255;
}

HWX_STATUS DiaxAddSctpChunk(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8 flags,
                            UINT32 typeCode, const UINT8* data, UINT32 dataLength) {
  DIAX_PACKET_INFO* store = StoreOf(node);
  if (store == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DIAX_PROTOCOL_HEADER* record = FirstSctpRecord(store);
  if (record == nullptr) return HWX_STATUS_INVALID_PARAMETER;

  const UINT8 type = _DiaxGetSctpChunkTypeValue(typeCode);
  const bool bare =
      std::find(kBareChunkTypes.begin(), kBareChunkTypes.end(), type) != kBareChunkTypes.end();
  const UINT32 payload = bare ? 0 : ChunkPayloadLength(parameters, data, dataLength);
  const UINT32 header = type == 0 ? kDataChunkHeaderBytes : kChunkHeaderBytes;
  const UINT32 bytes = RoundUp(header + payload, kSctpChunkAlignment);
  if (!ChunkFits(record->Options, bytes)) return HWX_STATUS_NOT_ENOUGH_SPACE;

  const UINT32 offset = record->Options.Sctp.ChunkLength;
  UINT8* chunk = record->Options.Sctp.Chunks + offset;
  std::memset(chunk, 0, bytes);
  chunk[0] = type;
  chunk[1] = flags;
  // A DATA chunk's length counts its padding; the others' do not.
  diax::SetHost16(chunk + 2, static_cast<UINT16>(type == 0 ? bytes : header + payload));
  if (data != nullptr)
    std::memcpy(chunk + header, data, std::min(payload, dataLength));
  else if (payload != 0)
    _DiaxBuildPacketData(node, static_cast<UINT16>(parameters->PacketFormat), chunk + header,
                         static_cast<UINT16>(payload), nullptr, 0);
  if (type == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET,
                        "ChunkOffset = %d, SctpFeatures->TotalChunkLength = %d\n", offset,
                        offset + bytes);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET_DETAIL, "Padding bytes = %d\n",
                        bytes - (header + payload));
  }
  CountChunk(record, bytes);
  return HWX_STATUS_SUCCESS;
}

void _DiaxAddSctpPaddingChunk(DIAX_PROTOCOL_HEADER* record, UINT32 sctpOffset, UINT8* frame,
                              UINT32* frameLength) {
  constexpr UINT32 kLeastFrame = 64;
  if (record == nullptr || frame == nullptr || frameLength == nullptr ||
      record->Options.Sctp.AddPaddingChunk != 1)
    return;
  *frameLength = std::max(*frameLength, kLeastFrame);
  const INT64 start = INT64{sctpOffset} + record->HeaderLength;
  const INT64 rest = INT64{*frameLength} - start;
  if (rest <= kChunkHeaderBytes) return;
  const UINT32 bytes = RoundUp(static_cast<UINT32>(rest) - kChunkHeaderBytes, kSctpChunkAlignment) +
                       kChunkHeaderBytes;
  if (!ChunkFits(record->Options, bytes) || start + bytes > DIAX_FRAME_BUFFER_BYTES) return;

  UINT8* chunk = frame + start;
  std::memset(chunk, 0, bytes);
  chunk[0] = kPadChunkType;
  diax::SetHost16(chunk + 2, static_cast<UINT16>(bytes));
  std::memcpy(record->Options.Sctp.Chunks + record->Options.Sctp.ChunkLength, chunk, bytes);
  *frameLength = static_cast<UINT32>(start) + bytes;
  CountChunk(record, bytes);
}

// ---------------------------------------------------------------------------
// Addresses.

UINT32 DiaxAddIpV4Address(const CHAR* text) {
  constexpr UINT32 kMostNumbers = 4;
  constexpr UINT32 kLargestNumber = 255;
  if (text == nullptr || *text == '\0' || *text == '.') return 0;
  UINT32 address = 0;
  const CHAR* token = text;
  for (UINT32 number = 0; number < kMostNumbers; ++number) {
    // A number is the decimal digits the token starts with (none: 0).
    UINT32 value = 0;
    for (const CHAR* digit = token; *digit >= '0' && *digit <= '9'; ++digit) {
      value = value * 10 + static_cast<UINT32>(*digit - '0');
      if (value > kLargestNumber) return 0;
    }
    address |= value << (8 * (kMostNumbers - 1 - number));
    token = std::strchr(token, '.');
    if (token == nullptr) break;
    ++token;
  }
  return address;
}
