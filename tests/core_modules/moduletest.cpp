/*
 * Builds the simulated machine that the registry tests run on. Both cards must be in place before
 * the library starts, so the fixture's constructor adds them first. VendorInfo repeats the
 * subsystem IDs and revision given to the simulated functions, so a record and a card agree.
 */
#include "moduletest.h"

#include <gtest/gtest.h>

#include "hwxsim/genericmodel.h"

namespace moduletest {

namespace {

hwxsim::PciFunctionSpec Function(UINT16 device) {
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(device);
  spec.subsystemVendor = HWX_MAKER_T312_SUBSYSTEM_VENDOR_ID;
  spec.subsystemDevice = HWX_MAKER_T312_SUBSYSTEM_ID;
  spec.revision = kRevision;
  return spec;
}

}  // namespace

HWX_DEVICE_LOCATION Location(UINT32 bus) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = bus;
  return location;
}

HWX_ADAPTER_VENDOR_INFO VendorInfo(UINT16 device) {
  return {HWX_MAKER_VENDOR_ID, device, HWX_MAKER_T312_SUBSYSTEM_VENDOR_ID,
          HWX_MAKER_T312_SUBSYSTEM_ID, kRevision};
}

ModuleMachineTest::ModuleMachineTest() {
  machine_.AddCard("a", {0, 3, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(kDeviceA)});
  machine_.AddCard("b", {0, 4, 0, 0}, std::make_unique<hwxsim::GenericModel>(),
                   {Function(kDeviceB)});
  // A non-fatal check, because GoogleTest's fatal assertions cannot be used in a constructor.
  EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
}

}  // namespace moduletest
