// A "tavi" card's ports as the tests of this folder reach them: a register
// of a port's function by the memory BAR or through the I/O BAR's address
// and data ports, and the NVM as the family's code drives it: EECD's lines
// (each line change a write, a flush (a STATUS read) and a wait of the bit
// delay) and EERD.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"

struct TaviPorts {
  static constexpr uint64_t kStatus = hwxsim::TaviModel::kStatus;
  static constexpr uint64_t kEecd = hwxsim::TaviModel::kEecd;
  static constexpr uint64_t kEerd = hwxsim::TaviModel::kEerd;
  static constexpr uint32_t kSk = 0x1;
  static constexpr uint32_t kCs = 0x2;
  static constexpr uint32_t kDi = 0x4;
  static constexpr uint32_t kDo = 0x8;
  static constexpr uint32_t kReq = 0x40;
  static constexpr uint32_t kGnt = 0x80;

  explicit TaviPorts(hwxsim::Card& card) : card(card), model(card.model<hwxsim::TaviModel>()) {}

  uint32_t Read(uint64_t offset, uint8_t port = 0) {
    return model.HandleRead(*card.function(port), 0, offset, 4);
  }
  void Write(uint64_t offset, uint32_t value, uint8_t port = 0) {
    model.HandleWrite(*card.function(port), 0, offset, 4, value);
  }
  void WriteIo(uint64_t offset, uint32_t value, uint8_t port = 0) {
    model.HandleWrite(*card.function(port), 2, hwxsim::TaviModel::kIoAddress, 4,
                      static_cast<uint32_t>(offset));
    model.HandleWrite(*card.function(port), 2, hwxsim::TaviModel::kIoData, 4, value);
  }

  // The lines, as the shared NVM primitives move them.
  void Lines(uint32_t eecd) {
    Write(kEecd, eecd);
    Read(kStatus);
    model.machine().clock().Advance(delayNanoseconds);
  }
  void Acquire() {
    Write(kEecd, Read(kEecd) | kReq);
    ASSERT_NE(Read(kEecd) & kGnt, 0u);
  }
  void Release() { Write(kEecd, Read(kEecd) & ~(kReq | kSk | kCs | kDi)); }
  void ShiftOut(uint32_t data, unsigned count, bool microwire) {
    uint32_t eecd = Read(kEecd);
    eecd = microwire ? eecd & ~kDo : eecd | kDo;
    for (unsigned bit = count; bit-- > 0;) {
      eecd = (data >> bit & 1) != 0 ? eecd | kDi : eecd & ~kDi;
      Lines(eecd);
      Lines(eecd | kSk);
      Lines(eecd);
    }
    Write(kEecd, eecd & ~kDi);
  }
  uint16_t ShiftIn(unsigned count) {
    uint32_t eecd = Read(kEecd) & ~(kDo | kDi);
    uint16_t value = 0;
    for (unsigned bit = 0; bit < count; ++bit) {
      Lines(eecd | kSk);
      value = static_cast<uint16_t>(value << 1 | ((Read(kEecd) & kDo) != 0 ? 1 : 0));
      Lines(eecd);
    }
    return value;
  }
  // Microwire standby: deselect, one clock, select again.
  void Standby() {
    const uint32_t eecd = Read(kEecd) & ~(kCs | kSk);
    Lines(eecd);
    Lines(eecd | kSk);
    Lines(eecd | kSk | kCs);
    Lines(eecd | kCs);
  }
  void Stop() {
    const uint32_t eecd = Read(kEecd) & ~(kCs | kDi);
    Write(kEecd, eecd);
    Lines(eecd | kSk);
    Lines(eecd);
  }

  uint16_t ReadMicrowire(uint32_t word, unsigned addressBits) {
    Acquire();
    Lines(Read(kEecd) & ~(kSk | kDi));
    Lines(Read(kEecd) | kCs);
    ShiftOut(0x6, 3, true);
    ShiftOut(word, addressBits, true);
    const uint16_t value = ShiftIn(16);
    Standby();
    Stop();
    Release();
    return value;
  }
  // A write (with EWEN first when asked): whether data out read 1 after it
  // within the family's 200 polls, 50 us apart.
  bool WriteMicrowire(uint32_t word, uint16_t value, unsigned addressBits, bool enable) {
    Acquire();
    Lines(Read(kEecd) & ~(kSk | kDi));
    Lines(Read(kEecd) | kCs);
    if (enable) {
      ShiftOut(0x13, 5, true);
      ShiftOut(0, addressBits - 2, true);
      Standby();
    }
    ShiftOut(0x5, 3, true);
    ShiftOut(word, addressBits, true);
    ShiftOut(value, 16, true);
    Standby();
    bool done = false;
    for (int poll = 0; poll < 200 && !done; ++poll) {
      done = (Read(kEecd) & kDo) != 0;
      if (!done) model.machine().clock().Advance(50000);
    }
    Stop();
    Release();
    return done;
  }
  uint16_t ReadSpi(uint32_t word) {
    Acquire();
    uint32_t eecd = Read(kEecd) & ~(kCs | kSk);
    Lines(eecd);
    ShiftOut(0x03, 8, false);
    ShiftOut(word * 2, 16, false);
    const uint16_t swapped = ShiftIn(16);
    Lines(Read(kEecd) | kCs);
    Release();
    return static_cast<uint16_t>(swapped >> 8 | swapped << 8);
  }
  // A one-word write to a part with 16-bit addresses: WREN, then WRITE with
  // the word's byte address and its bytes, the low one first; the cycle
  // starts when chip select rises.
  void WriteSpi(uint32_t word, uint16_t value) {
    Acquire();
    Lines(Read(kEecd) & ~(kCs | kSk));
    ShiftOut(0x06, 8, false);
    Lines(Read(kEecd) | kCs);
    Lines(Read(kEecd) & ~kCs);
    ShiftOut(0x02, 8, false);
    ShiftOut(word * 2, 16, false);
    ShiftOut(static_cast<uint16_t>(value >> 8 | value << 8), 16, false);
    Lines(Read(kEecd) | kCs);
    Release();
  }
  std::optional<uint16_t> ReadEerd(uint32_t word) {
    Write(kEerd, word << 2 | 1);
    const uint32_t value = Read(kEerd);
    if ((value & 0x2) == 0) return std::nullopt;
    return static_cast<uint16_t>(value >> 16);
  }

  hwxsim::Card& card;
  hwxsim::TaviModel& model;
  uint64_t delayNanoseconds = 1000;
};

// A card on a machine of its own (made before the card).
struct TaviMachine {
  hwxsim::Machine machine;
};
struct TaviCard : TaviMachine, TaviPorts {
  explicit TaviCard(const hwxsim::TaviConfig& config)
      : TaviPorts(hwxsim::AddTaviCard(machine, "nic", {.bus = 3}, config)) {}

  uint32_t Config(size_t offset, unsigned width) {
    return card.function(0)->ConfigRead(offset, width);
  }
};

// The card of a machine file (its name in the file), the machine its own.
struct TaviFileCard : TaviPorts {
  TaviFileCard(std::unique_ptr<hwxsim::Machine> loaded, const std::string& name)
      : TaviPorts(*loaded->FindCard(name)), machine(std::move(loaded)) {}
  explicit TaviFileCard(const std::string& text, const std::string& name = "nic")
      : TaviFileCard(hwxsim::LoadMachine(text, "gigabit.json"), name) {}

  std::unique_ptr<hwxsim::Machine> machine;
};

// The message loading the machine text gives ("accepted" when it loads).
inline std::string TaviRefusal(const std::string& text) {
  try {
    hwxsim::LoadMachine(text, "gigabit.json");
  } catch (const hwxsim::MachineFileError& error) {
    return error.what();
  }
  return "accepted";
}
