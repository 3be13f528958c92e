// Module 0's dispatch-table filler: its rows as data (each writes one slot,
// none repeats another under the same condition, each decides its slot for
// some adapter), the slots chosen adapters get, and the facts the flags and
// the platform give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "device_i.h"
#include "filltest.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwx/hwx.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"
#include "hwxotp.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_chipset_flash.h"
#include "module0/tavi_fifo.h"
#include "module0/tavi_filler.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_link.h"
#include "module0/tavi_offload.h"
#include "module0/tavi_otp.h"
#include "module0/tavi_t126_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_power.h"
#include "module0/tavi_services.h"
#include "module0/tavi_timesync.h"
#include "module0/tavi_virt.h"

namespace tavi_filler {

using filltest::Address;
using filltest::kSlotCount;
using filltest::SlotAt;
using filltest::SlotWant;
using filltest::Table;

// The one slot a row writes, with what it writes there (NULL: emptied).
std::pair<size_t, const void*> Written(const HwxFillRow& row) {
  Table table;
  std::memset(&table, 0xA5, sizeof table);
  const Table before = table;
  row.Write(table);
  for (size_t slot = 0; slot < kSlotCount; ++slot)
    if (SlotAt(table, slot) != SlotAt(before, slot)) return {slot, SlotAt(table, slot)};
  return {kSlotCount, nullptr};
}

// ---------------------------------------------------------------------------
// The cases: a MAC type with one of its device IDs, the flags, the bus and
// the platform's abilities.

struct Platform {
  bool Driverless;
  bool CanMap;
  INT32 DriverDescriptor;
};
constexpr Platform kMapped = {true, true, -1};
constexpr Platform kSerial = {true, false, -1};
constexpr Platform kSerialWithDriverChannel = {true, false, 4};

constexpr UINT32 kTool = HWX_TAVI_INIT_FLAG_NVM | HWX_TAVI_INIT_FLAG_FLASH;
constexpr UINT32 kWindow = kTool | HWX_TAVI_INIT_FLAG_CSR_WINDOW;
constexpr UINT32 kPorts = kTool | HWX_TAVI_INIT_FLAG_PORT_IO;
// What the I/O mode passes: registers in memory, flash through the ports;
// no OTP bit.
constexpr UINT32 kIoModePortFlash =
    HWX_TAVI_INIT_FLAG_MEMORY_IO | HWX_TAVI_INIT_FLAG_FLASH_PORT_IO;

struct Case {
  const char* Name;
  HWX_MAC_TYPE Type;
  UINT16 Device;
  UINT32 Flags;
  Platform Abilities = kMapped;
  bool PciX = false;
  HWX_FLASH_MODE ProgrammingMode = HWX_UNPROTECTED_FLASH_MODE;
};

const Case kCases[] = {
    {"T103", 1, 0x1901, kTool},
    {"T104", 3, 0x1902, kTool},
    {"T105", 6, 0x1904, kTool},
    {"T105PciX", 6, 0x1904, kTool, kMapped, true},
    {"T101", 7, 0x1908, kTool},
    {"T106", 8, 0x1910, kTool},
    {"T102", 11, 0x1930, kTool},
    {"T108", 13, 0x1938, kTool},
    {"T111", 20, 0x1A00, kTool},
    {"T113", 30, 0x1A18, kTool},
    {"T114", 31, 0x1A1C, kTool},
    {"T130", 40, 0x1A30, kTool},
    {"Jsh4", 50, 0x1C00, kTool},
    {"Jsh6", 52, 0x1C20, kTool},
    {"Vnq7", 54, 0x1C38, kTool},
    {"VnqWkr", 55, 0x1C40, kTool},
    {"VnqWks", 57, 0x1C50, kTool},
    {"T121", 60, 0x1B00, kTool},
    {"T122", 62, 0x1B10, kTool},
    {"T122Vf", 63, 0x1B1A, kTool},
    {"T123", 64, 0x1B20, kTool},
    {"T124", 65, 0x1B30, kTool},
    {"T125", 67, 0x1B40, kTool},
    {"T126", 68, 0x1B50, kTool},
    {"T126Flashless", 68, 0x1B50, kTool, kMapped, false, HWX_NO_FLASH_DETECTED},
    {"T126WithoutOtp", 68, 0x1B50, HWX_TAVI_INIT_FLAG_FLASH},
    {"T126IoModePortFlash", 68, 0x1B50, kIoModePortFlash},
    {"T127", 69, 0x1B5C, kTool},
    // Register paths: the window only where the type has one.
    {"Vnq7Window", 54, 0x1C38, kWindow},
    {"VnqWksWindow", 57, 0x1C50, kWindow},
    {"T122Window", 62, 0x1B10, kWindow},
    {"T123Window", 64, 0x1B20, kWindow},
    {"T111Ports", 20, 0x1A00, kPorts},
    {"T111BothPaths", 20, 0x1A00, kWindow | kPorts},
    // The serial lines: driverless without mapping, up to T125 only, and the
    // OS driver's channel puts the window back.
    {"T111Serial", 20, 0x1A00, kTool, kSerial},
    {"T111SerialDriverChannel", 20, 0x1A00, kTool, kSerialWithDriverChannel},
    {"T130Serial", 40, 0x1A30, kTool, kSerial},
    {"T126Serial", 68, 0x1B50, kTool, kSerial},
    {"T111KernelDriver", 20, 0x1A00, kTool, {false, false, -1}},
};

const Case& Named(const std::string& name) {
  const Case* c = std::find_if(std::begin(kCases), std::end(kCases),
                               [&](const Case& k) { return name == k.Name; });
  EXPECT_NE(c, std::end(kCases)) << name;
  return *c;
}

HWX_FLASH_MODE gProgrammingMode = HWX_UNPROTECTED_FLASH_MODE;
HWX_FLASH_MODE ProgrammingMode(HWX_ADAPTER_HANDLE) { return gProgrammingMode; }

// A zeroed adapter record, listed in the adapter table (the filler asks a
// T126 its programming mode through the device API), set up as a case says
// with the platform's state swapped in and restored after.
class TaviFillerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Global_OsVariables;
    auto free = std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), nullptr);
    ASSERT_NE(free, Global_HwxAdapters.end());
    *free = &adapter_;
  }
  void TearDown() override {
    std::replace(Global_HwxAdapters.begin(), Global_HwxAdapters.end(),
                 HWX_ADAPTER_HANDLE{&adapter_}, HWX_ADAPTER_HANDLE{nullptr});
    Global_OsVariables.JxDriverMode = saved_.JxDriverMode;
    Global_OsVariables.UserSpaceMappingDisabled = saved_.UserSpaceMappingDisabled;
    Global_OsVariables.MappingDescriptor = saved_.MappingDescriptor;
  }

  void Prepare(const Case& c, bool withPrivate = true) {
    adapter_.NdiFunctions = Table{};
    private_ = HWX_ADAPTER_PRIVATE_STRUCTURE{};
    adapter_.HwxMacType = c.Type;
    adapter_.VendorInfo.Device = c.Device;
    adapter_.IsPciXMode = c.PciX;
    adapter_.InitFlags = c.Flags;
    adapter_.BaseDriverFileDescriptor = c.Abilities.DriverDescriptor;
    adapter_.Private = withPrivate ? &private_ : nullptr;
    adapter_.NdiFunctions.HwxFuncGetFlashProgrammingMode = ProgrammingMode;
    gProgrammingMode = c.ProgrammingMode;
    Global_OsVariables.JxDriverMode = c.Abilities.Driverless ? 0 : 1;
    Global_OsVariables.UserSpaceMappingDisabled = 0;
    Global_OsVariables.MappingDescriptor = c.Abilities.CanMap ? 3 : HWX_NO_DESCRIPTOR;
  }

  HWX_ADAPTER_STRUCTURE& Fill(const Case& c, bool withPrivate = true) {
    Prepare(c, withPrivate);
    _HwxTaviInitAdapterFunctions(&adapter_, c.Flags);
    return adapter_;
  }
  UINT32 Facts(const Case& c) {
    Prepare(c);
    return _HwxTaviFillFacts(&adapter_, c.Flags);
  }

  HWX_ADAPTER_STRUCTURE adapter_{};
  HWX_ADAPTER_PRIVATE_STRUCTURE private_{};

 private:
  HWX_OS_VARIABLES saved_{};
};

TEST(TaviFillerRows, EachWritesOneSlotAndNoneRepeatsASlotUnderItsCondition) {
  std::set<std::tuple<size_t, HWX_MAC_TYPE, HWX_MAC_TYPE, UINT32>> seen;
  const std::span<const HwxFillRow> rows = _HwxTaviFillRows();
  for (size_t index = 0; index < rows.size(); ++index) {
    const auto [slot, function] = Written(rows[index]);
    ASSERT_LT(slot, kSlotCount) << "row " << index << " writes nothing";
    const HwxFillCondition& when = rows[index].When;
    EXPECT_TRUE(seen.emplace(slot, when.First, when.Last, when.Need).second)
        << "row " << index << " writes slot " << slot << " under an earlier row's condition";
  }
}

// Every row is the last to write its slot for some case, and the table the
// filler leaves holds what that last row wrote.
TEST_F(TaviFillerTest, EveryRowDecidesItsSlotForSomeAdapter) {
  const std::span<const HwxFillRow> rows = _HwxTaviFillRows();
  std::set<size_t> deciding;
  for (const Case& c : kCases) {
    const UINT32 facts = Facts(c);
    const HWX_ADAPTER_STRUCTURE& adapter = Fill(c);
    std::map<size_t, size_t> last;
    for (size_t index = 0; index < rows.size(); ++index)
      if (_HwxFillRowApplies(rows[index].When, c.Type, facts))
        last[Written(rows[index]).first] = index;
    for (const auto& [slot, index] : last) {
      deciding.insert(index);
      EXPECT_EQ(SlotAt(adapter.NdiFunctions, slot), Written(rows[index]).second)
          << c.Name << " slot " << slot;
    }
  }
  for (size_t index = 0; index < rows.size(); ++index)
    EXPECT_TRUE(deciding.contains(index)) << "row " << index;
}

TEST_F(TaviFillerTest, FactsFollowTheFlagsThePlatformAndTheDevice) {
  struct Want {
    const char* Case;
    UINT32 Facts;
  };
  const Want wants[] = {
      {"T111", TAVI_FILL_OTP},
      {"T111BothPaths", TAVI_FILL_OTP},  // 6 names no register path
      {"T122Window", TAVI_FILL_OTP | TAVI_FILL_CSR_WINDOW},
      {"T111Ports", TAVI_FILL_OTP | TAVI_FILL_PORT_IO},
      {"T105PciX", TAVI_FILL_OTP | TAVI_FILL_FLASH_PORT_IO},
      {"T126IoModePortFlash", TAVI_FILL_FLASH_PORT_IO},
      {"T126WithoutOtp", 0},
      {"T111Serial", TAVI_FILL_OTP | TAVI_FILL_SERIAL_FLASH},
      {"T111SerialDriverChannel", TAVI_FILL_OTP | TAVI_FILL_SERIAL_FLASH | TAVI_FILL_BASE_DRIVER},
      {"T111KernelDriver", TAVI_FILL_OTP},
      {"T125", TAVI_FILL_OTP | TAVI_FILL_FLASHLESS},
      {"T126", TAVI_FILL_OTP},
      {"T126Flashless", TAVI_FILL_OTP | TAVI_FILL_FLASHLESS},
      {"T127", TAVI_FILL_OTP | TAVI_FILL_FLASHLESS},
      {"T122Vf", TAVI_FILL_OTP | TAVI_FILL_VIRTUAL_FUNCTION},
  };
  for (const Want& want : wants) EXPECT_EQ(Facts(Named(want.Case)), want.Facts) << want.Case;
}

// Where a narrow row replaces a broad one, and where a condition keeps a
// slot empty.
const SlotWant kChosenSlots[] = {
    // Every type: the life cycle, memory registers, no narrower access.
    FILL_WANT("T103", ResetAdapter, _HwxTaviResetAdapter),
    FILL_WANT("T103", ReadMacRegister32, _HwxTaviReadMacRegister32),
    FILL_WANT("T103", ReadMacRegister16, nullptr),
    FILL_WANT("T103", InitializeAdapterFunctions, _HwxTaviInitAdapterFunctions),
    FILL_WANT("T122", RcvVirtualMail, _HwxTaviRcvPhysicalFunctionMail),
    // The window on the types that have one; T122 keeps the memory path and
    // gets no window check.
    FILL_WANT("Vnq7Window", ReadMacRegister32, _HwxGenericReadMacRegister32Pci),
    FILL_WANT("VnqWksWindow", IsPciCsrSupported, _HwxTaviIsPciCsrSupported),
    FILL_WANT("T123Window", WriteMacRegister32, _HwxGenericWriteMacRegister32Pci),
    FILL_WANT("T122Window", ReadMacRegister32, _HwxTaviReadMacRegister32),
    FILL_WANT("T122Window", IsPciCsrSupported, nullptr),
    FILL_WANT("T111Ports", ReadMacRegister32, _HwxTaviReadMacRegisterIo32),
    FILL_WANT("T111BothPaths", ReadMacRegister32, _HwxTaviReadMacRegister32),
    // Types: the VF counts of T122, jumbo frames and ECC of the chipsets,
    // MSI from T111 and MSI-X on T114 and the server types, the mPHY of T125.
    FILL_WANT("T122", GetVfDeviceCount, _HwxTaviGetVfDeviceCount),
    FILL_WANT("T121", GetVfDeviceCount, nullptr),
    FILL_WANT("T122", EnableVirtualDevices, _HwxTaviEnableVirtualDevices),
    FILL_WANT("T121", EnableVirtualDevices, nullptr),
    FILL_WANT("T122", ScanForEnabledVirtualDevices, _HwxTaviScanForEnabledVirtualDevices),
    FILL_WANT("T121", ScanForEnabledVirtualDevices, nullptr),
    FILL_WANT("VnqWks", ConfigureJumboFrames, _HwxVnq7ConfigureJumboFrames),
    FILL_WANT("Jsh6", ConfigureJumboFrames, nullptr),
    {"VnqWkr", offsetof(Table, _HwxFuncConfigureEcc) / sizeof(void*), "ConfigureEcc",
     Address<HWX_CONFIGURE_ECC>(_HwxVnqConfigureEcc)},
    {"Vnq7", offsetof(Table, _HwxFuncConfigureEcc) / sizeof(void*), "ConfigureEcc", nullptr},
    FILL_WANT("T108", GetMsiCapabilities, nullptr),
    FILL_WANT("T111", GetMsiCapabilities, _HwxGenericGetMsiCapabilities),
    FILL_WANT("T113", GetMsiXCapabilities, nullptr),
    FILL_WANT("T114", GetMsiXCapabilities, _HwxGenericGetMsiXCapabilities),
    FILL_WANT("T121", GetMsiXCapabilities, _HwxGenericGetMsiXCapabilities),
    FILL_WANT("T125", SetMphyGbeMode, _HwxTaviSetMphyGbeMode),
    FILL_WANT("T124", SetMphyGbeMode, nullptr),
    // K1 above the type-53 chipset; the firmware's PHY-reset block on T114
    // and the server types.
    FILL_WANT("Vnq7", ConfigureK1, _HwxTaviConfigureK1),
    FILL_WANT("Jsh6", ConfigureK1, nullptr),
    FILL_WANT("T114", CheckIfPhyResetIsBlocked, _HwxTaviCheckIfPhyResetIsBlocked),
    FILL_WANT("T121", CheckIfPhyResetIsBlocked, _HwxTaviCheckIfPhyResetIsBlocked),
    FILL_WANT("T113", CheckIfPhyResetIsBlocked, nullptr),
    FILL_WANT("T122Vf", WriteEepromImageToBuffer, _HwxGenericWriteEepromImageToBuffer),
    FILL_WANT("T123", WriteEepromImageToBuffer, _HwxTaviWriteEepromImageToBuffer),
    // Timesync on T114, JSH6, T122 and from T123 on, by generation.
    FILL_WANT("Jsh6", TimesyncSetupSystemTimer, _HwxTaviTimesyncSetupSystemTimer),
    FILL_WANT("T121", TimesyncGetSystemTime, nullptr),
    FILL_WANT("T122Vf", CheckValidTimeStamp, nullptr),
    FILL_WANT("T123", TimesyncAdjustForClockRateError, _HwxT123TimesyncAdjustForClockRateError),
    FILL_WANT("T123", TimesyncWriteTimeAdjustment, _HwxTaviTimesyncWriteTimeAdjustment),
    FILL_WANT("T126", TimesyncWriteTimeAdjustment, _HwxT126TimesyncWriteTimeAdjustment),
    FILL_WANT("T126", TimesyncGetRxSequenceId, nullptr),
    FILL_WANT("T114", TimesyncGetRxSequenceId, _HwxTaviTimesyncGetRxSequenceId),
    // The packet buffers by implementation; descriptor caches from T121 on.
    FILL_WANT("T121", WriteFifo32, _HwxTaviWriteFifo32),
    FILL_WANT("T122", ReadFifo32, _HwxVeliskReadFifo32),
    FILL_WANT("T122Vf", GetFifoSize, _HwxTaviGetFifoSize),
    FILL_WANT("T125", ReadSelectedFifo32, _HwxT123ReadSelectedFifo32),
    FILL_WANT("T126", GetFifoRange, _HwxT126GetFifoRange),
    FILL_WANT("T111", ReadSelectedFifo32, nullptr),
    FILL_WANT("T121", ReadDescriptorCache32, _HwxTaviReadDescriptorCache32),
    FILL_WANT("T114", GetDescriptorCacheSize, nullptr),
    // OTP only on the single-port types and only with the OTP flag.
    FILL_WANT("T126", ReadOtp, _HwxReadOtp),
    FILL_WANT("T127", GetAvailableOtpSize, _HwxGetAvailableOtpSize),
    FILL_WANT("T126WithoutOtp", ReadOtp, nullptr),
    FILL_WANT("T125", ReadOtp, nullptr),
    FILL_WANT("T126", InitializeOtp, _HwxT126InitializeOtp),
    FILL_WANT("T127", UpdateChecksumInImage, _HwxTaviUpdateChecksumInImage),
    FILL_WANT("T126", GetFlashProgrammingMode, _HwxT126GetFlashProgrammingMode),
    FILL_WANT("T127", GetModuleFromComboImage, _HwxT126GetModuleFromComboImage),
    FILL_WANT("T125", GetModuleFromComboImage, nullptr),
    FILL_WANT("T127", WriteOtp32, _HwxT126WriteOtp32),
    FILL_WANT("T127", SetOtpLockBit, _HwxT126SetOtpLockBit),
    FILL_WANT("T126WithoutOtp", ReadOtp32, nullptr),
    FILL_WANT("T125", GetOtpProtectionStatus, nullptr),
    // Flash: memory; T130 writes bit by bit and reads through memory; the
    // serial lines up to T125 unless the OS driver's channel is open.
    FILL_WANT("T111", ReadFlash16, HwxMemReadFlash16),
    FILL_WANT("T130", ReadFlash8, HwxMemReadFlash8),
    FILL_WANT("T130", WriteFlash8, (_HwxTaviWithFlashLines<HwxSerialWriteFlash8, UINT32, UINT8>)),
    FILL_WANT("T111Serial", ReadFlash32,
              (_HwxTaviWithFlashLines<HwxSerialReadFlash32, UINT32, UINT32*>)),
    FILL_WANT("T130Serial", ReadFlash8,
              (_HwxTaviWithFlashLines<HwxSerialReadFlash8, UINT32, UINT8*>)),
    FILL_WANT("T111SerialDriverChannel", WriteFlash16, HwxMemWriteFlash16),
    FILL_WANT("T111KernelDriver", ReadFlash32, HwxMemReadFlash32),
    FILL_WANT("T126Serial", ReadFlash32, HwxMemReadFlash32),
    FILL_WANT("T105", EraseFlashImage, HwxGenericEraseFlashImage),
    FILL_WANT("T101", EraseFlashImage, _HwxTaviWithFlashLines<_HwxSerialEraseFlashImage>),
    FILL_WANT("T114", EraseFlashRegion,
              (_HwxTaviWithFlashLines<_HwxSerialEraseFlashRegion, UINT32, UINT32>)),
    FILL_WANT("T114", WriteFlashImage, _HwxTaviSedgrimWriteFlashImage),
    FILL_WANT("T114", EraseFlashImage, _HwxTaviSedgrimEraseFlashImage),
    FILL_WANT("T113", EraseFlashImage, _HwxTaviBorunEraseFlashImage),
    FILL_WANT("T113", WriteFlashImage, HwxGenericWriteFlashImage),
    FILL_WANT("T121", EraseFlashImage, _HwxTaviRegisterSetEraseFlashImage),
    FILL_WANT("T126", EraseFlashImage, _HwxTaviRegisterSetEraseFlashImage),
    FILL_WANT("Vnq7", ReadFlash32, _HwxJsh4ReadFlash32),
    FILL_WANT("VnqWks", WriteFlash16, _HwxJsh4WriteFlash16),
    FILL_WANT("Jsh4", EraseFlashImage, _HwxJsh4EraseFlashImage),
    FILL_WANT("Jsh6", EraseFlashRegion, _HwxJsh4EraseFlashRegion),
    FILL_WANT("T105PciX", ReadFlash16, _HwxTaviReadFlashIo16),
    FILL_WANT("T126IoModePortFlash", WriteFlash8, _HwxTaviWriteFlashIo8),
    FILL_WANT("T111", WriteFlashStatusRegister,
              (_HwxTaviWithFlashLines<_HwxSerialFlashWriteStatusRegister, BOOLEAN>)),
    FILL_WANT("T111", GetFlashChipId, _HwxTaviGetFlashChipId),
    FILL_WANT("T126", GetFlashInfoStructure, _HwxTaviGetFlashInfoStructure),
    FILL_WANT("T127", GetFlashSize, nullptr),
    FILL_WANT("T127", GetFlashAddress, _HwxTaviGetFlashAddress),
    FILL_WANT("T125", GetEepromFlashSize, _HwxTaviGetEepromFlashSize),
    FILL_WANT("T114", GetFlashVerifyStartOffset, _HwxTaviGetFlashVerifyStartOffset),
    FILL_WANT("T121", FlashWriteEnable, _HwxTaviEnableFlashWrites),
    FILL_WANT("T125", FlashWriteDisable, nullptr),
    FILL_WANT("T126", VerifyFlash, _HwxVerifyFlash),
    // Ports without flash.
    FILL_WANT("T125", ReadFlash8, nullptr),
    FILL_WANT("T125", WriteFlashImage, nullptr),
    FILL_WANT("T125", VerifyFlash, nullptr),
    FILL_WANT("T127", EraseFlashRegion, nullptr),
    FILL_WANT("T126Flashless", WriteFlash32, nullptr),
    FILL_WANT("T126Flashless", WriteOtpToShadowRam, _HwxT126WriteOtpToShadowRam),
    FILL_WANT("T127", WriteOtpToShadowRam, _HwxT126WriteOtpToShadowRam),
    FILL_WANT("T125", WriteOtpToShadowRam, _HwxT126WriteOtpToShadowRam),
    FILL_WANT("T126", WriteOtpToShadowRam, nullptr),
    FILL_WANT("T126", WriteFlash32, HwxMemWriteFlash32),
    // The NVM: the size word on T108 and T111 (updated also from T121 on),
    // the address layouts below and from the per-port sections, the release
    // tag from T121 on, the OTP version on the single-port parts, no NVM
    // version where flash is missing.
    FILL_WANT("T103", ReadEeprom16, _HwxTaviReadEeprom16),
    FILL_WANT("T111", CalculateEepromSizeWord, HwxTaviCalculateEepromSizeWord),
    FILL_WANT("T113", CalculateEepromSizeWord, _HwxTaviGenericCalculateEepromSizeWord),
    FILL_WANT("T108", VerifyEepromSizeWord, _HwxTaviVerifyEepromSizeWord),
    FILL_WANT("T121", VerifyEepromSizeWord, _HwxTaviGenericVerifyEepromSizeWord),
    FILL_WANT("T121", UpdateEepromSizeWord, _HwxTaviUpdateEepromSizeWord),
    FILL_WANT("T130", UpdateEepromSizeWord, _HwxTaviGenericUpdateEepromSizeWord),
    FILL_WANT("T122Vf", ReadMacAddressFromEeprom, _HwxTaviReadMacAddressFromEeprom),
    FILL_WANT("T123", WriteMacAddressToEeprom, _HwxT123WriteMacAddressToEeprom),
    FILL_WANT("T121", ReadReltagId, _HwxTaviReadReltagId),
    FILL_WANT("VnqWks", WriteReltagId, nullptr),
    FILL_WANT("T126", GetOtpVersion, _HwxTaviGetOtpVersion),
    FILL_WANT("T125", GetOtpVersion, nullptr),
    FILL_WANT("T108", EraseEepromImage, _HwxT111EraseEepromImage),
    FILL_WANT("T113", EraseEepromImage, nullptr),
    FILL_WANT("T122Vf", WriteEepromImage, _HwxTaviWriteEepromImage),
    FILL_WANT("T123", WriteEepromImage, _HwxT12xWriteEepromImage),
    FILL_WANT("T126", WriteEepromImageToBuffer, _HwxTaviWriteEepromImageToBuffer),
    FILL_WANT("T125", GetEepromVersion, _HwxTaviGetEepromVersion),
    FILL_WANT("T126Flashless", GetEepromVersion, nullptr),
    // The LED blinks: every type's, the server controllers' from T124 on;
    // firmware loads on the single-port parts.
    FILL_WANT("T103", BlinkAdapterLed, _HwxTaviBlinkAdapterLed),
    FILL_WANT("T124", BlinkAdapterLeds, _HwxT124BlinkAdapterLeds),
    FILL_WANT("T123", BlinkAdapterLeds, nullptr),
    FILL_WANT("T127", LoadFirmware, _HwxT127LoadFirmware),
    FILL_WANT("T125", LoadFirmware, nullptr),
    // Receive filters and offloads on every type; the pools from JSH6 on,
    // the address classification on type 52 and from T121, the 5-tuple
    // count on T122 and from T123, RSS from T123.
    FILL_WANT("T103", SetRarEntry, _HwxTaviSetRarEntry),
    FILL_WANT("Jsh6", GetNoOfQpartPoolsSupported, _HwxTaviGetNoOfQpartPoolsSupported),
    FILL_WANT("Jsh4", GetNoOfQpartPoolsSupported, nullptr),
    FILL_WANT("T121", SetHwMacAddressPacketClassification,
              _HwxTaviSetHwMacAddressPacketClassification),
    FILL_WANT("VnqWks", SetHwMacAddressPacketClassification, nullptr),
    FILL_WANT("T122", GetFilterCount, _HwxTaviGetFilterCount),
    FILL_WANT("T121", GetFilterCount, nullptr),
    FILL_WANT("T123", GetRssHwSpecs, _HwxTaviGetRssHwSpecs),
    FILL_WANT("T122", GetRssHwSpecs, nullptr),
    // A virtual function's reset.
    FILL_WANT("T122Vf", ResetAdapter, _HwxTaviVfResetAdapter),
    FILL_WANT("T122", ResetAdapter, _HwxTaviResetAdapter),
};

TEST_F(TaviFillerTest, ChosenAdaptersGetTheirSlots) {
  for (const SlotWant& want : kChosenSlots)
    EXPECT_EQ(SlotAt(Fill(Named(want.Case)).NdiFunctions, want.Slot), want.Function)
        << want.Case << " " << want.SlotName;
}

// The I/O mode fills the table again with flags that lack the OTP bit and
// ask for the flash through the I/O window: the OTP slots keep what
// initialisation put there, the flash words take the window's functions,
// and nothing else changes.
TEST_F(TaviFillerTest, TheIoModeKeepsTheOtpSlots) {
  Table expected = Fill(Named("T126")).NdiFunctions;
  // The programming mode as the case gives it, not from the record's
  // absent registers.
  adapter_.NdiFunctions.HwxFuncGetFlashProgrammingMode = ProgrammingMode;
  _HwxTaviInitAdapterFunctions(&adapter_, kIoModePortFlash);
  expected.HwxFuncReadFlash8 = _HwxTaviReadFlashIo8;
  expected.HwxFuncReadFlash16 = _HwxTaviReadFlashIo16;
  expected.HwxFuncReadFlash32 = _HwxTaviReadFlashIo32;
  expected.HwxFuncWriteFlash8 = _HwxTaviWriteFlashIo8;
  expected.HwxFuncWriteFlash16 = _HwxTaviWriteFlashIo16;
  expected.HwxFuncWriteFlash32 = _HwxTaviWriteFlashIo32;
  EXPECT_EQ(std::memcmp(&expected, &adapter_.NdiFunctions, sizeof(Table)), 0);
  EXPECT_EQ(adapter_.NdiFunctions.HwxFuncReadOtp, _HwxReadOtp);
}

TEST_F(TaviFillerTest, TheReleaseTagOffsetGoesIntoThePrivateTable) {
  HWX_ADAPTER_STRUCTURE& adapter = Fill(kCases[0]);
  ASSERT_EQ(adapter.Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset,
            _HwxTaviGetOriginalReltagIdOffset);
  UINT32 offset = 0x1234;
  EXPECT_EQ(_HwxTaviGetOriginalReltagIdOffset(&offset), HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(Fill(kCases[0], false).Private, nullptr);
}

}  // namespace tavi_filler
