// The register primitives of a family's binding, written once for every
// family: set and clear bits, read-modify-write, polls of the card, the
// masked poll of one register, and a hardware semaphore held for a scope.
//
// A family gives its record's accessors in a traits struct:
//   Record                      what the primitives take first (a record
//                               pointer or the adapter handle)
//   Value                       a register's width
//   static Value Read(Record, UINT32 reg)
//   static void Write(Record, UINT32 reg, Value value)
//   static HWX_ADAPTER_HANDLE Handle(Record)
//                               the adapter a poll asks whether the card
//                               has left the bus
// and names each primitive it uses with a callable of the traits, e.g.
//   inline constexpr HwxSetBits<merx_registers> merx_set_bits{};
// A family's binding header only binds its names to these (and to the
// register traits of hwxbindingregs_i.h); what each primitive does is said
// here, once. The families' usual names:
//   <family>_read_reg, _write_reg   the traits' Read and Write
//   <family>_write_flush            HwxWriteFlush
//   <family>_set_bits, _clear_bits  HwxSetBits, HwxClearBits
//   <family>_poll_reg               HwxPollRegister
//   <family>_poll_until             HwxPollUntil
//   <family>_poll                   HwxRegisterPoll
//   <family>_wait, _poll_order      HwxWait, HwxPollOrder
//   <family>_usec, _msec            a wait in the unit the hardware's timing
//                                   is given in (_HwxMicroseconds, ...)
//   <family>_usec_delay, _msec_delay  the platform layer's delays
//   <family>_trace_entry            _HwxTraceEntry, called with __func__
//   <family>_debug                  _HwxDebugDetail or _HwxRecordDebugLine
#pragma once

#include <cstdarg>
#include <type_traits>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxpoll_i.h"

// What the traits of a record that holds its adapter in back share.
template <typename Hw>
struct HwxBackRecord {
  using Record = const Hw*;
  using Value = UINT32;
  static HWX_ADAPTER_HANDLE Handle(Record hw) { return hw->back; }
};

// What the traits of primitives that take the adapter handle share.
template <typename V>
struct HwxHandleRecord {
  using Record = HWX_ADAPTER_HANDLE;
  using Value = V;
  static HWX_ADAPTER_HANDLE Handle(Record handle) { return handle; }
};

// The traits of an adapter's registers of one width, reached through the
// adapter's register slots by ReadSlot and WriteSlot (a read that fails
// reads 0; the status of a write goes unused).
template <typename V, HWX_STATUS (*ReadSlot)(HWX_ADAPTER_HANDLE, HWX_REGISTER, V*),
          HWX_STATUS (*WriteSlot)(HWX_ADAPTER_HANDLE, HWX_REGISTER, V)>
struct HwxSlotRegistersOf : HwxHandleRecord<V> {
  static V Read(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
    V value = 0;
    ReadSlot(handle, reg, &value);
    return value;
  }
  static void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, V value) {
    WriteSlot(handle, reg, value);
  }
};

// Read-modify-write: the bits of clear cleared, those of set set.
template <typename Traits>
struct HwxUpdateBits {
  using Value = typename Traits::Value;
  void operator()(typename Traits::Record record, UINT32 reg, Value clear, Value set) const {
    Traits::Write(record, reg, static_cast<Value>((Traits::Read(record, reg) & ~clear) | set));
  }
};

// Sets bits of a register: read, OR, write.
template <typename Traits>
struct HwxSetBits {
  void operator()(typename Traits::Record record, UINT32 reg, typename Traits::Value bits) const {
    HwxUpdateBits<Traits>{}(record, reg, 0, bits);
  }
};

// Clears bits of a register: read, AND NOT, write.
template <typename Traits>
struct HwxClearBits {
  void operator()(typename Traits::Record record, UINT32 reg, typename Traits::Value bits) const {
    HwxUpdateBits<Traits>{}(record, reg, bits, 0);
  }
};

// Makes earlier register writes take effect before a wait: reads the
// register given (one whose read has no side effect).
template <typename Traits, UINT32 kRegister>
struct HwxWriteFlush {
  void operator()(typename Traits::Record record) const { Traits::Read(record, kRegister); }
};

// Every poll of the card: reads with read() until done(value) holds, at most
// timing.Reads times; true when a read showed it. A read of all ones from a
// card that has left the bus ends the poll at once, as a time-out. *last
// (when given) receives the last value read.
template <typename Traits>
struct HwxPollUntil {
  template <typename Read, typename Done>
  bool operator()(typename Traits::Record record, const HwxPollTiming& timing, Read&& read,
                  Done&& done, std::invoke_result_t<Read&>* last = nullptr) const {
    return _HwxPollAdapter(Traits::Handle(record), timing, read, done, last);
  }
};

// A poll of a value behind a read that can fail (a PHY register behind an
// MDIO interface): read() fetches it into the caller's variable and answers
// its status (kSuccess when it was read), done() judges the variable. A
// failed read from a card that has left the bus ends the poll at once, as a
// time-out; a healthy card pays nothing for the check.
template <typename Traits, auto kSuccess>
struct HwxPollFallible {
  template <typename Read, typename Done>
  bool operator()(typename Traits::Record record, const HwxPollTiming& timing, Read&& read,
                  Done&& done) const {
    bool failed = false;
    return _HwxPollUntilGone(
        timing,
        [&] {
          failed = read() != kSuccess;
          return done();
        },
        [](bool shown) { return shown; },
        [&](bool) { return failed && _HwxIsAdapterGone(Traits::Handle(record)); });
  }
};

// A poll of a register: until its bits under mask equal want (or, with
// differs, no longer equal it), reading it at most reads times with the wait
// where order puts it.
struct HwxRegisterPoll {
  UINT32 reg;
  UINT32 mask;
  UINT32 want;
  UINT32 reads;
  HwxWait wait;
  HwxPollOrder order;
  bool differs = false;
};

// A register read until its bits under mask equal want, as HwxPollUntil
// polls: true when a read showed them; *last (when given) receives the last
// value read (0 when nothing was read).
template <typename Traits>
struct HwxPollRegister {
  using Record = typename Traits::Record;
  using Value = typename Traits::Value;
  bool operator()(Record record, UINT32 reg, Value mask, Value want, const HwxPollTiming& timing,
                  Value* last = nullptr) const {
    return Poll(record, reg, timing, [mask, want](Value value) { return (value & mask) == want; },
                last);
  }
  bool operator()(Record record, const HwxRegisterPoll& poll, Value* last = nullptr) const {
    return Poll(
        record, poll.reg, {poll.reads, poll.wait, poll.order},
        [&poll](Value value) { return ((value & poll.mask) == poll.want) != poll.differs; },
        last);
  }

 private:
  template <typename Done>
  static bool Poll(Record record, UINT32 reg, const HwxPollTiming& timing, Done&& done,
                   Value* last) {
    return HwxPollUntil<Traits>{}(
        record, timing, [record, reg] { return Traits::Read(record, reg); }, done, last);
  }
};

// A hardware semaphore held for a scope: taken at construction, given back
// at its end unless keep() passed it on to a later release. With take false
// nothing is taken and status() is Traits::kSuccess. Traits gives
//   Record, Status, Resource, kSuccess
//   static Status Acquire(Record, const Resource&)
//   static void Release(Record, const Resource&)
template <typename Traits>
class HwxSemaphoreGuard {
 public:
  using Record = typename Traits::Record;
  using Status = typename Traits::Status;
  using Resource = typename Traits::Resource;

  HwxSemaphoreGuard(Record record, Resource resource, bool take = true)
      : record_(record),
        resource_(resource),
        status_(take ? Traits::Acquire(record, resource) : Traits::kSuccess),
        held_(take && status_ == Traits::kSuccess) {}
  // Takes over a semaphore the caller already holds (nothing when held is
  // false), to give it back at the end of the scope.
  static HwxSemaphoreGuard adopt(Record record, Resource resource, bool held) {
    HwxSemaphoreGuard guard(record, resource, false);
    guard.held_ = held;
    return guard;
  }
  HwxSemaphoreGuard(HwxSemaphoreGuard&& other) noexcept
      : record_(other.record_),
        resource_(other.resource_),
        status_(other.status_),
        held_(other.held_) {
    other.held_ = false;
  }
  HwxSemaphoreGuard(const HwxSemaphoreGuard&) = delete;
  HwxSemaphoreGuard& operator=(const HwxSemaphoreGuard&) = delete;
  HwxSemaphoreGuard& operator=(HwxSemaphoreGuard&&) = delete;
  ~HwxSemaphoreGuard() {
    if (held_) Traits::Release(record_, resource_);
  }

  // The acquisition's answer: Traits::kSuccess when taken or nothing was to
  // be taken.
  Status status() const { return status_; }
  bool held() const { return held_; }
  // Leaves the semaphore held after the scope, for a release elsewhere.
  void keep() { held_ = false; }

 private:
  Record record_;
  Resource resource_;
  Status status_;
  bool held_;
};

// The shared code's printf-style debug lines, checked as printf is.
typedef void HwxDebugLineFn(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));

// One line (formatted here, at most 499 characters: what the debug print
// cuts a line to) under the detail mask.
void _HwxDebugDetail(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));
// One line formatted as _HwxDebugDetail does, under Mask.
void _HwxDebugLineV(UINT32 Mask, const CHAR* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));

// A debug line of shared code that names its record and its own area with
// each line: both go unused, the line is formatted as _HwxDebugDetail does
// and printed under Mask.
template <UINT32 Mask, typename Record, typename Area>
void _HwxRecordDebugLine(Record, Area, const CHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  _HwxDebugLineV(Mask, format, arguments);
  va_end(arguments);
}
// Its type, printf-checked: a family names its line with a reference of
// this type, so that every call is checked.
template <typename Record, typename Area>
using HwxRecordDebugLineFn __attribute__((format(printf, 3, 4))) =
    void(Record, Area, const CHAR* format, ...);

// "Entering <function>" under the entry mask; called with __func__.
void _HwxTraceEntry(const CHAR* function);
