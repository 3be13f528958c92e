// The device API: the public operations on an adapter, each of which
// validates the handle, checks its pointer arguments, calls its slot of the
// adapter's dispatch table (hwx/hwxfunctions.h) and returns the slot's
// answer. Unless a comment says otherwise an operation answers HWX_STATUS_INVALID_ADAPTER_HANDLE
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
// One dword of the MSI-X table: HWX_STATUS_NOT_IMPLEMENTED when the adapter has no table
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
// HWX_STATUS_NOT_IMPLEMENTED when the size is not known.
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
// HWX_STATUS_NOT_IMPLEMENTED) is served from the NVM: words 0-2 hold the LAN MAC address, low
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
// HWX_STATUS_FEATURE_NOT_SUPPORTED for the SAN address and HWX_STATUS_NOT_IMPLEMENTED for the
// others.
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress);
// Without the family's slot: the LAN address into words 0-2; the other types
// answer HWX_STATUS_NOT_IMPLEMENTED.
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
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle and for a NULL ConfigData alike.
HWX_STATUS HwxWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                      UINT16 BufferSize, UINT16 ItemCount);
HWX_STATUS HwxReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId, UINT8* ConfigData,
                                   UINT16 BufferSize, UINT16* ItemCount);
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle and for a NULL ConfigData alike.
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
// (LockBits and LockBitCount are given together or not at all). HWX_STATUS_NOT_ENOUGH_SPACE
// when Data or the lock-bit array is smaller than the OTP's.
HWX_STATUS HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                      UINT32* LockBitCount);
// Programs *DataSize bytes; the OTP's last 8 bytes are not for data. When the
// family keeps a copy in its shadow RAM, it is updated after a successful
// write. HWX_STATUS_NOT_ENOUGH_SPACE for more data than fits or a lock-bit array too small.
HWX_STATUS HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                       UINT32* LockBitCount);
// One dword at a byte offset that is a multiple of 4 inside the OTP (else 1);
// HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when the adapter has no OTP.
HWX_STATUS HwxReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value);
// As the read; the value already stored answers 0 without a write, a value
// that clears a set bit HWX_STATUS_OTP_CANNOT_BE_UPDATED.
HWX_STATUS HwxWriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value);
// The lock bit of the byte at ByteOffset, which must lie inside the OTP.
HWX_STATUS HwxGetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked);
// Sets the lock bit; asking to unlock a locked byte answers HWX_STATUS_OTP_CANNOT_BE_UPDATED, and a
// bit already as asked answers 0 without a write.
HWX_STATUS HwxSetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock);
// HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when the adapter has no OTP.
HWX_STATUS HwxGetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled);
// The bytes still free; HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when the adapter has no OTP or its
// availability cannot be asked.
HWX_STATUS HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
// A copy of the adapter's OtpInfo when the OTP is there; otherwise *Out is
// untouched and the availability query's status answers.
HWX_STATUS HwxGetOtpInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_OTP_INFORMATION* Out);
// The OTP's version as text.
HWX_STATUS HwxGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);

// ---------------------------------------------------------------------------
// Link: state, settings, reset and capabilities.

// The medium a port reaches its link partner through.
enum HWX_MEDIA_TYPE : UINT32 {
  HWX_MEDIA_TYPE_COPPER = 0,
  HWX_MEDIA_TYPE_FIBER = 1,
  HWX_MEDIA_TYPE_QSFP = 2,
  HWX_MEDIA_TYPE_INTERNAL_SERDES = 3,
  HWX_MEDIA_TYPE_WIRELESS = 4,
  HWX_MEDIA_TYPE_VIRTUAL = 5,
  HWX_MEDIA_TYPE_DIRECT_ATTACH = 6,
  HWX_MEDIA_TYPE_BACKPLANE = 7,
  HWX_MEDIA_TYPE_COUNT = 8,
  HWX_MEDIA_TYPE_NONE = 0xFFFF,
};

// The pluggable module in a port's cage.
enum HWX_SFP_TYPE : UINT32 {
  HWX_SFP_TYPE_CU = 0,
  HWX_SFP_TYPE_FIBER = 1,
  HWX_SFP_TYPE_NOT_PRESENT = 2,
  HWX_SFP_TYPE_UNKNOWN = 3,
};

// The link as the port has it now.
struct HWX_LINK_STATE {
  UINT32 Size;  // sizeof(HWX_LINK_STATE)
  BOOLEAN LinkEstablished;
  HWX_SPEED_DUPLEX LinkSpeedDuplex;
  HWX_FLOW_CONTROL LinkFlowControl;
  BOOLEAN MediaPresent;
  HWX_MEDIA_TYPE MediaType;
  HWX_LOOPBACK_MODE LoopbackMode;
  HWX_AUTONEG_MODE AutoNegAdvertisedMode;
};
static_assert(sizeof(HWX_LINK_STATE) == 32);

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

HWX_STATUS HwxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS HwxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// Restarts the link with the new settings and reports the state it reached
// (either may be NULL, as the family allows). Traces its entry under debug
// mask 0x11000. Afterwards, whatever the family answered, waits the adapter's
// reset delay (HwxSetResetDelay) when it has one, traced under 0x1000.
HWX_STATUS HwxResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                        HWX_LINK_STATE* State);
// FALSE for an invalid handle, 3 when the family lacks the query.
BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
// The speed and duplex bits the port supports; HWX_STATUS_INVALID_ADAPTER_HANDLE also for a NULL
// output.
HWX_STATUS HwxGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
HWX_STATUS HwxGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
HWX_STATUS HwxSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);
// Forward error correction of a line, on the host or the line side; the
// values are the family's. FecMode is the family's to check.
HWX_STATUS HwxGetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide, UINT32* FecMode);
HWX_STATUS HwxSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide, UINT32 FecMode);
// HWX_MEDIA_TYPE_NONE for an invalid handle or when the family lacks the
// query.
HWX_MEDIA_TYPE HwxGetMediaType(HWX_ADAPTER_HANDLE Handle);
// HWX_SFP_TYPE_NOT_PRESENT for an invalid handle or when the family lacks
// the query.
HWX_SFP_TYPE HwxGetSfpType(HWX_ADAPTER_HANDLE Handle);
// The physical layers the port supports; 1 for an invalid handle, HWX_STATUS_NOT_IMPLEMENTED
// when the family lacks the query. Type is not checked.
HWX_STATUS HwxGetSupportedPhysicalLayerType(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PHYSICAL_LAYER_TYPE* Type);
// Loops the line side back on itself.
HWX_STATUS HwxSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxConfigureJumboFrames(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The K1 power state of the link.
HWX_STATUS HwxConfigureK1(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// ---------------------------------------------------------------------------
// Energy Efficient Ethernet and wake-up. The outputs are the family's to
// check.

// Energy Efficient Ethernet parameters.
enum HWX_EEE_PARAMS : UINT32 {
  HWX_EEE_NO_PARAMETER = 0,
  HWX_EEE_TX_LPI_EN = 1,
  HWX_EEE_RX_LPI_EN = 2,
  HWX_EEE_TX_LPI_FC = 3,
  HWX_EEE_TX_LPI_FORCE = 4,
  HWX_EEE_AN_FORCED = 5,
  HWX_EEE_AN_STS = 6,
  HWX_EEE_TX_LPI_STS = 7,
  HWX_EEE_RX_LPI_STS = 8,
  HWX_EEE_TW_MIN_100 = 9,
  HWX_EEE_TW_MIN_1000 = 10,
  HWX_EEE_TW_WAKE_MIN = 11,
  HWX_EEE_XXMII_LPI_STOP = 12,
  HWX_EEE_LPI_CLOCK_STOP = 13,
  HWX_EEE_TX_LU_LPI_DLY = 14,
  HWX_EEE_TEEE_DLY = 15,
  HWX_EEE_LAST_PARAM = 16,
};

// Wake-up filters, one bit each; the wake-up status reports the same bits.
enum HWX_WAKEUP_FILTERS : UINT32 {
  HWX_WAKEUP_FILTERS_NONE = 0,
  HWX_WAKEUP_LNKC_BIT = 0x1,  // link change
  HWX_WAKEUP_MAG_BIT = 0x2,   // magic packet
  HWX_WAKEUP_EX_BIT = 0x4,    // exact address match
  HWX_WAKEUP_MC_BIT = 0x8,    // multicast
  HWX_WAKEUP_BC_BIT = 0x10,   // broadcast
  HWX_WAKEUP_ARP_BIT = 0x20,
  HWX_WAKEUP_IPV4_BIT = 0x40,
  HWX_WAKEUP_IPV6_BIT = 0x80,
  HWX_WAKEUP_FLX0_BIT = 0x10000,  // flexible filters 0-3
  HWX_WAKEUP_FLX1_BIT = 0x20000,
  HWX_WAKEUP_FLX2_BIT = 0x40000,
  HWX_WAKEUP_FLX3_BIT = 0x80000,
  HWX_WAKEUP_FILTERS_ALL = 0xF00FF,
};

HWX_STATUS HwxSetEeeSupport(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enabled);
HWX_STATUS HwxSetEeeParametersDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetEeeStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Active);
HWX_STATUS HwxGetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS ParamId, UINT32* Data);
HWX_STATUS HwxSetEeeParameter(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS ParamId, UINT32 Data);
HWX_STATUS HwxSetWakeUpFilters(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_FILTERS Filters);
HWX_STATUS HwxClearWakeUpStatus(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetWakeUpStatus(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status);

// ---------------------------------------------------------------------------
// Link modes: numbers the families define, each with a printable name kept
// in one table of the library (128 names, registered as the families report
// their modes). Mode 0 is "Unknown".

// The port's link mode. When the family does not tell it (or tells 0) it
// follows from the media type: copper 2 "Copper", fiber 1 "Fiber", internal
// SerDes 4 "SerDes", anything else 0. 0 for an invalid handle.
HWX_LINK_MODE HwxGetLinkMode(HWX_ADAPTER_HANDLE Handle);
// Switches the port to Mode: 0 without a change when the port is in Mode
// already; 1 when the family does not list Mode among its supported modes
// (or the failure of asking for that list); otherwise the family's answer.
HWX_STATUS HwxSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode);
// The modes the port supports, asked in two steps: with Modes NULL the
// answer is 0xC86A0002 ("Not enough space") and *Count the number of modes;
// with an array of exactly *Count entries the modes are copied and the
// family's answer comes back. A count that differs from the family's also
// gives HWX_STATUS_NOT_ENOUGH_SPACE with the family's count, as does a family that reports
// more than 128 modes (nothing copied). HWX_STATUS_NOT_ENOUGH_SPACE for a NULL Count.
HWX_STATUS HwxGetSupportedLinkModes(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes, UINT32* Count);
// The name registered for Mode; NULL when it has none.
const CHAR* HwxGetLinkModeString(HWX_LINK_MODE Mode);

// ---------------------------------------------------------------------------
// Adapter control. Start and reset call the event callbacks registered with
// HwxRegisterEventCallback; resets wait the reset delay of HwxSetResetDelay.
// The traces of start and reset go under debug mask 0x10800.

// How registers and flash are reached.
enum HWX_IO_MODE : UINT32 {
  HWX_IO_MODE_AUTO = 0,
  HWX_IO_MODE_PORT = 1,    // I/O ports
  HWX_IO_MODE_MEMORY = 2,  // the memory-mapped window
};

// Starts the adapter; after a success the start callback (event 1) runs.
HWX_STATUS HwxStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxStopAdapter(HWX_ADAPTER_HANDLE Handle);
// Resets the adapter; after a success the reset callback (event 0) runs.
// Then, whatever the outcome, the reset delay passes. The family's answer.
HWX_STATUS HwxResetAdapter(HWX_ADAPTER_HANDLE Handle);
// Resets the PHY; the reset delay passes after a success only.
HWX_STATUS HwxResetPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet, HWX_IO_MODE Flash);

// ---------------------------------------------------------------------------
// LEDs.

HWX_STATUS HwxToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
// An invalid handle answers 1.
HWX_STATUS HwxBlinkAdapterLeds(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                               UINT32 BlinkInterval);
// Blinks the LED for Seconds, switching it every IntervalMs. An invalid
// handle answers 1. Without the family's blinking the library switches the
// LED itself, off first, waiting IntervalMs after each switch until Seconds
// have passed, and leaves it off: HWX_STATUS_NOT_IMPLEMENTED when Seconds or IntervalMs is 0,
// the first failing switch's answer (blinking stops there), or 0.
HWX_STATUS HwxBlinkAdapterLed(HWX_ADAPTER_HANDLE Handle, UINT32 Seconds, UINT32 IntervalMs);

// ---------------------------------------------------------------------------
// The firmware's admin queue, of the families that have one. A command needs
// a descriptor of a non-zero size (else 1); a data buffer and its size come
// together or not at all (else 1).

// 1 for a QueueLength of 0.
HWX_STATUS HwxInitializeAdminQ(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength);
HWX_STATUS HwxShutdownAdminQ(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxSendAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                            UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone);
HWX_STATUS HwxClearSendAdminQ(HWX_ADAPTER_HANDLE Handle);
// PendingCommands is the family's to check.
HWX_STATUS HwxReceiveAdminQCmd(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor, UINT32 DescriptorSize,
                               UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCommands);

// ---------------------------------------------------------------------------
// Interrupts.

HWX_STATUS HwxSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Starts the interrupt throttle timer of Vector with TimerValue.
HWX_STATUS HwxStartInterruptThrottleTimer(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                          UINT32 TimerValue);
// The family's MSI-X interrupt mask; 0 for an invalid handle, HWX_STATUS_NOT_IMPLEMENTED in
// place of the mask when the family lacks the query.
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
// The MSI capability: *Present and its configuration-space offset. 1 when
// an output is NULL (before the handle is looked at); when the family lacks
// the query both outputs become 0 and the answer is HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS HwxGetMsiCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                 BOOLEAN* Present);
// The MSI-X capability: the family's vector mask, the address of the BAR
// that holds the table, the table's offset in it, the capability's offset and
// *Present. 1 for an invalid handle or a NULL output; when the family lacks
// the query all five outputs become 0 and the answer is HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS HwxGetMsiXCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                  HWX_PHYSICAL_ADDRESS* TableBarAddress, UINT32* TableOffset,
                                  UINT32* CapabilityOffset, BOOLEAN* Present);

// ---------------------------------------------------------------------------
// Virtual functions and their mailbox.

// A message between the physical function and one of its virtual functions.
struct HWX_VIRTUAL_MAIL_MSG {
  UINT16 VfNumber;
  UINT16 MsgSize;  // 32-bit words
  UINT32 MsgData[16];
};
static_assert(sizeof(HWX_VIRTUAL_MAIL_MSG) == 68);

// The number of virtual functions the port can have; 0 for an invalid
// handle or when the family lacks the query.
UINT32 HwxGetNoOfVfsSupported(HWX_ADAPTER_HANDLE Handle);
// An invalid handle answers 0.
HWX_STATUS HwxGetVfDeviceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// An invalid handle answers 1.
HWX_STATUS HwxEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 NumberOfVirtualDevices,
                                   BOOLEAN Enable);
// The locations of the physical function's enabled virtual functions into
// Locations; *Count becomes their number. Locations NULL asks for the count
// only (the family then answers HWX_STATUS_NOT_ENOUGH_SPACE). 1 for an invalid handle or a
// NULL Count.
HWX_STATUS HwxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DEVICE_LOCATION* Locations, UINT32* Count);
// Mail to and from a virtual function; 1 for an invalid handle.
HWX_STATUS HwxSendVirtualMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Message);
HWX_STATUS HwxReceiveVirtualMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Message);

// ---------------------------------------------------------------------------
// Statistics and the OS network driver of the device.

// Refreshes the adapter's transmit and/or receive statistics from the
// hardware.
HWX_STATUS HwxUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit, BOOLEAN Receive);
// Copies the family's hardware-statistics record, refreshed, into Buffer of
// BufferSizeInBytes; 1 for a NULL Buffer.
HWX_STATUS HwxGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                   UINT32 BufferSizeInBytes);
HWX_STATUS HwxClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
// The failures of the hardware-statistics checks; 0 for an invalid handle or
// when the family lacks the query.
UINT32 HwxGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
// FALSE for an invalid handle or when the family lacks the query.
BOOLEAN HwxIsDeviceDriverLoaded(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxUnloadDeviceDriver(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReloadDeviceDriver(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Firmware, thermal state and identity.

enum HWX_FIRMWARE_STATUS : UINT32 {
  HWX_FIRMWARE_VALID = 0,
  HWX_FIRMWARE_INVALID = 1,
};

// One temperature sensor, in degrees Celsius.
struct HWX_THERMAL_DIODE_DATA {
  UINT8 Location;
  UINT8 Temp;
  UINT8 CautionThreshold;
  UINT8 MaxOpThreshold;
};

struct HWX_THERMAL_DATA {
  HWX_THERMAL_DIODE_DATA sensor[3];
};

// What the adapter does when it overheats.
enum HWX_OVH_MITIGATION_TYPES : UINT32 {
  HWX_OVH_NO_ACTION = 0,
  HWX_OVH_LINK_THROTTLING = 1,
  HWX_OVH_ADAPTER_POWER_DOWN = 2,
  HWX_OVH_HOST_INTERRUPT = 3,
  HWX_OVH_NOT_SUPPORTED = 4,
};

// The chip's manufacturing identification: the raw value and its fields.
struct HWX_ULT_DATA {
  BOOLEAN Valid;
  UINT64 Raw;
  struct {
    UINT8 Fab;
    UINT8 Year;
    UINT8 WorkWeek;
    UINT16 WaferLot;
    UINT32 LotNumber;
    UINT8 LotRun;
    UINT8 XLocation;
    BOOLEAN XLocationNegative;
    UINT8 YLocation;
    BOOLEAN YLocationNegative;
    UINT8 Parity;
  } Ult;
};

// The family of an adapter: the number of the module that serves it.
enum HWX_DEVICE_FAMILY : UINT32 {
  HWX_DEVICE_FAMILY_UNKNOWN = 0xFFFFFFFF,
};

// The firmware's state. Traced: success under debug mask 0x10000, failure
// with its status under 0x810000.
HWX_STATUS HwxGetFirmwareStatus(HWX_ADAPTER_HANDLE Handle, HWX_FIRMWARE_STATUS* Status);
// The firmware's version as text into Buffer; traced as the status.
HWX_STATUS HwxGetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer);
// The three sensors; 1 for an invalid handle. Traces its entry under debug
// mask 0x10000.
HWX_STATUS HwxReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData);
HWX_STATUS HwxCheckOverheating(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Overheated);
// Mitigation is the family's to check.
HWX_STATUS HwxGetOverheatingMitigation(HWX_ADAPTER_HANDLE Handle,
                                       HWX_OVH_MITIGATION_TYPES* Mitigation);
// The record is cleared before the family fills it; 1 for an invalid handle.
HWX_STATUS HwxGetUltData(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData);
// The configuration byte map of the families that have one; the buffers are
// the family's to check.
HWX_STATUS HwxGetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                      UINT32* BufferSizeInBytes);
HWX_STATUS HwxSetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                      UINT32* BufferSizeInBytes);
// The port's number on its controller; 0 for an invalid handle. Without the
// family's query, the PCI function number of the adapter's location.
UINT32 HwxGetLanPort(HWX_ADAPTER_HANDLE Handle);
// HWX_DEVICE_FAMILY_UNKNOWN for an invalid handle or when the family lacks
// the query.
HWX_DEVICE_FAMILY HwxGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
// Whether the registers can be reached through configuration space; FALSE
// for an invalid handle or when the family lacks the query.
BOOLEAN HwxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Offloads. The adapter keeps the offloads its family supports and those
// enabled (hwx/hwxadapter.h's HWX_OFFLOAD_INFORMATION).

enum HWX_OFFLOAD_CAPABILITIES : UINT32 {
  HWX_OFFLOAD_CAPABILITIES_NONE = 0,
  HWX_OFFLOAD_IPV4_TX_CHECKSUM = 0x1,
  HWX_OFFLOAD_IPV6_TX_CHECKSUM = 0x2,
  HWX_OFFLOAD_TCP_TX_CHECKSUM = 0x4,
  HWX_OFFLOAD_UDP_TX_CHECKSUM = 0x8,
  HWX_OFFLOAD_IPV4_RX_CHECKSUM = 0x10,
  HWX_OFFLOAD_IPV6_RX_CHECKSUM = 0x20,
  HWX_OFFLOAD_TCP_RX_CHECKSUM = 0x40,
  HWX_OFFLOAD_UDP_RX_CHECKSUM = 0x80,
  HWX_OFFLOAD_CRC32_RX_CHECKSUM = 0x100,
  HWX_OFFLOAD_IPV4_PAYLOAD_RX_CHECKSUM = 0x200,
  HWX_OFFLOAD_PACKET_RX_CHECKSUM = 0x400,
  HWX_OFFLOAD_TX_FCS = 0x800,
  HWX_OFFLOAD_RX_FCS = 0x1000,
  HWX_OFFLOAD_TSO = 0x2000,
  HWX_OFFLOAD_MACSEC = 0x4000,
  HWX_OFFLOAD_IPSEC = 0x8000,
  HWX_OFFLOAD_TIMESYNC = 0x10000,
  HWX_OFFLOAD_RSC = 0x20000,
  HWX_OFFLOAD_5TUPLE = 0x40000,
  HWX_OFFLOAD_CMTAG = 0x80000,
  HWX_OFFLOAD_DBC = 0x100000,
  HWX_OFFLOAD_SCTP_TX_CHECKSUM = 0x200000,
  HWX_OFFLOAD_SCTP_RX_CHECKSUM = 0x400000,
  HWX_OFFLOAD_FCOE_TX_CRC = 0x800000,
  HWX_OFFLOAD_RSS = 0x1000000,
  HWX_OFFLOAD_PATHMARK = 0x2000000,
  HWX_OFFLOAD_TUPLE = 0x4000000,
  HWX_OFFLOAD_TIMESYNC_FULL = 0x8010000,  // with the timesync bit
  HWX_OFFLOAD_CTS_L2 = 0x10000000,
  HWX_OFFLOAD_CTS_L3 = 0x20000000,
  HWX_OFFLOAD_SIA = 0x40000000,
};

// The offloads the family supports; 0 for an invalid handle.
HWX_OFFLOAD_CAPABILITIES HwxGetOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// The offloads enabled; 0 for an invalid handle.
HWX_OFFLOAD_CAPABILITIES HwxGetOffloadMode(HWX_ADAPTER_HANDLE Handle);
// TRUE when the adapter supports, or has enabled, every offload of Mask;
// FALSE for an invalid handle.
BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
BOOLEAN HwxIsOffloadEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
// Enables exactly the offloads of Mask: 0 without asking the family when
// Mask is the enabled set already (or Mask and the supported set are both
// empty); 1 for an offload the adapter does not support or an invalid
// handle. When the family fails (HWX_STATUS_NOT_IMPLEMENTED when it lacks the operation) no
// offload stays enabled and its failure is the answer.
HWX_STATUS HwxSetOffloadMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mask);
// Lets the family fill the supported set; 1 for an invalid handle.
HWX_STATUS HwxInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// Configures the DCB arbiters with the number of user priorities; after a
// success the enabled offloads become HWX_OFFLOAD_DBC alone (Enable) or none,
// and that change's answer is the answer. 1 for an invalid handle or a NULL
// count.
HWX_STATUS HwxSetHwDceArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                           UINT32* NumberOfUserPriorities);

// ---------------------------------------------------------------------------
// Offload parameter records. The records are the adapter's own
// (hwx/hwxadapter.h), copied in and out whole; each operation answers 1 for an
// invalid handle or a NULL record, otherwise 0 unless said.
//
// The IPsec, five-tuple and Pathmark records point to arrays of entries that
// the adapter keeps for itself (its family frees them on release): IPsec
// HwxGetIpSecMaxSecurityAssociations SAs, five-tuple and Pathmark
// HwxGetFilterCount filters of their type. A record copied in keeps the
// adapter's array, into which the caller's array (when given) is copied
// whole; a record copied out keeps the caller's array, into which the
// adapter's is copied when both exist.

HWX_STATUS HwxGetTsoParams(HWX_ADAPTER_HANDLE Handle, HWX_TSO_INFO* TsoInfo);
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo);
HWX_STATUS HwxGetMacSecParams(HWX_ADAPTER_HANDLE Handle, HWX_MACSEC_INFO* MacSecInfo);
HWX_STATUS HwxSetMacSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_MACSEC_INFO* MacSecInfo);
HWX_STATUS HwxSetRssParams(HWX_ADAPTER_HANDLE Handle, const HWX_RSS_INFO* RssInfo);
// The number of IPsec security associations the port holds; 0 for an invalid
// handle or when the family lacks the query.
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetIpSecParams(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_INFO* IpSecInfo);
// The adapter's SA array is allocated zero-filled on the first call
// (HWX_STATUS_RESOURCE_ALLOCATION_FAILED and nothing changed when that fails).
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo);
HWX_STATUS HwxGet5TupleParams(HWX_ADAPTER_HANDLE Handle, HWX_5TUPLE_INFO* TupleInfo);
HWX_STATUS HwxGetPMParams(HWX_ADAPTER_HANDLE Handle, HWX_PATHMARK_INFO* PMInfo);
// Copies the record in. Without Fill the adapter must hold its filter array
// already (else HWX_STATUS_RESOURCE_ALLOCATION_FAILED, nothing changed). With Fill the array is
// allocated when missing (HWX_STATUS_RESOURCE_ALLOCATION_FAILED when that fails), the caller's
// filters are copied into it (1 when the record has none) and the record's ten do-not-match entries
// are generated: flows that none of the filters matches, for the filter tests' packets.
HWX_STATUS HwxSetTupleParams(HWX_ADAPTER_HANDLE Handle, const HWX_5TUPLE_INFO* TupleInfo,
                             BOOLEAN Fill);
HWX_STATUS HwxSetPMParams(HWX_ADAPTER_HANDLE Handle, const HWX_PATHMARK_INFO* PMInfo, BOOLEAN Fill);

// ---------------------------------------------------------------------------
// Receive filters and classification.

enum HWX_HW_FILTER_TYPE : UINT32 {
  HWX_HW_FILTER_TYPE_ETHER = 0,
  HWX_HW_FILTER_TYPE_TUPLE = 1,
  HWX_HW_FILTER_TYPE_FLOW_DIRECTION = 2,  // Pathmark
};

enum HWX_PROMISCUOUS_MODE : UINT32 {
  HWX_PROMISCUOUS_MODE_NONE = 0,
  HWX_PROMISCUOUS_MODE_UPE = 0x1,  // unicast promiscuous
  HWX_PROMISCUOUS_MODE_MPE = 0x2,  // multicast promiscuous
  HWX_PROMISCUOUS_MODE_BAM = 0x4,  // broadcast accept
};

// The number of filters of the type; 0 for an invalid handle or when the
// family lacks the query.
UINT32 HwxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);
HWX_STATUS HwxEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                 UINT16 Ethertype, BOOLEAN Enable);
// An invalid handle answers 1.
HWX_STATUS HwxSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// FALSE for an invalid handle or when the family lacks the query.
BOOLEAN HwxIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);
HWX_STATUS HwxEnableDoubleVlanTag(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// An invalid handle answers 0.
HWX_STATUS HwxSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
// An invalid handle answers 0.
HWX_STATUS HwxSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
// The receive-address table's entries; 0 for an invalid handle or when the
// family lacks the query.
UINT32 HwxGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle);
// One receive-address entry: the address (6 bytes), its pool bits and
// whether it is valid. 1 for an invalid handle or a NULL MacAddress; the
// other outputs are the family's to check.
HWX_STATUS HwxGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT8* MacAddress,
                          UINT64* PoolBits, BOOLEAN* Valid);
// 1 for an invalid handle or a NULL MacAddress.
HWX_STATUS HwxSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Entry);
// An invalid handle answers 1.
HWX_STATUS HwxSetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Whether frames to the address land in Queue; FALSE for an invalid handle, a
// NULL address or when the family lacks the query.
BOOLEAN HwxCheckMacAdrForQueue(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Queue);
// Keeps frames with errors; 0 for an invalid handle and when the family
// lacks the operation.
HWX_STATUS HwxSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The queue pools: every given output is first set to 1 pool of 1 queue,
// contiguous, which stays when the family lacks the query or the handle is
// invalid (both answer 0).
HWX_STATUS HwxGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                         UINT32* QueuesPerPool, BOOLEAN* ContiguousQueuesInPool);
HWX_STATUS HwxEnableRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// A tunnel filter for UdpPort carrying Protocol; its index into *FilterIndex.
// Each traces its entry under debug mask 0x10000.
HWX_STATUS HwxAddUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT16 UdpPort, UINT8 Protocol,
                           UINT8* FilterIndex);
HWX_STATUS HwxDelUdpTunnel(HWX_ADAPTER_HANDLE Handle, UINT8 FilterIndex);
HWX_STATUS HwxUpdateSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, UINT32 LowRegisterValue,
                                  UINT32 HighRegisterValue);
// The given outputs are zeroed first, so a family without tags (HWX_STATUS_NOT_IMPLEMENTED)
// or an invalid handle leaves zeros; the values are the family's to check.
HWX_STATUS HwxGetCtsSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Offload,
                                  UINT32* LowRegisterValue, UINT32* HighRegisterValue,
                                  UINT32* SkipOffset, UINT32* GreOffset, UINT32* NibbleOffset);

// ---------------------------------------------------------------------------
// Time synchronisation (IEEE 1588). The adapter keeps its timesync
// parameters (HWX_TIMESYNC_INFO); the family's system timer drives a
// software-defined pin as a clock when asked. Every operation answers 1 for
// an invalid handle or a NULL pointer.

HWX_STATUS HwxSetTimesyncMode(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_MODE Mode);
HWX_STATUS HwxGetTimesyncMode(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_MODE* Mode);
// The period of one tick of the system timer.
HWX_STATUS HwxSetTimesyncSystemTimerResolution(HWX_ADAPTER_HANDLE Handle,
                                               HWX_TIMESYNC_PERIOD Resolution);
HWX_STATUS HwxGetTimesyncSystemTimerResolution(HWX_ADAPTER_HANDLE Handle,
                                               HWX_TIMESYNC_PERIOD* Resolution);
HWX_STATUS HwxGetTimesyncParams(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_INFO* Info);
HWX_STATUS HwxSetTimesyncParams(HWX_ADAPTER_HANDLE Handle, const HWX_TIMESYNC_INFO* Info);
// Sets up the pin clock of Frequency cycles per FrequencyUnit (see
// _HwxTimesyncConvertFrequency): its period, its half period in timer ticks
// (SdpDelay) and EnableSdpClock. A clock faster than one timer tick, or a
// frequency that gives no period, is refused with 1, the pin clock off and
// SdpDelay 0. The half period is traced under debug mask 0x100000.
HWX_STATUS HwxTimesyncSetupTargetTimeClock(HWX_ADAPTER_HANDLE Handle, UINT64 Frequency,
                                           UINT32 FrequencyUnit, BOOLEAN EnableSdpClock);

// The family's timer, time stamps and adjustments; HWX_STATUS_NOT_IMPLEMENTED when it lacks
// them.
HWX_STATUS HwxTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_PERIOD Resolution);
HWX_STATUS HwxTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime);
HWX_STATUS HwxTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS HwxTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS HwxTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxTimesyncGetRxSequenceId(HWX_ADAPTER_HANDLE Handle, UINT16* SequenceId);
HWX_STATUS HwxTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                              INT64 Adjustment);
// Moves the pin clock's next target time on by one period.
HWX_STATUS HwxTimesyncIncrementTargetTimeClock(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
// Whether a valid time stamp is latched; an invalid handle answers 0.
HWX_STATUS HwxCheckValidTimeStamp(HWX_ADAPTER_HANDLE Handle);
