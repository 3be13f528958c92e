// The module-4 family's EEPROM: word access through the command/data pair,
// the chain of its five sections (FW, SW, MA, RO, FN), their signatures, the
// SW section's checksum and MAC address, and image writes.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Sections by number.
constexpr UINT32 PRAV_SECTION_FW = 1;
constexpr UINT32 PRAV_SECTION_SW = 2;
constexpr UINT32 PRAV_SECTION_MA = 3;
constexpr UINT32 PRAV_SECTION_RO = 4;
constexpr UINT32 PRAV_SECTION_FN = 5;

HWX_STATUS _HwxPravReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16* Value);
HWX_STATUS _HwxPravWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value);
HWX_STATUS _HwxPravGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
HWX_STATUS _HwxPravInitializeEepromInfo(HWX_ADAPTER_HANDLE Handle);
UINT16 _HwxPravGetEepromSectionStartOffset(HWX_ADAPTER_HANDLE Handle, UINT32 Section);
HWX_STATUS _HwxPravVerifyEepromSignature(HWX_ADAPTER_HANDLE Handle, UINT32 Section);
HWX_STATUS _HwxPravCalculateEepromSwChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
HWX_STATUS _HwxPravVerifyEepromSwChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravUpdateEepromSwSignature(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravUpdateEepromSwChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxPravWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress);
// Copies the device's MAC words into the image, where the image has them
// (ImageWords bounds it).
HWX_STATUS _HwxPravWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords);
HWX_STATUS _HwxPravWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    BOOLEAN WriteMacAddress, UINT16* CurrentContents);
HWX_STATUS _HwxPravWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageWords, BOOLEAN WriteMacAddress,
                                            UINT16* Buffer, UINT32 BufferWords);
