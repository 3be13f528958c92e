// The 1G preconfigured loopback tests (slots 46 and 47) through the front
// end's entries: their passes by MAC type, the packet buffer's receive share
// around them and the TSO pass of the extended form. A periodic callback
// raises the stop flag after a few hundred frames of each pass (the front
// end lowers it again before the next), so that the preset's 50,000 frames
// are not all sent.
#include <algorithm>
#include <set>
#include <string>

#include "casenames.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "taviloopbacktest.h"

namespace {

using namespace taviids;
using taviloopbacktest::Count;
using taviloopbacktest::TaviLoopbackTest;

constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kLeastReceiveShare = 8;  // KB
constexpr UINT32 kFifoKeptBack = 8;       // KB the most receive share leaves
constexpr const char* kPassLine = "Loopback function returned 00000000\n";
constexpr const char* kTsoLine = "Running Loopback with TSO enabled\n";

class TaviPreconfiguredTest : public TaviLoopbackTest {
 protected:
  void Open(UINT16 device, UINT32 flags = tavidiag::kFull) {
    TaviLoopbackTest::Open(device, 0, flags);
    stopper_.flag = &stop_;
    stopper_.handle = handle();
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

  // Raises the stop flag every fourth call and notes the loopback the link
  // is in meanwhile.
  struct Stopper {
    DIAX_STOP_FLAG* flag = nullptr;
    HWX_ADAPTER_HANDLE handle = nullptr;
    UINT32 calls = 0;
    std::set<UINT32> modes;
  };
  static void Stop(void* context) {
    auto* stopper = static_cast<Stopper*>(context);
    HWX_LINK_STATE state{};
    state.Size = sizeof(state);
    HwxGetLinkState(stopper->handle, &state);
    stopper->modes.insert(state.LoopbackMode);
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
  // Each pass's adapter start partitions the buffer by type again; the
  // shares the test writes itself are the others: the least, then the
  // whole FIFO less the 8 KB kept back.
  std::vector<UINT32> own;
  for (const UINT32 share : ReceiveShares())
    if (share != (pba_ & 0xFFFF)) own.push_back(share);
  const UINT32 fifoKb = HwxGetFifoSize(handle()) / 1024;
  EXPECT_EQ(own, (std::vector<UINT32>{kLeastReceiveShare, fifoKb - kFifoKeptBack}));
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

INSTANTIATE_TEST_SUITE_P(Types, TaviOnePassTest, ::testing::Values(kT106, kT101),
                         [](const auto& info) { return casenames::Hex("Device", info.param); });

// The preset sent whole, without the stopping callback: the one pass of a
// T106 sends and verifies all 50,000 frames.
TEST_F(TaviLoopbackTest, ThePresetSendsAndVerifiesItsFiftyThousandFrames) {
  Open(kT106);
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 50000u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 50000u);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 50000u);
  EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, 0u);
}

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

struct ChipsetCase {
  std::string Name;
  BOOLEAN UsePhy;
  BOOLEAN Extended;
  HWX_LOOPBACK_MODE Mode;
};

void PrintTo(const ChipsetCase& c, std::ostream* out) { *out << c.Name; }

class TaviChipsetPreconfiguredTest : public TaviPreconfiguredTest,
                                     public ::testing::WithParamInterface<ChipsetCase> {};

// The chipset parts run one pass of their own in the loopback asked for,
// with random frames of at most 1,024 bytes, and leave the packet buffer
// alone; the extended form makes that pass a TSO pass. PHY resets are
// allowed: the part finds its PHY again after the test's adapter resets.
TEST_P(TaviChipsetPreconfiguredTest, OnePassOfItsOwnWithShorterFrames) {
  const ChipsetCase& c = GetParam();
  Open(kVnq, tavidiag::kFull | HWX_INIT_FLAG_UNLOAD_DRIVER);
  ASSERT_NE(HwxGetOffloadCapabilities(handle()) & HWX_OFFLOAD_TSO, 0u);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (c.Extended)
    status = c.UsePhy ? DiaxPreconfiguredExtendedPhyLoopbackTest(node_, &stop_)
                      : DiaxPreconfiguredExtendedMacLoopbackTest(node_, &stop_);
  else
    status = c.UsePhy ? DiaxPreconfiguredPhyLoopbackTest(node_, &stop_, nullptr)
                      : DiaxPreconfiguredMacLoopbackTest(node_, &stop_, nullptr);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  const std::string lines = Progress();
  EXPECT_NE(lines.find("_DiaxVnqPerformPreconfiguredLoopbackTest\n"), std::string::npos);
  EXPECT_EQ(lines.find("_DiaxTaviPerformPreconfiguredLoopbackTest\n"), std::string::npos);
  EXPECT_EQ(Count(lines, kPassLine), 1u);
  EXPECT_EQ(Count(lines, kTsoLine), c.Extended ? 1u : 0u);
  EXPECT_EQ(lines.find("Setting PBA"), std::string::npos);
  EXPECT_EQ(stopper_.modes, std::set<UINT32>{static_cast<UINT32>(c.Mode)});
  ASSERT_FALSE(SentLengths().empty());
  EXPECT_LE(*std::ranges::max_element(SentLengths()), 1024u);
  EXPECT_EQ(HwxGetOffloadMode(handle()) & HWX_OFFLOAD_TSO, 0u);
  EXPECT_TRUE(adapter(handle()).AdapterStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, TaviChipsetPreconfiguredTest,
    ::testing::Values(ChipsetCase{"Mac", FALSE, FALSE, HWX_LOOPBACK_MODE_MAC},
                      ChipsetCase{"Phy", TRUE, FALSE, HWX_LOOPBACK_MODE_PHY},
                      ChipsetCase{"ExtendedPhy", TRUE, TRUE, HWX_LOOPBACK_MODE_PHY}),
    [](const ::testing::TestParamInfo<ChipsetCase>& info) { return info.param.Name; });

}  // namespace
