// The RDMA control device of a simulated 40G card's PF 0: the device
// record, its CQP with ring, host context and scratch array, and DMA
// memory for the control CQ and the event queues; every record a test made
// leaves the context table at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dalvcardtest.h"
#include "hwxsim/t401rdma.h"
#include "module5/wulk_ctrl.h"
#include "module5/wulk_osdep.h"

namespace wulktest {

class WulkDeviceTest : public dalvtest::DalvCardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Build());
    const dalv_hw record = Record(0);
    hw_.back = record.back;
    bar_ = record.hw_addr;
    hw_.hw_addr = bar_;
  }
  void TearDown() override {
    for (const void* record : {static_cast<const void*>(&cqp_), static_cast<const void*>(&ccq_)})
      wulk_ctx_release(record);
    if (cqp_.sdbuf.va != nullptr) wulk_free_dma_mem(&hw_, &cqp_.sdbuf);
    for (dalv_dma_mem& block : blocks_) wulk_free_dma_mem(&hw_, &block);
  }

  hwxsim::T401Rdma& engine() { return model().rdma(0); }

  wulk_status_code InitDevice(bool is_pf = true, UINT8 hmc_fn_id = 0) {
    wulk_device_init_info info{};
    info.hw = &hw_;
    info.bar0 = bar_;
    info.is_pf = is_pf;
    info.hmc_fn_id = hmc_fn_id;
    return wulk_device_init(&dev_, &info);
  }

  // Zeroed DMA memory, freed at the end.
  dalv_dma_mem Dma(UINT64 bytes) {
    dalv_dma_mem block{};
    EXPECT_EQ(wulk_allocate_dma_mem(&hw_, &block, bytes, 256), DALV_SUCCESS);
    std::memset(block.va, 0, bytes);
    blocks_.push_back(block);
    return block;
  }

  wulk_status_code InitCqp(UINT32 size) {
    ring_ = Dma(64 * 2048);
    context_ = Dma(64);
    wulk_cqp_init_info info{};
    info.dev = &dev_;
    info.sq = static_cast<wulk_cqp_sq_wqe*>(ring_.va);
    info.sq_pa = ring_.pa;
    info.host_ctx = static_cast<UINT64*>(context_.va);
    info.host_ctx_pa = context_.pa;
    info.scratch_array = scratch_.data();
    info.sq_size = size;
    return wulk_sc_cqp_init(&cqp_, &info);
  }

  // A device, its CQP up (ring of size), and the CCQ created on it.
  void BringUp(UINT32 size = 16, UINT32 ccq_entries = 16, UINT32 ceq_id = 0,
               bool ceq_valid = false) {
    ASSERT_EQ(InitDevice(), WULK_SUCCESS);
    ASSERT_EQ(InitCqp(size), WULK_SUCCESS);
    UINT16 major = 0;
    UINT16 minor = 0;
    ASSERT_EQ(wulk_sc_cqp_create(&cqp_, FALSE, &major, &minor), WULK_SUCCESS);
    ASSERT_EQ(InitCcq(ccq_entries, ceq_id, ceq_valid), WULK_SUCCESS);
    ASSERT_EQ(wulk_sc_ccq_create(&ccq_, 1, FALSE, TRUE), WULK_SUCCESS);
  }

  wulk_status_code InitCcq(UINT32 entries, UINT32 ceq_id = 0, bool ceq_valid = false) {
    ccq_entries_ = Dma(64 * Held(entries));
    shadow_ = Dma(64);
    wulk_ccq_init_info info{};
    info.dev = &dev_;
    info.cq_base = ccq_entries_.va;
    info.cq_pa = ccq_entries_.pa;
    info.shadow_area = static_cast<UINT64*>(shadow_.va);
    info.shadow_area_pa = shadow_.pa;
    info.num_elem = entries;
    info.ceq_id = ceq_id;
    info.ceq_id_valid = ceq_valid;
    return wulk_sc_ccq_init(&ccq_, &info);
  }

  wulk_status_code InitCeq(UINT32 id, UINT32 entries) {
    ceq_entries_ = Dma(8 * Held(entries));
    wulk_ceq_init_info info{};
    info.dev = &dev_;
    info.ceqe_base = static_cast<UINT64*>(ceq_entries_.va);
    info.ceqe_pa = ceq_entries_.pa;
    info.ceq_id = id;
    info.elem_cnt = entries;
    return wulk_sc_ceq_init(&ceq_, &info);
  }

  wulk_status_code InitAeq(UINT32 entries) {
    aeq_entries_ = Dma(16 * Held(entries));
    wulk_aeq_init_info info{};
    info.dev = &dev_;
    info.aeqe_base = static_cast<UINT32*>(aeq_entries_.va);
    info.aeq_elem_pa = aeq_entries_.pa;
    info.elem_cnt = entries;
    return wulk_sc_aeq_init(&aeq_, &info);
  }

  // Entries memory is made for (the sizes the tests refuse get a little).
  static UINT64 Held(UINT32 entries) { return std::clamp<UINT64>(entries, 1, 1024); }

  // Lets the engine run for a while (virtual time).
  void Run(UINT32 microseconds = 100) { HwxDelayMicroseconds(microseconds); }

  UINT64 CcqQword(UINT32 entry, UINT32 qword) const {
    return static_cast<const UINT64*>(ccq_entries_.va)[4 * entry + qword];
  }

  wulk_hw hw_{};
  UINT8* bar_ = nullptr;
  wulk_sc_dev dev_{};
  wulk_sc_cqp cqp_{};
  wulk_sc_cq ccq_{};
  wulk_sc_ceq ceq_{};
  wulk_sc_aeq aeq_{};
  std::vector<UINT64> scratch_ = std::vector<UINT64>(2048);
  dalv_dma_mem ring_{}, context_{}, ccq_entries_{}, shadow_{}, ceq_entries_{}, aeq_entries_{};

 private:
  std::vector<dalv_dma_mem> blocks_;
};

}  // namespace wulktest
