// The pieces of the packet builder that the packet description and the
// header templates use: random frame lengths, payload patterns, the length
// of IPv4 and TCP options, the frame length a block asks for and the
// adapter's packet context.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// A random frame length between the block's MinRandomPacketSize and
// MaxRandomPacketSize, from the library's generator (seeded once per
// process): Min + rand() x span / 2^31, with the float and double steps of
// the library's arithmetic; modulo 65,536, and Max (modulo 65,536) when it
// comes out above Max.
UINT16 _DiaxGenerateRandomPacketLength(const DIAX_TXRX_PARAMETERS* parameters);

// Fills length bytes at destination with the payload pattern: 0
// incrementing, 1 and 2 random (from the node's random table, or the
// generator without a node), 3 the user data repeated, 5 0xFF, 6 0xAA, 7
// 0x5A, 8 0A 0C 0E 05 03 repeated, 9 the length (low byte first) repeated,
// 10 00 08 80 repeated, 11 0x55, 14 the wake-up pattern (six 0xFF, then the
// node's MAC address repeated), any other 0. Answers the bytes written: 0
// for a NULL destination, and for pattern 3 without user data (nothing is
// written then).
UINT16 _DiaxBuildPacketData(DIAX_ADAPTER_NODE* node, UINT16 pattern, UINT8* destination,
                            UINT16 length, const UINT8* userData, UINT16 userDataLength);

// The length of the zero-terminated option list at options (IPv4 or TCP,
// at most the 40-byte option area) padded to 4 bytes: 0 when the first byte
// is 0; else the non-zero bytes and the terminating zero, rounded up. A list
// without a terminator in the area counts as the whole 40 bytes. The
// unpadded length and the padding go to the outputs that are given.
UINT32 _DiaxGetLengthOfOptionsAndPadding(const UINT8* options, UINT32* length, UINT32* padding);
// The frame length the block asks for (PacketSize, or a random length with
// GenerateRandomPacketSize), raised to the header size h as the simple and
// FCoE paths do (writing the raised value back to the block).
UINT32 _DiaxChooseFrameLength(DIAX_TXRX_PARAMETERS* parameters, UINT32 headerSize);
// The node's adapter's packet context, NULL without an adapter.
HWX_PACKET_CONTEXT_INFO* _DiaxAdapterPacketContext(DIAX_ADAPTER_NODE* node);
