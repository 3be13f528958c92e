// The T312's interrupt causes and their messages. A cause whose mask bit is
// set goes out as a message, a DMA write of the message data to the message
// address: by MSI (the capability's address and data, one vector for every
// cause) or by MSI-X (cause n < 16 on vector n, causes 16-31 on vector 16).
// A masked vector keeps the message pending until it is unmasked; sending
// clears the vector's causes that are set to clear automatically.
#include <bit>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint32_t kAllCauses = 0xFFFFFFFF;
constexpr uint32_t kHighCauses = 0xFFFF0000;
constexpr uint32_t kMsiVectorMask = 0x1;

// The causes that a vector carries.
constexpr uint32_t VectorCauses(unsigned vector) {
  return vector < kQueueCauses ? uint32_t{1} << vector : kHighCauses;
}

}  // namespace

void Interrupts::Define(RegisterFile& registers, RegisterFile& msix) {
  registers.Define({.offset = kInterruptCause,
                    .writable = 0,
                    .readToClear = kAllCauses,
                    .writeOneToClear = kAllCauses});
  const RegisterSpec writeOnly[] = {
      {.offset = kInterruptCauseSet, .writable = 0},
      {.offset = kInterruptMaskSet, .writable = 0},
      {.offset = kInterruptMaskClear, .writable = 0},
      {.offset = kInterruptPending, .writable = 0},
  };
  for (const RegisterSpec& spec : writeOnly) registers.Define(spec);
  registers.OnWrite(kInterruptCauseSet,
                    [this](uint64_t, uint32_t, uint32_t written) { Raise(written); });
  // Unmasking a cause that is set signals it.
  registers.OnWrite(kInterruptMaskSet,
                    [this, &registers](uint64_t offset, uint32_t previous, uint32_t written) {
                      registers.Poke(offset, previous | written);
                      Signal(registers.Peek(kInterruptCause) & written & ~previous);
                    });
  registers.OnWrite(kInterruptMaskClear, [&registers](uint64_t, uint32_t, uint32_t written) {
    registers.Poke(kInterruptMaskSet, registers.Peek(kInterruptMaskSet) & ~written);
  });
  registers.OnRead(kInterruptPending, [this, &registers](uint64_t offset) {
    registers.Poke(offset, static_cast<uint32_t>(pending_));
  });
  registers.OnWrite(kInterruptPending, [this](uint64_t, uint32_t, uint32_t written) {
    pending_ &= ~uint64_t{written};
  });
  for (unsigned vector = 0; vector < kMsixVectors; ++vector) {
    const uint64_t control = kMsixEntryBytes * vector + kMsixVectorControl;
    msix.Define({.offset = control, .reset = kMsixVectorMasked});
    msix.OnWrite(control, [this](uint64_t, uint32_t, uint32_t) { SendUnmasked(); });
  }
  for (const uint64_t offset : {kMsixPendingBits, kMsixPendingBits + 4}) {
    msix.Define({.offset = offset, .writable = 0});
    msix.OnRead(offset, [this, &msix](uint64_t at) {
      msix.Poke(at, static_cast<uint32_t>(pending_ >> (8 * (at - kMsixPendingBits))));
    });
  }
}

void Interrupts::Raise(uint32_t causes) {
  RegisterFile& registers = path_.registers();
  causes &= ~faults.unlatchedCauses;
  registers.Poke(kInterruptCause, registers.Peek(kInterruptCause) | causes);
  Signal(causes & registers.Peek(kInterruptMaskSet));
}

void Interrupts::ConfigWritten() { SendUnmasked(); }

uint16_t Interrupts::Control(size_t capability) const {
  return static_cast<uint16_t>(path_.function().config().Read(capability + kMsiControl, 2));
}

Interrupts::Mode Interrupts::CurrentMode() const {
  if ((Control(kMsixCapability) & kMsixEnable) != 0) return Mode::kMsix;
  if ((Control(kMsiCapability) & kMsiEnable) != 0) return Mode::kMsi;
  return Mode::kNone;
}

bool Interrupts::Masked(Mode mode, unsigned vector) const {
  if (mode == Mode::kMsi)
    return (path_.function().config().Read(kMsiCapability + kMsiMask, 4) & kMsiVectorMask) != 0;
  return (Control(kMsixCapability) & kMsixFunctionMask) != 0 ||
         (path_.msix().Peek(kMsixEntryBytes * vector + kMsixVectorControl) & kMsixVectorMasked) !=
             0;
}

void Interrupts::Signal(uint32_t causes) {
  const Mode mode = CurrentMode();
  if (causes == 0 || mode == Mode::kNone) return;
  ConfigSpace& config = path_.function().config();
  if (mode == Mode::kMsi) {
    if (!Masked(mode, 0)) return Send(mode, 0);
    const size_t pending = kMsiCapability + kMsiPending;
    config.Update(pending, 4, config.Read(pending, 4) | kMsiVectorMask);
    return;
  }
  for (unsigned vector = 0; vector <= kMsixHighCausesVector; ++vector) {
    if ((causes & VectorCauses(vector)) == 0) continue;
    if (Masked(mode, vector))
      pending_ |= uint64_t{1} << vector;
    else
      Send(mode, vector);
  }
}

// The message: the data as a 32-bit little-endian write (MSI's 16 bits
// with the upper half 0).
void Interrupts::Send(Mode mode, unsigned vector) {
  const ConfigSpace& config = path_.function().config();
  const RegisterFile& msix = path_.msix();
  uint64_t address = 0;
  uint32_t data = 0;
  uint32_t causes = kAllCauses;
  if (mode == Mode::kMsi) {
    address = config.Read(kMsiCapability + kMsiAddressLow, 4) |
              uint64_t{config.Read(kMsiCapability + kMsiAddressHigh, 4)} << 32;
    data = config.Read(kMsiCapability + kMsiData, 2);
  } else {
    const uint64_t entry = kMsixEntryBytes * vector;
    address = msix.Peek(entry) | uint64_t{msix.Peek(entry + 4)} << 32;
    data = msix.Peek(entry + 8);
    causes = VectorCauses(vector);
  }
  const bool dropped =
      mode == Mode::kMsi ? faults.dropMsi : (faults.droppedVectors >> vector & 1) != 0;
  if (!dropped)
    path_.machine().memory().DmaWrite(path_.function(), address,
                                      LittleEndian(data ^ faults.dataFlip));
  RegisterFile& registers = path_.registers();
  const uint32_t autoClear = faults.noAutoClear ? 0 : registers.Peek(kInterruptAutoClear);
  const uint32_t cleared = causes & autoClear;
  registers.Poke(kInterruptCause, registers.Peek(kInterruptCause) & ~cleared);
}

void Interrupts::SendUnmasked() {
  const Mode mode = CurrentMode();
  if (mode == Mode::kMsi) {
    ConfigSpace& config = path_.function().config();
    const size_t pending = kMsiCapability + kMsiPending;
    const uint32_t bits = config.Read(pending, 4);
    if ((bits & kMsiVectorMask) == 0 || Masked(mode, 0)) return;
    config.Update(pending, 4, bits & ~kMsiVectorMask);
    Send(mode, 0);
  } else if (mode == Mode::kMsix) {
    for (uint64_t rest = pending_; rest != 0; rest &= rest - 1) {
      const auto vector = static_cast<unsigned>(std::countr_zero(rest));
      if (Masked(mode, vector)) continue;
      pending_ &= ~(uint64_t{1} << vector);
      Send(mode, vector);
    }
  }
}

}  // namespace hwxsim::t312

namespace hwxsim {

void T312Model::SetInterruptFaults(uint8_t port, const T312InterruptFaults& faults) {
  paths_.at(port)->interrupts.faults = faults;
}

void T312Model::FreezeMessageControl(uint8_t port, size_t capability) {
  paths_.at(port)->function().config().SetWritable(capability + t312::kMsiControl, 2, 0);
}

void T312Model::AnnounceMsixVectors(uint8_t port, uint16_t vectors) {
  ConfigSpace& config = paths_.at(port)->function().config();
  const size_t control = t312::kMsixCapability + t312::kMsixControl;
  constexpr uint32_t kTableSize = 0x7FF;
  config.Update(control, 2, (config.Read(control, 2) & ~kTableSize) | (vectors - 1u));
}

}  // namespace hwxsim
