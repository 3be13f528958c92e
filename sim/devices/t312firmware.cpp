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
  std::vector<uint8_t> buffer(bytes);
  for (size_t byte = 0; byte < bytes; ++byte)
    buffer[byte] = static_cast<uint8_t>(
        registers.Peek(kHostInterfaceBuffer + (byte & ~size_t{3})) >> (8 * (byte & 3)));
  return buffer;
}

// Writes bytes over the start of the buffer; a last partial word keeps the
// buffer's other bytes.
void WriteBuffer(RegisterFile& registers, std::span<const uint8_t> bytes) {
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
  reply.status = kStatusRefused;
  reply.valid = false;
}

const std::array<T312Firmware::Handler, 6> T312Firmware::kHandlers = {{
    {kFlashInfoCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerFlashInfo},
    {kDriverVersionCommand, Length::kByte, Checksum::kSum, &T312Firmware::AnswerDriverVersion},
    {kShadowReadCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerShadowRead},
    {kShadowWriteCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerShadowWrite},
    {kShadowCommitCommand, Length::kWord, Checksum::kFixed, &T312Firmware::AnswerShadowCommit,
     true},
    {kRxDisableCommand, Length::kByte, Checksum::kFixed, &T312Firmware::AnswerRxDisable},
}};

T312Firmware::T312Firmware(T312Model& card) : card_(card) {}

T312Firmware::~T312Firmware() {
  for (const auto& [port, event] : pending_) card_.machine().clock().Cancel(event);
}

void T312Firmware::Attach(uint8_t port, RegisterFile& registers) {
  registers.Define({.offset = kHostInterfaceControl,
                    .reset = kHostInterfaceEnabled,
                    .writable = kHostInterfaceCommand});
  registers.OnRead(kHostInterfaceControl, [this, &registers](uint64_t) {
    const uint32_t control = registers.Peek(kHostInterfaceControl) & ~kHostInterfaceEnabled;
    registers.Poke(kHostInterfaceControl, disabled_ ? control : control | kHostInterfaceEnabled);
  });
  registers.OnWrite(kHostInterfaceControl, [this, port](uint64_t, uint32_t, uint32_t written) {
    if ((written & kHostInterfaceCommand) != 0) Start(port);
  });
}

void T312Firmware::ForceStatus(uint8_t command, std::optional<uint8_t> status) {
  if (status)
    forcedStatus_[command] = *status;
  else
    forcedStatus_.erase(command);
}

void T312Firmware::SetReplyLength(uint8_t command, std::optional<uint8_t> bytes) {
  if (bytes)
    replyLength_[command] = *bytes;
  else
    replyLength_.erase(command);
}

void T312Firmware::HoldSemaphore(uint64_t nanoseconds) {
  card_.HoldSemaphore(kSwFwSync, kHostInterfaceResource << kFirmwareShift, nanoseconds);
}

const T312Firmware::Handler* T312Firmware::HandlerOf(uint8_t command) {
  const auto row = std::find_if(kHandlers.begin(), kHandlers.end(),
                                [command](const Handler& row) { return row.command == command; });
  return row == kHandlers.end() ? nullptr : &*row;
}

bool T312Firmware::Take(uint64_t& count) {
  if (count == 0) return false;
  if (count != kAlways) --count;
  return true;
}

// A command is taken while the port has none running. Status valid goes
// with the previous command; the command bit stays set until it finishes.
void T312Firmware::Start(uint8_t port) {
  if (disabled_ || pending_.contains(port) || committing_.contains(port)) return;
  RegisterFile& registers = card_.registers(port);
  registers.Poke(kHostInterfaceControl,
                 registers.Peek(kHostInterfaceControl) & ~kHostInterfaceStatusValid);
  const Job job{port, ReadRequest(registers),
                (card_.swFwSync_.value & kHostInterfaceResource) != 0};
  if (Take(neverFinish_)) {
    Log(job, {}, false);
    return;
  }
  const Handler* handler = HandlerOf(job.request[0]);
  if (handler != nullptr && handler->afterCommit && ChecksumGood(*handler, job)) {
    StartCommit(job);
    return;
  }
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
  committing_.insert(job.port);
  if (card_.shadow_.neverEnd) return;
  card_.machine().clock().ScheduleAfter(busyNanoseconds_ + card_.shadow_.extraNanoseconds,
                                        [this, job, epoch = card_.shadow_.epoch] {
                                          if (epoch != card_.shadow_.epoch) return;
                                          card_.CommitShadowRam([this, job](bool ok) {
                                            committing_.erase(job.port);
                                            lastCommitOk_ = ok;
                                            Finish(job);
                                          });
                                        });
}

void T312Firmware::PowerLost() {
  for (const auto& [port, event] : pending_) card_.machine().clock().Cancel(event);
  pending_.clear();
  committing_.clear();
}

bool T312Firmware::ChecksumGood(const Handler& handler, const Job& job) {
  if (handler.checksum == Checksum::kFixed) return job.request[3] == kFixedChecksum;
  return std::accumulate(job.request.begin(), job.request.end(), uint8_t{0},
                         [](uint8_t sum, uint8_t byte) -> uint8_t { return sum + byte; }) == 0;
}

// The header, then the data its length names (at most the buffer's).
std::vector<uint8_t> T312Firmware::ReadRequest(const RegisterFile& registers) const {
  const std::vector<uint8_t> header = ReadBuffer(registers, kHeaderBytes);
  const Handler* handler = HandlerOf(header[0]);
  const size_t data = handler != nullptr && handler->length == Length::kWord
                          ? size_t{header[1]} << 8 | header[2]
                          : header[1];
  return ReadBuffer(registers, std::min(kHeaderBytes + data, kHostInterfaceBufferBytes));
}

void T312Firmware::Finish(const Job& job) {
  RegisterFile& registers = card_.registers(job.port);
  const std::optional<Reply> reply = Take(withholdStatus_) ? std::nullopt : Answer(job);
  std::vector<uint8_t> bytes;
  if (reply) {
    if (!reply->shadowData.empty()) {
      std::vector<uint8_t> placed = ReadBuffer(registers, kShadowDataOffset);
      placed.insert(placed.end(), reply->shadowData.begin(), reply->shadowData.end());
      WriteBuffer(registers, placed);
    }
    bytes = {job.request[0], static_cast<uint8_t>(reply->data.size()), reply->status, 0};
    bytes.insert(bytes.end(), reply->data.begin(), reply->data.end());
    WriteBuffer(registers, bytes);
  }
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
  if (!card_.machine().log().records("host-command")) return;
  commands_.push_back({job.port, job.request, {reply.begin(), reply.end()}, job.hostHeld});
}

// The part's size, big-endian, then the identification bytes marked valid.
bool T312Firmware::AnswerFlashInfo(const Job&, Reply& reply) {
  const SpiFlash* flash = card_.flash();
  if (flash == nullptr) return false;
  const uint32_t size = flash->config().bytes;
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
  if (jedec == commands.end()) return true;
  reply.data[4] = kIdentificationValid;
  for (size_t index = 0; index < kJedecBytes; ++index)
    reply.data[5 + index] = jedec->answer[index % jedec->answer.size()];
  return true;
}

bool T312Firmware::AnswerDriverVersion(const Job& job, Reply& reply) {
  const std::span<const uint8_t> data = std::span(job.request).subspan(kHeaderBytes);
  if (data.size() < kDriverVersionBytes) {
    reply.status = kStatusRefused;
    return true;
  }
  driverVersion_ = DriverVersion{
      .port = data[0], .major = data[4], .minor = data[3], .build = data[2], .sub = data[1]};
  driverString_.assign(data.begin() + kDriverVersionBytes, data.end());
  return true;
}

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
    reply.shadowData.push_back(static_cast<uint8_t>(value));
    reply.shadowData.push_back(static_cast<uint8_t>(value >> 8));
  }
  return true;
}

bool T312Firmware::AnswerShadowWrite(const Job& job, Reply& reply) {
  const auto range = ShadowRange(job, 2);
  if (!range || job.request.size() < kShadowWriteBytes) {
    RefuseRange(reply);
    return true;
  }
  const auto value = static_cast<uint16_t>(job.request[12] | job.request[13] << 8);
  card_.WriteShadowWord(job.port, range->first, value);
  return true;
}

bool T312Firmware::AnswerShadowCommit(const Job&, Reply& reply) {
  if (!lastCommitOk_) reply.status = kStatusRefused;
  return true;
}

bool T312Firmware::AnswerRxDisable(const Job& job, Reply& reply) {
  if (refuseRxDisable_ || job.request.size() <= kHeaderBytes || job.request[4] >= kPorts) {
    reply.status = kStatusRefused;
    return true;
  }
  RegisterFile& registers = card_.registers(job.request[4]);
  registers.Poke(kRxControl, registers.Peek(kRxControl) & ~kRxEnable);
  return true;
}

}  // namespace hwxsim
