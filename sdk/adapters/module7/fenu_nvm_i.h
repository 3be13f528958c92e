// The 100G family's shadow RAM over the admin queue: the operations the
// dispatch filler installs, and the wait for the firmware to confirm an NVM
// update.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "module7/fenu_controlq.h"  // the NVM-update wait, beside the admin queue

HWX_STATUS _HwxFenuGetShadowRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
HWX_STATUS _HwxFenuGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
BOOLEAN _HwxFenuIsShadowRamWordAPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex);
HWX_STATUS _HwxFenuReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
HWX_STATUS _HwxFenuWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);
HWX_STATUS _HwxFenuReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size);
HWX_STATUS _HwxFenuWriteShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
HWX_STATUS _HwxFenuReadShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value);
HWX_STATUS _HwxFenuReadShadowRamBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount, UINT16* Data);
HWX_STATUS _HwxFenuVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuCalculateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
HWX_STATUS _HwxFenuWriteShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData);
HWX_STATUS _HwxFenuWriteSharedShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize, BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers, UINT16* CurrentHardwareEepromData);
HWX_STATUS _HwxFenuUpdateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle);
