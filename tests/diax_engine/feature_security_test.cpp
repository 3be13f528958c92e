// The security engines' offload tests on the simulated T312 in MAC
// loopback: the association table, IPsec with its integrity-check-value
// tolerance, IPsec with segmentation segment by segment, and MACsec; the
// engines' faults (no mark, a rewritten ICV, another byte changed), a marked
// frame with no room for the ICV before its layer-4 header, and the offload
// mode each test found, restored.
#include <array>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "featuretest.h"

namespace featuretest {
namespace {

constexpr HWX_STATUS kSecurityFailed = DIAX_PACKET_FAILED_VALIDATION;
// The mode the adapter has before each test, which the tests must restore.
constexpr HWX_OFFLOAD_CAPABILITIES kFoundMode = HWX_OFFLOAD_IPV4_TX_CHECKSUM;

// ---------------------------------------------------------------------------
// The association table.

std::vector<HWX_IPSEC_SA_INFO> Associations(UINT32 count, BOOLEAN segmentation) {
  std::vector<HWX_IPSEC_SA_INFO> sas(count);
  _DiaxFillIpSecAssociations(sas.data(), count, segmentation);
  return sas;
}

TEST(SecurityAssociationTable, AddressWordsRunOverTheWholeTableOnlyForExactly256) {
  struct Case {
    UINT32 Count;
    UINT32 Index;
    UINT32 AddressWord;
  };
  const Case cases[] = {{256, 0, 1},     {256, 127, 128}, {256, 128, 129}, {256, 255, 256},
                        {512, 127, 128}, {512, 128, 1},   {512, 511, 128}, {100, 99, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " associations, #" << c.Index);
    const HWX_IPSEC_SA_INFO sa = Associations(c.Count, FALSE)[c.Index];
    EXPECT_EQ(sa.IpAddress[3], c.AddressWord);
    EXPECT_EQ(sa.IpAddress[0] | sa.IpAddress[1] | sa.IpAddress[2], 0u);
    EXPECT_EQ(sa.SpiValue, c.Index + 1);
    EXPECT_EQ(sa.TcpSequenceNo, c.Index + 1);
    EXPECT_EQ(sa.SequenceNumber, c.Index + 1);
    EXPECT_EQ(sa.ProtocolType, c.Index % 3);
    EXPECT_EQ(sa.Salt, 0x5A000000u | c.Index);
    EXPECT_EQ(sa.Key[2], 0x4B000002u | c.Index << 8);
    EXPECT_EQ(sa.Delete, 0);
    EXPECT_EQ(sa.IpType, FALSE);
  }
}

TEST(SecurityAssociationTable, NoTwoAssociationsShareAKeyAndSegmentationUsesProtocolZero) {
  const std::vector<HWX_IPSEC_SA_INFO> sas = Associations(1024, TRUE);
  std::set<std::vector<UINT32>> keys;
  for (const HWX_IPSEC_SA_INFO& sa : sas) {
    keys.insert({sa.Key[0], sa.Key[1], sa.Key[2], sa.Key[3]});
    EXPECT_EQ(sa.ProtocolType, 0u);
  }
  EXPECT_EQ(keys.size(), sas.size());
}

// ---------------------------------------------------------------------------
// The tests on the card.

class SecurityFeatureTest : public FeatureTest {
 protected:
  void SetUp() override {
    FeatureTest::SetUp();
    HwxSetOffloadMode(handle(), kFoundMode);
  }
  // A block of 128-byte frames (the IPsec tests set their own type).
  static DIAX_TXRX_PARAMETERS SecurityBlock(UINT8 packetType, UINT16 size = 128) {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(packetType);
    block.PacketSize = size;
    block.EnableOffloads = kFoundMode;
    return block;
  }
  void ExpectModeRestored(const DIAX_TXRX_PARAMETERS* block) {
    EXPECT_EQ(HwxGetOffloadMode(handle()), kFoundMode);
    if (block != nullptr) {
      EXPECT_EQ(block->EnableOffloads, kFoundMode);
    }
  }
  void SetFaults(bool unflagged, bool rewriteIcv) {
    model().SetSecurityFaults(0, {.unflagged = unflagged, .rewriteIcv = rewriteIcv});
  }
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  // The IPsec test with segmentation on 4,000-byte frames passes whole.
  void ExpectSegmentedRunPasses() {
    DIAX_TXRX_PARAMETERS block = SecurityBlock(2, 4000);
    EXPECT_EQ(_DiaxGenericTestIpSecWithTsoOffload(node_, &block, nullptr, nullptr),
              HWX_STATUS_SUCCESS)
        << Messages(DIAX_FEATURE_FAILURE);
    EXPECT_EQ(FramesSent(), 1500u);
    ExpectModeRestored(&block);
  }
};

struct IpSecCase {
  const char* Name;
  bool Unflagged;
  bool RewriteIcv;
  UINT64 FlipNth;  // 0: none
  size_t FlipByte;
  HWX_STATUS Result;
  UINT64 FramesSent;
  const char* Failure;  // "" for none
};

// The IPsec test over each case's faults: its result, the frames it sent
// and the failure it reported; the offload mode as found afterwards.
class IpSecFeatureTest : public SecurityFeatureTest {
 protected:
  void Run(std::span<const IpSecCase> cases) {
    for (const IpSecCase& c : cases) {
      SCOPED_TRACE(c.Name);
      SetFaults(c.Unflagged, c.RewriteIcv);
      model().ClearFrameFaults(0);
      if (c.FlipNth != 0) model().FlipFrameByte(0, c.FlipNth, c.FlipByte);
      DIAX_TXRX_PARAMETERS block = SecurityBlock(2);
      const UINT64 before = FramesSent();
      EXPECT_EQ(_DiaxGenericTestIpSecOffload(node_, &block, nullptr, nullptr), c.Result)
          << Messages(DIAX_FEATURE_FAILURE);
      EXPECT_EQ(FramesSent() - before, c.FramesSent);
      EXPECT_NE(Messages(DIAX_FEATURE_FAILURE).find(c.Failure), std::string::npos);
      ExpectModeRestored(&block);
    }
  }
};

// The two whole runs of 1,500 frames each are tests of their own, so that
// no one test runs both.
TEST_F(IpSecFeatureTest, IpSecSendsAllItsFrames) {
  Run(std::array{IpSecCase{"clean", false, false, 0, 0, HWX_STATUS_SUCCESS, 1500, ""}});
}

TEST_F(IpSecFeatureTest, IpSecToleratesARewrittenIntegrityCheckValue) {
  // AH frames are compared from the layer-4 header, ESP frames up to their
  // last 16 bytes.
  Run(std::array{IpSecCase{"ICV rewritten", false, true, 0, 0, HWX_STATUS_SUCCESS, 1500, ""}});
}

TEST_F(IpSecFeatureTest, IpSecFailsOnAnUnmarkedOrChangedFrame) {
  const IpSecCase cases[] = {
      {"no mark", true, false, 0, 0, kSecurityFailed, 1, "IpSec offload failure.\n"},
      // Frame 2 (ESP) with a payload byte changed.
      {"ESP byte changed", false, false, 2, 70, kSecurityFailed, 2, "IpSec offload failure.\n"},
      // Frame 1 (AH) with a byte behind its layer-4 header changed.
      {"AH byte changed", false, false, 1, 90, kSecurityFailed, 1, "IpSec offload failure.\n"},
  };
  Run(cases);
}

TEST_F(SecurityFeatureTest, IpSecWithSegmentationComparesSegmentBySegment) {
  ExpectSegmentedRunPasses();
}

TEST_F(SecurityFeatureTest, IpSecWithSegmentationFailsOnACorruptedSegment) {
  // The second segment of the first frame, a byte well behind its headers.
  model().FlipFrameByte(0, 2, 300);
  DIAX_TXRX_PARAMETERS block = SecurityBlock(2, 4000);
  EXPECT_EQ(_DiaxGenericTestIpSecWithTsoOffload(node_, &block, nullptr, nullptr), kSecurityFailed);
  EXPECT_EQ(FramesSent(), 1u);
  ExpectModeRestored(&block);
}

// An IPv6 AH frame to the segmentation associations' address (::1, SPI 1):
// the engine marks it, and no IPv4 layer-4 header is found in it, so the
// offset the test reads is the end of its Ethernet header.
std::vector<uint8_t> MarkedFrameWithoutIpV4(const UINT8* destination) {
  std::vector<uint8_t> frame(destination, destination + 6);
  const uint8_t rest[] = {0x02, 0x5A, 0, 0, 0, 0x09, 0x86, 0xDD,  // source, IPv6
                          0x60, 0,    0, 0, 0, 74,   51,   64};   // payload 74, AH
  frame.insert(frame.end(), std::begin(rest), std::end(rest));
  frame.resize(frame.size() + 31, 0);  // source and destination addresses
  frame.push_back(1);
  const uint8_t ah[] = {59, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};  // SPI 1, sequence 1
  frame.insert(frame.end(), std::begin(ah), std::end(ah));
  frame.resize(128, 0x42);
  return frame;
}

TEST_F(SecurityFeatureTest, IpSecWithSegmentationSkipsAMarkedFrameWithoutRoomForTheIcv) {
  // Arrives 10 s into the run (of some 34 s), while frames are under way:
  // skipped as a segment that did not match, and nothing before the
  // receive buffer is touched.
  constexpr UINT64 kForeignAfter = 10000000000;
  const std::vector<uint8_t> foreign = MarkedFrameWithoutIpV4(node_->MacAddress);
  machine_.clock().ScheduleAfter(kForeignAfter,
                                 [this, foreign] { model().InjectFrame(0, foreign); });
  ExpectSegmentedRunPasses();
}

TEST_F(SecurityFeatureTest, IpSecWithSegmentationWantsTheEngineMark) {
  SetFaults(true, false);
  DIAX_TXRX_PARAMETERS block = SecurityBlock(2, 4000);
  EXPECT_EQ(_DiaxGenericTestIpSecWithTsoOffload(node_, &block, nullptr, nullptr), kSecurityFailed);
  EXPECT_NE(Messages(DIAX_FEATURE_FAILURE).find("IpSec offload  along with TSo failure.\n"),
            std::string::npos);
  ExpectModeRestored(&block);
}

TEST_F(SecurityFeatureTest, MacSecPassesAHundredFramesAndRestoresTheMode) {
  DIAX_TXRX_PARAMETERS block = SecurityBlock(6);
  EXPECT_EQ(_DiaxGenericTestMacSecOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Messages(DIAX_FEATURE_FAILURE);
  EXPECT_EQ(FramesSent(), 100u);
  ExpectModeRestored(nullptr);
}

TEST_F(SecurityFeatureTest, MacSecFailsWhenTheEngineDoesNotMarkOrAByteChanged) {
  struct Case {
    const char* Name;
    bool Unflagged;
    UINT64 FlipNth;
    const char* Failure;
  };
  const Case cases[] = {
      {"no mark", true, 0, "Wiresafe offload failure.\n"},
      {"byte changed", false, 3, "Wiresafe offload failure: Packet Match failed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetFaults(c.Unflagged, false);
    model().ClearFrameFaults(0);
    if (c.FlipNth != 0) model().FlipFrameByte(0, c.FlipNth, 60);
    DIAX_TXRX_PARAMETERS block = SecurityBlock(6);
    EXPECT_EQ(_DiaxGenericTestMacSecOffload(node_, &block, nullptr, nullptr), kSecurityFailed);
    EXPECT_NE(Messages(DIAX_FEATURE_FAILURE).find(c.Failure), std::string::npos);
    ExpectModeRestored(nullptr);
  }
}

}  // namespace
}  // namespace featuretest
