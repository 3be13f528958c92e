// The 1G family's link settings as the life cycle needs them so far.
#include "module0/tavi_link.h"

#include "hwx/hwxcodes.h"

void _HwxTaviSetDefaultLinkSettings(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* Settings) {
  *Settings = HWX_LINK_SETTINGS{};
  Settings->Size = sizeof(HWX_LINK_SETTINGS);
}
void _HwxTaviMapLinkSettingsToShared(HWX_ADAPTER_HANDLE) {}
HWX_STATUS _HwxTaviSetCurrentMediaType(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxTaviConfigureK1(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }
