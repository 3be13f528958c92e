// The 1G preconfigured loopback tests (slots 46 and 47) through the front
// end's entries: their passes by MAC type, the packet buffer's receive share
// around them and the TSO pass of the extended form. A periodic callback
// raises the stop flag after a few hundred frames of each pass (the front
// end lowers it again before the next), so that the preset's 50,000 frames
// are not all sent.
#include <string>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "taviloopbacktest.h"

namespace {

using namespace taviids;
using taviloopbacktest::Count;
using taviloopbacktest::TaviLoopbackTest;

constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kLeastReceiveShare = 8;  // KB
constexpr const char* kPassLine = "Loopback function returned 00000000\n";
constexpr const char* kTsoLine = "Running Loopback with TSO enabled\n";

class TaviPreconfiguredTest : public TaviLoopbackTest {
 protected:
  void Open(UINT16 device) {
    TaviLoopbackTest::Open(device);
    stopper_.flag = &stop_;
    ASSERT_EQ(DiaxRegisterTxRxCallback(node_, Stop, 1, &stopper_), HWX_STATUS_SUCCESS);
    pba_ = Register(handle(), kPba);
    machine_.log().Clear();
  }
  // The receive shares written to PBA, in order.
  std::vector<UINT32> ReceiveShares() {
    std::vector<UINT32> shares;
    for (const UINT32 value : Writes(kPba)) shares.push_back(value & 0xFFFF);
    return shares;
  }

  struct Stopper {
    DIAX_STOP_FLAG* flag = nullptr;
    UINT32 calls = 0;
  };
  static void Stop(void* context) {
    auto* stopper = static_cast<Stopper*>(context);
    if (++stopper->calls % 4 == 0) *stopper->flag = 1;
  }

  Stopper stopper_;
  UINT32 pba_ = 0;
};

TEST_F(TaviPreconfiguredTest, TwoPassesWithTheLeastThenTheMostReceiveShare) {
  Open(kT102);
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr), HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  const size_t least = lines.find("Setting PBA to min for RX\n");
  const size_t most = lines.find("Setting PBA to max for RX\n");
  ASSERT_NE(least, std::string::npos);
  ASSERT_NE(most, std::string::npos);
  EXPECT_LT(least, most);
  EXPECT_EQ(Count(lines, kPassLine), 2u);
  const std::vector<UINT32> shares = ReceiveShares();
  ASSERT_FALSE(shares.empty());
  EXPECT_EQ(shares.front(), kLeastReceiveShare);
  EXPECT_EQ(Register(handle(), kPba), pba_);
  EXPECT_NE(lines.find("Qpart test not supported\n"), std::string::npos);
}

TEST_F(TaviPreconfiguredTest, AFailedFirstPassEndsTheTest) {
  Open(kT102);
  Faults().Add(
      {hwxsim::FrameFaults::Fault::Action::kDrop, {hwxsim::FrameSelection::Kind::kAllAfterNth, 3}});
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  const std::string lines = Progress();
  EXPECT_NE(lines.find("Not running second pass because first pass failed 0xc86b7014"),
            std::string::npos);
  EXPECT_EQ(lines.find("Setting PBA to max for RX\n"), std::string::npos);
  EXPECT_EQ(Register(handle(), kPba), pba_);
}

class TaviOnePassTest : public TaviPreconfiguredTest,
                        public ::testing::WithParamInterface<UINT16> {};

TEST_P(TaviOnePassTest, OlderTypesRunOnePassWithoutChangingThePacketBuffer) {
  Open(GetParam());
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr), HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  EXPECT_EQ(Count(lines, kPassLine), 1u);
  EXPECT_EQ(lines.find("Setting PBA"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Types, TaviOnePassTest, ::testing::Values(kT106, kT101));

TEST_F(TaviPreconfiguredTest, ExtendedFormRunsItsSecondPassWithTso) {
  Open(kT121);
  EXPECT_EQ(DiaxPreconfiguredExtendedMacLoopbackTest(node_, &stop_), HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  EXPECT_EQ(Count(lines, kTsoLine), 1u);
  EXPECT_LT(lines.find("Setting PBA to max for RX\n"), lines.find(kTsoLine));
  EXPECT_EQ(Count(lines, kPassLine), 2u);
  EXPECT_EQ(HwxGetOffloadMode(handle()) & HWX_OFFLOAD_TSO, 0u);
  EXPECT_EQ(Register(handle(), kPba), pba_);
}

TEST_F(TaviPreconfiguredTest, ExtendedFormWithoutTsoRunsThePlainPasses) {
  Open(kT102);
  EXPECT_EQ(DiaxPreconfiguredExtendedMacLoopbackTest(node_, &stop_), HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  EXPECT_EQ(Count(lines, kTsoLine), 0u);
  EXPECT_EQ(Count(lines, kPassLine), 2u);
}

}  // namespace
