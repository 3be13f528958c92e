// The lines a platform test's code traces, for tables of cases that each
// compare them line by line.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hwx/hwxdebug.h"
#include "hwx/hwxtypes.h"

namespace tracelines {

// The text's lines in order, without their ends; empty lines left out.
inline std::vector<std::string> Lines(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// One case of a table: its name, what it runs and the lines it traces.
struct Case {
  const char* name;
  std::function<void()> run;
  std::vector<std::string> lines;
};

// A platform test fixture that tells the lines a run traces.
template <typename Fixture>
class Traced : public Fixture {
 protected:
  // The lines run traces under exactly mask (printing under it enabled),
  // in order.
  std::vector<std::string> LinesOf(UINT32 mask, const std::function<void()>& run) {
    HwxEnableDebugPrint(mask);
    this->MarkMessages();
    run();
    return Lines(this->Messages(mask));
  }
};

}  // namespace tracelines
