// The switch-host family's dispatch-table filler: one row per slot, the same
// set for every adapter of the family, whatever its init flags, MAC type or
// BAR 4 access.
#include "module6/brask_filler.h"

#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwxflash.h"
#include "module6/brask_flash.h"
#include "module6/brask_access.h"
#include "module6/brask_txrx.h"
#include "slotdefaults_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Connects the generic layer's function table to this family's implementations. Each row pairs a
// slot with the function that fills it, both given as template arguments, and a condition that
// decides which adapters get it; here that condition is kHwxEveryAdapter throughout.
// _HwxBraskFillAdapterFunctions applies the rows to an adapter's table and then sets one further
// slot that lives in the adapter's private table. After that, calls through those slots reach this
// family's code. Look functions up by slot, as the names do not always match:
// HwxFuncValidateEepromChecksum, for example, is filled with _HwxBraskValidateNvmChecksums.
constexpr HwxFillRow kRows[] = {
    // Register access (the life cycle writes its own slots).
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxBraskGetRegisterSetAddress>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxBraskReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxBraskWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMsixMemorySize, _HwxBraskGetMsixMemorySize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPepNumber, _HwxBraskGetPepNumber>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPepNumber, _HwxBraskReadPepNumber>, kHwxEveryAdapter},

    // Adapter services.
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxBraskGetAdapterFamily>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxBraskGetAdapterMsiXInterruptMask>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetPhy, _HwxBraskResetPhy>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyId, _HwxBraskGetPhyId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetInterrupts, _HwxBraskSetInterrupts>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetPromiscuousMode, _HwxBraskSetPromiscuousMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMediaType, _HwxBraskGetMediaType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncHasLinkChanged, _HwxBraskHasLinkChanged>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetLink, _HwxBraskResetLink>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkState, _HwxBraskGetLinkState>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkSettings, _HwxBraskGetLinkSettings>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxBraskGetLinkCapabilities>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetLinkMode, _HwxBraskGetLinkMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetLinkMode, _HwxBraskSetLinkMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetSupportedLinkModes, _HwxBraskGetSupportedLinkMode>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxBraskInitOffloadCapabilities>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetOffloadMode, _HwxBraskSetOffloadMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsRscCapable, _HwxBraskIsRscCapable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRssHwSpecs, _HwxBraskGetRssHwSpecs>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetQueueFromRDTable, _HwxBraskGetQueueFromRDTable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsVlanIdEnabled, _HwxBraskIsVlanIdEnabled>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetupVlanFiltering, _HwxBraskSetupVlanFiltering>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxBraskGetAdapterStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncClearAdapterStatistics, _HwxBraskClearAdapterStatistics>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdatePacketContextInfo, _HwxBraskUpdatePacketContextInfo>,
     kHwxEveryAdapter},

    // SPI flash.
    {HwxFill<&Table::HwxFuncGetFlashChipId, _HwxBraskGetFlashChipId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxBraskGetFlashSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashInfoStructure, _HwxBraskGetFlashInfoStructure>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAcquireFlashOwnership, _HwxBraskAcquireFlashOwnership>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseFlashOwnership, _HwxBraskReleaseFlashOwnership>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxBraskFlashWriteEnable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxBraskFlashWriteDisable>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashStatusRegister, _HwxBraskWriteStatusRegister>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxBraskReadFlash8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxBraskReadFlash16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxBraskReadFlash32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash8, _HwxBraskWriteFlash8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash16, _HwxBraskWriteFlash16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash32, _HwxBraskWriteFlash32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlashImage, _HwxBraskReadFlashImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxBraskEraseFlashImage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncEraseFlashRegion, _HwxBraskEraseFlashRegion>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashRegionEx, _HwxBraskWriteFlashRegionEx>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashRegion, _HwxBraskWriteFlashRegion>, kHwxEveryAdapter},

    // NVM layout.
    {HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxBraskIsFlashModuleSupported>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxBraskGetFlashModulePointer>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashModuleOffset, _HwxBraskGetFlashModuleOffset>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashModuleSize, _HwxBraskGetFlashModuleSize>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadFlashModule, _HwxBraskReadFlashModule>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncValidateEepromChecksum, _HwxBraskValidateNvmChecksums>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetEepromVersion, _HwxBraskGetEepromVersion>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadReltagId, _HwxBraskReadReltagId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteReltagId, _HwxBraskWriteReltagId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetModuleFromComboImage, _HwxBraskGetModuleFromComboImage>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxBraskGetFlashModuleSizeFromBuffer>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncValidateImageForUpdate, _HwxBraskValidateImageForUpdate>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxBraskVerifyNvmModule>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncVerifyNvm, _HwxBraskVerifyNvm>, kHwxEveryAdapter},

    // NVM update.
    {HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxBraskUpdateFlashModule>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateFlashModuleChecksum, _HwxBraskUpdateModuleChecksum>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxBraskUpdateNvmChecksums>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxBraskWriteSharedFlashImageEx>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashImageEx, _HwxBraskWriteFlashImageEx>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxBraskWriteFlashImage>, kHwxEveryAdapter},

    // The generic layer's.
    {HwxFill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>, kHwxEveryAdapter},

    // Queues.
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxBraskAllocateTransmitResources>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxBraskAllocateReceiveResources>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxBraskFreeTransmitResources>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxBraskFreeReceiveResources>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxMode, _HwxBraskGetTxMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetTxMode, _HwxBraskSetTxMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxBraskUpdateTxRxStatistics>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncDisableRxQueue, _HwxBraskDisableRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxBraskSetTransmitUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxBraskSetReceiveUnit>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetRxDescriptorType, _HwxBraskSetRxDescriptorType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxDescriptorType, _HwxBraskGetRxDescriptorType>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetResourceCalculationMethod, _HwxBraskSetResourceCalculationMethod>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetSupportedResourceMethods, _HwxBraskGetSupportedResourceMethods>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetHwStatFailures, _HwxBraskGetHwStatFailures>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetStoreBadPacket, _HwxBraskSetStoreBadPacket>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetMacAddress, _HwxBraskSetMacAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxBraskGetRxControlStructure>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxBraskGetTxControlStructure>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxBraskGetRxControlStructureForQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxBraskGetTxControlStructureForQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxBraskSetCurrentTxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxBraskSetCurrentRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetCurrentTxQueue, _HwxBraskGetCurrentTxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetCurrentRxQueue, _HwxBraskGetCurrentRxQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxBraskGetTxQueueCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxBraskGetRxQueueCount>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncIsQueueEnabled, _HwxBraskIsQueueEnabled>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxBraskGetTxResourceAllocationAmount>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxBraskGetRxResourceAllocationAmount>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxBraskCalculateMaxPacketSize>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxBraskTransmitDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxBraskTransmitDataOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
             _HwxBraskTransmitDataAndDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
             _HwxBraskTransmitDataAndDescOnQueueAndConfirm>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxBraskTransmitDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxBraskReceiveDataOnQueue>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue,
             _HwxBraskReceiveDataAndDescriptorOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue,
             _HwxBraskGetTransmitResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue,
             _HwxBraskGetReceiveResourceCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
             _HwxBraskGetTransmitDescriptorCountOnQueue>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxBraskReadAdapterMacAddress>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxBraskReadMacAddressFromEeprom>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxBraskLoadPackets>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxBraskTransmitPackets>, kHwxEveryAdapter},
};

}  // namespace

// Adapter->NdiFunctions is filled in place, and the function returns no status. The private part
// may be absent, but the adapter itself must be valid and its HwxMacType is read here. Calls that
// go through the slots listed above depend on this having run first.
void _HwxBraskFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The rows are laid over the default entries, so a service without a row in kRows is left to its
  // default instead of one of this family's functions. To give the family its own version of a
  // service, add a row; nothing in this function has to change. The MAC type is handed on for rows
  // that depend on it, but as each row carries kHwxEveryAdapter, neither it nor the final zero
  // selects between rows here.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, 0);
  // This slot belongs to the private table, a different structure from the HWX_NDI_FUNCTION_TABLE
  // whose members the rows name, so it is assigned by hand and not through kRows. An adapter
  // without a private part skips it and still has its public table filled; without the test the
  // assignment would go through a null pointer.
  if (Adapter->Private != nullptr)
    Adapter->Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset =
        _HwxBraskGetOriginalReltagIdOffset;
}
