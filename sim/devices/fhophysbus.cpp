/*
 * Simulates a bus behind a few PHY registers: the driver sets address, command and data, then
 * writes execute, which moves 32 bits to or from a receiver. Some receiver writes act as requests,
 * whose results wait in answer registers with a busy bit. Firmware streamed into a data register
 * collects in a memory that the CRC requests compare with the configured image. Busy states last
 * for a number of reads and not for a time, so polling is what ends them.
 */
#include "hwxsim/fhophysbus.h"

namespace hwxsim {

namespace {

constexpr unsigned kDevice = 31;
constexpr uint16_t kCommand = 0xF441;
constexpr uint16_t kAddress = 0xF442;
constexpr uint16_t kExecute = 0xF443;
constexpr uint16_t kWriteLow = 0xF444;
constexpr uint16_t kWriteHigh = 0xF445;
constexpr uint16_t kReadLow = 0xF448;
constexpr uint16_t kReadHigh = 0xF449;
constexpr uint16_t kWriteCommand = 0x21;
constexpr uint16_t kReadCommand = 0x22;
constexpr uint16_t kExecuteBusy = 0x3;

constexpr uint8_t kSbusMaster = 0xFD;
constexpr uint8_t kSerdesTarget = 0xFF;
constexpr uint8_t kFirstLane = 1;
constexpr uint8_t kLastLane = 4;

// The SBus master's registers and bits.
constexpr uint8_t kSbusControl = 1;
constexpr uint32_t kSbusImemOpen = 1u << 9;
constexpr uint32_t kSbusRun = 1u << 8;
constexpr uint32_t kSbusHeld = 1u << 7;
constexpr uint8_t kSbusRequest = 2;
constexpr uint8_t kSbusBurstControl = 3;
constexpr uint32_t kSbusBurst = 1u << 31;
constexpr uint8_t kSbusInterruptStart = 7;
constexpr uint8_t kSbusAnswer = 8;
constexpr uint32_t kSbusAnswerBusy = 0x8000;
constexpr uint8_t kSbusImemData = 0x14;
constexpr uint16_t kSbusVersion = 0;
constexpr uint16_t kSbusBuild = 1;
constexpr uint16_t kSbusCrc = 2;

// The SerDes' registers and bits.
constexpr uint8_t kSerdesImemControl = 0;
constexpr uint32_t kSerdesImemOpen = 1u << 30;
constexpr uint8_t kSerdesControl = 7;
constexpr uint32_t kSerdesRun = 1u << 1;
constexpr uint32_t kSerdesHeld = 1u << 0;
constexpr uint8_t kSerdesImemData = 0x0A;
constexpr uint8_t kSerdesRequest = 3;
constexpr uint8_t kSerdesAnswer = 4;
constexpr uint32_t kSerdesAnswerBusy = 1u << 16;
constexpr uint8_t kSerdesVersion = 0x00;
constexpr uint8_t kSerdesCrc = 0x3C;
constexpr uint8_t kSerdesTrainingLog = 0x3D;
constexpr uint8_t kSerdesBuild = 0x3F;
constexpr uint16_t kSerdesCrcBad = 1;

// The receiver is the high byte, the same layout as the address register: register 8 of receiver
// 0xFD is 0xFD08.
uint16_t Key(uint8_t receiver, uint8_t number) {
  return static_cast<uint16_t>(receiver << 8 | number);
}

bool Lane(uint8_t receiver) { return receiver >= kFirstLane && receiver <= kLastLane; }

// The low half goes first, so 0xBBBBAAAA adds 0xAAAA and then 0xBBBB. The comparison with the
// image depends on this order.
void Append(std::vector<uint16_t>& memory, uint32_t value) {
  memory.push_back(static_cast<uint16_t>(value));
  memory.push_back(static_cast<uint16_t>(value >> 16));
}

}  // namespace

// Whether the operation starting now sticks.
bool FhoPhySbus::Sticking::Next() {
  // A count of zero means nothing is armed. With after 2 and count 1, two operations pass, the
  // third sticks and later ones pass again. A count of kForever is not used up.
  if (count == 0) return false;
  if (after != 0) {
    --after;
    return false;
  }
  if (count != kForever) --count;
  return true;
}

bool FhoPhySbus::Owns(unsigned device, uint16_t number) const {
  return device == kDevice && ((number >= kCommand && number <= kWriteHigh) ||
                               number == kReadLow || number == kReadHigh);
}

uint16_t FhoPhySbus::Read(unsigned, uint16_t number, VirtualClock&) {
  switch (number) {
    case kCommand:
      return command_;
    case kAddress:
      return address_;
    case kExecute:
      // An ordinary operation reads busy once and then 0. kForever is not counted down, so a stuck
      // one stays busy however often it is read.
      if (busyReads_ == 0) return 0;
      if (busyReads_ != kForever) --busyReads_;
      return kExecuteBusy;
    case kWriteLow:
      return static_cast<uint16_t>(writeData_);
    case kWriteHigh:
      return static_cast<uint16_t>(writeData_ >> 16);
    case kReadLow:
      return static_cast<uint16_t>(readData_);
    // Owns admits no other number, so this is kReadHigh.
    default:
      return static_cast<uint16_t>(readData_ >> 16);
  }
}

void FhoPhySbus::Write(unsigned, uint16_t number, uint16_t value, VirtualClock&) {
  switch (number) {
    case kCommand:
      command_ = value;
      break;
    case kAddress:
      address_ = value;
      break;
    case kExecute:
      // Only bit 0 starts an operation.
      if (value & 1) Execute();
      break;
    case kWriteLow:
      writeData_ = (writeData_ & 0xFFFF0000) | value;
      // Each half replaces only its own 16 bits, so the driver may write them in either order.
      break;
    case kWriteHigh:
      writeData_ = (writeData_ & 0xFFFF) | uint32_t{value} << 16;
      break;
    default:
      break;  // the read data registers
  }
}

// A stuck operation is not carried out: no receiver changes and the read data stays old. It reads
// busy until a later execute gets through or Reset runs. An unknown command still goes busy once
// but moves nothing.
void FhoPhySbus::Execute() {
  if (stuckExecutes_.Next()) {
    busyReads_ = kForever;
    return;
  }
  busyReads_ = 1;
  const auto receiver = static_cast<uint8_t>(address_ >> 8);
  const auto number = static_cast<uint8_t>(address_);
  if (command_ == kWriteCommand)
    WriteReceiver(receiver, number, writeData_);
  else if (command_ == kReadCommand)
    readData_ = ReadReceiver(receiver, number);
}

// An answer hides the stored register of the same number. For version 0x1234 the SBus master's
// answer reads 0x12348000 once, with the busy bit, and then 0x12340000.
uint32_t FhoPhySbus::ReadReceiver(uint8_t receiver, uint8_t number) {
  const auto answer = answers_.find(Key(receiver, number));
  if (answer != answers_.end()) {
    Answer& pending = answer->second;
    if (pending.busyReads == 0) return pending.value;
    if (pending.busyReads != kForever) --pending.busyReads;
    return pending.value | pending.busyBit;
  }
  return Register(receiver, number);
}

void FhoPhySbus::WriteReceiver(uint8_t receiver, uint8_t number, uint32_t value) {
  // Fetched before the store, as the opening of an instruction memory is recognised by its bit
  // going from zero to one.
  const uint32_t before = Register(receiver, number);
  registers_[Key(receiver, number)] = value;
  if (receiver == kSbusMaster) {
    // Opening the memory empties it for a new load. Writing the control register again while it is
    // open keeps the words already loaded. Data is taken only with both the open and the burst bit
    // set.
    if (number == kSbusControl && (value & kSbusImemOpen) && !(before & kSbusImemOpen))
      sbusMemory_.clear();
    else if (number == kSbusImemData && (Register(kSbusMaster, kSbusControl) & kSbusImemOpen) &&
             (Register(kSbusMaster, kSbusBurstControl) & kSbusBurst))
      Append(sbusMemory_, value);
    else if (number == kSbusInterruptStart && value == 1)
      Interrupt(kSbusMaster, kSbusAnswer, kSbusAnswerBusy,
                uint32_t{SbusAnswer(static_cast<uint16_t>(Register(kSbusMaster, kSbusRequest)))}
                    << 16);
  } else if (receiver == kSerdesTarget) {
    // The same opening rule as for the SBus master, but without a burst bit. The registers are
    // stored under receiver 0xFF alone and are not copied to the lanes.
    if (number == kSerdesImemControl && (value & kSerdesImemOpen) && !(before & kSerdesImemOpen))
      serdesMemory_.clear();
    else if (number == kSerdesImemData &&
             (Register(kSerdesTarget, kSerdesImemControl) & kSerdesImemOpen))
      Append(serdesMemory_, value);
  } else if (Lane(receiver) && number == kSerdesRequest) {
    // A lane's request carries the code in bits 16 to 23 and its data in the low half, so
    // 0x003D0010 asks for training log address 0x10. Receiver 1 becomes lane 0.
    Interrupt(receiver, kSerdesAnswer, kSerdesAnswerBusy,
              SerdesAnswer(receiver - kFirstLane, static_cast<uint8_t>(value >> 16),
                           static_cast<uint16_t>(value)));
  }
}

void FhoPhySbus::Interrupt(uint8_t receiver, uint8_t answerRegister, uint32_t busyBit,
                           uint32_t value) {
  // The answer is computed when the request is made and replaces an earlier one in the same
  // register. It is busy for one read, or for good when the interrupt sticks.
  answers_[Key(receiver, answerRegister)] = {
      .value = value,
      .busyBit = busyBit,
      .busyReads = stuckInterrupts_.Next() ? kForever : 1};
}

uint16_t FhoPhySbus::SbusAnswer(uint16_t code) const {
  const FhoProcessorFirmware& firmware = phy_.config().firmware.sbus;
  switch (code) {
    case kSbusVersion:
      return firmware.version;
    case kSbusBuild:
      return firmware.build;
    case kSbusCrc:
      // Here 1 reports a match, while the SerDes reports a match as 0.
      return Matches(FhoProcessor::SbusMaster) ? 1 : 0;
    default:
      return 0;
  }
}

uint16_t FhoPhySbus::SerdesAnswer(uint8_t lane, uint8_t code, uint16_t data) const {
  const FhoProcessorFirmware& firmware = phy_.config().firmware.serdes;
  switch (code) {
    case kSerdesVersion:
      return firmware.version;
    case kSerdesBuild:
      return firmware.build;
    case kSerdesCrc:
      return Matches(FhoProcessor::Serdes) ? 0 : kSerdesCrcBad;
    case kSerdesTrainingLog: {
      // The request data is the log address. One that was not set reads as 0.
      const auto value = trainingLogs_.find(uint32_t{lane} << 16 | data);
      return value == trainingLogs_.end() ? 0 : value->second;
    }
    default:
      return 0;
  }
}

// A forced mismatch wins over everything. Without a configured image any load matches, even an
// empty one. Otherwise length and content must both be equal, so a single extra word fails.
bool FhoPhySbus::Matches(FhoProcessor processor) const {
  const bool sbus = processor == FhoProcessor::SbusMaster;
  if (sbus ? sbusCrcMismatch_ : serdesCrcMismatch_) return false;
  const FhoPhyFirmware& firmware = phy_.config().firmware;
  const std::optional<std::vector<uint16_t>>& image = (sbus ? firmware.sbus : firmware.serdes).image;
  return !image || *image == Memory(processor);
}

// Training logs, armed sticking and forced CRC mismatches are left as they are, so they still
// apply after a reset.
void FhoPhySbus::Reset() {
  registers_.clear();
  answers_.clear();
  sbusMemory_.clear();
  serdesMemory_.clear();
  command_ = 0;
  address_ = 0;
  writeData_ = 0;
  readData_ = 0;
  busyReads_ = 0;
}

// A register that was never written reads as 0.
uint32_t FhoPhySbus::Register(uint8_t receiver, uint8_t number) const {
  const auto stored = registers_.find(Key(receiver, number));
  return stored == registers_.end() ? 0 : stored->second;
}

const std::vector<uint16_t>& FhoPhySbus::Memory(FhoProcessor processor) const {
  return processor == FhoProcessor::SbusMaster ? sbusMemory_ : serdesMemory_;
}

// Running needs the run bit set with the processor neither held nor its memory open. For the SBus
// master 0x100 runs, while 0x180 and 0x300 do not. The SerDes keeps the open bit in a separate
// register, so both are checked.
bool FhoPhySbus::Running(FhoProcessor processor) const {
  if (processor == FhoProcessor::SbusMaster) {
    const uint32_t control = Register(kSbusMaster, kSbusControl);
    return (control & (kSbusRun | kSbusHeld | kSbusImemOpen)) == kSbusRun;
  }
  return (Register(kSerdesTarget, kSerdesControl) & (kSerdesRun | kSerdesHeld)) == kSerdesRun &&
         !(Register(kSerdesTarget, kSerdesImemControl) & kSerdesImemOpen);
}

void FhoPhySbus::SetTrainingLog(uint8_t lane, uint16_t address, uint16_t value) {
  // The lane counts from zero, and the key must match the one SerdesAnswer builds.
  trainingLogs_[uint32_t{lane} << 16 | address] = value;
}

// Replaces what was armed before for that stage, so a count of zero disarms it.
void FhoPhySbus::StickBusy(FhoSbusStage stage, uint64_t count, uint64_t after) {
  (stage == FhoSbusStage::Execute ? stuckExecutes_ : stuckInterrupts_) = {.after = after,
                                                                           .count = count};
}

void FhoPhySbus::MismatchCrc(FhoProcessor processor, bool mismatch) {
  (processor == FhoProcessor::SbusMaster ? sbusCrcMismatch_ : serdesCrcMismatch_) = mismatch;
}

}  // namespace hwxsim
