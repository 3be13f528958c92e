// The 1G family's manageability and Tripgate filter tests (slots 43, 44, 45
// and 48).
#pragma once

#include "diax/diaxtypes.h"

// Slot 43: a no-op command through the manageability host interface.
HWX_STATUS _DiaxTaviTestFirmwareInterface(DIAX_ADAPTER_NODE* node);
// Slot 44: the manageability engine's test.
HWX_STATUS _DiaxTaviTestMrx(DIAX_ADAPTER_NODE* node);
// Slot 45: that test's outcome as a state, a reason code and the firmware's
// error codes.
HWX_STATUS _DiaxTaviGetMrxStatus(DIAX_ADAPTER_NODE* node, UINT32* state, UINT32* code,
                                 UINT32* firmwareCodes);
// Slot 48: the Tripgate filter's traffic test.
HWX_STATUS _DiaxT121TestTripgateFilter(DIAX_ADAPTER_NODE* node, void* value);
