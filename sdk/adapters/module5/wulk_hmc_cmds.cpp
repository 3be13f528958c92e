// The RDMA host-memory-cache and function commands of the control queue pair:
// FPM query and commit, the static pages and resource profile, the PM
// function table and the NOP.
#include "module5/wulk_ctrl.h"

#include <algorithm>
#include <array>

#include "module5/wulk_osdep.h"
#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

// ---------------------------------------------------------------------------
// Host-memory-cache and function commands.

namespace {

// Each command becomes a list of bit fields, written as word, lowest bit, width and value, for one
// control queue entry. Commands that offer a wait go through Build and then Await, and a Build
// error returns before Await is reached. The PM function table and NOP commands use Issue, which
// takes no wait mode. No state is kept here, so ordering and buffer lifetime rest with the caller.
constexpr UINT32 kFpmPolls = 100000;
// The limits differ a thousandfold between commands, so each one hands Await its own.
constexpr UINT32 kStaticPagesPolls = 1000;
constexpr UINT32 kResourceProfilePolls = 1000000;

// An FPM query or commit: wait type 1 polls the registers, 2 waits on the
// CCQ, any other waits for nothing.
wulk_status_code FpmCommand(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                            const dalv_dma_mem* buffer, BOOLEAN post_sq, UINT8 wait_type,
                            UINT8 opcode, const CHAR* label) {
  // The entry carries only the buffer's bus address, so the memory must stay allocated until the
  // engine is done with it. With no wait, that can be after this call has returned.
  const wulk_status_code status =
      Build(cqp, scratch, opcode, label, {{2, 0, 8, hmc_fn_id}, Whole(4, buffer->pa)});
  if (status != WULK_SUCCESS) return status;
  const CqpWait wait = wait_type == 1   ? CqpWait::Registers
                       : wait_type == 2 ? CqpWait::Ccq
                                        : CqpWait::None;
  return Await(cqp, post_sq, wait, kFpmPolls, opcode);
}

}  // namespace

// The buffer can be parsed only once the command has completed, so a caller that picks no wait
// must learn of completion some other way.
wulk_status_code wulk_sc_query_fpm_values(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                          dalv_dma_mem* query_fpm_mem, BOOLEAN post_sq,
                                          UINT8 wait_type) {
  return FpmCommand(cqp, scratch, hmc_fn_id, query_fpm_mem, post_sq, wait_type,
                    kOpQueryFpmValues, "QUERY_FPM WQE");
}

wulk_status_code wulk_sc_commit_fpm_values(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                           dalv_dma_mem* commit_fpm_mem, BOOLEAN post_sq,
                                           UINT8 wait_type) {
  return FpmCommand(cqp, scratch, hmc_fn_id, commit_fpm_mem, post_sq, wait_type,
                    kOpCommitFpmValues, "COMMIT_FPM WQE");
}

// The function id gets 6 bits here, against 8 in the FPM commands, which still holds the VF
// functions 16-46. Unlike those commands, this one has no way to ask for no wait: a zero
// poll_registers means the CCQ.
wulk_status_code wulk_sc_STATIC_hmc_pages_allocated(wulk_sc_cqp* cqp, UINT64 scratch,
                                                    UINT8 hmc_fn_id, BOOLEAN post_sq,
                                                    BOOLEAN poll_registers) {
  const wulk_status_code status = Build(cqp, scratch, kOpStaticHmcPages,
                                        "SHMC_PAGES_ALLOCATED WQE", {{2, 0, 6, hmc_fn_id}});
  if (status != WULK_SUCCESS) return status;
  return Await(cqp, post_sq, poll_registers ? CqpWait::Registers : CqpWait::Ccq,
               kStaticPagesPolls, kOpStaticHmcPages);
}

wulk_status_code wulk_sc_set_hmc_resource_profile(wulk_sc_cqp* cqp, UINT64 scratch,
                                                  UINT8 hmc_profile_type, UINT8 vf_num,
                                                  BOOLEAN post_sq, BOOLEAN poll_registers) {
  // Both values share word 2: profile 2 for VF 5 gives 0x500000002.
  const wulk_status_code status =
      Build(cqp, scratch, kOpSetHmcResourceProfile, "SET_HMC_RESOURCE_PROFILE WQE",
            {{2, 0, 3, hmc_profile_type}, {2, 32, 6, vf_num}});
  if (status != WULK_SUCCESS) return status;
  return Await(cqp, post_sq, poll_registers ? CqpWait::Registers : CqpWait::Ccq,
               kResourceProfilePolls, kOpSetHmcResourceProfile);
}

wulk_status_code wulk_sc_manage_hmc_pm_func_table(wulk_sc_cqp* cqp, UINT64 scratch,
                                                  UINT8 vf_index, BOOLEAN free_pm_fcn,
                                                  BOOLEAN post_sq) {
  // Checked before anything is built, so a bad index never reaches the queue.
  if (vf_index > kMaxPmFunctionIndex) return WULK_ERR_INVALID_VF_ID;
  return Issue(cqp, scratch, kOpManageHmcPmFuncTable, post_sq, "MANAGE_HMC_PM_FUNC_TABLE WQE",
               {{3, 0, 7, vf_index}, Flag(3, 62, free_pm_fcn != 0)});
}

wulk_status_code wulk_sc_cqp_nop(wulk_sc_cqp* cqp, UINT64 scratch, BOOLEAN post_sq) {
  return Issue(cqp, scratch, kOpNop, post_sq, "NOP WQE", {});
}
