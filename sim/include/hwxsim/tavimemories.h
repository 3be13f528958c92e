// The 1G controllers' packet buffers and descriptor caches as the memory
// tests reach them.
//
// - Direct window 0x10000-0x1FFFF (before T123, but T122): plain storage on
//   the port's BAR, except on T121, whose window 0x10000-0x10FFF shows page
//   0x3400 (bits 3:0) of 4 KB of the port's packet memory.
// - Access block (T122 and from T123 on): 0x3100 bits 17:0 a line's byte
//   address (rounded down to its 16 bytes), bits 20:19 the memory (0
//   receive, 1 transmit, 2 switch, 3 transmit manageability); a write with
//   bit 30 loads the line into the window 0x3110-0x311C, with bit 31 stores
//   the window into it. One memory for the whole card.
// - Descriptor caches (from T121 on): the windows 0x6000-0x6FFF (receive)
//   and 0x7000-0x7FFF (transmit) show page 0x25FC or 0x35FC (bits 1:0) of
//   4 KB of the port's cache.
// Fault "packet_memory_stuck_bits": the mask's bits of one block or direct
// window dword read at their levels whatever is stored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

class TaviModel;

class TaviMemories {
 public:
  TaviMemories(TaviModel& model, uint8_t ports);

  void Define(uint8_t port, RegisterFile& registers);
  // The dword at the byte of the card's block memory (0 where never stored).
  uint32_t BlockDword(uint32_t memory, uint32_t byte) const;
  // The dword at the byte of the port's direct-window memory.
  uint32_t WindowDword(uint8_t port, uint32_t byte) const;
  // The port's descriptor-cache dword, read and written.
  uint32_t& CacheDword(uint8_t port, bool transmit, uint32_t dword);
  // Knob: the mask's bits of the block memory's dword at the byte keep their
  // levels whatever is stored there (mask 0: none).
  void StickBits(uint32_t memory, uint32_t byte, uint32_t mask, uint32_t levels);

  // A 4 KB register window onto the page of a memory its select names.
  struct Paging {
    uint64_t page;
    uint32_t pageBits;
    uint64_t window;
  };

 private:
  struct Port {
    RegisterFile* registers = nullptr;
    std::vector<uint32_t> window;     // T121's packet memory
    std::vector<uint32_t> caches[2];  // receive, transmit
  };
  void DefineBlock(RegisterFile& registers);
  void DefinePaged(RegisterFile& registers, Paging paging, std::vector<uint32_t>& memory);

  uint32_t flags_;
  std::vector<Port> ports_;
  std::map<uint64_t, uint32_t> block_;  // by memory << 32 | byte
  struct Stuck {
    uint64_t key;
    uint32_t mask;
    uint32_t levels;
  };
  std::optional<Stuck> stuck_;
};

// The packet memory's faults ("packet_memory_stuck_bits"); no action for
// another name.
FaultAction ReadTaviMemoryFault(const machinefile::Entry& fault, std::string_view name,
                                const CardDescription& card);

}  // namespace hwxsim
