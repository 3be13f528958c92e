// The RDMA control device with its CQP up and no control CQ (so SD updates
// wait on the registers), its FPM query and commit buffers, an empty
// host-memory cache and a PBLE pool record; whatever SD and PD records a
// test leaves are freed at the end.
#pragma once

#include <array>
#include <vector>

#include "module5/wulk_hmc.h"
#include "module5/wulk_sc_pble.h"
#include "wulkdevice.h"

namespace wulktest {

class WulkHmcTest : public WulkDeviceTest {
 protected:
  void SetUp() override {
    WulkDeviceTest::SetUp();
    ASSERT_EQ(InitDevice(), WULK_SUCCESS);
    ASSERT_EQ(InitCqp(64), WULK_SUCCESS);
    UINT16 major = 0;
    UINT16 minor = 0;
    ASSERT_EQ(wulk_sc_cqp_create(&cqp_, FALSE, &major, &minor), WULK_SUCCESS);
    query_ = Dma(128);
    commit_ = Dma(128);
    dev_.fpm_query_buf = static_cast<UINT64*>(query_.va);
    dev_.fpm_query_buf_pa = query_.pa;
    dev_.fpm_commit_buf = static_cast<UINT64*>(commit_.va);
    dev_.fpm_commit_buf_pa = commit_.pa;
    ResetHmc();
    dev_.pble_info = &pool_;
  }
  void TearDown() override {
    FreeTables(hmc_);
    WulkDeviceTest::TearDown();
  }

  // A fresh, empty cache for the device (the SD records of the last freed).
  void ResetHmc() {
    FreeTables(hmc_);
    hmc_ = {};
    objs_ = {};
    hmc_.hmc_obj = objs_.data();
    dev_.hmc_info = &hmc_;
  }

  // Frees the cache's SD array and the PD records its paged SDs hold.
  void FreeTables(wulk_hmc_info& hmc) {
    if (hmc.sd_table.sd_entry == nullptr) return;
    const size_t entries = hmc.sd_table.addr.size / sizeof(wulk_hmc_sd_entry);
    for (size_t index = 0; index < entries; ++index) {
      wulk_hmc_sd_entry& entry = hmc.sd_table.sd_entry[index];
      if (entry.entry_type == WULK_SD_TYPE_PAGED && entry.u.pd_table.pd_entry != nullptr)
        wulk_free_virt_mem(&hw_, &entry.u.pd_table.pd_entry_virt_mem);
    }
    wulk_free_virt_mem(&hw_, &hmc.sd_table.addr);
    hmc.sd_table.sd_entry = nullptr;
  }

  // A cache by hand: the function's own, sd_cnt SDs of which the array
  // holds entries, and one kind's range.
  void HandMade(UINT32 sd_cnt, UINT32 entries) {
    ResetHmc();
    hmc_.signature = WULK_HMC_SIGNATURE;
    hmc_.sd_table.sd_cnt = sd_cnt;
    ASSERT_EQ(wulk_allocate_virt_mem(&hw_, &hmc_.sd_table.addr,
                                     entries * static_cast<UINT32>(sizeof(wulk_hmc_sd_entry))),
              DALV_SUCCESS);
    hmc_.sd_table.sd_entry = static_cast<wulk_hmc_sd_entry*>(hmc_.sd_table.addr.va);
  }

  wulk_status_code Create(wulk_hmc_rsrc_type kind, UINT32 start, UINT32 count) {
    wulk_hmc_create_obj_info info{};
    info.hmc_info = &hmc_;
    info.rsrc_type = kind;
    info.start_idx = start;
    info.count = count;
    info.entry_type = WULK_SD_TYPE_PAGED;
    info.is_pf = TRUE;
    return dev_.hmc_ops->create_hmc_object(&dev_, &info);
  }
  wulk_status_code Delete(wulk_hmc_rsrc_type kind, UINT32 start, UINT32 count) {
    wulk_hmc_del_obj_info info{};
    info.hmc_info = &hmc_;
    info.rsrc_type = kind;
    info.start_idx = start;
    info.count = count;
    info.is_pf = TRUE;
    return dev_.hmc_ops->del_hmc_object(&dev_, &info);
  }
  // Every kind with objects, whole, in kind order.
  wulk_status_code CreateAll() {
    for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
      if (objs_[kind].cnt == 0) continue;
      const wulk_status_code status =
          Create(static_cast<wulk_hmc_rsrc_type>(kind), 0, objs_[kind].cnt);
      if (status != WULK_SUCCESS) return status;
    }
    return WULK_SUCCESS;
  }
  wulk_status_code DeleteAll() {
    for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
      if (objs_[kind].cnt == 0) continue;
      const wulk_status_code status =
          Delete(static_cast<wulk_hmc_rsrc_type>(kind), 0, objs_[kind].cnt);
      if (status != WULK_SUCCESS) return status;
    }
    return WULK_SUCCESS;
  }

  size_t CommandsOf(UINT8 opcode) {
    size_t count = 0;
    for (const hwxsim::T401Command& command : engine().commands())
      count += command.opcode == opcode;
    return count;
  }

  dalv_dma_mem query_{}, commit_{};
  wulk_hmc_info hmc_{};
  std::array<wulk_hmc_obj_info, WULK_HMC_IW_MAX> objs_{};
  wulk_hmc_pble_info pool_{};
};

}  // namespace wulktest
