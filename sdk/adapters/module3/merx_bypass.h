// The 10G family's bypass adapters: boards whose on-board microcontroller
// can connect the two ports to each other when the host fails.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxbypass.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwx/hwxtypes.h"

// The bypass boards: one on the T312, one on the T314.
constexpr UINT16 MERX_BYPASS_T312_DEVICE_ID = HWX_T312_BYPASS_DEVICE_ID;
constexpr UINT16 MERX_BYPASS_T314_DEVICE_ID = HWX_T314_BYPASS_DEVICE_ID;
constexpr std::array<UINT16, 2> MERX_BYPASS_DEVICE_IDS = {MERX_BYPASS_T312_DEVICE_ID,
                                                          MERX_BYPASS_T314_DEVICE_ID};

// Describes the in-circuit programming pins of the bypass microcontroller on
// PCI function 1 of a bypass board; other ports are left as they are.
void _HwxMerxIcspDetectRegister(HWX_ADAPTER_STRUCTURE* adapter);

// The bypass operations of PCI function 0 of a bypass board. The sets answer
// 0, or 1 for a bad argument or a frame that fails; the reads answer
// HWX_STATUS_CONFIGURATION_FAILED when the controller cannot be read.
HWX_STATUS _HwxMerxSetBypassMode(HWX_ADAPTER_HANDLE Handle, HWX_BYPASS_EVENT Event,
                                 HWX_BYPASS_MODE Mode);
HWX_STATUS _HwxMerxGetBypassMode(HWX_ADAPTER_HANDLE Handle, HWX_BYPASS_EVENT BypassEvent,
                                 HWX_BYPASS_MODE* BypassMode);
HWX_STATUS _HwxMerxSetBypassWatchdogTimer(HWX_ADAPTER_HANDLE Handle,
                                          HWX_BYPASS_WD_TIMEOUT TimeoutValue);
HWX_STATUS _HwxMerxEnableBypassWatchdogTimer(HWX_ADAPTER_HANDLE Handle, BOOLEAN WatchdogEnable);
HWX_STATUS _HwxMerxGetBypassWatchdogSettings(HWX_ADAPTER_HANDLE Handle, BOOLEAN* WatchdogEnableFlag,
                                             HWX_BYPASS_WD_TIMEOUT* WatchdogTimeout);
// Clears the controller's event log: the records present, newest first, are
// rewritten with their end-of-log bit clear.
HWX_STATUS _HwxMerxClearBypassLog(HWX_ADAPTER_HANDLE Handle);

// Whether the adapter is PCI function 0 of a bypass board, which gets the
// operations above.
bool _HwxMerxIsBypassFunction0(const HWX_ADAPTER_STRUCTURE* adapter);
