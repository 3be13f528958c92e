// Module 0's dispatch-table filler: one row per slot with the MAC types and
// init flags it applies to. So far the rows of the life cycle and of the
// register and PHY paths.
#include "devicegen_i.h"
#include "module0/tavi_i.h"
#include "slotfill_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The types whose configuration-space window the register path may use.
constexpr HwxFillCondition kWindowLow = {HWX_MAC_TYPE_TAVI_VNQ7, HWX_MAC_TYPE_TAVI_VNQ_WKR,
                                         HWX_TAVI_INIT_FLAG_CSR_WINDOW};
constexpr HwxFillCondition kWindowWks = {HWX_MAC_TYPE_TAVI_VNQ_WKS, HWX_MAC_TYPE_TAVI_VNQ_WKS,
                                         HWX_TAVI_INIT_FLAG_CSR_WINDOW};
constexpr HwxFillCondition kWindowServer = {HWX_MAC_TYPE_TAVI_T123, kHwxHighestMacType,
                                            HWX_TAVI_INIT_FLAG_CSR_WINDOW};
constexpr HwxFillCondition kPortIo = {kHwxLowestMacType, kHwxHighestMacType,
                                      HWX_TAVI_INIT_FLAG_PORT_IO};
constexpr HwxFillCondition kT125 = {HWX_MAC_TYPE_TAVI_T125, HWX_MAC_TYPE_TAVI_T125, 0};

constexpr HwxSlotWriter kWindowRead =
    HwxFill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>;
constexpr HwxSlotWriter kWindowWrite =
    HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>;
constexpr HwxSlotWriter kWindowCheck =
    HwxFill<&Table::HwxFuncIsPciCsrSupported, _HwxTaviIsPciCsrSupported>;

constexpr HwxFillRow kRows[] = {
    // Life cycle.
    {HwxFill<&Table::HwxFuncInitializeAdapter, _HwxTaviInitializeAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReleaseAdapter, _HwxTaviReleaseAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxTaviStartAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncStopAdapter, _HwxTaviStopAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncResetAdapter, _HwxTaviResetAdapter>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetIoMode, _HwxTaviSetIoMode>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxTaviCalculateMaxPacketSize>,
     kHwxEveryAdapter},

    // Registers: memory, or the I/O BAR, or the configuration window.
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxTaviReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxTaviWriteMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxTaviReadMacRegisterIo32>, kPortIo},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxTaviWriteMacRegisterIo32>, kPortIo},
    {kWindowRead, kWindowLow},
    {kWindowWrite, kWindowLow},
    {kWindowCheck, kWindowLow},
    {kWindowRead, kWindowWks},
    {kWindowWrite, kWindowWks},
    {kWindowCheck, kWindowWks},
    {kWindowRead, kWindowServer},
    {kWindowWrite, kWindowServer},
    {kWindowCheck, kWindowServer},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxTaviGetRegisterSetAddress>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetIoAddress, _HwxTaviGetRegisterSetIoAddress>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetMsixMemorySize, _HwxTaviGetMsixMemorySize>, kHwxEveryAdapter},

    // PHY.
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxTaviReadPhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxTaviWritePhyRegister16>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadPhyRegister16Ex, _HwxTaviReadPhyRegister16Ex>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWritePhyRegister16Ex, _HwxTaviWritePhyRegister16Ex>,
     kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncExtractPhyPage, _HwxTaviExtractPhyPage>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyId, _HwxTaviGetPhyId>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxTaviGetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncSetPhyAddress, _HwxTaviSetPhyAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadI2CEeprom8, _HwxTaviReadI2CEeprom8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteI2CEeprom8, _HwxTaviWriteI2CEeprom8>, kHwxEveryAdapter},

    // The t125's mPHY.
    {HwxFill<&Table::HwxFuncReadMphyRegister32, _HwxTaviReadMphyRegister32>, kT125},
    {HwxFill<&Table::HwxFuncWriteMphyRegister32, _HwxTaviWriteMphyRegister32>, kT125},
    {HwxFill<&Table::HwxFuncSetMphyGbeMode, _HwxTaviSetMphyGbeMode>, kT125},
    {HwxFill<&Table::HwxFuncSetMphyTolvarMode, _HwxTaviSetMphyTolvarMode>, kT125},
    {HwxFill<&Table::HwxFuncSetMphyLoopbackInTolvarMode, _HwxTaviSetMphyLoopbackInTolvarMode>,
     kT125},
};

}  // namespace

void _HwxTaviInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Flags) {
  _HwxApplyFillRows(Adapter->NdiFunctions, kRows, Adapter->HwxMacType, Flags);
}
