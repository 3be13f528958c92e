// The 25G external PHY of the 40G card's 25G boards (0x7408, 0x7409): an
// MDIO device whose registers are served by its parts, the micro-controller
// with its RAM and EEPROM (hwxsim/fhophymicro.h), the SBus with the SerDes
// processors (hwxsim/fhophysbus.h) and the line services
// (hwxsim/fhophyline.h), and the identifier with the FIFO
// (hwxsim/fhophyfifo.h). A register no part owns is plain storage,
// reading 0 until written.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "hwxsim/fhophyfirmware.h"
#include "hwxsim/mdiophy.h"

namespace hwxsim {

class FhoPhyMicro;
class FhoPhySbus;
class FhoPhyLine;
class FhoPhyFifo;

struct FhoPhyConfig {
  uint8_t address = 0;  // on its MDIO bus
  FhoPhyFirmware firmware = {};
  // The line services' settings (hwxsim/fhophyline.h): every line's FEC
  // ability and the temperature the sensor measures, in degrees.
  uint8_t fecAbility = 3;
  uint8_t temperature = 40;
};

class FhoPhy : public MdioDevice {
 public:
  // A part of the PHY: it answers the registers it owns.
  class Part {
   public:
    virtual ~Part() = default;
    virtual bool Owns(unsigned device, uint16_t number) const = 0;
    virtual uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) = 0;
    virtual void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) = 0;
    // Power-up.
    virtual void Reset() = 0;
  };

  explicit FhoPhy(const FhoPhyConfig& config);
  ~FhoPhy() override;

  const FhoPhyConfig& config() const { return config_; }
  uint8_t mdioAddress() const override { return config_.address; }
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;

  // The plain storage registers, as the bus last wrote them.
  uint16_t Peek(unsigned device, uint16_t number) const {
    const auto stored = storage_.find(Key(device, number));
    return stored == storage_.end() ? 0 : stored->second;
  }
  void Poke(unsigned device, uint16_t number, uint16_t value) {
    storage_[Key(device, number)] = value;
  }
  // Power-up: storage forgotten, every part reset.
  void Reset();

  FhoPhyMicro& micro() { return *micro_; }
  FhoPhySbus& sbus() { return *sbus_; }
  FhoPhyLine& line() { return *line_; }
  FhoPhyFifo& fifo() { return *fifo_; }

 private:
  static uint32_t Key(unsigned device, uint16_t number) { return (device % 32) << 16 | number; }
  Part* Owner(unsigned device, uint16_t number);

  FhoPhyConfig config_;
  std::unique_ptr<FhoPhyMicro> micro_;
  std::unique_ptr<FhoPhySbus> sbus_;
  std::unique_ptr<FhoPhyLine> line_;
  std::unique_ptr<FhoPhyFifo> fifo_;
  std::unordered_map<uint32_t, uint16_t> storage_;  // (device << 16 | number) -> value
};

}  // namespace hwxsim
