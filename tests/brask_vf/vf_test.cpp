// The switch-host virtual function on the simulated card: its queues as the
// physical function's maps give them, its requests to the physical function
// (kept instead of sent) and its handlers of the answers.
#include <functional>

#include "../brask_pf/pftest.h"
#include "module6/brask_vf.h"

namespace brask_vf {

using pftest::Capture;
using pftest::sent;
using pftest::SentOn;

// SetUp writes the same six bytes again in function 1's configuration, so the two must be changed
// together. Bit 0 of the first byte is clear, which makes this a unicast address; the request
// table relies on that both where it is accepted and where the multicast call refuses it.
constexpr UINT8 kVfMac[6] = {0x02, 0x1F, 0x3A, 0x0A, 0x0B, 0x0C};

// A physical function (function 0) with two VFs in 16 pools (8 queues a
// pool: VF 0's are 240-247), VF 0 reset by it; function 1 is VF 0.
class VfTest : public brasktest::BraskTest {
 protected:
  // The order matters: the physical function is initialised first, then shares out its pools, then
  // resets the VF, which hands over the address and VLAN. The VF is only opened here, so a test
  // that needs its queue count or address calls brask_init_hw or brask_read_mac_addr itself.
  void SetUp() override {
    Build(brasktest::WithFunctions({{}, {.device = HWX_SWITCH_HOST_VF_DEVICE_ID, .mac = {0x02, 0x1F, 0x3A, 0x0A, 0x0B, 0x0C}},
                                    {.device = HWX_SWITCH_HOST_VF_DEVICE_ID}}));
    pf_ = &Shared(Open(0));
    vf_ = &Shared(Open(1));
    // 21 differs from the 33 given to the VF below, so a test that reads 33 back knows that the
    // VF's own VLAN was used and not the physical function's.
    pf_->mac.default_vid = 21;
    ASSERT_EQ(brask_init_hw(pf_), BRASK_SUCCESS);
    // Set after the physical function's initialisation and before the VF's reset. The VF is
    // expected to find the same 3 when it initialises itself.
    pf_->mac.itr_scale = 3;
    ASSERT_EQ(pf_->iov.ops.assign_resources(pf_, 2, 16), BRASK_SUCCESS);
    // Value-initialised, so vf_idx and vsi are 0 and the reset is that of VF 0. The record ends
    // with SetUp; what the tests look at later is the state of the card.
    brask_vf_info info{};
    std::copy(kVfMac, kVfMac + 6, info.mac);
    info.sw_vid = 33;
    ASSERT_EQ(pf_->iov.ops.reset_resources(pf_, &info), BRASK_SUCCESS);
    // The list is declared outside the fixture and outlives a test, so it is emptied before the
    // test body starts.
    sent.clear();
  }
  // Takes the physical function's queue number, not the VF's. The VF's queue n is 240 + n here, so
  // its queue 2 is reached as 242, through function 0's registers.
  UINT32 PfQueue(UINT32 reg, UINT32 queue) { return BRASK_QUEUE_REG(reg, queue); }

  brask_hw* pf_ = nullptr;
  brask_hw* vf_ = nullptr;
};

// The first part initialises an undisturbed pool and gets all 8 queues. The table then changes the
// card through the physical function's registers and initialises the same VF again for each row.
TEST_F(VfTest, InitialisationCountsTheQueuesOfItsPool) {
  ASSERT_EQ(brask_init_hw(vf_), BRASK_SUCCESS);
  EXPECT_EQ(vf_->mac.max_queues, 8);
  EXPECT_EQ(vf_->mac.default_vid, 33);
  EXPECT_EQ(vf_->mac.itr_scale, 3);
  ASSERT_EQ(brask_read_mac_addr(vf_), BRASK_SUCCESS);
  EXPECT_TRUE(std::equal(kVfMac, kVfMac + 6, vf_->mac.perm_addr));

  struct Case {
    const char* name;
    std::function<void()> change;
    BRASK_STATUS status;
    UINT16 queues;
  } cases[] = {
      {"queue 3 shares queue 0's cache location",
       [&] { model_->Poke(0, PfQueue(BRASK_TXQ_REG12, 243), model_->Peek(0, PfQueue(BRASK_TXQ_REG12, 240))); },
       BRASK_SUCCESS, 3},
      {"queue 1 stays on",
       [&] {
         // 241 is the VF's queue 1. It has to be switched on first, as a queue that is already off
         // would leave nothing to wait for; the next line then keeps it on.
         model_->Poke(0, PfQueue(BRASK_TXDCTL, 241), BRASK_TXDCTL_ENABLE);
         model_->SetQueueStuck(241, true);
       },
       BRASK_STATUS_QUEUES_PENDING, 0},
      {"queue 0 given to the PF", [&] { model_->Poke(0, BRASK_TX_QUEUE_MAP, 0); }, BRASK_STATUS_NO_QUEUES, 0},
  };
  // The changes are not undone, so the order of the rows counts. Queue 241 is still stuck in the
  // last row, yet the answer is NO_QUEUES and not QUEUES_PENDING: the missing queue 0 is noticed
  // before the wait for queues to stop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // A value no row expects, so the 0 of the failing rows must have been written by the
    // initialisation itself.
    vf_->mac.max_queues = 99;
    EXPECT_EQ(brask_init_hw(vf_), c.status);
    EXPECT_EQ(vf_->mac.max_queues, c.queues);
  }
}

TEST_F(VfTest, StatisticsOfItsOwnQueues) {
  ASSERT_EQ(brask_init_hw(vf_), BRASK_SUCCESS);
  brask_hw_stats stats{};
  // Binding comes before the counters are written, so the values below count as growth since the
  // binding: 5 packets and 640 bytes on queue 242 appear as 5 and 640 in q[2].
  brask_rebind_hw_stats(vf_, &stats);
  model_->Poke(0, PfQueue(BRASK_QPTC, 242), 5);
  model_->Poke(0, PfQueue(BRASK_QBTC, 242), 640);
  model_->Poke(0, PfQueue(BRASK_QPRC, 247), 2);
  brask_update_hw_stats(vf_, &stats);
  EXPECT_EQ(stats.q[2].tx_packets.count, 5u);
  EXPECT_EQ(stats.q[2].tx_bytes.count, 640u);
  EXPECT_EQ(stats.q[7].rx_packets.count, 2u);
  // The pool has 8 queues, so the update stops after q[7]. q[8] keeps the zero from the
  // initialisation of stats.
  EXPECT_EQ(stats.q[8].rx_packets.base_h, 0u) << "no ninth queue";
}

// Each row names a call, its status and the messages it must leave. The rows share one VF and run
// in order: the unknown address passes only while the permanent address is still zero, and the row
// that reads the permanent one is what makes the same call fail two rows further on.
TEST_F(VfTest, RequestsToThePhysicalFunction) {
  // Requests end in the capture function instead of the mailbox, so no connection has to be opened
  // for this test.
  vf_->mbx.ops.enqueue_tx = Capture;
  // With an all-zero permanent address the VF has none of its own to insist on, which the row with
  // the unknown address needs.
  std::fill(std::begin(vf_->mac.perm_addr), std::end(vf_->mac.perm_addr), 0);
  const UINT8 other[6] = {0x02, 0x1F, 0x3A, 0x0A, 0x0B, 0x0D};
  const UINT8 group[6] = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
  const UINT8 zero[6] = {};
  // Builds the expected message for one address filter. The address is packed low byte first over
  // two words and the VLAN takes the upper half of the second: for `other` and VLAN 7 the words
  // are 0x0A3A1F02 and 0x00070D0B. A removal carries 0x8000 in the VLAN, as in 0x8007.
  const auto macVlan = [](UINT32 attr, const UINT8* mac, UINT32 vlan) {
    // The two lengths differ on purpose: the attribute states its 6 address bytes, while the
    // message counts the attribute's header word and the two value words, 4 + 8 = 12 bytes.
    return std::vector<UINT32>{0x10002 | 12u << 20, attr | 6u << 20,
                               UINT32{mac[0]} | UINT32{mac[1]} << 8 | UINT32{mac[2]} << 16 | UINT32{mac[3]} << 24,
                               UINT32{mac[4]} | UINT32{mac[5]} << 8 | vlan << 16};
  };
  // VLAN numbers have 12 bits, so 4096 is the first one refused. A range holds its length in the
  // upper half: 5 << 16 | 100 is sent as 0x00058064 when cleared, where 0x8000 marks the clearing.
  // Bit 28 is bit 12 of that upper half and is refused for the same reason. The port number 0x5001
  // appears in neither port message.
  pftest::ExpectRequests({
      {"VLAN 100", [&] { return brask_update_vlan(vf_, 100, 0, TRUE); }, BRASK_SUCCESS,
       {{0x10002 | 8u << 20, 0u | 4u << 20, 100}}},
      {"clear a range", [&] { return brask_update_vlan(vf_, 5u << 16 | 100, 0, FALSE); }, BRASK_SUCCESS,
       {{0x10002 | 8u << 20, 0u | 4u << 20, 5u << 16 | 0x8000 | 100}}},
      {"VSI 1", [&] { return brask_update_vlan(vf_, 100, 1, TRUE); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"VLAN bit 12", [&] { return brask_update_vlan(vf_, 0x1000, 0, TRUE); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"range bit 28", [&] { return brask_update_vlan(vf_, 0x10000000, 0, TRUE); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"unknown address allowed", [&] { return brask_update_uc_addr(vf_, 0, other, 7, TRUE, 0); }, BRASK_SUCCESS,
       {macVlan(2, other, 7)}},
      {"read the permanent one", [&] { return brask_read_mac_addr(vf_); }, BRASK_SUCCESS, {}},
      {"another address refused", [&] { return brask_update_uc_addr(vf_, 0, other, 7, TRUE, 0); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"the permanent one removed", [&] { return brask_update_uc_addr(vf_, 0, kVfMac, 7, FALSE, 0); },
       BRASK_SUCCESS, {macVlan(2, kVfMac, 0x8007)}},
      {"unicast VLAN 4096", [&] { return brask_update_uc_addr(vf_, 0, kVfMac, 4096, TRUE, 0); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"unicast group", [&] { return brask_update_uc_addr(vf_, 0, group, 7, TRUE, 0); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"unicast zero", [&] { return brask_update_uc_addr(vf_, 0, zero, 7, TRUE, 0); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"multicast", [&] { return brask_update_mc_addr(vf_, 0, group, 9, TRUE); }, BRASK_SUCCESS,
       {macVlan(4, group, 9)}},
      {"multicast unicast", [&] { return brask_update_mc_addr(vf_, 0, kVfMac, 9, TRUE); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"multicast VLAN 4096", [&] { return brask_update_mc_addr(vf_, 0, group, 4096, TRUE); },
       BRASK_STATUS_BAD_PARAMETER, {}},
      {"mode 2", [&] { return vf_->mac.ops.update_xcast_mode(vf_, 0, 2); }, BRASK_SUCCESS,
       {{0x10003 | 8u << 20, 1u | 1u << 20, 2}}},
      {"mode 4", [&] { return vf_->mac.ops.update_xcast_mode(vf_, 0, 4); }, BRASK_STATUS_BAD_PARAMETER, {}},
      {"port off", [&] { return vf_->mac.ops.update_lport_state(vf_, 0x5001, 1, FALSE); }, BRASK_SUCCESS,
       {{0x10003 | 4u << 20, 0}}},
      {"port on", [&] { return vf_->mac.ops.update_lport_state(vf_, 0x5001, 1, TRUE); }, BRASK_SUCCESS, {{0x10003}}},
      {"interrupts", [&] { vf_->mac.ops.update_int_moderator(vf_); return BRASK_SUCCESS; }, BRASK_SUCCESS,
       {{0x10001}}},
  }, &vf_->mbx);
  // Starts from an answered port, so that the NONE checked below is a change made by the new
  // request.
  vf_->mac.dglort_map = BRASK_DGLORTMAP_ZERO;
  ASSERT_EQ(vf_->mac.ops.update_lport_state(vf_, 0, 1, TRUE), BRASK_SUCCESS);
  EXPECT_EQ(vf_->mac.dglort_map, BRASK_DGLORTMAP_NONE) << "no map until the PF answers";
}

TEST_F(VfTest, AnswersOfThePhysicalFunction) {
  // Builds a message with the given id, lets the caller add attributes and runs it through the
  // VF's handler table, as if it had come from the mailbox. Eight words are enough: the largest
  // message here takes four, a header, an attribute header and two value words.
  const auto deliver = [this](UINT16 id, const std::function<void(UINT32*)>& attrs) {
    UINT32 msg[8];
    brask_tlv_msg_init(msg, id);
    attrs(msg);
    return brask_tlv_msg_parse(vf_, msg, &vf_->mbx, brask_msg_data_vf);
  };
  const UINT8 mac[6] = {0x02, 0x66, 0x55, 0x44, 0x33, 0x22};
  // The low 12 bits become the default VLAN and bit 15 the override: 0x8005 gives 5 with override,
  // and 0x9FFF gives 0xFFF, its bit 12 being dropped.
  struct Case {
    UINT16 vlan;
    UINT16 vid;
    BOOLEAN override;
  } cases[] = {{0x8005, 5, TRUE}, {0x0007, 7, FALSE}, {0x9FFF, 0xFFF, TRUE}};
  for (const Case& c : cases) {
    EXPECT_EQ(deliver(2, [&](UINT32* msg) { brask_tlv_attr_put_mac_vlan(msg, 3, mac, c.vlan); }), BRASK_SUCCESS);
    EXPECT_TRUE(std::equal(mac, mac + 6, vf_->mac.perm_addr));
    EXPECT_EQ(vf_->mac.default_vid, c.vid);
    EXPECT_EQ(vf_->mac.vlan_override, c.override);
  }
  EXPECT_EQ(deliver(2, [&](UINT32* msg) { brask_tlv_attr_put_mac_vlan(msg, 2, mac, 1); }), BRASK_STATUS_BAD_PARAMETER)
      << "no default address in the answer";

  // The order of the two answers matters: the first, with attribute 2, sets the map to ZERO, so
  // the NONE after the empty message is seen to be a change.
  EXPECT_EQ(deliver(3, [](UINT32* msg) { brask_tlv_attr_put_bool(msg, 2); }), BRASK_SUCCESS);
  EXPECT_EQ(vf_->mac.dglort_map, BRASK_DGLORTMAP_ZERO);
  EXPECT_EQ(deliver(3, [](UINT32*) {}), BRASK_SUCCESS);
  EXPECT_EQ(vf_->mac.dglort_map, BRASK_DGLORTMAP_NONE);

  // The VF accepts a zeroed configuration; what it checks here is that there is one at all.
  brask_dglort_cfg cfg{};
  EXPECT_EQ(brask_configure_dglort_map(vf_, &cfg), BRASK_SUCCESS);
  EXPECT_EQ(brask_configure_dglort_map(vf_, nullptr), BRASK_STATUS_BAD_PARAMETER);
}

}  // namespace brask_vf
