// The 1G family's cable tests of the other PHY generations (slots 42 and
// 80): each PHY's own built-in cable test.
#pragma once

#include "diax/diaxtypes.h"

// Slot 42, by PHY.
HWX_STATUS _DiaxTaviM88GetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                       DIAX_CABLE_RESULT* result);
HWX_STATUS _DiaxTavi88EC022GetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                           DIAX_CABLE_RESULT* result);
HWX_STATUS _DiaxKestrGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                     DIAX_CABLE_RESULT* result);
HWX_STATUS _DiaxXjAthGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                     DIAX_CABLE_RESULT* result);
HWX_STATUS _DiaxXjLsiGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                     DIAX_CABLE_RESULT* result);
// Slot 80: the TDR test over the node's cable-quality body, and the T101's.
HWX_STATUS _DiaxTaviTdrTest(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxT101TdrTest(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag);

// The PHYs' own checks. The M88-format ones answer TRUE when the test
// finished and no pair word shows a fault; the 88EC022 and Kestr ones
// whether the test finished (good: no fault); the Atheros and LSI ones
// whether the results are valid, with each pair's kind and metres.
BOOLEAN _DiaxT101PerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4]);
BOOLEAN _DiaxT126PerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4]);
BOOLEAN _DiaxI88EC022PerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4], BOOLEAN* good);
BOOLEAN _DiaxKestrPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4], BOOLEAN* good);
BOOLEAN _DiaxXjAthPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 kinds[4], UINT32 distances[4],
                                  BOOLEAN* good);
BOOLEAN _DiaxXjLsiPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 kinds[4], UINT32 distances[4],
                                  BOOLEAN* good);
BOOLEAN _DiaxZobrLsiPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 kinds[4], UINT32 distances[4],
                                    BOOLEAN* good);
