// The 1G family's loopback tests (slots 0, 4, 16, 17, 19, 21, 46, 47, 79).
#pragma once

#include "diax/diaxtypes.h"

// Slot 0: the loopback body in the mode of the settings: the link reset into
// it (DIAX_LOOPBACK_MODE_NOT_SET, nothing sent, when the link state shows
// another), then lock-step runs of the frames still to send; a run that
// missed a frame is followed by an adapter restart and another run, within
// the retry budget (3, or one per 5,000 frames from 20,000 on) and one run
// per 5,000 frames. Both units end off and the hardware statistics are read;
// the last run's status, or DIAX_NO_PACKETS_TRANSFERRED when nothing was
// sent.
HWX_STATUS _DiaxTaviLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// Slot 4: sets an external loopback up at the speed the settings force (10,
// 100 or 1000 Mb/s full duplex) on the started adapter, both units on and
// the diagnostics statistics cleared; HWX_STATUS_NOT_IMPLEMENTED for another
// speed or no settings.
HWX_STATUS _DiaxTaviSetupExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                          DIAX_TXRX_PARAMETERS* parameters);
// Slot 16: the loopback body in the mode given, on the started adapter with
// the settings (the adapter's own when none are given); the link ends
// without loopback and the adapter stopped.
HWX_STATUS _DiaxTaviTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode);
// Slots 17, 19 and 21: the loopback test in PHY, MAC and transceiver
// loopback.
HWX_STATUS _DiaxTaviTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxTaviTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxTaviTestTransceiverLoopback(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                            void* userData, DIAX_STOP_FLAG* stopFlag);

// Slots 46 and 47 (mode DIAX_PRECONFIGURED_PHY_LOOPBACK: the PHY or
// transceiver loopback): the preconfigured test without and with its TSO
// pass.
HWX_STATUS _DiaxTaviPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxTaviPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag);
// The preconfigured test: from the T102 on a pass with the least receive
// share of the packet buffer and one with the most (one pass before it);
// with extended the last pass runs with TSO on a TSO-capable adapter. The
// packet buffer allocation is put back up to the T121. The last pass's
// status; a failed first pass ends the test. The vnq chipset parts run
// their own variant.
HWX_STATUS _DiaxTaviPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN usePhy,
                                                     BOOLEAN extended, DIAX_STOP_FLAG* stopFlag);
// The vnq chipset parts' preconfigured test: one pass, with TSO when
// extended on a TSO-capable adapter, the packet buffer left alone.
HWX_STATUS _DiaxVnqPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN usePhy,
                                                    BOOLEAN extended, DIAX_STOP_FLAG* stopFlag);
// Repartitions the packet buffer with the most (maxForRx) or the least
// receive share.
void _DiaxTaviSetPba(DIAX_ADAPTER_NODE* node, BOOLEAN maxForRx);

// Slot 79: the external loopback test at 10, 100 and 1000 Mb/s with the
// request's counts (a count of 0 skips its speed; below the T102 the 1000
// Mb/s count is set to 0). 1 without a request or with every count 0; the
// first failing speed's status; else 0. message (80 characters, or NULL)
// is emptied and then tells of a failed or cancelled speed.
HWX_STATUS _DiaxTaviExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag);
// One speed of the external loopback: up to five attempts of count frames;
// DIAX_EXTERNAL_LOOPBACK_FAILED for a pass that verified nothing or saw a
// verification failure, DIAX_OPERATOR_TERMINATION on the stop flag. The
// link settings end as found, the adapter stopped.
HWX_STATUS _DiaxTaviPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits, UINT32 count,
                                            CHAR* message, DIAX_STOP_FLAG* stopFlag);
