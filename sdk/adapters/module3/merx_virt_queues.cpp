// A 10G virtual function's rings, queues and units. Its queue registers are
// its own (0x1000 + 0x40·q receive, 0x2000 + 0x40·q transmit); its register
// access puts them on the parent's queues 4·index + q. The units also set the
// parent's pool and traffic enables.
#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtxrx.h"
#include "hwxpoll_i.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx.h"
#include "module3/merx_txrx_path.h"
#include "module3/merx_virt.h"

namespace {

constexpr UINT32 kResourceMask = HWX_DEBUG_MASK_DRIVER_MAPPING;
// Only the transmit unit's timeout message prints under this mask; the register and
// descriptor-type traces use kResourceMask.
constexpr UINT32 kTransmitPathMask = 0x8;
constexpr UINT32 kDefaultAmount = 0;

// Polls of 1 ms for a queue's enable bit to show.
constexpr UINT32 kEnablePolls = 500;

// The VF pool's receive defaults.
constexpr UINT32 kPoolOffloads = MERX_VMOLR_AUPE | MERX_VMOLR_BAM | MERX_VMOLR_MPE;

constexpr UINT32 kKiB = 1024;
constexpr UINT32 kSmallBufferKiB = 2;

// Sets a queue's enable bit and reads it until it shows: false when it
// never does.
bool EnableAndWait(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  // The transmit unit passes its own control register here too, so this receive mask has to name
  // the same bit as MERX_TXDCTL_ENABLE.
  _HwxMerxSetRegBits(handle, reg, MERX_RXDCTL_ENABLE);
  // A queue that never comes up holds the caller for about 500 x 1 ms, half a second. Reading
  // before waiting means a bit that shows at once costs no delay.
  return _HwxPollMacRegister(handle, reg, MERX_RXDCTL_ENABLE, MERX_RXDCTL_ENABLE,
                             {kEnablePolls, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait});
}

// block is the register offset of the ring's base: low half there, high half at +4, length at +8.
// A base of 0x123456000 goes out as 0x23456000 and 0x1. The length is in bytes, so 128 descriptors
// of two quadwords give 2048.
void WriteRingBase(HWX_ADAPTER_HANDLE handle, UINT32 block, HWX_PHYSICAL_ADDRESS base,
                   UINT32 count) {
  hwxdev::HwxWriteMacRegister32(handle, block, static_cast<UINT32>(base));
  hwxdev::HwxWriteMacRegister32(handle, block + 4, static_cast<UINT32>(base >> 32));
  hwxdev::HwxWriteMacRegister32(handle, block + 8, count * sizeof(HWX_GENERIC_DESCRIPTOR));
}

}  // namespace

// ---------------------------------------------------------------------------
// Rings.

HWX_STATUS _HwxMerxVirtWriteTransmitRegisterDefaults(HWX_ADAPTER_HANDLE Handle,
                                                     _MERX_TX_CONTROL_STRUCT* TxControl,
                                                     UINT32 Queue) {
  // Taken by reference so that the head and tail offsets stored below stay in the caller's record.
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  WriteRingBase(Handle, MERX_VFTX(Queue, 0), tx.TxDescPhysical, tx.TxDescCount);
  tx.HeadOffset = MERX_VFTX(Queue, MERX_VF_HEAD);
  tx.TailOffset = MERX_VFTX(Queue, MERX_VF_TAIL);
  // Head equal to tail means an empty ring: nothing is sent until the tail moves on.
  hwxdev::HwxWriteMacRegister32(Handle, tx.HeadOffset, 0);
  hwxdev::HwxWriteMacRegister32(Handle, tx.TailOffset, 0);
  if (hwxdev::HwxGetCurrentResourceMethod(Handle, TRUE) == HWX_RESOURCE_HEAD_WRITEBACK) {
    // The enable flag shares the low word with the address, so the write-back address must be
    // aligned enough to leave that bit clear.
    const UINT32 low = static_cast<UINT32>(tx.TxHeadPhysical) | MERX_TDWBAL_HEAD_WB_EN;
    const UINT32 high = static_cast<UINT32>(tx.TxHeadPhysical >> 32);
    hwxdev::HwxWriteMacRegister32(Handle, MERX_VFTX(Queue, MERX_VF_TDWBAL), low);
    hwxdev::HwxWriteMacRegister32(Handle, MERX_VFTX(Queue, MERX_VF_TDWBAH), high);
    HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08X'0x%08X to VFTDWBAH'VFTDWBAL \n", high, low);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = _HwxMerxRxQueue(Handle, Queue);
  // The queue must exist and its ring and buffers must already be allocated; this method only
  // fills and programs them.
  if (rx == nullptr || rx->RxDescVirtual == nullptr || rx->RxBuffersPhysical == nullptr)
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  rx->HeadOffset = MERX_VFRX(Queue, MERX_VF_HEAD);
  rx->TailOffset = MERX_VFRX(Queue, MERX_VF_TAIL);
  // Set before the defaults are written, because _HwxMerxVirtSetupRxDefaultsOnQueue copies this
  // type into SRRCTL.
  rx->DescriptorType = HWX_DESC_ADVANCED;
  for (UINT32 i = 0; i < rx->RxDescCount; ++i) {
    HWX_GENERIC_DESCRIPTOR descriptor{};
    descriptor.LowPart.QuadPart = rx->RxBuffersPhysical[i];
    // Both quadwords carry the same buffer address, so either half of the descriptor leads to
    // buffer i.
    descriptor.HighPart.QuadPart = rx->RxBuffersPhysical[i];
    _HwxMerxWriteDescriptor(rx->RxDescVirtual, i, descriptor, MERX_DESC_ACCESS_QUADWORDS,
                            MERX_ORDINARY_PATH);
    // The stored copy is cleared with the ring, so no result from an earlier use of this slot can
    // be taken for a new one.
    rx->RxDescStored[i] = HWX_GENERIC_DESCRIPTOR{};
  }
  EnableAndWait(Handle, MERX_VFRX(Queue, MERX_VF_DESC_CTRL));
  // Its status needs no check: it fails only for a queue without a record, and that was ruled out
  // above.
  _HwxMerxVirtSetupRxDefaultsOnQueue(Handle, Queue);
  WriteRingBase(Handle, MERX_VFRX(Queue, 0), rx->RxDescPhysical, rx->RxDescCount);
  hwxdev::HwxWriteMacRegister32(Handle, rx->HeadOffset, 0);
  // The tail stops one short of a full circle, since tail equal to head would read as empty. With
  // 128 descriptors the tail is 127 and the hardware may fill 0 to 126. The count must not be 0,
  // or the subtraction wraps.
  hwxdev::HwxWriteMacRegister32(Handle, rx->TailOffset, rx->RxDescCount - 1);
  rx->RxDescTailIndex = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  const MERX_RX_CONTROL_STRUCT* rx = _HwxMerxRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 bytes = _HwxMerxBufferSize();
  // The size field counts whole KiB: 2048 bytes give 2 and 3072 give 3, while 1500 is no multiple
  // of 1024 and falls back to 2.
  const UINT32 kib = bytes % kKiB == 0 ? bytes / kKiB : kSmallBufferKiB;
  const UINT32 reg = MERX_VFRX(Queue, MERX_VF_SRRCTL);
  // Only the default fields are replaced and the register's other bits are kept. The mask on kib
  // stops a large size from spilling into neighbouring fields.
  const UINT32 control =
      (_HwxReadMacReg(Handle, reg) & ~MERX_VF_SRRCTL_DEFAULTS) | (kib & MERX_SRRCTL_BSIZEPKT) |
      static_cast<UINT32>(rx->DescriptorType) << merx_field_shift(MERX_SRRCTL_DESCTYPE);
  hwxdev::HwxWriteMacRegister32(Handle, reg, control);
  HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to the VF SRRCTL%d\n", control, Queue);
  const HWX_ADAPTER_HANDLE parent = _HwxMerxVirtParent(Handle);
  const UINT32 offloads = MERX_VMOLR(MERX_VF_POOL(_HwxMerxVirtIndex(Handle)));
  // The pool's register lies in the parent, indexed by this function's pool. Bits are only added,
  // so settings made there by others survive.
  const UINT32 pool = _HwxReadMacReg(parent, offloads) | kPoolOffloads;
  hwxdev::HwxWriteMacRegister32(parent, offloads, pool);
  HwxMaskedDebugPrint(kResourceMask, "Wrote 0x%08x to the VMOLR\n", pool);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Descriptor types: advanced only.

HWX_STATUS _HwxMerxVirtSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  HwxMaskedDebugPrint(kResourceMask,
                      "_HwxMerxVirtSetTxDescriptorType forcing advanced descriptor type. %d was "
                      "requested.\n",
                      Type);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // Only the records change; no transmit register is written here.
  for (UINT32 q = 0; q < merx->NumberOfTxQueues; ++q)
    merx->TxControl[q].DescriptorType = HWX_DESC_ADVANCED;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  HwxMaskedDebugPrint(kResourceMask,
                      "_HwxMerxVirtSetRxDescriptorType forcing advanced descriptor type. %d was "
                      "requested.\n",
                      Type);
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  for (UINT32 q = 0; q < merx->NumberOfRxQueues; ++q) {
    MERX_RX_CONTROL_STRUCT& rx = merx->RxControl[q];
    // A queue that is already advanced is skipped, which spares its SRRCTL and the parent's pool
    // register a rewrite.
    if (rx.DescriptorType == HWX_DESC_ADVANCED) continue;
    rx.DescriptorType = HWX_DESC_ADVANCED;
    // A queue without a ring needs no write now: _HwxMerxVirtSetupReceiveStructuresPerQueue
    // programs it once its memory exists.
    if (rx.RxDescVirtual != nullptr) _HwxMerxVirtSetupRxDefaultsOnQueue(Handle, q);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queues.

HWX_STATUS _HwxMerxVirtSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_RX_CONTROL_STRUCT* rx = _HwxMerxRxQueue(Handle, Queue);
  if (rx == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The choice is stored before any allocation, so the new queue stays current even when a step
  // below fails.
  _HwxMerxInterface(Handle)->CurrentRxQueue = Queue;
  // A queue that already has a ring is just selected; its descriptors and registers are left as
  // they are.
  if (rx->RxDescVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const HWX_STATUS status =
      _HwxMerxAllocateReceiveResourcesPerQueue(Handle, kDefaultAmount, nullptr, Queue);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxMerxVirtSetupReceiveStructuresPerQueue(Handle, Queue);
}

BOOLEAN _HwxMerxVirtIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit) {
  const UINT32 reg =
      Transmit ? MERX_VFTX(Queue, MERX_VF_DESC_CTRL) : MERX_VFRX(Queue, MERX_VF_DESC_CTRL);
  // One mask serves both directions, on the same footing as in EnableAndWait.
  return (_HwxReadMacReg(Handle, reg) & MERX_TXDCTL_ENABLE) != 0;
}

// ---------------------------------------------------------------------------
// Units.

HWX_STATUS _HwxMerxVirtSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // Stopping touches only this function's own queues. The parent's receive enable stays on, as
  // other functions may depend on it.
  if (!Enable) {
    for (UINT32 q = 0; q < merx->NumberOfRxQueues; ++q)
      _HwxMerxClearRegBits(Handle, MERX_VFRX(q, MERX_VF_DESC_CTRL), MERX_RXDCTL_ENABLE);
    return HWX_STATUS_SUCCESS;
  }
  _HwxMerxVirtEnablePools(Handle);
  const UINT32 queue = merx->CurrentRxQueue;
  // Only the current queue is started, so select it with _HwxMerxVirtSetCurrentRxQueue first.
  EnableAndWait(Handle, MERX_VFRX(queue, MERX_VF_DESC_CTRL));
  if (const MERX_RX_CONTROL_STRUCT* rx = _HwxMerxRxQueue(Handle, queue))
    hwxdev::HwxWriteMacRegister32(Handle, MERX_VFRX(queue, MERX_VF_TAIL), rx->RxDescCount - 1);
  const HWX_ADAPTER_HANDLE parent = _HwxMerxVirtParent(Handle);
  if ((_HwxReadMacReg(parent, MERX_RXCTRL) & MERX_RXCTRL_RXEN) == 0)
    _HwxMerxSetRegBits(parent, MERX_RXCTRL, MERX_RXCTRL_RXEN);
  // The defaults are added only when none of the kept bits is set; one such bit is enough to leave
  // the register alone.
  if ((_HwxReadMacReg(parent, MERX_RXDMACTL) & MERX_RXDMACTL_VF_KEPT) == 0)
    _HwxMerxSetRegBits(parent, MERX_RXDMACTL, MERX_RXDMACTL_VF_DEFAULT);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxVirtSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (!Enable) {
    // Queues that are already off are not written.
    for (UINT32 q = 0; q < merx->NumberOfTxQueues; ++q)
      if (_HwxMerxVirtIsQueueEnabled(Handle, q, TRUE))
        _HwxMerxClearRegBits(Handle, MERX_VFTX(q, MERX_VF_DESC_CTRL), MERX_TXDCTL_ENABLE);
    return HWX_STATUS_SUCCESS;
  }
  // The parent's transmit DMA is turned on before the queue, and starting covers queue 0 alone,
  // whereas stopping walks all the queues.
  _HwxMerxSetRegBits(_HwxMerxVirtParent(Handle), MERX_DMATXCTL, MERX_DMATXCTL_TE);
  // A timeout shows only in the debug output; the status returned is success either way.
  if (!EnableAndWait(Handle, MERX_VFTX(0, MERX_VF_DESC_CTRL)))
    HwxMaskedDebugPrint(kTransmitPathMask, "Unable to Set Transmit Path\n");
  return HWX_STATUS_SUCCESS;
}
