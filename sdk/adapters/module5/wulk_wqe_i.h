// What the files of the RDMA control queue pair's commands share: the WQE
// layout and opcodes, the queue limits, the builder that writes a command's
// fields into the next WQE of the CQP's ring, and the register-wait protocol.
// Inside those files only.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "module5/wulk_ctrl.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_regs.h"

namespace wulk_wqe {

// WQE layout.
constexpr UINT32 kWqeQwords = 8;
constexpr UINT32 kHeader = 3;
constexpr unsigned kOpcodeShift = 32;
constexpr unsigned kValidShift = 63;

// Opcodes of the commands built or waited for here.
constexpr UINT8 kOpCreateQp = 0x00;
constexpr UINT8 kOpModifyQp = 0x01;
constexpr UINT8 kOpDestroyQp = 0x02;
constexpr UINT8 kOpCreateCq = 0x03;
constexpr UINT8 kOpModifyCq = 0x04;
constexpr UINT8 kOpDestroyCq = 0x05;
constexpr UINT8 kOpAllocStag = 0x09;
constexpr UINT8 kOpRegisterMr = 0x0A;
constexpr UINT8 kOpQueryStag = 0x0B;
constexpr UINT8 kOpRegisterSharedMr = 0x0C;
constexpr UINT8 kOpDeallocStag = 0x0D;
constexpr UINT8 kOpManageLocalMacTable = 0x0E;
constexpr UINT8 kOpManageArp = 0x0F;
constexpr UINT8 kOpManagePushPage = 0x11;
constexpr UINT8 kOpUploadContext = 0x13;
constexpr UINT8 kOpAllocLocalMacEntry = 0x14;
constexpr UINT8 kOpManageHmcPmFuncTable = 0x15;
constexpr UINT8 kOpCreateCeq = 0x16;
constexpr UINT8 kOpDestroyCeq = 0x18;
constexpr UINT8 kOpCreateAeq = 0x19;
constexpr UINT8 kOpDestroyAeq = 0x1B;
constexpr UINT8 kOpUpdatePeSds = 0x1F;
constexpr UINT8 kOpQueryFpmValues = 0x20;
constexpr UINT8 kOpCommitFpmValues = 0x21;
constexpr UINT8 kOpFlushWqes = 0x22;
constexpr UINT8 kOpManageApbvt = 0x23;
constexpr UINT8 kOpNop = 0x24;
constexpr UINT8 kOpManageQhash = 0x25;
constexpr UINT8 kOpSuspendQp = 0x29;
constexpr UINT8 kOpResumeQp = 0x2A;
constexpr UINT8 kOpStaticHmcPages = 0x2B;
constexpr UINT8 kOpSetHmcResourceProfile = 0x2D;

inline UINT64 Bit(bool set, unsigned shift) { return set ? UINT64{1} << shift : 0; }

inline wulk_sc_cqp* CqpOf(const wulk_sc_cq* cq) { return cq->dev->cqp; }

// One field of a WQE: its qword (3 is the header), first bit and width; the
// value is written masked to the width.
struct WqeField {
  UINT8 qword;
  UINT8 first;
  UINT8 width;
  UINT64 value;
};
using WqeLayout = std::initializer_list<WqeField>;
using WqeQwords = std::array<UINT64, kWqeQwords>;

// A one-bit field set from a flag (any non-zero value is set).
constexpr WqeField Flag(UINT8 qword, UINT8 bit, bool set) { return {qword, bit, 1, set}; }
// A whole qword.
constexpr WqeField Whole(UINT8 qword, UINT64 value) { return {qword, 0, 64, value}; }

inline void Put(WqeQwords& qwords, const WqeField& field) {
  const UINT64 mask = field.width >= 64 ? ~UINT64{0} : (UINT64{1} << field.width) - 1;
  qwords[field.qword] |= (field.value & mask) << field.first;
}

// Takes a WQE, writes the body and then the header with the opcode and the
// pass's valid bit, and shows it to the dump hook.
inline wulk_status_code Build(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 opcode, const CHAR* label,
                       WqeLayout layout, std::span<const WqeField> shared = {}) {
  UINT64* wqe = wulk_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return WULK_ERR_RING_FULL;
  WqeQwords qwords{};
  for (const WqeField& field : layout) Put(qwords, field);
  for (const WqeField& field : shared) Put(qwords, field);
  Put(qwords, {kHeader, kOpcodeShift, 6, opcode});
  Put(qwords, Flag(kHeader, kValidShift, cqp->polarity != 0));
  for (UINT32 index = 0; index < kWqeQwords; ++index)
    if (index != kHeader) wulk_set_qword(wqe, index, qwords[index]);
  wulk_set_qword(wqe, kHeader, qwords[kHeader]);
  wulk_debug_buf(cqp->dev, WULK_DEBUG_WQE, label, wqe, kWqeQwords * sizeof(UINT64));
  return WULK_SUCCESS;
}

// Builds the WQE and posts it when asked.
inline wulk_status_code Issue(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 opcode, BOOLEAN post_sq,
                       const CHAR* label, WqeLayout layout, std::span<const WqeField> shared = {}) {
  const wulk_status_code status = Build(cqp, scratch, opcode, label, layout, shared);
  if (status != WULK_SUCCESS) return status;
  return post_sq ? wulk_sc_cqp_post_sq(cqp) : WULK_SUCCESS;
}

// The PBLE count of the device's host-memory cache (0 without one).
inline UINT32 PbleCount(const wulk_sc_dev* dev) {
  if (dev == nullptr || dev->hmc_info == nullptr || dev->hmc_info->hmc_obj == nullptr) return 0;
  return dev->hmc_info->hmc_obj[WULK_HMC_IW_PBLE].cnt;
}

inline bool DeviceValid(const wulk_sc_dev* dev) {
  return dev != nullptr && dev->dev_uk.signature == WULK_DEV_SIGNATURE;
}

inline bool CqpValid(const wulk_sc_cqp* cqp) {
  return cqp != nullptr && cqp->signature == WULK_CQP_SIGNATURE && cqp->sq_base != nullptr &&
         DeviceValid(cqp->dev);
}


// How a command with the register-wait protocol waits once it is posted.
enum class CqpWait : UINT8 { None, Registers, Ccq };

wulk_status_code Await(wulk_sc_cqp* cqp, BOOLEAN post_sq, CqpWait wait, UINT32 polls,
                       UINT8 opcode);

// The last HMC function index a PM function-table command may name.
constexpr UINT8 kMaxPmFunctionIndex = 126;

}  // namespace wulk_wqe
