// Internals of the Linux OS layer's memory services.
#pragma once

#include "hwx/hwxtypes.h"

// TRUE when physical memory can be mapped through the kernel driver's node
// (/dev/hwx) instead of /dev/mem.
BOOLEAN _HwxOsSpecIsMappingByJxDriverPossible();
