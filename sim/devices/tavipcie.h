// The first PCI Express generation's client parts (T113, T114, T115) with an
// SPI EEPROM: EEWR (0x102C) writes a word into the EEPROM. Writing
// data << 16 | word << 2 | 1 sends the part a write enable and a one-word
// WRITE at once; the done bit (1) reads clear while the part's write cycle
// lasts, and the word is programmed (and logged as "eeprom-write") when it
// ends. Cards whose NVM is the on-board flash write its shadow RAM through
// EEWR instead (taviflash.h).
#pragma once

#include <string_view>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class DeviceModel;
class SpiEeprom;

// Whether the generation writes its SPI EEPROM through EEWR.
bool TaviWritesEepromByEewr(std::string_view generation);

// Puts EEWR among a port's registers, writing into the part.
void DefineTaviEepromWrites(RegisterFile& registers, SpiEeprom& part, DeviceModel& model);

}  // namespace hwxsim
