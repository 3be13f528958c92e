// The machine of the physical-memory, PCI and device-record tests: the
// maker's two-function card at 0000:03:00 and another vendor's storage
// controller at 0000:05:00, with the library started in driverless mode and
// every debug line going to the driver log.
#pragma once

#include <cstdint>
#include <string>

#include "hwx/hwx.h"
#include "hwxsim/genericmodel.h"
#include "platformtest.h"

namespace pcitest {

inline HWX_DEVICE_LOCATION Location(UINT32 bus, UINT32 device, UINT32 function,
                                    UINT32 segment = 0) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Device = device;
  location.Pci.Function = function;
  location.Pci.Segment = segment;
  return location;
}

inline hwxsim::PciAddress Address(uint8_t bus, uint8_t device, uint8_t function) {
  return hwxsim::PciAddress{0, bus, device, function};
}

// BAR0 of the card's function 0 and its one defined register.
constexpr uint64_t kNicBar0 = 0xFEB00000;
constexpr uint64_t kNicRegister = 0x8;

class PciMachineTest : public platformtest::PlatformTest {
 protected:
  PciMachineTest();

  // The maker's card: function 0 has a 64-bit memory BAR0 at kNicBar0, an
  // I/O BAR2 at 0xE000 and interrupt line 11.
  hwxsim::PciFunction& Nic(uint8_t function) { return *nic_->function(function); }
  hwxsim::GenericModel& NicModel() { return nic_->model<hwxsim::GenericModel>(); }
  // Another vendor's storage controller with a 32-bit memory BAR5 only.
  hwxsim::PciFunction& Storage() { return *storage_->function(0); }

  hwxsim::Card* nic_ = nullptr;
  hwxsim::Card* storage_ = nullptr;
};

}  // namespace pcitest
