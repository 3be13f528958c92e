// The RDMA control device and its control queue pair on the simulated
// engine: device set-up, ring sizes and the ring's valid bit, creation and
// destruction, the register wait and the CCQ wait.
#include <gtest/gtest.h>

#include "module5/wulk_hmc.h"
#include "module5/wulk_vf.h"
#include "module5/wulk_virtchnl.h"
#include "wulkdevice.h"

namespace wulk_cqp {

using namespace hwxsim::t401rdma;
using wulktest::WulkDeviceTest;

constexpr UINT8 kNop = 0x24;
constexpr UINT64 kValid = UINT64{1} << 63;

// Writes a WQE of the opcode into a taken slot with the CQP's valid bit.
void Fill(const wulk_sc_cqp& cqp, UINT64* wqe, UINT8 opcode) {
  // Qword 3 carries the opcode from bit 32 up and the valid bit at 63, so a kNop is
  // 0x80000024'00000000 while polarity is 1 and 0x00000024'00000000 while it is 0. Polarity is
  // read here, after the slot has been taken, because taking slot 0 again flips it.
  wulk_set_qword(wqe, 3, UINT64{opcode} << 32 | (cqp.polarity ? kValid : 0));
}

using WulkDevice = WulkDeviceTest;

TEST_F(WulkDevice, APfNeedsADoorbellSizeOfOneOrTwo) {
  struct Case {
    UINT32 size;
    wulk_status_code status;
  };
  // The sizes cover both edges of the accepted range, 1 and 2, with the first refused value on
  // either side.
  for (const Case& each : {Case{0, WULK_ERR_PE_DOORBELL_NOT_ENABLED}, Case{1, WULK_SUCCESS},
                           Case{2, WULK_SUCCESS}, Case{3, WULK_ERR_PE_DOORBELL_NOT_ENABLED}}) {
    SCOPED_TRACE(each.size);
    engine().SetDoorbellSize(each.size);
    // The record is cleared for each size so that pointers set for size 2 cannot be mistaken for
    // the result of size 3.
    dev_ = {};
    EXPECT_EQ(InitDevice(true, 2), each.status);
    const bool ready = each.status == WULK_SUCCESS;
    EXPECT_EQ(dev_.cqp_ops != nullptr, ready);
    EXPECT_EQ(dev_.ccq_ops != nullptr, ready);
    EXPECT_EQ(dev_.iw_vf_cqp_ops != nullptr, ready);
    EXPECT_EQ(dev_.db_addr, ready ? bar_ + 0x3F0000 : nullptr);
    // The signature is expected for refused sizes too, so it does not show that a device is ready;
    // the operation tables and the doorbell address do.
    EXPECT_EQ(dev_.dev_uk.signature, WULK_DEV_SIGNATURE);
    EXPECT_EQ(dev_.dev_pestat.hw_stat_offsets.stat_offset_32[0], 0x10608u)
        << "the statistics are bound before the doorbell check";
  }
  // The last size tried was 3, so dev_ still holds a refused set-up, in which the channel handler
  // is not yet bound. The successful set-up below binds it.
  EXPECT_EQ(dev_.vchnl_if.vchnl_recv, nullptr);
  engine().SetDoorbellSize(2);
  dev_ = {};
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  EXPECT_EQ(dev_.vchnl_if.vchnl_recv, wulk_vchnl_recv_pf);
  EXPECT_EQ(dev_.iw_pd_ops->pd_init, wulk_sc_pd_init);
}

TEST_F(WulkDevice, AVfWhoseChannelRequestFailsKeepsItsFunction) {
  // The failure comes after much of the record has been filled: function id, operation tables,
  // receive handler and doorbell are all set below. Only the returned status tells the caller that
  // set-up did not finish.
  EXPECT_EQ(InitDevice(false, 7), WULK_ERR_NOT_READY) << "no send handler";
  EXPECT_EQ(dev_.hmc_fn_id, 7);
  EXPECT_EQ(dev_.iw_vf_cqp_ops, &iw_vf_cqp_ops);
  EXPECT_EQ(dev_.vchnl_if.vchnl_recv, wulk_vchnl_recv_vf);
  EXPECT_EQ(dev_.db_addr, bar_ + 0x10000);
  EXPECT_EQ(dev_.dev_pestat.hw, nullptr) << "a VF's statistics are the PF's to read";
}

TEST_F(WulkDevice, CqpSizesArePowersOfTwoFromFourTo2048) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  struct Case {
    UINT32 size;
    wulk_status_code status;
    UINT32 encoded;
  };
  // The encoding is log2(size) - 1: 4 gives 1, 8 gives 2 and 2048 gives 10. Of the refused sizes,
  // 3 is too small, 6 is in range but no power of two, and 4096 is a power of two but too large.
  for (const Case& each : {Case{3, WULK_ERR_INVALID_SIZE, 0}, Case{6, WULK_ERR_INVALID_SIZE, 0},
                           Case{4096, WULK_ERR_INVALID_SIZE, 0}, Case{4, WULK_SUCCESS, 1},
                           Case{8, WULK_SUCCESS, 2}, Case{2048, WULK_SUCCESS, 10}}) {
    SCOPED_TRACE(each.size);
    // Both are reset because a refused size must leave the ring size and signature at zero and the
    // device without a CQP.
    cqp_ = {};
    dev_.cqp = nullptr;
    EXPECT_EQ(InitCqp(each.size), each.status);
    EXPECT_EQ(cqp_.hw_sq_size, each.encoded);
    EXPECT_EQ(dev_.cqp, each.status == WULK_SUCCESS ? &cqp_ : nullptr);
    EXPECT_EQ(cqp_.signature, each.status == WULK_SUCCESS ? WULK_CQP_SIGNATURE : 0u);
  }
}

TEST_F(WulkDevice, ARingOfFourHoldsThreeAndTheSecondPassWritesValidZero) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  ASSERT_EQ(InitCqp(4), WULK_SUCCESS);
  UINT16 major = 0;
  UINT16 minor = 0;
  ASSERT_EQ(wulk_sc_cqp_create(&cqp_, FALSE, &major, &minor), WULK_SUCCESS);
  // One slot of the four stays free so that a full ring can be told from an empty one. The scratch
  // values 1 to 3 land in scratch_[0] to scratch_[2], indexed by slot.
  for (UINT64 scratch = 1; scratch <= 3; ++scratch) {
    UINT64* wqe = wulk_sc_cqp_get_next_send_wqe(&cqp_, scratch);
    ASSERT_NE(wqe, nullptr);
    Fill(cqp_, wqe, kNop);
    EXPECT_EQ(scratch_[scratch - 1], scratch);
  }
  EXPECT_EQ(wulk_sc_cqp_get_next_send_wqe(&cqp_, 4), nullptr) << "full at three";
  EXPECT_TRUE(wulk_ring_full(&cqp_));
  ASSERT_EQ(wulk_cqp_wait_registers(&cqp_, TRUE, 100), WULK_SUCCESS);
  Run();
  ASSERT_EQ(wulk_cqp_poll_registers(&cqp_, 1, 100), WULK_SUCCESS);
  // The wait moved the tail from 0 to 1 and the poll moved it to 2, one step each, although three
  // commands were posted. With the head at 3, exactly two slots are free: 3 and then 0.
  EXPECT_EQ(cqp_.sq_ring.tail, 2u);
  for (UINT32 slot = 3; slot < 5; ++slot) {
    UINT64* wqe = wulk_sc_cqp_get_next_send_wqe(&cqp_, slot);
    ASSERT_NE(wqe, nullptr);
    EXPECT_EQ(cqp_.polarity, slot == 3 ? 1 : 0) << "slot 0 again inverts the valid bit";
    Fill(cqp_, wqe, kNop);
  }
  EXPECT_EQ(static_cast<const UINT64*>(ring_.va)[3] >> 63, 0u);
  EXPECT_EQ(wulk_sc_cqp_post_sq(&cqp_), WULK_SUCCESS);
  Run();
  // Five commands have run on a ring of four slots, so the engine's tail has wrapped to 5 mod 4 =
  // 1.
  EXPECT_EQ(Peek(0x8080) & kTailMask, 1u) << "the engine took both, the second pass's with 0";
}

TEST_F(WulkDevice, CqpCreatedWithItsContextAndDestroyed) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  ASSERT_EQ(InitCqp(64), WULK_SUCCESS);
  cqp_.struct_ver = 1;
  // A recognisable filler shows whether the create touches the outputs; zero could not be told
  // from a written zero.
  UINT16 major = 0xAAAA;
  UINT16 minor = 0xAAAA;
  ASSERT_EQ(wulk_sc_cqp_create(&cqp_, TRUE, &major, &minor), WULK_SUCCESS);
  EXPECT_EQ(major, 0xAAAA) << "outputs are written only on a time-out";
  EXPECT_EQ(cqp_.process_cqp_sds, wulk_update_sds_noccq);
  EXPECT_NE(cqp_.sdbuf.va, nullptr);
  const auto* context = static_cast<const UINT64*>(context_.va);
  // The 5 at bit 8 is the encoded ring size, log2(64) - 1.
  EXPECT_EQ(context[0], UINT64{1} << 1 | UINT64{5} << 8 | UINT64{1} << 24);
  EXPECT_EQ(context[1], ring_.pa);
  EXPECT_EQ(context[3], wulk_ctx_cookie(&cqp_));
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQP, context[3]), &cqp_);
  EXPECT_TRUE(engine().cqpUp());
  EXPECT_EQ(wulk_sc_cqp_destroy(&cqp_), WULK_SUCCESS);
  EXPECT_FALSE(engine().cqpUp());
  EXPECT_EQ(cqp_.sdbuf.va, nullptr);
  EXPECT_EQ(wulk_ctx_lookup(WULK_CTX_CQP, context[3]), nullptr)
      << "a destroyed CQP's cookie never matches again";
}

TEST_F(WulkDevice, ACqpThatNeverComesUpTimesOutWithTheEnginesCodes) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  ASSERT_EQ(InitCqp(4), WULK_SUCCESS);
  engine().NeverUp(true);
  // The register packs the major code in its upper half and the minor code in its lower half, so
  // 0x00120034 reads back as 0x12 and 0x34.
  model().registers(0).Poke(0x8880, 0x0012'0034);
  UINT16 major = 0;
  UINT16 minor = 0;
  EXPECT_EQ(wulk_sc_cqp_create(&cqp_, FALSE, &major, &minor), WULK_ERR_TIMEOUT);
  EXPECT_EQ(major, 0x12);
  EXPECT_EQ(minor, 0x34);
  EXPECT_EQ(cqp_.sdbuf.va, nullptr) << "the SD buffer is freed";
}

TEST_F(WulkDevice, TheRegisterWaitFailsOnTheErrorBitAndTimesOutOnAStall) {
  struct Case {
    const char* what;
    bool errorFirst;
    bool failOpcode;
    bool stall;
    wulk_status_code status;
    UINT32 ran;
  };
  // The last column is the engine's own tail. It stays 0 when the error is already present, since
  // the wait then returns without posting, and reaches 1 when the command runs and fails.
  const Case cases[] = {{"error before posting", true, false, false, WULK_ERR_CQP_COMPL_ERROR, 0},
                        {"error while waiting", false, true, false, WULK_ERR_CQP_COMPL_ERROR, 1},
                        {"stall", false, false, true, WULK_ERR_TIMEOUT, 0},
                        {"done", false, false, false, WULK_SUCCESS, 1}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    dev_ = {};
    cqp_ = {};
    ASSERT_EQ(InitDevice(), WULK_SUCCESS);
    ASSERT_EQ(InitCqp(8), WULK_SUCCESS);
    UINT16 major = 0;
    UINT16 minor = 0;
    ASSERT_EQ(wulk_sc_cqp_create(&cqp_, FALSE, &major, &minor), WULK_SUCCESS);
    // Faults are injected only after the create, which has to succeed for the wait itself to be
    // tested.
    if (each.errorFirst) engine().SetError(0x10001);
    if (each.failOpcode) engine().FailOpcode(kNop, 0x30004, 1);
    engine().Stall(each.stall);
    Fill(cqp_, wulk_sc_cqp_get_next_send_wqe(&cqp_, 0), kNop);
    EXPECT_EQ(wulk_cqp_wait_registers(&cqp_, TRUE, 1000), each.status);
    EXPECT_EQ(Peek(0x8080) & kTailMask, each.ran);
    // The software tail moves only on success, so after a failed command it stays at 0 while the
    // engine's tail is 1.
    EXPECT_EQ(cqp_.sq_ring.tail, each.status == WULK_SUCCESS ? 1u : 0u);
    engine().Stall(false);
    wulk_sc_cqp_destroy(&cqp_);
  }
}

TEST_F(WulkDevice, TheCcqWaitSkipsOtherOpcodesAndEndsOnAnError) {
  // A fatal assertion inside a helper returns only from that helper, so the macro is needed to
  // stop this test too.
  ASSERT_NO_FATAL_FAILURE(BringUp());
  // Once the CCQ exists, SD updates go through wulk_cqp_sds_cmd instead of the
  // wulk_update_sds_noccq that the create installs.
  EXPECT_EQ(cqp_.process_cqp_sds, wulk_cqp_sds_cmd);
  EXPECT_EQ(static_cast<const UINT64*>(shadow_.va)[0], 1u) << "the shadow head after the create";
  // Two commands; waiting for the second consumes the first's completion.
  Fill(cqp_, wulk_sc_cqp_get_next_send_wqe(&cqp_, 0x11), kNop);
  ASSERT_EQ(InitAeq(4), WULK_SUCCESS);
  // The TRUE posts the ring, which also hands over the no-op filled above, so no separate post is
  // needed.
  ASSERT_EQ(wulk_sc_aeq_create(&aeq_, 0x22, TRUE), WULK_SUCCESS);
  wulk_ccq_cqe_info info{};
  EXPECT_EQ(wulk_sc_poll_for_cqp_op_done(&cqp_, 0x19, &info), WULK_SUCCESS);
  EXPECT_EQ(info.scratch, 0x22u);
  EXPECT_EQ(info.op_code, 0x19);
  EXPECT_EQ(info.cqp, &cqp_);
  // The shadow head goes from 1 to 3: one step for the skipped no-op and one for the awaited
  // completion.
  EXPECT_EQ(static_cast<const UINT64*>(shadow_.va)[0], 3u);
  EXPECT_EQ(cqp_.sq_ring.tail, cqp_.sq_ring.head) << "every consumed entry moves the CQP tail";
  // An error ends the wait, whatever its opcode.
  engine().FailOpcode(kNop, 0x0005'0006, 1);
  Fill(cqp_, wulk_sc_cqp_get_next_send_wqe(&cqp_, 0x33), kNop);
  wulk_sc_cqp_post_sq(&cqp_);
  info = {};
  EXPECT_EQ(wulk_sc_poll_for_cqp_op_done(&cqp_, 0x19, &info), WULK_ERR_CQP_COMPL_ERROR);
  EXPECT_TRUE(info.error);
  EXPECT_EQ(info.maj_err_code, 5);
  EXPECT_EQ(info.min_err_code, 6);
  EXPECT_EQ(info.scratch, 0x33u);
}

TEST_F(WulkDevice, ACcqEntryThatNamesNoCqpIsRefusedAndKept) {
  ASSERT_NO_FATAL_FAILURE(BringUp(16, 16));
  struct Case {
    const char* what;
    UINT64 context;
    UINT64 index;
  };
  const UINT64 cookie = wulk_ctx_cookie(&cqp_);
  // The context must be a live cookie of the right kind: neither a raw address nor a CQ's cookie
  // will do. The index must lie inside the ring, and with 16 slots 16 is the first value outside
  // it.
  const Case cases[] = {{"a foreign context", 0x1000, 0},
                        {"the CQP's record address", reinterpret_cast<uintptr_t>(&cqp_), 0},
                        {"a CQ's cookie", wulk_ctx_cookie(&ccq_), 0},
                        {"a WQE index past the ring", cookie, 16},
                        {"the largest index", cookie, 0x3FFF}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // An entry is four qwords, and the one at the ring's head is what the next poll reads.
    auto* entry = static_cast<UINT64*>(ccq_entries_.va) + 4 * ccq_.cq_uk.cq_ring.head;
    entry[1] = each.context;
    entry[3] = kValid | each.index << 32;
    const UINT32 head = ccq_.cq_uk.cq_ring.head;
    wulk_ccq_cqe_info info{};
    EXPECT_EQ(wulk_sc_ccq_get_cqe_info(&ccq_, &info), WULK_ERR_BAD_PTR);
    EXPECT_EQ(ccq_.cq_uk.cq_ring.head, head) << "not consumed";
    // The head has not moved, so the next case reuses this entry; clearing it also removes the
    // forged valid bit before the engine writes its own completion.
    entry[3] = 0;
  }
  // The engine's own foreign context: the wait finds nothing it may read.
  engine().ForeignCompletionContext(0x2000);
  Fill(cqp_, wulk_sc_cqp_get_next_send_wqe(&cqp_, 0), kNop);
  wulk_sc_cqp_post_sq(&cqp_);
  Run();
  wulk_ccq_cqe_info info{};
  EXPECT_EQ(wulk_sc_ccq_get_cqe_info(&ccq_, &info), WULK_ERR_BAD_PTR);
}

TEST_F(WulkDevice, SetFcWritesThePresetInOrder) {
  ASSERT_EQ(InitDevice(), WULK_SUCCESS);
  struct Row {
    UINT32 reg;
    UINT32 before;
    UINT32 after;
  };
  // The seeded values show which bits survive: 0xFFFFFFFF becoming 0xFFF00800 replaces the low 20
  // bits and keeps the upper 12, while 0x1200 becoming 0x12FF changes only the low byte.
  const Row rows[] = {{0x1E4640, 0xFFFFFFF0, 0xFFFFFFF8}, {0x1E2400, 0xFFFFFFFF, 0xFFFFF00B},
                      {0x1E4580, 0x12340000, 0x1234FFFF}, {0x1E4600, 0xABCDFFFF, 0xABCD7FFF},
                      {0xAC580, 0xFFFFFFFF, 0xFFF00800},  {0xAC480, 0, 0x800},
                      {0xAC830, 0x00100000, 0x00100800},  {0xAC6A0, 0x123, 0x200},
                      {0xAC5A0, 0xFFFFFFFF, 0xFFF00200},  {0xAC834, 0, 0x200},
                      {0x1C0980, 0x1200, 0x12FF}};
  for (const Row& row : rows) model().registers(0).Write(row.reg, 4, row.before);
  // Clearing the log after seeding leaves only the writes made by wulk_set_fc to be compared.
  machine_.log().Clear();
  wulk_set_fc(&dev_);
  std::vector<std::pair<uint64_t, uint64_t>> writes;
  for (const hwxsim::Operation& op : machine_.log().entries())
    if (op.kind == hwxsim::OperationKind("mmio-write")) writes.emplace_back(op.address, op.value);
  // The count is a fatal check because the loop indexes rows by write number and would run past
  // the array if there were more writes.
  ASSERT_EQ(writes.size(), std::size(rows));
  for (size_t index = 0; index < writes.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(writes[index].first, rows[index].reg);
    EXPECT_EQ(writes[index].second, rows[index].after);
  }
}

}  // namespace wulk_cqp
