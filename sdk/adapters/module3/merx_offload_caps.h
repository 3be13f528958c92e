// The 10G family's offload capabilities and defaults, and the small offload
// switches beside the data path: the CTS and SIA tag headers, the CM tag,
// double VLAN tagging, the VXLAN UDP port, the DCB arbiters of the two
// generations, the RSC capability and the packet context of the transmit
// path.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The offloads the port's generation supports, into OffloadInfo; 0.
HWX_STATUS _HwxMerxInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// Default parameters of the supported offloads: TSO, MACsec, IPsec, the
// tuple filters and time sync, in that order.
void _HwxMerxInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle);
// Whether the port supports receive-side coalescing.
BOOLEAN _HwxMerxIsRscCapable(HWX_ADAPTER_HANDLE Handle);

// Double VLAN tagging on or off; 0.
HWX_STATUS _HwxMerxEnableDoubleVlanTag(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The VXLAN destination UDP port (T315 and its variants): the write's status.
HWX_STATUS _HwxT315ConfigureVxlanUdpPort(HWX_ADAPTER_HANDLE Handle, UINT16 Port);

// The SIA header's two words, each written only when it changes; 0.
HWX_STATUS _HwxMerxUpdateSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, UINT32 LowRegVal,
                                       UINT32 HighRegVal);
// The words of the header that Offload names alone (CTS layer 2, CTS layer
// 3 or SIA) and where its skip count (and for SIA its GRE and nibble flags)
// stand; any other Offload reads both words as 0. NULL outputs are skipped,
// offsets the header lacks are left as they are; 0.
HWX_STATUS _HwxMerxGetCtsSiaHeaderInfo(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Offload,
                                       UINT32* LowRegValue, UINT32* HighRegValue,
                                       UINT32* SkipOffset, UINT32* GreOffset, UINT32* NibbleOffset);
// Every tag header off, then (Enable TRUE) the first header that Offload
// holds, of CTS layer 2, CTS layer 3 and SIA, on with fields drawn from the
// C library's rand; 0.
HWX_STATUS _HwxMerxEnableCtsSiaHeader(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Offload,
                                      BOOLEAN Enable);
// The CM tag on or off; 0, or HWX_STATUS_FEATURE_NOT_SUPPORTED when enabling on T311.
HWX_STATUS _HwxMerxSetupCmTagOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// DCB with eight user priorities (*NumberOfUserPriorities = 8 either way):
// eight packet buffers each way and a transmit and a receive queue per
// priority selected; the status of the last receive-queue selection.
// Disabling returns to single packet buffers and queues 0; 0.
HWX_STATUS _HwxMerxT311SetHwDcbArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                    UINT32* NumberOfUserPriorities);
HWX_STATUS _HwxMerxT312SetHwDcbArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                    UINT32* NumberOfUserPriorities);

// Stores the caller's packet context; its UpdatedContext becomes TRUE when
// anything but the packet type, the payload length and the flag itself
// changed; 0.
HWX_STATUS _HwxMerxUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                           HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
