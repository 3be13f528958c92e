// Per-frame helpers of the traffic loops: the IPsec security association of
// the next frame, the VLAN tag of the next frame and the judgement of what
// came back, and the choice of the lock-step test's transmit-offload path.
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

// The VLAN id in the flag words sits in bits 16-31.
constexpr UINT32 kVlanTagShift = 16;
constexpr UINT32 kLowHalf = 0xFFFF;
// TransmitFlags bit 2: insert the VLAN tag.
constexpr UINT32 kInsertVlanTag = 0x4;

// The packet format of a frame sent under an IPsec association: the
// caller's payload pattern, packet type 33 (IPv4 with an authentication
// header) and 0xFF above it.
constexpr UINT64 kPayloadPatternMask = 0xFFFF;
constexpr UINT64 kIpSecPacketFormat = 0xFF210000;

// The offloads that make the lock-step test compare against frames the
// hardware finished: the IPv4 and TCP transmit checksums and segmentation.
constexpr UINT32 kTransmitOffloads =
    HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM | HWX_OFFLOAD_TSO;

UINT32 NextVlanId(UINT32 vlanId) { return (vlanId + 1) % DIAX_VLAN_ID_COUNT; }

// The first enabled id after vlanId (vlanId itself last), 0 when none is.
UINT32 NextEnabledVlanId(HWX_ADAPTER_HANDLE handle, UINT32 vlanId) {
  for (UINT32 step = 0; step < DIAX_VLAN_ID_COUNT; ++step) {
    vlanId = NextVlanId(vlanId);
    if (HwxIsVlanIdEnabled(handle, vlanId)) return vlanId;
  }
  return 0;
}

UINT32 TagOf(UINT32 flags) { return flags >> kVlanTagShift; }

}  // namespace

HWX_STATUS _DiaxSetIpSec(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         UINT32 frameIndex) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if ((HwxGetOffloadMode(handle) & HWX_OFFLOAD_IPSEC) == 0) return HWX_STATUS_SUCCESS;
  const UINT32 used = _HwxGetUsedIpSecSaCount(handle);
  if (used != 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "UsedSaCount in _DiaxsetIpSec = %d\n", used);
    const UINT32 index = frameIndex % used;
    HWX_IPSEC_SA_INFO current{};
    _HwxSetCurrentIpSecSa(handle, static_cast<UINT8>(index), &current);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Current SA index = %d\n", index);
  }
  if ((parameters->EnableOffloads & HWX_OFFLOAD_IPSEC) != 0)
    parameters->PacketFormat =
        (parameters->PacketFormat & kPayloadPatternMask) | kIpSecPacketFormat;
  return HWX_STATUS_SUCCESS;
}

UINT32 _DiaxVlanTransmitFlags(UINT32 transmitFlags, UINT32 vlanId) {
  return (vlanId << kVlanTagShift) | ((transmitFlags | kInsertVlanTag) & kLowHalf);
}

HWX_STATUS _DiaxSetVlanTxFlag(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32* transmitFlags, UINT32* vlanId) {
  if (parameters->VlanFilteringEnabled)
    *vlanId = NextEnabledVlanId(node->AdapterHandle, *vlanId);
  else if (parameters->VlanStrippingEnabled == 1)
    *vlanId = NextVlanId(*vlanId);
  else
    return HWX_STATUS_SUCCESS;
  *transmitFlags = _DiaxVlanTransmitFlags(*transmitFlags, *vlanId);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxGetVlanResult(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32 sentFlags, UINT32 receivedFlags, UINT32 vlanId,
                              HWX_STATUS status) {
  if (parameters->VlanFilteringEnabled && !HwxIsVlanIdEnabled(node->AdapterHandle, vlanId)) {
    // A frame of a disabled id must not arrive.
    if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) return HWX_STATUS_SUCCESS;
    if (status != HWX_STATUS_SUCCESS) return status;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Received VLAN packet with disabled VLAN ID\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VLAN_VALIDATION);
  }
  if (!parameters->VlanStrippingEnabled) return status;
  if (TagOf(receivedFlags) != TagOf(sentFlags)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Error in expected VLAN tag in received packet.  Expected = 0x%04X, "
                        "Received = 0x%04X\n",
                        TagOf(sentFlags), TagOf(receivedFlags));
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VLAN_VALIDATION);
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET_DETAIL,
                      "Received packet and stripped VLAN tag: 0x%04X\n", TagOf(receivedFlags));
  return status;
}

BOOLEAN _DiaxCheckIfTxOffloadIsRequired(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters) {
  return parameters->VerifyReceiveData == 1 &&
                 (HwxGetOffloadMode(node->AdapterHandle) & kTransmitOffloads) != 0
             ? TRUE
             : FALSE;
}
