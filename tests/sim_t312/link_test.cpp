// The T312's resets, roles, link, manageability registers and analog core,
// driven as the family's reset, link and flow-control code drives them.
#include <gtest/gtest.h>

#include <string>

#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::T312Role;
using t312test::NvmWithModule;
using t312test::T312Driver;
using t312test::T312Test;

using t312test::kMillisecond;
// With the one-microsecond wait before each poll, Reset gives up after about 10 us of simulated
// time.
constexpr int kResetPolls = 10;

// The family's reset: set the bit, flush, poll every microsecond up to ten
// times; true when the reset bits cleared.
bool Reset(const T312Driver& driver, uint32_t bit) {
  // The read-modify-write keeps the other control bits as they are, so only the requested reset is
  // added.
  driver.Write(kDeviceControl, driver.Read(kDeviceControl) | bit);
  driver.Flush();
  for (int poll = 0; poll < kResetPolls; ++poll) {
    driver.Wait(1);
    // Both reset bits are tested whichever one was asked for, so a reset of the other kind still
    // running on the port also counts as not finished.
    if ((driver.Read(kDeviceControl) & (kDeviceControlReset | kDeviceControlLinkReset)) == 0)
      return true;
  }
  return false;
}

// Builds a card whose only module sits in cage 0. Port 0 can therefore bring up a link, while port
// 1 has an empty cage and serves as the untouched neighbour in the tests.
class T312ResetTest : public T312Test {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.nvm = NvmWithModule();
    config.modules[0] = hwxsim::SfpModuleConfig{};
    Build(config);
  }
};

TEST_F(T312ResetTest, ResetBitsClearThemselvesWithinTheFamilysPolls) {
  // Both resets run on the same model one after the other, so the device reset starts on a port
  // that has already been through a link reset.
  for (const uint32_t bit : {kDeviceControlLinkReset, kDeviceControlReset}) {
    SCOPED_TRACE(bit);
    const uint64_t start = machine_.clock().Now();
    EXPECT_TRUE(Reset(port(0), bit));
    // The clock counts nanoseconds. The bits have to stay set for at least 5 us, yet clear before
    // the ten polls in Reset run out at about 10 us.
    EXPECT_GE(machine_.clock().Now() - start, 5000u) << "not before the reset time";
  }
}

TEST_F(T312ResetTest, AStuckResetNeverClears) {
  model_->StickResets(true);
  EXPECT_FALSE(Reset(port(0), kDeviceControlLinkReset));
  // A further simulated second passes, far beyond the normal reset time, so a bit that is merely
  // slow to clear would be gone by the next read.
  machine_.clock().Advance(1000 * kMillisecond);
  EXPECT_NE(port(0).Read(kDeviceControl) & kDeviceControlLinkReset, 0u);
  EXPECT_EQ(port(1).Read(kDeviceControl), 0u) << "the other port is apart";
}

// A device reset takes the port back to its reset values, with the MAC
// address the NVM holds now; a link reset keeps the registers.
TEST_F(T312ResetTest, ADeviceResetReloadsTheAddressAndTheRegistersALinkResetDoesNot) {
  const uint16_t newAddress[] = {0xBBAA};
  // The NVM already holds the new address before either row runs. The link reset row must still
  // see the old 0x80001000, which shows that only a device reset reads the NVM again.
  ASSERT_EQ(port(0).WriteSpi(0x43, newAddress, 32), 0);
  // The order of the rows matters. After the device reset the port carries 0x8000BBAA, so a link
  // reset run second would no longer find the old address.
  const struct {
    uint32_t bit;
    uint32_t receiveAddressHigh;
    uint32_t storage;
    uint32_t autoc;
  } cases[] = {
      {kDeviceControlLinkReset, 0x80001000, 0x1234, 0x4000},
      {kDeviceControlReset, 0x8000BBAA, 0, 0x6000},
  };
  for (const auto& reset : cases) {
    SCOPED_TRACE(reset.bit);
    // The values written here differ from the reset values 0 and 0x6000, so a kept register and a
    // restored one cannot be mistaken for each other.
    port(0).Write(0x200, 0x1234);
    port(0).Write(kAutoc, 0x4000);
    // Port 0 asks for the EEPROM lines before each reset, so that the check after the loop has
    // something to be given back.
    port(0).Write(kEec, port(0).Read(kEec) | kEecRequest);
    ASSERT_TRUE(Reset(port(0), reset.bit));
    EXPECT_EQ(port(0).Read(kReceiveAddressHigh), reset.receiveAddressHigh);
    EXPECT_EQ(port(0).Read(0x200), reset.storage);
    EXPECT_EQ(port(0).Read(kAutoc), reset.autoc);
    EXPECT_EQ(port(1).Read(kReceiveAddressHigh), 0u) << "port 1 has no module";
  }
  // This is looked at only after the last row, so it holds for the sequence that ends in a device
  // reset and does not say which of the two resets freed the lines.
  EXPECT_FALSE(model_->eepromLines().holder().has_value()) << "the reset gave the EEPROM lines back";
}

// A link comes up upNanoseconds after its restart, at the fastest speed the
// link mode and the far end share.
TEST(T312LinkTest, TheLinkComesUpAfterARestartAtTheSpeedBothEndsOffer) {
  // In the expected links value, 0 means no link. Bit 30 is set in the rows that come up, and bits
  // 29-28 give the speed: 3 for 10G, 2 for 1G and 1 for 100M. The backplane rows that come up add
  // bit 31, so KX at 1G reads 0xE0000000 where the SFP role at 1G reads 0x60000000.
  const struct {
    std::string name;
    T312Role role;
    uint32_t autoc;
    uint32_t partnerSpeeds;
    bool module;
    uint32_t links;
  } cases[] = {
      {"sfi 10G", T312Role::kSfp, 0x6000, kSpeed10G | kSpeed1G, true, 0x70000000},
      {"1G with AN", T312Role::kSfp, 0x4000, kSpeed10G | kSpeed1G, true, 0x60000000},
      {"far end 1G only", T312Role::kSfp, 0x6000, kSpeed1G, true, 0},
      {"empty cage", T312Role::kSfp, 0x6000, kSpeed10G, false, 0},
      {"nothing connected", T312Role::kCx4, 0x2100, 0, false, 0},
      {"KR", T312Role::kBackplane, 0x8000 | kAutocKr, kSpeed10G, false, 0xF0000000},
      {"KX4 and KX, far end 1G", T312Role::kBackplane, 0x8000 | kAutocKx4 | kAutocKx, kSpeed1G,
       false, 0xE0000000},
      {"KX only, far end 10G", T312Role::kBackplane, 0x8000 | kAutocKx, kSpeed10G, false, 0},
      {"backplane with SGMII", T312Role::kBackplane, 0xE000, kSpeed100M, false, 0xD0000000},
      {"SGMII", T312Role::kCopper, 0xA000, kSpeed1G | kSpeed100M, false, 0x60000000},
      {"XAUI", T312Role::kCopper, 0x2000, kSpeed10G, false, 0x70000000},
  };
  for (const auto& link : cases) {
    SCOPED_TRACE(link.name);
    // Each row gets its own machine, so the clock and the link state of one row cannot leak into
    // the next.
    hwxsim::Machine machine;
    hwxsim::T312Config config;
    config.role = link.role;
    config.link.partnerSpeeds = link.partnerSpeeds;
    config.link.upNanoseconds = 30 * kMillisecond;
    // The module goes in cage 1 because the row is driven through function 1.
    if (link.module) config.modules[1] = hwxsim::SfpModuleConfig{};
    hwxsim::Card& card = hwxsim::AddT312Card(machine, "nic0", {0, 3, 0, 0}, config);
    hwxsim::PciFunction& function = *card.function(1);
    hwxsim::DeviceModel& model = card.model();
    // The link mode and the restart bit go in with one write. The restart takes down whatever link
    // there was at power-up, so the reads of 0 below hold in every row.
    model.HandleWrite(function, 0, kAutoc, 4, link.autoc | kAutocRestart);
    EXPECT_EQ(model.HandleRead(function, 0, kAutoc, 4), link.autoc) << "restart clears itself";
    EXPECT_EQ(model.HandleRead(function, 0, kLinks, 4), 0u);
    // The clock stops one nanosecond short of the up time and then steps exactly onto it. This
    // pins the boundary, and it depends on no simulated time passing in the register accesses
    // before it.
    machine.clock().Advance(30 * kMillisecond - 1);
    EXPECT_EQ(model.HandleRead(function, 0, kLinks, 4), 0u);
    machine.clock().Advance(1);
    EXPECT_EQ(model.HandleRead(function, 0, kLinks, 4), link.links);
  }
}

TEST_F(T312Test, TheLinkIsUpAtPowerUpAndGoesDownForAReset) {
  hwxsim::T312Config config;
  config.modules[0] = hwxsim::SfpModuleConfig{};
  Build(config);
  EXPECT_EQ(port(0).Read(kLinks), 0x70000000u);
  EXPECT_EQ(port(1).Read(kLinks), 0u) << "port 1's cage is empty";
  ASSERT_TRUE(Reset(port(0), kDeviceControlLinkReset));
  EXPECT_EQ(port(0).Read(kLinks), 0u);
  // The wait is 10 ms, which has to cover the up time of a default link configuration, since this
  // test sets none.
  port(0).Wait(10000);
  EXPECT_EQ(port(0).Read(kLinks), 0x70000000u);
}

TEST_F(T312Test, TheOneGigabitPcsReportsAutoNegotiationOnlyWhileUpAtOneGigabit) {
  hwxsim::T312Config config;
  config.modules[0] = hwxsim::SfpModuleConfig{};
  Build(config);
  EXPECT_EQ(port(0).Read(kPcs1gLinkStatus), 0u) << "up at 10 Gb/s";
  // The mode 0x4000 is the one that gives 1 Gb/s with a module in the link table above. The status
  // stays 0 until the link is really up, so the same register is read on both sides of the wait.
  port(0).Write(kAutoc, 0x4000 | kAutocRestart);
  EXPECT_EQ(port(0).Read(kPcs1gLinkStatus), 0u) << "not up yet";
  port(0).Wait(10000);
  EXPECT_EQ(port(0).Read(kPcs1gLinkStatus), kPcs1gAutoNegotiationComplete);
}

TEST_F(T312Test, TheFarEndsPauseBitsShowWhereEachMediaReadsThem) {
  // Each register has one bit for each kind of pause, and with both offered the bits add up. The
  // first row gives 0x10000 | 0x400 | 0x800 = 0x10C00, 0x80 | 0x100 = 0x180 and 0x400 | 0x800 =
  // 0xC00. The second ability register follows the speeds instead: 0x40 when the far end offers
  // one, 0 when it offers none.
  const struct {
    bool symmetric;
    bool asymmetric;
    uint32_t speeds;
    uint32_t anlp1;
    uint32_t anlp2;
    uint32_t pcs1g;
    uint16_t copper;
  } cases[] = {
      {true, true, kSpeed10G, 0x10C00, 0x40, 0x180, 0xC00},
      {true, false, kSpeed10G, 0x10400, 0x40, 0x080, 0x400},
      {false, true, kSpeed1G, 0x10800, 0x40, 0x100, 0x800},
      {false, false, 0, 0x10000, 0, 0, 0},
  };
  for (const auto& partner : cases) {
    SCOPED_TRACE(partner.anlp1);
    hwxsim::T312Config config;
    // The copper role is needed for the last check, because phy() returns null in the other roles.
    config.role = T312Role::kCopper;
    config.link = {.partnerSpeeds = partner.speeds,
                   .partnerSymmetricPause = partner.symmetric,
                   .partnerAsymmetricPause = partner.asymmetric};
    hwxsim::T312Model model(config);
    // The checks alternate between ports 0 and 1. Both ports take their far end from the one
    // config.link, so either port has to show the same bits.
    EXPECT_EQ(model.registers(0).Peek(kPartnerAbility), partner.anlp1);
    EXPECT_EQ(model.registers(1).Peek(kPartnerAbility2), partner.anlp2);
    EXPECT_EQ(model.registers(0).Peek(kPcs1gPartnerAbility), partner.pcs1g);
    EXPECT_EQ(model.phy(1)->Get(7, 0x13), partner.copper);
  }
}

TEST(T312RoleTest, EachRoleSetsUpItsLinkAndItsPhysicalSide) {
  const struct {
    T312Role role;
    uint32_t autoc;
    uint32_t autoc2;
    bool phy;
    uint32_t sdp;  // with a module in cage 0 where the role has cages
  } cases[] = {
      {T312Role::kSfp, 0x6000, 0x20000, false, kSdpModulePresent},
      {T312Role::kSfpFixed, 0x6000, 0x20000, false, kSdpModulePresent},
      {T312Role::kSfpLco, 0x6000, 0x20000, false, kSdpModulePresent},
      {T312Role::kQsfp, 0x6000, 0x20000, false, 0},
      {T312Role::kBackplane, 0xC001C000, 0, false, 0},
      {T312Role::kCx4, 0x2100, 0, false, 0},
      {T312Role::kCopper, 0x2000, 0, true, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.role));
    hwxsim::Machine machine;
    hwxsim::T312Config config;
    config.role = row.role;
    // The QSFP row gets a module too although its expected pins are 0, which shows that a module
    // in that role's cage does not raise the module-present pin.
    if (row.sdp != 0 || row.role == T312Role::kQsfp) config.modules[0] = hwxsim::SfpModuleConfig{};
    hwxsim::Card& card = hwxsim::AddT312Card(machine, "nic0", {0, 3, 0, 0}, config);
    auto& model = card.model<hwxsim::T312Model>();
    EXPECT_EQ(model.registers(1).Peek(kAutoc), row.autoc);
    EXPECT_EQ(model.registers(1).Peek(kAutoc2), row.autoc2);
    EXPECT_EQ(model.phy(1) != nullptr, row.phy);
    EXPECT_EQ(model.HandleRead(*card.function(0), 0, kSdp, 4), row.sdp);
  }
}

TEST(T312RoleTest, ModulesOnlyFitTheRolesCages) {
  const struct {
    T312Role role;
    // The QSFP role takes a module in cage 0, as the role table above does, but not in cage 1. The
    // other two roles have no cage at all.
    size_t cage;
  } cases[] = {{T312Role::kBackplane, 0}, {T312Role::kCopper, 1}, {T312Role::kQsfp, 1}};
  for (const auto& misfit : cases) {
    hwxsim::T312Config config;
    config.role = misfit.role;
    config.modules[misfit.cage] = hwxsim::SfpModuleConfig{};
    EXPECT_THROW(hwxsim::T312Model model(config), std::invalid_argument) << misfit.cage;
  }
}

TEST_F(T312Test, ManageabilityRegistersMeanNoFirmwareUnlessSetAndSoftwareCannotChangeThem) {
  hwxsim::T312Config config;
  config.manageability = {.fwsm = kFwsmPassThrough,
                          .functionControl = 0x20000000,
                          .manc = kMancReceiveManageability,
                          .mmngc = kMngVeto};
  const struct {
    uint64_t offset;
    uint32_t value;
  } registers[] = {{kFwsm, kFwsmPassThrough},
                   {kFunctionControl, 0x20000000},
                   {kManc, kMancReceiveManageability},
                   {kMmngc, kMngVeto}};
  // A model with a default configuration stands for a card without management firmware, and all
  // four registers read 0 there.
  hwxsim::T312Model bare;
  for (const auto& entry : registers) EXPECT_EQ(bare.registers(0).Peek(entry.offset), 0u);
  Build(config);
  for (const auto& entry : registers) {
    SCOPED_TRACE(entry.offset);
    for (uint8_t number = 0; number < kPorts; ++number) {
      // Writing the complement tries to flip all 32 bits, so a single writable bit would show up
      // in the read that follows.
      port(number).Write(entry.offset, ~entry.value);
      EXPECT_EQ(port(number).Read(entry.offset), entry.value);
    }
  }
}

// Flow control sets each class's high threshold from its buffer size.
TEST_F(T312ResetTest, ReceivePacketBuffersStartWholeInClassZeroAndResetSo) {
  // The size registers lie 4 bytes apart, one for each traffic class, so class 1 is at
  // kRxPacketBufferSize + 4.
  const auto size = [this](int tc) { return port(0).Read(kRxPacketBufferSize + 4 * tc); };
  EXPECT_EQ(size(0), kRxPacketBuffer);
  for (int tc = 1; tc < kTrafficClasses; ++tc) EXPECT_EQ(size(tc), 0u) << tc;
  // The buffer is split between classes 0 and 1 first. The device reset then has to do two things:
  // give class 0 the whole buffer again and empty class 1.
  port(0).Write(kRxPacketBufferSize, 0x40000);
  port(0).Write(kRxPacketBufferSize + 4, 0x40000);
  ASSERT_TRUE(Reset(port(0), kDeviceControlReset));
  EXPECT_EQ(size(0), kRxPacketBuffer);
  EXPECT_EQ(size(1), 0u);
}

// The family's analog access: write (register << 8) | value; read by writing
// (register << 8) | 0x10000 and taking the low byte 10 us later. Register 1
// pages the others.
class T312AnalogTest : public T312Test {
 protected:
  void WriteAnalog(uint8_t number, uint8_t value) {
    // The register number goes in bits 8-15 and the value in the low byte, so writing 0x11 to
    // register 0x20 sends 0x2011.
    port(0).Write(kAnalogControl, uint32_t{number} << 8 | value);
    port(0).Flush();
    port(0).Wait(10);
  }
  uint8_t ReadAnalog(uint8_t number) {
    // For register 0x20 this sends 0x12000. The read flag asks the core for the value and leaves
    // the register itself unchanged.
    port(0).Write(kAnalogControl, uint32_t{number} << 8 | kAnalogRead);
    port(0).Flush();
    port(0).Wait(10);
    // The cast keeps the low byte, which holds the value, and drops whatever the control register
    // has above it.
    return static_cast<uint8_t>(port(0).Read(kAnalogControl));
  }
};

TEST_F(T312AnalogTest, RegistersKeepTheirValuesPerPage) {
  Build();
  WriteAnalog(0x20, 0x11);
  // Register 0x20 is written on page 0 and again on page 3. Going back to page 0 must bring back
  // 0x11, so the two values live in separate places. The page register itself reads back 3 while
  // page 3 is selected.
  WriteAnalog(kAnalogPage, 3);
  WriteAnalog(0x20, 0x33);
  EXPECT_EQ(ReadAnalog(0x20), 0x33);
  EXPECT_EQ(ReadAnalog(kAnalogPage), 3);
  EXPECT_EQ(ReadAnalog(0x21), 0) << "unwritten";
  WriteAnalog(kAnalogPage, 0);
  EXPECT_EQ(ReadAnalog(0x20), 0x11);
  // Port 1 was never written, so its control register must still be 0 after all the traffic on
  // port 0.
  EXPECT_EQ(model_->registers(1).Peek(kAnalogControl), 0u) << "each port has its own core";
}

}  // namespace
