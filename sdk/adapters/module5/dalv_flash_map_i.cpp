// The 40G adapter layer's flash address, identification and mapping: where
// the BAR exposes the flash, which part it is and how large, and its
// mapping into the library's address space.
#include "module5/dalv_flash_i.h"

#include <algorithm>

#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxmemory.h"
#include "hwxflash.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_flash_grz_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kFlashInitMask = HWX_DEBUG_MASK_OS_DRIVER_NVM | HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 kFlashSizeErrorMask = kFlashInitMask | HWX_DEBUG_MASK_RESOURCES;

// Gates the window rewrite in _HwxDalvMapAndIdFlash: only this chip has its BAR control register
// fitted to a smaller part.
bool FirstChip(HWX_ADAPTER_HANDLE handle) { return handle->HwxMacType == HWX_MAC_TYPE_DALV_T401; }
bool SecondChip(HWX_ADAPTER_HANDLE handle) {
  return handle->HwxMacType == HWX_MAC_TYPE_DALV_T404;
}

// Goes into FlashId whenever the part was not read over the serial interface, so
// _HwxDalvGetFlashChipId answers 0xFEFE there and the ID found stays only in
// FlashChipInfo.FlashId.
constexpr UINT16 kProtectedFlashId = 0xFEFE;

// Reads the register afresh on each call, so the second _HwxDalvStoreFlashAddress sees the window
// code that ShrinkWindow has just written.
UINT32 BarControl(HWX_ADAPTER_STRUCTURE* adapter) {
  return dalv_rd32(_HwxDalvHw(adapter), DALV_GLPCI_BARCTL);
}

// Needs ActualFlashSize filled in first, as it copies it. The usable size may be cut to the
// window's size later, in _HwxDalvMapAndIdFlash.
void SetUsable(HWX_FLASH_INFORMATION& info) {
  info.FlashId = kProtectedFlashId;
  info.UsableFlashSize = info.ActualFlashSize;
}

// Fills the flash information from the part: through the SPI controller
// (second chip) or the serial interface with a blank NVM, else from the
// flash ID register and the flash chip table.
void IdentifyFlash(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_FLASH_INFORMATION& info = adapter->FlashInfo;
  const bool blank = _HwxDalvHw(adapter)->nvm.blank_nvm_mode;
  if (SecondChip(adapter) && blank) {
    _HwxGrzDiscoverFlashSize(adapter, &info.ActualFlashSize);
    info.FlashChipInfo.FlashId = kProtectedFlashId;
    SetUsable(info);
    HwxMaskedDebugPrint(kFlashInitMask, "%s: Flash ID: 0x%04X Size: 0x%08X; read using SPI controller.\n",
                        __func__, info.FlashId, info.ActualFlashSize);
  } else if (blank) {
    // SetUsable is not called on this path, so the FlashId that the serial read leaves is not
    // replaced by 0xFEFE.
    _HwxSerialGetFlashInformation(adapter);
    info.UsableFlashSize = info.ActualFlashSize;
    HwxMaskedDebugPrint(kFlashInitMask,
                        "%s: Flash ID: 0x%04X Size: 0x%08X; read using the serial interface.\n",
                        __func__, info.FlashId, info.ActualFlashSize);
  } else {
    const UINT32 value = dalv_rd32(_HwxDalvHw(adapter), DALV_GLNVM_FLASHID);
    // Swaps the low two bytes of the register: a value ending in 0x1234 gives the ID 0x3412. The
    // cast drops the higher bits that the left shift brings along.
    UINT16 id = static_cast<UINT16>(value << 8 | (value >> 8 & 0xFF));
    const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
    _HwxGetFlashChipInformationById(&id, &row);
    _HwxSerialPopulateFlashInformation(adapter, row, row->FlashSize);
    // Set after the populate call, so that the ID from the register lookup is what remains in
    // FlashChipInfo.
    info.FlashChipInfo.FlashId = id;
    SetUsable(info);
    HwxMaskedDebugPrint(kFlashInitMask,
                        "%s: Flash ID: 0x%04X (0x%04X) Size: 0x%08X; read using FLASHID register.\n",
                        __func__, info.FlashId, id, info.ActualFlashSize);
  }
}

// Fits the window's size to a smaller part on the first chip: TRUE when
// the register was rewritten.
bool ShrinkWindow(HWX_ADAPTER_STRUCTURE* adapter, UINT32 control, UINT32 barBytes) {
  const UINT32 flash = adapter->FlashInfo.ActualFlashSize;
  // Only an exact size matches. A part whose size is not in the table leaves the register as it
  // was, and the caller goes on with the present window and address.
  const dalv_barctl_window_code* code = std::find_if(
      std::begin(DALV_GLPCI_BARCTL_WINDOW_CODES), std::end(DALV_GLPCI_BARCTL_WINDOW_CODES),
      [flash](const dalv_barctl_window_code& candidate) { return candidate.FlashBytes == flash; });
  if (code == std::end(DALV_GLPCI_BARCTL_WINDOW_CODES)) {
    HwxMaskedDebugPrint(kFlashSizeErrorMask, "%s: Incorrect flash size.\n", __func__);
    return false;
  }
  // Replaces the window field alone, so the exposed flag and the doorbell size keep their values.
  // The table's code is ORed in unshifted and must therefore already sit in the field's position.
  dalv_wr32(_HwxDalvHw(adapter), DALV_GLPCI_BARCTL,
            (control & ~DALV_GLPCI_BARCTL_WINDOW_MASK) | code->Code);
  HwxMaskedDebugPrint(kFlashInitMask,
                      "%s: Physical Flash size (0x%08X) is smaller than BAR Flash size (0x%08X). "
                      "Align BAR flash size to physical flash size to avoid MMIO flash access "
                      "issues.\n",
                      __func__, flash, barBytes);
  return true;
}

}  // namespace

// Has to run before _HwxDalvMapAndIdFlash, which takes the address from FlashInfo, and again after
// a window change, because the window's code helps to decide the offset in the BAR.
HWX_STATUS _HwxDalvStoreFlashAddress(HWX_ADAPTER_STRUCTURE* Adapter) {
  const UINT32 control = BarControl(Adapter);
  HWX_FLASH_INFORMATION& info = Adapter->FlashInfo;
  if ((control & DALV_GLPCI_BARCTL_FLASH_EXPOSED) == 0) {
    HwxMaskedDebugPrint(kFlashInitMask,
                        "Flash Physical Address: 00000000'00000000 - we are in Protected Flash "
                        "mode and Flash is not exposed via BAR0/1.\n");
    // Zero is the mark for a flash that is not exposed: _HwxDalvMapAndIdFlash and Mapped both test
    // for it. It is a valid state of the device, hence the success status.
    info.FlashAddress = 0;
    return HWX_STATUS_SUCCESS;
  }
  // The flash starts at the higher offset when the window field is all ones or the doorbell area
  // takes 8 MB. Shrinking the window can clear the all-ones code and so move the flash to the
  // lower offset.
  const bool high = (control & DALV_GLPCI_BARCTL_WINDOW_MASK) == DALV_GLPCI_BARCTL_WINDOW_MASK ||
                    (control >> DALV_GLPCI_BARCTL_DOORBELL_SHIFT &
                     DALV_GLPCI_BARCTL_DOORBELL_MASK) == DALV_GLPCI_BARCTL_DOORBELL_8MB;
  info.FlashAddress = Adapter->HardwarePhysicalAddress +
                      (high ? DALV_BAR_FLASH_WINDOW_HIGH : DALV_BAR_FLASH_WINDOW_LOW);
  HwxMaskedDebugPrint(kFlashInitMask, "Flash Physical Address: %08X'%08X\n",
                      static_cast<UINT32>(info.FlashAddress >> 32),
                      static_cast<UINT32>(info.FlashAddress));
  return HWX_STATUS_SUCCESS;
}

void _HwxDalvSetFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_SERIAL_FLASH_OFFSETS& map = Adapter->FlashInfo.SerialFlashOffsets;
  // Clears the whole map first, so a field not named below holds its default and nothing from an
  // earlier setup.
  map = HWX_SERIAL_FLASH_OFFSETS{};
  // Clock, chip select and both data lines are bits of the same register, so the clock and data
  // descriptions carry the same offset and differ in their masks.
  map.FlashClockRegister.RegisterOffset = DALV_GLNVM_FLA;
  map.FlashClockRegister.Sck = DALV_GLNVM_FLA_FL_SCK;
  map.FlashClockRegister.Cs = DALV_GLNVM_FLA_FL_CE;
  map.FlashDataRegister.RegisterOffset = DALV_GLNVM_FLA;
  map.FlashDataRegister.Si = DALV_GLNVM_FLA_FL_SI;
  map.FlashDataRegister.So = DALV_GLNVM_FLA_FL_SO;
  map.FlashDataRegister.SoPosition = DALV_GLNVM_FLA_FL_SO_SHIFT;
  map._HwxEnableSerialFlashInterface = _HwxDalvSerialFlashEnableBitInterface;
  map._HwxDisableSerialFlashInterface = _HwxDalvSerialFlashDisableBitInterface;
}

// Identifies the part, reconciles its size with the BAR window, then maps the usable size. The
// order matters: the sizes decide whether the window shrinks, and that can change the address to
// be mapped.
HWX_STATUS _HwxDalvMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  HwxMaskedDebugPrint(kEntryMask, "Entering: %s\n", __func__);
  HWX_FLASH_INFORMATION& info = Adapter->FlashInfo;
  // A second call keeps the existing mapping instead of making another one.
  if (info.MappedFlashAddress != nullptr) return HWX_STATUS_SUCCESS;
  // Comes before the address test, so the sizes and IDs in FlashInfo are filled in even when the
  // answer is HWX_STATUS_NO_FLASH.
  IdentifyFlash(Adapter);
  if (info.FlashAddress == 0) {
    HwxMaskedDebugPrint(kFlashInitMask, "%s: Flash was not mapped, as it is not exposed on BAR0/1.\n",
                        __func__);
    return HWX_STATUS_NO_FLASH;
  }
  const UINT32 control = BarControl(Adapter);
  // The field is a power of two: 0 stands for one unit, 3 for eight units.
  const UINT32 barBytes =
      DALV_GLPCI_BARCTL_WINDOW_UNIT
      << ((control & DALV_GLPCI_BARCTL_WINDOW_MASK) >> DALV_GLPCI_BARCTL_WINDOW_SHIFT);
  const bool sizeUnknown = info.ActualFlashSize == 0;
  // With no size from the part the window's size stands in for it. The two are then equal, so the
  // shrink below does not apply.
  if (sizeUnknown) info.ActualFlashSize = barBytes;
  // Access cannot reach past the window: an 8 MB part behind a 4 MB window gets a usable size of 4
  // MB, while ActualFlashSize stays at 8 MB.
  if (sizeUnknown || barBytes < info.ActualFlashSize) {
    info.UsableFlashSize = barBytes;
    HwxMaskedDebugPrint(kFlashInitMask,
                        "%s: Physical Flash size is larger than NVM setting or we could not read "
                        "the real Flash size - setting flash size to 0x%08X (Flash BAR size).\n",
                        __func__, barBytes);
  }
  // The address is worked out again only when the register was really rewritten, and before the
  // mapping below uses it.
  if (FirstChip(Adapter) && barBytes > info.ActualFlashSize &&
      ShrinkWindow(Adapter, control, barBytes))
    _HwxDalvStoreFlashAddress(Adapter);
  // A local copy is passed by address, so UsableFlashSize does not change with whatever the
  // mapping call stores in it.
  UINT32 length = info.UsableFlashSize;
  const HWX_STATUS status = HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length);
  if (status != HWX_STATUS_SUCCESS) {
    // Null keeps Mapped false for the getters and lets a later call try the mapping again.
    info.MappedFlashAddress = nullptr;
    HwxMaskedDebugPrint(kFlashInitMask, "%s: Error: Flash mapping failed.\n", __func__);
    return status;
  }
  HwxMaskedDebugPrint(kFlashInitMask, "%s: Flash was mapped.\n", __func__);
  return HWX_STATUS_SUCCESS;
}

namespace {

// Both are needed: the physical address can be set while the mapping has not been made yet or has
// failed.
bool Mapped(HWX_ADAPTER_HANDLE handle) {
  return handle->FlashInfo.FlashAddress != 0 && handle->FlashInfo.MappedFlashAddress != nullptr;
}

}  // namespace

// Answers the usable size, which is below the part's real size when the window is the smaller of
// the two.
HWX_STATUS _HwxDalvGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Mapped(Handle)) return HWX_STATUS_NO_FLASH;
  *Size = Handle->FlashInfo.UsableFlashSize;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  if (ChipId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Mapped(Handle)) return HWX_STATUS_FLASH_NOT_MAPPED;
  *ChipId = Handle->FlashInfo.FlashId;
  return HWX_STATUS_SUCCESS;
}

// Hands out a copy of the structure as it is now. The mapped pointer in the copy still refers to
// the adapter's own mapping.
HWX_STATUS _HwxDalvGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info) {
  if (Info == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Mapped(Handle)) return HWX_STATUS_FLASH_NOT_MAPPED;
  *Info = Handle->FlashInfo;
  return HWX_STATUS_SUCCESS;
}

// The virtual address is required; the physical address is optional and skipped when its pointer
// is null.
HWX_STATUS _HwxDalvGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                   HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  if (VirtualAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!Mapped(Handle)) return HWX_STATUS_NO_FLASH;
  *VirtualAddress = Handle->FlashInfo.MappedFlashAddress;
  if (PhysicalAddress != nullptr) *PhysicalAddress = Handle->FlashInfo.FlashAddress;
  return HWX_STATUS_SUCCESS;
}
