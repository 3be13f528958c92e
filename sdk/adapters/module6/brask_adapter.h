// The switch-host family's record behind an adapter: the sizes of its
// register spaces, its queue records and the adapter interface.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_type.h"

// The generic descriptors the queue records point at (txpool_i.h).
struct HWX_GENERIC_DESCRIPTOR;
struct HWX_GENERIC_32BYTE_DESCRIPTOR;

// Sizes of the register spaces.
constexpr UINT32 BRASK_BAR0_SIZE = 0x400000;
constexpr UINT32 BRASK_MSIX_SIZE = 8192;
constexpr UINT32 BRASK_BAR4_SIZE = 0x4000000;
constexpr UINT32 BRASK_QUEUE_COUNT = 128;
constexpr UINT8 BRASK_PEP_UNKNOWN = 255;

// One transmit queue's ring and buffers.
struct BRASK_TX_CONTROL_STRUCT {
  UINT64 TxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* TxDescVirtual;
  HWX_GENERIC_DESCRIPTOR* TxDescStored;
  UINT32 TxDescCount;
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT32* BufferIndex;
  UINT64 TxHeadPhysical;
  UINT32* TxHeadVirtual;
};

// One receive queue's ring and buffers.
struct BRASK_RX_CONTROL_STRUCT {
  UINT64 RxDescPhysical;
  HWX_GENERIC_32BYTE_DESCRIPTOR* RxDescVirtual;
  HWX_GENERIC_32BYTE_DESCRIPTOR* RxDescStored;
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;
  UINT32 RxDescDoneCount;
  UINT64* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT64 RxHeadPhysical;
  UINT32* RxHeadVirtual;
  HWX_DESCRIPTOR_TYPE DescriptorType;
};

struct HWX_BRASK_INTERFACE {
  brask_hw Shared;
  UINT64 BsmInterruptMask;
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  UINT32 QueueBaseIndex;
  BRASK_TX_CONTROL_STRUCT* TxControl;
  BRASK_RX_CONTROL_STRUCT* RxControl;
  brask_hw_stats HwStats;
  BOOLEAN IsBar4Enabled;
  UINT8 PepNumber;
  // The SPI lock was taken by this adapter (its masks saved); a 528-byte
  // page part was asked for 512-byte pages.
  BOOLEAN FlashLockTaken;
  BOOLEAN PageSizeCommandSent;
};

HWX_BRASK_INTERFACE* _HwxBraskInterface(HWX_ADAPTER_HANDLE Handle);
