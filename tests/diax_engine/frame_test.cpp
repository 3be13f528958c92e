// The per-frame helpers on the simulated card: the security association of
// the next frame, the VLAN tag of the next frame and the judgement of what
// came back, and the lock-step test's choice of its transmit-offload path.
#include <string>
#include <vector>

#include "adapters_i.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "enginetest.h"
#include "hwxdiax_i.h"
#include "module3/merx_regs.h"

namespace enginetest {
namespace {

constexpr UINT64 kTestFrameFormat = 0xFFFFFFFFFF020001;
constexpr HWX_STATUS kMissing = DIAX_EXPECTED_PACKET_NOT_RECEIVED;
constexpr HWX_STATUS kVlanFailed = DIAX_PACKET_FAILED_VLAN_VALIDATION;

class FrameHelperTest : public EngineNodeTest {
 protected:
  void SetUp() override { ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST), nullptr); }
  HWX_ADAPTER_HANDLE handle() { return node_->AdapterHandle; }
  // The adapter's enabled offloads, as if the family had switched them on.
  void SetOffloadMode(UINT32 mode) {
    _HwxHandleToStructurePtr(handle())->OffloadInfo.EnabledOffload =
        static_cast<HWX_OFFLOAD_CAPABILITIES>(mode);
  }

  // Exactly these VLAN ids pass the card's VLAN filter table.
  void EnableVlanIds(const std::vector<UINT32>& ids) {
    for (UINT32 word = 0; word < 128; ++word) Poke(MERX_VFTA(word), 0);
    for (UINT32 id : ids) Poke(MERX_VFTA(id / 32), Peek(MERX_VFTA(id / 32)) | 1u << (id % 32));
  }
  // count associations in use, each with its own key.
  void UseSecurityAssociations(UINT16 count) {
    std::vector<HWX_IPSEC_SA_INFO> table(HwxGetIpSecMaxSecurityAssociations(handle()));
    for (UINT16 sa = 0; sa < count; ++sa) table[sa].Key[0] = 0x1000u + sa;
    const HWX_IPSEC_INFO info{table.data(), count, 0, TRUE, TRUE, FALSE, FALSE};
    ASSERT_EQ(HwxSetIpSecParams(handle(), &info), HWX_STATUS_SUCCESS);
  }
  UINT8 CurrentAssociation() {
    HWX_IPSEC_INFO info{};
    EXPECT_EQ(HwxGetIpSecParams(handle(), &info), HWX_STATUS_SUCCESS);
    return info.CurrentSa;
  }
};

// ---------------------------------------------------------------------------
// The security association.

struct IpSecCase {
  const char* Name;
  UINT32 Mode;            // the adapter's offload mode
  UINT16 Associations;    // in use
  UINT32 EnableOffloads;  // the block's
  UINT32 FrameIndex;
  UINT8 Current;        // the current association afterwards
  UINT64 PacketFormat;  // afterwards
};

TEST_F(FrameHelperTest, SetIpSecChoosesTheAssociationAndTheAuthenticatedFrame) {
  const IpSecCase cases[] = {
      // Without IPsec in the mode nothing changes, whatever the block asks.
      {"mode without IPsec", HWX_OFFLOAD_TCP_TX_CHECKSUM, 3, HWX_OFFLOAD_IPSEC, 7, 0,
       kTestFrameFormat},
      {"frame 7 of 3 associations", HWX_OFFLOAD_IPSEC, 3, 0, 7, 1, kTestFrameFormat},
      {"frame 2 of 3 associations", HWX_OFFLOAD_IPSEC, 3, 0, 2, 2, kTestFrameFormat},
      // Packet type 33 with the caller's payload pattern, nothing above.
      {"IPsec asked for", HWX_OFFLOAD_IPSEC, 3, HWX_OFFLOAD_IPSEC, 4, 1, 0xFF210001},
  };
  for (const IpSecCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UseSecurityAssociations(c.Associations);
    SetOffloadMode(c.Mode);
    DIAX_TXRX_PARAMETERS parameters{};
    parameters.PacketFormat = kTestFrameFormat;
    parameters.EnableOffloads = c.EnableOffloads;
    EXPECT_EQ(_DiaxSetIpSec(node_, &parameters, c.FrameIndex), HWX_STATUS_SUCCESS);
    EXPECT_EQ(CurrentAssociation(), c.Current);
    EXPECT_EQ(parameters.PacketFormat, c.PacketFormat);
  }
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST).find("UsedSaCount in _DiaxsetIpSec = 3\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// The VLAN tag of the next frame.

struct VlanTxCase {
  const char* Name;
  BOOLEAN Filtering;
  BOOLEAN Stripping;
  std::vector<UINT32> Enabled;  // ids the filter passes
  UINT32 VlanId;                // before
  UINT32 Flags;                 // before
  UINT32 NextVlanId;
  UINT32 NextFlags;
};

TEST_F(FrameHelperTest, SetVlanTxFlagTagsTheNextIdToSend) {
  const VlanTxCase cases[] = {
      {"filtering: the next enabled id", TRUE, FALSE, {5, 4000}, 0, 1, 5, 0x00050005},
      {"filtering: past 4095", TRUE, FALSE, {5, 4000}, 4000, 0xABCD0001, 5, 0x00050005},
      {"filtering: the same id when it is the only one", TRUE, FALSE, {9}, 9, 1, 9, 0x00090005},
      // 4096 candidates asked for, then id 0.
      {"filtering: no id enabled", TRUE, FALSE, {}, 77, 0x00100003, 0, 0x00000007},
      {"filtering wins over stripping", TRUE, TRUE, {300}, 1, 1, 300, 0x012C0005},
      {"stripping: the next id", FALSE, TRUE, {}, 7, 0x12340001, 8, 0x00080005},
      {"stripping: 4095 then 0", FALSE, TRUE, {}, 4095, 1, 0, 0x00000005},
      {"neither: nothing changes", FALSE, FALSE, {5}, 7, 0x12340001, 7, 0x12340001},
  };
  for (const VlanTxCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EnableVlanIds(c.Enabled);
    DIAX_TXRX_PARAMETERS parameters{};
    parameters.VlanFilteringEnabled = c.Filtering;
    parameters.VlanStrippingEnabled = c.Stripping;
    UINT32 vlanId = c.VlanId;
    UINT32 flags = c.Flags;
    EXPECT_EQ(_DiaxSetVlanTxFlag(node_, &parameters, &flags, &vlanId), HWX_STATUS_SUCCESS);
    EXPECT_EQ(vlanId, c.NextVlanId);
    EXPECT_EQ(flags, c.NextFlags);
  }
}

// ---------------------------------------------------------------------------
// What came back.

struct VlanResultCase {
  const char* Name;
  BOOLEAN Filtering;
  BOOLEAN Stripping;
  UINT32 VlanId;  // of the frame sent; ids 5 and 6 pass the filter
  UINT32 ReceivedFlags;
  HWX_STATUS Status;
  HWX_STATUS Result;
  const char* Line;  // under Mask, or nothing
  UINT32 Mask;
};

TEST_F(FrameHelperTest, GetVlanResultJudgesTheFrameByItsId) {
  constexpr UINT32 kSent = 0x00050005;  // id 5, tag inserted
  const VlanResultCase cases[] = {
      {"disabled id, nothing came: a pass", TRUE, FALSE, 9, 0, kMissing, HWX_STATUS_SUCCESS,
       nullptr, 0},
      {"disabled id, a frame came", TRUE, FALSE, 9, 0x00090001, HWX_STATUS_SUCCESS, kVlanFailed,
       "Received VLAN packet with disabled VLAN ID\n", DIAX_DEBUG_MASK_TEST_FAILURE},
      {"disabled id, another failure", TRUE, FALSE, 9, 0, HWX_STATUS_NO_LINK, HWX_STATUS_NO_LINK,
       nullptr, 0},
      {"enabled id without stripping", TRUE, FALSE, 5, 0, kMissing, kMissing, nullptr, 0},
      {"stripped tag as sent", TRUE, TRUE, 5, 0x00050001, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS,
       "Received packet and stripped VLAN tag: 0x0005\n", DIAX_DEBUG_MASK_PACKET_DETAIL},
      {"stripped tag differs", FALSE, TRUE, 5, 0x00060001, HWX_STATUS_SUCCESS, kVlanFailed,
       "Error in expected VLAN tag in received packet.  Expected = 0x0005, Received = 0x0006\n",
       DIAX_DEBUG_MASK_TEST_FAILURE},
      {"neither", FALSE, FALSE, 9, 0x00060001, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS, nullptr, 0},
  };
  EnableVlanIds({5, 6});
  for (const VlanResultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DIAX_TXRX_PARAMETERS parameters{};
    parameters.VlanFilteringEnabled = c.Filtering;
    parameters.VlanStrippingEnabled = c.Stripping;
    const std::string before = Messages(c.Mask);
    EXPECT_EQ(_DiaxGetVlanResult(node_, &parameters, kSent, c.ReceivedFlags, c.VlanId, c.Status),
              c.Result);
    if (c.Line != nullptr) {
      EXPECT_EQ(Messages(c.Mask).substr(before.size()), c.Line);
    }
  }
}

// ---------------------------------------------------------------------------
// The transmit-offload path.

TEST_F(FrameHelperTest, TxOffloadIsRequiredForVerifiedFramesWithATransmitOffload) {
  const struct {
    BOOLEAN Verify;
    UINT32 Mode;
    BOOLEAN Required;
  } cases[] = {
      {TRUE, HWX_OFFLOAD_IPV4_TX_CHECKSUM, TRUE},
      {TRUE, HWX_OFFLOAD_TCP_TX_CHECKSUM, TRUE},
      {TRUE, HWX_OFFLOAD_TSO, TRUE},
      {TRUE, HWX_OFFLOAD_UDP_TX_CHECKSUM | HWX_OFFLOAD_IPSEC, FALSE},
      {TRUE, 0, FALSE},
      {FALSE, HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TSO, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    SetOffloadMode(c.Mode);
    DIAX_TXRX_PARAMETERS parameters{};
    parameters.VerifyReceiveData = c.Verify;
    EXPECT_EQ(_DiaxCheckIfTxOffloadIsRequired(node_, &parameters), c.Required);
  }
}

}  // namespace
}  // namespace enginetest
