// The machine of the diagnostics list tests: network functions of the maker
// that a test family in place of module 3 claims, spread over two segments
// and scanned out of order, beside devices that no module supports; the
// library started in driverless mode.
#pragma once

#include <vector>

#include "diax/diax.h"
#include "module3/merx_type.h"
#include "moduletable.h"
#include "platformtest.h"

namespace listtest {

// The device ID the test family claims, and one it does not.
constexpr UINT16 kClaimed = 0xA312;
constexpr UINT16 kUnclaimed = 0xA399;
// The subsystem device ID of the function on segment 1.
constexpr UINT16 kSegmentOneSubsystem = 0x0D99;
constexpr UINT16 kOtherVendor = 0x1B4B;

// Where the functions are, as segment, bus, device, function.
struct Sbdf {
  UINT32 Segment, Bus, Device, Function;
  friend bool operator==(const Sbdf&, const Sbdf&) = default;
};
HWX_DEVICE_LOCATION Location(const Sbdf& sbdf);
Sbdf SbdfOf(const DIAX_ADAPTER_NODE& node);
std::vector<Sbdf> SbdfsOf(DIAX_ADAPTER_LIST list);

// What the test family does and saw. Its adapters carry the 10G family's
// private record with the PHY type and FPGA flag given here.
struct Family {
  HWX_MAC_TYPE macType = 0x30002;
  UINT32 supportedOffload = 0;
  HWX_STATUS initStatus = HWX_STATUS_SUCCESS;
  merx_phy_type phyType = merx_phy_unknown;
  bool fpga = false;
  UINT32 physicalLayers = 0;  // answered by the physical-layer query
  std::vector<HWX_ADAPTER_HANDLE> released;
};
extern Family family;

class ListTest : public platformtest::PlatformTest {
 protected:
  ListTest();
  ~ListTest() override;

  // Lets module 7, a family without diagnostics, claim the unclaimed device.
  void ClaimUnclaimedAsModule7();
  // A described node of the claimed function 0000:02:00.0, in list_.
  DIAX_ADAPTER_NODE* Claimed();

  DIAX_ADAPTER_LIST list_ = nullptr;
  moduletable::ScopedModuleTable table_;
};

}  // namespace listtest
