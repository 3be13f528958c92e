// The FCoE feature test: frames whose FC CRC and trailer the hardware
// appends on transmit must come back on the receive queue their exchange
// identifier chooses, with the CRC the frame builder computed.
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_fcoe.h"
#include "hwxdiax_i.h"

namespace {

// Each enabled mode runs both sub-passes, and each sub-pass sends its frames one at a time, taking
// every frame back before the next is built. The queue number is written into an exchange
// identifier, the frame is built complete, and its last 8 bytes are held back for the hardware to
// supply. The CRC from the builder then travels with the sent length to the check, which looks for
// it at exactly that offset in the received frame. The first failure stops all loops, after which
// the queues are released and filtering is switched off.
constexpr UINT32 kFcoeQueues = 7;   // frame j goes to queue j mod 7
// One more than the frames use: frame numbers modulo 7 give queues 0 to 6.
constexpr UINT32 kReadyQueues = 8;  // queues 0-7 are made ready
constexpr UINT32 kFramesPerPass = 1000;
constexpr UINT32 kTrailerBytes = 8;  // the FC CRC and the end-of-frame word
constexpr UINT32 kWaitMilliseconds = 200;
constexpr UINT16 kAppendedByHardware = 0x80;  // the packet context's PacketType

// The header record's fields (host order).
constexpr UINT32 kTypeAndFctl = 40;
constexpr UINT32 kExchangeContext = 0x00800000;  // F_CTL bit 23: from the responder
constexpr UINT32 kOxId = 48;
constexpr UINT32 kRxId = 50;

enum class FcoeMode : UINT8 { kLegacy = 0, kDefault = 1 };

struct SubPass {
  UINT64 PacketFormat;
  UINT32 HeaderKind;
  bool Responder;
};
constexpr std::array kSubPasses{
    SubPass{0xFF170001, 23, true},   // frames of the exchange responder
    SubPass{0xFF0B0001, 11, false},  // frames of the exchange originator
};

// Where the frame's queue number goes: OX_ID for the responder's frames and
// in default mode, RX_ID for the originator's in legacy mode.
UINT32 ExchangeIdentifier(const SubPass& pass, FcoeMode mode) {
  // The responder's frames carry the queue in OX_ID in both modes, so only the originator's frames
  // change place between legacy and default mode.
  return pass.Responder || mode == FcoeMode::kDefault ? kOxId : kRxId;
}

// Describes the frame of the sub-pass with queue number `queue`.
void DescribeFcoeFrame(DIAX_ADAPTER_NODE* node, const SubPass& pass, FcoeMode mode, UINT32 queue) {
  // The record is taken anew for every frame because the queue number is ORed in below: putting
  // queue 2 on top of queue 1 would give 3.
  DiaxClearProtocolInfo(node);
  DIAX_PROTOCOL_HEADER* record = DiaxAddProtocol(node, pass.HeaderKind);
  if (record == nullptr) return;
  UINT32 word = 0;
  std::memcpy(&word, record->Header + kTypeAndFctl, sizeof word);
  // The bit is both set and cleared explicitly, so the result does not depend on what the header
  // record starts with.
  word = pass.Responder ? word | kExchangeContext : word & ~kExchangeContext;
  std::memcpy(record->Header + kTypeAndFctl, &word, sizeof word);
  // The builder appends nothing: the hardware does.
  record->Options.Fcoe.InsertHeaderCrc = 0;
  record->Options.Fcoe.LongForm = 0;
  UINT16 identifier = 0;
  const UINT32 at = ExchangeIdentifier(pass, mode);
  std::memcpy(&identifier, record->Header + at, sizeof identifier);
  // Queue 5 turns an identifier of 0x0100 into 0x0105. Bits already set in the record are kept, so
  // its low three bits must be clear for the queue number to come through unchanged.
  identifier = static_cast<UINT16>(identifier | queue);
  std::memcpy(record->Header + at, &identifier, sizeof identifier);
}

// Takes the waiting frames of the queue until one is ours; 0 or DIAX_EXPECTED_PACKET_NOT_RECEIVED.
HWX_STATUS TakeOurFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 queue,
                        UINT8* receive) {
  // Waits up to 200 ms. A result of zero skips the loop and goes straight to the failure.
  const UINT32 waiting = _DiaxPollForPendingRxResource(node, queue, kWaitMilliseconds);
  for (UINT32 taken = 0; taken < waiting; ++taken) {
    // Set again for every frame, since the receive call takes its address and may change it.
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    UINT32 flags = 0;
    UINT8 descriptor[16] = {};
    if (HwxReceiveDataAndDescriptorOnQueue(node->AdapterHandle, queue, receive, &length, &flags,
                                           descriptor) != HWX_STATUS_SUCCESS)
      break;
    // A frame that is not ours is dropped, and the next one is read into the same buffer. On
    // success the buffer therefore holds our frame, ready for the CRC check.
    if (_DiaxIsPacketMyPacketOnQueue(node, receive, parameters, queue) == 1)
      return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                      "_DiaxGenericTestFcoeTxRxFeatures: No packet received in FCoE Rx Filter "
                      "Test.\n FCoE Redirector did not forward to correct queue, or packet went to "
                      "wrong queue.\n");
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// One frame: built, sent without its CRC and trailer, taken back from its
// queue and its CRC checked.
HWX_STATUS SendFcoeFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         DiaxFcoeBuffers& buffers, UINT32 frame) {
  UINT32 crc = 0;
  const UINT32 sent = _DiaxSendFcoeFrameWithoutTrailer(node, parameters, buffers, &crc);
  // Cleared so that the CRC of an earlier frame, left at the same offset, cannot satisfy the
  // check.
  std::memset(buffers.Receive.get(), 0, DIAX_FRAME_BUFFER_BYTES);
  const HWX_STATUS status =
      TakeOurFrame(node, parameters, frame % kFcoeQueues, buffers.Receive.get());
  if (status != HWX_STATUS_SUCCESS) return status;
  // The sent length doubles as the offset of the CRC, because the hardware appends it directly
  // after the last byte it was given.
  return _DiaxCheckFcCrc(buffers.Receive.get(), sent, crc,
                         "\n_DiaxGenericTestFcoeTxRxFeatures: Fcoe Crc does not match.\n");
}

HWX_STATUS RunFcoeMode(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       DiaxFcoeBuffers& buffers, FcoeMode mode) {
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  for (const SubPass& pass : kSubPasses) {
    parameters->PacketFormat = pass.PacketFormat;
    // Two sub-passes of 1000 frames make 2000 for a mode. In each sub-pass queues 0 to 5 get 143
    // frames and queue 6 gets 142.
    for (UINT32 frame = 0; frame < kFramesPerPass; ++frame) {
      DescribeFcoeFrame(node, pass, mode, frame % kFcoeQueues);
      const HWX_STATUS status = SendFcoeFrame(node, parameters, buffers, frame);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

struct ModeMessage {
  FcoeMode Mode;
  const CHAR* Line;
};
constexpr std::array kModeMessages{
    ModeMessage{FcoeMode::kLegacy, "Testing FCoE in LEGACY mode."},
    ModeMessage{FcoeMode::kDefault, "Testing FCoE in default mode."},
};

HWX_STATUS RunFcoeModes(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        DiaxFcoeBuffers& buffers, const DIAX_FCOE_MODES& modes) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (const ModeMessage& message : kModeMessages) {
    const bool legacy = message.Mode == FcoeMode::kLegacy;
    if (!(legacy ? modes.Legacy : modes.Default)) continue;
    // Filtering is switched only where the modes say so; otherwise the mode just decides which
    // identifier the frames use.
    if (modes.Switched) {
      _HwxSetLegacyRxFcoeFiltering(node->AdapterHandle, legacy ? TRUE : FALSE);
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", message.Line);
    }
    status = RunFcoeMode(node, parameters, buffers, message.Mode);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return status;
}

// Releases what the test readied and switches filtering off.
void ReleaseFcoeQueues(HWX_ADAPTER_HANDLE handle) {
  // Starts at 1, so queue 0 is left as it is.
  for (UINT32 queue = 1; queue < kReadyQueues; ++queue) {
    HwxReleaseReceiveResourcesPerQueue(handle, queue);
    HwxDisableRxQueue(handle, queue);
  }
  HwxEnableRxFcoeFiltering(handle, FALSE);
}

}  // namespace

UINT32 _DiaxSendFcoeFrameWithoutTrailer(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        DiaxFcoeBuffers& buffers, UINT32* crc) {
  const UINT16 length = _DiaxBuildFcoeFrame(node, parameters, crc, buffers.Build.get());
  // The packet type is set between building and sending, so that it applies to this frame's
  // transmission.
  if (HWX_PACKET_CONTEXT_INFO* context = _DiaxAdapterPacketContext(node); context != nullptr)
    context->PacketType = kAppendedByHardware;
  // The guard keeps the unsigned subtraction from wrapping: a length of 6 would otherwise give
  // 4294967294 and the copy below would run far past the buffers. A frame of 100 bytes is sent as
  // 92.
  const UINT32 sent = length > kTrailerBytes ? length - kTrailerBytes : 0;
  // Bytes after the shortened frame are zero instead of the leftovers of a longer one.
  std::memset(buffers.Transmit.get(), 0, DIAX_FRAME_BUFFER_BYTES);
  std::memcpy(buffers.Transmit.get(), buffers.Build.get(), sent);
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(node->AdapterHandle),
                     buffers.Transmit.get(), sent, &flags);
  return sent;
}

HWX_STATUS _DiaxCheckFcCrc(const UINT8* receive, UINT32 at, UINT32 expected, const CHAR* mismatch) {
  // The CRC is compared in network order whatever the host's byte order: 0x12345678 must appear as
  // 12 34 56 78. The caller must provide at least four readable bytes at the offset.
  const std::array<UINT8, 4> bytes{static_cast<UINT8>(expected >> 24),
                                   static_cast<UINT8>(expected >> 16),
                                   static_cast<UINT8>(expected >> 8), static_cast<UINT8>(expected)};
  if (std::memcmp(receive + at, bytes.data(), bytes.size()) == 0) return HWX_STATUS_SUCCESS;
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", mismatch);
  for (UINT32 i = 0; i < bytes.size(); ++i)
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "FcCrcExpected[%d]=%02X, RxBuffer[%d+%d]=%02X\n", i,
                        bytes[i], at, i, receive[at + i]);
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

DIAX_FCOE_MODES _DiaxFcoeModes(HWX_MAC_TYPE macType, UINT8 revision) {
  // The equality test comes first, and the next one relies on the order of the HWX_MAC_TYPE
  // values: a type that sorts after this one takes the second result, and one that sorts before it
  // the third. The revision matters only for this type.
  if (macType == HWX_MAC_TYPE_MERX_T314) return {TRUE, revision != 0, TRUE};
  if (macType > HWX_MAC_TYPE_MERX_T314) return {FALSE, TRUE, FALSE};
  return {TRUE, FALSE, FALSE};
}

HWX_STATUS _DiaxGenericTestFcoeTxRxFeatures(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  // A test that never ran does not pass.
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  // Transmit uses advanced descriptors and receive uses legacy ones, both chosen before the
  // adapter is started.
  HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
  HwxSetRxDescriptorType(handle, HWX_DESC_LEGACY);
  _DiaxStartAdapterForTest(node, parameters, settings, TRUE);
  _DiaxSetPreferredLoopbackMode(node, settings);
  DIAX_STOP_FLAG idle = 0;
  _DiaxPollForValidLinkState(node, stopFlag != nullptr ? stopFlag : &idle, 0,
                             parameters->IgnoreLinkStatus);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting FCoE test\n");
  // Every queue a frame can be directed to is selected before filtering is enabled, so none is met
  // unprepared. The loop leaves queue 7 as the current one.
  for (UINT32 queue = 0; queue < kReadyQueues; ++queue) HwxSetCurrentRxQueue(handle, queue);
  HWX_STATUS status = HwxEnableRxFcoeFiltering(handle, TRUE);
  DiaxFcoeBuffers buffers;
  if (status == HWX_STATUS_SUCCESS && buffers.Present())
    status = RunFcoeModes(node, parameters, buffers,
                          _DiaxFcoeModes(HwxGetMacType(handle), node->PciDevice.RevisionId));
  // Reached whether the frames passed, failed or were not sent, so the node does not stay marked
  // as busy.
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  ReleaseFcoeQueues(handle);
  return status;
}
