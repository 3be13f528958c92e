// The chipset LPC bridge and its SPI controller's flash component
// capabilities (hwxsim/chipsetbridge.h).
#include "hwxsim/chipsetbridge.h"

#include <cstring>
#include <memory>

#include "hwxsim/functionrecord.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/machine.h"

namespace hwxsim {
namespace {

constexpr uint16_t kMakerVendor = 0x1F3A;
constexpr uint32_t kBridgeClass = 0x060100;
constexpr PciAddress kLocation{0, 0, 0x1F, 0};
// Dword 60 of config space, which is byte offset 240.
constexpr size_t kSpiBaseOffset = 60 * 4;
constexpr uint32_t kSpiBaseEnable = 1;
// The window must reach past the last register stored in it, which ends at 0x38CC.
constexpr uint64_t kSpiWindowBytes = 0x4000;
constexpr size_t kVscc = 0x30E0;
constexpr size_t kLowerVscc = 0x38C4;
constexpr size_t kUpperVscc = 0x38C8;

// Copies the value in the host's byte order, with no alignment needed. The caller makes sure that
// offset + 4 lies within the span.
void Put(std::span<uint8_t> ram, size_t offset, uint32_t value) {
  std::memcpy(ram.data() + offset, &value, sizeof value);
}

}  // namespace

Card& AddChipsetBridge(Machine& machine, const ChipsetBridgeConfig& config) {
  const PciFunctionSpec spec = DescribeFunction({.location = kLocation,
                                                 .vendor = kMakerVendor,
                                                 .device = config.device,
                                                 .classCode = kBridgeClass,
                                                 .configSize = 256})
                                    .spec;
  Card& card = machine.AddCard("lpc-bridge", kLocation, std::make_unique<GenericModel>(), {spec});
  PciFunction& function = *card.functions().front();
  // A zero base means a bridge without an SPI window: its base register is left unset and no RAM
  // is added.
  if (config.spiBase == 0) return card;
  // The register holds 32 bits with the enable flag in bit 0, so the base must lie below 4 GiB
  // with that bit clear: 0x10000 is stored as 0x10001.
  function.config().Set(kSpiBaseOffset, 4,
                        static_cast<uint32_t>(config.spiBase) | kSpiBaseEnable);
  // The window is plain RAM, so the three values are just its starting contents.
  const std::span<uint8_t> ram = machine.AddRam(config.spiBase, kSpiWindowBytes);
  Put(ram, kVscc, config.vscc);
  Put(ram, kLowerVscc, config.lowerVscc);
  Put(ram, kUpperVscc, config.upperVscc);
  return card;
}

}  // namespace hwxsim
