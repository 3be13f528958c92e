// The 40G adapter layer's shadow RAM: the family's EEPROM operations (size,
// word and buffer access, checksums, release tag, version text, module
// pointers), its word map and the map and structure versions.
#pragma once

#include "device_ops_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"

// Runs operation (returning HWX_STATUS) under the core's flash ownership: a
// refused take is returned; else the operation's failure, or the
// give-back's status.
template <typename Operation>
HWX_STATUS _HwxDalvWithFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write,
                                      Operation operation) {
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(Handle, Write);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = operation();
  const HWX_STATUS released = hwxdev::HwxReleaseFlashOwnership(Handle);
  return status == HWX_STATUS_SUCCESS ? released : status;
}

// Fixed shadow-RAM words.
constexpr UINT32 HWX_DALV_SR_NVM_VERSION_WORD = 0x18;  // major in 15:12, minor in 7:0
constexpr UINT32 HWX_DALV_SR_MAP_VERSION_WORD = 0x29;  // the same split
constexpr UINT32 HWX_DALV_SR_STRUCTURE_VERSION_WORD = 0x2B;
constexpr UINT32 HWX_DALV_SR_RELTAG_LOW_WORD = 0x2D;
constexpr UINT32 HWX_DALV_SR_RELTAG_HIGH_WORD = 0x2E;
constexpr UINT32 HWX_DALV_SR_ORIGINAL_RELTAG_WORD = 0x34;  // written at the first programming
constexpr UINT32 HWX_DALV_SR_AUTO_GEN_POINTERS_WORD = 0x07;
constexpr UINT32 HWX_DALV_SR_SAN_MAC_WORD = 0x28;
constexpr UINT32 HWX_DALV_SR_OLD_PORT_MAC_WORD = 0x3B;  // old maps of the first chip
constexpr UINT32 HWX_DALV_SR_MAC_TABLE_WORD = 0x48;
constexpr UINT32 HWX_DALV_SR_FEATURE_CONFIG_WORD = 0x49;
constexpr UINT32 HWX_DALV_SR_METADATA_WORD = 0x4D;
constexpr UINT32 HWX_DALV_SR_IMMEDIATE_FIELDS_WORD = 0x4E;
// Structure versions above this one are flat NVMs.
constexpr UINT16 HWX_DALV_SR_LAST_STRUCTURED_VERSION = 0x3FFF;
// A blank NVM's two basic shadow-RAM banks, at flash byte 0 and 64 KB on,
// and the mark of the valid one in bits 7:6 of its first word.
constexpr UINT32 HWX_DALV_SR_SECOND_BANK = 0x10000;
constexpr UINT16 HWX_DALV_SR_BANK_MARK_MASK = 0xC0;
constexpr UINT16 HWX_DALV_SR_BANK_VALID = 0x40;

// A pointer word: absent when its low 15 bits are all set; else a word
// offset, or with bit 15 a position in 4 KB units of the flash (its first
// word).
constexpr bool _HwxDalvIsSectionAbsent(UINT16 Pointer) { return (Pointer & 0x7FFF) == 0x7FFF; }
constexpr UINT32 _HwxDalvSectionWordOffset(UINT16 Pointer) {
  return (Pointer & 0x8000) != 0 ? (Pointer & 0x7FFFu) * 2048u : Pointer;
}

// The sections a shadow-RAM word points to.
enum HWX_DALV_FLASH_SECTION_TYPE : UINT32 {
  HWX_DALV_FLASH_SECTION_RO_PCIR_REG_AUTO_LOAD = 0,
  HWX_DALV_FLASH_SECTION_RO_PCIE_LCB = 1,
  HWX_DALV_FLASH_SECTION_CSR_PROTECTED_LIST = 2,
  HWX_DALV_FLASH_SECTION_SW_ALT_MAC_ADDR = 3,
  HWX_DALV_FLASH_SECTION_PERM_SAN_MAC_ADDR = 4,
  HWX_DALV_FLASH_SECTION_ALT_SAN_MAC_ADDR = 5,
  HWX_DALV_FLASH_SECTION_PBA_BLOCK = 6,
  HWX_DALV_FLASH_SECTION_PXE_SETUP_OPTS = 7,
  HWX_DALV_FLASH_SECTION_PXE_CONFIG_CUSTOM_OPTS = 8,
  HWX_DALV_FLASH_SECTION_VPD_MODULE = 9,
  HWX_DALV_FLASH_SECTION_BOOT_CONFIG_BLOCK = 10,
  HWX_DALV_FLASH_SECTION_PCIR_REG_AUTO_LOAD = 11,
  HWX_DALV_FLASH_SECTION_POR_REG_AUTO_LOAD = 12,
  HWX_DALV_FLASH_SECTION_CORER_REG_AUTO_LOAD = 13,
  HWX_DALV_FLASH_SECTION_GLOBR_REG_AUTO_LOAD = 14,
  HWX_DALV_FLASH_SECTION_CORE_MEM_CFG = 15,
  HWX_DALV_FLASH_SECTION_OBK_SR_SETTINGS = 16,
  HWX_DALV_FLASH_SECTION_AUTO_GEN_PTRS = 17,
  HWX_DALV_FLASH_SECTION_PCIE_ALT_AUTO_LOAD = 18,
  HWX_DALV_FLASH_SECTION_PCIE_ANALOG = 19,
  HWX_DALV_FLASH_SECTION_PHY_ANALOG = 20,
  HWX_DALV_FLASH_SECTION_OBK_GLOBAL = 21,
  HWX_DALV_FLASH_SECTION_MNG_MODULE_HEADER = 22,
  HWX_DALV_FLASH_SECTION_OBK_SETTINGS = 23,
  HWX_DALV_FLASH_SECTION_2ND_FREE_AREA = 24,
  HWX_DALV_FLASH_SECTION_OROM = 25,
  HWX_DALV_FLASH_SECTION_OBK_IMAGE = 26,
  HWX_DALV_FLASH_SECTION_1ST_FREE_AREA = 27,
  HWX_DALV_FLASH_SECTION_4TH_FREE_AREA = 28,
  HWX_DALV_FLASH_SECTION_3RD_FREE_AREA = 29,
  HWX_DALV_FLASH_SECTION_FCOE_SCRATCH_AREA = 30,
  HWX_DALV_FLASH_SECTION_CONFIGURATION_METADATA = 31,
  HWX_DALV_FLASH_SECTION_FEATURE_CONFIGURATION = 32,
  HWX_DALV_FLASH_SECTION_IMMEDIATE_FIELDS = 33,
};

// The shadow-RAM word that points to the section; 1 for a type past the
// last section.
HWX_STATUS _HwxDalvGetFlashSectionPointerOffset(HWX_DALV_FLASH_SECTION_TYPE Section,
                                                UINT32* PointerOffset);

// The dispatch table's EEPROM operations. Without init flag 0x20000000 the
// size is 0 (status 0), so every word access is refused with 1.
HWX_STATUS _HwxDalvGetShadowRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
HWX_STATUS _HwxDalvReadShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS _HwxDalvReadShadowRamBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                         UINT32 DataLength, UINT16* Data);
// A blank NVM's word goes through the shadow-RAM registers, any other
// through firmware's update command and its completion event; a word
// firmware keeps read-only answers HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED.
HWX_STATUS _HwxDalvWriteShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
HWX_STATUS _HwxDalvVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvCalculateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
HWX_STATUS _HwxDalvUpdateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle);
// Words 0x2D (low half) and 0x2E; the read answers 0 whatever the reads do.
HWX_STATUS _HwxDalvReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
HWX_STATUS _HwxDalvWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);
// "major.minor MAPmajor.minor" of the NVM and map versions, into 64
// characters.
HWX_STATUS _HwxDalvGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
BOOLEAN _HwxDalvIsShadowRamWordAPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex);
HWX_STATUS _HwxDalvGetOriginalReltagIdOffset(UINT32* ReltagIdOffset);

// The map version (word 0x29; blank is HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE)
// and the structure version (word 0x2B; blank reads 0) of the image when
// one is given, else of the device. Either output may be null, not both.
HWX_STATUS _HwxDalvGetNvmMapVersion(HWX_ADAPTER_HANDLE Handle, UINT16* MapVersion,
                                    UINT16* StructureVersion, UINT16* Image, UINT32 ImageSize);
// One word of the image of ImageSize words when one is given (past its end:
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE), else of the device: a blank NVM's
// from its valid bank in the flash.
HWX_STATUS _HwxDalvReadWord(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value,
                            UINT16* Image, UINT32 ImageSize);

// ---------------------------------------------------------------------------
// MAC addresses and immediate fields.

// One immediate field as the NVM configuration commands carry it.
struct HWX_DALV_IMMEDIATE_FIELD_RECORD {
  UINT16 FieldId;
  UINT16 Reserved;
  UINT16 Value;
  UINT8 Zero[4];
};
static_assert(sizeof(HWX_DALV_IMMEDIATE_FIELD_RECORD) == 10);

// The three words of an address: byte 2i low in word i.
inline UINT16 _HwxDalvMacWord(const UINT8* MacAddress, UINT32 Word) {
  return static_cast<UINT16>(MacAddress[2 * Word] | MacAddress[2 * Word + 1] << 8);
}
inline void _HwxDalvPutMacWord(UINT8* MacAddress, UINT32 Word, UINT16 Value) {
  MacAddress[2 * Word] = static_cast<UINT8>(Value);
  MacAddress[2 * Word + 1] = static_cast<UINT8>(Value >> 8);
}

// The three words of an address are the fields Id, Id + 16 and Id + 32 on
// every path.
constexpr UINT16 HWX_DALV_IMMEDIATE_FIELD_WORD_STRIDE = 16;
constexpr UINT16 HWX_DALV_IMMEDIATE_FIELD_PORT_MAC = 0x3C;
constexpr UINT16 HWX_DALV_IMMEDIATE_FIELD_PCI_SERIAL_MAC = 0x3D;

// The word offset of an address's first word (and, for a port address,
// of its third word in *OffsetHigh when given), from the image when one is
// given, else from the device. 1 for a type or index beyond the tables;
// HWX_STATUS_EEPROM_IMAGE_BAD for map versions the first chip's tables do
// not cover.
HWX_STATUS _HwxDalvGetMacAddressOffset(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT32 Index, UINT32* Offset, UINT32* OffsetHigh,
                                       UINT16* Image, UINT32 ImageSize);
HWX_STATUS _HwxDalvReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                         UINT8* MacAddress, UINT32 Index);
HWX_STATUS _HwxDalvWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                          UINT8* MacAddress, UINT32 Index);
// The adapter's own address of the type: its PF's or port's.
HWX_STATUS _HwxDalvReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress);
HWX_STATUS _HwxDalvWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress);
// A port's address into the image when one is given (and its immediate
// fields there), else into the device's shadow RAM.
HWX_STATUS _HwxDalvWriteMacAddressForPort(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                          UINT32 PortIndex, UINT16* Image, UINT32 ImageSize);
// The port of a PF, from the PF-to-port table.
HWX_STATUS _HwxDalvReadPfPortNum(HWX_ADAPTER_HANDLE Handle, UINT32 PfIndex, UINT32* PortNum,
                                 UINT16* Image, UINT32 ImageSize);
// Sets the value of an immediate field of a flat NVM, in the image when one
// is given (a field whose value lies outside it is
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE), else in the shadow RAM. Nothing to
// do on a structured NVM; HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE without
// the section or the field.
HWX_STATUS _HwxDalvWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId, UINT16 Value,
                                       UINT16* Image, UINT32 ImageSize);
HWX_STATUS _HwxDalvWriteMacAddressToImmediateField(HWX_ADAPTER_HANDLE Handle,
                                                   HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress,
                                                   UINT32 Index, UINT16* Image, UINT32 ImageSize);
// The first field of a port (0x3C) or PCIe serial (0x3D) address; 1 for
// another type.
HWX_STATUS _HwxDalvGetMacAddressImmediateFiledId(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_MAC_ADDRESS_TYPE Type, UINT16* FieldId);
// A flat NVM's port or PCIe serial address through firmware's NVM
// configuration commands.
HWX_STATUS _HwxDalvReadMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress, UINT32 Index);
HWX_STATUS _HwxDalvWriteMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress, UINT32 Index);
// The number of port addresses, from the word before the first.
HWX_STATUS _HwxDalvGetPortMacAddressCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);

// ---------------------------------------------------------------------------
// Shadow-RAM images written with what belongs to the device kept.
//
// Every position these steps compute from an image's own pointers is
// checked against ImageSize: one outside it answers
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE and nothing is written there.

// Writes the image (up to the device's size) page by page through
// firmware, falling back to single words when a page is refused, then
// updates the checksum, which commits it. The first failure of the page loop
// is answered and nothing is committed. WriteMacAddress FALSE keeps the
// device's addresses, WriteFirmwarePointers FALSE its module pointer words.
HWX_STATUS _HwxDalvWriteSharedShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                             UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                             BOOLEAN WriteFirmwarePointers,
                                             UINT16* CurrentHardwareEepromData);
HWX_STATUS _HwxDalvWriteShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                       UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                       UINT16* CurrentHardwareEepromData);
// The image with the protected blocks' current contents merged in, written
// when WriteToEeprom is set. ProtectedBlocks (dalv_eeprom_protected_block
// entries) replaces the lists built from the images.
HWX_STATUS _HwxDalvWriteShadowRamImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                 UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                 UINT16* CurrentHardwareEepromData,
                                                 UINT32 BlockTypeMask, void* ProtectedBlocks,
                                                 UINT16 ProtectedBlocksCount);
// The image copied into the target (the smaller size), with the device's
// addresses when WriteMacAddress is FALSE.
HWX_STATUS _HwxDalvWriteShadowRamImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData, UINT32 EepromImageDataSize);

// The preservation steps, each changing the image in place.
HWX_STATUS _HwxDalvWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize);
// The device's address of the type and index at the image's place for it
// (1 for a port address).
HWX_STATUS _HwxDalvWriteMacAddressToImageByIndex(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_MAC_ADDRESS_TYPE Type, UINT32 Index,
                                                 UINT16* Image, UINT32 ImageSize);
// The first chip's four 40 Gb addresses of the auto-generated pointers
// section, and on flat images their immediate fields.
HWX_STATUS _HwxDalvPreserve40gMacAddresses(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                           UINT32 ImageSize);
// Copies the device's sub-section of the auto-generated pointers entry at
// Entry into the image's (as many words as both hold); with a Result of
// ResultSize words that can take them, also there.
HWX_STATUS _HwxDalvPreserveAutogenPtrData(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT16* Image,
                                          UINT32 ImageSize, UINT16* Result, UINT32 ResultSize);
// The same with a blank NVM: the device's words from its valid bank.
HWX_STATUS _HwxDalvBlankFlashPreserveAutogenPtrData(HWX_ADAPTER_HANDLE Handle, UINT32 Entry,
                                                    UINT16* Image, UINT32 ImageSize,
                                                    UINT16* Result, UINT32 ResultSize);
// The PF allocations and the OEM technology word.
HWX_STATUS _HwxDalvPreserveMfpConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);
// The device's feature configurations into the image's matching records.
HWX_STATUS _HwxDalvPreserveFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageSize);
// The device's module pointer words (the chip's list) into the image.
void _HwxDalvWritePointersToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);
