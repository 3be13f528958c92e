/*
 * Registration and lookup share one linear search over the table's used entries, so registering a
 * mode again leaves its first name in place, and an unregistered mode looks up as null.
 */
#include "linkmodes_i.h"

#include <algorithm>
#include <cstring>

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"

std::array<HWX_LINK_MODE_ENTRY, HWX_LINK_MODE_COUNT> Global_LinkModeStruct{};

namespace {

// The entries in use: they come before every free entry.
auto InUse() {
  // With no free entry this is the table's end, which registration takes as full.
  const auto end = std::find_if(Global_LinkModeStruct.begin(), Global_LinkModeStruct.end(),
                                [](const HWX_LINK_MODE_ENTRY& entry) { return !entry.InUse; });
  return std::pair{Global_LinkModeStruct.begin(), end};
}

HWX_LINK_MODE_ENTRY* Find(HWX_LINK_MODE mode) {
  const auto [begin, end] = InUse();
  const auto entry = std::find_if(
      begin, end, [mode](const HWX_LINK_MODE_ENTRY& used) { return used.Mode == mode; });
  return entry == end ? nullptr : &*entry;
}

}  // namespace

HWX_LINK_MODE _HwxMakeLinkMode(HWX_LINK_MODE Mode, const CHAR* Name) {
  if (Find(Mode) != nullptr) return Mode;
  const auto free = InUse().second;
  if (free == Global_LinkModeStruct.end()) return Mode;
  free->InUse = TRUE;
  free->Mode = Mode;
  // Without a name, the entry keeps the zeroed Name of its static initialization, so lookup
  // answers an empty string.
  if (Name != nullptr) HwxStringCopySafe(free->Name, sizeof free->Name, Name, strlen(Name) + 1);
  return Mode;
}

const CHAR* HwxGetLinkModeString(HWX_LINK_MODE Mode) {
  const HWX_LINK_MODE_ENTRY* entry = Find(Mode);
  return entry == nullptr ? nullptr : entry->Name;
}
