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
