// The 1G controllers' packet buffers and descriptor caches
// (hwxsim/tavimemories.h).
#include "hwxsim/tavimemories.h"

#include <any>
#include <array>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

constexpr uint64_t kFifoControl = 0x3100;
constexpr uint64_t kFifoData = 0x3110;
constexpr uint64_t kFifoPage = 0x3400;
constexpr uint64_t kFifoWindow = 0x10000;

constexpr uint32_t kLineAddress = 0x3FFF0;
constexpr unsigned kSelectShift = 19;
constexpr uint32_t kSelectBits = 0x3;
constexpr uint32_t kLoad = 1u << 30;
constexpr uint32_t kStore = 1u << 31;
constexpr uint32_t kWindowPageBits = 0xF;
constexpr uint32_t kCachePageBits = 0x3;
constexpr uint32_t kPageBytes = 0x1000;
// Four pages of 1024 dwords, and sixteen for the window below. These sizes match kCachePageBits
// and kWindowPageBits, so a masked page number cannot index past the end of its vector; change
// each pair together.
constexpr uint32_t kCacheDwords = 4 * 1024;
constexpr uint32_t kWindowDwords = 16 * 1024;

constexpr uint32_t kPagedWindow = 0x1;
constexpr uint32_t kBlock = 0x2;
constexpr uint32_t kCaches = 0x4;
constexpr std::array kMemoryGenerations = {
    TaviGenerationFlags{"T121", kPagedWindow | kCaches},
    TaviGenerationFlags{"T122", kBlock | kCaches},
    TaviGenerationFlags{"T123", kBlock | kCaches},
    TaviGenerationFlags{"t124", kBlock | kCaches},
    TaviGenerationFlags{"t125", kBlock | kCaches},
    TaviGenerationFlags{"t126", kBlock | kCaches},
    TaviGenerationFlags{"t127", kBlock | kCaches},
};

// A window of 4 KB onto the page its select register names.
constexpr TaviMemories::Paging kWindowPaging = {kFifoPage, kWindowPageBits, kFifoWindow};
// Indexed by the transmit flag: entry 0 is the receive cache, entry 1 the transmit cache.
constexpr TaviMemories::Paging kCachePaging[] = {{0x25FC, kCachePageBits, 0x6000},
                                                 {0x35FC, kCachePageBits, 0x7000}};

// The memory select takes the upper 32 bits so that equal addresses in different memories stay
// apart: memory 2, byte 0x1234 gives 0x200001234.
uint64_t BlockKey(uint32_t memory, uint32_t byte) { return uint64_t{memory} << 32 | byte; }

}  // namespace

TaviMemories::TaviMemories(TaviModel& model, uint8_t ports)
    : flags_(FlagsOf(kMemoryGenerations, model.generation())), ports_(ports) {
  for (Port& port : ports_) {
    // Only the paged window needs backing here; the caches below are allocated on every
    // generation, so CacheDword() works without looking at the flags.
    if ((flags_ & kPagedWindow) != 0) port.window.assign(kWindowDwords, 0);
    for (std::vector<uint32_t>& cache : port.caches) cache.assign(kCacheDwords, 0);
  }
}

// The handlers set up here keep references to the port's vectors and registers, so ports_ must not
// be resized afterwards.
void TaviMemories::Define(uint8_t index, RegisterFile& registers) {
  Port& port = ports_.at(index);
  port.registers = &registers;
  if ((flags_ & kBlock) != 0) DefineBlock(registers);
  if ((flags_ & kPagedWindow) != 0) DefinePaged(registers, kWindowPaging, port.window);
  if ((flags_ & kCaches) != 0)
    for (const bool transmit : {false, true})
      DefinePaged(registers, kCachePaging[transmit], port.caches[transmit]);
}

// Each port has its own control and data registers, but block_ and stuck_ belong to the whole
// object, so what one port stores another can load.
void TaviMemories::DefineBlock(RegisterFile& registers) {
  registers.Define({.offset = kFifoControl});
  for (uint64_t dword = 0; dword < 4; ++dword) registers.Define({.offset = kFifoData + 4 * dword});
  // The control write performs the whole transfer at once: a store takes the data registers as
  // they stand, and a load leaves the line in them for later reads.
  registers.OnWrite(kFifoControl, [this, &registers](uint64_t, uint32_t, uint32_t written) {
    const uint32_t memory = (written >> kSelectShift) & kSelectBits;
    const uint32_t line = written & kLineAddress;
    for (uint32_t dword = 0; dword < 4; ++dword) {
      const uint64_t key = BlockKey(memory, line + 4 * dword);
      // The load comes before the store, so with both bits set the data registers are overwritten
      // first and the line's own contents are written back.
      if ((written & kLoad) != 0) registers.Poke(kFifoData + 4 * dword, BlockDword(memory, line + 4 * dword));
      if ((written & kStore) == 0) continue;
      uint32_t stored = registers.Peek(kFifoData + 4 * dword);
      // Stuck bits act on stores only, so a dword stored earlier loads unchanged until it is
      // stored again. With mask 0xFF and levels 0x0F, storing 0x12345678 keeps 0x1234560F.
      if (stuck_ && stuck_->key == key)
        stored = (stored & ~stuck_->mask) | (stuck_->levels & stuck_->mask);
      block_[key] = stored;
    }
  });
}

void TaviMemories::DefinePaged(RegisterFile& registers, Paging paging,
                               std::vector<uint32_t>& memory) {
  registers.Define({.offset = paging.page});
  // The page register is looked at on every access, so a page change takes effect at once. With
  // page 3 selected, offset 0x10008 of the packet window is dword 3 * 1024 + 2 = 3074.
  const auto dwordOf = [&registers, paging](uint64_t offset) {
    return (registers.Peek(paging.page) & paging.pageBits) * (kPageBytes / 4) +
           static_cast<uint32_t>((offset - paging.window) / 4);
  };
  for (uint64_t offset = paging.window; offset < paging.window + kPageBytes; offset += 4) {
    registers.Define({.offset = offset});
    // The window's registers hold only the last value seen at their offset, perhaps from another
    // page, so the selected page's dword is put in before the read is answered.
    registers.OnRead(offset, [&memory, &registers, dwordOf](uint64_t at) {
      registers.Poke(at, memory[dwordOf(at)]);
    });
    // Takes the value back from the register rather than from the handler's argument, so the
    // memory gets what the register actually kept.
    registers.OnWrite(offset, [&memory, &registers, dwordOf](uint64_t at, uint32_t, uint32_t) {
      memory[dwordOf(at)] = registers.Peek(at);
    });
  }
}

// A dword never stored reads as zero, and looking it up adds no entry to the map.
uint32_t TaviMemories::BlockDword(uint32_t memory, uint32_t byte) const {
  const auto found = block_.find(BlockKey(memory, byte));
  return found == block_.end() ? 0 : found->second;
}

// On the T121 this addresses the full 64 KB directly, whatever page is selected, and throws beyond
// it. Elsewhere it peeks at the port's own window registers, so Define() must have run for the
// port.
uint32_t TaviMemories::WindowDword(uint8_t index, uint32_t byte) const {
  const Port& port = ports_.at(index);
  if ((flags_ & kPagedWindow) == 0) return port.registers->Peek(kFifoWindow + byte);
  return port.window.at(byte / 4);
}

// Only one dword can be stuck at a time: a new call replaces the last, and a zero mask removes it.
// Levels outside the mask have no effect.
void TaviMemories::StickBits(uint32_t memory, uint32_t byte, uint32_t mask, uint32_t levels) {
  if (mask == 0)
    stuck_.reset();
  else
    stuck_ = Stuck{BlockKey(memory, byte), mask, levels};
}

// Gives the dword itself, past the page register; a change made through the reference shows in the
// window at its next read. A dword of 4096 or more throws.
uint32_t& TaviMemories::CacheDword(uint8_t port, bool transmit, uint32_t dword) {
  return ports_.at(port).caches[transmit].at(dword);
}

namespace {

using machinefile::Entry;

// "packet_memory_stuck_bits": {"memory" (the block's select, 0-3; 0),
// "byte" (a dword's, a multiple of 4), "mask", "levels" (0)}: on the block
// generations the block's dword; before them the direct window's (the
// register's stuck bits; "memory" unused); T121's paged window has none.
FaultAction ReadStuckBits(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"memory", "byte", "mask", "levels"});
  const auto& config = std::any_cast<const TaviConfig&>(card.settings);
  const uint32_t flags = FlagsOf(kMemoryGenerations, *FindTaviGeneration(config.device));
  if ((flags & kPagedWindow) != 0) fault.Fail("a T121's packet memory has no such knob");
  const bool block = (flags & kBlock) != 0;
  const auto memory = static_cast<uint32_t>(fault.NumberOr("memory", 0, kSelectBits));
  // The limit is the last dword of the memory concerned: 0x3FFF0 | 0xC = 0x3FFFC in the block,
  // 0x10000 - 4 = 0xFFFC in the direct window.
  const auto byte = static_cast<uint32_t>(
      fault.Field("byte").Number(block ? kLineAddress | 0xC : kFifoWindow - 4));
  if (byte % 4 != 0) fault.Field("byte").Fail("a dword's byte is a multiple of 4");
  const auto mask = static_cast<uint32_t>(fault.Field("mask").Number(UINT32_MAX));
  const auto levels = static_cast<uint32_t>(fault.NumberOr("levels", 0, UINT32_MAX));
  // The kind of memory was settled while reading, so the action only picks between the card-wide
  // block and the direct window's register at 0x10000 + byte.
  return [block, memory, byte, mask, levels](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    if (block)
      model.memories().StickBits(memory, byte, mask, levels);
    else
      model.SetStuckBits({.offset = kFifoWindow + byte, .mask = mask, .value = levels});
  };
}

using MemoryFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kMemoryFaults = {MemoryFault{"packet_memory_stuck_bits", &ReadStuckBits}};

}  // namespace

FaultAction ReadTaviMemoryFault(const Entry& fault, std::string_view name,
                                const CardDescription& card) {
  return machinefile::ReadFault(kMemoryFaults, fault, name, card);
}

}  // namespace hwxsim
