// The frame every generic feature test shares: readying the adapter (plain
// and test forms), the clean-ups and one receive on a queue.
#include "diaxfeature.h"

#include <array>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxpacket_segments.h"

namespace {

// A stop flag for callers that give none: the link wait reads one.
DIAX_STOP_FLAG* StopFlagOrIdle(DIAX_STOP_FLAG* stopFlag, DIAX_STOP_FLAG& idle) {
  // The idle flag belongs to the caller because its address may be returned; it must outlive the
  // wait that reads it.
  idle = 0;
  return stopFlag != nullptr ? stopFlag : &idle;
}

// Lets a caller record the step and return in one statement. Success goes through it too, with
// DIAX_FEATURE_STEP_NONE, so *failed does not keep an older value.
HWX_STATUS Fail(DIAX_FEATURE_STEP step, HWX_STATUS status, DIAX_FEATURE_STEP* failed) {
  if (failed != nullptr) *failed = step;
  return status;
}

// The loopback mode, the link wait and the MAC address, which both forms
// end with. Test status 2 during the wait when linkStatus asks.
HWX_STATUS LoopBackAndWaitForLink(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                  bool linkStatus, DIAX_FEATURE_STEP* failed) {
  const HWX_STATUS loopback = _DiaxSetPreferredLoopbackMode(node, settings);
  if (loopback != HWX_STATUS_SUCCESS) return Fail(DIAX_FEATURE_STEP_LOOPBACK, loopback, failed);
  // Set only once the loopback mode was accepted, and not put back here after the wait.
  if (linkStatus) node->TestStatus = DIAX_TEST_STATUS_WAITING_FOR_LINK;
  DIAX_STOP_FLAG idle = 0;
  if (!_DiaxPollForValidLinkState(node, StopFlagOrIdle(stopFlag, idle), 0,
                                  parameters->IgnoreLinkStatus))
    return Fail(DIAX_FEATURE_STEP_LINK, HWX_STATUS_NO_LINK, failed);
  // Reached only with a valid link; after a loopback or link failure the node keeps the address it
  // had.
  HwxReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
  return Fail(DIAX_FEATURE_STEP_NONE, HWX_STATUS_SUCCESS, failed);
}

}  // namespace

HWX_STATUS _DiaxPrepareFeatureTestPlain(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                        HWX_DESCRIPTOR_TYPE transmitType,
                                        HWX_DESCRIPTOR_TYPE receiveType,
                                        DIAX_FEATURE_STEP* failed) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The reset comes before the descriptor types are set and the adapter is started, so it cannot
  // undo either.
  if (!parameters->DontResetAdapter) HwxResetAdapter(handle);
  HwxSetTxDescriptorType(handle, transmitType);
  HwxSetRxDescriptorType(handle, receiveType);
  const HWX_STATUS start = HwxStartAdapter(handle);
  // A failing step returns without undoing the earlier ones; stopping the adapter is left to the
  // caller.
  if (start != HWX_STATUS_SUCCESS) return Fail(DIAX_FEATURE_STEP_START, start, failed);
  const HWX_STATUS status =
      LoopBackAndWaitForLink(node, parameters, settings, stopFlag, false, failed);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The units go on last, so a preparation that failed has not enabled them.
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  return HWX_STATUS_SUCCESS;
}

// Traffic is stopped in both directions before the link is reset and the adapter stopped. Statuses
// are not looked at, so every step runs even if an earlier one failed.
void _DiaxCleanUpFeatureTestPlain(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  HWX_LINK_SETTINGS none{};
  HwxResetLink(handle, &none, nullptr);
  HwxSetOffloadMode(handle, 0);
  HwxStopAdapter(handle);
}

HWX_STATUS _DiaxPrepareFeatureTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                   UINT32 options, DIAX_FEATURE_STEP* failed) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
  HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  if (options & DIAX_FEATURE_QUEUES_ZERO) {
    HwxSetCurrentTxQueue(handle, 0);
    HwxSetCurrentRxQueue(handle, 0);
  }
  // The start must stay the left operand: it runs whatever the options say, and they decide only
  // whether its TRUE, meaning failure, ends the preparation. Unlike the plain form, the units are
  // switched on by this call and not after the link wait.
  if (_DiaxStartAdapterForTest(node, parameters, settings, TRUE) &&
      (options & DIAX_FEATURE_START_CHECKED))
    return Fail(DIAX_FEATURE_STEP_START, HWX_STATUS_INVALID_PARAMETER, failed);
  return LoopBackAndWaitForLink(node, parameters, settings, stopFlag,
                                (options & DIAX_FEATURE_LINK_STATUS) != 0, failed);
}

// Leaves the units and the link settings alone, unlike the plain clean-up.
void _DiaxCleanUpFeatureTest(DIAX_ADAPTER_NODE* node) {
  HwxSetOffloadMode(node->AdapterHandle, 0);
  HwxStopAdapter(node->AdapterHandle);
}

HWX_STATUS _DiaxFeatureReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               UINT32 queue, UINT8* buffer, UINT32* length, UINT32* receiveFlags) {
  // Clears the full size, so the caller's buffer must hold DIAX_FRAME_BUFFER_BYTES even for small
  // frames. Bytes of an earlier frame then cannot pass for received ones.
  std::memset(buffer, 0, DIAX_FRAME_BUFFER_BYTES);
  UINT32 received = DIAX_FRAME_BUFFER_BYTES;
  UINT32 flags = 0;
  const HWX_STATUS status =
      _DiaxPollForAndReceivePacket(node, parameters, queue, buffer, &received, nullptr, &flags);
  // Length and flags are written on failure too, so the caller must judge the status before using
  // them.
  if (length != nullptr) *length = received;
  if (receiveFlags != nullptr) *receiveFlags = flags;
  return status;
}

BOOLEAN _DiaxFeatureStopped(const DIAX_STOP_FLAG* stopFlag) {
  // Only the value 1 stops a test; a NULL flag or another nonzero value does not.
  return stopFlag != nullptr && *stopFlag == 1;
}

void _DiaxAwaitLinkAndAddress(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              DIAX_STOP_FLAG* stopFlag) {
  DIAX_STOP_FLAG idle = 0;
  // The result is dropped on purpose of the contract: the address is read even without a link,
  // where LoopBackAndWaitForLink would have returned first.
  _DiaxPollForValidLinkState(node, StopFlagOrIdle(stopFlag, idle), 0, parameters->IgnoreLinkStatus);
  HwxReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
}

HWX_STATUS _DiaxReceiveAndReadIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                           DIAX_TXRX_PARAMETERS* parameters, UINT8* checksumGood,
                                           DIAX_IPV4_CHECKSUM_READER read) {
  constexpr UINT32 kWaitMilliseconds = 200;
  if (node == nullptr || parameters == nullptr || checksumGood == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // One code serves for no buffer, no waiting frame and a foreign frame, so the caller cannot tell
  // these apart.
  const HWX_STATUS missing = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  if (buffer == nullptr) return missing;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queue = HwxGetCurrentRxQueue(handle);
  if (_DiaxPollForPendingRxResource(node, queue, kWaitMilliseconds) == 0) return missing;
  // Zeroed at the largest size, so a family with a shorter descriptor leaves zeros behind it.
  std::array<UINT8, DIAX_RX_DESCRIPTOR_MAX_BYTES> descriptor{};
  UINT32 length = DIAX_FRAME_BUFFER_BYTES;
  UINT32 flags = 0;
  const HWX_STATUS status = HwxReceiveDataAndDescriptorOnQueue(handle, queue, buffer.get(), &length,
                                                               &flags, descriptor.data());
  if (status != HWX_STATUS_SUCCESS) return status;
  // The frame has already been taken off the queue here. A foreign one ends the check; no second
  // frame is tried.
  if (_DiaxIsPacketMyPacketOnQueue(node, buffer.get(), parameters, queue) != 1) return missing;
  const DIAX_IPV4_CHECKSUM_VERDICT verdict = read(descriptor.data());
  // Good has a meaning only when Checked is set, hence this order. *checksumGood is written on
  // success alone and keeps the caller's value on every failure.
  if (!verdict.Checked) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  *checksumGood = verdict.Good ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}

// Sizes first, grows the buffers if needed, then cuts. Ready() must have been true beforehand,
// since Room and Entries start at their first sizes without regard to whether the first buffers
// were had.
HWX_STATUS DiaxFrameSegments::Cut(DIAX_ADAPTER_NODE* node, const UINT8* frame, UINT32 length) {
  // Dropped first, so a failed sizing or growth does not leave the previous frame's segments
  // counted.
  Count = 0;
  UINT32 count = 0;
  UINT32 bytes = 0;
  const HWX_STATUS sized = _DiaxGetPacketSegmentsSize(node, length, &count, &bytes);
  if (sized != HWX_STATUS_SUCCESS) return sized;
  // The tables grow and do not shrink: 40 segments replace the 32 entries by 40, and a later frame
  // with 35 reuses them. The old contents may go, as the cut rewrites them. A failed allocation
  // sets the capacity to 0, which makes the next Cut allocate again.
  if (count > Entries) {
    LengthTable = _DiaxAllocateBuffer(count * sizeof(UINT32));
    Entries = LengthTable != nullptr ? count : 0;
  }
  if (bytes > Room) {
    Bytes = _DiaxAllocateBuffer(bytes);
    Room = Bytes != nullptr ? bytes : 0;
  }
  // Catches a failed growth of either buffer before anything is written into them.
  if (count > Entries || bytes > Room) return HWX_STATUS_NOT_ENOUGH_SPACE;
  const HWX_STATUS cut =
      _DiaxBuildPacketSegments(node, frame, length, Bytes.get(), Lengths(), &Count);
  // The builder is handed Count directly, so a value it left before failing is cleared.
  if (cut != HWX_STATUS_SUCCESS) Count = 0;
  return cut;
}

// Segments lie back to back, so the start is the sum of the lengths before it: with lengths 1514,
// 1514 and 600, segment 2 starts at byte 3028. The segment number must not exceed Count, and the
// pointer is lost when a later Cut replaces Bytes.
UINT8* DiaxFrameSegments::Start(UINT32 segment) const {
  UINT32 offset = 0;
  for (UINT32 k = 0; k < segment; ++k) offset += Lengths()[k];
  return Bytes.get() + offset;
}
