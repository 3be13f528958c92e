// The 10/100 family's device table looked up by device ID, and the MAC type
// it gives a PCI identity.
#include "module1/pelo_devices.h"

#include "hwx/hwxmactypes.h"

BOOLEAN _HwxPeloLookupDeviceIdInfo(UINT16 DeviceId, PELO_JSH_LOOKUP_TABLE_ENTRY* Entry) {
  for (const PELO_JSH_LOOKUP_TABLE_ENTRY& row : Global_PeloJshLookupTable) {
    if (row.DeviceId != DeviceId) continue;
    if (Entry != nullptr) *Entry = row;
    return TRUE;
  }
  return FALSE;
}

HWX_MAC_TYPE _HwxPeloPciMacType(UINT16 DeviceId, UINT8 Revision) {
  PELO_JSH_LOOKUP_TABLE_ENTRY row{};
  const bool chipset = _HwxPeloLookupDeviceIdInfo(DeviceId, &row) && row.JshVersion != 0;
  return chipset ? HWX_MAC_TYPE_PELO_CHIPSET : HWX_MAC_TYPE_PELO_BASE | Revision;
}
