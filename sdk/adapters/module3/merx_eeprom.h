// The 10G family's EEPROM layer: size detection, word and buffer access and
// the 0xBABA checksum; the family's NVM word map (versions, release tag, LAN
// port, size word, MAC addresses); and whole-image writes that keep the
// device's own data, with the manageability CRCs of the image's firmware
// areas.
//
// The slot functions receive a handle that the device API has validated.
// Every read and write of an NVM word below goes through the device API
// (HwxReadEeprom16 / HwxWriteEeprom16), so the first access of an adapter
// runs the size detection.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Detection, word access and checksum.

// The EEPROM's size in words: 1 for a NULL output; 0 words without the init
// flag 0x20000000. Until the EEPROM was detected by hand, each query takes
// the shared code's settings and, when the shared code knows no EEPROM yet,
// runs the detection.
HWX_STATUS _HwxMerxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
// 0, the size query's failure, HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE for an index at or past the
// end, HWX_STATUS_EEPROM_READ_FAILED (read) or HWX_STATUS_EEPROM_WRITE_FAILURE (write) when the
// shared code fails.
HWX_STATUS _HwxMerxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS _HwxMerxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
// 1 for no words, no data or a run past the end; HWX_STATUS_NOT_IMPLEMENTED when the shared
// code has no such operation; HWX_STATUS_EEPROM_READ_FAILED (read) or
// HWX_STATUS_EEPROM_WRITE_FAILURE (write) when it fails. A write into a protected region counts as
// written.
HWX_STATUS _HwxMerxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                      UINT16* Data);
HWX_STATUS _HwxMerxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                       UINT32 WordCount, UINT16* Data);

// Finds the addressing and then the size of the EEPROM by trial writes:
// 0, HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle, HWX_STATUS_EEPROM_IMAGE_BAD when no
// addressing works (the adapter then shows no EEPROM, and the next size query detects it again).
HWX_STATUS _HwxMerxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle);
// Lets the shared code read its settings from the EEPROM control register
// and checks them; manual detection when they do not work on T311 and T312.
HWX_STATUS _HwxMerxDetectEeprom(HWX_ADAPTER_HANDLE Handle);
// Decides the addressing: the stored settings when the checksum shows that
// they work, else the first mode whose trial write reads back. A part that
// the control register reports (ReportedBits, ReportedWords; 0 words: none)
// is tried at its width only, at its size and then at the width's largest;
// without a report 16-bit and then 8-bit addressing are tried. A working
// mode sets EepromInfo.ManuallyDetected.
void _HwxMerxDetermineEepromType(HWX_ADAPTER_HANDLE Handle, UINT16 ReportedBits,
                                 UINT16 ReportedWords);
// Whether the stored settings read a valid checksum, at their width or, on a
// mismatch, at the other one. A width that does not validate either is put
// back as it was reported.
BOOLEAN _HwxMerxAreStoredSettingsWorkable(HWX_ADAPTER_HANDLE Handle);
// Whether the trial word 0xA5A5 written to the last word reads back; the
// word is then written back as it was.
BOOLEAN _HwxMerxDoesEepromAccessWork(HWX_ADAPTER_HANDLE Handle);
// Forces an SPI EEPROM of the given width (8 or 16) with that width's
// largest size (256 or 0x8000 words) in the shared record and EepromInfo.
void _HwxMerxSetEepromMode(HWX_ADAPTER_HANDLE Handle, UINT16 AddressBits);
// Copies the shared code's EEPROM settings into EepromInfo.
void _HwxMerxFillEepromInfo(HWX_ADAPTER_HANDLE Handle);

// The computed checksum into *Checksum: 0 when word 0x3F holds it, else
// HWX_STATUS_EEPROM_IMAGE_BAD.
HWX_STATUS _HwxMerxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
// 0 when word 0x3F holds the checksum, else HWX_STATUS_EEPROM_READ_FAILED.
HWX_STATUS _HwxMerxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
// Stores the checksum in word 0x3F: 0 or HWX_STATUS_EEPROM_WRITE_FAILURE.
HWX_STATUS _HwxMerxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxMerxVerifyEepromChecksum(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// NVM word map, versions, LAN port and MAC addresses.

// TRUE for the section pointer words 3-15 and 0x2B of a 10G adapter.
BOOLEAN _HwxMerxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex);
// The release tag kept in words 0x2D (low) and 0x2E (high); always 0.
HWX_STATUS _HwxMerxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
// Writes the high half only when the low half was written; always 0.
HWX_STATUS _HwxMerxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);
// Private slot: the family keeps no release tag of the first programming.
HWX_STATUS _HwxMerxGetOriginalReltagIdOffset(UINT32* ReltagIdOffset);
HWX_ASF_SUPPORT _HwxMerxGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize);
// Whether the NVM swaps the ports' LAN functions.
BOOLEAN _HwxMerxGetLanFuncSelect(HWX_ADAPTER_HANDLE Handle);
// The LAN port the adapter's PCI function serves.
UINT32 _HwxMerxGetLanPort(HWX_ADAPTER_HANDLE Handle);
// The NVM version as text (a buffer of 64 characters): 1 for a NULL handle or
// buffer; a failed read answers its status.
HWX_STATUS _HwxMerxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);

// The size word for the EEPROM's size: Base (the image's word 0 when an
// image of at least one word is given, else EEPROM word 0) with bits 8-11
// holding log2(size) - 6. HWX_STATUS_EEPROM_SIZE_INCORRECT when the size is below 64 words.
HWX_STATUS _HwxMerxCalculateEepromSizeWordEx(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSizeInWords, UINT16* SizeWord);
HWX_STATUS _HwxMerxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord);
// SPI EEPROMs only (else 0): writes the size word into the image (when one is
// given) or EEPROM word 0 when it differs; *Updated (when asked for) tells
// whether a different word was written.
HWX_STATUS _HwxMerxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSizeInWords, BOOLEAN* Updated);
// SPI EEPROMs only (else 0): HWX_STATUS_EEPROM_SIZE_INCORRECT when word 0 is not the size word.
HWX_STATUS _HwxMerxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle);

// LAN, SAN, alternate and PCI serial-number addresses; HWX_STATUS_FEATURE_NOT_SUPPORTED for the
// other types. A failed word read answers its status.
HWX_STATUS _HwxMerxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress);
// A LAN address goes to the port's LAN core section, whose pointer must be
// valid and whose three words must lie inside the EEPROM (else HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE
// and nothing is written), and to the alternate section when there is one.
HWX_STATUS _HwxMerxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress);
// Type 5 reads the serial-number address; other types HWX_STATUS_FEATURE_NOT_SUPPORTED.
HWX_STATUS _HwxIMerxReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                          UINT8* MacAddress, UINT32 Index);
// The first word of the serial-number address in the image (when given) or
// the EEPROM, 0 when the PCIe section pointer is not valid: HWX_STATUS_CONFIGURATION_FAILED for an
// image shorter than 7 words; HWX_STATUS_FEATURE_NOT_SUPPORTED for a generation without one.
HWX_STATUS _HwxIMerxGetSerialMacAddressLocation(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                UINT32 ImageSizeInWords, UINT32* Location);
// The device's serial-number address; nothing is read without a location.
HWX_STATUS _HwxIMerxReadSerialMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
// Into the image (when given) or the EEPROM; a failed EEPROM write stops it.
HWX_STATUS _HwxMerxWriteSerialMacAddress(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageSizeInWords, const UINT8* MacAddress);
// Puts the device's LAN, serial-number and SAN addresses into the image and
// blanks its alternate addresses; nothing is written at or past its end.
HWX_STATUS _HwxMerxWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSizeInWords);

// ---------------------------------------------------------------------------
// Image writes, kept configuration and manageability CRCs.

HWX_STATUS _HwxMerxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                    UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress,
                                    UINT16* CurrentHardwareEepromData);
// Writes the image (clamped to the EEPROM) keeping the device's MAC addresses
// unless WriteMacAddress and its firmware pointers unless
// WriteFirmwarePointers, then updates the checksum and manageability CRCs.
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle, HWX_STATUS_EEPROM_IMAGE_BAD without an
// image. When the buffer write fails, or the flash is protected on a T315EM generation, the image
// goes word by word, skipping words equal to the current device words (when given); a failed word
// ends the write with its status and leaves the checksum and CRCs alone.
HWX_STATUS _HwxMerxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                          BOOLEAN WriteFirmwarePointers,
                                          UINT16* CurrentHardwareEepromData);
// The image as it would be written, into Target: 1 for an invalid handle,
// HWX_STATUS_EEPROM_IMAGE_BAD without an image or target.
HWX_STATUS _HwxMerxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                            UINT16* Target, UINT32 TargetSize);
// Merges the device's protected blocks of the mask's types (or the caller's
// blocks) into the image and, with WriteToEeprom, writes it. Nothing is
// written on a failure: HWX_STATUS_NOT_ENOUGH_SPACE out of memory, HWX_STATUS_NOT_IMPLEMENTED when
// the blocks cannot be counted, HWX_STATUS_EEPROM_READ_FAILED when they cannot be read or merged,
// HWX_STATUS_EEPROM_MERGE_FAILED when the image's blocks do not match the device's.
HWX_STATUS HwxMerxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN WriteToEeprom,
                                             UINT16* CurrentHardwareEepromData,
                                             UINT32 BlockTypeMask, void* ProtectedBlocks,
                                             UINT16 ProtectedBlocksCount);
// Keeps the device's firmware pointers in an image of an emulated EEPROM.
HWX_STATUS _HwxMerxWriteFirmwarePointersToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                UINT32 ImageSize);
// Checks (or, with Update, fixes) the CRCs of the firmware areas of the image
// (NULL: the device's NVM): 0 or the first failing area's status.
HWX_STATUS _HwxMerxEvaluateEepromManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                   UINT32 ImageSize, BOOLEAN Update);
// The T314's SMBus ASF2 area named by word PointerWord: its CRC and its first
// word (0 when absent). 1 for an NVM of 510 words or less or NULL outputs;
// HWX_STATUS_MANAGEABILITY_CRC_FAILED when a word cannot be read.
HWX_STATUS _HwxT314CalculateSmbusAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         UINT16 PointerWord, UINT8* Crc, UINT16* Location);
// 0 for an absent area; HWX_STATUS_MANAGEABILITY_CRC_FAILED when the calculation fails;
// HWX_STATUS_EEPROM_READ_FAILED for a blank pointer or an unreadable area; with Update the CRC is
// stored (HWX_STATUS_EEPROM_WRITE_FAILURE when that fails), else a different one gives
// HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED.
HWX_STATUS _HwxT314EvaluateSmbusAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        UINT16 PointerWord, BOOLEAN Update);
