#include "tavinvmtest.h"

#include <string>

#include "platformtest.h"

namespace tavinvmtest {

void SetChecksum(std::vector<uint16_t>& image, bool valid) {
  uint16_t sum = 0;
  for (size_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image.at(i));
  image.at(0x3F) = static_cast<uint16_t>(0xBABA - sum + (valid ? 0 : 1));
}

std::vector<uint16_t> ValidImage(uint32_t words, std::vector<uint16_t> head) {
  std::vector<uint16_t> image(words);
  for (uint32_t i = 0; i < words; ++i)
    image[i] = i < head.size() ? head[i] : static_cast<uint16_t>(i * 0x0101);
  SetChecksum(image);
  return image;
}

hwxsim::TaviModel& TaviNvmTest::Build(UINT16 device, hwxsim::TaviConfig config) {
  hwxsim::TaviModel& model = AddCard(device, 3, std::move(config));
  Start();
  return model;
}

std::vector<uint16_t> TaviNvmTest::Words(hwxsim::TaviModel& model) {
  std::vector<uint16_t> words;
  if (hwxsim::SpiEeprom* spi = model.spiEeprom()) {
    for (uint32_t i = 0; i < spi->config().words; ++i) words.push_back(spi->Word(i));
  } else if (hwxsim::MicrowireEeprom* microwire = model.microwireEeprom()) {
    words.assign(microwire->words().begin(), microwire->words().end());
  }
  return words;
}

std::vector<std::pair<uint32_t, uint16_t>> TaviNvmTest::EepromWrites(UINT32 bus) {
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  const std::string device = "lan" + std::to_string(bus);
  for (const hwxsim::Operation& op : machine_.log().Select("eeprom-write", device))
    writes.emplace_back(static_cast<uint32_t>(op.address), static_cast<uint16_t>(op.value));
  return writes;
}

}  // namespace tavinvmtest
