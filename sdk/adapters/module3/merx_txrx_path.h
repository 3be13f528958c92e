// What the 10G family's ordinary data paths and those of the first
// generation's revision 0 share: the steps of each operation, told apart by
// the variant of the path. Inside the family only.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_txrx.h"
#include "txpool_i.h"

// ---------------------------------------------------------------------------
// What the ordinary data paths and those of the first generation's revision
// 0 share. That revision keeps its descriptors in host memory in ones'
// complement and leaves out some of the ordinary steps.

// A queue's record when the queue exists; NULL otherwise.
MERX_TX_CONTROL_STRUCT* _HwxMerxTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
MERX_RX_CONTROL_STRUCT* _HwxMerxRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

struct MERX_PATH_VARIANT {
  bool Complemented;     // descriptors in memory are complemented
  bool OffloadStatus;    // receive flags with offload status and packet type
  bool PacketSizeLimit;  // receive copies limited to the adapter's largest frame
  bool PayloadLength;    // advanced data descriptors carry the payload length
  bool VirtualCounts;    // a virtual function counts its packets in software
  bool BatchBuffers;     // a batch send without data counts free pool buffers too
  UINT32 TailReads;      // reads of a batch's tail until it lies inside the ring
};
inline constexpr MERX_PATH_VARIANT MERX_ORDINARY_PATH = {false, true, true, true, true, false, 20};
inline constexpr MERX_PATH_VARIANT MERX_REV0_PATH = {true, false, false, false, false, true, 1};

// A descriptor as read from memory, in its true form: a complemented one
// (byte 7, the top of the buffer address, 0xFF) is complemented back; host
// buffers lie below 2^56.
HWX_GENERIC_DESCRIPTOR _HwxMerxTrueDescriptor(HWX_GENERIC_DESCRIPTOR Descriptor,
                                              const MERX_PATH_VARIANT& Variant);
// Reads descriptor Index of a ring (in place or through a copy) in its true
// form; writes one, turned into the variant's memory form.
HWX_GENERIC_DESCRIPTOR _HwxMerxReadDescriptor(HWX_GENERIC_DESCRIPTOR* Ring, UINT32 Index,
                                              UINT32 AccessType, const MERX_PATH_VARIANT& Variant);
void _HwxMerxWriteDescriptor(HWX_GENERIC_DESCRIPTOR* Ring, UINT32 Index,
                             HWX_GENERIC_DESCRIPTOR Descriptor, UINT32 AccessType,
                             const MERX_PATH_VARIANT& Variant);

// The receive ring handed to the controller, each descriptor in the
// variant's memory form; HWX_STATUS_RESOURCE_UNAVAILABLE without a ring.
HWX_STATUS _HwxMerxProgramReceiveRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                      const MERX_PATH_VARIANT& Variant);
HWX_STATUS _HwxMerxCountTransmitDescriptors(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                            UINT32* ResourceCount,
                                            const MERX_PATH_VARIANT& Variant);
HWX_STATUS _HwxMerxCountReceiveDescriptors(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                           UINT32* ResourceCount, const MERX_PATH_VARIANT& Variant);
HWX_STATUS _HwxMerxPostDescriptor(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, void* TxDescriptor,
                                  const MERX_PATH_VARIANT& Variant);
HWX_STATUS _HwxMerxConfirm(HWX_ADAPTER_HANDLE Handle, MERX_TX_CONTROL_STRUCT* TxControl,
                           UINT32 Timeout, UINT32 Queue, const MERX_PATH_VARIANT& Variant);
// Writes the descriptors of a batch from the tail on, without moving the
// tail: HWX_STATUS_RESOURCE_UNAVAILABLE, with nothing written, when the tail stays at or beyond
// the ring for the variant's reads.
HWX_STATUS _HwxMerxLoadBatch(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                             UINT32 PacketSize, UINT32* PacketCount,
                             const MERX_PATH_VARIANT& Variant);
// Hands *PacketCount loaded descriptors from the tail on to the controller
// (never as many as the ring holds): the tail moves past them. HWX_STATUS_RESOURCE_UNAVAILABLE,
// with nothing written, when the tail stays at or beyond the ring for the
// variant's reads.
HWX_STATUS _HwxMerxSendBatch(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                             UINT32 PacketSize, UINT32* PacketCount,
                             const MERX_PATH_VARIANT& Variant);
// The frame at the queue's next descriptor (RxDescTailIndex), which the
// caller then hands back; the descriptor read in its true form goes to
// *Seen. HWX_STATUS_RESOURCE_UNAVAILABLE when it is not finished.
HWX_STATUS _HwxMerxReceiveFrame(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor,
                                HWX_GENERIC_DESCRIPTOR* Seen, const MERX_PATH_VARIANT& Variant);
// Stores the descriptor as written back, rebuilds it for the controller,
// writes it in the variant's form and moves the tail register (TailRegister)
// to it.
void _HwxMerxHandBackReceiveDescriptor(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex,
                                       UINT32 TailRegister, const MERX_PATH_VARIANT& Variant);
