// The generic EEPROM code for the family layers: the manageability CRCs and
// checksums that the device's firmware checks in its NVM areas, and the
// generic EEPROM size probe.
//
// Every calculator and checker works on an image held in memory (Image, an
// array of ImageWords 16-bit words) or, when Image is NULL, on the device's
// NVM through the device API (ImageWords is then ignored). A checker with Fix
// TRUE writes the value it computed; with Fix FALSE it compares it with the
// stored one. An area whose pointer is 0 is absent and checks as success.
//
// CRCs are CRC-8 with polynomial 0x07, initial value 0, computed a byte at a
// time, the low byte of each word first. A calculation stops at the first
// word it cannot read and reports it, so a fix never stores a value computed
// from words that were not read.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The CRC-8 table of polynomial 0x07: one step is crc = table[crc ^ byte].
extern const std::array<UINT8, 256> Global_CrcTable;

// Word access through an image or the device: an image index at or beyond
// ImageWords answers HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE; a NULL Value 1.
HWX_STATUS _HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* Image,
                                  UINT32 ImageWords, UINT16* Value);
HWX_STATUS _HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* Image,
                                   UINT32 ImageWords, UINT16 Value);

// The size of a shadow RAM of Words words that serves as the adapter's
// EEPROM: Words when the adapter was opened with EEPROM access (its EEPROM
// record then says an emulated EEPROM of that size is present), else 0,
// with Refusal printed at Mask. 1 for a NULL SizeInWords.
HWX_STATUS _HwxGetEmulatedEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32 Words, UINT32* SizeInWords,
                                     UINT32 Mask, const CHAR* Refusal);

// The firmware area at StartWord: word StartWord holds its length L in words
// (itself included); the CRC covers words StartWord .. StartWord + L - 1 and
// is kept in the high byte of word StartWord + L, returned in *CrcWordIndex.
// 1 for a StartWord beyond the NVM or NULL outputs; a failed read answers
// its status.
HWX_STATUS _HwxCalculateEepromFwCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    UINT16 StartWord, UINT8* Crc, UINT16* CrcWordIndex);
// HWX_STATUS_MANAGEABILITY_CRC_FAILED when the calculation fails, 0 for a CRC word index of 0,
// HWX_STATUS_EEPROM_READ_FAILED for an index of 0xFFFF or an unreadable CRC word,
// HWX_STATUS_FIRMWARE_CRC_FAILED for a mismatch of the whole word with crc << 8; a fix writes crc
// << 8 (HWX_STATUS_EEPROM_WRITE_FAILURE when that fails).
HWX_STATUS _HwxEvaluateEepromFwCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                   UINT16 StartWord, BOOLEAN Fix);

// The sideband area named by word PointerWord: word p = length L, word p + 1
// the CRC (whole word), covering the L words from p + 2. Needs an NVM of more
// than 510 words (else 1, as for NULL outputs); HWX_STATUS_MANAGEABILITY_CRC_FAILED when a word
// cannot be read. A pointer of 0 or 0xFFFF answers 0 with *AreaStart holding it and nothing
// computed.
HWX_STATUS _HwxCalculateEepromSidebandCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords, UINT16 PointerWord, UINT8* Crc,
                                          UINT16* AreaStart);
// HWX_STATUS_MANAGEABILITY_CRC_FAILED when the calculation fails, 0 for an absent area,
// HWX_STATUS_EEPROM_READ_FAILED for a pointer of 0xFFFF or an unreadable CRC word,
// HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED for a mismatch; a fix writes the CRC word
// (HWX_STATUS_EEPROM_WRITE_FAILURE when that fails).
HWX_STATUS _HwxEvaluateEepromSidebandCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageWords, UINT16 PointerWord, BOOLEAN Fix);

// The ASF2 area named by word PointerWord: the low byte of word p is its
// length L in words, the high byte its CRC, which covers words p .. p + L - 1
// with that high byte counted as 0. On the device a PointerWord beyond the
// EEPROM is read from the flash at byte 2 x PointerWord (1 when that lies
// beyond the flash), and a pointer so read that is not inside the NVM counts
// as absent. Needs an NVM of more than 510 words; otherwise as the sideband
// calculator.
HWX_STATUS _HwxCalculateEepromAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                      UINT32 PointerWord, UINT8* Crc, UINT16* AreaStart);
// The CRC of the ASF2 area at AreaStart, however its pointer was found:
// HWX_STATUS_MANAGEABILITY_CRC_FAILED when one of its words cannot be read.
HWX_STATUS _HwxCalculateAsf2AreaCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    UINT16 AreaStart, UINT8* Crc);
// As the sideband checker; the CRC is compared with, and fixed into, the high
// byte of word p, its low byte kept.
HWX_STATUS _HwxEvaluateEepromAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                     UINT32 PointerWord, BOOLEAN Fix);
// A calculation of an ASF2 area's CRC, with _HwxCalculateEepromAsf2Crc's
// arguments and answers.
using HWX_ASF2_CRC_CALCULATION = HWX_STATUS (*)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                UINT32 ImageWords, UINT32 PointerWord, UINT8* Crc,
                                                UINT16* AreaStart);
// _HwxEvaluateEepromAsf2Crc's check over the CRC that Calculate finds, for a
// family that finds its ASF2 area in a way of its own.
HWX_STATUS _HwxEvaluateEepromAsf2CrcBy(HWX_ASF2_CRC_CALCULATION Calculate,
                                       HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                       UINT32 PointerWord, BOOLEAN Fix);

// The ASF2 table checksum: the two's complement of the 16-bit sum of the
// byte-swapped words 0x100 - 0x190 and TableStart .. TableStart + 91. Needs
// an NVM of at least 496 words (else 1, as for a NULL output); a failed read
// answers its status.
HWX_STATUS _HwxCalculateEepromAsf2Checksum(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                           UINT32 ImageWords, UINT16 TableStart, UINT16* Checksum);
// The table starts at word 0xF8 byte-swapped (0: no table) and keeps its
// checksum byte-swapped at table + 92. HWX_STATUS_EEPROM_READ_FAILED for a table pointer of
// 0xFFFF or an unreadable word 0xF8, HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE for a checksum word
// beyond the NVM, HWX_STATUS_MANAGEABILITY_CRC_FAILED when the calculation fails,
// HWX_STATUS_ASF2_CHECKSUM_INVALID for a mismatch; a fix answers its write's status. The two UINT32
// arguments are ignored: callers pass the ASF1 checker's arguments to both.
HWX_STATUS _HwxEvaluateEepromAsf2Checksum(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords, UINT32 Unused1, UINT32 Unused2,
                                          BOOLEAN Fix);

// The ASF1 area: 367 bytes from the even byte StartByte (byte b of the NVM is
// the low byte of word b / 2 when b is even, else its high byte). Needs an
// NVM of at least 256 words (else 1, as for a NULL output); a failed read
// answers its status.
HWX_STATUS _HwxCalculateEepromAsf1Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                      UINT32 StartByte, UINT8* Crc);
// The CRC is kept in the high byte of word CrcWord, its low byte kept. Read
// and calculation failures answer their own status, a mismatch HWX_STATUS_ASF1_CRC_INVALID,
// a fix its write's status.
HWX_STATUS _HwxEvaluateEepromAsf1Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                     UINT32 CrcWord, UINT32 StartByte, BOOLEAN Fix);

// Finds the size of an EEPROM whose address space wraps, for families that
// cannot read it from the hardware, through the device API's word read and
// write (the family's own EEPROM code, which refuses indexes at or above
// EepromInfo.SizeInWords). For candidates of 32,768 words down to 128 it
// marks the candidate's last word and reads back the last word of each
// smaller power of two down to 32 words: the first that does not show the
// mark lies below the end of the part, whose size is twice that. The mark
// differs from the saved word and from every word the scan reads, so no word
// can show it by chance; the marked word is restored and checked.
//
// On success the size is in *SizeInWords and EepromInfo.SizeInWords. A
// failed read or write, or a restore that does not read back, stops the
// probe: the marked word is restored, EepromInfo.SizeInWords is put back and
// the first failure answered (HWX_STATUS_EEPROM_WRITE_FAILURE for a restore that reads back
// wrong). 1 for NULL arguments.
HWX_STATUS _HwxGenericDetectEepromSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* SizeInWords);

// The same size found without a write, for a part whose addressing wraps
// whole (word w answers word w mod S): its first 64 words are compared with
// the 64 words from each power of two, 32 words up, through the device
// API's word read, and the first candidate where they read again is the
// size (32,768 when none does). First words that all hold one value tell no
// size apart: HWX_STATUS_EEPROM_SIZE_INCORRECT; a failing read of them:
// HWX_STATUS_EEPROM_READ_FAILED. EepromInfo.SizeInWords is handled as by the
// probe above. 1 for NULL arguments.
HWX_STATUS _HwxGenericReadEepromSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* SizeInWords);
