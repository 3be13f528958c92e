// The 10G family's packet-buffer partitioning: dividing each direction's
// packet buffer among its eight size registers.
#include "module3/merx_txrx.h"

#include <iterator>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_i.h"

using namespace merx_txrx;

namespace {

// One way of dividing a direction's packet buffer among its eight size
// registers: the share of each register, as a divisor of the whole (0: the
// register gets nothing), and the line that reports it.
struct FifoLayout {
  UINT32 Divisor[MERX_PACKET_BUFFERS];
  const CHAR* RxLine;
  const CHAR* TxLine;
};
constexpr FifoLayout kFifoLayouts[] = {
    {{1, 0, 0, 0, 0, 0, 0, 0}, "Setting RX FIFO size to %dK\n", "Setting TX FIFO size to %dK\n"},
    {{8, 8, 8, 8, 8, 8, 8, 8},
     "Setting RX FIFO size to 8 buffers of %dK\n",
     "Setting TX FIFO size to 8 buffers of %dK\n"},
    {{4, 4, 4, 4, 0, 0, 0, 0},
     "Setting RX FIFO size to 4 buffers of %dK\n",
     "Setting TX FIFO size to 4 buffers of %dK\n"},
};

// Writes the layout's sizes into the size registers of a direction, each
// only when its size field differs.
void PartitionPacketBuffer(HWX_ADAPTER_HANDLE handle, const FifoLayout& layout, UINT32 total,
                           UINT32 (*sizeRegister)(UINT32), const CHAR* line) {
  HwxMaskedDebugPrint(kResourceMask, line, total / layout.Divisor[0] / kKiB);
  for (UINT32 i = 0; i < MERX_PACKET_BUFFERS; ++i) {
    const UINT32 divisor = layout.Divisor[i];
    const UINT32 target = (divisor == 0 ? 0 : total / divisor) & MERX_PBSIZE_SIZE;
    if ((_HwxReadMacReg(handle, sizeRegister(i)) & MERX_PBSIZE_SIZE) != target)
      hwxdev::HwxWriteMacRegister32(handle, sizeRegister(i), target);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Packet-buffer partitioning.

HWX_STATUS _HwxMerxSetNumberOfTxPB(HWX_ADAPTER_HANDLE Handle, MERX_TX_FIFO_CONFIG FifoCfg) {
  if (FifoCfg >= std::size(kFifoLayouts)) return HWX_STATUS_INVALID_PARAMETER;
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  const FifoLayout& layout = kFifoLayouts[FifoCfg];
  PartitionPacketBuffer(Handle, layout, merx->TxFifoSize, MERX_TXPBSIZE, layout.TxLine);
  merx->TxFifoCfg = FifoCfg;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetNumberOfRxPB(HWX_ADAPTER_HANDLE Handle, MERX_RX_FIFO_CONFIG FifoCfg) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (FifoCfg < std::size(kFifoLayouts)) {
    const FifoLayout& layout = kFifoLayouts[FifoCfg];
    PartitionPacketBuffer(Handle, layout, merx->RxFifoSize, MERX_RXPBSIZE, layout.RxLine);
  }
  merx->RxFifoCfg = FifoCfg;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetNumberOfTxPB(HWX_ADAPTER_HANDLE Handle, MERX_TX_FIFO_CONFIG* FifoCfg) {
  if (FifoCfg == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *FifoCfg = _HwxMerxInterface(Handle)->TxFifoCfg;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetNumberOfRxPB(HWX_ADAPTER_HANDLE Handle, MERX_RX_FIFO_CONFIG* FifoCfg) {
  if (FifoCfg == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *FifoCfg = _HwxMerxInterface(Handle)->RxFifoCfg;
  return HWX_STATUS_SUCCESS;
}
