// The machines of the PCI Express tests: cards whose functions have a
// 4,096-byte configuration space and the PCI Express capability, and ports
// with slots above them, with the library started in driverless mode and
// every debug line going to the driver log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../platform_pci/pcitest.h"
#include "hwx/hwx.h"
#include "hwxsim/bridge.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/pciexpress.h"
#include "platformtest.h"

namespace pcietest {

// Locations and simulated addresses are written as in the PCI tests.
using pcitest::Address;
using pcitest::Location;

// Where the cards' functions keep their PCI Express capability.
constexpr size_t kExpressCapability = 0x40;
// Of a card's functions: a 32-bit memory BAR 0 at kCardBar + function ×
// 0x10000 and a scratch area from 0x100 to the end that every write may
// change.
constexpr uint64_t kCardBar = 0xFB000000;
constexpr size_t kScratch = 0x100;
// The ports are a chipset's.
constexpr uint16_t kPortVendor = 0x1E5A;
constexpr uint16_t kPortDevice = 0x0B01;

class PcieMachineTest : public platformtest::PlatformTest {
 protected:
  // Starts the library; the window's base is searched afresh.
  PcieMachineTest();
  ~PcieMachineTest() override;

  // A card of functions 0 to functions - 1 at bus:device.0, Max Payload Size
  // field maxPayload in their Device Control.
  hwxsim::Card& AddCard(const std::string& name, uint8_t bus, uint8_t device, uint8_t functions,
                        uint16_t maxPayload = 0);
  // A port at 0000:00:device.0 with the buses secondary-subordinate behind
  // it.
  hwxsim::Card& AddPort(const std::string& name, uint8_t device, uint8_t secondary,
                        uint8_t subordinate, uint32_t slotCapabilities, bool cardPresent = true,
                        uint16_t maxPayload = 0);

  // The configuration writes the log holds, as {function, offset, width}.
  struct Write {
    int function;
    uint64_t offset;
    unsigned width;
    friend bool operator==(const Write&, const Write&) = default;
  };
  std::vector<Write> ConfigWrites(const std::string& card);
  // The driver log's lines of the PCI mask, without their prefix.
  std::string PciMessages();
};

}  // namespace pcietest
