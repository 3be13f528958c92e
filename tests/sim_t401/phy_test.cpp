// The simulated 40G card's external PHYs from a machine file: the copper
// boards' PHY devices on the MDIO ports with the flash on the device named,
// the MDIO port capability, the I2C PHY EEPROM board's PHY on port 0's bus,
// the lines of that bus under port 0's parameter register, the firmware's
// PHY debug state, and the faults of these parts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "t401rings.h"

namespace t401_phys {

using hwxsim::AdminDescriptor;
using hwxsim::T401PhyDebug;
using hwxsim::T401PhyDebugRequest;
using namespace hwxsim::t401;
using t401test::Command;
using t401test::kWritesBuffer;
using t401test::Rings;
using t401test::T401FileCard;

constexpr uint32_t kBitBang = 1u << 8;

TEST(T401Phys, TheBoardsPhysAndTheirSettings) {
  const struct {
    const char* settings;
    std::function<void(T401FileCard&)> check;
  } cases[] = {
      {R"({"device": "0x7406", "phy_flash_device": 2})",
       [](T401FileCard& nic) {
         hwxsim::T401Phys& phys = nic.model.phys();
         for (uint8_t port = 0; port < 4; ++port) {
           const uint32_t selector = nic.Read(kMdioSelector + 4 * port);
           for (uint8_t device = 0; device < 4; ++device) {
             EXPECT_EQ(selector >> (5 * (device + 1)) & 0x1F, PhyAddress(port, device));
             ASSERT_NE(phys.nvrPhy(port, device), nullptr);
             EXPECT_EQ(phys.nvrPhy(port, device)->mdioAddress(), PhyAddress(port, device));
             EXPECT_EQ(phys.nvrPhy(port, device)->flash()->bytes().size(),
                       device == 2 ? kPhyFlashBytes : 0x1000u);
           }
         }
         EXPECT_EQ(phys.eepromPhy(), nullptr);
         // A PHY device answers on its port's bus.
         nic.Write(kMdioCommand + 4, 0xC0000000u | PhyAddress(1, 3) << 21 | 1u << 16 | 2u);
         nic.Advance(100000);
         nic.Write(kMdioCommand + 4, 0xCC000000u | PhyAddress(1, 3) << 21 | 1u << 16);
         nic.Advance(100000);
         EXPECT_EQ(nic.Read(kMdioData + 4) >> 16, 0x03A1u);
       }},
      {R"({"device": "0x7447"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.model.phys().nvrPhy(0, 0), nullptr);
         ASSERT_NE(nic.model.phys().gigabitPhy(3, 3), nullptr);
         EXPECT_NE(nic.Read(kMdioSelector + 12), 0u);
       }},
      {R"({"device": "0x740A"})",
       [](T401FileCard& nic) {
         EXPECT_EQ(nic.model.phys().nvrPhy(0, 0), nullptr);
         EXPECT_EQ(nic.model.phys().gigabitPhy(0, 0), nullptr);
         EXPECT_EQ(nic.Read(kMdioSelector), 0u);
       }},
      {R"({"device": "0x7445", "mdio_port_num": 1, "mdio_port_mode": 2})",
       [](T401FileCard& nic) {
         ASSERT_NE(nic.model.phys().eepromPhy(), nullptr);
         Rings& pf0 = nic.Pf(0);
         const uint16_t index =
             pf0.Put(Command(0x000A, {}, kWritesBuffer), std::vector<uint8_t>(4096));
         const std::optional<AdminDescriptor> listed = pf0.Wait(index);
         const std::vector<uint8_t> bytes = pf0.SendBufferBytes(index, listed->datalen());
         EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 32, bytes.end() - 16),
                   (std::vector<uint8_t>{99, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.settings);
    T401FileCard nic(test.settings);
    test.check(nic);
  }
  // The system-on-chip boards 0x7440-0x7443 carry the retimer at 0xBE.
  for (const char* settings : {R"({"device": "0x7440"})", R"({"device": "0x7443"})"}) {
    SCOPED_TRACE(settings);
    T401FileCard nic(settings);
    hwxsim::EepromPhy* retimer = nic.model.phys().eepromPhy();
    ASSERT_NE(retimer, nullptr);
    EXPECT_EQ(retimer->Read(1, 0, nic.machine->clock()), 0x03E5);
  }
  EXPECT_EQ(T401FileCard(R"({"device": "0x7444"})").model.phys().eepromPhy(), nullptr);
  EXPECT_NE(t401test::Refusal(R"({"device": "0x7406", "phy_flash_device": 4})"), "accepted");
}

TEST(T401Phys, FaultsOfThePhys) {
  {
    T401FileCard nic(R"({"device": "0x7445"})", R"({"fault": "combined_bad_status"})");
    hwxsim::EepromPhy& phy = *nic.model.phys().eepromPhy();
    // Register 20 written with 1: its high and low bytes, the value, the
    // checksum.
    ASSERT_TRUE(phy.Address(0xBE));
    for (const uint8_t byte : {0x00, 0x14, 0x00, 0x01, 0xEA}) EXPECT_TRUE(phy.Receive(byte));
    ASSERT_TRUE(phy.Address(0xBF));
    EXPECT_EQ(phy.Transmit(), 0xFE);
  }
  {
    // Each of the next two reads of the indirect pair's address finds it
    // moved on by 4; the third finds it where it is.
    T401FileCard nic(R"({})", R"({"fault": "woro_address_slips", "reads": 2})");
    nic.Write(0xA4038, 0x9838);
    EXPECT_EQ(nic.Read(0xA4038), 0x983Cu);
    EXPECT_EQ(nic.Read(0xA4038), 0x9840u);
    EXPECT_EQ(nic.Read(0xA4038), 0x9840u);
  }
  {
    T401FileCard nic(R"({"device": "0x7446"})", R"({"fault": "phy_nvr_busy"})");
    hwxsim::VirtualClock& clock = nic.machine->clock();
    EXPECT_NE(nic.model.phys().nvrPhy(2, 1)->Read(30, 0x100, clock) & 0x8100, 0u);
  }
}

// Port 0's parameter register drives its bus while bit 8 is set; its reads
// show the lines in bits 12 (data) and 14 (clock).
TEST(T401Phys, PortZerosParameterRegisterDrivesItsBusInBitBangedMode) {
  struct Case {
    uint32_t written;
    bool clock;
    bool data;
  };
  const Case cases[] = {
      {0, true, true},                                     // not bit-banged: released
      {kBitBang, false, false},                            // both driven low
      {kBitBang | 1u << 9 | 1u << 10, true, true},         // both driven high
      {kBitBang | 1u << 13, true, false},                  // clock released
      {kBitBang | 1u << 11, false, true},                  // data released
      {1u << 9, true, true},                               // levels without the mode
  };
  T401FileCard nic(R"({"device": "0x7445"})");
  hwxsim::I2cBus& bus = nic.model.i2cBus(0);
  hwxsim::VirtualClock& clock = nic.machine->clock();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.written);
    nic.Write(kI2cParameters, c.written, 1);
    EXPECT_EQ(bus.clockLine(clock), c.clock);
    EXPECT_EQ(bus.dataLine(clock), c.data);
    const uint32_t read = nic.Read(kI2cParameters);
    EXPECT_EQ(read & ~(kI2cDataIn | kI2cClockIn), c.written) << "the same in every PF";
    EXPECT_EQ((read & kI2cClockIn) != 0, c.clock);
    EXPECT_EQ((read & kI2cDataIn) != 0, c.data);
  }
  EXPECT_EQ(nic.Read(kI2cParameters + 4) & (kI2cDataIn | kI2cClockIn), 0u)
      << "the other ports' registers are plain storage";
}

TEST(T401Phys, TheFirmwareKeepsEachPortsPhyDebugState) {
  struct Case {
    uint8_t pf;
    uint8_t flags;
    T401PhyDebug port0;
    T401PhyDebug port1;
  };
  const Case cases[] = {
      {1, 0x10, T401PhyDebug::Off, T401PhyDebug::Single},
      {0, 0x30, T401PhyDebug::All, T401PhyDebug::All},
      {1, 0x00, T401PhyDebug::Off, T401PhyDebug::Off},
      {0, 0x10, T401PhyDebug::Single, T401PhyDebug::Off},
      {1, 0x00, T401PhyDebug::Single, T401PhyDebug::Off},
      {0, 0x00, T401PhyDebug::Off, T401PhyDebug::Off},
  };
  T401FileCard nic("{}", R"({"fault": "aq_error", "opcode": "0x0622", "retval": 14, "count": 1})");
  hwxsim::T401Firmware& firmware = nic.model.firmware();
  EXPECT_EQ(nic.Pf(0).Send(Command(0x0622, {{0, 1, 0x30}}))->retval(), 14);
  EXPECT_EQ(firmware.phyDebug(0), T401PhyDebug::Off) << "a refused request changes nothing";
  EXPECT_TRUE(firmware.phyDebugRequests().empty());
  std::vector<T401PhyDebugRequest> requests;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "PF " << int{c.pf} << " flags " << int{c.flags});
    EXPECT_EQ(nic.Pf(c.pf).Send(Command(0x0622, {{0, 1, c.flags}}))->retval(), 0);
    requests.push_back({c.pf, c.flags});
    EXPECT_EQ(firmware.phyDebug(0), c.port0);
    EXPECT_EQ(firmware.phyDebug(1), c.port1);
  }
  EXPECT_EQ(firmware.phyDebugRequests(), requests);
}

}  // namespace t401_phys
