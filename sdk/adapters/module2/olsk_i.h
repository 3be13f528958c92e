// The first 10G family's adapter layer: the family test, initialisation and
// the life cycle, register access, the dispatch-table filler, and the
// operations the filler installs (EEPROM and flash, link and PHY, transmit,
// receive, FIFO and statistics). Every operation that takes a handle
// answers HWX_STATUS_INVALID_ADAPTER_HANDLE for one that is no adapter's and
// 1 for a NULL output, unless its line says otherwise.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "module2/sedn_type.h"

// The adapter's private record and its shared-code record.
HWX_OLSK_INTERFACE* _HwxOlskInterface(HWX_ADAPTER_HANDLE Handle);
sedn_hw* _HwxOlskHw(HWX_ADAPTER_HANDLE Handle);

// TRUE for a record of the maker's vendor ID and one of the family's four
// device IDs.
BOOLEAN HwxIsQor10GbeDevice(const PCI_DEVICE* Device);

// ---------------------------------------------------------------------------
// Life cycle.

// Initialises the adapter step by step (device, command register, register
// window, I/O window, flash address, PCI-X mode, the filler, link defaults,
// the shared-code record, flash mapping). 1 for a NULL handle pointer or
// device record; HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory for the
// private record; HWX_STATUS_ADAPTER_INIT_FAILED for a device ID of another
// family or a register window that cannot be mapped.
HWX_STATUS _HwxOlskInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// The same in the dispatch slot's form, whose device record comes untyped.
HWX_STATUS _HwxOlskInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// The adapter's MAC type from its device ID: HWX_STATUS_ADAPTER_INIT_FAILED (and MAC type 0) for
// an ID of another family.
HWX_STATUS _HwxOlskSetMacIdFromPci(HWX_ADAPTER_STRUCTURE* Adapter);
// Stops (with full initialisation), frees the rings, unmaps the register
// window and the flash and frees the private record: always 0.
HWX_STATUS HwxOlskReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
// Nothing unless the adapter is stopped; with full initialisation brings the
// hardware up once, sets up the rings and the transmit/receive defaults.
HWX_STATUS HwxOlskStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskResetAdapter(HWX_ADAPTER_HANDLE Handle);
// The shared code's bring-up once: FALSE when it failed.
BOOLEAN _HwxOlskInitHardware(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxOlskSetupTxRxDefaults(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxOlskSetDefaultLinkSettings(HWX_ADAPTER_STRUCTURE* Adapter);
// Port register access for HWX_IO_MODE_PORT, memory access for any other
// mode; the flash mode is not used.
HWX_STATUS _HwxOlskSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE Flash);
HWX_STATUS HwxOlskToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);

// ---------------------------------------------------------------------------
// Registers, interrupts, identity.

// Offsets above 0x1FFFC (a dword past the window): HWX_STATUS_INVALID_MAC_REGISTER. The port pair
// answers HWX_STATUS_IO_FAILURE without an I/O window.
HWX_STATUS HwxOlskReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS HwxOlskWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
HWX_STATUS HwxOlskReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32* Value);
HWX_STATUS HwxOlskWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32 Value);
// NULL and physical 0 for an invalid handle.
void* HwxOlskGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
// 0 for an invalid handle.
PORT_ADDR HwxOlskGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxOlskSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_DEVICE_FAMILY _HwxOlskGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
HWX_MEDIA_TYPE _HwxOlskGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxOlskGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
// PHY devices 1, 3 and 4; 1 for any other.
HWX_STATUS _HwxOlskSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId);
// 1 for an invalid handle or a NULL output.
HWX_STATUS HwxOlskGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// 0xFFFFFFFF for an invalid handle.
UINT32 HwxOlskGetPhyAddress(HWX_ADAPTER_HANDLE Handle);

// The filler: the family's operations into the adapter's dispatch table, the
// register pair by mode bit 0x4 (port access when set).
void _HwxOlskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);

// ---------------------------------------------------------------------------
// EEPROM and flash.

HWX_STATUS HwxOlskGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE for a word of 64 or more.
HWX_STATUS HwxOlskReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16* Value);
HWX_STATUS HwxOlskWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value);
HWX_STATUS HwxOlskCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
HWX_STATUS HwxOlskUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
// Writes the image's words that differ from the current contents (all of
// them without current contents), from word 0 with WriteMacAddress, else
// from word 3; then the checksum. HWX_STATUS_EEPROM_IMAGE_BAD for a NULL image.
HWX_STATUS HwxOlskWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                   BOOLEAN WriteMacAddress, UINT16* Current);
// The EEPROM image's MAC address; the output stays untouched while the
// image is not valid.
HWX_STATUS HwxOlskReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
// HWX_STATUS_NO_FLASH unless the flash is known, has an address and is mapped.
HWX_STATUS HwxOlskGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** Virtual,
                                  HWX_PHYSICAL_ADDRESS* Physical);
HWX_STATUS _HwxOlskEnableFlashWrites(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxOlskDisableFlashWrites(HWX_ADAPTER_HANDLE Handle);
// The flash's physical address, memory resource 1; HWX_STATUS_NO_FLASH without one.
HWX_STATUS _HwxOlskDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
// Identifies the part and maps as much of it as the EEPROM declares.
HWX_STATUS _HwxOlskMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);

// ---------------------------------------------------------------------------
// Link and PHY.

HWX_STATUS HwxOlskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                            HWX_LINK_STATE* State);
HWX_STATUS HwxOlskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS HwxOlskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// FALSE for an invalid handle.
BOOLEAN HwxOlskHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);
HWX_STATUS HwxOlskGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
// Clause-45 registers of the PHY device chosen with _HwxOlskSetPhyDevice at
// PHY address 0; 1 for a register above 0xFFFF.
HWX_STATUS HwxOlskReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                    UINT16* Value);
HWX_STATUS HwxOlskWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16 Value);
// The loopback mode control 0 shows: MAC or none.
HWX_STATUS _HwxOlskGetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE* Mode);
// The link settings' flow control into the shared code's record, and back.
void _HwxOlskMapLinkSettingsToShared(HWX_ADAPTER_STRUCTURE* Adapter,
                                     const HWX_LINK_SETTINGS* Settings);
void _HwxOlskMapSharedToLinkSettings(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings);

// ---------------------------------------------------------------------------
// Transmit, receive, FIFO and statistics.

HWX_STATUS HwxOlskAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                            void* CustomData);
HWX_STATUS HwxOlskAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                           void* CustomData);
HWX_STATUS HwxOlskFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Programs both rings: HWX_STATUS_RESOURCE_UNAVAILABLE for a ring not allocated.
HWX_STATUS _HwxOlskSetupTxRxResources(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxOlskSetupTransmitStructures(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxOlskSetupReceiveStructures(HWX_ADAPTER_STRUCTURE* Adapter);
// Bit 1 of transmit control (0x600) / receive control (0x100).
HWX_STATUS HwxOlskSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxOlskSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxOlskTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 Length, UINT32* Flags);
HWX_STATUS _HwxOlskTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 Length, UINT32 Timeout,
                                                 UINT32* Flags);
HWX_STATUS _HwxOlskTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* Descriptor);
HWX_STATUS _HwxOlskTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 Length, UINT32* Flags,
                                                    void* Descriptor);
HWX_STATUS _HwxOlskReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* Length, UINT32* Flags);
HWX_STATUS _HwxOlskReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* Length, UINT32* Flags,
                                                   void* Descriptor);
HWX_STATUS _HwxOlskLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* Count);
HWX_STATUS _HwxOlskTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* Count);
HWX_STATUS _HwxOlskGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   UINT32* Count);
HWX_STATUS _HwxOlskGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* Count);
// The forms without a queue, on the one ring.
HWX_STATUS HwxOlskTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* Descriptor);
HWX_STATUS HwxOlskTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                            UINT32* Flags, void* Descriptor);
HWX_STATUS HwxOlskTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                               UINT32* Flags);
HWX_STATUS HwxOlskTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                         UINT32 Timeout, UINT32* Flags);
HWX_STATUS HwxOlskReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                              UINT32* Flags);
HWX_STATUS HwxOlskReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                                           UINT32* Flags, void* Descriptor);
HWX_STATUS HwxOlskGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS HwxOlskGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// The descriptor counts; HWX_STATUS_RESOURCE_UNAVAILABLE without the private record.
HWX_STATUS _HwxOlskGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxOlskGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Gives the receive descriptor at the tail index back to the hardware.
HWX_STATUS _HwxOlskGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle);
// A copy of the control record; the record itself; the release checks the
// handle only.
HWX_STATUS HwxOlskGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS HwxOlskGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS HwxOlskAcquireTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                          SEDN_TX_CONTROL_STRUCT** Control);
HWX_STATUS HwxOlskAcquireRxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                          SEDN_RX_CONTROL_STRUCT** Control);
HWX_STATUS HwxOlskReleaseTxControlPointer(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskReleaseRxControlPointer(HWX_ADAPTER_HANDLE Handle);
// Statistics: 336 bytes copy the statistics, 480 the register counters,
// other sizes HWX_STATUS_NOT_ENOUGH_SPACE; the counters are accumulated first.
HWX_STATUS HwxOlskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer, UINT32 Size);
HWX_STATUS HwxOlskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                       BOOLEAN Receive);
UINT32 _HwxOlskGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
// 0x48000 bytes of packet buffer.
UINT32 HwxOlskGetFifoSize(HWX_ADAPTER_HANDLE Handle);
// Receive: dwords of bytes 0-0x40000; any other type: 0x40000-0x48000.
HWX_STATUS _HwxOlskGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* Start,
                                UINT32* End);
// One dword through the 4 KB page windows; 1 for a dword at or beyond the end.
HWX_STATUS _HwxOlskReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32* Value);
