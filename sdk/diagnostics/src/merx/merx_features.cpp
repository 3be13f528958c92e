// The 10G family's feature tests and the receive-descriptor checks that the
// generic offload tests call back: the IPv4 receive-checksum validator, the
// SCTP CRC validator, NFS packet-type identification, the five-tuple
// and tunnel filter set-ups, the DMA-coalescing test and the PF/VF mailbox
// test.
#include "merx/merx_features.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_headers.h"
#include "hwx/hwx.h"
#include "hwx/hwxmactypes.h"
#include "module3/merx_i.h"
#include "module3/merx_mbx.h"

namespace {

// Runs feature tests on a 10G adapter and judges received frames by the bits in their 16-byte
// descriptors. The IPv4 checksum validator and the NFS test both fetch their frame through
// ReceiveWithDescriptor, which skips foreign traffic and leaves frame and descriptor in the
// caller's buffers, while the SCTP validator is handed its descriptor as two 64-bit halves. The
// two filter set-ups fill an array and pass it to the library in one call, and the DMA-coalescing
// and mailbox tests prepare a shared test body and return its answer. Nothing is remembered here
// between calls: lasting effects sit in the adapter, the node and the caller's blocks.
constexpr UINT32 kReceiveWaitMilliseconds = 200;

// Copies the bytes rather than casting the pointer, because a byte array need not be aligned for
// UINT32. n counts dwords, so n = 2 reads bytes 8 to 11; the caller keeps 4n + 4 within the
// descriptor's 16 bytes.
UINT32 Dword(const UINT8* bytes, UINT32 n) {
  UINT32 value = 0;
  std::memcpy(&value, bytes + 4 * n, sizeof(value));
  return value;
}

// Waits up to 200 ms for frames on the queue and takes them until one is
// ours, with its 16-byte descriptor; 0, or DIAX_EXPECTED_PACKET_NOT_RECEIVED when none of ours
// came.
HWX_STATUS ReceiveWithDescriptor(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 UINT32 queue, UINT8* buffer, UINT8* descriptor) {
  // The count is taken once, before the loop, so frames that arrive while it runs do not lengthen
  // it. A count of 0 skips the loop and ends in the not-received code.
  const UINT32 waiting = _DiaxPollForPendingRxResource(node, queue, kReceiveWaitMilliseconds);
  for (UINT32 i = 0; i < waiting; ++i) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    UINT32 flags = 0;
    // Cleared for each frame, so that bytes of a skipped longer frame cannot pass for part of this
    // one. The caller's buffer must therefore hold the full DIAX_FRAME_BUFFER_BYTES.
    std::memset(buffer, 0, DIAX_FRAME_BUFFER_BYTES);
    std::memset(descriptor, 0, DIAX_MERX_RX_DESCRIPTOR_BYTES);
    // A failed receive uses up one round but does not end the search; our frame may still be
    // behind it.
    if (HwxReceiveDataAndDescriptorOnQueue(node->AdapterHandle, queue, buffer, &length, &flags,
                                           descriptor) != HWX_STATUS_SUCCESS)
      continue;
    if (_DiaxIsPacketMyPacketOnQueue(node, buffer, parameters, queue) == 1)
      return HWX_STATUS_SUCCESS;
  }
  // An empty queue and a queue with nothing but foreign frames give the same answer.
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// Logs the line and yields the validation code in one step, so a caller can return it directly.
// The line goes through "%s", so a percent sign in it is not taken as a format.
HWX_STATUS Failed(const CHAR* line) {
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", line);
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// ---------------------------------------------------------------------------
// SCTP.

constexpr UINT32 kPlainSctpHeader = 34;
constexpr UINT32 kTaggedSctpHeader = 20;  // behind the tag
// The SCTP common header has its two ports and the verification tag, 8 bytes in all, ahead of the
// checksum.
constexpr UINT32 kSctpChecksum = 8;
constexpr UINT32 kSctpTags = HWX_OFFLOAD_CTS_L2 | HWX_OFFLOAD_SIA;

// Other offload bits are masked away first, so only the two tags can select the tagged sum.
// Without tags the header starts at byte 34, which puts the checksum at 34 + 8 = 42; with tags the
// helper's length is added to 20 instead.
UINT32 SctpHeaderOffset(DIAX_ADAPTER_NODE* node, UINT32 offloads) {
  const UINT32 tags = offloads & kSctpTags;
  if (tags == 0) return kPlainSctpHeader;
  return kTaggedSctpHeader + _DiaxGetCtsSiaHeaderLength(node, tags);
}

// ---------------------------------------------------------------------------
// NFS.

struct NfsPass {
  UINT8 PacketType;
  bool NfsBit;  // what the descriptor must show
  const CHAR* WrongBit;
};
// The second pass is the counter-check: hardware that marked every frame as NFS would get through
// the first pass and fail here.
constexpr std::array kNfsPasses{
    NfsPass{40, true, "NFS packet did not set NFS packet type bit correctly.\n"},
    NfsPass{3, false, "Non-NFS packet set NFS packet type bit incorrectly.\n"},
};

// Changes bits 9:8 and keeps the rest of the register. The field is cleared before the new value
// goes in, since a bit 8 already set would otherwise survive: 0x1300 becomes 0x1000 and then
// 0x1200.
void IdentifyNfsPackets(HWX_ADAPTER_HANDLE handle) {
  UINT32 control = 0;
  HwxReadMacRegister32(handle, DIAX_MERX_NFS_CONTROL, &control);
  HwxWriteMacRegister32(handle, DIAX_MERX_NFS_CONTROL,
                        (control & ~DIAX_MERX_NFS_IDENTIFY_FIELD) | DIAX_MERX_NFS_IDENTIFY);
}

// One frame of a pass: sent on the current transmit queue, received with
// its descriptor on the current receive queue, its NFS bit checked.
HWX_STATUS SendAndIdentify(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                           const NfsPass& pass, UINT8* transmit, UINT8* receive) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  std::memset(transmit, 0, DIAX_FRAME_BUFFER_BYTES);
  const UINT16 length = _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, transmit);
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(handle), transmit, length, &flags);
  std::array<UINT8, DIAX_MERX_RX_DESCRIPTOR_BYTES> descriptor{};
  // Whatever kept the frame away, the NFS test reports it as a failed validation, not with the
  // receive helper's own code.
  if (ReceiveWithDescriptor(node, parameters, HwxGetCurrentRxQueue(handle), receive,
                            descriptor.data()) != HWX_STATUS_SUCCESS)
    return Failed("No packet received in NFS test.\n");
  // This bit position holds for the advanced descriptor form only, which the test's preparation
  // asks for.
  const bool nfs = (Dword(descriptor.data(), 0) & DIAX_MERX_PACKET_TYPE_NFS) != 0;
  if (nfs != pass.NfsBit) return Failed(pass.WrongBit);
  HwxMaskedDebugPrint(
      DIAX_FEATURE_PROGRESS,
      "NFS Bit was set correctly, or NFS Bit was not on during negative test case.\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Five-tuple filters.

// How a filter's protocol follows from its index n.
enum class TupleProtocol : UINT8 {
  kTcp,          // 0
  // Priority 2 falls on n = 1, 8, 15, 22, so its filters alternate between protocols 2 and 1.
  kUdpOrSctp,    // (n AND 1) + 1
  kByIndexMod3,  // n mod 3
};
// What one priority gives its filters. The row's place in the table is the priority less 1, so the
// order of the rows matters.
struct TuplePriority {
  UINT8 Mask;
  TupleProtocol Protocol;
};
// Priorities 1 to 7.
constexpr std::array kTuplePriorities{
    TuplePriority{0x10, TupleProtocol::kTcp},
    TuplePriority{0x0F, TupleProtocol::kUdpOrSctp},
    TuplePriority{0x0D, TupleProtocol::kByIndexMod3},
    TuplePriority{0x0E, TupleProtocol::kByIndexMod3},
    TuplePriority{0x0C, TupleProtocol::kByIndexMod3},
    TuplePriority{0x04, TupleProtocol::kByIndexMod3},
    TuplePriority{0x00, TupleProtocol::kByIndexMod3},
};
// Only filters of this priority name default queues, and their rule yields protocols 1 and 2, so
// protocol 0 gets no default queue from here.
constexpr UINT8 kCatchAllPriority = 2;
constexpr UINT8 kAllProtocols = 7;
// Keeps the two ends of a filter apart: filter 0 has source address 1 and destination 257, and
// with up to 256 filters no source value equals a destination value.
constexpr UINT32 kTupleAddressStep = 256;

UINT8 TupleProtocolOf(TupleProtocol rule, UINT32 n) {
  switch (rule) {
    case TupleProtocol::kTcp:
      return 0;
    case TupleProtocol::kUdpOrSctp:
      return static_cast<UINT8>((n & 1) + 1);
    case TupleProtocol::kByIndexMod3:
      break;
  }
  // Reached by the modulo rule through its break, so the function returns a value whatever the
  // enumerator holds.
  return static_cast<UINT8>(n % 3);
}

// ---------------------------------------------------------------------------
// Mailbox.

constexpr UINT16 kMailboxVf = 0;

// ---------------------------------------------------------------------------
// Tunnel filters.

constexpr UINT8 kTunnelFlowType = 13;
constexpr UINT32 kTunnelFilterMode = 0x400000;
constexpr HWX_STATUS kFiltersRefused = 1;

// ---------------------------------------------------------------------------
// DMA coalescing.

constexpr UINT64 kDmacFrames = 100;
constexpr UINT8 kDmacPacketType = 1;
// The frames' size: the smallest the wire carries (without its FCS). A
// block left at 0 would ask the card for frames it cannot send.
constexpr UINT32 kDmacFrameBytes = 60;

}  // namespace

// The register is read before it is changed, because that one reading supplies both the bits to
// keep and the pacing. Coalescing is switched on before the first frame goes out, and the verdict
// is left to the transmit body.
HWX_STATUS _DiaxT315TestDmac(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.AutoNegEnabled = FALSE;
  settings.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_10GB_FULL;
  // MAC loopback turns the frames round inside the adapter, so no link partner is needed; this
  // goes together with ignoring the link status below.
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  UINT32 control = 0;
  HwxReadMacRegister32(handle, DIAX_MERX_DMAC_CONTROL, &control);
  HwxWriteMacRegister32(handle, DIAX_MERX_DMAC_CONTROL, control | DIAX_MERX_DMAC_ENABLE);
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.PacketsToSend = kDmacFrames;
  parameters.PacketSize = kDmacFrameBytes;
  parameters.PacketFormat = _DiaxWithPacketType(0, kDmacPacketType);
  parameters.IgnoreLinkStatus = TRUE;
  // The low 16 bits times 64: a field of 0x0010 gives 16 * 64 = 1024 microseconds, and 0 gives no
  // pacing. The largest product, 65535 * 64 = 4194240, still fits 32 bits.
  parameters.PacketPacingMicrosecondValue =
      (control & DIAX_MERX_DMAC_WATCHDOG) * DIAX_MERX_DMAC_PACING_UNIT;
  DIAX_STOP_FLAG stop = 0;  // the transmit body wants one; nobody sets it
  return DiaxTestTransmit(node, &settings, node->MacAddress, 0, nullptr, &stop, parameters);
}

HWX_STATUS _DiaxT315ConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 queue,
                                                       DIAX_TXRX_PARAMETERS* parameters) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Replaces the caller's offload bits instead of adding to them, and does so before the steps
  // that can fail, so the block is changed even when an error is returned.
  parameters->EnableOffloads = HWX_OFFLOAD_PATHMARK;
  const UINT32 count = HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
  const DiaxLibraryPtr<HWX_PATHMARK_FILTER_INFO> filters(static_cast<HWX_PATHMARK_FILTER_INFO*>(
      _HwxAllocateMemory(count * sizeof(HWX_PATHMARK_FILTER_INFO), __FILE__, __LINE__)));
  if (filters == nullptr) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, "Failed to allocate memory for Pathmark filters.\n");
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  // Every entry is disabled first and entry 0 is then taken back into use, so with 4 filters, 1 to
  // 3 go to the library as disabled.
  for (UINT32 n = 0; n < count; ++n) filters.get()[n].Disable = TRUE;
  if (count != 0) {
    HWX_PATHMARK_FILTER_INFO& tunnel = filters.get()[0];
    tunnel.FlowId = {};
    tunnel.FlowId.FlowType = kTunnelFlowType;
    // The filter keeps its queue in 8 bits, so the caller's queue number must be below 256.
    tunnel.RxQueue = static_cast<UINT8>(queue);
    tunnel.QueueEnable = TRUE;
    tunnel.Disable = FALSE;
    tunnel.FilterMode = kTunnelFilterMode;
  }
  HWX_PATHMARK_INFO info{};
  info.FilterInfo = filters.get();
  info.PerfectMatch = TRUE;
  info.DeleteAll = TRUE;
  info.DropQueue = 0;
  // The library's own status is not passed on; each refusal comes back as the plain value 1.
  return HwxSetPMParams(handle, &info, TRUE) == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS
                                                                   : kFiltersRefused;
}

HWX_STATUS _DiaxMerxTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The echo test knows the hardware only as an untyped pointer. The two callbacks capture nothing
  // and cast it back to merx_hw, so the first entry must be exactly that pointer.
  return _DiaxTestMailboxEcho({
      _HwxMerxHw(node->AdapterHandle),
      [](void* hw, UINT32* message) {
        merx_write_mbx(static_cast<merx_hw*>(hw), message, 1, kMailboxVf);
      },
      [](void* hw, UINT32* message) {
        merx_read_mbx(static_cast<merx_hw*>(hw), message, 1, kMailboxVf);
      },
  });
}

// Each filter's fields follow from its index alone. Filter 9 gets priority 9 mod 7 + 1 = 3 and so
// mask 0x0D, addresses 10 and 266, ports 266 and 10, protocol 9 mod 3 = 0 and, with 4 queues,
// queue 1.
HWX_STATUS _DiaxMerxConfigureTupleFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info) {
  if (node == nullptr || info == nullptr || info->FilterInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queues = HwxGetRxQueueCount(handle);
  // One mark for each entry of DefaultQueue, sized from that array so the two cannot drift apart.
  std::array<bool, std::size(HWX_5TUPLE_INFO{}.DefaultQueue)> defaulted{};
  info->PacketType.ProtocolMask = kAllProtocols;
  const UINT32 count = HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_TUPLE);
  for (UINT32 n = 0; n < count; ++n) {
    HWX_5TUPLE_FILTER_INFO& filter = info->FilterInfo[n];
    // The + 1 makes priorities run from 1 to 7 and start over: n = 6 gives 7, n = 7 gives 1. The
    // lookup below takes the 1 off again and so stays inside the table.
    filter.Priority = static_cast<UINT8>(n % kTuplePriorities.size() + 1);
    const TuplePriority& priority = kTuplePriorities[filter.Priority - 1];
    filter.Mask = priority.Mask;
    filter.SourceIpaddress = n + 1;
    filter.DestIpaddress = n + 1 + kTupleAddressStep;
    filter.SourcePort = static_cast<UINT16>(n + 1 + kTupleAddressStep);
    filter.DestPort = static_cast<UINT16>(n + 1);
    filter.ProtocolType = TupleProtocolOf(priority.Protocol, n);
    // Guards the modulo against a queue count of 0; the queue fields then stay as the caller left
    // them.
    if (queues != 0) {
      filter.RxQueue = static_cast<UINT8>(n % queues);
      filter.QueueEnable = TRUE;
    }
    // The first filter of a protocol wins. With 4 queues, filter 1 makes queue 1 the default of
    // protocol 2 and filter 8 makes queue 0 that of protocol 1; filter 15 has protocol 2 again and
    // changes nothing.
    if (filter.Priority == kCatchAllPriority && !defaulted[filter.ProtocolType]) {
      defaulted[filter.ProtocolType] = true;
      info->DefaultQueue[filter.ProtocolType] = filter.RxQueue;
    }
  }
  info->DeleteAll = TRUE;
  return HwxSetTupleParams(handle, info, TRUE);
}

// Writes *checksumGood only when it returns success, so the caller must look at the status first.
// The bits tested belong to the legacy descriptor form, which the queue must be using.
HWX_STATUS _DiaxMerxReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters, DIAX_STOP_FLAG*,
                                                UINT8* checksumGood) {
  if (node == nullptr || parameters == nullptr || checksumGood == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  if (receive == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  std::array<UINT8, DIAX_MERX_RX_DESCRIPTOR_BYTES> descriptor{};
  const HWX_STATUS status =
      ReceiveWithDescriptor(node, parameters, HwxGetCurrentRxQueue(node->AdapterHandle),
                            receive.get(), descriptor.data());
  if (status != HWX_STATUS_SUCCESS) return status;
  // The checked bit comes first, because a clear error bit means nothing if the hardware did no
  // check.
  if ((descriptor[DIAX_MERX_LEGACY_STATUS_BYTE] & DIAX_MERX_LEGACY_IPV4_CHECKED) == 0)
    return Failed("IPv4 checksum test failed to set IPCS in RX descriptor.\n");
  *checksumGood = (descriptor[DIAX_MERX_LEGACY_ERROR_BYTE] & DIAX_MERX_LEGACY_IPV4_ERROR) == 0;
  // A bad checksum is still a success here: the verdict is in *checksumGood, and the caller
  // decides whether it was wanted.
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxMerxValidateSctpTxRxOffload(DIAX_ADAPTER_NODE* node, UINT64 descriptorLow,
                                            UINT64 descriptorHigh, UINT32 expected, UINT8* frame,
                                            UINT8 errorExpected) {
  if (node == nullptr || frame == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_MAC_TYPE macType = HwxGetMacType(node->AdapterHandle);
  // Relies on the order of the MAC type enumeration: T312 is included, the VF type and everything
  // from it on are not.
  if (macType < HWX_MAC_TYPE_MERX_T312 || macType >= HWX_MAC_TYPE_MERX_VF)
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  const auto status = static_cast<UINT32>(descriptorLow);
  const auto errors = static_cast<UINT32>(descriptorHigh);
  // Both bits are needed: 0x400 in the low dword and 0x20 in the high one pass, either alone does
  // not.
  if ((status & DIAX_MERX_PACKET_TYPE_SCTP) == 0 || (errors & DIAX_MERX_LAYER4_CHECKED) == 0)
    return Failed("SCTP packet is not recognized.\n");
  const BOOLEAN crcError = (errors & DIAX_MERX_LAYER4_ERROR) != 0 ? TRUE : FALSE;
  const UINT32 offloads = HwxGetOffloadMode(node->AdapterHandle);
  // With the transmit offload on, the frame's own CRC bytes are compared and errorExpected plays
  // no part. The frame must reach 4 bytes past the checksum's offset, 46 bytes when untagged.
  if ((offloads & HWX_OFFLOAD_SCTP_TX_CHECKSUM) != 0)
    return _DiaxCheckSctpTransmitCrc(frame + SctpHeaderOffset(node, offloads) + kSctpChecksum,
                                     expected, crcError);
  return _DiaxCheckSctpCrcErrorBit(crcError, errorExpected);
}

HWX_STATUS _DiaxMerxTestNfsPacketIdentification(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters,
                                                HWX_LINK_SETTINGS* settings,
                                                DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A failure is kept in status instead of returned at once, so that control still reaches the
  // clean-up at the end. The steps between run only while status is success.
  HWX_STATUS status = _DiaxPrepareFeatureTestPlain(node, parameters, settings, stopFlag,
                                                   HWX_DESC_LEGACY, HWX_DESC_ADVANCED, nullptr);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  // Missing buffers count only if the preparation succeeded; otherwise its own status is the one
  // returned.
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr))
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (status == HWX_STATUS_SUCCESS) {
    IdentifyNfsPackets(node->AdapterHandle);
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting NFS packet type identification test.\n");
    node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  }
  // A request for 50000 frames is cut to 20000 a pass. With 0, neither pass sends anything and the
  // preparation's status stands.
  const UINT64 frames = std::min(parameters->PacketsToSend, DIAX_MERX_NFS_FRAMES);
  for (const NfsPass& pass : kNfsPasses) {
    if (status != HWX_STATUS_SUCCESS) break;
    // Written into the caller's block and not put back, so the format of the last pass begun
    // remains there.
    parameters->PacketFormat = _DiaxFeaturePacketFormat(pass.PacketType);
    for (UINT64 sent = 0; sent < frames && status == HWX_STATUS_SUCCESS; ++sent) {
      // Leaves this pass's frame loop only. The next pass tests the flag before its first frame,
      // so a flag that stays set ends it too, and a stop alone leaves status at success.
      if (_DiaxFeatureStopped(stopFlag)) break;
      status = SendAndIdentify(node, parameters, pass, transmit.get(), receive.get());
    }
  }
  // Undoes the preparation on every path past the argument check, also when the preparation or a
  // frame failed.
  _DiaxCleanUpFeatureTestPlain(node);
  return status;
}
