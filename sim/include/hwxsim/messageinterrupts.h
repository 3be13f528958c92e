// Message interrupts of a PCI function: MSI and MSI-X delivery.
//
// MSI (a capability with 64-bit addresses and per-vector masking): the
// enable in message control bit 0, the address at 4 and 8, the 16-bit data
// at 12, the mask at 16 and the pending bits at 20, all from the
// capability's start; one vector. MSI-X: the enable in message control bit
// 15 and the function mask in bit 14; the table (16-byte entries: address
// low, high, data, vector control with bit 0 the mask, masked at reset)
// and the pending-bit array in a register file of the model's, behind the
// BAR the capability names. MSI-X wins when both are enabled; with neither
// no message goes.
//
// A model says which vectors an event raises. An unmasked vector's message
// is a 32-bit little-endian DMA write of its data (MSI's 16 bits, the upper
// half 0) to its address; a masked vector (its mask bit, the function mask,
// MSI's mask bit) stays pending until it is unmasked by a table write or by
// a configuration write, which the model passes on. After each message the
// model hears of it (to clear the causes it carried).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class DeviceModel;
class PciFunction;

// Where the part lives in a function.
struct MessageInterruptsLayout {
  size_t msiCapability = 0;
  size_t msixCapability = 0;
  unsigned msixVectors = 0;      // table entries, at most 64
  uint64_t msixPendingBits = 0;  // the array's offset in the table's register file
};

// Fault knobs: MSI messages, or the MSI-X vectors' (a bit per vector), are
// never written; a value XOR-ed into the data of every message written.
struct MessageInterruptFaults {
  bool dropMsi = false;
  uint64_t droppedVectors = 0;
  uint32_t dataFlip = 0;
};

class MessageInterrupts {
 public:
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

  enum class Mode { kNone, kMsi, kMsix };
  // After a message of the vector went (MSI: vector 0).
  using SentHook = std::function<void(Mode mode, unsigned vector)>;

  // The part of function number function of model's card; table is the
  // MSI-X table's register file, where Define puts the vector controls and
  // the pending-bit array.
  MessageInterrupts(DeviceModel& model, uint8_t function, RegisterFile& table,
                    MessageInterruptsLayout layout, SentHook sent);
  MessageInterrupts(const MessageInterrupts&) = delete;
  MessageInterrupts& operator=(const MessageInterrupts&) = delete;

  void Define();
  // Nothing pending (a reset of the function).
  void Reset() { pending_ = 0; }

  Mode mode() const;
  // Raises the vectors (bit n: vector n; in MSI mode any of them raises its
  // one vector): each sends its message now or stays pending.
  void Signal(uint64_t vectors);
  // After a configuration write: unmasked vectors send what is pending.
  void ConfigWritten() { SendUnmasked(); }

  // MSI-X vectors pending now; the model's own pending register may clear
  // them.
  uint64_t pending() const { return pending_; }
  void ClearPending(uint64_t vectors) { pending_ &= ~vectors; }

  MessageInterruptFaults& faults() { return faults_; }
  // Fault knobs of the capabilities: the MSI or MSI-X message control word
  // ignores the host's writes; MSI-X's announces vectors table entries (the
  // table keeps its own).
  void FreezeControl(Mode mode);
  void AnnounceVectors(uint16_t vectors);

 private:
  PciFunction& function() const;
  uint16_t Control(size_t capability) const;
  bool Masked(Mode mode, unsigned vector) const;
  void Send(Mode mode, unsigned vector);
  void SendUnmasked();

  DeviceModel& model_;
  uint8_t function_;
  RegisterFile& table_;
  MessageInterruptsLayout layout_;
  SentHook sent_;
  uint64_t pending_ = 0;  // MSI-X vectors; MSI's bit lives in its capability
  MessageInterruptFaults faults_;
};

}  // namespace hwxsim
