// The simulated 40G card's management-port I2C side and the second chip's
// side band: word transfers through a port's command register to the SFP
// modules and the PHY-ID EEPROM its settings place, the done and error bits,
// the side-band registers per target and port, and the faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hwxsim/t401i2c.h"
#include "t401rings.h"

namespace t401_i2c {

using namespace hwxsim::t401;
using t401test::Refusal;
using t401test::T401FileCard;

constexpr const char* kSettings =
    R"({"device": "0x7440", "sfp": [{"port": 2, "compliance": "0x20"}], "phy_id_eeprom": 3})";

uint32_t Command(uint8_t device, uint8_t offset, bool read, uint16_t data = 0) {
  return (read ? kI2cRead : 0u) | uint32_t{offset} << 16 | uint32_t{(device >> 1) & 7u} << 24 |
         data;
}

// Starts the transfer and waits it out; the register's value then.
uint32_t Transfer(T401FileCard& nic, uint8_t port, uint32_t command) {
  nic.Write(kI2cCommand + 4 * port, command);
  nic.Advance(kI2cBitNanoseconds * 60);
  return nic.Read(kI2cCommand + 4 * port);
}

TEST(T401I2c, WordsMoveToTheDevicesOfEachPortsBus) {
  T401FileCard nic(kSettings);
  // The SFP module's identification page: its identifier and compliance.
  nic.Write(kI2cCommand + 8, Command(0xA0, 2, true));
  EXPECT_EQ(nic.Read(kI2cCommand + 8) & (kI2cDone | kI2cError), 0u) << "under way";
  nic.Advance(kI2cBitNanoseconds * 60);
  EXPECT_EQ(nic.Read(kI2cCommand + 8), Command(0xA0, 2, true, 0x2000) | kI2cDone);
  // A word written to the PHY-ID EEPROM on port 3, low byte first, and read
  // back from any PF.
  EXPECT_EQ(Transfer(nic, 3, Command(0xA8, 0x10, false, 0xBEEF)) & (kI2cDone | kI2cError),
            kI2cDone);
  const std::vector<uint8_t>& eeprom = nic.model.i2c().phyIdEeprom()->bytes();
  EXPECT_EQ(eeprom[0x10], 0xEF);
  EXPECT_EQ(eeprom[0x11], 0xBE);
  nic.Write(kI2cCommand + 12, Command(0xA8, 0x10, true), 1);
  nic.Advance(kI2cBitNanoseconds * 60);
  EXPECT_EQ(nic.Read(kI2cCommand + 12) & 0xFFFF, 0xBEEFu);
  // Nobody at the address, or on the port.
  EXPECT_EQ(Transfer(nic, 1, Command(0xA8, 0, true)) & (kI2cDone | kI2cError),
            kI2cDone | kI2cError);
  EXPECT_EQ(Transfer(nic, 2, Command(0xA4, 0, false, 1)) & (kI2cDone | kI2cError),
            kI2cDone | kI2cError);
  // The parameter registers are storage; 0xB612C answers.
  nic.Write(kI2cParameters + 4, kI2cBitBang | 0xE0);
  EXPECT_EQ(nic.Read(kI2cParameters + 4, 1), kI2cBitBang | 0xE0);
  EXPECT_EQ(nic.Read(kI2cFlush), 0u);
}

// A command moves storage of the target and port it names into the data
// register; a data write stores there. Each access is busy for a while.
TEST(T401I2c, TheSideBandKeepsARegisterPerTargetAndPort) {
  T401FileCard nic(kSettings);
  const uint32_t command = 0x5678 | 1u << 16 | 6u << 28;
  nic.Write(kSidebandCommand, command);
  EXPECT_EQ(nic.Read(kSidebandCommand), command | kSidebandBusy);
  nic.Write(kSidebandData, 0xA5A5F00D);
  nic.Advance(kSidebandNanoseconds);
  EXPECT_EQ(nic.Read(kSidebandCommand), command);
  EXPECT_EQ(nic.model.i2c().sideband(6, 1, 0x5678), 0xA5A5F00Du);
  EXPECT_EQ(nic.model.i2c().sideband(6, 0, 0x5678), 0u);
  nic.model.i2c().sideband(6, 0, 0x5678) = 0x42;
  nic.Write(kSidebandCommand, 0x5678 | 6u << 28);
  EXPECT_EQ(nic.Read(kSidebandData), 0x42u);
  nic.Write(kSidebandCommand, command);
  EXPECT_EQ(nic.Read(kSidebandData), 0xA5A5F00Du);
}

TEST(T401I2c, FaultsSilenceADeviceStopTransfersAndHoldTheSideBand) {
  const struct {
    const char* faults;
    std::function<void(T401FileCard&)> check;
  } cases[] = {
      {R"({"fault": "i2c_no_ack", "port": 3, "address": "0xA8", "hold_nanoseconds": 1000000})",
       [](T401FileCard& nic) {
         EXPECT_NE(Transfer(nic, 3, Command(0xA8, 0, true)) & kI2cError, 0u);
         EXPECT_EQ(Transfer(nic, 2, Command(0xA0, 0, true)) & kI2cError, 0u);
         nic.Advance(1000000);
         EXPECT_EQ(Transfer(nic, 3, Command(0xA8, 0, true)) & kI2cError, 0u);
       }},
      {R"({"fault": "i2c_never_done"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(Transfer(nic, 2, Command(0xA0, 0, true)) & (kI2cDone | kI2cError), 0u);
       }},
      {R"({"fault": "sideband_busy"})",
       [](T401FileCard& nic) {
         nic.Advance(kSidebandNanoseconds * 100);
         EXPECT_NE(nic.Read(kSidebandCommand) & kSidebandBusy, 0u);
       }},
      {R"({"fault": "sideband_error"})",
       [](T401FileCard& nic) {
         nic.model.i2c().sideband(0, 0, 4) = 9;
         nic.Write(kSidebandCommand, 4);
         nic.Write(kSidebandData, 7);
         nic.Advance(kSidebandNanoseconds);
         EXPECT_EQ(nic.Read(kSidebandCommand), 4 | kSidebandErrors);
         EXPECT_EQ(nic.model.i2c().sideband(0, 0, 4), 9u);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.faults);
    T401FileCard nic(kSettings, test.faults);
    nic.Advance(1);
    test.check(nic);
  }
}

TEST(T401I2c, DevicesNoCardCanHaveAreRefused) {
  const struct {
    const char* settings;
    const char* message;
  } cases[] = {
      {R"({"device": "0x7440", "phy_id_eeprom": 2})",
       "t401.json: cards[0].settings: a PHY-ID EEPROM on port 2 (1 or 3)"},
      {R"({"phy_id_eeprom": 1})",
       "t401.json: cards[0].settings: the first chip has no PHY-ID EEPROM"},
      {R"({"sfp": [{"port": 0}, {"port": 0}]})",
       "t401.json: cards[0].settings: port 0 has one SFP module"},
      {R"({"sfp": [{"port": 4}]})",
       "t401.json: cards[0].settings.sfp[0].port: 0x4 is out of range (at most 0x3)"},
  };
  for (const auto& test : cases) EXPECT_EQ(Refusal(test.settings), test.message);
}

}  // namespace t401_i2c
