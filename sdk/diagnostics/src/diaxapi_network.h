// The network tests' sequences over the test engine's responder search and
// lock-step transmission. The public entries run them with the engine's
// bodies; the sequences take the engine as a record so that each step's
// answer can be chosen where the sequence itself is under test.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

struct DIAX_NETWORK_ENGINE {
  HWX_STATUS(*FindResponder)
  (DIAX_ADAPTER_NODE* node, UINT8* responder, HWX_LINK_SETTINGS* settings,
   DIAX_STOP_FLAG* stopFlag);
  HWX_STATUS(*TransmitToSenderLockStep)
  (DIAX_ADAPTER_NODE* node, UINT32 packetsToSend, HWX_LINK_SETTINGS* settings,
   UINT16 userDataLength, void* userData, UINT32 packetFormat, UINT8* destination,
   DIAX_STOP_FLAG* stopFlag);
};

// The engine's own bodies.
extern const DIAX_NETWORK_ENGINE Global_DiaxNetworkEngine;

HWX_STATUS _DiaxStrictNetworkTest(const DIAX_NETWORK_ENGINE& engine, DIAX_ADAPTER_NODE* node,
                                  HWX_LINK_SETTINGS* settings, UINT32 packets, BOOLEAN retry,
                                  DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxMultispeedStrictNetworkTest(const DIAX_NETWORK_ENGINE& engine,
                                            DIAX_ADAPTER_NODE* node, UINT32 packets, BOOLEAN retry,
                                            DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxPreconfiguredNetworkTest(const DIAX_NETWORK_ENGINE& engine, DIAX_ADAPTER_NODE* node,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag);
