// Offload, IPsec and filter test packets.
#include "diaxpacket_offload.h"

#include <cstring>
#include <initializer_list>

#include "diax/diaxapi.h"
#include "diaxpacket.h"
#include "diaxpacket_builder.h"

UINT16 _DiaxBuildIpSecPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             const UINT8* destination, UINT16 userDataLength, const void* userData,
                             UINT32 transportKind, UINT8* buffer) {
  return _DiaxBuildIpSecPacketIn(node, parameters, destination, userDataLength, userData,
                                 transportKind, buffer, DIAX_FRAME_BUFFER_BYTES);
}

UINT16 _DiaxBuildIpSecPacketIn(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const UINT8* destination, UINT16 userDataLength,
                               const void* userData, UINT32 transportKind, UINT8* buffer,
                               UINT32 room) {
  if (node == nullptr || node->PacketInfo == nullptr || parameters == nullptr || buffer == nullptr)
    return 0;
  const auto security =
      static_cast<UINT8>(parameters->PacketFormat >> 16) == DIAX_PACKET_TYPE_IPSEC_ESP
          ? DIAX_PACKET_TYPE_IPSEC_ESP
          : DIAX_PACKET_TYPE_IPSEC_AH;
  DiaxClearProtocolInfo(node);
  for (UINT32 kind : {transportKind, UINT32{security}, UINT32{DIAX_PACKET_TYPE_IPV4},
                      UINT32{DIAX_PACKET_TYPE_ETH_II}})
    if (DiaxAddProtocol(node, kind) == nullptr) return 0;
  const UINT32 outermost = _DiaxGetNumberOfProtocolHeadersAdded(node->PacketInfo) - 1;
  if (destination != nullptr)
    std::memcpy(node->PacketInfo->ProtocolHeaders[outermost].Header, destination, 6);
  _DiaxChooseFrameLength(parameters, DiaxGetHeaderSize(node, DIAX_PACKET_TYPE_HEADER_LIST));
  return _DiaxBuildProtocolPacketIn(node, parameters, userData, userDataLength, buffer, room);
}
