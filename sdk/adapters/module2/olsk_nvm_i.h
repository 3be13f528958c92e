// The first 10G family's EEPROM and flash operations.
// Every operation that takes a handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE
// for one that is no adapter's and 1 for a NULL output, unless its line says
// otherwise.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "module2/sedn_type.h"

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
