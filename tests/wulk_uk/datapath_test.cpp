// Two endpoints on the simulated engine with swapped addresses, looped
// back: sends, inline and pushed sends, RDMA writes and reads, window
// binding and invalidation, errors that flush, CQ events, cleaning, the
// counters and the wrap of every ring.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "../wulk_ctrl/wulkdevice.h"
#include "module5/wulk_hmc.h"

namespace uk_datapath {

using namespace hwxsim::t401rdma;
using wulktest::WulkDeviceTest;

// Default rights for Register, so a test that wants an access refused has to pass a smaller set.
constexpr UINT8 kAllRights = kLocalRead | kLocalWrite | kRemoteRead | kRemoteWrite;
// QPs, regions and windows are all given this one PD, so no access in these tests crosses from one
// PD to another.
constexpr UINT16 kPd = 3;

// A CQ and a QP created on the engine, with their memory.
struct Endpoint {
  // The records are known by address: polls return a pointer to qp_uk, the event queue returns a
  // pointer to cq, and both are released by address. An endpoint must therefore stay where it is
  // once MakeEndpoint has run on it.
  wulk_sc_cq cq{};
  wulk_sc_qp qp{};
  // The arrays are handed to the QP as plain pointers with no length, so they have to be large
  // enough for the deepest ring a test asks for, which is 32 WQEs.
  std::vector<UINT64> sq_wrid = std::vector<UINT64>(512);
  std::vector<UINT64> rq_wrid = std::vector<UINT64>(64);
};

// A registered region: its STag and memory.
struct Region {
  // The index sits above an 8-bit key: index 0x10 with key 0x5A gives 0x105A.
  UINT32 stag;
  // A copy of the block's description. The fixture keeps its own in its list and frees the memory,
  // so a Region can be copied and dropped freely.
  dalv_dma_mem mem;
  UINT8* bytes() const { return static_cast<UINT8*>(mem.va); }
  // Register makes regions addressed by virtual address, so the tag of a byte is its address in
  // this process, not its offset. Regions addressed from zero take plain offsets instead and do
  // not use this.
  UINT64 tag(UINT64 offset = 0) const { return reinterpret_cast<UINT64>(mem.va) + offset; }
};

class UkDatapath : public WulkDeviceTest {
 protected:
  // Order matters here. The CCQ has to exist before Done can wait on it, and CEQ 0 has to exist
  // before any endpoint's CQ is created to report to it. Loopback goes on last, since without it
  // nothing sent by one endpoint reaches the other.
  void SetUp() override {
    WulkDeviceTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(BringUp(16, 64));
    wulk_sc_pd_init(&dev_, &pd_, kPd);
    ASSERT_EQ(InitCeq(0, 16), WULK_SUCCESS);
    ASSERT_EQ(wulk_sc_ceq_create(&ceq_, 0, TRUE), WULK_SUCCESS);
    ASSERT_EQ(Done(0x16), WULK_SUCCESS);
    ASSERT_EQ(InitAeq(16), WULK_SUCCESS);
    ASSERT_EQ(wulk_sc_aeq_create(&aeq_, 0, TRUE), WULK_SUCCESS);
    ASSERT_EQ(Done(0x19), WULK_SUCCESS);
    Loopback(true);
  }
  // The endpoints' contexts are released before the base class frees the DMA memory behind them.
  // Only a_ and b_ are covered, so a test with endpoints of its own must release those itself.
  void TearDown() override {
    for (Endpoint* each : {&a_, &b_}) {
      wulk_ctx_release(&each->qp);
      wulk_ctx_release(&each->cq);
    }
    WulkDeviceTest::TearDown();
  }

  // Waits for one control command to complete and drops its details. The opcode must be that of
  // the command just posted, such as 0x03 after a CQ create or 0x00 after a QP create.
  wulk_status_code Done(UINT8 opcode) {
    wulk_ccq_cqe_info info{};
    return wulk_sc_poll_for_cqp_op_done(&cqp_, opcode, &info);
  }
  // Writes the whole register, so turning loopback off clears every other bit in it as well.
  void Loopback(bool on) { wulk_wr32(&hw_, kSourceSwitchControl, on ? kLoopbackEnable : 0); }

  // Endpoint a (QP 1, CQ 1, 10.0.0.1:1000) and b (QP 2, CQ 2, 10.0.0.2:2000),
  // each addressed to the other; rings of the given WQEs.
  void MakePair(UINT32 depth = 32, UINT32 cq_size = 32, bool push = false) {
    MakePairOf(a_, b_, 1, depth, cq_size, push);
  }
  // Two endpoints with ids first and first + 1 on ports of their own.
  void MakePairOf(Endpoint& a, Endpoint& b, UINT32 first, UINT32 depth = 32,
                  UINT32 cq_size = 32, bool push = false) {
    // All pairs share the same two IP addresses, so the ports are what tells them apart. With
    // first = 3 the pair gets ports 3000 and 3001. A first above 65 would no longer fit in 16
    // bits.
    const auto port = static_cast<UINT16>(1000 * first);
    MakeEndpoint(a, first, 0x0A000001, port, 0x0A000002, port + 1, depth, cq_size, push);
    MakeEndpoint(b, first + 1, 0x0A000002, port + 1, 0x0A000001, port, depth, cq_size, push);
  }

  // Builds the CQ and then the QP, because the QP's context names the CQ by number. A failed
  // ASSERT returns from this method only, so a caller that must stop as well wraps the call in
  // ASSERT_NO_FATAL_FAILURE.
  void MakeEndpoint(Endpoint& ep, UINT32 id, UINT32 local_ip, UINT16 local_port,
                    UINT32 remote_ip, UINT16 remote_port, UINT32 depth, UINT32 cq_size,
                    bool push) {
    // Each CQ entry takes 32 bytes.
    const dalv_dma_mem cq_ring = Dma(32 * cq_size);
    const dalv_dma_mem cq_shadow = Dma(64);
    wulk_cq_init_info cq_info{};
    cq_info.dev = &dev_;
    cq_info.cq_base_pa = cq_ring.pa;
    cq_info.shadow_area_pa = cq_shadow.pa;
    // The CEQ id itself stays 0 from the initializer, which is the event queue made in SetUp.
    cq_info.ceq_id_valid = TRUE;
    cq_info.cq_uk_init_info = {nullptr, cq_ring.va, static_cast<UINT64*>(cq_shadow.va), cq_size,
                               id, FALSE};
    ASSERT_EQ(wulk_sc_cq_init(&ep.cq, &cq_info), WULK_SUCCESS);
    ASSERT_EQ(wulk_sc_cq_create(&ep.cq, 0, TRUE, TRUE), WULK_SUCCESS);
    ASSERT_EQ(Done(0x03), WULK_SUCCESS);

    // Each WQE gets 128 bytes, enough for the four fragments allowed below. In 32-byte slots a
    // depth of 4 makes a send ring of 16.
    const dalv_dma_mem sq = Dma(128 * depth);
    const dalv_dma_mem rq = Dma(128 * depth);
    const dalv_dma_mem shadow = Dma(64);
    const dalv_dma_mem context = Dma(256);
    wulk_qp_init_info info{};
    info.qp_uk_init_info.sq = static_cast<wulk_qp_quanta*>(sq.va);
    info.qp_uk_init_info.rq = static_cast<wulk_qp_quanta*>(rq.va);
    info.qp_uk_init_info.shadow_area = static_cast<UINT64*>(shadow.va);
    info.qp_uk_init_info.sq_wrid_array = ep.sq_wrid.data();
    info.qp_uk_init_info.rq_wrid_array = ep.rq_wrid.data();
    // A pushed QP gets a doorbell inside the register window and a page to write its WQEs into.
    // Otherwise both pointers stay null from the initializer.
    if (push) {
      info.qp_uk_init_info.push_db = reinterpret_cast<UINT32*>(bar_ + kPushDoorbell);
      info.qp_uk_init_info.push_wqe = static_cast<UINT64*>(Dma(4096).va);
    }
    info.qp_uk_init_info.qp_id = id;
    info.qp_uk_init_info.sq_size = depth;
    info.qp_uk_init_info.rq_size = depth;
    info.qp_uk_init_info.max_sq_frag_cnt = 4;
    info.qp_uk_init_info.max_rq_frag_cnt = 4;
    info.pd = &pd_;
    info.host_ctx = static_cast<UINT64*>(context.va);
    info.host_ctx_pa = context.pa;
    info.sq_pa = sq.pa;
    info.rq_pa = rq.pa;
    info.shadow_area_pa = shadow.pa;
    ASSERT_EQ(wulk_sc_qp_init(&ep.qp, &info), WULK_SUCCESS);
    // An IPv4 address goes into the last of the address words, and the others stay zero.
    wulk_tcp_offload_info tcp{};
    tcp.src_port = local_port;
    tcp.dst_port = remote_port;
    tcp.local_ipaddr3 = local_ip;
    tcp.dest_ip_addr3 = remote_ip;
    wulkarp_offload_info iwarp{};
    iwarp.pd_id = kPd;
    wulk_qp_host_ctx_info ctx{};
    ctx.tcp_info = &tcp;
    ctx.iwarp_info = &iwarp;
    ctx.tcp_info_valid = ctx.iwarp_info_valid = TRUE;
    // Send and receive completions share one CQ, so a poll of an endpoint can return either kind.
    // Its number equals the QP's, which matters when reading ids in events.
    ctx.send_cq_num = ctx.rcv_cq_num = id;
    // Fills the host context before the create command below makes the engine use the QP.
    ASSERT_EQ(wulk_sc_qp_setctx(&ep.qp, info.host_ctx, &ctx), WULK_SUCCESS);
    wulk_create_qp_info create{};
    create.cq_num_valid = TRUE;
    ASSERT_EQ(wulk_sc_qp_create(&ep.qp, &create, 0, TRUE), WULK_SUCCESS);
    ASSERT_EQ(Done(0x00), WULK_SUCCESS);
  }

  // Each region in a test needs an index of its own, since nothing here deregisters one. Failures
  // are reported with EXPECT because a fatal ASSERT cannot be used in a function that returns a
  // value.
  Region Register(UINT32 index, UINT32 bytes, UINT8 rights = kAllRights) {
    Region region{index << 8 | 0x5A, Dma(bytes)};
    wulk_reg_ns_stag_info info{};
    info.reg_addr_pa = region.mem.pa;
    info.va = region.mem.va;
    info.total_len = bytes;
    info.addr_type = WULK_ADDR_TYPE_VA_BASED;
    info.stag_idx = index;
    info.stag_key = 0x5A;
    info.access_rights = rights;
    info.pd_id = kPd;
    EXPECT_EQ(wulk_sc_mr_reg_non_shared(&dev_, &info, 0, TRUE), WULK_SUCCESS);
    EXPECT_EQ(Done(0x0A), WULK_SUCCESS);
    return region;
  }

  // Clears the record first, so a check cannot pass on fields left over from the previous
  // completion.
  wulk_status_code Poll(Endpoint& ep, wulk_cq_poll_info& info) {
    info = {};
    return wulk_cq_poll_completion(&ep.cq.cq_uk, &info, TRUE);
  }

  // The id comes back in the completion of the send that lands in this buffer. The length is the
  // room offered, and a longer send is an error.
  wulk_status_code PostReceive(Endpoint& ep, UINT64 wr_id, const Region& region,
                               UINT32 offset = 0, UINT32 length = 256) {
    wulk_sge sge{region.tag(offset), length, region.stag};
    wulk_post_rq_info info{wr_id, &sge, 1};
    return wulk_post_receive(&ep.qp.qp_uk, &info);
  }

  // The send is signaled, so it leaves a completion on the sender's CQ, and the final TRUE rings
  // the doorbell at once.
  wulk_status_code Send(Endpoint& ep, UINT64 wr_id, std::vector<wulk_sge> sges) {
    wulk_post_sq_info info{};
    info.wr_id = wr_id;
    info.op_type = 0x03;
    info.signaled = TRUE;
    info.op.send = {sges.data(), static_cast<UINT8>(sges.size())};
    return wulk_send(&ep.qp.qp_uk, &info, 0, TRUE);
  }

  // The remote side carries only a tag and an STag, with its length left 0, because the amount
  // written is the sum of the local fragments. A bad remote address still posts successfully and
  // shows up later in the completion.
  wulk_status_code Write(Endpoint& ep, UINT64 wr_id, std::vector<wulk_sge> sges, UINT64 tag,
                         UINT32 stag) {
    wulk_post_sq_info info{};
    info.wr_id = wr_id;
    info.signaled = TRUE;
    info.op.rdma_write = {sges.data(), static_cast<UINT8>(sges.size()), {tag, 0, stag}};
    return wulk_rdma_write(&ep.qp.qp_uk, &info, TRUE);
  }

  // The pattern wraps at 256: with seed 0x20, byte 0xE0 of the region is 0 again.
  static void Fill(const Region& region, UINT32 bytes, UINT8 seed) {
    for (UINT32 at = 0; at < bytes; ++at) region.bytes()[at] = static_cast<UINT8>(seed + at);
  }

  // QPs are given a pointer to this record, so it lives in the fixture beside them.
  wulk_sc_pd pd_{};
  Endpoint a_, b_;
};

TEST_F(UkDatapath, SendsOfOneToFourFragmentsArriveWithTheirCountsAndIds) {
  MakePair();
  const Region source = Register(0x10, 4096);
  const Region sink = Register(0x11, 4096);
  Fill(source, 4096, 0x20);
  for (UINT8 fragments = 1; fragments <= 4; ++fragments) {
    SCOPED_TRACE(fragments);
    std::memset(sink.bytes(), 0, 4096);
    // The receive has to be in place first, since a send that finds none stops the QP with an
    // error.
    ASSERT_EQ(PostReceive(b_, 0x200 + fragments, sink, 0, 1024), WULK_SUCCESS);
    // Fragments lie 100 bytes apart and have lengths 10, 11, 12 and 13, so a swapped or misplaced
    // one changes both the data and the offsets that follow.
    std::vector<wulk_sge> sges;
    for (UINT32 each = 0; each < fragments; ++each)
      sges.push_back({source.tag(100 * each), 10 + each, source.stag});
    ASSERT_EQ(Send(a_, 0x100 + fragments, sges), WULK_SUCCESS);
    wulk_cq_poll_info info{};
    ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
    EXPECT_EQ(info.wr_id, 0x100u + fragments);
    EXPECT_EQ(info.op_type, 0x03);
    EXPECT_EQ(info.qp_handle, &a_.qp.qp_uk);
    ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
    EXPECT_EQ(info.wr_id, 0x200u + fragments);
    // The receiver sees the receive opcode 7, while the sender's completion above carries the
    // opcode it posted.
    EXPECT_EQ(info.op_type, 7);
    EXPECT_EQ(info.qp_id, 2u);
    // Gathered fragments must land back to back. With three of them, source offsets 0, 100 and 200
    // go to sink offsets 0, 10 and 21, and 33 bytes are reported.
    UINT32 at = 0;
    for (const wulk_sge& sge : sges) {
      EXPECT_EQ(std::memcmp(sink.bytes() + at, reinterpret_cast<const void*>(sge.tag_off), sge.len), 0);
      at += sge.len;
    }
    EXPECT_EQ(info.bytes_xfered, at);
  }
  // One engine plays both ends, so it counts each looped send once as sent and once as received.
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_RDMATXSNDS), 4u);
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_RDMARXSNDS), 4u);
  // The octets are the payloads alone, 110 in total, with no header bytes added.
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_IP4TXOCTS), 10u + 21 + 33 + 46);
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_IP4RXPKTS), 4u);
}

TEST_F(UkDatapath, InlineAndPushedSendsCarryTheirBytes) {
  for (const bool push : {false, true}) {
    SCOPED_TRACE(push ? "pushed" : "inline");
    MakePair(32, 32, push);
    // The region of the first round stays registered, so the second round takes another index.
    const Region sink = Register(push ? 0x21 : 0x20, 256);
    std::array<UINT8, 100> data{};
    std::iota(data.begin(), data.end(), UINT8{1});
    ASSERT_EQ(PostReceive(b_, 0x77, sink), WULK_SUCCESS);
    wulk_post_sq_info info{};
    info.wr_id = 0x66;
    info.op_type = 0x03;
    info.signaled = TRUE;
    // Inline data is given by address and length, without an STag, so the array needs no
    // registration.
    info.op.inline_send = {data.data(), 100};
    ASSERT_EQ(wulk_inline_send(&a_.qp.qp_uk, &info, 0, TRUE), WULK_SUCCESS);
    wulk_cq_poll_info done{};
    ASSERT_EQ(Poll(b_, done), WULK_SUCCESS);
    EXPECT_EQ(done.wr_id, 0x77u);
    EXPECT_EQ(done.bytes_xfered, 100u);
    EXPECT_EQ(std::memcmp(sink.bytes(), data.data(), data.size()), 0);
    ASSERT_EQ(Poll(a_, done), WULK_SUCCESS);
    EXPECT_EQ(done.wr_id, 0x66u);
    // Taking the send's completion must give its ring space back, which leaves the send ring
    // empty.
    EXPECT_EQ(a_.qp.qp_uk.sq_ring.tail, a_.qp.qp_uk.sq_ring.head);
    // The next round reuses ids 1 and 2, so both endpoints are taken down in full. The QP goes
    // before the CQ it completes to, and the records are then zeroed for a fresh init.
    for (Endpoint* each : {&a_, &b_}) {
      ASSERT_EQ(wulk_sc_qp_destroy(&each->qp, 0, FALSE, FALSE, TRUE), WULK_SUCCESS);
      ASSERT_EQ(Done(0x02), WULK_SUCCESS);
      ASSERT_EQ(wulk_sc_cq_destroy(&each->cq, 0, TRUE), WULK_SUCCESS);
      ASSERT_EQ(Done(0x05), WULK_SUCCESS);
      *each = {};
    }
  }
}

TEST_F(UkDatapath, RdmaWriteAndReadReachTheRemoteRegion) {
  MakePair();
  const Region local = Register(0x30, 4096);
  const Region remote = Register(0x31, 4096);
  const Region back = Register(0x32, 4096);
  Fill(local, 64, 0x40);
  // The two fragments, 24 bytes from offset 0 and 8 from offset 32, close up at the remote end:
  // they fill 100 to 123 and 124 to 131.
  ASSERT_EQ(Write(a_, 0x301, {{local.tag(0), 24, local.stag}, {local.tag(32), 8, local.stag}},
                  remote.tag(100), remote.stag),
            WULK_SUCCESS);
  wulk_cq_poll_info info{};
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 0x301u);
  EXPECT_EQ(std::memcmp(remote.bytes() + 100, local.bytes(), 24), 0);
  EXPECT_EQ(std::memcmp(remote.bytes() + 124, local.bytes() + 32, 8), 0);
  EXPECT_EQ(Poll(b_, info), WULK_ERR_QUEUE_EMPTY) << "a write takes no receive";
  wulk_post_sq_info read{};
  read.wr_id = 0x302;
  read.signaled = TRUE;
  // The length of a read comes from the local buffer, 32 bytes here, and the remote length stays
  // 0. It fetches exactly what the write above put there.
  read.op.rdma_read = {{back.tag(0), 32, back.stag}, {remote.tag(100), 0, remote.stag}};
  ASSERT_EQ(wulk_rdma_read(&a_.qp.qp_uk, &read, FALSE, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 0x302u);
  EXPECT_EQ(info.op_type, 0x01);
  EXPECT_EQ(std::memcmp(back.bytes(), remote.bytes() + 100, 32), 0);
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_RDMATXWRS), 1u);
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_RDMARXRDS), 1u);
}

TEST_F(UkDatapath, ABoundWindowIsWrittenUntilItIsInvalidated) {
  MakePair();
  const Region local = Register(0x40, 4096);
  const Region region = Register(0x41, 4096);
  Fill(local, 16, 0x70);
  // Allocation only reserves index 0x42 in the PD. The key 0x11 is chosen with the bind, which
  // makes the window's STag 0x4211.
  ASSERT_EQ(wulk_sc_mw_alloc(&dev_, 0, 0x42, kPd, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Done(0x09), WULK_SUCCESS);
  const UINT32 window = 0x42 << 8 | 0x11;
  wulk_post_sq_info bind{};
  bind.wr_id = 0x401;
  bind.signaled = TRUE;
  // The window opens 256 bytes from offset 512, that is up to 767. The 16 bytes written later at
  // offset 600 fall well inside it.
  bind.op.bind_window = {region.stag, 256, reinterpret_cast<void*>(region.tag(512)),
                         WULK_ADDR_TYPE_VA_BASED, TRUE, TRUE, window};
  // The bind is posted on b, the side that owns the memory, and a then writes using only the
  // window's STag.
  ASSERT_EQ(wulk_mw_bind(&b_.qp.qp_uk, &bind, TRUE), WULK_SUCCESS);
  wulk_cq_poll_info info{};
  ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
  EXPECT_EQ(info.op_type, 0x08);
  ASSERT_EQ(Write(a_, 0x402, {{local.tag(), 16, local.stag}}, region.tag(600), window),
            WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_FALSE(info.error);
  EXPECT_EQ(std::memcmp(region.bytes() + 600, local.bytes(), 16), 0);
  wulk_post_sq_info invalidate{};
  invalidate.wr_id = 0x403;
  invalidate.signaled = TRUE;
  invalidate.op.inv_local_stag = {window};
  ASSERT_EQ(wulk_stag_local_invalidate(&b_.qp.qp_uk, &invalidate, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 0x403u);
  // The same write as before is still accepted when posted, and the refusal arrives in its
  // completion. It comes last because an error stops the QP.
  ASSERT_EQ(Write(a_, 0x404, {{local.tag(), 16, local.stag}}, region.tag(600), window),
            WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_TRUE(info.error);
  EXPECT_EQ(info.wr_id, 0x404u);
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_RDMAVBND), 1u);
  EXPECT_EQ(engine().Counter(true, WULK_HW_STAT_INDEX_RDMAVINV), 1u);
}

TEST_F(UkDatapath, FastRegistrationAndInvalidatingSendsAndReads) {
  MakePair();
  const Region local = Register(0xA0, 4096);
  Fill(local, 64, 0x30);
  // Region 0xA1 allocated, then registered from a's send queue.
  const dalv_dma_mem target = Dma(4096);
  // Allocation goes through the control queue and reserves the STag without memory behind it. The
  // address, key and rights follow from the send queue below.
  wulk_allocate_stag_info alloc{};
  alloc.total_len = 4096;
  alloc.stag_idx = 0xA1;
  alloc.pd_id = kPd;
  ASSERT_EQ(wulk_sc_alloc_stag(&dev_, &alloc, 0, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Done(0x09), WULK_SUCCESS);
  wulk_fast_reg_stag_info reg{};
  reg.wr_id = 0xF1;
  reg.signaled = TRUE;
  reg.reg_addr_pa = target.pa;
  reg.total_len = 4096;
  reg.stag_idx = 0xA1;
  reg.stag_key = 0x33;
  reg.access_rights = kAllRights;
  ASSERT_EQ(wulk_sc_mr_fast_register(&a_.qp, &reg, TRUE), WULK_SUCCESS);
  wulk_cq_poll_info info{};
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 0xF1u);
  EXPECT_EQ(info.op_type, 0x09);
  // The index comes from the allocation and the key from the registration: 0xA133.
  const UINT32 fast = 0xA1 << 8 | 0x33;
  ASSERT_TRUE(engine().stag(0xA1)->registered);
  // A zero-based write at offset 0x100 of the new region.
  ASSERT_EQ(Write(a_, 0xF2, {{local.tag(), 16, local.stag}}, 0x100, fast), WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_FALSE(info.error);
  EXPECT_EQ(std::memcmp(static_cast<UINT8*>(target.va) + 0x100, local.bytes(), 16), 0);
  // A send with invalidate ends the region at the receiver and says so.
  const Region sink = Register(0xA2, 4096);
  ASSERT_EQ(PostReceive(b_, 0xF3, sink), WULK_SUCCESS);
  wulk_sge sge{local.tag(), 8, local.stag};
  wulk_post_sq_info send{};
  // This send is not signaled, so it leaves nothing on a's CQ to poll, and only the receiver's
  // completion is checked.
  send.wr_id = 0xF4;
  send.op_type = 0x04;
  send.op.send_w_inv = {&sge, 1, fast};
  ASSERT_EQ(wulk_send(&a_.qp.qp_uk, &send, fast, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
  EXPECT_TRUE(info.stag_invalid_set);
  EXPECT_EQ(info.inv_stag, fast);
  // The registration ends on arrival at b, although it was a that made it.
  EXPECT_FALSE(engine().stag(0xA1)->registered);
  // A read with invalidate ends the local region once the data is in.
  const Region back = Register(0xA3, 4096);
  wulk_post_sq_info read{};
  read.wr_id = 0xF5;
  read.signaled = TRUE;
  // The region being invalidated is the one the data lands in, so the contents are checked first
  // and the lost registration after.
  read.op.rdma_read_inv = {{back.tag(0), 16, back.stag}, {local.tag(0), 0, local.stag}};
  ASSERT_EQ(wulk_rdma_read(&b_.qp.qp_uk, &read, TRUE, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
  EXPECT_EQ(info.op_type, 0x0B);
  EXPECT_EQ(std::memcmp(back.bytes(), local.bytes(), 16), 0);
  EXPECT_FALSE(engine().stag(0xA3)->registered);
}

// The engine's function committed with 16 QPs, CQs and STags and 64 PBLEs,
// SD 0 paged over pages that back all of them; PBLEs 0 and 1 name two
// separate pages of a region registered by PBLEs.
TEST_F(UkDatapath, RdmaWriteReachesAPbleMappedRegionPageByPage) {
  // The commit buffer holds one 8-byte count for each object kind, indexed by the kind.
  const dalv_dma_mem commit = Dma(8 * WULK_HMC_IW_MAX);
  for (const UINT32 kind : {WULK_HMC_IW_QP, WULK_HMC_IW_CQ, WULK_HMC_IW_MR})
    static_cast<UINT64*>(commit.va)[kind] = 16;
  static_cast<UINT64*>(commit.va)[WULK_HMC_IW_PBLE] = 64;
  dalv_dma_mem buffer = commit;
  ASSERT_EQ(wulk_sc_commit_fpm_values(&cqp_, 0, 0, &buffer, TRUE, 2), WULK_SUCCESS);
  const hwxsim::T401RdmaHmc& layout = *engine().Hmc(0);
  // A PBLE takes 8 bytes, so the 64 of them end 512 bytes past their base, and pages are supplied
  // from 0 up to there.
  const UINT64 end = layout.base[WULK_HMC_IW_PBLE] + 64 * 8;
  const dalv_dma_mem pd_page = Dma(4096);
  std::vector<dalv_dma_mem> pages;
  for (UINT64 at = 0; at < end; at += 4096) {
    pages.push_back(Dma(4096));
    static_cast<UINT64*>(pd_page.va)[at / 4096] = pages.back().pa | 1;
  }
  // SD 0 as a PD page (the update command itself: once the CCQ exists the
  // SD hook is the OS side's).
  wulk_update_sds_info sds{};
  sds.cnt = 1;
  sds.entry[0] = {0x80008000, pd_page.pa | 0x801};
  ASSERT_EQ(wulk_update_pe_sds(&dev_, &sds, 0), WULK_SUCCESS);
  ASSERT_EQ(Done(0x1F), WULK_SUCCESS);
  const dalv_dma_mem first = Dma(4096);
  const dalv_dma_mem second = Dma(4096);
  for (const auto& [pble, page] : {std::pair{0u, first.pa}, std::pair{1u, second.pa}}) {
    // Finds the backing page and the qword within it for a PBLE. For instance, an address of
    // 0x1208 lies in page 1 at byte 0x208, which is qword 65.
    const UINT64 fpm = layout.base[WULK_HMC_IW_PBLE] + 8 * pble;
    static_cast<UINT64*>(pages.at(fpm / 4096).va)[fpm % 4096 / 8] = page;
  }
  // Only the PBLE count is filled in, matching the 64 committed above.
  wulk_hmc_info hmc{};
  std::array<wulk_hmc_obj_info, WULK_HMC_IW_MAX> objects{};
  objects[WULK_HMC_IW_PBLE].cnt = 64;
  hmc.hmc_obj = objects.data();
  dev_.hmc_info = &hmc;

  MakePair();
  // Region indexes 1 and 2, like the pair's QP and CQ ids, stay below the 16 committed for each
  // kind.
  const Region local = Register(1, 4096);
  Fill(local, 32, 0x90);
  wulk_reg_ns_stag_info info{};
  // Two pages' worth. No address is given: the first PBLE index stays 0 from the initializer, so
  // PBLEs 0 and 1 supply the pages, and tags count from zero.
  info.total_len = 8192;
  info.chunk_size = 1;
  info.stag_idx = 2;
  info.stag_key = 0x5A;
  info.access_rights = kAllRights;
  info.pd_id = kPd;
  ASSERT_EQ(wulk_sc_mr_reg_non_shared(&dev_, &info, 0, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Done(0x0A), WULK_SUCCESS);
  const UINT32 paged = 2 << 8 | 0x5A;
  // Starts at 4080 and runs for 32 bytes, so 16 go to the end of the first page and 16 to the
  // start of the second, which is not adjacent to it.
  ASSERT_EQ(Write(a_, 0x701, {{local.tag(), 32, local.stag}}, 4096 - 16, paged), WULK_SUCCESS);
  wulk_cq_poll_info done{};
  ASSERT_EQ(Poll(a_, done), WULK_SUCCESS);
  EXPECT_FALSE(done.error);
  EXPECT_EQ(std::memcmp(static_cast<UINT8*>(first.va) + 4096 - 16, local.bytes(), 16), 0);
  EXPECT_EQ(std::memcmp(second.va, local.bytes() + 16, 16), 0);
  // Read back across the same boundary.
  wulk_post_sq_info read{};
  read.wr_id = 0x702;
  read.signaled = TRUE;
  // The data returns to offset 64, clear of the 32 filled bytes. That area was zero until now, so
  // a match proves the read happened.
  read.op.rdma_read = {{local.tag(64), 32, local.stag}, {4096 - 16, 0, paged}};
  ASSERT_EQ(wulk_rdma_read(&a_.qp.qp_uk, &read, FALSE, TRUE), WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, done), WULK_SUCCESS);
  EXPECT_EQ(std::memcmp(local.bytes() + 64, local.bytes(), 32), 0);
  // The record pointed to is a local of this test, so the pointer is cleared before it goes out of
  // scope and before TearDown runs.
  dev_.hmc_info = nullptr;
}

TEST_F(UkDatapath, ABadStagFlushesEveryOutstandingWqeAndRaisesAnEvent) {
  MakePair();
  const Region local = Register(0x50, 4096);
  // Rung once with three WQEs in the ring: the first fails.
  wulk_sge sge{local.tag(), 8, local.stag};
  for (UINT64 wr_id = 0x501; wr_id <= 0x503; ++wr_id) {
    wulk_post_sq_info info{};
    info.wr_id = wr_id;
    info.signaled = TRUE;
    // Only the first WQE names an unregistered STag. The other two are there to be flushed with
    // it.
    info.op.rdma_write = {&sge, 1, {0, 0, wr_id == 0x501 ? 0x7777u : local.stag}};
    // The doorbell waits for the last WQE, so all three are outstanding when the first one fails.
    ASSERT_EQ(wulk_rdma_write(&a_.qp.qp_uk, &info, wr_id == 0x503), WULK_SUCCESS);
  }
  for (UINT64 wr_id = 0x501; wr_id <= 0x503; ++wr_id) {
    SCOPED_TRACE(wr_id);
    wulk_cq_poll_info info{};
    ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
    EXPECT_EQ(info.wr_id, wr_id);
    EXPECT_EQ(info.comp_status, WULK_COMPL_STATUS_FLUSHED);
    // The codes hold the major error in the high 16 bits and the minor one in the low byte. The
    // flushed WQEs report the codes of the one that failed.
    EXPECT_EQ(info.major_err, kWqeBadStag >> 16);
    EXPECT_EQ(info.minor_err, kWqeBadStag & 0xFF);
    // A single CQ entry stands for the whole flush. Each poll hands out one WQE from it, in
    // posting order, and the head moves on only with the last.
    EXPECT_EQ(a_.cq.cq_uk.cq_ring.head, wr_id == 0x503 ? 1u : 0u);
  }
  wulk_cq_poll_info info{};
  EXPECT_EQ(Poll(a_, info), WULK_ERR_QUEUE_EMPTY);
  EXPECT_TRUE(engine().qp(1)->error);
  wulk_aeqe_info event{};
  ASSERT_EQ(wulk_sc_get_next_aeqe(&aeq_, &event), WULK_SUCCESS);
  EXPECT_EQ(event.qp_cq_id, 1u);
  // The event packs the same pair into one number, major above minor: major 7 and minor 9 would
  // give 0x709.
  EXPECT_EQ(event.ae_id, (kWqeBadStag >> 16) << 8 | (kWqeBadStag & 0xFF));
  // The cookie leads from the event back to the QP record.
  EXPECT_EQ(event.compl_ctx, wulk_ctx_cookie(&a_.qp));
}

TEST_F(UkDatapath, EachKindOfErrorStopsTheQpWithItsCodes) {
  MakePair();
  const Region local = Register(0xB0, 4096);
  const Region no_write = Register(0xB1, 4096, kLocalWrite | kRemoteRead);
  // At 64 bytes, an 8-byte write at offset 60 would end at 68, four bytes too far.
  const Region small = Register(0xB2, 64);
  struct ErrorCase {
    const char* name;
    // The endpoints are parameters because every case runs on a new pair.
    std::function<wulk_status_code(Endpoint& a, Endpoint& b)> post;
    UINT32 codes;
  };
  const std::vector<ErrorCase> cases = {
      {"a write without the remote write right",
       [&](Endpoint& a, Endpoint&) {
         return Write(a, 1, {{local.tag(), 8, local.stag}}, no_write.tag(), no_write.stag);
       },
       kWqeAccess},
      {"a write past the region's end",
       [&](Endpoint& a, Endpoint&) {
         return Write(a, 1, {{local.tag(), 8, local.stag}}, small.tag(60), small.stag);
       },
       kWqeBounds},
      {"a wrong key",
       [&](Endpoint& a, Endpoint&) {
         // Flipping the lowest bit changes the key from 0x5A to 0x5B and leaves the index alone,
         // so the lookup finds the region and the key check has to refuse it.
         return Write(a, 1, {{local.tag(), 8, local.stag}}, local.tag(), local.stag ^ 1);
       },
       kWqeBadStag},
      {"a send with no receive posted",
       [&](Endpoint& a, Endpoint&) { return Send(a, 1, {{local.tag(), 8, local.stag}}); },
       kWqeNoReceive},
      {"a send longer than the receive",
       [&](Endpoint& a, Endpoint& b) {
         // Offers 4 bytes for a send of 8.
         EXPECT_EQ(PostReceive(b, 9, local, 512, 4), WULK_SUCCESS);
         return Send(a, 1, {{local.tag(), 8, local.stag}});
       },
       kWqeLength},
  };
  // Ids 1 and 2 belong to the pair made above. An errored QP is not reused, so the cases take 3
  // and 4, then 5 and 6, up to 11 and 12.
  UINT32 first = 3;
  for (const ErrorCase& each : cases) {
    SCOPED_TRACE(each.name);
    Endpoint a, b;
    ASSERT_NO_FATAL_FAILURE(MakePairOf(a, b, first, 32, 8));
    ASSERT_EQ(each.post(a, b), WULK_SUCCESS);
    wulk_cq_poll_info info{};
    ASSERT_EQ(Poll(a, info), WULK_SUCCESS);
    EXPECT_TRUE(info.error);
    EXPECT_EQ(info.major_err, each.codes >> 16);
    EXPECT_EQ(info.minor_err, each.codes & 0xFF);
    EXPECT_TRUE(engine().qp(first)->error);
    // Taking the event in every round keeps the queue empty, so the next case reads its own event.
    wulk_aeqe_info event{};
    EXPECT_EQ(wulk_sc_get_next_aeqe(&aeq_, &event), WULK_SUCCESS);
    EXPECT_EQ(event.qp_cq_id, first);
    // These endpoints are locals that TearDown does not know, so their contexts are released
    // before the records disappear.
    for (Endpoint* ep : {&a, &b}) {
      wulk_ctx_release(&ep->qp);
      wulk_ctx_release(&ep->cq);
    }
    first += 2;
  }
}

TEST_F(UkDatapath, AnArmedCqIsNamedOnceInItsEventQueue) {
  MakePair();
  const Region local = Register(0x60, 4096);
  ASSERT_EQ(wulk_cq_request_notification(&a_.cq.cq_uk, IW_CQ_COMPL_EVENT), WULK_SUCCESS);
  // Both completions stay unpolled on purpose, as the cleaning at the end of this test needs them.
  for (UINT64 wr_id = 1; wr_id <= 2; ++wr_id)
    ASSERT_EQ(Write(a_, wr_id, {{local.tag(), 4, local.stag}}, local.tag(64), local.stag),
              WULK_SUCCESS);
  EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), &a_.cq);
  EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), nullptr) << "one event per arming";
  // Armed for solicited completions, b's CQ waits for a solicited send.
  const Region sink = Register(0x61, 4096);
  // One arming serves both rounds: the plain send, 0x03, must leave it in force so that the
  // solicited one, 0x05, can still raise the event.
  ASSERT_EQ(wulk_cq_request_notification(&b_.cq.cq_uk, IW_CQ_COMPL_SOLICITED), WULK_SUCCESS);
  for (const UINT8 op_type : {UINT8{0x03}, UINT8{0x05}}) {
    SCOPED_TRACE(op_type);
    ASSERT_EQ(PostReceive(b_, op_type, sink), WULK_SUCCESS);
    wulk_sge sge{local.tag(), 4, local.stag};
    wulk_post_sq_info send{};
    // Unsignaled, so a's CQ keeps just the two write completions.
    send.op_type = op_type;
    send.op.send = {&sge, 1};
    ASSERT_EQ(wulk_send(&a_.qp.qp_uk, &send, 0, TRUE), WULK_SUCCESS);
    EXPECT_EQ(wulk_sc_process_ceq(&dev_, &ceq_), op_type == 0x05 ? &b_.cq : nullptr);
    wulk_cq_poll_info info{};
    ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
    EXPECT_EQ(info.solicited_event, op_type == 0x05);
  }
  // Cleaning the QP's context leaves its pending completions naming nothing.
  ASSERT_EQ(wulk_clean_cq(&a_.qp.qp_uk, &a_.cq.cq_uk), WULK_SUCCESS);
  wulk_cq_poll_info info{};
  // The cleaned entries stay in the ring. Each poll reports one as bad and steps past it, so the
  // queue is empty after two.
  EXPECT_EQ(Poll(a_, info), WULK_ERR_BAD_IWARP_CQE);
  EXPECT_EQ(Poll(a_, info), WULK_ERR_BAD_IWARP_CQE);
  EXPECT_EQ(Poll(a_, info), WULK_ERR_QUEUE_EMPTY);
}

TEST_F(UkDatapath, EveryRingWrapsAndWithoutLoopbackTrafficGoesUnanswered) {
  MakePair(4, 4);  // 4-WQE rings, 4-entry CQs
  const Region source = Register(0x70, 4096);
  const Region sink = Register(0x71, 4096);
  for (UINT32 round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // A new seed each round, so data from an earlier round would fail the comparison.
    Fill(source, 8, static_cast<UINT8>(round));
    ASSERT_EQ(PostReceive(b_, 0x1000 + round, sink, 8 * round, 8), WULK_SUCCESS);
    ASSERT_EQ(Send(a_, round, {{source.tag(), 8, source.stag}}), WULK_SUCCESS);
    wulk_cq_poll_info info{};
    // Both CQs are drained every round, since they would overflow long before the twentieth
    // completion.
    ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
    EXPECT_EQ(info.wr_id, round);
    ASSERT_EQ(Poll(b_, info), WULK_SUCCESS);
    EXPECT_EQ(info.wr_id, 0x1000u + round);
    EXPECT_EQ(std::memcmp(sink.bytes() + 8 * round, source.bytes(), 8), 0);
  }
  // 20 send slots in a ring of 16, 20 receive WQEs in a ring of 4, 20
  // entries in CQs of 4: five passes.
  EXPECT_EQ(a_.qp.qp_uk.sq_ring.head, 5u);
  // The polarity turns over with each pass, so after an odd number of passes it is the opposite of
  // what it was at the start.
  EXPECT_EQ(a_.cq.cq_uk.polarity, 0);
  EXPECT_EQ(b_.cq.cq_uk.polarity, 0);
  // With loopback off a send leaves: it completes and nothing arrives.
  Loopback(false);
  ASSERT_EQ(PostReceive(b_, 0x2000, sink), WULK_SUCCESS);
  ASSERT_EQ(Send(a_, 0x99, {{source.tag(), 8, source.stag}}), WULK_SUCCESS);
  wulk_cq_poll_info info{};
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  // The receive stays posted and unused, so b has no completion to find.
  EXPECT_EQ(Poll(b_, info), WULK_ERR_QUEUE_EMPTY);
}

TEST_F(UkDatapath, KnobsFailAWqeDropLoopedTrafficAndStallAQp) {
  MakePair();
  const Region local = Register(0x80, 4096);
  const Region sink = Register(0x81, 4096);
  wulk_cq_poll_info info{};
  // A stalled QP runs nothing until it is released.
  engine().StallQp(1, true);
  // Posting and ringing succeed on a stalled QP. The WQE waits in the ring and runs on release,
  // without a second doorbell.
  ASSERT_EQ(Write(a_, 1, {{local.tag(), 4, local.stag}}, sink.tag(), sink.stag), WULK_SUCCESS);
  EXPECT_EQ(Poll(a_, info), WULK_ERR_QUEUE_EMPTY);
  engine().StallQp(1, false);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 1u);
  // Dropped loopback: the send completes, the receiver sees nothing.
  ASSERT_EQ(PostReceive(b_, 0x22, sink), WULK_SUCCESS);
  engine().DropLoopback(true);
  ASSERT_EQ(Send(a_, 2, {{local.tag(), 4, local.stag}}), WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_EQ(Poll(b_, info), WULK_ERR_QUEUE_EMPTY);
  engine().DropLoopback(false);
  // The second WQE from now fails with the codes the knob gives.
  engine().FailQpWqe(1, 2, 0x0007'0009);
  // Write 3 is the first WQE after the knob is set and passes. Write 4 is the second and fails.
  for (UINT64 wr_id = 3; wr_id <= 4; ++wr_id)
    ASSERT_EQ(Write(a_, wr_id, {{local.tag(), 4, local.stag}}, sink.tag(), sink.stag),
              WULK_SUCCESS);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_FALSE(info.error);
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_TRUE(info.error);
  EXPECT_EQ(info.wr_id, 4u);
  // 0x0007'0009 splits into major 7 from the high half and minor 9 from the low byte.
  EXPECT_EQ(info.major_err, 7);
  EXPECT_EQ(info.minor_err, 9);
}

TEST_F(UkDatapath, AFullCqDropsTheEntryAndReportsAnOverflow) {
  MakePair(32, 2);  // one usable CQ entry
  const Region local = Register(0x90, 4096);
  // Neither write is polled in between, so the first completion fills the CQ and the second finds
  // no room.
  for (UINT64 wr_id = 1; wr_id <= 2; ++wr_id)
    ASSERT_EQ(Write(a_, wr_id, {{local.tag(), 4, local.stag}}, local.tag(64), local.stag),
              WULK_SUCCESS);
  wulk_aeqe_info event{};
  ASSERT_EQ(wulk_sc_get_next_aeqe(&aeq_, &event), WULK_SUCCESS);
  EXPECT_EQ(event.ae_id, kAeCqOverflow);
  // The CQ's number, which the QP using it shares.
  EXPECT_EQ(event.qp_cq_id, 1u);
  wulk_cq_poll_info info{};
  // The entry already in the ring survives the overflow. The completion of write 2 is lost, so the
  // next poll finds nothing.
  ASSERT_EQ(Poll(a_, info), WULK_SUCCESS);
  EXPECT_EQ(info.wr_id, 1u);
  EXPECT_EQ(Poll(a_, info), WULK_ERR_QUEUE_EMPTY);
}

}  // namespace uk_datapath
