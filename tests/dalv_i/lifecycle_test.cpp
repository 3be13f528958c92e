// The 40G adapter's life cycle on the simulated card: initialisation by
// init flags (the tools queue, the library's own queue, transmit/receive,
// the configuration-space fallback, forgiven and unforgiven failures, the
// firmware API's version, the alternate-RAM pair's partitioning), start,
// stop, release, the reset kinds and the completion wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "module5/dalv_regs.h"
#include "refusedcalls.h"

namespace dalv_lifecycle {

using dalvtest::DalvAdapterTest;
using dalvtest::kAllFlags;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace hwxsim::t401;

constexpr UINT32 kAttach = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT16 kSwitchConfig = 0x0200;
constexpr UINT16 kDeviceCapabilities = 0x000B;
constexpr UINT16 kWriteDone = 0x0904;
constexpr uint64_t kToolsLength = kToolsAdminQueue.sendLength;

class DalvLifecycleTest : public DalvAdapterTest {
 protected:
  // The card's shadow RAM and flash as they are now.
  std::pair<std::vector<uint16_t>, std::vector<uint8_t>> Nvm() {
    const auto flash = model().flash().bytes();
    return {model().shadowRam(), {flash.begin(), flash.end()}};
  }
};

TEST_F(DalvLifecycleTest, TheUpdateToolsFlagsUseTheToolsQueueAndWriteNothing) {
  Build();
  const auto before = Nvm();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->HwxMacType, HWX_MAC_TYPE_DALV_T401);
  EXPECT_TRUE(hw(handle).aq_dbg_ena);
  EXPECT_TRUE(dalv(handle).IsAqEnabled);
  EXPECT_TRUE(dalv(handle).IsFwEnabled);
  EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 0);
  EXPECT_EQ(Peek(kToolsLength), 0u) << "the tools queue is left free";
  EXPECT_TRUE(hw(handle).adapter_stopped);
  EXPECT_EQ(hw(handle).func_caps.num_tx_qp, 64u) << "capabilities were read";
  ASSERT_NE(dalv(handle).PeShared, nullptr);
  EXPECT_EQ(dalv(handle).PeShared->hw->back, handle) << "the RDMA device waits for its test support";
  const auto opcodes = Opcodes();
  EXPECT_EQ(opcodes.count(kSwitchConfig), 0u);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  // Neither the initialisation nor the release updates, erases or writes
  // the NVM.
  for (const UINT16 nvm : {0x0702, 0x0703, 0x0707, 0x0708})
    EXPECT_EQ(Opcodes().count(nvm), 0u) << std::hex << nvm;
  EXPECT_EQ(Nvm(), before);
}

TEST_F(DalvLifecycleTest, InitFlagsDecideQueueSwitchAndTransmitReceive) {
  // PF 1's queues are 64-127; without a count from the function's
  // capabilities the allocation gives them.
  Build({.functionCapabilities = {{.id = 65, .number = 0}, {.id = 66, .number = 0}}});
  HwxEnableDebugPrint(kAttach);
  const struct {
    UINT32 flags;
    UINT32 after;  // the adapter's init flags
    bool tools;
    bool switchRead;
    UINT32 queues;
  } cases[] = {
      {0x20000000, kToolFlags, true, false, 0},
      {kToolFlags, kToolFlags, true, false, 0},
      {kAllFlags, kAllFlags, false, true, 64},
      {0x10000000, 0x10000000, false, true, 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.flags);
    const size_t switchReads = Opcodes().count(kSwitchConfig);
    HWX_ADAPTER_HANDLE handle = Open(test.flags, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->InitFlags, test.after);
    EXPECT_EQ(hw(handle).aq_dbg_ena, test.tools);
    EXPECT_EQ(Opcodes().count(kSwitchConfig) - switchReads, test.switchRead ? 1u : 0u);
    EXPECT_EQ(dalv(handle).NumberOfTxQueues, test.queues);
    EXPECT_EQ(dalv(handle).NumberOfRxQueues, test.queues);
    if (test.queues != 0) {
      EXPECT_EQ(dalv(handle).QueueBaseIndex, 64u);
      EXPECT_EQ(_HwxDalvGetQueueGlobalIndex(handle, 3), 67u);
      EXPECT_EQ(_HwxDalvGetPhysicalFunctionIndex(handle), 1u);
    }
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(kToolsLength), 0u);
    EXPECT_EQ(Peek(kPfAdminQueue.sendLength, 1), 0u) << "the release shut the queue down";
  }
}

TEST_F(DalvLifecycleTest, TheSecondChipStopsTheFirmwaresLldpAgent) {
  Build({.device = 0x7440});
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->HwxMacType, HWX_MAC_TYPE_DALV_T404);
  EXPECT_TRUE(handle->IsSocDevice);
  EXPECT_EQ(Opcodes().count(0x0A05), 1u);
  EXPECT_EQ(dalv(handle).NumberOfRxQueues, 64u);
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

TEST_F(DalvLifecycleTest, APfWithoutQueuesLosesTransmitReceive) {
  Build();
  HwxEnableDebugPrint(kAttach);
  Poke(kPfQueueAllocation, 0);
  for (const UINT32 flags : {kAllFlags, kToolFlags}) {
    SCOPED_TRACE(flags);
    MarkMessages();
    HWX_ADAPTER_HANDLE handle = Open(flags);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->InitFlags, flags & ~HWX_INIT_FLAG_TXRX);
    EXPECT_EQ(dalv(handle).TxControl, nullptr);
    EXPECT_THAT(Messages(kAttach),
                HasSubstr("ERROR: Queues were not allocated for this PF, disable Tx/Rx init"));
    HwxReleaseAdapter(handle);
  }
}

TEST_F(DalvLifecycleTest, RegistersGoThroughConfigurationSpaceWhenTheBarIsRefused) {
  Build();
  const uint64_t bar = model().card().function(0)->BarAddress(0);
  // The registers and doorbells refused; the flash window above them maps.
  machine_.memory().FailMappings(bar, kFlashWindow);
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->RegisterSet, nullptr);
  EXPECT_EQ(handle->InitFlags, kToolFlags | 0x2);
  EXPECT_TRUE(dalv(handle).IsAqEnabled) << "the queue came up through the window";
  UINT32 pfs = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle, DALV_PRTGEN_PFCNT, &pfs), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pfs, 2u);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);

  HWX_ADAPTER_HANDLE io = nullptr;
  EXPECT_EQ(Initialize(kToolFlags | 0x4, &io), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(DalvLifecycleTest, TheRegisterBarIsMappedWithItsDoorbells) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dalv(handle).RegisterWindowBytes, 0x800000u);
  // The doorbell area reads through the mapping; registers stop at 4 MB.
  auto* base = static_cast<volatile UINT8*>(handle->RegisterSet);
  HwxWriteRegister32(base + 0x4E3000, 0x1234);
  EXPECT_EQ(HwxReadRegister32(base + 0x4E3000), 0x1234u);
  UINT32 value = 0;
  EXPECT_EQ(HwxReadMacRegister32(handle, 0x400000, &value), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(HwxReadMacRegister32(handle, 0x3FFFFC, &value), HWX_STATUS_SUCCESS);

  // Doorbells of another size: the registers only.
  Poke(kFlashBarControl, Peek(kFlashBarControl) & ~0x30u, 1);
  HWX_ADAPTER_HANDLE other = Open(kToolFlags, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(dalv(other).RegisterWindowBytes, 0x400000u);
}

TEST_F(DalvLifecycleTest, FailuresOfTheQueueAreForgivenOrNot) {
  Build();
  // Another tool holds the tools queue: the update tool's initialisation
  // goes on without the queue.
  model().HoldToolsQueue(true);
  HWX_ADAPTER_HANDLE held = Open(kToolFlags);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(dalv(held).IsAqEnabled);
  EXPECT_FALSE(dalv(held).IsFwEnabled);
  HwxReleaseAdapter(held);
  model().HoldToolsQueue(false);

  // Capabilities that cannot be read after the queue came up: the failure
  // takes the queue down before anything is freed.
  model().adminQueueFaults().Fail(kDeviceCapabilities, hwxsim::T401Firmware::kEinval,
                                  hwxsim::AdminQueueFaults::kForever);
  for (const UINT32 flags : {kToolFlags, kAllFlags}) {
    SCOPED_TRACE(flags);
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(flags, &handle), HWX_STATUS_ADAPTER_INIT_FAILED);
    EXPECT_EQ(handle != nullptr ? handle->AdapterInterface : nullptr, nullptr);
    EXPECT_EQ(Peek(kToolsLength), 0u);
    EXPECT_EQ(Peek(kToolsAdminQueue.receiveLength), 0u);
    EXPECT_EQ(Peek(kPfAdminQueue.sendLength), 0u);
    EXPECT_EQ(Peek(kPfAdminQueue.receiveLength), 0u);
  }
}

TEST_F(DalvLifecycleTest, TheFirmwareApiVersionIsReportedAndMayFail) {
  const struct {
    uint16_t major;
    uint16_t minor;
    UINT32 flags;
    HWX_STATUS status;
    const char* line;  // nullptr: no line beyond the version
  } cases[] = {
      {2, 0, kAllFlags, HWX_STATUS_ADMIN_QUEUE_API_VERSION, "NVM image is newer than expected"},
      {2, 0, kAllFlags | 0x20, HWX_STATUS_SUCCESS, "NVM image is newer than expected"},
      {1, 4, kAllFlags, HWX_STATUS_SUCCESS, "older version of the NVM image"},
      {1, 7, kAllFlags, HWX_STATUS_SUCCESS, "newer version of the NVM image"},
      {1, 5, kAllFlags, HWX_STATUS_SUCCESS, nullptr},
  };
  std::vector<hwxsim::T401Config> configs;
  for (const auto& test : cases)
    configs.push_back({.functions = 1,
                       .firmware = {.apiMajor = test.major, .apiMinor = test.minor}});
  BuildCards(configs);
  HwxEnableDebugPrint(kAttach | HWX_DEBUG_MASK_PLAIN_PRINT);
  const char* lines[] = {"NVM image is newer than expected", "older version of the NVM image",
                         "newer version of the NVM image"};
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(testing::Message() << test.major << "." << test.minor << " " << std::hex
                                    << test.flags);
    MarkMessages();
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr,
                                   &handle, test.flags),
              test.status);
    const std::string log = DriverLog();
    EXPECT_THAT(log, HasSubstr("Detected AQ API version: " + std::to_string(test.major) + "." +
                               std::to_string(test.minor) + ", SW supported version: 1.5."));
    for (const char* line : lines) {
      if (test.line != nullptr && std::string(line) == test.line) {
        EXPECT_THAT(log, HasSubstr(line));
      } else {
        EXPECT_THAT(log, Not(HasSubstr(line)));
      }
    }
    if (handle != nullptr) HwxReleaseAdapter(handle);
  }
}

// A handle whose initialisation failed after the dispatch table was filled
// stays in the core's table without its interface record: the life-cycle
// operations refuse it, and releasing it frees nothing more.
TEST_F(DalvLifecycleTest, AHandleWhoseInitialisationFailedIsRefused) {
  Build();
  model().adminQueueFaults().Fail(kDeviceCapabilities, hwxsim::T401Firmware::kEinval,
                                  hwxsim::AdminQueueFaults::kForever);
  HWX_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(kAllFlags, &handle), HWX_STATUS_ADAPTER_INIT_FAILED);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->AdapterInterface, nullptr);
  const struct {
    const char* name;
    HWX_STATUS (*operation)(HWX_ADAPTER_HANDLE);
  } operations[] = {
      {"start", HwxStartAdapter},
      {"stop", HwxStopAdapter},
      {"reset", HwxResetAdapter},
  };
  for (const auto& each : operations) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.operation(handle), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  }
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

// A failed initialisation frees the interface record and unmaps the
// registers, but the dispatch table stays filled: no call may reach it,
// whichever firmware command failed.
TEST_F(DalvLifecycleTest, EveryCallButReleaseRefusesAHandleWhoseInitialisationFailed) {
  Build();
  // The switch configuration is read last: its fault, left on, does not
  // hide the earlier one.
  for (const UINT16 failing : {kSwitchConfig, kDeviceCapabilities}) {
    SCOPED_TRACE(testing::Message() << std::hex << failing);
    model().adminQueueFaults().Fail(failing, hwxsim::T401Firmware::kEinval,
                                    hwxsim::AdminQueueFaults::kForever);
    HWX_ADAPTER_HANDLE failed = nullptr;
    EXPECT_EQ(Initialize(kAllFlags, &failed), HWX_STATUS_ADAPTER_INIT_FAILED);
    ASSERT_NE(failed, nullptr);
    ASSERT_NE(failed->NdiFunctions.HwxFuncGetLinkState, nullptr);
    const size_t commands = Opcodes().size();
    refusedcalls::ExpectEveryCallRefused(failed);
    EXPECT_EQ(Opcodes().size(), commands) << "no call reached the firmware";
    EXPECT_EQ(HwxReleaseAdapter(failed), HWX_STATUS_SUCCESS);
  }
}

}  // namespace dalv_lifecycle
