// The 1G family's EEPROM layer: word access through the shared code with
// bounds checks and settling waits, the lazy detection of the part's kind and
// size, the size word, the 64-word checksum, the EECD address-width fix-up
// and the NVM reload.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "module0/gorv_type.h"

// ---------------------------------------------------------------------------
// Dispatch-table operations.

// The NVM size in words; detection runs on the first query of an adapter
// opened for NVM access (0 without it).
HWX_STATUS _HwxTaviGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
// Detects the part again, by trial when its settings do not hold; 0.
HWX_STATUS _HwxTaviManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS _HwxTaviReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                      UINT16* Data);
HWX_STATUS _HwxTaviWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
// The device API's buffered write, word by word through the word write: a
// buffer that runs past the end of the NVM writes nothing and answers
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE; the first failing word answers.
HWX_STATUS _HwxTaviWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                       UINT32 WordCount, UINT16* Data);
// A word through EERD: HWX_STATUS_TIMEOUT when the read never completes.
HWX_STATUS _HwxTaviEerdReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
// 0xBABA minus the sum of words 0x00-0x3E.
HWX_STATUS _HwxTaviCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
BOOLEAN _HwxTaviIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxTaviCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord);
// The size word written into the image when it holds the word, else into
// the device; *Updated (may be NULL) TRUE when it changed.
HWX_STATUS _HwxTaviUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSizeInWords, BOOLEAN* Updated);
// HWX_STATUS_EEPROM_SIZE_INCORRECT when EECD asks for the check and word
// 0x12 is not the detected size's.
HWX_STATUS _HwxTaviVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle);
// The types without a size word: 0, nothing done.
HWX_STATUS _HwxTaviGenericCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord);
HWX_STATUS _HwxTaviGenericUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                               UINT32 ImageSizeInWords, BOOLEAN* Updated);
HWX_STATUS _HwxTaviGenericVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Helpers of the life cycle and the image writers.

// The size word for the detected size, its current value taken from the
// image when it holds the word (Image may be NULL); only SPI parts have one
// (other kinds answer 0 and leave *SizeWord alone).
HWX_STATUS _HwxTaviCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord,
                                           UINT16* Image, UINT32 ImageSizeInWords);
// The shared code's NVM parameters, then no wait after its semaphore.
GORV_STATUS _HwxTaviInitNvmParams(gorv_hw* Hw);
// Brings EECD's address-width field in line with the detected width.
void _HwxTaviUpdateEepromRegister(HWX_ADAPTER_STRUCTURE* Adapter);
// The NVM reloaded into the MAC; 0.
HWX_STATUS _HwxTaviReloadEeprom(HWX_ADAPTER_HANDLE Handle);
// Word 0x3F equals the calculated checksum.
BOOLEAN _HwxTaviVerifyEepromChecksum(HWX_ADAPTER_STRUCTURE* Adapter);
// Detection of the part's kind and size (forced: the stored settings are not
// trusted).
void _HwxTaviDetectAndIdEeprom(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN Forced);
BOOLEAN _HwxTaviAreStoredSettingsWorkable(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviCopySharedCodeEepromSettings(HWX_ADAPTER_STRUCTURE* Adapter);
// Finds a working kind and width by trial writes of the last word; FALSE
// when none works.
BOOLEAN _HwxTaviDetermineEepromType(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviSetEepromMode(HWX_ADAPTER_STRUCTURE* Adapter, gorv_nvm_type Kind, UINT16 AddressBits);
// A marker written to the last word reads back; the word is put back.
BOOLEAN _HwxTaviDoesEepromAccessWork(HWX_ADAPTER_STRUCTURE* Adapter);
// The size of an SPI part from word 0x12 or the probe; FALSE when the probe
// fails.
BOOLEAN _HwxTaviDetectEepromSize(HWX_ADAPTER_STRUCTURE* Adapter);
// Writes the size word of a T111, unlocking it with the firmware patch when
// EECD bit 8 locks it.
HWX_STATUS _HwxT111WriteWord12h(HWX_ADAPTER_HANDLE Handle, UINT16 Value, UINT32 NvmWords);

// ---------------------------------------------------------------------------
// Identifiers in the NVM (tavi_nvmids.cpp).

// The port's LAN port: from STATUS on the per-port-section types, else the
// PCI function (0 on the platform-hub parts), swapped by word 0x21 bit 4 on
// the T111 and the server parts below the sections.
UINT32 _HwxTaviGetLanPort(HWX_ADAPTER_HANDLE Handle);
// The LAN, management-controller and alternate addresses below the per-port
// sections; LAN port 1's LAN and alternate addresses are kept with bit 0 of
// the last byte flipped.
HWX_STATUS _HwxTaviReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress);
HWX_STATUS _HwxTaviWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress);
// The per-port-section types: the LAN address in the port's section (and on
// the later types also in the alternate block), the alternate one read from
// the block.
HWX_STATUS _HwxT123ReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress);
HWX_STATUS _HwxT123WriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress);
// The alternate block erased (0xFFFF) on the types after the T123.
HWX_STATUS _HwxClearAlternateMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle);
// The NVM version as text (64 bytes); HWX_STATUS_NOT_IMPLEMENTED for a blank
// version word or a type without one.
HWX_STATUS _HwxTaviGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
HWX_STATUS _HwxTaviGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
HWX_STATUS _HwxTaviReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
// Words 0x42 (low half) and 0x43; the first failed write answers.
HWX_STATUS _HwxTaviWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);
HWX_STATUS _HwxTaviReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size);
HWX_ASF_SUPPORT _HwxTaviGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize);

// ---------------------------------------------------------------------------
// Whole images, checksums and manageability CRCs (tavi_nvmimage.cpp).

// The device's MAC words stored into the image (words 0-2, and from the
// per-port sections on each section's three), then on the types after the
// T123 the image's alternate block erased; a failed read answers its status
// with nothing more stored.
HWX_STATUS _HwxTaviWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize);
// The alternate blocks of both banks erased in the image.
void _HwxClearAlternateMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageSize);
// The image written word by word (the words the current contents already
// hold skipped), clipped to the NVM, keeping the device's MAC words unless
// told to write them and the size word of the part; then the CRCs and the
// checksum.
HWX_STATUS _HwxTaviWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                    BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
HWX_STATUS _HwxT12xWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                    BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
// The image as it would be written, into the caller's buffer; nothing is
// written to the device.
HWX_STATUS _HwxTaviWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                            UINT16* Buffer, UINT32 BufferSize);
// HWX_STATUS_EEPROM_READ_FAILED when the shared code finds the checksum wrong.
HWX_STATUS _HwxTaviValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
// The shared code's checksum update (on emulated NVM also its commit);
// HWX_STATUS_EEPROM_WRITE_FAILURE when it fails.
HWX_STATUS _HwxTaviUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
// The type's manageability areas checked, or with Update rewritten, in the
// image (words it holds) or on the device.
HWX_STATUS _HwxTaviEvaluateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN Update);
// Every word 0xFFFF but the size word (0xFFEF, through the locked-word path);
// the first failed write answers.
HWX_STATUS _HwxT111EraseEepromImage(HWX_ADAPTER_HANDLE Handle);
// The device's protected blocks of the mask (or the caller's list, whose
// entries then keep the buffers allocated here) merged into the new image,
// which is then written when asked; HWX_STATUS_EEPROM_MERGE_FAILED when the
// block lists differ in count or sizes.
HWX_STATUS _HwxTaviWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                              UINT32 ImageSize, BOOLEAN WriteToEeprom,
                                              UINT16* CurrentHardwareEepromData,
                                              UINT32 BlockTypeMask, void* ProtectedBlocks,
                                              UINT16 ProtectedBlocksCount);
// The manageability walks of the sub-families: ASF1 (and the ASF2 checksum)
// of T102/T108; ASF1 and ASF2 areas of T111, T113 (ASF1 where word 0x10
// bit 0 says), T130 and T121/T122; the sideband areas of T123; the areas
// behind word 0x51 of T124-T126. Update rewrites what it checks.
HWX_STATUS _HwxT102EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
HWX_STATUS _HwxT111EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
HWX_STATUS _HwxT113EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
HWX_STATUS _HwxHrkqEvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
HWX_STATUS _HwxT121EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
HWX_STATUS _HwxT123EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
HWX_STATUS _HwxT124EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update);
