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

// Whether the flash controller stays busy for the time-out (0 and 0: 500 ms
// in 10 ms steps).
BOOLEAN _HwxFenuSpiIsFlashBusy(HWX_ADAPTER_HANDLE Handle, UINT32 TimeoutMs, UINT32 DelayMs);
// One controller read or program of at most 64 bytes in dwords (else 1).
HWX_STATUS _HwxFenuSpiReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Buffer, UINT32 Bytes);
HWX_STATUS _HwxFenuSpiWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, const UINT8* Data, UINT32 Bytes);
HWX_STATUS _HwxFenuSpiWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);
// 4 KB sectors: erased, read (*Length at least 4,096, then 4,096) and
// rewritten from a buffer in 64-byte pieces.
HWX_STATUS _HwxFenuSpiEraseFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 Sector);
HWX_STATUS _HwxFenuSpiReadFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 Sector, UINT8* Buffer, UINT32* Length);
HWX_STATUS _HwxFenuSpiWriteFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 Sector, const UINT8* Buffer, UINT32 Length);
// The flash's size from 11 probing reads (0: none answered).
HWX_STATUS _HwxFenuSpiDiscoverFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// 0xBABA less the sum of the valid bank's first 2,048 words but the
// checksum word and the VPD and PCIe-alternate blocks.
HWX_STATUS _HwxFenuSpiCalculateChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
// An immediate field of the flash's valid bank rewritten in its sector.
HWX_STATUS _HwxFenuSpiWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId, UINT16 Value);
