// The 1G controllers' packet buffers and descriptor caches
// (hwxsim/tavimemories.h).
#include "hwxsim/tavimemories.h"

#include <array>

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
constexpr TaviMemories::Paging kCachePaging[] = {{0x25FC, kCachePageBits, 0x6000},
                                                 {0x35FC, kCachePageBits, 0x7000}};

uint64_t BlockKey(uint32_t memory, uint32_t byte) { return uint64_t{memory} << 32 | byte; }

}  // namespace

TaviMemories::TaviMemories(TaviModel& model, uint8_t ports)
    : flags_(FlagsOf(kMemoryGenerations, model.generation())), ports_(ports) {
  for (Port& port : ports_) {
    if ((flags_ & kPagedWindow) != 0) port.window.assign(kWindowDwords, 0);
    for (std::vector<uint32_t>& cache : port.caches) cache.assign(kCacheDwords, 0);
  }
}

void TaviMemories::Define(uint8_t index, RegisterFile& registers) {
  Port& port = ports_.at(index);
  port.registers = &registers;
  if ((flags_ & kBlock) != 0) DefineBlock(registers);
  if ((flags_ & kPagedWindow) != 0) DefinePaged(registers, kWindowPaging, port.window);
  if ((flags_ & kCaches) != 0)
    for (const bool transmit : {false, true})
      DefinePaged(registers, kCachePaging[transmit], port.caches[transmit]);
}

void TaviMemories::DefineBlock(RegisterFile& registers) {
  registers.Define({.offset = kFifoControl});
  for (uint64_t dword = 0; dword < 4; ++dword) registers.Define({.offset = kFifoData + 4 * dword});
  registers.OnWrite(kFifoControl, [this, &registers](uint64_t, uint32_t, uint32_t written) {
    const uint32_t memory = (written >> kSelectShift) & kSelectBits;
    const uint32_t line = written & kLineAddress;
    for (uint32_t dword = 0; dword < 4; ++dword) {
      const uint64_t key = BlockKey(memory, line + 4 * dword);
      if ((written & kLoad) != 0) registers.Poke(kFifoData + 4 * dword, BlockDword(memory, line + 4 * dword));
      if ((written & kStore) != 0) block_[key] = registers.Peek(kFifoData + 4 * dword);
    }
  });
}

void TaviMemories::DefinePaged(RegisterFile& registers, Paging paging,
                               std::vector<uint32_t>& memory) {
  registers.Define({.offset = paging.page});
  const auto dwordOf = [&registers, paging](uint64_t offset) {
    return (registers.Peek(paging.page) & paging.pageBits) * (kPageBytes / 4) +
           static_cast<uint32_t>((offset - paging.window) / 4);
  };
  for (uint64_t offset = paging.window; offset < paging.window + kPageBytes; offset += 4) {
    registers.Define({.offset = offset});
    registers.OnRead(offset, [&memory, &registers, dwordOf](uint64_t at) {
      registers.Poke(at, memory[dwordOf(at)]);
    });
    registers.OnWrite(offset, [&memory, &registers, dwordOf](uint64_t at, uint32_t, uint32_t) {
      memory[dwordOf(at)] = registers.Peek(at);
    });
  }
}

uint32_t TaviMemories::BlockDword(uint32_t memory, uint32_t byte) const {
  const auto found = block_.find(BlockKey(memory, byte));
  return found == block_.end() ? 0 : found->second;
}

uint32_t TaviMemories::WindowDword(uint8_t index, uint32_t byte) const {
  const Port& port = ports_.at(index);
  if ((flags_ & kPagedWindow) == 0) return port.registers->Peek(kFifoWindow + byte);
  return port.window.at(byte / 4);
}

uint32_t& TaviMemories::CacheDword(uint8_t port, bool transmit, uint32_t dword) {
  return ports_.at(port).caches[transmit].at(dword);
}

}  // namespace hwxsim
