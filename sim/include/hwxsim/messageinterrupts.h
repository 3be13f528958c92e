// Message interrupts of a PCI function: MSI and MSI-X delivery, a part of
// the function (PciFunctionSpec::messageInterrupts gives its layout).
//
// MSI (a capability with 64-bit addresses and per-vector masking): the
// enable in message control bit 0, the address at 4 and 8, the 16-bit data
// at 12, the mask at 16 and the pending bits at 20, all from the
// capability's start; one vector. MSI-X: the enable in message control bit
// 15 and the function mask in bit 14; the table (16-byte entries: address
// low, high, data, vector control with bit 0 the mask, masked at reset)
// and the pending-bit array in the part's register file, which answers the
// host's accesses to the BAR the capability names (other offsets of that
// BAR keep what is written; in a BAR shared with the model's registers only
// the table and the array reach the part). MSI-X wins when both are
// enabled; with neither no message goes.
//
// A model asks its function for the part and says which vectors an event
// raises. An unmasked vector's message is a 32-bit little-endian DMA write
// of its data (MSI's 16 bits, the upper half 0) to its address; a masked
// vector (its mask bit, the function mask, MSI's mask bit) stays pending
// until it is unmasked by a table write or by a configuration write. After
// each message the model hears of it (DeviceModel::MessageSent, to clear
// the causes it carried).
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class PciFunction;
struct CardDescription;
namespace machinefile {
class Entry;
}

// The most MSI-X table entries a function has.
inline constexpr unsigned kMaxMsixVectors = 2048;
// A bit per MSI-X vector.
using MsixVectorBits = std::bitset<kMaxMsixVectors>;

// Where the part lives in a function.
struct MessageInterruptsLayout {
  size_t msiCapability = 0;
  size_t msixCapability = 0;
  unsigned msixVectors = 0;  // table entries, at most kMaxMsixVectors
  int msixBar = 0;           // the BAR of the table and the array
  // The array's offset in that BAR; none: the pending bits are kept unseen.
  std::optional<uint64_t> msixPendingBits = 0;
  uint64_t msixTable = 0;  // the table's offset in that BAR
  // The BAR holds the model's registers too: only the table's entries and
  // the array reach the part.
  bool msixBarShared = false;
};

// Which of the two delivers messages now.
enum class MessageMode { kNone, kMsi, kMsix };

// Fault knobs: MSI messages, or the MSI-X vectors' (a bit per vector), are
// never written; a value XOR-ed into the data of every message written;
// masked vectors send all the same.
struct MessageInterruptFaults {
  bool dropMsi = false;
  MsixVectorBits droppedVectors = 0;
  uint32_t dataFlip = 0;
  bool ignoreMasks = false;
};

class MessageInterrupts {
 public:
  // The capabilities' identifiers in the configuration space's chain.
  static constexpr uint8_t kMsiCapabilityId = 0x05;
  static constexpr uint8_t kMsixCapabilityId = 0x11;
  // Capability fields, from the capability's start.
  static constexpr size_t kMsiControl = 2;
  static constexpr size_t kMsiAddressLow = 4;
  static constexpr size_t kMsiAddressHigh = 8;
  static constexpr size_t kMsiData = 12;
  static constexpr size_t kMsiMask = 16;
  static constexpr size_t kMsiPending = 20;
  static constexpr size_t kMsixControl = 2;
  static constexpr uint16_t kMsiEnable = 0x0001;
  static constexpr uint16_t kMsixEnable = 0x8000;
  static constexpr uint16_t kMsixFunctionMask = 0x4000;
  static constexpr uint16_t kMsixTableSizeField = 0x07FF;
  static constexpr uint64_t kMsixEntryBytes = 16;
  static constexpr uint64_t kMsixAddressLow = 0;
  static constexpr uint64_t kMsixAddressHigh = 4;
  static constexpr uint64_t kMsixData = 8;
  static constexpr uint64_t kMsixVectorControl = 12;
  static constexpr uint32_t kMsixVectorMasked = 0x1;

  using Mode = MessageMode;

  // The function's part: its table's entries masked, nothing pending.
  MessageInterrupts(PciFunction& function, MessageInterruptsLayout layout);
  MessageInterrupts(const MessageInterrupts&) = delete;
  MessageInterrupts& operator=(const MessageInterrupts&) = delete;

  const MessageInterruptsLayout& layout() const { return layout_; }
  // The MSI-X BAR's registers: the table and the pending-bit array.
  RegisterFile& table() { return table_; }
  const RegisterFile& table() const { return table_; }
  // Whether the part answers the host's access to the BAR at the offset.
  bool Answers(int bar, uint64_t offset) const;
  // Nothing pending (a reset of the function).
  void Reset() { pending_.reset(); }

  Mode mode() const;
  // Raises the vectors (bit n: vector n; in MSI mode any of them raises its
  // one vector): each sends its message now or stays pending.
  void Signal(uint64_t vectors);
  // Raises one vector, of any number the table has.
  void SignalVector(unsigned vector);
  // After a configuration write (the function passes it on): unmasked
  // vectors send what is pending.
  void ConfigWritten() { SendUnmasked(); }

  // MSI-X vectors pending now; the model's own pending register may clear
  // them.
  const MsixVectorBits& pending() const { return pending_; }
  // The pending bits of vectors 32 index to 32 index + 31.
  uint32_t PendingDword(unsigned index) const {
    return static_cast<uint32_t>((pending_ >> (32 * index) & MsixVectorBits{UINT32_MAX}).to_ulong());
  }
  void ClearPending(const MsixVectorBits& vectors) { pending_ &= ~vectors; }

  MessageInterruptFaults& faults() { return faults_; }
  // Fault knobs of the capabilities: the MSI or MSI-X message control word
  // ignores the host's writes; MSI-X's announces vectors table entries (the
  // table keeps its own).
  void FreezeControl(Mode mode);
  void AnnounceVectors(uint16_t vectors);

 private:
  void Define();
  uint16_t Control(size_t capability) const;
  bool Masked(Mode mode, unsigned vector) const;
  void Raise(Mode mode, unsigned vector);
  void Send(Mode mode, unsigned vector);
  uint64_t Entry(unsigned vector) const { return layout_.msixTable + kMsixEntryBytes * vector; }
  // The array's bytes: a bit per entry, in whole quadwords.
  uint64_t PendingBytes() const {
    return std::max<uint64_t>(8, (uint64_t{layout_.msixVectors} + 63) / 64 * 8);
  }
  void SendUnmasked();

  PciFunction& function_;
  RegisterFile table_;
  MessageInterruptsLayout layout_;
  MsixVectorBits pending_;  // MSI-X vectors; MSI's bit lives in its capability
  MessageInterruptFaults faults_;
};

// Machine files. The keys of a model's fault that set the part's knobs
// (MessageInterruptFaults): "drop_msi" (false), "dropped_vectors" (0) and
// "data_flip" (0); a knob not given is off.
inline constexpr std::array<std::string_view, 3> kMessageInterruptFaultKeys = {
    "drop_msi", "dropped_vectors", "data_flip"};
MessageInterruptFaults ReadMessageInterruptFaults(const machinefile::Entry& fault);
// The part's own faults a card's "faults" name, with the key that picks the
// card's function ("port", which the model reads): "frozen_message_control"
// ("capability": "msi" or "msix") and "msix_vectors" ("vectors": 1 up to
// the table's entries); empty for another fault.
using MessageInterruptsAction = std::function<void(MessageInterrupts& messages)>;
MessageInterruptsAction ReadMessageInterruptsFault(const machinefile::Entry& fault,
                                                   std::string_view name,
                                                   const CardDescription& card);

}  // namespace hwxsim
