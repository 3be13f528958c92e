// The adapter's private part and the operations of its private table
// (hwx/hwxfunctions.h): queue enable and disable, the virtual-function (VF)
// adapter seen from its own handle, the physical function's side of the VF
// mailbox, and two NVM-update services. The private part is allocated
// zero-filled together with the adapter record and reached through its
// Private pointer; the family's filler writes the slots it has.
//
// One wrapper per slot, named after it without "Func". Each finds the table
// through its first argument (an adapter handle, or a VF record's PfHandle),
// answers HWX_STATUS_INVALID_ADAPTER_HANDLE when that is not a live adapter or a pointer it names
// below is missing, HWX_STATUS_NOT_IMPLEMENTED when the slot is empty, and otherwise the
// slot's answer, with the arguments passed on unchanged.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtxrx.h"
#include "hwx/hwxtypes.h"
#include "hwxvf_i.h"

struct HWX_ADAPTER_PRIVATE_STRUCTURE {
  HWX_NDI_PRIVATE_FUNCTION_TABLE NdiFunctions;
};

// What a VF handle points to. A family that keeps a VF record of its own
// begins it with these fields, so the wrappers find the physical function.
struct HWX_VF_ADAPTER_STRUCTURE {
  void* VfAdapterInterface;  // the family's own VF record
  HWX_ADAPTER_HANDLE PfHandle;
  UINT8 MacAddress[6];
};

// ---------------------------------------------------------------------------
// On an adapter.

HWX_STATUS _HwxEnableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, HWX_QUEUE_TYPE QueueType);
HWX_STATUS _HwxDisableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, HWX_QUEUE_TYPE QueueType);
// The word offset of the release tag that the first programming wrote. Needs
// no adapter beyond finding the family's slot.
HWX_STATUS _HwxGetOriginalReltagIdOffset(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagIdOffset);
// Carries the adapter's feature configuration into Image before it is
// written.
HWX_STATUS _HwxPreserveFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize);

// ---------------------------------------------------------------------------
// On a VF: the VF handle must not be NULL and its PfHandle must be a live
// adapter. The VF's creation and release, its current queues and the
// mailbox are in hwxvf_i.h, which the diagnostics share.

HWX_STATUS _HwxVfInitializeAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 AqSize);
HWX_STATUS _HwxVfShutdownAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxVfSendAdminQCmd(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Desc, UINT32 DescSize,
                               UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone);
HWX_STATUS _HwxVfClearSendAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxVfReceiveAdminQCmd(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Desc, UINT32 DescSize,
                                  UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCmd);
HWX_STATUS _HwxVfReset(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxVfEnableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                             HWX_QUEUE_TYPE QueueType);
HWX_STATUS _HwxVfDisableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                              HWX_QUEUE_TYPE QueueType);
HWX_STATUS _HwxVfAllocateTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                           void* CustomData);
HWX_STATUS _HwxVfAllocateTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                   UINT32 AllocationAmount, void* CustomData,
                                                   UINT32 Queue);
HWX_STATUS _HwxVfAllocateReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                          void* CustomData);
HWX_STATUS _HwxVfAllocateReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                                  void* CustomData, UINT32 Queue);
HWX_STATUS _HwxVfFreeTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxVfFreeTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue);
HWX_STATUS _HwxVfFreeReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle);
HWX_STATUS _HwxVfFreeReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue);
