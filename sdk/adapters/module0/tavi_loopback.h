// The 1G family's loopback modes: the set-ups reset link reaches, the
// read-back the link state asks, and the line loopback of two PHYs.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Sets up the mode of the settings (may change their mode, forced speed and
// auto-negotiation); FALSE when it could not.
BOOLEAN _HwxTaviSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings);
// The active mode from the hardware, else the stored one; always 0.
HWX_STATUS _HwxTaviGetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* Mode,
                                   UINT32 MediaType);
BOOLEAN _HwxTaviSetMacLoopback(HWX_ADAPTER_STRUCTURE* Adapter);
// Speed in Mb/s: 10, 100 or 1000.
BOOLEAN _HwxTaviSetPhyLoopback(HWX_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _HwxTaviSetSerdesLoopback(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxTaviSetExternalLoopback(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxTaviSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxTaviSetMarvellLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable, UINT32 Page,
                                          UINT32 Register);
