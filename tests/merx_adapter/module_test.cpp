// Module 3's entry points: which devices belong to the family, their MAC
// types, their branding names and the alternate NVM interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "branding_i.h"
#include "merxadaptertest.h"
#include "module3/merx_devices.h"
#include "module3/module3.h"

namespace merxadaptertest {
namespace {

using ModuleEntryTest = MerxAdapterTest;

// A device ID of the maker that no family lists.
constexpr UINT16 kUnknownDeviceId = 0x73FE;

// The subsystem IDs are fixed to the card's own, so the tests vary only the vendor and the device.
HWX_ADAPTER_VENDOR_INFO Identity(UINT16 vendor, UINT16 device) {
  return {vendor, device, HWX_CARD_SUBSYSTEM_VENDOR_ID, HWX_CARD_SUBSYSTEM_ID, 1};
}

// The substitution makes the library see the unlisted ID in place of the card's own. The MAC type
// query still succeeds and reports type 0, while initialisation and the module's branding call
// refuse the device.
TEST_F(ModuleEntryTest, AnUnknownDeviceIdOfTheMakerIsNotSupported) {
  Build();
  const HWX_DEVICE_LOCATION location = Port(0);
  ASSERT_EQ(HwxSubstituteDeviceId(&location, kUnknownDeviceId, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(HwxIsSupportedDeviceModule3(&location));
  // Starts at a value other than 0, so that the 0 expected below must have been written by the
  // call.
  HWX_MAC_TYPE macType = 1;
  EXPECT_EQ(_HwxGetMacTypeFromPciModule3(&location, &macType), HWX_STATUS_SUCCESS);
  EXPECT_EQ(macType, 0u);
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, kToolFlags),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
  CHAR name[64] = {};
  UINT32 length = sizeof name;
  EXPECT_EQ(HwxGetDeviceBrandingStringModule3(&location, name, &length),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
}

// Each listed device ID is tried twice, with the maker's vendor ID and with 0x1234. The second try
// must fail, which shows that a matching device ID alone is not enough.
TEST_F(ModuleEntryTest, OnlyTheMakersListedDevicesBelongToTheFamily) {
  for (const merx_device& device : merx_device_list) {
    SCOPED_TRACE(device.device_id);
    const HWX_ADAPTER_VENDOR_INFO maker = Identity(HWX_MAKER_VENDOR_ID, device.device_id);
    EXPECT_TRUE(_HwxIsSupportedDeviceModule3FromVendorInfo(&maker));
    const HWX_ADAPTER_VENDOR_INFO other = Identity(0x1234, device.device_id);
    EXPECT_FALSE(_HwxIsSupportedDeviceModule3FromVendorInfo(&other));
  }
}

// The comparison works in both directions: a listed virtual function must map to the family's
// virtual function type, and a listed physical device must not.
TEST_F(ModuleEntryTest, EveryVirtualFunctionHasTheFamilysVirtualFunctionType) {
  const merx_mac_type virtualFunctions[] = {merx_mac_T312_vf, merx_mac_T314_vf, merx_mac_T315_vf,
                                            merx_mac_T315EM_x_vf, merx_mac_T315EM_a_vf};
  for (const merx_device& device : merx_device_list) {
    // Only the vendor and device IDs are filled in and the rest stays zero, so the type has to
    // follow from these two alone.
    PCI_DEVICE pci{};
    pci.VendorId = HWX_MAKER_VENDOR_ID;
    pci.DeviceId = device.device_id;
    const bool isVirtual = std::find(std::begin(virtualFunctions), std::end(virtualFunctions),
                                     device.mac_type) != std::end(virtualFunctions);
    EXPECT_EQ(_HwxMerxGetMacTypeFromPci(&pci) == HWX_MAC_TYPE_MERX_VF, isVirtual)
        << device.device_id;
  }
}

// The question is put to the module directly and to the library's general call, and both must give
// the same answer.
TEST_F(ModuleEntryTest, TheCardHasNoAlternateNvmInterface) {
  Build();
  const HWX_DEVICE_LOCATION location = Port(0);
  EXPECT_FALSE(HwxIsAnvmSupportedByAdapterFamilyModule3(&location));
  EXPECT_FALSE(HwxIsAnvmSupportedByAdapterFamily(&location));
}

// No virtual function exists on the simulated card; its location is filled in by hand. The record
// must combine a virtual function's device ID with the parent port's vendor, subsystem vendor and
// I/O resources.
TEST_F(ModuleEntryTest, AVirtualFunctionsRecordIsBuiltFromItsParentPort) {
  Build();
  HWX_DEVICE parent{};
  ASSERT_EQ(HwxGetDeviceInformation(Port(0), &parent), HWX_STATUS_SUCCESS);
  HWX_DEVICE_LOCATION vf{};
  vf.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
  vf.Vf.Express.Bus = 3;
  vf.Vf.Express.Device = 48;    // the port's first VF
  vf.Vf.ParentSlotId = 0x0003;  // bus 3, device 0, function 0
  vf.Vf.SupportedModule = 3;
  vf.Vf.IsVirtualDevice = 1;
  HWX_DEVICE device{};
  ASSERT_EQ(HwxGetDeviceInformation(vf, &device), HWX_STATUS_SUCCESS);
  EXPECT_EQ(device.Signature, HWX_DEVICE_SIGNATURE);
  EXPECT_EQ(merx_device_mac_type(device.DeviceId), merx_mac_T312_vf);
  EXPECT_EQ(device.VendorId, HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(device.SubVendorId, HWX_CARD_SUBSYSTEM_VENDOR_ID);
  EXPECT_EQ(device.ResourceCount, 2u);
  // Compares the whole resource array byte by byte, so the virtual function's record must carry
  // exactly what the parent's does.
  EXPECT_EQ(memcmp(device.IoResource, parent.IoResource, sizeof parent.IoResource), 0);
  const HWX_DEVICE_LOCATION location = device.DeviceLocation;
  // The location stored in the new record must still match the one it was asked for with.
  EXPECT_TRUE(HwxDoDeviceLocationsMatch(&location, &vf));

  // A location that is no virtual function gets no record.
  EXPECT_EQ(HwxModuleGetDeviceInformationModule3(Port(0), &device), HWX_STATUS_INVALID_PCI_SLOT);
}

// ---------------------------------------------------------------------------
// Branding.

struct BrandingCase {
  const char* name;
  UINT16 device;
  UINT16 subsystemVendor;
  UINT16 subsystemDevice;
  const char* expected;
};

// The first three cases share one device ID and differ only in their subsystem IDs, which pick the
// name. A family device without a row of its own gets the family's general name, and a device
// outside the family gets "Unknown Device".
const BrandingCase kBrandingCases[] = {
    {"the card", HWX_T312_SFP_DEVICE_ID, HWX_CARD_SUBSYSTEM_VENDOR_ID, HWX_CARD_SUBSYSTEM_ID,
     "Varek(R) T312 10 Gigabit SFP+ Mezzanine Card"},
    {"the maker's own adapter", HWX_T312_SFP_DEVICE_ID, HWX_MAKER_T312_SUBSYSTEM_VENDOR_ID,
     HWX_MAKER_T312_SUBSYSTEM_ID, "Varek(R) T312 10 Gigabit SFP+ Dual Port Server Adapter"},
    {"another board of the device", HWX_T312_SFP_DEVICE_ID, 0x1E47, 0x0042,
     "Varek(R) T312 10 Gigabit SFP+ Network Connection"},
    {"a family device without a row", HWX_T312_FPGA_DEVICE_ID, HWX_CARD_SUBSYSTEM_VENDOR_ID,
     HWX_CARD_SUBSYSTEM_ID, "Varek(R) 10 Gigabit Network Connection"},
    {"a device outside the family", kUnknownDeviceId, HWX_CARD_SUBSYSTEM_VENDOR_ID,
     HWX_CARD_SUBSYSTEM_ID, "Unknown Device"},
};

class BrandingByLocationTest : public MerxAdapterTest,
                               public ::testing::WithParamInterface<BrandingCase> {};

// Unlike the module's own branding call, which refuses a device outside the family, the library's
// general call used here succeeds for every case, including the unknown device.
TEST_P(BrandingByLocationTest, NamesTheDeviceByTheFirstMatchingRow) {
  // The simulated card takes the family's device IDs; another ID is shown
  // through the library's device-ID substitution.
  const bool listed = merx_find_device(GetParam().device) != nullptr;
  hwxsim::T312Config config;
  // For an unlisted ID the configuration keeps its default device, and the substitution below
  // supplies the ID instead.
  if (listed) config.device = GetParam().device;
  config.subsystemVendor = GetParam().subsystemVendor;
  config.subsystemDevice = GetParam().subsystemDevice;
  Build(config);
  // Both forms of a location: the plain PCI one and the library's own.
  const HWX_DEVICE_LOCATION plain = Port(0);
  // Done after Build has started the library and before any name is asked for, so both forms of
  // the location are looked up under the substituted ID.
  if (!listed) {
    ASSERT_EQ(HwxSubstituteDeviceId(&plain, GetParam().device, nullptr), HWX_STATUS_SUCCESS);
  }
  HWX_DEVICE_LOCATION library{};
  ASSERT_EQ(HwxGetDeviceLocationFromPciSlot(&plain, &library), HWX_STATUS_SUCCESS);
  for (const HWX_DEVICE_LOCATION& location : {plain, library}) {
    CHAR name[96] = {};
    // The length goes in as the buffer size and comes back as the length of the name without its
    // terminator, so it has to be set again for each location.
    UINT32 length = sizeof name;
    ASSERT_EQ(HwxGetDeviceBrandingString(&location, name, &length), HWX_STATUS_SUCCESS);
    EXPECT_STREQ(name, GetParam().expected);
    EXPECT_EQ(length, strlen(GetParam().expected));
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "the maker's own
// adapter" becomes "the_maker_s_own_adapter". Case names must still differ after this replacement,
// because duplicate test names are rejected.
INSTANTIATE_TEST_SUITE_P(Boards, BrandingByLocationTest, ::testing::ValuesIn(kBrandingCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// One character leaves room for the terminator only. The buffer starts with 'x' to show that the
// terminator is really written, and the length changes from 1 to 44, the length of the full name
// without its terminator.
TEST(ModuleBrandingTest, AOneCharacterBufferGetsAnEmptyNameAndTheNeededLength) {
  const HWX_ADAPTER_VENDOR_INFO card = {HWX_MAKER_VENDOR_ID, HWX_T312_SFP_DEVICE_ID,
                                        HWX_CARD_SUBSYSTEM_VENDOR_ID, HWX_CARD_SUBSYSTEM_ID, 1};
  CHAR name[1] = {'x'};
  UINT32 length = 1;
  EXPECT_EQ(_HwxGetDeviceBrandingStringModule3FromVendorInfo(&card, name, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(length, strlen("Varek(R) T312 10 Gigabit SFP+ Mezzanine Card"));
}

// TRUE when every device that row b names is matched first by row a.
bool Covers(const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& a, const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& b) {
  // A wildcard in row a covers any value in row b, but a wildcard in row b is covered only by a
  // wildcard in row a. For example, a row for a device with any subsystem covers that device's row
  // for one particular card, but not the other way round. Vendor and device must be equal, with no
  // wildcard.
  return a.Vendor == b.Vendor && a.Device == b.Device &&
         (a.SubVendor == HWX_ANY_SUBSYSTEM_ID || a.SubVendor == b.SubVendor) &&
         (a.SubDevice == HWX_ANY_SUBSYSTEM_ID || a.SubDevice == b.SubDevice) &&
         (a.Revision == HWX_ANY_REVISION_ID || a.Revision == b.Revision);
}

// The first matching row wins, so a particular row has to stand before a more general one for the
// same device. Each row is therefore compared with all rows before it.
TEST(ModuleBrandingTest, EveryRowIsReachableNamesAFamilyDeviceAndTheDefaultIsLast) {
  const auto& table = Global_Module3AdapterLookupTable;
  // The bound leaves out the last row, the default, whose vendor and device of 0xFFFF would fail
  // the checks in the loop; it is checked on its own below.
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row = table[i];
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(row.Vendor, HWX_MAKER_VENDOR_ID);
    EXPECT_NE(merx_find_device(row.Device), nullptr);
    ASSERT_NE(row.AdapterName, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix of
    // the name.
    EXPECT_EQ(std::string(row.AdapterName).rfind("Varek(R) ", 0), 0u);
    for (size_t earlier = 0; earlier < i; ++earlier)
      EXPECT_FALSE(Covers(table[earlier], row)) << "hidden behind row " << earlier;
  }
  const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& last = table.back();
  EXPECT_EQ(last.Vendor, 0xFFFF);
  EXPECT_EQ(last.Device, 0xFFFF);
  EXPECT_EQ(last.SubVendor, HWX_ANY_SUBSYSTEM_ID);
  EXPECT_EQ(last.SubDevice, HWX_ANY_SUBSYSTEM_ID);
  EXPECT_EQ(last.Revision, HWX_ANY_REVISION_ID);
}

}  // namespace
}  // namespace merxadaptertest
