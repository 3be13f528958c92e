/*
 * Turns the levels of the SPI lines into bits and bytes for a simulated part. Drive books the time
 * since the last change and passes the levels to Follow, which acts on edges: chip select calls
 * Select or Deselect, a rising clock shifts a bit in and calls Sampled, a falling one calls
 * ShiftOut. A part's timed operation is an event on the virtual clock, remembered so that it can
 * be cancelled.
 */
#include "hwxsim/spipart.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hwxsim {

// The scheduled event holds this, so it must not outlive the part.
SpiPart::~SpiPart() { AbandonOperation(); }

void SpiPart::StartOperation(VirtualClock& clock, uint64_t nanoseconds, std::function<void()> end) {
  const VirtualClock::EventId event =
      clock.ScheduleAfter(nanoseconds, [this, end = std::move(end)] {
        // Cleared before end runs, so that end could start another operation without losing it
        // here.
        operation_.reset();
        end();
      });
  operation_ = Operation{&clock, event};
}

void SpiPart::AbandonOperation() {
  if (operation_) operation_->clock->Cancel(operation_->event);
  operation_.reset();
}

void SpiPart::Drive(SpiLines lines, VirtualClock& clock) {
  const uint64_t now = clock.Now();
  // The time since the last call belongs to the state the lines were in then, so it is booked
  // before Follow changes them.
  if (charge_ != nullptr) traffic_.*charge_ += now - lastChange_;
  lastChange_ = now;
  Follow(lines, clock);
  charge_ = InCycle()            ? &SpiTraffic::waitNanoseconds
            : !lines_.chipSelect ? &SpiTraffic::clockingNanoseconds
                                 : nullptr;
}

void SpiPart::Follow(SpiLines lines, VirtualClock& clock) {
  const SpiLines previous = lines_;
  lines_ = lines;
  if (lines.chipSelect != previous.chipSelect) {
    driving_ = false;
    if (lines.chipSelect) {
      Deselect(clock);
      return;
    }
    ClearField();
    Select();
  }
  if (lines.chipSelect || lines.clock == previous.clock) return;
  if (lines.clock) {
    shift_ = shift_ << 1 | (lines.dataIn ? 1 : 0);
    ++bits_;
    ++traffic_.bits;
    Sampled();
  } else {
    ShiftOut();
  }
}

std::optional<uint8_t> SpiPart::TakeByte() {
  if (bits_ != 8) return std::nullopt;
  const auto byte = static_cast<uint8_t>(shift_);
  ClearField();
  return byte;
}

// Mode 0: the next bit appears after the falling edge, for the host to take
// after the following rising edge.
void SpiPart::ShiftOut() {
  if (!Outputting()) return;
  // The next byte is fetched only when its first bit is due.
  if (outBits_ == 8) StartOutput(NextOutput());
  bitOut_ = (outByte_ >> (7 - outBits_) & 1) != 0;
  driving_ = true;
  ++outBits_;
}

void SpiPart::Replace(std::vector<uint8_t>& store, std::span<const uint8_t> image,
                      std::string_view imageName) {
  if (image.size() != store.size())
    throw std::invalid_argument(std::string(imageName) + " of " + std::to_string(image.size()) +
                                " bytes for a part of " + std::to_string(store.size()));
  // memcpy: under the sanitizer std::copy moves the bytes one at a time.
  std::memcpy(store.data(), image.data(), image.size());
}

// Expects chip select low already. The input bit is read before the rising edge, since the part
// put it out at the falling edge before.
uint8_t SpiTransferByte(SerialNvmPart& part, uint8_t out, VirtualClock& clock) {
  uint8_t in = 0;
  for (int bit = 7; bit >= 0; --bit) {
    const bool level = (out >> bit & 1) != 0;
    part.Drive({false, false, level}, clock);
    in = static_cast<uint8_t>(in << 1 | (part.dataOut() ? 1 : 0));
    part.Drive({false, true, level}, clock);
    part.Drive({false, false, level}, clock);
  }
  return in;
}

}  // namespace hwxsim
