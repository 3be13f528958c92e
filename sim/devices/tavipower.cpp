// The 1G ports' LEDs (hwxsim/tavipower.h).
#include "hwxsim/tavipower.h"

#include "hwxsim/tavi.h"

namespace hwxsim {
namespace {

constexpr uint64_t kLedctl = 0x0E00;
constexpr unsigned kLeds = 4;
constexpr unsigned kLedFieldBits = 8;
constexpr uint32_t kLedField = 0xFF;

}  // namespace

TaviPower::TaviPower(TaviModel& model) : model_(model) {}

void TaviPower::Define(uint8_t port, RegisterFile& registers) {
  registers.Define({.offset = kLedctl});
  registers.OnWrite(kLedctl, [this, port, &registers](uint64_t offset, uint32_t previous,
                                                       uint32_t) {
    const uint32_t now = registers.Peek(offset);
    for (unsigned led = 0; led < kLeds; ++led) {
      const uint32_t field = (now >> (kLedFieldBits * led)) & kLedField;
      if (field != ((previous >> (kLedFieldBits * led)) & kLedField))
        model_.Record("led-mode", port, led, field, 1);
    }
  });
}

}  // namespace hwxsim
