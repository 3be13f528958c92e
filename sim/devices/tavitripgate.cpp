// The Tripgate block of a simulated 1G card (tavitripgate.h).
#include "tavitripgate.h"

#include <array>

#include "hwxsim/tavi.h"
#include "tavigenerationflags.h"

namespace hwxsim {
namespace {

constexpr uint32_t kIndirect = 1;
constexpr uint32_t kDirect = 2;
constexpr std::array kKinds = {
    TaviGenerationFlags{"jsh4", kIndirect},    TaviGenerationFlags{"jsh5", kIndirect},
    TaviGenerationFlags{"jsh6", kIndirect},    TaviGenerationFlags{"vnq", kIndirect},
    TaviGenerationFlags{"vnq7", kIndirect},    TaviGenerationFlags{"vnq_wkr", kIndirect},
    TaviGenerationFlags{"vnq_wks", kIndirect}, TaviGenerationFlags{"T121", kDirect},
};

// The entries the rules use, by kind: their offsets and the arrays' stride.
constexpr uint32_t kEnableEntry = 0;
constexpr uint32_t kDestinationControls = 4;
constexpr uint32_t kDestinationAddresses = 6;
constexpr uint32_t kDestinationPrefixes = 7;
constexpr uint32_t kSourceControls = 12;
constexpr uint32_t kSourceAddresses = 14;
constexpr uint32_t kSourcePrefixes = 15;
// The index is the entry number, which kDirectEntries shares, so both tables must keep the same
// order. Entry 11 is 0 here, and no rule reads it.
constexpr std::array<uint32_t, 16> kIndirectEntries = {
    0x1000, 0x1100, 0x1200, 0x1300, 0x2000, 0x2100, 0x2200, 0x2300,
    0x2400, 0x2500, 0x2600, 0,      0x3000, 0x3100, 0x3200, 0x3300};
constexpr std::array<uint32_t, 16> kDirectEntries = {
    0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800, 0xA880, 0xA8C0, 0xA940,
    0xA9C0, 0xAA40, 0xAAC0, 0xAB40, 0xAC00, 0xAC80, 0xACC0, 0xAD40};
constexpr uint32_t kIndirectStride = 8;
constexpr uint32_t kDirectStride = 4;
constexpr uint32_t kRules = 31;
constexpr uint32_t kBlockOn = 0x3;
constexpr uint32_t kRuleActs = 0x5;  // valid (bit 0) and acting (bit 2)
constexpr uint32_t kPrefixMask = 0x3F;

// The T121's registers that keep only some bits: a run of count registers
// 4 apart, the bits they keep and those that always read set.
struct Run {
  uint32_t first;
  uint32_t count;
  uint32_t writable;
  uint32_t fixed;
};
// The runs must leave the bits the rules test writable: 0x0303037F keeps bits 0 and 2 of a
// control, and 0x8000003F keeps the six prefix bits. The control run at 0xA800 has 31 registers
// and so ends at 0xA878, just before the separate register at 0xA87C.
constexpr std::array kDirectRuns = {
    Run{0xA87C, 1, 0xE, 0x1},         Run{0xAC7C, 1, 0xE, 0x1},
    Run{0xA040, 32, 0x1003, 0},       Run{0xA800, 31, 0x0303037F, 0},
    Run{0xA940, 31, 0x8000003F, 0},   Run{0xAA40, 31, 0xFF, 0},
    Run{0xAAC0, 31, 0x3F, 0},         Run{0xAB40, 31, 0xFFF, 0},
    Run{0xAC00, 31, 0x0303037F, 0},   Run{0xAD40, 31, 0x8000003F, 0},
    Run{0xAE40, 31, 0xFF, 0},         Run{0xAEC0, 31, 0x3F, 0},
    Run{0xAF40, 31, 0xFFF, 0},
};
constexpr uint64_t kDiagnostics = 0x5B84;
constexpr uint32_t kDiagnosticsEnabled = 1u << 3;

// An IPv4 frame's source and destination addresses.
constexpr size_t kEtherType = 12;
constexpr size_t kSourceAddress = 26;
constexpr size_t kDestinationAddress = 30;
constexpr size_t kIpv4Bytes = 34;

// The caller must make sure that four bytes exist from at onwards; nothing is checked here.
uint32_t BigEndian(std::span<const uint8_t> frame, size_t at) {
  return uint32_t{frame[at]} << 24 | uint32_t{frame[at + 1]} << 16 | uint32_t{frame[at + 2]} << 8 |
         frame[at + 3];
}

}  // namespace

// The register pointers start null, and Judge passes a port's frames until Define has filled its
// slot.
TaviTripgate::TaviTripgate(TaviModel& model, uint8_t ports) : registers_(ports, nullptr) {
  const uint32_t kind = FlagsOf(kKinds, model.generation());
  kind_ = kind == kIndirect ? Kind::kIndirect : kind == kDirect ? Kind::kDirect : Kind::kNone;
  // Only the indirect kind gets storage, so on other kinds ReadIndirect and WriteIndirect throw
  // from at().
  if (kind_ == Kind::kIndirect) indirect_.resize(ports);
}

// The pointer is kept for every kind but not owned, so the register file must outlive its use by
// Judge.
void TaviTripgate::Define(uint8_t port, RegisterFile& registers) {
  registers_.at(port) = &registers;
  if (kind_ != Kind::kDirect) return;
  for (const Run& run : kDirectRuns)
    for (uint32_t i = 0; i < run.count; ++i)
      registers.Define({.offset = run.first + 4 * i, .reset = run.fixed, .writable = run.writable});
  registers.Define({.offset = kDiagnostics, .reset = kDiagnosticsEnabled});
  // The bit is worked out at each read, so the knob also takes effect after Define, and the other
  // bits stay as stored. The handler captures this, so the object must stay in place while the
  // handler can run.
  registers.OnRead(kDiagnostics, [this, &registers](uint64_t offset) {
    const uint32_t value = registers.Peek(offset) & ~kDiagnosticsEnabled;
    registers.Poke(offset, value | (diagnosticsDisabled_ ? 0 : kDiagnosticsEnabled));
  });
}

// An address never written reads as 0, and looking it up adds no entry to the map.
uint32_t TaviTripgate::ReadIndirect(uint8_t port, uint32_t address) const {
  const auto& block = indirect_.at(port);
  const auto found = block.find(address);
  return found != block.end() ? found->second : 0;
}

void TaviTripgate::WriteIndirect(uint8_t port, uint32_t address, uint32_t value) {
  indirect_.at(port)[address] = value;
}

// Entry 7, element 2 is 0x2300 + 2 * 8 = 0x2310 on the indirect kind and 0xA940 + 2 * 4 = 0xA948
// on the direct one. Any kind but kIndirect takes the direct path, so Judge must rule out kNone
// and a null register file first.
uint32_t TaviTripgate::Value(uint8_t port, uint32_t entry, uint32_t element) const {
  if (kind_ == Kind::kIndirect)
    return ReadIndirect(port, kIndirectEntries.at(entry) + element * kIndirectStride);
  return registers_.at(port)->Peek(kDirectEntries.at(entry) + element * kDirectStride);
}

bool TaviTripgate::Matches(uint8_t port, uint32_t controls, uint32_t addresses, uint32_t prefixes,
                           uint32_t address) const {
  for (uint32_t rule = 0; rule < kRules; ++rule) {
    if ((Value(port, controls, rule) & kRuleActs) != kRuleActs) continue;
    const uint32_t prefix = Value(port, prefixes, rule) & kPrefixMask;
    // A prefix of 24 gives 0xFFFFFF00. Zero is handled apart because shifting a 32-bit value by 32
    // is undefined; its empty mask matches every address. Lengths 32 to 63 compare all bits.
    const uint32_t mask = prefix == 0 ? 0 : prefix >= 32 ? ~0u : ~0u << (32 - prefix);
    // The XOR leaves the differing bits: 0x0A000000 against 0x0A010203 gives 0x00010203, which a
    // prefix of 8 masks to 0, a match.
    if (((Value(port, addresses, rule) ^ address) & mask) == 0) return true;
  }
  return false;
}

TaviTripgate::Verdict TaviTripgate::Judge(uint8_t port, std::span<const uint8_t> frame) const {
  if (kind_ == Kind::kNone || passEverything_ || registers_.at(port) == nullptr)
    return Verdict::kPass;
  if ((Value(port, kEnableEntry, 0) & kBlockOn) != kBlockOn) return Verdict::kPass;
  // The size test must come first, since it guards the type bytes here and the address reads
  // below, the last of which ends at byte 33.
  if (frame.size() < kIpv4Bytes || frame[kEtherType] != 0x08 || frame[kEtherType + 1] != 0x00)
    return Verdict::kPass;
  // Destination rules are tried first, so a frame that matches both sets is stopped rather than
  // only kept from the host.
  if (Matches(port, kDestinationControls, kDestinationAddresses, kDestinationPrefixes,
              BigEndian(frame, kDestinationAddress)))
    return Verdict::kStop;
  if (Matches(port, kSourceControls, kSourceAddresses, kSourcePrefixes,
              BigEndian(frame, kSourceAddress)))
    return Verdict::kKeepFromHost;
  return Verdict::kPass;
}

}  // namespace hwxsim
