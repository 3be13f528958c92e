// The module registry with test families in place of the product's modules:
// which module serves a device, the alternate-NVM order, module numbers above
// 9 and the integrity check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "branding_i.h"
#include "hwx/hwx.h"
#include "hwxmodules_i.h"
#include "moduletable.h"
#include "moduletest.h"

namespace {

using moduletest::CardA;
using moduletest::CardB;
using moduletest::kDeviceA;
using moduletest::kDeviceB;
using moduletest::VendorInfo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// How the test family in place of one module behaves.
struct FamilySpec {
  std::set<UINT16> devices;  // the device IDs it claims
  BOOLEAN anvm = FALSE;
  UINT32 validityCode = 0;  // the table's entry unless a test changes it
  // Anything but success makes GetMacTypeFromPci fail and leave the type at 0.
  HWX_STATUS macStatus = HWX_STATUS_SUCCESS;
  HWX_STATUS initStatus = HWX_STATUS_SUCCESS;
};

// Global because the table holds plain function pointers with no room for a context: the functions
// of family N find their behaviour at index N. The fixture's constructor resets it.
std::array<FamilySpec, HWX_MODULE_COUNT> families;
// What the registry asked of the families, as "<question> <module>".
std::vector<std::string> calls;

// Only the init, scan, information and anvm questions are recorded. Support questions are not, so
// the list shows which module was finally called, not which ones were asked whether they claim a
// device.
void Record(const char* question, UINT32 module) {
  calls.push_back(std::string(question) + " " + std::to_string(module));
}

// The device ID of the function at the location, read from the machine.
UINT16 DeviceIdAt(const HWX_DEVICE_LOCATION& location) {
  UINT32 ids = 0;
  // A failed read gives 0, an ID that no test here lists, so no family claims a location where
  // nothing answers.
  if (HwxGetPciDeviceInformation(location, &ids, 1) != HWX_STATUS_SUCCESS) return 0;
  // The first configuration dword holds the vendor ID in its low half and the device ID in its
  // high half, so 0xA000 in the high half comes back as 0xA000.
  return static_cast<UINT16>(ids >> 16);
}

std::string NameOf(UINT32 module) { return "Test family " + std::to_string(module); }

// A family that claims the devices its FamilySpec lists, reading each device's ID
// from configuration space as a real family does.
template <UINT32 N>
struct TestFamily {
  static const FamilySpec& spec() { return families[N]; }

  static BOOLEAN IsSupportedDevice(const HWX_DEVICE_LOCATION* location) {
    // The NULL test must come first, as DeviceIdAt takes a reference.
    return location != nullptr && spec().devices.count(DeviceIdAt(*location)) == 1;
  }
  // A NULL record is claimed, so that only the registry's own test keeps it
  // away from the families.
  static BOOLEAN IsSupportedDeviceFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo) {
    return vendorInfo == nullptr || spec().devices.count(vendorInfo->Device) == 1;
  }
  // The type is cleared before the status is looked at, so a failing family returns 0. On success
  // the module number sits above bit 16: family 3 gives 0x30001. The low 1 keeps family 0's type,
  // 0x00001, apart from the 0 of a failure.
  static HWX_STATUS GetMacTypeFromPci(const HWX_DEVICE_LOCATION*, HWX_MAC_TYPE* macType) {
    *macType = 0;
    if (spec().macStatus != HWX_STATUS_SUCCESS) return spec().macStatus;
    *macType = (HWX_MAC_TYPE{N} << 16) | 1;
    return HWX_STATUS_SUCCESS;
  }
  static HWX_STATUS InitializeAdapter(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                      UINT32) {
    Record("init", N);
    return spec().initStatus;
  }
  static BOOLEAN IsActive() { return TRUE; }
  static UINT32 GetValidityCode() { return spec().validityCode; }
  static HWX_STATUS ScanForVirtualDevices() {
    Record("scan", N);
    // A failing status from each family lets the scan test show that the registry still goes on to
    // the next module.
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  static HWX_STATUS GetDeviceInformation(HWX_DEVICE_LOCATION, HWX_DEVICE* device) {
    Record("information", N);
    // The made-up ID names the family that answered: 0xF000 for module 0, 0xF003 for module 3.
    // Neither card has such an ID.
    device->DeviceId = static_cast<UINT16>(0xF000 | N);
    return HWX_STATUS_SUCCESS;
  }
  static BOOLEAN IsAnvmSupportedByAdapterFamily(const HWX_DEVICE_LOCATION*) {
    // Recorded whatever the answer is, so a test can tell a module that said no from one that was
    // not asked.
    Record("anvm", N);
    return spec().anvm;
  }
  static HWX_STATUS GetDeviceBrandingStringFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*,
                                                          CHAR* buffer, UINT32* length) {
    return _HwxCopyBrandingString(NameOf(N).c_str(), buffer, length);
  }
  static HWX_STATUS GetDeviceBrandingString(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                            UINT32* length) {
    // The location variant refuses a device the family does not claim, while the vendor-info
    // variant above gives its name for any record.
    if (!IsSupportedDevice(location)) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
    return _HwxCopyBrandingString(NameOf(N).c_str(), buffer, length);
  }

  // The entries are matched to the structure's fields by position. IsSupportedDevice and
  // IsAnvmSupportedByAdapterFamily have the same signature, so swapping those two would still
  // compile.
  static constexpr HWX_MODULE_ENTRY_POINTS kRow = {IsSupportedDevice,
                                                   IsSupportedDeviceFromVendorInfo,
                                                   GetMacTypeFromPci,
                                                   InitializeAdapter,
                                                   IsActive,
                                                   GetValidityCode,
                                                   ScanForVirtualDevices,
                                                   GetDeviceInformation,
                                                   IsAnvmSupportedByAdapterFamily,
                                                   GetDeviceBrandingStringFromVendorInfo,
                                                   GetDeviceBrandingString};
};

// The module number is a template argument and so must be known at compile time. Expanding the
// index sequence makes one row per number, which lets a test pick row m with a run-time index and
// get TestFamily<m>.
template <size_t... N>
constexpr HWX_MODULE_TABLE TestRows(std::index_sequence<N...>) {
  return {TestFamily<N>::kRow...};
}
constexpr HWX_MODULE_TABLE kTestRows = TestRows(std::make_index_sequence<HWX_MODULE_COUNT>());

// The registry asks a copy of the product's table in which tests put test
// families in place of modules; the product's table is back when the test
// ends.
class RegistryTest : public moduletest::ModuleMachineTest {
 protected:
  // GoogleTest builds a new fixture for each test, so resetting the globals here keeps one test's
  // families and recorded calls out of the next.
  RegistryTest() {
    for (UINT32 module = 0; module < HWX_MODULE_COUNT; ++module) {
      families[module] = FamilySpec();
      // Starting from the product's own code lets a test family pass the integrity check unless
      // the test changes it.
      families[module].validityCode = Global_DeviceValidityTable[module];
    }
    calls.clear();
  }

  // Puts a test family claiming the devices in place of the module.
  FamilySpec& UseTestFamily(UINT32 module, std::set<UINT16> devices) {
    table_[module] = kTestRows[module];
    // Replaces the device list but leaves the other fields, so a second call for the same module
    // keeps its earlier anvm answer and statuses.
    families[module].devices = std::move(devices);
    // Refers to the global entry that the family reads at each call, so a test can still change
    // the behaviour after the registry has been asked.
    return families[module];
  }
  void UseTestFamiliesEverywhere(std::set<UINT16> devices) {
    for (UINT32 module = 0; module < HWX_MODULE_COUNT; ++module) UseTestFamily(module, devices);
  }

  // Gives the name, or the status as text such as "status 5" for a status of 5, so that one string
  // comparison covers both success and failure.
  std::string BrandingByLocation(const HWX_DEVICE_LOCATION& location, UINT32 module) {
    CHAR buffer[32] = {};
    UINT32 length = sizeof buffer;
    const HWX_STATUS status = HwxModuleGetDeviceBrandingString(&location, buffer, &length, module);
    return status == HWX_STATUS_SUCCESS ? buffer : "status " + std::to_string(status);
  }

  moduletable::ScopedModuleTable table_;
};

// A device that two modules accept, as a virtual function may be accepted by
// both the 1G and the 10G module.
TEST_F(RegistryTest, DeviceOfTwoModulesGoesToTheLowerExceptForTheAlternateNvmQuestion) {
  UseTestFamily(0, {kDeviceA});
  UseTestFamily(3, {kDeviceA, kDeviceB}).anvm = TRUE;
  const HWX_DEVICE_LOCATION a = CardA();
  const HWX_DEVICE_LOCATION b = CardB();

  // 77 is no module's number, so finding 0 afterwards proves that the registry stored its answer.
  UINT32 module = 77;
  EXPECT_TRUE(HwxDoesAnyModuleSupportDevice(&a, &module));
  EXPECT_EQ(module, 0u);
  EXPECT_TRUE(HwxDoesAnyModuleSupportDevice(&b, &module));
  EXPECT_EQ(module, 3u);
  EXPECT_TRUE(HwxDoesAnyModuleSupportDevice(&a, nullptr));
  EXPECT_TRUE(HwxIsSupportedDeviceLocation(&a));
  EXPECT_EQ(HwxGetDeviceFamily(&a), 0u);
  EXPECT_EQ(HwxGetDeviceFamily(&b), 3u);
  EXPECT_EQ(HwxModuleGetMacTypeFromPci(&a), 0x00001u);
  EXPECT_EQ(HwxModuleGetMacTypeFromPci(&b), 0x30001u);

  const HWX_ADAPTER_VENDOR_INFO infoA = VendorInfo(kDeviceA);
  EXPECT_TRUE(HwxDoesAnyModuleSupportDeviceFromVendorInfo(&infoA, &module));
  EXPECT_EQ(module, 0u);

  HWX_DEVICE device{};
  EXPECT_EQ(HwxModuleGetDeviceInformation(a, &device), HWX_STATUS_SUCCESS);
  EXPECT_EQ(device.DeviceId, 0xF000);
  EXPECT_THAT(calls, ElementsAre("information 0"));

  calls.clear();
  // Module 0 claims the card too but keeps the default anvm of FALSE, so TRUE can only have come
  // from module 3.
  EXPECT_TRUE(HwxIsAnvmSupportedByAdapterFamily(&a)) << "module 3 answers, not module 0";
  EXPECT_THAT(calls, ElementsAre("anvm 3"));
}

TEST_F(RegistryTest, AlternateNvmQuestionGoesToTheFirstSupportingModuleInItsOrder) {
  struct Case {
    std::set<UINT32> supporting;
    UINT32 answering;
  };
  // After the first row, each pair sets two neighbours in the order against each other, and
  // together they fix it as 5, 3, 2, 1, 4, 0, 6, 7, 8, 9. The last row shows that 9 is reached
  // when it stands alone.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {{3, 5}, 5},
      {{2, 3}, 3},
      {{1, 2}, 2},
      {{1, 4}, 1},
      {{0, 4}, 4},
      {{0, 6}, 0},
      {{6, 7}, 6},
      {{7, 8}, 7},
      {{8, 9}, 8},
      {{9}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answering module " + std::to_string(c.answering));
    for (UINT32 module = 0; module < HWX_MODULE_COUNT; ++module) {
      // The empty list drops the claim left by the previous case, and anvm is set anew below for
      // the same reason.
      FamilySpec& family = UseTestFamily(module, {});
      if (c.supporting.count(module) == 1) family.devices = {kDeviceA};
      // Only the expected module says yes, so a wrong choice shows both in the result and in the
      // recorded call.
      family.anvm = module == c.answering;
    }
    calls.clear();
    const HWX_DEVICE_LOCATION a = CardA();
    EXPECT_TRUE(HwxIsAnvmSupportedByAdapterFamily(&a));
    EXPECT_THAT(calls, ElementsAre("anvm " + std::to_string(c.answering)));
  }
}

TEST_F(RegistryTest, ModuleNumbersAboveNineNameNoModule) {
  UseTestFamiliesEverywhere({kDeviceA});
  const HWX_DEVICE_LOCATION a = CardA();
  const HWX_ADAPTER_VENDOR_INFO info = VendorInfo(kDeviceA);
  // 10 is the first number past the table. 16 and 0x10000 would turn into module 0 if only their
  // low 4 or 16 bits were used, and the last value is -1 when taken as signed.
  for (UINT32 module : {10u, 11u, 16u, 0x10000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE("module " + std::to_string(module));
    EXPECT_FALSE(HwxModuleIsSupportedDevice(&a, module));
    EXPECT_FALSE(HwxModuleIsSupportedDeviceFromVendorInfo(&info, module));
    EXPECT_EQ(HwxModuleGetValidityCode(module), 0u);
    // Each test family reports itself active, so FALSE has to come from the registry's own range
    // check.
    EXPECT_FALSE(HwxModuleIsActive(module));
    HWX_DEVICE device{};
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxModuleInitializeAdapter(a, &device, &handle, 0, module),
              HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
    EXPECT_EQ(BrandingByLocation(a, module),
              "status " + std::to_string(HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE));
    CHAR buffer[32];
    UINT32 length = sizeof buffer;
    EXPECT_EQ(HwxModuleGetDeviceBrandingStringFromVendorInfo(&info, buffer, &length, module),
              HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
  }
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(RegistryTest, ChangedIntegrityCodeRefusesInitialisationOnly) {
  FamilySpec& changed = UseTestFamily(3, {kDeviceA});
  // Flipping one bit gives a code that differs from the table's entry whatever that entry is.
  changed.validityCode = Global_DeviceValidityTable[3] ^ 1;
  const HWX_DEVICE_LOCATION a = CardA();
  HWX_DEVICE device{};
  HWX_ADAPTER_HANDLE handle = nullptr;

  EXPECT_EQ(HwxModuleInitializeAdapter(a, &device, &handle, 0x60000000, 3),
            HWX_STATUS_NO_VALIDITY_SIGNATURE);
  EXPECT_THAT(calls, IsEmpty()) << "the module is not called";
  EXPECT_FALSE(HwxIsAdaptersModuleValid(&a));
  // Its support and branding answers keep working.
  EXPECT_EQ(HwxGetDeviceFamily(&a), 3u);
  EXPECT_EQ(BrandingByLocation(a, 3), "Test family 3");
  const HWX_ADAPTER_VENDOR_INFO info = VendorInfo(kDeviceA);
  CHAR buffer[32];
  UINT32 length = sizeof buffer;
  EXPECT_EQ(HwxModuleGetDeviceBrandingStringFromVendorInfo(&info, buffer, &length, 3),
            HWX_STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "Test family 3");

  // A module with its code, supporting the same device, makes the device's
  // module valid and initialises with its own status.
  UseTestFamily(5, {kDeviceA}).initStatus = HWX_STATUS_ADAPTER_INIT_FAILED;
  // Module 3 still claims the card with its changed code, so one supporting module with the right
  // code is enough.
  EXPECT_TRUE(HwxIsAdaptersModuleValid(&a));
  EXPECT_EQ(HwxModuleInitializeAdapter(a, &device, &handle, 0x60000000, 5),
            HWX_STATUS_ADAPTER_INIT_FAILED);
  // The reference still points at family 3, so restoring the code is all that module needs to
  // initialise.
  changed.validityCode = Global_DeviceValidityTable[3];
  EXPECT_EQ(HwxModuleInitializeAdapter(a, &device, &handle, 0x60000000, 3), HWX_STATUS_SUCCESS);
  // Module 3 appears once, after module 5: its refused first attempt left no entry.
  EXPECT_THAT(calls, ElementsAre("init 5", "init 3"));
}

TEST_F(RegistryTest, MacTypeComesFromTheFirstSupportingModuleOnly) {
  UseTestFamily(1, {kDeviceA}).macStatus = HWX_STATUS_INVALID_PCI_SLOT;
  // Module 2 would answer 0x20001, so a registry that went on after the failure would not return
  // 0.
  UseTestFamily(2, {kDeviceA});
  const HWX_DEVICE_LOCATION a = CardA();
  EXPECT_EQ(HwxModuleGetMacTypeFromPci(&a), 0u) << "a failing module gives 0, not the next one";
}

TEST_F(RegistryTest, VendorInfoQuestionsNeverPassANullRecord) {
  UseTestFamiliesEverywhere({kDeviceA});
  UINT32 module = 77;
  // The families claim a NULL record, so FALSE shows that the registry stopped it before calling
  // them.
  EXPECT_FALSE(HwxModuleIsSupportedDeviceFromVendorInfo(nullptr, 0));
  EXPECT_FALSE(HwxDoesAnyModuleSupportDeviceFromVendorInfo(nullptr, &module));
  // The caller's number is left as it was when the record is NULL.
  EXPECT_EQ(module, 77u);
  const HWX_ADAPTER_VENDOR_INFO other = VendorInfo(kDeviceB);
  EXPECT_FALSE(HwxDoesAnyModuleSupportDeviceFromVendorInfo(&other, &module));
}

TEST_F(RegistryTest, PciRecordIsAskedAboutThroughTheFunctionThatHasItsIds) {
  UseTestFamily(4, {kDeviceA});
  PCI_DEVICE header{};
  // 16 dwords are the 64 bytes of the standard configuration header.
  ASSERT_EQ(HwxGetPciDeviceInformation(CardA(), reinterpret_cast<UINT32*>(&header), 16),
            HWX_STATUS_SUCCESS);
  // The header holds IDs but no bus address, so the library has to find a function with the same
  // IDs before a module can be asked by location.
  EXPECT_TRUE(HwxIsSupportedDevice(&header));

  // The same device ID with a revision that no function has: no location.
  header.RevisionId = moduletest::kRevision + 1;
  EXPECT_FALSE(HwxIsSupportedDevice(&header));
}

TEST_F(RegistryTest, ScanForVirtualDevicesAsksEveryModuleInOrder) {
  // No family claims a device here, so the scan does not depend on a module supporting a card that
  // is present.
  UseTestFamiliesEverywhere({});
  EXPECT_EQ(HwxModuleScanForVirtualDevices(), HWX_STATUS_SUCCESS) << "their results are ignored";
  EXPECT_THAT(calls, ElementsAre("scan 0", "scan 1", "scan 2", "scan 3", "scan 4", "scan 5",
                                 "scan 6", "scan 7", "scan 8", "scan 9"));
}

}  // namespace
