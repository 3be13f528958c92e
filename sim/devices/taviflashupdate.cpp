// The t126's firmware update: FLFWUPDATE's handshake, the firmware's
// authentication of the image staged in the free area and its adoption, and
// ARBDBG.
#include <vector>

#include "hwxsim/machine.h"
#include "taviflash.h"

namespace hwxsim {
namespace {

constexpr uint32_t kUpdateDone = 1u << 29;
constexpr uint32_t kUpdateRefused = 1u << 30;
constexpr uint32_t kUpdateStart = 1u << 31;
constexpr uint32_t kArbDebugReset = 1u << 19;

constexpr uint32_t kFirmwarePointer = 0x10;
constexpr uint32_t kChecksumWord = 0x3F;
constexpr uint32_t kFreeAreaPointer = 0x40;
constexpr uint32_t kFreeAreaSize = 0x41;

bool Usable(uint16_t word) { return word != 0 && word != 0xFFFF; }

}  // namespace

void TaviFlash::DefineFirmwareUpdate(RegisterFile& registers) {
  registers.Define({.offset = kArbDebug, .reset = kArbDebugReset});
  registers.Define({.offset = kFirmwareUpdate, .writable = kUpdateStart});
  registers.OnRead(kFirmwareUpdate, [this, &registers](uint64_t offset) {
    registers.Poke(offset, firmwareUpdate_ | (authenticating_ ? kUpdateStart : 0));
  });
  registers.OnWrite(kFirmwareUpdate, [this](uint64_t, uint32_t, uint32_t written) {
    if ((written & kUpdateStart) == 0 || authenticating_) return;
    authenticating_ = true;
    firmwareUpdate_ = 0;
    if (authentication_ == Authentication::kNever) return;
    clock().ScheduleAfter(kAuthenticationNanoseconds,
                          [this, epoch = commitEpoch_] { FinishAuthentication(epoch); });
  });
}

// An image is taken when the knob lets it be and the free area's pointer and
// size are usable; word 0x10 then names the free area.
void TaviFlash::FinishAuthentication(uint64_t epoch) {
  if (epoch != commitEpoch_ || !authenticating_) return;
  authenticating_ = false;
  const bool taken = authentication_ == Authentication::kAccept &&
                     Usable(shadow_[kFreeAreaPointer]) && Usable(shadow_[kFreeAreaSize]);
  firmwareUpdate_ = kUpdateDone | (taken ? 0 : kUpdateRefused);
  if (taken) SetPointerWord(kFirmwarePointer, shadow_[kFreeAreaPointer]);
}

// A word of the checksummed first 64 set in the shadow RAM and in the active
// flash bank, each one's checksum word taking the difference so that both
// stay valid.
void TaviFlash::SetPointerWord(uint32_t word, uint16_t value) {
  const auto set = [word, value](auto read, auto write) {
    const uint16_t old = read(word);
    write(word, value);
    write(kChecksumWord, static_cast<uint16_t>(read(kChecksumWord) + old - value));
  };
  set([this](uint32_t at) { return shadow_[at]; },
      [this](uint32_t at, uint16_t to) { shadow_[at] = to; });
  if (!serial_) return;
  std::vector<uint8_t> bytes(serial_->bytes().begin(), serial_->bytes().end());
  const uint32_t bank = ActiveBank();
  set([&](uint32_t at) {
        return static_cast<uint16_t>(bytes[bank + 2 * at] | bytes[bank + 2 * at + 1] << 8);
      },
      [&](uint32_t at, uint16_t to) {
        bytes[bank + 2 * at] = static_cast<uint8_t>(to);
        bytes[bank + 2 * at + 1] = static_cast<uint8_t>(to >> 8);
      });
  serial_->Load(bytes);
  for (const uint32_t at : {word, kChecksumWord})
    keep_("flash", bank + 2 * at, serial_->bytes().subspan(bank + 2 * at, 2));
}

void TaviFlash::LeaveUpdateUnfinished() { firmwareUpdate_ &= ~kUpdateDone; }

}  // namespace hwxsim
