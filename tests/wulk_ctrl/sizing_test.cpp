// Sizing the host-memory cache against the simulated engine: the query's
// maxima and sizes, the passes that fit the wanted counts into the SD
// limit, the commit's grants and bases, the SD array, the function checks,
// and a VF function's cache.
#include <gtest/gtest.h>

#include "hmcdevice.h"

namespace wulk_sizing {

using namespace hwxsim::t401rdma;
using wulktest::WulkHmcTest;

constexpr UINT8 kFpmQuery = 0x20;
constexpr UINT8 kFpmCommit = 0x21;

using WulkSizing = WulkHmcTest;

UINT64 Step(UINT64 bytes) { return (bytes + 511) / 512 * 512; }

// 128 QPs on the default engine: 13 SDs for 524,288 PBLEs is one too many,
// the second pass's 396,288 fit; the commit lays the kinds out in order.
TEST_F(WulkSizing, DefaultEngineTakesTwoPassesAndCommitsTheBases) {
  ASSERT_EQ(wulk_config_fpm_values(&dev_, 128), WULK_SUCCESS);
  const UINT32 expected[WULK_HMC_IW_MAX] = {128,  256, 0,  512, 256, 1, 512, 256,
                                            4,    4096, 64, 512, 0,  0, 396288};
  const hwxsim::T401RdmaHmc* engine_hmc = engine().Hmc(0);
  ASSERT_NE(engine_hmc, nullptr);
  UINT64 base = 0;
  UINT64 bytes = 0;
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(objs_[kind].cnt, expected[kind]);
    EXPECT_EQ(engine_hmc->count[kind], kind == WULK_HMC_IW_APBVT_ENTRY ? 0 : expected[kind])
        << "the commit asks no APBVT entry";
    EXPECT_EQ(objs_[kind].base, base);
    EXPECT_EQ(engine_hmc->base[kind], base);
    base += Step(UINT64{engine_hmc->count[kind]} * objs_[kind].size);
    bytes += objs_[kind].cnt * objs_[kind].size;
  }
  EXPECT_EQ(hmc_.sd_table.sd_cnt, bytes / 0x200000 + 1);
  EXPECT_EQ(hmc_.sd_table.sd_cnt, 2u);
  EXPECT_EQ(hmc_.sd_table.addr.size, 3 * sizeof(wulk_hmc_sd_entry));
  EXPECT_EQ(hmc_.hmc_fn_id, 0u);
  EXPECT_EQ(hmc_.signature, WULK_HMC_SIGNATURE);
  EXPECT_EQ(CommandsOf(kFpmQuery), 1u);
  EXPECT_EQ(CommandsOf(kFpmCommit), 1u);
}

// Every kind's maximum and size from its qword (kinds 0-4 one qword up, no
// qword for the APBVT kind), the sizes the cache fixes, and qword 15.
TEST_F(WulkSizing, QueryGivesEachKindItsMaximumAndSize) {
  FpmValues& values = engine().Fpm(0);
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind)
    values.kinds[kind] = {0x1000 + kind, static_cast<UINT8>(kind + 3)};
  values.kinds[WULK_HMC_IW_QP].maxCount = 0x7FFFF;
  values.firstSd = 0x3FFF;
  values.maxSds = 0x2345;
  values.maxCeqs = 0xAB;
  values.htMultiplier = 0xC;
  values.timerBucket = 0xBEEF;
  values.xfBlock = 0x11111;
  values.q1Block = 0x22222;
  ASSERT_EQ(wulk_sc_init_iw_hmc(&dev_, 0), WULK_SUCCESS);
  const UINT64 fixed[WULK_HMC_IW_MAX] = {0, 0, 0, 0, 0, 8192, 0, 0, 4, 0, 4, 0, 0, 0, 8};
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
    SCOPED_TRACE(kind);
    if (kind == WULK_HMC_IW_APBVT_ENTRY) {
      EXPECT_EQ(objs_[kind].max_cnt, 1u);
    } else {
      EXPECT_EQ(objs_[kind].max_cnt, values.kinds[kind].maxCount);
    }
    EXPECT_EQ(objs_[kind].size, fixed[kind] != 0 ? fixed[kind] : UINT64{1} << (kind + 3));
  }
  EXPECT_EQ(hmc_.first_sd_index, 0x3FFF);
  EXPECT_EQ(dev_.hmc_fpm_misc.max_sds, 0x2345u);
  EXPECT_EQ(hmc_.sd_table.sd_cnt, 0x2345u + 0x3FFF);
  EXPECT_EQ(dev_.hmc_fpm_misc.max_ceqs, 0xABu);
  EXPECT_EQ(dev_.hmc_fpm_misc.ht_multiplier, 0xCu);
  EXPECT_EQ(dev_.hmc_fpm_misc.timer_bucket, 0xBEEFu);
  EXPECT_EQ(dev_.hmc_fpm_misc.xf_block_size, 0x11111u);
  EXPECT_EQ(dev_.hmc_fpm_misc.q1_block_size, 0x22222u);
  EXPECT_EQ(CommandsOf(kFpmCommit), 0u) << "the own function's query commits nothing";
}

// The PBLEs each pass ends with for the SD limit; with 10 SDs even 12,288
// PBLEs do not fit, and the sizing stops with nothing committed.
TEST_F(WulkSizing, PassesShrinkThePblesUntilTheSdsFit) {
  struct Case {
    UINT32 max_sds;
    wulk_status_code status;
    UINT32 pbles;
  };
  const Case cases[] = {{13, WULK_SUCCESS, 524288},
                        {12, WULK_SUCCESS, 396288},
                        {11, WULK_SUCCESS, 140288},
                        {10, WULK_ERR_INVALID_HMC_OBJ_COUNT, 12288}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.max_sds);
    ResetHmc();
    engine().Fpm(0).maxSds = each.max_sds;
    const size_t commits = CommandsOf(kFpmCommit);
    EXPECT_EQ(wulk_config_fpm_values(&dev_, 128), each.status);
    EXPECT_EQ(objs_[WULK_HMC_IW_PBLE].cnt, each.pbles);
    EXPECT_EQ(objs_[WULK_HMC_IW_MR].cnt, 512u) << "512 MRs are not above 10 x 128";
    EXPECT_EQ(CommandsOf(kFpmCommit), commits + (each.status == WULK_SUCCESS ? 1 : 0));
    EXPECT_EQ(hmc_.sd_table.sd_entry != nullptr, each.status == WULK_SUCCESS);
  }
}

// The commit's answer replaces a count only when it is not 0.
TEST_F(WulkSizing, CommitTakesGrantedCountsAndKeepsTheChosenOnAZeroGrant) {
  struct Case {
    UINT32 grant;
    UINT32 count;
  };
  for (const Case& each : {Case{0, 512}, Case{300, 300}, Case{1000, 512}}) {
    SCOPED_TRACE(each.grant);
    ResetHmc();
    engine().GrantAtMost(WULK_HMC_IW_MR, each.grant);
    ASSERT_EQ(wulk_config_fpm_values(&dev_, 128), WULK_SUCCESS);
    EXPECT_EQ(objs_[WULK_HMC_IW_MR].cnt, each.count);
    EXPECT_EQ(engine().Hmc(0)->count[WULK_HMC_IW_MR], each.count);
    EXPECT_EQ(objs_[WULK_HMC_IW_XF].base, engine().Hmc(0)->base[WULK_HMC_IW_XF]);
  }
}

// Function numbers are checked before anything is asked of the engine.
TEST_F(WulkSizing, FunctionNumbersOutsideTheirRangesAreRefused) {
  struct Case {
    const char* name;
    wulk_status_code status;
    wulk_status_code (*call)(wulk_sc_dev* dev);
  };
  const Case cases[] = {
      {"init 47", WULK_ERR_INVALID_HMCFN_ID, [](wulk_sc_dev* dev) { return wulk_sc_init_iw_hmc(dev, 47); }},
      {"init 5, not the own PF", WULK_ERR_INVALID_HMCFN_ID,
       [](wulk_sc_dev* dev) { return wulk_sc_init_iw_hmc(dev, 5); }},
      {"init 20 without a VF record", WULK_ERR_BAD_PTR,
       [](wulk_sc_dev* dev) { return wulk_sc_init_iw_hmc(dev, 20); }},
      {"configure 5", WULK_ERR_INVALID_HMCFN_ID,
       [](wulk_sc_dev* dev) { return wulk_sc_configure_iw_fpm(dev, 5); }},
      {"configure 20 without a VF record", WULK_ERR_BAD_PTR,
       [](wulk_sc_dev* dev) { return wulk_sc_configure_iw_fpm(dev, 20); }},
      {"VF 47", WULK_ERR_INVALID_HMCFN_ID,
       [](wulk_sc_dev* dev) { return wulk_pf_init_vfhmc(dev, 47, nullptr); }},
      {"VF 15", WULK_ERR_INVALID_HMCFN_ID,
       [](wulk_sc_dev* dev) { return wulk_pf_init_vfhmc(dev, 15, nullptr); }},
      {"configure before init", WULK_ERR_BAD_PTR,
       [](wulk_sc_dev* dev) { return wulk_sc_configure_iw_fpm(dev, 0); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.call(&dev_), each.status);
  }
  EXPECT_TRUE(engine().commands().empty());
}

// A block size of 0 would divide by zero: the sizing refuses it and commits
// nothing.
TEST_F(WulkSizing, ZeroBlockSizesAreRefused) {
  for (const bool xf : {true, false}) {
    SCOPED_TRACE(xf ? "xf" : "q1");
    ResetHmc();
    engine().Fpm(0) = kDefaultFpm;
    (xf ? engine().Fpm(0).xfBlock : engine().Fpm(0).q1Block) = 0;
    EXPECT_EQ(wulk_config_fpm_values(&dev_, 128), WULK_ERR_INVALID_SIZE);
    EXPECT_EQ(CommandsOf(kFpmCommit), 0u);
    EXPECT_EQ(hmc_.sd_table.sd_entry, nullptr);
  }
}

// A failed commit leaves the chosen counts and no SD array.
TEST_F(WulkSizing, FailedCommitKeepsTheCountsWithoutAnSdArray) {
  engine().FailOpcode(kFpmCommit, 0x00050001, 1);
  EXPECT_EQ(wulk_config_fpm_values(&dev_, 128), WULK_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(objs_[WULK_HMC_IW_PBLE].cnt, 396288u);
  EXPECT_EQ(hmc_.sd_table.sd_entry, nullptr);
}

// A VF function's cache: its record is found by the low 8 bits of its
// function number, it takes the device's per-VF buffer (absent here: the
// hook allocates nothing), its counts come from the caller's array or its
// maxima, and its SD array covers first SD + SD count.
class WulkVfSizing : public WulkHmcTest {
 protected:
  void TearDown() override {
    for (wulk_vfdev& vf : vfs_) FreeTables(vf.hmc_info);
    WulkHmcTest::TearDown();
  }
  wulk_vfdev& Vf(UINT32 slot, UINT16 pmf_index) {
    wulk_vfdev& vf = vfs_[slot % 2];
    vf.pmf_index = pmf_index;
    vf.iw_vf_idx = static_cast<UINT16>(slot);
    vf.hmc_info.hmc_obj = vf_objs_[slot % 2].data();
    dev_.vf_dev[slot] = &vf;
    return vf;
  }
  // The engine answers the VF function's query into the buffer the VF is
  // given.
  void GiveQueryBuffer(wulk_vfdev& vf, UINT8 function) {
    const dalv_dma_mem buffer = Dma(128);
    dalv_dma_mem asked = buffer;
    ASSERT_EQ(wulk_sc_query_fpm_values(&cqp_, 0, function, &asked, TRUE, 1), WULK_SUCCESS);
    vf.fpm_query_buf = static_cast<UINT64*>(buffer.va);
    vf.fpm_query_buf_pa = buffer.pa;
  }
  std::array<wulk_vfdev, 2> vfs_{};
  std::array<std::array<wulk_hmc_obj_info, WULK_HMC_IW_MAX>, 2> vf_objs_{};
};

TEST_F(WulkVfSizing, VfFunctionsTakeTheirCountsAndSdArray) {
  wulk_vfdev& first = Vf(3, 0x114);
  Vf(5, 0x14);
  EXPECT_EQ(wulk_vfdev_from_fpm(&dev_, 20), &first);
  EXPECT_EQ(wulk_vf_hmcinfo_from_fpm(&dev_, 20), &first.hmc_info);
  EXPECT_EQ(wulk_vfdev_from_fpm(&dev_, 21), nullptr);
  EXPECT_EQ(wulk_pf_init_vfhmc(&dev_, 20, nullptr), WULK_ERR_NO_MEMORY);

  FpmValues& values = engine().Fpm(20);
  values.firstSd = 2;
  values.maxSds = 5;
  GiveQueryBuffer(first, 20);
  UINT32 counts[WULK_HMC_IW_MAX] = {};
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) counts[kind] = 10 + kind;
  ASSERT_EQ(wulk_pf_init_vfhmc(&dev_, 20, counts), WULK_SUCCESS);
  const wulk_hmc_info& hmc = first.hmc_info;
  EXPECT_EQ(hmc.hmc_fn_id, 20u);
  EXPECT_EQ(hmc.signature, WULK_HMC_SIGNATURE);
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) EXPECT_EQ(hmc.hmc_obj[kind].cnt, 10 + kind);
  EXPECT_EQ(hmc.hmc_obj[WULK_HMC_IW_PBLE].size, 8u);
  EXPECT_EQ(hmc.sd_table.sd_cnt, 7u);
  EXPECT_EQ(hmc.sd_table.addr.size, 9 * sizeof(wulk_hmc_sd_entry));

  FreeTables(first.hmc_info);
  ASSERT_EQ(wulk_pf_init_vfhmc(&dev_, 20, nullptr), WULK_SUCCESS);
  EXPECT_EQ(hmc.hmc_obj[WULK_HMC_IW_QP].cnt, values.kinds[WULK_HMC_IW_QP].maxCount);
  EXPECT_EQ(hmc.hmc_obj[WULK_HMC_IW_APBVT_ENTRY].cnt, 1u);
}

// A VF function initialised again gets a new SD array in place of its
// first (the leak check at exit sees that the first goes).
TEST_F(WulkVfSizing, SecondInitReplacesTheSdArray) {
  wulk_vfdev& vf = Vf(0, 20);
  FpmValues& values = engine().Fpm(20);
  values.firstSd = 2;
  values.maxSds = 5;
  GiveQueryBuffer(vf, 20);
  ASSERT_EQ(wulk_pf_init_vfhmc(&dev_, 20, nullptr), WULK_SUCCESS);
  EXPECT_EQ(vf.hmc_info.sd_table.addr.size, 9 * sizeof(wulk_hmc_sd_entry));
  ASSERT_EQ(wulk_sc_init_iw_hmc(&dev_, 20), WULK_SUCCESS);
  EXPECT_EQ(vf.hmc_info.sd_table.addr.size, 9 * sizeof(wulk_hmc_sd_entry));
  EXPECT_EQ(vf.hmc_info.sd_table.sd_entry, vf.hmc_info.sd_table.addr.va);
}

}  // namespace wulk_sizing
