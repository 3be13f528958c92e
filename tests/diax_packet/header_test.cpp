// The default headers as they go on the wire, the byte-order operations of
// every header kind and SCTP chunk type, the SCTP chunk templates and the
// RPC lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "diaxpacket_headers.h"
#include "diaxpacket_order.h"
#include "packettest.h"

namespace packettest::header {
namespace {

using Arrange = std::function<void(UINT8*)>;

// The byte-order pair of a header kind.
struct Order {
  // The packet type number, by which OrderOf finds the pair for a record's HeaderType.
  UINT32 kind;
  Arrange toNetwork;
  // Empty for kinds that are converted one way only. Calling an empty std::function throws, so
  // test it first.
  Arrange toHost;
};

// A pair of plain operations (no host twin: nullptr).
Order Pair(UINT32 kind, void (*toNetwork)(UINT8*), void (*toHost)(UINT8*)) {
  // A null host operation becomes an empty Arrange, which the round-trip test recognises and
  // skips.
  return {kind, toNetwork, toHost != nullptr ? Arrange(toHost) : Arrange()};
}

// SCTP (38) has no entry, because its operations also need the byte count to walk the chunks;
// tests call those directly. The NFS entries are wrapped to pass FALSE, meaning no record-marking
// word in front of the call or reply.
const std::vector<Order>& Orders() {
  // Static, so the references that OrderOf hands out stay valid after it returns.
  static const std::vector<Order> orders{
      Pair(3, _DiaxArrangeEthIIHeaderInNetworkByteOrder, _DiaxArrangeEthIIHeaderInHostByteOrder),
      Pair(4, _DiaxArrangeEth8023SnapHeaderInNetworkByteOrder,
           _DiaxArrangeEth8023SnapHeaderInHostByteOrder),
      Pair(25, _DiaxArrangeVLanTaggedEthIIHeaderInNetworkByteOrder,
           _DiaxArrangeVLanTaggedEthIIHeaderInHostByteOrder),
      Pair(26, _DiaxArrangeVLanTaggedEthSnapHeaderInNetworkByteOrder,
           _DiaxArrangeVLanTaggedEthSnapHeaderInHostByteOrder),
      Pair(27, _DiaxArrangePtpV2MessageHeaderInNetworkByteOrder,
           _DiaxArrangePtpV2MessageHeaderInHostByteOrder),
      Pair(29, _DiaxArrangeEth8023HeaderInNetworkByteOrder,
           _DiaxArrangeEth8023HeaderInHostByteOrder),
      Pair(30, _DiaxArrangeEth8023LlcHeaderInNetworkByteOrder,
           _DiaxArrangeEth8023LlcHeaderInHostByteOrder),
      Pair(31, _DiaxArrangeIpV4HeaderInNetworkByteOrder, _DiaxArrangeIpV4HeaderInHostByteOrder),
      Pair(32, _DiaxArrangeIpV6HeaderInNetworkByteOrder, _DiaxArrangeIpV6HeaderInHostByteOrder),
      Pair(33, _DiaxArrangeIpSecAhHeaderInNetworkByteOrder,
           _DiaxArrangeIpSecAhHeaderInHostByteOrder),
      Pair(34, _DiaxArrangeIpSecEspHeaderInNetworkByteOrder,
           _DiaxArrangeIpSecEspHeaderInHostByteOrder),
      Pair(35, _DiaxArrangeIcmpV4EchoHeaderInNetworkByteOrder,
           _DiaxArrangeIcmpV4EchoHeaderInHostByteOrder),
      Pair(36, _DiaxArrangeTcpHeaderInNetworkByteOrder, _DiaxArrangeTcpHeaderInHostByteOrder),
      Pair(37, _DiaxArrangeUdpHeaderInNetworkByteOrder, _DiaxArrangeUdpHeaderInHostByteOrder),
      Pair(2, _DiaxArrangeNormalPacketHeaderInNetworkByteOrder,
           _DiaxArrangeNormalPacketHeaderInHostByteOrder),
      // One way only.
      Pair(53, _DiaxArrangeGreHeaderInNetworkByteOrder, nullptr),
      Pair(54, _DiaxArrangeVxlanHeaderInNetworkByteOrder, nullptr),
      {39, [](UINT8* h) { _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(h, FALSE); },
       [](UINT8* h) { _DiaxArrangeNfsV4WriteRequestHeaderInHostByteOrder(h, FALSE); }},
      {40, [](UINT8* h) { _DiaxArrangeNfsV4ReadResponseHeaderInNetworkByteOrder(h, FALSE); },
       [](UINT8* h) { _DiaxArrangeNfsV4ReadResponseHeaderInHostByteOrder(h, FALSE); }},
  };
  return orders;
}

const Order& OrderOf(UINT32 kind) {
  for (const Order& order : Orders())
    if (order.kind == kind) return order;
  // Marks the test as failed but does not stop it. A reference must still be returned, so the
  // first entry stands in, and byte comparisons that follow such a failure mean nothing.
  ADD_FAILURE() << "no order for kind " << kind;
  return Orders().front();
}

// The record's header bytes as they go on the wire.
Bytes Wire(const DIAX_PROTOCOL_HEADER& record) {
  // Works on a copy: the record stays in host order and can be checked or converted again. The
  // kind needs an entry in Orders, which rules out SCTP.
  Bytes bytes(record.Header, record.Header + record.HeaderLength);
  OrderOf(record.HeaderType).toNetwork(bytes.data());
  return bytes;
}

const Bytes kBroadcast(6, 0xFF);
// The node's own address, expected as the source behind the broadcast destination in each default
// Ethernet header.
const Bytes kMac = View(kNodeMac, 6);

// A default header depends on the record added just before it, which is the one it carries:
// Ethernet II over IPv4 gets type 0x0800, IPv4 over GRE gets protocol 47. Ports follow the same
// rule. NFS traffic uses 0x0801 (2049), as the source of a READ response and as the destination of
// a WRITE request, while TCP over a kind with no ports of its own gets zeros.
TEST(DefaultHeaderTest, FieldsGoOutMostSignificantByteFirst) {
  const struct {
    const char* name;
    // The order matters, since each builder looks at the record below it: {31, 3} builds IPv4
    // first and then the Ethernet header that names it.
    std::vector<UINT32> kinds;  // innermost first; the last one is checked
    Bytes wire;
  } cases[] = {
      {"Ethernet II over IPv4", {31, 3}, Concat({kBroadcast, kMac, {0x08, 0x00}})},
      {"802.3 SNAP", {4}, Concat({kBroadcast, kMac, {0, 0, 0xAA, 0xAA, 3, 0, 0, 0, 0x08, 0x00}})},
      {"VLAN Ethernet II over IPv6",
       {32, 25},
       Concat({kBroadcast, kMac, {0x81, 0x00, 0x00, 0x01, 0x86, 0xDD}})},
      {"VLAN SNAP",
       {26},
       Concat({kBroadcast,
               kMac,
               {0x81, 0x00, 0x00, 0x01, 0x00, 0x08, 0xAA, 0xAA, 3, 0, 0, 0, 0x08, 0x00}})},
      {"802.3 raw", {29}, Concat({kBroadcast, kMac, {0, 0}})},
      {"IPv4 over TCP", {36, 31}, {0x45, 0, 0,    20,   0, 0, 0,    0,    0xFF, 6,
                                   0,    0, 0xC0, 0xA8, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"IPv4 over GRE", {53, 31}, {0x45, 0, 0,    20,   0, 0, 0,    0,    0xFF, 47,
                                   0,    0, 0xC0, 0xA8, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"IPv6 over UDP",
       {37, 32},
       Concat({{0x60, 0, 0, 0, 0, 6, 17, 64, 0x20, 0x01}, Bytes(14, 0), Bytes(16, 0xFF)})},
      {"TCP as record 0", {36}, {0x03, 0xFD, 0x03, 0xFE, 0x01, 0x02, 0x03, 0x04, 0, 0,
                                 0,    0,    0x50, 0,    0xFF, 0xFF, 0,    0,    0, 0}},
      {"TCP over an NFS READ response", {40, 36}, {0x08, 0x01, 0x03, 0xFE, 0x01, 0x02, 0x03,
                                                   0x04, 0,    0,    0,    0,    0x50, 0,
                                                   0xFF, 0xFF, 0,    0,    0,    0}},
      {"TCP over another kind", {31, 36}, {0, 0, 0,    0, 0x01, 0x02, 0x03, 0x04, 0, 0,
                                           0, 0, 0x50, 0, 0xFF, 0xFF, 0,    0,    0, 0}},
      {"UDP as record 0", {37}, {0x03, 0xFD, 0x03, 0xFE, 0, 8, 0, 0}},
      {"UDP over an NFS WRITE request", {39, 37}, {0x03, 0xFD, 0x08, 0x01, 0, 8, 0, 0}},
      {"UDP over VXLAN", {54, 37}, {0x03, 0xFD, 0x03, 0xFF, 0, 8, 0, 0}},
      {"PTPv2",
       {27},
       Concat(
           {{1, 2}, Bytes(18, 0), {0, 0, 1, 2, 3, 4, 5, 6}, {0x01, 0x40}, {0xCD, 0xAB}, {0, 0}})},
      {"GRE", {53}, {0x20, 0x00, 0x65, 0x58, 0, 0, 1, 0}},
      {"VXLAN", {54}, {0x08, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    // Has to be set before Add, because the TCP builder takes the number from the store while it
    // builds. Four different bytes show that the word goes out as 1, 2, 3, 4.
    node.store().TcpSequenceNumber = 0x01020304;
    for (UINT32 kind : c.kinds) node.Add({kind});
    EXPECT_EQ(Wire(node.record(static_cast<UINT32>(c.kinds.size()) - 1)), c.wire);
  }
}

// Bytes 12 to 19 of AH, the last eight of ESP and bytes 4 to 7 of SCTP are not compared, as they
// hold random values. The fixed fields around them are checked exactly.
TEST(DefaultHeaderTest, IpSecAndSctpHeadersCarryTheStoresNumbersAndRandomValues) {
  PacketNode node;
  // Both IPsec headers read this number from the store when they are built, so it is set before
  // the records are added.
  node.store().PacketSequenceNumber = 0x0A0B0C0D;
  node.Add({DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_IPSEC_AH, DIAX_PACKET_TYPE_IPSEC_ESP});
  const Bytes ah = Wire(node.record(1));
  ASSERT_EQ(ah.size(), 36u);
  // Next header 17 names the UDP record below. The 7 is AH's length in 32-bit words less two: 36 /
  // 4 - 2. The index word 1 and the sequence number follow.
  EXPECT_EQ(Bytes(ah.begin(), ah.begin() + 12),
            (Bytes{17, 7, 0, 0, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(Bytes(ah.begin() + 20, ah.end()), Bytes(16, 0)) << "the ICV";
  const Bytes esp = Wire(node.record(2));
  ASSERT_EQ(esp.size(), 16u);
  EXPECT_EQ(Bytes(esp.begin(), esp.begin() + 8), (Bytes{0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D}));
  // As record 0 the AH header has no record below to name, so its next-header byte falls back to
  // 253.
  PacketNode alone;
  alone.Add({DIAX_PACKET_TYPE_IPSEC_AH});
  EXPECT_EQ(alone.record(0).Header[0], 253) << "AH as record 0";

  PacketNode sctp;
  sctp.Add({DIAX_PACKET_TYPE_SCTP});
  EXPECT_EQ(sctp.record(0).HeaderLength, 12u);
  EXPECT_EQ(sctp.record(0).Options.Sctp.DefaultFlag, 1);
  EXPECT_EQ(sctp.record(0).Options.Sctp.AddPaddingChunk, 0);
  // SCTP is missing from Orders, so its operation is called directly. The length of 12 tells it
  // that no chunk follows the common header.
  Bytes bytes = View(sctp.record(0).Header, 12);
  _DiaxArrangeSctpHeaderInNetworkByteOrder(bytes.data(), 12);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x03, 0xFE, 0x03, 0xFD}));
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), Bytes(4, 0)) << "the checksum";
}

// Six records in one node, numbered in the order they are added: 0 is TCP and 5 is 802.3 SNAP. The
// kinds need not form a sensible packet, since only the options each builder sets are checked.
TEST(DefaultHeaderTest, OptionsOfTheDefaults) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_IPV4,
            DIAX_PACKET_TYPE_VLAN_ETH_II, DIAX_PACKET_TYPE_ETH_II, DIAX_PACKET_TYPE_ETH_SNAP});
  EXPECT_EQ(node.record(0).Options.Tcp.ChecksumMode, 0u);
  EXPECT_EQ(node.record(0).Options.Tcp.AdvanceSequence, 0);
  EXPECT_EQ(node.record(1).Options.Udp.FullChecksum, 1);
  EXPECT_EQ(node.record(2).Options.IpV4.InsertChecksum, 1u);
  EXPECT_EQ(node.record(3).Options.Layer2.PadToMinimum, 0);
  EXPECT_EQ(node.record(3).Options.Layer2.VlanFlags[0], 1);
  EXPECT_EQ(node.record(3).Options.Layer2.VlanFlags[1], 1);
  EXPECT_EQ(node.record(4).Options.Layer2.PadToMinimum, 1) << "only Ethernet II pads";
  EXPECT_EQ(node.record(4).Options.Layer2.AppendFcs, 0);
  EXPECT_EQ(node.record(5).Options.Layer2.PadToMinimum, 0);

  // The LLC and ICMP builders are called directly on zeroed records outside the node. The node is
  // still passed, since they take the MAC address and the sequence number from its store.
  DIAX_PROTOCOL_HEADER llc{};
  _DiaxBuildDefaultEth8023LlcHeader(node.get(), &llc, 0);
  EXPECT_EQ(Wire(llc), Concat({kBroadcast, kMac, {0, 0, 0xAA, 0xAA, 3}}));
  DIAX_PROTOCOL_HEADER icmp{};
  _DiaxBuildDefaultIcmpV4EchoHeader(node.get(), &icmp, 0);
  // Changed between two builds to show where the ICMP sequence number comes from: the first
  // header, built while the store held 0, keeps its zeros, and the second carries 0x1234 in its
  // last two bytes.
  node.store().TcpSequenceNumber = 0x1234;
  DIAX_PROTOCOL_HEADER icmpLater{};
  _DiaxBuildDefaultIcmpV4EchoHeader(node.get(), &icmpLater, 0);
  EXPECT_EQ(Wire(icmp), (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Wire(icmpLater), (Bytes{8, 0, 0, 0, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(icmpLater.Options.DefaultFlag, 1);
}

// The call appends a record above UDP and returns a pointer to it, so the result must be the
// address of record 1. The message type goes into byte 0 and the sequence id into bytes 30 and 31.
TEST(DefaultHeaderTest, AFormattedPtpHeaderTakesItsMessageTypeAndSequenceId) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_UDP});
  ASSERT_EQ(DiaxAddFormattedPtpHeader(node.get(), 0x0B, 0x0102), &node.record(1));
  const Bytes wire = Wire(node.record(1));
  EXPECT_EQ(wire[0], 0x0B);
  EXPECT_EQ(wire[1], 2);
  EXPECT_EQ(Bytes(wire.begin() + 28, wire.begin() + 32), (Bytes{0x01, 0x40, 0x02, 0x01}))
      << "the port number swapped, the sequence id in host order";
}

// ---------------------------------------------------------------------------
// Byte order.

// Bytes 1, 2, 3 ... of the length.
Bytes Counting(size_t length) {
  Bytes bytes(length);
  // Neighbouring bytes always differ, so a swap of any word changes the result. The values wrap
  // from 255 to 0 in longer arrays.
  std::iota(bytes.begin(), bytes.end(), UINT8{1});
  return bytes;
}

// Host order to network order and back has to restore every byte. A field converted by one
// operation and forgotten by its twin would stay swapped and be found here.
TEST(ByteOrderTest, EveryConversionIsUndoneByItsTwin) {
  for (const Order& order : Orders()) {
    // GRE and VXLAN have no host operation, so there is no round trip to check.
    if (!order.toHost) continue;
    SCOPED_TRACE(testing::Message() << "kind " << order.kind);
    // The RPC lengths of the NFS headers stay 0 (their bytes locate words).
    Bytes original = Counting(DIAX_PROTOCOL_HEADER_BYTES);
    // With a credential length of 0 at byte 20, the verifier's length follows directly at byte 24,
    // so eight bytes have to be cleared.
    if (order.kind == 39) std::fill(original.begin() + 20, original.begin() + 28, 0);
    // A reply has only one such length, that of its body at byte 12.
    if (order.kind == 40) std::fill(original.begin() + 12, original.begin() + 16, 0);
    Bytes bytes = original;
    order.toNetwork(bytes.data());
    // Without this check a pair of operations that both did nothing would pass the round trip.
    EXPECT_NE(bytes, original) << "something is swapped";
    order.toHost(bytes.data());
    EXPECT_EQ(bytes, original);
  }
}

// An SCTP header followed by one chunk of the type, its length field in host
// order.
Bytes SctpWithChunk(UINT8 type, UINT16 chunkLength) {
  // The 12-byte common header and 100 bytes behind it. The chunk's type is at byte 12 and its
  // length at bytes 14 and 15.
  Bytes bytes = Counting(12 + 100);
  bytes[12] = type;
  diax::SetHost16(&bytes[14], chunkLength);
  return bytes;
}

// Runs through all 256 values of the type byte, so types without a layout of their own have to
// survive the round trip too. The two walks find the length in different orders: on the way out it
// must be read before it is swapped, on the way back after.
TEST(ByteOrderTest, EveryChunkTypeIsUndoneByItsTwin) {
  for (UINT32 type = 0; type < 256; ++type) {
    SCOPED_TRACE(testing::Message() << "chunk type " << type);
    // A length of 96 ends the chunk at byte 108 and leaves four counting bytes behind it, which
    // both directions have to treat alike.
    const Bytes original = SctpWithChunk(static_cast<UINT8>(type), 96);
    Bytes bytes = original;
    _DiaxArrangeSctpHeaderInNetworkByteOrder(bytes.data(), static_cast<UINT32>(bytes.size()));
    _DiaxArrangeSctpHeaderInHostByteOrder(bytes.data(), static_cast<UINT32>(bytes.size()));
    EXPECT_EQ(bytes, original);
  }
}

// The walk has to round each length up to four bytes to find the next chunk: 21 becomes 24, so
// INIT starts at 12 + 24 = 36. Stepping by 21 would read the type and length from the padding.
TEST(ByteOrderTest, TheChunkWalkConvertsEachChunkByItsType) {
  // A DATA chunk of 21 bytes (padded to 24), then an INIT chunk of 20.
  Bytes frame(12 + 24 + 20, 0);
  UINT8* data = &frame[12];
  data[0] = 0;
  diax::SetHost16(data + 2, 21);
  diax::SetHost32(data + 4, 0x11223344);  // TSN
  diax::SetHost16(data + 8, 0x5566);      // stream id
  diax::SetHost16(data + 10, 0x7788);     // stream sequence number
  diax::SetHost32(data + 12, 0x99AABBCC);
  // The builder writes host-order words and returns its size; the 20 bytes fill the frame exactly
  // to its end.
  ASSERT_EQ(_DiaxBuildDefaultSctpInitChunk(&frame[36]), 20);
  const Bytes original = frame;

  _DiaxArrangeSctpHeaderInNetworkByteOrder(frame.data(), static_cast<UINT32>(frame.size()));
  EXPECT_EQ(
      Bytes(frame.begin() + 12, frame.begin() + 28),
      (Bytes{0, 0, 0, 21, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x88, 0x77, 0x99, 0xAA, 0xBB, 0xCC}))
      << "the stream sequence number stays in host order";
  // These words are right only if the walk reached offset 36 and used the INIT layout there rather
  // than that of DATA.
  EXPECT_EQ(Bytes(frame.begin() + 36, frame.end()),
            (Bytes{1, 0, 0, 16, 0x09, 0x08, 0x07, 0x05, 0, 0, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0}));
  _DiaxArrangeSctpHeaderInHostByteOrder(frame.data(), static_cast<UINT32>(frame.size()));
  EXPECT_EQ(frame, original);
}

// A chunk's own header takes four bytes, so a length of 2 cannot lead to a next chunk. The walk
// stops without touching the chunk, not even its length field; the common header is left out of
// the comparison.
TEST(ByteOrderTest, AChunkLengthBelowFourEndsTheWalk) {
  Bytes frame = SctpWithChunk(0, 2);
  const Bytes original = frame;
  _DiaxArrangeSctpHeaderInNetworkByteOrder(frame.data(), static_cast<UINT32>(frame.size()));
  EXPECT_EQ(Bytes(frame.begin() + 12, frame.end()), Bytes(original.begin() + 12, original.end()));
}

TEST(ByteOrderTest, RpcWordsAreFoundBehindTheirPackedAreas) {
  // A call with a 5-byte credential (one padding byte) and a 2-byte
  // verifier, as the NFS WRITE header writes it.
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_NFSV4_WRITE_REQUEST});
  DIAX_PROTOCOL_HEADER& record = node.record(0);
  SetRpcLengths(record, 5, 2);
  // Each byte of the body has its own value, so the check tells an 8-byte swap from two 4-byte
  // swaps: the first word must go out as 1 to 8.
  DIAX_NFSV4_WRITE_BODY body{0x0102030405060708, 0x1112131415161718, 0x21222324, 0x31323334};
  std::memcpy(record.Header + DIAX_NFS_WRITE_BODY, &body, sizeof(body));
  Bytes frame(200, 0);
  // The record keeps credential and verifier in areas of fixed place, while this call packs them
  // into the frame. The verifier's length word therefore lands at 20 + 4 + 6 = 30, and the body
  // starts at 38.
  const UINT32 call = _DiaxBuildRpcRequestHeader(&record, frame.data());
  ASSERT_EQ(call, 20u + 4 + 6 + 4 + 4);
  // The packed call ends before the NFS body, so the test places the body itself, directly behind
  // it.
  std::memcpy(&frame[call], &body, sizeof(body));
  const Bytes original = frame;

  _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(frame.data(), FALSE);
  EXPECT_EQ(Bytes(frame.begin() + 20, frame.begin() + 24), (Bytes{0, 0, 0, 5}));
  // Found only if the credential's length is read in host order and rounded from 5 to 6 + 24 = 30;
  // both directions need this position.
  EXPECT_EQ(Bytes(frame.begin() + 30, frame.begin() + 34), (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(Bytes(frame.begin() + call, frame.begin() + call + 24),
            (Bytes{1,    2,    3,    4,    5,    6,    7,    8,    0x11, 0x12, 0x13, 0x14,
                   0x15, 0x16, 0x17, 0x18, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0x34}));
  // On the way back the lengths arrive in network order, so each has to be turned before it can
  // locate the next word.
  _DiaxArrangeNfsV4WriteRequestHeaderInHostByteOrder(frame.data(), FALSE);
  EXPECT_EQ(frame, original);

  // Behind the record-marking word of RPC over TCP.
  Bytes marked(4, 0);
  // The last four bytes are dropped to keep the frame at 200 bytes. With TRUE each position moves
  // up by 4, so the verifier's length is expected at 34.
  marked.insert(marked.end(), original.begin(), original.end() - 4);
  _DiaxArrangeNfsV4WriteRequestHeaderInNetworkByteOrder(marked.data(), TRUE);
  EXPECT_EQ(Bytes(marked.begin() + 4 + 30, marked.begin() + 4 + 34), (Bytes{0, 0, 0, 2}));

  // A reply with a 3-byte body (six padding bytes) and its trailing word.
  Bytes reply(100, 0);
  diax::SetHost32(&reply[4], 1);
  diax::SetHost32(&reply[12], 3);
  // The body starts at 16 and takes 3 + 6 = 9 bytes, which puts the trailing word at 25 and the
  // status word at 29, both off a 4-byte boundary.
  diax::SetHost32(&reply[16 + 9], 0xA1A2A3A4);
  diax::SetHost32(&reply[29], 0xB1B2B3B4);  // the body's status word
  const Bytes replied = reply;
  _DiaxArrangeNfsV4ReadResponseHeaderInNetworkByteOrder(reply.data(), FALSE);
  EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 16),
            (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3}));
  EXPECT_EQ(Bytes(reply.begin() + 25, reply.begin() + 33),
            (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4}));
  _DiaxArrangeNfsV4ReadResponseHeaderInHostByteOrder(reply.data(), FALSE);
  EXPECT_EQ(reply, replied);
}

// RPC allows a credential of at most 400 bytes, so 401 cannot be used to find the verifier. The
// words up to the length are still converted, those from byte 24 on stay as they are, and the way
// back has to stop at the same place to restore the call.
TEST(ByteOrderTest, AnRpcLengthBeyondItsAreaLeavesTheWordsBehindIt) {
  Bytes call = Counting(DIAX_PROTOCOL_HEADER_BYTES);
  diax::SetHost32(&call[20], 401);
  Bytes bytes = call;
  _DiaxArrangeRpcRequestHeaderInNetworkByteOrder(bytes.data());
  EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.end()), Bytes(call.begin() + 24, call.end()));
  _DiaxArrangeRpcRequestHeaderInHostByteOrder(bytes.data());
  EXPECT_EQ(bytes, call);
}

// ---------------------------------------------------------------------------
// SCTP chunk templates.

TEST(SctpChunkTemplateTest, TemplatesAnswerTheirSizes) {
  // The 0xEE fill shows where a template stops writing. It is renewed before each further
  // template, so that bytes left by the previous one cannot satisfy a check.
  Bytes chunk(64, 0xEE);
  ASSERT_EQ(_DiaxBuildDefaultSctpInitChunk(chunk.data()), 20);
  _DiaxArrangeSctpChunkInNwByteOrder(chunk.data(), 1);
  EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 20),
            (Bytes{1, 0, 0, 16, 0x09, 0x08, 0x07, 0x05, 0, 0, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0}));

  std::fill(chunk.begin(), chunk.end(), 0xEE);
  ASSERT_EQ(_DiaxBuildDefaultSctpShutdownCompleteChunk(chunk.data()), 4);
  // The fifth byte belongs to nobody: it must still be 0xEE, which proves that only the four bytes
  // answered were written.
  EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 5), (Bytes{14, 1, 0, 0, 0xEE}));

  std::fill(chunk.begin(), chunk.end(), 0xEE);
  // The answer counts the 16-byte DATA header and the payload: 16 + 30 = 46, so byte 46 is the
  // first one left untouched.
  ASSERT_EQ(_DiaxBuildDefaultSctpPayloadChunk(chunk.data(), 30), 46);
  EXPECT_EQ(chunk[0], 0);
  EXPECT_EQ(chunk[1], 7);
  EXPECT_EQ(diax::Host16(&chunk[2]), 42);
  EXPECT_EQ(Bytes(chunk.begin() + 4, chunk.begin() + 16), Bytes(12, 0));
  EXPECT_EQ(chunk[46], 0xEE) << "nothing behind the payload";
}

// ---------------------------------------------------------------------------
// RPC lengths.

TEST(RpcLengthTest, LengthsFollowTheCredentialVerifierAndBody) {
  // A call has 28 fixed bytes, 20 and the two length words, plus credential and verifier, each
  // padded to four: 5 + 1 and 2 + 2 give 38, the size the packed call has in the byte-order test.
  // A reply has 20 fixed bytes plus its body and padding. Over TCP the record-marking word adds 4.
  const struct {
    UINT32 kind;
    UINT32 lengthWord;  // credential (call) or body (reply)
    UINT32 verifier;
    bool overTcp;
    UINT32 length;
  } cases[] = {
      {39, 0, 0, false, 28},
      {39, 5, 2, false, 5 + 2 + 1 + 2 + 28},
      {39, 4, 7, true, 4 + 7 + 0 + 3 + 28 + 4},
      {40, 0, 0, false, 20},
      {40, 3, 0, false, 3 + 6 + 20},
      {40, 8, 0, true, 8 + 0 + 20 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " length " << c.lengthWord);
    PacketNode node;
    node.Add({c.kind});
    // The TCP record has to be added right after the RPC header, as the record above it is what
    // tells that the marking word is needed.
    if (c.overTcp) node.Add({DIAX_PACKET_TYPE_TCP});
    SetRpcLengths(node.record(0), c.lengthWord, c.verifier);
    EXPECT_EQ(_DiaxGetLengthOfRpcHeader(node.get(), 0), c.length);
  }
  // An empty node is enough: index 7 is answered with 0, as is a null node.
  PacketNode node;
  EXPECT_EQ(_DiaxGetLengthOfRpcHeader(node.get(), 7), 0u) << "above index 6";
  EXPECT_EQ(_DiaxGetLengthOfRpcHeader(nullptr, 0), 0u);
}

}  // namespace
}  // namespace packettest::header
