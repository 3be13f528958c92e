// The 100G family's admin queue through the device API: initialisation and
// shutdown, commands and their failures, postponed commands, events, and
// the capability list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "fenutest.h"
#include "hwx/hwxcodes.h"
#include "module7/fenu_controlq.h"

namespace fenu_adminq {

using fenutest::FenuTest;
using fenutest::kToolFlags;
using hwxsim::AdminEvent;
using namespace hwxsim::fpga100g;

// Drives the admin queue through the device API and checks which HWX status each fault or state
// turns into, looking into the shared code's ring where the status alone would not show the
// effect. An adapter opened with kToolFlags has its queue running, which the command tests rely
// on; one opened with zero flags does not. Commands come from the small builder below and are
// overwritten in place by the answer. Faults are set on the model before the command they are
// meant for.
constexpr UINT16 kOpcode = 0x0002;

// A direct command's 32 bytes as a caller of the device API builds them.
struct Descriptor {
  fenu_aq_desc desc{};
  explicit Descriptor(UINT16 opcode) {
    desc.flags = 0x2000;
    desc.opcode = opcode;
  }
  // The API takes raw bytes. The pointer refers to desc itself, so whatever the library writes
  // back can be read from desc afterwards.
  UINT8* bytes() { return reinterpret_cast<UINT8*>(&desc); }
};

// One adapter serves all the cases in turn, so no fault may outlive its own: the two opcode faults
// are set for a single command, and the head overrun is switched off after the send.
TEST_F(FenuTest, SendAdminQCmdMapsEveryOutcome) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  const struct {
    const char* name;
    std::function<void()> fault;
    UINT32 size;
    HWX_STATUS status;
  } cases[] = {
      {"answered", [] {}, 32, HWX_STATUS_SUCCESS},
      {"a descriptor of 31 bytes", [] {}, 31, HWX_STATUS_INVALID_PARAMETER},
      {"time-out", [this] { model_->adminQueueFaults().NeverComplete(kOpcode, 1); }, 32,
       HWX_STATUS_ADMIN_QUEUE_TIMEOUT},
      {"error code", [this] { model_->adminQueueFaults().Fail(kOpcode, 0x0E, 1); }, 32,
       HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED},
      {"head overrun", [this] { model_->OverrunSendHead(true); }, 32,
       HWX_STATUS_ADMIN_QUEUE_SEND_FAILED},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A time-out leaves the firmware stuck on the command: start afresh.
    fenu_resume_aq(&hw(handle), &hw(handle).adminq);
    test.fault();
    Descriptor command(kOpcode);
    // FALSE as the last argument makes the call wait for the answer, without which the time-out
    // could not be seen.
    EXPECT_EQ(HwxSendAdminQCmd(handle, command.bytes(), test.size, nullptr, 0, FALSE), test.status);
    if (test.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(command.desc.flags & 0x3, 0x3) << "written back";
    }
    model_->OverrunSendHead(false);
  }
}

// Shutting down twice succeeds, while initialising twice is refused with a status of its own.
// Sending is refused whether the queue was shut down by the library or lost its enable bit in a
// reset.
TEST_F(FenuTest, SendAdminQCmdNeedsTheQueueUp) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxShutdownAdminQ(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(fenu(handle).IsAqEnabled);
  EXPECT_EQ(HwxShutdownAdminQ(handle), HWX_STATUS_SUCCESS) << "down already";
  Descriptor command(kOpcode);
  EXPECT_EQ(HwxSendAdminQCmd(handle, command.bytes(), 32, nullptr, 0, FALSE),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);

  EXPECT_EQ(HwxInitializeAdminQ(handle, 16), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(fenu(handle).IsAqEnabled);
  EXPECT_TRUE(fenu(handle).IsFwEnabled);
  // The depth follows the caller's argument.
  EXPECT_EQ(hw(handle).adminq.sq.count, 16);
  EXPECT_EQ(HwxInitializeAdminQ(handle, 16), HWX_STATUS_ADMIN_QUEUE_ALREADY_INITIALIZED);
  // The firmware resets the queue under the library: the length's enable bit
  // says so.
  model_->StartReset(kCoreReset);
  EXPECT_EQ(HwxSendAdminQCmd(handle, command.bytes(), 32, nullptr, 0, FALSE),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
}

// Three refusals: an adapter opened without init flags, firmware of API major 1 met while opening,
// and the same firmware met again once an adapter that was let in loses its force flag.
TEST_F(FenuTest, InitializeAdminQRefusesWhatItCannotServe) {
  Build({.firmware = {.apiMajor = 1}});
  HWX_ADAPTER_HANDLE none = Open(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(_HwxFenuInitializeAdminQ(none, 32), HWX_STATUS_ADMIN_QUEUE_INIT_FAILED)
      << "zero init flags";
  HwxReleaseAdapter(none);

  HWX_ADAPTER_HANDLE refused = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(fenutest::Location(), nullptr, &refused, kToolFlags),
            HWX_STATUS_ADAPTER_INIT_FAILED)
      << "API major 1";
  HwxReleaseAdapter(refused);
  // The extra flag 0x20 sets jx_force_init, which lets the adapter open in spite of the firmware's
  // API major.
  HWX_ADAPTER_HANDLE forced = Open(kToolFlags | 0x20);
  ASSERT_NE(forced, nullptr);
  EXPECT_TRUE(hw(forced).jx_force_init);
  // The queue has to go down first: initialising a running queue stops at "already initialized"
  // and would not get as far as the version check.
  EXPECT_EQ(HwxShutdownAdminQ(forced), HWX_STATUS_SUCCESS);
  hw(forced).jx_force_init = FALSE;
  EXPECT_EQ(HwxInitializeAdminQ(forced, 32), HWX_STATUS_ADMIN_QUEUE_API_VERSION);
  // A refused version must not leave a ring enabled, so both length registers are back at zero.
  EXPECT_EQ(Peek(kAdminQueue.sendLength), 0u);
  EXPECT_EQ(Peek(kAdminQueue.receiveLength), 0u);
}

TEST_F(FenuTest, APostponedCommandKeepsItsCookieAndNothingIsCalled) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  fenu_ctl_q_ring& sq = hw(handle).adminq.sq;
  // Noted before the send, which moves next_to_use on; the details checked below sit in this slot.
  const UINT16 index = sq.next_to_use;
  Descriptor command(kOpcode);
  // Were the cookie taken as a completion routine, cleaning the entry would
  // call this address.
  command.desc.cookie_high = 0x0000DEAD;
  command.desc.cookie_low = 0xBEEF0000;
  // TRUE postpones the command, so its details stay in the slot until a later clean-up collects
  // them.
  EXPECT_EQ(HwxSendAdminQCmd(handle, command.bytes(), 32, nullptr, 0, TRUE), HWX_STATUS_SUCCESS);
  const fenu_sq_cmd_details& details = sq.cmd_buf[index];
  // The high half goes on top: 0x0000DEAD and 0xBEEF0000 join to 0x0000DEADBEEF0000.
  EXPECT_EQ(details.cookie, 0x0000DEADBEEF0000u);
  EXPECT_EQ(details.callback, nullptr);
  EXPECT_TRUE(details.postpone);
  EXPECT_EQ(command.desc.cookie_low, 0xBEEF0000u) << "returned unchanged";
  EXPECT_EQ(HwxClearSendAdminQ(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sq.next_to_clean, sq.next_to_use);
  // Cleaning wipes the slot's details, so the next command placed there does not inherit this
  // cookie.
  EXPECT_EQ(sq.cmd_buf[index].cookie, 0u);
}

TEST_F(FenuTest, ReceiveAdminQCmdDeliversEventsBoundedByTheCallersBuffer) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  UINT8 descriptor[32] = {};
  // Smaller than the six bytes of the first event, so the copy has to stop early.
  UINT8 buffer[4] = {};
  // Not zero, so that the 0 checked below shows the count is written even when nothing was
  // received.
  UINT32 pending = 9;
  EXPECT_EQ(HwxReceiveAdminQCmd(handle, descriptor, 32, buffer, sizeof buffer, &pending),
            HWX_STATUS_NO_RECEIVE_PENDING);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(HwxReceiveAdminQCmd(handle, descriptor, 16, buffer, sizeof buffer, &pending),
            HWX_STATUS_INVALID_PARAMETER);

  model_->PostEvent(AdminEvent{.opcode = 0x0703, .data = {1, 2, 3, 4, 5, 6}});
  model_->PostEvent(AdminEvent{.opcode = 0x0704, .retval = 0x0E});
  Advance(fenutest::kMillisecond);
  EXPECT_EQ(HwxReceiveAdminQCmd(handle, descriptor, 32, buffer, sizeof buffer, &pending),
            HWX_STATUS_SUCCESS);
  fenu_aq_desc event{};
  std::memcpy(&event, descriptor, sizeof event);
  EXPECT_EQ(event.opcode, 0x0703);
  EXPECT_EQ(event.datalen, 6);
  EXPECT_EQ(buffer[3], 4) << "four of the six bytes";
  EXPECT_EQ(pending, 1u);
  // The null buffer and null count show that both are optional. The failure status comes from the
  // event's own return value, not from the receiving.
  EXPECT_EQ(HwxReceiveAdminQCmd(handle, descriptor, 32, nullptr, 0, nullptr),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  std::memcpy(&event, descriptor, sizeof event);
  EXPECT_EQ(event.opcode, 0x0704) << "delivered with its error";
}

TEST_F(FenuTest, DiscoverCapabilitiesAsksForTheFunctionsList) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxFenuDiscoverCapabilities(handle), HWX_STATUS_SUCCESS);
  // The model logs the commands in order, so the last one is the request just made.
  const auto& sent = model_->adminQueue(0).commands().back();
  EXPECT_EQ(sent.descriptor.opcode(), 0x000A);
  EXPECT_EQ(sent.descriptor.datalen(), 4096);
  // The 4096-byte answer buffer is above 512 bytes, so the large-buffer bit 0x0200 is set beside
  // the buffer bit 0x1000.
  EXPECT_EQ(sent.descriptor.flags() & 0x1200, 0x1200);
  model_->adminQueueFaults().Fail(0x000A, 0x0E, 1);
  EXPECT_EQ(_HwxFenuDiscoverCapabilities(handle), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
}

}  // namespace fenu_adminq
