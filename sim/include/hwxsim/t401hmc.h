// The simulated 40G controller's LAN host-memory cache: the queue contexts
// (and FCoE contexts and filters) it keeps in host memory.
//
// - Object sizes and maxima, the same in every PF: 0xC2004 / 0xC200C the Tx
//   and Rx object size (1 << bits 5:0: 128 and 32 bytes), 0xC2008 the LAN
//   queue maximum (1,536), 0xC2010 / 0xC2014 the FCoE context size (64
//   bytes) and maximum (4,096), 0xC2018 / 0xC20D0 the FCoE filter size (64
//   bytes) and maximum (8,192, low half).
// - Each function's object base (0xC6200 + 4 x function, + 0x200 per kind:
//   Tx, Rx, FCoE context, FCoE filter; 512-byte units, bits 14:0) and count
//   (0xC6300, the same way) are storage, read where the function's own PF
//   keeps them.
// - A segment table per PF: 0xC0200 (address high) and 0xC0100 (address
//   low OR bit 0 valid, bit 1 direct, the page count from bit 2) are written
//   into entry bits 11:0 of 0xC0000 when its bit 31 is set. A segment is 2
//   MB: a direct one is host memory from its address; a paged one's address
//   is a page of 512 page descriptors (8 bytes each: the page's bus address
//   OR bit 0 valid), each read by DMA when first used and kept until 0xC0300
//   names it (segment in bits 11:0, page in bits 31:16, within the segment
//   mod 512). 0xC0300 with bit 15 names the protocol engine's table, not
//   this one.
// - An object resolves to base + index x size in its function's space,
//   then segment, page and host address. ReadObject and WriteObject reach it
//   for tests and the queue enable; an index at or beyond the count, an
//   invalid segment or page, or a refused DMA fails and is logged "hmc-miss"
//   (function; address the object's address in the function's space, value
//   its index, width its kind 0-3). Power-up forgets the tables.
// - Fault knob: an object made unreadable (MakeUnreadable) makes the
//   segment it lies in count as invalid, for every object there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "hwxsim/registerfile.h"

namespace hwxsim {

class T401Model;

namespace t401 {
constexpr uint64_t kHmcTxSize = 0xC2004;
constexpr uint64_t kHmcLanMaximum = 0xC2008;
constexpr uint64_t kHmcRxSize = 0xC200C;
constexpr uint64_t kHmcFcoeContextSize = 0xC2010;
constexpr uint64_t kHmcFcoeContextMaximum = 0xC2014;
constexpr uint64_t kHmcFcoeFilterSize = 0xC2018;
constexpr uint64_t kHmcFcoeFilterMaximum = 0xC20D0;
constexpr uint64_t kHmcObjectBase = 0xC6200;   // + 4 x function + 0x200 x kind
constexpr uint64_t kHmcObjectCount = 0xC6300;  // the same
constexpr uint64_t kHmcKindStride = 0x200;
constexpr uint64_t kSegmentDataHigh = 0xC0200;
constexpr uint64_t kSegmentDataLow = 0xC0100;
constexpr uint64_t kSegmentCommand = 0xC0000;
constexpr uint64_t kPageInvalidate = 0xC0300;
constexpr uint64_t kSegmentBytes = 2 * 1024 * 1024;
constexpr uint64_t kPageBytes = 4096;
constexpr uint32_t kPagesPerSegment = 512;
}  // namespace t401

// The object kinds in the order of their registers.
enum class T401HmcKind : uint8_t { kTx, kRx, kFcoeContext, kFcoeFilter };

// A segment entry as the host programmed it.
struct T401Segment {
  uint64_t address = 0;  // the page table's (paged) or the memory's (direct)
  bool valid = false;
  bool direct = false;
  uint32_t pages = 0;  // the count field
};

class T401Hmc {
 public:
  explicit T401Hmc(T401Model& model) : model_(model) {}

  // Defines the cache's registers in a PF's file.
  void Serve(uint8_t function, RegisterFile& registers);
  // Power-up: every table empty.
  void Reset();

  // An object's bytes (its kind's size), or nothing when it is not backed.
  std::optional<std::vector<uint8_t>> ReadObject(uint8_t function, T401HmcKind kind,
                                                 uint32_t index);
  // Writes the object's first bytes; false when it is not backed.
  bool WriteObject(uint8_t function, T401HmcKind kind, uint32_t index,
                   std::span<const uint8_t> bytes);

  // Fault knob: the segment that holds the object counts as invalid.
  void MakeUnreadable(uint8_t function, T401HmcKind kind, uint32_t index, bool unreadable);

  static uint32_t ObjectBytes(T401HmcKind kind);
  // A PF's segment entry (nothing: never written).
  std::optional<T401Segment> segment(uint8_t function, uint32_t index) const;
  // How many page descriptors the PF's table keeps read.
  size_t cachedPages(uint8_t function) const;

 private:
  struct Table {
    std::map<uint32_t, T401Segment> segments;
    std::map<uint64_t, uint64_t> pages;  // segment << 16 | slot -> the page's bus address
  };
  Table& table(uint8_t function);
  void SegmentWritten(uint8_t function, RegisterFile& registers, uint32_t command);
  void PageInvalidated(uint8_t function, uint32_t value);
  // The object's address in the function's space (nothing: beyond the count).
  std::optional<uint64_t> ObjectAddress(uint8_t function, T401HmcKind kind, uint32_t index);
  // The bus address of a byte of the function's space and how many bytes
  // follow it in the same page (nothing: not backed).
  std::optional<uint64_t> BusAddress(uint8_t function, uint64_t address);
  // Runs access over the object's pieces, page by page; false on a miss.
  bool Reach(uint8_t function, T401HmcKind kind, uint32_t index, size_t bytes,
             const std::function<bool(uint64_t bus, size_t at, size_t length)>& access);

  // Whether a segment holds an object made unreadable.
  bool SegmentSpoiled(uint8_t function, uint32_t segment);

  T401Model& model_;
  std::map<uint8_t, Table> tables_;
  std::set<std::tuple<uint8_t, T401HmcKind, uint32_t>> unreadable_;
};

}  // namespace hwxsim
