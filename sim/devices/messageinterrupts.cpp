// Message interrupts of a PCI function (messageinterrupts.h).
#include "hwxsim/messageinterrupts.h"

#include <array>
#include <bit>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"

namespace hwxsim {
namespace {

constexpr uint32_t kMsiVectorBit = 0x1;

std::array<uint8_t, 4> LittleEndianBytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

}  // namespace

MessageInterrupts::MessageInterrupts(DeviceModel& model, uint8_t function, RegisterFile& table,
                                     MessageInterruptsLayout layout, SentHook sent)
    : model_(model), function_(function), table_(table), layout_(layout), sent_(std::move(sent)) {}

void MessageInterrupts::Define() {
  for (unsigned vector = 0; vector < layout_.msixVectors; ++vector) {
    const uint64_t entry = kMsixEntryBytes * vector;
    for (const uint64_t field : {kMsixAddressLow, kMsixAddressHigh, kMsixData})
      table_.Define({.offset = entry + field});
    const uint64_t control = entry + kMsixVectorControl;
    table_.Define({.offset = control, .reset = kMsixVectorMasked});
    table_.OnWrite(control, [this](uint64_t, uint32_t, uint32_t) { SendUnmasked(); });
  }
  for (const uint64_t offset : {layout_.msixPendingBits, layout_.msixPendingBits + 4}) {
    table_.Define({.offset = offset, .writable = 0});
    table_.OnRead(offset, [this](uint64_t at) {
      table_.Poke(at, static_cast<uint32_t>(pending_ >> (8 * (at - layout_.msixPendingBits))));
    });
  }
}

PciFunction& MessageInterrupts::function() const { return *model_.card().function(function_); }

uint16_t MessageInterrupts::Control(size_t capability) const {
  return static_cast<uint16_t>(function().config().Read(capability + kMsiControl, 2));
}

MessageInterrupts::Mode MessageInterrupts::mode() const {
  if (layout_.msixCapability != 0 && (Control(layout_.msixCapability) & kMsixEnable) != 0)
    return Mode::kMsix;
  if (layout_.msiCapability != 0 && (Control(layout_.msiCapability) & kMsiEnable) != 0)
    return Mode::kMsi;
  return Mode::kNone;
}

bool MessageInterrupts::Masked(Mode mode, unsigned vector) const {
  if (mode == Mode::kMsi)
    return (function().config().Read(layout_.msiCapability + kMsiMask, 4) & kMsiVectorBit) != 0;
  return (Control(layout_.msixCapability) & kMsixFunctionMask) != 0 ||
         (table_.Peek(kMsixEntryBytes * vector + kMsixVectorControl) & kMsixVectorMasked) != 0;
}

void MessageInterrupts::Signal(uint64_t vectors) {
  const Mode current = mode();
  if (vectors == 0 || current == Mode::kNone) return;
  if (current == Mode::kMsi) {
    if (!Masked(current, 0)) return Send(current, 0);
    ConfigSpace& config = function().config();
    const size_t pending = layout_.msiCapability + kMsiPending;
    config.Update(pending, 4, config.Read(pending, 4) | kMsiVectorBit);
    return;
  }
  for (uint64_t rest = vectors; rest != 0; rest &= rest - 1) {
    const auto vector = static_cast<unsigned>(std::countr_zero(rest));
    if (vector >= layout_.msixVectors) break;
    if (Masked(current, vector))
      pending_ |= uint64_t{1} << vector;
    else
      Send(current, vector);
  }
}

void MessageInterrupts::Send(Mode mode, unsigned vector) {
  uint64_t address = 0;
  uint32_t data = 0;
  bool dropped = false;
  if (mode == Mode::kMsi) {
    const ConfigSpace& config = function().config();
    const size_t msi = layout_.msiCapability;
    address = config.Read(msi + kMsiAddressLow, 4) |
              uint64_t{config.Read(msi + kMsiAddressHigh, 4)} << 32;
    data = config.Read(msi + kMsiData, 2);
    dropped = faults_.dropMsi;
  } else {
    const uint64_t entry = kMsixEntryBytes * vector;
    address = table_.Peek(entry + kMsixAddressLow) |
              uint64_t{table_.Peek(entry + kMsixAddressHigh)} << 32;
    data = table_.Peek(entry + kMsixData);
    dropped = (faults_.droppedVectors >> vector & 1) != 0;
  }
  if (!dropped)
    model_.machine().memory().DmaWrite(function(), address,
                                       LittleEndianBytes(data ^ faults_.dataFlip));
  if (sent_) sent_(mode, vector);
}

void MessageInterrupts::SendUnmasked() {
  const Mode current = mode();
  if (current == Mode::kMsi) {
    ConfigSpace& config = function().config();
    const size_t pending = layout_.msiCapability + kMsiPending;
    const uint32_t bits = config.Read(pending, 4);
    if ((bits & kMsiVectorBit) == 0 || Masked(current, 0)) return;
    config.Update(pending, 4, bits & ~kMsiVectorBit);
    Send(current, 0);
  } else if (current == Mode::kMsix) {
    for (uint64_t rest = pending_; rest != 0; rest &= rest - 1) {
      const auto vector = static_cast<unsigned>(std::countr_zero(rest));
      if (Masked(current, vector)) continue;
      pending_ &= ~(uint64_t{1} << vector);
      Send(current, vector);
    }
  }
}

void MessageInterrupts::FreezeControl(Mode mode) {
  const size_t capability = mode == Mode::kMsi ? layout_.msiCapability : layout_.msixCapability;
  function().config().SetWritable(capability + kMsiControl, 2, 0);
}

void MessageInterrupts::AnnounceVectors(uint16_t vectors) {
  ConfigSpace& config = function().config();
  const size_t control = layout_.msixCapability + kMsixControl;
  config.Update(control, 2,
                (config.Read(control, 2) & ~uint32_t{kMsixTableSizeField}) | (vectors - 1u));
}

}  // namespace hwxsim
