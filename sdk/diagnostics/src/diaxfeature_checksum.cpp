// The checksum offload tests: IPv4 header checksums checked on receive, the
// IPv4, TCP and UDP checksums inserted on transmit, and SCTP's CRC-32C
// inserted on transmit and checked on receive.
#include <array>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_offload.h"

namespace {

// ---------------------------------------------------------------------------
// Receive checksum.

enum class RxVerdict { kNext, kEnd };

// Judges one frame of the receive-checksum test; the test's status goes to
// *status.
RxVerdict JudgeRxChecksum(UINT32 pass, UINT8 checksumGood, HWX_STATUS& status) {
  // status is both input and output: a mismatch found here replaces it, so the caller's loops end
  // with the test's final result. The order matters, because checksumGood only means something
  // once the missing-frame and failed-validation cases are out of the way.
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "No packet received in IPV4 checksum test.\n");
    return RxVerdict::kEnd;
  }
  if (status == DIAX_PACKET_FAILED_VALIDATION) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
    return RxVerdict::kEnd;
  }
  // Pass 0 sends intact headers and pass 1 spoilt ones, so the same checksumGood value is right in
  // one pass and wrong in the other: 0 fails pass 0, 1 fails pass 1.
  if (pass == 0 && checksumGood == 0) {
    status = _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n");
    return RxVerdict::kEnd;
  }
  if (pass == 1 && checksumGood == 1) {
    status = _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        "IPv4 invalid checksum test failed to set IPE bit in RX descriptor "
                        "correctly.\n");
    return RxVerdict::kEnd;
  }
  // A failure the tests above did not single out ends the run with its own code and no message
  // from here.
  return status == HWX_STATUS_SUCCESS ? RxVerdict::kNext : RxVerdict::kEnd;
}

// Adds 1 to the second byte of the frame's IPv4 header checksum.
void SpoilIpV4Checksum(DIAX_ADAPTER_NODE* node, UINT8* frame) {
  // Only the field's offset is wanted from this call; the checksum it returns is dropped.
  UINT16 offset = 0;
  _DiaxGetIpV4Checksum(node, frame, &offset);
  // The byte wraps without a carry, so 0x12FF becomes 0x1200. The field still differs from the
  // right value in every case, which is all pass 1 needs.
  ++frame[offset + 1];
}

// ---------------------------------------------------------------------------
// Transmit checksum: three passes, each adding its checksum offload.

struct TxChecksumPass {
  const CHAR* Banner;
  // Added to the bits of the earlier passes. It is 0 for the IPv4 row because the transmit test
  // starts out with the IPv4 bit already set.
  UINT32 OffloadBit;
  // The packet types: plain, with a CTS layer-2 tag, a CTS layer-3 tag, an
  // SIA tag.
  UINT8 Plain;
  UINT8 CtsL2;
  UINT8 CtsL3;
  UINT8 Sia;
  // Pass 0 takes the CTS layer-3 type only for EnableOffloads exactly that
  // bit; the others for the bit among others too.
  bool CtsL3Exactly;
};

// The index is the pass number, and ExpectedChecksum switches on the same number. Reordering or
// inserting rows means changing that switch too, or frames of one protocol get judged by another's
// checksum.
constexpr std::array kTxChecksumPasses{
    TxChecksumPass{"Testing IPv4 TX checksum offload.\n", 0, 31, 45, 46, 47, true},
    TxChecksumPass{"Testing IPv4/TCP TX checksum offload.\n", HWX_OFFLOAD_TCP_TX_CHECKSUM, 6, 19,
                   20, 21, false},
    TxChecksumPass{"Testing IPv4/UDP TX checksum offload.\n", HWX_OFFLOAD_UDP_TX_CHECKSUM, 8, 48,
                   50, 51, false},
};

// The two travel together so that the packet type put into the parameters and the tag bit put into
// the offload mode come from one decision.
struct TaggedType {
  UINT8 PacketType;
  UINT32 TagBit;  // 0 for a plain frame
};

// The first match wins: CTS layer 2, then CTS layer 3, then SIA, which counts only when it is the
// sole bit enabled. With CTS layer 3 plus some unrelated bit, pass 0 yields {31, 0}, a plain
// frame, while pass 1 yields type 20 with the CTS layer-3 bit.
TaggedType ChooseTxChecksumType(const TxChecksumPass& pass, UINT32 enabled) {
  if (enabled & HWX_OFFLOAD_CTS_L2) return {pass.CtsL2, HWX_OFFLOAD_CTS_L2};
  const bool ctsL3 =
      pass.CtsL3Exactly ? enabled == HWX_OFFLOAD_CTS_L3 : (enabled & HWX_OFFLOAD_CTS_L3) != 0;
  if (ctsL3) return {pass.CtsL3, HWX_OFFLOAD_CTS_L3};
  if (enabled == HWX_OFFLOAD_SIA) return {pass.Sia, HWX_OFFLOAD_SIA};
  return {pass.Plain, 0};
}

// The checksum the pass expects of a host-order frame, and its field's
// offset.
UINT16 ExpectedChecksum(DIAX_ADAPTER_NODE* node, UINT32 pass, const UINT8* frame, UINT16* offset,
                        UINT32 length) {
  // Each call also reports through offset where the field lies, which the caller needs to clear it
  // and to read it back. The length plays no part in pass 0. Note that the TCP and UDP calls take
  // their last two arguments in opposite order.
  switch (pass) {
    case 0:
      return _DiaxGetIpV4Checksum(node, frame, offset);
    case 1:
      return _DiaxGetTcpChecksum(node, frame, offset, 0, length);
    default:
      return _DiaxGetUdpChecksum(node, frame, offset, length, 0);
  }
}

// One frame of the transmit-checksum test: 0 or DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS RunTxChecksumFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32 pass, UINT32 offloads, UINT8* transmit, UINT8* receive) {
  const UINT16 length =
      _DiaxBuildPacketForOffload(node, parameters, node->MacAddress, 0, nullptr, transmit);
  // The trailer length counts toward the bytes sent but must stay out of the bytes summed for TCP
  // and UDP. For instance, a 100-byte frame with a 16-byte trailer is sent as 100 and summed as
  // 84. Without a context the full length is used.
  UINT32 checked = length;
  if (offloads & HWX_OFFLOAD_CTS_L3) {
    const HWX_PACKET_CONTEXT_INFO* context = _DiaxAdapterPacketContext(node);
    if (context != nullptr) checked -= context->EspTrailerLength;
  }
  const UINT32 headers = _DiaxGetNumberOfProtocolHeadersAdded(node->PacketInfo);
  // The checksum helpers read the headers in host order, so the frame is turned round for the
  // calculation and back again before it is sent. Both calls must get the same header count, or
  // some fields would go out in the wrong order.
  _DiaxReorderPacketInHostByteOrder(node, headers, transmit);
  UINT16 offset = 0;
  const UINT16 expected = ExpectedChecksum(node, pass, transmit, &offset, checked);
  _DiaxReorderPacketInNetworkByteOrder(node, headers, transmit);
  // With the field cleared, a right IPv4 checksum in the received frame cannot be the one the
  // builder left there. This has to follow the calculation above, which supplies the offset.
  if (pass == 0) transmit[offset] = transmit[offset + 1] = 0;

  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(node->AdapterHandle), transmit, length,
                     &flags);
  UINT32 receiveFlags = 0;
  // Each frame is received before the next is sent, so the expected value and the offset belong to
  // the frame now in the receive buffer.
  const HWX_STATUS status = _DiaxFeatureReceive(
      node, parameters, HwxGetCurrentRxQueue(node->AdapterHandle), receive, nullptr, &receiveFlags);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "No packet received in TX checksum offload test.\n");
    // Whatever the receive call reported, the caller sees a validation failure; the original code
    // is not kept.
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  // The received frame is in network order, high byte first: bytes 0x12 0x34 give 0x1234,
  // comparable with the host-order expected value.
  const UINT16 received = static_cast<UINT16>(receive[offset] << 8 | receive[offset + 1]);
  const UINT32 errors = DIAX_RX_FLAGS_LAYER4_CHECKSUM_ERROR | DIAX_RX_FLAGS_IPV4_CHECKSUM_ERROR;
  // Both must hold: the receiver flagged neither checksum, and the field carries exactly the value
  // worked out in software.
  if ((receiveFlags & errors) == 0 && received == expected) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "TX Checksum offload failure.\n");
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Checksum = 0x%02X%02X.  Expected checksum = 0x%04X.\n",
                      receive[offset], receive[offset + 1], expected);
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// ---------------------------------------------------------------------------
// SCTP.

constexpr UINT32 kSctpFrames = 100;
// The limit handed to the poll for each frame, not for the whole test.
constexpr UINT32 kSctpWaitMilliseconds = 200;
// Room for the widest descriptor a family hands back (the 40G family's
// 32-byte form); the checks read its first 16 bytes.
constexpr UINT32 kDescriptorBytes = DIAX_RX_DESCRIPTOR_MAX_BYTES;
// The SCTP checksum's offset in a plain frame, and behind a tag's header.
constexpr UINT32 kPlainSctpChecksumOffset = 42;
// This is 14 less than the plain offset, the size of an untagged Ethernet header. The header
// length it is added to must therefore cover the Ethernet part as well as the tag.
constexpr UINT32 kTaggedSctpChecksumOffset = 28;

// TagBit serves as the mask matched against the enabled offloads and as the key for looking up the
// header length.
struct SctpType {
  UINT32 TagBit;  // 0: plain
  UINT8 PacketType;
};
// Searched from the front, so CTS layer 2 wins when both bits are enabled. CTS layer 3 has no row,
// so alone it leads to a plain frame.
constexpr std::array kSctpTypes{
    SctpType{HWX_OFFLOAD_CTS_L2, 49},
    SctpType{HWX_OFFLOAD_SIA, 52},
};
constexpr UINT8 kPlainSctpType = 12;

// Here SIA may stand among other bits, unlike in ChooseTxChecksumType, where it must be alone.
SctpType ChooseSctpType(UINT32 enabled) {
  for (const SctpType& type : kSctpTypes)
    if (enabled & type.TagBit) return type;
  return {0, kPlainSctpType};
}

// n counts 4-byte units, so n = 3 reads bytes 12 to 15. Copying avoids a misaligned or wrongly
// typed read of the byte buffer; the value comes out in the host's byte order.
UINT32 Dword(const UINT8* descriptor, UINT32 n) {
  UINT32 value = 0;
  std::memcpy(&value, descriptor + 4 * n, sizeof(value));
  return value;
}
// n counts 8-byte units: 0 and 1 together cover the 16 bytes the checks use.
UINT64 Qword(const UINT8* descriptor, UINT32 n) {
  UINT64 value = 0;
  std::memcpy(&value, descriptor + 8 * n, sizeof(value));
  return value;
}

// Takes up to the frames waiting on queue 0 until one is ours, printing
// each descriptor (after a line feed when lineFeed asks); 0 or DIAX_EXPECTED_PACKET_NOT_RECEIVED.
HWX_STATUS ReceiveSctpFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            UINT8* buffer, UINT8* descriptor, bool lineFeed,
                            const CHAR* nothingWaiting) {
  // The count is taken once and bounds the loop, so frames that arrive later are left for the next
  // call. Frames that are not ours are consumed and dropped on the way.
  const UINT32 waiting = _DiaxPollForPendingRxResource(node, 0, kSctpWaitMilliseconds);
  if (waiting == 0) HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "%s", nothingWaiting);
  for (UINT32 i = 0; i < waiting; ++i) {
    // Length and flags are passed by address, so both are set afresh for each frame; a short
    // earlier frame must not shrink the room offered to the next.
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    UINT32 flags = 0;
    // Cleared each time so that a descriptor form shorter than the buffer leaves zeros behind it,
    // not bytes of the previous frame's descriptor.
    std::memset(descriptor, 0, kDescriptorBytes);
    HwxReceiveDataAndDescriptorOnQueue(node->AdapterHandle, 0, buffer, &length, &flags, descriptor);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        lineFeed ? "\nRxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n"
                                 : "RxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n",
                        Dword(descriptor, 1), Dword(descriptor, 0), Dword(descriptor, 3),
                        Dword(descriptor, 2));
    if (_DiaxIsPacketMyPacketOnQueue(node, buffer, parameters, 0) == 1) {
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Received Packet: \n");
      _DiaxDebugPrintPacket(buffer, length);
      return HWX_STATUS_SUCCESS;
    }
  }
  // Reached both when nothing was waiting and when none of the waiting frames was ours; only the
  // first case prints the caller's message.
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// The family's SCTP check of slot 13; HWX_STATUS_NOT_IMPLEMENTED for an empty slot.
HWX_STATUS CheckSctp(DIAX_ADAPTER_NODE* node, const UINT8* descriptor, UINT32 expected,
                     UINT8* frame, UINT8 pass) {
  const DIAX_FUNC_VALIDATE_SCTP_TX_RX_OFFLOAD check =
      node->FunctionTable.DiaxFuncValidateSctpTxRxOffload;
  // Looked up at each frame, so an empty slot shows only after the first frame has been sent and
  // received.
  if (check == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return check(node, Qword(descriptor, 0), Qword(descriptor, 1), expected, frame, pass);
}

// What the SCTP tests share: the test form, the buffers and the packet
// type; run(transmit, receive) sends the frames. Clean-up on every path.
template <typename Run>
HWX_STATUS RunSctpTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag, const CHAR* banner,
                       Run run) {
  // The one exit without clean-up: nothing has been prepared yet, and without a node there is no
  // adapter handle to clean up with.
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, nullptr);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  // Buffers are looked at only after a successful preparation, so an earlier failure keeps its own
  // code.
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Not enough space for TxPacket or RxBuffer.\n");
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (status == HWX_STATUS_SUCCESS) {
    node->TestStatus = DIAX_TEST_STATUS_RUNNING;
    // This overwrites the caller's PacketFormat and is not undone afterwards. It must precede run,
    // because the frames are built from these parameters.
    parameters->PacketFormat =
        _DiaxFeaturePacketFormat(ChooseSctpType(parameters->EnableOffloads).PacketType);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", banner);
    status = run(transmit.get(), receive.get());
  }
  // Also runs when preparation or allocation failed. The buffers are released by hand so that they
  // are gone before the adapter is stopped, not at the end of the scope.
  HwxSetOffloadMode(node->AdapterHandle, 0);
  transmit.reset();
  receive.reset();
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

// Builds a frame into the cleared transmit buffer: its length, 0 (with the
// message) when nothing was built.
UINT16 BuildSctpFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* transmit,
                      UINT8* receive) {
  // Both buffers must hold DIAX_FRAME_BUFFER_BYTES. Clearing the receive side as well keeps the
  // previous round's frame from being taken for this one.
  std::memset(transmit, 0, DIAX_FRAME_BUFFER_BYTES);
  std::memset(receive, 0, DIAX_FRAME_BUFFER_BYTES);
  const UINT16 length = _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, transmit);
  if (length == 0)
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "SCTP Tx Packet was not created. Aborting.\n");
  return length;
}

HWX_STATUS SendSctpFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* transmit,
                         UINT16 length) {
  // The callers move the status on to receiving once this returns.
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  return _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(node->AdapterHandle), transmit,
                            length, &flags);
}

// The SCTP checksum's offset in frames of the chosen packet type.
UINT32 SctpChecksumOffset(DIAX_ADAPTER_NODE* node, UINT32 enabled) {
  // Repeats the choice RunSctpTest made for the packet format, from the same enabled bits, so the
  // offset fits the frame just built. Changing EnableOffloads between the two would make them
  // disagree.
  const SctpType type = ChooseSctpType(enabled);
  if (type.TagBit == 0) return kPlainSctpChecksumOffset;
  // With a header of 30 bytes, for example, the checksum starts at 30 + 28 = 58.
  return _DiaxGetCtsSiaHeaderLength(node, type.TagBit) + kTaggedSctpChecksumOffset;
}

}  // namespace

UINT8 _DiaxTxChecksumPacketType(UINT32 pass, UINT32 enableOffloads) {
  // Passes beyond the table give 0 instead of reading past its end. Within it, pass 1 with CTS
  // layer 2 enabled gives 19.
  if (pass >= kTxChecksumPasses.size()) return 0;
  return ChooseTxChecksumType(kTxChecksumPasses[pass], enableOffloads).PacketType;
}

HWX_STATUS _DiaxGenericTestRxChecksumOffload(DIAX_ADAPTER_NODE* node,
                                             DIAX_TXRX_PARAMETERS* parameters,
                                             HWX_LINK_SETTINGS* settings,
                                             DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = _DiaxPrepareFeatureTestPlain(node, parameters, settings, stopFlag,
                                                   HWX_DESC_LEGACY, HWX_DESC_LEGACY, nullptr);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  // As in the other tests, a failed preparation takes precedence over a missing buffer.
  if (status == HWX_STATUS_SUCCESS && transmit == nullptr) status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (status == HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "Starting RX checksum offload test to see if valid/invalid checksums are "
                        "identified correctly.\n");
    HwxSetOffloadMode(handle, parameters->EnableOffloads);
    node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  }
  const DIAX_FUNC_RECEIVE_AND_CHECK_IPV4_CHECKSUM check =
      node->FunctionTable.DiaxFuncReceiveAndCheckIpv4Checksum;
  UINT8 checksumGood = 0;
  // Pass 0 sends frames as built, pass 1 the same kind with a spoilt header checksum. Pass 1 is
  // reached only if pass 0 ended without a failure.
  for (UINT32 pass = 0; pass < 2 && status == HWX_STATUS_SUCCESS; ++pass) {
    // Set up anew for each pass, so the spoilt-checksum flag cannot be present in pass 0.
    UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
    // A stop request ends the sending without touching status, so a stopped run returns what it
    // had so far. With PacketsToSend at 0, no frame is sent and nothing is judged.
    for (UINT64 sent = 0; sent < parameters->PacketsToSend && !_DiaxFeatureStopped(stopFlag);
         ++sent) {
      // Building again for each frame gives the spoiling below a fresh checksum to change;
      // repeated on one buffer, the additions would pile up.
      const UINT16 length =
          _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, transmit.get());
      if (pass == 1) {
        SpoilIpV4Checksum(node, transmit.get());
        flags |= DIAX_TX_FLAGS_SPOILT_IPV4_CHECKSUM;
      }
      _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(handle), transmit.get(), length,
                         &flags);
      status = check != nullptr ? check(node, parameters, stopFlag, &checksumGood)
                                : HWX_STATUS_NOT_IMPLEMENTED;
      // The break leaves only the frame loop. The pass loop ends because status is no longer
      // success whenever the verdict is kEnd.
      if (JudgeRxChecksum(pass, checksumGood, status) == RxVerdict::kEnd) break;
    }
  }
  _DiaxCleanUpFeatureTestPlain(node);
  return status;
}

HWX_STATUS _DiaxGenericTestTxChecksumOffload(DIAX_ADAPTER_NODE* node,
                                             DIAX_TXRX_PARAMETERS* parameters,
                                             HWX_LINK_SETTINGS* settings,
                                             DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = _DiaxPrepareFeatureTestPlain(node, parameters, settings, stopFlag,
                                                   HWX_DESC_ADVANCED, HWX_DESC_LEGACY, nullptr);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Can't allocate Tx or Rx packet buffer.\n");
    status = _DiaxMakeCode(DIAX_NO_TRANSMIT_RESOURCE);
  }
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "Starting TX checksum offload (checksum insertion) test.\n");
  // The set grows from pass to pass: IPv4 alone, then IPv4 and TCP, then all three. A tag bit
  // picked in one pass stays set in the later ones too.
  UINT32 offloads = HWX_OFFLOAD_IPV4_TX_CHECKSUM;
  for (UINT32 pass = 0; pass < kTxChecksumPasses.size() && status == HWX_STATUS_SUCCESS; ++pass) {
    const TxChecksumPass& row = kTxChecksumPasses[pass];
    // The offloads are switched off between passes, and the new set is applied only once the
    // packet format for the pass has been chosen.
    HwxSetOffloadMode(handle, 0);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", row.Banner);
    const TaggedType type = ChooseTxChecksumType(row, parameters->EnableOffloads);
    offloads |= row.OffloadBit | type.TagBit;
    // Must come before the first frame is built, since the builder works from these parameters.
    // The caller's PacketFormat is left at the last pass's value.
    parameters->PacketFormat = _DiaxFeaturePacketFormat(type.PacketType);
    HwxSetOffloadMode(handle, offloads);
    node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
    // After a stop request the remaining passes still set their format and offload mode, but send
    // no frames.
    for (UINT64 sent = 0; sent < parameters->PacketsToSend && status == HWX_STATUS_SUCCESS &&
                          !_DiaxFeatureStopped(stopFlag);
         ++sent)
      status = RunTxChecksumFrame(node, parameters, pass, offloads, transmit.get(), receive.get());
  }
  // Runs after a failed preparation as well; only the null check at the top bypasses it.
  _DiaxCleanUpFeatureTestPlain(node);
  return status;
}

HWX_STATUS _DiaxGenericTestSctpTxCrcOffload(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  // The captures are references, which is fine because RunSctpTest calls run before it returns. No
  // return type is written, so every return in the body must have the same type.
  const auto run = [&](UINT8* transmit, UINT8* receive) {
    UINT8 descriptor[kDescriptorBytes] = {};
    for (UINT32 i = 0; i < kSctpFrames && !_DiaxFeatureStopped(stopFlag); ++i) {
      const UINT16 length = BuildSctpFrame(node, parameters, transmit, receive);
      if (length == 0) return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
      UINT16 offset = 0;
      // The reference value is worked out in software from the frame as built, before sending, and
      // handed to the check to compare with what came back.
      const UINT32 expected = _DiaxGetSctpChecksum(node, transmit, &offset, length, 1);
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "\nExpectedChecksum = 0x%08X\n", expected);
      SendSctpFrame(node, parameters, transmit, length);
      _DiaxDebugPrintPacket(transmit, length);
      node->TestStatus = DIAX_TEST_STATUS_RECEIVING;
      // Any receive failure becomes a validation failure, so the caller does not see the
      // not-received code.
      if (ReceiveSctpFrame(node, parameters, receive, descriptor, true,
                           "No Packet in SCTP CRC offload test\n") != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                            "No packet received in SCTP Tx checksum offload test.\n");
        return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
      }
      // This test passes 0 for the pass throughout, since its frames are never spoilt. The first
      // failing frame ends the run.
      const HWX_STATUS status = CheckSctp(node, descriptor, expected, receive, 0);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
    return HWX_STATUS_SUCCESS;
  };
  return RunSctpTest(node, parameters, settings, stopFlag,
                     "Starting SCTP TX CRC offload (Checksum insertion) test.\n", run);
}

HWX_STATUS _DiaxGenericTestSctpRxCrcOffload(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  const auto run = [&](UINT8* transmit, UINT8* receive) {
    UINT8 descriptor[kDescriptorBytes] = {};
    // Pass 0 sends intact frames, pass 1 frames whose first checksum byte is raised by 1. That
    // byte is changed after the build and before the send.
    for (UINT8 pass = 0; pass < 2; ++pass) {
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Testing SCTP RX CRC offload: Test Pass - %d.\n",
                          pass);
      for (UINT32 i = 0; i < kSctpFrames && !_DiaxFeatureStopped(stopFlag); ++i) {
        const UINT16 length = BuildSctpFrame(node, parameters, transmit, receive);
        if (length == 0) return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
        // The offset behind the frame's own tag header, whose length each
        // build draws anew.
        if (pass == 1) ++transmit[SctpChecksumOffset(node, parameters->EnableOffloads)];
        SendSctpFrame(node, parameters, transmit, length);
        node->TestStatus = DIAX_TEST_STATUS_RECEIVING;
        if (ReceiveSctpFrame(node, parameters, receive, descriptor, false,
                             "No packet received \n") != HWX_STATUS_SUCCESS)
          return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
        // No reference checksum is worked out here, so 0 is passed as the expected value; pass
        // tells the check whether the frame was spoilt.
        const HWX_STATUS status = CheckSctp(node, descriptor, 0, receive, pass);
        if (status != HWX_STATUS_SUCCESS) return status;
      }
    }
    return HWX_STATUS_SUCCESS;
  };
  return RunSctpTest(node, parameters, settings, stopFlag, "Starting SCTP RX CRC offload test.\n",
                     run);
}

HWX_STATUS _DiaxCheckSctpTransmitCrc(const UINT8* checksum, UINT32 expected, BOOLEAN crcError) {
  // checksum must point to at least four readable bytes, taken high byte first: 12 34 56 78 gives
  // 0x12345678. Widening to UINT32 before the shift keeps a first byte of 0x80 or more from
  // overflowing a signed int.
  const UINT32 carried = UINT32{checksum[0]} << 24 | UINT32{checksum[1]} << 16 |
                         UINT32{checksum[2]} << 8 | checksum[3];
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "\nPacketChecksum in Rx'd buffer = %08X\n", carried);
  // Either sign alone is enough to fail: a matching value with the error bit set is rejected as
  // well.
  if (carried != expected || crcError) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "SCTP CRC offload failed.\n");
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Checksum = %08X.  Expected checksum = %08X.\n",
                        carried, expected);
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "SCTP Tx CRC offload passed.\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxCheckSctpCrcErrorBit(BOOLEAN crcError, BOOLEAN errorExpected) {
  // The lines by whether the error was expected: a right and a wrong bit.
  struct Verdict {
    const CHAR* Passed;
    const CHAR* Failed;
  };
  // Index 0 holds the lines for a frame that should raise no error, index 1 those for one that
  // should.
  static constexpr std::array kVerdicts{
      Verdict{"TestPass 0: SCTP CRC error bit not set passed.\n",
              "TestPass 0: SCTP CRC error bit not set failed.\n"},
      Verdict{"TestPass1: SCTP CRC error bit set passed.\n",
              "TestPass1: SCTP CRC error bit set failed.\n"},
  };
  const Verdict& verdict = kVerdicts[errorExpected ? 1 : 0];
  // Both sides are reduced to true or false first, since a BOOLEAN can hold other non-zero values:
  // 2 and 1 both mean set and must count as equal. A missing error bit and an unexpected one fail
  // alike.
  if ((crcError != FALSE) != (errorExpected != FALSE)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", verdict.Failed);
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", verdict.Passed);
  return HWX_STATUS_SUCCESS;
}
