// The 1G family's link settings as the life cycle calls them.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The default link settings (auto-negotiation) into Settings.
void _HwxTaviSetDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// The adapter's link settings into the shared code's record; nothing yet.
void _HwxTaviMapLinkSettingsToShared(HWX_ADAPTER_HANDLE Handle);
// The current media type from the PHY's mode; 0.
HWX_STATUS _HwxTaviSetCurrentMediaType(HWX_ADAPTER_HANDLE Handle);
// K1 on or off; nothing yet, 0.
HWX_STATUS _HwxTaviConfigureK1(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
