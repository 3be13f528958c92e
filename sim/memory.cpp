/*
 * Simulates a machine's physical address space: RAM, the PCI configuration window, and the device
 * registers behind memory and port BARs. Map returns real memory for RAM and a snapshot for the
 * configuration window, but for registers it returns addresses in a reserved range that cannot be
 * accessed directly. Read and Write recognise that range, translate the address back to a physical
 * one, find the BAR that decodes it and call the card's model. Cached translations and routes
 * count only while their recorded generation equals generation_. Devices reach RAM through the DMA
 * methods, which use physical addresses and no mappings.
 */
#include "hwxsim/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "hwxsim/devicemodel.h"
#include "hwxsim/firmware.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/width.h"

namespace hwxsim {
namespace {

constexpr size_t kPage = PhysicalMemory::kPageSize;

// The mask works only for a page size that is a power of two. One byte becomes a whole page, and
// zero stays zero.
size_t RoundUpToPages(uint64_t length) { return (length + kPage - 1) & ~uint64_t{kPage - 1}; }

// A register access has no way to return an error, so a bad one ends the process at the call that
// made it.
[[noreturn]] void RefuseAccess(uintptr_t address, unsigned width, const char* problem) {
  std::fprintf(stderr,
               "hwxsim: refused register access of %u bytes at address 0x%" PRIxPTR ": %s\n", width,
               address, problem);
  std::abort();
}

// A DMA copy between RAM and a device's own buffer, which never overlap:
// memcpy (std::copy would move them as possibly overlapping ranges, which
// the sanitizer build does a byte at a time).
void CopyBytes(std::span<uint8_t> to, std::span<const uint8_t> from) {
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!from.empty()) std::memcpy(to.data(), from.data(), from.size());
}

void CheckWidth(uintptr_t address, unsigned width) {
  if (width != 1 && width != 2 && width != 4) RefuseAccess(address, width, "bad access width");
}

// Reports failure the way mmap does, through errno and MAP_FAILED, so that callers can return it
// in one expression.
void* Fail(int error) {
  errno = error;
  return MAP_FAILED;
}

bool IsMemoryBar(BarKind kind) { return kind == BarKind::Memory32 || kind == BarKind::Memory64; }

// Whether the device side of a function may master the bus now.
bool MastersTheBus(const PciFunction& function) {
  return function.card().powered() &&
         (function.config().Read(config::kCommand, 2) & config::kCommandBusMaster) != 0;
}

// The ranges are half-open, so ones that merely touch do not overlap: 0x1000 bytes at 0x1000 and a
// range starting at 0x2000 are separate. Neither sum may wrap.
bool Overlaps(uint64_t start, uint64_t length, uint64_t otherStart, uint64_t otherLength) {
  return start < otherStart + otherLength && otherStart < start + length;
}

}  // namespace

PhysicalMemory::PhysicalMemory(Machine& machine) : machine_(&machine) {
  // PROT_NONE makes a direct dereference of a register address fault instead of bypassing the
  // models. The range provides addresses only, so no memory or swap needs to stand behind it.
  void* reserved = ::mmap(nullptr, kReservedBytes, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED)
    throw std::runtime_error("cannot reserve address space for the simulated machine");
  reserved_ = static_cast<uint8_t*>(reserved);
}

// Releases the register range, the RAM and any window copies still mapped. Spans from AddRam and
// pointers from Map dangle after this.
PhysicalMemory::~PhysicalMemory() {
  ::munmap(reserved_, kReservedBytes);
  for (const auto& [physical, ram] : ram_) ::munmap(ram.memory, ram.length);
  for (const auto& [address, length] : windowCopies_)
    ::munmap(reinterpret_cast<void*>(address), length);
}

// The region is rounded up to whole pages, and the returned span covers them, so it can be longer
// than the length asked for. Its bytes start as zero, as anonymous mappings do.
std::span<uint8_t> PhysicalMemory::AddRam(uint64_t physical, uint64_t length) {
  // The last test catches a range that wraps past the top of the 64-bit address space.
  if (physical % kPage != 0 || length == 0 || physical + length < physical)
    throw std::invalid_argument("RAM must be a non-empty range at a page-aligned address");
  const size_t pages = RoundUpToPages(length);
  for (const auto& [start, ram] : ram_)
    if (Overlaps(physical, pages, start, ram.length))
      throw std::invalid_argument("RAM regions overlap");
  // SetConfigurationWindow makes the same check from its side, so RAM and the window stay apart
  // whichever is set up first.
  if (configurationWindow_ &&
      Overlaps(physical, pages, *configurationWindow_, kConfigurationWindowBytes))
    throw std::invalid_argument("RAM overlaps the configuration window");
  void* memory = ::mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot allocate simulated RAM");
  ram_[physical] = Ram{physical, pages, static_cast<uint8_t*>(memory)};
  return {static_cast<uint8_t*>(memory), pages};
}

// The range must fit inside one region; one that runs from a region into its neighbour gives an
// empty span. A zero length does so too, so callers that test for empty cannot tell it from a
// miss.
std::span<uint8_t> PhysicalMemory::RamAt(uint64_t physical, uint64_t length) const {
  // upper_bound finds the first region that starts after the address, so the one before it is the
  // only region that can contain it.
  auto region = ram_.upper_bound(physical);
  if (region == ram_.begin()) return {};
  const Ram& ram = (--region)->second;
  const uint64_t offset = physical - ram.physical;
  // Comparing with the space that remains avoids a sum that could overflow. In a region of 0x2000
  // bytes, offset 0x1000 leaves room for 0x1000 bytes and no more.
  if (offset >= ram.length || length > ram.length - offset) return {};
  return {ram.memory + offset, static_cast<size_t>(length)};
}

// Setting a new base replaces the old one. Copies already handed out by Map keep their contents.
void PhysicalMemory::SetConfigurationWindow(uint64_t base) {
  if (base % kConfigurationWindowBytes != 0 || base + kConfigurationWindowBytes < base)
    throw std::invalid_argument("the configuration window must be aligned to its size");
  for (const auto& [start, ram] : ram_)
    if (Overlaps(base, kConfigurationWindowBytes, start, ram.length))
      throw std::invalid_argument("the configuration window overlaps RAM");
  configurationWindow_ = base;
}

// The result is a read-only snapshot: later changes to a function's configuration space do not
// show in it, and a write to it faults.
void* PhysicalMemory::CopyConfigurationWindow(uint64_t offset, size_t length) {
  const size_t pages = RoundUpToPages(length);
  void* copy = ::mmap(nullptr, pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return Fail(ENOMEM);
  auto* bytes = static_cast<uint8_t*>(copy);
  // Works in whole 4-byte registers. When the length is no multiple of 4, the last one runs past
  // it but stays within the rounded-up pages.
  for (size_t at = 0; at < length; at += 4) {
    const uint64_t place = offset + at;
    // Each function owns 4 KiB of the window. Offset 0x108004 gives bus 1, device 1, function 0,
    // and register offset 4.
    const PciAddress address{0, static_cast<uint8_t>(place >> 20),
                             static_cast<uint8_t>(place >> 15 & 0x1F),
                             static_cast<uint8_t>(place >> 12 & 0x7)};
    const size_t registerOffset = place & 0xFFF;
    const PciFunction* function = machine_->FindFunction(address);
    uint32_t value = AllOnes(4);
    // An absent function reads as all ones, as on a real PCI bus. A function that exists but has a
    // smaller configuration space reads as zero beyond its end.
    if (function != nullptr)
      value = registerOffset < function->configSize() ? function->ConfigRead(registerOffset, 4) : 0;
    std::memcpy(bytes + at, &value, sizeof value);
  }
  ::mprotect(copy, pages, PROT_READ);
  // The page count is kept because Unmap and the destructor need it to release the copy.
  windowCopies_[reinterpret_cast<uintptr_t>(copy)] = pages;
  return copy;
}

// Affects later calls of Map only; mappings that already exist keep working.
void PhysicalMemory::FailMappings(uint64_t physical, uint64_t length) {
  failingRanges_.emplace_back(physical, length);
}

// Returns the errno value that Map should fail with, or 0 to go on. The failing ranges come first,
// so they win with EPERM even in low memory.
int PhysicalMemory::Refusal(uint64_t physical, uint64_t length) const {
  for (const auto& [start, failing] : failingRanges_)
    if (Overlaps(physical, length, start, failing)) return EPERM;
  // Low memory, where firmware leaves its tables, is RAM or nothing.
  if (Overlaps(physical, length, kLowMemory, kLowMemoryBytes) && RamAt(physical, length).empty())
    return EINVAL;
  return 0;
}

// Tries the configuration window, then RAM, and treats what remains as device registers. The
// protection matters only for registers: RAM is returned readable and writable, and window copies
// read-only.
void* PhysicalMemory::Map(size_t length, int protection, int flags, uint64_t physical) {
  if (length == 0 || physical % kPage != 0 || physical + length < physical ||
      (flags & MAP_FIXED) != 0 || (flags & (MAP_SHARED | MAP_PRIVATE)) == 0)
    return Fail(EINVAL);
  if (const int error = Refusal(physical, length); error != 0) return Fail(error);
  if (configurationWindow_ &&
      Overlaps(physical, length, *configurationWindow_, kConfigurationWindowBytes)) {
    const uint64_t offset = physical - *configurationWindow_;
    // A mapping must lie wholly inside the window; one that straddles either edge is refused.
    if (physical < *configurationWindow_ || offset + length > kConfigurationWindowBytes)
      return Fail(EINVAL);
    return CopyConfigurationWindow(offset, length);
  }
  if (const std::span<uint8_t> ram = RamAt(physical, length); !ram.empty()) {
    // RAM is returned in place, so mapping the same address twice gives the same pointer. The
    // count lets each of those mappings be unmapped once.
    ++ramMappings_[reinterpret_cast<uintptr_t>(ram.data())];
    return ram.data();
  }
  // RAM that holds the whole range was returned above, so an overlap here means the range is
  // partly RAM.
  for (const auto& [start, ram] : ram_)
    if (Overlaps(physical, length, start, ram.length)) return Fail(EINVAL);
  const size_t pages = RoundUpToPages(length);
  const uintptr_t base = Reserve(pages);
  if (base == 0) return Fail(ENOMEM);
  mappings_[base] = Mapping{base, pages, physical, (protection & PROT_WRITE) != 0};
  Invalidate();
  // Comes after the mapping is stored, so the model hears only of mappings that succeeded.
  ReportMapping(physical);
  return reinterpret_cast<void*>(base);
}

// Expects a length in whole pages and returns 0 when no gap is large enough. Relies on mappings_
// being ordered by base.
uintptr_t PhysicalMemory::Reserve(size_t length) {
  // First fit, with an unmapped guard page around every mapping so that an
  // access running off the end of one mapping is refused.
  const uintptr_t end = reinterpret_cast<uintptr_t>(reserved_) + kReservedBytes;
  // The first candidate leaves one page free at the start. If a two-page mapping sits there, the
  // next candidate is three pages further on: its two pages and a guard.
  uintptr_t candidate = reinterpret_cast<uintptr_t>(reserved_) + kPage;
  for (const auto& [base, mapping] : mappings_) {
    if (candidate + length + kPage <= base) return candidate;
    candidate = base + mapping.length + kPage;
  }
  return candidate + length <= end ? candidate : 0;
}

// Returns false when the address did not come from Map, leaving it to the caller. True means the
// call was handled, with *result as munmap would return it.
bool PhysicalMemory::Unmap(void* address, size_t length, int* result) {
  const uintptr_t where = reinterpret_cast<uintptr_t>(address);
  // An address below the range wraps to a huge unsigned value, so one comparison tests both ends.
  if (where - reinterpret_cast<uintptr_t>(reserved_) < kReservedBytes) {
    const auto mapping = mappings_.find(where);
    // Only the start of a mapping is accepted, and the whole mapping goes whatever non-zero length
    // is given.
    if (mapping == mappings_.end() || length == 0) {
      errno = EINVAL;
      *result = -1;
      return true;
    }
    mappings_.erase(mapping);
    // PhysicalOf may have cached the mapping just erased, and would otherwise go on translating
    // its addresses.
    Invalidate();
    *result = 0;
    return true;
  }
  if (const auto copy = windowCopies_.find(where); copy != windowCopies_.end()) {
    ::munmap(address, copy->second);
    windowCopies_.erase(copy);
    *result = 0;
    return true;
  }
  const auto ram = ramMappings_.find(where);
  if (ram == ramMappings_.end()) return false;
  // Only the count drops; the RAM itself stays until the destructor, since devices and other
  // mappings still use it.
  if (--ram->second == 0) ramMappings_.erase(ram);
  *result = 0;
  return true;
}

// Translates a register address to a physical one, and aborts if the access is not wholly inside
// one mapping. Successive accesses tend to hit the same mapping, so the last one is kept.
uint64_t PhysicalMemory::PhysicalOf(uintptr_t address, unsigned width, bool write) {
  if (cachedMappingGeneration_ != generation_ || address < cachedMapping_.base ||
      address + width > cachedMapping_.base + cachedMapping_.length) {
    auto mapping = mappings_.upper_bound(address);
    if (mapping == mappings_.begin())
      RefuseAccess(address, width, "not inside any mapping of the simulated machine");
    --mapping;
    if (address + width > mapping->second.base + mapping->second.length)
      RefuseAccess(address, width, "not inside any mapping of the simulated machine");
    cachedMapping_ = mapping->second;
    cachedMappingGeneration_ = generation_;
  }
  // Tested outside the lookup because an earlier read may have cached a mapping that is not
  // writable.
  if (write && !cachedMapping_.writable)
    RefuseAccess(address, width, "write through a mapping without PROT_WRITE");
  return cachedMapping_.physical + (address - cachedMapping_.base);
}

// Lists the windows by card, function and BAR, then indexes them by address chunk. A position in
// windows_ doubles as its priority: where windows overlap, OwnerOf picks the lowest index.
void PhysicalMemory::BuildRoutes() {
  windows_.clear();
  chunks_.clear();
  largeWindows_.clear();
  for (const auto& card : machine_->cards()) {
    for (const auto& function : card->functions()) {
      if (function->vanished()) continue;
      for (int bar = 0; bar < 6; ++bar) {
        if (function->MemorySpaceEnabled() && IsMemoryBar(function->barKind(bar)) &&
            function->barSize(bar) != 0)
          windows_.push_back(
              Owner{function.get(), bar, function->BarAddress(bar), function->barSize(bar)});
        const std::optional<std::pair<uint64_t, uint64_t>> vf = function->VfBarWindow(bar);
        // Adding kFirstVfBar to the number lets a model tell an access to a virtual function's
        // window from one to an ordinary BAR.
        if (vf && vf->second != 0)
          windows_.push_back(Owner{function.get(), kFirstVfBar + bar, vf->first, vf->second});
      }
    }
  }
  for (uint32_t index = 0; index < windows_.size(); ++index) {
    const Owner& window = windows_[index];
    const uint64_t first = window.start >> kChunkShift;
    // The chunk of the window's last byte, capped at the top of the address space. A start of
    // 0xFFFFFFFFFFFFF000 with size 0x2000 ends at UINT64_MAX instead of wrapping to a low address.
    const uint64_t last =
        (window.start + std::min(window.size - 1, UINT64_MAX - window.start)) >> kChunkShift;
    // A window over more than kMostChunks chunks would fill the index with entries, so it goes
    // into a short list that each lookup scans.
    if (last - first >= kMostChunks) {
      largeWindows_.push_back(index);
      continue;
    }
    // A window that crosses a chunk boundary is listed under every chunk it touches, so a lookup
    // needs to consult only one.
    for (uint64_t chunk = first; chunk <= last; ++chunk) chunks_[chunk].push_back(index);
  }
  routesGeneration_ = generation_;
}

// Returns an Owner with a null function when nothing decodes the address. Such misses are not
// cached.
PhysicalMemory::Owner PhysicalMemory::OwnerOf(uint64_t physical) {
  if (cachedOwnerGeneration_ == generation_ && physical - cachedOwner_.start < cachedOwner_.size)
    return cachedOwner_;
  if (routesGeneration_ != generation_) BuildRoutes();
  const auto decodes = [&](uint32_t index) {
    // An address below the window wraps to a huge value and fails the same comparison.
    return physical - windows_[index].start < windows_[index].size;
  };
  // The first window in order among the chunk's and the large ones.
  std::optional<uint32_t> found;
  if (const auto chunk = chunks_.find(physical >> kChunkShift); chunk != chunks_.end()) {
    const auto hit = std::ranges::find_if(chunk->second, decodes);
    if (hit != chunk->second.end()) found = *hit;
  }
  const auto large = std::ranges::find_if(largeWindows_, decodes);
  // The smaller index wins, so keeping large windows apart does not change which of two
  // overlapping windows answers.
  if (large != largeWindows_.end() && (!found || *large < *found)) found = *large;
  if (!found) return Owner{};
  cachedOwner_ = windows_[*found];
  cachedOwnerGeneration_ = generation_;
  return cachedOwner_;
}

void PhysicalMemory::ReportMapping(uint64_t physical) {
  // Only the owner of the first address is told, even if the mapping extends over further windows.
  const Owner owner = OwnerOf(physical);
  if (owner.function != nullptr)
    owner.function->card().model().RegistersMapped(owner.function->number(), owner.bar);
}

// RAM answers first, then the device that decodes the address. With neither, the read gives all
// ones.
uint32_t PhysicalMemory::PhysicalRead(uint64_t physical, unsigned width) {
  if (const std::span<uint8_t> ram = RamAt(physical, width); !ram.empty()) {
    // Starts at zero so that a read of 1 or 2 bytes leaves the upper bytes clear. The width may be
    // at most 4, the size of value.
    uint32_t value = 0;
    std::memcpy(&value, ram.data(), width);
    return value;
  }
  const Owner owner = OwnerOf(physical);
  if (owner.function == nullptr) return AllOnes(width);
  return owner.function->card().model().HandleRead(*owner.function, owner.bar,
                                                   physical - owner.start, width);
}

void PhysicalMemory::PhysicalWrite(uint64_t physical, unsigned width, uint32_t value) {
  if (const std::span<uint8_t> ram = RamAt(physical, width); !ram.empty()) {
    std::memcpy(ram.data(), &value, width);
    return;
  }
  const Owner owner = OwnerOf(physical);
  // A write that nothing decodes is dropped without an error, matching the all-ones read.
  if (owner.function == nullptr) return;
  owner.function->card().model().HandleWrite(*owner.function, owner.bar, physical - owner.start,
                                             width, value);
}

// Searches the functions afresh on each call, so a change to a BAR or to the command register
// takes effect at once.
PhysicalMemory::Owner PhysicalMemory::OwnerOfPort(uint16_t port) const {
  for (const auto& card : machine_->cards()) {
    for (const auto& function : card->functions()) {
      if (function->vanished() ||
          (function->ConfigRead(config::kCommand, 2) & config::kCommandIoSpace) == 0)
        continue;
      for (int bar = 0; bar < 6; ++bar) {
        if (function->barKind(bar) != BarKind::Io) continue;
        const uint64_t start = function->BarAddress(bar);
        // The port widens to 64 bits, so one below the start wraps and fails. Only the first port
        // of an access decides its owner.
        if (port - start < function->barSize(bar))
          return Owner{function.get(), bar, start, function->barSize(bar)};
      }
    }
  }
  return Owner{};
}

uint32_t PhysicalMemory::PortRead(uint16_t port, unsigned width) {
  const Owner owner = OwnerOfPort(port);
  if (owner.function == nullptr) return AllOnes(width);
  return owner.function->card().model().HandleRead(*owner.function, owner.bar, port - owner.start,
                                                   width);
}

void PhysicalMemory::PortWrite(uint16_t port, unsigned width, uint32_t value) {
  const Owner owner = OwnerOfPort(port);
  if (owner.function == nullptr) return;
  owner.function->card().model().HandleWrite(*owner.function, owner.bar, port - owner.start, width,
                                             value);
}

// Sets *ram and returns Done only when the whole range lies in one RAM region. Failures are
// recorded in the card's model with the result code as the value; successes are not recorded here.
DmaResult PhysicalMemory::DmaTarget(const PciFunction& function, OperationKind kind,
                                    uint64_t physical, size_t length, std::span<uint8_t>* ram) {
  DmaResult result = DmaResult::BusMasterOff;
  if (MastersTheBus(function)) {
    *ram = RamAt(physical, length);
    // Comparing sizes instead of testing for empty makes a transfer of zero bytes succeed.
    if (ram->size() == length) return DmaResult::Done;
    result = DmaResult::OutsideRam;
  }
  function.card().model().Record(kind, function.number(), physical, static_cast<uint64_t>(result),
                                 static_cast<unsigned>(length), true);
  return result;
}

// The direction is the device's: it reads RAM into its own buffer. On failure the buffer is left
// as it was.
DmaResult PhysicalMemory::DmaRead(const PciFunction& function, uint64_t physical,
                                  std::span<uint8_t> data) {
  std::span<uint8_t> ram;
  const DmaResult result = DmaTarget(function, "dma-read", physical, data.size(), &ram);
  if (result == DmaResult::Done) CopyBytes(data, ram);
  return result;
}

// The device writes its data into RAM. Nothing is copied unless all of it fits.
DmaResult PhysicalMemory::DmaWrite(const PciFunction& function, uint64_t physical,
                                   std::span<const uint8_t> data) {
  std::span<uint8_t> ram;
  const DmaResult result = DmaTarget(function, "dma-write", physical, data.size(), &ram);
  if (result == DmaResult::Done) CopyBytes(ram, data);
  return result;
}

// True only for addresses in the reserved register range; RAM and window copies lie outside it.
// The length is compared with what remains of the range, so no sum can overflow.
bool PhysicalMemory::Serves(const volatile void* address, size_t length) const {
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(reserved_);
  return offset < kReservedBytes && length <= kReservedBytes - offset;
}

uint32_t PhysicalMemory::Read(const volatile void* address, unsigned width) {
  const uintptr_t where = reinterpret_cast<uintptr_t>(address);
  CheckWidth(where, width);
  // Outside the reserved range the pointer is ordinary memory, such as RAM or a window copy from
  // Map, and is read directly. The volatile type keeps it one access of the requested width.
  if (where - reinterpret_cast<uintptr_t>(reserved_) >= kReservedBytes) {
    switch (width) {
      case 1:
        return *static_cast<const volatile uint8_t*>(address);
      case 2:
        return *static_cast<const volatile uint16_t*>(address);
      default:
        return *static_cast<const volatile uint32_t*>(address);
    }
  }
  const uint64_t physical = PhysicalOf(where, width, false);
  // No RAM lookup is needed as in PhysicalRead, because Map gives RAM out as direct pointers.
  const Owner owner = OwnerOf(physical);
  if (owner.function == nullptr) return AllOnes(width);
  return owner.function->card().model().HandleRead(*owner.function, owner.bar,
                                                   physical - owner.start, width);
}

void PhysicalMemory::Write(volatile void* address, unsigned width, uint32_t value) {
  const uintptr_t where = reinterpret_cast<uintptr_t>(address);
  CheckWidth(where, width);
  if (where - reinterpret_cast<uintptr_t>(reserved_) >= kReservedBytes) {
    switch (width) {
      case 1:
        *static_cast<volatile uint8_t*>(address) = static_cast<uint8_t>(value);
        return;
      case 2:
        *static_cast<volatile uint16_t*>(address) = static_cast<uint16_t>(value);
        return;
      default:
        *static_cast<volatile uint32_t*>(address) = value;
        return;
    }
  }
  // Passing true makes PhysicalOf refuse a mapping made without PROT_WRITE, before any model sees
  // the write.
  const uint64_t physical = PhysicalOf(where, width, true);
  const Owner owner = OwnerOf(physical);
  if (owner.function == nullptr) return;
  owner.function->card().model().HandleWrite(*owner.function, owner.bar, physical - owner.start,
                                             width, value);
}

}  // namespace hwxsim
