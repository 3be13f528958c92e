// The branding lookup that every family module shares, and the library's
// generic table for devices that no module supports.
#pragma once

#include <array>
#include <span>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

// A branding table: its rows in lookup order, the default row last.
using HWX_BRANDING_TABLE = std::span<const ADAPTER_NAME_LOOKUP_TABLE_ENTRY>;

// The name of a device that no table row names.
constexpr CHAR HWX_UNKNOWN_DEVICE_NAME[] = "Unknown Device";

// Names the chipset functions of the maker's platforms; its default row
// names everything else "Unknown Device".
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, 6> Global_GenericAdapterLookupTable;

// The name of the first row (of a table of at least one row) that matches
// the identity; the default row's name when no row matches or the first
// matching row names nothing. NULL when that default row names nothing.
// *nameLength (when nameLength is not NULL) receives the length of a name
// returned.
const CHAR* _HwxLookupBrandingString(const HWX_ADAPTER_VENDOR_INFO* vendorInfo, UINT32* nameLength,
                                     HWX_BRANDING_TABLE table);
// Copies the name (NULL: an empty name) into the caller's buffer of
// *length characters as every branding call does: the buffer is cleared and
// receives the name and its terminator; *length becomes the name's length.
// A buffer without room for both receives as much of the name as fits before
// a terminator in its last character (nothing when its size is 0) and the
// answer is 0xC86A0002 ("Not enough space"). 1 for NULL buffer or length.
HWX_STATUS _HwxCopyBrandingString(const CHAR* name, CHAR* buffer, UINT32* length);
// The table's name for the identity, copied into the caller's buffer as
// every branding call copies it. 1 for NULL arguments or an empty table.
HWX_STATUS _HwxGetDeviceBrandingStringFromVendorInfoTable(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                          CHAR* buffer, UINT32* length,
                                                          HWX_BRANDING_TABLE table);
// The table's name for the device at the location, identified by its device
// record (a library location) or its configuration header; a device that
// cannot be read is named by the default row. 1 for NULL arguments or an
// empty table.
HWX_STATUS _HwxGetDeviceBrandingStringFromModuleTable(const HWX_DEVICE_LOCATION* location,
                                                      CHAR* buffer, UINT32* length,
                                                      HWX_BRANDING_TABLE table);
