// User-level queues in kernel memory of the simulated support driver, with
// no card: a queue pair's rings, shadow area and doorbell words, a
// completion queue, and helpers that read WQEs and write CQEs as the engine
// would. Every queue pair a test made leaves the context table at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hwx/hwxos.h"
#include "hwxdiax_i.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_user_queues.h"
#include "platformtest.h"

namespace uktest {

struct QpShape {
  UINT32 sq_size = 8;
  UINT32 rq_size = 8;
  UINT8 max_sq_frag_cnt = 7;
  UINT8 max_rq_frag_cnt = 3;
  bool push = false;
};

// A CQE as the engine writes it (words 0-3).
struct Cqe {
  UINT64 word0 = 0;
  UINT64 context = 0;
  UINT64 word2 = 0;
  UINT64 word3 = 0;
};

class UkQueues : public platformtest::PlatformTest {
 protected:
  void SetUp() override {
    machine_.kernelDriver().Install();
    machine_.kernelDriver().Load();
    machine_.kernelDriver().MakeNode();
    ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  }
  void TearDown() override {
    wulk_ctx_release(&qp_);
    for (void* block : blocks_) _HwxFreeMemoryNonPaged(block, __FILE__, __LINE__);
  }

  // Zeroed kernel memory, freed at the end.
  template <typename T>
  T* Block(UINT32 bytes) {
    UINT64 physical = 0;
    void* block = _HwxAllocateMemoryNonPaged(bytes, 256, &physical, __FILE__, __LINE__);
    EXPECT_NE(block, nullptr);
    std::memset(block, 0, bytes);
    blocks_.push_back(block);
    return static_cast<T*>(block);
  }

  wulk_status_code InitQp(const QpShape& shape = {}) {
    // Refused depths are never written: their rings get a little memory.
    sq_ = Block<wulk_qp_quanta>(std::min<UINT32>(128 * shape.sq_size, 0x10000));
    rq_ = Block<wulk_qp_quanta>(std::min<UINT32>(128 * shape.rq_size, 0x10000));
    qp_shadow_ = Block<UINT64>(64);
    doorbell_ = Block<UINT32>(64);
    push_db_ = Block<UINT32>(64);
    push_page_ = Block<UINT64>(4096);
    sq_wrid_.assign(4 * shape.sq_size, 0);
    rq_wrid_.assign(shape.rq_size, 0);
    wulk_qp_uk_init_info info{};
    info.sq = sq_;
    info.rq = rq_;
    info.wqe_alloc_reg = doorbell_;
    info.shadow_area = qp_shadow_;
    info.sq_wrid_array = sq_wrid_.data();
    info.rq_wrid_array = rq_wrid_.data();
    info.push_db = shape.push ? push_db_ : nullptr;
    info.push_wqe = shape.push ? push_page_ : nullptr;
    info.qp_id = kQpId;
    info.sq_size = shape.sq_size;
    info.rq_size = shape.rq_size;
    info.max_sq_frag_cnt = shape.max_sq_frag_cnt;
    info.max_rq_frag_cnt = shape.max_rq_frag_cnt;
    return wulk_qp_uk_init(&qp_, &info);
  }

  wulk_status_code InitCq(UINT32 size = 8, bool wide = false) {
    cq_entries_ = Block<UINT64>((wide ? 64 : 32) * size);
    cq_shadow_ = Block<UINT64>(64);
    arm_db_ = Block<UINT32>(64);
    wulk_cq_uk_init_info info{};
    info.cqe_alloc_reg = arm_db_;
    info.cq_base = cq_entries_;
    info.shadow_area = cq_shadow_;
    info.cq_size = size;
    info.cq_id = kCqId;
    info.avoid_mem_cflct = wide;
    return wulk_cq_uk_init(&cq_, &info);
  }

  void Ready(const QpShape& shape = {}, UINT32 cq_size = 8) {
    ASSERT_EQ(InitQp(shape), WULK_SUCCESS);
    ASSERT_EQ(InitCq(cq_size), WULK_SUCCESS);
  }

  // A qword counted from the start of a send slot (it may lie in later
  // slots of the same WQE).
  UINT64 SendQword(UINT32 slot, UINT32 qword) const {
    return reinterpret_cast<const UINT64*>(sq_ + slot)[qword];
  }
  UINT64 SendHeader(UINT32 slot) const { return SendQword(slot, 3); }
  static UINT64 Bits(UINT64 word, unsigned first, unsigned width) {
    return word >> first & ((UINT64{1} << width) - 1);
  }
  static bool Valid(UINT64 header) { return (header >> 63) != 0; }
  static UINT8 Opcode(UINT64 header) { return static_cast<UINT8>(Bits(header, 32, 6)); }

  // Writes a CQE at the CQ entry (stride 32).
  void PutCqe(UINT32 entry, const Cqe& cqe) {
    UINT64* at = cq_entries_ + 4 * entry;
    at[0] = cqe.word0;
    at[1] = cqe.context;
    at[2] = cqe.word2;
    at[3] = cqe.word3;
  }
  // The header word of a completion naming this QP.
  UINT64 CqeHeader(bool send, UINT32 index, bool valid = true) const {
    return UINT64{valid} << 63 | UINT64{send} << 62 | UINT64{index} << 32;
  }
  UINT64 Cookie() const { return wulk_ctx_cookie(&qp_); }

  wulk_status_code Nop(UINT64 wr_id) { return wulk_nop(&qp_, wr_id, TRUE, FALSE); }

  static constexpr UINT32 kQpId = 0x2A;
  static constexpr UINT32 kCqId = 0x15;

  wulk_qp_uk qp_{};
  wulk_cq_uk cq_{};
  wulk_qp_quanta* sq_ = nullptr;
  wulk_qp_quanta* rq_ = nullptr;
  UINT64* qp_shadow_ = nullptr;
  UINT32* doorbell_ = nullptr;
  UINT32* push_db_ = nullptr;
  UINT64* push_page_ = nullptr;
  UINT64* cq_entries_ = nullptr;
  UINT64* cq_shadow_ = nullptr;
  UINT32* arm_db_ = nullptr;
  std::vector<UINT64> sq_wrid_, rq_wrid_;

 private:
  std::vector<void*> blocks_;
};

}  // namespace uktest
