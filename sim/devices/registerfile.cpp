/*
 * Models a bank of 32-bit registers at four-byte offsets. Read and Write count one access each,
 * and Load and Store then shift or split it so that ReadRegister and WriteRegister handle one
 * aligned register at a time. A read hook runs before the value is sampled, a write hook after it
 * is stored. Poke and Reset change values without running hooks.
 */
#include "hwxsim/registerfile.h"

#include <stdexcept>
#include <string>

#include "hwxsim/width.h"

namespace hwxsim {
namespace {

// Two bytes at offset 2 still fit (2 + 2 = 4); two bytes at offset 3 do not.
bool CrossesRegister(uint64_t offset, unsigned width) { return (offset & 3) + width > 4; }

[[noreturn]] void NoRegister(uint64_t offset) {
  throw std::invalid_argument("no register at offset " + std::to_string(offset));
}

}  // namespace

// Defining an offset again replaces its spec and value but keeps the hooks already attached.
void RegisterFile::Define(const RegisterSpec& spec) {
  if (spec.offset % 4 != 0) NoRegister(spec.offset);
  Register* defined = At(spec.offset);
  Register& entry = defined != nullptr ? *defined : Add(spec.offset);
  entry.spec = spec;
  entry.value = spec.reset;
}

void RegisterFile::OnRead(uint64_t offset, ReadHook hook) {
  Register* entry = Find(offset);
  if (entry == nullptr) NoRegister(offset);
  entry->onRead = std::move(hook);
}

void RegisterFile::OnWrite(uint64_t offset, WriteHook hook) {
  Register* entry = Find(offset);
  if (entry == nullptr) NoRegister(offset);
  entry->onWrite = std::move(hook);
}

void RegisterFile::PrependOnRead(uint64_t offset, ReadHook hook) {
  Register* entry = Find(offset);
  if (entry == nullptr) NoRegister(offset);
  // The new hook runs first and the one already there second, so a later prepend goes in front of
  // earlier ones.
  if (entry->onRead)
    hook = [first = std::move(hook), then = std::move(entry->onRead)](uint64_t at) {
      first(at);
      then(at);
    };
  entry->onRead = std::move(hook);
}

void RegisterFile::PrependOnWrite(uint64_t offset, WriteHook hook) {
  Register* entry = Find(offset);
  if (entry == nullptr) NoRegister(offset);
  if (entry->onWrite)
    hook = [first = std::move(hook), then = std::move(entry->onWrite)](
               uint64_t at, uint32_t previous, uint32_t written) {
      first(at, previous, written);
      then(at, previous, written);
    };
  entry->onWrite = std::move(hook);
}

RegisterFile::Register* RegisterFile::FarAt(uint64_t offset) const {
  const auto entry = far_.find(offset);
  return entry == far_.end() ? nullptr : entry->second;
}

// With keepUndefined_ set, the first touch of an unknown aligned offset creates a register there;
// a misaligned offset still finds nothing.
RegisterFile::Register* RegisterFile::Find(uint64_t offset) {
  if (Register* entry = At(offset)) return entry;
  if (!keepUndefined_ || offset % 4 != 0) return nullptr;
  return &Add(offset);
}

// pages_ and far_ keep pointers into registers_, so that container must not move its elements as
// it grows. Low offsets go through pages allocated on first use: a slot is offset / 4.
RegisterFile::Register& RegisterFile::Add(uint64_t offset) {
  Register& added = registers_.emplace_back();
  added.spec.offset = offset;
  if (offset >= kSlottedBytes) {
    far_.emplace(offset, &added);
    return added;
  }
  const uint64_t slot = offset / 4;
  const uint64_t page = slot / kPageSlots;
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (pages_[page] == nullptr) pages_[page] = std::make_unique<Page>();
  (*pages_[page])[slot % kPageSlots] = &added;
  return added;
}

uint32_t RegisterFile::Read(uint64_t offset, unsigned width) {
  ++accesses_.reads;
  return Load(offset, width);
}

void RegisterFile::Write(uint64_t offset, unsigned width, uint32_t value) {
  ++accesses_.writes;
  Store(offset, width, value);
}

uint32_t RegisterFile::Load(uint64_t offset, unsigned width) {
  // Each byte becomes an access of its own, so a register's hook runs once for each of its bytes
  // touched.
  if (CrossesRegister(offset, width)) {
    uint32_t value = 0;
    for (unsigned byte = 0; byte < width; ++byte) value |= Load(offset + byte, 1) << (8 * byte);
    return value;
  }
  const unsigned shift = 8 * (offset & 3);
  return (ReadRegister(offset & ~uint64_t{3}) >> shift) & AllOnes(width);
}

void RegisterFile::Store(uint64_t offset, unsigned width, uint32_t value) {
  if (CrossesRegister(offset, width)) {
    for (unsigned byte = 0; byte < width; ++byte) Store(offset + byte, 1, value >> (8 * byte));
    return;
  }
  const unsigned shift = 8 * (offset & 3);
  WriteRegister(offset & ~uint64_t{3}, (value & AllOnes(width)) << shift, AllOnes(width) << shift);
}

uint32_t RegisterFile::ReadRegister(uint64_t offset) {
  Register* entry = Find(offset);
  if (entry == nullptr) return 0;
  // The hook may Poke the value about to be returned, so it has to run before the sampling;
  // read-to-clear bits go only afterwards.
  if (entry->onRead) entry->onRead(offset);
  const uint32_t value = entry->value;
  entry->value &= ~entry->spec.readToClear;
  return value;
}

void RegisterFile::WriteRegister(uint64_t offset, uint32_t value, uint32_t byteMask) {
  Register* entry = Find(offset);
  if (entry == nullptr) return;
  const uint32_t previous = entry->value;
  // For a full-width write, with previous 0xF0, writable 0x0F, write-one-to-clear 0xF0 and value
  // 0x35, the writable part gives 0xF5, and clearing 0x30 leaves 0xC5.
  const uint32_t changeable = entry->spec.writable & byteMask;
  uint32_t next = (previous & ~changeable) | (value & changeable);
  next &= ~(value & entry->spec.writeOneToClear & byteMask);
  entry->value = next;
  // The hook gets the value as written, shifted into place, not the stored result; a hook that
  // needs the result must look it up.
  if (entry->onWrite) entry->onWrite(offset, previous, value);
}

void RegisterFile::Poke(uint64_t offset, uint32_t value) {
  Register* entry = Find(offset);
  if (entry == nullptr) NoRegister(offset);
  entry->value = value;
}

void RegisterFile::Reset() {
  for (Register& entry : registers_) entry.value = entry.spec.reset;
}

}  // namespace hwxsim
