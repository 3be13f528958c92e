// The T312's MDIO command and data registers and the copper PHY part, driven
// as the family's PHY code drives them.
#include <gtest/gtest.h>

#include <optional>

#include "hwxsim/mdiophy.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::MdioPhy;
using hwxsim::T312Role;
using t312test::T312Driver;
using t312test::T312Test;

using t312test::kMillisecond;
// At 10 us a poll, a command is given up after 1 ms of simulated time.
constexpr int kMdioPolls = 100;
// A clause 45 frame with neither kWrite nor kRead has operation 0, which is the address frame that
// Read45 and Write45 send first.
constexpr uint32_t kWrite = 1u << kMdioOperationShift;
constexpr uint32_t kRead = 3u << kMdioOperationShift;

// One command: written with the busy bit, polled every 10 us up to 100 times.
bool Command(const T312Driver& driver, uint32_t command) {
  // The busy bit goes in with the command and starts it; the device clears it when the frame is
  // done. The data register may be read only after that.
  driver.Write(kMdioCommand, command | kMdioBusy);
  for (int poll = 0; poll < kMdioPolls; ++poll) {
    driver.Wait(10);
    if ((driver.Read(kMdioCommand) & kMdioBusy) == 0) return true;
  }
  return false;
}

uint32_t Frame(uint8_t phy, unsigned device, uint16_t number) {
  // The register number fills the low bits, with the device and the PHY address above it. The same
  // frame serves for address, read and write, and callers add the operation.
  return number | device << kMdioDeviceShift | uint32_t{phy} << kMdioAddressShift;
}

// Clause 45: an address frame, then the read; nothing when a command hangs.
std::optional<uint16_t> Read45(const T312Driver& driver, uint8_t phy, unsigned device,
                               uint16_t number) {
  // The address frame selects the register that the next frame reads, so it must finish first. A
  // PHY address nobody answers still completes and gives 0xFFFF; only a hanging command gives
  // nullopt.
  if (!Command(driver, Frame(phy, device, number))) return std::nullopt;
  if (!Command(driver, Frame(phy, device, number) | kRead)) return std::nullopt;
  return static_cast<uint16_t>(driver.Read(kMdioData) >> kMdioReadDataShift);
}

bool Write45(const T312Driver& driver, uint8_t phy, unsigned device, uint16_t number,
             uint16_t value) {
  // The data register is loaded before the write frame that sends it. If the address frame hangs,
  // the && stops there and no write frame is issued.
  driver.Write(kMdioData, value);
  return Command(driver, Frame(phy, device, number)) &&
         Command(driver, Frame(phy, device, number) | kWrite);
}

class T312MdioTest : public T312Test {
 protected:
  void BuildCopper(uint8_t address = 5) {
    hwxsim::T312Config config;
    config.role = T312Role::kCopper;
    config.phy.address = address;
    // The identifier is read in two halves: 0x03A1 from the high register and 0xB423 from the low
    // one.
    config.phy.identifier = 0x03A1B423;
    config.phy.registers = {{30, 0x20, 0x0102}};
    // The 250 ms lie between two polls of the reset test below, which makes its poll count exact.
    config.phy.resetNanoseconds = 250 * kMillisecond;
    Build(config);
  }
};

TEST_F(T312MdioTest, OnlyThePhysAddressAnswersTheIdentifierRead) {
  BuildCopper(5);
  // All 32 possible addresses are tried, as a driver does when it looks for its PHY.
  for (uint8_t address = 0; address < 32; ++address) {
    SCOPED_TRACE(address);
    const std::optional<uint16_t> high = Read45(port(1), address, 1, MdioPhy::kIdentifierHigh);
    ASSERT_TRUE(high.has_value());
    EXPECT_EQ(*high, address == 5 ? 0x03A1 : 0xFFFF);
  }
  EXPECT_EQ(Read45(port(0), 5, 1, MdioPhy::kIdentifierLow), 0xB423) << "revision in bits 0-3";
  EXPECT_EQ(Read45(port(0), 5, 1, MdioPhy::kSpeedAbility), 0x0031);
  EXPECT_EQ(Read45(port(0), 5, 1, MdioPhy::kExtendedAbility), 0x00A4);
  EXPECT_EQ(Read45(port(0), 5, 30, 0x20), 0x0102) << "configured register";
  EXPECT_EQ(Read45(port(0), 5, 30, 0x21), 0) << "unconfigured register";
}

TEST_F(T312MdioTest, NoPhyAnswersOutsideTheCopperRole) {
  Build();
  for (const uint8_t address : {0, 1, 31})
    EXPECT_EQ(Read45(port(0), address, 1, MdioPhy::kIdentifierHigh), 0xFFFF) << int{address};
}

TEST_F(T312MdioTest, WritesLandInTheAddressedRegisterOfTheAddressedPort) {
  BuildCopper();
  ASSERT_TRUE(Write45(port(0), 5, 7, 0x10, 0x0D00));
  ASSERT_TRUE(Write45(port(0), 5, 7, 0x20, 0x1000));
  EXPECT_EQ(Read45(port(0), 5, 7, 0x10), 0x0D00);
  EXPECT_EQ(Read45(port(0), 5, 7, 0x20), 0x1000);
  EXPECT_EQ(Read45(port(1), 5, 7, 0x10), 0) << "port 1's PHY is another";
  EXPECT_EQ(model_->phy(0)->Get(7, 0x10), 0x0D00);
}

TEST_F(T312MdioTest, AutoNegotiationRestartClearsItself) {
  BuildCopper();
  // Of 0x3200 only the restart bit 0x0200 drops out; 0x2000 and 0x1000 stay, which leaves 0x3000.
  ASSERT_TRUE(Write45(port(0), 5, 7, 0, 0x3200));
  EXPECT_EQ(Read45(port(0), 5, 7, 0), 0x3000);
}

// The family's reset: 0x8000 to register 0 of device 4, then polls every
// 100 ms until bit 15 clears; every register is back to its own value.
TEST_F(T312MdioTest, AResetRunsForItsTimeAndRestoresTheRegisters) {
  BuildCopper();
  ASSERT_TRUE(Write45(port(0), 5, 7, 0x10, 0x0D00));
  ASSERT_TRUE(Write45(port(0), 5, 4, 0, 0x8000));
  int polls = 0;
  std::optional<uint16_t> control;
  // The polls fall at about 100, 200 and 300 ms. The reset ends at 250 ms, so the third is the
  // first to see bit 15 clear. The limit of 30 polls ends the loop after about 3 s if the reset
  // never finishes, and a command that hangs ends it at once.
  do {
    port(0).Wait(100000);
    control = Read45(port(0), 5, 4, 0);
    ++polls;
  } while (control && (*control & MdioPhy::kReset) != 0 && polls < 30);
  EXPECT_EQ(polls, 3) << "250 ms";
  EXPECT_EQ(Read45(port(0), 5, 7, 0x10), 0);
  EXPECT_EQ(Read45(port(0), 5, 1, MdioPhy::kIdentifierHigh), 0x03A1);
}

TEST_F(T312MdioTest, ClauseTwentyTwoFramesReachTheSamePhy) {
  BuildCopper(3);
  // Clause 22 needs no address frame: the register number travels in the command itself, from bit
  // 16. Its operations are 1 for a write and 2 for a read, where a clause 45 read is 3.
  const auto frame22 = [](uint8_t phy, uint16_t number, uint32_t operation) {
    return kMdioClause22 | uint32_t{phy} << kMdioAddressShift | uint32_t{number} << 16 |
           operation << kMdioOperationShift;
  };
  // Register 2 gives the same 0x03A1 as the clause 45 identifier read, so both frame kinds reach
  // one PHY.
  ASSERT_TRUE(Command(port(0), frame22(3, 2, 2)));
  EXPECT_EQ(port(0).Read(kMdioData) >> 16, 0x03A1u);
  port(0).Write(kMdioData, 0x1140);
  ASSERT_TRUE(Command(port(0), frame22(3, 4, 1)));
  ASSERT_TRUE(Command(port(0), frame22(3, 4, 2)));
  EXPECT_EQ(port(0).Read(kMdioData) >> 16, 0x1140u);
  ASSERT_TRUE(Command(port(0), frame22(4, 2, 2)));
  EXPECT_EQ(port(0).Read(kMdioData) >> 16, 0xFFFFu) << "nobody at 4";
}

TEST_F(T312MdioTest, AStuckBusyBitTimesOutEveryCommand) {
  BuildCopper();
  model_->StickMdioBusy(true);
  // The first frame of each access times out, so the read returns nothing and the write never gets
  // to its second frame.
  EXPECT_FALSE(Read45(port(0), 5, 1, MdioPhy::kIdentifierHigh).has_value());
  EXPECT_FALSE(Write45(port(1), 5, 7, 0x10, 1));
  EXPECT_EQ(model_->phy(1)->Get(7, 0x10), 0) << "nothing ran";
  model_->StickMdioBusy(false);
  EXPECT_EQ(Read45(port(0), 5, 1, MdioPhy::kIdentifierHigh), 0x03A1);
}

TEST(MdioPhyTest, AnAddressAboveThirtyOneIsRefused) {
  hwxsim::MdioPhyConfig config;
  // An MDIO address has five bits, so 32 is the first value that does not fit.
  config.address = 32;
  EXPECT_THROW(MdioPhy phy(config), std::invalid_argument);
}

}  // namespace
