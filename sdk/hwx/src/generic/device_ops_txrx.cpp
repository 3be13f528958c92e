// The device API's transmit and receive operations (device_ops_i.h): queues
// and modes, rings and resources, single frames, the bulk load and the sizes
// of the packet buffer and the descriptor cache.
#include "device_ops_i.h"

#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxtxrx.h"

namespace hwxdev {

using Table = HWX_NDI_FUNCTION_TABLE;

namespace {

constexpr HwxDirection kTx = HwxDirection::kTransmit;
constexpr HwxDirection kRx = HwxDirection::kReceive;
// Marks a call whose pointer arguments may be null; the two frame helpers below pass it to the
// dispatcher.
constexpr HwxPointers kOptional = HwxPointers::kOptional;

// Queue counts: 0 for an invalid handle, one queue when the family does not
// count them.
constexpr HwxSlotRule<UINT32> kQueueCountRule{0, 0, 1};
// An invalid handle and a family without the slot both read as "unsupported", so HwxGetTxMode
// alone does not tell a caller which of the two it met.
constexpr HwxSlotRule<HWX_TX_MODE> kTxModeRule{HWX_TX_MODE_UNSUPPORTED, HWX_TX_MODE_UNSUPPORTED,
                                               HWX_TX_MODE_UNSUPPORTED};

// A family without queue selection has queue 0 only.
template <auto Slot>
HWX_STATUS SetCurrentQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue) {
  // The dispatcher's answer has to be looked at before it is returned, because
  // HWX_STATUS_NOT_IMPLEMENTED is not final here.
  const HWX_STATUS status = _HwxDispatch<Slot, kHwxStatusRule>(handle, queue);
  // Success and the other errors, such as the one for an invalid handle, go back unchanged.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  // Without queue selection, choosing queue 0 changes nothing and succeeds, while choosing queue 3
  // still answers HWX_STATUS_NOT_IMPLEMENTED.
  return queue == 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_IMPLEMENTED;
}

// A unit switch that succeeded is told to the user's callback of its event.
template <auto Slot, UINT32 Event>
HWX_STATUS SwitchUnit(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  // The family switches the unit before the callback is called, so the callback runs after the
  // change and a failed switch raises no event.
  const HWX_STATUS status = _HwxDispatch<Slot, kHwxStatusRule>(handle, enable);
  // Switching on and switching off raise the same event, and enable is not among the arguments, so
  // the callback is not told here which of the two happened.
  if (status == HWX_STATUS_SUCCESS)
    _HwxCallEventCallback(handle, Event, "Calling user-registered start event callback.\n");
  // The caller gets the status of the switch; nothing the callback does alters it.
  return status;
}

// The frame operations pass their pointers on as given.
template <auto Slot, HwxDirection Direction, typename... Args>
HWX_STATUS FrameOnQueue(HWX_ADAPTER_HANDLE handle, UINT32 queue, Args... args) {
  // Args are taken by value, so a pointer is passed on as the same pointer and the frame itself is
  // not copied here. The order of args must be the order of the slot's parameters after the queue.
  return _HwxDispatchOnQueue<Slot, kHwxStatusRule, Direction, kOptional>(handle, queue, args...);
}
// Serves the operations without a queue argument. They name the same slots as their OnQueue
// partners, so a family fills one entry for both, and the dispatcher supplies the current queue.
template <auto Slot, HwxDirection Direction, typename... Args>
HWX_STATUS FrameOnCurrentQueue(HWX_ADAPTER_HANDLE handle, Args... args) {
  return _HwxDispatchOnCurrentQueue<Slot, kHwxStatusRule, Direction, kOptional>(handle, args...);
}

// A timeout of 0 means the default, not "do not wait": 0 becomes HWX_DEFAULT_CONFIRM_TIMEOUT_MS,
// while 250 stays 250. The confirming operations below put their timeout through this before the
// family sees it.
constexpr UINT32 ConfirmTimeout(UINT32 timeoutMs) {
  return timeoutMs == 0 ? HWX_DEFAULT_CONFIRM_TIMEOUT_MS : timeoutMs;
}

// What a bulk load needs besides the handle and the queue: the data, a
// packet size within the adapter's largest frame, and a buffer of whole
// packets.
bool IsWholeLoad(HWX_ADAPTER_HANDLE handle, const void* data, UINT32 bufferSize, UINT32 packetSize,
                 const UINT32* packetCount) {
  // The packet size must be known to be nonzero before the remainder is taken below, since a
  // division by zero is undefined.
  if (data == nullptr || packetCount == nullptr || packetSize == 0) return false;
  // Stays 0 unless HwxGetMaxPacketSize writes it.
  UINT32 maximum = 0;
  // This call also validates the handle, so an invalid one is refused here before any load is
  // dispatched. It runs the family's size calculation too, so the limit is the one that holds at
  // the time of the load.
  if (hwxdev::HwxGetMaxPacketSize(handle, &maximum) != HWX_STATUS_SUCCESS || packetSize > maximum)
    return false;
  // The first test is needed for an empty buffer, as 0 % packetSize is 0 and would pass the
  // second. With packets of 1024 bytes, 4096 is accepted as four packets, 1500 is refused for its
  // remainder of 476, and 0 is refused as too small.
  return bufferSize >= packetSize && bufferSize % packetSize == 0;
}

}  // namespace

// A family with an empty slot is reported as having one queue, so a loop over the count still
// visits queue 0, which SetCurrentQueue accepts for such a family. A count of 0 is the answer for
// an invalid handle.
UINT32 HwxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetTxQueueCount, kQueueCountRule>(Handle);
}
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetRxQueueCount, kQueueCountRule>(Handle);
}
UINT32 HwxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetCurrentTxQueue, kHwxNoValueRule<UINT32>>(Handle);
}
UINT32 HwxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetCurrentRxQueue, kHwxNoValueRule<UINT32>>(Handle);
}
// Shares SetCurrentQueue with the receive side, so both directions treat a family without queue
// selection alike.
HWX_STATUS HwxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return SetCurrentQueue<&Table::HwxFuncSetCurrentTxQueue>(Handle, Queue);
}
HWX_STATUS HwxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return SetCurrentQueue<&Table::HwxFuncSetCurrentRxQueue>(Handle, Queue);
}
HWX_STATUS HwxEnableTxRoundRobinQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncEnableTxRoundRobinQueue, kHwxStatusRule>(Handle);
}
// One slot serves both directions, with Transmit choosing between them. The queue number is not
// compared with the queue count here.
BOOLEAN HwxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit) {
  return _HwxDispatch<&Table::HwxFuncIsQueueEnabled, kHwxNoValueRule<BOOLEAN>>(Handle, Queue,
                                                                               Transmit);
}
HWX_STATUS HwxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return _HwxDispatch<&Table::HwxFuncDisableRxQueue, kHwxStatusRule>(Handle, Queue);
}
HWX_STATUS HwxSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE Mode) {
  return _HwxDispatch<&Table::HwxFuncSetTxMode, kHwxStatusRule>(Handle, Mode);
}
HWX_TX_MODE HwxGetTxMode(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetTxMode, kTxModeRule>(Handle);
}
HWX_STATUS HwxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  return _HwxDispatch<&Table::HwxFuncSetTxDescriptorType, kHwxZeroForInvalidHandleRule>(Handle,
                                                                                        Type);
}
HWX_STATUS HwxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  return _HwxDispatch<&Table::HwxFuncSetRxDescriptorType, kHwxZeroForInvalidHandleRule>(Handle,
                                                                                        Type);
}
// Reads the method from the adapter's record and calls no slot, so it needs its own handle check.
// An invalid handle gives HWX_RESOURCE_DEFAULT, which a caller cannot tell from an adapter that is
// set to that method.
HWX_RESOURCE_METHOD HwxGetCurrentResourceMethod(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_RESOURCE_DEFAULT;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  return Transmit ? adapter->TxResourceMethod : adapter->RxResourceMethod;
}
HWX_STATUS HwxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SwitchUnit<&Table::HwxFuncSetTransmitUnit, HWX_EVENT_TX_UNIT_SWITCHED>(Handle, Enable);
}
HWX_STATUS HwxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SwitchUnit<&Table::HwxFuncSetReceiveUnit, HWX_EVENT_RX_UNIT_SWITCHED>(Handle, Enable);
}
// CustomData may be null and still reaches the family, which is why this does not go through plain
// _HwxDispatch.
HWX_STATUS HwxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                        void* CustomData) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncAllocateTransmitResources, kHwxStatusRule>(
      Handle, AllocationAmount, CustomData);
}
HWX_STATUS HwxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                       void* CustomData) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncAllocateReceiveResources, kHwxStatusRule>(
      Handle, AllocationAmount, CustomData);
}
HWX_STATUS HwxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncFreeTransmitResources, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncFreeReceiveResources, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return _HwxDispatch<&Table::HwxFuncReleaseReceiveResourcesPerQueue, kHwxStatusRule>(Handle,
                                                                                      Queue);
}
// Lets the family calculate first and then reads the record, so the order of the two steps
// matters: reading first would give the size from before the calculation. IsWholeLoad relies on
// this for its limit.
HWX_STATUS HwxGetMaxPacketSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  // A null Size gets the same status as an invalid handle, and nothing is calculated or written.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Size == nullptr)
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The family keeps the size it computes in the record; its answer is that
  // size again.
  _HwxCallSlot<&Table::HwxFuncCalculateMaxPacketSize, kHwxNoValueRule<UINT32>>(Handle);
  *Size = _HwxHandleToStructurePtr(Handle)->MaxPacketSize;
  // The slot's answer is dropped, so a family without the calculation is no error: the caller then
  // gets the size the record already holds.
  return HWX_STATUS_SUCCESS;
}
// Count is passed without kOptional, unlike the pointers of the frame operations, because the
// count is the whole result of the call.
HWX_STATUS HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              UINT32* Count) {
  return _HwxDispatchOnQueue<&Table::HwxFuncGetTransmitResourceCountOnQueue, kHwxStatusRule, kTx>(
      Handle, Queue, Count);
}
// Uses kHwxParameterRule where the transmit side uses kHwxStatusRule, so callers should not expect
// both to refuse a call with the same status.
HWX_STATUS HwxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             UINT32* Count) {
  return _HwxDispatchOnQueue<&Table::HwxFuncGetReceiveResourceCountOnQueue, kHwxParameterRule, kRx>(
      Handle, Queue, Count);
}
HWX_STATUS HwxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, UINT32* TransmitFlags) {
  return FrameOnQueue<&Table::HwxFuncTransmitDataOnQueue, kTx>(Handle, Queue, Data, DataLength,
                                                               TransmitFlags);
}
// Differs from HwxTransmitDataOnQueue only in where the queue comes from; the family sees the same
// slot and the same arguments after it.
HWX_STATUS HwxTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                           UINT32* TransmitFlags) {
  return FrameOnCurrentQueue<&Table::HwxFuncTransmitDataOnQueue, kTx>(Handle, Data, DataLength,
                                                                      TransmitFlags);
}
// The timeout stands between the length and the flags in the slot's parameters, and it arrives
// there already replaced by the default when the caller gave 0.
HWX_STATUS HwxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                            UINT32 DataLength, UINT32 TimeoutMs,
                                            UINT32* TransmitFlags) {
  return FrameOnQueue<&Table::HwxFuncTransmitDataOnQueueAndConfirm, kTx>(
      Handle, Queue, Data, DataLength, ConfirmTimeout(TimeoutMs), TransmitFlags);
}
HWX_STATUS HwxTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                     UINT32 TimeoutMs, UINT32* TransmitFlags) {
  return FrameOnCurrentQueue<&Table::HwxFuncTransmitDataOnQueueAndConfirm, kTx>(
      Handle, Data, DataLength, ConfirmTimeout(TimeoutMs), TransmitFlags);
}
HWX_STATUS HwxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                   UINT32* TransmitFlags, void* TxDescriptor) {
  return FrameOnQueue<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm, kTx>(
      Handle, Queue, Data, DataLength, ConfirmTimeout(TimeoutMs), TransmitFlags, TxDescriptor);
}
// Only a descriptor is handed over, without data or length.
HWX_STATUS HwxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        void* TxDescriptor) {
  return FrameOnQueue<&Table::HwxFuncTransmitDescriptorOnQueue, kTx>(Handle, Queue, TxDescriptor);
}
HWX_STATUS HwxTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* TxDescriptor) {
  return FrameOnCurrentQueue<&Table::HwxFuncTransmitDescriptorOnQueue, kTx>(Handle, TxDescriptor);
}
HWX_STATUS HwxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                               UINT32 DataLength, UINT32* TransmitFlags,
                                               void* TxDescriptor) {
  return FrameOnQueue<&Table::HwxFuncTransmitDataAndDescriptorOnQueue, kTx>(
      Handle, Queue, Data, DataLength, TransmitFlags, TxDescriptor);
}
HWX_STATUS HwxTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                        UINT32* TransmitFlags, void* TxDescriptor) {
  return FrameOnCurrentQueue<&Table::HwxFuncTransmitDataAndDescriptorOnQueue, kTx>(
      Handle, Data, DataLength, TransmitFlags, TxDescriptor);
}
// DataLength is a pointer here, where the transmit operations take a value. It is passed on
// unchecked, so a null one reaches the family.
HWX_STATUS HwxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                 UINT32* DataLength, UINT32* ReceiveFlags) {
  return FrameOnQueue<&Table::HwxFuncReceiveDataOnQueue, kRx>(Handle, Queue, Data, DataLength,
                                                              ReceiveFlags);
}
HWX_STATUS HwxReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                          UINT32* ReceiveFlags) {
  return FrameOnCurrentQueue<&Table::HwxFuncReceiveDataOnQueue, kRx>(Handle, Data, DataLength,
                                                                     ReceiveFlags);
}
HWX_STATUS HwxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                              UINT32* DataLength, UINT32* StatusFlags,
                                              void* RxDescriptor) {
  return FrameOnQueue<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, kRx>(
      Handle, Queue, Data, DataLength, StatusFlags, RxDescriptor);
}
HWX_STATUS HwxReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                       UINT32* StatusFlags, void* RxDescriptor) {
  return FrameOnCurrentQueue<&Table::HwxFuncReceiveDataAndDescriptorOnQueue, kRx>(
      Handle, Data, DataLength, StatusFlags, RxDescriptor);
}
// Checks the whole load before anything is dispatched, so the family is not handed a partial
// packet or one above the adapter's maximum.
HWX_STATUS HwxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                          UINT32 PacketSize, UINT32* PacketCount) {
  // Every refusal answers 1; an invalid handle has no packet size either.
  if (!IsWholeLoad(Handle, Data, BufferSize, PacketSize, PacketCount))
    return HWX_STATUS_INVALID_PARAMETER;
  // Data and PacketCount are known to be non-null here. IsWholeLoad does not look at Queue, so a
  // wrong queue number is left to the dispatcher and the family.
  return _HwxDispatchOnQueue<&Table::HwxFuncLoadPackets, kHwxParameterRule, kTx>(
      Handle, Queue, Data, BufferSize, PacketSize, PacketCount);
}
UINT32 HwxGetFifoSize(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetFifoSize, kHwxNoValueRule<UINT32>>(Handle);
}
// Goes through the slot on each call and keeps nothing in the record here, unlike
// HwxGetMaxPacketSize, which takes its answer from there.
UINT32 HwxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetDescriptorCacheSize, kHwxNoValueRule<UINT32>>(Handle);
}

}  // namespace hwxdev
