// The RDMA host-memory-cache and function commands of the control queue pair:
// FPM query and commit, the static pages and resource profile, the PM
// function table, the NOP and the segment-descriptor updates.
#include "module5/wulk_ctrl.h"

#include <algorithm>
#include <array>

#include "module5/wulk_osdep.h"
#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

// ---------------------------------------------------------------------------
// Host-memory-cache and function commands.

namespace {

constexpr UINT32 kFpmPolls = 100000;
constexpr UINT32 kStaticPagesPolls = 1000;
constexpr UINT32 kResourceProfilePolls = 1000000;

// An FPM query or commit: wait type 1 polls the registers, 2 waits on the
// CCQ, any other waits for nothing.
wulk_status_code FpmCommand(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                            const dalv_dma_mem* buffer, BOOLEAN post_sq, UINT8 wait_type,
                            UINT8 opcode, const CHAR* label) {
  const wulk_status_code status =
      Build(cqp, scratch, opcode, label, {{2, 0, 8, hmc_fn_id}, Whole(4, buffer->pa)});
  if (status != WULK_SUCCESS) return status;
  const CqpWait wait = wait_type == 1   ? CqpWait::Registers
                       : wait_type == 2 ? CqpWait::Ccq
                                        : CqpWait::None;
  return Await(cqp, post_sq, wait, kFpmPolls, opcode);
}

}  // namespace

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
  if (vf_index > kMaxPmFunctionIndex) return WULK_ERR_INVALID_VF_ID;
  return Issue(cqp, scratch, kOpManageHmcPmFuncTable, post_sq, "MANAGE_HMC_PM_FUNC_TABLE WQE",
               {{3, 0, 7, vf_index}, Flag(3, 62, free_pm_fcn != 0)});
}

wulk_status_code wulk_sc_cqp_nop(wulk_sc_cqp* cqp, UINT64 scratch, BOOLEAN post_sq) {
  return Issue(cqp, scratch, kOpNop, post_sq, "NOP WQE", {});
}

// Three entries go in the WQE itself (the first command in qword 0, the
// next two with bit 63 in qwords 4 and 6, each followed by its data); the
// rest go to the CQP's SD buffer, whose bus address qword 2 carries with the
// function in its low 6 bits.
wulk_status_code cqp_sds_wqe_fill(wulk_sc_cqp* cqp, wulk_update_sds_info* info,
                                       UINT64 scratch) {
  constexpr UINT32 kInWqe = 3;
  const UINT32 buffered_max = static_cast<UINT32>(cqp->sdbuf.size / sizeof(update_sd_entry));
  if (info->cnt > kInWqe + buffered_max || info->cnt > std::size(info->entry))
    return WULK_ERR_INVALID_SIZE;
  const UINT32 buffered = info->cnt > kInWqe ? info->cnt - kInWqe : 0;
  for (UINT32 index = 0; index < buffered; ++index) {
    wulk_set_qword(cqp->sdbuf.va, 2 * index, info->entry[kInWqe + index].cmd);
    wulk_set_qword(cqp->sdbuf.va, 2 * index + 1, info->entry[kInWqe + index].data);
  }
  const auto entry = [info](UINT32 index, UINT8 qword, bool marked) {
    const bool used = index < info->cnt;
    return std::array<WqeField, 3>{{{qword, 0, 32, used ? info->entry[index].cmd : 0},
                                    Flag(qword, 63, used && marked),
                                    Whole(qword + 1, used ? info->entry[index].data : 0)}};
  };
  std::array<WqeField, 9> entries{};
  for (UINT32 index = 0; index < kInWqe; ++index) {
    const std::array<WqeField, 3> fields =
        entry(index, static_cast<UINT8>(index == 0 ? 0 : 2 + 2 * index), index != 0);
    std::copy(fields.begin(), fields.end(), entries.begin() + 3 * index);
  }
  return Build(cqp, scratch, kOpUpdatePeSds, "UPDATE_PE_SDS WQE",
               {Whole(2, buffered != 0 ? cqp->sdbuf.pa : 0), {2, 0, 6, info->hmc_fn_id},
                {3, 0, 4, buffered}},
               entries);
}

wulk_status_code wulk_update_sds_noccq(wulk_sc_dev* dev, wulk_update_sds_info* info) {
  const wulk_status_code status = cqp_sds_wqe_fill(dev->cqp, info, 0);
  return status != WULK_SUCCESS ? status : wulk_cqp_wait_registers(dev->cqp, TRUE, 100000);
}

wulk_status_code wulk_update_pe_sds(wulk_sc_dev* dev, wulk_update_sds_info* info, UINT64 scratch) {
  const wulk_status_code status = cqp_sds_wqe_fill(dev->cqp, info, scratch);
  return status != WULK_SUCCESS ? status : wulk_sc_cqp_post_sq(dev->cqp);
}
