// The 40G library-level admin queue through the device API on the simulated
// card: bring-up and shutdown, raw send, receive and clear, the tools
// queue's ownership by count and ring base, the firmware's status and
// version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_regs.h"

namespace dalv_aqlib {

using dalvtest::DalvAdapterTest;
using dalvtest::kAllFlags;
using dalvtest::kToolFlags;
using namespace hwxsim::t401;

// Handles opened with kToolFlags send on the card's tools queue, which they take for each call and
// give back afterwards; the kAllFlags tests work on the PF's own queue, which stays up between
// calls. A taken tools queue shows in two places, the handle's ToolsAqReferenceCounter and the
// card's length register, and the tests check that both return to 0. Another tool's hold is
// simulated on the model, to see which calls then fail and with what status. Descriptors travel as
// raw bytes, and the answer overwrites the request in the same buffer.
constexpr UINT16 kGetVersion = 0x0001;
constexpr uint64_t kToolsLength = kToolsAdminQueue.sendLength;

// A direct command's descriptor: flags 0x0200 ("SI"), the opcode.
std::vector<UINT8> Descriptor(UINT16 opcode, UINT32 bytes = sizeof(dalv_aq_desc)) {
  // Any size can be asked for. Bytes past the descriptor stay 0, and the smaller length bounds the
  // copy so that a short buffer is not overrun.
  std::vector<UINT8> descriptor(bytes, 0);
  dalv_aq_desc desc{};
  desc.flags = 0x0200;
  desc.opcode = opcode;
  std::memcpy(descriptor.data(), &desc, std::min<size_t>(bytes, sizeof desc));
  return descriptor;
}

dalv_aq_desc AsDescriptor(const std::vector<UINT8>& bytes) {
  dalv_aq_desc desc{};
  // The vector must hold at least a whole descriptor; the copy does not check.
  std::memcpy(&desc, bytes.data(), sizeof desc);
  return desc;
}

class DalvAqLibTest : public DalvAdapterTest {};

TEST_F(DalvAqLibTest, SendsOnTheToolsQueueTakeItAndLeaveItFree) {
  Build({.firmware = {.major = 4, .minor = 41}});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  // The second round succeeds only if the first really gave the queue back.
  for (int round = 0; round < 2; ++round) {
    std::vector<UINT8> descriptor = Descriptor(kGetVersion);
    EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 32, nullptr, 0, FALSE),
              HWX_STATUS_SUCCESS);
    const dalv_aq_desc answer = AsDescriptor(descriptor);
    EXPECT_EQ(answer.retval, 0);
    EXPECT_NE(answer.flags & 0x1, 0) << "written back";
    // A length of 0 means the ring is disabled, and the counter of 0 that goes with it means this
    // handle has no claim left.
    EXPECT_EQ(Peek(kToolsLength), 0u);
    EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 0);
  }
  EXPECT_EQ(HwxClearSendAdminQ(handle), HWX_STATUS_SUCCESS);
  // The fill pattern and the 7 in pending are there to be overwritten: even with no event waiting,
  // the call clears the descriptor and the count.
  std::vector<UINT8> event(32, 0xA5);
  UINT32 pending = 7;
  EXPECT_EQ(HwxReceiveAdminQCmd(handle, event.data(), 32, nullptr, 0, &pending),
            HWX_STATUS_NO_RECEIVE_PENDING);
  EXPECT_EQ(event, std::vector<UINT8>(32, 0));
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(Peek(kToolsLength), 0u);
}

TEST_F(DalvAqLibTest, SendRefusesOddSizesAndMapsFirmwareAnswers) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  // Opening the card may already have sent commands, so the check below compares against this
  // count instead of 0.
  const size_t sentBefore = model().adminQueue(0).commands().size();
  // The buffer really is this long, so the refusal concerns the length alone. 0x10000 is the first
  // value that does not fit in 16 bits; cut down, it would become 0.
  std::vector<UINT8> big(0x10000, 0);
  std::vector<UINT8> descriptor = Descriptor(kGetVersion, 32);
  // One byte short of the 32-byte descriptor.
  EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 31, nullptr, 0, FALSE),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 32, big.data(), 0x10000, FALSE),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(model().adminQueue(0).commands().size(), 0u + sentBefore) << "nothing was sent";

  const UINT16 timesOut = 0x0110;
  const UINT16 fails = 0x0002;
  model().adminQueueFaults().NeverComplete(timesOut, 1);
  model().adminQueueFaults().Fail(fails, hwxsim::T401Firmware::kEinval, 1);
  // A command that never completes holds the queue: it goes last.
  const struct {
    UINT16 opcode;
    HWX_STATUS status;
  } cases[] = {
      {fails, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED},
      {kGetVersion, HWX_STATUS_SUCCESS},
      {timesOut, HWX_STATUS_ADMIN_QUEUE_TIMEOUT},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.opcode);
    // Built anew for each case, because the previous answer was written over it.
    descriptor = Descriptor(test.opcode);
    EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 32, nullptr, 0, FALSE), test.status);
  }
}

TEST_F(DalvAqLibTest, BringUpAndShutdownThroughTheDeviceApi) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  // Opening with kAllFlags has already brought the queue up, so asking again is an error, whereas
  // a repeated shutdown further down is not.
  EXPECT_EQ(HwxInitializeAdminQ(handle, 32), HWX_STATUS_ADMIN_QUEUE_ALREADY_INITIALIZED);
  EXPECT_EQ(HwxShutdownAdminQ(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(dalv(handle).IsAqEnabled);
  EXPECT_EQ(Peek(kPfAdminQueue.sendLength), 0u);
  std::vector<UINT8> descriptor = Descriptor(kGetVersion);
  EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 32, nullptr, 0, FALSE),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwxShutdownAdminQ(handle), HWX_STATUS_SUCCESS) << "already down";
  EXPECT_EQ(HwxInitializeAdminQ(handle, 16), HWX_STATUS_SUCCESS);
  // The depth passed to the call replaces the former one in the hardware record, which the
  // bring-up then uses.
  EXPECT_EQ(hw(handle).aq.num_asq_entries, 16);
  EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 32, nullptr, 0, FALSE),
            HWX_STATUS_SUCCESS);
  // A reset must end with the queue up again, not merely shut down.
  EXPECT_EQ(_HwxDalvResetAdminQ(handle), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(dalv(handle).IsAqEnabled);

  // Without init flags the family offers no admin queue.
  HWX_ADAPTER_HANDLE bare = Open(0, 1);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(HwxInitializeAdminQ(bare, 32), HWX_STATUS_NOT_IMPLEMENTED);
  // Called directly, the family's own function gets past the check that stops the device API and
  // reports a failed bring-up instead.
  EXPECT_EQ(_HwxDalvInitializeAdminQ(bare, 32), HWX_STATUS_ADMIN_QUEUE_INIT_FAILED);
}

TEST_F(DalvAqLibTest, TheToolsQueueIsOwnedByCountAndBase) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  // Nested takes: only the outermost give-back frees the queue.
  EXPECT_EQ(_HwxDalvAquireToolsAq(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxDalvAquireToolsAq(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 2);
  // The enable bit follows the outermost take. It stays set while the count falls from 2 to 1 and
  // is cleared with the last release.
  EXPECT_NE(Peek(kToolsLength) & DALV_AQ_LEN_ENABLE, 0u);
  EXPECT_EQ(_HwxDalvReleaseToolsAq(handle), HWX_STATUS_SUCCESS);
  EXPECT_NE(Peek(kToolsLength) & DALV_AQ_LEN_ENABLE, 0u);
  EXPECT_EQ(_HwxDalvReleaseToolsAq(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(kToolsLength), 0u);
  EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 0);
  EXPECT_EQ(_HwxDalvReleaseToolsAq(handle), HWX_STATUS_RESOURCE_UNAVAILABLE)
      << "nothing to give back";

  // Another tool took it: no take, no send, the counter as it was.
  model().HoldToolsQueue(true);
  EXPECT_EQ(_HwxDalvAquireToolsAq(handle), HWX_STATUS_RESOURCE_UNAVAILABLE);
  // A failed take must not be counted, or a later release would try to give back a queue this
  // handle never had.
  EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, 0);
  std::vector<UINT8> descriptor = Descriptor(kGetVersion);
  EXPECT_EQ(HwxSendAdminQCmd(handle, descriptor.data(), 32, nullptr, 0, FALSE),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  // A bring-up meets the holder too.
  EXPECT_EQ(HwxShutdownAdminQ(handle), HWX_STATUS_SUCCESS);
  // The hold has its own status here, so a caller can tell it from the plain bring-up failure
  // above.
  EXPECT_EQ(HwxInitializeAdminQ(handle, 32), HWX_STATUS_TOOLS_ADMIN_QUEUE_INIT_FAILED);
  model().HoldToolsQueue(false);
}

TEST_F(DalvAqLibTest, FirmwareStatusAndVersionText) {
  Build({.firmware = {.major = 4, .minor = 41, .apiMajor = 1, .apiMinor = 5}});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  HWX_FIRMWARE_STATUS status = HWX_FIRMWARE_INVALID;
  EXPECT_EQ(HwxGetFirmwareStatus(handle, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, HWX_FIRMWARE_VALID);
  CHAR text[64] = {};
  EXPECT_EQ(HwxGetFirmwareVersion(handle, text), HWX_STATUS_SUCCESS);
  // The trailing space belongs to the text: in debug mode DBG is put straight after it.
  EXPECT_STREQ(text, "FW:4.41 API:1.5 ");
  // The mode is changed under an open handle, and the next call must show it, so the text cannot
  // come from a value kept since opening.
  Poke(kFpgaControl, kDebugMode);
  EXPECT_EQ(HwxGetFirmwareVersion(handle, text), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "FW:4.41 API:1.5 DBG");
  EXPECT_EQ(Peek(kToolsLength), 0u);

  EXPECT_EQ(HwxShutdownAdminQ(handle), HWX_STATUS_SUCCESS);
  model().HoldToolsQueue(true);
  // With the queue held, the status call still succeeds and gives its verdict through the output,
  // which has to change from the earlier VALID. The version call has no text to give and fails
  // instead.
  EXPECT_EQ(HwxGetFirmwareStatus(handle, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, HWX_FIRMWARE_INVALID);
  EXPECT_EQ(HwxGetFirmwareVersion(handle, text), HWX_STATUS_RESOURCE_UNAVAILABLE);
  model().HoldToolsQueue(false);
}

}  // namespace dalv_aqlib
