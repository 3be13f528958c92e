// The T312's offloads: checksums and segmentation on transmit by the
// advanced descriptors, checksum errors and the security engines' status on
// receive. Frames go through a plugged port and are checked by an
// independent parser.
#include <gtest/gtest.h>

#include <string>

#include "testframes.h"
#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using testframes::Ip;
using testframes::Layer4;
using traffic::Bench;
using traffic::PortDriver;
using traffic::Received;

// These bits are combined into the third dword of a context descriptor and tell the device which
// headers the frame has. UDP has no bit of its own here and is what remains when neither TCP nor
// SCTP is set.
constexpr uint32_t kContextKind = 0x20200000;
constexpr uint32_t kContextIpv4 = 0x400;
constexpr uint32_t kContextTcp = 0x800;
constexpr uint32_t kContextSctp = 0x1000;
constexpr uint64_t kIpSecRxAddress = 0x08E04;
constexpr uint64_t kIpSecRxSpi = 0x08E14;
constexpr uint64_t kIpSecRxIpIndex = 0x08E18;
constexpr uint64_t kIpSecRxMode = 0x08E30;
constexpr uint32_t kStore = 0x80000000;
constexpr uint32_t kModeValid = 0x1;
constexpr uint32_t kModeEsp = 0x4;

// The context descriptor of a frame's headers.
std::array<uint32_t, 4> Context(const testframes::Spec& spec, size_t mss = 0) {
  // For an IPv4 TCP frame with an MSS of 1000, dword 0 is 14 << 9 | 20 = 0x1C14, dword 2 is
  // 0x20200C00 and dword 3 is 1000 << 16 | 20 << 8 = 0x03E81400. An MSS of 0 is for frames that
  // are not segmented.
  uint32_t kinds = kContextKind | (spec.ip == Ip::kV4 ? kContextIpv4 : 0);
  if (spec.layer4 == Layer4::kTcp) kinds |= kContextTcp;
  if (spec.layer4 == Layer4::kSctp) kinds |= kContextSctp;
  const auto ipLength = static_cast<uint32_t>(testframes::IpHeaderBytes(spec.ip));
  const auto l4Length = static_cast<uint32_t>(testframes::Layer4HeaderBytes(spec.layer4));
  return {static_cast<uint32_t>(testframes::kEthernetBytes) << 9 | ipLength, 0, kinds,
          static_cast<uint32_t>(mss) << 16 | l4Length << 8};
}

// Gives each test a plugged port with transmit queue 0 and receive queue 0 running, settled before
// the first frame is sent.
class T312OffloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench_.card(0).Plug(0);
    port().StartTx(0, 64);
    port().StartRx(0, 64, true, 16);
    bench_.Settle();
  }
  PortDriver& port() { return bench_.port(0, 0); }
  // The frames are taken from the same port that sent them, so one port exercises both the
  // transmit and the receive side. Everything that has arrived on queue 0 is taken, so the next
  // call starts with an empty queue.
  std::vector<Received> SendAndTake(const std::vector<uint8_t>& frame,
                                    const traffic::SendOptions& options) {
    port().Send(0, frame, options);
    bench_.Settle();
    return port().Take(0);
  }

  Bench bench_;
};

TEST_F(T312OffloadTest, ChecksumOptionsInsertTheChecksumsTheContextPlaces) {
  // The two flags say which checksums must hold on arrival. For the IPv6 rows ipRight is false and
  // is not compared, since IPv6 has no header checksum.
  const struct {
    std::string name;
    testframes::Spec spec;
    uint32_t options;
    bool ipRight;
    bool layer4Right;
  } cases[] = {
      {"IPv4 and TCP", {Ip::kV4, Layer4::kTcp}, kTxIpv4Checksum | kTxLayer4Checksum, true, true},
      {"IPv4 header only", {Ip::kV4, Layer4::kTcp}, kTxIpv4Checksum, true, false},
      {"TCP only", {Ip::kV4, Layer4::kTcp}, kTxLayer4Checksum, false, true},
      {"IPv4 and UDP", {Ip::kV4, Layer4::kUdp}, kTxIpv4Checksum | kTxLayer4Checksum, true, true},
      {"IPv4 and SCTP", {Ip::kV4, Layer4::kSctp, 333}, kTxLayer4Checksum, false, true},
      {"IPv6 and TCP", {Ip::kV6, Layer4::kTcp, 501}, kTxLayer4Checksum, false, true},
      {"IPv6 and UDP", {Ip::kV6, Layer4::kUdp}, kTxLayer4Checksum, false, true},
      {"IPv6 and SCTP", {Ip::kV6, Layer4::kSctp}, kTxLayer4Checksum, false, true},
      {"no options: sent as it is", {Ip::kV4, Layer4::kTcp}, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is built with its checksum fields at zero, so a checksum that holds on arrival
    // must have been put in by the device.
    const std::vector<uint8_t> frame = testframes::Build(c.spec);
    const std::vector<Received> got =
        SendAndTake(frame, {.advanced = true, .context = Context(c.spec), .options = c.options});
    ASSERT_EQ(got.size(), 1u);
    const std::vector<uint8_t>& bytes = got[0].bytes;
    ASSERT_EQ(bytes.size(), frame.size());
    if (c.spec.ip == Ip::kV4) {
      EXPECT_EQ(testframes::IpChecksumHolds(bytes), c.ipRight);
    }
    EXPECT_EQ(testframes::Layer4ChecksumHolds(bytes), c.layer4Right);
    // Nothing but the checksum fields changed.
    std::vector<uint8_t> expected = c.options != 0 ? testframes::BuildWithChecksums(c.spec) : frame;
    // The expected frame starts with all checksums filled in, and those not asked for are set back
    // to zero. Bytes 24 and 25 are the IPv4 header checksum: 14 bytes of Ethernet header plus
    // offset 10.
    if (!c.ipRight && c.spec.ip == Ip::kV4) expected[24] = expected[25] = 0;
    // Two bytes are the size of a TCP or UDP checksum. The SCTP CRC has four, but both SCTP rows
    // ask for it, so this line does not run for them.
    if (!c.layer4Right) std::fill_n(expected.begin() + testframes::ChecksumOffset(c.spec), 2, 0);
    EXPECT_EQ(bytes, expected);
  }
}

TEST_F(T312OffloadTest, SegmentationCutsATcpPacketIntoMssSegments) {
  // The carried column lists the payload bytes of each segment in order: 2500 bytes at an MSS of
  // 1000 give 1000, 1000 and 500.
  const struct {
    std::string name;
    Ip ip;
    size_t payload;
    size_t mss;
    uint8_t flags;
    std::vector<size_t> carried;
  } cases[] = {
      {"IPv4, three whole segments", Ip::kV4, 3000, 1000, 0x10, {1000, 1000, 1000}},
      {"IPv4, a short last segment", Ip::kV4, 2500, 1000, 0x18, {1000, 1000, 500}},
      {"IPv4, fits one segment", Ip::kV4, 800, 1000, 0x18, {800}},
      {"IPv6", Ip::kV6, 1700, 600, 0x1A, {600, 600, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testframes::Spec spec{c.ip, Layer4::kTcp, c.payload};
    spec.tcpFlags = c.flags;
    spec.sequence = 0xFFFFFF00;  // the sequence numbers wrap
    const std::vector<uint8_t> frame = testframes::Build(spec);
    const std::vector<Received> got = SendAndTake(
        frame, {.advanced = true, .context = Context(spec, c.mss), .command = kTxSegmentation});
    ASSERT_EQ(got.size(), c.carried.size());
    // These are offsets into a frame. With IPv4 the IP header starts at 14, TCP at 34 and the
    // payload at 54; with IPv6 the last two are 54 and 74.
    const size_t ip = testframes::kEthernetBytes;
    const size_t tcp = ip + testframes::IpHeaderBytes(c.ip);
    const size_t headers = tcp + testframes::kTcpBytes;
    size_t offset = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<uint8_t>& segment = got[k].bytes;
      ASSERT_EQ(segment.size(), headers + c.carried[k]);
      // Each segment must carry its own slice of the original payload; offset counts the payload
      // bytes of the segments already checked.
      EXPECT_TRUE(std::equal(segment.begin() + headers, segment.end(),
                             frame.begin() + static_cast<ptrdiff_t>(headers + offset)));
      if (c.ip == Ip::kV4) {
        // The IPv4 total length includes the IP header, so a segment with 1000 payload bytes has
        // 1040 here. The identification goes up by one with each segment.
        EXPECT_EQ(testframes::Big16(segment, ip + 2), segment.size() - ip);
        EXPECT_EQ(testframes::Big16(segment, ip + 4), spec.identification + k);
        EXPECT_EQ(testframes::IpChecksumHolds(segment), true);
      } else {
        // The IPv6 payload length leaves out the IPv6 header, so 600 payload bytes and the TCP
        // header make 620.
        EXPECT_EQ(testframes::Big16(segment, ip + 4), segment.size() - tcp);
      }
      // The cast wraps the sum to 32 bits as TCP does. The second segment of the 1000-byte rows
      // starts at 0xFFFFFF00 + 1000, which wraps to 0x2E8.
      EXPECT_EQ(testframes::Big32(segment, tcp + 4), static_cast<uint32_t>(spec.sequence + offset));
      // Flags 0x02 and 0x08 leave the first of several segments.
      const uint8_t flags = k == 0 && got.size() > 1 ? c.flags & ~0x0A : c.flags;
      EXPECT_EQ(segment[tcp + 13], flags);
      EXPECT_EQ(testframes::Layer4ChecksumHolds(segment), true);
      offset += c.carried[k];
    }
  }
}

TEST_F(T312OffloadTest, SegmentsAreCountedAndTheirDescriptorsFinishOnce) {
  const testframes::Spec spec{Ip::kV4, Layer4::kTcp, 4000};
  // The send takes two descriptors: the context at first and the data at first + 1.
  const uint32_t first =
      port().Send(0, testframes::Build(spec),
                  {.advanced = true, .context = Context(spec, 1000), .command = kTxSegmentation});
  bench_.Settle();
  EXPECT_EQ(port().Take(0).size(), 4u);
  // The counter counts frames on the wire, so the one packet of 4000 bytes counts as four at an
  // MSS of 1000.
  EXPECT_EQ(port().Read(kGoodTx), 4u);
  // The data descriptor is marked done and the head stands just past it, however many segments
  // were cut from it.
  EXPECT_EQ(port().TxDescriptor(0, first + 1)[3] & kTxDone, kTxDone);
  EXPECT_EQ(port().Read(TxQueueRegister(0, kRingHead)), first + 2);
}

TEST_F(T312OffloadTest, ReceiveChecksumErrorsFollowTheChecksumControl) {
  const testframes::Spec tcp{Ip::kV4, Layer4::kTcp};
  const testframes::Spec udp{Ip::kV4, Layer4::kUdp};
  const testframes::Spec sctp{Ip::kV6, Layer4::kSctp};
  // The frame is passed by value, so the caller's copy stays as it was. XOR with a nonzero value
  // changes the byte whatever it held.
  const auto corrupt = [](std::vector<uint8_t> frame, size_t at) {
    frame[at] ^= 0x5A;
    return frame;
  };
  // This is byte 24, the first byte of the IPv4 header checksum.
  const size_t ipChecksum = testframes::kEthernetBytes + 10;
  // This is byte 58, four bytes into the payload of an IPv4 TCP frame. The UDP row takes off 12
  // because a UDP header is 8 bytes instead of 20, which gives byte 46, again four bytes into the
  // payload.
  const size_t payload = testframes::kEthernetBytes + 20 + 20 + 4;
  // Frames from Build have zero checksums, which count as wrong for the IPv4 header and for TCP.
  // For UDP over IPv4 a zero means that no checksum was sent, so that row expects no error.
  const struct {
    std::string name;
    uint32_t control;
    std::vector<uint8_t> frame;
    uint32_t errors;
  } cases[] = {
      {"good frame", kRxCheckIpv4Checksum | kRxCheckLayer4Checksum,
       testframes::BuildWithChecksums(tcp), 0},
      {"bad IPv4 header", kRxCheckIpv4Checksum | kRxCheckLayer4Checksum,
       corrupt(testframes::BuildWithChecksums(tcp), ipChecksum), kRxIpChecksumError},
      {"bad TCP payload", kRxCheckIpv4Checksum | kRxCheckLayer4Checksum,
       corrupt(testframes::BuildWithChecksums(tcp), payload), kRxLayer4ChecksumError},
      {"both wrong", kRxCheckIpv4Checksum | kRxCheckLayer4Checksum, testframes::Build(tcp),
       kRxIpChecksumError | kRxLayer4ChecksumError},
      {"only the IPv4 check asked", kRxCheckIpv4Checksum, testframes::Build(tcp),
       kRxIpChecksumError},
      {"only the layer-4 check asked", kRxCheckLayer4Checksum, testframes::Build(tcp),
       kRxLayer4ChecksumError},
      {"no check asked", 0, testframes::Build(tcp), 0},
      {"UDP without a checksum", kRxCheckLayer4Checksum, testframes::Build(udp), 0},
      {"bad UDP", kRxCheckLayer4Checksum,
       corrupt(testframes::BuildWithChecksums(udp), payload - 12), kRxLayer4ChecksumError},
      {"bad SCTP CRC", kRxCheckLayer4Checksum,
       corrupt(testframes::BuildWithChecksums(sctp), testframes::ChecksumOffset(sctp)),
       kRxLayer4ChecksumError},
      {"good SCTP CRC", kRxCheckLayer4Checksum, testframes::BuildWithChecksums(sctp), 0},
      {"not IP", kRxCheckIpv4Checksum | kRxCheckLayer4Checksum,
       traffic::MakeFrame(traffic::kPort0Mac, 100, 0x88B5), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port().Write(kRxChecksumControl, c.control);
    // No checksum options are given, so the device sends the frame as built and the wrong
    // checksums reach the receive side.
    const std::vector<Received> got = SendAndTake(c.frame, {.advanced = true});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].errors, c.errors);
  }
}

TEST(T312OffloadLegacyTest, ALegacyDescriptorCarriesTheChecksumErrorsInDwordThree) {
  Bench bench;
  bench.card(0).Plug(0);
  PortDriver& port = bench.port(0, 0);
  port.StartTx(0);
  port.StartRx(0);
  bench.Settle();
  port.Write(kRxChecksumControl, kRxCheckIpv4Checksum | kRxCheckLayer4Checksum);
  // Both checks are on, but only the IPv4 header can fail for this frame.
  port.Send(0, testframes::Build({Ip::kV4, Layer4::kUdp, 10}));
  bench.Settle();
  const std::vector<Received> got = port.Take(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].errors, kRxIpChecksumError);  // a UDP checksum of 0 is none
}

// The receive tables hold an SA: address, SPI, key entry of its protocol.
void AddSa(const PortDriver& port, unsigned index, std::span<const uint8_t> address, uint32_t spi,
           bool esp) {
  // An IPv4 address (4 bytes) goes in the last word.
  const unsigned first = address.size() == 4 ? 3 : 0;
  for (unsigned w = 0; w < 4; ++w) {
    uint32_t word = 0;
    // For an IPv4 address first is 3, so the condition ends the loop at once for words 0-2 and
    // they are written as zero. The first byte goes in the low bits: bytes 1, 2, 3, 4 give
    // 0x04030201.
    for (unsigned b = 0; w >= first && b < 4 && 4 * (w - first) + b < address.size(); ++b)
      word |= uint32_t{address[4 * (w - first) + b]} << (8 * b);
    port.Write(kIpSecRxAddress + 4 * w, word);
  }
  // The data registers are filled first, and this write then stores them in the table entry at
  // index. The number beside the store bit picks the table: 2 for the address, 4 for the SPI and 6
  // for the mode. For index 3 the SPI write carries 3 << 3 | 4 = 0x1C.
  port.Write(kIpSecRxIndex, kIpSecRxEnable | kStore | 2 | index << 3);
  // The SPI is written with its bytes swapped, so 0x100 goes in as 0x00010000.
  port.Write(kIpSecRxSpi, __builtin_bswap32(spi));
  // The SPI entry names the address entry it belongs to. AddSa uses one index for all three
  // tables, so the entries of an SA always line up.
  port.Write(kIpSecRxIpIndex, index);
  port.Write(kIpSecRxIndex, kIpSecRxEnable | kStore | 4 | index << 3);
  port.Write(kIpSecRxMode, kModeValid | (esp ? kModeEsp : 0));
  port.Write(kIpSecRxIndex, kIpSecRxEnable | kStore | 6 | index << 3);
}

TEST_F(T312OffloadTest, SecurityFramesAreMarkedWithTheirPacketType) {
  const std::array<uint8_t, 16> v6 = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0,
                                      0,    0,    0,    0,    0, 0, 0, 0x42};
  // The first four bytes of a default Spec's destination are the IPv4 address that the frames
  // below are sent to. The temporary Spec lives until the call returns, which is long enough
  // because AddSa keeps no reference to it.
  AddSa(port(), 3, std::span<const uint8_t>(testframes::Spec{}.destinationAddress).first(4), 0x100,
        true);
  AddSa(port(), 4, v6, 0x200, false);
  bench_.Advance(10000);
  // Without the last argument a frame keeps the default destination, which for IPv4 is the address
  // held by the SA at index 3.
  const auto frame = [](Ip ip, Layer4 layer4, uint32_t spi,
                        std::optional<std::array<uint8_t, 16>> to = std::nullopt) {
    testframes::Spec spec{ip, layer4, 40};
    spec.spi = spi;
    if (to) spec.destinationAddress = *to;
    return testframes::Build(spec);
  };
  std::vector<uint8_t> macsec = traffic::MakeFrame(traffic::kPort0Mac, 80, 0x88E5);
  // A match needs the address, the SPI and the protocol together, and the middle rows each break
  // one of them. A packet type of 0 differs from nothing: the MACsec frame is marked as processed
  // but has neither the ESP nor the AH type.
  const struct {
    std::string name;
    uint32_t macsecMode;
    bool ipsecOn;
    std::vector<uint8_t> frame;
    std::optional<uint32_t> packetType;  // nothing: not the engines'
  } cases[] = {
      {"ESP of a held SA", 0, true, frame(Ip::kV4, Layer4::kEsp, 0x100), kRxPacketTypeEsp},
      {"AH of a held IPv6 SA", 0, true, frame(Ip::kV6, Layer4::kAh, 0x200, v6), kRxPacketTypeAh},
      {"unknown SPI", 0, true, frame(Ip::kV4, Layer4::kEsp, 0x101), std::nullopt},
      {"AH under an ESP SA", 0, true, frame(Ip::kV4, Layer4::kAh, 0x100), std::nullopt},
      {"another address", 0, true, frame(Ip::kV6, Layer4::kEsp, 0x100, v6), std::nullopt},
      {"receive IPsec off", 0, false, frame(Ip::kV4, Layer4::kEsp, 0x100), std::nullopt},
      {"MACsec frame, engine on", 0x4, false, macsec, 0u},
      {"MACsec frame, engine off", 0, false, macsec, std::nullopt},
      {"TCP frame", 0x4, true, frame(Ip::kV4, Layer4::kTcp, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port().Write(kMacSecRxControl, c.macsecMode);
    // This write has no store bit, so it only turns receive IPsec on or off and the entries from
    // AddSa stay for the later rows.
    port().Write(kIpSecRxIndex, c.ipsecOn ? kIpSecRxEnable : 0);
    const std::vector<Received> got = SendAndTake(c.frame, {.advanced = true});
    ASSERT_EQ(got.size(), 1u);
    // The processed bit and the packet type sit in different dwords of the descriptor. For a frame
    // the engines leave alone, both must be zero.
    EXPECT_EQ(got[0].last[2] & kRxSecurityProcessed, c.packetType ? kRxSecurityProcessed : 0u);
    EXPECT_EQ(got[0].last[0] & (kRxPacketTypeEsp | kRxPacketTypeAh), c.packetType.value_or(0));
  }
}

TEST(T312OffloadCrcTest, TheCheckersCrcMatchesTheKnownValue) {
  // 0xE3069283 is the standard CRC-32C check value for these nine characters. The SCTP checks
  // above rely on this function, so it is tested against a value that does not come from the
  // model.
  const std::string text = "123456789";
  EXPECT_EQ(testframes::Crc32c(std::span(reinterpret_cast<const uint8_t*>(text.data()), 9)),
            0xE3069283u);
}

}  // namespace
