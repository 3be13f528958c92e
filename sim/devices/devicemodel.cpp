/*
 * Carries accesses to a simulated card's registers from the PCI side to the device model, and
 * keeps the model's memories in files. HandleRead and HandleWrite run the actions armed for a
 * function's first access, use up a pending access fault, then pass the access to the MSI-X table
 * or to the model's MmioRead and MmioWrite. The access is logged and finally counted. The virtual
 * methods with empty bodies are hooks that a model overrides where it needs them. Blobs are saved
 * whole first and can then be updated in place.
 */
#include "hwxsim/devicemodel.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/width.h"

namespace hwxsim {
namespace {

// Card "nic0" and blob "eeprom" give nic0.eeprom.bin in the folder. The card's name keeps several
// cards in one folder apart.
std::filesystem::path BlobPath(const std::filesystem::path& folder, const std::string& card,
                               std::string_view name) {
  return folder / (card + "." + std::string(name) + ".bin");
}

// The function's MSI-X table when it answers the access; nullptr otherwise.
RegisterFile* MessageTable(PciFunction& function, int bar, uint64_t offset) {
  MessageInterrupts* messages = function.messageInterrupts();
  if (messages == nullptr || !messages->Answers(bar, offset)) return nullptr;
  return &messages->table();
}

}  // namespace

DeviceModel::DeviceModel() = default;
DeviceModel::~DeviceModel() = default;

void DeviceModel::ConfigWritten(PciFunction&, size_t, unsigned) {}

uint32_t DeviceModel::ConfigRead(uint8_t, size_t, unsigned, uint32_t stored) { return stored; }

void DeviceModel::MessageSent(PciFunction&, MessageMode, unsigned) {}

void DeviceModel::LoadState(const std::filesystem::path&) {}

void DeviceModel::SaveState(const std::filesystem::path&) {}

// The default is a single snapshot. A model whose files should follow later changes overrides
// this, since UpdateBlob does nothing until a kept folder is set.
void DeviceModel::KeepState(const std::filesystem::path& folder) { SaveState(folder); }

void DeviceModel::PowerChanged(bool) {}

DriverNvmChannel* DeviceModel::OsDriverNvm(uint8_t) { return nullptr; }

Machine& DeviceModel::machine() const { return card_->machine(); }

// Tells whether this access has to fail, and uses up one failure if so. An unset offset or
// function matches every value, and accesses that do not match leave the count alone.
bool DeviceModel::TakeAccessFault(uint8_t function, uint64_t offset) {
  if (!accessFault_ || (accessFault_->offset && *accessFault_->offset != offset) ||
      (accessFault_->function && *accessFault_->function != function))
    return false;
  // With a count of 2, the first match leaves 1 and the second removes the fault; both fail.
  // kForever is not counted down.
  if (accessFault_->count != AccessFault::kForever && --accessFault_->count == 0)
    accessFault_.reset();
  return true;
}

// A narrow read sees the stuck bits of the bytes it covers.
uint32_t DeviceModel::WithStuckBits(uint8_t function, int bar, uint64_t offset, unsigned width,
                                    uint32_t value) const {
  // The offset is rounded down to its dword, so reads of 1 or 2 bytes inside the stuck register
  // match as well.
  if (!stuckBits_ || stuckBits_->bar != bar || (offset & ~uint64_t{3}) != stuckBits_->offset ||
      (stuckBits_->function && *stuckBits_->function != function))
    return value;
  // With mask 0xFF00, a one-byte read at the register's offset plus 1 gives a shift of 8 and a
  // mask of 0xFF, so the whole byte comes from the stuck value. A read of byte 0 gets mask 0 and
  // passes unchanged.
  const unsigned shift = 8 * (offset & 3);
  const uint32_t mask = (stuckBits_->mask >> shift) & AllOnes(width);
  return (value & ~mask) | ((stuckBits_->value >> shift) & mask);
}

// The MSI-X table comes first: the model's MmioRead does not see accesses that the table answers.
uint32_t DeviceModel::ReadBar(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  if (RegisterFile* table = MessageTable(function, bar, offset)) return table->Read(offset, width);
  return MmioRead(function, bar, offset, width);
}

void DeviceModel::WriteBar(PciFunction& function, int bar, uint64_t offset, unsigned width,
                           uint32_t value) {
  if (RegisterFile* table = MessageTable(function, bar, offset))
    table->Write(offset, width, value);
  else
    MmioWrite(function, bar, offset, width, value);
}

// A failed read returns all ones, as PCI does when no device answers: 0xFFFF for two bytes.
// ReadBar is then skipped, so the read has no side effects in the model. The log gets the value
// the driver sees, stuck bits included.
uint32_t DeviceModel::HandleRead(PciFunction& function, int bar, uint64_t offset, unsigned width) {
  RunFirstAccessTriggers(function.number());
  uint32_t value = AllOnes(width);
  const bool failed = TakeAccessFault(function.number(), offset);
  if (!failed)
    value = WithStuckBits(function.number(), bar, offset, width,
                          ReadBar(function, bar, offset, width) & AllOnes(width));
  Record("mmio-read", function.number(), offset, value, width, failed, bar);
  CountAccess();
  return value;
}

// The write is logged before it takes effect, so operations that it sets off in the model appear
// after it in the log. A failed write is logged and counted but dropped.
void DeviceModel::HandleWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                              uint32_t value) {
  RunFirstAccessTriggers(function.number());
  value &= AllOnes(width);
  const bool failed = TakeAccessFault(function.number(), offset);
  Record("mmio-write", function.number(), offset, value, width, failed, bar);
  if (!failed) WriteBar(function, bar, offset, width, value);
  CountAccess();
}

// The count is a total, not a distance from now: with 10 accesses made, 15 waits for five more,
// while 10 or less runs at once. nextTrigger_ caches the smallest armed count.
void DeviceModel::AfterAccesses(uint64_t count, std::function<void()> action) {
  accessTriggers_.emplace(count, std::move(action));
  nextTrigger_ = accessTriggers_.begin()->first;
  if (accesses_ >= nextTrigger_) RunAccessTriggers();
}

// An action may arm further triggers: each is taken out before it runs.
void DeviceModel::RunAccessTriggers() {
  while (!accessTriggers_.empty() && accessTriggers_.begin()->first <= accesses_) {
    // The action is moved out before its entry is erased, and nextTrigger_ is renewed before the
    // call, so an action can call AfterAccesses while this loop is running.
    std::function<void()> action = std::move(accessTriggers_.begin()->second);
    accessTriggers_.erase(accessTriggers_.begin());
    nextTrigger_ = accessTriggers_.empty() ? UINT64_MAX : accessTriggers_.begin()->first;
    action();
  }
}

void DeviceModel::BeforeFirstAccess(uint8_t function, std::function<void()> action) {
  firstAccessTriggers_.emplace(function, std::move(action));
}

// Takes out all due actions before running the first, so an action that arms another one does not
// disturb the walk. One armed for the same function meanwhile waits for that function's next
// access.
void DeviceModel::RunFirstAccessTriggers(uint8_t function) {
  if (firstAccessTriggers_.empty()) return;
  const auto [first, last] = firstAccessTriggers_.equal_range(function);
  std::vector<std::function<void()>> due;
  for (auto trigger = first; trigger != last; ++trigger) due.push_back(std::move(trigger->second));
  firstAccessTriggers_.erase(first, last);
  for (const std::function<void()>& action : due) action();
}

void DeviceModel::OnRegistersMapped(uint8_t function, std::function<void()> action) {
  mappingWatchers_.emplace(function, std::move(action));
}

// Only BAR 0 counts. Watchers are not erased, so they run again each time it is mapped.
void DeviceModel::RegistersMapped(uint8_t function, int bar) {
  if (bar != 0) return;
  const auto [first, last] = mappingWatchers_.equal_range(function);
  for (auto watcher = first; watcher != last; ++watcher) watcher->second();
}

// One bit stands for one function: function 2 is 0x04. Memory is told after the bit has changed.
void DeviceModel::SetVanished(uint8_t function, bool vanished) {
  const uint8_t bit = static_cast<uint8_t>(1u << function);
  vanished_ = vanished ? vanished_ | bit : vanished_ & ~bit;
  machine().memory().Invalidate();
}

void DeviceModel::Record(OperationKind kind, int function, uint64_t address, uint64_t value,
                         unsigned width, bool failed, int bar) const {
  OperationLog& log = machine().log();
  // Asking first spares building an entry for a kind that the log does not keep.
  if (!log.records(kind)) return;
  log.Record({.time = machine().clock().Now(),
              .address = address,
              .value = value,
              .device = card_->name(),
              .width = width,
              .kind = kind,
              .function = static_cast<int8_t>(function),
              .bar = static_cast<int8_t>(bar),
              .failed = failed});
}

void DeviceModel::UpdateBlob(std::string_view name, uint64_t offset,
                             std::span<const uint8_t> bytes) const {
  if (!keptFolder_) return;
  std::unique_ptr<std::fstream>& file = keptBlobs_[std::string(name)];
  const std::filesystem::path path = BlobPath(*keptFolder_, card_->name(), name);
  // Opening for both reading and writing keeps the existing contents but needs an existing file,
  // so the blob must have been saved before its first update. The stream then stays open for later
  // updates.
  if (!file)
    file = std::make_unique<std::fstream>(path, std::ios::binary | std::ios::in | std::ios::out);
  file->seekp(static_cast<std::streamoff>(offset));
  file->write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  // Into the kernel at once: a process killed next leaves the bytes there.
  file->flush();
  // One test after the flush covers a failed open, seek, write or flush.
  if (!*file) throw std::runtime_error("cannot write " + path.string());
}

// A missing file is no error and gives nullopt, so the caller can keep its defaults. A file that
// exists but cannot be opened throws.
std::optional<std::vector<uint8_t>> DeviceModel::LoadBlob(const std::filesystem::path& folder,
                                                          std::string_view name) const {
  const std::filesystem::path path = BlobPath(folder, card_->name(), name);
  if (!std::filesystem::exists(path)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

void DeviceModel::SaveBlob(const std::filesystem::path& folder, std::string_view name,
                           std::span<const uint8_t> data) const {
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = BlobPath(folder, card_->name(), name);
  // Truncation keeps the end of a longer earlier blob from surviving behind a shorter one.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace hwxsim
