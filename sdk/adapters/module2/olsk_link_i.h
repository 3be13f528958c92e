// The first 10G family's link and PHY operations.
// Every operation that takes a handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE
// for one that is no adapter's and 1 for a NULL output, unless its line says
// otherwise.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "module2/sedn_type.h"

HWX_STATUS HwxOlskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                            HWX_LINK_STATE* State);
HWX_STATUS HwxOlskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS HwxOlskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// FALSE for an invalid handle.
BOOLEAN HwxOlskHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);
HWX_STATUS HwxOlskGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
// Clause-45 registers of the PHY device chosen with _HwxOlskSetPhyDevice at
// PHY address 0; 1 for a register above 0xFFFF.
HWX_STATUS HwxOlskReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                    UINT16* Value);
HWX_STATUS HwxOlskWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16 Value);
// The loopback mode control 0 shows: MAC or none.
HWX_STATUS _HwxOlskGetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE* Mode);
// The link settings' flow control into the shared code's record, and back.
void _HwxOlskMapLinkSettingsToShared(HWX_ADAPTER_STRUCTURE* Adapter,
                                     const HWX_LINK_SETTINGS* Settings);
void _HwxOlskMapSharedToLinkSettings(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings);
