// The machine of the adapter tests: cards of the maker whose device ID only a
// test family in place of module 3 claims, some owned by the OS network
// driver "merx", and another vendor's controller; the library started in
// driverless mode.
#pragma once

#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "moduletable.h"
#include "platformtest.h"

namespace adaptertest {

// The device ID the test family claims.
constexpr UINT16 kTestDevice = 0xA312;
constexpr UINT16 kOtherVendor = 0x1B4B;
constexpr UINT8 kRevision = 3;
constexpr CHAR kDriver[] = "merx";
constexpr CHAR kDriverVersion[] = "5.1.0-k";
// What the test family writes when it initialises an adapter.
constexpr HWX_MAC_TYPE kTestMacType = 0x30002;

HWX_DEVICE_LOCATION Location(UINT32 bus, UINT32 function = 0);
// 0000:03:00.0 and .1, owned by merx as eth0 and eth1.
inline HWX_DEVICE_LOCATION Owned() { return Location(3); }
inline HWX_DEVICE_LOCATION OwnedSecond() { return Location(3, 1); }
// 0000:04:00.0, of the maker, owned by no OS driver.
inline HWX_DEVICE_LOCATION Free() { return Location(4); }
// 0000:05:00.0, another vendor's network controller.
inline HWX_DEVICE_LOCATION Foreign() { return Location(5); }

// What the test family saw and does.
struct FamilyState {
  HWX_STATUS initStatus = HWX_STATUS_SUCCESS;
  HWX_STATUS releaseStatus = HWX_STATUS_SUCCESS;
  UINT32 validityCode = 0;                   // the registry's entry unless a test changes it
  std::vector<UINT32> initFlags;             // the flags of every initialisation
  std::vector<HWX_ADAPTER_HANDLE> released;  // the handles the family released
};
extern FamilyState family;

class AdapterTest : public platformtest::PlatformTest {
 protected:
  AdapterTest();
  ~AdapterTest() override;

  // An adapter the test family initialised with the flags; the test fails
  // when the initialisation does.
  HWX_ADAPTER_HANDLE Initialize(const HWX_DEVICE_LOCATION& location,
                                UINT32 flags = HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM);
  hwxsim::OsNetworkDrivers& drivers() { return machine_.networkDrivers(); }

 private:
  moduletable::ScopedModuleTable table_;
};

}  // namespace adaptertest
