// The IEEE PHY conformance and serial-link test modes: a run holds the PHY in
// a test state until the caller's stop flag is 1. Also the serial link's
// signal quality and lanes on the 10G family, and the logarithms the signal
// quality needs (no mathematics library).
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// The node's serial-link lanes: four flags out (lane k enabled), or a
// request of one byte per lane (byte k non-zero: enable lane k). Both answer
// 0xC86A0003 outside the 10G family.
HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes);
HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE* node, UINT32 request);
// A serial-link test mode with two pattern values.
HWX_STATUS IeeeHssRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1, UINT32 value2,
                          DIAX_STOP_FLAG* stopFlag);
// An IEEE PHY conformance test mode.
HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag);

// The serial link's signal-to-noise ratio in dB, written to *ratio only on
// success: 0xC86A2008 without an established serial link, 0xC86A2006 when
// the analog front end measures a zero error or b. Costs a 4 s measurement.
HWX_STATUS _IeeeHssGetSnr(DIAX_ADAPTER_NODE* node, double* ratio);
// The analog front end's 14-bit mean-square error, after a 4 s measurement.
// A failed register access does not stop it; a failed read counts as 0.
void _IeeeHssGetMse(DIAX_ADAPTER_NODE* node, UINT32* error);

// The natural logarithm; -1e308 for x <= 0.
double _IeeeLog(double x);
// The natural logarithm by numerical integration of 1/t from 1 to x, exact
// enough for x near 1; -1e37 for x <= 0.
double _IeeeLogNumerical(double x);
// The decimal logarithm; -1e308 for x <= 0.
double _IeeeLog10(double x);
