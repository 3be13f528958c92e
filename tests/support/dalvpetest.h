// A simulated 40G card's PF 0 served by the real module 5 with the kernel
// support driver, opened, and its RDMA protocol engine reached through the
// adapter: the control device, the engine model, the commands it ran and
// the DMA blocks the kernel driver holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dalvadaptertest.h"
#include "hwxsim/kerneldriver.h"
#include "hwxsim/t401rdma.h"
#include "module5/dalv_iwarp.h"
#include "module5/wulk_type.h"

namespace dalvtest {

// The engine's sequence failures, and one control-code call's.
constexpr UINT32 kPeEngineMask = 0x2000200;
constexpr UINT32 kPeControlMask = 0x2000000;

class DalvPeTest : public DalvAdapterTest {
 protected:
  // The card built from config, the DMA blocks counted, PF 0 opened.
  void OpenPe(const hwxsim::T401Config& config = {}) {
    Build(config);
    blocksBeforeOpen_ = Blocks();
    handle_ = Open();
    ASSERT_NE(handle_, nullptr);
    blocksOpen_ = Blocks();
  }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenPe()); }

  wulk_sc_dev& dev() { return *_HwxDalvPeDevice(handle_); }
  hwxsim::T401Rdma& engine() { return model().rdma(0); }
  size_t Blocks() { return machine_.kernelDriver().blocks(); }

  // The engine up on VSI 0 as a PF.
  HWX_STATUS BringUp() { return _HwxDalvInitializeProtocolEngine(handle_, 0, TRUE); }

  // The opcodes of the commands the engine ran since the mark.
  std::vector<uint8_t> Opcodes() {
    std::vector<uint8_t> opcodes;
    const auto& commands = engine().commands();
    for (size_t index = commandsMark_; index < commands.size(); ++index)
      opcodes.push_back(commands[index].opcode);
    return opcodes;
  }
  void MarkCommands() { commandsMark_ = engine().commands().size(); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  size_t blocksBeforeOpen_ = 0;
  size_t blocksOpen_ = 0;  // held by the open adapter alone

 private:
  size_t commandsMark_ = 0;
};

}  // namespace dalvtest
