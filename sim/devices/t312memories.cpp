// The on-chip memories of a T312 port behind their register windows; see
// t312memories.h.
#include "hwxsim/t312memories.h"

#include "hwxsim/registerfile.h"
#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

// Puts two line-organised buffers, a cache and a keyed word lookup behind registers that a driver
// pokes. The constructor picks the buffers' shape by generation and hangs handlers on the
// registers. Writing a data register just marks its dword as staged; the later write to the access
// register picks the line and moves dwords between the registers and the contents. Dword and
// SetDword reach the contents directly, past the windows, the ECC check and the stuck bits. The
// handlers hold this object and its buffers by reference, so it must stay in place while the
// registers can call them.
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kTxCacheLineDwords = 4;

// The buffers' sizes and line widths by generation.
struct BufferShape {
  uint32_t rxBytes;
  uint32_t rxLineBytes;
  uint32_t txBytes;
  uint32_t txScale;
};
BufferShape ShapeOf(T312Generation generation) {
  switch (generation) {
    case T312Generation::kT311:
      return {0x80000, 16, 0x50000, 1};
    case T312Generation::kT312:
      return {0x80000, 32, 0x28000, 2};
    default:
      return {0x60000, 32, 0x28000, 2};
  }
}

constexpr uint32_t kTxLineBytes = 16;

}  // namespace

T312Memories::T312Memories(T312Generation generation, RegisterFile& registers)
    : registers_(registers) {
  const BufferShape shape = ShapeOf(generation);
  rx_.access = kRxBufferAccess;
  rx_.ecc = kRxBufferEcc;
  rx_.lineBytes = shape.rxLineBytes;
  rx_.dwords = shape.rxBytes / kDwordBytes;
  tx_.access = kTxBufferAccess;
  tx_.ecc = kTxBufferEcc;
  tx_.lineBytes = kTxLineBytes;
  tx_.addressScale = shape.txScale;
  tx_.dwords = shape.txBytes / kDwordBytes;
  // The shape and the register offsets must be set by now: DefineBuffer lays out one data register
  // per dword of lineBytes.
  DefineBuffer(rx_);
  DefineBuffer(tx_);

  registers_.Define({.offset = kTxCacheLine});
  registers_.OnWrite(kTxCacheLine,
                     [this](uint64_t, uint32_t, uint32_t written) { WriteTxCacheLine(written); });
  for (uint32_t i = 0; i < kTxCacheLineDwords; ++i)
    registers_.Define({.offset = kTxCacheData + kDwordBytes * i});
  registers_.Define({.offset = kRxDmaCommand});
  registers_.Define({.offset = kRxDmaData});
  registers_.OnWrite(kRxDmaCommand, [this](uint64_t, uint32_t, uint32_t written) {
    const auto word = rxDma_.find(written);
    registers_.Poke(kRxDmaData, word == rxDma_.end() ? 0 : word->second);
  });
}

void T312Memories::DefineBuffer(Buffer& buffer) {
  registers_.Define({.offset = buffer.access});
  registers_.OnWrite(buffer.access, [this, &buffer](uint64_t, uint32_t, uint32_t written) {
    WriteAccess(buffer, written);
  });
  registers_.Define({.offset = buffer.ecc});
  for (uint32_t i = 0; i < buffer.lineBytes / kDwordBytes; ++i) {
    const uint64_t data = buffer.access + kBufferData + kDwordBytes * i;
    registers_.Define({.offset = data});
    registers_.OnWrite(data,
                       [&buffer, i](uint64_t, uint32_t, uint32_t) { buffer.staged |= 1u << i; });
    registers_.OnRead(data, [this, &buffer, i, data](uint64_t) {
      // Erasing the mark makes the inversion happen once per mark; the inverted word then stays in
      // the register.
      if (buffer.misread.erase(buffer.line + i) != 0) registers_.Poke(data, ~registers_.Peek(data));
    });
  }
}

uint32_t T312Memories::bufferDwords(T312Buffer buffer) const { return Of(buffer).dwords; }

uint32_t T312Memories::Dword(T312Buffer buffer, uint32_t index) const {
  const Buffer& memory = Of(buffer);
  // The contents stay empty until the first store, so the check is against their size and an
  // untouched buffer reads as zeros.
  return index < memory.contents.size() ? memory.contents[index] : 0;
}

void T312Memories::SetDword(T312Buffer buffer, uint32_t index, uint32_t value) {
  Store(Of(buffer), index, value);
}

void T312Memories::StickBits(T312Buffer buffer, uint32_t index, uint32_t mask, uint32_t levels) {
  Buffer& memory = Of(buffer);
  if (mask == 0) {
    memory.stuck.erase(index);
  } else {
    // The levels are masked because Load ORs them in; a level outside the mask would set a bit
    // that is not stuck.
    memory.stuck[index] = {mask, levels & mask};
  }
}

void T312Memories::Reset() {
  rx_.staged = 0;
  tx_.staged = 0;
}

// Selecting a line forgets what was staged; a load fills every data
// register, a store writes the staged ones.
void T312Memories::WriteAccess(Buffer& buffer, uint32_t written) {
  const uint32_t lineDwords = buffer.lineBytes / kDwordBytes;
  const uint32_t byte = (written & kBufferLineField) / buffer.addressScale;
  const uint32_t first = byte / buffer.lineBytes * lineDwords;
  buffer.line = first;
  for (uint32_t i = 0; i < lineDwords; ++i) {
    const uint64_t data = buffer.access + kBufferData + kDwordBytes * i;
    if ((written & kBufferLoad) != 0) registers_.Poke(data, Load(buffer, first + i));
    if ((written & kBufferStore) != 0 && (buffer.staged & 1u << i) != 0)
      Store(buffer, first + i, registers_.Peek(data));
  }
  buffer.staged = 0;
}

uint32_t T312Memories::Load(Buffer& buffer, uint32_t index) {
  if (index >= buffer.dwords) return 0;
  if (!eccIgnored_ && (registers_.Peek(buffer.ecc) & 1) != 0) return 0;
  uint32_t value = index < buffer.contents.size() ? buffer.contents[index] : 0;
  // A dword 0x0F with mask 0x11 and levels 0x10 loads as 0x1E; the stored contents keep 0x0F.
  if (const auto stuck = buffer.stuck.find(index); stuck != buffer.stuck.end())
    value = (value & ~stuck->second[0]) | stuck->second[1];
  return value;
}

void T312Memories::Store(Buffer& buffer, uint32_t index, uint32_t value) {
  if (index >= buffer.dwords) return;
  if (buffer.contents.empty()) buffer.contents.resize(buffer.dwords);
  buffer.contents[index] = value;
}

// The line's dwords arrive at once, and bit 31 says so.
void T312Memories::WriteTxCacheLine(uint32_t written) {
  const uint32_t line = written & ~kTxCacheReady;
  registers_.Poke(kTxCacheLine, line);
  // While held, the line reads back without the ready bit and the data registers keep their former
  // values.
  if (txCacheHeld_) return;
  for (uint32_t i = 0; i < kTxCacheLineDwords; ++i) {
    const uint64_t dword = uint64_t{line} * kTxCacheLineDwords + i;
    registers_.Poke(kTxCacheData + kDwordBytes * i, dword < txCache_.size() ? txCache_[dword] : 0);
  }
  registers_.Poke(kTxCacheLine, line | kTxCacheReady);
}

}  // namespace hwxsim
