/*
 * Models PCI cards and their functions down to the bytes of configuration space. A Card owns its
 * functions and its device model; each function holds a ConfigSpace whose masks decide which bits
 * a write may change. PciFunction's constructor fills the header and BARs, and capabilities are
 * then chained in rising offset order. ConfigRead and ConfigWrite first check for a vanished
 * function and then involve the model. BAR addresses and VF windows are worked out from the
 * current register bytes, so they follow what software writes.
 */
#include "hwxsim/pci.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>

#include "hwxsim/devicemodel.h"
#include "hwxsim/machine.h"
#include "hwxsim/width.h"

namespace hwxsim {
namespace {

// Writable bits of the standard header registers: the command register's I/O,
// memory and bus-master enables, parity and SERR responses and interrupt
// disable; the cache line size; the interrupt line.
constexpr uint16_t kCommandWritable = 0x0547;
// The status register's error bits are cleared by writing 1.
constexpr uint16_t kStatusWriteOneToClear = 0xF900;

// The low bits of a BAR register hold its type, two for I/O and four for memory, so no smaller
// region can be expressed.
uint64_t MinimumBarSize(BarKind kind) { return kind == BarKind::Io ? 4 : 16; }

void CheckBars(const std::array<Bar, 6>& bars) {
  for (int index = 0; index < 6; ++index) {
    const Bar& bar = bars[index];
    if (bar.kind == BarKind::None) continue;
    // SetUpBar turns the size into an address mask with ~(size - 1), which works only for powers
    // of two; a size of 0 fails here too.
    if (!std::has_single_bit(bar.size) || bar.size < MinimumBarSize(bar.kind))
      throw std::invalid_argument("BAR " + std::to_string(index) + ": bad size");
    if (bar.kind == BarKind::Memory64 && (index == 5 || bars[index + 1].kind != BarKind::None))
      throw std::invalid_argument("BAR " + std::to_string(index) +
                                  ": a 64-bit BAR needs the next BAR slot");
  }
}

}  // namespace

std::string PciAddress::ToString() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", segment, bus, device, function);
  return text;
}

ConfigSpace::ConfigSpace(size_t size)
    : bytes_(size, 0), reset_(size, 0), writable_(size, 0), writeOneToClear_(size, 0) {}

void ConfigSpace::Check(size_t offset, unsigned width) const {
  if ((width != 1 && width != 2 && width != 4) || offset + width > bytes_.size())
    throw std::out_of_range("configuration access outside the space");
}

uint32_t ConfigSpace::Read(size_t offset, unsigned width) const {
  Check(offset, width);
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= static_cast<uint32_t>(bytes_[offset + byte]) << (8 * byte);
  return value;
}

void ConfigSpace::Write(size_t offset, unsigned width, uint32_t value) {
  Check(offset, width);
  for (unsigned byte = 0; byte < width; ++byte) {
    // Masks apply byte by byte, so one wide write can cover registers with different rules.
    // Writing 0xFFFF to a command register of 0 leaves 0x0547; writing 0x80 over a high status
    // byte of 0xF8 leaves 0x78.
    const uint8_t written = static_cast<uint8_t>(value >> (8 * byte));
    uint8_t& stored = bytes_[offset + byte];
    const uint8_t writable = writable_[offset + byte];
    stored = static_cast<uint8_t>((stored & ~writable) | (written & writable));
    stored = static_cast<uint8_t>(stored & ~(written & writeOneToClear_[offset + byte]));
  }
}

void ConfigSpace::Store(std::vector<uint8_t>& bytes, size_t offset, unsigned width,
                        uint32_t value) {
  for (unsigned byte = 0; byte < width; ++byte)
    bytes[offset + byte] = static_cast<uint8_t>(value >> (8 * byte));
}

// Also changes the reset value, which Update leaves alone.
void ConfigSpace::Set(size_t offset, unsigned width, uint32_t value) {
  Check(offset, width);
  Store(bytes_, offset, width, value);
  Store(reset_, offset, width, value);
}

void ConfigSpace::Update(size_t offset, unsigned width, uint32_t value) {
  Check(offset, width);
  Store(bytes_, offset, width, value);
}

// The mask replaces the earlier one for these bytes; it is not added to it.
void ConfigSpace::SetWritable(size_t offset, unsigned width, uint32_t mask) {
  Check(offset, width);
  Store(writable_, offset, width, mask);
}

void ConfigSpace::SetWriteOneToClear(size_t offset, unsigned width, uint32_t mask) {
  Check(offset, width);
  Store(writeOneToClear_, offset, width, mask);
}

PciFunction::PciFunction(Card& card, const PciFunctionSpec& spec)
    : card_(&card),
      number_(spec.function),
      bars_(spec.bars),
      vfBars_(spec.vfBars),
      config_(spec.configSize) {
  if (spec.configSize != 256 && spec.configSize != 4096)
    throw std::invalid_argument("configuration space must be 256 or 4096 bytes");
  if (spec.function > 7) throw std::invalid_argument("function number above 7");
  CheckBars(bars_);
  config_.Set(config::kVendorId, 2, spec.vendor);
  config_.Set(config::kDeviceId, 2, spec.device);
  config_.Set(config::kCommand, 2, spec.command);
  config_.SetWritable(config::kCommand, 2, kCommandWritable);
  config_.SetWriteOneToClear(config::kStatus, 2, kStatusWriteOneToClear);
  config_.Set(config::kRevision, 1, spec.revision);
  config_.Set(config::kClassCode, 1, spec.classCode & 0xFF);
  // The class code is three bytes and Check accepts no width of 3, so it is stored as one byte and
  // a pair: 0x020000 becomes 0x00 and 0x0200.
  config_.Set(config::kClassCode + 1, 2, (spec.classCode >> 8) & 0xFFFF);
  config_.SetWritable(config::kCacheLineSize, 1, 0xFF);
  for (int index = 0; index < 6; ++index) SetUpBar(index);
  config_.Set(config::kSubsystemVendorId, 2, spec.subsystemVendor);
  config_.Set(config::kSubsystemId, 2, spec.subsystemDevice);
  config_.Set(config::kInterruptLine, 1, spec.interruptLine);
  config_.SetWritable(config::kInterruptLine, 1, 0xFF);
  config_.Set(config::kInterruptPin, 1, spec.interruptPin);
  if (spec.messageInterrupts)
    messages_ = std::make_unique<MessageInterrupts>(*this, *spec.messageInterrupts);
}

void PciFunction::SetUpBar(int index) {
  const Bar& bar = bars_[index];
  const size_t offset = config::kBar0 + 4 * index;
  // Address bits below the size stay read-only, which lets software size the BAR: for 0x4000 bytes
  // of prefetchable 32-bit memory at address 0, writing all ones reads back 0xFFFFC008.
  const uint64_t addressMask = ~(bar.size - 1);
  const uint32_t prefetchable = bar.prefetchable ? 0x8 : 0;
  switch (bar.kind) {
    case BarKind::None:
      return;
    case BarKind::Io:
      config_.Set(offset, 4, (static_cast<uint32_t>(bar.address) & 0xFFFFFFFC) | 0x1);
      config_.SetWritable(offset, 4, static_cast<uint32_t>(addressMask) & 0xFFFFFFFC);
      return;
    case BarKind::Memory32:
      config_.Set(offset, 4, (static_cast<uint32_t>(bar.address) & 0xFFFFFFF0) | prefetchable);
      config_.SetWritable(offset, 4, static_cast<uint32_t>(addressMask) & 0xFFFFFFF0);
      return;
    case BarKind::Memory64:
      config_.Set(offset, 4,
                  (static_cast<uint32_t>(bar.address) & 0xFFFFFFF0) | 0x4 | prefetchable);
      config_.SetWritable(offset, 4, static_cast<uint32_t>(addressMask) & 0xFFFFFFF0);
      // The upper half takes the next slot, which CheckBars made sure is None, so the
      // constructor's next SetUpBar call leaves it as written here.
      config_.Set(offset + 4, 4, static_cast<uint32_t>(bar.address >> 32));
      config_.SetWritable(offset + 4, 4, static_cast<uint32_t>(addressMask >> 32));
      return;
  }
}

PciAddress PciFunction::address() const {
  PciAddress address = card_->location();
  address.function = number_;
  return address;
}

bool PciFunction::vanished() const {
  return !card_->powered() || card_->model().IsVanished(number_);
}

// A vanished function answers with all ones, as an absent device does on the bus. Otherwise the
// model sees the stored value and has the last word on the result.
uint32_t PciFunction::ConfigRead(size_t offset, unsigned width) const {
  if (vanished()) return AllOnes(width);
  return card_->model().ConfigRead(number_, offset, width, config_.Read(offset, width));
}

void PciFunction::ConfigWrite(size_t offset, unsigned width, uint32_t value) {
  // Taken once, before anything is passed on, so the record and the early return agree. Dropped
  // writes are recorded too.
  const bool dropped = vanished();
  if (!dropped) config_.Write(offset, width, value);
  card_->model().Record("config-write", number_, offset, value & AllOnes(width), width, dropped);
  card_->machine().memory().Invalidate();
  if (dropped) return;
  if (messages_) messages_->ConfigWritten();
  card_->model().ConfigWritten(*this, offset, width);
}

namespace {
constexpr size_t kSriovControl = 0x08;
constexpr size_t kSriovNumVfs = 0x10;
constexpr size_t kSriovVfBar0 = 0x24;
constexpr uint32_t kSriovVfEnable = 0x1;
constexpr uint32_t kSriovVfMemory = 0x8;
}  // namespace

unsigned PciFunction::EnabledVfs() const {
  if (!vfBars_ || (config_.Read(vfBars_->capability + kSriovControl, 2) & kSriovVfEnable) == 0)
    return 0;
  // The register may hold more than the function has: 8 with totalVfs 4 gives 4.
  return std::min<unsigned>(config_.Read(vfBars_->capability + kSriovNumVfs, 2),
                            vfBars_->totalVfs);
}

// Gives the address and length of the region shared by the enabled VFs, or nothing while the BAR
// is unused, VF memory is off or no VF is enabled. Four VFs of 0x4000 bytes make a length of
// 0x10000.
std::optional<std::pair<uint64_t, uint64_t>> PciFunction::VfBarWindow(int index) const {
  if (!vfBars_ || vfBars_->sizes.at(index) == 0 ||
      (config_.Read(vfBars_->capability + kSriovControl, 2) & kSriovVfMemory) == 0 ||
      EnabledVfs() == 0)
    return std::nullopt;
  const uint64_t address =
      config_.Read(vfBars_->capability + kSriovVfBar0 + 4 * index, 4) & 0xFFFFFFF0;
  return std::pair{address, EnabledVfs() * vfBars_->sizes.at(index)};
}

// The slot after a 64-bit BAR has kind None and gives 0; its bits are reported with the BAR before
// it.
uint64_t PciFunction::BarAddress(int index) const {
  const size_t offset = config::kBar0 + 4 * index;
  switch (bars_[index].kind) {
    case BarKind::None:
      return 0;
    case BarKind::Io:
      return config_.Read(offset, 4) & 0xFFFFFFFC;
    case BarKind::Memory32:
      return config_.Read(offset, 4) & 0xFFFFFFF0;
    case BarKind::Memory64:
      return static_cast<uint64_t>(config_.Read(offset + 4, 4)) << 32 |
             (config_.Read(offset, 4) & 0xFFFFFFF0);
  }
  return 0;
}

bool PciFunction::MemorySpaceEnabled() const {
  return (config_.Read(config::kCommand, 2) & config::kCommandMemorySpace) != 0;
}

uint8_t PciFunction::AddCapability(uint8_t id, std::span<const uint8_t> body, size_t offset) {
  // An offset of 0 asks for the next free place. Others may leave a gap but not go back, since the
  // free space is tracked by its start alone.
  if (offset == 0) offset = nextCapability_;
  if (offset % 4 != 0 || offset < nextCapability_)
    throw std::invalid_argument("capability offset not a multiple of 4 or below the next free one");
  // The 2 stands for the ID and next-pointer bytes, which body does not contain. The checks come
  // before the first Set, so a refused capability leaves the list intact.
  if (offset + 2 + body.size() > config::kFirstExtendedCapability)
    throw std::length_error("capability does not fit below 0x100");
  config_.Set(offset, 1, id);
  config_.Set(offset + 1, 1, 0);
  for (size_t byte = 0; byte < body.size(); ++byte) config_.Set(offset + 2 + byte, 1, body[byte]);
  // The first capability is linked from the header, a later one from the next-pointer byte of its
  // predecessor.
  config_.Set(lastCapability_ == 0 ? config::kCapabilitiesPointer : lastCapability_ + 1u, 1,
              static_cast<uint32_t>(offset));
  config_.Set(config::kStatus, 2, config_.Read(config::kStatus, 2) | config::kStatusCapabilityList);
  lastCapability_ = static_cast<uint8_t>(offset);
  // Rounds up to a multiple of 4: offset 0x40 with a 9-byte body ends at 0x4B, so the next starts
  // at 0x4C.
  nextCapability_ = (offset + 2 + body.size() + 3) & ~size_t{3};
  return lastCapability_;
}

uint16_t PciFunction::AddExtendedCapability(uint16_t id, uint8_t version,
                                            std::span<const uint8_t> body, size_t offset) {
  if (config_.size() < 4096)
    throw std::logic_error("extended capabilities need a 4096-byte configuration space");
  if (offset == 0) offset = nextExtendedCapability_;
  if (offset % 4 != 0 || offset < nextExtendedCapability_)
    throw std::invalid_argument(
        "extended capability offset not a multiple of 4 or below the next free one");
  if (offset + 4 + body.size() > config_.size())
    throw std::length_error("extended capability does not fit");
  // The header packs the ID in bits 0 to 15, the version in 16 to 19 and the next offset, 0 for
  // now, from bit 20.
  config_.Set(offset, 4, id | (version & 0xFu) << 16);
  for (size_t byte = 0; byte < body.size(); ++byte) config_.Set(offset + 4 + byte, 1, body[byte]);
  if (lastExtendedCapability_ != 0) {
    const uint32_t header = config_.Read(lastExtendedCapability_, 4);
    // Fills in the predecessor's next offset and keeps its ID and version: header 0x00010001 with
    // a successor at 0x140 becomes 0x14010001.
    config_.Set(lastExtendedCapability_, 4,
                (header & 0x000FFFFF) | static_cast<uint32_t>(offset) << 20);
  }
  lastExtendedCapability_ = static_cast<uint16_t>(offset);
  nextExtendedCapability_ = (offset + 4 + body.size() + 3) & ~size_t{3};
  return lastExtendedCapability_;
}

void PciFunction::SetMultiFunction(bool multiFunction) {
  const uint32_t header = config_.Read(config::kHeaderType, 1);
  // The bit goes into the reset value as well, through Set, and the other header type bits stay.
  config_.Set(config::kHeaderType, 1,
              multiFunction ? header | config::kHeaderMultiFunction
                            : header & ~uint32_t{config::kHeaderMultiFunction});
}

Card::Card(Machine& machine, std::string name, PciAddress location,
           std::unique_ptr<DeviceModel> model)
    : machine_(&machine), name_(std::move(name)), location_(location), model_(std::move(model)) {
  location_.function = 0;
  if (location_.device > 31) throw std::invalid_argument("device number above 31");
  model_->Attach(*this);
}

Card::~Card() = default;

PciFunction* Card::function(uint8_t number) const {
  for (const auto& function : functions_)
    if (function->number() == number) return function.get();
  return nullptr;
}

std::shared_ptr<PciFunction> Card::AddFunction(const PciFunctionSpec& spec) {
  if (function(spec.function) != nullptr)
    throw std::invalid_argument("card " + name_ + " already has function " +
                                std::to_string(spec.function));
  functions_.push_back(std::make_shared<PciFunction>(*this, spec));
  UpdateMultiFunction();
  return functions_.back();
}

void Card::RemoveFunction(uint8_t number) {
  // Only the card's reference is dropped; a caller holding the shared_ptr from AddFunction keeps
  // the object alive. An unknown number removes nothing.
  std::erase_if(functions_, [&](const auto& function) { return function->number() == number; });
  UpdateMultiFunction();
}

void Card::SetPowered(bool powered) {
  // Registers are reset only on the change from off to on, before the functions answer again.
  if (powered && !powered_)
    for (const auto& function : functions_) function->config().Reset();
  const bool changed = powered != powered_;
  powered_ = powered;
  machine_->memory().Invalidate();
  // The model hears of real changes only, and by then powered_ holds the new state.
  if (changed) model_->PowerChanged(powered);
}

void Card::UpdateMultiFunction() {
  for (const auto& function : functions_) function->SetMultiFunction(functions_.size() > 1);
}

}  // namespace hwxsim
