// The VLAN tests: tagged loopback traffic through the front end's loopback
// test, with the hardware inserting each frame's tag and stripping it on
// receive; the generic form also sends a frame to every VLAN id the filter
// has disabled and expects none of them back.
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"

namespace {

constexpr UINT64 kEnabledIdFrames = 4096;
constexpr UINT64 kClientFrames = 10;

// What both tests set before the loopback run: a reset unless the block
// forbids one (after which the loopback must not reset again, or VLAN
// filtering would be lost), legacy descriptors both ways, VLAN filtering
// on in the hardware, and the block's frames, tags and stripping.
void PrepareVlanTraffic(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8 packetType,
                        UINT64 frames, BOOLEAN judgeFiltering) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!parameters->DontResetAdapter) HwxResetAdapter(handle);
  parameters->DontResetAdapter = TRUE;
  HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetRxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetupVlanFiltering(handle, TRUE);
  parameters->PacketFormat = _DiaxFeaturePacketFormat(packetType);
  parameters->PacketsToSend = frames;
  parameters->VlanFilteringEnabled = judgeFiltering;
  parameters->VlanStrippingEnabled = TRUE;
}

// The front end's loopback test on a copy of the block, in the port's
// preferred loopback mode.
HWX_STATUS RunLoopbackWithEnabledIds(DIAX_ADAPTER_NODE* node,
                                     const DIAX_TXRX_PARAMETERS* parameters,
                                     DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running VLAN test with enabled VIDs\n");
  const HWX_STATUS status = DiaxTestLoopback(node, nullptr, 0, nullptr, stopFlag, *parameters);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "VLAN Loopback function testing enabled VIDs returned %08x\n", status);
  return status;
}

// Sends the frame once to every VLAN id the adapter has disabled, then
// waits once: nothing may come back.
HWX_STATUS SendToDisabledIds(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             UINT8* transmit, UINT8* receive) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT16 length = _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, transmit);
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  for (UINT32 id = 0; id < DIAX_VLAN_ID_COUNT; ++id) {
    if (HwxIsVlanIdEnabled(handle, id)) continue;
    flags = _DiaxVlanTransmitFlags(flags, id);
    _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(handle), transmit, length, &flags);
  }
  if (_DiaxFeatureReceive(node, parameters, HwxGetCurrentRxQueue(handle), receive, nullptr,
                          nullptr) == DIAX_EXPECTED_PACKET_NOT_RECEIVED)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                      "Error in VLAN Filtering.  Packet received with a disabled VLAD ID.\n");
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// The disabled-id part on a freshly reset adapter in loopback.
HWX_STATUS RunDisabledIds(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running VLAN test with disabled VIDs\n");
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxResetAdapter(handle);
  _DiaxSetPreferredLoopbackMode(node, nullptr);
  const DiaxStopFlagOrLocal stop(stopFlag);
  _DiaxPollForValidLinkState(node, stop.get(), 0, parameters->IgnoreLinkStatus);
  HwxSetupVlanFiltering(handle, TRUE);
  HwxReadAdapterMacAddress(handle, node->MacAddress);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  const DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  const DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  const bool buffers = transmit != nullptr && receive != nullptr;
  if (!buffers)
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Can't allocade buffer for Tx or Rx packet.\n");
  const HWX_STATUS status = buffers
                                ? SendToDisabledIds(node, parameters, transmit.get(), receive.get())
                                : _DiaxMakeCode(DIAX_NO_TRANSMIT_RESOURCE);
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  HwxStopAdapter(handle);
  HwxSetupVlanFiltering(handle, FALSE);
  return status;
}

}  // namespace

HWX_STATUS _DiaxGenericTestVlan(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                HWX_LINK_SETTINGS*, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", "_DiaxGenericTestVlan");
  PrepareVlanTraffic(node, parameters, DIAX_PACKET_TYPE_VLAN_ETH_II, kEnabledIdFrames, TRUE);
  const HWX_STATUS status = RunLoopbackWithEnabledIds(node, parameters, stopFlag);
  if (status != HWX_STATUS_SUCCESS) {
    HwxSetupVlanFiltering(node->AdapterHandle, FALSE);
    return status;
  }
  return RunDisabledIds(node, parameters, stopFlag);
}

HWX_STATUS _DiaxClientTestVlan(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               HWX_LINK_SETTINGS*, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  PrepareVlanTraffic(node, parameters, DIAX_PACKET_TYPE_ETH_II, kClientFrames, FALSE);
  const HWX_STATUS status = RunLoopbackWithEnabledIds(node, parameters, stopFlag);
  HwxSetupVlanFiltering(node->AdapterHandle, FALSE);
  return status;
}
