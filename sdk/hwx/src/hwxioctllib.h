// The kernel support driver client: module management (installed, loaded,
// version, device node, connection) and the requests to the driver (/dev/hwx).
// Each request answers its preset value when no driver descriptor is open.
#pragma once

#include "hwx/hwxtypes.h"

void HwxDelayMicrosecondsIoctl(UINT32 microseconds);
// The new value (preset 0).
UINT32 HwxAtomicIncrement32Ioctl(UINT32* address);
UINT32 HwxAtomicDecrement32Ioctl(UINT32* address);
// The value read (preset 0).
UINT8 HwxReadPort8Ioctl(UINT16 port);
UINT16 HwxReadPort16Ioctl(UINT16 port);
UINT32 HwxReadPort32Ioctl(UINT16 port);
// The driver's result (preset FALSE).
BOOLEAN HwxWritePort8Ioctl(UINT16 port, UINT8 value);
BOOLEAN HwxWritePort16Ioctl(UINT16 port, UINT16 value);
BOOLEAN HwxWritePort32Ioctl(UINT16 port, UINT32 value);
// The run domain of the kernel (2: a guest under a hypervisor). 1 for a NULL
// domain; 0xC86A2017 without a driver.
HWX_STATUS HwxGetOsRunDomain(UINT32* domain);

// Module management.
// TRUE while the driver descriptor is open (above 0).
BOOLEAN HwxIsJxDriverConnected();
BOOLEAN HwxIsJxDriverLoaded();
// TRUE when the loaded driver reports version 1.2.
BOOLEAN _HwxIsJxDriverVersionCorrect();
HWX_STATUS _HwxLoadJxDriver();
HWX_STATUS _HwxUnloadJxDriver();
// Unloads (a failure is only logged) and loads again; the load's status.
HWX_STATUS _HwxReloadJxDriver();
HWX_STATUS _HwxMakeJxDriverNode();
HWX_STATUS _HwxConnectToJxDriver();
