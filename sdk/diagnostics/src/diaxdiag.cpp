// The generic diagnostics engine's shared pieces: the random table, the
// receive queues' counters and the link wait.
#include "diaxdiag.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <numeric>
#include <utility>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

UINT8 RandomNumberGeneratorSeeded = 0;

namespace {

constexpr UINT32 kRandomTableSwaps = 1024;

// A table index from one generator call.
UINT32 RandomIndex() { return static_cast<UINT32>(std::rand()) & 0xFF; }

}  // namespace

void _DiaxSeedRandomNumberGenerator() {
  if (RandomNumberGeneratorSeeded != 0) return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  RandomNumberGeneratorSeeded = 1;
}

void _DiaxShuffleRandomTable(DIAX_ADAPTER_NODE* node, BOOLEAN reset) {
  if (node == nullptr) return;
  UINT8(&table)[256] = node->RandomTable;
  if (reset) std::iota(std::begin(table), std::end(table), UINT8{0});
  _DiaxSeedRandomNumberGenerator();
  for (UINT32 swap = 0; swap < kRandomTableSwaps; ++swap) {
    const UINT32 first = RandomIndex();
    const UINT32 second = RandomIndex();
    std::swap(table[first], table[second]);
  }
}

HWX_STATUS _DiaxGenericClearMultiQueueStats(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr || node->RxQueueStats == nullptr) return HWX_STATUS_SUCCESS;
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  for (UINT32 queue = 0; queue < queues; ++queue) node->RxQueueStats[queue].PacketsReceived = 0;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The link wait.

namespace {

constexpr UINT32 kDefaultLinkWaitMilliseconds = 20000;
constexpr UINT32 kLinkPollMilliseconds = 100;
constexpr UINT32 kLinkSettleMilliseconds = 1000;
constexpr UINT32 kIgnoredLinkWaitMilliseconds = 5000;
constexpr UINT32 kDebugMaskLink = 0x2000;

// The loopback modes in which the adapter's own traffic comes back without
// a link partner.
constexpr std::array kInternalLoopbacks{
    HWX_LOOPBACK_MODE_MAC,  HWX_LOOPBACK_MODE_PHY,    HWX_LOOPBACK_MODE_TRANSCEIVER,
    HWX_LOOPBACK_MODE_MPHY, HWX_LOOPBACK_MODE_SWITCH, HWX_LOOPBACK_MODE_PCS,
};

const CHAR* TrueOrFalse(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

BOOLEAN _DiaxCheckForValidLinkState(DIAX_ADAPTER_NODE* node) {
  static_assert(sizeof(HWX_LINK_STATE) <= sizeof(node->LinkState));
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(node->AdapterHandle, &state);
  std::memcpy(node->LinkState, &state, sizeof(state));
  const bool valid =
      state.LinkEstablished == 1 ||
      std::ranges::find(kInternalLoopbacks, state.LoopbackMode) != kInternalLoopbacks.end();
  HwxMaskedDebugPrint(kDebugMaskLink,
                      "_DiaxCheckForValidLinkState - link: %s, speed: 0x%x, loopback: 0x%x, "
                      "returning %s\n",
                      TrueOrFalse(state.LinkEstablished == 1), state.LinkSpeedDuplex,
                      state.LoopbackMode, TrueOrFalse(valid));
  return valid;
}

BOOLEAN _DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                   UINT32 milliseconds, BOOLEAN ignoreLinkStatus) {
  const DIAX_FUNC_POLL_FOR_VALID_LINK_STATE familyWait =
      node->FunctionTable.DiaxFuncPollForValidLinkState;
  if (familyWait != nullptr)
    return static_cast<BOOLEAN>(familyWait(node, stopFlag, milliseconds, ignoreLinkStatus) & 0xFF);
  if (ignoreLinkStatus) {
    HwxDelayMilliseconds(kIgnoredLinkWaitMilliseconds);
    HwxDelayMilliseconds(kLinkSettleMilliseconds);
    return TRUE;
  }
  const UINT32 limit = milliseconds != 0 ? milliseconds : kDefaultLinkWaitMilliseconds;
  for (UINT32 waited = 0; waited < limit; waited += kLinkPollMilliseconds) {
    if (*stopFlag == 1) return FALSE;
    HwxDelayMilliseconds(kLinkPollMilliseconds);
    if (_DiaxCheckForValidLinkState(node)) {
      HwxDelayMilliseconds(kLinkSettleMilliseconds);
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Readying the adapter.

HWX_STATUS _DiaxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  if (node == nullptr || settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *settings = {};
  const DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS slot =
      node->FunctionTable.DiaxFuncGetDefaultLinkSettings;
  return slot != nullptr ? slot(node, settings) : HWX_STATUS_NOT_IMPLEMENTED;
}

namespace {

void StartTrace(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The reset or start the block asks for (a reset without a block).
void ResetOrStart(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  if (parameters == nullptr || !parameters->DontResetAdapter) {
    StartTrace("_DiaxStartAdapterForTest: Resetting adapter\n");
    if (HwxResetAdapter(node->AdapterHandle) != HWX_STATUS_SUCCESS)
      StartTrace("_DiaxStartAdapterForTest: Can't reset adapter\n");
  } else if (parameters->DontStartAdapter) {
    StartTrace("_DiaxStartAdapterForTest: Skipping adapter reset and start\n");
  } else {
    StartTrace("_DiaxStartAdapterForTest: Starting adapter\n");
    if (HwxStartAdapter(node->AdapterHandle) != HWX_STATUS_SUCCESS)
      StartTrace("_DiaxStartAdapterForTest: Can't start adapter\n");
  }
}

}  // namespace

BOOLEAN _DiaxStartAdapterForTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, BOOLEAN enableUnits) {
  if (parameters != nullptr &&
      (parameters->GenerateRandomPacketData || parameters->GenerateRandomPayloadData))
    _DiaxShuffleRandomTable(node, FALSE);
  ResetOrStart(node, parameters);
  if (settings != nullptr) {
    StartTrace("_DiaxStartAdapterForTest: Resetting link\n");
    HwxResetLink(node->AdapterHandle, settings, nullptr);
  } else {
    StartTrace("_DiaxStartAdapterForTest: Skipping link reset\n");
  }
  BOOLEAN offloadFailed = FALSE;
  if (parameters != nullptr)
    offloadFailed =
        HwxSetOffloadMode(node->AdapterHandle, parameters->EnableOffloads) != HWX_STATUS_SUCCESS;
  _DiaxCheckForValidLinkState(node);
  if (enableUnits) {
    HwxSetTransmitUnit(node->AdapterHandle, TRUE);
    HwxSetReceiveUnit(node->AdapterHandle, TRUE);
  }
  return offloadFailed;
}

// ---------------------------------------------------------------------------
// Test bodies still to come.

UINT32 _DiaxGenericTestTimeToLink(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*) {
  return 0xFFFFFFFF;
}

HWX_STATUS _DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32, BOOLEAN* found,
                                    DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || found == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericTestDualAdapterSenderResponder(DIAX_ADAPTER_NODE*, DIAX_ADAPTER_NODE*,
                                                      DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                                      UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS*,
                                                             HWX_LINK_SETTINGS*, UINT16, void*,
                                                             DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                                      UINT8*, UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericMultiQueueReceive(DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxFindResponder(DIAX_ADAPTER_NODE*, UINT8*, HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*) {
  return _DiaxMakeCode(DIAX_RESPONDER_NOT_FOUND);
}

HWX_STATUS _DiaxGenericTransmitToSenderLockStep(DIAX_ADAPTER_NODE*, UINT32, HWX_LINK_SETTINGS*,
                                                UINT16, void*, UINT32, UINT8*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericPerformSmartBerTransmit(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*,
                                               DIAX_TXRX_PARAMETERS*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericPerformSmartBerReceive(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*,
                                              DIAX_TXRX_PARAMETERS*, DIAX_STOP_FLAG*,
                                              DIAX_IEEE_STATS*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxGenericTestPeerSenderResponder(DIAX_ADAPTER_NODE*, DIAX_ADAPTER_NODE*,
                                               DIAX_TXRX_PARAMETERS*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxLaunchMultipleAdapterExternalLoopback(DIAX_TXRX_PARAMETERS*, void*,
                                                      DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
