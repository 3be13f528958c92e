/*
 * Models a card purely from its description: each function's BARs are register files filled from
 * the listed registers, and parts of a BAR can be handed to memory windows. An access is first
 * matched against the windows, which see offsets relative to their own start, and falls through to
 * the register file when none covers it.
 */
#include "hwxsim/genericmodel.h"

#include <stdexcept>

#include "hwxsim/machinefile.h"
#include "hwxsim/pci.h"

namespace hwxsim {

void GenericModel::AddWindow(uint8_t function, int bar, uint64_t offset, uint64_t bytes,
                             std::unique_ptr<MemoryWindow> window) {
  // Ranges are half-open, so a window at 0x100 may follow one that covers 0 to 0xFF. Without
  // overlaps, WindowAt's first match is the only one.
  for (const Window& other : windows_)
    if (other.function == function && other.bar == bar && offset < other.offset + other.bytes &&
        other.offset < offset + bytes)
      throw std::invalid_argument("the window overlaps another window of the BAR");
  windows_.push_back({function, bar, offset, bytes, std::move(window)});
}

GenericModel::Window* GenericModel::WindowAt(uint8_t function, int bar, uint64_t offset) {
  for (Window& window : windows_)
    if (window.function == function && window.bar == bar && offset >= window.offset &&
        offset - window.offset < window.bytes)
      return &window;
  return nullptr;
}

uint32_t GenericModel::MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  if (Window* window = WindowAt(function.number(), bar, offset))
    return window->target->WindowRead(offset - window->offset, width);
  return registers(function.number(), bar).Read(offset, width);
}

void GenericModel::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                             uint32_t value) {
  if (Window* window = WindowAt(function.number(), bar, offset))
    return window->target->WindowWrite(offset - window->offset, width, value);
  registers(function.number(), bar).Write(offset, width, value);
}

std::unique_ptr<DeviceModel> CreateGenericModel(const CardDescription& card) {
  auto model = std::make_unique<GenericModel>();
  for (const FunctionDescription& function : card.functions) {
    for (const RegisterDescription& entry : function.registers) {
      RegisterSpec spec;
      spec.offset = entry.offset;
      spec.reset = entry.value;
      spec.writable = entry.writable;
      model->registers(function.spec.function, entry.bar).Define(spec);
    }
  }
  return model;
}

}  // namespace hwxsim
