// The 10G family's packet buffers and descriptor caches; see merx_fifo.h.
#include "module3/merx_fifo.h"

#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"

namespace {

// Sizes in the interface record are in bytes, while callers number dwords; register addresses
// advance by this many bytes for each dword.
constexpr UINT32 kDwordBytes = 4;

// A FIFO's line window: the access register takes the line address (with
// the read or write strobe), the data registers follow 0x10 above it.
struct FifoWindow {
  // The data registers are found relative to this address, so one entry describes the whole
  // window.
  UINT32 access;
  // How much of the FIFO one line address exposes: 16 bytes are four data registers, 32 bytes are
  // eight.
  UINT32 lineBytes;
  UINT32 lineScale;  // the line address is multiplied by this
};
// Receive comes first here and in the initialisers below, which are positional.
struct FifoWindows {
  FifoWindow receive;
  FifoWindow transmit;
};
constexpr FifoWindows kT311Fifos = {{MERX_RX_FIFO_ACCESS, 16, 1}, {MERX_TX_FIFO_ACCESS, 16, 1}};
// T312's receive window is twice as wide as its transmit window, and its transmit line addresses
// are doubled.
constexpr FifoWindows kT312Fifos = {{MERX_RX_FIFO_ACCESS, 32, 1}, {MERX_TX_FIFO_ACCESS, 16, 2}};

// Where a dword of the FIFOs is: the window, its line address and data
// register; false beyond the FIFOs or for an invalid handle.
struct FifoPlace {
  UINT32 access;
  UINT32 line;
  UINT32 data;
};
// Both FIFOs share one dword numbering, receive first and transmit directly after it. With a
// receive FIFO of 0x80000 bytes, dword 0x20005 is byte 0x80014, so it falls 0x14 bytes into the
// transmit FIFO; at 16 bytes a line that is the data register at offset 4. *place is written only
// on success.
bool PlaceInFifos(HWX_ADAPTER_HANDLE handle, const FifoWindows& windows, UINT32 dword,
                  FifoPlace* place) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return false;
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(handle);
  // The product is formed in 64 bits: dword 0x40000000 would wrap to byte 0 in 32 bits and pass
  // the range check.
  UINT64 offset = UINT64{dword} * kDwordBytes;
  if (offset >= UINT64{merx->RxFifoSize} + merx->TxFifoSize) return false;
  const bool receive = offset < merx->RxFifoSize;
  // Line addresses count from the start of each FIFO, so the receive part is taken off for a
  // transmit dword.
  if (!receive) offset -= merx->RxFifoSize;
  const FifoWindow& window = receive ? windows.receive : windows.transmit;
  const UINT32 byte = static_cast<UINT32>(offset);
  *place = {window.access, (byte & MERX_FIFO_LINE) * window.lineScale,
            window.access + MERX_FIFO_DATA + byte % window.lineBytes};
  return true;
}

HWX_STATUS ReadFifo(HWX_ADAPTER_HANDLE handle, const FifoWindows& windows, UINT32 dword,
                    UINT32* value) {
  FifoPlace place{};
  // The output pointer is tested first, so a NULL one fails before any register is touched.
  if (value == nullptr || !PlaceInFifos(handle, windows, dword, &place))
    return HWX_STATUS_INVALID_PARAMETER;
  // The line and the read strobe go out in one write, which must precede the data register read
  // because that register shows whichever line was selected.
  hwxdev::HwxWriteMacRegister32(handle, place.access, place.line | MERX_FIFO_READ);
  *value = _HwxReadMacReg(handle, place.data);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteFifo(HWX_ADAPTER_HANDLE handle, const FifoWindows& windows, UINT32 dword,
                     UINT32 value) {
  FifoPlace place{};
  if (!PlaceInFifos(handle, windows, dword, &place)) return HWX_STATUS_INVALID_PARAMETER;
  // The order matters: select the line, load the data register, then repeat the same line with the
  // write strobe, so the strobe comes only once the data is in place.
  hwxdev::HwxWriteMacRegister32(handle, place.access, place.line);
  hwxdev::HwxWriteMacRegister32(handle, place.data, value);
  hwxdev::HwxWriteMacRegister32(handle, place.access, place.line | MERX_FIFO_WRITE);
  return HWX_STATUS_SUCCESS;
}

// The generation's windows (an invalid handle is turned away later).
const FifoWindows& WindowsOf(HWX_ADAPTER_HANDLE handle) {
  // The validity test comes first so that an invalid handle is never dereferenced. Such a handle
  // gets the T312 windows, which do no harm because PlaceInFifos refuses it before any register
  // access.
  const bool t311 = _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) &&
                    handle->HwxMacType == HWX_MAC_TYPE_MERX_T311;
  return t311 ? kT311Fifos : kT312Fifos;
}

// The dword range of one part of a two-part space.
void PartRange(UINT32 rxBytes, UINT32 txBytes, bool receive, UINT32* start, UINT32* end) {
  *start = receive ? 0 : rxBytes / kDwordBytes;
  *end = receive ? rxBytes / kDwordBytes : (rxBytes + txBytes) / kDwordBytes;
}

// T311's descriptor caches: a page register selects four dwords of a part.
struct CachePage {
  UINT32 page;
  // Mask of the page register's bits that survive a page change; the rest are rewritten.
  UINT32 kept;
  // The first of four consecutive data registers, one for each dword of the page.
  UINT32 data;
};
constexpr CachePage kT311RxCache = {MERX_RDRXCTL, MERX_RX_CACHE_PAGE_KEPT_T311,
                                    MERX_RX_CACHE_DATA_T311};
constexpr CachePage kT311TxCache = {MERX_TX_CACHE_PAGE_T311, MERX_TX_CACHE_PAGE_KEPT_T311,
                                    MERX_TX_CACHE_DATA_T311};
constexpr UINT32 kDwordsPerPage = 4;
// Ten polls 10 microseconds apart bound the wait to roughly 100 microseconds.
constexpr UINT32 kCachePagePolls = 10;
constexpr UINT32 kCachePagePollMicroseconds = 10;

// T312's transmit cache.
constexpr UINT32 kTxCachePolls = 100;
constexpr UINT32 kTxCachePollMicroseconds = 1;

// The receive-DMA memories: dwords and entries per line by type.
struct DmaMemory {
  UINT32 dwords;
  // Divides a dword index into a line and an entry: type 1 has 540 / 4 = 135 lines. Empty types
  // hold 1, so the divisor is never zero.
  UINT32 perLine;
};
constexpr std::array<DmaMemory, 12> kDmaMemories = {{
    {0, 1},     // 0
    {540, 4},   // 1: the receive descriptor cache
    {336, 7},   // 2
    {128, 4},   // 3
    {2304, 9},  // 4
    {32, 4},    // 5
    {256, 4},   // 6
    {2560, 5},  // 7
    {128, 4},   // 8
    {0, 1},     // 9
    {1024, 8},  // 10
    {256, 8},   // 11
}};
constexpr UINT32 kRxDescriptorMemory = 1;
constexpr UINT32 kDmaReadMicroseconds = 10;

// A type past the table gets the empty entry, so its size is 0 and reads of it return 0. The entry
// is static, which keeps the returned reference valid.
const DmaMemory& DmaMemoryOf(UINT32 type) {
  static constexpr DmaMemory kNone = {0, 1};
  return type < kDmaMemories.size() ? kDmaMemories[type] : kNone;
}

}  // namespace

UINT32 _HwxMerxGetFifoSize(HWX_ADAPTER_HANDLE Handle) {
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  return merx->RxFifoSize + merx->TxFifoSize;
}

// The range is half open and counted in dwords. With 0x80000 receive and 0x28000 transmit bytes,
// receive is 0 to 0x20000 and transmit 0x20000 to 0x2A000. The management types fail with the
// outputs untouched.
HWX_STATUS _HwxMerxGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE FifoType,
                                UINT32* StartDword, UINT32* EndDword) {
  if (FifoType == HWX_FIFO_TYPE_TX_MNG || FifoType == HWX_FIFO_TYPE_RX_MNG)
    return HWX_STATUS_NOT_IMPLEMENTED;
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  PartRange(merx->RxFifoSize, merx->TxFifoSize, FifoType == HWX_FIFO_TYPE_RX, StartDword, EndDword);
  return HWX_STATUS_SUCCESS;
}

// Takes the window layout from the handle's MAC type, whereas the T311 and T312 variants below use
// a fixed layout whatever the handle is.
HWX_STATUS _HwxMerxReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  return ReadFifo(Handle, WindowsOf(Handle), DwordOffset, Value);
}

HWX_STATUS _HwxMerxWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  return WriteFifo(Handle, WindowsOf(Handle), DwordOffset, Value);
}

HWX_STATUS _HwxMerxT311ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  return ReadFifo(Handle, kT311Fifos, DwordOffset, Value);
}

HWX_STATUS _HwxMerxT311WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  return WriteFifo(Handle, kT311Fifos, DwordOffset, Value);
}

HWX_STATUS _HwxMerxT312ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  return ReadFifo(Handle, kT312Fifos, DwordOffset, Value);
}

HWX_STATUS _HwxMerxT312WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  return WriteFifo(Handle, kT312Fifos, DwordOffset, Value);
}

UINT32 _HwxMerxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle) {
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  return merx->RxDescriptorCacheSize + merx->TxDescriptorCacheSize;
}

// Any type other than receive yields the transmit range, which starts where the receive cache
// ends.
HWX_STATUS _HwxMerxGetDescriptorCacheRange(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DESCRIPTOR_CACHE_TYPE Type, UINT32* StartDword,
                                           UINT32* EndDword) {
  const _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  PartRange(merx->RxDescriptorCacheSize, merx->TxDescriptorCacheSize,
            Type == HWX_DESCRIPTOR_CACHE_TYPE_RX, StartDword, EndDword);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT311ReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Value == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The size is in bytes and the index in dwords. The handle has to be validated before this,
  // since the size is read from its interface record.
  if (Index >= _HwxMerxGetDescriptorCacheSize(Handle) / kDwordBytes)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 rxDwords = _HwxMerxInterface(Handle)->RxDescriptorCacheSize / kDwordBytes;
  const bool receive = Index < rxDwords;
  const CachePage& cache = receive ? kT311RxCache : kT311TxCache;
  // Pages count from the start of each cache. With 128 receive dwords, index 134 becomes transmit
  // index 6: page 1, third data register.
  const UINT32 index = receive ? Index : Index - rxDwords;
  // The kept bits, the busy bit and the new page go out in a single write, so the register's other
  // settings are carried over.
  hwxdev::HwxWriteMacRegister32(Handle, cache.page,
                        (_HwxReadMacReg(Handle, cache.page) & cache.kept) |
                            MERX_CACHE_PAGE_BUSY_T311 |
                            merx_prep_field(index / kDwordsPerPage, MERX_CACHE_PAGE_T311));
  // The busy bit reading 0 marks the page as loaded; the data registers are read only after this
  // wait.
  _HwxPollMacRegister(
      Handle, cache.page, MERX_CACHE_PAGE_BUSY_T311, 0,
      {kCachePagePolls, _HwxMicroseconds(kCachePagePollMicroseconds), HwxPollOrder::kReadThenWait});
  *Value = _HwxReadMacReg(Handle, cache.data + (index % kDwordsPerPage) * kDwordBytes);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT312ReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
  if (Value == nullptr || Index >= _HwxMerxGetDescriptorCacheSize(Handle) / kDwordBytes)
    return HWX_STATUS_INVALID_PARAMETER;
  // One boundary splits the caches, so the transmit index never wraps: the
  // receive part reads the receive-DMA memory (0 beyond its 540 dwords).
  const UINT32 rxDwords = _HwxMerxInterface(Handle)->RxDescriptorCacheSize / kDwordBytes;
  // The two caches are reached by different hardware paths: receive through the receive-DMA
  // memory, transmit through its own line and data registers.
  if (Index < rxDwords) {
    *Value = _HwxT312ReadReceiveDmaMemory(Handle, Index, kRxDescriptorMemory);
    return HWX_STATUS_SUCCESS;
  }
  const UINT32 index = Index - rxDwords;
  hwxdev::HwxWriteMacRegister32(Handle, MERX_TX_CACHE_LINE, index / kDwordsPerPage);
  // Here the wait is for a ready bit to become set, the reverse of T311's busy bit.
  _HwxPollMacRegister(
      Handle, MERX_TX_CACHE_LINE, MERX_TX_CACHE_READY, MERX_TX_CACHE_READY,
      {kTxCachePolls, _HwxMicroseconds(kTxCachePollMicroseconds), HwxPollOrder::kReadThenWait});
  *Value = _HwxReadMacReg(Handle, MERX_TX_CACHE_DATA + (index % kDwordsPerPage) * kDwordBytes);
  return HWX_STATUS_SUCCESS;
}

// The size is in dwords, unlike the FIFO and descriptor cache sizes above, which are in bytes.
UINT32 _HwxT312GetReceiveDmaMemorySize(HWX_ADAPTER_HANDLE, UINT32 MemoryType) {
  return DmaMemoryOf(MemoryType).dwords;
}

UINT32 _HwxT312ReadReceiveDmaMemory(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                    UINT32 MemoryType) {
  const DmaMemory& memory = DmaMemoryOf(MemoryType);
  // An index past the end returns 0 without touching the hardware, so a caller cannot tell it from
  // a stored zero; check the size first where that matters.
  if (DwordIndex >= memory.dwords) return 0;
  const UINT32 command =
      merx_prep_field(MemoryType | DwordIndex % memory.perLine, MERX_RX_DMA_MEMORY_ENTRY) |
      DwordIndex / memory.perLine;
  hwxdev::HwxWriteMacRegister32(Handle, MERX_RX_DMA_MEMORY_COMMAND, command);
  // This read path polls no ready bit; the fixed delay separates the command from the data read.
  HwxDelayMicroseconds(kDmaReadMicroseconds);
  return _HwxReadMacReg(Handle, MERX_RX_DMA_MEMORY_DATA);
}
