/*
 * Supplies what the feature tests share: an opened port, a default parameter block, a switch for
 * the receive checks, a recorder of received frames and two callbacks that judge a frame. The
 * recorder swaps the port's receive slot for a wrapper that calls the original and copies what it
 * delivers. The copies and the original slot live in file-level variables, so they outlast a
 * single test, and RecordReceivedFrames must run before the traffic whose frames are wanted.
 */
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
// 14 bytes of untagged Ethernet header and 20 of IPv4 without options; with the SCTP offset below,
// the CRC sits at frame bytes 42 to 45.
constexpr UINT32 kPlainSctpHeader = 34;
constexpr UINT32 kSctpChecksum = 8;

std::vector<ReceivedFrame> receivedFrames;
HWX_RECEIVE_DATA_ON_QUEUE familyReceive = nullptr;

HWX_STATUS RecordedReceive(HWX_ADAPTER_HANDLE handle, UINT32 queue, void* data, UINT32* length,
                           UINT32* flags) {
  const HWX_STATUS status = familyReceive(handle, queue, data, length, flags);
  const auto* bytes = static_cast<const UINT8*>(data);
  // Copied after the call, when *length holds the size received; a failed receive adds nothing.
  if (status == HWX_STATUS_SUCCESS) receivedFrames.push_back({queue, {bytes, bytes + *length}});
  return status;
}

}  // namespace

void FeatureTest::RecordReceivedFrames() {
  receivedFrames.clear();
  HWX_RECEIVE_DATA_ON_QUEUE& slot = operations().HwxFuncReceiveDataOnQueue;
  // On a repeated call the slot already holds the wrapper; saving that as the family's receive
  // would make it call itself without end.
  if (slot != RecordedReceive) familyReceive = slot;
  slot = RecordedReceive;
}

const std::vector<ReceivedFrame>& FeatureTest::ReceivedFrames() { return receivedFrames; }

// No feature test reads the register accesses, and the traffic tests make
// tens of millions of them (the IPsec tests' log grew to gigabytes).
void FeatureTest::SetUp() {
  MuteRegisterAccesses();
  ASSERT_NE(OpenForTraffic(kFeatureMasks), nullptr);
}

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
  // Replaces just the two check bits and keeps the rest of the register: IPv4 alone gives 0x100,
  // both give 0x300.
  Poke(kRxChecksumControl, (Peek(kRxChecksumControl) & ~(kCheckIpv4 | kCheckLayer4)) | bits);
}

HWX_STATUS ReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       DIAX_STOP_FLAG*, UINT8* checksumGood) {
  static UINT8 buffer[DIAX_FRAME_BUFFER_BYTES];
  UINT32 flags = 0;
  const HWX_STATUS status = _DiaxFeatureReceive(
      node, parameters, HwxGetCurrentRxQueue(node->AdapterHandle), buffer, nullptr, &flags);
  // On failure *checksumGood keeps the caller's value.
  if (status != HWX_STATUS_SUCCESS) return status;
  *checksumGood = (flags & DIAX_RX_FLAGS_IPV4_CHECKSUM_ERROR) == 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ValidateSctp(DIAX_ADAPTER_NODE*, UINT64, UINT64 high, UINT32 expected, UINT8* frame,
                        UINT8 pass) {
  // The cast keeps the low half of high, which is dword 2, the error word.
  const bool crcError = (static_cast<UINT32>(high) & kLayer4Error) != 0;
  if (expected != 0) {
    const UINT8* crc = frame + kPlainSctpHeader + kSctpChecksum;
    const UINT32 carried =
        UINT32{crc[0]} << 24 | UINT32{crc[1]} << 16 | UINT32{crc[2]} << 8 | crc[3];
    return carried == expected && !crcError ? HWX_STATUS_SUCCESS : DIAX_PACKET_FAILED_VALIDATION;
  }
  return crcError == (pass == 1) ? HWX_STATUS_SUCCESS : DIAX_PACKET_FAILED_VALIDATION;
}

}  // namespace featuretest
