// The 10G family's dispatch-table filler, checked as data: every row names
// a slot, what the filler writes there (a function, or an operation the family
// does not have yet, whose slot must stay empty) and when; every case lists
// which of those conditions hold for it, so that nothing here restates the
// filler's own tests of the device. Rows are in the order of writing, so the
// last row whose condition holds decides a slot.
// When an operation is built, its PENDING row becomes a FILLED row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "device_i.h"
#include "device_priv_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwx.h"
#include "hwxflash.h"
#include "hwxphyflash.h"
#include "linux/library/linuxlibraryos_i.h"
#include "module3/merx_bypass.h"
#include "module3/merx_eeprom.h"
#include "module3/merx_fifo.h"
#include "module3/merx_filters.h"
#include "module3/merx_flash.h"
#include "module3/merx_i.h"
#include "module3/merx_link_i.h"
#include "module3/merx_loopback_i.h"
#include "module3/merx_offload.h"
#include "module3/merx_offload_caps.h"
#include "module3/merx_rxfilter.h"
#include "module3/merx_security.h"
#include "module3/merx_services.h"
#include "module3/merx_stats.h"
#include "module3/merx_t315.h"
#include "module3/merx_timesync.h"
#include "module3/merx_txrx.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

constexpr size_t kSlotCount = 353;
static_assert(sizeof(Table) == kSlotCount * sizeof(void*));
// The operations the family fills across all its devices and modes, and the
// two it sets empty on purpose.
constexpr size_t kFamilyOperations = 253 + 2;

// When a row applies: a flag of the cases that take the row (kAlways: every
// case).
enum When : UINT32 {
  kAlways = 0,
  kConfigSpace = 1u << 0,  // init flags ask for configuration space, T314 and later
  kIoPorts = 1u << 1,      // init flags ask for the I/O BAR
  kOnlyT311 = 1u << 2,
  kNotT311 = 1u << 3,
  kUpToT312 = 1u << 4,
  kAboveT312 = 1u << 5,
  kAboveT314 = 1u << 6,
  kAboveT311 = 1u << 7,
  kOnlyT314 = 1u << 8,
  kT314OrT315 = 1u << 9,
  kT311Rev0 = 1u << 10,
  kSerialLines = 1u << 11,    // driverless, no user-space mapping, up to T314, no OS-driver channel
  kInternal1GPhy = 1u << 12,  // T315EM_a with the internal 1G copper PHY
  kPhyFlash = 1u << 13,       // external PHY with its firmware in flash
  kPhyEeprom = 1u << 14,      // external PHY with its firmware in an EEPROM
  kPhyEepromX = 1u << 15,     // the T315EM_x one of those
  kPhyEepromA = 1u << 16,     // the T315EM_a one of those
  kBypassFunction0 = 1u << 17,  // a bypass board's PCI function 0
  // The four virtual-function IDs that initialise as physical functions.
  kVirtualFunction = 1u << 18,
  kSystemOnChip = 1u << 19,  // T315EM_x and T315EM_a
};

// The rows each generation of the family takes, as the slot table groups
// them: T311 and T312 the rows up to T312, every later generation (and a
// virtual function) those above it, and so on.
constexpr UINT32 kT311Rows = kOnlyT311 | kUpToT312;
constexpr UINT32 kT312Rows = kNotT311 | kUpToT312 | kAboveT311;
constexpr UINT32 kT314Rows = kNotT311 | kAboveT312 | kAboveT311 | kOnlyT314 | kT314OrT315;
constexpr UINT32 kT315Rows = kNotT311 | kAboveT312 | kAboveT314 | kAboveT311 | kT314OrT315;
constexpr UINT32 kT315EmRows = kNotT311 | kAboveT312 | kAboveT314 | kAboveT311 | kSystemOnChip;
constexpr UINT32 kVfRows = kNotT311 | kAboveT312 | kAboveT314 | kAboveT311;

struct Row {
  size_t Offset;
  const char* Slot;
  const void* Function;  // NULL: the slot stays empty
  const char* Pending;   // the operation not built yet, or NULL
  When Condition;
};

template <typename Slot>
const void* Address(Slot function) {
  return reinterpret_cast<const void*>(function);
}

#define FILLED(slot, function, when)                                                          \
  Row {                                                                                       \
    offsetof(Table, HwxFunc##slot), #slot, Address<decltype(Table::HwxFunc##slot)>(function), \
        nullptr, when                                                                         \
  }
#define PENDING(slot, name, when) \
  Row { offsetof(Table, HwxFunc##slot), #slot, nullptr, name, when }
#define EMPTIED(slot) \
  Row { offsetof(Table, HwxFunc##slot), #slot, nullptr, nullptr, kAlways }

const std::vector<Row> kRows = {
    // Every physical function.
    FILLED(InitializeAdapterFunctions, _HwxMerxInitAdapterFunctions, kAlways),
    FILLED(InitializeAdapter, _HwxMerxInitializeAdapter, kAlways),
    FILLED(ReleaseAdapter, _HwxMerxReleaseAdapter, kAlways),
    FILLED(StartAdapter, _HwxMerxStartAdapter, kAlways),
    FILLED(StopAdapter, _HwxMerxStopAdapter, kAlways),
    FILLED(ResetAdapter, _HwxMerxResetAdapter, kAlways),
    FILLED(ResetPhy, _HwxMerxResetPhy, kAlways),
    FILLED(SetIoMode, _HwxMerxSetIoMode, kAlways),
    FILLED(ToggleAdapterLed, _HwxMerxToggleAdapterLed, kAlways),
    FILLED(BlinkAdapterLed, _HwxMerxBlinkAdapterLed, kAlways),
    FILLED(GetAdapterFamily, _HwxMerxGetAdapterFamily, kAlways),
    FILLED(GetRegisterSetAddress, _HwxMerxGetRegisterSetAddress, kAlways),
    FILLED(ReadMacRegister32, _HwxMerxReadMacRegister32, kAlways),
    FILLED(WriteMacRegister32, _HwxMerxWriteMacRegister32, kAlways),
    FILLED(SetStoreBadPacket, _HwxMerxSetStoreBadPacket, kAlways),
    FILLED(GetMsixMemorySize, _HwxMerxGetMsixMemorySize, kAlways),
    FILLED(ReadMsixMemory32, _HwxGenericReadMsixMemory32, kAlways),
    FILLED(WriteMsixMemory32, _HwxGenericWriteMsixMemory32, kAlways),
    FILLED(GetRegisterSetIoAddress, _HwxMerxGetRegisterSetIoAddress, kAlways),
    FILLED(GetPhyAddress, _HwxMerxGetPhyAddress, kAlways),
    FILLED(GetPhyId, _HwxMerxGetPhyId, kAlways),
    FILLED(ReadPhyRegister16, _HwxMerxReadPhyRegister16, kAlways),
    FILLED(WritePhyRegister16, _HwxMerxWritePhyRegister16, kAlways),
    FILLED(ReadPhyRegister16Ex, _HwxMerxReadPhyRegister16Ex, kAlways),
    FILLED(WritePhyRegister16Ex, _HwxMerxWritePhyRegister16Ex, kAlways),
    FILLED(GetPhyFirmwareVersion, _HwxMerxGetPhyFwVersion, kAlways),
    FILLED(ReadI2CEeprom8, _HwxMerxReadI2CEeprom8, kAlways),
    FILLED(WriteI2CEeprom8, _HwxMerxWriteI2CEeprom8, kAlways),
    FILLED(ReadI2CByte, _HwxMerxReadI2CByte, kAlways),
    FILLED(ReadI2CCombined, _HwxMerxReadI2CCombined, kAlways),
    FILLED(WriteI2CByte, _HwxMerxWriteI2CByte, kAlways),
    FILLED(WriteI2CCombined, _HwxMerxWriteI2CCombined, kAlways),
    FILLED(ReadAnalogReg8, _HwxMerxReadAnalogReg8Ex, kAlways),
    FILLED(WriteAnalogReg8, _HwxMerxWriteAnalogReg8Ex, kAlways),
    FILLED(SetPhyAddress, _HwxMerxSetPhyAddress, kAlways),
    FILLED(AllocateTransmitResources, _HwxMerxAllocateTransmitResources, kAlways),
    FILLED(AllocateTxBlastResources, _HwxMerxAllocateTxBlastResources, kAlways),
    FILLED(AllocateReceiveResources, _HwxMerxAllocateReceiveResources, kAlways),
    FILLED(FreeTransmitResources, _HwxMerxFreeTransmitResources, kAlways),
    FILLED(FreeReceiveResources, _HwxMerxFreeReceiveResources, kAlways),
    FILLED(ReleaseReceiveResourcesPerQueue, _HwxMerxFreeReceiveResourcesPerQueue, kAlways),
    FILLED(MoveAndSetupRxResourcesToQueue, _HwxMerxMoveAndSetupRxResourcesToQueue, kAlways),
    FILLED(DisableRxQueue, _HwxMerxDisableRxQueue, kAlways),
    FILLED(SetTransmitUnit, _HwxMerxSetTransmitUnit, kAlways),
    FILLED(SetReceiveUnit, _HwxMerxSetReceiveUnit, kAlways),
    FILLED(SetInterrupts, _HwxMerxSetInterrupts, kAlways),
    FILLED(TransmitDataOnQueue, _HwxMerxTransmitDataOnQueue, kAlways),
    FILLED(TransmitDataOnQueueAndConfirm, _HwxMerxTransmitDataOnQueueAndConfirm, kAlways),
    FILLED(TransmitDataAndDescOnQueueAndConfirm, _HwxMerxTransmitDataAndDescOnQueueAndConfirm,
           kAlways),
    FILLED(ReceiveDataOnQueue, _HwxMerxReceiveDataOnQueue, kAlways),
    FILLED(GetCurrentTxQueue, _HwxMerxGetCurrentTxQueue, kAlways),
    FILLED(GetCurrentRxQueue, _HwxMerxGetCurrentRxQueue, kAlways),
    FILLED(LoadPackets, _HwxMerxLoadPackets, kAlways),
    FILLED(GetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue, kAlways),
    FILLED(LoadBlastPacket, _HwxMerxLoadBlastPacket, kAlways),
    FILLED(TransmitPackets, _HwxMerxTransmitPackets, kAlways),
    FILLED(BlastTransmitPackets, _HwxMerxBlastTransmitPackets, kAlways),
    FILLED(SetRxDescriptorType, _HwxMerxSetRxDescriptorType, kAlways),
    FILLED(GetRxDescriptorType, _HwxMerxGetRxDescriptorType, kAlways),
    FILLED(SetTxDescriptorType, _HwxMerxSetTxDescriptorType, kAlways),
    FILLED(GetTxDescriptorType, _HwxMerxGetTxDescriptorType, kAlways),
    FILLED(CalculateMaxPacketSize, _HwxMerxCalculateMaxPacketSize, kAlways),
    FILLED(GetReceiveResourceCountOnQueue, _HwxMerxGetReceiveResourceCountOnQueue, kAlways),
    FILLED(GetRxResourceAllocation, _HwxMerxGetRxResourceAllocationAmount, kAlways),
    FILLED(GetTxResourceAllocation, _HwxMerxGetTxResourceAllocationAmount, kAlways),
    FILLED(GetTransmitDescriptorCountOnQueue, _HwxMerxGetTransmitDescriptorCountOnQueue, kAlways),
    FILLED(GetTxQueueCount, _HwxMerxGetTxQueueCount, kAlways),
    FILLED(GetRxQueueCount, _HwxMerxGetRxQueueCount, kAlways),
    FILLED(SetCurrentTxQueue, _HwxMerxSetCurrentTxQueue, kAlways),
    FILLED(SetCurrentRxQueue, _HwxMerxSetCurrentRxQueue, kAlways),
    FILLED(IsQueueEnabled, _HwxMerxIsQueueEnabled, kAlways),
    FILLED(SetResourceCalculationMethod, _HwxMerxSetResourceCalculationMethod, kAlways),
    FILLED(GetSupportedResourceMethods, _HwxMerxGetSupportedResourceMethods, kAlways),
    FILLED(SetRarEntry, _HwxMerxSetRarEntry, kAlways),
    FILLED(GetRarEntry, _HwxMerxGetRarEntry, kAlways),
    FILLED(ResetLink, _HwxMerxResetLink, kAlways),
    FILLED(GetLinkCapabilities, _HwxMerxGetLinkCapabilities, kAlways),
    FILLED(GetLinkState, _HwxMerxGetLinkState, kAlways),
    FILLED(GetLinkSettings, _HwxMerxGetLinkSettings, kAlways),
    FILLED(HasLinkChanged, _HwxMerxHasLinkChanged, kAlways),
    FILLED(GetFlowControlPauseTime, _HwxMerxGetFlowControlPauseTime, kAlways),
    FILLED(SetFlowControlPauseTime, _HwxMerxSetFlowControlPauseTime, kAlways),
    FILLED(ReadAdapterMacAddress, _HwxMerxReadAdapterMacAddress, kAlways),
    FILLED(GetEepromSize, _HwxMerxGetEepromSize, kAlways),
    FILLED(ReadEeprom16, _HwxMerxReadEeprom16, kAlways),
    FILLED(ReadEepromBuffer16, _HwxMerxReadEepromBuffer16, kAlways),
    FILLED(WriteEeprom16, _HwxMerxWriteEeprom16, kAlways),
    FILLED(WriteEepromBuffer16, _HwxMerxWriteEepromBuffer16, kAlways),
    FILLED(UpdateEepromChecksum, _HwxMerxUpdateEepromChecksum, kAlways),
    FILLED(CalculateEepromChecksum, _HwxMerxCalculateEepromChecksum, kAlways),
    FILLED(ValidateEepromChecksum, _HwxMerxValidateEepromChecksum, kAlways),
    FILLED(WriteEepromImage, _HwxMerxWriteEepromImage, kAlways),
    FILLED(WriteSharedEepromImage, _HwxMerxWriteSharedEepromImage, kAlways),
    FILLED(VerifyNvm, HwxGenericVerifyNvm, kAlways),
    FILLED(VerifyNvmModule, _HwxGenericVerifyNvmModule, kAlways),
    FILLED(WriteEepromImageKeepConfig, HwxMerxWriteEepromImageKeepConfig, kAlways),
    FILLED(WriteEepromImageToBuffer, _HwxMerxWriteEepromImageToBuffer, kAlways),
    FILLED(ManuallyDetectEeprom, _HwxMerxManuallyDetectEeprom, kAlways),
    FILLED(CalculateEepromSizeWord, _HwxMerxCalculateEepromSizeWord, kAlways),
    FILLED(GetEepromFlashSize, _HwxIMerxGetEepromFlashSize, kAlways),
    FILLED(ReadMacAddressFromEepromByIndex, _HwxIMerxReadMacAddressByIndex, kAlways),
    FILLED(ReadPartNumber, _HwxMerxReadPartNumber, kAlways),
    FILLED(ReadPartNumberString, _HwxMerxReadPartNumberString, kAlways),
    FILLED(ReadReltagId, _HwxMerxReadReltagId, kAlways),
    FILLED(WriteReltagId, _HwxMerxWriteReltagId, kAlways),
    FILLED(GetFlashAddress, _HwxMerxGetFlashAddress, kAlways),
    FILLED(GetFlashSize, _HwxMerxGetFlashSize, kAlways),
    FILLED(GetFlashChipId, _HwxMerxGetFlashChipId, kAlways),
    FILLED(FlashWriteEnable, _HwxMerxEnableFlashWrites, kAlways),
    FILLED(FlashWriteDisable, _HwxMerxDisableFlashWrites, kAlways),
    FILLED(WriteFlashStatusRegister, _HwxMerxSerialFlashWriteStatusRegister, kAlways),
    FILLED(EraseFlashImage, _HwxMerxSerialEraseFlashImage, kAlways),
    FILLED(WriteFlashImageEx, HwxGenericWriteFlashImageEx, kAlways),
    FILLED(EraseFlashRegion, _HwxMerxSerialEraseFlashRegion, kAlways),
    FILLED(WriteFlashImage, HwxGenericWriteFlashImage, kAlways),
    FILLED(WriteFlashRegion, HwxGenericWriteFlashRegion, kAlways),
    FILLED(GetFlashInfoStructure, _HwxMerxGetFlashInfoStructure, kAlways),
    FILLED(VerifyFlash, _HwxVerifyFlash, kAlways),
    FILLED(UpdateTxRxStatistics, _HwxMerxUpdateTxRxStatistics, kAlways),
    FILLED(ClearAdapterStatistics, _HwxMerxClearAdapterStatistics, kAlways),
    FILLED(GetHwStatFailures, _HwxMerxGetHwStatFailures, kAlways),
    FILLED(GetLanPort, _HwxMerxGetLanPort, kAlways),
    FILLED(GetMediaType, _HwxMerxGetMediaType, kAlways),
    FILLED(GetSfpType, _HwxMerxGetSfpType, kAlways),
    FILLED(GetSupportedPhysicalLayerType, _HwxMerxGetSupportedPhysicalLayerType, kAlways),
    FILLED(GetRxControlStructure, _HwxMerxGetRxControlStructure, kAlways),
    FILLED(GetRxControlStructureForQueue, _HwxMerxGetRxControlStructureForQueue, kAlways),
    FILLED(GetTxControlStructure, _HwxMerxGetTxControlStructure, kAlways),
    FILLED(GetTxControlStructureForQueue, _HwxMerxGetTxControlStructureForQueue, kAlways),
    FILLED(TransmitDataAndDescriptorOnQueue, _HwxMerxTransmitDataAndDescriptorOnQueue, kAlways),
    FILLED(TransmitDescriptorOnQueue, _HwxMerxTransmitDescriptorOnQueue, kAlways),
    FILLED(ReceiveDataAndDescriptorOnQueue, _HwxMerxReceiveDataAndDescriptorOnQueue, kAlways),
    FILLED(SetPromiscuousMode, _HwxMerxSetPromiscuousMode, kAlways),
    FILLED(SetMacAddress, _HwxMerxSetMacAddress, kAlways),
    FILLED(GetFifoSize, _HwxMerxGetFifoSize, kAlways),
    FILLED(StartInterruptThrottleTimer, _HwxMerxStartInterruptThrottleTimer, kAlways),
    FILLED(GetRssHwSpecs, _HwxMerxGetRssHwSpecs, kAlways),
    FILLED(ConfigureRssForTest, _HwxMerxSetupRss, kAlways),
    FILLED(GetQueueFromRDTable, _HwxMerxGetQueueFromRDTable, kAlways),
    FILLED(GetFifoRange, _HwxMerxGetFifoRange, kAlways),
    FILLED(GetMsiXCapabilities, _HwxGenericGetMsiXCapabilities, kAlways),
    FILLED(GetMsiCapabilities, _HwxGenericGetMsiCapabilities, kAlways),
    FILLED(SetOffloadMode, _HwxMerxSetOffloadMode, kAlways),
    FILLED(InitializeOffloadCapabilities, _HwxMerxInitializeOffloadCapabilities, kAlways),
    FILLED(IsVlanIdEnabled, _HwxMerxIsVlanIdEnabled, kAlways),
    FILLED(SetupVlanFiltering, _HwxMerxSetupVlanFiltering, kAlways),
    FILLED(SetHwMacAddressPacketClassification, _HwxMerxSetHwMacAddressPacketClassification,
           kAlways),
    FILLED(GetAdapterMsiXInterruptMask, _HwxMerxGetAdapterMsiXInterruptMask, kAlways),
    FILLED(GetNumberOfRarEntries, _HwxMerxGetNumberOfRarEntries, kAlways),
    FILLED(GetNoOfQpartPoolsSupported, _HwxMerxGetNoOfQpartPoolsSupported, kAlways),
    FILLED(IsRscCapable, _HwxMerxIsRscCapable, kAlways),
    FILLED(EnableEth2FilterRx, _HwxMerxEnableEth2FilterRx, kAlways),
    FILLED(GetFilterCount, _HwxMerxGetFilterCount, kAlways),
    FILLED(EvaluateManageabilityCrcs, _HwxMerxEvaluateEepromManageabilityCrcs, kAlways),
    FILLED(GetAsfEepromSupport, _HwxMerxGetAsfEepromSupport, kAlways),
    FILLED(UpdatePacketContextInfo, _HwxMerxUpdatePacketContextInfo, kAlways),
    FILLED(GetDescriptorCacheSize, _HwxMerxGetDescriptorCacheSize, kAlways),
    FILLED(GetDescriptorCacheRange, _HwxMerxGetDescriptorCacheRange, kAlways),
    FILLED(CheckMacAdrForQueue, _HwxMerxCheckMacAdrForQueue, kAlways),
    FILLED(GetSupportedLinkModes, _HwxMerxGetSupportedLinkMode, kAlways),
    FILLED(ReadMacAddressFromEeprom, _HwxMerxReadMacAddressFromEeprom, kAlways),
    FILLED(WriteMacAddressToEeprom, _HwxMerxWriteMacAddressToEeprom, kAlways),
    FILLED(GetEepromVersion, _HwxMerxGetEepromVersion, kAlways),
    FILLED(IsEepromWordPointer, _HwxMerxIsEepromWordPointer, kAlways),
    EMPTIED(GetFlashChipIdString),
    EMPTIED(GetFlashWritePercentage),
    // Registers by the init flags' access bits.
    FILLED(ReadMacRegister32, _HwxGenericReadMacRegister32Pci, kConfigSpace),
    FILLED(WriteMacRegister32, _HwxGenericWriteMacRegister32Pci, kConfigSpace),
    FILLED(IsPciCsrSupported, _HwxMerxIsPciCsrSupported, kConfigSpace),
    FILLED(ReadMacRegister32, _HwxMerxReadMacRegisterIo32, kIoPorts),
    FILLED(WriteMacRegister32, _HwxMerxWriteMacRegisterIo32, kIoPorts),
    // T311 against every later generation.
    FILLED(EnableTxRoundRobinQueue, _HwxMerxT311EnableRoundRobinTxQueue, kOnlyT311),
    FILLED(EnableTxRoundRobinQueue, _HwxMerxT312EnableRoundRobinTxQueue, kNotT311),
    FILLED(GetAdapterStatistics, _HwxMerxT311GetAdapterStatistics, kOnlyT311),
    FILLED(GetAdapterStatistics, _HwxMerxGetAdapterStatistics, kNotT311),
    FILLED(ReadFifo32, _HwxMerxT311ReadFifo32, kOnlyT311),
    FILLED(ReadFifo32, _HwxMerxT312ReadFifo32, kNotT311),
    FILLED(WriteFifo32, _HwxMerxT311WriteFifo32, kOnlyT311),
    FILLED(WriteFifo32, _HwxMerxT312WriteFifo32, kNotT311),
    FILLED(SetHwDceArbiterConfiguration, _HwxMerxT311SetHwDcbArbiterConfiguration, kOnlyT311),
    FILLED(SetHwDceArbiterConfiguration, _HwxMerxT312SetHwDcbArbiterConfiguration, kNotT311),
    FILLED(ReadDescriptorCache32, _HwxT311ReadDescriptorCache32, kOnlyT311),
    FILLED(ReadDescriptorCache32, _HwxT312ReadDescriptorCache32, kNotT311),
    FILLED(GetUltData, _HwxMerxGetUltData, kOnlyT311),
    FILLED(GetUltData, _HwxMerxT312GetUltData, kNotT311),
    FILLED(ReadThermalData, _HwxMerxReadThermalData, kNotT311),
    // T311 and T312.
    FILLED(UpdateEepromSizeWord, _HwxMerxUpdateEepromSizeWord, kUpToT312),
    FILLED(VerifyEepromSizeWord, _HwxMerxVerifyEepromSizeWord, kUpToT312),
    FILLED(SetLineLoopback, _HwxMerxSetLineLoopback, kUpToT312),
    FILLED(GetLinkMode, _HwxMerxGetLinkMode, kUpToT312),
    FILLED(SetLinkMode, _HwxMerxSetLinkMode, kUpToT312),
    // The flash words: memory window or bit-banged serial lines.
    FILLED(ReadFlash32, HwxMemReadFlash32, kUpToT312),
    FILLED(ReadFlash32, HwxMemReadFlash32WithSemaphore, kAboveT312),
    FILLED(ReadFlash32, HwxSerialReadFlash32, kSerialLines),
    FILLED(ReadFlash16, HwxMemReadFlash16, kUpToT312),
    FILLED(ReadFlash16, HwxMemReadFlash16WithSemaphore, kAboveT312),
    FILLED(ReadFlash16, HwxSerialReadFlash16, kSerialLines),
    FILLED(ReadFlash8, HwxMemReadFlash8, kUpToT312),
    FILLED(ReadFlash8, HwxMemReadFlash8WithSemaphore, kAboveT312),
    FILLED(ReadFlash8, HwxSerialReadFlash8, kSerialLines),
    FILLED(WriteFlash32, HwxMemWriteFlash32, kUpToT312),
    FILLED(WriteFlash32, HwxMemWriteFlash32WithSemaphore, kAboveT312),
    FILLED(WriteFlash32, HwxSerialWriteFlash32, kSerialLines),
    FILLED(WriteFlash16, HwxMemWriteFlash16, kUpToT312),
    FILLED(WriteFlash16, HwxMemWriteFlash16WithSemaphore, kAboveT312),
    FILLED(WriteFlash16, HwxSerialWriteFlash16, kSerialLines),
    FILLED(WriteFlash8, HwxMemWriteFlash8, kUpToT312),
    FILLED(WriteFlash8, HwxMemWriteFlash8WithSemaphore, kAboveT312),
    FILLED(WriteFlash8, HwxSerialWriteFlash8, kSerialLines),
    FILLED(ReadFlashImage, HwxMemReadFlashImageWithSemaphore, kAboveT312),
    // T314.
    FILLED(GetFirmwareStatus, _HwxT315GetFirmwareStatus, kOnlyT314),
    FILLED(WriteSharedFlashImageEx, _HwxT314WriteSharedFlashImageEx, kOnlyT314),
    FILLED(GetFirmwareVersion, _HwxMerxGetFirmwareVersion, kOnlyT314),
    FILLED(IsFlashModuleSupported, _HwxT314IsFlashModuleSupported, kOnlyT314),
    FILLED(GetFlashModuleSize, _HwxT314GetFlashModuleSize, kOnlyT314),
    FILLED(GetFlashModuleSizeFromBuffer, _HwxT314GetFlashModuleSizeFromBuffer, kOnlyT314),
    FILLED(GetModuleFromComboImage, _HwxT314GetModuleFromComboImage, kOnlyT314),
    FILLED(ReadFlashModule, _HwxT314ReadFlashModule, kOnlyT314),
    FILLED(UpdateFlashModule, _HwxT314UpdateFlashModule, kOnlyT314),
    FILLED(GetFlashVerifyStartOffset, _HwxT314GetFlashVerifyStartOffset, kOnlyT314),
    FILLED(GetFlashModulePointerOffset, _HwxT314GetFlashModulePointer, kOnlyT314),
    FILLED(EraseFlashRegion, _HwxMerxRegisterSetEraseFlashRegion, kOnlyT314),
    FILLED(EraseFlashImage, _HwxMerxRegisterSetEraseFlashImage, kOnlyT314),
    // T314 and later.
    FILLED(AcquireFlashOwnership, _HwxT314AcquireFlashOwnership, kAboveT312),
    FILLED(ReleaseFlashOwnership, _HwxT314ReleaseFlashOwnership, kAboveT312),
    // T315 and its system-on-chip variants.
    FILLED(WriteSharedFlashImageEx, HwxGenericWriteFlashImageEx, kAboveT314),
    FILLED(GetFlashProgrammingMode, _HwxT315GetFlashProgrammingMode, kAboveT314),
    FILLED(GetFirmwareVersion, _HwxT315GetFirmwareVersion, kAboveT314),
    FILLED(GetFirmwareStatus, _HwxT315GetFirmwareStatus, kAboveT314),
    FILLED(GetModuleFromComboImage, _HwxT315GetModuleFromComboImage, kAboveT314),
    FILLED(ConfigureVxlanUdpPort, _HwxT315ConfigureVxlanUdpPort, kAboveT314),
    // T312 and later.
    FILLED(EnableVirtualDevices, _HwxMerxEnableVirtualDevices, kAboveT311),
    FILLED(ScanForEnabledVirtualDevices, _HwxMerxScanForEnabledVirtualDevices, kAboveT311),
    FILLED(SendVirtualMail, _HwxMerxSendPhysicalFunctionMail, kAboveT311),
    FILLED(RcvVirtualMail, _HwxMerxRcvPhysicalFunctionMail, kAboveT311),
    FILLED(GetNumOfSupportedVfs, _HwxMerxGetNumOfSupportedVfs, kAboveT311),
    FILLED(GetUsedSaCount, _HwxMerxGetUsedSaCount, kAboveT311),
    FILLED(GetIpSecMaxSaCount, _HwxMerxGetIpSecMaxSaCount, kAboveT311),
    FILLED(CheckValidTimeStamp, _HwxMerxCheckValidTimeStamp, kAboveT311),
    FILLED(EnableRxFcoeFiltering, _HwxMerxEnableRxFcoeFiltering, kAboveT311),
    FILLED(SetLegacyRxFcoeFiltering, _HwxMerxSetLegacyRxFcoeFiltering, kAboveT311),
    FILLED(TimesyncGetSystemTime, _HwxMerxTimesyncGetSystemTime, kAboveT311),
    FILLED(TimesyncGetTxPacketTimestamp, _HwxMerxTimesyncGetTxPacketTimestamp, kAboveT311),
    FILLED(TimesyncGetRxPacketTimestamp, _HwxMerxTimesyncGetRxPacketTimestamp, kAboveT311),
    FILLED(TimesyncClearTxPacketTimestamp, _HwxMerxTimesyncClearTxPacketTimestamp, kAboveT311),
    FILLED(TimesyncClearRxPacketTimestamp, _HwxMerxTimesyncClearRxPacketTimestamp, kAboveT311),
    FILLED(TimesyncGetRxSequenceId, _HwxMerxTimesyncGetRxTimestampSequenceId, kAboveT311),
    FILLED(TimesyncWriteTimeAdjustment, _HwxMerxTimesyncWriteTimeAdjustment, kAboveT311),
    FILLED(TimesyncAdjustForClockRateError, _HwxMerxTimesyncAdjustForClockRateError, kAboveT311),
    FILLED(SetWakeUpFilters, _HwxMerxSetWakeUpFilters, kAboveT311),
    FILLED(ClearWakeUpStatus, _HwxMerxClearWakeUpStatus, kAboveT311),
    FILLED(GetWakeUpStatus, _HwxMerxGetWakeUpStatus, kAboveT311),
    FILLED(GetCtsSiaHeaderInfo, _HwxMerxGetCtsSiaHeaderInfo, kAboveT311),
    FILLED(EnableDoubleVlanTag, _HwxMerxEnableDoubleVlanTag, kAboveT311),
    FILLED(UpdateSiaHeaderInfo, _HwxMerxUpdateSiaHeaderInfo, kAboveT311),
    FILLED(CheckIfPhyResetIsBlocked, _HwxMerxCheckIfPhyResetIsBlocked, kAboveT311),
    // T311 revision 0.
    FILLED(GetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue, kT311Rev0),
    FILLED(TransmitDataOnQueueAndConfirm, _HwxMerxT311Rev0TransmitDataOnQueueAndConfirm, kT311Rev0),
    FILLED(LoadPackets, _HwxMerxT311Rev0LoadPackets, kT311Rev0),
    FILLED(TransmitPackets, _HwxMerxT311Rev0TransmitPackets, kT311Rev0),
    FILLED(GetReceiveResourceCountOnQueue, _HwxMerxT311Rev0GetReceiveResourceCountOnQueue,
           kT311Rev0),
    FILLED(TransmitDataAndDescriptorOnQueue, _HwxMerxT311Rev0TransmitDataAndDescriptorOnQueue,
           kT311Rev0),
    FILLED(ReceiveDataAndDescriptorOnQueue, _HwxMerxT311Rev0ReceiveDataAndDescriptorOnQueue,
           kT311Rev0),
    FILLED(SetHwMacAddressPacketClassification, _HwxMerxT311Rev0SetHwMacAddressPacketClassification,
           kT311Rev0),
    FILLED(GetTransmitDescriptorCountOnQueue, _HwxMerxT311Rev0GetTransmitDescriptorCountOnQueue,
           kT311Rev0),
    FILLED(GetAdapterStatistics, _HwxMerxGetAdapterStatistics, kT311Rev0),
    // T314 and T315.
    FILLED(CheckOverheating, _HwxMerxCheckOverheating, kT314OrT315),
    FILLED(ReloadPhyImage, _HwxT314ReloadPhyImage, kT314OrT315),
    // By device ID.
    FILLED(CheckOverheating, _HwxMerxCheckOverheating, kInternal1GPhy),
    FILLED(WritePhyFlash8, _HwxAquantiaWritePhyFlash8, kPhyFlash),
    FILLED(WritePhyFlash16, _HwxWritePhyFlash16, kPhyFlash),
    FILLED(WritePhyFlash32, _HwxWritePhyFlash32, kPhyFlash),
    FILLED(WritePhyFlashImage, _HwxAquantiaWritePhyFlashImage, kPhyFlash),
    FILLED(ReadPhyFlash8, _HwxAquantiaReadPhyFlash8, kPhyFlash),
    FILLED(ReadPhyFlash16, _HwxReadPhyFlash16, kPhyFlash),
    FILLED(ReadPhyFlash32, _HwxReadPhyFlash32, kPhyFlash),
    FILLED(ReadPhyFlashImage, _HwxAquantiaReadPhyFlashImage, kPhyFlash),
    FILLED(ErasePhyFlash, _HwxAquantiaErasePhyFlash, kPhyFlash),
    FILLED(DetectPhyFlash, _HwxAquantiaDetectPhyFlash, kPhyFlash),
    FILLED(AcquirePhyFlashOwnership, _HwxAquantiaPreparePhyFlash, kPhyFlash),
    FILLED(ReleasePhyFlashOwnership, _HwxAquantiaReleasePhyFlash, kPhyFlash),
    FILLED(GetPhyFirmwareVersion, _HwxAquantiaGetExternalPhyFirmwareVersion, kPhyFlash),
    FILLED(CheckOverheating, _HwxT315EmTCheckOverheating, kPhyFlash),
    FILLED(WritePhyEeprom8, _HwxCortinaWritePhyEeprom8, kPhyEeprom),
    FILLED(WritePhyEepromImage, _HwxCortinaWritePhyEepromImage, kPhyEeprom),
    FILLED(ReadPhyEeprom8, _HwxCortinaReadPhyEeprom8, kPhyEeprom),
    FILLED(ReadPhyEepromImage, _HwxCortinaReadPhyEepromImage, kPhyEeprom),
    FILLED(ErasePhyEeprom, _HwxCortinaErasePhyEeprom, kPhyEeprom),
    FILLED(DetectPhyEeprom, _HwxCortinaDetectI2CPhyEeprom, kPhyEeprom),
    FILLED(GetPhyFirmwareVersion, _HwxCortinaGetPhyFirmwareVersion, kPhyEeprom),
    FILLED(AcquirePhyFlashOwnership, _HwxMerxAcquirePhyFlashOwnership, kPhyEeprom),
    FILLED(ReleasePhyFlashOwnership, _HwxMerxReleasePhyFlashOwnership, kPhyEeprom),
    FILLED(ReadPhyRegister16, _HwxCortinaReadI2CPhyRegister16, kPhyEepromX),
    FILLED(WritePhyRegister16, _HwxCortinaWriteI2CPhyRegister16, kPhyEepromX),
    FILLED(GetPhyAddress, _HwxCortinaGetI2CPhyAddress, kPhyEepromX),
    FILLED(ReadPhyRegister16, _HwxCortinaReadMdioPhyRegister16, kPhyEepromA),
    FILLED(WritePhyRegister16, _HwxCortinaWriteMdioPhyRegister16, kPhyEepromA),
    FILLED(DetectPhyEeprom, _HwxCortinaDetectMdioPhyEeprom, kPhyEepromA),
    FILLED(SetBypassMode, _HwxMerxSetBypassMode, kBypassFunction0),
    FILLED(SetBypassWatchdogTimer, _HwxMerxSetBypassWatchdogTimer, kBypassFunction0),
    FILLED(EnableBypassWatchdogTimer, _HwxMerxEnableBypassWatchdogTimer, kBypassFunction0),
    FILLED(GetBypassMode, _HwxMerxGetBypassMode, kBypassFunction0),
    FILLED(GetBypassWatchdogSettings, _HwxMerxGetBypassWatchdogSettings, kBypassFunction0),
    FILLED(ClearBypassLog, _HwxMerxClearBypassLog, kBypassFunction0),
    FILLED(ResetAdapter, _HwxMerxVfResetAdapter, kVirtualFunction),
    // The system-on-chip variants.
    FILLED(ReadSideBandOcfxRegister32, _HwxMerxReadSBOcfxRegister32, kSystemOnChip),
    FILLED(WriteSideBandOcfxRegister32, _HwxMerxWriteSBOcfxRegister32, kSystemOnChip),
};

#undef FILLED
#undef PENDING
#undef EMPTIED

// ---------------------------------------------------------------------------
// The cases: a MAC type, a device ID with its role, revision, PCI function,
// init flags and the platform's abilities.

enum class Role { kNone, kInternal1GPhy, kPhyFlash, kPhyEeprom, kBypass, kVirtualFunction };

struct Platform {
  bool Driverless;
  bool CanMap;
  INT32 DriverDescriptor;
};
// The update tool's situation: driverless, the window mapped, no OS driver.
constexpr Platform kMapped = {true, true, -1};
constexpr Platform kSerial = {true, false, -1};

constexpr UINT32 kToolFlags = 0x60000000;
constexpr UINT32 kConfigSpaceFlags = kToolFlags | MERX_INIT_FLAG_PCI_CSR;
constexpr UINT32 kIoFlags = kToolFlags | MERX_INIT_FLAG_IO_PORTS;

constexpr HWX_MAC_TYPE kT311 = HWX_MAC_TYPE_MERX_T311;
constexpr HWX_MAC_TYPE kT312 = HWX_MAC_TYPE_MERX_T312;
constexpr HWX_MAC_TYPE kT314 = HWX_MAC_TYPE_MERX_T314;
constexpr HWX_MAC_TYPE kT315 = HWX_MAC_TYPE_MERX_T315;
constexpr HWX_MAC_TYPE kT315x = HWX_MAC_TYPE_MERX_T315EM_X;
constexpr HWX_MAC_TYPE kT315a = HWX_MAC_TYPE_MERX_T315EM_A;
constexpr HWX_MAC_TYPE kVf = HWX_MAC_TYPE_MERX_VF;

struct Case {
  const char* Name;
  HWX_MAC_TYPE Type;
  UINT16 Device;
  Role DeviceRole;
  UINT8 Revision;
  UINT8 Function;
  UINT32 Mode;
  Platform Abilities;
  UINT32 Rows;  // the rows of the slot table that hold for the case
};

const Case kCases[] = {
    {"Card", kT312, 0x7312, Role::kNone, 1, 0, kToolFlags, kMapped, kT312Rows},
    {"T311Revision0", kT311, 0x7301, Role::kNone, 0, 0, kToolFlags, kMapped, kT311Rows | kT311Rev0},
    {"T311Revision1", kT311, 0x7301, Role::kNone, 1, 0, kToolFlags, kMapped, kT311Rows},
    {"T314", kT314, 0x7340, Role::kNone, 1, 0, kToolFlags, kMapped, kT314Rows},
    {"T315", kT315, 0x7350, Role::kNone, 1, 0, kToolFlags, kMapped, kT315Rows},
    {"T315EMx", kT315x, 0x7360, Role::kNone, 1, 0, kToolFlags, kMapped, kT315EmRows},
    {"T315EMa", kT315a, 0x7370, Role::kNone, 1, 0, kToolFlags, kMapped, kT315EmRows},
    {"T315EMaInternal1GPhy", kT315a, 0x7379, Role::kInternal1GPhy, 1, 0, kToolFlags, kMapped,
     kT315EmRows | kInternal1GPhy},
    {"T315EMaInternal1GPhy2", kT315a, 0x737A, Role::kInternal1GPhy, 1, 0, kToolFlags, kMapped,
     kT315EmRows | kInternal1GPhy},
    {"T315EMxPhyFlash", kT315x, 0x7364, Role::kPhyFlash, 1, 0, kToolFlags, kMapped,
     kT315EmRows | kPhyFlash},
    {"T315EMaPhyFlash", kT315a, 0x7375, Role::kPhyFlash, 1, 0, kToolFlags, kMapped,
     kT315EmRows | kPhyFlash},
    {"T315EMxPhyEeprom", kT315x, 0x7363, Role::kPhyEeprom, 1, 0, kToolFlags, kMapped,
     kT315EmRows | kPhyEeprom | kPhyEepromX},
    {"T315EMaPhyEeprom", kT315a, 0x7378, Role::kPhyEeprom, 1, 0, kToolFlags, kMapped,
     kT315EmRows | kPhyEeprom | kPhyEepromA},
    // Register access modes: a T312 has no configuration-space path and keeps
    // the memory routines.
    {"T312ConfigSpace", kT312, 0x7312, Role::kNone, 1, 0, kConfigSpaceFlags, kMapped, kT312Rows},
    {"T312IoPorts", kT312, 0x7312, Role::kNone, 1, 0, kIoFlags, kMapped, kT312Rows | kIoPorts},
    {"T314ConfigSpace", kT314, 0x7340, Role::kNone, 1, 0, kConfigSpaceFlags, kMapped,
     kT314Rows | kConfigSpace},
    {"T314IoPorts", kT314, 0x7340, Role::kNone, 1, 0, kIoFlags, kMapped, kT314Rows | kIoPorts},
    {"T312BypassFunction0", kT312, 0x731B, Role::kBypass, 1, 0, kToolFlags, kMapped,
     kT312Rows | kBypassFunction0},
    {"T312BypassFunction1", kT312, 0x731B, Role::kBypass, 1, 1, kToolFlags, kMapped, kT312Rows},
    {"T314BypassFunction0", kT314, 0x7343, Role::kBypass, 1, 0, kToolFlags, kMapped,
     kT314Rows | kBypassFunction0},
    {"T314BypassFunction1", kT314, 0x7343, Role::kBypass, 1, 1, kToolFlags, kMapped, kT314Rows},
    {"T312VirtualFunction", kVf, 0x7330, Role::kVirtualFunction, 1, 0, 0, kMapped,
     kVfRows | kVirtualFunction},
    {"T312VirtualFunction2", kVf, 0x7331, Role::kVirtualFunction, 1, 0, 0, kMapped,
     kVfRows | kVirtualFunction},
    {"T314VirtualFunction", kVf, 0x7348, Role::kVirtualFunction, 1, 0, 0, kMapped,
     kVfRows | kVirtualFunction},
    {"T314VirtualFunction2", kVf, 0x7349, Role::kVirtualFunction, 1, 0, 0, kMapped,
     kVfRows | kVirtualFunction},
    // A T315 virtual-function ID is not among those that reset as nothing.
    {"T315VirtualFunction", kVf, 0x7358, Role::kNone, 1, 0, 0, kMapped, kVfRows},
    // The serial flash lines: all four conditions, then each one missing (the
    // card's own case is the one with the window mapped).
    {"T312SerialLines", kT312, 0x7312, Role::kNone, 1, 0, kToolFlags, kSerial,
     kT312Rows | kSerialLines},
    {"T314SerialLines", kT314, 0x7340, Role::kNone, 1, 0, kToolFlags, kSerial,
     kT314Rows | kSerialLines},
    {"T312KernelDriver",
     kT312,
     0x7312,
     Role::kNone,
     1,
     0,
     kToolFlags,
     {false, false, -1},
     kT312Rows},
    {"T312OsDriverChannel",
     kT312,
     0x7312,
     Role::kNone,
     1,
     0,
     kToolFlags,
     {true, false, 5},
     kT312Rows},
    {"T315NoMapping", kT315, 0x7350, Role::kNone, 1, 0, kToolFlags, kSerial, kT315Rows},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

bool Holds(When when, const Case& c) { return when == kAlways || (c.Rows & when) != 0; }

// What a case expects in each slot the rows name: the last row that holds.
std::map<size_t, const Row*> Expected(const Case& c) {
  std::map<size_t, const Row*> expected;
  for (const Row& row : kRows)
    if (Holds(row.Condition, c)) expected[row.Offset] = &row;
  return expected;
}

const void* SlotAt(const Table& table, size_t offset) {
  const void* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const char*>(&table) + offset, sizeof value);
  return value;
}

// A zeroed adapter record set up as a case says, with the platform's state
// swapped in for the test and restored after it.
class FillerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDriverMode_ = Global_OsVariables.JxDriverMode;
    savedMappingDisabled_ = Global_OsVariables.UserSpaceMappingDisabled;
    savedMappingDescriptor_ = Global_OsVariables.MappingDescriptor;
  }
  void TearDown() override {
    Unregister();
    Global_OsVariables.JxDriverMode = savedDriverMode_;
    Global_OsVariables.UserSpaceMappingDisabled = savedMappingDisabled_;
    Global_OsVariables.MappingDescriptor = savedMappingDescriptor_;
  }

  HWX_ADAPTER_STRUCTURE& Fill(const Case& c, bool withPrivate = true) {
    Unregister();
    adapter_ = std::make_unique<HWX_ADAPTER_STRUCTURE>();
    private_ = std::make_unique<HWX_ADAPTER_PRIVATE_STRUCTURE>();
    HWX_ADAPTER_STRUCTURE& adapter = *adapter_;
    adapter.HwxMacType = c.Type;
    adapter.VendorInfo.Vendor = HWX_MAKER_VENDOR_ID;
    adapter.VendorInfo.Device = c.Device;
    adapter.VendorInfo.Revision = c.Revision;
    adapter.DeviceLocation.Pci.Function = c.Function;
    adapter.InitFlags = c.Mode;
    adapter.BaseDriverFileDescriptor = c.Abilities.DriverDescriptor;
    if (withPrivate) adapter.Private = private_.get();
    Global_OsVariables.JxDriverMode = c.Abilities.Driverless ? 0 : 1;
    Global_OsVariables.UserSpaceMappingDisabled = 0;
    Global_OsVariables.MappingDescriptor = c.Abilities.CanMap ? 3 : HWX_NO_DESCRIPTOR;
    _HwxMerxInitAdapterFunctions(&adapter, c.Mode);
    return adapter;
  }

  // Lists the adapter in the adapter table, so that the device API takes its
  // handle.
  HWX_ADAPTER_HANDLE Register(HWX_ADAPTER_STRUCTURE& adapter) {
    auto free = std::find(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), nullptr);
    EXPECT_NE(free, Global_HwxAdapters.end());
    *free = &adapter;
    registered_ = &adapter;
    return &adapter;
  }

  std::unique_ptr<HWX_ADAPTER_STRUCTURE> adapter_;
  std::unique_ptr<HWX_ADAPTER_PRIVATE_STRUCTURE> private_;

 private:
  void Unregister() {
    if (registered_ == nullptr) return;
    std::replace(Global_HwxAdapters.begin(), Global_HwxAdapters.end(), registered_,
                 HWX_ADAPTER_HANDLE{nullptr});
    registered_ = nullptr;
  }

  UINT8 savedDriverMode_ = 0;
  UINT8 savedMappingDisabled_ = 0;
  INT32 savedMappingDescriptor_ = 0;
  HWX_ADAPTER_HANDLE registered_ = nullptr;
};

class FillerCaseTest : public FillerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FillerCaseTest, EverySlotHoldsWhatTheRowsSay) {
  const Case& c = GetParam();
  const Table& table = Fill(c).NdiFunctions;
  const std::map<size_t, const Row*> expected = Expected(c);
  for (size_t slot = 0; slot < kSlotCount; ++slot) {
    const size_t offset = slot * sizeof(void*);
    const auto row = expected.find(offset);
    if (row == expected.end()) {
      EXPECT_EQ(SlotAt(table, offset), nullptr) << "slot " << slot << " is filled by no row";
      continue;
    }
    EXPECT_EQ(SlotAt(table, offset), row->second->Function)
        << row->second->Slot
        << (row->second->Pending != nullptr
                ? std::string(" stays empty until ") + row->second->Pending + " exists"
                : std::string());
  }
}

INSTANTIATE_TEST_SUITE_P(MerxFiller, FillerCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.Name);
                         });

// Each operation the family has is named once by the rows, so an operation
// built later lands in a row already there: the slots filled in some case,
// with those still pending and the two set empty on purpose, are the
// family's whole set.
TEST_F(FillerTest, RowsNameEveryOperationOfTheFamily) {
  std::set<size_t> filled;
  std::set<const Row*> seen;
  for (const Case& c : kCases) {
    const Table& table = Fill(c).NdiFunctions;
    for (size_t offset = 0; offset < sizeof(Table); offset += sizeof(void*))
      if (SlotAt(table, offset) != nullptr) filled.insert(offset);
    for (const auto& [offset, row] : Expected(c))
      if (row->Function != nullptr && SlotAt(table, offset) == row->Function) seen.insert(row);
  }
  std::set<size_t> named = filled;
  for (const Row& row : kRows)
    if (row.Function == nullptr) named.insert(row.Offset);
  EXPECT_EQ(named.size(), kFamilyOperations);
  // Every filled row shows in some case, so no condition goes untested.
  for (const Row& row : kRows)
    if (row.Function != nullptr) {
      EXPECT_TRUE(seen.contains(&row)) << row.Slot;
    }
}

TEST_F(FillerTest, ExternalPhysTellTheirNvmKindEvenBeforeTheirRoutinesExist) {
  struct Expectation {
    Role DeviceRole;
    HWX_PHY_NVM_TYPE NvmType;
  };
  const Expectation expectations[] = {{Role::kPhyFlash, HWX_PHY_NVM_FLASH},
                                      {Role::kPhyEeprom, HWX_PHY_NVM_EEPROM}};
  for (const Case& c : kCases) {
    HWX_PHY_NVM_TYPE want = HWX_PHY_NO_NVM;
    for (const Expectation& e : expectations)
      if (e.DeviceRole == c.DeviceRole) want = e.NvmType;
    EXPECT_EQ(Fill(c).PhyInfo.NvmType, want) << c.Name;
  }
}

TEST_F(FillerTest, ReleaseTagOffsetGoesIntoThePrivateTableWhenThereIsOne) {
  const Case& card = kCases[0];
  EXPECT_EQ(Fill(card).Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset,
            _HwxMerxGetOriginalReltagIdOffset);
  HWX_ADAPTER_STRUCTURE& bare = Fill(card, false);
  EXPECT_EQ(bare.Private, nullptr);
  EXPECT_EQ(bare.NdiFunctions.HwxFuncReadEeprom16, _HwxMerxReadEeprom16);
}

TEST_F(FillerTest, CardAnswersNotImplementedForFlashModules) {
  HWX_ADAPTER_HANDLE handle = Register(Fill(kCases[0]));
  UINT32 size = 0x1234;
  EXPECT_EQ((_HwxDispatch<&Table::HwxFuncGetFlashModuleSize, kHwxStatusRule>(
                handle, static_cast<HWX_FLASH_MODULES>(0), &size)),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(size, 0x1234u);
}

// A virtual function's reset goes to its physical function: through the
// device API it answers 0 and leaves the record alone (it has no family
// record that a real reset would need).
TEST_F(FillerTest, VirtualFunctionResetDoesNothing) {
  for (const Case& c : kCases) {
    if (c.DeviceRole != Role::kVirtualFunction) continue;
    HWX_ADAPTER_HANDLE handle = Register(Fill(c));
    EXPECT_EQ((_HwxDispatch<&Table::HwxFuncResetAdapter, kHwxStatusRule>(handle)),
              HWX_STATUS_SUCCESS)
        << c.Name;
    EXPECT_EQ(adapter_->AdapterInterface, nullptr);
  }
}

}  // namespace
