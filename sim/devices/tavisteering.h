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
// otherwise queue 0.
unsigned TaviSteeredQueue(const RegisterFile& registers, std::span<const uint8_t> frame);

}  // namespace hwxsim
