// The module-4 family's queue objects: the software records, the control
// queue pair, the completion queues, the event queue and the NIC queue pair,
// their completion waits and doorbells.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The software records alone: the event queue's record and ring, the
// completion queues' and the queue pair's records (all or none), and their
// release.
HWX_STATUS _HwxPravCreateSwQueueContext(HWX_ADAPTER_HANDLE Handle);
void _HwxPravFreeSwQueueContext(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravReinitializeSwQueueContext(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravCreateControlQueue(HWX_ADAPTER_HANDLE Handle, UINT32 CqpId);
HWX_STATUS _HwxPravCreateCompletionQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId, UINT32 CeqId);
HWX_STATUS _HwxPravCreateCEQueue(HWX_ADAPTER_HANDLE Handle, UINT32 CeqId);
HWX_STATUS _HwxPravCreateQueuePair(HWX_ADAPTER_HANDLE Handle, UINT32 QpId);
HWX_STATUS _HwxPravDestroyQueuePair(HWX_ADAPTER_HANDLE Handle, UINT32 QpId);
HWX_STATUS _HwxPravDestroyCompletionQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                          UINT32 CeqId);
HWX_STATUS _HwxPravDestroyCEQueue(HWX_ADAPTER_HANDLE Handle, UINT32 CeqId);
HWX_STATUS _HwxPravDestroyAllQueueAndHWContext(HWX_ADAPTER_HANDLE Handle);
// The completion-queue slot of a queue id: 0 for the control queue, 1 for
// the NIC queue.
UINT32 _HwxPravGetIndexfromQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId);
// The NIC queue pair's (and its completion queue's) id on this port.
UINT32 _HwxPravNicQueueId(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravCheckCompletionForControlWqe(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                                UINT32 Opcode, BOOLEAN SkipEventEntry,
                                                UINT64* CompletionContext);
HWX_STATUS _HwxPravCheckCompletionForNICWqe(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                            BOOLEAN Send, UINT32 Length, UINT32 Timeout);
HWX_STATUS _HwxPravCheckCompletionForReceiveWqe(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                                UINT32* Length);
HWX_STATUS _HwxPravClearAllCeqe(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxPravReturnAllCqeToHw(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId);
HWX_STATUS _HwxPravPostCompletionEntriestoHw(HWX_ADAPTER_HANDLE Handle, UINT32 QueueId,
                                             UINT32 Count);
HWX_STATUS _HwxPravPostTransmitWorktoHw(HWX_ADAPTER_HANDLE Handle, UINT32 QpId, UINT32 Count);
HWX_STATUS _HwxPravPostReceiveWorktoHw(HWX_ADAPTER_HANDLE Handle, UINT32 QpId, UINT32 Count);
