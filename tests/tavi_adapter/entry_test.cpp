// Module 0's entry points: the library MAC type of a header, the family
// test, the branding table and its copy, and the virtual-function location.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "branding_i.h"
#include "hwx/hwxids.h"
#include "hwxsim/genericmodel.h"
#include "module0/gorv_devices.h"
#include "module0/module0.h"
#include "taviadaptertest.h"

namespace tavi_entry {

using taviadaptertest::TaviAdapterTest;

// The loop runs from gorv_T103 up to but not including gorv_num_macs, so gorv_undefined is checked
// on its own. Collecting into a set lets several shared types give one library type, and comparing
// whole sets fails on a missing value as well as on an extra one.
TEST(TaviMacTypes, EverySharedTypeMapsAndTheGapsAreNeverProduced) {
  std::set<HWX_MAC_TYPE> produced;
  for (UINT32 shared = gorv_T103; shared < gorv_num_macs; ++shared) {
    SCOPED_TRACE(shared);
    EXPECT_NE(Global_TaviLibraryMacTypes[shared], HWX_MAC_TYPE_TAVI_UNKNOWN);
    produced.insert(Global_TaviLibraryMacTypes[shared]);
  }
  EXPECT_EQ(Global_TaviLibraryMacTypes[gorv_undefined], HWX_MAC_TYPE_TAVI_UNKNOWN);
  // The t124's virtual function shares the T125 library type, whereas the T122's has its own, 63.
  EXPECT_EQ(Global_TaviLibraryMacTypes[gorv_vfadapt_t124], HWX_MAC_TYPE_TAVI_T125);
  const std::set<HWX_MAC_TYPE> expected = {1,  3,  6,  7,  8,  11, 13, 20, 30, 31, 40, 50, 51, 52,
                                           53, 54, 55, 57, 60, 62, 63, 64, 65, 67, 68, 69};
  EXPECT_EQ(produced, expected) << "66 and the other gaps are never produced";
}

// Value initialisation zeroes the rest of the header, so a result can depend only on the two IDs
// set here.
PCI_DEVICE Header(UINT16 vendor, UINT16 device) {
  PCI_DEVICE pci{};
  pci.VendorId = vendor;
  pci.DeviceId = device;
  return pci;
}

TEST(TaviMacTypes, AHeaderMapsThroughTheSharedCodesTable) {
  struct Case {
    UINT16 vendor;
    UINT16 device;
    HWX_MAC_TYPE type;
    // The lookup may replace a device ID with another one before typing it: 0x1C1F is typed as
    // 0x1C10 and 0x1B07 as 0x1B00, while the unknown 0x1234 stays as it was.
    UINT16 typedAs;  // the device ID the shared code was given
  };
  constexpr UINT16 kMaker = HWX_MAKER_VENDOR_ID;
  const Case cases[] = {
      {kMaker, 0x1B20, HWX_MAC_TYPE_TAVI_T123, 0x1B20},
      {kMaker, HWX_OEM_1G_DUAL_PORT_DEVICE_ID, HWX_MAC_TYPE_TAVI_T111, 0x1A02},
      {kMaker, 0x1B3A, HWX_MAC_TYPE_TAVI_T125, 0x1B3A},  // the t124's virtual function
      {kMaker, 0x1C1F, HWX_MAC_TYPE_TAVI_JSH5, 0x1C10},
      {kMaker, 0x1B07, HWX_MAC_TYPE_TAVI_T121, 0x1B00},
      {kMaker, 0x1234, HWX_MAC_TYPE_TAVI_UNKNOWN, 0x1234},
      {0x8086, 0x1B20, HWX_MAC_TYPE_TAVI_T123, 0x1B20},  // typed, but not the maker's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vendor) + ":" + std::to_string(c.device));
    const PCI_DEVICE pci = Header(c.vendor, c.device);
    // A fresh structure for each case keeps an earlier case's device_id from passing the check
    // below.
    gorv_hw hw{};
    EXPECT_EQ(_HwxTaviGetMacIdFromPci(&pci, &hw), c.type);
    EXPECT_EQ(hw.device_id, c.typedAs);
    // The shared-code structure is an optional output; without it the type must be the same.
    EXPECT_EQ(_HwxTaviGetMacIdFromPci(&pci, nullptr), c.type);
    // Belonging to the family takes both the maker's vendor ID and a known type: 0x8086 with
    // 0x1B20 fails the first, the maker's 0x1234 the second.
    EXPECT_EQ(HwxIsQor1000Device(&pci), c.vendor == kMaker && c.type != 0);
    const HWX_ADAPTER_VENDOR_INFO info = {c.vendor, c.device, 0, 0, 0};
    EXPECT_EQ(_HwxIsSupportedDeviceModule0FromVendorInfo(&info), HwxIsQor1000Device(&pci));
  }
  EXPECT_FALSE(HwxIsQor1000Device(nullptr));
}

TEST(TaviBranding, TheTableHasCompleteRowsUniqueKeysAndTheDefaultLast) {
  const auto& table = Global_Module0AdapterLookupTable;
  std::set<std::tuple<UINT16, UINT16, UINT16, UINT16, UINT8>> keys;
  std::set<UINT16> named;
  // Stops one short of the end because the last row is the default, which is checked after the
  // loop.
  for (size_t row = 0; row + 1 < table.size(); ++row) {
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& entry = table[row];
    SCOPED_TRACE(row);
    // The five fields together form the key, so rows may share a device as long as the board or
    // revision differs; emplace reports false for a repeat.
    EXPECT_TRUE(keys.emplace(entry.Vendor, entry.Device, entry.SubVendor, entry.SubDevice,
                             entry.Revision)
                    .second);
    // An assertion that ends the test, since building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(entry.AdapterName, nullptr);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(entry.AdapterName).rfind("Varek(R) Gigabit ", 0), 0u);
    ASSERT_NE(entry.MacTypeString, nullptr);
    EXPECT_GT(std::strlen(entry.MacTypeString), 0u);
    EXPECT_EQ(entry.Vendor, HWX_MAKER_VENDOR_ID);
    // Rows for one particular board are left out, so a device that has only such rows makes the
    // count below fall short.
    if (entry.SubDevice == HWX_ANY_SUBSYSTEM_ID) named.insert(entry.Device);
  }
  EXPECT_EQ(named.size(), GORV_DEVICE_COUNT) << "every device has a row for any board";
  EXPECT_STREQ(table.back().AdapterName, "Varek(R) Gigabit Network Connection");
}

TEST(TaviBranding, TheNameIsCopiedWithTheGenericBoundedCopy) {
  // The OEM dual port's board 1 row, then any other board's row.
  const HWX_ADAPTER_VENDOR_INFO board = {HWX_MAKER_VENDOR_ID, HWX_OEM_1G_DUAL_PORT_DEVICE_ID,
                                         HWX_MAKER_VENDOR_ID, 1, 0};
  const HWX_ADAPTER_VENDOR_INFO other = {HWX_MAKER_VENDOR_ID, HWX_OEM_1G_DUAL_PORT_DEVICE_ID,
                                         0x1234, 0x5678, 0};
  const std::string boardName = "Varek(R) Gigabit T111 Desktop Adapter";
  const std::string otherName = "Varek(R) Gigabit T111 Network Connection";
  const auto nameLength = static_cast<UINT32>(boardName.size());
  struct Case {
    const HWX_ADAPTER_VENDOR_INFO* info;
    UINT32 buffer;
    HWX_STATUS status;
    std::string copied;
    UINT32 length;
  };
  // The length goes in as the buffer's capacity and comes back as the full name's length without
  // the NUL, even when the copy was cut. The board name has 37 characters: a capacity of 37 leaves
  // room for 36 and the NUL, and 38 is the first that succeeds.
  const Case cases[] = {
      {&board, 64, HWX_STATUS_SUCCESS, boardName, nameLength},
      {&other, 64, HWX_STATUS_SUCCESS, otherName, static_cast<UINT32>(otherName.size())},
      // Name and NUL do not fit: cut and terminated, not a success.
      {&board, nameLength, HWX_STATUS_NOT_ENOUGH_SPACE, boardName.substr(0, nameLength - 1),
       nameLength},
      {&board, nameLength + 1, HWX_STATUS_SUCCESS, boardName, nameLength},
      {&board, 0, HWX_STATUS_NOT_ENOUGH_SPACE, "untouched", nameLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    // The preset text shows that a capacity of 0 writes nothing, not even a terminator.
    CHAR buffer[64] = "untouched";
    UINT32 length = c.buffer;
    EXPECT_EQ(_HwxGetDeviceBrandingStringModule0FromVendorInfo(c.info, buffer, &length), c.status);
    EXPECT_EQ(std::string(buffer), c.copied);
    EXPECT_EQ(length, c.length);
  }
}

TEST(TaviModule, AVirtualFunctionLocationBelongsToTheModuleItNames) {
  // No device is at these locations: the answer comes from the location alone.
  for (const UINT16 module : {0, 3}) {
    HWX_DEVICE_LOCATION location{};
    location.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
    location.Vf.IsVirtualDevice = 1;
    location.Vf.SupportedModule = module;
    EXPECT_EQ(HwxIsSupportedDeviceModule0(&location), module == 0) << module;
  }
}

TEST_F(TaviAdapterTest, TheEntryPointsAnswerForACardOfTheFamilyAndForOthers) {
  AddCard(0x1B20, 3);
  hwxsim::PciFunctionSpec foreign = platformtest::NetworkFunction(0x1B20);
  // Both cards carry device ID 0x1B20, so the vendor is what the differing answers below turn on.
  foreign.vendor = 0x8086;
  machine_.AddCard("other", {0, 4, 0, 0}, std::make_unique<hwxsim::GenericModel>(), {foreign});
  Start();
  const HWX_DEVICE_LOCATION card = taviadaptertest::Location(3);
  const HWX_DEVICE_LOCATION other = taviadaptertest::Location(4);
  HWX_MAC_TYPE type = 0;
  EXPECT_EQ(_HwxGetMacTypeFromPciModule0(&card, &type), 0u);
  EXPECT_EQ(type, HWX_MAC_TYPE_TAVI_T123);
  EXPECT_TRUE(HwxIsSupportedDeviceModule0(&card));
  EXPECT_FALSE(HwxIsSupportedDeviceModule0(&other));
  // The type comes from the device ID; only the family test asks the vendor.
  EXPECT_EQ(_HwxGetMacTypeFromPciModule0(&other, &type), 0u);
  EXPECT_EQ(type, HWX_MAC_TYPE_TAVI_T123);

  CHAR buffer[64] = {};
  UINT32 length = sizeof buffer;
  EXPECT_EQ(HwxGetDeviceBrandingStringModule0(&card, buffer, &length), 0u);
  EXPECT_STREQ(buffer, "Varek(R) Gigabit T123 Network Connection");
  // The length still holds what the call before returned, not the buffer's size; set it again
  // before adding a call here that should succeed.
  EXPECT_EQ(HwxGetDeviceBrandingStringModule0(&other, buffer, &length),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
  HWX_ADAPTER_HANDLE handle = nullptr;
  // A known MAC type is not enough to open an adapter: the foreign card was typed as T123 above
  // and is still refused.
  EXPECT_EQ(HwxInitializeAdapter(other, nullptr, &handle, 0),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
}

}  // namespace tavi_entry
