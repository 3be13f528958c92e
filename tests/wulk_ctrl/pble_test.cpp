// The PBLE pool against the simulated engine: the layout of its two chunk
// sizes, chunks handed out, backed and given back, the lookups, backing in
// paged SDs (the platform gives no 2 MB area) that the engine reads, and
// the release of the whole area.
#include <gtest/gtest.h>

#include <vector>

#include "hmcdevice.h"

namespace wulk_pble {

using wulktest::WulkHmcTest;

class WulkPble : public WulkHmcTest {
 protected:
  // The pool's two chunk arrays for a PBLE count.
  void Chunks(UINT32 pbles) {
    chunks_4k_.assign(pbles / 1024, {});
    chunks_256_.assign(pbles / 64, {});
    pool_.type_info[WULK_PBLE_4K].chunk_info = chunks_4k_.data();
    pool_.type_info[WULK_PBLE_256].chunk_info = chunks_256_.data();
  }
  // The device's cache with only PBLEs, committed (the engine puts them at
  // 0), an SD array for them and the pool initialised.
  void Committed(UINT32 pbles) {
    ASSERT_EQ(wulk_sc_init_iw_hmc(&dev_, 0), WULK_SUCCESS);
    objs_[WULK_HMC_IW_PBLE].cnt = pbles;
    ASSERT_EQ(wulk_sc_configure_iw_fpm(&dev_, 0), WULK_SUCCESS);
    ASSERT_EQ(objs_[WULK_HMC_IW_PBLE].base, 0u);
    const UINT32 sds = static_cast<UINT32>(UINT64{pbles} * 8 / 0x200000 + 1);
    hmc_.sd_table.sd_cnt = sds;
    ASSERT_EQ(wulk_allocate_virt_mem(&hw_, &hmc_.sd_table.addr,
                                     sds * static_cast<UINT32>(sizeof(wulk_hmc_sd_entry))),
              DALV_SUCCESS);
    hmc_.sd_table.sd_entry = static_cast<wulk_hmc_sd_entry*>(hmc_.sd_table.addr.va);
    Chunks(pbles);
    ASSERT_EQ(dev_.hmc_ops->pf_hmc_init_pble(&dev_), WULK_SUCCESS);
  }
  UINT32 Allocate(wulk_chunk_size size) {
    UINT32 index = 0xFFFF;
    EXPECT_EQ(dev_.hmc_ops->pf_hmc_allocate_pble(&dev_, size, &index), WULK_SUCCESS);
    return index;
  }
  const wulk_pble_type_info& Row(wulk_chunk_size size) const { return pool_.type_info[size]; }

  std::vector<wulk_pble_chunk_info> chunks_4k_, chunks_256_;
};

// Half the PBLEs in 4 KB chunks from the first 4 KB boundary, the rest in
// 256-byte chunks after them; a count that is not a multiple of 1,024, a
// bad device or cache is refused.
TEST_F(WulkPble, InitialisationLaysOutTheTwoChunkSizes) {
  struct Case {
    const char* name;
    UINT32 pbles;
    UINT64 base;
    wulk_status_code status;
    UINT32 first_4k = 0, chunks_4k = 0, first_256 = 0, chunks_256 = 0;
  };
  const Case cases[] = {
      {"aligned", 524288, 0x200000, WULK_SUCCESS, 0, 512, 262144, 8192},
      {"0x800 past a page", 524288, 0x10800, WULK_SUCCESS, 256, 511, 256 + 511 * 512, 8192},
      {"not a multiple of 1,024", 524288 + 32, 0, WULK_ERR_INVALID_SIZE},
      {"no 4 KB chunk to lose to alignment", 0, 0x800, WULK_ERR_INVALID_SIZE},
  };
  hmc_.signature = WULK_HMC_SIGNATURE;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    pool_ = {};
    objs_[WULK_HMC_IW_PBLE] = {each.base, each.pbles, each.pbles, 8};
    Chunks(each.pbles);
    ASSERT_EQ(wulk_sc_pf_hmc_init_pble(&dev_), each.status);
    if (each.status != WULK_SUCCESS) continue;
    EXPECT_EQ(pool_.signature, WULK_PBLE_SIGNATURE);
    EXPECT_EQ(Row(WULK_PBLE_4K).first_fpm_idx, each.first_4k);
    EXPECT_EQ(Row(WULK_PBLE_4K).max_chunk_cnt, each.chunks_4k);
    EXPECT_EQ(Row(WULK_PBLE_4K).chunk_size, 512u);
    EXPECT_EQ(Row(WULK_PBLE_256).first_fpm_idx, each.first_256);
    EXPECT_EQ(Row(WULK_PBLE_256).max_chunk_cnt, each.chunks_256);
    EXPECT_EQ(Row(WULK_PBLE_256).chunk_size, 32u);
    for (const wulk_chunk_size size : {WULK_PBLE_4K, WULK_PBLE_256})
      EXPECT_EQ(Row(size).last_added_chunk, 0xFFFFFFFFu);
    EXPECT_EQ(Row(WULK_PBLE_4K).chunk_info, chunks_4k_.data()) << "the owner's array stays";
    EXPECT_EQ(Row(WULK_PBLE_16K).max_chunk_cnt, 0u);
  }
  hmc_.signature = 0;
  EXPECT_EQ(wulk_sc_pf_hmc_init_pble(&dev_), WULK_ERR_BAD_PTR);
  dev_.dev_uk.signature = 0;
  EXPECT_EQ(wulk_sc_pf_hmc_init_pble(&dev_), WULK_ERR_BAD_PTR);
  EXPECT_EQ(dev_.hmc_ops->pf_hmc_allocate_pble(&dev_, WULK_PBLE_4K, nullptr), WULK_ERR_BAD_PTR);
}

// On the engine: a 4 KB chunk at the start of SD 0 would take a direct
// 2 MB area, which the platform cannot give, so SD 0 becomes paged and each
// 4 KB chunk gets a page of its own; 256-byte chunks start SD 1 and come 16
// to a page. The engine reads the PBLEs written through the chunks'
// addresses, and the release clears every SD in it.
TEST_F(WulkPble, ChunksAreBackedInPagedSdsThatTheEngineReads) {
  ASSERT_NO_FATAL_FAILURE(Committed(524288));
  const size_t blocks = machine_.kernelDriver().blocks();
  const size_t sd_commands = CommandsOf(0x1F);
  EXPECT_EQ(Allocate(WULK_PBLE_4K), 0u);
  const wulk_hmc_sd_entry& sd0 = hmc_.sd_table.sd_entry[0];
  ASSERT_TRUE(sd0.valid);
  EXPECT_EQ(sd0.entry_type, WULK_SD_TYPE_PAGED);
  EXPECT_EQ(CommandsOf(0x1F), sd_commands + 1);
  EXPECT_FALSE(engine().Sds(0).at(0).direct);
  EXPECT_EQ(engine().Sds(0).at(0).address, sd0.u.pd_table.pd_page_addr.pa);
  EXPECT_TRUE(chunks_4k_[0].bp_valid);
  EXPECT_FALSE(chunks_4k_[1].bp_valid);
  EXPECT_EQ(chunks_4k_[0].start_va,
            reinterpret_cast<uintptr_t>(sd0.u.pd_table.pd_entry[0].bp.addr.va));

  UINT64 va = 0;
  UINT32 first = 0xFFFF;
  ASSERT_EQ(dev_.hmc_ops->pf_hmc_pble_get_va(&dev_, WULK_PBLE_4K, 0, &va), WULK_SUCCESS);
  EXPECT_EQ(va, chunks_4k_[0].start_va);
  ASSERT_EQ(dev_.hmc_ops->pf_hmc_pble_get_first_fpm_index(&dev_, WULK_PBLE_4K, 0, &first),
            WULK_SUCCESS);
  EXPECT_EQ(first, 0u);
  for (const UINT32 pble : {0u, 511u}) {
    wulk_set_qword(reinterpret_cast<void*>(va), pble, 0xF000 + pble);
    EXPECT_EQ(engine().ReadPble(0, pble), 0xF000 + pble);
  }

  EXPECT_EQ(Allocate(WULK_PBLE_4K), 1u);
  EXPECT_EQ(Allocate(WULK_PBLE_4K), 2u);
  EXPECT_EQ(Allocate(WULK_PBLE_4K), 3u);
  ASSERT_EQ(dev_.hmc_ops->pfvf_hmc_free_pble(&dev_, WULK_PBLE_4K, 3), WULK_SUCCESS);
  EXPECT_TRUE(chunks_4k_[3].bp_valid) << "a chunk given back keeps its backing";
  EXPECT_EQ(Allocate(WULK_PBLE_4K), 3u);
  EXPECT_EQ(Row(WULK_PBLE_4K).last_added_chunk, 3u);

  EXPECT_EQ(Allocate(WULK_PBLE_256), 0u);
  const wulk_hmc_sd_entry& sd1 = hmc_.sd_table.sd_entry[1];
  ASSERT_TRUE(sd1.valid);
  EXPECT_EQ(sd1.entry_type, WULK_SD_TYPE_PAGED);
  EXPECT_EQ(Row(WULK_PBLE_256).last_added_chunk, 15u);
  EXPECT_TRUE(chunks_256_[15].bp_valid);
  EXPECT_FALSE(chunks_256_[16].bp_valid);
  ASSERT_EQ(dev_.hmc_ops->pf_hmc_pble_get_first_fpm_index(&dev_, WULK_PBLE_256, 1, &first),
            WULK_SUCCESS);
  EXPECT_EQ(first, 262144u + 32);
  wulk_set_qword(reinterpret_cast<void*>(chunks_256_[1].start_va), 5, 0xBEEF000);
  EXPECT_EQ(engine().ReadPble(0, first + 5), 0xBEEF000u);

  EXPECT_EQ(dev_.hmc_ops->pf_hmc_pble_get_va(&dev_, WULK_PBLE_4K, 512, &va),
            WULK_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(dev_.hmc_ops->pf_hmc_pble_get_first_fpm_index(&dev_, WULK_PBLE_4K, 512, &first),
            WULK_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(dev_.hmc_ops->pfvf_hmc_free_pble(&dev_, WULK_PBLE_4K, 512),
            WULK_ERR_INVALID_PBLE_INDEX);

  ASSERT_EQ(dev_.hmc_ops->pf_hmc_del_pble_objects(&dev_, 0), WULK_SUCCESS);
  EXPECT_EQ(machine_.kernelDriver().blocks(), blocks) << "every page given back";
  EXPECT_TRUE(engine().Sds(0).empty());
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 0u);
  EXPECT_FALSE(sd0.valid);
  EXPECT_EQ(sd0.u.pd_table.pd_entry, nullptr);
  EXPECT_EQ(engine().ReadPble(0, 0), std::nullopt);
}

// A row hands out each of its chunks once.
TEST_F(WulkPble, ARowRunsOutOfChunks) {
  ASSERT_NO_FATAL_FAILURE(Committed(1024));
  EXPECT_EQ(Allocate(WULK_PBLE_4K), 0u);
  UINT32 index = 0;
  EXPECT_EQ(dev_.hmc_ops->pf_hmc_allocate_pble(&dev_, WULK_PBLE_4K, &index),
            WULK_ERR_NO_PBLCHUNKS_AVAILABLE);
  for (UINT32 chunk = 0; chunk < 16; ++chunk) EXPECT_EQ(Allocate(WULK_PBLE_256), chunk);
  EXPECT_EQ(dev_.hmc_ops->pf_hmc_allocate_pble(&dev_, WULK_PBLE_256, &index),
            WULK_ERR_NO_PBLCHUNKS_AVAILABLE);
  ASSERT_EQ(dev_.hmc_ops->pf_hmc_del_pble_objects(&dev_, 0), WULK_SUCCESS);
}

}  // namespace wulk_pble

namespace wulk_pble {

// The VF side: pages a VF supplies back its own pool's chunks, which it
// hands out from a moving hint without marking them; the PF records a
// VF's page in a paged SD of the VF's function that the engine then reads,
// and takes it back out of the engine.
class WulkVfPble : public WulkPble {
 protected:
  dalv_dma_mem Page() {
    dalv_dma_mem page{};
    EXPECT_EQ(wulk_allocate_dma_mem(&hw_, &page, 4096, 4096), DALV_SUCCESS);
    return page;
  }
};

TEST_F(WulkVfPble, AVfBacksItsPoolWithItsOwnPages) {
  HandMade(2, 2);
  objs_[WULK_HMC_IW_PBLE] = {0, 2048, 2048, 8};
  Chunks(2048);
  ASSERT_EQ(wulk_sc_pf_hmc_init_pble(&dev_), WULK_SUCCESS);
  wulk_hmc_bp bp{};
  bp.addr = Page();
  UINT32 index = 0;
  EXPECT_EQ(wulk_vf_hmc_add_bp(&dev_, &bp, WULK_SD_TYPE_PAGED, WULK_PBLE_256, nullptr),
            WULK_ERR_BAD_PTR);
  EXPECT_EQ(wulk_vf_hmc_add_bp(&dev_, nullptr, WULK_SD_TYPE_PAGED, WULK_PBLE_256, &index),
            WULK_ERR_BAD_PTR);
  ASSERT_EQ(wulk_vf_hmc_add_bp(&dev_, &bp, WULK_SD_TYPE_PAGED, WULK_PBLE_256, &index),
            WULK_SUCCESS);
  EXPECT_EQ(index, 2u) << "the 256-byte chunks start after two 4 KB ones, in PD 2";
  EXPECT_EQ(Row(WULK_PBLE_256).last_added_chunk, 15u);
  for (UINT32 chunk = 0; chunk < 16; ++chunk) {
    UINT32 first = 0;
    UINT64 va = 0;
    ASSERT_EQ(wulk_vf_hmc_alloc_pble(&dev_, WULK_PBLE_256, &first, &va, &index), WULK_SUCCESS);
    EXPECT_EQ(index, chunk);
    EXPECT_EQ(first, 1024 + 32 * chunk);
    EXPECT_EQ(va, reinterpret_cast<uintptr_t>(bp.addr.va) + 256 * chunk);
  }
  UINT32 first = 0;
  UINT64 va = 0;
  EXPECT_EQ(wulk_vf_hmc_alloc_pble(&dev_, WULK_PBLE_256, &first, &va, &index),
            WULK_ERR_BACKING_PAGE_ERROR)
      << "chunk 16 has no page";
  EXPECT_EQ(wulk_vf_hmc_add_bp(&dev_, &bp, WULK_SD_TYPE_DIRECT, WULK_PBLE_256, &index),
            WULK_ERR_INVALID_PBLE_INDEX)
      << "SD 0 is valid already";
  ASSERT_EQ(wulk_vf_free_pbl_chunk_bp(&dev_), WULK_SUCCESS);
  EXPECT_FALSE(hmc_.sd_table.sd_entry[0].valid);
  EXPECT_FALSE(hmc_.sd_table.sd_entry[0].u.pd_table.pd_entry[2].valid);
}

TEST_F(WulkVfPble, ThePfRecordsAndReleasesAVfsPages) {
  wulk_vfdev vf{};
  std::array<wulk_hmc_obj_info, WULK_HMC_IW_MAX> vf_objs{};
  vf.pmf_index = 20;
  vf.hmc_info.hmc_fn_id = 20;
  vf.hmc_info.hmc_obj = vf_objs.data();
  vf_objs[WULK_HMC_IW_PBLE] = {0, 1024, 1024, 8};
  vf.hmc_info.sd_table.sd_cnt = 2;
  ASSERT_EQ(wulk_allocate_virt_mem(&hw_, &vf.hmc_info.sd_table.addr,
                                   2 * static_cast<UINT32>(sizeof(wulk_hmc_sd_entry))),
            DALV_SUCCESS);
  vf.hmc_info.sd_table.sd_entry = static_cast<wulk_hmc_sd_entry*>(vf.hmc_info.sd_table.addr.va);
  dev_.vf_dev[0] = &vf;

  struct Refused {
    const char* name;
    UINT8 function;
    wulk_sd_entry_type type;
    UINT32 index;
    wulk_status_code status;
  };
  for (const Refused& each :
       {Refused{"function 47", 47, WULK_SD_TYPE_PAGED, 5, WULK_ERR_INVALID_HMCFN_ID},
        Refused{"no record for 21", 21, WULK_SD_TYPE_PAGED, 5, WULK_ERR_INVALID_HMCFN_ID},
        Refused{"SD beyond the table", 20, WULK_SD_TYPE_DIRECT, 2, WULK_ERR_INVALID_SD_INDEX}}) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(wulk_pf_configure_vf_bp_for_pbles(&dev_, each.function, each.type, each.index, 0),
              each.status);
  }

  const dalv_dma_mem page = Page();
  ASSERT_EQ(wulk_pf_configure_vf_bp_for_pbles(&dev_, 20, WULK_SD_TYPE_PAGED, 5, page.pa),
            WULK_SUCCESS);
  const wulk_hmc_sd_entry& sd = vf.hmc_info.sd_table.sd_entry[0];
  ASSERT_TRUE(sd.valid);
  EXPECT_EQ(vf.hmc_info.sd_table.ref_cnt, 1u);
  EXPECT_EQ(sd.u.pd_table.ref_cnt, 1u);
  EXPECT_EQ(engine().Sds(20).at(0).address, sd.u.pd_table.pd_page_addr.pa)
      << "the SD names its PD page";
  EXPECT_EQ(engine().Resolve(20, 5 * 4096 + 8), page.pa + 8);
  EXPECT_EQ(wulk_pf_configure_vf_bp_for_pbles(&dev_, 20, WULK_SD_TYPE_PAGED, 5, page.pa),
            WULK_ERR_INVALID_PAGE_DESC_INDEX);
  EXPECT_EQ(wulk_pf_configure_vf_bp_for_pbles(&dev_, 20, WULK_SD_TYPE_DIRECT, 0, page.pa),
            WULK_ERR_INVALID_SD_INDEX);

  EXPECT_EQ(wulk_pf_unconfigure_vf_pble_bp(&dev_, 47), WULK_ERR_INVALID_HMCFN_ID);
  EXPECT_EQ(wulk_pf_unconfigure_vf_pble_bp(&dev_, 21), WULK_ERR_BAD_PTR);
  ASSERT_EQ(wulk_pf_unconfigure_vf_pble_bp(&dev_, 20), WULK_SUCCESS);
  EXPECT_TRUE(engine().Sds(20).empty());
  EXPECT_EQ(sd.u.pd_table.pd_entry, nullptr);
  FreeTables(vf.hmc_info);
  wulk_free_dma_mem(&hw_, const_cast<dalv_dma_mem*>(&page));
}

}  // namespace wulk_pble
