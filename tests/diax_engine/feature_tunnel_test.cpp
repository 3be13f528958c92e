// The tunnel tests: on the simulated T312, which has no tunnels, and on a
// simulated third-generation port, which inserts and checks the inner
// checksums of VXLAN and NVGRE frames and steers them by its tunnel filter
// (set through the third generation's slot 104).
#include <bit>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "casenames.h"
#include "diax/diaxapi.h"
#include "featuretest.h"
#include "merx/merx_features.h"
#include "testframes.h"

namespace featuretest {
namespace {

constexpr UINT16 kThirdGenerationDevice = 0x7350;
constexpr UINT8 kIpTcp = 6, kIpUdp = 17, kIpGre = 47, kIpSctp = 132;

// The IPv4 header behind the Ethernet header (VLAN tag or not) at offset:
// its protocol and where its payload starts; nothing for another EtherType.
struct TunnelIpv4 {
  UINT8 Protocol;
  size_t Payload;
};
std::optional<TunnelIpv4> Ipv4BehindEthernet(std::span<const UINT8> frame, size_t ethernet) {
  size_t type = ethernet + 12;
  if (testframes::Big16(frame, type) == 0x8100) type += 4;
  if (testframes::Big16(frame, type) != 0x0800) return std::nullopt;
  const size_t ip = type + 2;
  return TunnelIpv4{frame[ip + 9], ip + 4 * size_t{frame[ip] & 0xFu}};
}

// The protocol a frame carries: the inner IPv4 header's of a VXLAN frame
// (UDP, the 8-byte VXLAN header) or an NVGRE frame (GRE with its optional
// words) and true, else the outer one's and false.
struct Carried {
  UINT8 Protocol;
  bool Tunnelled;
  bool operator==(const Carried&) const = default;
};
void PrintTo(const Carried& c, std::ostream* os) {
  *os << int{c.Protocol} << (c.Tunnelled ? " tunnelled" : " plain");
}
Carried CarriedBy(std::span<const UINT8> frame) {
  constexpr size_t kUdpAndVxlan = 16;
  const std::optional<TunnelIpv4> outer = Ipv4BehindEthernet(frame, 0);
  if (!outer) return {0, false};
  size_t inner = outer->Payload;
  if (outer->Protocol == kIpUdp) {
    inner += kUdpAndVxlan;
  } else if (outer->Protocol == kIpGre) {
    const UINT8 flags = frame[outer->Payload];
    inner += 4 + 4 * std::popcount(static_cast<unsigned>(flags & 0xB0));
  } else {
    return {outer->Protocol, false};
  }
  const std::optional<TunnelIpv4> carried = Ipv4BehindEthernet(frame, inner);
  return {carried ? carried->Protocol : UINT8{0}, true};
}

using TunnelTestBody = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                      DIAX_STOP_FLAG*);

class TunnelFeatureTest : public FeatureTest {
 protected:
  void SetUp() override {}
  // Port 0 of a T312 or of a third-generation card, its receive checks on.
  void Open(UINT16 device, bool checkIpv4 = true, bool checkLayer4 = true) {
    hwxsim::T312Config config;
    if (device != 0) config.device = device;
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
    CheckReceivedChecksums(checkIpv4, checkLayer4);
    node_->FunctionTable.DiaxFuncConfigureFiltersForTunneledPackets =
        _DiaxT315ConfigureFiltersForTunneledPackets;
  }
  bool Logged(UINT32 mask, const char* text) {
    return Messages(mask).find(text) != std::string::npos;
  }
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
};

// ---------------------------------------------------------------------------
// Offload.

TEST_F(TunnelFeatureTest, OnTheT312TheVxlanTestRunsAndFindsNoInnerCheck) {
  Open(0);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(_DiaxGenericTestVxlanOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  EXPECT_EQ(FramesSent(), 1u);
  EXPECT_TRUE(
      Logged(DIAX_FEATURE_FAILURE, "Rx offload failed - no checksum corruption detected.\n"));
}

struct OffloadCase {
  const char* Name;
  TunnelTestBody Test;
  bool CheckLayer4;
  hwxsim::T312Checksum Spoiled;
  HWX_STATUS Result;
  const char* Message;  // a failure line, "" for none
  UINT64 FramesSent;
};

const OffloadCase kOffloadCases[] = {
    {"Vxlan", _DiaxGenericTestVxlanOffload, true, hwxsim::T312Checksum::kNone, HWX_STATUS_SUCCESS,
     "", 200},
    {"Nvgre", _DiaxGenericTestNvgreOffload, true, hwxsim::T312Checksum::kNone, HWX_STATUS_SUCCESS,
     "", 200},
    // Only the inner IPv4 header is found spoilt on receive.
    {"OneError", _DiaxGenericTestVxlanOffload, false, hwxsim::T312Checksum::kNone,
     kFailedValidation, "Rx offload failed - no checksum corruption detected.\n", 1},
    // Pass 1's first frame (inner TCP) leaves with a wrong checksum.
    {"WrongInsertion", _DiaxGenericTestNvgreOffload, true, hwxsim::T312Checksum::kTcp,
     kFailedValidation, "Tx offload failed - checksum corruption detected.\n", 101},
};

class TunnelOffloadTest : public TunnelFeatureTest,
                          public testing::WithParamInterface<OffloadCase> {};

TEST_P(TunnelOffloadTest, ThirdGenerationInsertsAndChecksTheInnerChecksums) {
  const OffloadCase& c = GetParam();
  Open(kThirdGenerationDevice, true, c.CheckLayer4);
  model().SpoilInsertedChecksums(0, c.Spoiled);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(c.Test(node_, &block, nullptr, nullptr), c.Result) << Messages(kFeatureMasks);
  EXPECT_EQ(FramesSent(), c.FramesSent);
  EXPECT_TRUE(Logged(DIAX_FEATURE_FAILURE, c.Message));
}

INSTANTIATE_TEST_SUITE_P(Cases, TunnelOffloadTest, testing::ValuesIn(kOffloadCases),
                         casenames::ByName());

// ---------------------------------------------------------------------------
// Filtering.

struct FilteringCase {
  const char* Name;
  TunnelTestBody Test;
};
class TunnelFilteringTest : public TunnelFeatureTest,
                            public testing::WithParamInterface<FilteringCase> {};

TEST_P(TunnelFilteringTest, TheTunnelFilterTakesTunnelledFramesToQueueOne) {
  Open(kThirdGenerationDevice);
  RecordReceivedFrames();
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(GetParam().Test(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Messages(kFeatureMasks);
  EXPECT_EQ(FramesSent(), 500u);
  // Frames 0-6: inner TCP, plain, plain, inner SCTP, plain, inner UDP,
  // inner SCTP.
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS,
                     "Packet received in queue 1\nPacket received in queue 0\n"
                     "Packet received in queue 0\nPacket received in queue 1\n"
                     "Packet received in queue 0\nPacket received in queue 1\n"
                     "Packet received in queue 1\n"));
  // What came on each queue carried what it should.
  const struct {
    size_t Frame;
    UINT32 Queue;
    Carried What;
  } received[] = {{0, 1, {kIpTcp, true}},
                  {1, 0, {kIpTcp, false}},
                  {3, 1, {kIpSctp, true}},
                  {5, 1, {kIpUdp, true}}};
  ASSERT_EQ(ReceivedFrames().size(), 500u);
  for (const auto& r : received) {
    SCOPED_TRACE(r.Frame);
    const ReceivedFrame& frame = ReceivedFrames()[r.Frame];
    EXPECT_EQ(frame.Queue, r.Queue);
    EXPECT_EQ(CarriedBy(frame.Bytes), r.What);
  }
}

INSTANTIATE_TEST_SUITE_P(Tunnels, TunnelFilteringTest,
                         testing::Values(FilteringCase{"VXLAN", _DiaxGenericTestVxlanFiltering},
                                         FilteringCase{"NVGRE", _DiaxGenericTestNvgreFiltering}),
                         casenames::ByName());

TEST_F(TunnelFeatureTest, ATunnelledFrameOnTheDefaultQueueIsMissing) {
  Open(kThirdGenerationDevice);
  model().SteerFilteredFramesTo(0, 0);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(_DiaxGenericTestVxlanFiltering(node_, &block, nullptr, nullptr), kMissing);
  EXPECT_EQ(FramesSent(), 1u);
  EXPECT_TRUE(Logged(DIAX_FEATURE_FAILURE,
                     "No packet received in VXLAN filtering test.\n"
                     "Received in default queue instead.\n"));
}

TEST_F(TunnelFeatureTest, WithoutTheFamilysFilterSetUpNothingIsSent) {
  Open(kThirdGenerationDevice);
  node_->FunctionTable.DiaxFuncConfigureFiltersForTunneledPackets = nullptr;
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(_DiaxGenericTestNvgreFiltering(node_, &block, nullptr, nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(FramesSent(), 0u);
  EXPECT_TRUE(Logged(DIAX_FEATURE_FAILURE, "Failed to configure filters.\n"));
}

// The family's filter count, read by the set-up and then by the library
// when it keeps the filters; from read refuseFrom on, the machine refuses
// blocks the size of the filters.
HWX_GET_FILTER_COUNT familyFilterCount = nullptr;
hwxsim::Machine* countingMachine = nullptr;
unsigned filterCountReads = 0;
unsigned refuseFrom = 0;
UINT32 CountThenRefuse(HWX_ADAPTER_HANDLE handle, HWX_HW_FILTER_TYPE type) {
  const UINT32 count = familyFilterCount(handle, type);
  if (++filterCountReads == refuseFrom)
    countingMachine->RefuseAllocations(count * sizeof(HWX_PATHMARK_FILTER_INFO));
  return count;
}

TEST_F(TunnelFeatureTest, TheFilterSetUpAnswersRefusalsAndLackOfMemory) {
  struct Case {
    const char* Name;
    unsigned RefuseFrom;
    HWX_STATUS Result;
  };
  const Case cases[] = {
      {"no memory for the filters", 1, HWX_STATUS_NOT_ENOUGH_SPACE},
      {"the library refuses them", 2, 1},
  };
  Open(kThirdGenerationDevice);
  HWX_NDI_FUNCTION_TABLE& family = operations();
  familyFilterCount = family.HwxFuncGetFilterCount;
  family.HwxFuncGetFilterCount = CountThenRefuse;
  countingMachine = &machine_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    filterCountReads = 0;
    refuseFrom = c.RefuseFrom;
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    EXPECT_EQ(_DiaxT315ConfigureFiltersForTunneledPackets(node_, 1, &block), c.Result);
    EXPECT_EQ(filterCountReads, c.RefuseFrom);
    machine_.RefuseAllocations(0);
  }
  family.HwxFuncGetFilterCount = familyFilterCount;
}

}  // namespace
}  // namespace featuretest
