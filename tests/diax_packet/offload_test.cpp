// Offload, IPsec and filter test packets: the headers and settings per
// packet type and offload mode, the ESP and CTS layer-3 trailers with the
// packet context they hand the adapter, the receive-side-scaling frames and
// the filter frames; built frames cross-checked by an independent parser.
#include <gtest/gtest.h>
#include <tins/tins.h>

#include <algorithm>
#include <string>

#include "cardtest.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "diaxpacket_offload.h"
#include "packettest.h"

namespace packettest {
namespace {

// Differs from the node's own address, so each check shows which of the two a builder chose as the
// destination.
constexpr UINT8 kPeerMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
constexpr UINT32 kTestSource = 0xC0440001;       // 192.68.0.1
constexpr UINT32 kTestDestination = 0xC0440002;  // 192.68.0.2

// What the test family's context and filter-count slots saw.
struct Slots {
  UINT32 contextCalls = 0;
  UINT32 filterCount = 0;
  // One entry per count query, in call order, so that a test can see which filter table was asked
  // about.
  std::vector<HWX_HW_FILTER_TYPE> countQueries;
};
// Global because the adapter's slots are plain function pointers that can't carry a test object.
// The fixture's constructor resets it, so counts don't leak from one test into the next.
Slots slots;

// Stores the context as the 10G family does.
HWX_STATUS StoreContext(HWX_ADAPTER_HANDLE handle, HWX_PACKET_CONTEXT_INFO* context) {
  // The context is copied by value into the adapter, where the tests read it after the build has
  // returned.
  handle->PacketContextInfo = *context;
  ++slots.contextCalls;
  return HWX_STATUS_SUCCESS;
}

UINT32 CountFilters(HWX_ADAPTER_HANDLE, HWX_HW_FILTER_TYPE type) {
  slots.countQueries.push_back(type);
  return slots.filterCount;
}

// Puts recording functions into the adapter's context and filter-count slots. The tests set a
// mode, build into the shared node and buffer, and then check both the described headers and the
// bytes.
class OffloadTest : public TagTest {
 protected:
  OffloadTest() {
    slots = Slots();
    adapter().NdiFunctions.HwxFuncUpdatePacketContextInfo = StoreContext;
    adapter().NdiFunctions.HwxFuncGetFilterCount = CountFilters;
    // The buffer has its full size from the start, because the builders get only a pointer to it
    // and the size limit is the constant itself.
    frame_.assign(DIAX_FRAME_BUFFER_BYTES, 0);
  }

  // Replaces the whole mode, so a test that needs several offloads has to pass their bits
  // together.
  void Mode(UINT32 mode) { adapter().OffloadInfo.EnabledOffload = HWX_OFFLOAD_CAPABILITIES{mode}; }
  // A CTS layer-3 tag of 16 + 4 x words bytes whose high register's low
  // byte is highLowByte.
  void CtsL3Layout(UINT32 words, UINT8 highLowByte) {
    // The word count goes into the second register at bit 19, and the last member gives that
    // shift. One word makes a tag of 16 + 4 = 20 bytes.
    tagFamily.layouts[HWX_OFFLOAD_CTS_L3] = {0x11223344, words << 19 | highLowByte, 19};
  }
  // A block of the packet type and size whose random maximum leaves the
  // builder's trailer room alone.
  static DIAX_TXRX_PARAMETERS Block(UINT8 type, UINT32 size) {
    DIAX_TXRX_PARAMETERS parameters = Parameters(type, size);
    parameters.MaxRandomPacketSize = 0xFFFFFFFF;
    return parameters;
  }
  // Builds over whatever the node and buffer hold from an earlier call. Only the returned length
  // says how much of the buffer belongs to this frame; 0 means that no frame was made.
  UINT16 BuildForOffload(DIAX_TXRX_PARAMETERS& parameters, const UINT8* destination = nullptr) {
    return _DiaxBuildPacketForOffload(node_.get(), &parameters, destination, 0, nullptr,
                                      frame_.data());
  }
  Bytes Built(UINT32 length) { return View(frame_.data(), length); }

  Bytes frame_;
};

// The frame written again by the parser, which recomputes IPv4, TCP and UDP
// checksums: equal bytes mean the built checksums are valid.
void ExpectChecksumsValid(const Bytes& frame, const std::string& what) {
  // Parsing alone would accept a wrong checksum. Writing the parsed frame out again computes the
  // checksums afresh, so any difference shows up in the comparison.
  Tins::EthernetII parsed(frame.data(), static_cast<UINT32>(frame.size()));
  EXPECT_EQ(parsed.serialize(), frame) << what;
}

// ---------------------------------------------------------------------------
// Offload frames.

TEST_F(OffloadTest, HeadersPerPacketType) {
  // Tags longer than 16 bytes, at whose end the checksums find layer 3.
  tagFamily.layouts[HWX_OFFLOAD_SIA] = {2 << 18, 0, 18};
  tagFamily.layouts[HWX_OFFLOAD_CTS_L2] = {3 << 18, 0x8909, 18};
  struct Case {
    UINT8 type;
    // Innermost header first: record 0 is the transport header and the last record is the
    // outermost layer 2. In the wire frame they lie the other way round.
    std::vector<UINT32> kinds;
  };
  const std::vector<Case> cases = {
      {6, {36, 31, 3}},
      {7, {36, 31, 4}},
      {19, {36, 31, 42}},
      {20, {36, 43, 31, 3}},
      {21, {36, 31, 41}},
      {13, {36, 31, 25, 53, 31, 25}},
      {16, {36, 31, 25, 54, 37, 31, 25}},
      {8, {37, 31, 3}},
      {9, {37, 31, 4}},
      {48, {37, 31, 42}},
      {50, {37, 43, 31, 3}},
      {51, {37, 31, 41}},
      {14, {37, 31, 25, 53, 31, 25}},
      {17, {37, 31, 25, 54, 37, 31, 25}},
      {15, {38, 31, 25, 53, 31, 25}},
      {18, {38, 31, 25, 54, 37, 31, 25}},
  };
  for (const Case& c : cases) {
    DIAX_TXRX_PARAMETERS parameters = Block(c.type, 200);
    // The peer address is passed in on purpose: for these packet types the frame must still go to
    // the node itself.
    const UINT16 length = BuildForOffload(parameters, kPeerMac);
    EXPECT_GT(length, 0) << int{c.type};
    EXPECT_EQ(node_.Kinds(), c.kinds) << int{c.type};
    // Every layer-2 header goes to the node itself, the destination given
    // or not; a tag holds it in its second address.
    for (UINT32 index = 0; index < c.kinds.size(); ++index) {
      const UINT32 kind = c.kinds[index];
      if (kind != 3 && kind != 4 && kind != 25 && kind != 41 && kind != 42) continue;
      // Kinds 41 and 42 are tags that stand in place of the Ethernet header and hold the
      // destination six bytes in; the other layer-2 kinds begin with it.
      const UINT32 at = kind == 41 || kind == 42 ? 6 : 0;
      EXPECT_EQ(View(node_.record(index).Header + at, 6), View(kNodeMac, 6))
          << int{c.type} << " record " << index;
    }
    EXPECT_EQ(
        View(frame_.data() + (c.type == 19 || c.type == 21 || c.type == 48 || c.type == 51 ? 6 : 0),
             6),
        View(kNodeMac, 6))
        << int{c.type};
    // Bits 16 to 23 of the packet format carry the packet type, which must still be there after
    // the build.
    EXPECT_EQ(parameters.PacketFormat >> 16 & 0xFF, c.type);
    // The IPv4 checksum is valid where the IPv4 header lies (behind the tag).
    const UINT32 outer = static_cast<UINT32>(c.kinds.size()) - 1;
    // The outermost record's header length is the offset of the IPv4 header. Summing its 20 bytes
    // with the checksum field included gives 0 when the checksum is valid.
    EXPECT_EQ(_DiaxInternetChecksum(frame_.data() + node_.record(outer).HeaderLength, 20), 0)
        << int{c.type};
  }
}

TEST_F(OffloadTest, TcpAndIpV4SettingsFollowTheOffloadMode) {
  // Two independent groups of settings: TCP checksum offload brings the test flow, IPv4 checksum
  // offload brings the test addresses, and the segmentation and coalescing modes bring both.
  struct Case {
    UINT32 mode;
    bool testFlow;  // ACK, 1025 -> 23, sequence and acknowledgement 1
    UINT32 checksumMode;
    bool testAddresses;  // DF and 192.68.0.1 -> 192.68.0.2, no inserted checksum
  };
  // Checksum mode 0 is a full checksum, 1 goes with TCP checksum offload and 2 with segmentation
  // or coalescing. The last row has only the UDP offload set, which must leave a TCP frame at its
  // defaults.
  const std::vector<Case> cases = {
      {0, false, 0, false},
      {0x4, true, 1, false},
      {0x1, false, 0, true},
      {0x20000, true, 2, true},
      {0x2000, true, 2, true},
      {0x4 | 0x1, true, 1, true},
      {HWX_OFFLOAD_UDP_TX_CHECKSUM, false, 0, false},
  };
  for (const Case& c : cases) {
    Mode(c.mode);
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100);
    const UINT16 length = BuildForOffload(parameters);
    ASSERT_EQ(length, 100) << c.mode;
    const Bytes frame = Built(length);
    Tins::EthernetII parsed(frame.data(), length);
    const auto& tcp = parsed.rfind_pdu<Tins::TCP>();
    const auto& ip = parsed.rfind_pdu<Tins::IP>();
    EXPECT_EQ(tcp.sport(), c.testFlow ? 1025 : 1021) << c.mode;
    EXPECT_EQ(tcp.dport(), c.testFlow ? 23 : 1022) << c.mode;
    EXPECT_EQ(tcp.get_flag(Tins::TCP::ACK), c.testFlow ? 1 : 0) << c.mode;
    // The sequence fields, window and advance flag are checked for the test flow only; the default
    // flow is told apart by its ports and the missing ACK flag.
    if (c.testFlow) {
      EXPECT_EQ(tcp.seq(), 1u);
      EXPECT_EQ(tcp.ack_seq(), 1u);
      EXPECT_EQ(tcp.window(), 0x8000);
      EXPECT_EQ(node_.record(0).Options.Tcp.AdvanceSequence, 1);
    }
    EXPECT_EQ(node_.record(0).Options.Tcp.ChecksumMode, c.checksumMode) << c.mode;
    EXPECT_EQ(ip.src_addr(), Tins::IPv4Address(c.testAddresses ? "192.68.0.1" : "192.168.0.1"))
        << c.mode;
    EXPECT_EQ(ip.dst_addr(), Tins::IPv4Address(c.testAddresses ? "192.68.0.2" : "255.255.255.255"))
        << c.mode;
    EXPECT_EQ(int{ip.flags()}, c.testAddresses ? int{Tins::IP::DONT_FRAGMENT} : 0) << c.mode;
    // With the test addresses the IPv4 checksum field must stay 0, since the adapter inserts it.
    // Otherwise the header has to sum to 0 as built.
    if (c.testAddresses)
      EXPECT_EQ(ip.checksum(), 0) << c.mode;
    else
      EXPECT_EQ(_DiaxInternetChecksum(frame.data() + 14, 20), 0) << c.mode;
    // The full checksum of mode 0 is valid on the wire.
    if (c.checksumMode == 0 && !c.testAddresses) ExpectChecksumsValid(frame, "tcp");
  }
}

TEST_F(OffloadTest, UdpSctpAndTunnelSettings) {
  // Inner and outer headers are listed apart because one offload treats them differently: with
  // segmentation over GRE the inner IPv4 checksum is left out while the outer one is still
  // inserted.
  struct Case {
    const char* name;
    UINT8 type;
    UINT32 mode;
    UINT8 innerFullChecksum;
    UINT32 innerInsertChecksum;
    bool innerTestAddresses;
    UINT8 tunnelFullChecksum;  // the tunnel's UDP record (VXLAN types)
    UINT32 outerInsertChecksum;
    bool outerTestAddresses;
  };
  const std::vector<Case> cases = {
      {"udp, nothing offloaded", 8, 0, 1, 1, false, 0, 0, false},
      {"udp checksum", 8, 0x8, 0, 1, false, 0, 0, false},
      {"udp, ipv4 checksum", 8, 0x1, 1, 0, false, 0, 0, false},
      {"udp in vxlan, both", 17, 0x9, 0, 0, false, 1, 1, false},
      {"udp in gre, ipv4", 14, 0x1, 1, 0, false, 0, 1, false},
      {"tcp in gre, tso", 13, 0x2000, 0, 0, true, 0, 1, true},
      {"tcp in vxlan, nothing", 16, 0, 0, 1, false, 1, 1, false},
      {"sctp in gre, ipv4", 15, 0x1, 0, 0, true, 0, 1, true},
      {"sctp in vxlan, rsc", 18, 0x20000, 0, 1, false, 1, 1, true},
  };
  for (const Case& c : cases) {
    Mode(c.mode);
    DIAX_TXRX_PARAMETERS parameters = Block(c.type, 300);
    ASSERT_GT(BuildForOffload(parameters), 0) << c.name;
    const std::vector<UINT32> kinds = node_.Kinds();
    // The full-checksum option belongs to UDP records. For TCP or SCTP as the innermost header the
    // expected value in the table is not used.
    if (kinds[0] == DIAX_PACKET_TYPE_UDP) {
      EXPECT_EQ(node_.record(0).Options.Udp.FullChecksum, c.innerFullChecksum) << c.name;
    }
    const DIAX_PROTOCOL_HEADER& inner = node_.record(1);
    EXPECT_EQ(inner.Options.IpV4.InsertChecksum, c.innerInsertChecksum) << c.name;
    // Record headers are still in host byte order, so they are read with the host helpers;
    // 0xC0A80001 is the default source 192.168.0.1.
    EXPECT_EQ(diax::Host32(inner.Header + 12), c.innerTestAddresses ? kTestSource : 0xC0A80001)
        << c.name;
    EXPECT_EQ(diax::Host16(inner.Header + 6), c.innerTestAddresses ? 0x4000 : 0) << c.name;
    // Fewer than six records means there is no tunnel, and so no outer IPv4 header to look at.
    if (kinds.size() < 6) continue;
    // The last record is the outer layer 2 and the one before it the outer IPv4. Counting from the
    // end fits both tunnels: index 4 of 6 for GRE and 5 of 7 for VXLAN, which adds a UDP record.
    const DIAX_PROTOCOL_HEADER& outer = node_.record(static_cast<UINT32>(kinds.size()) - 2);
    EXPECT_EQ(outer.Options.IpV4.InsertChecksum, c.outerInsertChecksum) << c.name;
    EXPECT_EQ(diax::Host32(outer.Header + 16), c.outerTestAddresses ? kTestDestination : 0xFFFFFFFF)
        << c.name;
    // In a VXLAN frame record 3 is the VXLAN header and record 4 the UDP header that carries it.
    if (kinds[3] == DIAX_PACKET_TYPE_VXLAN) {
      EXPECT_EQ(node_.record(4).Options.Udp.FullChecksum, c.tunnelFullChecksum) << c.name;
    }
  }
}

TEST_F(OffloadTest, SctpPortsWithSctpOffload) {
  for (UINT32 mode : {0u, UINT32{HWX_OFFLOAD_SCTP_TX_CHECKSUM}}) {
    Mode(mode);
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_SCTP_IN_GRE, 200);
    ASSERT_GT(BuildForOffload(parameters), 0);
    // Without the offload the SCTP ports are 1022 to 1021, the reverse of the TCP defaults. With
    // it they are 1025 to 23, the same flow as for TCP.
    EXPECT_EQ(diax::Host16(node_.record(0).Header), mode != 0 ? 1025 : 1022) << mode;
    EXPECT_EQ(diax::Host16(node_.record(0).Header + 2), mode != 0 ? 23 : 1021) << mode;
    EXPECT_EQ(node_.record(0).Options.Sctp.ChunkCount, 0) << mode;
  }
}

// For types that the offload builder hands on, the given destination is used, unlike the types of
// the header table above, which always go to the node itself.
TEST_F(OffloadTest, OtherTypesAreBuiltByTheBuilderToTheDestination) {
  DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_NORMAL, 100);
  ASSERT_EQ(BuildForOffload(parameters, kPeerMac), 100);
  EXPECT_EQ(Built(6), View(kPeerMac, 6));
  EXPECT_EQ(diax::Big16(frame_.data() + 12), 0x8887);

  parameters = Block(DIAX_PACKET_TYPE_TCP_IPV6_ETH_II, 100);
  ASSERT_EQ(BuildForOffload(parameters, kPeerMac), 100);
  EXPECT_EQ(Built(6), View(kPeerMac, 6));
  EXPECT_EQ(node_.Kinds(), (std::vector<UINT32>{36, 32, 3}));
}

// The node, the parameters and the output buffer are each required. A null destination is no such
// case: other tests here build frames with one.
TEST_F(OffloadTest, NothingForMissingArguments) {
  DIAX_TXRX_PARAMETERS parameters = Block(6, 100);
  EXPECT_EQ(_DiaxBuildPacketForOffload(nullptr, &parameters, nullptr, 0, nullptr, frame_.data()),
            0);
  EXPECT_EQ(_DiaxBuildPacketForOffload(node_.get(), nullptr, nullptr, 0, nullptr, frame_.data()),
            0);
  EXPECT_EQ(_DiaxBuildPacketForOffload(node_.get(), &parameters, nullptr, 0, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------
// The CTS layer-3 trailer of types 20 and 50.

TEST_F(OffloadTest, CtsLayer3TrailerPadsTheFrameLessTheTag) {
  struct Case {
    UINT8 type;
    UINT32 size;  // L
    UINT32 pad;
  };
  // The tag is 20 bytes: L - 20 a multiple of 4 needs no pad.
  const std::vector<Case> cases = {
      {20, 100, 0}, {20, 101, 3}, {20, 102, 2}, {20, 103, 1}, {50, 120, 0}, {50, 97, 3},
  };
  // One word makes the tag 20 bytes long, and 0xA5 is chosen to be recognisable when it turns up
  // in the trailer behind the pad count.
  CtsL3Layout(1, 0xA5);
  for (const Case& c : cases) {
    // Cleared for each frame, so that lengths left by the frame before can't satisfy the checks.
    adapter().PacketContextInfo = {};
    DIAX_TXRX_PARAMETERS parameters = Block(c.type, c.size);
    const UINT16 length = BuildForOffload(parameters);
    // The 18 fixed bytes follow the padding. For 101 bytes, 101 - 20 = 81 needs three more to
    // reach a multiple of 4, so the frame grows to 101 + 3 + 18 = 122.
    ASSERT_EQ(length, c.size + c.pad + 18) << c.size;
    // The trailer in order: pad bytes of 0x0F, the pad count, the low byte of the tag's high
    // register, then 16 zero bytes.
    Bytes trailer(c.pad, 0x0F);
    trailer.push_back(static_cast<UINT8>(c.pad));
    trailer.push_back(0xA5);
    trailer.resize(c.pad + 18, 0);
    EXPECT_EQ(View(frame_.data() + c.size, c.pad + 18), trailer) << c.size;
    // The IPv4 total length must include the trailer: for 101 bytes it is 101 - 14 + 3 + 18 = 108.
    // The header checksum is checked next because it has to cover this grown length.
    EXPECT_EQ(diax::Big16(frame_.data() + 16), c.size - 14 + c.pad + 18) << c.size;
    EXPECT_EQ(_DiaxInternetChecksum(frame_.data() + 14, 20), 0) << c.size;
    // The builder handed the context once, the trailer once more.
    EXPECT_EQ(slots.contextCalls, 2u);
    EXPECT_EQ(adapter().PacketContextInfo.EspTrailerLength, c.pad + 18) << c.size;
    // The adapter is told the tag's 20 bytes as part of the IP header length, on top of IPv4's own
    // 20.
    EXPECT_EQ(adapter().PacketContextInfo.IpHeaderLength, 20 + 20) << c.size;
    // The expected count of two is per frame, so it starts again at zero for the next one.
    slots.contextCalls = 0;
  }
}

TEST_F(OffloadTest, CtsLayer3TrailerWithoutInsertedChecksumAndPastTheBuffer) {
  CtsL3Layout(1, 0x3C);
  Mode(HWX_OFFLOAD_IPV4_TX_CHECKSUM);
  DIAX_TXRX_PARAMETERS parameters = Block(20, 100);
  ASSERT_EQ(BuildForOffload(parameters), 118);
  // Offset 24 is the IPv4 checksum field, 14 + 10. Growing the total length must not fill it in
  // when the adapter is to insert the checksum.
  EXPECT_EQ(diax::Big16(frame_.data() + 24), 0);  // left to the adapter

  Mode(0);
  // 16,364 - 20 needs no pad: the trailer ends at the buffer's last byte.
  parameters = Block(20, 16364);
  EXPECT_EQ(BuildForOffload(parameters), 16382);
  parameters = Block(20, 16366);  // two pad bytes too many
  // 16,366 - 20 leaves a remainder of 2, so the end would be 16,366 + 2 + 18 = 16,386. The answer
  // is then 0, not a frame without its trailer.
  EXPECT_EQ(BuildForOffload(parameters), 0);
  parameters = Block(50, DIAX_FRAME_BUFFER_BYTES);
  EXPECT_EQ(BuildForOffload(parameters), 0);
}

// ---------------------------------------------------------------------------
// IPsec frames.

class IpSecTest : public OffloadTest {
 protected:
  // Only entry 2 is filled in and made current, so a builder that read entry 0 would give a zero
  // SPI and address.
  IpSecTest() {
    sa_[2].ProtocolType = 1;
    sa_[2].SpiValue = 0x01020304;
    // The builder raises this before using it, so the first frame carries 42.
    sa_[2].SequenceNumber = 41;
    sa_[2].TcpSequenceNo = 0x10000;
    // The address array has room for IPv6; an IPv4 address goes in its last word.
    sa_[2].IpAddress[3] = 0x0A000002;  // 10.0.0.2
    adapter().IpSecInfo.SaInfo = sa_;
    adapter().IpSecInfo.CurrentSa = 2;
  }
  // Fixes the transport to TCP and sends to the peer by default. Tests of other transports call
  // the builder directly.
  UINT16 BuildIpSec(DIAX_TXRX_PARAMETERS& parameters, const UINT8* destination = kPeerMac) {
    return _DiaxBuildIpSecPacket(node_.get(), &parameters, destination, 0, nullptr,
                                 DIAX_PACKET_TYPE_TCP, frame_.data());
  }

  // The adapter gets a pointer to this array, not a copy, so sequence numbers that the builder
  // writes back can be read here.
  HWX_IPSEC_SA_INFO sa_[4] = {};
};

// The header size counts 6 ESP trailer bytes, so an ESP frame over TCP is at
// least 76 bytes: 78 needs the two pad bytes.
TEST_F(IpSecTest, AnEspFrameOf78BytesGetsTwoPadBytesAndTheTrailer) {
  DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_IPSEC_ESP, 78);
  // Headers end at 14 + 20 + 16 + 20 = 70 and 8 bytes follow, which makes 78. Two pad bytes reach
  // the next multiple of 4 and the 18 fixed bytes bring the answer to 98.
  ASSERT_EQ(BuildIpSec(parameters), 98);
  EXPECT_EQ(node_.Kinds(), (std::vector<UINT32>{36, 34, 31, 3}));
  // Pad bytes count up from 0, then come the pad length 2 and next header 6 for TCP; 16 zero bytes
  // fill up the rest.
  Bytes trailer{0x00, 0x01, 0x02, 0x06};
  trailer.resize(20, 0);
  EXPECT_EQ(View(frame_.data() + 78, 20), trailer);
  EXPECT_EQ(Built(6), View(kPeerMac, 6));
  // IPv4: total length grown by 20, checksum valid, to the SA's address.
  EXPECT_EQ(diax::Big16(frame_.data() + 16), 64 + 20);
  EXPECT_EQ(_DiaxInternetChecksum(frame_.data() + 14, 20), 0);
  EXPECT_EQ(diax::Big32(frame_.data() + 30), 0x0A000002u);
  EXPECT_EQ(frame_[23], 50);  // protocol ESP
  // ESP: SPI and the SA's advanced sequence number, written back.
  EXPECT_EQ(diax::Big32(frame_.data() + 34), 0x01020304u);
  EXPECT_EQ(diax::Big32(frame_.data() + 38), 42u);
  // Written back to the table, so the next frame of this association goes on with a higher number.
  // The TCP sequence number below, in contrast, is used as it stands.
  EXPECT_EQ(sa_[2].SequenceNumber, 42u);
  // TCP: 1025 -> 23 with the SA's sequence number, acknowledgement 45.
  EXPECT_EQ(diax::Big16(frame_.data() + 50), 1025);
  EXPECT_EQ(diax::Big16(frame_.data() + 52), 23);
  EXPECT_EQ(diax::Big32(frame_.data() + 54), 0x10000u);
  EXPECT_EQ(diax::Big32(frame_.data() + 58), 45u);
  EXPECT_EQ(sa_[2].TcpSequenceNo, 0x10000u);
  // The full TCP checksum lies in the TCP header behind ESP: the segment
  // with its pseudo-header sums to zero.
  Bytes pseudo = View(frame_.data() + 26, 8);
  // The pseudo-header ends with protocol 6 and the segment length 78 - 50 = 28. The ESP trailer is
  // no part of the segment and is left out of the sum.
  pseudo.insert(pseudo.end(), {0, 6, 0, 28});
  pseudo.insert(pseudo.end(), frame_.begin() + 50, frame_.begin() + 78);
  EXPECT_EQ(_DiaxInternetChecksum(pseudo.data(), static_cast<UINT32>(pseudo.size())), 0);
  EXPECT_EQ(adapter().PacketContextInfo.EspTrailerLength, 20);
  // ESP header, IPv4 header and TCP header together, 56 bytes in all.
  EXPECT_EQ(adapter().PacketContextInfo.IpHeaderLength, 16 + 20 + 20);
  // The builder hands the context over once, and the trailer step does so again with the trailer's
  // length.
  EXPECT_EQ(slots.contextCalls, 2u);
}

TEST_F(IpSecTest, TrailerAndHeadersBySecurityAssociationAndMode) {
  struct Case {
    const char* name;
    UINT32 protocolType;
    UINT32 mode;
    UINT32 size;
    UINT32 length;  // the answer
    UINT32 kind;    // the IPsec header
  };
  // The association's protocol type decides over the requested packet type: 0 gives AH although
  // ESP was asked for, and 3 gives ESP without a trailer. Size 79 needs one pad byte, so 79 + 1 +
  // 18 = 98.
  const std::vector<Case> cases = {
      {"esp 1, aligned", 1, 0, 76, 94, 34},
      {"esp 2, one pad byte", 2, 0, 79, 98, 34},
      {"esp 3, no trailer", 3, 0, 79, 79, 34},
      {"ah", 0, 0, 100, 100, 33},
      {"esp with segmentation offload", 1, HWX_OFFLOAD_TSO, 79, 79, 34},
      {"esp, the last aligned end", 1, 0, 16364, 16382, 34},
      {"esp past the buffer", 1, 0, 16365, 0, 34},
  };
  for (const Case& c : cases) {
    sa_[2].ProtocolType = c.protocolType;
    Mode(c.mode);
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_IPSEC_ESP, c.size);
    EXPECT_EQ(BuildIpSec(parameters), c.length) << c.name;
    EXPECT_EQ(node_.record(1).HeaderType, c.kind) << c.name;
    // AH has four bytes in front of its SPI, while ESP begins with it, so both fields lie four
    // bytes further on for AH.
    const UINT32 spiOffset = c.kind == 33 ? 4 : 0;
    EXPECT_EQ(diax::Big32(frame_.data() + 34 + spiOffset), 0x01020304u) << c.name;
    // The cases share one association whose number goes on rising, so the frame is compared with
    // the table's current value instead of a constant.
    EXPECT_EQ(diax::Big32(frame_.data() + 38 + spiOffset), sa_[2].SequenceNumber) << c.name;
  }
}

TEST_F(IpSecTest, TheTrailerNamesTheTransportHeader) {
  struct Case {
    UINT32 transport;
    UINT8 nextHeader;
  };
  // For SCTP the trailer is expected to name 253 as the next header, not the 132 of a plain SCTP
  // frame.
  for (const Case& c : {Case{DIAX_PACKET_TYPE_UDP, 17}, Case{DIAX_PACKET_TYPE_SCTP, 253}}) {
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_IPSEC_ESP, 100);
    const UINT16 length = _DiaxBuildIpSecPacket(node_.get(), &parameters, nullptr, 0, nullptr,
                                                c.transport, frame_.data());
    // The next check indexes 17 bytes back from the end, so a failed build has to stop the test
    // here.
    ASSERT_GT(length, 18) << c.transport;
    EXPECT_EQ(node_.record(0).HeaderType, c.transport);
    // The last 18 bytes are the pad length, the next header and 16 zeros, which puts the next
    // header 17 bytes before the end.
    EXPECT_EQ(frame_[length - 17], c.nextHeader) << c.transport;
    EXPECT_EQ(diax::Big16(frame_.data() + 50), 1025) << c.transport;
    EXPECT_EQ(diax::Big16(frame_.data() + 52), 23) << c.transport;
  }
}

TEST_F(IpSecTest, SegmentationOffloadSetsTheSourceAndLeavesTheChecksums) {
  Mode(HWX_OFFLOAD_TSO);
  DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_IPSEC_ESP, 100);
  // With segmentation offload no trailer is added, so the length stays at the 100 bytes asked for.
  ASSERT_EQ(BuildIpSec(parameters, nullptr), 100);
  // Offset 26 is the IPv4 source, which is set in this mode. The checksum at offset 24 stays 0 for
  // the adapter, and the TCP record gets checksum mode 2.
  EXPECT_EQ(diax::Big32(frame_.data() + 26), kTestSource);
  EXPECT_EQ(diax::Big16(frame_.data() + 24), 0);
  EXPECT_EQ(node_.record(0).Options.Tcp.ChecksumMode, 2u);
  EXPECT_EQ(Built(6), Bytes(6, 0xFF));  // no destination: broadcast
}

TEST_F(IpSecTest, NoFrameWithoutAnSaTable) {
  adapter().IpSecInfo.SaInfo = nullptr;
  DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_IPSEC_ESP, 100);
  EXPECT_EQ(BuildIpSec(parameters), 0);
  // The missing table must be noticed before anything is written: the buffer is still all zeros.
  EXPECT_EQ(frame_, Bytes(DIAX_FRAME_BUFFER_BYTES, 0));
  PacketNode bare;  // no adapter at all
  EXPECT_EQ(_DiaxBuildIpSecPacket(bare.get(), &parameters, nullptr, 0, nullptr,
                                  DIAX_PACKET_TYPE_TCP, frame_.data()),
            0);
}

TEST_F(IpSecTest, TheBuilderLeavesRoomForTheFabricTag) {
  // 80 gives 80 + 18 + 8 = 106. 16,356 is a multiple of 4 and still fits at 16,382, while 16,357
  // needs three pad bytes, would end at 16,386 and gives nothing.
  for (UINT32 size : {80u, 16356u, 16357u}) {
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_IPSEC_ESP, size);
    parameters.AddFabricTag = 1;
    const UINT16 length =
        _DiaxBuildPacket(node_.get(), &parameters, kPeerMac, 0, nullptr, frame_.data());
    // The frame is cut to the room behind the tag; a trailer that would
    // pass the buffer gives nothing.
    const UINT32 frameLength = std::min(size, DIAX_FRAME_BUFFER_BYTES - 8);
    // Frame, the trailer's fixed 18 bytes, padding up to a multiple of 4, and the 8 bytes of the
    // fabric tag.
    const UINT32 expected = frameLength + 18 + (4 - frameLength % 4) % 4 + 8;
    EXPECT_EQ(length, expected <= DIAX_FRAME_BUFFER_BYTES ? expected : 0) << size;
  }
}

// ---------------------------------------------------------------------------
// Receive-side-scaling frames.

TEST_F(OffloadTest, RssFramesFromTheFlowTable) {
  // Indexed directly by the hash type, which runs from 1 to 5; entry 0 stays empty.
  DIAX_RSS_FLOW_ENTRY table[6] = {};
  for (UINT8 type = 1; type <= 5; ++type) {
    DIAX_RSS_FLOW_ENTRY& entry = table[type];
    entry.HashType = type;
    // Each type gets its own source port, 2750 for type 1 and 2752 for type 3, so a frame built
    // from the wrong entry is noticed.
    entry.PortA = static_cast<UINT16>(2749 + type);
    entry.PortB = 1766;
    // Types 1 and 2 describe IPv4 flows, whose address fills only the last word; types 3 to 5
    // describe IPv6 flows and fill all four.
    if (type >= 3) {
      const UINT32 a[4] = {0x3FFE2501, 0x02000000, 0x00000000, 0x00000001};
      const UINT32 b[4] = {0x3FFE1900, 0x45450003, 0x0200F8FF, 0xFE21670C};
      std::copy(a, a + 4, entry.AddressA);
      std::copy(b, b + 4, entry.AddressB);
    } else {
      entry.AddressA[3] = 0x420995BB;  // 66.9.149.187
      entry.AddressB[3] = 0xA18E6450;  // 161.142.100.80
    }
  }
  Mode(HWX_OFFLOAD_RSS);
  for (UINT8 type = 1; type <= 5; ++type) {
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 120);
    const UINT16 length =
        _DiaxBuildCustomTcpIpPacket(node_.get(), &parameters, table, type, kPeerMac, frame_.data());
    ASSERT_EQ(length, 120) << int{type};
    // This builder leaves the caller's packet format as it was, so it is compared with a fresh
    // block of the same type and size.
    EXPECT_EQ(parameters.PacketFormat, Block(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 120).PacketFormat);
    const Bytes frame = Built(length);
    EXPECT_EQ(View(frame.data(), 6), View(kPeerMac, 6));
    // Only types 1 and 3 hash the ports and get a TCP header. The others end at layer 3.
    const bool ports = type == 1 || type == 3;
    if (type >= 3) {
      // The addresses' words go out most significant byte first.
      EXPECT_EQ(diax::Big16(frame.data() + 12), 0x86DD);
      // The first source word at 14 + 8 = 22, then the last source word at 34 and the last
      // destination word at 50. Checking the ends shows that the order of the words is kept, not
      // just the bytes within them.
      EXPECT_EQ(View(frame.data() + 22, 4), (Bytes{0x3F, 0xFE, 0x25, 0x01})) << int{type};
      EXPECT_EQ(View(frame.data() + 34, 4), (Bytes{0, 0, 0, 1})) << int{type};
      EXPECT_EQ(View(frame.data() + 50, 4), (Bytes{0xFE, 0x21, 0x67, 0x0C})) << int{type};
      // Offset 20 is the IPv6 next header field; 59 is the standard's value for no next header.
      EXPECT_EQ(frame[20], ports ? 6 : 59) << int{type};
      // The parser refuses an IPv6 frame without a next header.
      if (!ports) continue;
    }
    Tins::EthernetII parsed(frame.data(), length);
    if (type >= 3) {
      EXPECT_EQ(parsed.rfind_pdu<Tins::IPv6>().dst_addr(),
                Tins::IPv6Address("3ffe:1900:4545:3:200:f8ff:fe21:670c"));
    } else {
      const auto& ip = parsed.rfind_pdu<Tins::IP>();
      EXPECT_EQ(ip.src_addr(), Tins::IPv4Address("66.9.149.187"));
      EXPECT_EQ(ip.dst_addr(), Tins::IPv4Address("161.142.100.80"));
      EXPECT_EQ(int{ip.flags()}, int{Tins::IP::DONT_FRAGMENT});
    }
    EXPECT_EQ(parsed.find_pdu<Tins::TCP>() != nullptr, ports) << int{type};
    if (!ports) continue;
    const auto& tcp = parsed.rfind_pdu<Tins::TCP>();
    EXPECT_EQ(tcp.sport(), 2749 + type);
    EXPECT_EQ(tcp.dport(), 1766);
    EXPECT_EQ(tcp.get_flag(Tins::TCP::ACK), 1);
    EXPECT_EQ(tcp.seq(), 1u);
    EXPECT_EQ(tcp.window(), 0x8000);
    ExpectChecksumsValid(frame, "rss type " + std::to_string(type));
  }
}

TEST_F(OffloadTest, RssFrameWithoutTheOffloadOrTableAndWithTags) {
  DIAX_RSS_FLOW_ENTRY entry{};
  entry.HashType = 5;
  entry.PortA = 99;
  // Without RSS in the mode (or without a table) the table is not read.
  for (const DIAX_RSS_FLOW_ENTRY* table : {&entry, static_cast<DIAX_RSS_FLOW_ENTRY*>(nullptr)}) {
    Mode(table == nullptr ? UINT32{HWX_OFFLOAD_RSS} : 0);
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_HEADER_LIST, 80);
    ASSERT_EQ(
        _DiaxBuildCustomTcpIpPacket(node_.get(), &parameters, table, 0, nullptr, frame_.data()),
        80);
    EXPECT_EQ(node_.Kinds(), (std::vector<UINT32>{36, 31, 3}));
    EXPECT_EQ(Built(6), View(kNodeMac, 6));  // no MAC: the header's own source
    // Port and address are zero although the entry holds port 99.
    EXPECT_EQ(diax::Big16(frame_.data() + 34), 0);
    EXPECT_EQ(diax::Big32(frame_.data() + 26), 0u);
  }
  struct Case {
    UINT32 mode;
    std::vector<UINT32> kinds;
  };
  CtsL3Layout(0, 0);
  tagFamily.layouts[HWX_OFFLOAD_SIA] = {2 << 18, 0, 18};
  tagFamily.layouts[HWX_OFFLOAD_CTS_L2] = {3 << 18, 0x8909, 18};
  // The layer-2 tags replace the Ethernet header, and with both modes set only the one of kind 42
  // appears. The layer-3 tag goes between TCP and IPv4 and keeps the Ethernet header.
  for (const Case& c : {Case{HWX_OFFLOAD_CTS_L2, {36, 31, 42}}, Case{HWX_OFFLOAD_SIA, {36, 31, 41}},
                        Case{HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_SIA, {36, 31, 42}},
                        Case{HWX_OFFLOAD_CTS_L3, {36, 43, 31, 3}}}) {
    Mode(c.mode);
    DIAX_TXRX_PARAMETERS parameters = Block(DIAX_PACKET_TYPE_HEADER_LIST, 120);
    ASSERT_GT(
        _DiaxBuildCustomTcpIpPacket(node_.get(), &parameters, nullptr, 0, kPeerMac, frame_.data()),
        0)
        << c.mode;
    EXPECT_EQ(node_.Kinds(), c.kinds) << c.mode;
    const bool tag = c.kinds.back() != DIAX_PACKET_TYPE_ETH_II;
    // The destination begins the frame for Ethernet, but stands six bytes in where a tag is the
    // outermost header.
    EXPECT_EQ(View(frame_.data() + (tag ? 6 : 0), 6), View(kPeerMac, 6)) << c.mode;
  }
}

// ---------------------------------------------------------------------------
// Filter frames.

class FilterTest : public OffloadTest {
 protected:
  FilterTest() {
    // Programmed filters: TCP, UDP, SCTP, TCP ... with distinct flows.
    for (UINT32 n = 0; n < 6; ++n) {
      // Flow n has addresses and ports derived from n, and the five-tuple table uses other bases,
      // so a value in a frame names both its table and its entry.
      HWX_PSF_INPUT& id = pathmark_[n].FlowId;
      // 0 is TCP, 1 is UDP and 2 is SCTP, repeating over the six entries; entry 4, for example, is
      // UDP.
      id.FlowType = static_cast<UINT8>(n % 3);
      id.SourceIp[3] = 0x0A000000 + n;
      id.DestIp[3] = 0x0B000000 + n;
      id.SourcePort = static_cast<UINT16>(100 + n);
      id.DestPort = static_cast<UINT16>(200 + n);
      HWX_5TUPLE_FILTER_INFO& filter = tuple_[n];
      filter.SourceIpaddress = 0x0C000000 + n;
      filter.DestIpaddress = 0x0D000000 + n;
      filter.SourcePort = static_cast<UINT16>(300 + n);
      filter.DestPort = static_cast<UINT16>(400 + n);
      filter.ProtocolType = static_cast<UINT8>(n % 3);
    }
    slots.filterCount = 6;
    adapter().PMInfo.FilterInfo = pathmark_;
    // One bit per protocol that is allowed: 1 for TCP, 2 for UDP and 4 for SCTP, so 7 allows all
    // three and 5 leaves out UDP.
    adapter().PMInfo.PacketType.ProtocolMask = 7;
    adapter().FiveTupleInfo.FilterInfo = tuple_;
    adapter().FiveTupleInfo.PacketType.ProtocolMask = 7;
    Mode(HWX_OFFLOAD_PATHMARK | HWX_OFFLOAD_TUPLE);
    // The pattern 7 in the low half of the format is what later checks look for, to see that it
    // survives a change of packet type.
    parameters_ = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100, 0x0007);
  }
  void SetPathmark(UINT32 match, UINT16 mask, UINT32 number) {
    adapter().PMInfo.PacketType = {match, mask};
    // The answer is 0 whether or not a frame gets described, so the tests have to look at the
    // node's headers for the outcome.
    EXPECT_EQ(_DiaxSetPMPacket(node_.get(), &parameters_, number), 0u);
  }
  // The transport kind of the described frame; 0 for none.
  UINT32 Transport() { return node_.Kinds().empty() ? 0 : node_.Kinds()[0]; }
  UINT32 SourceIp() {
    return diax::Host32(node_.record(node_.Kinds().size() == 3 ? 1 : 0).Header + 12);
  }
  UINT16 SourcePort() { return diax::Host16(node_.record(0).Header); }

  HWX_PATHMARK_FILTER_INFO pathmark_[6] = {};
  HWX_5TUPLE_FILTER_INFO tuple_[6] = {};
  DIAX_TXRX_PARAMETERS parameters_;
};

TEST_F(FilterTest, RandomFlowsTakeTheProtocolFromTheNumberAndTheMask) {
  struct Case {
    UINT32 number;
    UINT16 mask;
    UINT32 kind;
  };
  // The number is first reduced by the filter count of 6 and then chooses a protocol. A disallowed
  // protocol is replaced by an allowed one: SCTP with mask 3 becomes TCP.
  const std::vector<Case> cases = {
      {0, 7, 36}, {1, 7, 37}, {2, 7, 38}, {8, 7, 38},  // 8 mod 6 = 2
      {2, 3, 36},                                      // SCTP masked: TCP
      {2, 2, 37},                                      // SCTP and TCP masked: UDP
      {0, 6, 37},                                      // TCP masked: UDP
      {1, 5, 38},                                      // UDP masked: SCTP
  };
  for (const Case& c : cases) {
    // Clears the header list from the round before, so that each case describes its frame afresh.
    DiaxClearProtocolInfo(node_.get());
    SetPathmark(HWX_PACKETS_RANDOM, c.mask, c.number);
    EXPECT_EQ(Transport(), c.kind) << c.number << " mask " << c.mask;
    // The current filter follows the number alone; a masked protocol doesn't change it.
    EXPECT_EQ(adapter().PMInfo.CurrentFilter, c.number % 6) << c.number;
    EXPECT_EQ(node_.Kinds().size(), 3u);
    // Payload pattern kept, packet type 55, 0xFF in byte 3.
    EXPECT_EQ(parameters_.PacketFormat & 0xFFFFFFFF, 0xFF370007u);
    EXPECT_EQ(parameters_.PacketFormat >> 32, 0xFFFFFFFFu);
  }
  EXPECT_EQ(slots.countQueries.back(), HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
}

TEST_F(FilterTest, ProgrammedDoNotMatchAndTransmitSetUpFlows) {
  // Entry 3 is the only one filled in, as a UDP flow. The other do-not-match entries stay zero and
  // so describe TCP with zero address and port.
  adapter().PMInfo.DoNotMatchFilter[3].FlowId.FlowType = 1;
  adapter().PMInfo.DoNotMatchFilter[3].FlowId.SourceIp[3] = 0x7F000003;
  adapter().PMInfo.DoNotMatchFilter[3].FlowId.SourcePort = 3333;
  struct Case {
    const char* name;
    UINT32 match;
    UINT16 mask;
    UINT32 number;
    UINT32 kind;
    UINT32 sourceIp;
    UINT16 sourcePort;
  };
  // A masked programmed filter moves on to the next entry and takes its addresses: entry 1 with
  // mask 5 gives entry 2. A masked do-not-match entry keeps its addresses and changes only the
  // protocol.
  const std::vector<Case> cases = {
      {"programmed tcp", 0, 7, 3, 36, 0x0A000003, 103},
      {"programmed udp", 0, 7, 7, 37, 0x0A000001, 101},
      {"programmed udp masked: the next sctp", 0, 5, 1, 38, 0x0A000002, 102},
      {"programmed tcp masked: the next udp", 0, 2, 0, 37, 0x0A000001, 101},
      {"do-not-match 13 of 6 is 1", 1, 7, 13, 36, 0, 0},
      {"do-not-match 3, udp", 1, 7, 3, 37, 0x7F000003, 3333},
      {"do-not-match 3, udp masked: sctp", 1, 5, 3, 38, 0x7F000003, 3333},
      {"from the transmit set-up", 3, 0, 4, 36, 0, 0},
  };
  for (const Case& c : cases) {
    DiaxClearProtocolInfo(node_.get());
    SetPathmark(c.match, c.mask, c.number);
    ASSERT_EQ(node_.Kinds().size(), 3u) << c.name;
    EXPECT_EQ(Transport(), c.kind) << c.name;
    EXPECT_EQ(diax::Host32(node_.record(1).Header + 12), c.sourceIp) << c.name;
    EXPECT_EQ(SourcePort(), c.sourcePort) << c.name;
    EXPECT_EQ(View(node_.record(2).Header, 6), View(kNodeMac, 6)) << c.name;
  }
}

TEST_F(FilterTest, AMaskedProgrammedFilterLeavesADescribedFrame) {
  // A frame already described stays.
  node_.Add({DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_IPV6, DIAX_PACKET_TYPE_ETH_II});
  // Taken before the call, because describing a new frame would also rewrite the packet type in
  // the format.
  const UINT64 format = parameters_.PacketFormat;
  SetPathmark(HWX_PACKETS_MATCH_FILTER, 5, 1);  // filter 1 is UDP, masked
  EXPECT_EQ(node_.Kinds(), (std::vector<UINT32>{37, 32, 3}));
  EXPECT_EQ(parameters_.PacketFormat, format);
  // The filter number is stored even though no frame was described from it.
  EXPECT_EQ(adapter().PMInfo.CurrentFilter, 1);
  // No programmed filter carries an enabled protocol: after a full cycle
  // the empty list stays empty.
  DiaxClearProtocolInfo(node_.get());
  // Flow type 3 is none of the three protocols, so no entry can match the mask. The search has to
  // stop after one round of the table.
  for (HWX_PATHMARK_FILTER_INFO& filter : pathmark_) filter.FlowId.FlowType = 3;
  SetPathmark(HWX_PACKETS_MATCH_FILTER, 7, 2);
  EXPECT_TRUE(node_.Kinds().empty());
  EXPECT_EQ(parameters_.PacketFormat, format);
}

TEST_F(FilterTest, SctpFramesCarryADataChunk) {
  SetPathmark(HWX_PACKETS_MATCH_FILTER, 7, 2);
  ASSERT_EQ(Transport(), DIAX_PACKET_TYPE_SCTP);
  EXPECT_EQ(node_.record(0).Options.Sctp.ChunkCount, 1);
  EXPECT_EQ(node_.record(0).Options.Sctp.Chunks[0], 0);  // DATA
  EXPECT_EQ(node_.record(0).Options.Sctp.Chunks[1], 7);
  Bytes frame(DIAX_FRAME_BUFFER_BYTES);
  const UINT16 length =
      DiaxBuildProtocolPacket(node_.get(), &parameters_, nullptr, 0, frame.data());
  // The frame is parsed only when one was built; going on with length 0 would fail in the parser
  // and hide the cause.
  ASSERT_GT(length, 0);
  Tins::EthernetII parsed(frame.data(), length);
  EXPECT_EQ(parsed.rfind_pdu<Tins::IP>().protocol(), 132);
  EXPECT_EQ(parsed.rfind_pdu<Tins::IP>().src_addr(), Tins::IPv4Address("10.0.0.2"));
  // The SCTP header starts at 14 + 20 = 34 with its source port; filter 2 has 100 + 2 = 102.
  EXPECT_EQ(diax::Big16(frame.data() + 34), 102);
}

TEST_F(FilterTest, FiveTupleFrames) {
  adapter().FiveTupleInfo.PacketType = {HWX_PACKETS_MATCH_FILTER, 7};
  EXPECT_EQ(_DiaxSetTuplePacket(node_.get(), &parameters_, 10), 0u);  // 10 mod 6 = 4: UDP
  // The five-tuple path has to ask for the count of its own table, not that of the pathmark
  // filters.
  EXPECT_EQ(slots.countQueries.back(), HWX_HW_FILTER_TYPE_TUPLE);
  EXPECT_EQ(adapter().FiveTupleInfo.CurrentFilter, 4);
  EXPECT_EQ(Transport(), DIAX_PACKET_TYPE_UDP);
  EXPECT_EQ(diax::Host32(node_.record(1).Header + 12), 0x0C000004u);
  EXPECT_EQ(diax::Host32(node_.record(1).Header + 16), 0x0D000004u);
  EXPECT_EQ(SourcePort(), 304);
  EXPECT_EQ(diax::Host16(node_.record(0).Header + 2), 404);
}

TEST_F(FilterTest, NothingWithoutTheOffloadOrTheTable) {
  struct Case {
    const char* name;
    UINT32 mode;
    bool table;
    UINT32 count;
  };
  const UINT64 format = parameters_.PacketFormat;
  // Each row removes one of the three things that a programmed frame needs: the offload bit, the
  // table or a filter count above zero.
  for (const Case& c : {Case{"no pathmark offload", HWX_OFFLOAD_TUPLE, true, 6},
                        Case{"no table", HWX_OFFLOAD_PATHMARK, false, 6},
                        Case{"no filters", HWX_OFFLOAD_PATHMARK, true, 0}}) {
    Mode(c.mode);
    adapter().PMInfo.FilterInfo = c.table ? pathmark_ : nullptr;
    slots.filterCount = c.count;
    SetPathmark(HWX_PACKETS_MATCH_FILTER, 7, 1);
    EXPECT_TRUE(node_.Kinds().empty()) << c.name;
    EXPECT_EQ(parameters_.PacketFormat, format) << c.name;
  }
  // With no filters the random and do-not-match frames are still made.
  SetPathmark(HWX_PACKETS_DONOT_MATCH_FILTER, 7, 5);
  // With a count of 0 there is nothing to reduce the number by, so filter 0 is chosen instead of
  // dividing by zero.
  EXPECT_EQ(adapter().PMInfo.CurrentFilter, 0);
  EXPECT_EQ(Transport(), DIAX_PACKET_TYPE_TCP);
  // A null node or null parameters are ignored and still answer 0.
  EXPECT_EQ(_DiaxSetPMPacket(nullptr, &parameters_, 0), 0u);
  EXPECT_EQ(_DiaxSetTuplePacket(node_.get(), nullptr, 0), 0u);
}

}  // namespace
}  // namespace packettest

// ---------------------------------------------------------------------------
// On the simulated T312, opened for traffic: the adapter's own records set
// by the test, its own packet context slot.

namespace packettest {
namespace {

class T312OffloadTest : public cardtest::DiaxNodeTest {
 protected:
  DIAX_ADAPTER_NODE* OpenForTraffic() {
    // The driver has to be installed before the node is opened, and the adapter initialised for
    // traffic after that. A null answer tells the caller that opening failed.
    machine_.kernelDriver().Install();
    if (OpenNode({}, {0, 0, 0}) == nullptr) return nullptr;
    // A fatal assertion can't be used in a function that returns a value, so a failed
    // initialisation is recorded here and the node is returned all the same.
    EXPECT_EQ(DiaxInitializeAdapter(HWX_INIT_FLAG_TXRX, node_), HWX_STATUS_SUCCESS);
    return node_;
  }
};

TEST_F(T312OffloadTest, OffloadIpSecAndTupleFramesOnTheCard) {
  ASSERT_NE(OpenForTraffic(), nullptr);
  // A reference to the live adapter: mode, association and filter changes made through it are what
  // the builders read next.
  HWX_ADAPTER_STRUCTURE& adapter = *node_->AdapterHandle;
  Bytes frame(DIAX_FRAME_BUFFER_BYTES);

  // Checksum offload: the test flow and the default IPv4 header.
  adapter.OffloadInfo.EnabledOffload = HWX_OFFLOAD_TCP_TX_CHECKSUM;
  DIAX_TXRX_PARAMETERS parameters = Parameters(DIAX_PACKET_TYPE_TCP_IPV4_ETH_II, 100);
  UINT16 length = _DiaxBuildPacketForOffload(node_, &parameters, nullptr, 0, nullptr, frame.data());
  ASSERT_EQ(length, 100);
  Tins::EthernetII checksummed(frame.data(), length);
  EXPECT_EQ(checksummed.rfind_pdu<Tins::TCP>().sport(), 1025);
  EXPECT_EQ(checksummed.rfind_pdu<Tins::TCP>().dport(), 23);
  EXPECT_EQ(checksummed.rfind_pdu<Tins::TCP>().get_flag(Tins::TCP::ACK), 1);
  EXPECT_EQ(node_->PacketInfo->ProtocolHeaders[0].Options.Tcp.ChecksumMode, 1u);
  EXPECT_EQ(checksummed.rfind_pdu<Tins::IP>().src_addr(), Tins::IPv4Address("192.168.0.1"));
  EXPECT_EQ(_DiaxInternetChecksum(frame.data() + 14, 20), 0);
  // No destination was passed, so the frame goes to the node's own address.
  EXPECT_EQ(checksummed.dst_addr(), Tins::EthernetII::address_type(node_->MacAddress));
  EXPECT_EQ(adapter.PacketContextInfo.PacketType, 0x40 | 0x02 | 0x10);
  EXPECT_EQ(adapter.PacketContextInfo.EspTrailerLength, 0);

  // Receive-side coalescing: pseudo-header checksum, test addresses, DF.
  adapter.OffloadInfo.EnabledOffload = HWX_OFFLOAD_RSC;
  length = _DiaxBuildPacketForOffload(node_, &parameters, nullptr, 0, nullptr, frame.data());
  ASSERT_EQ(length, 100);
  // The IP header is copied because the parsed frame is a temporary that ends with this statement;
  // a reference into it would dangle.
  const Tins::IP coalesced = Tins::EthernetII(frame.data(), length).rfind_pdu<Tins::IP>();
  EXPECT_EQ(node_->PacketInfo->ProtocolHeaders[0].Options.Tcp.ChecksumMode, 2u);
  EXPECT_EQ(coalesced.src_addr(), Tins::IPv4Address("192.68.0.1"));
  EXPECT_EQ(coalesced.dst_addr(), Tins::IPv4Address("192.68.0.2"));
  EXPECT_EQ(int{coalesced.flags()}, int{Tins::IP::DONT_FRAGMENT});
  EXPECT_EQ(coalesced.checksum(), 0);

  // ESP with the adapter's current security association; the trailer in
  // the context the family keeps.
  adapter.OffloadInfo.EnabledOffload = HWX_OFFLOAD_IPSEC;
  // The association is the one that the card's own set-up made current, so only the fields needed
  // for an ESP frame are overwritten.
  HWX_IPSEC_SA_INFO& sa = adapter.IpSecInfo.SaInfo[adapter.IpSecInfo.CurrentSa];
  sa.ProtocolType = 1;
  sa.SpiValue = 0x00C0FFEE;
  sa.IpAddress[3] = 0x0A000009;
  // Saved before the build, which raises the number in the table; the frame must carry this value
  // plus one.
  const UINT32 sequence = sa.SequenceNumber;
  parameters = Parameters(DIAX_PACKET_TYPE_IPSEC_ESP, 78);
  // Goes through the general builder, which must choose the IPsec path from the packet type alone.
  length = _DiaxBuildPacket(node_, &parameters, nullptr, 0, nullptr, frame.data());
  ASSERT_EQ(length, 98);
  EXPECT_EQ(View(frame.data() + 78, 4), (Bytes{0x00, 0x01, 0x02, 0x06}));
  EXPECT_EQ(diax::Big32(frame.data() + 34), 0x00C0FFEEu);
  EXPECT_EQ(diax::Big32(frame.data() + 38), sequence + 1);
  EXPECT_EQ(diax::Big16(frame.data() + 16), 64 + 20);
  EXPECT_EQ(_DiaxInternetChecksum(frame.data() + 14, 20), 0);
  EXPECT_EQ(adapter.PacketContextInfo.EspTrailerLength, 20);
  EXPECT_EQ(adapter.PacketContextInfo.IpHeaderLength, 20 + 16 + 20);

  // A five-tuple filter of the card's own table: 133 of 128 filters is 5.
  adapter.OffloadInfo.EnabledOffload = HWX_OFFLOAD_TUPLE;
  // The entry that number 133 leads to: 133 - 128 = 5. Protocol type 1 makes it a UDP flow.
  HWX_5TUPLE_FILTER_INFO& filter = adapter.FiveTupleInfo.FilterInfo[5];
  filter.ProtocolType = 1;
  filter.SourceIpaddress = 0x0A010203;
  filter.DestIpaddress = 0x0A040506;
  filter.SourcePort = 5000;
  filter.DestPort = 6000;
  adapter.FiveTupleInfo.PacketType = {HWX_PACKETS_MATCH_FILTER, 7};
  // This call only describes the headers and sets the format. The bytes are made by the protocol
  // builder below, which therefore has to come second.
  EXPECT_EQ(_DiaxSetTuplePacket(node_, &parameters, 133), 0u);
  EXPECT_EQ(adapter.FiveTupleInfo.CurrentFilter, 5);
  length = DiaxBuildProtocolPacket(node_, &parameters, nullptr, 0, frame.data());
  ASSERT_GT(length, 0);
  Tins::EthernetII tuple(frame.data(), length);
  EXPECT_EQ(tuple.rfind_pdu<Tins::UDP>().sport(), 5000);
  EXPECT_EQ(tuple.rfind_pdu<Tins::UDP>().dport(), 6000);
  EXPECT_EQ(tuple.rfind_pdu<Tins::IP>().src_addr(), Tins::IPv4Address("10.1.2.3"));
  EXPECT_EQ(tuple.rfind_pdu<Tins::IP>().dst_addr(), Tins::IPv4Address("10.4.5.6"));
  // Writing the parsed frame out again computes its checksums afresh, so equal bytes show that the
  // built IPv4 and UDP checksums are valid.
  EXPECT_EQ(tuple.serialize(), View(frame.data(), length));
}

}  // namespace
}  // namespace packettest
