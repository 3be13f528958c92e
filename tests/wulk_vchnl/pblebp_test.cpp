// The command that gives a VF's PBLE backing pages to the engine, through
// the VF control operation table, on the simulated engine.
#include "../wulk_ctrl/wulkdevice.h"
#include "module5/wulk_vf.h"

namespace wulk_vchnl_pblebp {

using wulktest::WulkDeviceTest;

using VfPbleBp = WulkDeviceTest;

// Both tests put the command on the control queue and then let the simulated engine run: one
// compares the WQE in ring memory with what the engine decoded, the other leaves commands
// unposted. This opcode is expected in both views of the command.
constexpr UINT8 kManageVfPbleBp = 0x10;

TEST_F(VfPbleBp, TheWqeCarriesTheRangeAndTheAlignedPageList) {
  ASSERT_NO_FATAL_FAILURE(BringUp());
  struct Case {
    wulk_manage_vf_pble_info info;
    UINT64 word2;
    UINT64 word4;
    bool invalidate;
  };
  // The first three values are packed into word 2 from bits 32, 16 and 0, so 0x123, 0x45 and 0x10
  // give 0x123'0045'0010. The page list address loses its low three bits: 0x1007 becomes 0x1000.
  for (const Case& each : {
           Case{{0x123, 0x45, 0x10, 0, 0x1007}, 0x123'0045'0010, 0x1000, false},
           Case{{0xFFF, 0x1FF, 0x3FF, 1, 0xABC'DEF8}, 0xFFF'01FF'03FF, 0xABC'DEF8, true},
       }) {
    const size_t before = engine().commands().size();
    // The slot is read before the call, because taking a WQE moves the head on.
    const UINT32 slot = cqp_.sq_ring.head;
    wulk_manage_vf_pble_info info = each.info;
    ASSERT_EQ(dev_.iw_vf_cqp_ops->manage_vf_pble_bp(&cqp_, &info, 0x5A, TRUE), WULK_SUCCESS);
    EXPECT_EQ(scratch_[slot], 0x5Au);
    // A WQE is 8 qwords long, so slot n starts at qword 8 * n.
    const UINT64* wqe = static_cast<const UINT64*>(ring_.va) + 8 * slot;
    EXPECT_EQ(wqe[2], each.word2);
    EXPECT_EQ(wqe[4], each.word4);
    EXPECT_EQ(wqe[3] >> 32 & 0x3F, kManageVfPbleBp);
    EXPECT_EQ((wqe[3] >> 62 & 1) != 0, each.invalidate);
    EXPECT_EQ(wqe[3] >> 63, cqp_.polarity ? 1u : 0u);
    Run();
    ASSERT_EQ(engine().commands().size(), before + 1);
    const hwxsim::T401Command& command = engine().commands().back();
    EXPECT_EQ(command.opcode, kManageVfPbleBp);
    EXPECT_EQ(command.Field("pd_pl_pba"), each.word4);
    EXPECT_EQ(command.Field("sd_index"), each.info.sd_index);
    EXPECT_EQ(command.Field("inv_pd_ent"), each.invalidate ? 1u : 0u);
  }
}

TEST_F(VfPbleBp, UnpostedCommandsWaitAndAFullRingIsRefused) {
  ASSERT_NO_FATAL_FAILURE(BringUp(4));
  const size_t before = engine().commands().size();
  wulk_manage_vf_pble_info info{1, 0, 1, 0, 0x2000};
  wulk_status_code status = WULK_SUCCESS;
  UINT32 taken = 0;
  while ((status = wulk_manage_vf_pble_bp(&cqp_, &info, 0, FALSE)) == WULK_SUCCESS) ++taken;
  // The loop ends only on a refusal, so the status it leaves behind is the ring's answer.
  EXPECT_EQ(status, WULK_ERR_RING_FULL);
  EXPECT_GT(taken, 0u);
  Run();
  EXPECT_EQ(engine().commands().size(), before) << "nothing posted";
}

}  // namespace wulk_vchnl_pblebp
