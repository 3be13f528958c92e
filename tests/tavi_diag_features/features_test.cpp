// The 1G family's feature tests and hooks on simulated ports through the
// real module 0: the thermal-alarm ramp, the five-tuple set-up, the SCTP
// validation, the IPv4 receive check, the PF/VF mailbox, the zq PHY's
// power-down and link-disconnect tests, and the generic VLAN,
// queue-partition, EEE and flash-security bodies on 1G nodes.
#include <cstring>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "hwxsim/mailboxes.h"
#include "hwxsim/ports.h"
#include "hwxsim/tavipower.h"
#include "hwxsim/tavitraffic.h"
#include "tavi/tavi_d_features.h"
#include "tavidiagtest.h"

namespace tavidiag {
namespace {

constexpr HWX_STATUS kAlarmFailed = DIAX_ALARM_TEST_FAILED;
constexpr HWX_STATUS kFailedValidation = DIAX_PACKET_FAILED_VALIDATION;
constexpr HWX_STATUS kPhyFailed = DIAX_PHY_REGISTER_TEST_FAILED;

// Tests that force alarms are allowed while one lives.
struct IntrusiveTests {
  IntrusiveTests() { DiaxSetIntrusiveTestsAllowed(TRUE); }
  ~IntrusiveTests() { DiaxSetIntrusiveTestsAllowed(FALSE); }
  IntrusiveTests(const IntrusiveTests&) = delete;
  IntrusiveTests& operator=(const IntrusiveTests&) = delete;
};

// ---------------------------------------------------------------------------
// Thermal alarms (t124).

constexpr uint64_t kTestMode = 0x811C;
constexpr UINT32 kTestModeOn = 1u << 31;
constexpr std::array<uint64_t, 3> kThresholds{0x8104, 0x8108, 0x810C};
constexpr std::array<UINT32, 3> kResetThresholds{0x000A006E, 0x000A0073, 0x000A0078};
constexpr uint32_t kSemaphoreBits = 0x3;  // SMBI and SWESMBI

class ThermalTest : public TaviDiagTest {
 protected:
  void Open(uint8_t temperature = 40) {
    hwxsim::TaviConfig config = Card(kT124);
    config.temperature = temperature;
    ASSERT_NE(OpenNode(config, kTool), nullptr);
    machine_.log().Clear();
  }
  // The temperatures the test forced the sensor to, in order.
  std::vector<int> Forced() {
    std::vector<int> forced;
    for (const hwxsim::Operation& op : machine_.log().Filter([](const hwxsim::Operation& o) {
           return o.kind == hwxsim::OperationKind("mmio-write") && o.address == kTestMode;
         }))
      if ((op.value & kTestModeOn) != 0) forced.push_back(static_cast<int>(op.value & 0xFF));
    return forced;
  }
  // Thresholds as the card started and the sensor's test mode off.
  void ExpectAsFound() {
    for (size_t i = 0; i < kThresholds.size(); ++i)
      EXPECT_EQ(Register(handle(), static_cast<UINT32>(kThresholds[i])), kResetThresholds[i]);
    EXPECT_EQ(Register(handle(), kTestMode) & kTestModeOn, 0u);
  }
};

TEST_F(ThermalTest, RampsThroughTheSevenStates) {
  const IntrusiveTests allowed;
  Open();
  EXPECT_EQ(DiaxTestOverheatingAlarms(node_), HWX_STATUS_SUCCESS);
  // Forced to 40 first, then one degree a step: 71 readings (40-110) before
  // the first alarm at 111, up to 121, and down to 99.
  std::vector<int> expected{40};
  for (int t = 40; t <= 121; ++t) expected.push_back(t);
  for (int t = 120; t >= 99; --t) expected.push_back(t);
  EXPECT_EQ(Forced(), expected);
  ExpectAsFound();
}

TEST_F(ThermalTest, AnOverheatedAdapterRunsNoRamp) {
  const IntrusiveTests allowed;
  Open(91);
  EXPECT_EQ(DiaxTestOverheatingAlarms(node_), DIAX_ADAPTER_OVERHEATED);
  EXPECT_TRUE(Forced().empty());
  ExpectAsFound();
}

TEST_F(ThermalTest, AnEarlyAlarmFails) {
  const IntrusiveTests allowed;
  Open();
  model().power().SetAlarmsEarly(true);
  EXPECT_EQ(DiaxTestOverheatingAlarms(node_), kAlarmFailed);
  // The ramp stopped where the alarm came a degree early.
  EXPECT_EQ(Forced().back(), 110);
  ExpectAsFound();
}

// The ramp passes, but the thresholds put back do not read as they were.
TEST_F(ThermalTest, AThresholdNotPutBackFails) {
  const IntrusiveTests allowed;
  Open();
  constexpr UINT32 kStuck = 1u << 12;
  model().power().SetThresholdBitsStuck(kStuck, true);
  EXPECT_EQ(DiaxTestOverheatingAlarms(node_), kAlarmFailed);
  EXPECT_EQ(Forced().back(), 99);
  EXPECT_EQ(Register(handle(), static_cast<UINT32>(kThresholds[0])),
            kResetThresholds[0] | kStuck);
}

TEST_F(ThermalTest, ASemaphoreNeverGrantedFails) {
  const IntrusiveTests allowed;
  Open();
  model().HoldSwsm(kSemaphoreBits, true);
  EXPECT_EQ(DiaxTestOverheatingAlarms(node_), kAlarmFailed);
  EXPECT_TRUE(Forced().empty());
  model().HoldSwsm(kSemaphoreBits, false);
  ExpectAsFound();
}

TEST_F(ThermalTest, WithoutTheSwitchNothingIsTouched) {
  Open();
  EXPECT_EQ(DiaxTestOverheatingAlarms(node_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(machine_.log()
                  .Filter([](const hwxsim::Operation& o) {
                    return o.kind == hwxsim::OperationKind("mmio-write");
                  })
                  .empty());
}

// ---------------------------------------------------------------------------
// Five-tuple filters, SCTP validation and the IPv4 receive check (T123).

class ServerFeatureTest : public TaviDiagTest {
 protected:
  void Open(UINT16 device = kT123, UINT32 flags = kTool) {
    ASSERT_NE(OpenNode(Card(device), flags), nullptr);
  }
};

TEST_F(ServerFeatureTest, TupleSetUpFollowsThePriorityRules) {
  Open();
  const UINT32 count = HwxGetFilterCount(handle(), HWX_HW_FILTER_TYPE_TUPLE);
  const UINT32 queues = HwxGetRxQueueCount(handle());
  ASSERT_EQ(count, 8u);
  ASSERT_GT(queues, 0u);
  std::vector<HWX_5TUPLE_FILTER_INFO> filters(count);
  // Each filter's queue before the set-up shows which one gave a default.
  for (UINT32 i = 0; i < count; ++i) filters[i].RxQueue = static_cast<UINT8>(0xA0 + i);
  HWX_5TUPLE_INFO info{};
  info.FilterInfo = filters.data();
  EXPECT_EQ(node_->FunctionTable.DiaxFuncConfigureTupleFiltersForTest(node_, &info),
            HWX_STATUS_SUCCESS);
  struct Want {
    UINT8 Priority;
    UINT8 Mask;
    UINT8 Protocol;
  };
  const Want want[] = {{1, 0x10, 0}, {2, 0x08, 1}, {3, 0x08, 2}, {4, 0x10, 0},
                       {5, 0x10, 1}, {6, 0x10, 1}, {7, 0x00, 0}, {1, 0x10, 0}};
  for (UINT32 i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const HWX_5TUPLE_FILTER_INFO& f = filters[i];
    EXPECT_EQ(f.Priority, want[i].Priority);
    EXPECT_EQ(f.Mask, want[i].Mask);
    EXPECT_EQ(f.ProtocolType, want[i].Protocol);
    EXPECT_EQ(f.SourceIpaddress, i + 1);
    EXPECT_EQ(f.DestIpaddress, 0x101 + i);
    EXPECT_EQ(f.DestPort, i + 1);
    EXPECT_EQ(f.RxQueue, i % queues);
    EXPECT_TRUE(f.QueueEnable);
  }
  // Filter 7: priority 1, mask 0x10, protocol 0, address 0x108, port 8.
  EXPECT_EQ(filters[7].DestIpaddress, 0x108u);
  EXPECT_EQ(filters[7].RxQueue, 7 % queues);
  // Priorities 1-3 hand their protocol's default queue the filter's queue
  // from before the set-up: the last such filter of each protocol wins.
  EXPECT_EQ(info.DefaultQueue[0], 0xA7u);
  EXPECT_EQ(info.DefaultQueue[1], 0xA1u);
  EXPECT_EQ(info.DefaultQueue[2], 0xA2u);
  EXPECT_EQ(info.PacketType.ProtocolMask, 7);
  EXPECT_TRUE(info.DeleteAll);
}

constexpr UINT64 kSctp = DIAX_TAVI_PACKET_TYPE_SCTP;
constexpr UINT64 kChecked = DIAX_TAVI_LAYER4_CHECKED;
constexpr UINT64 kCrcError = DIAX_TAVI_LAYER4_CRC_ERROR;
constexpr UINT32 kCrc = 0x12345678;

struct SctpCase {
  const char* name;
  bool transmitOffload;  // exactly the SCTP transmit offload on
  UINT64 status;
  UINT64 errors;
  UINT32 expected;
  UINT8 errorExpected;
  HWX_STATUS result;
};

TEST_F(ServerFeatureTest, SctpValidationReadsTheAdvancedDescriptor) {
  Open(kT123, kFull);
  std::vector<UINT8> frame(128);
  const UINT8 crc[] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(frame.data() + 42, crc, sizeof crc);
  const SctpCase cases[] = {
      {"not SCTP", false, 0, kChecked, kCrc, 0, kFailedValidation},
      {"receive good", false, kSctp, kChecked, 0, 0, HWX_STATUS_SUCCESS},
      {"receive unexpected error", false, kSctp, kChecked | kCrcError, 0, 0, kFailedValidation},
      {"receive expected error", false, kSctp, kChecked | kCrcError, 0, 1, HWX_STATUS_SUCCESS},
      {"receive error missing", false, kSctp, kChecked, 0, 1, kFailedValidation},
      {"receive not checked", false, kSctp, 0, 0, 0, kFailedValidation},
      {"transmit good", true, kSctp, 0, kCrc, 0, HWX_STATUS_SUCCESS},
      {"transmit wrong CRC", true, kSctp, 0, kCrc + 1, 0, kFailedValidation},
      {"transmit CRC error", true, kSctp, kCrcError, kCrc, 0, kFailedValidation},
  };
  for (const SctpCase& c : cases) {
    SCOPED_TRACE(c.name);
    HwxSetOffloadMode(handle(), c.transmitOffload ? UINT32{HWX_OFFLOAD_SCTP_TX_CHECKSUM} : 0u);
    EXPECT_EQ(_DiaxTaviValidateSctpTxRxOffload(node_, c.status, c.errors, c.expected,
                                               frame.data(), c.errorExpected),
              c.result);
  }
}

TEST_F(ServerFeatureTest, SctpValidationNeedsTheT123OrLater) {
  Open(kT122);
  std::vector<UINT8> frame(128);
  EXPECT_EQ(_DiaxTaviValidateSctpTxRxOffload(node_, kSctp, kChecked, 0, frame.data(), 0),
            kFailedValidation);
}

TEST_F(ServerFeatureTest, Ipv4CheckWithoutAFrame) {
  Open(kT123, kFull);
  DIAX_TXRX_PARAMETERS block{};
  UINT8 good = 7;
  EXPECT_EQ(_DiaxTaviReceiveAndCheckIpv4Checksum(node_, &block, nullptr, &good),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_EQ(good, 7);
  machine_.RefuseAllocations(DIAX_FRAME_BUFFER_BYTES);
  EXPECT_EQ(_DiaxTaviReceiveAndCheckIpv4Checksum(node_, &block, nullptr, &good),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  machine_.RefuseAllocations(0);
}

// A frame sent to itself in loopback, its IPv4 header checksum good or
// spoilt, and checked by the hardware or not; or no frame at all.
struct Ipv4Case {
  const char* name;
  bool sent;
  bool checked;  // the IPv4 receive-checksum offload on
  bool spoilt;
  HWX_STATUS result;
  UINT8 good;  // 7: left as it was
};

TEST_F(ServerFeatureTest, Ipv4CheckReadsTheReceiveDescriptor) {
  Open(kT123, kFull);
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 256;
  block.PacketFormat = 0xFFFFFFFFFF1F0001;  // an IPv4 frame, payload pattern 1
  ASSERT_EQ(_DiaxPrepareFeatureTestPlain(node_, &block, nullptr, nullptr, HWX_DESC_LEGACY,
                                         HWX_DESC_LEGACY, nullptr),
            HWX_STATUS_SUCCESS);
  const DiaxLibraryPtr<UINT8> frame = _DiaxAllocateBuffer();
  ASSERT_NE(frame, nullptr);
  const Ipv4Case cases[] = {
      {"good", true, true, false, HWX_STATUS_SUCCESS, 1},
      {"bad", true, true, true, HWX_STATUS_SUCCESS, 0},
      {"not computed", true, false, false, kFailedValidation, 7},
      {"no frame", false, true, false, DIAX_EXPECTED_PACKET_NOT_RECEIVED, 7},
  };
  for (const Ipv4Case& c : cases) {
    SCOPED_TRACE(c.name);
    HwxSetOffloadMode(handle(), c.checked ? UINT32{HWX_OFFLOAD_IPV4_RX_CHECKSUM} : 0u);
    if (c.sent) {
      const UINT16 length =
          _DiaxBuildPacket(node_, &block, node_->MacAddress, 0, nullptr, frame.get());
      UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
      if (c.spoilt) {
        UINT16 offset = 0;
        _DiaxGetIpV4Checksum(node_, frame.get(), &offset);
        ++frame.get()[offset + 1];
        flags |= DIAX_TX_FLAGS_SPOILT_IPV4_CHECKSUM;
      }
      ASSERT_EQ(_DiaxSendOnePacket(node_, &block, HwxGetCurrentTxQueue(handle()), frame.get(),
                                   length, &flags),
                HWX_STATUS_SUCCESS);
    }
    UINT8 good = 7;
    EXPECT_EQ(_DiaxTaviReceiveAndCheckIpv4Checksum(node_, &block, nullptr, &good), c.result);
    EXPECT_EQ(good, c.good);
  }
  _DiaxCleanUpFeatureTestPlain(node_);
}

// ---------------------------------------------------------------------------
// Mailbox (t124).

TEST_F(ServerFeatureTest, MailboxCarriesTheMessage) {
  Open(kT124, kFull);
  // The buffer drops what the PF writes: nothing to read back.
  model().mailboxes(0).DropMessages(0, true);
  EXPECT_EQ(_DiaxTaviTestIovMailbox(node_, nullptr, nullptr), DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  model().mailboxes(0).DropMessages(0, false);
  EXPECT_EQ(_DiaxTaviTestIovMailbox(node_, nullptr, nullptr), HWX_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// The zq PHY (T114).

class ZqPhyTest : public TaviDiagTest {
 protected:
  void Open(UINT16 device = kT114) {
    ASSERT_NE(OpenNode(Card(device), kFull), nullptr);
  }
  hwxsim::TaviPhys& phys() { return model().phys(); }
};

TEST_F(ZqPhyTest, PowerDownHidesThePhyUntilTheNextReset) {
  Open();
  EXPECT_EQ(DiaxTestPhyPowerDown(node_), HWX_STATUS_SUCCESS);
  // Powered up again afterwards.
  UINT16 id = 0;
  HwxReadPhyRegister16(handle(), 2, &id);
  EXPECT_EQ(id, 0x01F3);
}

TEST_F(ZqPhyTest, APhyThatStaysUpFailsPowerDown) {
  Open();
  phys().SetStaysUp(0, true);
  EXPECT_EQ(DiaxTestPhyPowerDown(node_), kPhyFailed);
}

TEST_F(ZqPhyTest, OtherPhysAreNotImplemented) {
  Open(kT123);
  EXPECT_EQ(_DiaxTaviTestPhyPowerDown(node_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_DiaxTaviTestLinkDisconnect(node_, TRUE, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
}

struct DisconnectCase {
  const char* name;
  bool pull;            // the cable pulled between the calls
  bool energyDetectNever;
  HWX_STATUS result;
};

class DisconnectTest : public ZqPhyTest, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectTest, NeedsEnergyDetectAfterThePull) {
  const DisconnectCase& c = GetParam();
  Open();
  model().traffic().AttachStation(0, {});
  phys().SetEnergyDetectNever(0, c.energyDetectNever);
  ASSERT_EQ(DiaxTestLinkDisconnect(node_, TRUE, nullptr), HWX_STATUS_SUCCESS);
  if (c.pull) hwxsim::PullCable(model().traffic().endpoint(0));
  EXPECT_EQ(DiaxTestLinkDisconnect(node_, FALSE, nullptr), c.result);
}

const DisconnectCase kDisconnectCases[] = {
    {"Pulled", true, false, HWX_STATUS_SUCCESS},
    {"StillCabled", false, false, kPhyFailed},
    {"EnergyDetectNeverReports", true, true, kPhyFailed},
};
INSTANTIATE_TEST_SUITE_P(Zq, DisconnectTest, ::testing::ValuesIn(kDisconnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZqPhyTest, DisconnectPreparationNeedsALink) {
  Open();
  phys().SetLinkNeverUp(0, true);
  EXPECT_EQ(DiaxTestLinkDisconnect(node_, TRUE, nullptr), HWX_STATUS_NO_LINK);
}

// ---------------------------------------------------------------------------
// The generic VLAN and EEE bodies on 1G nodes.

constexpr UINT32 kCtrlVlanMode = 1u << 30;
constexpr UINT32 kRctl = 0x0100;
constexpr UINT32 kRctlVlanFilter = 1u << 18;

// Tagged loopback frames whose tags must come back stripped; VLAN mode and
// filtering off afterwards.
TEST_F(ServerFeatureTest, ClientVlanRunsOnAChipsetPort) {
  Open(kJsh4, kFull);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestVlan(node_, nullptr, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle(), 0) & kCtrlVlanMode, 0u);
  EXPECT_EQ(Register(handle(), kRctl) & kRctlVlanFilter, 0u);
}

// The T111 family has no pool classification, so the queue-partition
// set-up is refused after it wrote the pool addresses into receive-address
// entries 1 and up: each must read as before, the one the port held and
// the empty ones alike.
TEST_F(ServerFeatureTest, RefusedQpartSetUpGivesTheAddressesBack) {
  Open(kT111, kFull);
  const UINT32 entries = HwxGetNumberOfRarEntries(handle());
  ASSERT_GT(entries, 3u);
  UINT8 held[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(HwxSetRarEntry(handle(), held, 3), HWX_STATUS_SUCCESS);
  constexpr UINT32 kRal = 0x5400;
  constexpr UINT32 kRah = 0x5404;
  std::vector<UINT32> before;
  for (UINT32 i = 0; i < entries; ++i) {
    before.push_back(Register(handle(), kRal + 8 * i));
    before.push_back(Register(handle(), kRah + 8 * i));
  }
  UINT32 count = 0;
  UINT32 pools = 0;
  UINT32 queuesPerPool = 0;
  BOOLEAN contiguous = FALSE;
  EXPECT_EQ(_DiaxSetupQpartForTest(node_, &count, &pools, &queuesPerPool, &contiguous, TRUE),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(count, entries);
  for (UINT32 i = 1; i < entries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Register(handle(), kRal + 8 * i), before[2 * i]);
    EXPECT_EQ(Register(handle(), kRah + 8 * i), before[2 * i + 1]);
  }
}

constexpr UINT32 kEeer = 0x0E30;
constexpr UINT32 kEeeEnables = 0x7u << 16;  // transmit, receive and flow-control LPI

// EEE support found on, or found off on a port that never reaches LPI.
struct EeeCase {
  const char* name;
  bool supportOn;
  bool lpiNeverReached;
  HWX_STATUS result;
};

TEST_F(ServerFeatureTest, EeeNeedsLpiInPhyLoopbackAndPutsSupportBack) {
  Open(kT124, kFull);
  // Each frame sent takes 25 us (within the port's LPI idle time), so that
  // the quarter second of traffic before the test's callback is a few
  // thousand frames.
  model().traffic().OnQueueTraffic([this](uint8_t, unsigned, bool transmit, const hwxsim::Frame&) {
    if (transmit) machine_.clock().Advance(25000);
  });
  const EeeCase cases[] = {
      {"support on", true, false, HWX_STATUS_SUCCESS},
      {"support off, LPI never reached", false, true, DIAX_EEE_LPI_NOT_ACHIEVED},
  };
  for (const EeeCase& c : cases) {
    SCOPED_TRACE(c.name);
    HwxSetEeeSupport(handle(), c.supportOn ? TRUE : FALSE);
    model().power().SetLpiNeverReached(c.lpiNeverReached);
    const UINT32 before = Register(handle(), kEeer) & kEeeEnables;
    ASSERT_EQ(before, c.supportOn ? kEeeEnables : 0u);
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(DiaxTestEee(node_, nullptr, &stop), c.result);
    EXPECT_EQ(Register(handle(), kEeer) & kEeeEnables, before);
    EXPECT_EQ(stop, 0u);
  }
}

// ---------------------------------------------------------------------------
// The flash-security body that waited for this family, on T126 nodes.

TEST_F(ServerFeatureTest, FlashSecurityFollowsTheProtectedMode) {
  for (const bool protectedMode : {true, false}) {
    SCOPED_TRACE(protectedMode);
    hwxsim::TaviConfig config = Card(kT126);
    config.flash = hwxsim::TaviFlashPart{.bytes = 0x100000, .jedec = {0x1F, 0x45, 0x01}};
    config.flash->protectedMode = protectedMode;
    AddCard(kT126, protectedMode ? 5 : 6, config);
  }
  Start();
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < 2; ++i) {
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, i);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(DiaxInitializeAdapter(kTool, node), HWX_STATUS_SUCCESS);
    EXPECT_EQ(DiaxTestFlashSecurity(node),
              i == 0 ? HWX_STATUS_SUCCESS : DIAX_FLASH_SECURITY_TEST_FAILED);
  }
}

}  // namespace
}  // namespace tavidiag
