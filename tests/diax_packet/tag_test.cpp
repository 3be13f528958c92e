// The SIA and CTS tags: their layouts as the adapter reports them (through a
// test family's tag slots), the VLAN tags they draw, the SIA values handed
// back to the adapter, and their wire forms.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "diax/diaxcodes.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_order.h"
#include "packettest.h"

namespace packettest::tag {
namespace {

constexpr UINT32 kSia = HWX_OFFLOAD_SIA;
constexpr UINT32 kCtsL2 = HWX_OFFLOAD_CTS_L2;
constexpr UINT32 kCtsL3 = HWX_OFFLOAD_CTS_L3;
// The same mask switches the messages on and picks them out of the log again.
constexpr UINT32 kFailureMask = 0x900000;

// The wire form of a tag record written by its build-and-validate
// operation.
Bytes WriteTag(PacketNode& node, UINT32 index, UINT8 ipVersion = 0) {
  const UINT32 kind = node.record(index).HeaderType;
  // The fill value makes a byte that the operation skipped stand out in the returned tag.
  Bytes frame(1024, 0xEE);
  UINT32 offset = 0;
  DIAX_HEADER_WRITE_CONTEXT context = node.Context(ipVersion);
  // Any kind other than SIA and CTS layer-2 is written as a layer-3 tag, so the index must name a
  // tag record.
  const auto operation = kind == DIAX_PACKET_TYPE_SIA      ? _DiaxBuildAndValidateSiaHeader
                         : kind == DIAX_PACKET_TYPE_CTS_L2 ? _DiaxBuildAndValidateCtsL2Header
                                                           : _DiaxBuildAndValidateCtsL3Header;
  EXPECT_EQ(operation(&node.record(index), frame.data(), &offset, &context), HWX_STATUS_SUCCESS);
  // The write offset started at 0, so it must end at the record's length, VLAN tags included.
  EXPECT_EQ(offset, node.record(index).HeaderLength) << "the tag is as long as its record says";
  return Bytes(frame.begin(), frame.begin() + offset);
}

// The VLAN tags a tag header of that many tags carries.
Bytes VlanTags(UINT8 count) {
  if (count == 0) return {};
  if (count == 1) return {0x81, 0x00, 0x00, 100};
  // With two tags the outer one has the id 30. The inner one keeps 100, the id used when there is
  // a single tag.
  return {0x81, 0x00, 0x00, 30, 0x81, 0x00, 0x00, 100};
}

// The node's MAC address and the broadcast destination.
Bytes Addresses() { return Concat({View(kNodeMac, 6), Bytes(6, 0xFF)}); }

class TagHeaderTest : public TagTest {
 protected:
  // The number of VLAN tags is drawn when the tag is added, so the tests read it back and build
  // their expected bytes from it.
  UINT8 VlanCount(UINT32 index) { return _DiaxGetTagHeader(&node_.record(index)).VlanTagCount; }
  // Returns only what was logged since the last call. It relies on the log growing at its end,
  // because seen_ is a position in the whole text.
  std::string NewMessages() {
    const std::string all = Messages(kFailureMask);
    const std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

 private:
  size_t seen_ = 0;
};

TEST_F(TagHeaderTest, LengthsBeyondTheTagsRoomBecomeZero) {
  HwxEnableDebugPrint(kFailureMask);
  const std::string sia =
      "Error: SIA Skip Length exceed the maximum allowed. Set it to zero to prevent a crash\n";
  const std::string l2 =
      "Error: CTSL2 CMD Tag Length exceed the maximum allowed. Set it to zero to prevent a crash\n";
  const std::string l3 =
      "Error: CTSL3 CMD Tag Length exceed the maximum allowed. Set it to zero to prevent a crash\n";
  const struct {
    const char* name;
    UINT32 kind;
    UINT32 offload;
    // The third value is the bit position of the length field, so 30 << 18 with 18 reads as 30.
    // SIA and CTS layer-2 keep the length in the first word, CTS layer-3 in the second.
    TagLayout layout;
    // SIA and CTS layer-2 lengths count 2 byte units, layer-3 lengths 4 byte units: 29 gives 58
    // bytes, 31 gives 62 and 15 gives 60. One step above each of these the length is taken as 0
    // and a message is logged.
    UINT32 fixedLength;  // without the VLAN tags
    std::string lines;
  } cases[] = {
      {"SIA skip 29", 41, kSia, {29 << 18, 0, 18}, 14 + 58 + 2, ""},
      {"SIA skip 30", 41, kSia, {30 << 18, 0, 18}, 14 + 2, sia + "SiaSkipLength = 30\n"},
      {"CTS layer-2 tag 31", 42, kCtsL2, {31 << 18, 0x8909, 18}, 16 + 62, ""},
      {"CTS layer-2 tag 32", 42, kCtsL2, {32 << 17, 0x8909, 17}, 16, l2 + "CmdTagLength = 32\n"},
      {"CTS layer-3 tag 15", 43, kCtsL3, {0, 15 << 19, 19}, 16 + 60, ""},
      {"CTS layer-3 tag 16", 43, kCtsL3, {0, 16 << 18, 18}, 16, l3 + "CmdTagLength = 16,\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The layout has to be in place before the Add, since the record's length is worked out there.
    tagFamily.layouts[c.offload] = c.layout;
    DiaxClearProtocolInfo(node_.get());
    node_.Add({DIAX_PACKET_TYPE_IPV4, c.kind});
    // Each VLAN tag takes 4 bytes. A CTS layer-3 tag has none.
    const UINT32 vlanBytes = c.kind == 43 ? 0 : 4 * VlanCount(1);
    EXPECT_EQ(node_.record(1).HeaderLength, c.fixedLength + vlanBytes);
    EXPECT_EQ(NewMessages(), c.lines);
  }
}

TEST_F(TagHeaderTest, VlanTagsAreDrawnAndTwoTurnDoubleTaggingOn) {
  tagFamily.layouts[kCtsL2] = {0, 0x8909};
  std::set<UINT8> counts;
  // Adds the tag again and again until 0, 1 and 2 VLAN tags have all turned up. The cap of 200
  // makes the test fail instead of running on when one of them never does.
  for (int draw = 0; draw < 200 && counts.size() < 3; ++draw) {
    DiaxClearProtocolInfo(node_.get());
    node_.Add({DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_CTS_L2});
    const UINT8 count = VlanCount(1);
    counts.insert(count);
    ASSERT_FALSE(tagFamily.doubleVlan.empty());
    // Each added tag reports its double tagging setting, FALSE as well as TRUE, so a setting left
    // by an earlier draw is undone.
    EXPECT_EQ(tagFamily.doubleVlan.back(), count == 2 ? TRUE : FALSE);
    EXPECT_EQ(WriteTag(node_, 1),
              Concat({Addresses(), VlanTags(count), {0x89, 0x09}, {0x08, 0x00}}));
  }
  EXPECT_EQ(counts, (std::set<UINT8>{0, 1, 2}));
}

TEST_F(TagHeaderTest, SiaValuesAreHandedBackToTheAdapter) {
  // Old bits in the second word show which part survives the update: the top four bits stay, the
  // next twelve become the VLAN id and the low half the type word. With id 100 and 0x8847 that is
  // 0xA0648847.
  constexpr UINT32 kOldHigh = 0xA5A5A5A5;
  const struct {
    const char* name;
    std::vector<UINT32> kinds;
    TagLayout layout;
    UINT16 typeWord;
    UINT16 greWord;
  } cases[] = {
      {"plain, skip 2", {36, 41}, {0x12000000 | 2 << 18, kOldHigh, 18}, 0x8847, 0},
      {"GRE mode over IPv4", {36, 31, 41}, {0x12030000, kOldHigh, 0, 16, 17}, 0x0800, 0x8848},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tagFamily.layouts[kSia] = c.layout;
    // Drops the updates of the case before, so that exactly one can be expected below.
    tagFamily.updates.clear();
    DiaxClearProtocolInfo(node_.get());
    for (UINT32 kind : c.kinds) node_.Add({kind});
    const UINT32 index = static_cast<UINT32>(c.kinds.size()) - 1;
    // The id is 100 for one tag and for two, because the inner tag counts.
    const UINT32 vlanId = VlanCount(index) > 0 ? 100 : 0;
    ASSERT_EQ(tagFamily.updates.size(), 1u);
    // The upper half of the first word is handed back as it came and the lower half becomes the
    // GRE word: 0x12038848 in the second case.
    EXPECT_EQ(tagFamily.updates[0].first, (c.layout.Low & 0xFFFF0000) | c.greWord);
    EXPECT_EQ(tagFamily.updates[0].second, 0xA0000000 | vlanId << 16 | c.typeWord);
  }
}

TEST_F(TagHeaderTest, SiaWireForms) {
  // Plain: skip 2, the inner type at the end.
  tagFamily.layouts[kSia] = {2 << 18, 0, 18};
  node_.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_SIA});
  // Behind the type word 0x8847 come the 2 * 2 skipped bytes and then the inner type, 6 for TCP.
  EXPECT_EQ(WriteTag(node_, 1), Concat({Addresses(),
                                        VlanTags(VlanCount(1)),
                                        {0x88, 0x47, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06}}));

  // GRE and nibble modes over IPv4: the list's IPv4 header carrying GRE, the
  // GRE word, and no inner type.
  tagFamily.layouts[kSia] = {0x30000, 0, 0, 16, 17};
  DiaxClearProtocolInfo(node_.get());
  node_.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_SIA});
  EXPECT_EQ(WriteTag(node_, 2), Concat({Addresses(),
                                        VlanTags(VlanCount(2)),
                                        {0x08, 0x00},
                                        {0x45, 0, 0,    20,   0, 0, 0,    0,    0xFF, 47,
                                         0,    0, 0xC0, 0xA8, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
                                        {0x00, 0x00, 0x88, 0x48}}));
  // The protocol 47 goes only into the copy inside the tag. The IPv4 record still names TCP, the
  // header that follows it in its own frame.
  EXPECT_EQ(node_.record(1).Header[DIAX_IPV4_TTL_PROTOCOL_OFFSET], 6) << "the record stays";

  // Over IPv6 the list's IPv6 header, naming GRE.
  DiaxClearProtocolInfo(node_.get());
  node_.Add({DIAX_PACKET_TYPE_UDP, DIAX_PACKET_TYPE_IPV6, DIAX_PACKET_TYPE_SIA});
  // The payload length 6 and hop limit 64 come through from the list's header. Only the next
  // header reads 47 where the list has UDP inside.
  EXPECT_EQ(WriteTag(node_, 2), Concat({Addresses(),
                                        VlanTags(VlanCount(2)),
                                        {0x86, 0xDD},
                                        {0x60, 0, 0, 0, 0, 6, 47, 64, 0x20, 0x01},
                                        Bytes(14, 0),
                                        Bytes(16, 0xFF),
                                        {0x00, 0x00, 0x88, 0x48}}));

  // In GRE mode over a transport header the type word is no EtherType.
  DiaxClearProtocolInfo(node_.get());
  node_.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_SIA});
  // Called directly, because WriteTag expects success.
  UINT8 frame[128];
  UINT32 offset = 0;
  DIAX_HEADER_WRITE_CONTEXT context = node_.Context();
  EXPECT_EQ(_DiaxBuildAndValidateSiaHeader(&node_.record(1), frame, &offset, &context),
            DIAX_HEADER_TYPE_INVALID);
  // A refused header leaves the write position where it was.
  EXPECT_EQ(offset, 0u);
}

TEST_F(TagHeaderTest, CtsLayer3TagWords) {
  tagFamily.layouts[kCtsL3] = {0x11223344, 0x5A | 2 << 19, 19};
  node_.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_CTS_L3});
  // The length 2 sits at bit 19 of the second word: 16 fixed bytes + 2 * 4 = 24.
  ASSERT_EQ(node_.record(1).HeaderLength, 24u);
  Bytes wire = WriteTag(node_, 1, 4);
  // The operation leaves the tag's words in host order. This second step turns them round, so
  // 0x11223344 reads 11 22 33 44 on the wire.
  _DiaxArrangeCtsL3HeaderInNetworkByteOrder(handle_, wire.data());
  EXPECT_EQ(wire, (Bytes{0x11, 0x22, 0x33, 0x44, 0x02, 0xDA, 0x54, 0x87, 0x5A, 0, 0, 0,
                         0x02, 0xDA, 0x54, 0x87, 6,    0,    0,    1,    0,    0, 0, 1}));
}

TEST_F(TagHeaderTest, TheFirstTagOfTheAskedKindGivesTheOffloadLength) {
  tagFamily.layouts[kCtsL2] = {3 << 18, 0x8909, 18};
  node_.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_CTS_L2});
  // Taken from the record, as it changes with the number of VLAN tags drawn.
  const UINT32 length = node_.record(2).HeaderLength;
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(node_.get(), kCtsL2), length);
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(node_.get(), kCtsL3), 0u);
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(node_.get(), kSia), 0u);
  // An empty mask matches no tag, even with one in the list.
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(node_.get(), 0), 0u);
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(nullptr, kCtsL2), 0u);
  // With both leading-tag bits (the checksums' layer-3 query) an SIA tag
  // counts as well as a CTS layer-2 tag.
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(node_.get(), kCtsL2 | kSia), length);
  tagFamily.layouts[kSia] = {2 << 18, 0, 18};
  PacketNode sia;
  // The second node borrows the fixture's adapter, so it sees the same tag layouts. The handle is
  // taken away again before the node goes out of scope.
  sia.get()->AdapterHandle = handle_;
  sia.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4, DIAX_PACKET_TYPE_SIA});
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(sia.get(), kCtsL2 | kSia), sia.record(2).HeaderLength);
  // The layer-2 bit alone must not match an SIA tag.
  EXPECT_EQ(_DiaxGetCtsSiaHeaderLength(sia.get(), kCtsL2), 0u);
  sia.get()->AdapterHandle = nullptr;
}

TEST_F(TagHeaderTest, AnAdapterWithoutTagsGivesZeros) {
  adapter().NdiFunctions.HwxFuncGetCtsSiaHeaderInfo = nullptr;
  // Values other than 0, so the zeros checked below must have been written by the call.
  UINT32 values[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(HwxGetCtsSiaHeaderInfo(handle_, HWX_OFFLOAD_SIA, &values[0], &values[1], &values[2],
                                   &values[3], &values[4]),
            HWX_STATUS_NOT_IMPLEMENTED);
  for (UINT32 value : values) EXPECT_EQ(value, 0u);
  // The outputs are optional: the call takes null for the rest and still clears the one it was
  // given.
  UINT32 low = 7;
  EXPECT_EQ(
      HwxGetCtsSiaHeaderInfo(handle_, HWX_OFFLOAD_SIA, &low, nullptr, nullptr, nullptr, nullptr),
      HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(low, 0u);

  node_.Add({DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_SIA});
  // With a layout of zeros the tag can still be added. It has no skipped bytes, just the 14 bytes
  // up to the type word, the VLAN tags and the 2 byte inner type.
  EXPECT_EQ(node_.record(1).HeaderLength, 14u + 4 * VlanCount(1) + 2);
}

}  // namespace
}  // namespace packettest::tag
