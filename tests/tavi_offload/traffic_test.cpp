// Frames through the simulated 1G rings under the receive filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "hwx/hwxtxrx.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_offload.h"
#include "tavidatapathtest.h"

namespace tavidatapathtest {
namespace {

using FilteredTrafficTest = TaviDataPathTest;

constexpr UINT32 kConfirmWait = 500;

// A frame tagged with the VLAN ID.
std::vector<UINT8> Tagged(UINT16 vlan, UINT32 seed) {
  // The frame grows by four bytes: the tag goes in after the two MAC addresses, at offset 12, and
  // pushes the old EtherType to offset 16. ID 4064 (0x0FE0) gives the bytes 81 00 0F E0. IDs up to
  // 4095 leave the priority bits above them 0.
  std::vector<UINT8> frame = MakeFrame(64, seed);
  const UINT8 tag[] = {0x81, 0x00, static_cast<UINT8>(vlan >> 8), static_cast<UINT8>(vlan)};
  frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
  return frame;
}

// Sends the frame looped back and answers whether it came in on queue 0
// (in VLAN mode a tagged frame comes in without its tag, which the receive
// flags carry).
bool LoopsIn(HWX_ADAPTER_HANDLE handle, std::vector<UINT8> frame) {
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(),
                                             static_cast<UINT32>(frame.size()), kConfirmWait,
                                             nullptr),
            HWX_STATUS_SUCCESS);
  std::vector<UINT8> bytes(2000);
  // The length goes in as the size of the buffer and comes back as the size of the frame.
  UINT32 length = static_cast<UINT32>(bytes.size());
  UINT32 flags = 0;
  HWX_GENERIC_DESCRIPTOR descriptor{};
  const HWX_STATUS status = HwxReceiveDataAndDescriptorOnQueue(handle, 0, bytes.data(), &length,
                                                               &flags, &descriptor);
  // The upper half of the flags carries the stripped tag, so a non-zero value there stands for
  // four missing bytes. A tag whose 16 bits were all 0 could not be told from no tag, and the
  // callers use no such ID.
  const UINT32 strippedBytes = (flags >> 16) != 0 ? 4 : 0;
  // Only the length is compared, not the contents. One call takes at most one frame off the queue,
  // so a frame left over from an earlier step could be mistaken for this one.
  return status == HWX_STATUS_SUCCESS && length + strippedBytes == frame.size();
}

TEST_F(FilteredTrafficTest, VlanFilteringDropsTheRejectedIdsOnly) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  StartTraffic(handle, true);
  // The same ID must pass before filtering is switched on; otherwise the drop below would prove
  // nothing about the filter.
  EXPECT_TRUE(LoopsIn(handle, Tagged(40, 1))) << "no filtering yet";
  ASSERT_EQ(HwxSetupVlanFiltering(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(LoopsIn(handle, Tagged(40, 2)));
  EXPECT_TRUE(LoopsIn(handle, Tagged(1, 3)));
  // 4064 and 4065 are neighbours with opposite answers, so a table filled one bit off fails one of
  // the two checks.
  EXPECT_FALSE(LoopsIn(handle, Tagged(4064, 4)));
  EXPECT_TRUE(LoopsIn(handle, Tagged(4065, 5)));
  EXPECT_TRUE(LoopsIn(handle, MakeFrame(64, 6))) << "untagged frames pass";
}


// A frame to the destination address.
std::vector<UINT8> To(std::array<UINT8, 6> destination, UINT32 seed) {
  std::vector<UINT8> frame = MakeFrame(64, seed);
  std::copy(destination.begin(), destination.end(), frame.begin());
  return frame;
}

// Goes through the promiscuous modes one at a time, then lets the same foreign addresses in by
// table and by entry. The order matters: the last mode in the table accepts broadcasts alone, so
// the multicast and unicast frames that arrive afterwards can only owe it to the multicast list
// and the second address entry.
TEST_F(FilteredTrafficTest, OnlyPromiscuousModesAndTheMulticastTableLetForeignFramesIn) {
  constexpr std::array<UINT8, 6> kForeign = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
  constexpr std::array<UINT8, 6> kGroup = {0x01, 0x00, 0x5E, 0x00, 0x12, 0x34};
  constexpr std::array<UINT8, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    HWX_PROMISCUOUS_MODE mode;
    bool foreign, group, broadcast;
  } modes[] = {
      {HWX_PROMISCUOUS_MODE_NONE, false, false, false},
      {HWX_PROMISCUOUS_MODE_UPE, true, false, false},
      {HWX_PROMISCUOUS_MODE_MPE, false, true, false},
      {HWX_PROMISCUOUS_MODE_BAM, false, false, true},
  };
  std::array<UINT8, 6> own = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  // The chipset generations' multicast table is a quarter of the others'.
  AddCard(kT123, 3);
  // Both generations run the same steps, so a group hashed for the wrong table size shows up on
  // one of them.
  AddCard(kJsh6, 4);
  Start();
  for (const UINT32 bus : {3u, 4u}) {
    SCOPED_TRACE(bus);
    HWX_ADAPTER_HANDLE handle = Open(bus);
    ASSERT_NE(handle, nullptr);
    StartTraffic(handle, true);
    // Entry 0 must hold the station's own address before the modes are tried, as the check below
    // relies on it to show that the loopback works.
    ASSERT_EQ(HwxSetRarEntry(handle, own.data(), 0), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(LoopsIn(handle, To(own, 1))) << "its own address";
    for (const auto& row : modes) {
      SCOPED_TRACE(row.mode);
      // A mode replaces the one before it. The false values in the rows after UPE and MPE check
      // that the earlier mode's bit was taken away again.
      ASSERT_EQ(HwxSetPromiscuousMode(handle, row.mode), HWX_STATUS_SUCCESS);
      EXPECT_EQ(LoopsIn(handle, To(kForeign, 2)), row.foreign);
      EXPECT_EQ(LoopsIn(handle, To(kGroup, 3)), row.group);
      EXPECT_EQ(LoopsIn(handle, To(kBroadcast, 4)), row.broadcast);
    }
    // The shared code's multicast list hashes the group into the table.
    std::array<UINT8, 6> group = kGroup;
    // The list is passed as a writable pointer, hence the copy of the constant group, and the 1 is
    // the number of addresses in it.
    gorv_update_mc_addr_list(_HwxTaviSharedCode(handle), group.data(), 1);
    EXPECT_TRUE(LoopsIn(handle, To(kGroup, 5)));
    // This group differs from the listed one in its last byte alone, yet must fall on another bit
    // of the table.
    EXPECT_FALSE(LoopsIn(handle, To({0x01, 0x00, 0x5E, 0x00, 0x12, 0x44}, 6)))
        << "another group's bit";
    // The foreign address was dropped in the last mode above, so its arrival now comes from entry
    // 1.
    ASSERT_EQ(HwxSetRarEntry(handle, const_cast<UINT8*>(kForeign.data()), 1), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(LoopsIn(handle, To(kForeign, 7))) << "a second entry";
  }
}

// An IPv4 UDP frame to the port.
std::vector<UINT8> Udp(UINT16 port, UINT32 seed) {
  std::vector<UINT8> frame = MakeFrame(80, seed);
  // Offsets count from the start of the frame. The IPv4 header begins at 14, where 0x45 means
  // version 4 and a header of 20 bytes; its protocol byte is at 23, and the destination port at 14
  // + 20 + 2 = 36. Lengths and checksums are not filled in, as the filters are tested on protocol
  // and port.
  frame[14] = 0x45;
  frame[23] = 0x11;
  frame[36] = static_cast<UINT8>(port >> 8);
  frame[37] = static_cast<UINT8>(port);
  return frame;
}
// Overwrites the EtherType in place, so the frame keeps its length, unlike Tagged, which inserts
// bytes.
std::vector<UINT8> OfEtherType(UINT16 type, UINT32 seed) {
  std::vector<UINT8> frame = MakeFrame(64, seed);
  frame[12] = static_cast<UINT8>(type >> 8);
  frame[13] = static_cast<UINT8>(type);
  return frame;
}

// Sends the frame looped back; the receive queue it arrived on, or -1.
int ArrivalQueue(HWX_ADAPTER_HANDLE handle, std::vector<UINT8> frame, UINT32 queues) {
  EXPECT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(),
                                             static_cast<UINT32>(frame.size()), 500, nullptr),
            HWX_STATUS_SUCCESS);
  // The queues are polled from 0 upwards and the first one holding a frame is the answer. They
  // must all be empty before the call, since a leftover frame in a lower queue would be reported
  // instead. The caller passes the number of queues it opened; a frame on a higher one would come
  // out as -1.
  for (UINT32 queue = 0; queue < queues; ++queue) {
    std::vector<UINT8> bytes(2000);
    UINT32 length = static_cast<UINT32>(bytes.size());
    UINT32 flags = 0;
    HWX_GENERIC_DESCRIPTOR descriptor{};
    if (HwxReceiveDataAndDescriptorOnQueue(handle, queue, bytes.data(), &length, &flags,
                                           &descriptor) == HWX_STATUS_SUCCESS)
      return static_cast<int>(queue);
  }
  return -1;
}

// Receive queues 0 to queues - 1 set up and running, queue 0 current.
void OpenReceiveQueues(HWX_ADAPTER_HANDLE handle, UINT32 queues) {
  // Counts down so that queue 0 is selected last and stays current. The test comes before the
  // decrement, so with four queues the body sees 3, 2, 1, 0 and the unsigned counter is never used
  // after wrapping. A failed ASSERT leaves this helper only; the calling test goes on.
  for (UINT32 queue = queues; queue-- > 0;)
    ASSERT_EQ(HwxSetCurrentRxQueue(handle, queue), HWX_STATUS_SUCCESS);
}

TEST_F(FilteredTrafficTest, TupleAndEtherTypeFiltersSteerTheirFramesToTheirQueues) {
  AddCard(kT123, 3);
  AddCard(kT122, 4);
  Start();
  HWX_ADAPTER_HANDLE t123 = Open(3);
  ASSERT_NE(t123, nullptr);
  OpenReceiveQueues(t123, 4);
  StartTraffic(t123, true);
  HWX_5TUPLE_FILTER_INFO filters[8] = {};
  // Port 0x1234 is to go to queue 3. The field that was 0x18 in the register test is 0 here.
  filters[0] = {0, 0, 0, 0x1234, 1, 3, 0, 5, TRUE, FALSE};
  HWX_5TUPLE_INFO& info = adapter(t123).FiveTupleInfo;
  HWX_5TUPLE_FILTER_INFO* const saved = info.FilterInfo;
  info.FilterInfo = filters;
  ASSERT_EQ(_HwxTaviSetupTupleFilters(t123, TRUE), HWX_STATUS_SUCCESS);
  // The filter is in the card's registers by now, so the adapter can have its own pointer back
  // before the frames are sent; the local array is not needed any more.
  info.FilterInfo = saved;
  EXPECT_EQ(ArrivalQueue(t123, Udp(0x1234, 1), 4), 3);
  EXPECT_EQ(ArrivalQueue(t123, Udp(0x1235, 2), 4), 0) << "another port";

  HWX_ADAPTER_HANDLE t122 = Open(4);
  ASSERT_NE(t122, nullptr);
  OpenReceiveQueues(t122, 4);
  StartTraffic(t122, true);
  // Queue 2, filter number 1. Queue and filter number differ so that a mix-up of the two arguments
  // would send the frame to queue 1.
  ASSERT_EQ(HwxEnableEth2FilterRx(t122, 2, 1, 0x88F7, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ArrivalQueue(t122, OfEtherType(0x88F7, 3), 4), 2);
  EXPECT_EQ(ArrivalQueue(t122, OfEtherType(0x88F8, 4), 4), 0);
  ASSERT_EQ(HwxEnableEth2FilterRx(t122, 2, 1, 0x88F7, FALSE), HWX_STATUS_SUCCESS);
  // The type that went to queue 2 a moment ago must fall back to queue 0 once its filter is off.
  EXPECT_EQ(ArrivalQueue(t122, OfEtherType(0x88F7, 5), 4), 0);
}


// Each entry gets an address ending in its own number, classification is switched on, and the
// queue a frame arrives on shows which pool the entry names. The expected queues are the entry
// numbers wrapped: on the T121 entry 5 goes to 1, as 5 mod 4, and on the T122 entry 17 goes to 1,
// as 17 mod 8, while 3 and 5 stay as they are.
TEST_F(FilteredTrafficTest, PoolClassificationSendsAFrameToItsAddressEntrysPool) {
  struct Case {
    UINT16 device;
    UINT32 entry;
    int queue;
  };
  // The T121 names an entry's pool by number, later types by a bit; the
  // T122's entry 17 lies in the second block of entries.
  const Case cases[] = {{kT121, 3, 3}, {kT121, 5, 1}, {kT122, 3, 3},
                        {kT122, 5, 5}, {kT122, 17, 1}};
  AddCard(kT121, 3);
  AddCard(kT122, 4);
  Start();
  for (const UINT32 bus : {3u, 4u}) {
    HWX_ADAPTER_HANDLE handle = Open(bus);
    ASSERT_NE(handle, nullptr);
    // At most eight queues are opened, and the same count limits the search for the arriving
    // frame.
    const UINT32 queues = std::min(HwxGetRxQueueCount(handle), 8u);
    OpenReceiveQueues(handle, queues);
    StartTraffic(handle, true);
    for (const Case& c : cases) {
      // The table holds rows for both cards; bus 3 is the T121, so rows of the other type are
      // passed over here and again below.
      if (c.device != (bus == 3 ? kT121 : kT122)) continue;
      std::array<UINT8, 6> address = {0x02, 0x00, 0x00, 0x00, 0x01, static_cast<UINT8>(c.entry)};
      ASSERT_EQ(HwxSetRarEntry(handle, address.data(), c.entry), HWX_STATUS_SUCCESS);
    }
    ASSERT_EQ(HwxSetHwMacAddressPacketClassification(handle, TRUE), HWX_STATUS_SUCCESS);
    for (const Case& c : cases) {
      if (c.device != (bus == 3 ? kT121 : kT122)) continue;
      SCOPED_TRACE(testing::Message() << std::hex << c.device << " entry " << std::dec << c.entry);
      EXPECT_EQ(ArrivalQueue(handle, To({0x02, 0x00, 0x00, 0x00, 0x01, static_cast<UINT8>(c.entry)}, 1),
                             queues),
                c.queue);
    }
    // The fifth byte is 2 where the programmed addresses have 1, so this address matches none of
    // them.
    EXPECT_EQ(ArrivalQueue(handle, To({0x02, 0x00, 0x00, 0x00, 0x02, 0x00}, 2), queues), 0)
        << "a promiscuous frame no entry holds";
  }
}

// An IPv4 frame from source to destination with the protocol and ports.
std::vector<UINT8> Ipv4(const UINT8 (&addresses)[8], UINT8 protocol, UINT16 from, UINT16 to) {
  // The eight address bytes are source then destination and fill offsets 26 to 33; the two ports
  // follow at 34 and 36, high byte first. That is the input the hash is taken over. The checksums
  // are left alone.
  std::vector<UINT8> frame = MakeFrame(80, 7);
  frame[14] = 0x45;
  frame[23] = protocol;
  std::copy(std::begin(addresses), std::end(addresses), frame.begin() + 26);
  frame[34] = static_cast<UINT8>(from >> 8);
  frame[35] = static_cast<UINT8>(from);
  frame[36] = static_cast<UINT8>(to >> 8);
  frame[37] = static_cast<UINT8>(to);
  return frame;
}

TEST_F(FilteredTrafficTest, RssSendsTheVerificationRowsToTheTablesQueuesWithTheHash) {
  HWX_ADAPTER_HANDLE handle = Build(kT123);
  ASSERT_NE(handle, nullptr);
  // The descriptor type is set right after its queue is made current, as it takes effect per
  // queue. Going down from 7 leaves queue 0 current for the steps that follow.
  for (UINT32 queue = 8; queue-- > 0;) {
    ASSERT_EQ(HwxSetCurrentRxQueue(handle, queue), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  }
  ASSERT_EQ(HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
  StartTraffic(handle, true);
  // The key and the table must be in place before the first frame is sent, since queue and hash
  // are both checked from that frame on.
  ASSERT_EQ(_HwxTaviSetupRss(handle, TRUE), HWX_STATUS_SUCCESS);
  const struct {
    std::vector<UINT8> frame;
    UINT32 hash;
    UINT32 type;
  } rows[] = {
      {Ipv4({66, 9, 149, 187, 161, 142, 100, 80}, 6, 2749, 1766), 0x19D908AF, 1},
      {Ipv4({0, 0, 0, 10, 0, 0, 0, 20}, 17, 1, 2), 0x7124AED2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.hash);
    std::vector<UINT8> frame = row.frame;
    ASSERT_EQ(HwxTransmitDataOnQueueAndConfirm(handle, 0, frame.data(),
                                               static_cast<UINT32>(frame.size()), 500, nullptr),
              HWX_STATUS_SUCCESS);
    // The low seven bits of the hash pick one of the 128 table entries, and the table deals out
    // eight queues in turn. 0x19D908AF gives entry 0x2F = 47 and queue 7; 0x7124AED2 gives entry
    // 0x52 = 82 and queue 2.
    const UINT32 queue = (row.hash & 0x7F) % 8;
    std::vector<UINT8> bytes(2000);
    UINT32 length = static_cast<UINT32>(bytes.size());
    UINT32 flags = 0;
    HWX_GENERIC_DESCRIPTOR descriptor{};
    ASSERT_EQ(HwxReceiveDataAndDescriptorOnQueue(handle, queue, bytes.data(), &length, &flags,
                                                 &descriptor),
              HWX_STATUS_SUCCESS);
    // The advanced write-back carries the hash in its second dword, and the low four bits of the
    // first tell what was hashed: 1 for the TCP row, 2 for the UDP row.
    EXPECT_EQ(descriptor.LowPart.HighDword, row.hash);
    EXPECT_EQ(descriptor.LowPart.LowDword & 0xF, row.type);
  }
}

// A TCP/IPv4 frame with 54 bytes of headers (sequence number 0x01000000,
// flags PSH and ACK) and the payload, both checksums 0.
std::vector<UINT8> TcpFrame(size_t payload) {
  // The 54 bytes are 14 of Ethernet, 20 of IPv4 and 20 of TCP. The IP length covers the last two
  // and the payload: 1200 bytes give 1240, stored as 04 D8. The zeroed checksums lie at offsets 24
  // and 50, where the offload context in the test below points.
  std::vector<UINT8> frame = MakeFrame(54 + payload, 9);
  const UINT8 headers[] = {0x45, 0x00, static_cast<UINT8>((40 + payload) >> 8),
                           static_cast<UINT8>(40 + payload), 0x12, 0x34, 0x40, 0x00, 64, 6, 0, 0,
                           10, 0, 0, 1, 10, 0, 0, 2,
                           0x04, 0x00, 0x00, 0x50, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0,
                           0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0};
  std::copy(std::begin(headers), std::end(headers), frame.begin() + 14);
  return frame;
}

// Reads two bytes in network order. The result is unsigned, so a caller may shift it up by 16 to
// join two halves into a sequence number.
UINT32 Big16(const std::vector<UINT8>& bytes, size_t at) { return bytes[at] << 8 | bytes[at + 1]; }

// The ones' complement sum of the bytes, folded, plus the start.
UINT32 OnesSum(const std::vector<UINT8>& bytes, size_t from, size_t to, UINT32 start = 0) {
  // An odd last byte counts as the high half of a word whose low half is 0. Carries pile up in the
  // upper 16 bits and are folded back until none are left, so 0x1FFFE becomes 0xFFFF. The start
  // value lets a sum over one range go on from another.
  UINT32 sum = start;
  for (size_t at = from; at < to; at += 2)
    sum += bytes[at] << 8 | (at + 1 < to ? bytes[at + 1] : 0);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

// Whether the IPv4 header and the TCP segment behind it carry right
// checksums.
bool ChecksumsRight(const std::vector<UINT8>& frame) {
  // The TCP checksum also covers a pseudo header: both addresses (offsets 26 to 33), protocol 6
  // and the TCP length, which for a 554-byte frame is 520. The length comes from the frame size,
  // so the frame must have a 20-byte IP header and no padding.
  const UINT32 pseudo = OnesSum(frame, 26, 34, 6 + static_cast<UINT32>(frame.size() - 34));
  // A range that includes its own correct checksum adds up to 0xFFFF, so the checksum fields need
  // not be cut out or computed again.
  return OnesSum(frame, 14, 34) == 0xFFFF && OnesSum(frame, 34, frame.size(), pseudo) == 0xFFFF;
}

// A frame received with its status flags and the status dword of its
// descriptor (dword 3 legacy, dword 2 advanced).
struct Arrived {
  std::vector<UINT8> bytes;
  UINT32 flags;
  UINT32 status;
};

// Receives the frames waiting on queue 0.
std::vector<Arrived> ReceiveAll(HWX_ADAPTER_HANDLE handle, bool advanced) {
  std::vector<Arrived> frames;
  for (;;) {
    std::vector<UINT8> bytes(2048);
    UINT32 length = static_cast<UINT32>(bytes.size());
    UINT32 flags = 0;
    HWX_GENERIC_DESCRIPTOR descriptor{};
    if (HwxReceiveDataAndDescriptorOnQueue(handle, 0, bytes.data(), &length, &flags,
                                           &descriptor) != HWX_STATUS_SUCCESS)
      return frames;
    // The buffer is cut to the received length, so callers can compare sizes and contents
    // directly.
    bytes.resize(length);
    frames.push_back({std::move(bytes), flags,
                      advanced ? descriptor.HighPart.LowDword : descriptor.HighPart.HighDword});
  }
}

// A T111 (extended transmit context, legacy receive write-back) and a T123
// (advanced both ways), looped back or not, with advanced transmit queues.
class FormsTrafficTest : public TaviDataPathTest {
 protected:
  struct Card {
    HWX_ADAPTER_HANDLE handle;
    bool advanced;  // the receive write-back
  };
  // The cards come back in the order they were added, T111 first, and a test may use the position
  // as the model's index as well. If a card fails to open the list is empty, so tests check for
  // two cards before they go on.
  std::vector<Card> StartCards(bool loopback) {
    const struct {
      UINT16 device;
      HWX_DESCRIPTOR_TYPE rx;
    } forms[] = {{kT111, HWX_DESC_LEGACY}, {kT123, HWX_DESC_ADVANCED}};
    for (UINT32 i = 0; i < std::size(forms); ++i) AddCard(forms[i].device, 3 + i);
    Start();
    std::vector<Card> cards;
    for (UINT32 i = 0; i < std::size(forms); ++i) {
      HWX_ADAPTER_HANDLE handle = Open(3 + i);
      EXPECT_NE(handle, nullptr);
      if (handle == nullptr) return {};
      // Both cards transmit with advanced descriptors; the receive type alone differs between
      // them.
      EXPECT_EQ(HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
      EXPECT_EQ(HwxSetRxDescriptorType(handle, forms[i].rx), HWX_STATUS_SUCCESS);
      StartTraffic(handle, loopback);
      cards.push_back({handle, forms[i].rx == HWX_DESC_ADVANCED});
    }
    return cards;
  }
};

// These two masks are equal but belong to different words: the errors are looked up in the receive
// flags, the checks made in the descriptor's status. Both are needed, because a frame without
// error bits may simply not have been checked.
constexpr UINT32 kChecksumErrors = 1u << 5 | 1u << 6;  // TCP or UDP, IP
constexpr UINT32 kChecked = 1u << 5 | 1u << 6;         // TCP or UDP, IP

TEST_F(FormsTrafficTest, ChecksumAndTsoContextsSendTheMssSegmentsWithRightChecksums) {
  const std::vector<Card> cards = StartCards(true);
  ASSERT_EQ(cards.size(), 2u);
  HWX_PACKET_CONTEXT_INFO context{};
  context.PacketType = 0x11;
  context.MacLength = 14;
  context.IpHeaderLength = 20;
  context.IpPacketType = 1;
  context.L4HeaderLength = 20;
  context.L4PacketType = 1;
  // A payload of 1200 cut at 500 bytes gives segments of 500, 500 and 200.
  context.Mss = 500;
  context.PayLength = 1200;
  context.Ipv4ChecksumOffset = 10;
  // Offsets from the start of the frame: TCP begins at 14 + 20 = 34 and its checksum lies 16 bytes
  // further, at 50. The IPv4 checksum offset above counts from the IP header instead.
  context.TcpChecksumStart = 34;
  context.TcpChecksumOffset = 50;
  const UINT32 receiveChecks = HWX_OFFLOAD_IPV4_RX_CHECKSUM | HWX_OFFLOAD_TCP_RX_CHECKSUM;
  const UINT32 checksums = HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_IPV4_TX_CHECKSUM;
  for (const auto& [handle, advanced] : cards) {
    SCOPED_TRACE(advanced);
    ASSERT_EQ(HwxSetOffloadMode(handle, HWX_OFFLOAD_TSO | checksums | receiveChecks),
              HWX_STATUS_SUCCESS);
    // The context describes the headers that TcpFrame builds, so a change to either one must be
    // made in both.
    ASSERT_EQ(HwxUpdatePacketContextInfo(handle, &context), HWX_STATUS_SUCCESS);
    std::vector<UINT8> sent = TcpFrame(1200);
    Send(handle, sent);
    const std::vector<Arrived> segments = ReceiveAll(handle, advanced);
    ASSERT_EQ(segments.size(), 3u);
    const size_t payloads[] = {500, 500, 200};
    for (size_t k = 0; k < segments.size(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<UINT8>& segment = segments[k].bytes;
      // With the 54 header bytes repeated in front, the frames are 554, 554 and 254 bytes long.
      ASSERT_EQ(segment.size(), 54 + payloads[k]);
      EXPECT_TRUE(ChecksumsRight(segment));
      EXPECT_EQ(segments[k].flags & kChecksumErrors, 0u);
      EXPECT_EQ(segments[k].status & kChecked, kChecked);
      EXPECT_EQ(Big16(segment, 16), 40 + payloads[k]) << "IP length";
      EXPECT_EQ(Big16(segment, 18), 0x1234 + k) << "identification";
      // The sequence number grows by the payload already sent: 0, 500 and 1000 above the start.
      // The identification goes up by one for each segment.
      EXPECT_EQ(Big16(segment, 38) << 16 | Big16(segment, 40), 0x01000000 + 500 * k) << "sequence";
      EXPECT_EQ(segment[47], k == 0 ? 0x10 : 0x18) << "PSH held back from the first segment";
      // Compares the payload with its own slice of the original, which starts at 54 + 500 * k, so
      // lost, repeated or shifted bytes show.
      EXPECT_TRUE(std::equal(segment.begin() + 54, segment.end(),
                             sent.begin() + 54 + static_cast<ptrdiff_t>(500 * k)));
    }

    // The checksum context alone: one frame, its checksums inserted.
    ASSERT_EQ(HwxSetOffloadMode(handle, checksums | receiveChecks), HWX_STATUS_SUCCESS);
    // 700 bytes are more than the MSS of 500 still held in the context, so a single frame coming
    // back also shows that segmentation is off.
    sent = TcpFrame(700);
    Send(handle, sent);
    const std::vector<Arrived> whole = ReceiveAll(handle, advanced);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].bytes.size(), sent.size());
    EXPECT_TRUE(ChecksumsRight(whole[0].bytes));
    EXPECT_EQ(whole[0].flags & kChecksumErrors, 0u);

    // Without the transmit offloads the frame keeps its zero checksums,
    // which the receive checks find wrong.
    ASSERT_EQ(HwxSetOffloadMode(handle, receiveChecks), HWX_STATUS_SUCCESS);
    sent = TcpFrame(100);
    Send(handle, sent);
    const std::vector<Arrived> wrong = ReceiveAll(handle, advanced);
    ASSERT_EQ(wrong.size(), 1u);
    // The frame must come back byte for byte as sent, with nothing filled in by the card.
    EXPECT_EQ(wrong[0].bytes, sent);
    EXPECT_EQ(wrong[0].flags & kChecksumErrors, kChecksumErrors);
  }
}

TEST_F(FormsTrafficTest, StoredBadPacketsArriveMarkedWithTheirCrcError) {
  const std::vector<Card> cards = StartCards(false);
  ASSERT_EQ(cards.size(), 2u);
  constexpr UINT32 kCrcError = 1u << 1;
  for (UINT32 i = 0; i < cards.size(); ++i) {
    const auto& [handle, advanced] = cards[i];
    SCOPED_TRACE(advanced);
    // The frame is handed to the receive side of the model directly, with a bad FCS, so the cards
    // are started without loopback.
    const hwxsim::Frame bad{.bytes = MakeFrame(64, 8), .badFcs = true};
    // Storing is tried on first and off second, so the second pass also shows that the setting can
    // be taken back.
    for (const BOOLEAN store : {TRUE, FALSE}) {
      SCOPED_TRACE(static_cast<int>(store));
      ASSERT_EQ(HwxSetStoreBadPacket(handle, store), HWX_STATUS_SUCCESS);
      // The index i picks the model of the same card as cards[i], as both follow the order in
      // which StartCards added them.
      model(i).traffic().endpoint(0).Receive(bad);
      const std::vector<Arrived> arrived = ReceiveAll(handle, advanced);
      ASSERT_EQ(arrived.size(), store ? 1u : 0u);
      if (store) {
        EXPECT_EQ(arrived[0].bytes, bad.bytes);
        EXPECT_EQ(arrived[0].flags & kCrcError, kCrcError);
      }
    }
    // One frame was stored and the other dropped, yet the counter must stand at 2: storing decides
    // what reaches the queue, not what is counted.
    EXPECT_EQ(Register(handle, 0x4000), 2u) << "both counted as CRC errors";
  }
}

}  // namespace
}  // namespace tavidatapathtest
