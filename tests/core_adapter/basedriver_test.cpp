// The OS network driver channel: transaction flags, the NVM requests on the
// adapter's socket with their magic words, errno mapping, driver and
// interface lookup, binding through sysfs, interface flags and versions.
#include <linux/ethtool.h>
#include <net/if.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "adaptertest.h"
#include "device_i.h"
#include "linux/library/linuxbasedriver_i.h"
#include "linux/library/linuxdevice_i.h"

namespace {

using adaptertest::AdapterTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr HWX_IOCTL_ACCESS_TYPE kStart = HWX_IOCTL_START_TRANSACTION;
constexpr HWX_IOCTL_ACCESS_TYPE kContinue = HWX_IOCTL_CONTINUE_TRANSACTION;
constexpr HWX_IOCTL_ACCESS_TYPE kStop = HWX_IOCTL_STOP_TRANSACTION;
constexpr HWX_IOCTL_ACCESS_TYPE kSingle = HWX_IOCTL_SINGLE_TRANSACTION;
constexpr HWX_IOCTL_ACCESS_TYPE kChecksum = HWX_IOCTL_UPDATE_CHECKSUM;
constexpr HWX_IOCTL_ACCESS_TYPE kErase = HWX_IOCTL_ERASE_MODULE;
constexpr HWX_IOCTL_ACCESS_TYPE kCommand = HWX_IOCTL_EXECUTE_COMMAND;
constexpr HWX_IOCTL_ACCESS_TYPE kInvalid = HWX_IOCTL_INVALID_TRANSACTION;

// The device id fills the upper half of the magic word. The lower half holds the transaction flags
// and, in its low bits, the module: a starting write to module 5 ends in 0x100 | 5 = 0x105.
constexpr UINT32 kDeviceMagic = UINT32{adaptertest::kTestDevice} << 16;

// Runs each access type from both states of a direction. 0x100 marks the first request of a
// transaction and 0x200 the last, so a stop from idle gives 0x300, the same as a single
// transaction. Single and erase are refused while a transaction is under way, whereas a checksum
// update is accepted and ends it, and a command leaves the state as it was.
TEST(TransactionFlagsTest, AccessTypesMoveTheDirectionBetweenIdleAndStarted) {
  struct Case {
    HWX_IOCTL_ACCESS_TYPE type;
    BOOLEAN started;
    bool accepted;
    UINT32 flags;
    // The state is both input and output of the translation. A refused type must leave it as it
    // was.
    BOOLEAN startedAfter;
  };
  const Case cases[] = {
      {kStart, FALSE, true, 0x100, TRUE},     {kStart, TRUE, true, 0x000, TRUE},
      {kContinue, FALSE, true, 0x100, TRUE},  {kContinue, TRUE, true, 0x000, TRUE},
      {kStop, FALSE, true, 0x300, FALSE},     {kStop, TRUE, true, 0x200, FALSE},
      {kSingle, FALSE, true, 0x300, FALSE},   {kSingle, TRUE, false, 0, TRUE},
      {kChecksum, FALSE, true, 0xA00, FALSE}, {kChecksum, TRUE, true, 0xA00, FALSE},
      {kErase, FALSE, true, 0x400, FALSE},    {kErase, TRUE, false, 0, TRUE},
      {kCommand, FALSE, true, 0xF00, FALSE},  {kCommand, TRUE, true, 0xF00, TRUE},
      {kInvalid, FALSE, false, 0, FALSE},     {kInvalid, TRUE, false, 0, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " started " << int{c.started});
    BOOLEAN started = c.started;
    // A value no row expects: after a refusal it must still be there, which shows that the flags
    // are written only for an accepted type.
    UINT32 flags = 0xDEAD;
    EXPECT_EQ(_HwxOsIoctlAccessTypeTranslation(c.type, &started, &flags) != 0, c.accepted);
    EXPECT_EQ(started, c.startedAfter);
    EXPECT_EQ(flags, c.accepted ? c.flags : 0xDEAD);
  }
}

TEST(ErrnoMappingTest, DriverErrorsBecomeStatuses) {
  // The caller's fallback, returned for an errno without a status of its own. No other row expects
  // this status, so the EFAULT row can only pass through the fallback.
  constexpr HWX_STATUS kDefault = HWX_STATUS_FLASH_WRITE_FAILED;
  const std::pair<int, HWX_STATUS> cases[] = {
      {EPERM, HWX_STATUS_FLASH_REGION_PROTECTED},
      {EACCES, HWX_STATUS_FLASH_REGION_PROTECTED},
      {ESRCH, HWX_STATUS_NOT_IMPLEMENTED},
      {EBADF, HWX_STATUS_INVALID_DRIVER_HANDLE},
      {ENOTTY, HWX_STATUS_INVALID_DRIVER_HANDLE},
      {EAGAIN, HWX_STATUS_FLASH_BUSY},
      {EBUSY, HWX_STATUS_FLASH_BUSY},
      {ENOMEM, HWX_STATUS_NOT_ENOUGH_SPACE},
      {EFAULT, kDefault},
      {EINVAL, HWX_STATUS_INVALID_PARAMETER},
      {EIO, HWX_STATUS_IO_DRIVER_CALL_FAILED},
      {ENODEV, HWX_STATUS_IO_DRIVER_CALL_FAILED},
  };
  for (const auto& [error, status] : cases)
    EXPECT_EQ(_HwxOsSpecIoctlResultToHwxErrorCode(error, kDefault), status) << error;
}

// An adapter of 0000:03:00.0 (merx, eth0) with a 64 KiB NVM image behind
// its driver for modules 0 and 5.
class NvmChannelTest : public AdapterTest {
 protected:
  // Attaches first, so handle_ is ready in the test body, then fills both images with a pattern
  // that depends on the offset and the module. A read from the wrong place or module therefore
  // gives a different byte.
  NvmChannelTest() : handle_(Initialize(adaptertest::Owned())) {
    for (UINT8 module : {0, 5}) {
      std::vector<UINT8>& image = drivers().Nvm(kFunction, module);
      image.resize(0x10000);
      // The cast keeps the low 8 bits. Offset 0x52 of module 0 is 82 * 7 = 574 = 0x23E, stored as
      // 0x3E; module 5 has 0x43 at the same offset.
      for (size_t at = 0; at < image.size(); ++at) image[at] = static_cast<UINT8>(at * 7 + module);
    }
  }

  const std::vector<hwxsim::EepromRequest>& requests() { return drivers().eepromRequests(); }

  static constexpr hwxsim::PciAddress kFunction = {0, 3, 0, 0};
  HWX_ADAPTER_HANDLE handle_;
};

// Three writes make one transaction. The start request sets the global write state, the continuing
// one relies on it to go out without a first mark, and the stop clears it again.
TEST_F(NvmChannelTest, WriteTransactionCarriesItsFlagsInTheMagicWord) {
  std::array<UINT8, 32> data;
  for (size_t at = 0; at < data.size(); ++at) data[at] = static_cast<UINT8>(0xA0 + at);
  EXPECT_EQ(_HwxBaseDriverWriteFlash(handle_, kStart, 5, 0x100, data.data(), 32),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Global_BaseDriverWriteStarted);
  EXPECT_EQ(_HwxBaseDriverWriteFlash(handle_, kContinue, 5, 0x120, data.data(), 32),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxBaseDriverWriteFlash(handle_, kStop, 5, 0x140, data.data(), 32),
            HWX_STATUS_SUCCESS);
  EXPECT_FALSE(Global_BaseDriverWriteStarted);
  // Reads and writes keep separate states, so a write transaction does not make a read count as
  // continued.
  EXPECT_FALSE(Global_BaseDriverReadStarted) << "the directions are apart";

  ASSERT_EQ(requests().size(), 3u);
  // Start, continue and stop differ only in the flags 0x100, 0 and 0x200; device id and module 5
  // stay the same throughout.
  const UINT32 magics[] = {kDeviceMagic | 0x105, kDeviceMagic | 0x005, kDeviceMagic | 0x205};
  for (size_t index = 0; index < 3; ++index) {
    const hwxsim::EepromRequest& request = requests()[index];
    EXPECT_EQ(request.interface, "eth0");
    EXPECT_EQ(request.command, static_cast<UINT32>(ETHTOOL_SEEPROM));
    EXPECT_EQ(request.magic, magics[index]) << index;
    // The offsets follow the 32-byte blocks: 0x100, 0x120 and 0x140.
    EXPECT_EQ(request.offset, 0x100 + 0x20 * index);
    EXPECT_EQ(request.length, 32u);
    EXPECT_TRUE(std::equal(request.data.begin(), request.data.end(), data.begin()));
  }
  // The last byte of the third block: 0x140 + 0x1F = 0x15F holds data[31], which is 0xA0 + 0x1F =
  // 0xBF. It shows that the whole block reached the image.
  EXPECT_EQ(drivers().Nvm(kFunction, 5)[0x15F], 0xBF);
}

TEST_F(NvmChannelTest, EepromWordReadsTwoBytesOfModuleZero) {
  UINT16 word = 0;
  // The address counts 16-bit words while the driver counts bytes, so word 0x29 is read at byte
  // 0x52.
  EXPECT_EQ(_HwxBaseDriverReadEeprom16(handle_, 0x29, &word), HWX_STATUS_SUCCESS);
  const std::vector<UINT8>& image = drivers().Nvm(kFunction, 0);
  // The byte at the lower offset is the low half of the word: 0x3E and 0x45 give 0x453E.
  EXPECT_EQ(word, image[0x52] | image[0x53] << 8);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].command, static_cast<UINT32>(ETHTOOL_GEEPROM));
  // 0x300 carries the first and last marks together, a complete transaction in one request, and
  // the module bits are 0.
  EXPECT_EQ(requests()[0].magic, kDeviceMagic | 0x300);
  EXPECT_EQ(requests()[0].offset, 0x52u);
  EXPECT_EQ(requests()[0].length, 2u);
}

TEST_F(NvmChannelTest, RefusedAccessTypeSendsNothing) {
  UINT8 buffer[4] = {};
  // Opens a read transaction and leaves it open; the refusal below and the final check both depend
  // on that.
  ASSERT_EQ(_HwxBaseDriverReadFlashEx(handle_, kStart, 0, 0, buffer, 4), HWX_STATUS_SUCCESS);
  // Forgets the opening read, so the count below covers just the calls that follow.
  drivers().ClearEepromRequests();
  // The plain read is a transaction of its own and cannot begin inside the open one, so it is
  // refused before a request reaches the driver.
  EXPECT_EQ(_HwxBaseDriverReadFlash(handle_, 0, 0, buffer, 4), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxBaseDriverEraseFlashModule(handle_, 0, 8), HWX_STATUS_SUCCESS)
      << "the write direction is idle";
  EXPECT_EQ(_HwxBaseDriverReadFlashEx(handle_, kInvalid, 0, 0, buffer, 4),
            HWX_STATUS_INVALID_PARAMETER);
  // Of the three calls just the erase was sent; the read and the invalid type were stopped by the
  // translation.
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].magic, kDeviceMagic | 0x400);
  // The refused calls did not close the transaction that was open before them.
  EXPECT_TRUE(Global_BaseDriverReadStarted);
}

TEST_F(NvmChannelTest, WritesWithoutDataAndCommands) {
  const UINT8 command[3] = {1, 2, 3};
  // Word 0x10 becomes byte offset 0x20. Without data the request still carries one byte, a zero,
  // and not the two bytes of a word.
  EXPECT_EQ(_HwxBaseDriverWriteEeprom16(handle_, kSingle, 0x10, nullptr), HWX_STATUS_SUCCESS);
  // The last argument is the size to erase. It travels as the length of the request, with the
  // offset at 0.
  EXPECT_EQ(_HwxBaseDriverEraseFlashModule(handle_, 5, 0x20), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_HwxBaseDriverSendCommand(handle_, command, sizeof command), HWX_STATUS_SUCCESS);
  UINT8 answer[2] = {};
  // The answer to a command is fetched with a read request that has the same 0xF00 flags as the
  // command itself, so the two differ in the ethtool command and not in the magic word.
  EXPECT_EQ(_HwxBaseDriverReceiveWriteback(handle_, answer, sizeof answer), HWX_STATUS_SUCCESS);

  ASSERT_EQ(requests().size(), 4u);
  EXPECT_EQ(requests()[0].magic, kDeviceMagic | 0x300);
  EXPECT_EQ(requests()[0].offset, 0x20u);
  EXPECT_EQ(requests()[0].length, 1u);
  EXPECT_THAT(requests()[0].data, ElementsAre(0)) << "no data went in";
  EXPECT_EQ(requests()[1].magic, kDeviceMagic | 0x405);
  EXPECT_EQ(requests()[1].offset, 0u);
  EXPECT_EQ(requests()[1].length, 0x20u);
  EXPECT_EQ(requests()[2].magic, kDeviceMagic | 0xF00);
  EXPECT_THAT(requests()[2].data, ElementsAre(1, 2, 3));
  EXPECT_EQ(requests()[3].command, static_cast<UINT32>(ETHTOOL_GEEPROM));
  EXPECT_EQ(requests()[3].magic, kDeviceMagic | 0xF00);
  // 0x1F is the last byte of the erased 0x20. The fill pattern had 0xDE there, so 0xFF can only
  // come from the erase.
  EXPECT_EQ(drivers().Nvm(kFunction, 5)[0x1F], 0xFF) << "erased";
}

// Every row opens a transaction with kStart. A request the driver rejects must leave both
// directions idle, or the next call would be sent as the continuation of a transaction that the
// driver never began.
TEST_F(NvmChannelTest, DriverErrorsAnswerTheirStatusAndEndAStartingTransaction) {
  struct Case {
    UINT32 command;
    int error;
    HWX_STATUS status;
  };
  const Case cases[] = {
      {ETHTOOL_SEEPROM, EBUSY, HWX_STATUS_FLASH_BUSY},
      {ETHTOOL_SEEPROM, EINVAL, HWX_STATUS_INVALID_PARAMETER},
      {ETHTOOL_SEEPROM, EIO, HWX_STATUS_IO_DRIVER_CALL_FAILED},
      {ETHTOOL_SEEPROM, EFAULT, HWX_STATUS_FLASH_WRITE_FAILED},
      {ETHTOOL_GEEPROM, EFAULT, HWX_STATUS_FLASH_READ_FAILED},
      {ETHTOOL_GEEPROM, EPERM, HWX_STATUS_FLASH_REGION_PROTECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " errno " << c.error);
    drivers().FailEthtool(c.command, c.error);
    UINT8 buffer[2] = {0x55, 0x55};
    // The fallback status depends on the direction: the same EFAULT is a failed write in one row
    // and a failed read in the other.
    const HWX_STATUS status =
        c.command == ETHTOOL_SEEPROM
            ? _HwxBaseDriverWriteFlash(handle_, kStart, 0, 0, buffer, sizeof buffer)
            : _HwxBaseDriverReadFlashEx(handle_, kStart, 0, 0, buffer, sizeof buffer);
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(Global_BaseDriverWriteStarted);
    EXPECT_FALSE(Global_BaseDriverReadStarted);
    EXPECT_THAT(buffer, ElementsAre(0x55, 0x55)) << "nothing is copied out";
    // Takes the error back, so it does not outlast its row.
    drivers().FailEthtool(c.command, 0);
  }
}

TEST_F(NvmChannelTest, MagicWordCarriesTheAdaptersDeviceId) {
  // The magic word is built from the adapter's record, so it now carries 0x1234 in its upper half.
  // The driver compares that with the device it serves and answers EINVAL, which becomes
  // INVALID_PARAMETER.
  handle_->VendorInfo.Device = 0x1234;  // the driver knows the function as kTestDevice
  UINT16 word = 0;
  EXPECT_EQ(_HwxBaseDriverReadEeprom16(handle_, 0, &word), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(NvmChannelTest, AdapterWithoutSocketOrListedHandleIsRefused) {
  UINT16 word = 0;
  // The real descriptor is kept and put back, because the record is the one place that holds it
  // while the socket is open.
  const INT32 socket = handle_->BaseDriverFileDescriptor;
  handle_->BaseDriverFileDescriptor = -1;
  EXPECT_EQ(_HwxBaseDriverReadEeprom16(handle_, 0, &word), HWX_STATUS_INVALID_DRIVER_HANDLE);
  handle_->BaseDriverFileDescriptor = socket;
  // A handle that is not an adapter gets a different status from an adapter without a socket, and
  // the check below shows that neither case reached the driver.
  EXPECT_EQ(_HwxBaseDriverReadEeprom16(nullptr, 0, &word), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_THAT(requests(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Driver and interface of a device.

class DeviceLookupTest : public AdapterTest {};

// Looks up the driver first and passes its name on to the interface search, even when it is empty.
// A device can have a driver and no interface, which is why each row has two statuses.
TEST_F(DeviceLookupTest, DriverAndInterfaceOfEachDevice) {
  drivers().Bind({0, 4, 0, 0}, adaptertest::kDriver);  // bound, but no interface
  struct Case {
    const char* name;
    HWX_DEVICE_LOCATION location;
    HWX_STATUS driverStatus;
    const char* driver;
    HWX_STATUS interfaceStatus;
    const char* interface;
  };
  const Case cases[] = {
      {"owned", adaptertest::Owned(), HWX_STATUS_SUCCESS, "merx", HWX_STATUS_SUCCESS, "eth0"},
      {"owned, second function", adaptertest::OwnedSecond(), HWX_STATUS_SUCCESS, "merx",
       HWX_STATUS_SUCCESS, "eth1"},
      {"bound without interface", adaptertest::Free(), HWX_STATUS_SUCCESS, "merx",
       HWX_STATUS_UNKNOWN_BASE_DRIVER, ""},
      {"owned by no driver", adaptertest::Foreign(), HWX_STATUS_UNKNOWN_BASE_DRIVER, "",
       HWX_STATUS_UNKNOWN_BASE_DRIVER, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHAR driver[32] = "";
    EXPECT_EQ(_HwxOsSpecFindBaseDriverName(&c.location, driver, sizeof driver), c.driverStatus);
    EXPECT_STREQ(driver, c.driver);
    EXPECT_EQ(_HwxIsBaseDriverAvailable(&c.location), c.driverStatus == HWX_STATUS_SUCCESS);
    // Filled beforehand to show that a failed search empties the buffer instead of leaving the old
    // name in it.
    CHAR interface[HWX_INTERFACE_NAME_SIZE] = "stale";
    EXPECT_EQ(_HwxOsSpecFindInterfaceName(&c.location, driver, interface), c.interfaceStatus);
    EXPECT_STREQ(interface, c.interface);
  }
}

// Uses the second function, whose interface is eth1, so a search that simply took the first
// interface would answer eth0 and fail.
TEST_F(DeviceLookupTest, InterfaceComesFromTheNetClassThenFromTheGuess) {
  const HWX_DEVICE_LOCATION location = adaptertest::OwnedSecond();
  CHAR interface[HWX_INTERFACE_NAME_SIZE] = "";
  // Without a driver name the interfaces tell.
  EXPECT_EQ(_HwxOsSpecFindInterfaceNameFromSysFs(&location, nullptr, interface),
            HWX_STATUS_SUCCESS);
  EXPECT_STREQ(interface, "eth1");

  // Without /sys/class/net the sysfs search fails and the guess, which
  // tries eth0, eth1, ..., finds it.
  machine_.files().Remove("/sys/class/net");
  EXPECT_EQ(_HwxOsSpecFindInterfaceNameFromSysFs(&location, nullptr, interface),
            HWX_STATUS_INTERFACE_NAME_NOT_FOUND);
  EXPECT_STREQ(interface, "");
  EXPECT_EQ(_HwxOsSpecFindInterfaceName(&location, nullptr, interface), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(interface, "eth1");
  // The missing buffer has its own status, distinct from the one for an interface that was not
  // found.
  EXPECT_EQ(_HwxOsSpecGuessInterfaceName(&location, nullptr), HWX_STATUS_STATUS_NOT_SET);
}

TEST_F(DeviceLookupTest, LocationOfAnInterfaceIsItsBusInformation) {
  HWX_DEVICE_LOCATION location{};
  // Set before the call to show that the lookup fills in the PCI address and leaves this part of
  // the structure alone.
  location.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
  EXPECT_EQ(_HwxOsSpecGetDeviceLocationFromInterfaceName("eth1", &location), HWX_STATUS_SUCCESS);
  EXPECT_EQ(location.Pci.Bus, 3u);
  EXPECT_EQ(location.Pci.Device, 0u);
  EXPECT_EQ(location.Pci.Function, 1u);
  EXPECT_EQ(location.OsDeviceLocation.Signature, HWX_DEVICE_SIGNATURE) << "kept";

  // An empty name is refused as a parameter. A name without an interface and a driver that gives
  // no information share one status, while a missing socket has another, since then no question
  // could be asked at all.
  EXPECT_EQ(_HwxOsSpecGetDeviceLocationFromInterfaceName("", &location),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOsSpecGetDeviceLocationFromInterfaceName("eth7", &location),
            HWX_STATUS_INVALID_PCI_SLOT);
  drivers().FailEthtool(ETHTOOL_GDRVINFO, EIO);
  EXPECT_EQ(_HwxOsSpecGetDeviceLocationFromInterfaceName("eth1", &location),
            HWX_STATUS_INVALID_PCI_SLOT);
  // The earlier error is taken back first, so the status below can only come from the missing
  // socket.
  drivers().FailEthtool(ETHTOOL_GDRVINFO, 0);
  machine_.FailSockets(EMFILE);
  EXPECT_EQ(_HwxOsSpecGetDeviceLocationFromInterfaceName("eth1", &location),
            HWX_STATUS_DRIVER_CONNECTION_FAILED);
}

TEST_F(DeviceLookupTest, NamesThatDoNotFitAreCut) {
  const HWX_DEVICE_LOCATION location = adaptertest::Owned();
  // Four bytes hold three characters and the terminator, so "merx" is cut to "mer". The cut name
  // is still terminated, and the status tells the caller that it is incomplete.
  CHAR driver[4] = "";
  EXPECT_EQ(_HwxOsSpecFindBaseDriverName(&location, driver, sizeof driver),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_STREQ(driver, "mer");
  EXPECT_EQ(_HwxOsSpecFindBaseDriverName(&location, nullptr, 4), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOsSpecFindBaseDriverName(&location, driver, 0), HWX_STATUS_INVALID_PARAMETER);

  struct Case {
    UINT32 size;
    HWX_STATUS status;
    const char* name;
    // The size is read as the buffer's capacity and, when that is too small, set to what is
    // needed: "eth0" takes 4 characters and a terminator, so 4 becomes 5. When the name fits, the
    // size stays unchanged.
    UINT32 sizeAfter;
  };
  const Case cases[] = {
      {16, HWX_STATUS_SUCCESS, "eth0", 16},
      {5, HWX_STATUS_SUCCESS, "eth0", 5},
      {4, HWX_STATUS_NOT_ENOUGH_SPACE, "eth", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CHAR name[16] = "";
    UINT32 size = c.size;
    EXPECT_EQ(HwxGetDeviceConnectionName(&location, name, &size), c.status);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(size, c.sizeAfter);
  }
  UINT32 size = 16;
  // A size without a buffer is refused; there is no call that just asks for the length.
  EXPECT_EQ(HwxGetDeviceConnectionName(&location, nullptr, &size), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceConnectionName(&location, nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);
  const HWX_DEVICE_LOCATION foreign = adaptertest::Foreign();
  // The buffer is null here too, yet the status is about the driver: the device is looked up
  // before the buffer is checked.
  EXPECT_EQ(HwxGetDeviceConnectionName(&foreign, nullptr, &size), HWX_STATUS_UNKNOWN_BASE_DRIVER);
}

// ---------------------------------------------------------------------------
// Binding and interface flags. Nothing runs a program: every change is a
// sysfs write or an interface request.

class BindingTest : public AdapterTest {
 protected:
  // Runs after every test of this fixture, so a binding or interface change that started a program
  // would fail the test that caused it.
  ~BindingTest() override { EXPECT_THAT(machine_.programs().runs(), IsEmpty()); }

  bool Bound(const HWX_DEVICE_LOCATION& location) {
    return _HwxIsBaseDriverBinded(&location, adaptertest::kDriver) != 0;
  }
};

// Walks one device through unbinding and binding again. Its interface disappears with the driver
// and returns with it. Repeating either call succeeds without a change, so callers need not ask
// for the state first.
TEST_F(BindingTest, UnbindAndBindThroughTheDriversFiles) {
  const HWX_DEVICE_LOCATION location = adaptertest::Owned();
  ASSERT_TRUE(Bound(location));
  EXPECT_EQ(_HwxOsSpecUnbindBaseDriver(&location, adaptertest::kDriver), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(Bound(location));
  EXPECT_EQ(drivers().BoundDriver({0, 3, 0, 0}), "");
  EXPECT_FALSE(machine_.files().Exists("/sys/class/net/eth0"));
  EXPECT_EQ(_HwxOsSpecUnbindBaseDriver(&location, adaptertest::kDriver), HWX_STATUS_SUCCESS)
      << "nothing to do";

  EXPECT_EQ(_HwxOsSpecBindBaseDriver(&location, adaptertest::kDriver), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Bound(location));
  EXPECT_TRUE(machine_.files().Exists("/sys/class/net/eth0"));
  EXPECT_EQ(_HwxOsSpecBindBaseDriver(&location, adaptertest::kDriver), HWX_STATUS_SUCCESS)
      << "nothing to do";
  // The device is bound at this point, so FALSE here means "not bound to this driver" and not
  // "bound to none".
  EXPECT_FALSE(_HwxIsBaseDriverBinded(&location, nullptr));
  EXPECT_FALSE(_HwxIsBaseDriverBinded(&location, "dalv"));
}

TEST_F(BindingTest, NamesThatAreNotPlainNamesAreRefused) {
  const HWX_DEVICE_LOCATION location = adaptertest::Free();
  // The name becomes part of a sysfs path, so a slash or ".." would lead to another directory than
  // the driver's own. Such names are refused by all three functions.
  const char* names[] = {"", "../merx", "merx/../../devices", "a/b", ".."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(_HwxOsSpecBindBaseDriver(&location, name), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(_HwxOsSpecUnbindBaseDriver(&location, name), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(_HwxIsBaseDriverBinded(&location, name));
  }
  EXPECT_EQ(_HwxOsSpecBindBaseDriver(&location, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // The device started without a driver and still has none, so no refused name led to a binding.
  EXPECT_EQ(drivers().BoundDriver({0, 4, 0, 0}), "");
}

// The write to the driver's file does not settle the matter; the function keeps checking whether
// the binding has appeared and gives up after a fixed number of waits.
TEST_F(BindingTest, BindingThatNeverHappensTimesOutAfterTwentyChecks) {
  const HWX_DEVICE_LOCATION location = adaptertest::Free();
  drivers().FailBinds(adaptertest::kDriver, ENODEV);
  const UINT64 before = HwxGetTimeStamp();
  EXPECT_EQ(_HwxOsSpecBindBaseDriver(&location, adaptertest::kDriver),
            HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED);
  // Timestamps are in nanoseconds: 20 waits of 500 ms are 10,000,000,000. The upper bound leaves
  // room for one more wait but not for two. The clock is simulated, so the test does not take ten
  // seconds.
  const UINT64 waited = HwxGetTimeStamp() - before;
  EXPECT_GE(waited, 10'000'000'000u) << "20 waits of 500 ms on the virtual clock";
  EXPECT_LT(waited, 11'000'000'000u);
  EXPECT_FALSE(Bound(location));
}

TEST_F(BindingTest, InterfacesGoUpAndDownThroughTheirFlags) {
  // Linux allows shell metacharacters in interface names.
  drivers().Bind({0, 4, 0, 0}, adaptertest::kDriver, "x;$(id)");
  // The second name would be split or run by a shell. It must behave exactly like eth0, since it
  // is handed over as plain data in an interface request.
  for (const char* interface : {"eth0", "x;$(id)"}) {
    SCOPED_TRACE(interface);
    EXPECT_FALSE(drivers().IsUp(interface));
    EXPECT_EQ(_HwxOsSpecUpBaseDriver(interface), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(drivers().IsUp(interface));
    EXPECT_EQ(_HwxOsSpecDownBaseDriver(interface), HWX_STATUS_SUCCESS);
    EXPECT_FALSE(drivers().IsUp(interface));
    // Reloading takes the interface down and up again, so it ends up even though it was down
    // before.
    EXPECT_EQ(_HwxOsSpecReloadBaseDriver(interface), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(drivers().IsUp(interface));
  }
  EXPECT_EQ(_HwxOsSpecUpBaseDriver("eth9"), HWX_STATUS_SUCCESS) << "no such interface";
  EXPECT_EQ(_HwxOsSpecDownBaseDriver(nullptr), HWX_STATUS_INVALID_PARAMETER);

  // eth0 is up since the reload in the loop, so taking it down is a real change that gets refused,
  // and it is still up at the end. Reloading reports the status of a failed start.
  drivers().FailFlagChanges(EPERM);
  EXPECT_EQ(_HwxOsSpecUpBaseDriver("eth1"), HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED);
  EXPECT_EQ(_HwxOsSpecDownBaseDriver("eth0"), HWX_STATUS_BASE_DRIVER_CANNOT_BE_UNLOADED);
  EXPECT_EQ(_HwxOsSpecReloadBaseDriver("eth1"), HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED);
  EXPECT_TRUE(drivers().IsUp("eth0"));
}

// Stopping has two ways: a driver that is bound is unbound, otherwise the interface is taken down.
// The test goes through the first, starts the driver again and then forces the second by changing
// the name in the record.
TEST_F(BindingTest, StopAndStartTheAdaptersDriver) {
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Owned());
  // An interface that is down would count as stopped, so it is brought up before the first
  // question.
  drivers().SetUp("eth0", true);
  EXPECT_FALSE(_HwxIsBaseDriverStopped(handle));
  EXPECT_EQ(_HwxStopBaseDriver(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(drivers().BoundDriver({0, 3, 0, 0}), "") << "a bound driver is unbound";
  EXPECT_TRUE(_HwxIsBaseDriverStopped(handle));
  EXPECT_EQ(_HwxStartBaseDriver(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(drivers().BoundDriver({0, 3, 0, 0}), "merx");
  EXPECT_EQ(_HwxStartBaseDriver(handle), HWX_STATUS_SUCCESS) << "bound already";

  // A driver that is not bound is stopped by taking its interface down.
  drivers().SetUp("eth0", true);
  CHAR* driver = handle->OsDeviceDetails->BaseDriverName;
  // The record now names a driver that the device is not bound to, so stopping falls back to the
  // interface. That is why merx is still bound at the end.
  snprintf(driver, HWX_BASE_DRIVER_NAME_SIZE, "dalv");
  EXPECT_EQ(_HwxStopBaseDriver(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(drivers().IsUp("eth0"));
  EXPECT_EQ(drivers().BoundDriver({0, 3, 0, 0}), "merx");
}

TEST_F(BindingTest, StopAndStartNeedAnAttachedAdapter) {
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Free());
  // Without an interface there is nothing that could be down, and the answer is "not stopped".
  EXPECT_TRUE(_HwxIsBaseDriverStopped(handle) == FALSE) << "no interface to test";
  // Taken out to make the adapter look unattached and put back before the test ends, because the
  // record owns these details and needs them for its release.
  HWX_OS_DEVICE_DETAILS* details = handle->OsDeviceDetails;
  handle->OsDeviceDetails = nullptr;
  EXPECT_EQ(_HwxStopBaseDriver(handle), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(_HwxStartBaseDriver(handle), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // This query has no error status: an adapter without details also answers "not stopped", so
  // FALSE does not prove that a driver is running.
  EXPECT_FALSE(_HwxIsBaseDriverStopped(handle));
  handle->OsDeviceDetails = details;
  EXPECT_EQ(_HwxStopBaseDriver(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// ---------------------------------------------------------------------------
// Versions.

class VersionTest : public AdapterTest {};

// The version can be asked for by adapter or by device location. Both read the driver's own
// information, but the location has to be turned into an interface first, and so the same ethtool
// error comes back as two different statuses.
TEST_F(VersionTest, VersionOfTheAdaptersDriverAndOfADevicesDriver) {
  const HWX_ADAPTER_HANDLE handle = Initialize(adaptertest::Owned());
  CHAR version[32] = "";
  EXPECT_EQ(HwxGetBaseDriverVersion(handle, version, sizeof version), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(version, adaptertest::kDriverVersion);
  EXPECT_EQ(HwxGetBaseDriverVersion(handle, nullptr, 8), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetBaseDriverVersion(nullptr, version, 8), HWX_STATUS_INVALID_ADAPTER_HANDLE);

  const HWX_DEVICE_LOCATION location = adaptertest::OwnedSecond();
  EXPECT_EQ(HwxGetBaseDriverVersionByLocation(&location, version, sizeof version),
            HWX_STATUS_SUCCESS);
  EXPECT_STREQ(version, adaptertest::kDriverVersion);
  // Three characters and the terminator fit, so the caller gets a cut but terminated "5.1"
  // together with the status.
  CHAR small[4] = "";
  EXPECT_EQ(HwxGetBaseDriverVersionByLocation(&location, small, sizeof small),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_STREQ(small, "5.1");

  drivers().FailEthtool(ETHTOOL_GDRVINFO, EOPNOTSUPP);
  EXPECT_EQ(HwxGetBaseDriverVersion(handle, version, sizeof version), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(HwxGetBaseDriverVersionByLocation(&location, version, sizeof version),
            HWX_STATUS_UNKNOWN_BASE_DRIVER)
      << "without driver information no interface is found";
}

TEST_F(VersionTest, VersionByIdFromTheLoadedModuleOrFromModinfo) {
  // The scripted program answers for exactly one module and fails for others. Its output has two
  // decoys, "srcversion:" and the word "version" in the description, so a plain search for
  // "version" would pick the wrong text.
  machine_.programs().Script("modinfo", [](const std::vector<std::string>& argv) {
    if (argv.size() != 2 || argv[1] != "tlk") return hwxsim::ProgramAnswer{1, ""};
    return hwxsim::ProgramAnswer{0,
                                 "filename:       /lib/modules/tlk.ko\n"
                                 "srcversion:     9F00AB12\n"
                                 "description:    the version of this driver\n"
                                 "version:        3.2.1-k\n"};
  });
  struct Case {
    UINT32 id;
    UINT32 size;
    HWX_STATUS status;
    const char* version;
  };
  // The 10G driver is loaded and gives its version directly, the 1G one is found through modinfo,
  // and the 40G one through neither. The short buffer cuts "3.2.1-k" to "3.2", and an id that
  // belongs to no driver is refused as a parameter.
  const Case cases[] = {
      {HWX_BASE_DRIVER_ID_10G, 32, HWX_STATUS_SUCCESS, "5.1.0-k"},
      {HWX_BASE_DRIVER_ID_1G, 32, HWX_STATUS_SUCCESS, "3.2.1-k"},
      {HWX_BASE_DRIVER_ID_1G, 4, HWX_STATUS_NOT_ENOUGH_SPACE, "3.2"},
      {HWX_BASE_DRIVER_ID_40G, 32, HWX_STATUS_BASE_DRIVER_NOT_FOUND, ""},
      {3, 32, HWX_STATUS_INVALID_PARAMETER, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.size);
    CHAR version[32] = "";
    EXPECT_EQ(HwxGetBaseDriverVersionById(c.id, version, c.size), c.status);
    EXPECT_STREQ(version, c.version);
  }
  // Two entries, the program and the module name, show that the name is passed as an argument of
  // its own and not inside a command line.
  for (const std::vector<std::string>& run : machine_.programs().runs())
    EXPECT_EQ(run.size(), 2u) << "modinfo with an argument vector";
}

TEST_F(VersionTest, ModinfoWithoutAVersionLineAnswersEmpty) {
  // The program succeeds, but "srcversion:" must not be taken for the version line, so the call
  // fails although there was output.
  machine_.programs().Script("modinfo", {0, "filename: /lib/modules/dalv.ko\nsrcversion: 1\n"});
  CHAR version[32] = "";
  EXPECT_EQ(_HwxOsSpecGetBaseDriverVersionViaCommand("dalv", version, sizeof version),
            HWX_STATUS_IOCTL_FAILED);
  // Names with a path and empty names are refused as parameters, which is a different status from
  // a module without a version. A buffer of size 0 is refused too, since not even a terminator
  // would fit.
  EXPECT_EQ(_HwxOsSpecGetBaseDriverVersionViaCommand("../dalv", version, sizeof version),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOsSpecGetBaseDriverVersionViaCommand("", version, sizeof version),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxOsSpecGetBaseDriverVersionViaCommand("dalv", version, 0),
            HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
