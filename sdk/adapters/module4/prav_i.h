// The module-4 family's adapter core: initialisation, the dispatch filler,
// the life cycle with its two MAC scripts and the hardware reset, register
// access and the link part (state, change, loopback, defaults, link reset);
// it includes the queue objects that start builds.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module4/prav_queues.h"
#include "module4/prav_type.h"

// The family test: 0x40001 for the family's vendor with one of its device
// IDs, else 0.
HWX_MAC_TYPE _HwxPravGetMacTypeFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);

HWX_STATUS _HwxPravInitializeAdapter(HWX_DEVICE_LOCATION Location, const HWX_DEVICE* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
HWX_STATUS _HwxPravInitializeAdapter(HWX_DEVICE_LOCATION Location, void* Device,
                                     HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
void _HwxPravInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
HWX_STATUS _HwxPravReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravResetAdapter(HWX_ADAPTER_HANDLE Handle);
void _HwxPravResetHw(HWX_ADAPTER_HANDLE Handle);
void _HwxPravMacInitScript(HWX_ADAPTER_HANDLE Handle);
void _HwxPravMacInitScriptPreQueueCreation(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxPravReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value);
HWX_STATUS _HwxPravWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value);
HWX_STATUS _HwxPravReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                            UINT32* Value);
HWX_STATUS _HwxPravWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register,
                                             UINT32 Value);
void* _HwxPravGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical);
HWX_DEVICE_FAMILY _HwxPravGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
HWX_MEDIA_TYPE _HwxPravGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);

UINT32 _HwxPravCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravConfirmTransmit(HWX_ADAPTER_HANDLE Handle);
void* _HwxPravGetMsixAddress(HWX_ADAPTER_HANDLE Handle);

// The link part.
HWX_STATUS _HwxPravGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
BOOLEAN _HwxPravHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
void _HwxPravSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPravResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State);
BOOLEAN _HwxPravSetLoopbackMode(HWX_ADAPTER_STRUCTURE* Adapter, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPravGetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE* Mode);
