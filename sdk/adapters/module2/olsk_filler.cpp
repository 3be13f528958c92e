// The first 10G family's dispatch-table filler: the family's operations as
// rows of (slot, function, condition), applied in order, so that a later row
// whose condition holds replaces what an earlier one wrote.
#include "module2/olsk_filler.h"

#include "devicegen_i.h"
#include "hwxflash.h"
#include "module2/olsk_access.h"
#include "module2/olsk_link_i.h"
#include "module2/olsk_nvm_i.h"
#include "module2/olsk_txrx_i.h"
#include "slotdefaults_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The one fact of the family: registers through the I/O window.
constexpr UINT32 kPortsFact = 0x4;
// The condition of the two port rows. Its MAC type range runs from the lowest to the highest, so
// the chip type rules nothing out and the fact bit alone decides. _HwxOlskFillAdapterFunctions
// supplies that bit from its Mode argument: with 0x4 set, 32-bit register reads and writes go
// through the address and data ports; with it clear, they stay on the memory-mapped functions. A
// further fact would need its own bit here and a place in the mask of that function, or rows
// depending on it would never see it.
constexpr HwxFillCondition kPorts = {kHwxLowestMacType, kHwxHighestMacType, kPortsFact};

// Order matters for two slots, HwxFuncReadMacRegister32 and HwxFuncWriteMacRegister32, which are
// the only ones named twice. The memory-mapped rows come first and hold for every adapter; the
// port rows follow and replace them when kPorts holds. Swapped, the memory-mapped functions would
// win in both modes. Every other slot has a single row, so moving those rows changes nothing. An
// HwxEmpty row names a slot without giving it a function, which marks the operation as one the
// family does not offer, such as 8-bit and 16-bit register access; dropping such a row would leave
// the slot to the defaults.
constexpr HwxFillRow kRows[] = {
    // No MSI-X table.
    {HwxEmpty<&Table::HwxFuncReadMsixMemory32>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncWriteMsixMemory32>, kHwxEveryAdapter},

    // The LED, registers, identity (the life cycle writes its own slots).
    {HwxFill<&Table::HwxFuncToggleAdapterLed, HwxOlskToggleAdapterLed>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxOlskGetAdapterFamily>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, HwxOlskGetRegisterSetAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetIoAddress, HwxOlskGetRegisterSetIoAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetStoreBadPacket, _HwxOlskSetStoreBadPacket>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMediaType, _HwxOlskGetMediaType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, HwxOlskReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, HwxOlskWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, HwxOlskReadMacRegisterIo32>, kPorts},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, HwxOlskWriteMacRegisterIo32>, kPorts},
    {HwxEmpty<&Table::HwxFuncReadMacRegister16>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadMacRegister8>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncWriteMacRegister16>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncWriteMacRegister8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetInterrupts, HwxOlskSetInterrupts>, kHwxEveryAdapter},

    // PHY and link.
    {HwxFill<&Table::HwxFuncGetPhyAddress, HwxOlskGetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyId, HwxOlskGetPhyId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetPhyDevice, _HwxOlskSetPhyDevice>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16, HwxOlskReadPhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, HwxOlskWritePhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16Ex, _HwxGenericReadPhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16Ex, _HwxGenericWritePhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetLink, HwxOlskResetLink>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkState, HwxOlskGetLinkState>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkSettings, HwxOlskGetLinkSettings>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlowControlPauseTime, HwxOlskGetFlowControlPauseTime>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetFlowControlPauseTime, HwxOlskSetFlowControlPauseTime>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncHasLinkChanged, HwxOlskHasLinkChanged>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxOlskGetLinkCapabilities>, kHwxEveryAdapter},

    // EEPROM.
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, HwxOlskReadAdapterMacAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetEepromSize, HwxOlskGetEepromSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadEeprom16, HwxOlskReadEeprom16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEeprom16, HwxOlskWriteEeprom16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, HwxOlskUpdateEepromChecksum>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, HwxOlskCalculateEepromChecksum>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEepromImage, HwxOlskWriteEepromImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxGenericWriteEepromImageToBuffer>, kHwxEveryAdapter},

    // Flash: the part in the memory window, programmed by the generic engine.
    {HwxFill<&Table::HwxFuncGetFlashAddress, HwxOlskGetFlashAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxOlskEnableFlashWrites>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxOlskDisableFlashWrites>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashImage, HwxGenericEraseFlashImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetFlashSize>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetFlashChipId>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetFlashChipIdString>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetFlashWritePercentage>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetRxControlStructureForQueue>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetTxControlStructureForQueue>, kHwxEveryAdapter},

    // Transmit, receive, FIFO and statistics.
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, HwxOlskAllocateTransmitResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, HwxOlskAllocateReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, HwxOlskFreeTransmitResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, HwxOlskFreeReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetTransmitUnit, HwxOlskSetTransmitUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetReceiveUnit, HwxOlskSetReceiveUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxOlskTransmitDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxOlskTransmitDataOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxOlskTransmitDescriptorOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
          _HwxOlskTransmitDataAndDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxOlskReceiveDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxOlskReceiveDataAndDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxOlskLoadPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxOlskTransmitPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxOlskGetTransmitResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxOlskGetReceiveResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxOlskGetTxResourceAllocationAmount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxOlskGetRxResourceAllocationAmount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxControlStructure, HwxOlskGetRxControlStructure>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxControlStructure, HwxOlskGetTxControlStructure>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, HwxOlskGetAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncClearAdapterStatistics, HwxOlskClearAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateTxRxStatistics, HwxOlskUpdateTxRxStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetHwStatFailures, _HwxOlskGetHwStatFailures>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFifoSize, HwxOlskGetFifoSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFifo32, _HwxOlskReadFifo32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFifoRange, _HwxOlskGetFifoRange>, kHwxEveryAdapter},
};

}  // namespace

// Fills the adapter's own table, NdiFunctions, by handing kRows to the shared helper, which
// applies them over the defaults. Adapter->HwxMacType must be set before the call, because the
// helper receives it to judge each row's MAC type range. An operation added to this family takes
// effect through a row in kRows; declaring it in a header is not enough. The function returns
// nothing, so a caller learns of no failure from it. Mode chooses between the two register paths
// and has no other influence on the table.
void _HwxOlskFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  // The mask keeps the one bit the rows know and drops the rest of Mode. Mode 0x4 and Mode 0x7
  // both give 0x4, so the port rows replace the memory-mapped pair; Mode 0x3 gives 0, and the
  // memory-mapped pair stays. The port functions answer HWX_STATUS_IO_FAILURE when
  // HardwareIoAddress is 0, and nothing here looks at that address, so an adapter filled with the
  // bit set needs its I/O window for register access through these slots to work.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kRows, Adapter->HwxMacType,
                                Mode & kPortsFact);
}
