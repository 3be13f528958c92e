// Locating headers in received frames: the layer-2 table, the layer-3 and
// layer-4 walks, the payload offset with its protocol code, frames the
// builder makes parsed back, and cut-short frames from the wire read only
// within their length and left unchanged.
#include <gtest/gtest.h>

#include <vector>

#include "diaxpacket_builder.h"
#include "diaxpacket_locate.h"
#include "packettest.h"

namespace packettest {
namespace {

// Frames from parts, most significant byte first.
Bytes Big16(UINT16 value) { return {static_cast<UINT8>(value >> 8), static_cast<UINT8>(value)}; }
// Passing the shifted value narrows it to 16 bits, so the high half goes out first: 0x01020304
// becomes 01 02 03 04.
Bytes Big32(UINT32 value) {
  return Concat({Big16(value >> 16), Big16(static_cast<UINT16>(value))});
}
// Both MAC addresses as one 12-byte filler, which puts the EtherType or 802.3 length at offset 12
// in each frame made from it.
Bytes Addresses() { return Bytes(12, 0x11); }
Bytes Ethernet(UINT16 type) { return Concat({Addresses(), Big16(type)}); }
// The tag type stands at offset 12, the tag's own 16 bits at 14 and the inner type at 16, so layer
// 3 starts at 18 instead of 14.
Bytes Vlan(UINT16 inner) { return Concat({Addresses(), Big16(0x8100), Big16(5), Big16(inner)}); }
// The header length is given in 32-bit words and sizes the vector too: 5 makes 20 bytes starting
// with 0x45, 15 makes 60 starting with 0x4F. Total length and checksum stay zero, so the expected
// offsets come from the header length and protocol fields alone.
Bytes IpV4(UINT8 protocol, UINT8 ihl = 5) {
  Bytes header(ihl * 4u, 0);
  header[0] = static_cast<UINT8>(0x40 | ihl);
  header[9] = protocol;
  return header;
}
Bytes IpV6(UINT8 next) {
  Bytes header(40, 0);
  header[0] = 0x60;
  header[6] = next;
  return header;
}
// A 20-byte header: 0x50 in byte 12 states a length of five words and 0x10 sets the ACK flag. The
// walk needs that length to find the payload behind the header.
Bytes Tcp(UINT16 source, UINT16 destination) {
  return Concat({Big16(source), Big16(destination), Bytes(8, 0), {0x50, 0x10}, Bytes(6, 0)});
}
Bytes Udp(UINT16 source, UINT16 destination) {
  return Concat({Big16(source), Big16(destination), Bytes(4, 0)});
}

// The kind is expected from both the layer-2 and the layer-3 call, while the two answers differ:
// plain IPv4 gives 14 for layer 3 and 0 for layer 2.
struct Layer2Case {
  const char* name;
  Bytes frame;
  UINT32 kind;
  UINT16 l3Offset;
  UINT16 l2Answer;
};

TEST(LocateTest, TheLayer2Table) {
  // These three bytes behind the length field select SNAP, whose eight bytes move layer 3 from 14
  // to 22. With 0x04 as the third byte the frame counts as plain 802.3 and layer 3 stays at 14.
  // Behind a VLAN tag the first byte alone decides.
  const Bytes snap = {0xAA, 0xAA, 0x03};
  const std::vector<Layer2Case> cases = {
      {"snap", Concat({Addresses(), Big16(100), snap}), 4, 22, 0},
      {"802.3", Concat({Addresses(), Big16(100), {0xAA, 0xAA, 0x04}}), 1, 14, 0},
      {"ipv4", Ethernet(0x0800), 3, 14, 0},
      {"ipv6", Ethernet(0x86DD), 3, 14, 0},
      {"test frame", Ethernet(0x8887), 2, 48, 0},
      {"ptp", Ethernet(0x88F7), 27, 48, 14},
      {"vlan ptp", Vlan(0x88F7), 28, 52, 18},
      {"fcoe", Vlan(0x8906), 10, 64, 0},
      {"vlan ipv4", Vlan(0x0800), 25, 18, 4},
      {"vlan snap", Concat({Vlan(100), {0xAA}}), 26, 26, 4},
      {"vlan 802.3", Concat({Vlan(100), {0xAB}}), 25, 18, 0},
  };
  for (const Layer2Case& c : cases) {
    Bytes frame = c.frame;
    // These calls take a pointer and no length, so the short frame is padded with zeros to a full
    // buffer before they read it.
    frame.resize(DIAX_FRAME_BUFFER_BYTES);
    UINT32 l2Kind = 0, l3Kind = 0;
    EXPECT_EQ(_DiaxGetL2HeaderOffsetInNwByteOrderedPacket(frame.data(), &l2Kind), c.l2Answer)
        << c.name;
    EXPECT_EQ(_DiaxGetL3HeaderOffsetInNwByteOrderedPacket(frame.data(), &l3Kind), c.l3Offset)
        << c.name;
    EXPECT_EQ(l2Kind, c.kind) << c.name;
    EXPECT_EQ(l3Kind, c.kind) << c.name;
  }
}

// The offset behind the header is where the next walk starts: 14 + 6 x 4 = 38 for IPv4 with six
// header words, and 18 + 20 = 38 for a tagged frame with five.
struct Layer3Case {
  const char* name;
  Bytes frame;
  UINT8 present;
  UINT16 behind;
  UINT8 protocol;
  UINT32 l3Kind;
};

// In a test frame layer 3 is looked for at 48, and the type 0x0800 in the two bytes before it, at
// 46, decides whether IPv4 is there. With it the answer is 48 + 20 = 68; without it the walk stays
// at 48 with protocol 0.
TEST(LocateTest, WhetherALayer3HeaderIsThere) {
  const std::vector<Layer3Case> cases = {
      {"ipv4", Concat({Ethernet(0x0800), IpV4(6, 6)}), 1, 38, 6, 31},
      {"vlan ipv4", Concat({Vlan(0x0800), IpV4(17)}), 1, 38, 17, 31},
      // IPv6 answers the layer-3 offset as the offset behind it.
      {"ipv6", Concat({Ethernet(0x86DD), IpV6(6)}), 1, 14, 6, 32},
      {"test frame", Concat({Ethernet(0x8887), Bytes(34, 0), IpV4(6)}), 0, 48, 0, 0},
      {"test frame over ipv4", Concat({Ethernet(0x8887), Bytes(32, 0), Big16(0x0800), IpV4(6)}), 1,
       68, 6, 31},
      {"snap without ip",
       Concat({Addresses(), Big16(100), {0xAA, 0xAA, 0x03}, Bytes(5, 0), {0x20}}), 0, 22, 0, 0},
      {"802.3 without ip", Concat({Addresses(), Big16(100), Bytes(8, 0)}), 1, 14, 0, 0},
  };
  for (const Layer3Case& c : cases) {
    Bytes frame = c.frame;
    frame.resize(DIAX_FRAME_BUFFER_BYTES);
    UINT16 l3Offset = 0, behind = 0, length = 0;
    UINT8 protocol = 0;
    UINT32 l2Kind = 0, l3Kind = 0;
    EXPECT_EQ(_DiaxIsLayer3HeaderPresentInNwByteOrderedPacket(frame.data(), &l3Offset, &protocol,
                                                              &behind, &length, &l2Kind, &l3Kind),
              c.present)
        << c.name;
    EXPECT_EQ(behind, c.behind) << c.name;
    EXPECT_EQ(protocol, c.protocol) << c.name;
    EXPECT_EQ(l3Kind, c.l3Kind) << c.name;
  }
}

// The code gains one byte per recognised header, outermost first: 0x031F24 is kind 3 (Ethernet
// II), 31 (IPv4) and 36 (TCP).
struct PayloadCase {
  const char* name;
  Bytes frame;
  UINT64 code;
  UINT16 payload;
};

// An RPC reply's words up to its body length, and the whole reply.
Bytes RpcReplyWords(UINT16 bodyLength) {
  // Four words make 16 bytes, with the body length in the last of them. The cut-short test uses
  // these words alone to claim a body that the frame doesn't hold.
  return Concat({Big32(7), Big32(1), Big32(0), Big32(bodyLength)});
}
Bytes RpcReply(UINT16 bodyLength) {
  // The 16 bytes beyond the body bring the whole reply to the body length plus 32, which is the
  // amount the payload offsets below add for it.
  return Concat({RpcReplyWords(bodyLength), Bytes(bodyLength + 16u, 0)});
}
Bytes RpcCall(UINT16 credential, UINT32 verifier) {
  Bytes call = Concat({Big32(7), Big32(2), Big32(100963), Big32(4), Big32(38), Big32(credential)});
  // The padding puts the verifier length at byte 424 of the call. The header is expected to end 52
  // bytes plus both lengths after the call's first word, so 4 and 8 give 64.
  call.resize(424);
  return Concat({call, Big32(verifier), Bytes(credential + verifier + 24u, 0)});
}

TEST(LocateTest, PayloadOffsetsAndProtocolCodes) {
  // Next header 6 (TCP) and length 0, which still takes eight bytes. The TCP payload therefore
  // starts at 14 + 40 + 8 + 20 = 82.
  const Bytes hopByHop = {6, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<PayloadCase> cases = {
      {"tcp to port 80", Concat({Ethernet(0x0800), IpV4(6), Tcp(1025, 80), Bytes(10, 0)}), 0x031F24,
       54},
      {"tcp with options", Concat({Ethernet(0x0800), IpV4(6, 6), Tcp(1, 2)}), 0x031F24, 58},
      {"udp over vlan", Concat({Vlan(0x0800), IpV4(17), Udp(7, 9), Bytes(4, 0)}), 0x191F25, 46},
      {"ipv6 extension and tcp",
       Concat({Ethernet(0x86DD), IpV6(0), hopByHop, Tcp(1, 2), Bytes(4, 0)}), 0x032024, 82},
      {"ipv4 in ipv4", Concat({Ethernet(0x0800), IpV4(4), IpV4(17), Udp(1, 2)}), 0x031F25, 62},
      {"ipv6 in ipv4", Concat({Ethernet(0x0800), IpV4(41), IpV6(6), Tcp(1, 2)}), 0x031F24, 94},
      {"esp", Concat({Ethernet(0x0800), IpV4(50), Bytes(16, 0), Tcp(1, 2)}), 0x031F, 70},
      {"ah", Concat({Ethernet(0x0800), IpV4(51), Bytes(36, 0), Tcp(1, 2)}), 0x031F, 90},
      {"no next header", Concat({Ethernet(0x0800), IpV4(254), Bytes(8, 0)}), 0x031F, 34},
      {"unknown protocol", Concat({Ethernet(0x0800), IpV4(99), Bytes(8, 0)}), 0x031F, 34},
      {"test frame", Concat({Ethernet(0x8887), Bytes(40, 0)}), 0x02, 48},
      {"nfs read reply over udp",
       Concat({Ethernet(0x0800), IpV4(17), Udp(2049, 1022), RpcReply(8), Bytes(6, 0)}), 0x031F2528,
       42 + 8 + 32},
      {"nfs write call over tcp",
       Concat({Ethernet(0x0800), IpV4(6), Tcp(1021, 2049), Big32(0), RpcCall(4, 8), Bytes(6, 0)}),
       0x031F2427, 54 + 4 + 4 + 8 + 52},
      {"port 2049 without rpc",
       Concat({Ethernet(0x0800), IpV4(17), Udp(2049, 9), Big32(0), Big32(9), Bytes(4, 0)}),
       0x031F2500, 42},
  };
  // Here the frames keep their exact size, since this call takes the length. Tunnelled IP headers
  // move the offset without adding to the code: IPv4 in IPv4 with UDP ends at 14 + 20 + 20 + 8 =
  // 62, and its code still holds a single 0x1F.
  for (const PayloadCase& c : cases) {
    UINT64 code = 0;
    EXPECT_EQ(_DiaxFindDataOffsetInNwByteOrderedPacket(c.frame.data(),
                                                       static_cast<UINT32>(c.frame.size()), &code),
              c.payload)
        << c.name;
    EXPECT_EQ(code, c.code) << std::hex << c.name;
  }
}

TEST(LocateTest, TheIpV6ExtensionWalk) {
  Bytes frame = Concat({Ethernet(0x86DD),
                        IpV6(60),
                        {43, 0},
                        Bytes(6, 0),
                        {6, 10},
                        Bytes(14, 0)});  // 12 bytes round up to 16
  frame.resize(DIAX_FRAME_BUFFER_BYTES);
  UINT8 next = 0;
  // The length field is taken as bytes beyond the first two and rounded up to eights: 0 gives 8
  // and 10 gives 16. The next header comes back from the last extension, not from the fixed
  // header.
  EXPECT_EQ(_DiaxGetIpv6HdrLengthWithExtensionsFromPacket(frame.data(), 14, &next), 40 + 8 + 16);
  EXPECT_EQ(next, 6);
  UINT32 kind = 0;
  // The call appends to the code it is given, so starting from 3 shows the shift: 0x03 becomes
  // 0x0324.
  UINT64 code = 3;
  EXPECT_EQ(_DiaxGetL4HeaderOffsetIpV6InNwByteOrderedPacket(frame.data(), &kind, &code), 78);
  EXPECT_EQ(kind, 36u);
  EXPECT_EQ(code, 0x0324u);
  // Asking for IPv4 on an IPv6 frame answers the layer-3 offset itself and clears the kind left by
  // the call before.
  EXPECT_EQ(_DiaxGetL4HeaderOffsetIpV4InNwByteOrderedPacket(frame.data(), &kind, &code), 14);
  EXPECT_EQ(kind, 0u);
  for (UINT8 value : {0, 43, 44, 50, 51, 60})
    EXPECT_TRUE(_DiaxIsIpv6NextHeaderSupportedExtensionHeader(value)) << int{value};
  for (UINT8 value : {6, 17, 59, 132, 254}) {
    EXPECT_TRUE(_DiaxIsIpv6NextHeaderSupportedL4Header(value)) << int{value};
    EXPECT_FALSE(_DiaxIsIpv6NextHeaderSupportedExtensionHeader(value)) << int{value};
  }
  EXPECT_FALSE(_DiaxIsIpv6NextHeaderSupportedL4Header(41));
}

TEST(LocateTest, SctpChunksByTheirLengthFields) {
  const Bytes header(12, 0);
  const Bytes data = Concat({{0, 3}, Big16(21), Bytes(20, 0)});  // 21 rounds up to 24
  const Bytes heartbeat = Concat({{4, 0}, Big16(8), Bytes(4, 0)});
  // Chunk type 64 ends the walk, so its eight bytes are not counted and the answer is 12 + 24 + 8
  // = 44.
  const Bytes unknown = Concat({{64, 0}, Big16(8), Bytes(4, 0)});
  const Bytes frame = Concat({header, data, heartbeat, unknown});
  EXPECT_EQ(_DiaxGetSctpHdrLenWithChunksFromPacket(frame.data(), 56, 0), 12 + 24 + 8);
  // A chunk longer than the frame ends the walk at the frame's end; one too
  // short to move on ends it where it stands.
  const Bytes longChunk = Concat({header, {0, 3}, Big16(1000), Bytes(20, 0)});
  EXPECT_EQ(_DiaxGetSctpHdrLenWithChunksFromPacket(longChunk.data(), 36, 0), 36);
  // A length of 0 would keep the walk on the same chunk for ever; it ends at 12, right behind the
  // common header.
  const Bytes emptyChunk = Concat({header, {0, 3}, Big16(0), Bytes(20, 0)});
  EXPECT_EQ(_DiaxGetSctpHdrLenWithChunksFromPacket(emptyChunk.data(), 36, 0), 12);
}

TEST(LocateTest, TheEndOfAnNfsHeader) {
  Bytes frame(DIAX_FRAME_BUFFER_BYTES, 0);
  const Bytes reply = RpcReply(8);
  std::copy(reply.begin(), reply.end(), frame.begin() + 58);
  UINT32 kind = 0;
  // Over TCP (36) a four-byte record mark precedes the reply, so the search from 54 finds it at 58
  // and ends at 98. Over UDP (37) it has to start at 58 to reach the same end.
  EXPECT_EQ(_DiaxMarkEndOfNfsHeaderInNwByteOrderedPacket(frame.data(), 54, 36, &kind), 58 + 8 + 32);
  EXPECT_EQ(kind, 40u);
  EXPECT_EQ(_DiaxMarkEndOfNfsHeaderInNwByteOrderedPacket(frame.data(), 58, 37, &kind), 58 + 40);
  EXPECT_EQ(_DiaxMarkEndOfNfsHeaderInNwByteOrderedPacket(frame.data(), 58, 38, &kind), 58);
  EXPECT_EQ(kind, 0u);
  // Starting four bytes early over UDP reads the wrong words as a reply: the given offset comes
  // back and the kind is cleared.
  EXPECT_EQ(_DiaxMarkEndOfNfsHeaderInNwByteOrderedPacket(frame.data(), 54, 37, &kind), 54);
  EXPECT_EQ(kind, 0u);
}

// Frames of the builder's packet types parse back to the kinds they were
// built from, payload behind the headers.
struct BuiltCase {
  UINT8 type;
  UINT64 code;
  // Zero stands for the end of the frame, whose length is known only once it has been built; the
  // SCTP case uses it.
  UINT16 payload;
};

TEST(LocateTest, BuiltFramesParseBackToTheirKinds) {
  const std::vector<BuiltCase> cases = {
      {5, 0x032024, 74}, {6, 0x031F24, 54}, {7, 0x041F24, 62},  {8, 0x031F25, 42},
      {9, 0x041F25, 50}, {12, 0x031F26, 0}, {24, 0x032025, 62},
  };
  for (const BuiltCase& c : cases) {
    PacketNode node;
    DIAX_TXRX_PARAMETERS parameters = Parameters(c.type, 200);
    Bytes frame(DIAX_FRAME_BUFFER_BYTES, 0);
    const UINT16 length =
        _DiaxBuildPacket(node.get(), &parameters, nullptr, 0, nullptr, frame.data());
    ASSERT_GT(length, 0) << int{c.type};
    UINT64 code = 0;
    const UINT16 payload = _DiaxFindDataOffsetInNwByteOrderedPacket(frame.data(), length, &code);
    EXPECT_EQ(code, c.code) << int{c.type};
    // The SCTP DATA chunk carries the payload: the chunks reach the end.
    EXPECT_EQ(payload, c.payload != 0 ? c.payload : length) << int{c.type};
    const UINT8 version = c.type == 5 || c.type == 24 ? 6 : 4;
    EXPECT_EQ(_DiaxFindLayer3Version(frame.data(), 0), version) << int{c.type};
    const UINT32 count = _DiaxGetNumberOfProtocolHeadersAdded(&node.store());
    // The frame is reordered in place, so the payload search and the first version query have to
    // run before this. Afterwards the version is asked for again with 1, for host byte order.
    ASSERT_EQ(_DiaxReorderPacketInHostByteOrder(node.get(), count, frame.data()), 0u);
    EXPECT_EQ(_DiaxFindLayer3Version(frame.data(), 1), version) << int{c.type};
  }
  // A first nibble of 5 is neither IPv4 nor IPv6, so the version is 0 although the EtherType says
  // IPv4.
  Bytes other = Concat({Ethernet(0x0800), {0x50}});
  other.resize(DIAX_FRAME_BUFFER_BYTES);
  EXPECT_EQ(_DiaxFindLayer3Version(other.data(), 0), 0);
}

// Frames cut short inside a header: each is read only within its length
// (the vectors are exactly that long, so a read past it is caught), the
// payload offset is the frame's end and the frame is unchanged.
TEST(LocateTest, CutShortFramesStopAtTheirEnd) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"extension chain", Concat({Ethernet(0x86DD), IpV6(0), {0, 200}, Bytes(6, 0)})},
      {"ihl", Concat({Ethernet(0x0800), IpV4(6, 15)})},
      {"tcp header", Concat({Ethernet(0x0800), IpV4(6), Big16(80)})},
      {"chunk", Concat({Ethernet(0x0800), IpV4(132), Bytes(12, 0), {0, 3}, Big16(600)})},
      {"nfs length",
       Concat({Ethernet(0x0800), IpV4(17), Udp(2049, 1022), RpcReplyWords(0xFFF0), Bytes(20, 0)})},
      {"header only", Ethernet(0x0800)},
      {"a few bytes", Bytes(5, 0x86)},
  };
  for (const auto& [name, frame] : cases) {
    // A copy taken before the call shows whether the walk reordered or changed bytes in the
    // caller's frame.
    const Bytes before = frame;
    const auto length = static_cast<UINT32>(frame.size());
    UINT64 code = 0;
    EXPECT_EQ(_DiaxFindDataOffsetInNwByteOrderedPacket(frame.data(), length, &code), length)
        << name;
    EXPECT_EQ(frame, before) << name;
  }
  // A tunnelled header that would not move the walk on ends it there.
  const Bytes stuck = Concat({Ethernet(0x0800), IpV4(4), {0x44}, Bytes(30, 4)});
  UINT64 code = 0;
  // The tunnelled header claims four words, below IPv4's minimum of five, and its filler bytes of
  // 4 name yet another IPv4 header inside. The answer is the tunnelled header's start, 14 + 20 =
  // 34.
  EXPECT_EQ(_DiaxFindDataOffsetInNwByteOrderedPacket(stuck.data(), 65, &code), 34);
  EXPECT_EQ(code, 0x031Fu);
}

}  // namespace
}  // namespace packettest
