// Flags of the 1G generations by name: a part of the tavi model keeps a
// table of the generations that have what it models.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "hwxsim/tavi.h"

namespace hwxsim {

struct TaviGenerationFlags {
  std::string_view generation;
  uint32_t flags;
};

// The generation's flags in the table; 0 for a generation it does not name.
template <size_t Size>
constexpr uint32_t FlagsOf(const std::array<TaviGenerationFlags, Size>& table,
                           const TaviGeneration& generation) {
  const auto row = std::find_if(table.begin(), table.end(), [&](const TaviGenerationFlags& row) {
    return row.generation == generation.name;
  });
  return row == table.end() ? 0 : row->flags;
}

}  // namespace hwxsim
