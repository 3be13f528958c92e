/*
 * Supplies fixtures that run the library against simulated T312 cards or against a machine
 * described in text. ModuleCardTest adds a card and starts the library, and CardTest first puts
 * its own callbacks in module slot 3, so that ports open through a minimal family that only maps
 * the registers. DiaxNodeTest reaches its adapter through a generated list, while MachineFileTest
 * can load one machine after another. In each case the card or machine must exist before the
 * library starts, and adapters must be released before what they use goes away.
 */
#include "cardtest.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "device_i.h"
#include "hwxsim/machinefile.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module3/merx_shared_dispatch.h"
#include "os_i.h"
#include "testfamily.h"

namespace cardtest {

namespace {

using testfamily::ReadRegister32;
using testfamily::Registers;
using testfamily::WriteRegister32;

// The four narrow accessors work straight on the mapped registers, so the port must have been
// opened first and the offset must lie inside the window. They have no failure to report; the
// 32-bit pair comes from testfamily.
HWX_STATUS ReadRegister16(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT16* value) {
  *value = HwxReadRegister16(Registers(handle) + offset);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS ReadRegister8(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT8* value) {
  *value = HwxReadRegister8(Registers(handle) + offset);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteRegister16(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT16 value) {
  HwxWriteRegister16(Registers(handle) + offset, value);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS WriteRegister8(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT8 value) {
  HwxWriteRegister8(Registers(handle) + offset, value);
  return HWX_STATUS_SUCCESS;
}

// The permanent MAC address as the port loaded it into receive address 0:
// bytes 0-3 in the low register, 4-5 in the high one, lowest byte first.
HWX_STATUS ReadAdapterMacAddress(HWX_ADAPTER_HANDLE handle, UINT8* mac) {
  const UINT32 low = HwxReadRegister32(Registers(handle) + hwxsim::t312::kReceiveAddressLow);
  const UINT32 high = HwxReadRegister32(Registers(handle) + hwxsim::t312::kReceiveAddressHigh);
  // For example, low 0x33221100 and high 0x80005544 give 00:11:22:33:44:55; the upper half of the
  // high register is not part of the address.
  for (UINT32 i = 0; i < 4; ++i) mac[i] = static_cast<UINT8>(low >> (8 * i));
  for (UINT32 i = 0; i < 2; ++i) mac[4 + i] = static_cast<UINT8>(high >> (8 * i));
  return HWX_STATUS_SUCCESS;
}

// The device ID the card was built with.
UINT16 cardDevice = HWX_T312_SFP_DEVICE_ID;

// Reads cardDevice at call time, so CardTest::Build must set it before the library looks for
// adapters.
BOOLEAN IsCard(const HWX_DEVICE_LOCATION* location) {
  return testfamily::IsMakersDevice(location, cardDevice);
}

// The address and size must match the mapping InitializeCard made, hence the same window constant
// in both.
HWX_STATUS ReleaseCard(HWX_ADAPTER_HANDLE handle) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  return HwxUnmapAddress(adapter->RegisterSet, adapter->HardwarePhysicalAddress,
                         hwxsim::t312::kRegisterWindow);
}

// Maps BAR 0 (a 64-bit memory BAR) and fills the register slots.
HWX_STATUS InitializeCard(HWX_DEVICE_LOCATION location, const HWX_DEVICE*,
                          HWX_ADAPTER_HANDLE* handle, UINT32) {
  UINT32 low = 0;
  UINT32 high = 0;
  // The index counts dwords: 4 and 5 are bytes 0x10 and 0x14 of configuration space, the low and
  // high halves of the BAR.
  HwxReadPciConfig32(location, 4, &low);
  HwxReadPciConfig32(location, 5, &high);
  HWX_ADAPTER_STRUCTURE* adapter = *handle;
  const HWX_STATUS status = testfamily::MapRegisterWindow(adapter, UINT64{high} << 32 | low,
                                                          hwxsim::t312::kRegisterWindow);
  // Leaves before ReleaseCard is put in its slot, so a window that was not mapped is not unmapped
  // through it.
  if (status != HWX_STATUS_SUCCESS) return status;
  HWX_NDI_FUNCTION_TABLE& slots = adapter->NdiFunctions;
  slots.HwxFuncReleaseAdapter = ReleaseCard;
  slots.HwxFuncReadMacRegister32 = ReadRegister32;
  slots.HwxFuncReadMacRegister16 = ReadRegister16;
  slots.HwxFuncReadMacRegister8 = ReadRegister8;
  slots.HwxFuncWriteMacRegister32 = WriteRegister32;
  slots.HwxFuncWriteMacRegister16 = WriteRegister16;
  slots.HwxFuncWriteMacRegister8 = WriteRegister8;
  slots.HwxFuncReadAdapterMacAddress = ReadAdapterMacAddress;
  adapter->HwxMacType = kT312MacType;
  adapter->AdapterInitialized = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Hands back the library's own entry for slot 3, so the code matches the table whatever its value.
UINT32 CardValidityCode() { return Global_DeviceValidityTable[3]; }

}  // namespace

// Bus 3 is where ModuleCardTest::Build places the card; a machine file used with
// MachineFileTest::Open needs its card there too.
HWX_DEVICE_LOCATION Port(UINT32 port) {
  HWX_DEVICE_LOCATION location{};
  location.Pci.Bus = 3;
  location.Pci.Function = port;
  return location;
}

hwxsim::T312Config CopperCardWithFlash(UINT16 device, std::vector<uint16_t> nvm) {
  hwxsim::T312Config config;
  config.device = device;
  config.role = hwxsim::T312Role::kCopper;
  // Changes the flash that a default configuration already carries; none is created here.
  config.flash->status = 0;
  config.nvm = std::move(nvm);
  return config;
}

// For a CardTest this is the second release: that destructor has already run its own, since its
// table is gone by the time this one runs.
ModuleCardTest::~ModuleCardTest() { platformtest::ReleaseAdapters(); }

void ModuleCardTest::Build(const hwxsim::T312Config& config, HWX_OS_INIT_OPTIONS options) {
  card_ = &hwxsim::AddT312Card(machine_, "nic0", {0, 3, 0, 0}, config);
  model_ = &card_->model<hwxsim::T312Model>();
  // A failed ASSERT returns from Build only, so the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
}

// A failure is recorded and turned into a null handle, which callers such as MerxRecord test
// before using it.
HWX_ADAPTER_HANDLE ModuleCardTest::Open(UINT32 port, UINT32 flags) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(Port(port), nullptr, &handle, flags);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  return status == HWX_STATUS_SUCCESS ? handle : nullptr;
}

void ModuleCardTest::MuteRegisterAccesses() {
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");
}

// The list is freed before any base class destructor runs. node_ points into it and must not be
// used afterwards.
DiaxNodeTest::~DiaxNodeTest() { DiaxFreeAdapterList(&list_); }

DIAX_ADAPTER_NODE* DiaxNodeTest::OpenNode(const hwxsim::T312Config& config,
                                          HWX_OS_INIT_OPTIONS options) {
  Build(config, options);
  EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  node_ = DiaxGetNthAdapter(list_, 0);
  EXPECT_NE(node_, nullptr);
  // EXPECT does not stop the function, so a missing node has to be caught here before it is
  // initialised.
  if (node_ == nullptr) return nullptr;
  const HWX_STATUS status = DiaxInitializeAdapter(platformtest::kToolFlags, node_);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  // The caller gets null when initialisation fails, although node_ still points to the list's
  // node.
  return status == HWX_STATUS_SUCCESS ? node_ : nullptr;
}

// The test family's adapters are released while its table is installed.
CardTest::~CardTest() { platformtest::ReleaseAdapters(); }

void CardTest::Build(const hwxsim::T312Config& config, HWX_OS_INIT_OPTIONS options) {
  // The device ID and all three callbacks must be in place before the base Build starts the
  // library, or the port would be left to the real module 3.
  cardDevice = config.device;
  table_[3].IsSupportedDevice = IsCard;
  table_[3].InitializeAdapter = InitializeCard;
  table_[3].GetValidityCode = CardValidityCode;
  ModuleCardTest::Build(config, options);
}

// Builds the shared code's hardware record on top of an opened port, so both work on the same
// mapped registers. If the port does not open, the record comes back with a null back pointer and
// the shared code is not called.
merx_hw CardTest::MerxRecord(UINT32 port) {
  merx_hw hw{};
  hw.back = Open(port);
  if (hw.back == nullptr) return hw;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(hw.back);
  hw.hw_addr = static_cast<UINT8*>(adapter->RegisterSet);
  const HWX_ADAPTER_VENDOR_INFO& ids = adapter->VendorInfo;
  hw.vendor_id = ids.Vendor;
  hw.device_id = ids.Device;
  hw.subsystem_vendor_id = ids.SubVendor;
  hw.subsystem_device_id = ids.SubDevice;
  hw.revision_id = ids.Revision;
  // Runs last because the record is its only input: the register address and the IDs have to be in
  // it by now.
  EXPECT_EQ(merx_init_shared_code(&hw), MERX_SUCCESS);
  return hw;
}

MachineFileTest::~MachineFileTest() { Unload(); }

// The order matters: adapters are released and the library shut down while the simulated machine
// is still installed, and loaded_ goes last because installed_ was built on a reference to it.
// With nothing installed the call does nothing, so Load and the destructor can both make it.
void MachineFileTest::Unload() {
  if (!installed_) return;
  platformtest::ReleaseAdapters();
  HwxExitOs();
  _HwxOsSpecInitializeGlobalPointers();
  platformtest::ResetDebugPrint();
  installed_.reset();
  loaded_.reset();
}

void MachineFileTest::Load(std::string_view text, const std::string& fileName,
                           HWX_OS_INIT_OPTIONS options) {
  // Takes down an earlier machine first, so one test can load several files in turn.
  Unload();
  try {
    loaded_ = hwxsim::LoadMachine(text, fileName);
  } catch (const hwxsim::MachineFileError& error) {
    // Returns from Load with installed_ still empty, so the later Unload has nothing to undo.
    FAIL() << error.what();
  }
  loaded_->log().Mute("mmio-read");
  loaded_->log().Mute("mmio-write");
  // From here on Unload does the full teardown, even if starting the library fails on the next
  // line.
  installed_.emplace(*loaded_);
  ASSERT_EQ(HwxInitializeOsEx(options), HWX_STATUS_SUCCESS);
}

HWX_ADAPTER_HANDLE MachineFileTest::Open(UINT32 port) { return OpenAt(Port(port)); }

// The caller must have set a fault that stops a write somewhere in words 3 to 19. The first write
// must then fail without touching other words, and the second must succeed once the fault is
// lifted.
void MachineFileTest::ExpectEepromFaultThenRepair(HWX_ADAPTER_HANDLE handle,
                                                  hwxsim::MicrowireEeprom& eeprom) {
  constexpr UINT32 kFirst = 3;
  constexpr UINT32 kEnd = 20;
  const std::vector<UINT16> before(eeprom.words().begin(), eeprom.words().end());
  std::vector<UINT16> image = before;
  // Gives each word in the range its own value, from 0x4003 for word 3 to 0x4013 for word 19.
  for (UINT32 word = kFirst; word < kEnd; ++word) image[word] = static_cast<UINT16>(0x4000 | word);
  const auto size = static_cast<UINT32>(image.size());
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), size, FALSE, nullptr),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  const auto words = eeprom.words();
  for (UINT32 word = 0; word < size; ++word) {
    // Words inside the range are not compared, since how many of them were written depends on the
    // fault.
    if (word < kFirst || word >= kEnd) {
      EXPECT_EQ(words[word], before[word]) << word;
    }
  }

  // Both kinds of fault are lifted, so the helper serves whichever one the caller set.
  eeprom.SetWriteProtected(false);
  eeprom.FailWritesAfter(std::nullopt);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), size, FALSE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(words[kEnd - 1], image[kEnd - 1]);
  EXPECT_EQ(words[0], before[0]);
  // The sum wraps at 16 bits. The image was changed without adjusting its checksum, so a total of
  // 0xBABA shows that the library wrote a fitting one.
  EXPECT_EQ(std::accumulate(words.begin(), words.end(), UINT16{0},
                            [](UINT16 sum, UINT16 word) { return UINT16(sum + word); }),
            0xBABA);
}

// The caller must have set a fault on byte 16, either in programming or in erasing it.
void MachineFileTest::ExpectFlashFaultThenRepair(HWX_ADAPTER_HANDLE handle,
                                                 hwxsim::ParallelFlash& flash) {
  constexpr UINT32 kFaultyByte = 16;
  std::vector<UINT8> zeros(256, 0x00);
  // Programming flash can only turn ones into zeros, so starting from 0x00 means 0x5A cannot be
  // reached without an erase. The status is ignored because the fault is already active and may
  // make this write fail too.
  HwxWriteFlashImage(handle, zeros.data(), 256, nullptr);
  std::vector<UINT8> image(256, 0x5A);
  // Any failure will do, as the status may differ between a programming and an erase fault.
  EXPECT_NE(HwxWriteFlashImage(handle, image.data(), 256, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_NE(flash.Byte(kFaultyByte), 0x5A);

  flash.FailByte(std::nullopt);
  flash.LeaveByteOnErase(std::nullopt);
  // The same image on the same handle must now go through, which shows that the failed write left
  // the adapter usable.
  EXPECT_EQ(HwxWriteFlashImage(handle, image.data(), 256, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(flash.Byte(kFaultyByte), 0x5A);
}

// Serves cards at any location, where Open reaches bus 3 only; a failure is recorded and gives
// null.
HWX_ADAPTER_HANDLE MachineFileTest::OpenAt(HWX_DEVICE_LOCATION location, UINT32 flags) {
  HWX_ADAPTER_HANDLE handle = nullptr;
  const HWX_STATUS status = HwxInitializeAdapter(location, nullptr, &handle, flags);
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  return status == HWX_STATUS_SUCCESS ? handle : nullptr;
}

}  // namespace cardtest
