// The 10/100 family's rings: command blocks that carry transmitted frames,
// and receive frame descriptors the receive unit fills in order. One queue
// each; queue arguments are ignored. Every block, a frame's or another
// command's, is appended to the running command unit here.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module1/pelo_type.h"

// Fills a command block (a host copy) from data of length bytes.
using PELO_CB_BUILDER = HWX_STATUS (*)(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                       const void* Data, UINT32 Length);

// Appends one block built by the builder to the running command unit: the
// status of the resume; 0xC86A2003 while the unit is not running,
// 0xC86A2014 without enough free blocks (a transmit needs more than 2, any
// other command more than 1), 0xC86A2013 without memory for the copies, or
// the builder's failure (nothing appended).
HWX_STATUS _HwxPeloExecuteCb(HWX_ADAPTER_HANDLE Handle, const void* Data, UINT32 Length,
                             PELO_CB_BUILDER Builder);
// Appends a configure block with the adapter's configure bytes.
HWX_STATUS _HwxPeloSendConfigure(HWX_ADAPTER_HANDLE Handle);
// Starts the command unit on a NOP with suspend at CbToSend: 0; 0xC86A2014
// without a ring or a free block, 0xC86A2013 without memory.
HWX_STATUS _HwxPeloIssueFirstCb(HWX_ADAPTER_HANDLE Handle);

// The 32 configure bytes out of / into the adapter (the setter then sends a
// configure block): 0xC86A2001 for an invalid handle or a NULL buffer, 1 for
// a NULL size, 0xC86A0002 with size 32 for a smaller size.
HWX_STATUS _HwxPeloGetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                           UINT32* Size);
HWX_STATUS _HwxPeloSetConfigurationByteMap(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                           UINT32* Size);

// Rings of Count records (64 blocks and 256 RFDs for 0 or 0xFFFFFFFF):
// 0xC86A2001 for an invalid handle, 0xC86A2013 when an allocation fails
// (nothing is left allocated), else 0.
HWX_STATUS _HwxPeloAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Count, void* Custom);
HWX_STATUS _HwxPeloAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Count, void* Custom);
// 0, also when there is no ring; 0xC86A2001 for an invalid handle.
HWX_STATUS _HwxPeloFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Rewrites every block (every RFD, the one before the head ending the list)
// and points the ring's pointers at the head.
void _HwxPeloSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle);

// The command unit started (1) or ended with an end-of-list NOP (0).
HWX_STATUS _HwxPeloSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The receive unit started at the head (1) or aborted (0): the command's
// status, 0xC86A2003 when it does not reach / leave the ready state, 0 for
// the state it is already in.
HWX_STATUS _HwxPeloSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// A receive unit out of resources restarted at RxToProcess: the start's
// status, else the receive-unit status.
HWX_STATUS _HwxPeloCheckReceiveNoResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloSetReceiveUnitAfterRnr(HWX_ADAPTER_HANDLE Handle);
// The SCB status word AND 0x3C.
UINT16 _HwxPeloGetReceiveUnitStatus(HWX_ADAPTER_HANDLE Handle);

// Completed blocks reclaimed, then the free blocks (one is always kept
// back): 1 for a NULL output.
HWX_STATUS _HwxPeloGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   UINT32* Count);
HWX_STATUS _HwxPeloGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Completed RFDs from RxToProcess on (at most the ring): 0xC86A2001 for an
// invalid handle, 1 for a NULL output.
HWX_STATUS _HwxPeloGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* Count);
HWX_STATUS _HwxPeloGetReceivePacketsPending(HWX_ADAPTER_HANDLE Handle, UINT32* Count);

// Builders of a transmit block (a frame longer than 1518 bytes is refused
// with 0xC86A2022 and nothing is sent) and of the end-of-list NOP.
HWX_STATUS _HwxPeloTransmitFrame(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                 const void* Data, UINT32 Length);
HWX_STATUS _HwxPeloDisableCommandUnit(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                      const void* Data, UINT32 Length);
// A frame appended to the command unit: the append's status; 0xC86A2003
// before the unit runs.
HWX_STATUS _HwxPeloTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 Length, UINT32* Flags);
HWX_STATUS _HwxPeloTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length);
// The same, then up to Timeout polls (1 us apart) for the block to
// complete: 0xC86A2024 when it does not.
HWX_STATUS _HwxPeloTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 Length, UINT32 Timeout,
                                                 UINT32* Flags);
HWX_STATUS _HwxPeloTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                          UINT32 Timeout);
// Preloads packets into the free blocks' host buffers, taking the buffer's
// packets in turn; 1 for a packet above the adapter's maximum.
HWX_STATUS _HwxPeloLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* Count);
// Sends Count preloaded packets (loaded first from Data when given): the
// last transmit's status.
HWX_STATUS _HwxPeloTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* Count);
// The frame at RxToProcess copied out (cut to *Length) and its RFD given
// back to the ring: 0, 0xC86A2019 for a frame not filled and ended,
// 0xC86A2023 when none is pending.
HWX_STATUS _HwxPeloReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* Length, UINT32* EndOfFrame);
HWX_STATUS _HwxPeloReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                               UINT32* EndOfFrame);

// Copies of the heads' host records; the rings' sizes.
HWX_STATUS _HwxPeloGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxPeloGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxPeloGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxPeloGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Debug listings of the rings.
void _HwxPeloDebugPrintTransmitRing(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloDebugPrintReceiveRing(HWX_ADAPTER_HANDLE Handle);
