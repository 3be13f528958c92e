// The 1G family's manageability tests (the engine's capability, host
// interface and self-test, and what its firmware shows when the test
// fails) and the Tripgate filter's traffic test.
#include "tavi/tavi_d_manage.h"

#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxengine.h"
#include "hwxpoll_i.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "module0/tavi_link.h"
#include "module0/tavi_power.h"
#include "tavi/tavi_d_tripgate.h"

BOOLEAN _DiaxTaviIsDeviceIdMrxCapable(UINT16 deviceId) {
  return gorv_device_has(deviceId, GORV_DEVICE_MANAGEABILITY) ? TRUE : FALSE;
}

namespace {

constexpr UINT32 kDebug = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;

// The manageability test's id in the node's supported-test list.
constexpr UINT32 kMrxTestId = 16;
// Host-interface commands: nothing, and the engine's self-test.
constexpr UINT8 kNullCommand = 0;
constexpr UINT8 kSelfTestCommand = 66;
// The self-test's result is polled 40 times, 100 ms apart.
constexpr UINT32 kSelfTestPolls = 40;
constexpr UINT32 kSelfTestPollMilliseconds = 100;
// The reset counter is watched five times 400 ms apart; the running counter
// must move within a second.
constexpr UINT32 kResetLoopReads = 5;
constexpr UINT32 kResetLoopMilliseconds = 400;
constexpr UINT32 kCounterMilliseconds = 1000;

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

bool EngineCapable(HWX_ADAPTER_HANDLE handle) {
  return (Read(handle, GORV_MRX_CAPABILITY) & GORV_MRX_CAPABLE) != 0;
}

// The capability bit and the host interface: 0, or the test's failure.
HWX_STATUS CheckEngineReachable(HWX_ADAPTER_HANDLE handle) {
  if (!EngineCapable(handle)) {
    HwxMaskedDebugPrint(kFailure, "MRX configured on a non-MRX skew!\n");
    return _DiaxMakeCode(DIAX_MRX_NOT_SUPPORTED);
  }
  const HWX_STATUS status = _HwxTaviHostInterfaceCommand(handle, kNullCommand);
  if (status == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFailure, "Host Interface NULL command failed code %x - %s\n", status,
                      HwxGetStatusCodeDescription(status));
  return _DiaxMakeCode(DIAX_MRX_SELF_DIAGNOSTIC_FAILED);
}

// The engine's test did not run: its reason, finer for the one device that
// has the engine.
void ReportNotImplemented(const DIAX_ADAPTER_NODE& node, UINT32& code) {
  code = DIAX_MRX_ADAPTER_NOT_MRX;
  if (_DiaxTaviIsDeviceIdMrxCapable(node.HwxDevice.DeviceId) != TRUE) return;
  code = DIAX_MRX_WRONG_NVM_TYPE;
  HwxMaskedDebugPrint(
      kDebug, "_DiaxTaviGetMrxStatus: Mrx Not Implemented - Setting Code = DIAX_MRX_WRONG_NVM_TYPE\n");
  if (_HwxTaviIsBorunOnboardNvmFlash(node.AdapterHandle) == TRUE) code = DIAX_MRX_DISABLED;
}

// The engine passed its test: its self-test result, or when the self-test
// command now fails, what MANC shows of the engine's configuration.
HWX_STATUS ReportPassed(DIAX_ADAPTER_NODE* node, UINT32& code) {
  UINT32 result = 0;
  const HWX_STATUS status = _DiaxTaviRunMrxSelfTest(node, &result);
  if (status == HWX_STATUS_SUCCESS) {
    code = result;
    HwxMaskedDebugPrint(kDebug, "_DiaxTaviGetMrxStatus: MRX Pass - Setting BIST result\n");
    return HWX_STATUS_SUCCESS;
  }
  const UINT32 manc = Read(node->AdapterHandle, GORV_MANC);
  if ((manc & GORV_MANC_LAN_PATH) != GORV_MANC_LAN_PATH) {
    code = DIAX_MRX_LAN_CONNECTIVITY_ERROR;
    HwxMaskedDebugPrint(kDebug,
                        "_DiaxTaviGetMrxStatus: MRX Pass - Setting DIAX_MRX_LAN_CONNECTIVITY_ERROR\n");
  } else if ((manc & GORV_MANC_PACKET_FILTERS) != GORV_MANC_PACKET_FILTERS) {
    code = DIAX_MRX_PACKET_TYPE_FILTERS_ERROR;
    HwxMaskedDebugPrint(
        kDebug, "_DiaxTaviGetMrxStatus: MRX Pass - Setting DIAX_MRX_PACKET_TYPE_FILTERS_ERROR\n");
  }
  return status;
}

// FWSM's reset counter changes between a reference read and any of five
// later reads 400 ms apart.
bool FirmwareResetLooping(HWX_ADAPTER_HANDLE handle) {
  const UINT32 reference = Read(handle, GORV_FWSM) & GORV_FWSM_RESET_COUNT;
  bool changed = false;
  for (UINT32 read = 0; read < kResetLoopReads; ++read) {
    HwxDelayMilliseconds(kResetLoopMilliseconds);
    changed |= (Read(handle, GORV_FWSM) & GORV_FWSM_RESET_COUNT) != reference;
  }
  return changed;
}

bool FirmwareCounterStopped(HWX_ADAPTER_HANDLE handle) {
  const UINT32 before = Read(handle, GORV_FW_COUNTER);
  HwxDelayMilliseconds(kCounterMilliseconds);
  return Read(handle, GORV_FW_COUNTER) == before;
}

// The probes of a failed engine, in order; the first finding is the code.
struct FailureProbe {
  bool (*Finds)(HWX_ADAPTER_HANDLE handle);
  UINT32 Code;
  const CHAR* Line;
};
constexpr FailureProbe kFailureProbes[] = {
    {[](HWX_ADAPTER_HANDLE handle) { return !EngineCapable(handle); }, DIAX_MRX_ADAPTER_NOT_MRX,
     "_DiaxTaviGetMrxStatus: MRX Fail - Setting DIAX_MRX_ADAPTER_NOT_MRX\n"},
    {[](HWX_ADAPTER_HANDLE handle) {
       return (Read(handle, GORV_FWSM) & GORV_FWSM_MODE_FIELD) != GORV_FWSM_MODE_MRX;
     },
     DIAX_MRX_DISABLED, "_DiaxTaviGetMrxStatus: MRX Fail - Setting DIAX_MRX_DISABLED\n"},
    {FirmwareResetLooping, DIAX_MRX_FW_RESET_LOOP,
     "_DiaxTaviGetMrxStatus: MRX Fail - Setting DIAX_MRX_FW_RESET_LOOP\n"},
    {FirmwareCounterStopped, DIAX_MRX_FW_CLOCK_ERROR,
     "_DiaxTaviGetMrxStatus: MRX Fail - Setting DIAX_MRX_FW_CLOCK_ERROR\n"},
};

// The engine failed its test: the first probe that finds a cause, else the
// self-test result of one more run.
HWX_STATUS ReportFailed(DIAX_ADAPTER_NODE* node, UINT32& code) {
  for (const FailureProbe& probe : kFailureProbes)
    if (probe.Finds(node->AdapterHandle)) {
      code = probe.Code;
      HwxMaskedDebugPrint(kDebug, "%s", probe.Line);
      return HWX_STATUS_SUCCESS;
    }
  UINT32 result = 0;
  const HWX_STATUS status = _DiaxTaviRunMrxSelfTest(node, &result);
  if (status != HWX_STATUS_SUCCESS) return status;
  code = result;
  HwxMaskedDebugPrint(kDebug, "_DiaxTaviGetMrxStatus: MRX Fail - Setting BIST result\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The Tripgate filter test.

// The block's map and stride on the adapter's MAC type; null for a type
// without the block.
struct TripgateBlock {
  const DiaxTripgateMap* Map;
  UINT32 Stride;
};
TripgateBlock TripgateBlockOf(HWX_MAC_TYPE type) {
  if (type >= HWX_MAC_TYPE_TAVI_JSH4 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS)
    return {&Global_JshxTripgateRegisterMap, DIAX_TRIPGATE_JSHX_STRIDE};
  if (type == HWX_MAC_TYPE_TAVI_T121)
    return {&Global_GruskTripgateRegisterMap, DIAX_TRIPGATE_GRUSK_STRIDE};
  return {nullptr, 0};
}

// The forced board gives the block a second after each step.
constexpr UINT32 kTripgateSettleMilliseconds = 1000;
// The frame's last bytes of its source and destination IPv4 addresses.
constexpr size_t kSourceHostByte = 29;
constexpr size_t kDestinationHostByte = 33;
constexpr UINT8 kHost100 = 100;
constexpr UINT8 kHost101 = 101;
constexpr UINT8 kHost127 = 127;
// Frames of a pass: 100, then 400 in the last pass.
constexpr UINT64 kFirstPassFrames = 100;
constexpr UINT64 kLastPassFrames = 400;
constexpr UINT32 kPacingMicroseconds = 1000;
// Pattern 3 of packet type 0: the caller's buffer is the frame.
constexpr UINT64 kFrameAsGiven = 0xFFFFFFFFFF000003;
// What the traffic test reads after each pass: receive queue 0's head and
// the good packets transmitted and received.
constexpr UINT32 kGoodTransmitted = 0x04080;
constexpr UINT32 kGoodReceived = 0x04074;

void ClearTripgateBlock(HWX_ADAPTER_HANDLE handle, const TripgateBlock& block, bool t121) {
  const DiaxTripgateMap& map = *block.Map;
  const auto clear = [handle](UINT32 offset) { _HwxWriteTripgateReg32(handle, offset, 0); };
  for (const UINT32 entry : {0u, 1u, 5u, 13u}) clear(map[entry]);
  if (t121)
    for (const UINT32 offset : {0xAC7Cu, 0xA87Cu, map[5] + 4, map[13] + 4}) clear(offset);
  constexpr UINT32 kEntry2Elements = 32;
  for (UINT32 k = 0; k < kEntry2Elements; ++k) clear(map[2] + k * block.Stride);
  constexpr UINT32 kArrayElements = 31;
  constexpr UINT32 kArrays[] = {3, 4, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18};
  constexpr UINT32 kT121Arrays[] = {11, 19};
  for (UINT32 k = 0; k < kArrayElements; ++k) {
    for (const UINT32 entry : kArrays) clear(map[entry] + k * block.Stride);
    if (t121)
      for (const UINT32 entry : kT121Arrays) clear(map[entry] + k * block.Stride);
  }
}

void PresetTripgateTraffic(DIAX_TXRX_PARAMETERS& parameters) {
  parameters.PacketCountLimit = kFirstPassFrames;
  parameters.PacketsToSend = kFirstPassFrames;
  parameters.PacketsToReceive = kFirstPassFrames;
  parameters.PacketSize = DIAX_TRIPGATE_BUFFER_BYTES;
  parameters.PacketPacingMicrosecondValue = kPacingMicroseconds;
  parameters.PacketFormat = kFrameAsGiven;
  parameters.ConfirmEveryTransmit = TRUE;
  parameters.DontResetAdapter = TRUE;
  parameters.AcceptBroadcastPackets = TRUE;
  parameters.CalculatePacketDataCrc = TRUE;
}

// One pass's reading: receive queue 0's head, good packets transmitted and
// received.
struct PassCounts {
  UINT32 Head;
  UINT32 Transmitted;
  UINT32 Received;
};

// The three passes: the destination rule stops everything; the source rule
// lets the frames be counted but keeps them from the host; rules that do
// not act pass everything.
class TripgatePasses {
 public:
  TripgatePasses(DIAX_ADAPTER_NODE* node, const TripgateBlock& block, UINT8* frame, bool forced)
      : node_(node), block_(block), frame_(frame), forced_(forced) {
    PresetTripgateTraffic(parameters_);
  }

  HWX_STATUS Run() {
    const PassCounts stopped = Pass();
    if (stopped.Transmitted != 0 || stopped.Received != 0) return Failed();
    SetHosts(kHost100, kHost127);
    const PassCounts kept = Pass();
    _EnableTripgateFilter(node_->AdapterHandle, *block_.Map, block_.Stride, FALSE);
    SetHosts(kHost100, kHost101);
    parameters_.PacketsToSend = kLastPassFrames;
    parameters_.PacketsToReceive = kLastPassFrames;
    if (kept.Transmitted == 0 || kept.Received == 0 || kept.Head != 0) return Failed();
    if (status_ != HWX_STATUS_SUCCESS) return status_;
    const PassCounts passed = Pass();
    if (passed.Transmitted < kLastPassFrames || passed.Received < kLastPassFrames ||
        passed.Head == 0)
      return Failed();
    return status_;
  }

 private:
  PassCounts Pass() {
    const HWX_ADAPTER_HANDLE handle = node_->AdapterHandle;
    DiaxClearAdapterStatistics(node_);
    DIAX_STOP_FLAG stop = 0;
    status_ = _DiaxTransmitAndReceive(node_, &parameters_, frame_, DIAX_TRIPGATE_BUFFER_BYTES,
                                      frame_, &stop);
    if (forced_) HwxDelayMilliseconds(kTripgateSettleMilliseconds);
    return {Read(handle, GORV_RDH), Read(handle, kGoodTransmitted), Read(handle, kGoodReceived)};
  }
  void SetHosts(UINT8 source, UINT8 destination) {
    frame_[kSourceHostByte] = source;
    frame_[kDestinationHostByte] = destination;
  }
  static HWX_STATUS Failed() { return _DiaxMakeCode(DIAX_TRIPGATE_TEST_FAILED); }

  DIAX_ADAPTER_NODE* node_;
  TripgateBlock block_;
  UINT8* frame_;
  bool forced_;
  DIAX_TXRX_PARAMETERS parameters_{};
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

}  // namespace

HWX_STATUS _DiaxTaviTestFirmwareInterface(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if ((Read(handle, GORV_HICR) & GORV_HICR_EN) == 0) return HWX_STATUS_SUCCESS;
  return _HwxTaviHostInterfaceCommand(handle, kNullCommand);
}

HWX_STATUS _DiaxTaviTestMrx(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (DiaxIsTestSupported(node, kMrxTestId) != TRUE) return HWX_STATUS_NOT_IMPLEMENTED;
  if (const HWX_STATUS status = CheckEngineReachable(node->AdapterHandle);
      status != HWX_STATUS_SUCCESS)
    return status;
  UINT32 result = 0;
  if (const HWX_STATUS status = _DiaxTaviRunMrxSelfTest(node, &result);
      status != HWX_STATUS_SUCCESS)
    return status;
  if (result == DIAX_MRX_BIST_PASSED) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFailure, "MRX BIST returned 0x%x\n", result);
  return _DiaxMakeCode(DIAX_MRX_BIST_FAILED);
}

HWX_STATUS _DiaxTaviRunMrxSelfTest(DIAX_ADAPTER_NODE* node, UINT32* result) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxWriteMacRegister32(handle, GORV_MRX_SELF_TEST_RESULT,
                        Read(handle, GORV_MRX_SELF_TEST_RESULT) & ~GORV_MRX_SELF_TEST_MASK);
  const HWX_STATUS status = _HwxTaviHostInterfaceCommand(handle, kSelfTestCommand);
  HwxMaskedDebugPrint(kDebug,
                      "_DiaxTaviRunMrxSelfTest: _HwxTaviHostInterfaceCommand returned 0x%08x - %s\n",
                      status, HwxGetStatusCodeDescription(status));
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 value = 0;
  if (_HwxPollAdapter(
          handle,
          {kSelfTestPolls, _HwxMilliseconds(kSelfTestPollMilliseconds), HwxPollOrder::kWaitThenRead},
          [&] { return Read(handle, GORV_MRX_SELF_TEST_RESULT); },
          [](UINT32 read) { return (read & GORV_MRX_SELF_TEST_MASK) != 0; }, &value)) {
    *result = value & GORV_MRX_SELF_TEST_MASK;
    HwxMaskedDebugPrint(kDebug, "_DiaxTaviRunMrxSelfTest: Result from self test 0x%04x\n",
                        *result);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviGetMrxFirmwareCodes(DIAX_ADAPTER_NODE* node, UINT32* codes) {
  *codes = (Read(node->AdapterHandle, GORV_FWSM) >> GORV_FWSM_ERROR_SHIFT) & GORV_FWSM_ERROR_MASK;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxTaviGetMrxStatus(DIAX_ADAPTER_NODE* node, UINT32* state, UINT32* code,
                                 UINT32* firmwareCodes) {
  // The probes below read the node's adapter.
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *firmwareCodes = 0;
  const HWX_STATUS tested = _DiaxTaviTestMrx(node);
  if (tested == HWX_STATUS_NOT_IMPLEMENTED) {
    *state = DIAX_MRX_STATE_NOT_IMPLEMENTED;
    ReportNotImplemented(*node, *code);
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  const bool passed = tested == HWX_STATUS_SUCCESS;
  *state = passed ? DIAX_MRX_STATE_PASSED : DIAX_MRX_STATE_FAILED;
  *code = 0;
  _DiaxTaviGetMrxFirmwareCodes(node, firmwareCodes);
  return passed ? ReportPassed(node, *code) : ReportFailed(node, *code);
}

HWX_STATUS _DiaxT121TestTripgateFilter(DIAX_ADAPTER_NODE* node, void*) {
  const HWX_STATUS unsupported = _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  const TripgateBlock block = TripgateBlockOf(type);
  if (block.Map == nullptr) return unsupported;
  const DiaxLibraryPtr<UINT8> frame = _DiaxAllocateBuffer(DIAX_TRIPGATE_BUFFER_BYTES);
  if (frame == nullptr || _DiaxIsTripgateDiagnosticEnabled(handle) != TRUE) return unsupported;
  std::memset(frame.get(), 0, DIAX_TRIPGATE_BUFFER_BYTES);
  std::memcpy(frame.get(), TripgateFilterTestPktBufferInit.data(), DIAX_TRIPGATE_FRAME_BYTES);
  HwxResetAdapter(handle);
  ClearTripgateBlock(handle, block, type == HWX_MAC_TYPE_TAVI_T121);
  HWX_LINK_SETTINGS saved{};
  saved.Size = sizeof(saved);
  HwxGetLinkSettings(handle, &saved);
  HWX_LINK_SETTINGS loopback{};
  loopback.Size = sizeof(loopback);
  loopback.AutoNegEnabled = TRUE;
  _HwxTaviGetLinkCapabilities(handle, &loopback.AutoNegAdvertisedSpeedDuplex);
  loopback.LoopbackMode = HWX_LOOPBACK_MODE_PHY;
  HwxResetLink(handle, &loopback, nullptr);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  const bool forced = gorv_device_has(handle->VendorInfo.Device, GORV_DEVICE_TRIPGATE_FORCED);
  _EnableTripgateFilter(handle, *block.Map, block.Stride, TRUE);
  if (forced) HwxDelayMilliseconds(kTripgateSettleMilliseconds);
  const HWX_STATUS status = TripgatePasses(node, block, frame.get(), forced).Run();
  HwxResetLink(handle, &saved, nullptr);
  HwxStopAdapter(handle);
  _DisableTripgateFilter(handle, *block.Map, block.Stride);
  return status;
}
