// The 40G adapter's link operations: media type, physical layers, the
// current and supported link modes, link capabilities, forcing a link mode,
// link-change detection, link state (from firmware or from the MAC's link
// status register), the stored link settings, the 25G external PHY's
// autonegotiation advertisement and the link reset.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"

// HWX_MEDIA_TYPE_NONE while the tools queue is held elsewhere or when
// firmware does not answer; a critical admin-queue error resets the queue
// once.
HWX_MEDIA_TYPE _HwxDalvGetMediaType(HWX_ADAPTER_HANDLE Handle);
// The first chip's FPGA boards: HWX_STATUS_NOT_IMPLEMENTED and 0.
HWX_STATUS _HwxDalvGetSupportedPhyLayerType(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PHYSICAL_LAYER_TYPE* PhyLayer);
// Mode 0 "Unknown" when the link status cannot be read or names no mode.
HWX_LINK_MODE _HwxDalvGetLinkMode(HWX_ADAPTER_HANDLE Handle);
// At most 24 modes, in the family table's order.
HWX_STATUS _HwxDalvGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* LinkModes,
                                        UINT32* Count);
HWX_STATUS _HwxDalvGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* SpeedDuplex);
// With the partitioning feature enabled: HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE,
// nothing sent.
HWX_STATUS _HwxDalvSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE LinkMode);
// Drains the receive queue's events: TRUE when one of them was a link event.
BOOLEAN _HwxDalvHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* LinkState);
// From register 0x1E2420; Size is left as it was. Always 0.
HWX_STATUS _HwxDalvGetLinkStateFromRegisters(HWX_ADAPTER_HANDLE Handle,
                                             HWX_LINK_STATE* LinkState);
// The adapter's stored settings; 1 for a NULL record.
HWX_STATUS _HwxDalvGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* LinkSettings);
// Only the 25G external PHY boards advertise; the others answer DEFAULT and
// set nothing.
HWX_STATUS _HwxDalvGetAutoNegAdvertisedMode(HWX_ADAPTER_HANDLE Handle, HWX_AUTONEG_MODE* Mode);
HWX_STATUS _HwxDalvSetAutoNegAdvertisedMode(HWX_ADAPTER_HANDLE Handle, HWX_AUTONEG_MODE Mode);
// Programs speed, autonegotiation and flow control (Settings NULL: the
// stored ones) and fills State when given.
HWX_STATUS _HwxDalvResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State);
