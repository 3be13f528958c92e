// The switch-host shared code on an opened endpoint: the MAC-type decision,
// queue disable with its one budget, counters of 48 bits and owner tags,
// MSI-X and bus information, resets, MAC addresses and the host state.
#include <gtest/gtest.h>

#include "brasktest.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_pf.h"
#include "module6/brask_vf.h"

namespace brask_shared {

using brasktest::BraskTest;
using hwxsim::SwitchHostModel;

// Calls the shared code directly, mostly on the hw structure of an opened adapter, and checks its
// statuses, its register accesses and the state it leaves in hw. The register constants are word
// indexes for queue 0; queue n lies 64 * n words further, and the access log wants them times 4,
// as bytes. Faults such as a stuck queue or a reset that does not finish are switched on in the
// model and last until switched off, so a test has to lift one before it checks the next
// behaviour.
constexpr UINT32 kTxdctl = 0x8006;
constexpr UINT32 kRxqctl = 0x4006;

class BraskShared : public BraskTest {};

TEST_F(BraskShared, UnknownDeviceIsNoFamilyMember) {
  // A zeroed structure without any card behind it: the MAC type is decided from the two ids alone,
  // and no operation is filled in.
  brask_hw hw{};
  hw.vendor_id = HWX_MAKER_VENDOR_ID;
  hw.device_id = 0x7B05;
  EXPECT_EQ(brask_set_mac_type(&hw), BRASK_STATUS_UNSUPPORTED_DEVICE);
  EXPECT_EQ(hw.mac.type, brask_mac_unknown);
  EXPECT_EQ(brask_init_shared_code(&hw), BRASK_STATUS_UNSUPPORTED_DEVICE);
  // Now the vendor is the foreign part; a device id counts only together with the maker's vendor
  // id.
  hw.vendor_id = 0x8086;
  hw.device_id = 0x7B00;
  EXPECT_EQ(brask_set_mac_type(&hw), BRASK_STATUS_UNSUPPORTED_DEVICE);
  EXPECT_EQ(brask_reset_hw(&hw), BRASK_OP_NOT_AVAILABLE) << "empty slots answer so";
  EXPECT_TRUE(brask_is_slot_appropriate(&hw));
}

TEST_F(BraskShared, QueueDisableSharesOneBudgetOfPolls) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  brask_hw& hw = Shared(handle);

  machine_.log().Clear();
  const uint64_t before = machine_.clock().Now();
  // With no queues there is no register access, yet the call still lets at least 1,000 clock units
  // pass.
  EXPECT_EQ(brask_disable_queues_generic(&hw, 0), BRASK_SUCCESS);
  EXPECT_GE(machine_.clock().Now() - before, 1000u);
  EXPECT_TRUE(machine_.log().Select(hwxsim::OperationKind("mmio-write")).empty());
  EXPECT_EQ(ReadsOf(0, kTxdctl * 4), 0u);

  // 0x4000 is the transmit enable bit; together with the stuck setting it stays on however often
  // the code clears it.
  model_->Poke(0, kTxdctl, 0x4000);
  model_->SetQueueStuck(0, true);
  // One queue and 128 queues must cost the same number of reads at queue 0, which shows that the
  // polls are not counted anew for each queue.
  for (const UINT16 queues : {UINT16{1}, UINT16{128}}) {
    machine_.log().Clear();
    EXPECT_EQ(brask_disable_queues_generic(&hw, queues), BRASK_STATUS_QUEUES_PENDING) << queues;
    // One read to clear the enable, then 1,000 polls of the queue that stays on.
    EXPECT_EQ(ReadsOf(0, kTxdctl * 4), 1001u) << queues;
  }
  // Queue 0 has to be let go first, or it would take polls from the shared budget and queue 100
  // could not reach its full 1,000.
  model_->SetQueueStuck(0, false);
  model_->Poke(0, kTxdctl + 64 * 100, 0x4000);
  model_->SetQueueStuck(100, true);
  machine_.log().Clear();
  EXPECT_EQ(brask_disable_queues_generic(&hw, 128), BRASK_STATUS_QUEUES_PENDING);
  EXPECT_EQ(ReadsOf(0, (kTxdctl + 64 * 100) * 4), 1001u);
  EXPECT_FALSE(hw.mac.tx_ready);
}

TEST_F(BraskShared, CountersOf48BitsFollowTheHighWordAndWrap) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  brask_hw& hw = Shared(handle);
  constexpr UINT32 kBytes = 0x800A;  // queue 0's transmit bytes
  // The counter starts at 0x1FFFFFFF0, with the low word at kBytes and the high word after it.
  model_->Poke(0, kBytes, 0xFFFFFFF0);
  model_->Poke(0, kBytes + 1, 0x1);
  // Right after the first read of the high word the counter carries on.
  model_->AfterAccesses(model_->accesses() + 1, [&] {
    model_->Poke(0, kBytes, 0x10);
    model_->Poke(0, kBytes + 1, 0x2);
  });
  brask_hw_stat stat{};
  // Joining the old high word with the new low word would give 0x100000010, a value the counter
  // never had. The read therefore has to notice that the high word moved from 1 to 2 and answer
  // 0x200000010.
  EXPECT_EQ(brask_read_hw_stats_48b(&hw, kBytes, &stat), 0x200000010u);

  // The base is 2^48 - 16, so the difference wraps: 0x200000010 + 0x10 = 0x200000020.
  stat = {0, 0xFFFFFFF0, 0xFFFF};  // a base just below 2^48
  EXPECT_EQ(brask_read_hw_stats_48b(&hw, kBytes, &stat), 0x200000020u);
  // 0xFFFFFFF0 + 0x20 overflows the low word to 0x10 and carries one into the high word, which
  // goes to 0x10000 and is not cut to 16 bits.
  brask_update_hw_base_48b(&stat, 0x20);
  EXPECT_EQ(stat.base_l, 0x10u);
  EXPECT_EQ(stat.base_h, 0x10000u);
}

TEST_F(BraskShared, QueueCountersCountOnlyUnderTheirOwner) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  brask_hw& hw = Shared(handle);
  // Indexed by the queue's own number, so queue 1 needs two elements although it is the only one
  // updated.
  brask_hw_stats_q q[2] = {};
  model_->Poke(0, 0x8007 + 64, 0x3F);   // queue 1 transmit owner
  model_->Poke(0, 0x8009 + 64, 10);     // packets
  model_->Poke(0, 0x800A + 64, 1000);   // bytes
  brask_update_hw_stats_q(&hw, q, 1, 1);
  EXPECT_EQ(q[1].tx_packets.count, 0u) << "the first reading takes the bases";
  // The packets' high base word also keeps the owner: 0x3F with the top bit set as a mark that the
  // bases are valid for it.
  EXPECT_EQ(q[1].tx_packets.base_h, 0x8000003Fu);

  model_->Poke(0, 0x8009 + 64, 15);
  model_->Poke(0, 0x800A + 64, 1600);
  // The owner is unchanged, so the differences count: 15 - 10 = 5 packets and 1600 - 1000 = 600
  // bytes.
  brask_update_hw_stats_q(&hw, q, 1, 1);
  EXPECT_EQ(q[1].tx_packets.count, 5u);
  EXPECT_EQ(q[1].tx_bytes.count, 600u);

  brask_unbind_hw_stats_q(q, 1, 1);
  model_->Poke(0, 0x8009 + 64, 20);
  model_->Poke(0, 0x800A + 64, 2000);
  // Unbinding drops the owner mark, so this reading behaves like a first one: it moves the bases
  // to 20 and 2000 and keeps the old counts.
  brask_update_hw_stats_q(&hw, q, 1, 1);
  EXPECT_EQ(q[1].tx_packets.count, 5u) << "an unbound queue adds nothing";
  EXPECT_EQ(q[1].tx_packets.base_l, 20u);
  EXPECT_EQ(q[1].tx_bytes.base_l, 2000u);
}

TEST_F(BraskShared, MsixVectorsAndBusInformation) {
  hwxsim::SwitchHostConfig config;
  // The PCI table size field holds one less than the entries, so 0x7FF stands for 2,048 vectors;
  // the shared code stops at 256.
  config.msixTableSize = 0x7FF;
  // Sixteen lanes have no width value of their own and read as unknown, in the capability as well
  // as in the current link.
  config.linkWidth = 16;
  config.linkSpeed = 5000;
  Build(config);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  const brask_hw& hw = Shared(handle);
  EXPECT_EQ(hw.mac.max_msix_vectors, 256);
  EXPECT_EQ(hw.bus.width, brask_bus_width_unknown);
  EXPECT_EQ(hw.bus_caps.width, brask_bus_width_unknown);
  EXPECT_EQ(hw.bus.speed, brask_bus_speed_5000);
  EXPECT_EQ(hw.bus_caps.payload, brask_bus_payload_256);
  EXPECT_EQ(hw.bus.payload, brask_bus_payload_256);
}

TEST_F(BraskShared, ResetsAndMacAddresses) {
  Build(brasktest::WithFunctions(
      {{.mac = {0x02, 0x1F, 0x3A, 0x01, 0x02, 0x03}},
       {.device = HWX_SWITCH_HOST_VF_DEVICE_ID, .mac = {0x02, 0x1F, 0x3A, 0x0A, 0x0B, 0x0C}}}));
  HWX_ADAPTER_HANDLE pf = Open(0);
  HWX_ADAPTER_HANDLE vf = Open(1);
  ASSERT_NE(pf, nullptr);
  ASSERT_NE(vf, nullptr);
  brask_hw& pfHw = Shared(pf);
  brask_hw& vfHw = Shared(vf);
  EXPECT_EQ(vf->HwxMacType, HWX_MAC_TYPE_BRASK_VF);

  EXPECT_EQ(brask_read_mac_addr(&pfHw), BRASK_SUCCESS);
  EXPECT_EQ(pfHw.mac.perm_addr[5], 0x03);
  EXPECT_EQ(brask_read_mac_addr(&vfHw), BRASK_SUCCESS);
  EXPECT_EQ(vfHw.mac.addr[0], 0x02);
  EXPECT_EQ(vfHw.mac.addr[5], 0x0C);
  // Both ways of reading the address, the PF's and the VF's, depend on the marker and refuse the
  // address without it.
  model_->SetMacMarkerMissing(true);
  EXPECT_EQ(brask_read_mac_addr(&pfHw), BRASK_STATUS_BAD_MAC_ADDRESS);
  EXPECT_EQ(brask_read_mac_addr(&vfHw), BRASK_STATUS_BAD_MAC_ADDRESS);
  model_->SetMacMarkerMissing(false);

  // A queue that stays on is counted, and the reset still happens.
  model_->Poke(0, kRxqctl + 64 * 3, 1);
  model_->SetQueueStuck(3, true);
  EXPECT_EQ(brask_reset_hw(&pfHw), BRASK_SUCCESS);
  EXPECT_EQ(pfHw.mac.reset_while_pending, 1u);
  model_->SetQueueStuck(3, false);
  // Queue 3 was let go above, so the failure now comes from the reset itself, for the PF and the
  // VF alike.
  model_->SetResetNeverDone(true);
  EXPECT_EQ(brask_reset_hw(&pfHw), BRASK_STATUS_RESET_FAILED);
  EXPECT_EQ(brask_reset_hw(&vfHw), BRASK_STATUS_RESET_FAILED);
  model_->SetResetNeverDone(false);

  // A VF's stop gives every queue the permanent address back.
  EXPECT_EQ(brask_reset_hw(&vfHw), BRASK_SUCCESS);
  // For 02:1F:3A:0A:0B:0C the low register has the last three bytes above a zero byte, and the
  // high register has 0xFF above the first three. One is read at queue 0 and the other at queue 1,
  // to show that more than the first queue is restored.
  EXPECT_EQ(model_->Peek(1, 0x8000), 0x0A0B0C00u);
  EXPECT_EQ(model_->Peek(1, 0x4001 + 64), 0xFF021F3Au);
  EXPECT_TRUE(brask_is_slot_appropriate(&pfHw));
}

TEST_F(BraskShared, HostStateWithAClosedMailbox) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  brask_hw& hw = Shared(handle);
  // 7 is neither TRUE nor FALSE, so an output the call did not touch can be told from an answer.
  BOOLEAN ready = 7;
  EXPECT_EQ(brask_get_host_state_pf(&hw, &ready), BRASK_SUCCESS);
  EXPECT_EQ(ready, 7) << "without the switch side ready nothing is asked";
  // This register value makes the switch side ready; with the mailbox still closed the answer
  // becomes a reset request, and get_host_state stays set so that the state is asked for again.
  model_->Poke(0, 0x20C4, 0x2000);
  EXPECT_EQ(brask_get_host_state_pf(&hw, &ready), BRASK_STATUS_RESET_REQUESTED);
  EXPECT_FALSE(ready);
  EXPECT_TRUE(hw.mac.get_host_state);
}

}  // namespace brask_shared
