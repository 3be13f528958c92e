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
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hwxsim/oplog.h"

namespace hwxsim {

class Card;
class Machine;
class PciFunction;

// A register access that fails: reads give all ones, writes are dropped, and
// the access is logged as failed.
struct AccessFault {
  static constexpr uint64_t kForever = UINT64_MAX;
  // Only accesses at this BAR offset fail (any offset when empty).
  std::optional<uint64_t> offset;
  // How many accesses fail before the fault clears itself.
  uint64_t count = kForever;
};

class DeviceModel {
 public:
  virtual ~DeviceModel() = default;

  virtual uint32_t MmioRead(PciFunction& function, int bar, uint64_t offset, unsigned width) = 0;
  virtual void MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                         uint32_t value) = 0;
  // Called after the host's write to a function's configuration space has
  // landed (offset and width of the write). Default: nothing.
  virtual void ConfigWritten(PciFunction& function, size_t offset, unsigned width);
  // NVM persistence in the folder named by HWX_SIM_STATE. Default: nothing.
  virtual void LoadState(const std::filesystem::path& folder);
  virtual void SaveState(const std::filesystem::path& folder);

  // The entry points of the register route.
  uint32_t HandleRead(PciFunction& function, int bar, uint64_t offset, unsigned width);
  void HandleWrite(PciFunction& function, int bar, uint64_t offset, unsigned width, uint32_t value);

  // Fault knobs every model has. A vanished function reads all ones (its
  // configuration space and its registers) and ignores writes.
  void SetVanished(uint8_t function, bool vanished);
  bool IsVanished(uint8_t function) const { return (vanished_ >> function & 1) != 0; }
  void SetAccessFault(AccessFault fault) { accessFault_ = fault; }
  void ClearAccessFault() { accessFault_.reset(); }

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

 private:
  friend class Card;
  void Attach(Card& card) { card_ = &card; }
  // True when this access is to fail (and counts it).
  bool TakeAccessFault(uint64_t offset);

  Card* card_ = nullptr;
  uint8_t vanished_ = 0;  // one bit per function
  std::optional<AccessFault> accessFault_;
};

}  // namespace hwxsim
