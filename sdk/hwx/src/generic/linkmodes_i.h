// The library's table of link-mode names. Link modes are numbers that each
// family defines; a family registers a mode's printable name where it first
// answers the mode, and HwxGetLinkModeString (hwx/hwxdeviceapi.h) finds it.
#pragma once

#include <array>

#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_LINK_MODE_NAME_SIZE = 128;  // characters, terminator included
constexpr UINT32 HWX_LINK_MODE_COUNT = 128;

struct HWX_LINK_MODE_ENTRY {
  BOOLEAN InUse;
  HWX_LINK_MODE Mode;
  CHAR Name[HWX_LINK_MODE_NAME_SIZE];
};

// Process-wide and unlocked; entries are taken in order from the first free
// one and never given back, so the entries in use come first.
extern std::array<HWX_LINK_MODE_ENTRY, HWX_LINK_MODE_COUNT> Global_LinkModeStruct;

// Registers Name for Mode unless Mode has a name already; a full table
// registers nothing. Name is cut to 127 characters; a NULL Name registers
// an empty one. Answers Mode, so that a family can name a mode where it
// answers it.
HWX_LINK_MODE _HwxMakeLinkMode(HWX_LINK_MODE Mode, const CHAR* Name);
