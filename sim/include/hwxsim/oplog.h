// The operation log of a simulated machine: what the device models and the
// machine saw happen, so that tests can assert what was written (and that
// nothing was written where nothing may be).
//
// Records are fixed-size: the kind is a small number named by a constant
// table, the device a view of the card's name, which lives as long as the
// machine. A full EEPROM update makes millions of register accesses, so
// recording is a single test when it is off (SetRecording) or the kind is
// muted, and a plain copy of 48 bytes when it is on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace hwxsim {

// Every kind of operation the machine and its models record, by name.
inline constexpr std::array<std::string_view, 27> kOperationKindNames = {
    "mmio-read",     // register read: BAR offset, value read
    "mmio-write",    // register write: BAR offset, value written
    "config-write",  // configuration write: configuration offset
    "slot-power",    // a bridge's slot power: value 1 on, 0 off
    "dma-read",      // a refused DMA read: physical address, value the DmaResult
    "dma-write",     // a refused DMA write
    "eeprom-write",  // an EEPROM word programmed (T312, tavi)
    "flash-program", "flash-erase",
    "host-command",      // a command to the card's management firmware (T312 family)
    "program-run",       // a program run: its index in Programs::runs(), value its exit status
    "frame",             // a frame that crossed a cable or looped back (T312)
    "queue-stop",        // a descriptor queue that stopped (T312)
    "pathmark-command",  // a command of a port's Pathmark unit: hash register, command (T312)
    "shadow-write",      // a word written into a shadow RAM (T314, T315, the 1G parts)
    "mailbox-drop",      // a PF/VF mailbox buffer write while nobody held the buffer (T312)
    "firmware-flash",    // a flash write or erase by the firmware's command: value 1 while
                         // the host held flash ownership (T315)
    "sideband-write",    // an internal-PHY sideband register written: address, value (T315EM)
    "firmware-load",     // a firmware image loaded through the host interface: address its
                         // bytes, value their FrameDigest (1G single-port parts)
    "aq-command",        // an admin-queue command: address its opcode, value its return code
    "aq-event",          // an admin-queue event: address its opcode; failed: dropped
    "hmc-miss",          // a host-memory-cache object not backed: address its place in the
                         // function's space, value its index, width its kind (T401)
    "cqp-command",       // an RDMA control command: address its opcode, value its codes, width
                         // its WQE index; failed: completed with an error (T401)
    "aq-register-write",  // a register the firmware wrote on the host's command: address its
                          // offset, value written (T401)
    "mailbox-message",   // a message the switch manager took: address its id, value its
                         // header word, width its words (switch-host)
    "led-mode",          // an LED's field of LEDCTL changed: address the LED, value its new
                         // field (1G parts)
    "ipsec-sa",          // a receive IPsec SA added or removed: address its entry, value 1
                         // added, 0 removed, width its salt's bytes (1G parts)
};

// Throws std::invalid_argument; in a constant expression, the call does not
// compile.
[[noreturn]] void UnknownOperationKind(std::string_view name);

// A kind of operation. A name converts at compile time, so tests and models
// write kinds by name ("mmio-write") and a misspelt one does not compile.
class OperationKind {
 public:
  consteval OperationKind(const char* name) : index_(IndexOf(name)) {}  // NOLINT: by name
  // A kind named at run time (std::invalid_argument when there is none).
  static OperationKind Named(std::string_view name) { return OperationKind(IndexOf(name)); }

  std::string_view name() const { return kOperationKindNames[index_]; }
  uint8_t index() const { return index_; }
  friend bool operator==(OperationKind, OperationKind) = default;

 private:
  explicit constexpr OperationKind(uint8_t index) : index_(index) {}
  static constexpr uint8_t IndexOf(std::string_view name) {
    for (uint8_t index = 0; index < kOperationKindNames.size(); ++index)
      if (kOperationKindNames[index] == name) return index;
    UnknownOperationKind(name);
  }
  uint8_t index_;
};
static_assert(kOperationKindNames.size() <= 32, "OperationLog mutes kinds by bit");

std::ostream& operator<<(std::ostream& stream, OperationKind kind);

struct Operation {
  uint64_t time = 0;     // virtual monotonic nanoseconds
  uint64_t address = 0;  // register offset in the BAR, configuration offset, ...
  uint64_t value = 0;
  std::string_view device;  // the card's name
  uint32_t width = 0;       // bytes
  OperationKind kind = "mmio-read";
  int8_t function = -1;  // function number; -1 for the card as a whole
  int8_t bar = -1;       // BAR index of a register access, else -1
  bool failed = false;   // the access failed (fault knob, vanished function)
};
static_assert(sizeof(Operation) == 48);

class OperationLog {
 public:
  // Whether an operation of this kind is recorded now; models test it before
  // they gather what to record.
  bool records(OperationKind kind) const { return recording_ && !muted(kind); }
  void Record(const Operation& operation) {
    if (records(operation.kind)) entries_.push_back(operation);
  }

  const std::vector<Operation>& entries() const { return entries_; }
  // The entries of one kind, of one device when device is not empty.
  std::vector<Operation> Select(OperationKind kind, std::string_view device = {}) const;
  std::vector<Operation> Filter(const std::function<bool(const Operation&)>& keep) const;
  void Clear() { entries_.clear(); }

  // Recording is on at first. A program whose log no one reads (TARN-sim)
  // turns it off.
  void SetRecording(bool on) { recording_ = on; }
  bool recording() const { return recording_; }
  // A muted kind is not recorded: long runs (millions of register accesses
  // of a full EEPROM update) mute "mmio-read" and "mmio-write".
  void Mute(OperationKind kind) { muted_ |= Bit(kind); }
  void Unmute(OperationKind kind) { muted_ &= ~Bit(kind); }
  bool muted(OperationKind kind) const { return (muted_ & Bit(kind)) != 0; }

 private:
  static uint32_t Bit(OperationKind kind) { return 1u << kind.index(); }

  std::vector<Operation> entries_;
  bool recording_ = true;
  uint32_t muted_ = 0;
};

}  // namespace hwxsim
