// The packet builder: frame lengths, the simple path, header-list packets
// with their lengths, checksums and byte order (cross-checked by an
// independent parser), tunnels, the context record, the 16,384-byte buffer
// bound, FCoE and flow-control frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tins/tins.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "diaxpacket_fcoe.h"
#include "packettest.h"

namespace packettest {
namespace {

constexpr UINT32 kBuffer = DIAX_FRAME_BUFFER_BYTES;

// A frame buffer with a guard behind it that no build may touch.
struct Frame {
  static constexpr UINT32 kGuard = 64;
  // The fill value also covers the frame area, so a zero found there after the first build was
  // written by that build and is not left over from the initial contents.
  Bytes bytes = Bytes(kBuffer + kGuard, 0xA5);
  UINT8* data() { return bytes.data(); }
  bool GuardIntact() const {
    return std::all_of(bytes.begin() + kBuffer, bytes.end(), [](UINT8 b) { return b == 0xA5; });
  }
  // Reads the two bytes in network order whatever the host's order, so expected values can be
  // written as plain numbers.
  UINT16 Big16At(UINT32 at) const { return diax::Big16(bytes.data() + at); }
};

// The parameters are passed by reference because a build can write back to them: PacketSize is
// raised when the frame comes out larger than asked for. Without a destination the frame goes to
// the broadcast address.
UINT16 Build(PacketNode& node, DIAX_TXRX_PARAMETERS& parameters, Frame& frame,
             const UINT8* destination = nullptr) {
  return _DiaxBuildPacket(node.get(), &parameters, destination, 0, nullptr, frame.data());
}

// The Internet checksum over the pieces: 0 when the checksum they carry is
// right.
UINT16 SumOf(std::initializer_list<Bytes> pieces) {
  // The pieces are joined before summing because the checksum works on 16-bit words. A piece of
  // odd length ahead of another would shift the words of what follows, so pieces other than the
  // last must have an even length.
  const Bytes all = Concat(pieces);
  return _DiaxInternetChecksum(all.data(), static_cast<UINT32>(all.size()));
}
// Takes a pointer to the start of an IPv4 header, whose bytes 12 to 19 are the source and
// destination addresses. With the zero, the protocol and the length in network order this makes
// the 12 bytes that TCP (6) and UDP (17) add to their checksum.
Bytes PseudoHeaderV4(const UINT8* ip, UINT8 protocol, UINT16 length) {
  Bytes pseudo(ip + 12, ip + 20);
  pseudo.insert(pseudo.end(),
                {0, protocol, static_cast<UINT8>(length >> 8), static_cast<UINT8>(length)});
  return pseudo;
}

// The 100 bytes are 14 of Ethernet, 20 of IPv4, 20 of TCP and 46 of payload. The IPv4 length is
// therefore 100 - 14 = 86, and the TCP checksum covers 100 - 34 = 66 bytes.
TEST(BuilderTest, TcpOverIpV4) {
  PacketNode node;
  const UINT32 sequence = node.store().PacketSequenceNumber;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100, 0);
  Frame frame;
  ASSERT_EQ(Build(node, parameters, frame), 100);
  EXPECT_EQ(frame.Big16At(12), 0x0800);
  EXPECT_EQ(frame.Big16At(16), 86);    // IPv4 total length
  EXPECT_EQ(frame.bytes[46] >> 4, 5);  // TCP data offset
  for (UINT32 i = 0; i < 46; ++i) EXPECT_EQ(frame.bytes[54 + i], i) << i;
  EXPECT_EQ(node.store().PacketSequenceNumber, sequence + 1);
  EXPECT_EQ(SumOf({View(frame.data() + 14, 20)}), 0);
  EXPECT_EQ(SumOf({PseudoHeaderV4(frame.data() + 14, 6, 66), View(frame.data() + 34, 66)}), 0);
}

// Every full-checksum frame of these kinds parses under the independent
// parser as the layers its type claims, and re-serialising it gives the same
// bytes up to the end of the IP packet (the whole frame without IP).
template <typename Pdu>
bool Has(Tins::PDU& pdu) {
  // Each instance has the same signature, so a table row can list its expected layers as plain
  // function pointers.
  return pdu.find_pdu<Pdu>() != nullptr;
}
using Layer = bool (*)(Tins::PDU&);

// Here layer2 is the offset of the IP header. The IPv4 total length includes its own header, while
// the IPv6 payload length leaves out the fixed 40 bytes: 14 + 86 and 14 + 40 + 46 both give 100.
// Without an IP layer the offset itself is returned, so such callers pass the whole frame length.
size_t IpEnd(Tins::PDU& pdu, size_t layer2) {
  if (auto* ip = pdu.find_pdu<Tins::IP>()) return layer2 + ip->tot_len();
  if (auto* ip = pdu.find_pdu<Tins::IPv6>()) return layer2 + 40 + ip->payload_length();
  return layer2;
}

// An 802.3 frame is parsed from its LLC and SNAP header on (the parser
// leaves what follows an 802.3 header unparsed).
void ExpectParsesAs(const Bytes& frame, bool dot3, const std::vector<Layer>& layers, size_t layer2,
                    const std::string& name) {
  SCOPED_TRACE(name);
  // Two MAC addresses and the length field, 6 + 6 + 2 bytes, precede the LLC header.
  constexpr size_t kSnap = 14;
  const size_t start = dot3 ? kSnap : 0;
  const UINT8* data = frame.data() + start;
  const auto size = static_cast<uint32_t>(frame.size() - start);
  std::unique_ptr<Tins::PDU> pdu;
  if (dot3)
    pdu = std::make_unique<Tins::SNAP>(data, size);
  else
    pdu = std::make_unique<Tins::EthernetII>(data, size);
  for (Layer has : layers) EXPECT_TRUE(has(*pdu));
  // Serialising makes the parser's library compute lengths and checksums itself, so equal bytes
  // confirm the builder's values and not merely that the bytes were copied through.
  const Tins::PDU::serialization_type again = pdu->serialize();
  // The offset has to be relative to where parsing began: for a SNAP frame 22 - 14 leaves the 8
  // bytes of the LLC and SNAP header.
  const size_t end = IpEnd(*pdu, layer2 - start);
  // Both sizes are asserted first because the comparison below builds ranges up to end from each
  // of the two buffers.
  ASSERT_GE(again.size(), end);
  ASSERT_GE(size, end);
  EXPECT_EQ(Bytes(again.begin(), again.begin() + end), Bytes(data, data + end));
}

TEST(BuilderTest, FramesParseAsTheirLayers) {
  using namespace Tins;
  struct Row {
    UINT8 type;
    bool dot3;
    std::vector<Layer> layers;
    // The offset of the IP header: 14 behind Ethernet II, 22 behind 802.3 with LLC and SNAP. The
    // rows without IP give 100, the full length, so that the whole frame is compared.
    size_t layer2;
  };
  const Row rows[] = {
      {DIAX_PACKET_TYPE_ETH_II, false, {Has<EthernetII>}, 100},
      {DIAX_PACKET_TYPE_TCP_IPV6_ETH_II, false, {Has<IPv6>, Has<TCP>}, 14},
      {DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, false, {Has<IP>, Has<TCP>}, 14},
      {DIAX_PACKET_TYPE_TCP_IPV4_SNAP, true, {Has<SNAP>, Has<IP>, Has<TCP>}, 22},
      {DIAX_PACKET_TYPE_UDP_IPV4_ETH_II, false, {Has<IP>, Has<UDP>}, 14},
      {DIAX_PACKET_TYPE_UDP_IPV4_SNAP, true, {Has<SNAP>, Has<IP>, Has<UDP>}, 22},
      {DIAX_PACKET_TYPE_UDP_IPV6_ETH_II, false, {Has<IPv6>, Has<UDP>}, 14},
      {DIAX_PACKET_TYPE_VLAN_ETH_II, false, {Has<Dot1Q>}, 100},
  };
  for (const Row& row : rows) {
    // A new node for each row, because the builder keeps headers and a sequence number in the
    // node.
    PacketNode node;
    DIAX_TXRX_PARAMETERS parameters = Parameters(row.type, 100, 1);
    Frame frame;
    const UINT16 length = Build(node, parameters, frame);
    ASSERT_EQ(length, 100) << int(row.type);
    ExpectParsesAs(View(frame.data(), length), row.dot3, row.layers, row.layer2,
                   std::to_string(row.type));
  }
}

TEST(BuilderTest, IpV4OptionsInAHeaderList) {
  struct Row {
    Bytes options;
    UINT32 ipHeader;
  };
  // Three option bytes and the terminating zero fill a word; four take two.
  const Row rows[] = {{{0x01, 0x01, 0x01}, 24}, {{0x01, 0x01, 0x01, 0x01}, 28}};
  for (const Row& row : rows) {
    PacketNode node;
    // Headers are added from the innermost outwards, so record 0 is TCP, record 1 is IPv4 and
    // record 2 is Ethernet.
    node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
    // No option length is passed along; the builder finds the end at the first zero byte. Three
    // bytes and the zero make 4, a header of 24; four and the zero make 5, rounded up to 8, a
    // header of 28.
    std::memcpy(node.record(1).Header + DIAX_IP_OPTIONS_OFFSET, row.options.data(),
                row.options.size());
    DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_HEADER_LIST, 100, 0);
    Frame frame;
    ASSERT_EQ(Build(node, parameters, frame), 100);
    EXPECT_EQ(node.record(1).HeaderLength, row.ipHeader);
    // The low four bits count the header in 32-bit words: 24 bytes give 6 and 28 give 7.
    EXPECT_EQ(frame.bytes[14] & 0xFu, row.ipHeader / 4);
    EXPECT_EQ(SumOf({View(frame.data() + 14, row.ipHeader)}), 0);
    // The options push TCP back to offset 38 or 42, which leaves 62 or 58 bytes for its checksum
    // out of an unchanged total of 100.
    const UINT32 tcp = 14 + row.ipHeader;
    EXPECT_EQ(SumOf({PseudoHeaderV4(frame.data() + 14, 6, static_cast<UINT16>(100 - tcp)),
                     View(frame.data() + tcp, 100 - tcp)}),
              0);
  }
}

TEST(BuilderTest, PaddingToTheMinimumFrame) {
  // Ethernet II pads to 64 bytes; the IP and UDP lengths leave the gap out.
  PacketNode padded;
  // The 50 bytes requested are 14 + 20 + 8 of headers and 8 of payload. The IPv4 length stays at
  // 50 - 14 = 36 and the UDP length at 50 - 34 = 16, although 64 bytes are returned.
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_UDP_IPV4_ETH_II, 50, 0);
  Frame frame;
  ASSERT_EQ(Build(padded, parameters, frame), 64);
  EXPECT_EQ(frame.Big16At(16), 36);
  EXPECT_EQ(frame.Big16At(38), 16);
  // The buffer was filled with 0xA5 before, so these zeros show that the builder writes the
  // padding itself.
  EXPECT_TRUE(std::all_of(frame.data() + 50, frame.data() + 64, [](UINT8 b) { return b == 0; }));
  EXPECT_EQ(SumOf({PseudoHeaderV4(frame.data() + 14, 17, 16), View(frame.data() + 34, 16)}), 0);
  ExpectParsesAs(View(frame.data(), 64), false, {Has<Tins::IP>, Has<Tins::UDP>}, 14, "padded");
  // SNAP does not pad.
  PacketNode snap;
  parameters = Parameters(DIAX_PACKET_TYPE_UDP_IPV4_SNAP, 50, 0);
  EXPECT_EQ(Build(snap, parameters, frame), 50);
}

TEST(BuilderTest, TheSimplePath) {
  PacketNode node;
  Frame frame;
  // The test frame is raised to its header size, and so is PacketSize.
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_NORMAL, 40, 0);
  parameters.CalculatePacketDataCrc = 1;
  const UINT32 sequence = node.store().PacketSequenceNumber;
  ASSERT_EQ(Build(node, parameters, frame), 48);
  // The raised size is written back, so a caller that reuses the record goes on with 48 and not
  // 40.
  EXPECT_EQ(parameters.PacketSize, 48u);
  EXPECT_EQ(frame.Big16At(12), 0x8887);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.data() + 18), 18),
            "ADAPTER DIAGNOSTIC");
  // The length field leaves out the Ethernet header: 48 - 14 = 34.
  EXPECT_EQ(diax::Big32(frame.data() + 36), 34u);
  // The frame carries the number as it stood before the build; the counter moves on afterwards.
  EXPECT_EQ(diax::Big32(frame.data() + 40), sequence);
  const UINT32 stamped = diax::Big32(frame.data() + 44);
  // The CRC is computed over the whole frame with its own field at zero, so the four bytes have to
  // be cleared before recomputing it.
  std::fill_n(frame.data() + 44, 4, 0);
  EXPECT_EQ(stamped, _DiaxCrc32Calculate(frame.data(), 48));
  EXPECT_EQ(node.store().PacketSequenceNumber, sequence + 1);

  // 802.3: the length field, the broadcast destination and the node's MAC.
  parameters = Parameters(DIAX_PACKET_TYPE_8023, 60, 5);
  ASSERT_EQ(Build(node, parameters, frame), 60);
  // An 802.3 length counts what follows the 14 header bytes: 60 - 14 = 46.
  EXPECT_EQ(frame.Big16At(12), 46);
  EXPECT_EQ(View(frame.data(), 12), Concat({Bytes(6, 0xFF), View(kNodeMac, 6)}));
  EXPECT_EQ(frame.bytes[14], 0xFF);

  // The fabric tag leads the frame, most significant byte first.
  node.store().FabricTag[0] = 0x11223344;
  node.store().FabricTag[1] = 0x55667788;
  // The record is set up afresh for each build here, since an earlier build may have changed its
  // PacketSize.
  parameters = Parameters(DIAX_PACKET_TYPE_RAW, 64, 0);
  parameters.AddFabricTag = 1;
  // The tag is two 32-bit words, so 64 bytes become 72, and PacketSize grows with it.
  ASSERT_EQ(Build(node, parameters, frame), 72);
  EXPECT_EQ(parameters.PacketSize, 72u);
  // The ninth byte is the first of the raw payload, which shows that the tag was put ahead of the
  // data and did not overwrite it.
  EXPECT_EQ(View(frame.data(), 9), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00}));
}

TEST(BuilderTest, RandomLengthsStayInTheirRange) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 0, 0);
  parameters.GenerateRandomPacketSize = 1;
  // Equal bounds are the edge case of an empty span: the one permitted length has to come out.
  parameters.MinRandomPacketSize = parameters.MaxRandomPacketSize = 64;
  EXPECT_EQ(Build(node, parameters, frame), 64);
  parameters.MinRandomPacketSize = 60;
  parameters.MaxRandomPacketSize = 1514;
  // The drawn lengths differ from run to run, so only the bounds are checked, both of them
  // inclusive.
  for (int i = 0; i < 50; ++i) {
    const UINT16 length = Build(node, parameters, frame);
    EXPECT_GE(length, 60);
    EXPECT_LE(length, 1514);
  }
}

TEST(BuilderTest, AnEmptyListBuildsNothing) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_HEADER_LIST, 100, 0);
  const UINT32 sequence = node.store().PacketSequenceNumber;
  EXPECT_EQ(Build(node, parameters, frame), 0);
  // A build that fails for lack of headers uses up no sequence number.
  EXPECT_EQ(node.store().PacketSequenceNumber, sequence);
}

TEST(BuilderTest, NothingIsWrittenPastTheFrameBuffer) {
  struct Row {
    UINT8 type;
    bool fabricTag;
    bool fcs;
  };
  const Row rows[] = {{DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, false, false},
                      {DIAX_PACKET_TYPE_HEADER_LIST, true, true},
                      {DIAX_PACKET_TYPE_NORMAL, true, false},
                      {DIAX_PACKET_TYPE_FCOE_128, true, false},
                      {DIAX_PACKET_TYPE_UDP_IN_VXLAN, false, false}};
  for (const Row& row : rows) {
    PacketNode node;
    Frame frame;
    // The request of 20,000 bytes exceeds the 16,384-byte buffer for each kind of frame, with the
    // tag and the FCS adding to it in some rows.
    DIAX_TXRX_PARAMETERS parameters = Parameters(row.type, 20000, 0);
    parameters.AddFabricTag = row.fabricTag;
    if (row.fcs) {
      node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
      // Record 2 is the Ethernet header, the last one added, and carries the layer 2 options.
      node.record(2).Options.Layer2.AppendFcs = 1;
    }
    const UINT16 length = Build(node, parameters, frame);
    // The frame is cut to the buffer and not refused: a result of 0 would fail here. The length
    // may fall up to four bytes short of the full buffer.
    EXPECT_GE(length, kBuffer - 4) << int(row.type);
    EXPECT_LE(length, kBuffer) << int(row.type);
    EXPECT_TRUE(frame.GuardIntact()) << int(row.type);
  }
}

TEST(BuilderTest, ATunnelsInnerChecksumsHoldOverTheInnerFrame) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IN_VXLAN, 200, 0);
  ASSERT_EQ(Build(node, parameters, frame), 200);
  const UINT8* f = frame.data();
  // Outer: VLAN Ethernet II (18), IPv4 (20), UDP (8), VXLAN (8).
  EXPECT_EQ(SumOf({View(f + 18, 20)}), 0);
  // The UDP length is 200 - 38 = 162, so this checksum runs over the whole inner frame. It can
  // hold only if the inner checksums were stored before it was computed.
  EXPECT_EQ(SumOf({PseudoHeaderV4(f + 18, 17, 162), View(f + 38, 162)}), 0);
  // Inner: VLAN Ethernet II at 54, IPv4 at 72, TCP at 92.
  EXPECT_EQ(SumOf({View(f + 72, 20)}), 0);
  // The inner TCP segment takes the rest of the frame, 200 - 92 = 108 bytes.
  EXPECT_EQ(SumOf({PseudoHeaderV4(f + 72, 6, 108), View(f + 92, 108)}), 0);
  // The inner frame is the 200 - 54 = 146 bytes behind VXLAN and must parse on its own; its IP
  // header sits 18 bytes in, behind the VLAN tag.
  ExpectParsesAs(View(f + 54, 146), false, {Has<Tins::Dot1Q>, Has<Tins::IP>, Has<Tins::TCP>}, 18,
                 "inner");

  // Its context, walked from the outermost header.
  HWX_PACKET_CONTEXT_INFO context{};
  // Seven headers are walked: VLAN Ethernet, IPv4, UDP, VXLAN, VLAN Ethernet, IPv4 and TCP. The
  // headers come from the node, so the frame has to be built first.
  ASSERT_EQ(_DiaxUpdatePacketContextInfo(node.get(), &context, 200, 7), HWX_STATUS_SUCCESS);
  EXPECT_EQ(context.PacketType, 0x02 | 0x10 | 0x20 | 0x1000);
  // Both Ethernet headers are counted, the outer and the inner one: 18 + 18.
  EXPECT_EQ(context.MacLength, 36);
  EXPECT_EQ(context.IpHeaderLength, 20);
  EXPECT_EQ(context.OuterIpLength, 20);
  // The tunnel runs from the outer UDP header through the inner Ethernet header, 34 bytes in all.
  EXPECT_EQ(context.TunnelLength, 8 + 8 + 18);
  EXPECT_EQ(context.TcpChecksumStart, 18 + 20 + 18 + 20);
  EXPECT_EQ(context.TcpChecksumOffset, 18 + 20 + 18 + 20 + 16);
  EXPECT_EQ(context.PayLength, 200 - (18 + 20 + 18 + 20 + 20));
}

TEST(BuilderTest, AGreTunnelCountsItsInnerFrameInTheOuterLengths) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_UDP_IN_GRE, 150, 0);
  ASSERT_EQ(Build(node, parameters, frame), 150);
  const UINT8* f = frame.data();
  // Outer: VLAN Ethernet II (18), IPv4 (20), GRE (8); inner VLAN Ethernet II
  // at 46, IPv4 at 64, UDP at 84.
  EXPECT_EQ(diax::Big16(f + 20), 150 - 18);
  EXPECT_EQ(SumOf({View(f + 18, 20)}), 0);
  // The inner header at 64 has its length at 66 and counts 150 - 64 = 86 bytes, of which UDP takes
  // 66.
  EXPECT_EQ(diax::Big16(f + 66), 150 - 64);
  EXPECT_EQ(SumOf({View(f + 64, 20)}), 0);
  EXPECT_EQ(SumOf({PseudoHeaderV4(f + 64, 17, 66), View(f + 84, 66)}), 0);
}

TEST(BuilderTest, AHeaderListLargerThanTheBufferBuildsNothing) {
  PacketNode node;
  Frame frame;
  // The 62 header bytes are 14 of Ethernet, 20 of IPv4, 12 of the SCTP common header and 16 of the
  // data chunk's header.
  node.Add({DIAX_PACKET_TYPE_SCTP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  // A chunk of 20,000 payload bytes: PacketSize less the 62 header bytes.
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_HEADER_LIST, 20062, 0);
  const Bytes data(20000, 0x5A);
  // Adding the chunk succeeds although it cannot fit; the buffer bound takes effect only in the
  // build. That one then returns 0 and does not cut the chunk short.
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 0, data.data(), 20000),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Build(node, parameters, frame), 0);
  EXPECT_TRUE(frame.GuardIntact());
}

TEST(PayloadPatternTest, UserDataWakeUpAndUnknownCodes) {
  PacketNode node;
  Bytes payload(20, 0xEE);
  const Bytes data{1, 2, 3};
  // Three bytes of user data are repeated to fill eight. The view takes a ninth byte to show that
  // the repetition stops at the requested length.
  EXPECT_EQ(_DiaxBuildPacketData(node.get(), 3, payload.data(), 8, data.data(), 3), 8);
  EXPECT_EQ(View(payload.data(), 9), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 0xEE}));
  // Without user data nothing is written.
  EXPECT_EQ(_DiaxBuildPacketData(node.get(), 3, payload.data() + 10, 8, nullptr, 0), 0);
  EXPECT_EQ(payload[10], 0xEE);
  // Pattern 14 is six 0xFF bytes followed by the node's MAC over and over. Twenty bytes hold two
  // whole copies and the first two bytes of a third: 6 + 6 + 6 + 2.
  EXPECT_EQ(_DiaxBuildPacketData(node.get(), 14, payload.data(), 20, nullptr, 0), 20);
  EXPECT_EQ(payload,
            Concat({Bytes(6, 0xFF), View(kNodeMac, 6), View(kNodeMac, 6), View(kNodeMac, 2)}));
  // An unknown code still fills the payload, with zeros, and reports the full length.
  EXPECT_EQ(_DiaxBuildPacketData(node.get(), 99, payload.data(), 20, nullptr, 0), 20);
  EXPECT_EQ(payload, Bytes(20, 0));
  // Without a buffer to write to the reported length is 0, so a caller does not count bytes that
  // were never stored.
  EXPECT_EQ(_DiaxBuildPacketData(node.get(), 0, nullptr, 20, nullptr, 0), 0);
}

TEST(BuilderTest, TheContextOfATcpFrame) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100, 0);
  ASSERT_EQ(Build(node, parameters, frame), 100);
  HWX_PACKET_CONTEXT_INFO context{};
  ASSERT_EQ(_DiaxUpdatePacketContextInfo(node.get(), &context, 100, 3), HWX_STATUS_SUCCESS);
  EXPECT_EQ(context.PacketType, 0x40 | 0x02 | 0x10);
  EXPECT_EQ(context.MacLength, 14);
  EXPECT_EQ(context.IpHeaderLength, 20);
  EXPECT_EQ(context.IpPacketType, 1);
  EXPECT_EQ(context.L4PacketType, 1);
  EXPECT_EQ(context.L4HeaderLength, 20);
  // TCP starts at 14 + 20 = 34, and its checksum field is 16 bytes into the header, at 50. Both
  // are offsets from the start of the frame.
  EXPECT_EQ(context.TcpChecksumStart, 34);
  EXPECT_EQ(context.TcpChecksumOffset, 50);
  // Unlike the TCP offsets, this one is counted from the start of the IPv4 header.
  EXPECT_EQ(context.Ipv4ChecksumOffset, 10);
  EXPECT_EQ(context.PayLength, 46);
  // Counts outside 1-8 and a missing node are refused.
  EXPECT_EQ(_DiaxUpdatePacketContextInfo(node.get(), &context, 100, 0), 1u);
  EXPECT_EQ(_DiaxUpdatePacketContextInfo(node.get(), &context, 100, 9), 1u);
  EXPECT_EQ(_DiaxUpdatePacketContextInfo(nullptr, &context, 100, 3), 1u);
  // The reorder functions keep to the same rules: a header count of 0 or a missing node is refused
  // with 1.
  EXPECT_EQ(_DiaxReorderPacketInNetworkByteOrder(node.get(), 0, frame.data()), 1u);
  EXPECT_EQ(_DiaxReorderPacketInHostByteOrder(nullptr, 3, frame.data()), 1u);
}

TEST(BuilderTest, ReorderingTwiceGivesTheFrameBack) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IPV6_ETH_II, 120, 0);
  ASSERT_EQ(Build(node, parameters, frame), 120);
  // The frame is reordered in place, so the wire bytes have to be copied before the first call.
  const Bytes wire = View(frame.data(), 120);
  // A built frame is in network order, so the way to host order comes first. The EtherType then
  // reads as 0x86DD with a plain host load, which proves that the first call did change the bytes
  // and the round trip is not two empty steps.
  ASSERT_EQ(_DiaxReorderPacketInHostByteOrder(node.get(), 3, frame.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(diax::Host16(frame.data() + 12), 0x86DD);
  ASSERT_EQ(_DiaxReorderPacketInNetworkByteOrder(node.get(), 3, frame.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(View(frame.data(), 120), wire);
}

TEST(BuilderTest, AnSctpFrameCarriesItsCrc32c) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_SCTP_IPV4_ETH_II, 100, 0);
  const UINT16 length = Build(node, parameters, frame);
  // 46 is the end of the SCTP common header (34 + 12). The check also keeps the subtraction of 34
  // below from wrapping.
  ASSERT_GT(length, 46);
  const Bytes stored = View(frame.data() + 42, 4);
  // The checksum field lies 8 bytes into the SCTP header, at 34 + 8 = 42, and counts as zero in
  // the CRC, so it is saved first and then cleared.
  std::fill_n(frame.data() + 42, 4, 0);
  const UINT32 crc = _DiaxSctpCrc32Calculate(frame.data() + 34, length - 34u);
  // The CRC is stored least significant byte first, unlike the other multi-byte fields of these
  // headers.
  EXPECT_EQ(stored, (Bytes{static_cast<UINT8>(crc), static_cast<UINT8>(crc >> 8),
                           static_cast<UINT8>(crc >> 16), static_cast<UINT8>(crc >> 24)}));
}

// ---------------------------------------------------------------------------
// FCoE frames.

TEST(FcoeTest, TheShortFormWithoutPadding) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_FCOE_64, 100, 0);
  const UINT32 sequence = node.store().PacketSequenceNumber;
  // The 100 bytes are 18 of VLAN Ethernet, 14 of FCoE header, 24 of Fibre Channel header from 32,
  // 36 of payload from 56, the CRC at 92 and four closing bytes from 96.
  ASSERT_EQ(Build(node, parameters, frame), 100);
  EXPECT_EQ(node.store().PacketSequenceNumber, sequence + 1);
  const UINT8* f = frame.data();
  EXPECT_EQ(View(f + 12, 6), (Bytes{0x81, 0x00, 0x00, 0x01, 0x89, 0x06}));
  EXPECT_EQ(f[31], 14);
  EXPECT_EQ(diax::Big32(f + 32), 0x06000022u);
  // The cast matters because the field has 16 bits: the count wraps around, and a sequence of 0
  // gives 0xFFFF.
  EXPECT_EQ(diax::Big16(f + 46), static_cast<UINT16>(sequence - 1));  // SEQ_CNT
  EXPECT_EQ(diax::Big16(f + 48), 0x0250);
  for (UINT32 i = 0; i < 36; ++i) EXPECT_EQ(f[56 + i], i) << i;
  // The CRC covers the Fibre Channel header and the payload, 24 + 36 = 60 bytes, and neither the
  // Ethernet nor the FCoE header.
  EXPECT_EQ(diax::Host32(f + 92), _DiaxCalculateFcoeCrc(f + 32, 60));  // low byte first
  EXPECT_EQ(f[96], 0x42);

  // Straight from the builder: the CRC handed back most significant byte first.
  UINT32 returned = 0;
  ASSERT_EQ(_DiaxBuildFcoeFrame(node.get(), &parameters, &returned, frame.data()), 100);
  // The second build has overwritten the frame, so the CRC is recomputed from the new bytes and
  // not taken from the check above.
  EXPECT_EQ(returned, __builtin_bswap32(_DiaxCalculateFcoeCrc(f + 32, 60)));
}

TEST(FcoeTest, TheLongFormPadsToAWord) {
  PacketNode node;
  Frame frame;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_FCOE_128_SECOND, 130, 0);
  // The counting payload starts only at 120 in this form, so 130 leaves it 130 - 120 - 8 = 2
  // bytes. Two pad bytes bring the CRC to a word boundary at 124, and the returned length grows to
  // 132.
  ASSERT_EQ(Build(node, parameters, frame), 132);
  const UINT8* f = frame.data();
  EXPECT_EQ(f[31], 13);
  EXPECT_EQ(f[45], 3);  // DF_CTL of the 128-byte form
  EXPECT_EQ(View(f + 56, 5), Bytes(5, 1));
  EXPECT_EQ(View(f + 115, 5), Bytes(5, 1));
  EXPECT_EQ(View(f + 120, 4), (Bytes{0, 1, 0, 0}));  // the payload, then two pad bytes
  EXPECT_EQ(f[128], 0x42);
  // The padding is part of what the CRC covers: 124 - 32 = 92 bytes.
  EXPECT_EQ(diax::Host32(f + 124), _DiaxCalculateFcoeCrc(f + 32, 92));
}

// ---------------------------------------------------------------------------
// Flow-control frames.

TEST(FlowControlTest, TheThreeFramesAndAnUnknownType) {
  PacketNode node;
  // The buffer is exactly one 60-byte frame, filled with a nonzero value so that the zeros
  // expected below must have been written.
  Bytes buffer(60, 0xEE);
  const UINT32 pause[] = {0xFFFF};
  // Type 0 takes a single time value, of which the low 16 bits go into the frame in network order.
  ASSERT_EQ(DiaxBuildFlowControlFrame(node.get(), nullptr, 0, pause, buffer.data()), 60);
  EXPECT_EQ(View(buffer.data(), 12), Concat({Bytes(6, 0xFF), View(kNodeMac, 6)}));
  EXPECT_EQ(View(buffer.data() + 12, 6), (Bytes{0x88, 0x08, 0x00, 0x01, 0xFF, 0xFF}));
  EXPECT_EQ(View(buffer.data() + 18, 42), Bytes(42, 0));

  // For type 1 a missing value array is allowed and leaves the class fields at zero.
  ASSERT_EQ(DiaxBuildFlowControlFrame(node.get(), kNodeMac, 1, nullptr, buffer.data()), 60);
  EXPECT_EQ(View(buffer.data(), 6), View(kNodeMac, 6));
  EXPECT_EQ(View(buffer.data() + 12, 48), Concat({Bytes{0x88, 0x08, 0x01, 0x01}, Bytes(44, 0)}));

  // Nine values are read, the class mask and then eight times, so an array for type 1 must have
  // nine entries. They are stored as 16-bit fields from offset 16, which puts the last one at 16 +
  // 8 x 2 = 32.
  const UINT32 classes[] = {0x00FF, 1, 2, 3, 4, 5, 6, 7, 0x1234};
  ASSERT_EQ(DiaxBuildFlowControlFrame(node.get(), nullptr, 1, classes, buffer.data()), 60);
  EXPECT_EQ(View(buffer.data() + 16, 4), (Bytes{0x00, 0xFF, 0x00, 0x01}));
  EXPECT_EQ(View(buffer.data() + 32, 2), (Bytes{0x12, 0x34}));

  ASSERT_EQ(DiaxBuildFlowControlFrame(node.get(), nullptr, 2, nullptr, buffer.data()), 60);
  EXPECT_EQ(View(buffer.data() + 12, 24), Concat({Bytes{0x81, 0x00, 0x00, 0x00, 0x88, 0x86},
                                                  Bytes(14, 0), Bytes{0x88, 0x86, 0x00, 0x00}}));

  // An unknown type still gives a full frame that looks like type 0, but the time passed in is
  // ignored and stays zero.
  ASSERT_EQ(DiaxBuildFlowControlFrame(node.get(), nullptr, 7, pause, buffer.data()), 60);
  EXPECT_EQ(View(buffer.data() + 12, 6), (Bytes{0x88, 0x08, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(DiaxBuildFlowControlFrame(nullptr, nullptr, 0, pause, buffer.data()), 0);
}

}  // namespace
}  // namespace packettest

// ---------------------------------------------------------------------------
// A node with an adapter: the adapter's packet context and the traces.

namespace packettest {
namespace {

// The function table takes a plain function pointer, so the record lands in a global. It is
// copied, so later changes to the adapter's own record do not reach the test's copy.
HWX_PACKET_CONTEXT_INFO handedContext;
HWX_STATUS TakeContext(HWX_ADAPTER_HANDLE, HWX_PACKET_CONTEXT_INFO* context) {
  handedContext = *context;
  return HWX_STATUS_SUCCESS;
}

class BuilderAdapterTest : public TagTest {
 protected:
  BuilderAdapterTest() {
    // The global survives from test to test; clearing it lets a type of 0 mean that nothing was
    // handed over.
    handedContext = {};
    adapter().NdiFunctions.HwxFuncUpdatePacketContextInfo = TakeContext;
    HwxEnableDebugPrint(0x20);
  }
  Frame frame_;
};

TEST_F(BuilderAdapterTest, TheAdapterGetsTheContextAndTheFabricTagSwitch) {
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100, 0);
  parameters.AddFabricTag = 1;
  // The tag adds 8 bytes to the frame, yet the offsets in the context are counted without it: TCP
  // still starts at 34 and the payload is still 46.
  ASSERT_EQ(Build(node_, parameters, frame_), 108);
  EXPECT_EQ(adapter().PacketContextInfo.FabricTagEnabled, 1);
  EXPECT_EQ(handedContext.PacketType, 0x40 | 0x02 | 0x10);
  EXPECT_EQ(handedContext.TcpChecksumStart, 34);
  EXPECT_EQ(handedContext.PayLength, 46);
  EXPECT_THAT(Messages(0x20), testing::HasSubstr("Enabling FTAG generation\n"));

  parameters = Parameters(DIAX_PACKET_TYPE_FCOE_64, 100, 0);
  // The same adapter is used again without the tag, to show that the switch is turned off and does
  // not keep its value from the frame before.
  ASSERT_EQ(Build(node_, parameters, frame_), 100);
  EXPECT_EQ(adapter().PacketContextInfo.FabricTagEnabled, 0);
  EXPECT_EQ(adapter().PacketContextInfo.FcoeFrameLength, 100);
  EXPECT_THAT(Messages(0x20), testing::HasSubstr("DISABLING FTAG generation\n"));
}

TEST_F(BuilderAdapterTest, AnEmptyListSaysSoAndHandsOverNothing) {
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_HEADER_LIST, 100, 0);
  EXPECT_EQ(Build(node_, parameters, frame_), 0);
  EXPECT_THAT(Messages(0x20), testing::HasSubstr("No headers added, packet cannot be built\n"));
  EXPECT_EQ(handedContext.PacketType, 0);
}

TEST_F(BuilderAdapterTest, TheDebugPrintOfAFrame) {
  // Seventeen bytes are the shortest input that goes past one row of sixteen.
  Bytes bytes(17);
  for (UINT8 i = 0; i < 17; ++i) bytes[i] = i;
  _DiaxDebugPrintPacket(bytes.data(), 17);
  const std::string printed = DriverLog();
  // The line break is a log message of its own, so the log's prefix stands between the sixteenth
  // byte and the newline, which the pattern below allows for.
  EXPECT_THAT(printed, testing::HasSubstr("PacketLength = 17\n"));
  // Sixteen bytes, then the line break ahead of the seventeenth.
  EXPECT_THAT(printed, testing::ContainsRegex("0F [0-9a-f]{8}:[0-9]{5}: \n"));
}

}  // namespace
}  // namespace packettest
