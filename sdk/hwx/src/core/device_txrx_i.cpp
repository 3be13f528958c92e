// The device API's transmit and receive operations (hwx/hwxtxrx.h): each is
// one dispatch naming its slot, the answers it gives when a check fails and,
// for a queue, its direction; the few with more to them (fallbacks, event
// callbacks, bulk-load checks, the adapter's own pool) say so.
#include "device_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxtxrx.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;
// These short names are template arguments for the queue dispatchers. The direction is fixed at
// compile time for each operation and is not something the caller passes.
constexpr HwxDirection kTx = HwxDirection::kTransmit;
constexpr HwxDirection kRx = HwxDirection::kReceive;
// With kOptional the dispatcher lets null pointers through to the family. An operation that uses
// it must itself test any pointer it cannot do without, as HwxTransmitPackets does.
constexpr HwxPointers kOptional = HwxPointers::kOptional;

// Status operations that answer HWX_STATUS_INVALID_ADAPTER_HANDLE for a missing pointer as well.
constexpr HwxSlotRule<HWX_STATUS> kInvalidHandleForNullRule{HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                            HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                            HWX_STATUS_NOT_IMPLEMENTED};
// HwxReadDescriptorCache32: 0 for an invalid handle or a missing pointer.
constexpr HwxSlotRule<HWX_STATUS> kDescriptorCacheReadRule{HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS,
                                                           HWX_STATUS_NOT_IMPLEMENTED};

// A family that keeps one control record per direction answers for queue 0
// with it.
template <auto Slot, auto QueueLess>
HWX_STATUS ControlStructureForQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, void* control) {
  // The per-queue slot is tried first, so a family that fills it answers for queue 0 as well and
  // the fallback stays out of the way. Handle checks come from the dispatch, under kHwxStatusRule.
  const HWX_STATUS status = _HwxDispatch<Slot, kHwxStatusRule>(handle, queue, control);
  // Only the pairing of HWX_STATUS_NOT_IMPLEMENTED with queue 0 goes on to the fallback. Any other
  // status, success or error, is final. For a family with one record per direction, queue 0 gets
  // that record while queue 3 still gets HWX_STATUS_NOT_IMPLEMENTED, so a caller is not handed
  // queue 0's record under another queue's number.
  if (status != HWX_STATUS_NOT_IMPLEMENTED || queue != 0) return status;
  // QueueLess is the public function for the same direction. It dispatches through its own slot
  // and checks again, so its status replaces the first one.
  return QueueLess(handle, control);
}

}  // namespace

// ---------------------------------------------------------------------------
// Queues and modes.

UINT32 HwxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxGetTxQueueCount(Handle); }
// The count comes back directly, without a status, so an error cannot be reported apart from the
// number itself.
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxGetRxQueueCount(Handle); }
UINT32 HwxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetCurrentTxQueue(Handle);
}
UINT32 HwxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetCurrentRxQueue(Handle);
}
HWX_STATUS HwxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // Queue is not compared with HwxGetTxQueueCount here; the status from the operation below is the
  // caller's sign of whether the choice was accepted.
  return hwxdev::HwxSetCurrentTxQueue(Handle, Queue);
}
HWX_STATUS HwxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return hwxdev::HwxSetCurrentRxQueue(Handle, Queue);
}
HWX_STATUS HwxEnableTxRoundRobinQueue(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxEnableTxRoundRobinQueue(Handle);
}
BOOLEAN HwxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit) {
  // One function covers both directions through Transmit, while the count and current-queue calls
  // above have one function for each. Queue numbers are per direction, so the same number with the
  // other flag asks about a different queue.
  return hwxdev::HwxIsQueueEnabled(Handle, Queue, Transmit);
}
HWX_STATUS HwxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return hwxdev::HwxDisableRxQueue(Handle, Queue);
}
HWX_STATUS HwxSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE Mode) {
  return hwxdev::HwxSetTxMode(Handle, Mode);
}
HWX_TX_MODE HwxGetTxMode(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxGetTxMode(Handle); }
HWX_STATUS HwxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  return hwxdev::HwxSetTxDescriptorType(Handle, Type);
}
HWX_STATUS HwxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  return hwxdev::HwxSetRxDescriptorType(Handle, Type);
}
HWX_DESCRIPTOR_TYPE HwxGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  // The result has no room for a status, so a failed check is answered with the rule's no-value
  // for HWX_DESCRIPTOR_TYPE. The type given to kHwxNoValueRule has to match what the slot returns.
  return _HwxDispatch<&Table::HwxFuncGetTxDescriptorType, kHwxNoValueRule<HWX_DESCRIPTOR_TYPE>>(
      Handle);
}
HWX_DESCRIPTOR_TYPE HwxGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetRxDescriptorType, kHwxNoValueRule<HWX_DESCRIPTOR_TYPE>>(
      Handle);
}
HWX_RESOURCE_METHOD HwxGetCurrentResourceMethod(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
  // This getter goes through its hwxdev operation, while the two resource-method functions below
  // dispatch straight to their slots. A change to how handles are checked may therefore have to be
  // made in two places.
  return hwxdev::HwxGetCurrentResourceMethod(Handle, Transmit);
}
UINT32 HwxGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
  // The no-value answer makes a failed check look the same as a family that reports no methods, so
  // a caller cannot tell these two cases apart from the result.
  return _HwxDispatch<&Table::HwxFuncGetSupportedResourceMethods, kHwxNoValueRule<UINT32>>(
      Handle, Transmit);
}
HWX_STATUS HwxSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle, HWX_RESOURCE_METHOD Method,
                                           BOOLEAN Transmit) {
  // As the rule's name says, an invalid handle is answered with 0, which is also
  // HWX_STATUS_SUCCESS. A success here is therefore proof that the method was set only when the
  // handle is known to be valid.
  return _HwxDispatch<&Table::HwxFuncSetResourceCalculationMethod, kHwxZeroForInvalidHandleRule>(
      Handle, Method, Transmit);
}
HWX_STATUS HwxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Enable serves both for starting and for stopping the unit; there is no separate disable call.
  // The receive unit has its own function, so switching one direction does not go through the
  // other's operation.
  return hwxdev::HwxSetTransmitUnit(Handle, Enable);
}
HWX_STATUS HwxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return hwxdev::HwxSetReceiveUnit(Handle, Enable);
}
HWX_STATUS HwxGetMultipleReceiveQueueConfig(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS HwxConfigureMultipleReceiveQueues(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

// ---------------------------------------------------------------------------
// Rings, buffers and resources.

HWX_STATUS HwxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                        void* CustomData) {
  // CustomData is an untyped pointer with no size beside it, handed on as it came. The caller and
  // the operation below must agree on what it points to.
  return hwxdev::HwxAllocateTransmitResources(Handle, AllocationAmount, CustomData);
}
HWX_STATUS HwxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                       void* CustomData) {
  return hwxdev::HwxAllocateReceiveResources(Handle, AllocationAmount, CustomData);
}
HWX_STATUS HwxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxFreeTransmitResources(Handle);
}
HWX_STATUS HwxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxFreeReceiveResources(Handle);
}
HWX_STATUS HwxReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // This frees a single queue's resources, whereas HwxFreeReceiveResources takes no queue.
  return hwxdev::HwxReleaseReceiveResourcesPerQueue(Handle, Queue);
}
HWX_STATUS HwxMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                             UINT32 ReleaseQueue) {
  // The queue that gains the resources comes before the one that gives them up. Both are UINT32,
  // so swapping them compiles without a warning and reverses the move.
  return _HwxDispatch<&Table::HwxFuncMoveAndSetupRxResourcesToQueue, kHwxStatusRule>(
      Handle, AllocateQueue, ReleaseQueue);
}
HWX_STATUS HwxAllocateTxBlastResources(HWX_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize,
                                       UINT32* NumberOfPackets) {
  // Under this rule a null NumberOfPackets gives HWX_STATUS_INVALID_ADAPTER_HANDLE too, so that
  // status does not prove that the handle is at fault. The two allocation-amount getters below
  // answer a null Count in the same way.
  return _HwxDispatch<&Table::HwxFuncAllocateTxBlastResources, kInvalidHandleForNullRule>(
      Handle, MaxPacketSize, NumberOfPackets);
}
HWX_STATUS HwxGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  // The slot's name lacks the Amount of the public function.
  return _HwxDispatch<&Table::HwxFuncGetTxResourceAllocation, kInvalidHandleForNullRule>(Handle,
                                                                                         Count);
}
HWX_STATUS HwxGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  return _HwxDispatch<&Table::HwxFuncGetRxResourceAllocation, kInvalidHandleForNullRule>(Handle,
                                                                                         Count);
}
HWX_STATUS HwxGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  // Control is untyped and no size goes with it, so the slot cannot find out how large the
  // caller's buffer is. The caller must supply one that suits the record of the family in use.
  return _HwxDispatch<&Table::HwxFuncGetTxControlStructure, kHwxStatusRule>(Handle, Control);
}
HWX_STATUS HwxGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control) {
  return _HwxDispatch<&Table::HwxFuncGetRxControlStructure, kHwxStatusRule>(Handle, Control);
}
HWX_STATUS HwxGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                            void* Control) {
  // The two template arguments must be of the same direction: a transmit slot paired with the
  // receive getter would compile, and would return the wrong record for queue 0.
  return ControlStructureForQueue<&Table::HwxFuncGetTxControlStructureForQueue,
                                  HwxGetTxControlStructure>(Handle, Queue, Control);
}
HWX_STATUS HwxGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                            void* Control) {
  // The fallback is HwxGetRxControlStructure, so on a family without the per-queue slot a request
  // for queue 0 gives the same result as calling that function directly.
  return ControlStructureForQueue<&Table::HwxFuncGetRxControlStructureForQueue,
                                  HwxGetRxControlStructure>(Handle, Queue, Control);
}
HWX_TX_CONTROL* HwxGetGenericTxControlPointer(HWX_ADAPTER_HANDLE Handle) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return nullptr;
  // The pointer leads into the adapter structure itself. The caller does not own it and must not
  // free it, and it is good only as long as the adapter structure exists. Writes through it change
  // the adapter's own pool.
  return &_HwxHandleToStructurePtr(Handle)->TxControl;
}
HWX_TX_BUFFER* HwxGetTxBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  // Taking the pool through the getter reuses its handle check, so an invalid handle arrives here
  // as a null pool.
  HWX_TX_CONTROL* pool = HwxGetGenericTxControlPointer(Handle);
  // The tests run from left to right, so pool is known to be non-null before its fields are read.
  // Buffers is null when there is no pool to index. Count is one past the last index: with a Count
  // of 256, index 255 is returned and 256 refused, and a Count of 0 refuses them all.
  if (pool == nullptr || pool->Buffers == nullptr || Index >= pool->Count) return nullptr;
  // This is the element itself and not a copy, so the pointer goes stale once the Buffers array is
  // freed or replaced.
  return &pool->Buffers[Index];
}
HWX_STATUS HwxGetMaxPacketSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return hwxdev::HwxGetMaxPacketSize(Handle, Size);
}
HWX_STATUS HwxUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                      HWX_PACKET_CONTEXT_INFO* PacketContextInfo) {
  // A null PacketContextInfo is not refused by this dispatcher. It reaches the family's function,
  // which has to be ready for it.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncUpdatePacketContextInfo, kHwxStatusRule>(
      Handle, PacketContextInfo);
}
HWX_STATUS HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              UINT32* Count) {
  return hwxdev::HwxGetTransmitResourceCountOnQueue(Handle, Queue, Count);
}
HWX_STATUS HwxGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  // There is no count slot without a queue, so this uses the OnQueue slot and lets the dispatcher
  // supply the current transmit queue. With kOptional a null Count is passed on to the family and
  // not answered here.
  return _HwxDispatchOnCurrentQueue<&Table::HwxFuncGetTransmitResourceCountOnQueue, kHwxStatusRule,
                                    kTx, kOptional>(Handle, Count);
}
HWX_STATUS HwxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             UINT32* Count) {
  return hwxdev::HwxGetReceiveResourceCountOnQueue(Handle, Queue, Count);
}
HWX_STATUS HwxGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  // Same scheme as the transmit count, but with two differences to keep in mind when editing them
  // together: kOptional is absent, so null pointers are not waved through, and failed checks are
  // answered by kHwxParameterRule instead of kHwxStatusRule.
  return _HwxDispatchOnCurrentQueue<&Table::HwxFuncGetReceiveResourceCountOnQueue,
                                    kHwxParameterRule, kRx>(Handle, Count);
}
HWX_STATUS HwxGiveCurrentRxResourceBackToHw(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // This is a plain dispatch, so Queue is just one more argument for the family's function; no
  // direction is named and no current queue is filled in.
  return _HwxDispatch<&Table::HwxFuncGiveCurrentRxResourceBackToHw, kHwxParameterRule>(Handle,
                                                                                       Queue);
}
void* HwxGetCurrentTxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  // Failed checks come back as the no-value for void*, so the caller has to test the pointer
  // before using it. Neither its size nor its layout is reported.
  return _HwxDispatch<&Table::HwxFuncGetCurrentTxHwBuffer, kHwxNoValueRule<void*>>(Handle, Queue);
}
void* HwxGetCurrentRxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return _HwxDispatch<&Table::HwxFuncGetCurrentRxHwBuffer, kHwxNoValueRule<void*>>(Handle, Queue);
}

// ---------------------------------------------------------------------------
// Single frames.

HWX_STATUS HwxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, UINT32* TransmitFlags) {
  // DataLength is a value for a transmit but a pointer in the receive functions, where the length
  // can be returned. TransmitFlags is a pointer even here.
  return hwxdev::HwxTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
}
HWX_STATUS HwxTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                           UINT32* TransmitFlags) {
  return hwxdev::HwxTransmitData(Handle, Data, DataLength, TransmitFlags);
}
HWX_STATUS HwxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                            UINT32 DataLength, UINT32 TimeoutMs,
                                            UINT32* TransmitFlags) {
  // DataLength and TimeoutMs are neighbouring UINT32 arguments, so a swap would go unnoticed by
  // the compiler. The timeout is in milliseconds, and it sits before TransmitFlags in all the
  // confirming variants.
  return hwxdev::HwxTransmitDataOnQueueAndConfirm(Handle, Queue, Data, DataLength, TimeoutMs,
                                                  TransmitFlags);
}
HWX_STATUS HwxTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                     UINT32 TimeoutMs, UINT32* TransmitFlags) {
  return hwxdev::HwxTransmitDataAndConfirm(Handle, Data, DataLength, TimeoutMs, TransmitFlags);
}
HWX_STATUS HwxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                   UINT32* TransmitFlags, void* TxDescriptor) {
  // TxDescriptor is untyped and comes last. No descriptor type goes with it, so its layout has to
  // match the type the adapter is using, which HwxGetTxDescriptorType reports.
  return hwxdev::HwxTransmitDataAndDescOnQueueAndConfirm(Handle, Queue, Data, DataLength, TimeoutMs,
                                                         TransmitFlags, TxDescriptor);
}
HWX_STATUS HwxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        void* TxDescriptor) {
  // This variant takes a descriptor alone, with no data pointer or length beside it.
  return hwxdev::HwxTransmitDescriptorOnQueue(Handle, Queue, TxDescriptor);
}
HWX_STATUS HwxTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* TxDescriptor) {
  return hwxdev::HwxTransmitDescriptor(Handle, TxDescriptor);
}
HWX_STATUS HwxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                               UINT32 DataLength, UINT32* TransmitFlags,
                                               void* TxDescriptor) {
  return hwxdev::HwxTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, TransmitFlags,
                                                     TxDescriptor);
}
HWX_STATUS HwxTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                        UINT32* TransmitFlags, void* TxDescriptor) {
  return hwxdev::HwxTransmitDataAndDescriptor(Handle, Data, DataLength, TransmitFlags,
                                              TxDescriptor);
}
HWX_STATUS HwxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                 UINT32* DataLength, UINT32* ReceiveFlags) {
  // DataLength is a pointer, so it can bring the length back to the caller. Whatever it held
  // before the call should not be relied on afterwards.
  return hwxdev::HwxReceiveDataOnQueue(Handle, Queue, Data, DataLength, ReceiveFlags);
}
HWX_STATUS HwxReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                          UINT32* ReceiveFlags) {
  return hwxdev::HwxReceiveData(Handle, Data, DataLength, ReceiveFlags);
}
HWX_STATUS HwxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                              UINT32* DataLength, UINT32* StatusFlags,
                                              void* RxDescriptor) {
  // The flags argument is called StatusFlags here and ReceiveFlags in the calls without a
  // descriptor, but it has the same type and the same place in the list.
  return hwxdev::HwxReceiveDataAndDescriptorOnQueue(Handle, Queue, Data, DataLength, StatusFlags,
                                                    RxDescriptor);
}
HWX_STATUS HwxReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                       UINT32* StatusFlags, void* RxDescriptor) {
  return hwxdev::HwxReceiveDataAndDescriptor(Handle, Data, DataLength, StatusFlags, RxDescriptor);
}

// ---------------------------------------------------------------------------
// Bulk and blast packets.

HWX_STATUS HwxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                          UINT32 PacketSize, UINT32* PacketCount) {
  // BufferSize and PacketSize are adjacent UINT32 values, the whole buffer first and one packet
  // second. HwxTransmitPackets takes its arguments in the same order.
  return hwxdev::HwxLoadPackets(Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
}
// The PacketCount test runs ahead of the dispatch, so a null PacketCount is answered with
// HWX_STATUS_INVALID_PARAMETER even when the handle is invalid too.
HWX_STATUS HwxTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                              UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  // Without Data the family sends what was loaded.
  if (PacketCount == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Data may be null, and kOptional is what lets that through. It relaxes the check for every
  // pointer in the call, though, which is why PacketCount had to be tested by hand. Dropping
  // kOptional would make it impossible to send packets loaded earlier with no Data.
  return _HwxDispatchOnQueue<&Table::HwxFuncTransmitPackets, kHwxParameterRule, kTx, kOptional>(
      Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
}
HWX_STATUS HwxLoadBlastPacket(HWX_ADAPTER_HANDLE Handle, UINT8* Packet, UINT32 PacketSize) {
  // The packet's bytes are handed over here, separately from sending them. No queue is named at
  // this stage; it is chosen in HwxBlastTransmitPackets.
  return _HwxDispatch<&Table::HwxFuncLoadBlastPacket, kHwxParameterRule>(Handle, Packet,
                                                                         PacketSize);
}
HWX_STATUS HwxBlastTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* PacketCount) {
  // Neither packet data nor a packet size is passed, so the packet must have been loaded with
  // HwxLoadBlastPacket first. PacketCount is a required pointer here and the dispatch checks it,
  // so no test by hand is needed as in HwxTransmitPackets.
  return _HwxDispatch<&Table::HwxFuncBlastTransmitPackets, kHwxParameterRule>(Handle, Queue,
                                                                              PacketCount);
}

// ---------------------------------------------------------------------------
// The packet buffer (FIFO) and the descriptor cache.

UINT32 HwxGetFifoSize(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxGetFifoSize(Handle); }
HWX_STATUS HwxGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                           UINT32* EndDword) {
  // Both bounds are in dwords, not bytes, the same unit the FIFO reads and writes take: dword 16
  // lies at byte 64. Either output pointer being null fails the check.
  return _HwxDispatch<&Table::HwxFuncGetFifoRange, kHwxParameterRule>(Handle, Type, StartDword,
                                                                      EndDword);
}
HWX_STATUS HwxReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadFifo32, kHwxParameterRule>(Handle, DwordOffset, Value);
}
HWX_STATUS HwxReadSelectedFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, HWX_FIFO_TYPE Type,
                                 UINT32* Value) {
  // Type comes after the offset here but before the outputs in HwxGetFifoRange, so the argument
  // lists cannot be copied from one to the other.
  return _HwxDispatch<&Table::HwxFuncReadSelectedFifo32, kHwxParameterRule>(Handle, DwordOffset,
                                                                            Type, Value);
}
HWX_STATUS HwxWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  // Value is passed by value, so the handle and the slot are all the dispatch has to check. The
  // offset's range is left to the family's function.
  return _HwxDispatch<&Table::HwxFuncWriteFifo32, kHwxParameterRule>(Handle, DwordOffset, Value);
}
UINT32 HwxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetDescriptorCacheSize(Handle);
}
HWX_STATUS HwxGetDescriptorCacheRange(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_CACHE_TYPE Type,
                                      UINT32* StartDword, UINT32* EndDword) {
  // The call has the same shape as HwxGetFifoRange but uses kHwxStatusRule, so a failed check need
  // not give the same status in both.
  return _HwxDispatch<&Table::HwxFuncGetDescriptorCacheRange, kHwxStatusRule>(Handle, Type,
                                                                              StartDword, EndDword);
}
HWX_STATUS HwxReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
  // Success does not prove that Value was written, since an invalid handle gives success as well.
  // A caller that needs to know must check the handle beforehand. A family without this slot is
  // still reported, as HWX_STATUS_NOT_IMPLEMENTED.
  return _HwxDispatch<&Table::HwxFuncReadDescriptorCache32, kDescriptorCacheReadRule>(Handle, Index,
                                                                                      Value);
}
