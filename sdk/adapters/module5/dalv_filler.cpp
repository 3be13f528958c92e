// The 40G family's dispatch-table filler: the family's operations as rows of
// (slot, function, condition), applied in order, so that a later row whose
// condition holds replaces what an earlier one wrote. It runs twice during
// the initialisation: as soon as the register path is known, then with the
// shared code set up. It never empties a slot.
#include "devicegen_i.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_txrx_i.h"
#include "slotfill_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The facts the rows ask for.
constexpr UINT32 kConfigSpaceFact = 0x1;  // registers through configuration space
constexpr UINT32 kAdminQueueFact = 0x2;   // init flags set, not driverless
constexpr UINT32 kTxRxFact = 0x4;         // init flag 0x80000000

constexpr HwxFillCondition Having(UINT32 facts) {
  return {kHwxLowestMacType, kHwxHighestMacType, facts};
}
constexpr HwxFillCondition kConfigSpace = Having(kConfigSpaceFact);
constexpr HwxFillCondition kAdminQueue = Having(kAdminQueueFact);
constexpr HwxFillCondition kTxRx = Having(kTxRxFact);

constexpr HwxFillRow kRows[] = {
    // Life cycle, registers and firmware.
    {HwxFill<&Table::HwxFuncInitializeAdapterFunctions, _HwxDalvInitAdapterFunctions>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxDalvInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxDalvReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxDalvStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxDalvStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxDalvResetAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxDalvGetAdapterFamily>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxDalvGetRegisterSetAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxDalvReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxDalvWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFirmwareStatus, _HwxDalvGetFirmwareStatus>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetFirmwareVersion, _HwxDalvGetFirmwareVersion>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMsixMemory32, _HwxGenericReadMsixMemory32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMsixMemory32, _HwxGenericWriteMsixMemory32>, kHwxEveryAdapter},

    // Registers through the configuration-space window.
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>, kConfigSpace},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>, kConfigSpace},
    {HwxFill<&Table::HwxFuncIsPciCsrSupported, _HwxDalvIsPciCsrSupported>, kConfigSpace},

    // The library's admin queue.
    {HwxFill<&Table::HwxFuncHwxInitializeAdminQ, _HwxDalvInitializeAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxShutdownAdminQ, _HwxDalvShutdownAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxSendAdminQCmd, _HwxDalvSendAdminQCmd>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxClearSendAdminQ, _HwxDalvClearSendAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxReceiveAdminQCmd, _HwxDalvReceiveAdminQCmd>, kAdminQueue},

    // The flash programming mode.
    {HwxFill<&Table::HwxFuncGetFlashProgrammingMode, _HwxDalvGetFlashProgrammingMode>, kHwxEveryAdapter},

    // Transmit and receive.
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxDalvAllocateTransmitResources>, kTxRx},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxDalvAllocateReceiveResources>, kTxRx},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxDalvFreeTransmitResources>, kTxRx},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxDalvFreeReceiveResources>, kTxRx},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxDalvCalculateMaxPacketSize>, kTxRx},
};

UINT32 FillFacts(const HWX_ADAPTER_STRUCTURE* adapter, UINT32 accessFlags) {
  UINT32 facts = 0;
  if (accessFlags & 0x2) facts |= kConfigSpaceFact;
  if (adapter->InitFlags != 0 && !HwxIsDriverlessMode()) facts |= kAdminQueueFact;
  if (adapter->InitFlags & HWX_INIT_FLAG_TXRX) facts |= kTxRxFact;
  return facts;
}

}  // namespace

void _HwxDalvInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags) {
  _HwxApplyFillRows(Adapter->NdiFunctions, kRows, Adapter->HwxMacType,
                    FillFacts(Adapter, AccessFlags));
}
