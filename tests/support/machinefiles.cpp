/*
 * Edits a machine's JSON text and reports how loading the result ends. ExpectRefusals applies each
 * case's changes to the unchanged text through Changed, passes the result to LoadError and
 * compares the message, so no case sees another's changes.
 */
#include "machinefiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "hwxsim/machinefile.h"

namespace machinefiles {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hwxsim-state-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string Changed(std::string_view machine, const std::vector<Change>& changes) {
  nlohmann::json json = nlohmann::json::parse(machine);
  for (const Change& change : changes) {
    const nlohmann::json::json_pointer where(change.pointer);
    // Removal goes through the parent: "/cards/0" splits into "/cards" and "0", an index for an
    // array but a key for an object.
    if (change.json != kRemove) {
      json[where] = nlohmann::json::parse(change.json);
    } else if (nlohmann::json& parent = json.at(where.parent_pointer()); parent.is_array()) {
      parent.erase(std::stoul(where.back()));
    } else {
      parent.erase(where.back());
    }
  }
  return json.dump();
}

std::string LoadError(std::string_view machine, const std::string& file) {
  try {
    hwxsim::LoadMachine(machine, file);
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  return "(loaded)";
}

void ExpectRefusals(std::string_view machine, const std::vector<Refusal>& refusals,
                    const std::string& file) {
  for (const Refusal& refusal : refusals) {
    // The trace names the first change, so a refusal needs at least one.
    SCOPED_TRACE(refusal.changes.front().pointer + " = " + refusal.changes.front().json);
    EXPECT_EQ(LoadError(Changed(machine, refusal.changes), file), refusal.message);
  }
}

}  // namespace machinefiles
