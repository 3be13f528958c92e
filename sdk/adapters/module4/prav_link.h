// The module-4 family's link: state, settings, loopback and link reset.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Declares the link calls for one port: queries of state, settings and loopback, a change check
// that remembers its last answer, and a link reset that checks new settings before it stores them
// and sets loopback.
HWX_STATUS _HwxPravGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
BOOLEAN _HwxPravHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
void _HwxPravSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPravResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State);
BOOLEAN _HwxPravSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPravGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode);
