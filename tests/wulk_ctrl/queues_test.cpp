// The control CQ, the event queues and the asynchronous event queue on the
// simulated engine: their limits, arming, events named back through the
// context table, and their creation and destruction.
#include <gtest/gtest.h>

#include <string>

#include "module5/wulk_hmc.h"
#include "wulkdevice.h"

namespace wulk_queues {

using namespace hwxsim::t401rdma;
using wulktest::WulkDeviceTest;

using WulkQueues = WulkDeviceTest;

// The same id may be good for one queue and not for the other: a CEQ takes ids up to 255, while a
// CCQ refuses 128 because the CQ command has only 7 bits for it. For the CCQ, 256 is tried too,
// since its low bits are all 0 and a cut-off id would pass for CEQ 0.
TEST_F(WulkQueues, EventQueueIdsAreCheckedByTheQueueThatCarriesThem) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  struct IdCase {
    bool ceq;
    UINT32 id;
    wulk_status_code status;
  };
  for (const IdCase& each : {IdCase{true, 255, WULK_SUCCESS},
                             IdCase{true, 256, WULK_ERR_INVALID_CEQ_ID},
                             IdCase{false, 127, WULK_SUCCESS},
                             IdCase{false, 128, WULK_ERR_INVALID_CEQ_ID},
                             IdCase{false, 256, WULK_ERR_INVALID_CEQ_ID}}) {
    SCOPED_TRACE(std::string(each.ceq ? "ceq " : "ccq ") + std::to_string(each.id));
    // The records and the device's table entry are cleared for each case, so whatever is found
    // afterwards was put there by this init, and a refused one must leave them empty.
    ceq_ = {};
    ccq_ = {};
    dev_.ceq[255] = nullptr;
    EXPECT_EQ(each.ceq ? InitCeq(each.id, 4) : InitCcq(4, each.id), each.status);
    if (each.ceq)
      EXPECT_EQ(dev_.ceq[255], each.status == WULK_SUCCESS ? &ceq_ : nullptr);
    else
      EXPECT_EQ(ccq_.cq_uk.signature, each.status == WULK_SUCCESS ? WULK_CQ_SIGNATURE : 0u);
  }
  struct SizeCase {
    int queue;  // 0 CCQ, 1 CEQ, 2 AEQ
    UINT32 entries;
    wulk_status_code status;
  };
  for (const SizeCase& each :
       {SizeCase{0, 0, WULK_ERR_INVALID_SIZE}, SizeCase{0, 0x100000, WULK_ERR_INVALID_SIZE},
        SizeCase{1, 0, WULK_ERR_INVALID_SIZE}, SizeCase{1, 0x20000, WULK_ERR_INVALID_SIZE},
        SizeCase{2, 0, WULK_ERR_INVALID_SIZE}, SizeCase{2, 1, WULK_SUCCESS}}) {
    SCOPED_TRACE(each.queue);
    const wulk_status_code status = each.queue == 0   ? InitCcq(each.entries)
                                    : each.queue == 1 ? InitCeq(0, each.entries)
                                                      : InitAeq(each.entries);
    EXPECT_EQ(status, each.status);
  }
  // A CQ command refuses what its 7-bit field cannot carry.
  ASSERT_EQ(InitCcq(4, 0), WULK_SUCCESS);
  // Changed behind the init's back: init would refuse 128 itself, and here the create command's
  // own check has to catch it.
  ccq_.ceq_id = 128;
  EXPECT_EQ(wulk_sc_cq_create(&ccq_, 0, FALSE, FALSE), WULK_ERR_INVALID_CEQ_ID);
}

TEST_F(WulkQueues, ArmingCountsItsSequenceInTheArmWord) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  auto* shadow = static_cast<UINT64*>(shadow_.va);
  // Bits 14, 16 and 17 start clear and everything above bit 17 starts set, so the test sees which
  // bits arming sets, keeps and clears.
  shadow[4] = 0xFFFF'FFFF'FFFC'BFFFull;  // bits kept: 0-13 and 15
  // Bits 16 and 17 count the arms modulo 4 while bit 14 is set each time: the words are 0x1FFFF,
  // 0x2FFFF, 0x3FFFF and then 0xFFFF, where the count wraps to 0.
  const UINT64 expected[] = {0x1'C000 | 0xBFFF, 0x2'C000 | 0xBFFF, 0x3'C000 | 0xBFFF,
                             0x0'C000 | 0xBFFF};
  for (const UINT64 want : expected) {
    wulk_sc_ccq_arm(&ccq_);
    EXPECT_EQ(shadow[4], want);
  }
  EXPECT_EQ(Peek(0x131080), 0u) << "the CCQ's id";
}

TEST_F(WulkQueues, AnArmedCcqIsNamedByCeqZeroAndAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(BringUp(16, 16, 0, true));
  ASSERT_EQ(InitCeq(0, 4), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_cceq_create(&ceq_, 5), WULK_SUCCESS);
  EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), nullptr) << "nothing yet";
  // Arming has to come before the AEQ is created: the completion of that command is what raises
  // the event CEQ 0 then reports.
  wulk_sc_ccq_arm(&ccq_);
  ASSERT_EQ(InitAeq(4), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_create(&aeq_, 6, TRUE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_create_done(&aeq_), WULK_SUCCESS);
  EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), &ccq_);
  EXPECT_EQ(engine().acknowledged(), std::vector<uint32_t>{0});
  EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), nullptr) << "one event per arm";
  // Teardown: AEQ, CEQ 0 (the register updater comes back), CCQ.
  ASSERT_EQ(wulk_sc_aeq_destroy(&aeq_, 7, TRUE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_destroy_done(&aeq_), WULK_SUCCESS);
  EXPECT_FALSE(engine().HasAeq());
  // The CEQ goes before the CCQ, which must still exist to carry the completion of the CEQ's
  // destroy.
  ASSERT_EQ(wulk_sc_ceq_destroy(&ceq_, 8, TRUE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_cceq_destroy_done(&ceq_), WULK_SUCCESS);
  EXPECT_FALSE(engine().HasCeq(0));
  EXPECT_EQ(cqp_.process_cqp_sds, wulk_update_sds_noccq);
  // Read before the destroy, so that the lookups below can show when the entry ends.
  const UINT64 cookie = wulk_ctx_cookie(&ccq_);
  ASSERT_EQ(wulk_sc_ccq_destroy(&ccq_, 9, TRUE), WULK_SUCCESS);
  EXPECT_FALSE(engine().HasCq(0));
  // The CCQ's owner gives its context entry up once the destroy is done.
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQ, cookie), &ccq_);
  wulk_ctx_release(&ccq_);
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQ, cookie), nullptr);
}

// The CEQ is only initialised, not created on the engine, and the test writes its first entry by
// hand. The three bad entries hold a number that is no cookie, the CCQ's raw address, and a live
// cookie that belongs to the control QP instead of a CQ.
TEST_F(WulkQueues, ACeqEntryNamingNoLiveCqIsLeftInPlace) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_EQ(InitCeq(1, 4), WULK_SUCCESS);
  auto* entries = static_cast<UINT64*>(ceq_entries_.va);
  const UINT64 cookie = wulk_ctx_cookie(&ccq_);
  const UINT64 valid = UINT64{1} << 63;
  for (const UINT64 entry :
       {valid | 0x800, valid | reinterpret_cast<uintptr_t>(&ccq_) >> 1,
        valid | wulk_ctx_cookie(&cqp_) >> 1}) {
    entries[0] = entry;
    EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), nullptr);
    // The tail does not move past a refused entry, so each new value can be put in the same place.
    EXPECT_EQ(ceq_.ceq_ring.tail, 0u);
  }
  // An entry carries the cookie shifted right by one to make room for the valid bit. With a live
  // CQ's cookie the same entry is accepted, so the refusals did not upset the queue.
  entries[0] = valid | cookie >> 1;
  EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), &ccq_);
}

TEST_F(WulkQueues, AsyncEventsDecodeByTheirSource) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_EQ(InitAeq(16), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_create(&aeq_, 0, TRUE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_create_done(&aeq_), WULK_SUCCESS);
  // Expected result for each source. QP sources keep the posted context 0x100, CQ sources give it
  // shifted left by one, 0x200, and sources 0 and 12 give 0. The WQE index 5 is passed on only for
  // sources 1, 3, 5 and 7.
  struct Case {
    UINT8 source;
    BOOLEAN qp, cq, sq, in_rdrsp_wr, out_rdrsp;
    UINT16 wqe_idx;
    UINT64 compl_ctx;
  };
  const Case cases[] = {{1, 1, 0, 0, 0, 0, 5, 0x100},  {3, 1, 0, 0, 0, 0, 5, 0x100},
                        {5, 1, 0, 1, 0, 0, 5, 0x100},  {7, 1, 0, 1, 0, 0, 5, 0x100},
                        {9, 1, 0, 0, 1, 0, 0, 0x100},  {11, 1, 0, 0, 1, 0, 0, 0x100},
                        {13, 1, 0, 0, 0, 1, 0, 0x100}, {15, 1, 0, 0, 0, 1, 0, 0x100},
                        {2, 0, 1, 0, 0, 0, 0xBEEF, 0x200}, {14, 0, 1, 0, 0, 0, 0xBEEF, 0x200},
                        {0, 0, 0, 0, 0, 0, 0, 0},      {12, 0, 0, 0, 0, 0, 0, 0}};
  for (const Case& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.source));
    engine().PostAsyncEvent(
        {.context = 0x100, .id = 0x2ABCD, .wqeIndex = 5, .aeId = 0x1234, .source = each.source,
         .iwarpState = 5, .tcpState = 9});
    wulk_aeqe_info info{};
    // A marker for the WQE index: events from a CQ source must leave it as it is, while the others
    // overwrite it, some with 0.
    info.wqe_idx = 0xBEEF;
    ASSERT_EQ(wulk_sc_get_next_aeqe(&aeq_, &info), WULK_SUCCESS);
    EXPECT_EQ(info.qp, each.qp);
    EXPECT_EQ(info.cq, each.cq);
    EXPECT_EQ(info.sq, each.sq);
    EXPECT_EQ(info.in_rdrsp_wr, each.in_rdrsp_wr);
    EXPECT_EQ(info.out_rdrsp, each.out_rdrsp);
    EXPECT_EQ(info.wqe_idx, each.wqe_idx);
    EXPECT_EQ(info.compl_ctx, each.compl_ctx);
    EXPECT_EQ(info.qp_cq_id, 0x2ABCDu);
    EXPECT_EQ(info.ae_id, 0x1234);
    EXPECT_EQ(info.iwarp_state, 5);
    EXPECT_EQ(info.tcp_state, 9);
    // Gives the consumed entry back to the engine, one for each event taken.
    EXPECT_EQ(wulk_sc_repost_aeq_entries(&dev_, 1), WULK_SUCCESS);
  }
  wulk_aeqe_info info{};
  EXPECT_EQ(wulk_sc_get_next_aeqe(&aeq_, &info), WULK_ERR_QUEUE_EMPTY);
  EXPECT_EQ(aeq_.polarity, 1) << "twelve of sixteen";
}

TEST_F(WulkQueues, AfterElemCntEventsTheQueueExpectsValidZero) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  ASSERT_EQ(InitAeq(2), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_create(&aeq_, 0, TRUE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_aeq_create_done(&aeq_), WULK_SUCCESS);
  // One event more than the queue has entries. The third cannot be delivered until entries are
  // given back.
  for (UINT32 event = 0; event < 3; ++event) engine().PostAsyncEvent({.id = event, .source = 1});
  wulk_aeqe_info info{};
  for (UINT32 event = 0; event < 2; ++event) {
    ASSERT_EQ(wulk_sc_get_next_aeqe(&aeq_, &info), WULK_SUCCESS);
    EXPECT_EQ(info.qp_cq_id, event);
  }
  // Taking two events from two entries wraps the ring, and the expected valid bit flips from 1 to
  // 0.
  EXPECT_EQ(aeq_.polarity, 0);
  EXPECT_EQ(wulk_sc_get_next_aeqe(&aeq_, &info), WULK_ERR_QUEUE_EMPTY)
      << "the old entries' valid bit 1 is no longer new";
  // With both entries returned, the waiting third event is written over the first entry with valid
  // bit 0, which now counts as new.
  ASSERT_EQ(wulk_sc_repost_aeq_entries(&dev_, 2), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_get_next_aeqe(&aeq_, &info), WULK_SUCCESS);
  EXPECT_EQ(info.qp_cq_id, 2u);
}

TEST_F(WulkQueues, RepostTakesAtMost255) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  EXPECT_EQ(wulk_sc_repost_aeq_entries(&dev_, 255), WULK_SUCCESS);
  EXPECT_EQ(Peek(0x131180), 255u);
  // 256 has its low eight bits clear, so a count cut to eight bits would ask for 0 entries; it is
  // refused instead, and the register keeps the earlier 255.
  EXPECT_EQ(wulk_sc_repost_aeq_entries(&dev_, 256), WULK_ERR_INVALID_SIZE);
  EXPECT_EQ(Peek(0x131180), 255u) << "nothing written";
}

}  // namespace wulk_queues
