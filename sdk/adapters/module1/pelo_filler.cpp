// The 10/100 family's dispatch-table filler: the family's operations as rows
// of (slot, function, condition), applied in order (the life cycle's own rows
// are in pelo_i.cpp).
#include "module1/pelo_filler.h"

#include "devicegen_i.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"
#include "module1/pelo_access.h"
#include "module1/pelo_eeprom.h"
#include "module1/pelo_phy.h"
#include "module1/pelo_scb.h"
#include "module1/pelo_start.h"
#include "module1/pelo_stats.h"
#include "module1/pelo_txrx.h"
#include "slotdefaults_i.h"

namespace {

// ---------------------------------------------------------------------------
// The filler's rows.

using Table = HWX_NDI_FUNCTION_TABLE;

// The one fact of the mode word the rows ask for.
constexpr UINT32 kFactPort = 0x1;
// The MAC type range runs from the lowest to the highest value, so it leaves the decision to the
// third field: a row with this condition applies when the facts passed by the filler contain
// kFactPort. Only the second set of register rows uses it. A further choice that depends on the
// mode word would need its own fact bit, a condition like this one, and a line in the filler that
// raises the bit.
constexpr HwxFillCondition kPort = {kHwxLowestMacType, kHwxHighestMacType, kFactPort};

// Order matters where a slot appears twice, as the six register slots do: the memory function goes
// in first, and the port function replaces it when kPort holds. With the port rows placed first,
// the memory rows would overwrite them and port mode would have no effect. For
// HwxFuncReadMacRegister8, port mode ends with _HwxPeloReadMacRegisterIo8, and otherwise
// _HwxPeloReadMacRegister8 stays. Keep both sets complete, since a width missing from the port
// rows would go on using mapped memory while the others use ports. Rows for different slots can
// change places freely.
constexpr HwxFillRow kRows[] = {
    // No MSI-X table.
    {HwxEmpty<&Table::HwxFuncReadMsixMemory32>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncWriteMsixMemory32>, kHwxEveryAdapter},

    {HwxFill<&Table::HwxFuncStartAdapter, _HwxPeloStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxPeloStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxPeloResetAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxPeloGetRegisterSetAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetIoAddress, _HwxPeloGetRegisterSetIoAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxPeloGetAdapterFamily>, kHwxEveryAdapter},

    // The register window by memory, or by ports when the mode asks for them.
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxPeloReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister16, _HwxPeloReadMacRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister8, _HwxPeloReadMacRegister8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxPeloWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister16, _HwxPeloWriteMacRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister8, _HwxPeloWriteMacRegister8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxPeloReadMacRegisterIo32>, kPort},
    {HwxFill<&Table::HwxFuncReadMacRegister16, _HwxPeloReadMacRegisterIo16>, kPort},
    {HwxFill<&Table::HwxFuncReadMacRegister8, _HwxPeloReadMacRegisterIo8>, kPort},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxPeloWriteMacRegisterIo32>, kPort},
    {HwxFill<&Table::HwxFuncWriteMacRegister16, _HwxPeloWriteMacRegisterIo16>, kPort},
    {HwxFill<&Table::HwxFuncWriteMacRegister8, _HwxPeloWriteMacRegisterIo8>, kPort},

    // The PHY: its address and media, MDIO access, the core's paged access.
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxPeloGetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMediaType, _HwxPeloGetMediaType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxPeloGetLinkCapabilities>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyId, HwxPeloGetPhyId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxPeloReadPhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxPeloWritePhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16Ex, _HwxGenericReadPhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16Ex, _HwxGenericWritePhyRegister16Ex>, kHwxEveryAdapter},

    // Link and LED.
    {HwxFill<&Table::HwxFuncGetLinkSettings, _HwxPeloGetLinkSettings>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkState, _HwxPeloGetLinkState>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetLink, _HwxPeloResetLink>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncHasLinkChanged, _HwxPeloHasLinkChanged>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncToggleAdapterLed, _HwxPeloToggleAdapterLed>, kHwxEveryAdapter},

    // The system control block and the configure block.
    {HwxFill<&Table::HwxFuncGetFlowControlPauseTime, _HwxPeloGetFlowControlPauseTime>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetFlowControlPauseTime, _HwxPeloSetFlowControlPauseTime>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetConfigurationByteMap, _HwxPeloGetConfigurationByteMap>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetConfigurationByteMap, _HwxPeloSetConfigurationByteMap>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetInterrupts, _HwxPeloSetInterrupts>, kHwxEveryAdapter},

    // The rings, transmit and receive.
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxPeloAllocateTransmitResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxPeloAllocateReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxPeloFreeTransmitResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxPeloFreeReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxPeloSetTransmitUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxPeloSetReceiveUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxPeloTransmitDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxPeloTransmitDataOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxPeloReceiveDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxPeloLoadPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxPeloTransmitPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxPeloGetTransmitResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxPeloGetReceiveResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxPeloGetTxControlStructure>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxPeloGetRxControlStructure>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxPeloGetTxResourceAllocationAmount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxPeloGetRxResourceAllocationAmount>, kHwxEveryAdapter},

    // Statistics.
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxPeloGetAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncClearAdapterStatistics, _HwxPeloClearAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxPeloUpdateTxRxStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetHwStatFailures, _HwxPeloGetHwStatFailures>, kHwxEveryAdapter},

    // The flash's write enable in the flash control byte.
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxPeloEnableFlashWrite>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxPeloDisableFlashWrite>, kHwxEveryAdapter},

    // The Microwire EEPROM.
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxPeloReadAdapterMacAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetEepromSize, _HwxPeloGetEepromSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadEeprom16, _HwxPeloReadEeprom16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEeprom16, _HwxPeloWriteEeprom16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxPeloUpdateEepromChecksum>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, _HwxPeloCalculateEepromChecksum>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEepromImage, _HwxPeloWriteEepromImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEvaluateManageabilityCrcs, _HwxPeloEvaluateManageabilityCrcs>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAsfEepromSupport, _HwxPeloGetAsfEepromSupport>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetEepromVersion, _HwxPeloGetEepromVersion>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxGenericWriteEepromImageToBuffer>, kHwxEveryAdapter},

    // The parallel flash through the mapped window and the core's engine.
    {HwxFill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxPeloGetFlashSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashImage, HwxGenericEraseFlashImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>, kHwxEveryAdapter},

    // What the family does not have answers "Not Implemented".
    {HwxEmpty<&Table::HwxFuncGetTxControlStructureForQueue>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetRxControlStructureForQueue>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetFirmwareVersion>, kHwxEveryAdapter},
};

}  // namespace

// ---------------------------------------------------------------------------
// The filler.

void _HwxPeloFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  // Translates the caller's mode word into the fact bits the rows test, so the rows do not depend
  // on where the mode word keeps its flag. The test is for nonzero, and the result is exactly 0x1
  // or 0: a mode with PELO_MODE_PORT set gives 1 and lets the port rows apply, and a mode without
  // it gives 0 and leaves the memory rows standing. Other bits of Mode have no effect on this
  // family's table.
  const UINT32 facts = (Mode & PELO_MODE_PORT) != 0 ? kFactPort : 0;
  // Adapter must not be null, and its HwxMacType must be set before this call, because it is
  // handed over for matching against the conditions' MAC type ranges. The choice of path is made
  // once, here: the accessors never look at the mode again, so changing it later means filling the
  // table again. It also reaches beyond direct register calls, since the family's binding reads
  // and writes through the same slots. The EEPROM code, for example, drives its control byte by
  // port or by memory according to this result, without knowing which.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, facts);
}

