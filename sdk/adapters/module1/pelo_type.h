// The 10/100 family's records, fields in their order: a row of the device
// table and the family's private adapter record.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Stand-alone controllers from revision 8 on differ (configure size, LED).
constexpr HWX_MAC_TYPE PELO_MAC_TYPE_REVISION_8 = 0x10008;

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

// The header every command block and receive frame starts with.
struct PELO_COMMAND_BLOCK_HEADER {
  UINT16 Status;   // bit 15 complete, bit 13 OK
  UINT16 Command;  // bits 2:0 the command, bit 14 suspend, bit 15 end of list
  UINT32 Link;     // physical address of the next block
};

// A transmit command block's body with its data inline.
struct PELO_TRANSMIT_CB {
  UINT32 TbdArray;      // 0xFFFFFFFF: no buffer descriptors
  UINT16 TcbByteCount;  // frame length, bit 15 end of frame
  UINT8 Threshold;      // in units of 8 bytes
  UINT8 TbdNumber;
  UINT8 ImmediateData[2032];
};

// A transmit buffer descriptor.
struct PELO_TBD_TYPE {
  UINT32 BuffAddr;
  UINT16 BuffSize;
  UINT16 Reserved;
};

// An IPsec command block's body: the packet (inline, or behind the
// buffer descriptors), where the engine starts in it, and the security
// record it runs with.
struct PELO_IPSEC_CB {
  UINT32 TbdArrayAddress;  // 0xFFFFFFFF: the packet is inline
  UINT16 IpcbByteCount;
  UINT8 IpcbThreshold;
  UINT8 IpcbTbdNumber;
  UINT32 IpActivation;
  UINT16 IpcbReserved;
  UINT8 IpHeaderOffset;
  UINT8 TcpHeaderOffset;
  UINT32 SecRecPtr;  // physical address of the security record
  UINT16 SecRecSize;
  UINT16 TotalTcpPayload;
  UINT8 Buffer[128];  // the packet
  PELO_TBD_TYPE Tbds;
  UINT8 Filler[16];
};
static_assert(sizeof(PELO_IPSEC_CB) == 176);

// One command block in DMA memory.
struct PELO_COMMAND_BLOCK {
  PELO_COMMAND_BLOCK_HEADER Header;
  union {
    PELO_CONFIGURE Configure;
    PELO_TRANSMIT_CB Tcb;
    PELO_IPSEC_CB Ipcb;
    UINT8 Data[2040];
  } u;
};
static_assert(sizeof(PELO_COMMAND_BLOCK) == 2048);

// One receive frame descriptor in DMA memory, its buffer inline.
struct PELO_RFD {
  PELO_COMMAND_BLOCK_HEADER Header;
  UINT32 RbdAddress;  // 0xFFFFFFFF: no receive buffer descriptors
  UINT16 ActualSize;  // bits 13:0 count, bit 14 filled, bit 15 end of frame
  UINT16 Size;
  UINT8 Buffer[2048];
};
static_assert(sizeof(PELO_RFD) == 2064);

// The host record of a command block.
struct PELO_CB {
  HWX_PHYSICAL_ADDRESS KernelPhysical;
  PELO_COMMAND_BLOCK* KernelVirtual;
  UINT32 TxBytes;  // bytes of the frame the block holds, 0 when none
  UINT8* LoadedPacket;  // a preloaded packet (2048 bytes)
  UINT32 LoadedPacketSize;
  PELO_CB* Next;
  PELO_CB* Previous;
};

// The host record of a receive frame.
struct PELO_RX {
  HWX_PHYSICAL_ADDRESS KernelPhysical;
  PELO_RFD* KernelVirtual;
  PELO_RX* Next;
  PELO_RX* Previous;
};

// The controller's statistics dump, little-endian.
struct PELO_KERNEL_HW_STATS {
  UINT32 XmtGoodFrames;
  UINT32 XmtMaxCollisions;
  UINT32 XmtLateCollisions;
  UINT32 XmtUnderruns;
  UINT32 XmtLostCRS;
  UINT32 XmtDeferred;
  UINT32 XmtSingleCollision;
  UINT32 XmtMultCollisions;
  UINT32 XmtTotalCollisions;
  UINT32 RcvGoodFrames;
  UINT32 RcvCrcErrors;
  UINT32 RcvAlignmentErrors;
  UINT32 RcvResourceErrors;
  UINT32 RcvOverrunErrors;
  UINT32 RcvCdtErrors;
  UINT32 RcvShortFrames;
  UINT32 FcXmtPause;
  UINT32 FcRcvPause;
  UINT32 FcRcvUnsupported;
  UINT16 XmtTcoFrames;
  UINT16 RcvTcoFrames;
  UINT32 CommandComplete;
};
static_assert(sizeof(PELO_KERNEL_HW_STATS) == 84);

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
