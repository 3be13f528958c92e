// The virtual-function test (slot 65) on the simulated T312 in loopback:
// two functions enabled, brought up and tested, the mailbox and the switch
// between them, and on every path that enabled them the functions switched
// off again and every node the test brought up released.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "casenames.h"
#include "adapters_i.h"
#include "diax/diaxcodes.h"
#include "featuretest.h"
#include "hwxsim/t312mailbox.h"

namespace featuretest {
namespace iov {

namespace t312 = hwxsim::t312;

constexpr HWX_STATUS kNotSupported = DIAX_TEST_NOT_SUPPORTED;
constexpr UINT32 kFunctions = 2;

size_t OpenAdapters() {
  return static_cast<size_t>(std::count_if(Global_HwxAdapters.begin(), Global_HwxAdapters.end(),
                                           [](HWX_ADAPTER_HANDLE h) { return h != nullptr; }));
}

// A listing that finds no virtual function, whatever was enabled.
HWX_STATUS ListNothing(HWX_ADAPTER_HANDLE, HWX_DEVICE_LOCATION*, UINT32* count) {
  *count = 0;
  return HWX_STATUS_SUCCESS;
}

class IovTest : public enginetest::EngineNodeTest {
 public:
  // What a case arranges: the port's dispatch table and the card.
  HWX_NDI_FUNCTION_TABLE& Slots() { return operations(); }
  hwxsim::T312Model& Card() { return model(); }

 protected:
  // Port 0 open for traffic with a physical-function driver behind the
  // mailboxes of the two functions, which answers their reset with the
  // address the enable gives them.
  void Open(const hwxsim::T312Config& config = {}) {
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
    UINT8 mac[6] = {};
    ASSERT_EQ(HwxReadAdapterMacAddress(node_->AdapterHandle, mac), HWX_STATUS_SUCCESS);
    for (UINT32 i = 0; i < kFunctions; ++i) {
      hwxsim::T312PfDriver driver;
      std::copy(mac, mac + 6, driver.mac.begin());
      driver.mac[2] = static_cast<UINT8>(driver.mac[2] + i + 1);
      driver.filterType = 1;
      model().mailboxes(0).ServeAsPf(i, driver);
    }
    adaptersBefore_ = OpenAdapters();
    machine_.log().Clear();
  }
  HWX_STATUS Run() { return _DiaxGenericTestIov(node_, &stop_); }

  std::string Progress() { return Messages(DIAX_FEATURE_PROGRESS); }
  std::string Failures() { return Messages(DIAX_FEATURE_FAILURE); }
  static bool Has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
  }
  static size_t CountOf(const std::string& text, const std::string& line) {
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      ++count;
    return count;
  }
  // The configuration writes of port 0's SR-IOV control, in order.
  std::vector<uint64_t> SriovControlWrites() {
    std::vector<uint64_t> values;
    for (const hwxsim::Operation& op : machine_.log().Select("config-write", "nic0"))
      if (op.function == 0 && op.address == t312::kSriovControl) values.push_back(op.value);
    return values;
  }
  // The functions were switched off again in the configuration space (the
  // model's log shows the write), the family lists none, and no adapter the
  // test opened is left in the adapter table; both listed nodes were
  // released when the list held them.
  void ExpectFunctionsGone(bool listed = true) {
    const std::vector<uint64_t> writes = SriovControlWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back() & t312::kSriovVfEnable, 0u) << "the last write disables";
    EXPECT_EQ(function(0).config().Read(t312::kSriovControl, 2) & t312::kSriovVfEnable, 0u);
    UINT32 count = 0;
    HwxScanForEnabledVirtualDevices(node_->AdapterHandle, nullptr, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(OpenAdapters(), adaptersBefore_);
    EXPECT_EQ(Has(Progress(), " _DiaxGenericTestIov: Releasing virtual adapter 1\n"), listed);
    EXPECT_TRUE(
        Has(Progress(), " _DiaxGenericTestIov: Disabling virtual functions in config space\n"));
  }

  DIAX_STOP_FLAG stop_ = 0;
  size_t adaptersBefore_ = 0;
};

TEST_F(IovTest, TwoFunctionsPassTheirTrafficTheMailboxAndTheSwitch) {
  Open();
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestIov, _DiaxGenericTestIov);
  ASSERT_EQ(Run(), HWX_STATUS_SUCCESS) << DriverLog();
  const std::string progress = Progress();
  EXPECT_TRUE(Has(progress, "Entering _DiaxGenericTestIov and enabling virtual functions\n"));
  EXPECT_TRUE(Has(progress, " _DiaxGenericTestIov: Enabling 2 VFs for testing.\n"));
  EXPECT_TRUE(Has(progress, " Mail sent successfully\n"));
  EXPECT_TRUE(Has(progress,
                  " _DiaxTestIovTwoVfTxRx: Transmitting packet from VF1 to VF2\n"
                  " _DiaxTestIovTwoVfTxRx:Packet received\n"
                  " _DiaxTestIovTwoVfTxRx:Packet validated correctly.\n"))
      << progress;
  EXPECT_TRUE(Has(progress, "_DiaxGenericTestIov: returning code 0x00000000 - "));
  ExpectFunctionsGone();
}

TEST_F(IovTest, OneSupportedFunctionIsRefusedBeforeAnything) {
  hwxsim::T312Config config;
  config.virtualFunctions = 1;
  Open(config);
  EXPECT_EQ(HwxGetNoOfVfsSupported(node_->AdapterHandle), 1u);
  EXPECT_EQ(Run(), kNotSupported);
  EXPECT_TRUE(Has(Failures(), " _DiaxGenericTestIov: Error no supported VF's.\n"));
  EXPECT_TRUE(Has(Progress(),
                  "_DiaxGenericTestIov: returning code 0xc86b8014 - This test or feature is "
                  "not supported\n"))
      << Progress();
  // No reset, no loopback, no enable: the card saw no write at all.
  EXPECT_TRUE(machine_.log().Select("mmio-write", "nic0").empty());
  EXPECT_TRUE(machine_.log().Select("config-write", "nic0").empty());
  EXPECT_FALSE(Has(Progress(), "Enabling 2 VFs"));
}

TEST_F(IovTest, AStopDuringTheLinkWaitEndsTheTestBeforeAnyFunctionIsEnabled) {
  Open();
  stop_ = 1;
  EXPECT_EQ(Run(), HWX_STATUS_NO_LINK);
  EXPECT_TRUE(Has(Progress(), " _DiaxGenericTestIov: Could establish link error code 0xc86a2008"))
      << Progress();
  EXPECT_TRUE(SriovControlWrites().empty());
  EXPECT_EQ(OpenAdapters(), adaptersBefore_);
}

// The failures after the enable: each ends with the step's status, the
// functions disabled and every node released.
struct FailureCase {
  const char* Name;
  void (*Arrange)(IovTest&);
  HWX_STATUS Result;
  bool MailboxRan;
  const char* Line;  // a line of the failure, in the progress or failure area
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

const FailureCase kFailures[] = {
    // The function's run and its rerun after a reset both fail; the rerun's
    // status is the answer: its transmit unit stays off after the reset, so
    // no frame leaves and the engine ends the run with its transmit failure.
    {"the first function's traffic lost",
     [](IovTest& t) {
       t.Card().DropFrames(0, {.kind = hwxsim::T312Frames::Kind::kAllAfterNth, .count = 0});
     },
     DIAX_TRANSMIT_FAILURE, false,
     "Returning code 0xc86b7014 - Expected packet was not received\n"},
    {"the mailbox held by the function",
     [](IovTest& t) { t.Card().mailboxes(0).HoldClaim(0, hwxsim::T312Mailboxes::Side::kVf); },
     DIAX_EXPECTED_PACKET_NOT_RECEIVED, true, " Message was not correct."},
    {"only foreign frames through the switch",
     [](IovTest& t) { t.Card().SpoilSwitchedFrames(0, true); }, DIAX_EXPECTED_PACKET_NOT_RECEIVED,
     true, " _DiaxTestIovTwoVfTxRx:Packet failed validation. Will see if another packet exists.\n"},
};

class IovFailureTest : public IovTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(IovFailureTest, DisablesAndReleasesTheFunctions) {
  const FailureCase& c = GetParam();
  Open();
  c.Arrange(*this);
  EXPECT_EQ(Run(), c.Result) << DriverLog();
  const std::string lines = Progress() + Failures();
  EXPECT_TRUE(Has(lines, c.Line)) << lines;
  EXPECT_EQ(Has(Progress(), " Sending message 0xDEADBEEF from PF to VF0\n"), c.MailboxRan);
  ExpectFunctionsGone();
}

INSTANTIATE_TEST_SUITE_P(AfterTheEnable, IovFailureTest, ::testing::ValuesIn(kFailures),
                         casenames::ByName());

// Functions enabled that the listing does not show: the first is missing.
TEST_F(IovTest, AnEmptyListIsReportedAndNoFunctionIsTested) {
  Open();
  Slots().HwxFuncScanForEnabledVirtualDevices = ListNothing;
  EXPECT_EQ(Run(), kNotSupported);
  EXPECT_TRUE(Has(Failures(),
                  " _DiaxGenericTestIov: VF adapter list not found.\n"
                  " _DiaxGenericTestIov: VF[0] not found.\n"))
      << Failures();
  EXPECT_FALSE(Has(Progress(), "DiaxTestIovTransmitAndReceive"));
  EXPECT_FALSE(Has(Progress(), " Sending message 0xDEADBEEF"));
  EXPECT_FALSE(Has(Progress(), "Releasing virtual adapter"));
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_ADAPTER_LIST_NOT_GENERATED),
               "Adapter list was not generated");
  ExpectFunctionsGone(false);
}

// The switch test alone between the two functions, brought up as the IOV
// test brings them up.
class SwitchTest : public IovTest {
 protected:
  void SetUp() override {
    Open();
    ASSERT_EQ(_DiaxSetPreferredLoopbackMode(node_, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxEnableVirtualDevices(node_->AdapterHandle, kFunctions, TRUE), HWX_STATUS_SUCCESS);
    functions_ = DiaxFindAndInitVfs(node_, kFunctions);
    ASSERT_EQ(DiaxGetNumberOfAdaptersInList(functions_), kFunctions);
  }
  void TearDown() override {
    DiaxFreeAdapterList(&functions_);
    HwxEnableVirtualDevices(node_->AdapterHandle, kFunctions, FALSE);
  }
  // The switch test's status and the virtual time it took.
  std::pair<HWX_STATUS, UINT64> Switch() {
    const UINT64 start = Now();
    const HWX_STATUS status =
        _DiaxTestIovTwoVfTxRx(DiaxGetNthAdapter(functions_, 0), DiaxGetNthAdapter(functions_, 1));
    return {status, Now() - start};
  }

  DIAX_ADAPTER_LIST functions_ = nullptr;
};

TEST_F(SwitchTest, AForeignFrameIsPassedOverUntilTheTriesRunOut) {
  const auto [passed, passing] = Switch();
  ASSERT_EQ(passed, HWX_STATUS_SUCCESS) << DriverLog();

  model().SpoilSwitchedFrames(0, true);
  const auto [failed, failing] = Switch();
  EXPECT_EQ(failed, DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  // The frame came at the first try before; now the 499 further tries, 1 ms
  // apart, run out.
  EXPECT_GE(failing - passing, 499 * cardtest::kMillisecond);
  const std::string progress = Progress();
  EXPECT_EQ(CountOf(progress, "Packet failed validation"), 1u) << progress;
  EXPECT_EQ(CountOf(progress, ":Packet received\n"), 2u);
}

TEST(IovNullTest, NullNodesAnswerOne) {
  DIAX_ADAPTER_NODE node{};
  EXPECT_EQ(_DiaxTestIovTwoVfTxRx(nullptr, &node), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxTestIovTwoVfTxRx(&node, nullptr), HWX_STATUS_INVALID_PARAMETER);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxGenericTestIov(nullptr, &stop), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace iov
}  // namespace featuretest
