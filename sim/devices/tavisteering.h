// The receive queue the server generations' filters steer a frame to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hwxsim/registerfile.h"

namespace hwxsim {

// Where a generation keeps its receive-address entries (0-15, then 16-31,
// low and high words 8 bytes apart) and its multicast table, and how an
// entry's high word names its pool.
struct TaviFilterLayout {
  uint64_t addresses = 0;
  uint64_t moreAddresses = 0;
  uint64_t multicastTable = 0;
  unsigned multicastRegisters = 0;
  bool poolNumber = false;  // the pool as a number in bits 25:18, else bits 18 up
};

// Whether the port takes a frame by its destination address: an address
// that a valid entry (high word bit 31) holds, a multicast address whose
// bit is set in the multicast table (RCTL bits 13:12 pick the address bits
// that index it), or one that RCTL's unicast promiscuous (bit 3), multicast
// promiscuous (bit 4) or broadcast accept (bit 15) lets in.
struct TaviAddressMatch {
  bool accepted = false;
  std::optional<unsigned> entry;  // the entry holding the address
};
TaviAddressMatch TaviFilterAddress(const RegisterFile& registers, const TaviFilterLayout& layout,
                                   std::span<const uint8_t> frame);

// The first match wins: an EtherType filter with its queue enabled
// (0x5CB0 + 4n: bit 31 on, bit 26 queue enable, queue in bits 18:16, the
// EtherType in bits 15:0), then a 5-tuple filter with its queue enabled
// (0x59E0 + 4n: protocol in bits 7:0 unless bit 28 masks it, bit 8 queue
// enable, queue in bits 18:16; 0x5A80 + 4n: the destination port in
// network order in bits 15:0 unless bit 17 masks it) for an IPv4 frame;
// then, with RSS on (MRQC bits 1:0 = 10b), the redirection table's entry
// (0x5C00, four one-byte entries per register) for the low 7 bits of the
// Toeplitz hash under the key at 0x5C80: over the IPv4 addresses and TCP
// ports (MRQC bit 16, type 1) or the addresses alone (bit 17, type 2).
// With pools on instead (MRQC bits 2:0 = 011b) a frame whose address an
// entry holds goes to that entry's pool (the pool's first queue has its
// number); otherwise queue 0.
struct TaviSteering {
  unsigned queue = 0;
  uint32_t hash = 0;
  uint32_t rssType = 0;  // 0: no hash
};
TaviSteering TaviSteerFrame(const RegisterFile& registers, const TaviFilterLayout& layout,
                            const TaviAddressMatch& match, std::span<const uint8_t> frame);

}  // namespace hwxsim
