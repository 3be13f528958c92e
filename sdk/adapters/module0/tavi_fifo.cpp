// The 1G family's packet buffers and descriptor caches (tavi_fifo.h).
#include "module0/tavi_fifo.h"

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_i.h"
#include "module0/tavi_queues_i.h"
#include "module0/tavi_regs.h"

using namespace tavi_queues;
namespace {

// The answer for an offset past the end and for the null output pointers that are checked here. It
// is a bare 1, not one of the named status codes.
constexpr HWX_STATUS kOutOfRange = 1;

// Clears the low four address bits, because the memory is reached in lines of 16 bytes, or four
// dwords: 0x9014 becomes 0x9010.
constexpr UINT32 kLineMask = ~UINT32{0xF};
constexpr UINT32 kKb = 1024;
constexpr UINT32 kLargestJsh5Fifo = 0x5800;
// Already in dwords (0x24800 bytes), so it is stored as a range end without the division by 4 that
// the byte sizes need.
constexpr UINT32 kRxManageabilityEnd = 0x9200;  // dwords
constexpr UINT32 kCachePageDwords = 1024;
constexpr UINT32 kCacheDwordsPerPort = 768;

// The width must stay below 32, since shifting a 32-bit one by 32 is undefined. Field(0x00140022,
// 16, 16) gives 0x14.
UINT32 Field(UINT32 value, UINT32 shift, UINT32 bits) {
  return (value >> shift) & ((1u << bits) - 1);
}

// The register write's status is dropped here. Steps whose status is to be answered call
// HwxWriteMacRegister32 directly.
void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(handle, reg, value);
}

// The dword's data register in the access block's four-dword window.
UINT32 DataRegister(UINT32 dword) { return TAVI_FIFO_DATA + (dword & 3) * 4; }

// One line through the access block: loaded into the window and read, or
// loaded, the dword replaced and stored back. The answer is the read's or
// the store's status.
HWX_STATUS BlockRead(HWX_ADAPTER_HANDLE handle, UINT32 line, UINT32 dataRegister, UINT32* value) {
  // The load has to come before the read: the window's data registers show the line that was
  // loaded last.
  Write(handle, TAVI_FIFO_CONTROL, line | TAVI_LOAD_LINE);
  return hwxdev::HwxReadMacRegister32(handle, dataRegister, value);
}
HWX_STATUS BlockWrite(HWX_ADAPTER_HANDLE handle, UINT32 line, UINT32 dataRegister, UINT32 value) {
  // Loading first fills the window with the line's four dwords, so the store puts the three
  // neighbours back unchanged. Without it they would be overwritten with whatever the window held
  // before.
  Write(handle, TAVI_FIFO_CONTROL, line | TAVI_LOAD_LINE);
  Write(handle, dataRegister, value);
  return hwxdev::HwxWriteMacRegister32(handle, TAVI_FIFO_CONTROL, line | TAVI_STORE_LINE);
}

// End is exclusive, so one range's End can serve as the next one's Start, and an empty range has
// both equal.
struct Range {
  UINT32 Start;  // bytes
  UINT32 End;
};
// Turns a byte range into the dword range callers expect. Both pointers are checked before either
// is written, so a failure leaves the outputs untouched. Bytes 0x8800 to 0xD800 answer dwords
// 0x2200 to 0x3600.
HWX_STATUS AnswerRange(Range range, UINT32* start, UINT32* end) {
  if (start == nullptr || end == nullptr) return kOutOfRange;
  *start = range.Start >> 2;
  *end = range.End >> 2;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Direct window.

struct PbaSizes {
  UINT32 Rx;
  UINT32 Tx;
};
// One register holds both sizes in KB: receive in the low 10 bits, transmit in the upper 16. A
// value of 0x00140022 gives 34 KB (0x8800) of receive and 20 KB (0x5000) of transmit.
PbaSizes DirectSizes(HWX_ADAPTER_HANDLE handle) {
  const UINT32 pba = ReadRegister(handle, GORV_PBA);
  return {Field(pba, 0, 10) * kKb, Field(pba, 16, 16) * kKb};
}

// The handle is tested first so that the size query is not made for an invalid one. The comparison
// is in dwords, so a huge offset is refused before any caller multiplies it by 4 and wraps.
bool InDirectWindow(HWX_ADAPTER_HANDLE handle, UINT32 dword) {
  return IsHandleValid(handle) && dword < hwxdev::HwxGetFifoSize(handle) / 4;
}

// T121 reaches the FIFO through a 4 KB page of the window.
bool Paged(HWX_ADAPTER_HANDLE handle) { return MacType(handle) == HWX_MAC_TYPE_TAVI_T121; }
// On the paged type this also selects the page, so the call has a side effect: the returned
// register is right only until another page is selected, and the offset must be checked before
// calling.
UINT32 WindowRegister(HWX_ADAPTER_HANDLE handle, UINT32 byte) {
  if (!Paged(handle)) return TAVI_FIFO_WINDOW + byte;
  Write(handle, TAVI_FIFO_PAGE, byte >> TAVI_WINDOW_PAGE_SHIFT);
  return TAVI_FIFO_WINDOW + (byte & TAVI_WINDOW_PAGE_MASK);
}

// ---------------------------------------------------------------------------
// T122's access block.

struct VeliskSizes {
  UINT32 Rx;
  UINT32 Tx;
  UINT32 Switch;
};
// Each register carries two KB counts, one from bit 0 and one from bit 16, and their sum is the
// size. A receive register of 0x00020022 gives 34 + 2 = 36 KB, or 0x9000 bytes.
VeliskSizes VeliskFifoSizes(HWX_ADAPTER_HANDLE handle) {
  const UINT32 rx = ReadRegister(handle, TAVI_RX_PACKET_BUFFER_SIZE);
  const UINT32 tx = ReadRegister(handle, GORV_QAV_BUFFER_SIZES);
  const UINT32 sw = ReadRegister(handle, TAVI_SWITCH_PACKET_BUFFER_SIZE);
  return {(Field(rx, 0, 7) + Field(rx, 16, 7)) * kKb, (Field(tx, 0, 6) + Field(tx, 16, 6)) * kKb,
          (Field(sw, 0, 5) + Field(sw, 16, 5)) * kKb};
}

// The select and line address of a byte of the linear space; the switch
// FIFO's address is not rounded to its line.
bool VeliskLine(HWX_ADAPTER_HANDLE handle, UINT32 byte, UINT32* line) {
  const VeliskSizes sizes = VeliskFifoSizes(handle);
  if (byte >= sizes.Rx + sizes.Tx + sizes.Switch) return false;
  // The switch FIFO is the starting assumption; the branches below replace both values for receive
  // and transmit bytes.
  UINT32 select = 0x100000;
  // For a byte below the switch part this unsigned subtraction wraps, but the matching branch then
  // overwrites the result.
  UINT32 address = byte - sizes.Rx - sizes.Tx;
  if (byte < sizes.Rx) {
    select = 0;
    address = byte & kLineMask;
  } else if (byte < sizes.Rx + sizes.Tx) {
    select = 0x80000;
    address = (byte - sizes.Rx) & kLineMask;
  }
  *line = select | (address % 0x10000);
  return true;
}

// ---------------------------------------------------------------------------
// The per-port block of T123-T125.

struct SizeCode {
  UINT32 Rx;
  UINT32 Tx;
};
// The position in the table is the size code found in the registers and the NVM word, so the order
// must not change. Code 1 means 0x12000 bytes of receive or 0xA000 of transmit.
constexpr SizeCode kSizeCodes[] = {
    {0x9000, 0x5000}, {0x12000, 0xA000}, {0x24000, 0x14000}, {0x400, 0x400},
    {0x800, 0x800},   {0x1000, 0x1000},  {0x2000, 0x2000},   {0x4000, 0x4000},
    {0x8C00, 0x4C00}, {0x11800, 0x9800}, {0x23000, 0x13000},
};
// A code past the table gives size 0 instead of reading beyond it. When both sizes decode to 0,
// T123Line refuses every offset.
SizeCode Decode(UINT32 code) {
  return code < std::size(kSizeCodes) ? kSizeCodes[code] : SizeCode{0, 0};
}

// Each port's enable bit in the port enable register and its NVM word.
struct PortRxSize {
  UINT32 EnableBit;
  UINT32 Word;
};
constexpr PortRxSize kPortRxSizes[] = {{TAVI_FACTPS_PORT0_ENABLE, TAVI_NVM_RX_BUFFER_WORD},
                                       {TAVI_FACTPS_PORT1_ENABLE, 0x80 + TAVI_NVM_RX_BUFFER_WORD},
                                       {TAVI_FACTPS_PORT2_ENABLE, 0xC0 + TAVI_NVM_RX_BUFFER_WORD},
                                       {TAVI_FACTPS_PORT3_ENABLE, 0x100 + TAVI_NVM_RX_BUFFER_WORD}};

// The block's line and data register of a dword for the FIFO type, on the
// port's share of the memory.
HWX_STATUS T123Line(HWX_ADAPTER_HANDLE handle, UINT32 dword, HWX_FIFO_TYPE type, UINT32 port,
                    UINT32* line) {
  const UINT32 byte = dword * 4;
  const UINT32 rx = _HwxT123GetRxFifoSize(handle);
  if (byte >= rx + _HwxT123GetTxFifoSize(handle)) return kOutOfRange;
  // Each port's transmit share follows those of the lower ports: with 0x9000 of receive and 0x5000
  // of transmit, byte 0x9014 on port 1 gives 0x5000 + 0x10 = 0x5010. For the receive types the
  // subtraction may wrap, but the address is replaced below; other types need a byte at or past
  // the receive size.
  UINT32 address = _HwxT123GetTxFifoSize(handle) * port + ((byte - rx) & kLineMask);
  UINT32 select = type << TAVI_SELECT_SHIFT;
  if (type == HWX_FIFO_TYPE_RX || type == HWX_FIFO_TYPE_RX_MNG) {
    // Ordinary receive offsets are relative to the port's share, so byte 0x24 on port 2 with
    // 0x9000 per port is 0x12020. Manageability offsets count from the start of the receive memory
    // and take no port share.
    address = (type == HWX_FIFO_TYPE_RX ? rx * port : 0) + (byte & kLineMask);
    select = 0;
  }
  // The address stays in its field: a port's share beyond 18 bits would
  // otherwise spill into the select and the load/store bits.
  *line = select | (address & TAVI_BLOCK_ADDRESS_MASK);
  return HWX_STATUS_SUCCESS;
}

// Splits the linear space at the end of receive and answers just these two types. The
// manageability part has to be asked for by type through the selected read.
HWX_FIFO_TYPE T123TypeOf(HWX_ADAPTER_HANDLE handle, UINT32 dword) {
  return dword * 4 >= _HwxT123GetRxFifoSize(handle) ? HWX_FIFO_TYPE_TX : HWX_FIFO_TYPE_RX;
}

// ---------------------------------------------------------------------------
// The single-port block.

// The four slices in the order of the linear space, in bytes.
struct Slice {
  HWX_FIFO_TYPE Type;
  Range Bytes;
};
struct Slices {
  Slice Each[4];
  UINT32 Size;
};
// Lays the slices end to end by running sum, so they neither overlap nor leave gaps, and a slice
// of size 0 matches no byte. Sizes 0x8000, 0x800, 0x5000 and 0x800 start at 0, 0x8000, 0x8800 and
// 0xD800, with a total of 0xE000.
Slices T126Slices(HWX_ADAPTER_HANDLE handle) {
  // The sizes must stand in the same order as kOrder below, since the loop pairs them by index.
  const UINT32 sizes[] = {_HwxT126GetRxFifoSize(handle), _HwxT126GetMngRxFifoSize(handle),
                          _HwxT126GetTxFifoSize(handle), _HwxT126GetMngTxFifoSize(handle)};
  constexpr HWX_FIFO_TYPE kOrder[] = {HWX_FIFO_TYPE_RX, HWX_FIFO_TYPE_RX_MNG, HWX_FIFO_TYPE_TX,
                                      HWX_FIFO_TYPE_TX_MNG};
  Slices slices{};
  for (UINT32 i = 0; i < 4; ++i) {
    slices.Each[i] = {kOrder[i], {slices.Size, slices.Size + sizes[i]}};
    slices.Size += sizes[i];
  }
  return slices;
}

// The linear byte offset is itself the block address here, with no select bits and no port share.
// The mask drops the position within the line and keeps the rest inside the address field.
UINT32 T126Line(UINT32 byte) { return byte & (TAVI_BLOCK_ADDRESS_MASK & kLineMask); }

// ---------------------------------------------------------------------------
// Descriptor caches.

struct CacheSizes {
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
  UINT32 TxPerQueue;
  UINT32 RxPerQueue;
};
constexpr CacheSizes kCacheSizes[] = {
    {HWX_MAC_TYPE_TAVI_T121, HWX_MAC_TYPE_TAVI_T121, 1024, 1024},
    {HWX_MAC_TYPE_TAVI_T122, HWX_MAC_TYPE_TAVI_T122, 512, 512},
    {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T127, 384, 256},
};
// Answers nullptr for a type outside the table, so callers must test the result before using it.
const CacheSizes* CacheSizesOf(HWX_ADAPTER_HANDLE handle) {
  for (const CacheSizes& row : kCacheSizes)
    if (MacType(handle) >= row.First && MacType(handle) <= row.Last) return &row;
  return nullptr;
}
// The receive caches' end in bytes.
UINT32 RxCacheEnd(HWX_ADAPTER_HANDLE handle, const CacheSizes& sizes) {
  return hwxdev::HwxGetRxQueueCount(handle) * sizes.RxPerQueue;
}

}  // namespace

// ---------------------------------------------------------------------------
// Direct window.

UINT32 _HwxTaviGetFifoSize(HWX_ADAPTER_HANDLE Handle) {
  const PbaSizes sizes = DirectSizes(Handle);
  const UINT32 size = sizes.Rx + sizes.Tx;
  // The total for this type is capped at 22 KB, even when the register's two sizes add up to more.
  if (_HwxTaviSharedCode(Handle)->mac.type == gorv_jsh5lan && size > kLargestJsh5Fifo)
    return kLargestJsh5Fifo;
  return size;
}

HWX_STATUS _HwxTaviGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                                UINT32* EndDword) {
  const PbaSizes sizes = DirectSizes(Handle);
  // Transmit starts where receive ends. Any type other than receive is answered with the transmit
  // range.
  const Range range = Type == HWX_FIFO_TYPE_RX ? Range{0, sizes.Rx}
                                               : Range{sizes.Rx, sizes.Rx + sizes.Tx};
  return AnswerRange(range, StartDword, EndDword);
}

HWX_STATUS _HwxTaviReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  // The bounds check has to come before WindowRegister, which may already write the page register.
  if (Value == nullptr || !InDirectWindow(Handle, DwordOffset)) return kOutOfRange;
  return hwxdev::HwxReadMacRegister32(Handle, WindowRegister(Handle, DwordOffset * 4), Value);
}

HWX_STATUS _HwxTaviWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  if (!InDirectWindow(Handle, DwordOffset)) return kOutOfRange;
  const UINT32 byte = DwordOffset * 4;
  const UINT32 reg = WindowRegister(Handle, byte);
  if (!Paged(Handle)) return hwxdev::HwxWriteMacRegister32(Handle, reg, Value);
  // The paged window takes whole 16-byte lines: the line is gathered with
  // the new dword and written back in order.
  const UINT32 first = reg & kLineMask;
  UINT32 line[4];
  // All four dwords are collected before the first write. If the target is the line's third dword,
  // entry 2 takes the new value and the other three are read back from the device.
  for (UINT32 i = 0; i < 4; ++i)
    line[i] = first + 4 * i == reg ? Value : ReadRegister(Handle, first + 4 * i);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The answer is the status of the fourth write.
  for (UINT32 i = 0; i < 4; ++i) status = hwxdev::HwxWriteMacRegister32(Handle, first + 4 * i, line[i]);
  return status;
}

// ---------------------------------------------------------------------------
// T122's access block.

UINT32 _HwxVeliskGetFifoSize(HWX_ADAPTER_HANDLE Handle) {
  const VeliskSizes sizes = VeliskFifoSizes(Handle);
  return sizes.Rx + sizes.Tx + sizes.Switch;
}

HWX_STATUS _HwxVeliskGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type,
                                  UINT32* StartDword, UINT32* EndDword) {
  const VeliskSizes sizes = VeliskFifoSizes(Handle);
  const UINT32 lan = sizes.Rx + sizes.Tx;
  // Transmit is the default, so a type that is neither receive nor switch gets the transmit range.
  Range range{sizes.Rx, lan};
  if (Type == HWX_FIFO_TYPE_RX) range = {0, sizes.Rx};
  if (Type == HWX_FIFO_TYPE_SWITCH) range = {lan, lan + sizes.Switch};
  return AnswerRange(range, StartDword, EndDword);
}

HWX_STATUS _HwxVeliskReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  UINT32 line = 0;
  if (!VeliskLine(Handle, DwordOffset * 4, &line)) return kOutOfRange;
  return BlockRead(Handle, line, DataRegister(DwordOffset), Value);
}

HWX_STATUS _HwxVeliskWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  UINT32 line = 0;
  if (!VeliskLine(Handle, DwordOffset * 4, &line)) return kOutOfRange;
  return BlockWrite(Handle, line, DataRegister(DwordOffset), Value);
}

// ---------------------------------------------------------------------------
// The per-port block.

UINT32 _HwxT123GetRxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  // The whole register value is taken as the size code, without masking.
  return Decode(ReadRegister(Handle, TAVI_RX_PACKET_BUFFER_SIZE)).Rx;
}
UINT32 _HwxT123GetTxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  return Decode(ReadRegister(Handle, GORV_QAV_BUFFER_SIZES)).Tx;
}
// The NVM word carries the same size code as the register, but in a bit field that has to be
// extracted first.
UINT32 _HwxT123DecodeRxFifoSizeFromEeprom(UINT16 Word) {
  return Decode(Field(Word, TAVI_NVM_RX_BUFFER_SHIFT, TAVI_NVM_RX_BUFFER_BITS)).Rx;
}

// Adds up the receive shares of the enabled ports from their NVM words, since the size register is
// decoded for one share only. Two enabled ports with code 0 give 2 * 0x9000 = 0x12000 bytes.
UINT32 _HwxT123GetCombinedRxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 enables = ReadRegister(Handle, GORV_FACTPS);
  UINT32 combined = 0;
  for (const PortRxSize& port : kPortRxSizes) {
    if ((enables & port.EnableBit) == 0) continue;
    UINT16 word = 0;
    hwxdev::HwxReadEeprom16(Handle, port.Word, &word);
    combined += _HwxT123DecodeRxFifoSizeFromEeprom(word);
  }
  return combined;
}

UINT32 _HwxT123GetFifoSize(HWX_ADAPTER_HANDLE Handle) {
  return _HwxT123GetRxFifoSize(Handle) + _HwxT123GetTxFifoSize(Handle);
}

HWX_STATUS _HwxT123GetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                                UINT32* EndDword) {
  if (StartDword == nullptr || EndDword == nullptr) return kOutOfRange;
  const UINT32 rx = _HwxT123GetRxFifoSize(Handle) / 4;
  *StartDword = rx;
  *EndDword = rx + _HwxT123GetTxFifoSize(Handle) / 4;
  // The transmit range set above stands unless a receive type was asked for. Manageability begins
  // after the combined shares of the enabled ports: with 0x12000 bytes in use it runs from dword
  // 0x4800 to 0x9200.
  if (Type == HWX_FIFO_TYPE_RX) {
    *StartDword = 0;
    *EndDword = rx;
  } else if (Type == HWX_FIFO_TYPE_RX_MNG) {
    *StartDword = _HwxT123GetCombinedRxFifoSize(Handle) / 4;
    *EndDword = kRxManageabilityEnd;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT123ReadSelectedFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                      HWX_FIFO_TYPE Type, UINT32* Value) {
  UINT32 line = 0;
  const HWX_STATUS status =
      T123Line(Handle, DwordOffset, Type, _HwxTaviGetLanPort(Handle), &line);
  // An offset out of range returns before the access block is touched.
  if (status != HWX_STATUS_SUCCESS) return status;
  return BlockRead(Handle, line, DataRegister(DwordOffset), Value);
}

HWX_STATUS _HwxT123ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  return _HwxT123ReadSelectedFifo32(Handle, DwordOffset, T123TypeOf(Handle, DwordOffset), Value);
}

HWX_STATUS _HwxT123WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  UINT32 line = 0;
  const HWX_STATUS status = T123Line(Handle, DwordOffset, T123TypeOf(Handle, DwordOffset),
                                     _HwxTaviSharedCode(Handle)->bus.func, &line);
  if (status != HWX_STATUS_SUCCESS) return status;
  return BlockWrite(Handle, line, DataRegister(DwordOffset), Value);
}

// ---------------------------------------------------------------------------
// The single-port block.

UINT32 _HwxT126GetRxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  return Field(ReadRegister(Handle, TAVI_RX_PACKET_BUFFER_SIZE), 0, 6) * kKb;
}
// Shares its register with the receive size, in the next six bits. A value of 0xA2 holds 34 KB of
// receive and 2 KB for manageability.
UINT32 _HwxT126GetMngRxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  return Field(ReadRegister(Handle, TAVI_RX_PACKET_BUFFER_SIZE), 6, 6) * kKb;
}
UINT32 _HwxT126GetTxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 tx = ReadRegister(Handle, GORV_QAV_BUFFER_SIZES);
  // Four 6-bit KB counts make up the transmit size; the fifth, from bit 24, is the manageability
  // share and is left out. A value of 0x145145 is 5 KB four times, 0x5000 bytes.
  return (Field(tx, 0, 6) + Field(tx, 6, 6) + Field(tx, 12, 6) + Field(tx, 18, 6)) * kKb;
}
UINT32 _HwxT126GetMngTxFifoSize(HWX_ADAPTER_HANDLE Handle) {
  return Field(ReadRegister(Handle, GORV_QAV_BUFFER_SIZES), 24, 6) * kKb;
}
UINT32 _HwxT126GetFifoSize(HWX_ADAPTER_HANDLE Handle) { return T126Slices(Handle).Size; }

HWX_STATUS _HwxT126GetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                                UINT32* EndDword) {
  const Slices slices = T126Slices(Handle);
  // A type without a slice, such as the switch FIFO, keeps this empty range at the end and still
  // succeeds.
  Range range{slices.Size, slices.Size};
  for (const Slice& slice : slices.Each)
    if (slice.Type == Type) range = slice.Bytes;
  return AnswerRange(range, StartDword, EndDword);
}

// Serves both directions: Value receives the dword on a read and supplies it on a write, so it
// must point to storage either way. The parameter Write hides the helper of that name inside this
// function.
HWX_STATUS _HwxT126FifoAccess32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value,
                                BOOLEAN Write) {
  const Slices slices = T126Slices(Handle);
  for (const Slice& slice : slices.Each) {
    if (ByteOffset < slice.Bytes.Start || ByteOffset >= slice.Bytes.End) continue;
    // Bits 2 and 3 of the byte offset pick the dword in the window, the same register DataRegister
    // gives for the dword offset.
    const UINT32 data = TAVI_FIFO_DATA + (ByteOffset & 0xC);
    if (Write == FALSE) {
      BlockRead(Handle, T126Line(ByteOffset), data, Value);
    } else {
      BlockWrite(Handle, T126Line(ByteOffset), data, *Value);
    }
    return HWX_STATUS_SUCCESS;
  }
  return kOutOfRange;
}

HWX_STATUS _HwxT126ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
  return _HwxT126FifoAccess32(Handle, DwordOffset * 4, Value, FALSE);
}

HWX_STATUS _HwxT126WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value) {
  return _HwxT126FifoAccess32(Handle, DwordOffset * 4, &Value, TRUE);
}

// The type is not used, because the linear offset alone determines the line. The offset is not
// compared with the slices either, so the caller has to keep it in range.
HWX_STATUS _HwxT126ReadSelectedFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                      HWX_FIFO_TYPE, UINT32* Value) {
  BlockRead(Handle, T126Line(DwordOffset * 4), DataRegister(DwordOffset), Value);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Descriptor caches.

UINT32 _HwxTaviGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle) {
  // A type without a cache row answers 0. A T123 with four queues each way has 4 * 384 + 4 * 256 =
  // 2560 bytes.
  const CacheSizes* sizes = CacheSizesOf(Handle);
  if (sizes == nullptr) return 0;
  return hwxdev::HwxGetTxQueueCount(Handle) * sizes->TxPerQueue + RxCacheEnd(Handle, *sizes);
}

HWX_STATUS _HwxTaviGetDescriptorCacheRange(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DESCRIPTOR_CACHE_TYPE Type, UINT32* StartDword,
                                           UINT32* EndDword) {
  if (StartDword == nullptr || EndDword == nullptr) return kOutOfRange;
  const CacheSizes* sizes = CacheSizesOf(Handle);
  if (sizes == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT32 rxEnd = RxCacheEnd(Handle, *sizes);
  // Receive caches come first and transmit fills the rest. For that four-queue T123, receive is
  // dwords 0 to 0x100 and transmit 0x100 to 0x280.
  const Range range = Type == HWX_DESCRIPTOR_CACHE_TYPE_RX
                          ? Range{0, rxEnd}
                          : Range{rxEnd, _HwxTaviGetDescriptorCacheSize(Handle)};
  return AnswerRange(range, StartDword, EndDword);
}

HWX_STATUS _HwxTaviReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
  const CacheSizes* sizes = CacheSizesOf(Handle);
  // The missing row must be caught here, because the receive end below dereferences it.
  if (Value == nullptr || sizes == nullptr ||
      Index >= hwxdev::HwxGetDescriptorCacheSize(Handle) / 4)
    return kOutOfRange;
  const UINT32 rxEnd = RxCacheEnd(Handle, *sizes) / 4;
  UINT32 page = TAVI_RX_CACHE_PAGE;
  UINT32 window = TAVI_RX_CACHE_WINDOW;
  if (Index >= rxEnd) {
    // Transmit has its own page register and window, so the index restarts at 0 there.
    Index -= rxEnd;
    page = TAVI_TX_CACHE_PAGE;
    window = TAVI_TX_CACHE_WINDOW;
  }
  // The port offset is added after the receive/transmit choice; added earlier, it would push
  // receive indexes past rxEnd. Index 5 on port 2 becomes 2 * 768 + 5 = 1541, which is page 1,
  // dword 517, window byte 0x814.
  if (MacType(Handle) >= HWX_MAC_TYPE_TAVI_T123)
    Index += kCacheDwordsPerPort * _HwxTaviGetLanPort(Handle);
  // The page must be selected before the window is read. The register's other bits are read back
  // and kept.
  Write(Handle, page,
        (ReadRegister(Handle, page) & ~TAVI_CACHE_PAGE_BITS) | Index / kCachePageDwords);
  *Value = ReadRegister(Handle, window + 4 * (Index % kCachePageDwords));
  return HWX_STATUS_SUCCESS;
}
