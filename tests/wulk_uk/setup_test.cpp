// The user-level sizes and initialisers: WQE shifts and sizes, the refusals
// of a queue pair or completion queue, and the state a new one starts in.
#include <gtest/gtest.h>

#include <string>

#include "ukqueues.h"

namespace uk_setup {

using uktest::QpShape;
using uktest::UkQueues;

// The first test calls the size helpers with plain values; the others build queues through the
// fixture's InitQp and InitCq, which lay out fresh zeroed memory and hand it to the initialisers.
// A refused case must leave no mark on the record, so those tests zero it first and then read its
// signature. Accepted cases are read back field by field, because posting and polling start from
// those ring sizes, heads and polarities.
TEST(UkSizes, ShiftsAndWqeSizesFollowTheirSteps) {
  struct ShiftCase {
    UINT32 depth;
    UINT8 frags;
    UINT8 shift;
    wulk_status_code status;
  };
  // The shift is 0 for up to 1 fragment, 1 for 2 or 3, and 2 from 4 on. The limit applies to the
  // shifted depth: 0x2000 << 1 = 0x4000 passes, while 0x2000 << 2 = 0x8000 is refused. 2 is too
  // shallow and 12 is not a power of two.
  for (const ShiftCase& each :
       {ShiftCase{4, 0, 0, WULK_SUCCESS}, ShiftCase{8, 2, 1, WULK_SUCCESS},
        ShiftCase{8, 3, 1, WULK_SUCCESS}, ShiftCase{8, 4, 2, WULK_SUCCESS},
        ShiftCase{0x4000, 1, 0, WULK_SUCCESS}, ShiftCase{0x2000, 2, 1, WULK_SUCCESS},
        ShiftCase{0x2000, 4, 2, WULK_ERR_INVALID_SIZE}, ShiftCase{0x8000, 0, 0, WULK_ERR_INVALID_SIZE},
        ShiftCase{2, 0, 0, WULK_ERR_INVALID_SIZE}, ShiftCase{12, 7, 2, WULK_ERR_INVALID_SIZE}}) {
    SCOPED_TRACE(std::to_string(each.depth) + " " + std::to_string(each.frags));
    // No case expects 0xFF, so a shift that was never stored shows up as a mismatch.
    UINT8 shift = 0xFF;
    EXPECT_EQ(wulk_get_wqe_shift(each.depth, each.frags, &shift), each.status);
    EXPECT_EQ(shift, each.shift) << "the shift is stored even when the depth is refused";
  }
  // (count or length, send size, receive size, inline size); 0: refused.
  struct SizeCase {
    UINT32 value;
    UINT8 send, receive, inline_size;
  };
  // Send sizes grow by 32 bytes for every two fragments, but receive sizes skip 96, so 4 fragments
  // take 96 bytes to send and 128 to receive. Both refuse more than 7. Inline data steps up just
  // past 16, 48 and 80 bytes and ends at 112.
  for (const SizeCase& each :
       {SizeCase{0, 32, 32, 32}, SizeCase{1, 32, 32, 32}, SizeCase{2, 64, 64, 32},
        SizeCase{3, 64, 64, 32}, SizeCase{4, 96, 128, 32}, SizeCase{5, 96, 128, 32},
        SizeCase{6, 128, 128, 32}, SizeCase{7, 128, 128, 32}, SizeCase{8, 0, 0, 32},
        SizeCase{16, 0, 0, 32}, SizeCase{17, 0, 0, 64}, SizeCase{48, 0, 0, 64},
        SizeCase{49, 0, 0, 96}, SizeCase{80, 0, 0, 96}, SizeCase{81, 0, 0, 128},
        SizeCase{112, 0, 0, 128}, SizeCase{113, 0, 0, 0}}) {
    SCOPED_TRACE(each.value);
    UINT8 size = 0;
    // The fragment helpers take a UINT8, so a larger value would be cut by the cast and tested as
    // some other count.
    if (each.value < 256) {
      const auto count = static_cast<UINT8>(each.value);
      EXPECT_EQ(wulk_fragcnt_to_wqesize_sq(count, &size),
                each.send != 0 ? WULK_SUCCESS : WULK_ERR_INVALID_FRAG_COUNT);
      if (each.send != 0) {
        EXPECT_EQ(size, each.send);
      }
      EXPECT_EQ(wulk_fragcnt_to_wqesize_rq(count, &size),
                each.receive != 0 ? WULK_SUCCESS : WULK_ERR_INVALID_FRAG_COUNT);
      if (each.receive != 0) {
        EXPECT_EQ(size, each.receive);
      }
    }
    EXPECT_EQ(wulk_inline_data_size_to_wqesize(each.value, &size),
              each.inline_size != 0 ? WULK_SUCCESS : WULK_ERR_INVALID_IMM_DATA_SIZE);
    if (each.inline_size != 0) {
      EXPECT_EQ(size, each.inline_size);
    }
  }
}

TEST_F(UkQueues, QueuePairRefusalsLeaveTheRecordUntagged) {
  struct RefusalCase {
    const char* name;
    QpShape shape;
    wulk_status_code status;
  };
  // Shapes list send depth, receive depth, send fragments and receive fragments. Each breaks one
  // rule: 8 fragments is over 7, 2 is too shallow, 6 is not a power of two, and 0x2000 with 4
  // fragments shifts to 0x8000.
  for (const RefusalCase& each :
       {RefusalCase{"send fragments", {8, 8, 8, 3}, WULK_ERR_INVALID_FRAG_COUNT},
        RefusalCase{"receive fragments", {8, 8, 7, 8}, WULK_ERR_INVALID_FRAG_COUNT},
        RefusalCase{"send depth", {2, 8, 1, 1}, WULK_ERR_INVALID_SIZE},
        RefusalCase{"receive depth", {8, 6, 1, 1}, WULK_ERR_INVALID_SIZE},
        RefusalCase{"shifted depth", {0x2000, 8, 4, 1}, WULK_ERR_INVALID_SIZE}}) {
    SCOPED_TRACE(each.name);
    qp_ = {};
    EXPECT_EQ(InitQp(each.shape), each.status);
    EXPECT_EQ(qp_.signature, 0u);
    EXPECT_EQ(Cookie(), 0u) << "a refused queue pair is not entered in the context table";
  }
}

TEST_F(UkQueues, NewQueuePairSkipsSlotZeroAndSizesItsRings) {
  ASSERT_EQ(InitQp({8, 16, 4, 3}), WULK_SUCCESS);
  EXPECT_EQ(qp_.signature, WULK_QP_SIGNATURE);
  EXPECT_NE(Cookie(), 0u);
  // 8 WQEs of up to 4 fragments: 4 slots each.
  EXPECT_EQ(qp_.sq_ring.size, 32u);
  // Head and tail start level at 1, so the ring is empty although slot 0 is already used up.
  EXPECT_EQ(qp_.sq_ring.head, 1u);
  EXPECT_EQ(qp_.sq_ring.tail, 1u);
  EXPECT_EQ(qp_.initial_ring.head, 1u);
  EXPECT_EQ(SendHeader(0), UINT64{0xC} << 32 | UINT64{1} << 63)
      << "slot 0 reads as not valid to the second pass";
  EXPECT_EQ(qp_.swqe_polarity, 1);
  EXPECT_EQ(qp_.swqe_polarity_deferred, 1);
  EXPECT_EQ(qp_.rwqe_polarity, 0);
  // The receive ring counts whole WQEs, unlike the send ring, which counts slots. 3 fragments need
  // 64 bytes, hence shift 1 and a multiplier of 8 qwords.
  EXPECT_EQ(qp_.rq_ring.size, 16u);
  EXPECT_EQ(qp_.rq_wqe_size, 1);
  EXPECT_EQ(qp_.rq_wqe_size_multiplier, 8);
  EXPECT_EQ(qp_.ops.iw_send, &wulk_send);
  EXPECT_EQ(qp_.ops.iw_post_nop, &wulk_nop);

  // A queue pair set to use a shared receive queue keeps no receive ring.
  qp_ = {};
  // InitQp passes no such setting, so the flag goes into the record after it is cleared, and
  // initialisation has to keep it.
  qp_.use_srq = TRUE;
  ASSERT_EQ(InitQp({8, 16, 4, 3}), WULK_SUCCESS);
  EXPECT_EQ(qp_.rq_size, 0u);
  EXPECT_EQ(qp_.rq_wqe_size_multiplier, 0);
  UINT32 index = 0;
  EXPECT_EQ(wulk_qp_get_next_recv_wqe(&qp_, &index), nullptr);
}

TEST_F(UkQueues, CompletionQueueAndDeviceInitialisers) {
  ASSERT_EQ(InitCq(4), WULK_SUCCESS);
  EXPECT_EQ(cq_.signature, WULK_CQ_SIGNATURE);
  EXPECT_EQ(cq_.polarity, 1);
  EXPECT_EQ(cq_.cq_ring.size, 4u);
  EXPECT_EQ(cq_.ops.iw_cq_poll_completion, &wulk_cq_poll_completion);
  // The size is checked before the ring is looked at.
  struct CqCase {
    UINT32 size;
    wulk_status_code status;
  };
  // Sizes 1 to 0xFFFFF are accepted. The memory behind them holds just the 4 entries made above,
  // so the largest case works only while initialisation leaves the entries alone.
  for (const CqCase& each : {CqCase{0, WULK_ERR_INVALID_SIZE}, CqCase{1, WULK_SUCCESS},
                             CqCase{0xFFFFF, WULK_SUCCESS},
                             CqCase{0x100000, WULK_ERR_INVALID_SIZE}}) {
    SCOPED_TRACE(each.size);
    wulk_cq_uk cq{};
    wulk_cq_uk_init_info info{};
    info.cq_base = cq_entries_;
    info.cq_size = each.size;
    EXPECT_EQ(wulk_cq_uk_init(&cq, &info), each.status);
    EXPECT_EQ(cq.signature, each.status == WULK_SUCCESS ? WULK_CQ_SIGNATURE : 0u);
  }
  wulk_dev_uk dev{};
  EXPECT_EQ(wulk_device_init_uk(&dev), WULK_SUCCESS);
  EXPECT_EQ(dev.signature, WULK_DEV_SIGNATURE);
  EXPECT_EQ(dev.ops_uk.iwarp_qp_uk_init, &wulk_qp_uk_init);
  EXPECT_EQ(dev.ops_uk.iwarp_cq_uk_init, &wulk_cq_uk_init);
}

}  // namespace uk_setup
