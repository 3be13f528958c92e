// The size of the 1G family's hardware-statistics block.
#pragma once

#include "diax/diaxtypes.h"

// The size of the family's hardware-statistics block: the shared code's 84
// counters.
constexpr UINT32 DIAX_TAVI_HW_STATS_SIZE = 672;
