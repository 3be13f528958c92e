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
// Has the shape HwxSlotRegistersOf expects of a WriteSlot with V as UINT32. That trait drops the
// status returned here, so code that must know whether a write was accepted has to call this
// directly.
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
// The MAC widths are not symmetric here: 8 and 32 bits have a read and a write, 16 bits a read
// alone. This one fits HwxSlotRegistersOf as a ReadSlot for UINT16, but no MAC write declared here
// fits as its WriteSlot.
HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value);
// Called through HwxSlotRegistersOf, a failed read turns into the value 0. A caller that must tell
// a register holding 0 from a failed read needs the status this call returns.
HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value);
// Value is one byte wide, so a wider argument loses its upper bits on the way in: 0x1FF arrives as
// 0xFF.
HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value);
// Gives two results: the pointer comes back as the return value and the physical address through
// the parameter. There is no status, so a caller cannot get an error code from this call.
void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// Together with HwxWritePhyRegister16 this forms a read and write pair that HwxSlotRegistersOf can
// take with V as UINT16.
HWX_STATUS HwxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16* Value);
// Page comes before Register. If HWX_REGISTER is an integer type, swapped arguments still compile
// and address another register. The extra parameter also keeps this form from being used as a
// ReadSlot.
HWX_STATUS HwxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                  UINT16* Value);
HWX_STATUS HwxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16 Data);
HWX_STATUS HwxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                   UINT16 Data);
// Fits a ReadSlot for UINT32, but its write counterpart has a trailing LineOverride, so the pair
// needs a small wrapper before HwxSlotRegistersOf can use it.
HWX_STATUS HwxReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32* Value);
HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride);
// Target is a plain UINT32 placed between the register and the result, and the write takes it in
// the same place. A read-modify-write has to pass the same Target to both calls.
HWX_STATUS HwxReadSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32* Value);
HWX_STATUS HwxWriteSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                          UINT32 Target, UINT32 Value);
// Returns the address itself, not a status. HWX_STATUS is a typedef of the same 32-bit type, so
// the compiler does not notice a mix-up: a return of 1 here is address 1, while 1 from HwxGetPhyId
// means an invalid parameter.
UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle);
// ByteOffset and DeviceAddress are both UINT8, so swapping them compiles without a warning. The
// offset comes first here.
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value);
// The argument order differs from HwxReadI2CByte: the device address comes last, after the result
// pointer. Offset is 16 bits wide here, against 8 bits there.
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress);
// Offset and Value are both UINT16 and stand side by side, so a swap goes unnoticed by the
// compiler and would write the offset as data.
HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress);
// Returns the enumeration directly, so the outcome of the handle check cannot be reported as an
// HWX_STATUS. The same holds for the other functions here that return a count, a mode or a
// BOOLEAN.
HWX_MAC_TYPE HwxGetMacType(HWX_ADAPTER_HANDLE handle);
// Takes no handle, so the question is not put to a particular adapter and can be asked before one
// is at hand.
BOOLEAN HwxIsDriverlessMode();
HWX_STATUS HwxReleaseAdapter(HWX_ADAPTER_HANDLE handle);
HWX_STATUS HwxStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxResetAdapter(HWX_ADAPTER_HANDLE Handle);
// BOOLEAN is uint8_t, so an argument is cut to its low byte. Passing the result of a mask test
// such as flags & 0x100 arrives as 0, which is FALSE; compare with zero first to get TRUE or
// FALSE.
HWX_STATUS HwxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
HWX_STATUS HwxInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength);
HWX_STATUS HwxShutdownAdminQ(HWX_ADAPTER_HANDLE Handle);
// Descriptor and Buffer are plain byte pointers followed by their sizes, so a typed descriptor
// needs a cast and its size must be passed along. PendingCommands is a separate result beside the
// returned status.
HWX_STATUS HwxReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                               UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCommands);
HWX_STATUS HwxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
// The two BOOLEAN arguments choose the directions, transmit first. The compiler cannot catch a
// swap.
HWX_STATUS HwxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive);
BOOLEAN HwxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxResetPhy(HWX_ADAPTER_HANDLE Handle);
// Descriptor and Buffer are not const, so a caller should not assume that their contents are
// unchanged afterwards. The last parameter is a BOOLEAN by value, where HwxReceiveAdminQCmd has a
// UINT32 pointer.
HWX_STATUS HwxSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                            UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone);
HWX_STATUS HwxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS HwxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// Settings is not const, unlike the info structures of HwxSetTimesyncParams and HwxSetTsoParams,
// so a caller that needs its original request later should keep a copy. State is a second
// structure, of the type HwxGetLinkState fills.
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
// The answer is a BOOLEAN of 8 bits although Mask has 32, so the result is a yes or no and not the
// matching bits. HwxIsOffloadEnabled has the same signature, so exchanging the two compiles and
// asks a different question.
BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
BOOLEAN HwxIsOffloadEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
// Mask is a plain UINT32, while HwxGetOffloadMode returns HWX_OFFLOAD_CAPABILITIES. Saving the
// mode and restoring it later therefore crosses two types.
HWX_STATUS HwxSetOffloadMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo);
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetIpSecParams(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_INFO* IpSecInfo);
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo);
HWX_STATUS HwxGet5TupleParams(HWX_ADAPTER_HANDLE Handle, HWX_5TUPLE_INFO* TupleInfo);
// The structure is const here and writable in HwxGet5TupleParams, so one variable can be read,
// changed and passed back. Fill has no counterpart in the get call and must be chosen by the
// caller.
HWX_STATUS HwxSetTupleParams(HWX_ADAPTER_HANDLE Handle, const HWX_5TUPLE_INFO* TupleInfo,
                             BOOLEAN Fill);
HWX_STATUS HwxGetPMParams(HWX_ADAPTER_HANDLE Handle, HWX_PATHMARK_INFO* PMInfo);
HWX_STATUS HwxSetPMParams(HWX_ADAPTER_HANDLE Handle, const HWX_PATHMARK_INFO* PMInfo, BOOLEAN Fill);
UINT32 HwxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);
HWX_STATUS HwxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
UINT32 HwxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle);
// The index comes before the address buffer here, while HwxSetRarEntry takes the address first.
// MacAddress carries no length, so the caller must supply room for a whole MAC address, 6 bytes
// for Ethernet. PoolBits needs a UINT64 variable.
HWX_STATUS HwxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT8* MacAddress,
                          UINT64* PoolBits, BOOLEAN* Valid);
// Takes neither pool bits nor a valid flag, so writing back an entry read with HwxGetRarEntry
// hands over the address and the index but not the other two results.
HWX_STATUS HwxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Entry);
// Three results come back through pointers, and the returned value is the status alone; check it
// before using any of them.
HWX_STATUS HwxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                         UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool);
UINT32 HwxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
// Returns a queue index as a bare UINT32, so queue 0 and queue 1 look the same as the status codes
// for success and invalid parameter. Do not run the result through a status check.
UINT32 HwxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxEnableTxRoundRobinQueue(HWX_ADAPTER_HANDLE Handle);
// One function serves both directions: Transmit set to TRUE asks about a transmit queue, FALSE
// about a receive queue with the same index.
BOOLEAN HwxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
HWX_STATUS HwxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE Mode);
HWX_TX_MODE HwxGetTxMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS HwxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_RESOURCE_METHOD HwxGetCurrentResourceMethod(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
HWX_STATUS HwxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// CustomData is an untyped pointer, so the compiler does not check what is passed. The matching
// release, HwxFreeTransmitResources, takes the handle alone and has no parameter to hand the
// pointer back.
HWX_STATUS HwxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                        void* CustomData);
HWX_STATUS HwxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                       void* CustomData);
HWX_STATUS HwxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Names a single receive queue, in contrast to HwxFreeReceiveResources, which takes no queue.
HWX_STATUS HwxReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxGetMaxPacketSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// The count comes back through the pointer and the return value is the status, unlike
// HwxGetTxQueueCount, which returns its count directly.
HWX_STATUS HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              UINT32* Count);
HWX_STATUS HwxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             UINT32* Count);
// DataLength goes by value on transmit and by pointer on receive, so the receive calls need a
// variable and can change it. TransmitFlags is a pointer here too.
HWX_STATUS HwxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS HwxTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                           UINT32* TransmitFlags);
// DataLength and TimeoutMs are neighbouring UINT32 values, so a swap compiles. With 64 and 1000
// exchanged, the call would be asked for a 1000-byte packet from a 64-byte buffer.
HWX_STATUS HwxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                            UINT32 DataLength, UINT32 TimeoutMs,
                                            UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                     UINT32 TimeoutMs, UINT32* TransmitFlags);
// TxDescriptor is untyped and has no size, so the caller must supply memory that fits the
// descriptor format in use. It comes last, after TransmitFlags, as in the forms without
// confirmation.
HWX_STATUS HwxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                   UINT32* TransmitFlags, void* TxDescriptor);
// Takes a descriptor without a data pointer or length, so what the packet refers to has to be
// described by the descriptor itself.
HWX_STATUS HwxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        void* TxDescriptor);
HWX_STATUS HwxTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* TxDescriptor);
HWX_STATUS HwxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                               UINT32 DataLength, UINT32* TransmitFlags,
                                               void* TxDescriptor);
HWX_STATUS HwxTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                        UINT32* TransmitFlags, void* TxDescriptor);
// Because DataLength is a pointer, its variable can change with each call. A loop that reuses one
// variable should set it again before the next receive.
HWX_STATUS HwxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                 UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS HwxReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                          UINT32* ReceiveFlags);
// RxDescriptor is a void pointer without a size, so the caller must provide enough room for the
// receive descriptor format in use.
HWX_STATUS HwxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                              UINT32* DataLength, UINT32* StatusFlags,
                                              void* RxDescriptor);
HWX_STATUS HwxReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                       UINT32* StatusFlags, void* RxDescriptor);
// BufferSize and PacketSize are both UINT32 and follow one another, so the compiler accepts them
// in either order. PacketCount is a pointer and needs a variable.
HWX_STATUS HwxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                          UINT32 PacketSize, UINT32* PacketCount);
UINT32 HwxGetFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// EEPROM, flash, PHY NVM and OTP.

// Every operation of these areas is here, those that only the core calls
// included, as they share their checks and traces with the others.

// EEPROM word access.
HWX_STATUS HwxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
// WordIndex counts 16-bit words, not bytes: word 0x10 starts at byte 0x20. The flash reads below
// take a ByteIndex instead, so an offset has to be doubled or halved when it moves between the two
// groups.
HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS HwxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
// WordCount counts UINT16 elements, so 64 words need a buffer of 128 bytes. Index and count are
// both UINT32, index first.
HWX_STATUS HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                 UINT16* Data);
HWX_STATUS HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                  UINT16* Data);
HWX_STATUS HwxEraseEepromImage(HWX_ADAPTER_HANDLE Handle);
// Returns a pointer to the structure, whereas HwxGetFlashInfoStructure and HwxGetOtpInfoStructure
// take one from the caller. The pointer is not const, so a write through it changes the structure
// it points to rather than a local copy.
HWX_EEPROM_INFORMATION* HwxGetEepromInfo(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle);

// Checksums, the size word and the manageability CRCs.
HWX_STATUS HwxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
HWX_STATUS HwxUpdateEepromChecksumAndCrc(HWX_ADAPTER_HANDLE Handle);
// Takes the image as bytes and without a length, while the neighbouring image calls use UINT16
// pointers and pass a size. The caller must therefore hand over a complete image, as its end
// cannot be learned from the arguments.
HWX_STATUS HwxUpdateChecksumInImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image);
HWX_STATUS HwxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord);
// The size is in 16-bit words, so a 128-byte image is passed as 64. Updated is a result separate
// from the status, so success and a changed size word are two different questions.
HWX_STATUS HwxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                   UINT32 ImageSizeInWords, BOOLEAN* Updated);
HWX_STATUS HwxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle);
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle);
BOOLEAN HwxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex);
HWX_STATUS HwxValidateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);
HWX_STATUS HwxUpdateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);
HWX_ASF_SUPPORT HwxGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);

// Whole images.
HWX_STATUS HwxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSizeInWords,
                               BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
// The fourth argument is WriteToEeprom, while in HwxWriteEepromImage the BOOLEAN at that place is
// WriteMacAddress, so changing one call into the other silently changes the flag's meaning.
// ProtectedBlocksCount has 16 bits: a count of 65536 would arrive as 0.
HWX_STATUS HwxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData,
                                         UINT32 BlockTypeMask, void* ProtectedBlocks,
                                         UINT16 ProtectedBlocksCount);
// Two BOOLEAN arguments follow each other, the MAC address before the firmware pointers, and a
// swap is not caught by the compiler.
HWX_STATUS HwxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                     BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                     UINT16* CurrentHardwareEepromData);
// Image and Target are both UINT16 pointers, each followed by a UINT32 value or flag of its own;
// the source comes first and the destination second.
HWX_STATUS HwxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                       BOOLEAN WriteMacAddress, UINT16* Target, UINT32 TargetSize);
// No buffer length is passed, so the caller must reserve room for the longest version string
// beforehand. HwxReadPartNumberString, by contrast, takes a Size.
HWX_STATUS HwxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);

// MAC addresses, part number and release tag.
HWX_STATUS HwxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress);
HWX_STATUS HwxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                      UINT8* MacAddress);
// Index comes after the address buffer, and Type selects the kind of address before it. The form
// without Index cannot name one of several addresses of the same kind.
HWX_STATUS HwxReadMacAddressFromEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                              UINT8* MacAddress, UINT32 Index);
HWX_STATUS HwxWriteMacAddressToEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress, UINT32 Index);
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber);
HWX_STATUS HwxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size);
HWX_STATUS HwxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
HWX_STATUS HwxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);

// Alternate NVM interface, feature configuration and PEP number.
BOOLEAN HwxIsAnvmSupported(HWX_ADAPTER_HANDLE Handle);
// BufferSize is a UINT16, so 65535 is the largest value it can carry; 70000 would arrive as 4464.
// ItemCount goes by pointer here and by value in the matching write.
HWX_STATUS HwxReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId, UINT8* ConfigData,
                                     UINT16 BufferSize, UINT16* ItemCount);
// Takes no FieldId, unlike the read, so the caller has to express which fields are meant through
// ConfigData and ItemCount.
HWX_STATUS HwxWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                      UINT16 BufferSize, UINT16 ItemCount);
HWX_STATUS HwxReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId, UINT8* ConfigData,
                                   UINT16 BufferSize, UINT16* ItemCount);
HWX_STATUS HwxWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData, UINT16 BufferSize,
                                    UINT16 ItemCount);
HWX_STATUS HwxReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);
HWX_STATUS HwxGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);

// Alternate RAM.
HWX_STATUS HwxGetAltRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// The size stands before the buffer here, the reverse of the flash and OTP calls. Address and
// BufferSize are both UINT32, so they can be swapped unnoticed.
HWX_STATUS HwxReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                         UINT32* Buffer);
HWX_STATUS HwxWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                          UINT32* Buffer);
HWX_STATUS HwxReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value);
HWX_STATUS HwxWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value);

// OTP.
HWX_STATUS HwxInitializeOtp(HWX_ADAPTER_HANDLE Handle);
// Returns a status, not the answer. Success is 0, so using the call directly as a condition is
// true on failure; check the status first and then read Available. HwxIsAnvmSupported, in
// contrast, returns its answer itself.
HWX_STATUS HwxIsOtpAvailable(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available);
HWX_STATUS HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
// BOOLEAN is a whole byte, so LockBits with 8 entries takes 8 bytes and not one packed byte.
// DataSize and LockBitCount are separate pointers because the data and the lock flags are counted
// separately.
HWX_STATUS HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                      UINT32* LockBitCount);
// Both counts go by pointer even on a write, so literals cannot be passed and the variables may
// differ after the call.
HWX_STATUS HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                       UINT32* LockBitCount);
// The offset is in bytes although the value has 32 bits, so consecutive values lie 4 apart: 0, 4,
// 8.
HWX_STATUS HwxReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value);
HWX_STATUS HwxWriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value);
// The lock is looked up by the byte offset of the data, not by the number of the lock bit.
HWX_STATUS HwxGetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked);
HWX_STATUS HwxSetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock);
HWX_STATUS HwxGetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled);
HWX_STATUS HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
HWX_STATUS HwxGetOtpInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_OTP_INFORMATION* Out);
HWX_STATUS HwxGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);

// Flash identity and information.
HWX_STATUS HwxGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
HWX_STATUS HwxGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS HwxGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Out);
HWX_STATUS HwxGetFlashChipSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_FLASH_MODE HwxGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                              HWX_PHYSICAL_ADDRESS* PhysicalAddress);
HWX_STATUS HwxSelectFlashChip(HWX_ADAPTER_HANDLE Handle, UINT32 ChipIndex);
HWX_STATUS HwxGetFlashWritePercentage(HWX_ADAPTER_HANDLE Handle, UINT32* Percentage);

// Whole flash, regions and bytes.
HWX_STATUS HwxReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                             HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                              HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
// The size comes before the region offset here, but HwxEraseFlashRegion takes the offset first.
// Erasing 0x1000 bytes at 0x8000 and then writing them means passing 0x8000, 0x1000 to the erase
// and 0x1000, 0x8000 here.
HWX_STATUS HwxWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                               UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                 UINT32 RegionOffset, UINT32 Flags,
                                 HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWriteSharedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize);
HWX_STATUS HwxReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
// ByteIndex stays in bytes whatever the width of the value: neighbouring 16-bit values are 2 apart
// and 32-bit values 4 apart.
HWX_STATUS HwxReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS HwxReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS HwxWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS HwxWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
HWX_STATUS HwxWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
HWX_STATUS HwxFlashWriteEnable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxFlashWriteDisable(HWX_ADAPTER_HANDLE Handle);
// The flash offset comes before the buffer, unlike in HwxWriteFlashRegion. FailOffset is a result
// beside the status.
HWX_STATUS HwxVerifyFlash(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                          UINT32 BufferSize, UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK Callback);
// FailModule is a pointer that receives a module, while HwxVerifyNvmModule takes the module to
// check by value.
HWX_STATUS HwxVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                        HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                        HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                     UINT8* Image, UINT32 ImageSize);
HWX_STATUS HwxRunOemPostUpdate(HWX_ADAPTER_HANDLE Handle);

// Flash modules.
BOOLEAN HwxIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
BOOLEAN HwxIsFlashModuleSigned(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS HwxGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32* Size);
HWX_STATUS HwxGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* Buffer, UINT32 BufferSize, UINT32* Size);
// ModuleBuffer is a pointer to a pointer: the call hands back an address instead of filling memory
// of the caller's, so pass the address of a pointer variable and not a buffer.
HWX_STATUS HwxGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                      UINT8** ModuleBuffer, UINT32* ModuleBufferSize);
// The result is a single byte, so it can express 0 to 255 at most; a UINT32 variable does not fit
// this parameter.
HWX_STATUS HwxGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                          UINT8* PointerWord);
HWX_STATUS HwxGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32* Offset);
// Offset applies to this read alone; HwxUpdateFlashModule has no such parameter, so a caller
// cannot ask it to start partway into a module.
HWX_STATUS HwxReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32 Offset,
                              UINT8* Buffer, UINT32 BufferSize);
HWX_STATUS HwxUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* Buffer,
                                UINT32 BufferSize);
HWX_STATUS HwxUpdateFlashModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
HWX_STATUS HwxVerifyNvmModule(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                              HWX_FLASH_MODULES Module, UINT32* FailOffset,
                              HWX_WRITE_FLASH_CALLBACK Callback);

// Flash ownership.
HWX_STATUS HwxAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
// Takes no Write argument, so the release is the same call whichever mode was acquired. A traits
// struct for HwxSemaphoreGuard can wrap the pair with the mode as its Resource, which gives the
// release on early returns too.
HWX_STATUS HwxReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// PHY NVM detection and geometry.
HWX_PHY_NVM_TYPE HwxGetPhyNvmType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetPhyEepromInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_EEPROM_INFO* Out);
HWX_STATUS HwxGetPhyEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS HwxGetPhyFlashInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_FLASH_INFO* Out);
HWX_STATUS HwxGetPhyFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);

// PHY EEPROM and PHY flash byte and image access.
HWX_STATUS HwxReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS HwxWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
HWX_STATUS HwxReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 HWX_WRITE_FLASH_CALLBACK Callback);
// Length and IsEraseRequired are both integer types, so a swap compiles: a length of 0x100 passed
// as the BOOLEAN would be cut to 0.
HWX_STATUS HwxWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                  BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxErasePhyEeprom(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS HwxWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
HWX_STATUS HwxReadPhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Value);
// Offset keeps the same meaning as in HwxReadPhyFlash8 and HwxReadPhyFlash16 by its type and name;
// what changes between them is the width of the variable Value must point to.
HWX_STATUS HwxReadPhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);
HWX_STATUS HwxWritePhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value);
HWX_STATUS HwxWritePhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);
HWX_STATUS HwxReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxErasePhyFlash(HWX_ADAPTER_HANDLE Handle);

// PHY flash ownership.
HWX_STATUS HwxAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
// Returns a status, but the Release of a HwxSemaphoreGuard traits struct returns nothing, so a
// failed release is lost when this call is wrapped that way.
HWX_STATUS HwxReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// The PHY identification NVM.
BOOLEAN HwxIsPhyIdNvmSupported(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReadPhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Data);
HWX_STATUS HwxWritePhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
// Takes its size by value, so the caller must know the image size before the call; it cannot learn
// it from this function.
HWX_STATUS HwxReadPhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWritePhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                 HWX_WRITE_FLASH_CALLBACK Callback);

// PHY firmware.
HWX_STATUS HwxDownloadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                        UINT8* Buffer, UINT32* Size);
// Size goes by value here and by pointer in HwxDownloadPhyFirmwareModule, and this direction alone
// takes a callback.
HWX_STATUS HwxUploadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                      UINT8* Image, UINT32 Size, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxReloadPhyImage(HWX_ADAPTER_HANDLE Handle);

}  // namespace hwxdev
