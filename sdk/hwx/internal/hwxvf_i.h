// Virtual functions as the diagnostics reach them: a VF's creation and
// release, its current queues and the mailbox between it and its physical
// function. Each wrapper finds the family's table through its first
// argument (an adapter handle, or a VF record's PfHandle) and answers
// HWX_STATUS_INVALID_ADAPTER_HANDLE when that is not a live adapter or a
// pointer it names is missing, HWX_STATUS_NOT_IMPLEMENTED when the slot is
// empty, and otherwise the slot's answer.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// VF creation. The PF handle is checked first. The core allocates a zeroed VF
// record with PfHandle set and hands it to the family in *VfHandle; a family
// may put a record of its own there instead (the core's is then freed). On
// any failure *VfHandle is NULL and the core's record freed; HWX_STATUS_INVALID_ADAPTER_HANDLE also
// for a NULL VfHandle or when the record cannot be allocated.
HWX_STATUS _HwxVfInitializeAdapter(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfId,
                                   HWX_VF_ADAPTER_HANDLE* VfHandle, UINT32 InitFlags);
// The family's release frees the VF record.
HWX_STATUS _HwxVfReleaseAdapter(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxVfGetCurrentTxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue);
HWX_STATUS _HwxVfGetCurrentRxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue);

// The VF mailbox. MessageBuffer must be given as well.
HWX_STATUS _HwxVfSendMessageToPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                 UINT16 MessageLength);
HWX_STATUS _HwxVfReceiveMessageFromPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                      UINT16* MessageLength);
// The physical function's side: on the PF handle.
HWX_STATUS _HwxVfSendMessageToVf(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfNumber, UINT8* MessageBuffer,
                                 UINT16 MessageLength);
HWX_STATUS _HwxVfReceiveMessageFromVf(HWX_ADAPTER_HANDLE PfHandle, UINT8* MessageBuffer,
                                      UINT16* MessageLength);
