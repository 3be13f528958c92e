// The family's small services on port 0 of the simulated card: interrupt
// masks and their MSI-X messages, the throttle timer, the wake-up registers,
// the physical function's mail with the simulated VF driver, the number of
// VFs and the largest packet.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adapters_i.h"
#include "datapathtest.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/pci.h"
#include "hwxsim/t312mailbox.h"
#include "hwxsim/t312traffic.h"
#include "module3/merx_regs.h"
#include "module3/merx_services.h"
#include "module3/module3.h"

namespace datapathtest {
namespace {

namespace t312 = hwxsim::t312;

constexpr UINT32 kQueueCause = 0x1;  // receive queue 0, on MSI-X vector 0
// A word of the kernel driver's RAM that no ring uses, for vector 0's message.
constexpr UINT64 kMessageAddress = 0x40FF0000;
constexpr UINT32 kMessageData = 0x4D53;
constexpr UINT32 kNoMessage = 0xFFFFFFFF;

// Nothing here resets the message word after a message has landed, so a test that expects silence
// has to check before the first one or call ClearMessage() again.
class ServicesTest : public PortTest {
 protected:
  hwxsim::PciFunction& function() { return *machine_.FindFunction({0, 3, 0, 0}); }
  UINT32 Message() {
    UINT32 value = 0;
    std::memcpy(&value, Dma(kMessageAddress, 4).data(), 4);
    return value;
  }
  void ClearMessage() { std::memset(Dma(kMessageAddress, 4).data(), 0xFF, 4); }
  // Vector 0 of port 0 sends kMessageData to kMessageAddress.
  void SetUpMsix() {
    // One MSI-X table entry is four dwords: address low, address high, data and vector control.
    // Vector 0's entry starts at the table's first byte, so its offsets are used as they stand.
    const UINT64 table = function().BarAddress(t312::kMsixBar);
    hwxsim::PhysicalMemory& memory = machine_.memory();
    memory.PhysicalWrite(table, 4, static_cast<UINT32>(kMessageAddress));
    memory.PhysicalWrite(table + 4, 4, static_cast<UINT32>(kMessageAddress >> 32));
    memory.PhysicalWrite(table + 8, 4, kMessageData);
    memory.PhysicalWrite(table + t312::kMsixVectorControl, 4, 0);
    // The enable comes after the entry is complete, so no message can go out with a half-written
    // address. The word is cleared last, which drops whatever arrived during the set-up.
    function().ConfigWrite(t312::kMsixCapability + t312::kMsixControl, 2, t312::kMsixEnable);
    ClearMessage();
  }
  void RaiseCause() { SetRegister(handle_, t312::kInterruptCauseSet, kQueueCause); }
  hwxsim::T312Mailboxes& mailboxes() { return model().mailboxes(0); }
};

TEST_F(ServicesTest, QueueCauseReachesItsVectorOnlyWhileInterruptsAreOn) {
  Open0();
  SetUpMsix();
  ASSERT_EQ(HwxSetInterrupts(handle_, FALSE), HWX_STATUS_SUCCESS);
  RaiseCause();
  EXPECT_EQ(Message(), kNoMessage) << "masked";
  // Off again: the cause is read away, so turning on sends nothing old.
  ASSERT_EQ(HwxSetInterrupts(handle_, FALSE), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxSetInterrupts(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Message(), kNoMessage);
  // The same cause with interrupts on must arrive. This also shows that the table was set up
  // properly, without which the two checks for silence would prove nothing.
  RaiseCause();
  EXPECT_EQ(Message(), kMessageData);
}

TEST_F(ServicesTest, InterruptsOffWritesItsStepsOneMicrosecondApart) {
  Open0();
  // With all bits set beforehand and a cause pending, the 0 written to the auto-clear register and
  // the empty cause register found later are the call's doing and not the registers' idle state.
  SetRegister(handle_, MERX_EIAC, 0xFFFFFFFF);
  RaiseCause();
  machine_.log().Clear();
  ASSERT_EQ(HwxSetInterrupts(handle_, FALSE), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> autoClear = Writes(MERX_EIAC);
  const std::vector<hwxsim::Operation> masked = Writes(MERX_EIMC);
  const std::vector<hwxsim::Operation> pending = Writes(MERX_EIPEND);
  ASSERT_EQ(autoClear.size(), 1u);
  ASSERT_EQ(masked.size(), 1u);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(autoClear[0].value, 0u);
  EXPECT_EQ(masked[0].value, 0xFFFFFFFFu);
  EXPECT_EQ(pending[0].value, MERX_EIPEND_ALL);
  // Times are in nanoseconds, so 1000 is one microsecond. From the mask to the pending write there
  // are two such steps, to the cause read and on from it, hence 2000.
  EXPECT_GE(masked[0].time - autoClear[0].time, 1000u);
  EXPECT_GE(pending[0].time - masked[0].time, 2000u) << "the cause read lies between";
  EXPECT_EQ(Register(handle_, MERX_EICR), 0u) << "the causes were read away";
  EXPECT_EQ(Register(handle_, MERX_EIMS), 0u);
}

struct ThrottleCase {
  const char* name;
  HWX_MAC_TYPE type;
  bool fpga;
  UINT32 vector;
  UINT32 value;
  UINT32 reg;
  UINT32 written;
};

TEST_F(ServicesTest, ThrottleTimerGoesToTheVectorsRegisterInItsField) {
  // The interval sits in the register from bit 3 up: 0x20 becomes 0x100. Vector 23 is at 0x820 + 4
  // * 23 = 0x87C, and vector 24 starts the second block at 0x12300. 0x200 shifted gives 0x1000,
  // whose only bit, 12, is dropped. On a T314 FPGA the value is tripled first and held at 511:
  // 0x10 gives 48, written as 0x180, while 0x200 gives 1536, so 511 is written as 0xFF8.
  const ThrottleCase cases[] = {
      {"vector 23, first block", HWX_MAC_TYPE_MERX_T312, false, 23, 0x20, 0x87C, 0x100},
      {"vector 24, second block", HWX_MAC_TYPE_MERX_T312, false, 24, 0x20, 0x12300, 0x100},
      {"0x200 loses its bit 12", HWX_MAC_TYPE_MERX_T312, false, 0, 0x200, 0x820, 0x0000},
      {"T314 without FPGA likewise", HWX_MAC_TYPE_MERX_T314, false, 0, 0x200, 0x820, 0x0000},
      {"T314 FPGA: held at 511", HWX_MAC_TYPE_MERX_T314, true, 0, 0x200, 0x820, 0xFF8},
      {"T314 FPGA: tripled", HWX_MAC_TYPE_MERX_T314, true, 1, 0x10, 0x824, 0x180},
      {"FPGA flag on a T312 changes nothing", HWX_MAC_TYPE_MERX_T312, true, 1, 0x10, 0x824, 0x80},
  };
  Open0();
  for (const ThrottleCase& c : cases) {
    SCOPED_TRACE(c.name);
    adapter().HwxMacType = c.type;
    hw().mac.is_fpga = c.fpga;
    machine_.log().Clear();
    EXPECT_EQ(HwxStartInterruptThrottleTimer(handle_, c.vector, c.value), HWX_STATUS_SUCCESS);
    const std::vector<hwxsim::Operation> writes = Writes(c.reg);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, c.written);
  }
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
  hw().mac.is_fpga = false;
}

TEST_F(ServicesTest, WakeUpFiltersAreWrittenAndStatusClearsWhereOnesAreWritten) {
  Open0();
  EXPECT_EQ(HwxSetWakeUpFilters(handle_, static_cast<HWX_WAKEUP_FILTERS>(0x0F)),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Register(handle_, MERX_WUFC), 0x0Fu);
  model().registers(0).Poke(MERX_WUS, 0x12);
  HWX_WAKEUP_STATUS status{};
  EXPECT_EQ(HwxGetWakeUpStatus(handle_, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(static_cast<UINT32>(status), 0x12u);
  EXPECT_EQ(_HwxMerxGetWakeUpStatus(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxClearWakeUpStatus(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetWakeUpStatus(handle_, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(static_cast<UINT32>(status), 0u);
}

// MsgSize counts dwords, not bytes. The copy into the message's fixed array has no bound of its
// own, so the caller must keep the list within it.
HWX_VIRTUAL_MAIL_MSG Mail(UINT16 vf, std::vector<UINT32> dwords) {
  HWX_VIRTUAL_MAIL_MSG msg{};
  msg.VfNumber = vf;
  msg.MsgSize = static_cast<UINT16>(dwords.size());
  std::copy(dwords.begin(), dwords.end(), msg.MsgData);
  return msg;
}

TEST_F(ServicesTest, MailToAVfLandsInItsMailbox) {
  Open0();
  for (const UINT16 vf : {3, 17}) {
    SCOPED_TRACE(vf);
    HWX_VIRTUAL_MAIL_MSG msg = Mail(vf, {0x1234, 0x5678, vf});
    ASSERT_EQ(HwxSendVirtualMail(handle_, &msg), HWX_STATUS_SUCCESS);
    EXPECT_NE(mailboxes().ReadAsVf(vf) & t312::kVfMailboxPfSent, 0u);
    const hwxsim::MailboxMessage buffer = mailboxes().Buffer(vf);
    EXPECT_EQ(buffer[0], 0x1234u);
    EXPECT_EQ(buffer[1], 0x5678u);
    EXPECT_EQ(buffer[2], vf);
    EXPECT_FALSE(mailboxes().claimed(vf, hwxsim::T312Mailboxes::Side::kPf));
  }
}

TEST_F(ServicesTest, MailFromAVfIsReceivedOnceAndWaitsAboutFiveSecondsOtherwise) {
  Open0();
  for (const UINT16 vf : {3, 17}) {
    SCOPED_TRACE(vf);
    const std::array<UINT32, 2> sent = {0xABCD0000u + vf, 0x77};
    ASSERT_TRUE(mailboxes().PostAsVf(vf, sent));
    // The receive buffer starts as two zero dwords: its MsgSize asks for two, and the values
    // compared afterwards can only have come from the mailbox.
    HWX_VIRTUAL_MAIL_MSG msg = Mail(vf, {0, 0});
    ASSERT_EQ(HwxReceiveVirtualMail(handle_, &msg), HWX_STATUS_SUCCESS);
    EXPECT_EQ(msg.MsgData[0], sent[0]);
    EXPECT_EQ(msg.MsgData[1], sent[1]);
    EXPECT_NE(mailboxes().ReadAsVf(vf) & t312::kVfMailboxPfAck, 0u) << "acknowledged";
    // One request register covers 16 VFs: VF 3 is bit 3 of register 0 and VF 17 is bit 1 of
    // register 1, so the two numbers exercise both.
    EXPECT_EQ(Register(handle_, MERX_PFMBICR(vf / 16)) & (1u << (vf % 16)), 0u)
        << "the request is taken";
    // The same message is not received a second time.
    const UINT64 start = Now();
    EXPECT_EQ(HwxReceiveVirtualMail(handle_, &msg), HWX_STATUS_TIMEOUT);
    EXPECT_GE(Now() - start, 5000000000u);
    EXPECT_LT(Now() - start, 5500000000u);
  }
}

TEST_F(ServicesTest, MailForANumberThatNamesNoMailboxIsRefused) {
  Open0();
  // MERX_PFMAILBOX(64) computes an address beyond the PF's mailbox controls, where VF 0's own
  // control lies. An index used without a check would write there, so the log is searched for that
  // address.
  HWX_VIRTUAL_MAIL_MSG msg = Mail(64, {1});
  machine_.log().Clear();
  EXPECT_EQ(HwxSendVirtualMail(handle_, &msg), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReceiveVirtualMail(handle_, &msg), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Writes(MERX_PFMAILBOX(64)).empty()) << "VF 0's own control is not touched";
}

TEST_F(ServicesTest, VfCountAndLargestPacketByGeneration) {
  Open0();
  EXPECT_EQ(HwxGetNoOfVfsSupported(handle_), 31u);
  EXPECT_EQ(_HwxMerxCalculateMaxPacketSize(handle_), 15872u);
  EXPECT_EQ(adapter().MaxPacketSize, 15872u);
  // Only the driver's record of the generation changes: a T311 has no VFs and a smaller packet
  // limit. The limit is both returned and stored in the adapter, and the two must agree.
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T311;
  EXPECT_EQ(HwxGetNoOfVfsSupported(handle_), 0u);
  EXPECT_EQ(_HwxMerxCalculateMaxPacketSize(handle_), 8128u);
  EXPECT_EQ(adapter().MaxPacketSize, 8128u);
  adapter().HwxMacType = HWX_MAC_TYPE_MERX_T312;
}

}  // namespace
}  // namespace datapathtest
