// The interrupt tests' fixture: port 0 of a simulated card, on a machine
// with the kernel support driver, opened as a diagnostics node on the real
// module 3, with the card's configuration space and operation log at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cardtest.h"
#include "diax/diax.h"
#include "hwxsim/t312.h"
#include "hwxsim/t312traffic.h"

namespace interrupttest {

constexpr size_t kMsi = hwxsim::t312::kMsiCapability;
constexpr size_t kMsix = hwxsim::t312::kMsixCapability;
// The port's interrupt registers the tests fire and watch.
constexpr UINT32 kCause = 0x800;
constexpr UINT32 kCauseSet = 0x808;
constexpr UINT32 kMaskClear = 0x888;
constexpr UINT32 kMaskSet = 0x880;
constexpr UINT32 kGeneralControl = 0x898;

// The configuration dwords the tests change and must leave as they were:
// MSI control, address low and high, data; MSI-X control.
std::vector<UINT32> InterruptConfig(const hwxsim::PciFunction& function);

class InterruptNodeTest : public cardtest::DiaxNodeTest {
 protected:
  // Opens port 0 in kernel-driver mode (the test fails when that fails);
  // debug lines of the tests' progress and failures are written.
  DIAX_ADAPTER_NODE* OpenWithDriver(const hwxsim::T312Config& config = {});

  std::vector<UINT32> Config() { return InterruptConfig(function(0)); }
  // Port 0's configuration writes to the dword at offset since the log was
  // last cleared, their values in order.
  std::vector<UINT32> ConfigWrites(size_t offset);
  // Port 0's register writes (BAR 0) at offset since the log was cleared.
  std::vector<UINT32> RegisterWrites(uint64_t offset);
  // Port 0's MSI-X table, every entry's four dwords.
  std::vector<UINT32> MsixTable();
  uint64_t Now() { return machine_.clock().Now(); }
};

}  // namespace interrupttest
