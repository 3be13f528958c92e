// The switch-host family's dispatch-table filler: one row per slot, the same
// set for every adapter of the family, whatever its init flags, MAC type or
// BAR 4 access.
#include "devicegen_i.h"
#include "hwxflash.h"
#include "module6/brask_i.h"
#include "module6/brask_txrx.h"
#include "slotfill_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
template <auto Slot, HwxSlotType<Slot> Function>
constexpr HwxSlotWriter Fill = &_HwxFillSlot<Slot, Function>;

constexpr HwxFillCondition kEvery = {kHwxLowestMacType, kHwxHighestMacType, 0};

constexpr HwxFillRow kRows[] = {
    // Life cycle and register access.
    {Fill<&Table::HwxFuncInitializeAdapter, _HwxBraskInitializeAdapter>, kEvery},
    {Fill<&Table::HwxFuncReleaseAdapter, _HwxBraskReleaseAdapter>, kEvery},
    {Fill<&Table::HwxFuncStartAdapter, _HwxBraskStartAdapter>, kEvery},
    {Fill<&Table::HwxFuncStopAdapter, _HwxBraskStopAdapter>, kEvery},
    {Fill<&Table::HwxFuncResetAdapter, _HwxBraskResetAdapter>, kEvery},
    {Fill<&Table::HwxFuncGetRegisterSetAddress, _HwxBraskGetRegisterSetAddress>, kEvery},
    {Fill<&Table::HwxFuncReadMacRegister32, _HwxBraskReadMacRegister32>, kEvery},
    {Fill<&Table::HwxFuncWriteMacRegister32, _HwxBraskWriteMacRegister32>, kEvery},
    {Fill<&Table::HwxFuncGetMsixMemorySize, _HwxBraskGetMsixMemorySize>, kEvery},
    {Fill<&Table::HwxFuncGetPepNumber, _HwxBraskGetPepNumber>, kEvery},
    {Fill<&Table::HwxFuncReadPepNumber, _HwxBraskReadPepNumber>, kEvery},

    // Adapter services.
    {Fill<&Table::HwxFuncInitializeAdapterFunctions, _HwxBraskInitAdapterFunctions>, kEvery},
    {Fill<&Table::HwxFuncGetAdapterFamily, _HwxBraskGetAdapterFamily>, kEvery},
    {Fill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxBraskGetAdapterMsiXInterruptMask>,
     kEvery},
    {Fill<&Table::HwxFuncResetPhy, _HwxBraskResetPhy>, kEvery},
    {Fill<&Table::HwxFuncGetPhyId, _HwxBraskGetPhyId>, kEvery},
    {Fill<&Table::HwxFuncSetInterrupts, _HwxBraskSetInterrupts>, kEvery},
    {Fill<&Table::HwxFuncSetPromiscuousMode, _HwxBraskSetPromiscuousMode>, kEvery},
    {Fill<&Table::HwxFuncGetMediaType, _HwxBraskGetMediaType>, kEvery},
    {Fill<&Table::HwxFuncHasLinkChanged, _HwxBraskHasLinkChanged>, kEvery},
    {Fill<&Table::HwxFuncResetLink, _HwxBraskResetLink>, kEvery},
    {Fill<&Table::HwxFuncGetLinkState, _HwxBraskGetLinkState>, kEvery},
    {Fill<&Table::HwxFuncGetLinkSettings, _HwxBraskGetLinkSettings>, kEvery},
    {Fill<&Table::HwxFuncGetLinkCapabilities, _HwxBraskGetLinkCapabilities>, kEvery},
    {Fill<&Table::HwxFuncGetLinkMode, _HwxBraskGetLinkMode>, kEvery},
    {Fill<&Table::HwxFuncSetLinkMode, _HwxBraskSetLinkMode>, kEvery},
    {Fill<&Table::HwxFuncGetSupportedLinkModes, _HwxBraskGetSupportedLinkMode>, kEvery},
    {Fill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxBraskInitOffloadCapabilities>, kEvery},
    {Fill<&Table::HwxFuncSetOffloadMode, _HwxBraskSetOffloadMode>, kEvery},
    {Fill<&Table::HwxFuncIsRscCapable, _HwxBraskIsRscCapable>, kEvery},
    {Fill<&Table::HwxFuncGetRssHwSpecs, _HwxBraskGetRssHwSpecs>, kEvery},
    {Fill<&Table::HwxFuncGetQueueFromRDTable, _HwxBraskGetQueueFromRDTable>, kEvery},
    {Fill<&Table::HwxFuncIsVlanIdEnabled, _HwxBraskIsVlanIdEnabled>, kEvery},
    {Fill<&Table::HwxFuncSetupVlanFiltering, _HwxBraskSetupVlanFiltering>, kEvery},
    {Fill<&Table::HwxFuncGetAdapterStatistics, _HwxBraskGetAdapterStatistics>, kEvery},
    {Fill<&Table::HwxFuncClearAdapterStatistics, _HwxBraskClearAdapterStatistics>, kEvery},
    {Fill<&Table::HwxFuncUpdatePacketContextInfo, _HwxBraskUpdatePacketContextInfo>, kEvery},

    // The generic layer's.
    {Fill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>, kEvery},
    {Fill<&Table::HwxFuncReadMsixMemory32, _HwxGenericReadMsixMemory32>, kEvery},
    {Fill<&Table::HwxFuncWriteMsixMemory32, _HwxGenericWriteMsixMemory32>, kEvery},
    {Fill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>, kEvery},

    // Queues.
    {Fill<&Table::HwxFuncAllocateTransmitResources, _HwxBraskAllocateTransmitResources>, kEvery},
    {Fill<&Table::HwxFuncAllocateReceiveResources, _HwxBraskAllocateReceiveResources>, kEvery},
    {Fill<&Table::HwxFuncFreeTransmitResources, _HwxBraskFreeTransmitResources>, kEvery},
    {Fill<&Table::HwxFuncFreeReceiveResources, _HwxBraskFreeReceiveResources>, kEvery},
    {Fill<&Table::HwxFuncGetTxMode, _HwxBraskGetTxMode>, kEvery},
    {Fill<&Table::HwxFuncSetTxMode, _HwxBraskSetTxMode>, kEvery},
    {Fill<&Table::HwxFuncUpdateTxRxStatistics, _HwxBraskUpdateTxRxStatistics>, kEvery},
};

}  // namespace

void _HwxBraskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32) {
  _HwxApplyFillRows(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, 0);
}
