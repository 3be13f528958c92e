// The adapter's private part: allocated zero-filled together with the
// adapter record and reached through its Private pointer.
#pragma once

#include "hwx/hwxfunctions.h"

struct HWX_ADAPTER_PRIVATE_STRUCTURE {
  HWX_NDI_PRIVATE_FUNCTION_TABLE NdiFunctions;
};
