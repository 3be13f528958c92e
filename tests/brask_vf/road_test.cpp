// One virtual function's road on the simulated card, every message over the
// real mailboxes: the physical function takes its port map from the switch
// manager, sets up four VFs, resets VF 1 and gives it a port, a MAC address
// and a VLAN; the VF adapter finds its queues and address, asks for its port,
// mode 2 and a multicast filter; the switch manager moves the port's VLAN;
// the PF's port reset ends it.
#include <algorithm>

#include "../brask_adapter/brasktest.h"
#include "hwxsim/machine.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_mbx.h"
#include "module6/brask_pf.h"
#include "module6/brask_regs.h"
#include "module6/brask_tlv.h"
#include "module6/brask_vf.h"

namespace brask_road {

constexpr UINT8 kMac[6] = {0x02, 0x1F, 0x3A, 0x77, 0x88, 0x99};
constexpr UINT8 kGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x42};

class RoadTest : public brasktest::BraskTest {
 protected:
  // Steps every mailbox on the way a few times.
  void Pump(int rounds = 4) {
    for (int round = 0; round < rounds; ++round) {
      pf_->mbx.ops.process(pf_, &pf_->mbx);
      vfs_[1].mbx.ops.process(pf_, &vfs_[1].mbx);
      vf_->mbx.ops.process(vf_, &vf_->mbx);
    }
  }
  // The switch manager's messages from the PF after the map request: id and
  // the glort they name.
  std::vector<std::pair<UINT32, UINT32>> Taken() {
    std::vector<std::pair<UINT32, UINT32>> taken;
    for (const std::vector<UINT32>& msg : model_->switchManager(0)->taken()) {
      const UINT32 id = msg[0] & 0xFFFF;
      if (id == BRASK_PF_MSG_ID_LPORT_MAP) continue;
      const UINT32 glort = id == BRASK_PF_MSG_ID_MAC_UPDATE ? msg[4] & 0xFFFF : msg[2] & 0xFFFF;
      taken.emplace_back(id, glort);
    }
    return taken;
  }

  brask_hw* pf_ = nullptr;
  brask_hw* vf_ = nullptr;
  brask_vf_info vfs_[4] = {};
};

TEST_F(RoadTest, OneVirtualFunctionFromResetToPortReset) {
  hwxsim::SwitchHostConfig config = brasktest::WithFunctions(
      {{}, {.device = HWX_SWITCH_HOST_VF_DEVICE_ID}, {.device = HWX_SWITCH_HOST_VF_DEVICE_ID}});
  config.switchManager = hwxsim::SwitchManagerSettings{.glortMap = 0xFF005000};
  Build(config);
  pf_ = &Shared(Open(0));
  vf_ = &Shared(Open(2));  // the card's second VF: VF 1

  // The PF: its map from the switch manager, four VFs in eight pools.
  ASSERT_EQ(brask_init_hw(pf_), BRASK_SUCCESS);
  ASSERT_EQ(pf_->mbx.ops.connect(pf_, &pf_->mbx), BRASK_SUCCESS);
  for (int step = 0; step < 4 && pf_->mbx.state != BRASK_STATE_OPEN; ++step) pf_->mbx.ops.process(pf_, &pf_->mbx);
  ASSERT_EQ(pf_->mac.ops.request_lport_map(pf_), BRASK_SUCCESS);
  for (int step = 0; step < 4 && pf_->mac.dglort_map == BRASK_DGLORTMAP_NONE; ++step)
    pf_->mbx.ops.process(pf_, &pf_->mbx);
  ASSERT_EQ(pf_->mac.dglort_map, 0xFF005000u);
  ASSERT_EQ(pf_->iov.ops.assign_resources(pf_, 4, 8), BRASK_SUCCESS);
  for (UINT8 vf = 0; vf < 4; ++vf) {
    vfs_[vf].vf_idx = vf;
    vfs_[vf].vsi = vf;
  }

  // VF 1: reset with its address, a port allowing modes 0 and 2, its
  // mailbox opened, and the default address and VLAN.
  brask_vf_info& info = vfs_[1];
  std::copy(kMac, kMac + 6, info.mac);
  info.sw_vid = 44;
  ASSERT_EQ(pf_->iov.ops.reset_resources(pf_, &info), BRASK_SUCCESS);
  ASSERT_EQ(pf_->iov.ops.set_lport(pf_, &info, 1, 0x05), BRASK_SUCCESS);
  ASSERT_EQ(info.glort, 0x5001);
  ASSERT_EQ(brask_pfvf_mbx_init(pf_, &info.mbx, brask_iov_msg_data_pf, 1), BRASK_SUCCESS);
  ASSERT_EQ(info.mbx.ops.connect(pf_, &info.mbx), BRASK_SUCCESS);
  ASSERT_EQ(vf_->mbx.ops.connect(vf_, &vf_->mbx), BRASK_SUCCESS);
  Pump();
  ASSERT_EQ(info.mbx.state, BRASK_STATE_OPEN);
  ASSERT_EQ(vf_->mbx.state, BRASK_STATE_OPEN);
  ASSERT_EQ(pf_->iov.ops.assign_default_mac_vlan(pf_, &info), BRASK_SUCCESS);

  // The VF adapter: its pool of 16 queues, the address in its base
  // registers, then the PF's default address and VLAN.
  ASSERT_EQ(brask_init_hw(vf_), BRASK_SUCCESS);
  EXPECT_EQ(vf_->mac.max_queues, 16);
  EXPECT_EQ(vf_->mac.default_vid, 44);
  ASSERT_EQ(brask_read_mac_addr(vf_), BRASK_SUCCESS);
  EXPECT_TRUE(std::equal(kMac, kMac + 6, vf_->mac.addr));
  std::fill(std::begin(vf_->mac.perm_addr), std::end(vf_->mac.perm_addr), 0);
  Pump();
  EXPECT_TRUE(std::equal(kMac, kMac + 6, vf_->mac.perm_addr));
  EXPECT_EQ(vf_->mac.default_vid, 44);
  EXPECT_FALSE(vf_->mac.vlan_override);

  // Its port, mode 2 and a multicast filter.
  ASSERT_EQ(vf_->mac.ops.update_lport_state(vf_, 0, 1, TRUE), BRASK_SUCCESS);
  EXPECT_EQ(vf_->mac.dglort_map, BRASK_DGLORTMAP_NONE);
  Pump();
  EXPECT_EQ(vf_->mac.dglort_map, BRASK_DGLORTMAP_ZERO) << "the PF's ready answer";
  ASSERT_EQ(vf_->mac.ops.update_xcast_mode(vf_, 0, 2), BRASK_SUCCESS);
  Pump();
  ASSERT_EQ(brask_update_mc_addr(vf_, 0, kGroup, 0, TRUE), BRASK_SUCCESS);
  Pump();
  EXPECT_EQ(info.vf_flags, 0x4D);
  EXPECT_EQ(vf_->mbx.rx_parse_err, 0u);
  EXPECT_EQ(info.mbx.rx_parse_err, 0u);
  const std::vector<std::pair<UINT32, UINT32>> opened = {
      {BRASK_PF_MSG_ID_LPORT_CREATE, 0x5001}, {BRASK_PF_MSG_ID_XCAST_MODES, 0x5001}, {BRASK_PF_MSG_ID_MAC_UPDATE, 0x5001}};
  EXPECT_EQ(Taken(), opened);
  EXPECT_EQ(model_->switchManager(0)->taken()[3][3] >> 16, 44u) << "the filter under the VF's VLAN";
  EXPECT_EQ(machine_.log().Select(hwxsim::OperationKind("mailbox-message")).size(), 4u) << "with the map request";
  EXPECT_EQ(pf_->mbx.rx_parse_err, 0u) << "the manager's error records were taken";

  // The switch manager moves the port's VLAN.
  model_->switchManager(0)->Send({0x10400 | 8u << 20, 13u | 4u << 20, 300u << 16 | 0x5001});
  Pump();
  EXPECT_EQ(pf_->mac.default_vid, 300);

  // The PF resets the VF's port: disabled on the switch, the VF told.
  pf_->iov.ops.reset_lport(pf_, &info);
  Pump();
  std::vector<std::pair<UINT32, UINT32>> closed = opened;
  closed.insert(closed.end(), {{BRASK_PF_MSG_ID_XCAST_MODES, 0x5001}, {BRASK_PF_MSG_ID_LPORT_DELETE, 0x5001}});
  EXPECT_EQ(Taken(), closed);
  EXPECT_EQ(info.vf_flags, 0);
  EXPECT_EQ(vf_->mac.dglort_map, BRASK_DGLORTMAP_NONE);
}

}  // namespace brask_road
