/*
 * Models the control side of an RDMA engine behind a register file. A write of the context address
 * brings the command queue up, and a doorbell makes RunNext fetch 64-byte WQEs from a ring in host
 * memory, one at a time and each after a delay on the machine's clock. The opcode's row in
 * FindOpcode splits the WQE into named fields and picks the handler, which checks and changes the
 * engine's tables. Finish then moves the tail and posts to the control CQ. CommitFpm sets the id
 * limits and memory layout that later create commands are checked against.
 */
#include "hwxsim/t401rdma.h"

#include <algorithm>
#include <cstring>

#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"
#include "t401rdmawords.h"

namespace hwxsim {

using namespace t401rdma;

namespace {

constexpr OperationKind kCommandKind("cqp-command");

// The opcode is six bits, 32-37, of the WQE's qword 3, the qword that also holds the valid bit and
// most flags.
constexpr unsigned kOpcodeShift = 32;
constexpr uint64_t kOpcodeMask = 0x3F;
constexpr unsigned kErrorBit = 55;
constexpr uint64_t kCqIdMask = 0x1FFFF;
constexpr unsigned kCeqIdShift = 24;
constexpr uint64_t kCeqIdMask = 0x7F;
constexpr uint64_t kCeqIdValid = uint64_t{1} << 49;
constexpr uint64_t kAvoidMemoryConflict = uint64_t{1} << 61;
constexpr uint64_t kEventQueueIdMask = 0xFF;
// The ring's size code is bits 8-11 of the host context's qword 0. The field can hold 0-15, and
// ContextWritten accepts 1 to kMaxSizeCode.
constexpr unsigned kSizeCodeShift = 8;
constexpr uint64_t kSizeCodeMask = 0xF;
constexpr uint32_t kMaxSizeCode = 10;
// The arm word (the CQ shadow area's qword 4) asks for an event with bit 14.
constexpr uint64_t kArmWordOffset = 32;
constexpr uint64_t kArmRequest = uint64_t{1} << 14;
constexpr uint64_t kArmSolicited = uint64_t{1} << 15;
// The control CQ's head is read from host memory, so room that appears there is found by looking
// again, here every 10 microseconds.
constexpr uint64_t kRetryNanoseconds = 10'000;

using Row = CommandField;

// The header's object ids and flags, and the body's fields, of each command.
constexpr Row kQpId{"qp_id", 3, 0, 18};
// A row is name, qword, first bit and width: qp_type is the two bits 48-49 of qword 3.
constexpr Row kQpType{"qp_type", 3, 48, 2};
constexpr Row kHostContext{"host_ctx_pa", 2, 0, 64};
constexpr Row kQpShadow{"shadow_area_pa", 5, 0, 64};
// The names are the keys the handlers pass to Field, so a row and the handler that reads it must
// change together.
constexpr Row kQpCreateFields[] = {
    kHostContext, kQpShadow, kQpId, {"ord_valid", 3, 42, 1}, {"tcp_ctx_valid", 3, 43, 1},
    {"virtual_map", 3, 45, 1}, {"cq_num_valid", 3, 47, 1}, kQpType, {"static_rsrc", 3, 53, 1},
    {"arp_cache_idx_valid", 3, 59, 1}, {"next_iwarp_state", 3, 60, 3}};
constexpr Row kQpModifyFields[] = {
    {"new_mss", 1, 32, 14}, {"termlen", 1, 48, 4}, kHostContext, kQpShadow, kQpId,
    {"ord_valid", 3, 42, 1}, {"tcp_ctx_valid", 3, 43, 1}, {"cached_var_valid", 3, 44, 1},
    {"virtual_map", 3, 45, 1}, {"force_loopback", 3, 46, 1}, {"cq_num_valid", 3, 47, 1}, kQpType,
    {"mss_change", 3, 52, 1}, {"static_rsrc", 3, 53, 1}, {"remove_hash_idx", 3, 55, 1},
    {"dont_send_fin", 3, 56, 1}, {"dont_send_term", 3, 57, 1}, {"reset_tcp_conn", 3, 58, 1},
    {"arp_cache_idx_valid", 3, 59, 1}, {"next_iwarp_state", 3, 60, 3}};
constexpr Row kQpDestroyFields[] = {kHostContext, kQpShadow, kQpId, kQpType,
                                    {"ignore_mw_bnd", 3, 54, 1}, {"remove_hash_idx", 3, 55, 1}};
// An upload has a four-bit qp_type, so it spells out its own row where the other QP commands share
// the two-bit kQpType.
constexpr Row kQpUploadFields[] = {{"buf_pa", 2, 0, 64}, kQpId, {"qp_type", 3, 48, 4},
                                   {"raw_format", 3, 61, 1}, {"freeze_qp", 3, 62, 1}};
// FlushQp acts on qp_id, sq and rq; the codes and the other flags reach the command log without
// changing the QP.
constexpr Row kQpFlushFields[] = {
    {"ae_code", 1, 0, 16}, {"ae_source", 1, 16, 4}, {"rq_minor_code", 2, 0, 16},
    {"rq_major_code", 2, 16, 16}, {"sq_minor_code", 2, 32, 16}, {"sq_major_code", 2, 48, 16},
    kQpId, {"generate_ae", 3, 59, 1}, {"userflushcode", 3, 60, 1}, {"sq", 3, 61, 1},
    {"rq", 3, 62, 1}};
constexpr Row kQpSuspendFields[] = {kQpId};
constexpr Row kQpResumeFields[] = {{"qs_handle", 2, 0, 16}, kQpId};

// CQ modify is decoded with this table too, so a change to a row here affects both commands.
constexpr Row kCqCreateFields[] = {
    {"cq_size", 0, 0, 64}, {"cq_context", 1, 0, 64}, {"shadow_read_threshold", 2, 0, 18},
    {"cq_pa", 4, 0, 64}, {"shadow_area_pa", 5, 0, 64}, {"first_pm_pbl_idx", 6, 0, 64},
    {"tph_val", 7, 0, 64}, {"cq_id", 3, 0, 17}, {"ceq_id", 3, 24, 7}, {"cq_resize", 3, 43, 1},
    {"pbl_chunk_size", 3, 44, 2}, {"check_overflow", 3, 46, 1}, {"virtual_map", 3, 47, 1},
    {"ceqe_mask", 3, 48, 1}, {"ceq_id_valid", 3, 49, 1}, {"tph_en", 3, 60, 1},
    {"avoid_mem_cflct", 3, 61, 1}};
constexpr Row kCqDestroyFields[] = {
    {"cq_size", 0, 0, 64}, {"cq_context", 1, 0, 64}, {"shadow_area_pa", 5, 0, 64},
    {"first_pm_pbl_idx", 6, 0, 64}, {"cq_id", 3, 0, 17}, {"ceq_id", 3, 24, 7},
    {"pbl_chunk_size", 3, 44, 2}, {"virtual_map", 3, 47, 1}, {"ceqe_mask", 3, 48, 1},
    {"ceq_id_valid", 3, 49, 1}, {"tph_en", 3, 60, 1}, {"avoid_mem_cflct", 3, 61, 1}};
// The queue's own id is bits 0-7 of qword 3, while the CQ commands name their event queue in the
// seven bits 24-30, so a CQ can name ids 0-127.
constexpr Row kCeqCreateFields[] = {
    {"elem_cnt", 2, 0, 64}, {"ceq_elem_pa", 4, 0, 64}, {"first_pm_pbl_idx", 6, 0, 64},
    {"tph_val", 7, 0, 64}, {"ceq_id", 3, 0, 8}, {"pbl_chunk_size", 3, 44, 2},
    {"virtual_map", 3, 47, 1}, {"tph_en", 3, 60, 1}};
constexpr Row kCeqDestroyFields[] = {{"elem_cnt", 2, 0, 64}, {"first_pm_pbl_idx", 6, 0, 64},
                                     {"ceq_id", 3, 0, 8}, {"pbl_chunk_size", 3, 44, 2},
                                     {"virtual_map", 3, 47, 1}, {"tph_en", 3, 60, 1}};
// There is no id field, as the engine holds a single AEQ.
constexpr Row kAeqCreateFields[] = {{"elem_cnt", 2, 0, 64}, {"aeq_elem_pa", 4, 0, 64},
                                    {"first_pm_pbl_idx", 6, 0, 64}, {"pbl_chunk_size", 3, 44, 2},
                                    {"virtual_map", 3, 47, 1}};
constexpr Row kAeqDestroyFields[] = {{"elem_cnt", 2, 0, 64}, {"first_pm_pbl_idx", 6, 0, 64},
                                     {"pbl_chunk_size", 3, 44, 2}, {"virtual_map", 3, 47, 1}};

// Rows shared by the STag commands. The PD sits in bits 48-62 of qword 1, above the 46-bit length
// in the same qword.
constexpr Row kPd{"pd_id", 1, 48, 15};
constexpr Row kLength{"total_len", 1, 0, 46};
// The index is bits 8-31 of qword 2 and the key is bits 0-7, so a low half of 0x12345 means index
// 0x123 and key 0x45.
constexpr Row kStagIndex{"stag_idx", 2, 8, 24};
constexpr Row kRegion{"mr", 3, 43, 1};
constexpr Row kAccess{"access_rights", 3, 48, 5};
constexpr Row kRemote{"remote_access", 3, 53, 1};
constexpr Row kStagAllocateFields[] = {
    kLength, kPd, kStagIndex, {"hmc_fcn_index", 5, 0, 6}, kRegion, {"chunk_size", 3, 44, 2},
    {"page_size", 3, 46, 1}, kAccess, kRemote, {"use_hmc_fcn_index", 3, 60, 1},
    {"use_pf_rid", 3, 61, 1}};
constexpr Row kMrRegisterFields[] = {
    {"va_or_fbo", 0, 0, 64}, kLength, kPd, {"stag_key", 2, 0, 8}, kStagIndex,
    {"reg_addr_pa", 4, 0, 64}, {"hmc_fcn_index", 5, 0, 6}, {"first_pm_pbl_index", 6, 0, 64},
    kRegion, {"chunk_size", 3, 44, 2}, {"page_size", 3, 46, 1}, kAccess, kRemote,
    {"va_based", 3, 59, 1}, {"use_hmc_fcn_index", 3, 60, 1}, {"use_pf_rid", 3, 61, 1}};
// Qword 2 carries two indexes here, the new one in bits 8-31 and the parent's in bits 32-55, so
// they have names of their own instead of kStagIndex.
constexpr Row kMrSharedFields[] = {
    {"va", 0, 0, 64}, kPd, {"new_stag_key", 2, 0, 8}, {"new_stag_idx", 2, 8, 24},
    {"parent_stag_idx", 2, 32, 24}, kRegion, kAccess, kRemote, {"va_based", 3, 59, 1}};
constexpr Row kStagDeallocateFields[] = {kPd, kStagIndex, kRegion};
constexpr Row kStagQueryFields[] = {kStagIndex};

constexpr Row kArpFields[] = {{"reach_max", 1, 0, 64}, {"mac_addr", 2, 0, 48},
                              {"arp_index", 3, 0, 12}, {"add", 3, 42, 1},
                              {"permanent", 3, 43, 1}, {"query", 3, 44, 1}};
constexpr Row kLocalMacFields[] = {{"mac_addr", 4, 0, 48}, {"entry_idx", 3, 0, 6},
                                   {"ignore_ref_count", 3, 61, 1}, {"delete", 3, 62, 1}};
constexpr Row kApbvtFields[] = {{"port", 2, 0, 16}, {"add", 3, 62, 1}};
constexpr Row kQuadHashFields[] = {
    {"mac_addr", 0, 0, 48}, {"dest_port", 1, 0, 16}, {"src_port", 1, 16, 16},
    {"qp_num", 1, 32, 18}, {"qs_handle", 2, 0, 10}, {"vlan_id", 2, 32, 12},
    {"src_ip_low", 4, 0, 64}, {"src_ip_high", 5, 0, 64}, {"dest_ip_low", 6, 0, 64},
    {"dest_ip_high", 7, 0, 64}, {"entry_type", 3, 42, 3}, {"vlan_valid", 3, 59, 1},
    {"ipv4_valid", 3, 60, 1}, {"manage", 3, 61, 2}};
constexpr Row kPushPageFields[] = {{"qs_handle", 2, 0, 16}, {"push_idx", 3, 0, 10},
                                   {"free_page", 3, 62, 1}};

constexpr Row kPmFunctionFields[] = {{"vf_index", 3, 0, 7}, {"free_pm_fcn", 3, 62, 1}};
constexpr Row kResourceProfileFields[] = {{"hmc_profile_type", 2, 0, 3}, {"vf_num", 2, 32, 6}};
constexpr Row kStaticPagesFields[] = {{"hmc_fn_id", 2, 0, 6}};
constexpr Row kFpmFields[] = {{"hmc_fn_id", 2, 0, 8}, {"buffer_pa", 4, 0, 64}};
// sd_buffer_pa and hmc_fn_id overlap on purpose in qword 2: the function number takes the low six
// bits of the address, and ProgramSds masks them off before it reads the buffer.
constexpr Row kSegmentDescriptorFields[] = {
    {"cmd0", 0, 0, 32}, {"data0", 1, 0, 64}, {"sd_buffer_pa", 2, 0, 64}, {"hmc_fn_id", 2, 0, 6},
    {"cmd1", 4, 0, 32}, {"cmd1_marked", 4, 63, 1}, {"data1", 5, 0, 64}, {"cmd2", 6, 0, 32},
    {"cmd2_marked", 6, 63, 1}, {"data2", 7, 0, 64}, {"buffered", 3, 0, 4}};
// Object sizes the engine fixes whatever the query says.
constexpr std::pair<uint32_t, uint64_t> kFixedSizes[] = {
    {kKindApbvt, 8192}, {kKindXffl, 4}, {kKindQ1fl, 4}, {kKindPble, 8}};
constexpr Row kVfBackingPageFields[] = {{"pd_entry_cnt", 2, 0, 10}, {"first_pd_index", 2, 16, 9},
                                        {"sd_index", 2, 32, 12}, {"pd_pl_pba", 4, 0, 64},
                                        {"inv_pd_ent", 3, 62, 1}};


}  // namespace

// Defines the registers and hooks the engine's reactions to writes. The hooks capture this, so the
// object must stay where it is and outlive any write to these registers.
T401Rdma::T401Rdma(DeviceModel& model, RegisterFile& registers, uint8_t function,
                   const Registers& offsets)
    : model_(model), registers_(registers), function_(function), offsets_(offsets) {
  registers_.Define({.offset = kEnable, .reset = kEnabled});
  // The high half has no hook: the write of the low half acts, and it takes whatever the high half
  // holds then, so software must write the high half first.
  registers_.Define({.offset = offsets_.contextHigh});
  registers_.Define({.offset = offsets_.contextLow});
  registers_.OnWrite(offsets_.contextLow,
                     [this](uint64_t, uint32_t, uint32_t written) { ContextWritten(written); });
  // Software cannot write these three; the model sets them with Poke.
  for (const uint64_t offset : {offsets_.status, offsets_.tail, offsets_.error})
    registers_.Define({.offset = offset, .writable = 0});
  registers_.Define({.offset = offsets_.doorbell});
  // The value written is ignored. RunNext finds new work by the valid bits in the ring, so one
  // ring can start several commands.
  registers_.OnWrite(offsets_.doorbell, [this](uint64_t, uint32_t, uint32_t) { Ring(); });
  registers_.Define({.offset = offsets_.cqArm});
  registers_.OnWrite(offsets_.cqArm,
                     [this](uint64_t, uint32_t, uint32_t written) { Armed(written); });
  registers_.Define({.offset = kCqArmDoorbell});
  registers_.OnWrite(kCqArmDoorbell,
                     [this](uint64_t, uint32_t, uint32_t written) { Armed(written); });
  for (const uint64_t offset : {kSendDoorbell, kPushDoorbell}) {
    registers_.Define({.offset = offset});
    registers_.OnWrite(offset,
                       [this](uint64_t, uint32_t, uint32_t written) { SendDoorbell(written); });
  }
  registers_.Define({.offset = offsets_.cqAcknowledge});
  // Acknowledgements are logged in the order they arrive and change no CQ.
  registers_.OnWrite(offsets_.cqAcknowledge, [this](uint64_t, uint32_t, uint32_t written) {
    acknowledged_.push_back(written);
  });
  registers_.Define({.offset = offsets_.aeqCredits});
  registers_.OnWrite(offsets_.aeqCredits, [this](uint64_t, uint32_t, uint32_t written) {
    if (!aeq_) return;
    // Credit is capped at the queue's size: with size 128 and credit 120, a write of 16 gives 128.
    // Events that were waiting then get their chance.
    aeq_->credit = std::min(aeq_->size, aeq_->credit + written);
    DeliverEvents();
  });
  // The PF's invalidation register is the LAN cache's too: bit 15 names
  // the engine's table.
  registers_.PrependOnWrite(kPdInvalidatePf, [this](uint64_t, uint32_t, uint32_t written) {
    if ((written & kPdInvalidateEngine) != 0) InvalidatePd(function_, written);
  });
  // The register of HMC function n is at kPdInvalidateVf + 4n, counted from function 0 although
  // the loop starts at the first VF function. The hook copies the number, since the loop variable
  // is gone when a write comes.
  for (uint32_t hmcFunction = kFirstVfFunction; hmcFunction < kHmcFunctions; ++hmcFunction) {
    const uint64_t offset = kPdInvalidateVf + 4 * uint64_t{hmcFunction};
    registers_.Define({.offset = offset});
    registers_.OnWrite(offset, [this, hmcFunction](uint64_t, uint32_t, uint32_t written) {
      InvalidatePd(hmcFunction, written);
    });
  }
  for (unsigned index = 0; index < kCounters32.size(); ++index)
    registers_.Define({.offset = CounterOffset(false, index)});
  // A 64-bit counter takes two neighbouring 32-bit registers, four bytes apart, so both are
  // defined.
  for (unsigned index = 0; index < kCounters64.size(); ++index) {
    registers_.Define({.offset = CounterOffset(true, index)});
    registers_.Define({.offset = CounterOffset(true, index) + 4});
  }
}

// Finds the row that ties an opcode to its fields and its handler, or null for an opcode not in
// the table, which RunNext answers with kUnknownOpcode. The table is static, so the pointer stays
// good after the return. A new command needs a row here, a field table and a handler.
const T401Rdma::OpcodeRow* T401Rdma::FindOpcode(uint8_t opcode) {
  static constexpr OpcodeRow kOpcodes[] = {
      {kQpCreate, kQpCreateFields, &T401Rdma::CreateQp},
      {kQpModify, kQpModifyFields, &T401Rdma::ModifyQp},
      {kQpDestroy, kQpDestroyFields, &T401Rdma::DestroyQp},
      {kCqCreate, kCqCreateFields, &T401Rdma::CreateCq},
      {kCqModify, kCqCreateFields, &T401Rdma::ModifyCq},
      {kCqDestroy, kCqDestroyFields, &T401Rdma::DestroyCq},
      {kStagAllocate, kStagAllocateFields, &T401Rdma::AllocateStag},
      {kMrRegister, kMrRegisterFields, &T401Rdma::RegisterMr},
      {kStagQuery, kStagQueryFields, &T401Rdma::QueryStag},
      {kMrRegisterShared, kMrSharedFields, &T401Rdma::RegisterShared},
      {kStagDeallocate, kStagDeallocateFields, &T401Rdma::DeallocateStag},
      {kLocalMacManage, kLocalMacFields, &T401Rdma::ManageLocalMac},
      {kArpManage, kArpFields, &T401Rdma::ManageArp},
      {kVfPbleBackingPages, kVfBackingPageFields, &T401Rdma::Recorded},
      {kPushPageManage, kPushPageFields, &T401Rdma::ManagePushPage},
      {kQpUploadContext, kQpUploadFields, &T401Rdma::UploadQp},
      {kLocalMacAllocate, {}, &T401Rdma::AllocateLocalMac},
      {kPmFunctionTable, kPmFunctionFields, &T401Rdma::ManagePmFunction},
      {kCeqCreate, kCeqCreateFields, &T401Rdma::CreateCeq},
      {kCeqDestroy, kCeqDestroyFields, &T401Rdma::DestroyCeq},
      {kAeqCreate, kAeqCreateFields, &T401Rdma::CreateAeq},
      {kAeqDestroy, kAeqDestroyFields, &T401Rdma::DestroyAeq},
      {kSegmentDescriptors, kSegmentDescriptorFields, &T401Rdma::ProgramSds},
      {kFpmQuery, kFpmFields, &T401Rdma::QueryFpm},
      {kFpmCommit, kFpmFields, &T401Rdma::CommitFpm},
      {kQpFlush, kQpFlushFields, &T401Rdma::FlushQp},
      {kApbvtManage, kApbvtFields, &T401Rdma::ManageApbvt},
      {kNop, {}, &T401Rdma::Recorded},
      {kQuadHashManage, kQuadHashFields, &T401Rdma::ManageQuadHash},
      {kQpSuspend, kQpSuspendFields, &T401Rdma::SuspendQp},
      {kQpResume, kQpResumeFields, &T401Rdma::ResumeQp},
      {kStaticHmcPages, kStaticPagesFields, &T401Rdma::StaticPages},
      {kResourceProfile, kResourceProfileFields, &T401Rdma::SetResourceProfile},
  };
  const auto row = std::find_if(std::begin(kOpcodes), std::end(kOpcodes),
                                [&](const OpcodeRow& each) { return each.opcode == opcode; });
  return row == std::end(kOpcodes) ? nullptr : row;
}

// Puts the queue state and the object tables back to their start. The registers are left to the
// caller. The injected failures, delays, grants, FPM values and the command log are not touched,
// so what a test sets up before bring-up still holds after it.
void T401Rdma::Reset() {
  cqpUp_ = false;
  running_ = false;
  tail_ = 0;
  // The first lap expects the valid bit to be set, so a zeroed ring reads as empty.
  pass_ = true;
  cqs_.clear();
  controlCq_.reset();
  ceqs_.clear();
  aeq_.reset();
  qps_.clear();
  stags_.clear();
  arp_.clear();
  localMacs_ = {};
  apbvt_.clear();
  quadHashes_.clear();
  pushPages_.clear();
  pmFunctions_.clear();
  resourceProfile_.reset();
  staticPages_.clear();
  // The limits are the maxima again until the next CommitFpm for this function.
  counts_ = kFpmMaxima;
  hmc_.clear();
  sds_.clear();
  pdCache_.clear();
  waiting_.clear();
  events_.clear();
  qpFailures_.clear();
  stalledQps_.clear();
}

// Changes the enable bit alone and keeps the register's other bits. ContextWritten looks at the
// bit when a context address is written, so clearing it does not stop a queue that is already up.
void T401Rdma::SetEnabled(bool enabled) {
  registers_.Poke(kEnable, (registers_.Peek(kEnable) & ~kEnabled) | (enabled ? kEnabled : 0));
}

// The shift binds tighter than the mask, so a size too large for the field loses its high bits
// instead of spilling into the bits beside it.
void T401Rdma::SetDoorbellSize(uint32_t size) {
  registers_.Poke(kDoorbellConfig, (registers_.Peek(kDoorbellConfig) & ~kDoorbellSizeMask) |
                                       (size << kDoorbellSizeShift & kDoorbellSizeMask));
}

// ORs the error bit in beside the tail index, which stays readable, and replaces the codes of any
// earlier error.
void T401Rdma::SetError(uint32_t codes) {
  registers_.Poke(offsets_.tail, registers_.Peek(offsets_.tail) | kTailError);
  registers_.Poke(offsets_.error, codes);
}

// Makes RunNext answer this opcode with the codes instead of running its handler. A count of 2
// fails two commands and then lets the third run; a count of 0 does not run out. A second call for
// the same opcode replaces the first.
void T401Rdma::FailOpcode(uint8_t opcode, uint32_t codes, uint32_t count) {
  failures_[opcode] = {codes, count};
}

// A non-zero low address brings the CQP up from its host context; zero takes
// it down and forgets its queues.
void T401Rdma::ContextWritten(uint32_t low) {
  if (low == 0) {
    // With neverDown_ set the write has no effect, so the status register goes on showing the
    // queue as up.
    if (neverDown_) return;
    Reset();
    // Reset works on the members, so the registers that software polls are cleared here.
    for (const uint64_t offset : {offsets_.status, offsets_.tail, offsets_.error})
      registers_.Poke(offset, 0);
    return;
  }
  // A disabled engine ignores the address without reporting an error, so the status stays as it
  // was.
  if ((registers_.Peek(kEnable) & kEnabled) == 0 || neverUp_) return;
  const uint64_t address = uint64_t{registers_.Peek(offsets_.contextHigh)} << 32 | low;
  std::array<uint8_t, 64> context{};
  // If the context cannot be read, the code becomes 0 and the array stays zero, so the check below
  // reports it as a bad context.
  const uint32_t code = Read(address, context)
                            ? static_cast<uint32_t>(Qword(context, 0) >> kSizeCodeShift &
                                                    kSizeCodeMask)
                            : 0;
  const uint64_t ring = Qword(context, 1);
  // This comes before Reset, so a bad context leaves a queue that was already up, with its tables,
  // as it was.
  if (code == 0 || code > kMaxSizeCode || ring == 0) {
    registers_.Poke(offsets_.error, kBadContext);
    return;
  }
  Reset();
  sizeCode_ = code;
  ringPa_ = ring;
  // Qword 3 of the context is handed back in qword 1 of the completions, unless foreign_ replaces
  // it.
  completionContext_ = Qword(context, 3);
  // The queue is up only after this delay, and Ring ignores doorbells until then. Nothing is
  // fetched when the time is over, so software has to wait for status 1 and then ring.
  model_.machine().clock().ScheduleAfter(kCqpUpNanoseconds, [this] {
    // Looked at again because neverUp_ may have been set during the delay.
    if (neverUp_) return;
    cqpUp_ = true;
    registers_.Poke(offsets_.tail, 0);
    registers_.Poke(offsets_.status, 1);
  });
}

void T401Rdma::Ring() {
  // A ring during a command can be dropped, because RunNext looks at the next WQE itself when the
  // command ends.
  if (!cqpUp_ || running_) return;
  RunNext();
}

// Takes the WQE at the tail when its valid bit matches the pass and runs it
// after its opcode's time.
void T401Rdma::RunNext() {
  // Cleared first, so that each early return below leaves the engine idle and the next Ring can
  // start it.
  running_ = false;
  if (!cqpUp_ || stalled_) return;
  Wqe wqe{};
  std::array<uint8_t, 64> bytes{};
  // WQEs are 64 bytes, so tail 5 is read at ring + 320.
  if (!Read(ringPa_ + 64 * uint64_t{tail_}, bytes)) return;
  for (size_t index = 0; index < wqe.size(); ++index) wqe[index] = Qword(bytes, index);
  // The expected valid bit flips on each wrap. If the ring had 4 entries, WQEs 0-3 would run with
  // the bit set; back at 0 the engine wants it clear, so the old WQE there does not match and the
  // engine stops until software writes a new one.
  if (((wqe[3] & kValid) != 0) != pass_) return;
  running_ = true;
  const auto opcode = static_cast<uint8_t>(wqe[3] >> kOpcodeShift & kOpcodeMask);
  const auto delay = delays_.find(opcode);
  // The WQE is copied into the callback, so what software writes to the ring during the delay does
  // not change this command. An opcode without an entry in delays_ takes kCommandNanoseconds.
  model_.machine().clock().ScheduleAfter(
      delay == delays_.end() ? kCommandNanoseconds : delay->second, [this, wqe, opcode] {
        // If the queue was taken down meanwhile, the command is dropped with no effect, log entry
        // or completion.
        if (!cqpUp_) return;
        const OpcodeRow* row = FindOpcode(opcode);
        T401Command command;
        command.opcode = opcode;
        command.wqe = tail_;
        // Each field is shifted down and masked to its width: ceq_id (first bit 24, width 7) in
        // 0x05000000 gives 5. Width 64 gets an all-ones mask, because shifting a 64-bit value by
        // 64 is undefined. An unknown opcode has no row and so logs no fields.
        if (row != nullptr)
          for (const CommandField& field : row->fields)
            command.fields[field.name] =
                wqe[field.qword] >> field.first &
                (field.width >= 64 ? ~uint64_t{0} : (uint64_t{1} << field.width) - 1);
        Completion completion;
        const auto failure = failures_.find(opcode);
        // An injected failure comes before the lookup result and the handler, so the command
        // leaves the engine's tables as they were.
        if (failure != failures_.end()) {
          completion = {.codes = failure->second.codes, .error = true};
          if (failure->second.count == 1) failures_.erase(failure);
          else if (failure->second.count > 1) --failure->second.count;
        } else if (row == nullptr) {
          completion = {.codes = kUnknownOpcode, .error = true};
        } else {
          completion = (this->*row->run)(command);
        }
        command.opReturn = completion.opReturn;
        command.codes = completion.codes;
        command.error = completion.error;
        // Logged after the handler, so the entry holds the result too, and refused commands are in
        // the log like the others.
        commands_.push_back(std::move(command));
        // The tail still names this WQE; Finish moves it on, so the index must be taken before.
        completion.wqe = tail_;
        completion.opcode = opcode;
        Finish(completion);
        // Goes on to the next WQE without a doorbell, until one does not match the pass.
        RunNext();
      });
}

// The tail moves past the WQE and its error bit tells of this command: set
// with the codes after an error, clear after a success (the error register
// keeps the last error's codes). The completion goes to the control CQ when
// there is one.
void T401Rdma::Finish(const Completion& completion) {
  model_.Record(kCommandKind, function_, completion.opcode, completion.codes, completion.wqe,
                completion.error);
  tail_ = (tail_ + 1) % RingSize();
  // Must flip together with the wrap, since RunNext compares the valid bit with it.
  if (tail_ == 0) pass_ = !pass_;
  // Poking the bare index also clears the error bit, so SetError has to come after this line.
  registers_.Poke(offsets_.tail, tail_);
  if (completion.error) SetError(completion.codes);
  // Asked after the handler has run, so the command that creates the control CQ already posts its
  // own completion there, and the one that destroys it posts none.
  if (!controlCq_) return;
  waiting_.push_back(completion);
  DeliverCompletions();
}

// Completions wait while the control CQ is full by its shadow head; the
// engine looks again every kRetryNanoseconds.
void T401Rdma::DeliverCompletions() {
  // Stops at the first completion that does not go in, so they reach software in the order the
  // commands ran.
  while (!waiting_.empty() && controlCq_ && WriteCompletion(waiting_.front()))
    waiting_.pop_front();
  // One timer at a time: later completions join the queue and the retry already scheduled takes
  // them along.
  if (waiting_.empty() || !controlCq_ || retryScheduled_) return;
  retryScheduled_ = true;
  model_.machine().clock().ScheduleAfter(kRetryNanoseconds, [this] {
    retryScheduled_ = false;
    DeliverCompletions();
  });
}

// Writes one 32-byte entry and moves the CQ on. It answers false when the CQ is full or host
// memory cannot be reached, before any change to the CQ, so the same completion can be tried
// again.
bool T401Rdma::WriteCompletion(const Completion& completion) {
  // controlCq_ must name a CQ in the table, or at() throws. CreateCq sets it after the insert, and
  // DestroyCq clears it along with the CQ.
  Cq& cq = cqs_.at(*controlCq_);
  std::array<uint8_t, 8> shadow{};
  if (!Read(cq.shadowPa, shadow)) return false;
  const uint64_t head = Qword(shadow, 0);
  // One slot stays empty, to tell full from empty: with size 4 and head 0, next stops at 3,
  // because (3 + 1) % 4 is 0. The size is not zero here, as CreateCq and ModifyCq refuse that.
  if ((cq.next + 1) % cq.size == head % cq.size) return false;
  // Qword 2 takes the low 32 bits of the handler's answer. Qword 3 holds the codes at the bottom,
  // the WQE index from bit 32, the error bit, and a valid bit that follows the CQ's pass, so
  // software can tell a new entry from last lap's.
  const std::array<uint64_t, 4> entry = {
      0, foreign_.value_or(completionContext_), completion.opReturn & 0xFFFFFFFF,
      uint64_t{completion.codes} | uint64_t{completion.wqe} << 32 |
          uint64_t{completion.error} << kErrorBit | (cq.pass ? kValid : 0)};
  std::array<uint8_t, 32> bytes{};
  std::memcpy(bytes.data(), entry.data(), bytes.size());
  // The stride may be 64, but an entry is still 32 bytes; the rest of the slot is left alone.
  if (!Write(cq.pa + uint64_t{cq.next} * cq.stride, bytes)) return false;
  cq.next = (cq.next + 1) % cq.size;
  if (cq.next == 0) cq.pass = !cq.pass;
  // Comes after the write, so the entry is in memory before software can hear of it.
  Notify(cq);
  return true;
}

// The value written to the register is the CQ's id; the kind of event wanted is read from the
// shadow area in host memory. An id with no CQ is ignored.
void T401Rdma::Armed(uint32_t id) {
  const auto cq = cqs_.find(id);
  if (cq == cqs_.end()) return;
  std::array<uint8_t, 8> word{};
  const bool read = Read(cq->second.shadowPa + kArmWordOffset, word);
  // Both flags are set anew on each arm. If the word cannot be read, the CQ ends up not armed.
  cq->second.armed = read && (Qword(word, 0) & kArmRequest) != 0;
  cq->second.armedSolicited = read && (Qword(word, 0) & kArmSolicited) != 0;
}

// A name missing from the opcode's table reads as 0, the same as a cleared field, so a misspelt
// name shows no error.
uint64_t T401Command::Field(std::string_view name) const {
  const auto field = fields.find(name);
  return field == fields.end() ? 0 : field->second;
}

// Null when there is no such QP. The pointer leads into the table itself, so do not keep it across
// DestroyQp or Reset.
const T401Rdma::Qp* T401Rdma::qp(uint32_t id) const {
  const auto found = qps_.find(id);
  return found == qps_.end() ? nullptr : &found->second;
}

const T401Stag* T401Rdma::stag(uint32_t index) const {
  const auto found = stags_.find(index);
  return found == stags_.end() ? nullptr : &found->second;
}

std::optional<uint64_t> T401Rdma::ArpEntry(uint32_t index) const {
  const auto found = arp_.find(index);
  if (found == arp_.end()) return std::nullopt;
  return found->second;
}

std::optional<uint16_t> T401Rdma::PushPage(uint32_t index) const {
  const auto found = pushPages_.find(index);
  if (found == pushPages_.end()) return std::nullopt;
  return found->second;
}

std::optional<uint32_t> T401Rdma::PmFunction(uint32_t function) const {
  const auto found = pmFunctions_.find(function);
  if (found == pmFunctions_.end()) return std::nullopt;
  return found->second;
}

// Gives the refusal code, or nothing when the id may be created. Ids run from 0 to count - 1. The
// range is checked on the full 64 bits before the id is narrowed to the map's key, so a large id
// cannot wrap onto a small one.
template <typename Map>
std::optional<uint32_t> T401Rdma::Creatable(const Map& map, uint64_t id, uint64_t count) {
  if (id >= count) return kOutOfRange;
  if (map.count(static_cast<typename Map::key_type>(id)) != 0) return kDuplicate;
  return std::nullopt;
}

// A QP loads its host context; with a TCP context it takes a reference on
// the local MAC entry the context names (qword 3 bits 16-22).
T401Rdma::Completion T401Rdma::CreateQp(const T401Command& command) {
  const uint64_t id = command.Field("qp_id");
  // Id 0 cannot be created by command, whatever the limit is.
  if (id == 0) return Refused(kOutOfRange);
  if (const auto refused = Creatable(qps_, id, counts_.qps)) return Refused(*refused);
  if (const auto refused = Unplaced(kKindQp, id)) return Refused(*refused);
  Qp qp;
  qp.type = static_cast<uint8_t>(command.Field("qp_type"));
  qp.state = static_cast<uint8_t>(command.Field("next_iwarp_state"));
  qp.hostContext = command.Field("host_ctx_pa");
  qp.shadowArea = command.Field("shadow_area_pa");
  // The refusals come before the MAC reference and the insert, so a refused create leaves neither
  // a half-made QP nor a stray reference.
  if (!Read(qp.hostContext, qp.context)) return Refused(kBadContext);
  LoadQp(qp);
  if (command.Field("tcp_ctx_valid") != 0) {
    // Seven bits can name 0-127, so the index is checked against the table. A context that names
    // an entry outside it or one not allocated still makes a QP, but without a reference.
    const uint32_t mac = Qword(qp.context, 3) >> 16 & 0x7F;
    if (mac < localMacs_.size() && localMacs_[mac].allocated) {
      ++localMacs_[mac].references;
      // Remembered so that DestroyQp gives back the same reference.
      qp.localMac = mac;
    }
  }
  qps_[static_cast<uint32_t>(id)] = qp;
  return {};
}

T401Rdma::Completion T401Rdma::ModifyQp(const T401Command& command) {
  const auto found = qps_.find(static_cast<uint32_t>(command.Field("qp_id")));
  if (found == qps_.end()) return Refused(kNoSuchObject);
  Qp& qp = found->second;
  if (!Read(command.Field("host_ctx_pa"), qp.context)) return Refused(kBadContext);
  qp.hostContext = command.Field("host_ctx_pa");
  // The state is taken from each modify command, so one that leaves the field at zero sets state
  // 0.
  qp.state = static_cast<uint8_t>(command.Field("next_iwarp_state"));
  return {};
}

T401Rdma::Completion T401Rdma::DestroyQp(const T401Command& command) {
  const auto found = qps_.find(static_cast<uint32_t>(command.Field("qp_id")));
  if (found == qps_.end()) return Refused(kNoSuchObject);
  // localMac is empty if the entry was deleted under the QP, so the count is not lowered for an
  // entry that no longer counts this QP.
  if (found->second.localMac) --localMacs_[*found->second.localMac].references;
  // Stalls and failures set for this id go with the QP, so a later QP with the same id starts
  // without them. The iterator is still needed here, so the erase of the QP comes last.
  stalledQps_.erase(found->first);
  qpFailures_.erase(found->first);
  qps_.erase(found);
  return {};
}

// Writes the QP's context, as the engine holds it, to the buffer.
T401Rdma::Completion T401Rdma::UploadQp(const T401Command& command) {
  const auto found = qps_.find(static_cast<uint32_t>(command.Field("qp_id")));
  if (found == qps_.end()) return Refused(kNoSuchObject);
  if (!Write(command.Field("buf_pa"), found->second.context)) return Refused(kBadContext);
  return {};
}

T401Rdma::Completion T401Rdma::FlushQp(const T401Command& command) {
  const auto found = qps_.find(static_cast<uint32_t>(command.Field("qp_id")));
  if (found == qps_.end()) return Refused(kNoSuchObject);
  // The marks are ORed in: a flush of the SQ after one of the RQ leaves both marked.
  found->second.sqFlushed |= command.Field("sq") != 0;
  found->second.rqFlushed |= command.Field("rq") != 0;
  return {};
}

T401Rdma::Completion T401Rdma::SuspendQp(const T401Command& command) {
  const auto found = qps_.find(static_cast<uint32_t>(command.Field("qp_id")));
  if (found == qps_.end()) return Refused(kNoSuchObject);
  found->second.suspended = true;
  return {};
}

T401Rdma::Completion T401Rdma::ResumeQp(const T401Command& command) {
  const auto found = qps_.find(static_cast<uint32_t>(command.Field("qp_id")));
  if (found == qps_.end()) return Refused(kNoSuchObject);
  found->second.suspended = false;
  // The resume also gives the QP its queue set handle, so a suspend and a resume can move it to
  // another one.
  found->second.qsHandle = static_cast<uint16_t>(command.Field("qs_handle"));
  return {};
}

// The first CQ with id 0 is the control CQ; it may name its event queue
// before that queue exists, every other CQ names one the engine holds.
T401Rdma::Completion T401Rdma::CreateCq(const T401Command& command) {
  const uint64_t id = command.Field("cq_id");
  const auto size = static_cast<uint32_t>(command.Field("cq_size"));
  if (const auto refused = Creatable(cqs_, id, counts_.cqs)) return Refused(*refused);
  if (size == 0) return Refused(kBadContext);
  if (const auto refused = Unplaced(kKindCq, id)) return Refused(*refused);
  // Settled before the insert, because the event queue check below lets the control CQ through.
  const bool control = !controlCq_ && id == 0;
  Cq cq;
  cq.context = command.Field("cq_context");
  cq.pa = command.Field("cq_pa");
  cq.shadowPa = command.Field("shadow_area_pa");
  cq.size = size;
  // The header flag spreads the 32-byte entries over 64-byte slots.
  cq.stride = command.Field("avoid_mem_cflct") != 0 ? 64 : 32;
  if (command.Field("ceq_id_valid") != 0) {
    cq.ceq = static_cast<uint32_t>(command.Field("ceq_id"));
    if (!control && ceqs_.count(*cq.ceq) == 0) return Refused(kNoSuchCeq);
  }
  cqs_[static_cast<uint32_t>(id)] = cq;
  if (control) controlCq_ = static_cast<uint32_t>(id);
  return {};
}

// A resize takes the new size and ring; the event queue follows the
// header.
T401Rdma::Completion T401Rdma::ModifyCq(const T401Command& command) {
  const auto found = cqs_.find(static_cast<uint32_t>(command.Field("cq_id")));
  if (found == cqs_.end()) return Refused(kNoSuchObject);
  // The new event queue is checked before the CQ is touched, so a refusal leaves the CQ as it was.
  std::optional<uint32_t> ceq;
  if (command.Field("ceq_id_valid") != 0) {
    ceq = static_cast<uint32_t>(command.Field("ceq_id"));
    if (ceqs_.count(*ceq) == 0) return Refused(kNoSuchCeq);
  }
  Cq& cq = found->second;
  if (command.Field("cq_resize") != 0) {
    const auto size = static_cast<uint32_t>(command.Field("cq_size"));
    if (size == 0) return Refused(kBadContext);
    cq.size = size;
    cq.pa = command.Field("cq_pa");
    // The new ring is filled from its start with the valid bit set, as after a create.
    cq.next = 0;
    cq.pass = true;
  }
  // Assigned with or without a resize: a modify command without ceq_id_valid takes the CQ's event
  // queue away.
  cq.ceq = ceq;
  return {};
}

T401Rdma::Completion T401Rdma::DestroyCq(const T401Command& command) {
  const auto id = static_cast<uint32_t>(command.Field("cq_id"));
  if (cqs_.erase(id) == 0) return Refused(kNoSuchObject);
  if (controlCq_ == id) {
    controlCq_.reset();
    // Completions still waiting for room have no queue to go to and are dropped.
    waiting_.clear();
  }
  return {};
}

T401Rdma::Completion T401Rdma::CreateCeq(const T401Command& command) {
  const auto id = static_cast<uint32_t>(command.Field("ceq_id"));
  const auto size = static_cast<uint32_t>(command.Field("elem_cnt"));
  // Event queues are checked for duplicates but not against counts_ or the memory layout; their
  // ring is the address in the command.
  if (ceqs_.count(id) != 0) return Refused(kDuplicate);
  if (size == 0) return Refused(kBadContext);
  ceqs_[id] = {.pa = command.Field("ceq_elem_pa"), .size = size};
  return {};
}

T401Rdma::Completion T401Rdma::DestroyCeq(const T401Command& command) {
  if (ceqs_.erase(static_cast<uint32_t>(command.Field("ceq_id"))) == 0)
    return Refused(kNoSuchObject);
  return {};
}

T401Rdma::Completion T401Rdma::CreateAeq(const T401Command& command) {
  const auto size = static_cast<uint32_t>(command.Field("elem_cnt"));
  if (aeq_) return Refused(kDuplicate);
  if (size == 0) return Refused(kBadContext);
  // The new queue is empty, so it starts with credit for its full size. DeliverEvents follows at
  // once for events that were waiting for a queue.
  aeq_ = EventQueue{.pa = command.Field("aeq_elem_pa"), .size = size, .credit = size};
  DeliverEvents();
  return {};
}

T401Rdma::Completion T401Rdma::DestroyAeq(const T401Command&) {
  if (!aeq_) return Refused(kNoSuchObject);
  aeq_.reset();
  return {};
}

// Allocation makes a region (bit 43) or a window that is not registered.
T401Rdma::Completion T401Rdma::AllocateStag(const T401Command& command) {
  const uint64_t index = command.Field("stag_idx");
  if (const auto refused = Creatable(stags_, index, counts_.stags)) return Refused(*refused);
  if (const auto refused = Unplaced(kKindMr, index)) return Refused(*refused);
  // The members not named here, among them registered, key and address, keep their defaults until
  // RegisterMr fills them.
  stags_[static_cast<uint32_t>(index)] = {
      .region = command.Field("mr") != 0,
      .pd = static_cast<uint16_t>(command.Field("pd_id")),
      .access = static_cast<uint8_t>(command.Field("access_rights")),
      .chunkSize = static_cast<uint8_t>(command.Field("chunk_size")),
      .length = command.Field("total_len")};
  return {};
}

// Registers a fresh index or a region allocated before; the region keeps
// its bus address, or its first PBLE index when it has a chunk size.
T401Rdma::Completion T401Rdma::RegisterMr(const T401Command& command) {
  const uint64_t index = command.Field("stag_idx");
  if (index >= counts_.stags) return Refused(kOutOfRange);
  const auto found = stags_.find(static_cast<uint32_t>(index));
  // Creatable does not fit here, since an index that was allocated as a region is welcome. After
  // an allocate of region 5, the first register of 5 succeeds and a second is refused as a
  // duplicate; a window is refused at once.
  if (found != stags_.end() && (found->second.registered || !found->second.region))
    return Refused(kDuplicate);
  if (const auto refused = Unplaced(kKindMr, index)) return Refused(*refused);
  const auto chunk = static_cast<uint8_t>(command.Field("chunk_size"));
  // A region with a chunk size finds its pages through PBLEs, so the first one must be readable.
  // Without a committed layout for this function there is nothing to look it up in, and the check
  // is skipped.
  if (chunk != 0 && hmc_.count(function_) != 0 &&
      !ReadPble(function_, command.Field("first_pm_pbl_index")))
    return Refused(kNotBacked);
  // Replaces the whole entry, so the PD, rights and length given at allocation yield to those of
  // this command.
  stags_[static_cast<uint32_t>(index)] = {
      .region = true,
      .registered = true,
      .vaBased = command.Field("va_based") != 0,
      .pd = static_cast<uint16_t>(command.Field("pd_id")),
      .access = static_cast<uint8_t>(command.Field("access_rights")),
      .key = static_cast<uint8_t>(command.Field("stag_key")),
      .chunkSize = chunk,
      .length = command.Field("total_len"),
      .address = chunk != 0 ? command.Field("first_pm_pbl_index") : command.Field("reg_addr_pa"),
      .va = command.Field("va_or_fbo")};
  return {};
}

// A shared region takes its parent's memory under its own index and rights.
T401Rdma::Completion T401Rdma::RegisterShared(const T401Command& command) {
  const auto parent = stags_.find(static_cast<uint32_t>(command.Field("parent_stag_idx")));
  if (parent == stags_.end() || !parent->second.registered) return Refused(kNoSuchObject);
  const uint64_t index = command.Field("new_stag_idx");
  if (const auto refused = Creatable(stags_, index, counts_.stags)) return Refused(*refused);
  if (const auto refused = Unplaced(kKindMr, index)) return Refused(*refused);
  // The copy brings the parent's length, chunk size, address and registered mark; the lines below
  // replace what belongs to the new index. Later changes to the parent do not reach the copy.
  T401Stag stag = parent->second;
  stag.vaBased = command.Field("va_based") != 0;
  stag.pd = static_cast<uint16_t>(command.Field("pd_id"));
  stag.access = static_cast<uint8_t>(command.Field("access_rights"));
  stag.key = static_cast<uint8_t>(command.Field("new_stag_key"));
  stag.va = command.Field("va");
  stags_[static_cast<uint32_t>(index)] = stag;
  return {};
}

T401Rdma::Completion T401Rdma::DeallocateStag(const T401Command& command) {
  if (stags_.erase(static_cast<uint32_t>(command.Field("stag_idx"))) == 0)
    return Refused(kNoSuchObject);
  return {};
}

// Answers whether the index exists, by success or error; nothing about the entry is returned.
T401Rdma::Completion T401Rdma::QueryStag(const T401Command& command) {
  if (stags_.count(static_cast<uint32_t>(command.Field("stag_idx"))) == 0)
    return Refused(kNoSuchObject);
  return {};
}

// Bit 42 adds (or replaces) an entry, bit 44 queries one, neither deletes.
T401Rdma::Completion T401Rdma::ManageArp(const T401Command& command) {
  const auto index = static_cast<uint32_t>(command.Field("arp_index"));
  if (index >= counts_.arpEntries) return Refused(kOutOfRange);
  // An add wins when the query bit is set too.
  if (command.Field("add") != 0) {
    arp_[index] = command.Field("mac_addr");
    return {};
  }
  if (arp_.count(index) == 0) return Refused(kNoSuchObject);
  if (command.Field("query") == 0) arp_.erase(index);
  return {};
}

// Answers the lowest free entry.
T401Rdma::Completion T401Rdma::AllocateLocalMac(const T401Command&) {
  const auto free = std::find_if(localMacs_.begin(), localMacs_.end(),
                                 [](const LocalMac& entry) { return !entry.allocated; });
  if (free == localMacs_.end()) return Refused(kTableFull);
  free->allocated = true;
  // The index goes back to software in qword 2 of the completion.
  return {.opReturn = static_cast<uint64_t>(free - localMacs_.begin())};
}

// Bit 62 deletes: refused while QPs use the entry, unless bit 61 says to
// ignore them.
T401Rdma::Completion T401Rdma::ManageLocalMac(const T401Command& command) {
  // The six-bit field keeps the index in 0-63. It is used directly, so the table must have at
  // least 64 entries.
  LocalMac& entry = localMacs_[command.Field("entry_idx")];
  if (!entry.allocated) return Refused(kNoSuchObject);
  if (command.Field("delete") == 0) {
    entry.mac = command.Field("mac_addr");
    return {};
  }
  if (entry.references != 0 && command.Field("ignore_ref_count") == 0) return Refused(kInUse);
  // Clears the address, the reference count and the allocated mark together, so the entry is free
  // for AllocateLocalMac.
  entry = {};
  // QPs that used the entry forget it. Otherwise their DestroyQp would lower the count of an entry
  // that may have a new owner by then.
  for (auto& [id, qp] : qps_)
    if (qp.localMac == command.Field("entry_idx")) qp.localMac.reset();
  return {};
}

// The table is a bit per port: an add sets the port's bit, a removal clears
// it, whatever it was before.
T401Rdma::Completion T401Rdma::ManageApbvt(const T401Command& command) {
  const auto port = static_cast<uint16_t>(command.Field("port"));
  if (command.Field("add") != 0)
    apbvt_.insert(port);
  else
    apbvt_.erase(port);
  return {};
}

// Entries are keyed by type, ports and addresses; an add needs a free
// one, a delete or modify an existing one.
T401Rdma::Completion T401Rdma::ManageQuadHash(const T401Command& command) {
  // VLAN and MAC are not part of the key, so two entries that differ only in those count as the
  // same one.
  const std::array<uint64_t, 7> key = {
      command.Field("entry_type"),  command.Field("dest_port"),   command.Field("src_port"),
      command.Field("dest_ip_high"), command.Field("dest_ip_low"), command.Field("src_ip_high"),
      command.Field("src_ip_low")};
  const auto found = quadHashes_.find(key);
  // The field is two bits wide: 0 deletes, 1 adds, 2 points an existing entry at another QP, and 3
  // is refused.
  switch (command.Field("manage")) {
    case 1:
      if (found != quadHashes_.end()) return Refused(kDuplicate);
      if (quadHashes_.size() >= counts_.quadHashes) return Refused(kTableFull);
      quadHashes_[key] = command.Field("qp_num");
      return {};
    case 0:
      if (found == quadHashes_.end()) return Refused(kNoSuchObject);
      quadHashes_.erase(found);
      return {};
    case 2:
      if (found == quadHashes_.end()) return Refused(kNoSuchObject);
      found->second = command.Field("qp_num");
      return {};
    default:
      return Refused(kBadContext);
  }
}

T401Rdma::Completion T401Rdma::ManagePushPage(const T401Command& command) {
  // Software picks the push page's index, unlike the local MAC entries and HMC functions, where
  // the engine picks a free one.
  const auto index = static_cast<uint32_t>(command.Field("push_idx"));
  if (command.Field("free_page") != 0)
    return pushPages_.erase(index) != 0 ? T401Rdma::Completion{} : Refused(kNoSuchObject);
  if (pushPages_.count(index) != 0) return Refused(kDuplicate);
  pushPages_[index] = static_cast<uint16_t>(command.Field("qs_handle"));
  return {};
}

// Gives the VF the lowest free HMC function and answers its number, or
// frees the function the VF holds.
T401Rdma::Completion T401Rdma::ManagePmFunction(const T401Command& command) {
  const auto vf = static_cast<uint32_t>(command.Field("vf_index"));
  // The table is keyed by HMC function, so the one a VF holds is found by searching the values. A
  // VF holds one at most, as a second request is refused.
  const auto held = std::find_if(pmFunctions_.begin(), pmFunctions_.end(),
                                 [vf](const auto& each) { return each.second == vf; });
  if (command.Field("free_pm_fcn") != 0) {
    if (held == pmFunctions_.end()) return Refused(kNoSuchObject);
    pmFunctions_.erase(held);
    return {};
  }
  if (held != pmFunctions_.end()) return Refused(kDuplicate);
  for (uint32_t function = kFirstVfFunction; function < kFunctions; ++function) {
    if (pmFunctions_.count(function) != 0) continue;
    pmFunctions_[function] = vf;
    return {.opReturn = function};
  }
  return Refused(kTableFull);
}

T401Rdma::Completion T401Rdma::SetResourceProfile(const T401Command& command) {
  resourceProfile_ = {static_cast<uint32_t>(command.Field("hmc_profile_type")),
                      static_cast<uint32_t>(command.Field("vf_num"))};
  return {};
}

T401Rdma::Completion T401Rdma::StaticPages(const T401Command& command) {
  staticPages_.insert(static_cast<uint32_t>(command.Field("hmc_fn_id")));
  return {};
}

// Commands whose fields are kept in the command log and nothing more.
T401Rdma::Completion T401Rdma::Recorded(const T401Command&) { return {}; }

// ---------------------------------------------------------------------------
// The host-memory cache.

t401rdma::FpmValues& T401Rdma::Fpm(uint32_t function) {
  // The first call for a function fills in the defaults; later ones return the same record. It is
  // a reference, so a caller can change the values that the next query reports.
  return fpm_.try_emplace(function, kDefaultFpm).first->second;
}

void T401Rdma::GrantAtMost(uint32_t kind, std::optional<uint32_t> count) {
  // An empty count lifts the cap. A kind outside the table makes at() throw.
  grants_.at(kind) = count;
}

// A function without SDs gets an empty map here, so there is always something to refer to.
const std::map<uint32_t, T401RdmaSd>& T401Rdma::Sds(uint32_t function) { return sds_[function]; }

// The query's answer: qword 0 the SDs, qwords 1-14 each kind's maximum and
// log2 size (kinds 0-4 one qword up, the APBVT kind without one), the XF
// and Q1 block sizes beside their free lists' sizes, qword 15 the rest.
T401Rdma::Completion T401Rdma::QueryFpm(const T401Command& command) {
  const FpmValues& values = Fpm(static_cast<uint32_t>(command.Field("hmc_fn_id")));
  std::array<uint64_t, 16> answer{};
  answer[0] = (values.firstSd & 0x3FFFu) | uint64_t{values.maxSds & 0x3FFFu} << 32;
  for (uint32_t kind = 0; kind < kHmcKinds; ++kind) {
    if (kind == kKindApbvt) continue;
    const FpmKind& each = values.kinds[kind];
    // Qword 0 is taken by the SDs, so kinds below the APBVT move up by one. The APBVT is skipped,
    // which lets the kinds after it use their own number. The maximum is the low half, and the
    // log2 size starts at bit 32.
    answer[kind < kKindApbvt ? kind + 1 : kind] =
        each.maxCount | uint64_t{each.log2Size & 0x3Fu} << 32;
  }
  // These two kinds report a block size where the others have a log2 size. The loop has already
  // filled both qwords, so this must come after it.
  answer[8] = (answer[8] & 0xFFFFFFFF) | uint64_t{values.xfBlock} << 32;
  answer[10] = (answer[10] & 0xFFFFFFFF) | uint64_t{values.q1Block} << 32;
  answer[15] = (values.maxCeqs & 0xFFu) | uint64_t{values.htMultiplier & 0xFu} << 16 |
               uint64_t{values.timerBucket & 0xFFFFu} << 32;
  std::array<uint8_t, sizeof answer> bytes{};
  std::memcpy(bytes.data(), answer.data(), bytes.size());
  if (!Write(command.Field("buffer_pa"), bytes)) return Refused(kBadContext);
  return {};
}

// Grants the asked counts (or the knob's fewer) and lays the kinds out in
// order, each at a 512-byte step from the function's first SD.
T401Rdma::Completion T401Rdma::CommitFpm(const T401Command& command) {
  const auto function = static_cast<uint32_t>(command.Field("hmc_fn_id"));
  std::array<uint8_t, 8 * kHmcKinds> bytes{};
  // The same buffer carries the request in and the answer out, one qword for each kind, so the
  // request has to be read whole before the answer is written.
  if (!Read(command.Field("buffer_pa"), bytes)) return Refused(kBadContext);
  const FpmValues& values = Fpm(function);
  T401RdmaHmc hmc;
  std::array<uint64_t, kHmcKinds> answer{};
  uint64_t next = uint64_t{values.firstSd} * kSdBytes;
  for (uint32_t kind = 0; kind < kHmcKinds; ++kind) {
    const auto asked = static_cast<uint32_t>(Qword(bytes, kind));
    const uint32_t granted = grants_[kind] ? std::min(asked, *grants_[kind]) : asked;
    // When the cap brings the grant to 0, the answer says 0 but the layout still keeps room for
    // the count asked for.
    hmc.count[kind] = granted != 0 ? granted : asked;
    const auto fixed = std::find_if(std::begin(kFixedSizes), std::end(kFixedSizes),
                                    [kind](const auto& each) { return each.first == kind; });
    hmc.size[kind] = fixed != std::end(kFixedSizes) ? fixed->second
                                                     : uint64_t{1} << values.kinds[kind].log2Size;
    hmc.base[kind] = next;
    // Rounds each kind's space up to the next step: 600 bytes take (600 + 511) / 512 = 2 steps, so
    // the next kind starts 1024 bytes on.
    next += (hmc.count[kind] * hmc.size[kind] + kFpmStep - 1) / kFpmStep * kFpmStep;
    // The low half is the granted count and the high half the base in steps, so a base of 1024 is
    // answered as 2.
    answer[kind] = granted | hmc.base[kind] / kFpmStep << 32;
  }
  std::memcpy(bytes.data(), answer.data(), bytes.size());
  if (!Write(command.Field("buffer_pa"), bytes)) return Refused(kBadContext);
  // Kept only once the answer has reached the buffer, so the layout in force is one that software
  // was told about.
  hmc_[function] = hmc;
  // The id limits belong to this engine's own function; a commit for another function stores its
  // layout and leaves them alone.
  if (function == function_) {
    counts_.qps = hmc.count[kKindQp];
    counts_.cqs = hmc.count[kKindCq];
    counts_.stags = hmc.count[kKindMr];
  }
  return {};
}

// Three entries in the WQE (the second and third marked by bit 63), the
// rest from the SD buffer; bit 0 of an entry's data programs the SD (bit 1:
// direct, the address above bit 11), its absence clears it.
T401Rdma::Completion T401Rdma::ProgramSds(const T401Command& command) {
  const auto function = static_cast<uint32_t>(command.Field("hmc_fn_id"));
  std::vector<std::pair<uint64_t, uint64_t>> entries = {
      {command.Field("cmd0"), command.Field("data0")}};
  if (command.Field("cmd1_marked") != 0)
    entries.emplace_back(command.Field("cmd1"), command.Field("data1"));
  if (command.Field("cmd2_marked") != 0)
    entries.emplace_back(command.Field("cmd2"), command.Field("data2"));
  const uint64_t buffered = command.Field("buffered");
  if (buffered != 0) {
    // Each buffered entry is 16 bytes, command then data. The count is four bits wide, so there
    // are 15 at most.
    std::vector<uint8_t> bytes(16 * buffered);
    if (!Read(command.Field("sd_buffer_pa") & ~uint64_t{0x3F}, bytes)) return Refused(kBadContext);
    for (size_t index = 0; index < buffered; ++index)
      entries.emplace_back(Qword(bytes, 2 * index), Qword(bytes, 2 * index + 1));
  }
  // Runs after the buffer was read, so a refused command has programmed none of its entries.
  for (const auto& [sdCommand, data] : entries) ProgramSd(function, sdCommand, data);
  return {};
}

void T401Rdma::ProgramSd(uint32_t function, uint64_t command, uint64_t data) {
  const auto index = static_cast<uint32_t>(command & 0x7FFF);
  // PDs cached under this SD came from its old mapping, so they are dropped both when the SD is
  // replaced and when it is cleared.
  std::erase_if(pdCache_, [&](const auto& each) {
    return each.first.first == function && each.first.second / kPdsPerSd == index;
  });
  if ((data & 1) == 0) {
    sds_[function].erase(index);
    return;
  }
  sds_[function][index] = {.direct = (data & 2) != 0, .address = data & ~uint64_t{0xFFF}};
}

void T401Rdma::InvalidatePd(uint32_t function, uint32_t value) {
  // Bits 0-11 name the SD and bits 16-24 the PD within it, so 0x30002 drops PD 2 * kPdsPerSd + 3.
  // A PD that is not cached is no error.
  pdCache_.erase({function, uint64_t{value & 0xFFF} * kPdsPerSd + (value >> 16 & 0x1FF)});
}

// Tells whether the object's place in the host-memory cache has memory behind it: nothing means go
// on, kNotBacked means refuse. With a base of 1024 and a size of 512, id 3 is looked up at 2560.
// Before a layout is committed for this function objects pass without backing.
std::optional<uint32_t> T401Rdma::Unplaced(uint32_t kind, uint64_t id) {
  const T401RdmaHmc* hmc = Hmc(function_);
  if (hmc == nullptr || Resolve(function_, hmc->base[kind] + id * hmc->size[kind])) return std::nullopt;
  return kNotBacked;
}

}  // namespace hwxsim
