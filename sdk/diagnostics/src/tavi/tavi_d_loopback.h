// The 1G family's loopback tests (slots 0, 4, 16, 17, 19, 21, 46, 47, 79).
#pragma once

#include "diax/diaxtypes.h"

// Slot 0: the loopback body in the mode of the settings.
HWX_STATUS _DiaxTaviLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag);
// Slot 4: sets an external loopback up at the speed of the settings.
HWX_STATUS _DiaxTaviSetupExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                          DIAX_TXRX_PARAMETERS* parameters);
// Slot 16: the loopback test in the mode given.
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
// Slots 46 and 47: the preconfigured loopback test without and with TSO.
HWX_STATUS _DiaxTaviPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxTaviPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag);
// Slot 79: the external loopback test at 10, 100 and 1000 Mb/s.
HWX_STATUS _DiaxTaviExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag);
