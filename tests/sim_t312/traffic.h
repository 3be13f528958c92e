// Test side of the simulated T312's data path: a machine with two cards
// ("nic0" at 0000:03:00, "nic1" at 0000:04:00, a module in every cage) and
// RAM for rings and buffers, and a driver of one port that programs its rings
// in RAM the way the family's ring code does (registers through the port's
// BAR, descriptors written and read in RAM).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace traffic {

constexpr uint64_t kRamBase = 0x10000000;
constexpr uint64_t kRamBytes = 32 << 20;

using Descriptor = std::array<uint32_t, 4>;  // dwords

// A frame from destination to source address, the EtherType and a payload
// that differs from byte to byte.
std::vector<uint8_t> MakeFrame(std::array<uint8_t, 6> destination, size_t bytes,
                               uint16_t type = 0x0800, uint8_t seed = 1);
constexpr std::array<uint8_t, 6> kPort0Mac = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
constexpr std::array<uint8_t, 6> kPort1Mac = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x11};
constexpr std::array<uint8_t, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Bump allocation of 4 KiB-aligned blocks in the machine's RAM.
class Ram {
 public:
  explicit Ram(hwxsim::Machine& machine) : bytes_(machine.AddRam(kRamBase, kRamBytes)) {}
  // The machine's region at kRamBase (from a machine file).
  explicit Ram(std::span<uint8_t> region) : bytes_(region) {}
  uint64_t Allocate(size_t bytes);
  uint8_t* At(uint64_t physical) { return bytes_.data() + (physical - kRamBase); }
  uint32_t Dword(uint64_t physical);
  void SetDword(uint64_t physical, uint32_t value);

 private:
  std::span<uint8_t> bytes_;
  uint64_t next_ = kRamBase;
};

struct SendOptions {
  bool advanced = false;
  std::optional<uint16_t> vlan = std::nullopt;  // legacy: insert this tag
  bool stamp = false;                           // advanced: ask for a time stamp
  size_t buffers = 1;                           // split the frame over this many descriptors
  // Advanced: a context descriptor posted before the data, and bits ORed
  // into the first data descriptor's dwords 2 and 3 (its offloads).
  std::optional<std::array<uint32_t, 4>> context = std::nullopt;
  uint32_t command = 0;
  uint32_t options = 0;
};

struct Received {
  std::vector<uint8_t> bytes;
  uint32_t status = 0;  // of the last descriptor: done, end of packet, VLAN present
  uint32_t errors = 0;
  uint16_t vlan = 0;
  unsigned descriptors = 0;
  std::array<uint32_t, 4> last{};  // the last descriptor as written back
};

class PortDriver {
 public:
  PortDriver(hwxsim::Machine& machine, hwxsim::PciFunction& function, Ram& ram);

  uint32_t Read(uint64_t offset) const;
  void Write(uint64_t offset, uint32_t value) const;
  void Set(uint64_t offset, uint32_t bits) const { Write(offset, Read(offset) | bits); }
  void Clear(uint64_t offset, uint32_t bits) const { Write(offset, Read(offset) & ~bits); }

  // Descriptors in memory are the bitwise complement of their true form.
  void SetComplemented(bool complemented) { complemented_ = complemented; }

  // A ring of count descriptors, programmed and enabled with transmit DMA.
  void StartTx(unsigned queue, uint32_t count = 16);
  // The head write-back word's address, after turning it on.
  uint64_t EnableHeadWriteBack(unsigned queue);
  // A ring with a buffer per descriptor, tail = count - 1, receive enabled.
  void StartRx(unsigned queue, uint32_t count = 16, bool advanced = false, uint32_t bufferKiB = 2);
  // Posts the frame and writes the tail; returns the first descriptor's index.
  uint32_t Send(unsigned queue, std::span<const uint8_t> frame, const SendOptions& options = {});
  Descriptor TxDescriptor(unsigned queue, uint32_t index);
  Descriptor RxDescriptor(unsigned queue, uint32_t index);
  // The frames the host got on a queue since the last call; their descriptors
  // are handed back (the tail follows).
  std::vector<Received> Take(unsigned queue);

 private:
  struct Ring {
    uint64_t base = 0;
    uint32_t count = 0;
    uint32_t next = 0;  // transmit: next to post; receive: next to read
    bool advanced = false;
    std::vector<uint64_t> buffers = {};
  };
  void SetDefaults();
  Descriptor Load(uint64_t address);
  void Store(uint64_t address, const Descriptor& descriptor);

  hwxsim::Machine* machine_;
  hwxsim::PciFunction* function_;
  Ram* ram_;
  bool complemented_ = false;
  std::array<std::optional<Ring>, hwxsim::t312::kQueues> tx_;
  std::array<std::optional<Ring>, hwxsim::t312::kQueues> rx_;
};

// A machine with cards of one configuration (a module in each cage of the
// role is added); each port's receive address 0 holds kPort0Mac or kPort1Mac.
class Bench {
 public:
  explicit Bench(hwxsim::T312Config config = {}, size_t cards = 2);
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  hwxsim::T312Model& card(size_t index) { return *models_.at(index); }
  PortDriver& port(size_t card, uint8_t number) { return drivers_.at(2 * card + number); }
  void Advance(uint64_t nanoseconds) { machine.clock().Advance(nanoseconds); }
  // Time enough for any link to come up and any frame to arrive.
  void Settle() { Advance(50000000); }
  std::vector<hwxsim::Operation> Log(hwxsim::OperationKind kind) {
    return machine.log().Select(kind);
  }

  hwxsim::Machine machine;
  Ram ram{machine};

 private:
  std::vector<hwxsim::T312Model*> models_;
  std::vector<PortDriver> drivers_;
};

}  // namespace traffic
