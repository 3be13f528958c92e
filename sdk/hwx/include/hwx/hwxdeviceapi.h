// The device API: the public operations on an adapter, each of which
// validates the handle, checks its pointer arguments, calls its slot of the
// adapter's dispatch table (hwx/hwxfunctions.h) and returns the slot's
// answer. Unless a comment says otherwise an operation answers 0xC86A2001
// ("Adapter handle is invalid") for a handle that is not a live adapter, 1
// ("A parameter was invalid") for a missing pointer argument and 0xC86A0003
// ("Not Implemented") when the adapter's family lacks the operation.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// MAC registers: Offset counts bytes from the start of the register window.
// Successful reads are traced under debug mask 0x2, writes under 0x4.

// An invalid handle answers 1.
HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value);
HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value);
HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value);
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value);
HWX_STATUS HwxWriteMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16 Value);
HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value);
// The indexed register window; an invalid handle answers 1. Not traced.
HWX_STATUS HwxReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);
HWX_STATUS HwxWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);

// ---------------------------------------------------------------------------
// Register windows and the MSI-X table.

// The mapped register window, its physical address into *PhysicalAddress
// when that is given; NULL for an invalid handle or an empty slot.
void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// The I/O-port base; 0 for an invalid handle or an empty slot.
PORT_ADDR HwxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle);
// The size of the MSI-X table in bytes; 0 for an invalid handle or an empty
// slot.
UINT32 HwxGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
// One dword of the MSI-X table: 0xC86A0003 when the adapter has no table
// (size 0), 1 when the dword lies outside it.
HWX_STATUS HwxReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value);
HWX_STATUS HwxWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32 Value);

// ---------------------------------------------------------------------------
// PHY, mPHY and sideband registers. Reads are traced under debug mask 0x80,
// writes under 0x100, failures (an empty slot among them) too.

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

// ---------------------------------------------------------------------------
// PHY identity and selection.

// The PHY's MDIO address; 0xFFFFFFFF for an invalid handle or an empty slot.
UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
// An invalid handle answers 1.
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// The upper 16 bits of the PHY identifier (0 when it cannot be read); answers
// 0, and 1 for an invalid handle.
HWX_STATUS HwxGetPhyVendor(HWX_ADAPTER_HANDLE Handle, UINT16* Vendor);
// An invalid handle answers 1.
HWX_STATUS HwxGetPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version);
HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
// Selects which of several PHYs the PHY operations address.
HWX_STATUS HwxSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId);
// TRUE when the firmware blocks PHY resets; FALSE for an invalid handle or
// when the family lacks the query.
BOOLEAN HwxCheckIfPhyResetIsBlocked(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// mPHY modes; an invalid handle answers 1. Each traces its entry under debug
// mask 0x10000.

HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// I2C devices behind the adapter and analog (SerDes) registers.

HWX_STATUS HwxReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
HWX_STATUS HwxWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value);
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress);
HWX_STATUS HwxReadI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                    UINT8 DeviceAddress, UINT8 MdioPort, UINT8* Value);
HWX_STATUS HwxWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                           UINT8 Value);
HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress);
HWX_STATUS HwxReadAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8* Value);
HWX_STATUS HwxWriteAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register, UINT8 Value);

// ---------------------------------------------------------------------------
// NVM words: the EEPROM, or the shadow RAM that stands in for it. Word
// indexes count 16-bit words, sizes are in words and data words are in host
// order. Word accesses are traced under debug mask 0x40000.

// The NVM's size in words.
HWX_STATUS HwxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS HwxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
// WordCount words from WordIndex; 1 also for a WordCount of 0.
HWX_STATUS HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                 UINT16* Data);
HWX_STATUS HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                  UINT16* Data);
// Erases the NVM. Without the family's erase, 0xFFFF is written to every
// word, going on after a failed write; the first failure answers, and
// 0xC86A0003 when the size is not known.
HWX_STATUS HwxEraseEepromImage(HWX_ADAPTER_HANDLE Handle);
// The adapter's EEPROM record, its size asked of the family first when it is
// not yet known; NULL for an invalid handle.
HWX_EEPROM_INFORMATION* HwxGetEepromInfo(HWX_ADAPTER_HANDLE Handle);
// Lets the family find the EEPROM's size by probing it.
HWX_STATUS HwxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle);
// The size of the flash part that holds the NVM; 0 for an invalid handle or
// when the family lacks the query. Traces its entry under debug mask 0x10000.
UINT32 HwxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The NVM checksum, the size word and the manageability CRCs.

HWX_STATUS HwxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
// HwxUpdateManageabilityCrcs on the device (its answer not used), then
// HwxUpdateEepromChecksum's answer.
HWX_STATUS HwxUpdateEepromChecksumAndCrc(HWX_ADAPTER_HANDLE Handle);
// Recomputes the checksum inside an image of the family's NVM.
HWX_STATUS HwxUpdateChecksumInImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image);
HWX_STATUS HwxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord);
// Lets the family write its EEPROM-size word into an image of
// ImageSizeInWords words; *Updated (when given) tells whether it changed.
// Image and Updated are passed on unchecked.
HWX_STATUS HwxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                   UINT32 ImageSizeInWords, BOOLEAN* Updated);
HWX_STATUS HwxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle);
// FALSE for an invalid handle, 3 when the family lacks the query.
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle);
// Whether the word holds a pointer; FALSE for an invalid handle or when the
// family lacks the query.
BOOLEAN HwxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex);
// Check or rewrite the manageability CRCs of an image of ImageSize words, or
// of the device's NVM when Image is NULL.
HWX_STATUS HwxValidateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);
HWX_STATUS HwxUpdateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);

enum HWX_ASF_SUPPORT : UINT32 {
  HWX_ASF_NOT_SUPPORTED = 0,
  HWX_ASF1_SUPPORTED = 1,
  HWX_ASF2_SUPPORTED = 2,
  HWX_ASF1_AND_ASF2_SUPPORTED = 3,
};

// The manageability an image (or the device's NVM, Image NULL) supports;
// HWX_ASF_NOT_SUPPORTED for an invalid handle or when the family lacks the
// query.
HWX_ASF_SUPPORT HwxGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);

// ---------------------------------------------------------------------------
// Whole NVM images, merged with the device's own data as the family's rules
// say. Only the image must be given (else 1); the other buffers are the
// family's to check.

HWX_STATUS HwxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSizeInWords,
                               BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
HWX_STATUS HwxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData,
                                         UINT32 BlockTypeMask, void* ProtectedBlocks,
                                         UINT16 ProtectedBlocksCount);
HWX_STATUS HwxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                     BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                     UINT16* CurrentHardwareEepromData);
HWX_STATUS HwxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                       BOOLEAN WriteMacAddress, UINT16* Target, UINT32 TargetSize);
// The NVM version as text; an invalid handle answers 1.
HWX_STATUS HwxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);

// ---------------------------------------------------------------------------
// MAC addresses, part number and release tag kept in the NVM. A family that
// leaves the part-number or MAC-address slot empty (or whose slot answers
// 0xC86A0003) is served from the NVM: words 0-2 hold the LAN MAC address, low
// byte of each word first; words 8 and 9 the part number, word 8 the upper
// half. These fallbacks touch every word and answer the first failure.

enum HWX_MAC_ADDRESS_TYPE : UINT32 {
  HWX_MAC_ADDRESS_LAN = 0,
  HWX_MAC_ADDRESS_SAN = 1,
  HWX_MAC_ADDRESS_BMC = 2,
  HWX_MAC_ADDRESS_PORT = 3,
  HWX_MAC_ADDRESS_PF = 4,
  HWX_MAC_ADDRESS_PCI_SERIAL = 5,
  HWX_MAC_ADDRESS_ALT = 6,
};

// The adapter's permanent MAC address (6 bytes).
HWX_STATUS HwxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
// Six bytes. Without the family's slot: the LAN address from words 0-2,
// 0xC86A2026 for the SAN address and 0xC86A0003 for the others.
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress);
// Without the family's slot: the LAN address into words 0-2; the other types
// answer 0xC86A0003.
HWX_STATUS HwxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                      UINT8* MacAddress);
HWX_STATUS HwxReadMacAddressFromEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                              UINT8* MacAddress, UINT32 Index);
HWX_STATUS HwxWriteMacAddressToEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress, UINT32 Index);
// Without the family's slot: words 8 and 9.
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber);
// The part number as text into PartNumber, bounded by *Size.
HWX_STATUS HwxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size);
// The release tag of the NVM's first programming; traced under 0x40000.
HWX_STATUS HwxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
HWX_STATUS HwxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);

// ---------------------------------------------------------------------------
// The alternate NVM interface, feature configuration and PEP number of the
// families with a firmware-managed NVM.

// FALSE for an invalid handle or when the family lacks the interface.
BOOLEAN HwxIsAnvmSupported(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId, UINT8* ConfigData,
                                     UINT16 BufferSize, UINT16* ItemCount);
// 0xC86A2001 for an invalid handle and for a NULL ConfigData alike.
HWX_STATUS HwxWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                      UINT16 BufferSize, UINT16 ItemCount);
HWX_STATUS HwxReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId, UINT8* ConfigData,
                                   UINT16 BufferSize, UINT16* ItemCount);
// 0xC86A2001 for an invalid handle and for a NULL ConfigData alike.
HWX_STATUS HwxWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData, UINT16 BufferSize,
                                    UINT16 ItemCount);
// An invalid handle answers 1.
HWX_STATUS HwxReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);
HWX_STATUS HwxGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);

// ---------------------------------------------------------------------------
// The firmware's word-addressed alternate RAM. An invalid handle answers 1;
// so does a start address at or above the RAM's size (0 when the size cannot
// be read); the end of the range is the family's to check. Reads trace their
// entry under debug mask 0x2, writes under 0x4.

HWX_STATUS HwxGetAltRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS HwxReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                         UINT32* Buffer);
HWX_STATUS HwxWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                          UINT32* Buffer);
HWX_STATUS HwxReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value);
HWX_STATUS HwxWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value);

// ---------------------------------------------------------------------------
// One-time-programmable memory, whose bits (lock bits among them) can be set
// but never cleared. An invalid handle and a missing pointer answer 1. Each
// operation but HwxGetOtpVersion traces its entry under debug mask 0x10000,
// and each prints its failures ("%08x - %s") under 0x40000. Where the OTP's
// size or availability is asked first, a failed query answers.

// Detects the OTP and fills the adapter's OtpInfo.
HWX_STATUS HwxInitializeOtp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxIsOtpAvailable(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available);
HWX_STATUS HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
// The whole OTP into Data (*DataSize bytes) and, when given, its lock bits
// (LockBits and LockBitCount are given together or not at all). 0xC86A0002
// when Data or the lock-bit array is smaller than the OTP's.
HWX_STATUS HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                      UINT32* LockBitCount);
// Programs *DataSize bytes; the OTP's last 8 bytes are not for data. When the
// family keeps a copy in its shadow RAM, it is updated after a successful
// write. 0xC86A0002 for more data than fits or a lock-bit array too small.
HWX_STATUS HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                       UINT32* LockBitCount);
// One dword at a byte offset that is a multiple of 4 inside the OTP (else 1);
// 0xC86A0005 when the adapter has no OTP.
HWX_STATUS HwxReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value);
// As the read; the value already stored answers 0 without a write, a value
// that clears a set bit 0xC86A1008.
HWX_STATUS HwxWriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value);
// The lock bit of the byte at ByteOffset, which must lie inside the OTP.
HWX_STATUS HwxGetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked);
// Sets the lock bit; asking to unlock a locked byte answers 0xC86A1008, and a
// bit already as asked answers 0 without a write.
HWX_STATUS HwxSetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock);
// 0xC86A0005 when the adapter has no OTP.
HWX_STATUS HwxGetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled);
// The bytes still free; 0xC86A0005 when the adapter has no OTP or its
// availability cannot be asked.
HWX_STATUS HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
// A copy of the adapter's OtpInfo when the OTP is there; otherwise *Out is
// untouched and the availability query's status answers.
HWX_STATUS HwxGetOtpInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_OTP_INFORMATION* Out);
// The OTP's version as text.
HWX_STATUS HwxGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);

// ---------------------------------------------------------------------------
// Link.

// FALSE for an invalid handle, 3 when the family lacks the query.
BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Queues.

// The number of receive queues; 0 for an invalid handle, 1 when the family
// lacks the query.
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);

// The physical layers a port supports, one bit each.
enum HWX_PHYSICAL_LAYER_TYPE : UINT32 {
  HWX_PHYSICAL_LAYER_UNKNOWN = 0,
  HWX_PHYSICAL_LAYER_10GBASE_T = 0x1,
  HWX_PHYSICAL_LAYER_1000BASE_T = 0x2,
  HWX_PHYSICAL_LAYER_100BASE_TX = 0x4,
  HWX_PHYSICAL_LAYER_SFP_PLUS_CU = 0x8,
  HWX_PHYSICAL_LAYER_10GBASE_LR = 0x10,
  HWX_PHYSICAL_LAYER_10GBASE_LRM = 0x20,
  HWX_PHYSICAL_LAYER_10GBASE_SR = 0x40,
  HWX_PHYSICAL_LAYER_10GBASE_KX4 = 0x80,
  HWX_PHYSICAL_LAYER_10GBASE_CX4 = 0x100,
  HWX_PHYSICAL_LAYER_1000BASE_KX = 0x200,
  HWX_PHYSICAL_LAYER_1000BASE_BX = 0x400,
  HWX_PHYSICAL_LAYER_10GBASE_KR = 0x800,
  HWX_PHYSICAL_LAYER_10GBASE_XAUI = 0x1000,
  HWX_PHYSICAL_LAYER_SFP_ACTIVE_DA = 0x2000,
  HWX_PHYSICAL_LAYER_40GBASE_KR4 = 0x4000,
  HWX_PHYSICAL_LAYER_40GBASE_CR4 = 0x8000,
  HWX_PHYSICAL_LAYER_10GBASE_CR1 = 0x10000,
  HWX_PHYSICAL_LAYER_40GBASE_SR4 = 0x20000,
  HWX_PHYSICAL_LAYER_40GBASE_LR4 = 0x40000,
  HWX_PHYSICAL_LAYER_20GBASE_KR2 = 0x80000,
  HWX_PHYSICAL_LAYER_1GBASE_SGMII = 0x100000,
  HWX_PHYSICAL_LAYER_10GBASE_XFI = 0x200000,
  HWX_PHYSICAL_LAYER_10GBASE_SFI = 0x400000,
  HWX_PHYSICAL_LAYER_40GBASE_XLAUI = 0x800000,
  HWX_PHYSICAL_LAYER_40GBASE_XLPPI = 0x1000000,
  HWX_PHYSICAL_LAYER_25GBASE_KR = 0x2000000,
  HWX_PHYSICAL_LAYER_25GBASE_CR = 0x4000000,
  HWX_PHYSICAL_LAYER_25GBASE_SR = 0x8000000,
  HWX_PHYSICAL_LAYER_25GBASE_LR = 0x10000000,
  HWX_PHYSICAL_LAYER_10BASE_T = 0x20000000,
};

// The physical layers the port supports; 1 for an invalid handle, 0xC86A0003
// when the family lacks the query. Type is not checked.
HWX_STATUS HwxGetSupportedPhysicalLayerType(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PHYSICAL_LAYER_TYPE* Type);

// ---------------------------------------------------------------------------
// Interrupts.

// Starts the interrupt throttle timer of Vector with TimerValue.
HWX_STATUS HwxStartInterruptThrottleTimer(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                          UINT32 TimerValue);
// The family's MSI-X interrupt mask; 0 for an invalid handle, 0xC86A0003 in
// place of the mask when the family lacks the query.
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
// The MSI capability: *Present and its configuration-space offset. 1 when
// an output is NULL (before the handle is looked at); when the family lacks
// the query both outputs become 0 and the answer is 0xC86A0003.
HWX_STATUS HwxGetMsiCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                 BOOLEAN* Present);
// The MSI-X capability: the family's vector mask, the address of the BAR
// that holds the table, the table's offset in it, the capability's offset and
// *Present. 1 for an invalid handle or a NULL output; when the family lacks
// the query all five outputs become 0 and the answer is 0xC86A0003.
HWX_STATUS HwxGetMsiXCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                  HWX_PHYSICAL_ADDRESS* TableBarAddress, UINT32* TableOffset,
                                  UINT32* CapabilityOffset, BOOLEAN* Present);

// ---------------------------------------------------------------------------
// Virtual functions.

// The locations of the physical function's enabled virtual functions into
// Locations; *Count becomes their number. Locations NULL asks for the count
// only (the family then answers 0xC86A0002). 1 for an invalid handle or a
// NULL Count.
HWX_STATUS HwxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DEVICE_LOCATION* Locations, UINT32* Count);

// ---------------------------------------------------------------------------
// Statistics: 0xC86A2001 for an invalid handle, 0xC86A0003 when the family
// lacks the operation.

// Refreshes the adapter's transmit and/or receive statistics from the
// hardware.
HWX_STATUS HwxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive);
// Copies the family's hardware-statistics record, refreshed, into Buffer of
// BufferSizeInBytes; 1 for a NULL Buffer.
HWX_STATUS HwxGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                   UINT32 BufferSizeInBytes);

// ---------------------------------------------------------------------------
// Offload parameters. The records are the adapter's own (hwx/hwxadapter.h);
// the set operations answer 1 for an invalid handle or a NULL record.

// TRUE when the adapter supports every offload of Mask; FALSE for an invalid
// handle.
BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo);
// The number of IPsec security associations the port holds; 0 for an invalid
// handle or when the family lacks the query.
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle);
// Copies the record into the adapter. The adapter keeps its own SA array of
// HwxGetIpSecMaxSecurityAssociations entries, allocated zero-filled on the
// first call (0xC86A2013 and nothing changed when that fails); the caller's
// array, when given, is copied into it whole.
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo);
