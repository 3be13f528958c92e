/*
 * Turns an object's kind and index into host memory accesses through two address steps, the way a
 * function's driver has set them up in registers. ReadObject and WriteObject both go through
 * Reach, which asks ObjectAddress for the object's place in the function's private address space
 * and BusAddress for the bus address behind each piece. The segment table that BusAddress walks is
 * filled by writes to the command register that Serve hooks, so segments must be written before
 * objects can be reached. Page descriptors are cached per function on first use and stay until the
 * host invalidates them or Reset runs.
 */
#include "hwxsim/t401hmc.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hwxsim/machine.h"
#include "hwxsim/t401.h"

namespace hwxsim {

using namespace t401;

namespace {

// Each kind's size code (bytes = 1 << code) and maximum, in register order.
struct KindRow {
  uint64_t sizeRegister;
  uint32_t sizeCode;
  uint64_t maximumRegister;
  uint32_t maximum;
};
// Indexed by the numeric value of T401HmcKind, so the rows must keep the enum's order. Code 7
// gives 128-byte objects, code 5 gives 32.
constexpr std::array<KindRow, 4> kKinds = {{
    {kHmcTxSize, 7, kHmcLanMaximum, 1536},
    {kHmcRxSize, 5, kHmcLanMaximum, 1536},
    {kHmcFcoeContextSize, 6, kHmcFcoeContextMaximum, 4096},
    {kHmcFcoeFilterSize, 6, kHmcFcoeFilterMaximum, 8192},
}};

constexpr uint32_t kWriteEntry = 1u << 31;
constexpr uint32_t kSegmentIndexMask = 0xFFF;
constexpr uint32_t kSegmentValid = 1u << 0;
constexpr uint32_t kSegmentDirect = 1u << 1;
constexpr unsigned kSegmentCountShift = 2;
constexpr uint32_t kSegmentCountMask = 0x3FF;
// Clears the offset within a page, where segment entries and page descriptors carry their flags.
constexpr uint64_t kAddressMask = ~(kPageBytes - 1);
constexpr uint32_t kEngineTable = 1u << 15;
constexpr unsigned kInvalidatePageShift = 16;
constexpr uint32_t kBaseMask = 0x7FFF;
constexpr uint64_t kBaseUnit = 512;
constexpr uint64_t kPageValid = 1;

// The slot must stay below 65536 or it would run into the segment bits. Segment 2, slot 5 gives
// 0x20005.
uint64_t PageKey(uint32_t segment, uint32_t slot) { return uint64_t{segment} << 16 | slot; }

}  // namespace

uint32_t T401Hmc::ObjectBytes(T401HmcKind kind) {
  return 1u << kKinds[static_cast<size_t>(kind)].sizeCode;
}

T401Hmc::Table& T401Hmc::table(uint8_t function) { return tables_[function]; }

// The write hooks keep a reference to the register file and this object, so both must outlive the
// hooks.
void T401Hmc::Serve(uint8_t function, RegisterFile& registers) {
  for (const KindRow& row : kKinds) {
    registers.Define({.offset = row.sizeRegister, .reset = row.sizeCode, .writable = 0});
    registers.Define({.offset = row.maximumRegister, .reset = row.maximum, .writable = 0});
  }
  registers.Define({.offset = kSegmentCommand});
  registers.OnWrite(kSegmentCommand,
                    [this, function, &registers](uint64_t, uint32_t, uint32_t written) {
                      SegmentWritten(function, registers, written);
                    });
  registers.Define({.offset = kPageInvalidate});
  registers.OnWrite(kPageInvalidate, [this, function](uint64_t, uint32_t, uint32_t written) {
    PageInvalidated(function, written);
  });
}

// Drops segments and cached pages of all functions; objects marked by MakeUnreadable stay marked.
void T401Hmc::Reset() { tables_.clear(); }

// The command write latches the two data registers, so the host must fill those first. A low word
// of 0x805 means valid, not direct and 513 pages. Pages already cached under the index are not
// dropped here.
void T401Hmc::SegmentWritten(uint8_t function, RegisterFile& registers, uint32_t command) {
  if ((command & kWriteEntry) == 0) return;
  const uint32_t low = registers.Peek(kSegmentDataLow);
  T401Segment& entry = table(function).segments[command & kSegmentIndexMask];
  entry.address = (uint64_t{registers.Peek(kSegmentDataHigh)} << 32 | low) & kAddressMask;
  entry.valid = (low & kSegmentValid) != 0;
  entry.direct = (low & kSegmentDirect) != 0;
  entry.pages = low >> kSegmentCountShift & kSegmentCountMask;
}

// The low 12 bits pick the segment and the upper half the slot. The next access to that page reads
// its descriptor from host memory again.
void T401Hmc::PageInvalidated(uint8_t function, uint32_t value) {
  if ((value & kEngineTable) != 0) return;
  const uint32_t segment = value & kSegmentIndexMask;
  const uint32_t slot = (value >> kInvalidatePageShift) % kPagesPerSegment;
  table(function).pages.erase(PageKey(segment, slot));
}

// An entry written with its valid bit clear is still returned; nullopt means none was written
// since the last reset.
std::optional<T401Segment> T401Hmc::segment(uint8_t function, uint32_t index) const {
  const auto found = tables_.find(function);
  if (found == tables_.end()) return std::nullopt;
  const auto entry = found->second.segments.find(index);
  if (entry == found->second.segments.end()) return std::nullopt;
  return entry->second;
}

size_t T401Hmc::cachedPages(uint8_t function) const {
  const auto found = tables_.find(function);
  return found == tables_.end() ? 0 : found->second.pages.size();
}

// Count and base are read from the registers on every call, so a host change takes effect at once.
// With base 2, index 3 of a 128-byte kind lies at 2 * 512 + 3 * 128 = 1408.
std::optional<uint64_t> T401Hmc::ObjectAddress(uint8_t function, T401HmcKind kind,
                                               uint32_t index) {
  RegisterFile& registers = model_.registers(function);
  const uint64_t at = 4 * uint64_t{function} + kHmcKindStride * static_cast<uint64_t>(kind);
  if (index >= registers.Peek(kHmcObjectCount + at)) return std::nullopt;
  const uint64_t base = (registers.Peek(kHmcObjectBase + at) & kBaseMask) * kBaseUnit;
  return base + uint64_t{index} * ObjectBytes(kind);
}

std::optional<uint64_t> T401Hmc::BusAddress(uint8_t function, uint64_t address) {
  Table& own = table(function);
  const auto segmentIndex = static_cast<uint32_t>(address / kSegmentBytes);
  const auto found = own.segments.find(segmentIndex);
  if (found == own.segments.end() || !found->second.valid ||
      SegmentSpoiled(function, segmentIndex))
    return std::nullopt;
  const T401Segment& entry = found->second;
  const uint64_t inSegment = address % kSegmentBytes;
  // A direct segment is one contiguous range on the bus, so neither the page count nor the page
  // cache applies.
  if (entry.direct) return entry.address + inSegment;
  const auto slot = static_cast<uint32_t>(inSegment / kPageBytes);
  if (slot >= entry.pages) return std::nullopt;
  const uint64_t key = PageKey(segmentIndex, slot);
  auto page = own.pages.find(key);
  // On a miss the 8-byte descriptor is fetched by DMA from the segment's page list. Only a valid
  // one is cached, so after a failure the next access tries again.
  if (page == own.pages.end()) {
    std::array<uint8_t, 8> word{};
    if (model_.machine().memory().DmaRead(*model_.card().function(function),
                                          entry.address + 8 * uint64_t{slot},
                                          word) != DmaResult::Done)
      return std::nullopt;
    uint64_t descriptor = 0;
    std::memcpy(&descriptor, word.data(), word.size());
    if ((descriptor & kPageValid) == 0) return std::nullopt;
    page = own.pages.emplace(key, descriptor & kAddressMask).first;
  }
  return page->second + address % kPageBytes;
}

void T401Hmc::MakeUnreadable(uint8_t function, T401HmcKind kind, uint32_t index,
                             bool unreadable) {
  if (unreadable)
    unreadable_.emplace(function, kind, index);
  else
    unreadable_.erase({function, kind, index});
}

// One marked object makes its whole segment unreachable, for reads and writes alike. The address
// is worked out anew each time because the host may move the base; a mark whose index is beyond
// the count has no effect.
bool T401Hmc::SegmentSpoiled(uint8_t function, uint32_t segment) {
  for (const auto& [owner, kind, index] : unreadable_) {
    if (owner != function) continue;
    const std::optional<uint64_t> address = ObjectAddress(function, kind, index);
    if (address && *address / kSegmentBytes == segment) return true;
  }
  return false;
}

bool T401Hmc::Reach(uint8_t function, T401HmcKind kind, uint32_t index, size_t bytes,
                    const std::function<bool(uint64_t bus, size_t at, size_t length)>& access) {
  const std::optional<uint64_t> object = ObjectAddress(function, kind, index);
  bool reached = object.has_value();
  for (size_t at = 0; reached && at < bytes;) {
    const uint64_t address = *object + at;
    // A piece ends at the page border, since the next private page may lie elsewhere on the bus.
    const size_t length =
        std::min<size_t>(bytes - at, kPageBytes - address % kPageBytes);
    const std::optional<uint64_t> bus = BusAddress(function, address);
    reached = bus && access(*bus, at, length);
    at += length;
  }
  // A failure in either address step or in the access itself is recorded once, with address 0 when
  // the index is out of range. Pieces before the failing one have already been transferred.
  if (!reached)
    model_.Record(OperationKind("hmc-miss"), function, object.value_or(0), index,
                  static_cast<unsigned>(kind), true);
  return reached;
}

std::optional<std::vector<uint8_t>> T401Hmc::ReadObject(uint8_t function, T401HmcKind kind,
                                                        uint32_t index) {
  std::vector<uint8_t> bytes(ObjectBytes(kind));
  const PciFunction& pci = *model_.card().function(function);
  const bool read = Reach(function, kind, index, bytes.size(),
                          [&](uint64_t bus, size_t at, size_t length) {
                            return model_.machine().memory().DmaRead(
                                       pci, bus, std::span(bytes).subspan(at, length)) ==
                                   DmaResult::Done;
                          });
  if (!read) return std::nullopt;
  return bytes;
}

// Bytes beyond the object's size are ignored, so a neighbouring object is not overwritten; a
// shorter span changes only the object's start.
bool T401Hmc::WriteObject(uint8_t function, T401HmcKind kind, uint32_t index,
                          std::span<const uint8_t> bytes) {
  const PciFunction& pci = *model_.card().function(function);
  return Reach(function, kind, index, std::min<size_t>(bytes.size(), ObjectBytes(kind)),
               [&](uint64_t bus, size_t at, size_t length) {
                 return model_.machine().memory().DmaWrite(pci, bus, bytes.subspan(at, length)) ==
                        DmaResult::Done;
               });
}

}  // namespace hwxsim
