// The 40G family's feature tests: queue partitioning through MAC/VLAN
// filters, the port-VLAN test, the tunnelled-packet filters, the receive
// validators the generic offload tests call back and the wake-up filters.
#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"

HWX_STATUS _DiaxDalvSetupQpartForTest(DIAX_ADAPTER_NODE*, UINT32*, UINT32*, UINT32*, BOOLEAN*,
                                      BOOLEAN) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestPortVlan(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                 DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE*, UINT32,
                                                       DIAX_TXRX_PARAMETERS*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvCleeanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE*, UINT32,
                                                      DIAX_TXRX_PARAMETERS*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                                DIAX_STOP_FLAG*, UINT8*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvCheckSctpInRxDesc(DIAX_ADAPTER_NODE*, UINT64, UINT64, UINT32, UINT8*, UINT8) {
  return HWX_STATUS_NOT_IMPLEMENTED;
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
