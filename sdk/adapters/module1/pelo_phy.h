// The 10/100 family's PHY access through the MDI control register, and the
// PHY identifier.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module1/pelo_phy_id.h"

// Runs one MDI operation (opcode PELO_MDI_READ or PELO_MDI_WRITE) and polls
// up to 100 times, 20 us apart, for the ready bit: the low 16 bits of the
// last value read (a timeout is traced, not reported).
UINT16 _HwxPeloMdioCtrl(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress, UINT32 Opcode,
                        UINT32 Register, UINT16 Data);
// A register of the adapter's PHY: 1 for an invalid handle (or a NULL
// output), else 0.
HWX_STATUS _HwxPeloReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value);
HWX_STATUS _HwxPeloWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Data);

// Link settings and state. Settings: a copy of the adapter's (0xC86A2001
// for an invalid handle, 1 for a NULL output). State: link, speed/duplex
// (resolved while auto-negotiating, else the forced value), media and
// loopback mode; 0xC86A2008 with the fields filled while a MAC, PHY or
// external loopback is current.
HWX_STATUS _HwxPeloGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPeloGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
// Every field "unknown": no link, no media, 0xFFFF values.
void _HwxPeloInitializeLinkState(HWX_LINK_STATE* State);
// TRUE once after the link changed (the indication is cleared).
BOOLEAN _HwxPeloHasLinkChanged(HWX_ADAPTER_HANDLE Handle);

// The set-up's steps. Forced speed/duplex: 1 for a value other than the
// four 10/100 ones (auto-negotiation and loopback are off all the same).
// Advertisement: 1 for NULL settings. Flow control (the adapter's
// setting): 0 for none, else 1 with the pause bit advertised.
HWX_STATUS _HwxPeloForceSpeedDuplex(HWX_ADAPTER_HANDLE Handle, const HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPeloSetAutoNegSpeedDuplex(HWX_ADAPTER_HANDLE Handle,
                                         const HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPeloSetAutoNegFlowControl(HWX_ADAPTER_HANDLE Handle);
// Up to 55 polls, 100 ms apart, for auto-negotiation complete (0 or
// 0xC86A2008) or for the link (0, a failed read's status, or 0xC86A2008).
HWX_STATUS _HwxPeloWaitForAutoNegToComplete(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloWaitForLink(HWX_ADAPTER_HANDLE Handle);
// Copper: forced, or advertised with auto-negotiation restarted when flow
// control is none; always 0. Fiber: 100 full forced in the settings, the
// other MDIO addresses isolated, fiber mode, and a link that is missing
// recovered; 1 for an invalid handle.
HWX_STATUS _HwxPeloSetupCopperLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxPeloSetupFiberLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
void _HwxPelo100mbitFiberSetup(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloCheckForMissingLink(HWX_ADAPTER_HANDLE Handle);
// The fiber or copper set-up by the media (the adapter's settings for NULL):
// its status, 0xC86A2001 for an invalid handle.
HWX_STATUS _HwxPeloSetupLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
// Makes the settings' loopback mode current (MAC, PHY, external or none) in
// the PHY and the adapter's configure bytes (sent by the caller): 0, the
// status of a PHY write, or for external loopback the wait for link; 0 for
// an invalid handle, 1 for NULL settings.
HWX_STATUS _HwxPeloSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, const HWX_LINK_SETTINGS* Settings);
// Starts the adapter if needed, takes the settings (when given), sets up the
// link or the loopback, sends the configure block and reads the state: the
// configure status when the link is established, else 0xC86A2008.
HWX_STATUS _HwxPeloResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                             HWX_LINK_STATE* State);
// The LED on or off: 0, 0xC86A2001 for an invalid handle.
HWX_STATUS _HwxPeloToggleAdapterLed(HWX_ADAPTER_HANDLE Handle, BOOLEAN On);

// Fiber for the one fiber adapter, copper otherwise; its PHY address (0 for
// fiber, 1 for copper) and its speeds (100 full, or 10/100 half and full).
HWX_MEDIA_TYPE _HwxPeloGetMediaType(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxPeloGetPhyAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle, HWX_SPEED_DUPLEX* Capabilities);
