// Module 6's entry points: the family test and MAC types by location and by
// vendor information, the branding lookup and copy, and a location of
// another family.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brasktest.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwxsim/genericmodel.h"
#include "module6/module6.h"

namespace brask_entry {

using brasktest::BraskTest;
using brasktest::Location;

// Adds nothing to the fixture but gives these tests a suite name of their own.
class BraskEntry : public BraskTest {};

TEST_F(BraskEntry, MacTypesOfTheFamilyAndNoneOutsideIt) {
  // A function's number is its position in this list, which is also its index into the expected
  // types below.
  Build(brasktest::WithFunctions({{.device = 0x7B00}, {.device = 0x7B01}, {.device = 0x7B02},
                                  {.device = HWX_SWITCH_HOST_VF_DEVICE_ID}}));
  const HWX_MAC_TYPE expected[] = {HWX_MAC_TYPE_BRASK_PF, HWX_MAC_TYPE_BRASK_PF,
                                   HWX_MAC_TYPE_BRASK_PF, HWX_MAC_TYPE_BRASK_VF};
  for (UINT32 function = 0; function < 4; ++function) {
    const HWX_DEVICE_LOCATION location = Location(6, function);
    // A value outside the expected types, so a call that reports success without storing a type is
    // noticed.
    HWX_MAC_TYPE type = 0xDEAD;
    EXPECT_EQ(_HwxGetMacTypeFromPciModule6(&location, &type), HWX_STATUS_SUCCESS);
    EXPECT_EQ(type, expected[function]) << function;
    EXPECT_TRUE(HwxIsSupportedDeviceModule6(&location));
  }

  struct Case {
    UINT16 vendor;
    UINT16 device;
    BOOLEAN supported;
  };
  // Vendor and device have to match together: the second case has a known device under another
  // vendor, the third the right vendor with a device outside the family.
  for (const Case& c : {Case{HWX_MAKER_VENDOR_ID, 0x7B01, TRUE}, Case{0x8086, 0x7B01, FALSE},
                        Case{HWX_MAKER_VENDOR_ID, 0x7B03, FALSE},
                        Case{HWX_MAKER_VENDOR_ID, HWX_SWITCH_HOST_VF_DEVICE_ID, TRUE}}) {
    const HWX_ADAPTER_VENDOR_INFO info = {c.vendor, c.device, 0, 0, 0};
    EXPECT_EQ(_HwxIsSupportedDeviceModule6FromVendorInfo(&info), c.supported) << c.vendor;
    PCI_DEVICE pci{};
    pci.VendorId = c.vendor;
    pci.DeviceId = c.device;
    // Zero is the answer for a device outside the family, so the MAC type can be compared with the
    // support flag as a truth value.
    EXPECT_EQ(_HwxBraskGetMacTypeFromPci(&pci) != 0, c.supported != 0);
  }
}

TEST_F(BraskEntry, BrandingIsCutToTheBufferAndDefaultsToTheLastRow) {
  Build();
  const HWX_ADAPTER_VENDOR_INFO endpoint = {HWX_MAKER_VENDOR_ID, 0x7B00, 0, 0, 0};
  const std::string name = "Varek(R) Switch Host Endpoint";
  CHAR buffer[64];
  // The length goes in as the size of the buffer and comes back as the length of the name without
  // its NUL.
  UINT32 length = sizeof(buffer);
  EXPECT_EQ(_HwxGetDeviceBrandingStringModule6FromVendorInfo(&endpoint, buffer, &length), 0u);
  EXPECT_EQ(std::string(buffer), name);
  EXPECT_EQ(length, name.size());

  // The filler shows which bytes a call leaves alone.
  std::memset(buffer, 'x', sizeof(buffer));
  // Ten bytes hold nine characters and the NUL. The length still comes back as that of the full
  // name, so a caller can tell how much room to provide.
  length = 10;
  EXPECT_EQ(_HwxGetDeviceBrandingStringModule6FromVendorInfo(&endpoint, buffer, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(std::string(buffer), name.substr(0, 9));
  EXPECT_EQ(length, name.size());
  // Index 10 is the first byte past the length given, so it has to keep its filler.
  EXPECT_EQ(buffer[10], 'x');

  std::memset(buffer, 'x', sizeof(buffer));
  // With no room even for a NUL, the call has to fail without storing one.
  length = 0;
  EXPECT_EQ(_HwxGetDeviceBrandingStringModule6FromVendorInfo(&endpoint, buffer, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(buffer[0], 'x') << "a buffer of no length is not written";

  // An unlisted device of the right vendor is no error here: it gets the name in the table's last
  // row.
  const HWX_ADAPTER_VENDOR_INFO unknown = {HWX_MAKER_VENDOR_ID, 0x7B05, 0, 0, 0};
  // Set again before this call because the previous one left the length of a name in it.
  length = sizeof(buffer);
  EXPECT_EQ(_HwxGetDeviceBrandingStringModule6FromVendorInfo(&unknown, buffer, &length), 0u);
  EXPECT_EQ(std::string(buffer), Global_Module6AdapterLookupTable.back().AdapterName);

  // The same lookup by location, where the IDs come from the simulated card and not from the
  // caller.
  const HWX_DEVICE_LOCATION location = Location(6);
  length = sizeof(buffer);
  EXPECT_EQ(HwxGetDeviceBrandingStringModule6(&location, buffer, &length), 0u);
  EXPECT_EQ(std::string(buffer), name);
}

TEST_F(BraskEntry, AnotherFamilysLocationIsRefused) {
  hwxsim::PciFunctionSpec other = platformtest::NetworkFunction(HWX_T312_SFP_DEVICE_ID);
  // Added before Build, which starts the library, so both cards are present from the outset.
  machine_.AddCard("nic0", {0, 7, 0, 0}, std::make_unique<hwxsim::GenericModel>(), {other});
  Build();
  const HWX_DEVICE_LOCATION location = Location(7);
  CHAR buffer[64];
  UINT32 length = sizeof(buffer);
  EXPECT_FALSE(HwxIsSupportedDeviceModule6(&location));
  EXPECT_EQ(HwxGetDeviceBrandingStringModule6(&location, buffer, &length),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
  HWX_ADAPTER_HANDLE handle = nullptr;
  // The entry point is called directly with another family's location, so module 6 itself has to
  // refuse it. The handle has to stay null, which leaves the caller nothing to release.
  EXPECT_EQ(HwxInitializeAdapterModule6(location, nullptr, &handle, brasktest::kNvmFlags),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace brask_entry
