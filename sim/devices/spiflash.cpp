/*
 * Simulates an SPI flash part with configurable erase and identification commands. Select starts a
 * command, Sampled turns input bits into opcode, address and data by way of phase_, and reads and
 * identification answers go out at once. Programs, erases and status writes wait for Deselect,
 * which starts a timed operation whose callback makes the change and usually drops the write
 * latch. While it runs, only a status read is decoded. ProgramNow and EraseNow enter the same
 * programming and erasing code without the serial steps, and do not need the latch.
 */
#include "hwxsim/spiflash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

constexpr unsigned kAddressBits = 24;
constexpr uint32_t kSmallestPart = 0x1000;
constexpr uint32_t kLargestPart = 0x1000000;

[[noreturn]] void Refuse(const std::string& problem) {
  throw std::invalid_argument("an SPI flash part " + problem);
}

void Check(const SpiFlashConfig& config) {
  if (!std::has_single_bit(config.bytes) || config.bytes < kSmallestPart ||
      config.bytes > kLargestPart)
    Refuse("holds a power of two from 4 KB to 16 MB, not " + std::to_string(config.bytes) +
           " bytes");
  if (!std::has_single_bit(config.pageBytes) || config.pageBytes > config.bytes)
    Refuse("page is a power of two of bytes, at most the part");
  // Zero bytes means the whole part. Opcode zero is refused because opcode_ uses it for no
  // command.
  for (const SpiFlashErase& erase : config.erases)
    if (erase.opcode == 0 ||
        (erase.bytes != 0 && (!std::has_single_bit(erase.bytes) || erase.bytes > config.bytes)))
      Refuse("erases blocks of a power of two of bytes, at most the part, by a non-zero opcode");
  for (const SpiFlashIdCommand& command : config.identification)
    if (command.opcode == 0 || command.answer.empty())
      Refuse("answers each identification command (a non-zero opcode) with at least one byte");
}

}  // namespace

SpiFlash::SpiFlash(const SpiFlashConfig& config)
    : config_((Check(config), config)),
      bytes_(config.bytes, 0xFF),
      status_(config.status & kStatusWritable) {}

// Only the writable bits are stored; the busy, latch and erase error bits are added from the
// current state at each call.
uint8_t SpiFlash::status() const {
  return static_cast<uint8_t>(status_ | (busy() ? kStatusBusy : 0) |
                              (writeEnabled_ ? kStatusWriteEnabled : 0) |
                              (eraseErrorShown_ ? kStatusEraseError : 0));
}

void SpiFlash::Load(std::span<const uint8_t> bytes) { Replace(bytes_, bytes, "a flash image"); }

void SpiFlash::LoadAt(uint32_t address, std::span<const uint8_t> bytes) {
  // Subtracting after the first test avoids adding address and size, a sum that could wrap.
  if (address > bytes_.size() || bytes.size() > bytes_.size() - address)
    throw std::invalid_argument("an image of " + std::to_string(bytes.size()) + " bytes at " +
                                std::to_string(address) + " for a part of " +
                                std::to_string(bytes_.size()));
  std::memcpy(bytes_.data() + address, bytes.data(), bytes.size());
}

void SpiFlash::Select() {
  phase_ = Phase::Opcode;
  // Decode leaves this at zero for a command ignored while busy, so Deselect finds nothing to
  // start even if the operation has ended by then.
  opcode_ = 0;
}

// What a command asked for starts when chip select rises after whole bytes.
void SpiFlash::Deselect(VirtualClock& clock) {
  const bool wholeBytes = fieldBits() == 0;
  const Phase phase = phase_;
  phase_ = Phase::Idle;
  if (!wholeBytes || busy()) return;
  if (phase == Phase::WriteData && !pending_.empty() && writeEnabled_) {
    StartProgram(clock);
  } else if (phase == Phase::Ignore && opcode_ == kWriteStatus && pendingStatus_ &&
             (writeEnabled_ || statusWriteEnabled_)) {
    // Either latch permits a status write, and both drop when it ends. The bits outside
    // kStatusWritable cannot be set this way.
    const uint8_t written = *pendingStatus_;
    StartOperation(clock, config_.programNanoseconds, [this, written] {
      status_ = static_cast<uint8_t>((status_ & ~kStatusWritable) | (written & kStatusWritable));
      writeEnabled_ = false;
      statusWriteEnabled_ = false;
    });
  } else if (phase == Phase::Ignore && FindErase(opcode_) != nullptr && writeEnabled_) {
    // An erase is in the Ignore phase only after its address is complete, or straight from Decode
    // when it erases the whole part. One cut off within the address starts nothing.
    StartErase(clock, *FindErase(opcode_), address_);
  }
}

void SpiFlash::Sampled() {
  switch (phase_) {
    case Phase::Opcode:
      if (const std::optional<uint8_t> opcode = TakeByte()) Decode(*opcode);
      break;
    case Phase::Address:
      if (fieldBits() == kAddressBits) TakeAddress();
      break;
    case Phase::Dummy:
      if (opcode_ == kFastRead) {
        if (TakeByte()) StartRead();
      } else {
        const SpiFlashIdCommand& command = *FindIdentification(opcode_);
        // The command's address bytes are only counted, not used: three of them mean waiting for
        // 24 bits.
        if (fieldBits() == 8 * command.addressBytes) StartIdentification(command);
      }
      break;
    case Phase::WriteData:
      if (const std::optional<uint8_t> value = TakeByte()) Buffer(*value);
      break;
    case Phase::WriteStatus:
      pendingStatus_ = TakeByte();
      if (pendingStatus_) phase_ = Phase::Ignore;
      break;
    default:
      break;
  }
}

void SpiFlash::Decode(uint8_t opcode) {
  phase_ = Phase::Ignore;
  if (busy() && opcode != kReadStatus) return;  // opcode_ stays 0: nothing to do
  opcode_ = opcode;
  switch (opcode) {
    case kWriteEnable:
      writeEnabled_ = true;
      return;
    case kWriteDisable:
      writeEnabled_ = false;
      autoIncrement_ = false;
      return;
    case kEnableWriteStatus:
      statusWriteEnabled_ = true;
      return;
    case kReadStatus:
      phase_ = Phase::ReadStatus;
      StartOutput(status());
      return;
    case kWriteStatus:
      pendingStatus_.reset();
      phase_ = Phase::WriteStatus;
      return;
    case kRead:
    case kFastRead:
    case kPageProgram:
      phase_ = Phase::Address;
      return;
    default:
      break;
  }
  // The first such command takes an address; later ones go straight to data and carry on at
  // autoAddress_. Two bytes programmed from 0x100 let the next command continue at 0x102.
  if (config_.autoIncrementProgram != 0 && opcode == config_.autoIncrementProgram) {
    phase_ = autoIncrement_ ? Phase::WriteData : Phase::Address;
    address_ = autoAddress_;
    pending_.clear();
  } else if (const SpiFlashErase* erase = FindErase(opcode)) {
    // A whole-part erase takes no address and stays in Ignore, ready for Deselect.
    if (erase->bytes != 0) phase_ = Phase::Address;
  } else if (const SpiFlashIdCommand* command = FindIdentification(opcode)) {
    phase_ = Phase::Dummy;
    // With no address bytes the answer must start here, since Sampled next runs with a bit already
    // counted and would not match zero.
    if (command->addressBytes == 0) StartIdentification(*command);
  }
}

void SpiFlash::TakeAddress() {
  // Addresses beyond a smaller part wrap: on a 1 MB part, 0x180000 becomes 0x080000.
  address_ = field() % byteCount();
  ClearField();
  if (opcode_ == kRead) {
    StartRead();
  } else if (opcode_ == kFastRead) {
    phase_ = Phase::Dummy;  // one dummy byte, then the data
  } else if (opcode_ == kPageProgram || opcode_ == config_.autoIncrementProgram) {
    phase_ = Phase::WriteData;
    pending_.clear();
  } else {
    phase_ = Phase::Ignore;  // an erase: it starts when chip select rises
  }
}

void SpiFlash::StartRead() {
  phase_ = Phase::ReadData;
  StartOutput(bytes_[address_]);
}

void SpiFlash::StartIdentification(const SpiFlashIdCommand& command) {
  phase_ = Phase::Identify;
  answerIndex_ = 0;
  // The first byte goes out here and NextOutput continues from the second, starting over at the
  // end: a three-byte answer gives bytes 0, 1, 2, 0.
  StartOutput(command.answer[answerIndex_++]);
}

bool SpiFlash::Outputting() const {
  return phase_ == Phase::ReadData || phase_ == Phase::ReadStatus || phase_ == Phase::Identify;
}

// READ runs on across the whole part; RDSR repeats the status and an
// identification command its answer.
uint8_t SpiFlash::NextOutput() {
  if (phase_ == Phase::ReadStatus) return status();
  if (phase_ == Phase::Identify) {
    const std::vector<uint8_t>& answer = FindIdentification(opcode_)->answer;
    return answer[answerIndex_++ % answer.size()];
  }
  address_ = (address_ + 1) % byteCount();
  return bytes_[address_];
}

// A page program's bytes wrap inside the page, a byte loaded again replacing
// the earlier one; an auto-increment program's run on.
void SpiFlash::Buffer(uint8_t value) {
  if (opcode_ != kPageProgram) {
    pending_.push_back({address_, value});
    address_ = (address_ + 1) % byteCount();
    return;
  }
  const uint32_t page = config_.pageBytes;
  // Addresses run consecutively around the page, so the first page's worth of bytes are all
  // different and entry i belongs to the start plus i, wrapped.
  if (pending_.size() < page) {
    pending_.push_back({address_, value});
  } else {
    // The page size is a power of two, so the unsigned difference wraps correctly. With 256-byte
    // pages and a start of 0x1F0, address 0x100 gives entry 16.
    pending_[(address_ - pending_.front().address) % page].value = value;
  }
  // Only the offset within the page advances: with 256-byte pages, 0x1FF is followed by 0x100.
  address_ = address_ - address_ % page + (address_ + 1) % page;
}

const SpiFlashErase* SpiFlash::FindErase(uint8_t opcode) const {
  const auto found =
      std::find_if(config_.erases.begin(), config_.erases.end(),
                   [opcode](const SpiFlashErase& erase) { return erase.opcode == opcode; });
  return found == config_.erases.end() ? nullptr : &*found;
}

const SpiFlashIdCommand* SpiFlash::FindIdentification(uint8_t opcode) const {
  const auto found =
      std::find_if(config_.identification.begin(), config_.identification.end(),
                   [opcode](const SpiFlashIdCommand& command) { return command.opcode == opcode; });
  return found == config_.identification.end() ? nullptr : &*found;
}

// Whether [first, first + count) reaches the protected upper part.
bool SpiFlash::Protected(uint32_t first, uint32_t count) const {
  const unsigned level = (status_ & kStatusBlockProtect) >> 2;
  if (level == 0) return false;
  // Level 7 protects the whole part and each lower level half as much: of 1 MB, level 6 covers the
  // top 512 KB and level 5 the top 256 KB.
  const uint32_t protectedFrom = byteCount() - (byteCount() >> (7 - level));
  return first + uint64_t{count} > protectedFrom;
}

void SpiFlash::StartProgram(VirtualClock& clock) {
  const bool autoIncrement = opcode_ != kPageProgram;
  // The bytes move into the scheduled callback, so the program no longer depends on pending_.
  std::vector<PendingByte> bytes = std::move(pending_);
  pending_.clear();
  const bool refused = std::any_of(bytes.begin(), bytes.end(), [this](const PendingByte& byte) {
    return Protected(byte.address, 1);
  });
  // One protected byte refuses the whole program. It is reported at once, the part never becomes
  // busy, and an auto-increment sequence ends.
  if (refused) {
    writeEnabled_ = false;
    autoIncrement_ = false;
    RefuseProgram(bytes);
    return;
  }
  if (autoIncrement) {
    autoIncrement_ = true;
    // address_ already stands just past the last buffered byte, which is where the next
    // auto-increment command goes on.
    autoAddress_ = address_;
  }
  StartOperation(clock,
                 autoIncrement ? config_.autoIncrementNanoseconds : config_.programNanoseconds,
                 [this, bytes = std::move(bytes)] {
                   Program(bytes);
                   // An auto-increment sequence keeps the latch so that its next command can
                   // program too; a write disable ends it.
                   if (!autoIncrement_) writeEnabled_ = false;
                 });
}

void SpiFlash::StartErase(VirtualClock& clock, const SpiFlashErase& erase, uint32_t address) {
  const uint32_t bytes = erase.bytes == 0 ? byteCount() : erase.bytes;
  // Rounds down to the start of the block: 0x12345 with 4 KB blocks gives 0x12000. For the whole
  // part the mask leaves 0, so a leftover address does no harm.
  const uint32_t first = address % byteCount() & ~(bytes - 1);
  const uint8_t opcode = erase.opcode;
  if (Protected(first, bytes)) {
    writeEnabled_ = false;
    if (eraseObserver_) eraseObserver_(first, bytes, opcode, true);
    return;
  }
  StartOperation(clock, erase.nanoseconds, [this, first, bytes, opcode] {
    // The fault settings are read when the erase ends, so one set while it runs still counts. The
    // error bit follows the latest erase to finish and clears after one without that error.
    const bool failed = failErases_ || eraseError_;
    if (!failed) std::fill_n(bytes_.begin() + first, bytes, uint8_t{0xFF});
    eraseErrorShown_ = eraseError_;
    writeEnabled_ = false;
    if (eraseObserver_) eraseObserver_(first, bytes, opcode, failed);
  });
}

void SpiFlash::Program(const std::vector<PendingByte>& bytes) {
  uint32_t unerased = 0;
  bool failed = false;
  for (const PendingByte& byte : bytes) {
    uint8_t& stored = bytes_[byte.address];
    // Counts attempts to program bytes that are not erased; loading 0xFF changes no bits and so is
    // not counted.
    if (stored != 0xFF && byte.value != 0xFF) ++unerased;
    // Programming can only clear bits: 0x3C over 0xF0 stores 0x30, which differs from the request
    // and marks the program as failed.
    if (!failPrograms_ && byte.address != failingByte_) stored &= byte.value;
    failed |= stored != byte.value;
  }
  if (programObserver_)
    programObserver_(bytes.front().address, static_cast<uint32_t>(bytes.size()), unerased, failed);
}

void SpiFlash::RefuseProgram(const std::vector<PendingByte>& bytes) {
  if (programObserver_)
    programObserver_(bytes.front().address, static_cast<uint32_t>(bytes.size()), 0, true);
}

// Programs without a clock, so the change is complete on return. Addresses run on across pages and
// wrap only at the end of the part; an empty span does nothing, not even a report.
void SpiFlash::ProgramNow(uint32_t address, std::span<const uint8_t> data) {
  std::vector<PendingByte> bytes;
  for (const uint8_t value : data) {
    bytes.push_back({address, value});
    address = (address + 1) % byteCount();
  }
  if (bytes.empty()) return;
  if (busy() || Protected(bytes.front().address, static_cast<uint32_t>(bytes.size()))) {
    RefuseProgram(bytes);
    return;
  }
  Program(bytes);
}

void SpiFlash::PowerOff() {
  // Operations change the memory and the stored status only in their callbacks, so abandoning one
  // leaves the old contents. Both latches and anything buffered are lost, while the protection
  // bits in status_ stay.
  AbandonOperation();
  phase_ = Phase::Idle;
  writeEnabled_ = false;
  statusWriteEnabled_ = false;
  autoIncrement_ = false;
  pending_.clear();
  pendingStatus_.reset();
}

// Unlike ProgramNow, this takes the erase's normal time on the clock. An unknown opcode or a busy
// part is reported as a failed erase of zero bytes.
void SpiFlash::EraseNow(VirtualClock& clock, uint8_t opcode, uint32_t address) {
  const SpiFlashErase* erase = FindErase(opcode);
  if (erase != nullptr && !busy()) {
    StartErase(clock, *erase, address);
  } else if (eraseObserver_) {
    eraseObserver_(address % byteCount(), 0, opcode, true);
  }
}

}  // namespace hwxsim
