// The PCI Express capability (id 0x10) of a simulated function: its first 28
// bytes, which hold the device, link and slot registers, with the access
// rules of the control and status registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hwxsim {

class PciFunction;

namespace pciexpress {

constexpr uint8_t kCapabilityId = 0x10;
// The capability's size here, and its registers (offsets from its id).
constexpr size_t kBlockSize = 28;
constexpr size_t kCapabilities = 0x02;
constexpr size_t kDeviceCapabilities = 0x04;
constexpr size_t kDeviceControl = 0x08;
constexpr size_t kDeviceStatus = 0x0A;
constexpr size_t kLinkCapabilities = 0x0C;
constexpr size_t kLinkStatus = 0x12;
constexpr size_t kSlotCapabilities = 0x14;
constexpr size_t kSlotControl = 0x18;
constexpr size_t kSlotStatus = 0x1A;

// The port type, bits 4-7 of the capabilities register.
enum class PortType : uint8_t { Endpoint = 0x0, DownstreamPort = 0x6 };

// Device Control: Max Payload Size in bits 5-7 (0: 128 bytes, 1: 256, ...).
constexpr uint16_t kMaxPayloadShift = 5;

// Slot Capabilities.
constexpr uint32_t kAttentionButton = 0x00000001;
constexpr uint32_t kPowerController = 0x00000002;
constexpr uint32_t kAttentionIndicator = 0x00000008;
constexpr uint32_t kPowerIndicator = 0x00000010;
constexpr uint32_t kHotPlugCapable = 0x00000040;
// Slot Control.
constexpr uint16_t kHotPlugInterruptEnable = 0x0020;
constexpr uint16_t kAttentionIndicatorControl = 0x00C0;
constexpr uint16_t kPowerIndicatorControl = 0x0300;
constexpr uint16_t kPowerIndicatorOn = 0x0100;
constexpr uint16_t kPowerIndicatorBlink = 0x0200;
constexpr uint16_t kPowerIndicatorOff = 0x0300;
constexpr uint16_t kPowerControllerOff = 0x0400;
// Slot Status.
constexpr uint16_t kPresenceDetectState = 0x0040;

}  // namespace pciexpress

// The register values a capability starts with. A slot is implemented when
// slotCapabilities is not 0.
struct PciExpressCapability {
  pciexpress::PortType portType = pciexpress::PortType::Endpoint;
  uint32_t deviceCapabilities = 0;
  uint16_t deviceControl = 0;
  uint32_t linkCapabilities = 0;
  uint16_t linkStatus = 0;
  uint32_t slotCapabilities = 0;
  uint16_t slotControl = 0;
  uint16_t slotStatus = 0;

  // The bytes after the id and the next pointer (capability version 2).
  std::vector<uint8_t> Body() const;
};

// Adds the capability to the function (at the next free place, or at offset
// when it is not 0) and returns its offset. Device Control is writable and
// the error bits of Device Status are write-1-to-clear; of Slot Control the
// enables are writable and each indicator or power control only when Slot
// Capabilities has it; the change bits of Slot Status are write-1-to-clear.
uint8_t AddPciExpressCapability(PciFunction& function, const PciExpressCapability& capability,
                                size_t offset = 0);

}  // namespace hwxsim
