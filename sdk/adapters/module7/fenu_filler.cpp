// The 100G family's dispatch-table filler: the family's operations as rows of
// (slot, function, condition), applied in order, so that a later row whose
// condition holds replaces what an earlier one wrote. It runs twice during
// the initialisation: first before the shared code starts (the flash mode
// is not known yet), then with the real mode. The life cycle's own rows are
// in fenu_i.cpp.
#include "module7/fenu_filler.h"

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwxflash.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_flash_i.h"
#include "module7/fenu_access.h"
#include "module7/fenu_mac_i.h"
#include "module7/fenu_nvm_i.h"
#include "module7/fenu_spi_i.h"
#include "module7/fenu_txrx_i.h"
#include "slotdefaults_i.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The facts the rows ask for: the init flags and the flash mode.
constexpr UINT32 kAdminQueueFact = 0x1;     // any of init flags 0xF0000000
constexpr UINT32 kShadowRamFact = 0x2;      // init flag 0x20000000
constexpr UINT32 kFlashFact = 0x4;          // init flag 0x40000000
constexpr UINT32 kTxRxFact = 0x8;           // init flag 0x80000000
constexpr UINT32 kBlankFact = 0x10;         // blank mode
// A row can only name facts that have to be present, so "not blank" needs a bit of its own rather
// than the absence of kBlankFact. FillFacts sets exactly one of the two on each run.
constexpr UINT32 kNotBlankFact = 0x20;      // any other mode
constexpr UINT32 kSpiFact = 0x40;           // unprotected or blank mode
// Overlaps kSpiFact: unprotected mode carries both, protected mode this one alone and blank mode
// kSpiFact alone.
constexpr UINT32 kModulesFact = 0x80;       // protected or unprotected mode
// Depends on neither the init flags nor the mode, so a row that uses it must ask for kFlashFact as
// well, or it would fill flash slots for a caller that did not request the flash.
constexpr UINT32 kMappedFlashFact = 0x100;  // the flash is mapped

// Spans the whole MAC type range, which leaves the facts as the sole thing that decides whether a
// row applies. Facts combined with | must all hold: if one were enough, the blank rows would win
// whenever the shadow RAM was requested, whatever the mode.
constexpr HwxFillCondition Having(UINT32 facts) {
  return {kHwxLowestMacType, kHwxHighestMacType, facts};
}
// Holds as soon as one of the four top init flags is given, so a caller that asks just for the
// flash also gets the queue functions that the flash reads go through.
constexpr HwxFillCondition kAdminQueue = Having(kAdminQueueFact);
constexpr HwxFillCondition kShadowRam = Having(kShadowRamFact);
// This condition and kShadowRamBlank exclude each other, so with the shadow RAM requested, exactly
// one of the two pairs of checksum and by-index address writers lands in the table. The order of
// those two pairs therefore does not matter, unlike that of the flash reads.
constexpr HwxFillCondition kShadowRamNotBlank = Having(kShadowRamFact | kNotBlankFact);
constexpr HwxFillCondition kShadowRamBlank = Having(kShadowRamFact | kBlankFact);
constexpr HwxFillCondition kFlash = Having(kFlashFact);
// For the three flash reads, the rows with this condition must stay below the kFlash rows, whose
// functions they replace. The size, erase and image write slots have no kFlash row, so in
// protected mode this table gives them no function.
constexpr HwxFillCondition kFlashSpi = Having(kFlashFact | kSpiFact);
// Its rows come last among the flash reads, so a mapped window takes precedence over both the
// admin queue and the direct reads, in blank mode too. Writes are not affected by it.
constexpr HwxFillCondition kFlashMapped = Having(kFlashFact | kMappedFlashFact);
// Leaves out blank mode and any mode that kModeFacts does not list; the module and NVM verify
// slots then get nothing from this table.
constexpr HwxFillCondition kFlashModules = Having(kFlashFact | kModulesFact);
constexpr HwxFillCondition kTxRx = Having(kTxRxFact);

// Order matters wherever a slot appears twice. Take init flags 0x40000000, unprotected mode and a
// mapped flash: the facts are 0x1E5, and the 32-bit read slot is first emptied, then set to
// _HwxFenuReadFlash32, then to _HwxFenuSpiReadFlash32, and ends as HwxMemReadFlash32. Without the
// mapping it would stop at the direct read, and in protected mode without the mapping at the admin
// queue read. The emptying rows have to come first, since further down they would wipe functions
// already filled in. The flash verify and status register slots are emptied and no later row fills
// them.
constexpr HwxFillRow kRows[] = {
    // The flash, its words and the transmit counts only as the rows below give
    // them; no serial status-register write.
    {HwxEmpty<&Table::HwxFuncVerifyFlash>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadFlash32>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadFlash16>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncReadFlash8>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncGetTransmitResourceCountOnQueue>, kHwxEveryAdapter},
    {HwxEmpty<&Table::HwxFuncWriteFlashStatusRegister>, kHwxEveryAdapter},

    // Registers (the life cycle writes its own slots).
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxFenuGetAdapterFamily>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxFenuGetRegisterSetAddress>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxFenuReadMacRegister32>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxFenuWriteMacRegister32>, kHwxEveryAdapter},

    // The admin queue.
    {HwxFill<&Table::HwxFuncHwxInitializeAdminQ, _HwxFenuInitializeAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxShutdownAdminQ, _HwxFenuShutdownAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxSendAdminQCmd, _HwxFenuSendAdminQCmd>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxClearSendAdminQ, _HwxFenuClearSendAdminQ>, kAdminQueue},
    {HwxFill<&Table::HwxFuncHwxReceiveAdminQCmd, _HwxFenuReceiveAdminQCmd>, kAdminQueue},

    // The shadow RAM and the MAC addresses in it; a blank NVM is written
    // through the flash directly.
    {HwxFill<&Table::HwxFuncGetEepromSize, _HwxFenuGetShadowRamSize>, kShadowRam},
    {HwxFill<&Table::HwxFuncGetEepromVersion, _HwxFenuGetEepromVersion>, kShadowRam},
    {HwxFill<&Table::HwxFuncIsEepromWordPointer, _HwxFenuIsShadowRamWordAPointer>, kShadowRam},
    {HwxFill<&Table::HwxFuncReadReltagId, _HwxFenuReadReltagId>, kShadowRam},
    {HwxFill<&Table::HwxFuncWriteReltagId, _HwxFenuWriteReltagId>, kShadowRam},
    {HwxFill<&Table::HwxFuncReadPartNumberString, _HwxFenuReadPartNumberString>, kShadowRam},
    {HwxFill<&Table::HwxFuncWriteEeprom16, _HwxFenuWriteShadowRam16>, kShadowRam},
    {HwxFill<&Table::HwxFuncReadEeprom16, _HwxFenuReadShadowRam16>, kShadowRam},
    {HwxFill<&Table::HwxFuncReadEepromBuffer16, _HwxFenuReadShadowRamBuffer16>, kShadowRam},
    {HwxFill<&Table::HwxFuncValidateEepromChecksum, _HwxFenuVerifyShadowRamSwChecksum>, kShadowRam},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, _HwxFenuCalculateShadowRamSwChecksum>, kShadowRam},
    {HwxFill<&Table::HwxFuncWriteEepromImage, _HwxFenuWriteShadowRamImage>, kShadowRam},
    {HwxFill<&Table::HwxFuncWriteSharedEepromImage, _HwxFenuWriteSharedShadowRamImage>, kShadowRam},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxFenuReadMacAddressFromEeprom>, kShadowRam},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEepromByIndex, _HwxFenuReadMacAddressByIndex>, kShadowRam},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxFenuWriteMacAddressToEeprom>, kShadowRam},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxFenuUpdateShadowRamSwChecksum>, kShadowRamNotBlank},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEepromByIndex, _HwxFenuWriteMacAddressByIndex>,
     kShadowRamNotBlank},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxFenuSpiUpdateChecksum>, kShadowRamBlank},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEepromByIndex, _HwxFenuSpiWriteMacAddressByIndex>,
     kShadowRamBlank},

    // The flash programming mode.
    {HwxFill<&Table::HwxFuncGetFlashProgrammingMode, _HwxFenuGetFlashProgrammingMode>, kHwxEveryAdapter},

    // The flash: read over the admin queue, directly in debug and blank mode,
    // or in the window when it is mapped; written directly in debug and blank
    // mode; its modules in protected and debug mode.
    {HwxFill<&Table::HwxFuncAcquireFlashOwnership, _HwxFenuAcquireFlashOwnership>, kFlash},
    {HwxFill<&Table::HwxFuncReleaseFlashOwnership, _HwxFenuReleaseFlashOwnership>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlashImage, _HwxFenuReadFlashImage>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxFenuReadFlash8>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxFenuReadFlash16>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxFenuReadFlash32>, kFlash},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxFenuSpiReadFlash8>, kFlashSpi},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxFenuSpiReadFlash16>, kFlashSpi},
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxFenuSpiReadFlash32>, kFlashSpi},
    {HwxFill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8>, kFlashMapped},
    {HwxFill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16>, kFlashMapped},
    {HwxFill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32>, kFlashMapped},
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxFenuSpiGetFlashSize>, kFlashSpi},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxFenuSpiEraseFlashImage>, kFlashSpi},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxFenuSpiWriteFlashImage>, kFlashSpi},
    {HwxFill<&Table::HwxFuncWriteFlashImageEx, _HwxFenuSpiWriteFlashImageEx>, kFlashSpi},
    {HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxFenuIsFlashModuleSupported>, kFlashModules},
    {HwxFill<&Table::HwxFuncGetFlashModuleSize, _HwxFenuGetFlashModuleSize>, kFlashModules},
    {HwxFill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxFenuGetFlashModuleSizeFromBuffer>,
     kFlashModules},
    {HwxFill<&Table::HwxFuncGetModuleFromComboImage, _HwxFenuGetModuleFromComboImage>, kFlashModules},
    {HwxFill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxFenuGetFlashModulePointerOffset>,
     kFlashModules},
    {HwxFill<&Table::HwxFuncGetFlashModuleOffset, _HwxFenuGetFlashModuleOffset>, kFlashModules},
    {HwxFill<&Table::HwxFuncReadFlashModule, _HwxFenuReadFlashModule>, kFlashModules},
    {HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxFenuUpdateFlashModule>, kFlashModules},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxFenuWriteSharedFlashImageEx>, kFlashModules},
    {HwxFill<&Table::HwxFuncVerifyNvm, _HwxFenuVerifyNvm>, kFlashModules},
    {HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>, kFlashModules},

    // Transmit and receive.
    {HwxFill<&Table::HwxFuncSetMacAddress, _HwxFenuSetMacAddress>, kTxRx},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxFenuCalculateMaxPacketSize>, kTxRx},
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxFenuReadAdapterMacAddress>, kTxRx},
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxFenuAllocateTransmitResources>, kTxRx},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxFenuAllocateReceiveResources>, kTxRx},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxFenuFreeTransmitResources>, kTxRx},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxFenuFreeReceiveResources>, kTxRx},
    {HwxFill<&Table::HwxFuncReleaseReceiveResourcesPerQueue, _HwxFenuFreeReceiveResourcesPerQueue>,
     kTxRx},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxFenuGetTxResourceAllocation>, kTxRx},
    {HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxFenuGetRxResourceAllocation>, kTxRx},
    {HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxFenuGetTxControlStructure>, kTxRx},
    {HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxFenuGetRxControlStructure>, kTxRx},
    {HwxFill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxFenuGetTxControlStructureForQueue>,
     kTxRx},
    {HwxFill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxFenuGetRxControlStructureForQueue>,
     kTxRx},
    {HwxFill<&Table::HwxFuncSetRxDescriptorType, _HwxFenuSetRxDescriptorType>, kTxRx},
    {HwxFill<&Table::HwxFuncGetRxDescriptorType, _HwxFenuGetRxDescriptorType>, kTxRx},
    {HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxFenuGetTxQueueCount>, kTxRx},
    {HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxFenuGetRxQueueCount>, kTxRx},
    {HwxFill<&Table::HwxFuncGetCurrentTxQueue, _HwxFenuGetCurrentTxQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncGetCurrentRxQueue, _HwxFenuGetCurrentRxQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxFenuSetCurrentTxQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxFenuSetCurrentRxQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncDisableRxQueue, _HwxFenuDisableRxQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncIsQueueEnabled, _HwxFenuIsQueueEnabled>, kTxRx},
    {HwxFill<&Table::HwxFuncGetSupportedResourceMethods, _HwxFenuGetSupportedResourceMethods>, kTxRx},
    {HwxFill<&Table::HwxFuncSetResourceCalculationMethod, _HwxFenuSetResourceCalculationMethod>,
     kTxRx},
    {HwxFill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue>,
     kTxRx},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxFenuGetReceiveResourceCountOnQueue>,
     kTxRx},
    {HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
             _HwxFenuGetTransmitDescriptorCountOnQueueWb>,
     kTxRx},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxFenuTransmitDataOnQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxFenuTransmitDescriptorOnQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxFenuTransmitDataOnQueueAndConfirm>,
     kTxRx},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
             _HwxFenuTransmitDataAndDescriptorOnQueue>,
     kTxRx},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
             _HwxFenuTransmitDataAndDescOnQueueAndConfirm>,
     kTxRx},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxFenuReceiveDataOnQueue>, kTxRx},
    {HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxFenuReceiveDataAndDescriptorOnQueue>,
     kTxRx},
};

// The facts of each init flag.
struct FlagFact {
  // A mask, matched when at least one of its bits is set in the caller's flags, not when all are.
  UINT32 Flags;
  UINT32 Fact;
};
// Entries add up instead of excluding each other. Flag 0x20000000 matches both the first entry and
// the shadow RAM one and gives 0x3, while 0x10000000 matches the first alone and gives 0x1. With
// none of the top four bits set no entry matches, and only the rows for every adapter can apply.
constexpr FlagFact kFlagFacts[] = {
    {0xF0000000, kAdminQueueFact},
    {HWX_INIT_FLAG_EEPROM, kShadowRamFact},
    {HWX_INIT_FLAG_FLASH, kFlashFact},
    {HWX_INIT_FLAG_TXRX, kTxRxFact},
};

// The facts of each flash mode (any mode not listed is neither blank nor
// lets the direct path or the modules in).
struct ModeFact {
  HWX_FLASH_MODE Mode;
  // The complete set for the mode: it replaces the starting value in FillFacts, so each entry has
  // to state blank or not blank itself.
  UINT32 Facts;
};
// In numbers, protected mode gives 0xA0, unprotected 0xE0 and blank 0x50. A new mode that needs
// direct access or modules must be added here, otherwise it gets 0x20 alone.
constexpr ModeFact kModeFacts[] = {
    {HWX_PROTECTED_FLASH_MODE, kNotBlankFact | kModulesFact},
    {HWX_UNPROTECTED_FLASH_MODE, kNotBlankFact | kSpiFact | kModulesFact},
    {HWX_BLANK_FLASH_MODE, kBlankFact | kSpiFact},
};

// Turns the adapter's present state and the caller's init flags into the bit set that the row
// conditions are tested against. It changes nothing in the adapter itself.
UINT32 FillFacts(HWX_ADAPTER_STRUCTURE* adapter, UINT32 flags) {
  // The result for a mode without an entry: the shadow RAM is then written by the ordinary
  // functions, with no direct flash access and no modules.
  UINT32 facts = kNotBlankFact;
  // Asked anew on each run and not kept, so the second fill can arrive at other facts than the
  // first with the same flags.
  const HWX_FLASH_MODE mode = hwxdev::HwxGetFlashProgrammingMode(adapter);
  // This loop assigns rather than adds, so it must run before the flag and mapping steps below;
  // placed after them, it would drop the bits they had set.
  for (const ModeFact& entry : kModeFacts)
    if (entry.Mode == mode) facts = entry.Facts;
  for (const FlagFact& entry : kFlagFacts)
    if (flags & entry.Flags) facts |= entry.Fact;
  // The address is looked at only now, so a flash mapped after this run keeps its earlier read
  // functions until the table is filled again.
  if (adapter->FlashInfo.MappedFlashAddress != nullptr) facts |= kMappedFlashFact;
  return facts;
}

}  // namespace

// Despite its name, Mode carries the init flags; the flash mode is read from the adapter inside
// FillFacts. Adapter must not be null, as it is dereferenced here without a check.
void _HwxFenuFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  // The facts are worked out as an argument, before any row is applied, so slots written during
  // this run cannot alter the conditions of later rows.
  _HwxApplyFillRowsOverDefaults(Adapter->NdiFunctions, kRows, Adapter->HwxMacType,
                                FillFacts(Adapter, Mode));
}
