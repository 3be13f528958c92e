#include "featuretest.h"

#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxengine.h"

namespace featuretest {
namespace {

constexpr uint64_t kRxChecksumControl = 0x5000;
constexpr UINT32 kCheckIpv4 = 0x100;
constexpr UINT32 kCheckLayer4 = 0x200;
// The advanced write-back's error word (dword 2): the layer-4 error.
constexpr UINT32 kLayer4Error = 1u << 30;
constexpr UINT32 kPlainSctpHeader = 34;
constexpr UINT32 kSctpChecksum = 8;

}  // namespace

void FeatureTest::SetUp() { ASSERT_NE(OpenForTraffic(kFeatureMasks), nullptr); }

DIAX_TXRX_PARAMETERS FeatureBlock(UINT8 packetType, UINT64 packetsToSend) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = packetsToSend;
  block.PacketSize = 128;
  block.PacketFormat = _DiaxFeaturePacketFormat(packetType);
  block.DontResetAdapter = TRUE;
  return block;
}

void FeatureTest::CheckReceivedChecksums(bool ipv4, bool layer4) {
  const UINT32 bits = (ipv4 ? kCheckIpv4 : 0) | (layer4 ? kCheckLayer4 : 0);
  Poke(kRxChecksumControl, (Peek(kRxChecksumControl) & ~(kCheckIpv4 | kCheckLayer4)) | bits);
}

HWX_STATUS ReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       DIAX_STOP_FLAG*, UINT8* checksumGood) {
  static UINT8 buffer[DIAX_FRAME_BUFFER_BYTES];
  UINT32 flags = 0;
  const HWX_STATUS status = _DiaxFeatureReceive(
      node, parameters, HwxGetCurrentRxQueue(node->AdapterHandle), buffer, nullptr, &flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  *checksumGood = (flags & DIAX_RX_FLAGS_IPV4_CHECKSUM_ERROR) == 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ValidateSctp(DIAX_ADAPTER_NODE*, UINT64, UINT64 high, UINT32 expected, UINT8* frame,
                        UINT8 pass) {
  const bool crcError = (static_cast<UINT32>(high) & kLayer4Error) != 0;
  if (expected != 0) {
    const UINT8* crc = frame + kPlainSctpHeader + kSctpChecksum;
    const UINT32 carried =
        UINT32{crc[0]} << 24 | UINT32{crc[1]} << 16 | UINT32{crc[2]} << 8 | crc[3];
    return carried == expected && !crcError ? HWX_STATUS_SUCCESS : DIAX_PACKET_FAILED_VALIDATION;
  }
  return crcError == (pass == 1) ? HWX_STATUS_SUCCESS : DIAX_PACKET_FAILED_VALIDATION;
}

HWX_STATUS ConfigureTupleFilters(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info) {
  static constexpr UINT8 kMasks[7] = {0x10, 0x0F, 0x0D, 0x0E, 0x0C, 0x04, 0x00};
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queues = HwxGetRxQueueCount(handle);
  bool defaulted[3] = {};
  info->PacketType.ProtocolMask = 7;
  for (UINT32 n = 0; n < HwxGetFilterCount(handle, HWX_HW_FILTER_TYPE_TUPLE); ++n) {
    HWX_5TUPLE_FILTER_INFO& filter = info->FilterInfo[n];
    filter.Priority = static_cast<UINT8>(n % 7 + 1);
    filter.Mask = kMasks[filter.Priority - 1];
    filter.SourceIpaddress = n + 1;
    filter.DestIpaddress = n + 257;
    filter.SourcePort = static_cast<UINT16>(n + 257);
    filter.DestPort = static_cast<UINT16>(n + 1);
    filter.ProtocolType = static_cast<UINT8>(filter.Priority == 2   ? (n & 1) + 1
                                             : filter.Priority == 1 ? 0
                                                                    : n % 3);
    if (queues != 0) {
      filter.RxQueue = static_cast<UINT8>(n % queues);
      filter.QueueEnable = TRUE;
    }
    if (filter.Priority == 2 && !defaulted[filter.ProtocolType]) {
      defaulted[filter.ProtocolType] = true;
      info->DefaultQueue[filter.ProtocolType] = filter.RxQueue;
    }
  }
  info->DeleteAll = TRUE;
  return HwxSetTupleParams(handle, info, TRUE);
}

}  // namespace featuretest
