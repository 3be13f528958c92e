// Runs TARN-sim as a process on a machine file of tests/tool/machines/, in a
// fresh working folder with a fresh state folder, and gives back what it left:
// exit code, standard output and error, the log and the cards' NVM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the tool on machines/<machine>.json with the arguments and the text
// on standard input, in the working folder, its cards' NVM kept in the state
// folder.
Outcome RunTarn(const std::filesystem::path& work, const std::filesystem::path& state,
                const std::string& machine, const std::vector<std::string>& arguments,
                const std::string& input);

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the tool on machines/<machine>.json with the arguments and the text
  // on standard input (nothing: end of input at once).
  Outcome Tarn(const std::string& machine, const std::vector<std::string>& arguments = {},
               const std::string& input = "y\n");
  // The text of a file in the working folder ("" when there is none).
  std::string File(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // A card's NVM as the run left it, and as the machine gave it.
  std::vector<uint16_t> Nvm(const std::string& card) const;
  // A file of the state folder, as bytes.
  std::vector<uint8_t> Blob(const std::string& name) const;
  static std::vector<uint16_t> MachineNvm(const std::string& name);

  std::filesystem::path work_;
  std::filesystem::path state_;
};

}  // namespace tooltest
