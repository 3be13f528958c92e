// Bridges and slots: the bridge above a device, Max Payload Size alignment,
// the walk up to the hot-plug slot, slot power with the configuration stored
// and written back, the power indicator and presence detection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "pcietest.h"
#include "pciexp_i.h"

namespace {

using pcietest::Location;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace hwxsim::pciexpress;

// The three abilities the tests rely on: the walk up stops at a hot-plug capable slot, switching
// power needs the controller, and flashing needs the indicator.
constexpr UINT32 kHotPlugSlot = kHotPlugCapable | kPowerController | kPowerIndicator;

// The machine:
//   00:1c.0 port, hot-plug slot with power controller and power indicator
//     04:00.0-3 a four-function card
//   00:1d.0 port, hot-plug slot with power controller
//     05:00.0 bridge without a slot
//       06:00.0 a card
//   00:1e.0 port, slot that is not hot-plug capable
//     07:00.0 a card
//   00:1f.0 port, empty hot-plug slot (bus 8)
class PcieSlotTest : public pcietest::PcieMachineTest {
 protected:
  // Bus numbers tie the tree together: a card hangs below the port whose secondary bus equals the
  // card's bus. The log is cleared last, so tests see just the operations they cause themselves.
  PcieSlotTest() {
    slot_ = &AddPort("slot", 0x1C, 4, 4, kHotPlugSlot);
    card_ = &AddCard("card", 4, 0, 4);
    upper_ = &AddPort("upper", 0x1D, 5, 6, kHotPlugCapable | kPowerController);
    lower_ = &hwxsim::AddBridge(machine_, "lower", pcietest::Address(5, 0, 0),
                                {.vendor = pcietest::kPortVendor,
                                 .device = 0x0B02,
                                 .secondaryBus = 6,
                                 .subordinateBus = 6});
    deep_ = &AddCard("deep", 6, 0, 1);
    // An attention button makes the slot capabilities non-zero without making the slot hot-plug
    // capable, and it brings neither a power controller nor an indicator.
    AddPort("fixed", 0x1E, 7, 7, kAttentionButton);
    AddCard("fixedcard", 7, 0, 1);
    AddPort("empty", 0x1F, 8, 8, kHotPlugSlot, false);
    machine_.log().Clear();
  }

  hwxsim::BridgeModel& SlotModel() { return slot_->model<hwxsim::BridgeModel>(); }
  // Reads the simulated port's register directly, past the library, so a check does not depend on
  // the code under test. The offset counts from the start of the capability.
  UINT32 SlotRegister(hwxsim::Card& port, size_t offset, unsigned width) {
    return port.function(0)->config().Read(hwxsim::BridgeModel::kCapabilityOffset + offset, width);
  }
  // The slot's power changes, 1 for on and 0 for off.
  std::vector<uint64_t> PowerChanges() {
    std::vector<uint64_t> changes;
    for (const hwxsim::Operation& change : machine_.log().Select("slot-power"))
      changes.push_back(change.value);
    return changes;
  }
  // Writable registers of the card's functions that a reset brings back to
  // 0: the interrupt line and the cache line size.
  void ChangeCard() {
    for (UINT32 function = 0; function < 4; ++function) {
      ASSERT_EQ(HwxWritePciExConfig8(Location(4, 0, function), 0x3C, 0x10 + function),
                HWX_STATUS_SUCCESS);
      ASSERT_EQ(HwxWritePciExConfig8(Location(4, 0, function), 0x0C, 0x08), HWX_STATUS_SUCCESS);
    }
  }
  std::vector<UINT32> CardRegisters() {
    std::vector<UINT32> values;
    // Packs both registers into one value, the cache line size above the interrupt line: function
    // 1 gives 0x0811 after ChangeCard and 0 after a reset.
    for (const auto& function : card_->functions())
      values.push_back(function->config().Read(0x3C, 1) | function->config().Read(0x0C, 1) << 8);
    return values;
  }
  std::vector<UINT32> SavedBuses() {
    std::vector<UINT32> buses;
    // Global_SavedDeviceLocationMaxIndex is used as a count, one past the last saved location, so
    // 0 means that nothing is saved.
    for (UINT32 index = 0; index < Global_SavedDeviceLocationMaxIndex; ++index)
      buses.push_back(Global_SavedDeviceLocations[index].Pci.Bus);
    return buses;
  }

  hwxsim::Card* slot_ = nullptr;
  hwxsim::Card* card_ = nullptr;
  hwxsim::Card* upper_ = nullptr;
  hwxsim::Card* lower_ = nullptr;
  hwxsim::Card* deep_ = nullptr;
};

// The bridge is matched by its secondary bus, not by the range behind it. Port 0x1D covers buses 5
// to 6, yet the parent of 06:00.0 is the bridge at 05:00.0. Bus 9 lies behind no port and bus 0
// has no bridge above it, so both fail.
TEST_F(PcieSlotTest, TheParentBridgeIsThePciExpressBridgeOfTheDevicesBus) {
  const struct {
    HWX_DEVICE_LOCATION device;
    HWX_STATUS status;
    UINT32 bridgeBus;
    UINT32 bridgeDevice;
  } cases[] = {
      {Location(4, 0, 3), HWX_STATUS_SUCCESS, 0, 0x1C},
      {Location(6, 0, 0), HWX_STATUS_SUCCESS, 5, 0},
      {Location(5, 0, 0), HWX_STATUS_SUCCESS, 0, 0x1D},
      {Location(9, 0, 0), HWX_STATUS_INVALID_PCI_SLOT, 0, 0},
      {Location(0, 0x1C, 0), HWX_STATUS_INVALID_PCI_SLOT, 0, 0},
  };
  for (const auto& c : cases) {
    // Zeroed for each case, so the two failing rows also check that bus and device still read 0
    // after an error.
    HWX_DEVICE_LOCATION bridge{};
    EXPECT_EQ(HwxGetPciExpParentBridge(&c.device, &bridge), c.status);
    EXPECT_EQ(bridge.Pci.Bus, c.bridgeBus);
    EXPECT_EQ(bridge.Pci.Device, c.bridgeDevice);
  }
  EXPECT_EQ(HwxGetPciExpParentBridge(&cases[0].device, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(PcieSlotTest, TheSlotBridgeIsFoundByItsTypeOneHeader) {
  HWX_DEVICE_LOCATION bridge;
  // The fill pattern shows which bytes the call writes: bus 0x00 and device 0x1C replace it, while
  // the next two bytes keep 0x5A.
  std::memset(&bridge, 0x5A, sizeof bridge);
  const HWX_DEVICE_LOCATION device = Location(4, 0, 1);
  EXPECT_EQ(HwxFindVirtualBridgeAssociatedWithTheSlot(&device, &bridge), HWX_STATUS_SUCCESS);
  UINT8 bytes[4];
  std::memcpy(bytes, &bridge, sizeof bytes);
  EXPECT_THAT(bytes, ElementsAre(0x00, 0x1C, 0x5A, 0x5A)) << "two bytes written";

  const HWX_DEVICE_LOCATION nowhere = Location(9, 0, 0);
  // This search reports a missing bridge with a status of its own, not the
  // HWX_STATUS_INVALID_PCI_SLOT that HwxGetPciExpParentBridge returns for the same bus.
  EXPECT_EQ(HwxFindVirtualBridgeAssociatedWithTheSlot(&nowhere, &bridge),
            HWX_STATUS_NOT_A_VALID_PCI_SLOT);
  EXPECT_THAT(PciMessages(), HasSubstr("Bridge was not found\n"));

  UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES] = {};
  UINT32 slot = 0;
  UINT32 offset = 0;
  EXPECT_EQ(HwxGetPciExpCapRegSetOfVBridge(&device, FALSE, block, &slot, &offset),
            HWX_STATUS_SUCCESS);
  // The slot number holds the same two bytes as the location above, read as a little-endian value:
  // bus 0x00 in the low byte and device 0x1C in the next.
  EXPECT_EQ(slot, 0x1C00u);
  EXPECT_EQ(offset, hwxsim::BridgeModel::kCapabilityOffset);
  UINT32 slotCapabilities = 0;
  std::memcpy(&slotCapabilities, block + HWX_PCIEXP_SLOT_CAPABILITIES, 4);
  EXPECT_EQ(slotCapabilities, kHotPlugSlot);

  // A device that is off answers nothing: only skipCheck reaches its slot.
  card_->SetPowered(false);
  EXPECT_EQ(HwxGetPciExpCapRegSetOfVBridge(&device, FALSE, block, nullptr, nullptr),
            HWX_STATUS_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_THAT(PciMessages(), HasSubstr("Adapter at 4.0.1 not PCI Express Capable\n"));
  // With skipCheck the capability is read from the port, which still answers while the card is
  // off. The slot and offset outputs are optional and may be null.
  EXPECT_EQ(HwxGetPciExpCapRegSetOfVBridge(&device, TRUE, block, nullptr, nullptr),
            HWX_STATUS_SUCCESS);
}

TEST_F(PcieSlotTest, MaxPayloadSizeIsAlignedToTheLowerSide) {
  // The values are Max Payload Size fields, not byte counts. In the second case the bridge drops
  // from 2 to 1, its register going from 0x0040 to 0x0020, and the device is left alone.
  const struct {
    uint16_t bridge;
    uint16_t device;
    bool bridgeWritten;
    bool deviceWritten;
    uint16_t aligned;
  } cases[] = {{0, 1, false, true, 0}, {2, 1, true, false, 1}, {1, 1, false, false, 1}};
  constexpr size_t kDeviceControl = pcietest::kExpressCapability + 0x08;
  for (uint8_t index = 0; index < std::size(cases); ++index) {
    const auto& c = cases[index];
    const std::string name = std::to_string(index);
    const uint8_t bus = static_cast<uint8_t>(0x20 + index);
    // Devices from 0x10 and buses from 0x20 keep these pairs clear of the fixture's ports at 0x1C
    // to 0x1F and its buses 4 to 8.
    hwxsim::Card& port = AddPort("port" + name, 0x10 + index, bus, bus, 0, true, c.bridge);
    hwxsim::Card& nic = AddCard("nic" + name, bus, 0, 1, c.device);
    // Status bits beside Device Control are written back as they were read.
    nic.function(0)->config().Set(kDeviceControl, 2, c.device << 5 | 0x0010);
    // Cleared in each round after the setup, so the write checks below count just what the
    // initialization does.
    machine_.log().Clear();

    const HWX_DEVICE_LOCATION device = Location(bus, 0, 0);
    EXPECT_EQ(_HwxInitializePciExConfig(&device), HWX_STATUS_SUCCESS);
    EXPECT_EQ(port.function(0)->config().Read(hwxsim::BridgeModel::kCapabilityOffset + 0x08, 2),
              c.aligned << 5u);
    // Just the payload field may change. In the first case the device's register goes from 0x0030
    // to 0x0010, keeping the bit set beside the field.
    EXPECT_EQ(nic.function(0)->config().Read(kDeviceControl, 2), c.aligned << 5u | 0x0010);
    // A side that already holds the lower value must not be written at all, not even with an
    // unchanged value.
    EXPECT_EQ(!ConfigWrites("port" + name).empty(), c.bridgeWritten) << index;
    EXPECT_EQ(!ConfigWrites("nic" + name).empty(), c.deviceWritten) << index;
  }
  EXPECT_THAT(PciMessages(), HasSubstr("PCIe Init: MAX Payload misalignment found (Bridge: 0x0, "
                                       "NIC: 0x1). Align to lower value.\n"));

  const HWX_DEVICE_LOCATION orphan = Location(9, 0, 0);
  EXPECT_EQ(_HwxInitializePciExConfig(&orphan), HWX_STATUS_INVALID_PCI_SLOT);
}

TEST_F(PcieSlotTest, TheWalkUpStopsAtTheFirstHotPlugSlotAndSavesWhatItPasses) {
  HWX_DEVICE_LOCATION bridge{};
  UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES] = {};
  UINT32 offset = 0;
  const HWX_DEVICE_LOCATION deep = Location(6, 0, 0);
  // The last argument decides whether the walk saves what it passes. With FALSE the same port is
  // found, but the list of saved locations stays empty.
  EXPECT_EQ(FindHotPlugDevice(&deep, &bridge, block, &offset, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bridge.Pci.Device, 0x1Du);
  EXPECT_EQ(offset, hwxsim::BridgeModel::kCapabilityOffset);
  EXPECT_TRUE(SavedBuses().empty());

  EXPECT_EQ(FindHotPlugDevice(&deep, &bridge, block, &offset, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bridge.Pci.Device, 0x1Du);
  // The bridge at 05:00.0 has no slot, so the walk saves it and goes on. The port at 0x1D ends the
  // walk and is not saved itself, which is why the third store entry stays unused.
  EXPECT_THAT(SavedBuses(), ElementsAre(6, 5)) << "the device, then the lower bridge";
  EXPECT_EQ(Global_PciExpConfigStore[0].Location.Pci.Bus, 6u);
  EXPECT_EQ(Global_PciExpConfigStore[1].Location.Pci.Bus, 5u);
  EXPECT_EQ(Global_PciExpConfigStore[2].InUse, 0u);

  // A slot that is not hot-plug capable leads on to bus 0, where the walk
  // fails and forgets what it saved.
  const HWX_DEVICE_LOCATION fixed = Location(7, 0, 0);
  EXPECT_EQ(FindHotPlugDevice(&fixed, &bridge, block, &offset, TRUE), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_TRUE(SavedBuses().empty());
}

TEST_F(PcieSlotTest, PowerOffWithSaveAndPowerOnWithRestoreRoundTripAFourFunctionCard) {
  ChangeCard();
  const std::vector<UINT32> changed = CardRegisters();
  // The interrupt is enabled beforehand so that the check after the power-off can show that it was
  // switched off.
  slot_->function(0)->config().Set(hwxsim::BridgeModel::kCapabilityOffset + kSlotControl, 2,
                                   kHotPlugInterruptEnable);
  // The simulated clock counts nanoseconds, so the 2,700 ms expected at the end are written as
  // 2700 times 1000000.
  const UINT64 start = machine_.clock().Now();
  // Function 2 stands for the whole slot: the power-off stores all four functions although one is
  // named, and the power-on writes all four back.
  EXPECT_EQ(HwxPowerOffSlot(Location(4, 0, 2), TRUE), HWX_STATUS_SUCCESS);
  EXPECT_THAT(PowerChanges(), ElementsAre(0u));
  EXPECT_FALSE(SlotModel().slotPowered());
  EXPECT_EQ(SlotRegister(*slot_, kSlotControl, 2) & kHotPlugInterruptEnable, 0u)
      << "the OS is not told";
  UINT32 ids = 0;
  EXPECT_EQ(HwxReadPciExConfig32(Location(4, 0, 0), 0, &ids), HWX_STATUS_SUCCESS);
  // A card without power reads as all ones, yet the read itself reports success, so a caller has
  // to look at the value to notice that the device is gone.
  EXPECT_EQ(ids, 0xFFFFFFFFu);
  // One location is saved for the device, not one per function; the copies of the four functions
  // are in the store.
  EXPECT_THAT(SavedBuses(), ElementsAre(4));

  EXPECT_EQ(HwxPowerOnSlot(Location(4, 0, 2), TRUE), HWX_STATUS_SUCCESS);
  EXPECT_THAT(PowerChanges(), ElementsAre(0u, 1u));
  // The power cycle reset these registers to 0, so equality with the earlier values can come just
  // from the restore, which also empties the list of saved locations.
  EXPECT_EQ(CardRegisters(), changed);
  EXPECT_TRUE(SavedBuses().empty());
  // The hot-plug interrupt switch, the power-off, the power-on and the
  // restore each wait.
  EXPECT_GE(machine_.clock().Now() - start, UINT64{2700} * 1000000);
  EXPECT_THAT(PciMessages(), HasSubstr("power is on!!!!!\nWrote 1 to turn off power\n"));
  EXPECT_THAT(PciMessages(), HasSubstr("Wrote 0 to turn on power\npower is back and on\n"));
}

TEST_F(PcieSlotTest, PowerOnWithoutRestoreLeavesTheResetConfiguration) {
  ChangeCard();
  ASSERT_EQ(HwxPowerOffSlot(Location(4, 0, 0), TRUE), HWX_STATUS_SUCCESS);
  // Without restore the power returns, but neither the registers nor the saved list are touched,
  // so the stored copy remains usable.
  EXPECT_EQ(HwxPowerOnSlot(Location(4, 0, 0), FALSE), HWX_STATUS_SUCCESS);
  EXPECT_THAT(CardRegisters(), ElementsAre(0u, 0u, 0u, 0u));
  EXPECT_THAT(SavedBuses(), ElementsAre(4)) << "still there for a later restore";
}

TEST_F(PcieSlotTest, PowerThatCannotBeSwitchedIsReported) {
  // A hot-plug slot without a power controller.
  hwxsim::Card& fixed = *machine_.FindCard("fixed");
  // Replaces the attention button with hot-plug capability, so the walk now stops at this port and
  // the missing power controller is what makes the call fail.
  fixed.function(0)->config().Set(hwxsim::BridgeModel::kCapabilityOffset + kSlotCapabilities, 4,
                                  kHotPlugCapable);
  EXPECT_EQ(HwxPowerOffSlot(Location(7, 0, 0), FALSE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_THAT(PciMessages(), HasSubstr("The slot does not have Power controller present, cannot "
                                       "switch off power\n"));

  // A stuck controller leaves the power as it was whatever is written. The status equals that of a
  // missing controller, so the log message tells the two cases apart.
  SlotModel().SetPowerControllerStuck(true);
  EXPECT_EQ(HwxPowerOffSlot(Location(4, 0, 0), FALSE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_THAT(PciMessages(), HasSubstr("power is still on!!!!!\n"));
  SlotModel().SetPowerControllerStuck(false);

  // The slot must really be off before the controller sticks again; otherwise the power-on would
  // have no failure to report.
  ASSERT_EQ(HwxPowerOffSlot(Location(4, 0, 0), FALSE), HWX_STATUS_SUCCESS);
  SlotModel().SetPowerControllerStuck(true);
  EXPECT_EQ(HwxPowerOnSlot(Location(4, 0, 0), FALSE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_THAT(PciMessages(), HasSubstr("power is still off!!!!!\n"));

  EXPECT_EQ(HwxPowerOffSlot(Location(0, 0x1C, 0), TRUE), HWX_STATUS_INVALID_PCI_SLOT)
      << "nothing above bus 0";
}

TEST_F(PcieSlotTest, ARestoreWithoutAStoredCopyEndsThePowerOn) {
  ASSERT_EQ(HwxPowerOffSlot(Location(4, 0, 0), TRUE), HWX_STATUS_SUCCESS);
  // Drops the stored copies but keeps the saved location, so the power-on finds a device to
  // restore without any data for it.
  for (HWX_PCIEXP_CONFIG_STORE_ENTRY& entry : Global_PciExpConfigStore) entry.InUse = 0;
  machine_.log().Clear();
  // The restore's error becomes the result of the power-on, and nothing is written to the card.
  // The log shows the status as a signed decimal number.
  EXPECT_EQ(HwxPowerOnSlot(Location(4, 0, 0), TRUE), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(ConfigWrites("card").empty());
  EXPECT_THAT(PciMessages(), HasSubstr("Status from restore config space -932569087\n"));
}

TEST_F(PcieSlotTest, ThePowerIndicatorBlinksForTenSecondsAndGoesOff) {
  const UINT64 start = machine_.clock().Now();
  EXPECT_EQ(HwxFlashSlotLeds(Location(4, 0, 0)), HWX_STATUS_SUCCESS);
  EXPECT_GE(machine_.clock().Now() - start, UINT64{10} * 1000000000);
  std::vector<uint64_t> indicator;
  // Keeps the writes to Slot Control and masks out the other bits, leaving the sequence of
  // indicator states: one write to blink, then one to turn it off.
  for (const hwxsim::Operation& write : machine_.log().Select("config-write", "slot"))
    if (write.address == hwxsim::BridgeModel::kCapabilityOffset + kSlotControl)
      indicator.push_back(write.value & kPowerIndicatorControl);
  EXPECT_THAT(indicator, ElementsAre(kPowerIndicatorBlink, kPowerIndicatorOff));

  EXPECT_EQ(HwxFlashSlotLeds(Location(7, 0, 0)), HWX_STATUS_NOT_IMPLEMENTED) << "no indicator";
}

TEST_F(PcieSlotTest, PresenceAndHotPlugCapabilityAreTheSlots) {
  const HWX_DEVICE_LOCATION card = Location(4, 0, 0);
  const HWX_DEVICE_LOCATION emptySlot = Location(8, 0, 0);
  EXPECT_TRUE(HwxIsCardPresent(&card));
  // Bus 8 holds no device, so the answer has to come from the slot of the port above it. A null
  // location counts as no card.
  EXPECT_FALSE(HwxIsCardPresent(&emptySlot));
  EXPECT_FALSE(HwxIsCardPresent(nullptr));

  HWX_DEVICE_LOCATION bridge{};
  EXPECT_TRUE(HwxIsHotplugCapable(&card, &bridge));
  EXPECT_EQ(bridge.Pci.Device, 0x1Cu);
  // Behind a bridge without a slot: the walk reaches the top bridge.
  const HWX_DEVICE_LOCATION deep = Location(6, 0, 0);
  // FindHotPlugDevice finds the slot at 0x1D for this same device, but here the answer is false,
  // although the output still names that top port.
  EXPECT_FALSE(HwxIsHotplugCapable(&deep, &bridge));
  EXPECT_EQ(bridge.Pci.Bus, 0u);
  EXPECT_EQ(bridge.Pci.Device, 0x1Du);
  const HWX_DEVICE_LOCATION onBusZero = Location(0, 0x1C, 0);
  EXPECT_FALSE(HwxIsHotplugCapable(&onBusZero, nullptr));
}

TEST_F(PcieSlotTest, TheHotPlugInterruptIsSwitchedOff) {
  // The indicator bits are set as well, to check that switching off the interrupt preserves the
  // rest of the register.
  slot_->function(0)->config().Set(hwxsim::BridgeModel::kCapabilityOffset + kSlotControl, 2,
                                   kHotPlugInterruptEnable | kPowerIndicatorOn);
  const UINT64 start = machine_.clock().Now();
  // This call takes the location of the port itself, unlike the power functions, which take that
  // of a device behind the slot.
  EXPECT_EQ(HwxInitHotPlug(Location(0, 0x1C, 0)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(SlotRegister(*slot_, kSlotControl, 2), kPowerIndicatorOn);
  EXPECT_GE(machine_.clock().Now() - start, UINT64{500} * 1000000);
  EXPECT_EQ(HwxInitHotPlug(Location(9, 0, 0)), HWX_STATUS_INVALID_PCI_SLOT);
}

}  // namespace
