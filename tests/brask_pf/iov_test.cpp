// The switch-host physical function's SR-IOV side on the simulated card:
// pools, resource assignment, rate limits, interrupt chains, the per-VF
// reset, default MAC and VLAN, logical ports, and the VFs' messages.
#include <functional>

#include "module6/brask_mbx.h"
#include "pftest.h"

namespace brask_iov {

using pftest::Attr;
using pftest::PfTest;
using pftest::sent;
using pftest::SentOn;

constexpr UINT32 kTxQueueControl(UINT32 queue) { return BRASK_QUEUE_REG(BRASK_TXQCTL, queue); }
// A vector's chain register sits two words after the previous one, so vector 288 is at
// BRASK_ITR_CHAIN + 576. Its value is the number of the next vector in the chain.
constexpr UINT32 kChain(UINT32 vector) { return BRASK_ITR_CHAIN + 2 * vector; }

// Queue blocks are packed against the top of the 256 queues, so a VF's first queue is 256 - (vfs -
// vf) * queues: with 9 VFs of 8 queues, VF 0 starts at 256 - 72 = 184. Vectors grow upward from
// 256 instead: VF 15 with 32 a pool starts at 256 + 480 = 736. The row with 32 pools but 4 VFs
// shows that the map stride follows the number of VFs, not of pools: 256 entries up to 8 VFs, 32
// beyond.
TEST(BraskIovPools, SizesAndPlacesByPoolCount) {
  struct Case {
    UINT16 pools, vfs, vf;
    UINT16 queues, vectors, firstQueue, firstVector, stride;
  } cases[] = {
      {8, 8, 0, 16, 32, 128, 256, 256},   {9, 9, 0, 8, 32, 184, 256, 32},
      {10, 10, 0, 8, 32, 176, 256, 32},   {16, 16, 15, 8, 32, 248, 736, 32},
      {17, 17, 0, 4, 16, 188, 256, 32},   {32, 4, 3, 4, 16, 252, 304, 256},
      {33, 33, 32, 2, 8, 254, 512, 32},   {64, 64, 0, 2, 8, 128, 256, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pools);
    // These two counts are the inputs the rows vary. The structure is zeroed, and no card is built
    // for this arithmetic.
    brask_hw hw{};
    hw.iov.num_pools = c.pools;
    hw.iov.num_vfs = c.vfs;
    EXPECT_EQ(brask_queues_per_pool(&hw), c.queues);
    EXPECT_EQ(brask_vectors_per_pool(&hw), c.vectors);
    EXPECT_EQ(brask_vf_queue_index(&hw, c.vf), c.firstQueue);
    EXPECT_EQ(brask_vf_vector_index(&hw, c.vf), c.firstVector);
    EXPECT_EQ(brask_vf_map_stride(&hw), c.stride);
  }
}

class IovTest : public PfTest {
 protected:
  void Assign(UINT16 vfs, UINT16 pools) {
    ASSERT_EQ(hw_->iov.ops.assign_resources(hw_, vfs, pools), BRASK_SUCCESS);
  }
  // The default VLAN has to be set before brask_init_hw, which writes it into the queue controls.
  // That is why the PF's queues read 0x1003003F in these tests, with 3 in the upper half.
  void SetUpIov(UINT16 vfs, UINT16 pools) {
    SetUpPf();
    hw_->mac.default_vid = 3;
    ASSERT_EQ(brask_init_hw(hw_), BRASK_SUCCESS);
    Assign(vfs, pools);
  }
};

TEST_F(IovTest, ResourcesOfTenVfs) {
  SetUpPf();
  hw_->mac.default_vid = 3;
  ASSERT_EQ(brask_init_hw(hw_), BRASK_SUCCESS);
  // Events 3 and 40 lie in different 32-bit words of the event register, so the checks below prove
  // that assignment clears both words.
  model_->RaiseVfResetEvent(0, 3);
  model_->RaiseVfResetEvent(0, 40);
  // Mailbox memory holds 16 words a VF. This marks word 5 of VF 9, the last one assigned, to show
  // that clearing reaches the final pool.
  brask_write_reg(hw_, BRASK_PF_VF_MBX_MEM + 16 * 9 + 5, 0x1234);
  Assign(10, 10);
  EXPECT_EQ(Reg(BRASK_VF_RESET_EVENT), 0u);
  EXPECT_EQ(Reg(BRASK_VF_RESET_EVENT + 1), 0u);
  EXPECT_EQ(Reg(BRASK_PF_VF_MBX_MEM + 16 * 9 + 5), 0u);
  EXPECT_EQ(Reg(BRASK_TC_CREDIT + 9), 0x1FFFFFu);
  EXPECT_EQ(Reg(BRASK_TC_RATE + 9), 0u);

  // Queues 128-175 stay the PF's; VF 0 starts at 176, eight a pool.
  EXPECT_EQ(Reg(kTxQueueControl(175)), 0x1003003Fu);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_RXQCTL, 175)), 0xFCu);
  // A VF's queue control has the VLAN in the upper half, the VF number from bit 10, and 0x40 plus
  // the VF number in the low bits. VF 0 therefore gives 0x00030040 and VF 1, whose queues start at
  // 184, gives 0x00030441. The PF's own queue 175 carries 0x3F there instead.
  EXPECT_EQ(Reg(kTxQueueControl(176)), 0x00030040u);
  EXPECT_EQ(Reg(kTxQueueControl(184)), 0x00030441u);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_RXQ_REG7, 184)), 0x201u);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_RXQCTL, 184)), 0x104u);
  // Ten VFs get 32 map entries each but own just 8 queues, so entries 0-7 name queues 176-183 and
  // 8-31 repeat the first queue, 176. VF 9's block starts at entry 9 * 32 = 288 with queue 176 +
  // 72 = 248. From entry 320, past the last VF, the map points to queue 0.
  struct Entry {
    UINT32 entry, queue;
  } entries[] = {{0, 176}, {7, 183}, {8, 176}, {31, 176}, {32, 184}, {288, 248}, {319, 248}, {320, 0}, {2047, 0}};
  for (const Entry& e : entries) {
    EXPECT_EQ(Reg(BRASK_TX_QUEUE_MAP + e.entry), e.queue) << e.entry;
    EXPECT_EQ(Reg(BRASK_RX_QUEUE_MAP + e.entry), e.queue) << e.entry;
  }
  // 32 vectors a pool, each pool's first chained to the previous pool's.
  struct Link {
    // Inside a pool each vector links to the one below it. Vector 288, the first of pool 1, links
    // to 256, the first of pool 0. Vector 767 lies past the ten pools, which end at 575, and still
    // links downward. Vector 0 enters the chain at the last VF's first vector, 256 + 9 * 32 = 544.
    UINT32 vector, next;
  } links[] = {{257, 256}, {287, 286}, {288, 256}, {289, 288}, {767, 766}, {0, 544}};
  for (const Link& l : links) EXPECT_EQ(Reg(kChain(l.vector)), l.next) << l.vector;

  // The rows break one limit each: more than 64 pools, more VFs than pools, and more VFs than the
  // card's total, lowered to 7 below. After a refusal num_vfs must still be 10, because the
  // earlier assignment stays in force.
  struct Refused {
    UINT16 vfs, pools;
  } refused[] = {{4, 65}, {4, 3}, {8, 8}};
  hw_->iov.total_vfs = 7;
  for (const Refused& r : refused) {
    EXPECT_EQ(hw_->iov.ops.assign_resources(hw_, r.vfs, r.pools), BRASK_STATUS_BAD_PARAMETER);
    EXPECT_EQ(hw_->iov.num_vfs, 10);
  }
  hw_->iov.total_vfs = 64;
  // Without VFs every queue is the PF's again.
  Assign(0, 0);
  // Queue 200 was VF 3's first queue (176 + 3 * 8) and map entry 32 was VF 1's, so both show that
  // the old assignment has been undone.
  EXPECT_EQ(Reg(kTxQueueControl(200)), 0x1003003Fu);
  EXPECT_EQ(Reg(BRASK_TX_QUEUE_MAP + 32), 0u);
}

// The value is rate * 128 / 125 with an interval bit that depends on the bus speed. Below 4000 the
// interval is doubled, from 4000 on the value is halved: 3000 gives 3072 with 0x100000, while 4000
// gives 4096 / 2 = 2048 with 0x80000. On an FPGA the value is five times larger, so 1000 gives
// 1024 * 5 = 5120. Rate 0 means no limit: 0xFFFF with the undoubled interval.
TEST_F(IovTest, RateLimits) {
  SetUpIov(4, 4);
  struct Case {
    brask_bus_speed speed;
    BOOLEAN fpga;
    UINT16 vf;
    int rate;
    BRASK_STATUS status;
    UINT32 value;
  } cases[] = {
      {brask_bus_speed_8000, FALSE, 1, 3000, BRASK_SUCCESS, 3072 | 0x100000},
      {brask_bus_speed_8000, FALSE, 1, 4000, BRASK_SUCCESS, 2048 | 0x80000},
      {brask_bus_speed_5000, FALSE, 2, 5000, BRASK_SUCCESS, 2560 | 0x40000},
      {brask_bus_speed_2500, TRUE, 3, 1000, BRASK_SUCCESS, 5120 | 0x40000},
      {brask_bus_speed_8000, TRUE, 3, 0, BRASK_SUCCESS, 0xFFFF | 0x80000},
      {brask_bus_speed_8000, FALSE, 0, 100001, BRASK_STATUS_BAD_PARAMETER, 0},
      {brask_bus_speed_8000, FALSE, 0, -1, BRASK_STATUS_BAD_PARAMETER, 0},
      {brask_bus_speed_8000, FALSE, 4, 1000, BRASK_STATUS_BAD_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // Speed and the FPGA flag are set straight in the hardware structure, so one assigned card
    // serves all the rows.
    hw_->bus.speed = c.speed;
    hw_->fpga = c.fpga;
    EXPECT_EQ(hw_->iov.ops.configure_tc(hw_, c.vf, c.rate), c.status);
    if (c.status != BRASK_SUCCESS) continue;
    EXPECT_EQ(Reg(BRASK_TC_RATE + c.vf), c.value);
    EXPECT_EQ(Reg(BRASK_TC_MAXCREDIT + c.vf), 0x10000u);
    EXPECT_EQ(Reg(BRASK_TC_CREDIT + c.vf), 0x10000u);
  }
  // VF 0 appears in the table just with refused rates, so its register must still hold the zero
  // written by the assignment.
  EXPECT_EQ(Reg(BRASK_TC_RATE + 0), 0u);
}

TEST_F(IovTest, VfInterruptChains) {
  SetUpIov(4, 8);  // 32 vectors a pool: VF 1's are 288-319
  model_->SetVectorInUse(0, 300, true);
  model_->SetVectorInUse(0, 330, true);  // VF 2's
  // The highest vector in use in VF 1's pool, 300, is written into the link of the next pool's
  // first vector, 320. Vector 330 is higher but belongs to VF 2 and must not be picked.
  ASSERT_EQ(hw_->iov.ops.assign_int_moderator(hw_, 1), BRASK_SUCCESS);
  EXPECT_EQ(Reg(kChain(320)), 300u);
  // VF 3 is the last VF, so its chain is entered from vector 0 and not from a following pool. Its
  // first vector is 256 + 3 * 32 = 352.
  ASSERT_EQ(hw_->iov.ops.assign_int_moderator(hw_, 3), BRASK_SUCCESS);
  EXPECT_EQ(Reg(kChain(0)), 352u) << "the last VF's first vector when none is in use";
  // There are eight pools but four VFs. The bound is the number of VFs, so index 4 is refused
  // although a pool exists for it.
  EXPECT_EQ(hw_->iov.ops.assign_int_moderator(hw_, 4), BRASK_STATUS_BAD_PARAMETER);
  // A VF asks for its chain by message.
  brask_vf_info vf = Vf(2);
  UINT32 msg[1];
  brask_tlv_msg_init(msg, BRASK_VF_MSG_ID_MSIX);
  // The handler works on the VF that owns the mailbox passed in. VF 2's highest vector in use is
  // 330, which lands in the link of VF 3's first vector, 352.
  EXPECT_EQ(brask_tlv_msg_parse(hw_, msg, &vf.mbx, brask_iov_msg_data_pf), BRASK_SUCCESS);
  EXPECT_EQ(Reg(kChain(352)), 330u);
}

TEST_F(IovTest, VfResetRebuildsItsQueuesMapsAndTables) {
  SetUpIov(4, 8);  // 16 queues a pool: VF 1's are 208-223, map entries 256-511
  // The scale shows up in TDLEN after the reset, shifted left by nine: 2 << 9 = 0x400.
  hw_->mac.itr_scale = 2;
  brask_vf_info vf = Vf(1);
  vf.mac[0] = 0x02, vf.mac[1] = 0xAA, vf.mac[2] = 0xBB, vf.mac[3] = 0xCC, vf.mac[4] = 0xDD, vf.mac[5] = 0xEE;
  vf.sw_vid = 12;
  ASSERT_EQ(brask_pfvf_mbx_init(hw_, &vf.mbx, brask_iov_msg_data_pf, 1), BRASK_SUCCESS);
  // Connecting first takes the mailbox out of its closed state, so the closed state checked after
  // the reset is the reset's own work.
  ASSERT_EQ(vf.mbx.ops.connect(hw_, &vf.mbx), BRASK_SUCCESS);
  model_->RaiseVfResetEvent(0, 1);
  model_->RaiseVfResetEvent(0, 2);
  model_->SetVectorInUse(0, 260, true);
  // The chosen words lie at or near the ends of VF 1's areas: the last of 32 RETA words, the last
  // of 10 key words and the last of 16 mailbox words. A clearing loop that stops one short would
  // leave 0xFFFF behind.
  for (const UINT32 reg : {BRASK_VLAN_TABLE + 128 + 5, BRASK_RSS_RETA + 32 + 31, BRASK_RSS_KEY + 16 + 9,
                           BRASK_RSS_CTRL + 1, BRASK_PF_VF_MBX_MEM + 16 + 15})
    brask_write_reg(hw_, reg, 0xFFFF);
  // Keys are spaced 16 words apart but are 10 words long. Word 10 is in the gap, and a loop that
  // runs on past the key would clear it.
  brask_write_reg(hw_, BRASK_RSS_KEY + 16 + 10, 0xFFFF);  // not VSI 1's

  ASSERT_EQ(hw_->iov.ops.reset_resources(hw_, &vf), BRASK_SUCCESS);
  // Events 1 and 2 were raised. The reset may acknowledge its own VF's event alone, which leaves
  // bit 2, or 0x4, pending for VF 2.
  EXPECT_EQ(Reg(BRASK_VF_RESET_EVENT), 0x4u);
  EXPECT_EQ(vf.mbx.timeout, 0u);
  EXPECT_EQ(vf.mbx.state, BRASK_STATE_CLOSED);
  EXPECT_EQ(Reg(kTxQueueControl(208)), 0x000C0441u);
  EXPECT_EQ(Reg(kTxQueueControl(223)), 0x000C0441u);
  // The VF's address is parked in the base address registers of its queues. The low register takes
  // the last three bytes shifted up by eight, the high one takes 0xFF followed by the first three.
  // The first and last queues, 208 and 223, are checked between them.
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDBAL, 223)), 0xCCDDEE00u);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDBAH, 208)), 0xFF02AABBu);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDLEN, 208)), 0x400u);
  for (const auto& [entry, queue] : {std::pair{256u, 208u}, {271u, 223u}, {272u, 208u}, {511u, 208u}})
    EXPECT_EQ(Reg(BRASK_RX_QUEUE_MAP + entry), queue) << entry;
  for (const UINT32 reg : {BRASK_VLAN_TABLE + 128 + 5, BRASK_RSS_RETA + 32 + 31, BRASK_RSS_KEY + 16 + 9,
                           BRASK_RSS_CTRL + 1, BRASK_PF_VF_MBX_MEM + 16 + 15})
    EXPECT_EQ(Reg(reg), 0u) << std::hex << reg;
  EXPECT_EQ(Reg(BRASK_RSS_KEY + 16 + 10), 0xFFFFu);
  // VF 0's chain leads into VF 1's pool, which runs down to VF 2's.
  EXPECT_EQ(Reg(kChain(288)), 260u);
  // No vector of VF 1 is in use, so the next pool links to its first one, 288. VF 0 does have 260
  // in use, and therefore 288 links there rather than to 256.
  EXPECT_EQ(Reg(kChain(320)), 288u);
  EXPECT_EQ(Reg(kChain(319)), 318u);

  // The imposed VLAN wins over the switch's; a VSI past the tables and a
  // VF beyond the count are refused before anything is written.
  vf.pf_vid = 5;
  ASSERT_EQ(hw_->iov.ops.reset_resources(hw_, &vf), BRASK_SUCCESS);
  EXPECT_EQ(Reg(kTxQueueControl(208)), 0x00050441u);
  // Counting register writes proves that a refused call touches nothing at all, which reading back
  // single registers could not show.
  const size_t writes = machine_.log().Select(hwxsim::OperationKind("mmio-write")).size();
  // VSIs run from 0 to 64, so 65 is the first value past the tables.
  vf.vsi = 65;
  EXPECT_EQ(hw_->iov.ops.reset_resources(hw_, &vf), BRASK_STATUS_BAD_PARAMETER);
  brask_vf_info beyond = Vf(4);
  EXPECT_EQ(hw_->iov.ops.reset_resources(hw_, &beyond), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(hw_->iov.ops.reset_resources(hw_, nullptr), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(machine_.log().Select(hwxsim::OperationKind("mmio-write")).size(), writes);
}

// A pool's counters land in the caller's records, one a queue of the pool.
TEST_F(IovTest, StatisticsOfOnePool) {
  SetUpIov(4, 8);  // VF 1's queues are 208-223
  // Four VFs in eight pools own 16 queues each. Queue 210 is therefore record 210 - 208 = 2, and
  // queue 223 is record 15.
  brask_hw_stats_q q[16] = {};
  // This first pass leaves the records with an owner and a starting value. The second pass then
  // adds what the registers gained in between.
  hw_->iov.ops.update_stats(hw_, q, 1);
  model_->Poke(0, BRASK_QUEUE_REG(BRASK_QPTC, 210), 4);
  model_->Poke(0, BRASK_QUEUE_REG(BRASK_QBTC, 210), 400);
  model_->Poke(0, BRASK_QUEUE_REG(BRASK_QPRC, 223), 6);
  // Queue 224 would be record 16, one past the end of the array, so the update has to stop at the
  // pool's last queue.
  model_->Poke(0, BRASK_QUEUE_REG(BRASK_QPTC, 224), 9);  // VF 2's
  hw_->iov.ops.update_stats(hw_, q, 1);
  EXPECT_EQ(q[2].tx_packets.count, 4u);
  EXPECT_EQ(q[2].tx_bytes.count, 400u);
  EXPECT_EQ(q[15].rx_packets.count, 6u);
  // The owner ID 0x41 is 0x40 plus the VF number, the same bits as in the low part of the VF's
  // queue control.
  EXPECT_EQ(q[2].tx_packets.base_h, 0x80000041u) << "under VF 1's owner ID";
  hw_->iov.ops.update_stats(hw_, q, 4);
  EXPECT_EQ(q[0].tx_packets.count, 0u) << "no pool beyond the VFs";
}

TEST_F(IovTest, DefaultMacAndVlanByMessageOrThroughTheQueue) {
  SetUpIov(4, 8);
  hw_->mac.itr_scale = 1;
  brask_vf_info vf = Vf(2);  // queues 224-239, map entries from 512
  const UINT8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(mac, mac + 6, vf.mac);
  vf.pf_vid = 9;
  // Both VLANs are set so that the first call shows the imposed one winning, and the second call,
  // with pf_vid cleared, shows the switch's taking over.
  vf.sw_vid = 4;
  ASSERT_EQ(hw_->iov.ops.assign_default_mac_vlan(hw_, &vf), BRASK_SUCCESS);
  const auto toVf = SentOn(&vf.mbx);
  ASSERT_EQ(toVf.size(), 1u);
  // The message has ID 2 and 12 bytes of body: an attribute header of 4 bytes and the 6 address
  // bytes padded to 8. The address is packed with its first byte lowest, giving 0x33221102 and
  // 0x5544. VLAN 9 fills the padding with its bit 15 set, hence 0x8009.
  EXPECT_EQ(toVf[0], (std::vector<UINT32>{0x10002 | 12u << 20, 3u | 6u << 20, 0x33221102, 0x80095544}));
  EXPECT_EQ(Reg(kTxQueueControl(239)), 0x00090842u);

  // A closed mailbox: the address goes into the first queue.
  ASSERT_EQ(brask_pfvf_mbx_init(hw_, &vf.mbx, brask_iov_msg_data_pf, 2), BRASK_SUCCESS);
  vf.pf_vid = 0;
  ASSERT_EQ(hw_->iov.ops.assign_default_mac_vlan(hw_, &vf), BRASK_SUCCESS);
  EXPECT_EQ(Reg(kTxQueueControl(224)), 0x00040842u);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDBAL, 224)), 0x33445500u);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDBAH, 224)), 0xFF021122u);
  // The scale of 1 is stored as 1 << 9 = 0x200, where the VF can find it together with the
  // address.
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDLEN, 224)), 0x200u);
  EXPECT_EQ(Reg(BRASK_TX_QUEUE_MAP + 512), 224u);
  // One write comes from the assignment and two from this call, so the earlier call that went out
  // by message left the map entry alone.
  EXPECT_EQ(WritesOf(BRASK_TX_QUEUE_MAP + 512), 3u) << "assigned, pointed away, restored";

  // A first queue that does not stop: the map entry comes back, the address
  // does not go in.
  model_->Poke(0, BRASK_QUEUE_REG(BRASK_TXDCTL, 224), BRASK_TXDCTL_ENABLE);
  model_->SetQueueStuck(224, true);
  vf.mac[5] = 0x66;
  // The simulated clock shows that the call really waits for the queue to stop before it gives up
  // with DMA_PENDING.
  const uint64_t start = machine_.clock().Now();
  EXPECT_EQ(hw_->iov.ops.assign_default_mac_vlan(hw_, &vf), BRASK_STATUS_DMA_PENDING);
  EXPECT_GE(machine_.clock().Now() - start, 1'000'000u);
  EXPECT_EQ(Reg(BRASK_TX_QUEUE_MAP + 512), 224u);
  // The low byte of the address was changed to 0x66, but the register still holds the old 0x55. A
  // queue that is still running must not have its base address replaced.
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TDBAL, 224)), 0x33445500u);

  brask_vf_info beyond = Vf(4);
  EXPECT_EQ(hw_->iov.ops.assign_default_mac_vlan(hw_, &beyond), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(hw_->iov.ops.assign_default_mac_vlan(hw_, nullptr), BRASK_STATUS_BAD_PARAMETER);
}

TEST_F(IovTest, LogicalPortsVlanChoiceAndModeFallback) {
  SetUpIov(4, 8);
  brask_vf_info vf = Vf(1);
  // The port number is added to the glort base, giving 0x5005. Mode 3's bit, 0x08, is added to the
  // capabilities asked for, so 0x03 becomes 0x0B.
  ASSERT_EQ(hw_->iov.ops.set_lport(hw_, &vf, 5, 0x03), BRASK_SUCCESS);
  EXPECT_EQ(vf.glort, 0x5005);
  EXPECT_EQ(vf.vf_flags, 0x0B);
  EXPECT_EQ(hw_->iov.ops.set_lport(hw_, &vf, 0x100, 0), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(vf.glort, 0x5005);

  // Resetting a port without a mode sends nothing; with one it disables the
  // port and tells the VF.
  hw_->iov.ops.reset_lport(hw_, &vf);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(vf.vf_flags, 0);
  ASSERT_EQ(hw_->iov.ops.set_lport(hw_, &vf, 6, 0x01), BRASK_SUCCESS);
  // The low four flag bits are the allowed modes and the high four the mode that is on. 0x80 marks
  // mode 3 as on, which makes the reset do the full shutdown.
  vf.vf_flags |= 0x80;
  hw_->iov.ops.reset_lport(hw_, &vf);
  const auto toSwitch = SentOn(&hw_->mbx);
  ASSERT_EQ(toSwitch.size(), 2u);
  // The second message to the switch is the one that disables the port. Its value holds the number
  // of ports above the glort: 1 << 16 | 0x5006.
  EXPECT_EQ(*Attr(toSwitch[1], BRASK_PF_ATTR_ID_PORT), std::vector<UINT32>{0x15006});
  EXPECT_EQ(SentOn(&vf.mbx), (std::vector<std::vector<UINT32>>{{0x10003}}));
  EXPECT_EQ(vf.vf_flags, 0);
  EXPECT_EQ(vf.glort, 0);

  // Asking for VLAN 0 means the default: the imposed VLAN if there is one, otherwise the switch's.
  // With VLAN 5 imposed, asking for 5 by name is accepted and 6 is refused. Without an imposed
  // VLAN the VF gets what it asks for.
  struct Vid {
    UINT16 pf, sw, asked;
    INT32 chosen;
  } vids[] = {{0, 9, 0, 9}, {5, 9, 0, 5}, {5, 9, 5, 5}, {5, 9, 6, BRASK_STATUS_BAD_PARAMETER}, {0, 9, 6, 6}};
  for (const Vid& v : vids) {
    vf.pf_vid = v.pf;
    vf.sw_vid = v.sw;
    EXPECT_EQ(brask_iov_select_vid(&vf, v.asked), v.chosen) << v.pf << " " << v.asked;
  }
  // Capabilities are a bit per mode. Mode 2 falls back to 0, then 1, then 3. Mode 0 falls back to
  // 1 and then 3, and mode 1 to 3 alone, so 0x01 with mode 1 asked gives 4, which stands for no
  // usable mode. A number beyond the known modes gives 4 even with all capabilities set.
  struct Mode {
    UINT8 capabilities, asked, given;
  } modes[] = {{0x09, 2, 0}, {0x08, 2, 3}, {0x04, 2, 2}, {0x0A, 0, 1}, {0x01, 1, 4},
               {0x00, 3, 4}, {0x0F, 7, 4}, {0x03, 2, 0}, {0x02, 2, 1}};
  for (const Mode& m : modes) {
    vf.vf_flags = m.capabilities;
    EXPECT_EQ(brask_iov_supported_xcast_mode_pf(&vf, m.asked), m.given)
        << int{m.capabilities} << " " << int{m.asked};
  }
}

// A VF's port-state and MAC/VLAN requests, delivered as its mailbox would.
class IovMsgTest : public IovTest {
 protected:
  void SetUp() override {
    SetUpIov(4, 8);
    vf_ = Vf(1);
    ASSERT_EQ(hw_->iov.ops.set_lport(hw_, &vf_, 1, 0x01), BRASK_SUCCESS);  // glort 0x5001
  }
  // The record of sent messages is emptied just before the parse, so a test sees the answers to
  // this one request and none from the setup.
  BRASK_STATUS Deliver(UINT16 id, const std::function<void(UINT32*)>& attrs = {}) {
    UINT32 msg[16];
    brask_tlv_msg_init(msg, id);
    if (attrs) attrs(msg);
    sent.clear();
    return brask_tlv_msg_parse(hw_, msg, &vf_.mbx, brask_iov_msg_data_pf);
  }
  BRASK_STATUS RequestVlan(UINT32 request) {
    return Deliver(BRASK_VF_MSG_ID_MAC_VLAN, [request](UINT32* msg) {
      brask_tlv_attr_put_value(msg, BRASK_MAC_VLAN_MSG_VLAN, request, 4);
    });
  }
  // The log holds byte addresses, while register numbers count 32-bit words, hence the factor of
  // 4. The table spans 65 VSIs of 128 words each.
  size_t VlanTableWrites() {
    size_t count = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      count += op.address >= BRASK_VLAN_TABLE * 4 && op.address < (BRASK_VLAN_TABLE + 65 * 128) * 4;
    return count;
  }
  UINT32 VlanWord(UINT32 vlan) { return Reg(BRASK_VLAN_TABLE + 128 * vf_.vsi + vlan / 32); }

  brask_vf_info vf_{};
};

TEST_F(IovMsgTest, PortStateFollowsTheVfsRequests) {
  vf_.vf_flags = 0;
  EXPECT_EQ(Deliver(BRASK_VF_MSG_ID_LPORT_STATE), BRASK_STATUS_BAD_PARAMETER) << "no port yet";
  vf_.vf_flags = 0x0D;  // modes 0 and 2 allowed
  // The rate is put in the VF's record without calling configure_tc, so the register value checked
  // at the end can come from enabling the port alone.
  vf_.rate = 3000;
  const auto mode = [](UINT8 m) {
    return [m](UINT32* msg) { brask_tlv_attr_put_value(msg, BRASK_LPORT_STATE_MSG_XCAST_MODE, m, 1); };
  };
  const auto disable = [](UINT32* msg) { brask_tlv_attr_put_bool(msg, BRASK_LPORT_STATE_MSG_DISABLE); };
  // These are whole messages word by word: the ID with the body length from bit 20, the attribute
  // with its own length, then the value. A flag attribute has no value, so the ready message ends
  // after its attribute word.
  const std::vector<UINT32> ready = {0x10003 | 4u << 20, 2};
  const std::vector<UINT32> enablePort = {0x10200 | 8u << 20, 12u | 4u << 20, 0x15001};
  const std::vector<UINT32> disablePort = {0x10201 | 8u << 20, 12u | 4u << 20, 0x15001};
  const auto xcast = [](UINT32 m) { return std::vector<UINT32>{0x10001 | 8u << 20, 2u | 4u << 20, m << 16 | 0x5001}; };
  struct Case {
    const char* name;
    std::function<void(UINT32*)> attrs;
    UINT8 flags;
    std::vector<std::vector<UINT32>> toSwitch;
    std::vector<std::vector<UINT32>> toVf;
  } cases[] = {
      {"enable", {}, 0x8D, {enablePort}, {ready}},
      {"mode 2", mode(2), 0x4D, {xcast(2)}, {}},
      {"mode 2 again", mode(2), 0x4D, {}, {}},
      {"mode 1 falls back to 3", mode(1), 0x8D, {xcast(3)}, {}},
      {"disable", disable, 0x0D, {xcast(3), disablePort}, {}},
      {"mode 0 enables the port", mode(0), 0x1D, {xcast(0), enablePort}, {}},
      {"enable again starts afresh", {}, 0x8D, {xcast(3), disablePort, enablePort}, {ready}},
  };
  // The rows run in order on the same VF, each starting from the flags the row before left. Mode 2
  // turns 0x8D into 0x4D, and asking again sends nothing because that mode is already on. Enabling
  // a port that is on sends a disable first and then the enable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Deliver(BRASK_VF_MSG_ID_LPORT_STATE, c.attrs), BRASK_SUCCESS);
    EXPECT_EQ(int{vf_.vf_flags}, int{c.flags});
    EXPECT_EQ(SentOn(&hw_->mbx), c.toSwitch);
    EXPECT_EQ(SentOn(&vf_.mbx), c.toVf);
  }
  EXPECT_EQ(Reg(BRASK_TC_RATE + 1), 3072u | 0x100000) << "enabling restores the VF's rate limit";
  vf_.vf_flags = 0x08;
  EXPECT_EQ(Deliver(BRASK_VF_MSG_ID_LPORT_STATE, mode(5)), BRASK_STATUS_BAD_PARAMETER) << "no mode allowed";
}

TEST_F(IovMsgTest, MacAndVlanRequests) {
  const UINT8 own[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
  const UINT8 other[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x51};
  const UINT8 group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x07};
  vf_.vf_flags = 0x09;
  EXPECT_EQ(RequestVlan(20), BRASK_STATUS_BAD_PARAMETER) << "port not enabled";
  // The upper bits say which mode is on. With 0x09 they were empty and the port counted as
  // disabled, while 0x89 has the same capabilities with mode 3 on.
  vf_.vf_flags = 0x89;  // mode 3 on

  EXPECT_EQ(RequestVlan(20), BRASK_SUCCESS);
  EXPECT_EQ(VlanWord(20), 1u << 20);
  EXPECT_EQ(RequestVlan(20 | BRASK_VLAN_CLEAR), BRASK_SUCCESS);
  EXPECT_EQ(VlanWord(20), 0u);
  vf_.pf_vid = 7;
  EXPECT_EQ(RequestVlan(20), BRASK_STATUS_BAD_PARAMETER);
  // With VLAN 7 imposed, a request for VLAN 0 is turned into 7, so bit 7 of the first table word
  // is set.
  EXPECT_EQ(RequestVlan(0), BRASK_SUCCESS);
  EXPECT_EQ(VlanWord(7), 1u << 7);
  EXPECT_EQ(RequestVlan(3u << 16 | 40), BRASK_STATUS_BAD_PARAMETER) << "no ranges under an imposed VLAN";
  vf_.pf_vid = 0;

  const auto filter = [this](UINT16 attr, const UINT8* mac, UINT16 vlan) {
    return Deliver(BRASK_VF_MSG_ID_MAC_VLAN, [=](UINT32* msg) { brask_tlv_attr_put_mac_vlan(msg, attr, mac, vlan); });
  };
  EXPECT_EQ(filter(BRASK_MAC_VLAN_MSG_MAC, other, 0), BRASK_SUCCESS) << "any address without an imposed one";
  std::copy(own, own + 6, vf_.mac);
  EXPECT_EQ(filter(BRASK_MAC_VLAN_MSG_MAC, other, 0), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_TRUE(sent.empty());
  vf_.sw_vid = 11;
  // The clear bit makes this a removal, and the remaining VLAN 0 is replaced by the switch's VLAN
  // 11. The words are the last four address bytes, VLAN 0x000B over the first two bytes, and
  // action 1 over glort 0x5001.
  EXPECT_EQ(filter(BRASK_MAC_VLAN_MSG_MAC, own, BRASK_VLAN_CLEAR), BRASK_SUCCESS);
  ASSERT_EQ(SentOn(&hw_->mbx).size(), 1u);
  EXPECT_EQ(*Attr(SentOn(&hw_->mbx)[0], BRASK_PF_ATTR_ID_MAC_UPDATE),
            (std::vector<UINT32>{0x20304050, 0x000B0210, 0x01005001}));
  EXPECT_EQ(filter(BRASK_MAC_VLAN_MSG_MULTICAST, group, 0), BRASK_STATUS_BAD_PARAMETER) << "mode 3 takes all";
  vf_.vf_flags = 0x19;  // mode 0 on
  EXPECT_EQ(filter(BRASK_MAC_VLAN_MSG_MULTICAST, group, 0), BRASK_SUCCESS);
  EXPECT_EQ(*Attr(SentOn(&hw_->mbx)[0], BRASK_PF_ATTR_ID_MAC_UPDATE),
            (std::vector<UINT32>{0x5E000007, 0x000B0100, 0x00005001}));
}

// A VLAN range reaches a whole stretch of the VSI's table at once: only a
// trusted VF may ask for one.
TEST_F(IovMsgTest, OnlyATrustedVfSetsAVlanRange) {
  vf_.vf_flags = 0x89;
  // The upper half counts the VLANs after the first one, so 99 above 100 ends at 199.
  const UINT32 range = 99u << 16 | 100;  // VLANs 100-199
  const size_t before = VlanTableWrites();
  EXPECT_EQ(RequestVlan(range), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(VlanTableWrites(), before);
  EXPECT_EQ(RequestVlan(150), BRASK_SUCCESS) << "single VLANs stay allowed";
  vf_.trusted = TRUE;
  EXPECT_EQ(RequestVlan(range), BRASK_SUCCESS);
  // VLAN 100 is bit 4 of word 3, which covers 96-127, so the four bits below it stay clear. The
  // range ends at bit 7 of word 6, leaving 0xFF there, and the words between are full.
  EXPECT_EQ(VlanWord(100), 0xFFFFFFF0u);
  EXPECT_EQ(VlanWord(160), 0xFFFFFFFFu);
  EXPECT_EQ(VlanWord(199), 0xFFu);
  EXPECT_EQ(RequestVlan(range | BRASK_VLAN_CLEAR), BRASK_SUCCESS);
  EXPECT_EQ(VlanWord(160), 0u);
}

}  // namespace brask_iov
