// The 40G adapter layer's VLAN set-ups that the family's diagnostics call
// directly (dalv_txrx_filter_i.cpp): a range of VLAN filters or a port VLAN
// on the function's main VSI, and the port VLAN's ID.
#pragma once

#include "hwx/hwxadapter.h"

// The range from VlanTag, or the VSI's port VLAN VlanTag with one filter.
// A refused VSI update or filter add answers 0xC86A0A02 with the filters
// not installed.
HWX_STATUS _HwxDalvSetupVlanFilteringEx(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                        BOOLEAN IsPortVlan, UINT16 VlanTag);
// The main VSI's port VLAN ID, its other settings as the firmware has them.
HWX_STATUS _HwxDalvChangeVlanTag(HWX_ADAPTER_HANDLE Handle, UINT16 Tag);
