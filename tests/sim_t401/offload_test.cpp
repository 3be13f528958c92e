// The simulated 40G card's offloads on raw descriptors: checksums placed by
// the data descriptor, a context descriptor that applies to its own packet
// only, a UDP tunnel's inner headers; the packet types and error bits of
// received frames; the machine file's "lldp_frames" and "checksum_error".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hwxsim/ippackets.h"
#include "t401lan.h"

namespace offloadtest {

using namespace t401lan;

// Shifts bind tighter than the mask, so this is the 8-bit field from bit 30 of the written-back
// status.
uint64_t PacketType(uint64_t status) { return status >> 30 & 0xFF; }
// The 8-bit field from bit 19. The cases below show bit 3 for a wrong IPv4 header checksum and bit
// 4 for a wrong layer-4 one.
uint64_t Errors(uint64_t status) { return status >> 19 & 0xFF; }

// Data descriptor offload fields: IP type, layer-4 type, header lengths.
constexpr uint64_t kIpv4WithChecksum = 3ull << 9;
constexpr uint64_t kTcp = 1ull << 12;
constexpr uint64_t kUdp = 3ull << 12;
// Takes bytes, but the descriptor counts the MAC header in 2-byte units and the others in 4-byte
// units: 14, 20 and 20 become 7, 5 and 5. Lengths that are not multiples of these would be rounded
// down.
constexpr uint64_t Lengths(uint64_t mac, uint64_t ip, uint64_t layer4) {
  return mac / 2 << 16 | ip / 4 << 23 | layer4 / 4 << 30;
}

// An IPv4 frame of the protocol with `payload` bytes and every checksum 0;
// a TCP header of 20 bytes, sequence number 1000.
std::vector<uint8_t> Ipv4Frame(uint8_t protocol, size_t payload, uint8_t flags = 0) {
  // Every protocol other than TCP gets 8 header bytes filled in like UDP's, ICMP included; the
  // ICMP test needs only the protocol number and the size.
  const size_t layer4 = protocol == hwxsim::kIpProtocolTcp ? 20 : 8;
  std::vector<uint8_t> frame = TestFrame(14);
  frame[12] = 0x08;
  frame[13] = 0x00;
  frame.resize(14 + 20 + layer4 + payload, 0);
  const std::span<uint8_t> bytes(frame);
  bytes[14] = 0x45;
  hwxsim::SetBig16(bytes, 16, static_cast<uint16_t>(20 + layer4 + payload));
  // The flags fill the high byte of the fragment field, so 0x20 gives 0x2000, more fragments to
  // follow.
  hwxsim::SetBig16(bytes, 20, static_cast<uint16_t>(flags << 8));
  bytes[22] = 64;
  bytes[23] = protocol;
  hwxsim::SetBig32(bytes, 26, 0xC0A80001);
  hwxsim::SetBig32(bytes, 30, 0xC0A80002);
  hwxsim::SetBig16(bytes, 34, 1111);
  hwxsim::SetBig16(bytes, 36, 2222);
  if (protocol == hwxsim::kIpProtocolTcp) {
    hwxsim::SetBig32(bytes, 38, 1000);
    bytes[46] = 0x50;
  } else {
    hwxsim::SetBig16(bytes, 38, static_cast<uint16_t>(8 + payload));
  }
  for (size_t byte = 0; byte < payload; ++byte) bytes[14 + 20 + layer4 + byte] = static_cast<uint8_t>(byte);
  return frame;
}

// Checks the IPv4 header and the layer-4 checksum of a received frame. A zero layer-4 field also
// fails, because in UDP zero means that no checksum was sent and would otherwise pass for a right
// one.
bool Verifies(std::span<const uint8_t> frame) {
  const std::optional<hwxsim::IpLayers> layers = hwxsim::ParsePlainIpLayers(frame);
  return layers && !hwxsim::Ipv4ChecksumWrong(frame, *layers) &&
         !hwxsim::Layer4ChecksumWrong(frame, *layers) &&
         hwxsim::Big16(frame, layers->layer4 + hwxsim::Layer4ChecksumField(layers->protocol)) != 0;
}

// A card that receives its own transmissions through the MAC loopback, so a test can read in the
// receive ring what the transmit offloads made of a frame.
struct Looped : LanCard {
  Looped() {
    StartRx({.bufferUnits = 96});
    StartTx(0);
    MacLoopback(true);
  }
};

// A segmentation context applies to the packet behind it only: the next
// packet leaves whole.
TEST(T401Offload, AContextDescriptorAppliesToItsOwnPacket) {
  Looped nic;
  const std::vector<uint8_t> frame = Ipv4Frame(hwxsim::kIpProtocolTcp, 2000);
  const uint64_t offloads = kIpv4WithChecksum | kTcp | Lengths(14, 20, 20);
  // The context descriptor: type 1, the segmentation command 0x10, 2000 payload bytes in all and
  // 1000 per segment. The headers are not counted in either number.
  nic.PutRaw(0, 0, 0x1 | 0x10 | 2000ull << 30 | 1000ull << 50);
  nic.PutData(0, frame, kSendFlags | offloads);
  nic.PutData(0, frame, kSendFlags | offloads);
  nic.Tail(0);
  nic.Advance(100 * kMicrosecond);
  // The first packet leaves as two segments of 54 header bytes plus 1000, the second as one frame
  // of 2054, so three descriptors are filled and the fourth is not.
  for (uint32_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const std::vector<uint8_t> got = nic.RxBytes(index);
    EXPECT_TRUE(Verifies(got));
    EXPECT_EQ(got.size(), index < 2 ? 54u + 1000 : frame.size());
    EXPECT_EQ(Errors(nic.RxStatus(index)), 0u);
    EXPECT_EQ(PacketType(nic.RxStatus(index)), 26u);
  }
  // Byte 38 is the TCP sequence number, 4 bytes into the header at 34. It starts at 1000 and moves
  // on by the first segment's 1000 bytes.
  EXPECT_EQ(hwxsim::Big32(nic.RxBytes(1), 38), 2000u) << "the second segment's sequence";
  EXPECT_FALSE(nic.RxDone(3));
}

// A UDP tunnel: the outer IPv4 header's checksum, the inner headers placed
// behind the tunnel's length; without the outer checksum type it stays.
TEST(T401Offload, ATunnelContextPlacesTheInnerHeaders) {
  const std::vector<uint8_t> inner = Ipv4Frame(hwxsim::kIpProtocolUdp, 40);
  // Outer: Ethernet, IPv4, UDP (8) and an 8-byte tunnel header, then inner.
  std::vector<uint8_t> frame = Ipv4Frame(hwxsim::kIpProtocolUdp, 8 + inner.size());
  std::memcpy(frame.data() + 14 + 20 + 16, inner.data(), inner.size());
  // With a tunnel, 14 is the outer Ethernet header, while 20 and 8 are the inner IPv4 and UDP
  // headers. What lies between is described by the context descriptor.
  const uint64_t data = kIpv4WithChecksum | kUdp | Lengths(14, 20, 8);
  const struct {
    uint64_t outerType;
    bool outerRight;
  } cases[] = {{3, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outerType);
    Looped nic;
    // The outer IP type, the outer header as 20 / 4 = 5, tunnel type 1, and the tunnel length in
    // 2-byte units: 16 bytes of UDP and tunnel header plus the inner Ethernet header's 14 make 15.
    // The inner IPv4 header is thus found at 14 + 20 + 30 = 64.
    nic.PutRaw(0, c.outerType | 5u << 2 | 1u << 9 | (16u + 14u) / 2 << 12, 0x1);
    nic.PutData(0, frame, kSendFlags | data);
    nic.Tail(0);
    nic.Advance(100 * kMicrosecond);
    const std::vector<uint8_t> got = nic.RxBytes(0);
    ASSERT_EQ(got.size(), frame.size());
    // The outer layers are given by hand because only the IPv4 header is judged here; Verifies
    // would reject the frame for its zero outer UDP checksum.
    const hwxsim::IpLayers outer{.ip = 14, .ipv4 = true, .ipHeader = 20};
    EXPECT_EQ(hwxsim::Ipv4ChecksumWrong(got, outer), !c.outerRight);
    EXPECT_TRUE(Verifies(std::span(got).subspan(14 + 20 + 16)));
    EXPECT_EQ(hwxsim::Big16(got, 14 + 20 + 6), 0u) << "the outer UDP checksum stays";
  }
}

// What the card writes back of frames it did not change.
TEST(T401Offload, ReceivedFramesGiveTheirTypeAndChecksumErrors) {
  std::vector<uint8_t> icmp = Ipv4Frame(1, 30);
  hwxsim::InsertIpv4Checksum(icmp, *hwxsim::ParsePlainIpLayers(icmp));
  // The TCP checksum stays 0 in this frame. As a fragment it is reported as type 22 and not TCP's
  // 26, and without a layer-4 error.
  std::vector<uint8_t> fragment = Ipv4Frame(hwxsim::kIpProtocolTcp, 30, 0x20);
  hwxsim::InsertIpv4Checksum(fragment, *hwxsim::ParsePlainIpLayers(fragment));
  std::vector<uint8_t> ipv6 = TestFrame(14 + 40 + 10);
  ipv6[12] = 0x86;
  ipv6[13] = 0xDD;
  ipv6[14] = 0x60;
  ipv6[19] = 10;
  ipv6[20] = 58;  // ICMPv6
  const struct {
    const char* name;
    std::vector<uint8_t> frame;
    uint64_t type, errors;
  } cases[] = {
      {"layer 2", TestFrame(60), 1, 0},
      {"IPv4 ICMP", icmp, 22, 0},
      {"IPv4 fragment: no layer-4 check", fragment, 22, 0},
      {"IPv6 ICMP", ipv6, 88, 0},
      {"UDP without a checksum", Ipv4Frame(hwxsim::kIpProtocolUdp, 20), 23, 1u << 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Looped nic;
    nic.Send(0, c.frame);
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(PacketType(nic.RxStatus(0)), c.type);
    // The UDP case is sent with its IPv4 header checksum still 0, which sets bit 3; its zero UDP
    // checksum counts as absent, so bit 4 stays clear.
    EXPECT_EQ(Errors(nic.RxStatus(0)), c.errors);
  }
}

TEST(T401Offload, LldpFramesAtLinkUpAndTheChecksumFault) {
  {
    SCOPED_TRACE("lldp_frames");
    LanFileCard nic(R"({"lldp_frames": 3})");
    nic.StartRx({});
    // The link coming up is what sends the frames, so the receive ring has to be running before
    // this call.
    nic.model.firmware().SetLink(0, {});
    nic.Advance(2 * kMillisecond);
    for (uint32_t index = 0; index < 3; ++index) {
      const std::vector<uint8_t> got = nic.RxBytes(index);
      ASSERT_EQ(got.size(), 60u);
      EXPECT_EQ(hwxsim::Big16(got, 12), 0x88CC);
      EXPECT_EQ(got[0], 0x01) << "the nearest-bridge group";
    }
    EXPECT_FALSE(nic.RxDone(3));
  }
  const struct {
    std::string fault;
    uint64_t errors;
  } cases[] = {
      {R"({"fault": "checksum_error", "at_nanoseconds": 1000})", 1u << 3},
      {R"({"fault": "checksum_error", "at_nanoseconds": 1000, "checksum": "layer4"})", 1u << 4},
      {R"({"fault": "receive_error", "at_nanoseconds": 1000, "bits": 6})", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    LanFileCard nic("{}", c.fault);
    nic.StartRx({});
    nic.StartTx(0);
    nic.MacLoopback(true);
    // Moves past the fault's start at 1000 ns, so that the first frame sent is the one it strikes.
    nic.Advance(kMillisecond);
    const std::vector<uint8_t> frame = Ipv4Frame(hwxsim::kIpProtocolTcp, 64);
    // The card fills in right checksums, so an error on the first frame can come only from the
    // fault; the second, identical frame shows that it strikes once.
    const uint64_t offloads = kIpv4WithChecksum | kTcp | Lengths(14, 20, 20);
    nic.Send(0, frame, kSendFlags | offloads);
    nic.Advance(10 * kMicrosecond);
    nic.Send(0, frame, kSendFlags | offloads);
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(Errors(nic.RxStatus(0)), c.errors);
    EXPECT_EQ(Errors(nic.RxStatus(1)), 0u) << "the next frame only";
  }
  EXPECT_EQ(t401test::Refusal("{}", R"({"fault": "checksum_error", "checksum": "tcp"})"),
            "t401.json: cards[0].faults[0].checksum: expected \"ipv4\" or \"layer4\"");
}

}  // namespace offloadtest
