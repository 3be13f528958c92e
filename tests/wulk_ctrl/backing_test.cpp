// Backing the host-memory cache against the simulated engine: every kind
// created and resolvable by the engine, deletion clearing it, the SD and
// PD reference counts, SD programming in requests of 11, a gap among the
// collected SDs, and a creation undone when an SD cannot be added.
#include <gtest/gtest.h>

#include <set>

#include "hmcdevice.h"

namespace wulk_backing {

using wulktest::WulkHmcTest;

constexpr UINT8 kSds = 0x1F;
constexpr UINT64 kSdBytes = 0x200000;

class WulkBacking : public WulkHmcTest {
 protected:
  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  wulk_hmc_sd_entry& Sd(UINT32 index) { return hmc_.sd_table.sd_entry[index]; }
  // The PBLE kind of a hand-made cache (its SDs get no PDs): count objects
  // of 8 bytes from base.
  void Pbles(UINT64 base, UINT32 count) {
    objs_[WULK_HMC_IW_PBLE] = {base, count, count, 8};
  }
  std::vector<hwxsim::T401Command> SdCommandsSince(size_t first) {
    std::vector<hwxsim::T401Command> found;
    const auto& commands = engine().commands();
    for (size_t index = first; index < commands.size(); ++index)
      if (commands[index].opcode == kSds) found.push_back(commands[index]);
    return found;
  }
};

// The default engine sized for 128 QPs: every kind created in paged SDs,
// each object's first and last slot resolvable by the engine to the page
// software holds for it; deletion clears the SDs and frees their pages.
TEST_F(WulkBacking, EveryKindIsBackedAndDeletionClearsIt) {
  ASSERT_EQ(wulk_config_fpm_values(&dev_, 128), WULK_SUCCESS);
  const wulk_hmc_obj_info& qps = objs_[WULK_HMC_IW_QP];
  EXPECT_EQ(engine().Resolve(0, qps.base), std::nullopt);
  const size_t blocks = driver().blocks();
  ASSERT_EQ(CreateAll(), WULK_SUCCESS);

  for (UINT32 kind = 0; kind < WULK_HMC_IW_PBLE; ++kind) {
    const wulk_hmc_obj_info& obj = objs_[kind];
    for (const UINT32 id : {UINT32{0}, obj.cnt - 1}) {
      if (obj.cnt == 0) continue;
      SCOPED_TRACE(testing::Message() << "kind " << kind << " id " << id);
      const UINT64 fpm = obj.base + obj.size * id;
      const wulk_hmc_pd_entry& pd =
          Sd(fpm / kSdBytes).u.pd_table.pd_entry[fpm / 4096 % 512];
      ASSERT_TRUE(pd.valid);
      EXPECT_EQ(engine().Resolve(0, fpm), pd.bp.addr.pa + fpm % 4096);
    }
  }
  const auto& sds = engine().Sds(0);
  ASSERT_EQ(sds.size(), hmc_.sd_table.sd_cnt);
  for (UINT32 index = 0; index < hmc_.sd_table.sd_cnt; ++index) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(Sd(index).valid);
    EXPECT_EQ(Sd(index).entry_type, WULK_SD_TYPE_PAGED);
    EXPECT_FALSE(sds.at(index).direct);
    EXPECT_EQ(sds.at(index).address, Sd(index).u.pd_table.pd_page_addr.pa);
  }
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 2u);
  EXPECT_EQ(Sd(1).u.pd_table.ref_cnt, 0u) << "SD 1 holds PBLEs only: no PDs";
  const UINT64 pble_page = objs_[WULK_HMC_IW_PBLE].base / 4096 + 1;
  EXPECT_FALSE(Sd(0).u.pd_table.pd_entry[pble_page].valid);

  ASSERT_EQ(DeleteAll(), WULK_SUCCESS);
  EXPECT_EQ(driver().blocks(), blocks) << "every PD page and page given back";
  EXPECT_TRUE(engine().Sds(0).empty());
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 0u);
  for (UINT32 index = 0; index < hmc_.sd_table.sd_cnt; ++index) {
    EXPECT_FALSE(Sd(index).valid);
    EXPECT_EQ(Sd(index).u.pd_table.pd_entry, nullptr);
    EXPECT_EQ(Sd(index).u.pd_table.pd_page_addr.va, nullptr);
  }
  EXPECT_EQ(engine().Resolve(0, qps.base), std::nullopt);
}

// A range uses the SDs up to the one holding its last byte; new SDs go to
// the engine 11 to a request.
TEST_F(WulkBacking, RangesTakeTheirSdsAndProgramThemElevenAtATime) {
  struct Case {
    UINT32 pbles;
    UINT32 sds;
    std::vector<UINT32> requests;
  };
  const Case cases[] = {{262144, 1, {1}},
                        {262145, 2, {2}},
                        {11 * 262144, 11, {11}},
                        {12 * 262144, 12, {11, 1}}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.pbles);
    HandMade(16, 16);
    Pbles(0, each.pbles);
    const size_t first = engine().commands().size();
    ASSERT_EQ(Create(WULK_HMC_IW_PBLE, 0, each.pbles), WULK_SUCCESS);
    EXPECT_EQ(hmc_.sd_table.ref_cnt, each.sds);
    EXPECT_FALSE(Sd(each.sds).valid);
    EXPECT_EQ(engine().Sds(0).size(), each.sds);
    const auto requests = SdCommandsSince(first);
    ASSERT_EQ(requests.size(), each.requests.size());
    for (size_t index = 0; index < requests.size(); ++index)
      EXPECT_EQ(requests[index].Field("buffered"),
                each.requests[index] > 3 ? each.requests[index] - 3 : 0);
    ASSERT_EQ(Delete(WULK_HMC_IW_PBLE, 0, each.pbles), WULK_SUCCESS);
    EXPECT_TRUE(engine().Sds(0).empty());
  }
}

// With SD 1 already programmed, a range over SDs 0-2 programs exactly 0 and
// 2, and SD 1 keeps what the engine had.
TEST_F(WulkBacking, AGapAmongTheCollectedSdsProgramsOnlyTheCollected) {
  HandMade(4, 4);
  ASSERT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 1, WULK_SD_TYPE_PAGED, kSdBytes), WULK_SUCCESS);
  Sd(1).valid = TRUE;
  ASSERT_EQ(wulk_hmc_sd_one(&dev_, 0, Sd(1).u.pd_table.pd_page_addr.pa, 1, WULK_SD_TYPE_PAGED,
                            true),
            WULK_SUCCESS);
  const size_t first = engine().commands().size();
  Pbles(0, 3 * 262144);
  ASSERT_EQ(Create(WULK_HMC_IW_PBLE, 0, 3 * 262144), WULK_SUCCESS);
  const auto requests = SdCommandsSince(first);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Field("cmd0"), 0x80008000u);
  EXPECT_EQ(requests[0].Field("cmd1"), 0x80008002u);
  EXPECT_EQ(requests[0].Field("cmd2_marked"), 0u);
  EXPECT_EQ(engine().Sds(0).size(), 3u);
  EXPECT_EQ(engine().Sds(0).at(2).address, Sd(2).u.pd_table.pd_page_addr.pa);
  ASSERT_EQ(Delete(WULK_HMC_IW_PBLE, 0, 3 * 262144), WULK_SUCCESS);
  EXPECT_TRUE(engine().Sds(0).empty());
}

// A PD added twice has two users: the first removal keeps the page where
// the engine finds it, the second clears the slot, tells the engine and
// frees the SD's PD records.
TEST_F(WulkBacking, PdEntriesCountTheirUsers) {
  HandMade(2, 2);
  ASSERT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 1, WULK_SD_TYPE_PAGED, kSdBytes), WULK_SUCCESS);
  Sd(1).valid = TRUE;
  const UINT64 pd_page = Sd(1).u.pd_table.pd_page_addr.pa;
  ASSERT_EQ(wulk_hmc_sd_one(&dev_, 0, pd_page, 1, WULK_SD_TYPE_PAGED, true), WULK_SUCCESS);
  const UINT32 pd = 512 + 7;
  ASSERT_EQ(wulk_add_pd_table_entry(&hw_, &hmc_, pd, nullptr), WULK_SUCCESS);
  ASSERT_EQ(wulk_add_pd_table_entry(&hw_, &hmc_, pd, nullptr), WULK_SUCCESS);
  const wulk_hmc_pd_entry& entry = Sd(1).u.pd_table.pd_entry[7];
  const UINT64 page = entry.bp.addr.pa;
  EXPECT_EQ(entry.bp.ref_cnt, 2u);
  EXPECT_EQ(Sd(1).u.pd_table.ref_cnt, 1u);
  EXPECT_EQ(wulk_get_qword(Sd(1).u.pd_table.pd_page_addr.va, 7), page | 1);
  const UINT64 fpm = UINT64{pd} * 4096 + 0x20;
  EXPECT_EQ(engine().Resolve(0, fpm), page + 0x20);

  ASSERT_EQ(wulk_remove_pd_bp(&hw_, &hmc_, pd, TRUE), WULK_SUCCESS);
  EXPECT_TRUE(entry.valid);
  EXPECT_EQ(wulk_get_qword(Sd(1).u.pd_table.pd_page_addr.va, 7), page | 1);
  EXPECT_EQ(engine().Resolve(0, fpm), page + 0x20);
  ASSERT_EQ(wulk_remove_pd_bp(&hw_, &hmc_, pd, TRUE), WULK_SUCCESS);
  EXPECT_EQ(wulk_get_qword(Sd(1).u.pd_table.pd_page_addr.va, 7), 0u);
  EXPECT_EQ(Sd(1).u.pd_table.pd_entry, nullptr);
  EXPECT_EQ(engine().Resolve(0, fpm), std::nullopt) << "the engine dropped its copy";

  struct Refused {
    const char* name;
    UINT32 pd;
    wulk_status_code status;
  };
  ASSERT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 0, WULK_SD_TYPE_DIRECT, 0x10000), WULK_SUCCESS);
  for (const Refused& each : {Refused{"beyond the SDs", 1024, WULK_ERR_INVALID_PAGE_DESC_INDEX},
                              Refused{"removed already", pd, WULK_ERR_INVALID_PAGE_DESC_INDEX},
                              Refused{"direct SD", 3, WULK_ERR_INVALID_SD_TYPE}}) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(wulk_remove_pd_bp(&hw_, &hmc_, each.pd, TRUE), each.status);
  }
  EXPECT_EQ(wulk_add_pd_table_entry(&hw_, &hmc_, 1024, nullptr), WULK_ERR_INVALID_PAGE_DESC_INDEX);
  EXPECT_EQ(wulk_add_pd_table_entry(&hw_, &hmc_, 3, nullptr), WULK_SUCCESS) << "direct: nothing";
  EXPECT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 2, WULK_SD_TYPE_PAGED, kSdBytes),
            WULK_ERR_INVALID_SD_INDEX)
      << "beyond the SD array";
  ASSERT_EQ(wulk_prep_remove_sd_bp(&hmc_, 0), WULK_SUCCESS);
  EXPECT_EQ(wulk_hmc_free_sd_memory(&hw_, &Sd(0)), WULK_SUCCESS);
  EXPECT_EQ(wulk_hmc_free_sd_memory(&hw_, &Sd(1)), WULK_SUCCESS);
}

// A direct SD shared by two users (64 KB areas: the platform gives no
// 2 MB) is prepared for removal only by its last user; a paged SD only
// once no PD is left.
TEST_F(WulkBacking, SharedSdsAreReleasedByTheirLastUser) {
  HandMade(2, 2);
  for (int user = 0; user < 2; ++user) {
    ASSERT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 0, WULK_SD_TYPE_DIRECT, 0x10000), WULK_SUCCESS);
    Sd(0).valid = TRUE;
  }
  EXPECT_EQ(Sd(0).u.bp.ref_cnt, 2u);
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 1u);
  EXPECT_EQ(wulk_prep_remove_sd_bp(&hmc_, 0), WULK_ERR_NOT_READY);
  EXPECT_TRUE(Sd(0).valid);
  EXPECT_EQ(wulk_prep_remove_sd_bp(&hmc_, 0), WULK_SUCCESS);
  EXPECT_FALSE(Sd(0).valid);
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 0u);
  EXPECT_EQ(wulk_hmc_free_sd_memory(&hw_, &Sd(0)), WULK_SUCCESS);

  ASSERT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 1, WULK_SD_TYPE_PAGED, kSdBytes), WULK_SUCCESS);
  Sd(1).valid = TRUE;
  ASSERT_EQ(wulk_add_pd_table_entry(&hw_, &hmc_, 512, nullptr), WULK_SUCCESS);
  EXPECT_EQ(wulk_prep_remove_pd_page(&hmc_, 1), WULK_ERR_NOT_READY);
  ASSERT_EQ(wulk_remove_pd_bp(&hw_, &hmc_, 512, TRUE), WULK_SUCCESS);
  EXPECT_EQ(wulk_prep_remove_pd_page(&hmc_, 1), WULK_SUCCESS);
  EXPECT_FALSE(Sd(1).valid);
  EXPECT_EQ(wulk_hmc_free_sd_memory(&hw_, &Sd(1)), WULK_SUCCESS);
}

// An SD that cannot be added ends the creation with its failure: the SDs
// this call added are given back and a direct SD that was there keeps its
// one user; nothing reaches the engine.
TEST_F(WulkBacking, AFailedSdAddUndoesTheCreation) {
  HandMade(3, 2);
  ASSERT_EQ(wulk_add_sd_table_entry(&hw_, &hmc_, 0, WULK_SD_TYPE_DIRECT, 0x10000), WULK_SUCCESS);
  Sd(0).valid = TRUE;
  Pbles(kSdBytes - 8, 262146);
  const size_t first = engine().commands().size();
  const size_t blocks = driver().blocks();
  EXPECT_EQ(Create(WULK_HMC_IW_PBLE, 0, 262146), WULK_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(driver().blocks(), blocks) << "SD 1's PD page given back";
  EXPECT_EQ(Sd(0).u.bp.ref_cnt, 1u);
  EXPECT_TRUE(Sd(0).valid);
  EXPECT_FALSE(Sd(1).valid);
  EXPECT_EQ(Sd(1).entry_type, WULK_SD_TYPE_INVALID);
  EXPECT_EQ(Sd(1).u.pd_table.pd_entry, nullptr);
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 1u);
  EXPECT_TRUE(SdCommandsSince(first).empty());
  EXPECT_EQ(wulk_prep_remove_sd_bp(&hmc_, 0), WULK_SUCCESS);
  EXPECT_EQ(wulk_hmc_free_sd_memory(&hw_, &Sd(0)), WULK_SUCCESS);
}

// A PD that cannot be added costs the creation only its PDs: those the SD
// got before it are taken back, every later SD gets its PDs and loses them
// again, and the SDs are still programmed.
TEST_F(WulkBacking, AFailedPdAddLeavesTheSdsWithoutPds) {
  HandMade(2, 2);
  // QPs of 4 KB over PDs 510-513: two in SD 0, two in SD 1.
  objs_[WULK_HMC_IW_QP] = {kSdBytes - 2 * 4096, 4, 4, 4096};
  const size_t blocks = driver().blocks();
  driver().FailDmaAllocation(3);  // SD 0's PD page, PD 510, then PD 511
  ASSERT_EQ(Create(WULK_HMC_IW_QP, 0, 4), WULK_SUCCESS);
  EXPECT_EQ(driver().blocks(), blocks + 2) << "only the two PD pages";
  for (const UINT32 sd : {0u, 1u}) {
    SCOPED_TRACE(sd);
    EXPECT_TRUE(Sd(sd).valid);
    EXPECT_EQ(Sd(sd).u.pd_table.ref_cnt, 0u);
  }
  EXPECT_EQ(engine().Sds(0).size(), 2u);
  EXPECT_EQ(engine().Resolve(0, kSdBytes - 4096), std::nullopt);
  ASSERT_EQ(Delete(WULK_HMC_IW_QP, 0, 4), WULK_SUCCESS);
  EXPECT_EQ(driver().blocks(), blocks);
  EXPECT_TRUE(engine().Sds(0).empty());
}

// Ranges outside the kind's count or the SD table.
TEST_F(WulkBacking, RangesOutsideTheKindOrTheTableAreRefused) {
  HandMade(2, 3);
  Pbles(0, 1000);
  struct Case {
    const char* name;
    UINT32 start;
    UINT32 count;
    wulk_status_code status;
  };
  const Case cases[] = {{"start at the count", 1000, 1, WULK_ERR_INVALID_HMC_OBJ_INDEX},
                        {"past the count", 999, 2, WULK_ERR_INVALID_HMC_OBJ_COUNT}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(Create(WULK_HMC_IW_PBLE, each.start, each.count), each.status);
    EXPECT_EQ(Delete(WULK_HMC_IW_PBLE, each.start, each.count), each.status);
  }
  Pbles(2 * kSdBytes, 1000);
  EXPECT_EQ(Create(WULK_HMC_IW_PBLE, 0, 1000), WULK_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(Delete(WULK_HMC_IW_PBLE, 0, 1000), WULK_ERR_INVALID_SD_INDEX);
  Pbles(kSdBytes, 262145);
  EXPECT_EQ(Create(WULK_HMC_IW_PBLE, 0, 262145), WULK_ERR_INVALID_SD_INDEX) << "SD 2 is past";
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 0u);

  // 4,097 SDs would overrun the list the collected indexes go to.
  HandMade(5000, 1);
  Pbles(0, 4097 * 262144);
  EXPECT_EQ(Create(WULK_HMC_IW_PBLE, 0, 4097 * 262144), WULK_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(Delete(WULK_HMC_IW_PBLE, 0, 4097 * 262144), WULK_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 0u);
}

}  // namespace wulk_backing

namespace wulk_backing {

// A VF device asks its PF over the virtual channel (not ready here: no
// send handler); for PBLEs it still gives back what it holds and then
// answers the PF's refusal.
TEST_F(WulkBacking, AVfDeviceAsksItsPf) {
  HandMade(2, 2);
  Pbles(0, 1000);
  dev_.is_pf = FALSE;
  EXPECT_EQ(Create(WULK_HMC_IW_PBLE, 0, 1000), WULK_ERR_NOT_READY);
  EXPECT_EQ(hmc_.sd_table.ref_cnt, 0u);
  EXPECT_EQ(Delete(WULK_HMC_IW_PBLE, 0, 1000), WULK_ERR_NOT_READY);
  objs_[WULK_HMC_IW_QP] = {0, 10, 10, 512};
  EXPECT_EQ(Delete(WULK_HMC_IW_QP, 0, 10), WULK_ERR_NOT_READY);
}

}  // namespace wulk_backing
