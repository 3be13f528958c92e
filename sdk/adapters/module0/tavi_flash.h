// The 1G family's flash detection as the life cycle calls it. Nothing is
// detected or mapped yet: the flash information stays cleared.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"

void _HwxTaviDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
// Maps and identifies a chipset part's flash; 0.
HWX_STATUS _HwxTaviMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviSerialFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviFlswFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* Adapter);
void _HwxTaviGetFlashSize(HWX_ADAPTER_STRUCTURE* Adapter);
// The t126's flash functions in the dispatch table.
void _HwxT126InitFlashFunctions(HWX_ADAPTER_STRUCTURE* Adapter);

// The flash size the NVM configures; until the NVM's size fields are read,
// the least size, which an NVM without a valid signature also gets.
constexpr UINT32 kHwxTaviLeastFlashSize = 64 * 1024;
UINT32 _HwxTaviGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle);
