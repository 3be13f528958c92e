// The window onto a port's virtual functions' configuration spaces.
#include "hwxsim/vfconfigwindow.h"

#include "hwx/hwxids.h"

namespace hwxsim {
namespace {

constexpr uint32_t kAccess = 0x80000000;
constexpr uint32_t kIndexShift = 16;
constexpr uint32_t kIndexMask = 0x7FFF;
constexpr uint32_t kOffsetMask = 0xFFC;
constexpr uint32_t kIdsDword = 0;
constexpr uint32_t kCommandDword = 4;
constexpr uint32_t kCommandWritable = 0xFFFF;
constexpr uint32_t kNoDevice = 0xFFFFFFFF;

}  // namespace

VfConfigWindow::VfConfigWindow(const Layout& layout, std::function<unsigned()> enabledVfs)
    : layout_(layout), enabledVfs_(std::move(enabledVfs)), commands_(layout.vfs) {}

// Decodes the address register afresh on each access: bit 31 must be set, bits 16-30 pick the
// function, and the low bits give a dword-aligned offset. 0x80020004 means function 2, offset 4.
std::optional<std::pair<unsigned, uint32_t>> VfConfigWindow::Target(
    const RegisterFile& registers) const {
  const uint32_t address = registers.Peek(layout_.address);
  const unsigned vf = address >> kIndexShift & kIndexMask;
  // The count is asked for on each access, so functions enabled later become reachable without
  // defining the registers again. It must stay within layout.vfs, the size commands_ was built
  // with.
  if ((address & kAccess) == 0 || vf >= enabledVfs_()) return std::nullopt;
  return std::pair{vf, address & kOffsetMask};
}

void VfConfigWindow::Define(RegisterFile& registers) {
  registers.Define({.offset = layout_.address});
  registers.Define({.offset = layout_.data});
  registers.OnRead(layout_.data, [this, &registers](uint64_t offset) {
    const auto target = Target(registers);
    // All ones is the answer when access is off or the function does not exist; an existing
    // function reads 0 at offsets other than the two handled below.
    uint32_t value = kNoDevice;
    if (target && target->second == kIdsDword)
      value = HWX_MAKER_VENDOR_ID | uint32_t{layout_.vfDevice} << 16;
    else if (target)
      value = target->second == kCommandDword ? commands_.at(target->first) : 0;
    registers.Poke(offset, value);
  });
  registers.OnWrite(layout_.data, [this, &registers](uint64_t, uint32_t, uint32_t written) {
    const auto target = Target(registers);
    if (target && target->second == kCommandDword)
      commands_.at(target->first) = written & kCommandWritable;
  });
}

}  // namespace hwxsim
