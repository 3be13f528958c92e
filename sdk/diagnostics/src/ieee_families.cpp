// The families that take part in the IEEE test modes: a family with test
// modes of its own adds its row here.
#include <array>

#include "ieee.h"

std::span<const IEEE_FAMILY* const> _IeeeFamilies() {
  static constexpr std::array<const IEEE_FAMILY*, 4> kFamilies = {
      &_IeeeTaviFamily, &_IeeePeloFamily, &_IeeeMerxFamily, &_IeeeDalvFamily};
  return kFamilies;
}
