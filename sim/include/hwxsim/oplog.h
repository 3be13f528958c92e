// The operation log of a simulated machine: what the device models and the
// machine saw happen, so that tests can assert what was written (and that
// nothing was written where nothing may be).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hwxsim {

struct Operation {
  uint64_t time = 0;     // virtual monotonic nanoseconds
  std::string device;    // the card's name
  int function = -1;     // function number; -1 for the card as a whole
  std::string kind;      // "mmio-read", "mmio-write", "config-write", ...
  int bar = -1;          // BAR index of a register access, else -1
  uint64_t address = 0;  // register offset in the BAR, configuration offset, ...
  uint64_t value = 0;
  unsigned width = 0;   // bytes
  bool failed = false;  // the access failed (fault knob, vanished function)
};

class OperationLog {
 public:
  void Record(Operation operation);
  const std::vector<Operation>& entries() const { return entries_; }
  // The entries of one kind, of one device when device is not empty.
  std::vector<Operation> Select(std::string_view kind, std::string_view device = {}) const;
  std::vector<Operation> Filter(const std::function<bool(const Operation&)>& keep) const;
  void Clear() { entries_.clear(); }

  // A muted kind is not recorded: long runs (millions of register accesses
  // of a full EEPROM update) mute "mmio-read" and "mmio-write".
  void Mute(std::string kind);
  void Unmute(std::string_view kind);
  bool muted(std::string_view kind) const;

 private:
  std::vector<Operation> entries_;
  std::vector<std::string> muted_;
};

}  // namespace hwxsim
