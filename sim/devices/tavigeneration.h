// The 1G generations (tavigeneration.cpp): the table of generations and
// their device IDs behind FindTaviGeneration, and what a generation decides
// for every part of the model.
#pragma once

#include <cstdint>

#include "hwxsim/tavi.h"

namespace hwxsim {

// The ports a card has: as many as asked for, or the generation's most when
// not asked; throws std::invalid_argument for more than the generation has.
uint8_t TaviPortsOf(const TaviConfig& config, const TaviGeneration& generation);

// Whether the generation's NVM has a section per port (from T123 on, on the
// generations with a serial EEPROM).
bool TaviHasNvmSections(const TaviGeneration& generation);

}  // namespace hwxsim
