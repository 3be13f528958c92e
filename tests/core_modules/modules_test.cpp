// The product's ten modules: the table of entry points, the integrity codes,
// what the placeholder and empty modules answer, and the registry's answers
// for a device that no module supports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>

#include "hwx/hwx.h"
#include "hwxmodules_i.h"
#include "moduletest.h"

namespace {

using moduletest::Absent;
using moduletest::CardA;
using moduletest::CardB;
using moduletest::kDeviceA;
using moduletest::VendorInfo;

// Calls the modules in two ways, directly through their rows in Global_ModuleEntryPointTable and
// through the registry functions that take a module index or search the modules. Comparing the two
// shows what the registry adds, such as the integrity check before an initialization. Modules from
// this index on are the empty ones: they are inactive and report 0 as their integrity code.
// Outputs are seeded with marker values beforehand, so the tests can tell a written output from
// one left alone.
constexpr UINT32 kFirstEmptyModule = 8;

// Lists the eleven pointers by hand, so a new entry point has to be added here to be checked. If
// the array grows without a matching line, the extra element is false and the completeness check
// fails.
std::array<bool, 11> PresentEntryPoints(const HWX_MODULE_ENTRY_POINTS& row) {
  return {row.IsSupportedDevice != nullptr,
          row.IsSupportedDeviceFromVendorInfo != nullptr,
          row.GetMacTypeFromPci != nullptr,
          row.InitializeAdapter != nullptr,
          row.IsActive != nullptr,
          row.GetValidityCode != nullptr,
          row.ScanForVirtualDevices != nullptr,
          row.GetDeviceInformation != nullptr,
          row.IsAnvmSupportedByAdapterFamily != nullptr,
          row.GetDeviceBrandingStringFromVendorInfo != nullptr,
          row.GetDeviceBrandingString != nullptr};
}

TEST(ModuleTableTest, EveryRowIsCompleteAndReportsItsIntegrityCode) {
  // A set drops duplicates, so its size equals the module count only if no two modules share a
  // code.
  std::set<UINT32> codes(Global_DeviceValidityTable.begin(), Global_DeviceValidityTable.end());
  EXPECT_EQ(codes.size(), HWX_MODULE_COUNT) << "the integrity codes are distinct";
  EXPECT_EQ(codes.count(0), 0u) << "no module's entry is 0";

  for (UINT32 module = 0; module < HWX_MODULE_COUNT; ++module) {
    SCOPED_TRACE("module " + std::to_string(module));
    const HWX_MODULE_ENTRY_POINTS& row = Global_ModuleEntryPointTable[module];
    EXPECT_THAT(PresentEntryPoints(row), ::testing::Each(true));
    const bool empty = module >= kFirstEmptyModule;
    // The validity table holds a non-zero code for the empty modules as well, yet they report 0.
    // That mismatch goes with HWX_STATUS_NO_VALIDITY_SIGNATURE, the registry's answer when one of
    // them is to be initialized.
    EXPECT_EQ(row.GetValidityCode(), empty ? 0 : Global_DeviceValidityTable[module]);
    EXPECT_EQ(HwxModuleGetValidityCode(module), row.GetValidityCode());
    EXPECT_EQ(HwxModuleIsActive(module), empty ? FALSE : TRUE);
  }
  EXPECT_EQ(Global_ModuleEntryPoints, &Global_ModuleEntryPointTable);
}

using ProductModulesTest = moduletest::ModuleMachineTest;

// What each module answers for a device it does not support.
struct Answers {
  // Selects the row of the entry point table; the position in kAnswers plays no part.
  UINT32 module;
  HWX_MAC_TYPE macType;
  HWX_STATUS macStatus;
  HWX_STATUS informationStatus;
  BOOLEAN anvm;
  HWX_STATUS brandingByVendorInfo;
  HWX_STATUS initialization;  // through the registry, after the integrity check
};

constexpr HWX_STATUS kNotSupported = HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;

// The array has a fixed size, so a row left out would be filled with zeros and read as a second
// set of answers for module 0.
constexpr std::array<Answers, HWX_MODULE_COUNT> kAnswers = {{
    // Modules 0, 1, 2 and 3 name any identity by their tables, down to the
    // default row, which does not fit the buffer; module 1 types any device
    // outside its chipset rows as a stand-alone controller of its revision.
    {0, 0, 0, HWX_STATUS_INVALID_PCI_SLOT, FALSE, HWX_STATUS_NOT_ENOUGH_SPACE, kNotSupported},
    {1, 0x10000 | moduletest::kRevision, 0, 0, FALSE, HWX_STATUS_NOT_ENOUGH_SPACE, kNotSupported},
    {2, 0x20001, 0, 0, FALSE, HWX_STATUS_NOT_ENOUGH_SPACE, kNotSupported},
    {3, 0, 0, HWX_STATUS_INVALID_PCI_SLOT, FALSE, HWX_STATUS_NOT_ENOUGH_SPACE, kNotSupported},
    // So does module 4, down to its last row.
    {4, 0x40001, 0, 0, FALSE, HWX_STATUS_NOT_ENOUGH_SPACE, kNotSupported},
    // Modules 5 and 6 name any identity by their tables' default rows, which
    // fit.
    {5, 0, 0, 0, FALSE, HWX_STATUS_SUCCESS, kNotSupported},
    {6, 0, 0, 0, FALSE, HWX_STATUS_SUCCESS, kNotSupported},
    // Module 7 names any identity by its default row, which does not fit.
    {7, 0, 0, 0, TRUE, HWX_STATUS_NOT_ENOUGH_SPACE, kNotSupported},
    {8, 0, kNotSupported, 0, FALSE, 0, HWX_STATUS_NO_VALIDITY_SIGNATURE},
    {9, 0, kNotSupported, 0, FALSE, 0, HWX_STATUS_NO_VALIDITY_SIGNATURE},
}};

// Every module is asked about the same device, first for support and then through the calls a
// caller would normally make only after a yes. The expected refusals and leftovers come from
// kAnswers.
TEST_F(ProductModulesTest, ModulesAnswerForADeviceTheyDoNotSupport) {
  const HWX_DEVICE_LOCATION location = CardA();
  const HWX_ADAPTER_VENDOR_INFO vendorInfo = VendorInfo(kDeviceA);
  for (const Answers& expected : kAnswers) {
    SCOPED_TRACE("module " + std::to_string(expected.module));
    const HWX_MODULE_ENTRY_POINTS& row = Global_ModuleEntryPointTable[expected.module];
    EXPECT_FALSE(row.IsSupportedDevice(&location));
    EXPECT_FALSE(row.IsSupportedDevice(nullptr));
    EXPECT_FALSE(row.IsSupportedDeviceFromVendorInfo(&vendorInfo));

    // Several modules answer MAC type 0, so the variable starts at another value to prove that the
    // 0 was really written.
    HWX_MAC_TYPE macType = 0xDEAD;
    EXPECT_EQ(row.GetMacTypeFromPci(&location, &macType), expected.macStatus);
    EXPECT_EQ(macType, expected.macType);

    HWX_DEVICE device;
    // Fills the whole record with a pattern, padding included, so that the memcmp below notices a
    // change to any byte.
    memset(&device, 0x5A, sizeof device);
    const HWX_DEVICE before = device;
    EXPECT_EQ(row.GetDeviceInformation(location, &device), expected.informationStatus);
    EXPECT_EQ(memcmp(&device, &before, sizeof device), 0) << "the record is left as it was";

    EXPECT_EQ(row.IsAnvmSupportedByAdapterFamily(&location), expected.anvm);
    EXPECT_EQ(row.ScanForVirtualDevices(), HWX_STATUS_SUCCESS);

    HWX_ADAPTER_HANDLE handle = nullptr;
    // Called directly, all ten modules refuse alike. Through the registry the answers part:
    // modules 8 and 9 are stopped with the signature status, the others pass on their own refusal.
    EXPECT_EQ(row.InitializeAdapter(location, &device, &handle, 0x60000000), kNotSupported);
    EXPECT_EQ(HwxModuleInitializeAdapter(location, &device, &handle, 0x60000000, expected.module),
              expected.initialization);
    EXPECT_EQ(handle, nullptr);

    CHAR buffer[32] = "untouched";
    UINT32 length = sizeof buffer;
    // On this refusal both the text and the length stay as they were, unlike the call by vendor
    // information below, where a name that is too long still sets them.
    EXPECT_EQ(row.GetDeviceBrandingString(&location, buffer, &length), kNotSupported);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, sizeof buffer);
    // Comes last because it may write the buffer and the length, which the checks above need
    // untouched.
    EXPECT_EQ(row.GetDeviceBrandingStringFromVendorInfo(&vendorInfo, buffer, &length),
              expected.brandingByVendorInfo);
  }
}

TEST_F(ProductModulesTest, PlaceholderMacTypeAnswersTheHeaderReadOfAnAbsentDevice) {
  const HWX_DEVICE_LOCATION absent = Absent();
  UINT32 header[16];
  // Reads the header itself first, to learn the status of an absent device; the modules must hand
  // back that same status rather than one of their own.
  const HWX_STATUS readStatus = HwxGetPciDeviceInformation(absent, header, 16);
  ASSERT_NE(readStatus, HWX_STATUS_SUCCESS);

  for (UINT32 module : {0u, 1u, 3u, 5u, 6u, 7u}) {
    SCOPED_TRACE("module " + std::to_string(module));
    HWX_MAC_TYPE macType = 0xDEAD;
    EXPECT_EQ(Global_ModuleEntryPointTable[module].GetMacTypeFromPci(&absent, &macType),
              readStatus);
    // The output is set to 0 even though the call failed, so a caller that ignores the status does
    // not go on with an old value.
    EXPECT_EQ(macType, 0u);
  }
}

// The empty modules' one branding row names every device "Unknown Device"
// (14 characters), in the shape every module's branding answer has.
TEST_F(ProductModulesTest, EmptyModulesBrandEveryDeviceUnknown) {
  // The size is what the caller states in the length argument; the real buffer has 64 bytes in
  // every case, so bytes past the stated size can be inspected.
  struct Case {
    UINT32 size;
    const char* text;  // the buffer's contents as a string
    HWX_STATUS status;
  };
  const Case cases[] = {
      {64, "Unknown Device", HWX_STATUS_SUCCESS},
      {15, "Unknown Device", HWX_STATUS_SUCCESS},
      // a buffer one short of the terminator is too short, not silently cut
      {14, "Unknown Devic", HWX_STATUS_NOT_ENOUGH_SPACE},
      {8, "Unknown", HWX_STATUS_NOT_ENOUGH_SPACE},
      {1, "", HWX_STATUS_NOT_ENOUGH_SPACE},
      {0, "unwritten", HWX_STATUS_NOT_ENOUGH_SPACE},
  };
  const HWX_ADAPTER_VENDOR_INFO vendorInfo = VendorInfo(kDeviceA);
  for (UINT32 module : {8u, 9u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("module " + std::to_string(module) + ", size " + std::to_string(c.size));
      CHAR buffer[64];
      // Two fills with two purposes: the text shows whether anything was written when the size is
      // 0, and the 'x' bytes after it show whether the rest of the stated size was cleared.
      memset(buffer, 'x', sizeof buffer);
      strcpy(buffer, "unwritten");
      UINT32 length = c.size;
      EXPECT_EQ(
          HwxModuleGetDeviceBrandingStringFromVendorInfo(&vendorInfo, buffer, &length, module),
          c.status);
      EXPECT_STREQ(buffer, c.text);
      // The length is 14 even when the name was cut, without the terminator. A caller that got
      // HWX_STATUS_NOT_ENOUGH_SPACE can thus retry with 14 + 1 = 15 bytes, the smallest size that
      // succeeds.
      EXPECT_EQ(length, 14u) << "the name's length is returned";
      // From the end of the text to the stated size each byte must be 0. For size 64 that covers
      // bytes 14 to 63; for size 0 the loop does not run.
      for (UINT32 i = strlen(c.text); i < c.size; ++i) EXPECT_EQ(buffer[i], 0) << "at " << i;
    }
    UINT32 length = 64;
    // A stated size of 64 does not help without a buffer: the missing pointer is refused as a bad
    // parameter.
    EXPECT_EQ(HwxModuleGetDeviceBrandingStringFromVendorInfo(&vendorInfo, nullptr, &length, module),
              HWX_STATUS_INVALID_PARAMETER);
  }
}

TEST_F(ProductModulesTest, RegistryAnswersForADeviceNoModuleSupports) {
  for (const HWX_DEVICE_LOCATION& location : {CardA(), CardB()}) {
    // Not a valid index among ten modules, so an output written by mistake would show.
    UINT32 module = 77;
    EXPECT_FALSE(HwxDoesAnyModuleSupportDevice(&location, &module));
    EXPECT_EQ(module, 77u) << "the module output is not written";
    EXPECT_FALSE(HwxIsSupportedDeviceLocation(&location));
    EXPECT_EQ(HwxGetDeviceFamily(&location), HWX_NO_DEVICE_FAMILY);
    // This form returns the MAC type itself and has no status, so 0 stands for a device without a
    // module.
    EXPECT_EQ(HwxModuleGetMacTypeFromPci(&location), 0u);
    EXPECT_FALSE(HwxIsAnvmSupportedByAdapterFamily(&location));
    EXPECT_FALSE(HwxIsAdaptersModuleValid(&location));

    HWX_DEVICE device;
    memset(&device, 0x5A, sizeof device);
    const HWX_DEVICE before = device;
    EXPECT_EQ(HwxModuleGetDeviceInformation(location, &device), kNotSupported);
    EXPECT_EQ(memcmp(&device, &before, sizeof device), 0);

    PCI_DEVICE header{};
    // Reads 16 dwords, 64 bytes, into the record. HwxIsSupportedDevice judges by this header
    // instead of a location, so the device has to be present for the check to mean anything.
    ASSERT_EQ(HwxGetPciDeviceInformation(location, reinterpret_cast<UINT32*>(&header), 16),
              HWX_STATUS_SUCCESS);
    EXPECT_FALSE(HwxIsSupportedDevice(&header));
  }
  const HWX_ADAPTER_VENDOR_INFO vendorInfo = VendorInfo(kDeviceA);
  UINT32 module = 77;
  EXPECT_FALSE(HwxDoesAnyModuleSupportDeviceFromVendorInfo(&vendorInfo, &module));
  EXPECT_EQ(module, 77u);

  // A null pointer gets the same answers as an unsupported device: false, or no family.
  EXPECT_FALSE(HwxIsSupportedDeviceLocation(nullptr));
  EXPECT_FALSE(HwxIsSupportedDevice(nullptr));
  EXPECT_EQ(HwxGetDeviceFamily(nullptr), HWX_NO_DEVICE_FAMILY);
  EXPECT_FALSE(HwxIsAnvmSupportedByAdapterFamily(nullptr));
  // The scan takes no device and succeeds although no module supports the cards in this machine.
  EXPECT_EQ(HwxModuleScanForVirtualDevices(), HWX_STATUS_SUCCESS);
}

}  // namespace
