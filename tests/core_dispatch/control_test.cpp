// The interrupt-capability, virtual-function, statistics and PHY-reset
// operations of the device API: their rows of the table test, then the outputs they clear when the
// family cannot answer and the order of their checks.
#include <gtest/gtest.h>

#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The outputs the wrappers are given.
UINT32 interruptMask;
HWX_PHYSICAL_ADDRESS tableBar;
UINT32 tableOffset;
UINT32 capabilityOffset;
BOOLEAN present;
HWX_DEVICE_LOCATION locations[2];
UINT32 count;
UINT8 statistics[16];

UINT64 W(const void* pointer) { return Word(pointer); }

HWX_STATUS MsiX(HWX_ADAPTER_HANDLE h, UINT32* mask) {
  return HwxGetMsiXCapabilities(h, mask, &tableBar, &tableOffset, &capabilityOffset, &present);
}

}  // namespace

std::vector<WrapperCase> ControlCases() {
  return {
      // The MSI query checks its outputs before the handle (see below), so
      // the table's missing-pointer call is left out of its row.
      {"HwxGetMsiCapabilities",
       Fill<&Table::HwxFuncGetMsiCapabilities>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxGetMsiCapabilities(h, &capabilityOffset, &present));
       },
       nullptr,
       {W(&capabilityOffset), W(&present)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetMsiXCapabilities",
       Fill<&Table::HwxFuncGetMsiXCapabilities>,
       [](HWX_ADAPTER_HANDLE h) { return Word(MsiX(h, &interruptMask)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(MsiX(h, nullptr)); },
       {W(&interruptMask), W(&tableBar), W(&tableOffset), W(&capabilityOffset), W(&present)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxScanForEnabledVirtualDevices",
       Fill<&Table::HwxFuncScanForEnabledVirtualDevices>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxScanForEnabledVirtualDevices(h, locations, &count));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxScanForEnabledVirtualDevices(h, locations, nullptr));
       },
       {W(locations), W(&count)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxUpdateTxRxStatistics",
       Fill<&Table::HwxFuncUpdateTxRxStatistics>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateTxRxStatistics(h, TRUE, FALSE)); },
       nullptr,
       {TRUE, FALSE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetAdapterStatistics",
       Fill<&Table::HwxFuncGetAdapterStatistics>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxGetAdapterStatistics(h, statistics, sizeof statistics));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxGetAdapterStatistics(h, nullptr, sizeof statistics));
       },
       {W(statistics), sizeof statistics},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCheckIfPhyResetIsBlocked",
       Fill<&Table::HwxFuncCheckIfPhyResetIsBlocked>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCheckIfPhyResetIsBlocked(h)); },
       nullptr,
       {},
       FALSE,
       FALSE,
       2},
  };
}

namespace {

HWX_STATUS MsiNotImplemented(HWX_ADAPTER_HANDLE, UINT32* offset, BOOLEAN* found) {
  *offset = 0x50;
  *found = TRUE;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS MsiXNotImplemented(HWX_ADAPTER_HANDLE, UINT32* mask, HWX_PHYSICAL_ADDRESS* bar,
                              UINT32* offset, UINT32* capability, BOOLEAN* found) {
  *mask = 0xFFFF;
  *bar = 0xFE000000;
  *offset = 0x2000;
  *capability = 0x70;
  *found = TRUE;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// The counting call: no array, the family says how many.
HWX_STATUS CountTwo(HWX_ADAPTER_HANDLE, HWX_DEVICE_LOCATION* array, UINT32* number) {
  *number = 2;
  return array == nullptr ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

using ControlTest = DispatchTest;

TEST_F(ControlTest, InterruptCapabilitiesAreClearedWhenTheFamilyCannotSay) {
  for (const bool familyAnswers : {false, true}) {
    SCOPED_TRACE(familyAnswers ? "family answers 0xC86A0003" : "empty slot");
    slots().HwxFuncGetMsiCapabilities = familyAnswers ? MsiNotImplemented : nullptr;
    slots().HwxFuncGetMsiXCapabilities = familyAnswers ? MsiXNotImplemented : nullptr;
    capabilityOffset = 0x99;
    present = TRUE;
    EXPECT_EQ(HwxGetMsiCapabilities(handle_, &capabilityOffset, &present),
              HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(capabilityOffset, 0u);
    EXPECT_EQ(present, FALSE);

    interruptMask = tableOffset = capabilityOffset = 0x99;
    tableBar = 0x99;
    present = TRUE;
    EXPECT_EQ(MsiX(handle_, &interruptMask), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(interruptMask, 0u);
    EXPECT_EQ(tableBar, 0u);
    EXPECT_EQ(tableOffset, 0u);
    EXPECT_EQ(capabilityOffset, 0u);
    EXPECT_EQ(present, FALSE);
  }
}

TEST_F(ControlTest, MsiCapabilitiesCheckTheOutputsBeforeTheHandle) {
  for (HWX_ADAPTER_HANDLE h : {handle_, static_cast<HWX_ADAPTER_HANDLE>(nullptr)}) {
    EXPECT_EQ(HwxGetMsiCapabilities(h, nullptr, &present), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetMsiCapabilities(h, &capabilityOffset, nullptr), HWX_STATUS_INVALID_PARAMETER);
  }
}

TEST_F(ControlTest, ScanWithoutAnArrayReachesTheFamilyForTheCount) {
  slots().HwxFuncScanForEnabledVirtualDevices = CountTwo;
  count = 0;
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(handle_, nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(HwxScanForEnabledVirtualDevices(nullptr, nullptr, &count),
            HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace dispatchtest
