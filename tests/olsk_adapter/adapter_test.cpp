// The first 10G family's module entry points and adapter core on a simulated
// T301: which devices the module takes, initialisation by its flags, the
// filler and the I/O mode, register access by memory and through the I/O
// window, and the release of what initialisation took.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hwx/hwxmactypes.h"
#include "hwxsim/genericmodel.h"
#include "hwxsim/oplog.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module2/module2.h"
#include "module2/olsk_i.h"
#include "module2/sedn_regs.h"
#include "t301test.h"

namespace olsk_adapter {

using t301test::Location;

// Drives the module through its public calls and checks the outcome on the simulated card. A test
// builds one card, or adds several and then starts the library, so the cards are in place before
// the first Open. Open yields the adapter handle that the later calls share. Peek and Poke reach
// the card's registers beside the library, so a value written on one side is checked on the other,
// and the operation log shows whether a call wrote to the hardware.
class Module2Test : public t301test::T301Test {};

// Another card at 0000:09:00 with the vendor and device given.
HWX_DEVICE_LOCATION AddOtherCard(hwxsim::Machine& machine, UINT16 vendor, UINT16 device) {
  // Bus 9 is free: these tests have no second T301.
  hwxsim::PciFunctionSpec spec = platformtest::NetworkFunction(device);
  // Overrides the vendor the helper chose, so that a device ID of the family can be paired with a
  // foreign vendor.
  spec.vendor = vendor;
  machine.AddCard("other", {0, 9, 0, 0}, std::make_unique<hwxsim::GenericModel>(), {spec});
  // Zeroed first, so the fields beside the bus match the {0, 9, 0, 0} the card was added at.
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = 9;
  return location;
}

// The refused cases are a family device ID under a foreign vendor, an unlisted ID under the right
// vendor, and an ID of the T312 family. Together they show that vendor and device must both match,
// and the support check, the branding string and the initialisation must agree on it.
TEST_F(Module2Test, TakesOnlyTheMakersFourDevices) {
  struct Case {
    UINT16 vendor;
    UINT16 device;
  };
  for (const Case test :
       {Case{0x1B4B, HWX_T301_TXN17401_DEVICE_ID}, Case{HWX_MAKER_VENDOR_ID, 0x72A4},
        Case{HWX_MAKER_VENDOR_ID, HWX_T312_SFP_DEVICE_ID}}) {
    hwxsim::Machine machine;
    // Declared after the machine, so it is destroyed before it at the end of each pass. The next
    // case then starts on a new machine with bus 9 free again.
    hwxsim::ScopedMachine installed(machine);
    const HWX_DEVICE_LOCATION other = AddOtherCard(machine, test.vendor, test.device);
    SCOPED_TRACE(test.device);
    EXPECT_FALSE(HwxIsSupportedDeviceModule2(&other));
    CHAR name[64] = {};
    UINT32 length = sizeof(name);
    EXPECT_EQ(HwxGetDeviceBrandingStringModule2(&other, name, &length),
              HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
    HWX_DEVICE device{};
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapterModule2(other, &device, &handle, 0),
              HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
    // The MAC type is the family's whatever the device.
    HWX_MAC_TYPE type = 0;
    EXPECT_EQ(_HwxGetMacTypeFromPciModule2(&other, &type), HWX_STATUS_SUCCESS);
    EXPECT_EQ(type, 0x20001u);
  }
  // This check takes a plain PCI record, so the vendor and device IDs are enough and no card has
  // to be present.
  for (const UINT16 device : HWX_T301_DEVICE_IDS) {
    PCI_DEVICE pci{};
    pci.VendorId = HWX_MAKER_VENDOR_ID;
    pci.DeviceId = device;
    EXPECT_TRUE(HwxIsQor10GbeDevice(&pci)) << device;
  }
  EXPECT_FALSE(HwxIsQor10GbeDevice(nullptr));
  EXPECT_FALSE(HwxIsSupportedDeviceModule2(nullptr));
}

TEST_F(Module2Test, NamesTheCardAndCutsANameThatDoesNotFit) {
  Build({.device = HWX_T301_TXN17201_DEVICE_ID});
  const HWX_DEVICE_LOCATION location = Location();
  ASSERT_TRUE(HwxIsSupportedDeviceModule2(&location));
  CHAR name[80] = {};
  UINT32 length = sizeof(name);
  ASSERT_EQ(HwxGetDeviceBrandingStringModule2(&location, name, &length), HWX_STATUS_SUCCESS);
  const std::string expected = "Varek(R) T301 10 Gigabit SR Server Adapter";
  EXPECT_EQ(std::string(name), expected);

  // The name comes from the IDs passed in, not from the card built above: that one is a TXN17201,
  // while these IDs give the CX4 name.
  HWX_ADAPTER_VENDOR_INFO info{};
  info.Vendor = HWX_MAKER_VENDOR_ID;
  info.Device = HWX_T301_G6104_DEVICE_ID;
  info.SubVendor = 0x1234;
  info.SubDevice = 0x5678;
  CHAR small[8];
  // Filled with a non-zero byte, so the terminator found below must have been written by the call.
  std::memset(small, 'x', sizeof(small));
  length = sizeof(small);
  EXPECT_EQ(_HwxGetDeviceBrandingStringModule2FromVendorInfo(&info, small, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  // Eight bytes hold seven characters and the terminator, so the cut name is still a valid string.
  EXPECT_EQ(std::string(small), "Varek(R");
  // On failure the length comes back as that of the whole name, here 47, without the terminator. A
  // caller that allocates from it must add one.
  EXPECT_EQ(length, std::strlen("Varek(R) T301 10 Gigabit CX4 Network Connection"));
}

TEST_F(Module2Test, NvmFlagsGiveEepromAndFlashButStartAndReleaseLeaveTheHardware) {
  Build({.device = HWX_T301_G6104_DEVICE_ID});
  HWX_ADAPTER_HANDLE handle = Open(HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxGetMacType(handle), HWX_MAC_TYPE_OLSK_T301);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 13, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, HWX_T301_G6104_DEVICE_ID);
  void* flash = nullptr;
  EXPECT_EQ(HwxGetFlashAddress(handle, &flash, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_NE(flash, nullptr);

  // Drops what Open and the reads above logged, so the two checks below see the writes of start
  // and release alone.
  machine_.log().Clear();
  EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_THAT(machine_.log().Select(hwxsim::OperationKind("mmio-write"), "opt0"),
              ::testing::IsEmpty());
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_THAT(machine_.log().Select(hwxsim::OperationKind("mmio-write"), "opt0"),
              ::testing::IsEmpty());
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
}

TEST_F(Module2Test, InitialisationFindsTheBusAndWindows) {
  // Two cards with different buses: plain PCI at bus 8, and the default configuration at bus 9,
  // which is expected to report PCI-X. Both must be added before Start.
  Add({.bus = {.pciX = false, .megahertz = 66, .bits = 32}}, 8);
  Add({}, 9);
  Start();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(handle->IsPciXMode);
  EXPECT_NE(HwxGetRegisterSetIoAddress(handle), 0u);
  EXPECT_EQ(handle->MaxPacketSize, 0x4000u);
  HWX_LINK_SETTINGS settings{};
  ASSERT_EQ(HwxGetLinkSettings(handle, &settings), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
  EXPECT_EQ(HwxGetMediaType(handle), HWX_MEDIA_TYPE_FIBER);
  HWX_SPEED_DUPLEX speeds{};
  EXPECT_EQ(HwxGetLinkCapabilities(handle, &speeds), HWX_STATUS_SUCCESS);
  EXPECT_EQ(speeds, HWX_SPEED_DUPLEX_10GB_FULL);
  // Without flash flag no flash is mapped.
  void* flash = nullptr;
  EXPECT_EQ(HwxGetFlashAddress(handle, &flash, nullptr), HWX_STATUS_NO_FLASH);

  handle = Open(0, 9);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->IsPciXMode);
}

TEST_F(Module2Test, TheFillerWritesItsSlotsAndTheIoModeChoosesTheRegisterPath) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Views the function table as an array of pointers to count the filled slots. A slot added to or
  // dropped from the filler changes the 78 below.
  const auto* slots = reinterpret_cast<void* const*>(&handle->NdiFunctions);
  const size_t count = sizeof(HWX_NDI_FUNCTION_TABLE) / sizeof(void*);
  EXPECT_EQ(std::count_if(slots, slots + count, [](void* slot) { return slot != nullptr; }), 78);
  HWX_NDI_FUNCTION_TABLE& table = handle->NdiFunctions;
  EXPECT_EQ(table.HwxFuncGetFlashSize, nullptr);
  EXPECT_EQ(table.HwxFuncReadMacRegister16, nullptr);

  struct Case {
    HWX_IO_MODE mode;
    HWX_READ_MAC_REGISTER_32 read;
  };
  // The order matters. The unknown mode 3 comes after port mode, so finding the memory function
  // shows that it was put back, not merely left in place.
  for (const Case test : {Case{HWX_IO_MODE_PORT, HwxOlskReadMacRegisterIo32},
                          Case{HWX_IO_MODE_MEMORY, HwxOlskReadMacRegister32},
                          Case{HWX_IO_MODE_PORT, HwxOlskReadMacRegisterIo32},
                          Case{static_cast<HWX_IO_MODE>(3), HwxOlskReadMacRegister32}}) {
    EXPECT_EQ(HwxSetIoMode(handle, test.mode, HWX_IO_MODE_MEMORY), HWX_STATUS_SUCCESS);
    EXPECT_EQ(table.HwxFuncReadMacRegister32, test.read) << test.mode;
  }
}

// The I/O window is reached through the kernel support driver, on a
// platform that offers port I/O, once initialisation switched I/O decoding on.
TEST_F(Module2Test, RegistersByMemoryAndThroughTheIoWindow) {
  Add({}, 8);
  machine_.kernelDriver().Install();
  Start({0, 0, 0});
  // The word is global to the process, so it is saved here and restored below for the tests that
  // follow.
  const INT32 portIo = Global_OsVariables.PortIoWord;
  Global_OsVariables.PortIoWord = 1;
  HWX_ADAPTER_HANDLE handle = Open(platformtest::kToolFlags | 0x08000000);
  ASSERT_NE(handle, nullptr);
  struct Pair {
    HWX_READ_MAC_REGISTER_32 read;
    HWX_WRITE_MAC_REGISTER_32 write;
  };
  for (const Pair pair : {Pair{HwxOlskReadMacRegister32, HwxOlskWriteMacRegister32},
                          Pair{HwxOlskReadMacRegisterIo32, HwxOlskWriteMacRegisterIo32}}) {
    // Cleared for each pair, so the second pass cannot succeed on the 0xABCD left by the first.
    Poke(0x640, 0);
    EXPECT_EQ(pair.write(handle, 0x640, 0xABCD), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Peek(0x640), 0xABCDu);
    // The last dword of the 0x20000-byte window: 0x1FFFC + 4 is exactly 0x20000, while a dword at
    // 0x1FFFD would end at 0x20001.
    Poke(0x1FFFC, 0x11223344);
    UINT32 value = 0;
    EXPECT_EQ(pair.read(handle, 0x1FFFC, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, 0x11223344u);
    // A dword that would reach past the window's end is refused.
    EXPECT_EQ(pair.read(handle, 0x1FFFD, &value), HWX_STATUS_INVALID_MAC_REGISTER);
    EXPECT_EQ(pair.read(handle, 0x20000, &value), HWX_STATUS_INVALID_MAC_REGISTER);
    EXPECT_EQ(pair.write(handle, 0x20000, 1), HWX_STATUS_INVALID_MAC_REGISTER);
    EXPECT_EQ(pair.read(handle, 0x0, nullptr), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(pair.read(nullptr, 0x0, &value), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  }
  Global_OsVariables.PortIoWord = portIo;
  // Offset 0x10 lies well inside the window, so the failures below come from the unusable I/O path
  // and not from the range check.
  handle->HardwareIoAddress = 0;
  UINT32 value = 0;
  EXPECT_EQ(HwxOlskReadMacRegisterIo32(handle, 0x10, &value), HWX_STATUS_IO_FAILURE);
  EXPECT_EQ(HwxOlskWriteMacRegisterIo32(handle, 0x10, 0), HWX_STATUS_IO_FAILURE);
}

TEST_F(Module2Test, LedInterruptsStoreBadPacketsAndThePhyDevice) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // The bit has the opposite sense to the argument: FALSE sets LED_OFF and TRUE clears it.
  EXPECT_EQ(HwxToggleAdapterLed(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_NE(Peek(SEDN_CTRL0) & SEDN_CTRL0_LED_OFF, 0u);
  EXPECT_EQ(HwxToggleAdapterLed(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(SEDN_CTRL0) & SEDN_CTRL0_LED_OFF, 0u);
  EXPECT_TRUE(Hw(handle)->adapter_stopped);

  EXPECT_EQ(HwxSetInterrupts(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(SEDN_IMS), 0xFFFFFFFFu);
  EXPECT_EQ(HwxSetInterrupts(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(SEDN_IMS), 0u);

  EXPECT_EQ(HwxSetStoreBadPacket(handle, TRUE), HWX_STATUS_SUCCESS);
  // Compares the whole register, so a stray bit set beside SBP would fail too.
  EXPECT_EQ(Peek(SEDN_RCTL), SEDN_RCTL_SBP);
  EXPECT_EQ(HwxSetStoreBadPacket(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Peek(SEDN_RCTL), 0u);

  for (const UINT32 device : {1u, 3u, 4u}) {
    EXPECT_EQ(_HwxOlskSetPhyDevice(handle, device), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxOlskGetPhyAddress(handle), device);
  }
  // Address 2 is refused and leaves the last accepted one, 4, in place.
  EXPECT_EQ(_HwxOlskSetPhyDevice(handle, 2), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxOlskGetPhyAddress(handle), 4u);
  // The getter returns the address itself and has no status, so a null handle is answered with all
  // ones.
  EXPECT_EQ(HwxOlskGetPhyAddress(nullptr), 0xFFFFFFFFu);
}

// A device of the family whose register window cannot be mapped: the
// initialisation fails after the private record was allocated, and the
// release frees it (the leak check sees to that).
TEST_F(Module2Test, AFailedInitialisationIsReleasedWhole) {
  // The IDs pass the support check, but the model behind them is a generic one, so initialisation
  // gets past the device check and fails later.
  const HWX_DEVICE_LOCATION location =
      AddOtherCard(machine_, HWX_MAKER_VENDOR_ID, HWX_T301_TXN17401_DEVICE_ID);
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(location, nullptr, &handle, 0), HWX_STATUS_ADAPTER_INIT_FAILED);
  // A failed initialisation still hands out a handle. The caller owns it and must release it, or
  // the private record leaks.
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(HwxGetAdapterInterface(handle), nullptr);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
}

}  // namespace olsk_adapter
