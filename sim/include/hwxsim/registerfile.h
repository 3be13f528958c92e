// A file of 32-bit device registers, the building block of device models.
//
// Each register is defined by its offset with a reset value and its access
// rules: which bits a write may change, which bits a read clears, which bits a
// write of 1 clears. Side effects hang on a register as callbacks. Accesses of
// 1 or 2 bytes reach the bytes of the register that holds them. Offsets that
// no register defines read 0 and ignore writes, unless the file is made to
// keep them as plain storage. An access finds its register in constant time
// (a table by dword offset, in pages made only where registers are;
// registers beyond the first MiB through a map).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace hwxsim {

struct RegisterSpec {
  uint64_t offset = 0;  // a multiple of 4
  uint32_t reset = 0;
  uint32_t writable = 0xFFFFFFFF;
  uint32_t readToClear = 0;
  uint32_t writeOneToClear = 0;
};

class RegisterFile {
 public:
  // Runs before the register is read, so it may update the stored value.
  using ReadHook = std::function<void(uint64_t offset)>;
  // Runs after a write has changed the stored value; written is the value as
  // written (bytes outside a narrow access are 0).
  using WriteHook = std::function<void(uint64_t offset, uint32_t previous, uint32_t written)>;

  RegisterFile() = default;
  // The file's table points into its registers: it moves, but is not copied.
  RegisterFile(const RegisterFile&) = delete;
  RegisterFile& operator=(const RegisterFile&) = delete;
  RegisterFile(RegisterFile&&) = default;
  RegisterFile& operator=(RegisterFile&&) = default;

  // Throws std::invalid_argument for an offset that is not a multiple of 4.
  void Define(const RegisterSpec& spec);
  void OnRead(uint64_t offset, ReadHook hook);
  void OnWrite(uint64_t offset, WriteHook hook);
  // A further hook that runs before the register's own (OnRead, OnWrite),
  // so that a part of a model adds its bits to a register another part
  // keeps. Throws std::invalid_argument where no register is defined.
  void PrependOnRead(uint64_t offset, ReadHook hook);
  void PrependOnWrite(uint64_t offset, WriteHook hook);
  // Undefined offsets become plain read/write storage (initially 0).
  void KeepUndefined(bool keep) { keepUndefined_ = keep; }

  // Accesses with the rules and hooks; each one is counted.
  uint32_t Read(uint64_t offset, unsigned width);
  void Write(uint64_t offset, unsigned width, uint32_t value);

  // How many accesses the file has answered since it was made (Peek and Poke
  // are the device's own and not counted), so that benchmarks can tell what
  // a piece of library code costs in register traffic.
  struct Accesses {
    uint64_t reads = 0;
    uint64_t writes = 0;
  };
  const Accesses& accesses() const { return accesses_; }

  // The device's side: the stored value, no rules, no hooks. Inline: the
  // simulated receive path peeks dozens of filter registers for each frame.
  uint32_t Peek(uint64_t offset) const {
    const Register* entry = At(offset);
    return entry == nullptr ? 0 : entry->value;
  }
  void Poke(uint64_t offset, uint32_t value);

  // Every defined register back to its reset value.
  void Reset();

 private:
  struct Register {
    RegisterSpec spec;
    uint32_t value = 0;
    ReadHook onRead;
    WriteHook onWrite;
  };

  // Offsets below this are found through pages_, the others through far_.
  static constexpr uint64_t kSlottedBytes = uint64_t{1} << 20;
  // A page holds the slots of 1 KiB of offsets, one slot a dword.
  static constexpr uint64_t kPageSlots = 256;
  using Page = std::array<Register*, kPageSlots>;

  // The register at offset; null when none is defined or kept there.
  Register* At(uint64_t offset) const {
    if (offset % 4 != 0) return nullptr;
    if (offset >= kSlottedBytes) return FarAt(offset);
    const uint64_t slot = offset / 4;
    const uint64_t page = slot / kPageSlots;
    if (page >= pages_.size() || pages_[page] == nullptr) return nullptr;
    return (*pages_[page])[slot % kPageSlots];
  }
  Register* FarAt(uint64_t offset) const;
  // The register at offset, made when undefined offsets are kept.
  Register* Find(uint64_t offset);
  // A new register at offset (a multiple of 4, with none there yet).
  Register& Add(uint64_t offset);
  uint32_t Load(uint64_t offset, unsigned width);
  void Store(uint64_t offset, unsigned width, uint32_t value);
  uint32_t ReadRegister(uint64_t offset);
  void WriteRegister(uint64_t offset, uint32_t value, uint32_t byteMask);

  // The registers in the order they were made; a deque keeps each in place
  // while hooks add others.
  std::deque<Register> registers_;
  // By offset / 4 in pages of kPageSlots, made where a register is: a model
  // whose registers are spread over its window has few of them.
  std::vector<std::unique_ptr<Page>> pages_;
  std::map<uint64_t, Register*> far_;  // by offset
  bool keepUndefined_ = false;
  Accesses accesses_;
};

}  // namespace hwxsim
