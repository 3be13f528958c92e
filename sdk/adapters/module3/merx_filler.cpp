// The 10G family's dispatch-table filler: the family's operations as rows of
// (slot, function, condition), applied in order over the generic layer's
// default rows, so that a later row whose condition holds replaces what an
// earlier one wrote.
#include "module3/merx_filler.h"

#include "device_ops_i.h"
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

// The conditions below compare MAC types as inclusive ranges, so these aliases lean on the enum's
// order: T311, T312, T314, T315, then the two T315EM variants. A MAC type inserted between two of
// them falls into each range that spans the gap.
constexpr HWX_MAC_TYPE kT311 = HWX_MAC_TYPE_MERX_T311;
// T312 closes kUpToT312 and opens kFromT312, so it matches both. A slot that has a row under each
// of these two conditions gets the later row on T312.
constexpr HWX_MAC_TYPE kT312 = HWX_MAC_TYPE_MERX_T312;
// Where a slot has one row for kUpToT312 and another for kFromT314, as the flash word writes do,
// T312 and T314 must stay neighbours in the enum. A type between them would match neither row and
// keep whatever the slot held before.
constexpr HWX_MAC_TYPE kT314 = HWX_MAC_TYPE_MERX_T314;
// Plain T315 is a different value from its two EM variants: a range that ends here leaves them
// out, and one that starts here and runs to kHighest takes them in.
constexpr HWX_MAC_TYPE kT315 = HWX_MAC_TYPE_MERX_T315;
// This value is the lower end of kSystemOnChip and, taken alone, the variant whose external PHY
// EEPROM rows go over I2C.
constexpr HWX_MAC_TYPE kT315EmX = HWX_MAC_TYPE_MERX_T315EM_X;
// This value is the upper end of kSystemOnChip and, taken alone, the variant whose external PHY
// EEPROM rows go over MDIO.
constexpr HWX_MAC_TYPE kT315EmA = HWX_MAC_TYPE_MERX_T315EM_A;
// This is the open lower end for conditions that set no minimum. It is the lowest MAC type of the
// whole enum rather than of this family, so the table relies on being applied to this family's
// adapters only.
constexpr HWX_MAC_TYPE kLowest = kHwxLowestMacType;
// This is the open upper end: a generation added above the T315EM variants picks up every kFrom...
// row without an edit here, which is right only if it behaves like its predecessors.
constexpr HWX_MAC_TYPE kHighest = kHwxHighestMacType;

// The generations (a virtual function's MAC type is above them all).
constexpr HwxFillCondition kEvery = {kLowest, kHighest, 0};
// Equal bounds pick out a single MAC type, and a facts value of 0 asks for nothing more. Several
// slots, such as the FIFO and descriptor cache reads, pair a row of this kind with a kFromT312
// row, so exactly one of the two applies to a given adapter.
constexpr HwxFillCondition kOnlyT311 = {kT311, kT311, 0};
// Some of these rows are the counterpart of a kOnlyT311 row. Others, such as virtual mail, wake-up
// and time synchronisation, have none, and on T311 those slots keep what the generic default rows
// left in them.
constexpr HwxFillCondition kFromT312 = {kT312, kHighest, 0};
// This covers T311 and T312. The link mode, line loopback and EEPROM size word slots have rows
// under this condition only, so from T314 on they keep their generic defaults; the flash word
// writes have a second set of rows for kFromT314.
constexpr HwxFillCondition kUpToT312 = {kLowest, kT312, 0};
// Flash modules are handled by these rows. The two erase rows among them replace the serial erases
// that kEvery wrote earlier, so they must stay below those in the table.
constexpr HwxFillCondition kOnlyT314 = {kT314, kT314, 0};
// From this generation on the flash is shared with the firmware, so the word accesses come in
// their semaphore forms and the ownership slots are filled as well. A new flash access row for
// these generations needs the same form, or it would touch the part without owning it.
constexpr HwxFillCondition kFromT314 = {kT314, kHighest, 0};
// The range stops at plain T315. T315EM_x and T315EM_a therefore get an overheating check from
// this table only through a device fact, by way of kInternal1GPhy or kPhyFlash.
constexpr HwxFillCondition kT314AndT315 = {kT314, kT315, 0};
// This takes in T315 and both EM variants. It does not overlap kOnlyT314, so for slots with a row
// under each, such as the firmware version and the shared flash image write, the order of those
// two rows does not matter.
constexpr HwxFillCondition kFromT315 = {kT315, kHighest, 0};
// The range runs from T315EM_x to T315EM_a, both included, and needs no fact: the sideband
// register slots depend on the MAC type alone.
constexpr HwxFillCondition kSystemOnChip = {kT315EmX, kT315EmA, 0};
// By the facts.
constexpr HwxFillCondition Having(UINT32 facts) { return {kLowest, kHighest, facts}; }
// Both parts must hold, because the revision fact is set for a revision 0 device of any
// generation. On such a T311 the statistics slot first receives _HwxMerxT311GetAdapterStatistics
// through kOnlyT311 and then _HwxMerxGetAdapterStatistics through this condition, which works only
// while the revision 0 rows come later in the table.
constexpr HwxFillCondition kT311Revision0 = {kT311, kT311, MERX_FILL_REVISION_0};
// Configuration space only T314 and later have; otherwise the memory window
// stays.
constexpr HwxFillCondition kPciCsrPath = {kT314, kHighest, MERX_FILL_PCI_CSR_MODE};
// Unlike configuration space, the I/O BAR path has no generation limit. Its rows sit below the
// kEvery register rows and replace just the 32-bit read and write; _HwxFuncIsPciCsrSupported is
// filled for the other path only.
constexpr HwxFillCondition kIoPortsPath = Having(MERX_FILL_IO_PORTS_MODE);
// The flash words go over the part's bit-banged serial lines when nothing
// else reaches the part, on a generation up to T314.
constexpr HwxFillCondition kSerialFlashLines = {kLowest, kT314, MERX_FILL_NO_FLASH_WINDOW};
// This condition guards a single row, the overheating check. On T314 and T315 that row writes the
// function already there, so it makes a difference only for devices with this PHY outside those
// two generations.
constexpr HwxFillCondition kInternal1GPhy = Having(MERX_FILL_INTERNAL_1G_PHY);
// Besides the PHY flash slots, this condition replaces the overheating check and the PHY firmware
// version. A T315 with this fact first gets _HwxMerxCheckOverheating and ends with
// _HwxT315EmTCheckOverheating, since the row for this condition is the last of the three.
constexpr HwxFillCondition kPhyFlash = Having(MERX_FILL_PHY_FLASH);
// These rows hold what both transports share. They put the I2C form of EEPROM detection in place
// as the starting value, which the MDIO condition then overrides.
constexpr HwxFillCondition kPhyEeprom = Having(MERX_FILL_PHY_EEPROM);
// The MAC type chooses the transport and the fact says that the PHY is there. These rows replace
// PHY register read, write and address lookup, while detection stays with the I2C routine that
// kPhyEeprom has already written.
constexpr HwxFillCondition kI2cPhyEeprom = {kT315EmX, kT315EmX, MERX_FILL_PHY_EEPROM};
// These rows replace PHY register read and write and also detection. They must follow the
// kPhyEeprom rows, or _HwxCortinaDetectI2CPhyEeprom would be left in the slot. The address lookup
// is not replaced, so T315EM_a keeps _HwxMerxGetPhyAddress.
constexpr HwxFillCondition kMdioPhyEeprom = {kT315EmA, kT315EmA, MERX_FILL_PHY_EEPROM};
// The bypass slots are written under this condition alone, so on other functions of the same
// board, and on boards without bypass, they stay as the generic defaults left them.
constexpr HwxFillCondition kBypassFunction0 = Having(MERX_FILL_BYPASS_FUNCTION_0);

// Order carries meaning here: a general row comes first and its exceptions follow. Take the flash
// word write on a T314 without a flash window: the kUpToT312 row is skipped, the kFromT314 row
// writes HwxMemWriteFlash32WithSemaphore, and the kSerialFlashLines row then replaces it with
// HwxSerialWriteFlash32. On a T315 with the same fact the last step is skipped, because that
// condition ends at T314. Before moving or adding a row, look up the other rows for its slot. A
// slot with no matching row keeps its generic default.
constexpr HwxFillRow kRows[] = {
    // Every physical function: life cycle, register, PHY, I2C and analog
    // access.
    {HwxFill<&Table::HwxFuncStartAdapter, _HwxMerxStartAdapter>, kEvery},
    {HwxFill<&Table::HwxFuncResetPhy, _HwxMerxResetPhy>, kEvery},
    {HwxFill<&Table::HwxFuncSetIoMode, _HwxMerxSetIoMode>, kEvery},
    {HwxFill<&Table::HwxFuncGetAdapterFamily, _HwxMerxGetAdapterFamily>, kEvery},
    {HwxFill<&Table::HwxFuncGetRegisterSetAddress, _HwxMerxGetRegisterSetAddress>, kEvery},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxMerxReadMacRegister32>, kEvery},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxMerxWriteMacRegister32>, kEvery},
    {HwxFill<&Table::HwxFuncGetMsixMemorySize, _HwxMerxGetMsixMemorySize>, kEvery},
    {HwxFill<&Table::HwxFuncGetRegisterSetIoAddress, _HwxMerxGetRegisterSetIoAddress>, kEvery},
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxMerxGetPhyAddress>, kEvery},
    {HwxFill<&Table::HwxFuncGetPhyId, _HwxMerxGetPhyId>, kEvery},
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxMerxReadPhyRegister16>, kEvery},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxMerxWritePhyRegister16>, kEvery},
    {HwxFill<&Table::HwxFuncReadPhyRegister16Ex, _HwxMerxReadPhyRegister16Ex>, kEvery},
    {HwxFill<&Table::HwxFuncWritePhyRegister16Ex, _HwxMerxWritePhyRegister16Ex>, kEvery},
    {HwxFill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxMerxGetPhyFwVersion>, kEvery},
    {HwxFill<&Table::HwxFuncReadI2CEeprom8, _HwxMerxReadI2CEeprom8>, kEvery},
    {HwxFill<&Table::HwxFuncWriteI2CEeprom8, _HwxMerxWriteI2CEeprom8>, kEvery},
    {HwxFill<&Table::HwxFuncReadI2CByte, _HwxMerxReadI2CByte>, kEvery},
    {HwxFill<&Table::HwxFuncReadI2CCombined, _HwxMerxReadI2CCombined>, kEvery},
    {HwxFill<&Table::HwxFuncWriteI2CByte, _HwxMerxWriteI2CByte>, kEvery},
    {HwxFill<&Table::HwxFuncWriteI2CCombined, _HwxMerxWriteI2CCombined>, kEvery},
    {HwxFill<&Table::HwxFuncReadAnalogReg8, _HwxMerxReadAnalogReg8Ex>, kEvery},
    {HwxFill<&Table::HwxFuncWriteAnalogReg8, _HwxMerxWriteAnalogReg8Ex>, kEvery},
    {HwxFill<&Table::HwxFuncSetPhyAddress, _HwxMerxSetPhyAddress>, kEvery},

    // Every physical function: the queues, rings and data paths.
    {HwxFill<&Table::HwxFuncAllocateTransmitResources, _HwxMerxAllocateTransmitResources>, kEvery},
    {HwxFill<&Table::HwxFuncAllocateTxBlastResources, _HwxMerxAllocateTxBlastResources>, kEvery},
    {HwxFill<&Table::HwxFuncAllocateReceiveResources, _HwxMerxAllocateReceiveResources>, kEvery},
    {HwxFill<&Table::HwxFuncFreeTransmitResources, _HwxMerxFreeTransmitResources>, kEvery},
    {HwxFill<&Table::HwxFuncFreeReceiveResources, _HwxMerxFreeReceiveResources>, kEvery},
    {HwxFill<&Table::HwxFuncReleaseReceiveResourcesPerQueue, _HwxMerxFreeReceiveResourcesPerQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncMoveAndSetupRxResourcesToQueue, _HwxMerxMoveAndSetupRxResourcesToQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncDisableRxQueue, _HwxMerxDisableRxQueue>, kEvery},
    {HwxFill<&Table::HwxFuncSetTransmitUnit, _HwxMerxSetTransmitUnit>, kEvery},
    {HwxFill<&Table::HwxFuncSetReceiveUnit, _HwxMerxSetReceiveUnit>, kEvery},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueue, _HwxMerxTransmitDataOnQueue>, kEvery},
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm, _HwxMerxTransmitDataOnQueueAndConfirm>,
     kEvery},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm,
          _HwxMerxTransmitDataAndDescOnQueueAndConfirm>,
     kEvery},
    {HwxFill<&Table::HwxFuncReceiveDataOnQueue, _HwxMerxReceiveDataOnQueue>, kEvery},
    {HwxFill<&Table::HwxFuncGetCurrentTxQueue, _HwxMerxGetCurrentTxQueue>, kEvery},
    {HwxFill<&Table::HwxFuncGetCurrentRxQueue, _HwxMerxGetCurrentRxQueue>, kEvery},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxMerxLoadPackets>, kEvery},
    {HwxFill<&Table::HwxFuncLoadBlastPacket, _HwxMerxLoadBlastPacket>, kEvery},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxMerxTransmitPackets>, kEvery},
    {HwxFill<&Table::HwxFuncBlastTransmitPackets, _HwxMerxBlastTransmitPackets>, kEvery},
    {HwxFill<&Table::HwxFuncSetRxDescriptorType, _HwxMerxSetRxDescriptorType>, kEvery},
    {HwxFill<&Table::HwxFuncGetRxDescriptorType, _HwxMerxGetRxDescriptorType>, kEvery},
    {HwxFill<&Table::HwxFuncSetTxDescriptorType, _HwxMerxSetTxDescriptorType>, kEvery},
    {HwxFill<&Table::HwxFuncGetTxDescriptorType, _HwxMerxGetTxDescriptorType>, kEvery},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue, _HwxMerxGetReceiveResourceCountOnQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetRxResourceAllocation, _HwxMerxGetRxResourceAllocationAmount>, kEvery},
    {HwxFill<&Table::HwxFuncGetTxResourceAllocation, _HwxMerxGetTxResourceAllocationAmount>, kEvery},
    {HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
          _HwxMerxGetTransmitDescriptorCountOnQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetTxQueueCount, _HwxMerxGetTxQueueCount>, kEvery},
    {HwxFill<&Table::HwxFuncGetRxQueueCount, _HwxMerxGetRxQueueCount>, kEvery},
    {HwxFill<&Table::HwxFuncSetCurrentTxQueue, _HwxMerxSetCurrentTxQueue>, kEvery},
    {HwxFill<&Table::HwxFuncSetCurrentRxQueue, _HwxMerxSetCurrentRxQueue>, kEvery},
    {HwxFill<&Table::HwxFuncIsQueueEnabled, _HwxMerxIsQueueEnabled>, kEvery},
    {HwxFill<&Table::HwxFuncSetResourceCalculationMethod, _HwxMerxSetResourceCalculationMethod>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetSupportedResourceMethods, _HwxMerxGetSupportedResourceMethods>, kEvery},
    {HwxFill<&Table::HwxFuncGetRxControlStructure, _HwxMerxGetRxControlStructure>, kEvery},
    {HwxFill<&Table::HwxFuncGetRxControlStructureForQueue, _HwxMerxGetRxControlStructureForQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetTxControlStructure, _HwxMerxGetTxControlStructure>, kEvery},
    {HwxFill<&Table::HwxFuncGetTxControlStructureForQueue, _HwxMerxGetTxControlStructureForQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
          _HwxMerxTransmitDataAndDescriptorOnQueue>,
     kEvery},
    {HwxFill<&Table::HwxFuncTransmitDescriptorOnQueue, _HwxMerxTransmitDescriptorOnQueue>, kEvery},
    {HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, _HwxMerxReceiveDataAndDescriptorOnQueue>,
     kEvery},

    // Every physical function: the station address, interrupt capabilities,
    // offloads and packet size.
    {HwxFill<&Table::HwxFuncReadAdapterMacAddress, _HwxMerxReadAdapterMacAddress>, kEvery},
    {HwxFill<&Table::HwxFuncGetMsiXCapabilities, _HwxGenericGetMsiXCapabilities>, kEvery},
    {HwxFill<&Table::HwxFuncGetMsiCapabilities, _HwxGenericGetMsiCapabilities>, kEvery},
    {HwxFill<&Table::HwxFuncInitializeOffloadCapabilities, _HwxMerxInitializeOffloadCapabilities>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetAdapterMsiXInterruptMask, _HwxMerxGetAdapterMsiXInterruptMask>, kEvery},
    {HwxFill<&Table::HwxFuncSetInterrupts, _HwxMerxSetInterrupts>, kEvery},
    {HwxFill<&Table::HwxFuncStartInterruptThrottleTimer, _HwxMerxStartInterruptThrottleTimer>, kEvery},
    {HwxFill<&Table::HwxFuncCalculateMaxPacketSize, _HwxMerxCalculateMaxPacketSize>, kEvery},

    // Every physical function: link settings, state and types, and pause
    // time; T311 and T312 also the named link modes and line loopback.
    {HwxFill<&Table::HwxFuncGetLinkSettings, _HwxMerxGetLinkSettings>, kEvery},
    {HwxFill<&Table::HwxFuncGetLinkCapabilities, _HwxMerxGetLinkCapabilities>, kEvery},
    {HwxFill<&Table::HwxFuncGetLinkState, _HwxMerxGetLinkState>, kEvery},
    {HwxFill<&Table::HwxFuncResetLink, _HwxMerxResetLink>, kEvery},
    {HwxFill<&Table::HwxFuncHasLinkChanged, _HwxMerxHasLinkChanged>, kEvery},
    {HwxFill<&Table::HwxFuncGetMediaType, _HwxMerxGetMediaType>, kEvery},
    {HwxFill<&Table::HwxFuncGetSfpType, _HwxMerxGetSfpType>, kEvery},
    {HwxFill<&Table::HwxFuncGetSupportedPhysicalLayerType, _HwxMerxGetSupportedPhysicalLayerType>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetSupportedLinkModes, _HwxMerxGetSupportedLinkMode>, kEvery},
    {HwxFill<&Table::HwxFuncGetFlowControlPauseTime, _HwxMerxGetFlowControlPauseTime>, kEvery},
    {HwxFill<&Table::HwxFuncSetFlowControlPauseTime, _HwxMerxSetFlowControlPauseTime>, kEvery},
    {HwxFill<&Table::HwxFuncGetLinkMode, _HwxMerxGetLinkMode>, kUpToT312},
    {HwxFill<&Table::HwxFuncSetLinkMode, _HwxMerxSetLinkMode>, kUpToT312},
    {HwxFill<&Table::HwxFuncSetLineLoopback, _HwxMerxSetLineLoopback>, kUpToT312},

    // Every physical function: receive filtering, the receive address table
    // and its pools, round-robin arbitration by generation, the packet
    // counters, RSS, the filter counts, the EtherType filters, receive-address
    // writes and the address check for a queue.
    {HwxFill<&Table::HwxFuncSetPromiscuousMode, _HwxMerxSetPromiscuousMode>, kEvery},
    {HwxFill<&Table::HwxFuncSetStoreBadPacket, _HwxMerxSetStoreBadPacket>, kEvery},
    {HwxFill<&Table::HwxFuncSetupVlanFiltering, _HwxMerxSetupVlanFiltering>, kEvery},
    {HwxFill<&Table::HwxFuncIsVlanIdEnabled, _HwxMerxIsVlanIdEnabled>, kEvery},
    {HwxFill<&Table::HwxFuncGetNumberOfRarEntries, _HwxMerxGetNumberOfRarEntries>, kEvery},
    {HwxFill<&Table::HwxFuncGetRarEntry, _HwxMerxGetRarEntry>, kEvery},
    {HwxFill<&Table::HwxFuncSetRarEntry, _HwxMerxSetRarEntry>, kEvery},
    {HwxFill<&Table::HwxFuncSetHwMacAddressPacketClassification,
          _HwxMerxSetHwMacAddressPacketClassification>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetNoOfQpartPoolsSupported, _HwxMerxGetNoOfQpartPoolsSupported>, kEvery},
    {HwxFill<&Table::HwxFuncEnableTxRoundRobinQueue, _HwxMerxT311EnableRoundRobinTxQueue>, kOnlyT311},
    {HwxFill<&Table::HwxFuncEnableTxRoundRobinQueue, _HwxMerxT312EnableRoundRobinTxQueue>, kFromT312},
    {HwxFill<&Table::HwxFuncGetHwStatFailures, _HwxMerxGetHwStatFailures>, kEvery},
    {HwxFill<&Table::HwxFuncUpdateTxRxStatistics, _HwxMerxUpdateTxRxStatistics>, kEvery},
    {HwxFill<&Table::HwxFuncGetRssHwSpecs, _HwxMerxGetRssHwSpecs>, kEvery},
    {HwxFill<&Table::HwxFuncConfigureRssForTest, _HwxMerxSetupRss>, kEvery},
    {HwxFill<&Table::HwxFuncGetQueueFromRDTable, _HwxMerxGetQueueFromRDTable>, kEvery},
    {HwxFill<&Table::HwxFuncGetFilterCount, _HwxMerxGetFilterCount>, kEvery},
    {HwxFill<&Table::HwxFuncEnableEth2FilterRx, _HwxMerxEnableEth2FilterRx>, kEvery},
    {HwxFill<&Table::HwxFuncSetMacAddress, _HwxMerxSetMacAddress>, kEvery},
    {HwxFill<&Table::HwxFuncCheckMacAdrForQueue, _HwxMerxCheckMacAdrForQueue>, kEvery},

    // Every physical function: statistics, packet buffers and descriptor
    // caches by generation, identification data and LEDs; the thermal state
    // from T312 on, T314's firmware version, the overheating checks by
    // generation and device.
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxT311GetAdapterStatistics>, kOnlyT311},
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxGetAdapterStatistics>, kFromT312},
    {HwxFill<&Table::HwxFuncClearAdapterStatistics, _HwxMerxClearAdapterStatistics>, kEvery},
    {HwxFill<&Table::HwxFuncGetUltData, _HwxMerxGetUltData>, kOnlyT311},
    {HwxFill<&Table::HwxFuncGetUltData, _HwxMerxT312GetUltData>, kFromT312},
    {HwxFill<&Table::HwxFuncReadPartNumber, _HwxMerxReadPartNumber>, kEvery},
    {HwxFill<&Table::HwxFuncReadPartNumberString, _HwxMerxReadPartNumberString>, kEvery},
    {HwxFill<&Table::HwxFuncToggleAdapterLed, _HwxMerxToggleAdapterLed>, kEvery},
    {HwxFill<&Table::HwxFuncBlinkAdapterLed, _HwxMerxBlinkAdapterLed>, kEvery},
    {HwxFill<&Table::HwxFuncGetFifoSize, _HwxMerxGetFifoSize>, kEvery},
    {HwxFill<&Table::HwxFuncGetFifoRange, _HwxMerxGetFifoRange>, kEvery},
    {HwxFill<&Table::HwxFuncReadFifo32, _HwxMerxT311ReadFifo32>, kOnlyT311},
    {HwxFill<&Table::HwxFuncReadFifo32, _HwxMerxT312ReadFifo32>, kFromT312},
    {HwxFill<&Table::HwxFuncWriteFifo32, _HwxMerxT311WriteFifo32>, kOnlyT311},
    {HwxFill<&Table::HwxFuncWriteFifo32, _HwxMerxT312WriteFifo32>, kFromT312},
    {HwxFill<&Table::HwxFuncGetDescriptorCacheSize, _HwxMerxGetDescriptorCacheSize>, kEvery},
    {HwxFill<&Table::HwxFuncGetDescriptorCacheRange, _HwxMerxGetDescriptorCacheRange>, kEvery},
    {HwxFill<&Table::HwxFuncReadDescriptorCache32, _HwxT311ReadDescriptorCache32>, kOnlyT311},
    {HwxFill<&Table::HwxFuncReadDescriptorCache32, _HwxT312ReadDescriptorCache32>, kFromT312},
    {HwxFill<&Table::HwxFuncReadThermalData, _HwxMerxReadThermalData>, kFromT312},
    {HwxFill<&Table::HwxFuncGetFirmwareVersion, _HwxMerxGetFirmwareVersion>, kOnlyT314},
    {HwxFill<&Table::HwxFuncReloadPhyImage, _HwxT314ReloadPhyImage>, kT314AndT315},
    {HwxFill<&Table::HwxFuncCheckOverheating, _HwxMerxCheckOverheating>, kT314AndT315},
    {HwxFill<&Table::HwxFuncCheckOverheating, _HwxMerxCheckOverheating>, kInternal1GPhy},
    {HwxFill<&Table::HwxFuncCheckOverheating, _HwxT315EmTCheckOverheating>, kPhyFlash},

    // Every physical function: the RSC capability, the offload-mode switch,
    // the packet context and the generation's DCB arbiter; the tag headers
    // from T312 on, the VXLAN port from T315 on.
    {HwxFill<&Table::HwxFuncIsRscCapable, _HwxMerxIsRscCapable>, kEvery},
    {HwxFill<&Table::HwxFuncSetOffloadMode, _HwxMerxSetOffloadMode>, kEvery},
    {HwxFill<&Table::HwxFuncUpdatePacketContextInfo, _HwxMerxUpdatePacketContextInfo>, kEvery},
    {HwxFill<&Table::HwxFuncSetHwDceArbiterConfiguration, _HwxMerxT311SetHwDcbArbiterConfiguration>,
     kOnlyT311},
    {HwxFill<&Table::HwxFuncSetHwDceArbiterConfiguration, _HwxMerxT312SetHwDcbArbiterConfiguration>,
     kFromT312},
    {HwxFill<&Table::HwxFuncGetCtsSiaHeaderInfo, _HwxMerxGetCtsSiaHeaderInfo>, kFromT312},
    {HwxFill<&Table::HwxFuncUpdateSiaHeaderInfo, _HwxMerxUpdateSiaHeaderInfo>, kFromT312},
    {HwxFill<&Table::HwxFuncConfigureVxlanUdpPort, _HwxT315ConfigureVxlanUdpPort>, kFromT315},

    // The register slots by the init flags' access bits: configuration space
    // or the I/O BAR in place of the memory window.
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxGenericReadMacRegister32Pci>, kPciCsrPath},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxGenericWriteMacRegister32Pci>, kPciCsrPath},
    {HwxFill<&Table::HwxFuncIsPciCsrSupported, _HwxMerxIsPciCsrSupported>, kPciCsrPath},
    {HwxFill<&Table::HwxFuncReadMacRegister32, _HwxMerxReadMacRegisterIo32>, kIoPortsPath},
    {HwxFill<&Table::HwxFuncWriteMacRegister32, _HwxMerxWriteMacRegisterIo32>, kIoPortsPath},

    // Every physical function: the EEPROM and the NVM word map; T311 and
    // T312 keep the EEPROM's size word.
    {HwxFill<&Table::HwxFuncGetEepromSize, _HwxMerxGetEepromSize>, kEvery},
    {HwxFill<&Table::HwxFuncReadEeprom16, _HwxMerxReadEeprom16>, kEvery},
    {HwxFill<&Table::HwxFuncReadEepromBuffer16, _HwxMerxReadEepromBuffer16>, kEvery},
    {HwxFill<&Table::HwxFuncWriteEeprom16, _HwxMerxWriteEeprom16>, kEvery},
    {HwxFill<&Table::HwxFuncWriteEepromBuffer16, _HwxMerxWriteEepromBuffer16>, kEvery},
    {HwxFill<&Table::HwxFuncUpdateEepromChecksum, _HwxMerxUpdateEepromChecksum>, kEvery},
    {HwxFill<&Table::HwxFuncCalculateEepromChecksum, _HwxMerxCalculateEepromChecksum>, kEvery},
    {HwxFill<&Table::HwxFuncValidateEepromChecksum, _HwxMerxValidateEepromChecksum>, kEvery},
    {HwxFill<&Table::HwxFuncWriteEepromImage, _HwxMerxWriteEepromImage>, kEvery},
    {HwxFill<&Table::HwxFuncWriteSharedEepromImage, _HwxMerxWriteSharedEepromImage>, kEvery},
    {HwxFill<&Table::HwxFuncWriteEepromImageKeepConfig, HwxMerxWriteEepromImageKeepConfig>, kEvery},
    {HwxFill<&Table::HwxFuncWriteEepromImageToBuffer, _HwxMerxWriteEepromImageToBuffer>, kEvery},
    {HwxFill<&Table::HwxFuncVerifyNvm, HwxGenericVerifyNvm>, kEvery},
    {HwxFill<&Table::HwxFuncVerifyNvmModule, _HwxGenericVerifyNvmModule>, kEvery},
    {HwxFill<&Table::HwxFuncManuallyDetectEeprom, _HwxMerxManuallyDetectEeprom>, kEvery},
    {HwxFill<&Table::HwxFuncCalculateEepromSizeWord, _HwxMerxCalculateEepromSizeWord>, kEvery},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEepromByIndex, _HwxIMerxReadMacAddressByIndex>, kEvery},
    {HwxFill<&Table::HwxFuncReadReltagId, _HwxMerxReadReltagId>, kEvery},
    {HwxFill<&Table::HwxFuncWriteReltagId, _HwxMerxWriteReltagId>, kEvery},
    {HwxFill<&Table::HwxFuncGetLanPort, _HwxMerxGetLanPort>, kEvery},
    {HwxFill<&Table::HwxFuncEvaluateManageabilityCrcs, _HwxMerxEvaluateEepromManageabilityCrcs>,
     kEvery},
    {HwxFill<&Table::HwxFuncGetAsfEepromSupport, _HwxMerxGetAsfEepromSupport>, kEvery},
    {HwxFill<&Table::HwxFuncReadMacAddressFromEeprom, _HwxMerxReadMacAddressFromEeprom>, kEvery},
    {HwxFill<&Table::HwxFuncWriteMacAddressToEeprom, _HwxMerxWriteMacAddressToEeprom>, kEvery},
    {HwxFill<&Table::HwxFuncGetEepromVersion, _HwxMerxGetEepromVersion>, kEvery},
    {HwxFill<&Table::HwxFuncIsEepromWordPointer, _HwxMerxIsEepromWordPointer>, kEvery},
    {HwxFill<&Table::HwxFuncUpdateEepromSizeWord, _HwxMerxUpdateEepromSizeWord>, kUpToT312},
    {HwxFill<&Table::HwxFuncVerifyEepromSizeWord, _HwxMerxVerifyEepromSizeWord>, kUpToT312},

    // Every physical function: the flash queries and write enable, the core's
    // serial status write and erases on flash lines the family holds for the
    // whole operation, and the generic image writes and verification. The
    // chip's name and the write progress are not offered: their slots stay
    // empty.
    {HwxFill<&Table::HwxFuncWriteFlashImageEx, HwxGenericWriteFlashImageEx>, kEvery},
    {HwxFill<&Table::HwxFuncWriteFlashImage, HwxGenericWriteFlashImage>, kEvery},
    {HwxFill<&Table::HwxFuncWriteFlashRegion, HwxGenericWriteFlashRegion>, kEvery},
    {HwxFill<&Table::HwxFuncGetFlashAddress, _HwxMerxGetFlashAddress>, kEvery},
    {HwxFill<&Table::HwxFuncGetFlashSize, _HwxMerxGetFlashSize>, kEvery},
    {HwxFill<&Table::HwxFuncGetFlashChipId, _HwxMerxGetFlashChipId>, kEvery},
    {HwxFill<&Table::HwxFuncGetFlashInfoStructure, _HwxMerxGetFlashInfoStructure>, kEvery},
    {HwxFill<&Table::HwxFuncGetEepromFlashSize, _HwxIMerxGetEepromFlashSize>, kEvery},
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxMerxEnableFlashWrites>, kEvery},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxMerxDisableFlashWrites>, kEvery},
    {HwxFill<&Table::HwxFuncWriteFlashStatusRegister, _HwxMerxSerialFlashWriteStatusRegister>, kEvery},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxMerxSerialEraseFlashImage>, kEvery},
    {HwxFill<&Table::HwxFuncEraseFlashRegion, _HwxMerxSerialEraseFlashRegion>, kEvery},

    // The flash words through the window: T314 and later within the flash
    // ownership they share with the firmware, which also reads whole images;
    // over the serial lines when nothing else reaches the part.
    {HwxFill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32>, kUpToT312},
    {HwxFill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16>, kUpToT312},
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>, kUpToT312},
    {HwxFill<&Table::HwxFuncReadFlash32, HwxMemReadFlash32WithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncReadFlash16, HwxMemReadFlash16WithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8WithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncWriteFlash32, HwxMemWriteFlash32WithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncWriteFlash16, HwxMemWriteFlash16WithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8WithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncReadFlashImage, HwxMemReadFlashImageWithSemaphore>, kFromT314},
    {HwxFill<&Table::HwxFuncReadFlash32, HwxSerialReadFlash32>, kSerialFlashLines},
    {HwxFill<&Table::HwxFuncReadFlash16, HwxSerialReadFlash16>, kSerialFlashLines},
    {HwxFill<&Table::HwxFuncReadFlash8, HwxSerialReadFlash8>, kSerialFlashLines},
    {HwxFill<&Table::HwxFuncWriteFlash32, HwxSerialWriteFlash32>, kSerialFlashLines},
    {HwxFill<&Table::HwxFuncWriteFlash16, HwxSerialWriteFlash16>, kSerialFlashLines},
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxSerialWriteFlash8>, kSerialFlashLines},

    // T314: the firmware status, flash modules, and the controller erases the
    // part itself.
    {HwxFill<&Table::HwxFuncGetFirmwareStatus, _HwxT315GetFirmwareStatus>, kOnlyT314},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxT314WriteSharedFlashImageEx>, kOnlyT314},
    {HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxT314IsFlashModuleSupported>, kOnlyT314},
    {HwxFill<&Table::HwxFuncGetFlashModuleSize, _HwxT314GetFlashModuleSize>, kOnlyT314},
    {HwxFill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxT314GetFlashModuleSizeFromBuffer>,
     kOnlyT314},
    {HwxFill<&Table::HwxFuncGetModuleFromComboImage, _HwxT314GetModuleFromComboImage>, kOnlyT314},
    {HwxFill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxT314GetFlashModulePointer>, kOnlyT314},
    {HwxFill<&Table::HwxFuncReadFlashModule, _HwxT314ReadFlashModule>, kOnlyT314},
    {HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxT314UpdateFlashModule>, kOnlyT314},
    {HwxFill<&Table::HwxFuncGetFlashVerifyStartOffset, _HwxT314GetFlashVerifyStartOffset>, kOnlyT314},
    {HwxFill<&Table::HwxFuncEraseFlashRegion, _HwxMerxRegisterSetEraseFlashRegion>, kOnlyT314},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxMerxRegisterSetEraseFlashImage>, kOnlyT314},

    // T314 and later: the NVM semaphore is the flash ownership.
    {HwxFill<&Table::HwxFuncAcquireFlashOwnership, _HwxT314AcquireFlashOwnership>, kFromT314},
    {HwxFill<&Table::HwxFuncReleaseFlashOwnership, _HwxT314ReleaseFlashOwnership>, kFromT314},

    // T315 and its system-on-chip variants: the flash sits behind the
    // firmware.
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, HwxGenericWriteFlashImageEx>, kFromT315},
    {HwxFill<&Table::HwxFuncGetFlashProgrammingMode, _HwxT315GetFlashProgrammingMode>, kFromT315},
    {HwxFill<&Table::HwxFuncGetFirmwareVersion, _HwxT315GetFirmwareVersion>, kFromT315},
    {HwxFill<&Table::HwxFuncGetFirmwareStatus, _HwxT315GetFirmwareStatus>, kFromT315},
    {HwxFill<&Table::HwxFuncGetModuleFromComboImage, _HwxT315GetModuleFromComboImage>, kFromT315},

    // T312 and later: virtual devices and their mail, wake-up, double VLAN,
    // the PHY-reset veto, FCoE, IPsec counts and time synchronisation.
    {HwxFill<&Table::HwxFuncEnableVirtualDevices, _HwxMerxEnableVirtualDevices>, kFromT312},
    {HwxFill<&Table::HwxFuncScanForEnabledVirtualDevices, _HwxMerxScanForEnabledVirtualDevices>,
     kFromT312},
    {HwxFill<&Table::HwxFuncSendVirtualMail, _HwxMerxSendPhysicalFunctionMail>, kFromT312},
    {HwxFill<&Table::HwxFuncRcvVirtualMail, _HwxMerxRcvPhysicalFunctionMail>, kFromT312},
    {HwxFill<&Table::HwxFuncGetNumOfSupportedVfs, _HwxMerxGetNumOfSupportedVfs>, kFromT312},
    {HwxFill<&Table::HwxFuncSetWakeUpFilters, _HwxMerxSetWakeUpFilters>, kFromT312},
    {HwxFill<&Table::HwxFuncClearWakeUpStatus, _HwxMerxClearWakeUpStatus>, kFromT312},
    {HwxFill<&Table::HwxFuncGetWakeUpStatus, _HwxMerxGetWakeUpStatus>, kFromT312},
    {HwxFill<&Table::HwxFuncEnableDoubleVlanTag, _HwxMerxEnableDoubleVlanTag>, kFromT312},
    {HwxFill<&Table::HwxFuncCheckIfPhyResetIsBlocked, _HwxMerxCheckIfPhyResetIsBlocked>, kFromT312},
    {HwxFill<&Table::HwxFuncEnableRxFcoeFiltering, _HwxMerxEnableRxFcoeFiltering>, kFromT312},
    {HwxFill<&Table::HwxFuncSetLegacyRxFcoeFiltering, _HwxMerxSetLegacyRxFcoeFiltering>, kFromT312},
    {HwxFill<&Table::HwxFuncGetIpSecMaxSaCount, _HwxMerxGetIpSecMaxSaCount>, kFromT312},
    {HwxFill<&Table::HwxFuncGetUsedSaCount, _HwxMerxGetUsedSaCount>, kFromT312},
    {HwxFill<&Table::HwxFuncCheckValidTimeStamp, _HwxMerxCheckValidTimeStamp>, kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncGetSystemTime, _HwxMerxTimesyncGetSystemTime>, kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncGetTxPacketTimestamp, _HwxMerxTimesyncGetTxPacketTimestamp>,
     kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncGetRxPacketTimestamp, _HwxMerxTimesyncGetRxPacketTimestamp>,
     kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncClearTxPacketTimestamp, _HwxMerxTimesyncClearTxPacketTimestamp>,
     kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncClearRxPacketTimestamp, _HwxMerxTimesyncClearRxPacketTimestamp>,
     kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncGetRxSequenceId, _HwxMerxTimesyncGetRxTimestampSequenceId>,
     kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncWriteTimeAdjustment, _HwxMerxTimesyncWriteTimeAdjustment>,
     kFromT312},
    {HwxFill<&Table::HwxFuncTimesyncAdjustForClockRateError, _HwxMerxTimesyncAdjustForClockRateError>,
     kFromT312},

    // T311 at revision 0 keeps its descriptors complemented: its own ring
    // operations replace the ordinary ones, and it counts with the later
    // generations' statistics.
    {HwxFill<&Table::HwxFuncTransmitDataOnQueueAndConfirm,
          _HwxMerxT311Rev0TransmitDataOnQueueAndConfirm>,
     kT311Revision0},
    {HwxFill<&Table::HwxFuncLoadPackets, _HwxMerxT311Rev0LoadPackets>, kT311Revision0},
    {HwxFill<&Table::HwxFuncTransmitPackets, _HwxMerxT311Rev0TransmitPackets>, kT311Revision0},
    {HwxFill<&Table::HwxFuncGetReceiveResourceCountOnQueue,
          _HwxMerxT311Rev0GetReceiveResourceCountOnQueue>,
     kT311Revision0},
    {HwxFill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue,
          _HwxMerxT311Rev0TransmitDataAndDescriptorOnQueue>,
     kT311Revision0},
    {HwxFill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue,
          _HwxMerxT311Rev0ReceiveDataAndDescriptorOnQueue>,
     kT311Revision0},
    {HwxFill<&Table::HwxFuncSetHwMacAddressPacketClassification,
          _HwxMerxT311Rev0SetHwMacAddressPacketClassification>,
     kT311Revision0},
    {HwxFill<&Table::HwxFuncGetTransmitDescriptorCountOnQueue,
          _HwxMerxT311Rev0GetTransmitDescriptorCountOnQueue>,
     kT311Revision0},
    {HwxFill<&Table::HwxFuncGetAdapterStatistics, _HwxMerxGetAdapterStatistics>, kT311Revision0},

    // A copper PHY of another maker with its firmware in a SPI flash behind
    // its NVR interface: the generic engine programs it, and the PHY's
    // firmware version is read there.
    {HwxFill<&Table::HwxFuncWritePhyFlash8, _HwxAquantiaWritePhyFlash8>, kPhyFlash},
    {HwxFill<&Table::HwxFuncWritePhyFlash16, _HwxWritePhyFlash16>, kPhyFlash},
    {HwxFill<&Table::HwxFuncWritePhyFlash32, _HwxWritePhyFlash32>, kPhyFlash},
    {HwxFill<&Table::HwxFuncWritePhyFlashImage, _HwxAquantiaWritePhyFlashImage>, kPhyFlash},
    {HwxFill<&Table::HwxFuncReadPhyFlash8, _HwxAquantiaReadPhyFlash8>, kPhyFlash},
    {HwxFill<&Table::HwxFuncReadPhyFlash16, _HwxReadPhyFlash16>, kPhyFlash},
    {HwxFill<&Table::HwxFuncReadPhyFlash32, _HwxReadPhyFlash32>, kPhyFlash},
    {HwxFill<&Table::HwxFuncReadPhyFlashImage, _HwxAquantiaReadPhyFlashImage>, kPhyFlash},
    {HwxFill<&Table::HwxFuncErasePhyFlash, _HwxAquantiaErasePhyFlash>, kPhyFlash},
    {HwxFill<&Table::HwxFuncDetectPhyFlash, _HwxAquantiaDetectPhyFlash>, kPhyFlash},
    {HwxFill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxAquantiaPreparePhyFlash>, kPhyFlash},
    {HwxFill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxAquantiaReleasePhyFlash>, kPhyFlash},
    {HwxFill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxAquantiaGetExternalPhyFirmwareVersion>,
     kPhyFlash},

    // A PHY of another maker with its firmware in an EEPROM behind indirect
    // registers, reached over I2C on T315EM_x and over MDIO on T315EM_a; its
    // EEPROM shares the MAC's NVM ownership.
    {HwxFill<&Table::HwxFuncWritePhyEeprom8, _HwxCortinaWritePhyEeprom8>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncWritePhyEepromImage, _HwxCortinaWritePhyEepromImage>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyEeprom8, _HwxCortinaReadPhyEeprom8>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyEepromImage, _HwxCortinaReadPhyEepromImage>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncErasePhyEeprom, _HwxCortinaErasePhyEeprom>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncDetectPhyEeprom, _HwxCortinaDetectI2CPhyEeprom>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncGetPhyFirmwareVersion, _HwxCortinaGetPhyFirmwareVersion>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncAcquirePhyFlashOwnership, _HwxMerxAcquirePhyFlashOwnership>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReleasePhyFlashOwnership, _HwxMerxReleasePhyFlashOwnership>, kPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxCortinaReadI2CPhyRegister16>, kI2cPhyEeprom},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxCortinaWriteI2CPhyRegister16>, kI2cPhyEeprom},
    {HwxFill<&Table::HwxFuncGetPhyAddress, _HwxCortinaGetI2CPhyAddress>, kI2cPhyEeprom},
    {HwxFill<&Table::HwxFuncReadPhyRegister16, _HwxCortinaReadMdioPhyRegister16>, kMdioPhyEeprom},
    {HwxFill<&Table::HwxFuncWritePhyRegister16, _HwxCortinaWriteMdioPhyRegister16>, kMdioPhyEeprom},
    {HwxFill<&Table::HwxFuncDetectPhyEeprom, _HwxCortinaDetectMdioPhyEeprom>, kMdioPhyEeprom},

    // Function 0 of a bypass board: the bypass controller's modes, watchdog
    // and event log.
    {HwxFill<&Table::HwxFuncSetBypassMode, _HwxMerxSetBypassMode>, kBypassFunction0},
    {HwxFill<&Table::HwxFuncSetBypassWatchdogTimer, _HwxMerxSetBypassWatchdogTimer>, kBypassFunction0},
    {HwxFill<&Table::HwxFuncEnableBypassWatchdogTimer, _HwxMerxEnableBypassWatchdogTimer>,
     kBypassFunction0},
    {HwxFill<&Table::HwxFuncGetBypassMode, _HwxMerxGetBypassMode>, kBypassFunction0},
    {HwxFill<&Table::HwxFuncGetBypassWatchdogSettings, _HwxMerxGetBypassWatchdogSettings>,
     kBypassFunction0},
    {HwxFill<&Table::HwxFuncClearBypassLog, _HwxMerxClearBypassLog>, kBypassFunction0},

    // T315EM_x and T315EM_a: the sideband registers of the internal PHY.
    {HwxFill<&Table::HwxFuncReadSideBandOcfxRegister32, _HwxMerxReadSBOcfxRegister32>, kSystemOnChip},
    {HwxFill<&Table::HwxFuncWriteSideBandOcfxRegister32, _HwxMerxWriteSBOcfxRegister32>,
     kSystemOnChip},
};

// The fact of each device-ID flag the rows ask for.
struct DeviceFact {
  // The flag is looked up by PCI device ID, so it describes the device model and not the state of
  // one adapter.
  merx_device_flags Flag;
  // This is the bit OR-ed into the facts when the flag is present; a row takes effect through it
  // only if its condition names the same bit.
  UINT32 Fact;
};
// To make rows depend on another device flag, add a pair here and a condition that asks for its
// fact. Facts that do not come from a device flag, such as revision, flash window and bypass
// function, are worked out one by one in _HwxMerxFillFacts.
constexpr DeviceFact kDeviceFacts[] = {
    {MERX_DEVICE_INTERNAL_1G_COPPER_PHY, MERX_FILL_INTERNAL_1G_PHY},
    {MERX_DEVICE_EXTERNAL_PHY_FLASH, MERX_FILL_PHY_FLASH},
    {MERX_DEVICE_EXTERNAL_PHY_EEPROM, MERX_FILL_PHY_EEPROM},
};

// The register-path fact of the init flags: one path asked for alone.
UINT32 RegisterPathFact(UINT32 mode) {
  // The mask drops all other init flags first, so the cases compare nothing but the two path bits.
  // A mode with MERX_INIT_FLAG_PCI_CSR and some unrelated flag still reaches the first case.
  switch (mode & (MERX_INIT_FLAG_PCI_CSR | MERX_INIT_FLAG_IO_PORTS)) {
    case MERX_INIT_FLAG_PCI_CSR:
      // This fact is only a request. kPciCsrPath also demands T314 or later, so on T311 or T312
      // the bit is set but the memory window functions stay in the register slots.
      return MERX_FILL_PCI_CSR_MODE;
    case MERX_INIT_FLAG_IO_PORTS:
      // No generation check follows for this one: kIoPortsPath accepts any MAC type, so the fact
      // alone switches the register read and write to the I/O BAR.
      return MERX_FILL_IO_PORTS_MODE;
    // Two cases end here: neither flag set, and both set, since the two bits together equal
    // neither case label. Both give no fact, and the kEvery rows leave register access on the
    // memory window.
    default:
      return 0;
  }
}

// The answer is true only when all three ways to the flash are absent. It does not look at the
// generation; kSerialFlashLines adds that limit, so a T315 can carry the resulting fact and still
// keep its semaphore-based accesses.
bool NoFlashWindow(const HWX_ADAPTER_STRUCTURE* adapter) {
  // Any one of these is enough to keep the window functions: a driver in use, memory that can be
  // mapped to user space, or an open base driver descriptor. Descriptor 0 counts as open, because
  // only negative values mean that there is none.
  return hwxdev::HwxIsDriverlessMode() && !HwxCanMapMemoryToUserSpace() &&
         adapter->BaseDriverFileDescriptor < 0;
}

// The external PHY's NVM kind, which the PHY tests read before its routines
// are called.
void SetPhyNvmType(HWX_ADAPTER_STRUCTURE* adapter, UINT32 facts) {
  // With neither fact set, both tests fail and NvmType keeps the value it had; nothing here resets
  // it.
  if (facts & MERX_FILL_PHY_FLASH) adapter->PhyInfo.NvmType = HWX_PHY_NVM_FLASH;
  // The tests are independent, so if both facts were set the EEPROM would win. That agrees with
  // the table, where the EEPROM rows come after the flash rows and take over the slots they share:
  // the PHY firmware version and the acquiring and releasing of PHY flash ownership.
  if (facts & MERX_FILL_PHY_EEPROM) adapter->PhyInfo.NvmType = HWX_PHY_NVM_EEPROM;
}

}  // namespace

// Gathers into one bit mask what the row conditions may ask beyond the MAC type. It only reads the
// adapter, so the vendor information and the base driver descriptor must be filled in before the
// call. Mode affects nothing but the register path. Generation limits are left to the conditions,
// so a bit set here does not yet mean that a row applies.
UINT32 _HwxMerxFillFacts(const HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode) {
  // The device ID drives both the flag lookup and the virtual function test; the bypass test takes
  // the whole adapter instead.
  const UINT16 device = Adapter->VendorInfo.Device;
  // The mask starts with at most one register-path bit, so the configuration space rows and the
  // I/O BAR rows are never both selected for the same adapter.
  UINT32 facts = RegisterPathFact(Mode);
  // Zero is a real revision number here, so a VendorInfo that is still zeroed would look like
  // revision 0 and, on T311, bring in the rings with complemented descriptors. The bit is set for
  // any generation, and kT311Revision0 narrows it down.
  if (Adapter->VendorInfo.Revision == 0) facts |= MERX_FILL_REVISION_0;
  // This depends on how the process reaches the hardware and not on the device, so the same
  // adapter can get different flash functions in different runs.
  if (NoFlashWindow(Adapter)) facts |= MERX_FILL_NO_FLASH_WINDOW;
  // The loop does not stop at the first match: a device with several of these flags collects all
  // their facts, and the row order then settles any slot they compete for.
  for (const DeviceFact& entry : kDeviceFacts)
    if (merx_device_has_flag(device, entry.Flag)) facts |= entry.Fact;
  // No condition in this table asks for this bit, so it does not change which of these rows apply;
  // it travels in the mask for whoever receives the result.
  if (_HwxMerxIsVirtualFunction(device)) facts |= MERX_FILL_VIRTUAL_FUNCTION;
  // The helper needs the adapter and not just the device ID, since the answer depends on which
  // function of the board this is as well as on the board.
  if (_HwxMerxIsBypassFunction0(Adapter)) facts |= MERX_FILL_BYPASS_FUNCTION_0;
  // As an example, a T311 at revision 0, opened with MERX_INIT_FLAG_IO_PORTS alone and with a base
  // driver descriptor of 3, gives MERX_FILL_IO_PORTS_MODE and MERX_FILL_REVISION_0, plus whatever
  // its device ID and function add. Its register slots then end on the I/O BAR functions and its
  // ring slots on the revision 0 ones.
  return facts;
}

// The span points at the constant table itself, so it stays valid for the life of the program and
// the caller frees nothing. Its length follows the array. Whoever walks it must keep the order,
// because later rows are meant to replace earlier ones.
std::span<const HwxFillRow> _HwxMerxFillRows() { return kRows; }

// Writes the family's functions over an already filled table, so the generic default rows must
// have been applied first; run the other way round, the defaults would overwrite these. HwxMacType
// must be known by then too. The facts come in as a parameter, normally from _HwxMerxFillFacts,
// and are not worked out again here.
void _HwxMerxFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Facts) {
  // One copy of the type serves both the message test and the rows, so the two judge the same
  // generation.
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  // The test uses the same condition as the rows, so the message appears exactly when the
  // configuration space functions are going to be installed. With the PCI fact on a T312 nothing
  // is printed, because the range starts at T314. The branch only reports and changes no slot.
  if (_HwxFillRowApplies(kPciCsrPath, type, Facts))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Access to the CSR via PCI I/O Configuration Space - enabled\n");
  // Each row whose condition holds for this type and these facts stores its function in its slot,
  // from the first row to the last. Rows that do not apply leave their slot alone, which is how
  // the generic defaults survive.
  _HwxApplyFillRows(Adapter->NdiFunctions, kRows, type, Facts);
  // The rows install the PHY routines, but the PHY tests also look at the NVM kind, so it is set
  // from the same facts and cannot disagree with the functions in the table.
  SetPhyNvmType(Adapter, Facts);
  // This function belongs in the table behind Private and not in the one the rows fill, so it is
  // assigned directly, for any generation and any facts. An adapter without private data skips it,
  // and the rest of the fill is complete by then.
  if (Adapter->Private != nullptr)
    Adapter->Private->NdiFunctions._HwxFuncGetOriginalReltagIdOffset =
        _HwxMerxGetOriginalReltagIdOffset;
}
