// Privileged QP and CQ set-up: the records, their doorbells and encoded
// sizes, the QP host context field by field, the WQEs written into slot 0,
// fast registration, and a QP created on the engine from its context.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "wulkdevice.h"

namespace wulk_qpsetup {

using wulktest::WulkDeviceTest;

// Top bit of a WQE's fourth qword. The slot tests OR it into each expected header, so a request
// written without it fails the comparison.
constexpr UINT64 kValid = UINT64{1} << 63;
// A non-zero pattern that matches no value expected from a write. Memory is filled with it first,
// so that a qword written as 0 can be told from one left alone.
constexpr UINT64 kGarbage = 0x5A5A5A5A5A5A5A5A;

// The fixture owns the rings, shadow areas and records that the init infos point at. A test fills
// an info from QpInfo or CqInfo, changes what it needs and passes it to the init call, so the
// buffers must outlive the records made from them.
class WulkQpSetup : public WulkDeviceTest {
 protected:
  // The base set-up comes first because InitDevice and the buffers rest on it. The host context
  // gets 256 bytes, 32 qwords, of which the tests read the first 31.
  void SetUp() override {
    WulkDeviceTest::SetUp();
    ASSERT_EQ(InitDevice(), WULK_SUCCESS);
    wulk_sc_pd_init(&dev_, &pd_, 3);
    sq_ = Dma(4096);
    rq_ = Dma(4096);
    host_ctx_ = Dma(256);
    qp_shadow_ = Dma(64);
    cq_ring_ = Dma(1024);
    cq_shadow_ = Dma(64);
  }
  // Both records are released before the base is torn down, since the context table refers to
  // members of this fixture. It also runs for tests that never initialise cq_, so releasing a
  // zeroed record has to be harmless.
  void TearDown() override {
    wulk_ctx_release(&qp_);
    wulk_ctx_release(&cq_);
    WulkDeviceTest::TearDown();
  }

  // The defaults fill the buffers exactly: 32 send WQEs of four 32-byte slots make 128 slots,
  // which is all of the 4096-byte send ring and of the 128-entry work-request array. Larger
  // arguments that pass the init checks need larger buffers.
  wulk_qp_init_info QpInfo(UINT32 sq_size = 32, UINT8 max_sq = 4, UINT32 rq_size = 32,
                           UINT8 max_rq = 3) {
    wulk_qp_init_info info{};
    wulk_qp_uk_init_info& uk = info.qp_uk_init_info;
    uk.sq = static_cast<wulk_qp_quanta*>(sq_.va);
    uk.rq = static_cast<wulk_qp_quanta*>(rq_.va);
    uk.shadow_area = static_cast<UINT64*>(qp_shadow_.va);
    uk.sq_wrid_array = sq_wrid_.data();
    uk.rq_wrid_array = rq_wrid_.data();
    uk.qp_id = 5;
    uk.sq_size = sq_size;
    uk.rq_size = rq_size;
    uk.max_sq_frag_cnt = max_sq;
    uk.max_rq_frag_cnt = max_rq;
    info.pd = &pd_;
    info.host_ctx = static_cast<UINT64*>(host_ctx_.va);
    info.host_ctx_pa = host_ctx_.pa;
    info.shadow_area_pa = qp_shadow_.pa;
    info.sq_pa = sq_.pa;
    info.rq_pa = rq_.pa;
    // A bare number: no buffer of the fixture lies at this address, unlike the other physical
    // addresses here.
    info.q2_pa = 0x7000;
    return info;
  }

  // The default id 7 is the number the QP contexts below name as their CQ, so changing one means
  // changing the other. 16 entries leave 64 bytes for each in the 1024-byte ring.
  wulk_cq_init_info CqInfo(UINT32 id = 7, UINT32 size = 16) {
    wulk_cq_init_info info{};
    info.dev = &dev_;
    info.cq_base_pa = cq_ring_.pa;
    info.shadow_area_pa = cq_shadow_.pa;
    info.cq_uk_init_info.cq_base = cq_ring_.va;
    info.cq_uk_init_info.shadow_area = static_cast<UINT64*>(cq_shadow_.va);
    info.cq_uk_init_info.cq_size = size;
    info.cq_uk_init_info.cq_id = id;
    return info;
  }

  UINT64 Ctx(UINT32 qword) const { return static_cast<const UINT64*>(host_ctx_.va)[qword]; }
  // A slot is four qwords, 32 bytes, so Slot(1, 3) reads qword 4 * 1 + 3 = 7 of the send ring.
  UINT64 Slot(UINT32 slot, UINT32 qword) const {
    return static_cast<const UINT64*>(sq_.va)[4 * slot + qword];
  }

  wulk_sc_pd pd_{};
  // Initialised QPs and CQs are entered in the context table, so these records must stay at their
  // addresses until they are released.
  wulk_sc_qp qp_{};
  wulk_sc_cq cq_{};
  dalv_dma_mem sq_{}, rq_{}, host_ctx_{}, qp_shadow_{}, cq_ring_{}, cq_shadow_{};
  // One work-request id for each send slot. The parentheses matter: braces around 128 would make a
  // vector of one element.
  std::vector<UINT64> sq_wrid_ = std::vector<UINT64>(128);
  std::vector<UINT64> rq_wrid_ = std::vector<UINT64>(32);
};

TEST_F(WulkQpSetup, QpInitFillsTheRecordAndEncodesTheRingSizes) {
  // These two values are copied from the device into the QP at init, so they have to be set before
  // the call.
  dev_.qs_handle = 0x123;
  dev_.exception_lan_queue = 0x45;
  // The first two members are inputs, the last two the record's expected values: type 0 is stored
  // as 1, while type 2 stays 2. The size code is the power of two of the slot count less 2, so 128
  // slots give 7 - 2 = 5, 64 give 4 and 32 give 3.
  struct InitCase {
    UINT8 type, max_rq;
    UINT8 qp_type, hw_rq_size;
  };
  // 128 send slots encode as 5; 32 receive WQEs of 64 bytes as 4, of 32
  // bytes as 3.
  for (const InitCase& each : {InitCase{0, 3, 1, 4}, InitCase{2, 1, 2, 3}}) {
    SCOPED_TRACE(each.type);
    wulk_qp_init_info info = QpInfo(32, 4, 32, each.max_rq);
    info.type = each.type;
    info.sq_tph_val = 9;
    info.xmit_tph_en = TRUE;
    ASSERT_EQ(wulk_sc_qp_init(&qp_, &info), WULK_SUCCESS);
    EXPECT_EQ(qp_.qp_type, each.qp_type);
    EXPECT_EQ(qp_.hw_sq_size, 5);
    EXPECT_EQ(qp_.hw_rq_size, each.hw_rq_size);
    EXPECT_EQ(qp_.dev, &dev_);
    // A fresh QP holds all ones as its stream handle, not null, so a null test does not tell
    // whether a stream was set.
    EXPECT_EQ(qp_.llp_stream_handle, reinterpret_cast<void*>(~uintptr_t{0}));
    EXPECT_EQ(qp_.qp_uk.wqe_alloc_reg, reinterpret_cast<UINT32*>(bar_ + 0x4E3000));
    EXPECT_EQ(qp_.qs_handle, 0x123);
    EXPECT_EQ(qp_.exception_lan_queue, 0x45);
    EXPECT_EQ(qp_.sq_tph_val, 9);
    EXPECT_TRUE(qp_.xmit_tph_en);
    EXPECT_NE(wulk_ctx_cookie(&qp_), 0u);
  }
  // Refusals: the PBLE indexes (no PBLEs here) before anything is entered,
  // and the user-level part's own.
  wulk_ctx_release(&qp_);
  // The record is cleared as well as released, so the cookie of 0 checked after the refused init
  // shows that nothing was entered.
  qp_ = {};
  wulk_qp_init_info info = QpInfo();
  info.virtual_map = TRUE;
  EXPECT_EQ(wulk_sc_qp_init(&qp_, &info), WULK_ERR_INVALID_PBLE_INDEX);
  EXPECT_EQ(wulk_ctx_cookie(&qp_), 0u);
  // Building the info anew also drops virtual_map, so the refusal can come only from the 8 send
  // fragments.
  info = QpInfo(32, 8);
  EXPECT_EQ(wulk_sc_qp_init(&qp_, &info), WULK_ERR_INVALID_FRAG_COUNT);
  // A VF's doorbells lie at its own offsets.
  dev_.is_pf = FALSE;
  // The doorbell address is worked out during init from is_pf, so the QP has to be initialised
  // again after the flag changes.
  info = QpInfo();
  ASSERT_EQ(wulk_sc_qp_init(&qp_, &info), WULK_SUCCESS);
  EXPECT_EQ(qp_.qp_uk.wqe_alloc_reg, reinterpret_cast<UINT32*>(bar_ + 0x30000));
  wulk_cq_init_info cq_info = CqInfo();
  ASSERT_EQ(wulk_sc_cq_init(&cq_, &cq_info), WULK_SUCCESS);
  EXPECT_EQ(cq_.cq_uk.cqe_alloc_reg, reinterpret_cast<UINT32*>(bar_ + 0x2D000));
}

// The host context's fields: the qwords all-zero fields write, then each
// field at its most on its own, which changes exactly its bits.
struct ContextParts {
  // The info refers to the other two parts by pointer. The pointers are set by the code that uses
  // the struct, because a copy would still point into the object it was copied from.
  wulk_tcp_offload_info tcp{};
  wulkarp_offload_info iwarp{};
  wulk_qp_host_ctx_info info{};
};
using Setter = std::function<void(ContextParts&, wulk_sc_qp&)>;
// The setter raises one field to all ones; qword, first and width say where those ones must
// appear, with first the lowest bit.
struct FieldCase {
  const char* name;
  Setter set;
  UINT8 qword;
  UINT8 first;
  UINT8 width;
};
// Fills the whole member with ones whatever its type, so a member wider than its place in the
// context also shows that the excess is cut off: push_idx must come out as the ten bits 0x3FF. A
// flag becomes 0xFF, not TRUE, and must still set one bit only.
#define TCP_FIELD(field, q, f, w)                                                         \
  FieldCase {                                                                             \
    #field, [](ContextParts& p, wulk_sc_qp&) { std::memset(&p.tcp.field, 0xFF, sizeof p.tcp.field); }, \
        q, f, w                                                                           \
  }
#define IWARP_FIELD(field, q, f, w)                                                       \
  FieldCase {                                                                             \
    #field, [](ContextParts& p, wulk_sc_qp&) { std::memset(&p.iwarp.field, 0xFF, sizeof p.iwarp.field); }, \
        q, f, w                                                                           \
  }
#define INFO_FIELD(field, q, f, w)                                                        \
  FieldCase {                                                                             \
    #field, [](ContextParts& p, wulk_sc_qp&) { std::memset(&p.info.field, 0xFF, sizeof p.info.field); }, \
        q, f, w                                                                           \
  }
// Unlike the other three, this changes the QP record itself, which outlives one write. The record
// therefore has to be restored before each case.
#define QP_FIELD(field, q, f, w)                                                          \
  FieldCase {                                                                             \
    #field, [](ContextParts&, wulk_sc_qp& qp) { std::memset(&qp.field, 0xFF, sizeof qp.field); }, \
        q, f, w                                                                           \
  }

TEST_F(WulkQpSetup, EveryHostContextFieldLandsAtItsBits) {
  wulk_qp_init_info init = QpInfo();
  ASSERT_EQ(wulk_sc_qp_init(&qp_, &init), WULK_SUCCESS);
  // Restoring from this copy undoes a case's changes but keeps the same address and cookie, so the
  // context table entry stays right.
  const wulk_sc_qp initialised = qp_;
  // Builds one context from zeroed parts with at most one field raised, and returns its qwords.
  // Each call starts afresh, so the order of the cases does not matter.
  auto write = [&](const Setter& set) {
    ContextParts parts;
    parts.info.tcp_info = &parts.tcp;
    parts.info.iwarp_info = &parts.iwarp;
    parts.info.tcp_info_valid = parts.info.iwarp_info_valid = TRUE;
    // A completion context of 0 would be replaced by the QP's cookie; 1 keeps qword 21 at a known
    // value.
    parts.info.qp_compl_ctx = 1;
    qp_ = initialised;
    // Init gave these fields values of their own. They are zeroed so that the base holds nothing
    // of them and a case must bring out every bit of its field.
    qp_.sq_pa = qp_.rq_pa = qp_.q2_pa = 0;
    qp_.hw_rq_size = qp_.hw_sq_size = qp_.qp_uk.rq_wqe_size = 0;
    if (set) set(parts, qp_);
    // Clearing the buffer keeps one case's bits from showing up in the next, in qwords the call
    // does not write.
    std::memset(host_ctx_.va, 0, 256);
    EXPECT_EQ(wulk_sc_qp_setctx(&qp_, static_cast<UINT64*>(host_ctx_.va), &parts.info),
              WULK_SUCCESS);
    std::array<UINT64, 31> qwords{};
    for (UINT32 qword = 0; qword < qwords.size(); ++qword) qwords[qword] = Ctx(qword);
    return qwords;
  };
  // A null setter becomes an empty std::function, which tests false, so this run raises no field
  // and gives the base.
  const std::array<UINT64, 31> base = write(nullptr);
  EXPECT_EQ(base[21], 1u);
  const std::vector<FieldCase> fields = {
      IWARP_FIELD(ddp_ver, 0, 0, 2), TCP_FIELD(ipv4, 0, 3, 1), TCP_FIELD(no_nagle, 0, 4, 1),
      TCP_FIELD(insert_vlan_tag, 0, 5, 1), TCP_FIELD(time_stamp, 0, 7, 1),
      QP_FIELD(qp_uk.rq_wqe_size, 0, 8, 2), TCP_FIELD(cwnd_inc_limit, 0, 12, 2),
      TCP_FIELD(drop_ooo_seg, 0, 15, 1), TCP_FIELD(dup_ack_thresh, 0, 16, 3),
      QP_FIELD(rcv_tph_en, 0, 28, 1), QP_FIELD(xmit_tph_en, 0, 29, 1),
      QP_FIELD(rq_tph_en, 0, 30, 1), QP_FIELD(sq_tph_en, 0, 31, 1),
      INFO_FIELD(push_idx, 0, 32, 10), INFO_FIELD(push_mode_en, 0, 47, 1),
      IWARP_FIELD(rdmap_ver, 0, 62, 2), QP_FIELD(sq_pa, 1, 0, 64), QP_FIELD(rq_pa, 2, 0, 64),
      TCP_FIELD(ttl, 3, 0, 8), QP_FIELD(hw_rq_size, 3, 8, 4), QP_FIELD(hw_sq_size, 3, 12, 4),
      TCP_FIELD(src_mac_addr_idx, 3, 16, 7), TCP_FIELD(avoid_stretch_ack, 3, 23, 1),
      TCP_FIELD(tos, 3, 24, 8), TCP_FIELD(src_port, 3, 32, 16), TCP_FIELD(dst_port, 3, 48, 16),
      TCP_FIELD(dest_ip_addr3, 4, 0, 32), TCP_FIELD(dest_ip_addr2, 4, 32, 32),
      TCP_FIELD(dest_ip_addr1, 5, 0, 32), TCP_FIELD(dest_ip_addr0, 5, 32, 32),
      TCP_FIELD(snd_mss, 6, 16, 14), TCP_FIELD(vlan_tag, 6, 32, 16), TCP_FIELD(arp_idx, 6, 48, 12),
      TCP_FIELD(flow_label, 7, 0, 20), TCP_FIELD(wscale, 7, 20, 1),
      TCP_FIELD(ignore_tcp_opt, 7, 22, 1), TCP_FIELD(ignore_tcp_uns_opt, 7, 23, 1),
      TCP_FIELD(tcp_state, 7, 28, 4), TCP_FIELD(rcv_wscale, 7, 32, 4),
      TCP_FIELD(snd_wscale, 7, 40, 4), IWARP_FIELD(pd_id, 7, 48, 15),
      TCP_FIELD(time_stamp_recent, 9, 0, 32), TCP_FIELD(time_stamp_age, 9, 32, 32),
      TCP_FIELD(snd_nxt, 10, 0, 32), TCP_FIELD(snd_wnd, 10, 32, 32),
      TCP_FIELD(rcv_nxt, 11, 0, 32), TCP_FIELD(rcv_wnd, 11, 32, 32),
      TCP_FIELD(snd_max, 12, 0, 32), TCP_FIELD(snd_una, 12, 32, 32),
      TCP_FIELD(srtt, 13, 0, 32), TCP_FIELD(rtt_var, 13, 32, 32),
      TCP_FIELD(ss_thresh, 14, 0, 32), TCP_FIELD(cwnd, 14, 32, 32),
      TCP_FIELD(snd_wl1, 15, 0, 32), TCP_FIELD(snd_wl2, 15, 32, 32),
      TCP_FIELD(max_snd_window, 16, 0, 32), TCP_FIELD(rexmit_thresh, 16, 48, 6),
      INFO_FIELD(send_cq_num, 17, 0, 17), INFO_FIELD(rcv_cq_num, 17, 32, 17),
      QP_FIELD(q2_pa, 18, 0, 64), IWARP_FIELD(last_byte_sent, 19, 0, 8),
      IWARP_FIELD(ord_size, 20, 0, 7), IWARP_FIELD(ird_size, 20, 16, 2),
      IWARP_FIELD(wr_rdresp_en, 20, 20, 1), IWARP_FIELD(rd_enable, 20, 21, 1),
      IWARP_FIELD(snd_mark_en, 20, 22, 1), IWARP_FIELD(bind_en, 20, 23, 1),
      IWARP_FIELD(fast_reg_en, 20, 24, 1), IWARP_FIELD(priv_mode_en, 20, 25, 1),
      IWARP_FIELD(iwarp_mode, 20, 28, 1), IWARP_FIELD(rcv_mark_en, 20, 29, 1),
      IWARP_FIELD(align_hdrs, 20, 30, 1), IWARP_FIELD(rcv_no_mpa_crc, 20, 31, 1),
      IWARP_FIELD(rcv_mark_offset, 20, 33, 9), IWARP_FIELD(snd_mark_offset, 20, 48, 9),
      QP_FIELD(sq_tph_val, 22, 0, 8), QP_FIELD(rq_tph_val, 22, 8, 8),
      QP_FIELD(qs_handle, 22, 16, 10), QP_FIELD(exception_lan_queue, 22, 32, 12),
      TCP_FIELD(local_ipaddr3, 23, 0, 32), TCP_FIELD(local_ipaddr2, 23, 32, 32),
      TCP_FIELD(local_ipaddr1, 24, 0, 32), TCP_FIELD(local_ipaddr0, 24, 32, 32),
  };
  for (const FieldCase& field : fields) {
    SCOPED_TRACE(field.name);
    std::array<UINT64, 31> expected = base;
    // Shifting a 64-bit value by 64 is undefined, so full-qword fields get their mask directly.
    // For snd_mss, width 14 gives 0x3FFF, and first 16 puts it at 0x3FFF0000.
    const UINT64 mask = field.width == 64 ? ~UINT64{0} : (UINT64{1} << field.width) - 1;
    expected[field.qword] |= mask << field.first;
    // All 31 qwords are compared, so a field that spills into a neighbour or also lands elsewhere
    // fails too.
    EXPECT_EQ(write(field.set), expected);
  }
}

#undef TCP_FIELD
#undef IWARP_FIELD
#undef INFO_FIELD
#undef QP_FIELD

TEST_F(WulkQpSetup, ContextWithoutTcpOrIwarpLeavesTheirQwordsAndNamesTheQp) {
  wulk_qp_init_info init = QpInfo();
  ASSERT_EQ(wulk_sc_qp_init(&qp_, &init), WULK_SUCCESS);
  UINT64* ctx = static_cast<UINT64*>(host_ctx_.va);
  for (UINT32 qword = 0; qword < 31; ++qword) ctx[qword] = kGarbage;
  wulk_tcp_offload_info tcp{};
  // If the TCP part were read in spite of its flag, this value would show in the low byte of qword
  // 3.
  tcp.ttl = 0x40;
  wulk_qp_host_ctx_info info{};
  info.tcp_info = &tcp;  // given but not valid
  info.send_cq_num = 7;
  ASSERT_EQ(wulk_sc_qp_setctx(&qp_, ctx, &info), WULK_SUCCESS);
  for (const UINT32 qword : {4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24, 25, 30})
    EXPECT_EQ(Ctx(qword), kGarbage) << "qword " << qword;
  // Qword 7 holds both TCP and iWARP fields. With neither part valid it is still written, as 0,
  // and not left alone like the qwords above.
  EXPECT_EQ(Ctx(7), 0u);
  // With the default sizes this is 4 << 8 | 5 << 12 = 0x5400, and no TCP bits.
  EXPECT_EQ(Ctx(3), UINT64{qp_.hw_rq_size} << 8 | UINT64{qp_.hw_sq_size} << 12);
  EXPECT_EQ(Ctx(0), UINT64{qp_.qp_uk.rq_wqe_size} << 8);
  EXPECT_EQ(Ctx(17), 7u);
  // A completion context of 0 becomes the QP's own cookie; another is kept.
  EXPECT_EQ(Ctx(21), wulk_ctx_cookie(&qp_));
  // Without this, a cookie of 0 would satisfy the comparison above and prove nothing.
  EXPECT_NE(Ctx(21), 0u);
  info.qp_compl_ctx = 0x1234;
  ASSERT_EQ(wulk_sc_qp_setctx(&qp_, ctx, &info), WULK_SUCCESS);
  EXPECT_EQ(Ctx(21), 0x1234u);
}

TEST_F(WulkQpSetup, SlotZeroRequestsAndFastRegistration) {
  wulk_qp_init_info init = QpInfo(4, 0);  // 4 send slots
  ASSERT_EQ(wulk_sc_qp_init(&qp_, &init), WULK_SUCCESS);
  UINT8 buffer[16]{};
  const UINT64 address = reinterpret_cast<UINT64>(buffer);
  struct SlotCase {
    const char* name;
    std::function<wulk_status_code()> write;
    UINT64 qword0, qword1, header;
  };
  // For the connection messages qword 0 is the buffer's address and qword 1 holds the length in
  // its low half and the STag in its high half, which stays 0 in the variant without one.
  const std::vector<SlotCase> cases = {
      {"ready to receive, read", [&] { return wulk_sc_send_rtt(&qp_, TRUE); }, 0,
       0xABCD00000000, UINT64{1} << 32 | 0x1234},
      {"ready to receive, write", [&] { return wulk_sc_send_rtt(&qp_, FALSE); }, 0, 0, 0},
      {"connection message", [&] { return wulk_sc_send_lsmm(&qp_, buffer, 0x40, 0x5566); },
       address, 0x40 | UINT64{0x5566} << 32, UINT64{3} << 32 | UINT64{3} << 58},
      {"connection message without STag",
       [&] { return wulk_sc_send_lsmm_nostag(&qp_, buffer, 0x40); }, address, 0x40,
       UINT64{3} << 32 | UINT64{3} << 58},
  };
  for (const SlotCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Refilled for each case, so the 0 expected in qword 2 must have been written by this request
    // and not by the one before.
    for (UINT32 qword = 0; qword < 4; ++qword) static_cast<UINT64*>(sq_.va)[qword] = kGarbage;
    ASSERT_EQ(each.write(), WULK_SUCCESS);
    EXPECT_EQ(Slot(0, 0), each.qword0);
    EXPECT_EQ(Slot(0, 1), each.qword1);
    EXPECT_EQ(Slot(0, 2), 0u);
    EXPECT_EQ(Slot(0, 3), each.header | kValid);
    // These requests go to slot 0 without moving the head. It stays at 1, which is why the
    // registration below lands in slot 1.
    EXPECT_EQ(qp_.qp_uk.sq_ring.head, 1u) << "no slot taken";
  }
  wulk_fast_reg_stag_info reg{};
  reg.wr_id = 0x77;
  reg.va = reinterpret_cast<void*>(0xABC000);
  reg.fbo = 0x10;
  reg.addr_type = WULK_ADDR_TYPE_VA_BASED;
  // Only the page part of the address is kept: 0x12345FFF gives 0x12345000, and the low 12 bits
  // take the upper part of the PBL index, 0x0ABC1234 >> 16 = 0xABC.
  reg.reg_addr_pa = 0x12345FFF;
  reg.first_pm_pbl_index = 0x0ABC1234;
  // Bit 48 is set on purpose. The length has 48 bits, so 0x2000 remains; an uncut length would
  // turn the index part 0x1234 above it into 0x1235.
  reg.total_len = 0x1'0000'0000'2000;
  reg.stag_key = 0x5A;
  reg.stag_idx = 0x123456;
  reg.chunk_size = 1;
  reg.page_size = 2;
  reg.access_rights = 0x1F;
  reg.signaled = TRUE;
  // The engine's send tail as a created QP's shadow area shows it: slot 1.
  static_cast<UINT64*>(qp_shadow_.va)[0] = 1;
  ASSERT_EQ(wulk_sc_mr_fast_register(&qp_, &reg, TRUE), WULK_SUCCESS);
  EXPECT_EQ(sq_wrid_[1], 0x77u);
  EXPECT_EQ(Slot(1, 0), 0xABC000u);
  EXPECT_EQ(Slot(1, 1), 0x12345000u | 0xABC);
  EXPECT_EQ(Slot(1, 2), 0x0000'0000'2000u | UINT64{0x1234} << 48);
  // Key and index together fill the low 32 bits: 0x5A | 0x123456 << 8 = 0x1234565A. The chunk size
  // 1 sits at bit 44, the page size 2 at bit 46 and the access rights at bit 48.
  EXPECT_EQ(Slot(1, 3), 0x5A | UINT64{0x123456} << 8 | UINT64{9} << 32 | UINT64{1} << 44 |
                            UINT64{2} << 46 | UINT64{0x1F} << 48 | UINT64{1} << 53 |
                            UINT64{1} << 62 | kValid);
  EXPECT_EQ(Peek(0x4E3000), 5u) << "posted: the send doorbell names the QP";
  // The ring's last free slots go; then a registration writes nothing.
  ASSERT_EQ(wulk_sc_mr_fast_register(&qp_, &reg, FALSE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_mr_fast_register(&qp_, &reg, FALSE), WULK_SUCCESS);
  // Slots 1, 2 and 3 are now taken and one slot of the four stays free, so the ring is full. The
  // next WQE would go to slot 0, which is why that slot is filled and checked.
  for (UINT32 qword = 0; qword < 4; ++qword) static_cast<UINT64*>(sq_.va)[qword] = kGarbage;
  EXPECT_EQ(wulk_sc_mr_fast_register(&qp_, &reg, FALSE), WULK_ERR_QP_TOOMANY_WRS_POSTED);
  EXPECT_EQ(Slot(0, 3), kGarbage);
}

TEST_F(WulkQpSetup, CqInitAndAQpCreatedFromItsContext) {
  // A fatal assertion inside a helper returns only from the helper; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(BringUp());
  wulk_cq_init_info cq_info = CqInfo();
  cq_info.virtual_map = TRUE;
  EXPECT_EQ(wulk_sc_cq_init(&cq_, &cq_info), WULK_ERR_INVALID_PBLE_INDEX);
  cq_info = CqInfo();
  ASSERT_EQ(wulk_sc_cq_init(&cq_, &cq_info), WULK_SUCCESS);
  EXPECT_EQ(cq_.cq_type, 1);
  EXPECT_EQ(cq_.cq_pa, cq_ring_.pa);
  EXPECT_EQ(cq_.cq_uk.cqe_alloc_reg, reinterpret_cast<UINT32*>(bar_ + 0x4C4200));
  EXPECT_EQ(cq_.cq_uk.ops.iw_cq_clean, &wulk_clean_cq);
  wulk_ccq_cqe_info done{};
  ASSERT_EQ(wulk_sc_cq_create(&cq_, 0, TRUE, TRUE), WULK_SUCCESS);
  // Waiting for the completion of opcode 0x03 makes sure that the engine has carried out the
  // create before it is asked for the CQ.
  ASSERT_EQ(wulk_sc_poll_for_cqp_op_done(&cqp_, 0x03, &done), WULK_SUCCESS);
  EXPECT_TRUE(engine().HasCq(7));

  wulk_qp_init_info init = QpInfo();
  ASSERT_EQ(wulk_sc_qp_init(&qp_, &init), WULK_SUCCESS);
  wulk_qp_host_ctx_info info{};
  // Both directions use CQ 7, which was created above, before the QP that names it.
  info.send_cq_num = info.rcv_cq_num = 7;
  // The context must be written before the create command, because the engine takes its copy from
  // this buffer when it makes the QP.
  ASSERT_EQ(wulk_sc_qp_setctx(&qp_, static_cast<UINT64*>(host_ctx_.va), &info), WULK_SUCCESS);
  wulk_create_qp_info create{};
  create.cq_num_valid = TRUE;
  ASSERT_EQ(wulk_sc_qp_create(&qp_, &create, 0, TRUE), WULK_SUCCESS);
  ASSERT_EQ(wulk_sc_poll_for_cqp_op_done(&cqp_, 0x00, &done), WULK_SUCCESS);
  const hwxsim::T401Rdma::Qp* created = engine().qp(5);
  // Fatal, because the next line reads through the pointer.
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(std::memcmp(created->context.data(), host_ctx_.va, created->context.size()), 0);
  // The destroy command ends the QP's context entry.
  ASSERT_EQ(wulk_sc_qp_destroy(&qp_, 0, FALSE, FALSE, TRUE), WULK_SUCCESS);
  // No completion is polled for here: the destroy call itself ends the entry.
  EXPECT_EQ(wulk_ctx_cookie(&qp_), 0u);
}

}  // namespace wulk_qpsetup
