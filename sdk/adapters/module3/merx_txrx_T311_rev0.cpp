// The first generation's revision-0 path; see merx_txrx_T311_rev0.h.
#include "module3/merx_txrx_T311_rev0.h"

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_path.h"

namespace {

// Serves the transmit and receive operations of a controller whose ring descriptors lie
// complemented in host memory. The transmit, count, batch and ring set-up functions pass
// MERX_REV0_PATH to the shared path routines, which convert each descriptor as they read or write
// it. Receiving adds its own steps: the shared routine reads the frame at the queue's
// RxDescTailIndex, and only on success is that descriptor handed back, which moves the index on.
// The queue records of the adapter are the state all of this shares, so an index needed later has
// to be taken before the hand-back.
constexpr UINT32 kDescriptorMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kInvertedMask = 0x18;

// The descriptor software reads next is still in its stored (complemented)
// form in the ring.
bool NextIsStored(const MERX_RX_CONTROL_STRUCT& rx) {
  // Read through the ordinary path so that the bytes stay as they lie in the ring; this revision's
  // own path would already have undone the complement.
  const HWX_GENERIC_DESCRIPTOR raw = _HwxMerxReadDescriptor(
      rx.RxDescVirtual, rx.RxDescTailIndex, MERX_DESC_ACCESS_DWORDS, MERX_ORDINARY_PATH);
  // An address with a zero top byte shows 0xFF there once complemented: high dword 0x00000001 is
  // stored as 0xFFFFFFFE.
  return raw.LowPart.HighDword >> 24 == 0xFF;
}

}  // namespace

HWX_STATUS _HwxMerxT311Rev0TransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                            void* Data, UINT32 DataLength, UINT32*,
                                                            void* TxDescriptor) {
  // The post copies the descriptor back in the form it wrote, so the caller's TxDescriptor comes
  // back complemented.
  return _HwxMerxPostDescriptor(Handle, Queue, Data, DataLength, TxDescriptor, MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0ConfirmTransmit(HWX_ADAPTER_HANDLE Handle,
                                           MERX_TX_CONTROL_STRUCT* TxControl, UINT32 Timeout,
                                           UINT32 Queue) {
  return _HwxMerxConfirm(Handle, TxControl, Timeout, Queue, MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0TransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                         void* Data, UINT32 DataLength,
                                                         UINT32 Timeout, UINT32* TransmitFlags) {
  const HWX_STATUS status =
      _HwxMerxTransmitDataOnQueue(Handle, Queue, Data, DataLength, TransmitFlags);
  // After a failed post there is nothing new to wait for; the confirmation would watch an older
  // descriptor.
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxMerxT311Rev0ConfirmTransmit(Handle, _HwxMerxTxQueue(Handle, Queue), Timeout, Queue);
}

HWX_STATUS _HwxMerxT311Rev0GetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle,
                                                             UINT32 Queue, UINT32* ResourceCount) {
  HwxMaskedDebugPrint(kDescriptorMask,
                      "In _HwxMerxT311Rev0TransmitDescriptorCountOnQueue function\n");
  return _HwxMerxCountTransmitDescriptors(Handle, Queue, ResourceCount, MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0GetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                          UINT32* ResourceCount) {
  return _HwxMerxCountReceiveDescriptors(Handle, Queue, ResourceCount, MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0ReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                           void* Data, UINT32* DataLength,
                                                           UINT32* ReceiveFlags,
                                                           void* RxDescriptor) {
  const MERX_RX_CONTROL_STRUCT* rx = _HwxMerxRxQueue(Handle, Queue);
  // Checked before NextIsStored, which reads the ring without a test of its own.
  if (rx == nullptr || rx->RxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // This decides the trace line only; the read below restores the descriptor by itself.
  if (NextIsStored(*rx))
    HwxMaskedDebugPrint(kInvertedMask,
                        "Inverting RX descriptor because buffer address starting in FF detected.");
  // Zeroed because the shared routine can return before it fills the descriptor, and the dump at
  // the end prints it in any case.
  HWX_GENERIC_DESCRIPTOR seen{};
  // Taken now because the hand-back moves RxDescTailIndex to the next descriptor.
  const UINT32 index = rx->RxDescTailIndex;
  const HWX_STATUS status = _HwxMerxReceiveFrame(Handle, Queue, Data, DataLength, ReceiveFlags,
                                                 RxDescriptor, &seen, MERX_REV0_PATH);
  if (status == HWX_STATUS_SUCCESS) {
    // The frame's data is already copied out here; after this call the controller may fill the
    // buffer again.
    _HwxMerxT311Rev0GiveRxDescToHardware(Handle, Queue, index);
  } else {
    HwxMaskedDebugPrint(kDescriptorMask,
                        "HwxMerxReceiveDataAndDescriptor: Resource not available.  Queue = %X\n",
                        Queue);
    HwxMaskedDebugPrint(kDescriptorMask, "Descriptor V-Address: %08X\n",
                        static_cast<UINT32>(reinterpret_cast<UINT64>(&rx->RxDescVirtual[index])));
    // Only the low 32 bits of the address are printed.
    HwxMaskedDebugPrint(kDescriptorMask, "Descriptor Physical:  %08X\n",
                        static_cast<UINT32>(rx->RxDescPhysical + index * sizeof seen));
  }
  HwxMaskedDebugPrint(kDescriptorMask, "Receive Descriptor (Queue %X):\n", Queue);
  HwxMaskedDebugPrint(kDescriptorMask, "  Lower (Buffer Address): %08X'%08X\n",
                      seen.LowPart.HighDword, seen.LowPart.LowDword);
  HwxMaskedDebugPrint(kDescriptorMask, "  Upper: %08X'%08X\n", seen.HighPart.HighDword,
                      seen.HighPart.LowDword);
  return status;
}

HWX_STATUS _HwxMerxT311Rev0LoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount) {
  return _HwxMerxLoadBatch(Handle, Queue, Data, BufferSize, PacketSize, PacketCount,
                           MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0TransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                           UINT32 BufferSize, UINT32 PacketSize,
                                           UINT32* PacketCount) {
  return _HwxMerxSendBatch(Handle, Queue, Data, BufferSize, PacketSize, PacketCount,
                           MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0SetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle,
                                                               BOOLEAN Enable) {
  // Both registers are read first, so that the writes below change their own bits and keep the
  // rest.
  const UINT32 pools = _HwxReadMacReg(Handle, MERX_VMD_CTL);
  const UINT32 control = _HwxReadMacReg(Handle, MERX_RXDMACTL);
  if (Enable) {
    hwxdev::HwxWriteMacRegister32(Handle, MERX_FCTRL,
                          _HwxReadMacReg(Handle, MERX_FCTRL) & ~(MERX_FCTRL_UPE | MERX_FCTRL_MPE));
    hwxdev::HwxWriteMacRegister32(Handle, MERX_VMD_CTL,
                          (pools & ~MERX_VMD_CTL_VMDQ_FILTER) | MERX_VMD_CTL_VMDQ_EN);
    hwxdev::HwxWriteMacRegister32(Handle, MERX_RXDMACTL, control | MERX_RXDMACTL_POOLS_T311);
  } else {
    // Disabling drops only the enable bit and the pool bits; the filter field and MERX_FCTRL stay
    // as they are.
    hwxdev::HwxWriteMacRegister32(Handle, MERX_VMD_CTL, pools & ~MERX_VMD_CTL_VMDQ_EN);
    hwxdev::HwxWriteMacRegister32(Handle, MERX_RXDMACTL, control & ~MERX_RXDMACTL_POOLS_T311);
  }
  return HWX_STATUS_SUCCESS;
}

void _HwxMerxT311Rev0GiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                          UINT32 DescIndex) {
  // The tail register comes from the queue number here, while the ordinary hand-back takes the
  // offset kept in the queue's record.
  _HwxMerxHandBackReceiveDescriptor(Handle, Queue, DescIndex, MERX_RDT(Queue), MERX_REV0_PATH);
}

HWX_STATUS _HwxMerxT311Rev0SetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  return _HwxMerxProgramReceiveRing(Handle, Queue, MERX_REV0_PATH);
}
