// The packet description store: compound expansion, the header list's
// limits, header sizes, the protocol numbers taken from the inner
// neighbour, the list queries and addresses from text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "packettest.h"

namespace packettest::store {
namespace {

using Kinds = std::vector<UINT32>;

// The first byte 0x02 marks a locally administered unicast address.
constexpr UINT8 kPeerMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Expands one type code into the node's list and returns the kinds, innermost header first. A null
// destination asks for no particular destination address. A code that adds no headers must still
// answer success.
Kinds Expand(PacketNode& node, UINT8 type, const UINT8* destination = nullptr) {
  DIAX_TXRX_PARAMETERS parameters = Parameters(type);
  EXPECT_EQ(_DiaxAddCompoundHeader(node.get(), &parameters, destination), HWX_STATUS_SUCCESS);
  return node.Kinds();
}

TEST(CompoundExpansionTest, EachTypeAddsItsHeadersInnermostFirst) {
  // The kinds run from record 0 outwards: type 6 gives TCP (36), IPv4 (31) and Ethernet II (3).
  // The tunnel types list the inner frame first and then the outer headers that carry it.
  const struct {
    UINT8 type;
    Kinds kinds;
  } cases[] = {
      {5, {36, 32, 3}},
      {6, {36, 31, 3}},
      {9, {37, 31, 4}},
      {13, {36, 31, 25, 53, 31, 25}},
      {16, {36, 31, 25, 54, 37, 31, 25}},
      {18, {38, 31, 25, 54, 37, 31, 25}},
      {19, {36, 31, 42}},
      {20, {36, 43, 31, 3}},
      {27, {27, 3}},
      {39, {39, 37, 31, 3}},
      {47, {31, 41}},
      {52, {38, 31, 41}},
      // Codes without headers of their own.
      {0, {}},
      {2, {}},
      {10, {}},
      {28, {}},
      {35, {}},
      {44, {}},
      {53, {}},
      {55, {}},
      {200, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.type});
    // A fresh node per case, so nothing from an earlier expansion can show up in the result.
    PacketNode node;
    EXPECT_EQ(Expand(node, c.type), c.kinds);
  }
}

TEST(CompoundExpansionTest, SctpTypesAddOneDataChunkBehindTheSctpHeader) {
  for (UINT8 type : {12, 38, 49}) {
    SCOPED_TRACE(testing::Message() << "type " << int{type});
    PacketNode node;
    Expand(node, type);
    const DIAX_PROTOCOL_HEADER& sctp = node.record(0);
    EXPECT_EQ(sctp.Options.Sctp.ChunkCount, 1);
    EXPECT_EQ(sctp.Options.Sctp.Chunks[0], 0);  // DATA
    EXPECT_EQ(sctp.Options.Sctp.Chunks[1], 7);  // its flags
    // PacketSize 100 less the 62 bytes of the headers and the chunk header.
    EXPECT_EQ(sctp.Options.Sctp.ChunkLength, 16 + 38 + 2);
    // The 12 byte SCTP header counts its chunk as well: 12 + 56 = 68. In the 56, 16 is the chunk
    // header, 38 the data (100 - 62) and 2 the padding that brings the data to a multiple of four.
    EXPECT_EQ(sctp.HeaderLength, 12u + 16 + 38 + 2);
  }
}

TEST(CompoundExpansionTest, TheListStopsAtEightHeadersAndRefusesAtOnce) {
  PacketNode node;
  // Type 16 fills seven of the eight records, so one more header fits and the ninth is refused.
  ASSERT_EQ(Expand(node, 16).size(), 7u);
  EXPECT_NE(DiaxAddProtocol(node.get(), DIAX_PACKET_TYPE_ETH_II), nullptr);
  // A copy of the whole store, taken when the list is full. The comparison below proves that a
  // refused add changes nothing, not even a counter outside the records.
  const DIAX_PACKET_INFO before = node.store();
  EXPECT_EQ(DiaxAddProtocol(node.get(), DIAX_PACKET_TYPE_ETH_II), nullptr);
  EXPECT_EQ(DiaxAddFormattedPtpHeader(node.get(), 0, 1), nullptr);
  EXPECT_EQ(std::memcmp(&before, &node.store(), sizeof(before)), 0);

  // A custom list silently takes what fits: type 12 adds its SCTP header as
  // the eighth and stops.
  PacketNode custom;
  for (int added = 0; added < 7; ++added) custom.Add({DIAX_PACKET_TYPE_UDP});
  DIAX_TXRX_PARAMETERS parameters = Parameters(12);
  // The switch keeps the seven records already added. Without it the list would start again and
  // there would be room for the whole expansion.
  parameters.EnableCustomProtocolInfo = 1;
  EXPECT_EQ(_DiaxAddCompoundHeader(custom.get(), &parameters, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(custom.Kinds().back(), 38u);
  // The data chunk goes into the SCTP record itself, so it needs no free record and is added
  // although the list is now full.
  EXPECT_EQ(custom.record(7).Options.Sctp.ChunkCount, 1);
}

TEST(CompoundExpansionTest, TheOutermostFcsSwitchIsClearedOnlyForSctpTypes) {
  // A full custom list: the expansion adds nothing, and its outermost
  // Ethernet II header has the FCS switched on.
  for (UINT8 type : {12, 6}) {
    SCOPED_TRACE(testing::Message() << "type " << int{type});
    PacketNode node;
    for (int added = 0; added < 8; ++added) node.Add({DIAX_PACKET_TYPE_ETH_II});
    node.record(7).Options.Layer2.AppendFcs = 1;
    DIAX_TXRX_PARAMETERS parameters = Parameters(type);
    parameters.EnableCustomProtocolInfo = 1;
    ASSERT_EQ(_DiaxAddCompoundHeader(node.get(), &parameters, nullptr), HWX_STATUS_SUCCESS);
    // Type 12 clears the switch even though it could not add a header of its own. Type 6 leaves it
    // alone.
    EXPECT_EQ(node.record(7).Options.Layer2.AppendFcs, type == 12 ? 0 : 1);
  }
  // An outermost record of another kind keeps its options: type 12 adds its
  // SCTP and IPv4 headers as the seventh and eighth, and no Ethernet II.
  PacketNode ip;
  for (int added = 0; added < 6; ++added) ip.Add({DIAX_PACKET_TYPE_UDP});
  DIAX_TXRX_PARAMETERS parameters = Parameters(12);
  parameters.EnableCustomProtocolInfo = 1;
  ASSERT_EQ(_DiaxAddCompoundHeader(ip.get(), &parameters, nullptr), HWX_STATUS_SUCCESS);
  ASSERT_EQ(ip.Kinds().back(), 31u);
  // The last record is IPv4 here, so clearing the FCS switch must not reach into its options.
  EXPECT_EQ(ip.record(7).Options.IpV4.InsertChecksum, 1u);
}

TEST(CompoundExpansionTest, WithoutTheCustomSwitchTheListStartsAgain) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_UDP});
  // The UDP record added by hand is gone. The list holds just what type 6 expands to.
  EXPECT_EQ(Expand(node, 6), (Kinds{36, 31, 3}));

  // With the switch on, type 31 continues the list: its IPv4 and Ethernet II headers go around the
  // TCP record.
  DIAX_TXRX_PARAMETERS parameters = Parameters(31);
  parameters.EnableCustomProtocolInfo = 1;
  PacketNode custom;
  custom.Add({DIAX_PACKET_TYPE_TCP});
  ASSERT_EQ(_DiaxAddCompoundHeader(custom.get(), &parameters, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(custom.Kinds(), (Kinds{36, 31, 3}));
  // The protocol byte comes from the neighbour one record further in, which was there before the
  // expansion began.
  EXPECT_EQ(custom.record(1).Header[DIAX_IPV4_TTL_PROTOCOL_OFFSET], 6) << "IPv4 carries TCP";
}

TEST(CompoundExpansionTest, TheDestinationGoesIntoTheOutermostHeader) {
  // The offset of the destination address in the outermost header. Ethernet II puts it first.
  // Types 19 and 21 end in a tag header that starts with the source, so the destination follows at
  // 6.
  const struct {
    UINT8 type;
    UINT32 offset;
  } cases[] = {{6, 0}, {7, 0}, {13, 0}, {27, 0}, {19, 6}, {21, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.type});
    PacketNode node;
    const UINT32 outermost = static_cast<UINT32>(Expand(node, c.type, kPeerMac).size()) - 1;
    EXPECT_EQ(View(node.record(outermost).Header + c.offset, 6), View(kPeerMac, 6));
    // 6 - offset selects the other address: bytes 6 to 11 for Ethernet II, bytes 0 to 5 for a tag.
    EXPECT_EQ(View(node.record(outermost).Header + (6 - c.offset), 6), View(kNodeMac, 6))
        << "the source stays";
  }
}

TEST(CompoundExpansionTest, NullArgumentsAnswerOne) {
  PacketNode node;
  DIAX_TXRX_PARAMETERS parameters = Parameters(6);
  EXPECT_EQ(_DiaxAddCompoundHeader(nullptr, &parameters, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxAddCompoundHeader(node.get(), nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A zeroed node has nothing to hold a list. Expanding and adding are refused, each in its own
  // way, but clearing counts as success.
  DIAX_ADAPTER_NODE bare{};
  EXPECT_EQ(_DiaxAddCompoundHeader(&bare, &parameters, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxAddProtocol(&bare, DIAX_PACKET_TYPE_ETH_II), nullptr);
  EXPECT_EQ(DiaxClearProtocolInfo(&bare), HWX_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// The list.

TEST(HeaderListTest, KindsWithoutADefaultGiveTheFreeRecordUntouched) {
  for (UINT32 kind : {0u, 2u, 30u, 35u, 44u, 55u, 99u}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    PacketNode node;
    // A mark in the free record. It must still be there after the call.
    node.record(0).HeaderLength = 77;
    // The answer is the free record and not null, so null can't be read as "unknown kind". The
    // caller has to set HeaderType before the record counts as part of the list.
    EXPECT_EQ(DiaxAddProtocol(node.get(), kind), &node.record(0));
    EXPECT_EQ(node.record(0).HeaderType, 0u);
    EXPECT_EQ(node.record(0).HeaderLength, 77u);
    EXPECT_EQ(_DiaxGetNumberOfProtocolHeadersAdded(&node.store()), 0);
  }
  EXPECT_EQ(_DiaxGetNumberOfProtocolHeadersAdded(nullptr), 0);
}

TEST(HeaderListTest, ClearingEmptiesEveryRecordAndKeepsTheRest) {
  PacketNode node;
  Expand(node, 12);
  DIAX_TXRX_PARAMETERS parameters = Parameters(12, 3000);
  // A second chunk on top of the one from the expansion, taken from a size of 3000, makes the SCTP
  // record's data long.
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 0, nullptr, 0), HWX_STATUS_SUCCESS);
  ASSERT_GT(node.record(0).Options.Sctp.ChunkLength, 2100) << "chunks beyond the IPv6 area";
  // These four fields lie outside the records and must outlive a clear, so that the sequence
  // numbers, for instance, run on from packet to packet.
  node.store().FabricTag[0] = 0x11;
  node.store().TcpSequenceNumber = 22;
  node.store().PacketSequenceNumber = 33;
  node.store().KeepHeaderLengths = 1;

  EXPECT_EQ(DiaxClearProtocolInfo(node.get()), HWX_STATUS_SUCCESS);
  // Compared as raw bytes, so stale chunk data at the far end of a record would show as well.
  const std::vector<UINT8> zeros(sizeof(DIAX_PROTOCOL_HEADER));
  for (UINT32 index = 0; index < DIAX_MAX_PROTOCOL_HEADERS; ++index)
    EXPECT_EQ(std::memcmp(&node.record(index), zeros.data(), zeros.size()), 0) << index;
  EXPECT_EQ(node.store().FabricTag[0], 0x11u);
  EXPECT_EQ(node.store().TcpSequenceNumber, 22u);
  EXPECT_EQ(node.store().PacketSequenceNumber, 33u);
  EXPECT_EQ(node.store().KeepHeaderLengths, 1);
}

TEST(HeaderListTest, SizesAreFixedWhileTheListIsEmptyAndSummedAfter) {
  PacketNode node;
  // With no header in the list, the answer depends on the type code alone. Type 6 gives 14 + 20 +
  // 20 = 54 and type 5, with IPv6, 14 + 40 + 20 = 74. Codes without an entry give 0.
  const struct {
    UINT32 type;
    UINT16 size;
  } fixed[] = {{6, 54}, {2, 48}, {31, 0}, {5, 74}, {16, 112}, {10, 128}, {19, 40}, {60, 0}};
  for (const auto& c : fixed) EXPECT_EQ(DiaxGetHeaderSize(node.get(), c.type), c.size) << c.type;
  // The "L + n" types add the innermost record's length.
  node.record(0).HeaderLength = 12;
  // HeaderType is still 0, so the list counts as empty, yet record 0's length is used: type 21
  // gives 40 + 12 = 52. Type 6 below ignores it.
  EXPECT_EQ(DiaxGetHeaderSize(node.get(), 21), 52);
  EXPECT_EQ(DiaxGetHeaderSize(node.get(), 6), 54);

  Expand(node, 8);
  // The same code answered 48 while the list was empty.
  EXPECT_EQ(DiaxGetHeaderSize(node.get(), 2), 42) << "the list's sum, whatever the type";
  EXPECT_EQ(DiaxGetHeaderSize(nullptr, 6), 54);
}

TEST(HeaderListTest, TheLengthSumFollowsEachKindsRule) {
  // The sum runs from record 0 outwards, and some kinds replace it instead of adding to it. SCTP
  // drops the 8 bytes of the UDP record inside it, giving 12 + 20 = 32, and the long FCoE form
  // drops the 20 of IPv4, giving 128 + 14 = 142. The short form adds: 20 + 64 = 84. An NFS write
  // gains 4 bytes when it lies directly in TCP.
  const struct {
    const char* name;
    std::vector<UINT32> kinds;
    UINT16 total;
    HWX_STATUS status;
  } cases[] = {
      {"TCP, IPv4, Ethernet II", {36, 31, 3}, 54, HWX_STATUS_SUCCESS},
      {"ESP adds its trailer", {34, 31, 3}, 16 + 6 + 20 + 14, HWX_STATUS_SUCCESS},
      {"SCTP sets the sum", {37, 38, 31}, 12 + 20, HWX_STATUS_SUCCESS},
      {"the long FCoE form sets 128", {31, 10, 3}, 128 + 14, HWX_STATUS_SUCCESS},
      {"the short FCoE form adds 64", {31, 11}, 20 + 64, HWX_STATUS_SUCCESS},
      {"NFS read: RPC reply and body", {40, 37}, 20 + 12 + 8, HWX_STATUS_SUCCESS},
      {"NFS write over TCP: the mark", {39, 36}, 4 + 28 + 24 + 20, HWX_STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    for (UINT32 kind : c.kinds) node.Add({kind});
    UINT16 total = 0;
    EXPECT_EQ(_DiaxGetTotalHeaderLength(node.get(), &total), c.status);
    EXPECT_EQ(total, c.total);
  }
}

TEST(HeaderListTest, AKindWithoutALengthRuleIsHeaderTypeInvalid) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_TCP});
  node.record(1).HeaderType = DIAX_PACKET_TYPE_ICMPV4_ECHO;  // built by hand
  node.record(1).HeaderLength = 8;
  // This header goes into record 2, because the type set by hand makes record 1 part of the list.
  node.Add({DIAX_PACKET_TYPE_IPV4});
  UINT16 total = 0;
  EXPECT_EQ(_DiaxGetTotalHeaderLength(node.get(), &total), DIAX_HEADER_TYPE_INVALID);
  // The walk goes on past the unknown kind: TCP 20 + IPv4 20. The caller gets the error and a
  // partial sum.
  EXPECT_EQ(total, 40) << "its length is not counted";
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_HEADER_TYPE_INVALID), "Header Type Invalid");
  EXPECT_EQ(_DiaxGetTotalHeaderLength(node.get(), nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST(HeaderListTest, QueriesFindSctpTunnelsAndEsp) {
  PacketNode node;
  UINT32 kind = 0;
  EXPECT_EQ(_DiaxIsSctpHeaderPresent(&node.store()), 0);
  EXPECT_EQ(_DiaxIsEncapsulatedFramePresent(&node.store(), 8, &kind), 0);
  Expand(node, 18);  // 38, 31, 25, 54, 37, 31, 25
  EXPECT_EQ(_DiaxIsSctpHeaderPresent(&node.store()), 1);
  // The number is a count of records to look at. Three reach records 0 to 2, and the tunnel header
  // (54) sits in record 3, so it takes four.
  EXPECT_EQ(_DiaxIsEncapsulatedFramePresent(&node.store(), 3, &kind), 0);
  EXPECT_EQ(_DiaxIsEncapsulatedFramePresent(&node.store(), 4, &kind), 1);
  EXPECT_EQ(kind, 54u);
  // A larger count is cut to the size of the list instead of reading behind the records.
  EXPECT_EQ(_DiaxIsEncapsulatedFramePresent(&node.store(), 1000, &kind), 1) << "at most eight";
  EXPECT_EQ(_DiaxFindIpSecEspHeader(node.store().ProtocolHeaders, 7), 0);
  node.record(2).HeaderType = DIAX_PACKET_TYPE_IPSEC_ESP;
  // Again a count: the ESP kind in record 2 is seen only from three records on.
  EXPECT_EQ(_DiaxFindIpSecEspHeader(node.store().ProtocolHeaders, 2), 0);
  EXPECT_EQ(_DiaxFindIpSecEspHeader(node.store().ProtocolHeaders, 3), 1);
}

// ---------------------------------------------------------------------------
// Protocol numbers.

// A list of the inner kind at record 0 and a record of the asking kind
// (with its own next-header byte) at record 1.
struct Neighbours {
  PacketNode node;
  Neighbours(UINT32 inner, UINT8 ownNextHeader = 0) {
    // The types are set directly and not through DiaxAddProtocol, so that kinds without a default
    // header, such as 253, can stand in the list too.
    node.record(0).HeaderType = inner;
    // The queries below look at the record inside the asking one, so this same record also serves
    // the Ethernet, IPv4 and tag questions.
    node.record(1).HeaderType = DIAX_PACKET_TYPE_IPV6;
    node.record(1).Header[DIAX_IPV6_NEXT_HEADER_OFFSET] = ownNextHeader;
  }
};

TEST(HigherProtocolTest, EthernetTypesByTheInnerKind) {
  // Just IPv4, IPv6 and PTP (27) have an EtherType of their own here. The other kinds fall back to
  // 0x8888.
  const struct {
    UINT32 inner;
    UINT16 type;
  } cases[] = {{31, 0x0800}, {32, 0x86DD}, {27, 0x88F7}, {36, 0x8888}, {53, 0x8888}};
  for (const auto& c : cases) {
    Neighbours list(c.inner);
    EXPECT_EQ(_DiaxGetHigherProtocolValueEthII(list.node.get(), 1), c.type) << c.inner;
  }
  Neighbours list(32);
  // Record 0 has no inner neighbour, and index 8 is one past the last record. Both give the
  // fallback.
  EXPECT_EQ(_DiaxGetHigherProtocolValueEthII(list.node.get(), 0), 0x8888) << "record 0";
  EXPECT_EQ(_DiaxGetHigherProtocolValueEthII(list.node.get(), 8), 0x8888) << "beyond the list";
  EXPECT_EQ(_DiaxGetHigherProtocolValueEthII(nullptr, 1), 0x8888);

  // Through the default headers.
  PacketNode node;
  // Headers are added from the inside out, so the IPv6 record is already there when the Ethernet
  // II default header takes its type.
  node.Add({DIAX_PACKET_TYPE_IPV6, DIAX_PACKET_TYPE_ETH_II});
  EXPECT_EQ(diax::Host16(node.record(1).Header + DIAX_ETH_TYPE_OFFSET), 0x86DD);
  PacketNode alone;
  alone.Add({DIAX_PACKET_TYPE_ETH_II});
  EXPECT_EQ(diax::Host16(alone.record(0).Header + DIAX_ETH_TYPE_OFFSET), 0x8888);
}

TEST(HigherProtocolTest, IpProtocolsByTheInnerKind) {
  // Kinds without a rule give 253 for IPv4 and 254 for IPv6. IPv4 inside IP is 4 and IPv6 inside
  // IP is 41, whichever version is outside.
  const struct {
    UINT32 inner;
    UINT8 v4;
    UINT8 v6;
  } cases[] = {
      {31, 4, 4},      {32, 41, 41}, {33, 51, 51},   {34, 50, 50},  {43, 50, 50}, {35, 1, 1},
      {36, 6, 6},      {37, 17, 17}, {38, 132, 132}, {53, 47, 254},  // IPv6 has no GRE rule
      {253, 253, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "inner " << c.inner);
    Neighbours list(c.inner);
    EXPECT_EQ(_DiaxGetHigherProtocolValueIpV4(list.node.get(), 1), c.v4);
    // The 7 in the record's own next-header byte must not win: the inner kind's rule comes first,
    // and for 53 and 253 the answer is 254, not 7.
    Neighbours marked(c.inner, 7);
    EXPECT_EQ(_DiaxGetHigherProtocolValueIpV6(marked.node.get(), 1), c.v6);
  }
  // An IPv6 record over a kind without a rule keeps its own extension
  // header.
  Neighbours extension(DIAX_PACKET_TYPE_ETH_II, 43);
  // 43 is the IPv6 routing header. It is kept, unlike the 7 above.
  EXPECT_EQ(_DiaxGetHigherProtocolValueIpV6(extension.node.get(), 1), 43);
  // 59 is the IPv6 value for "no next header".
  EXPECT_EQ(_DiaxGetHigherProtocolValueIpV6(extension.node.get(), 0), 59) << "record 0";
  EXPECT_EQ(_DiaxGetHigherProtocolValueIpV4(extension.node.get(), 0), 253) << "record 0";
  EXPECT_EQ(_DiaxGetHigherProtocolValueIpV4(extension.node.get(), 9), 253);
  EXPECT_EQ(_DiaxGetHigherProtocolValueIpV6(extension.node.get(), 8), 59);
}

TEST(HigherProtocolTest, TagInnerTypesByTheInnerKind) {
  // The tag's inner type mixes two number spaces: EtherTypes for IPv4 and IPv6, but IP protocol
  // numbers for TCP (6) and UDP (17). SCTP gives 0.
  const struct {
    UINT32 inner;
    UINT16 type;
  } cases[] = {{31, 0x0800}, {32, 0x86DD}, {36, 6}, {37, 17}, {38, 0}};
  for (const auto& c : cases) {
    Neighbours list(c.inner);
    EXPECT_EQ(_DiaxGetHigherProtocolValueCtsSia(list.node.get(), 1), c.type) << c.inner;
  }
  Neighbours list(31);
  EXPECT_EQ(_DiaxGetHigherProtocolValueCtsSia(list.node.get(), 0), 0);
}

// ---------------------------------------------------------------------------
// Addresses.

TEST(IpV4AddressTest, DottedTextFillsFromTheMostSignificantByte) {
  const struct {
    const char* text;
    UINT32 address;
  } cases[] = {
      {"192.168.0.1", 0xC0A80001},
      {"10.1", 0x0A010000},
      {"255.255.255.255", 0xFFFFFFFF},
      {"256.1.1.1", 0},
      {"1.2.3.999", 0},
      {"", 0},
      {".1.2.3", 0},
      {"1.2.3.4.5", 0x01020304},
      {"7", 0x07000000},
      {"12x.3", 0x0C030000},
      {"99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DiaxAddIpV4Address(c.text), c.address) << c.text;
  EXPECT_EQ(DiaxAddIpV4Address(nullptr), 0u);
}

}  // namespace
}  // namespace packettest::store
