// Module 1's core on the simulated 10/100 controller: the device and branding
// tables as data, the family test, MAC types (with the PHY variants), the
// register window by memory and by ports, initialisation by its flags, flash
// detection and mapping with the expansion-ROM handling, release and the
// MDI access.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hwx/hwxmactypes.h"
#include "module1/module1.h"
#include "module1/pelo_devices.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_regs.h"
#include "pelotest.h"

namespace pelo_adapter_test {

using hwxsim::FastEthernetConfig;
using hwxsim::FastEthernetFlash;
using pelotest::PeloTest;

constexpr UINT16 kStandAlone = 0x0F10;
constexpr UINT16 kChipset = 0x0F45;  // generation 4
// A subsystem device ID, unlike the two constants above, which are PCI device IDs.
constexpr UINT16 kMiniPci = 0x0F85;
constexpr UINT32 kNvmFlags = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH;
// An initialisation flag given as a bare number. The expansion-ROM test shows its effect: a
// mini-PCI card gets its ROM enabled with it and not without it.
constexpr UINT32 kCommandRegister = 0x08000000;

TEST(PeloTables, TheDeviceTableHoldsTheFamilyByGeneration) {
  ASSERT_EQ(Global_PeloJshLookupTable.size(), 41u);
  std::map<UINT32, UINT32> perGeneration;
  std::set<UINT16> ids;
  for (const PELO_JSH_LOOKUP_TABLE_ENTRY& row : Global_PeloJshLookupTable) {
    EXPECT_EQ(row.VendorId, HWX_MAKER_VENDOR_ID);
    // Insertion fails for an ID that is already in the set, so a device listed twice is reported
    // with its number.
    EXPECT_TRUE(ids.insert(row.DeviceId).second) << std::hex << row.DeviceId;
    ++perGeneration[row.JshVersion];
  }
  // The counts add up to the 41 rows checked above, and no row has generation 1. A new device
  // needs its generation's count and the total changed together.
  const std::map<UINT32, UINT32> expected = {{0, 5}, {2, 2}, {3, 5}, {4, 6},
                                             {5, 8}, {6, 8}, {7, 7}};
  EXPECT_EQ(perGeneration, expected);
}

TEST(PeloTables, TheBrandingTableNamesEveryDeviceWithTheDefaultLast) {
  const auto& table = Global_Module1AdapterLookupTable;
  ASSERT_EQ(table.size(), 254u);
  std::set<std::tuple<UINT16, UINT16, UINT16, UINT16>> keys;
  std::set<UINT16> generic;
  // The last row is left out because it is the default: its vendor is 0xFFFF and it belongs to no
  // device of the family.
  for (size_t row = 0; row + 1 < table.size(); ++row) {
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& entry = table[row];
    EXPECT_EQ(entry.Vendor, HWX_MAKER_VENDOR_ID);
    // Ties the two tables together: a name for a device missing from the family table would fail
    // here.
    EXPECT_TRUE(_HwxPeloLookupDeviceIdInfo(entry.Device, nullptr)) << row;
    ASSERT_NE(entry.AdapterName, nullptr);
    EXPECT_GT(std::strlen(entry.AdapterName), 0u);
    EXPECT_TRUE(keys.insert({entry.Device, entry.SubVendor, entry.SubDevice, entry.Revision}).second)
        << row;
    if (entry.SubVendor == HWX_ANY_SUBSYSTEM_ID) {
      generic.insert(entry.Device);
    } else {
      // A generic row takes any subsystem, so a search from the top that stops at the first match
      // would never reach a variant placed below it. New variants therefore go above their
      // device's generic row.
      EXPECT_FALSE(generic.count(entry.Device)) << "a variant after its device's generic row";
    }
  }
  // One generic row for each of the 41 devices. As every row's device was found in the family
  // table, no device is left without a name.
  EXPECT_EQ(generic.size(), 41u);
  EXPECT_EQ(table.back().Vendor, 0xFFFF);
  EXPECT_EQ(table.back().SubVendor, HWX_ANY_SUBSYSTEM_ID);
}

TEST(PeloTables, TheFamilyTestTakesListedDevicesOfTheMakerWhateverTheirSubsystem) {
  struct Case {
    HWX_ADAPTER_VENDOR_INFO ids;
    BOOLEAN supported;
  };
  // Only vendor and device decide. The second and third rows carry other makers' subsystems and
  // are accepted, the fourth has another vendor with a listed device, and the last two have device
  // IDs that are not in the table.
  const std::vector<Case> cases = {
      {{HWX_MAKER_VENDOR_ID, kStandAlone, HWX_MAKER_VENDOR_ID, 0x0001, 8}, TRUE},
      {{HWX_MAKER_VENDOR_ID, kStandAlone, 0x0E11, 0xB0E1, 8}, TRUE},
      {{HWX_MAKER_VENDOR_ID, 0x0F76, 0x1234, 0x5678, 0}, TRUE},
      {{0x1B4B, kStandAlone, HWX_MAKER_VENDOR_ID, 0x0001, 8}, FALSE},
      {{HWX_MAKER_VENDOR_ID, 0x0F15, HWX_MAKER_VENDOR_ID, 0x0001, 8}, FALSE},
      {{HWX_MAKER_VENDOR_ID, 0x0F77, HWX_MAKER_VENDOR_ID, 0x0001, 8}, FALSE},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.ids.Vendor << "/" << test.ids.Device);
    EXPECT_EQ(_HwxIsSupportedDeviceModule1FromVendorInfo(&test.ids), test.supported);
  }
}

// Adds nothing to PeloTest; it gives the tests below their own suite name.
class PeloAdapter : public PeloTest {};

TEST_F(PeloAdapter, MacTypesComeFromThePciIdentityAndThePhyVariants) {
  struct Case {
    const char* name;
    FastEthernetConfig config;
    HWX_MAC_TYPE fromPci;
    HWX_MAC_TYPE type;  // the adapter's, after the PHY-variant probe
  };
  const FastEthernetConfig chipset{.device = kChipset};
  // Makes a chipset card that differs only in its PHY ID and in the flag for the PHY's bit 15, so
  // any change of type comes from the probe.
  const auto variant = [&](UINT32 phyId, bool flag) {
    FastEthernetConfig config = chipset;
    config.phyId = phyId;
    config.phyVariant = flag;
    return config;
  };
  // A stand-alone card's type is 0x10000 plus its revision: 0x0C gives 0x1000C and 8 gives
  // 0x10008. A chipset card is 0x10011 whatever its revision. The probe replaces that type only
  // when a listed PHY ID and bit 15 come together, as the last two rows show with one of them
  // missing each.
  const std::vector<Case> cases = {
      {"stand-alone rev 0x0C", {.device = kStandAlone, .revision = 0x0C}, 0x1000C, 0x1000C},
      {"stand-alone rev 8", {.device = 0x0F14, .revision = 8}, 0x10008, 0x10008},
      {"chipset rev 2", {.device = kChipset, .revision = 2}, 0x10011, 0x10011},
      {"chipset rev 0x0C", {.device = 0x0F20, .revision = 0x0C}, 0x10011, 0x10011},
      {"variant 0x00154061", variant(0x00154061, true), 0x10011, 0x1000E},
      {"variant 0x004DD061", variant(0x004DD061, true), 0x10011, 0x1000E},
      {"variant 0x031002A8", variant(0x031002A8, true), 0x10011, 0x1000E},
      {"variant 0x032002A8", variant(0x032002A8, true), 0x10011, 0x1000F},
      {"variant 0x033002A8", variant(0x033002A8, true), 0x10011, 0x10010},
      {"variant PHY without bit 15", variant(0x032002A8, false), 0x10011, 0x10011},
      {"bit 15 on another PHY", variant(hwxsim::kFastEthernetPhyId, true), 0x10011, 0x10011},
  };
  std::vector<FastEthernetConfig> configs;
  for (const Case& test : cases) configs.push_back(test.config);
  Build(configs);
  for (UINT32 card = 0; card < cases.size(); ++card) {
    SCOPED_TRACE(cases[card].name);
    HWX_MAC_TYPE fromPci = 0;
    const HWX_DEVICE_LOCATION location = Location(card);
    // This lookup needs just the card's location and runs before the card is opened. It cannot see
    // the PHY, so it still gives 0x10011 for the variants.
    ASSERT_EQ(_HwxGetMacTypeFromPciModule1(&location, &fromPci), HWX_STATUS_SUCCESS);
    EXPECT_EQ(fromPci, cases[card].fromPci);
    HWX_ADAPTER_HANDLE handle = Open(card, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxGetMacType(handle), cases[card].type);
  }
}

TEST_F(PeloAdapter, TheWindowTakesOffset31AndRefusesOffset32ByMemoryAndByPorts) {
  Build(FastEthernetConfig{});
  HWX_ADAPTER_HANDLE handle = Open(0, 0);
  ASSERT_NE(handle, nullptr);
  UINT8 byte = 0;
  UINT32 dword = 0;
  // Offset 31 is the last byte of the window and 32 the first address outside it. The port
  // accessors are called directly here and work while the adapter is still in memory mode.
  EXPECT_EQ(_HwxPeloReadMacRegister8(handle, 31, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPeloWriteMacRegister8(handle, 31, 0x5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPeloReadMacRegisterIo8(handle, 31, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPeloWriteMacRegisterIo8(handle, 31, 0x5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxPeloReadMacRegister8(handle, 32, &byte), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxPeloWriteMacRegister32(handle, 32, 0), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxPeloReadMacRegisterIo32(handle, 32, &dword), HWX_STATUS_INVALID_MAC_REGISTER);
  EXPECT_EQ(_HwxPeloWriteMacRegisterIo8(handle, 32, 0), HWX_STATUS_INVALID_MAC_REGISTER);
  // A missing result pointer and a missing handle have different answers, and neither call may
  // reach the card.
  EXPECT_EQ(_HwxPeloReadMacRegister32(handle, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxPeloReadMacRegister32(nullptr, 0, &dword), HWX_STATUS_INVALID_ADAPTER_HANDLE);

  // The memory path reaches the card; port mode puts the port accessors in
  // the register slots.
  ASSERT_EQ(HwxWriteMacRegister32(handle, PELO_SCB_GENERAL_POINTER, 0x12345678),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().registers().Peek(PELO_SCB_GENERAL_POINTER), 0x12345678u);
  ASSERT_EQ(HwxSetIoMode(handle, HWX_IO_MODE_PORT, HWX_IO_MODE_MEMORY), HWX_STATUS_SUCCESS);
  // A mode change swaps the function pointers in the adapter's table, so generic register calls
  // made later take the new path by themselves. Switching back must restore the memory accessor.
  EXPECT_EQ(handle->NdiFunctions.HwxFuncReadMacRegister32, &_HwxPeloReadMacRegisterIo32);
  ASSERT_EQ(HwxSetIoMode(handle, HWX_IO_MODE_MEMORY, HWX_IO_MODE_MEMORY), HWX_STATUS_SUCCESS);
  EXPECT_EQ(handle->NdiFunctions.HwxFuncReadMacRegister32, &_HwxPeloReadMacRegister32);
}

TEST_F(PeloAdapter, NvmFlagsDetectTheEepromAndMapAtMost64KBOfTheFlash) {
  // The first card's flash has 128 KB, twice what is mapped, so actual and usable size differ. The
  // second has a flash as well, but it is opened without flags.
  Build({FastEthernetConfig{.eepromWords = 256,
                            .flash = FastEthernetFlash{.bytes = 0x20000, .image = {0xAB}}},
         FastEthernetConfig{.flash = FastEthernetFlash{.bytes = 0x10000}}});
  HWX_ADAPTER_HANDLE nvm = Open(0, kNvmFlags);
  ASSERT_NE(nvm, nullptr);
  EXPECT_EQ(pelo(nvm).EepromSize, 256);
  const HWX_FLASH_INFORMATION& flash = nvm->FlashInfo;
  EXPECT_NE(flash.FlashAddress, 0u);
  EXPECT_EQ(flash.FlashId, 0xBFD5);
  EXPECT_EQ(flash.ActualFlashSize, 0x20000u);
  // Only the first 64 KB can be reached, so offset 0xFFFF is the last that can be read and 0x10000
  // is refused although the chip goes on.
  EXPECT_EQ(flash.UsableFlashSize, 0x10000u);
  UINT8 byte = 0;
  ASSERT_EQ(HwxReadFlash8(nvm, 0, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0xAB);
  EXPECT_EQ(HwxReadFlash8(nvm, 0x10000, &byte), HWX_STATUS_INVALID_PARAMETER) << "past the window";
  EXPECT_EQ(model(0).registers().Peek(PELO_FLASH_CONTROL) & PELO_FLASH_WRITE_MASK,
            PELO_FLASH_WRITE_DISABLE)
      << "the identification leaves writes disabled";

  // Without the flags nothing is detected: sizes and addresses stay 0 in spite of the flash on
  // this card. A zero here means not looked for, not absent.
  HWX_ADAPTER_HANDLE bare = Open(1, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(pelo(bare).EepromSize, 0);
  EXPECT_EQ(bare->FlashInfo.FlashAddress, 0u);
  EXPECT_EQ(bare->FlashInfo.MappedFlashAddress, nullptr);
  EXPECT_EQ(pelo(bare).CuControlQueueHead, nullptr);
  EXPECT_EQ(pelo(nvm).RuControlQueueHead, nullptr) << "no rings without the transmit flag";
  // The largest untagged Ethernet frame: 1514 bytes and the 4-byte checksum.
  EXPECT_EQ(nvm->MaxPacketSize, 1518u);
}

TEST_F(PeloAdapter, AMiniPciCardEnablesItsExpansionRomUntilRelease) {
  struct Case {
    const char* name;
    UINT16 subsystem;
    UINT32 flags;
    bool enabled;
  };
  // The ROM is enabled only when the subsystem is the mini-PCI one and the command-register flag
  // is given. Rows two and three each lack one of the two.
  const std::vector<Case> cases = {
      {"mini-PCI, command register", kMiniPci, kNvmFlags | kCommandRegister, true},
      {"mini-PCI without the command register", kMiniPci, kNvmFlags, false},
      {"another board", 0x0001, kNvmFlags | kCommandRegister, false},
  };
  std::vector<FastEthernetConfig> configs;
  for (const Case& test : cases)
    configs.push_back({.subsystemDevice = test.subsystem, .flash = FastEthernetFlash{}});
  Build(configs);
  constexpr size_t kRom = hwxsim::FastEthernetModel::kExpansionRom;
  for (UINT32 card = 0; card < cases.size(); ++card) {
    SCOPED_TRACE(cases[card].name);
    const UINT32 before = function(card).config().Read(kRom, 4);
    // Offset 0x18 is the flash's base address register. It is read before the card is opened
    // because the expected ROM value is built from it.
    const UINT32 flashBar = function(card).config().Read(0x18, 4);
    HWX_ADAPTER_HANDLE handle = Open(card, cases[card].flags);
    ASSERT_NE(handle, nullptr);
    // The enabled ROM register holds the flash's own address with bit 0 set, the enable bit of a
    // PCI expansion ROM. In the other cases it must not change at all.
    EXPECT_EQ(function(card).config().Read(kRom, 4), cases[card].enabled ? flashBar | 1 : before);
    EXPECT_NE(handle->FlashInfo.UsableFlashSize, 0u);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    // Release puts back the value saved before opening, so a card looks the same afterwards
    // whether or not its ROM was enabled.
    EXPECT_EQ(function(card).config().Read(kRom, 4), before);
  }
}

TEST_F(PeloAdapter, InLomModeAFlashNeedsAnExpansionRomBar) {
  // The 0x0800 in EEPROM word 3 is what puts these cards in LOM mode. Both are built alike, so the
  // ROM register cleared next is their only difference.
  const FastEthernetConfig lom{.eepromImage = {0, 0, 0, 0x0800}, .flash = FastEthernetFlash{}};
  Build({lom, lom});
  // Has to be done before the card is opened, because the flash is looked for during Open.
  function(1).config().Set(hwxsim::FastEthernetModel::kExpansionRom, 4, 0);
  HWX_ADAPTER_HANDLE withRom = Open(0, kNvmFlags);
  HWX_ADAPTER_HANDLE withoutRom = Open(1, kNvmFlags);
  ASSERT_NE(withRom, nullptr);
  ASSERT_NE(withoutRom, nullptr);
  EXPECT_NE(withRom->FlashInfo.FlashAddress, 0u);
  EXPECT_EQ(withoutRom->FlashInfo.FlashAddress, 0u);
  EXPECT_EQ(withoutRom->FlashInfo.MappedFlashAddress, nullptr);
  HWX_DEVICE device{};
  ASSERT_EQ(HwxGetDeviceInformation(Location(1), &device), HWX_STATUS_SUCCESS);
  // Open succeeded without a flash, so the missing chip does not stop initialisation. Called
  // directly, both steps name the reason, and mapping gives the same answer as detection.
  EXPECT_EQ(_HwxPeloDetectFlash(withoutRom, &device, Location(1)), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(_HwxPeloMapAndIdFlash(withoutRom), HWX_STATUS_NO_FLASH);
}

TEST_F(PeloAdapter, TheBrandingNameIsCutToTheBuffer) {
  Build(FastEthernetConfig{.device = kStandAlone, .subsystemDevice = 0x0002});
  const HWX_DEVICE_LOCATION location = Location();
  const std::string full = "Varek(R) Pelo 10/100 Desktop Adapter";
  CHAR buffer[64] = {};
  UINT32 length = sizeof(buffer);
  ASSERT_EQ(HwxGetDeviceBrandingStringModule1(&location, buffer, &length), HWX_STATUS_SUCCESS);
  EXPECT_EQ(buffer, full);
  EXPECT_EQ(length, full.size());
  // Room for 10 characters and the terminating zero. The cut name is still terminated, and the
  // length comes back as the full 36 characters without the zero, so a caller can tell how large a
  // buffer it needs.
  CHAR small[11] = {};
  length = sizeof(small);
  EXPECT_EQ(HwxGetDeviceBrandingStringModule1(&location, small, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(std::string(small), full.substr(0, 10));
  EXPECT_EQ(length, full.size());

  // No variant row has this subsystem, so the name comes from the device's generic row.
  HWX_ADAPTER_VENDOR_INFO other{HWX_MAKER_VENDOR_ID, 0x0F76, 0x1D5A, 0x0001, 0};
  length = sizeof(buffer);
  ASSERT_EQ(_HwxGetDeviceBrandingStringModule1FromVendorInfo(&other, buffer, &length),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(std::string(buffer), "Varek(R) Pelo J7 10/100 Network Connection") << "any board";
}

TEST_F(PeloAdapter, ThePhyIsReachedAtItsAddressAndAStuckMdiIsWaitedOutQuietly) {
  // The subsystem IDs 0x0E11 and 0xB0E1 make the second card the fiber adapter. Its PHY ID differs
  // in the last digit, so an answer from the wrong PHY would be noticed.
  Build({FastEthernetConfig{.phyId = 0x01F3B401},
         FastEthernetConfig{.subsystemVendor = 0x0E11, .subsystemDevice = 0xB0E1,
                            .phyId = 0x01F3B402}});
  HWX_ADAPTER_HANDLE copper = Open(0, 0);
  HWX_ADAPTER_HANDLE fiber = Open(1, 0);
  ASSERT_NE(copper, nullptr);
  ASSERT_NE(fiber, nullptr);
  UINT32 id = 0;
  ASSERT_EQ(HwxGetPhyId(copper, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x01F3B401u);
  ASSERT_EQ(HwxGetPhyId(fiber, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0x01F3B402u) << "the fiber adapter's PHY at address 0";
  EXPECT_EQ(HwxGetMediaType(fiber), HWX_MEDIA_TYPE_FIBER);
  HWX_SPEED_DUPLEX speeds{};
  ASSERT_EQ(HwxGetLinkCapabilities(fiber, &speeds), HWX_STATUS_SUCCESS);
  EXPECT_EQ(speeds, HWX_SPEED_DUPLEX_100_FULL);
  ASSERT_EQ(HwxGetLinkCapabilities(copper, &speeds), HWX_STATUS_SUCCESS);
  // The copper card has the four lowest capability bits set, while the fiber card offers the
  // single mode of 100 Mbit full duplex.
  EXPECT_EQ(static_cast<UINT32>(speeds), 15u);
  EXPECT_EQ(HwxPeloGetPhyId(copper, nullptr), HWX_STATUS_INVALID_PARAMETER);

  ASSERT_EQ(HwxWritePhyRegister16(copper, 4, 0x01E1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model(0).phy().Get(hwxsim::MdioDevice::kClause22, 4), 0x01E1);

  model(0).SetMdiNeverReady(true);
  const uint64_t before = machine_.clock().Now();
  UINT16 value = 0;
  // The read waits out all its polls, 100 times 20,000 ns or 2 ms of simulated time, and then
  // reports success. The status alone does not show that a value arrived.
  EXPECT_EQ(HwxReadPhyRegister16(copper, 2, &value), HWX_STATUS_SUCCESS);
  EXPECT_GE(machine_.clock().Now() - before, 100u * 20000u) << "100 polls 20 us apart";
}

TEST_F(PeloAdapter, TheMirraVariantIsItsDeviceOrTheRevisedOneOutsideTwoSubsystems) {
  struct Case {
    UINT16 device;
    UINT8 revision;
    UINT16 subsystem;
    BOOLEAN mirra;
  };
  // Device 0x0F12 qualifies even at revision 1. Device 0x0F13 needs revision 15 or later and a
  // subsystem other than 0x0F98 and 0x0F99, so 14 is just too early. Device 0x0F10 does not
  // qualify even at revision 15.
  const std::vector<Case> cases = {
      {0x0F12, 1, 0x0001, TRUE},  {0x0F13, 15, 0x0001, TRUE}, {0x0F13, 16, 0x0001, TRUE},
      {0x0F13, 14, 0x0001, FALSE}, {0x0F13, 15, 0x0F98, FALSE}, {0x0F13, 16, 0x0F99, FALSE},
      {0x0F10, 15, 0x0001, FALSE},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.device << " rev " << std::dec
                                    << int{test.revision} << " sub " << std::hex << test.subsystem);
    // The test reads only the identity fields, so a zeroed structure with these filled in is
    // enough and no card has to be built.
    HWX_ADAPTER_STRUCTURE adapter{};
    adapter.VendorInfo = {HWX_MAKER_VENDOR_ID, test.device, HWX_MAKER_VENDOR_ID, test.subsystem,
                          test.revision};
    EXPECT_EQ(_HwxPeloIsMirra(&adapter), test.mirra);
  }
}

}  // namespace pelo_adapter_test
