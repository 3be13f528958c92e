/*
 * Builds a simulated machine for every test and puts a small test family into row 3 of the module
 * table. The support check reads a function's IDs from configuration space; the initialise
 * function copies the settings held in the global family into the adapter it is given and hooks up
 * the release and physical-layer functions. Tests therefore change family before they open a node,
 * and read the released handles back from it afterwards. The constructor resets family, and the
 * destructor frees the nodes and adapters.
 */
#include "listtest.h"

#include <gtest/gtest.h>

#include "device_i.h"
#include "hwxsim/genericmodel.h"
#include "module3/merx_i.h"

namespace listtest {

Family family;

namespace {

// The private record of the family's adapters (one at a time is enough).
_HWX_MERX_INTERFACE merxInterface;

hwxsim::PciFunctionSpec Function(UINT8 number, UINT16 vendor, UINT16 device,
                                 UINT16 subsystem = HWX_CARD_SUBSYSTEM_ID,
                                 UINT32 classCode = 0x020000) {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(device, number);
  spec.vendor = vendor;
  spec.subsystemDevice = subsystem;
  spec.classCode = classCode;
  return spec;
}

// Whether the function at the location is the maker's device, read from
// configuration space as a family does.
BOOLEAN IsMakersDevice(const HWX_DEVICE_LOCATION* location, UINT16 device) {
  UINT32 ids = 0;
  // A null location or a failed read counts as not supported, so ids is compared only after a
  // successful read.
  if (location == nullptr || HwxGetPciDeviceInformation(*location, &ids, 1) != HWX_STATUS_SUCCESS)
    return FALSE;
  // The first configuration dword holds the device ID in the upper half and the vendor ID in the
  // lower, so 0xA312 is compared as 0xA312 << 16 with the vendor ID in the low bits.
  return ids == (UINT32{device} << 16 | HWX_MAKER_VENDOR_ID);
}

BOOLEAN IsClaimed(const HWX_DEVICE_LOCATION* location) {
  return IsMakersDevice(location, kClaimed);
}

HWX_STATUS Release(HWX_ADAPTER_HANDLE handle) {
  family.released.push_back(handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReportPhysicalLayers(HWX_ADAPTER_HANDLE, HWX_PHYSICAL_LAYER_TYPE* layers) {
  *layers = static_cast<HWX_PHYSICAL_LAYER_TYPE>(family.physicalLayers);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS Initialize(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE* handle, UINT32) {
  // The adapter structure must exist already: the handle is read here, not created.
  HWX_ADAPTER_STRUCTURE* adapter = *handle;
  adapter->HwxMacType = family.macType;
  adapter->OffloadInfo.SupportedOffload =
      static_cast<HWX_OFFLOAD_CAPABILITIES>(family.supportedOffload);
  // Clearing first drops the PHY type and FPGA flag of the previous open. An adapter that is still
  // open points at this same record and changes with it.
  merxInterface = {};
  merxInterface.Shared.phy.type = family.phyType;
  merxInterface.Shared.mac.is_fpga = family.fpga;
  adapter->AdapterInterface = &merxInterface;
  adapter->NdiFunctions.HwxFuncReleaseAdapter = Release;
  adapter->NdiFunctions.HwxFuncGetSupportedPhysicalLayerType = ReportPhysicalLayers;
  // Set even when initStatus is a failure, so a failed open shows only in the returned status.
  adapter->AdapterInitialized = TRUE;
  return family.initStatus;
}

UINT32 ValidityCode() { return Global_DeviceValidityTable[3]; }

BOOLEAN IsUnclaimed(const HWX_DEVICE_LOCATION* location) {
  return IsMakersDevice(location, kUnclaimed);
}

UINT32 Module7ValidityCode() { return Global_DeviceValidityTable[7]; }

}  // namespace

HWX_DEVICE_LOCATION Location(const Sbdf& sbdf) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Segment = sbdf.Segment;
  location.Pci.Bus = sbdf.Bus;
  location.Pci.Device = sbdf.Device;
  location.Pci.Function = sbdf.Function;
  return location;
}

Sbdf SbdfOf(const DIAX_ADAPTER_NODE& node) {
  const PCI_SLOT_ID& pci = node.DeviceLocation.Pci;
  return {pci.Segment, pci.Bus, pci.Device, pci.Function};
}

std::vector<Sbdf> SbdfsOf(DIAX_ADAPTER_LIST list) {
  std::vector<Sbdf> sbdfs;
  for (; list != nullptr; list = list->Next) sbdfs.push_back(SbdfOf(list->Node));
  return sbdfs;
}

ListTest::ListTest() {
  // The family is global and outlives the fixture, so it goes back to its defaults before the
  // table can lead to it.
  family = Family();
  table_[3].IsSupportedDevice = IsClaimed;
  table_[3].InitializeAdapter = Initialize;
  table_[3].GetValidityCode = ValidityCode;

  // Scan order: 0:05:00.1 before 0:05:00.0; segment 1 (bus 1) before the
  // claimed function on bus 2 of segment 0.
  machine_.AddCard(
      "dual", {0, 5, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
      {Function(1, HWX_MAKER_VENDOR_ID, kClaimed), Function(0, HWX_MAKER_VENDOR_ID, kClaimed)});
  machine_.AddCard("segment1", {1, 1, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, HWX_MAKER_VENDOR_ID, kClaimed, kSegmentOneSubsystem)});
  machine_.AddCard("single", {0, 2, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, HWX_MAKER_VENDOR_ID, kClaimed)});
  machine_.AddCard("unclaimed", {0, 3, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, HWX_MAKER_VENDOR_ID, kUnclaimed)});
  machine_.AddCard("storage", {0, 4, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(0, kOtherVendor, 0x1234, 0, 0x010600)});
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
}

void ListTest::ClaimUnclaimedAsModule7() {
  table_[7].IsSupportedDevice = IsUnclaimed;
  table_[7].InitializeAdapter = Initialize;
  table_[7].GetValidityCode = Module7ValidityCode;
}

DIAX_ADAPTER_NODE* ListTest::Claimed() {
  DIAX_ADAPTER_NODE* node =
      DiaxAddDeviceLocationToList(&list_, Location({0, 2, 0, 0}), nullptr, FALSE, 0);
  EXPECT_NE(node, nullptr);
  return node;
}

ListTest::~ListTest() {
  // The body of the destructor runs before table_ and list_ are destroyed, so the family's
  // functions are still in the table while the nodes are released.
  DiaxFreeAdapterList(&list_);
  DiaxFreeUserAdapterFilter();
  DiaxClearTxRxList();
  platformtest::ReleaseAdapters();
}

}  // namespace listtest
