/*
 * Turns writes of one register into SPI commands that program a 16-bit word of a simulated serial
 * EEPROM. The write hook keeps the address and data and clocks the commands out at once; the read
 * hook works out the done bit from whether the part is busy. Both hooks hold references, so the
 * registers, part and model must outlive their use.
 */
#include "tavipcie.h"

#include <algorithm>
#include <array>

#include "hwxsim/clock.h"
#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/spieeprom.h"

namespace hwxsim {

namespace {

constexpr uint64_t kEewr = 0x102C;
constexpr uint32_t kStart = 1u << 0;
constexpr uint32_t kDone = 1u << 1;
constexpr unsigned kWordShift = 2;
constexpr uint32_t kWordMask = 0x3FFF;
constexpr unsigned kDataShift = 16;

constexpr std::array<std::string_view, 3> kEewrGenerations = {"T113", "T114", "T115"};

// One command to the part: selected, its bytes sent, deselected.
void Command(SpiEeprom& part, VirtualClock& clock, std::initializer_list<uint8_t> bytes) {
  part.Drive({false, false, false}, clock);
  for (const uint8_t byte : bytes) SpiTransferByte(part, byte, clock);
  part.Drive({true, false, false}, clock);
}

}  // namespace

bool TaviWritesEepromByEewr(std::string_view generation) {
  return std::find(kEewrGenerations.begin(), kEewrGenerations.end(), generation) !=
         kEewrGenerations.end();
}

void DefineTaviEepromWrites(RegisterFile& registers, SpiEeprom& part, DeviceModel& model) {
  registers.Define({.offset = kEewr, .reset = kDone, .writable = 0});
  registers.OnWrite(kEewr, [&registers, &part, &model](uint64_t offset, uint32_t, uint32_t written) {
    VirtualClock& clock = model.machine().clock();
    registers.Poke(offset, written & ~(kStart | kDone));
    // A start while the part is busy is dropped, not queued, though the register already shows the
    // new value.
    if ((written & kStart) == 0 || part.busy()) return;
    const uint32_t byte = 2 * (written >> kWordShift & kWordMask);
    const auto data = static_cast<uint16_t>(written >> kDataShift);
    uint8_t opcode = SpiEeprom::kWrite;
    // The ninth address bit travels in the opcode: word 0x85 is byte 0x10A, sent as kWrite with
    // kA8, then 0x0A.
    if (part.config().addressBits == 8 && byte > 0xFF) opcode |= SpiEeprom::kA8;
    // The write enable needs a select cycle of its own, as an SPI EEPROM latches it on
    // deselection.
    Command(part, clock, {SpiEeprom::kWriteEnable});
    if (part.config().addressBits == 16)
      Command(part, clock,
              {opcode, static_cast<uint8_t>(byte >> 8), static_cast<uint8_t>(byte),
               static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8)});
    else
      Command(part, clock,
              {opcode, static_cast<uint8_t>(byte), static_cast<uint8_t>(data),
               static_cast<uint8_t>(data >> 8)});
  });
  registers.OnRead(kEewr, [&registers, &part](uint64_t offset) {
    const uint32_t value = registers.Peek(offset) & ~kDone;
    registers.Poke(offset, value | (part.busy() ? 0 : kDone));
  });
}

}  // namespace hwxsim
