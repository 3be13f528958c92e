// The IEEE PHY conformance and serial-link test modes: a run holds the PHY in
// a test state until the caller's stop flag is 1.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The node's serial-link lanes: four flags out, or a request of one byte per
// lane.
HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes);
HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE* node, UINT32 request);
// A serial-link test mode with two pattern values.
HWX_STATUS IeeeHssRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1, UINT32 value2,
                          DIAX_STOP_FLAG* stopFlag);
// An IEEE PHY conformance test mode.
HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag);
