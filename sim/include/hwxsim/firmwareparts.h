// Pieces that the simulated firmwares of the admin-queue families share:
// the capability records of the list commands (0x000A, 0x000B), the NVM
// resource (0x0008, 0x0009) and the debug register commands (0xFF03, 0xFF04,
// 0xFF07).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hwxsim/adminqueue.h"

namespace hwxsim {

class RegisterFile;

// An answer of the return code that keeps the command's parameters.
AdminAnswer RefusedAnswer(const AdminCommand& command, uint16_t retval);

// One capability record of a list answer.
struct FirmwareCapability {
  uint16_t id = 0;
  uint8_t majorRev = 1;
  uint8_t minorRev = 0;
  uint32_t number = 0;
  uint32_t logicalId = 0;
  uint32_t physId = 0;
};

// The records with those of the settings replacing theirs by id or added.
std::vector<FirmwareCapability> MergedCapabilities(std::vector<FirmwareCapability> records,
                                                   const std::vector<FirmwareCapability>& settings);
// The records, 32 bytes each, with their count in P+4 and their length in
// datalen; a buffer too short for them answers ENOMEM (the length it needs
// in datalen).
AdminAnswer CapabilityListAnswer(const AdminCommand& command,
                                 const std::vector<FirmwareCapability>& records);

// 0xFF03 reads a register (P+8 high, P+12 low), 0xFF04 writes the low half
// P+12, 0xFF07 clears P+8's bits and sets P+12's, answering the result in
// P+4; an offset outside the window or not dword-aligned is EINVAL.
AdminAnswer DebugRegisterAnswer(const AdminCommand& command, RegisterFile& registers,
                                uint64_t window);

// The NVM resource (resource 1): one holder at a time, a lease (3,000 ms to
// read, 180,000 ms to write) that lapses by itself and is told in P+4;
// while someone else holds it, EBUSY with the time left in P+4.
class NvmResourceLease {
 public:
  static constexpr uint64_t kForever = UINT64_MAX;
  static constexpr uint64_t kReadLeaseMilliseconds = 3000;
  static constexpr uint64_t kWriteLeaseMilliseconds = 180000;

  // now: the clock's time.
  AdminAnswer Request(const AdminCommand& command, uint64_t now);
  AdminAnswer Release(const AdminCommand& command, uint64_t now);
  // Forgets the lease (a reset).
  void Reset() { lease_.reset(); }
  // The firmware's own agent holds the resource that long from now
  // (nothing: lets go; kForever: for good).
  void Hold(std::optional<uint64_t> nanoseconds, uint64_t now);
  // Leases of that many milliseconds, to read and to write (nothing: the
  // usual ones).
  void Shorten(std::optional<uint64_t> milliseconds) { shortMilliseconds_ = milliseconds; }
  // The function that holds it (nothing: free or lapsed).
  std::optional<uint8_t> holder(uint64_t now) const;
  bool HoldsWrite(uint8_t function, uint64_t now) const;

 private:
  struct Lease {
    uint8_t function = 0;
    bool write = false;
    uint64_t until = 0;
  };
  const Lease* current(uint64_t now) const;

  std::optional<Lease> lease_;
  std::optional<uint64_t> heldUntil_;
  std::optional<uint64_t> shortMilliseconds_;
};

}  // namespace hwxsim
