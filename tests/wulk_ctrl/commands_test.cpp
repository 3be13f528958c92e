// The control commands on the simulated engine: each builder's WQE field by
// field with the engine's decoded command, the argument checks that take no
// WQE, the flush and modify rules, the segment-descriptor update, the
// completion waits and the engine's answers.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "wulkdevice.h"

namespace wulk_commands {

using namespace hwxsim::t401rdma;
using wulktest::WulkDeviceTest;

// The loop over the builder rows adds this bit only while cqp_.polarity is set, so the rows
// themselves leave it out.
constexpr UINT64 kValid = UINT64{1} << 63;
// The shift is done on a UINT64, since a plain int could not reach the header flags at bits 42 to
// 62.
constexpr UINT64 B(unsigned bit) { return UINT64{1} << bit; }
// The opcode sits from bit 32 up in qword 3, above the ids in its low bits: Op(0x22) is
// 0x2200000000.
constexpr UINT64 Op(UINT8 opcode) { return UINT64{opcode} << 32; }
constexpr UINT8 kMac[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
// kMac as one number with its first byte the most significant, which is how the expected WQEs
// carry a MAC address.
constexpr UINT64 kMacQword = 0x010203040506;

using Qwords = std::array<UINT64, 8>;
using Decoded = std::vector<std::pair<std::string_view, UINT64>>;

// Brings up a device with one protection domain and one QP record, so that a test can call a
// builder, read back the raw WQE with LastWqe, and then compare what the engine decoded through
// LastCommand. The QP exists only as a software record until a test creates it on the engine.
class WulkCommands : public WulkDeviceTest {
 protected:
  void SetUp() override {
    WulkDeviceTest::SetUp();
    // A fatal failure inside BringUp would otherwise end only that helper; the macro also ends
    // SetUp before anything uses a half-made device.
    ASSERT_NO_FATAL_FAILURE(BringUp());
    wulk_sc_pd_init(&dev_, &pd_, 3);
    host_ctx_ = Dma(256);
    qp_shadow_ = Dma(64);
    qp_.pd = &pd_;
    // The largest id that fits in 18 bits. The argument checks below show 0x40000 refused, so this
    // is the upper edge of the accepted range.
    qp_.qp_uk.qp_id = 0x3FFFF;
    qp_.qp_type = 1;
    // Shows up as bit 45 of the header in both the create and the modify row, although neither
    // request sets it: the builders take it from the QP record.
    qp_.virtual_map = TRUE;
    qp_.hw_host_ctx_pa = host_ctx_.pa;
    qp_.shadow_area_pa = qp_shadow_.pa;
    // The resume row expects this in qword 2, while the suspend row expects that qword to stay
    // zero.
    qp_.qs_handle = 0x4321;
  }
  void TearDown() override {
    // Runs for tests that never called MakeCq too, with cq_ still zeroed. It comes before the base
    // TearDown because cq_ points at the base fixture's device.
    wulk_ctx_release(&cq_);
    WulkDeviceTest::TearDown();
  }

  // The qwords of the WQE the last builder took.
  Qwords LastWqe() const {
    // The head names the next free slot, so the last WQE is one behind it. Adding the size first
    // keeps the unsigned sum from going below zero: with head 0 and 16 slots, (0 + 16 - 1) % 16
    // gives slot 15.
    const UINT32 slot = (cqp_.sq_ring.head + cqp_.sq_size - 1) % cqp_.sq_size;
    Qwords qwords{};
    for (UINT32 index = 0; index < 8; ++index)
      qwords[index] = wulk_get_qword(cqp_.sq_base[slot].buf, index);
    return qwords;
  }
  // Needs at least one command already run by the engine. Read it before building the next one,
  // since it names whatever is last at the time of the call.
  const hwxsim::T401Command& LastCommand() { return engine().commands().back(); }
  // Waits for the completion of the opcode on the CCQ.
  wulk_status_code Complete(UINT8 opcode, wulk_ccq_cqe_info* info = nullptr) {
    // Stands in when the caller does not want the completion's details, so the poll is always
    // handed a real record to fill.
    wulk_ccq_cqe_info ignored{};
    return wulk_sc_poll_for_cqp_op_done(&cqp_, opcode, info != nullptr ? info : &ignored);
  }
  // The QP created on the engine (with its host context naming a local MAC
  // entry when tcp).
  void CreateQp(bool tcp = false, UINT8 local_mac = 0) {
    // The engine loads the context when the QP is created, so the MAC entry has to be in bits 16
    // and up of qword 3 before the create is posted.
    wulk_set_qword(host_ctx_.va, 3, UINT64{local_mac} << 16);
    wulk_create_qp_info info{};
    info.tcp_ctx_valid = tcp;
    ASSERT_EQ(wulk_sc_qp_create(&qp_, &info, 0, TRUE), WULK_SUCCESS);
    // Takes the create's completion off the CCQ, so that a test's next Complete meets its own
    // command and not this one.
    ASSERT_EQ(Complete(0x00), WULK_SUCCESS);
  }
  // A CQ record registered with the context table (its set-up comes with
  // the privileged CQ code).
  void MakeCq(UINT32 id, UINT32 size) {
    // Clears what an earlier case left in the record; callers set the fields they care about after
    // this call.
    cq_ = {};
    cq_.dev = &dev_;
    cq_.cq_uk.cq_id = id;
    cq_.cq_uk.cq_size = size;
    cq_.cq_pa = 0x1000;
    cq_.shadow_area_pa = 0x2000;
    // The context table answers 0 when it could not register the record.
    ASSERT_NE(wulk_ctx_register(WULK_CTX_CQ, &cq_), 0u);
  }
  // Comparing this before and after a call shows whether the builder took a WQE, whatever status
  // it returned.
  UINT32 Head() const { return cqp_.sq_ring.head; }

  wulk_sc_pd pd_{};
  wulk_sc_qp qp_{};
  wulk_sc_cq cq_{};
  dalv_dma_mem host_ctx_{}, qp_shadow_{};
  // Zeroed here and not attached to the device. A test that needs a PBLE limit points
  // dev_.hmc_info at it, sets the count in objects_, and detaches it again at its end.
  wulk_hmc_info hmc_{};
  std::array<wulk_hmc_obj_info, WULK_HMC_IW_MAX> objects_{};
};

// One row per builder: the WQE it writes (header without the valid bit),
// the fields the engine decodes, and whether the builder waits for its own
// completion.
struct Row {
  const char* name;
  // Deferred so that the commands are built one at a time inside the loop, each finished before
  // the next one is written.
  std::function<wulk_status_code()> build;
  UINT8 opcode;
  Qwords qwords;
  Decoded decoded;
  bool waits = false;
  // The value the completion is expected to return; it is compared only for rows that do not wait
  // for themselves.
  UINT32 op_ret_val = 0;
};

// Inputs are often set wider than their fields so that a missing mask would spill into the
// neighbouring bits. The raw WQE is compared as a whole, which also proves the unnamed bits zero,
// and the engine's decoding is then checked by field name.
TEST_F(WulkCommands, EveryBuilderWritesItsFieldsMaskedAndTheEngineDecodesThem) {
  // Not part of any request: the quad-hash builder takes it from the device, and it appears in
  // qword 2 of both quad-hash rows cut to 10 bits, 0x3FF.
  dev_.qs_handle = 0xFFFF;
  const dalv_dma_mem fpm = Dma(128);
  const dalv_dma_mem upload = Dma(256);
  // A marker in the QP's host context. The engine reads the context at creation and writes it out
  // again at the upload, so finding it in the upload buffer proves the round trip.
  wulk_set_qword(host_ctx_.va, 5, 0x5151);
  UINT8 region_va_bytes[1] = {};
  void* const region_va = region_va_bytes;
  // A VA-based region carries its full address in qword 0, so the expected value has to come from
  // a real pointer known only at run time.
  const UINT64 region_address = reinterpret_cast<uintptr_t>(region_va);

  wulk_create_qp_info create{};
  create.next_iwarp_state = 0x9;  // 3 bits: 1
  create.ord_valid = TRUE;
  create.tcp_ctx_valid = 2;  // any non-zero flag is a set bit
  create.static_rsrc = TRUE;
  create.arp_cache_idx_valid = TRUE;
  wulk_modify_qp_info modify{};
  // Cut to 14 bits, 0x3FFF, at bit 32 of qword 1; termlen below is cut from 0x1F to 0xF at bit 48
  // of the same qword.
  modify.new_mss = 0xFFFF;
  modify.termlen = 0x1F;
  // State 5 is needed for the two don't-send flags below to reach the header as bits 56 and 57;
  // with state 3 or 6 the builder drops them.
  modify.next_iwarp_state = 5;
  modify.dont_send_fin = TRUE;
  modify.dont_send_term = TRUE;
  modify.cached_var_valid = TRUE;
  modify.force_loopback = TRUE;
  modify.mss_change = TRUE;
  modify.remove_hash_idx = TRUE;
  modify.reset_tcp_conn = TRUE;
  // The last value is wider than its field: 0x1F arrives as 0xF at bit 48 of the header.
  wulk_upload_context_info upload_info{upload.pa, TRUE, TRUE, 0x3FFFF, 0x1F};
  wulk_qp_flush_info flush{};
  flush.sq_minor_code = 0x1111;
  flush.sq_major_code = 0x2222;
  flush.rq_minor_code = 0x3333;
  flush.rq_major_code = 0x4444;
  flush.ae_code = 0xABCD;
  flush.ae_source = 0x1F;
  flush.sq = flush.rq = flush.userflushcode = flush.generate_ae = TRUE;
  wulk_allocate_stag_info stag{};
  // All ones to show the 46-bit limit: qword 1 keeps 0x3FFFFFFFFFFF of it, and pd_id starts above
  // at bit 48, itself cut from 0xFFFF to 0x7FFF.
  stag.total_len = ~UINT64{0};
  stag.chunk_size = 1;
  stag.stag_idx = 0x12345;
  stag.page_size = 1;
  stag.pd_id = 0xFFFF;
  stag.access_rights = 0x3F;
  stag.remote_access = TRUE;
  stag.use_hmc_fcn_index = TRUE;
  // Reaches qword 5 as 0x3F, six bits of the eight given.
  stag.hmc_fcn_index = 0xFF;
  stag.use_pf_rid = TRUE;
  wulk_reg_ns_stag_info region{};
  region.va = region_va;
  // Does not appear in the expected WQE: with a VA-based address, qword 0 holds the address and
  // not this offset.
  region.fbo = 0x77;
  region.reg_addr_pa = 0xABC000;
  region.total_len = 0x10000;
  region.addr_type = WULK_ADDR_TYPE_VA_BASED;
  region.stag_idx = 0x200;
  region.stag_key = 0x5A;
  region.access_rights = 0x4;
  region.pd_id = 3;
  region.hmc_fcn_index = 2;
  region.use_hmc_fcn_index = TRUE;
  wulk_register_shared_stag shared{};
  shared.va = reinterpret_cast<void*>(uintptr_t{0x12345678});
  // With a zero-based address only the offset within a 4 KB page is sent: 0x12345678 becomes 0x678
  // in qword 0.
  shared.addr_type = WULK_ADDR_TYPE_ZERO_BASED;
  shared.new_stag_idx = 0x201;
  shared.parent_stag_idx = 0x200;
  shared.access_rights = 0x8;
  shared.pd_id = 3;
  shared.new_stag_key = 0x11;
  // Names the shared STag made by an earlier row, so region 0x200, its parent, is still registered
  // at the end.
  wulk_dealloc_stag_info dealloc{0x201, 3, TRUE, FALSE};
  wulk_add_arp_cache_entry_info arp{};
  std::copy(std::begin(kMac), std::end(kMac), arp.mac_addr);
  arp.reach_max = 0x1234;
  arp.arp_index = 4095;
  arp.permanent = TRUE;
  wulk_local_mac_ipaddr_entry_info local_mac{};
  std::copy(std::begin(kMac), std::end(kMac), local_mac.mac_addr);
  // The entry that the allocation row before it is expected to hand out, as its op_ret_val of 0
  // says.
  local_mac.entry_idx = 0;
  wulk_apbvt_info apbvt{0x1F90, TRUE};
  wulk_qhash_table_info established{};
  established.manage = WULK_QHASH_MANAGE_TYPE_ADD;
  established.entry_type = WULK_QHASH_TYPE_TCP_ESTABLISHED;
  established.vlan_valid = TRUE;
  std::copy(std::begin(kMac), std::end(kMac), established.mac_addr);
  established.vlan_id = 0xFFFF;
  established.qp_num = 0xFFFFFFFF;
  // Each address fills two qwords with its first word on top: dest_ip 1, 2, 3, 4 gives 1 << 32 | 2
  // in qword 7 and 3 << 32 | 4 in qword 6. The source address goes the same way into qwords 5 and
  // 4.
  established.dest_ip[0] = 1, established.dest_ip[1] = 2, established.dest_ip[2] = 3;
  established.dest_ip[3] = 4;
  established.src_ip[0] = 5, established.src_ip[1] = 6, established.src_ip[2] = 7;
  established.src_ip[3] = 8;
  established.dest_port = 0x1234;
  established.src_port = 0x5678;
  // Keeps the source port, source address and VLAN id of the established entry on purpose. The
  // expected WQE has none of them, which shows that the builder leaves them out for an IPv4 listen
  // entry without a VLAN.
  wulk_qhash_table_info listen = established;
  listen.entry_type = WULK_QHASH_TYPE_TCP_SYN;
  listen.vlan_valid = FALSE;
  listen.ipv4_valid = TRUE;
  listen.qp_num = 1;
  // 1023 is the last push page index accepted; the argument checks refuse 1024.
  wulk_cqp_manage_push_page_info push{1023, 0x55, 0};

  // The order of the rows matters, because they share one engine: the QP is created before it is
  // modified, uploaded, flushed and destroyed, STag 0x200 is registered before 0x201 is derived
  // from it, and the ARP and local MAC entries are added before they are queried or deleted. In
  // each row the fourth qword is the header, given without its opcode.
  const std::vector<Row> rows = {
      {"qp_create",
       [&] { return wulk_sc_qp_create(&qp_, &create, 1, TRUE); },
       0x00,
       {0, 0, host_ctx_.pa,
        0x3FFFF | B(42) | B(43) | B(45) | B(48) | B(53) | B(59) | UINT64{1} << 60, 0, qp_shadow_.pa,
        0, 0},
       {{"qp_id", 0x3FFFF},
        {"qp_type", 1},
        {"next_iwarp_state", 1},
        {"tcp_ctx_valid", 1},
        {"host_ctx_pa", host_ctx_.pa},
        {"shadow_area_pa", qp_shadow_.pa}}},
      {"qp_modify",
       [&] { return wulk_sc_qp_modify(&qp_, &modify, 1, TRUE); },
       0x01,
       {0, UINT64{0x3FFF} << 32 | UINT64{0xF} << 48, host_ctx_.pa,
        0x3FFFF | B(44) | B(45) | B(46) | B(48) | B(52) | B(55) | B(56) | B(57) | B(58) |
            UINT64{5} << 60,
        0, qp_shadow_.pa, 0, 0},
       {{"qp_id", 0x3FFFF},
        {"new_mss", 0x3FFF},
        {"termlen", 0xF},
        {"next_iwarp_state", 5},
        {"dont_send_fin", 1},
        {"dont_send_term", 1}}},
      {"qp_upload_context",
       [&] { return wulk_sc_qp_upload_context(&dev_, &upload_info, 1, TRUE); },
       0x13,
       {0, 0, upload.pa, 0x3FFFF | UINT64{0xF} << 48 | B(61) | B(62), 0, 0, 0, 0},
       {{"buf_pa", upload.pa}, {"qp_id", 0x3FFFF}, {"freeze_qp", 1}, {"raw_format", 1}}},
      {"qp_flush_wqes",
       [&] { return wulk_sc_qp_flush_wqes(&qp_, &flush, 1, TRUE); },
       0x22,
       {0, 0xABCD | UINT64{0xF} << 16,
        0x3333 | UINT64{0x4444} << 16 | UINT64{0x1111} << 32 | UINT64{0x2222} << 48,
        0x3FFFF | B(59) | B(60) | B(61) | B(62), 0, 0, 0, 0},
       {{"qp_id", 0x3FFFF}, {"sq", 1}, {"rq", 1}, {"ae_source", 0xF}, {"sq_major_code", 0x2222}}},
      {"update_suspend_qp",
       [&] { return wulk_sc_suspend_qp(&cqp_, &qp_, 1); },
       0x29,
       {0, 0, 0, 0x3FFFF, 0, 0, 0, 0},
       {{"qp_id", 0x3FFFF}}},
      {"update_resume_qp",
       [&] { return wulk_sc_resume_qp(&cqp_, &qp_, 1); },
       0x2A,
       {0, 0, 0x4321, 0x3FFFF, 0, 0, 0, 0},
       {{"qp_id", 0x3FFFF}, {"qs_handle", 0x4321}}},
      {"qp_destroy",
       [&] { return wulk_sc_qp_destroy(&qp_, 1, TRUE, TRUE, TRUE); },
       0x02,
       {0, 0, host_ctx_.pa, 0x3FFFF | B(48) | B(54) | B(55), 0, qp_shadow_.pa, 0, 0},
       {{"qp_id", 0x3FFFF}, {"ignore_mw_bnd", 1}, {"remove_hash_idx", 1}}},
      {"alloc_stag",
       [&] { return wulk_sc_alloc_stag(&dev_, &stag, 1, TRUE); },
       0x09,
       {0, 0x3FFFFFFFFFFF | UINT64{0x7FFF} << 48, UINT64{0x12345} << 8,
        B(43) | B(44) | B(46) | UINT64{0x1F} << 48 | B(53) | B(60) | B(61), 0, 0x3F, 0, 0},
       {{"stag_idx", 0x12345}, {"pd_id", 0x7FFF}, {"mr", 1}, {"access_rights", 0x1F}}},
      {"mw_alloc",
       [&] { return wulk_sc_mw_alloc(&dev_, 1, 0x100, 7, TRUE); },
       0x09,
       {0, UINT64{7} << 48, UINT64{0x100} << 8, 0, 0, 0, 0, 0},
       {{"stag_idx", 0x100}, {"pd_id", 7}, {"mr", 0}}},
      {"mr_reg_non_shared",
       [&] { return wulk_sc_mr_reg_non_shared(&dev_, &region, 1, TRUE); },
       0x0A,
       {region_address, 0x10000 | UINT64{3} << 48, 0x5A | UINT64{0x200} << 8,
        B(43) | UINT64{0x4} << 48 | B(53) | B(59) | B(60), 0xABC000, 2, 0, 0},
       {{"stag_idx", 0x200}, {"stag_key", 0x5A}, {"reg_addr_pa", 0xABC000}, {"va_based", 1}}},
      {"mr_reg_shared",
       [&] { return wulk_sc_mr_reg_shared(&dev_, &shared, 1, TRUE); },
       0x0C,
       {0x678, UINT64{3} << 48, 0x11 | UINT64{0x201} << 8 | UINT64{0x200} << 32,
        B(43) | UINT64{0x8} << 48 | B(53), 0, 0, 0, 0},
       {{"new_stag_idx", 0x201}, {"parent_stag_idx", 0x200}, {"va_based", 0}}},
      {"query_stag",
       [&] { return wulk_sc_query_stag(&dev_, 1, 0x201, TRUE); },
       0x0B,
       {0, 0, UINT64{0x201} << 8, 0, 0, 0, 0, 0},
       {{"stag_idx", 0x201}}},
      {"dealloc_stag",
       [&] { return wulk_sc_dealloc_stag(&dev_, &dealloc, 1, TRUE); },
       0x0D,
       {0, UINT64{3} << 48, UINT64{0x201} << 8, B(43), 0, 0, 0, 0},
       {{"stag_idx", 0x201}, {"pd_id", 3}, {"mr", 1}}},
      {"add_arp_cache_entry",
       [&] { return wulk_sc_add_arp_cache_entry(&cqp_, &arp, 1, TRUE); },
       0x0F,
       {0, 0x1234, kMacQword, 0xFFF | B(42) | B(43), 0, 0, 0, 0},
       {{"arp_index", 4095}, {"mac_addr", kMacQword}, {"add", 1}, {"permanent", 1}}},
      {"query_arp_cache_entry",
       [&] { return wulk_sc_query_arp_cache_entry(&cqp_, 1, 4095, TRUE); },
       0x0F,
       {0, 0, 0, 0xFFF | B(44), 0, 0, 0, 0},
       {{"arp_index", 4095}, {"query", 1}}},
      {"del_arp_cache_entry",
       [&] { return wulk_sc_del_arp_cache_entry(&cqp_, 1, 4095, TRUE); },
       0x0F,
       {0, 0, 0, 0xFFF, 0, 0, 0, 0},
       {{"arp_index", 4095}, {"add", 0}, {"query", 0}}},
      {"alloc_local_mac_ipaddr_table_entry",
       [&] { return wulk_sc_alloc_local_mac_ipaddr_entry(&cqp_, 1, TRUE); },
       0x14,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {},
       false,
       0},
      {"add_local_mac_ipaddr_entry",
       [&] { return wulk_sc_add_local_mac_ipaddr_entry(&cqp_, &local_mac, 1, TRUE); },
       0x0E,
       {0, 0, 0, 0, kMacQword, 0, 0, 0},
       {{"entry_idx", 0}, {"mac_addr", kMacQword}}},
      {"del_local_mac_ipaddr_entry",
       [&] { return wulk_sc_del_local_mac_ipaddr_entry(&cqp_, 1, 0, 1, TRUE); },
       0x0E,
       {0, 0, 0, B(61) | B(62), 0, 0, 0, 0},
       {{"delete", 1}, {"ignore_ref_count", 1}}},
      {"manage_apbvt_entry",
       [&] { return wulk_sc_manage_apbvt_entry(&cqp_, &apbvt, 1, TRUE); },
       0x23,
       {0, 0, 0x1F90, B(62), 0, 0, 0, 0},
       {{"port", 0x1F90}, {"add", 1}}},
      {"manage_qhash_table_entry IPv6 established",
       [&] { return wulk_sc_manage_qhash_table_entry(&cqp_, &established, 1, TRUE); },
       0x25,
       {kMacQword, 0x1234 | UINT64{0x5678} << 16 | UINT64{0x3FFFF} << 32,
        0x3FF | UINT64{0xFFF} << 32, B(42) | B(59) | B(61), UINT64{7} << 32 | 8,
        UINT64{5} << 32 | 6, UINT64{3} << 32 | 4, UINT64{1} << 32 | 2},
       {{"qp_num", 0x3FFFF}, {"dest_ip_high", UINT64{1} << 32 | 2}, {"manage", 1}}},
      {"manage_qhash_table_entry IPv4 listen",
       [&] { return wulk_sc_manage_qhash_table_entry(&cqp_, &listen, 1, TRUE); },
       0x25,
       {kMacQword, 0x1234 | UINT64{1} << 32, 0x3FF, B(43) | B(60) | B(61), 0, 0, 1, 0},
       {{"entry_type", 2}, {"src_port", 0}, {"dest_ip_low", 1}, {"ipv4_valid", 1}}},
      {"manage_push_page",
       [&] { return wulk_sc_manage_push_page(&cqp_, &push, 1, TRUE); },
       0x11,
       {0, 0, 0x55, 0x3FF, 0, 0, 0, 0},
       {{"push_idx", 1023}, {"qs_handle", 0x55}}},
      {"manage_hmc_pm_func_table",
       [&] { return wulk_sc_manage_hmc_pm_func_table(&cqp_, 1, 126, FALSE, TRUE); },
       0x15,
       {0, 0, 0, 126, 0, 0, 0, 0},
       {{"vf_index", 126}, {"free_pm_fcn", 0}},
       false,
       16},
      {"set_hmc_resource_profile",
       [&] { return wulk_sc_set_hmc_resource_profile(&cqp_, 1, 0xF, 0xFF, TRUE, FALSE); },
       0x2D,
       {0, 0, 7 | UINT64{0x3F} << 32, 0, 0, 0, 0, 0},
       {{"hmc_profile_type", 7}, {"vf_num", 0x3F}},
       true},
      {"static_hmc_pages_allocated",
       [&] { return wulk_sc_STATIC_hmc_pages_allocated(&cqp_, 1, 0xFF, TRUE, FALSE); },
       0x2B,
       {0, 0, 0x3F, 0, 0, 0, 0, 0},
       {{"hmc_fn_id", 0x3F}},
       true},
      {"query_fpm_values",
       [&] {
         // A mutable copy of the const descriptor. It describes the same memory, so qword 4 is
         // still expected to hold fpm.pa. The function id 0xFF is sent whole here, unlike in the
         // two rows before, which cut it to 0x3F.
         dalv_dma_mem buffer = fpm;
         return wulk_sc_query_fpm_values(&cqp_, 1, 0xFF, &buffer, TRUE, 2);
       },
       0x20,
       {0, 0, 0xFF, 0, fpm.pa, 0, 0, 0},
       {{"hmc_fn_id", 0xFF}, {"buffer_pa", fpm.pa}},
       true},
      {"commit_fpm_values",
       [&] {
         // Copied for the same reason as in the query row.
         dalv_dma_mem buffer = fpm;
         return wulk_sc_commit_fpm_values(&cqp_, 1, 5, &buffer, TRUE, 2);
       },
       0x21,
       {0, 0, 5, 0, fpm.pa, 0, 0, 0},
       {{"hmc_fn_id", 5}},
       true},
      {"cqp_nop",
       [&] { return wulk_sc_cqp_nop(&cqp_, 1, TRUE); },
       0x24,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = engine().commands().size();
    ASSERT_EQ(row.build(), WULK_SUCCESS);
    Qwords expected = row.qwords;
    // The valid bit depends on the ring's polarity at the time of writing, so it is worked out
    // here, after the build, and not stored in the rows. For the no-op row the header becomes 0x24
    // << 32, plus bit 63 while polarity is set.
    expected[3] |= Op(row.opcode) | (cqp_.polarity ? kValid : 0);
    EXPECT_EQ(LastWqe(), expected);
    if (row.waits) {
      Run();
    } else {
      wulk_ccq_cqe_info info{};
      ASSERT_EQ(Complete(row.opcode, &info), WULK_SUCCESS);
      EXPECT_EQ(info.op_ret_val, row.op_ret_val);
    }
    // Exactly one more, so a builder that posted nothing or posted twice is caught before
    // LastCommand is trusted to be this row's.
    ASSERT_EQ(engine().commands().size(), before + 1);
    const hwxsim::T401Command& command = LastCommand();
    EXPECT_EQ(command.opcode, row.opcode);
    EXPECT_FALSE(command.error) << std::hex << command.codes;
    for (const auto& [name, value] : row.decoded) EXPECT_EQ(command.Field(name), value) << name;
  }
  // The upload wrote the context the engine loaded at creation.
  EXPECT_EQ(wulk_get_qword(upload.va, 5), 0x5151u);
  // 16 is the function number that the completion of the manage_hmc_pm_func_table row returned for
  // VF 126.
  EXPECT_EQ(engine().PmFunction(16), 126u);
  // The masked values: type 0xF was cut to 7 and VF 0xFF to 0x3F.
  EXPECT_EQ(engine().resourceProfile(), std::make_pair(7u, 0x3Fu));
  EXPECT_TRUE(engine().HasApbvtPort(0x1F90));
  EXPECT_EQ(engine().QuadHashCount(), 2u);
  EXPECT_EQ(engine().PushPage(1023), 0x55);
  EXPECT_EQ(engine().qp(0x3FFFF), nullptr) << "destroyed";
  ASSERT_NE(engine().stag(0x200), nullptr);
  // The parent region outlives the STag that shared it.
  EXPECT_EQ(engine().stag(0x200)->address, 0xABC000u);
  EXPECT_EQ(engine().stag(0x201), nullptr) << "deallocated";
}

// Each case compares the ring head around the call, so a refusal that had already taken a slot
// would fail even with the right status. Nothing is posted, which keeps the engine out of it.
TEST_F(WulkCommands, ArgumentChecksTakeNoWqe) {
  dev_.hmc_info = &hmc_;
  hmc_.hmc_obj = objects_.data();
  // Makes 99 the last usable PBLE index; the final two cases sit on either side of that limit.
  objects_[WULK_HMC_IW_PBLE].cnt = 100;
  wulk_add_arp_cache_entry_info arp{};
  wulk_cqp_manage_push_page_info push{};
  wulk_reg_ns_stag_info region{};
  // Makes the region a paged one, which is what brings its first PBLE index under the check.
  region.chunk_size = 1;
  wulk_create_qp_info create{};
  struct Case {
    const char* name;
    std::function<wulk_status_code()> build;
    wulk_status_code status;
  };
  // The comma expressions set the argument just before the call, inside the lambda. The QP id
  // stays at the refused 0x40000 afterwards, so a case added behind these that uses qp_ has to set
  // it again.
  const Case cases[] = {
      {"qp id 0", [&] { return (qp_.qp_uk.qp_id = 0, wulk_sc_qp_create(&qp_, &create, 0, FALSE)); },
       WULK_ERR_INVALID_QP_ID},
      {"qp id 0x40000",
       [&] { return (qp_.qp_uk.qp_id = 0x40000, wulk_sc_qp_create(&qp_, &create, 0, FALSE)); },
       WULK_ERR_INVALID_QP_ID},
      {"add arp 4096",
       [&] { return (arp.arp_index = 4096, wulk_sc_add_arp_cache_entry(&cqp_, &arp, 0, FALSE)); },
       WULK_ERR_INVALID_ARP_INDEX},
      {"delete arp 4096", [&] { return wulk_sc_del_arp_cache_entry(&cqp_, 0, 4096, FALSE); },
       WULK_ERR_INVALID_ARP_INDEX},
      {"query arp 4096", [&] { return wulk_sc_query_arp_cache_entry(&cqp_, 0, 4096, FALSE); },
       WULK_ERR_INVALID_ARP_INDEX},
      {"push page 1024",
       [&] { return (push.push_idx = 1024, wulk_sc_manage_push_page(&cqp_, &push, 0, FALSE)); },
       WULK_ERR_INVALID_PUSH_PAGE_INDEX},
      {"push page 4095",
       [&] { return (push.push_idx = 4095, wulk_sc_manage_push_page(&cqp_, &push, 0, FALSE)); },
       WULK_ERR_INVALID_PUSH_PAGE_INDEX},
      {"pm function 127",
       [&] { return wulk_sc_manage_hmc_pm_func_table(&cqp_, 0, 127, FALSE, FALSE); },
       WULK_ERR_INVALID_VF_ID},
      {"paged region past the PBLEs",
       [&] {
         return (region.first_pm_pbl_index = 100,
                 wulk_sc_mr_reg_non_shared(&dev_, &region, 0, FALSE));
       },
       WULK_ERR_INVALID_PBLE_INDEX},
      {"paged region at the last PBLE",
       [&] {
         return (region.first_pm_pbl_index = 99,
                 wulk_sc_mr_reg_non_shared(&dev_, &region, 0, FALSE));
       },
       WULK_SUCCESS},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const UINT32 head = Head();
    EXPECT_EQ(each.build(), each.status);
    // The one accepted case moves the head by one slot, wrapping at the end of the ring; the
    // refused ones leave it alone.
    EXPECT_EQ(Head(), each.status == WULK_SUCCESS ? (head + 1) % cqp_.sq_size : head);
  }
  // The device is left without a pointer into this fixture's own members.
  dev_.hmc_info = nullptr;
}

TEST_F(WulkCommands, AFullRingTakesNothingAndAnswersRingFull) {
  // The ring counts as full with one slot still unused, so size - 1 WQEs fill it. They are not
  // posted, because the engine would otherwise consume them and make room.
  for (UINT32 index = 0; index < cqp_.sq_size - 1; ++index)
    ASSERT_EQ(wulk_sc_cqp_nop(&cqp_, 0, FALSE), WULK_SUCCESS);
  ASSERT_TRUE(wulk_ring_full(&cqp_));
  wulk_apbvt_info apbvt{80, TRUE};
  wulk_update_sds_info sds{};
  // A valid count, so that the only thing left to refuse is the full ring.
  sds.cnt = 1;
  const UINT32 head = Head();
  EXPECT_EQ(wulk_sc_manage_apbvt_entry(&cqp_, &apbvt, 0, TRUE), WULK_ERR_RING_FULL);
  EXPECT_EQ(cqp_sds_wqe_fill(&cqp_, &sds, 0), WULK_ERR_RING_FULL);
  wulk_qp_flush_info flush{};
  flush.sq = TRUE;
  EXPECT_EQ(wulk_sc_qp_flush_wqes(&qp_, &flush, 0, TRUE), WULK_ERR_RING_FULL);
  // A side marked as flushed is skipped by later calls, which then return success without a WQE.
  // Setting the mark on a refused call would therefore lose the flush for good.
  EXPECT_FALSE(qp_.flush_sq) << "the flush can be asked for again";
  EXPECT_EQ(Head(), head);
}

TEST_F(WulkCommands, EachSideIsFlushedOnceWithItsOwnCodes) {
  // The flushes are posted, and the end of the test reads the flushed flags from the engine's own
  // QP.
  ASSERT_NO_FATAL_FAILURE(CreateQp());
  wulk_qp_flush_info flush{};
  flush.sq = TRUE;
  ASSERT_EQ(wulk_sc_qp_flush_wqes(&qp_, &flush, 0, TRUE), WULK_SUCCESS);
  // Bit 61 asks for the send side and bit 62 for the receive side.
  EXPECT_EQ(LastWqe()[3] & (B(61) | B(62)), B(61));
  ASSERT_EQ(Complete(0x22), WULK_SUCCESS);

  // flush.sq is still set, so this call asks for both sides. The QP record remembers the first
  // flush, and only the receive side is left to send.
  flush.rq = TRUE;
  flush.userflushcode = TRUE;
  flush.sq_minor_code = 0x1111;
  flush.sq_major_code = 0x2222;
  flush.rq_minor_code = 0x3333;
  flush.rq_major_code = 0x4444;
  ASSERT_EQ(wulk_sc_qp_flush_wqes(&qp_, &flush, 0, TRUE), WULK_SUCCESS);
  const Qwords wqe = LastWqe();
  EXPECT_EQ(wqe[3] & (B(60) | B(61) | B(62)), B(60) | B(62)) << "the receive side only";
  EXPECT_EQ(wqe[2], 0x3333 | UINT64{0x4444} << 16) << "no send-side codes";
  ASSERT_EQ(Complete(0x22), WULK_SUCCESS);
  EXPECT_TRUE(engine().qp(qp_.qp_uk.qp_id)->sqFlushed);
  EXPECT_TRUE(engine().qp(qp_.qp_uk.qp_id)->rqFlushed);

  const UINT32 head = Head();
  // Answered with success but without a WQE, so there is no completion to wait for here.
  EXPECT_EQ(wulk_sc_qp_flush_wqes(&qp_, &flush, 0, TRUE), WULK_SUCCESS);
  EXPECT_EQ(Head(), head) << "nothing left to flush";
}

// States 3 and 6 each share a bit with 5 (binary 011 and 110 against 101), so a builder that
// tested single bits instead of the whole state would fail.
TEST_F(WulkCommands, TheDontSendBitsGoOnlyWithTheClosingState) {
  struct Case {
    UINT8 state;
    BOOLEAN fin, term;
    UINT64 bits;
  };
  for (const Case& each :
       {Case{5, TRUE, TRUE, B(56) | B(57)}, Case{5, TRUE, FALSE, B(56)},
        Case{5, FALSE, TRUE, B(57)}, Case{3, TRUE, TRUE, 0}, Case{6, TRUE, TRUE, 0}}) {
    SCOPED_TRACE(static_cast<int>(each.state));
    wulk_modify_qp_info info{};
    info.next_iwarp_state = each.state;
    info.dont_send_fin = each.fin;
    info.dont_send_term = each.term;
    // Not posted: the QP was never created on the engine, and only the WQE matters here.
    ASSERT_EQ(wulk_sc_qp_modify(&qp_, &info, 0, FALSE), WULK_SUCCESS);
    EXPECT_EQ(LastWqe()[3] & (B(56) | B(57)), each.bits);
  }
}

// Remote access is not asked for in the request but derived from the rights: 0x4, 0x8 and 0xC
// contain bit 2 or 3, while 0x3 and 0x13 (binary 10011) contain neither. Both registration
// builders have to agree.
TEST_F(WulkCommands, RemoteAccessFollowsRightsBitsTwoAndThree) {
  struct Case {
    UINT32 rights;
    bool remote;
  };
  for (const Case& each :
       {Case{0x4, true}, Case{0x8, true}, Case{0xC, true}, Case{0x3, false}, Case{0x13, false}}) {
    SCOPED_TRACE(each.rights);
    wulk_reg_ns_stag_info region{};
    region.access_rights = static_cast<UINT16>(each.rights);
    ASSERT_EQ(wulk_sc_mr_reg_non_shared(&dev_, &region, 0, FALSE), WULK_SUCCESS);
    EXPECT_EQ((LastWqe()[3] & B(53)) != 0, each.remote);
    wulk_register_shared_stag shared{};
    shared.access_rights = each.rights;
    ASSERT_EQ(wulk_sc_mr_reg_shared(&dev_, &shared, 0, FALSE), WULK_SUCCESS);
    EXPECT_EQ((LastWqe()[3] & B(53)) != 0, each.remote);
  }
}

TEST_F(WulkCommands, SegmentDescriptorUpdatesKeepThreeInTheWqeAndTheRestInTheBuffer) {
  wulk_update_sds_info info{};
  // The bits above 32 in each command show which copy was cut: the WQE keeps only the low half,
  // while the buffer keeps all 64 bits.
  info.hmc_fn_id = 0x25;
  for (UINT32 index = 0; index < 11; ++index)
    info.entry[index] = {UINT64{0xAB00000000} | (0x100 + index), 0xD000 + index};

  info.cnt = 1;
  ASSERT_EQ(cqp_sds_wqe_fill(&cqp_, &info, 0), WULK_SUCCESS);
  Qwords wqe = LastWqe();
  EXPECT_EQ(wqe[0], 0x100u) << "the command's low 32 bits";
  EXPECT_EQ(wqe[1], 0xD000u);
  EXPECT_EQ(wqe[2], 0x25u);
  // The low four bits of the header count the entries placed in the buffer, none for a single one.
  EXPECT_EQ(wqe[3] & 0xF, 0u);
  for (UINT32 index = 4; index < 8; ++index) EXPECT_EQ(wqe[index], 0u) << index;

  info.cnt = 11;
  ASSERT_EQ(cqp_sds_wqe_fill(&cqp_, &info, 0), WULK_SUCCESS);
  wqe = LastWqe();
  // The buffer's address and the function id share this qword, which works because the low bits of
  // the address are clear.
  EXPECT_EQ(wqe[2], cqp_.sdbuf.pa | 0x25);
  // Of the 11 entries, three stay in the WQE, in qwords 0-1, 4-5 and 6-7, which leaves 8 for the
  // buffer.
  EXPECT_EQ(wqe[3] & 0xF, 8u);
  // Entries 1 and 2 carry a mark in bit 63 to show that they are present. The single-entry WQE
  // above left these qwords zero.
  EXPECT_EQ(wqe[4], B(63) | 0x101);
  EXPECT_EQ(wqe[5], 0xD001u);
  EXPECT_EQ(wqe[6], B(63) | 0x102);
  EXPECT_EQ(wqe[7], 0xD002u);
  for (UINT32 index = 0; index < 8; ++index) {
    // Buffer entries start at entry 3 and take two qwords each, the command and then its data:
    // entry 10, the last, lands in qwords 14 and 15.
    EXPECT_EQ(wulk_get_qword(cqp_.sdbuf.va, 2 * index), info.entry[3 + index].cmd) << index;
    EXPECT_EQ(wulk_get_qword(cqp_.sdbuf.va, 2 * index + 1), info.entry[3 + index].data) << index;
  }
  // cqp_sds_wqe_fill only writes the WQE, so the engine sees nothing until this post.
  wulk_sc_cqp_post_sq(&cqp_);
  ASSERT_EQ(Complete(0x1F), WULK_SUCCESS);
  EXPECT_EQ(LastCommand().Field("buffered"), 8u);
  EXPECT_EQ(LastCommand().Field("hmc_fn_id"), 0x25u);

  // One more than the three in the WQE and eight in the buffer can hold. It is refused before a
  // slot is taken.
  info.cnt = 12;
  const UINT32 head = Head();
  EXPECT_EQ(cqp_sds_wqe_fill(&cqp_, &info, 0), WULK_ERR_INVALID_SIZE);
  EXPECT_EQ(Head(), head);
}

TEST_F(WulkCommands, RegisterWaitsRefuseAnErroredCqpAndTimeOutOnAStall) {
  struct Case {
    const char* name;
    std::function<wulk_status_code()> build;
    UINT8 opcode;
  };
  dalv_dma_mem buffer = Dma(128);
  const Case cases[] = {
      {"query fpm", [&] { return wulk_sc_query_fpm_values(&cqp_, 0, 0, &buffer, TRUE, 1); }, 0x20},
      {"commit fpm", [&] { return wulk_sc_commit_fpm_values(&cqp_, 0, 0, &buffer, TRUE, 1); },
       0x21},
      {"static pages", [&] { return wulk_sc_STATIC_hmc_pages_allocated(&cqp_, 0, 0, TRUE, TRUE); },
       0x2B},
      {"resource profile",
       [&] { return wulk_sc_set_hmc_resource_profile(&cqp_, 0, 1, 0, TRUE, TRUE); }, 0x2D},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Posted and waited for on the tail register.
    const size_t before = engine().commands().size();
    // The command count is read straight after the builder returns, with no Run or Complete
    // between, so the builder itself must have waited for the engine.
    ASSERT_EQ(each.build(), WULK_SUCCESS);
    EXPECT_EQ(engine().commands().size(), before + 1);
    EXPECT_EQ(engine().commands().back().opcode, each.opcode);
  }
  // An errored CQP: the WQE is written and left unposted.
  engine().SetError(0x00050006);
  const size_t before = engine().commands().size();
  const UINT32 head = Head();
  // One case stands for the group. The error is noticed only after the WQE has been written, so
  // the head moves although the call fails.
  EXPECT_EQ(cases[0].build(), WULK_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(Head(), (head + 1) % cqp_.sq_size);
  // Gives the engine the chance to pick the WQE up; without it the unchanged count would prove
  // nothing.
  Run();
  EXPECT_EQ(engine().commands().size(), before) << "not posted";
}

TEST_F(WulkCommands, AStalledEngineTimesTheRegisterWaitOut) {
  engine().Stall(true);
  // A stalled engine never finishes the command, so the wait has to give up by itself and report
  // that instead of hanging.
  EXPECT_EQ(wulk_sc_STATIC_hmc_pages_allocated(&cqp_, 0, 0, TRUE, TRUE), WULK_ERR_TIMEOUT);
  // Without post_sq the protocol ends after the error check.
  EXPECT_EQ(wulk_sc_set_hmc_resource_profile(&cqp_, 0, 1, 0, FALSE, TRUE), WULK_SUCCESS);
}

TEST_F(WulkCommands, EngineRefusalsReachTheCallerWithTheirCodes) {
  ASSERT_NO_FATAL_FAILURE(CreateQp(true, 0));
  wulk_create_qp_info create{};
  wulk_modify_qp_info modify{};
  wulk_dealloc_stag_info dealloc{0x55, 0, TRUE, FALSE};
  wulk_sc_qp missing = qp_;
  // Seven is within the accepted range, so the builder lets it through and it is the engine that
  // finds no such QP.
  missing.qp_uk.qp_id = 7;
  struct Case {
    const char* name;
    std::function<wulk_status_code()> build;
    UINT8 opcode;
    UINT32 codes;
  };
  // These requests are well formed, so the builders return success and the refusal is visible only
  // in the completion. Each expected code packs the major part in its upper 16 bits and the minor
  // part in the lower 16.
  const Case cases[] = {
      {"a QP id in use", [&] { return wulk_sc_qp_create(&qp_, &create, 0, TRUE); }, 0x00,
       kDuplicate},
      {"modifying a QP that is not there",
       [&] { return wulk_sc_qp_modify(&missing, &modify, 0, TRUE); }, 0x01, kNoSuchObject},
      {"destroying a QP that is not there",
       [&] { return wulk_sc_qp_destroy(&missing, 0, FALSE, FALSE, TRUE); }, 0x02, kNoSuchObject},
      {"deallocating an STag that is not there",
       [&] { return wulk_sc_dealloc_stag(&dev_, &dealloc, 0, TRUE); }, 0x0D, kNoSuchObject},
      {"deleting an ARP entry that is not there",
       [&] { return wulk_sc_del_arp_cache_entry(&cqp_, 0, 7, TRUE); }, 0x0F, kNoSuchObject},
      {"freeing a function no VF holds",
       [&] { return wulk_sc_manage_hmc_pm_func_table(&cqp_, 0, 3, TRUE, TRUE); }, 0x15,
       kNoSuchObject},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_EQ(each.build(), WULK_SUCCESS);
    wulk_ccq_cqe_info info{};
    EXPECT_EQ(Complete(each.opcode, &info), WULK_ERR_CQP_COMPL_ERROR);
    EXPECT_TRUE(info.error);
    EXPECT_EQ(info.maj_err_code, each.codes >> 16);
    EXPECT_EQ(info.min_err_code, each.codes & 0xFFFF);
  }
}

TEST_F(WulkCommands, ALocalMacEntryInUseIsKeptUnlessToldToIgnoreItsReferences) {
  wulk_ccq_cqe_info info{};
  // Nothing is freed between the two allocations, so entry 0 stays taken and the second one
  // returns 1.
  for (UINT32 expected = 0; expected < 2; ++expected) {
    ASSERT_EQ(wulk_sc_alloc_local_mac_ipaddr_entry(&cqp_, 0, TRUE), WULK_SUCCESS);
    ASSERT_EQ(Complete(0x14, &info), WULK_SUCCESS);
    EXPECT_EQ(info.op_ret_val, expected) << "the lowest free entry";
  }
  // The QP's host context names entry 1, and creating the QP is what gives that entry its one
  // reference.
  ASSERT_NO_FATAL_FAILURE(CreateQp(true, 1));
  EXPECT_EQ(engine().localMac(1).references, 1u);
  ASSERT_EQ(wulk_sc_del_local_mac_ipaddr_entry(&cqp_, 0, 1, 0, TRUE), WULK_SUCCESS);
  EXPECT_EQ(Complete(0x0E, &info), WULK_ERR_CQP_COMPL_ERROR);
  EXPECT_EQ(info.maj_err_code, kInUse >> 16);
  EXPECT_TRUE(engine().localMac(1).allocated);
  // The same delete with the ignore flag set goes through, although the QP still refers to the
  // entry.
  ASSERT_EQ(wulk_sc_del_local_mac_ipaddr_entry(&cqp_, 0, 1, 1, TRUE), WULK_SUCCESS);
  EXPECT_EQ(Complete(0x0E, &info), WULK_SUCCESS);
  EXPECT_FALSE(engine().localMac(1).allocated);
  // A freed entry is handed out again.
  ASSERT_EQ(wulk_sc_alloc_local_mac_ipaddr_entry(&cqp_, 0, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Complete(0x14, &info), WULK_SUCCESS);
  // Entry 0 was never freed, so the lowest free entry is again 1.
  EXPECT_EQ(info.op_ret_val, 1u);
}

// Each case starts from a known CQ record, sends one modify, and checks the record afterwards as
// well as the WQE, since the builder fills the WQE from the updated record. A refused request must
// leave both the record and the ring as they were.
TEST_F(WulkCommands, CqModifyUpdatesTheRecordBeforeItsWqe) {
  dev_.hmc_info = &hmc_;
  hmc_.hmc_obj = objects_.data();
  // Makes 49 the last usable PBLE index: the first case resizes to it and the last one is refused
  // at 50.
  objects_[WULK_HMC_IW_PBLE].cnt = 50;
  // The part of the CQ record that a modify may change, used for the state before and after. The
  // field order matters, because the cases and the check below fill it by position.
  struct Record {
    UINT32 size;
    UINT32 ceq_id;
    BOOLEAN ceq_id_valid;
    BOOLEAN virtual_map;
    UINT8 chunk;
    UINT32 first_pbl;
    BOOLEAN check_overflow;
  };
  struct Case {
    const char* name;
    wulk_modify_cq_info info;
    Record before;
    wulk_status_code status;
    Record after;
    UINT64 header;  // bits 24-30 and 43-49
  };
  // Starts from a zeroed request, so a table entry names only the fields it sets and everything
  // else counts as not asked for.
  const auto request = [](auto&& fill) {
    wulk_modify_cq_info info{};
    fill(info);
    return info;
  };
  // Seven bits from 24 hold the CEQ id, and seven from 43 hold the resize flag, the chunk size
  // from 44, and the flags for overflow checking (46), virtual map (47) and CEQ id (49). The rest
  // of the header is masked off before comparing.
  constexpr UINT64 kHeaderBits = UINT64{0x7F} << 24 | UINT64{0x7F} << 43;
  const Case cases[] = {
      {"a resize to a virtual ring",
       request([](wulk_modify_cq_info& info) {
         info.cq_resize = TRUE;
         info.cq_size = 64;
         info.virtual_map = TRUE;
         info.pbl_chunk_size = 2;
         info.first_pm_pbl_idx = 49;
       }),
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       WULK_SUCCESS,
       {64, 0, FALSE, TRUE, 2, 49, FALSE},
       B(43) | UINT64{2} << 44 | B(47)},
      {"a resize back to a physical ring",
       request([](wulk_modify_cq_info& info) {
         info.cq_resize = TRUE;
         info.cq_size = 8;
         // A physical ring has no PBLEs, so the chunk size and first index given here are dropped:
         // both end up as 0 in the record, and only bit 43 is set.
         info.pbl_chunk_size = 2;
         info.first_pm_pbl_idx = 7;
       }),
       {16, 0, FALSE, TRUE, 1, 3, FALSE},
       WULK_SUCCESS,
       {8, 0, FALSE, FALSE, 0, 0, FALSE},
       B(43)},
      {"without a resize the record's map and the request's first PBLE",
       request([](wulk_modify_cq_info& info) {
         // Without cq_resize this size is ignored and 16 stays, as do the record's map and chunk
         // size of 1. The first PBLE index is the exception: the request's 9 replaces the record's
         // 3.
         info.cq_size = 99;
         info.virtual_map = FALSE;
         info.pbl_chunk_size = 3;
         info.first_pm_pbl_idx = 9;
       }),
       {16, 0, FALSE, TRUE, 1, 3, FALSE},
       WULK_SUCCESS,
       {16, 0, FALSE, TRUE, 1, 9, FALSE},
       UINT64{1} << 44 | B(47)},
      {"a CEQ change",
       request([](wulk_modify_cq_info& info) {
         info.ceq_change = TRUE;
         // CEQ 0 is the one this test creates on the engine. The change is visible through
         // ceq_id_valid and bit 49, not through the id.
         info.ceq_id = 0;
       }),
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       WULK_SUCCESS,
       {16, 0, TRUE, FALSE, 0, 0, FALSE},
       B(49)},
      {"the record's CEQ kept",
       request([](wulk_modify_cq_info& info) { info.ceq_id = 5; }),
       {16, 0, TRUE, FALSE, 0, 0, FALSE},
       WULK_SUCCESS,
       {16, 0, TRUE, FALSE, 0, 0, FALSE},
       B(49)},
      {"an overflow change",
       request([](wulk_modify_cq_info& info) {
         info.check_overflow_change = TRUE;
         // The new value counts only together with the change flag above; the next case leaves
         // that flag out, and its FALSE does not clear the record.
         info.check_overflow = TRUE;
       }),
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       WULK_SUCCESS,
       {16, 0, FALSE, FALSE, 0, 0, TRUE},
       B(46)},
      {"overflow kept without a change",
       request([](wulk_modify_cq_info& info) { info.check_overflow = FALSE; }),
       {16, 0, FALSE, FALSE, 0, 0, TRUE},
       WULK_SUCCESS,
       {16, 0, FALSE, FALSE, 0, 0, TRUE},
       B(46)},
      {"a CEQ id past seven bits",
       request([](wulk_modify_cq_info& info) {
         info.ceq_valid = TRUE;
         // Seven bits hold ids up to 127, so 128 is the first one refused.
         info.ceq_id = 128;
       }),
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       WULK_ERR_INVALID_CEQ_ID,
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       0},
      {"a virtual resize past the PBLEs",
       request([](wulk_modify_cq_info& info) {
         info.cq_resize = TRUE;
         info.cq_size = 64;
         info.virtual_map = TRUE;
         info.first_pm_pbl_idx = 50;
       }),
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       WULK_ERR_INVALID_PBLE_INDEX,
       {16, 0, FALSE, FALSE, 0, 0, FALSE},
       0},
  };
  // The engine runs each modify on a CQ of its own, named by CEQ 0.
  ASSERT_EQ(InitCeq(0, 8), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_cceq_create(&ceq_, 0), WULK_SUCCESS);
  // Every case takes a fresh id, because the CQs made by earlier cases are not destroyed and still
  // exist on the engine.
  UINT32 id = 1;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ASSERT_NO_FATAL_FAILURE(MakeCq(id, each.before.size));
    // MakeCq has just cleared the record, so the starting state has to be filled in after it and
    // before the create.
    cq_.ceq_id = each.before.ceq_id;
    cq_.ceq_id_valid = each.before.ceq_id_valid;
    cq_.virtual_map = each.before.virtual_map;
    cq_.pbl_chunk_size = each.before.chunk;
    cq_.first_pm_pbl_idx = each.before.first_pbl;
    cq_.check_overflow = each.before.check_overflow;
    ASSERT_EQ(wulk_sc_cq_create(&cq_, 0, cq_.check_overflow, TRUE), WULK_SUCCESS);
    ASSERT_EQ(Complete(0x03), WULK_SUCCESS);
    const UINT32 head = Head();
    wulk_modify_cq_info info = each.info;
    // Differs from the 0x1000 that MakeCq put in the record, so finding 0x9000 in the WQE shows
    // that the address came from the request.
    info.cq_pa = 0x9000;
    // Nineteen bits set, one more than the field holds, which is why the WQE is expected to show
    // 0x3FFFF.
    info.shadow_read_threshold = 0x7FFFF;
    ASSERT_EQ(wulk_sc_cq_modify(&cq_, &info, 0, TRUE), each.status);
    const Record after{cq_.cq_uk.cq_size,  cq_.ceq_id,           cq_.ceq_id_valid,  cq_.virtual_map,
                       cq_.pbl_chunk_size, cq_.first_pm_pbl_idx, cq_.check_overflow};
    EXPECT_EQ(after.size, each.after.size);
    EXPECT_EQ(after.ceq_id, each.after.ceq_id);
    EXPECT_EQ(after.ceq_id_valid, each.after.ceq_id_valid);
    EXPECT_EQ(after.virtual_map, each.after.virtual_map);
    EXPECT_EQ(after.chunk, each.after.chunk);
    EXPECT_EQ(after.first_pbl, each.after.first_pbl);
    EXPECT_EQ(after.check_overflow, each.after.check_overflow);
    if (each.status != WULK_SUCCESS) {
      // For a refused request the expected record equals the one before, and no slot may have been
      // taken.
      EXPECT_EQ(Head(), head);
    } else {
      const Qwords wqe = LastWqe();
      EXPECT_EQ(wqe[0], each.after.size);
      EXPECT_EQ(wqe[2], 0x3FFFFu) << "the request's threshold, masked";
      EXPECT_EQ(wqe[3] & kHeaderBits, each.header);
      // The ring is described either by its physical address here or by its first PBLE index in
      // qword 6, and the one not in use is zero.
      EXPECT_EQ(wqe[4], each.after.virtual_map ? 0u : 0x9000u);
      EXPECT_EQ(wqe[6], each.after.virtual_map ? each.after.first_pbl : 0u);
      EXPECT_EQ(Complete(0x04), WULK_SUCCESS);
      // Read only after the completion, when the engine has applied the modify.
      EXPECT_EQ(engine().CqSize(id), each.after.size);
    }
    // The registration has to go before the next MakeCq wipes the record it was made for.
    wulk_ctx_release(&cq_);
    ++id;
  }
  dev_.hmc_info = nullptr;
}

}  // namespace wulk_commands
