// The transmit, receive and queue operations of the device API: their rows of
// the table test, then the queue test, the current-queue forms and the
// answers and fallbacks of their own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Used where the wrapper hands the family's answer back as it is; rows that expect something else
// name it.
constexpr UINT64 kAnswer = kFamilyAnswer;
// Length, time-out and queue have different values, so arguments passed in the wrong order fail
// the comparison of the recorded list.
constexpr UINT32 kLength = 60;
constexpr UINT32 kTimeout = 250;
// Neither 0, the queue of a family without queue selection, nor 1, the value of TRUE: a queue that
// was dropped or mixed up shows.
constexpr UINT32 kQueue = 2;

// What the wrappers are given.
UINT8 frame[1024];
// The lambdas of the rows capture nothing, so what they pass has to live at namespace scope. The
// recorded arguments hold the addresses, which makes the contents irrelevant to the table test.
UINT32 flags;
UINT32 resourceCount;
UINT32 start;
UINT32 end;
UINT32 value;
UINT8 txDescriptor[16];
UINT8 control[64];
UINT8 custom[8];
HWX_PACKET_CONTEXT_INFO context;

}  // namespace

// The frame operations go to the family with queue 0: the OnQueue forms are
// given it, the others find it as the current queue. The rows of the queue
// counts and current queues come last, so that the rows before them see a
// family that neither counts nor selects its queues.
std::vector<WrapperCase> TxRxCases() {
  // In the table tests the slots filled for one row are still filled for the rows after it. Were
  // HwxGetCurrentTxQueue placed above HwxTransmitData, the latter would find the family's answer
  // as its current queue instead of the expected 0. New rows that count or select queues therefore
  // belong at the end. A nullptr as the fourth entry means that there is no pointer to miss, that
  // a missing one is passed on, or that its answer is not the usual one and is tested separately.
  return {
      // Queues and modes.
      {"HwxEnableTxRoundRobinQueue",
       Fill<&Table::HwxFuncEnableTxRoundRobinQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEnableTxRoundRobinQueue(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxIsQueueEnabled",
       Fill<&Table::HwxFuncIsQueueEnabled>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsQueueEnabled(h, kQueue, TRUE)); },
       nullptr,
       {kQueue, TRUE},
       FALSE,
       FALSE,
       2},
      {"HwxDisableRxQueue",
       Fill<&Table::HwxFuncDisableRxQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxDisableRxQueue(h, kQueue)); },
       nullptr,
       {kQueue},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxSetTxMode",
       Fill<&Table::HwxFuncSetTxMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetTxMode(h, HWX_TX_MODE_PUSH)); },
       nullptr,
       {HWX_TX_MODE_PUSH},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetTxMode",
       Fill<&Table::HwxFuncGetTxMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTxMode(h)); },
       nullptr,
       {},
       HWX_TX_MODE_UNSUPPORTED,
       HWX_TX_MODE_UNSUPPORTED,
       kAnswer},
      {"HwxSetTxDescriptorType",
       Fill<&Table::HwxFuncSetTxDescriptorType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetTxDescriptorType(h, HWX_DESC_ADVANCED)); },
       nullptr,
       {HWX_DESC_ADVANCED},
       HWX_STATUS_SUCCESS,
       kNotImplemented,
       kAnswer},
      {"HwxSetRxDescriptorType",
       Fill<&Table::HwxFuncSetRxDescriptorType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetRxDescriptorType(h, HWX_DESC_ADVANCED)); },
       nullptr,
       {HWX_DESC_ADVANCED},
       HWX_STATUS_SUCCESS,
       kNotImplemented,
       kAnswer},
      {"HwxGetTxDescriptorType",
       Fill<&Table::HwxFuncGetTxDescriptorType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTxDescriptorType(h)); },
       nullptr,
       {},
       HWX_DESC_LEGACY,
       HWX_DESC_LEGACY,
       kAnswer},
      {"HwxGetRxDescriptorType",
       Fill<&Table::HwxFuncGetRxDescriptorType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRxDescriptorType(h)); },
       nullptr,
       {},
       HWX_DESC_LEGACY,
       HWX_DESC_LEGACY,
       kAnswer},
      {"HwxGetSupportedResourceMethods",
       Fill<&Table::HwxFuncGetSupportedResourceMethods>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetSupportedResourceMethods(h, TRUE)); },
       nullptr,
       {TRUE},
       0,
       0,
       kAnswer},
      {"HwxSetResourceCalculationMethod",
       Fill<&Table::HwxFuncSetResourceCalculationMethod>,
       [](HWX_ADAPTER_HANDLE h) {
         // Method and direction are both recorded, FALSE as the second argument. An invalid handle
         // answers success here, unlike the rows around it that answer kInvalidHandle.
         return Word(HwxSetResourceCalculationMethod(h, HWX_RESOURCE_HEAD_WRITEBACK, FALSE));
       },
       nullptr,
       {HWX_RESOURCE_HEAD_WRITEBACK, FALSE},
       HWX_STATUS_SUCCESS,
       kNotImplemented,
       kAnswer},
      {"HwxSetTransmitUnit",
       Fill<&Table::HwxFuncSetTransmitUnit>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetTransmitUnit(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxSetReceiveUnit",
       Fill<&Table::HwxFuncSetReceiveUnit>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetReceiveUnit(h, FALSE)); },
       nullptr,
       {FALSE},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      // A family without queue selection has queue 0 only (see below).
      {"HwxSetCurrentTxQueue",
       Fill<&Table::HwxFuncSetCurrentTxQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetCurrentTxQueue(h, kQueue)); },
       nullptr,
       {kQueue},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxSetCurrentRxQueue",
       Fill<&Table::HwxFuncSetCurrentRxQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetCurrentRxQueue(h, kQueue)); },
       nullptr,
       {kQueue},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},

      // Rings, buffers and resources. Custom data is optional.
      {"HwxAllocateTransmitResources",
       Fill<&Table::HwxFuncAllocateTransmitResources>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxAllocateTransmitResources(h, 64, custom)); },
       nullptr,
       {64, W(custom)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxAllocateReceiveResources",
       Fill<&Table::HwxFuncAllocateReceiveResources>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxAllocateReceiveResources(h, 0, nullptr)); },
       nullptr,
       {0, 0},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxFreeTransmitResources",
       Fill<&Table::HwxFuncFreeTransmitResources>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxFreeTransmitResources(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxFreeReceiveResources",
       Fill<&Table::HwxFuncFreeReceiveResources>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxFreeReceiveResources(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxReleaseReceiveResourcesPerQueue",
       Fill<&Table::HwxFuncReleaseReceiveResourcesPerQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReleaseReceiveResourcesPerQueue(h, kQueue)); },
       nullptr,
       {kQueue},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxMoveAndSetupRxResourcesToQueue",
       Fill<&Table::HwxFuncMoveAndSetupRxResourcesToQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxMoveAndSetupRxResourcesToQueue(h, 1, kQueue)); },
       nullptr,
       {1, kQueue},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      // These answer 0xC86A2001 for a missing pointer too (see below).
      {"HwxAllocateTxBlastResources",
       Fill<&Table::HwxFuncAllocateTxBlastResources>,
       [](HWX_ADAPTER_HANDLE h) {
         // No call with a missing pointer in this row: the shared check expects
         // HWX_STATUS_INVALID_PARAMETER, which this wrapper does not give.
         return Word(HwxAllocateTxBlastResources(h, 1518, &resourceCount));
       },
       nullptr,
       {1518, W(&resourceCount)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetTxResourceAllocationAmount",
       Fill<&Table::HwxFuncGetTxResourceAllocation>,
       [](HWX_ADAPTER_HANDLE h) {
         // The slot's name lacks the Amount of the wrapper's name; the receive row below differs
         // in the same way.
         return Word(HwxGetTxResourceAllocationAmount(h, &resourceCount));
       },
       nullptr,
       {W(&resourceCount)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetRxResourceAllocationAmount",
       Fill<&Table::HwxFuncGetRxResourceAllocation>,
       [](HWX_ADAPTER_HANDLE h) {
         // Like the transmit row, this one leaves the missing pointer to the test of the unusual
         // answers.
         return Word(HwxGetRxResourceAllocationAmount(h, &resourceCount));
       },
       nullptr,
       {W(&resourceCount)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetTxControlStructure",
       Fill<&Table::HwxFuncGetTxControlStructure>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTxControlStructure(h, control)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTxControlStructure(h, nullptr)); },
       {W(control)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetRxControlStructure",
       Fill<&Table::HwxFuncGetRxControlStructure>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRxControlStructure(h, control)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRxControlStructure(h, nullptr)); },
       {W(control)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetTxControlStructureForQueue",
       Fill<&Table::HwxFuncGetTxControlStructureForQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // Queue 2 on purpose: for queue 0 an unimplemented slot falls back to the record without
         // a queue, which has its own test below.
         return Word(HwxGetTxControlStructureForQueue(h, kQueue, control));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The queue stays the same as in the full call, so the pointer is the one difference
         // between them.
         return Word(HwxGetTxControlStructureForQueue(h, kQueue, nullptr));
       },
       {kQueue, W(control)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetRxControlStructureForQueue",
       Fill<&Table::HwxFuncGetRxControlStructureForQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // The receive form falls back for queue 0 as well, hence queue 2 again.
         return Word(HwxGetRxControlStructureForQueue(h, kQueue, control));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // A missing record pointer is refused before the family is called, for this queue as for
         // the form without one.
         return Word(HwxGetRxControlStructureForQueue(h, kQueue, nullptr));
       },
       {kQueue, W(control)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxUpdatePacketContextInfo",
       Fill<&Table::HwxFuncUpdatePacketContextInfo>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdatePacketContextInfo(h, &context)); },
       nullptr,
       {W(&context)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetTransmitResourceCountOnQueue",
       Fill<&Table::HwxFuncGetTransmitResourceCountOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // Queue 0, because this wrapper tests its queue. A family without a count slot has one
         // queue, so queue 2 would be refused before it reached the slot.
         return Word(HwxGetTransmitResourceCountOnQueue(h, 0, &resourceCount));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTransmitResourceCountOnQueue(h, 0, nullptr)); },
       {0, W(&resourceCount)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetTransmitResourceCount",
       Fill<&Table::HwxFuncGetTransmitResourceCountOnQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTransmitResourceCount(h, &resourceCount)); },
       nullptr,
       {0, W(&resourceCount)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxGetReceiveResourceCountOnQueue",
       Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // The receive count also needs queue 0. It answers an invalid handle with kParameter,
         // where the transmit count answers kInvalidHandle. Its form without a queue refuses a
         // missing output too; the transmit form passes one on.
         return Word(HwxGetReceiveResourceCountOnQueue(h, 0, &resourceCount));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetReceiveResourceCountOnQueue(h, 0, nullptr)); },
       {0, W(&resourceCount)},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxGetReceiveResourceCount",
       Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetReceiveResourceCount(h, &resourceCount)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetReceiveResourceCount(h, nullptr)); },
       {0, W(&resourceCount)},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxGiveCurrentRxResourceBackToHw",
       Fill<&Table::HwxFuncGiveCurrentRxResourceBackToHw>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGiveCurrentRxResourceBackToHw(h, kQueue)); },
       nullptr,
       {kQueue},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxGetCurrentTxHwBuffer",
       Fill<&Table::HwxFuncGetCurrentTxHwBuffer>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetCurrentTxHwBuffer(h, kQueue)); },
       nullptr,
       {kQueue},
       0,
       0,
       W(&received)},
      {"HwxGetCurrentRxHwBuffer",
       Fill<&Table::HwxFuncGetCurrentRxHwBuffer>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetCurrentRxHwBuffer(h, kQueue)); },
       nullptr,
       {kQueue},
       0,
       0,
       W(&received)},

      // Single frames: pointers pass unchecked.
      {"HwxTransmitDataOnQueue",
       Fill<&Table::HwxFuncTransmitDataOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // The recorded order is queue, data, length, flags. The flags are passed as a pointer,
         // and a missing one is not refused, as the next row shows with its 0.
         return Word(HwxTransmitDataOnQueue(h, 0, frame, kLength, &flags));
       },
       nullptr,
       {0, W(frame), kLength, W(&flags)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitData",
       Fill<&Table::HwxFuncTransmitDataOnQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTransmitData(h, frame, kLength, nullptr)); },
       nullptr,
       {0, W(frame), kLength, 0},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitDataOnQueueAndConfirm",
       Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm>,
       [](HWX_ADAPTER_HANDLE h) {
         // The time-out must not be 0 here: the wrapper would replace it, and the family would
         // receive 500 instead of the value given.
         return Word(HwxTransmitDataOnQueueAndConfirm(h, 0, frame, kLength, kTimeout, &flags));
       },
       nullptr,
       {0, W(frame), kLength, kTimeout, W(&flags)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitDataAndConfirm",
       Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm>,
       [](HWX_ADAPTER_HANDLE h) {
         // The form without a queue fills the same slot as the one above; the wrapper puts the
         // current queue, 0 here, in front of the arguments.
         return Word(HwxTransmitDataAndConfirm(h, frame, kLength, kTimeout, &flags));
       },
       nullptr,
       {0, W(frame), kLength, kTimeout, W(&flags)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitDataAndDescOnQueueAndConfirm",
       Fill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm>,
       [](HWX_ADAPTER_HANDLE h) {
         // Six arguments reach the slot, with the descriptor after the flags. The time-out keeps
         // the fourth place that it has in the other confirming transmits.
         return Word(HwxTransmitDataAndDescOnQueueAndConfirm(h, 0, frame, kLength, kTimeout, &flags,
                                                             txDescriptor));
       },
       nullptr,
       {0, W(frame), kLength, kTimeout, W(&flags), W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitDescriptorOnQueue",
       Fill<&Table::HwxFuncTransmitDescriptorOnQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTransmitDescriptorOnQueue(h, 0, txDescriptor)); },
       nullptr,
       {0, W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitDescriptor",
       Fill<&Table::HwxFuncTransmitDescriptorOnQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTransmitDescriptor(h, txDescriptor)); },
       nullptr,
       {0, W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      // A descriptor without data.
      {"HwxTransmitDataAndDescriptorOnQueue",
       Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // The missing data and the length of 0 arrive as two zeros: the wrapper does not insist
         // on data when it is given a descriptor.
         return Word(HwxTransmitDataAndDescriptorOnQueue(h, 0, nullptr, 0, &flags, txDescriptor));
       },
       nullptr,
       {0, 0, 0, W(&flags), W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxTransmitDataAndDescriptor",
       Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // The same slot as the row above, now with data, and with queue 0 supplied by the
         // wrapper.
         return Word(HwxTransmitDataAndDescriptor(h, frame, kLength, &flags, txDescriptor));
       },
       nullptr,
       {0, W(frame), kLength, W(&flags), W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxReceiveDataOnQueue",
       Fill<&Table::HwxFuncReceiveDataOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // The third argument is a pointer here, not a length as in the transmit rows, so the
         // counter's address is expected.
         return Word(HwxReceiveDataOnQueue(h, 0, frame, &resourceCount, &flags));
       },
       nullptr,
       {0, W(frame), W(&resourceCount), W(&flags)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxReceiveData",
       Fill<&Table::HwxFuncReceiveDataOnQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReceiveData(h, frame, &resourceCount, nullptr)); },
       nullptr,
       {0, W(frame), W(&resourceCount), 0},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxReceiveDataAndDescriptorOnQueue",
       Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // Adds the descriptor as the last argument to those of the plain receive.
         return Word(
             HwxReceiveDataAndDescriptorOnQueue(h, 0, frame, &resourceCount, &flags, txDescriptor));
       },
       nullptr,
       {0, W(frame), W(&resourceCount), W(&flags), W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      {"HwxReceiveDataAndDescriptor",
       Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue>,
       [](HWX_ADAPTER_HANDLE h) {
         // Shares the slot of the row above, so its expected list is the same although the caller
         // names no queue.
         return Word(HwxReceiveDataAndDescriptor(h, frame, &resourceCount, &flags, txDescriptor));
       },
       nullptr,
       {0, W(frame), W(&resourceCount), W(&flags), W(txDescriptor)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},

      // Bulk and blast packets (the bulk load has rows of its own below).
      {"HwxTransmitPackets",
       Fill<&Table::HwxFuncTransmitPackets>,
       [](HWX_ADAPTER_HANDLE h) {
         // No data and zero sizes still reach the family: this wrapper leaves them unchecked,
         // unlike the bulk load.
         return Word(HwxTransmitPackets(h, 0, nullptr, 0, 0, &resourceCount));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Everything but the count pointer is usable here, 600 bytes being ten packets of 60, so
         // the refusal can come from that pointer alone.
         return Word(HwxTransmitPackets(h, 0, frame, 600, kLength, nullptr));
       },
       {0, 0, 0, 0, W(&resourceCount)},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxLoadBlastPacket",
       Fill<&Table::HwxFuncLoadBlastPacket>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxLoadBlastPacket(h, frame, kLength)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxLoadBlastPacket(h, nullptr, kLength)); },
       {W(frame), kLength},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxBlastTransmitPackets",
       Fill<&Table::HwxFuncBlastTransmitPackets>,
       [](HWX_ADAPTER_HANDLE h) {
         // Queue 2 reaches the family although no count slot is filled and the count is thus 1:
         // the blast does not test its queue, and so it has no row in kQueueCases.
         return Word(HwxBlastTransmitPackets(h, kQueue, &resourceCount));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxBlastTransmitPackets(h, kQueue, nullptr)); },
       {kQueue, W(&resourceCount)},
       kParameter,
       kNotImplemented,
       kAnswer},

      // The packet buffer and the descriptor cache.
      {"HwxGetFifoSize",
       Fill<&Table::HwxFuncGetFifoSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFifoSize(h)); },
       nullptr,
       {},
       0,
       0,
       kAnswer},
      {"HwxGetFifoRange",
       Fill<&Table::HwxFuncGetFifoRange>,
       [](HWX_ADAPTER_HANDLE h) {
         // Both ends of the range are outputs. They are two variables, so that exchanged pointers
         // would show in the recorded addresses.
         return Word(HwxGetFifoRange(h, HWX_FIFO_TYPE_TX, &start, &end));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // One missing output is enough for a refusal, even with the other one present.
         return Word(HwxGetFifoRange(h, HWX_FIFO_TYPE_TX, &start, nullptr));
       },
       {HWX_FIFO_TYPE_TX, W(&start), W(&end)},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxReadFifo32",
       Fill<&Table::HwxFuncReadFifo32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFifo32(h, 7, &value)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFifo32(h, 7, nullptr)); },
       {7, W(&value)},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxReadSelectedFifo32",
       Fill<&Table::HwxFuncReadSelectedFifo32>,
       [](HWX_ADAPTER_HANDLE h) {
         // The selected form puts the buffer's type between the index and the output; the plain
         // read above has no such argument.
         return Word(HwxReadSelectedFifo32(h, 7, HWX_FIFO_TYPE_RX_MNG, &value));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Index and type are the ones of the full call, so the missing output decides the answer.
         return Word(HwxReadSelectedFifo32(h, 7, HWX_FIFO_TYPE_RX_MNG, nullptr));
       },
       {7, HWX_FIFO_TYPE_RX_MNG, W(&value)},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxWriteFifo32",
       Fill<&Table::HwxFuncWriteFifo32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFifo32(h, 7, 0xA5A5)); },
       nullptr,
       {7, 0xA5A5},
       kParameter,
       kNotImplemented,
       kAnswer},
      {"HwxGetDescriptorCacheSize",
       Fill<&Table::HwxFuncGetDescriptorCacheSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetDescriptorCacheSize(h)); },
       nullptr,
       {},
       0,
       0,
       kAnswer},
      {"HwxGetDescriptorCacheRange",
       Fill<&Table::HwxFuncGetDescriptorCacheRange>,
       [](HWX_ADAPTER_HANDLE h) {
         // An invalid handle answers kInvalidHandle here, whereas the otherwise similar
         // HwxGetFifoRange answers kParameter. Wrappers of the same shape need not agree, so each
         // row spells out its own answers.
         return Word(HwxGetDescriptorCacheRange(h, HWX_DESCRIPTOR_CACHE_TYPE_SWITCH, &start, &end));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Here the start is the missing one, where the buffer's range leaves out the end; between
         // them the two rows cover both positions.
         return Word(
             HwxGetDescriptorCacheRange(h, HWX_DESCRIPTOR_CACHE_TYPE_SWITCH, nullptr, &end));
       },
       {HWX_DESCRIPTOR_CACHE_TYPE_SWITCH, W(&start), W(&end)},
       kInvalidHandle,
       kNotImplemented,
       kAnswer},
      // 0 for a missing pointer too (see below).
      {"HwxReadDescriptorCache32",
       Fill<&Table::HwxFuncReadDescriptorCache32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadDescriptorCache32(h, 3, &value)); },
       nullptr,
       {3, W(&value)},
       HWX_STATUS_SUCCESS,
       kNotImplemented,
       kAnswer},

      // Queue counts and current queues.
      {"HwxGetTxQueueCount",
       Fill<&Table::HwxFuncGetTxQueueCount>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTxQueueCount(h)); },
       nullptr,
       {},
       0,
       1,
       kAnswer},
      {"HwxGetRxQueueCount",
       Fill<&Table::HwxFuncGetRxQueueCount>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetRxQueueCount(h)); },
       nullptr,
       {},
       0,
       1,
       kAnswer},
      {"HwxGetCurrentTxQueue",
       Fill<&Table::HwxFuncGetCurrentTxQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetCurrentTxQueue(h)); },
       nullptr,
       {},
       0,
       0,
       kAnswer},
      {"HwxGetCurrentRxQueue",
       Fill<&Table::HwxFuncGetCurrentRxQueue>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetCurrentRxQueue(h)); },
       nullptr,
       {},
       0,
       0,
       kAnswer},
  };
}

namespace {

using TxRxTest = DispatchTest;

// A released adapter's record is gone: no wrapper reads it (the sanitizer
// would see it) and each gives its invalid-handle answer.
TEST_F(TxRxTest, ReleasedHandleGetsEachWrappersAnswerWithoutCallingTheFamily) {
  // This adapter is separate from the fixture's handle_, because the test releases it itself.
  HWX_ADAPTER_HANDLE released = Initialize(adaptertest::Owned());
  // The slots have to be filled while the record exists. With every slot of these rows filled, a
  // wrapper that still called through the old record would be caught by the recorder.
  for (const WrapperCase& wrapper : TxRxCases()) wrapper.FillSlots(released->NdiFunctions);
  // Going on after a failed release would test a live handle, so the test stops here.
  ASSERT_EQ(HwxReleaseAdapter(released), HWX_STATUS_SUCCESS);
  for (const WrapperCase& wrapper : TxRxCases()) {
    SCOPED_TRACE(wrapper.Name);
    // Cleared for each row, so that a call is blamed on the wrapper that made it.
    received = Received();
    EXPECT_EQ(wrapper.Invoke(released), wrapper.InvalidHandle);
    EXPECT_FALSE(received.called);
  }
}

// The operations that test their queue, with the direction whose count they
// are tested against and their answer to a queue out of range.
struct QueueCase {
  // The name goes into the trace and tells which row of the loop failed.
  const char* Name;
  // A function rather than a single slot, since the bulk load needs two slots filled.
  void (*FillSlots)(HWX_NDI_FUNCTION_TABLE&);
  // Takes the queue from the test, so one row serves the queues inside and outside the range.
  UINT64 (*Invoke)(HWX_ADAPTER_HANDLE, UINT32 queue);
  // True selects the transmit count, false the receive count. With two transmit queues and one
  // receive queue it also decides whether queue 1 is accepted.
  bool Transmit;
  // Either kInvalidHandle or kParameter: the operations do not agree on one answer, so a caller
  // cannot tell a bad queue from a bad handle by it.
  UINT64 OutOfRange;
};

// The bulk load's packets fit the adapter's largest frame.
UINT32 LargestFrame(HWX_ADAPTER_HANDLE handle) {
  // The size is stored in the record as well as returned, because HwxGetMaxPacketSize reads the
  // record after this call, as its test below shows.
  handle->MaxPacketSize = 1518;
  return handle->MaxPacketSize;
}
// The size slot gets LargestFrame instead of the recorder. The recorder would note a call even
// when the load is then refused, and it would not put 1518 into the record.
void FillLoadPackets(HWX_NDI_FUNCTION_TABLE& table) {
  Fill<&Table::HwxFuncLoadPackets>(table);
  table.HwxFuncCalculateMaxPacketSize = LargestFrame;
}

// Eight transmit operations, then three receive operations. All arguments but the queue are
// acceptable, so the queue alone can cause the refusal. A new operation that tests its queue needs
// a row here, with the direction of its count; both queue tests below run through the whole table.
const QueueCase kQueueCases[] = {
    {"HwxTransmitDataOnQueue", Fill<&Table::HwxFuncTransmitDataOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // The queue is the first argument after the handle, which is why the tests can look for it
       // at the front of the recorded list.
       return Word(HwxTransmitDataOnQueue(h, q, frame, kLength, &flags));
     },
     true, kInvalidHandle},
    {"HwxTransmitDataOnQueueAndConfirm", Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // The time-out of 0 is replaced before the family sees it; that does no harm here, because
       // these tests look at the queue and not at the time-out.
       return Word(HwxTransmitDataOnQueueAndConfirm(h, q, frame, kLength, 0, &flags));
     },
     true, kInvalidHandle},
    {"HwxTransmitDataAndDescOnQueueAndConfirm",
     Fill<&Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // Same time-out of 0 as above, with the descriptor behind the flags.
       return Word(
           HwxTransmitDataAndDescOnQueueAndConfirm(h, q, frame, kLength, 0, &flags, txDescriptor));
     },
     true, kInvalidHandle},
    {"HwxTransmitDescriptorOnQueue", Fill<&Table::HwxFuncTransmitDescriptorOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // A descriptor alone, without data, goes through the same test of the queue.
       return Word(HwxTransmitDescriptorOnQueue(h, q, txDescriptor));
     },
     true, kInvalidHandle},
    {"HwxTransmitDataAndDescriptorOnQueue", Fill<&Table::HwxFuncTransmitDataAndDescriptorOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // Its answer to a bad queue is kInvalidHandle, although the handle itself is valid.
       return Word(HwxTransmitDataAndDescriptorOnQueue(h, q, frame, kLength, &flags, txDescriptor));
     },
     true, kInvalidHandle},
    {"HwxGetTransmitResourceCountOnQueue", Fill<&Table::HwxFuncGetTransmitResourceCountOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // Asking for the count of free resources is tested against the transmit count like the
       // sending operations.
       return Word(HwxGetTransmitResourceCountOnQueue(h, q, &resourceCount));
     },
     true, kInvalidHandle},
    {"HwxLoadPackets", FillLoadPackets,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // 600 bytes are ten whole packets of 60, well below the largest frame of 1518. The load's
       // own checks of the sizes therefore pass, and kParameter can only come from the queue.
       return Word(HwxLoadPackets(h, q, frame, 600, kLength, &resourceCount));
     },
     true, kParameter},
    {"HwxTransmitPackets", Fill<&Table::HwxFuncTransmitPackets>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // Answers a bad queue with kParameter like the load, not with kInvalidHandle like the
       // single frames.
       return Word(HwxTransmitPackets(h, q, frame, 600, kLength, &resourceCount));
     },
     true, kParameter},
    {"HwxReceiveDataOnQueue", Fill<&Table::HwxFuncReceiveDataOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // From here on the rows are tested against the receive count.
       return Word(HwxReceiveDataOnQueue(h, q, frame, &resourceCount, &flags));
     },
     false, kInvalidHandle},
    {"HwxReceiveDataAndDescriptorOnQueue", Fill<&Table::HwxFuncReceiveDataAndDescriptorOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // The form with a descriptor has the same limit and the same answer as the plain receive.
       return Word(
           HwxReceiveDataAndDescriptorOnQueue(h, q, frame, &resourceCount, &flags, txDescriptor));
     },
     false, kInvalidHandle},
    {"HwxGetReceiveResourceCountOnQueue", Fill<&Table::HwxFuncGetReceiveResourceCountOnQueue>,
     [](HWX_ADAPTER_HANDLE h, UINT32 q) {
       // The one receive row that answers kParameter; its transmit counterpart answers
       // kInvalidHandle.
       return Word(HwxGetReceiveResourceCountOnQueue(h, q, &resourceCount));
     },
     false, kParameter},
};

// A count of 2 makes 0 and 1 the valid queues and 2 the first one out of range.
UINT32 TwoQueues(HWX_ADAPTER_HANDLE) { return 2; }

// Neither count slot is filled here, so both directions count one queue and 0 is the only one in
// range.
TEST_F(TxRxTest, WithoutQueueCountsOnlyQueueZeroReachesTheFamily) {
  for (const QueueCase& c : kQueueCases) {
    SCOPED_TRACE(c.Name);
    c.FillSlots(slots());
    received = Received();
    // Queue 1 is the first beyond the single queue, and 0xFFFFFFFF is the largest value the type
    // holds. A comparison that was signed, or that added 1 to the queue first, would let the
    // latter through.
    EXPECT_EQ(c.Invoke(handle_, 1), c.OutOfRange);
    EXPECT_EQ(c.Invoke(handle_, 0xFFFFFFFF), c.OutOfRange);
    EXPECT_FALSE(received.called);
    // The same row must work for queue 0; without this the refusals could have another cause.
    EXPECT_EQ(c.Invoke(handle_, 0), kFamilyAnswer);
    // Stops the test when nothing was recorded, since the next line indexes the list of arguments.
    ASSERT_TRUE(received.called);
    EXPECT_EQ(received.arguments[0], 0u);
  }
}

// Two transmit queues and one receive queue: each operation is tested against
// its own direction's count.
TEST_F(TxRxTest, EachDirectionHasItsOwnQueueCount) {
  // Only the transmit slot is filled, so the receive direction keeps its count of 1.
  slots().HwxFuncGetTxQueueCount = TwoQueues;
  for (const QueueCase& c : kQueueCases) {
    SCOPED_TRACE(c.Name);
    c.FillSlots(slots());
    received = Received();
    // Queue 2 is outside both counts, so the direction does not matter yet.
    EXPECT_EQ(c.Invoke(handle_, 2), c.OutOfRange);
    EXPECT_FALSE(received.called);
    // Queue 1 tells the directions apart: below the transmit count of 2, but not below the receive
    // count of 1. A wrapper that asked for the wrong count would fail here.
    EXPECT_EQ(c.Invoke(handle_, 1), c.Transmit ? kFamilyAnswer : c.OutOfRange);
    // received was last cleared before the call with queue 2, which recorded nothing, so this
    // speaks for queue 1.
    EXPECT_EQ(received.called, c.Transmit);
  }
}

// The queue-less forms use the family's current queue of their direction,
// which they do not test against the count.
UINT32 TransmitQueueThree(HWX_ADAPTER_HANDLE) { return 3; }
// Unlike the transmit queue 3, and both lie beyond the single queue that is counted when the count
// slots are empty. That the calls succeed shows that the current queue is not tested.
UINT32 ReceiveQueueFive(HWX_ADAPTER_HANDLE) { return 5; }

TEST_F(TxRxTest, QueueLessFormsUseTheCurrentQueueOfTheirDirection) {
  // Four slots are filled at once; the loop clears the record before each call, so they do not get
  // in each other's way.
  Fill<&Table::HwxFuncTransmitDataOnQueue, &Table::HwxFuncReceiveDataOnQueue,
       &Table::HwxFuncGetTransmitResourceCountOnQueue,
       &Table::HwxFuncGetReceiveResourceCountOnQueue>(slots());
  slots().HwxFuncGetCurrentTxQueue = TransmitQueueThree;
  slots().HwxFuncGetCurrentRxQueue = ReceiveQueueFive;
  // The queue expected is 3 for the transmit forms and 5 for the receive forms; the remaining
  // arguments are covered by the table rows.
  const struct {
    const char* name;
    UINT64 (*invoke)(HWX_ADAPTER_HANDLE);
    UINT64 queue;
  } forms[] = {
      {"HwxTransmitData",
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxTransmitData(h, frame, kLength, &flags)); }, 3},
      {"HwxGetTransmitResourceCount",
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetTransmitResourceCount(h, &resourceCount)); },
       3},
      {"HwxReceiveData",
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReceiveData(h, frame, &resourceCount, &flags)); },
       5},
      {"HwxGetReceiveResourceCount",
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetReceiveResourceCount(h, &resourceCount)); }, 5},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    received = Received();
    EXPECT_EQ(form.invoke(handle_), kFamilyAnswer);
    ASSERT_TRUE(received.called);
    // The wrapper has put the current queue in front of what the caller gave.
    EXPECT_EQ(received.arguments[0], form.queue);
  }
}

// The transmit count without a queue passes even a missing output on.
TEST_F(TxRxTest, TransmitResourceCountWithoutQueuePassesAMissingOutputOn) {
  // The slot for the current queue stays empty, so the wrapper falls back to queue 0.
  Fill<&Table::HwxFuncGetTransmitResourceCountOnQueue>(slots());
  EXPECT_EQ(HwxGetTransmitResourceCount(handle_, nullptr), kFamilyAnswer);
  // The first 0 is the queue, the second the missing pointer: the family has to cope with it
  // itself.
  EXPECT_EQ(received.arguments, (std::vector<UINT64>{0, 0}));
}

// The answers to a missing pointer that are not 1.
TEST_F(TxRxTest, SomeOperationsAnswerOtherThanOneForAMissingPointer) {
  // The slot that computes the largest frame is filled as well, to show that HwxGetMaxPacketSize
  // turns a missing output down before it asks the family.
  Fill<&Table::HwxFuncAllocateTxBlastResources, &Table::HwxFuncGetTxResourceAllocation,
       &Table::HwxFuncGetRxResourceAllocation, &Table::HwxFuncReadDescriptorCache32,
       &Table::HwxFuncCalculateMaxPacketSize>(slots());
  received = Received();
  EXPECT_EQ(HwxAllocateTxBlastResources(handle_, 1518, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxGetTxResourceAllocationAmount(handle_, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxGetRxResourceAllocationAmount(handle_, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // Success is also this wrapper's answer to an invalid handle, so the answer alone does not say
  // that a value was read.
  EXPECT_EQ(HwxReadDescriptorCache32(handle_, 3, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetMaxPacketSize(handle_, nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // One check for the five calls above: received was cleared once, before the first of them.
  EXPECT_FALSE(received.called);
}

// For a family that fills the slot but does not support selection; the wrappers must treat it like
// an empty slot.
HWX_STATUS NotImplementedQueue(HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

TEST_F(TxRxTest, WithoutQueueSelectionOnlyQueueZeroIsCurrent) {
  // The same four expectations run with empty slots and with slots that answer not implemented, so
  // the two cases cannot drift apart.
  for (const bool familyAnswers : {false, true}) {
    SCOPED_TRACE(familyAnswers ? "family answers 0xC86A0003" : "empty slots");
    slots().HwxFuncSetCurrentTxQueue = familyAnswers ? NotImplementedQueue : nullptr;
    slots().HwxFuncSetCurrentRxQueue = familyAnswers ? NotImplementedQueue : nullptr;
    // Queue 0 is current anyway when there is no selection, so choosing it succeeds; for queue 1
    // the answer stays not implemented.
    EXPECT_EQ(HwxSetCurrentRxQueue(handle_, 0), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxSetCurrentRxQueue(handle_, 1), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(HwxSetCurrentTxQueue(handle_, 0), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxSetCurrentTxQueue(handle_, 1), HWX_STATUS_NOT_IMPLEMENTED);
  }
  // The handle is tested before the special case of queue 0; otherwise this call would succeed.
  EXPECT_EQ(HwxSetCurrentRxQueue(nullptr, 0), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// A family that keeps one receive control record: queue 0 gets it through the
// queue-less slot, other queues are not implemented.
HWX_STATUS OneRxRecord(HWX_ADAPTER_HANDLE, void* out) {
  // Three bytes, one less than the buffer of the test, so the byte left over shows how much was
  // copied. The caller's buffer must hold at least these three.
  static constexpr UINT8 kRecord[] = {0x52, 0x58, 0x30};
  std::memcpy(out, kRecord, sizeof kRecord);
  return HWX_STATUS_SUCCESS;
}
// Leaves the output untouched, so whatever the test finds there came from the fallback.
HWX_STATUS NotImplementedForQueue(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

TEST_F(TxRxTest, ControlStructureForQueueZeroFallsBackToTheQueueLessRecord) {
  // One function fills both directions' slots, as only the copied bytes and the status matter; the
  // transmit checks below look at the status alone.
  slots().HwxFuncGetRxControlStructure = OneRxRecord;
  slots().HwxFuncGetTxControlStructure = OneRxRecord;
  // An empty slot and one that answers not implemented must both lead to the fallback.
  for (const bool familyAnswers : {false, true}) {
    SCOPED_TRACE(familyAnswers ? "family answers 0xC86A0003" : "empty slots");
    slots().HwxFuncGetRxControlStructureForQueue = familyAnswers ? NotImplementedForQueue : nullptr;
    slots().HwxFuncGetTxControlStructureForQueue = familyAnswers ? NotImplementedForQueue : nullptr;
    std::array<UINT8, 4> out{};
    EXPECT_EQ(HwxGetRxControlStructureForQueue(handle_, 0, out.data()), HWX_STATUS_SUCCESS);
    // The last 0 is the buffer's initial value, which the record does not reach.
    EXPECT_EQ(out, (std::array<UINT8, 4>{0x52, 0x58, 0x30, 0}));
    // Cleared, so that the bytes from queue 0 cannot pass for an output of queue 1.
    out = {};
    EXPECT_EQ(HwxGetRxControlStructureForQueue(handle_, 1, out.data()), HWX_STATUS_NOT_IMPLEMENTED);
    // No fallback for queue 1: handing out the single record for it would describe the wrong
    // queue.
    EXPECT_EQ(out, (std::array<UINT8, 4>{}));
    EXPECT_EQ(HwxGetTxControlStructureForQueue(handle_, 0, out.data()), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetTxControlStructureForQueue(handle_, 1, out.data()), HWX_STATUS_NOT_IMPLEMENTED);
  }
}

// Every confirming transmit turns a time-out of 0 into 500 ms; the time-out is
// the third argument after the queue.
TEST_F(TxRxTest, ConfirmingTransmitsWaitHalfASecondForATimeOutOfZero) {
  // Three wrappers but two slots, because the form without a queue shares the slot of
  // HwxTransmitDataOnQueueAndConfirm.
  Fill<&Table::HwxFuncTransmitDataOnQueueAndConfirm,
       &Table::HwxFuncTransmitDataAndDescOnQueueAndConfirm>(slots());
  // Plain function pointers, to which lambdas without captures convert; the second parameter is
  // the time-out.
  const std::vector<UINT64 (*)(HWX_ADAPTER_HANDLE, UINT32)> confirming = {
      [](HWX_ADAPTER_HANDLE h, UINT32 t) {
        return Word(HwxTransmitDataOnQueueAndConfirm(h, 0, frame, kLength, t, &flags));
      },
      [](HWX_ADAPTER_HANDLE h, UINT32 t) {
        // The wrapper adds the queue in front, so the time-out arrives in the same place as for
        // the two other forms.
        return Word(HwxTransmitDataAndConfirm(h, frame, kLength, t, &flags));
      },
      [](HWX_ADAPTER_HANDLE h, UINT32 t) {
        return Word(
            HwxTransmitDataAndDescOnQueueAndConfirm(h, 0, frame, kLength, t, &flags, txDescriptor));
      },
  };
  for (size_t i = 0; i < confirming.size(); ++i) {
    SCOPED_TRACE(i);
    // The value given and the value that reaches the family. The 1 shows that only 0 is replaced:
    // 500 is a default, not a lower limit.
    for (const auto& [given, reaching] : {std::pair<UINT32, UINT64>{0, 500}, {1, 1}, {250, 250}}) {
      received = Received();
      EXPECT_EQ(confirming[i](handle_, given), kFamilyAnswer);
      // Queue, data and length come before the time-out, which puts it at index 3; the list must
      // hold four entries before that one is read.
      ASSERT_GE(received.arguments.size(), 4u);
      EXPECT_EQ(received.arguments[3], reaching);
    }
  }
}

// The buffer must be a whole number of packets: 900 / 300 gives 3, while 1000 leaves 100 over and
// is refused. The limit of 1518 is inclusive. The case of 1519 uses two full packets, so that the
// packet's size is the only thing wrong. A packet size of 0 has to be caught before any division
// by it, and 0 bytes are refused although 0 is a multiple of 300.
TEST_F(TxRxTest, BulkLoadTakesWholePacketsWithinTheLargestFrame) {
  // Also supplies the limit of 1518 that the cases are measured against.
  FillLoadPackets(slots());
  const struct {
    const char* name;
    void* data;
    UINT32 bufferSize;
    UINT32 packetSize;
    UINT32* packetCount;
    UINT64 answer;
  } cases[] = {
      {"900 bytes of 300", frame, 900, 300, &resourceCount, kFamilyAnswer},
      {"one packet", frame, 300, 300, &resourceCount, kFamilyAnswer},
      {"the largest frame", frame, 1518, 1518, &resourceCount, kFamilyAnswer},
      {"1000 bytes of 300", frame, 1000, 300, &resourceCount, kParameter},
      {"a packet above the largest frame", frame, 1519 * 2, 1519, &resourceCount, kParameter},
      {"buffer shorter than a packet", frame, 200, 300, &resourceCount, kParameter},
      {"no buffer", frame, 0, 300, &resourceCount, kParameter},
      {"empty packets", frame, 900, 0, &resourceCount, kParameter},
      {"no data", nullptr, 900, 300, &resourceCount, kParameter},
      {"no count", frame, 900, 300, nullptr, kParameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received = Received();
    EXPECT_EQ(HwxLoadPackets(handle_, 0, c.data, c.bufferSize, c.packetSize, c.packetCount),
              c.answer);
    // A refused load must not reach the family; an accepted one must.
    EXPECT_EQ(received.called, c.answer == kFamilyAnswer);
  }
  received = Received();
  // One accepted load is repeated to see that the sizes arrive as given, in bytes, and not turned
  // into a number of packets.
  EXPECT_EQ(HwxLoadPackets(handle_, 0, frame, 900, 300, &resourceCount), kFamilyAnswer);
  EXPECT_EQ(received.arguments, (std::vector<UINT64>{0, W(frame), 900, 300, W(&resourceCount)}));
  EXPECT_EQ(HwxLoadPackets(nullptr, 0, frame, 900, 300, &resourceCount), kParameter);

  // The size slot stays filled and the arguments are valid, so not implemented comes from the
  // missing load slot.
  slots().HwxFuncLoadPackets = nullptr;
  EXPECT_EQ(HwxLoadPackets(handle_, 0, frame, 900, 300, &resourceCount), kNotImplemented);
}

// The largest frame comes from the record, after the family recomputed it
// when it can.
TEST_F(TxRxTest, MaxPacketSizeIsTheRecordsAfterTheFamilyRecomputedIt) {
  UINT32 size = 0;
  // With no family function to compute it, the value in the record is returned as it is.
  handle_->MaxPacketSize = 9018;
  EXPECT_EQ(HwxGetMaxPacketSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 9018u);
  // LargestFrame overwrites the 9018 in the record with 1518. Getting 1518 in the very next call
  // shows that the family is asked first and the record read afterwards; the other order would
  // still return 9018.
  slots().HwxFuncCalculateMaxPacketSize = LargestFrame;
  EXPECT_EQ(HwxGetMaxPacketSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 1518u);
  EXPECT_EQ(HwxGetMaxPacketSize(nullptr, &size), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// A switched unit calls the user's callback of its event, with its context,
// only when the family succeeded.
struct Calls {
  // Kept in the order of the calls, so that both the number of callbacks and their order can be
  // checked.
  std::vector<void*> contexts;
};
// At namespace scope because the callback is a plain function and receives nothing but its
// context.
Calls callbackCalls;
void RecordCallback(void* context) { callbackCalls.contexts.push_back(context); }
// Any answer but success will do; this one must come back to the caller unchanged and keep the
// callback from running.
HWX_STATUS UnitFails(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_ADAPTER_START_REQUIRED; }
HWX_STATUS UnitSwitches(HWX_ADAPTER_HANDLE, BOOLEAN) { return HWX_STATUS_SUCCESS; }

TEST_F(TxRxTest, SwitchedUnitsCallTheUsersCallbackOfTheirEvent) {
  // Only the addresses are used. Two different ones reveal a callback that is run for the wrong
  // event.
  int transmitContext = 0;
  int receiveContext = 0;
  // Namespace data outlives a test, so entries from an earlier run are dropped first.
  callbackCalls = Calls();
  ASSERT_EQ(HwxRegisterEventCallback(handle_, RecordCallback, HWX_EVENT_TX_UNIT_SWITCHED,
                                     &transmitContext),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxRegisterEventCallback(handle_, RecordCallback, HWX_EVENT_RX_UNIT_SWITCHED,
                                     &receiveContext),
            HWX_STATUS_SUCCESS);
  // Turns on the trace read by Messages below; it is set back to 0 at the end of the test.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_START_RESET);

  // An empty slot counts as a failure as well: no callback for it.
  EXPECT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
  slots().HwxFuncSetTransmitUnit = UnitFails;
  slots().HwxFuncSetReceiveUnit = UnitFails;
  EXPECT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_ADAPTER_START_REQUIRED);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_ADAPTER_START_REQUIRED);
  // Covers the three failed switches above, one without a family function and two that the family
  // refused.
  EXPECT_TRUE(callbackCalls.contexts.empty());

  slots().HwxFuncSetTransmitUnit = UnitSwitches;
  slots().HwxFuncSetReceiveUnit = UnitSwitches;
  // Switching off runs the callback just as switching on does: what counts is that the family
  // succeeded, not the new state.
  EXPECT_EQ(HwxSetTransmitUnit(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetReceiveUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(callbackCalls.contexts, (std::vector<void*>{&transmitContext, &receiveContext}));
  // Both directions write the same line, which speaks of a start even though the transmit unit was
  // switched off. The text alone does not tell which unit it was.
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_START_RESET),
            "Calling user-registered start event callback.\n"
            "Calling user-registered start event callback.\n");

  // Without a callback the switch is all there is.
  ASSERT_EQ(HwxUnregisterEventCallback(handle_, HWX_EVENT_TX_UNIT_SWITCHED), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxSetTransmitUnit(handle_, TRUE), HWX_STATUS_SUCCESS);
  // Still the two entries from before: the switch succeeded and nothing was added.
  EXPECT_EQ(callbackCalls.contexts.size(), 2u);
  HwxEnableDebugPrint(0);
}

// The adapter's own records: the pool, a buffer of it, the resource methods.
TEST_F(TxRxTest, PoolBufferAndResourceMethodsComeFromTheRecord) {
  // A pointer to the adapter's own member, not to a copy, so changes made through it take effect
  // in the adapter.
  EXPECT_EQ(HwxGetGenericTxControlPointer(handle_), &handle_->TxControl);
  EXPECT_EQ(HwxGetGenericTxControlPointer(nullptr), nullptr);
  EXPECT_EQ(HwxGetTxBuffer(handle_, 0), nullptr) << "empty pool";

  // The array has three buffers but the pool counts two. Index 2 must give nullptr although there
  // is memory behind it: the count is the limit, not the array.
  std::array<HWX_TX_BUFFER, 3> buffers{};
  handle_->TxControl.Buffers = buffers.data();
  handle_->TxControl.Count = 2;  // a pool that got fewer than its array holds
  EXPECT_EQ(HwxGetTxBuffer(handle_, 0), &buffers[0]);
  EXPECT_EQ(HwxGetTxBuffer(handle_, 1), &buffers[1]);
  EXPECT_EQ(HwxGetTxBuffer(handle_, 2), nullptr);
  EXPECT_EQ(HwxGetTxBuffer(nullptr, 0), nullptr);
  // The array is local to this test, so the record must not keep pointing at it after the test
  // ends.
  handle_->TxControl = {};

  // A different method for each direction, so that a mix-up of transmit and receive would show.
  handle_->TxResourceMethod = HWX_RESOURCE_HEAD_WRITEBACK;
  handle_->RxResourceMethod = HWX_RESOURCE_WRITEBACK;
  EXPECT_EQ(HwxGetCurrentResourceMethod(handle_, TRUE), HWX_RESOURCE_HEAD_WRITEBACK);
  EXPECT_EQ(HwxGetCurrentResourceMethod(handle_, FALSE), HWX_RESOURCE_WRITEBACK);
  // An invalid handle has no record to read and gets the default method.
  EXPECT_EQ(HwxGetCurrentResourceMethod(nullptr, TRUE), HWX_RESOURCE_DEFAULT);

  EXPECT_EQ(HwxGetMultipleReceiveQueueConfig(handle_), HWX_STATUS_SUCCESS);
  // Success even without an adapter, so this answer says nothing about the handle.
  EXPECT_EQ(HwxConfigureMultipleReceiveQueues(nullptr), HWX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace dispatchtest
