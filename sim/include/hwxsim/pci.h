// PCI functions and cards of a simulated machine.
//
// A function has a configuration space of 256 or 4,096 bytes in which every
// byte has a mask of writable bits and a mask of write-1-to-clear bits, so
// that configuration writes behave as on hardware: read-only fields keep
// their value, writing all ones to a BAR reads back its size mask with the
// type bits, and writing an address moves the BAR (the physical memory map
// follows at once).
//
// A card groups the functions of one device (same segment, bus and device)
// and owns the one device model that all of them share.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hwxsim/messageinterrupts.h"

namespace hwxsim {

class DeviceModel;
class Machine;
class Card;

struct PciAddress {
  uint16_t segment = 0;
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;

  // "ssss:bb:dd.f", as sysfs names the function.
  std::string ToString() const;
  friend auto operator<=>(const PciAddress&, const PciAddress&) = default;
};

enum class BarKind { None, Io, Memory32, Memory64 };

struct Bar {
  BarKind kind = BarKind::None;
  uint64_t size = 0;  // a power of two: at least 16 for memory, 4 for I/O
  uint64_t address = 0;
  bool prefetchable = false;
};

// Standard configuration registers (type 0 header).
namespace config {
constexpr size_t kVendorId = 0x00;
constexpr size_t kDeviceId = 0x02;
constexpr size_t kCommand = 0x04;
constexpr size_t kStatus = 0x06;
constexpr size_t kRevision = 0x08;
constexpr size_t kClassCode = 0x09;
constexpr size_t kCacheLineSize = 0x0C;
constexpr size_t kHeaderType = 0x0E;
constexpr size_t kBar0 = 0x10;
// Bus numbers of a bridge (type 1 header).
constexpr size_t kPrimaryBus = 0x18;
constexpr size_t kSecondaryBus = 0x19;
constexpr size_t kSubordinateBus = 0x1A;
constexpr size_t kSubsystemVendorId = 0x2C;
constexpr size_t kSubsystemId = 0x2E;
constexpr size_t kCapabilitiesPointer = 0x34;
constexpr size_t kInterruptLine = 0x3C;
constexpr size_t kInterruptPin = 0x3D;
constexpr size_t kFirstCapability = 0x40;
constexpr size_t kFirstExtendedCapability = 0x100;

constexpr uint16_t kCommandIoSpace = 0x0001;
constexpr uint16_t kCommandMemorySpace = 0x0002;
constexpr uint16_t kCommandBusMaster = 0x0004;
constexpr uint16_t kStatusCapabilityList = 0x0010;
constexpr uint8_t kHeaderMultiFunction = 0x80;
constexpr uint8_t kHeaderBridge = 0x01;
}  // namespace config

// The memory BARs of a physical function's virtual functions, in its SR-IOV
// extended capability: while the capability's control (capability + 8) has
// VF enable (bit 0) and VF memory space enable (bit 3), the 32-bit VF BAR i
// (capability + 0x24 + 4·i) decodes a window of sizes[i] bytes per enabled
// VF (NumVFs, capability + 0x10, up to totalVfs) from its address, VF n's at
// n·sizes[i]. Accesses reach the card's model as BAR kFirstVfBar + i, at
// their offset from the VF BAR's address. The capability's description
// makes the fields writable.
struct VfBars {
  size_t capability = 0;
  uint16_t totalVfs = 0;
  std::array<uint64_t, 6> sizes{};  // 0: no such BAR
};
constexpr int kFirstVfBar = 6;

struct PciFunctionSpec {
  uint8_t function = 0;
  uint16_t vendor = 0;
  uint16_t device = 0;
  uint16_t subsystemVendor = 0;
  uint16_t subsystemDevice = 0;
  uint32_t classCode = 0;  // base class, subclass, programming interface
  uint8_t revision = 0;
  size_t configSize = 256;  // 256 or 4,096
  std::array<Bar, 6> bars{};
  uint8_t interruptLine = 0;
  uint8_t interruptPin = 1;
  uint16_t command = config::kCommandMemorySpace | config::kCommandBusMaster;
  // The function's MSI and MSI-X delivery (nothing: it has none); the model
  // adds the capabilities the layout names.
  std::optional<MessageInterruptsLayout> messageInterrupts = {};
  std::optional<VfBars> vfBars = {};
};

class ConfigSpace {
 public:
  explicit ConfigSpace(size_t size);

  size_t size() const { return bytes_.size(); }
  // Little-endian accesses of 1, 2 or 4 bytes at any offset inside the space.
  uint32_t Read(size_t offset, unsigned width) const;
  // A write through the masks: writable bits take the value, write-1-to-clear
  // bits written as 1 become 0, all other bits keep their value.
  void Write(size_t offset, unsigned width, uint32_t value);
  // The device's side: sets the bytes whatever the masks say. What the
  // device sets is also what a reset brings back.
  void Set(size_t offset, unsigned width, uint32_t value);
  // The device's side for what it changes while it runs (pending bits):
  // sets the bytes whatever the masks say; a reset brings back what Set gave.
  void Update(size_t offset, unsigned width, uint32_t value);
  // A reset (slot power coming back): every byte takes the value the device
  // last set, undoing what the host wrote.
  void Reset() { bytes_ = reset_; }
  void SetWritable(size_t offset, unsigned width, uint32_t mask);
  void SetWriteOneToClear(size_t offset, unsigned width, uint32_t mask);

 private:
  static void Store(std::vector<uint8_t>& bytes, size_t offset, unsigned width, uint32_t value);
  void Check(size_t offset, unsigned width) const;

  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> reset_;
  std::vector<uint8_t> writable_;
  std::vector<uint8_t> writeOneToClear_;
};

class PciFunction {
 public:
  PciFunction(Card& card, const PciFunctionSpec& spec);

  Card& card() const { return *card_; }
  PciAddress address() const;
  uint8_t number() const { return number_; }
  size_t configSize() const { return config_.size(); }

  // Configuration accesses from the host side: a vanished function (or one of
  // a card without power) reads all ones and ignores writes. Writes are
  // logged ("config-write"), reach the physical memory map at once (BAR
  // moves, memory-space enable) and then the card's model.
  uint32_t ConfigRead(size_t offset, unsigned width) const;
  void ConfigWrite(size_t offset, unsigned width, uint32_t value);
  // The device's own view of its configuration space.
  ConfigSpace& config() { return config_; }
  const ConfigSpace& config() const { return config_; }

  BarKind barKind(int index) const { return bars_[index].kind; }
  uint64_t barSize(int index) const { return bars_[index].size; }
  // The address the BAR holds now (after sizing writes, the sizing pattern).
  uint64_t BarAddress(int index) const;
  bool MemorySpaceEnabled() const;
  bool vanished() const;
  // The VFs the SR-IOV capability switched on (0 while VF enable is clear
  // or without VF BARs), and the range {address, length} that VF BAR index
  // decodes now (nothing while it decodes none).
  unsigned EnabledVfs() const;
  std::optional<std::pair<uint64_t, uint64_t>> VfBarWindow(int index) const;

  // Adds a standard capability (id, then the next pointer, then body) at the
  // next free place from 0x40 upward, or at offset when it is not 0 (where a
  // device keeps a capability at a fixed place), and chains it from 0x34;
  // returns its offset. Throws std::length_error when it does not fit below
  // 0x100 and std::invalid_argument for an offset that is not a multiple of 4
  // or lies below the next free place.
  uint8_t AddCapability(uint8_t id, std::span<const uint8_t> body, size_t offset = 0);
  // Adds an extended capability (header, then body) of a 4,096-byte space at
  // the next free place from 0x100 upward, or at offset when it is not 0, and
  // chains it from the one added before; returns its offset. Throws
  // std::logic_error on a 256-byte space, std::length_error when it does not
  // fit and std::invalid_argument for an offset that is not a multiple of 4
  // or lies below the next free place.
  uint16_t AddExtendedCapability(uint16_t id, uint8_t version, std::span<const uint8_t> body,
                                 size_t offset = 0);

  void SetMultiFunction(bool multiFunction);

  // The function's message interrupts (messageinterrupts.h); nullptr when
  // its spec gave none. Configuration writes reach them before the model.
  MessageInterrupts* messageInterrupts() { return messages_.get(); }

 private:
  void SetUpBar(int index);

  Card* card_;
  uint8_t number_;
  std::array<Bar, 6> bars_;
  std::optional<VfBars> vfBars_;
  ConfigSpace config_;
  size_t nextCapability_ = config::kFirstCapability;
  uint8_t lastCapability_ = 0;
  size_t nextExtendedCapability_ = config::kFirstExtendedCapability;
  uint16_t lastExtendedCapability_ = 0;
  std::unique_ptr<MessageInterrupts> messages_;
};

class Card {
 public:
  // location: segment, bus and device of the card (its function is ignored).
  Card(Machine& machine, std::string name, PciAddress location, std::unique_ptr<DeviceModel> model);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  Machine& machine() const { return *machine_; }
  const std::string& name() const { return name_; }
  PciAddress location() const { return location_; }
  DeviceModel& model() const { return *model_; }
  // Slot power. A card without power does not answer: its functions read
  // all ones and ignore writes, as vanished ones do. When power comes back,
  // their configuration spaces are reset. The model hears of each change
  // (DeviceModel::PowerChanged).
  bool powered() const { return powered_; }
  void SetPowered(bool powered);
  template <typename Model>
  Model& model() const {
    return dynamic_cast<Model&>(*model_);
  }

  // The card's functions in the order they were added.
  const std::vector<std::shared_ptr<PciFunction>>& functions() const { return functions_; }
  // nullptr when the card has no such function.
  PciFunction* function(uint8_t number) const;

 private:
  // Functions come and go through the machine, which keeps sysfs and the
  // memory map in step.
  friend class Machine;
  std::shared_ptr<PciFunction> AddFunction(const PciFunctionSpec& spec);
  void RemoveFunction(uint8_t number);
  void UpdateMultiFunction();

  Machine* machine_;
  std::string name_;
  PciAddress location_;
  std::unique_ptr<DeviceModel> model_;
  std::vector<std::shared_ptr<PciFunction>> functions_;
  bool powered_ = true;
};

}  // namespace hwxsim
