/*
 * Puts a small test family in slot 3 of the module table and starts the library on a machine of
 * three simulated cards. The family's callbacks and the tests share the global family: callbacks
 * record flags and handles in it and return the statuses a test has put there. The constructor
 * resets that state, fills the table, adds the cards, binds the driver and only then starts the
 * library.
 */
#include "adaptertest.h"

#include <gtest/gtest.h>

#include "device_i.h"
#include "hwxsim/genericmodel.h"
#include "linux/library/linuxbasedriver_i.h"

namespace adaptertest {

FamilyState family;

namespace {

hwxsim::PciFunctionSpec Function(UINT8 number, UINT16 vendor, UINT16 device) {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(device, number);
  spec.vendor = vendor;
  spec.revision = kRevision;
  return spec;
}

// The test family's support test: the maker's test device, read from
// configuration space as a family does, or a virtual function that names
// module 3 as its owner.
BOOLEAN IsTestDevice(const HWX_DEVICE_LOCATION* location) {
  // No location is answered with FALSE, and a virtual function is judged by its module number
  // alone, without a configuration read.
  if (location == nullptr) return FALSE;
  if (location->Vf.IsVirtualDevice == 1) return location->Vf.SupportedModule == 3;
  UINT32 ids = 0;
  if (HwxGetPciDeviceInformation(*location, &ids, 1) != HWX_STATUS_SUCCESS) return FALSE;
  // The first configuration dword holds the device ID in its upper half and the vendor ID in its
  // lower, so the "foreign" card, which has the same device ID, is turned down by its vendor.
  return ids == (UINT32{kTestDevice} << 16 | HWX_MAKER_VENDOR_ID);
}

HWX_STATUS ReleaseTestAdapter(HWX_ADAPTER_HANDLE handle) {
  family.released.push_back(handle);
  return family.releaseStatus;
}

// The caller must pass a handle that already points to an adapter structure. Its fields are filled
// in even when initStatus is a failure, so a test can see how the library handles an error at this
// point.
HWX_STATUS InitializeTestAdapter(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE* handle,
                                 UINT32 flags) {
  family.initFlags.push_back(flags);
  HWX_ADAPTER_STRUCTURE* adapter = *handle;
  adapter->HwxMacType = kTestMacType;
  adapter->NdiFunctions.HwxFuncReleaseAdapter = ReleaseTestAdapter;
  adapter->AdapterInitialized = TRUE;
  return family.initStatus;
}

UINT32 TestValidityCode() { return family.validityCode; }

}  // namespace

// Fields other than bus and function stay zero.
HWX_DEVICE_LOCATION Location(UINT32 bus, UINT32 function) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  location.Pci.Function = function;
  return location;
}

AdapterTest::AdapterTest() {
  family = FamilyState();
  // Comes after the reset, which would otherwise put the code back to 0.
  family.validityCode = Global_DeviceValidityTable[3];
  table_[3].IsSupportedDevice = IsTestDevice;
  table_[3].InitializeAdapter = InitializeTestAdapter;
  table_[3].GetValidityCode = TestValidityCode;
  // These globals outlive a test, so each one starts with both cleared.
  Global_BaseDriverReadStarted = FALSE;
  Global_BaseDriverWriteStarted = FALSE;

  machine_.AddCard("owned", {0, 3, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, HWX_MAKER_VENDOR_ID, kTestDevice),
                    Function(1, HWX_MAKER_VENDOR_ID, kTestDevice)});
  machine_.AddCard("free", {0, 4, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, HWX_MAKER_VENDOR_ID, kTestDevice)});
  machine_.AddCard("foreign", {0, 5, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, kOtherVendor, kTestDevice)});
  drivers().Load(kDriver, kDriverVersion);
  drivers().Bind({0, 3, 0, 0}, kDriver, "eth0");
  drivers().Bind({0, 3, 0, 1}, kDriver, "eth1");
  // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
  // does not allow.
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
}

// The test family's adapters are released while its table is installed.
AdapterTest::~AdapterTest() { platformtest::ReleaseAdapters(); }

HWX_ADAPTER_HANDLE AdapterTest::Initialize(const HWX_DEVICE_LOCATION& location, UINT32 flags) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, flags), HWX_STATUS_SUCCESS);
  return handle;
}

}  // namespace adaptertest
