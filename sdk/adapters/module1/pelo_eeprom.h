// The 10/100 family's Microwire EEPROM: size detection by the dummy zero,
// word read and write by bit-banging the EEPROM control byte, the 0xBABA
// checksum in the last word, image writes, the MAC address and the ASF
// manageability checks.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The sum of every word of a valid EEPROM.
constexpr UINT16 PELO_EEPROM_SUM = 0xBABA;
// Chipset generations from this one on have ASF support.
constexpr UINT32 PELO_FIRST_ASF_GENERATION = 5;

// Detects the size by reading word 0: the EEPROM's dummy zero follows its
// last address bit (6 bits: 64 words, 8: 256; a dummy zero that never comes:
// 256). 0, or 1 for a NULL output.
HWX_STATUS _HwxPeloGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);

// Word access. 1 when the handle does not resolve (or a NULL output);
// 0xC86A200A for an index at or beyond the size, and for any index while
// the size is unknown (0: the adapter was initialised without NVM access).
HWX_STATUS _HwxPeloReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS _HwxPeloWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);

// The checksum word's value: 0xBABA minus the sum of the other words. 1 for
// a NULL output; 0xC86A200A while the size is unknown.
HWX_STATUS _HwxPeloCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
// Writes the checksum into the last word: 0; 0xC86A200A while the size is
// unknown.
HWX_STATUS _HwxPeloUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
// Writes the image's words up to the smaller of the two sizes, from word 0
// or, keeping the MAC address, from word 3; a word equal to the caller's
// copy of the current contents is not written. Then the manageability CRC
// and the checksum: their status. 0xC86A2001 for an invalid handle,
// 0xC86A200B for a NULL image, 0xC86A200A while the size is unknown.
HWX_STATUS _HwxPeloWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                    UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress,
                                    UINT16* CurrentHardwareEepromData);
// Words 0-2, each low byte first: 0 (failed reads are not reported); 1 for a
// NULL buffer.
HWX_STATUS _HwxPeloReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);

// ASF1 on chipset LAN controllers of generation 5 and later.
HWX_ASF_SUPPORT _HwxPeloGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize);
// TRUE when word 13 reads with bit 15 set and bit 14 clear.
BOOLEAN _HwxPeloGetAsfEepromEnabled(HWX_ADAPTER_HANDLE Handle);
// The ASF1 CRC checked (or with Update rewritten) where the adapter has
// ASF; 0 elsewhere.
HWX_STATUS _HwxPeloEvaluateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN Update);
// 1 for a NULL handle or output; the family has no EEPROM version:
// 0xC86A0003.
HWX_STATUS _HwxPeloGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
