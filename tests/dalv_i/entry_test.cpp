// Module 5's entry points: the branding table, the MAC type of an identity,
// the device tests, branding with the family's copy rule and the ANVM
// answer, on simulated cards of both chips and a board outside the family.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "module5/module5.h"

namespace dalv_entry {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;
using dalvtest::Location;

TEST(DalvBrandingTableTest, EveryRowHasItsOwnKeyAndTheDefaultComesLast) {
  const auto& table = Global_Module5AdapterLookupTable;
  ASSERT_EQ(table.size(), 126u);
  std::set<std::pair<UINT16, UINT16>> keys;
  for (size_t row = 0; row + 1 < table.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(table[row].Vendor, HWX_MAKER_VENDOR_ID);
    EXPECT_EQ(table[row].Revision, 0xFF);
    EXPECT_EQ(table[row].HeaderType, 0xFF);
    EXPECT_EQ(table[row].ServerBitEeprom, 0);
    EXPECT_TRUE(keys.insert({table[row].Device, table[row].SubDevice}).second);
    PCI_DEVICE pci{};
    pci.VendorId = table[row].Vendor;
    pci.DeviceId = table[row].Device;
    EXPECT_NE(_HwxDalvGetMacTypeFromPci(&pci), 0u) << "a row of a device outside the family";
  }
  const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& last = table.back();
  EXPECT_EQ(last.Vendor, 0xFFFF);
  EXPECT_EQ(last.Device, 0xFFFF);
  EXPECT_STREQ(last.AdapterName, "Unknown Device");
  EXPECT_STREQ(last.MacTypeString, "");
}

TEST(DalvMacTypeTest, OnlyTheMakersListedChipsAreModuleFive) {
  const struct {
    UINT16 vendor;
    UINT16 device;
    HWX_MAC_TYPE mac;
  } cases[] = {
      {HWX_MAKER_VENDOR_ID, 0x740A, HWX_MAC_TYPE_DALV_T401},
      {HWX_MAKER_VENDOR_ID, 0x7401, HWX_MAC_TYPE_DALV_T401},
      {HWX_MAKER_VENDOR_ID, 0x7440, HWX_MAC_TYPE_DALV_T404},
      {HWX_MAKER_VENDOR_ID, 0x7448, HWX_MAC_TYPE_DALV_T404},
      {HWX_MAKER_VENDOR_ID, 0x7499, 0},  // in neither list
      {HWX_MAKER_VENDOR_ID, 0x74F0, 0},  // an FPGA board outside the lists
      {HWX_MAKER_VENDOR_ID, 0x7450, 0},  // a VF's ID is not typed from PCI
      {0x1F3B, 0x740A, 0},               // another vendor's device with a listed ID
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.vendor << ":" << test.device);
    PCI_DEVICE pci{};
    pci.VendorId = test.vendor;
    pci.DeviceId = test.device;
    EXPECT_EQ(_HwxDalvGetMacTypeFromPci(&pci), test.mac);
    const HWX_ADAPTER_VENDOR_INFO info{test.vendor, test.device, 0, 0, 0};
    EXPECT_EQ(_HwxIsSupportedDeviceModule5FromVendorInfo(&info), test.mac != 0);
  }
}

TEST(DalvBrandingTest, TheNameIsCutAndTerminatedInTheCallersBuffer) {
  // 0x740A's board 1 and an identity that no row names.
  const HWX_ADAPTER_VENDOR_INFO board{HWX_MAKER_VENDOR_ID, 0x740A, 0, 1, 0};
  const HWX_ADAPTER_VENDOR_INFO nobody{0x1F3B, 0x1234, 0, 0, 0};
  const std::string name = "Varek(R) T401 40 Gigabit QSFP+ Dual Port Server Adapter";
  const auto n = static_cast<UINT32>(name.size());
  const struct {
    const HWX_ADAPTER_VENDOR_INFO* info;
    UINT32 size;
    std::string text;
    UINT32 length;
    HWX_STATUS status;
  } cases[] = {
      {&board, 100, name, n, HWX_STATUS_SUCCESS},
      {&board, n + 1, name, n, HWX_STATUS_SUCCESS},
      // Exactly the name's length: its last character gives way to the
      // terminator, and that is no failure.
      {&board, n, name.substr(0, n - 1), n, HWX_STATUS_SUCCESS},
      {&board, 10, name.substr(0, 9), n, HWX_STATUS_NOT_ENOUGH_SPACE},
      {&board, 0, "untouched", n, HWX_STATUS_NOT_ENOUGH_SPACE},
      {&nobody, 100, "Unknown Device", 14, HWX_STATUS_SUCCESS},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.size);
    CHAR buffer[128] = "untouched";
    UINT32 length = test.size;
    EXPECT_EQ(_HwxGetDeviceBrandingStringModule5FromVendorInfo(test.info, buffer, &length),
              test.status);
    EXPECT_EQ(buffer, test.text);
    EXPECT_EQ(length, test.length);
  }
}

TEST_F(DalvAdapterTest, TheEntryPointsAnswerPerCard) {
  // A first chip with ANVM, one without, a second chip with and without,
  // and an FPGA board outside the family.
  const UINT16 devices[] = {0x7401, 0x740A, 0x7440, 0x7446, 0x74F0};
  std::vector<hwxsim::T401Config> configs;
  for (const UINT16 device : devices) configs.push_back({.device = device, .functions = 1});
  BuildCards(configs);
  const struct {
    HWX_MAC_TYPE mac;
    BOOLEAN anvm;
  } expected[] = {{HWX_MAC_TYPE_DALV_T401, TRUE},
                  {HWX_MAC_TYPE_DALV_T401, FALSE},
                  {HWX_MAC_TYPE_DALV_T404, TRUE},
                  {HWX_MAC_TYPE_DALV_T404, FALSE},
                  {0, FALSE}};
  for (UINT32 card = 0; card < std::size(devices); ++card) {
    SCOPED_TRACE(testing::Message() << std::hex << devices[card]);
    const HWX_DEVICE_LOCATION location = Location(0, dalvtest::kFirstBus + card);
    const bool ours = expected[card].mac != 0;
    EXPECT_EQ(HwxIsSupportedDeviceModule5(&location), ours);
    HWX_MAC_TYPE mac = 0xDEAD;
    EXPECT_EQ(_HwxGetMacTypeFromPciModule5(&location, &mac), HWX_STATUS_SUCCESS);
    EXPECT_EQ(mac, expected[card].mac);
    EXPECT_EQ(HwxIsAnvmSupportedByAdapterFamilyModule5(&location), expected[card].anvm);

    CHAR buffer[128] = "untouched";
    UINT32 length = sizeof buffer;
    const HWX_STATUS named = HwxGetDeviceBrandingStringModule5(&location, buffer, &length);
    EXPECT_EQ(named, ours ? HWX_STATUS_SUCCESS : HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
    if (ours) {
      EXPECT_EQ(std::string(buffer).find("Varek(R) T40"), 0u) << buffer;
    }

    HWX_ADAPTER_HANDLE handle = nullptr;
    if (!ours) {
      EXPECT_EQ(HwxInitializeAdapterModule5(location, nullptr, &handle, kToolFlags),
                HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
    }
  }
  // A location where nothing answers is not read as the family's.
  const HWX_DEVICE_LOCATION absent = Location(0, 0x40);
  EXPECT_FALSE(HwxIsSupportedDeviceModule5(&absent));
  EXPECT_FALSE(HwxIsAnvmSupportedByAdapterFamilyModule5(&absent));
  HWX_MAC_TYPE mac = 0xDEAD;
  _HwxGetMacTypeFromPciModule5(&absent, &mac);
  EXPECT_EQ(mac, 0u);
}

}  // namespace dalv_entry
