// A software/firmware semaphore register: bits that software takes and
// gives back, and that firmware or another driver may hold.
//
// Software's write stores what it wrote, except that a bit someone else
// holds unseen stays clear and a bit held for good stays set; clearing a
// held bit that software sees lets the hold go. Bits taken by a read (the
// read that finds such a bit clear returns it clear and leaves it set) are
// how a driver takes the register's own lock. Held bits software sees
// (visible) read as set while held; the others only keep software from
// taking them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "hwxsim/clock.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

struct SemaphoreConfig {
  uint32_t visible = 0xFFFFFFFF;  // held bits that read as set
  uint32_t takenByRead = 0;
};

class SemaphoreRegister {
 public:
  static constexpr uint64_t kForever = UINT64_MAX;

  explicit SemaphoreRegister(SemaphoreConfig config = {}) : config_(config) {}
  SemaphoreRegister(const SemaphoreRegister&) = delete;
  SemaphoreRegister& operator=(const SemaphoreRegister&) = delete;

  // Software's accesses: the value as read (taking the bits taken by a
  // read), and a write of the value now stored.
  uint32_t Read();
  void Write(uint32_t written);
  // Routes the reads and writes of a register (defined by the model, for
  // each function that shows the semaphore) to this semaphore.
  void Serve(RegisterFile& registers, uint64_t offset);

  // Fault knob and firmware's side: hold the bits on someone else's behalf
  // for nanoseconds on clock (kForever: stuck), or let them go (0).
  void Hold(uint32_t bits, uint64_t nanoseconds, VirtualClock& clock);
  // Software's own claim on bits given back by the hardware (a reset);
  // someone else's holds stay.
  void ReleaseSoftware(uint32_t bits);
  // Power-on: every bit is free again but those held for good (a fault knob
  // outlasts the part's state).
  void PowerOn();

  uint32_t value() const { return value_; }
  const SemaphoreConfig& config() const { return config_; }

 private:
  void LetGo(uint32_t bits);

  SemaphoreConfig config_;
  uint32_t value_ = 0;
  uint32_t timed_ = 0;
  uint32_t stuck_ = 0;
  std::array<uint64_t, 32> serial_{};  // which hold a timed bit belongs to
  uint64_t lastHold_ = 0;
};

// Machine files: a hold of a model's semaphore fault (which register is the
// model's key), by the part's keys "bits" (at least one, only the allowed
// ones) and "hold_nanoseconds" (for good without it); where names the
// register in messages.
struct SemaphoreHold {
  uint32_t bits = 0;
  uint64_t nanoseconds = SemaphoreRegister::kForever;
};
inline constexpr std::array<std::string_view, 2> kSemaphoreHoldKeys = {"bits", "hold_nanoseconds"};
SemaphoreHold ReadSemaphoreHold(const machinefile::Entry& fault, uint32_t allowed,
                                std::string_view where);

}  // namespace hwxsim
