// The LAN host-memory cache on a simulated card: the object layout from the
// device's sizes, direct and paged backing as the device sees it, shared
// pages, undo after a failed allocation, teardown, the failure statuses,
// and the queue contexts packed by the shared code and read by the device.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dalvcardtest.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401hmc.h"
#include "hwxsim/t401lan.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_hmc.h"
#include "module5/dalv_lan_hmc.h"

namespace {

using dalvtest::DalvCardTest;
using hwxsim::T401HmcKind;

// Drives the shared code's cache calls on one record, hw_, and compares what they leave there with
// what the simulated device holds. A card test calls Start first, then init to lay out the space,
// then configure or single creations to back it with memory, and shutdown to release it. Init has
// to come before backing, because creation looks up sizes, counts and bases in the object table
// that init fills. The plain TEST cases need no card: they run the context packing on local
// buffers through the field tables. RandomRecord and SameFields walk those same tables, so they
// fill and compare exactly the fields that packing moves.
constexpr UINT32 kTxBaseRegister = 0xC6200;
constexpr UINT32 kTxCountRegister = 0xC6300;
// Distance from a Tx register to the Rx register of the same meaning: the Rx base is read at
// 0xC6200 + 0x200 = 0xC6400 and the Rx count at 0xC6500.
constexpr UINT32 kKindStride = 0x200;

class DalvHmcTest : public DalvCardTest {
 protected:
  void Start() {
    Build();
    hw_ = Record();
    ASSERT_EQ(dalv_init_shared_code(&hw_), DALV_SUCCESS);
  }
  // A test stopped early by an ASSERT still holds its backing. Shutdown sets hmc_obj to null, so a
  // non-null pointer means there is something left to release, and a test that has already shut
  // down is not shut down twice.
  void TearDown() override {
    if (hw_.hmc.hmc_obj != nullptr) dalv_shutdown_lan_hmc(&hw_);
  }
  const dalv_hmc_obj_info& Obj(dalv_hmc_lan_rsrc_type kind) { return hw_.hmc.hmc_obj[kind]; }
  // Segment of function 0 as the device holds it. The optional can be empty, so callers that may
  // run before a segment was written test its presence as well as its valid flag.
  std::optional<hwxsim::T401Segment> DeviceSegment(UINT32 index = 0) {
    return model().hmc().segment(0, index);
  }
  // Counts over the whole machine log, not since the last step, so a test expecting a number has
  // to account for every access it made before.
  size_t Misses() {
    size_t count = 0;
    for (const hwxsim::Operation& op : machine_.log().entries())
      count += op.kind == hwxsim::OperationKind("hmc-miss");
    return count;
  }
  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }

  // Zeroed at construction, which keeps hmc_obj null for TearDown until a test has run init.
  dalv_hw hw_{};
};

// Each base is the previous kind's end rounded up to 512. For 3 Tx, 5 Rx and one of each FCoE
// kind: Tx takes 3 * 128 = 384, so Rx starts at 512; Rx takes 5 * 32 = 160 and ends at 672, so the
// contexts start at 1024, the filters at 1536, and the space ends at 2048.
TEST_F(DalvHmcTest, InitLaysOutEachKindAfterTheLastOnA512ByteBoundary) {
  Start();
  struct Case {
    UINT32 tx, rx, fcoe_cntx, fcoe_filt;
    dalv_status_code status;
    UINT64 rx_base, cntx_base, filt_base;
    UINT32 rx_cnt;  // 0: a kind after the failing one is left unset
    UINT64 space;
  };
  // The failing rows show how far init got. With 1537 Rx queues the Rx base (64 * 128 = 8192) and
  // count are already stored when the limit of 1536 is checked, while the FCoE kinds keep their
  // zeros. With 1537 Tx queues init stops at the first kind.
  const Case cases[] = {
      {64, 64, 0, 0, DALV_SUCCESS, 8192, 10240, 10240, 64, 10240},
      {3, 5, 1, 1, DALV_SUCCESS, 512, 1024, 1536, 5, 2048},
      {1536, 1536, 4096, 8192, DALV_SUCCESS, 196608, 245760, 507904, 1536, 1032192},
      {1537, 64, 0, 0, DALV_ERR_INVALID_HMC_OBJ_COUNT, 0, 0, 0, 0, 0},
      {64, 1537, 0, 0, DALV_ERR_INVALID_HMC_OBJ_COUNT, 8192, 0, 0, 1537, 0},
      {0, 0, 0, 8193, DALV_ERR_INVALID_HMC_OBJ_COUNT, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tx << "/" << c.rx << "/" << c.fcoe_filt);
    ASSERT_EQ(dalv_init_lan_hmc(&hw_, c.tx, c.rx, c.fcoe_cntx, c.fcoe_filt), c.status);
    EXPECT_EQ(hw_.hmc.signature, DALV_HMC_INFO_SIGNATURE);
    // Checked on failing rows too: the Tx size and limit are stored before the first count is
    // checked.
    EXPECT_EQ(Obj(DALV_HMC_LAN_TX).size, 128u);
    EXPECT_EQ(Obj(DALV_HMC_LAN_TX).max_cnt, 1536u);
    EXPECT_EQ(Obj(DALV_HMC_LAN_RX).base, c.rx_base);
    EXPECT_EQ(Obj(DALV_HMC_LAN_RX).cnt, c.rx_cnt);
    EXPECT_EQ(Obj(DALV_HMC_FCOE_CTX).base, c.cntx_base);
    EXPECT_EQ(Obj(DALV_HMC_FCOE_FILT).base, c.filt_base);
    // After a failure the kinds behind the failing one have no size or limit, and the full-space
    // entry is not filled in, so these hold on success alone.
    if (c.status == DALV_SUCCESS) {
      EXPECT_EQ(Obj(DALV_HMC_LAN_RX).size, 32u);
      EXPECT_EQ(Obj(DALV_HMC_FCOE_FILT).max_cnt, 8192u);
      EXPECT_EQ(Obj(DALV_HMC_LAN_FULL).size, c.space);
      // The full-space entry counts the objects of the four kinds together, while its size is the
      // rounded end of the last kind.
      EXPECT_EQ(Obj(DALV_HMC_LAN_FULL).cnt, c.tx + c.rx + c.fcoe_cntx + c.fcoe_filt);
      EXPECT_EQ(hw_.hmc.sd_table.sd_cnt, 1u);
    }
    // Also needed after a failed init, which leaves the object table allocated; the next row must
    // start from a fresh one to see its zeros.
    dalv_shutdown_lan_hmc(&hw_);
  }
}

// One segment covers 512 pages of 4 KB, which is 2 MB. The single Tx queue takes 128 bytes,
// rounded to 512, and 32,768 filters of 64 bytes take exactly 2 MB, so the space passes the
// segment's end by 512 bytes.
TEST_F(DalvHmcTest, ASpaceJustPastOneSegmentTakesTwo) {
  Start();
  // A device that allows 32,768 FCoE filters: 2 MB of them and a Tx queue.
  model().SetStuckBits({.offset = 0xC20D0, .mask = 0xFFFFFFFF, .value = 32768});
  // The raised limit has to be in the register before this call, since init takes each kind's
  // limit from the device; with the usual 8192 this count would be refused.
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 1, 0, 0, 32768), DALV_SUCCESS);
  EXPECT_EQ(Obj(DALV_HMC_LAN_FULL).size, 2u * 1024 * 1024 + 512);
  EXPECT_EQ(hw_.hmc.sd_table.sd_cnt, 2u);
}

// Direct backing needs one DMA block for the segment, paged backing a page table and separate 4 KB
// pages. The preferred model falls back to pages when the large block is refused, whereas the
// direct-only model returns the allocation's failure.
TEST_F(DalvHmcTest, ConfigureBacksTheSpaceByModelAndTellsTheDeviceTheBases) {
  Start();
  struct Case {
    UINT32 queues;
    dalv_hmc_model model;
    dalv_status_code status;
    bool direct;  // the device's segment 0 when configured
  };
  // 1,536 queue pairs need 240 KB, above the platform's largest DMA block.
  const Case cases[] = {
      {64, DALV_HMC_MODEL_DIRECT_PREFERRED, DALV_SUCCESS, true},
      {1536, DALV_HMC_MODEL_DIRECT_PREFERRED, DALV_SUCCESS, false},
      {64, DALV_HMC_MODEL_DIRECT_ONLY, DALV_SUCCESS, true},
      {1536, DALV_HMC_MODEL_DIRECT_ONLY, DALV_ERR_NO_MEMORY, false},
      {64, DALV_HMC_MODEL_PAGED_ONLY, DALV_SUCCESS, false},
      {64, DALV_HMC_MODEL_UNKNOWN, DALV_ERR_INVALID_SD_TYPE, false},
  };
  // Taken before any init, so every row, including those where configure fails, has to return to
  // this number after its shutdown.
  const size_t blocks = driver().blocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queues << " queues, model " << c.model);
    ASSERT_EQ(dalv_init_lan_hmc(&hw_, c.queues, c.queues, 0, 0), DALV_SUCCESS);
    ASSERT_EQ(dalv_configure_lan_hmc(&hw_, c.model), c.status);
    // Read before shutdown, because the valid flag and the backing type are about the configured
    // state; the copy also tells later whether the device had a segment entry at all.
    const std::optional<hwxsim::T401Segment> segment = DeviceSegment();
    EXPECT_EQ(segment && segment->valid, c.status == DALV_SUCCESS);
    if (c.status == DALV_SUCCESS) {
      EXPECT_EQ(segment->direct, c.direct);
      // The device is given the full segment size even for a small space: 64 queue pairs fill
      // 10,240 bytes, three pages, and the count is still 512.
      EXPECT_EQ(segment->pages, 512u);
      EXPECT_EQ(Peek(kTxBaseRegister), 0u);
      // Bases are written to the device in units of 512 bytes, which is why the layout rounds to
      // that boundary. For 64 queues the Rx base is 8192 / 512 = 16, for 1,536 queues 384.
      EXPECT_EQ(Peek(kTxBaseRegister + kKindStride), c.queues * 128 / 512);
      EXPECT_EQ(Peek(kTxCountRegister), c.queues);
      EXPECT_EQ(Peek(kTxCountRegister + kKindStride), c.queues);
      // The last Rx object lies at the very end of the space, so reaching it shows that the
      // backing extends that far.
      EXPECT_TRUE(model().hmc().ReadObject(0, T401HmcKind::kRx, c.queues - 1).has_value());
    }
    EXPECT_EQ(dalv_shutdown_lan_hmc(&hw_), DALV_SUCCESS);
    // A row whose configure failed may have left the device without any segment entry, and then
    // there is nothing to look at.
    if (segment) {
      EXPECT_FALSE(DeviceSegment()->valid);
    }
    EXPECT_EQ(driver().blocks(), blocks);
  }
}

TEST_F(DalvHmcTest, ShutdownLeavesTheDeviceNothingToReach) {
  Start();
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 1536, 1536, 0, 0), DALV_SUCCESS);
  // Counted after init, so the rise checked below belongs to configure alone: 1536 * 128 + 1536 *
  // 32 = 245,760 bytes, or 60 pages, plus the table that lists them.
  const size_t blocks = driver().blocks();
  ASSERT_EQ(dalv_configure_lan_hmc(&hw_, DALV_HMC_MODEL_PAGED_ONLY), DALV_SUCCESS);
  // The page table and 60 pages of 4 KB.
  EXPECT_EQ(driver().blocks(), blocks + 61);
  // Makes the device fetch and keep a page descriptor. Without this read the cache would be empty
  // anyway, and the check after shutdown would say nothing about invalidation.
  ASSERT_TRUE(model().hmc().ReadObject(0, T401HmcKind::kTx, 1535).has_value());
  EXPECT_GT(model().hmc().cachedPages(0), 0u);
  ASSERT_EQ(dalv_shutdown_lan_hmc(&hw_), DALV_SUCCESS);
  EXPECT_EQ(hw_.hmc.sd_table.sd_cnt, 0u);
  EXPECT_EQ(hw_.hmc.hmc_obj, nullptr);
  EXPECT_EQ(driver().blocks(), blocks);
  EXPECT_FALSE(DeviceSegment()->valid);
  EXPECT_EQ(model().hmc().cachedPages(0), 0u);
  // This read has to fail and log the one miss counted next; the count also shows that the read
  // before shutdown logged none.
  EXPECT_FALSE(model().hmc().ReadObject(0, T401HmcKind::kTx, 0).has_value());
  EXPECT_EQ(Misses(), 1u);
}

// A 4 KB page holds 32 Tx objects of 128 bytes, so queues 0 and 1 lie at offsets 0 and 128 of page
// 0. The objects are created one by one instead of through configure, which is why the test writes
// the Tx count register itself.
TEST_F(DalvHmcTest, APageSharedByTwoObjectsGoesAtItsSecondRemoval) {
  Start();
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 64, 64, 0, 0), DALV_SUCCESS);
  // Tx queues 0 and 1 share the first page.
  for (UINT32 queue : {0u, 1u}) {
    dalv_hmc_lan_create_obj_info create = {&hw_.hmc, DALV_HMC_LAN_TX, queue, 1,
                                           DALV_SD_TYPE_PAGED, 0};
    ASSERT_EQ(dalv_create_lan_hmc_object(&hw_, &create), DALV_SUCCESS);
  }
  const dalv_hmc_pd_table& table = hw_.hmc.sd_table.sd_entry[0].u.pd_table;
  // Two different counts: the table counts its pages in use, one here, and the page counts the
  // creations that rely on it, two here. A second creation on the same page raises only the
  // latter.
  EXPECT_EQ(table.ref_cnt, 1u);
  EXPECT_EQ(table.pd_entry[0].bp.ref_cnt, 2u);
  // The device reaches queue 1 (and keeps the page's descriptor).
  dalv_wr32(&hw_, kTxCountRegister, 64);
  ASSERT_TRUE(model().hmc().ReadObject(0, T401HmcKind::kTx, 1).has_value());
  EXPECT_EQ(model().hmc().cachedPages(0), 1u);
  dalv_hmc_lan_delete_obj_info first = {&hw_.hmc, DALV_HMC_LAN_TX, 0, 1};
  ASSERT_EQ(dalv_delete_lan_hmc_object(&hw_, &first), DALV_SUCCESS);
  // Queue 1 still lives on the page, so the first removal may only lower the count; dropping the
  // page now would leave the device reading freed memory.
  EXPECT_TRUE(table.pd_entry[0].valid);
  EXPECT_EQ(table.pd_entry[0].bp.ref_cnt, 1u);
  EXPECT_TRUE(DeviceSegment()->valid);
  UINT64 descriptor = 0;
  // The first eight bytes of the page table are the descriptor of page 0. Its lowest bit marks it
  // valid and must stay set while the page is in use.
  std::memcpy(&descriptor, table.pd_page_addr.va, sizeof descriptor);
  EXPECT_EQ(descriptor & 1, 1u);
  dalv_hmc_lan_delete_obj_info second = {&hw_.hmc, DALV_HMC_LAN_TX, 1, 1};
  ASSERT_EQ(dalv_delete_lan_hmc_object(&hw_, &second), DALV_SUCCESS);
  // The last use of the page takes the page, then its table and the segment with it. From here on
  // the table reference above must not be read, since it points into the entry that was just
  // removed.
  EXPECT_FALSE(hw_.hmc.sd_table.sd_entry[0].valid);
  EXPECT_EQ(hw_.hmc.sd_table.ref_cnt, 0u);
  // The last removal named the page to the device, and the segment went.
  EXPECT_EQ(model().hmc().cachedPages(0), 0u);
  EXPECT_FALSE(DeviceSegment()->valid);
  EXPECT_EQ(Peek(0xC0100), 0x800u);
  EXPECT_FALSE(model().hmc().ReadObject(0, T401HmcKind::kTx, 1).has_value());
}

// The sixth allocation fails with the page table and four pages already made, so creation has to
// undo those five, and nothing may stay allocated or valid.
TEST_F(DalvHmcTest, AFailedPageAllocationTakesBackWhatTheCreationAdded) {
  Start();
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 1536, 1536, 0, 0), DALV_SUCCESS);
  const size_t blocks = driver().blocks();
  // The page table, then pages; the fifth page is refused.
  driver().FailDmaAllocation(6);
  EXPECT_EQ(dalv_configure_lan_hmc(&hw_, DALV_HMC_MODEL_PAGED_ONLY), DALV_ERR_NO_MEMORY);
  EXPECT_EQ(driver().blocks(), blocks);
  EXPECT_EQ(hw_.hmc.sd_table.ref_cnt, 0u);
  EXPECT_FALSE(hw_.hmc.sd_table.sd_entry[0].valid);
  // The device must not be left with a valid segment whose page table has been freed.
  EXPECT_FALSE(DeviceSegment() && DeviceSegment()->valid);
  // Nothing is left half made: the same space can be backed again.
  ASSERT_EQ(dalv_configure_lan_hmc(&hw_, DALV_HMC_MODEL_PAGED_ONLY), DALV_SUCCESS);
  // The retry needs 61 allocations and reaches the last Rx object, so the refusal applied to one
  // allocation and left no stale counts behind.
  EXPECT_TRUE(model().hmc().ReadObject(0, T401HmcKind::kRx, 1535).has_value());
}

TEST_F(DalvHmcTest, FailuresAnswerTheirStatusesAndTouchNothing) {
  Start();
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 64, 64, 0, 0), DALV_SUCCESS);
  // Direct backing is chosen on purpose: the case that removes a page from a direct segment needs
  // one to answer with the wrong-type status.
  ASSERT_EQ(dalv_configure_lan_hmc(&hw_, DALV_HMC_MODEL_DIRECT_ONLY), DALV_SUCCESS);
  dalv_hmc_info& hmc = hw_.hmc;
  // These copies are shallow and share the segment and object arrays with the real cache. A call
  // that changed something through a copy would therefore show in the checks on segment 0 at the
  // end.
  dalv_hmc_info unsigned_hmc = hmc;
  unsigned_hmc.signature = 0;
  dalv_hmc_info no_sds = hmc;
  no_sds.sd_table.sd_entry = nullptr;
  dalv_hmc_info no_objects = hmc;
  no_objects.hmc_obj = nullptr;
  UINT8* va = nullptr;
  dalv_hmc_lan_create_obj_info no_info = {nullptr, DALV_HMC_LAN_TX, 0, 1, DALV_SD_TYPE_PAGED, 0};
  dalv_hmc_lan_create_obj_info unsigned_create = {&unsigned_hmc, DALV_HMC_LAN_TX, 0, 1,
                                                  DALV_SD_TYPE_PAGED, 0};
  dalv_hmc_lan_create_obj_info start_past = {&hmc, DALV_HMC_LAN_TX, 64, 1, DALV_SD_TYPE_PAGED, 0};
  // The start, 60, is valid, but 60 + 5 = 65 passes the 64 objects, so the count is blamed. A
  // start of 64 is itself out of range and gets the index status instead.
  dalv_hmc_lan_create_obj_info count_past = {&hmc, DALV_HMC_LAN_TX, 60, 5, DALV_SD_TYPE_PAGED, 0};
  dalv_hmc_lan_delete_obj_info delete_no_sds = {&no_sds, DALV_HMC_LAN_TX, 0, 1};
  dalv_hmc_lan_delete_obj_info delete_no_objects = {&no_objects, DALV_HMC_LAN_TX, 0, 1};
  dalv_hmc_lan_delete_obj_info delete_past = {&hmc, DALV_HMC_LAN_RX, 64, 1};
  struct Case {
    const char* name;
    dalv_status_code status;
    dalv_status_code expected;
  };
  // The calls run in order while this array is being built; the loop below only compares the
  // stored statuses. Page 512 is the first page of a second segment, which a table with one
  // segment does not have.
  const Case cases[] = {
      {"create without a request", dalv_create_lan_hmc_object(&hw_, nullptr), DALV_ERR_BAD_PTR},
      {"create without a cache", dalv_create_lan_hmc_object(&hw_, &no_info), DALV_ERR_BAD_PTR},
      {"create with a bad signature", dalv_create_lan_hmc_object(&hw_, &unsigned_create),
       DALV_ERR_BAD_PTR},
      {"delete without segments", dalv_delete_lan_hmc_object(&hw_, &delete_no_sds),
       DALV_ERR_BAD_PTR},
      {"delete without objects", dalv_delete_lan_hmc_object(&hw_, &delete_no_objects),
       DALV_ERR_BAD_PTR},
      {"address without an output",
       dalv_hmc_get_object_va(&hw_, &hmc, nullptr, DALV_HMC_LAN_TX, 0), DALV_ERR_BAD_PTR},
      {"address with a bad signature",
       dalv_hmc_get_object_va(&hw_, &unsigned_hmc, &va, DALV_HMC_LAN_TX, 0), DALV_ERR_BAD_PTR},
      {"create at the count", dalv_create_lan_hmc_object(&hw_, &start_past),
       DALV_ERR_INVALID_HMC_OBJ_INDEX},
      {"create past the count", dalv_create_lan_hmc_object(&hw_, &count_past),
       DALV_ERR_INVALID_HMC_OBJ_COUNT},
      {"delete at the count", dalv_delete_lan_hmc_object(&hw_, &delete_past),
       DALV_ERR_INVALID_HMC_OBJ_INDEX},
      {"address at the count", dalv_hmc_get_object_va(&hw_, &hmc, &va, DALV_HMC_LAN_RX, 64),
       DALV_ERR_INVALID_HMC_OBJ_INDEX},
      {"segment beyond the table",
       dalv_add_sd_table_entry(&hw_, &hmc, 1, DALV_SD_TYPE_PAGED, 0), DALV_ERR_INVALID_SD_INDEX},
      {"segment array missing", dalv_add_sd_table_entry(&hw_, &no_sds, 0, DALV_SD_TYPE_PAGED, 0),
       DALV_ERR_BAD_PTR},
      {"page beyond the table", dalv_add_pd_table_entry(&hw_, &hmc, 512, nullptr),
       DALV_ERR_INVALID_PAGE_DESC_INDEX},
      {"page removed beyond the table", dalv_remove_pd_bp(&hw_, &hmc, 512),
       DALV_ERR_INVALID_PAGE_DESC_INDEX},
      {"page removed from a direct segment", dalv_remove_pd_bp(&hw_, &hmc, 0),
       DALV_ERR_INVALID_SD_TYPE},
      {"segment removal by a VF", dalv_remove_sd_bp_new(&hw_, &hmc, 0, FALSE),
       DALV_NOT_SUPPORTED},
      {"page table removal by a VF", dalv_remove_pd_page_new(&hw_, &hmc, 0, FALSE),
       DALV_NOT_SUPPORTED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  // None of the failing address lookups may write its output.
  EXPECT_EQ(va, nullptr);
  EXPECT_TRUE(DeviceSegment()->valid);
  EXPECT_EQ(hmc.sd_table.sd_entry[0].u.bp.ref_cnt, 1u);
  // A creation whose segments lie beyond the table.
  hmc.sd_table.sd_cnt = 0;
  // Index and count are valid here, so the request passes the object checks and is stopped by the
  // segment limit.
  dalv_hmc_lan_create_obj_info create = {&hmc, DALV_HMC_LAN_TX, 0, 1, DALV_SD_TYPE_PAGED, 0};
  EXPECT_EQ(dalv_create_lan_hmc_object(&hw_, &create), DALV_ERR_INVALID_SD_INDEX);
  dalv_hmc_lan_delete_obj_info remove = {&hmc, DALV_HMC_LAN_TX, 0, 1};
  EXPECT_EQ(dalv_delete_lan_hmc_object(&hw_, &remove), DALV_ERR_INVALID_SD_INDEX);
  // Restored so that shutdown in TearDown finds segment 0 again and releases its memory.
  hmc.sd_table.sd_cnt = 1;
}

TEST_F(DalvHmcTest, AnObjectBeyondTheBackedSpaceHasNoAddress) {
  Start();
  // The device's Tx objects are 4 KB while the space is sized at 128 bytes:
  // queue 600 lies in the second segment, which the table does not have.
  model().SetStuckBits({.offset = 0xC2004, .mask = 0x3F, .value = 12});
  // Init sizes the space at 1024 * 128 bytes = 128 KB, so one segment and 32 pages get backed,
  // although the device's object size is 2^12 = 4096.
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 1024, 0, 0, 0), DALV_SUCCESS);
  ASSERT_EQ(dalv_configure_lan_hmc(&hw_, DALV_HMC_MODEL_PAGED_ONLY), DALV_SUCCESS);
  UINT8* va = nullptr;
  // Queue 600 lies at 600 * 4096 = 2,457,600, past the 2,097,152 bytes of segment 0. Queue 100,
  // looked up next, lies in page 100, inside the segment but beyond its 32 backed pages.
  EXPECT_EQ(dalv_hmc_get_object_va(&hw_, &hw_.hmc, &va, DALV_HMC_LAN_TX, 600),
            DALV_ERR_INVALID_SD_INDEX);
  EXPECT_EQ(va, nullptr);
  // Within the first segment but past the pages the space was given.
  EXPECT_EQ(dalv_hmc_get_object_va(&hw_, &hw_.hmc, &va, DALV_HMC_LAN_TX, 100),
            DALV_ERR_INVALID_PAGE_DESC_INDEX);
  // The address is looked up before the context is used, so the lookup's status comes back despite
  // the null context.
  EXPECT_EQ(dalv_set_lan_tx_queue_context(&hw_, 600, nullptr), DALV_ERR_INVALID_SD_INDEX);
  // Init was given no Rx queues, so even index 0 is past the count.
  EXPECT_EQ(dalv_clear_lan_rx_queue_context(&hw_, 0), DALV_ERR_INVALID_HMC_OBJ_INDEX);
  EXPECT_EQ(dalv_set_lan_rx_queue_context(&hw_, 0, nullptr), DALV_ERR_INVALID_HMC_OBJ_INDEX);
}

// ---------------------------------------------------------------------------
// Contexts.

// A record whose every field holds a random value of its width.
template <typename Record>
Record RandomRecord(const dalv_context_ele* table, std::mt19937_64& random) {
  Record record{};
  // The table must end with a row of width 0, as nothing else stops the walk.
  for (const dalv_context_ele* row = table; row->width != 0; ++row) {
    UINT64 value = random();
    // Keeps the value within the field's bits, since packing drops the rest and the round trip
    // would differ: a 13-bit field is masked with 0x1FFF. A 64-bit field is skipped because
    // shifting by 64 is undefined.
    if (row->width < 64) value &= (UINT64{1} << row->width) - 1;
    // Copies the value's low size_of bytes, which relies on a little-endian host.
    std::memcpy(reinterpret_cast<UINT8*>(&record) + row->offset, &value, row->size_of);
  }
  return record;
}

// Compares field by field, so padding between the fields cannot make equal records differ.
template <typename Record>
bool SameFields(const Record& a, const Record& b, const dalv_context_ele* table) {
  for (const dalv_context_ele* row = table; row->width != 0; ++row)
    if (std::memcmp(reinterpret_cast<const UINT8*>(&a) + row->offset,
                    reinterpret_cast<const UINT8*>(&b) + row->offset, row->size_of) != 0)
      return false;
  return true;
}

TEST(DalvHmcContext, TablesCoverTheirBitsOnceAndEndWithAZeroRow) {
  struct Case {
    const dalv_context_ele* table;
    size_t rows;
    UINT32 last_bit;
  };
  for (const Case& c : {Case{dalv_hmc_txq_ce_info.data(), 57, 990},
                        Case{dalv_hmc_rxq_ce_info.data(), 24, 201}}) {
    // For each bit, the number of the row that claims it, or -1 while it is free.
    std::vector<int> owner(c.last_bit + 1, -1);
    size_t rows = 0;
    for (const dalv_context_ele* row = c.table; row->width != 0; ++row, ++rows) {
      // A row wider than its field in the record would make packing read past that field.
      EXPECT_LE(row->width, 8u * row->size_of) << rows;
      for (UINT32 bit = row->lsb; bit < row->lsb + row->width; ++bit) {
        // Has to stop the test, because a bit past the end would index outside the owner array.
        ASSERT_LE(bit, c.last_bit) << rows;
        EXPECT_EQ(owner[bit], -1) << "rows " << owner[bit] << " and " << rows << " share " << bit;
        owner[bit] = static_cast<int>(rows);
      }
    }
    // Shows that the walk ended at the expected terminator rather than at a zero row in the
    // middle.
    EXPECT_EQ(rows, c.rows);
    EXPECT_NE(owner[c.last_bit], -1);
  }
}

TEST(DalvHmcContext, EveryFieldRoundTripsThroughThePackedBits) {
  // The fixed seed gives the same sequence on each run, so a failing run number can be reproduced.
  std::mt19937_64 random(103);
  for (int run = 0; run < 20; ++run) {
    std::vector<UINT8> packed(128);
    // Starts from random bytes, so that packing has to clear old bits as well as set new ones; a
    // zeroed buffer would hide a missing clear.
    for (UINT8& byte : packed) byte = static_cast<UINT8>(random());
    const auto tx = RandomRecord<dalv_hmc_obj_txq>(dalv_hmc_txq_ce_info.data(), random);
    dalv_set_hmc_context(packed.data(), dalv_hmc_txq_ce_info.data(),
                         reinterpret_cast<const UINT8*>(&tx));
    dalv_hmc_obj_txq tx_back{};
    dalv_get_hmc_context(packed.data(), dalv_hmc_txq_ce_info.data(),
                         reinterpret_cast<UINT8*>(&tx_back));
    EXPECT_TRUE(SameFields(tx, tx_back, dalv_hmc_txq_ce_info.data())) << run;
    const auto rx = RandomRecord<dalv_hmc_obj_rxq>(dalv_hmc_rxq_ce_info.data(), random);
    dalv_set_hmc_context(packed.data(), dalv_hmc_rxq_ce_info.data(),
                         reinterpret_cast<const UINT8*>(&rx));
    dalv_hmc_obj_rxq rx_back{};
    dalv_get_hmc_context(packed.data(), dalv_hmc_rxq_ce_info.data(),
                         reinterpret_cast<UINT8*>(&rx_back));
    EXPECT_TRUE(SameFields(rx, rx_back, dalv_hmc_rxq_ce_info.data())) << run;
  }
}

// Bit n of the packed bytes.
bool Bit(const std::vector<UINT8>& packed, UINT32 n) { return (packed[n / 8] >> (n % 8) & 1) != 0; }

TEST(DalvHmcContext, PackingAFieldTouchesOnlyItsBits) {
  // The base and queue-length rows alone.
  const dalv_context_ele rows[] = {dalv_hmc_txq_ce_info[2], dalv_hmc_txq_ce_info[10], {}};
  dalv_hmc_obj_txq tx{};
  tx.base = 0x1234;
  tx.qlen = 512;
  // Zeros reveal bits wrongly set outside the fields, ones reveal bits wrongly cleared, and the
  // mixed pattern reveals both within a byte.
  for (const UINT8 fill : {UINT8{0x00}, UINT8{0xFF}, UINT8{0xA5}}) {
    const std::vector<UINT8> before(128, fill);
    std::vector<UINT8> packed = before;
    dalv_set_hmc_context(packed.data(), rows, reinterpret_cast<const UINT8*>(&tx));
    for (UINT32 n = 0; n < 1024; ++n) {
      // Bits outside the two fields must keep the fill. Inside them the value's lowest bit comes
      // first: 512 has only bit 9 set, so within qlen only bit 161 + 9 = 170 is one.
      bool want = Bit(before, n);
      if (n >= 32 && n <= 88) want = (UINT64{0x1234} >> (n - 32) & 1) != 0;
      if (n >= 161 && n <= 173) want = (512u >> (n - 161) & 1) != 0;
      ASSERT_EQ(Bit(packed, n), want) << "bit " << n << " fill " << int{fill};
    }
  }
}

TEST_F(DalvHmcTest, ContextsSetByTheSharedCodeAreWhatTheDeviceReads) {
  Start();
  std::mt19937_64 random(7);
  for (const dalv_hmc_model backing : {DALV_HMC_MODEL_PAGED_ONLY, DALV_HMC_MODEL_DIRECT_ONLY}) {
    SCOPED_TRACE(backing);
    ASSERT_EQ(dalv_init_lan_hmc(&hw_, 64, 64, 0, 0), DALV_SUCCESS);
    ASSERT_EQ(dalv_configure_lan_hmc(&hw_, backing), DALV_SUCCESS);
    // The queues sit at page edges: Tx queue 31 is the last object of the first page (31 * 128 =
    // 3968), and queue 63 the last of the second.
    for (const UINT16 queue : {UINT16{0}, UINT16{31}, UINT16{63}}) {
      const auto tx = RandomRecord<dalv_hmc_obj_txq>(dalv_hmc_txq_ce_info.data(), random);
      ASSERT_EQ(dalv_set_lan_tx_queue_context(&hw_, queue, &tx), DALV_SUCCESS);
      std::optional<std::vector<uint8_t>> seen =
          model().hmc().ReadObject(0, T401HmcKind::kTx, queue);
      ASSERT_TRUE(seen.has_value());
      dalv_hmc_obj_txq unpacked{};
      dalv_get_hmc_context(seen->data(), dalv_hmc_txq_ce_info.data(),
                           reinterpret_cast<UINT8*>(&unpacked));
      EXPECT_TRUE(SameFields(tx, unpacked, dalv_hmc_txq_ce_info.data())) << queue;

      // The device's own write comes back through the shared code.
      const auto rx = RandomRecord<dalv_hmc_obj_rxq>(dalv_hmc_rxq_ce_info.data(), random);
      std::vector<uint8_t> packed(32);
      dalv_set_hmc_context(packed.data(), dalv_hmc_rxq_ce_info.data(),
                           reinterpret_cast<const UINT8*>(&rx));
      // Goes the other way round: the device writes through its own address translation, and the
      // shared code must find the bytes at the same place.
      ASSERT_TRUE(model().hmc().WriteObject(0, T401HmcKind::kRx, queue, packed));
      dalv_hmc_obj_rxq read{};
      ASSERT_EQ(dalv_get_lan_rx_queue_context(&hw_, queue, &read), DALV_SUCCESS);
      EXPECT_TRUE(SameFields(rx, read, dalv_hmc_rxq_ce_info.data())) << queue;

      ASSERT_EQ(dalv_clear_lan_rx_queue_context(&hw_, queue), DALV_SUCCESS);
      // An empty optional does not equal a vector, so this fails on an unreachable object as well
      // as on one that is not all zeros.
      EXPECT_EQ(model().hmc().ReadObject(0, T401HmcKind::kRx, queue), std::vector<uint8_t>(32));
      ASSERT_EQ(dalv_clear_lan_tx_queue_context(&hw_, queue), DALV_SUCCESS);
      dalv_hmc_obj_txq cleared{};
      ASSERT_EQ(dalv_get_lan_tx_queue_context(&hw_, queue, &cleared), DALV_SUCCESS);
      EXPECT_TRUE(SameFields(cleared, dalv_hmc_obj_txq{}, dalv_hmc_txq_ce_info.data()));
    }
    // Covers all device reads and writes so far, with both kinds of backing.
    EXPECT_EQ(Misses(), 0u);
    ASSERT_EQ(dalv_shutdown_lan_hmc(&hw_), DALV_SUCCESS);
  }
}

// The card reads the fields it uses with its own table of bit positions;
// they agree with the shared code's packing of random contexts.
TEST_F(DalvHmcTest, TheCardDecodesWhatTheSharedCodePacks) {
  Start();
  std::mt19937_64 random(11);
  ASSERT_EQ(dalv_init_lan_hmc(&hw_, 64, 64, 0, 0), DALV_SUCCESS);
  ASSERT_EQ(dalv_configure_lan_hmc(&hw_, DALV_HMC_MODEL_PAGED_ONLY), DALV_SUCCESS);
  for (const UINT16 queue : {UINT16{0}, UINT16{63}}) {
    SCOPED_TRACE(queue);
    const auto tx = RandomRecord<dalv_hmc_obj_txq>(dalv_hmc_txq_ce_info.data(), random);
    ASSERT_EQ(dalv_set_lan_tx_queue_context(&hw_, queue, &tx), DALV_SUCCESS);
    const hwxsim::T401TxContext card =
        hwxsim::DecodeT401TxContext(*model().hmc().ReadObject(0, T401HmcKind::kTx, queue));
    // The context holds the ring's address in units of 128 bytes. The field has 57 bits, so the
    // product still fits in 64 and random values do not overflow.
    EXPECT_EQ(card.base, tx.base * 128);
    EXPECT_EQ(card.count, tx.qlen);
    EXPECT_EQ(card.head, tx.head);
    EXPECT_EQ(card.headWriteBack, tx.head_wb_ena != 0);
    EXPECT_EQ(card.headWriteBackAddress, tx.head_wb_addr);
    EXPECT_EQ(card.readyList, tx.rdylist);
    EXPECT_EQ(card.timeSync, tx.timesync_ena != 0);

    const auto rx = RandomRecord<dalv_hmc_obj_rxq>(dalv_hmc_rxq_ce_info.data(), random);
    ASSERT_EQ(dalv_set_lan_rx_queue_context(&hw_, queue, &rx), DALV_SUCCESS);
    const hwxsim::T401RxContext read =
        hwxsim::DecodeT401RxContext(*model().hmc().ReadObject(0, T401HmcKind::kRx, queue));
    EXPECT_EQ(read.base, rx.base * 128);
    EXPECT_EQ(read.count, rx.qlen);
    EXPECT_EQ(read.head, rx.head);
    // The buffer size is also kept in units of 128 bytes, and dsize selects between descriptors of
    // 16 and 32 bytes.
    EXPECT_EQ(read.bufferBytes, rx.dbuff * 128u);
    EXPECT_EQ(read.descriptorBytes, rx.dsize != 0 ? 32u : 16u);
    EXPECT_EQ(read.stripCrc, rx.crcstrip != 0);
    EXPECT_EQ(read.largestFrame, rx.rxmax);
  }
  ASSERT_EQ(dalv_shutdown_lan_hmc(&hw_), DALV_SUCCESS);
}

}  // namespace
