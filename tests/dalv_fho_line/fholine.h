// A 25G PHY board's card with PF 0 open, its port's 25G PHY, and PHY
// register accesses made to fail: the nth read or write of one register
// answers an error instead of reaching the PHY.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "dalvframetest.h"
#include "hwxsim/fhophy.h"
#include "hwxsim/fhophyline.h"
#include "module5/dalv_fho_i.h"
#include "module5/dalv_i.h"

namespace fholine {

constexpr UINT16 k25GBoard = 0x7408;
constexpr HWX_STATUS kInjected = HWX_STATUS_IO_FAILURE;
constexpr unsigned kPma = 1;
constexpr unsigned kPcs = 3;
constexpr unsigned kPhyXs = 4;
constexpr unsigned kVendor = 31;

// Which access fails: the nth (1-based) read or write of a register.
struct PhyFault {
  bool write = false;
  unsigned device = 0;
  UINT32 reg = 0;
  int nth = 1;
};

class FhoLineTest : public dalvtest::DalvFrameTest {
 protected:
  ~FhoLineTest() override { fault_ = {}; }

  // The board's card with PF 0 opened with the flags.
  HWX_ADAPTER_HANDLE Start(hwxsim::T401Config config = {}, UINT32 flags = dalvtest::kToolFlags) {
    config.device = k25GBoard;
    Build(config);
    return OpenPf(0, 0, flags);
  }
  // PF 0's PHY: device 0 of MDIO port 0.
  hwxsim::FhoPhy& Phy() { return *model().phys().fhoPhy(0, 0); }
  hwxsim::FhoPhyLine& Line() { return Phy().line(); }
  uint16_t Register(unsigned device, uint16_t reg) {
    hwxsim::VirtualClock& clock = machine_.clock();
    return Phy().Read(device, reg, clock);
  }

  // From now on the access the fault names fails (once), for the handle.
  static void Fail(HWX_ADAPTER_HANDLE handle, const PhyFault& fault) {
    fault_ = fault;
    seen_ = 0;
    handle->NdiFunctions.HwxFuncReadPhyRegister16Ex = FaultyRead;
    handle->NdiFunctions.HwxFuncWritePhyRegister16Ex = FaultyWrite;
  }
  // How many accesses of the fault's kind reached its register.
  static int Seen() { return seen_; }

 private:
  static bool Hits(bool write, UINT32 device, UINT32 reg) {
    if (write != fault_.write || device != fault_.device || reg != fault_.reg) return false;
    return ++seen_ == fault_.nth;
  }
  static HWX_STATUS FaultyRead(HWX_ADAPTER_HANDLE handle, UINT32 page, UINT32 reg, UINT16* value) {
    if (Hits(false, page, reg)) return kInjected;
    return _HwxDalvReadPhyRegister16Ex(handle, page, reg, value);
  }
  static HWX_STATUS FaultyWrite(HWX_ADAPTER_HANDLE handle, UINT32 page, UINT32 reg, UINT16 value) {
    if (Hits(true, page, reg)) return kInjected;
    return _HwxDalvWritePhyRegister16Ex(handle, page, reg, value);
  }

  static inline PhyFault fault_;
  static inline int seen_ = 0;
};

}  // namespace fholine
