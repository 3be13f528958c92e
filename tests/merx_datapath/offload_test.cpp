// Transmit offload descriptors and receive offload status on port 0 of the
// simulated card: the fields each enabled offload writes, read from the ring
// as the data path posted them; frames through MAC loopback that arrive
// segmented and checksummed, with checksum errors, the RSS type and hash and
// the security engines' flags; the controller switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "devicegen_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_filters.h"
#include "module3/merx_offload.h"
#include "module3/merx_regs.h"
#include "module3/merx_security.h"
#include "module3/module3.h"
#include "rsskey_i.h"
#include "testframes.h"

namespace datapathtest {
namespace offload {
namespace {

namespace t312 = hwxsim::t312;
using testframes::Ip;
using testframes::Layer4;

// Expected descriptors are computed from this length. 114 is 0x72, which lands in the low bits of
// data dword 2, and 114 << 14 gives 0x1C8000 in dword 3.
constexpr UINT32 kFrameBytes = 114;
// Every advanced case starts from this value and ORs in its own bits and the length, so a frame
// without extras shows 0x2B300072. A legacy descriptor lacks the bits 0x20300000.
constexpr UINT32 kDataCommand = 0x2B300000;  // advanced data, end of packet
constexpr UINT32 kMaxSas = 1024;

// A packet context of an IPv4 TCP packet; the cases change what they test.
HWX_PACKET_CONTEXT_INFO TcpContext() {
  // PayLength 2000 differs from the 114-byte frames that the descriptor cases send, so dword 3
  // shows which length was used: 2000 << 14 from the context or 114 << 14 from the frame.
  // PacketType 0x12 combines 0x02 for IPv4 with 0x10 for TCP, as in ContextOf.
  HWX_PACKET_CONTEXT_INFO context{};
  context.PacketType = 0x12;
  context.MacLength = 14;
  context.IpHeaderLength = 20;
  context.IpPacketType = 1;
  context.L4HeaderLength = 20;
  context.L4PacketType = 1;
  context.Mss = 1000;
  context.PayLength = 2000;
  context.EspTrailerLength = 6;
  context.OuterIpLength = 20;
  context.TunnelLength = 16;
  return context;
}
// Takes the context by value, so the base stays unchanged and the result keeps each field the
// callback leaves alone. The GRE case, for example, changes PacketType and still carries the TCP
// header lengths.
HWX_PACKET_CONTEXT_INFO With(HWX_PACKET_CONTEXT_INFO context,
                             const std::function<void(HWX_PACKET_CONTEXT_INFO&)>& change) {
  change(context);
  return context;
}

// An SA with a key; an IPv4 address in host order.
HWX_IPSEC_SA_INFO Sa(UINT32 protocol = 0, UINT32 address = 0, UINT32 spi = 0) {
  HWX_IPSEC_SA_INFO sa{};
  for (UINT32 i = 0; i < 4; ++i) sa.Key[i] = 0x11 * (i + 1);
  sa.Salt = 0x55;
  sa.IpAddress[3] = address;  // an IPv4 address in the last word
  sa.SpiValue = spi;
  sa.ProtocolType = protocol;
  return sa;
}

class TxOffloadTest : public PortTest {
 protected:
  // The descriptor types are chosen before traffic starts, because Send and the expected values
  // assume the advanced layout. If a fatal check fails here, GoogleTest skips the test body.
  void SetUp() override {
    Open0();
    ASSERT_EQ(HwxSetTxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetRxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    StartTraffic(handle_);
    SetMacLoopback(handle_);
    Wait(20);
  }
  // Writes straight into the adapter, where the next transmit picks the settings up. They stay in
  // force until the next call, so a test that wants plain frames has to pass 0 itself.
  void Enable(UINT32 offloads, const HWX_PACKET_CONTEXT_INFO& context) {
    adapter().OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(offloads);
    adapter().PacketContextInfo = context;
  }
  // The adapter's SAs: these, then empty ones; entry `current` is current.
  void SetSas(const std::vector<HWX_IPSEC_SA_INFO>& sas, UINT8 current = 0) {
    // The table is padded to kMaxSas with zeroed entries while the info passes the number of SAs
    // given. A longer list than kMaxSas would make the copy run past the end of the vector.
    std::vector<HWX_IPSEC_SA_INFO> all(kMaxSas);
    std::copy(sas.begin(), sas.end(), all.begin());
    const HWX_IPSEC_INFO info{all.data(), static_cast<UINT16>(sas.size()), 0, TRUE, TRUE, FALSE,
                              FALSE};
    // A fatal check inside a helper returns from the helper alone; the calling test carries on
    // after a failure here.
    ASSERT_EQ(HwxSetIpSecParams(handle_, &info), HWX_STATUS_SUCCESS);
    HWX_IPSEC_SA_INFO out{};
    _HwxSetCurrentIpSecSa(handle_, current, &out);
  }

  // An empty context means that the frame went out with a data descriptor alone, which is a valid
  // expected outcome in several cases and not an error.
  struct Posted {
    std::optional<std::array<UINT32, 4>> context;
    std::array<UINT32, 4> data{};
  };
  // Sends a frame on queue 0 and reads back what the data path posted.
  Posted Send(const std::vector<UINT8>& frame) {
    // The next free index is noted before the transmit call, since the call advances it; the
    // distance between the two values tells how many descriptors the frame took.
    MERX_TX_CONTROL_STRUCT& ring = tx(handle_, 0);
    const UINT32 first = ring.TxNextAvailDesc;
    std::vector<UINT8> bytes = frame;
    EXPECT_EQ(HwxTransmitDataOnQueue(handle_, 0, bytes.data(), static_cast<UINT32>(bytes.size()),
                                     nullptr),
              HWX_STATUS_SUCCESS);
    // Adding the ring size before the modulo keeps the unsigned subtraction right when the index
    // wraps. With 8 descriptors, first 7 and next 1, the result is (1 + 8 - 7) % 8 = 2.
    const UINT32 posted = (ring.TxNextAvailDesc + ring.TxDescCount - first) % ring.TxDescCount;
    EXPECT_GE(posted, 1u);
    Posted result;
    // Descriptors are read from ring memory, where the card may already have marked them done.
    // Masking that status keeps the comparison independent of how far the card has got.
    const auto read = [&](UINT32 index) {
      std::array<UINT32, 4> d{};
      for (UINT32 n = 0; n < 4; ++n) d[n] = RingDword(ring.TxDescPhysical, index, n);
      d[3] &= ~MERX_TXD_ADV_STATUS;  // the card's done bit
      return d;
    };
    // Two descriptors mean a context followed by its data descriptor. This relies on small frames
    // that fit one data descriptor; a frame split over more would leave the context empty here.
    if (posted == 2) result.context = read(first);
    // The data descriptor is the last one posted. Its index needs the modulo because it can wrap
    // to 0 when the context took the last slot of the ring.
    result.data = read((first + posted - 1) % ring.TxDescCount);
    Wait(1);  // sent, so that the ring never fills
    return result;
  }
  // Receives one frame on queue 0: its bytes, flags and descriptor.
  struct Got {
    HWX_STATUS status;
    std::vector<UINT8> bytes;
    UINT32 flags;
  };
  Got Receive() {
    Got got{};
    // The length goes in as the buffer's capacity and comes back as the frame's size. On any
    // status but success the bytes are cut to none, so a failed receive cannot pass for a
    // 16384-byte frame.
    got.bytes.resize(16384);
    UINT32 length = static_cast<UINT32>(got.bytes.size());
    HWX_GENERIC_DESCRIPTOR d{};
    got.status =
        HwxReceiveDataAndDescriptorOnQueue(handle_, 0, got.bytes.data(), &length, &got.flags, &d);
    got.bytes.resize(got.status == HWX_STATUS_SUCCESS ? length : 0);
    return got;
  }
};

// One row of the descriptor table. The status is that of the set-up function called directly,
// while the other expectations describe what the data path then posts, so a row can expect a
// refusal and still a frame on the ring.
struct DescriptorCase {
  std::string name;
  UINT32 offloads;
  HWX_PACKET_CONTEXT_INFO context;
  HWX_STATUS status;
  std::optional<std::array<UINT32, 4>> expectedContext;  // nothing: none posted
  UINT32 dataCommand;                                    // dword 2 besides kDataCommand | length
  UINT32 dataOptions;                                    // dword 3
  HWX_MAC_TYPE type = HWX_MAC_TYPE_MERX_T312;
};

// Expected dword values shared by the rows. kHeaders packs the 14-byte MAC header above the
// 20-byte IP header, 0x1C00 | 0x14 = 0x1C14, and kKind is present in dword 2 of each expected
// context.
constexpr UINT32 kPayload = kFrameBytes << 14;
constexpr UINT32 kHeaders = 14 << 9 | 20;
constexpr UINT32 kKind = 0x20200000;

// Each row is checked twice: the set-up function is called on scratch descriptors for its status,
// then a real frame is sent and its posted descriptors are compared. For TSO, dword 3 of the
// context is 1000 << 16 | 20 << 8 = 0x03E81400, and the data descriptor ends with 2000 << 14 |
// 0x300 = 0x01F40300.
TEST_F(TxOffloadTest, EachOffloadWritesItsDescriptorFields) {
  const HWX_PACKET_CONTEXT_INFO tcp = TcpContext();
  const auto sctp = With(tcp, [](auto& c) {
    c.PacketType = 0x32;
    c.L4PacketType = 2;
  });
  const auto udp6 = With(tcp, [](auto& c) {
    c.PacketType = 0x24;
    c.IpPacketType = 0;
    c.L4PacketType = 0;
    c.IpHeaderLength = 40;
  });
  const auto ctsL3 = With(tcp, [](auto& c) {
    c.PacketType = 0x200;
    c.L4PacketType = 2;
  });
  // The expected context holds 52 for this length of 60, eight bytes less, and takes neither the
  // MAC nor the IP length in the form the other rows use.
  const auto fcoe = With(tcp, [](auto& c) {
    c.PacketType = 0x80;
    c.FcoeFrameLength = 60;
  });
  const auto gre = With(tcp, [](auto& c) { c.PacketType = 0x802; });
  const auto vxlan = With(tcp, [](auto& c) { c.PacketType = 0x1012; });
  // Outer IP length 20 and tunnel length 16 from TcpContext give 0x10140000 in context dword 1.
  // Rows without a tunnel packet type expect 0 there although their contexts carry the same two
  // lengths.
  const UINT32 tunnel = 20 << 16 | 16 << 24;
  const UINT32 ipsecKinds = kKind | 0x400 | 0x800 | 6;
  const DescriptorCase cases[] = {
      {"TSO", HWX_OFFLOAD_TSO, tcp, 0,
       std::array<UINT32, 4>{kHeaders, 0, kKind | 0x400 | 0x800, 1000 << 16 | 20 << 8}, 0x82000000,
       0x300 | 2000 << 14},
      // The data path keeps the payload length only for TSO.
      {"RSC segments too", HWX_OFFLOAD_RSC, tcp, 0,
       std::array<UINT32, 4>{kHeaders, 0, kKind | 0x400 | 0x800, 1000 << 16 | 20 << 8}, 0x82000000,
       0x300 | kPayload},
      {"SCTP CRC with IPv4", HWX_OFFLOAD_SCTP_TX_CHECKSUM | HWX_OFFLOAD_IPV4_TX_CHECKSUM, sctp, 0,
       std::array<UINT32, 4>{kHeaders, 0, kKind | 0x1000 | 0x400, 0}, 0, 0x300 | kPayload},
      {"SCTP CRC alone", HWX_OFFLOAD_SCTP_TX_CHECKSUM, sctp, 0,
       std::array<UINT32, 4>{kHeaders, 0, kKind | 0x1000 | 0x400, 0}, 0, 0x200 | kPayload},
      {"IPv4 and TCP checksums", HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM, tcp, 0,
       std::array<UINT32, 4>{kHeaders, 0, kKind | 0x400 | 0x800, 0}, 0, 0x300 | kPayload},
      {"UDP checksum of IPv6", HWX_OFFLOAD_UDP_TX_CHECKSUM, udp6, 0,
       std::array<UINT32, 4>{14 << 9 | 40, 0, kKind, 0}, 0, 0x200 | kPayload},
      {"CTS L3", HWX_OFFLOAD_CTS_L3, ctsL3, 0,
       std::array<UINT32, 4>{kHeaders, 0, kKind | 0x400 | 0x1000 | 6 | 0x2000, 0}, 0,
       0x400 | kPayload},
      {"nothing applies", HWX_OFFLOAD_TSO, udp6, HWX_STATUS_NOT_IMPLEMENTED, std::nullopt, 0,
       kPayload},
      {"FCoE", HWX_OFFLOAD_FCOE_TX_CRC, fcoe, 0,
       std::array<UINT32, 4>{0x3800 | 52, 0x5400, kKind | 0x8000, 0}, 0, 0x80 | kPayload},
      {"MACsec: no context", HWX_OFFLOAD_MACSEC | HWX_OFFLOAD_TCP_TX_CHECKSUM, tcp, 0, std::nullopt,
       0x40000, 0x200 | kPayload},
      {"time stamp: no context", HWX_OFFLOAD_TIMESYNC, tcp, 0, std::nullopt, 0x80000, kPayload},
      {"CM tag", HWX_OFFLOAD_CMTAG, tcp, 0, std::array<UINT32, 4>{0, 0, kKind, 0}, 0,
       0x80 | kPayload},
      {"GRE tunnel", HWX_OFFLOAD_IPV4_TX_CHECKSUM, gre, 0,
       std::array<UINT32, 4>{kHeaders, tunnel, kKind | 0x400 | 0x800, 0}, 0x30000,
       0x100 | kPayload},
      {"VXLAN tunnel", HWX_OFFLOAD_TCP_TX_CHECKSUM, vxlan, 0,
       std::array<UINT32, 4>{kHeaders, tunnel, kKind | 0x400 | 0x800, 0}, 0x20000,
       0x200 | kPayload},
      {"GRE tunnel on T315EM_a", HWX_OFFLOAD_IPV4_TX_CHECKSUM, gre, 0,
       std::array<UINT32, 4>{kHeaders, tunnel, kKind | 0x400 | 0x800, 0}, 0x4010000,
       0x100 | kPayload, HWX_MAC_TYPE_MERX_T315EM_A},
      {"VXLAN tunnel on T315EM_a", HWX_OFFLOAD_TCP_TX_CHECKSUM, vxlan, 0,
       std::array<UINT32, 4>{kHeaders, tunnel, kKind | 0x400 | 0x800, 0}, 0x4000000,
       0x200 | kPayload, HWX_MAC_TYPE_MERX_T315EM_A},
      {"a tunnel without a checksum offload", HWX_OFFLOAD_TSO, gre, HWX_STATUS_NOT_IMPLEMENTED,
       std::nullopt, 0, kPayload},
      {"IPsec AH (type 0)", HWX_OFFLOAD_IPSEC, tcp, 0,
       std::array<UINT32, 4>{kHeaders, 5, ipsecKinds, 0}, 0, 0x400 | kPayload},
  };
  // Six SAs with the last one current make the IPsec row expect index 5 in context dword 1. An
  // index of 0 would look the same as a field that was never written.
  SetSas(std::vector<HWX_IPSEC_SA_INFO>(6, Sa()), 5);
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The type has to be in place for both the direct call and Send, because the tunnel bits
    // depend on it: GRE gives 0x30000 on T312 and 0x4010000 on T315EM_a. It is put back before the
    // checks so that the next row starts from T312.
    adapter().HwxMacType = c.type;
    // Switched on for all rows, yet 0x40000 is expected just in the row that enables the MACsec
    // offload, so the flag alone must not mark a frame.
    adapter().MacSecInfo.EnableTxMacSec = 1;
    Enable(c.offloads, c.context);
    HWX_GENERIC_DESCRIPTOR data{};
    HWX_GENERIC_DESCRIPTOR context{};
    BOOLEAN used = FALSE;
    EXPECT_EQ(_HwxMerxSetupHwOffloadInDesc(handle_, 0, &data, &context, &used), c.status);
    const Posted posted = Send(MakeFrame(kFrameBytes, 1));
    adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
    EXPECT_EQ(posted.context, c.expectedContext);
    EXPECT_EQ(posted.data[2], kDataCommand | c.dataCommand | kFrameBytes);
    EXPECT_EQ(posted.data[3], c.dataOptions);
  }
}

// The packet context is the same throughout; the extra bits can come from nothing but the current
// SA. Type 2 expects 0x6000, which is the 0x2000 of type 1 plus 0x4000.
TEST_F(TxOffloadTest, IpSecContextsTakeTheCurrentSasProtocol) {
  const struct {
    std::string name;
    UINT32 protocol;
    UINT32 bits;
  } cases[] = {{"AH", 0, 0}, {"ESP authenticated", 1, 0x2000}, {"ESP encrypted", 2, 0x6000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two SAs keep type 0, so reading the wrong entry would lose the expected bits in
    // both ESP cases, and the index check of 2 catches it for AH.
    SetSas({Sa(), Sa(), Sa(c.protocol)}, 2);
    Enable(HWX_OFFLOAD_IPSEC, TcpContext());
    const Posted posted = Send(MakeFrame(kFrameBytes, 2));
    ASSERT_TRUE(posted.context.has_value());
    EXPECT_EQ((*posted.context)[1], 2u);
    EXPECT_EQ((*posted.context)[2], kKind | 0x400 | 0x800 | 6 | c.bits);
    EXPECT_EQ(posted.data[3], 0x400 | kPayload);
  }
}

// A refused offload must not stop the frame: the set-up reports not implemented and Send still
// succeeds with a single legacy descriptor.
TEST_F(TxOffloadTest, ALegacyQueueRefusesAndTheFrameGoesWithoutAContext) {
  ASSERT_EQ(HwxSetTxDescriptorType(handle_, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetCurrentTxQueue(handle_, 0), HWX_STATUS_SUCCESS);
  Enable(HWX_OFFLOAD_TSO, TcpContext());
  HWX_GENERIC_DESCRIPTOR data{};
  HWX_GENERIC_DESCRIPTOR context{};
  BOOLEAN used = FALSE;
  EXPECT_EQ(_HwxMerxSetupHwOffloadInDesc(handle_, 0, &data, &context, &used),
            HWX_STATUS_NOT_IMPLEMENTED);
  // The flag comes back TRUE although the call refused and wrote neither descriptor, so it cannot
  // serve as proof that a context was filled; the status has to be checked.
  EXPECT_EQ(used, TRUE);
  EXPECT_EQ(data.HighPart.QuadPart | context.HighPart.QuadPart, 0u) << "untouched";
  const Posted posted = Send(MakeFrame(kFrameBytes, 3));
  EXPECT_FALSE(posted.context.has_value());
  EXPECT_EQ(posted.data[2], 0x0B000000 | kFrameBytes);
}

// Calls the set-up functions one by one, with no offload enabled, so what they do here does not
// depend on EnabledOffload. Which descriptor is mandatory differs: IPsec needs the context, while
// CM tag, MACsec and time stamp need the data descriptor.
TEST_F(TxOffloadTest, SingleSetUpsRefuseTheFirstGenerationAndMissingDescriptors) {
  HWX_GENERIC_DESCRIPTOR d{};
  HWX_GENERIC_DESCRIPTOR c{};
  Enable(0, TcpContext());
  EXPECT_EQ(_HwxMerxSetupIpSecInDesc(handle_, 0, &d, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxSetupCmTagOffloadInDesc(handle_, 0, nullptr, &c), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxSetupMacSecInDesc(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxMerxSetupTimeSyncInDesc(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // SCTP accepts a missing data descriptor and still fills the context. The bit 0x1000 appears
  // although the packet context names layer-4 type 1, so it comes from the set-up itself.
  EXPECT_EQ(_HwxMerxSetupSctpCrcOffloadInDesc(handle_, 0, nullptr, &c), HWX_STATUS_SUCCESS);
  EXPECT_EQ(c.HighPart.LowDword, kKind | 0x1000 | 0x400);
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T311;
  // Both descriptors are cleared so that the following checks see what the T311 calls write and
  // not leftovers of the SCTP call.
  c = {};
  d = {};
  EXPECT_EQ(_HwxMerxSetupCmTagOffloadInDesc(handle_, 0, &d, &c), HWX_STATUS_NOT_IMPLEMENTED);
  // A refusal can leave the context partly written, so a caller must not take an unchanged context
  // for granted after an error.
  EXPECT_EQ(c.HighPart.LowDword, kKind) << "the context still gets its kind";
  EXPECT_EQ(d.HighPart.HighDword, 0u);
  for (const auto& setup : {_HwxMerxSetupSctpCrcOffloadInDesc, _HwxMerxSetupFcoeCrcOffloadInDesc,
                            _HwxMerxSetupIpSecInDesc})
    EXPECT_EQ(setup(handle_, 0, &d, &c), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxMerxSetupMacSecInDesc(handle_, 0, &d), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxMerxSetupTimeSyncInDesc(handle_, 0, &d), HWX_STATUS_NOT_IMPLEMENTED);
  // A VF is told apart from T311 here: IPsec is refused on both, but the MACsec set-up succeeds on
  // a VF.
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_VF;
  EXPECT_EQ(_HwxMerxSetupIpSecInDesc(handle_, 0, &d, &c), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxMerxSetupMacSecInDesc(handle_, 0, &d), HWX_STATUS_SUCCESS);
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
}

// ---------------------------------------------------------------------------
// Through MAC loopback.

constexpr UINT32 kCheckBoth = t312::kRxCheckIpv4Checksum | t312::kRxCheckLayer4Checksum;

// Derives the offload context from the same spec that builds the frame, so the two cannot
// disagree. IPv4 with TCP gives packet type 0x12 and IPv6 with UDP gives 0x24; any layer 4 other
// than TCP is treated as UDP.
HWX_PACKET_CONTEXT_INFO ContextOf(const testframes::Spec& spec, UINT32 mss) {
  HWX_PACKET_CONTEXT_INFO context{};
  context.PacketType = static_cast<UINT16>((spec.ip == Ip::kV4 ? 0x02 : 0x04) |
                                           (spec.layer4 == Layer4::kTcp ? 0x10 : 0x20));
  context.MacLength = testframes::kEthernetBytes;
  context.IpHeaderLength = static_cast<UINT16>(testframes::IpHeaderBytes(spec.ip));
  context.IpPacketType = spec.ip == Ip::kV4 ? 1 : 0;
  context.L4HeaderLength = static_cast<UINT16>(testframes::Layer4HeaderBytes(spec.layer4));
  context.L4PacketType = spec.layer4 == Layer4::kTcp ? 1 : 0;
  context.Mss = mss;
  // The cast keeps 16 bits, so a payload above 65535 bytes would wrap.
  context.PayLength = static_cast<UINT16>(spec.payload);
  return context;
}

// The frame is built without valid checksums, so the valid ones in the received segments must have
// been written during segmentation.
TEST_F(TxOffloadTest, ATsoFrameArrivesAsItsSegmentsWithValidChecksums) {
  SetRegister(handle_, MERX_RXCSUM, kCheckBoth);
  const testframes::Spec spec{Ip::kV4, Layer4::kTcp, 1400};
  Enable(HWX_OFFLOAD_TSO, ContextOf(spec, 500));
  std::vector<UINT8> frame = testframes::Build(spec);
  ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(),
                                             static_cast<UINT32>(frame.size()), kTimeout, nullptr),
            HWX_STATUS_SUCCESS);
  Wait(1);
  // 1400 payload bytes at an MSS of 500 make segments of 500, 500 and 400. Each repeats the 14 +
  // 20 + 20 = 54 header bytes, giving frames of 554, 554 and 454 bytes in that order.
  for (const size_t carried : {500u, 500u, 400u}) {
    const Got got = Receive();
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.flags, 1u) << "end of packet, no checksum error";
    EXPECT_EQ(got.bytes.size(), 54 + carried);
    EXPECT_EQ(testframes::IpChecksumHolds(got.bytes), true);
    EXPECT_EQ(testframes::Layer4ChecksumHolds(got.bytes), true);
  }
  // An empty queue proves that there was no fourth segment.
  EXPECT_EQ(Receive().status, HWX_STATUS_RESOURCE_UNAVAILABLE);
}

TEST_F(TxOffloadTest, ChecksumOffloadAndCorruptedChecksumsThroughLoopback) {
  SetRegister(handle_, MERX_RXCSUM, kCheckBoth);
  // The last two rows tell the error flags apart: with the IPv4 checksum offloaded 0x20 remains,
  // so that bit stands for layer 4 and 0x40 for the IPv4 header.
  const struct {
    std::string name;
    testframes::Spec spec;
    UINT32 offloads;
    UINT32 flags;
  } cases[] = {
      {"offloaded IPv4 and TCP",
       {Ip::kV4, Layer4::kTcp},
       HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM,
       0x1},
      {"offloaded UDP of IPv6", {Ip::kV6, Layer4::kUdp}, HWX_OFFLOAD_UDP_TX_CHECKSUM, 0x1},
      {"no offload: both checksums wrong", {Ip::kV4, Layer4::kTcp}, 0, 0x1 | 0x20 | 0x40},
      {"IPv4 header only", {Ip::kV4, Layer4::kTcp}, HWX_OFFLOAD_IPV4_TX_CHECKSUM, 0x1 | 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Enable(c.offloads, ContextOf(c.spec, 0));
    std::vector<UINT8> frame = testframes::Build(c.spec);
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(
                  handle_, 0, frame.data(), static_cast<UINT32>(frame.size()), kTimeout, nullptr),
              HWX_STATUS_SUCCESS);
    Wait(1);
    const Got got = Receive();
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    EXPECT_EQ(got.flags, c.flags);
    // Bytes are compared where all checksums were offloaded. The other rows arrive with at least
    // one wrong checksum and would differ from the reference frame.
    if (c.offloads != 0 && c.flags == 1) {
      EXPECT_EQ(got.bytes, testframes::BuildWithChecksums(c.spec));
    }
  }
}

TEST_F(TxOffloadTest, RssTypeThreeAddsItsFlagsAndStoresTheHash) {
  ASSERT_EQ(_HwxMerxSetupRss(handle_, TRUE), HWX_STATUS_SUCCESS);
  // The 32 registers from 0x5C00 to 0x5C7C are cleared after the RSS set-up, so that its entries
  // cannot steer the frame away from queue 0, the one Receive reads.
  for (UINT32 i = 0; i < 32; ++i) SetRegister(handle_, 0x5C00 + 4 * i, 0);  // all to queue 0
  Enable(0, {});
  testframes::Spec spec{Ip::kV6, Layer4::kTcp, 60};
  spec.sourceAddress = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  spec.destinationAddress = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  std::vector<UINT8> frame = testframes::BuildWithChecksums(spec);
  ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle_, 0, frame.data(),
                                             static_cast<UINT32>(frame.size()), kTimeout, nullptr),
            HWX_STATUS_SUCCESS);
  Wait(1);
  const Got got = Receive();
  ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
  EXPECT_EQ(got.flags, 0x1u | 0x1800000u);
  // In an IPv6 frame the source address starts at 14 + 8 = 22 and the destination ends at 14 + 40
  // = 54, where the TCP ports begin. The hash input is thus 32 + 4 = 36 bytes, in the order they
  // have on the wire.
  std::vector<uint8_t> input(frame.begin() + 22, frame.begin() + 54);  // both addresses
  input.insert(input.end(), frame.begin() + 54, frame.begin() + 58);   // both ports
  // Receiving stores the hash in the adapter as a side effect, so this check has to follow the
  // Receive call.
  EXPECT_EQ(adapter().RssInfo.CurrentRssHash,
            hwxsim::ToeplitzHash(std::span(HwxRssRandomKey, HWX_RSS_KEY_SIZE), input));
}

TEST_F(TxOffloadTest, IpSecAndMacSecFramesCarryTheEnginesFlags) {
  // The single SA has SPI 0x100, which the first ESP frame uses. The second frame differs from it
  // in the SPI alone, so a missing 0x10000 there shows that the lookup takes the SPI into account.
  SetSas({Sa(2, 0xC0A80702, 0x100)});
  ASSERT_EQ(_HwxMerxSetupIpSecOffload(handle_, FALSE, TRUE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxMerxSetupMacSecOffload(handle_, TRUE, TRUE), HWX_STATUS_SUCCESS);
  // The frames leave as built (the transmit side's SecTAG off): only the
  // receive engines' marks are looked at.
  SetRegister(handle_, MERX_LSECTXCTRL, Register(handle_, MERX_LSECTXCTRL) & ~MERX_LSECTXCTRL_MODE);
  Enable(0, {});
  testframes::Spec esp{Ip::kV4, Layer4::kEsp, 40};
  esp.spi = 0x100;
  testframes::Spec otherSpi = esp;
  otherSpi.spi = 0x101;
  std::vector<UINT8> macsec = MakeFrame(80, 4);
  // Bytes 12 and 13 are the EtherType, and 0x88E5 is the one of MACsec. The rest of the frame is
  // ordinary test data.
  macsec[12] = 0x88;
  macsec[13] = 0xE5;
  const struct {
    std::string name;
    std::vector<UINT8> frame;
    UINT32 flags;
  } cases[] = {
      {"ESP of the SA", testframes::Build(esp), 0x1 | 0x10000},
      {"ESP of another SPI", testframes::Build(otherSpi), 0x1},
      {"MACsec", macsec, 0x1 | 0x1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT8> frame = c.frame;
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(
                  handle_, 0, frame.data(), static_cast<UINT32>(frame.size()), kTimeout, nullptr),
              HWX_STATUS_SUCCESS);
    Wait(1);
    const Got got = Receive();
    ASSERT_EQ(got.status, HWX_STATUS_SUCCESS);
    // The receive checks' status bits (IPv4 and layer-4 checksums computed)
    // are not what this test looks at.
    constexpr UINT32 kChecksumsComputed = 0x60;
    EXPECT_EQ(got.flags & ~kChecksumsComputed, c.flags);
  }
}

// ---------------------------------------------------------------------------
// Receive checks on hand-made descriptors.

HWX_GENERIC_DESCRIPTOR RxDescriptor(UINT32 dword0, UINT32 dword1, UINT32 dword2) {
  // Dword 3 stays zero; the checks under test get their input from the three given here, with the
  // status bits in dword 2.
  HWX_GENERIC_DESCRIPTOR d{};
  d.LowPart.LowDword = dword0;
  d.LowPart.HighDword = dword1;
  d.HighPart.LowDword = dword2;
  return d;
}

TEST_F(TxOffloadTest, ReceiveChecksDecodeTheSecurityAndRssStatus) {
  using Check = HWX_STATUS (*)(HWX_ADAPTER_HANDLE, UINT32, HWX_GENERIC_DESCRIPTOR*, UINT32*);
  // Status 0x20003 has bit 17 set, without which the MACsec check reports the feature as not
  // enabled. The second IPsec row sets bits 27 and 28 together and expects the flag 0x20000, so
  // bit 27 takes precedence there; bit 28 alone gives 0x40000.
  const struct {
    std::string name;
    Check check;
    HWX_GENERIC_DESCRIPTOR d;
    HWX_MAC_TYPE type;
    HWX_STATUS status;
    UINT32 flags;
  } cases[] = {
      {"IPsec ok", _HwxMerxCheckIpSecInRxDesc, RxDescriptor(0x1000, 0, 0x20003),
       HWX_MAC_TYPE_MERX_T312, 0, 0x10000},
      {"IPsec bit 27", _HwxMerxCheckIpSecInRxDesc, RxDescriptor(0x2000, 0, 0x18020003),
       HWX_MAC_TYPE_MERX_T312, 0, 0x20000},
      {"IPsec bit 28", _HwxMerxCheckIpSecInRxDesc, RxDescriptor(0x3000, 0, 0x10020003),
       HWX_MAC_TYPE_MERX_T314, 0, 0x40000},
      {"IPsec without its packet type", _HwxMerxCheckIpSecInRxDesc, RxDescriptor(0, 0, 0x20003),
       HWX_MAC_TYPE_MERX_T312, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"IPsec on T311", _HwxMerxCheckIpSecInRxDesc, RxDescriptor(0x1000, 0, 0x20003),
       HWX_MAC_TYPE_MERX_T311, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"MACsec ok", _HwxMerxCheckWiresafeInRxDesc, RxDescriptor(0, 0, 0x20003),
       HWX_MAC_TYPE_MERX_T315, 0, 0x1000},
      {"MACsec bit 27", _HwxMerxCheckWiresafeInRxDesc, RxDescriptor(0, 0, 0x08020003),
       HWX_MAC_TYPE_MERX_T312, 0, 0x2000},
      {"MACsec bit 28", _HwxMerxCheckWiresafeInRxDesc, RxDescriptor(0, 0, 0x10020003),
       HWX_MAC_TYPE_MERX_T312, 0, 0x4000},
      {"MACsec without bit 17", _HwxMerxCheckWiresafeInRxDesc, RxDescriptor(0, 0, 0x3),
       HWX_MAC_TYPE_MERX_T312, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"MACsec on a VF", _HwxMerxCheckWiresafeInRxDesc, RxDescriptor(0, 0, 0x20003),
       HWX_MAC_TYPE_MERX_VF, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"RSS type 3", _HwxMerxCheckRssInRxDesc, RxDescriptor(3, 0xCAFEF00D, 0x3),
       HWX_MAC_TYPE_MERX_T312, 0, 0x1800000},
      {"RSS type 0", _HwxMerxCheckRssInRxDesc, RxDescriptor(0, 0xCAFEF00D, 0x3),
       HWX_MAC_TYPE_MERX_T312, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
  };
  // The row is copied because the checks take a pointer to a descriptor that is not const.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    adapter().HwxMacType = c.type;
    // Cleared for each row so that a hash left by an earlier one cannot pass. Afterwards
    // 0xCAFEF00D may be found just for RSS type 3; type 0 carries the same dword and must not
    // store it.
    adapter().RssInfo.CurrentRssHash = 0;
    UINT32 flags = 0;
    EXPECT_EQ(c.check(handle_, 0, &c.d, &flags), c.status);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(adapter().RssInfo.CurrentRssHash, c.flags == 0x1800000 ? 0xCAFEF00Du : 0u);
  }
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
}

// ---------------------------------------------------------------------------
// Controller switches.

TEST_F(TxOffloadTest, TheSwitchesSetTheirBitsAndWait) {
  const struct {
    std::string name;
    std::function<HWX_STATUS(HWX_ADAPTER_HANDLE)> call;
    HWX_MAC_TYPE type;
    UINT32 bits;  // of the MAC control; 0: nothing written
  } cases[] = {
      {"TSO", _HwxMerxEnableTsoOffloadMode, HWX_MAC_TYPE_MERX_T312, 0x401},
      {"checksums", _HwxMerxEnableTxChecksumOffloadMode, HWX_MAC_TYPE_MERX_T312, 0x1},
      {"FCoE CRC on", [](HWX_ADAPTER_HANDLE h) { return _HwxMerxSetupFcoeCrcOffload(h, TRUE); },
       HWX_MAC_TYPE_MERX_T312, 0x1},
      {"FCoE CRC off", [](HWX_ADAPTER_HANDLE h) { return _HwxMerxSetupFcoeCrcOffload(h, FALSE); },
       HWX_MAC_TYPE_MERX_T312, 0},
      {"FCoE CRC on T311",
       [](HWX_ADAPTER_HANDLE h) { return _HwxMerxSetupFcoeCrcOffload(h, TRUE); },
       HWX_MAC_TYPE_MERX_T311, 0},
      {"RSC off", [](HWX_ADAPTER_HANDLE h) { return _HwxMerxEnableRscOffloadMode(h, FALSE); },
       HWX_MAC_TYPE_MERX_T312, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 0x8000 shows that a switch adds its bits and keeps the others: TSO must end at
    // 0x8401.
    SetRegister(handle_, MERX_HLREG0, 0x8000);
    adapter().HwxMacType = c.type;
    // Cleared after the register is preset, so that the preset cannot count as a write of the
    // switch. A row with bits 0 then demands no write at all, which the register value alone could
    // not show.
    machine_.log().Clear();
    const UINT64 before = Now();
    EXPECT_EQ(c.call(handle_), HWX_STATUS_SUCCESS);
    adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
    EXPECT_EQ(Register(handle_, MERX_HLREG0), 0x8000 | c.bits);
    EXPECT_EQ(Writes(MERX_HLREG0).size(), c.bits != 0 ? 1u : 0u);
    if (c.bits != 0) {
      // Now counts in nanoseconds, so 10000000 is the 10 ms a switch must let pass after its
      // write.
      EXPECT_GE(Now() - before, 10000000u) << "10 ms";
    }
  }
}

TEST_F(TxOffloadTest, TheRscSwitchMasksInterruptsAndSetsItsRegisters) {
  // The start values make each change visible: RSC_DBU begins cleared, and RXDMACTL begins at 0xFF
  // so that the loss of bit 7 shows as 0x7F.
  SetRegister(handle_, MERX_RSC_DBU, MERX_RSC_DBU_CLEARED);
  SetRegister(handle_, MERX_RXDMACTL, 0xFF);
  SetRegister(handle_, MERX_HLREG0, 0);
  ASSERT_EQ(_HwxMerxEnableRscOffloadMode(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_RSC_INT_CONTROL) & 0x80, 0x80u);
  EXPECT_EQ(Register(handle_, MERX_RSCCTL0) & 1, 1u);
  EXPECT_EQ(Register(handle_, MERX_RSC_DBU), MERX_RSC_DBU_ON);
  EXPECT_EQ(Register(handle_, MERX_HLREG0), 0x2u);
  EXPECT_EQ(Register(handle_, MERX_SRRCTL(0)) & 0x02000000, 0x02000000u);
  EXPECT_EQ(Register(handle_, MERX_RXDMACTL), 0x7Fu);
  EXPECT_EQ(Register(handle_, MERX_PSRTYPE(0)) & 0x110, 0x110u);
  // The mask is still zero after the call has returned, so a caller that needs interrupts has to
  // enable them again itself.
  EXPECT_EQ(Register(handle_, t312::kInterruptMaskSet), 0u) << "interrupts masked";

  // Off, queue 0 coalesces no more; the rest stays as it was.
  ASSERT_EQ(_HwxMerxEnableRscOffloadMode(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_RSCCTL0) & 1, 0u);
  // Switching off is not the reverse of switching on: the queue's enable bit goes, while RSC_DBU
  // keeps its value for on.
  EXPECT_EQ(Register(handle_, MERX_RSC_DBU), MERX_RSC_DBU_ON);
}

}  // namespace
}  // namespace offload
}  // namespace datapathtest
