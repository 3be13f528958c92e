// PCI Express capabilities, bridges and slot power.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "hwxsim/bridge.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/pciexpress.h"
#include "simtest.h"

namespace {

using namespace hwxsim::pciexpress;

// The register constants are offsets inside the capability, so accesses below add this base.
constexpr size_t kCapability = hwxsim::BridgeModel::kCapabilityOffset;

// A hot-plug slot with a power controller and indicators below the port at
// 0000:00:1c.0 (buses 4-5); in it a two-function card on bus 4 and, on bus
// 5, one more card; and a card on bus 6 that is not behind the port.
class SlotTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  // The simulated machine is the first base class, so it exists before this body adds to it. Buses
  // 4 and 5 fall in the range from secondaryBus to subordinateBus, bus 6 does not. Giving the card
  // functions 0 and 1 is what makes it multi-function.
  SlotTest() {
    port_ = &hwxsim::AddBridge(
        machine_, "port", simtest::Address(0, 0x1C, 0),
        {.vendor = 0x1F3A,
         .device = 0x0B01,
         .secondaryBus = 4,
         .subordinateBus = 5,
         .slotCapabilities = kHotPlugCapable | kPowerController | kPowerIndicator});
    card_ = &machine_.AddCard("card", simtest::Address(4, 0, 0),
                              std::make_unique<hwxsim::GenericModel>(),
                              {simtest::NicFunction(0), simtest::NicFunction(1)});
    below_ = &machine_.AddCard("below", simtest::Address(5, 0, 0),
                               std::make_unique<hwxsim::GenericModel>(), {simtest::NicFunction(0)});
    beside_ =
        &machine_.AddCard("beside", simtest::Address(6, 0, 0),
                          std::make_unique<hwxsim::GenericModel>(), {simtest::NicFunction(0)});
  }

  hwxsim::PciFunction& Port() { return *port_->function(0); }
  hwxsim::BridgeModel& PortModel() { return port_->model<hwxsim::BridgeModel>(); }
  uint32_t SlotControlRead() { return Port().ConfigRead(kCapability + kSlotControl, 2); }
  // Goes through ConfigWrite, so the register's access rules apply and the model can react by
  // switching power. Tests that have to plant a read-only or status bit use config().Set instead.
  void WriteSlotControl(uint32_t control) {
    Port().ConfigWrite(kCapability + kSlotControl, 2, control);
  }

  // Set from the references that AddBridge and AddCard return; the fixture never deletes them.
  hwxsim::Card* port_ = nullptr;
  hwxsim::Card* card_ = nullptr;
  hwxsim::Card* below_ = nullptr;
  hwxsim::Card* beside_ = nullptr;
};

TEST_F(SlotTest, TheBridgeHasATypeOneHeaderAndTheSlotRegisters) {
  const hwxsim::PciAddress port = simtest::Address(0, 0x1C, 0);
  // The revision is the low byte of this dword, so the shift leaves the three class code bytes.
  EXPECT_EQ(machine_.ConfigRead(port, 0x08, 4) >> 8, 0x060400u);
  EXPECT_EQ(machine_.ConfigRead(port, 0x0E, 1), 0x01u);
  // From the low byte up: primary bus 0, secondary bus 4, subordinate bus 5. The mask drops the
  // fourth byte, which is not a bus number.
  EXPECT_EQ(machine_.ConfigRead(port, 0x18, 4) & 0xFFFFFF, 0x050400u);
  EXPECT_EQ(machine_.ConfigRead(port, 0x34, 1), kCapability);
  EXPECT_EQ(machine_.ConfigRead(port, kCapability, 1), kCapabilityId);
  // 0x0162 is version 2 in bits 0-3, port type 6 in bits 4-7 and the slot implemented flag 0x0100.
  EXPECT_EQ(machine_.ConfigRead(port, kCapability + kCapabilities, 2), 0x0162u)
      << "version 2, downstream port, slot implemented";
  EXPECT_EQ(machine_.ConfigRead(port, kCapability + kSlotCapabilities, 4),
            kHotPlugCapable | kPowerController | kPowerIndicator);
  EXPECT_EQ(machine_.ConfigRead(port, kCapability + kSlotStatus, 2), kPresenceDetectState);
}

TEST_F(SlotTest, SlotControlTakesOnlyTheBitsOfWhatTheSlotHas) {
  // With all ones written, what reads back is exactly the set of bits the slot keeps. 0x183F
  // leaves out bits 6 and 7, the attention indicator control, because the fixture's
  // slotCapabilities do not name that indicator.
  WriteSlotControl(0xFFFF);
  EXPECT_EQ(SlotControlRead(), 0x183Fu | kPowerIndicatorControl | kPowerControllerOff)
      << "no attention indicator";
  // The presence detect state is the slot's; the change bits clear by 1.
  Port().config().Set(kCapability + kSlotStatus, 2, kPresenceDetectState | 0x0008);
  // The ones clear the planted 0x0008 but not the presence bit, which software can't change.
  Port().ConfigWrite(kCapability + kSlotStatus, 2, 0xFFFF);
  EXPECT_EQ(Port().ConfigRead(kCapability + kSlotStatus, 2), kPresenceDetectState);
}

TEST_F(SlotTest, PowerOffSilencesTheCardsBehindThePortAndPowerOnResetsThem) {
  hwxsim::PciFunction& function0 = *card_->function(0);
  // Gives two registers values that differ from those expected after the reset, so the checks at
  // the end can tell a reset from mere silence.
  function0.ConfigWrite(0x3C, 1, 0x0B);
  function0.ConfigWrite(0x04, 2, 0x0007);

  WriteSlotControl(kPowerControllerOff);
  EXPECT_FALSE(PortModel().slotPowered());
  // A function without power reads as all ones. Function 1 and the card on bus 5 are read to show
  // that the whole card and the whole bus range go silent, not just the first function.
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(4, 0, 1), 0x00, 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(5, 0, 0), 0x00, 4), 0xFFFFFFFFu);
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(6, 0, 0), 0x00, 4), 0x73121F3Au)
      << "not behind the port";
  // A write to a silent function is logged as failed. Its 0x05 must not be stored either: the
  // register reads 0x00 once power is back.
  function0.ConfigWrite(0x3C, 1, 0x05);
  EXPECT_TRUE(machine_.log().Select("config-write", "card").back().failed);
  EXPECT_TRUE(machine_.files().Exists("/sys/bus/pci/devices/0000:04:00.0/config"))
      << "the OS was not told";

  // The control bit means off when set, so writing zero switches power on.
  WriteSlotControl(0);
  EXPECT_TRUE(PortModel().slotPowered());
  EXPECT_EQ(function0.ConfigRead(0x00, 4), 0x73121F3Au);
  EXPECT_EQ(function0.ConfigRead(0x3C, 1), 0x00u) << "reset";
  EXPECT_EQ(function0.ConfigRead(0x04, 2), 0x0006u) << "reset";
  // The multi-function flag comes from the card's make-up, not from software, so a reset has to
  // keep it.
  EXPECT_EQ(function0.ConfigRead(0x0E, 1), 0x80u) << "still multi-function";

  // The log holds one entry per change, 0 for off and 1 for on. Exactly two entries also means
  // that setting up the port logged none.
  std::vector<uint64_t> power;
  for (const hwxsim::Operation& change : machine_.log().Select("slot-power", "port"))
    power.push_back(change.value);
  EXPECT_THAT(power, ::testing::ElementsAre(0u, 1u));
}

// Both values have the power controller bit clear, as it already was. Power must follow that bit
// alone, so an indicator change must not log a switch, which would also mean a needless reset of
// the cards.
TEST_F(SlotTest, OtherSlotControlWritesLeavePowerAlone) {
  WriteSlotControl(kPowerIndicatorBlink);
  WriteSlotControl(kPowerIndicatorOff);
  EXPECT_TRUE(PortModel().slotPowered());
  EXPECT_TRUE(machine_.log().Select("slot-power").empty());
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(4, 0, 0), 0x00, 4), 0x73121F3Au);
}

TEST_F(SlotTest, AStuckPowerControllerKeepsPowerAndItsControlBit) {
  PortModel().SetPowerControllerStuck(true);
  WriteSlotControl(kPowerControllerOff);
  EXPECT_TRUE(PortModel().slotPowered());
  // The bit stays clear too, so software that reads slot control back can see that power was not
  // switched off.
  EXPECT_EQ(SlotControlRead() & kPowerControllerOff, 0u);
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(4, 0, 0), 0x00, 4), 0x73121F3Au);
}

TEST_F(SlotTest, APortWithoutPowerControllerCannotSwitchPower) {
  // This port covers bus 6, where the fixture's third card sits, so a wrongly obeyed power-off
  // would show as all ones in the last read. cardPresent only decides the presence bit in slot
  // status; the card on bus 6 answers regardless.
  hwxsim::Card& plain = hwxsim::AddBridge(machine_, "plain", simtest::Address(0, 0x1D, 0),
                                          {.vendor = 0x1F3A,
                                           .device = 0x0B01,
                                           .secondaryBus = 6,
                                           .subordinateBus = 6,
                                           .slotCapabilities = kHotPlugCapable,
                                           .cardPresent = false});
  hwxsim::PciFunction& port = *plain.function(0);
  EXPECT_EQ(port.ConfigRead(kCapability + kSlotStatus, 2), 0u) << "an empty slot";
  port.ConfigWrite(kCapability + kSlotControl, 2, kPowerControllerOff);
  EXPECT_EQ(port.ConfigRead(kCapability + kSlotControl, 2), 0u);
  EXPECT_EQ(machine_.ConfigRead(simtest::Address(6, 0, 0), 0x00, 4), 0x73121F3Au);
}

TEST_F(SlotTest, TheCapabilityBuilderSetsItsRegistersAndAccessRules) {
  hwxsim::PciFunction& function = *beside_->function(0);
  hwxsim::PciExpressCapability express;
  express.deviceCapabilities = 0x00000001;
  express.deviceControl = 1 << kMaxPayloadShift;
  // In both link registers the low four bits are the speed code, here 2, and the width starts at
  // bit 4, here 8 lanes.
  express.linkCapabilities = 0x00000082;
  express.linkStatus = 0x0082;
  const uint8_t at = hwxsim::AddPciExpressCapability(function, express, 0xA0);
  EXPECT_EQ(at, 0xA0);
  EXPECT_EQ(function.ConfigRead(at + kCapabilities, 2), 0x0002u) << "an endpoint without slot";
  EXPECT_EQ(function.ConfigRead(at + kDeviceCapabilities, 4), 0x00000001u);
  EXPECT_EQ(function.ConfigRead(at + kLinkCapabilities, 4), 0x00000082u);
  EXPECT_EQ(function.ConfigRead(at + kLinkStatus, 2), 0x0082u);

  // Four bytes span two registers: 0x0040 goes to device control and 0x000F to device status,
  // where ones clear error bits.
  function.ConfigWrite(at + kDeviceControl, 4, 0x000F0040);
  EXPECT_EQ(function.ConfigRead(at + kDeviceControl, 2), 0x0040u);
  function.config().Set(at + kDeviceStatus, 2, 0x0025);
  // 0x0025 loses the error bits 0x0005 that the write covers; 0x0020 lies outside 0x000F and
  // stays.
  function.ConfigWrite(at + kDeviceStatus, 2, 0x000F);
  EXPECT_EQ(function.ConfigRead(at + kDeviceStatus, 2), 0x0020u) << "error bits clear by 1";
  function.ConfigWrite(at + kSlotControl, 2, 0xFFFF);
  EXPECT_EQ(function.ConfigRead(at + kSlotControl, 2), 0u) << "no slot";
}

}  // namespace
