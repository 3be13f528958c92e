// The 100G family's MAC addresses in the shadow RAM and the firmware. Until the MAC addresses are built, each operation answers
// HWX_STATUS_NOT_IMPLEMENTED (a query FALSE or 0) and touches nothing.
#include "module7/fenu_mac_i.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxFenuReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE, HWX_MAC_ADDRESS_TYPE, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReadMacAddressByIndex(HWX_ADAPTER_HANDLE, HWX_MAC_ADDRESS_TYPE, UINT8*, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE, HWX_MAC_ADDRESS_TYPE, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteMacAddressByIndex(HWX_ADAPTER_HANDLE, HWX_MAC_ADDRESS_TYPE, UINT8*, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuWriteMacAddressToImage(HWX_ADAPTER_HANDLE, UINT16*, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }
