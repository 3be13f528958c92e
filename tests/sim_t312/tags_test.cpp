// The receive side behind the CTS layer-2 and SIA tag headers that the
// registers describe: a tagged frame's SCTP CRC is checked and its RSS hash
// taken where its IP header really starts, as for the same frame without
// the tag; a part that does not read the tags, or a header switched off,
// leaves a tagged frame's IP header unfound.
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
const Bytes kTwoVlanTags = {0x81, 0x00, 0x00, 0x1E, 0x81, 0x00, 0x00, 0x64};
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
    {"SIA", kSiaTypeWord + Words(3) + kIpv4Type, kSiaLow, TagWords(3),
     kTagHeaderOn | 100 << 16 | 0x8847},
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

}  // namespace
}  // namespace tagheaders
