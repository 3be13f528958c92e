// The machine file's values with their places in the file: the one place
// that reads a value through the JSON library.
#include "machinefileentry.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hwxsim::machinefile {

// An entry with an empty path gives "file: problem". Others put the path between the two, as in
// "file: tables[1]: problem".
void Entry::Fail(const std::string& problem) const {
  throw MachineFileError(*file_ + ": " + (path_.empty() ? "" : path_ + ": ") + problem);
}

void Entry::ExpectObject(std::initializer_list<std::string_view> known,
                         std::initializer_list<std::string_view> more,
                         std::span<const std::string_view> part) const {
  if (!value_->is_object()) Fail("expected an object");
  // Generic because the key lists come as two types, initializer_list and span.
  const auto in = [](const auto& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  for (const auto& [key, value] : value_->items())
    if (!in(known, key) && !in(more, key) && !in(part, key)) Fail("unknown key " + Quoted(key));
}

// The returned entry points into the same JSON document and file name without copying them, so
// both must outlive it. A value that is not an object has no members to find and gives nullopt.
std::optional<Entry> Entry::Find(std::string_view key) const {
  const auto found = value_->find(key);
  if (found == value_->end()) return std::nullopt;
  return Entry(*found, path_.empty() ? std::string(key) : path_ + "." + std::string(key), *file_);
}

// The order of the tests matters: the parser stores a non-negative integer as unsigned, so the
// later is_number_integer test is left with the negative ones. A value such as 1.5 reaches the
// last branch.
uint64_t Entry::Number(uint64_t maximum) const {
  uint64_t number = 0;
  if (value_->is_number_unsigned()) {
    number = value_->get<uint64_t>();
  } else if (value_->is_string()) {
    number = ParseNumber(value_->get_ref<const std::string&>());
  } else if (value_->is_number_integer()) {
    Fail("must not be negative");
  } else {
    Fail("expected a number (an integer, or a string such as \"0x1F3A\")");
  }
  // Both notations pass this check. With a maximum of 0xFFFF, 70000 fails as "0x11170 is out of
  // range (at most 0xffff)".
  if (number > maximum) Fail(Hex(number) + " is out of range (at most " + Hex(maximum) + ")");
  return number;
}

bool Entry::IsText() const { return value_->is_string(); }
bool Entry::IsList() const { return value_->is_array(); }
bool Entry::IsObject() const { return value_->is_object(); }

std::string Entry::Text() const {
  if (!value_->is_string()) Fail("expected a string");
  return value_->get<std::string>();
}

bool Entry::Flag() const {
  if (!value_->is_boolean()) Fail("expected true or false");
  return value_->get<bool>();
}

std::vector<Entry> Entry::Items() const {
  if (!value_->is_array()) Fail("expected an array");
  std::vector<Entry> items;
  for (size_t index = 0; index < value_->size(); ++index)
    items.emplace_back((*value_)[index], path_ + "[" + std::to_string(index) + "]", *file_);
  return items;
}

std::vector<std::pair<std::string, Entry>> Entry::Members() const {
  if (!value_->is_object()) Fail("expected an object");
  std::vector<std::pair<std::string, Entry>> members;
  for (const auto& [key, value] : value_->items())
    members.emplace_back(key, Entry(value, path_ + "." + key, *file_));
  return members;
}

// "0x1F3A" skips two characters and parses as base 16 to 7994. A bare "0x" is too short to count
// as hexadecimal, so decimal parsing stops at the x and the text is refused.
uint64_t Entry::ParseNumber(const std::string& text) const {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  uint64_t number = 0;
  const auto [stop, error] = std::from_chars(begin, end, number, hex ? 16 : 10);
  // Parsing must consume the whole text, so "12k" fails, as does a sign, a leading space or a
  // value over 64 bits.
  if (text.empty() || error != std::errc() || stop != end) Fail(Quoted(text) + " is not a number");
  return number;
}

}  // namespace hwxsim::machinefile
