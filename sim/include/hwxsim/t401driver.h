// The OS network driver's NVM channel to a simulated 40G card: what a driver
// that os_drivers binds to one of the card's PFs does with the library's
// EEPROM requests (hwxsim/osnetwork.h), one per card.
//
// - Reads (flags 0x300) by module field: 0 reads the flash from byte 0
//   (both banks), another field the area its shadow-RAM pointer word names;
//   a range outside it answers EINVAL.
// - Writes of a transaction (0x100 first, 0x000 further, 0x200 last) and
//   single writes (0x300). Field 0 writes the shadow RAM: a transaction's
//   writes are staged and reach the RAM with the checksum request (0xA00),
//   which computes the checksum word and commits the RAM to the other bank;
//   a transaction that ends with a last write instead is dropped; a single
//   write reaches the RAM and is committed at once. Bytes of a read-only
//   word answer EPERM and are left out. Another field names a module by its
//   pointer word: its writes are programmed into the module's free area and
//   the module is installed (the two pointer words exchanged and the RAM
//   committed; the firmware image restarts the firmware) when the
//   transaction ends, provided the transaction wrote every byte of the
//   module and authentication passes; otherwise the module is refused.
// - Erase (0x400): the first n 4 KB sectors of the free area the field
//   names (n the request's length).
// - Commands (0xF00 writes): the 32-byte descriptor and its data are run on
//   the card's firmware for the PF as its admin queue would, with the
//   queues' fault knobs; reads with 0xF00 and field 0 return the last
//   command's written-back descriptor and data (zeros past them).
// - The status byte (0xF00 read, field 15, offset 0): 2 while the flash
//   work of a write, commit or erase runs, 0 when it is done, 5 after a
//   refused module until the next write.
//
// Fault knobs: the next n requests answer EBUSY; the next status requests
// answer a sequence of bytes; module authentication fails; requests of a
// kind answer an errno.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "hwxsim/osnetwork.h"

namespace hwxsim {

class T401Model;

class T401DriverNvm : public DriverNvmChannel {
 public:
  // The request kinds the errors knob names.
  enum class Kind { kRead, kWrite, kErase, kChecksum, kCommand, kStatus, kWriteback };
  // The kind named "read", "write", "erase", "checksum", "command", "status"
  // or "writeback" (nothing: no such kind).
  static std::optional<Kind> KindNamed(std::string_view name);

  static constexpr uint8_t kStatusIdle = 0;
  static constexpr uint8_t kStatusWriting = 2;
  static constexpr uint8_t kStatusRefused = 5;
  static constexpr uint64_t kForever = UINT64_MAX;

  explicit T401DriverNvm(T401Model& model);

  int Serve(const DriverNvmRequest& request) override;

  // Fault knobs.
  void AnswerBusy(uint64_t requests) { busyLeft_ = requests; }
  void AnswerStatuses(std::vector<uint8_t> bytes) { statuses_.assign(bytes.begin(), bytes.end()); }
  void FailAuthentication(bool fail) { authenticationFails_ = fail; }
  // count requests of the kind answer error (error 0: the knob taken away).
  void FailRequests(Kind kind, int error, uint64_t count = kForever);

 private:
  struct Failure {
    int error;
    uint64_t count;
  };
  // The module transaction under way: its pointer word, and which of its
  // bytes were written.
  struct ModuleWrite {
    uint16_t pointer = 0;
    std::vector<bool> written;
    uint32_t count = 0;
  };

  static Kind KindOf(const DriverNvmRequest& request);
  std::optional<int> Fault(Kind kind);
  int Read(const DriverNvmRequest& request);
  int Status(const DriverNvmRequest& request);
  int Writeback(const DriverNvmRequest& request) const;
  int Command(const DriverNvmRequest& request);
  int Erase(const DriverNvmRequest& request);
  int Checksum();
  int Write(const DriverNvmRequest& request);
  int WriteShadowRam(const DriverNvmRequest& request);
  int WriteModule(const DriverNvmRequest& request);
  // Ends the module transaction: installs or refuses the module.
  void EndModule();
  // Commits the RAM to the other bank after the flash work under way.
  void Commit();
  // Flash work from now until busy nanoseconds from now.
  void Busy(uint64_t busy);

  T401Model& model_;
  uint64_t busyLeft_ = 0;
  std::deque<uint8_t> statuses_;
  bool authenticationFails_ = false;
  std::map<Kind, Failure> failures_;
  std::optional<std::vector<uint16_t>> staged_;  // the shadow-RAM transaction's RAM
  std::optional<ModuleWrite> module_;
  bool refused_ = false;
  std::vector<uint8_t> writeback_;
};

}  // namespace hwxsim
