// The simulated 1G controllers' resets: a port, device or PHY reset through
// CTRL by the memory or the I/O path, the NVM reload of CTRL_EXT, and what
// the hardware loads after them step by step (EECD's automatic read done,
// configuration done, STATUS's reset bits, receive address 0 from the NVM);
// the bus-master disable; the T103's old offsets and CTRL's second offset;
// the faults that hold those steps back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"
#include "taviports.h"

namespace tavi_resets {

using hwxsim::TaviConfig;
using hwxsim::TaviModel;

constexpr uint64_t kCtrl = TaviModel::kCtrl;
constexpr uint64_t kStatus = TaviModel::kStatus;
constexpr uint64_t kEecd = TaviModel::kEecd;
constexpr uint64_t kCtrlExt = TaviModel::kCtrlExt;
// Port n's bit is 18 + n, and a port sees the other ports' bits as well; with four ports done the
// register reads 0x3C << 16.
constexpr uint64_t kConfigDone = 0x1010;
// The tests leave a non-zero mark here: a reset turns it to 0, while a port that was left alone
// still shows it.
constexpr uint64_t kRctl = 0x0100;  // plain storage here
constexpr uint32_t kPortReset = 1u << 26;
constexpr uint32_t kDeviceReset = 1u << 29;
constexpr uint32_t kPhyReset = 1u << 31;
constexpr uint32_t kAutoReadDone = 1u << 9;
constexpr uint32_t kStatusResetBits = 1u << 9 | 1u << 10;
constexpr uint32_t kDeviceResetDone = 1u << 20;
constexpr uint32_t kMasterEnabled = 1u << 19;
// The simulated clock counts in nanoseconds.
constexpr uint64_t kMillisecond = 1'000'000;

struct PortResetCase {
  const char* name;
  TaviConfig config;
  uint8_t port;
  bool ioPath;
  uint64_t addressLow;  // where receive address 0 is
  // The address bytes lie lowest first: 02 1F 3A 00 reads as 0x003A1F02. The last two, 00 10, fill
  // the low half of the next word, at addressLow + 4, where bit 31 is set too: 0x80001000. Port 1
  // with byte 5 flipped to 0x11 gives 0x80001100.
  uint32_t low;         // and what the NVM puts there
  uint32_t high;
  // Where this is false, the test can tell the end of the automatic read only by receive address 0
  // coming back.
  bool autoReadBit;   // EECD bit 9 is the automatic read's
  bool configDone;    // 0x1010 shows the port's configuration done
  uint32_t ctrl = 0;  // CTRL after the reset (the server generations select 1000 Mb/s)
};

// The steps after the reset, as checked here: at once the registers are cleared and the address
// reads 0; 2 ms on, the address and EECD's bit are back; 3 ms on, configuration done and STATUS's
// reset bits follow. The checks at 1 ms and 2 ms show that no step comes early.
TEST(TaviResets, APortResetByEitherPathLoadsThePortStepByStep) {
  const hwxsim::MacAddress mac0 = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10};
  const hwxsim::MacAddress mac2 = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x12};
  // The MAC list goes by port, so the T123 row fills port 1's place to reach port 2. The port 1
  // rows give port 0's address alone, and the port's own is derived from it.
  const std::vector<PortResetCase> cases = {
      {"T123 port 2, its own section", {.device = 0x1B20, .macs = {mac0, mac0, mac2}}, 2, false,
       0x5400, 0x003A1F02, 0x80001200, true, true, 0x200},
      {"T101 port 1 by I/O, bit 0 of byte 5 flipped", {.device = 0x1908, .macs = {mac0}}, 1, true,
       0x5400, 0x003A1F02, 0x80001100, false, false},
      {"T111 port 1, flipped too", {.device = 0x1A00, .macs = {mac0}}, 1, false, 0x5400,
       0x003A1F02, 0x80001100, true, true},
      {"T103 at its old offset", {.device = 0x1901, .macs = {mac0}}, 0, false, 0x0040,
       0x003A1F02, 0x80001000, false, false},
  };
  for (const PortResetCase& test : cases) {
    SCOPED_TRACE(test.name);
    TaviCard lan(test.config);
    const uint8_t port = test.port;
    EXPECT_EQ(lan.Read(test.addressLow, port), test.low) << "loaded at power-up";
    EXPECT_EQ(lan.Read(test.addressLow + 4, port), test.high);
    lan.Write(kRctl, 0x1234, port);
    // For port 0 this replaces the mark just written, which does no harm, since either value shows
    // the clearing. For another port it is the witness that the reset stayed within its port.
    lan.Write(kRctl, 0x5678, 0);
    // Bit 6 goes in with the reset bit to show that nothing written beside a reset survives it:
    // CTRL must come back with its reset value alone.
    if (test.ioPath)
      lan.WriteIo(kCtrl, kPortReset | 0x40, port);
    else
      lan.Write(kCtrl, kPortReset | 0x40, port);

    // Bit 19 is the T103 fibre port's signal detect: its partner's light.
    EXPECT_EQ(lan.Read(kCtrl, port) & ~(1u << 19), test.ctrl)
        << "reset values; the reset bit cleared itself";
    EXPECT_EQ(lan.Read(kRctl, port), 0u);
    // Both words must go, or the reload checked further down could pass on a value that had never
    // left.
    EXPECT_EQ(lan.Read(test.addressLow, port), 0u);
    EXPECT_EQ(lan.Read(test.addressLow + 4, port), 0u);
    EXPECT_EQ(lan.Read(kStatus, port) & kStatusResetBits, 0u);
    if (test.autoReadBit) {
      EXPECT_EQ(lan.Read(kEecd, port) & kAutoReadDone, 0u);
    }
    if (port != 0) {
      EXPECT_EQ(lan.Read(kRctl, 0), 0x5678u) << "the other port untouched";
    }

    lan.machine.clock().Advance(kMillisecond);
    EXPECT_EQ(lan.Read(test.addressLow, port), 0u) << "a library poll 1 ms on still waits";
    if (test.autoReadBit) {
      EXPECT_EQ(lan.Read(kEecd, port) & kAutoReadDone, 0u);
    }
    lan.machine.clock().Advance(kMillisecond);
    EXPECT_EQ(lan.Read(test.addressLow, port), test.low) << "the automatic read is done";
    EXPECT_EQ(lan.Read(test.addressLow + 4, port), test.high);
    if (test.autoReadBit) {
      EXPECT_EQ(lan.Read(kEecd, port) & kAutoReadDone, kAutoReadDone);
    }
    // Configuration done comes a step after the automatic read, so it is still missing at 2 ms.
    // The shift binds tighter than the &: port 2 is tested with bit 20.
    if (test.configDone) {
      EXPECT_EQ(lan.Read(kConfigDone, port) & 1u << (18 + port), 0u);
    }
    EXPECT_EQ(lan.Read(kStatus, port) & kStatusResetBits, 0u);
    lan.machine.clock().Advance(kMillisecond);
    if (test.configDone) {
      EXPECT_NE(lan.Read(kConfigDone, port) & 1u << (18 + port), 0u);
    }
    EXPECT_EQ(lan.Read(kStatus, port) & kStatusResetBits, kStatusResetBits);
  }
}

// From the T123 on, CTRL bit 29 resets every port and STATUS bit 20 says
// so; a port reset leaves bit 20 as it was. Older parts have no such reset.
TEST(TaviResets, ADeviceResetResetsEveryPort) {
  TaviCard lan(TaviConfig{.device = 0x1B20});
  EXPECT_EQ(lan.Read(kConfigDone, 3), 0x3Cu << 16) << "every port's bit, seen by every port";
  // Writing a 1 to bit 20 clears it. Without this, the check after the port reset could not tell a
  // bit left alone from one set again.
  lan.Write(kStatus, kDeviceResetDone, 0);
  lan.Write(kCtrl, kPortReset, 0);
  // 0x3C without port 0's bit 18 is 0x38: the other three ports stay configured.
  EXPECT_EQ(lan.Read(kConfigDone, 3), 0x38u << 16);
  lan.machine.clock().Advance(3 * kMillisecond);
  EXPECT_EQ(lan.Read(kStatus, 0) & kDeviceResetDone, 0u);
  EXPECT_EQ(lan.Read(kConfigDone, 3), 0x3Cu << 16);

  // Each port gets its own mark, 0x100 to 0x103, so that each can be seen to lose it.
  for (uint8_t port = 0; port < 4; ++port) lan.Write(kRctl, 0x100u + port, port);
  // The reset is written through port 1 alone, yet ports 0, 2 and 3 must go through it as well.
  lan.Write(kCtrl, kDeviceReset, 1);
  // All four bits drop with the write itself, before the clock moves.
  EXPECT_EQ(lan.Read(kConfigDone, 0), 0u);
  lan.machine.clock().Advance(3 * kMillisecond);
  for (uint8_t port = 0; port < 4; ++port) {
    EXPECT_EQ(lan.Read(kRctl, port), 0u) << int{port};
    EXPECT_EQ(lan.Read(kStatus, port) & (kDeviceResetDone | kStatusResetBits),
              kDeviceResetDone | kStatusResetBits);
  }
  EXPECT_EQ(lan.Read(kConfigDone, 0), 0x3Cu << 16);

  TaviCard t121(TaviConfig{.device = 0x1B00});
  t121.Write(kRctl, 0x77);
  // No clock step is needed before the checks: a reset clears the registers within the write, so a
  // mark still there means that none ran.
  t121.Write(kCtrl, kDeviceReset);
  EXPECT_EQ(t121.Read(kCtrl), 0u) << "bit 29 reads 0";
  EXPECT_EQ(t121.Read(kRctl), 0x77u) << "and resets nothing";
}

TEST(TaviResets, TheNvmReloadReadsTheAddressAgain) {
  TaviCard lan(TaviConfig{.device = 0x1A00, .macs = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10}}});
  // The address is wiped by hand first; otherwise the reload would put back what was already there
  // and prove nothing.
  lan.Write(0x5400, 0);
  lan.Write(kRctl, 0x99);
  // Bit 13 asks for the reload. Bit 22 goes along as an ordinary bit, which must be kept when bit
  // 13 clears itself.
  lan.Write(kCtrlExt, 1u << 13 | 1u << 22);
  EXPECT_EQ(lan.Read(kCtrlExt), 1u << 22) << "bit 13 clears itself";
  EXPECT_EQ(lan.Read(kEecd) & kAutoReadDone, 0u);
  // 2 ms is enough here, as the automatic read is the step that ends then; the later steps of a
  // port reset are not looked at.
  lan.machine.clock().Advance(2 * kMillisecond);
  EXPECT_EQ(lan.Read(kEecd) & kAutoReadDone, kAutoReadDone);
  EXPECT_EQ(lan.Read(0x5400), 0x003A1F02u);
  EXPECT_EQ(lan.Read(kRctl), 0x99u) << "nothing else is reset";
}

TEST(TaviResets, OtherAreasHearOfResetsAndPhyResets) {
  TaviCard lan(TaviConfig{.device = 0x1B20});
  std::vector<int> resets;
  std::vector<std::pair<int, bool>> phy;
  lan.model.OnReset([&](uint8_t port) { resets.push_back(port); });
  lan.model.OnPhyReset([&](uint8_t port, bool held) { phy.emplace_back(port, held); });

  lan.Write(kCtrl, kPhyReset | 0x40, 2);
  // The PHY is already held, so this second write reports nothing new: listeners hear of changes,
  // not of writes. It also drops bit 6, which is why CTRL then reads the PHY bit alone.
  lan.Write(kCtrl, kPhyReset, 2);
  EXPECT_EQ(lan.Read(kCtrl, 2), kPhyReset) << "held while the bit is set";
  lan.Write(kCtrl, 0, 2);
  lan.Write(kCtrl, kPhyReset, 1);
  // This write leaves out the PHY reset bit and resets the port: the PHY listener hears {1,
  // false}, the reset listener port 1.
  lan.Write(kCtrl, kPortReset, 1);
  EXPECT_EQ(phy, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}, {1, true}, {1, false}}))
      << "a port reset lets the PHY go too";
  EXPECT_EQ(resets, std::vector<int>{1});
  // Written through port 3, but reported once for each port in port order, after the 1 already in
  // the list.
  lan.Write(kCtrl, kDeviceReset, 3);
  EXPECT_EQ(resets, (std::vector<int>{1, 0, 1, 2, 3}));
}

// Power lost ends a write cycle that hung; power back is a cold start.
TEST(TaviResets, APowerCycleStartsEveryPortAfresh) {
  TaviCard lan(TaviConfig{.device = 0x1B20, .macs = {{0x02, 0x1F, 0x3A, 0x00, 0x00, 0x10}}});
  // With 0, the very first write cycle hangs: the part is still busy 10 ms after the write.
  lan.model.spiEeprom()->HangAfterCycles(0);
  lan.WriteSpi(0, 0xBEEF);
  lan.machine.clock().Advance(10 * kMillisecond);
  // Asserted, since the check after the power cycle means something only if the cycle really hung.
  ASSERT_TRUE(lan.model.spiEeprom()->busy());
  for (uint8_t port = 0; port < 4; ++port) lan.Write(kRctl, 0x100u + port, port);
  // Bit 20 is cleared here so that its return on each port can only come from the cold start.
  lan.Write(kStatus, kDeviceResetDone);
  // The EEPROM lines are taken and not given back, so that the power cycle has a holder to remove.
  lan.Acquire();
  lan.card.SetPowered(false);
  lan.card.SetPowered(true);
  EXPECT_FALSE(lan.model.spiEeprom()->busy());
  EXPECT_EQ(lan.model.eepromLines().holder(), std::nullopt);
  lan.machine.clock().Advance(3 * kMillisecond);
  for (uint8_t port = 0; port < 4; ++port) {
    EXPECT_EQ(lan.Read(kRctl, port), 0u) << int{port};
    EXPECT_EQ(lan.Read(kStatus, port) & kDeviceResetDone, kDeviceResetDone);
  }
  // 0xBEEF was aimed at address 0, where the MAC address starts; had it been programmed, the low
  // word would have changed.
  EXPECT_EQ(lan.Read(0x5400), 0x003A1F02u) << "the word that hung was never programmed";
}

TEST(TaviResets, MasterDisableEndsThePortsMasterRequests) {
  TaviCard pcie(TaviConfig{.device = 0x1A00});
  EXPECT_EQ(pcie.Read(kStatus) & kMasterEnabled, kMasterEnabled);
  // CTRL bit 2 is the disable. With no fault set, STATUS bit 19 follows it at once, in both
  // directions, without a clock step.
  pcie.Write(kCtrl, 1u << 2);
  EXPECT_EQ(pcie.Read(kStatus) & kMasterEnabled, 0u);
  EXPECT_EQ(pcie.Read(kStatus, 1) & kMasterEnabled, kMasterEnabled) << "the other port's own";
  pcie.Write(kCtrl, 0);
  EXPECT_EQ(pcie.Read(kStatus) & kMasterEnabled, kMasterEnabled);

  TaviCard pciX(TaviConfig{.device = 0x1908});
  EXPECT_EQ(pciX.Read(kStatus) & kMasterEnabled, 0u) << "not on a PCI-X part";
}

TEST(TaviResets, TheOldestMapAndCtrlsSecondOffset) {
  TaviCard t103(TaviConfig{.device = 0x1901});
  // Each pair is the usual offset and the T103's. The last two are the same on both sides: 0x2160
  // moves to 0x0168, but its neighbour 0x2164 stays where it is.
  const std::vector<std::pair<uint64_t, uint64_t>> moved = {
      {0x5400, 0x0040}, {0x5408, 0x0048}, {0x5200, 0x0200}, {0x5204, 0x0204}, {0x2160, 0x0168},
      {0x3820, 0x0440}, {0x5600, 0x0600}, {0x0C40, 0x0C40}, {0x2164, 0x2164}};
  for (const auto& [offset, old] : moved) EXPECT_EQ(t103.model.Offset(offset), old) << offset;
  TaviCard t111(TaviConfig{.device = 0x1A00});
  EXPECT_EQ(t111.model.Offset(0x5400), 0x5400u);

  TaviCard rev3(TaviConfig{.device = 0x1912});
  rev3.Write(0x0004, 0x40, 1);
  EXPECT_EQ(rev3.Read(kCtrl, 1), 0x40u);
  // One byte written at 0x0005 is bits 8 to 15 of the register at 0x0004: 0x02 becomes 0x200 and
  // joins the 0x40 already there.
  rev3.model.HandleWrite(*rev3.card.function(1), 0, 0x0005, 1, 0x02);
  EXPECT_EQ(rev3.Read(0x0004, 1), 0x240u) << "a narrow write changes only its byte";
  rev3.Write(kRctl, 0x55, 1);
  // The second offset must act as CTRL does and not merely store the value, so a reset bit written
  // here has to clear the mark.
  rev3.Write(0x0004, kPortReset, 1);
  EXPECT_EQ(rev3.Read(kRctl, 1), 0u) << "the reset runs";

  TaviCard t101(TaviConfig{.device = 0x1908});
  t101.Write(kRctl, 0x55);
  t101.Write(0x0004, kPortReset);
  EXPECT_EQ(t101.Read(kRctl), 0x55u) << "0x0004 is no CTRL here";
}

// Machine files: a "tavi" card with faults.
std::string FaultyTavi(const std::string& device, const std::string& faults) {
  // The device goes in without quotes, which are added here; the faults must already be a whole
  // JSON array, brackets included.
  return R"({"cards": [{"name": "lan", "model": "tavi", "location": "0000:05:00",
    "settings": {"device": ")" +
         device + R"("}, "faults": )" + faults + "}]}";
}

TEST(TaviResetFaults, EachHoldsItsStepBack) {
  TaviFileCard autoRead(FaultyTavi(
      "0x1A00", R"([{"fault": "auto_read_never", "hold_nanoseconds": 10000000}])"), "lan");
  autoRead.Write(kCtrl, kPortReset);
  // The automatic read would be done at 2 ms, but the fault holds it until 10 ms: 9 ms is still
  // short of that, and the 11 ms reached below is past it.
  autoRead.machine->clock().Advance(9 * kMillisecond);
  EXPECT_EQ(autoRead.Read(kEecd) & kAutoReadDone, 0u) << "past the library's ten polls";
  EXPECT_EQ(autoRead.Read(kStatus) & kStatusResetBits, kStatusResetBits) << "the rest goes on";
  autoRead.machine->clock().Advance(2 * kMillisecond);
  EXPECT_EQ(autoRead.Read(kEecd) & kAutoReadDone, kAutoReadDone) << "let go, it catches up";

  TaviFileCard configDone(FaultyTavi("0x1B20", R"([{"fault": "config_done_never"}])"), "lan");
  // No hold time is given, so the fault does not end. Port 1's bit 19 is missing from 0x3C, which
  // leaves 0x34, while its automatic read still completes.
  configDone.Write(kCtrl, kPortReset, 1);
  configDone.machine->clock().Advance(200 * kMillisecond);
  EXPECT_EQ(configDone.Read(kConfigDone, 0), 0x34u << 16) << "port 1's bit never comes";
  EXPECT_EQ(configDone.Read(kEecd, 1) & kAutoReadDone, kAutoReadDone);

  TaviFileCard master(FaultyTavi("0x1A00", R"([{"fault": "master_pending"}])"), "lan");
  // The same write as in the master disable test, but here bit 19 stays set even 100 ms later.
  master.Write(kCtrl, 1u << 2);
  master.machine->clock().Advance(100 * kMillisecond);
  EXPECT_EQ(master.Read(kStatus) & kMasterEnabled, kMasterEnabled);
}

TEST(TaviResetFaults, OnlyWhereTheGenerationHasTheStep) {
  // Each text must be refused on loading, with a message that names the reason. The 0x1A00 does
  // have the master_pending fault, so in that row it is the port key alone that is refused.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {FaultyTavi("0x1908", R"([{"fault": "auto_read_never"}])"),
       "a T101's EECD has no automatic read done bit"},
      {FaultyTavi("0x1A18", R"([{"fault": "config_done_never"}])"),
       "a T113 has no configuration done bits"},
      {FaultyTavi("0x1908", R"([{"fault": "master_pending"}])"),
       "a T101 is no PCI Express part: it shows no pending master requests"},
      {FaultyTavi("0x1A00", R"([{"fault": "master_pending", "port": 1}])"),
       "unknown key \"port\""},
      {FaultyTavi("0x1A00", R"([{"fault": "reset_never"}])"),
       "a \"tavi\" card has no fault \"reset_never\""},
  };
  for (const auto& [text, message] : refusals)
    EXPECT_THAT(TaviRefusal(text), ::testing::HasSubstr(message));
}

}  // namespace tavi_resets
