// A value of a machine file with its place in the file, for the machine-file
// reader and for the model rows that read a card's own settings. Every
// problem throws MachineFileError with a message that names the file and the
// entry.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/machinefile.h"

namespace hwxsim::machinefile {

using Json = nlohmann::json;

inline std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// Built by appending: gcc 12's optimiser warns falsely (-Wrestrict) about
// a concatenation that starts from a literal.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// A JSON value together with its place in the file, for messages. Its
// members are compiled once, in machinefileentry.cpp: the files that read
// their own settings through it see only the JSON library's declarations.
class Entry {
 public:
  Entry(const Json& value, std::string path, const std::string& file)
      : value_(&value), path_(std::move(path)), file_(&file) {}

  const std::string& path() const { return path_; }
  // The machine file's name as messages give it (its path when it was read
  // from a file).
  const std::string& file() const { return *file_; }

  [[noreturn]] void Fail(const std::string& problem) const;

  // Checks that this is an object with no keys but the known ones (of any
  // list; a part's keys come as the last).
  void ExpectObject(std::initializer_list<std::string_view> known,
                    std::initializer_list<std::string_view> more = {},
                    std::span<const std::string_view> part = {}) const;

  // A card's fault: an object of its own keys, and those of the parts whose
  // knobs it sets, besides its name and its trigger.
  void ExpectFault(std::initializer_list<std::string_view> own = {},
                   std::span<const std::string_view> part = {}) const {
    ExpectObject({"fault", "after_accesses", "counted_from", "at_nanoseconds"}, own, part);
  }

  std::optional<Entry> Find(std::string_view key) const;

  Entry Field(std::string_view key) const {
    std::optional<Entry> field = Find(key);
    if (!field) Fail("missing " + Quoted(key));
    return *field;
  }

  // An unsigned integer, as a JSON number or a string ("0x1F3A", "4096").
  uint64_t Number(uint64_t maximum = UINT64_MAX) const;

  bool IsText() const;
  bool IsList() const;
  bool IsObject() const;

  std::string Text() const;
  bool Flag() const;
  std::vector<Entry> Items() const;
  // The members of an object, in file order.
  std::vector<std::pair<std::string, Entry>> Members() const;

  uint64_t NumberOr(std::string_view key, uint64_t fallback, uint64_t maximum) const {
    const std::optional<Entry> field = Find(key);
    return field ? field->Number(maximum) : fallback;
  }

  bool FlagOr(std::string_view key, bool fallback) const {
    const std::optional<Entry> field = Find(key);
    return field ? field->Flag() : fallback;
  }

 private:
  uint64_t ParseNumber(const std::string& text) const;

  const Json* value_;
  std::string path_;
  const std::string* file_;
};

// A fault a model can read from a card's "faults": its name and the reader
// of its keys, which gives what the fault does.
template <typename Action>
struct FaultReader {
  std::string_view name;
  Action (*read)(const Entry& fault, const CardDescription& card);
};

// The reader of the named fault in a table of them; nullptr when it has none.
template <typename Action, size_t Size>
const FaultReader<Action>* FindFaultReader(const std::array<FaultReader<Action>, Size>& table,
                                           std::string_view name) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const FaultReader<Action>& row) { return row.name == name; });
  return found == table.end() ? nullptr : &*found;
}

// A knob of a fault's target (a model, or a part of it) switched on when the
// fault falls due and, when the fault gives "hold_nanoseconds", switched off
// again that long after on the clock.
template <typename Target>
std::function<void(Target&, VirtualClock&)> HeldKnob(const Entry& fault,
                                                     std::function<void(Target&, bool)> knob) {
  const std::optional<Entry> hold = fault.Find("hold_nanoseconds");
  return [knob = std::move(knob), hold = hold ? std::optional<uint64_t>(hold->Number()) : std::nullopt](
             Target& target, VirtualClock& clock) {
    knob(target, true);
    if (hold) clock.ScheduleAfter(*hold, [&target, knob] { knob(target, false); });
  };
}

// What the named fault does, read by its row of the table; empty when the
// table has no row of that name (a part's table, asked before the model's).
template <typename Action, size_t Size>
Action ReadFault(const std::array<FaultReader<Action>, Size>& table, const Entry& fault,
                 std::string_view name, const CardDescription& card) {
  const FaultReader<Action>* row = FindFaultReader(table, name);
  return row == nullptr ? Action{} : row->read(fault, card);
}


// A setting a model reads from a card's "settings": its key and the reader
// that stores the value into the model's configuration. A model keeps one
// table of them; a new knob is one more row.
template <typename Config>
struct SettingReader {
  std::string_view name;
  void (*read)(const Entry& value, Config& config);
};

template <typename Pointer>
struct MemberPointer;
template <typename Class, typename Value>
struct MemberPointer<Value Class::*> {
  using Of = Class;
};

template <typename Value>
struct OptionalValue {
  using Type = Value;
};
template <typename Value>
struct OptionalValue<std::optional<Value>> {
  using Type = Value;
};

// The readers of a configuration member reached through one or more member
// pointers (config.*First.*Rest...): a number, whose range is the member's
// type (or the optional's value type), or a flag (true or false).
template <auto First, auto... Rest>
void NumberSetting(const Entry& value, typename MemberPointer<decltype(First)>::Of& config) {
  auto& member = ((config.*First) .* ... .* Rest);
  using Number = typename OptionalValue<std::remove_reference_t<decltype(member)>>::Type;
  static_assert(std::is_unsigned_v<Number>, "a number setting is unsigned");
  member = static_cast<Number>(value.Number(std::numeric_limits<Number>::max()));
}

template <auto First, auto... Rest>
void FlagSetting(const Entry& value, typename MemberPointer<decltype(First)>::Of& config) {
  ((config.*First) .* ... .* Rest) = value.Flag();
}

// Reads an object of settings through a model's table: a key the table does
// not have is an error; the keys given are read in table order, so a row may
// rely on the rows above it.
template <typename Config, size_t Size>
void ReadSettings(const Entry& settings, const std::array<SettingReader<Config>, Size>& table,
                  Config& config) {
  for (const auto& [key, value] : settings.Members())
    if (std::none_of(table.begin(), table.end(),
                     [&](const SettingReader<Config>& row) { return row.name == key; }))
      settings.Fail("unknown key " + Quoted(key));
  for (const SettingReader<Config>& row : table)
    if (const std::optional<Entry> value = settings.Find(row.name)) row.read(*value, config);
}

// "4.40": a major and a minor number.
inline std::pair<uint16_t, uint16_t> ReadVersion(const Entry& entry) {
  const std::string text = entry.Text();
  uint16_t major = 0;
  uint16_t minor = 0;
  const char* end = text.data() + text.size();
  const auto [dot, first] = std::from_chars(text.data(), end, major);
  const bool valid = first == std::errc() && dot != end && *dot == '.' &&
                     std::from_chars(dot + 1, end, minor) == std::from_chars_result{end, std::errc()};
  if (!valid) entry.Fail(Quoted(text) + " is not a version such as \"4.40\"");
  return {major, minor};
}

}  // namespace hwxsim::machinefile
