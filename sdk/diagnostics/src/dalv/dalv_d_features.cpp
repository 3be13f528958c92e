// The 40G family's feature tests: queue partitioning through MAC/VLAN
// filters, the port-VLAN test, the tunnelled-packet filters, the receive
// validators the generic offload tests call back and the wake-up filters.
#include <array>
#include <cstring>

#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_order.h"
#include "hwxdiax_i.h"
#include "module5/dalv_aq_switch.h"
#include "module5/dalv_i.h"
#include "module5/dalv_loopback_i.h"
#include "module5/dalv_regs.h"
#include "module5/dalv_txrx.h"
#include "module5/dalv_vlan_i.h"

namespace {

constexpr UINT32 kEntry = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kSetupFailure = DIAX_DEBUG_MASK_TXRX_SETUP;
constexpr UINT32 kCloudFailure = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kMacBytes = 6;

HWX_STATUS ConfigurationFailed(UINT32 mask, const CHAR* line) {
  HwxMaskedDebugPrint(mask, "%s", line);
  return _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
}

// ---------------------------------------------------------------------------
// Queue partitioning: ten pools of one queue each, pool i taking the
// adapter's address raised by i in VLAN 1 on receive queue i.

constexpr UINT32 kQpartPools = 10;
constexpr UINT16 kQpartVlan = 1;
constexpr UINT16 kQpartAddFlags = 0x9;    // perfect match, to the element's queue
constexpr UINT8 kQpartRemoveFlags = 0x1;  // perfect match
// The most elements one command carries (its count field has 16 bits).
constexpr UINT32 kMostElements = 0xFFFF;

template <typename Element>
void FillQpartElement(Element& element, const UINT8* mac, UINT32 pool) {
  _HwxComputeMacAddress(mac, pool, element.mac_addr);
  element.vlan_tag = kQpartVlan;
}

HWX_STATUS SetUpPools(HWX_ADAPTER_HANDLE handle, const UINT8* mac) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(handle);
  std::array<dalv_aqc_add_macvlan_element_data, kQpartPools> elements{};
  for (UINT32 pool = 0; pool < kQpartPools; ++pool) {
    FillQpartElement(elements[pool], mac, pool);
    elements[pool].flags = kQpartAddFlags;
    elements[pool].queue_number = static_cast<UINT16>(pool);
  }
  if (dalv_aq_add_macvlan(&dalv->Shared, static_cast<UINT16>(dalv->VsiSeid), elements.data(),
                          kQpartPools, nullptr) != DALV_SUCCESS)
    return ConfigurationFailed(kSetupFailure, "Unable to create MAC/VLAN filters\n");
  for (UINT32 queue = 0; queue < kQpartPools; ++queue)
    if (HwxSetCurrentRxQueue(handle, queue) != HWX_STATUS_SUCCESS)
      return ConfigurationFailed(kSetupFailure, "Unable to enable RX queue for Qpart\n");
  return HWX_STATUS_SUCCESS;
}

// Removes the filters of the first `pools` pools (none for 0); the receive
// resources go and queue 0 becomes current both ways whatever the firmware
// answered.
HWX_STATUS TakeDownPools(HWX_ADAPTER_HANDLE handle, const UINT8* mac, UINT32 pools) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(handle);
  bool removed = pools <= kMostElements;
  if (pools != 0 && removed) {
    const DiaxLibraryPtr<UINT8> memory =
        _DiaxAllocateBuffer(pools * sizeof(dalv_aqc_remove_macvlan_element_data));
    auto* elements = reinterpret_cast<dalv_aqc_remove_macvlan_element_data*>(memory.get());
    removed = elements != nullptr;
    for (UINT32 pool = 0; removed && pool < pools; ++pool) {
      FillQpartElement(elements[pool], mac, pool);
      elements[pool].flags = kQpartRemoveFlags;
    }
    removed = removed &&
              dalv_aq_remove_macvlan(&dalv->Shared, static_cast<UINT16>(dalv->VsiSeid), elements,
                                     static_cast<UINT16>(pools), nullptr) == DALV_SUCCESS;
  }
  HwxFreeReceiveResources(handle);
  HwxSetCurrentTxQueue(handle, 0);
  HwxSetCurrentRxQueue(handle, 0);
  return removed ? HWX_STATUS_SUCCESS
                 : ConfigurationFailed(kSetupFailure, "Unable to remove MAC/VLAN filters\n");
}

// ---------------------------------------------------------------------------
// Port VLAN: packet n goes out untagged under port VLAN (n + 1) AND 0xFFF
// (0 taken as 1) and must come back carrying it; under the next port VLAN
// an id that is a multiple of 50 must not come back at all.

constexpr UINT64 kPortVlanFormat = 0xFFFFFFFFFF030001;  // packet type 3, pattern 1
constexpr UINT64 kPortVlanPackets = 4096;
constexpr UINT16 kVlanIdMask = 0xFFF;
constexpr UINT16 kNegativeEvery = 50;
constexpr UINT32 kTagControlOffset = 14;
constexpr auto kAllPromiscuous = static_cast<HWX_PROMISCUOUS_MODE>(
    HWX_PROMISCUOUS_MODE_UPE | HWX_PROMISCUOUS_MODE_MPE | HWX_PROMISCUOUS_MODE_BAM);

UINT16 PortVlanOf(UINT64 packet) {
  const auto vlan = static_cast<UINT16>((packet + 1) & kVlanIdMask);
  return vlan == 0 ? 1 : vlan;
}

HWX_STATUS PortVlanFailed(const CHAR* line, HWX_STATUS code) {
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", line);
  return _DiaxMakeCode(code);
}

struct PortVlanFrames {
  DiaxLibraryPtr<UINT8> Transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> Receive = _DiaxAllocateBuffer();
  UINT16 Length = 0;
};

HWX_STATUS SendPortVlanFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             PortVlanFrames& frames) {
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(node->AdapterHandle),
                     frames.Transmit.get(), frames.Length, &flags);
  return _DiaxFeatureReceive(node, parameters, HwxGetCurrentRxQueue(node->AdapterHandle),
                             frames.Receive.get(), nullptr, nullptr);
}

// One packet of the test under its port VLAN; filtering for the id is off
// again when it passed.
HWX_STATUS RunPortVlanPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT16 vlan,
                             PortVlanFrames& frames) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (_HwxDalvSetupVlanFilteringEx(handle, TRUE, TRUE, vlan) != HWX_STATUS_SUCCESS)
    return PortVlanFailed("Error, can't configure VLAN filtering.\n",
                          DIAX_HW_CONFIGURATION_FAILURE);
  frames.Length =
      _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, frames.Transmit.get());
  const HWX_STATUS received = SendPortVlanFrame(node, parameters, frames);
  if (received != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Error in VLAN Filtering.  Packet not received.\n");
    return received;
  }
  UINT8* frame = frames.Receive.get();
  _DiaxArrangeVLanTaggedEthIIHeaderInHostByteOrder(frame);
  UINT16 tagControl = 0;
  std::memcpy(&tagControl, frame + kTagControlOffset, sizeof tagControl);
  if ((tagControl & kVlanIdMask) != vlan)
    return PortVlanFailed("Error in VLAN Filtering. VLAN tag is incorrect.\n",
                          DIAX_PACKET_FAILED_VLAN_VALIDATION);
  if (vlan % kNegativeEvery == 0) {
    if (_HwxDalvChangeVlanTag(handle, static_cast<UINT16>(vlan + 1)) != HWX_STATUS_SUCCESS)
      return PortVlanFailed("Error, can't change VLAN tag for negative test case.\n",
                            DIAX_HW_CONFIGURATION_FAILURE);
    if (SendPortVlanFrame(node, parameters, frames) == HWX_STATUS_SUCCESS)
      return PortVlanFailed(
          "Error in VLAN Filtering. Received packet that shouldn't be received.\n",
          DIAX_UNEXPECTED_PACKET_RECEIVED);
  }
  if (_HwxDalvSetupVlanFilteringEx(handle, FALSE, TRUE, vlan) != HWX_STATUS_SUCCESS)
    return PortVlanFailed("Error, can't release VLAN configuration.\n",
                          DIAX_HW_CONFIGURATION_FAILURE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Tunnelled packets: one cloud filter of the VSI taking the frames whose
// inner destination is the broadcast address to queue 1.

constexpr UINT16 kCloudFilterFlags = 0x8A;
constexpr UINT16 kCloudFilterQueue = 1;

dalv_aqc_add_remove_cloud_filters_element_data TunnelFilter() {
  dalv_aqc_add_remove_cloud_filters_element_data filter{};
  std::memset(filter.inner_mac, 0xFF, sizeof filter.inner_mac);
  filter.flags = kCloudFilterFlags;
  filter.queue_number = kCloudFilterQueue;
  return filter;
}

using CloudFilterCommand = dalv_status_code (*)(dalv_hw*, UINT16,
                                                dalv_aqc_add_remove_cloud_filters_element_data*,
                                                UINT16);

bool SendTunnelFilter(DIAX_ADAPTER_NODE* node, CloudFilterCommand command) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(node->AdapterHandle);
  dalv_aqc_add_remove_cloud_filters_element_data filter = TunnelFilter();
  return command(&dalv->Shared, static_cast<UINT16>(dalv->VsiSeid), &filter, 1) == DALV_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receive validators: the descriptor's status word (its second quadword).

constexpr UINT64 kDoneAndEnd = DALV_RXD_DONE | DALV_RXD_EOP;
// Error bits 3-5: the IPv4 header's, layer 4's and a tunnel's outer IPv4
// header's checksum.
constexpr UINT64 kChecksumErrors = UINT64{0x7} << (DALV_RXD_ERROR_SHIFT + 3);
constexpr UINT32 kStatusWordOffset = 8;
// Where a plain IPv4 SCTP frame carries its CRC.
constexpr UINT32 kSctpCrcOffset = 42;

DIAX_IPV4_CHECKSUM_VERDICT ReadIpv4Checksum(const UINT8* descriptor) {
  UINT64 status = 0;
  std::memcpy(&status, descriptor + kStatusWordOffset, sizeof status);
  return {(status & kDoneAndEnd) == kDoneAndEnd, (status & kChecksumErrors) == 0};
}

bool MarksSctp(UINT64 status) {
  const UINT64 ptype = status >> DALV_RXD_PTYPE_SHIFT & DALV_RXD_PTYPE_MASK;
  return (dalv_ptype_lookup[ptype].inner_prot & DALV_RX_PTYPE_INNER_PROT_SCTP) ==
         DALV_RX_PTYPE_INNER_PROT_SCTP;
}

}  // namespace

// Slot 15. Set-up: ten pools of one queue (*poolCount and *queueCount 10,
// *queuesPerPool 1, *enabled TRUE), their filters added to the VSI and
// receive queues 0-9 enabled. Take-down: the filters of the first
// *poolCount pools removed, the receive resources freed, queue 0 current.
// DIAX_HW_CONFIGURATION_FAILURE (with its line) when the address cannot be read or the
// firmware or a queue refuses; 1 for a NULL node or count.
HWX_STATUS _DiaxDalvSetupQpartForTest(DIAX_ADAPTER_NODE* node, UINT32* poolCount,
                                      UINT32* queueCount, UINT32* queuesPerPool, BOOLEAN* enabled,
                                      BOOLEAN setup) {
  if (node == nullptr || poolCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kEntry, "Entering: %s\n", "_DiaxDalvSetupQpartForTest");
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT8 mac[kMacBytes] = {};
  if (HwxReadAdapterMacAddress(handle, mac) != HWX_STATUS_SUCCESS)
    return ConfigurationFailed(kSetupFailure, "Unable to get MAC address\n");
  if (!setup) return TakeDownPools(handle, mac, *poolCount);
  if (queueCount == nullptr || queuesPerPool == nullptr || enabled == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *poolCount = kQpartPools;
  *queuesPerPool = 1;
  *queueCount = kQpartPools;
  *enabled = TRUE;
  return SetUpPools(handle, mac);
}

// Slot 51: the block becomes the test's own (4,096 packets of type 3, VLAN
// filtering on, stripping off, no further resets); in switch loopback each
// packet must come back tagged with its port VLAN, and every 50th id must
// not come back under the next one. The first failure ends the test; a stop
// flag of 1 ends it between packets. Filtering, units, loopback,
// promiscuity and the adapter are undone on every path.
HWX_STATUS _DiaxDalvTestPortVlan(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS*, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kEntry, "Entering: %s\n", "_DiaxDalvTestPortVlan");
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!parameters->DontResetAdapter) HwxResetAdapter(handle);
  parameters->DontResetAdapter = TRUE;
  HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetRxDescriptorType(handle, HWX_DESC_LEGACY);
  parameters->PacketFormat = kPortVlanFormat;
  parameters->PacketsToSend = kPortVlanPackets;
  parameters->VlanFilteringEnabled = TRUE;
  parameters->VlanStrippingEnabled = FALSE;

  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running VLAN test with disabled VIDs\n");
  HwxResetAdapter(handle);
  _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_SWITCH);
  _DiaxAwaitLinkAndAddress(node, parameters, stopFlag);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  HwxSetPromiscuousMode(handle, HWX_PROMISCUOUS_MODE_NONE);
  PortVlanFrames frames;
  HWX_STATUS status = frames.Transmit != nullptr && frames.Receive != nullptr
                          ? HWX_STATUS_SUCCESS
                          : _DiaxMakeCode(DIAX_NO_TRANSMIT_RESOURCE);
  UINT16 vlan = PortVlanOf(0);
  for (UINT64 packet = 0; status == HWX_STATUS_SUCCESS && packet < parameters->PacketsToSend &&
                          !_DiaxFeatureStopped(stopFlag);
       ++packet) {
    node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
    vlan = PortVlanOf(packet);
    status = RunPortVlanPacket(node, parameters, vlan, frames);
  }

  _HwxDalvSetupVlanFilteringEx(handle, FALSE, TRUE, vlan);
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE);
  HwxSetPromiscuousMode(handle, kAllPromiscuous);
  HwxStopAdapter(handle);
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  return status;
}

// Slots 104 and 105: the VSI's cloud filter for tunnelled frames to the
// broadcast address (queue 1, whatever queue the caller names) added or
// removed; DIAX_HW_CONFIGURATION_FAILURE when the firmware refuses.
HWX_STATUS _DiaxDalvConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32,
                                                       DIAX_TXRX_PARAMETERS*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (SendTunnelFilter(node, dalv_aq_add_cloud_filters)) return HWX_STATUS_SUCCESS;
  return ConfigurationFailed(
      kCloudFailure,
      "_DiaxDalvConfigureFiltersForTunneledPackets: Cloud filter enablement failed\n");
}

HWX_STATUS _DiaxDalvCleeanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32,
                                                      DIAX_TXRX_PARAMETERS*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return SendTunnelFilter(node, dalv_aq_remove_cloud_filters)
             ? HWX_STATUS_SUCCESS
             : _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
}

// Slot 10: the IPv4 header checked when the descriptor is done and ends the
// packet, good without checksum errors (bits 22-24 of its status word).
HWX_STATUS _DiaxDalvReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters, DIAX_STOP_FLAG*,
                                                UINT8* checksumGood) {
  return _DiaxReceiveAndReadIpv4Checksum(node, parameters, checksumGood, ReadIpv4Checksum);
}

// Slot 13, from the descriptor's status word (the second quadword): its
// packet type must decode as SCTP and the descriptor be done and end the
// packet; then the transmit check (CRC at byte 42) with the SCTP transmit
// offload on, else the receive check of the error bits.
HWX_STATUS _DiaxDalvCheckSctpInRxDesc(DIAX_ADAPTER_NODE* node, UINT64, UINT64 status,
                                      UINT32 expected, UINT8* frame, UINT8 errorExpected) {
  if (node == nullptr || frame == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!MarksSctp(status) || (status & kDoneAndEnd) != kDoneAndEnd) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "SCTP packet is not recognized.\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  const BOOLEAN crcError = (status & kChecksumErrors) != 0 ? TRUE : FALSE;
  if ((HwxGetOffloadMode(node->AdapterHandle) & HWX_OFFLOAD_SCTP_TX_CHECKSUM) != 0)
    return _DiaxCheckSctpTransmitCrc(frame + kSctpCrcOffset, expected, crcError);
  return _DiaxCheckSctpCrcErrorBit(crcError, errorExpected);
}

// ---------------------------------------------------------------------------
// Wake-up filters.

#include "diaxengine.h"
#include "diaxfeature.h"
#include "module5/dalv_loopback_i.h"

namespace {

constexpr UINT8 kWakeUpPayloadPattern = 14;
// The wait after the link before the frame is built, and between clearing
// the status and sending it.
constexpr UINT32 kWakeUpLinkSettleMilliseconds = 400;
constexpr UINT32 kWakeUpFilterSettleMilliseconds = 100;

// The one frame's verdict: its status must report a magic-packet,
// multicast or broadcast match.
HWX_STATUS WakeUpVerdict(HWX_WAKEUP_STATUS status) {
  if ((status & HWX_WAKEUP_MAG_BIT) != 0) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "DiaxTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n");
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                      "DiaxTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n");
  return _DiaxMakeCode(DIAX_WAKEUP_TEST_FAILED);
}

}  // namespace

HWX_STATUS _DiaxDalvTestWakeUpFilters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running Dalv Wake Up Filters Test\n");
  HWX_LINK_SETTINGS defaults{};
  if (settings == nullptr) {
    _DiaxGetDefaultLinkSettings(node, &defaults);
    defaults.LoopbackMode = node->PreferredLoopbackMode;
    settings = &defaults;
  }
  _DiaxStartAdapterForTest(node, parameters, settings, TRUE);
  _HwxDalvSetLoopbackMode(handle, node->PreferredLoopbackMode);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  const DiaxStopFlagOrLocal stop(stopFlag);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (transmit == nullptr || receive == nullptr) {
    status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  } else if (!_DiaxPollForValidLinkState(node, stop.get(), 0, parameters->IgnoreLinkStatus)) {
    status = HWX_STATUS_NO_LINK;
  } else {
    HwxDelayMilliseconds(kWakeUpLinkSettleMilliseconds);
    HWX_WAKEUP_STATUS wakeUpStatus = HWX_WAKEUP_FILTERS_NONE;
    status = _DiaxRaiseWakeUp(node, parameters, kWakeUpPayloadPattern, FALSE,
                              kWakeUpFilterSettleMilliseconds, transmit.get(), receive.get(),
                              &wakeUpStatus);
    if (status == HWX_STATUS_SUCCESS) status = WakeUpVerdict(wakeUpStatus);
  }
  _HwxDalvSetLoopbackMode(handle, HWX_LOOPBACK_MODE_NONE);
  transmit.reset();
  receive.reset();
  HwxStopAdapter(handle);
  return status;
}
