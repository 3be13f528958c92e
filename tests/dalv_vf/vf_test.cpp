// Virtual functions on a 40G PF: queue slices, their VSIs and filters, the
// PF's one VEB, the VF admin queue on the PF's per-VF registers and its
// rebuild, and creation refused.
#include <gtest/gtest.h>

#include "hwxsim/t401firmware.h"
#include "vftest.h"

namespace dalv_vf {

using namespace dalvvftest;
using hwxsim::AdminCommandRecord;
using hwxsim::T401Firmware;

// Offsets for VF 0. VfAq adds 4 bytes per VF number, so VF 5's send length is read at 0x81814.
constexpr UINT32 kSendLength = 0x81800;
constexpr UINT32 kReceiveLength = 0x81C00;
constexpr UINT32 kSendBaseLow = 0x80800;
constexpr UINT32 kReceiveBaseLow = 0x80C00;
// Sits in the same register as the entry count: a running queue of 100 entries reads 0x80000064,
// and a queue that is down reads 0.
constexpr UINT32 kLengthEnable = 0x80000000;

// One VF number and what its creation must give. The queue of a refused row is a filler, since the
// loop leaves that row before the queue is compared.
struct SliceCase {
  UINT32 vfId;
  HWX_STATUS status;
  UINT32 queue;  // the PF queue pair the VF gets
};

TEST_F(DalvVfTest, EachVfTakesTheQueuePairAfterItsNumberAndNoneReachingTheCount) {
  OpenPf();
  // 64 queues a PF: VF 62's pair would be queue 63, and 63 + 1 reaches 64.
  const SliceCase cases[] = {{0, HWX_STATUS_SUCCESS, 1},
                             {3, HWX_STATUS_SUCCESS, 4},
                             {61, HWX_STATUS_SUCCESS, 62},
                             {62, HWX_STATUS_INITIALIZATION_FAILED, 0}};
  // The VFs of earlier rows stay alive until the fixture is destroyed, so the command record keeps
  // growing. That is why the checks below take the last entry with back() and compare sizes
  // instead of expecting fixed counts.
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.vfId);
    const size_t vsisBefore = Commands(kAddVsi).size();
    HWX_VF_ADAPTER_HANDLE vf = nullptr;
    ASSERT_EQ(Create(c.vfId, &vf), c.status);
    if (c.status != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(vf, nullptr);
      EXPECT_EQ(Commands(kAddVsi).size(), vsisBefore) << "a refused slice makes no VSI";
      continue;
    }
    UINT32 tx = 0;
    UINT32 rx = 0;
    EXPECT_EQ(_HwxVfGetCurrentTxQueue(vf, &tx), HWX_STATUS_SUCCESS);
    EXPECT_EQ(_HwxVfGetCurrentRxQueue(vf, &rx), HWX_STATUS_SUCCESS);
    EXPECT_EQ(tx, c.queue);
    EXPECT_EQ(rx, c.queue);
    EXPECT_TRUE(QueueEnabled(kTxEnable, c.queue));
    EXPECT_TRUE(QueueEnabled(kRxEnable, c.queue));
    // The VSI: under the PF's VEB, connection type 1, the VF's number.
    const AdminCommandRecord vsi = Commands(kAddVsi).back();
    EXPECT_EQ(vsi.descriptor.Param(0, 2), dalv(pf_).VebCtx.seid);
    EXPECT_EQ(vsi.descriptor.Param(2, 1), 1u);
    EXPECT_EQ(vsi.descriptor.Param(4, 1), c.vfId);
    // Its filter: the VF's address (all zero), VLAN ignored, on the queue.
    const AdminCommandRecord filter = Commands(kAddMacVlan).back();
    ASSERT_EQ(filter.buffer.size(), 16u);
    // The filter names its VSI by the switch id with 0x8000 set on top. The release test expects
    // the same form when the filter is removed.
    EXPECT_EQ(filter.descriptor.Param(2, 2), 0x8000u | Vf(vf).VsiCtx.seid);
    EXPECT_EQ(filter.buffer[8], 5);
    EXPECT_EQ(filter.buffer[10], c.queue);
  }
  EXPECT_NE(dalv(pf_).VebCtx.seid, 0);
  EXPECT_EQ(Commands(kAddVeb).size(), 1u) << "the first VF made the VEB, the others used it";
}

TEST_F(DalvVfTest, ReleaseDisablesTheQueuesAndRemovesFilterAndVsi) {
  OpenPf();
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(2);
  ASSERT_NE(vf, nullptr);
  // Read while the VF still exists: the handle is not used after Release, but the remove and
  // delete commands have to be matched against this id.
  const UINT16 seid = Vf(vf).VsiCtx.seid;
  // VF 2 has queue pair 3. Both halves must be seen enabled first, or the checks after the release
  // would pass for a queue that had never been on.
  ASSERT_TRUE(QueueEnabled(kTxEnable, 3));
  ASSERT_TRUE(QueueEnabled(kRxEnable, 3));
  EXPECT_EQ(Release(vf), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(QueueEnabled(kTxEnable, 3));
  EXPECT_FALSE(QueueEnabled(kRxEnable, 3));
  const std::vector<AdminCommandRecord> removed = Commands(kRemoveMacVlan);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].descriptor.Param(2, 2), 0x8000u | seid);
  EXPECT_EQ(removed[0].buffer[8], 5) << "the element as it was added";
  // A zero return value means the switch accepted the removal, so the element sent matched one
  // that it held.
  EXPECT_EQ(removed[0].answer->retval(), 0);
  const std::vector<AdminCommandRecord> deleted = Commands(kDeleteElement);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].descriptor.Param(0, 2), seid);
  EXPECT_EQ(VfAq(kSendLength, 2), 0u) << "the VF admin queue is down";
  EXPECT_EQ(VfAq(kReceiveLength, 2), 0u);
  // The PF's own queue 0 is untouched.
  EXPECT_TRUE(QueueEnabled(kTxEnable, 0));
}

TEST_F(DalvVfTest, SliceOperationsRefuseWhatLiesOutsideTheSlice) {
  OpenPf();
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(1);
  ASSERT_NE(vf, nullptr);
  // A count of 0 is refused and leaves no slice behind it.
  EXPECT_EQ(_HwxVfAllocateReceiveResources(vf, 0, nullptr), HWX_STATUS_INITIALIZATION_FAILED);
  // A marker that is no queue number here. Both refused queries must leave it alone, so a caller
  // cannot take their output for a queue.
  UINT32 queue = 0xFFFF;
  EXPECT_EQ(_HwxVfGetCurrentRxQueue(vf, &queue), HWX_STATUS_RESOURCE_UNAVAILABLE);
  // The transmit query fails as well, although only a receive allocation was refused: after that
  // refusal neither query has a current queue to report.
  EXPECT_EQ(_HwxVfGetCurrentTxQueue(vf, &queue), HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(queue, 0xFFFFu);
  EXPECT_EQ(_HwxVfFreeReceiveResources(vf), HWX_STATUS_INITIALIZATION_FAILED);
  // Two pairs for VF 1: queues 3 and 4.
  EXPECT_EQ(_HwxVfAllocateReceiveResources(vf, 2, nullptr), HWX_STATUS_SUCCESS);
  // The first queue is the VF number times the count, plus 1: 1 * 2 + 1 = 3. With a count of 1 the
  // same sum gives VF 3 queue 4, as in the creation test.
  EXPECT_TRUE(QueueEnabled(kRxEnable, 3));
  EXPECT_TRUE(QueueEnabled(kRxEnable, 4));
  EXPECT_EQ(_HwxVfFreeReceiveResources(vf), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(QueueEnabled(kRxEnable, 3));
  EXPECT_FALSE(QueueEnabled(kRxEnable, 4));
  EXPECT_EQ(_HwxVfReset(vf), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_HwxVfClearSendAdminQ(vf), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(DalvVfTest, TheAdminQueueIsProgrammedThroughThePfsPerVfRegisters) {
  OpenPf();
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(5);
  ASSERT_NE(vf, nullptr);
  // A reference and not a copy, so the checks after the rebuild read the new ring address and
  // count through it.
  const dalv_hw& shared = Vf(vf).Shared;
  EXPECT_TRUE(Vf(vf).IsAqEnabled);
  EXPECT_EQ(shared.device_id, 0x7450);
  EXPECT_EQ(shared.mac.type, DALV_MAC_VF);
  EXPECT_EQ(VfAq(kSendLength, 5), kLengthEnable | 100);
  EXPECT_EQ(VfAq(kReceiveLength, 5), kLengthEnable | 100);
  // The register takes the low 32 bits of the ring's physical address, hence the cast before
  // comparing.
  EXPECT_EQ(VfAq(kSendBaseLow, 5), static_cast<uint32_t>(shared.aq.asq.desc_buf.pa));
  EXPECT_EQ(VfAq(kReceiveBaseLow, 5), static_cast<uint32_t>(shared.aq.arq.desc_buf.pa));
  // These fields hold register offsets and not ring positions. For VF 5 the send head is at
  // 0x82014 and the receive tail at 0x82C14.
  EXPECT_EQ(shared.aq.asq.head, 0x82000u + 4 * 5);
  EXPECT_EQ(shared.aq.arq.tail, 0x82C00u + 4 * 5);
  EXPECT_EQ(VfAq(kSendLength, 4), 0u) << "no other VF's registers";

  // The same size again is refused and leaves the queue up.
  EXPECT_EQ(_HwxVfInitializeAdminQ(vf, 100), HWX_STATUS_ADMIN_QUEUE_INIT_FAILED);
  EXPECT_TRUE(Vf(vf).IsAqEnabled);
  EXPECT_EQ(VfAq(kSendLength, 5), kLengthEnable | 100);
  // Another size rebuilds it.
  EXPECT_EQ(_HwxVfInitializeAdminQ(vf, 32), HWX_STATUS_SUCCESS);
  EXPECT_EQ(VfAq(kSendLength, 5), kLengthEnable | 32);
  EXPECT_EQ(VfAq(kReceiveLength, 5), kLengthEnable | 32);
  // The base is compared again because a rebuild may place the ring elsewhere; the register has to
  // follow the address now held in the shared state.
  EXPECT_EQ(VfAq(kReceiveBaseLow, 5), static_cast<uint32_t>(shared.aq.arq.desc_buf.pa));
  EXPECT_EQ(shared.aq.asq.count, 32);

  EXPECT_EQ(_HwxVfShutdownAdminQ(vf), HWX_STATUS_SUCCESS);
  EXPECT_EQ(VfAq(kSendLength, 5), 0u);
  EXPECT_EQ(VfAq(kReceiveLength, 5), 0u);
  // Sizes the queue cannot have.
  for (const UINT32 size : {0u, 1024u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(_HwxVfInitializeAdminQ(vf, size), HWX_STATUS_ADMIN_QUEUE_INIT_FAILED);
    EXPECT_EQ(VfAq(kSendLength, 5), 0u);
  }
}

TEST_F(DalvVfTest, WithoutInitFlagsNoAdminQueueIsMade) {
  OpenPf();
  // With flags of 0 the VF itself is still created. The release at the end must also succeed when
  // there is no admin queue to shut down.
  HWX_VF_ADAPTER_HANDLE vf = MakeVf(0, 0);
  ASSERT_NE(vf, nullptr);
  EXPECT_FALSE(Vf(vf).IsAqEnabled);
  EXPECT_EQ(VfAq(kSendLength, 0), 0u);
  EXPECT_EQ(Release(vf), HWX_STATUS_SUCCESS);
}

TEST_F(DalvVfTest, ARefusedVebOrVsiRefusesTheCreation) {
  OpenPf();
  // The baseline is taken with the PF open and no VF made, so a block left behind by a refused
  // creation shows up as a higher count.
  const size_t blocks = machine_.kernelDriver().blocks();
  struct Case {
    uint16_t refused;
    UINT32 flags;
    HWX_STATUS status;
  };
  // The VSI row has to come last. It gets past the VEB step and leaves the PF's VEB enabled, after
  // which a creation would reuse that VEB and a VEB refusal could no longer be provoked.
  const Case cases[] = {
      {kAddVeb, dalvtest::kAllFlags, HWX_STATUS_INITIALIZATION_FAILED},
      {kAddVeb, 0, HWX_STATUS_INITIALIZATION_FAILED},
      {kAddVsi, dalvtest::kAllFlags, HWX_STATUS_INITIALIZATION_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    model().adminQueueFaults().Fail(c.refused, T401Firmware::kEinval, 1);
    HWX_VF_ADAPTER_HANDLE vf = nullptr;
    EXPECT_EQ(Create(0, &vf, c.flags), c.status);
    EXPECT_EQ(vf, nullptr);
    EXPECT_EQ(machine_.kernelDriver().blocks(), blocks) << "the VF admin queue's memory is freed";
    if (c.refused == kAddVeb) {
      EXPECT_FALSE(dalv(pf_).IsVebEnabled);
    }
  }
  EXPECT_TRUE(dalv(pf_).IsVebEnabled) << "made before the VSI was refused";
  // Two refused attempts and the one that succeeded in the VSI row. A refused VEB is thus not
  // remembered, and the next creation asks for it again.
  EXPECT_EQ(Commands(kAddVeb).size(), 3u);
}

}  // namespace dalv_vf
