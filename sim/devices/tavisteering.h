// The receive queue the server generations' filters steer a frame to.
#pragma once

#include <cstdint>
#include <span>

#include "hwxsim/registerfile.h"

namespace hwxsim {

// The first match wins: an EtherType filter with its queue enabled
// (0x5CB0 + 4n: bit 31 on, bit 26 queue enable, queue in bits 18:16, the
// EtherType in bits 15:0), then a 5-tuple filter with its queue enabled
// (0x59E0 + 4n: protocol in bits 7:0 unless bit 28 masks it, bit 8 queue
// enable, queue in bits 18:16; 0x5A80 + 4n: the destination port in
// network order in bits 15:0 unless bit 17 masks it) for an IPv4 frame;
// then, with RSS on (MRQC bits 1:0 = 10b), the redirection table's entry
// (0x5C00, four one-byte entries per register) for the low 7 bits of the
// Toeplitz hash under the key at 0x5C80: over the IPv4 addresses and TCP
// ports (MRQC bit 16, type 1) or the addresses alone (bit 17, type 2);
// otherwise queue 0.
struct TaviSteering {
  unsigned queue = 0;
  uint32_t hash = 0;
  uint32_t rssType = 0;  // 0: no hash
};
TaviSteering TaviSteerFrame(const RegisterFile& registers, std::span<const uint8_t> frame);

}  // namespace hwxsim
