/*
 * Answers for the FEC abilities, fault registers, counter blocks and temperature measurement of
 * the PHY. The constructor lays out the fault and block tables, and the lookups in Owns, Read and
 * Write all rest on them. Control words of the blocks and the loopback bits stay in the PHY's own
 * registers, where Count and Looped fetch them with Peek. Reset clears counters and measurement
 * but keeps abilities and faults.
 */
#include "hwxsim/fhophyline.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace hwxsim {

using namespace fhophy;

namespace {

constexpr uint16_t kLineStride = 0x2000;
constexpr uint16_t kFecAbility = 0x00AA;
constexpr uint16_t kHostSide = 0x1000;

constexpr std::array<uint16_t, 4> kPmaLoopbacks = {0x0000, 0x2000, 0x4000, 0x6000};
constexpr uint16_t kPmaLoopbackBit = 1u << 0;
constexpr std::array<uint16_t, 10> kPcsLoopbacks = {0x0000, 0x1000, 0x2000, 0x2200, 0x2400,
                                                    0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
constexpr uint16_t kPcsLoopbackBit = 1u << 14;

constexpr uint16_t kPmaFaults = 0x0008;
constexpr std::array<uint16_t, 18> kPcsFaults = {0x8001, 0x8003, 0x8005, 0x9001, 0x9002, 0x9003,
                                                 0xA000, 0xA001, 0xA002, 0xA200, 0xA201, 0xA202,
                                                 0xA400, 0xA401, 0xA402, 0xA600, 0xA601, 0xA602};
constexpr uint16_t kFaultBits = 1u << 11 | 1u << 10;

constexpr std::array<uint16_t, 10> kCounterBases = {0x8100, 0x9010, 0xA010, 0xA210, 0xA410,
                                                    0xA610, 0xB010, 0xB210, 0xB410, 0xB610};
constexpr uint16_t kCounting = 1u << 0;
constexpr uint16_t kClearCounters = 1u << 6;
// Offsets from a block's base, three words per counter: packets at 17 to 19, bytes at 20 to 22,
// CRC errors at 23 to 25, which puts kBlockEnd at 26.
constexpr uint16_t kPackets = 17;
constexpr uint16_t kBytes = 20;
constexpr uint16_t kCrcErrors = 23;
constexpr uint16_t kCounterWords = 3;
constexpr uint16_t kBlockEnd = kCrcErrors + kCounterWords;

constexpr uint16_t kMeasureControl = 0xF705;
constexpr uint16_t kMeasuring = 1u << 5;
constexpr uint16_t kAlarm = 1u << 6;
constexpr uint16_t kTemperature = 0xF707;
constexpr uint16_t kThresholdMask = 0xFF00;
constexpr uint16_t kPowerUpThreshold = 0xFF00;

// The device sits above the number, so an ordered map groups keys by device and sorts them by
// number within it. FindBlock depends on that order.
uint32_t Key(unsigned device, uint16_t number) { return device << 16 | number; }

// The FEC ability register's line and side, if it is one.
std::optional<size_t> AbilityIndex(unsigned device, uint16_t number) {
  if (device != kPmaDevice) return std::nullopt;
  for (uint8_t line = 0; line < kLines; ++line) {
    const uint16_t lineSide = static_cast<uint16_t>(line * kLineStride + kFecAbility);
    if (number == lineSide) return line;
    if (number == lineSide + kHostSide) return kLines + line;
  }
  return std::nullopt;
}

// One 16-bit third of a 48-bit counter.
uint16_t Third(uint64_t counter, uint16_t third) {
  return static_cast<uint16_t>(counter >> (16 * third));
}

}  // namespace

FhoPhyLine::FhoPhyLine(FhoPhy& phy) : phy_(phy), degrees_(phy.config().temperature) {
  abilities_.fill(phy.config().fecAbility);
  faults_[Key(kPmaDevice, kPmaFaults)] = 0;
  for (const uint16_t number : kPcsFaults) faults_[Key(kPcsDevice, number)] = 0;
  // Both devices get a block at the same ten bases. The tables must be filled before Reset, which
  // walks them.
  for (const unsigned device : {kPcsDevice, kPhyXsDevice})
    for (const uint16_t base : kCounterBases) blocks_[Key(device, base)].base = base;
  Reset();
}

// Takes the last block whose base is not above the number, then checks the offset. PCS register
// 0x9024 finds base 0x9010 with offset 20, the first byte counter word. Offsets 1 to 16 belong to
// no block and give null.
const FhoPhyLine::Block* FhoPhyLine::FindBlock(unsigned device, uint16_t number) const {
  if (device != kPcsDevice && device != kPhyXsDevice) return nullptr;
  auto after = blocks_.upper_bound(Key(device, number));
  if (after == blocks_.begin()) return nullptr;
  const Block& block = std::prev(after)->second;
  // A number below the device's lowest base, 0x8100, can land on the last block of the
  // lower-numbered device.
  if (std::prev(after)->first >> 16 != device) return nullptr;
  const uint16_t offset = static_cast<uint16_t>(number - block.base);
  const bool counter = offset >= kPackets && offset < kBlockEnd;
  return offset == 0 || counter ? &block : nullptr;
}

FhoPhyLine::Block* FhoPhyLine::FindBlock(unsigned device, uint16_t number) {
  return const_cast<Block*>(std::as_const(*this).FindBlock(device, number));
}

bool FhoPhyLine::Owns(unsigned device, uint16_t number) const {
  if (AbilityIndex(device, number)) return true;
  if (faults_.contains(Key(device, number))) return true;
  if (FindBlock(device, number) != nullptr) return true;
  return device == kVendorDevice && (number == kMeasureControl || number == kTemperature);
}

uint16_t FhoPhyLine::Read(unsigned device, uint16_t number, VirtualClock&) {
  if (const std::optional<size_t> index = AbilityIndex(device, number)) return abilities_[*index];
  if (const auto fault = faults_.find(Key(device, number)); fault != faults_.end())
    return fault->second;
  if (const Block* block = FindBlock(device, number)) {
    const uint16_t offset = static_cast<uint16_t>(number - block->base);
    if (offset == 0) return phy_.Peek(device, number);
    // The least significant word comes first: a counter of 0x000100020003 reads as 3, 2, 1.
    const auto third = [&](uint16_t first, uint64_t counter) {
      return Third(counter, static_cast<uint16_t>(offset - first));
    };
    if (offset < kBytes) return third(kPackets, block->counters.packets);
    if (offset < kCrcErrors) return third(kBytes, block->counters.bytes);
    return third(kCrcErrors, block->counters.crcErrors);
  }
  // Owns lets only the two temperature registers get this far.
  if (number == kTemperature) return temperature_;
  const uint16_t value = measureControl_;
  // Reading the control register acknowledges the alarm, while the value returned still shows it.
  measureControl_ &= static_cast<uint16_t>(~kAlarm);
  return value;
}

// Writes to the ability and fault registers match no branch and are dropped, which makes those
// registers read-only.
void FhoPhyLine::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock&) {
  if (Block* block = FindBlock(device, number)) {
    if (number != block->base) return;
    // The clear bit drops back by itself once the counters are zero. With resetStuck_ it stays set
    // and the counters keep their values.
    if ((value & kClearCounters) != 0 && !resetStuck_) {
      block->counters = {};
      value &= static_cast<uint16_t>(~kClearCounters);
    }
    phy_.Poke(device, number, value);
  } else if (device == kVendorDevice && number == kTemperature) {
    // Only the threshold in the high byte is writable. Writing 0x5A37 over a low byte of 0x80
    // leaves 0x5A80.
    temperature_ = static_cast<uint16_t>((value & kThresholdMask) | (temperature_ & ~kThresholdMask));
  } else if (device == kVendorDevice && number == kMeasureControl) {
    // A measurement completes when the driver takes the measuring bit from one to zero, so the old
    // value is needed before it is overwritten.
    const bool measured = (measureControl_ & kMeasuring) != 0 && (value & kMeasuring) == 0;
    // A write can neither set nor clear the alarm; only a read clears it.
    measureControl_ = static_cast<uint16_t>((value & ~kAlarm) | (measureControl_ & kAlarm));
    if (measured) Measure();
  }
}

void FhoPhyLine::Measure() {
  const auto raw = static_cast<uint16_t>(degrees_ + kTemperatureOffset);
  temperature_ = static_cast<uint16_t>((temperature_ & kThresholdMask) | (raw & 0xFF));
  // The threshold is the high byte and the alarm includes equality. raw is compared at full width,
  // though only its low eight bits are stored.
  if (!alarmSilent_ && raw >= temperature_ >> 8) measureControl_ |= kAlarm;
}

void FhoPhyLine::Reset() {
  for (auto& [key, block] : blocks_) block.counters = {};
  measureControl_ = 0;
  temperature_ = kPowerUpThreshold;
  Measure();
  // Measure may have raised the alarm, so the control register is zeroed again and the PHY starts
  // without one pending.
  measureControl_ = 0;
}

// One loopback bit in any of the listed registers is enough.
bool FhoPhyLine::Looped() const {
  const auto any = [this](unsigned device, const auto& registers, uint16_t bit) {
    return std::any_of(registers.begin(), registers.end(), [&](uint16_t number) {
      return (phy_.Peek(device, number) & bit) != 0;
    });
  };
  return any(kPmaDevice, kPmaLoopbacks, kPmaLoopbackBit) ||
         any(kPcsDevice, kPcsLoopbacks, kPcsLoopbackBit);
}

// Transmitted frames count on the PHY XS side and received ones on the PCS side. Each enabled
// block of that device counts the frame, so two enabled blocks both advance.
void FhoPhyLine::Count(bool transmitted, uint64_t bytes, bool badFcs) {
  const unsigned device = transmitted ? kPhyXsDevice : kPcsDevice;
  for (auto& [key, block] : blocks_) {
    if (key >> 16 != device || (phy_.Peek(device, block.base) & kCounting) == 0) continue;
    ++block.counters.packets;
    block.counters.bytes += bytes;
    if (badFcs) ++block.counters.crcErrors;
  }
}

FhoPhyLine::Counters& FhoPhyLine::counters(unsigned device, uint16_t base) {
  Block* block = FindBlock(device, base);
  // FindBlock also accepts the counter words inside a block, so 0x8111 would find base 0x8100; the
  // second test insists on the base itself.
  if (block == nullptr || block->base != base)
    throw std::out_of_range("no counter block at " + std::to_string(device) + "." +
                            std::to_string(base));
  return block->counters;
}

void FhoPhyLine::SetFecAbility(uint8_t line, bool host, uint8_t ability) {
  abilities_.at(host ? kLines + line : line) = ability;
}

// Replaces the register's earlier faults, so zero clears them. Only bits 11 and 10 are kept, as
// 0x0FFF becomes 0x0C00. A register outside the fault table throws.
void FhoPhyLine::RaiseFaults(unsigned device, uint16_t number, uint16_t bits) {
  faults_.at(Key(device, number)) = bits & kFaultBits;
}

}  // namespace hwxsim
