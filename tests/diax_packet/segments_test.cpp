// Segmentation reference frames: payload split by the Mss, sequence numbers,
// identifications, flags, IPsec counters and 802.3 lengths per segment,
// checksums checked by an independent parser, and the list shapes refused.
#include <gtest/gtest.h>
#include <tins/tins.h>

#include "diaxpacket_builder.h"
#include "diaxpacket_segments.h"
#include "packettest.h"

namespace packettest {
namespace {

// Payload bytes per full segment in most cuts here. A 3000 byte payload becomes 1448 + 1448 + 104.
constexpr UINT32 kMss = 1448;

// A large frame of the node's list and its segments.
struct Segmented {
  Bytes frame;
  // Sum of the records' HeaderLength, read after the build. The payload starts at this offset both
  // in the frame and in each segment.
  UINT32 headers = 0;  // as written
  std::vector<Bytes> segments;
};

// One request to Segment. The defaults let a test give the payload size alone, as in {3000}.
struct Cut {
  UINT32 payload;
  UINT8 flags = 0x10;
  UINT32 mss = kMss;
  bool headersOnly = false;  // segment only the headers of the frame
};

// Builds one large frame from the node's list and hands it to the segmentation call. The list must
// be filled beforehand with TCP as record 0, because the Mss and the flags are written into that
// record. The checks in here don't stop a test, so callers assert the segment count before they
// index the result.
Segmented Segment(PacketNode& node, const Cut& cut) {
  Segmented result;
  node.record(0).Options.Tcp.Mss = cut.mss;
  // The top nibble 5 is the TCP data offset in 32-bit words, a 20 byte header without options.
  // With the default flags the word is 0x5010.
  diax::SetHost16(node.record(0).Header + DIAX_TCP_OFFSET_FLAGS_OFFSET,
                  static_cast<UINT16>(0x5000 | cut.flags));
  UINT16 total = 0;
  EXPECT_EQ(_DiaxGetTotalHeaderLength(node.get(), &total), 0u);
  // The size parameter covers headers and payload together, so the header total has to be known
  // first.
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_HEADER_LIST, total + cut.payload);
  result.frame.resize(DIAX_FRAME_BUFFER_BYTES);
  const UINT16 length =
      _DiaxBuildPacket(node.get(), &parameters, nullptr, 0, nullptr, result.frame.data());
  EXPECT_GT(length, 0);
  result.frame.resize(length);
  for (UINT32 index = 0; index < node.Kinds().size(); ++index)
    result.headers += node.record(index).HeaderLength;
  // Segment j starts at j * slot however long it is. A short last segment leaves the rest of its
  // slot unused.
  const UINT32 slot = result.headers + cut.mss;
  // Room for four slots. The largest cuts in these tests give three segments.
  Bytes output(4 * slot, 0);
  std::vector<UINT32> lengths(4, 0);
  // A start value no cut can produce. If the call left the count alone, the headers-only case
  // would collect four segments instead of none.
  UINT32 count = 99;
  EXPECT_EQ(_DiaxBuildPacketSegments(node.get(), result.frame.data(),
                                     cut.headersOnly ? result.headers : length, output.data(),
                                     lengths.data(), &count),
            0u);
  // The bound of 4 keeps the reads inside lengths and output even when the count comes back wrong.
  for (UINT32 j = 0; j < count && j < 4; ++j)
    result.segments.emplace_back(output.data() + j * slot, output.data() + j * slot + lengths[j]);
  return result;
}

// The parser recomputes both checksums when it writes the segment again.
void ExpectChecksumsValid(const Bytes& segment, const char* what) {
  Tins::EthernetII parsed(segment.data(), static_cast<UINT32>(segment.size()));
  // A wrong checksum survives the parse but is written back corrected, so the byte comparison
  // fails.
  EXPECT_EQ(parsed.serialize(), segment) << what;
}

TEST(SegmentsTest, ThreeSegmentsOfAnIpV4TcpFrame) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  const Segmented cut = Segment(node, {3000});
  ASSERT_EQ(cut.segments.size(), 3u);
  // The size asked first: three slots of the headers and the Mss.
  UINT32 count = 0, bytes = 0;
  // The answer counts full slots, not the bytes used: with 54 header bytes it is 3 * 1502 = 4506,
  // although the last segment carries only 104 payload bytes.
  EXPECT_EQ(
      _DiaxGetPacketSegmentsSize(node.get(), static_cast<UINT32>(cut.frame.size()), &count, &bytes),
      0u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(bytes, 3 * (cut.headers + kMss));
  Tins::EthernetII whole(cut.frame.data(), static_cast<UINT32>(cut.frame.size()));
  const auto& tcp = whole.rfind_pdu<Tins::TCP>();
  const auto& ip = whole.rfind_pdu<Tins::IP>();
  const UINT32 payloads[] = {1448, 1448, 104};
  for (UINT32 j = 0; j < 3; ++j) {
    const Bytes& segment = cut.segments[j];
    ASSERT_EQ(segment.size(), cut.headers + payloads[j]) << j;
    Tins::EthernetII parsed(segment.data(), static_cast<UINT32>(segment.size()));
    // The sequence number advances by payload bytes, so the third segment is at 2896 past the
    // frame's own number. The unsigned sum wraps as TCP sequence numbers do.
    EXPECT_EQ(parsed.rfind_pdu<Tins::TCP>().seq(), tcp.seq() + j * kMss) << j;
    // Identifications step by one per segment. The cast makes the expected value wrap at 16 bits
    // like the field.
    EXPECT_EQ(parsed.rfind_pdu<Tins::IP>().id(), static_cast<UINT16>(ip.id() + j)) << j;
    // The total length leaves out the 14 byte Ethernet header: 1488 for a full segment, 144 for
    // the last.
    EXPECT_EQ(parsed.rfind_pdu<Tins::IP>().tot_len(), segment.size() - 14) << j;
    EXPECT_TRUE(std::equal(segment.begin() + cut.headers, segment.end(),
                           cut.frame.begin() + cut.headers + j * kMss))
        << j;
    ExpectChecksumsValid(segment, "ipv4 tcp");
  }
}

TEST(SegmentsTest, PayloadSizes) {
  struct Case {
    const char* name;
    Cut cut;
    std::vector<size_t> payloads;
  };
  // An exact multiple must not end in an empty segment, and one byte more must open a third. A
  // frame of headers alone succeeds with no segment at all.
  const std::vector<Case> cases = {
      {"exact multiple", {2 * kMss}, {kMss, kMss}},
      {"one byte over", {2 * kMss + 1}, {kMss, kMss, 1}},
      {"below the mss", {100}, {100}},
      {"headers only", {100, 0x10, kMss, true}, {}},
  };
  for (const Case& c : cases) {
    PacketNode node;
    node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
    const Segmented cut = Segment(node, c.cut);
    std::vector<size_t> payloads;
    for (const Bytes& segment : cut.segments) payloads.push_back(segment.size() - cut.headers);
    EXPECT_EQ(payloads, c.payloads) << c.name;
  }
}

TEST(SegmentsTest, FlagsMoveToTheLastSegment) {
  for (UINT8 flag : {0x08, 0x02}) {
    PacketNode node;
    node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
    const Segmented cut = Segment(node, {kMss + 10, static_cast<UINT8>(0x10 | flag)});
    ASSERT_EQ(cut.segments.size(), 2u);
    // Offset 47, the flags byte of the TCP header behind 14 bytes of Ethernet and 20 of IPv4.
    const UINT32 flags = 14 + 20 + 13;
    EXPECT_EQ(cut.segments[0][flags], 0x10) << int{flag};
    EXPECT_EQ(cut.segments[1][flags], 0x10 | flag) << int{flag};
    // The first segment's flags differ from the frame's, so its TCP checksum has to reflect the
    // removed bit.
    ExpectChecksumsValid(cut.segments[0], "flags");
  }
}

TEST(SegmentsTest, An8023OrSnapOuterHeaderGetsEachLength) {
  for (UINT32 outer : {DIAX_PACKET_TYPE_ETH_SNAP, DIAX_PACKET_TYPE_8023_RAW}) {
    PacketNode node;
    node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, outer});
    // An Mss of 500 splits 700 into 500 and 200. Even the uncut frame stays below 0x0600, where
    // the field would stand for an EtherType instead of a length.
    const Segmented cut = Segment(node, {700, 0x10, 500});
    ASSERT_EQ(cut.segments.size(), 2u) << outer;
    ExpectChecksumsValid(cut.segments[1], "802.3");
    for (const Bytes& segment : cut.segments)
      EXPECT_EQ(diax::Big16(segment.data() + 12), segment.size() - 14) << outer;
  }
}

class IpSecSegmentsTest : public TagTest {
 protected:
  // Without this bit the segmentation call refuses a list with an AH header, as the last test of
  // this file shows.
  IpSecSegmentsTest() { adapter().OffloadInfo.EnabledOffload = HWX_OFFLOAD_IPSEC; }
};

TEST_F(IpSecSegmentsTest, AhAndEspCountersPerSegment) {
  struct Case {
    UINT32 kind;
    UINT32 sequenceOffset;  // in the IPsec header
    // AH leaves the first segment at the frame's own counter, while ESP has already moved it on by
    // one.
    UINT32 firstStep;       // the first segment's increment
  };
  for (const Case& c :
       {Case{DIAX_PACKET_TYPE_IPSEC_AH, 8, 0}, Case{DIAX_PACKET_TYPE_IPSEC_ESP, 4, 1}}) {
    // Both cases share node_. Without clearing, the ESP list would be appended to the AH list.
    DiaxClearProtocolInfo(node_.get());
    node_.Add({DIAX_PACKET_TYPE_TCP, c.kind, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
    const Segmented cut = Segment(node_, {2 * kMss + 1});
    ASSERT_EQ(cut.segments.size(), 3u) << c.kind;
    const UINT32 at = 14 + 20 + c.sequenceOffset;
    const UINT32 sequence = diax::Big32(cut.frame.data() + at);
    // The word eight bytes behind the sequence number steps along with it.
    const UINT32 low64 = diax::Big32(cut.frame.data() + at + 8);
    for (UINT32 j = 0; j < 3; ++j) {
      const Bytes& segment = cut.segments[j];
      // For the third segment, j = 2, AH expects the frame's number + 2 and ESP + 3.
      EXPECT_EQ(diax::Big32(segment.data() + at), sequence + j + c.firstStep) << c.kind << j;
      EXPECT_EQ(diax::Big32(segment.data() + at + 8), low64 + j + c.firstStep) << c.kind << j;
      EXPECT_EQ(diax::Big16(segment.data() + 16), segment.size() - 14) << c.kind << j;
      // A sum over a header that includes its own correct checksum comes out as 0.
      EXPECT_EQ(_DiaxInternetChecksum(segment.data() + 14, 20), 0) << c.kind << j;
    }
  }
}

// The checksums a transmit checksum offload inserts, over a frame whose TCP
// checksum holds some other sum and whose IPv4 checksum is 0.
TEST(SegmentsTest, FinishedChecksumsAreTheFramesOwn) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  Segmented cut = Segment(node, {600});
  Bytes& frame = cut.frame;
  constexpr UINT32 kIpV4Checksum = 14 + 10;
  constexpr UINT32 kTcpChecksum = 14 + 20 + 16;
  frame[kIpV4Checksum] = frame[kIpV4Checksum + 1] = 0;
  // A stale value in the field. If it were summed in, the finished checksum would be wrong.
  frame[kTcpChecksum] = 0x12;
  frame[kTcpChecksum + 1] = 0x34;
  ASSERT_EQ(_DiaxFinishTcpChecksums(node.get(), frame.data(), static_cast<UINT32>(frame.size())),
            0u);
  ExpectChecksumsValid(frame, "finished");
  // A list of another shape, or a frame shorter than its headers.
  EXPECT_EQ(_DiaxFinishTcpChecksums(node.get(), frame.data(), cut.headers - 1), 1u);
  // The frame bytes are still those of the TCP frame, so the refusal comes from the node's list.
  PacketNode udp;
  udp.Add({DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  EXPECT_EQ(_DiaxFinishTcpChecksums(udp.get(), frame.data(), static_cast<UINT32>(frame.size())),
            1u);
}

TEST(SegmentsTest, ListsOfAnotherShapeOrMss0AreRefused) {
  Bytes frame(200, 0), output(4096, 0);
  UINT32 lengths[4] = {}, count = 0;
  // Each list gets the same buffers and length, so only the node can make the difference.
  const auto segments = [&](PacketNode& node) {
    return _DiaxBuildPacketSegments(node.get(), frame.data(), 200, output.data(), lengths, &count);
  };
  PacketNode empty;
  EXPECT_EQ(segments(empty), 1u);
  PacketNode udp;
  udp.Add({DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  EXPECT_EQ(segments(udp), 1u);
  PacketNode ipV6;
  ipV6.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV6, DIAX_PACKET_TYPE_ETH_II});
  EXPECT_EQ(segments(ipV6), 1u);
  PacketNode noMss;
  noMss.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  noMss.record(0).Options.Tcp.Mss = 0;
  EXPECT_EQ(segments(noMss), 1u);
  // AH without the offload bit is another shape.
  PacketNode ah;
  ah.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPSEC_AH, DIAX_PACKET_TYPE_IPV4,
          DIAX_PACKET_TYPE_ETH_II});
  // With a usable Mss set, the refusal can't be the one for an Mss of 0.
  ah.record(0).Options.Tcp.Mss = kMss;
  EXPECT_EQ(segments(ah), 1u);
  EXPECT_EQ(_DiaxBuildPacketSegments(nullptr, frame.data(), 200, output.data(), lengths, &count),
            1u);
}

}  // namespace
}  // namespace packettest
