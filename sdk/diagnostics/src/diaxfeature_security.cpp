// The security engines' offload tests: IPsec with a generated table of
// security associations, IPsec together with segmentation (compared
// segment by segment), and MACsec.
#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_locate.h"
#include "diaxpacket_offload.h"
#include "hwxdiax_i.h"

namespace {

constexpr UINT32 kIpSecFrames = 1500;
constexpr UINT32 kMacSecFrames = 100;
// ReceiveFlags: the frame was handled by the IPsec (MACsec) engine.
constexpr UINT32 kRxFlagIpSec = 0x10000;
constexpr UINT32 kRxFlagMacSec = 0x1000;
// The integrity check value the hardware writes and the test cannot
// compute: the last bytes of an ESP frame, the bytes before the layer-4
// header of an AH frame.
constexpr UINT32 kIcvBytes = 16;
constexpr UINT32 kFullVerify = 100;
// The address words run 1..256 for a table of exactly 256 associations,
// else 1..128 over and over.
constexpr UINT32 kWholeAddressRange = 256;
constexpr UINT32 kAddressMask = 0x7F;
constexpr UINT32 kIpSecProtocols = 3;
// The test key material of association i (loopback traffic only).
constexpr UINT32 kKeyBase = 0x4B000000;
constexpr UINT32 kSaltBase = 0x5A000000;
constexpr UINT32 kKeyIndexShift = 8;

HWX_STATUS Failed() { return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION); }

// The association table and its hand-over to the adapter.
struct Associations {
  DiaxLibraryPtr<UINT8> Memory;
  UINT32 Count = 0;
  HWX_IPSEC_SA_INFO* Table() const { return reinterpret_cast<HWX_IPSEC_SA_INFO*>(Memory.get()); }
};

Associations AllocateAssociations(HWX_ADAPTER_HANDLE handle) {
  Associations sas;
  sas.Count = HwxGetIpSecMaxSecurityAssociations(handle);
  if (sas.Count != 0)
    sas.Memory = _DiaxAllocateBuffer(static_cast<UINT32>(sas.Count * sizeof(HWX_IPSEC_SA_INFO)));
  return sas;
}

HWX_STATUS HandOver(HWX_ADAPTER_HANDLE handle, const Associations& sas, bool segmentation) {
  _DiaxFillIpSecAssociations(sas.Table(), sas.Count, segmentation);
  const HWX_IPSEC_INFO info{sas.Table(), static_cast<UINT16>(sas.Count), 0, TRUE, TRUE, TRUE,
                            FALSE};
  return HwxSetIpSecParams(handle, &info);
}

// A mismatch the compare stored in the node that lies in the received
// frame's last 16 bytes, where the hardware wrote the integrity check value.
bool MismatchInIcv(const DIAX_ADAPTER_NODE* node, UINT32 receivedLength) {
  const UINT32 icv = receivedLength > kIcvBytes ? receivedLength - kIcvBytes : 0;
  return node->CorruptedPacketData.IsStored && node->CorruptedPacketData.BadOffset >= icv;
}

// The IPsec test's data check of one frame: an association of ProtocolType
// 0 from the layer-4 header, the others whole but for the integrity check
// value.
bool IpSecFrameMatches(DIAX_ADAPTER_NODE* node, const HWX_IPSEC_SA_INFO& sa, const UINT8* received,
                       UINT32 receivedLength, const UINT8* sent, UINT32 sentLength) {
  if (sa.ProtocolType == 0) {
    UINT32 kind = 0;
    const UINT16 l4 = _DiaxGetL4HeaderOffsetIpV4InNwByteOrderedPacket(received, &kind, nullptr);
    return _DiaxFastCheckPacketDataStartingAt(node, received, receivedLength, sent, sentLength, l4);
  }
  if (_DiaxFastCheckPacketData(node, received, receivedLength, sent, sentLength, kFullVerify))
    return true;
  if (!MismatchInIcv(node, receivedLength)) return false;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "Even though the packet match failed, it was expected and is at the expected "
                      "location of ICV field which is updated by HW and we don't compute the value "
                      "in SW \n");
  return true;
}

struct Buffers {
  DiaxLibraryPtr<UINT8> Transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> Receive = _DiaxAllocateBuffer();
  bool Ready() const { return Transmit != nullptr && Receive != nullptr; }
};

// Sends the built frame with TransmitFlags 1 on the current queue.
void SendFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* frame,
               UINT32 length) {
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(node->AdapterHandle), frame, length,
                     &flags);
}

HWX_STATUS ReceiveFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* buffer,
                        UINT32* length, UINT32* flags) {
  return _DiaxFeatureReceive(node, parameters, HwxGetCurrentRxQueue(node->AdapterHandle), buffer,
                             length, flags);
}

// One frame of the IPsec test; 0 when it came back handled and matching.
HWX_STATUS IpSecFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 index,
                      Buffers& buffers) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxSetIpSec(node, parameters, index);
  HWX_IPSEC_SA_INFO sa{};
  _HwxGetCurrentIpSecSa(handle, &sa);
  UINT8* sent = buffers.Transmit.get();
  const UINT16 length = _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, sent);
  _DiaxDebugPrintPacket(sent, length);
  SendFrame(node, parameters, sent, length);
  UINT32 received = 0;
  UINT32 flags = 0;
  if (ReceiveFrame(node, parameters, buffers.Receive.get(), &received, &flags) !=
      HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "No packet received in Ipsec offload test.\n");
    return Failed();
  }
  _DiaxDebugPrintPacket(buffers.Receive.get(), received);
  if ((flags & kRxFlagIpSec) == 0) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "IpSec offload failure.\n");
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Receive Flags %08X\n", flags);
    return Failed();
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "IpSec Packet recognized.\n");
  if (IpSecFrameMatches(node, sa, buffers.Receive.get(), received, sent, length))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "IpSec offload failure.\n");
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Receive Flags %d\n", flags);
  return Failed();
}

enum class SegmentVerdict { kMatch, kNoMatch, kFailed };

// One received segment against the expected segment (the whole frame when
// it was not cut).
SegmentVerdict JudgeSegment(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            const DiaxFrameSegments& segments, UINT32 segment, UINT8* received,
                            UINT32 receivedLength, const UINT8* sent, UINT32 sentLength) {
  HWX_IPSEC_SA_INFO sa{};
  _HwxGetCurrentIpSecSa(node->AdapterHandle, &sa);
  UINT32 kind = 0;
  const UINT16 l4 = _DiaxGetL4HeaderOffsetIpV4InNwByteOrderedPacket(received, &kind, nullptr);
  // The integrity check value lies in the 16 bytes before the layer-4
  // header; a frame without room for it there is not a segment of ours.
  if (l4 < kIcvBytes) return SegmentVerdict::kNoMatch;
  const UINT8* expected = segments.Count != 0 ? segments.Start(segment) : sent;
  const UINT32 expectedLength = segments.Count != 0 ? segments.Lengths()[segment] : sentLength;
  if (sa.ProtocolType == 0) {
    std::memset(received + l4 - kIcvBytes, 0, kIcvBytes);
    if (_DiaxFastCheckPacketDataWithHeader(node, received, receivedLength, expected, expectedLength,
                                           parameters->PacketVerifyPercentage))
      return SegmentVerdict::kMatch;
    if (segments.Count != 0) return SegmentVerdict::kNoMatch;
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "IpSec offload along with Tso failure.\n");
    return SegmentVerdict::kFailed;
  }
  if (_DiaxFastCheckPacketDataStartingAt(node, received, receivedLength, expected, expectedLength,
                                         l4) ||
      MismatchInIcv(node, receivedLength))
    return SegmentVerdict::kMatch;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "IpSec offload along with TSo failure.\n");
  return SegmentVerdict::kFailed;
}

// One frame of the IPsec-with-segmentation test: sent whole, received
// segment by segment until every expected segment matched.
HWX_STATUS IpSecTsoFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 index,
                         Buffers& buffers, DiaxFrameSegments& segments) {
  _DiaxSetIpSec(node, parameters, index);
  UINT8* sent = buffers.Transmit.get();
  const UINT16 length = _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, sent);
  segments.Cut(node, sent, length);
  SendFrame(node, parameters, sent, length);
  UINT32 remaining = segments.Count;
  for (;;) {
    UINT32 received = 0;
    UINT32 flags = 0;
    if (ReceiveFrame(node, parameters, buffers.Receive.get(), &received, &flags) !=
        HWX_STATUS_SUCCESS)
      return Failed();
    if ((flags & kRxFlagIpSec) == 0) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "IpSec offload  along with TSo failure.\n");
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Receive Flags %d\n", flags);
      return Failed();
    }
    const SegmentVerdict verdict =
        JudgeSegment(node, parameters, segments, segments.Count - remaining, buffers.Receive.get(),
                     received, sent, length);
    if (verdict == SegmentVerdict::kFailed) return Failed();
    if (verdict == SegmentVerdict::kNoMatch) continue;
    if (remaining <= 1) return HWX_STATUS_SUCCESS;
    --remaining;
  }
}

// The test form's preparation with descriptors advanced and the mode saved
// and cleared first.
HWX_STATUS PrepareIpSec(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  HwxSetOffloadMode(node->AdapterHandle, 0);
  return _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, nullptr);
}

// The offload mode the test found, back in the adapter and the block.
void RestoreOffloads(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                     HWX_OFFLOAD_CAPABILITIES saved) {
  HwxSetOffloadMode(node->AdapterHandle, saved);
  parameters->EnableOffloads = saved;
}

using IpSecFrameRoutine = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, UINT32,
                                         Buffers&, DiaxFrameSegments&);

HWX_STATUS PlainIpSecFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 index,
                           Buffers& buffers, DiaxFrameSegments&) {
  return IpSecFrame(node, parameters, index, buffers);
}

// The run both IPsec tests share: the associations handed over, the mode
// switched to the offloads, 1,500 frames, the mode found restored.
HWX_STATUS RunIpSec(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag, bool segmentation,
                    IpSecFrameRoutine frame) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_OFFLOAD_CAPABILITIES saved = HwxGetOffloadMode(handle);
  const Associations sas = AllocateAssociations(handle);
  Buffers buffers;
  DiaxFrameSegments segments;
  if (sas.Memory == nullptr || !buffers.Ready() || (segmentation && !segments.Ready()))
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  HWX_STATUS status = PrepareIpSec(node, parameters, settings, stopFlag);
  if (status == HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, segmentation
                                                   ? "Starting IpSec  and TSO Support in HW test\n"
                                                   : "Starting IpSec Support in HW test\n");
    status = HandOver(handle, sas, segmentation);
  }
  if (status == HWX_STATUS_SUCCESS) {
    const UINT32 offloads = HWX_OFFLOAD_IPSEC | (segmentation ? UINT32{HWX_OFFLOAD_TSO} : 0);
    HwxSetOffloadMode(handle, offloads);
    parameters->EnableOffloads = offloads;
    for (UINT32 i = 0; i < kIpSecFrames && status == HWX_STATUS_SUCCESS; ++i) {
      if (_DiaxFeatureStopped(stopFlag)) break;
      status = frame(node, parameters, i, buffers, segments);
    }
  }
  RestoreOffloads(node, parameters, saved);
  HwxStopAdapter(handle);
  return status;
}

// One MACsec frame; 0 when it came back handled and unchanged.
HWX_STATUS MacSecFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       Buffers& buffers) {
  UINT8* sent = buffers.Transmit.get();
  UINT8* frame = buffers.Receive.get();
  const UINT16 length =
      _DiaxBuildPacketForOffload(node, parameters, node->MacAddress, 0, nullptr, sent);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Packet to be Tx'd: \n");
  _DiaxDebugPrintPacket(sent, length);
  SendFrame(node, parameters, sent, length);
  UINT32 received = 0;
  UINT32 flags = 0;
  if (ReceiveFrame(node, parameters, frame, &received, &flags) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "No packet received in Wiresafe offload test.\n");
    return Failed();
  }
  if ((flags & kRxFlagMacSec) == 0) {
    if (received != 0) {
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Received Packet:\n");
      _DiaxDebugPrintPacket(frame, received);
    }
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Wiresafe offload failure.\n");
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Receive Flags %d\n", flags);
    return Failed();
  }
  if (_DiaxFastCheckPacketDataWithHeader(node, frame, received, sent, length, kFullVerify))
    return HWX_STATUS_SUCCESS;
  _DiaxDebugPrintPacket(frame, received);
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Wiresafe offload failure: Packet Match failed.\n");
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Receive Flags %d\n", flags);
  return Failed();
}

}  // namespace

void _DiaxFillIpSecAssociations(HWX_IPSEC_SA_INFO* sas, UINT32 count, BOOLEAN segmentation) {
  std::memset(sas, 0, count * sizeof(HWX_IPSEC_SA_INFO));
  for (UINT32 i = 0; i < count; ++i) {
    HWX_IPSEC_SA_INFO& sa = sas[i];
    for (UINT32 w = 0; w < 4; ++w) sa.Key[w] = kKeyBase | i << kKeyIndexShift | w;
    sa.Salt = kSaltBase | i;
    sa.IpAddress[3] = (count == kWholeAddressRange ? i : (i & kAddressMask)) + 1;
    sa.SpiValue = i + 1;
    sa.ProtocolType = segmentation ? 0 : i % kIpSecProtocols;
    sa.TcpSequenceNo = i + 1;
    sa.SequenceNumber = i + 1;
  }
}

HWX_STATUS _DiaxGenericTestIpSecOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  return RunIpSec(node, parameters, settings, stopFlag, false, PlainIpSecFrame);
}

HWX_STATUS _DiaxGenericTestIpSecWithTsoOffload(DIAX_ADAPTER_NODE* node,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               HWX_LINK_SETTINGS* settings,
                                               DIAX_STOP_FLAG* stopFlag) {
  return RunIpSec(node, parameters, settings, stopFlag, true, IpSecTsoFrame);
}

HWX_STATUS _DiaxGenericTestMacSecOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const HWX_OFFLOAD_CAPABILITIES saved = HwxGetOffloadMode(handle);
  HWX_STATUS status = _DiaxPrepareFeatureTestPlain(node, parameters, settings, stopFlag,
                                                   HWX_DESC_ADVANCED, HWX_DESC_ADVANCED, nullptr);
  Buffers buffers;
  if (status == HWX_STATUS_SUCCESS && !buffers.Ready()) status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (status == HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting MacSec Support in HW test\n");
    HwxSetOffloadMode(handle, 0);
    HwxSetOffloadMode(handle, HWX_OFFLOAD_MACSEC);
    for (UINT32 i = 0; i < kMacSecFrames && status == HWX_STATUS_SUCCESS; ++i) {
      if (_DiaxFeatureStopped(stopFlag)) break;
      status = MacSecFrame(node, parameters, buffers);
    }
  }
  HwxSetOffloadMode(handle, saved);
  HwxStopAdapter(handle);
  return status;
}
