// The 25G PHY's micro-controller on the simulated 40G card's 25G boards: the
// reset control and what it holds, the Yorl RAM's steps and CRC, the
// EEPROM behind its I2C interface with its setting and faults, and the PHYs'
// reset through the GPIO pins.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "hwxsim/fhophy.h"
#include "hwxsim/fhophymicro.h"
#include "hwxsim/t401phy.h"
#include "t401rings.h"

namespace t401_fho_micro {

using namespace hwxsim::t401;
using t401test::T401FileCard;

constexpr unsigned kDevice = 31;
constexpr uint16_t kFuses = 0xF418;
constexpr uint16_t kI2cControl = 0xF848;
constexpr uint16_t kI2cAddress = 0xF849;
constexpr uint16_t kI2cStatus = 0xF84A;
constexpr uint16_t kI2cWriteData = 0xF84B;

using Status = std::pair<uint16_t, uint16_t>;  // right after the start, once over

// One PHY of a 25G card reached as its MDIO bus reaches it.
struct Phy {
  explicit Phy(T401FileCard& nic, uint8_t port = 0, uint8_t device = 0)
      : nic(nic), phy(*nic.model.phys().fhoPhy(port, device)) {}
  uint16_t Read(uint16_t number) { return phy.Read(kDevice, number, nic.machine->clock()); }
  void Write(uint16_t number, uint16_t value) {
    phy.Write(kDevice, number, value, nic.machine->clock());
  }
  // Starts an EEPROM operation.
  Status Eeprom(uint16_t address, bool read, uint8_t data = 0) {
    Write(kI2cAddress, address);
    Write(kI2cWriteData, data);
    Write(kI2cControl, read ? 0x100 : 0);
    const uint16_t running = Read(kI2cStatus);
    nic.Advance(1'000'000);
    return {running, Read(kI2cStatus)};
  }
  T401FileCard& nic;
  hwxsim::FhoPhy& phy;
};

TEST(T401FhoMicro, ResetControlHoldsTheParts) {
  T401FileCard nic(R"({"device": "0x7408"})");
  Phy phy(nic);
  hwxsim::FhoPhyMicro& micro = phy.phy.micro();
  for (const uint16_t value : {0x8000, 0x4000, 0x2000, 0xE000, 0x3000}) {
    phy.Write(0xF404, value);
    EXPECT_TRUE(micro.Held()) << value;
    EXPECT_EQ(phy.Read(0xF404), value);
  }
  phy.Write(0xF404, 0x1000);
  EXPECT_FALSE(micro.Held());
  phy.Write(0xF404, 0);
  EXPECT_FALSE(micro.Held());
  // Registers the micro-controller does not serve are the PHY's storage.
  phy.Write(0xF860, 0x12);
  EXPECT_EQ(phy.phy.Peek(kDevice, 0xF860), 0x12);
}

TEST(T401FhoMicro, YorlRamStepsAndCrc) {
  T401FileCard nic(R"({"device": "0x7409"})");
  Phy phy(nic);
  const uint16_t blank = phy.Read(0xF847);
  // Writes with the address moving on after each write step.
  phy.Write(0xF844, 0x2);
  phy.Write(0xF840, 0x7FFE);
  for (const uint16_t word : {0x1111, 0x2222, 0x3333}) {
    phy.Write(0xF841, word);
    phy.Write(0xF843, 2);
    EXPECT_EQ(phy.Read(0xF843), 0x2);  // busy for a moment
    nic.Advance(20'000);
    EXPECT_EQ(phy.Read(0xF843), 0);
  }
  // The third word wrapped to address 0.
  EXPECT_EQ(phy.phy.micro().ram()[0x7FFE], 0x1111);
  EXPECT_EQ(phy.phy.micro().ram()[0x7FFF], 0x2222);
  EXPECT_EQ(phy.phy.micro().ram()[0], 0x3333);
  const uint16_t written = phy.Read(0xF847);
  EXPECT_NE(written, blank);
  // Reads with the address moving on after each read step; without bit 0
  // the address stays.
  phy.Write(0xF844, 0x1);
  phy.Write(0xF840, 0x7FFF);
  for (const uint16_t word : {0x2222, 0x3333}) {
    phy.Write(0xF843, 1);
    EXPECT_EQ(phy.Read(0xF842), word);
  }
  phy.Write(0xF844, 0);
  phy.Write(0xF843, 1);
  phy.Write(0xF843, 1);
  EXPECT_EQ(phy.Read(0xF842), 0);
  EXPECT_EQ(phy.Read(0xF840), 1);
  // The CRC follows the content, not the steps.
  phy.Write(0xF840, 0);
  phy.Write(0xF841, 0);
  phy.Write(0xF843, 2);
  phy.Write(0xF841, 0x3333);
  phy.Write(0xF843, 2);
  EXPECT_EQ(phy.Read(0xF847), written);
}

TEST(T401FhoMicro, EepromOperations) {
  T401FileCard nic(R"({"device": "0x7408"})");
  Phy phy(nic);
  EXPECT_EQ(phy.Read(0xF428), 0x2);
  // Closed while fuses bit 0 is clear: the operation fails, nothing written.
  EXPECT_EQ(phy.Eeprom(0x1234, false, 0x5A), Status(0x200, 0x300));
  EXPECT_EQ(phy.phy.micro().eeprom()[0x1234], 0xFF);
  phy.Write(kFuses, 0x1);
  EXPECT_EQ(phy.Eeprom(0x1234, false, 0x5A), Status(0x25A, 0x05A));
  EXPECT_EQ(phy.phy.micro().eeprom()[0x1234], 0x5A);
  EXPECT_EQ(phy.Eeprom(0xFFFF, true), Status(0x2FF, 0x0FF));
  EXPECT_EQ(phy.Eeprom(0x1234, true).second, 0x05A);
  EXPECT_EQ(phy.phy.micro().eepromReads(), 2u);
  EXPECT_EQ(phy.phy.micro().eepromWrites(), 2u);
  // A power-up forgets the EEPROM's content and the fuses.
  phy.phy.Reset();
  EXPECT_EQ(phy.phy.micro().eeprom()[0x1234], 0xFF);
  EXPECT_EQ(phy.Read(kFuses), 0);
}

TEST(T401FhoMicro, EepromSettingAndFaults) {
  const struct {
    const char* settings;
    const char* fault;
    uint16_t status;  // 0xF428
    uint16_t code;    // of a read long after it started
    uint16_t yorl;    // 0xF843 long after a step
  } cases[] = {
      {R"({"device": "0x7408", "phy_eeprom": false})", "", 0, 0, 0},
      {R"({"device": "0x7408"})", R"({"fault": "phy_eeprom_busy"})", 2, 2, 0},
      {R"({"device": "0x7409"})", R"({"fault": "phy_eeprom_fail"})", 2, 3, 0},
      {R"({"device": "0x7409"})", R"({"fault": "yorl_busy"})", 2, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + c.fault);
    T401FileCard nic(c.settings, c.fault);
    Phy phy(nic, 3, 3);
    EXPECT_EQ(phy.Read(0xF428), c.status);
    phy.Write(kFuses, 0x1);
    EXPECT_EQ(phy.Eeprom(0, true).second >> 8, c.code);
    phy.Write(0xF843, 1);
    nic.Advance(1'000'000);
    EXPECT_EQ(phy.Read(0xF843), c.yorl);
  }
}

TEST(T401FhoMicro, GpioPinsResetThePhysOfTheirPorts) {
  T401FileCard nic(R"({"device": "0x7408"})");
  for (const uint8_t pin : {16, 17}) EXPECT_EQ(nic.Read(kGpioControl + 4 * pin) & 0x390, 0x10u);
  EXPECT_EQ(nic.Read(kGpioLevels) & 0x30000, 0x30000u);
  for (uint8_t port = 0; port < 4; ++port) Phy(nic, port, 1).Write(kFuses, 0x7);
  // Pin 17 low then high: ports 2 and 3 power up, 0 and 1 keep theirs.
  nic.Write(kGpioDrive, 17 | 0x40);
  EXPECT_EQ(nic.Read(kGpioLevels) & 0x30000, 0x10000u);
  EXPECT_EQ(Phy(nic, 2, 1).Read(kFuses), 0x7);
  nic.Write(kGpioDrive, 17 | 0x60);
  EXPECT_EQ(nic.Read(kGpioLevels) & 0x30000, 0x30000u);
  for (uint8_t port = 0; port < 4; ++port)
    EXPECT_EQ(Phy(nic, port, 1).Read(kFuses), port < 2 ? 0x7 : 0) << int{port};
  // Driving a high pin high again is no pulse; writing the levels changes
  // nothing.
  nic.Write(kGpioDrive, 16 | 0x60);
  nic.Write(kGpioLevels, 0);
  EXPECT_EQ(Phy(nic, 0, 1).Read(kFuses), 0x7);
  EXPECT_EQ(nic.Read(kGpioLevels) & 0x30000, 0x30000u);
  // Boards without the 25G PHY have no reset pins.
  T401FileCard copper(R"({"device": "0x7406"})");
  EXPECT_EQ(copper.Read(kGpioControl + 4 * 16) & 0x390, 0u);
}

}  // namespace t401_fho_micro
