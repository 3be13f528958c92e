// Coexistence with the OS network driver that owns a device (the "base
// driver"): which driver and interface a device has, binding and unbinding
// the driver through sysfs, taking its interface down and up, its version,
// and the NVM channel that passes EEPROM and flash requests through the
// driver with the ethtool EEPROM requests on a datagram socket.
//
// Names of drivers and interfaces come from the file system. They are never
// handed to a shell: the binding is changed by writing the device's name to
// the driver's sysfs files, interfaces go up and down through the
// interface-flag requests, and driver names that are not plain names (with
// "/" or "..") are refused.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxbasedriver.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// The NVM channel.

// The transaction kind a request asks for.
enum HWX_IOCTL_ACCESS_TYPE : UINT32 {
  HWX_IOCTL_START_TRANSACTION = 0,
  HWX_IOCTL_CONTINUE_TRANSACTION = 1,
  HWX_IOCTL_STOP_TRANSACTION = 2,
  HWX_IOCTL_SINGLE_TRANSACTION = 3,
  HWX_IOCTL_UPDATE_CHECKSUM = 4,
  HWX_IOCTL_ERASE_MODULE = 5,
  HWX_IOCTL_EXECUTE_COMMAND = 6,
  HWX_IOCTL_INVALID_TRANSACTION = 7,
};

// Whether a read and a write transaction are under way. Program-wide (not
// per adapter), both FALSE at program start.
extern BOOLEAN Global_BaseDriverReadStarted;
extern BOOLEAN Global_BaseDriverWriteStarted;

// The transaction flags of the magic word for an access type in a direction
// whose state is *started, and the direction's new state. FALSE (nothing
// changed) when the access type is refused in that state.
BOOLEAN _HwxOsIoctlAccessTypeTranslation(HWX_IOCTL_ACCESS_TYPE accessType, BOOLEAN* started,
                                         UINT32* flags);
// The status of a failed driver request by its errno; EFAULT gives
// defaultStatus.
HWX_STATUS _HwxOsSpecIoctlResultToHwxErrorCode(int error, HWX_STATUS defaultStatus);

// Requests on the adapter's socket for its interface; each answers 0 or the
// failure. HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle;
// HWX_STATUS_INVALID_DRIVER_HANDLE without a socket; 1 when the access type is refused in the
// direction's state.
HWX_STATUS _HwxBaseDriverReadFlashEx(HWX_ADAPTER_HANDLE handle, HWX_IOCTL_ACCESS_TYPE accessType,
                                     UINT8 module, UINT32 offset, void* buffer, UINT32 length);
HWX_STATUS _HwxBaseDriverReadFlash(HWX_ADAPTER_HANDLE handle, UINT8 module, UINT32 offset,
                                   void* buffer, UINT32 length);
HWX_STATUS _HwxBaseDriverReadEeprom16(HWX_ADAPTER_HANDLE handle, UINT32 wordIndex, UINT16* word);
HWX_STATUS _HwxBaseDriverReceiveWriteback(HWX_ADAPTER_HANDLE handle, void* buffer, UINT32 length);
// data may be NULL: the record then carries no data.
HWX_STATUS _HwxBaseDriverWriteFlash(HWX_ADAPTER_HANDLE handle, HWX_IOCTL_ACCESS_TYPE accessType,
                                    UINT8 module, UINT32 offset, const void* data, UINT32 length);
// A NULL word sends a length of 1 and no data.
HWX_STATUS _HwxBaseDriverWriteEeprom16(HWX_ADAPTER_HANDLE handle, HWX_IOCTL_ACCESS_TYPE accessType,
                                       UINT32 wordIndex, const UINT16* word);
HWX_STATUS _HwxBaseDriverEraseFlashModule(HWX_ADAPTER_HANDLE handle, UINT8 module, UINT16 size);
HWX_STATUS _HwxBaseDriverSendCommand(HWX_ADAPTER_HANDLE handle, const void* command, UINT32 size);

// ---------------------------------------------------------------------------
// Driver and interface of a device.

// The name of the OS driver bound to the device. 1 for a NULL name or a size
// of 0; HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE when the drivers cannot be listed;
// HWX_STATUS_UNKNOWN_BASE_DRIVER when no driver owns the device; HWX_STATUS_NOT_ENOUGH_SPACE (name
// cut) when it does not fit.
HWX_STATUS _HwxOsSpecFindBaseDriverName(const HWX_DEVICE_LOCATION* location, CHAR* name,
                                        UINT32 size);
BOOLEAN _HwxIsBaseDriverAvailable(const HWX_DEVICE_LOCATION* location);

// The network interface of the device into name (16 characters): from the
// driver's sysfs entry for the device (when driverName is given), else from
// the interface that reports the device's bus information, else by trying
// eth0 to eth127. 1 for a NULL name; the guess's failure otherwise.
HWX_STATUS _HwxOsSpecFindInterfaceName(const HWX_DEVICE_LOCATION* location, const CHAR* driverName,
                                       CHAR* name);
// The first two ways; the name is cleared and HWX_STATUS_INTERFACE_NAME_NOT_FOUND answered when
// neither finds it.
HWX_STATUS _HwxOsSpecFindInterfaceNameFromSysFs(const HWX_DEVICE_LOCATION* location,
                                                const CHAR* driverName, CHAR* name);
// Tries eth0 to eth127. HWX_STATUS_STATUS_NOT_SET for a NULL name; the name cleared and
// HWX_STATUS_UNKNOWN_BASE_DRIVER when none of them is the device's.
HWX_STATUS _HwxOsSpecGuessInterfaceName(const HWX_DEVICE_LOCATION* location, CHAR* name);
// The segment, bus, device and function that the interface's driver reports
// (the other bytes of *location are kept). 1 for an empty name; HWX_STATUS_DRIVER_CONNECTION_FAILED
// without a socket; HWX_STATUS_INVALID_PCI_SLOT when the driver does not answer or its bus
// information does not parse.
HWX_STATUS _HwxOsSpecGetDeviceLocationFromInterfaceName(const CHAR* interface,
                                                        HWX_DEVICE_LOCATION* location);

// The adapter's socket to the OS drivers (BaseDriverFileDescriptor).
// HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid adapter; HWX_STATUS_DRIVER_CONNECTION_FAILED
// when no socket opens.
HWX_STATUS _HwxConnectToBaseDriver(HWX_ADAPTER_STRUCTURE* adapter);
HWX_STATUS _HwxDisconnectFromBaseDriver(HWX_ADAPTER_STRUCTURE* adapter);

// ---------------------------------------------------------------------------
// Binding, interfaces and versions.

// TRUE when the driver module lists the device among its devices.
BOOLEAN _HwxIsBaseDriverBinded(const HWX_DEVICE_LOCATION* location, const CHAR* driverName);
// Binds or unbinds the driver through its sysfs bind or unbind file and
// waits until the binding changed: 20 checks, 500 ms apart. 0 also when
// there is nothing to do; 1 for a name that is empty or not a plain name;
// HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED (bind) or HWX_STATUS_BASE_DRIVER_CANNOT_BE_UNLOADED
// (unbind) when the binding did not change.
HWX_STATUS _HwxOsSpecBindBaseDriver(const HWX_DEVICE_LOCATION* location, const CHAR* driverName);
HWX_STATUS _HwxOsSpecUnbindBaseDriver(const HWX_DEVICE_LOCATION* location, const CHAR* driverName);

// Sets and clears the interface's up flag with the interface-flag requests.
// 1 for NULL; an interface that does not exist counts as done; otherwise
// HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED (up) or HWX_STATUS_BASE_DRIVER_CANNOT_BE_UNLOADED (down)
// on failure.
HWX_STATUS _HwxOsSpecUpBaseDriver(const CHAR* interface);
HWX_STATUS _HwxOsSpecDownBaseDriver(const CHAR* interface);
// Up, down, up: the status of the last step taken (a failure ends it).
HWX_STATUS _HwxOsSpecReloadBaseDriver(const CHAR* interface);

// Stops the adapter's OS driver: unbinds it when it is bound, otherwise
// takes its interface down. HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid or unattached adapter.
HWX_STATUS _HwxStopBaseDriver(HWX_ADAPTER_STRUCTURE* adapter);
// Binds it again (reloading the interface when binding does not help): 0
// when the driver ends bound, else the last step's status.
HWX_STATUS _HwxStartBaseDriver(HWX_ADAPTER_STRUCTURE* adapter);
// TRUE when the adapter's interface is not up.
BOOLEAN _HwxIsBaseDriverStopped(HWX_ADAPTER_STRUCTURE* adapter);

// The driver module's version: /sys/module/<name>/version while it is
// loaded, otherwise what modinfo reports. 1 for a missing argument or a name
// that is not a plain name; HWX_STATUS_BASE_DRIVER_NOT_FOUND when modinfo fails;
// HWX_STATUS_IOCTL_FAILED when there is no version; HWX_STATUS_NOT_ENOUGH_SPACE (version cut) when
// it does not fit.
HWX_STATUS _HwxOsSpecGetBaseDriverVersionViaCommand(const CHAR* driverName, CHAR* version,
                                                    UINT32 size);
