// The 40G adapter layer's external PHYs: where they answer on MDIO.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// The MDIO address of PHY device DeviceNumber (0-3) on MDIO port
// PortNumber (0-3); 1 when either is above 3. Not built yet beyond that
// check: HWX_STATUS_NOT_IMPLEMENTED, *PhyAddress untouched.
HWX_STATUS _HwxDalvGetExternalPhyAddress(UINT8 PortNumber, UINT8 DeviceNumber, UINT32* PhyAddress);

// ---------------------------------------------------------------------------
// PHY debug mode, PHY flash ownership and the external copper PHY's flash.

// Takes PHY link management away from the firmware (EnableSingle: this
// port; EnableAll as well: every port) or gives it back (both FALSE),
// through the tools queue. The tools queue's refusal is returned; a refused
// command answers HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED.
HWX_STATUS _HwxDalvSetPhyDebugMode(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableSingle,
                                   BOOLEAN EnableAll);

// PHY flash ownership: the NVM write ownership plus PHY debug mode on every
// port; PhyInfo.FlashInfo.FlashAcquired follows it. A debug-mode failure
// during the acquire gives the NVM ownership back.
HWX_STATUS _HwxDalvAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
// The same around the copper PHY's own hand-over of its flash: taken after
// the ownership (a failure leaves the ownership held), given back before it
// (a failure is only traced).
HWX_STATUS _HwxDalvAqantiaAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvAqantiaReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// Finds which of the port's four PHY devices carries the flash, the current
// one first, and keeps its address in PhyInfo.PhyAddress; the current PHY
// address is left as it was.
HWX_STATUS _HwxDalvDetectPhyFlash(HWX_ADAPTER_HANDLE Handle);
// The flash's operations at PhyInfo.PhyAddress, the current PHY address
// restored afterwards.
HWX_STATUS _HwxDalvReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS _HwxDalvWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
HWX_STATUS _HwxDalvErasePhyFlash(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageLength,
                                     HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxDalvWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                      UINT32 ImageLength, BOOLEAN IsEraseRequired,
                                      HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The copper PHY's reset with the firmware's link management off around it;
// the reset's status.
HWX_STATUS _HwxAquantiaDalvResetPhy(HWX_ADAPTER_HANDLE Handle);
