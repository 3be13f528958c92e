/*
 * Builds names for parameterised test cases from free text, a number or bytes; Hex copies its word
 * unchanged, so that word must already suit a test name.
 */
#include "casenames.h"

#include <cctype>
#include <cstdio>

namespace casenames {

std::string Identifier(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      gap = true;
      continue;
    }
    // The underscore waits for the next letter or digit, so separators at either end leave none.
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

std::string Hex(std::string_view word, uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(value));
  return std::string(word) + digits;
}

std::string Hex(std::string_view word, std::span<const uint8_t> bytes) {
  std::string name(word);
  char digits[3];
  for (const uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    name += digits;
  }
  return name;
}

}  // namespace casenames
