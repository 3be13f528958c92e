// The command dispatcher on the simulated engine: numbers to operations with
// their arguments, the counters, and the pending list behind a full ring.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "wulkdevice.h"

namespace wulk_dispatch {

using wulktest::WulkDeviceTest;

// Drives the command dispatcher through its two entry points and reads the result back from the
// submission ring. Commands go either straight to wulk_exec_cqp_cmd, or to wulk_process_cqp_cmd,
// which runs them at once or links them on the device's pending list for wulk_process_bh to drain.
// The tests compare the ring head, the raw words of the slots, the scratch array and the
// per-number counters before and after a call. The queueing tests depend on an order of calls:
// fill the ring, queue, post and poll to make room, then drain.
constexpr UINT8 kNopOpcode = 0x24;
constexpr UINT8 kDelArp = 4;

// Fixture around the shared device, with helpers that read the ring's slots directly, so the
// checks do not depend on a command having been posted.
class WulkDispatch : public WulkDeviceTest {
 protected:
  void TearDown() override {
    // cq_ is a member of this fixture, so the registration that one test makes must be gone before
    // the object is. The release also runs after tests that never registered it.
    wulk_ctx_release(&cq_);
    WulkDeviceTest::TearDown();
  }
  // The head names the next free slot, so the command built last sits one behind it. Adding
  // sq_size before subtracting keeps the unsigned sum from wrapping below zero: with head 0 and
  // size 4 the result is slot 3.
  UINT32 LastSlot() const { return (cqp_.sq_ring.head + cqp_.sq_size - 1) % cqp_.sq_size; }
  UINT64 Qword(UINT32 slot, UINT32 index) const {
    return wulk_get_qword(cqp_.sq_base[slot].buf, index);
  }
  // A command record that deletes ARP entry index without posting.
  static cqp_commands_info DelArp(wulk_sc_cqp* cqp, UINT16 index) {
    // Zero initialisation leaves post_sq off, so these deletes stay in the ring until something
    // posts it.
    cqp_commands_info cmd{};
    cmd.cqp_cmd = kDelArp;
    // The scratch is derived from the index, so a slot can be traced to its record: index 1 gives
    // 0x501.
    cmd.in.del_arp_cache_entry = {cqp, index, 0x500 + UINT64{index}};
    return cmd;
  }
  // Posts the ring and takes the NOPs' completions, so the ring has room.
  void CompleteNops(UINT32 count) {
    // FillRing builds its NOPs unposted, so the engine must be told of them before polling can
    // find a completion.
    wulk_sc_cqp_post_sq(&cqp_);
    for (UINT32 index = 0; index < count; ++index)
      ASSERT_EQ(wulk_sc_poll_for_cqp_op_done(&cqp_, kNopOpcode, nullptr), WULK_SUCCESS);
  }
  // A fatal assertion leaves just this helper, not the test, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void FillRing() {
    while (!wulk_ring_full(&cqp_)) ASSERT_EQ(wulk_sc_cqp_nop(&cqp_, 0, FALSE), WULK_SUCCESS);
  }
  // Reads the low 12 bits of word 3 from consecutive slots, wrapping at the ring's end, to show
  // the order in which deletes were built.
  std::vector<UINT16> ArpIndexesFromSlot(UINT32 first, UINT32 count) const {
    std::vector<UINT16> indexes;
    for (UINT32 index = 0; index < count; ++index)
      indexes.push_back(static_cast<UINT16>(Qword((first + index) % cqp_.sq_size, 3) & 0xFFF));
    return indexes;
  }
  UINT64 Stats(UINT8 number) const { return dev_.cqp_cmd_stats[number]; }

  wulk_sc_cq cq_{};
};

TEST_F(WulkDispatch, NumbersPastThirtyAreRefusedUncountedAndZeroIsCounted) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  cqp_commands_info cmd{};
  cmd.cqp_cmd = 31;
  EXPECT_EQ(wulk_exec_cqp_cmd(&dev_, &cmd), WULK_NOT_SUPPORTED);
  // Number 31 is one past the last operation, and its refusal must leave the whole counter array
  // untouched.
  for (const UINT64 count : dev_.cqp_cmd_stats) EXPECT_EQ(count, 0u);
  cmd.cqp_cmd = 255;
  EXPECT_EQ(wulk_exec_cqp_cmd(&dev_, &cmd), WULK_NOT_SUPPORTED);
  cmd.cqp_cmd = 0;
  // Zero has a counter but no operation: the count goes up while the head stays, so no slot was
  // used.
  const UINT32 head = cqp_.sq_ring.head;
  EXPECT_EQ(wulk_exec_cqp_cmd(&dev_, &cmd), WULK_NOT_SUPPORTED);
  EXPECT_EQ(Stats(0), 1u);
  EXPECT_EQ(cqp_.sq_ring.head, head);
}

// Each number builds its own command from its union member: the opcode, one
// argument in its field, the scratch in the slot, and posting (the record's
// post_sq for 1-24, always for 25-30).
TEST_F(WulkDispatch, EachNumberReachesItsOperationWithItsArguments) {
  ASSERT_NO_FATAL_FAILURE(BringUp(64, 64));
  // The ids and sizes given here come back in the cases below: CEQ 1 in the low byte of word 3,
  // AEQ size 8 in word 2.
  ASSERT_EQ(InitCeq(1, 8), WULK_SUCCESS);
  ASSERT_EQ(InitAeq(8), WULK_SUCCESS);
  wulk_sc_pd pd{};
  wulk_sc_pd_init(&dev_, &pd, 1);
  // The engine answers the FPM query into this buffer and reads the commit
  // from it.
  const UINT64 fpm = Dma(128).pa;
  wulk_sc_qp qp{};
  qp.pd = &pd;
  qp.qp_uk.qp_id = 0x2222;
  cq_.dev = &dev_;
  cq_.cq_uk.cq_id = 0x1234;
  cq_.cq_uk.cq_size = 4;
  ASSERT_NE(wulk_ctx_register(WULK_CTX_CQ, &cq_), 0u);

  // Declared outside the loop because the fill functions capture it by reference and read it when
  // called, not when the table is built.
  UINT64 scratch = 0;
  // One row of the table: fill sets the union member for number, and afterwards the given qword of
  // the slot, cut by mask, must equal value. The opcode is checked separately in word 3.
  struct Case {
    UINT8 number;
    std::function<void(cqp_info&)> fill;
    UINT8 opcode;
    UINT32 qword;
    UINT64 mask;
    UINT64 value;
    wulk_status_code status = WULK_SUCCESS;
  };
  const std::vector<Case> cases = {
      // First, as their register-wait protocol needs an engine without errors.
      {29,
       [&](cqp_info& in) {
         in.query_fpm_values = {&cqp_, nullptr, fpm, 4, scratch};
       },
       0x20, 4, ~UINT64{0}, fpm},
      {30,
       [&](cqp_info& in) {
         in.commit_fpm_values = {&cqp_, nullptr, fpm, 4, scratch};
       },
       0x21, 2, ~UINT64{0}, 4},
      {1,
       [&](cqp_info& in) {
         // Index 9 lands in the low six bits, and bit 61 must be set beside it. Number 9 uses the
         // same opcode, 0x0E.
         in.del_local_mac_ipaddr_entry = {&cqp_, 9, 1, scratch};
       },
       0x0E, 3, 0x3F | UINT64{1} << 61, 9 | UINT64{1} << 61},
      {2,
       [&](cqp_info& in) {
         in.ceq_destroy = {&ceq_, scratch};
       },
       0x18, 3, 0xFF, 1},
      {3,
       [&](cqp_info& in) {
         in.aeq_destroy = {&aeq_, scratch};
       },
       0x1B, 2, ~UINT64{0}, 8},
      {4,
       [&](cqp_info& in) {
         in.del_arp_cache_entry = {&cqp_, 77, scratch};
       },
       0x0F, 3, 0xFFF, 77},
      {5,
       [&](cqp_info& in) {
         in.manage_apbvt_entry = {&cqp_, {4791, TRUE}, scratch};
       },
       0x23, 2, ~UINT64{0}, 4791},
      {6,
       [&](cqp_info& in) {
         in.ceq_create = {&ceq_, scratch};
       },
       0x16, 3, 0xFF, 1},
      {7,
       [&](cqp_info& in) {
         in.aeq_create = {&aeq_, scratch};
       },
       0x19, 2, ~UINT64{0}, 8},
      {8,
       [&](cqp_info& in) {
         in.alloc_local_mac_ipaddr_entry = {&cqp_, scratch};
       },
       0x14, 3, 0xFFF, 0},
      {9,
       [&](cqp_info& in) {
         // The address is packed with its first byte highest, so bytes 0xA to 0xF read as
         // 0x0A0B0C0D0E0F.
         in.add_local_mac_ipaddr_entry = {&cqp_, {{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, 5}, scratch};
       },
       0x0E, 4, ~UINT64{0}, 0x0A0B0C0D0E0F},
      {10,
       [&](cqp_info& in) {
         in.manage_qhash_table_entry = {&cqp_, {}, scratch};
         in.manage_qhash_table_entry.info.qp_num = 33;
       },
       0x25, 1, UINT64{0x3FFFF} << 32, UINT64{33} << 32},
      {11,
       [&](cqp_info& in) {
         in.qp_modify = {&qp, {}, scratch};
         in.qp_modify.info.termlen = 6;
       },
       0x01, 1, UINT64{0xF} << 48, UINT64{6} << 48},
      {12,
       [&](cqp_info& in) {
         in.qp_upload_context = {&dev_, {0xBEEF000, FALSE, FALSE, 3, 1}, scratch};
       },
       0x13, 2, ~UINT64{0}, 0xBEEF000},
      {13,
       [&](cqp_info& in) {
         in.cq_create = {&cq_, TRUE, scratch};
       },
       0x03, 3, 0x1FFFF | UINT64{1} << 46, 0x1234 | UINT64{1} << 46},
      {15,
       [&](cqp_info& in) {
         in.qp_create = {&qp, {}, scratch};
         in.qp_create.info.next_iwarp_state = 2;
       },
       0x00, 3, 0x3FFFF | UINT64{7} << 60, 0x2222 | UINT64{2} << 60},
      {16,
       [&](cqp_info& in) {
         // The two flags differ on purpose for the check: of bits 54 and 55 just 55 may be set, so
         // swapped flags would show.
         in.qp_destroy = {&qp, TRUE, FALSE, scratch};
       },
       0x02, 3, 0x3FFFF | UINT64{3} << 54, 0x2222 | UINT64{1} << 55},
      {17,
       [&](cqp_info& in) {
         in.alloc_stag = {&dev_, {}, scratch};
         // The key stays zero, so the whole word is the index moved up eight bits: 0x44 becomes
         // 0x4400.
         in.alloc_stag.info.stag_idx = 0x44;
       },
       0x09, 2, ~UINT64{0}, UINT64{0x44} << 8},
      {18,
       [&](cqp_info& in) {
         in.mr_reg_non_shared = {&dev_, {}, scratch};
         in.mr_reg_non_shared.info.stag_key = 0x3C;
       },
       0x0A, 2, 0xFF, 0x3C},
      {19,
       [&](cqp_info& in) {
         in.dealloc_stag = {&dev_, {0x45, 2, TRUE, FALSE}, scratch};
       },
       0x0D, 2, ~UINT64{0}, UINT64{0x45} << 8},
      {20,
       [&](cqp_info& in) {
         // Shares opcode 0x09 with number 17, so the check looks at word 1, where the 9 must stand
         // from bit 48 up.
         in.mw_alloc = {&dev_, 0x46, 9, scratch};
       },
       0x09, 1, ~UINT64{0}, UINT64{9} << 48},
      {21,
       [&](cqp_info& in) {
         in.qp_flush_wqes = {&qp, {}, scratch};
         // With rq alone set, bit 62 must be on and bit 61 off.
         in.qp_flush_wqes.info.rq = TRUE;
       },
       0x22, 3, UINT64{3} << 61, UINT64{1} << 62},
      {22,
       [&](cqp_info& in) {
         in.add_arp_cache_entry = {&cqp_, {}, scratch};
         in.add_arp_cache_entry.info.arp_index = 78;
       },
       0x0F, 3, 0xFFF, 78},
      {23,
       [&](cqp_info& in) {
         in.manage_push_page = {&cqp_, {12, 0x77, 0}, scratch};
       },
       0x11, 2, ~UINT64{0}, 0x77},
      {24,
       [&](cqp_info& in) {
         in.update_pe_sds = {&dev_, {}, scratch};
         in.update_pe_sds.info.cnt = 1;
         in.update_pe_sds.info.hmc_fn_id = 6;
       },
       0x1F, 2, ~UINT64{0}, 6},
      {25,
       [&](cqp_info& in) {
         in.manage_hmc_pm = {&dev_, {nullptr, nullptr, 17, 0, FALSE}, scratch};
       },
       0x15, 3, 0x7F, 17},
      {26,
       [&](cqp_info& in) {
         in.suspend_resume = {&cqp_, &qp, scratch};
       },
       0x29, 3, 0x3FFFF, 0x2222},
      {27,
       [&](cqp_info& in) {
         // Takes the same union member as number 26, so the opcode, 0x2A against 0x29, is what
         // tells the two apart.
         in.suspend_resume = {&cqp_, &qp, scratch};
       },
       0x2A, 3, 0x3FFFF, 0x2222},
      {28,
       [&](cqp_info& in) {
         // The low bits of the address must not reach the word: 0x1007 is expected as 0x1000.
         in.manage_vf_pble_bp = {&cqp_, {3, 0, 1, 0, 0x1007}, scratch};
       },
       0x10, 4, ~UINT64{0}, 0x1000},
      {14,
       [&](cqp_info& in) {
         in.cq_destroy = {&cq_, scratch};
       },
       0x05, 3, 0x1FFFF, 0x1234},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.number));
    cqp_commands_info cmd{};
    cmd.cqp_cmd = each.number;
    cmd.post_sq = FALSE;
    // Must come before fill, which copies the value into the record. Number 29 gets 0x901D, so a
    // scratch left over from another case would not match.
    scratch = 0x9000 + each.number;
    each.fill(cmd.in);
    const UINT32 head = cqp_.sq_ring.head;
    const size_t ran = engine().commands().size();
    ASSERT_EQ(wulk_exec_cqp_cmd(&dev_, &cmd), each.status);
    EXPECT_EQ(Stats(each.number), 1u);
    if (each.status != WULK_SUCCESS) {
      EXPECT_EQ(cqp_.sq_ring.head, head);
      continue;
    }
    const UINT32 slot = LastSlot();
    // The newest slot being the old head proves that the call built exactly one command.
    EXPECT_EQ(slot, head);
    // The shift binds tighter than the mask, so this takes bits 32 to 37 of word 3.
    EXPECT_EQ(Qword(slot, 3) >> 32 & 0x3F, each.opcode);
    EXPECT_EQ(Qword(slot, each.qword) & each.mask, each.value);
    EXPECT_EQ(cqp_.scratch_array[slot], scratch);
    Run();
    // 1-23 follow the record, which asked for no post; the SD update and
    // 25-30 always post.
    EXPECT_EQ(engine().commands().size() > ran, each.number >= 24);
  }
}

TEST_F(WulkDispatch, AFullRingQueuesCommandsThatADrainRunsInOrder) {
  ASSERT_NO_FATAL_FAILURE(BringUp(4));
  ASSERT_NO_FATAL_FAILURE(FillRing());
  // The pending list links the records through their own cqp_cmd_entry, so they must stay in place
  // while queued. The vector is filled completely before the first one is queued, as a later
  // reallocation would move them.
  std::vector<cqp_commands_info> cmds;
  for (UINT16 index = 1; index <= 4; ++index) cmds.push_back(DelArp(&cqp_, index));
  const UINT32 head = cqp_.sq_ring.head;
  // Success here means no more than that the record was queued; the command's own result comes
  // from the drain.
  for (cqp_commands_info& cmd : cmds) EXPECT_EQ(wulk_process_cqp_cmd(&dev_, &cmd), WULK_SUCCESS);
  EXPECT_EQ(cqp_.sq_ring.head, head);
  EXPECT_EQ(Stats(kDelArp), 0u) << "nothing ran yet";

  // Room for three: the drain runs three in order and stops at the full ring.
  ASSERT_NO_FATAL_FAILURE(CompleteNops(3));
  EXPECT_EQ(wulk_process_bh(&dev_), WULK_SUCCESS);
  EXPECT_EQ(Stats(kDelArp), 3u);
  // The old head is the first slot the drain fills. Were it 3, the deletes would be in slots 3, 0
  // and 1.
  EXPECT_EQ(ArpIndexesFromSlot(head, 3), (std::vector<UINT16>{1, 2, 3}));
  EXPECT_EQ(cqp_.scratch_array[head], 0x501u);
  ASSERT_FALSE(wulk_list_is_empty(&dev_.cqp_cmd_head));
  EXPECT_EQ(dev_.cqp_cmd_head.next, &cmds[3].cqp_cmd_entry);

  // With room again but one command still waiting, a new one goes behind it.
  wulk_sc_cqp_post_sq(&cqp_);
  // A completion with an error still gives its slot back, which is what this step is after.
  for (int index = 0; index < 3; ++index)
    ASSERT_EQ(wulk_sc_poll_for_cqp_op_done(&cqp_, 0x0F, nullptr), WULK_ERR_CQP_COMPL_ERROR)
        << "the engine holds no such entries";
  ASSERT_FALSE(wulk_ring_full(&cqp_));
  // Running this one directly would put 5 ahead of the waiting 4, so the list must be checked as
  // well as the ring.
  cqp_commands_info late = DelArp(&cqp_, 5);
  const UINT32 next = cqp_.sq_ring.head;
  EXPECT_EQ(wulk_process_cqp_cmd(&dev_, &late), WULK_SUCCESS);
  EXPECT_EQ(cqp_.sq_ring.head, next) << "queued, not run";
  EXPECT_EQ(wulk_process_bh(&dev_), WULK_SUCCESS);
  EXPECT_EQ(ArpIndexesFromSlot(next, 2), (std::vector<UINT16>{4, 5}));
  EXPECT_TRUE(wulk_list_is_empty(&dev_.cqp_cmd_head));
  EXPECT_EQ(wulk_process_bh(&dev_), WULK_SUCCESS) << "nothing to run";
}

TEST_F(WulkDispatch, AFailingQueuedCommandEndsTheDrainWithItsFailure) {
  ASSERT_NO_FATAL_FAILURE(BringUp(4));
  ASSERT_NO_FATAL_FAILURE(FillRing());
  // Index 4096 is one more than 12 bits can hold. Queueing accepts it, and the refusal appears
  // when the drain runs it.
  cqp_commands_info bad = DelArp(&cqp_, 4096);
  cqp_commands_info good = DelArp(&cqp_, 1);
  EXPECT_EQ(wulk_process_cqp_cmd(&dev_, &bad), WULK_SUCCESS);
  EXPECT_EQ(wulk_process_cqp_cmd(&dev_, &good), WULK_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(CompleteNops(3));
  const UINT32 head = cqp_.sq_ring.head;
  EXPECT_EQ(wulk_process_bh(&dev_), WULK_ERR_INVALID_ARP_INDEX);
  EXPECT_EQ(cqp_.sq_ring.head, head) << "nothing after the failure ran";
  // The failed command is counted, since the counter goes up for a known number whatever its
  // operation returns.
  EXPECT_EQ(Stats(kDelArp), 1u);
  EXPECT_EQ(dev_.cqp_cmd_head.next, &good.cqp_cmd_entry) << "the failing one is off the list";
  // A second drain carries on with the record behind the failed one, so one bad command does not
  // block the list.
  EXPECT_EQ(wulk_process_bh(&dev_), WULK_SUCCESS);
  EXPECT_TRUE(wulk_list_is_empty(&dev_.cqp_cmd_head));
}

TEST_F(WulkDispatch, AnEmptyRingRunsACommandAtOnceWithItsResult) {
  ASSERT_NO_FATAL_FAILURE(BringUp(4));
  cqp_commands_info bad = DelArp(&cqp_, 4096);
  // With room in the ring and nothing waiting, the command runs inside this call, so the caller
  // gets the error that a queued one would leave to the drain.
  EXPECT_EQ(wulk_process_cqp_cmd(&dev_, &bad), WULK_ERR_INVALID_ARP_INDEX);
  EXPECT_TRUE(wulk_list_is_empty(&dev_.cqp_cmd_head));
  cqp_commands_info vf{};
  vf.cqp_cmd = 25;
  // 0x105 cut to the seven bits that number 25 fills in its slot would read as 5, so it has to be
  // refused before a slot is taken.
  vf.in.manage_hmc_pm = {&dev_, {nullptr, nullptr, 0x100 + 5, 0, FALSE}, 0};
  const UINT32 head = cqp_.sq_ring.head;
  EXPECT_EQ(wulk_process_cqp_cmd(&dev_, &vf), WULK_ERR_INVALID_VF_ID)
      << "a VF id that would be cut to another VF";
  EXPECT_EQ(cqp_.sq_ring.head, head);
}

}  // namespace wulk_dispatch
