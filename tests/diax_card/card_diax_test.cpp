// The diagnostics front end on the simulated card: the update tool's road
// (list the supported devices, open port 0 with EEPROM access and flash
// mapping, read its handle, location and MAC address, release and free), the
// virtual functions of a port, and its interrupt capabilities.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "devicegen_i.h"
#include "diax/diax.h"
#include "module3/merx_virt.h"

namespace {

using cardtest::CardTest;

using platformtest::kToolFlags;
constexpr hwxsim::MacAddress kPort0Mac{0x00, 0x1D, 0x5A, 0x12, 0x34, 0x56};
constexpr hwxsim::MacAddress kPort1Mac{0x00, 0x1D, 0x5A, 0x12, 0x34, 0x57};

UINT32 FilledSlots(const DIAX_ADAPTER_NODE& node) {
  const void* slots[DIAX_FUNCTION_TABLE_SLOTS];
  std::memcpy(slots, &node.FunctionTable, sizeof(slots));
  UINT32 count = 0;
  for (const void* slot : slots) count += slot != nullptr;
  return count;
}

class CardDiaxTest : public CardTest {
 protected:
  void SetUp() override {
    // Each port's LAN core module, where its MAC address lives.
    hwxsim::T312Config config;
    config.nvm.assign(0x40, 0);
    config.nvm[0x9] = 0x100;
    config.nvm[0xA] = 0x200;
    config.macs = {kPort0Mac, kPort1Mac};
    Build(config);
  }
  void TearDown() override { DiaxFreeAdapterList(&list_); }

  DIAX_ADAPTER_LIST list_ = nullptr;
};

TEST_F(CardDiaxTest, ToolRoadOpensPortZeroWithItsMacAndTheTenGigTable) {
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxGetNumberOfAdaptersInList(list_), 2u);
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 0);
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);

  const HWX_ADAPTER_HANDLE handle = DiaxGetAdapterHandle(node);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetMacType(handle), cardtest::kT312MacType);
  EXPECT_EQ(HwxGetAdapterAppContext(handle), node);
  const HWX_DEVICE_LOCATION* location = DiaxGetDeviceLocationStruct(node);
  EXPECT_EQ(location->Pci.Bus, 3u);
  EXPECT_EQ(location->Pci.Function, 0u);
  EXPECT_EQ(std::memcmp(DiaxGetPermanentNetAddress(node), kPort0Mac.data(), 6), 0);
  EXPECT_EQ(DiaxGetDeviceInfoStruct(node)->DeviceId, HWX_T312_SFP_DEVICE_ID);

  // The 10G table for the T312 without full initialisation: no cable,
  // PHY-loopback or alarm slots.
  EXPECT_EQ(FilledSlots(*node), 68u);
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetCableQuality, nullptr);
  EXPECT_EQ(node->FunctionTable.DiaxFuncTestPhyLoopback, nullptr);
  EXPECT_EQ(node->FunctionTable.DiaxFuncCheckHwAlarm, nullptr);
  EXPECT_NE(DiaxGetHardwareStatsStruct(node), nullptr);
  EXPECT_EQ(node->PreferredLoopbackMode, HWX_LOOPBACK_MODE_TRANSCEIVER);

  EXPECT_EQ(DiaxReleaseAdapter(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetAdapterHandle(node), nullptr);
  DiaxFreeAdapterList(&list_);
  EXPECT_EQ(list_, nullptr);
}

TEST_F(CardDiaxTest, PortOneReadsItsOwnMac) {
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 1);
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetDeviceLocationStruct(node)->Pci.Function, 1u);
  EXPECT_EQ(std::memcmp(DiaxGetPermanentNetAddress(node), kPort1Mac.data(), 6), 0);
}

// ---------------------------------------------------------------------------
// Virtual functions.

constexpr UINT16 kVfDeviceId = 0x7330;

// Port 1 open with the 10G family's SR-IOV enable and listing of its
// virtual functions in their slots.
class CardVfTest : public CardDiaxTest {
 protected:
  void SetUp() override {
    CardDiaxTest::SetUp();
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    port1_ = DiaxGetNthAdapter(list_, 1);
    ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, port1_), HWX_STATUS_SUCCESS);
    HWX_NDI_FUNCTION_TABLE& slots = _HwxHandleToStructurePtr(port1_->AdapterHandle)->NdiFunctions;
    slots.HwxFuncEnableVirtualDevices = _HwxMerxEnableVirtualDevices;
    slots.HwxFuncScanForEnabledVirtualDevices = _HwxMerxScanForEnabledVirtualDevices;
  }
  void TearDown() override {
    DiaxFreeAdapterList(&vfs_);
    Enable(0);
    CardDiaxTest::TearDown();
  }
  // Switches count VFs of port 1 on (0: off).
  void Enable(UINT32 count) {
    ASSERT_EQ(HwxEnableVirtualDevices(port1_->AdapterHandle, count, count != 0),
              HWX_STATUS_SUCCESS);
  }

  // The slot word of port 1 (bus 3, device 0, function 1).
  UINT32 ParentSlot() const { return port1_->DeviceLocation.Vf.SlotId; }

  DIAX_ADAPTER_NODE* port1_ = nullptr;
  DIAX_ADAPTER_LIST vfs_ = nullptr;
};

TEST_F(CardVfTest, FamilyListsTheEnabledVfsAtTheSriovRoutingOfThePort) {
  // VF i at device (0x180 >> 3) + 2i of bus 3, for as many VFs as the port
  // has pools besides its own.
  const struct {
    UINT32 index;
    UINT32 device;
  } probes[] = {{0, 48}, {1, 50}, {30, 108}};
  Enable(31);
  std::vector<HWX_DEVICE_LOCATION> locations(31);
  UINT32 count = 31;
  ASSERT_EQ(HwxScanForEnabledVirtualDevices(port1_->AdapterHandle, locations.data(), &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 31u);
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.index);
    const VF_SLOT_ID& vf = locations[probe.index].Vf;
    EXPECT_EQ(vf.Express.Bus, 3u);
    EXPECT_EQ(vf.Express.Device, probe.device);
    EXPECT_EQ(vf.Express.Function, 1u);
    EXPECT_EQ(vf.ReservedForSignature, HWX_DEVICE_SIGNATURE);
    EXPECT_EQ(vf.ParentSlotId, ParentSlot());
    EXPECT_EQ(vf.SupportedModule, 3u);
    EXPECT_EQ(vf.IsVirtualDevice, 1u);
  }
}

TEST_F(CardVfTest, CountingCallAnswersNotEnoughSpaceAndNoneEnabledWritesNothing) {
  Enable(20);
  UINT32 count = 0;
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(port1_->AdapterHandle, nullptr, &count),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 20u);

  Enable(0);
  HWX_DEVICE_LOCATION untouched;
  std::memset(&untouched, 0xAB, sizeof untouched);
  HWX_DEVICE_LOCATION location = untouched;
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(port1_->AdapterHandle, &location, &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(std::memcmp(&location, &untouched, sizeof location), 0);
}

TEST_F(CardVfTest, VirtualAdapterListHoldsOneDescribedNodePerEnabledVf) {
  Enable(3);
  ASSERT_EQ(DiaxGenerateVirtualAdapterList(port1_->AdapterHandle, &vfs_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxGetNumberOfAdaptersInList(vfs_), 3u);
  for (UINT32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DIAX_ADAPTER_NODE* vf = DiaxGetNthAdapter(vfs_, i);
    EXPECT_EQ(vf->DeviceLocation.Vf.Express.Device, 48 + 2 * i);
    EXPECT_EQ(vf->DeviceLocation.Vf.ParentSlotId, ParentSlot());
    // The record the family builds from the port's; the listing describes
    // the node without opening it.
    EXPECT_EQ(vf->HwxDevice.Signature, HWX_DEVICE_SIGNATURE);
    EXPECT_EQ(vf->HwxDevice.DeviceId, kVfDeviceId);
    EXPECT_EQ(vf->AdapterHandle, nullptr);
  }

  Enable(0);
  EXPECT_EQ(DiaxGenerateVirtualAdapterList(port1_->AdapterHandle, &vfs_),
            DIAX_ADAPTER_LIST_NOT_GENERATED);
  EXPECT_EQ(vfs_, nullptr);
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_ADAPTER_LIST_NOT_GENERATED),
               "Adapter list was not generated");
}

TEST_F(CardVfTest, FindAndInitVfsTriesTheFirstCountVfs) {
  EXPECT_EQ(DiaxFindAndInitVfs(nullptr, 2), nullptr);
  EXPECT_EQ(DiaxFindAndInitVfs(port1_, 2), nullptr);  // none enabled

  Enable(3);
  vfs_ = DiaxFindAndInitVfs(port1_, 2);
  ASSERT_EQ(DiaxGetNumberOfAdaptersInList(vfs_), 3u);
  // Initialisation stores the flags before it fails to open the function:
  // transmit and receive resources need the kernel driver.
  EXPECT_EQ(DiaxGetHwxInitFlags(DiaxGetNthAdapter(vfs_, 0)), 0xFF000000u);
  EXPECT_EQ(DiaxGetHwxInitFlags(DiaxGetNthAdapter(vfs_, 1)), 0xFF000000u);
  EXPECT_EQ(DiaxGetHwxInitFlags(DiaxGetNthAdapter(vfs_, 2)), 0u);
  EXPECT_EQ(DiaxGetAdapterHandle(DiaxGetNthAdapter(vfs_, 0)), nullptr);
}

// ---------------------------------------------------------------------------
// Interrupt capabilities.

UINT32 VectorMask(HWX_ADAPTER_HANDLE) { return 0x5; }

TEST_F(CardDiaxTest, InterruptCapabilitiesComeFromThePortsConfigurationSpace) {
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 0);
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  HWX_NDI_FUNCTION_TABLE& slots = _HwxHandleToStructurePtr(node->AdapterHandle)->NdiFunctions;
  const struct {
    const char* name;
    bool familyReads;
    UINT64 tableAddress;
    UINT32 msixCapability, msiCapability;
  } cases[] = {
      {"the family reads them", true, function(0).BarAddress(hwxsim::t312::kMsixBar), 0x70, 0x50},
      {"the family cannot say", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slots.HwxFuncGetMsiCapabilities = c.familyReads ? _HwxGenericGetMsiCapabilities : nullptr;
    slots.HwxFuncGetMsiXCapabilities = c.familyReads ? _HwxGenericGetMsiXCapabilities : nullptr;
    slots.HwxFuncGetAdapterMsiXInterruptMask = VectorMask;
    node->MsiXVectorCount = 7;
    DiaxSetExtendedInterruptCapabilities(node);
    EXPECT_EQ(node->MsiXTableAddress, c.tableAddress);
    EXPECT_EQ(node->MsiXTableOffset, 0u);
    EXPECT_EQ(node->MsiXCapabilityOffset, c.msixCapability);
    EXPECT_EQ(node->MsiCapabilityOffset, c.msiCapability);
    // Without the kernel driver there is no DMA memory for the target pages:
    // no vectors, and the records are not kept.
    EXPECT_EQ(node->MsiXVectorCount, 0u);
    EXPECT_EQ(node->MsiXVectors, nullptr);
    EXPECT_EQ(node->MsiXTargetPage, nullptr);
    EXPECT_EQ(node->MsiTargetPage, nullptr);
  }
  DiaxSetExtendedInterruptCapabilities(nullptr);
}

}  // namespace
