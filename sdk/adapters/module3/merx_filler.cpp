// The 10G family's dispatch-table filler: the family's operations as rows of
// (slot, function, condition), applied in order, so that a later row whose
// condition holds replaces what an earlier one wrote.
#include "module3/merx_filler.h"

#include "device_priv_i.h"
#include "devicegen_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwxflash.h"
#include "hwxphyflash.h"
#include "module3/merx_bypass.h"
#include "module3/merx_devices.h"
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
#include "module3/merx_timesync.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/merx_virt.h"
#include "module3/module3.h"
#include "txpool_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
template <auto Slot, HwxSlotType<Slot> Function>
constexpr HwxSlotWriter Fill = &_HwxFillSlot<Slot, Function>;

constexpr HWX_MAC_TYPE kT311 = HWX_MAC_TYPE_MERX_T311;
constexpr HWX_MAC_TYPE kT312 = HWX_MAC_TYPE_MERX_T312;
constexpr HWX_MAC_TYPE kT314 = HWX_MAC_TYPE_MERX_T314;
constexpr HWX_MAC_TYPE kT315 = HWX_MAC_TYPE_MERX_T315;
constexpr HWX_MAC_TYPE kT315EmX = HWX_MAC_TYPE_MERX_T315EM_X;
constexpr HWX_MAC_TYPE kT315EmA = HWX_MAC_TYPE_MERX_T315EM_A;
constexpr HWX_MAC_TYPE kLowest = kHwxLowestMacType;
constexpr HWX_MAC_TYPE kHighest = kHwxHighestMacType;

// The generations (a virtual function's MAC type is above them all).
constexpr HwxFillCondition kEvery = {kLowest, kHighest, 0};
constexpr HwxFillCondition kOnlyT311 = {kT311, kT311, 0};
constexpr HwxFillCondition kFromT312 = {kT312, kHighest, 0};
constexpr HwxFillCondition kUpToT312 = {kLowest, kT312, 0};
constexpr HwxFillCondition kOnlyT314 = {kT314, kT314, 0};
constexpr HwxFillCondition kFromT314 = {kT314, kHighest, 0};
constexpr HwxFillCondition kT314AndT315 = {kT314, kT315, 0};
constexpr HwxFillCondition kFromT315 = {kT315, kHighest, 0};
constexpr HwxFillCondition kSystemOnChip = {kT315EmX, kT315EmA, 0};
// By the facts.
constexpr HwxFillCondition Having(UINT32 facts) { return {kLowest, kHighest, facts}; }
constexpr HwxFillCondition kT311Revision0 = {kT311, kT311, MERX_FILL_REVISION_0};
// Configuration space only T314 and later have; otherwise the memory window
// stays.
constexpr HwxFillCondition kPciCsrPath = {kT314, kHighest, MERX_FILL_PCI_CSR_MODE};
constexpr HwxFillCondition kIoPortsPath = Having(MERX_FILL_IO_PORTS_MODE);
// The flash words go over the part's bit-banged serial lines when nothing
// else reaches the part, on a generation up to T314.
constexpr HwxFillCondition kSerialFlashLines = {kLowest, kT314, MERX_FILL_NO_FLASH_WINDOW};
constexpr HwxFillCondition kInternal1GPhy = Having(MERX_FILL_INTERNAL_1G_PHY);
constexpr HwxFillCondition kPhyFlash = Having(MERX_FILL_PHY_FLASH);
constexpr HwxFillCondition kPhyEeprom = Having(MERX_FILL_PHY_EEPROM);
constexpr HwxFillCondition kI2cPhyEeprom = {kT315EmX, kT315EmX, MERX_FILL_PHY_EEPROM};
constexpr HwxFillCondition kMdioPhyEeprom = {kT315EmA, kT315EmA, MERX_FILL_PHY_EEPROM};
constexpr HwxFillCondition kVirtualFunction = Having(MERX_FILL_VIRTUAL_FUNCTION);
constexpr HwxFillCondition kBypassFunction0 = Having(MERX_FILL_BYPASS_FUNCTION_0);

constexpr HwxFillRow kRows[] = {
    // Every physical function: life cycle, register, PHY, I2C and analog
    // access.
    {Fill<&Table::HwxFuncInitializeAdapterFunctions, _HwxMerxInitAdapterFunctions>, kEvery},
    {Fill<&Table::HwxFuncStartAdapter, _HwxMerxStartAdapter>, kEvery},
    {Fill<&Table::HwxFuncInitializeAdapter, _HwxMerxInitializeAdapter>, kEvery},
    {Fill<&Table::HwxFuncReleaseAdapter, _HwxMerxReleaseAdapter>, kEvery},
    {Fill<&Table::HwxFuncStopAdapter, _HwxMerxStopAdapter>, kEvery},
    {Fill<&Table::HwxFuncResetAdapter, _HwxMerxResetAdapter>, kEvery},
    {Fill<&Table::HwxFuncResetPhy, _HwxMerxResetPhy>, kEvery},
    {Fill<&Table::HwxFuncSetIoMode, _HwxMerxSetIoMode>, kEvery},
    {Fill<&Table::HwxFuncGetAdapterFamily, _HwxMerxGetAdapterFamily>, kEvery},
    {Fill<&Table::HwxFuncGetRegisterSetAddress, _HwxMerxGetRegisterSetAddress>, kEvery},
    {Fill<&Table::HwxFuncReadMacRegister32, _HwxMerxReadMacRegister32>, kEvery},
    {Fill<&Table::HwxFuncWriteMacRegister32, _HwxMerxWriteMacRegister32>, kEvery},
    {Fill<&Table::HwxFuncGetMsixMemorySize, _HwxMerxGetMsixMemorySize>, kEvery},
    {Fill<&Table::HwxFuncReadMsixMemory32, _HwxGenericReadMsixMemory32>, kEvery},
    {Fill<&Table::HwxFuncWriteMsixMemory32, _HwxGenericWriteMsixMemory32>, kEvery},
    {Fill<&Table::HwxFuncGetRegisterSetIoAddress, _HwxMerxGetRegisterSetIoAddress>, kEvery},
    {Fill<&Table::HwxFuncGetPhyAddress, _HwxMerxGetPhyAddress>, kEvery},
    {Fill<&Table::HwxFuncGetPhyId, _HwxMerxGetPhyId>, kEvery},
    {Fill<&Table::HwxFuncReadPhyRegister16, _HwxMerxReadPhyRegister16>, kEvery},
    {Fill<&Table::HwxFuncWritePhyRegister16, _HwxMerxWritePhyRegister16>, kEvery},
    {Fill<&Table::HwxFuncReadPhyRegister16Ex, _HwxMerxReadPhyRegister16Ex>, kEvery},
    {Fill<&Table::HwxFuncWritePhyRegister16Ex, _HwxMerxWritePhyRegister16Ex>, kEvery},
    {Fill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxMerxGetPhyFwVersion>, kEvery},
    {Fill<&Table::HwxFuncReadI2CEeprom8, _HwxMerxReadI2CEeprom8>, kEvery},
    {Fill<&Table::HwxFuncWriteI2CEeprom8, _HwxMerxWriteI2CEeprom8>, kEvery},
    {Fill<&Table::HwxFuncReadI2CByte, _HwxMerxReadI2CByte>, kEvery},
    {Fill<&Table::HwxFuncReadI2CCombined, _HwxMerxReadI2CCombined>, kEvery},
    {Fill<&Table::HwxFuncWriteI2CByte, _HwxMerxWriteI2CByte>, kEvery},
    {Fill<&Table::HwxFuncWriteI2CCombined, _HwxMerxWriteI2CCombined>, kEvery},
    {Fill<&Table::HwxFuncReadAnalogReg8, _HwxMerxReadAnalogReg8Ex>, kEvery},
    {Fill<&Table::HwxFuncWriteAnalogReg8, _HwxMerxWriteAnalogReg8Ex>, kEvery},
    {Fill<&Table::HwxFuncSetPhyAddress, _HwxMerxSetPhyAddress>, kEvery},

    // Every physical function: the queues, rings and data paths.
    {Fill<&Table::HwxFuncAllocateTransmitResources, _HwxMerxAllocateTransmitResources>, kEvery},
    {Fill<&Table::HwxFuncAllocateTxBlastResources, _HwxMerxAllocateTxBlastResources>, kEvery},
    {Fill<&Table::HwxFuncAllocateReceiveResources, _HwxMerxAllocateReceiveResources>, kEvery},
    {Fill<&Table::HwxFuncFreeTransmitResources, _HwxMerxFreeTransmitResources>, kEvery},
    {Fill<&Table::HwxFuncFreeReceiveResources, _HwxMerxFreeReceiveResources>, kEvery},
    {Fill<&Table::HwxFuncReleaseReceiveResourcesPerQueue, _HwxMerxFreeReceiveResourcesPerQueue>,
     kEvery},
    {Fill<&Table::HwxFuncMoveAndSetupRxResourcesToQueue, _HwxMerxMoveAndSetupRxResourcesToQueue>,
     kEvery},
    {Fill<&Table::HwxFuncDisableRxQueue, _HwxMerxDisableRxQueue>, kEvery},
    {Fill<&Table::HwxFuncSetTransmitUnit, _HwxMerxSetTransmitUnit>, kEvery},
    {Fill<&Table::HwxFuncSetReceiveUnit, _HwxMerxSetReceiveUnit>, kEvery},
    {Fill<&Table::HwxFuncTransmitDataOnQueue, _HwxMerxTransmitDataOnQueue>, kEvery},
    {Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxMerxTransmitDataOnQueueAndConfirm>,
     kEvery},
    {Fill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
          _HwxMerxTransmitDataAndDescOnQueueAndConfirm>,
     kEvery},
    {Fill<&Table::HwxFuncReceiveDataOnQueue, _HwxMerxReceiveDataOnQueue>, kEvery},
    {Fill<&Table::HwxFuncGetCurrentTxQueue, _HwxMerxGetCurrentTxQueue>, kEvery},
    {Fill<&Table::HwxFuncGetCurrentRxQueue, _HwxMerxGetCurrentRxQueue>, kEvery},
    {Fill<&Table::HwxFuncLoadPackets, _HwxMerxLoadPackets>, kEvery},
    {Fill<&Table::HwxFuncGetTransmitResourceCountOnQueue, _HwxGetTransmitResourceCountOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncLoadBlastPacket, _HwxMerxLoadBlastPacket>, kEvery},
    {Fill<&Table::HwxFuncTransmitPackets, _HwxMerxTransmitPackets>, kEvery},
    {Fill<&Table::HwxFuncBlastTransmitPackets, _HwxMerxBlastTransmitPackets>, kEvery},
    {Fill<&Table::HwxFuncSetRxDescriptorType, _HwxMerxSetRxDescriptorType>, kEvery},
    {Fill<&Table::HwxFuncGetRxDescriptorType, _HwxMerxGetRxDescriptorType>, kEvery},
    {Fill<&Table::HwxFuncSetTxDescriptorType, _HwxMerxSetTxDescriptorType>, kEvery},
    {Fill<&Table::HwxFuncGetTxDescriptorType, _HwxMerxGetTxDescriptorType>, kEvery},
    {Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxMerxGetReceiveResourceCountOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncGetRxResourceAllocation, _HwxMerxGetRxResourceAllocationAmount>, kEvery},
    {Fill<&Table::HwxFuncGetTxResourceAllocation, _HwxMerxGetTxResourceAllocationAmount>, kEvery},
    {Fill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
          _HwxMerxGetTransmitDescriptorCountOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncGetTxQueueCount, _HwxMerxGetTxQueueCount>, kEvery},
    {Fill<&Table::HwxFuncGetRxQueueCount, _HwxMerxGetRxQueueCount>, kEvery},
    {Fill<&Table::HwxFuncSetCurrentTxQueue, _HwxMerxSetCurrentTxQueue>, kEvery},
    {Fill<&Table::HwxFuncSetCurrentRxQueue, _HwxMerxSetCurrentRxQueue>, kEvery},
    {Fill<&Table::HwxFuncIsQueueEnabled, _HwxMerxIsQueueEnabled>, kEvery},
    {Fill<&Table::HwxFuncSetResourceCalculationMethod, _HwxMerxSetResourceCalculationMethod>,
     kEvery},
    {Fill<&Table::HwxFuncGetSupportedResourceMethods, _HwxMerxGetSupportedResourceMethods>, kEvery},
    {Fill<&Table::HwxFuncGetRxControlStructure, _HwxMerxGetRxControlStructure>, kEvery},
    {Fill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxMerxGetRxControlStructureForQueue>,
     kEvery},
    {Fill<&Table::HwxFuncGetTxControlStructure, _HwxMerxGetTxControlStructure>, kEvery},
    {Fill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxMerxGetTxControlStructureForQueue>,
     kEvery},
    {Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
          _HwxMerxTransmitDataAndDescriptorOnQueue>,
     kEvery},
    {Fill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxMerxTransmitDescriptorOnQueue>, kEvery},
    {Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxMerxReceiveDataAndDescriptorOnQueue>,
     kEvery},

    // Every physical function: the station address, interrupt capabilities,
    // offloads and packet size.
    {Fill<&Table::HwxFuncReadAdapterMacAddress, _HwxMerxReadAdapterMacAddress>, kEvery},
    {Fill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>, kEvery},
    {Fill<&Table::HwxFuncGetMsiCapabilities, _HwxGenericGetMsiCapabilities>, kEvery},
    {Fill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxMerxInitializeOffloadCapabilities>,
     kEvery},
    {Fill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxMerxGetAdapterMsiXInterruptMask>, kEvery},
    {Fill<&Table::HwxFuncSetInterrupts, _HwxMerxSetInterrupts>, kEvery},
    {Fill<&Table::HwxFuncStartInterruptThrottleTimer, _HwxMerxStartInterruptThrottleTimer>, kEvery},
    {Fill<&Table::HwxFuncCalculateMaxPacketSize, _HwxMerxCalculateMaxPacketSize>, kEvery},

    // Every physical function: link settings, state and types, and pause
    // time; T311 and T312 also the named link modes and line loopback.
    {Fill<&Table::HwxFuncGetLinkSettings, _HwxMerxGetLinkSettings>, kEvery},
    {Fill<&Table::HwxFuncGetLinkCapabilities, _HwxMerxGetLinkCapabilities>, kEvery},
    {Fill<&Table::HwxFuncGetLinkState, _HwxMerxGetLinkState>, kEvery},
    {Fill<&Table::HwxFuncResetLink, _HwxMerxResetLink>, kEvery},
    {Fill<&Table::HwxFuncHasLinkChanged, _HwxMerxHasLinkChanged>, kEvery},
    {Fill<&Table::HwxFuncGetMediaType, _HwxMerxGetMediaType>, kEvery},
    {Fill<&Table::HwxFuncGetSfpType, _HwxMerxGetSfpType>, kEvery},
    {Fill<&Table::HwxFuncGetSupportedPhysicalLayerType, _HwxMerxGetSupportedPhysicalLayerType>,
     kEvery},
    {Fill<&Table::HwxFuncGetSupportedLinkModes, _HwxMerxGetSupportedLinkMode>, kEvery},
    {Fill<&Table::HwxFuncGetFlowControlPauseTime, _HwxMerxGetFlowControlPauseTime>, kEvery},
    {Fill<&Table::HwxFuncSetFlowControlPauseTime, _HwxMerxSetFlowControlPauseTime>, kEvery},
    {Fill<&Table::HwxFuncGetLinkMode, _HwxMerxGetLinkMode>, kUpToT312},
    {Fill<&Table::HwxFuncSetLinkMode, _HwxMerxSetLinkMode>, kUpToT312},
    {Fill<&Table::HwxFuncSetLineLoopback, _HwxMerxSetLineLoopback>, kUpToT312},

    // Every physical function: receive filtering, the receive address table
    // and its pools, round-robin arbitration by generation, the packet
    // counters, RSS, the filter counts, the EtherType filters, receive-address
    // writes and the address check for a queue.
    {Fill<&Table::HwxFuncSetPromiscuousMode, _HwxMerxSetPromiscuousMode>, kEvery},
    {Fill<&Table::HwxFuncSetStoreBadPacket, _HwxMerxSetStoreBadPacket>, kEvery},
    {Fill<&Table::HwxFuncSetupVlanFiltering, _HwxMerxSetupVlanFiltering>, kEvery},
    {Fill<&Table::HwxFuncIsVlanIdEnabled, _HwxMerxIsVlanIdEnabled>, kEvery},
    {Fill<&Table::HwxFuncGetNumberOfRarEntries, _HwxMerxGetNumberOfRarEntries>, kEvery},
    {Fill<&Table::HwxFuncGetRarEntry, _HwxMerxGetRarEntry>, kEvery},
    {Fill<&Table::HwxFuncSetRarEntry, _HwxMerxSetRarEntry>, kEvery},
    {Fill<&Table::HwxFuncSetHwMacAddressPacketClassification,
          _HwxMerxSetHwMacAddressPacketClassification>,
     kEvery},
    {Fill<&Table::HwxFuncGetNoOfQpartPoolsSupported, _HwxMerxGetNoOfQpartPoolsSupported>, kEvery},
    {Fill<&Table::HwxFuncEnableTxRoundRobinQueue, _HwxMerxT311EnableRoundRobinTxQueue>, kOnlyT311},
    {Fill<&Table::HwxFuncEnableTxRoundRobinQueue, _HwxMerxT312EnableRoundRobinTxQueue>, kFromT312},
    {Fill<&Table::HwxFuncGetHwStatFailures, _HwxMerxGetHwStatFailures>, kEvery},
    {Fill<&Table::HwxFuncUpdateTxRxStatistics, _HwxMerxUpdateTxRxStatistics>, kEvery},
    {Fill<&Table::HwxFuncGetRssHwSpecs, _HwxMerxGetRssHwSpecs>, kEvery},
    {Fill<&Table::HwxFuncConfigureRssForTest, _HwxMerxSetupRss>, kEvery},
    {Fill<&Table::HwxFuncGetQueueFromRDTable, _HwxMerxGetQueueFromRDTable>, kEvery},
    {Fill<&Table::HwxFuncGetFilterCount, _HwxMerxGetFilterCount>, kEvery},
    {Fill<&Table::HwxFuncEnableEth2FilterRx, _HwxMerxEnableEth2FilterRx>, kEvery},
    {Fill<&Table::HwxFuncSetMacAddress, _HwxMerxSetMacAddress>, kEvery},
    {Fill<&Table::HwxFuncCheckMacAdrForQueue, _HwxMerxCheckMacAdrForQueue>, kEvery},

    // Every physical function: statistics, packet buffers and descriptor
    // caches by generation, identification data and LEDs; the thermal state
    // from T312 on, T314's firmware version, the overheating checks by
    // generation and device.
    {Fill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxT311GetAdapterStatistics>, kOnlyT311},
    {Fill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxGetAdapterStatistics>, kFromT312},
    {Fill<&Table::HwxFuncClearAdapterStatistics, _HwxMerxClearAdapterStatistics>, kEvery},
    {Fill<&Table::HwxFuncGetUltData, _HwxMerxGetUltData>, kOnlyT311},
    {Fill<&Table::HwxFuncGetUltData, _HwxMerxT312GetUltData>, kFromT312},
    {Fill<&Table::HwxFuncReadPartNumber, _HwxMerxReadPartNumber>, kEvery},
    {Fill<&Table::HwxFuncReadPartNumberString, _HwxMerxReadPartNumberString>, kEvery},
    {Fill<&Table::HwxFuncToggleAdapterLed, _HwxMerxToggleAdapterLed>, kEvery},
    {Fill<&Table::HwxFuncBlinkAdapterLed, _HwxMerxBlinkAdapterLed>, kEvery},
    {Fill<&Table::HwxFuncGetFifoSize, _HwxMerxGetFifoSize>, kEvery},
    {Fill<&Table::HwxFuncGetFifoRange, _HwxMerxGetFifoRange>, kEvery},
    {Fill<&Table::HwxFuncReadFifo32, _HwxMerxT311ReadFifo32>, kOnlyT311},
    {Fill<&Table::HwxFuncReadFifo32, _HwxMerxT312ReadFifo32>, kFromT312},
    {Fill<&Table::HwxFuncWriteFifo32, _HwxMerxT311WriteFifo32>, kOnlyT311},
    {Fill<&Table::HwxFuncWriteFifo32, _HwxMerxT312WriteFifo32>, kFromT312},
    {Fill<&Table::HwxFuncGetDescriptorCacheSize, _HwxMerxGetDescriptorCacheSize>, kEvery},
    {Fill<&Table::HwxFuncGetDescriptorCacheRange, _HwxMerxGetDescriptorCacheRange>, kEvery},
    {Fill<&Table::HwxFuncReadDescriptorCache32, _HwxT311ReadDescriptorCache32>, kOnlyT311},
    {Fill<&Table::HwxFuncReadDescriptorCache32, _HwxT312ReadDescriptorCache32>, kFromT312},
    {Fill<&Table::HwxFuncReadThermalData, _HwxMerxReadThermalData>, kFromT312},
    {Fill<&Table::HwxFuncGetFirmwareVersion, _HwxMerxGetFirmwareVersion>, kOnlyT314},
    {Fill<&Table::HwxFuncReloadPhyImage, _HwxT314ReloadPhyImage>, kT314AndT315},
    {Fill<&Table::HwxFuncCheckOverheating, _HwxMerxCheckOverheating>, kT314AndT315},
    {Fill<&Table::HwxFuncCheckOverheating, _HwxMerxCheckOverheating>, kInternal1GPhy},
    {Fill<&Table::HwxFuncCheckOverheating, _HwxT315EmTCheckOverheating>, kPhyFlash},

    // Every physical function: the RSC capability, the offload-mode switch,
    // the packet context and the generation's DCB arbiter; the tag headers
    // from T312 on, the VXLAN port from T315 on.
    {Fill<&Table::HwxFuncIsRscCapable, _HwxMerxIsRscCapable>, kEvery},
    {Fill<&Table::HwxFuncSetOffloadMode, _HwxMerxSetOffloadMode>, kEvery},
    {Fill<&Table::HwxFuncUpdatePacketContextInfo, _HwxMerxUpdatePacketContextInfo>, kEvery},
    {Fill<&Table::HwxFuncSetHwDceArbiterConfiguration, _HwxMerxT311SetHwDcbArbiterConfiguration>,
     kOnlyT311},
    {Fill<&Table::HwxFuncSetHwDceArbiterConfiguration, _HwxMerxT312SetHwDcbArbiterConfiguration>,
     kFromT312},
    {Fill<&Table::HwxFuncGetCtsSiaHeaderInfo, _HwxMerxGetCtsSiaHeaderInfo>, kFromT312},
    {Fill<&Table::HwxFuncUpdateSiaHeaderInfo, _HwxMerxUpdateSiaHeaderInfo>, kFromT312},
    {Fill<&Table::HwxFuncConfigureVxlanUdpPort, _HwxT315ConfigureVxlanUdpPort>, kFromT315},

    // The register slots by the init flags' access bits: configuration space
    // or the I/O BAR in place of the memory window.
    {Fill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>, kPciCsrPath},
    {Fill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>, kPciCsrPath},
    {Fill<&Table::HwxFuncIsPciCsrSupported, _HwxMerxIsPciCsrSupported>, kPciCsrPath},
    {Fill<&Table::HwxFuncReadMacRegister32, _HwxMerxReadMacRegisterIo32>, kIoPortsPath},
    {Fill<&Table::HwxFuncWriteMacRegister32, _HwxMerxWriteMacRegisterIo32>, kIoPortsPath},

    // Every physical function: the EEPROM and the NVM word map; T311 and
    // T312 keep the EEPROM's size word.
    {Fill<&Table::HwxFuncGetEepromSize, _HwxMerxGetEepromSize>, kEvery},
    {Fill<&Table::HwxFuncReadEeprom16, _HwxMerxReadEeprom16>, kEvery},
    {Fill<&Table::HwxFuncReadEepromBuffer16, _HwxMerxReadEepromBuffer16>, kEvery},
    {Fill<&Table::HwxFuncWriteEeprom16, _HwxMerxWriteEeprom16>, kEvery},
    {Fill<&Table::HwxFuncWriteEepromBuffer16, _HwxMerxWriteEepromBuffer16>, kEvery},
    {Fill<&Table::HwxFuncUpdateEepromChecksum, _HwxMerxUpdateEepromChecksum>, kEvery},
    {Fill<&Table::HwxFuncCalculateEepromChecksum, _HwxMerxCalculateEepromChecksum>, kEvery},
    {Fill<&Table::HwxFuncValidateEepromChecksum, _HwxMerxValidateEepromChecksum>, kEvery},
    {Fill<&Table::HwxFuncWriteEepromImage, _HwxMerxWriteEepromImage>, kEvery},
    {Fill<&Table::HwxFuncWriteSharedEepromImage, _HwxMerxWriteSharedEepromImage>, kEvery},
    {Fill<&Table::HwxFuncWriteEepromImageKeepConfig, HwxMerxWriteEepromImageKeepConfig>, kEvery},
    {Fill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxMerxWriteEepromImageToBuffer>, kEvery},
    {Fill<&Table::HwxFuncVerifyNvm, HwxGenericVerifyNvm>, kEvery},
    {Fill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>, kEvery},
    {Fill<&Table::HwxFuncManuallyDetectEeprom, _HwxMerxManuallyDetectEeprom>, kEvery},
    {Fill<&Table::HwxFuncCalculateEepromSizeWord, _HwxMerxCalculateEepromSizeWord>, kEvery},
    {Fill<&Table::HwxFuncReadMacAddressFromEepromByIndex, _HwxIMerxReadMacAddressByIndex>, kEvery},
    {Fill<&Table::HwxFuncReadReltagId, _HwxMerxReadReltagId>, kEvery},
    {Fill<&Table::HwxFuncWriteReltagId, _HwxMerxWriteReltagId>, kEvery},
    {Fill<&Table::HwxFuncGetLanPort, _HwxMerxGetLanPort>, kEvery},
    {Fill<&Table::HwxFuncEvaluateManageabilityCrcs, _HwxMerxEvaluateEepromManageabilityCrcs>,
     kEvery},
    {Fill<&Table::HwxFuncGetAsfEepromSupport, _HwxMerxGetAsfEepromSupport>, kEvery},
    {Fill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxMerxReadMacAddressFromEeprom>, kEvery},
    {Fill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxMerxWriteMacAddressToEeprom>, kEvery},
    {Fill<&Table::HwxFuncGetEepromVersion, _HwxMerxGetEepromVersion>, kEvery},
    {Fill<&Table::HwxFuncIsEepromWordPointer, _HwxMerxIsEepromWordPointer>, kEvery},
    {Fill<&Table::HwxFuncUpdateEepromSizeWord, _HwxMerxUpdateEepromSizeWord>, kUpToT312},
    {Fill<&Table::HwxFuncVerifyEepromSizeWord, _HwxMerxVerifyEepromSizeWord>, kUpToT312},

    // Every physical function: the flash queries and write enable, the core's
    // serial status write and erases on flash lines the family holds for the
    // whole operation, and the generic image writes and verification. The
    // chip's name and the write progress are not offered: their slots stay
    // empty.
    {Fill<&Table::HwxFuncWriteFlashImageEx, HwxGenericWriteFlashImageEx>, kEvery},
    {Fill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>, kEvery},
    {Fill<&Table::HwxFuncWriteFlashRegion, HwxGenericWriteFlashRegion>, kEvery},
    {Fill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>, kEvery},
    {Fill<&Table::HwxFuncGetFlashAddress, _HwxMerxGetFlashAddress>, kEvery},
    {Fill<&Table::HwxFuncGetFlashSize, _HwxMerxGetFlashSize>, kEvery},
    {Fill<&Table::HwxFuncGetFlashChipId, _HwxMerxGetFlashChipId>, kEvery},
    {Fill<&Table::HwxFuncGetFlashInfoStructure, _HwxMerxGetFlashInfoStructure>, kEvery},
    {Fill<&Table::HwxFuncGetEepromFlashSize, _HwxIMerxGetEepromFlashSize>, kEvery},
    {Fill<&Table::HwxFuncFlashWriteEnable, _HwxMerxEnableFlashWrites>, kEvery},
    {Fill<&Table::HwxFuncFlashWriteDisable, _HwxMerxDisableFlashWrites>, kEvery},
    {Fill<&Table::HwxFuncWriteFlashStatusRegister, _HwxMerxSerialFlashWriteStatusRegister>, kEvery},
    {Fill<&Table::HwxFuncEraseFlashImage, _HwxMerxSerialEraseFlashImage>, kEvery},
    {Fill<&Table::HwxFuncEraseFlashRegion, _HwxMerxSerialEraseFlashRegion>, kEvery},

    // The flash words through the window: T314 and later within the flash
    // ownership they share with the firmware, which also reads whole images;
    // over the serial lines when nothing else reaches the part.
    {Fill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32>, kUpToT312},
    {Fill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16>, kUpToT312},
    {Fill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8>, kUpToT312},
    {Fill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>, kUpToT312},
    {Fill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>, kUpToT312},
    {Fill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>, kUpToT312},
    {Fill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32WithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16WithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8WithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32WithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16WithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8WithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncReadFlashImage, HwxMemReadFlashImageWithSemaphore>, kFromT314},
    {Fill<&Table::HwxFuncReadFlash32, HwxSerialReadFlash32>, kSerialFlashLines},
    {Fill<&Table::HwxFuncReadFlash16, HwxSerialReadFlash16>, kSerialFlashLines},
    {Fill<&Table::HwxFuncReadFlash8, HwxSerialReadFlash8>, kSerialFlashLines},
    {Fill<&Table::HwxFuncWriteFlash32, HwxSerialWriteFlash32>, kSerialFlashLines},
    {Fill<&Table::HwxFuncWriteFlash16, HwxSerialWriteFlash16>, kSerialFlashLines},
    {Fill<&Table::HwxFuncWriteFlash8, HwxSerialWriteFlash8>, kSerialFlashLines},

    // T314: the firmware status, flash modules, and the controller erases the
    // part itself.
    {Fill<&Table::HwxFuncGetFirmwareStatus, _HwxT315GetFirmwareStatus>, kOnlyT314},
    {Fill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxT314WriteSharedFlashImageEx>, kOnlyT314},
    {Fill<&Table::HwxFuncIsFlashModuleSupported, _HwxT314IsFlashModuleSupported>, kOnlyT314},
    {Fill<&Table::HwxFuncGetFlashModuleSize, _HwxT314GetFlashModuleSize>, kOnlyT314},
    {Fill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxT314GetFlashModuleSizeFromBuffer>,
     kOnlyT314},
    {Fill<&Table::HwxFuncGetModuleFromComboImage, _HwxT314GetModuleFromComboImage>, kOnlyT314},
    {Fill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxT314GetFlashModulePointer>, kOnlyT314},
    {Fill<&Table::HwxFuncReadFlashModule, _HwxT314ReadFlashModule>, kOnlyT314},
    {Fill<&Table::HwxFuncUpdateFlashModule, _HwxT314UpdateFlashModule>, kOnlyT314},
    {Fill<&Table::HwxFuncGetFlashVerifyStartOffset, _HwxT314GetFlashVerifyStartOffset>, kOnlyT314},
    {Fill<&Table::HwxFuncEraseFlashRegion, _HwxMerxRegisterSetEraseFlashRegion>, kOnlyT314},
    {Fill<&Table::HwxFuncEraseFlashImage, _HwxMerxRegisterSetEraseFlashImage>, kOnlyT314},

    // T314 and later: the NVM semaphore is the flash ownership.
    {Fill<&Table::HwxFuncAcquireFlashOwnership, _HwxT314AcquireFlashOwnership>, kFromT314},
    {Fill<&Table::HwxFuncReleaseFlashOwnership, _HwxT314ReleaseFlashOwnership>, kFromT314},

    // T315 and its system-on-chip variants: the flash sits behind the
    // firmware.
    {Fill<&Table::HwxFuncWriteSharedFlashImageEx, HwxGenericWriteFlashImageEx>, kFromT315},
    {Fill<&Table::HwxFuncGetFlashProgrammingMode, _HwxT315GetFlashProgrammingMode>, kFromT315},
    {Fill<&Table::HwxFuncGetFirmwareVersion, _HwxT315GetFirmwareVersion>, kFromT315},
    {Fill<&Table::HwxFuncGetFirmwareStatus, _HwxT315GetFirmwareStatus>, kFromT315},
    {Fill<&Table::HwxFuncGetModuleFromComboImage, _HwxT315GetModuleFromComboImage>, kFromT315},

    // T312 and later: virtual devices and their mail, wake-up, double VLAN,
    // the PHY-reset veto, FCoE, IPsec counts and time synchronisation.
    {Fill<&Table::HwxFuncEnableVirtualDevices, _HwxMerxEnableVirtualDevices>, kFromT312},
    {Fill<&Table::HwxFuncScanForEnabledVirtualDevices, _HwxMerxScanForEnabledVirtualDevices>,
     kFromT312},
    {Fill<&Table::HwxFuncSendVirtualMail, _HwxMerxSendPhysicalFunctionMail>, kFromT312},
    {Fill<&Table::HwxFuncRcvVirtualMail, _HwxMerxRcvPhysicalFunctionMail>, kFromT312},
    {Fill<&Table::HwxFuncGetNumOfSupportedVfs, _HwxMerxGetNumOfSupportedVfs>, kFromT312},
    {Fill<&Table::HwxFuncSetWakeUpFilters, _HwxMerxSetWakeUpFilters>, kFromT312},
    {Fill<&Table::HwxFuncClearWakeUpStatus, _HwxMerxClearWakeUpStatus>, kFromT312},
    {Fill<&Table::HwxFuncGetWakeUpStatus, _HwxMerxGetWakeUpStatus>, kFromT312},
    {Fill<&Table::HwxFuncEnableDoubleVlanTag, _HwxMerxEnableDoubleVlanTag>, kFromT312},
    {Fill<&Table::HwxFuncCheckIfPhyResetIsBlocked, _HwxMerxCheckIfPhyResetIsBlocked>, kFromT312},
    {Fill<&Table::HwxFuncEnableRxFcoeFiltering, _HwxMerxEnableRxFcoeFiltering>, kFromT312},
    {Fill<&Table::HwxFuncSetLegacyRxFcoeFiltering, _HwxMerxSetLegacyRxFcoeFiltering>, kFromT312},
    {Fill<&Table::HwxFuncGetIpSecMaxSaCount, _HwxMerxGetIpSecMaxSaCount>, kFromT312},
    {Fill<&Table::HwxFuncGetUsedSaCount, _HwxMerxGetUsedSaCount>, kFromT312},
    {Fill<&Table::HwxFuncCheckValidTimeStamp, _HwxMerxCheckValidTimeStamp>, kFromT312},
    {Fill<&Table::HwxFuncTimesyncGetSystemTime, _HwxMerxTimesyncGetSystemTime>, kFromT312},
    {Fill<&Table::HwxFuncTimesyncGetTxPacketTimestamp, _HwxMerxTimesyncGetTxPacketTimestamp>,
     kFromT312},
    {Fill<&Table::HwxFuncTimesyncGetRxPacketTimestamp, _HwxMerxTimesyncGetRxPacketTimestamp>,
     kFromT312},
    {Fill<&Table::HwxFuncTimesyncClearTxPacketTimestamp, _HwxMerxTimesyncClearTxPacketTimestamp>,
     kFromT312},
    {Fill<&Table::HwxFuncTimesyncClearRxPacketTimestamp, _HwxMerxTimesyncClearRxPacketTimestamp>,
     kFromT312},
    {Fill<&Table::HwxFuncTimesyncGetRxSequenceId, _HwxMerxTimesyncGetRxTimestampSequenceId>,
     kFromT312},
    {Fill<&Table::HwxFuncTimesyncWriteTimeAdjustment, _HwxMerxTimesyncWriteTimeAdjustment>,
     kFromT312},
    {Fill<&Table::HwxFuncTimesyncAdjustForClockRateError, _HwxMerxTimesyncAdjustForClockRateError>,
     kFromT312},

    // T311 at revision 0 keeps its descriptors complemented: its own ring
    // operations replace the ordinary ones, and it counts with the later
    // generations' statistics.
    {Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm,
          _HwxMerxT311Rev0TransmitDataOnQueueAndConfirm>,
     kT311Revision0},
    {Fill<&Table::HwxFuncLoadPackets, _HwxMerxT311Rev0LoadPackets>, kT311Revision0},
    {Fill<&Table::HwxFuncTransmitPackets, _HwxMerxT311Rev0TransmitPackets>, kT311Revision0},
    {Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue,
          _HwxMerxT311Rev0GetReceiveResourceCountOnQueue>,
     kT311Revision0},
    {Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
          _HwxMerxT311Rev0TransmitDataAndDescriptorOnQueue>,
     kT311Revision0},
    {Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue,
          _HwxMerxT311Rev0ReceiveDataAndDescriptorOnQueue>,
     kT311Revision0},
    {Fill<&Table::HwxFuncSetHwMacAddressPacketClassification,
          _HwxMerxT311Rev0SetHwMacAddressPacketClassification>,
     kT311Revision0},
    {Fill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
          _HwxMerxT311Rev0GetTransmitDescriptorCountOnQueue>,
     kT311Revision0},
    {Fill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxGetAdapterStatistics>, kT311Revision0},

    // A copper PHY of another maker with its firmware in a SPI flash behind
    // its NVR interface: the generic engine programs it, and the PHY's
    // firmware version is read there.
    {Fill<&Table::HwxFuncWritePhyFlash8, _HwxAquantiaWritePhyFlash8>, kPhyFlash},
    {Fill<&Table::HwxFuncWritePhyFlash16, _HwxWritePhyFlash16>, kPhyFlash},
    {Fill<&Table::HwxFuncWritePhyFlash32, _HwxWritePhyFlash32>, kPhyFlash},
    {Fill<&Table::HwxFuncWritePhyFlashImage, _HwxAquantiaWritePhyFlashImage>, kPhyFlash},
    {Fill<&Table::HwxFuncReadPhyFlash8, _HwxAquantiaReadPhyFlash8>, kPhyFlash},
    {Fill<&Table::HwxFuncReadPhyFlash16, _HwxReadPhyFlash16>, kPhyFlash},
    {Fill<&Table::HwxFuncReadPhyFlash32, _HwxReadPhyFlash32>, kPhyFlash},
    {Fill<&Table::HwxFuncReadPhyFlashImage, _HwxAquantiaReadPhyFlashImage>, kPhyFlash},
    {Fill<&Table::HwxFuncErasePhyFlash, _HwxAquantiaErasePhyFlash>, kPhyFlash},
    {Fill<&Table::HwxFuncDetectPhyFlash, _HwxAquantiaDetectPhyFlash>, kPhyFlash},
    {Fill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxAquantiaPreparePhyFlash>, kPhyFlash},
    {Fill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxAquantiaReleasePhyFlash>, kPhyFlash},
    {Fill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxAquantiaGetExternalPhyFirmwareVersion>,
     kPhyFlash},

    // A PHY of another maker with its firmware in an EEPROM behind indirect
    // registers, reached over I2C on T315EM_x and over MDIO on T315EM_a; its
    // EEPROM shares the MAC's NVM ownership.
    {Fill<&Table::HwxFuncWritePhyEeprom8, _HwxCortinaWritePhyEeprom8>, kPhyEeprom},
    {Fill<&Table::HwxFuncWritePhyEepromImage, _HwxCortinaWritePhyEepromImage>, kPhyEeprom},
    {Fill<&Table::HwxFuncReadPhyEeprom8, _HwxCortinaReadPhyEeprom8>, kPhyEeprom},
    {Fill<&Table::HwxFuncReadPhyEepromImage, _HwxCortinaReadPhyEepromImage>, kPhyEeprom},
    {Fill<&Table::HwxFuncErasePhyEeprom, _HwxCortinaErasePhyEeprom>, kPhyEeprom},
    {Fill<&Table::HwxFuncDetectPhyEeprom, _HwxCortinaDetectI2CPhyEeprom>, kPhyEeprom},
    {Fill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxCortinaGetPhyFirmwareVersion>, kPhyEeprom},
    {Fill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxMerxAcquirePhyFlashOwnership>, kPhyEeprom},
    {Fill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxMerxReleasePhyFlashOwnership>, kPhyEeprom},
    {Fill<&Table::HwxFuncReadPhyRegister16, _HwxCortinaReadI2CPhyRegister16>, kI2cPhyEeprom},
    {Fill<&Table::HwxFuncWritePhyRegister16, _HwxCortinaWriteI2CPhyRegister16>, kI2cPhyEeprom},
    {Fill<&Table::HwxFuncGetPhyAddress, _HwxCortinaGetI2CPhyAddress>, kI2cPhyEeprom},
    {Fill<&Table::HwxFuncReadPhyRegister16, _HwxCortinaReadMdioPhyRegister16>, kMdioPhyEeprom},
    {Fill<&Table::HwxFuncWritePhyRegister16, _HwxCortinaWriteMdioPhyRegister16>, kMdioPhyEeprom},
    {Fill<&Table::HwxFuncDetectPhyEeprom, _HwxCortinaDetectMdioPhyEeprom>, kMdioPhyEeprom},

    // A virtual-function device ID is reset by its physical function.
    {Fill<&Table::HwxFuncResetAdapter, _HwxMerxVfResetAdapter>, kVirtualFunction},

    // Function 0 of a bypass board: the bypass controller's modes, watchdog
    // and event log.
    {Fill<&Table::HwxFuncSetBypassMode, _HwxMerxSetBypassMode>, kBypassFunction0},
    {Fill<&Table::HwxFuncSetBypassWatchdogTimer, _HwxMerxSetBypassWatchdogTimer>, kBypassFunction0},
    {Fill<&Table::HwxFuncEnableBypassWatchdogTimer, _HwxMerxEnableBypassWatchdogTimer>,
     kBypassFunction0},
    {Fill<&Table::HwxFuncGetBypassMode, _HwxMerxGetBypassMode>, kBypassFunction0},
    {Fill<&Table::HwxFuncGetBypassWatchdogSettings, _HwxMerxGetBypassWatchdogSettings>,
     kBypassFunction0},
    {Fill<&Table::HwxFuncClearBypassLog, _HwxMerxClearBypassLog>, kBypassFunction0},

    // T315EM_x and T315EM_a: the sideband registers of the internal PHY.
    {Fill<&Table::HwxFuncReadSideBandOcfxRegister32, _HwxMerxReadSBOcfxRegister32>, kSystemOnChip},
    {Fill<&Table::HwxFuncWriteSideBandOcfxRegister32, _HwxMerxWriteSBOcfxRegister32>,
     kSystemOnChip},
};

// The fact of each device-ID flag the rows ask for.
struct DeviceFact {
  merx_device_flags Flag;
  UINT32 Fact;
};
constexpr DeviceFact kDeviceFacts[] = {
    {MERX_DEVICE_INTERNAL_1G_COPPER_PHY, MERX_FILL_INTERNAL_1G_PHY},
    {MERX_DEVICE_EXTERNAL_PHY_FLASH, MERX_FILL_PHY_FLASH},
    {MERX_DEVICE_EXTERNAL_PHY_EEPROM, MERX_FILL_PHY_EEPROM},
};

// The register-path fact of the init flags: one path asked for alone.
UINT32 RegisterPathFact(UINT32 mode) {
  switch (mode & (MERX_INIT_FLAG_PCI_CSR | MERX_INIT_FLAG_IO_PORTS)) {
    case MERX_INIT_FLAG_PCI_CSR:
      return MERX_FILL_PCI_CSR_MODE;
    case MERX_INIT_FLAG_IO_PORTS:
      return MERX_FILL_IO_PORTS_MODE;
    default:
      return 0;
  }
}

bool NoFlashWindow(const HWX_ADAPTER_STRUCTURE* adapter) {
  return HwxIsDriverlessMode() && !HwxCanMapMemoryToUserSpace() &&
         adapter->BaseDriverFileDescriptor < 0;
}

// The external PHY's NVM kind, which the PHY tests read before its routines
// are called.
void SetPhyNvmType(HWX_ADAPTER_STRUCTURE* adapter, UINT32 facts) {
  if (facts & MERX_FILL_PHY_FLASH) adapter->PhyInfo.NvmType = HWX_PHY_NVM_FLASH;
  if (facts & MERX_FILL_PHY_EEPROM) adapter->PhyInfo.NvmType = HWX_PHY_NVM_EEPROM;
}

}  // namespace

UINT32 _HwxMerxFillFacts(const HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  const UINT16 device = Adapter->VendorInfo.Device;
  UINT32 facts = RegisterPathFact(Mode);
  if (Adapter->VendorInfo.Revision == 0) facts |= MERX_FILL_REVISION_0;
  if (NoFlashWindow(Adapter)) facts |= MERX_FILL_NO_FLASH_WINDOW;
  for (const DeviceFact& entry : kDeviceFacts)
    if (merx_device_has_flag(device, entry.Flag)) facts |= entry.Fact;
  if (_HwxMerxIsVirtualFunction(device)) facts |= MERX_FILL_VIRTUAL_FUNCTION;
  if (_HwxMerxIsBypassFunction0(Adapter)) facts |= MERX_FILL_BYPASS_FUNCTION_0;
  return facts;
}

std::span<const HwxFillRow> _HwxMerxFillRows() { return kRows; }

void _HwxMerxInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  const UINT32 facts = _HwxMerxFillFacts(Adapter, Mode);
  if (_HwxFillRowApplies(kPciCsrPath, type, facts))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Access to the CSR via PCI I/O Configuration Space - enabled\n");
  _HwxApplyFillRows(Adapter->NdiFunctions, kRows, type, facts);
  SetPhyNvmType(Adapter, facts);
  if (Adapter->Private != nullptr)
    Adapter->Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset =
        _HwxMerxGetOriginalReltagIdOffset;
}
