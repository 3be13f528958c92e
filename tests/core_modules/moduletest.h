// The machine of the module-registry tests: two cards of the maker whose
// device IDs no product module claims, so that test families can claim them,
// with the library started in driverless mode.
#pragma once

#include "hwx/hwx.h"
#include "platformtest.h"

namespace moduletest {

// Device IDs of the two cards, at 0000:03:00.0 and 0000:04:00.0.
constexpr UINT16 kDeviceA = 0xA000;
constexpr UINT16 kDeviceB = 0xB000;
constexpr UINT8 kRevision = 2;

HWX_DEVICE_LOCATION Location(UINT32 bus);
// The cards' locations, and one where no function answers.
inline HWX_DEVICE_LOCATION CardA() { return Location(3); }
inline HWX_DEVICE_LOCATION CardB() { return Location(4); }
inline HWX_DEVICE_LOCATION Absent() { return Location(9); }

// The PCI identity of a device of the maker.
HWX_ADAPTER_VENDOR_INFO VendorInfo(UINT16 device);

class ModuleMachineTest : public platformtest::PlatformTest {
 protected:
  ModuleMachineTest();
};

}  // namespace moduletest
