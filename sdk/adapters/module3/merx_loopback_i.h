// The 10G family's loopback modes: which one is active, applying and
// reverting MAC, PHY, transceiver and external loopback on every generation
// and PHY kind, the first generation's transmitter control and line loopback.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Brings the port to the settings' loopback mode, reverting the active one
// first; the last step's status.
HWX_STATUS _HwxMerxSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// The mode the hardware is in.
HWX_STATUS _HwxMerxGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode);
// HWX_STATUS_NOT_IMPLEMENTED for the modes this family does not have.
HWX_STATUS _HwxMerxApplyLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode);
// The recorded mode is 0 afterwards, whatever the answer.
HWX_STATUS _HwxMerxRevertLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode);

HWX_STATUS _HwxMerxApplyMacLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxRevertMacLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxApplyPhyLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxRevertPhyLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxApplyTranscieverLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxRevertTranscieverLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxApplyExternalLoopbackMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxRevertExternalLoopbackMode(HWX_ADAPTER_HANDLE Handle);

// The first generation's transmitter, in its analog block.
void _HwxT311DisableTxFennic(HWX_ADAPTER_HANDLE Handle);
void _HwxT311EnableTxFennic(HWX_ADAPTER_HANDLE Handle);

// Line loopback of T311 and T312: HWX_STATUS_NOT_IMPLEMENTED when enabled while a loopback
// mode is active.
HWX_STATUS _HwxMerxSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
