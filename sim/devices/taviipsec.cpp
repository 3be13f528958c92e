// The T122's receive IPsec SA table (taviipsec.h).
#include "taviipsec.h"

#include <algorithm>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"

namespace hwxsim {
namespace {

constexpr uint64_t kIndex = 0x0B400;
constexpr uint64_t kSalt = 0x0B404;
constexpr uint64_t kControl = 0x0B408;
constexpr uint64_t kSpi = 0x0B40C;
constexpr uint64_t kKey = 0x0B410;
constexpr uint64_t kAddress = 0x0B420;
constexpr uint32_t kReadCommand = 1u << 31;
constexpr uint32_t kIndexField = 0xFF;
// The same bit as kReadCommand, but in the control register, where it is status.
constexpr uint32_t kBusy = 1u << 31;
constexpr uint32_t kValid = 1u << 30;
constexpr unsigned kUsedShift = 8;
constexpr uint32_t kUsedField = 0x1FF;
constexpr unsigned kWords = 4;

}  // namespace

// Only the T122 hooks the reset and, in Define, the registers; on other generations the tables
// stay empty.
TaviIpSec::TaviIpSec(TaviModel& model, uint8_t ports)
    : model_(model), present_(model.generation().name == "T122"), ports_(ports) {
  // A port's reset empties its table with the registers in front of it.
  if (present_) model_.OnReset([this](uint8_t port) { Empty(ports_.at(port)); });
}

TaviIpSec::~TaviIpSec() = default;

void TaviIpSec::Define(uint8_t index, RegisterFile& registers) {
  if (!present_) return;
  Port& port = ports_.at(index);
  // Stored before the hooks are installed, because ControlWritten and IndexWritten reach the
  // registers through this pointer.
  port.registers = &registers;
  // Twelve registers, 0x0B400 to 0x0B42C: index, salt, control, SPI, four key words and four
  // address words.
  for (uint64_t offset = kIndex; offset < kAddress + 4 * kWords; offset += 4)
    registers.Define({.offset = offset});
  registers.OnWrite(kControl, [this, index](uint64_t, uint32_t, uint32_t written) {
    ControlWritten(index, written);
  });
  // Busy and the count are worked out at each read, so busy ends as the clock moves on without an
  // event being scheduled.
  registers.OnRead(kControl, [this, index, &registers](uint64_t offset) {
    registers.Poke(offset, ControlShown(ports_.at(index), registers.Peek(offset)));
  });
  registers.OnWrite(kIndex, [this, index](uint64_t, uint32_t, uint32_t written) {
    IndexWritten(index, written);
  });
}

unsigned TaviIpSec::Used(uint8_t port) const {
  return static_cast<unsigned>(ports_.at(port).table.size());
}

void TaviIpSec::SetBusyForever(uint8_t port, bool busy) { ports_.at(port).busyForever = busy; }

// Forgetting the loaded entry keeps a later removal from using an index from before the reset. The
// busyForever knob is left alone, so a fault outlasts a reset.
void TaviIpSec::Empty(Port& port) {
  port.table.clear();
  port.loaded.reset();
  port.busyUntil = 0;
}

uint32_t TaviIpSec::ControlShown(const Port& port, uint32_t stored) const {
  // With three entries and a stored 0x40000000 this gives 0x40000300, and 0xC0000300 while busy.
  // The stored copies of both fields are masked out first.
  uint32_t value = (stored & ~(kBusy | kUsedField << kUsedShift)) |
                   static_cast<uint32_t>(port.table.size()) << kUsedShift;
  if (port.busyForever || model_.machine().clock().Now() < port.busyUntil) value |= kBusy;
  return value;
}

// Valid adds the SA the registers hold; invalid removes the entry a read
// command loaded. Either way the table is busy for a while.
void TaviIpSec::ControlWritten(uint8_t index, uint32_t written) {
  Port& port = ports_.at(index);
  const RegisterFile& registers = *port.registers;
  // The entry is copied from the registers at this moment, so software must fill in salt, SPI, key
  // and address before it writes control. With the table full nothing is added.
  if ((written & kValid) != 0 && port.table.size() < kEntries) {
    Sa sa{.salt = registers.Peek(kSalt), .spi = registers.Peek(kSpi)};
    for (unsigned w = 0; w < kWords; ++w) {
      sa.key[w] = registers.Peek(kKey + 4 * w);
      sa.address[w] = registers.Peek(kAddress + 4 * w);
    }
    port.table.push_back(sa);
    model_.Record("ipsec-sa", index, port.table.size() - 1, 1, 4);
  } else if ((written & kValid) == 0 && port.loaded && *port.loaded < port.table.size()) {
    // Later entries move down by one: removing entry 1 of three makes the old entry 2 the new
    // entry 1. The loaded index is dropped below for that reason, and another removal needs a new
    // read command.
    port.table.erase(port.table.begin() + *port.loaded);
    model_.Record("ipsec-sa", index, *port.loaded, 0, 4);
    port.loaded.reset();
  }
  // Runs for every control write, including one that changed nothing.
  port.busyUntil = model_.machine().clock().Now() + kBusyNanoseconds;
}

// A read command puts entry n's salt, SPI, key and address in the registers.
void TaviIpSec::IndexWritten(uint8_t index, uint32_t written) {
  Port& port = ports_.at(index);
  if ((written & kReadCommand) == 0) return;
  const unsigned entry = written & kIndexField;
  RegisterFile& registers = *port.registers;
  // The command bit is cleared at once, so software polling it sees the read as finished.
  registers.Poke(kIndex, written & ~kReadCommand);
  // An index at or past the count leaves the salt, SPI, key and address registers as they were.
  if (entry >= port.table.size()) return;
  const Sa& sa = port.table[entry];
  registers.Poke(kSalt, sa.salt);
  registers.Poke(kSpi, sa.spi);
  for (unsigned w = 0; w < kWords; ++w) {
    registers.Poke(kKey + 4 * w, sa.key[w]);
    registers.Poke(kAddress + 4 * w, sa.address[w]);
  }
  // Remembered for ControlWritten, which removes this entry when control is written without the
  // valid bit.
  port.loaded = entry;
}

FaultAction ReadTaviIpSecFault(const machinefile::Entry& fault, std::string_view name,
                               const CardDescription& card) {
  // An empty action means the name is not a fault of this table.
  if (name != "ipsec_busy") return {};
  fault.ExpectFault({"port", "hold_nanoseconds"});
  const auto port = static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
  auto held = machinefile::HeldKnob<TaviIpSec>(
      fault, [port](TaviIpSec& ipsec, bool on) { ipsec.SetBusyForever(port, on); });
  // The knob is copied into the action, which works after the entry it was read from is gone.
  return [held](Card& target) {
    held(target.model<TaviModel>().ipsec(), target.machine().clock());
  };
}

}  // namespace hwxsim
