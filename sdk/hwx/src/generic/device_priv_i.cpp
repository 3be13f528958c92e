// The private table's wrappers; see device_priv_i.h.
#include "device_priv_i.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "os_i.h"

namespace {

using PrivateTable = HWX_NDI_PRIVATE_FUNCTION_TABLE;

// The file and line given to the check are those of this helper, so they are the same whichever
// wrapper asked.
bool IsLive(HWX_ADAPTER_HANDLE handle) { return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__); }

// The private slot of a live adapter, called with the arguments given (the
// slot's own first argument among them). A slot that is empty, or an adapter
// whose private part could not be allocated, answers "Not Implemented".
template <auto Slot, typename... Args>
HWX_STATUS CallPrivateSlot(HWX_ADAPTER_HANDLE owner, Args... args) {
  // The adapter record is dereferenced with no test here, so a caller has to run IsLive on owner
  // first. OnAdapter, OnVf and the two wrappers that call this directly all do.
  const HWX_ADAPTER_PRIVATE_STRUCTURE* part = _HwxHandleToStructurePtr(owner)->Private;
  // Slot is a pointer to a member of the table, so the compiler fixes which slot is meant and
  // deduces its function type. The null test on part has to come first, because the table is
  // stored inside the private part.
  const auto function = part == nullptr ? nullptr : part->NdiFunctions.*Slot;
  // The arguments travel by value with the types the wrapper declared, and the slot's answer is
  // returned as it is.
  return function == nullptr ? HWX_STATUS_NOT_IMPLEMENTED : function(args...);
}

// A slot on an adapter handle.
template <auto Slot, typename... Args>
HWX_STATUS OnAdapter(HWX_ADAPTER_HANDLE handle, Args... args) {
  // This test has to precede CallPrivateSlot, which reads through the handle at once.
  if (!IsLive(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The handle appears twice on purpose: the first finds the table, the second is the first
  // argument the slot receives.
  return CallPrivateSlot<Slot>(handle, handle, args...);
}

// A slot on a VF handle, through its physical function. A VF whose physical
// function was released reaches no table.
template <auto Slot, typename... Args>
HWX_STATUS OnVf(HWX_VF_ADAPTER_HANDLE vf, Args... args) {
  // The order matters: the null test keeps PfHandle from being read through a null pointer. A
  // non-null vf is read without any further check, so it must point to a record that is still
  // allocated.
  if (vf == nullptr || !IsLive(vf->PfHandle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The physical function's handle only locates the table. The slot itself receives the VF handle
  // and has to reach the adapter through it.
  return CallPrivateSlot<Slot>(vf->PfHandle, vf, args...);
}

}  // namespace

// ---------------------------------------------------------------------------
// On an adapter.

HWX_STATUS _HwxEnableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, HWX_QUEUE_TYPE QueueType) {
  // Queue and QueueType are not range-checked on the way, so judging them is left to the slot.
  return OnAdapter<&PrivateTable::_HwxFuncEnableQueue>(Handle, Queue, QueueType);
}
HWX_STATUS _HwxDisableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, HWX_QUEUE_TYPE QueueType) {
  // Takes the same path as enabling a queue, only with the other slot.
  return OnAdapter<&PrivateTable::_HwxFuncDisableQueue>(Handle, Queue, QueueType);
}
HWX_STATUS _HwxGetOriginalReltagIdOffset(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagIdOffset) {
  // OnAdapter cannot serve here, because it would put the handle in front of ReltagIdOffset. Its
  // two steps, the liveness test and the slot call, are therefore written out.
  if (!IsLive(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The offset is the family's, whatever the adapter: the slot takes no
  // handle.
  return CallPrivateSlot<&PrivateTable::_HwxFuncGetOriginalReltagIdOffset>(Handle, ReltagIdOffset);
}
HWX_STATUS _HwxPreserveFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  // Image and ImageSize go to the slot untested; only the handle is checked before the call.
  return OnAdapter<&PrivateTable::_HwxFuncPreserveFeatureConfig>(Handle, Image, ImageSize);
}

// ---------------------------------------------------------------------------
// VF creation.

namespace {

// A failed creation leaves no record of the core's behind.
HWX_STATUS FailCreation(HWX_VF_ADAPTER_STRUCTURE* record, HWX_VF_ADAPTER_HANDLE* vfHandle,
                        HWX_STATUS status) {
  // Only the record allocated by _HwxVfInitializeAdapter is released. If the slot had already
  // stored another pointer in the handle, that pointer is overwritten below and not freed here.
  _HwxFreeMemory(record, __FILE__, __LINE__);
  *vfHandle = nullptr;
  // Handing the status back lets the caller clean up and return in a single statement.
  return status;
}

}  // namespace

// The core allocates a plain VF record first and offers it to the family's slot through VfHandle.
// The slot may keep that record or replace it. On success the caller holds whichever record the
// slot settled on; on failure the handle is null.
HWX_STATUS _HwxVfInitializeAdapter(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfId,
                                   HWX_VF_ADAPTER_HANDLE* VfHandle, UINT32 InitFlags) {
  // This has to be tested before the handle is cleared on the next line. From then on each early
  // return leaves the caller with a null handle.
  if (VfHandle == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  *VfHandle = nullptr;
  // The physical function must be live before anything is allocated, so this refusal has nothing
  // to release.
  if (!IsLive(PfHandle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The record belongs to this function until the slot succeeds. After that it is either the
  // caller's handle or is freed below.
  auto* record = static_cast<HWX_VF_ADAPTER_STRUCTURE*>(
      _HwxAllocateMemory(sizeof(HWX_VF_ADAPTER_STRUCTURE), __FILE__, __LINE__));
  // Running out of memory gives the same status as a dead handle, so a caller cannot tell the two
  // apart by the code.
  if (record == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Set before the slot runs, so that the slot, and later OnVf, can get from the VF record to its
  // physical function.
  record->PfHandle = PfHandle;
  *VfHandle = record;
  // PfHandle is passed twice, once to find the table and once as the slot's first argument. The
  // slot gets the address of the caller's handle, not just the record, which is what allows it to
  // substitute its own.
  const HWX_STATUS status = CallPrivateSlot<&PrivateTable::_HwxFuncVfInitializeAdapter>(
      PfHandle, PfHandle, VfId, VfHandle, InitFlags);
  // An empty slot ends here too: HWX_STATUS_NOT_IMPLEMENTED is not success, so the record is freed
  // and the handle cleared.
  if (status != HWX_STATUS_SUCCESS) return FailCreation(record, VfHandle, status);
  // The family put a record of its own in the handle.
  if (*VfHandle != record) _HwxFreeMemory(record, __FILE__, __LINE__);
  // Only success reaches this line, since any other status returned above.
  return status;
}

// ---------------------------------------------------------------------------
// On a VF.

HWX_STATUS _HwxVfReleaseAdapter(HWX_VF_ADAPTER_HANDLE VfHandle) {
  // The wrapper frees nothing itself and cannot clear the caller's variable, because the handle is
  // passed by value.
  return OnVf<&PrivateTable::_HwxFuncVfReleaseAdapter>(VfHandle);
}
HWX_STATUS _HwxVfInitializeAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 AqSize) {
  return OnVf<&PrivateTable::_HwxFuncVfInitializeAdminQ>(VfHandle, AqSize);
}
HWX_STATUS _HwxVfShutdownAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return OnVf<&PrivateTable::_HwxFuncVfShutdownAdminQ>(VfHandle);
}
HWX_STATUS _HwxVfSendAdminQCmd(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Desc, UINT32 DescSize,
                               UINT8* Buffer, UINT32 BufferSize, BOOLEAN Postpone) {
  // Desc, Buffer and their sizes reach the slot untested, in contrast to the mailbox wrappers
  // below, which refuse a null buffer themselves.
  return OnVf<&PrivateTable::_HwxFuncVfSendAdminQCmd>(VfHandle, Desc, DescSize, Buffer, BufferSize,
                                                      Postpone);
}
HWX_STATUS _HwxVfClearSendAdminQ(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return OnVf<&PrivateTable::_HwxFuncVfClearSendAdminQ>(VfHandle);
}
HWX_STATUS _HwxVfReceiveAdminQCmd(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Desc, UINT32 DescSize,
                                  UINT8* Buffer, UINT32 BufferSize, UINT32* PendingCmd) {
  // PendingCmd is forwarded like the buffers, without a null test here.
  return OnVf<&PrivateTable::_HwxFuncVfReceiveAdminQCmd>(VfHandle, Desc, DescSize, Buffer,
                                                         BufferSize, PendingCmd);
}
HWX_STATUS _HwxVfGetCurrentTxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue) {
  return OnVf<&PrivateTable::_HwxFuncVfGetCurrentTxQueue>(VfHandle, Queue);
}
HWX_STATUS _HwxVfGetCurrentRxQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue) {
  return OnVf<&PrivateTable::_HwxFuncVfGetCurrentRxQueue>(VfHandle, Queue);
}
HWX_STATUS _HwxVfReset(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return OnVf<&PrivateTable::_HwxFuncVfReset>(VfHandle);
}
HWX_STATUS _HwxVfEnableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                             HWX_QUEUE_TYPE QueueType) {
  return OnVf<&PrivateTable::_HwxFuncVfEnableQueue>(VfHandle, Queue, QueueType);
}
HWX_STATUS _HwxVfDisableQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                              HWX_QUEUE_TYPE QueueType) {
  return OnVf<&PrivateTable::_HwxFuncVfDisableQueue>(VfHandle, Queue, QueueType);
}
HWX_STATUS _HwxVfAllocateTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                           void* CustomData) {
  return OnVf<&PrivateTable::_HwxFuncVfAllocateTransmitResources>(VfHandle, QueueCount, CustomData);
}
HWX_STATUS _HwxVfAllocateTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                   UINT32 AllocationAmount, void* CustomData,
                                                   UINT32 Queue) {
  // The second argument is an amount for one queue, not a number of queues, and the queue's index
  // comes last.
  return OnVf<&PrivateTable::_HwxFuncVfAllocateTransmitResourcesPerQueue>(
      VfHandle, AllocationAmount, CustomData, Queue);
}
HWX_STATUS _HwxVfAllocateReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                          void* CustomData) {
  return OnVf<&PrivateTable::_HwxFuncVfAllocateReceiveResources>(VfHandle, QueueCount, CustomData);
}
HWX_STATUS _HwxVfAllocateReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 QueueCount,
                                                  void* CustomData, UINT32 Queue) {
  // Unlike its transmit counterpart, the second parameter is called QueueCount; the position of
  // Queue, at the end, is the same.
  return OnVf<&PrivateTable::_HwxFuncVfAllocateReceiveResourcesPerQueue>(VfHandle, QueueCount,
                                                                         CustomData, Queue);
}
HWX_STATUS _HwxVfFreeTransmitResources(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return OnVf<&PrivateTable::_HwxFuncVfFreeTransmitResources>(VfHandle);
}
HWX_STATUS _HwxVfFreeTransmitResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue) {
  return OnVf<&PrivateTable::_HwxFuncVfFreeTransmitResourcesPerQueue>(VfHandle, Queue);
}
HWX_STATUS _HwxVfFreeReceiveResources(HWX_VF_ADAPTER_HANDLE VfHandle) {
  return OnVf<&PrivateTable::_HwxFuncVfFreeReceiveResources>(VfHandle);
}
HWX_STATUS _HwxVfFreeReceiveResourcesPerQueue(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue) {
  return OnVf<&PrivateTable::_HwxFuncVfFreeReceiveResourcesPerQueue>(VfHandle, Queue);
}

// ---------------------------------------------------------------------------
// The VF mailbox: a missing message buffer is refused like the handle.

HWX_STATUS _HwxVfSendMessageToPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                 UINT16 MessageLength) {
  // Tested before the handle, so a null buffer is refused even where the slot is empty and the
  // answer would otherwise be "Not Implemented".
  if (MessageBuffer == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return OnVf<&PrivateTable::_HwxFuncVfSendMessageToPf>(VfHandle, MessageBuffer, MessageLength);
}
HWX_STATUS _HwxVfReceiveMessageFromPf(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* MessageBuffer,
                                      UINT16* MessageLength) {
  if (MessageBuffer == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Only MessageBuffer is tested; the MessageLength pointer is handed on as given.
  return OnVf<&PrivateTable::_HwxFuncVfReceiveMessageFromPf>(VfHandle, MessageBuffer,
                                                             MessageLength);
}
HWX_STATUS _HwxVfSendMessageToVf(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfNumber, UINT8* MessageBuffer,
                                 UINT16 MessageLength) {
  if (MessageBuffer == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // This is the physical function's end of the mailbox, so the call goes through OnAdapter, and
  // VfNumber rather than a VF handle names the other side.
  return OnAdapter<&PrivateTable::_HwxFuncVfSendMessageToVf>(PfHandle, VfNumber, MessageBuffer,
                                                             MessageLength);
}
HWX_STATUS _HwxVfReceiveMessageFromVf(HWX_ADAPTER_HANDLE PfHandle, UINT8* MessageBuffer,
                                      UINT16* MessageLength) {
  if (MessageBuffer == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // No VF number is passed in this direction, so the slot receives only the adapter, the buffer
  // and the length.
  return OnAdapter<&PrivateTable::_HwxFuncVfReceiveMessageFromVf>(PfHandle, MessageBuffer,
                                                                  MessageLength);
}
