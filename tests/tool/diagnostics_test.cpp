// A card the tool has just updated passes its own diagnostics' EEPROM test:
// TARN-sim updates the default machine's card in a state folder, and the
// same machine, loaded here with that folder, opens the card as a
// diagnostics node.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cardtest.h"
#include "diax/diax.h"
#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

class UpdatedCardDiagnostics : public cardtest::MachineFileTest {
 protected:
  ~UpdatedCardDiagnostics() override { DiaxFreeAdapterList(&list_); }

  // The default machine with the NVM of the state folder; the EEPROM test's
  // answer on port 0 of the card at 0000:03:00.
  HWX_STATUS EepromTestAfterRun() {
    const std::filesystem::path file = std::filesystem::path(TOOL_MACHINES) / "default.json";
    std::ifstream machine(file);
    std::ostringstream text;
    text << machine.rdbuf();
    Load(text.str(), file.string());
    loaded().LoadState(state_);
    EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 0);
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
    EXPECT_EQ(DiaxGetDeviceLocationStruct(node)->Pci.Bus, 3u);
    EXPECT_EQ(DiaxInitializeAdapter(platformtest::kToolFlags, node), HWX_STATUS_SUCCESS);
    return DiaxTestEeprom(node);
  }

  std::vector<uint8_t> Nvm() {
    const auto bytes = card().eeprom().bytes();
    return {bytes.begin(), bytes.end()};
  }

  platformtest::ScopedWorkingDirectory work_;
  const std::filesystem::path state_ = work_.path() / "state";
  DIAX_ADAPTER_LIST list_ = nullptr;
};

TEST_F(UpdatedCardDiagnostics, TheEepromTestOfTheUpdatedCardAnswers0) {
  std::filesystem::create_directory(state_);
  EXPECT_EQ(EepromTestAfterRun(), HWX_STATUS_SUCCESS) << "the card as delivered";
  const std::vector<uint8_t> delivered = Nvm();

  const Outcome run = RunTarn(work_.path(), state_, "default", {}, "y\n");
  EXPECT_THAT(run.out, ::testing::HasSubstr(Written(1)));
  EXPECT_EQ(EepromTestAfterRun(), HWX_STATUS_SUCCESS);
  EXPECT_NE(Nvm(), delivered) << "the card holds the tool's image";
}

}  // namespace
}  // namespace tooltest
