// The 1G family's manageability and Tripgate filter tests (slots 43, 44, 45
// and 48).
#pragma once

#include "diax/diaxtypes.h"

// The reason codes that _DiaxTaviGetMrxStatus reports besides the engine's
// own self-test result.
constexpr UINT32 DIAX_MRX_ADAPTER_NOT_MRX = 1;            // no manageability engine
constexpr UINT32 DIAX_MRX_WRONG_NVM_TYPE = 2;             // NVM not in the on-board flash
constexpr UINT32 DIAX_MRX_DISABLED = 3;                   // the engine is switched off
constexpr UINT32 DIAX_MRX_FW_CLOCK_ERROR = 5;             // the firmware counter stands
constexpr UINT32 DIAX_MRX_FW_RESET_LOOP = 6;              // the firmware keeps restarting
constexpr UINT32 DIAX_MRX_LAN_CONNECTIVITY_ERROR = 8;     // LAN path not configured
constexpr UINT32 DIAX_MRX_PACKET_TYPE_FILTERS_ERROR = 9;  // packet-type filters not configured

// The states of _DiaxTaviGetMrxStatus.
constexpr UINT32 DIAX_MRX_STATE_NOT_IMPLEMENTED = 0;
constexpr UINT32 DIAX_MRX_STATE_PASSED = 1;
constexpr UINT32 DIAX_MRX_STATE_FAILED = 2;

// The engine's self-test result that passes.
constexpr UINT32 DIAX_MRX_BIST_PASSED = 0x119;

// Slot 43: a no-op command through the manageability host interface;
// HWX_STATUS_NOT_IMPLEMENTED for a NULL node, 0 while the interface is
// disabled.
HWX_STATUS _DiaxTaviTestFirmwareInterface(DIAX_ADAPTER_NODE* node);
// Slot 44: the manageability engine's test: its capability bit, the host
// interface and the engine's self-test.
HWX_STATUS _DiaxTaviTestMrx(DIAX_ADAPTER_NODE* node);
// Slot 45: that test's outcome as a state, a reason code and the firmware's
// error codes, probing the firmware further when the test failed.
HWX_STATUS _DiaxTaviGetMrxStatus(DIAX_ADAPTER_NODE* node, UINT32* state, UINT32* code,
                                 UINT32* firmwareCodes);
// Starts the engine's self-test and waits up to four seconds for its
// result, which goes into *result only when one arrives; 0, or the failure
// of the command.
HWX_STATUS _DiaxTaviRunMrxSelfTest(DIAX_ADAPTER_NODE* node, UINT32* result);
// The firmware's error codes (FWSM bits 24:19) into *codes; 0.
HWX_STATUS _DiaxTaviGetMrxFirmwareCodes(DIAX_ADAPTER_NODE* node, UINT32* codes);
// Slot 48: the Tripgate filter's traffic test in PHY loopback (the value is
// not used).
HWX_STATUS _DiaxT121TestTripgateFilter(DIAX_ADAPTER_NODE* node, void* value);
// Whether the device's parts carry the manageability engine that the
// manageability tests need.
BOOLEAN _DiaxTaviIsDeviceIdMrxCapable(UINT16 deviceId);
