// The 100G family's MAC addresses in the shadow RAM and the firmware: the operations the dispatch filler installs.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"

HWX_STATUS _HwxFenuReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);
HWX_STATUS _HwxFenuReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);
HWX_STATUS _HwxFenuWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);
HWX_STATUS _HwxFenuWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);
// Copies the device's MAC addresses into an image about to be written.
HWX_STATUS _HwxFenuWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords);
