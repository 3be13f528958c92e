// The 10G family's answers to the link questions of the device API: link
// settings, capabilities, media, module and physical-layer types, link state,
// link reset and change, the named link modes of T311 and T312, the
// flow-control pause time and the start of the hardware.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The trace area of the link questions.
constexpr UINT32 MERX_DEBUG_MASK_LINK = 0x2000;

// The adapter's LinkSettings; 1 for a NULL record, HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid
// handle.
HWX_STATUS _HwxMerxGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// The speeds the port can run (full-duplex values); 1 for a NULL handle or
// record.
HWX_STATUS _HwxMerxGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
// 0xFFFF for an invalid handle or a media the library does not name.
HWX_MEDIA_TYPE _HwxMerxGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_SFP_TYPE _HwxMerxGetSfpType(HWX_ADAPTER_HANDLE Handle);
// Type 0 without a module; 1 for a NULL record, else 0.
HWX_STATUS _HwxMerxGetSupportedPhysicalLayerType(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_PHYSICAL_LAYER_TYPE* Type);
HWX_STATUS _HwxMerxGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
// Stores and applies new settings (or the stored ones when Settings is
// NULL) and fills State when given. Settings asking for speeds outside the
// capabilities answer 1 and leave the stored settings as they were.
HWX_STATUS _HwxMerxResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State);
BOOLEAN _HwxMerxHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
// T311: 8 modes, T312: 15 (the caller gives room for 15); HWX_STATUS_FEATURE_NOT_SUPPORTED with
// count 0 on other generations.
HWX_STATUS _HwxMerxGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                        UINT32* Count);
HWX_STATUS _HwxMerxSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode);
HWX_LINK_MODE _HwxMerxGetLinkMode(HWX_ADAPTER_HANDLE Handle);
// The pause time of the current transmit queue.
HWX_STATUS _HwxMerxGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
HWX_STATUS _HwxMerxSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);
// Starts the hardware and, for a port opened for transmit and receive, its
// rings and defaults; 0 at once when the port runs.
HWX_STATUS _HwxMerxStartAdapter(HWX_ADAPTER_HANDLE Handle);
