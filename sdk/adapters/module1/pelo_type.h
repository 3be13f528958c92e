// The 10/100 family's records, fields in their order: a row of the device
// table and the family's private adapter record.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// One row of the device table: JshVersion 0 for a stand-alone controller,
// 2 to 7 for the LAN controller of that chipset generation.
struct PELO_JSH_LOOKUP_TABLE_ENTRY {
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT32 JshVersion;
};

// The 32 bytes of the configure command, as the adapter keeps them.
struct PELO_CONFIGURE {
  UINT8 Bytes[32];
};
static_assert(sizeof(PELO_CONFIGURE) == 32);

struct PELO_RX;  // an element of the receive ring
struct PELO_CB;  // an element of the command-block ring

constexpr UINT32 PELO_STATISTICS_COUNTERS = 23;

// The family's private record (the adapter's AdapterInterface).
struct HWX_PELO_INTERFACE {
  // 0-15 the hardware dump accumulated, 16-20 unused, 21 and 22 the bytes
  // sent and received as software counts them.
  UINT64 Statistics[PELO_STATISTICS_COUNTERS];
  void* StatisticsArea;  // the DMA area of the hardware dump
  PELO_RX* RuControlQueueHead;
  PELO_RX* RxToProcess;
  PELO_CB* CuControlQueueHead;
  PELO_CB* CbToCleanUp;
  PELO_CB* CbToSend;
  UINT16 PauseTime;
  UINT8 PauseTimeRequest[2];  // low byte, high byte
  BOOLEAN AdapterStarted;
  BOOLEAN ReceiveUnitStarted;
  BOOLEAN CommandUnitStarted;
  BOOLEAN Unused;  // no operation sets it
  UINT16 EepromSize;  // in words; 0 until detected
  BOOLEAN ResetDone;
  PELO_CONFIGURE Configure;
  HWX_LOOPBACK_MODE LoopbackMode;
};
