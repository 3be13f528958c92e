// A PCI Express downstream port: a bridge (type 1 header) to the buses
// behind it, and the slot below it with its hot-plug registers.
//
//   hwxsim::AddBridge(machine, "port", {0, 0, 0x1C, 0},
//                     {.vendor = 0x1F3A, .device = 0x0B01, .secondaryBus = 4,
//                      .subordinateBus = 4,
//                      .slotCapabilities = pciexpress::kHotPlugCapable |
//                                          pciexpress::kPowerController});
//
// Slot power follows Slot Control's power controller bit: when it goes off,
// every card on the buses behind the bridge (secondary to subordinate, as the
// bridge holds them at that moment) loses power and stops answering; when it
// comes back on, their configuration spaces are reset. The OS keeps their
// sysfs entries, as it does when its hot-plug service is not told. Every
// change is logged as "slot-power" (value 1: on, 0: off).
#pragma once

#include <cstdint>
#include <string>

#include "hwxsim/devicemodel.h"
#include "hwxsim/pci.h"

namespace hwxsim {

class Machine;

struct BridgeConfig {
  uint16_t vendor = 0;
  uint16_t device = 0;
  uint8_t secondaryBus = 0;
  uint8_t subordinateBus = 0;
  // Device Control of the port's PCI Express capability (Max Payload Size).
  uint16_t deviceControl = 0;
  // The slot's capabilities (pciexpress::k... bits); 0: the port has no
  // slot.
  uint32_t slotCapabilities = 0;
  // Presence detect state of the slot.
  bool cardPresent = true;
};

class BridgeModel : public DeviceModel {
 public:
  // Where the port keeps its PCI Express capability.
  static constexpr size_t kCapabilityOffset = 0x40;

  bool slotPowered() const { return slotPowered_; }
  // A power controller that ignores Slot Control: power stays as it is and
  // the control bit reads back unchanged.
  void SetPowerControllerStuck(bool stuck) { powerControllerStuck_ = stuck; }

  // The bridge has no BARs.
  uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) override;
  void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                 uint32_t value) override;
  void ConfigWritten(PciFunction& function, size_t offset, unsigned width) override;

 private:
  void SetSlotPower(PciFunction& port, bool on);

  bool slotPowered_ = true;
  bool powerControllerStuck_ = false;
};

// Adds the port as function 0 of a card at location, with a 4,096-byte
// configuration space (class 0x060400).
Card& AddBridge(Machine& machine, std::string name, PciAddress location,
                const BridgeConfig& config);

}  // namespace hwxsim
