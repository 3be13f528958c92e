// A VF's object ranges backed and given back by its PF once the VF's cache
// has its query buffer: direct SDs for every kind but the PBLEs, which get
// paged ones, programmed for the VF's function on the engine.
#include "module5/wulk_hmc.h"
#include "vchnltest.h"

namespace wulk_vchnl_objects {

using wulktest::VchnlTest;

constexpr UINT8 kVfFunction = 16;

class VchnlObjects : public VchnlTest {
 protected:
  void SetUp() override {
    VchnlTest::SetUp();
    ASSERT_EQ(InitCqp(64), WULK_SUCCESS);
    UINT16 major = 0;
    UINT16 minor = 0;
    ASSERT_EQ(wulk_sc_cqp_create(&cqp_, FALSE, &major, &minor), WULK_SUCCESS);
    vf_dev_ = InitVfWithFunction(kVfFunction);
    ASSERT_NE(vf_dev_, nullptr);
    // The engine answers the VF function's query into the buffer the VF's
    // cache is given.
    engine().Fpm(kVfFunction).maxSds = 8;
    const dalv_dma_mem buffer = Dma(128);
    dalv_dma_mem asked = buffer;
    ASSERT_EQ(wulk_sc_query_fpm_values(&cqp_, 0, kVfFunction, &asked, TRUE, 1), WULK_SUCCESS);
    vf_dev_->fpm_query_buf = static_cast<UINT64*>(buffer.va);
    vf_dev_->fpm_query_buf_pa = buffer.pa;
    // The PF's work runs as soon as it takes the request.
    hook_ = [this] {
      const UINT16 code = vf_dev_->vf_msg_buffer.vchnl_msg.iw_op_code;
      (code == WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE ? pf_add_hmc_obj_callback
                                               : pf_del_hmc_obj_callback)(vf_dev_);
    };
  }

  const wulk_hmc_sd_entry& Sd(UINT32 index) const {
    return vf_dev_->hmc_info.sd_table.sd_entry[index];
  }
  UINT32 SdOf(wulk_hmc_rsrc_type kind) const {
    return static_cast<UINT32>(vf_dev_->hmc_info.hmc_obj[kind].base / WULK_HMC_SD_BYTES);
  }

  wulk_vfdev* vf_dev_ = nullptr;
};

TEST_F(VchnlObjects, RangesAreBackedByKindAndGivenBack) {
  // A direct SD is one 2 MB area, which this platform cannot give.
  struct Case {
    wulk_hmc_rsrc_type kind;
    UINT32 count;
    wulk_status_code result;
  };
  for (const Case& each : {Case{WULK_HMC_IW_CQ, 4, WULK_ERR_NO_MEMORY},
                           Case{WULK_HMC_IW_PBLE, 512, WULK_SUCCESS}}) {
    SCOPED_TRACE(each.kind);
    const size_t before = engine().commands().size();
    EXPECT_EQ(wulk_vchnl_vf_add_hmc_objs(&vf_, each.kind, 0, each.count), each.result);
    EXPECT_TRUE(vf_dev_->pf_hmc_initialized) << "the first add initialises the cache";
    EXPECT_EQ(vf_dev_->msg_count, 0u);
    const wulk_hmc_obj_info& objects = vf_dev_->hmc_info.hmc_obj[each.kind];
    EXPECT_EQ(objects.cnt == each.count, each.result == WULK_SUCCESS)
        << "only a backed range sets the kind's count";
    const UINT32 sd = SdOf(each.kind);
    EXPECT_EQ(Sd(sd).valid != 0, each.result == WULK_SUCCESS);
    if (each.result != WULK_SUCCESS) {
      EXPECT_EQ(engine().commands().size(), before);
      continue;
    }
    EXPECT_EQ(Sd(sd).entry_type, WULK_SD_TYPE_PAGED);
    const auto& programmed = engine().Sds(kVfFunction);
    ASSERT_EQ(programmed.count(sd), 1u) << "the SD is programmed for the VF's function";
    EXPECT_FALSE(programmed.at(sd).direct);
  }
  const UINT32 sd = SdOf(WULK_HMC_IW_PBLE);
  EXPECT_EQ(wulk_vchnl_vf_del_hmc_obj(&vf_, WULK_HMC_IW_PBLE, 0, 512), WULK_SUCCESS);
  EXPECT_FALSE(Sd(sd).valid);
  EXPECT_EQ(engine().Sds(kVfFunction).count(sd), 0u);
  EXPECT_EQ(vf_dev_->msg_count, 0u);
}

}  // namespace wulk_vchnl_objects
