/*
 * Puts one simulated card at bus 3 and reads its EEPROM from the model and the operation log
 * rather than through the library, so checks don't rest on the code under test.
 */
#include "tavinvmtest.h"

#include <string>

#include "platformtest.h"

namespace tavinvmtest {

hwxsim::TaviModel& TaviNvmTest::Build(UINT16 device, hwxsim::TaviConfig config) {
  hwxsim::TaviModel& model = AddCard(device, 3, std::move(config));
  Start();
  return model;
}

std::vector<uint16_t> TaviNvmTest::Words(hwxsim::TaviModel& model) {
  std::vector<uint16_t> words;
  // A card with neither kind of EEPROM gives an empty list, not a failure.
  if (hwxsim::SpiEeprom* spi = model.spiEeprom()) {
    for (uint32_t i = 0; i < spi->config().words; ++i) words.push_back(spi->Word(i));
  } else if (hwxsim::MicrowireEeprom* microwire = model.microwireEeprom()) {
    words.assign(microwire->words().begin(), microwire->words().end());
  }
  return words;
}

std::vector<std::pair<uint32_t, uint16_t>> TaviNvmTest::EepromWrites(UINT32 bus) {
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  // Log entries carry the card's name, so bus 3 selects "lan3".
  const std::string device = "lan" + std::to_string(bus);
  for (const hwxsim::Operation& op : machine_.log().Select("eeprom-write", device))
    writes.emplace_back(static_cast<uint32_t>(op.address), static_cast<uint16_t>(op.value));
  return writes;
}

}  // namespace tavinvmtest
