// The 40G family's virtual functions, made by the library on top of an
// initialised PF without any VF driver or VF device access: a VF is a
// software record whose queues are a slice of the PF's own queue pairs,
// each transmit queue attached to a VSI of its own under a VEB of the PF
// with one MAC/VLAN filter steering traffic to it. Every register and
// admin-queue access goes through the PF's window and the PF's hardware
// record; the VF's own admin queue has its rings programmed through the
// PF's per-VF admin-queue registers. The operations fill the VF slots of
// the private table and are reached through the generic VF wrappers.
#pragma once

#include "device_priv_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
#include "module5/dalv_adminq_cmd.h"
#include "module5/dalv_type.h"

// The family's VF record, behind the VF handle's VfAdapterInterface.
struct HWX_DALV_VF_INTERFACE {
  // The hardware record of the VF's own admin queue: the PF's register
  // window, the VF device ID, MAC type DALV_MAC_VF, 4,096-byte buffers.
  dalv_hw Shared;
  dalv_vsi_context VsiCtx;  // the VSI of the VF's (last allocated) transmit queue
  UINT32 VfId;
  UINT32 FirstQueuePair;  // the first PF queue pair the VF owns
  UINT32 NumberOfQueuePairs;
  UINT32 CurrentQueuePair;
  BOOLEAN IsAqEnabled;  // the VF admin queue is up
};

// ---------------------------------------------------------------------------
// Life cycle.

// Creates VF VfId of the PF: its records (HWX_STATUS_NOT_ENOUGH_SPACE
// without memory); with InitFlags not 0 and the PF's firmware up, the VF
// admin queue of 100 entries a queue; the PF's VEB once for all its VFs;
// one transmit and one receive queue pair (PF queue VfId + 1). The VEB's
// refusal answers the admin queue's status, or
// HWX_STATUS_INITIALIZATION_FAILED when that was 0 or not set up; a queue
// pair's refusal its status. A failed creation frees the records (the
// caller gets no handle); what firmware was given stays.
HWX_STATUS _HwxDalvVfInitializeAdapter(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfId,
                                       HWX_VF_ADAPTER_HANDLE* VfHandle, UINT32 InitFlags);
// Releases both slices, shuts the VF admin queue down and frees the
// records; the shutdown's status.
HWX_STATUS _HwxDalvVfReleaseAdapter(HWX_VF_ADAPTER_HANDLE VfHandle);
// HWX_STATUS_NOT_IMPLEMENTED: the family has no VF reset.
HWX_STATUS _HwxDalvVfReset(HWX_VF_ADAPTER_HANDLE VfHandle);

// ---------------------------------------------------------------------------
// Queue slices. A VF with VfId v asking for n pairs owns PF queues
// n x v + 1 ... n x v + n; queue 0 stays the PF's.

// HWX_STATUS_INITIALIZATION_FAILED for a count of 0 or a slice that reaches
// the PF's transmit (receive) queue count; else the status of the slice's
// last queue.
HWX_STATUS _HwxDalvVfAllocateTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                               void* CustomData);
HWX_STATUS _HwxDalvVfAllocateReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                              void* CustomData);
// A transmit queue: a VSI (connection type 1) under the PF's VEB, the
// flags-5 MAC/VLAN filter of the VF's address on the queue (a refusal is
// only traced), the PF queue enabled; HWX_STATUS_INITIALIZATION_FAILED when
// the VSI or the enable is refused. A receive queue: the PF queue enabled.
HWX_STATUS _HwxDalvVfAllocateTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                       UINT32 AllocationAmount, void* CustomData,
                                                       UINT32 Queue);
HWX_STATUS _HwxDalvVfAllocateReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                      UINT32 QueueCount, void* CustomData,
                                                      UINT32 Queue);
// Every queue of the slice released: the status of the last one;
// HWX_STATUS_INITIALIZATION_FAILED without a slice or when the slice does
// not lie below the PF's queue count.
HWX_STATUS _HwxDalvVfFreeTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxDalvVfFreeReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle);
// A transmit queue: the PF queue disabled (its refusal answered at once),
// the filter removed (named as it was added) and the VSI deleted (each refusal
// HWX_STATUS_INITIALIZATION_FAILED; the VSI still deleted after a refused
// removal). A receive queue: the PF queue disabled.
HWX_STATUS _HwxDalvVfFreeTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue);
HWX_STATUS _HwxDalvVfFreeReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue);
// The PF's own queue enable and disable.
HWX_STATUS _HwxDalvVfEnableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                                 HWX_QUEUE_TYPE QueueType);
HWX_STATUS _HwxDalvVfDisableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                                  HWX_QUEUE_TYPE QueueType);
// The current queue pair while it lies in the slice; else
// HWX_STATUS_RESOURCE_UNAVAILABLE.
HWX_STATUS _HwxDalvVfGetCurrentTxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue);
HWX_STATUS _HwxDalvVfGetCurrentRxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue);

// ---------------------------------------------------------------------------
// The VF admin queue, its rings programmed through the PF's per-VF
// registers.

// Sets both queues up with AqSize entries. Up already: the same size
// answers HWX_STATUS_ADMIN_QUEUE_INIT_FAILED and leaves it up; another size
// rebuilds it. A size of 0, one the length registers cannot hold (above
// 1,023) or a buffer size of 0: HWX_STATUS_ADMIN_QUEUE_INIT_FAILED.
HWX_STATUS _HwxDalvVfInitializeAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 AqSize);
// One queue: HWX_STATUS_INITIALIZATION_FAILED when it is up already, has no
// entries or buffer size, or its memory cannot be had.
HWX_STATUS _HwxDalvVfInitializeAdminSendQ(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxDalvVfInitializeAdminReceiveQ(HWX_VF_ADAPTER_HANDLE VfHandle);
// Both queues down (length registers 0) and their memory freed; 0.
HWX_STATUS _HwxDalvVfShutdownAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle);
// The VF queue's command path is not implemented: these answer
// HWX_STATUS_NOT_IMPLEMENTED (their slots stay empty).
HWX_STATUS _HwxDalvVfClearSendAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxDalvVfSendAdminQCmd(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Descriptor,
                                   UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                   BOOLEAN Postpone);
HWX_STATUS _HwxDalvVfReceiveAdminQCmd(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Descriptor,
                                      UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                      UINT32* PendingCommands);

// ---------------------------------------------------------------------------
// Messages.

// Sends the message to VF VfNumber over the PF's admin queue (virtual-
// channel opcode 1), not waiting for its completion. A time-out answers
// HWX_STATUS_ADMIN_QUEUE_TIMEOUT, any other failure
// HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED.
HWX_STATUS _HwxDalvVfSendMessageToVf(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfNumber,
                                     UINT8* MessageBuffer, UINT16 MessageLength);
// A VF's message from the PF's receive queue: up to 10 receives 10 ms apart
// until one brings virtual-channel opcode 1. *MessageLength is the buffer's
// size in and the message's length out; a message longer than the buffer
// answers HWX_STATUS_NOT_ENOUGH_SPACE with its length (the buffer holds its
// start). Without such a message the last receive's status, *MessageLength
// unchanged (0 when that receive brought another opcode). 1 for a NULL
// *MessageLength.
HWX_STATUS _HwxDalvVfReceiveMessageFromVf(HWX_ADAPTER_HANDLE PfHandle, UINT8* MessageBuffer,
                                          UINT16* MessageLength);
// The VF's own side: the send does nothing (0); the receive tries the VF
// queue's receive 10 times, 10 ms apart, and answers
// HWX_STATUS_NOT_IMPLEMENTED with *MessageLength unchanged.
HWX_STATUS _HwxDalvVfSendMessageToPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                     UINT16 MessageLength);
HWX_STATUS _HwxDalvVfReceiveMessageFromPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                          UINT16* MessageLength);
