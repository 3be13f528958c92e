// The RDMA control queue pair's command dispatcher: commands by number, run at
// once or kept in order on the device's pending list until the ring has room.
#include "module5/wulk_ctrl.h"

#include <array>

#include "module5/dalv_osdep.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_vf.h"
#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

// ---------------------------------------------------------------------------
// The command dispatcher.

namespace {

// Valid numbers run from 0 to 30. A new command needs this count raised and a row at the matching
// position: a missing row would be zero-filled, so its number would be 0 and the static_assert
// below would stop the build.
constexpr UINT8 kCqpCommands = 31;
// The FPM wait type that waits for nothing.
constexpr UINT8 kFpmNoWait = 0;

using CqpCommand = wulk_status_code (*)(wulk_sc_dev* dev, cqp_commands_info* cmd);
// The number is not searched for at run time. A row is found by its position, and the number
// exists so that NumberedInOrder can prove at compile time that position and number agree. The
// rows are captureless lambdas, which convert to plain function pointers and keep the table
// constexpr.
struct CqpCommandRow {
  UINT8 number;
  CqpCommand run;
};

// Commands 29 and 30: the FPM query or commit, posted without a wait.
wulk_status_code PostFpm(const cqp_fpm_values_info& in,
                         decltype(wulk_cqp_misc_ops::query_fpm_values) operation) {
  // The descriptor lives on this stack frame only, so the operation must take what it needs from
  // it, the bus address above all, before it returns.
  dalv_dma_mem buffer = {in.fpm_values_va, in.fpm_values_pa, 0};
  // No wait is asked for because wulk_process_cqp_cmd and wulk_process_bh reach this row with
  // cqp_lock held, and polling for a completion here would hold the spinlock the whole time.
  // Success therefore means the command was posted, not that the values have arrived.
  return operation(in.cqp, in.scratch, in.hmc_fn_id, &buffer, TRUE, kFpmNoWait);
}

// Commands 1-23 pass the record's post_sq; the SD update (24) and 25-30
// always post. The HMC
// function of command 25 is refused past the table's last VF before it is
// cut to the builder's 8 bits.
constexpr std::array<CqpCommandRow, kCqpCommands> kCqpCommandTable = {{
    {0, [](wulk_sc_dev*, cqp_commands_info*) { return WULK_NOT_SUPPORTED; }},
    {1,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       // Each row reads the member of cmd->in that belongs to its number, so whoever fills the
       // record must set cqp_cmd and that same member together. A wrong pairing is not detected
       // here.
       auto& in = cmd->in.del_local_mac_ipaddr_entry;
       return dev->cqp_misc_ops->del_local_mac_ipaddr_entry(
           in.cqp, in.scratch, in.entry_idx, in.ignore_ref_count, cmd->post_sq);
     }},
    {2,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.ceq_destroy;
       return dev->ceq_ops->ceq_destroy(in.ceq, in.scratch, cmd->post_sq);
     }},
    {3,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.aeq_destroy;
       return dev->aeq_ops->aeq_destroy(in.aeq, in.scratch, cmd->post_sq);
     }},
    {4,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.del_arp_cache_entry;
       return dev->cqp_misc_ops->del_arp_cache_entry(in.cqp, in.scratch, in.arp_index,
                                                     cmd->post_sq);
     }},
    {5,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_apbvt_entry;
       return dev->cqp_misc_ops->manage_apbvt_entry(in.cqp, &in.info, in.scratch, cmd->post_sq);
     }},
    {6,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.ceq_create;
       return dev->ceq_ops->ceq_create(in.ceq, in.scratch, cmd->post_sq);
     }},
    {7,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.aeq_create;
       return dev->aeq_ops->aeq_create(in.aeq, in.scratch, cmd->post_sq);
     }},
    {8,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.alloc_local_mac_ipaddr_entry;
       return dev->cqp_misc_ops->alloc_local_mac_ipaddr_table_entry(in.cqp, in.scratch,
                                                                    cmd->post_sq);
     }},
    {9,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.add_local_mac_ipaddr_entry;
       return dev->cqp_misc_ops->add_local_mac_ipaddr_entry(in.cqp, &in.info, in.scratch,
                                                            cmd->post_sq);
     }},
    {10,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_qhash_table_entry;
       return dev->cqp_misc_ops->manage_qhash_table_entry(in.cqp, &in.info, in.scratch,
                                                          cmd->post_sq);
     }},
    {11,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_modify;
       return dev->iw_priv_qp_ops->qp_modify(in.qp, &in.info, in.scratch, cmd->post_sq);
     }},
    {12,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_upload_context;
       return dev->iw_priv_qp_ops->qp_upload_context(in.dev, &in.info, in.scratch,
                                                     cmd->post_sq);
     }},
    {13,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.cq_create;
       return dev->iw_priv_cq_ops->cq_create(in.cq, in.scratch, in.check_overflow,
                                             cmd->post_sq);
     }},
    {14,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.cq_destroy;
       return dev->iw_priv_cq_ops->cq_destroy(in.cq, in.scratch, cmd->post_sq);
     }},
    {15,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_create;
       return dev->iw_priv_qp_ops->qp_create(in.qp, &in.info, in.scratch, cmd->post_sq);
     }},
    {16,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_destroy;
       return dev->iw_priv_qp_ops->qp_destroy(in.qp, in.scratch, in.remove_hash_idx,
                                              in.ignore_mw_bnd, cmd->post_sq);
     }},
    {17,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.alloc_stag;
       return dev->mr_ops->alloc_stag(in.dev, &in.info, in.scratch, cmd->post_sq);
     }},
    {18,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.mr_reg_non_shared;
       return dev->mr_ops->mr_reg_non_shared(in.dev, &in.info, in.scratch, cmd->post_sq);
     }},
    {19,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.dealloc_stag;
       return dev->mr_ops->dealloc_stag(in.dev, &in.info, in.scratch, cmd->post_sq);
     }},
    {20,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.mw_alloc;
       return dev->mr_ops->mw_alloc(in.dev, in.scratch, in.mw_stag_index, in.pd_id,
                                    cmd->post_sq);
     }},
    {21,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_flush_wqes;
       return dev->iw_priv_qp_ops->qp_flush_wqes(in.qp, &in.info, in.scratch, cmd->post_sq);
     }},
    {22,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.add_arp_cache_entry;
       return dev->cqp_misc_ops->add_arp_cache_entry(in.cqp, &in.info, in.scratch,
                                                     cmd->post_sq);
     }},
    {23,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_push_page;
       return dev->cqp_misc_ops->manage_push_page(in.cqp, &in.info, in.scratch, cmd->post_sq);
     }},
    {24,
     [](wulk_sc_dev*, cqp_commands_info* cmd) {
       // This row calls wulk_update_pe_sds directly instead of going through an operation table,
       // and it takes the device from the record, which is why the lambda's own device argument is
       // unnamed.
       auto& in = cmd->in.update_pe_sds;
       return wulk_update_pe_sds(in.dev, &in.info, in.scratch);
     }},
    {25,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_hmc_pm;
       // The test has to come before the cast: a vf_id of 256 would become 0 in 8 bits and the
       // command would act on another function's entry.
       if (in.info.vf_id > kMaxPmFunctionIndex) return WULK_ERR_INVALID_VF_ID;
       return dev->cqp_misc_ops->manage_hmc_pm_func_table(
           in.dev->cqp, in.scratch, static_cast<UINT8>(in.info.vf_id), in.info.free_fcn, TRUE);
     }},
    {26,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.suspend_resume;
       // Commands 26 and 27 share the suspend_resume record. The command number alone decides
       // which way the queue pair goes.
       return dev->cqp_misc_ops->update_suspend_qp(in.cqp, in.qp, in.scratch);
     }},
    {27,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.suspend_resume;
       return dev->cqp_misc_ops->update_resume_qp(in.cqp, in.qp, in.scratch);
     }},
    {28,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_vf_pble_bp;
       return dev->iw_vf_cqp_ops->manage_vf_pble_bp(in.cqp, &in.info, in.scratch, TRUE);
     }},
    {29,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       return PostFpm(cmd->in.query_fpm_values, dev->cqp_misc_ops->query_fpm_values);
     }},
    {30,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       return PostFpm(cmd->in.commit_fpm_values, dev->cqp_misc_ops->commit_fpm_values);
     }},
}};

constexpr bool NumberedInOrder() {
  // Evaluated by the compiler alone. Swapping two rows, or leaving a gap, makes one number differ
  // from its index and breaks the build instead of running the wrong command.
  for (UINT8 index = 0; index < kCqpCommands; ++index)
    if (kCqpCommandTable[index].number != index) return false;
  return true;
}
static_assert(NumberedInOrder());

cqp_commands_info* CommandOf(dalv_list_item* entry) {
  // Turns a list link back into its command. The cast is right only while cqp_cmd_entry, the link
  // that wulk_process_cqp_cmd puts on the list, is the first member of cqp_commands_info.
  return reinterpret_cast<cqp_commands_info*>(entry);
}

}  // namespace

// Takes no lock itself. The two callers below hold cqp_lock around it, which keeps the ring and
// the counters consistent, and a direct caller has to provide the same exclusion.
wulk_status_code wulk_exec_cqp_cmd(wulk_sc_dev* dev, cqp_commands_info* cmd) {
  // The bound protects two arrays at once, the counters and the table. Number 31 stops here and is
  // not counted.
  if (cmd->cqp_cmd >= kCqpCommands) return WULK_NOT_SUPPORTED;
  // Counts attempts rather than successes: the increment comes before the run, so a command that
  // finds no room or is refused by its builder has been counted too.
  ++dev->cqp_cmd_stats[cmd->cqp_cmd];
  return kCqpCommandTable[cmd->cqp_cmd].run(dev, cmd);
}

// A full ring or a command already waiting puts this one behind the others.
wulk_status_code wulk_process_cqp_cmd(wulk_sc_dev* dev, cqp_commands_info* cmd) {
  // The ring test, the list test and the action that follows must be one step. Otherwise another
  // thread could take the last slot or queue a command in between.
  dalv_acquire_spinlock_jx(&dev->cqp_lock);
  wulk_status_code status = WULK_SUCCESS;
  // The list test keeps the order. If the ring has just gained a slot while commands still wait,
  // running this one now would overtake them. A queued command also answers WULK_SUCCESS, which
  // only means it was accepted, and the record must stay alive until wulk_process_bh takes it off
  // the list.
  if (wulk_ring_full(dev->cqp) || !wulk_list_is_empty(&dev->cqp_cmd_head))
    wulk_list_add_tail(&dev->cqp_cmd_head, &cmd->cqp_cmd_entry);
  else
    status = wulk_exec_cqp_cmd(dev, cmd);
  dalv_release_spinlock_jx(&dev->cqp_lock);
  return status;
}

// Runs waiting commands in order while the ring has room; a failing one is
// off the list and ends the drain.
wulk_status_code wulk_process_bh(wulk_sc_dev* dev) {
  dalv_acquire_spinlock_jx(&dev->cqp_lock);
  wulk_status_code status = WULK_SUCCESS;
  // The status is tested first, so a failure stops the loop before another command is removed.
  // With three waiting and room for two WQEs, two run and the third stays at the head for the next
  // call; if the first fails, the other two stay.
  while (status == WULK_SUCCESS && !wulk_list_is_empty(&dev->cqp_cmd_head) &&
         !wulk_ring_full(dev->cqp))
    status = wulk_exec_cqp_cmd(dev, CommandOf(wulk_remove_head(&dev->cqp_cmd_head)));
  dalv_release_spinlock_jx(&dev->cqp_lock);
  return status;
}
