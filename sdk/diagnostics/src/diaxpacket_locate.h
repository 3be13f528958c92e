// Locating headers in frames as they come off the wire.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The length of the IPv6 header at l3Offset with the extension headers
// behind it: starting with its next-header byte, while the value names a
// supported extension header the walk steps over that header (its length
// byte d: d + 2 bytes rounded up to 8) and reads its next-header byte.
// Answers 40 plus the bytes walked; *nextHeader (when given) becomes the
// first value that is not a supported extension header. The walk stops at
// the 16,384-byte frame buffer's end.
UINT16 _DiaxGetIpv6HdrLengthWithExtensionsFromPacket(const UINT8* frame, UINT32 l3Offset,
                                                     UINT8* nextHeader);
