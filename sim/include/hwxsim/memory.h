// Physical memory of a simulated machine and the register route.
//
// Mapping a physical range through /dev/mem gives one of three things:
// - inside a RAM region: a real pointer into the region's memory;
// - inside the memory-mapped configuration window: a read-only copy of the
//   configuration spaces there, taken when the mapping is made (writes
//   through it fault: configuration is written through sysfs);
// - anywhere else (BAR windows, or nothing at all): an address inside a large
//   reserved, inaccessible region of the process. Register accesses at such
//   addresses arrive through the register route (Global_HwxRegisterRoute) and
//   reach the device model whose memory BAR holds the physical address at the
//   time of the access (memory space enabled, function not vanished);
//   addresses that nothing decodes read all ones and drop writes.
// The top of low memory (0xA0000-0xFFFFF), where firmware leaves its tables,
// is RAM or nothing: a range there that is not in RAM cannot be mapped.
// An access inside the reserved region but outside every current mapping is a
// bug of the caller: it is reported on stderr and the process aborts.
// Accesses outside the reserved region pass through as plain volatile
// accesses (RAM regions, a test's own buffer).
//
// Devices reach RAM by DMA (bus-master accesses) at physical addresses, only
// while their function's command register has bus mastering on; a refused
// access is logged and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hwxsim/oplog.h"
#include "linux/host/hwxhost.h"

namespace hwxsim {

class Machine;
class PciFunction;

// What a device's bus-master access to memory came to.
enum class DmaResult {
  Done,
  BusMasterOff,  // the function's bus-master bit is clear (or it has no power)
  OutsideRam,    // the range is not inside one RAM region
};

class PhysicalMemory final : public HwxRegisterRoute {
 public:
  // Address space reserved per machine for mappings of device memory.
  static constexpr size_t kReservedBytes = size_t{8} << 30;
  static constexpr size_t kPageSize = 4096;

  explicit PhysicalMemory(Machine& machine);
  ~PhysicalMemory() override;
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // Adds zero-filled RAM at a page-aligned physical address (length rounded
  // up to whole pages) and returns its memory. Throws std::invalid_argument
  // when it is not aligned, empty, or overlaps another RAM region.
  std::span<uint8_t> AddRam(uint64_t physical, uint64_t length);
  // The RAM region holding [physical, physical + length), or an empty span.
  std::span<uint8_t> RamAt(uint64_t physical, uint64_t length) const;

  // The memory-mapped configuration window: 4,096 bytes per function from
  // base, at bus << 20 | device << 15 | function << 12, for buses 0-255 of
  // segment 0. Absent functions read all ones; the bytes past a 256-byte
  // configuration space read 0. Throws std::invalid_argument when base is
  // not aligned to the window's size or the window overlaps RAM.
  static constexpr uint64_t kConfigurationWindowBytes = uint64_t{1} << 28;
  void SetConfigurationWindow(uint64_t base);

  // mmap of /dev/mem at file offset physical: the address, or MAP_FAILED
  // with errno (EINVAL for bad arguments, a range only partly in RAM or in
  // the configuration window, or in 0xA0000-0xFFFFF and not in RAM; ENOMEM when the
  // reserved region is full; EPERM for a failing range).
  void* Map(size_t length, int protection, int flags, uint64_t physical);
  // Why any mapping of [physical, physical + length), through /dev/mem or
  // the kernel support driver, is refused: EPERM for a failing range, EINVAL
  // for low memory that is not RAM; 0 when nothing refuses it.
  int Refusal(uint64_t physical, uint64_t length) const;
  // Tells the model of the memory BAR that decodes physical now, if any,
  // that a program mapped it (through /dev/mem or the kernel support
  // driver).
  void ReportMapping(uint64_t physical);
  // Fault knob: every later mapping of a range that overlaps [physical,
  // physical + length) fails with EPERM, as /dev/mem refuses ranges the
  // kernel keeps to itself. ClearMappingFaults ends them all.
  void FailMappings(uint64_t physical, uint64_t length);
  void ClearMappingFaults() { failingRanges_.clear(); }
  // munmap of an address this memory handed out: true with *result set.
  // False when the address is not the machine's (the real host unmaps it).
  bool Unmap(void* address, size_t length, int* result);

  // The processor's access at a physical address, as a kernel driver makes
  // it: a memory BAR that decodes it now reaches its device model, RAM is
  // read and written, and anything else reads all ones and drops writes.
  uint32_t PhysicalRead(uint64_t physical, unsigned width);
  void PhysicalWrite(uint64_t physical, unsigned width, uint32_t value);

  // The processor's port I/O: an I/O BAR that decodes the port now (I/O
  // space enabled) reaches its model; other ports read all ones.
  uint32_t PortRead(uint16_t port, unsigned width);
  void PortWrite(uint16_t port, unsigned width, uint32_t value);

  // A device's DMA of data at a physical address of RAM on behalf of one of
  // its functions. A refused access is logged as "dma-read" or "dma-write"
  // (address = physical, width = bytes, value = the DmaResult, failed) and
  // leaves data and RAM untouched.
  DmaResult DmaRead(const PciFunction& function, uint64_t physical, std::span<uint8_t> data);
  DmaResult DmaWrite(const PciFunction& function, uint64_t physical, std::span<const uint8_t> data);

  // Forgets cached routes: called on every change of BARs, command
  // registers, functions, fault knobs or mappings.
  void Invalidate() { ++generation_; }

  // HwxRegisterRoute.
  uint32_t Read(const volatile void* address, unsigned width) override;
  void Write(volatile void* address, unsigned width, uint32_t value) override;
  // Device mappings lie in the reserved region, plain memory outside it.
  bool Serves(const volatile void* address, size_t length) const override;

 private:
  struct Mapping {
    uintptr_t base;
    size_t length;  // whole pages
    uint64_t physical;
    bool writable;
  };
  struct Ram {
    uint64_t physical;
    size_t length;
    uint8_t* memory;
  };
  // Where a physical address lands: a function's memory BAR.
  struct Owner {
    PciFunction* function = nullptr;
    int bar = -1;
    uint64_t start = 0;
    uint64_t size = 0;
  };

  uintptr_t Reserve(size_t length);
  // A read-only copy of the window's bytes [offset, offset + length).
  void* CopyConfigurationWindow(uint64_t offset, size_t length);
  // The physical address behind a reserved-region address; aborts when no
  // mapping holds the access.
  uint64_t PhysicalOf(uintptr_t address, unsigned width, bool write);
  // The BAR that decodes physical now, or an owner without a function.
  Owner OwnerOf(uint64_t physical);
  // Lists the memory windows that decode now and files them by chunk.
  void BuildRoutes();
  // The I/O BAR that decodes port now, or an owner without a function.
  Owner OwnerOfPort(uint16_t port) const;
  // Whether a function's DMA may reach [physical, physical + length): Done
  // with the RAM in *ram, or the refusal, logged as kind.
  DmaResult DmaTarget(const PciFunction& function, OperationKind kind, uint64_t physical,
                      size_t length, std::span<uint8_t>* ram);

  Machine* machine_;
  uint8_t* reserved_;
  std::map<uintptr_t, Mapping> mappings_;
  std::map<uint64_t, Ram> ram_;  // keyed by physical address
  // Pointers handed out into RAM, with the number of live mappings of each.
  std::map<uintptr_t, unsigned> ramMappings_;
  std::optional<uint64_t> configurationWindow_;
  // Ranges whose mappings fail, as {start, length}.
  std::vector<std::pair<uint64_t, uint64_t>> failingRanges_;
  // Copies of the window handed out, with their length in whole pages.
  std::map<uintptr_t, size_t> windowCopies_;

  uint64_t generation_ = 1;
  // The last mapping and owner hit, valid while their generation is current.
  uint64_t cachedMappingGeneration_ = 0;
  Mapping cachedMapping_{};
  uint64_t cachedOwnerGeneration_ = 0;
  Owner cachedOwner_;
  // The memory windows that decode, in the order that settles an overlap
  // (cards, their functions, BARs 0-5, a function's own BAR before its
  // virtual functions' of the same number), and for each 64 KiB chunk of
  // physical space the windows that touch it, in that order: a lookup costs
  // one hash probe and a few compares however many cards the machine has,
  // and an address no window decodes (a vanished card's) is as cheap.
  // A window over more than kMostChunks chunks (a huge BAR) is listed apart
  // instead, in the same order. Rebuilt at the first lookup of a new
  // generation.
  static constexpr unsigned kChunkShift = 16;
  static constexpr uint64_t kMostChunks = 4096;
  uint64_t routesGeneration_ = 0;
  std::vector<Owner> windows_;
  std::unordered_map<uint64_t, std::vector<uint32_t>> chunks_;
  std::vector<uint32_t> largeWindows_;
};

}  // namespace hwxsim
