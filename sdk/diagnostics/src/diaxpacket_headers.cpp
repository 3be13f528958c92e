// The default headers of the packet description store, the SCTP chunk
// templates and the adapter's CTS and SIA tag layouts.
#include "diaxpacket_headers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "diaxhlpr.h"
#include "diaxpacket_records.h"
#include "diaxpacket_data.h"

namespace {

using diax::SetHost16;
using diax::SetHost32;
using diax::SetHost64;

constexpr UINT8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Starts a record of the kind and length: everything else zero.
UINT8* Begin(DIAX_PROTOCOL_HEADER* record, UINT32 kind, UINT32 length) {
  // The clear has to run before the kind and length are stored, or it would wipe them. For the
  // same reason a builder sets header bytes and Options only after this call, and may leave out
  // the fields it wants zero.
  _DiaxClearProtocolHeader(record);
  record->HeaderType = kind;
  record->HeaderLength = length;
  return record->Header;
}

// The kind of the record inside the one at index; 0 for record 0.
UINT32 InnerKind(const DIAX_ADAPTER_NODE* node, UINT32 index) {
  // Records are stored innermost first, so the neighbour inside index is index - 1 and the one
  // outside is index + 1. The test keeps record 0 from reading before the array.
  return index == 0 ? 0 : node->PacketInfo->ProtocolHeaders[index - 1].HeaderType;
}

// Destination all ones and the node's MAC address as source.
void SetMacAddresses(const DIAX_ADAPTER_NODE* node, UINT8* header) {
  std::memcpy(header, kBroadcast, sizeof(kBroadcast));
  std::memcpy(header + 6, node->MacAddress, sizeof(node->MacAddress));
}

UINT64 Random64() {
  _DiaxSeedRandomNumberGenerator();
  UINT64 value = 0;
  // The standard promises only 15 random bits from rand(), so four draws are joined, 16 bits
  // apiece with the first on top. Draws of 1, 2, 3 and 4 give 0x0001000200030004.
  for (int part = 0; part < 4; ++part)
    value = value << 16 | (static_cast<UINT64>(std::rand()) & 0xFFFF);
  return value;
}

// ---------------------------------------------------------------------------
// Ethernet headers.

constexpr UINT16 kVlanTagType = 0x8100;
constexpr UINT16 kVlanOne = 1;
// The EtherType of IPv4. Both SNAP builders write it whatever the inner record is, as they ignore
// their index.
constexpr UINT16 kSnapType = 0x0800;
// Offset of the LLC bytes: two 6-byte addresses and the 2-byte length field come first. The next
// constant adds the 4 bytes of a VLAN tag.
constexpr UINT32 kSnapLlc = 14;
constexpr UINT32 kVlanSnapLlc = 18;
// Equals the LLC and SNAP bytes alone, 3 + 3 + 2, which fill bytes 18 to 25 of the 26-byte header;
// no payload is counted.
constexpr UINT16 kVlanSnapLengthUntilSet = 8;

void SetVlanFlags(DIAX_PROTOCOL_HEADER* record) {
  record->Options.Layer2.VlanFlags[0] = 1;
  record->Options.Layer2.VlanFlags[1] = 1;
}

// ---------------------------------------------------------------------------
// Transport ports by the inner kind: record 0 and the NFS records have
// theirs, other inner kinds leave them 0.

struct Ports {
  UINT32 Inner;
  UINT16 Source;
  UINT16 Destination;
};
constexpr UINT16 kNfsPort = 2049;

// Ports are written only on a match, so an inner kind without a row keeps the zeros left by Begin.
// The loop runs on after a match, which is harmless as long as a table holds one row per kind;
// with duplicates the last would win.
template <size_t N>
void SetPorts(const std::array<Ports, N>& table, UINT32 inner, UINT8* header) {
  for (const Ports& ports : table) {
    if (ports.Inner != inner) continue;
    SetHost16(header, ports.Source);
    SetHost16(header + 2, ports.Destination);
  }
}

// Kind 0 stands for "record 0".
constexpr std::array kTcpPorts{
    Ports{0, 1021, 1022},
    Ports{DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE, kNfsPort, 1022},
    Ports{DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST, 1021, kNfsPort},
};
// Over a VXLAN record the UDP header gets destination 1023; with the TCP table this inner kind has
// no row and would leave both ports 0.
constexpr std::array kUdpPorts{
    Ports{0, 1021, 1022},
    Ports{DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE, kNfsPort, 1022},
    Ports{DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST, 1021, kNfsPort},
    Ports{DIAX_PACKET_TYPE_VXLAN, 1021, 1023},
};
// Source and destination are swapped against the TCP and UDP tables: 1022 to 1021. The NFS port
// still replaces the sender's port for a read response and the receiver's for a write request.
constexpr std::array kSctpPorts{
    Ports{0, 1022, 1021},
    Ports{DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE, kNfsPort, 1021},
    Ports{DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST, 1022, kNfsPort},
};

// ---------------------------------------------------------------------------
// Tags.

constexpr UINT32 kCtsL2Offload = HWX_OFFLOAD_CTS_L2;
constexpr UINT32 kCtsL3Offload = HWX_OFFLOAD_CTS_L3;
constexpr UINT32 kSiaOffload = HWX_OFFLOAD_SIA;

// The adapter's answer for one tag kind; zeros when it has none.
struct TagLayout {
  // The zero defaults matter: if the query writes nothing, callers decode modes of 0 and a length
  // of 0 from them.
  UINT32 Low = 0;
  UINT32 High = 0;
  UINT32 SkipOffset = 0;
  UINT32 GreOffset = 0;
  UINT32 NibbleOffset = 0;
};

TagLayout QueryTagLayout(HWX_ADAPTER_HANDLE handle, UINT32 offload) {
  TagLayout layout;
  HwxGetCtsSiaHeaderInfo(handle, static_cast<HWX_OFFLOAD_CAPABILITIES>(offload), &layout.Low,
                         &layout.High, &layout.SkipOffset, &layout.GreOffset, &layout.NibbleOffset);
  return layout;
}

// The bits of mask in value, shifted down (nothing is left by 32 or more).
UINT32 Field(UINT32 value, UINT32 mask, UINT32 shift) {
  // The shift comes from the adapter, and shifting a 32-bit value by 32 or more is undefined in
  // C++, hence the test. The mask applies before the shift, so it names bits at their original
  // place: value 0x140000 with mask 0x7C0000 and shift 18 gives 5.
  return shift < 32 ? (value & mask) >> shift : 0;
}

// A tag length the adapter reported, or 0 with the error lines when it is
// beyond the most the tag holds.
UINT32 Bounded(UINT32 length, UINT32 most, const CHAR* error, const CHAR* value) {
  // The limit itself is accepted. The parameter value is a format string, not a number: it is
  // printed with length as its argument, so it must hold exactly one integer conversion.
  if (length <= most) return length;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "%s", error);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, value, length);
  return 0;
}

constexpr UINT32 kSiaGreModeBit = 0x10000;
constexpr UINT32 kSiaNibbleModeBit = 0x20000;
// Bits 18 to 22. With a shift of 18 the field reaches 31, so for the SIA skip only 30 and 31 are
// refused; a smaller shift from the adapter gives larger numbers, which the limits also catch.
constexpr UINT32 kTagLengthBits = 0x7C0000;  // SIA skip, CTS layer-2 command tag
// Bits 19 to 22, one bit fewer than the layer-2 field, so a shift of 19 gives at most 15.
constexpr UINT32 kCtsL3TagLengthBits = 0x780000;
constexpr UINT32 kMostSiaSkipLength = 29;
constexpr UINT32 kMostCtsL2TagLength = 31;
constexpr UINT32 kMostCtsL3TagLength = 15;

// Draws the number of VLAN tags of a tag header, 0-2; two switch the
// adapter's double VLAN tagging on, fewer off.
UINT8 DrawVlanTagCount(HWX_ADAPTER_HANDLE handle) {
  _DiaxSeedRandomNumberGenerator();
  const auto count = static_cast<UINT8>(std::rand() % 3);
  // The switch is written on each draw, also for 0 and 1, so the adapter's setting follows the tag
  // header built last. An earlier draw of two does not outlast a later draw of one.
  HwxEnableDoubleVlanTag(handle, count == 2);
  return count;
}

// Must follow Begin, which clears the record. What is stored is the 20-byte description, not the
// wire form, so HeaderLength does not depend on sizeof(tag).
void SetTagHeader(DIAX_PROTOCOL_HEADER* record, const DIAX_TAG_HEADER& tag) {
  std::memcpy(record->Header, &tag, sizeof(tag));
}

// A tag header of the node to the broadcast address.
DIAX_TAG_HEADER NewTagHeader(const DIAX_ADAPTER_NODE* node) {
  // Value initialisation zeroes the modes, counts and type words, so a builder sets only those its
  // tag kind uses; the layer-2 builder leaves GreMode and NibbleMode 0 this way.
  DIAX_TAG_HEADER tag{};
  std::memcpy(tag.SourceAddress, node->MacAddress, sizeof(tag.SourceAddress));
  std::memcpy(tag.DestinationAddress, kBroadcast, sizeof(kBroadcast));
  return tag;
}

constexpr UINT32 kCtsL3Marker = 0x02DA5487;

// ---------------------------------------------------------------------------
// RPC.

constexpr std::array<UINT32, 5> kRpcCallWords{0, 2, 100963, 4, 38};
constexpr std::array<UINT32, 2> kRpcReplyWords{0, 1};

}  // namespace

// ---------------------------------------------------------------------------
// Ethernet.

void _DiaxBuildDefaultLlcHeader(UINT8* llc) {
  // DSAP and SSAP 0xAA announce a SNAP header and 0x03 marks unnumbered information. Only these
  // three bytes are written; the SNAP builders get their zero OUI from the cleared record.
  llc[0] = 0xAA;
  llc[1] = 0xAA;
  llc[2] = 0x03;
}

void _DiaxBuildDefaultEthIIHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index) {
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_ETH_II, 14);
  SetMacAddresses(node, header);
  // The EtherType is looked up from the list, so the inner record must already be in place when
  // this header is built.
  SetHost16(header + DIAX_ETH_TYPE_OFFSET, _DiaxGetHigherProtocolValueEthII(node, index));
  // Of the Ethernet builders only this one asks for padding; the others leave the option 0.
  record->Options.Layer2.PadToMinimum = 1;
}

void _DiaxBuildDefaultEth8023SnapHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                        UINT32) {
  // 22 bytes are 14 for the addresses and length field, 3 LLC, 3 OUI and 2 type. The length field
  // at 12 and the OUI at 17 to 19 stay zero.
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_ETH_SNAP, 22);
  SetMacAddresses(node, header);
  _DiaxBuildDefaultLlcHeader(header + kSnapLlc);
  SetHost16(header + 20, kSnapType);
}

void _DiaxBuildDefaultVLanTaggedEthIIHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                            UINT32 index) {
  // 18 bytes are the plain 14-byte header plus a 4-byte VLAN tag. The tag's type takes the usual
  // EtherType place and the inner protocol's type moves behind the tag.
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_VLAN_ETH_II, 18);
  SetMacAddresses(node, header);
  SetHost16(header + DIAX_ETH_TYPE_OFFSET, kVlanTagType);
  SetHost16(header + DIAX_VLAN_TAG_OFFSET, kVlanOne);
  SetHost16(header + DIAX_VLAN_INNER_TYPE_OFFSET, _DiaxGetHigherProtocolValueEthII(node, index));
  SetVlanFlags(record);
}

void _DiaxBuildDefaultVLanTaggedEthSnapHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                              UINT32) {
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_VLAN_ETH_SNAP, 26);
  SetMacAddresses(node, header);
  SetHost16(header + DIAX_ETH_TYPE_OFFSET, kVlanTagType);
  SetHost16(header + DIAX_VLAN_TAG_OFFSET, kVlanOne);
  SetHost16(header + DIAX_VLAN_INNER_TYPE_OFFSET, kVlanSnapLengthUntilSet);
  _DiaxBuildDefaultLlcHeader(header + kVlanSnapLlc);
  SetHost16(header + 24, kSnapType);
  SetVlanFlags(record);
}

void _DiaxBuildDefaultEth8023RawHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                       UINT32) {
  // Begin is evaluated first as the argument, so the addresses land in a cleared record. The
  // length field behind them stays 0.
  SetMacAddresses(node, Begin(record, DIAX_PACKET_TYPE_8023_RAW, 14));
}

void _DiaxBuildDefaultEth8023LlcHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                       UINT32) {
  // 17 bytes: the 14-byte 802.3 header and the three LLC bytes, with no OUI or type behind them.
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_8023_LLC, 17);
  SetMacAddresses(node, header);
  _DiaxBuildDefaultLlcHeader(header + kSnapLlc);
}

// ---------------------------------------------------------------------------
// IP.

void _DiaxBuildDefaultIpV4Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                 UINT32 index) {
  // Version 4, a header length of 5 words (20 bytes) and a zero type of service.
  constexpr UINT16 kVersionIhlTos = 0x4500;
  constexpr UINT16 kTtl = 255;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_IPV4, 20);
  SetHost16(header, kVersionIhlTos);
  // Counts the header alone; no payload is included.
  SetHost16(header + DIAX_IPV4_TOTAL_LENGTH_OFFSET, 20);
  // TTL and protocol share one 16-bit host-order word and so are written together. With TCP
  // inside, 255 << 8 | 6 gives 0xFF06.
  SetHost16(header + DIAX_IPV4_TTL_PROTOCOL_OFFSET,
            static_cast<UINT16>(kTtl << 8 | _DiaxGetHigherProtocolValueIpV4(node, index)));
  SetHost32(header + 12, 0xC0A80001);  // 192.168.0.1
  SetHost32(header + 16, 0xFFFFFFFF);
  // The checksum field itself stays 0; this option asks for it to be inserted.
  record->Options.IpV4.InsertChecksum = 1;
}

void _DiaxBuildDefaultIpV6Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                 UINT32 index) {
  constexpr UINT16 kPayloadLengthUntilSet = 6;
  constexpr UINT8 kHopLimit = 64;
  constexpr UINT16 kSourcePrefix = 0x2001;  // 2001::
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_IPV6, DIAX_IPV6_HEADER_BYTES);
  // Version 6 in the top four bits, with traffic class and flow label 0.
  SetHost32(header, 0x60000000);
  SetHost16(header + 4, kPayloadLengthUntilSet);
  header[DIAX_IPV6_NEXT_HEADER_OFFSET] = _DiaxGetHigherProtocolValueIpV6(node, index);
  header[7] = kHopLimit;
  // Only the first two of the 16 source bytes are set; bytes 10 to 23 keep their zeros and
  // complete the address 2001::.
  SetHost16(header + 8, kSourcePrefix);
  std::memset(header + 24, 0xFF, 16);
}

void _DiaxBuildDefaultIpSecAhHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                    UINT32 index) {
  // AH gives its length in 32-bit words minus 2: 36 / 4 - 2 = 7. Changing the 36 below means
  // changing this too.
  constexpr UINT8 kPayloadLength = 7;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_IPSEC_AH, 36);
  // The IPv4 lookup serves under IPv6 as well, because both use the same protocol number space for
  // the next header.
  header[0] = _DiaxGetHigherProtocolValueIpV4(node, index);
  header[1] = kPayloadLength;
  SetHost32(header + 4, 1);  // SPI
  SetHost32(header + 8, node->PacketInfo->PacketSequenceNumber);
  // Random bytes fill 12 to 19; the 16 bytes from 20 to 35 stay zero.
  SetHost64(header + 12, Random64());
}

void _DiaxBuildDefaultIpSecEspHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                     UINT32) {
  // SPI, sequence number and 8 random bytes. ESP carries its next-header value in the trailer
  // behind the payload, so nothing here depends on the inner record and the index is ignored.
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_IPSEC_ESP, 16);
  SetHost32(header, 1);  // SPI
  SetHost32(header + 4, node->PacketInfo->PacketSequenceNumber);
  SetHost64(header + 8, Random64());
}

void _DiaxBuildDefaultIcmpV4EchoHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                       UINT32) {
  constexpr UINT8 kEchoRequest = 8;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_ICMPV4_ECHO, 8);
  header[0] = kEchoRequest;
  // The echo sequence number is the low half of the store's TCP sequence number: 0x12345678 gives
  // 0x5678. Checksum and identifier stay 0.
  SetHost16(header + 6, static_cast<UINT16>(node->PacketInfo->TcpSequenceNumber));
  record->Options.DefaultFlag = 1;
}

// ---------------------------------------------------------------------------
// Transport.

void _DiaxBuildDefaultTcpHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index) {
  // The top four bits hold the header length in 32-bit words, 5 for 20 bytes; the flag bits are
  // all 0.
  constexpr UINT16 kDataOffsetFive = 0x5000;
  constexpr UINT16 kWindow = 0xFFFF;
  constexpr UINT32 kCoalescingMss = 600;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_TCP, 20);
  SetPorts(kTcpPorts, InnerKind(node, index), header);
  SetHost32(header + 4, node->PacketInfo->TcpSequenceNumber);
  SetHost16(header + DIAX_TCP_OFFSET_FLAGS_OFFSET, kDataOffsetFive);
  SetHost16(header + 14, kWindow);
  HWX_TSO_INFO tso{};
  // The MSS has two sources. With the RSC bit set in the offload mode it is fixed at 600;
  // otherwise it comes from the adapter's TSO parameters, and tso starts zeroed so that an MSS the
  // call does not fill in is 0.
  if ((HwxGetOffloadMode(node->AdapterHandle) & HWX_OFFLOAD_RSC) != 0)
    tso.Mss = kCoalescingMss;
  else
    HwxGetTsoParams(node->AdapterHandle, &tso);
  record->Options.Tcp.Mss = tso.Mss;
}

void _DiaxBuildDefaultUdpHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index) {
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_UDP, 8);
  SetPorts(kUdpPorts, InnerKind(node, index), header);
  // The UDP length covers the 8-byte header only, as no payload is counted here.
  SetHost16(header + 4, 8);
  record->Options.Udp.FullChecksum = 1;
}

void _DiaxBuildDefaultSctpHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                 UINT32 index) {
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_SCTP, DIAX_SCTP_HEADER_BYTES);
  SetPorts(kSctpPorts, InnerKind(node, index), header);
  _DiaxSeedRandomNumberGenerator();
  // rand() is never negative, so the top bit of the tag is always 0.
  SetHost32(header + 4, static_cast<UINT32>(std::rand()));  // verification tag
  record->Options.Sctp.DefaultFlag = 1;
}

// ---------------------------------------------------------------------------
// Time synchronisation and tunnels.

void _DiaxBuildDefaultPtpV2Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index) {
  // Type 1 is Delay_Req in PTP.
  constexpr UINT8 kMessageType = 1;
  constexpr UINT16 kSequenceId = 0xABCD;
  _DiaxBuildFormattedPtpV2Header(node, record, index, kMessageType, kSequenceId);
}

void _DiaxBuildFormattedPtpV2Header(DIAX_ADAPTER_NODE*, DIAX_PROTOCOL_HEADER* record, UINT32,
                                    UINT8 messageType, UINT16 sequenceId) {
  constexpr UINT8 kVersion = 2;
  constexpr std::array<UINT8, 8> kClockIdentity{0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  constexpr UINT16 kPortNumber = 0x0140;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_PTPV2, 34);
  // The whole byte is written, though PTPv2 keeps the message type in its low four bits; a caller
  // can thus set the upper four as well.
  header[0] = messageType;
  header[1] = kVersion;
  // The source port identity is the 8-byte clock identity at 20 followed by the port number at 28.
  // The message length at bytes 2 and 3 is left 0.
  std::memcpy(header + 20, kClockIdentity.data(), kClockIdentity.size());
  SetHost16(header + 28, kPortNumber);
  SetHost16(header + 30, sequenceId);
}

void _DiaxBuildDefaultGreHeader(DIAX_ADAPTER_NODE*, DIAX_PROTOCOL_HEADER* record, UINT32) {
  // The key-present bit is what makes this header 8 bytes rather than 4; clearing it would call
  // for dropping the key and shortening the record.
  constexpr UINT16 kKeyPresent = 0x2000;
  // Says that a whole Ethernet frame follows, whatever the inner record is.
  constexpr UINT16 kTransparentEthernet = 0x6558;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_GRE, 8);
  SetHost16(header, kKeyPresent);
  SetHost16(header + 2, kTransparentEthernet);
  header[6] = 0x01;  // key 00 00 01 00
}

void _DiaxBuildDefaultVxlanHeader(DIAX_ADAPTER_NODE*, DIAX_PROTOCOL_HEADER* record, UINT32) {
  // The flag that marks the VNI as valid. The VNI takes bytes 4 to 6, so the 1 in byte 6 is its
  // lowest byte and byte 7 is reserved.
  constexpr UINT8 kVniValid = 0x08;
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_VXLAN, 8);
  header[0] = kVniValid;
  header[6] = 0x01;  // VNI 00 00 01
}

// ---------------------------------------------------------------------------
// RPC and NFS.

void _DiaxBuildDefaultRpcRequestHeader(DIAX_PROTOCOL_HEADER* record) {
  // There is no Begin here, so the caller must have cleared the record and set its kind; this
  // writes only five words and the two lengths. The words are in host order.
  for (size_t word = 0; word < kRpcCallWords.size(); ++word)
    SetHost32(record->Header + 4 * word, kRpcCallWords[word]);
  SetHost32(record->Header + DIAX_RPC_CALL_CREDENTIAL_LENGTH, 0);
  SetHost32(record->Header + DIAX_RPC_CALL_VERIFIER_LENGTH, 0);
}

void _DiaxBuildDefaultRpcResponseHeader(DIAX_PROTOCOL_HEADER* record) {
  for (size_t word = 0; word < kRpcReplyWords.size(); ++word)
    SetHost32(record->Header + 4 * word, kRpcReplyWords[word]);
  SetHost32(record->Header + DIAX_RPC_REPLY_BODY_LENGTH, 0);
}

void _DiaxBuildDefaultNfsV4WriteRequestHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                              UINT32 index) {
  // The order matters. Begin stores the kind with a temporary length of 0, the RPC call then sets
  // its credential and verifier lengths, and only then can the length function read them. It reads
  // the store at index, so record must be that very entry.
  Begin(record, DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST, 0);
  _DiaxBuildDefaultRpcRequestHeader(record);
  record->HeaderLength = _DiaxGetLengthOfRpcHeader(node, index) + sizeof(DIAX_NFSV4_WRITE_BODY);
}

void _DiaxBuildDefaultNfsV4ReadResponseHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                              UINT32 index) {
  Begin(record, DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE, 0);
  _DiaxBuildDefaultRpcResponseHeader(record);
  // With an empty body the RPC part is 20 bytes, or 24 if the record at index + 1 is already TCP,
  // and the read body is added to it.
  record->HeaderLength = _DiaxGetLengthOfRpcHeader(node, index) + sizeof(DIAX_NFSV4_READ_BODY);
}

UINT32 _DiaxGetLengthOfRpcHeader(DIAX_ADAPTER_NODE* node, UINT32 index) {
  // The function reads the record at index + 1, so the last slot of the array is refused along
  // with anything beyond it.
  constexpr UINT32 kLastIndexWithNextOuter = DIAX_MAX_PROTOCOL_HEADERS - 2;
  if (node == nullptr || node->PacketInfo == nullptr || index > kLastIndexWithNextOuter) return 0;
  const DIAX_PROTOCOL_HEADER& record = node->PacketInfo->ProtocolHeaders[index];
  UINT32 length = 0;
  if (record.HeaderType == DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST) {
    const UINT32 c = diax::Host32(record.Header + DIAX_RPC_CALL_CREDENTIAL_LENGTH);
    const UINT32 v = diax::Host32(record.Header + DIAX_RPC_CALL_VERIFIER_LENGTH);
    length = c + v + (c & 3) + (v & 3) + 28;
  } else if (record.HeaderType == DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE) {
    const UINT32 b = diax::Host32(record.Header + DIAX_RPC_REPLY_BODY_LENGTH);
    length = b + 2 * (b & 3) + 20;
  }
  const bool overTcp =
      node->PacketInfo->ProtocolHeaders[index + 1].HeaderType == DIAX_PACKET_TYPE_TCP;
  // The mark is added only to a real RPC length, so a record of another kind answers 0 under TCP
  // too, not the size of the mark.
  return length != 0 && overTcp ? length + DIAX_RPC_RECORD_MARK_BYTES : length;
}

// ---------------------------------------------------------------------------
// Tags.

DIAX_TAG_HEADER _DiaxGetTagHeader(const DIAX_PROTOCOL_HEADER* record) {
  // Copies the bytes out, because Header is a plain byte array. The result is detached from the
  // record: changes to it need to be copied back.
  DIAX_TAG_HEADER tag;
  std::memcpy(&tag, record->Header, sizeof(tag));
  return tag;
}

HWX_STATUS _DiaxGetSiaHeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32* greMode, UINT32* nibbleMode,
                                 UINT32* skipLength) {
  // All three answers come from the low word. The shifts are the adapter's, the masks are fixed,
  // and an overlong skip length is zeroed while the status still reports success, so callers
  // cannot tell it from a real 0.
  const TagLayout layout = QueryTagLayout(handle, kSiaOffload);
  *greMode = Field(layout.Low, kSiaGreModeBit, layout.GreOffset);
  *nibbleMode = Field(layout.Low, kSiaNibbleModeBit, layout.NibbleOffset);
  *skipLength = Bounded(Field(layout.Low, kTagLengthBits, layout.SkipOffset), kMostSiaSkipLength,
                        "Error: SIA Skip Length exceed the maximum allowed. Set it to zero to "
                        "prevent a crash\n",
                        "SiaSkipLength = %d\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxGetCtsL2HeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32* tagLength,
                                   UINT32* etherType) {
  // The tag length comes from the low word, the EtherType from the lower half of the high word.
  const TagLayout layout = QueryTagLayout(handle, kCtsL2Offload);
  *tagLength = Bounded(Field(layout.Low, kTagLengthBits, layout.SkipOffset), kMostCtsL2TagLength,
                       "Error: CTSL2 CMD Tag Length exceed the maximum allowed. Set it to zero to "
                       "prevent a crash\n",
                       "CmdTagLength = %d\n");
  *etherType = layout.High & 0xFFFF;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxGetCtsL3HeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32* tagLength,
                                   UINT32* highLowByte, UINT32* lowValue) {
  // Here the length sits in the high word, unlike the other two tags, and the low word is handed
  // over whole as data for the header.
  const TagLayout layout = QueryTagLayout(handle, kCtsL3Offload);
  *tagLength =
      Bounded(Field(layout.High, kCtsL3TagLengthBits, layout.SkipOffset), kMostCtsL3TagLength,
              "Error: CTSL3 CMD Tag Length exceed the maximum allowed. Set it to zero to "
              "prevent a crash\n",
              "CmdTagLength = %d,\n");
  *highLowByte = layout.High & 0xFF;
  *lowValue = layout.Low;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxUpdateSiaHeaderInfo(HWX_ADAPTER_HANDLE handle, UINT32 vlanId, UINT32 typeWord,
                                    UINT32 greWord) {
  const TagLayout old = QueryTagLayout(handle, kSiaOffload);
  // The top four bits are kept, the VLAN id goes to bits 16 to 27 and the type word below it: VLAN
  // 100 with 0x8847 gives 0x00648847 over kept bits of 0. An id above 4095 or a type word above 16
  // bits would run into its neighbour.
  const UINT32 high = (old.High & 0xF0000000) | vlanId << 16 | typeWord;
  // The upper half must survive, since the SIA mode bits and skip length are read from it; greWord
  // therefore has to fit in 16 bits.
  const UINT32 low = (old.Low & 0xFFFF0000) | greWord;
  HwxUpdateSiaHeaderInfo(handle, low, high);
  return HWX_STATUS_SUCCESS;
}

void _DiaxBuildDefaultSiaHeader(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 index) {
  constexpr UINT32 kGreWordBytes = 4;
  UINT32 greMode = 0, nibbleMode = 0, skipLength = 0;
  _DiaxGetSiaHeaderInfo(node->AdapterHandle, &greMode, &nibbleMode, &skipLength);
  DIAX_TAG_HEADER tag = NewTagHeader(node);
  tag.VlanTagCount = DrawVlanTagCount(node->AdapterHandle);
  tag.GreMode = greMode != 0;
  tag.NibbleMode = nibbleMode != 0;
  // The cast loses nothing, because the query has already limited the length to 29.
  tag.TagWordCount = static_cast<UINT8>(skipLength);
  tag.InnerType = _DiaxGetHigherProtocolValueCtsSia(node, index);

  // 14 covers two addresses and the type word; each VLAN tag adds 4 and each skip word 2. One VLAN
  // tag and a skip length of 2, without GRE and with the inner type, take 14 + 4 + 4 + 2 = 24
  // bytes.
  UINT32 length = 14 + 4 * tag.VlanTagCount + 2 * skipLength;
  UINT16 greWord = 0;
  if (tag.GreMode != 0) {
    // The IP header placed in the tag matches the inner packet's version, so IPv4 inside adds 4 +
    // 20 bytes; any other inner kind is counted with the IPv6 size.
    const bool innerIpV4 = InnerKind(node, index) == DIAX_PACKET_TYPE_IPV4;
    length += kGreWordBytes + (innerIpV4 ? 20 : DIAX_IPV6_HEADER_BYTES);
    // In GRE mode an IP header follows the type word, so that word carries the inner type and the
    // SIA protocol moves to the GRE word. Otherwise the GRE word is programmed as 0.
    tag.TypeWord = tag.InnerType;
    greWord = DIAX_SIA_GRE_PROTOCOL;
  } else {
    tag.TypeWord = DIAX_SIA_TYPE_WORD;
  }
  if (tag.NibbleMode == 0) length += 2;
  // The adapter is told the same type word that goes into the record, so the two must change
  // together. The id is 0 without VLAN tags and 100 with one or two.
  _DiaxUpdateSiaHeaderInfo(node->AdapterHandle, tag.VlanTagCount > 0 ? DIAX_TAG_VLAN_ID : 0,
                           tag.TypeWord, greWord);
  Begin(record, DIAX_PACKET_TYPE_SIA, length);
  SetTagHeader(record, tag);
}

void _DiaxBuildDefaultCtsL2Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index) {
  UINT32 tagLength = 0, etherType = 0;
  _DiaxGetCtsL2HeaderInfo(node->AdapterHandle, &tagLength, &etherType);
  DIAX_TAG_HEADER tag = NewTagHeader(node);
  tag.VlanTagCount = DrawVlanTagCount(node->AdapterHandle);
  tag.TagWordCount = static_cast<UINT8>(tagLength);
  tag.TypeWord = static_cast<UINT16>(etherType);
  tag.InnerType = _DiaxGetHigherProtocolValueCtsSia(node, index);
  // 16 covers two addresses, the type word and the inner type, which this tag always has. One VLAN
  // tag and 3 tag words take 16 + 4 + 6 = 26 bytes.
  Begin(record, DIAX_PACKET_TYPE_CTS_L2, 16 + 4 * tag.VlanTagCount + 2 * tagLength);
  SetTagHeader(record, tag);
}

void _DiaxBuildDefaultCtsL3Header(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                  UINT32 index) {
  UINT32 tagLength = 0, highLowByte = 0, lowValue = 0;
  _DiaxGetCtsL3HeaderInfo(node->AdapterHandle, &tagLength, &highLowByte, &lowValue);
  // The length query caps tagLength at 15, so the header is at most 16 + 60 = 76 bytes.
  UINT8* header = Begin(record, DIAX_PACKET_TYPE_CTS_L3, 16 + 4 * tagLength);
  SetHost32(header, lowValue);
  SetHost32(header + 4, kCtsL3Marker);
  // Moves the byte to the top of the 64-bit word in two steps: 0x12 gives 0x1200000002DA5487. The
  // cast before the second shift is needed, as a 32-bit value cannot be shifted by 32.
  SetHost64(header + 8, static_cast<UINT64>(highLowByte << 24) << 32 | kCtsL3Marker);
  for (UINT32 word = 0; word < tagLength; ++word) {
    // Word 0 carries the inner protocol in its top byte and 1 at the bottom, so TCP gives
    // 0x06000001; later words hold their own index. With a tagLength of 0 no protocol is written
    // at all. Widening to UINT32 first keeps protocols of 128 and up from overflowing a signed
    // shift.
    const UINT32 value =
        word == 0 ? UINT32{_DiaxGetHigherProtocolValueIpV4(node, index)} << 24 | 1 : word;
    SetHost32(header + 16 + 4 * word, value);
  }
}

UINT32 _DiaxGetCtsSiaHeaderLength(DIAX_ADAPTER_NODE* node, UINT32 offloadBits) {
  struct TagKind {
    UINT32 Offload;
    UINT32 Kind;
  };
  // Ties each offload bit to its record kind; a new tag kind needs a row here to be found by the
  // search below.
  static constexpr std::array kTagKinds{TagKind{kCtsL2Offload, DIAX_PACKET_TYPE_CTS_L2},
                                        TagKind{kCtsL3Offload, DIAX_PACKET_TYPE_CTS_L3},
                                        TagKind{kSiaOffload, DIAX_PACKET_TYPE_SIA}};
  if (node == nullptr || node->PacketInfo == nullptr) return 0;
  const auto selected = [offloadBits](UINT32 kind) {
    return std::any_of(kTagKinds.begin(), kTagKinds.end(), [&](const TagKind& tag) {
      return tag.Kind == kind && (offloadBits & tag.Offload) != 0;
    });
  };
  const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(node->PacketInfo);
  // The search runs from the innermost record outward and stops at the first match, so of two
  // selected tags the inner one gives the length. With no offload bits set nothing matches.
  for (UINT32 index = 0; index < count; ++index)
    if (selected(node->PacketInfo->ProtocolHeaders[index].HeaderType))
      return node->PacketInfo->ProtocolHeaders[index].HeaderLength;
  return 0;
}

HWX_STATUS _DiaxSetDestinationAddress(const UINT8* address, UINT8* frame) {
  std::memcpy(frame, address, 6);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// FCoE.

void _DiaxBuildDefaultFcoeFrame(DIAX_ADAPTER_NODE* node, DIAX_PROTOCOL_HEADER* record,
                                UINT32 packetType) {
  constexpr UINT16 kVlanTag = 0x8100;
  constexpr UINT16 kFcoeEtherType = 0x8906;
  constexpr UINT8 kStartOfFrameFirst = 14;   // packet types 10 and 11
  constexpr UINT8 kStartOfFrameSecond = 13;  // packet types 22 and 23
  constexpr UINT32 kOptionalHeader = 56;
  constexpr UINT32 kOptionalHeaderBytes = 64;
  constexpr UINT32 kOptionalHeaderMarks = 5;  // leading and trailing bytes set to 1
  constexpr UINT8 kEndOfFrame = 0x42;
  // Two independent choices are made from the packet type: 10 and 22 are the 128-byte form, while
  // 10 and 11 take the first start-of-frame value. Type 22 is therefore long with start-of-frame
  // 13.
  const bool longForm =
      packetType == DIAX_PACKET_TYPE_FCOE_128 || packetType == DIAX_PACKET_TYPE_FCOE_128_SECOND;
  UINT8* header = Begin(record, packetType, longForm ? 128 : 64);
  std::memcpy(header, kBroadcast, sizeof(kBroadcast));
  // A null node is allowed here: the source address stays zero and the sequence number is taken as
  // 0.
  if (node != nullptr) std::memcpy(header + 6, node->MacAddress, 6);
  SetHost16(header + 12, kVlanTag);
  SetHost16(header + 14, 1);  // VLAN 1
  SetHost16(header + 16, kFcoeEtherType);
  const bool first =
      packetType == DIAX_PACKET_TYPE_FCOE_128 || packetType == DIAX_PACKET_TYPE_FCOE_64;
  header[31] = first ? kStartOfFrameFirst : kStartOfFrameSecond;
  // One word packs two fields: the top byte 0x06 is R_CTL and the lower 24 bits, 0x000022, are
  // D_ID. The next two words are split the same way.
  SetHost32(header + 32, 0x06000022);  // R_CTL, D_ID
  SetHost32(header + 36, 0x00000011);  // CS_CTL, S_ID
  SetHost32(header + 40, 0x00290000);  // TYPE, F_CTL
  header[44] = 0xFF;                   // SEQ_ID
  const UINT32 sequence =
      node != nullptr && node->PacketInfo != nullptr ? node->PacketInfo->PacketSequenceNumber : 0;
  // A sequence number of 1 gives SEQ_CNT 0, and 0 wraps to 0xFFFF, which is also the value without
  // a node or store.
  SetHost16(header + 46, static_cast<UINT16>(sequence - 1));  // SEQ_CNT
  SetHost16(header + 48, 0x0250);                             // OX_ID
  SetHost16(header + 50, 0x0350);                             // RX_ID
  if (longForm) {
    // Marks both ends of the 64-byte area: bytes 56 to 60 here and, from 56 + 64 - 5 = 115, bytes
    // 115 to 119 next. The bytes between stay 0.
    std::memset(header + kOptionalHeader, 1, kOptionalHeaderMarks);
    std::memset(header + kOptionalHeader + kOptionalHeaderBytes - kOptionalHeaderMarks, 1,
                kOptionalHeaderMarks);
  }
  // In the long form the optional area ends at 119 and the four CRC bytes precede this one. The
  // same offset is used for the 64-byte form, so Header must have room past that form's length.
  header[124] = kEndOfFrame;
  record->Options.Fcoe.InsertHeaderCrc = 1;
  record->Options.Fcoe.LongForm = longForm;
}

// ---------------------------------------------------------------------------
// SCTP chunk templates.

UINT16 _DiaxBuildDefaultSctpInitChunk(UINT8* chunk) {
  constexpr UINT16 kInitBytes = 20;
  // The clear supplies the zero chunk flags and the zero initial TSN at bytes 16 to 19, which no
  // line below writes.
  std::memset(chunk, 0, kInitBytes);
  chunk[0] = 1;  // INIT
  SetHost16(chunk + 2, 16);
  SetHost32(chunk + 4, 0x09080705);  // initiate tag
  SetHost32(chunk + 8, 512);         // a_rwnd
  SetHost16(chunk + 12, 1);          // outbound streams
  SetHost16(chunk + 14, 1);          // inbound streams
  return kInitBytes;
}

UINT16 _DiaxBuildDefaultSctpShutdownCompleteChunk(UINT8* chunk) {
  constexpr UINT16 kShutdownCompleteBytes = 4;
  chunk[0] = 14;  // SHUTDOWN COMPLETE
  // The T flag of this chunk. All four bytes are written one by one, so no clear is needed.
  chunk[1] = 1;
  SetHost16(chunk + 2, 0);
  return kShutdownCompleteBytes;
}

UINT16 _DiaxBuildDefaultSctpPayloadChunk(UINT8* chunk, UINT16 payloadLength) {
  constexpr UINT32 kDataHeaderBytes = 16;
  // Besides the TSN, stream and protocol fields, this sets chunk[0] to 0, the type number of DATA;
  // only the flags are written explicitly.
  std::memset(chunk, 0, kDataHeaderBytes);
  chunk[1] = 7;  // DATA, first and last fragment, unordered
  const auto length = static_cast<UINT16>(payloadLength + kDataHeaderBytes - 4);
  SetHost16(chunk + 2, length);
  _DiaxBuildPacketData(nullptr, 1, chunk + kDataHeaderBytes, payloadLength, nullptr, 0);
  // The answer is the full space used, header and payload: 100 payload bytes give a length field
  // of 112 and an answer of 116. The buffer must hold that much, and a payload above 65519 bytes
  // no longer fits the 16-bit answer.
  return static_cast<UINT16>(length + 4);
}
