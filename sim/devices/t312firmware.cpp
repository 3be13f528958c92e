// The management firmware of the simulated T312 family's cards.
#include "hwxsim/t312firmware.h"

#include <algorithm>
#include <numeric>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"
#include "hwxsim/t312traffic.h"

namespace hwxsim {
namespace {

using namespace t312;

constexpr size_t kHeaderBytes = 4;
constexpr uint8_t kFixedChecksum = 0xFF;
constexpr uint8_t kStatusRefused = 0;  // a bad checksum, a short record
constexpr uint8_t kJedecCommand = 0x9F;
constexpr uint8_t kIdentificationValid = 0x80;
constexpr size_t kJedecBytes = 3;
constexpr size_t kDriverVersionBytes = 5;  // port, sub, build, minor, major
constexpr size_t kShadowHeaderBytes = 10;  // up to the byte count
constexpr size_t kShadowWriteBytes = 14;   // up to the word

// The first bytes of the port's management buffer.
std::vector<uint8_t> ReadBuffer(const RegisterFile& registers, size_t bytes) {
  // Bytes sit in each register word lowest first: byte 6 is bits 16-23 of the word at offset 4.
  std::vector<uint8_t> buffer(bytes);
  for (size_t byte = 0; byte < bytes; ++byte)
    buffer[byte] = static_cast<uint8_t>(
        registers.Peek(kHostInterfaceBuffer + (byte & ~size_t{3})) >> (8 * (byte & 3)));
  return buffer;
}

// Writes bytes over the start of the buffer; a last partial word keeps the
// buffer's other bytes.
void WriteBuffer(RegisterFile& registers, std::span<const uint8_t> bytes) {
  // Each byte is merged into its word by itself, in the order ReadBuffer uses: byte 5 replaces
  // bits 8-15 of the word at offset 4.
  for (size_t byte = 0; byte < bytes.size(); ++byte) {
    const uint64_t offset = kHostInterfaceBuffer + (byte & ~size_t{3});
    const unsigned shift = 8 * (byte & 3);
    const uint32_t word = registers.Peek(offset) & ~(0xFFu << shift);
    registers.Poke(offset, word | uint32_t{bytes[byte]} << shift);
  }
}

}  // namespace

// A shadow-RAM command outside the RAM: status 0, without status valid.
void T312Firmware::RefuseRange(Reply& reply) {
  // Complete still writes the reply header for this case, but leaves the status-valid bit clear.
  // The other refusals change only the status.
  reply.status = kStatusRefused;
  reply.valid = false;
}

// Each row gives the command, how ReadRequest decodes its length, which test ChecksumGood applies,
// and the method that Answer calls. The trailing true marks a command that Start sends through
// StartCommit, so that its handler runs only after the commit has ended. A command without a row
// is read with a one-byte length and goes unanswered.
const std::array<T312Firmware::Handler, 15> T312Firmware::kHandlers = {{
    {kFlashInfoCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerFlashInfo},
    {kDriverVersionCommand, Length::kByte, Checksum::kSum, &T312Firmware::AnswerDriverVersion},
    {kShadowReadCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerShadowRead},
    {kShadowWriteCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerShadowWrite},
    {kShadowCommitCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerShadowCommit,
     true},
    {kRxDisableCommand, Length::kByte, Checksum::kFixed, &T312Firmware::AnswerRxDisable},
    {kFlashReadCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerFlashRead},
    {kFlashWriteCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerFlashWrite},
    {kFlashEraseCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerFlashErase},
    {kModuleUpdateCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerModuleUpdate},
    {kApplyUpdateCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerApplyUpdate},
    {kUpdateBehaviorCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerUpdateBehavior},
    {kSidebandCommand, Length::kByte, Checksum::kFixed, &T312Firmware::AnswerSideband},
    {kPhyTokenCommand, Length::kByte, Checksum::kFixed, &T312Firmware::AnswerPhyToken},
    {kPhyActivityCommand, Length::kByte, Checksum::kFixed, &T312Firmware::AnswerPhyActivity},
}};

T312Firmware::T312Firmware(T312Model& card) : card_(card) {}

T312Firmware::~T312Firmware() {
  // The events in pending_ capture this, so they must not fire once the object is gone.
  for (const auto& [port, event] : pending_) card_.machine().clock().Cancel(event);
}

// Hooks one port's host interface up to this object. The hooks keep a reference to the registers,
// so the register file has to stay in place for as long as they can run.
void T312Firmware::Attach(uint8_t port, RegisterFile& registers) {
  registers.Define({.offset = kHostInterfaceControl,
                    .reset = kHostInterfaceEnabled,
                    .writable = kHostInterfaceCommand});
  // The enabled bit is worked out anew at each read, so a change of disabled_ shows without anyone
  // touching the register.
  registers.OnRead(kHostInterfaceControl, [this, &registers](uint64_t) {
    const uint32_t control = registers.Peek(kHostInterfaceControl) & ~kHostInterfaceEnabled;
    registers.Poke(kHostInterfaceControl, disabled_ ? control : control | kHostInterfaceEnabled);
  });
  registers.OnWrite(kHostInterfaceControl, [this, port](uint64_t, uint32_t, uint32_t written) {
    if ((written & kHostInterfaceCommand) != 0) Start(port);
  });
  // The firmware has loaded once by the time the host looks: an autoload
  // (power-up, device reset) leaves the counter at 1.
  registers.Define({.offset = kResetCounter, .reset = 1, .writable = 0});
}

// Makes AnswerModuleUpdate refuse the module with status 0 before it queues any erase, so the
// flash keeps its content.
void T312Firmware::RefuseAuthentication(uint8_t module, bool refuse) {
  if (refuse)
    refusedModules_.insert(module);
  else
    refusedModules_.erase(module);
}

// Answer applies the forced status after the handler has run, so the command's effects still take
// place. A flash step that is refused later overwrites it with status 0. An empty status lifts the
// override.
void T312Firmware::ForceStatus(uint8_t command, std::optional<uint8_t> status) {
  if (status)
    forcedStatus_[command] = *status;
  else
    forcedStatus_.erase(command);
}

// Cuts or pads the reply's data, and the length byte in the reply header follows. Data placed at
// the shadow-data offset is not touched.
void T312Firmware::SetReplyLength(uint8_t command, std::optional<uint8_t> bytes) {
  if (bytes)
    replyLength_[command] = *bytes;
  else
    replyLength_.erase(command);
}

// Takes the resource on the firmware's side of the semaphore register, hence the shift, so that
// the host finds it held by the other party.
void T312Firmware::HoldSemaphore(uint64_t nanoseconds) {
  card_.HoldSemaphore(kSwFwSync, kHostInterfaceResource << kFirmwareShift, nanoseconds);
}

// The pointer leads into the static table, so it stays valid and nobody frees it; null means an
// unknown command.
const T312Firmware::Handler* T312Firmware::HandlerOf(uint8_t command) {
  const auto row = std::find_if(kHandlers.begin(), kHandlers.end(),
                                [command](const Handler& row) { return row.command == command; });
  return row == kHandlers.end() ? nullptr : &*row;
}

// Uses up one unit of a knob's budget: a count of 2 yields true, true, then false, while kAlways
// never runs down.
bool T312Firmware::Take(uint64_t& count) {
  if (count == 0) return false;
  if (count != kAlways) --count;
  return true;
}

// A command is taken while the port has none running. Status valid goes
// with the previous command; the command bit stays set until it finishes.
void T312Firmware::Start(uint8_t port) {
  // pending_ holds ports waiting out the busy time, committing_ those with a commit or flash work
  // under way. A command that arrives in either state is dropped, not queued.
  if (disabled_ || pending_.contains(port) || committing_.contains(port)) return;
  RegisterFile& registers = card_.registers(port);
  registers.Poke(kHostInterfaceControl,
                 registers.Peek(kHostInterfaceControl) & ~kHostInterfaceStatusValid);
  // The job is a snapshot: the request bytes and both semaphore bits are taken now, so what the
  // host does to the buffer or the semaphore afterwards changes neither the answer nor the log.
  const Job job{port, ReadRequest(registers), (card_.swFwSync_.value() & kHostInterfaceResource) != 0,
                (card_.swFwSync_.value() & kFlashOwnershipResource) != 0};
  // The command bit stays set and the port enters neither pending_ nor committing_, so a further
  // write of the command bit is taken as a new command.
  if (Take(neverFinish_)) {
    Log(job, {}, false);
    return;
  }
  const Handler* handler = HandlerOf(job.request[0]);
  // With a bad checksum the command skips the commit and takes the ordinary path, where Answer
  // refuses it without the shadow RAM having been committed.
  if (handler != nullptr && handler->afterCommit && ChecksumGood(*handler, job)) {
    StartCommit(job);
    return;
  }
  // Without a busy time the answer is complete before the host's register write returns, unless
  // the command has flash work.
  if (busyNanoseconds_ == 0) {
    Finish(job);
    return;
  }
  pending_[port] = card_.machine().clock().ScheduleAfter(busyNanoseconds_, [this, job] {
    pending_.erase(job.port);
    Finish(job);
  });
}

// The commit runs on the card (after the firmware's own time and the card's
// slow-commit knob); its end answers the command.
void T312Firmware::StartCommit(const Job& job) {
  // Keeps the port closed to new commands for the whole commit. Under neverEnd nothing is
  // scheduled, and only PowerLost frees the port.
  committing_.insert(job.port);
  if (card_.shadow_.neverEnd) return;
  // The two delays add up: 2000 ns of busy time and 5000 ns extra start the commit after 7000 ns.
  card_.machine().clock().ScheduleAfter(busyNanoseconds_ + card_.shadow_.extraNanoseconds,
                                        [this, job, epoch = card_.shadow_.epoch] {
                                          // A changed epoch means that the power went away in
                                          // between, so this commit must not run against the new
                                          // state. PowerLost has already emptied committing_.
                                          if (epoch != card_.shadow_.epoch) return;
                                          card_.CommitShadowRam([this, job](bool ok) {
                                            committing_.erase(job.port);
                                            // Has to be set before Finish, because
                                            // AnswerShadowCommit derives its status from it.
                                            lastCommitOk_ = ok;
                                            Finish(job);
                                          });
                                        });
}

// Only the events in pending_ are cancelled here. Commit and flash callbacks stay scheduled and
// drop out by comparing their epoch with the card's.
void T312Firmware::PowerLost() {
  for (const auto& [port, event] : pending_) card_.machine().clock().Cancel(event);
  pending_.clear();
  committing_.clear();
}

bool T312Firmware::ChecksumGood(const Handler& handler, const Job& job) {
  // The fixed kind looks at header byte 3 alone. The sum kind adds every byte of the request
  // modulo 256, checksum included: 10 01 00 EA 05 (hex) adds up to 0x100, so it passes.
  if (handler.checksum == Checksum::kFixed) return job.request[3] == kFixedChecksum;
  return std::accumulate(job.request.begin(), job.request.end(), uint8_t{0},
                         [](uint8_t sum, uint8_t byte) -> uint8_t { return sum + byte; }) == 0;
}

// The header, then the data its length names (at most the buffer's).
std::vector<uint8_t> T312Firmware::ReadRequest(const RegisterFile& registers) const {
  // The header is read first because the command in it decides how the length is encoded.
  const std::vector<uint8_t> header = ReadBuffer(registers, kHeaderBytes);
  const Handler* handler = HandlerOf(header[0]);
  // A word length has its high byte first: header bytes 1 and 2 of 01 04 (hex) mean 260 data bytes
  // and a request of 264.
  const size_t data = handler != nullptr && handler->length == Length::kWord
                          ? size_t{header[1]} << 8 | header[2]
                          : header[1];
  // The cut to the buffer's size means that a request can be shorter than its header announces, so
  // handlers have to test request.size() before they index past the header.
  return ReadBuffer(registers, std::min(kHeaderBytes + data, kHostInterfaceBufferBytes));
}

// A reply with flash work keeps the port busy until the work is done.
void T312Firmware::Finish(const Job& job) {
  // A withheld status skips Answer altogether, so the handler has no effect either. Complete then
  // clears the command bit without setting status valid.
  std::optional<Reply> reply = Take(withholdStatus_) ? std::nullopt : Answer(job);
  if (!reply || reply->steps.empty()) {
    Complete(job, reply);
    return;
  }
  // The handler has only planned the steps so far. From here the port counts as busy until
  // RunFlashSteps reaches the end of the list.
  committing_.insert(job.port);
  RunFlashSteps(job, std::move(*reply), 0, card_.shadow_.epoch);
}

// One step after the other: an erase waits for the part; a refused step
// ends the work with status 0. A power change ends it unanswered, as does
// the power-loss knob.
void T312Firmware::RunFlashSteps(const Job& job, Reply reply, size_t next, uint64_t epoch) {
  if (epoch != card_.shadow_.epoch) return;
  // Both the last good step and a refused step arrive here, so the shadow RAM is reloaded after a
  // failed update too. The reload comes before Complete, so the host does not see the command
  // finished while the RAM is still the old one.
  if (next == reply.steps.size()) {
    if (reply.reloadShadowRam) card_.LoadShadowRam();
    committing_.erase(job.port);
    Complete(job, reply);
    return;
  }
  // Nothing is scheduled and Complete is not called, so the host sees a command that never
  // finishes.
  if (!card_.CountFlashOperation()) return;
  const FlashStep& step = reply.steps[next];
  // The handlers queue steps only after they have found a flash part, so the pointer may be
  // followed without a test.
  SpiFlash& flash = *card_.flash_;
  const auto erase =
      std::find_if(flash.config().erases.begin(), flash.config().erases.end(),
                   [](const SpiFlashErase& e) { return e.bytes == kFlaSectorBytes; });
  bool ok = false;
  // A step without data is an erase of one sector. A write of no bytes must therefore never become
  // a step, which AnswerFlashWrite sees to.
  if (!step.data.empty()) {
    ok = Program(job, step);
  } else {
    // Refused while the part is busy, or for a part without 4 KB erases; an
    // erase the part takes keeps it busy.
    if (erase != flash.config().erases.end() && !flash.busy()) {
      flash.EraseNow(card_.machine().clock(), erase->opcode, step.address);
      // The part counted as idle just before, so being busy now shows that it accepted the erase.
      ok = flash.busy();
    }
    LogFlash(job, step.address, kFlaSectorBytes, !ok);
  }
  if (!ok) {
    reply.status = kStatusRefused;
    // Going on at the end index skips the remaining steps. The size is taken beforehand because
    // the call moves reply away, and the order in which arguments are evaluated is not fixed.
    const size_t end = reply.steps.size();
    RunFlashSteps(job, std::move(reply), end, epoch);
    return;
  }
  // Read before the capture below moves reply, since step refers into it. Programming takes no
  // simulated time: for three sectors at 40000 ns each, the program step runs 120000 ns after the
  // first erase began.
  const uint64_t wait = step.data.empty() ? erase->nanoseconds : 0;
  card_.machine().clock().ScheduleAfter(
      wait, [this, job, reply = std::move(reply), next, epoch]() mutable {
        RunFlashSteps(job, std::move(reply), next + 1, epoch);
      });
}

// Programs the step's bytes (or the first ones, under the partial-write
// knob); false when the part refused or a byte does not hold what
// programming it should leave.
bool T312Firmware::Program(const Job& job, const FlashStep& step) {
  SpiFlash& flash = *card_.flash_;
  // Without the knob all bytes land. With it set to 100, a 256-byte step programs 100 bytes; the
  // rest is neither written nor compared, so the step can still succeed.
  const size_t landing = std::min<size_t>(step.data.size(), partialWrites_.value_or(SIZE_MAX));
  const std::span<const uint8_t> bytes = std::span(step.data).first(landing);
  std::vector<uint8_t> expected(bytes.size());
  // Programming can only clear bits, so 0xF0 written over 0x3C should leave 0x30. This has to be
  // worked out while the old content is still there.
  for (size_t i = 0; i < bytes.size(); ++i)
    expected[i] = flash.Byte(step.address + static_cast<uint32_t>(i)) & bytes[i];
  if (!bytes.empty()) flash.ProgramNow(step.address, bytes);
  bool ok = true;
  for (size_t i = 0; i < bytes.size() && ok; ++i)
    ok = flash.Byte(step.address + static_cast<uint32_t>(i)) == expected[i];
  // Logs the size the step asked for, not the part of it that landed.
  LogFlash(job, step.address, static_cast<uint32_t>(step.data.size()), !ok);
  return ok;
}

void T312Firmware::LogFlash(const Job& job, uint32_t address, uint32_t bytes, bool failed) {
  // Ownership of the flash is the one recorded when the command started, even if the semaphore has
  // changed hands during the work.
  card_.Record("firmware-flash", job.port, address, job.flashOwned ? 1 : 0, bytes, failed);
}

void T312Firmware::Complete(const Job& job, const std::optional<Reply>& reply) {
  RegisterFile& registers = card_.registers(job.port);
  std::vector<uint8_t> bytes;
  if (reply) {
    // This data goes in first: the bytes in front of it are read and written back unchanged, and
    // the header below then overwrites the start of the buffer.
    if (!reply->shadowData.empty()) {
      std::vector<uint8_t> placed = ReadBuffer(registers, kShadowDataOffset);
      placed.insert(placed.end(), reply->shadowData.begin(), reply->shadowData.end());
      WriteBuffer(registers, placed);
    }
    // The length byte counts only reply->data, so shadow or flash content at the shadow-data
    // offset is not included.
    bytes = {job.request[0], static_cast<uint8_t>(reply->data.size()), reply->status, 0};
    bytes.insert(bytes.end(), reply->data.begin(), reply->data.end());
    WriteBuffer(registers, bytes);
  }
  // A command without a reply still loses its command bit; the missing status-valid bit is how the
  // host tells. The buffer is filled before the bits change, so a finished command has its reply
  // in place.
  const bool valid = reply && reply->valid;
  const uint32_t control =
      registers.Peek(kHostInterfaceControl) & ~(kHostInterfaceCommand | kHostInterfaceStatusValid);
  registers.Poke(kHostInterfaceControl, control | (valid ? kHostInterfaceStatusValid : 0));
  Log(job, bytes, reply.has_value());
}

// The handler's reply, under the knobs; nothing for a command that is not
// answered.
std::optional<T312Firmware::Reply> T312Firmware::Answer(const Job& job) {
  const uint8_t command = job.request[0];
  const Handler* handler = HandlerOf(command);
  if (handler == nullptr) return std::nullopt;
  Reply reply;
  // A bad checksum keeps the handler from running, yet the status and length knobs below still
  // apply. A handler that returns false leaves the command unanswered, whatever the knobs say.
  if (!ChecksumGood(*handler, job))
    reply.status = kStatusRefused;
  else if (!(this->*handler->answer)(job, reply))
    return std::nullopt;
  if (const auto forced = forcedStatus_.find(command); forced != forcedStatus_.end())
    reply.status = forced->second;
  if (const auto length = replyLength_.find(command); length != replyLength_.end())
    reply.data.resize(length->second, kReplyFill);
  return reply;
}

void T312Firmware::Log(const Job& job, std::span<const uint8_t> reply, bool answered) {
  card_.Record("host-command", job.port, job.request[0], answered ? 1 : 0, 4, !answered);
  // The full request and reply are kept only while the log records this kind of event, so
  // commands_ does not grow otherwise.
  if (!card_.machine().log().records("host-command")) return;
  commands_.push_back(
      {job.port, job.request, {reply.begin(), reply.end()}, job.hostHeld, job.flashOwned});
}

// The part's size, big-endian, then the identification bytes marked valid.
bool T312Firmware::AnswerFlashInfo(const Job&, Reply& reply) {
  const SpiFlash* flash = card_.flash();
  if (flash == nullptr) return false;
  const uint32_t size = flash->config().bytes;
  // A part of 0x00200000 bytes yields 00 20 00 00.
  reply.data = {static_cast<uint8_t>(size >> 24),
                static_cast<uint8_t>(size >> 16),
                static_cast<uint8_t>(size >> 8),
                static_cast<uint8_t>(size),
                0,
                0,
                0,
                0};
  const std::vector<SpiFlashIdCommand>& commands = flash->config().identification;
  const auto jedec = std::find_if(
      commands.begin(), commands.end(),
      [](const SpiFlashIdCommand& command) { return command.opcode == kJedecCommand; });
  // The size alone is still an answer; the identification bytes stay zero and are not marked
  // valid.
  if (jedec == commands.end()) return true;
  reply.data[4] = kIdentificationValid;
  // A shorter answer repeats: two bytes A and B fill the three places as A, B, A.
  for (size_t index = 0; index < kJedecBytes; ++index)
    reply.data[5 + index] = jedec->answer[index % jedec->answer.size()];
  return true;
}

bool T312Firmware::AnswerDriverVersion(const Job& job, Reply& reply) {
  const std::span<const uint8_t> data = std::span(job.request).subspan(kHeaderBytes);
  // A short record is refused before anything is stored, so the previous version and string
  // remain.
  if (data.size() < kDriverVersionBytes) {
    reply.status = kStatusRefused;
    return true;
  }
  driverVersion_ = DriverVersion{
      .port = data[0], .major = data[4], .minor = data[3], .build = data[2], .sub = data[1]};
  driverString_.assign(data.begin() + kDriverVersionBytes, data.end());
  return true;
}

// Turns the request's big-endian byte address and byte count into a first word and a word count:
// address 0x20 with 4 bytes gives 16 and 2. Odd values, a count of zero, more than maxBytes and a
// range past the end of the RAM give nothing.
std::optional<std::pair<uint32_t, uint32_t>> T312Firmware::ShadowRange(const Job& job,
                                                                       size_t maxBytes) const {
  const std::vector<uint8_t>& r = job.request;
  if (r.size() < kShadowHeaderBytes) return std::nullopt;
  const uint32_t address = uint32_t{r[4]} << 24 | uint32_t{r[5]} << 16 | uint32_t{r[6]} << 8 | r[7];
  const uint32_t bytes = uint32_t{r[8]} << 8 | r[9];
  const uint64_t words = card_.shadow_.words.size();
  if (address % 2 != 0 || bytes % 2 != 0 || bytes == 0 || bytes > maxBytes ||
      uint64_t{address} / 2 + bytes / 2 > words)
    return std::nullopt;
  return std::pair(address / 2, bytes / 2);
}

bool T312Firmware::AnswerShadowRead(const Job& job, Reply& reply) {
  const auto range = ShadowRange(job, kShadowReadMaxBytes);
  if (!range) {
    RefuseRange(reply);
    return true;
  }
  for (uint32_t word = range->first; word < range->first + range->second; ++word) {
    const uint16_t value = card_.shadow_.words[word];
    // Low byte first: a word of 0x1234 goes out as 34 12.
    reply.shadowData.push_back(static_cast<uint8_t>(value));
    reply.shadowData.push_back(static_cast<uint8_t>(value >> 8));
  }
  return true;
}

bool T312Firmware::AnswerShadowWrite(const Job& job, Reply& reply) {
  // The limit of 2, with zero and odd counts ruled out, allows exactly one word per command.
  const auto range = ShadowRange(job, 2);
  if (!range || job.request.size() < kShadowWriteBytes) {
    RefuseRange(reply);
    return true;
  }
  // The word has its low byte first, unlike the address before it: 34 12 is 0x1234.
  const auto value = static_cast<uint16_t>(job.request[12] | job.request[13] << 8);
  card_.WriteShadowWord(job.port, range->first, value);
  return true;
}

bool T312Firmware::AnswerShadowCommit(const Job&, Reply& reply) {
  // StartCommit has stored the outcome by the time this runs; the handler only reports it.
  if (!lastCommitOk_) reply.status = kStatusRefused;
  return true;
}

bool T312Firmware::AnswerRxDisable(const Job& job, Reply& reply) {
  // The size test must come before request[4] is read, and the port must be in range before it
  // selects a register file.
  if (refuseRxDisable_ || job.request.size() <= kHeaderBytes || job.request[4] >= kPorts) {
    reply.status = kStatusRefused;
    return true;
  }
  // The port to stop is the one named in the request, which need not be the one the command came
  // in on.
  RegisterFile& registers = card_.registers(job.request[4]);
  registers.Poke(kRxControl, registers.Peek(kRxControl) & ~kRxEnable);
  return true;
}

// ---------------------------------------------------------------------------
// The T315's flash commands.

std::optional<uint32_t> T312Firmware::FlashRange(const Job& job, uint64_t bytes) const {
  const std::vector<uint8_t>& r = job.request;
  const SpiFlash* flash = card_.flash_ ? &*card_.flash_ : nullptr;
  if (flash == nullptr || r.size() < 8) return std::nullopt;
  const uint32_t address = uint32_t{r[4]} << 24 | uint32_t{r[5]} << 16 | uint32_t{r[6]} << 8 | r[7];
  // Added in 64 bits, since 0xFFFFF000 plus 0x2000 would wrap to 0x1000 in 32 and pass. A range
  // that ends exactly at the part's size is allowed.
  if (uint64_t{address} + bytes > flash->config().bytes) return std::nullopt;
  return address;
}

bool T312Firmware::AnswerFlashRead(const Job& job, Reply& reply) {
  const std::vector<uint8_t>& r = job.request;
  // A request too short to hold a count reads as zero bytes, which succeeds without data if the
  // address is valid.
  const uint32_t bytes = r.size() < 10 ? 0 : uint32_t{r[8]} << 8 | r[9];
  const std::optional<uint32_t> address = FlashRange(job, bytes);
  if (!address || bytes > kFlashReadMaxBytes) {
    reply.status = kStatusRefused;
    return true;
  }
  for (uint32_t i = 0; i < bytes; ++i) reply.shadowData.push_back(card_.flash_->Byte(*address + i));
  return true;
}

bool T312Firmware::AnswerFlashWrite(const Job& job, Reply& reply) {
  const std::vector<uint8_t>& r = job.request;
  const uint32_t bytes = r.size() < 10 ? 0 : uint32_t{r[8]} << 8 | r[9];
  const std::optional<uint32_t> address = FlashRange(job, bytes);
  // All the announced bytes must have arrived, otherwise the copy below would run past the
  // request.
  if (!address || r.size() < kFlashDataOffset + bytes) {
    reply.status = kStatusRefused;
    return true;
  }
  const auto data = r.begin() + static_cast<std::ptrdiff_t>(kFlashDataOffset);
  reply.steps.push_back({*address, {data, data + bytes}});
  // RunFlashSteps would take the empty step for a sector erase.
  if (bytes == 0) reply.steps.clear();
  return true;
}

bool T312Firmware::AnswerFlashErase(const Job& job, Reply& reply) {
  const uint32_t sectors = job.request.size() < 9 ? 0 : job.request[8];
  const std::optional<uint32_t> address = FlashRange(job, uint64_t{sectors} * kFlaSectorBytes);
  if (!address || *address % kFlaSectorBytes != 0) {
    reply.status = kStatusRefused;
    return true;
  }
  // Address 0x3000 with two sectors gives erases at 0x3000 and 0x4000. A count of zero queues
  // nothing, so Finish completes the command at once.
  for (uint32_t sector = 0; sector < sectors; ++sector)
    reply.steps.push_back({*address + sector * kFlaSectorBytes, {}});
  return true;
}

// Gives a module's byte offset and size in the flash, as the shadow RAM currently describes them.
// Module 0 stands for the free area; an unknown module gives nothing.
std::optional<std::pair<uint32_t, uint32_t>> T312Firmware::ModuleArea(uint8_t module) const {
  const std::vector<uint16_t>& words = card_.shadow_.words;
  const auto ram = static_cast<uint32_t>(2 * words.size());
  if (module == kShadowRamModule) return std::pair(0u, ram);
  constexpr std::array<std::pair<uint8_t, uint16_t>, 4> kPointers = {{
      {kOptionRomModule, kOptionRomPointer},
      {kPhyFirmwareModule, kPhyFirmwarePointer},
      {kFirmwareImageModule, kFirmwareImagePointer},
      {0, kFreeAreaPointer},  // the free area itself
  }};
  const auto row = std::find_if(kPointers.begin(), kPointers.end(),
                                [module](const auto& row) { return row.first == module; });
  if (row == kPointers.end() || words.size() <= kFreeAreaSize) return std::nullopt;
  const uint16_t pointer = words[row->second];
  const uint16_t size = words[kFreeAreaSize];
  // All zeros and all ones both count as not set, for the pointer as well as the size.
  if (pointer == 0 || pointer == 0xFFFF || size == 0 || size == 0xFFFF) return std::nullopt;
  // With the flag set, the rest of the pointer counts 4 KB units: 0x45 becomes offset 0x45000.
  const uint32_t offset = (pointer & kPointerIn4K) != 0
                              ? uint32_t{static_cast<uint16_t>(pointer & ~kPointerIn4K)} << 12
                              : pointer;
  // The modules found by pointer all take the free area's size: 0x80 sectors are 0x80000 bytes.
  return std::pair(offset, uint32_t{size} * kFlaSectorBytes);
}

bool T312Firmware::AnswerModuleUpdate(const Job& job, Reply& reply) {
  const uint8_t module = job.request.size() < 5 ? 0 : job.request[4];
  // Module 0 is the source of the copy and so is refused as a target; a request without a module
  // byte ends up here too.
  const auto target = module == 0 ? std::nullopt : ModuleArea(module);
  const auto source = ModuleArea(0);
  const SpiFlash* flash = card_.flash_ ? &*card_.flash_ : nullptr;
  // The source is tested with the target's size, because that is how much gets copied from it. The
  // target must start on a sector boundary for the erases to fit.
  if (!target || !source || flash == nullptr || refusedModules_.contains(module) ||
      uint64_t{target->first} + target->second > flash->config().bytes ||
      uint64_t{source->first} + target->second > flash->config().bytes ||
      target->first % kFlaSectorBytes != 0) {
    reply.status = kStatusRefused;
    return true;
  }
  const auto [offset, bytes] = *target;
  for (uint32_t sector = 0; sector < bytes; sector += kFlaSectorBytes)
    reply.steps.push_back({offset + sector, {}});
  // The content is copied now, before any erase runs, so later changes to the free area do not
  // reach the update. A target of 0x8000 bytes makes eight erases and one program step.
  const std::span<const uint8_t> content = flash->bytes().subspan(source->first, bytes);
  reply.steps.push_back({offset, {content.begin(), content.end()}});
  reply.reloadShadowRam = module == kShadowRamModule;
  return true;
}

bool T312Firmware::AnswerApplyUpdate(const Job&, Reply&) {
  if (!applyDelay_) return true;
  // The command is answered without waiting for this. Later the reset counter of every port goes
  // up by one, unless a power change came first.
  card_.machine().clock().ScheduleAfter(*applyDelay_, [this, epoch = card_.shadow_.epoch] {
    if (epoch != card_.shadow_.epoch) return;
    for (uint8_t port = 0; port < kPorts; ++port) {
      RegisterFile& registers = card_.registers(port);
      registers.Poke(kResetCounter, registers.Peek(kResetCounter) + 1);
    }
  });
  return true;
}

bool T312Firmware::AnswerUpdateBehavior(const Job&, Reply& reply) {
  reply.data = {updateBehavior_, 0, 0, 0};
  return true;
}

bool T312Firmware::AnswerSideband(const Job& job, Reply& reply) {
  constexpr size_t kSidebandBytes = 14;  // up to the write's data
  constexpr uint8_t kWrite = 1;
  const std::vector<uint8_t>& r = job.request;
  // Reads need the full 14 bytes as well, although they do not use the data field.
  if (refuseSideband_ || r.size() < kSidebandBytes) {
    reply.status = kStatusRefused;
    return true;
  }
  const uint32_t address = uint32_t{r[6]} << 8 | r[7];
  // Any value other than 1 is a read. A write is answered without data, a read with the value's
  // four bytes, high byte first.
  if (r[5] == kWrite) {
    const uint32_t data =
        uint32_t{r[10]} << 24 | uint32_t{r[11]} << 16 | uint32_t{r[12]} << 8 | r[13];
    card_.WriteSideband(job.port, kSidebandKr, address, data);
    return true;
  }
  const uint32_t value = card_.ReadSideband(kSidebandKr, address);
  reply.data = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return true;
}

bool T312Firmware::AnswerPhyToken(const Job& job, Reply& reply) {
  constexpr size_t kTokenBytes = 6;
  constexpr uint8_t kGive = 1;
  const std::vector<uint8_t>& r = job.request;
  if (r.size() < kTokenBytes || r[4] >= kPorts) {
    reply.status = kStatusRefused;
    return true;
  }
  const uint8_t port = r[4];
  if (r[5] == kGive) {
    // Only the holder can give the token back; with no holder this is refused as well.
    if (tokenHolder_ != port) {
      reply.status = kStatusRefused;
      return true;
    }
    tokenHolder_.reset();
    return true;
  }
  // The forced refusal comes first and leaves the busy count alone. The busy count is used up even
  // when another port holds the token. A port that already holds it may ask again and succeeds.
  if (tokenRefusal_) {
    reply.status = *tokenRefusal_;
  } else if (Take(tokenBusy_) || (tokenHolder_ && tokenHolder_ != port)) {
    reply.status = kPhyTokenRetry;
  } else {
    tokenHolder_ = port;
  }
  return true;
}

bool T312Firmware::AnswerPhyActivity(const Job& job, Reply& reply) {
  constexpr size_t kActivityBytes = 24;
  const std::vector<uint8_t>& r = job.request;
  if (r.size() < kActivityBytes || r[4] >= kPorts) {
    reply.status = kStatusRefused;
    return true;
  }
  // The activity number has its low byte first, while the four data words that follow have their
  // high byte first.
  const auto activity = static_cast<uint16_t>(r[6] | r[7] << 8);
  std::array<uint32_t, 4> data{};
  for (size_t word = 0; word < data.size(); ++word)
    for (size_t byte = 0; byte < 4; ++byte) data[word] = data[word] << 8 | r[8 + 4 * word + byte];
  // The budget is spent only on the matching activity. A forced status returns before the switch,
  // so the port's PHY state stays as it was and the reply has no data.
  if (const auto forced = activityStatus_.find(activity);
      forced != activityStatus_.end() && Take(forced->second.second)) {
    reply.status = forced->second.first;
    return true;
  }
  // From here data serves as the reply too: an activity that does not overwrite a word sends back
  // the host's own.
  T312FirmwarePhy& phy = phys_[r[4]];
  switch (activity) {
    case kActivityInit:
      ++phy.inits;
      break;
    case kActivitySetupLink:
      phy.setupWord = data[0];
      data[0] = phy.setupOverTemperature ? 1 : 0;
      break;
    case kActivityLinkInfo:
      // Link up with pause 3 and partner pause 1 gives 0x11300000.
      data[0] = (phy.linkUp ? 0x01000000u : 0) | uint32_t{phy.pause & 3u} << 20 |
                uint32_t{phy.partnerPause & 3u} << 28 | (phy.overTemperature ? 0x02000000u : 0);
      break;
    case kActivityForceLinkDown:
      phy.forcedDown = true;
      phy.linkUp = false;
      break;
    case kActivityReset:
      ++phy.resets;
      break;
    case kActivityPhyInfo:
      // The identifier is split over two words: 0x12345678 with speeds 7 and revision 2 gives
      // 0x12340007 and 0x5672. The revision replaces the identifier's lowest four bits.
      data[0] = (phy.identifier & 0xFFFF0000) | phy.speeds;
      data[1] = (phy.identifier & 0xFFF0) | (phy.revision & 0xFu);
      break;
    default:
      reply.status = kStatusRefused;
      return true;
  }
  for (const uint32_t word : data)
    for (int shift = 24; shift >= 0; shift -= 8)
      reply.data.push_back(static_cast<uint8_t>(word >> shift));
  return true;
}

}  // namespace hwxsim
