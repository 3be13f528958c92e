// The knob tests' fixture: a machine file's card at 0000:03:00 on the kernel
// support driver, port 0 opened as a diagnostics node.
#pragma once

#include <string>

#include "cardtest.h"
#include "diax/diax.h"

namespace knobstest {

// The card at 0000:03:00, port 0, on the kernel support driver, opened as a
// diagnostics node for transmit and receive as well as for its NVM.
class KnobFileTest : public cardtest::MachineFileTest {
 protected:
  ~KnobFileTest() override { DiaxFreeAdapterList(&list_); }

  // Loads the machine and opens the node; the test fails when that fails,
  // and the answer is then null.
  DIAX_ADAPTER_NODE* OpenNode(const std::string& text, const std::string& fileName);
  // Opens the node (again) with the flags of OpenNode.
  static HWX_STATUS Reopen(DIAX_ADAPTER_NODE* node);

  DIAX_ADAPTER_LIST list_ = nullptr;
};

}  // namespace knobstest
