// IPv6 extension headers and SCTP chunks appended to their records, and the
// SCTP padding chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "diaxhlpr.h"
#include "packettest.h"

namespace packettest::extension {
namespace {

// The appenders answer this status both when an area is full and when a value outgrows the field
// that holds it, such as 256 data bytes or a 256th chunk.
constexpr HWX_STATUS kNoRoom = HWX_STATUS_NOT_ENOUGH_SPACE;

// An IPv6 header over TCP: its next header is 6.
DIAX_PROTOCOL_HEADER& IpV6OverTcp(PacketNode& node) {
  // Records are added innermost first, so TCP is record 0 and IPv6 is record 1. The extension
  // tests work on record 1; the reference points into the node, which has to outlive it.
  node.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV6});
  return node.record(1);
}

// Copies only the filled part of the extension area, so a comparison also checks ExtensionLength.
Bytes Area(const DIAX_PROTOCOL_HEADER& record) {
  return View(record.Options.IpV6.Extensions, record.Options.IpV6.ExtensionLength);
}

// A header takes two leading bytes, its data and padding up to a multiple of eight. Four data
// bytes make 6, so two are missing and PadN {1, 0} fills them; five make 7 and a single zero
// (Pad1) is enough. With no data six are missing: PadN's own two bytes and four zeros, which its
// length byte counts as 4.
TEST(IpV6ExtensionTest, EachHeaderIsPaddedToEightBytes) {
  const struct {
    UINT32 length;
    Bytes area;
  } cases[] = {
      {4, {6, 4, 1, 2, 3, 4, 1, 0}},  // PadN of two bytes
      {5, {6, 5, 1, 2, 3, 4, 5, 0}},  // Pad1
      {6, {6, 6, 1, 2, 3, 4, 5, 6}},  // none
      {0, {6, 0, 1, 4, 0, 0, 0, 0}},  // PadN of six bytes
  };
  // Each case passes the first c.length bytes of this array, so no case may ask for more than six.
  const UINT8 data[] = {1, 2, 3, 4, 5, 6};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " data bytes");
    // Extensions accumulate in a record, so each case needs a fresh node for the length of 48 and
    // the count of 1 to hold.
    PacketNode node;
    DIAX_PROTOCOL_HEADER& ipv6 = IpV6OverTcp(node);
    ASSERT_EQ(DiaxAddIpV6ExtensionHeader(&ipv6, c.length, data, 0), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Area(ipv6), c.area);
    // The fixed IPv6 header of 40 bytes plus one padded extension of 8.
    EXPECT_EQ(ipv6.HeaderLength, 48u);
    EXPECT_EQ(ipv6.Options.IpV6.ExtensionCount, 1);
    EXPECT_EQ(ipv6.Options.IpV6.ExtensionsPresent, 1);
    // Type code 0 stands for protocol value 0. The 6 that stood here for TCP has moved to the
    // first byte of the extension, as the expected areas show.
    EXPECT_EQ(ipv6.Header[DIAX_IPV6_NEXT_HEADER_OFFSET], 0) << "hop-by-hop options first";
  }
}

// Each append has to relink the chain: the byte that named TCP now names the new header, and the
// new header names TCP. That byte lies in the IPv6 header for the first extension and at area
// offsets 0 and 8 for the next two.
TEST(IpV6ExtensionTest, NextHeadersChainThroughEveryExtension) {
  PacketNode node;
  DIAX_PROTOCOL_HEADER& ipv6 = IpV6OverTcp(node);
  // Hop-by-hop (6 bytes), routing (14 bytes), fragment (no data).
  ASSERT_EQ(DiaxAddIpV6ExtensionHeader(&ipv6, 6, nullptr, 0), HWX_STATUS_SUCCESS);
  // A null data pointer still reserves the requested length: 2 + 14 bytes give the 16 that the
  // area size below counts.
  ASSERT_EQ(DiaxAddIpV6ExtensionHeader(&ipv6, 14, nullptr, 2), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxAddIpV6ExtensionHeader(&ipv6, 0, nullptr, 5), HWX_STATUS_SUCCESS);
  // The headers start at offsets 0, 8 and 24, because their padded sizes are 8, 16 and 8; the
  // indexes below rely on this.
  const Bytes area = Area(ipv6);
  ASSERT_EQ(area.size(), 8u + 16 + 8);
  EXPECT_EQ(ipv6.Header[DIAX_IPV6_NEXT_HEADER_OFFSET], 0);
  EXPECT_EQ(area[0], 43) << "hop-by-hop names routing";
  EXPECT_EQ(area[8], 44) << "routing names fragment";
  EXPECT_EQ(area[9], 14);
  EXPECT_EQ(area[24], 6) << "fragment names TCP";
  // 40 bytes of fixed header plus the 32 of the area.
  EXPECT_EQ(ipv6.HeaderLength, 72u);
  EXPECT_EQ(ipv6.Options.IpV6.ExtensionCount, 3);
}

// The type code passed to the appender is an index and not a protocol number: code 1 gives 60
// (destination options), code 5 gives 44 (fragment). Codes 6 and 7 both give 254.
TEST(IpV6ExtensionTest, TypeCodesNameTheirProtocols) {
  const UINT8 expected[] = {0, 60, 43, 51, 50, 44, 254, 254};
  for (UINT32 code = 0; code < 8; ++code)
    EXPECT_EQ(_DiaxGetIpv6OptionTypeValue(code), expected[code]) << code;
}

// A refusal must come before the first write. The record is compared as a whole, so a length, a
// count or a next-header byte changed ahead of the check would show up.
TEST(IpV6ExtensionTest, AHeaderThatDoesNotFitIsRefusedAndNothingChanges) {
  PacketNode node;
  DIAX_PROTOCOL_HEADER& ipv6 = IpV6OverTcp(node);
  // Eight headers of 254 data bytes fill the 2,048-byte area exactly.
  for (int header = 0; header < 8; ++header)
    ASSERT_EQ(DiaxAddIpV6ExtensionHeader(&ipv6, 254, nullptr, 1), HWX_STATUS_SUCCESS) << header;
  EXPECT_EQ(ipv6.Options.IpV6.ExtensionLength, DIAX_IPV6_EXTENSION_AREA_BYTES);
  // The snapshot is taken with the area full. Even an extension without data needs 8 bytes, so the
  // next call has to fail.
  const DIAX_PROTOCOL_HEADER full = ipv6;
  EXPECT_EQ(DiaxAddIpV6ExtensionHeader(&ipv6, 0, nullptr, 1), kNoRoom);
  EXPECT_EQ(std::memcmp(&full, &ipv6, sizeof(full)), 0);

  // This record's area is empty, so the refusal of 256 data bytes cannot come from a lack of room:
  // it is the one-byte length that cannot hold them.
  PacketNode other;
  DIAX_PROTOCOL_HEADER& fresh = IpV6OverTcp(other);
  const DIAX_PROTOCOL_HEADER before = fresh;
  EXPECT_EQ(DiaxAddIpV6ExtensionHeader(&fresh, 256, nullptr, 1), kNoRoom) << "beyond a byte";
  EXPECT_EQ(std::memcmp(&before, &fresh, sizeof(before)), 0);
  // Record 0 is the TCP header. The appender has to check the record's kind, since the IPv6
  // options it would write mean nothing there.
  EXPECT_EQ(DiaxAddIpV6ExtensionHeader(&other.record(0), 4, nullptr, 0),
            HWX_STATUS_INVALID_PARAMETER)
      << "not an IPv6 record";
  EXPECT_EQ(DiaxAddIpV6ExtensionHeader(nullptr, 4, nullptr, 0), HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// SCTP chunks.

// An SCTP header over IPv4 over Ethernet II, without chunks.
DIAX_PROTOCOL_HEADER& Sctp(PacketNode& node) {
  // SCTP becomes record 0. Its chunks are kept in the record's options and not in Header, while
  // HeaderLength counts the 12 header bytes and the chunks together.
  node.Add({DIAX_PACKET_TYPE_SCTP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_ETH_II});
  return node.record(0);
}

// Copies the ChunkLength bytes in use; chunks lie there back to back, each with its padding.
Bytes Chunks(const DIAX_PROTOCOL_HEADER& sctp) {
  return View(sctp.Options.Sctp.Chunks, sctp.Options.Sctp.ChunkLength);
}

// Only the test that reads back debug messages runs on this fixture; the other SCTP tests use
// plain TEST.
class SctpChunkTest : public adaptertest::AdapterTest {};

// The payload is what the frame size leaves after the headers: 1008 - 14 (Ethernet) - 20 (IPv4) -
// 12 (SCTP) - 16 (DATA chunk header) = 946. With its header that is 962, and two zero bytes bring
// it to the 4-byte boundary at 964.
TEST_F(SctpChunkTest, ADataChunkCountsItsHeaderPayloadAndPadding) {
  // Has to come before the append, because the last two checks read the messages printed during
  // it.
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_PACKET_DETAIL);
  PacketNode node;
  DIAX_PROTOCOL_HEADER& sctp = Sctp(node);
  DIAX_TXRX_PARAMETERS parameters = Parameters(38, 1008);
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 7, 0, nullptr, 0), HWX_STATUS_SUCCESS);
  const Bytes chunks = Chunks(sctp);
  ASSERT_EQ(chunks.size(), 964u);
  EXPECT_EQ(chunks[0], 0);
  EXPECT_EQ(chunks[1], 7);
  EXPECT_EQ(diax::Host16(&chunks[2]), 964) << "16 + 946 + 2 padding bytes";
  EXPECT_EQ(Bytes(chunks.begin() + 4, chunks.begin() + 16), Bytes(12, 0));
  EXPECT_EQ(chunks[16], 0);
  EXPECT_EQ(chunks[17], 1) << "the incrementing pattern";
  // The last payload byte, at index 945: the pattern wraps at 256, so it is 177.
  EXPECT_EQ(chunks[16 + 945], 945 % 256);
  EXPECT_EQ(Bytes(chunks.end() - 2, chunks.end()), Bytes(2, 0));
  EXPECT_EQ(sctp.HeaderLength, 12u + 964);
  EXPECT_EQ(sctp.Options.Sctp.ChunkCount, 1);
  EXPECT_EQ(Messages(0x20), "ChunkOffset = 0, SctpFeatures->TotalChunkLength = 964\n");
  EXPECT_EQ(Messages(0x100020), "Padding bytes = 2\n");
}

// Covers what decides a chunk's size: its type, the caller's data or the frame size. For a 70-byte
// frame, 70 - 62 bytes of headers leave 8; the five data bytes are followed by three zeros and the
// chunk takes 4 + 8 = 12. With random sizes the five data bytes alone count: the length field says
// 9 and three padding bytes follow.
TEST(SctpChunkLengthTest, ThePayloadLengthFollowsTheBlock) {
  const UINT8 data[] = {0xD1, 0xD2, 0xD3, 0xD4, 0xD5};
  const struct {
    const char* name;
    // At 60 the 62 bytes of headers leave nothing, and the minimum of 2 payload bytes applies: 16
    // + 2, padded to 20.
    UINT32 packetSize;
    bool random;
    const UINT8* data;
    // An index and not the chunk type itself: code 15 produces type 132.
    UINT32 typeCode;
    Bytes chunk;  // its first bytes
    // The whole chunk with its padding, which may be longer than the bytes listed in the field
    // above.
    UINT32 bytes;
  } cases[] = {
      {"a short frame still carries 2 bytes", 60, false, nullptr, 0, {0, 5, 20, 0}, 20},
      {"SHUTDOWN ACK is bare", 1000, false, nullptr, 8, {8, 5, 4, 0}, 4},
      {"COOKIE ACK is bare", 1000, false, data, 11, {11, 5, 4, 0}, 4},
      {"SHUTDOWN COMPLETE is bare", 1000, false, nullptr, 14, {14, 5, 4, 0}, 4},
      {"with random sizes the data decides",
       1000,
       true,
       data,
       3,
       {3, 5, 9, 0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0, 0, 0},
       12},
      {"without them the frame size does",
       70,
       false,
       data,
       15,
       {132, 5, 12, 0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0, 0, 0},
       12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    DIAX_PROTOCOL_HEADER& sctp = Sctp(node);
    // The fill pattern is 0xFF so that the zeros expected behind the five data bytes cannot be
    // mistaken for pattern bytes.
    DIAX_TXRX_PARAMETERS parameters = Parameters(38, c.packetSize, 5);  // pattern 0xFF
    parameters.GenerateRandomPacketSize = c.random;
    ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 5, c.typeCode, c.data, sizeof(data)),
              HWX_STATUS_SUCCESS);
    const Bytes chunks = Chunks(sctp);
    ASSERT_EQ(chunks.size(), c.bytes);
    EXPECT_EQ(Bytes(chunks.begin(), chunks.begin() + c.chunk.size()), c.chunk);
    EXPECT_EQ(sctp.HeaderLength, 12 + c.bytes);
  }
}

// Minimum and maximum are equal, so the drawn length is certain to be 101 and the packet size of
// 1000 has no part in it. The pattern fills the payload only; the three padding bytes stay zero.
TEST(SctpChunkLengthTest, ARandomLengthWithoutDataIsDrawnFromTheRange) {
  PacketNode node;
  DIAX_PROTOCOL_HEADER& sctp = Sctp(node);
  DIAX_TXRX_PARAMETERS parameters = Parameters(38, 1000, 6);  // pattern 0xAA
  parameters.GenerateRandomPacketSize = 1;
  parameters.MinRandomPacketSize = parameters.MaxRandomPacketSize = 101;
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 0, nullptr, 0), HWX_STATUS_SUCCESS);
  const Bytes chunks = Chunks(sctp);
  ASSERT_EQ(chunks.size(), 120u);  // 16 + 101 + 3
  EXPECT_EQ(Bytes(chunks.begin() + 16, chunks.begin() + 117), Bytes(101, 0xAA));
  EXPECT_EQ(Bytes(chunks.begin() + 117, chunks.end()), Bytes(3, 0));
}

// The search starts at record 0, passes over UDP and stops at record 1; the second SCTP record
// must stay empty. The first chunk takes 4 + 38 bytes and 2 of padding, so the second one starts
// at offset 44.
TEST(SctpChunkLengthTest, ChunksGoToTheFirstSctpRecordBackToBack) {
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_SCTP, DIAX_PACKET_TYPE_SCTP});
  DIAX_TXRX_PARAMETERS parameters = Parameters(38, 100);
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 7, nullptr, 0), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 8, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node.record(1).Options.Sctp.ChunkCount, 2);
  EXPECT_EQ(node.record(1).Options.Sctp.ChunkLength, 4 + 40 + 4);
  EXPECT_EQ(node.record(1).Options.Sctp.Chunks[44], 8);
  EXPECT_EQ(node.record(2).Options.Sctp.ChunkCount, 0);

  // Without any SCTP record there is nowhere to put the chunk, which is a parameter error and not
  // a lack of room.
  PacketNode none;
  none.Add({DIAX_PACKET_TYPE_UDP});
  EXPECT_EQ(DiaxAddSctpChunk(none.get(), &parameters, 0, 0, nullptr, 0),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxAddSctpChunk(node.get(), nullptr, 0, 0, nullptr, 0), HWX_STATUS_INVALID_PARAMETER);
}

// One chunk of a 40000-byte frame takes 16 + 39938 + 2 = 39956 bytes. A second would make 79912,
// above the 65535 that 16 bits hold, so it is refused before the record changes.
TEST(SctpChunkLengthTest, AChunkBeyondTheAreaOrItsCountIsRefused) {
  PacketNode node;
  DIAX_PROTOCOL_HEADER& sctp = Sctp(node);
  DIAX_TXRX_PARAMETERS parameters = Parameters(38, 40000);
  ASSERT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 0, nullptr, 0), HWX_STATUS_SUCCESS);
  const DIAX_PROTOCOL_HEADER once = sctp;
  EXPECT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 0, nullptr, 0), kNoRoom)
      << "two chunks pass the 16-bit total";
  EXPECT_EQ(std::memcmp(&once, &sctp, sizeof(once)), 0);
  // The largest 32-bit size: adding headers and padding to it must not wrap round to a small
  // length that seems to fit.
  parameters.PacketSize = 0xFFFFFFFF;
  EXPECT_EQ(DiaxAddSctpChunk(node.get(), &parameters, 0, 0, nullptr, 0), kNoRoom);

  // The huge packet size is still set, but code 8 makes a bare chunk of 4 bytes that ignores it.
  // So 255 chunks take only 1020 bytes, and it is the count that stops the next one.
  PacketNode many;
  DIAX_PROTOCOL_HEADER& counted = Sctp(many);
  for (int chunk = 0; chunk < 255; ++chunk)
    ASSERT_EQ(DiaxAddSctpChunk(many.get(), &parameters, 0, 8, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxAddSctpChunk(many.get(), &parameters, 0, 8, nullptr, 0), kNoRoom)
      << "the count holds 255";
  EXPECT_EQ(counted.Options.Sctp.ChunkLength, 255 * 4);
}

// The tested codes up to 14 stand for themselves, 15 gives the padding chunk's type 132 and 16
// gives 254. Codes from 17 on are answered with 255.
TEST(SctpChunkLengthTest, TypeCodesNameTheirChunkTypes) {
  const struct {
    UINT32 code;
    UINT8 type;
  } cases[] = {{0, 0}, {7, 7}, {14, 14}, {15, 132}, {16, 254}, {17, 255}, {1000, 255}};
  for (const auto& c : cases) EXPECT_EQ(_DiaxGetSctpChunkTypeValue(c.code), c.type) << c.code;
}

// ---------------------------------------------------------------------------
// The padding chunk.

TEST(SctpPaddingChunkTest, AShortFrameIsLiftedTo64BytesWithAPadChunk) {
  // The frame is first lifted to 64 bytes, then the chunk takes what follows the 12-byte SCTP
  // header. At offset 34 that is 64 - 34 - 12 = 18, rounded up to 20, so the frame grows to 66. At
  // offset 48 only 4 bytes remain: no chunk is written, but the length still becomes 64. If
  // rounding would pass the end of the buffer, frame and record keep their lengths.
  const struct {
    const char* name;
    UINT32 sctpOffset;
    UINT32 frameLength;
    UINT32 lengthAfter;
    UINT32 chunkBytes;  // 0: none
  } cases[] = {
      {"the rest is whole words", 32, 50, 64, 20},
      {"the chunk is rounded up", 34, 50, 66, 20},
      {"four bytes are left alone", 48, 50, 64, 0},
      {"a long frame keeps its length", 34, 102, 102, 56},
      {"up to the frame buffer's end", 32, DIAX_FRAME_BUFFER_BYTES, DIAX_FRAME_BUFFER_BYTES,
       DIAX_FRAME_BUFFER_BYTES - 44},
      {"rounded up past the frame buffer", 34, DIAX_FRAME_BUFFER_BYTES, DIAX_FRAME_BUFFER_BYTES, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketNode node;
    DIAX_PROTOCOL_HEADER& sctp = Sctp(node);
    // The default SCTP header leaves this flag at 0, and without it the call does nothing.
    sctp.Options.Sctp.AddPaddingChunk = 1;
    // Filled with 0xEE so that the zeros checked in the chunk's body must have been written by the
    // call.
    std::vector<UINT8> frame(DIAX_FRAME_BUFFER_BYTES, 0xEE);
    UINT32 length = c.frameLength;
    _DiaxAddSctpPaddingChunk(&sctp, c.sctpOffset, frame.data(), &length);
    EXPECT_EQ(length, c.lengthAfter);
    EXPECT_EQ(sctp.Options.Sctp.ChunkLength, c.chunkBytes);
    EXPECT_EQ(sctp.HeaderLength, 12 + c.chunkBytes);
    EXPECT_EQ(sctp.Options.Sctp.ChunkCount, c.chunkBytes != 0 ? 1 : 0);
    if (c.chunkBytes == 0) continue;
    const UINT8* chunk = frame.data() + c.sctpOffset + 12;
    EXPECT_EQ(chunk[0], 132);
    EXPECT_EQ(chunk[1], 0);
    // The length is read as a host word: the chunk is written before the frame is turned to
    // network order.
    EXPECT_EQ(diax::Host16(chunk + 2), c.chunkBytes);
    EXPECT_EQ(View(chunk + 4, c.chunkBytes - 4), Bytes(c.chunkBytes - 4, 0));
    // The chunk has to be in the record as well as in the frame, so that the record's lengths and
    // bytes agree with what is sent.
    EXPECT_EQ(Chunks(sctp), View(chunk, c.chunkBytes));
  }
}

// Here the flag keeps its default of 0. Although 50 bytes is below the minimum of 64, neither the
// length nor a byte of the frame may change; a null record is treated the same way.
TEST(SctpPaddingChunkTest, NothingWithoutTheRecordsFlag) {
  PacketNode node;
  DIAX_PROTOCOL_HEADER& sctp = Sctp(node);
  std::vector<UINT8> frame(128, 0xEE);
  UINT32 length = 50;
  _DiaxAddSctpPaddingChunk(&sctp, 34, frame.data(), &length);
  EXPECT_EQ(length, 50u);
  EXPECT_EQ(frame, std::vector<UINT8>(128, 0xEE));
  _DiaxAddSctpPaddingChunk(nullptr, 34, frame.data(), &length);
  EXPECT_EQ(length, 50u);
}

}  // namespace
}  // namespace packettest::extension
