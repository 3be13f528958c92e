// The 1G family's feature tests and the hooks of the generic feature tests
// (slots 10, 12, 13, 14, 57, 58 and 95).
#pragma once

#include "diax/diaxtypes.h"

// Slot 10: receives one frame and tells whether the hardware found its IPv4
// checksum good.
HWX_STATUS _DiaxTaviReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE* node,
                                                DIAX_TXRX_PARAMETERS* parameters,
                                                DIAX_STOP_FLAG* stopFlag, UINT8* checksumGood);
// Slot 12: the mailbox test between the node and one of its virtual
// functions.
HWX_STATUS _DiaxTaviTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE* virtualFunction,
                                   DIAX_STOP_FLAG* stopFlag);
// Slot 13: checks a received SCTP frame against its receive descriptor.
HWX_STATUS _DiaxTaviValidateSctpTxRxOffload(DIAX_ADAPTER_NODE* node, UINT64 descriptorLow,
                                            UINT64 descriptorHigh, UINT32 expectedChecksum,
                                            UINT8* frame, UINT8 pass);
// Slot 14: the 5-tuple filter set-up of the tuple-offload test.
HWX_STATUS _DiaxTaviConfigureTupleFiltersForTest(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info);
// Slots 57 and 58: the PHY power-down and link-disconnect tests.
HWX_STATUS _DiaxTaviTestPhyPowerDown(DIAX_ADAPTER_NODE* node);
HWX_STATUS _DiaxTaviTestLinkDisconnect(DIAX_ADAPTER_NODE* node, BOOLEAN prepare, void* value);
// Slot 95: the thermal-alarm test.
HWX_STATUS _DiaxTaviTestOverheatingAlarms(DIAX_ADAPTER_NODE* node);
