// The averaged copper TDR of the family's own copper PHYs (slot 42).
#pragma once

#include "diax/diaxtypes.h"

// Slot 42 on the phq_2 and phq_3 PHYs: each pair measured by reflectometry.
HWX_STATUS _DiaxTaviCumbroGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                          DIAX_CABLE_RESULT* result);
