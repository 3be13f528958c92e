// The device API's operations that the generic layer and the families call
// as well as the core's public API, written once below the families: each
// answers and traces exactly as the public function of the same name (whose
// whole body it is, handle check included), so that a layer calls downwards
// whatever handle it holds (its own, a VF's parent, a sibling port's).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

namespace hwxdev {

// ---------------------------------------------------------------------------
// Registers, control, link, offloads, time sync, transmit and receive.

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value);
HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value);
HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value);
void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
HWX_STATUS HwxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16* Value);
HWX_STATUS HwxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                  UINT16* Value);
HWX_STATUS HwxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16 Data);
HWX_STATUS HwxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                   UINT16 Data);
HWX_STATUS HwxReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32* Value);
HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride);
HWX_STATUS HwxReadSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32* Value);
HWX_STATUS HwxWriteSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                          UINT32 Target, UINT32 Value);
UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value);
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress);
HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress);
HWX_MAC_TYPE HwxGetMacType(HWX_ADAPTER_HANDLE handle);
BOOLEAN HwxIsDriverlessMode();
HWX_STATUS HwxReleaseAdapter(HWX_ADAPTER_HANDLE handle);
HWX_STATUS HwxStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxResetAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
HWX_STATUS HwxInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength);
HWX_STATUS HwxShutdownAdminQ(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                               UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCommands);
HWX_STATUS HwxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive);
BOOLEAN HwxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxResetPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                            UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone);
HWX_STATUS HwxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS HwxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS HwxResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                        HWX_LINK_STATE* State);
BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
HWX_MEDIA_TYPE HwxGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_LINK_MODE HwxGetLinkMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetTimesyncParams(HWX_ADAPTER_HANDLE Handle, const HWX_TIMESYNC_INFO* Info);
HWX_STATUS HwxTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime);
HWX_STATUS HwxTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_OFFLOAD_CAPABILITIES HwxGetOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
HWX_OFFLOAD_CAPABILITIES HwxGetOffloadMode(HWX_ADAPTER_HANDLE Handle);
BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
BOOLEAN HwxIsOffloadEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
HWX_STATUS HwxSetOffloadMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo);
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetIpSecParams(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_INFO* IpSecInfo);
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo);
HWX_STATUS HwxGet5TupleParams(HWX_ADAPTER_HANDLE Handle, HWX_5TUPLE_INFO* TupleInfo);
HWX_STATUS HwxSetTupleParams(HWX_ADAPTER_HANDLE Handle, const HWX_5TUPLE_INFO* TupleInfo,
                             BOOLEAN Fill);
HWX_STATUS HwxGetPMParams(HWX_ADAPTER_HANDLE Handle, HWX_PATHMARK_INFO* PMInfo);
HWX_STATUS HwxSetPMParams(HWX_ADAPTER_HANDLE Handle, const HWX_PATHMARK_INFO* PMInfo, BOOLEAN Fill);
UINT32 HwxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);
HWX_STATUS HwxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
UINT32 HwxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT8* MacAddress,
                          UINT64* PoolBits, BOOLEAN* Valid);
HWX_STATUS HwxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Entry);
HWX_STATUS HwxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                         UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool);
UINT32 HwxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxEnableTxRoundRobinQueue(HWX_ADAPTER_HANDLE Handle);
BOOLEAN HwxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
HWX_STATUS HwxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE Mode);
HWX_TX_MODE HwxGetTxMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS HwxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_RESOURCE_METHOD HwxGetCurrentResourceMethod(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
HWX_STATUS HwxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                        void* CustomData);
HWX_STATUS HwxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                       void* CustomData);
HWX_STATUS HwxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxGetMaxPacketSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              UINT32* Count);
HWX_STATUS HwxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             UINT32* Count);
HWX_STATUS HwxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS HwxTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                           UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                            UINT32 DataLength, UINT32 TimeoutMs,
                                            UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                     UINT32 TimeoutMs, UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                   UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS HwxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        void* TxDescriptor);
HWX_STATUS HwxTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* TxDescriptor);
HWX_STATUS HwxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                               UINT32 DataLength, UINT32* TransmitFlags,
                                               void* TxDescriptor);
HWX_STATUS HwxTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                        UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS HwxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                 UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS HwxReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                          UINT32* ReceiveFlags);
HWX_STATUS HwxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                              UINT32* DataLength, UINT32* StatusFlags,
                                              void* RxDescriptor);
HWX_STATUS HwxReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                       UINT32* StatusFlags, void* RxDescriptor);
HWX_STATUS HwxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                          UINT32 PacketSize, UINT32* PacketCount);
UINT32 HwxGetFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// EEPROM, flash, PHY NVM and OTP.

}  // namespace hwxdev
