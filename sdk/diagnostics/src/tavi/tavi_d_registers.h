// The 1G family's register tests: the MAC register test of slot 22 in its two
// forms, and the PHY register test that both end with on copper ports.
#pragma once

#include "diax/diaxtypes.h"

// Walking patterns over the generation's register runs (MAC types below 60).
HWX_STATUS _DiaxTaviTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// A device reset and a check of the values registers hold after it (MAC types
// 60 and above).
HWX_STATUS _DiaxT121TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag);
// Resets the PHY and checks and exercises its advertisement register.
HWX_STATUS _DiaxTaviTestPhyRegisters(DIAX_ADAPTER_NODE* node);
