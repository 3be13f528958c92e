// The simulated switch-host card: its endpoints' configuration, registers,
// VPD and knobs, and its machine-file readers.
#include "hwxsim/switchhost.h"
#include "hwxsim/switchhostnvm.h"

#include <algorithm>
#include <any>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <utility>

#include "../machinefileentry.h"
#include "hwx/hwxids.h"
#include "hwxsim/functionrecord.h"
#include "hwxsim/clock.h"
#include "hwxsim/machine.h"
#include "hwxsim/pciexpress.h"
#include "nvmsettings.h"
#include "switchhostport.h"

namespace hwxsim {
namespace {

using machinefile::Entry;
using machinefile::Quoted;

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// Register 0's bits: the endpoint's BAR 4 access, a virtual function's reset.
constexpr uint32_t kBar4Access = 1u << 2;
constexpr uint32_t kVfReset = 1u << 3;
// A request bit in kDmaControl: WriteRegister takes it out of a 32-bit write and starts the reset,
// so it is not stored with the other bits.
constexpr uint32_t kResetRequest = 1u << 29;
// Sits in kResetStatus. StartReset clears it and sets it again when the reset ends, so a host can
// poll for it.
constexpr uint32_t kResetDone = 1u << 8;
constexpr uint32_t kTxEnable = 1u << 14;
constexpr uint32_t kRxEnable = 1u << 0;
// Fills the byte that the MAC address leaves free in its registers; the macMarkerMissing_ knob
// hides it from reads.
constexpr uint32_t kMarker = 0xFF;
constexpr unsigned kCounterCount = 8;
// The queue register ranges: receive from 0x4000, transmit from 0x8000, 64
// registers a queue.
constexpr uint32_t kRxQueueBase = 0x4000;
constexpr uint32_t kTxQueueBase = 0x8000;
constexpr uint32_t kQueueRangeEnd = 0xC000;
constexpr unsigned kPfQueues = 128;
// The queue registers that keep only some bits, by their number in a
// queue's block.
struct QueueRegisterBits {
  // The register's number for queue 0; DefineQueueRegisters adds the queue's stride to it.
  uint32_t base;
  uint32_t writable;
};
// A mask of 0xFFFFFF80 drops the low seven bits, so 0x12345 written to such a register reads back
// as 0x12300.
constexpr std::array<QueueRegisterBits, 6> kQueueRegisterBits = {{
    {kTxQueueBase + 0x0, 0xFFFFFF80}, {kTxQueueBase + 0x2, 0x000FFF80},
    {kRxQueueBase + 0x0, 0xFFFFFF80}, {kRxQueueBase + 0x2, 0x000FFF80},
    {kRxQueueBase + 0xE, 0x0000FFFF}, {kTxQueueBase + 0xD, 0x0000FFFF},
}};
// MSI-X: the table's entries (the function's message interrupts) at
// register kMsixTable + 4 v, and the registers whose write of kMsixSend
// raises vector v.
constexpr uint32_t kMsixTable = 0x11000;
constexpr uint32_t kMsixTrigger = 0x12400;
// Also the number of vectors in the function's description and the bound of the msix_vector_silent
// fault, so vectors run from 0 to 767. A write of kMsixSend to kMsixTrigger + 5 raises vector 5.
constexpr uint32_t kMsixTriggers = 768;
constexpr uint32_t kMsixSend = 0x90000000;


// VPD tags and the space a VPD address reaches.
constexpr uint8_t kIdentifierTag = 0x82;
constexpr uint8_t kReadOnlyTag = 0x90;
constexpr uint8_t kEndTag = 0x78;
constexpr uint16_t kVpdFlag = 0x8000;
// Added to the tag's three header bytes this gives 0x10000, so a reader that skips the identifier
// by its length lands beyond the 15 bits of a VPD address.
constexpr uint16_t kRunawayLength = 0xFFFD;
constexpr char kIdentifier[] = "Switch Host Endpoint";

// Link speed in MT/s by the PCI Express speed code (1, 2, 3).
constexpr std::array<uint16_t, 3> kSpeeds = {2500, 5000, 8000};

// Gives the place in kSpeeds plus one, so 8000 gives 3. Zero means that the speed is not in the
// table; ReadLink refuses a speed on that answer.
uint32_t SpeedCode(uint16_t speed) {
  const auto found = std::find(kSpeeds.begin(), kSpeeds.end(), speed);
  return found == kSpeeds.end() ? 0 : static_cast<uint32_t>(found - kSpeeds.begin() + 1);
}

// Low byte first, as VPD lengths are stored: the identifier's 20 characters give 14 00 in hex.
void Append16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Append(std::vector<uint8_t>& bytes, std::string_view text) {
  for (const char byte : text) bytes.push_back(static_cast<uint8_t>(byte));
}

// A keyword: its two name characters, its length and its value.
void AppendKeyword(std::vector<uint8_t>& bytes, std::string_view name, std::string_view value) {
  Append(bytes, name);
  // The length is a single byte, so a value may have at most 255 characters.
  bytes.push_back(static_cast<uint8_t>(value.size()));
  Append(bytes, value);
}

// The PEP number as one digit and a NUL, or as two digits.
std::string PepDigits(uint8_t pep) {
  // Both characters start as NUL, so 7 gives "7" and a NUL, while 42 gives "42". The result is two
  // characters long either way, which keeps the keyword's length the same.
  std::string digits(2, '\0');
  digits[0] = static_cast<char>('0' + (pep < 10 ? pep : pep / 10 % 10));
  if (pep >= 10) digits[1] = static_cast<char>('0' + pep % 10);
  return digits;
}

}  // namespace

std::vector<uint8_t> SwitchHostVpd(const SwitchHostFunction& function) {
  const std::string_view identifier = kIdentifier;
  // The read-only section is built apart because its length stands before it in the image. PN
  // takes 2 + 1 + 3 = 6 bytes, and VP adds 2 + 1 + 2 = 5 when there is a PEP number. Both kNone
  // and kCorrupt leave VP out.
  std::vector<uint8_t> section;
  AppendKeyword(section, "PN", "SH1");
  if (function.pep == SwitchHostPep::kNumber) AppendKeyword(section, "VP", PepDigits(function.pepNumber));
  std::vector<uint8_t> bytes = {kIdentifierTag};
  // For kCorrupt only the length is wrong; the identifier's text and the sections after it are
  // written as usual.
  Append16(bytes, function.pep == SwitchHostPep::kCorrupt ? kRunawayLength
                                                          : static_cast<uint16_t>(identifier.size()));
  Append(bytes, identifier);
  bytes.push_back(kReadOnlyTag);
  Append16(bytes, static_cast<uint16_t>(section.size()));
  for (const uint8_t byte : section) bytes.push_back(byte);
  bytes.push_back(kEndTag);
  return bytes;
}

// Builds the card's state function by function. The vectors bar0_, bar2_, bar4_, ports_, vpd_ and
// agents_ get one entry a function in the same order, so a function's number indexes them all.
// Keep them in step when adding another.
SwitchHostModel::SwitchHostModel(const SwitchHostConfig& config)
    : config_(config), spi_(std::make_unique<SwitchHostSpi>(config.flash)) {
  // The lock agent works in one of two ways: with a release count it takes the lock after that
  // many releases by the host, without one it holds the lock from the start.
  if (config_.lockAgentAfterReleases != 0)
    spi_->TakeLockAfterReleases(config_.lockAgentAfterReleases, config_.lockAgentNanoseconds);
  else
    spi_->HoldLockUntil(config_.lockAgentNanoseconds);
  WatchFlash();
  if (config_.functions.empty() || config_.functions.size() > 8)
    throw std::invalid_argument("a switch-host card has 1 to 8 functions");
  for (const SwitchHostFunction& function : config_.functions) {
    auto registers = std::make_unique<RegisterFile>();
    registers->KeepUndefined(true);
    const bool isVirtual = function.device == HWX_SWITCH_HOST_VF_DEVICE_ID;
    // On a physical function the BAR 4 bit shows what the config says and a write cannot change
    // it. A virtual function starts with the bit clear and may write the whole register.
    registers->Define({.offset = kControl * 4, .reset = !isVirtual && function.bar4 ? kBar4Access : 0,
                       .writable = isVirtual ? kAllOnes : ~kBar4Access});
    registers->Define({.offset = kFpga * 4, .reset = config_.fpga ? 1u : 0u, .writable = 0});
    const MacAddress& mac = function.mac;
    // The address 02:11:22:33:44:55 gives 0x021122FF here and 0xFF334455 in kMacLow, with the
    // marker in the low byte of the one and the high byte of the other.
    registers->Define({.offset = kMacHigh * 4,
                       .reset = uint32_t{mac[0]} << 24 | uint32_t{mac[1]} << 16 |
                                uint32_t{mac[2]} << 8 | kMarker});
    registers->Define({.offset = kMacLow * 4,
                       .reset = kMarker << 24 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 8 |
                                mac[5]});
    if (isVirtual) {
      // The physical function leaves the address in queue 0's base registers.
      registers->Define({.offset = kTxBaseLow * 4,
                         .reset = uint32_t{mac[3]} << 24 | uint32_t{mac[4]} << 16 |
                                  uint32_t{mac[5]} << 8});
      // The layout differs from kMacHigh and kMacLow: 02:11:22:33:44:55 gives 0x33445500 in the
      // low base register and 0xFF021122 here.
      registers->Define({.offset = kTxBaseHigh * 4,
                         .reset = kMarker << 24 | uint32_t{mac[0]} << 16 | uint32_t{mac[1]} << 8 |
                                  mac[2]});
    }
    // The card starts as if a reset had just ended. The host cannot write the register; StartReset
    // changes it with Poke.
    registers->Define({.offset = kResetStatus * 4, .reset = kResetDone, .writable = 0});
    if (!isVirtual) {
      for (unsigned vector = 0; vector < kVectors; ++vector)
        registers->Define({.offset = (kVectorMasks + 4 * vector) * 4, .reset = 1});
      // The host cannot set these event bits, only clear them by writing ones.
      for (uint32_t reg : {kVfResetEvents, kVfResetEvents + 1})
        registers->Define({.offset = reg * 4, .writable = 0, .writeOneToClear = kAllOnes});
      // The valid bit shares its register with ordinary bits: writing a one to it clears it, while
      // the others take the value written.
      for (const uint32_t block : kFaultBlocks)
        registers->Define({.offset = (block + 3) * 4, .writable = ~kFaultValid, .writeOneToClear = kFaultValid});
    }
    for (unsigned counter = 0; counter < kCounterCount; ++counter)
      registers->Define({.offset = (kCounters + counter) * 4, .writable = 0});
    if (!isVirtual) DefineQueueRegisters(*registers);
    // The port's number is the size of bar0_ before this function's registers join it, so it must
    // be made before the push below. Its reference to the registers stays good after the move,
    // because moving the unique_ptr leaves the RegisterFile where it is.
    ports_.push_back(std::make_unique<SwitchHostPort>(*this, static_cast<uint8_t>(bar0_.size()),
                                                      *registers, isVirtual ? kVfQueues : kPfQueues));
    bar0_.push_back(std::move(registers));
    bar2_.push_back(std::make_unique<RegisterFile>());
    bar2_.back()->KeepUndefined(true);
    bar4_.push_back(std::make_unique<RegisterFile>());
    bar4_.back()->KeepUndefined(true);
    vpd_.push_back(SwitchHostVpd(function));
    // A virtual function, or a card without a switch manager, gets a null entry, which keeps the
    // later functions' agents at their own numbers.
    agents_.push_back(config_.switchManager && !isVirtual
                          ? std::make_unique<SwitchManagerAgent>(*this, static_cast<uint8_t>(agents_.size()),
                                                                 *config_.switchManager)
                          : nullptr);
  }
}

SwitchHostModel::~SwitchHostModel() = default;

void SwitchHostModel::DefineQueueRegisters(RegisterFile& registers) {
  for (unsigned queue = 0; queue < kQueues; ++queue)
    for (const QueueRegisterBits& bits : kQueueRegisterBits)
      registers.Define({.offset = (bits.base + queue * kQueueStride) * 4, .writable = bits.writable});
}

// An unknown function number throws std::out_of_range, since at checks the index.
PortEndpoint& SwitchHostModel::endpoint(uint8_t function) { return *ports_.at(function); }

// The knob reaches the same vector on all of the card's functions, not on one alone.
void SwitchHostModel::SetMsixVectorSilent(unsigned vector, bool on) {
  for (uint8_t function = 0; function < config_.functions.size(); ++function)
    messages(function).faults().droppedVectors.set(vector, on);
}

void SwitchHostModel::SetMsixIgnoresMask(bool on) {
  for (uint8_t function = 0; function < config_.functions.size(); ++function)
    messages(function).faults().ignoreMasks = on;
}

// The BAR picks the store: a plain register file for kMsixBar, the SPI block or a plain file for
// kSwitchBar, and the function's registers otherwise. Those go through RouteVfQueue and
// RouteMailbox first, which may change both the function and the register that the access reaches.
uint32_t SwitchHostModel::MmioRead(PciFunction& function, int bar, uint64_t offset,
                                   unsigned width) {
  uint8_t number = function.number();
  if (bar == kMsixBar) return bar2_[number]->Read(offset, width);
  if (bar == kSwitchBar) {
    // Only an aligned 32-bit access reaches the SPI block. A narrower one falls through to the
    // plain register file, so it cannot move the SPI state.
    if (width == 4 && offset % 4 == 0 && SwitchHostSpi::Handles(static_cast<uint32_t>(offset / 4)))
      return spi_->Read(static_cast<uint32_t>(offset / 4), machine().clock());
    return bar4_[number]->Read(offset, width);
  }
  auto reg = static_cast<uint32_t>(offset / 4);
  // A queue register that cannot be routed reads as all ones; MmioWrite drops a write to it.
  if (!RouteVfQueue(number, reg)) return kAllOnes;
  RouteMailbox(number, reg);
  // The division above lost the byte's place within the register, so the remainder is added again:
  // offset 0x12 is register 4, byte 2. The marker knob below does not apply to a register that
  // belongs to another function.
  if (number != function.number()) return bar0_[number]->Read(reg * 4 + offset % 4, width);
  uint32_t value = bar0_[number]->Read(offset, width);
  // The marker is taken out of the value read and not out of the register, so it shows again once
  // the knob is off. Narrower reads are not changed.
  if (macMarkerMissing_ && width == 4 && reg == kMacHigh) value &= ~kMarker;
  if (macMarkerMissing_ && width == 4 && (reg == kMacLow || (reg == kTxBaseHigh && IsVirtual(number))))
    value &= ~(kMarker << 24);
  return value;
}

void SwitchHostModel::MmioWrite(PciFunction& function, int bar, uint64_t offset, unsigned width,
                                uint32_t value) {
  uint8_t number = function.number();
  if (bar == kMsixBar) return bar2_[number]->Write(offset, width, value);
  if (bar == kSwitchBar) {
    if (width == 4 && offset % 4 == 0 && SwitchHostSpi::Handles(static_cast<uint32_t>(offset / 4))) {
      spi_->Write(static_cast<uint32_t>(offset / 4), value, machine().clock());
      // An SPI write can raise chip select and so end the command that asks for binary pages. The
      // page-size state is therefore compared after each of them.
      return KeepPageSize();
    }
    return bar4_[number]->Write(offset, width, value);
  }
  auto reg = static_cast<uint32_t>(offset / 4);
  if (!RouteVfQueue(number, reg)) return;
  RouteMailbox(number, reg);
  // A narrow write is only stored. Resets, stuck queues, mailboxes, pushes and vector triggers
  // react to 32-bit writes alone.
  if (width != 4) return bar0_[number]->Write(reg * 4 + offset % 4, width, value);
  if (WriteMailbox(number, reg, value)) return;
  WriteRegister(number, reg, value);
}

// Works in three steps whose order matters: the value is first adjusted for knobs and reset
// requests, then stored, and last the port and the interrupts are told. They can therefore read
// the new value from the registers.
void SwitchHostModel::WriteRegister(uint8_t function, uint32_t reg, uint32_t value) {
  RegisterFile& registers = *bar0_[function];
  const bool txControl = reg >= kTxQueueBase && reg < kQueueRangeEnd &&
                         (reg - kTxDescriptorControl) % kQueueStride == 0;
  const bool rxControl = reg >= kRxQueueBase && reg < kTxQueueBase &&
                         (reg - kRxQueueControl) % kQueueStride == 0;
  // Means something only when one of the two flags is set. For other registers the unsigned
  // subtraction may wrap, which is why the flags are tested before the number is used.
  const unsigned queue = (reg - (txControl ? kTxDescriptorControl : kRxQueueControl)) / kQueueStride;
  if ((txControl || rxControl) && stuckQueues_.contains(queue))
    value |= registers.Peek(reg * 4) & (txControl ? kTxEnable : kRxEnable);
  if (reg == kControl && IsVirtual(function)) {
    if (value & kVfReset) ClearQueueEnables(function);
    // With the knob on, a virtual function finds its reset bit set after any write to this
    // register, even one that meant to clear it.
    if (resetNeverDone_) value |= kVfReset;
  }
  if (reg == kDmaControl && (value & kResetRequest)) {
    // The request bit is removed from the value before it is stored; the other bits of the same
    // write still take effect.
    value &= ~kResetRequest;
    StartReset(function);
  }
  // Read before the store, because DmaControlWritten is handed the old value as well.
  const uint32_t previous = registers.Peek(reg * 4);
  registers.Write(reg * 4, 4, value);
  if (reg == kDmaControl) ports_[function]->DmaControlWritten(previous);
  if (SwitchHostPort::InPushWindow(reg)) ports_[function]->PushWritten(reg);
  if (reg >= kMsixTrigger && reg < kMsixTrigger + kMsixTriggers && value == kMsixSend)
    messages(function).SignalVector(reg - kMsixTrigger);
}

// A VF's reset reaches the queues it sees.
void SwitchHostModel::ClearQueueEnables(uint8_t function) {
  // A virtual function counts its queues from 0, so the loop runs over its own numbers and
  // RouteVfQueue turns them into the real owner and register. A queue that cannot be routed is
  // skipped.
  const unsigned queues = IsVirtual(function) ? kMaxVfQueues : kQueues;
  for (unsigned queue = 0; queue < queues; ++queue) {
    for (const auto& [control, enable] : {std::pair{kTxDescriptorControl, kTxEnable},
                                          std::pair{kRxQueueControl, kRxEnable}}) {
      uint8_t owner = function;
      uint32_t reg = control + queue * kQueueStride;
      if (!RouteVfQueue(owner, reg)) continue;
      // The knob names queues by their number on the card, so the queue is worked out again from
      // the routed register and not taken from the loop.
      if (stuckQueues_.contains((reg - control) / kQueueStride)) continue;
      Poke(owner, reg, Peek(owner, reg) & ~enable);
    }
  }
}

// Done goes off at once, and on again after kResetNanoseconds. The queue enables are cleared at
// the end of that time, just before done is set, so a host that sees done finds the queues off,
// stuck ones aside.
void SwitchHostModel::StartReset(uint8_t function) {
  RegisterFile& registers = *bar0_[function];
  registers.Poke(kResetStatus * 4, registers.Peek(kResetStatus * 4) & ~kResetDone);
  // Nothing is scheduled here, so turning the knob off later does not finish this reset; it takes
  // a new request.
  if (resetNeverDone_) return;
  machine().clock().ScheduleAfter(kResetNanoseconds, [this, function] {
    ClearQueueEnables(function);
    RegisterFile& file = *bar0_[function];
    file.Poke(kResetStatus * 4, file.Peek(kResetStatus * 4) | kResetDone);
  });
}

namespace {

// A message about one of the card's blobs (appended: an optimised build
// warns falsely about strings joined with operator+).
std::string Named(const std::string& card, std::string_view problem) {
  std::string message = card;
  message += problem;
  return message;
}

}  // namespace

// Flash programs and erases are logged, kept in the state folder as they
// end and counted for the power-loss knob.
void SwitchHostModel::WatchFlash() {
  constexpr std::string_view kFlashBlob = "flash";
  // The card has either a NOR part or a DataFlash, and nor() gives null for the latter. The two
  // report programs and erases with different arguments, so each gets its own observers.
  if (SpiFlash* nor = spi_->nor()) {
    nor->OnProgram([this, nor](uint32_t address, uint32_t count, uint32_t unerased, bool failed) {
      Record("flash-program", -1, address, unerased, count, failed);
      UpdateBlob(kFlashBlob, address, nor->bytes().subspan(address, count));
      // Comes last because it may switch the card off. By then the operation is logged and its
      // bytes are in the kept blob, so the saved state includes the operation that the power loss
      // follows.
      FlashOperationEnded();
    });
    nor->OnErase([this, nor](uint32_t address, uint32_t bytes, uint8_t, bool failed) {
      Record("flash-erase", -1, address, 0, bytes, failed);
      UpdateBlob(kFlashBlob, address, nor->bytes().subspan(address, bytes));
      FlashOperationEnded();
    });
    return;
  }
  SpiPageFlash* page = spi_->dataFlash();
  page->OnProgram([this, page](uint32_t index, uint32_t count) {
    Record("flash-program", -1, index, 0, count);
    UpdateBlob(kFlashBlob, index, page->bytes().subspan(index, count));
    FlashOperationEnded();
  });
  page->OnErase([this, page](uint32_t index, uint32_t bytes, bool failed) {
    Record("flash-erase", -1, index, 0, bytes, failed);
    UpdateBlob(kFlashBlob, index, page->bytes().subspan(index, bytes));
    FlashOperationEnded();
  });
  // The starting point for KeepPageSize, which writes the blob only when the state differs from
  // this one.
  keptPageSize_ = PageSizeState();
}

void SwitchHostModel::FlashOperationEnded() {
  if (!powerLossAfter_) return;
  // With a count of 3, the first two operations to end leave 2 and then 1, and the third cuts the
  // power. A count of 0 or 1 cuts it at the next end.
  if (*powerLossAfter_ > 1) {
    --*powerLossAfter_;
    return;
  }
  // Disarmed before the power goes, so the knob works once and the card can be switched on again.
  powerLossAfter_.reset();
  card().SetPowered(false);
}

void SwitchHostModel::KeepPageSize() {
  const uint8_t pageSize = PageSizeState();
  if (pageSize != keptPageSize_) UpdateBlob("pagesize", 0, std::span(&pageSize, 1));
  keptPageSize_ = pageSize;
}

uint8_t SwitchHostModel::PageSizeState() {
  const SpiPageFlash* page = spi_->dataFlash();
  if (page == nullptr) return 0;
  // Bit 0 tells whether binary pages are in force, bit 1 whether they will be after the next power
  // cycle. A change that was asked for but not yet applied gives 2, and once applied it gives 3.
  // LoadState takes the two bits apart again in the same way.
  const bool next = page->binaryPages() || page->binaryPagesPending();
  return static_cast<uint8_t>((page->binaryPages() ? 1 : 0) | (next ? 2 : 0));
}

void SwitchHostModel::LoadState(const std::filesystem::path& folder) {
  // A blob that is not there leaves the part as the config built it. One of the wrong size throws
  // with the card's name in the message.
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, "flash")) {
    if (saved->size() != SwitchHostSpi::kFlashBytes)
      throw std::runtime_error(Named(card().name(), ".flash.bin does not hold 1 MB"));
    spi_->Load(*saved);
  }
  SpiPageFlash* page = spi_->dataFlash();
  if (page == nullptr) return;
  if (const std::optional<std::vector<uint8_t>> saved = LoadBlob(folder, "pagesize")) {
    if (saved->size() != 1)
      throw std::runtime_error(Named(card().name(), ".pagesize.bin is not one byte"));
    page->SetBinaryPages(((*saved)[0] & 1) != 0, ((*saved)[0] & 2) != 0);
  }
  // Taken after the blob is applied, so that loading a state does not count as a change to be
  // written back.
  keptPageSize_ = PageSizeState();
}

void SwitchHostModel::SaveState(const std::filesystem::path& folder) {
  SaveBlob(folder, "flash", spi_->bytes());
  if (spi_->dataFlash() == nullptr) return;
  const uint8_t pageSize = PageSizeState();
  SaveBlob(folder, "pagesize", std::span(&pageSize, 1));
}

void SwitchHostModel::KeepState(const std::filesystem::path& folder) {
  // The whole state is written first because the later updates pass on just the bytes that
  // changed.
  SaveState(folder);
  KeepBlobsIn(folder);
}

// Power off loses what the flash was doing; power on takes a DataFlash's
// page-size change into effect.
void SwitchHostModel::PowerChanged(bool powered) {
  // Power must be cut from the flash before the page-size state is compared, so that the blob
  // shows what the part holds afterwards.
  if (!powered) spi_->PowerLost(machine().clock());
  KeepPageSize();
}

void SwitchHostModel::SetQueueStuck(unsigned queue, bool on) {
  if (on)
    stuckQueues_.insert(queue);
  else
    stuckQueues_.erase(queue);
}

// A write of the VPD address with its flag clear fetches the dword there.
void SwitchHostModel::ConfigWritten(PciFunction& function, size_t offset, unsigned width) {
  const size_t address = kVpdCapability + 2;
  // Goes on only if the write touched the two address bytes. A 4-byte write at the start of the
  // capability covers its bytes 0 to 3 and so counts; a write to the data field alone does not.
  if (offset + width <= address || offset >= address + 2) return;
  // Read back from config space and not taken from the write, since a narrow write may have
  // changed only half of the address.
  const auto vpdAddress = static_cast<uint16_t>(function.config().Read(address, 2));
  // With the flag set nothing is fetched. With the knob on the flag simply stays clear, so a host
  // that waits for it has to give up by itself.
  if ((vpdAddress & kVpdFlag) != 0 || vpdNeverCompletes_) return;
  const uint8_t number = function.number();
  machine().clock().ScheduleAfter(kVpdNanoseconds, [this, &function, number, vpdAddress] {
    const std::vector<uint8_t>& image = vpd_[number];
    uint32_t data = 0;
    for (unsigned byte = 0; byte < 4; ++byte) {
      const size_t at = vpdAddress + byte;
      // The byte at the address goes lowest, and bytes past the image's end read as zero. At
      // address 0 the image 82 14 00 53 gives 0x53001482.
      data |= uint32_t{at < image.size() ? image[at] : uint8_t{0}} << (8 * byte);
    }
    function.config().Update(kVpdCapability + 4, 4, data);
    // The set flag tells the host that the data is there, so the data is stored first.
    function.config().Update(address, 2, vpdAddress | kVpdFlag);
  });
}

// Builds what config space shows for one function: the BARs, the capabilities and one extra field.
// Both the machine-file reader and AddSwitchHostCard use it, so a card looks the same either way.
// A function number outside the config throws std::out_of_range.
FunctionDescription SwitchHostFunctionDescription(const SwitchHostConfig& config,
                                                  PciAddress location, uint8_t function) {
  const SwitchHostFunction& endpoint = config.functions.at(function);
  FunctionDescription description = DescribeFunction(
      {.location = location,
       .function = function,
       .vendor = HWX_MAKER_VENDOR_ID,
       .device = endpoint.device,
       .subsystemVendor = HWX_MAKER_VENDOR_ID,
       .bars = {{SwitchHostModel::kRegisterBar, BarKind::Memory64, SwitchHostModel::kBar0Bytes},
                {SwitchHostModel::kMsixBar, BarKind::Memory64, SwitchHostModel::kMsixBytes},
                {SwitchHostModel::kSwitchBar, BarKind::Memory64, SwitchHostModel::kBar4Bytes}},
       .messageInterrupts =
           MessageInterruptsLayout{.msixCapability = SwitchHostModel::kMsixCapability,
                                   .msixVectors = kMsixTriggers,
                                   .msixBar = SwitchHostModel::kRegisterBar,
                                   .msixPendingBits = std::nullopt,
                                   .msixTable = kMsixTable * 4,
                                   .msixBarShared = true}});

  const uint32_t speed = SpeedCode(config.linkSpeed);
  // Width and speed share a register, the width from bit 4 up: eight lanes at 8000 MT/s give 0x83.
  // The mask keeps the width to the field's six bits.
  const uint32_t width = config.linkWidth & 0x3Fu;
  PciExpressCapability express;
  express.deviceCapabilities = 1;             // 256-byte payloads
  express.deviceControl = 1 << 5;             // 256 bytes negotiated
  express.linkCapabilities = width << 4 | speed;
  express.linkStatus = static_cast<uint16_t>(width << 4 | speed);
  // The body starts after the capability's two header bytes, so device control, at offset 8 of the
  // PCI Express capability, is byte 6 here.
  std::vector<uint8_t> expressWritable(8, 0);
  expressWritable[6] = 0xFF;                  // device control
  expressWritable[7] = 0xFF;
  description.capabilities.push_back(
      {.id = pciexpress::kCapabilityId, .body = express.Body(),
       .offset = SwitchHostModel::kPciExpressCapability, .writable = expressWritable});

  // MSI-X keeps the number of table entries less one in these 11 bits, so a setting of 0xFF
  // announces 256 vectors.
  const uint16_t control = config.msixTableSize & 0x7FF;
  // The capability points at kMsixBar, with the table at 0 and the pending bits at 0x1000, while
  // messageInterrupts above places the table among the registers at 0x11000 * 4 = 0x44000. Of the
  // control word only the top two bits, enable and function mask, can be written.
  description.capabilities.push_back(
      {.id = 0x11,
       .body = {static_cast<uint8_t>(control), static_cast<uint8_t>(control >> 8),
                SwitchHostModel::kMsixBar, 0, 0, 0, SwitchHostModel::kMsixBar | 0x00, 0x10, 0, 0},
       .offset = SwitchHostModel::kMsixCapability,
       .writable = {0, 0xC0}});
  // The whole body is writable: the host writes the address and ConfigWritten answers through the
  // same bytes.
  description.capabilities.push_back({.id = 0x03,
                                      .body = {0, 0, 0, 0, 0, 0},
                                      .offset = SwitchHostModel::kVpdCapability,
                                      .writable = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
  description.configFields.push_back(
      {.offset = SwitchHostModel::kAriControl, .width = 2, .value = 0x10, .writable = 0});
  return description;
}

Card& AddSwitchHostCard(Machine& machine, std::string name, PciAddress location,
                        const SwitchHostConfig& config) {
  // Built before the descriptions, so its check for 1 to 8 functions comes before anything is
  // added to the machine.
  auto model = std::make_unique<SwitchHostModel>(config);
  std::vector<FunctionDescription> functions;
  for (uint8_t function = 0; function < config.functions.size(); ++function)
    functions.push_back(SwitchHostFunctionDescription(config, location, function));
  return AddDescribedCard(machine, std::move(name), location, std::move(model), functions);
}

// ---------------------------------------------------------------------------
// Machine files.

namespace {

bool IsFamilyDevice(uint16_t device) {
  const auto& pf = HWX_SWITCH_HOST_PF_DEVICE_IDS;
  return device == HWX_SWITCH_HOST_VF_DEVICE_ID ||
         std::find(std::begin(pf), std::end(pf), device) != std::end(pf);
}

// "pep": a number, "none" or "corrupt".
void ReadPep(const Entry& entry, SwitchHostFunction& function) {
  if (entry.IsText() && entry.Text() == "none") {
    function.pep = SwitchHostPep::kNone;
  } else if (entry.IsText() && entry.Text() == "corrupt") {
    function.pep = SwitchHostPep::kCorrupt;
  } else {
    function.pep = SwitchHostPep::kNumber;
    // Two digits are the most that PepDigits can write, hence the limit of 99.
    function.pepNumber = static_cast<uint8_t>(entry.Number(99));
  }
}

void ReadFunctions(const Entry& entry, SwitchHostConfig& config) {
  // A list in the machine file replaces the default functions and does not add to them. A field
  // left out of an item keeps the default of SwitchHostFunction.
  config.functions.clear();
  for (const Entry& item : entry.Items()) {
    item.ExpectObject({"device", "pep", "bar4", "mac"});
    SwitchHostFunction function;
    if (const std::optional<Entry> device = item.Find("device")) {
      function.device = static_cast<uint16_t>(device->Number(0xFFFF));
      if (!IsFamilyDevice(function.device))
        device->Fail(machinefile::Hex(function.device).append(" is no switch-host device"));
    }
    if (const std::optional<Entry> pep = item.Find("pep")) ReadPep(*pep, function);
    function.bar4 = item.FlagOr("bar4", function.bar4);
    if (const std::optional<Entry> mac = item.Find("mac")) function.mac = machinefile::ReadMac(*mac);
    config.functions.push_back(function);
  }
  // The model's constructor has the same limit. Checking it here as well ties the message to the
  // entry in the machine file.
  if (config.functions.empty() || config.functions.size() > 8)
    entry.Fail("a switch-host card has 1 to 8 functions");
}

void ReadSwitchManager(const Entry& entry, SwitchHostConfig& config) {
  entry.ExpectObject({"glort_map"});
  // The entry's presence alone turns the switch manager on, so an empty object is enough; the map
  // then keeps its default.
  config.switchManager = SwitchManagerSettings{};
  config.switchManager->glortMap =
      static_cast<uint32_t>(entry.NumberOr("glort_map", config.switchManager->glortMap, 0xFFFFFFFF));
}

void ReadLink(const Entry& entry, SwitchHostConfig& config) {
  entry.ExpectObject({"speed", "width"});
  if (const std::optional<Entry> speed = entry.Find("speed")) {
    config.linkSpeed = static_cast<uint16_t>(speed->Number(0xFFFF));
    if (SpeedCode(config.linkSpeed) == 0) speed->Fail("the speed is 2500, 5000 or 8000");
  }
  config.linkWidth = static_cast<uint8_t>(entry.NumberOr("width", config.linkWidth, 0x3F));
}

// "nvm": {"seed": n, "bank_b_active": false}: the family's layout with
// valid checksums, a MAC address a function (the functions' own).
std::vector<uint8_t> ReadNvm(const Entry& entry, const SwitchHostConfig& config) {
  entry.ExpectObject({"seed", "bank_b_active"});
  switchhostnvm::Layout layout;
  layout.seed = static_cast<uint8_t>(entry.NumberOr("seed", layout.seed, 0xFF));
  layout.bankBActive = entry.FlagOr("bank_b_active", false);
  // The layout's default addresses are dropped, so that the NVM names exactly one for each
  // function of this card.
  layout.macs.clear();
  // Needs the functions to have been read already; without them it would take the addresses of the
  // default config.
  for (const SwitchHostFunction& function : config.functions) layout.macs.push_back(function.mac);
  return switchhostnvm::Image(layout);
}

// "flash": {"part": "nor" or "dataflash", "page_size": 512 or 528,
// "write_protected": a NOR part's, "image": a file of bytes or runs of
// "bytes", or "nvm" (ReadNvm)}.
void ReadFlash(const Entry& entry, SwitchHostConfig& config) {
  entry.ExpectObject({"part", "page_size", "write_protected", "image", "nvm"});
  SwitchHostFlashConfig& flash = config.flash;
  // Read before the page size and the write protection, because their checks depend on which part
  // was chosen.
  if (const std::optional<Entry> part = entry.Find("part")) {
    if (!part->IsText() || (part->Text() != "nor" && part->Text() != "dataflash"))
      part->Fail("the part is \"nor\" or \"dataflash\"");
    flash.part = part->Text() == "nor" ? SwitchHostFlashConfig::Part::kNor
                                       : SwitchHostFlashConfig::Part::kDataFlash;
  }
  if (const std::optional<Entry> pageSize = entry.Find("page_size")) {
    flash.pageBytes = static_cast<uint32_t>(pageSize->Number(528));
    if (flash.pageBytes != 512 && flash.pageBytes != 528) pageSize->Fail("pages are 512 or 528 bytes");
    if (flash.part != SwitchHostFlashConfig::Part::kDataFlash)
      pageSize->Fail("only a DataFlash has a page size");
  }
  if (const std::optional<Entry> protect = entry.Find("write_protected")) {
    flash.writeProtected = protect->Flag();
    if (flash.part != SwitchHostFlashConfig::Part::kNor)
      protect->Fail("only a NOR part is write-protected");
  }
  if (const std::optional<Entry> image = entry.Find("image")) {
    flash.image = image->IsText() ? machinefile::ReadBinaryFile(*image)
                                  : machinefile::ReadRuns<uint8_t>(*image, "bytes", 0xFFFFF);
    // A shorter image passes this check; one above 1 MB is refused here, where the message can
    // point at the entry.
    if (flash.image.size() > SwitchHostSpi::kFlashBytes) image->Fail("the flash holds 1 MB");
  }
  if (const std::optional<Entry> nvm = entry.Find("nvm")) {
    // Both would set flash.image, and the second would silently replace the first.
    if (entry.Find("image")) nvm->Fail("a flash has an image or an nvm, not both");
    flash.image = ReadNvm(*nvm, config);
  }
}

// "spi_lock_agent": {"hold_nanoseconds": how long} or {} for good; with
// "after_releases": n, from the host's n-th release of the lock on.
void ReadLockAgent(const Entry& entry, SwitchHostConfig& config) {
  entry.ExpectObject({"hold_nanoseconds", "after_releases"});
  // An empty object thus means a lock held for good. A count of 0, the default, makes the
  // constructor choose HoldLockUntil.
  config.lockAgentNanoseconds = entry.NumberOr("hold_nanoseconds", SwitchHostSpi::kForGood,
                                               SwitchHostSpi::kForGood);
  config.lockAgentAfterReleases =
      static_cast<uint32_t>(entry.NumberOr("after_releases", 0, 0xFFFFFFFF));
}

using SwitchHostSetting = machinefile::SettingReader<SwitchHostConfig>;
// Ties each key of the card's settings to its reader. Functions stands before flash because
// ReadNvm takes the MAC addresses from the functions.
constexpr std::array kSwitchHostSettings = {
    SwitchHostSetting{"functions", &ReadFunctions},
    SwitchHostSetting{"link", &ReadLink},
    SwitchHostSetting{"flash", &ReadFlash},
    SwitchHostSetting{"spi_lock_agent", &ReadLockAgent},
    SwitchHostSetting{"fpga", &machinefile::FlagSetting<&SwitchHostConfig::fpga>},
    SwitchHostSetting{"switch_manager", &ReadSwitchManager},
};

using SwitchHostAction = std::function<void(SwitchHostModel&, VirtualClock&)>;
using SwitchHostFault = machinefile::FaultReader<SwitchHostAction>;

// The knob is a template argument, so a single reader serves all of the model's on/off knobs and
// the lambda has nothing to capture. ReadSpiKnob does the same for a plain function, which is how
// a knob of a part inside the model is reached.
template <void (SwitchHostModel::*Knob)(bool)>
SwitchHostAction ReadPlainKnob(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return machinefile::HeldKnob<SwitchHostModel>(
      fault, [](SwitchHostModel& model, bool on) { (model.*Knob)(on); });
}

template <void (*Knob)(SwitchHostModel&, bool)>
SwitchHostAction ReadSpiKnob(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return machinefile::HeldKnob<SwitchHostModel>(fault, Knob);
}

SwitchHostAction ReadQueueStuck(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"queue", "hold_nanoseconds"});
  // Counts queues over the whole card, as stuckQueues_ does, and not within one virtual function.
  const auto queue = static_cast<unsigned>(fault.Field("queue").Number(SwitchHostModel::kQueues - 1));
  return machinefile::HeldKnob<SwitchHostModel>(
      fault, [queue](SwitchHostModel& model, bool on) { model.SetQueueStuck(queue, on); });
}

SwitchHostAction ReadMsixVectorSilent(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"vector", "hold_nanoseconds"});
  const auto vector = static_cast<unsigned>(fault.Field("vector").Number(kMsixTriggers - 1));
  return machinefile::HeldKnob<SwitchHostModel>(
      fault, [vector](SwitchHostModel& model, bool on) { model.SetMsixVectorSilent(vector, on); });
}

void SetSpiBusyStuck(SwitchHostModel& model, bool on) { model.spi().SetBusyStuck(on); }

const SwitchHostConfig& SettingsOf(const CardDescription& card) {
  // The settings are put there by ReadSwitchHostSettings; if they hold another type, the cast
  // throws std::bad_any_cast.
  return std::any_cast<const SwitchHostConfig&>(card.settings);
}

// The flash part's knobs; a NOR part has them all, a DataFlash only the
// stuck busy state and the erase error.
template <void (SpiFlash::*NorKnob)(bool), void (SpiPageFlash::*PageKnob)(bool)>
SwitchHostAction ReadFlashKnob(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  // A null PageKnob marks a fault that a DataFlash does not have. It is refused while the file is
  // read, not when the fault is due.
  if (PageKnob == nullptr && SettingsOf(card).flash.part != SwitchHostFlashConfig::Part::kNor)
    fault.Fail("only a NOR flash part has this fault");
  return machinefile::HeldKnob<SwitchHostModel>(fault, [](SwitchHostModel& model, bool on) {
    if (SpiFlash* nor = model.spi().nor()) return (nor->*NorKnob)(on);
    // The branch is left out when there is no page knob, so a null member pointer is never called.
    if constexpr (PageKnob != nullptr) (model.spi().dataFlash()->*PageKnob)(on);
  });
}

SwitchHostAction ReadFlashPowerLoss(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"operations"});
  // Has no hold time, since the count disarms itself in FlashOperationEnded once the power has
  // been cut.
  return [operations = fault.Field("operations").Number()](SwitchHostModel& model, VirtualClock&) {
    model.LosePowerAfterFlashOperations(operations);
  };
}

template <SwitchManagerFault Fault>
SwitchHostAction ReadManagerFault(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"hold_nanoseconds"});
  return machinefile::HeldKnob<SwitchHostModel>(
      fault, [](SwitchHostModel& model, bool on) { model.SetSwitchManagerFault(Fault, on); });
}

// "index": "head" (the default) or "tail".
SwitchHostAction ReadBadIndex(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"index", "hold_nanoseconds"});
  const std::optional<Entry> index = fault.Find("index");
  if (index && (!index->IsText() || (index->Text() != "head" && index->Text() != "tail")))
    index->Fail("the index is \"head\" or \"tail\"");
  // A missing index means the head; any text other than the two names has been refused above.
  const SwitchManagerFault which =
      index && index->Text() == "tail" ? SwitchManagerFault::kBadTail : SwitchManagerFault::kBadHead;
  return machinefile::HeldKnob<SwitchHostModel>(
      fault, [which](SwitchHostModel& model, bool on) { model.SetSwitchManagerFault(which, on); });
}

// The SR-IOV faults reach the card's first physical function.
SwitchHostAction ReadVectorInUse(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"vector", "hold_nanoseconds"});
  const auto vector = static_cast<unsigned>(fault.Field("vector").Number(SwitchHostModel::kVectors - 1));
  return machinefile::HeldKnob<SwitchHostModel>(fault, [vector](SwitchHostModel& model, bool on) {
    model.SetVectorInUse(model.FirstPhysicalFunction(), vector, on);
  });
}

SwitchHostAction ReadVfResetEvent(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"vf"});
  // The limit of 63 fits the two 32-bit event registers that the constructor defines at
  // kVfResetEvents.
  const auto vf = static_cast<unsigned>(fault.Field("vf").Number(63));
  return [vf](SwitchHostModel& model, VirtualClock&) {
    model.RaiseVfResetEvent(model.FirstPhysicalFunction(), vf);
  };
}

// "fault_record": {"block": 8, 16 or 28, "address", "specinfo", "flags"}.
SwitchHostAction ReadFaultRecord(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"block", "address", "specinfo", "flags"});
  const Entry block = fault.Field("block");
  const auto number = static_cast<uint32_t>(block.Number(28));
  const auto& blocks = SwitchHostModel::kFaultBlocks;
  // The number's limit alone would let 9 or 20 through, so it is also looked up in the model's own
  // list of blocks.
  if (std::find(blocks.begin(), blocks.end(), number) == blocks.end())
    block.Fail("the block is 8, 16 or 28");
  const uint64_t address = fault.NumberOr("address", 0, ~uint64_t{0});
  const auto specinfo = static_cast<uint32_t>(fault.NumberOr("specinfo", 0, 0xFFFFFFFF));
  const auto flags = static_cast<uint32_t>(fault.NumberOr("flags", 0, 0xFFFFFFFF));
  return [number, address, specinfo, flags](SwitchHostModel& model, VirtualClock&) {
    model.RecordFault(model.FirstPhysicalFunction(), number, address, specinfo, flags);
  };
}

// Ties each fault name to its reader. The names queue_stuck and queue_enable_stuck share one
// reader and so do the same thing.
constexpr std::array kSwitchHostFaults = {
    SwitchHostFault{"spi_busy_stuck", &ReadSpiKnob<&SetSpiBusyStuck>},
    SwitchHostFault{"flash_busy_stuck",
                    &ReadFlashKnob<&SpiFlash::SetBusyStuck, &SpiPageFlash::SetBusyStuck>},
    SwitchHostFault{"flash_erase_error",
                    &ReadFlashKnob<&SpiFlash::SetEraseError, &SpiPageFlash::SetEraseError>},
    SwitchHostFault{"flash_program_fault", &ReadFlashKnob<&SpiFlash::FailPrograms, nullptr>},
    SwitchHostFault{"flash_erase_fault", &ReadFlashKnob<&SpiFlash::FailErases, nullptr>},
    SwitchHostFault{"flash_power_loss", &ReadFlashPowerLoss},
    SwitchHostFault{"vpd_never_completes", &ReadPlainKnob<&SwitchHostModel::SetVpdNeverCompletes>},
    SwitchHostFault{"queue_stuck", &ReadQueueStuck},
    SwitchHostFault{"queue_enable_stuck", &ReadQueueStuck},
    SwitchHostFault{"msix_vector_silent", &ReadMsixVectorSilent},
    SwitchHostFault{"msix_ignores_mask", &ReadPlainKnob<&SwitchHostModel::SetMsixIgnoresMask>},
    SwitchHostFault{"reset_never_done", &ReadPlainKnob<&SwitchHostModel::SetResetNeverDone>},
    SwitchHostFault{"mac_marker_missing",
                    &ReadPlainKnob<&SwitchHostModel::SetMacMarkerMissing>},
    SwitchHostFault{"sm_silent", &ReadManagerFault<SwitchManagerFault::kSilent>},
    SwitchHostFault{"sm_reset_request", &ReadManagerFault<SwitchManagerFault::kResetRequest>},
    SwitchHostFault{"sm_error", &ReadManagerFault<SwitchManagerFault::kError>},
    SwitchHostFault{"sm_bad_index", &ReadBadIndex},
    SwitchHostFault{"sm_oversize", &ReadManagerFault<SwitchManagerFault::kOversize>},
    SwitchHostFault{"vector_in_use", &ReadVectorInUse},
    SwitchHostFault{"vf_reset_event", &ReadVfResetEvent},
    SwitchHostFault{"fault_record", &ReadFaultRecord},
};

}  // namespace

void ReadSwitchHostSettings(const Entry& settings, CardDescription& card) {
  SwitchHostConfig config;
  machinefile::ReadSettings(settings, kSwitchHostSettings, config);
  // The descriptions are made while config is still whole; the move below hands it to the card,
  // from where CreateSwitchHostModel takes it.
  for (uint8_t function = 0; function < config.functions.size(); ++function)
    card.functions.push_back(SwitchHostFunctionDescription(config, card.location, function));
  card.settings = std::move(config);
}

FaultAction ReadSwitchHostFault(const Entry& fault, std::string_view name,
                                const CardDescription& card) {
  // The traffic faults of a function's receive side ("port": the function).
  if (PortFaultAction action = ReadPortFault(fault, name, card)) {
    const auto port = static_cast<uint8_t>(
        fault.NumberOr("port", 0, std::any_cast<const SwitchHostConfig&>(card.settings).functions.size() - 1));
    return [port, action](Card& target) { action(target.model<SwitchHostModel>().endpoint(port)); };
  }
  SwitchHostAction action = machinefile::ReadFault(kSwitchHostFaults, fault, name, card);
  if (!action) return {};
  // The action looks up the model and the clock when it runs, so it holds no pointer to a card
  // that may not exist yet while the file is read.
  return [action = std::move(action)](Card& target) {
    action(target.model<SwitchHostModel>(), target.machine().clock());
  };
}

std::unique_ptr<DeviceModel> CreateSwitchHostModel(const CardDescription& card) {
  return std::make_unique<SwitchHostModel>(std::any_cast<const SwitchHostConfig&>(card.settings));
}

}  // namespace hwxsim
