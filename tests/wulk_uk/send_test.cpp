// Posting work: send-slot placement with filler NOPs and not-valid marks,
// the WQE of every operation, the request checks, inline data and push,
// the doorbell rule and receive posting.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "ukqueues.h"

namespace uk_send {

using uktest::QpShape;
using uktest::UkQueues;

// Bit 63 of this pattern is 0, and it equals none of the values the tests expect a post to write,
// so an untouched qword can be told from a written one.
constexpr UINT64 kGarbage = 0x5A5A5A5A5A5A5A5A;

class UkSend : public UkQueues {
 protected:
  // Fills every slot's qwords with garbage, so what a WQE leaves alone
  // shows.
  void Soil() {
    // The loop takes its bound from the ring, so InitQp has to run first.
    for (UINT32 slot = 0; slot < qp_.sq_ring.size; ++slot)
      for (UINT64& qword : sq_[slot].elem) qword = kGarbage;
  }
};

TEST_F(UkSend, SlotsFillersAndNotValidMarks) {
  ASSERT_EQ(InitQp({8, 8, 7, 3}), WULK_SUCCESS);
  Soil();
  // The first WQE goes to slot 1 with valid bit 1; the slot after it is
  // marked not valid.
  ASSERT_EQ(Nop(0x101), WULK_SUCCESS);
  // A NOP's header is operation 0xC at bit 32, the signalled bit 62 and the valid bit 63.
  EXPECT_EQ(SendHeader(1), UINT64{0xC} << 32 | UINT64{1} << 62 | UINT64{1} << 63);
  EXPECT_EQ(sq_wrid_[1], 0x101u);
  EXPECT_EQ(SendHeader(2), 0u);
  ASSERT_EQ(Nop(0x102), WULK_SUCCESS);
  // A 64-byte WQE at the line's last slot gets a filler there and starts
  // the next line; a second one later gets the next signature.
  const UINT32 first_signature = nop_signature;
  UINT32 index = 0;
  // The head is at 3 and a line has four slots, so two slots would cross into the next line. Slot
  // 3 becomes a filler, the WQE takes 4-5 and the head moves to 6. The later request meets the
  // same situation at slot 7 and lands on 8-9.
  ASSERT_NE(wulk_qp_get_next_send_wqe(&qp_, &index, WULK_WQE_SIZE_64), nullptr);
  EXPECT_EQ(index, 4u);
  ASSERT_EQ(Nop(0x103), WULK_SUCCESS);  // slot 6
  ASSERT_NE(wulk_qp_get_next_send_wqe(&qp_, &index, WULK_WQE_SIZE_64), nullptr);
  EXPECT_EQ(index, 8u);
  for (const auto& [slot, signature] :
       {std::pair<UINT32, UINT32>{3, first_signature}, {7, first_signature + 1}}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(SendHeader(slot), UINT64{signature} | UINT64{0xC} << 32 | UINT64{1} << 63)
        << "a filler is not signalled";
    for (UINT32 qword = 0; qword < 3; ++qword) EXPECT_EQ(SendQword(slot, qword), 0u);
  }
  EXPECT_EQ(SendHeader(10), 0u) << "the slot after the WQE is not valid";
  // A 96-byte WQE at a line start marks the slot after it.
  ASSERT_EQ(Nop(0x104), WULK_SUCCESS);  // slot 10
  ASSERT_EQ(Nop(0x105), WULK_SUCCESS);  // slot 11
  // The head is 12, a multiple of four, so the three slots 12-14 fit without a filler.
  ASSERT_NE(wulk_qp_get_next_send_wqe(&qp_, &index, WULK_WQE_SIZE_96), nullptr);
  EXPECT_EQ(index, 12u);
  EXPECT_EQ(SendHeader(15), 0u);
  EXPECT_EQ(SendQword(15, 0), kGarbage) << "only the header of the next slot is written";
}

TEST_F(UkSend, RequestTakesSlotsOnlyWhenItFitsWholeAndTheWrapFlipsThePolarity) {
  ASSERT_EQ(InitQp({8, 8, 0, 3}), WULK_SUCCESS);  // 8 slots
  for (UINT64 wr_id = 1; wr_id <= 6; ++wr_id) ASSERT_EQ(Nop(wr_id), WULK_SUCCESS);
  ASSERT_EQ(qp_.sq_ring.head, 7u);
  // One slot free: a 64-byte request needs a filler and two slots.
  UINT32 index = 0x77;
  // Slots 1-6 are in use and one of the eight must stay free, which leaves one. The request needs
  // three, counting the filler, and has to be refused before the filler, the head or the polarity
  // changes.
  EXPECT_EQ(wulk_qp_get_next_send_wqe(&qp_, &index, WULK_WQE_SIZE_64), nullptr);
  EXPECT_EQ(qp_.sq_ring.head, 7u);
  EXPECT_EQ(qp_.swqe_polarity, 1);
  EXPECT_EQ(SendHeader(7), 0u) << "no filler was written";
  // The engine finishes up to slot 5: now the filler goes to slot 7 in the
  // old pass and the WQE to slot 0 in the new one.
  qp_.sq_ring.tail = 5;
  Soil();
  ASSERT_NE(wulk_qp_get_next_send_wqe(&qp_, &index, WULK_WQE_SIZE_64), nullptr);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(qp_.swqe_polarity, 0);
  EXPECT_TRUE(Valid(SendHeader(7)));
  EXPECT_EQ(Opcode(SendHeader(7)), 0xC);
  EXPECT_EQ(SendHeader(2), UINT64{1} << 63) << "not valid for a pass expecting 0";
  ASSERT_EQ(Nop(9), WULK_SUCCESS);
  EXPECT_FALSE(Valid(SendHeader(2)));
  // Full again: a refused operation writes nothing and keeps its checks'
  // order.
  ASSERT_EQ(Nop(10), WULK_SUCCESS);
  // Slot 4 still holds the wr_id from the first pass; clearing it makes a write by the refused
  // post visible.
  sq_wrid_[4] = 0;
  Soil();
  EXPECT_EQ(Nop(11), WULK_ERR_QP_TOOMANY_WRS_POSTED);
  EXPECT_EQ(sq_wrid_[4], 0u);
  EXPECT_EQ(SendHeader(4), kGarbage);
  // An operation that takes slot 0 writes the new pass's valid bit.
  ASSERT_EQ(InitQp({8, 8, 0, 3}), WULK_SUCCESS);
  // Seven posts fill slots 1-7 and bring the head round to 0. The polarity flips when slot 0 is
  // taken, so the post below is the first to write valid bit 0.
  for (UINT64 wr_id = 1; wr_id <= 7; ++wr_id) ASSERT_EQ(Nop(wr_id), WULK_SUCCESS);
  qp_.sq_ring.tail = 4;
  ASSERT_EQ(Nop(8), WULK_SUCCESS);
  EXPECT_EQ(sq_wrid_[0], 8u);
  EXPECT_EQ(SendHeader(0), UINT64{0xC} << 32 | UINT64{1} << 62);
}

// The WQE of each operation, as (qword from the WQE's start, value) pairs;
// the header holds the request's fences and signalled bit.
TEST_F(UkSend, EveryOperationWritesItsWqe) {
  // Every address, length and STag differs, so a value that lands in the wrong qword or half shows
  // up.
  std::array<wulk_sge, 3> sges = {{{0x1000, 0x10, 0xA1}, {0x2000, 0x20, 0xA2}, {0x3000, 0x30, 0xA3}}};
  std::array<UINT8, 20> data{};
  for (size_t at = 0; at < data.size(); ++at) data[at] = static_cast<UINT8>(0xC0 + at);
  constexpr UINT64 kFlags = UINT64{7} << 60 | UINT64{1} << 63;  // fences, signalled, valid
  using Post = std::function<wulk_status_code(wulk_qp_uk*, wulk_post_sq_info&)>;
  struct OperationCase {
    const char* name;
    Post post;
    std::vector<std::pair<UINT32, UINT64>> qwords;
  };
  // Reads eight data bytes in host order, the way they appear in a WQE. The largest start used is
  // 12, and 12 + 8 = 20 is the end of the array.
  auto qword_of = [&](size_t first) {
    UINT64 value = 0;
    std::memcpy(&value, data.data() + first, sizeof value);
    return value;
  };
  const std::vector<OperationCase> cases = {
      {"rdma write of two fragments",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         // The first fragment goes to qwords 0-1 and the second to 4-5, because qword 2 holds the
         // remote offset and qword 3 the header. Bit 38 starts the count of fragments beyond the
         // first, here 1; the low half of the header is the remote STag.
         info.op.rdma_write = {sges.data(), 2, {0x5000, 0, 0x77}};
         return wulk_rdma_write(qp, &info, FALSE);
       },
       {{0, 0x1000}, {1, 0x10 | UINT64{0xA1} << 32}, {2, 0x5000}, {4, 0x2000},
        {5, 0x20 | UINT64{0xA2} << 32}, {3, kFlags | UINT64{1} << 38 | 0x77}}},
      {"rdma read",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         info.op.rdma_read = {sges[0], {0x9000, 0, 0x22}};
         return wulk_rdma_read(qp, &info, FALSE, FALSE);
       },
       {{0, 0x1000}, {1, 0x10 | UINT64{0xA1} << 32}, {2, 0x9000}, {3, kFlags | UINT64{1} << 32 | 0x22}}},
      {"rdma read with invalidate",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         // The layout is that of the plain read; the operation code changes from 1 to 0xB.
         info.op.rdma_read_inv = {sges[0], {0x9000, 0, 0x22}};
         return wulk_rdma_read(qp, &info, TRUE, FALSE);
       },
       {{2, 0x9000}, {3, kFlags | UINT64{0xB} << 32 | 0x22}}},
      {"send with invalidate: its 32-bit count is read by its low byte",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         info.op_type = 0x06;
         // Three fragments fill a 64-byte WQE: qwords 0-1, 4-5 and 6-7, with 2 as the count beyond
         // the first. A send has no remote offset, so qword 2 is written as 0.
         info.op.send_w_inv = {sges.data(), 3, 0x4455};
         return wulk_send(qp, &info, 0x4455, FALSE);
       },
       {{0, 0x1000}, {2, 0}, {4, 0x2000}, {6, 0x3000}, {7, 0x30 | UINT64{0xA3} << 32},
        {3, kFlags | UINT64{6} << 32 | UINT64{2} << 38 | 0x4455}}},
      {"bind window",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         // The first value, 0x10, goes to the low half of qword 1 and the last, 0x20, to its high
         // half. The length 0x3000 takes qword 2.
         info.op.bind_window = {0x10, 0x3000, reinterpret_cast<void*>(0xABC000),
                                WULK_ADDR_TYPE_VA_BASED, TRUE, TRUE, 0x20};
         return wulk_mw_bind(qp, &info, FALSE);
       },
       {{0, 0xABC000}, {1, 0x10 | UINT64{0x20} << 32}, {2, 0x3000},
        {3, kFlags | UINT64{8} << 32 | UINT64{0xB} << 50}}},
      {"local invalidate",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         info.op.inv_local_stag = {0x3344};
         return wulk_stag_local_invalidate(qp, &info, FALSE);
       },
       {{0, 0}, {1, UINT64{0x3344} << 32}, {2, 0}, {3, kFlags | UINT64{0xA} << 32}}},
      {"inline send of 20 bytes",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         info.op_type = 0x03;
         // Sixteen bytes fill qwords 0-1, and the other four go past the header into the low half
         // of qword 4. Qword 2 and the high half of qword 4 keep their garbage, so the copy writes
         // exactly 20 bytes. The length is at bit 48 and bit 57 marks inline data.
         info.op.inline_send = {data.data(), 20};
         return wulk_inline_send(qp, &info, 0x66, FALSE);
       },
       {{0, qword_of(0)}, {1, qword_of(8)}, {2, kGarbage}, {4, (qword_of(12) >> 32) | (kGarbage << 32)},
        {3, kFlags | UINT64{3} << 32 | UINT64{20} << 48 | UINT64{1} << 57 | 0x66}}},
      {"inline rdma write of 16 bytes",
       [&](wulk_qp_uk* qp, wulk_post_sq_info& info) {
         // Sixteen bytes end exactly before qword 2, which for a write holds the remote offset, so
         // data and offset do not collide.
         info.op.inline_rdma_write = {data.data(), 16, {0x7000, 0, 0x88}};
         return wulk_inline_rdma_write(qp, &info, FALSE);
       },
       {{0, qword_of(0)}, {1, qword_of(8)}, {2, 0x7000},
        {3, kFlags | UINT64{16} << 48 | UINT64{1} << 57 | 0x88}}},
  };
  for (const OperationCase& each : cases) {
    SCOPED_TRACE(each.name);
    // A new queue pair for each case puts its WQE at slot 1, where the checks look.
    ASSERT_EQ(InitQp({8, 8, 7, 3}), WULK_SUCCESS);
    for (UINT32 slot = 0; slot < 4; ++slot)
      for (UINT64& qword : sq_[slot].elem) qword = kGarbage;
    wulk_post_sq_info info{};
    info.wr_id = 0xFEED;
    // These three flags are the 7 at bit 60 in kFlags.
    info.signaled = info.read_fence = info.local_fence = TRUE;
    ASSERT_EQ(each.post(&qp_, info), WULK_SUCCESS);
    EXPECT_EQ(sq_wrid_[1], 0xFEEDu);
    for (const auto& [qword, value] : each.qwords)
      EXPECT_EQ(SendQword(1, qword), value) << "qword " << qword;
    EXPECT_EQ(*doorbell_, 0u) << "nothing rung without post_sq";
  }
}

TEST_F(UkSend, RequestChecksComeBeforeASlotIsTaken) {
  std::array<wulk_sge, 8> sges{};
  struct CheckCase {
    const char* name;
    std::vector<UINT32> lengths;
    UINT32 stag;
    wulk_status_code status;
  };
  // The limit is 0x7FB00000 + 0x100000 = 0x7FC00000. In the wrapping case a 32-bit sum would be
  // 0x10 and pass, so the lengths have to be added in a wider type.
  for (const CheckCase& each :
       {CheckCase{"at the limit", {0x7FB00000, 0x100000}, 1, WULK_SUCCESS},
        CheckCase{"one byte over", {0x7FB00000, 0x100001}, 1, WULK_ERR_QP_INVALID_MSG_SIZE},
        CheckCase{"a sum that wraps 32 bits", {0xFFFFFFF0, 0x20}, 1, WULK_ERR_QP_INVALID_MSG_SIZE},
        CheckCase{"remote STag 0", {0x10}, 0, WULK_ERR_BAD_STAG},
        CheckCase{"more fragments than the queue pair takes", {1, 1, 1, 1, 1}, 1,
                  WULK_ERR_INVALID_FRAG_COUNT}}) {
    SCOPED_TRACE(each.name);
    ASSERT_EQ(InitQp({8, 8, 4, 3}), WULK_SUCCESS);
    for (size_t at = 0; at < each.lengths.size(); ++at) sges[at].len = each.lengths[at];
    wulk_post_sq_info info{};
    info.op.rdma_write = {sges.data(), static_cast<UINT8>(each.lengths.size()), {0, 0, each.stag}};
    EXPECT_EQ(wulk_rdma_write(&qp_, &info, FALSE), each.status);
    // An accepted write of two fragments takes slots 1-2 and moves the head to 3; a refused one
    // leaves it at 1.
    EXPECT_EQ(qp_.sq_ring.head, each.status == WULK_SUCCESS ? 3u : 1u);
  }
  ASSERT_EQ(InitQp({8, 8, 2, 3}), WULK_SUCCESS);
  wulk_post_sq_info info{};
  info.op.send = {sges.data(), 3};
  EXPECT_EQ(wulk_send(&qp_, &info, 0, FALSE), WULK_ERR_INVALID_FRAG_COUNT);
  // Inline data: 112 bytes take a 128-byte WQE, 113 are refused.
  std::array<UINT8, 113> data{};
  ASSERT_EQ(InitQp({8, 8, 0, 3}), WULK_SUCCESS);
  info.op.inline_send = {data.data(), 113};
  EXPECT_EQ(wulk_inline_send(&qp_, &info, 0, FALSE), WULK_ERR_INVALID_IMM_DATA_SIZE);
  EXPECT_EQ(qp_.sq_ring.head, 1u);
  // 112 data bytes and 16 more make 128, four slots that must start a line. From slot 1 that costs
  // three fillers, so the post uses all seven slots the empty ring can give, and the head wraps to
  // 0.
  info.op.inline_send = {data.data(), 112};
  info.wr_id = 0x112;
  ASSERT_EQ(wulk_inline_send(&qp_, &info, 0, FALSE), WULK_SUCCESS);
  EXPECT_EQ(sq_wrid_[4], 0x112u) << "three fillers, then the WQE at the next line";
  EXPECT_EQ(qp_.sq_ring.head, 0u);
}

TEST_F(UkSend, InlineWithPushCopiesTheWqeAndRingsThePushDoorbell) {
  ASSERT_EQ(InitQp({8, 8, 7, 3, true}), WULK_SUCCESS);
  // Brings the head to 4, the start of a line, so the pushed WQE needs no filler.
  for (UINT64 wr_id = 1; wr_id <= 3; ++wr_id) ASSERT_EQ(Nop(wr_id), WULK_SUCCESS);
  std::array<UINT8, 40> data{};
  for (size_t at = 0; at < data.size(); ++at) data[at] = static_cast<UINT8>(at + 1);
  for (UINT32 qword = 0; qword < 16; ++qword) push_page_[qword] = kGarbage;
  wulk_post_sq_info info{};
  info.op.inline_send = {data.data(), 40};
  ASSERT_EQ(wulk_inline_send(&qp_, &info, 0, TRUE), WULK_SUCCESS);
  const UINT64 header = SendHeader(4);
  EXPECT_EQ(Bits(header, 56, 2), 3u) << "push and inline";
  // The copy covers 16 + 40 = 56 bytes, or qwords 0-6, not the full 64-byte WQE; qword 7 of the
  // page keeps its garbage.
  EXPECT_EQ(std::memcmp(push_page_, &sq_[4], 56), 0) << "40 data bytes and 16 more";
  EXPECT_EQ(push_page_[7], kGarbage);
  // The doorbell takes the slot divided by four, so slot 4 gives 1, placed at bit 20 above the
  // queue pair's number.
  EXPECT_EQ(*push_db_, (UINT32{4} >> 2) << 20 | kQpId);
  EXPECT_EQ(*doorbell_, 0u) << "a pushed WQE does not ring the send doorbell";
}

TEST_F(UkSend, DoorbellRingsOnlyWhenTheEngineMayHaveStopped) {
  ASSERT_EQ(InitQp({8, 8, 0, 3}), WULK_SUCCESS);
  struct DoorbellCase {
    UINT32 tail, head, last;
    bool rung;
  };
  // The bell rings when the tail lies from the last posted head up to, but not including, the new
  // head, counted round the ring. With last 2 and head 5 that is 2 to 4; with last 6 and head 2 it
  // is 6, 7, 0 and 1. A tail of 1 in the first group means the engine has still to reach the
  // earlier work. The ones above bit 13 of the shadow must be masked off before the comparison.
  for (const DoorbellCase& each :
       {DoorbellCase{5, 5, 2, false}, DoorbellCase{2, 5, 2, true}, DoorbellCase{4, 5, 2, true},
        DoorbellCase{1, 5, 2, false}, DoorbellCase{6, 5, 2, false}, DoorbellCase{7, 2, 6, true},
        DoorbellCase{0, 2, 6, true}, DoorbellCase{3, 2, 6, false}, DoorbellCase{5, 2, 6, false}}) {
    SCOPED_TRACE(std::to_string(each.tail) + " " + std::to_string(each.head) + " " +
                 std::to_string(each.last));
    *qp_shadow_ = each.tail | UINT64{0xFFFF} << 14;
    *doorbell_ = 0;
    qp_.sq_ring.head = each.head;
    qp_.initial_ring.head = each.last;
    wulk_qp_post_wr(&qp_);
    EXPECT_EQ(*doorbell_, each.rung ? kQpId : 0u);
    // The new head is recorded even when nothing is rung, so the next call compares with this
    // post.
    EXPECT_EQ(qp_.initial_ring.head, each.head);
  }
}

TEST_F(UkSend, ReceiveWqesByTheirSizeAndPolarity) {
  ASSERT_EQ(InitQp({8, 4, 0, 3}), WULK_SUCCESS);  // 64-byte receive WQEs
  std::array<wulk_sge, 4> sges = {{{0x100, 1, 2}, {0x200, 3, 4}, {}, {}}};
  wulk_post_rq_info info{0x500, sges.data(), 2};
  for (UINT64 wr_id = 0x500; wr_id < 0x503; ++wr_id) {
    info.wr_id = wr_id;
    ASSERT_EQ(wulk_post_receive(&qp_, &info), WULK_SUCCESS);
  }
  // Three of four receive WQEs are posted and one stays free, so the fourth post is refused.
  EXPECT_EQ(wulk_post_receive(&qp_, &info), WULK_ERR_QP_TOOMANY_WRS_POSTED);
  EXPECT_EQ(rq_wrid_[2], 0x502u);
  const UINT64* second = &rq_[2].elem[0];  // WQE 1 starts at byte 64
  EXPECT_EQ(second[0], 0x100u);
  EXPECT_EQ(second[4], 0x200u);
  // Bit 38 starts the count of fragments beyond the first, so two fragments give 1.
  EXPECT_EQ(second[3], UINT64{1} << 38 | UINT64{1} << 63) << "the first pass writes valid 1";
  // The ring is still full here, so this status also shows that the fragment count is checked
  // before the free space.
  info.num_sges = 4;
  EXPECT_EQ(wulk_post_receive(&qp_, &info), WULK_ERR_INVALID_FRAG_COUNT);
  // Taking WQE 0 again starts a pass that writes valid 0.
  qp_.rq_ring.tail = 3;
  info.num_sges = 1;
  ASSERT_EQ(wulk_post_receive(&qp_, &info), WULK_SUCCESS);  // WQE 3
  ASSERT_EQ(wulk_post_receive(&qp_, &info), WULK_SUCCESS);  // WQE 0
  EXPECT_EQ(qp_.rwqe_polarity, 0);
  // One fragment gives a count of 0 and the new pass a valid bit of 0, so the whole header is 0.
  // It replaces the first pass's header, which had both bits set.
  EXPECT_EQ(rq_[0].elem[3], 0u);
}

}  // namespace uk_send
