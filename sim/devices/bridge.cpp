/*
 * Models a PCI bridge port whose slot power switches the cards behind it. AddBridge builds the
 * function's config space: bridge header, bus numbers and PCI Express capability. Later config
 * writes reach ConfigWritten, which compares the power controller bit in Slot Control with
 * slotPowered_ and passes a change on to SetSlotPower. The bus range is read from config space at
 * that moment, so renumbering the buses changes which cards are affected.
 */
#include "hwxsim/bridge.h"

#include <memory>

#include "hwxsim/functionrecord.h"
#include "hwxsim/machine.h"
#include "hwxsim/pciexpress.h"
#include "hwxsim/width.h"

namespace hwxsim {
namespace {

using namespace pciexpress;

constexpr uint32_t kClassPciBridge = 0x060400;
constexpr size_t kSlotControlAt = BridgeModel::kCapabilityOffset + kSlotControl;

// Treats both ranges as half-open: a 4-byte write starting 2 bytes before a 2-byte register
// touches it, a 2-byte write there does not.
bool Overlaps(size_t offset, unsigned width, size_t start, size_t length) {
  return offset < start + length && start < offset + width;
}

bool Behind(const PciFunction& port, const Card& card) {
  const uint32_t bus = card.location().bus;
  return card.location().segment == port.address().segment &&
         bus >= port.config().Read(config::kSecondaryBus, 1) &&
         bus <= port.config().Read(config::kSubordinateBus, 1);
}

}  // namespace

// The port has no registers of its own here, so reads give all ones and writes are dropped.
uint32_t BridgeModel::MmioRead(PciFunction&, int, uint64_t, unsigned width) {
  return AllOnes(width);
}

void BridgeModel::MmioWrite(PciFunction&, int, uint64_t, unsigned, uint32_t) {}

void BridgeModel::ConfigWritten(PciFunction& function, size_t offset, unsigned width) {
  if (!Overlaps(offset, width, kSlotControlAt, 2)) return;
  const uint32_t control = function.config().Read(kSlotControlAt, 2);
  // The bit means off, so a clear bit is power on.
  const bool on = (control & kPowerControllerOff) == 0;
  if (on == slotPowered_) return;
  if (powerControllerStuck_) {
    // A stuck controller flips the bit back, so the register goes on showing the power state that
    // really holds.
    function.config().Set(kSlotControlAt, 2, control ^ kPowerControllerOff);
    return;
  }
  SetSlotPower(function, on);
}

void BridgeModel::SetSlotPower(PciFunction& port, bool on) {
  slotPowered_ = on;
  // The bridge's own card is skipped, whatever bus range is programmed.
  for (const auto& card : machine().cards())
    if (card.get() != &this->card() && Behind(port, *card)) card->SetPowered(on);
  Record("slot-power", port.number(), kSlotControlAt, on ? 1 : 0, 0);
}

Card& AddBridge(Machine& machine, std::string name, PciAddress location,
                const BridgeConfig& config) {
  const PciFunctionSpec spec = DescribeFunction({.location = location,
                                                 .vendor = config.vendor,
                                                 .device = config.device,
                                                 .classCode = kClassPciBridge})
                                    .spec;
  Card& card = machine.AddCard(std::move(name), location, std::make_unique<BridgeModel>(), {spec});
  PciFunction& port = *card.function(0);
  ConfigSpace& space = port.config();
  space.Set(config::kHeaderType, 1, config::kHeaderBridge);
  space.Set(config::kPrimaryBus, 1, location.bus);
  space.Set(config::kSecondaryBus, 1, config.secondaryBus);
  space.Set(config::kSubordinateBus, 1, config.subordinateBus);
  // The mask leaves the top byte of this dword read-only.
  space.SetWritable(config::kPrimaryBus, 4, 0x00FFFFFF);  // the three bus numbers

  PciExpressCapability express;
  express.portType = PortType::DownstreamPort;
  express.deviceControl = config.deviceControl;
  express.slotCapabilities = config.slotCapabilities;
  // Presence is shown only when the port has slot capabilities as well as a card.
  express.slotStatus =
      config.slotCapabilities != 0 && config.cardPresent ? kPresenceDetectState : 0;
  AddPciExpressCapability(port, express, BridgeModel::kCapabilityOffset);
  return card;
}

}  // namespace hwxsim
