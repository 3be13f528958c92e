// The 40G adapter layer's loopback modes: the MAC's own loopback (with the
// switch prepared for it), switch loopback through a VEB on the PF's VSI,
// the 10GBASE-T board's PHY and external loopbacks in its copper PHY, the
// 25G external PHY's PMA and PCS loopbacks, FPGA boards' MAC loopback, and
// line loopback.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// Sets the mode, undoing the current one first; the same mode as the
// current one answers TRUE and touches nothing.
BOOLEAN _HwxDalvSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE Mode);
// The current mode; a failed link-status read answers
// HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED with the mode the other checks found.
HWX_STATUS _HwxDalvGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode);
// The MAC's loopback bits, link control and per-port loopback setting.
// Turning it on keeps the link control's value in the adapter's record, so
// that turning it off restores that adapter's own bits 29 and 8-10.
BOOLEAN _HwxDalvSetLoopbackModeMac(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN Enable);
// The switch prepared for MAC loopback, or switch loopback (Mode SWITCH):
// the VSI allows loopback, with a VEB under it for switch loopback and on
// the second chip.
HWX_STATUS _HwxDalvSetLoopbackOnSwitch(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE Mode,
                                       BOOLEAN Enable);
// FPGA boards: MAC or NONE only.
BOOLEAN _HwxDalvSetLoopbackModeFpga(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LOOPBACK_MODE Mode);

// The 10GBASE-T board's copper PHY: turning a loopback on waits until its
// three conditions hold (PHY loopback 5 checks, external loopback 10, 1 s
// apart); the Is functions check them once.
BOOLEAN _HwxDalvEnablePhyLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxDalvDisablePhyLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxDalvIsPhyLoopbackDromEnabled(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxDalvEnableExternalLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxDalvDisableExternalLoopbackDrom(HWX_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _HwxDalvIsExternalLoopbackDromEnabled(HWX_ADAPTER_STRUCTURE* Adapter);

// Line loopback's two register bits; always 0.
HWX_STATUS _HwxDalvSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
