#include "taviregisters.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "../machinefileentry.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

using machinefile::Hex;

enum Shape : uint32_t {
  kEarlier = 1 << 0,      // before the server lineage
  kOldMap = 1 << 1,       // the oldest register map
  kLaterMap = 1 << 2,     // before the server lineage, after the oldest map
  kChipset = 1 << 3,      // the chipset-integrated LAN
  kServer = 1 << 4,       // the server lineage
  kFlashShown = 1 << 5,   // EECD bit 19 set after a reset
  kEerdDone = 1 << 6,     // EERD reads start and done after a reset
};

constexpr std::array kShapes = {
    TaviGenerationFlags{"T103", kEarlier | kOldMap},
    TaviGenerationFlags{"T104", kEarlier | kLaterMap},
    TaviGenerationFlags{"T105", kEarlier | kLaterMap},
    TaviGenerationFlags{"T101", kEarlier | kLaterMap},
    TaviGenerationFlags{"T106", kEarlier | kLaterMap},
    TaviGenerationFlags{"T106 rev 3", kEarlier | kLaterMap},
    TaviGenerationFlags{"T107", kEarlier | kLaterMap},
    TaviGenerationFlags{"T107 rev 3", kEarlier | kLaterMap},
    TaviGenerationFlags{"T102", kEarlier | kLaterMap},
    TaviGenerationFlags{"T102 rev 2", kEarlier | kLaterMap},
    TaviGenerationFlags{"T108", kEarlier | kLaterMap},
    TaviGenerationFlags{"T108 rev 2", kEarlier | kLaterMap},
    TaviGenerationFlags{"T111", kEarlier | kLaterMap},
    TaviGenerationFlags{"T112", kEarlier | kLaterMap},
    TaviGenerationFlags{"T113", kEarlier | kLaterMap},
    TaviGenerationFlags{"T114", kEarlier | kLaterMap},
    TaviGenerationFlags{"T115", kEarlier | kLaterMap},
    TaviGenerationFlags{"T130", kEarlier | kLaterMap},
    TaviGenerationFlags{"jsh4", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"jsh5", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"jsh6", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"vnq", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"vnq7", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"vnq_wkr", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"vnq_wks", kEarlier | kLaterMap | kChipset},
    TaviGenerationFlags{"T121", kServer},
    TaviGenerationFlags{"T122", kServer},
    TaviGenerationFlags{"T123", kServer},
    TaviGenerationFlags{"t124", kServer | kFlashShown},
    TaviGenerationFlags{"t125", kServer | kFlashShown},
    TaviGenerationFlags{"t126", kServer | kEerdDone},
    TaviGenerationFlags{"t127", kServer | kEerdDone},
};

// The registers, at their offsets in the later generations' map.
constexpr uint64_t kCtrl = 0x0000;
constexpr uint64_t kEecd = 0x0010;
constexpr uint64_t kEerd = 0x0014;
constexpr uint64_t kFlowAddressLow = 0x0028;
constexpr uint64_t kFlowAddressHigh = 0x002C;
constexpr uint64_t kFlowType = 0x0030;
constexpr uint64_t kVlanEtherType = 0x0038;
constexpr uint64_t kOldTransmitWord = 0x0408;  // the oldest map's
constexpr uint64_t kFlowHigh = 0x2168;
constexpr uint64_t kRxBase = 0x2800;
constexpr uint64_t kRxDelay = 0x2820;
constexpr uint64_t kRxSecondBase = 0x2900;  // the oldest map's second ring
constexpr uint64_t kTxBase = 0x3800;
constexpr uint64_t kMulticastTable = 0x5200;
constexpr uint64_t kRxChecksum = 0x5000;
// A ring's length after its base.
constexpr uint64_t kLength = 0x08;

// The multicast table's entries on the chipset LAN (128 elsewhere).
constexpr uint32_t kChipsetMulticastEntries = 32;
constexpr uint32_t kMulticastEntries = 128;

// Count registers from offset, 4 bytes apart, keep the bits.
struct Kept {
  uint32_t shape;
  uint64_t offset;
  uint32_t bits;
  uint32_t count = 1;
};

constexpr uint32_t kIndex = 0x0000FFFF;
constexpr uint32_t kRingLength = 0x000FFF80;
// Only the bits the walking patterns write beyond those a register keeps are
// listed: elsewhere the registers are whole storage.
constexpr std::array kKept = {
    Kept{kEarlier, kVlanEtherType, 0x0000FFFF},
    Kept{kOldMap, kOldTransmitWord, 0xFFFFFFC0},
    Kept{kOldMap, kFlowHigh, 0x0000FFF8},
    Kept{kOldMap, kRxBase, 0xFFFFF000},
    Kept{kLaterMap, kRxBase, 0xFFFFFFF0},
    Kept{kEarlier, kRxBase + kLength, kRingLength},
    Kept{kEarlier, kRxDelay, kIndex},
    Kept{kOldMap, kRxSecondBase, 0xFFFFF000},
    Kept{kOldMap, kRxSecondBase + kLength, kRingLength},
    Kept{kOldMap, kTxBase, 0xFFFFF000},
    Kept{kLaterMap, kTxBase, 0xFFFFFFF0},
    Kept{kEarlier, kTxBase + kLength, kRingLength},
    // The chipset LAN's table ends early: the rest of the range reads 0.
    Kept{kChipset, kMulticastTable + 4 * kChipsetMulticastEntries, 0,
         kMulticastEntries - kChipsetMulticastEntries},
};

struct ResetValue {
  uint32_t shape;
  uint64_t offset;
  uint32_t value;
};

constexpr std::array kResetValues = {
    ResetValue{kServer, kCtrl, 0x00000200},  // 1000 Mb/s selected
    ResetValue{kServer, kEecd, 0x00000010},  // flash writes off
    ResetValue{kFlashShown, kEecd, 0x00080000},
    ResetValue{kEerdDone, kEerd, 0x00000003},
    // The flow-control frames' address and type, and the VLAN EtherTypes.
    ResetValue{kServer, kFlowAddressLow, 0x00C28001},
    ResetValue{kServer, kFlowAddressHigh, 0x00000100},
    ResetValue{kServer, kFlowType, 0x00008808},
    ResetValue{kServer, kVlanEtherType, 0x81008100},
    // The IPv4 and the TCP/UDP receive checksums on, as the library's
    // reset records them.
    ResetValue{kLaterMap | kServer, kRxChecksum, 0x00000300},
};
// The registers whose other areas take their reset values from here.
constexpr std::array kDefinedElsewhere = {kCtrl, kEecd, kEerd};

// The oldest map's offsets of the registers that moved; the tables among
// them move whole (an entry keeps its place from the table's start).
struct Moved {
  uint64_t offset;
  uint64_t old;
  uint64_t bytes;
};
constexpr std::array kMoved = {
    Moved{0x2160, 0x0168, 4}, Moved{0x2168, 0x0160, 4}, Moved{0x2410, 0x8000, 4},
    Moved{0x2418, 0x8008, 4}, Moved{0x2800, 0x0110, 4}, Moved{0x2804, 0x0114, 4},
    Moved{0x2808, 0x0118, 4}, Moved{0x2810, 0x0120, 4}, Moved{0x2818, 0x0128, 4},
    Moved{0x2820, 0x0108, 4}, Moved{0x2900, 0x0138, 4}, Moved{0x2904, 0x013C, 4},
    Moved{0x2908, 0x0140, 4}, Moved{0x2910, 0x0148, 4}, Moved{0x2918, 0x0150, 4},
    Moved{0x3410, 0x8010, 4}, Moved{0x3418, 0x8018, 4}, Moved{0x3800, 0x0420, 4},
    Moved{0x3804, 0x0424, 4}, Moved{0x3808, 0x0428, 4}, Moved{0x3810, 0x0430, 4},
    Moved{0x3818, 0x0438, 4}, Moved{0x3820, 0x0440, 4},
    Moved{0x5200, 0x0200, 128 * 4},  // the multicast table
    Moved{0x5400, 0x0040, 16 * 8},   // the receive-address pairs
    Moved{0x5600, 0x0600, 128 * 4},  // the VLAN filter table
};

// Statistics: 32-bit counters from 0x4000 to 0x4138, six of them the low
// halves of 64-bit pairs.
constexpr uint64_t kStatisticsStart = 0x4000;
constexpr uint64_t kStatisticsEnd = 0x413C;
constexpr std::array<uint64_t, 6> kPairs = {0x4088, 0x4090, 0x40C0, 0x40C8, 0x4128, 0x4130};

constexpr std::array kCounters = [] {
  std::array<CounterRegisters, (kStatisticsEnd - kStatisticsStart) / 4 - kPairs.size()> where{};
  size_t index = 0;
  for (uint64_t offset = kStatisticsStart; offset < kStatisticsEnd; offset += 4) {
    const bool low = std::find(kPairs.begin(), kPairs.end(), offset) != kPairs.end();
    const bool high = std::find(kPairs.begin(), kPairs.end(), offset - 4) != kPairs.end();
    if (high) continue;
    where[index++] = {offset, low ? offset + 4 : 0};
  }
  return where;
}();

}  // namespace

uint32_t TaviResetValue(const TaviGeneration& generation, uint64_t offset) {
  const uint32_t shape = FlagsOf(kShapes, generation);
  uint32_t value = 0;
  for (const ResetValue& row : kResetValues)
    if ((row.shape & shape) != 0 && row.offset == offset) value |= row.value;
  return value;
}

uint64_t TaviModel::Offset(uint64_t offset) const {
  if ((FlagsOf(kShapes, generation_) & kOldMap) == 0) return offset;
  const auto moved = std::find_if(kMoved.begin(), kMoved.end(), [&](const Moved& row) {
    return offset >= row.offset && offset < row.offset + row.bytes;
  });
  return moved == kMoved.end() ? offset : moved->old + (offset - moved->offset);
}

void DefineTaviPlainRegisters(const TaviModel& model, RegisterFile& registers) {
  const uint32_t shape = FlagsOf(kShapes, model.generation());
  for (const Kept& row : kKept) {
    if ((row.shape & shape) == 0) continue;
    for (uint32_t index = 0; index < row.count; ++index)
      registers.Define({.offset = model.Offset(row.offset + 4 * index), .writable = row.bits});
  }
  for (const ResetValue& row : kResetValues) {
    if ((row.shape & shape) == 0 ||
        std::find(kDefinedElsewhere.begin(), kDefinedElsewhere.end(), row.offset) !=
            kDefinedElsewhere.end())
      continue;
    registers.Define({.offset = model.Offset(row.offset), .reset = row.value});
  }
}

void DefineTaviStatistics(ClearOnReadCounters& counters, RegisterFile& registers) {
  counters.Define(registers, kCounters);
}

void TaviModel::Count(uint8_t port, uint64_t counter, uint64_t amount) {
  const auto row = std::find_if(kCounters.begin(), kCounters.end(),
                                [&](const CounterRegisters& where) { return where.low == counter; });
  if (row == kCounters.end()) throw std::invalid_argument("no counter at " + Hex(counter));
  counters_.at(port).Add(static_cast<size_t>(row - kCounters.begin()), amount);
}

}  // namespace hwxsim
