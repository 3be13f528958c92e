// The 40G firmware's NVM commands: read 0x0701, erase 0x0702 and update
// 0x0703 on the shadow RAM and the flash behind it.
//
// P+0 bit 0 marks the last command of a sequence, P+1 is the module
// pointer, P+2 the length and P+4 the offset in bytes. Pointer 0 is the
// shadow RAM (reads beyond its end read the flash at that offset); pointer p
// is the module that shadow-RAM word p locates (bit 15 set: in 4 KB units
// of the flash; else a word offset). A module update is staged in the
// module's free area and installed, at its last command, by exchanging the
// two pointer words; a shadow-RAM update's last command commits the RAM to
// the other bank.
//
// The configuration commands 0x0704 (read) and 0x0705 (write) reach two
// sections of the shadow RAM by ID: the feature-configuration module (word
// 0x49: its length in words, then {feature, configuration} per record) and
// the immediate fields (word 0x4E: the count of words that follow, then
// {ID, value} pairs). In the buffer a feature record is its two words, an
// immediate field 10 bytes: ID, 0, value, 4 zero bytes. Flag bit 0 of the
// read asks for all records, bit 1 for immediate fields (one by ID: the ID
// in P+4, or when that is 0 in the first word of the host's buffer); the
// write's bit 0 carries immediate fields. A write changes the shadow RAM
// and commits it.
#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint32_t kSector = 0x1000;
constexpr uint32_t kBlock = 0x10000;
constexpr uint8_t kSectorErase = 0x20;
constexpr uint8_t kBlockErase = 0xD8;
constexpr uint32_t kLastCommand = 0x01;
constexpr uint64_t kReadNanoseconds = 20'000;
// Updates and erases are answered after this long; their events follow
// when the flash work is done.
constexpr uint64_t kUpdateNanoseconds = 2'000'000;
// The firmware restarts this long after the event of an installed image, so
// that the host, looking every 100 ms, takes the event and gives the
// resource back first; the reset shows busy from the event on.
constexpr uint64_t kRestartNanoseconds = 250'000'000;
constexpr uint16_t kFirmwareImage = 0x0B;
constexpr uint16_t kWholeNvm = 0x42;
constexpr uint16_t kFlatStructure = 0x4000;
constexpr uint16_t kStructureWord = 0x2B;
constexpr uint32_t kRamBytes = kShadowWords * 2;

// A module's pointer word, its size (on the first chip, on the second) and
// the pointer word of the free area that stages its updates.
struct ModuleRow {
  uint16_t pointer;
  uint32_t bytes;
  uint32_t secondChipBytes;
  uint16_t freeArea;
};
constexpr ModuleRow Small(uint16_t pointer) { return {pointer, 0x2000, 0x2000, 0x46}; }
constexpr ModuleRow Big(uint16_t pointer) { return {pointer, 0x122000, 0x138000, 0x40}; }
constexpr ModuleRow Third(uint16_t pointer) { return {pointer, 0x20000, 0x20000, 0x44}; }
constexpr std::array kModules = {Small(0x03), Small(0x04), Small(0x09), Small(0x0E), Small(0x0F),
                                 Small(0x3D), Small(0x53), Big(0x05),   Big(0x0C),   Big(0x0B),
                                 Third(0x4F), Third(0x4D)};
// The module's size on the chip of the device.
uint32_t ModuleBytes(const ModuleRow& row, uint16_t device) {
  return SecondChip(device) ? row.secondChipBytes : row.bytes;
}
// A flat NVM has two modules, each staged in place.
constexpr std::array kFlatModules = {ModuleRow{0x44, 0xAF000, 0xAF000, 0x44},
                                     ModuleRow{kWholeNvm, 0x200000, 0x200000, kWholeNvm}};
// A free area's pointer word and the word that gives its size in 4 KB units.
struct FreeAreaRow {
  uint16_t pointer;
  uint16_t size;
};
constexpr std::array kFreeAreas = {FreeAreaRow{0x40, 0x41}, FreeAreaRow{0x46, 0x47},
                                   FreeAreaRow{0x44, 0x45}, FreeAreaRow{0x42, 0x43}};

struct NvmCommand {
  bool last;
  uint16_t pointer;
  uint32_t length;
  uint32_t offset;

  explicit NvmCommand(const AdminDescriptor& sent)
      : last((sent.Param(0, 1) & kLastCommand) != 0),
        pointer(static_cast<uint16_t>(sent.Param(1, 1))),
        length(sent.Param(2, 2)),
        offset(sent.Param(4)) {}

  // At most 4 KB, inside one sector and inside an area of bytes.
  bool Fits(uint32_t bytes) const {
    return length <= kSector && offset <= bytes && length <= bytes - offset &&
           (length == 0 || offset / kSector == (offset + length - 1) / kSector);
  }
};

AdminAnswer Refused(const AdminCommand& command, uint16_t retval) {
  AdminAnswer answer = AdminAnswer::To(command);
  answer.retval = retval;
  return answer;
}

// The event that ends an update or erase: its opcode and parameters.
AdminEvent DoneEvent(const AdminCommand& command) {
  AdminEvent event{.opcode = command.descriptor.opcode()};
  std::copy_n(command.descriptor.params().begin(), 8, event.params.begin());
  return event;
}

// The two configuration sections and their records' sizes in a buffer.
constexpr uint16_t kFeatureConfigWord = 0x49;
constexpr uint16_t kImmediateFieldsWord = 0x4E;
constexpr size_t kFeatureRecordBytes = 4;
constexpr size_t kFieldRecordBytes = 10;
constexpr uint32_t kAllRecords = 0x1;
constexpr uint32_t kImmediateFields = 0x2;

// A section's records: where each ID word lies (its value the next word).
struct ConfigSection {
  std::vector<uint32_t> idWords;
  size_t recordBytes = 0;
};

std::optional<ConfigSection> Section(const std::vector<uint16_t>& ram, bool fields) {
  const uint16_t pointer = ram[fields ? kImmediateFieldsWord : kFeatureConfigWord];
  if ((pointer & 0x7FFF) == 0x7FFF) return std::nullopt;
  const uint32_t start = (pointer & 0x8000) != 0 ? uint32_t{pointer & 0x7FFFu} * 2048 : pointer;
  if (start >= ram.size()) return std::nullopt;
  ConfigSection section;
  section.recordBytes = fields ? kFieldRecordBytes : kFeatureRecordBytes;
  for (uint32_t word = 0; word + 1 < ram[start] && start + 2 + word < ram.size(); word += 2)
    section.idWords.push_back(start + 1 + word);
  return section;
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
uint16_t GetWord(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// Where a record's value lies in the buffer.
size_t ValueAt(size_t recordBytes) { return recordBytes == kFieldRecordBytes ? 4 : 2; }

}  // namespace

bool T401Firmware::FlatNvm() const {
  const uint16_t structure = model_.shadowRam()[kStructureWord];
  return structure != 0xFFFF && structure >= kFlatStructure;
}

std::optional<T401Firmware::Area> T401Firmware::Locate(uint16_t pointer) const {
  const uint32_t flash = static_cast<uint32_t>(model_.flash().bytes().size());
  if (pointer == 0) return Area{0, flash, false};
  const std::vector<uint16_t>& ram = model_.shadowRam();
  std::optional<uint32_t> bytes;
  const std::span<const ModuleRow> modules =
      FlatNvm() ? std::span<const ModuleRow>(kFlatModules) : std::span<const ModuleRow>(kModules);
  for (const ModuleRow& row : modules)
    if (row.pointer == pointer) bytes = ModuleBytes(row, model_.config().device);
  if (!FlatNvm())
    for (const FreeAreaRow& row : kFreeAreas)
      if (row.pointer == pointer) bytes = uint32_t{ram[row.size]} * kSector;
  const uint16_t value = pointer < ram.size() ? ram[pointer] : 0xFFFF;
  if (!bytes || value == 0xFFFF || value == 0x7FFF) return std::nullopt;
  const bool inFlash = (value & 0x8000) != 0;
  const uint32_t start = inFlash ? uint32_t{value & 0x7FFFu} * kSector : uint32_t{value} * 2;
  if (start >= flash || *bytes > flash - start) return std::nullopt;
  return Area{start, *bytes, inFlash};
}

std::optional<T401Firmware::Staging> T401Firmware::StagingOf(uint16_t pointer) const {
  const std::span<const ModuleRow> modules =
      FlatNvm() ? std::span<const ModuleRow>(kFlatModules) : std::span<const ModuleRow>(kModules);
  for (const ModuleRow& row : modules)
    if (row.pointer == pointer) return Staging{ModuleBytes(row, model_.config().device), row.freeArea};
  return std::nullopt;
}

std::vector<uint8_t> T401Firmware::ReadNvm(uint32_t address, size_t bytes) const {
  const std::vector<uint16_t>& ram = model_.shadowRam();
  std::vector<uint8_t> data(bytes);
  for (size_t index = 0; index < bytes; ++index) {
    const uint32_t at = address + static_cast<uint32_t>(index);
    data[index] = at < kRamBytes ? static_cast<uint8_t>(ram[at / 2] >> (8 * (at % 2)))
                                 : model_.flash().Byte(at);
  }
  return data;
}

// Flash work runs step after step on the clock, each starting once the one
// before has ended; each returns when the next may start.
uint64_t T401Firmware::Program(uint64_t after, uint32_t address, std::vector<uint8_t> bytes) {
  const SpiFlashConfig& part = model_.flash().config();
  const uint64_t pages =
      bytes.empty() ? 0 : (address + bytes.size() - 1) / part.pageBytes - address / part.pageBytes + 1;
  model_.machine().clock().ScheduleAfter(
      after, [this, work = work_, powerOffs = powerOffs_, address, bytes = std::move(bytes)] {
        if (FlashOperationTakes(*work, powerOffs, programsLost_))
          model_.flash().ProgramNow(address, bytes);
      });
  return after + pages * part.programNanoseconds + 1;
}

uint64_t T401Firmware::Erase(uint64_t after, uint32_t address, uint32_t bytes) {
  const SpiFlashConfig& part = model_.flash().config();
  VirtualClock& clock = model_.machine().clock();
  for (uint32_t at = address; at < address + bytes;) {
    const bool block = at % kBlock == 0 && address + bytes - at >= kBlock;
    const uint8_t opcode = block ? kBlockErase : kSectorErase;
    const auto erase = std::find_if(part.erases.begin(), part.erases.end(),
                                    [&](const SpiFlashErase& each) { return each.opcode == opcode; });
    clock.ScheduleAfter(after, [this, &clock, work = work_, powerOffs = powerOffs_, opcode, at] {
      if (FlashOperationTakes(*work, powerOffs, erasesLost_))
        model_.flash().EraseNow(clock, opcode, at);
    });
    after += erase->nanoseconds + 1;
    at += block ? kBlock : kSector;
  }
  return after;
}

// Work scheduled before a power loss, or after an operation of its command
// found the flash busy, is not done. The power-loss knob counts every
// operation that would take place and cuts the power at the one after its
// count; the busy knob fails the command's work; the lost-operation knobs
// (lost) skip the operation while the work goes on.
bool T401Firmware::FlashOperationTakes(FlashWork& work, uint64_t powerOffs, uint64_t& lost) {
  if (powerOffs != powerOffs_ || work.busy) return false;
  if (powerLossAfter_) {
    if (*powerLossAfter_ == 0) {
      powerLossAfter_.reset();
      model_.card().SetPowered(false);
      return false;
    }
    --*powerLossAfter_;
  }
  if (busyOperations_ != 0) {
    if (busyOperations_ != kForever) --busyOperations_;
    work.busy = true;
    return false;
  }
  if (lost != 0) {
    --lost;
    return false;
  }
  return true;
}

// The shadow RAM into the bank it was not loaded from, marked valid; then
// the old bank's control word is made invalid (programming clears its bit 6).
// The target becomes the valid bank, which the next commit leaves (the RAM
// is loaded from it at the next reset). With the knob `commit_keeps_bank`
// the RAM goes back into the valid bank instead; with `commit_unwritten`
// only the target's control byte is programmed.
uint64_t T401Firmware::CommitShadowRam(uint64_t after) {
  const std::optional<uint8_t> old = committedBank_ ? committedBank_ : model_.loadedBank();
  const uint8_t bank = commitKeepsBank_ && old ? *old : (old && *old == 0 ? 1 : 0);
  const uint32_t target = bank * kBankBytes;
  std::vector<uint8_t> bytes = ReadNvm(0, kRamBytes);
  bytes[0] = static_cast<uint8_t>((bytes[0] & ~0xC0) | 0x40);
  if (commitUnwritten_) {
    after = Program(after, target, {bytes[0]});
  } else {
    after = Erase(after, target, kBankBytes);
    after = Program(after, target, std::move(bytes));
  }
  if (old && *old != bank)
    after = Program(after, *old * kBankBytes, {static_cast<uint8_t>(~0x40)});
  committedBank_ = bank;
  return after;
}

AdminAnswer T401Firmware::NvmRead(const AdminCommand& command, AdminQueue&) {
  const NvmCommand nvm(command.descriptor);
  const std::optional<Area> area = Locate(nvm.pointer);
  if (!area || !nvm.Fits(area->bytes)) return Refused(command, kEinval);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.buffer = ReadNvm(area->start + nvm.offset, nvm.length);
  answer.nanoseconds = kReadNanoseconds;
  return answer;
}

// Whole sectors of the area (length 0xFFFF: all of it).
AdminAnswer T401Firmware::NvmErase(const AdminCommand& command, AdminQueue& queue) {
  if (!HoldsWrite(command.function)) return Refused(command, kEacces);
  BeginFlashWork();
  const NvmCommand nvm(command.descriptor);
  const std::optional<Area> area = nvm.pointer == 0 ? std::nullopt : Locate(nvm.pointer);
  const uint32_t length = nvm.length == 0xFFFF ? (area ? area->bytes : 0) : nvm.length;
  if (!area || !area->inFlash || nvm.offset > area->bytes || length > area->bytes - nvm.offset)
    return Refused(command, kEinval);
  const uint32_t first = (area->start + nvm.offset) / kSector * kSector;
  const uint32_t end = (area->start + nvm.offset + length + kSector - 1) / kSector * kSector;
  return FlashWorkAnswer(command, queue, Erase(FlashStart(), first, end - first),
                         DoneEvent(command));
}

AdminAnswer T401Firmware::NvmUpdate(const AdminCommand& command, AdminQueue& queue) {
  if (!HoldsWrite(command.function)) return Refused(command, kEacces);
  if (updatesLeft_) {
    if (*updatesLeft_ == 0) return Refused(command, kEinval);
    --*updatesLeft_;
  }
  const NvmCommand nvm(command.descriptor);
  if (command.buffer.size() < nvm.length) return Refused(command, kEinval);  // no data brought
  std::vector<uint8_t> data(command.buffer.begin(), command.buffer.begin() + nvm.length);
  BeginFlashWork();
  AdminEvent event = DoneEvent(command);
  uint64_t after = FlashStart();
  std::function<void()> installed;
  if (nvm.pointer == 0) {
    if (!nvm.Fits(kRamBytes)) return Refused(command, kEinval);
    const std::vector<uint16_t>& readOnly = model_.config().readOnlyWords;
    if (std::any_of(readOnly.begin(), readOnly.end(), [&](uint16_t word) {
          return uint32_t{word} * 2 + 1 >= nvm.offset && uint32_t{word} * 2 < nvm.offset + nvm.length;
        }))
      return Refused(command, kEperm);
    std::vector<uint16_t>& ram = model_.shadowRam();
    for (uint32_t index = 0; index < nvm.length; ++index) {
      const uint32_t at = nvm.offset + index;
      const unsigned shift = 8 * (at % 2);
      ram[at / 2] = static_cast<uint16_t>((ram[at / 2] & ~(0xFF << shift)) | data[index] << shift);
    }
    if (nvm.last) after = CommitShadowRam(after);
  } else {
    const std::optional<Staging> row = StagingOf(nvm.pointer);
    const std::optional<Area> stage = row ? Locate(row->freeArea) : std::nullopt;
    if (!stage || !stage->inFlash || !nvm.Fits(std::min(row->bytes, stage->bytes)))
      return Refused(command, kEinval);
    after = Program(after, stage->start + nvm.offset, std::move(data));
    event.params[1] = static_cast<uint8_t>(row->freeArea);
    if (nvm.last && row->freeArea != nvm.pointer) {
      std::vector<uint16_t>& ram = model_.shadowRam();
      std::swap(ram[nvm.pointer], ram[row->freeArea]);
      after = CommitShadowRam(after);
      if (nvm.pointer == kFirmwareImage)
        installed = [this] {
          model_.StartReset(kFirmwareReset, kRestartNanoseconds, imageRestartLonger_);
        };
    }
    if (nvm.last && nvm.pointer == kWholeNvm && row->freeArea == kWholeNvm) {
      event.params[0] = kWholeNvmReset;
      // Once the new NVM is taken, a second event names the reset it needs.
      installed = [&queue] {
        AdminEvent taken{.opcode = 0x0703};
        taken.params[0] = kWholeNvmReset;
        taken.params[1] = static_cast<uint8_t>(kWholeNvm);
        queue.Post(taken);
      };
    }
  }
  return FlashWorkAnswer(command, queue, after, std::move(event), std::move(installed));
}

uint64_t T401Firmware::FlashStart() const {
  const uint64_t now = model_.machine().clock().Now();
  return flashFreeAt_ > now ? flashFreeAt_ - now : 0;
}

AdminAnswer T401Firmware::FlashWorkAnswer(const AdminCommand& command, AdminQueue& queue,
                                          uint64_t busy, AdminEvent event,
                                          std::function<void()> then) {
  VirtualClock& clock = model_.machine().clock();
  flashFreeAt_ = std::max(flashFreeAt_, clock.Now() + busy);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.nanoseconds = kUpdateNanoseconds;
  clock.ScheduleAfter(std::max(busy, kUpdateNanoseconds) + 1,
                      [this, &queue, restarts = restarts_, work = work_, event = std::move(event),
                       then = std::move(then)]() mutable {
                        if (!answering() || restarts != restarts_) return;
                        // Work that found the flash busy installs nothing.
                        if (work->busy) event.retval = kEbusy;
                        PostNvmEvent(queue, event);
                        if (then && !work->busy) then();
                      });
  return answer;
}

void T401Firmware::PostNvmEvent(AdminQueue& queue, const AdminEvent& event) {
  if (otherNvmEventsFirst_) {
    AdminEvent otherCommand = event;
    otherCommand.opcode = event.opcode == 0x0702 ? 0x0703 : 0x0702;
    queue.Post(otherCommand);
    AdminEvent otherOffset = event;
    otherOffset.params[4] = static_cast<uint8_t>(otherOffset.params[4] + 2);
    queue.Post(otherOffset);
  }
  queue.Post(event);
}

AdminAnswer T401Firmware::NvmConfigRead(const AdminCommand& command, AdminQueue& queue) {
  const AdminDescriptor& sent = command.descriptor;
  const uint32_t flags = sent.Param(0, 2);
  const std::vector<uint16_t>& ram = model_.shadowRam();
  const std::optional<ConfigSection> section = Section(ram, (flags & kImmediateFields) != 0);
  if (!section) return Refused(command, kEnoent);
  uint32_t id = sent.Param(4, 2);
  if ((flags & (kAllRecords | kImmediateFields)) == kImmediateFields && id == 0) {
    std::vector<uint8_t> asked(2);
    if (model_.machine().memory().DmaRead(*model_.card().function(queue.function()),
                                          sent.address(), asked) != DmaResult::Done)
      return Refused(command, kEinval);
    id = GetWord(asked, 0);
  }
  std::vector<uint32_t> chosen;
  for (const uint32_t word : section->idWords)
    if ((flags & kAllRecords) != 0 || ram[word] == id) chosen.push_back(word);
  if (chosen.empty() && (flags & kAllRecords) == 0) return Refused(command, kEnoent);
  const size_t bytes = chosen.size() * section->recordBytes;
  if (bytes > sent.datalen()) return Refused(command, kEnomem);
  AdminAnswer answer = AdminAnswer::To(command);
  answer.buffer.assign(bytes, 0);
  for (size_t index = 0; index < chosen.size(); ++index) {
    const size_t at = index * section->recordBytes;
    PutWord(answer.buffer, at, ram[chosen[index]]);
    PutWord(answer.buffer, at + ValueAt(section->recordBytes), ram[chosen[index] + 1]);
  }
  answer.SetParam(2, 2, static_cast<uint32_t>(chosen.size()));
  return answer;
}

// Every record's ID must be there before anything changes.
AdminAnswer T401Firmware::NvmConfigWrite(const AdminCommand& command, AdminQueue&) {
  const AdminDescriptor& sent = command.descriptor;
  std::vector<uint16_t>& ram = model_.shadowRam();
  const std::optional<ConfigSection> section = Section(ram, (sent.Param(0, 2) & 0x1) != 0);
  if (!section) return Refused(command, kEnoent);
  const size_t count = sent.Param(2, 2);
  if (command.buffer.size() < count * section->recordBytes) return Refused(command, kEinval);
  std::vector<std::pair<uint32_t, uint16_t>> writes;
  for (size_t index = 0; index < count; ++index) {
    const size_t at = index * section->recordBytes;
    const uint16_t id = GetWord(command.buffer, at);
    const auto word = std::find_if(section->idWords.begin(), section->idWords.end(),
                                   [&](uint32_t each) { return ram[each] == id; });
    if (word == section->idWords.end()) return Refused(command, kEnoent);
    writes.emplace_back(*word + 1, GetWord(command.buffer, at + ValueAt(section->recordBytes)));
  }
  for (const auto& [word, value] : writes) ram[word] = value;
  BeginFlashWork();
  flashFreeAt_ = model_.machine().clock().Now() + CommitShadowRam(FlashStart());
  AdminAnswer answer = AdminAnswer::To(command);
  answer.nanoseconds = kUpdateNanoseconds;
  return answer;
}

}  // namespace hwxsim
