// A machine with one simulated T312 card ("nic0" at 0000:03:00, both ports)
// served by the real module 3, and the library started driverless.
#pragma once

#include "hwx/hwx.h"
#include "hwxsim/t312.h"
#include "platformtest.h"

namespace merxadaptertest {

// The init flags the update tool passes: EEPROM access and flash mapping.
constexpr UINT32 kToolFlags = 0x60000000;

// The card's port as a plain PCI location.
HWX_DEVICE_LOCATION Port(UINT32 port);
// The number of physical mappings the library holds.
UINT32 MappingsInUse();

class MerxAdapterTest : public platformtest::PlatformTest {
 protected:
  ~MerxAdapterTest() override;

  // Adds the card to the machine and starts the library.
  void Build(const hwxsim::T312Config& config = {});
  // An adapter of the port; the test fails when initialisation does.
  HWX_ADAPTER_HANDLE Open(UINT32 port, UINT32 flags = kToolFlags);

  hwxsim::Card* card_ = nullptr;
};

}  // namespace merxadaptertest
