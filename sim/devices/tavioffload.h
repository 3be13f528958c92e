// The 1G ports' checksum and segmentation offloads.
//
// Transmit: an extended (type 0001b) or advanced (0011b) data descriptor
// that asks for them (dword 3 bit 8 the IPv4 header checksum, bit 9 the
// TCP or UDP checksum, or SCTP's CRC-32C) gets them inserted where the
// queue's last context descriptor places the headers; with segmentation
// (dword 2 bit 26 extended, bit 31 advanced) a TCP packet leaves as
// MSS-sized segments, each with both checksums. The extended context
// places the IP header at dword 0 bits 7:0 and the layer-4 header at
// dword 1 bits 7:0 (TCP with dword 2 bit 24, else UDP; IPv4 with bit 25),
// dword 3 the headers' whole length (bits 15:8) and the MSS (31:16); the
// advanced one the IP header at dword 0 bits 15:9 and its length in bits
// 8:0, IPv4 with dword 2 bit 10, the layer-4 type in bits 12:11 (UDP, TCP,
// SCTP), dword 3 the TCP header's length (15:8) and the MSS (31:16).
//
// Receive: with RXCSUM (0x5000) bit 8 an IPv4 header's checksum is
// checked; with bit 9 a TCP or UDP checksum, with bit 11 an SCTP CRC-32C,
// of an IPv4 packet or, with bit 10 as well, of an IPv6 one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "hwxsim/frames.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

using TaviContext = std::array<uint32_t, 4>;

// The frames a packet leaves as, in frames, which holds the packet alone
// on entry: the first data descriptor's dword 2 (command) and dword 3
// (options), the queue's last context. Segments take their buffers from
// spare, and a segmented packet's own buffer goes back to it.
void TaviTxOffloads(std::vector<Frame>& frames, uint32_t command, uint32_t options,
                    const TaviContext& context, SpareBuffers& spare);

// What the receive checks found, as status and error bits of the frame's
// last descriptor: in the legacy write-back (dword 3: status byte bit 6 IP
// checked, bit 5 TCP or UDP checked, bit 4 UDP; error byte bit 6 IP
// checksum, bit 5 layer-4 checksum) or the advanced one (dword 2, the same
// status bits; bit 30 IP checksum, bit 29 layer-4 checksum).
struct TaviReceiveChecks {
  uint32_t legacy = 0;
  uint32_t advanced = 0;
};
TaviReceiveChecks TaviCheckReceived(const RegisterFile& registers, std::span<const uint8_t> frame);

}  // namespace hwxsim
