// The 100G family's direct SPI flash path: the operations the dispatch filler installs.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"

// Takes the flash's address from the device record and maps the flash and
// identifies its part.
HWX_STATUS _HwxFenuStoreFlashAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
HWX_STATUS _HwxFenuMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxFenuSpiReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxFenuSpiReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxFenuSpiReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS _HwxFenuSpiGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxFenuSpiEraseFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuSpiWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxFenuSpiWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize, UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxFenuSpiUpdateChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuSpiWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);
