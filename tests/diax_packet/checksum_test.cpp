// Checksums and CRCs: the reference vectors of CRC-32, CRC-32C and the
// Internet checksum, the IPv4, TCP, UDP and ICMP sums over host-order frames,
// the layer-4 walk, the SCTP CRC's byte placement, and frames whose length
// fields reach beyond the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "diaxpacket_locate.h"
#include "diaxpacket_order.h"
#include "packettest.h"

namespace packettest {
namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Crc32Test, ReferenceVectorsAndTheFcoeNamesShareOneCore) {
  const Bytes digits = Text("123456789");
  EXPECT_EQ(_DiaxCrc32Calculate(digits.data(), 9), 0xCBF43926u);
  EXPECT_EQ(_DiaxCalculateFcoeCrc(digits.data(), 9), 0xCBF43926u);
  EXPECT_EQ(_DiaxCrc32Calculate(digits.data(), 0), 0u);
  EXPECT_EQ(_DiaxCalculateFcoeCrc(digits.data(), 0), 0u);
  // A running update in two parts is the whole CRC once inverted.
  const UINT32 running = _DiaxFcoeUpdateCrc(0xFFFFFFFF, digits.data(), 4);
  EXPECT_EQ(~_DiaxFcoeUpdateCrc(running, digits.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Global_Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Global_Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32Test, ReflectTakesTheLowBitsOnly) {
  EXPECT_EQ(_DiaxCrc32Reflect(0x1, 8), 0x80u);
  EXPECT_EQ(_DiaxCrc32Reflect(0xFFFFFF01, 8), 0x80u);
  EXPECT_EQ(_DiaxCrc32Reflect(0x12345678, 0), 0u);
  EXPECT_EQ(_DiaxCrc32Reflect(0x1, 32), 0x80000000u);
  EXPECT_EQ(_DiaxSctpReflect32(0x00000003), 0xC0000000u);
}

TEST(Crc32cTest, ReferenceVectors) {
  Bytes ascending(32), descending(32);
  for (UINT8 i = 0; i < 32; ++i) {
    ascending[i] = i;
    descending[i] = static_cast<UINT8>(31 - i);
  }
  struct Vector {
    Bytes data;
    UINT32 crc;
  };
  const Vector vectors[] = {
      {Bytes(32, 0x00), 0x8A9136AA}, {Bytes(32, 0xFF), 0x62A8AB43},   {ascending, 0x46DD794E},
      {descending, 0x113FDB5C},      {Text("123456789"), 0xE3069283},
  };
  for (const Vector& vector : vectors)
    EXPECT_EQ(_DiaxSctpCrc32Calculate(vector.data.data(), static_cast<UINT32>(vector.data.size())),
              vector.crc);
  EXPECT_EQ(_DiaxSctpBuildCrcTable(0), 0u);
  EXPECT_EQ(_DiaxSctpBuildCrcTable(1), 0xF26B8303u);
  EXPECT_EQ(_DiaxSctpBuildCrcTable(255), 0xAD7D5351u);
}

TEST(InternetChecksumTest, TheRfcExample) {
  const Bytes bytes{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ(_DiaxInternetChecksum(bytes.data(), 8), 0x220D);
  // An odd last byte is the high byte of a word.
  const Bytes odd{0x12};
  EXPECT_EQ(_DiaxInternetChecksum(odd.data(), 1), static_cast<UINT16>(~0x1200));
}

// ---------------------------------------------------------------------------
// Frames in host order: written as on the wire, then turned round.

constexpr UINT32 kIp = 14;

// An Ethernet II frame with an IPv4 header (addresses 192.168.0.1 and
// 192.168.0.199, the given protocol and total length) behind it.
Bytes IpV4Frame(UINT8 protocol, UINT16 totalLength, size_t frameLength) {
  Bytes frame(frameLength, 0);
  const Bytes header{0x45,
                     0x00,
                     static_cast<UINT8>(totalLength >> 8),
                     static_cast<UINT8>(totalLength),
                     0x00,
                     0x00,
                     0x40,
                     0x00,
                     0x40,
                     protocol,
                     0x00,
                     0x00,
                     0xC0,
                     0xA8,
                     0x00,
                     0x01,
                     0xC0,
                     0xA8,
                     0x00,
                     0xC7};
  frame[12] = 0x08;
  std::memcpy(frame.data() + kIp, header.data(), header.size());
  return frame;
}

void ToHost(Bytes& frame) {
  _DiaxArrangeEthIIHeaderInHostByteOrder(frame.data());
  _DiaxArrangeIpV4HeaderInHostByteOrder(frame.data() + kIp);
}

TEST(IpV4ChecksumTest, TheWellKnownHeaderAndTheDefaultHeader) {
  Bytes frame = IpV4Frame(0x11, 0x73, 64);
  ToHost(frame);
  UINT16 offset = 0;
  EXPECT_EQ(_DiaxGetIpV4Checksum(nullptr, frame.data(), &offset), 0xB861);
  EXPECT_EQ(offset, kIp + 10);

  // The default header: the same value as the sum of its network-order bytes.
  PacketNode node;
  node.Add({DIAX_PACKET_TYPE_IPV4});
  Bytes host(64, 0);
  diax::SetHost16(host.data() + 12, 0x0800);
  std::memcpy(host.data() + kIp, node.record(0).Header, 20);
  const UINT16 checksum = _DiaxGetIpV4Checksum(node.get(), host.data(), &offset);
  Bytes wire(host.begin() + kIp, host.begin() + kIp + 20);
  _DiaxArrangeIpV4HeaderInNetworkByteOrder(wire.data());
  wire[10] = wire[11] = 0;
  EXPECT_EQ(checksum, _DiaxInternetChecksum(wire.data(), 20));

  // No header length: nothing summed.
  frame[kIp + 1] = 0x40;  // host order: the version byte is the high byte
  frame[kIp] = 0;
  EXPECT_EQ(_DiaxGetIpV4Checksum(nullptr, frame.data(), &offset), 0xFFFF);
}

// A TCP segment (data offset 5, 10 payload bytes) in a 64-byte frame.
constexpr UINT32 kL4 = 34;
Bytes TcpFrame() {
  Bytes frame = IpV4Frame(6, 50, 64);
  frame[kL4 + 12] = 0x50;
  for (UINT32 i = 0; i < 10; ++i) frame[kL4 + 20 + i] = static_cast<UINT8>(i + 1);
  ToHost(frame);
  _DiaxArrangeTcpHeaderInHostByteOrder(frame.data() + kL4);
  return frame;
}

TEST(TcpChecksumTest, FullChecksumVerifiesOnTheWireAndPartialSumsCoverThePseudoHeader) {
  Bytes frame = TcpFrame();
  const UINT32 length = kL4 + 30;
  UINT16 offset = 0;
  const UINT16 full = _DiaxGetTcpChecksum(nullptr, frame.data(), &offset, 0, length);
  EXPECT_EQ(offset, kL4 + 16);
  diax::SetHost16(frame.data() + offset, full);
  // On the wire, pseudo-header and segment sum to all ones.
  Bytes wire = frame;
  _DiaxArrangeTcpHeaderInNetworkByteOrder(wire.data() + kL4);
  Bytes pseudo{0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7, 0x00, 0x06, 0x00, 30};
  pseudo.insert(pseudo.end(), wire.begin() + kL4, wire.begin() + length);
  EXPECT_EQ(_DiaxInternetChecksum(pseudo.data(), static_cast<UINT32>(pseudo.size())), 0);

  const UINT32 addresses = 0xC0A8 + 0x0001 + 0xC0A8 + 0x00C7 + 6;
  const auto folded = static_cast<UINT16>((addresses & 0xFFFF) + (addresses >> 16));
  EXPECT_EQ(_DiaxGetTcpChecksum(nullptr, frame.data(), &offset, 2, length), folded);
  EXPECT_EQ(_DiaxGetTcpChecksum(nullptr, frame.data(), &offset, 1, length), folded + 30);
}

TEST(TcpChecksumTest, AnotherIpVersionGivesZero) {
  Bytes frame = TcpFrame();
  frame[kIp + 1] = 0x75;  // version 7
  UINT16 offset = 0;
  EXPECT_EQ(_DiaxGetTcpChecksum(nullptr, frame.data(), &offset, 0, 64), 0);
  EXPECT_EQ(_DiaxGetUdpChecksum(nullptr, frame.data(), &offset, 64, 0), 0);
}

// A UDP datagram of 8 + 6 bytes.
Bytes UdpFrame(UINT16 udpLength, size_t frameLength) {
  Bytes frame = IpV4Frame(17, static_cast<UINT16>(20 + udpLength), frameLength);
  frame[kL4 + 4] = static_cast<UINT8>(udpLength >> 8);
  frame[kL4 + 5] = static_cast<UINT8>(udpLength);
  ToHost(frame);
  _DiaxArrangeUdpHeaderInHostByteOrder(frame.data() + kL4);
  return frame;
}

TEST(UdpChecksumTest, ASumOfZeroGoesOutAsAllOnes) {
  Bytes frame = UdpFrame(14, 64);
  UINT16 offset = 0;
  // A payload word equal to the checksum without it makes the sum all ones.
  const UINT16 without = _DiaxGetUdpChecksum(nullptr, frame.data(), &offset, 64, 0);
  EXPECT_EQ(offset, kL4 + 6);
  frame[kL4 + 8] = static_cast<UINT8>(without >> 8);
  frame[kL4 + 9] = static_cast<UINT8>(without);
  EXPECT_EQ(_DiaxGetUdpChecksum(nullptr, frame.data(), &offset, 64, 0), 0xFFFF);
  // The pseudo-header sum alone: addresses, 17 and the length.
  EXPECT_EQ(_DiaxGetUdpChecksum(nullptr, frame.data(), &offset, 64, 1),
            0xC0A8 + 0x0001 + 0xC0A8 + 0x00C7 + 17 + 14 - 0x10000 + 1);
}

TEST(ChecksumBoundsTest, LengthsFromTheFrameAreCutToIt) {
  // Exactly 100 bytes on the heap: a read past them is a sanitizer error.
  Bytes udp = UdpFrame(65535, 100);
  UINT16 offset = 0;
  const UINT16 cut = _DiaxGetUdpChecksum(nullptr, udp.data(), &offset, 100, 0);
  EXPECT_NE(cut, 0);

  Bytes tcp = TcpFrame();
  tcp.resize(kL4 + 20);
  diax::SetHost16(tcp.data() + kL4 + 12, 0xF000);  // data offset 15: 60 bytes
  EXPECT_NE(_DiaxGetTcpChecksum(nullptr, tcp.data(), &offset, 0, kL4 + 20), 0);
  // A frame length short of the TCP header reads nothing of it.
  EXPECT_NE(_DiaxGetTcpChecksum(nullptr, tcp.data(), &offset, 0, kL4 - 4), 0);

  // The ICMP sum takes no length: the whole frame buffer at most.
  Bytes icmp = IpV4Frame(1, 0xFFFF, DIAX_FRAME_BUFFER_BYTES);
  ToHost(icmp);
  EXPECT_NE(_DiaxGetIcmpV4Checksum(icmp.data(), &offset), 0);
}

TEST(IcmpChecksumTest, EchoMessageVerifiesOnTheWire) {
  Bytes frame = IpV4Frame(1, 20 + 8 + 4, 64);
  const Bytes message{0x08, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x01, 'p', 'i', 'n', 'g'};
  std::memcpy(frame.data() + kL4, message.data(), message.size());
  ToHost(frame);
  _DiaxArrangeIcmpV4EchoHeaderInHostByteOrder(frame.data() + kL4);
  UINT16 offset = 0;
  const UINT16 checksum = _DiaxGetIcmpChecksum(frame.data(), &offset);
  EXPECT_EQ(offset, kL4 + 2);
  Bytes wire = message;
  wire[2] = static_cast<UINT8>(checksum >> 8);
  wire[3] = static_cast<UINT8>(checksum);
  EXPECT_EQ(_DiaxInternetChecksum(wire.data(), 12), 0);
  EXPECT_EQ(_DiaxGetIcmpV4Checksum(frame.data(), &offset), checksum);

  Bytes ipV6(64, 0);
  diax::SetHost16(ipV6.data() + 12, 0x86DD);
  diax::SetHost32(ipV6.data() + kIp, 0x60000000);
  EXPECT_EQ(_DiaxGetIcmpChecksum(ipV6.data(), &offset), 0);
}

TEST(Layer4WalkTest, EachProtocolOverIpV4) {
  struct Row {
    UINT8 protocol;
    UINT16 offset;
    UINT32 kind;
  };
  const Row rows[] = {
      {6, 34, 36}, {17, 34, 37}, {132, 34, 38}, {51, 34 + 36, 36},
      {50, 34, 0}, {253, 34, 0}, {99, 34, 0},
  };
  for (const Row& row : rows) {
    Bytes frame = IpV4Frame(row.protocol, 40, 128);
    ToHost(frame);
    UINT32 kind = 99;
    EXPECT_EQ(_DiaxGetLayer4HeaderOffsetIpV4(nullptr, frame.data(), &kind), row.offset)
        << int(row.protocol);
    EXPECT_EQ(kind, row.kind) << int(row.protocol);
  }
  // IP in IP: behind the second header, by its protocol.
  Bytes nested = IpV4Frame(4, 60, 128);
  std::memcpy(nested.data() + kL4, nested.data() + kIp, 20);
  nested[kL4 + 9] = 17;
  _DiaxArrangeIpV4HeaderInHostByteOrder(nested.data() + kL4);
  ToHost(nested);
  UINT32 kind = 0;
  EXPECT_EQ(_DiaxGetLayer4HeaderOffsetIpV4(nullptr, nested.data(), &kind), kL4 + 20);
  EXPECT_EQ(kind, 37u);
}

TEST(Layer4WalkTest, IpV6ExtensionHeadersAreSteppedOver) {
  Bytes frame(128, 0);
  diax::SetHost16(frame.data() + 12, 0x86DD);
  diax::SetHost32(frame.data() + kIp, 0x60000000);
  frame[kIp + 6] = 60;      // destination options
  frame[kIp + 40] = 6;      // then TCP
  frame[kIp + 40 + 1] = 0;  // 8 bytes
  UINT32 kind = 0;
  EXPECT_EQ(_DiaxGetLayer4HeaderOffsetIpV6(nullptr, frame.data(), &kind), kIp + 48);
  EXPECT_EQ(kind, 36u);
  UINT8 next = 0;
  EXPECT_EQ(_DiaxGetIpv6HdrLengthWithExtensionsFromPacket(frame.data(), kIp, &next), 48);
  EXPECT_EQ(next, 6);
}

TEST(SctpChecksumTest, TheCrcOfThePacketGoesOnTheWireAsSctpPlacesIt) {
  Bytes frame(80, 0);
  for (UINT32 i = 34; i < 80; ++i) frame[i] = static_cast<UINT8>(i * 7);
  UINT16 offset = 0;
  EXPECT_EQ(_DiaxGetSctpChecksum(nullptr, frame.data(), &offset, 80, 0), 0u);
  EXPECT_EQ(_DiaxGetSctpChecksum(nullptr, frame.data(), nullptr, 80, 1), 0u);
  const UINT32 value = _DiaxGetSctpChecksum(nullptr, frame.data(), &offset, 80, 1);
  EXPECT_EQ(offset, 42);
  EXPECT_EQ(frame[42] | frame[43] | frame[44] | frame[45], 0);  // the field is zeroed
  const UINT32 crc = _DiaxSctpCrc32Calculate(frame.data() + 34, 46);
  // Stored as a host word and turned to network order: the CRC's low byte
  // first, as SCTP carries it.
  diax::SetHost32(frame.data() + 42, value);
  std::reverse(frame.begin() + 42, frame.begin() + 46);
  EXPECT_EQ(frame[42], static_cast<UINT8>(crc));
  EXPECT_EQ(frame[45], static_cast<UINT8>(crc >> 24));
  // A frame that ends before the header's checksum field gives 0.
  EXPECT_EQ(_DiaxGetSctpChecksum(nullptr, frame.data(), &offset, 40, 1), 0u);
}

}  // namespace
}  // namespace packettest
