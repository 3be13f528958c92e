// The mailbox layer on the simulated card's port 0: the physical function's
// code with the card's VF driver peer, a virtual function's code with the
// PF driver peer, the polls of the posted operations, the reset events of
// each generation, refused claims and empty slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "hwx/hwxids.h"
#include "mbxtest.h"
#include "module3/merx_mbx.h"
#include "module3/merx_regs.h"

namespace {

using ::testing::HasSubstr;
using Side = hwxsim::T312Mailboxes::Side;

constexpr UINT32 kDetailMask = 0x40;

// Counts up from the first word, so Message(0x100) ends in 0x10F. As each word differs, one that
// is lost or misplaced shows in a comparison.
hwxsim::MailboxMessage Message(UINT32 first) {
  hwxsim::MailboxMessage message{};
  std::iota(message.begin(), message.end(), first);
  return message;
}

class MerxMbxTest : public mbxtest::MbxTest {
 protected:
  void SetUp() override { Build(); }

  // Counts port 0's accesses of one kind at exactly this offset since the log was last cleared.
  size_t Accesses(hwxsim::OperationKind kind, uint64_t offset) {
    const auto ops = machine_.log().Select(kind, "nic0");
    return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [offset](const auto& op) {
      return op.function == 0 && op.address == offset;
    }));
  }
};

// ---------------------------------------------------------------------------
// The physical function's side.

TEST_F(MerxMbxTest, ThePhysicalFunctionSetUpInstallsItsSideAndClearsTheCounters) {
  EXPECT_EQ(pf().mbx.ops.init_params, merx_init_mbx_params_pf);
  EXPECT_EQ(pf().mbx.ops.read, merx_read_mbx_pf);
  EXPECT_EQ(pf().mbx.ops.write, merx_write_mbx_pf);
  EXPECT_EQ(pf().mbx.ops.read_posted, merx_read_posted_mbx);
  EXPECT_EQ(pf().mbx.ops.write_posted, merx_write_posted_mbx);
  EXPECT_EQ(pf().mbx.ops.check_for_rst, merx_check_for_rst_pf);
  EXPECT_EQ(pf().mbx.size, 16);
  EXPECT_EQ(pf().mbx.timeout, 0u);
  // The set-up runs again on a record in use, and the counters must start over.
  pf().mbx.stats.acks = 7;
  merx_init_mbx_params_pf(&pf());
  EXPECT_EQ(pf().mbx.stats.acks, 0u);

  // A type without this mailbox is left wholly untouched: no slots, size 0, and even the old
  // request count stays.
  merx_hw t311{};
  t311.mac.type = merx_mac_T311EB;
  t311.mbx.stats.reqs = 3;
  merx_init_mbx_params_pf(&t311);
  EXPECT_EQ(t311.mbx.ops.read, nullptr);
  EXPECT_EQ(t311.mbx.size, 0);
  EXPECT_EQ(t311.mbx.stats.reqs, 3u);
}

TEST_F(MerxMbxTest, AMessageToAVirtualFunctionIsWrittenIndicatedAndAcknowledged) {
  auto message = Message(0x100);
  EXPECT_EQ(merx_write_mbx(&pf(), message.data(), 16, 5), MERX_SUCCESS);
  EXPECT_EQ(mailboxes().Buffer(5), message);
  EXPECT_EQ(mailboxes().ReadAsVf(5) & hwxsim::t312::kVfMailboxPfSent,
            hwxsim::t312::kVfMailboxPfSent);
  // The PF gives up its claim on the buffer after writing; the VF could not claim it otherwise.
  EXPECT_FALSE(mailboxes().claimed(5, Side::kPf));
  EXPECT_EQ(pf().mbx.stats.msgs_tx, 1u);

  // No acknowledgement has come yet. Once it has, the first check consumes it, so the second check
  // fails again and the counter stays at 1.
  EXPECT_EQ(merx_check_for_ack(&pf(), 5), MERX_ERR_MBX);
  mailboxes().AcknowledgeAsVf(5);
  EXPECT_EQ(merx_check_for_ack(&pf(), 5), MERX_SUCCESS);
  EXPECT_EQ(merx_check_for_ack(&pf(), 5), MERX_ERR_MBX);
  EXPECT_EQ(pf().mbx.stats.acks, 1u);
}

TEST_F(MerxMbxTest, AMessageFromAVirtualFunctionIsSeenReadAndAcknowledged) {
  const auto message = Message(0x200);
  ASSERT_TRUE(mailboxes().PostAsVf(9, message));
  // VF 8 has no message, which shows that the check looks at one function and not at the whole
  // register.
  EXPECT_EQ(merx_check_for_msg(&pf(), 8), MERX_ERR_MBX);
  EXPECT_EQ(merx_check_for_msg(&pf(), 9), MERX_SUCCESS);
  EXPECT_EQ(merx_check_for_msg(&pf(), 9), MERX_ERR_MBX);
  hwxsim::MailboxMessage read{};
  // The check above consumed the indication but not the message, so the buffer can still be read.
  EXPECT_EQ(merx_read_mbx(&pf(), read.data(), 16, 9), MERX_SUCCESS);
  EXPECT_EQ(read, message);
  EXPECT_EQ(mailboxes().ReadAsVf(9) & hwxsim::t312::kVfMailboxPfAck, hwxsim::t312::kVfMailboxPfAck);
  EXPECT_EQ(pf().mbx.stats.reqs, 1u);
  EXPECT_EQ(pf().mbx.stats.msgs_rx, 1u);
}

TEST_F(MerxMbxTest, VfSeventeensRequestAndAcknowledgementAreBitsOneAndSeventeenOf0x714) {
  ASSERT_TRUE(mailboxes().PostAsVf(17, Message(1)));
  // VF 17 has position 17 mod 16 = 1 in its register. Requests fill the low half, giving bit 1 or
  // 0x2, and acknowledgements the high half, giving bit 17 or 0x20000.
  EXPECT_EQ(registers().Peek(0x714), 0x2u);
  mailboxes().AcknowledgeAsVf(17);
  EXPECT_EQ(registers().Peek(0x714), 0x20002u);
  EXPECT_EQ(merx_check_for_msg(&pf(), 17), MERX_SUCCESS);
  // Only the request bit is cleared; clearing the whole register would lose the acknowledgement
  // that is still waiting.
  EXPECT_EQ(registers().Peek(0x714), 0x20000u);
  EXPECT_EQ(merx_check_for_ack(&pf(), 17), MERX_SUCCESS);
  EXPECT_EQ(registers().Peek(0x714), 0u);
}

TEST_F(MerxMbxTest, APostedReadWaitsForTheMessage) {
  // The set-up leaves the timeout at 0, which makes posted operations fail at once. Here there are
  // up to 10 polls 100 microseconds apart, and the first read uses them all up for nothing.
  pf().mbx.timeout = 10;
  pf().mbx.usec_delay = 100;
  hwxsim::MailboxMessage read{};
  EXPECT_EQ(merx_read_posted_mbx(&pf(), read.data(), 16, 3), MERX_ERR_MBX);
  ASSERT_TRUE(mailboxes().PostAsVf(3, Message(7)));
  EXPECT_EQ(merx_read_posted_mbx(&pf(), read.data(), 16, 3), MERX_SUCCESS);
  EXPECT_EQ(read, Message(7));
}

TEST_F(MerxMbxTest, AnUnreadMessageIsOverwrittenByTheNext) {
  auto first = Message(0x10);
  auto second = Message(0x90);
  EXPECT_EQ(merx_write_mbx(&pf(), first.data(), 16, 2), MERX_SUCCESS);
  // The write does not wait for the first message to be read. It replaces 4 words, so the buffer
  // then holds 0x90 to 0x93 followed by 0x14 to 0x1F of the first message.
  EXPECT_EQ(merx_write_mbx(&pf(), second.data(), 4, 2), MERX_SUCCESS);
  hwxsim::MailboxMessage expected = first;
  std::copy_n(second.begin(), 4, expected.begin());
  EXPECT_EQ(mailboxes().Buffer(2), expected);
  EXPECT_EQ(pf().mbx.stats.msgs_tx, 2u);
}

TEST_F(MerxMbxTest, ARefusedClaimAnswersMinus100AndWritesNothing) {
  // While the VF holds the claim, both the write and the read of the PF have to give up before
  // they touch the buffer.
  mailboxes().HoldClaim(4, Side::kVf);
  HwxEnableDebugPrint(kDetailMask);
  machine_.log().Clear();
  auto message = Message(0x55);
  EXPECT_EQ(merx_write_mbx(&pf(), message.data(), 16, 4), MERX_ERR_MBX);
  EXPECT_EQ(mailboxes().Buffer(4), hwxsim::MailboxMessage{});
  EXPECT_EQ(mailboxes().ReadAsVf(4) & hwxsim::t312::kVfMailboxPfSent, 0u);
  // The buffer comparison alone would miss writes that the card dropped, so the log is checked as
  // well.
  EXPECT_EQ(Accesses("mmio-write", MERX_PFMBMEM(4)), 0u);
  EXPECT_EQ(pf().mbx.stats.msgs_tx, 0u);
  hwxsim::MailboxMessage read{};
  EXPECT_EQ(merx_read_mbx(&pf(), read.data(), 16, 4), MERX_ERR_MBX);
  EXPECT_THAT(Messages(kDetailMask),
              HasSubstr("merx_obtain_mbx_lock_pf: Failed to obtain mailbox lock for VF4\n"));
}

TEST_F(MerxMbxTest, ABufferWriteWhileNobodyHoldsTheBufferIsDroppedAndLogged) {
  // The register write itself reports success although the card drops the data. Offset 8 is word 2
  // of the buffer, 8 / 4.
  EXPECT_EQ(HwxWriteMacRegister32(port_, MERX_PFMBMEM(6) + 8, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mailboxes().Buffer(6)[2], 0u);
  const auto drops = machine_.log().Select("mailbox-drop", "nic0");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].address, MERX_PFMBMEM(6) + 8);
  EXPECT_EQ(drops[0].value, 0x1234u);
}

TEST_F(MerxMbxTest, AMessageLongerThanTheBufferIsRefusedAndAReadIsCut) {
  HwxEnableDebugPrint(kDetailMask);
  std::array<UINT32, 20> message{};
  EXPECT_EQ(merx_write_mbx(&pf(), message.data(), 17, 1), MERX_ERR_MBX);
  EXPECT_THAT(Messages(kDetailMask),
              HasSubstr("merx_write_mbx: Invalid mailbox message size 17\n"));
  EXPECT_EQ(pf().mbx.stats.msgs_tx, 0u);

  ASSERT_TRUE(mailboxes().PostAsVf(1, Message(1)));
  std::array<UINT32, 20> read{};
  // The filler shows where the read stops. Sixteen words are copied, so read[15] is 16, the last
  // word of Message(1), and read[16] is still the filler.
  read.fill(0xEEEEEEEE);
  EXPECT_EQ(merx_read_mbx(&pf(), read.data(), 20, 1), MERX_SUCCESS);
  EXPECT_EQ(read[15], 16u);
  EXPECT_EQ(read[16], 0xEEEEEEEEu);
}

TEST_F(MerxMbxTest, APostedWriteWithoutATimeoutTouchesNothing) {
  machine_.log().Clear();
  auto message = Message(1);
  // The timeout is still 0 from the set-up, so the call is refused before any register is read or
  // written.
  EXPECT_EQ(merx_write_posted_mbx(&pf(), message.data(), 16, 0), MERX_ERR_MBX);
  EXPECT_TRUE(machine_.log().Select("mmio-write", "nic0").empty());
  EXPECT_TRUE(machine_.log().Select("mmio-read", "nic0").empty());
}

TEST_F(MerxMbxTest, APostedWriteChecksForTheAcknowledgementTimeoutTimesWithWaitsBetween) {
  pf().mbx.timeout = 3;
  pf().mbx.usec_delay = 1000;
  HwxEnableDebugPrint(kDetailMask);
  // The first line printed measures the clock; it goes before the timing.
  HwxMaskedDebugPrint(kDetailMask, "start\n");
  // Cleared after the first debug line and right before the timed call, so that both the read
  // count and the time belong to the write alone.
  machine_.log().Clear();
  auto message = Message(1);
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(merx_write_posted_mbx(&pf(), message.data(), 16, 7), MERX_ERR_MBX);
  const uint64_t elapsed = machine_.clock().Now() - start;
  // The write clears the pending indications (two reads), then three checks.
  EXPECT_EQ(Accesses("mmio-read", MERX_PFMBICR(0)), 5u);
  // Three checks have two waits of 1000 microseconds between them, or 2,000,000 ns. Staying below
  // 3,000,000 ns shows that there is no wait after the last check.
  EXPECT_GE(elapsed, 2000000u);
  EXPECT_LT(elapsed, 3000000u);
  EXPECT_THAT(Messages(kDetailMask),
              HasSubstr("merx_poll_for_ack: Polling for VF7 mailbox ack timedout\n"));
}

TEST_F(MerxMbxTest, EmptySlotsAnswerMinus100) {
  merx_hw empty{};
  // Size and timeout are set to usable values so that the refusals below come from the empty slots
  // and not from a size or timeout of 0.
  empty.mbx.size = 16;
  empty.mbx.timeout = 5;
  UINT32 message[16] = {};
  EXPECT_EQ(merx_read_mbx(&empty, message, 16, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_write_mbx(&empty, message, 16, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_check_for_msg(&empty, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_check_for_ack(&empty, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_check_for_rst(&empty, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_read_posted_mbx(&empty, message, 16, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_write_posted_mbx(&empty, message, 16, 0), MERX_ERR_MBX);
  // Without a check slot a poll has nothing to wait for.
  EXPECT_EQ(merx_poll_for_msg(&empty, 0), MERX_SUCCESS);
}

// ---------------------------------------------------------------------------
// Reset events per generation.

struct ResetCase {
  UINT16 device;
  UINT16 vf;
  // The register the reset is read from and the one it is cleared in. They differ on device 0x7312
  // and are the same on 0x7340.
  uint64_t read;
  uint64_t clear;
  // The function's bit, its number mod 32: VF 40 is bit 8, or 0x100, and VF 31 is 0x80000000.
  // Functions from 32 up use the second clear register, 0x704.
  UINT32 bit;
};

class MerxMbxResetTest : public mbxtest::MbxTest,
                         public ::testing::WithParamInterface<ResetCase> {};

TEST_P(MerxMbxResetTest, TheResetCheckReadsTheGenerationsRegisterAndClearsTheBit) {
  const ResetCase& c = GetParam();
  hwxsim::T312Config config;
  config.device = c.device;
  Build(config);
  EXPECT_EQ(merx_check_for_rst(&pf(), c.vf), MERX_ERR_MBX);
  mailboxes().ResetVf(c.vf);
  // The failing check before the reset has also read the register, so the log is cleared to leave
  // exactly one read and one write.
  machine_.log().Clear();
  EXPECT_EQ(merx_check_for_rst(&pf(), c.vf), MERX_SUCCESS);
  const auto reads = machine_.log().Select("mmio-read", "nic0");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].address, c.read);
  EXPECT_EQ(reads[0].value, c.bit);
  const auto writes = machine_.log().Select("mmio-write", "nic0");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, c.clear);
  EXPECT_EQ(writes[0].value, c.bit);
  EXPECT_EQ(pf().mbx.stats.rsts, 1u);
  // Writing the bit to the clear register also took it out of the register that is read, so one
  // reset is reported once.
  EXPECT_EQ(merx_check_for_rst(&pf(), c.vf), MERX_ERR_MBX);
}

INSTANTIATE_TEST_SUITE_P(Generations, MerxMbxResetTest,
                         ::testing::Values(ResetCase{0x7312, 40, 0x1C0, 0x704, 0x100},
                                           ResetCase{0x7312, 3, 0x600, 0x700, 0x8},
                                           ResetCase{0x7340, 40, 0x704, 0x704, 0x100},
                                           ResetCase{0x7340, 31, 0x700, 0x700, 0x80000000}),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device) + "Vf" +
                                  std::to_string(info.param.vf);
                         });

// ---------------------------------------------------------------------------
// The virtual function's side.

class MerxMbxVfTest : public MerxMbxTest {};

TEST_F(MerxMbxVfTest, TheVirtualFunctionSetUpInstallsItsSide) {
  merx_hw& vf = Vf(5).hw;
  EXPECT_EQ(vf.mbx.ops.read, merx_read_mbx_vf);
  EXPECT_EQ(vf.mbx.ops.check_for_rst, merx_check_for_rst_vf);
  EXPECT_EQ(vf.mbx.ops.write_posted, merx_write_posted_mbx);
  EXPECT_EQ(vf.mbx.usec_delay, 500u);
  // As on the PF side the timeout starts at 0, so a test has to set it before it uses a posted
  // operation.
  EXPECT_EQ(vf.mbx.timeout, 0u);
  EXPECT_EQ(vf.mbx.size, 16);
}

TEST_F(MerxMbxVfTest, AnExchangeWithThePhysicalFunctionCountsBothWays) {
  merx_hw& vf = Vf(5).hw;
  // From here the PF peer answers VF 5's requests, which the posted write and read depend on.
  mailboxes().ServeAsPf(5);
  vf.mbx.timeout = 10;
  auto message = Message(0x00000042);
  hwxsim::MailboxMessage reply{};
  EXPECT_EQ(merx_write_posted_mbx(&vf, message.data(), 16, 0), MERX_SUCCESS);
  ASSERT_EQ(mailboxes().requests().size(), 1u);
  EXPECT_EQ(mailboxes().requests()[0].vf, 5u);
  EXPECT_EQ(mailboxes().requests()[0].dwords, message);
  EXPECT_EQ(merx_read_posted_mbx(&vf, reply.data(), 16, 0), MERX_SUCCESS);
  // The peer returns the request with the top bit of the first word set: 0x42 becomes 0x80000042,
  // and the last word comes back unchanged.
  EXPECT_EQ(reply[0], 0x80000042u);
  EXPECT_EQ(reply[15], message[15]);
  EXPECT_FALSE(mailboxes().claimed(5, Side::kVf));
  const merx_mbx_stats& stats = vf.mbx.stats;
  EXPECT_EQ(stats.msgs_tx, 1u);
  EXPECT_EQ(stats.msgs_rx, 1u);
  EXPECT_EQ(stats.acks, 1u);
  EXPECT_EQ(stats.reqs, 1u);
  // The VF's acknowledgement reaches the PF's causes.
  EXPECT_EQ(registers().Peek(MERX_PFMBICR(0)), MERX_PFMBICR_VFACK << 5);
}

TEST_F(MerxMbxVfTest, AControlReadKeepsTheMessageIndicationUntilACheckConsumesIt) {
  merx_hw& vf = Vf(2).hw;
  mailboxes().PostAsPf(2, Message(1));
  EXPECT_EQ(merx_read_v2p_mailbox(&vf) & MERX_VFMAILBOX_PFSTS, MERX_VFMAILBOX_PFSTS);
  // The first control read cleared the bit in the hardware, here the register of VF 2 at 0x4C08.
  // The second read still reports it, so the driver keeps it in the record until
  // merx_check_for_msg takes it.
  EXPECT_EQ(registers().Peek(0x4C08) & MERX_VFMAILBOX_PFSTS, 0u);
  EXPECT_EQ(merx_read_v2p_mailbox(&vf) & MERX_VFMAILBOX_PFSTS, MERX_VFMAILBOX_PFSTS);
  EXPECT_EQ(merx_check_for_msg(&vf, 0), MERX_SUCCESS);
  EXPECT_EQ(merx_check_for_msg(&vf, 0), MERX_ERR_MBX);
  EXPECT_EQ(vf.mbx.stats.reqs, 1u);
}

TEST_F(MerxMbxVfTest, AResetIsReportedWhileInProgressAndOnceWhenDone) {
  merx_hw& vf = Vf(5).hw;
  EXPECT_EQ(merx_check_for_rst(&vf, 0), MERX_ERR_MBX);
  mailboxes().ResetVf(5);
  // While the reset is in progress each check reports it again. After the 2 ms it is over, and its
  // completion is reported one more time before the checks fail, which makes three counted resets.
  EXPECT_EQ(merx_check_for_rst(&vf, 0), MERX_SUCCESS);
  EXPECT_EQ(merx_check_for_rst(&vf, 0), MERX_SUCCESS);
  HwxDelayMilliseconds(2);
  EXPECT_EQ(merx_check_for_rst(&vf, 0), MERX_SUCCESS);
  EXPECT_EQ(merx_check_for_rst(&vf, 0), MERX_ERR_MBX);
  EXPECT_EQ(vf.mbx.stats.rsts, 3u);
}

TEST_F(MerxMbxVfTest, AClaimThePhysicalFunctionNeverReleasesRefusesTheWrite) {
  merx_hw& vf = Vf(5).hw;
  // A peer is ready to answer, so the empty request list shows that nothing was sent and not that
  // nobody was listening.
  mailboxes().ServeAsPf(5);
  mailboxes().HoldClaim(5, Side::kPf);
  vf.mbx.timeout = 10;
  auto message = Message(3);
  EXPECT_EQ(merx_write_posted_mbx(&vf, message.data(), 16, 0), MERX_ERR_MBX);
  EXPECT_TRUE(mailboxes().requests().empty());
  EXPECT_EQ(vf.mbx.stats.msgs_tx, 0u);
}

TEST_F(MerxMbxVfTest, AVirtualFunctionWithoutItsParameterSetUpHasNoMailbox) {
  mbxtest::VirtualFunction& vf = Vf(1);
  // This wipes the size and all slots while the VF's registers stay as they are, so the refusals
  // come from the record alone.
  vf.hw.mbx = merx_mbx_info{};
  UINT32 message[1] = {1};
  EXPECT_EQ(merx_write_mbx(&vf.hw, message, 1, 0), MERX_ERR_MBX);
  EXPECT_EQ(merx_read_mbx(&vf.hw, message, 1, 0), MERX_ERR_MBX);
}

}  // namespace
