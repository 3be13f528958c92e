#include "hwxsim/pciexpress.h"

#include <array>

#include "hwxsim/pci.h"

namespace hwxsim {
namespace {

using namespace pciexpress;

constexpr uint16_t kCapabilityVersion = 2;
constexpr uint16_t kPortTypeShift = 4;
constexpr uint16_t kSlotImplemented = 0x0100;

// Device Control: every defined bit; Device Status: the four error bits.
constexpr uint16_t kDeviceControlWritable = 0x7FFF;
constexpr uint16_t kDeviceStatusWriteOneToClear = 0x000F;
// Slot Control: the enables of the slot events, the interlock control and
// the data-link-layer enable are there whatever the slot has.
constexpr uint16_t kSlotControlEnables = 0x183F;
// Slot Status: the change bits.
constexpr uint16_t kSlotStatusWriteOneToClear = 0x011F;

// The Slot Control bits that exist only with a part of the slot.
struct SlotControlPart {
  uint32_t capability;
  uint16_t control;
};
constexpr std::array<SlotControlPart, 3> kSlotControlParts = {{
    {kAttentionIndicator, kAttentionIndicatorControl},
    {kPowerIndicator, kPowerIndicatorControl},
    {kPowerController, kPowerControllerOff},
}};

void Put(std::vector<uint8_t>& body, size_t offset, unsigned width, uint32_t value) {
  for (unsigned byte = 0; byte < width; ++byte)
    body[offset - 2 + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

uint16_t SlotControlWritable(uint32_t slotCapabilities) {
  uint16_t writable = kSlotControlEnables;
  for (const SlotControlPart& part : kSlotControlParts)
    if ((slotCapabilities & part.capability) != 0) writable |= part.control;
  return writable;
}

}  // namespace

std::vector<uint8_t> PciExpressCapability::Body() const {
  std::vector<uint8_t> body(kBlockSize - 2, 0);
  const uint16_t capabilities = kCapabilityVersion |
                                static_cast<uint16_t>(portType) << kPortTypeShift |
                                (slotCapabilities != 0 ? kSlotImplemented : 0);
  Put(body, kCapabilities, 2, capabilities);
  Put(body, kDeviceCapabilities, 4, deviceCapabilities);
  Put(body, kDeviceControl, 2, deviceControl);
  Put(body, kLinkCapabilities, 4, linkCapabilities);
  Put(body, kLinkStatus, 2, linkStatus);
  Put(body, kSlotCapabilities, 4, slotCapabilities);
  Put(body, kSlotControl, 2, slotControl);
  Put(body, kSlotStatus, 2, slotStatus);
  return body;
}

uint8_t AddPciExpressCapability(PciFunction& function, const PciExpressCapability& capability,
                                size_t offset) {
  const uint8_t at = function.AddCapability(kCapabilityId, capability.Body(), offset);
  ConfigSpace& config = function.config();
  config.SetWritable(at + kDeviceControl, 2, kDeviceControlWritable);
  config.SetWriteOneToClear(at + kDeviceStatus, 2, kDeviceStatusWriteOneToClear);
  if (capability.slotCapabilities != 0) {
    config.SetWritable(at + kSlotControl, 2, SlotControlWritable(capability.slotCapabilities));
    config.SetWriteOneToClear(at + kSlotStatus, 2, kSlotStatusWriteOneToClear);
  }
  return at;
}

}  // namespace hwxsim
