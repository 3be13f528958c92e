// The simulated 1G server controllers' I2C: SFP module bytes and an SGMII
// PHY's registers through I2CCMD,
// the bit-banged lines of I2CPARAMS reaching the SFP module and the t124's
// thermal sensor, the "sfp" setting, and the knobs "i2c_stuck" and
// "i2c_error".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"
#include "hwxsim/tavii2c.h"

// The suites share one translation unit: this file's names keep to their
// own namespace.
namespace {
namespace i2c_test {

using hwxsim::TaviConfig;
using hwxsim::TaviI2c;
using hwxsim::TaviModel;
using ::testing::HasSubstr;

constexpr uint64_t kStatus = TaviModel::kStatus;
constexpr uint64_t kI2cCommand = TaviI2c::kI2cCommand;
constexpr uint64_t kI2cParameters = TaviI2c::kI2cParameters;
constexpr uint32_t kRead = 1u << 27;
constexpr uint32_t kReady = 1u << 29;
constexpr uint32_t kError = 1u << 31;

constexpr uint16_t kT123 = 0x1B20;
constexpr uint16_t kT124 = 0x1B30;

// I2CPARAMS as the bit-banged master drives it.
constexpr uint32_t kBitBang = 1u << 8;
constexpr uint32_t kClockOut = 1u << 9;
constexpr uint32_t kDataOut = 1u << 10;
constexpr uint32_t kDataRelease = 1u << 11;
constexpr uint32_t kDataIn = 1u << 12;
constexpr uint32_t kClockHold = 1u << 13;
constexpr uint32_t kClockIn = 1u << 14;

// A card on a machine of its own, with the family's I2C routines: I2CCMD
// polled 200 times 50 us apart, and the bit-banged master's line
// primitives (each a write, a flush and a wait).
struct I2cCard {
  explicit I2cCard(const TaviConfig& config)
      : machine(std::make_unique<hwxsim::Machine>()),
        card(hwxsim::AddTaviCard(*machine, "nic", {.bus = 3}, config)),
        model(card.model<TaviModel>()) {}
  explicit I2cCard(std::unique_ptr<hwxsim::Machine> loaded)
      : machine(std::move(loaded)),
        card(*machine->cards().front()),
        model(card.model<TaviModel>()) {}

  uint32_t Read(uint64_t offset) { return model.HandleRead(*card.function(port), 0, offset, 4); }
  void Write(uint64_t offset, uint32_t value) {
    model.HandleWrite(*card.function(port), 0, offset, 4, value);
  }
  void Wait(uint64_t microseconds) { machine->clock().Advance(microseconds * 1000); }

  // The command's last I2CCMD value, or nothing when it never became ready.
  std::optional<uint32_t> Command(uint32_t command) {
    Write(kI2cCommand, command);
    for (int poll = 0; poll < 200; ++poll) {
      Wait(50);
      const uint32_t value = Read(kI2cCommand);
      if ((value & kReady) != 0) return value;
    }
    return std::nullopt;
  }
  std::optional<uint32_t> ReadSfp(uint32_t offset) { return Command(offset << 16 | kRead); }
  // The read-then-write of one byte.
  std::optional<uint32_t> WriteSfp(uint32_t offset, uint8_t data) {
    const std::optional<uint32_t> read = ReadSfp(offset);
    if (!read || (*read & kError) != 0) return read;
    return Command(offset << 16 | (*read & 0xFF00) | data);
  }

  // The line primitives.
  void Put(uint32_t value) {
    parameters = value;
    Write(kI2cParameters, value);
    Read(kStatus);
  }
  bool SetData(bool data) {
    Put(((data ? parameters | kDataOut : parameters & ~kDataOut) & ~kDataRelease) | kClockHold);
    Wait(3);
    parameters = Read(kI2cParameters);
    return ((parameters & kDataIn) != 0) == data;
  }
  void RaiseClock() {
    Put((parameters | kClockOut) & ~kClockHold);
    Wait(1);
  }
  void LowerClock() {
    Put(parameters & ~(kClockOut | kClockHold));
    Wait(1);
  }
  void BitBang() { Put(kBitBang | kDataRelease | kClockHold | kClockOut | kDataOut); }
  void Start() {
    SetData(true);
    RaiseClock();
    Wait(5);
    SetData(false);
    Wait(4);
    LowerClock();
    Wait(5);
  }
  void Stop() {
    SetData(false);
    RaiseClock();
    Wait(4);
    SetData(true);
    Wait(5);
  }
  bool BitOut(bool bit) {
    parameters = Read(kI2cParameters);
    if (!SetData(bit)) return false;
    RaiseClock();
    Wait(4);
    LowerClock();
    Wait(5);
    return true;
  }
  bool BitIn() {
    parameters = Read(kI2cParameters);
    RaiseClock();
    Wait(4);
    parameters = Read(kI2cParameters);
    const bool bit = (parameters & kDataIn) != 0;
    LowerClock();
    Wait(5);
    return bit;
  }
  bool ByteOut(uint8_t byte) {
    bool sent = true;
    for (int bit = 7; bit >= 0 && sent; --bit) sent = BitOut((byte >> bit & 1) != 0);
    Put(Read(kI2cParameters) | kDataRelease);
    return sent;
  }
  uint8_t ByteIn() {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) byte = static_cast<uint8_t>(byte << 1 | (BitIn() ? 1 : 0));
    return byte;
  }
  bool Acknowledge() {
    parameters = Read(kI2cParameters);
    RaiseClock();
    Wait(4);
    bool clock = false;
    for (int poll = 0; poll < 10 && !clock; ++poll) {
      Wait(1);
      parameters = Read(kI2cParameters);
      clock = (parameters & kClockIn) != 0;
    }
    if (!clock) return false;
    const bool acknowledged = (parameters & kDataIn) == 0;
    LowerClock();
    Wait(5);
    return acknowledged;
  }
  // One attempt of the family's byte read; nothing when it failed.
  std::optional<uint8_t> ReadByte(uint8_t device, uint8_t offset) {
    BitBang();
    Start();
    if (!ByteOut(device) || !Acknowledge() || !ByteOut(offset) || !Acknowledge())
      return std::nullopt;
    Start();
    if (!ByteOut(device | 1) || !Acknowledge()) return std::nullopt;
    const uint8_t byte = ByteIn();
    BitOut(true);
    Stop();
    return byte;
  }
  bool WriteByte(uint8_t device, uint8_t offset, uint8_t data) {
    BitBang();
    Start();
    const bool written = ByteOut(device) && Acknowledge() && ByteOut(offset) && Acknowledge() &&
                         ByteOut(data) && Acknowledge();
    Stop();
    return written;
  }

  std::unique_ptr<hwxsim::Machine> machine;
  hwxsim::Card& card;
  TaviModel& model;
  uint8_t port = 0;
  uint32_t parameters = 0;
};

TaviConfig WithModule(uint16_t device, uint8_t port, uint8_t compliance) {
  TaviConfig config;
  config.device = device;
  config.sfp = {{.port = port, .identifier = 3, .compliance = compliance}};
  return config;
}

TEST(TaviI2c, CommandReadsAndWritesTheModulesTwoPagesByTheNineBitOffset) {
  I2cCard nic(WithModule(kT123, 1, 0x08));
  nic.port = 1;
  hwxsim::SfpModule& module = *nic.model.i2c().module(1);
  module.diagnostics()[0x60] = 0x2A;
  module.diagnostics()[0x61] = 0x17;

  struct Case {
    uint32_t offset;
    uint32_t data;  // the word: the byte at the offset, then the next
  };
  for (const Case& row : {Case{0, 0x0003}, Case{6, 0x0008}, Case{5, 0x0800},
                          Case{0x160, 0x172A}, Case{511, 0x0000}}) {
    SCOPED_TRACE(row.offset);
    const std::optional<uint32_t> value = nic.ReadSfp(row.offset);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value & kError, 0u);
    EXPECT_EQ(*value & 0xFFFF, row.data);
    EXPECT_EQ(*value >> 16 & 0x1FF, row.offset);
  }

  // A byte write keeps the byte after it as read.
  ASSERT_TRUE(nic.WriteSfp(0x17F, 0x5A));
  EXPECT_EQ(module.diagnostics()[0x7F], 0x5A);
  EXPECT_EQ(module.diagnostics()[0x80], 0x00);
  ASSERT_TRUE(nic.WriteSfp(0x10, 0xC3));
  EXPECT_EQ(module.identification()[0x10], 0xC3);
  EXPECT_EQ(module.identification()[0x11], 0x00);
  EXPECT_EQ(nic.ReadSfp(0x17F).value_or(0) & 0xFF, 0x5Au);
}

// An SGMII PHY on a port's I2C: the outside vendor's PHY at address 3, as
// the family's I2C PHY path reads and writes it (the word's bytes swapped).
TEST(TaviI2c, CommandReachesAnI2cPhyByItsAddressAndTheModuleByAddressZero) {
  TaviConfig config = WithModule(kT123, 1, 0x08);
  config.media = {hwxsim::TaviMedia::kCopper, hwxsim::TaviMedia::kSgmii};
  config.phy = {{}, {.identifier = 0x01410CC0, .address = 3, .i2c = true}};
  I2cCard nic(config);
  nic.port = 1;
  const auto phy = [&](uint32_t address, uint32_t number) {
    return nic.Command(address << 24 | number << 16 | kRead);
  };

  // The scan of addresses 1-7 for the vendor word in register 2.
  for (uint32_t address = 1; address <= 7; ++address) {
    SCOPED_TRACE(address);
    const std::optional<uint32_t> value = phy(address, 2);
    ASSERT_TRUE(value);
    EXPECT_EQ((*value & kError) != 0, address != 3);
    if (address == 3) {
      EXPECT_EQ(*value & 0xFFFF, 0x4101u);  // 0x0141 swapped
    }
  }
  EXPECT_EQ(phy(3, 3).value_or(0) & 0xFFFF, 0xC00Cu);

  // A write of register 4 (the advertisement), swapped on the wire.
  EXPECT_EQ(nic.Command(3u << 24 | 4u << 16 | 0x6100).value_or(kError) & kError, 0u);
  EXPECT_EQ(phy(3, 4).value_or(0) & 0xFFFF, 0x6100u);
  EXPECT_NE(nic.Command(5u << 24 | 4u << 16 | 0x6100).value_or(0) & kError, 0u);

  // Address 0 is the module.
  EXPECT_EQ(phy(0, 6).value_or(kError) & (kError | 0xFF), 0x08u);
  // Port 0's PHY is on MDIO: its I2CCMD reaches the module's pages only.
  nic.port = 0;
  EXPECT_NE(phy(1, 2).value_or(0) & kError, 0u);
}

TEST(TaviI2c, CommandWithoutAModuleEndsInError) {
  I2cCard nic(WithModule(kT123, 1, 0x01));
  const std::optional<uint32_t> value = nic.ReadSfp(0);
  ASSERT_TRUE(value);
  EXPECT_NE(*value & kError, 0u);
  EXPECT_EQ(nic.model.i2c().module(0), nullptr);
}

TEST(TaviI2c, BitBangedByteReadsTheThermalSensorOnT124PortZero) {
  TaviConfig config;
  config.device = kT124;
  I2cCard nic(config);
  hwxsim::ThermalSensor& sensor = *nic.model.i2c().thermalSensor();
  sensor.SetTemperature(1, 57);
  sensor.SetTemperature(3, 81);

  EXPECT_EQ(nic.ReadByte(0xF8, 0x01), std::optional<uint8_t>(57));
  EXPECT_EQ(nic.ReadByte(0xF8, 0x2A), std::optional<uint8_t>(81));
  EXPECT_TRUE(nic.WriteByte(0xF8, 0x19, 95));
  EXPECT_EQ(sensor.limit(1), 95);

  // Port 1's lines have no sensor: nobody acknowledges.
  nic.port = 1;
  EXPECT_EQ(nic.ReadByte(0xF8, 0x01), std::nullopt);
}

TEST(TaviI2c, BitBangedLinesReachThePortsModuleAndNeedBitBangMode) {
  I2cCard nic(WithModule(kT123, 0, 0x02));
  EXPECT_EQ(nic.ReadByte(0xA0, 6), std::optional<uint8_t>(0x02));
  EXPECT_EQ(nic.model.i2c().thermalSensor(), nullptr);

  // Without bit 8 the lines stay released whatever is written.
  nic.Write(kI2cParameters, kClockHold);
  EXPECT_EQ(nic.Read(kI2cParameters) & (kDataIn | kClockIn), kDataIn | kClockIn);
}

TEST(TaviI2c, OlderGenerationsHaveNoI2cAndRefuseAModule) {
  TaviConfig config;
  config.device = 0x1A00;  // T111
  I2cCard nic(config);
  nic.Write(kI2cCommand, kRead);
  EXPECT_EQ(nic.Read(kI2cCommand), kRead);  // storage, never ready
  config.sfp = {{.port = 0}};
  EXPECT_THROW(TaviModel{config}, std::invalid_argument);
  EXPECT_THROW(TaviModel{WithModule(kT123, 4, 1)}, std::invalid_argument);
}

// A machine file's T123 with a module on port 0 and the given faults.
std::unique_ptr<hwxsim::Machine> Loaded(const std::string& faults) {
  return hwxsim::LoadMachine(
      R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00",
          "settings": {"device": "0x1B20",
                       "sfp": [{"port": 0, "identifier": 3, "compliance": "0x20"}]},
          "faults": [)" +
          faults + "]}]}",
      "gigabit.json");
}

TEST(TaviI2c, MachineFileGivesTheModulesBytes) {
  I2cCard nic(Loaded(""));
  EXPECT_EQ(nic.ReadSfp(6).value_or(0) & 0xFF, 0x20u);
  EXPECT_EQ(nic.ReadSfp(0).value_or(0) & 0xFF, 0x03u);
  EXPECT_THAT(
      [] {
        try {
          hwxsim::LoadMachine(R"({"cards": [{"name": "lan", "model": "tavi",
              "location": "0000:05:00", "settings": {"device": "0x1A00",
              "sfp": [{"port": 0}]}}]})",
                              "gigabit.json");
        } catch (const hwxsim::MachineFileError& error) {
          return std::string(error.what());
        }
        return std::string();
      }(),
      HasSubstr("a T111 reaches no SFP module"));
}

TEST(TaviI2c, StuckBusNeverReadiesTheCommandAndHoldsDataLowForItsHold) {
  I2cCard nic(Loaded(R"({"fault": "i2c_stuck", "hold_nanoseconds": 50000000})"));
  EXPECT_EQ(nic.ReadSfp(0), std::nullopt);
  nic.BitBang();
  EXPECT_FALSE(nic.SetData(true));
  EXPECT_EQ(nic.ReadByte(0xA0, 0), std::nullopt);

  nic.Wait(50000);
  EXPECT_TRUE(nic.SetData(true));
  EXPECT_EQ(nic.ReadSfp(0).value_or(kError) & (kError | 0xFF), 0x03u);
}

TEST(TaviI2c, ErrorKnobFailsCommandsAndLeavesTheLinesUnacknowledged) {
  I2cCard nic(Loaded(R"({"fault": "i2c_error"})"));
  const std::optional<uint32_t> value = nic.ReadSfp(0);
  ASSERT_TRUE(value);
  EXPECT_NE(*value & kError, 0u);
  EXPECT_EQ(nic.ReadByte(0xA0, 0), std::nullopt);

  // Switched off, the module answers again.
  nic.model.i2c().SetError(0, false);
  EXPECT_EQ(nic.ReadByte(0xA0, 6), std::optional<uint8_t>(0x20));
}

TEST(TaviI2c, KnobsAreRefusedWhereThereIsNoI2c) {
  const auto message = [](const std::string& settings) {
    try {
      hwxsim::LoadMachine(R"({"cards": [{"name": "lan", "model": "tavi",
          "location": "0000:05:00", "settings": )" +
                              settings + R"(, "faults": [{"fault": "i2c_error", "port": 1}]}]})",
                          "gigabit.json");
    } catch (const hwxsim::MachineFileError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_THAT(message(R"({"device": "0x1A00"})"), HasSubstr("a T111 has no I2C"));
  EXPECT_THAT(message(R"({"device": "0x1B20", "ports": 1})"), HasSubstr("out of range"));
}

}  // namespace i2c_test
}  // namespace
