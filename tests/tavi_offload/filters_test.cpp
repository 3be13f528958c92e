// The 1G receive switches, receive-address entries and pools, and the
// transmit offload contexts, on simulated cards through module 0.
#include <gtest/gtest.h>

#include <iterator>

#include "module0/tavi_offload.h"
#include "tavidatapathtest.h"

namespace tavidatapathtest {
namespace {

using FiltersTest = TaviDataPathTest;

constexpr UINT16 kT108Device = 0x1938;  // type 13
constexpr UINT32 kRctl = 0x100;
constexpr UINT32 kRxChecksum = 0x5000;

TEST_F(FiltersTest, VlanFilteringAcceptsTheFixedPatternAndDisablingClearsIt) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  // Bit 19 is set by hand first, so that the value 1 expected in bits 18 and 19 proves that
  // enabling clears it and not merely that it was never on.
  SetRegister(handle, kRctl, Register(handle, kRctl) | 1u << 19);
  ASSERT_EQ(HwxSetupVlanFiltering(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x0) >> 30 & 1, 1u);
  EXPECT_EQ(Register(handle, kRctl) >> 18 & 3, 1u) << "filter on, canonical check off";
  // The ids sit on both sides of the pattern's edges. Taken in groups of 32, 1 and 31 fall in the
  // first group and are accepted, 40 is in the second and refused, and 4064 = 127 * 32 opens the
  // last group: it is refused while its neighbour 4065 is accepted.
  const struct {
    UINT32 id;
    BOOLEAN enabled;
  } ids[] = {{1, TRUE}, {40, FALSE}, {4064, FALSE}, {4065, TRUE}, {4095, TRUE}, {31, TRUE}};
  for (const auto& c : ids) EXPECT_EQ(HwxIsVlanIdEnabled(handle, c.id), c.enabled) << c.id;
  ASSERT_EQ(HwxSetupVlanFiltering(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x0) >> 30 & 1, 0u);
  EXPECT_EQ(Register(handle, kRctl) >> 18 & 1, 0u);
  // Id 1 answered TRUE above, so FALSE here shows that disabling reaches the ids as well as the
  // two switch bits.
  EXPECT_EQ(HwxIsVlanIdEnabled(handle, 1), FALSE);
}

TEST_F(FiltersTest, PromiscuousModesAndBadPacketsSetTheirReceiveControlBits) {
  HWX_ADAPTER_HANDLE handle = Build(kT121);
  ASSERT_NE(handle, nullptr);
  // Each mode replaces the one before it: 2 after 1 must leave bit 4 alone, without bit 3. Mode 7
  // combines all three, 0x8 + 0x10 + 0x8000 = 0x8018, and the closing 0 proves that they are taken
  // away again.
  const struct {
    UINT32 mode;
    UINT32 bits;  // RCTL bits 3, 4 and 15
  } cases[] = {{0, 0}, {1, 1u << 3}, {2, 1u << 4}, {4, 1u << 15}, {7, 0x8018}, {0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(HwxSetPromiscuousMode(handle, static_cast<HWX_PROMISCUOUS_MODE>(c.mode)),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, kRctl) & 0x8018, c.bits) << c.mode;
  }
  ASSERT_EQ(HwxSetStoreBadPacket(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kRctl) >> 2 & 1, 1u);
  ASSERT_EQ(HwxSetStoreBadPacket(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kRctl) >> 2 & 1, 0u);
}

TEST_F(FiltersTest, PoolClassificationPutsEachEntryIntoItsPoolAsTheTypeKeepsIt) {
  // With bitPerPool the entry's pool field holds one bit for the pool, otherwise the pool's
  // number. Entry 11 of 8 pools belongs to pool 3 and reads 8; entry 5 of 4 pools belongs to pool
  // 1 and reads 1.
  struct Case {
    UINT16 device;
    UINT32 pools;
    bool bitPerPool;
  };
  // The T122's 24 entries reach past 16, where they move to 0x54E0.
  const Case cases[] = {{kT121, 4, false}, {kT122, 8, true}};
  // Both cards are added before the single Start, and case i sits at bus 3 + i, which Open relies
  // on below.
  for (UINT32 i = 0; i < std::size(cases); ++i) AddCard(cases[i].device, 3 + i);
  Start();
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << std::hex << c.device);
    HWX_ADAPTER_HANDLE handle = Open(3 + i);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(HwxSetHwMacAddressPacketClassification(handle, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, 0x5818) & 7, 3u);
    const UINT32 entries = HwxGetNumberOfRarEntries(handle);
    // The loop runs over as many entries as the library reports, so a count that is too small must
    // fail here instead of quietly shortening the check.
    ASSERT_GE(entries, 16u);
    for (UINT32 entry = 0; entry < entries; ++entry) {
      // This is the high half of the entry, 4 bytes above the low one. Taking off 16 * 8 lets the
      // same 8 * entry serve the second range: entry 16 gives 0x54E4 and entry 23 gives 0x551C.
      const UINT32 high = Register(handle, (entry < 16 ? 0x5404 : 0x54E4 - 16 * 8) + 8 * entry);
      const UINT32 pool = entry % c.pools;
      EXPECT_EQ(high >> 31, 1u) << entry;
      EXPECT_EQ(high >> 18 & 0xFF, c.bitPerPool ? 1u << pool : pool) << entry;
      UINT8 address[6];
      // Starts at a value that is no pool here, so a call that succeeds without filling it in is
      // noticed. The expected result is the plain pool number on both types, whichever way the
      // register keeps it.
      UINT64 vind = 99;
      BOOLEAN valid = FALSE;
      ASSERT_EQ(HwxGetRarEntry(handle, entry, address, &vind, &valid), HWX_STATUS_SUCCESS);
      EXPECT_EQ(vind, pool) << entry;
      EXPECT_EQ(valid, TRUE);
    }
    UINT8 address[6];
    UINT64 vind = 0;
    BOOLEAN valid = FALSE;
    // Entries count from 0, so the count itself is the first index out of range and must be
    // refused.
    EXPECT_EQ(HwxGetRarEntry(handle, entries, address, &vind, &valid), 1u);
    ASSERT_EQ(HwxSetHwMacAddressPacketClassification(handle, FALSE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Register(handle, 0x5818) & 7, 0u);
  }
}

TEST_F(FiltersTest, TheOffloadSwitchTurnsReceiveChecksumsOnAndOffAndRefusesWhatItMust) {
  AddCard(kT123, 3);
  AddCard(kT108Device, 4);
  AddCard(kT122, 5);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(3);
  ASSERT_NE(handle, nullptr);
  // The register and the recorded offloads both start empty, which is what allows the exact
  // comparison with 0x300 below.
  SetRegister(handle, kRxChecksum, 0);
  adapter(handle).OffloadInfo.EnabledOffload = HWX_OFFLOAD_CAPABILITIES_NONE;
  const auto v4tcp = static_cast<HWX_OFFLOAD_CAPABILITIES>(HWX_OFFLOAD_IPV4_RX_CHECKSUM |
                                                           HWX_OFFLOAD_TCP_RX_CHECKSUM);
  ASSERT_EQ(_HwxTaviSetOffloadMode(handle, v4tcp), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kRxChecksum), 0x300u);
  // The test records the enabled set itself before the next call, so that changing to IPv6 alone
  // has something to switch off: 0x300 must go and only 0x400 remain.
  adapter(handle).OffloadInfo.EnabledOffload = v4tcp;
  ASSERT_EQ(_HwxTaviSetOffloadMode(handle, HWX_OFFLOAD_IPV6_RX_CHECKSUM), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, kRxChecksum), 0x400u);
  // TSO is a transmit offload, so its effect is looked for in register 0x400 and not in the
  // receive checksum register.
  ASSERT_EQ(_HwxTaviSetOffloadMode(handle, HWX_OFFLOAD_TSO), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle, 0x400) >> 3 & 1, 1u);

  HWX_ADAPTER_HANDLE old = Open(4);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(_HwxTaviSetOffloadMode(old, HWX_OFFLOAD_TSO), HWX_STATUS_FEATURE_NOT_SUPPORTED);

  HWX_ADAPTER_HANDLE t122 = Open(5);
  ASSERT_NE(t122, nullptr);
  adapter(t122).OffloadInfo.EnabledOffload = HWX_OFFLOAD_CAPABILITIES_NONE;
  EXPECT_EQ(_HwxTaviSetOffloadMode(
                t122, static_cast<HWX_OFFLOAD_CAPABILITIES>(HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_TSO)),
            HWX_STATUS_SUCCESS);
  // Back to no offloads, so that both requests start from the same state and the refusal can only
  // come from pairing IPsec with MACsec; IPsec with TSO was accepted just above.
  adapter(t122).OffloadInfo.EnabledOffload = HWX_OFFLOAD_CAPABILITIES_NONE;
  EXPECT_EQ(_HwxTaviSetOffloadMode(t122, static_cast<HWX_OFFLOAD_CAPABILITIES>(
                                             HWX_OFFLOAD_IPSEC | HWX_OFFLOAD_MACSEC)),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
}

// A TSO packet: 14-byte MAC header, 20-byte IP and TCP headers.
HWX_PACKET_CONTEXT_INFO TsoContext() {
  HWX_PACKET_CONTEXT_INFO p{};
  // The 0x10 part marks TCP: the dispatcher test drops it to 0x1 to get a packet without TCP.
  p.PacketType = 0x11;
  p.MacLength = 14;
  p.IpHeaderLength = 20;
  p.IpPacketType = 1;
  p.L4HeaderLength = 20;
  p.L4PacketType = 1;
  p.Mss = 1460;
  p.PayLength = 3000;
  // Counted from the start of the IP header, unlike the two TCP values, which count from the start
  // of the packet: 14 + 20 = 34 for the TCP header and 34 + 16 = 50 for its checksum field.
  p.Ipv4ChecksumOffset = 10;
  p.TcpChecksumStart = 34;
  p.TcpChecksumOffset = 50;
  return p;
}

TEST_F(FiltersTest, ContextsCarryTheHeaderLengthsAndTheSegmentSize) {
  AddCard(kT111, 3);
  AddCard(kT123, 4);
  Start();
  const auto tso = static_cast<HWX_OFFLOAD_CAPABILITIES>(
      HWX_OFFLOAD_TSO | HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_IPV4_TX_CHECKSUM);

  HWX_ADAPTER_HANDLE t111 = Open(3);
  ASSERT_NE(t111, nullptr);
  // The builder takes the enabled offloads and the packet's layout from the adapter, not from its
  // arguments, so both must be in place before the call.
  adapter(t111).OffloadInfo.EnabledOffload = tso;
  adapter(t111).PacketContextInfo = TsoContext();
  HWX_GENERIC_DESCRIPTOR data{};
  HWX_GENERIC_DESCRIPTOR context{};
  BOOLEAN used = FALSE;
  ASSERT_EQ(_HwxTaviSetupTxOffloadInDesc(t111, 0, &data, &context, &used), HWX_STATUS_SUCCESS);
  EXPECT_EQ(used, TRUE);
  // All three headers together, 14 + 20 + 20 = 54; the payload length of 3000 in the other word
  // leaves them out.
  EXPECT_EQ(context.HighPart.HighDword >> 8 & 0xFF, 54u) << "header length";
  EXPECT_EQ(context.HighPart.HighDword >> 16, 1460u);
  // The offset is now counted from the packet's start, 14 + 10 = 24, and the end is the last byte
  // of the IP header, 14 + 20 - 1 = 33, not the first one after it.
  EXPECT_EQ(context.LowPart.LowDword, 14u | 24u << 8 | 33u << 16) << "IP start, offset, end";
  EXPECT_EQ(context.LowPart.HighDword, 34u | 50u << 8);
  EXPECT_EQ(context.HighPart.LowDword, 0x27000000u | 3000u) << "TCP, IPv4, context, TSO";
  EXPECT_EQ(data.HighPart.LowDword, 0x2F100000u);
  EXPECT_EQ(data.HighPart.HighDword >> 8 & 0xFF, 3u);

  HWX_ADAPTER_HANDLE t123 = Open(4);
  ASSERT_NE(t123, nullptr);
  adapter(t123).OffloadInfo.EnabledOffload = tso;
  adapter(t123).PacketContextInfo = TsoContext();
  // Cleared because whole words are compared below, and anything left from the T111's descriptors
  // would show up in them.
  data = {};
  context = {};
  used = FALSE;
  ASSERT_EQ(_HwxTaviSetupTxOffloadInDesc(t123, 0, &data, &context, &used), HWX_STATUS_SUCCESS);
  EXPECT_EQ(used, TRUE);
  // This layout packs lengths instead of offsets: the IP header's 20 in the low bits, the MAC
  // header's 14 from bit 9. The TCP header's 20 and the segment size follow in the high word.
  EXPECT_EQ(context.LowPart.LowDword, 20u | 14u << 9);
  EXPECT_EQ(context.HighPart.LowDword, 0x20200000u | 1u << 10 | 1u << 11);
  EXPECT_EQ(context.HighPart.HighDword, 20u << 8 | 1460u << 16);
  EXPECT_EQ(data.HighPart.LowDword, 1u << 31 | 1u << 25);
  // The payload length moves into the data descriptor here, from bit 14 up, while the T111 keeps
  // it in the context.
  EXPECT_EQ(data.HighPart.HighDword, 3u << 8 | 3000u << 14);
}

TEST_F(FiltersTest, BuildersRefuseTheTypesTheyDoNotServe) {
  AddCard(kT111, 3);
  AddCard(kT122, 4);
  Start();
  HWX_ADAPTER_HANDLE t111 = Open(3);
  HWX_ADAPTER_HANDLE t122 = Open(4);
  ASSERT_NE(t111, nullptr);
  ASSERT_NE(t122, nullptr);
  HWX_GENERIC_DESCRIPTOR data{};
  HWX_GENERIC_DESCRIPTOR context{};
  BOOLEAN used = FALSE;
  // The two builders divide the types between them: the T111 is refused by the advanced one, the
  // T122 by the extended one.
  EXPECT_EQ(_HwxTaviSetupAdvDescTxOffload(t111, 0, &data, &context, &used),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxTaviSetupExtDescTxOffload(t122, 0, &data, &context), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxTaviSetupIpSecInDesc(t111, 0, &data, &context), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxTaviSetupIpSecInDesc(t122, 0, nullptr, &context), 1u);
  EXPECT_EQ(_HwxTaviSetupCmTagOffloadInDesc(t111, 0, &data, &context), HWX_STATUS_NOT_IMPLEMENTED);
  // The refused call has still written to the context. The exact match also shows that the
  // refusals before it left no bits there, since they were given the same descriptor.
  EXPECT_EQ(context.HighPart.LowDword, 0x20200000u) << "the context marker on every type";
  EXPECT_EQ(_HwxTaviSetupTimeSyncInDesc(t111, 0, &data, &context), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxTaviSetupMacSecInDesc(t111, 0, &data, &context), HWX_STATUS_NOT_IMPLEMENTED);

  // The T122's IPsec context: the SA index and ESP.
  HWX_IPSEC_SA_INFO sa[2] = {};
  sa[1].ProtocolType = 2;
  // The adapter borrows a table on this test's stack, so its own pointer is kept to be put back
  // after the call.
  HWX_IPSEC_SA_INFO* const saved = adapter(t122).IpSecInfo.SaInfo;
  adapter(t122).IpSecInfo.SaInfo = sa;
  // Selects sa[1]; the same 1 comes back as the index in the context's word below.
  adapter(t122).IpSecInfo.CurrentSa = 1;
  adapter(t122).PacketContextInfo = TsoContext();
  adapter(t122).PacketContextInfo.EspTrailerLength = 18;
  data = {};
  context = {};
  ASSERT_EQ(_HwxTaviSetupIpSecInDesc(t122, 0, &data, &context), HWX_STATUS_SUCCESS);
  adapter(t122).IpSecInfo.SaInfo = saved;
  EXPECT_EQ(data.HighPart.HighDword, 1u << 10);
  EXPECT_EQ(context.LowPart.HighDword, 1u);
  // Bits 10 and 11 are the ones the T123's TSO context carries for the same packet, bits 13 and 14
  // are the IPsec part, and the low bits hold the trailer length of 18.
  EXPECT_EQ(context.HighPart.LowDword, 0x20200000u | 3u << 10 | 3u << 13 | 18u);
}

TEST_F(FiltersTest, TheTwoPrioritySetUpProgramsTheBuffersOnlyOnTheT122) {
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  ASSERT_NE(handle, nullptr);
  // Starts at 0, so the 2 below must have come from the call.
  UINT32 priorities = 0;
  ASSERT_EQ(_HwxTaviSetHwDceArbiterConfiguration(handle, TRUE, &priorities), HWX_STATUS_SUCCESS);
  EXPECT_EQ(priorities, 2u);
  EXPECT_EQ(Register(handle, 0x3404), 0x00140014u);
  EXPECT_EQ(Register(handle, 0x2404), 0x00200020u);
  EXPECT_EQ(Register(handle, 0x18) >> 29 & 1, 1u);
  EXPECT_EQ(Register(handle, 0x5818) & 1, 1u);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle), 8u);
  EXPECT_EQ(HwxGetTxDescriptorType(handle), HWX_DESC_ADVANCED);
  // Receiving moves back from queue 8 to queue 0 when the set-up is switched off.
  ASSERT_EQ(_HwxTaviSetHwDceArbiterConfiguration(handle, FALSE, &priorities), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetCurrentRxQueue(handle), 0u);
}

TEST_F(FiltersTest, TheDispatcherSkipsLegacyQueuesAndBuildsTheEnabledOffloads) {
  HWX_ADAPTER_HANDLE handle = Build(kT122);
  ASSERT_NE(handle, nullptr);
  adapter(handle).OffloadInfo.EnabledOffload = static_cast<HWX_OFFLOAD_CAPABILITIES>(
      HWX_OFFLOAD_TSO | HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_TIMESYNC | HWX_OFFLOAD_CMTAG);
  adapter(handle).PacketContextInfo = TsoContext();
  HWX_GENERIC_DESCRIPTOR data{};
  HWX_GENERIC_DESCRIPTOR context{};
  BOOLEAN used = FALSE;
  // A legacy queue is no error: the dispatcher reports success and leaves the descriptor and the
  // flag as they were.
  ASSERT_EQ(HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxTaviSetupHwOffloadInDesc(handle, 0, &data, &context, &used), HWX_STATUS_SUCCESS);
  EXPECT_EQ(data.HighPart.LowDword, 0u);
  EXPECT_EQ(used, FALSE);
  ASSERT_EQ(HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_HwxTaviSetupHwOffloadInDesc(handle, 0, &data, &context, &used), HWX_STATUS_SUCCESS);
  EXPECT_EQ(used, TRUE) << "the CM tag runs last and uses the context";
  // Against the T123's word for TSO alone, bit 19 is new, and bit 7 is new in the word below; time
  // sync and the CM tag add them.
  EXPECT_EQ(data.HighPart.LowDword, 1u << 31 | 1u << 25 | 1u << 19);
  // The checksum field is 3 although IPv4 checksums are not among the enabled offloads. The mask
  // also takes in bits 14 and 15, where the payload length begins on the T123; 3000 is a multiple
  // of 4, so its two lowest bits add nothing there.
  EXPECT_EQ(data.HighPart.HighDword & 0xFF80, 3u << 8 | 1u << 7);
  // A packet without TCP gets no checksum or segmentation fields.
  adapter(handle).PacketContextInfo.PacketType = 0x1;
  data = {};
  used = FALSE;
  // Only TSO stays enabled, because time sync and the CM tag set bits of their own and would hide
  // whether the missing TCP mark alone keeps the word at 0.
  adapter(handle).OffloadInfo.EnabledOffload = HWX_OFFLOAD_TSO;
  ASSERT_EQ(_HwxTaviSetupHwOffloadInDesc(handle, 0, &data, &context, &used), HWX_STATUS_SUCCESS);
  EXPECT_EQ(data.HighPart.LowDword, 0u);
  EXPECT_EQ(used, FALSE);
}

}  // namespace
}  // namespace tavidatapathtest
