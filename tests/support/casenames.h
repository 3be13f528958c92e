// Names of the cases of parameterised tests. CTest registers each case under
// its test's name and this name, so a case is named for what it is and keeps
// its name from run to run: never a printed value or a position in a list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace casenames {

// The text as a test name: its letters and digits, each run of other
// characters between them one underscore ("SFP+ at 1G" gives "SFP_at_1G").
std::string Identifier(std::string_view text);

// The word and the value in hexadecimal digits: "Device" and 0x7301 give
// "Device7301".
std::string Hex(std::string_view word, uint64_t value);
// The word and the bytes in hexadecimal digits, two a byte: "Jedec" and
// {0xC2, 0x20, 0x14} give "JedecC22014".
std::string Hex(std::string_view word, std::span<const uint8_t> bytes);

// The generator of a table whose cases say what they are, in a `name`, a
// `Name` or a `what`.
struct ByName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    if constexpr (requires { info.param.name; })
      return Identifier(info.param.name);
    else if constexpr (requires { info.param.Name; })
      return Identifier(info.param.Name);
    else
      return Identifier(info.param.what);
  }
};

}  // namespace casenames
