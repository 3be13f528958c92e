// The PF/VF mailbox on a simulated T122: the wrappers' size rules, claims
// and their refusal, the flags each side checks and the counters, messages
// both ways with the driver peers, polling and the posted operations.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hwxsim/oplog.h"
#include "mbxtest.h"
#include "module0/gorv_mbx.h"

namespace gorv_mailbox_test {

using gorvmbxtest::GorvMbxTest;
using gorvmbxtest::kCauses;
using gorvmbxtest::kMillisecond;
using gorvmbxtest::PfBuffer;
using gorvmbxtest::PfControl;
using Side = hwxsim::Mailboxes::Side;

constexpr uint32_t kPfSent = 0x10;  // in the VF's control register

using Message = std::array<UINT32, 20>;

Message Numbered(UINT32 first) {
  Message message{};
  for (UINT32 i = 0; i < message.size(); ++i) message[i] = first + i;
  return message;
}

class GorvMailboxTest : public GorvMbxTest {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(GorvMailboxTest, SetUpGivesEachSideItsOperations) {
  EXPECT_EQ(pf_.mbx.ops.write, gorv_write_mbx_pf);
  EXPECT_EQ(pf_.mbx.ops.check_for_rst, gorv_check_for_rst_pf);
  EXPECT_EQ(pf_.mbx.ops.write_posted, gorv_write_posted_mbx);
  EXPECT_EQ(pf_.mbx.size, 16);
  EXPECT_EQ(pf_.mbx.timeout, 0u);
  EXPECT_EQ(pf_.mbx.usec_delay, 0u);
  gorv_hw& vf = Vf(0);
  EXPECT_EQ(vf.mbx.ops.read, gorv_read_mbx_vf);
  EXPECT_EQ(vf.mbx.ops.check_for_ack, gorv_check_for_ack_vf);
  EXPECT_EQ(vf.mbx.ops.read_posted, gorv_read_posted_mbx);
  EXPECT_EQ(vf.mbx.usec_delay, 500u);
  EXPECT_EQ(vf.mbx.timeout, 0u);
}

// The PF's parameters serve only the types with virtual functions; the
// others keep the generic table's empty operations.
TEST(GorvMailboxSetUp, ThePfParametersActOnlyOnTheTypesWithVirtualFunctions) {
  const struct {
    gorv_mac_type type;
    bool acts;
  } cases[] = {{gorv_T121, false}, {gorv_T122, true},  {gorv_T123, false},
               {gorv_t124, true},  {gorv_t125, true},  {gorv_t126, false}};
  for (const auto& c : cases) {
    gorv_hw hw{};
    hw.mac.type = c.type;
    hw.mbx.timeout = 7;
    ASSERT_EQ(gorv_init_mbx_ops_generic(&hw), GORV_OK);
    EXPECT_EQ(hw.mbx.ops.write, gorv_null_mbx_transact);
    EXPECT_EQ(hw.mbx.ops.check_for_msg, gorv_null_mbx_check_for_flag);
    EXPECT_EQ(gorv_init_mbx_params_pf(&hw), GORV_OK);
    EXPECT_EQ(hw.mbx.ops.write == gorv_write_mbx_pf, c.acts) << c.type;
    EXPECT_EQ(hw.mbx.timeout, c.acts ? 0u : 7u) << c.type;
  }
}

TEST_F(GorvMailboxTest, TheWrappersRefuseALongMessageAndClipAReadToTheBuffer) {
  gorv_hw& vf = Vf(2);
  Message message = Numbered(1);
  MarkAccesses();
  EXPECT_EQ(gorv_write_mbx(&pf_, message.data(), 17, 2), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_write_mbx(&vf, message.data(), 17, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(Accesses(), 0u) << "a refused message touches no register";

  ASSERT_EQ(gorv_write_mbx(&pf_, message.data(), 16, 2), GORV_OK);
  Message read{};
  read.fill(0xEEEEEEEE);
  EXPECT_EQ(gorv_read_mbx(&vf, read.data(), 20, 0), GORV_OK);
  for (UINT32 i = 0; i < 16; ++i) EXPECT_EQ(read[i], i + 1) << i;
  EXPECT_EQ(read[16], 0xEEEEEEEEu) << "20 dwords asked for, 16 read";
}

// An empty slot is a failure for every wrapper, a write too: the message was
// never written.
TEST_F(GorvMailboxTest, AnEmptySlotIsAMailboxFailure) {
  gorv_hw hw = pf_;
  hw.mbx.ops = {};
  UINT32 message = 0;
  EXPECT_EQ(gorv_write_mbx(&hw, &message, 1, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_read_mbx(&hw, &message, 1, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_check_for_msg(&hw, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_check_for_ack(&hw, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_check_for_rst(&hw, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_read_posted_mbx(&hw, &message, 1, 0), GORV_ERR_MAILBOX);
  hw.mbx.timeout = 5;
  EXPECT_EQ(gorv_write_posted_mbx(&hw, &message, 1, 0), GORV_ERR_MAILBOX);
}

// A VF number the causes have no bits for: every PF operation refuses it
// before touching a register.
TEST_F(GorvMailboxTest, ThePfRefusesAVfNumberOf16OrMore) {
  UINT32 message = 0x1234;
  MarkAccesses();
  for (const UINT16 vf : {16, 31, 0xFFFF}) {
    EXPECT_EQ(gorv_obtain_mbx_lock_pf(&pf_, vf), GORV_ERR_MAILBOX) << vf;
    EXPECT_EQ(gorv_write_mbx(&pf_, &message, 1, vf), GORV_ERR_MAILBOX) << vf;
    EXPECT_EQ(gorv_read_mbx(&pf_, &message, 1, vf), GORV_ERR_MAILBOX) << vf;
    EXPECT_EQ(gorv_check_for_msg(&pf_, vf), GORV_ERR_MAILBOX) << vf;
    EXPECT_EQ(gorv_check_for_ack(&pf_, vf), GORV_ERR_MAILBOX) << vf;
    EXPECT_EQ(gorv_check_for_rst(&pf_, vf), GORV_ERR_MAILBOX) << vf;
  }
  EXPECT_EQ(Accesses(), 0u);
  EXPECT_EQ(message, 0x1234u);
}

// A size of 0 still claims and raises message sent or acknowledge: an
// empty message.
TEST_F(GorvMailboxTest, ASizeOfZeroSignalsAnEmptyMessage) {
  gorv_hw& vf = Vf(3);
  UINT32 message = 0;
  ASSERT_EQ(gorv_write_mbx(&pf_, &message, 0, 3), GORV_OK);
  EXPECT_EQ(gorv_check_for_msg(&vf, 0), GORV_OK);
  EXPECT_EQ(mailboxes().Buffer(3), hwxsim::MailboxMessage{});
  ASSERT_EQ(gorv_read_mbx(&vf, &message, 0, 0), GORV_OK);
  EXPECT_EQ(gorv_check_for_ack(&pf_, 3), GORV_OK);
  EXPECT_EQ(pf_.mbx.stats.msgs_tx, 1u);
  EXPECT_EQ(vf.mbx.stats.msgs_rx, 1u);
}

// The PF's side with the peer VF driver, the VF's with the scripted PF.
TEST_F(GorvMailboxTest, MessagesGoBothWaysAndAreCounted) {
  gorv_hw& vf = Vf(7);
  mailboxes().ServeAsVf(7);
  Message message = Numbered(0x100);
  ASSERT_EQ(gorv_write_mbx(&pf_, message.data(), 4, 7), GORV_OK);
  ASSERT_EQ(mailboxes().received().size(), 1u);
  EXPECT_EQ(mailboxes().received()[0].dwords[3], 0x103u);
  EXPECT_EQ(gorv_check_for_ack(&pf_, 7), GORV_OK);
  EXPECT_EQ(gorv_check_for_ack(&pf_, 7), GORV_ERR_MAILBOX) << "the check consumed it";

  ASSERT_TRUE(mailboxes().PostAsVf(7, std::array<uint32_t, 2>{0xAB, 0xCD}));
  EXPECT_EQ(gorv_check_for_msg(&pf_, 7), GORV_OK);
  Message read{};
  ASSERT_EQ(gorv_read_mbx(&pf_, read.data(), 2, 7), GORV_OK);
  EXPECT_EQ(read[1], 0xCDu);
  EXPECT_EQ(CardRead(PfControl(7)) & 0x8, 0u) << "the acknowledgement gave the claim back";
  const gorv_mbx_stats& pf = pf_.mbx.stats;
  EXPECT_EQ(pf.msgs_tx, 1u);
  EXPECT_EQ(pf.msgs_rx, 1u);
  EXPECT_EQ(pf.acks, 1u);
  EXPECT_EQ(pf.reqs, 1u);

  mailboxes().PostAsPf(7, std::array<uint32_t, 1>{0x55});
  ASSERT_EQ(gorv_check_for_msg(&vf, 0), GORV_OK);
  ASSERT_EQ(gorv_read_mbx(&vf, read.data(), 1, 0), GORV_OK);
  EXPECT_EQ(read[0], 0x55u);
  EXPECT_EQ(CardRead(kCauses), 1u << 23) << "the VF's acknowledgement";
  EXPECT_EQ(vf.mbx.stats.reqs, 1u);
  EXPECT_EQ(vf.mbx.stats.msgs_rx, 1u);
}

// Writing to VF n clears (and counts) VF n's stale request and
// acknowledgement, not another VF's.
TEST_F(GorvMailboxTest, APfWriteClearsOnlyThatVfsCauseBits) {
  for (const unsigned vf : {3u, 4u}) {
    ASSERT_TRUE(mailboxes().PostAsVf(vf, std::array<uint32_t, 1>{vf}));
    mailboxes().AcknowledgeAsVf(vf);
  }
  UINT32 message = 0x77;
  ASSERT_EQ(gorv_write_mbx(&pf_, &message, 1, 3), GORV_OK);
  EXPECT_EQ(CardRead(kCauses), (1u << 4) | (1u << 20));
  EXPECT_EQ(pf_.mbx.stats.reqs, 1u);
  EXPECT_EQ(pf_.mbx.stats.acks, 1u);
  EXPECT_EQ(CardRead(PfBuffer(3)), 0x77u);
}

// A claim the other side never gives up: 11 attempts a millisecond apart,
// then -15 with nothing written and no counter changed.
TEST_F(GorvMailboxTest, AClaimRefused11TimesFails) {
  const struct {
    const char* name;
    gorv_hw* hw;
    unsigned vf;
    Side holder;
    UINT16 mbx_id;
  } cases[] = {{"PF", &pf_, 5, Side::kVf, 5}, {"VF", &Vf(6), 6, Side::kPf, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mailboxes().HoldClaim(c.vf, c.holder);
    Message message = Numbered(9);
    machine_.log().Clear();
    const uint64_t before = Now();
    EXPECT_EQ(gorv_write_mbx(c.hw, message.data(), 4, c.mbx_id), GORV_ERR_MAILBOX);
    EXPECT_EQ(gorv_read_mbx(c.hw, message.data(), 4, c.mbx_id), GORV_ERR_MAILBOX);
    EXPECT_GE(Now() - before, 22 * kMillisecond);
    EXPECT_LT(Now() - before, 23 * kMillisecond);
    const gorv_mbx_stats& stats = c.hw->mbx.stats;
    EXPECT_EQ(stats.msgs_tx + stats.msgs_rx + stats.reqs + stats.acks, 0u);
    EXPECT_EQ(message, Numbered(9));
    EXPECT_EQ(mailboxes().Buffer(c.vf), hwxsim::MailboxMessage{});
    size_t claims = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      claims += op.address == PfControl(c.vf) ? 1 : 0;
    EXPECT_EQ(claims, c.hw == &pf_ ? 22u : 0u) << "the PF's claim writes";
  }
}

// A claim read that sees the PF's message bit (which the read clears) keeps
// it until a check consumes it once.
TEST_F(GorvMailboxTest, AFlagSeenByAClaimReadIsKeptOnce) {
  gorv_hw& vf = Vf(1);
  mailboxes().PostAsPf(1, std::array<uint32_t, 1>{0x42});
  UINT32 message = 0;
  ASSERT_EQ(gorv_read_mbx(&vf, &message, 1, 0), GORV_OK);
  EXPECT_EQ(VfRegisters(1).Read(gorvmbxtest::kVfControl, 4) & kPfSent, 0u)
      << "the card's bit was cleared by the claim's read";
  EXPECT_EQ(gorv_check_for_msg(&vf, 0), GORV_OK);
  EXPECT_EQ(gorv_check_for_msg(&vf, 0), GORV_ERR_MAILBOX);
  mailboxes().PostAsPf(1, std::array<uint32_t, 1>{0x43});
  EXPECT_EQ(gorv_check_for_msg(&vf, 0), GORV_OK) << "until the PF sends again";
}

TEST_F(GorvMailboxTest, APfSeesEachVfResetOnce) {
  mailboxes().ResetVf(6);
  EXPECT_EQ(gorv_check_for_rst(&pf_, 5), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_check_for_rst(&pf_, 6), GORV_OK);
  EXPECT_EQ(CardRead(gorvmbxtest::kResetEvents), 0u);
  EXPECT_EQ(gorv_check_for_rst(&pf_, 6), GORV_ERR_MAILBOX);
  EXPECT_EQ(pf_.mbx.stats.rsts, 1u);
}

// The PF keeps its mailbox disarmed: its callers poll the causes themselves.
TEST_F(GorvMailboxTest, ThePfsDefaultPostedWriteWritesNothing) {
  Message message = Numbered(1);
  MarkAccesses();
  EXPECT_EQ(gorv_write_posted_mbx(&pf_, message.data(), 1, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_read_posted_mbx(&pf_, message.data(), 1, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(Accesses(), 0u);
}

// A poll makes at most timeout checks with timeout - 1 waits; running out
// disarms the mailbox, so the next posted operation fails before any
// register access.
TEST_F(GorvMailboxTest, AVfPostedTimeOutDisarmsTheNextAtOnce) {
  gorv_hw& vf = Vf(0);
  vf.mbx.timeout = 4;
  Message message{};
  const uint64_t before = Now();
  EXPECT_EQ(gorv_read_posted_mbx(&vf, message.data(), 16, 0), GORV_ERR_MAILBOX);
  EXPECT_GE(Now() - before, 3 * 500 * gorvmbxtest::kMicrosecond);
  EXPECT_LT(Now() - before, 4 * 500 * gorvmbxtest::kMicrosecond) << "three waits, not four";
  EXPECT_EQ(vf.mbx.timeout, 0u);
  mailboxes().PostAsPf(0, std::array<uint32_t, 1>{1});
  MarkAccesses();
  EXPECT_EQ(gorv_read_posted_mbx(&vf, message.data(), 16, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(gorv_write_posted_mbx(&vf, message.data(), 1, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(Accesses(), 0u);
}

TEST_F(GorvMailboxTest, PostedOperationsExchangeWithThePeerPf) {
  gorv_hw& vf = Vf(4);
  mailboxes().ServeAsPf(4);
  vf.mbx.timeout = 10;
  Message message{};
  message[0] = 2;
  ASSERT_EQ(gorv_write_posted_mbx(&vf, message.data(), 3, 0), GORV_OK);
  Message reply{};
  reply.fill(0xEEEEEEEE);
  ASSERT_EQ(gorv_read_posted_mbx(&vf, reply.data(), 20, 0), GORV_OK);
  EXPECT_EQ(reply[0], 0x80000002u);
  EXPECT_EQ(reply[16], 0xEEEEEEEEu) << "a posted read is clipped to the buffer";
  EXPECT_EQ(gorv_write_posted_mbx(&vf, message.data(), 17, 0), GORV_ERR_MAILBOX);
  EXPECT_EQ(mailboxes().requests().size(), 1u) << "a posted write above the size sends nothing";
  EXPECT_EQ(vf.mbx.timeout, 10u);
}

// Without an acknowledgement check the posted write ends with the write.
TEST_F(GorvMailboxTest, APostedWriteWithoutAnAckCheckSucceedsWithTheWrite) {
  gorv_hw& vf = Vf(8);
  vf.mbx.timeout = 3;
  vf.mbx.ops.check_for_ack = nullptr;
  UINT32 message = 0x99;
  const uint64_t before = Now();
  EXPECT_EQ(gorv_write_posted_mbx(&vf, &message, 1, 0), GORV_OK);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(mailboxes().Buffer(8)[0], 0x99u);
}

}  // namespace gorv_mailbox_test
