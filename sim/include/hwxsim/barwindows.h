// Where the device models' cards get their BAR windows.
//
// A model asks for the windows of one function, each of a kind (I/O, 32-bit
// or 64-bit memory) and a size (a power of two), and gets their addresses.
// Each kind of window comes from pools of card spans: a pool gives every card
// location (segment, bus and device) a span of its own and every function
// number a share of its card's span, so that no two cards' windows meet. A
// function's windows of one kind lie in its share largest first, each aligned
// to its size, in the first pool of the kind whose share holds them all:
//
//   I/O            0x2000-0xFFFF      0x20 a function, functions 0-3
//   32-bit memory  2-3 GiB            1 MiB a function, functions 0-3
//   32-bit memory  3-3.5 GiB          2 MiB a function, functions 0-3
//   64-bit memory  2^39-2^44          4 MiB a function, functions 0-3
//   64-bit memory  2^46-2^47          128 MiB a function, functions 0-7
//
// A span's place is the location's number (segment << 13 | bus << 5 |
// device) modulo the spans the pool holds, an odd count (447, 255, 63,
// 1015807 and 65535): the same device on buses fewer than that apart never
// shares a span, while locations whose numbers differ by a multiple of it
// (bus 0 device 1 and bus 8 device 0 in the 255 spans) do.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hwxsim/pci.h"

namespace hwxsim {

struct WindowRequest {
  BarKind kind = BarKind::None;
  uint64_t size = 0;
};

// The windows' addresses, in the order asked. Throws std::invalid_argument
// for a kind of None, a size that is not a power of two and when no pool
// holds the function's windows of a kind.
std::vector<uint64_t> PlaceWindows(PciAddress location, uint8_t function,
                                   std::span<const WindowRequest> windows);
// Sets the address of every BAR of spec that has a kind, together with the
// function's further windows (an expansion ROM), whose addresses it returns.
std::vector<uint64_t> PlaceBars(PciAddress location, PciFunctionSpec& spec,
                                std::span<const WindowRequest> further = {});

}  // namespace hwxsim
