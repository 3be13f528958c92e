// The per-adapter attach to the operating system in driverless mode: the OS
// driver's name and interface, the socket, device enabling through sysfs,
// the device record, and release.
#include <gtest/gtest.h>

#include <cerrno>

#include "adaptertest.h"
#include "device_i.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"

namespace {

using adaptertest::AdapterTest;

// A record as HwxInitializeAdapter hands it to the attach: listed, with its
// marker.
class AttachTest : public AdapterTest {
 protected:
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow. The record is found for the free device, but Attach takes its own location, so the same
  // record also serves the owned one.
  AttachTest() {
    EXPECT_EQ(_HwxFindAvailableAdapterStructure(adaptertest::Free(), &adapter_),
              HWX_STATUS_SUCCESS);
    // The attach refuses a record whose marker is 0, so the marker has to be set before the first
    // call.
    adapter_->ValidationMagicNumber = _HwxCountValidationMagicNumber(adapter_);
  }

  // Passes the fixture's own device and adapter records, so a test sees what an attach wrote, or
  // left alone, in those two.
  HWX_STATUS Attach(const HWX_DEVICE_LOCATION& location, UINT32 flags) {
    return _HwxInitializeAdapterOs(location, &device_, adapter_, flags);
  }

  HWX_ADAPTER_STRUCTURE* adapter_ = nullptr;
  HWX_DEVICE device_{};
};

TEST_F(AttachTest, DeviceOfNoOsDriverAttachesWithASocketAndEmptyNames) {
  machine_.ConfigWrite({0, 4, 0, 0}, 4, 2, 0);  // memory space and bus mastering off
  ASSERT_EQ(Attach(adaptertest::Free(), HWX_INIT_FLAG_FLASH), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter_->DriverMode, HWX_DRIVER_MODE_BASE_DRIVER);
  // Descriptors 0 to 2 are the standard streams, so a larger one means that a socket was really
  // opened.
  EXPECT_GT(adapter_->BaseDriverFileDescriptor, 2);
  ASSERT_NE(adapter_->OsDeviceDetails, nullptr);
  EXPECT_STREQ(adapter_->OsDeviceDetails->BaseDriverName, "");
  EXPECT_STREQ(adapter_->OsDeviceDetails->InterfaceName, "");
  // 0x6 is bit 1, memory space, together with bit 2, bus mastering: the two bits cleared at the
  // start of the test.
  EXPECT_EQ(machine_.ConfigRead({0, 4, 0, 0}, 4, 2), 0x6u) << "enabled through sysfs";
  EXPECT_EQ(device_.Signature, HWX_DEVICE_SIGNATURE);
  EXPECT_EQ(device_.DeviceId, adaptertest::kTestDevice);
  EXPECT_EQ(device_.DeviceLocation.Pci.Bus, 4u);

  EXPECT_EQ(_HwxReleaseAdapterOs(adapter_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(adapter_->OsDeviceDetails, nullptr);
  EXPECT_EQ(adapter_->BaseDriverFileDescriptor, -1);
  // The first release removed the details, and without them the record counts as unattached. A
  // second release is therefore refused instead of freeing or closing something twice.
  EXPECT_EQ(_HwxReleaseAdapterOs(adapter_), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxReleaseAdapterOs(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(AttachTest, WithoutASocketTheAttachGoesOnUnlessFlagsRequireIt) {
  machine_.FailSockets(EMFILE);
  struct Case {
    UINT32 flags;
    HWX_STATUS status;
  };
  // The same lack of a socket is tolerated in the first row, where the adapter ends in the mode
  // without a driver, and is an error in the other two.
  const Case cases[] = {
      {HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM, HWX_STATUS_SUCCESS},
      {0x800, HWX_STATUS_DRIVER_CONNECTION_FAILED},
      {0x8, HWX_STATUS_DRIVER_CONNECTION_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Attach(adaptertest::Owned(), c.flags), c.status);
    EXPECT_EQ(adapter_->BaseDriverFileDescriptor, -1);
    if (c.status != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(adapter_->OsDeviceDetails, nullptr) << "a failed attach leaves nothing";
      continue;
    }
    EXPECT_EQ(adapter_->DriverMode, HWX_DRIVER_MODE_NO_DRIVER);
    EXPECT_STREQ(adapter_->OsDeviceDetails->InterfaceName, "eth0");
    // The rows share one record, so a successful attach is released before the next row uses it. A
    // failed one has nothing to release.
    EXPECT_EQ(_HwxReleaseAdapterOs(adapter_), HWX_STATUS_SUCCESS);
  }
}

TEST_F(AttachTest, DeviceThatCannotBeEnabledIsNotAttached) {
  machine_.SetEnableAttribute({0, 4, 0, 0}, "");
  EXPECT_EQ(Attach(adaptertest::Free(), 0), HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE);
  EXPECT_EQ(adapter_->OsDeviceDetails, nullptr);

  // A device its OS driver owns is left to that driver.
  machine_.SetEnableAttribute({0, 3, 0, 0}, "");
  EXPECT_EQ(Attach(adaptertest::Owned(), 0), HWX_STATUS_SUCCESS);
}

TEST_F(AttachTest, RecordWithoutItsMarkerOrADeviceRecordIsRefused) {
  EXPECT_EQ(_HwxInitializeAdapterOs(adaptertest::Free(), nullptr, adapter_, 0),
            HWX_STATUS_INVALID_PARAMETER);
  // The same call succeeds with the marker in place, so the refusal comes from the marker alone.
  adapter_->ValidationMagicNumber = 0;
  EXPECT_EQ(Attach(adaptertest::Free(), 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(adapter_->OsDeviceDetails, nullptr);
}

TEST_F(AttachTest, KernelDriverModeWithoutTheDriverHasNoKernelContext) {
  // A process-wide variable that would carry over into later tests. The checks before it is put
  // back are EXPECTs, which do not leave the test early.
  Global_OsVariables.JxDriverMode = 1;
  EXPECT_EQ(Attach(adaptertest::Free(), HWX_INIT_FLAG_FLASH),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(adapter_->OsDeviceDetails, nullptr);
  Global_OsVariables.JxDriverMode = 0;
}

TEST_F(AttachTest, InterruptQueriesNeedAnAttachedAdapter) {
  // The query answers FALSE for a null adapter, for one not yet attached and for an attached one
  // without the kernel driver; it has no separate error answer.
  EXPECT_FALSE(_HwxHasInterruptOccurredOs(nullptr));
  EXPECT_FALSE(_HwxHasInterruptOccurredOs(adapter_));
  ASSERT_EQ(Attach(adaptertest::Free(), 0), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(_HwxHasInterruptOccurredOs(adapter_)) << "no kernel support driver";
  EXPECT_EQ(_HwxPostInitializeAdapterOs(adapter_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxReleaseAdapterOs(adapter_), HWX_STATUS_SUCCESS);
}

}  // namespace
