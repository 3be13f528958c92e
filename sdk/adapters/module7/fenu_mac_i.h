// The 100G family's MAC addresses in the shadow RAM and the firmware, and
// the immediate fields the firmware reads at start: where each address
// lives, reads and writes on the device, and carrying the device's
// addresses into a new image.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"

HWX_STATUS _HwxFenuReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);
HWX_STATUS _HwxFenuReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);
HWX_STATUS _HwxFenuWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);
HWX_STATUS _HwxFenuWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);
// The port and PCIe-serial addresses through the firmware's NVM
// configuration fields (ids base, base + 1, base + 2); another kind: 1.
HWX_STATUS _HwxFenuReadMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);
HWX_STATUS _HwxFenuWriteMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress, UINT32 Index);

// A shadow-RAM word: from the image when one is given (a word beyond it:
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE), in blank mode from the flash's
// valid bank, else from the shadow RAM.
HWX_STATUS _HwxFenuReadWord(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16* Value, const UINT16* Image, UINT32 ImageWords);
// The first word of an address of the kind and index and, for a port
// address when Second is given, the word of its third word. Bad kind or
// index: 1.
HWX_STATUS _HwxFenuGetMacAddressOffset(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT32 Index, UINT32* First, UINT32* Second, const UINT16* Image, UINT32 ImageWords);
// The PF's port number from the PF-to-port table.
HWX_STATUS _HwxFenuReadPfPortNum(HWX_ADAPTER_HANDLE Handle, UINT32 PfIndex, UINT32* Port, const UINT16* Image, UINT32 ImageWords);
// The immediate-field id of a kind's first word (port 60, PCIe serial 61);
// another kind: 1.
HWX_STATUS _HwxFenuGetMacAddressImmediateFiledId(HWX_MAC_ADDRESS_TYPE Type, UINT16* FieldId);
// Writes the value of the field into the immediate-field module of the
// image (or the device's); no module or no such field:
// HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE.
HWX_STATUS _HwxFenuWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId, UINT16 Value, UINT16* Image, UINT32 ImageWords);
HWX_STATUS _HwxFenuWriteMacAddressToImmediateField(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, const UINT8* MacAddress, UINT32 Index, UINT16* Image, UINT32 ImageWords);
// Carries one of the device's addresses (a port's by its port number) into
// an image about to be written.
HWX_STATUS _HwxFenuWriteMacAddressToImageByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type, UINT32 Index, UINT16* Image, UINT32 ImageWords);
// Copies all the device's MAC addresses into an image about to be written.
HWX_STATUS _HwxFenuWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords);
