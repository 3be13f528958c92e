// Recognition of the library's device records and locations, and the
// device-ID substitution table with its look-up by location.
#include <cstring>

#include "hwbus_i.h"
#include "hwx/hwxcodes.h"

// Records are told apart by their leading signature word, and substitutions are found by scanning
// this shared table, which HwxSubstituteDeviceId fills and HwxGetDeviceInformation consults
// through the look-up below.
HWX_SUBST_DEVICE_ENTRY Global_SubstDeviceTable[HWX_SUBST_DEVICE_ROWS] = {};

// ---------------------------------------------------------------------------
// Recognition.

BOOLEAN HwxIsDeviceAHwxDevice(const void* record) {
  if (record == nullptr) return FALSE;
  UINT32 signature = 0;
  // Copied bytewise because callers also pass locations and PCI headers here; four readable bytes
  // are enough, at any alignment.
  memcpy(&signature, record, sizeof signature);
  return signature == HWX_DEVICE_SIGNATURE;
}

BOOLEAN HwxIsDeviceLocationAHwxDeviceLocation(const HWX_DEVICE_LOCATION* location) {
  return location != nullptr && location->OsDeviceLocation.Signature == HWX_DEVICE_SIGNATURE;
}

BOOLEAN HwxDoDeviceLocationsMatch(const HWX_DEVICE_LOCATION* a, const HWX_DEVICE_LOCATION* b) {
  return a != nullptr && b != nullptr && a->Reserved == b->Reserved;
}

// ---------------------------------------------------------------------------
// Device-ID substitution.

HWX_STATUS HwxGetSubstitutedDeviceId(const HWX_DEVICE_LOCATION* location, UINT16* deviceId) {
  if (location == nullptr || deviceId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  for (const HWX_SUBST_DEVICE_ENTRY& row : Global_SubstDeviceTable) {
    // In the packed row Location sits at offset 2, so an aligned copy is compared instead of a
    // pointer into the row.
    const HWX_DEVICE_LOCATION rowLocation = row.Location;
    // Without the zero test, a cleared row would match a location whose Reserved is 0.
    if (row.DeviceId == 0 || !HwxDoDeviceLocationsMatch(&rowLocation, location)) continue;
    *deviceId = row.DeviceId;
    return HWX_STATUS_SUCCESS;
  }
  // Not found leaves *deviceId unwritten, and HwxGetDeviceInformation then keeps the IDs it has.
  return HWX_STATUS_NOT_A_VALID_PCI_SLOT;
}
