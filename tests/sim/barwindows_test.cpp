// Where the models' cards get their BAR windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "hwxsim/barwindows.h"

namespace {

using hwxsim::BarKind;
using hwxsim::PciAddress;
using hwxsim::WindowRequest;

// The kind stays with each window because windows are compared only with others of the same kind.
struct Placed {
  BarKind kind;
  uint64_t start;
  uint64_t size;
};

// Every window aligned to its size, inside the space of its kind, and apart
// from the windows of other functions, other cards (on buses and devices
// near each other) and of the same function.
TEST(BarWindowsTest, WindowsOfCardsAndFunctionsNeverMeet) {
  // Within a kind the sizes are deliberately uneven. Laid end to end in this order from an aligned
  // base, the 0x80000 window would start 0x1000 in, which is no multiple of its size.
  const std::vector<WindowRequest> function = {
      {BarKind::Memory64, 0x4000},   {BarKind::Memory32, 0x1000}, {BarKind::Io, 0x20},
      {BarKind::Memory64, 0x200000}, {BarKind::Memory32, 0x80000}, {BarKind::Memory32, 0x800}};
  // Device 31 is the last a PCI bus can have, so it and device 0 of bus 4 are direct neighbours,
  // where a share running one device too far would show up.
  const PciAddress locations[] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 3, 0, 0}, {0, 3, 31, 0},
                                  {0, 4, 0, 0}, {0, 12, 0, 0}, {0, 0, 25, 0}};
  std::vector<Placed> placed;
  // Seven locations with four functions of six windows each give 168 windows. The numbers stop at
  // 3 because a function 4 asking for an I/O window is refused.
  for (const PciAddress& location : locations)
    for (uint8_t number = 0; number < 4; ++number) {
      const std::vector<uint64_t> addresses = hwxsim::PlaceWindows(location, number, function);
      // This is fatal, since the loop below indexes the answer by the position of the request.
      ASSERT_EQ(addresses.size(), function.size());
      for (size_t index = 0; index < function.size(); ++index)
        placed.push_back({function[index].kind, addresses[index], function[index].size});
    }
  for (const Placed& window : placed) {
    EXPECT_EQ(window.start % window.size, 0u) << window.start;
    // The end is exclusive: a window may finish exactly at 0x10000 or at 4 GiB, hence the
    // less-or-equal below.
    const uint64_t spaceEnd = window.kind == BarKind::Io         ? 0x10000
                              : window.kind == BarKind::Memory32 ? uint64_t{1} << 32
                                                                 : UINT64_MAX;
    EXPECT_LE(window.start + window.size, spaceEnd) << std::hex << window.start;
  }
  // Once sorted by kind and then by start, checking each window against its predecessor is enough:
  // if no neighbours overlap, no two windows of that kind do.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.start < b.start;
  });
  for (size_t index = 1; index < placed.size(); ++index) {
    if (placed[index].kind != placed[index - 1].kind) continue;
    // Windows may touch: after one of size 0x20 at 0x1000, the next may start at 0x1020.
    EXPECT_GE(placed[index].start, placed[index - 1].start + placed[index - 1].size)
        << std::hex << placed[index].start;
  }
}

// Windows that a small function's share does not hold, and function numbers
// past the small pools' four, come from the large pool; a small 64-bit
// function's windows stay below it.
TEST(BarWindowsTest, LargeFunctionsTakeTheLargePool) {
  constexpr uint64_t kLargePool = uint64_t{1} << 46;
  // The first two cases fit a small share. The third is too big even for function 0, while the
  // fourth is small and goes to the large pool for its function number alone.
  const struct {
    uint8_t function;
    uint64_t size;
    bool large;
  } cases[] = {{0, 0x200000, false}, {3, 0x400000, false}, {0, 0x1000000, true},
               {4, 0x1000, true},    {7, 0x8000000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const WindowRequest window{BarKind::Memory64, c.size};
    // The single window is passed as a list of one, so the front of the answer is its address.
    const uint64_t address = hwxsim::PlaceWindows({0, 3, 0, 0}, c.function, {&window, 1}).front();
    EXPECT_EQ(address >= kLargePool, c.large) << std::hex << address;
  }
  // A window of 0x400000 fits a small share by itself, as function 3 showed above. With 0x4000
  // more the sum is 0x404000, and then even the first window moves to the large pool.
  const WindowRequest both[] = {{BarKind::Memory64, 0x400000}, {BarKind::Memory64, 0x4000}};
  EXPECT_GE(hwxsim::PlaceWindows({0, 3, 0, 0}, 0, both).front(), kLargePool)
      << "a full small share and a table";
}

TEST(BarWindowsTest, RefusesWhatNoPoolHolds) {
  // Each entry breaks one rule: no kind, a size that is not a power of two, then sizes too big for
  // their kind. For 64-bit memory, 0x8000000 was still placed above, and this is twice that.
  const WindowRequest refused[] = {{BarKind::None, 0x1000},
                                   {BarKind::Memory32, 0x3000},
                                   {BarKind::Memory32, 0x400000},
                                   {BarKind::Io, 0x40},
                                   {BarKind::Memory64, uint64_t{1} << 28}};
  for (const WindowRequest& window : refused)
    EXPECT_THROW(hwxsim::PlaceWindows({0, 3, 0, 0}, 0, {&window, 1}), std::invalid_argument)
        << window.size;
  // The same request succeeds for functions 0 to 3 in the first test, so only the function number
  // can cause this refusal.
  const WindowRequest io{BarKind::Io, 0x20};
  EXPECT_THROW(hwxsim::PlaceWindows({0, 3, 0, 0}, 4, {&io, 1}), std::invalid_argument)
      << "the I/O pool's functions are 0-3";
}

// A function's BARs get their addresses; its further windows are answered.
TEST(BarWindowsTest, PlaceBarsFillsTheBarsAndAnswersTheFurtherWindows) {
  // BARs 1, 3 and 5 stay undefined, so the used ones are not contiguous and an address written by
  // running count instead of BAR index would land in the wrong place.
  hwxsim::PciFunctionSpec spec{.function = 1};
  spec.bars[0] = {BarKind::Memory32, 0x1000};
  spec.bars[2] = {BarKind::Memory32, 0x40000};
  spec.bars[4] = {BarKind::Io, 0x20};
  const WindowRequest rom{BarKind::Memory32, 0x800};
  const std::vector<uint64_t> further = hwxsim::PlaceBars({0, 5, 0, 0}, spec, {&rom, 1});
  // The further window comes first and the BARs follow in index order, so expected[0] belongs to
  // the rom window and expected[1] to expected[3] belong to BARs 0, 2 and 4.
  const WindowRequest all[] = {rom, {BarKind::Memory32, 0x1000}, {BarKind::Memory32, 0x40000},
                               {BarKind::Io, 0x20}};
  const std::vector<uint64_t> expected = hwxsim::PlaceWindows({0, 5, 0, 0}, 1, all);
  EXPECT_EQ(further, std::vector<uint64_t>{expected[0]});
  EXPECT_EQ(spec.bars[0].address, expected[1]);
  EXPECT_EQ(spec.bars[2].address, expected[2]);
  EXPECT_EQ(spec.bars[4].address, expected[3]);
  EXPECT_EQ(spec.bars[1].kind, BarKind::None);
  EXPECT_EQ(spec.bars[1].address, 0u);
}

}  // namespace
