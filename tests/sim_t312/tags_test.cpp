// The receive side behind the CTS layer-2, SIA and CTS layer-3 tag headers
// that the registers describe: a tagged frame's checksum is checked and its
// RSS hash taken where its IP (or layer-4) header really starts, as for the
// same frame without the tag; a part that does not read the tags, a header
// switched off, or a frame that does not carry the tag the registers
// describe, leaves a tagged frame's headers unfound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testframes.h"
#include "traffic.h"

namespace tagheaders {
namespace {

using namespace hwxsim::t312;
using testframes::Ip;
using testframes::Layer4;
using traffic::Bench;
using traffic::PortDriver;
using traffic::Received;

constexpr uint16_t kT315 = 0x7350;
constexpr uint16_t kT315SocBackplane = 0x7360;
constexpr uint16_t kT312 = HWX_T312_SFP_DEVICE_ID;
constexpr uint64_t kRssControl = 0x05818;
constexpr uint32_t kRssOnForIpv4 = 0x20001;
constexpr uint64_t kRssKey = 0x05C80;
constexpr size_t kAddressBytes = 12;
constexpr size_t kEtherTypeBytes = 2;

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// count 16-bit words 0, 1, 2 ...
Bytes Words(unsigned count) {
  Bytes bytes;
  for (unsigned word = 0; word < count; ++word)
    bytes.insert(bytes.end(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
  return bytes;
}

const Bytes kIpv4Type = {0x08, 0x00};
const Bytes kVlan30 = {0x81, 0x00, 0x00, 0x1E};
const Bytes kVlan100 = {0x81, 0x00, 0x00, 0x64};
const Bytes kTwoVlanTags = kVlan30 + kVlan100;
const Bytes kCtsEtherType = {0x89, 0x09};
const Bytes kSiaTypeWord = {0x88, 0x47};
// An IPv4 header carrying GRE, and a GRE header of the SIA protocol.
const Bytes kGreCarrier = {0x45, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2F,
                           0x00, 0x00, 0xC0, 0xA8, 0x07, 0x01, 0xC0, 0xA8, 0x07, 0x02};
const Bytes kSiaGreHeader = {0x00, 0x00, 0x88, 0x48};

// A tag header as it stands between the addresses and the IPv4 header, in
// place of the EtherType, and the port's registers that describe it.
struct TagHeader {
  std::string name;
  Bytes bytes;
  uint64_t low;  // its low word's register (the high word's is 4 above)
  uint32_t lowValue;
  uint32_t highValue;
  bool doubleVlan = false;
};

uint32_t TagWords(unsigned count) { return count << kTagWordsShift; }

const TagHeader kCtsL2{"CTS layer 2", kCtsEtherType + Words(5) + kIpv4Type, kCtsL2Low, TagWords(5),
                       kTagHeaderOn | 0x8909};

const std::vector<TagHeader> kTagHeaders = {
    kCtsL2,
    {"CTS layer 2 behind two VLAN tags", kTwoVlanTags + kCtsEtherType + Words(31) + kIpv4Type,
     kCtsL2Low, TagWords(31), kTagHeaderOn | 0x8909, true},
    {"SIA behind the VLAN tag it names", kVlan100 + kSiaTypeWord + Words(3) + kIpv4Type, kSiaLow,
     TagWords(3), kTagHeaderOn | 100 << kSiaVlanShift | 0x8847},
    {"SIA without the inner type (nibble)", kSiaTypeWord + Words(4), kSiaLow,
     TagWords(4) | kSiaNibble, kTagHeaderOn | 0x8847},
    {"SIA over GRE", kIpv4Type + kGreCarrier + kSiaGreHeader + Words(2) + kIpv4Type, kSiaLow,
     TagWords(2) | kSiaGre | 0x8848, kTagHeaderOn | 0x0800},
};

const testframes::Spec kSctp{Ip::kV4, Layer4::kSctp};

// The frame with the tag header in place of its EtherType.
Bytes Tagged(const Bytes& frame, const TagHeader& tag) {
  Bytes tagged(frame.begin(), frame.begin() + kAddressBytes);
  tagged = tagged + tag.bytes;
  tagged.insert(tagged.end(), frame.begin() + kAddressBytes + kEtherTypeBytes, frame.end());
  return tagged;
}

// The frame with its SCTP CRC wrong.
Bytes Spoilt(Bytes frame, size_t crcAt) {
  frame[crcAt] ^= 0x5A;
  return frame;
}

// Port 0 of a card of the device, looped back, its receive queue 0 in the
// advanced format, RSS on for IPv4 with the hash in the descriptors.
class TagHeaderBench {
 public:
  explicit TagHeaderBench(uint16_t device, uint8_t revision = 1)
      : bench_(Config(device, revision)) {
    bench_.card(0).Plug(0);
    port().StartTx(0, 64);
    port().StartRx(0, 64, true, 16);
    port().Write(kRxChecksumControl,
                 kRxCheckIpv4Checksum | kRxCheckLayer4Checksum | kRssHashInDescriptor);
    for (unsigned word = 0; word < kRssKeyWords; ++word)
      port().Write(kRssKey + 4 * word, 0x6D5A56DA + word * 0x01010101);
    port().Write(kRssControl, kRssOnForIpv4);
    bench_.Settle();
  }

  PortDriver& port() { return bench_.port(0, 0); }
  void Describe(const TagHeader& tag, bool on = true) {
    port().Write(kExtendedControl, tag.doubleVlan ? kDoubleVlan : 0);
    port().Write(tag.low, tag.lowValue);
    port().Write(tag.low + 4, on ? tag.highValue : tag.highValue & ~kTagHeaderOn);
  }
  Received SendAndTake(const Bytes& frame) {
    port().Send(0, frame, {.advanced = true});
    bench_.Settle();
    std::vector<Received> got = port().Take(0);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Received{} : got[0];
  }

 private:
  static hwxsim::T312Config Config(uint16_t device, uint8_t revision) {
    hwxsim::T312Config config;
    config.device = device;
    config.revision = revision;
    return config;
  }

  Bench bench_;
};

bool SctpChecked(const Received& got) {
  return (got.status & kRxLayer4Checked) != 0 && (got.last[0] & kRxPacketTypeSctp) != 0;
}

TEST(T312TagHeaderTest, ATaggedFramesCrcAndRssHashAreTakenBehindItsTag) {
  TagHeaderBench bench(kT315);
  const Bytes plain = testframes::BuildWithChecksums(kSctp);
  const Received untagged = bench.SendAndTake(plain);
  ASSERT_TRUE(SctpChecked(untagged));
  ASSERT_NE(untagged.last[1], 0u);  // the hash
  for (const TagHeader& tag : kTagHeaders) {
    SCOPED_TRACE(tag.name);
    bench.Describe(tag);
    const Bytes frame = Tagged(plain, tag);
    const Received good = bench.SendAndTake(frame);
    EXPECT_TRUE(SctpChecked(good));
    EXPECT_EQ(good.errors, 0u);
    EXPECT_EQ(good.last[1], untagged.last[1]);
    const size_t crcAt = testframes::ChecksumOffset(kSctp) + tag.bytes.size() - kEtherTypeBytes;
    const Received spoilt = bench.SendAndTake(Spoilt(frame, crcAt));
    EXPECT_TRUE(SctpChecked(spoilt));
    EXPECT_EQ(spoilt.errors, kRxLayer4ChecksumError);
  }
}

TEST(T312TagHeaderTest, ATagHeaderIsReadOnlyWhereThePartHasItAndItIsOn) {
  const struct {
    std::string name;
    uint16_t device;
    uint8_t revision;
    bool on;
    bool read;
  } cases[] = {
      {"T315", kT315, 1, true, true},
      {"T315, header off", kT315, 1, false, false},
      {"T315 system-on-chip variant", kT315SocBackplane, 1, true, false},
      {"T312 of revision 2", kT312, 2, true, true},
      {"T312 of revision 1", kT312, 1, true, false},
  };
  const Bytes frame = Tagged(testframes::BuildWithChecksums(kSctp), kCtsL2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagHeaderBench bench(c.device, c.revision);
    bench.Describe(kCtsL2, c.on);
    const Received got = bench.SendAndTake(frame);
    EXPECT_EQ(SctpChecked(got), c.read);
    EXPECT_EQ(got.errors, 0u);
  }
}

// A frame that names a tag header but does not hold it whole, or whose SIA
// GRE header names another protocol, is read as it stands: not SCTP.
TEST(T312TagHeaderTest, AFrameWithoutTheWholeTagIsReadAsItStands) {
  const Bytes plain = testframes::BuildWithChecksums(kSctp);
  const TagHeader& longCts = kTagHeaders[1];
  const TagHeader& overGre = kTagHeaders.back();
  // 64 bytes that end among the 31 command-tag words.
  Bytes cut = Tagged(plain, longCts);
  cut.resize(64);
  Bytes otherGre = Tagged(plain, overGre);
  otherGre[kAddressBytes + kEtherTypeBytes + kGreCarrier.size() + 3] = 0x47;
  const struct {
    std::string name;
    const TagHeader& tag;
    Bytes frame;
  } cases[] = {
      {"ends inside the tag", longCts, cut},
      {"GRE header of another protocol", overGre, otherGre},
  };
  TagHeaderBench bench(kT315);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bench.Describe(c.tag);
    EXPECT_FALSE(SctpChecked(bench.SendAndTake(c.frame)));
  }
}

// The SIA header's VLAN identifier, when not 0, names the VLAN tag (the
// last one, with two) of the frames that carry the header.
TEST(T312TagHeaderTest, AnSiaHeaderWithAVlanIdentifierIsReadBehindThatVlanOnly) {
  const struct {
    std::string name;
    uint32_t vlanId;
    Bytes vlanTags;
    bool read;
  } cases[] = {
      {"VLAN 100 named, VLAN 100", 100, kVlan100, true},
      {"VLAN 100 named, two tags, the last VLAN 100", 100, kTwoVlanTags, true},
      {"VLAN 100 named, no VLAN tag", 100, {}, false},
      {"VLAN 100 named, VLAN 30", 100, kVlan30, false},
      {"VLAN 100 named, two tags, the last VLAN 30", 100, kVlan100 + kVlan30, false},
      {"none named, no VLAN tag", 0, {}, true},
      {"none named, VLAN 30", 0, kVlan30, true},
  };
  const Bytes plain = testframes::BuildWithChecksums(kSctp);
  TagHeaderBench bench(kT315);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TagHeader sia{"SIA", c.vlanTags + kSiaTypeWord + Words(3) + kIpv4Type, kSiaLow,
                        TagWords(3), kTagHeaderOn | c.vlanId << kSiaVlanShift | 0x8847,
                        c.vlanTags.size() > kVlan30.size()};
    bench.Describe(sia);
    EXPECT_EQ(SctpChecked(bench.SendAndTake(Tagged(plain, sia))), c.read);
  }
}

// The CTS layer-3 tag: behind the IPv4 header, which names ESP and counts
// the tag and the trailer.
constexpr size_t kIpv4At = kAddressBytes + kEtherTypeBytes;
constexpr size_t kIpv4TotalLengthAt = kIpv4At + 2;
constexpr size_t kIpv4ProtocolAt = kIpv4At + 9;
constexpr size_t kIpv4ChecksumAt = kIpv4At + 10;
constexpr uint8_t kEsp = 50;
constexpr uint32_t kCtsL3First = 1;  // the tag's first word, as its low word names it
constexpr uint8_t kCtsL3Mark = 0x63;  // the high word's low byte, in the trailer
constexpr size_t kCheckValueBytes = 16;

struct CtsL3Frame {
  unsigned words;  // command-tag words
  bool trailer;
  uint32_t first = kCtsL3First;
};

void PutBig32(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void SetIpv4Checksum(Bytes& frame) {
  frame[kIpv4ChecksumAt] = frame[kIpv4ChecksumAt + 1] = 0;
  uint32_t sum = 0;
  for (size_t at = kIpv4At; at < kIpv4At + testframes::kIpv4Bytes; at += 2)
    sum += testframes::Big16(frame, at);
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  frame[kIpv4ChecksumAt] = static_cast<uint8_t>(~sum >> 8);
  frame[kIpv4ChecksumAt + 1] = static_cast<uint8_t>(~sum);
}

// The IPv4 frame with the tag in front of its layer-4 header (whose
// protocol leads the first command-tag word) and, when asked, the trailer:
// pad bytes up to a multiple of 4 behind the tag, their count, the mark and
// the check value.
Bytes WithCtsL3(const Bytes& plain, const CtsL3Frame& tag) {
  const size_t layer4 = kIpv4At + testframes::kIpv4Bytes;
  Bytes header;
  PutBig32(header, tag.first);
  PutBig32(header, 0x02DA5487);
  PutBig32(header, uint32_t{kCtsL3Mark} << 24);
  PutBig32(header, 0x02DA5487);
  for (unsigned word = 0; word < tag.words; ++word)
    PutBig32(header, word == 0 ? uint32_t{plain[kIpv4ProtocolAt]} << 24 | 1 : word);
  Bytes frame(plain.begin(), plain.begin() + layer4);
  frame = frame + header;
  frame.insert(frame.end(), plain.begin() + layer4, plain.end());
  if (tag.trailer) {
    const size_t pad = (4 - (plain.size() % 4)) % 4;
    frame.insert(frame.end(), pad, 0x0F);
    frame.insert(frame.end(), {static_cast<uint8_t>(pad), kCtsL3Mark});
    frame.insert(frame.end(), kCheckValueBytes, 0);
  }
  const size_t total = frame.size() - kIpv4At;
  frame[kIpv4TotalLengthAt] = static_cast<uint8_t>(total >> 8);
  frame[kIpv4TotalLengthAt + 1] = static_cast<uint8_t>(total);
  frame[kIpv4ProtocolAt] = kEsp;
  SetIpv4Checksum(frame);
  return frame;
}

// A port whose registers switch the CTS layer-3 tag of that many words on,
// as the library does.
void DescribeCtsL3(TagHeaderBench& bench, unsigned words, bool on = true) {
  bench.port().Write(kCtsL3Low, kCtsL3First);
  bench.port().Write(kCtsL3High, (on ? kTagHeaderOn : 0) | words << kCtsL3WordsShift | 0x3200 |
                                     kCtsL3Mark);
}

// Behind a CTS layer-3 tag the layer-4 header's checksum is checked (over
// the packet without its trailer, when it has one), its type told and its
// ports hashed, as for the same packet without the tag.
TEST(T312TagHeaderTest, ACtsL3TaggedPacketIsCheckedAndHashedBehindItsTag) {
  constexpr uint32_t kRssOnForIpv4Tcp = 0x30001;
  const struct {
    std::string name;
    testframes::Spec spec;
    CtsL3Frame tag;
  } cases[] = {
      {"TCP, trailer with two pad bytes", {Ip::kV4, Layer4::kTcp, 100}, {3, true}},
      {"TCP, no trailer", {Ip::kV4, Layer4::kTcp, 100}, {15, false}},
      {"UDP, trailer without pad bytes", {Ip::kV4, Layer4::kUdp, 102}, {1, true}},
      {"SCTP, trailer", {Ip::kV4, Layer4::kSctp, 60}, {7, true}},
  };
  TagHeaderBench bench(kT312, 2);
  bench.port().Write(kRssControl, kRssOnForIpv4Tcp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes plain = testframes::BuildWithChecksums(c.spec);
    DescribeCtsL3(bench, c.tag.words, false);
    const Received untagged = bench.SendAndTake(plain);
    ASSERT_NE(untagged.status & kRxLayer4Checked, 0u);
    DescribeCtsL3(bench, c.tag.words);
    const Bytes frame = WithCtsL3(plain, c.tag);
    const Received good = bench.SendAndTake(frame);
    EXPECT_NE(good.status & kRxLayer4Checked, 0u);
    EXPECT_EQ(good.errors, 0u);
    EXPECT_EQ(good.last[0] & kRxPacketTypeSctp, untagged.last[0] & kRxPacketTypeSctp);
    EXPECT_EQ(good.last[1], untagged.last[1]);  // the hash
    const size_t crcAt = testframes::ChecksumOffset(c.spec) + 16 + 4 * c.tag.words;
    const Received spoilt = bench.SendAndTake(Spoilt(frame, crcAt));
    EXPECT_EQ(spoilt.errors, kRxLayer4ChecksumError);
  }
}

// Only the T312 of revision 2 reads the CTS layer-3 tag, while it is on, and
// only where the frame carries the first word its low word names.
TEST(T312TagHeaderTest, ACtsL3TagIsReadOnlyByTheRevision2T312AsTheRegistersDescribeIt) {
  const struct {
    std::string name;
    uint16_t device;
    uint8_t revision;
    bool on;
    uint32_t first;
    bool read;
  } cases[] = {
      {"T312 of revision 2", kT312, 2, true, kCtsL3First, true},
      {"T312 of revision 2, tag off", kT312, 2, false, kCtsL3First, false},
      {"T312 of revision 2, another first word", kT312, 2, true, kCtsL3First + 1, false},
      {"T312 of revision 1", kT312, 1, true, kCtsL3First, false},
      {"T315", kT315, 1, true, kCtsL3First, false},
  };
  const Bytes plain = testframes::BuildWithChecksums(kSctp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagHeaderBench bench(c.device, c.revision);
    DescribeCtsL3(bench, 2, c.on);
    const Received got = bench.SendAndTake(WithCtsL3(plain, {2, true, c.first}));
    EXPECT_EQ(SctpChecked(got), c.read);
    EXPECT_EQ(got.errors, 0u);
  }
}

}  // namespace
}  // namespace tagheaders
