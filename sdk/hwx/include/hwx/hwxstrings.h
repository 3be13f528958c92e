// Branding strings: the names users see for devices, looked up by PCI
// identity in the family modules' tables or, for a device that no module
// supports, in the library's generic table.
//
// Every call copies the name into the caller's buffer (*length characters):
// the buffer is cleared and receives the name followed by its terminator.
// *length becomes the name's length without the terminator, so a buffer
// needs at least one character more. A shorter buffer receives as much of
// the name as fits before a terminator in its last character (nothing when
// its size is 0), and the call answers 0xC86A0002 ("Not enough space").
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// One row of a branding table. A row names the devices whose vendor and
// device IDs equal its own and whose subsystem IDs and revision equal its
// own or meet its wildcard. The last row of a table is its default, named
// when no row matches.
struct ADAPTER_NAME_LOOKUP_TABLE_ENTRY {
  UINT16 Vendor;              // must match exactly
  UINT16 Device;              // must match exactly
  UINT16 SubVendor;           // HWX_ANY_SUBSYSTEM_ID matches any
  UINT16 SubDevice;           // HWX_ANY_SUBSYSTEM_ID matches any
  UINT8 Revision;             // HWX_ANY_REVISION_ID matches any
  UINT8 HeaderType;           // carried, not used by the lookup
  UINT8 ServerBitEeprom;      // carried, not used by the lookup
  const CHAR* AdapterName;    // NULL: the row names nothing, the default answers
  const CHAR* MacTypeString;  // carried, not used by the lookup
};
static_assert(sizeof(ADAPTER_NAME_LOOKUP_TABLE_ENTRY) == 32);

constexpr UINT16 HWX_ANY_SUBSYSTEM_ID = 0xFFFF;
constexpr UINT8 HWX_ANY_REVISION_ID = 0xFF;

// The name of the device at the location: the supporting module's answer, or
// else the generic table's. 1 for NULL arguments.
HWX_STATUS HwxGetDeviceBrandingString(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                      UINT32* length);
// The same for the scanned function whose configuration header pci holds;
// 1 for NULL arguments, HWX_STATUS_NOT_A_VALID_PCI_SLOT when no scanned function has its IDs.
HWX_STATUS HwxGetPciDeviceBrandingString(const PCI_DEVICE* pci, CHAR* buffer, UINT32* length);
// The name of a device known only by its PCI identity: the supporting
// module's answer, or else the generic table's. 1 for NULL arguments.
HWX_STATUS HwxGetDeviceBrandingStringFromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                    CHAR* buffer, UINT32* length);
// The name of the adapter's device; 1 when the handle is not an adapter's.
HWX_STATUS HwxGetAdapterBrandingString(HWX_ADAPTER_HANDLE handle, CHAR* buffer, UINT32* length);

// The name of the physical layers the adapter's port supports ("Unknown" when
// the family cannot say, "None" for a combination without a name), copied
// into buffer when one is given (cut to *length - 1 characters and
// terminated when it does not fit). *length becomes the name's length.
// 0, or 1 when length is NULL.
HWX_STATUS HwxGetPhyLayerTypeString(HWX_ADAPTER_HANDLE handle, CHAR* buffer, UINT32* length);
