// The registers in which the T314 and T315 generations differ from the T312
// for the family's flash code: the controller's own flash erase and busy
// bit, the T315's window layout and its protected flash.
#include <algorithm>
#include <array>
#include <bit>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

struct GenerationRange {
  uint16_t first;
  uint16_t last;
  T312Generation generation;
};
constexpr std::array<GenerationRange, 5> kGenerations = {{
    {0x7301, 0x730C, T312Generation::kT311},
    {0x7340, 0x7344, T312Generation::kT314},
    {0x7350, 0x7353, T312Generation::kT315},
    {0x7360, 0x7366, T312Generation::kT315},
    {0x7370, 0x737D, T312Generation::kT315},
}};

constexpr uint32_t kFlaEngineBits = kFlaSectorField | kFlaSectorErase | kFlaDeviceErase;

// The T315's BAR control: the window's size field, and the window being the
// flash's alone.
uint32_t T315BarControl(uint32_t window) {
  if (window == 0) return 0;
  return static_cast<uint32_t>(std::countr_zero(window / kSmallestFlashWindow))
             << kT315BarControlWindowShift |
         kT315BarControlWholeWindow;
}

}  // namespace

T312Generation T312GenerationOf(uint16_t device) {
  const auto row = std::find_if(
      kGenerations.begin(), kGenerations.end(),
      [device](const GenerationRange& row) { return device >= row.first && device <= row.last; });
  return row == kGenerations.end() ? T312Generation::kT312 : row->generation;
}

uint64_t T312RegisterWindow(const T312Config& config) {
  return T312GenerationOf(config.device) == T312Generation::kT315 ? kT315RegisterWindow
                                                                  : kRegisterWindow;
}

void T312Model::DefineLaterRegisters(uint8_t port) {
  if (generation_ <= T312Generation::kT312) return;
  RegisterFile& registers = ports_[port].registers;
  registers.Define(
      {.offset = kFla,
       .reset = kFlaChipSelect,
       .writable = kFlaClock | kFlaChipSelect | kFlaDataIn | kFlaRequest | kFlaEngineBits});
  registers.OnRead(kFla, [this, port](uint64_t) { ReadLaterFla(port); });
  registers.OnWrite(kFla, [this, port](uint64_t, uint32_t, uint32_t) {
    RunFlashEngine(port);
    WriteFla(port);
  });
  for (int i = 0; i < kWrongQueueRegisters; ++i)
    for (const uint64_t base : {kTxWrongQueue, kRxWrongQueue})
      registers.Define({.offset = base + 4 * static_cast<uint64_t>(i),
                        .writable = 0,
                        .writeOneToClear = 0xFFFFFFFF});
  if (generation_ == T312Generation::kT314)
    registers.Define(
        {.offset = kT314DebugScratch, .writable = config_.debugMode ? 0xFFFFFFFF : 0u});
  if (generation_ != T312Generation::kT315) return;
  registers.Define({.offset = kBarControl});
  registers.Define(
      {.offset = kT315BarControl, .reset = T315BarControl(flashWindow_), .writable = 0});
}

// The lines as on the T312, and the part's busy state; the T315's
// protection.
void T312Model::ReadLaterFla(uint8_t port) {
  ReadFla(port);
  RegisterFile& registers = ports_[port].registers;
  uint32_t fla = registers.Peek(kFla) & ~(kFlaBusy | kFlaProtected);
  if (flash_ && flash_->busy()) fla |= kFlaBusy;
  if (generation_ == T312Generation::kT315 && config_.flashProtected) fla |= kFlaProtected;
  registers.Poke(kFla, fla);
}

// A device or sector erase written to FLA starts at once with FLOP's opcode.
void T312Model::RunFlashEngine(uint8_t port) {
  RegisterFile& registers = ports_[port].registers;
  const uint32_t fla = registers.Peek(kFla);
  registers.Poke(kFla, fla & ~kFlaEngineBits);
  if (!flash_ || (fla & (kFlaDeviceErase | kFlaSectorErase)) == 0) return;
  const uint32_t flop = registers.Peek(kFlop);
  if ((fla & kFlaDeviceErase) != 0) {
    flash_->EraseNow(machine().clock(), static_cast<uint8_t>(flop >> 8), 0);
    return;
  }
  const uint32_t sector = (fla & kFlaSectorField) >> kFlaSectorShift;
  flash_->EraseNow(machine().clock(), static_cast<uint8_t>(flop), sector * kFlaSectorBytes);
}

}  // namespace hwxsim
