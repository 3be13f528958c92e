// A PF's and a VF's RDMA control devices joined by a synchronous channel:
// what the VF sends goes straight into the PF's receive handler (then the
// test's stand-in for the OS hooks may run deferred work), and what the PF
// sends goes straight into the VF's, so each response arrives before the
// request returns. Every message the PF sends is kept.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../wulk_ctrl/wulkdevice.h"
#include "hwx/hwxdebug.h"
#include "module5/wulk_virtchnl.h"

namespace wulktest {

// A response as the PF sent it.
struct Reply {
  UINT32 vf_id = 0;
  std::vector<UINT8> bytes;

  UINT64 context() const { return Get<UINT64>(0); }
  UINT16 length() const { return Get<UINT16>(8); }
  INT16 result() const { return Get<INT16>(10); }
  template <typename T>
  T Get(size_t offset) const {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
};

class VchnlTest : public WulkDeviceTest {
 protected:
  void SetUp() override {
    WulkDeviceTest::SetUp();
    current_ = this;
    ASSERT_EQ(InitDevice(), WULK_SUCCESS);
    dev_.vchnl_if.vchnl_send = PfSend;
    vf_hw_.back = hw_.back;
    HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  }
  void TearDown() override {
    for (wulk_vfdev*& vf_dev : dev_.vf_dev) {
      if (vf_dev == nullptr) continue;
      if (vf_dev->hmc_info.sd_table.sd_entry != nullptr)
        wulk_free_virt_mem(&hw_, &vf_dev->hmc_info.sd_table.addr);
      dalv_virt_mem mem = vf_dev->hmc_info_mem;
      wulk_free_virt_mem(&hw_, &mem);
      vf_dev = nullptr;
    }
    current_ = nullptr;
    WulkDeviceTest::TearDown();
  }

  // The VF device, initialised over the channel (it asks for the version
  // and its HMC function).
  wulk_status_code InitVf() {
    wulk_device_init_info info{};
    info.hw = &vf_hw_;
    info.bar0 = bar_;
    info.is_pf = FALSE;
    info.vchnl_send = VfSend;
    return wulk_device_init(&vf_, &info);
  }

  // The VF device with its PF record, whose HMC function command completes
  // with function as the PF takes the request.
  wulk_vfdev* InitVfWithFunction(UINT32 function) {
    hook_ = [this, function] {
      if (dev_.vf_dev[0] != nullptr && dev_.vf_dev[0]->msg_count != 0)
        CompleteFunction(dev_.vf_dev[0], function);
    };
    const wulk_status_code status = InitVf();
    hook_ = nullptr;
    EXPECT_EQ(status, WULK_SUCCESS);
    return status == WULK_SUCCESS ? dev_.vf_dev[0] : nullptr;
  }

  // A request message as a VF would send it: header, then parameters.
  static std::vector<UINT8> Message(UINT16 code, UINT16 length, UINT64 context = 0x1234,
                                    const std::vector<UINT8>& parameters = {}) {
    std::vector<UINT8> bytes(std::max<size_t>(length, 16 + parameters.size()));
    wulk_virtchnl_op_buf header{};
    header.iw_op_code = code;
    header.iw_chnl_buf_len = length;
    header.iw_chnl_op_ctx = context;
    std::memcpy(bytes.data(), &header, 16);
    std::copy(parameters.begin(), parameters.end(), bytes.begin() + 16);
    return bytes;
  }
  static std::vector<UINT8> Range(UINT16 type, UINT32 start, UINT32 count) {
    const wulk_virtchnl_hmc_obj_range range{type, 0, start, count};
    std::vector<UINT8> bytes(sizeof range);
    std::memcpy(bytes.data(), &range, sizeof range);
    return bytes;
  }
  // Hands the PF the first length bytes of a message from a VF.
  wulk_status_code ToPf(UINT32 vf_id, std::vector<UINT8> bytes, size_t length = 0) {
    return wulk_vchnl_recv_pf(&dev_, vf_id, bytes.data(),
                              static_cast<UINT16>(length != 0 ? length : bytes.size()));
  }

  // The HMC-function command's completion, as the hook would deliver it.
  void CompleteFunction(wulk_vfdev* vf_dev, UINT32 function, bool error = false) {
    wulk_ccq_cqe_info cqe{};
    cqe.op_ret_val = function;
    cqe.error = error;
    cqe.maj_err_code = error ? 0x8001 : 0;
    pf_cqp_get_hmc_fcn_callback(&dev_, vf_dev, &cqe);
  }

  // The PF's record of a VF, made by a function request and completed.
  wulk_vfdev* Record(UINT32 vf_id, UINT32 function) {
    ToPf(vf_id, Message(WULK_VCHNL_OP_GET_HMC_FCN, 17));
    wulk_vfdev* found = nullptr;
    for (wulk_vfdev* vf_dev : dev_.vf_dev)
      if (vf_dev != nullptr && vf_dev->vf_id == vf_id) found = vf_dev;
    if (found != nullptr) CompleteFunction(found, function);
    replies_.clear();
    return found;
  }

  size_t Records() const {
    return static_cast<size_t>(
        std::count_if(std::begin(dev_.vf_dev), std::end(dev_.vf_dev), [](auto* r) { return r; }));
  }

  static wulk_status_code VfSend(wulk_sc_dev*, UINT32, UINT8* msg, UINT16 len) {
    VchnlTest& self = *current_;
    if (self.vf_send_status_ != WULK_SUCCESS) return self.vf_send_status_;
    wulk_vchnl_recv_pf(&self.dev_, self.vf_id_, msg, len);
    if (self.hook_) self.hook_();
    return WULK_SUCCESS;
  }
  static wulk_status_code PfSend(wulk_sc_dev*, UINT32 vf_id, UINT8* msg, UINT16 len) {
    VchnlTest& self = *current_;
    self.replies_.push_back({vf_id, std::vector<UINT8>(msg, msg + len)});
    if (self.pf_send_status_ != WULK_SUCCESS) return self.pf_send_status_;
    if (self.vf_.vchnl_if.vchnl_recv != nullptr) wulk_vchnl_recv_vf(&self.vf_, vf_id, msg, len);
    return WULK_SUCCESS;
  }

  wulk_hw vf_hw_{};
  wulk_sc_dev vf_{};
  UINT32 vf_id_ = 3;
  // Deferred PF work the test runs once the PF has taken a VF's message.
  std::function<void()> hook_;
  wulk_status_code vf_send_status_ = WULK_SUCCESS;
  wulk_status_code pf_send_status_ = WULK_SUCCESS;
  std::vector<Reply> replies_;

 private:
  static inline VchnlTest* current_ = nullptr;
};

}  // namespace wulktest
