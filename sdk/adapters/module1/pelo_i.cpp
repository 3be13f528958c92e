// The 10/100 family's adapter layer core: MAC type, initialisation step by
// step, release, flash detection and mapping (the dispatch filler's rows are
// in pelo_filler.cpp, register access in pelo_access.cpp).
#include "module1/pelo_i.h"

#include <algorithm>
#include <array>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxflash.h"
#include "module1/pelo_binding.h"
#include "module1/pelo_devices.h"
#include "module1/pelo_eeprom.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_regs.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_start.h"
#include "module1/pelo_stats.h"
#include "module1/pelo_txrx.h"
#include "os_i.h"
#include "slotfill_i.h"

namespace {

constexpr UINT32 kMaskAttach = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kMaskRelease = HWX_DEBUG_MASK_RELEASE;

constexpr UINT32 kRegisterResource = 0;
constexpr UINT32 kFlashResource = 1;
// Upper limit only: _HwxPeloInitializeAdapter lowers it when the largest contiguous allocation is
// smaller.
constexpr UINT32 kMaxPacketSize = 1518;
// A ring count of 0 asks for the ring's default size.
constexpr UINT32 kDefaultRingSize = 0;

// Waited once, right after _HwxPeloDetectFlash has enabled the expansion ROM, before detection
// goes on.
constexpr UINT32 kExpansionRomSettleMilliseconds = 100;

// The identification sequence writes its command at byte 0x5555, so the
// identification window reaches that byte; the part is used through at most
// 64 KB.
constexpr UINT32 kIdentifyWindow = 0x5556;
constexpr UINT32 kLargestFlashWindow = 0x10000;

// Rows match on the whole 32-bit identifier, so 0x031002A8 and 0x032002A8 give different MAC types
// although they differ in one digit. An identifier without a row leaves the MAC type as the PCI
// identity gave it.
constexpr std::array<PELO_PHY_VARIANT, 5> kPhyVariants = {{
    {0x00154061, HWX_MAC_TYPE_PELO_VARIANT_E},
    {0x004DD061, HWX_MAC_TYPE_PELO_VARIANT_E},
    {0x031002A8, HWX_MAC_TYPE_PELO_VARIANT_E},
    {0x032002A8, HWX_MAC_TYPE_PELO_VARIANT_F},
    {0x033002A8, HWX_MAC_TYPE_PELO_VARIANT_10},
}};

// The Mirra variant's revisions of its revised device.
constexpr std::array<UINT8, 2> kMirraRevisions = {15, 16};

// The file and line handed on are those of this wrapper, so they don't tell which caller had the
// handle checked.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Takes the pointer by reference and clears it, so a window is unmapped once and a second call
// does nothing. The length has to be the one the window was mapped with, which is why callers keep
// it or use the same constant.
void Unmap(void*& address, HWX_PHYSICAL_ADDRESS physical, UINT32 length) {
  if (address == nullptr) return;
  HwxUnmapAddress(address, physical, length);
  address = nullptr;
}

// ---------------------------------------------------------------------------
// Initialisation steps.

// The register window mapped (unless it already is) and the I/O base.
HWX_STATUS MapRegisters(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  adapter->HardwarePhysicalAddress = HwxGetMemoryResource(device, kRegisterResource,
                                                          HWX_IO_TYPE_MEM);
  // A window that is already mapped is kept, and a resource address of 0 is not mapped at all.
  // Both cases are then settled by the pointer test below, not by a status.
  if (adapter->RegisterSet == nullptr && adapter->HardwarePhysicalAddress != 0) {
    UINT32 length = PELO_WINDOW_BYTES;
    if (HwxMmapAddress(&adapter->RegisterSet, adapter->HardwarePhysicalAddress, &length) !=
        HWX_STATUS_SUCCESS)
      adapter->RegisterSet = nullptr;
  }
  // The port base is fetched whatever the mapping gave and its result is not tested. Only the
  // memory window decides success, even when the init flags ask for port access.
  _HwxGenericGetIoAddress(adapter, device, &adapter->HardwareIoAddress);
  if (adapter->RegisterSet != nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kMaskAttach, "Failed to memory map the specified QOR/100 adapter.\n");
  return HWX_STATUS_ADAPTER_INIT_FAILED;
}

// Runs once for every initialised adapter with auto-negotiation off, and again with it on for one
// that sends and receives. The invalid forced speed makes _HwxPeloForceSpeedDuplex keep the PHY's
// speed bits, and the invalid loopback mode sends _HwxPeloResetLink straight to link set-up.
void SetDefaultLinkSettings(HWX_LINK_SETTINGS& settings, BOOLEAN autoNegotiation) {
  settings.Size = sizeof(HWX_LINK_SETTINGS);
  settings.AutoNegEnabled = autoNegotiation;
  settings.AutoNegAdvertisedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(
      HWX_SPEED_DUPLEX_10_HALF | HWX_SPEED_DUPLEX_10_FULL | HWX_SPEED_DUPLEX_100_HALF |
      HWX_SPEED_DUPLEX_100_FULL);
  settings.AutoNegAdvertisedFlowControl = HWX_FLOW_CONTROL_NONE;
  settings.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_INVALID;
  settings.LoopbackMode = HWX_LOOPBACK_MODE_INVALID;
  settings.WaitForAutoNegToComplete = FALSE;
}

void PrintBars(const HWX_ADAPTER_STRUCTURE* adapter) {
  // The 64-bit addresses are printed as two 32-bit halves: 0x1F0000000 shows as
  // 0x00000001'F0000000.
  const UINT64 memory = adapter->HardwarePhysicalAddress;
  const UINT64 flash = adapter->FlashInfo.FlashAddress;
  HwxMaskedDebugPrint(kMaskAttach, "  Memory BAR = 0x%08X'%08X\n", static_cast<UINT32>(memory >> 32),
                      static_cast<UINT32>(memory));
  HwxMaskedDebugPrint(kMaskAttach, "  IO BAR     = 0x%04X\n", adapter->HardwareIoAddress);
  HwxMaskedDebugPrint(kMaskAttach, "  Flash BAR  = 0x%08X'%08X\n", static_cast<UINT32>(flash >> 32),
                      static_cast<UINT32>(flash));
}

// The rings with their default sizes, then the statistics area of an adapter
// that sends and receives; the first failure answers.
HWX_STATUS AllocateTransmitAndReceive(HWX_ADAPTER_STRUCTURE* adapter) {
  // Each step returns at its first failure and undoes nothing. Rings already allocated stay with
  // the adapter, and _HwxPeloReleaseAdapter is what frees them.
  HWX_STATUS status = _HwxPeloAllocateReceiveResources(adapter, kDefaultRingSize, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kMaskAttach, "HwxPeloInitializeAdapter failed to allocate RU resources\n");
    return status;
  }
  status = _HwxPeloAllocateTransmitResources(adapter, kDefaultRingSize, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kMaskAttach, "HwxPeloInitializeAdapter failed to allocate CU resources\n");
    return status;
  }
  // Replaces the settings made earlier in initialisation, this time with auto-negotiation on.
  SetDefaultLinkSettings(adapter->LinkSettings, TRUE);
  status = _HwxPeloAllocateStatisticsArea(adapter);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskAttach, "HwxPeloInitializeAdapter failed to allocate stats memory\n");
  return status;
}

// The life cycle's own slots, written after the filler's rows.
using Table = HWX_NDI_FUNCTION_TABLE;
// Written on every filling, so a change of I/O mode keeps these four slots as well. A new
// life-cycle operation needs its row here, because the filler leaves the life cycle out.
constexpr HwxFillRow kLifeCycleRows[] = {
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxPeloInitAdapterFunctions>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxPeloInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxPeloReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetIoMode, _HwxPeloSetIoMode>, kHwxEveryAdapter},
};

}  // namespace

// ---------------------------------------------------------------------------
// Records and identity.

BOOLEAN _HwxPeloSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Works from the vendor record alone and touches no register, so it can run before the window is
  // mapped. The device and revision must already be in VendorInfo.
  Adapter->HwxMacType =
      _HwxPeloPciMacType(Adapter->VendorInfo.Device, Adapter->VendorInfo.Revision);
  return Adapter->HwxMacType != 0;
}

void _HwxPeloIsUlbin(HWX_ADAPTER_STRUCTURE* Adapter) {
  UINT16 variant = 0;
  // Each way out before the table lookup keeps the present MAC type, so a PHY that cannot be read
  // is treated as an ordinary one.
  if (hwxdev::HwxReadPhyRegister16(Adapter, PELO_PHY_VARIANT_REGISTER, &variant) != HWX_STATUS_SUCCESS ||
      (variant & PELO_PHY_VARIANT_BIT) == 0)
    return;
  UINT32 phyId = 0;
  if (HwxPeloGetPhyId(Adapter, &phyId) != HWX_STATUS_SUCCESS) return;
  // For example, identifier 0x032002A8 turns the type into HWX_MAC_TYPE_PELO_VARIANT_F.
  const auto found = std::find_if(kPhyVariants.begin(), kPhyVariants.end(),
                                  [&](const PELO_PHY_VARIANT& row) { return row.PhyId == phyId; });
  if (found != kPhyVariants.end()) Adapter->HwxMacType = found->MacType;
}

BOOLEAN _HwxPeloIsMirra(HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_ADAPTER_VENDOR_INFO& info = Adapter->VendorInfo;
  if (info.Device == HWX_PELO_MIRRA_DEVICE_ID) return TRUE;
  // All three tests must hold: the revised device at revision 15 with an unlisted subsystem is a
  // Mirra, at revision 14 it is not, and a listed subsystem rules it out at either revision.
  const bool revised =
      info.Device == HWX_PELO_MIRRA_REVISED_DEVICE_ID &&
      std::find(kMirraRevisions.begin(), kMirraRevisions.end(), info.Revision) !=
          kMirraRevisions.end() &&
      std::find(std::begin(HWX_PELO_NOT_MIRRA_SUBSYSTEM_IDS),
                std::end(HWX_PELO_NOT_MIRRA_SUBSYSTEM_IDS),
                info.SubDevice) == std::end(HWX_PELO_NOT_MIRRA_SUBSYSTEM_IDS);
  return revised ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Life cycle.

HWX_STATUS _HwxPeloInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY | kMaskAttach, "Entering HwxPeloInitializeAdapter\n");
  // The handle pointer is tested first because the next check reads through it.
  if (Handle == nullptr || DeviceInfo == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!IsHandleValid(*Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(*Handle);
  const auto* device = static_cast<const HWX_DEVICE*>(DeviceInfo);

  // The private record comes first because later steps reach it through _HwxPeloInterface, such as
  // the statistics and the EEPROM size. The adapter owns it until _HwxPeloReleaseAdapter frees it.
  adapter->AdapterInterface = _HwxAllocateMemory(sizeof(HWX_PELO_INTERFACE), __FILE__, __LINE__);
  if (adapter->AdapterInterface == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  if (!_HwxPeloSetMacIdFromPci(adapter)) {
    HwxMaskedDebugPrint(kMaskAttach, "Device not supported by pelo interface\n");
    return HWX_STATUS_ADAPTER_INIT_FAILED;
  }
  // The PCI command register gates a device's memory and I/O decoding, so it is set up before the
  // first access through the register window.
  if (InitFlags & PELO_INIT_FLAG_COMMAND_REGISTER) {
    HwxMaskedDebugPrint(kMaskAttach, "Setting up PCI command register\n");
    _HwxSetUpCommandRegister(&Location, TRUE);
  }
  const HWX_STATUS mapped = MapRegisters(adapter, device);
  if (mapped != HWX_STATUS_SUCCESS) return mapped;

  // The init flags serve as the mode word: PELO_INIT_FLAG_IO_PORTS and PELO_MODE_PORT are the same
  // bit, 0x4. The MAC type must be known by now, since the rows are applied for it, and PHY and
  // EEPROM access below go through this table.
  _HwxPeloInitAdapterFunctions(adapter, InitFlags);
  HWX_PELO_INTERFACE* pelo = _HwxPeloInterface(adapter);
  std::fill(std::begin(pelo->Statistics), std::end(pelo->Statistics), 0);
  SetDefaultLinkSettings(adapter->LinkSettings, FALSE);
  // The variant PHYs are told apart once PHY access is in the table.
  _HwxPeloIsUlbin(adapter);

  // The flash flag alone also measures the EEPROM, ahead of _HwxPeloDetectFlash, which reads one
  // of its words.
  if (InitFlags & (HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_FLASH)) {
    HwxMaskedDebugPrint(kMaskAttach, "Getting EEPROM size (several EEPROM bit-clocks)\n");
    UINT32 size = 0;
    _HwxPeloGetEepromSize(adapter, &size);
    pelo->EepromSize = static_cast<UINT16>(size);
    HwxMaskedDebugPrint(kMaskAttach, "Adapter has %d word EEPROM.\n", pelo->EepromSize);
  }
  if (InitFlags & HWX_INIT_FLAG_FLASH) {
    HwxMaskedDebugPrint(kMaskAttach, "Detecting and mapping Flash ROM...\n");
    // A missing or unmappable flash does not fail initialisation. The adapter goes on without a
    // flash window.
    if (_HwxPeloDetectFlash(adapter, device, Location) == HWX_STATUS_SUCCESS)
      _HwxPeloMapAndIdFlash(adapter);
  }
  PrintBars(adapter);
  if (InitFlags & HWX_INIT_FLAG_TXRX) {
    const HWX_STATUS status = AllocateTransmitAndReceive(adapter);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // With a largest contiguous allocation of 4096 bytes the packet size is 1518; with 1024 it is
  // 1024.
  adapter->MaxPacketSize = std::min(kMaxPacketSize, HwxGetMaximumContiguousAllocationSize());
  return HWX_STATUS_SUCCESS;
}

// Tears down in the reverse sense of initialisation: the device is stopped, its memory freed, the
// windows unmapped, and the private record freed last. An invalid handle skips all of it and still
// answers 0.
HWX_STATUS _HwxPeloReleaseAdapter(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kMaskRelease, "_HwxPeloReleaseAdapter: Begin ");
  if (IsHandleValid(Handle)) {
    HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
    if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) {
      // The PHY is reset and the adapter stopped before the rings are freed, so that the device no
      // longer works on memory that is given back.
      hwxdev::HwxWritePhyRegister16(Handle, PELO_PHY_CONTROL, PELO_PHY_RESET);
      _HwxPeloStopAdapter(Handle);
    }
    _HwxPeloFreeTransmitResources(Handle);
    _HwxPeloFreeReceiveResources(Handle);
    _HwxPeloFreeStatisticsArea(Handle);
    // Unmapped only after the stop and the frees, the last steps here that may need the registers.
    Unmap(adapter->RegisterSet, adapter->HardwarePhysicalAddress, PELO_WINDOW_BYTES);
    HWX_FLASH_INFORMATION& flash = adapter->FlashInfo;
    // UsableFlashSize is the length _HwxPeloMapAndIdFlash mapped. Without a flash the pointer is
    // null and nothing is unmapped.
    Unmap(flash.MappedFlashAddress, flash.FlashAddress, flash.UsableFlashSize);
    // The flag is set only when the enable bit was found clear, so the saved value goes back with
    // the ROM disabled, as it was.
    if (flash.ExpansionRomBarModified)
      HwxWritePciConfig32(adapter->DeviceLocation, PELO_PCI_EXPANSION_ROM_DWORD,
                          flash.OldExpansionRomBar & ~PELO_PCI_EXPANSION_ROM_ENABLE);
    _HwxFreeMemory(adapter->AdapterInterface, __FILE__, __LINE__);
    adapter->AdapterInterface = nullptr;
  }
  HwxMaskedDebugPrint(kMaskRelease, "_HwxPeloReleaseAdapter: End ");
  return HWX_STATUS_SUCCESS;
}

// Turns the two modes into one mode word and fills the table again: memory for both gives 0x101,
// ports for both 0x204. A mode that is neither memory nor port adds no bit. The adapter's
// InitFlags are not changed.
HWX_STATUS _HwxPeloSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet,
                             HWX_IO_MODE Flash) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  struct ModeBits {
    HWX_IO_MODE mode;
    UINT32 registerSet;
    UINT32 flash;
  };
  static constexpr std::array<ModeBits, 2> kModeBits = {{
      {HWX_IO_MODE_MEMORY, PELO_MODE_MEMORY, PELO_MODE_FLASH_MEMORY},
      {HWX_IO_MODE_PORT, PELO_MODE_PORT, PELO_MODE_FLASH_PORT},
  }};
  UINT32 mode = 0;
  for (const ModeBits& bits : kModeBits) {
    if (RegisterSet == bits.mode) mode |= bits.registerSet;
    if (Flash == bits.mode) mode |= bits.flash;
  }
  _HwxPeloInitAdapterFunctions(_HwxHandleToStructurePtr(Handle), mode);
  return HWX_STATUS_SUCCESS;
}

void _HwxPeloInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  // The filler goes first and the life cycle's rows are laid over it. Both
  // _HwxPeloInitializeAdapter and _HwxPeloSetIoMode come through here, so the two ways of filling
  // stay alike.
  _HwxPeloFillAdapterFunctions(Adapter, Mode);
  _HwxApplyFillRows(Adapter->NdiFunctions, kLifeCycleRows, Adapter->HwxMacType, 0);
}

// ---------------------------------------------------------------------------
// Flash.

HWX_STATUS _HwxPeloDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device,
                               HWX_DEVICE_LOCATION Location) {
  HWX_FLASH_INFORMATION& flash = Adapter->FlashInfo;
  // Cleared first, so that release restores the ROM BAR only if this detection changed it.
  flash.ExpansionRomBarModified = FALSE;
  if (_HwxPeloIsMiniPciCombination(Adapter->VendorInfo.SubDevice) &&
      (Adapter->InitFlags & PELO_INIT_FLAG_COMMAND_REGISTER)) {
    UINT32 rom = 0;
    HwxReadPciConfig32(Location, PELO_PCI_EXPANSION_ROM_DWORD, &rom);
    // Saved before the register can be overwritten below; release writes this value back.
    flash.OldExpansionRomBar = rom;
    if ((rom & PELO_PCI_EXPANSION_ROM_ENABLE) == 0) {
      flash.ExpansionRomBarModified = TRUE;
      UINT32 flashBar = 0;
      HwxReadPciConfig32(Location, PELO_PCI_FLASH_BAR_DWORD, &flashBar);
      // Points the expansion ROM at the flash BAR's address and sets the enable bit in the same
      // write. A ROM that is already enabled is left alone.
      HwxWritePciConfig32(Location, PELO_PCI_EXPANSION_ROM_DWORD,
                          flashBar | PELO_PCI_EXPANSION_ROM_ENABLE);
      _HwxPeloDelayMilliseconds(kExpansionRomSettleMilliseconds);
    }
  }
  UINT64 address = HwxGetMemoryResource(Device, kFlashResource, HWX_IO_TYPE_MEM);
  HwxMaskedDebugPrint(kMaskAttach, "Reading EEPROM for LOM mode\n");
  UINT16 word = 0;
  hwxdev::HwxReadEeprom16(Adapter, PELO_EEPROM_WORD_3, &word);
  if (word & PELO_EEPROM_LOM_MODE) {
    UINT32 rom = 0;
    HwxReadPciConfig32(Location, PELO_PCI_EXPANSION_ROM_DWORD, &rom);
    // A ROM register below 2 holds no address, at most the enable bit 0. In LOM mode a value of 1
    // therefore gives no flash, while 0xFEB00000 keeps the flash BAR's address.
    if (address == 0 || rom < 2) address = 0;
  }
  // Stored even when it is 0, which _HwxPeloMapAndIdFlash takes as no flash.
  flash.FlashAddress = address;
  return address == 0 ? HWX_STATUS_NO_FLASH : HWX_STATUS_SUCCESS;
}

// Maps twice: a fixed window of 0x5556 bytes to identify the part, then a window fitted to the
// size found. Needs the address _HwxPeloDetectFlash stored.
HWX_STATUS _HwxPeloMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_FLASH_INFORMATION& flash = Adapter->FlashInfo;
  if (flash.FlashAddress == 0) return HWX_STATUS_NO_FLASH;
  UINT32 length = kIdentifyWindow;
  if (HwxMmapAddress(&flash.MappedFlashAddress, flash.FlashAddress, &length) !=
      HWX_STATUS_SUCCESS) {
    flash.MappedFlashAddress = nullptr;
    flash.FlashId = 0;
    flash.UsableFlashSize = 0;
    flash.ActualFlashSize = 0;
    return HWX_STATUS_MAPPING_FAILED;
  }
  // The identification reaches the part through the window it is mapped by.
  flash.UsableFlashSize = kIdentifyWindow;
  UINT32 size = 0;
  UINT16 id = 0;
  _HwxGetFlashIdAndSize(Adapter, &size, &id);
  // The first window goes before the second is mapped, because both use the same pointer field and
  // it would otherwise be lost.
  Unmap(flash.MappedFlashAddress, flash.FlashAddress, kIdentifyWindow);
  flash.UsableFlashSize = 0;
  flash.ActualFlashSize = size;

  // A part of 0x20000 bytes is mapped through 0x10000 while ActualFlashSize keeps 0x20000. A size
  // of 0 maps nothing.
  length = std::min(size, kLargestFlashWindow);
  if (length != 0 &&
      HwxMmapAddress(&flash.MappedFlashAddress, flash.FlashAddress, &length) == HWX_STATUS_SUCCESS) {
    flash.FlashWritePercentage = 0;
    flash.FlashId = id;
    flash.UsableFlashSize = length;
  } else {
    // The answer is still 0 here, so a null MappedFlashAddress is what tells that no window is in
    // place.
    flash.MappedFlashAddress = nullptr;
    flash.FlashId = 0;
    flash.UsableFlashSize = 0;
  }
  return HWX_STATUS_SUCCESS;
}
