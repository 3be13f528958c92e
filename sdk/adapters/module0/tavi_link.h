// The 1G family's link service: the library's link settings and the shared
// code's record, capabilities, the link state, reset link, the server
// lineage's link modes, pause time, media, PHY reset and K1.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module0/gorv_type.h"

void _HwxTaviMapLinkSettingsToShared(const HWX_LINK_SETTINGS* Settings, gorv_hw* Hw);
// Size 32, the five mapped members and LoopbackMode 0xFFFF (left alone).
void _HwxTaviMapSharedToLinkSettings(const gorv_hw* Hw, HWX_LINK_SETTINGS* Settings);
void _HwxTaviGetForcedSpeedDuplexSettings(const gorv_hw* Hw, HWX_LINK_SETTINGS* Settings);
void _HwxTaviSetForcedSpeedDuplexSettings(const HWX_LINK_SETTINGS* Settings, gorv_hw* Hw);
// Auto-negotiation: copper advertises 10/100 half and full and 1000 full,
// other media the fastest of 1000 full or 100 full.
void _HwxTaviSetDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);

HWX_STATUS _HwxTaviGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxTaviGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
HWX_STATUS _HwxTaviGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS _HwxTaviResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State);

// The server lineage's link modes that callers compare with, each
// registered under its name where the family first answers it.
constexpr HWX_LINK_MODE HWX_TAVI_LINK_MODE_COPPER = 2;  // "Copper"
constexpr HWX_LINK_MODE HWX_TAVI_LINK_MODE_SGMII = 3;   // "SGMII"
constexpr HWX_LINK_MODE HWX_TAVI_LINK_MODE_SERDES = 4;  // "SerDes"

HWX_STATUS _HwxTaviGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                        UINT32* Count);
HWX_LINK_MODE _HwxTaviGetLinkMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode);

HWX_STATUS _HwxTaviGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
// Kept for the next link set-up.
HWX_STATUS _HwxTaviSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);

HWX_MEDIA_TYPE _HwxTaviGetMediaType(HWX_ADAPTER_HANDLE Handle);
// The t125's media from its PHY mode (2 or 3); 1 for any other mode.
HWX_STATUS _HwxTaviSetCurrentMediaType(HWX_ADAPTER_HANDLE Handle, UINT16 PhyMode);
HWX_SFP_TYPE _HwxTaviGetSfpType(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxTaviIsSfpModulePlugged(HWX_ADAPTER_HANDLE Handle);
// Bit 2 of the interrupt cause register (reading it clears it).
BOOLEAN _HwxTaviHasLinkChanged(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxTaviResetPhy(HWX_ADAPTER_HANDLE Handle);
// Only adapters opened with PHY resets allowed ask the firmware.
BOOLEAN _HwxTaviCheckIfPhyResetIsBlocked(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviConfigureK1(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
