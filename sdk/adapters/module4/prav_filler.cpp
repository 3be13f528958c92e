// The module-4 family's dispatch-table filler: the family's operations as
// rows of (slot, function, condition), applied in order.
#include "module4/prav_filler.h"

#include "devicegen_i.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"
#include "module4/prav_access.h"
#include "module4/prav_eeprom.h"
#include "module4/prav_flash.h"
#include "module4/prav_link.h"
#include "module4/prav_phy.h"
#include "module4/prav_txrx.h"
#include "slotdefaults_i.h"
#include "txpool_i.h"

namespace {

// ---------------------------------------------------------------------------
// The filler's rows.

using Table = HWX_NDI_FUNCTION_TABLE;

// Binds the family's operations to the slots of an adapter's dispatch table. A row pairs one table
// member with one function at compile time, and _HwxPravFillAdapterFunctions hands the whole
// array, with the adapter's MAC type, to the shared routine that applies it. The two MSI-X memory
// slots use HwxEmpty in place of a function, in keeping with the null MsixAddress that
// initialisation stores. Every row carries kHwxEveryAdapter, so none is picked by MAC type. The
// initialise, start, stop, reset and release slots are absent because _HwxPravInitAdapterFunctions
// writes them right after this filler returns.
constexpr HwxFillRow kRows[] = {
    // No MSI-X table.
    {HwxEmpty<&Table::HwxFuncReadMsixMemory32>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncWriteMsixMemory32>, kHwxEveryAdapter},

    // The adapter core (the life cycle writes its own slots).
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxPravGetAdapterFamily>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxPravGetRegisterSetAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxPravReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxPravWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadIndexedMacRegister32, _HwxPravReadIndexedMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteIndexedMacRegister32, _HwxPravWriteIndexedMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxPravGetLinkCapabilities>, kHwxEveryAdapter},
    // The EEPROM.
    {HwxFill<&Table::HwxFuncGetEepromSize, _HwxPravGetEepromSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadEeprom16, _HwxPravReadEeprom16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEeprom16, _HwxPravWriteEeprom16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, _HwxPravCalculateEepromSwChecksum>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxPravUpdateEepromSwChecksum>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEepromImage, _HwxPravWriteEepromImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxPravWriteEepromImageToBuffer>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxPravReadAdapterMacAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxPravWriteMacAddressToEeprom>, kHwxEveryAdapter},
    // The flash.
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxPravReadFlash32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxPravReadFlash16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxPravReadFlash8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxPravGetFlashSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashChipId, _HwxPravGetFlashChipId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashChipIdString, _HwxPravGetFlashChipIdString>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlashImage, _HwxPravReadFlashImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxPravWriteFlashImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxPravEraseEntireFlashImage>, kHwxEveryAdapter},
    // The PHY and the link.
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxPravReadPhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxPravWritePhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16Ex, _HwxPravReadPhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16Ex, _HwxPravWritePhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyId, _HwxPravGetPhyId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxPravGetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetLink, _HwxPravResetLink>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkState, _HwxPravGetLinkState>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkSettings, _HwxPravGetLinkSettings>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncHasLinkChanged, _HwxPravHasLinkChanged>, kHwxEveryAdapter},
    // The core's transmit-buffer pool.
    // Transmit, receive and statistics.
    {HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue, _HwxPravGetTransmitDescriptorCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxPravAllocateTransmitResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxPravAllocateReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxPravFreeTransmitResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxPravFreeReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxPravGetTxResourceAllocationAmount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxPravGetReceiveResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxPravGetTxQueueCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxPravGetRxQueueCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxPravSetCurrentTxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxPravSetCurrentRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxPravSetTransmitUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxPravSetReceiveUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxPravLoadPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxPravTransmitPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxPravTransmitDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxPravTransmitDataOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxPravReceiveDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxPravGetAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncClearAdapterStatistics, _HwxPravClearAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxPravUpdateTxRxStatistics>, kHwxEveryAdapter},
};

}  // namespace

// The first of two passes made by _HwxPravInitAdapterFunctions. Adapter must already hold its
// HwxMacType, which _HwxPravInitializeAdapter works out from the vendor and device ids beforehand.
// A new operation needs only a new row: slot and function are template arguments, so both are
// fixed when the code is built and an unknown name does not compile. Check what a function covers
// before reusing its slot: HwxFuncEraseFlashImage, for instance, gets
// _HwxPravEraseEntireFlashImage, which sends the chip-erase opcode and so clears the whole part,
// not just the sectors under one image.
void _HwxPravFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter) {
  // This pass works over the defaults, while the life-cycle pass that follows uses the plain
  // _HwxApplyFillRows. That is why their order matters: the life-cycle slots have to be written on
  // top of this result, not ahead of it. A slot with no row in either array is left to the
  // defaults. HwxMacType is what the row conditions are given; with the present rows its value
  // changes nothing, but it must be right as soon as a row gets a narrower condition than
  // kHwxEveryAdapter. Both passes give 0 as the last argument.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, 0);
}

