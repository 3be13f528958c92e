// The first 10G family's dispatch-table filler: the family's operations as
// rows of (slot, function, condition), applied in order, so that a later row
// whose condition holds replaces what an earlier one wrote.
#include "devicegen_i.h"
#include "hwxflash.h"
#include "module2/olsk_i.h"
#include "slotfill_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
template <auto Slot, HwxSlotType<Slot> Function>
constexpr HwxSlotWriter Fill = &_HwxFillSlot<Slot, Function>;
template <auto Slot>
constexpr HwxSlotWriter Empty = &_HwxEmptySlot<Slot>;

// The one fact of the family: registers through the I/O window.
constexpr UINT32 kPortsFact = 0x4;
constexpr HwxFillCondition kEvery = {kHwxLowestMacType, kHwxHighestMacType, 0};
constexpr HwxFillCondition kPorts = {kHwxLowestMacType, kHwxHighestMacType, kPortsFact};

constexpr HwxFillRow kRows[] = {
    // Life cycle, registers, identity.
    {Fill<&Table::HwxFuncInitializeAdapterFunctions, _HwxOlskInitAdapterFunctions>, kEvery},
    {Fill<&Table::HwxFuncInitializeAdapter, _HwxOlskInitializeAdapter>, kEvery},
    {Fill<&Table::HwxFuncReleaseAdapter, HwxOlskReleaseAdapter>, kEvery},
    {Fill<&Table::HwxFuncStartAdapter, HwxOlskStartAdapter>, kEvery},
    {Fill<&Table::HwxFuncStopAdapter, HwxOlskStopAdapter>, kEvery},
    {Fill<&Table::HwxFuncResetAdapter, HwxOlskResetAdapter>, kEvery},
    {Fill<&Table::HwxFuncSetIoMode, _HwxOlskSetIoMode>, kEvery},
    {Fill<&Table::HwxFuncToggleAdapterLed, HwxOlskToggleAdapterLed>, kEvery},
    {Fill<&Table::HwxFuncGetAdapterFamily, _HwxOlskGetAdapterFamily>, kEvery},
    {Fill<&Table::HwxFuncGetRegisterSetAddress, HwxOlskGetRegisterSetAddress>, kEvery},
    {Fill<&Table::HwxFuncGetRegisterSetIoAddress, HwxOlskGetRegisterSetIoAddress>, kEvery},
    {Fill<&Table::HwxFuncSetStoreBadPacket, _HwxOlskSetStoreBadPacket>, kEvery},
    {Fill<&Table::HwxFuncGetMediaType, _HwxOlskGetMediaType>, kEvery},
    {Fill<&Table::HwxFuncReadMacRegister32, HwxOlskReadMacRegister32>, kEvery},
    {Fill<&Table::HwxFuncWriteMacRegister32, HwxOlskWriteMacRegister32>, kEvery},
    {Fill<&Table::HwxFuncReadMacRegister32, HwxOlskReadMacRegisterIo32>, kPorts},
    {Fill<&Table::HwxFuncWriteMacRegister32, HwxOlskWriteMacRegisterIo32>, kPorts},
    {Empty<&Table::HwxFuncReadMacRegister16>, kEvery},
    {Empty<&Table::HwxFuncReadMacRegister8>, kEvery},
    {Empty<&Table::HwxFuncWriteMacRegister16>, kEvery},
    {Empty<&Table::HwxFuncWriteMacRegister8>, kEvery},
    {Fill<&Table::HwxFuncSetInterrupts, HwxOlskSetInterrupts>, kEvery},

    // PHY and link.
    {Fill<&Table::HwxFuncGetPhyAddress, HwxOlskGetPhyAddress>, kEvery},
    {Fill<&Table::HwxFuncGetPhyId, HwxOlskGetPhyId>, kEvery},
    {Fill<&Table::HwxFuncSetPhyDevice, _HwxOlskSetPhyDevice>, kEvery},
    {Fill<&Table::HwxFuncReadPhyRegister16, HwxOlskReadPhyRegister16>, kEvery},
    {Fill<&Table::HwxFuncWritePhyRegister16, HwxOlskWritePhyRegister16>, kEvery},
    {Fill<&Table::HwxFuncReadPhyRegister16Ex, _HwxGenericReadPhyRegister16Ex>, kEvery},
    {Fill<&Table::HwxFuncWritePhyRegister16Ex, _HwxGenericWritePhyRegister16Ex>, kEvery},
    {Fill<&Table::HwxFuncResetLink, HwxOlskResetLink>, kEvery},
    {Fill<&Table::HwxFuncGetLinkState, HwxOlskGetLinkState>, kEvery},
    {Fill<&Table::HwxFuncGetLinkSettings, HwxOlskGetLinkSettings>, kEvery},
    {Fill<&Table::HwxFuncGetFlowControlPauseTime, HwxOlskGetFlowControlPauseTime>, kEvery},
    {Fill<&Table::HwxFuncSetFlowControlPauseTime, HwxOlskSetFlowControlPauseTime>, kEvery},
    {Fill<&Table::HwxFuncHasLinkChanged, HwxOlskHasLinkChanged>, kEvery},
    {Fill<&Table::HwxFuncGetLinkCapabilities, _HwxOlskGetLinkCapabilities>, kEvery},

    // EEPROM.
    {Fill<&Table::HwxFuncReadAdapterMacAddress, HwxOlskReadAdapterMacAddress>, kEvery},
    {Fill<&Table::HwxFuncGetEepromSize, HwxOlskGetEepromSize>, kEvery},
    {Fill<&Table::HwxFuncReadEeprom16, HwxOlskReadEeprom16>, kEvery},
    {Fill<&Table::HwxFuncWriteEeprom16, HwxOlskWriteEeprom16>, kEvery},
    {Fill<&Table::HwxFuncUpdateEepromChecksum, HwxOlskUpdateEepromChecksum>, kEvery},
    {Fill<&Table::HwxFuncCalculateEepromChecksum, HwxOlskCalculateEepromChecksum>, kEvery},
    {Fill<&Table::HwxFuncWriteEepromImage, HwxOlskWriteEepromImage>, kEvery},
    {Fill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxGenericWriteEepromImageToBuffer>, kEvery},

    // Flash: the part in the memory window, programmed by the generic engine.
    {Fill<&Table::HwxFuncGetFlashAddress, HwxOlskGetFlashAddress>, kEvery},
    {Fill<&Table::HwxFuncFlashWriteEnable, _HwxOlskEnableFlashWrites>, kEvery},
    {Fill<&Table::HwxFuncFlashWriteDisable, _HwxOlskDisableFlashWrites>, kEvery},
    {Fill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32>, kEvery},
    {Fill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16>, kEvery},
    {Fill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8>, kEvery},
    {Fill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>, kEvery},
    {Fill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>, kEvery},
    {Fill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>, kEvery},
    {Fill<&Table::HwxFuncEraseFlashImage, HwxGenericEraseFlashImage>, kEvery},
    {Fill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>, kEvery},
    {Fill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>, kEvery},
    {Fill<&Table::HwxFuncWriteFlashStatusRegister, _HwxSerialFlashWriteStatusRegister>, kEvery},
    {Empty<&Table::HwxFuncGetFlashSize>, kEvery},
    {Empty<&Table::HwxFuncGetFlashChipId>, kEvery},
    {Empty<&Table::HwxFuncGetFlashChipIdString>, kEvery},
    {Empty<&Table::HwxFuncGetFlashWritePercentage>, kEvery},
    {Empty<&Table::HwxFuncGetRxControlStructureForQueue>, kEvery},
    {Empty<&Table::HwxFuncGetTxControlStructureForQueue>, kEvery},

    // Transmit, receive, FIFO and statistics.
    {Fill<&Table::HwxFuncAllocateTransmitResources, HwxOlskAllocateTransmitResources>, kEvery},
    {Fill<&Table::HwxFuncAllocateReceiveResources, HwxOlskAllocateReceiveResources>, kEvery},
    {Fill<&Table::HwxFuncFreeTransmitResources, HwxOlskFreeTransmitResources>, kEvery},
    {Fill<&Table::HwxFuncFreeReceiveResources, HwxOlskFreeReceiveResources>, kEvery},
    {Fill<&Table::HwxFuncSetTransmitUnit, HwxOlskSetTransmitUnit>, kEvery},
    {Fill<&Table::HwxFuncSetReceiveUnit, HwxOlskSetReceiveUnit>, kEvery},
    {Fill<&Table::HwxFuncTransmitDataOnQueue, _HwxOlskTransmitDataOnQueue>, kEvery},
    {Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxOlskTransmitDataOnQueueAndConfirm>,
     kEvery},
    {Fill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxOlskTransmitDescriptorOnQueue>, kEvery},
    {Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
          _HwxOlskTransmitDataAndDescriptorOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncReceiveDataOnQueue, _HwxOlskReceiveDataOnQueue>, kEvery},
    {Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxOlskReceiveDataAndDescriptorOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncLoadPackets, _HwxOlskLoadPackets>, kEvery},
    {Fill<&Table::HwxFuncTransmitPackets, _HwxOlskTransmitPackets>, kEvery},
    {Fill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxOlskGetTransmitResourceCountOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxOlskGetReceiveResourceCountOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncGetTxResourceAllocation, _HwxOlskGetTxResourceAllocationAmount>, kEvery},
    {Fill<&Table::HwxFuncGetRxResourceAllocation, _HwxOlskGetRxResourceAllocationAmount>, kEvery},
    {Fill<&Table::HwxFuncGetRxControlStructure, HwxOlskGetRxControlStructure>, kEvery},
    {Fill<&Table::HwxFuncGetTxControlStructure, HwxOlskGetTxControlStructure>, kEvery},
    {Fill<&Table::HwxFuncGetAdapterStatistics, HwxOlskGetAdapterStatistics>, kEvery},
    {Fill<&Table::HwxFuncClearAdapterStatistics, HwxOlskClearAdapterStatistics>, kEvery},
    {Fill<&Table::HwxFuncUpdateTxRxStatistics, HwxOlskUpdateTxRxStatistics>, kEvery},
    {Fill<&Table::HwxFuncGetHwStatFailures, _HwxOlskGetHwStatFailures>, kEvery},
    {Fill<&Table::HwxFuncGetFifoSize, HwxOlskGetFifoSize>, kEvery},
    {Fill<&Table::HwxFuncReadFifo32, _HwxOlskReadFifo32>, kEvery},
    {Fill<&Table::HwxFuncGetFifoRange, _HwxOlskGetFifoRange>, kEvery},
};

}  // namespace

void _HwxOlskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  _HwxApplyFillRows(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, Mode & kPortsFact);
}
