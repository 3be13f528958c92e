// Three services between the packet builder and the transmit loops: test
// packets read from a blast file, a transmit ring preloaded with built
// packets, and the diagnostics command packet that peers exchange.
#pragma once

#include <cstdio>

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// Reads the next packet of a blast file into buffer and answers the bytes
// stored (0 when n is 0). The file is text of hexadecimal digit pairs, each
// pair one byte, high nibble first; a packet ends with ";". Every other
// character is skipped wherever it stands, and a single digit left before
// ";" is dropped. A packet also ends when n bytes are stored (at most
// 65,535, the answer's range) or 10 x n characters other than ";" were
// consumed in this call; the rest is then read as the start of the next
// packet. At the end of the file the file is rewound, so packets repeat and
// may run across the end. An empty file, a stream that cannot be rewound
// and a read error end the call with the bytes stored so far.
UINT16 _DiaxReadOneBlastPacket(FILE* file, UINT8* buffer, UINT32 n);

// The command code of a diagnostics command packet: the 32-bit value at 26
// (host order, as its writer stores it) of a frame whose 12 bytes from 14
// are "DIAX COMMAND"; 0 for any other frame.
UINT32 _DiaxIdentifyCommandPacket(const UINT8* frame);

// Loads the current transmit queue with ring size + 1 packets built for
// the block to the destination, the first with the count all ones, then
// ring size, ring size - 1 ... 1. A load that fails is reported and the
// loop goes on. 0 when the ring was loaded; 1 for a missing node, block or
// destination, a node without an adapter, a ring size the adapter does not
// give, or no memory for the 16,384-byte work buffer.
HWX_STATUS _DiaxBuildAndLoadPacketsRing(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        const UINT8* destination);
