/*
 * Serves a driver's NVM requests against the simulated card's flash and shadow RAM. Serve derives
 * a request's kind from its direction, flags and module, lets Fault refuse it, then hands it to
 * the method for that kind. Multi-part shadow RAM writes gather in a staged copy that a checksum
 * request makes current and commits. Module writes go to the module's free area, and a complete
 * one becomes current by swapping two pointer words. Flash work does not block: it moves the time
 * at which the flash is free, which status requests reflect. A command's answer is kept for a
 * later writeback request.
 */
#include "hwxsim/t401driver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "hwxsim/adminqueue.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint32_t kFlagsFirst = 0x100;
constexpr uint32_t kFlagsLast = 0x200;
// Single is First and Last together, 0x100 | 0x200. The code compares whole flag values and never
// tests these bits one by one.
constexpr uint32_t kFlagsSingle = 0x300;
constexpr uint32_t kFlagsErase = 0x400;
constexpr uint32_t kFlagsChecksum = 0xA00;
constexpr uint32_t kFlagsCommand = 0xF00;
constexpr uint8_t kStatusModule = 15;
constexpr uint32_t kSector = 0x1000;
// A completed write to this module also schedules a firmware reset, in EndModule.
constexpr uint16_t kFirmwareImage = 0x0B;
// The firmware stops this long after its new image is installed.
constexpr uint64_t kRestartNanoseconds = 10'000'000;

// The shadow RAM's software checksum: 0xBABA less the sum of every word but
// the checksum word and the VPD and PCIe auto-load areas (512 words from
// the word offsets their pointers hold).
constexpr uint16_t kChecksumWord = 0x3F;
constexpr uint16_t kVpdPointer = 0x2F;
constexpr uint16_t kAutoloadPointer = 0x3E;
constexpr uint32_t kExcludedWords = 512;

uint16_t SoftwareChecksum(const std::vector<uint16_t>& ram) {
  // The window is half open: a pointer of 0x1000 leaves out words 0x1000 to 0x11FF.
  const auto inside = [](uint32_t word, uint32_t start) {
    return word >= start && word < start + kExcludedWords;
  };
  uint16_t sum = 0;
  for (uint32_t word = 0; word < ram.size(); ++word)
    if (word != kChecksumWord && !inside(word, ram[kVpdPointer]) &&
        !inside(word, ram[kAutoloadPointer]))
      sum = static_cast<uint16_t>(sum + ram[word]);
  // The cast wraps modulo 0x10000, so sum and checksum always add up to 0xBABA. A sum of 0xC000
  // gives 0xFABA.
  return static_cast<uint16_t>(0xBABA - sum);
}

// Testing the offset first keeps size - offset from wrapping, and offset + length is never formed,
// so it cannot overflow. An empty range at the very end counts as inside.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

struct KindName {
  std::string_view name;
  T401DriverNvm::Kind kind;
};
constexpr std::array kKindNames = {
    KindName{"read", T401DriverNvm::Kind::kRead},
    KindName{"write", T401DriverNvm::Kind::kWrite},
    KindName{"erase", T401DriverNvm::Kind::kErase},
    KindName{"checksum", T401DriverNvm::Kind::kChecksum},
    KindName{"command", T401DriverNvm::Kind::kCommand},
    KindName{"status", T401DriverNvm::Kind::kStatus},
    KindName{"writeback", T401DriverNvm::Kind::kWriteback},
};

}  // namespace

std::optional<T401DriverNvm::Kind> T401DriverNvm::KindNamed(std::string_view name) {
  for (const KindName& row : kKindNames)
    if (row.name == name) return row.kind;
  return std::nullopt;
}

T401DriverNvm::T401DriverNvm(T401Model& model) : model_(model) {}

// An error of 0 removes the kind's failure; any other replaces the earlier one together with its
// count.
void T401DriverNvm::FailRequests(Kind kind, int error, uint64_t count) {
  if (error == 0)
    failures_.erase(kind);
  else
    failures_[kind] = {error, count};
}

T401DriverNvm::Kind T401DriverNvm::KindOf(const DriverNvmRequest& request) {
  if (!request.write) {
    // A read is special only when its flags are exactly the command value; the module then chooses
    // between status and writeback.
    if (request.flags != kFlagsCommand) return Kind::kRead;
    return request.module == kStatusModule ? Kind::kStatus : Kind::kWriteback;
  }
  switch (request.flags) {
    case kFlagsErase:
      return Kind::kErase;
    case kFlagsChecksum:
      return Kind::kChecksum;
    case kFlagsCommand:
      return Kind::kCommand;
    // First, Last, Single and unknown flags all end here; the write methods look at the flags
    // again.
    default:
      return Kind::kWrite;
  }
}

std::optional<int> T401DriverNvm::Fault(Kind kind) {
  // Busy answers come before the failures set for a kind and do not use up their counts.
  if (busyLeft_ > 0) {
    if (busyLeft_ != kForever) --busyLeft_;
    return EBUSY;
  }
  const auto failure = failures_.find(kind);
  if (failure == failures_.end()) return std::nullopt;
  const int error = failure->second.error;
  // A count of 2 fails two requests: the first lowers it to 1, the second to 0, which erases the
  // entry. The error is copied beforehand because erasing invalidates the iterator.
  if (failure->second.count != kForever && --failure->second.count == 0) failures_.erase(failure);
  return error;
}

int T401DriverNvm::Serve(const DriverNvmRequest& request) {
  const Kind kind = KindOf(request);
  if (const std::optional<int> error = Fault(kind)) return *error;
  switch (kind) {
    case Kind::kRead:
      return Read(request);
    case Kind::kStatus:
      return Status(request);
    case Kind::kWriteback:
      return Writeback(request);
    case Kind::kCommand:
      return Command(request);
    case Kind::kErase:
      return Erase(request);
    case Kind::kChecksum:
      return Checksum();
    case Kind::kWrite:
      return Write(request);
  }
  return EINVAL;
}

int T401DriverNvm::Read(const DriverNvmRequest& request) {
  const std::span<const uint8_t> flash = model_.flash().bytes();
  // Module 0 addresses the flash from its start; for other modules the offset is relative to the
  // area the firmware locates.
  if (request.module == 0) {
    if (!Inside(request.offset, request.data.size(), flash.size())) return EINVAL;
    std::copy_n(flash.begin() + request.offset, request.data.size(), request.data.begin());
    return 0;
  }
  const std::optional<T401Firmware::Area> area = model_.firmware().Locate(request.module);
  if (!area || !Inside(request.offset, request.data.size(), area->bytes)) return EINVAL;
  const std::vector<uint8_t> bytes =
      model_.firmware().ReadNvm(area->start + request.offset, request.data.size());
  std::copy(bytes.begin(), bytes.end(), request.data.begin());
  return 0;
}

int T401DriverNvm::Status(const DriverNvmRequest& request) {
  if (request.data.empty()) return EINVAL;
  uint8_t status = kStatusIdle;
  // Queued statuses win and are used up one per request. After them a refused module write
  // outranks a busy flash.
  if (!statuses_.empty()) {
    status = statuses_.front();
    statuses_.pop_front();
  } else if (refused_) {
    status = kStatusRefused;
  } else if (model_.firmware().FlashStart() > 0) {
    status = kStatusWriting;
  }
  request.data[0] = status;
  return 0;
}

int T401DriverNvm::Writeback(const DriverNvmRequest& request) const {
  // A request longer than the kept answer is padded with zeros, a shorter one gets its beginning.
  // The answer stays, so it can be fetched again.
  const size_t copied = std::min(request.data.size(), writeback_.size());
  std::copy_n(writeback_.begin(), copied, request.data.begin());
  std::fill(request.data.begin() + copied, request.data.end(), 0);
  return 0;
}

int T401DriverNvm::Command(const DriverNvmRequest& request) {
  // The data is an admin descriptor followed directly by the command's buffer, which may be empty.
  if (request.data.size() < AdminDescriptor::kBytes) return EINVAL;
  AdminCommand command;
  command.function = request.function;
  std::copy_n(request.data.begin(), AdminDescriptor::kBytes, command.descriptor.bytes.begin());
  command.buffer.assign(request.data.begin() + AdminDescriptor::kBytes, request.data.end());
  AdminAnswer answer = model_.firmware().Answer(command, model_.adminQueue(request.function));
  model_.adminQueueFaults().Apply(command.descriptor.opcode(), answer);
  // A command that is never answered leaves the previous command's writeback in place.
  if (answer.never) return ETIMEDOUT;
  const AdminDescriptor written = WrittenBack(command.descriptor, answer);
  writeback_.assign(written.bytes.begin(), written.bytes.end());
  writeback_.insert(writeback_.end(), answer.buffer.begin(), answer.buffer.end());
  // Follow-up work runs only once the writeback is stored, as it would after an answer on the
  // queue.
  if (answer.then) answer.then();
  return 0;
}

int T401DriverNvm::Erase(const DriverNvmRequest& request) {
  T401Firmware& firmware = model_.firmware();
  const std::optional<T401Firmware::Area> area = firmware.Locate(request.module);
  // The length of the data, not its content, gives the number of sectors: 3 bytes erase 3 * 4096 =
  // 12288 bytes.
  const uint64_t bytes = uint64_t{request.data.size()} * kSector;
  if (!area || !area->inFlash || bytes > area->bytes) return EINVAL;
  firmware.BeginFlashWork();
  Busy(firmware.Erase(firmware.FlashStart(), area->start, static_cast<uint32_t>(bytes)));
  return 0;
}

int T401DriverNvm::Checksum() {
  std::vector<uint16_t>& ram = model_.shadowRam();
  if (staged_) ram = std::move(*staged_);
  // A moved-from optional still holds a value, so without the reset the next continued write would
  // go into an emptied vector.
  staged_.reset();
  ram[kChecksumWord] = SoftwareChecksum(ram);
  Commit();
  return 0;
}

int T401DriverNvm::Write(const DriverNvmRequest& request) {
  refused_ = false;
  return request.module == 0 ? WriteShadowRam(request) : WriteModule(request);
}

int T401DriverNvm::WriteShadowRam(const DriverNvmRequest& request) {
  if (!Inside(request.offset, request.data.size(), kShadowWords * 2)) return EINVAL;
  std::vector<uint16_t>& ram = model_.shadowRam();
  if (request.flags == kFlagsLast) {
    staged_.reset();
    return 0;
  }
  // First starts over from the current RAM, and a continued write without a staged copy starts one
  // too, so the dereference below is valid. Single skips staging and changes the RAM directly.
  if (request.flags == kFlagsFirst || (request.flags != kFlagsSingle && !staged_)) staged_ = ram;
  std::vector<uint16_t>& target = request.flags == kFlagsSingle ? ram : *staged_;
  const std::vector<uint16_t>& readOnly = model_.config().readOnlyWords;
  bool refused = false;
  for (uint32_t index = 0; index < request.data.size(); ++index) {
    const uint32_t at = request.offset + index;
    // A read-only word is skipped while the rest of the request is still written; the caller
    // learns of it through EPERM at the end.
    if (std::find(readOnly.begin(), readOnly.end(), at / 2) != readOnly.end()) {
      refused = true;
      continue;
    }
    // Even bytes are a word's low half, odd ones its high half. Writing 0xAB at byte 5 changes
    // word 2 from 0x1234 to 0xAB34.
    const unsigned shift = 8 * (at % 2);
    target[at / 2] = static_cast<uint16_t>((target[at / 2] & ~(0xFF << shift)) |
                                           request.data[index] << shift);
  }
  if (request.flags == kFlagsSingle) Commit();
  return refused ? EPERM : 0;
}

int T401DriverNvm::WriteModule(const DriverNvmRequest& request) {
  T401Firmware& firmware = model_.firmware();
  const std::optional<T401Firmware::Staging> row = firmware.StagingOf(request.module);
  const std::optional<T401Firmware::Area> stage =
      row ? firmware.Locate(row->freeArea) : std::nullopt;
  if (!stage || !stage->inFlash ||
      !Inside(request.offset, request.data.size(), std::min(row->bytes, stage->bytes)))
    return EINVAL;
  // The record of written bytes starts afresh for a new run or another module, so parts of two
  // modules never count together.
  if (request.flags == kFlagsFirst || request.flags == kFlagsSingle || !module_ ||
      module_->pointer != request.module)
    module_ = ModuleWrite{request.module, std::vector<bool>(row->bytes, false), 0};
  firmware.BeginFlashWork();
  Busy(firmware.Program(firmware.FlashStart(), stage->start + request.offset,
                        {request.data.begin(), request.data.end()}));
  for (uint32_t index = 0; index < request.data.size(); ++index) {
    std::vector<bool>::reference written = module_->written[request.offset + index];
    // Only bytes not yet written in this run are counted: writing bytes 0-9 and then 5-14 gives
    // 15, not 20.
    if (!written) ++module_->count;
    written = true;
  }
  if (request.flags == kFlagsLast || request.flags == kFlagsSingle) EndModule();
  return 0;
}

void T401DriverNvm::EndModule() {
  const ModuleWrite module = std::move(*module_);
  module_.reset();
  // A gap anywhere in the module refuses the whole image. The write itself still returns 0; the
  // refusal shows in the next status requests.
  if (module.count != module.written.size() || authenticationFails_) {
    refused_ = true;
    return;
  }
  const uint16_t freeArea = model_.firmware().StagingOf(module.pointer)->freeArea;
  if (freeArea == module.pointer) return;
  std::vector<uint16_t>& ram = model_.shadowRam();
  // The swap makes the freshly written area current and the old one free for the next update.
  std::swap(ram[module.pointer], ram[freeArea]);
  Commit();
  // The reset waits out the flash work, including the commit of the swapped pointers just begun.
  if (module.pointer == kFirmwareImage)
    model_.machine().clock().ScheduleAfter(model_.firmware().FlashStart(), [this] {
      model_.StartReset(kFirmwareReset, kRestartNanoseconds, model_.firmware().imageRestartLonger_);
    });
}

void T401DriverNvm::Commit() {
  T401Firmware& firmware = model_.firmware();
  firmware.BeginFlashWork();
  Busy(firmware.CommitShadowRam(firmware.FlashStart()));
}

// The end time only moves forward: work of 100 begun at 500 leaves a flash that is busy until 900
// at 900.
void T401DriverNvm::Busy(uint64_t busy) {
  T401Firmware& firmware = model_.firmware();
  firmware.flashFreeAt_ = std::max(firmware.flashFreeAt_, model_.machine().clock().Now() + busy);
}

}  // namespace hwxsim
