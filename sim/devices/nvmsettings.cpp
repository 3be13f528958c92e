/*
 * Turns machine-file entries into values and actions for the NVM models. Malformed text or files
 * are reported through the entry's Fail. Word images come from a binary file or from runs, and a
 * fault is checked when read but returned as a function, to be applied later to the EEPROM or
 * flash it is given.
 */
#include "nvmsettings.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hwxsim::machinefile {

MacAddress ReadMac(const Entry& entry) {
  const std::string text = entry.Text();
  MacAddress mac{};
  // Six bytes need 3 * 6 - 1 = 17 characters; the length test keeps the pointers below inside the
  // text.
  bool valid = text.size() == 3 * mac.size() - 1;
  for (size_t index = 0; valid && index < mac.size(); ++index) {
    const char* first = text.data() + 3 * index;
    // The parse must stop exactly two characters on, so "1:" or "g0" is refused.
    valid = (index == 0 || first[-1] == ':') &&
            std::from_chars(first, first + 2, mac[index], 16).ptr == first + 2;
  }
  if (!valid) entry.Fail("\"" + text + "\" is not a MAC address such as \"02:1f:3a:00:00:10\"");
  return mac;
}

std::vector<uint8_t> ReadBinaryFile(const Entry& entry) {
  std::filesystem::path path = entry.Text();
  if (path.is_relative()) path = std::filesystem::path(entry.file()).parent_path() / path;
  std::ifstream file(path, std::ios::binary);
  if (!file) entry.Fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint16_t> ReadNvm(const Entry& entry) {
  if (!entry.IsText()) return ReadRuns<uint16_t>(entry, "words", 0xFFFF);
  const std::vector<uint8_t> bytes = ReadBinaryFile(entry);
  if (bytes.size() % 2 != 0) entry.Fail(entry.Text() + " does not hold whole 16-bit words");
  std::vector<uint16_t> words(bytes.size() / 2);
  // Low byte first: 0x34, 0x12 becomes 0x1234.
  for (size_t index = 0; index < words.size(); ++index)
    words[index] = static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
  return words;
}

OlderNvmAction ReadOlderNvmFault(const Entry& fault, std::string_view name) {
  if (name == "eeprom_write_protected") {
    fault.ExpectFault();
    return [](MicrowireEeprom& eeprom, ParallelFlash*) { eeprom.SetWriteProtected(true); };
  }
  if (name == "eeprom_writes_fail_after") {
    fault.ExpectFault({"count"});
    const uint64_t count = fault.NumberOr("count", 0, UINT64_MAX);
    return [count](MicrowireEeprom& eeprom, ParallelFlash*) { eeprom.FailWritesAfter(count); };
  }
  using FlashKnob = void (ParallelFlash::*)(std::optional<uint32_t>);
  const FlashKnob knob = name == "flash_program_fault" ? &ParallelFlash::FailByte
                         : name == "flash_erase_fault" ? &ParallelFlash::LeaveByteOnErase
                                                       : nullptr;
  // Leaves before ExpectFault, so a fault of another name is not checked against these fields.
  if (knob == nullptr) return {};
  fault.ExpectFault({"address"});
  const auto address = static_cast<uint32_t>(fault.NumberOr("address", 0, UINT32_MAX));
  return [knob, address](MicrowireEeprom&, ParallelFlash* flash) {
    // On a card with no parallel flash the fault does nothing.
    if (flash != nullptr) (flash->*knob)(address);
  };
}

}  // namespace hwxsim::machinefile

namespace hwxsim {

std::vector<uint8_t> LittleEndianBytes(std::span<const uint16_t> words) {
  std::vector<uint8_t> bytes;
  bytes.reserve(words.size() * 2);
  for (const uint16_t word : words) {
    // The cast keeps the low byte: 0x1234 gives 0x34, then 0x12.
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

}  // namespace hwxsim
