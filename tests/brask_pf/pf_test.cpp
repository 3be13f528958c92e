// The switch-host physical function's own operations on the simulated card:
// the operation tables, initialisation, the VLAN table, glort maps,
// interrupts, faults, and the messages to and from the switch manager.
#include <array>
#include <functional>

#include "hwxsim/machine.h"
#include "module6/brask_mbx.h"
#include "module6/brask_vf.h"
#include "pftest.h"

namespace brask_pf {

using pftest::Attr;
using pftest::MsgId;
using pftest::PfTest;
using pftest::sent;

// The slots have different function types, and turning them all into plain pointers lets one table
// hold and compare them.
template <typename F>
const void* Fn(F function) {
  return reinterpret_cast<const void*>(function);
}
// A null pointer constant cannot go through reinterpret_cast to a pointer type, so the rows that
// want an empty slot need this overload.
const void* Fn(std::nullptr_t) { return nullptr; }

// Every slot of both MAC types, and the PF's SR-IOV slots, against the
// operations each installs; the message tables' handlers by message id.
TEST_F(PfTest, OperationAndMessageTablesAsData) {
  // The first function keeps the default device ID and comes up as the PF. The second is given the
  // VF's device ID, which makes Open install the VF's operations.
  Build(brasktest::WithFunctions({{}, {.device = HWX_SWITCH_HOST_VF_DEVICE_ID}}));
  const brask_hw& pfHw = Shared(Open(0));
  const brask_hw& vfHw = Shared(Open(1));
  const brask_mac_ops& pf = pfHw.mac.ops;
  const brask_mac_ops& vf = vfHw.mac.ops;
  struct Row {
    const char* slot;
    const void* pf;
    const void* vf;
    const void* wantPf;
    const void* wantVf;
  };
// The slot's name is used three times: as text for the failure message and as the member read from
// both tables. A row therefore cannot compare one slot of the PF with another of the VF.
#define BRASK_ROW(slot, wantPf, wantVf) Row{#slot, Fn(pf.slot), Fn(vf.slot), Fn(wantPf), Fn(wantVf)}
  const Row rows[] = {
      BRASK_ROW(reset_hw, brask_reset_hw_pf, brask_reset_hw_vf),
      BRASK_ROW(init_hw, brask_init_hw_pf, brask_init_hw_vf),
      BRASK_ROW(start_hw, brask_start_hw_generic, brask_start_hw_generic),
      BRASK_ROW(stop_hw, brask_stop_hw_generic, brask_stop_hw_vf),
      BRASK_ROW(get_bus_info, brask_get_bus_info_generic, brask_get_bus_info_generic),
      BRASK_ROW(get_host_state, brask_get_host_state_pf, brask_get_host_state_generic),
      BRASK_ROW(request_lport_map, brask_request_lport_map_pf, nullptr),
      BRASK_ROW(is_slot_appropriate, brask_is_slot_appropriate_pf, brask_is_slot_appropriate_vf),
      BRASK_ROW(update_vlan, brask_update_vlan_pf, brask_update_vlan_vf),
      BRASK_ROW(read_mac_addr, brask_read_mac_addr_pf, brask_read_mac_addr_vf),
      BRASK_ROW(update_uc_addr, brask_update_uc_addr_pf, brask_update_uc_addr_vf),
      BRASK_ROW(update_mc_addr, brask_update_mc_addr_pf, brask_update_mc_addr_vf),
      BRASK_ROW(update_xcast_mode, brask_update_xcast_mode_pf, brask_update_xcast_mode_vf),
      BRASK_ROW(update_int_moderator, brask_update_int_moderator_pf, brask_update_int_moderator_vf),
      BRASK_ROW(update_lport_state, brask_update_lport_state_pf, brask_update_lport_state_vf),
      BRASK_ROW(update_hw_stats, brask_update_hw_stats_pf, brask_update_hw_stats_vf),
      BRASK_ROW(rebind_hw_stats, brask_rebind_hw_stats_pf, brask_rebind_hw_stats_vf),
      BRASK_ROW(configure_dglort_map, brask_configure_dglort_map_pf, brask_configure_dglort_map_vf),
      BRASK_ROW(set_dma_mask, brask_set_dma_mask_pf, nullptr),
      BRASK_ROW(get_fault, brask_get_fault_pf, nullptr),
  };
#undef BRASK_ROW
  // The operation table consists of function pointers, so its size gives the number of slots.
  // Adding a slot without a row here stops the build instead of going untested.
  static_assert(std::size(rows) * sizeof(void*) == sizeof(brask_mac_ops), "a row for every slot");
  for (const Row& row : rows) {
    EXPECT_EQ(row.pf, row.wantPf) << row.slot;
    EXPECT_EQ(row.vf, row.wantVf) << row.slot;
  }

  const brask_iov_ops& iov = pfHw.iov.ops;
  const std::pair<const void*, const void*> iovRows[] = {
      {Fn(iov.assign_resources), Fn(brask_iov_assign_resources_pf)},
      {Fn(iov.configure_tc), Fn(brask_iov_configure_tc_pf)},
      {Fn(iov.assign_int_moderator), Fn(brask_iov_assign_int_moderator_pf)},
      {Fn(iov.assign_default_mac_vlan), Fn(brask_iov_assign_default_mac_vlan_pf)},
      {Fn(iov.reset_resources), Fn(brask_iov_reset_resources_pf)},
      {Fn(iov.set_lport), Fn(brask_iov_set_lport_pf)},
      {Fn(iov.reset_lport), Fn(brask_iov_reset_lport_pf)},
      {Fn(iov.update_stats), Fn(brask_iov_update_stats_pf)},
  };
  // The same guard for the SR-IOV table: a new slot there needs a new pair above.
  static_assert(std::size(iovRows) * sizeof(void*) == sizeof(brask_iov_ops));
  for (const auto& [installed, wanted] : iovRows) EXPECT_EQ(installed, wanted);
  EXPECT_EQ(Fn(vfHw.iov.ops.assign_resources), nullptr) << "a VF has no SR-IOV operations";
  EXPECT_EQ(pfHw.mbx.msg_data, brask_msg_data_pf);
  EXPECT_EQ(vfHw.mbx.msg_data, brask_msg_data_vf);

  // The handlers are looked up by message ID and not by position, so the order of the entries in
  // the tables may change without breaking this test.
  struct Handler {
    const brask_msg_data* table;
    UINT32 id;
    const void* handler;
  } handlers[] = {
      {brask_msg_data_pf, 0x0001, Fn(brask_msg_err_pf)},
      {brask_msg_data_pf, 0x0002, Fn(brask_msg_err_pf)},
      {brask_msg_data_pf, 0x0100, Fn(brask_msg_lport_map_pf)},
      {brask_msg_data_pf, 0x0200, Fn(brask_msg_err_pf)},
      {brask_msg_data_pf, 0x0201, Fn(brask_msg_err_pf)},
      {brask_msg_data_pf, 0x0400, Fn(brask_msg_update_pvid_pf)},
      {brask_iov_msg_data_pf, 0, Fn(brask_tlv_msg_test)},
      {brask_iov_msg_data_pf, 1, Fn(brask_iov_msg_msix_pf)},
      {brask_iov_msg_data_pf, 2, Fn(brask_iov_msg_mac_vlan_pf)},
      {brask_iov_msg_data_pf, 3, Fn(brask_iov_msg_lport_state_pf)},
      {brask_msg_data_vf, 0, Fn(brask_tlv_msg_test)},
      {brask_msg_data_vf, 2, Fn(brask_msg_mac_vlan_vf)},
      {brask_msg_data_vf, 3, Fn(brask_msg_lport_state_vf)},
  };
  // The search ends at the BRASK_TLV_ID_LAST entry if an ID is absent. That entry's handler is
  // then the one compared, so the walk never runs off the table.
  for (const Handler& h : handlers) {
    const brask_msg_data* row = h.table;
    while (row->id != h.id && row->id != BRASK_TLV_ID_LAST) ++row;
    EXPECT_EQ(Fn(row->func), h.handler) << "message " << h.id;
  }
}

TEST_F(PfTest, InitialisationByLinkSpeed) {
  SetUpPf();
  // Speed decides two things: the interrupt scale and the upper bits of the DMA control. Known
  // speeds differ by 0x00800000 a step over the common 0x8111. An unknown speed gets the common
  // part alone and a scale of 0.
  struct Case {
    brask_bus_speed speed;
    UINT8 itrScale;
    UINT32 dmaControl;
  } cases[] = {
      {brask_bus_speed_2500, 2, 0x03808111},
      {brask_bus_speed_5000, 1, 0x04008111},
      {brask_bus_speed_8000, 0, 0x04808111},
      {brask_bus_speed_unknown, 0, 0x8111},
  };
  // VLAN 7 reappears in the upper half of each queue control checked below, 0x1007003F.
  hw_->mac.default_vid = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    hw_->bus.speed = c.speed;
    // A value that no row expects is put in first. Without it, the rows that want 0 could pass on
    // a scale that was never written.
    hw_->mac.itr_scale = 9;
    ASSERT_EQ(brask_init_hw(hw_), BRASK_SUCCESS);
    EXPECT_EQ(hw_->mac.itr_scale, c.itrScale);
    EXPECT_EQ(Reg(BRASK_DMA_CTRL), c.dmaControl);
  }
  EXPECT_EQ(Reg(BRASK_DMA_SETUP1), 0x300FF6u);
  EXPECT_EQ(Reg(BRASK_DMA_SETUP2), 0x39u);
  // Map 0 is cleared to zero, while map 7 is left at 0xFFFF, the state of a map that is not in
  // use.
  EXPECT_EQ(Reg(BRASK_DGLORTMAP), 0u);
  EXPECT_EQ(Reg(BRASK_DGLORTMAP + 7), 0xFFFFu);
  EXPECT_EQ(Reg(BRASK_RSS_QUEUE_SETUP), 0u);
  // One chain from vector 255 down to 0; vector 256 ends the VFs' chains.
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN), 0u);
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN + 2), 0u);
  // Each vector links to the one below it, so 255 names 254 and vector 1 names 0.
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN + 2 * 255), 254u);
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN + 2 * 256), 0u);
  EXPECT_EQ(Reg(BRASK_INT_CTRL), 0x400u);
  // The first, a middle and the last queue stand for all 256. The first register contains the
  // queue number times eight, so queue 200 holds 1600, or 0x640, under 0x50000.
  for (const UINT32 queue : {0u, 200u, 255u}) {
    EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TXQ_REG12, queue)), queue * 8 | 0x50000);
    EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TXQCTL, queue)), 0x1007003Fu);
    EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TXQ_REG3, queue)), 0x2A20u);
    EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_RXQ_REG3, queue)), 0xA220u);
  }
  EXPECT_EQ(hw_->mac.max_queues, 128);
  EXPECT_EQ(hw_->iov.total_vfs, 64) << "the card's functions sit in an ARI hierarchy";
}

// Each step acts on the table the steps before it left.
TEST_F(PfTest, VlanTableWritesOnlyChangedWords) {
  SetUpPf();
  // A VSI's row is 128 words of 32 bits, one bit for each of the 4096 VLANs, so VSI 1 starts 128
  // words into the table.
  const UINT32 vsi1 = BRASK_VLAN_TABLE + 128;
  // Writes are counted from the machine's log because reading the table cannot tell a skipped
  // write from one that stored the same value. Log addresses are in bytes, hence the factor of 4.
  const auto tableWrites = [this] {
    size_t count = 0;
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-write")))
      count += op.bar == 0 && op.address >= BRASK_VLAN_TABLE * 4 && op.address < (BRASK_VLAN_TABLE + 65 * 128) * 4;
    return count;
  };
  // The upper half of vid counts the VLANs after the first: 40 above 30 covers 30-70, which
  // touches words 0, 1 and 2 and so takes three writes. Asking again changes no bit and writes
  // nothing. The refused rows include a range that ends at 4100, past the last VLAN.
  struct Case {
    const char* name;
    UINT32 vid;
    UINT8 vsi;
    BOOLEAN set;
    BRASK_STATUS status;
    size_t writes;
  } cases[] = {
      {"40 more from 30", 40u << 16 | 30, 1, TRUE, BRASK_SUCCESS, 3},
      {"the same again", 40u << 16 | 30, 1, TRUE, BRASK_SUCCESS, 0},
      {"clear 33", 33, 1, FALSE, BRASK_SUCCESS, 1},
      {"clear 33 again", 33, 1, FALSE, BRASK_SUCCESS, 0},
      {"4095 on VSI 64", 4095, 64, TRUE, BRASK_SUCCESS, 1},
      {"VSI 65", 5, 65, TRUE, BRASK_STATUS_BAD_PARAMETER, 0},
      {"range of 4096", 4096u << 16, 2, TRUE, BRASK_STATUS_BAD_PARAMETER, 0},
      {"VLAN 4096", 4096, 2, TRUE, BRASK_STATUS_BAD_PARAMETER, 0},
      {"range past 4095", 100u << 16 | 4000, 2, TRUE, BRASK_STATUS_BAD_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = tableWrites();
    EXPECT_EQ(brask_update_vlan(hw_, c.vid, c.vsi, c.set), c.status);
    EXPECT_EQ(tableWrites() - before, c.writes);
  }
  // VLANs 30 and 31 are the top two bits of word 0. Word 1 is full except for bit 1, VLAN 33,
  // which was cleared later. Word 2 has seven bits for 64-70, and word 3 was not reached.
  EXPECT_EQ(Reg(vsi1), 0xC0000000u);
  EXPECT_EQ(Reg(vsi1 + 1), 0xFFFFFFFDu);
  EXPECT_EQ(Reg(vsi1 + 2), 0x7Fu);
  EXPECT_EQ(Reg(vsi1 + 3), 0u);
  // VLAN 4095 is bit 31 of word 127, the last bit of VSI 64's row and of the whole table.
  EXPECT_EQ(Reg(BRASK_VLAN_TABLE + 128 * 64 + 127), 0x80000000u);
}

TEST_F(PfTest, GlortMapsDecodersAndQueueTags) {
  SetUpPf();
  ASSERT_EQ(brask_init_hw(hw_), BRASK_SUCCESS);
  // The lengths are powers of two: rss_l 2 and pc_l 1 give 4 * 2 = 8 queues to a VSI, and vsi_l 1
  // gives two VSIs. The map therefore covers 16 queues, 16-31.
  brask_dglort_cfg cfg = {.glort = 0x5000, .queue_b = 16, .vsi_b = 2, .idx = 1, .rss_l = 2,
                          .pc_l = 1, .vsi_l = 1, .queue_l = 0, .shared_l = 0, .inner_rss = 1};
  ASSERT_EQ(brask_configure_dglort_map(hw_, &cfg), BRASK_SUCCESS);
  EXPECT_EQ(Reg(BRASK_RSS_QUEUE_SETUP + 1), 0x0A104110u);
  // The lower half is the glort base and the upper half its mask. One VSI bit is left free in the
  // mask, so 0xFFFE matches both 0x5000 and 0x5001.
  EXPECT_EQ(Reg(BRASK_DGLORTMAP + 1), 0xFFFE5000u);
  // Eight queues a VSI tag, from queue 16.
  const auto tags = [this](UINT32 queue) {
    return std::pair{Reg(BRASK_QUEUE_REG(BRASK_TX_SGLORT, queue)), Reg(BRASK_QUEUE_REG(BRASK_RX_SGLORT, queue))};
  };
  EXPECT_EQ(tags(16), std::pair(0x5000u, 0x5000u));
  EXPECT_EQ(tags(23), std::pair(0x5000u, 0x5000u));
  EXPECT_EQ(tags(24), std::pair(0x5001u, 0x5001u));
  EXPECT_EQ(tags(31), std::pair(0x5001u, 0x5001u));
  // Queue 32 is the first one past the 16 covered and keeps a tag of zero.
  EXPECT_EQ(tags(32), std::pair(0u, 0u));
  // Two traffic classes on alternate queues, the rest of the control kept.
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TXQCTL, 17)), 0x1000003Fu | 1u << 7);
  // The class is written from bit 7 of the queue control. Even queues are class 0, so queue 18
  // shows no change, and queue 33 lies outside the map.
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TXQCTL, 18)), 0x1000003Fu);
  EXPECT_EQ(Reg(BRASK_QUEUE_REG(BRASK_TXQCTL, 33)), 0x1000003Fu);

  // The walks stop at the last queue.
  cfg = {};
  // An rss_l of 7 asks for 128 queues from 250, but just six exist before the end at 255.
  cfg.glort = 0x5100, cfg.queue_b = 250, cfg.idx = 2, cfg.rss_l = 7;
  // The count is taken beforehand because initialisation and the first map may already have
  // written this register. What matters is that this call adds nothing to it.
  const size_t before = WritesOf(BRASK_QUEUE_REG(BRASK_TX_SGLORT, 0));
  ASSERT_EQ(brask_configure_dglort_map(hw_, &cfg), BRASK_SUCCESS);
  EXPECT_EQ(tags(255), std::pair(0x5100u, 0x5100u));
  EXPECT_EQ(WritesOf(BRASK_QUEUE_REG(BRASK_TX_SGLORT, 0)), before) << "no wrap to queue 0";
  // Map 0 has no mask; a shared width past the word leaves none either.
  cfg = {};
  cfg.glort = 0x5200;
  ASSERT_EQ(brask_configure_dglort_map(hw_, &cfg), BRASK_SUCCESS);
  EXPECT_EQ(Reg(BRASK_DGLORTMAP), 0x5200u);
  // The widths add up to 6 + 8 + 40 = 54 bits, far more than the 16 of the mask, so no mask bit
  // remains and the register holds the bare glort. The same call also shows that vsi_l 6 and
  // queue_l 8 are still accepted.
  cfg.glort = 0x5300, cfg.idx = 3, cfg.vsi_l = 6, cfg.queue_l = 8, cfg.shared_l = 40;
  ASSERT_EQ(brask_configure_dglort_map(hw_, &cfg), BRASK_SUCCESS);
  EXPECT_EQ(Reg(BRASK_DGLORTMAP + 3), 0x5300u);

  // Each change puts one field a single step past its largest allowed value and leaves the rest
  // valid, so a refusal can be blamed on that field. The limits are 7 for idx and rss_l, 3 for
  // pc_l, 6 for vsi_l, 64 for vsi_b and 8 for queue_l.
  const std::function<void(brask_dglort_cfg&)> refused[] = {
      [](brask_dglort_cfg& c) { c.idx = 8; },    [](brask_dglort_cfg& c) { c.rss_l = 8; },
      [](brask_dglort_cfg& c) { c.pc_l = 4; },   [](brask_dglort_cfg& c) { c.vsi_l = 7; },
      [](brask_dglort_cfg& c) { c.vsi_b = 65; }, [](brask_dglort_cfg& c) { c.queue_l = 9; },
  };
  // The refused maps use index 4, which no earlier call in this test configures. An unchanged
  // count of writes shows that the checks come before the first register write.
  const size_t decoderWrites = WritesOf(BRASK_RSS_QUEUE_SETUP + 4);
  for (const auto& change : refused) {
    brask_dglort_cfg bad{};
    bad.glort = 0x5400, bad.idx = 4;
    change(bad);
    EXPECT_EQ(brask_configure_dglort_map(hw_, &bad), BRASK_STATUS_BAD_PARAMETER);
  }
  EXPECT_EQ(brask_configure_dglort_map(hw_, nullptr), BRASK_STATUS_BAD_PARAMETER);
  EXPECT_EQ(WritesOf(BRASK_RSS_QUEUE_SETUP + 4), decoderWrites);
}

TEST_F(PfTest, FaultsAndDmaMask) {
  SetUpPf();
  // The low byte of the last argument is the fault type. Bit 0x4000 marks the fault as the PF's
  // own, which reads back as function 0 whatever the bits from 8 up hold.
  model_->RecordFault(0, 16, 0x123456789AB, 0x55, 0x4000 | 0x0A00 | 0x21);
  // Without that bit, the field from bit 8 is a VF index and is reported one higher, because 0 is
  // kept for the PF: 5 becomes function 6.
  model_->RecordFault(0, 28, 0x1000, 0x66, 0x0500 | 0x07);
  struct Case {
    int block;
    BRASK_STATUS status;
    UINT64 address;
    UINT32 specinfo;
    UINT8 type;
    UINT8 func;
  } cases[] = {
      {9, BRASK_STATUS_BAD_PARAMETER, 0, 0, 0, 0},
      {8, BRASK_STATUS_BAD_PARAMETER, 0, 0, 0, 0},  // no fault recorded
      {16, BRASK_SUCCESS, 0x123456789AB, 0x55, 0x21, 0},
      {28, BRASK_SUCCESS, 0x1000, 0x66, 0x07, 6},
      {16, BRASK_STATUS_BAD_PARAMETER, 0, 0, 0, 0},  // taken already
  };
  // The rows run in order, and that matters for block 16. Reading a fault releases its record, so
  // the second request for the same block finds nothing. Failed calls must also leave the caller's
  // zeroed structure as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    brask_fault fault{};
    EXPECT_EQ(brask_get_fault(hw_, c.block, &fault), c.status);
    EXPECT_EQ(fault.address, c.address);
    EXPECT_EQ(fault.specinfo, c.specinfo);
    EXPECT_EQ(fault.type, c.type);
    EXPECT_EQ(fault.func, c.func);
  }
  // The register takes the upper 32 bits of the mask, and 0x1FFFFFFFFF >> 32 is 0x1F.
  brask_set_dma_mask(hw_, 0x0000001FFFFFFFFF);
  EXPECT_EQ(Reg(BRASK_DMA_MASK_HIGH), 0x1Fu);
}

TEST_F(PfTest, InterruptModeratorChainsFromTheHighestVectorInUse) {
  SetUpPf();
  model_->SetVectorInUse(0, 200, true);
  model_->SetVectorInUse(0, 120, true);
  // Vector 300 is the highest in use, but the PF's vectors end at 255. The search has to start
  // below the VFs' range and settle on 200.
  model_->SetVectorInUse(0, 300, true);  // a VF's vector
  hw_->mac.ops.update_int_moderator(hw_);
  // The PF's highest vector goes into the link of vector 256, where the VFs' chains end. With no
  // VFs present, vector 0 enters the chain there directly, so it gets the same value.
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN + 2 * 256), 200u);
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN), 200u);
  EXPECT_EQ(Reg(BRASK_INT_CTRL), 0x400u);
  // With VFs, vector chain 0 belongs to the last VF's pool.
  hw_->iov.num_vfs = 2;
  // Taking 200 out of use makes 120 the highest, so the next update has something new to write.
  model_->SetVectorInUse(0, 200, false);
  hw_->mac.ops.update_int_moderator(hw_);
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN + 2 * 256), 120u);
  // The old 200 is still in vector 0's link. With VFs present this update leaves that link alone,
  // as overwriting it would cut the VFs' chains out.
  EXPECT_EQ(Reg(BRASK_ITR_CHAIN), 200u);
}

TEST_F(PfTest, RequestsToTheSwitchManager) {
  SetUpPf();
  // In a request the address is split: the last four bytes form one word, 0x3A102030, and the
  // first two form the low half of the next, under the VLAN.
  const UINT8 unicast[6] = {0x02, 0x1F, 0x3A, 0x10, 0x20, 0x30};
  const UINT8 multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const UINT8 zero[6] = {};
  // Each entry is a call, its status and the exact messages it should queue. Disabling a port
  // first sets mode 3 and then sends the disable. A count of zero ports succeeds without a message
  // even for a glort outside the map, so the count is looked at before the glort. In the unicast
  // delete, bit 15 of the VLAN is dropped, leaving 100 = 0x64, and 0x015A is action 1 with the
  // flags 0x5A.
  pftest::ExpectRequests({
      {"xcast mode 2", [&] { return brask_update_xcast_mode_pf(hw_, 0x5003, 2); }, BRASK_SUCCESS,
       {{0x10001 | 8u << 20, 2u | 4u << 20, 0x25003}}},
      {"xcast mode 4", [&] { return brask_update_xcast_mode_pf(hw_, 0x5003, 4); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"xcast outside the map", [&] { return brask_update_xcast_mode_pf(hw_, 0x6003, 1); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"enable 4 ports", [&] { return brask_update_lport_state_pf(hw_, 0x5010, 4, TRUE); }, BRASK_SUCCESS,
       {{0x10200 | 8u << 20, 12u | 4u << 20, 0x45010}}},
      {"disable a port", [&] { return brask_update_lport_state_pf(hw_, 0x5010, 1, FALSE); }, BRASK_SUCCESS,
       {{0x10001 | 8u << 20, 2u | 4u << 20, 0x35010}, {0x10201 | 8u << 20, 12u | 4u << 20, 0x15010}}},
      {"no ports", [&] { return brask_update_lport_state_pf(hw_, 0x6010, 0, TRUE); }, BRASK_SUCCESS, {}},
      {"ports outside the map", [&] { return brask_update_lport_state_pf(hw_, 0x6010, 1, TRUE); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"unicast delete", [&] { return brask_update_uc_addr(hw_, 0x5004, unicast, 0x8000 | 100, FALSE, 0x5A); },
       BRASK_SUCCESS, {{0x10002 | 16u << 20, 3u | 12u << 20, 0x3A102030, 0x0064021F, 0x015A5004}}},
      {"multicast add", [&] { return brask_update_mc_addr(hw_, 0x5004, multicast, 7, TRUE); }, BRASK_SUCCESS,
       {{0x10002 | 16u << 20, 3u | 12u << 20, 0x5E000001, 0x00070100, 0x00005004}}},
      {"unicast multicast", [&] { return brask_update_uc_addr(hw_, 0x5004, multicast, 7, TRUE, 0); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"unicast zero", [&] { return brask_update_uc_addr(hw_, 0x5004, zero, 7, TRUE, 0); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"multicast unicast", [&] { return brask_update_mc_addr(hw_, 0x5004, unicast, 7, TRUE); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"VLAN 4096", [&] { return brask_update_uc_addr(hw_, 0x5004, unicast, 4096, TRUE, 0); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"address outside the map", [&] { return brask_update_mc_addr(hw_, 0x4004, multicast, 7, TRUE); },
       BRASK_STATUS_BAD_PARAMETER, {}},
  }, &hw_->mbx);
}

// The switch manager's answers, delivered as the mailbox would.
TEST_F(PfTest, AnswersOfTheSwitchManager) {
  SetUpPf();
  // The two extra words are the message header and the attribute header. A single word is sent as
  // a plain value and a longer payload as a little-endian structure, matching how the handlers
  // read them.
  const auto deliver = [this](UINT16 id, UINT16 attr, std::vector<UINT32> payload) {
    std::vector<UINT32> msg(2 + payload.size());
    brask_tlv_msg_init(msg.data(), id);
    if (payload.size() == 1)
      brask_tlv_attr_put_value(msg.data(), attr, payload[0], 4);
    else
      brask_tlv_attr_put_le_struct(msg.data(), attr, payload.data(), static_cast<UINT32>(payload.size() * 4));
    return brask_tlv_msg_parse(hw_, msg.data(), &hw_->mbx, brask_msg_data_pf);
  };
  // The upper half is the mask and the lower half the base. The mask must be one unbroken run of
  // ones from bit 15 down, and the base may have no bits outside it: 0x7001 under 0xFF00 has bit 0
  // left over.
  struct MapCase {
    UINT32 map;
    BRASK_STATUS status;
  } maps[] = {
      {0x00FF7000, BRASK_STATUS_BAD_PARAMETER},  // mask 0x00FF: not up to bit 15
      {0xF0F07000, BRASK_STATUS_BAD_PARAMETER},  // not one run
      {0x00007000, BRASK_STATUS_BAD_PARAMETER},  // no mask
      {0xFF007001, BRASK_STATUS_BAD_PARAMETER},  // base outside the mask
      {0xFF007000, BRASK_SUCCESS},
      {0xFFFF1234, BRASK_SUCCESS},
  };
  for (const MapCase& c : maps) {
    // Resetting the map for each row makes a refusal visible: the value must still be
    // BRASK_DGLORTMAP_NONE and not the map from an earlier row.
    hw_->mac.dglort_map = BRASK_DGLORTMAP_NONE;
    EXPECT_EQ(deliver(0x0100, 1, {c.map}), c.status) << std::hex << c.map;
    EXPECT_EQ(hw_->mac.dglort_map, c.status == BRASK_SUCCESS ? c.map : BRASK_DGLORTMAP_NONE);
  }

  // The rows above leave a map at 0x1234, which would not contain the 0x5001 used next. The
  // handler checks the glort against the current map, so the usual one has to be put back.
  hw_->mac.dglort_map = pftest::kGlortMap;
  // The VLAN is above the glort. The second row names a glort outside the map, and the third asks
  // for VLAN 0x1000 = 4096, one past the last. Both must leave the 300 accepted by the first row.
  struct PvidCase {
    UINT32 value;
    BRASK_STATUS status;
    UINT16 vid;
  } pvids[] = {
      {300u << 16 | 0x5001, BRASK_SUCCESS, 300},
      {400u << 16 | 0x6001, BRASK_STATUS_BAD_PARAMETER, 300},
      {0x10000000u | 0x5001, BRASK_STATUS_BAD_PARAMETER, 300},
  };
  for (const PvidCase& c : pvids) {
    EXPECT_EQ(deliver(0x0400, 13, {c.value}), c.status) << std::hex << c.value;
    EXPECT_EQ(hw_->mac.default_vid, c.vid);
  }

  // These four IDs share one handler, which copies seven words: the status, then a used and
  // available pair each for mac, nexthop and ffu. Payload 5, 1, 2, 3, 4, 5, 6 therefore puts 4 in
  // nexthop.avail and 6 in ffu.avail. The record is cleared each time so that no ID can pass on
  // the previous one's result.
  for (const UINT16 id : {0x0001, 0x0002, 0x0200, 0x0201}) {
    hw_->swapi = {};
    EXPECT_EQ(deliver(id, 0, {5, 1, 2, 3, 4, 5, 6}), BRASK_SUCCESS) << id;
    EXPECT_EQ(hw_->swapi.status, 5u);
    EXPECT_EQ(hw_->swapi.mac.used, 1u);
    EXPECT_EQ(hw_->swapi.nexthop.avail, 4u);
    EXPECT_EQ(hw_->swapi.ffu.avail, 6u);
  }
}

// An FPGA has no switch manager: the PF places the map answer itself.
TEST_F(PfTest, FpgaImitatesTheLportMapAnswer) {
  hwxsim::SwitchHostConfig config;
  config.fpga = true;
  Build(config);
  brask_hw* hw = &Shared(Open(0));
  ASSERT_TRUE(hw->fpga);
  ASSERT_EQ(hw->mbx.ops.connect(hw, &hw->mbx), BRASK_SUCCESS);
  // The mailbox needs several rounds of processing before its connection is open, and the test
  // checks that state before it asks for the map.
  for (int step = 0; step < 3; ++step) hw->mbx.ops.process(hw, &hw->mbx);
  ASSERT_EQ(hw->mbx.state, BRASK_STATE_OPEN);
  ASSERT_EQ(hw->mac.ops.request_lport_map(hw), BRASK_SUCCESS);
  EXPECT_EQ(brask_read_reg(hw, BRASK_SM_MBX_MEM ^ BRASK_SM_MBX_MEM_LEN) & 0xFFF, 4u);
  // The answer was placed in mailbox memory by the request itself. It takes effect only when this
  // pass reads it and hands it to the usual map handler, which sets 0xFF007000: mask 0xFF00 over
  // base 0x7000.
  hw->mbx.ops.process(hw, &hw->mbx);
  EXPECT_EQ(hw->mac.dglort_map, 0xFF007000u);
}

}  // namespace brask_pf
