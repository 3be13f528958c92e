// A simulated 100G card opened as the update tool opens it (shadow RAM and
// flash), with the firmware's NVM commands counted from a mark on.
#pragma once

#include <vector>

#include "fenutest.h"
#include "module7/fenu_nvm.h"

namespace fenunvmtest {

using hwxsim::AdminCommandRecord;

using fenutest::NvmCommand;

class FenuNvmTest : public fenutest::FenuTest {
 protected:
  fenu_hw& Opened(const hwxsim::Fpga100gConfig& config = {}) {
    Build(config);
    return OpenCard(0);
  }
  // One of the cards BuildCards made, opened and made the current one.
  fenu_hw& OpenCard(size_t card) {
    Select(card);
    handle_ = Open(fenutest::kToolFlags);
    Mark();
    return hw(handle_);
  }
  void Mark() { mark_ = model_->adminQueue(0).commands().size(); }
  // The commands of the opcode since the mark.
  std::vector<NvmCommand> Sent(uint16_t opcode) const {
    std::vector<NvmCommand> sent;
    const auto& commands = model_->adminQueue(0).commands();
    for (size_t index = mark_; index < commands.size(); ++index) {
      const hwxsim::AdminDescriptor& d = commands[index].descriptor;
      if (d.opcode() == opcode)
        sent.push_back({d.Param(1, 1), d.Param(2, 2), d.Param(4), (d.Param(0, 1) & 1) != 0});
    }
    return sent;
  }
  size_t SentAll() const { return model_->adminQueue(0).commands().size() - mark_; }
  std::vector<uint16_t>& Ram() { return model_->shadowRam(); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;

 private:
  size_t mark_ = 0;
};

}  // namespace fenunvmtest
