// The T126's flash slots: the sets its programming mode selects, above both
// the module reads and the writes they name.
#include "module0/tavi_t126_flash.h"

#include "device_ops_i.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxflash.h"
#include "module0/gorv_devices.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_power.h"
#include "slotfill_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// ---------------------------------------------------------------------------
// The slot override's sets.

constexpr HwxSlotWriter kAllSlots[] = {
    HwxFill<&Table::HwxFuncReadFlash32, HwxFlswReadFlash32>,
    HwxFill<&Table::HwxFuncReadFlash16, HwxFlswReadFlash16>,
    HwxFill<&Table::HwxFuncReadFlash8, HwxFlswReadFlash8>,
    HwxFill<&Table::HwxFuncWriteFlash32, HwxFlswWriteFlash32>,
    HwxFill<&Table::HwxFuncWriteFlash16, HwxFlswWriteFlash16>,
    HwxFill<&Table::HwxFuncWriteFlash8, HwxFlswWriteFlash8>,
    HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxFlswFlashWriteEnable>,
    HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxFlswFlashWriteDisable>,
    HwxFill<&Table::HwxFuncEraseFlashImage, _HwxT126EraseFlashImage>,
    HwxFill<&Table::HwxFuncEraseFlashRegion, HwxFlswEraseFlashRegion>,
    HwxFill<&Table::HwxFuncReadFlashImage, _HwxFlswReadFlashImage>,
    HwxFill<&Table::HwxFuncWriteFlashImage, _HwxT126WriteFlashImage>,
    HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxT126WriteSharedFlashImageEx>,
    HwxFill<&Table::HwxFuncWriteFlashRegion, _HwxFlswWriteFlashRegion>,
    HwxFill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>,
    HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxT126IsFlashModuleSupported>,
    HwxFill<&Table::HwxFuncGetFlashModuleSize, _HwxT126GetFlashModuleSize>,
    HwxFill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxT126GetFlashModuleSizeFromBuffer>,
    HwxFill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxT126GetFlashModulePointer>,
    HwxFill<&Table::HwxFuncGetFlashModuleOffset, _HwxT126GetFlashModuleOffset>,
    HwxFill<&Table::HwxFuncReadFlashModule, _HwxT126ReadFlashModule>,
    HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxT126UpdateFlashModule>,
    HwxFill<&Table::HwxFuncAcquireFlashOwnership, _HwxT126AcquireFlashOwnership>,
    HwxFill<&Table::HwxFuncReleaseFlashOwnership, _HwxT126ReleaseFlashOwnership>,
    HwxFill<&Table::HwxFuncVerifyNvm, _HwxVerifyNvmT126>,
    HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>,
};

// Module access and verification, which neither a missing nor a blank
// flash offers.
constexpr HwxSlotWriter kModulesEmptied[] = {
    HwxEmpty<&Table::HwxFuncIsFlashModuleSupported>,
    HwxEmpty<&Table::HwxFuncGetFlashModuleSize>,
    HwxEmpty<&Table::HwxFuncReadFlashModule>,
    HwxEmpty<&Table::HwxFuncUpdateFlashModule>,
    HwxEmpty<&Table::HwxFuncVerifyFlash>,
    HwxEmpty<&Table::HwxFuncVerifyNvm>,
    HwxEmpty<&Table::HwxFuncVerifyNvmModule>,
};

// Without a flash, besides those: every access but the image read, the
// offsets and pointers (which work on images too) and ownership.
constexpr HwxSlotWriter kNoFlashEmptied[] = {
    HwxEmpty<&Table::HwxFuncReadFlash32>,
    HwxEmpty<&Table::HwxFuncReadFlash16>,
    HwxEmpty<&Table::HwxFuncReadFlash8>,
    HwxEmpty<&Table::HwxFuncWriteFlash32>,
    HwxEmpty<&Table::HwxFuncWriteFlash16>,
    HwxEmpty<&Table::HwxFuncWriteFlash8>,
    HwxEmpty<&Table::HwxFuncFlashWriteEnable>,
    HwxEmpty<&Table::HwxFuncFlashWriteDisable>,
    HwxEmpty<&Table::HwxFuncEraseFlashImage>,
    HwxEmpty<&Table::HwxFuncEraseFlashRegion>,
    HwxEmpty<&Table::HwxFuncWriteFlashImage>,
    HwxEmpty<&Table::HwxFuncWriteSharedFlashImageEx>,
    HwxEmpty<&Table::HwxFuncWriteFlashRegion>,
};

// A blank flash is written whole, besides: the plain image write serves
// shared images.
constexpr HwxSlotWriter kBlankFlash[] = {
    HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxT126WriteFlashImageEx>,
};

// Protected mode: no erase or plain image write, region writes checked,
// verification by modules.
constexpr HwxSlotWriter kProtected[] = {
    HwxEmpty<&Table::HwxFuncEraseFlashImage>,
    HwxEmpty<&Table::HwxFuncWriteFlashImage>,
    HwxFill<&Table::HwxFuncWriteFlashRegion, _HwxT126WriteFlashRegionWithProtectionCheck>,
    HwxFill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlashT126>,
};

// Runs the writers in array order against one table. Where two applied sets name the same slot,
// the one applied last decides what it holds. The size is deduced from the array, so adding an
// entry to a set needs no change here.
template <size_t Size>
void Apply(Table& table, const HwxSlotWriter (&writers)[Size]) {
  for (const HwxSlotWriter write : writers) write(table);
}

}  // namespace

// Builds the table in layers: the full set first, then the sets that empty or replace slots for a
// missing, blank or protected flash. The order carries the result, since a later set overwrites
// what an earlier one put in the same slot.
void _HwxT126InitFlashFunctions(HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_FLASH_MODE mode = hwxdev::HwxGetFlashProgrammingMode(Adapter);
  // Other MAC types leave with their table untouched. The mode has been queried by then, so that
  // query runs for them too.
  if (Adapter->HwxMacType != HWX_MAC_TYPE_TAVI_T126) return;
  Table& table = Adapter->NdiFunctions;
  // The base for the branches below. They empty or replace slots on top of it, so a flash that
  // takes none of them keeps exactly this set.
  Apply(table, kAllSlots);
  if (mode == HWX_NO_FLASH_DETECTED) {
    // The two sets share no slot, so they could run in either order, but both must come after
    // kAllSlots or it would fill the slots again.
    Apply(table, kNoFlashEmptied);
    Apply(table, kModulesEmptied);
  }
  // The blank case is told by the device ID, not by the mode, so it is tested after the no-flash
  // branch as well. A blank device whose mode also says no flash loses the accesses above and
  // still ends up with the shared image write from kBlankFlash.
  if (gorv_device_has(Adapter->VendorInfo.Device, GORV_DEVICE_BLANK_FLASH)) {
    Apply(table, kModulesEmptied);
    Apply(table, kBlankFlash);
    // Leaving here keeps kProtected off a blank flash. That set would take away the erase and the
    // plain image write, and would put a verify function back into a slot that kModulesEmptied has
    // just cleared.
    return;
  }
  if (mode == HWX_PROTECTED_FLASH_MODE) Apply(table, kProtected);
}
