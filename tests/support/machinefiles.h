// Machine files in tests: a machine's JSON text changed at chosen places, and
// the message loading it gives. The tests keep no JSON library of their own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace machinefiles {

// A folder of its own for one test (a machine's state folder), removed with
// what it holds at the end.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A change to a machine file: the value at a JSON pointer ("/cards/0/model";
// "/cards/-" appends to an array, "" is the whole file) replaced by a JSON
// text ("7", "\"t999\"", "[]"), or removed (an object's key, an array's
// element) when the text is kRemove.
struct Change {
  std::string pointer;
  std::string json;
};
inline const std::string kRemove;

// The machine text with the changes made in order.
std::string Changed(std::string_view machine, const std::vector<Change>& changes);

// The message loading the machine text gives, "(loaded)" when it loads.
std::string LoadError(std::string_view machine, const std::string& file = "demo.json");

// A machine file refused because of its changes, and the message it is
// refused with.
struct Refusal {
  Refusal(std::string pointer, std::string json, std::string message)
      : changes{{std::move(pointer), std::move(json)}}, message(std::move(message)) {}
  Refusal(std::vector<Change> changes, std::string message)
      : changes(std::move(changes)), message(std::move(message)) {}

  std::vector<Change> changes;
  std::string message;
};

// Each refusal's changes made to a fresh copy of the machine text, and its
// message expected from loading it.
void ExpectRefusals(std::string_view machine, const std::vector<Refusal>& refusals,
                    const std::string& file = "demo.json");

}  // namespace machinefiles
