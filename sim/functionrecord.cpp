/*
 * Turns a flat record of a PCI function into the description used to simulate it, copying identity
 * fields, setting up the BARs and placing them together with the optional expansion ROM.
 */
#include "hwxsim/functionrecord.h"

#include <span>
#include <vector>

#include "hwxsim/barwindows.h"

namespace hwxsim {
namespace {

constexpr size_t kExpansionRomRegister = 0x30;
constexpr uint32_t kExpansionRomEnable = 1;

}  // namespace

FunctionDescription DescribeFunction(const FunctionFields& fields) {
  FunctionDescription description;
  description.spec = {.function = fields.function,
                      .vendor = fields.vendor,
                      .device = fields.device,
                      .subsystemVendor = fields.subsystemVendor,
                      .subsystemDevice = fields.subsystemDevice,
                      .classCode = fields.classCode,
                      .revision = fields.revision,
                      .configSize = fields.configSize,
                      .messageInterrupts = fields.messageInterrupts};
  // The BARs must be in the spec before PlaceBars runs, since it is handed the spec.
  for (const BarShape& bar : fields.bars)
    description.spec.bars.at(static_cast<size_t>(bar.index)) = {bar.kind, bar.size};
  std::vector<WindowRequest> rom;
  if (fields.expansionRom != 0) rom.push_back({BarKind::Memory32, fields.expansionRom});
  const std::vector<uint64_t> placed = PlaceBars(fields.location, description.spec, rom);
  // The writable mask makes sizing work and needs a power-of-two size: 0x20000 gives 0xFFFE0000,
  // plus the enable bit 0xFFFE0001. The initial value is the placed address without that bit
  // added.
  if (fields.expansionRom != 0)
    description.configFields.push_back(
        {.offset = kExpansionRomRegister,
         .value = static_cast<uint32_t>(placed.front()),
         .writable = static_cast<uint32_t>(~(fields.expansionRom - 1)) | kExpansionRomEnable});
  return description;
}

}  // namespace hwxsim
