// Reading completions: send and receive completions, the error flush one
// WQE per poll, malformed completions, the CQ ring's rules, giving entries
// back, arming and cleaning.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ukqueues.h"

namespace uk_poll {

using uktest::Cqe;
using uktest::QpShape;
using uktest::UkQueues;

// Marks a wr_id that a poll did not write. The tests here post no request with this number, so
// finding it after a failed poll shows that the record was left alone.
constexpr UINT64 kUntouched = 0xDEAD;

class UkPoll : public UkQueues {
 protected:
  // A completion record whose fields show which ones a poll wrote.
  static wulk_cq_poll_info Blank() {
    // The braces zero the fields that get no mark below, so the checks on tcp_seq_num, major_err
    // and minor_err use values other than 0.
    wulk_cq_poll_info info{};
    info.wr_id = kUntouched;
    info.inv_stag = 0xDEAD;
    info.bytes_xfered = 0xDEAD;
    info.op_type = 0xEE;
    return info;
  }

  wulk_status_code Read(wulk_cq_poll_info& info, BOOLEAN post_cq = TRUE) {
    return wulk_cq_poll_completion(&cq_, &info, post_cq);
  }

  // The request points into sges_, so fragments may be at most 7. The entries stay zero, which is
  // enough because these tests look at slots and completions, not at fragment contents.
  wulk_status_code Post(UINT64 wr_id, UINT8 fragments) {
    wulk_post_sq_info info{};
    info.wr_id = wr_id;
    info.op_type = 0x03;
    info.op.send = {sges_.data(), fragments};
    return wulk_send(&qp_, &info, 0, FALSE);
  }

  // Leaves op_type at 0. The flush test still expects 0x01 for these WQEs, the operation code that
  // a read carries at bit 32 of its header.
  wulk_status_code Read32(UINT64 wr_id) {
    wulk_post_sq_info info{};
    info.wr_id = wr_id;
    info.op.rdma_read = {sges_[0], {0, 0, 1}};
    return wulk_rdma_read(&qp_, &info, FALSE, FALSE);
  }

  std::array<wulk_sge, 7> sges_{};
};

TEST_F(UkPoll, ANonMatchingCqeLeavesEverythingAlone) {
  Ready();
  // The last argument gives the CQE valid bit 0 while the ring starts with polarity 1, so the
  // entry does not belong to this pass. The poll has to stop before it takes any field, and the
  // shadow stays 0 although post_cq is TRUE.
  PutCqe(0, {0x55, Cookie(), 0, CqeHeader(true, 1, false)});
  wulk_cq_poll_info info = Blank();
  EXPECT_EQ(Read(info), WULK_ERR_QUEUE_EMPTY);
  EXPECT_EQ(info.wr_id, kUntouched);
  EXPECT_EQ(cq_.cq_ring.head, 0u);
  EXPECT_EQ(cq_.cq_ring.tail, 0u);
  EXPECT_EQ(cq_.polarity, 1);
  EXPECT_EQ(*cq_shadow_, 0u);
}

TEST_F(UkPoll, SendCompletionsMoveTheTailPastTheirWqe) {
  Ready();
  ASSERT_EQ(Post(0x11, 2), WULK_SUCCESS);  // slots 1-2
  std::array<UINT8, 40> data{};
  wulk_post_sq_info inline_info{};
  inline_info.wr_id = 0x12;
  inline_info.op.inline_send = {data.data(), 40};
  ASSERT_EQ(wulk_inline_send(&qp_, &inline_info, 0, FALSE), WULK_SUCCESS);  // filler 3, 4-5
  // A CQE names its WQE by the first slot, here 1 and then 4. The tail becomes that slot plus the
  // WQE's length in slots: 1 + 2 = 3, then 4 + 2 = 6. Filler slot 3 has no completion of its own
  // and is passed by the second step.
  PutCqe(0, {0, Cookie(), UINT64{kQpId} << 32, CqeHeader(true, 1) | UINT64{0x03} << 56});
  PutCqe(1, {0, Cookie(), UINT64{kQpId} << 32, CqeHeader(true, 4) | UINT64{0x03} << 56});
  wulk_cq_poll_info info = Blank();
  ASSERT_EQ(Read(info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 0x11u);
  EXPECT_EQ(info.op_type, 0x03);
  EXPECT_EQ(info.qp_handle, &qp_);
  EXPECT_EQ(info.qp_id, kQpId);
  EXPECT_EQ(info.comp_status, WULK_COMPL_STATUS_SUCCESS);
  EXPECT_EQ(info.bytes_xfered, 0xDEADu) << "a send completion carries no byte count";
  EXPECT_EQ(qp_.sq_ring.tail, 3u);
  EXPECT_EQ(cq_.cq_ring.head, 1u);
  EXPECT_EQ(*cq_shadow_, 1u);
  // An inline WQE of 64 bytes is two slots although its fragment field is 0.
  ASSERT_EQ(Read(info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 0x12u);
  EXPECT_EQ(qp_.sq_ring.tail, 6u);
}

TEST_F(UkPoll, ReceiveCompletionsNameTheirWqeAndBytes) {
  Ready({8, 8, 0, 3});  // 64-byte receive WQEs
  wulk_post_rq_info post{0, sges_.data(), 1};
  for (UINT64 wr_id = 0x21; wr_id <= 0x22; ++wr_id) {
    post.wr_id = wr_id;
    ASSERT_EQ(wulk_post_receive(&qp_, &post), WULK_SUCCESS);
  }
  // WQE 1 is at 32-byte index 2; the STag was invalidated.
  PutCqe(0, {UINT64{0x99} << 32 | 0x400, Cookie(), UINT64{kQpId} << 32 | 0xABCD,
             CqeHeader(false, 2) | UINT64{1} << 53 | UINT64{1} << 54});
  wulk_cq_poll_info info = Blank();
  ASSERT_EQ(Read(info), WULK_SUCCESS);
  // The CQE's index 2 counts 32-byte units and a WQE here takes two of them, so 2 / 2 = 1 selects
  // the second wr_id. The tail becomes 1 + 1 = 2, which also passes WQE 0 although no completion
  // named it.
  EXPECT_EQ(info.wr_id, 0x22u);
  EXPECT_EQ(info.op_type, 7);
  EXPECT_EQ(info.bytes_xfered, 0x400u);
  EXPECT_EQ(info.tcp_seq_num, 0x99u);
  EXPECT_TRUE(info.stag_invalid_set);
  EXPECT_EQ(info.inv_stag, 0xABCDu);
  EXPECT_TRUE(info.solicited_event);
  EXPECT_EQ(qp_.rq_ring.tail, 2u);
}

TEST_F(UkPoll, AnErrorFlushesOneWqePerPollBeforeTheHeadMoves) {
  Ready();
  ASSERT_EQ(Read32(0x31), WULK_SUCCESS);  // slot 1
  ASSERT_EQ(Read32(0x32), WULK_SUCCESS);  // slot 2
  ASSERT_EQ(Post(0x33, 2), WULK_SUCCESS);  // filler 3, slots 4-5
  // Bit 55 marks the error, the major code starts at bit 16 and the minor code is in the low 16
  // bits. Index 1 is the oldest outstanding WQE.
  PutCqe(0, {0, Cookie(), 0, CqeHeader(true, 1) | UINT64{1} << 55 | 0x12 << 16 | 0x34});
  struct Flushed {
    UINT64 wr_id;
    UINT8 op_type;
    UINT32 cq_head;
  };
  // One CQE serves three polls. The send tail goes 1, 2, 3 and then 6: the last poll starts at
  // filler slot 3, skips it and reports the send at slots 4-5. With nothing left to flush, that
  // poll moves the CQ head to 1.
  for (const Flushed& each : {Flushed{0x31, 0x01, 0}, Flushed{0x32, 0x01, 0}, Flushed{0x33, 0x03, 1}}) {
    SCOPED_TRACE(each.wr_id);
    wulk_cq_poll_info info = Blank();
    ASSERT_EQ(Read(info), WULK_SUCCESS);
    EXPECT_EQ(info.wr_id, each.wr_id);
    EXPECT_EQ(info.op_type, each.op_type);
    EXPECT_EQ(info.comp_status, WULK_COMPL_STATUS_FLUSHED);
    EXPECT_EQ(info.major_err, 0x12);
    EXPECT_EQ(info.minor_err, 0x34);
    EXPECT_EQ(cq_.cq_ring.head, each.cq_head);
    if (each.cq_head == 0) {
      // Qword 3 of entry 0 is its header, whose 14 bits from bit 32 hold the WQE index. The poll
      // writes 2 there and then 3, which is how the same entry leads the next poll to the next
      // WQE.
      EXPECT_EQ(Bits(cq_entries_[3], 32, 14), qp_.sq_ring.tail) << "the CQE names the new tail";
    }
  }
  EXPECT_EQ(qp_.sq_ring.tail, qp_.sq_ring.head);
  wulk_cq_poll_info info = Blank();
  EXPECT_EQ(Read(info), WULK_ERR_QUEUE_EMPTY);
  // An error with nothing outstanding names no WQE and is consumed.
  PutCqe(1, {0, Cookie(), 0, CqeHeader(true, 1) | UINT64{1} << 55});
  EXPECT_EQ(Read(info), WULK_ERR_BAD_IWARP_CQE);
  EXPECT_EQ(info.wr_id, kUntouched);
  EXPECT_EQ(cq_.cq_ring.head, 2u);
}

TEST_F(UkPoll, MalformedCompletionsAreConsumedWithoutFollowingThem) {
  struct MalformedCase {
    const char* name;
    bool cookie;
    UINT64 header;
  };
  // The send ring has slots 0 to 7 and the 32-byte receive WQEs have indexes 0 to 7, so 32 and 16
  // both lie outside. Following them would read past the arrays.
  for (const MalformedCase& each :
       {MalformedCase{"a context the table does not hold", false, CqeHeader(true, 1)},
        MalformedCase{"a shared receive queue", true, CqeHeader(false, 0) | UINT64{1} << 52},
        MalformedCase{"a send index past the ring", true, CqeHeader(true, 32)},
        MalformedCase{"a receive index past the array", true, CqeHeader(false, 16)}}) {
    SCOPED_TRACE(each.name);
    Ready({8, 8, 0, 0});  // 8 send slots, 8 receive WQEs of 32 bytes
    // Leaves one WQE outstanding in slot 1 that a poll could complete by mistake; the tail must
    // stay at 1.
    ASSERT_EQ(Nop(1), WULK_SUCCESS);
    PutCqe(0, {0, each.cookie ? Cookie() : Cookie() + 0x20000, 0, each.header});
    wulk_cq_poll_info info = Blank();
    EXPECT_EQ(Read(info), WULK_ERR_BAD_IWARP_CQE);
    EXPECT_EQ(info.wr_id, kUntouched);
    EXPECT_EQ(cq_.cq_ring.head, 1u);
    EXPECT_EQ(qp_.sq_ring.tail, 1u);
  }
}

TEST_F(UkPoll, TheCqRingKeepsOneEntryAndFlipsOnlyWhenTheHeadWraps) {
  Ready({8, 8, 0, 3}, 4);
  for (UINT64 wr_id = 1; wr_id <= 6; ++wr_id) ASSERT_EQ(Nop(wr_id), WULK_SUCCESS);
  for (UINT32 entry = 0; entry < 4; ++entry)
    PutCqe(entry, {0, Cookie(), 0, CqeHeader(true, entry + 1) | UINT64{0xC} << 56});
  wulk_cq_poll_info info = Blank();
  // With FALSE the tail stays at 0 while the head goes to 3. Three used entries are the most a
  // ring of four allows, since a fourth would bring the head back to the tail and look like an
  // empty ring.
  for (UINT32 poll = 0; poll < 3; ++poll) ASSERT_EQ(Read(info, FALSE), WULK_SUCCESS);
  EXPECT_EQ(cq_.cq_ring.head, 3u);
  EXPECT_EQ(Read(info, FALSE), WULK_ERR_RING_FULL) << "nothing given back";
  EXPECT_EQ(cq_.cq_ring.head, 3u);
  ASSERT_EQ(wulk_cq_post_entries(&cq_, 3), WULK_SUCCESS);
  EXPECT_EQ(cq_.cq_ring.tail, 3u);
  EXPECT_EQ(*cq_shadow_, 3u);
  ASSERT_EQ(Read(info, TRUE), WULK_SUCCESS);
  EXPECT_EQ(cq_.cq_ring.head, 0u);
  EXPECT_EQ(cq_.polarity, 0);
  EXPECT_EQ(*cq_shadow_, 0u);
  // A full ring whose head sits at 0 keeps its polarity however often it is
  // read.
  cq_.cq_ring = {0, 1, 4};
  // The ring's polarity is now 0, so this entry needs valid bit 0 to match. If the first refused
  // poll flipped the polarity, the second would find no match and return WULK_ERR_QUEUE_EMPTY
  // instead.
  PutCqe(0, {0, Cookie(), 0, CqeHeader(true, 5, false) | UINT64{0xC} << 56});
  for (int poll = 0; poll < 2; ++poll) EXPECT_EQ(Read(info, FALSE), WULK_ERR_RING_FULL);
  EXPECT_EQ(cq_.polarity, 0);
}

TEST_F(UkPoll, ArmingWritesTheArmWordAndRingsTheCq) {
  Ready();
  struct ArmCase {
    wulk_completion_notify notify;
    UINT64 before;
    UINT64 after;
  };
  // The low 14 bits, 0x1234, are kept and the upper half is dropped. The two bits at 16 count the
  // armings: 3 wraps to 0 in the first case, 1 becomes 2 in the second. A solicited arm leaves bit
  // 15 set and bit 14 clear, even if 14 was set before; an event arm sets both.
  for (const ArmCase& each :
       {ArmCase{IW_CQ_COMPL_SOLICITED, 0xFFFF'0000'0003'5234, 0x1234 | UINT64{1} << 15},
        ArmCase{IW_CQ_COMPL_EVENT, 0x0001'1234, 0x1234 | UINT64{3} << 14 | UINT64{2} << 16}}) {
    SCOPED_TRACE(each.notify);
    cq_shadow_[4] = each.before;
    *arm_db_ = 0;
    ASSERT_EQ(wulk_cq_request_notification(&cq_, each.notify), WULK_SUCCESS);
    EXPECT_EQ(cq_shadow_[4], each.after);
    EXPECT_EQ(*arm_db_, kCqId);
  }
  // A zeroed structure must be refused just like a null pointer, by all three calls.
  wulk_cq_uk untagged{};
  for (wulk_cq_uk* cq : {static_cast<wulk_cq_uk*>(nullptr), &untagged}) {
    EXPECT_EQ(wulk_cq_request_notification(cq, IW_CQ_COMPL_EVENT), WULK_ERR_BAD_PTR);
    EXPECT_EQ(wulk_cq_post_entries(cq, 1), WULK_ERR_BAD_PTR);
    EXPECT_EQ(wulk_clean_cq(&qp_, cq), WULK_ERR_BAD_PTR);
  }
}

TEST_F(UkPoll, CleaningClearsTheQueuesPendingEntriesOnly) {
  Ready({8, 8, 0, 3}, 4);
  ASSERT_EQ(Nop(1), WULK_SUCCESS);
  const UINT64 other = Cookie() + 0x20000;
  cq_.cq_ring = {2, 2, 4};
  // Entries 2 and 3 in this pass, 0 in the next (valid 0), 1 not written.
  PutCqe(2, {0, Cookie(), 0, CqeHeader(true, 1)});
  PutCqe(3, {0, other, 0, CqeHeader(true, 1)});
  PutCqe(0, {0, Cookie(), 0, CqeHeader(true, 1, false)});
  PutCqe(1, {0, Cookie(), 0, CqeHeader(true, 1)});
  // The walk starts at the head with a copy of the position and polarity: entries 2 and 3 match 1,
  // then the wrap makes it expect 0, which entry 0 has and entry 1 has not. Matching entries of
  // this queue pair lose their context, qword 1, but stay valid, and the ring itself does not
  // move.
  ASSERT_EQ(wulk_clean_cq(&qp_, &cq_), WULK_SUCCESS);
  EXPECT_EQ(cq_entries_[4 * 2 + 1], 0u);
  EXPECT_EQ(cq_entries_[4 * 3 + 1], other);
  EXPECT_EQ(cq_entries_[4 * 0 + 1], 0u);
  EXPECT_EQ(cq_entries_[4 * 1 + 1], Cookie()) << "the walk stops at the first entry not written";
  EXPECT_EQ(cq_.cq_ring.head, 2u);
  EXPECT_EQ(cq_.polarity, 1);
  wulk_cq_poll_info info = Blank();
  EXPECT_EQ(Read(info), WULK_ERR_BAD_IWARP_CQE) << "a cleaned entry names nothing";
}

}  // namespace uk_poll
