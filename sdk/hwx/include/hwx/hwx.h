// The adapter access library's public API.
#pragma once

#include "hwx/hwxids.h"
#include "hwx/hwxtypes.h"
