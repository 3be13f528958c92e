// The update tool's road through the diagnostics front end on the simulated
// card: list the supported devices, open port 0 with EEPROM access and flash
// mapping, read its handle, location and MAC address, release and free.
#include <gtest/gtest.h>

#include <cstring>

#include "cardtest.h"
#include "diax/diax.h"

namespace {

using cardtest::CardTest;

constexpr UINT32 kToolFlags = HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM;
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

}  // namespace
