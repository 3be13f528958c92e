// Simulated 1G ports opened as diagnostics nodes through the real module 0.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "diax/diax.h"
#include "gorvchipsettest.h"
#include "hwxsim/oplog.h"
#include "slottable.h"
#include "tavicardtest.h"
#include "taviids.h"

namespace tavidiag {

using namespace taviids;

// The update tool's init flags, and full initialisation with transmit and
// receive resources.
constexpr UINT32 kTool = 0x60000000;
constexpr UINT32 kFull = HWX_INIT_FLAG_TXRX;

// A card of the device; the chipset parts with their default flash.
hwxsim::TaviConfig Card(UINT16 device);
// The same with the port's PHY identifier or link mode.
hwxsim::TaviConfig WithPhy(UINT16 device, uint32_t identifier);
hwxsim::TaviConfig WithMedia(UINT16 device, hwxsim::TaviMedia media);

// The slots of a node's table that hold a function.
size_t FilledSlots(const DIAX_FUNCTION_TABLE& table);

class TaviDiagTest : public tavicardtest::TaviCardTest {
 protected:
  ~TaviDiagTest() override;

  // The card's first port as a node initialised with the flags; the test
  // fails when that fails.
  DIAX_ADAPTER_NODE* OpenNode(const hwxsim::TaviConfig& config, UINT32 flags);
  HWX_ADAPTER_HANDLE handle() const { return node_->AdapterHandle; }
  DIAX_FUNCTION_TABLE& table() const { return node_->FunctionTable; }

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
};

}  // namespace tavidiag
