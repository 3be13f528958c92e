// The build-and-validate operations: one rule row per header kind (when its
// rules apply, what they check, how the header is written) and the
// operations over them.
#include "diaxpacket_write.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxpacket_records.h"
#include "diaxpacket_data.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_order.h"

namespace {

using diax::Host16;
using diax::Host32;
using diax::SetBig16;
using diax::SetHost32;

// What a rule sees around the record.
struct Around {
  const DIAX_PACKET_INFO* Store;
  DIAX_ADAPTER_NODE* Node;
  UINT32 Count;                           // headers in the list
  // The innermost record also has index 0, so this value alone does not tell whether the record
  // was found.
  UINT32 Index;                           // the record's place (0 when not in the list)
  // Null for the innermost record and for one outside the list.
  const DIAX_PROTOCOL_HEADER* Inner;      // the record just inside it
  // Goes by kind and not by record: with two headers of one kind, both see the neighbour of the
  // inner one. Null when that first record is the outermost or the list has none of the kind.
  const DIAX_PROTOCOL_HEADER* NextOuter;  // the one after the first record of the kind
  // The version the context held before this header's write, so the value left by an IP header
  // written earlier; the IPv4 and IPv6 writes set it.
  UINT8 IpVersion;
};

// Gathers the surroundings once, so that the checks and writes need not walk the list for their
// neighbours. The context's node and its store must not be null; BuildAndValidate tests both
// first.
Around Survey(const DIAX_PROTOCOL_HEADER* record, UINT32 kind,
              const DIAX_HEADER_WRITE_CONTEXT& context) {
  Around around{};
  around.Node = context.Node;
  around.Store = context.Node->PacketInfo;
  around.Count = _DiaxGetNumberOfProtocolHeadersAdded(around.Store);
  around.IpVersion = context.IpVersion;
  const DIAX_PROTOCOL_HEADER* records = around.Store->ProtocolHeaders;
  // The record is found by address, not by content, so a copy of a listed record counts as outside
  // the list.
  for (UINT32 index = 0; index < around.Count; ++index)
    if (&records[index] == record) around.Index = index;
  if (around.Index > 0) around.Inner = &records[around.Index - 1];
  for (UINT32 index = 0; index < around.Count; ++index) {
    if (records[index].HeaderType != kind) continue;
    if (index + 1 < around.Count) around.NextOuter = &records[index + 1];
    break;
  }
  return around;
}

bool IsOneOf(UINT32 value, std::initializer_list<UINT32> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}
// A null record matches no kind, so rules can pass a missing neighbour straight in.
bool KindIsOneOf(const DIAX_PROTOCOL_HEADER* record, std::initializer_list<UINT32> kinds) {
  return record != nullptr && IsOneOf(record->HeaderType, kinds);
}

// The general answer of a broken rule. Some rules answer HWX_STATUS_INVALID_PARAMETER or the
// header-type code instead, so callers can tell these cases apart.
HWX_STATUS Failed() { return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION); }
HWX_STATUS PassesOr(bool passes, HWX_STATUS failure) {
  return passes ? HWX_STATUS_SUCCESS : failure;
}
HWX_STATUS PassesOrFails(bool passes) { return passes ? HWX_STATUS_SUCCESS : Failed(); }

// ---------------------------------------------------------------------------
// The rules.

constexpr UINT32 kIpV4 = DIAX_PACKET_TYPE_IPV4;
constexpr UINT32 kIpV6 = DIAX_PACKET_TYPE_IPV6;
constexpr UINT32 kAh = DIAX_PACKET_TYPE_IPSEC_AH;
constexpr UINT32 kEsp = DIAX_PACKET_TYPE_IPSEC_ESP;
constexpr UINT32 kCtsL3 = DIAX_PACKET_TYPE_CTS_L3;
constexpr UINT16 kDiagnosticEtherType = 0x8888;
constexpr UINT32 kMost8023Length = 1500;
constexpr UINT32 kMostLlcLength = 1497;
constexpr UINT16 kVlanIdMask = 0x0FFF;
constexpr UINT16 kLeastVlanId = 1;
constexpr UINT16 kMostVlanId = 4094;

bool IsIpVersion(UINT8 version) { return version == 4 || version == 6; }

// An EtherType that a header may carry: an IP or PTP type, or the test
// frames' own type when it is the only header.
bool EtherTypeCarried(UINT16 type, const Around& around, std::initializer_list<UINT32> types) {
  return IsOneOf(type, types) || (type == kDiagnosticEtherType && around.Count == 1);
}

// The mask drops the priority bits above the 12-bit identifier: a tag word of 0x6005 is VLAN 5.
// Identifiers 0 and 4095 are refused.
bool VlanIdValid(const UINT8* header) {
  const UINT16 id = Host16(header + DIAX_VLAN_TAG_OFFSET) & kVlanIdMask;
  return id >= kLeastVlanId && id <= kMostVlanId;
}

// With more than one header, the record inside is IPv4 or IPv6.
bool CarriesIp(const Around& around) {
  return around.Count <= 1 || KindIsOneOf(around.Inner, {kIpV4, kIpV6});
}

// Takes the EtherTypes of IPv4, IPv6 and PTP. The field is read with Host16, since the record
// keeps its fields in host order.
HWX_STATUS CheckEthII(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  return PassesOrFails(EtherTypeCarried(Host16(record.Header + DIAX_ETH_TYPE_OFFSET), around,
                                        {0x0800, 0x86DD, 0x88F7}));
}

HWX_STATUS CheckSnap(const DIAX_PROTOCOL_HEADER&, const Around& around) {
  return PassesOrFails(CarriesIp(around));
}

// Unlike the untagged header, a tagged one does not take the PTP type 0x88F7.
HWX_STATUS CheckVlanEthII(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  return PassesOrFails(EtherTypeCarried(Host16(record.Header + DIAX_VLAN_INNER_TYPE_OFFSET), around,
                                        {0x0800, 0x86DD}) &&
                       VlanIdValid(record.Header));
}

HWX_STATUS CheckVlanSnap(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  // Here the field is a length and not a type. It is tested first, so a value above 1500 answers
  // invalid parameter even when the VLAN identifier is wrong too.
  if (Host16(record.Header + DIAX_VLAN_INNER_TYPE_OFFSET) > kMost8023Length)
    return HWX_STATUS_INVALID_PARAMETER;
  return PassesOrFails(CarriesIp(around) && VlanIdValid(record.Header));
}

// The length may be 1500 itself; 1501 is refused.
HWX_STATUS CheckRaw(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return PassesOr(Host16(record.Header + DIAX_ETH_TYPE_OFFSET) <= kMost8023Length,
                  HWX_STATUS_INVALID_PARAMETER);
}

HWX_STATUS CheckLlc(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return PassesOr(Host16(record.Header + DIAX_ETH_TYPE_OFFSET) <= kMostLlcLength,
                  HWX_STATUS_INVALID_PARAMETER);
}

// A PTP message cannot stand alone: at least one other header must be in the list.
HWX_STATUS CheckPtp(const DIAX_PROTOCOL_HEADER&, const Around& around) {
  return PassesOrFails(around.Count >= 2);
}

// Looks only at the first option byte, so a list that begins with a zero byte counts as no
// options. IPv4 and TCP records share this test, as both keep their options at the same offset.
bool OptionsPresent(const DIAX_PROTOCOL_HEADER& record) {
  return record.Header[DIAX_IP_OPTIONS_OFFSET] != 0;
}
UINT32 PaddedOptionLength(const DIAX_PROTOCOL_HEADER& record) {
  return _DiaxGetLengthOfOptionsAndPadding(record.Header + DIAX_IP_OPTIONS_OFFSET, nullptr,
                                           nullptr);
}
// The header length in 32-bit words that its options ask for.
UINT32 WordsWithOptions(const DIAX_PROTOCOL_HEADER& record) {
  // 12 bytes of padded options give (20 + 12) / 4 = 8 words, the value expected in the IPv4 header
  // length and the TCP data offset.
  return (20 + PaddedOptionLength(record)) / 4;
}
// The header length is the low half of the first byte, which is the high byte of the host-order
// word: 0x4600 gives 6 words.
UINT32 IpV4Ihl(const DIAX_PROTOCOL_HEADER& record) { return (Host16(record.Header) >> 8) & 0xF; }

// The checksum must still be zero at this stage. The protocol has to be on the list and also equal
// the value that the header list gives for this record's place, so changing the inner headers
// without the protocol field fails here.
HWX_STATUS CheckIpV4(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  // Version 4, five words of header and a zero type of service. It is demanded only without
  // options; with them the header length must be above 5, and WriteIpV4 compares it with the exact
  // option size.
  constexpr UINT16 kPlainFirstWord = 0x4500;
  const UINT8* header = record.Header;
  const UINT16 totalLength = Host16(header + DIAX_IPV4_TOTAL_LENGTH_OFFSET);
  // The cast keeps the low byte of the word, the protocol, and drops the time to live.
  const auto protocol = static_cast<UINT8>(Host16(header + DIAX_IPV4_TTL_PROTOCOL_OFFSET));
  const bool options = OptionsPresent(record);
  return PassesOrFails((options || Host16(header) == kPlainFirstWord) && totalLength >= 20 &&
                       IsOneOf(protocol, {1, 4, 6, 17, 41, 47, 50, 51, 132, 253}) &&
                       Host16(header + DIAX_IPV4_CHECKSUM_OFFSET) == 0 &&
                       (!options || (IpV4Ihl(record) > 5 && totalLength > 20)) &&
                       protocol == _DiaxGetHigherProtocolValueIpV4(around.Node, around.Index));
}

HWX_STATUS CheckIpV6(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  const UINT8 next = record.Header[DIAX_IPV6_NEXT_HEADER_OFFSET];
  // The version is the top four bits of the first 32-bit word. A next header off the list still
  // passes if it is a supported extension header.
  return PassesOrFails(Host32(record.Header) >> 28 == 6 &&
                       (IsOneOf(next, {1, 4, 6, 17, 41, 50, 51, 59, 132, 254}) ||
                        _DiaxIsIpv6NextHeaderSupportedExtensionHeader(next) != 0));
}

// Shared by AH and ESP. It passes only once the context holds version 4 or 6, so the IP header
// that sets it has to be written before the IPsec header.
HWX_STATUS CheckIpVersion(const DIAX_PROTOCOL_HEADER&, const Around& around) {
  return PassesOr(IsIpVersion(around.IpVersion), HWX_STATUS_INVALID_PARAMETER);
}

// NextOuter is null for a lone ICMP header, so that case fails too: an echo request needs IPv4
// around it. Code and checksum must be zero.
HWX_STATUS CheckIcmp(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  constexpr UINT8 kEchoRequest = 8;
  return PassesOrFails(KindIsOneOf(around.NextOuter, {kIpV4}) && record.Header[0] == kEchoRequest &&
                       record.Header[1] == 0 && Host16(record.Header + 2) == 0);
}

// With two or more headers the transport header sits on IP, IPsec or the
// CTS layer-3 tag.
bool TransportCarried(const Around& around) {
  return around.Count < 2 || KindIsOneOf(around.NextOuter, {kIpV4, kIpV6, kAh, kEsp, kCtsL3});
}

// The word holds the data offset in its top four bits, then six reserved bits, then the flags.
// 0x5002 is a plain SYN with five words of header and passes without options; 0x5003 fails for
// carrying SYN and FIN together.
HWX_STATUS CheckTcp(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  constexpr UINT16 kReservedBits = 0x0FC0;
  constexpr UINT16 kSynFin = 0x0003;
  const UINT16 word = Host16(record.Header + DIAX_TCP_OFFSET_FLAGS_OFFSET);
  const UINT32 dataOffset = word >> 12;
  const bool options = OptionsPresent(record);
  return PassesOrFails(
      TransportCarried(around) && (word & kReservedBits) == 0 && (word & kSynFin) != kSynFin &&
      Host16(record.Header + DIAX_TCP_CHECKSUM_OFFSET) == 0 &&
      (options ? dataOffset >= 6 && dataOffset == WordsWithOptions(record) : dataOffset == 5));
}

HWX_STATUS CheckUdp(const DIAX_PROTOCOL_HEADER& record, const Around& around) {
  return PassesOrFails(TransportCarried(around) &&
                       Host16(record.Header + DIAX_UDP_CHECKSUM_OFFSET) == 0);
}

// Differs from TCP and UDP in two ways: an SCTP header with nothing outside it passes whatever the
// count, and the CTS layer-3 tag is not accepted around it.
HWX_STATUS CheckSctp(const DIAX_PROTOCOL_HEADER&, const Around& around) {
  return PassesOrFails(around.NextOuter == nullptr ||
                       KindIsOneOf(around.NextOuter, {kIpV4, kIpV6, kAh, kEsp}));
}

// Either half is enough: a first word with only the key bit set, or the protocol type for bridged
// Ethernet.
HWX_STATUS CheckGre(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return PassesOrFails(Host16(record.Header) == 0x2000 || Host16(record.Header + 2) == 0x6558);
}

// 0x08 is the VXLAN flag that marks the network identifier as valid; no other flag may be set
// beside it.
HWX_STATUS CheckVxlan(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return PassesOrFails(record.Header[0] == 0x08);
}

// The tag headers report a failed rule with their own code, not with the general validation
// failure.
HWX_STATUS HeaderTypeInvalidUnless(bool valid) {
  return valid ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_HEADER_TYPE_INVALID);
}

HWX_STATUS CheckCtsL3(const DIAX_PROTOCOL_HEADER&, const Around& around) {
  return HeaderTypeInvalidUnless(IsIpVersion(around.IpVersion));
}

// The type is read from the decoded tag, as the frame position of the inner type depends on the
// number of VLAN tags and tag words.
HWX_STATUS CheckCtsL2(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return HeaderTypeInvalidUnless(IsOneOf(_DiaxGetTagHeader(&record).InnerType, {0x0800, 0x86DD}));
}

HWX_STATUS CheckSia(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return HeaderTypeInvalidUnless(
      IsOneOf(_DiaxGetTagHeader(&record).TypeWord, {DIAX_SIA_TYPE_WORD, 0x0800, 0x86DD}));
}

constexpr UINT32 kRpcLengthLimit = DIAX_RPC_AREA_BYTES;  // the rules' bound: below it
// The first five words of the call in order, host order: word n is compared at byte 4 * n, so the
// fifth, 38, stands at byte 16.
constexpr std::array<UINT32, 5> kRpcCallWords{0, 2, 100963, 4, 38};

// The credential and verifier lengths must be strictly below the area size, while HeldByRecord
// also lets a length equal to it through. A full area is therefore refused only when this rule
// runs.
HWX_STATUS CheckNfsWrite(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  bool valid = Host32(record.Header + DIAX_RPC_CALL_CREDENTIAL_LENGTH) < kRpcLengthLimit &&
               Host32(record.Header + DIAX_RPC_CALL_VERIFIER_LENGTH) < kRpcLengthLimit;
  for (size_t word = 0; word < kRpcCallWords.size(); ++word)
    valid = valid && Host32(record.Header + 4 * word) == kRpcCallWords[word];
  return PassesOr(valid, HWX_STATUS_INVALID_PARAMETER);
}

// The second word must be 1, the mark of an RPC reply, and the reply body must be shorter than its
// area.
HWX_STATUS CheckNfsRead(const DIAX_PROTOCOL_HEADER& record, const Around&) {
  return PassesOr(Host32(record.Header + 4) == 1 &&
                      Host32(record.Header + DIAX_RPC_REPLY_BODY_LENGTH) < kRpcLengthLimit,
                  HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// The writes: each writes the header at `at` and answers the bytes written.

UINT32 WriteStored(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT&,
                   const Around&) {
  std::memcpy(at, record.Header, record.HeaderLength);
  return record.HeaderLength;
}

// A header with options: the 20-byte header, the option list and zeros up to
// the padded length (the padding stored in the record is not taken).
UINT32 WriteWithOptions(const DIAX_PROTOCOL_HEADER& record, UINT8* at) {
  UINT32 listed = 0;
  const UINT32 padded =
      _DiaxGetLengthOfOptionsAndPadding(record.Header + DIAX_IP_OPTIONS_OFFSET, &listed, nullptr);
  std::memcpy(at, record.Header, DIAX_IP_OPTIONS_OFFSET + listed);
  std::memset(at + DIAX_IP_OPTIONS_OFFSET + listed, 0, padded - listed);
  return DIAX_IP_OPTIONS_OFFSET + padded;
}

UINT32 WriteIpV4(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT& context,
                 const Around& around) {
  if (!OptionsPresent(record)) {
    context.IpVersion = 4;
    return WriteStored(record, at, context, around);
  }
  // The header length must agree with the options: 4 padded bytes need a value of 6. On a mismatch
  // nothing is written, the answer is 0 and the context keeps its earlier IP version.
  if (IpV4Ihl(record) != WordsWithOptions(record)) return 0;
  // Recorded for the headers inside this one, whose checks and writes read it through Survey.
  context.IpVersion = 4;
  return WriteWithOptions(record, at);
}

UINT32 WriteTcp(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT& context,
                const Around& around) {
  return OptionsPresent(record) ? WriteWithOptions(record, at)
                                : WriteStored(record, at, context, around);
}

// HeaderLength plays no part here: the size is the fixed header plus the extensions, and these are
// added only when the record marks them present. HeldByRecord has bounded ExtensionLength by its
// area.
UINT32 WriteIpV6(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT& context,
                 const Around&) {
  std::memcpy(at, record.Header, DIAX_IPV6_HEADER_BYTES);
  UINT32 written = DIAX_IPV6_HEADER_BYTES;
  if (record.Options.IpV6.ExtensionsPresent != 0) {
    std::memcpy(at + written, record.Options.IpV6.Extensions, record.Options.IpV6.ExtensionLength);
    written += record.Options.IpV6.ExtensionLength;
  }
  context.IpVersion = 6;
  return written;
}

UINT32 WriteAh(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT& context,
               const Around& around) {
  constexpr UINT32 kIpV6IcvTail = 36;
  constexpr std::array<UINT8, 4> kIpV6IcvTailBytes{0x00, 0x01, 0x02, 0x03};
  const UINT32 written = WriteStored(record, at, context, around);
  // Under IPv6, bytes 36 to 39 are replaced in the frame while the record keeps its own. A header
  // shorter than 40 bytes is left alone, so the patch never reaches past what was just written.
  if (around.IpVersion == 6 && written >= kIpV6IcvTail + kIpV6IcvTailBytes.size())
    std::memcpy(at + kIpV6IcvTail, kIpV6IcvTailBytes.data(), kIpV6IcvTailBytes.size());
  return written;
}

// Changes the record, which is why the writes take it without const. A second build of the same
// record yields only the 12-byte header unless chunks are added again.
UINT32 WriteSctp(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT&,
                 const Around&) {
  // The length is saved first, because the record's own total is zeroed before the result is
  // computed.
  const UINT32 chunks = record.Options.Sctp.ChunkLength;
  std::memcpy(at, record.Header, DIAX_SCTP_HEADER_BYTES);
  std::memcpy(at + DIAX_SCTP_HEADER_BYTES, record.Options.Sctp.Chunks, chunks);
  // The chunks go out once: the area and its total are emptied.
  std::memset(record.Options.Sctp.Chunks, 0, chunks);
  record.Options.Sctp.ChunkLength = 0;
  return DIAX_SCTP_HEADER_BYTES + chunks;
}

// Copies length bytes of the record's area and (length AND 3) x spread zero
// bytes behind them.
UINT32 WritePadded(const UINT8* area, UINT32 length, UINT32 spread, UINT8* at) {
  const UINT32 padding = (length & 3) * spread;
  std::memcpy(at, area, length);
  std::memset(at + length, 0, padding);
  return length + padding;
}

// Copies four bytes as they stand, without turning their order, and answers 4 so that callers can
// add it to their running total.
UINT32 WriteWord(const UINT8* from, UINT8* at) {
  std::memcpy(at, from, 4);
  return 4;
}

// The record-marking word ahead of an RPC message over TCP.
UINT32 WriteRecordMark(const Around& around, UINT8* at) {
  // Over anything but TCP nothing is written and the answer is 0, so the RPC message starts right
  // at the header's place. The mark itself is written as zeros.
  if (!KindIsOneOf(around.NextOuter, {DIAX_PACKET_TYPE_TCP})) return 0;
  std::memset(at, 0, DIAX_RPC_RECORD_MARK_BYTES);
  return DIAX_RPC_RECORD_MARK_BYTES;
}

// An NFS header: the record-marking word over TCP, the RPC message, then
// the NFS body of Body bytes kept at BodyOffset of the record.
template <UINT32 (*Rpc)(const DIAX_PROTOCOL_HEADER*, UINT8*), UINT32 BodyOffset, UINT32 Body>
UINT32 WriteNfs(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT&,
                const Around& around) {
  UINT32 written = WriteRecordMark(around, at);
  written += Rpc(&record, at + written);
  std::memcpy(at + written, record.Header + BodyOffset, Body);
  return written + Body;
}
constexpr auto WriteNfsWrite =
    WriteNfs<_DiaxBuildRpcRequestHeader, DIAX_NFS_WRITE_BODY, sizeof(DIAX_NFSV4_WRITE_BODY)>;
constexpr auto WriteNfsRead =
    WriteNfs<_DiaxBuildRpcResponseHeader, DIAX_NFS_READ_BODY, sizeof(DIAX_NFSV4_READ_BODY)>;

// The VLAN tags of a CTS layer-2 or SIA tag, most significant byte first.
UINT32 WriteVlanTags(UINT8 count, UINT8* at) {
  constexpr UINT16 kVlanTagType = 0x8100;
  const std::array<UINT16, 2> ids{count == 2 ? DIAX_TAG_OUTER_VLAN_ID : DIAX_TAG_VLAN_ID,
                                  DIAX_TAG_VLAN_ID};
  for (UINT32 tag = 0; tag < count; ++tag) {
    SetBig16(at + 4 * tag, kVlanTagType);
    SetBig16(at + 4 * tag + 2, ids[tag]);
  }
  return 4 * UINT32{count};
}

// The tag words 0, 1, 2 ..., host order.
UINT32 WriteTagWords(UINT8 count, UINT8* at) {
  for (UINT16 word = 0; word < count; ++word) diax::SetHost16(at + 2 * word, word);
  return 2 * UINT32{count};
}

// The first IPv4 (or IPv6) header of the list in network order, carrying
// GRE; zeros when the list has none.
UINT32 WriteGreIpCopy(const Around& around, bool ipV4, UINT8* at) {
  const UINT32 kind = ipV4 ? DIAX_PACKET_TYPE_IPV4 : DIAX_PACKET_TYPE_IPV6;
  const UINT32 bytes = ipV4 ? 20 : DIAX_IPV6_HEADER_BYTES;
  // Cleared before the search, so a list without a matching header leaves zeros and not old frame
  // bytes.
  std::memset(at, 0, bytes);
  for (UINT32 index = 0; index < around.Count; ++index) {
    if (around.Store->ProtocolHeaders[index].HeaderType != kind) continue;
    std::memcpy(at, around.Store->ProtocolHeaders[index].Header, bytes);
    if (ipV4) {
      // Sets time to live 255 and protocol GRE in one host-order word, so it must come before the
      // header is turned to network order.
      diax::SetHost16(at + DIAX_IPV4_TTL_PROTOCOL_OFFSET, 0xFF00 | DIAX_IP_PROTOCOL_GRE);
      _DiaxArrangeIpV4HeaderInNetworkByteOrder(at);
    } else {
      // The next header is a single byte, so byte order does not matter to it.
      at[DIAX_IPV6_NEXT_HEADER_OFFSET] = DIAX_IP_PROTOCOL_GRE;
      _DiaxArrangeIpV6HeaderInNetworkByteOrder(at);
    }
    break;
  }
  return bytes;
}

// The length follows from the decoded tag and not from HeaderLength. Without VLAN tags or GRE, two
// tag words and an inner type make 12 + 2 + 4 + 2 = 20 bytes; GRE over IPv4 adds 20 + 4 and makes
// 44.
UINT32 WriteSia(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT&,
                const Around& around) {
  // A GRE header without flags, followed by the protocol type 0x8848, already in network order.
  constexpr std::array<UINT8, 4> kGreWord{0x00, 0x00, 0x88, 0x48};
  const DIAX_TAG_HEADER tag = _DiaxGetTagHeader(&record);
  UINT32 written = 12;
  std::memcpy(at, record.Header, written);
  written += WriteVlanTags(tag.VlanTagCount, at + written);
  SetBig16(at + written, tag.TypeWord);
  written += 2;
  if (tag.GreMode != 0) {
    // The type word just written picks the IP copy: 0x0800 takes the IPv4 header, and any other
    // value takes the IPv6 one.
    written += WriteGreIpCopy(around, tag.TypeWord == 0x0800, at + written);
    std::memcpy(at + written, kGreWord.data(), kGreWord.size());
    written += kGreWord.size();
  }
  written += WriteTagWords(tag.TagWordCount, at + written);
  // The inner type closes the tag only when NibbleMode is 0; otherwise the tag words are the last
  // bytes.
  if (tag.NibbleMode == 0) {
    SetBig16(at + written, tag.InnerType);
    written += 2;
  }
  return written;
}

// Shares its start with the SIA tag but has no GRE part and ends with the inner type in every
// case. One VLAN tag and two tag words make 12 + 4 + 2 + 4 + 2 = 24 bytes.
UINT32 WriteCtsL2(DIAX_PROTOCOL_HEADER& record, UINT8* at, DIAX_HEADER_WRITE_CONTEXT&,
                  const Around&) {
  const DIAX_TAG_HEADER tag = _DiaxGetTagHeader(&record);
  UINT32 written = 12;
  std::memcpy(at, record.Header, written);
  written += WriteVlanTags(tag.VlanTagCount, at + written);
  SetBig16(at + written, tag.TypeWord);
  written += 2;
  written += WriteTagWords(tag.TagWordCount, at + written);
  SetBig16(at + written, tag.InnerType);
  return written + 2;
}

// ---------------------------------------------------------------------------
// The rule table.

enum class When : UINT8 {
  Validating,      // the store's KeepHeaderLengths is 0
  Always,          // whatever the switch
  KeepingLengths,  // KeepHeaderLengths is exactly 1
};

using Check = HWX_STATUS (*)(const DIAX_PROTOCOL_HEADER&, const Around&);
using Write = UINT32 (*)(DIAX_PROTOCOL_HEADER&, UINT8*, DIAX_HEADER_WRITE_CONTEXT&, const Around&);

// One header kind's behaviour. Rules returns a status and gets the record as const; Writes may
// change the record and the context, and returns the number of bytes it put in the frame.
struct HeaderRule {
  UINT32 Kind;
  // Governs Rules alone. The write and the HeldByRecord test run whatever the switch says.
  When Applies;
  Check Rules;
  Write Writes;
};

using enum When;
// Rows are found by kind, so their order is free, but each kind must stand here once. IPsec and
// the tag headers are checked under every switch value, as their rules guard the IP version or
// type the frame depends on. The NFS rows run in just the mode where the plain rules are off.
constexpr std::array kHeaderRules{
    HeaderRule{DIAX_PACKET_TYPE_ETH_II, Validating, CheckEthII, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_ETH_SNAP, Validating, CheckSnap, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_VLAN_ETH_II, Validating, CheckVlanEthII, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_VLAN_ETH_SNAP, Validating, CheckVlanSnap, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_8023_RAW, Validating, CheckRaw, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_8023_LLC, Validating, CheckLlc, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_PTPV2, Validating, CheckPtp, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_IPV4, Validating, CheckIpV4, WriteIpV4},
    HeaderRule{DIAX_PACKET_TYPE_IPV6, Validating, CheckIpV6, WriteIpV6},
    HeaderRule{DIAX_PACKET_TYPE_IPSEC_AH, Always, CheckIpVersion, WriteAh},
    HeaderRule{DIAX_PACKET_TYPE_IPSEC_ESP, Always, CheckIpVersion, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_ICMPV4_ECHO, Validating, CheckIcmp, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_TCP, Validating, CheckTcp, WriteTcp},
    HeaderRule{DIAX_PACKET_TYPE_UDP, Validating, CheckUdp, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_SCTP, Validating, CheckSctp, WriteSctp},
    HeaderRule{DIAX_PACKET_TYPE_GRE, Validating, CheckGre, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_VXLAN, Validating, CheckVxlan, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_CTS_L3, Always, CheckCtsL3, WriteStored},
    HeaderRule{DIAX_PACKET_TYPE_CTS_L2, Always, CheckCtsL2, WriteCtsL2},
    HeaderRule{DIAX_PACKET_TYPE_SIA, Always, CheckSia, WriteSia},
    HeaderRule{DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST, KeepingLengths, CheckNfsWrite, WriteNfsWrite},
    HeaderRule{DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE, KeepingLengths, CheckNfsRead, WriteNfsRead},
};

// A switch value of 0 runs the validating rows, 1 the NFS rows, and any other value neither; the
// rows marked Always run in each case.
bool RulesApply(When when, UINT8 keepHeaderLengths) {
  switch (when) {
    case Validating:
      return keepHeaderLengths == 0;
    case Always:
      return true;
    case KeepingLengths:
      return keepHeaderLengths == 1;
  }
  return false;
}

// Whether the header the record describes lies within it: a header written
// from its stored length within the header bytes, an RPC message's
// credential, verifier and reply body within their areas. IPv6 and SCTP
// write their own lengths (the 40-byte header and the extensions, the 12-byte
// header and the chunks); a stored length beyond those only counts when the
// stored lengths are kept, as the frame then takes them as they are.
bool HeldByRecord(const DIAX_PROTOCOL_HEADER& record, UINT32 kind, bool keepHeaderLengths) {
  const UINT8* header = record.Header;
  switch (kind) {
    case DIAX_PACKET_TYPE_IPV6:
      // With kept lengths and 8 bytes of extensions, HeaderLength may be at most 40 + 8 = 48.
      // Without them a larger value passes, because WriteIpV6 does not use it.
      return record.Options.IpV6.ExtensionLength <= DIAX_IPV6_EXTENSION_AREA_BYTES &&
             (!keepHeaderLengths ||
              record.HeaderLength <= DIAX_IPV6_HEADER_BYTES + record.Options.IpV6.ExtensionLength);
    case DIAX_PACKET_TYPE_SCTP:
      // The chunk total is zero after a write, so with kept lengths a record whose HeaderLength
      // still counts the sent chunks is refused on a second build.
      return !keepHeaderLengths ||
             record.HeaderLength <= DIAX_SCTP_HEADER_BYTES + record.Options.Sctp.ChunkLength;
    case DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST:
      // A length equal to the area size fits and passes here; the stricter bound belongs to
      // CheckNfsWrite.
      return Host32(header + DIAX_RPC_CALL_CREDENTIAL_LENGTH) <= DIAX_RPC_AREA_BYTES &&
             Host32(header + DIAX_RPC_CALL_VERIFIER_LENGTH) <= DIAX_RPC_AREA_BYTES &&
             record.HeaderLength <= DIAX_PROTOCOL_HEADER_BYTES;
    case DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE:
      return Host32(header + DIAX_RPC_REPLY_BODY_LENGTH) <= DIAX_RPC_AREA_BYTES &&
             record.HeaderLength <= DIAX_PROTOCOL_HEADER_BYTES;
    default:
      return record.HeaderLength <= DIAX_PROTOCOL_HEADER_BYTES;
  }
}

// The common path of all the operations: find the row, survey the list, test the lengths, apply
// the rules, then write at *offset and advance it. When a status other than success is returned,
// the frame, the offset, the record and the context are unchanged. The frame needs room for the
// header from *offset on, as the writes are not told its size.
HWX_STATUS BuildAndValidate(UINT32 kind, DIAX_PROTOCOL_HEADER* record, UINT8* frame, UINT32* offset,
                            DIAX_HEADER_WRITE_CONTEXT* context) {
  if (record == nullptr || frame == nullptr || offset == nullptr || context == nullptr ||
      context->Node == nullptr || context->Node->PacketInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The search result is used without a test for the end of the table, so kind must have a row.
  // The operations below pass constants that do.
  const HeaderRule& rule =
      *std::find_if(kHeaderRules.begin(), kHeaderRules.end(),
                    [kind](const HeaderRule& row) { return row.Kind == kind; });
  // Taken before the write, so the checks and the write both see the IP version left by the
  // headers outside this one.
  const Around around = Survey(record, kind, *context);
  // Comes before the rules and regardless of the switch, since the write trusts these lengths when
  // it copies.
  if (!HeldByRecord(*record, kind, around.Store->KeepHeaderLengths != 0))
    return HWX_STATUS_INVALID_PARAMETER;
  if (RulesApply(rule.Applies, around.Store->KeepHeaderLengths)) {
    const HWX_STATUS status = rule.Rules(*record, around);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  *offset += rule.Writes(*record, frame + *offset, *context, around);
  // For SCTP the context also learns where the frame ends after the header and its chunks; other
  // kinds leave FrameLength alone.
  if (kind == DIAX_PACKET_TYPE_SCTP) context->FrameLength = *offset;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

// Each operation is its kind's row of the rule table.
#define DIAX_BUILD_AND_VALIDATE_ENTRY(Name, Kind)                             \
  HWX_STATUS Name(DIAX_PROTOCOL_HEADER* record, UINT8* frame, UINT32* offset, \
                  DIAX_HEADER_WRITE_CONTEXT* context) {                       \
    return BuildAndValidate(Kind, record, frame, offset, context);            \
  }

// A new header kind needs a line here and a row in kHeaderRules. With the line alone, the lookup
// would find no row to use.
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateEthIIHeader, DIAX_PACKET_TYPE_ETH_II)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateEth8023SnapHeader, DIAX_PACKET_TYPE_ETH_SNAP)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateVLanTaggedEthIIHeader,
                              DIAX_PACKET_TYPE_VLAN_ETH_II)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateVLanTaggedEthSnapHeader,
                              DIAX_PACKET_TYPE_VLAN_ETH_SNAP)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateEth8023RawHeader, DIAX_PACKET_TYPE_8023_RAW)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateEth8023LlcHeader, DIAX_PACKET_TYPE_8023_LLC)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidatePtpV2MessageHeader, DIAX_PACKET_TYPE_PTPV2)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateIpV4Header, DIAX_PACKET_TYPE_IPV4)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateIpV6Header, DIAX_PACKET_TYPE_IPV6)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateIpSecAhHeader, DIAX_PACKET_TYPE_IPSEC_AH)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateIpSecEspHeader, DIAX_PACKET_TYPE_IPSEC_ESP)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateIcmpV4EchoHeader, DIAX_PACKET_TYPE_ICMPV4_ECHO)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateTcpHeader, DIAX_PACKET_TYPE_TCP)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateUdpHeader, DIAX_PACKET_TYPE_UDP)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateSctpHeader, DIAX_PACKET_TYPE_SCTP)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateGreHeader, DIAX_PACKET_TYPE_GRE)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateVxlanHeader, DIAX_PACKET_TYPE_VXLAN)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateSiaHeader, DIAX_PACKET_TYPE_SIA)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateCtsL2Header, DIAX_PACKET_TYPE_CTS_L2)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateCtsL3Header, DIAX_PACKET_TYPE_CTS_L3)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateNfsV4WriteRequestHeader,
                              DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST)
DIAX_BUILD_AND_VALIDATE_ENTRY(_DiaxBuildAndValidateNfsV4ReadResponseHeader,
                              DIAX_PACKET_TYPE_NFSV4_READ_RESPONSE)

#undef DIAX_BUILD_AND_VALIDATE_ENTRY

// The RPC message's variable parts stay within their areas of the record.
UINT32 _DiaxBuildRpcRequestHeader(const DIAX_PROTOCOL_HEADER* record, UINT8* frame) {
  // Packs the call: the record keeps credential and verifier in fixed areas, but in the frame the
  // verifier's length follows the credential directly. A credential of 8 bytes and an empty
  // verifier take DIAX_RPC_CALL_WORDS_BYTES + 4 + 8 + 4 bytes. Neither pointer is tested, so both
  // must be valid.
  const UINT8* header = record->Header;
  // When reached through BuildAndValidate the lengths are already bounded and the minimum changes
  // nothing. It matters for direct calls, which do not pass through HeldByRecord.
  const UINT32 credential =
      std::min(Host32(header + DIAX_RPC_CALL_CREDENTIAL_LENGTH), DIAX_RPC_AREA_BYTES);
  const UINT32 verifier =
      std::min(Host32(header + DIAX_RPC_CALL_VERIFIER_LENGTH), DIAX_RPC_AREA_BYTES);
  std::memcpy(frame, header, DIAX_RPC_CALL_WORDS_BYTES);
  UINT32 written = DIAX_RPC_CALL_WORDS_BYTES;
  // Each length word goes out just ahead of its bytes, so the order of these four writes is the
  // layout of the message.
  written += WriteWord(header + DIAX_RPC_CALL_CREDENTIAL_LENGTH, frame + written);
  written += WritePadded(header + DIAX_RPC_CALL_CREDENTIAL, credential, 1, frame + written);
  written += WriteWord(header + DIAX_RPC_CALL_VERIFIER_LENGTH, frame + written);
  written += WritePadded(header + DIAX_RPC_CALL_VERIFIER, verifier, 1, frame + written);
  return written;
}

UINT32 _DiaxBuildRpcResponseHeader(const DIAX_PROTOCOL_HEADER* record, UINT8* frame) {
  const UINT8* header = record->Header;
  const UINT32 body = std::min(Host32(header + DIAX_RPC_REPLY_BODY_LENGTH), DIAX_RPC_AREA_BYTES);
  // Everything ahead of the reply body stands at the same offsets in record and frame, so one copy
  // takes it all.
  std::memcpy(frame, header, DIAX_RPC_REPLY_BODY);
  UINT32 written = DIAX_RPC_REPLY_BODY;
  written += WritePadded(header + DIAX_RPC_REPLY_BODY, body, 2, frame + written);
  // The trailer has a fixed place in the record behind the body's area, but in the frame it moves
  // up to the end of the body actually written. A body of 8 bytes puts it at DIAX_RPC_REPLY_BODY +
  // 8.
  written += WriteWord(header + DIAX_RPC_REPLY_TRAILER, frame + written);
  return written;
}
