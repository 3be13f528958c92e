// The checksum offload tests on the simulated T312 in MAC loopback: the
// receive checks against the card's verdicts (through a slot-10 stand-in),
// checksum insertion, and SCTP's CRC both ways (through a slot-13
// stand-in).
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxpacket_builder.h"
#include "featuretest.h"
#include "testframes.h"

namespace featuretest {
namespace {

class ChecksumFeatureTest : public FeatureTest {
 protected:
  void SetUp() override {
    FeatureTest::SetUp();
    node_->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum = ReceiveAndCheckIpv4Checksum;
    node_->FunctionTable.DiaxFuncValidateSctpTxRxOffload = ValidateSctp;
  }
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
};

// ---------------------------------------------------------------------------
// Receive checksum.

struct RxChecksumCase {
  const char* Name;
  bool Slot10;     // the stand-in in slot 10
  bool CheckIpv4;  // the card checks IPv4 header checksums
  UINT64 Packets;  // PacketsToSend
  HWX_STATUS Result;
  const char* Message;  // in the failure lines, "" for none
  UINT64 FramesSent;
};

TEST_F(ChecksumFeatureTest, ReceiveChecksumJudgesGoodAndSpoiltHeaders) {
  const RxChecksumCase cases[] = {
      {"checked", true, true, 10, HWX_STATUS_SUCCESS, "", 20},
      // Pass 1's spoilt checksum passes unnoticed.
      {"left unchecked", true, false, 10, kFailedValidation,
       "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly.\n", 11},
      // ChecksumGood stays 0: the first frame fails as a valid one.
      {"slot 10 empty", false, true, 10, kFailedValidation,
       "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n", 1},
      {"no frames", true, true, 0, HWX_STATUS_SUCCESS, "", 0},
  };
  for (const RxChecksumCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Slot10) node_->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum = nullptr;
    CheckReceivedChecksums(c.CheckIpv4, false);
    const UINT64 before = FramesSent();
    DIAX_TXRX_PARAMETERS block = FeatureBlock(31, c.Packets);
    EXPECT_EQ(_DiaxGenericTestRxChecksumOffload(node_, &block, nullptr, nullptr), c.Result);
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_NE(Messages(DIAX_FEATURE_ERROR).find(c.Message), std::string::npos);
    node_->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum = ReceiveAndCheckIpv4Checksum;
  }
}

// ---------------------------------------------------------------------------
// Transmit checksum.

TEST_F(ChecksumFeatureTest, TransmitChecksumPassesAllThreePassesAndEndsWithEveryOffload) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.EnableOffloads = HWX_OFFLOAD_IPV4_TX_CHECKSUM;
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 30u);
  // The UDP pass runs with the IPv4, TCP and UDP checksum offloads.
  EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF080001u);
  EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Testing IPv4/UDP TX checksum offload.\n"),
            std::string::npos);
}

TEST_F(ChecksumFeatureTest, TransmitChecksumReportsAWrongInsertedChecksum) {
  model().SpoilInsertedChecksums(0, hwxsim::T312Checksum::kTcp);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  const std::string failures = Messages(DIAX_FEATURE_FAILURE);
  EXPECT_NE(failures.find("TX Checksum offload failure.\n"), std::string::npos);
  EXPECT_NE(failures.find("Checksum = 0x"), std::string::npos);
  EXPECT_NE(failures.find(".  Expected checksum = 0x"), std::string::npos);
  // The TCP pass failed on its first frame.
  EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF060001u);
}

TEST_F(ChecksumFeatureTest, TransmitChecksumWithoutFramesPasses) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2, 0);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FramesSent(), before);
}

// The packet type of every frame sent, as slot 5 sees the block when it is
// asked to count the frame (it leaves the counting to the engine).
// The offload mode of each pass is recorded alike.
const DIAX_TXRX_PARAMETERS* countedBlock = nullptr;
std::vector<UINT8> countedTypes;
std::vector<UINT32> countedModes;
HWX_STATUS RecordSentType(DIAX_ADAPTER_NODE* node) {
  const auto type = static_cast<UINT8>(countedBlock->PacketFormat >> 16);
  if (countedTypes.empty() || countedTypes.back() != type) {
    countedTypes.push_back(type);
    countedModes.push_back(HwxGetOffloadMode(node->AdapterHandle));
  }
  return HWX_STATUS_NOT_IMPLEMENTED;
}

struct TypeCase {
  UINT32 EnableOffloads;
  UINT8 Types[3];  // of the IPv4, TCP and UDP passes
};

TEST(TxChecksumTypeTest, EachPassTakesItsTypeByTheTag) {
  const TypeCase cases[] = {
      {0, {31, 6, 8}},
      {HWX_OFFLOAD_CTS_L2, {45, 19, 48}},
      {HWX_OFFLOAD_CTS_L3, {46, 20, 50}},
      {HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_IPV4_TX_CHECKSUM, {31, 20, 50}},
      {HWX_OFFLOAD_SIA, {47, 21, 51}},
      // SIA only alone; CTS layer 2 before the others.
      {HWX_OFFLOAD_SIA | HWX_OFFLOAD_IPV4_TX_CHECKSUM, {31, 6, 8}},
      {HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_CTS_L3, {45, 19, 48}},
  };
  for (const TypeCase& c : cases)
    for (UINT32 pass = 0; pass < 3; ++pass)
      EXPECT_EQ(_DiaxTxChecksumPacketType(pass, c.EnableOffloads), c.Types[pass])
          << c.EnableOffloads << " pass " << pass;
}

TEST_F(ChecksumFeatureTest, TransmitChecksumSendsEachPassWithItsType) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2, 2);
  block.UseDiaxHardwareStats = TRUE;
  node_->FunctionTable.DiaxFuncUpdateTxStats = RecordSentType;
  countedBlock = &block;
  countedTypes.clear();
  countedModes.clear();
  EXPECT_EQ(_DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(countedTypes, (std::vector<UINT8>{31, 6, 8}));
  // IPv4, then with TCP, then with UDP too (0xD).
  EXPECT_EQ(countedModes, (std::vector<UINT32>{0x1, 0x5, 0xD}));
}

// The frames of the tag offloads as they came back, on the revision-2 T312
// (the one T312 with the CTS and SIA headers): the tag each carries and the
// protocol behind it.
enum class Tag { kNone, kCtsL2, kCtsL3, kSia };
struct TaggedFrame {
  Tag Kind;
  UINT8 Protocol;  // of the layer 4 behind the IPv4 header (0xFD: none)
  bool operator==(const TaggedFrame&) const = default;
};
void PrintTo(const TaggedFrame& f, std::ostream* os) {
  *os << "tag " << static_cast<int>(f.Kind) << " protocol " << int{f.Protocol};
}

// The frame's IPv4 header that runs to its end with a good checksum (an
// SIA tag's copy of it names GRE and carries none); the tag by what stands
// before it: nothing but Ethernet II, an ESP-like CTS layer-3 header behind
// it (whose first word leads with the protocol), or the CTS layer-2
// EtherType behind the VLAN tags, else SIA.
TaggedFrame ClassifyTagged(std::span<const UINT8> frame) {
  constexpr size_t kIpv4 = 14, kIpv4Bytes = 20, kCtsL3Fixed = 16;
  constexpr UINT8 kCtsL3Protocol = 50;
  constexpr UINT16 kCtsL2EtherType = 0x8909;
  const auto checksumHolds = [&](size_t ip) {
    UINT32 sum = 0;
    for (size_t at = ip; at < ip + kIpv4Bytes; at += 2) sum += testframes::Big16(frame, at);
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
  };
  for (size_t ip = kIpv4; ip + kIpv4Bytes <= frame.size(); ++ip) {
    if (frame[ip] != 0x45 || ip + testframes::Big16(frame, ip + 2) != frame.size() ||
        !checksumHolds(ip))
      continue;
    const UINT8 protocol = frame[ip + 9];
    if (ip == kIpv4 && protocol == kCtsL3Protocol)
      return {Tag::kCtsL3, frame[ip + kIpv4Bytes + kCtsL3Fixed]};
    if (ip == kIpv4) return {Tag::kNone, protocol};
    size_t type = 12;
    while (testframes::Big16(frame, type) == 0x8100) type += 4;
    return {testframes::Big16(frame, type) == kCtsL2EtherType ? Tag::kCtsL2 : Tag::kSia, protocol};
  }
  return {Tag::kNone, 0};
}

// The real-time clock's seconds at a machine's start.
constexpr uint64_t kFirstSeed =
    hwxsim::VirtualClock::kRealTimeStart / hwxsim::VirtualClock::kNanosecondsPerSecond;

class TaggedChecksumTest : public FeatureTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.revision = 2;
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
  }
  // The diagnostics seed their generator once, from the real-time clock's
  // seconds: the clock moved on to the seed's second and the generator made
  // to seed again. Seeds only grow, as the clock does.
  void Seed(uint64_t seconds) {
    machine_.clock().AdvanceTo(hwxsim::VirtualClock::MonotonicOfRealTime(
        seconds * hwxsim::VirtualClock::kNanosecondsPerSecond));
    RandomNumberGeneratorSeeded = 0;
  }
};

// Test frames come from the generator the real-time clock seeds: two builds
// with the same seed are byte for byte the same, another seed gives others.
TEST_F(TaggedChecksumTest, TheSameSeedBuildsTheSameFrames) {
  const auto payload = [] {
    std::vector<UINT8> bytes(64);
    _DiaxBuildPacketData(nullptr, 1, bytes.data(), static_cast<UINT16>(bytes.size()), nullptr, 0);
    return bytes;
  };
  Seed(kFirstSeed + 1000);
  const std::vector<UINT8> first = payload();
  RandomNumberGeneratorSeeded = 0;  // seeded again within the same second
  EXPECT_EQ(payload(), first);
  Seed(kFirstSeed + 1001);
  EXPECT_NE(payload(), first);
}

// Each pass's two frames carry the pass's tag and protocol (IPv4 alone,
// TCP, UDP) with the checksums the hardware inserted behind the tag, for
// every seed of a table of 200: the tags' lengths, the SIA tag's GRE and
// nibble flags and VLAN tags are drawn from the generator, and a frame's
// layer-4 packet may end right behind its checksum field (a UDP packet
// without payload).
TEST_F(TaggedChecksumTest, EachPassSendsItsTaggedFramesForEverySeed) {
  constexpr UINT8 kIpOnly = 0xFD, kTcp = 6, kUdp = 17;
  // The card checks each received frame's checksums behind its tag too: a
  // frame it found wrong fails the test.
  CheckReceivedChecksums(true, true);
  const struct {
    UINT32 EnableOffloads;
    Tag Passes[3];
  } cases[] = {
      {HWX_OFFLOAD_CTS_L2, {Tag::kCtsL2, Tag::kCtsL2, Tag::kCtsL2}},
      {HWX_OFFLOAD_CTS_L3, {Tag::kCtsL3, Tag::kCtsL3, Tag::kCtsL3}},
      {HWX_OFFLOAD_CTS_L3 | HWX_OFFLOAD_IPV4_TX_CHECKSUM, {Tag::kNone, Tag::kCtsL3, Tag::kCtsL3}},
      {HWX_OFFLOAD_SIA, {Tag::kSia, Tag::kSia, Tag::kSia}},
  };
  const UINT8 protocols[3] = {kIpOnly, kTcp, kUdp};
  // 200 seeds, ten seconds apart, from well after the card was opened (among
  // them seeds whose frames' UDP packets carry no payload or one byte).
  constexpr uint64_t kSeeds = 200, kSeedStep = 10, kFirstOfTable = kFirstSeed + 1000;
  std::vector<uint64_t> failing;
  for (uint64_t seed = kFirstOfTable; seed < kFirstOfTable + kSeeds * kSeedStep; seed += kSeedStep) {
    // The CTS layer-3 passes leave IPsec state behind that a reset clears;
    // after about a hundred runs without one no frame comes back.
    HwxResetAdapter(handle());
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " offloads " << c.EnableOffloads);
      Seed(seed);
      RecordReceivedFrames();
      DIAX_TXRX_PARAMETERS block = FeatureBlock(2, 2);
      block.EnableOffloads = c.EnableOffloads;
      const HWX_STATUS status = _DiaxGenericTestTxChecksumOffload(node_, &block, nullptr, nullptr);
      if (status != HWX_STATUS_SUCCESS) {
        failing.push_back(seed);
        continue;
      }
      ASSERT_EQ(ReceivedFrames().size(), 6u);
      for (size_t frame = 0; frame < 6; ++frame)
        EXPECT_EQ(ClassifyTagged(ReceivedFrames()[frame].Bytes),
                  (TaggedFrame{c.Passes[frame / 2], protocols[frame / 2]}))
            << "frame " << frame;
    }
  }
  EXPECT_EQ(failing, std::vector<uint64_t>{});
}

// The SCTP receive test spoils each frame's CRC behind that frame's own tag
// header, whose VLAN tags (and so its length) every build draws anew: the
// card, which reads the tag, finds the spoilt CRC of every frame of pass 1
// and no error in pass 0.
TEST_F(TaggedChecksumTest, SctpReceiveSpoilsTheCrcBehindEachFramesTag) {
  node_->FunctionTable.DiaxFuncValidateSctpTxRxOffload = ValidateSctp;
  CheckReceivedChecksums(false, true);
  for (const UINT32 tag : {HWX_OFFLOAD_CTS_L2, HWX_OFFLOAD_SIA}) {
    SCOPED_TRACE(testing::Message() << "tag 0x" << std::hex << tag);
    DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
    block.EnableOffloads = tag | HWX_OFFLOAD_SCTP_RX_CHECKSUM;
    EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &block, nullptr, nullptr),
              HWX_STATUS_SUCCESS);
  }
}

// ---------------------------------------------------------------------------
// SCTP.

TEST_F(ChecksumFeatureTest, SctpTransmitInsertsTheCrc) {
  CheckReceivedChecksums(false, true);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  block.EnableOffloads = HWX_OFFLOAD_SCTP_TX_CHECKSUM;
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpTxCrcOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 100u);
  EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF0C0001u);
}

TEST_F(ChecksumFeatureTest, SctpReceiveSeesEverySpoiltCrcOfPassOne) {
  CheckReceivedChecksums(false, true);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  EXPECT_EQ(FramesSent() - before, 200u);
}

TEST_F(ChecksumFeatureTest, SctpReceiveFailsPassOneWhenTheCrcIsNotChecked) {
  CheckReceivedChecksums(false, false);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
  const UINT64 before = FramesSent();
  EXPECT_EQ(_DiaxGenericTestSctpRxCrcOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  EXPECT_EQ(FramesSent() - before, 101u);
}

TEST_F(ChecksumFeatureTest, SctpTestsWithoutSlot13EndAfterTheFirstFrame) {
  node_->FunctionTable.DiaxFuncValidateSctpTxRxOffload = nullptr;
  for (const auto test : {_DiaxGenericTestSctpTxCrcOffload, _DiaxGenericTestSctpRxCrcOffload}) {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(12);
    const UINT64 before = FramesSent();
    EXPECT_EQ(test(node_, &block, nullptr, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(FramesSent() - before, 1u);
    EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Received Packet: \n"), std::string::npos);
  }
}

}  // namespace
}  // namespace featuretest
