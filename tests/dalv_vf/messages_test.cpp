// Messages between a 40G PF and its VFs: the PF's send to a VF, a VF's
// message received on the PF with the caller's buffer size, and the VF's
// own side.
#include <gtest/gtest.h>

#include <vector>

#include "vftest.h"

namespace dalv_vf_messages {

using namespace dalvvftest;

const std::vector<uint8_t> kMessage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_F(DalvVfTest, APfMessageGoesToTheVfsReceiveQueue) {
  OpenPf();
  std::vector<uint8_t> message = kMessage;
  EXPECT_EQ(_HwxVfSendMessageToVf(pf_, 7, message.data(), static_cast<UINT16>(message.size())),
            HWX_STATUS_SUCCESS);
  Advance(dalvtest::kMillisecond);
  const std::vector<hwxsim::AdminCommandRecord> sent = Commands(kSendToVf);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].descriptor.Param(0), 7u);
  EXPECT_EQ(sent[0].descriptor.Field(8, 4), 1u) << "virtual-channel opcode 1";
  EXPECT_EQ(sent[0].descriptor.Field(12, 4), 0u);
  EXPECT_EQ(sent[0].buffer, kMessage);
  EXPECT_EQ(model().vfQueues().queue(0, 7).waitingEvents(), 1u)
      << "VF 7 has no queue up to take it yet";
}

TEST_F(DalvVfTest, APfMessageTheQueueCannotCarryIsACommandFailure) {
  OpenPf();
  // 5000 still fits a UINT16, so the cast keeps the full length and the refusal is about the size.
  // The empty record below shows that the PF's queue took no such command.
  std::vector<uint8_t> message(5000, 0xAB);  // beyond the 4,096-byte buffers
  EXPECT_EQ(_HwxVfSendMessageToVf(pf_, 0, message.data(), static_cast<UINT16>(message.size())),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_TRUE(Commands(kSendToVf).empty());
}

// One receive call's inputs and expected results. The length travels both ways: capacity is passed
// in, and length is what the same variable holds afterwards.
struct ReceiveCase {
  const char* name;
  UINT16 capacity;
  uint32_t opcode;  // of the messages posted
  int messages;
  HWX_STATUS status;
  UINT16 length;  // after the call
  bool copied;
};

TEST_F(DalvVfTest, AVfMessageIsReceivedOnThePfUpToTheCallersBuffer) {
  OpenPf();
  // The rows share one PF, so their order matters. The too-long message must be gone after its
  // refusal, or the third row would receive it and report 10. The third row's ten messages must be
  // used up by its one call, or the last row would not find the queue empty.
  const ReceiveCase cases[] = {
      {"fits", 16, 1, 1, HWX_STATUS_SUCCESS, 10, true},
      {"too long", 4, 1, 1, HWX_STATUS_NOT_ENOUGH_SPACE, 10, false},
      // The tenth receive still brings a message, of another opcode.
      {"another opcode", 16, 2, 10, HWX_STATUS_SUCCESS, 16, false},
      {"nothing", 16, 1, 0, HWX_STATUS_NO_RECEIVE_PENDING, 16, false},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.messages; ++i) model().vfQueues().PostVfMessage(0, 3, c.opcode, kMessage);
    std::vector<uint8_t> buffer(16, 0xEE);
    UINT16 length = c.capacity;
    // The refused row still learns the size it needs: 4 goes in and 10 comes back. In the third
    // row success leaves the length at 16, so the status alone does not prove that data arrived.
    EXPECT_EQ(_HwxVfReceiveMessageFromVf(pf_, buffer.data(), &length), c.status);
    EXPECT_EQ(length, c.length);
    if (c.copied) {
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10), kMessage);
    }
    if (c.capacity < buffer.size()) {
      EXPECT_EQ(buffer[c.capacity], 0xEE) << "nothing beyond it";
    }
  }
}

TEST_F(DalvVfTest, TheVfsOwnSideHasNoMessagePath) {
  OpenPf();
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(1);
  ASSERT_NE(vf, nullptr);
  std::vector<uint8_t> buffer(16, 0);
  EXPECT_EQ(_HwxVfSendMessageToPf(vf, buffer.data(), 16), HWX_STATUS_SUCCESS);
  UINT16 length = 16;
  // Taken after the VF is made and the send is done, so the window of 90 to 150 ms measures the
  // receive's wait alone.
  const uint64_t before = Now();
  EXPECT_EQ(_HwxVfReceiveMessageFromPf(vf, buffer.data(), &length), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_GE(Now() - before, 90 * dalvtest::kMillisecond);
  EXPECT_LT(Now() - before, 150 * dalvtest::kMillisecond);
  EXPECT_EQ(length, 16);
}

}  // namespace dalv_vf_messages
