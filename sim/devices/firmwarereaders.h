// Machine-file readers of the settings that the admin-queue families'
// firmwares share.
#pragma once

#include <vector>

#include "../machinefileentry.h"
#include "hwxsim/firmwareparts.h"

namespace hwxsim::firmwarereaders {

// [{"id", "number", "logical_id", "phys_id", "major_rev", "minor_rev"}, ...]
inline std::vector<FirmwareCapability> ReadCapabilityRecords(const machinefile::Entry& entry) {
  // Order and duplicates are kept as given; MergedCapabilities settles records that share an id.
  std::vector<FirmwareCapability> records;
  for (const machinefile::Entry& item : entry.Items()) {
    item.ExpectObject({"id", "number", "logical_id", "phys_id", "major_rev", "minor_rev"});
    // The id has no default, while a record without the other fields gets revision 1.0 and zeros.
    // The last argument of each read is the largest value the field's type can hold, such as 0xFF
    // for a one-byte revision, which must match the cast around it.
    records.push_back(
        {.id = static_cast<uint16_t>(item.Field("id").Number(0xFFFF)),
         .majorRev = static_cast<uint8_t>(item.NumberOr("major_rev", 1, 0xFF)),
         .minorRev = static_cast<uint8_t>(item.NumberOr("minor_rev", 0, 0xFF)),
         .number = static_cast<uint32_t>(item.NumberOr("number", 0, UINT32_MAX)),
         .logicalId = static_cast<uint32_t>(item.NumberOr("logical_id", 0, UINT32_MAX)),
         .physId = static_cast<uint32_t>(item.NumberOr("phys_id", 0, UINT32_MAX))});
  }
  return records;
}

}  // namespace hwxsim::firmwarereaders
