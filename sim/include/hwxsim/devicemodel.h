// The device model of a card: what its registers do.
//
// A card owns one model, shared by all its functions (one NVM part, one
// flash, one set of semaphores per card). The machine routes every register
// access at a physical address inside one of the card's memory BARs to
// HandleRead/HandleWrite, which apply the generic fault knobs, record the
// access in the operation log and call the model's MmioRead/MmioWrite.
//
// Family models derive from DeviceModel, build their registers from
// RegisterFile and the part models, add their own fault knobs, and keep their
// NVM between runs through LoadState/SaveState with LoadBlob/SaveBlob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hwxsim/oplog.h"

namespace hwxsim {

class Card;
class DriverNvmChannel;
class Machine;
class PciFunction;
enum class MessageMode;

// A register access that fails: reads give all ones, writes are dropped, and
// the access is logged as failed.
struct AccessFault {
  static constexpr uint64_t kForever = UINT64_MAX;
  // Only accesses at this BAR offset fail (any offset when empty).
  std::optional<uint64_t> offset;
  // Only accesses of this function fail (any function when empty).
  std::optional<uint8_t> function;
  // How many accesses fail before the fault clears itself.
  uint64_t count = kForever;
};

// Bits of one register that read a fixed value whatever is written (the
// register keeps what is written; only reads see the stuck bits).
struct StuckBits {
  uint64_t offset = 0;  // the register's BAR offset, a multiple of 4
  uint32_t mask = 0;    // the stuck bits
  uint32_t value = 0;   // what they read
  int bar = 0;
  // Only reads of this function see them (any function when empty).
  std::optional<uint8_t> function = {};
};

class DeviceModel {
 public:
  DeviceModel();
  virtual ~DeviceModel();

  virtual uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) = 0;
  virtual void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                         uint32_t value) = 0;
  // Called after the host's write to a function's configuration space has
  // landed (offset and width of the write). Default: nothing.
  virtual void ConfigWritten(PciFunction& function, size_t offset, unsigned width);
  // Answers the host's read of a function's configuration space, given what
  // the space holds there (a register window answers from the device).
  // Default: what the space holds.
  virtual uint32_t ConfigRead(uint8_t function, size_t offset, unsigned width, uint32_t stored);
  // Called after the function's message interrupts sent a message of the
  // vector (MSI: vector 0), or would have but for their fault knobs.
  // Default: nothing.
  virtual void MessageSent(PciFunction& function, MessageMode mode, unsigned vector);
  // NVM persistence in the folder named by HWX_SIM_STATE. Default: nothing.
  virtual void LoadState(const std::filesystem::path& folder);
  virtual void SaveState(const std::filesystem::path& folder);
  // Keeps the NVM in the folder from now on, as the parts program it, so that
  // a process that dies leaves the NVM as the parts had it. Default: saves
  // the state now (a model that writes through overrides it and calls
  // KeepBlobsIn).
  virtual void KeepState(const std::filesystem::path& folder);
  // Called after the card's slot power changed. Default: nothing.
  virtual void PowerChanged(bool powered);
  // The channel through which an OS network driver bound to the function
  // reaches the device's NVM. Default: none (the driver keeps its own
  // images).
  virtual DriverNvmChannel* OsDriverNvm(uint8_t function);

  // The entry points of the register route. Accesses to the BAR of a
  // function's MSI-X table reach its message interrupts, not MmioRead and
  // MmioWrite.
  uint32_t HandleRead(PciFunction& function, int bar, uint64_t offset, unsigned width);
  void HandleWrite(PciFunction& function, int bar, uint64_t offset, unsigned width, uint32_t value);

  // Fault knobs every model has. A vanished function reads all ones (its
  // configuration space and its registers) and ignores writes.
  void SetVanished(uint8_t function, bool vanished);
  bool IsVanished(uint8_t function) const { return (vanished_ >> function & 1) != 0; }
  void SetAccessFault(AccessFault fault) { accessFault_ = fault; }
  void ClearAccessFault() { accessFault_.reset(); }
  void SetStuckBits(StuckBits bits) { stuckBits_ = bits; }
  void ClearStuckBits() { stuckBits_.reset(); }

  // How many register accesses the model has been asked for (reads and
  // writes through its BARs, failed ones included).
  uint64_t accesses() const { return accesses_; }
  // Runs action once the model has been asked for count register accesses,
  // right after the last of them (at once when it already has).
  void AfterAccesses(uint64_t count, std::function<void()> action);
  // Runs action once, right before the next register access to the function
  // is handled and counted.
  void BeforeFirstAccess(uint8_t function, std::function<void()> action);
  // Runs action every time a program maps the function's registers (BAR 0),
  // as the opening of an adapter or a diagnostics node does;
  // RegistersMapped is the physical memory's report of such a mapping.
  void OnRegistersMapped(uint8_t function, std::function<void()> action);
  void RegistersMapped(uint8_t function, int bar);

  // Adds an entry for this card to the machine's operation log (unless the
  // log is off or the kind muted). function -1: the card as a whole.
  void Record(OperationKind kind, int function, uint64_t address, uint64_t value, unsigned width,
              bool failed = false, int bar = -1) const;

  Card& card() const { return *card_; }
  Machine& machine() const;

 protected:
  // One named binary blob of this card in the state folder
  // ("<card>.<name>.bin"). LoadBlob returns nothing when the blob does not
  // exist. Both throw std::runtime_error when the file cannot be used.
  std::optional<std::vector<uint8_t>> LoadBlob(const std::filesystem::path& folder,
                                               std::string_view name) const;
  void SaveBlob(const std::filesystem::path& folder, std::string_view name,
                std::span<const uint8_t> data) const;
  // Write-through: after KeepBlobsIn(folder), UpdateBlob writes bytes at
  // offset of the blob there at once (and does nothing before).
  void KeepBlobsIn(const std::filesystem::path& folder) { keptFolder_ = folder; }
  void UpdateBlob(std::string_view name, uint64_t offset, std::span<const uint8_t> bytes) const;

 private:
  friend class Card;
  void Attach(Card& card) { card_ = &card; }
  // The access as the BAR's owner answers it: the model, or the MSI-X table.
  uint32_t ReadBar(PciFunction& function, int bar, uint64_t offset, unsigned width);
  void WriteBar(PciFunction& function, int bar, uint64_t offset, unsigned width, uint32_t value);
  // True when this access is to fail (and counts it).
  bool TakeAccessFault(uint8_t function, uint64_t offset);
  // The value a read returns with the stuck bits in place.
  uint32_t WithStuckBits(uint8_t function, int bar, uint64_t offset, unsigned width,
                         uint32_t value) const;
  // Counts an access and runs the actions that fall due.
  void CountAccess() {
    if (++accesses_ >= nextTrigger_) RunAccessTriggers();
  }
  void RunAccessTriggers();
  void RunFirstAccessTriggers(uint8_t function);

  Card* card_ = nullptr;
  uint8_t vanished_ = 0;  // one bit per function
  std::optional<AccessFault> accessFault_;
  std::optional<StuckBits> stuckBits_;
  uint64_t accesses_ = 0;
  std::multimap<uint64_t, std::function<void()>> accessTriggers_;
  uint64_t nextTrigger_ = UINT64_MAX;
  std::multimap<uint8_t, std::function<void()>> firstAccessTriggers_;
  std::multimap<uint8_t, std::function<void()>> mappingWatchers_;
  std::optional<std::filesystem::path> keptFolder_;
  mutable std::map<std::string, std::unique_ptr<std::fstream>, std::less<>> keptBlobs_;
};

}  // namespace hwxsim
