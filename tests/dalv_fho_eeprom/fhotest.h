// A simulated 40G card of a 25G PHY board, PF 0 opened as the update tool
// opens it, with what this folder's tests share: the PHY of a port, the
// firmware's PHY debug requests and the progress a callback was given.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwx.h"
#include "hwxsim/fhophy.h"
#include "hwxsim/fhophymicro.h"
#include "hwxsim/t401phy.h"

namespace fhotest {

constexpr UINT16 k25GBoard = 0x7408;
constexpr UINT32 kDevice = 31;
constexpr UINT16 kResetControl = 0xF404;
constexpr UINT16 kFuses = 0xF418;

// The percentages a progress callback was given.
inline std::vector<UINT32>& Progress() {
  static std::vector<UINT32> progress;
  return progress;
}
inline void RecordProgress(UINT32 percent) { Progress().push_back(percent); }

class FhoTest : public dalvtest::DalvAdapterTest {
 protected:
  // No test here reads the operation log, and a whole EEPROM is millions
  // of register accesses.
  void SetUp() override {
    Progress().clear();
    machine_.log().SetRecording(false);
  }

  HWX_ADAPTER_HANDLE Start(hwxsim::T401Config config = {}) {
    config.device = k25GBoard;
    Build(config);
    return Open();
  }
  // The PHY of LAN port `port` on MDIO port 0 of card `card`.
  hwxsim::FhoPhy& Phy(uint8_t port = 0, size_t card = 0) {
    return *model(card).phys().fhoPhy(0, port);
  }
  hwxsim::FhoPhyMicro& Micro(uint8_t port = 0, size_t card = 0) {
    return Phy(port, card).micro();
  }
  std::vector<hwxsim::T401PhyDebugRequest> Requests() { return firmware().phyDebugRequests(); }
};

}  // namespace fhotest
