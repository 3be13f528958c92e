/*
 * Computes addresses for the windows of PCI functions from location, function number and requested
 * sizes alone; no state is kept, so equal requests get equal addresses. Fixed pools are cut into
 * spans, picked by location, and each span into equal shares, one per function. PlaceWindows
 * totals the sizes of each kind, finds a share that holds them and packs the windows into it.
 * PlaceBars runs a function's BARs and further windows through it together and writes the BAR
 * addresses back.
 */
#include "hwxsim/barwindows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

struct Pool {
  BarKind kind;
  uint64_t base;
  uint64_t end;
  uint64_t share;      // a function's bytes
  unsigned functions;  // shares in a card's span
};

// Order matters: the first pool that fits is taken, so 1.5 MiB of Memory32 skips the 1 MiB shares
// for the 2 MiB ones. Each base is a multiple of its share, which window alignment relies on.
constexpr std::array kPools = {
    Pool{BarKind::Io, 0x2000, 0x10000, 0x20, 4},
    Pool{BarKind::Memory32, 0x80000000, 0xC0000000, uint64_t{1} << 20, 4},
    Pool{BarKind::Memory32, 0xC0000000, 0xE0000000, uint64_t{2} << 20, 4},
    Pool{BarKind::Memory64, uint64_t{1} << 39, uint64_t{1} << 44, uint64_t{4} << 20, 4},
    Pool{BarKind::Memory64, uint64_t{1} << 46, uint64_t{1} << 47, uint64_t{128} << 20, 8},
};

uint64_t LocationNumber(PciAddress location) {
  return uint64_t{location.segment} << 13 | uint64_t{location.bus} << 5 | location.device;
}

// The function's share in the first pool of the kind that holds needed bytes.
uint64_t ShareOf(PciAddress location, uint8_t function, BarKind kind, uint64_t needed) {
  for (const Pool& pool : kPools) {
    if (pool.kind != kind || function >= pool.functions || needed > pool.share) continue;
    // For I/O a span is 0x80 bytes and 447 spans are used: device 3 on bus 0, function 1, gets
    // 0x2000 + 3 * 0x80 + 0x20 = 0x21A0.
    const uint64_t span = pool.share * pool.functions;
    // An odd count: locations on buses fewer than that apart never share.
    const uint64_t spans = ((pool.end - pool.base) / span - 1) | 1;
    return pool.base + LocationNumber(location) % spans * span + function * pool.share;
  }
  throw std::invalid_argument("no pool holds " + std::to_string(needed) + " bytes of windows of " +
                              "function " + std::to_string(function));
}

}  // namespace

std::vector<uint64_t> PlaceWindows(PciAddress location, uint8_t function,
                                   std::span<const WindowRequest> windows) {
  for (const WindowRequest& window : windows)
    if (window.kind == BarKind::None || !std::has_single_bit(window.size))
      throw std::invalid_argument("a window needs a kind and a power-of-two size");
  // Largest first: each window then lies aligned to its size right after the
  // one before.
  std::vector<size_t> order(windows.size());
  // Indexes are sorted, not the windows, so that addresses come back in the order of the requests.
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return windows[a].size > windows[b].size; });
  std::vector<uint64_t> addresses(windows.size());
  for (const BarKind kind : {BarKind::Io, BarKind::Memory32, BarKind::Memory64}) {
    uint64_t needed = 0;
    for (const WindowRequest& window : windows)
      if (window.kind == kind) needed += window.size;
    if (needed == 0) continue;
    uint64_t next = ShareOf(location, function, kind, needed);
    for (const size_t index : order) {
      if (windows[index].kind != kind) continue;
      addresses[index] = next;
      next += windows[index].size;
    }
  }
  return addresses;
}

std::vector<uint64_t> PlaceBars(PciAddress location, PciFunctionSpec& spec,
                                std::span<const WindowRequest> further) {
  // The further windows go first, so the results split at further.size(). Both loops over the BARs
  // must skip the same entries, or addresses would land in the wrong BAR.
  std::vector<WindowRequest> windows(further.begin(), further.end());
  for (const Bar& bar : spec.bars)
    if (bar.kind != BarKind::None) windows.push_back({bar.kind, bar.size});
  const std::vector<uint64_t> addresses = PlaceWindows(location, spec.function, windows);
  auto placed = addresses.begin() + static_cast<ptrdiff_t>(further.size());
  for (Bar& bar : spec.bars)
    if (bar.kind != BarKind::None) bar.address = *placed++;
  return {addresses.begin(), addresses.begin() + static_cast<ptrdiff_t>(further.size())};
}

}  // namespace hwxsim
