// Builds an EEPROM image of the card from its description (card.nvm) and
// optional overlays (descriptions applied on top, for other NVM contents of
// the same layout; a "size" line there cuts or extends the part, new words
// erased), and sets the checksum word (unless a "checksum" line fixes it, for
// a part whose checksum is wrong).
//
//   genimage source OUT.cpp DESCRIPTION             the tool's built-in image as C++ data
//   genimage binary OUT.bin DESCRIPTION [OVERLAY...] little-endian words
//   genimage runs DESCRIPTION [OVERLAY...]           the words that are not erased, as the
//                                                   "nvm" runs of a machine file (stdout)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kErased = 0xFFFF;
constexpr size_t kChecksumWord = 0x3F;
constexpr uint16_t kChecksumBase = 0xBABA;
constexpr size_t kFirstPointer = 0x03;
constexpr size_t kLastPointer = 0x0E;

class Image {
 public:
  void Apply(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error(path + ": cannot be read");
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
      try {
        ApplyLine(line.substr(0, line.find('#')));
      } catch (const std::exception& error) {
        throw std::runtime_error(path + ":" + std::to_string(number) + ": " + error.what());
      }
    }
  }

  // Word 0x3F: 0xBABA less the sum of the checksummed words, or the value a
  // "checksum" line fixed.
  void SetChecksum() {
    RequireSize();
    if (fixedChecksum_) {
      words_[kChecksumWord] = *fixedChecksum_;
      return;
    }
    uint16_t sum = 0;
    for (size_t index = 0; index < kChecksumWord; ++index) sum += words_[index];
    for (size_t pointer = kFirstPointer; pointer <= kLastPointer; ++pointer) {
      const uint16_t section = words_[pointer];
      if (!Names(section)) continue;
      const uint16_t length = At(section);
      if (!Names(length)) continue;
      for (size_t index = section + size_t{1}; index <= size_t{section} + length; ++index)
        sum += At(index);
    }
    words_[kChecksumWord] = static_cast<uint16_t>(kChecksumBase - sum);
  }

  const std::vector<uint16_t>& words() const { return words_; }

 private:
  static bool Names(uint16_t word) { return word != 0 && word != kErased; }

  static uint32_t Number(const std::string& text) {
    size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > UINT32_MAX) throw std::runtime_error("bad number " + text);
    return static_cast<uint32_t>(value);
  }

  static uint16_t Word(const std::string& text) {
    const uint32_t value = Number(text);
    if (value > 0xFFFF) throw std::runtime_error(text + " is not a 16-bit word");
    return static_cast<uint16_t>(value);
  }

  void RequireSize() const {
    if (words_.empty()) throw std::runtime_error("no size given before the words");
  }

  uint16_t At(size_t index) const {
    if (index >= words_.size()) throw std::runtime_error("a section runs past the end of the part");
    return words_[index];
  }

  void Set(uint32_t address, uint16_t value) {
    RequireSize();
    if (address >= words_.size())
      throw std::runtime_error("word " + std::to_string(address) + " is past the part");
    words_[address] = value;
  }

  void ApplyLine(const std::string& line) {
    std::istringstream fields(line);
    std::string keyword;
    if (!(fields >> keyword)) return;
    std::vector<std::string> arguments;
    for (std::string argument; fields >> argument;) arguments.push_back(argument);
    if (keyword == "size" && arguments.size() == 1) {
      words_.resize(Number(arguments[0]), kErased);
    } else if (keyword == "word" && arguments.size() >= 2) {
      const uint32_t address = Number(arguments[0]);
      for (size_t index = 1; index < arguments.size(); ++index)
        Set(address + static_cast<uint32_t>(index - 1), Word(arguments[index]));
    } else if (keyword == "fill" && arguments.size() == 3) {
      const uint32_t address = Number(arguments[0]);
      const uint16_t value = Word(arguments[2]);
      for (uint32_t index = 0; index < Number(arguments[1]); ++index) Set(address + index, value);
    } else if (keyword == "checksum" && arguments.size() == 1) {
      fixedChecksum_ = Word(arguments[0]);
    } else if (keyword == "mac" && arguments.size() == 2) {
      SetMac(Number(arguments[0]), arguments[1]);
    } else {
      throw std::runtime_error("cannot read \"" + line + "\"");
    }
  }

  void SetMac(uint32_t address, const std::string& text) {
    unsigned bytes[6];
    char end = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5], &end) != 6)
      throw std::runtime_error("bad MAC address " + text);
    for (uint32_t index = 0; index < 3; ++index)
      Set(address + index, static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8));
  }

  std::vector<uint16_t> words_;
  std::optional<uint16_t> fixedChecksum_;
};

Image Build(const std::vector<std::string>& descriptions) {
  Image image;
  for (const std::string& path : descriptions) image.Apply(path);
  image.SetChecksum();
  return image;
}

void WriteSource(const std::string& path, const std::vector<uint16_t>& words) {
  std::ofstream out(path);
  out << "// Generated by genimage from tool/image/card.nvm; do not edit.\n"
         "#include <cstdint>\n\n"
         "extern const std::uint16_t built_in_image["
      << words.size()
      << "];\n"
         "const std::uint16_t built_in_image["
      << words.size() << "] = {";
  char text[8];
  for (size_t index = 0; index < words.size(); ++index) {
    std::snprintf(text, sizeof(text), "0x%04X", words[index]);
    out << (index % 8 == 0 ? "\n    " : " ") << text << ",";
  }
  out << "\n};\n";
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

void WriteBinary(const std::string& path, const std::vector<uint16_t>& words) {
  std::ofstream out(path, std::ios::binary);
  for (const uint16_t word : words) {
    const char bytes[2] = {static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
    out.write(bytes, 2);
  }
  if (!out) throw std::runtime_error(path + ": cannot be written");
}

// Runs of words that are not erased, as JSON.
void WriteRuns(const std::vector<uint16_t>& words) {
  std::printf("[");
  const char* separator = "\n";
  for (size_t index = 0; index < words.size();) {
    if (words[index] == kErased) {
      ++index;
      continue;
    }
    std::printf("%s  { \"offset\": \"0x%03zX\", \"words\": [", separator, index);
    for (size_t count = 0; index < words.size() && words[index] != kErased; ++index, ++count)
      std::printf("%s\"0x%04X\"",
                  count == 0       ? ""
                  : count % 8 == 0 ? ",\n    "
                                   : ", ",
                  words[index]);
    std::printf("] }");
    separator = ",\n";
  }
  std::printf("\n]\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.size() == 3 && arguments[0] == "source") {
      WriteSource(arguments[1], Build({arguments[2]}).words());
    } else if (arguments.size() >= 3 && arguments[0] == "binary") {
      WriteBinary(arguments[1], Build({arguments.begin() + 2, arguments.end()}).words());
    } else if (arguments.size() >= 2 && arguments[0] == "runs") {
      WriteRuns(Build({arguments.begin() + 1, arguments.end()}).words());
    } else {
      std::cerr << "usage: genimage source OUT.cpp DESCRIPTION\n"
                   "       genimage binary OUT.bin DESCRIPTION [OVERLAY...]\n"
                   "       genimage runs DESCRIPTION [OVERLAY...]\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "genimage: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
