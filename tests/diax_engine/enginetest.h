// The traffic engine's fixture: port 0 of a simulated card on a machine with
// the kernel support driver, opened as a diagnostics node for traffic
// (0x80000000: transmit and receive resources), with the card's fault knobs
// and debug lines at hand.
#pragma once

#include <gtest/gtest.h>

#include "cardtest.h"
#include "device_i.h"
#include "diax/diax.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "hwxsim/t312.h"

namespace enginetest {

constexpr UINT32 kTrafficInit = HWX_INIT_FLAG_TXRX;
constexpr HWX_STATUS kMissingPacket = 0xC86B7014;
constexpr HWX_STATUS kFailedValidation = 0x486B701A;
constexpr HWX_STATUS kNoLink = 0xC86A2008;

// The lock-step block of the done-when table: 1,008-byte test frames with
// payload pattern 1, compared whole and CRC-checked, on queue 0 both ways.
DIAX_TXRX_PARAMETERS LoopbackBlock();
// MAC loopback at the port's default speed.
HWX_LINK_SETTINGS MacLoopbackSettings();

// The T312 copper card (the copper role), its link up that long after a
// restart.
hwxsim::T312Config Copper(uint64_t upNanoseconds = 10000000);
// An SFP card with a 10GBASE-SR module of a supported maker in each cage.
hwxsim::T312Config Fibre(uint64_t upNanoseconds = 10000000);

class EngineNodeTest : public cardtest::DiaxNodeTest {
 protected:
  ~EngineNodeTest() override;

  // Opens port 0 for traffic in kernel-driver mode (the test fails when
  // that fails); the debug lines of the areas in mask are written to the
  // driver log (Messages).
  DIAX_ADAPTER_NODE* OpenForTraffic(UINT32 mask = 0, const hwxsim::T312Config& config = {});
  UINT64 Now() { return machine_.clock().Now(); }
  // The library's record of the node's adapter: tests replace operations of
  // its dispatch table with fakes.
  HWX_ADAPTER_STRUCTURE& adapter() { return *_HwxHandleToStructurePtr(node_->AdapterHandle); }
  HWX_NDI_FUNCTION_TABLE& operations() { return adapter().NdiFunctions; }
};

}  // namespace enginetest
