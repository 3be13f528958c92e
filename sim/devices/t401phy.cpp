/*
 * Builds the PHYs behind the card's MDIO ports and I2C bus according to the board's device number,
 * and answers the registers that reach them. The constructor fills one list of PHYs on a copper or
 * 25G board, MDIO port by MDIO port, and the accessors find a PHY by its place in that order,
 * returning null where the board has none. A LAN port's own PHY is the device of the same number
 * on the LAN MDIO port. The I2C parameter register is held once for the card: Drive turns a write
 * into line levels, and reads sample the lines afresh. The remaining methods pass fault settings
 * on to the PHYs that exist.
 */
#include "hwxsim/t401phy.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "hwxsim/fhophy.h"
#include "hwxsim/fhophyfifo.h"
#include "hwxsim/fhophyline.h"
#include "hwxsim/fhophymicro.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401switch.h"
#include "t312reflectometry.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr std::array<uint16_t, 3> kTenGigabitBoards = {0x7406, 0x7407, 0x7446};
// The first chip's 10GBASE-T boards, whose PHYs measure their cables.
constexpr std::array<uint16_t, 2> kReflectometryBoards = {0x7406, 0x7407};
constexpr uint16_t kGigabitBoard = 0x7447;
constexpr uint16_t kEepromPhyBoard = 0x7445;
// The system-on-chip boards with the outside retimer, the same combined-access
// device at the same address.
constexpr std::array<uint16_t, 4> kRetimerBoards = {0x7440, 0x7441, 0x7442, 0x7443};
constexpr std::array<uint16_t, 2> k25GBoards = {0x7408, 0x7409};
constexpr unsigned kSelectorBits = 5;
constexpr uint32_t kGigabitIdentifier = 0x01410DD0;

bool TenGigabitBoard(uint16_t device) {
  return std::find(kTenGigabitBoards.begin(), kTenGigabitBoards.end(), device) !=
         kTenGigabitBoards.end();
}

bool CopperBoard(uint16_t device) { return TenGigabitBoard(device) || device == kGigabitBoard; }

bool TwentyFiveGigabitBoard(uint16_t device) {
  return std::find(k25GBoards.begin(), k25GBoards.end(), device) != k25GBoards.end();
}

// The flash part of the device that carries it, and the part of the others,
// which answers no identification (its data line stays high).
SpiFlashConfig FlashPart(bool carries) {
  SpiFlashConfig part = NvrPhyFlash();
  if (carries) {
    part.bytes = kPhyFlashBytes;
    part.identification = {{0x9F, 0, {0x1F, 0x43, 0x01}}};
  } else {
    // The devices without the flash still get a part on their SPI lines, so a probe of them runs
    // to its end and finds no identification.
    part.bytes = 0x1000;
    part.identification = {};
  }
  return part;
}

// Matches the order in which the constructor appends the PHYs: port 1, device 2 is 1 * 4 + 2 = 6.
// The device must be below kPhyDevices, or the result names a PHY of the next port.
size_t Index(uint8_t port, uint8_t device) { return size_t{port} * kPhyDevices + device; }

// The GPIO pins that reset the 25G PHYs, each serving two MDIO ports.
constexpr uint8_t kLowPortsResetPin = 16;
constexpr uint8_t kHighPortsResetPin = 17;
constexpr uint8_t kPortsPerResetPin = 2;
// A port's counters are 8 bytes apart (hwxsim/t401switch.h).
constexpr uint64_t kPortCounterStride = 8;

// The frames the port has sent: its transmit counters (unicast, multicast,
// broadcast) in its PF's file; none on a port without a PF.
uint64_t FramesSent(T401Model& model, uint8_t port) {
  if (port >= model.functions()) return 0;
  const RegisterFile& registers = model.registers(port);
  uint64_t frames = 0;
  for (uint64_t kind = 0; kind < 3; ++kind) {
    // A counter is a pair of 32-bit registers, low word first. For port 2's multicast frames (kind
    // 1) the low word is at kPortTxUnicast + 16 + kPortKindStride and the high word 4 bytes on.
    const uint64_t low = kPortTxUnicast + kPortCounterStride * port + kPortKindStride * kind;
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    frames += registers.Peek(low) | uint64_t{registers.Peek(low + 4)} << 32;
  }
  return frames;
}

// 0x1E24E0's bit for the PHY FIFOs below their high thresholds.
constexpr uint64_t kFifoCondition = 0x1E24E0;
constexpr uint32_t kFifoBelowThreshold = 1u << 17;

}  // namespace

// Without a configured MDIO port number the LAN ports' PHYs are those on MDIO port 0. The PHYs are
// built first, then the reset pins and frame counters are tied to them, because both look the PHYs
// up in the finished list.
T401Phys::T401Phys(T401Model& model, const T401Config& config)
    : model_(model), lanMdioPort_(config.mdioPortNum.value_or(0)) {
  // Checked on every board, including those whose PHYs have no flash, so a bad configuration fails
  // before anything is attached.
  if (config.phyFlashDevice >= kPhyDevices)
    throw std::invalid_argument("a PHY flash on device " + std::to_string(config.phyFlashDevice) +
                                " (0-3)");
  const bool phys = CopperBoard(config.device) || TwentyFiveGigabitBoard(config.device);
  // On other boards phys is false and the loop doesn't run: no PHY is attached and no reset
  // selector is set.
  for (uint8_t port = 0; port < kMdioPorts && phys; ++port) {
    for (uint8_t device = 0; device < kPhyDevices; ++device) {
      MdioDevice* attached = nullptr;
      if (TwentyFiveGigabitBoard(config.device)) {
        // The PHY lives on the heap, so this reference and the one given to the MDIO bus stay
        // valid when the vector grows.
        FhoPhy& phy = *fhoPhys_.emplace_back(std::make_unique<FhoPhy>(
            FhoPhyConfig{.address = PhyAddress(port, device),
                         .firmware = config.phyFirmware,
                         .fecAbility = config.fecAbility,
                         .temperature = config.phyTemperature}));
        phy.micro().ReportEeprom(config.phyEeprom);
        attached = &phy;
      } else if (TenGigabitBoard(config.device)) {
        NvrPhyConfig phy;
        phy.address = PhyAddress(port, device);
        // The comparison is with the device number alone, so the flash sits on the same device of
        // each MDIO port: with phyFlashDevice 1, device 1 of every port carries it.
        phy.flash = FlashPart(device == config.phyFlashDevice);
        attached = nvrPhys_.emplace_back(std::make_unique<NvrPhy>(phy)).get();
      } else {
        MdioPhyConfig phy;
        phy.address = PhyAddress(port, device);
        phy.identifier = kGigabitIdentifier;
        phy.speedAbility = 0x0010;  // 1 Gb/s
        phy.extendedAbility = 0x0020;
        phy.logWrites = true;
        attached = gigabitPhys_.emplace_back(std::make_unique<MdioPhy>(phy)).get();
      }
      // The wrapper takes the PHY's place on the bus, so MDIO accesses reach the PHY through it.
      // One port is wrapped at most, which is why reflectometers_ and cables_ are indexed by the
      // device number alone.
      if (port == lanMdioPort_ &&
          std::find(kReflectometryBoards.begin(), kReflectometryBoards.end(), config.device) !=
              kReflectometryBoards.end())
        attached =
            reflectometers_
                .emplace_back(std::make_unique<t312::Reflectometry>(*attached, cables_[device]))
                .get();
      model.mdio(port).Attach(*attached);
    }
    // Has to follow the inner loop: selector returns 0 while the PHY lists are empty, which they
    // still are before port 0's devices are built.
    model.io().SetResetSelector(port, selector(port));
  }
  if (TwentyFiveGigabitBoard(config.device)) {
    for (const uint8_t pin : {kLowPortsResetPin, kHighPortsResetPin}) {
      // Pin 16 resets the PHYs of MDIO ports 0 and 1, pin 17 those of ports 2 and 3. The value is
      // captured by copy because the handler runs long after this loop.
      const uint8_t first = pin == kLowPortsResetPin ? 0 : kPortsPerResetPin;
      model.io().ServeResetPin(pin, [this, first] {
        for (uint8_t port = first; port < first + kPortsPerResetPin; ++port)
          for (uint8_t device = 0; device < kPhyDevices; ++device) fhoPhy(port, device)->Reset();
      });
    }
  }
  // Each LAN port's PHY's FIFO fills with the frames the port sends.
  for (uint8_t port = 0; port < kPhyDevices; ++port)
    if (FhoPhy* phy = portFhoPhy(port))
      phy->fifo().CountFramesWith([&model, port] { return FramesSent(model, port); });
  // These boards have no MDIO PHYs from the loop above; their one outside device answers on I2C
  // bus 0.
  if (config.device == kEepromPhyBoard ||
      std::find(kRetimerBoards.begin(), kRetimerBoards.end(), config.device) !=
          kRetimerBoards.end()) {
    EepromPhyConfig phy;
    phy.i2cAddress = kEepromPhyI2cAddress;
    eepromPhy_ = std::make_unique<EepromPhy>(phy);
    model.i2c().Attach(0, *eepromPhy_);
  }
}

// Defined here, where the PHY classes that the unique_ptr members delete are complete types.
T401Phys::~T401Phys() = default;

// Packs the port's four PHY addresses into 5-bit fields, device 0 in bits 9:5 up to device 3 in
// bits 24:20, leaving bits 4:0 zero. A board without MDIO PHYs gets 0.
uint32_t T401Phys::selector(uint8_t port) const {
  if (nvrPhys_.empty() && gigabitPhys_.empty() && fhoPhys_.empty()) return 0;
  uint32_t value = 0;
  for (uint8_t device = 0; device < kPhyDevices; ++device)
    value |= uint32_t{PhyAddress(port, device)} << (kSelectorBits * (device + 1));
  return value;
}

// The bound is on the combined index, so the caller keeps the device below kPhyDevices. On boards
// of another kind the list is empty and the result is null.
NvrPhy* T401Phys::nvrPhy(uint8_t port, uint8_t device) {
  const size_t index = Index(port, device);
  return index < nvrPhys_.size() ? nvrPhys_[index].get() : nullptr;
}

// Prefers the wrapper, so that callers see the same device as the MDIO bus does. Other ports and
// boards fall back to the bare PHY, or to null.
MdioDevice* T401Phys::copperPhy(uint8_t port, uint8_t device) {
  if (port == lanMdioPort_ && device < reflectometers_.size()) return reflectometers_[device].get();
  return nvrPhy(port, device);
}

MdioPhy* T401Phys::gigabitPhy(uint8_t port, uint8_t device) {
  const size_t index = Index(port, device);
  return index < gigabitPhys_.size() ? gigabitPhys_[index].get() : nullptr;
}

FhoPhy* T401Phys::fhoPhy(uint8_t port, uint8_t device) {
  const size_t index = Index(port, device);
  return index < fhoPhys_.size() ? fhoPhys_[index].get() : nullptr;
}

FhoPhy* T401Phys::portFhoPhy(uint8_t port) {
  // The check on the port keeps it from running into the next MDIO port's PHYs: with LAN MDIO port
  // 0, port 4 would otherwise find port 1's device 0.
  return port < kPhyDevices && lanMdioPort_ < kMdioPorts ? fhoPhy(lanMdioPort_, port) : nullptr;
}

bool T401Phys::FhoLooped(uint8_t port) {
  FhoPhy* phy = portFhoPhy(port);
  return phy != nullptr && phy->line().Looped();
}

void T401Phys::CountFhoFrame(uint8_t port, bool transmitted, const Frame& frame) {
  // Counts the bytes the frame takes on the wire and whether its FCS is bad; on a port without
  // such a PHY the frame goes uncounted here.
  if (FhoPhy* phy = portFhoPhy(port)) phy->line().Count(transmitted, WireBytes(frame), frame.badFcs);
}

// Port 0's parameter register is card-wide: every PF's file reads what any
// of them wrote last, with the lines' levels.
void T401Phys::Serve(RegisterFile& registers) {
  registers.OnRead(kI2cParameters, [this, &registers](uint64_t at) {
    I2cBus& bus = model_.i2cBus(0);
    VirtualClock& clock = model_.machine().clock();
    // The two input bits of the last write are dropped and taken from the lines instead, so a read
    // shows a device holding a line low even when the card has released it.
    uint32_t value = parameters_ & ~(kI2cDataIn | kI2cClockIn);
    if (bus.dataLine(clock)) value |= kI2cDataIn;
    if (bus.clockLine(clock)) value |= kI2cClockIn;
    registers.Poke(at, value);
  });
  registers.OnWrite(kI2cParameters,
                    [this](uint64_t, uint32_t, uint32_t written) { Drive(written); });
}

// Installs a read handler on the 25G boards alone; elsewhere the register keeps its stored value.
// The function number serves as the LAN port number.
void T401Phys::ServeFifoCondition(uint8_t function, RegisterFile& registers) {
  if (fhoPhys_.empty()) return;
  registers.OnRead(kFifoCondition, [this, function, &registers](uint64_t at) {
    FhoPhy* phy = portFhoPhy(function);
    // A function whose port has no PHY reads as below the threshold, so a sender waiting for room
    // isn't held up by it.
    const bool below = phy == nullptr || phy->fifo().BelowHighThreshold(model_.machine().clock());
    const uint32_t value = registers.Peek(at) & ~kFifoBelowThreshold;
    registers.Poke(at, below ? value | kFifoBelowThreshold : value);
  });
}

void T401Phys::StickFifo(bool stuck) {
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) phy->fifo().Stick(stuck);
}

// A port out of range throws, unlike in NeverFinishCableTest, which ignores it.
void T401Phys::SetCablePairs(uint8_t port, const CablePairs& pairs) { cables_.at(port) = pairs; }

void T401Phys::NeverFinishCableTest(uint8_t port, bool never) {
  if (port < reflectometers_.size()) reflectometers_[port]->NeverFinish(never);
}

// Writing 0 turns bit-banging off, which releases both I2C lines. Of the MDIO PHYs, just the 25G
// ones are reset here; the copper ones keep their state.
void T401Phys::Reset() {
  Drive(0);
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) phy->Reset();
}

void T401Phys::AnswerBadStatus(bool bad) {
  if (eepromPhy_) eepromPhy_->AnswerBadStatus(bad);
}

void T401Phys::StickNvrBusy(bool stuck) {
  for (const std::unique_ptr<NvrPhy>& phy : nvrPhys_) phy->StickNvrBusy(stuck);
}

void T401Phys::StickCopperBits(unsigned device, uint16_t number, uint16_t mask, uint16_t levels) {
  for (const std::unique_ptr<NvrPhy>& phy : nvrPhys_) phy->StickBits(device, number, mask, levels);
}

// Being a template defined in this file, it serves the three methods below. With no 25G PHYs the
// knob isn't called.
template <typename Knob>
void T401Phys::EachMicro(Knob knob) {
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) knob(phy->micro());
}

void T401Phys::StickPhyEepromBusy(bool stuck) {
  EachMicro([stuck](FhoPhyMicro& micro) { micro.StickEepromBusy(stuck); });
}

void T401Phys::FailPhyEeprom(bool fail) {
  EachMicro([fail](FhoPhyMicro& micro) { micro.FailEeprom(fail); });
}

void T401Phys::StickYorlBusy(bool stuck) {
  EachMicro([stuck](FhoPhyMicro& micro) { micro.StickYorlBusy(stuck); });
}

void T401Phys::StickSbusBusy(FhoSbusStage stage, uint64_t count, uint64_t after) {
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) phy->sbus().StickBusy(stage, count, after);
}

void T401Phys::MismatchPhyCrc(FhoProcessor processor, bool mismatch) {
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) phy->sbus().MismatchCrc(processor, mismatch);
}

void T401Phys::StickCounterReset(bool stuck) {
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) phy->line().StickCounterReset(stuck);
}

void T401Phys::SilenceAlarm(bool silent) {
  for (const std::unique_ptr<FhoPhy>& phy : fhoPhys_) phy->line().SilenceAlarm(silent);
}

// A line is low only while bit-banging is on and both its released and level bits are clear. With
// just kI2cBitBang set, both lines go low; with bit-banging off, both are high whatever the other
// bits say.
void T401Phys::Drive(uint32_t parameters) {
  // Kept for the read handler in Serve, which any PF's register file may call.
  parameters_ = parameters;
  const bool bitBanged = (parameters & kI2cBitBang) != 0;
  const bool clock = !bitBanged || (parameters & (kI2cClockReleased | kI2cClockLevel)) != 0;
  const bool data = !bitBanged || (parameters & (kI2cDataReleased | kI2cDataLevel)) != 0;
  model_.i2cBus(0).Drive(kI2cLineMaster, clock, data, model_.machine().clock());
}

}  // namespace hwxsim
