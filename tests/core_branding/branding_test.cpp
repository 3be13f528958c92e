// The public branding calls on a simulated machine: a chipset function the
// generic table names, a card of the maker that no module supports, and the
// same card claimed by a test family in place of module 3.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "branding_i.h"
#include "hwx/hwx.h"
#include "hwxmodules_i.h"
#include "hwxsim/genericmodel.h"
#include "moduletable.h"
#include "platformtest.h"

namespace {

constexpr UINT16 kCardDevice = 0xA000;  // claimed by no product module
constexpr UINT16 kSubVendor = 0x1D5A;
constexpr UINT16 kSubDevice = 0x0D12;
constexpr UINT8 kRevision = 2;
constexpr char kLpcName[] = "Varek(R) Platform Controller LPC Bridge";  // 39 characters
constexpr char kFamilyName[] = "Varek(R) Test Family Adapter";

// All other fields stay zero, so a location made here means device 0, function 0 on the given bus
// and carries no library signature.
HWX_DEVICE_LOCATION Location(UINT32 bus) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  return location;
}
// Buses 3 and 5 have to match the cards added by the fixture, and bus 9 has to stay empty. At
// namespace scope these constants can also be used by lambdas that capture nothing.
const HWX_DEVICE_LOCATION kCard = Location(3);
const HWX_DEVICE_LOCATION kChipset = Location(5);
const HWX_DEVICE_LOCATION kAbsent = Location(9);

// Filled by position, so the order must follow the structure: vendor, device, subsystem vendor,
// subsystem device, revision.
HWX_ADAPTER_VENDOR_INFO Identity(UINT16 device) {
  return {HWX_MAKER_VENDOR_ID, device, kSubVendor, kSubDevice, kRevision};
}

const HWX_ADAPTER_VENDOR_INFO kLpcIdentity = Identity(HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID);

hwxsim::PciFunctionSpec Function(UINT16 device) {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(device);
  spec.subsystemVendor = kSubVendor;
  spec.subsystemDevice = kSubDevice;
  spec.revision = kRevision;
  return spec;
}

// A family that claims the card and names it kFamilyName.
BOOLEAN FamilySupports(const HWX_DEVICE_LOCATION* location) {
  UINT32 ids = 0;
  // The first configuration dword holds the vendor ID in its low half and the device ID in its
  // high half, hence the shift. The read must succeed before ids is looked at, so an absent device
  // is not claimed.
  return location != nullptr && HwxGetPciDeviceInformation(*location, &ids, 1) == 0 &&
         (ids >> 16) == kCardDevice;
}
BOOLEAN FamilySupportsVendorInfo(const HWX_ADAPTER_VENDOR_INFO* info) {
  return info != nullptr && info->Device == kCardDevice;
}
// Ignores the identity and names whatever it is asked about, so it relies on the support check
// having been made first. Leaving the copy to the shared helper gives it the same short-buffer
// behaviour as the generic names.
HWX_STATUS FamilyBrandingFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR* buffer,
                                        UINT32* length) {
  return _HwxCopyBrandingString(kFamilyName, buffer, length);
}
HWX_STATUS FamilyBranding(const HWX_DEVICE_LOCATION*, CHAR* buffer, UINT32* length) {
  return _HwxCopyBrandingString(kFamilyName, buffer, length);
}

// A test family in place of module 0 that claims the OEM adapter, whose NVM
// word 3 is oemWord3.
UINT16 oemWord3 = 0;
// Claims by device ID alone. The subsystem IDs of the variant are set on the simulated card and
// play no part here.
BOOLEAN IsOemAdapter(const HWX_DEVICE_LOCATION* location) {
  UINT32 ids = 0;
  return location != nullptr && HwxGetPciDeviceInformation(*location, &ids, 1) == 0 &&
         (ids >> 16) == HWX_OEM_1G_DUAL_PORT_DEVICE_ID;
}
// A plain function pointer can carry no state, which is why the word comes from a variable
// outside. Any other word is refused and leaves *value unwritten, so a caller reading the wrong
// word gets an error.
HWX_STATUS ReadOemWord(HWX_ADAPTER_HANDLE, UINT32 word, UINT16* value) {
  if (word != 3) return HWX_STATUS_INVALID_PARAMETER;
  *value = oemWord3;
  return HWX_STATUS_SUCCESS;
}
// Writes through *handle, so the record must already exist when the family is called. The reader
// is installed whatever the flags are, which leaves it to the caller of the slot to respect
// missing NVM access. No release function is set, and releasing must still succeed.
HWX_STATUS InitializeOemAdapter(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE* handle,
                                UINT32) {
  (*handle)->NdiFunctions.HwxFuncReadEeprom16 = ReadOemWord;
  return HWX_STATUS_SUCCESS;
}
// Answers the registered code for index 0, where this family stands, so that the integrity check
// lets initialisation continue.
UINT32 Module0ValidityCode() { return Global_DeviceValidityTable[0]; }

class BrandingTest : public platformtest::PlatformTest {
 protected:
  BrandingTest() {
    machine_.AddCard("card", {0, 3, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                     {Function(kCardDevice)});
    machine_.AddCard("chipset", {0, 5, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                     {Function(HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID)});
    // Starts from the common identity and then replaces both subsystem IDs with those of the OEM
    // variant.
    hwxsim::PciFunctionSpec oem = Function(HWX_OEM_1G_DUAL_PORT_DEVICE_ID);
    oem.subsystemVendor = HWX_OEM_SUBSYSTEM_VENDOR_ID;
    oem.subsystemDevice = HWX_OEM_1G_DUAL_PORT_SUBSYSTEM_ID;
    machine_.AddCard("oem", {0, 6, 0, 0}, std::make_unique<hwxsim::GenericModel>(), {oem});
    // Runs once all cards are in place. It is an expectation because an ASSERT macro returns from
    // the function and cannot be used in a constructor.
    EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  }
  // Replaces the support checks and the naming calls only, which is enough for naming by location
  // or vendor information. Tests that skip this call see the card as unclaimed.
  void UseTestFamilyAsModule3() {
    HWX_MODULE_ENTRY_POINTS& row = table_[3];
    row.IsSupportedDevice = FamilySupports;
    row.IsSupportedDeviceFromVendorInfo = FamilySupportsVendorInfo;
    row.GetDeviceBrandingStringFromVendorInfo = FamilyBrandingFromVendorInfo;
    row.GetDeviceBrandingString = FamilyBranding;
  }

  // An adapter of the OEM variant, with the family's NVM word 3.
  HWX_ADAPTER_HANDLE InitializeOemAdapter(UINT16 word3, UINT32 flags) {
    // The word is read later, when the name is asked for, not during initialisation. All handles
    // share it, so another call to this helper also changes what an earlier handle reads.
    oemWord3 = word3;
    HWX_MODULE_ENTRY_POINTS& row = table_[0];
    row.IsSupportedDevice = IsOemAdapter;
    // The leading colons are needed because this member function hides the free function of the
    // same name.
    row.InitializeAdapter = ::InitializeOemAdapter;
    row.GetValidityCode = Module0ValidityCode;
    row.GetDeviceBrandingString = FamilyBranding;
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(Location(6), nullptr, &handle, flags), HWX_STATUS_SUCCESS);
    return handle;
  }

  // The buffer's text, or the status when the call fails.
  static std::string ByLocation(const HWX_DEVICE_LOCATION& location) {
    CHAR buffer[64];
    // The length works both ways: it goes in as the size of the buffer and comes back as the
    // length of the name, without the terminator.
    UINT32 length = sizeof buffer;
    const HWX_STATUS status = HwxGetDeviceBrandingString(&location, buffer, &length);
    if (status != HWX_STATUS_SUCCESS) return "status " + std::to_string(status);
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
  }
  static std::string ByVendorInfo(const HWX_ADAPTER_VENDOR_INFO& info) {
    CHAR buffer[64];
    UINT32 length = sizeof buffer;
    const HWX_STATUS status = HwxGetDeviceBrandingStringFromVendorInfo(&info, buffer, &length);
    if (status != HWX_STATUS_SUCCESS) return "status " + std::to_string(status);
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
  }

  moduletable::ScopedModuleTable table_;
};

TEST_F(BrandingTest, DevicesNoModuleSupportsAreNamedByTheGenericTable) {
  EXPECT_EQ(ByLocation(kChipset), kLpcName);
  EXPECT_EQ(ByLocation(kCard), "Unknown Device");
  EXPECT_EQ(ByLocation(kAbsent), "Unknown Device") << "an unreadable device gets the default";
  EXPECT_EQ(ByVendorInfo(Identity(HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID)), kLpcName);
  EXPECT_EQ(ByVendorInfo(Identity(HWX_CHIPSET_SMBUS_DEVICE_ID)),
            "Varek(R) Platform Controller SMBus Function");
  EXPECT_EQ(ByVendorInfo(Identity(kCardDevice)), "Unknown Device");
  // The device ID is one the generic table names for the maker, so the default here shows that the
  // vendor is compared as well.
  HWX_ADAPTER_VENDOR_INFO otherVendor = Identity(HWX_CHIPSET_LPC_BRIDGE_DEVICE_ID);
  otherVendor.Vendor = 0x1234;
  EXPECT_EQ(ByVendorInfo(otherVendor), "Unknown Device");
}

TEST_F(BrandingTest, LibraryLocationsAndPciRecordsAreNamedLikePlainLocations) {
  // Copies each location, because the signature is written into it and the shared constants must
  // stay plain.
  for (HWX_DEVICE_LOCATION location : {kChipset, kCard}) {
    location.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
    ASSERT_TRUE(HwxIsDeviceLocationAHwxDeviceLocation(&location));
    EXPECT_EQ(ByLocation(location), location.Pci.Bus == 5 ? kLpcName : "Unknown Device");
  }

  PCI_DEVICE pci{};
  // The count is in dwords: 16 of them are the 64 bytes of the standard PCI configuration header.
  ASSERT_EQ(HwxGetPciDeviceInformation(kChipset, reinterpret_cast<UINT32*>(&pci), 16),
            HWX_STATUS_SUCCESS);
  CHAR buffer[64];
  UINT32 length = sizeof buffer;
  EXPECT_EQ(HwxGetPciDeviceBrandingString(&pci, buffer, &length), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(buffer, kLpcName);
}

TEST_F(BrandingTest, SupportingModuleAnswersBeforeTheGenericTable) {
  UseTestFamilyAsModule3();
  // The same card is an unknown device while no module claims it, so this name can only come from
  // the family.
  EXPECT_EQ(ByLocation(kCard), kFamilyName);
  EXPECT_EQ(ByVendorInfo(Identity(kCardDevice)), kFamilyName);
  EXPECT_EQ(ByLocation(kChipset), kLpcName) << "the family does not claim the chipset";
}

// Every call copies in one shape: the name and its terminator, or as much as
// fits before a terminator in the last character with 0xC86A0002; the
// name's length in both cases.
TEST_F(BrandingTest, ShortBuffersAreNeverFilledSilently) {
  struct Case {
    UINT32 size;
    const char* text;
    HWX_STATUS status;
  };
  // The name needs 39 characters plus a terminator, so 40 is the smallest size that succeeds. At
  // 39 only 38 characters fit and the final letter is lost; at 1 just the terminator is written,
  // and at 0 nothing at all.
  const Case cases[] = {
      {64, kLpcName, HWX_STATUS_SUCCESS},
      {40, kLpcName, HWX_STATUS_SUCCESS},
      {39, "Varek(R) Platform Controller LPC Bridg", HWX_STATUS_NOT_ENOUGH_SPACE},
      {8, "Varek(R", HWX_STATUS_NOT_ENOUGH_SPACE},
      {1, "", HWX_STATUS_NOT_ENOUGH_SPACE},
      {0, "untouched", HWX_STATUS_NOT_ENOUGH_SPACE},
  };
  using Call = HWX_STATUS (*)(CHAR*, UINT32*);
  const std::pair<const char*, Call> calls[] = {
      {"by location",
       [](CHAR* b, UINT32* l) { return HwxGetDeviceBrandingString(&kChipset, b, l); }},
      {"by vendor information",
       [](CHAR* b, UINT32* l) {
         return HwxGetDeviceBrandingStringFromVendorInfo(&kLpcIdentity, b, l);
       }},
  };
  for (const auto& [what, call] : calls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(what) + ", size " + std::to_string(c.size));
      CHAR buffer[64];
      // The fill makes stale bytes visible behind the text, and the word written over it shows
      // whether a call with size 0 left the buffer alone.
      memset(buffer, 'x', sizeof buffer);
      strcpy(buffer, "untouched");
      UINT32 length = c.size;
      EXPECT_EQ(call(buffer, &length), c.status);
      EXPECT_STREQ(buffer, c.text);
      EXPECT_EQ(length, strlen(kLpcName));
      // The rest of the given size must be zeroed, not just terminated: with size 64 that is index
      // 39 to 63. With size 0 the loop does not run, as it starts at 9.
      for (UINT32 i = strlen(c.text); i < c.size; ++i) EXPECT_EQ(buffer[i], 0) << "at " << i;
    }
  }
}

// The OEM variant is renamed only when it was initialised with NVM access
// and bit 11 of its NVM word 3 is clear; the name, 45 characters, is copied
// like every other.
TEST_F(BrandingTest, OemAdapterNameDependsOnItsNvmWord) {
  constexpr char kOemName[] = "Varek(R) Gigabit Dual Port Server Adapter OEM";
  struct Case {
    UINT16 word3;
    UINT32 flags;
    const char* name;
  };
  // 0x0800 is bit 11 alone and 0xF7FF is every bit except it, so no other bit may matter. The last
  // row has a word that would allow the new name but lacks the NVM flag.
  const Case cases[] = {
      {0x0000, HWX_INIT_FLAG_EEPROM, kOemName},
      {0xF7FF, HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH, kOemName},
      {0x0800, HWX_INIT_FLAG_EEPROM, kFamilyName},
      {0x0000, HWX_INIT_FLAG_FLASH, kFamilyName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" from word 3 ") + std::to_string(c.word3));
    HWX_ADAPTER_HANDLE handle = InitializeOemAdapter(c.word3, c.flags);
    CHAR buffer[64];
    UINT32 length = sizeof buffer;
    EXPECT_EQ(HwxGetAdapterBrandingString(handle, buffer, &length), HWX_STATUS_SUCCESS);
    EXPECT_STREQ(buffer, c.name);
    EXPECT_EQ(length, strlen(c.name));
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }

  HWX_ADAPTER_HANDLE handle = InitializeOemAdapter(0, HWX_INIT_FLAG_EEPROM);
  // The full name takes 46 bytes, so 45 is short by one and yields 44 characters. Size 8 yields 7,
  // while the reported length stays 45 for both.
  for (UINT32 size : {45u, 8u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    CHAR buffer[64];
    UINT32 length = size;
    EXPECT_EQ(HwxGetAdapterBrandingString(handle, buffer, &length), HWX_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(std::string(buffer), std::string(kOemName, size - 1));
    EXPECT_EQ(length, 45u);
  }
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

TEST_F(BrandingTest, NullArgumentsAndBadHandlesAnswerOne) {
  CHAR buffer[64];
  UINT32 length = sizeof buffer;
  const HWX_ADAPTER_VENDOR_INFO info = Identity(kCardDevice);
  PCI_DEVICE pci{};
  EXPECT_EQ(HwxGetDeviceBrandingString(nullptr, buffer, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceBrandingString(&kCard, nullptr, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceBrandingString(&kCard, buffer, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciDeviceBrandingString(nullptr, buffer, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciDeviceBrandingString(&pci, nullptr, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceBrandingStringFromVendorInfo(nullptr, buffer, &length),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceBrandingStringFromVendorInfo(&info, buffer, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  // A value-initialised module table is refused too, although location, buffer and length are all
  // usable.
  EXPECT_EQ(_HwxGetDeviceBrandingStringFromModuleTable(&kCard, buffer, &length, {}),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetAdapterBrandingString(nullptr, buffer, &length), HWX_STATUS_INVALID_PARAMETER);
  // The pointer leads to a single int, so the handle has to be refused without reading a whole
  // adapter record behind it.
  int notAnAdapter = 0;
  EXPECT_EQ(HwxGetAdapterBrandingString(reinterpret_cast<HWX_ADAPTER_HANDLE>(&notAnAdapter), buffer,
                                        &length),
            HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
