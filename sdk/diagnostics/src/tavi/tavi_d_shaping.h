// The T126's traffic-shaping and DMA-coalescing tests (slots 100 and 101).
#pragma once

#include "diax/diaxtypes.h"

// Slot 100: the DMA-coalescing test.
HWX_STATUS _DiaxT126TestDmac(DIAX_ADAPTER_NODE* node);
// Slot 101: the credit-based shaping test of the test id (51 to 54).
HWX_STATUS _DiaxT126QavTestsEngine(DIAX_ADAPTER_NODE* node, UINT32 testId, void* value,
                                   DIAX_STOP_FLAG* stopFlag);
