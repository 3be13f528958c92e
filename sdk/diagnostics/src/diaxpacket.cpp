// The packet description store of a node.
#include "diaxpacket.h"

#include "hwxdiax_i.h"

namespace {

// The number of the first packet a new store builds.
constexpr UINT32 kFirstPacketSequenceNumber = 1;

}  // namespace

HWX_STATUS _DiaxInitializePacketInfo(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_SUCCESS;
  // The allocator zeroes the store: no headers, no fabric tag, TCP sequence
  // number 0, header lengths not kept.
  node->PacketInfo = static_cast<DIAX_PACKET_INFO*>(
      _HwxAllocateMemory(sizeof(DIAX_PACKET_INFO), __FILE__, __LINE__));
  if (node->PacketInfo == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  node->PacketInfo->PacketSequenceNumber = kFirstPacketSequenceNumber;
  return HWX_STATUS_SUCCESS;
}
