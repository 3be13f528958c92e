// Locating headers in frames as they come off the wire.
#include "diaxpacket_locate.h"

#include "diaxpacket.h"

UINT16 _DiaxGetIpv6HdrLengthWithExtensionsFromPacket(const UINT8* frame, UINT32 l3Offset,
                                                     UINT8* nextHeader) {
  constexpr UINT32 kExtensionAlignment = 8;
  constexpr UINT32 kLengthByte = 1;
  UINT32 length = DIAX_IPV6_HEADER_BYTES;
  UINT8 next = frame[l3Offset + DIAX_IPV6_NEXT_HEADER_OFFSET];
  while (_DiaxIsIpv6NextHeaderSupportedExtensionHeader(next) &&
         l3Offset + length + kLengthByte < DIAX_FRAME_BUFFER_BYTES) {
    const UINT8* extension = frame + l3Offset + length;
    next = extension[0];
    const UINT32 bytes = extension[kLengthByte] + 2u;
    length += (bytes + kExtensionAlignment - 1) / kExtensionAlignment * kExtensionAlignment;
  }
  if (nextHeader != nullptr) *nextHeader = next;
  return static_cast<UINT16>(length);
}
