// The tests of the adapter's smaller services: hardware time stamps of PTP
// frames, the wake-up filters' verdicts, the flash's protected mode and the
// low-power idle of Energy Efficient Ethernet around traffic.
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "hwx/hwxflash.h"

namespace {

// The frame both tests send: TCP in IPv4 behind a PTP header, innermost
// first, as packet type 55 builds it from the header list.
constexpr UINT8 kHeaderListPacketType = 55;
// The order matters, because BuildPtpFrame adds the headers to the node in exactly this sequence.
// Both the time-stamp test and the wake-up test use the list, so a change here alters the frame of
// both.
constexpr std::array<UINT32, 4> kPtpFrameHeaders{36, 31, 27, 3};

// Combines the caller's payload pattern with packet type 55 into one PacketFormat value.
// BuildPtpFrame does not set the format itself, so its callers store this value in the parameter
// block before they build.
constexpr UINT64 HeaderListFormat(UINT8 payloadPattern) {
  return _DiaxWithPacketType(payloadPattern, kHeaderListPacketType);
}

// Describes the PTP frame and builds it into buffer; its length.
UINT16 BuildPtpFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* buffer) {
  // The header list belongs to the node and outlasts this call, so it is emptied first. The
  // wake-up test builds a frame in each of its three passes; without the clearing, the second pass
  // would add its four headers behind the four of the first.
  DiaxClearProtocolInfo(node);
  for (const UINT32 kind : kPtpFrameHeaders) DiaxAddProtocol(node, kind);
  return DiaxBuildProtocolPacket(node, parameters, nullptr, 0, buffer);
}

// Returns the send status unchanged, so that each test can print its own message for a failed
// transmission.
HWX_STATUS SendOnQueue(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 queue,
                       UINT8* frame, UINT16 length) {
  // The send routine takes the flags by pointer, so each call hands over a fresh local copy.
  // Whatever is written to it cannot carry over to the next frame.
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  return _DiaxSendOnePacket(node, parameters, queue, frame, length, &flags);
}

// ---------------------------------------------------------------------------
// Time stamps.

constexpr UINT32 kTimeSyncFrames = 256;

// Tells the loop whether to send another frame. It is kept apart from the frame's status, which
// travels through the reference parameter of StampOneFrame and is what the test finally returns.
enum class Next { kGoOn, kEnd };

// One frame of the time-stamp test: sent, received and its stamps checked.
// The frame's status goes to *status.
Next StampOneFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* frame,
                   UINT16 length, UINT8* receive, HWX_STATUS& status) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Overwrites the status of the previous frame, so after the loop the caller holds the status of
  // the last frame handled. The frame goes to queue 0, while the reception below uses the
  // adapter's current receive queue.
  status = SendOnQueue(node, parameters, 0, frame, length);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Timesync Error, packet did not transmit.\n");
    return Next::kEnd;
  }
  // The two null pointers stand for the length and flags results. This test judges the frame by
  // the returned status alone and needs neither.
  status = _DiaxFeatureReceive(node, parameters, HwxGetCurrentRxQueue(handle), receive, nullptr,
                               nullptr);
  switch (status) {
    case DIAX_EXPECTED_PACKET_NOT_RECEIVED:
      HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Packet was not received TimeSync test.\n");
      return Next::kEnd;
    case DIAX_PACKET_FAILED_VALIDATION:
      HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Packet validation error TimeSync test.\n");
      return Next::kEnd;
    case HWX_STATUS_SUCCESS:
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "TimeSync Test successfully received packet.\n");
      // The stamp check takes only the adapter handle, not the frame, so it is made per frame and
      // only once the frame has come back. A failed check replaces the successful receive status
      // with the time-sync code and ends the run.
      if (HwxCheckValidTimeStamp(handle) == HWX_STATUS_SUCCESS) return Next::kGoOn;
      status = _DiaxMakeCode(DIAX_TIMESYNC_TEST_FAILED);
      return Next::kEnd;
    default:
      return Next::kGoOn;
  }
}

// ---------------------------------------------------------------------------
// Wake-up filters: three frames, each with the status bits it may raise.

struct WakeUpPass {
  // Goes into the packet format through HeaderListFormat when the frame of this pass is built.
  UINT8 PayloadPattern;
  bool OwnDestination;  // the node's address written over the destination
  UINT32 Allowed;       // status bits the frame may raise
  const CHAR* Passed;
  const CHAR* Failed;
};

// The index into this table is the pass number that _DiaxWakeUpVerdict takes, so reordering the
// entries changes the meaning of that number for its callers. The test loop takes its count from
// the table, so an added entry runs without further changes.
constexpr std::array kWakeUpPasses{
    WakeUpPass{14, false, HWX_WAKEUP_MAG_BIT | HWX_WAKEUP_MC_BIT | HWX_WAKEUP_BC_BIT,
               "DiaxTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n",
               "DiaxTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n"},
    WakeUpPass{14, true, HWX_WAKEUP_MAG_BIT | HWX_WAKEUP_EX_BIT,
               "DiaxTestWakeUpFilters: Filter check for MAG / EX passed!\n",
               "DiaxTestWakeUpFilters: Error, filter check fail for MAG / EX.\n"},
    WakeUpPass{1, false, HWX_WAKEUP_BC_BIT | HWX_WAKEUP_MC_BIT,
               "DiaxTestWakeUpFilters: Filter check for BC / MC passed!\n",
               "DiaxTestWakeUpFilters: Error, filter check fail for BC / MC.\n"},
};

// ---------------------------------------------------------------------------
// Flash security: the programming mode's verdict.

struct FlashModeVerdict {
  HWX_FLASH_MODE Mode;
  HWX_STATUS Result;
};

// Modes with a defined outcome. A mode that is not listed here makes _DiaxGenericTestFlashSecurity
// report the flash security failure code.
constexpr std::array kFlashModeVerdicts{
    FlashModeVerdict{HWX_PROTECTED_FLASH_MODE, HWX_STATUS_SUCCESS},
    FlashModeVerdict{HWX_FLASH_SECURITY_NOT_SUPPORTED, DIAX_TEST_NOT_SUPPORTED},
};

// ---------------------------------------------------------------------------
// Energy Efficient Ethernet.

constexpr UINT32 kEeeCallbackIntervalMilliseconds = 250;
// Compared with a sum of callback intervals, not with a clock. At 250 ms per call, 120 calls give
// exactly 30000, which is still within the limit; call 121 gives 30250 and exceeds it.
constexpr UINT64 kEeeTrafficLimitMilliseconds = 30000;
// Waited once, after the adapter start and before the first LPI check. The 100 microseconds below
// are waited inside ExpectLpi, so they apply to the check before the traffic and to the one after
// it.
constexpr UINT32 kLpiSettleMilliseconds = 1000;
constexpr UINT32 kLpiSettleMicroseconds = 100;
// Endless test frames (type 2, payload pattern 0) on the adapter as it is.
constexpr UINT64 kEeeTrafficFormat = 0xFFFFFFFFFF020000;

// The EEE parameters that are all on while EEE is.
constexpr std::array kEeeEnables{HWX_EEE_TX_LPI_EN, HWX_EEE_RX_LPI_EN, HWX_EEE_TX_LPI_FC};

UINT32 EeeParameter(HWX_ADAPTER_HANDLE handle, HWX_EEE_PARAMS parameter) {
  // The status of the read is not passed on. The value starts at 0, so a read that leaves it
  // untouched counts as "off" for EeeIsOn and as "not in LPI" for ExpectLpi.
  UINT32 value = 0;
  HwxGetEeeParameter(handle, parameter, &value);
  return value;
}

// EEE counts as on only when all three enables are nonzero. With transmit LPI on but receive LPI
// off, for example, the answer is false, and _DiaxGenericTestEee then switches the support off at
// its end.
bool EeeIsOn(HWX_ADAPTER_HANDLE handle) {
  for (const HWX_EEE_PARAMS parameter : kEeeEnables)
    if (EeeParameter(handle, parameter) == 0) return false;
  return true;
}

// The loopback modes in which the test forces EEE auto-negotiation.
bool ForcesAutoNeg(HWX_LOOPBACK_MODE mode) {
  return mode == HWX_LOOPBACK_MODE_PHY || mode == HWX_LOOPBACK_MODE_EXTERNAL;
}

// Checks after a short settling time that the transmit side rests in LPI;
// when not, the result becomes DIAX_EEE_LPI_NOT_ACHIEVED with the line given.
void ExpectLpi(HWX_ADAPTER_HANDLE handle, HWX_STATUS& result, const CHAR* missing) {
  HwxDelayMicroseconds(kLpiSettleMicroseconds);
  // Leaves the result alone when LPI is reached, so a failure recorded earlier, before the traffic
  // or by the callback, is not wiped out by a later check that succeeds.
  if (EeeParameter(handle, HWX_EEE_TX_LPI_STS) != 0) return;
  result = _DiaxMakeCode(DIAX_EEE_LPI_NOT_ACHIEVED);
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", missing);
}

// Gives _DiaxEeeTestCallback the signature that the registration expects. The returned status is
// dropped here; the outcome reaches RunEeeTraffic through the record and the pointers in it.
void RunEeeCallback(void* context) {
  _DiaxEeeTestCallback(static_cast<DIAX_EEE_CALLBACK_RECORD*>(context));
}

// Endless test frames through the transmit-and-receive test with the EEE
// callback registered, which stops them; its stop is taken back afterwards.
// A periodic callback the caller registered gives way to the EEE callback
// for the traffic and is put back afterwards.
void RunEeeTraffic(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                   HWX_STATUS& result) {
  // Copied before the registration below replaces it, and written back as the very last step.
  const DIAX_TXRX_CALLBACK callers = node->TxRxCallback;
  node->TxRxCallback = {};
  // Lives on this function's stack and is handed to the node as the callback context, so the
  // callback must be unregistered before the function returns. It also points to the caller's
  // result and stop flag, which the callback writes directly.
  DIAX_EEE_CALLBACK_RECORD record{node, stopFlag, &result, 0, 0};
  DiaxRegisterTxRxCallback(node, RunEeeCallback, kEeeCallbackIntervalMilliseconds, &record);
  DIAX_TXRX_PARAMETERS traffic{};
  traffic.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  traffic.PacketFormat = kEeeTrafficFormat;
  // The traffic has to run on the adapter as RunEeeInLoopback started it, with EEE enabled and,
  // where it applies, auto-negotiation forced. A reset at this point could undo that setup.
  traffic.DontResetAdapter = 1;
  DiaxTestTransmitAndReceive(node, settings, nullptr, 0, nullptr, stopFlag, traffic);
  // Takes back only a stop that the callback itself requested. If the flag was set from elsewhere,
  // it stays set for the caller to see.
  if (record.StoppedByCallback) *stopFlag = 0;
  ExpectLpi(node->AdapterHandle, result,
            "DiaxGenericTestEee: Error, no LPI state after transmit.\n");
  // Has to come before the restore below, so that it removes the EEE callback and not the one the
  // caller had registered.
  DiaxUnregisterTxRxCallback(node);
  node->TxRxCallback = callers;
}

// With EEE on and the adapter started in the settings' loopback: LPI
// before, the traffic, LPI after; the adapter is stopped again.
HWX_STATUS RunEeeInLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                            DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DIAX_TXRX_PARAMETERS plain{};
  const BOOLEAN notStarted = _DiaxStartAdapterForTest(node, &plain, settings, FALSE);
  if (notStarted) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "DiaxGenericTestEee: Error, adapter did not start. Status code %d.\n",
                        notStarted);
    return notStarted;
  }
  // Decided once and kept, so the forcing is switched off below exactly when it was switched on
  // here, even if the settings change during the traffic.
  const bool forced = ForcesAutoNeg(settings->LoopbackMode);
  if (forced) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "DiaxGenericTestEee: Forcing the EEE autoneg.\n");
    HwxSetEeeParameter(handle, HWX_EEE_AN_FORCED, 1);
  }
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  HwxDelayMilliseconds(kLpiSettleMilliseconds);
  ExpectLpi(handle, result, "DiaxGenericTestEee: Error, no LPI state before transmit.\n");
  // Runs even when the LPI check before it failed. The same result variable is passed on, so the
  // earlier failure is still returned at the end.
  RunEeeTraffic(node, settings, stopFlag, result);
  if (forced) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "DiaxGenericTestEee: Disabling the EEE autoneg.\n");
    HwxSetEeeParameter(handle, HWX_EEE_AN_FORCED, 0);
  }
  HwxStopAdapter(handle);
  return result;
}

}  // namespace

BOOLEAN _DiaxWakeUpVerdict(UINT32 pass, HWX_WAKEUP_STATUS status) {
  // A pass number beyond the table is answered with FALSE before the table is indexed.
  if (pass >= kWakeUpPasses.size()) return FALSE;
  // Fails on any bit outside the allowed set but does not demand that an allowed bit is present.
  // In pass 1, which allows MAG and EX, a status of EX alone passes, MAG with MC fails because of
  // MC, and a status without bits passes.
  return (status & ~kWakeUpPasses[pass].Allowed) == 0;
}

HWX_STATUS _DiaxGenericTestTimeSyncSupportinHw(DIAX_ADAPTER_NODE* node,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               HWX_LINK_SETTINGS* settings,
                                               DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, nullptr);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  // The buffers are checked only after a successful preparation, so a preparation error is
  // reported in preference to a lack of memory.
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr))
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (status == HWX_STATUS_SUCCESS) {
    // The format must be in the block before BuildPtpFrame reads it. This and the broadcast
    // setting are written into the caller's own parameter block and stay there after the test.
    parameters->PacketFormat = HeaderListFormat(1);
    parameters->AcceptBroadcastPackets = 1;
    // Built once, since the same bytes are sent in all 256 rounds. The transmit buffer must
    // therefore stay unchanged while the loop runs.
    const UINT16 length = BuildPtpFrame(node, parameters, transmit.get());
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running TimeSync support test\n");
    for (UINT32 sent = 0; sent < kTimeSyncFrames; ++sent)
      if (StampOneFrame(node, parameters, transmit.get(), length, receive.get(), status) ==
          Next::kEnd)
        break;
  }
  // Reached after a failed preparation, a lack of buffers and an early end of the loop alike, so
  // the offloads are off, both descriptor types are legacy and the adapter is stopped whatever the
  // status.
  HwxSetOffloadMode(handle, 0);
  HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetRxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxStopAdapter(handle);
  return status;
}

// Performs one wake-up pass and leaves the judgement to the caller. The pointers are used
// unchecked, so all of them must be valid. On a failure before the final read, *wakeUpStatus is
// not written, so the caller should initialise it.
HWX_STATUS _DiaxRaiseWakeUp(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            UINT8 payloadPattern, BOOLEAN ownDestination, UINT32 settleMilliseconds,
                            UINT8* frame, UINT8* receive, HWX_WAKEUP_STATUS* wakeUpStatus) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  parameters->PacketFormat = HeaderListFormat(payloadPattern);
  const UINT16 length = BuildPtpFrame(node, parameters, frame);
  // Must follow the build, which writes the whole frame. The destination address is the first
  // field of an Ethernet frame, so the copy goes to the start of the buffer.
  if (ownDestination) std::memcpy(frame, node->MacAddress, sizeof(node->MacAddress));
  HWX_STATUS status = HwxSetWakeUpFilters(handle, HWX_WAKEUP_FILTERS_ALL);
  // Clears the status bits after the filters are armed and before the frame is sent, so that what
  // is read at the end stems from this frame and not from an earlier pass.
  if (status == HWX_STATUS_SUCCESS) status = HwxClearWakeUpStatus(handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (settleMilliseconds != 0) HwxDelayMilliseconds(settleMilliseconds);
  status = SendOnQueue(node, parameters, HwxGetCurrentTxQueue(handle), frame, length);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        "DiaxTestWakeUpFilters: Error, packet did not transmit.\n");
    return status;
  }
  status = _DiaxFeatureReceive(node, parameters, HwxGetCurrentRxQueue(handle), receive, nullptr,
                               nullptr);
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED)
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "DiaxTestWakeUpFilters: Packet was not received.\n");
  if (status == DIAX_PACKET_FAILED_VALIDATION)
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "DiaxTestWakeUpFilters: Packet validation error.\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "DiaxTestWakeUpFilters: Test successfully received packet.\n");
  // Read only after the frame has come back, when the filters have had the chance to see it.
  return HwxGetWakeUpStatus(handle, wakeUpStatus);
}

HWX_STATUS _DiaxGenericTestWakeUpFilters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running Wake Up Filters Test\n");
  HWX_STATUS status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, nullptr);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr))
    status = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  for (UINT32 pass = 0; pass < kWakeUpPasses.size() && status == HWX_STATUS_SUCCESS; ++pass) {
    // Declared inside the loop so that every pass starts without bits from the one before.
    HWX_WAKEUP_STATUS wakeUpStatus = HWX_WAKEUP_FILTERS_NONE;
    const WakeUpPass& each = kWakeUpPasses[pass];
    status = _DiaxRaiseWakeUp(node, parameters, each.PayloadPattern, each.OwnDestination, 0,
                              transmit.get(), receive.get(), &wakeUpStatus);
    if (status != HWX_STATUS_SUCCESS) break;
    if (_DiaxWakeUpVerdict(pass, wakeUpStatus)) {
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", kWakeUpPasses[pass].Passed);
    } else {
      HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "%s", kWakeUpPasses[pass].Failed);
      // The loop condition sees this status and ends the test, so the remaining passes are not run
      // after a failed verdict.
      status = _DiaxMakeCode(DIAX_WAKEUP_TEST_FAILED);
    }
  }
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

HWX_STATUS _DiaxGenericTestFlashSecurity(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "DiaxGenericTestFlashSecurity: Running Flash security Test\n");
  const HWX_FLASH_MODE mode = HwxGetFlashProgrammingMode(node->AdapterHandle);
  for (const FlashModeVerdict& verdict : kFlashModeVerdicts)
    if (verdict.Mode == mode) return verdict.Result;
  return _DiaxMakeCode(DIAX_FLASH_SECURITY_TEST_FAILED);
}

HWX_STATUS _DiaxEeeTestCallback(DIAX_EEE_CALLBACK_RECORD* record) {
  // The record arrives through an untyped context pointer, so the pointers used below are checked
  // before anything is counted or written.
  if (record == nullptr || record->Node == nullptr || record->StopFlag == nullptr ||
      record->Result == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "DiaxEeeTestCallback: Running the EEE test callback.\n");
  // Adds the interval registered on the node, so the time is an estimate from the number of calls.
  // It relies on the EEE callback being the one registered there while the traffic runs.
  record->ElapsedMilliseconds += record->Node->TxRxCallback.IntervalMilliseconds;
  if (record->ElapsedMilliseconds > kEeeTrafficLimitMilliseconds) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "DiaxEeeTestCallback: Error, test took too much time.\n");
    *record->StopFlag = 1;
    *record->Result = _DiaxMakeCode(DIAX_EEE_LPI_NOT_ACHIEVED);
    record->StoppedByCallback = 1;
  }
  // Starts at 0, so a read that leaves it untouched ends the endless traffic instead of prolonging
  // it.
  UINT32 lpi = 0;
  const HWX_STATUS status =
      HwxGetEeeParameter(record->Node->AdapterHandle, HWX_EEE_TX_LPI_STS, &lpi);
  // Traffic should bring the transmit side out of LPI, and a status of 0 shows that it has. This
  // is the normal end of the traffic, so the stop is requested without touching the result.
  if (lpi == 0) {
    *record->StopFlag = 1;
    record->StoppedByCallback = 1;
  }
  return status;
}

HWX_STATUS _DiaxGenericTestEee(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                               DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "DiaxGenericTestEee: Running the EEE Test\n");
  // Has to be read before the reset and the default values below, which can change the enables. It
  // is the state that the end of the test goes back to.
  const bool wasOn = EeeIsOn(handle);
  HwxResetAdapter(handle);
  // Declared outside the block below because settings may point to it until the test has ended.
  HWX_LINK_SETTINGS phyLoopback{};
  if (settings == nullptr) {
    // The structure carries its own size, which is filled in before the link settings are queried.
    // Only the loopback mode is then replaced, so the other values stay those that the adapter
    // reported.
    phyLoopback.Size = sizeof(phyLoopback);
    HwxGetLinkSettings(handle, &phyLoopback);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "DiaxGenericTestEee: Setting the PHY loopback.\n");
    phyLoopback.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
    settings = &phyLoopback;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "DiaxGenericTestEee: Setting the default values in the EEE Setup "
                      "register.\n");
  HwxSetEeeParametersDefaults(handle);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "DiaxGenericTestEee: Enabling the EEE support.\n");
  // Comes after the defaults have been written, so they cannot overwrite the enabled state, and
  // before the adapter is started in RunEeeInLoopback.
  HwxSetEeeSupport(handle, TRUE);
  const HWX_STATUS result = RunEeeInLoopback(node, settings, stopFlag);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "DiaxGenericTestEee: Restoring initial state of EEE support.\n");
  HwxSetEeeSupport(handle, wasOn ? TRUE : FALSE);
  return result;
}
