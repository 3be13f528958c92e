// The simulated 10/100 controller's system control block, command unit,
// self-test and statistics dump.
#include <algorithm>
#include <array>

#include "hwxsim/fastethernet.h"
#include "hwxsim/machine.h"
#include "fastethernetbytes.h"

namespace hwxsim {

using namespace fastethernet;

namespace {

// The SCB dword: status byte 0, status/acknowledge byte 1, command byte 2,
// interrupt control byte 3.
constexpr unsigned kCommandShift = 16;
constexpr unsigned kInterruptShift = 24;
constexpr uint32_t kAckField = 0xFFu << kAckShift;
constexpr uint32_t kCommandField = 0xFFu << kCommandShift;
// The interrupt control byte is the top one, so this bit sits at 0x02000000 in the dword.
constexpr uint32_t kSoftwareInterrupt = 0x02u << kInterruptShift;

constexpr uint8_t kCauseBlockDone = 0x80;
constexpr uint8_t kCauseCuLeftActive = 0x20;
constexpr uint8_t kCauseSoftware = 0x04;

constexpr uint8_t kCuField = 0xF0;
constexpr uint8_t kRuField = 0x07;
constexpr uint8_t kCuStart = 0x10;
constexpr uint8_t kCuResume = 0x20;
constexpr uint8_t kLoadDumpAddress = 0x40;
constexpr uint8_t kDumpAndReset = 0x70;
constexpr uint8_t kRuStart = 0x01;
constexpr uint8_t kRuAbort = 0x04;

constexpr uint32_t kPortSoftwareReset = 0;
constexpr uint32_t kPortSelectiveReset = 2;
constexpr uint32_t kPortSelfTest = 1;
constexpr uint32_t kPortCommand = 0xF;  // below a 16-byte aligned address

// A block's body; a transmit block's byte count and inline data.
constexpr size_t kBody = 8;
constexpr size_t kTcbCount = 12;
constexpr size_t kTcbData = 16;
constexpr uint16_t kSuspend = 0x4000;
constexpr uint16_t kCommandKind = 0x7;
constexpr size_t kImmediateBytes = 2032;

enum : uint16_t { kNop = 0, kIndividualAddress = 1, kConfigure = 2, kTransmit = 4, kIpsec = 5 };

// The standard counters by their place in the dump.
constexpr size_t kXmtGoodFrames = 0;
constexpr size_t kDumpCompleteOffset = 64;
constexpr uint32_t kDumpComplete = 0xA007;
constexpr uint64_t kDumpNanoseconds = 10'000;

// A run of blocks without a suspend or end-of-list bit stops after this
// many, as a ring the driver never marked would otherwise run for ever.
constexpr int kLongestRun = 4096;

}  // namespace

// The driver cannot write the status byte, and it need not be kept current: each read first pokes
// in a fresh one made from the two unit states. The acknowledge byte clears where ones are
// written, so a cause stays until the driver acknowledges it.
void FastEthernetModel::DefineScb() {
  registers_.Define({.offset = kScb, .writable = ~0xFFu, .writeOneToClear = kAckField});
  registers_.OnRead(kScb, [this](uint64_t) {
    registers_.Poke(kScb, (registers_.Peek(kScb) & ~0xFFu) | StatusByte());
  });
  registers_.OnWrite(kScb, [this](uint64_t, uint32_t, uint32_t written) { ScbWritten(written); });
  registers_.Define({.offset = kGeneralPointer});
  registers_.Define({.offset = kPort});
  registers_.OnWrite(kPort, [this](uint64_t, uint32_t, uint32_t) { PortWritten(); });
}

// The numeric values of the two enums reach the driver here, so renumbering them changes the
// register. A command unit value of 1 gives 0x40, a receive unit value of 1 gives 0x04.
uint8_t FastEthernetModel::StatusByte() const {
  return static_cast<uint8_t>(static_cast<uint8_t>(cu_) << 6 | static_cast<uint8_t>(ru_) << 2);
}

// Works from the raw written value. 0x02100000 first raises the software cause and then runs
// command 0x10. A zero command byte is no command, which lets the driver acknowledge causes
// without starting anything. With scbStuck_ set, the byte stays in the register as if never
// accepted.
void FastEthernetModel::ScbWritten(uint32_t written) {
  if ((written & kSoftwareInterrupt) != 0 && !softwareInterruptSilent_) Cause(kCauseSoftware);
  const auto command = static_cast<uint8_t>((written & kCommandField) >> kCommandShift);
  if (command == 0 || scbStuck_) return;
  // A cleared command byte tells the driver the command was accepted. It has to happen before the
  // command runs, as a whole chain of blocks runs inside that call.
  registers_.Poke(kScb, registers_.Peek(kScb) & ~kCommandField);
  ScbCommand(command);
}

// One byte can carry a command for each unit, and the command unit's half goes first. 0x11 starts
// both from the same general pointer.
void FastEthernetModel::ScbCommand(uint8_t command) {
  const uint32_t pointer = registers_.Peek(kGeneralPointer);
  switch (command & kCuField) {
    case kCuStart:
      RunCommandUnit(pointer);
      break;
    case kCuResume:
      // cuBlock_ still names the block that suspended the unit. Its link is read again here, so
      // blocks the driver appended in the meantime are found. In any other state a resume does
      // nothing.
      if (cu_ == CommandUnit::kSuspended) RunCommandUnit(Le32(Read(cuBlock_, kBody), kLink));
      break;
    case kLoadDumpAddress:
      statisticsAddress_ = pointer;
      break;
    case kDumpAndReset:
      Dump();
      break;
    default:
      break;
  }
  switch (command & kRuField) {
    case kRuStart:
      ruFrame_ = pointer;
      if (!ruNeverReady_) ru_ = ReceiveUnit::kReady;
      break;
    case kRuAbort:
      ru_ = ReceiveUnit::kIdle;
      break;
    default:
      break;
  }
}

// The low four bits choose the action. For the self-test the rest is the address, so 0x12345671
// tests into 0x12345670. The resets compare the whole value, so 0x12345672 does nothing.
void FastEthernetModel::PortWritten() {
  const uint32_t value = registers_.Peek(kPort);
  if ((value & kPortCommand) == kPortSelfTest) {
    SelfTest(value & ~kPortCommand);
    return;
  }
  if (value != kPortSoftwareReset && value != kPortSelectiveReset) return;
  cu_ = CommandUnit::kIdle;
  ru_ = ReceiveUnit::kIdle;
  // A selective reset stops the units but leaves the SCB and the counters as they were.
  if (value == kPortSoftwareReset) {
    registers_.Poke(kScb, 0);
    statistics_ = {};
  }
}

// Both units stop; the signature and the result word follow later.
void FastEthernetModel::SelfTest(uint64_t address) {
  cu_ = CommandUnit::kIdle;
  ru_ = ReceiveUnit::kIdle;
  // The outcome is settled when the test is requested, so changing the flags during the delay does
  // not alter it.
  const uint32_t signature = selfTestNoSignature_ ? 0 : kFastEthernetRomSignature;
  const uint32_t result = selfTestFails_ ? kSelfTestFailedResult : 0;
  machine().clock().ScheduleAfter(kSelfTestNanoseconds, [this, address, signature, result] {
    std::array<uint8_t, 8> words{};
    // Both words go out little-endian, the signature in bytes 0 to 3 and the result in bytes 4 to
    // 7.
    for (unsigned byte = 0; byte < 4; ++byte) {
      words[byte] = static_cast<uint8_t>(signature >> 8 * byte);
      words[4 + byte] = static_cast<uint8_t>(result >> 8 * byte);
    }
    Write(address, words);
  });
}

// Runs the chain to its stop within this one call, completing each block and raising its cause
// before the next is read. When cuStall_ is set the unit stays active and no block completes.
void FastEthernetModel::RunCommandUnit(uint64_t block) {
  cu_ = CommandUnit::kActive;
  cuBlock_ = block;
  if (cuStall_) return;
  for (int run = 0; run < kLongestRun; ++run) {
    const std::vector<uint8_t> header = Read(cuBlock_, kBody);
    const uint16_t command = Le16(header, kCommand);
    // Only an IPsec block can return false. The unit then stays active on that block, with no
    // completion status and no cause raised here.
    if (!RunBlock(cuBlock_, command)) return;
    Write(cuBlock_ + kStatus, Le16Bytes(kCompleteOk));
    Cause(kCauseBlockDone);
    // End of list is tested before suspend, so a block with both bits leaves the unit idle, where
    // a resume has no effect.
    if (command & kEndOfList) {
      cu_ = CommandUnit::kIdle;
      break;
    }
    if (command & kSuspend) {
      cu_ = CommandUnit::kSuspended;
      break;
    }
    cuBlock_ = Le32(header, kLink);
  }
  // Only a run that reached kLongestRun is still active here.
  if (cu_ == CommandUnit::kActive) cu_ = CommandUnit::kIdle;
  Cause(kCauseCuLeftActive);
}

// Returns whether the block is complete and the chain may go on. The kind is the low three bits,
// so 0x4004 is a transmit block with the suspend bit. A nop or unknown kind completes without
// effect.
bool FastEthernetModel::RunBlock(uint64_t block, uint16_t command) {
  switch (command & kCommandKind) {
    case kIndividualAddress: {
      const std::vector<uint8_t> address = Read(block + kBody, individualAddress_.size());
      std::copy(address.begin(), address.end(), individualAddress_.begin());
      break;
    }
    case kConfigure: {
      const std::vector<uint8_t> bytes = Read(block + kBody, configure_.size());
      std::copy(bytes.begin(), bytes.end(), configure_.begin());
      break;
    }
    case kTransmit:
      Transmit(block);
      break;
    case kIpsec:
      return RunIpsec(block);
    default:
      break;
  }
  return true;
}

void FastEthernetModel::Transmit(uint64_t block) {
  // The frame lies in the block itself from offset 16. The clamp keeps an oversized count from
  // reading beyond the 2032 inline bytes.
  const size_t length =
      std::min<size_t>(Le16(Read(block + kTcbCount, 2), 0) & kCountField, kImmediateBytes);
  std::vector<uint8_t> frame = Read(block + kTcbData, length);
  ++statistics_[kXmtGoodFrames];
  // Routing comes before the move, which leaves the local frame empty.
  Route(frame);
  transmitted_.push_back(std::move(frame));
}

// Writes the counters little-endian in their array order and then clears them, so each dump covers
// the time since the last. They are cleared even when dumpNever_ holds back the completion word.
void FastEthernetModel::Dump() {
  std::vector<uint8_t> dump;
  for (const uint32_t counter : statistics_)
    for (unsigned shift = 0; shift < 32; shift += 8) dump.push_back(static_cast<uint8_t>(counter >> shift));
  statistics_ = {};
  // Copied so that a new dump address loaded during the delay does not redirect the completion
  // word.
  const uint64_t address = statisticsAddress_;
  Write(address, dump);
  if (dumpNever_) return;
  // The completion word follows after 10 microseconds as bytes 07 A0 00 00, so a driver polling
  // for it sees the counters already in place.
  machine().clock().ScheduleAfter(kDumpNanoseconds, [this, address] {
    Write(address + kDumpCompleteOffset,
          std::array<uint8_t, 4>{static_cast<uint8_t>(kDumpComplete),
                                 static_cast<uint8_t>(kDumpComplete >> 8), 0, 0});
  });
}

}  // namespace hwxsim
