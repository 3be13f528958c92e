// Generic device routines shared by several families; see devicegen_i.h.
#include "devicegen_i.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <memory>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwbus_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwx/hwxpciexp.h"
#include "hwxpoll_i.h"
#include "os_i.h"
#include "pci_i.h"
#include "slots_i.h"

// Test material: a fixed IPsec key (one pattern four times) and salt that
// every adapter and both ends of an offload test share.
HWX_IPSEC_DEFAULT_KEY Global_HwxIpSecDefaultKey{{0x13579BDF, 0x13579BDF, 0x13579BDF, 0x13579BDF},
                                                0x2468ACE0};

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// ---------------------------------------------------------------------------
// The configuration-space register window.

// What differs between a read and a write through the window: the trace mask
// and the messages of the data access and of clearing the enable bit.
struct WindowDirection {
  // Keeps read and write failures under separate trace masks although both run through the same
  // function.
  UINT32 Mask;
  // AccessThroughWindow passes the register and then the status to this format, so a new message
  // needs its two placeholders in that order.
  const CHAR* DataFailure;   // register, status
  const CHAR* ClearFailure;  // status
};
constexpr WindowDirection kWindowRead{HWX_DEBUG_MASK_REGISTER_READ,
                                      "Reading the CSR register #%08X value failed (#%08X)\n",
                                      "Clearing PCI I/O enable flag failed (#%08X)\n"};
constexpr WindowDirection kWindowWrite{
    HWX_DEBUG_MASK_REGISTER_WRITE, "Setting new value for the CSR register #%08X failed (#%08X)\n",
    "Clearing PCI I/O enable flag flaied (#%08X)\n"};

// One register access through the window: address with the enable bit, the
// data access, then the address without it. The window is disabled again
// whatever failed before, so a failed access never leaves it open for the
// next configuration access; the first failure is the answer.
template <typename DataAccess>
HWX_STATUS AccessThroughWindow(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg,
                               const WindowDirection& direction, DataAccess dataAccess) {
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  HWX_PCI_CSR_IO_MODE_INFORMATION& window = adapter->PciCsrIoInfo;
  // The lock spans all three configuration accesses. The address register is shared, so another
  // access slipping in between address and data would make the data go to the wrong register.
  const HwxSpinLockGuard guard(&window.SpinLock);
  // Zero in one of these fields means the window was not set up. Nothing has been written yet, so
  // this return has no enable bit to clear.
  if (window.PciIoAddrOffset == 0 || window.PciIoDataOffset == 0 || window.PciIoAddrEnMask == 0) {
    HwxMaskedDebugPrint(direction.Mask, "Improper PCI I/O registers configuration\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const HWX_DEVICE_LOCATION location = adapter->DeviceLocation;

  // The enable bit is merged into the register number: with a mask of 0x80000000, register 0x5400
  // is written as 0x80005400.
  HWX_STATUS status =
      HwxWritePciExConfig32(location, window.PciIoAddrOffset, reg | window.PciIoAddrEnMask);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(direction.Mask,
                        "Setting address for the CSR register #%08X failed (#%08X)\n", reg, status);
  } else {
    // The data register is touched only after the address was accepted; otherwise it could still
    // refer to an earlier register.
    status = dataAccess(location, window.PciIoDataOffset);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(direction.Mask, direction.DataFailure, reg, status);
  }

  // Writes the same register number without the enable bit, so 0x80005400 becomes 0x00005400 in
  // the example above.
  const HWX_STATUS cleared =
      HwxWritePciExConfig32(location, window.PciIoAddrOffset, reg & ~window.PciIoAddrEnMask);
  if (cleared != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(direction.Mask, direction.ClearFailure, cleared);
  // A failure to clear is reported only when the access itself succeeded. A read can therefore
  // have stored its value and still return an error.
  return status != HWX_STATUS_SUCCESS ? status : cleared;
}

// ---------------------------------------------------------------------------
// Interrupt capabilities.

constexpr UINT8 kCapabilityMsi = 0x05;
constexpr UINT8 kCapabilityMsiX = 0x11;
// The MSI-X table field follows the capability header (id, next, control).
constexpr UINT32 kMsiXTableField = 4;
constexpr UINT32 kMsiXBarIndicator = 0x3;  // the field's BAR number
// The first base address register sits at byte 0x10 of the header, and each one takes four bytes.
constexpr UINT32 kFirstBar = 0x10;

// A configuration header: the first 16 dwords of configuration space.
constexpr UINT32 kHeaderDwords = 16;

// Messages about the command register are tagged for both PCI and adapter-attach tracing.
constexpr UINT32 kCommandRegisterMask = HWX_DEBUG_MASK_PCI | HWX_DEBUG_MASK_ADAPTER_ATTACH;

// The PCI command register: configuration dword 1, low half.
constexpr UINT32 kCommandDword = 1;
// The same register as kCommandDword, counted in bytes: the read takes a dword index, the 16-bit
// write a byte offset.
constexpr UINT32 kCommandOffset = 4;
constexpr UINT16 kCommandIoSpace = 0x1;
constexpr UINT16 kCommandMemorySpace = 0x2;
constexpr UINT16 kCommandBusMaster = 0x4;
// A memory BAR of type 2 in these bits, which shows as 0x4, is the 64-bit kind.
constexpr UINT32 kBarWide = 0x6;      // bits 2..1 of a memory BAR: not 0 for a 64-bit BAR
// These four bits share the dword with the address and must be removed before it is used as one.
constexpr UINT64 kBarTypeBits = 0xF;  // space, type and prefetchable bits of a memory BAR

// The device's configuration space, all zero where it could not be read (a
// zero status word lists no capabilities).
struct ConfigCopy {
  // The braces zero the array before the constructor's read, which is what makes a failed read
  // look like a device without capabilities.
  std::array<UINT32, HWX_PCIEXP_CONFIG_DWORDS> Dwords{};

  explicit ConfigCopy(HWX_ADAPTER_HANDLE handle) {
    // The status is deliberately not kept: callers learn of a failure only through the zeros. Each
    // ConfigCopy reads the space afresh, so the handle must be valid whenever one is built.
    HwxGetPciExDeviceInformation(_HwxHandleToStructurePtr(handle)->DeviceLocation, Dwords.data(),
                                 HWX_PCIEXP_CONFIG_DWORDS);
  }
  // The capability search and DwordAt count in bytes, while the read above fills dwords.
  const UINT8* Bytes() const { return reinterpret_cast<const UINT8*>(Dwords.data()); }
  // There is no bounds check, so byteOffset plus four must stay within the copied space.
  UINT32 DwordAt(UINT32 byteOffset) const {
    UINT32 value = 0;
    // Copied bytewise, so the offset need not be a multiple of four.
    std::memcpy(&value, Bytes() + byteOffset, sizeof value);
    return value;
  }
};

// The bus address of the memory BAR at configuration offset barOffset, its
// upper half from the next BAR when it is a 64-bit one, type bits masked off.
HWX_PHYSICAL_ADDRESS BarAddress(const ConfigCopy& config, UINT32 barOffset) {
  // For example, a low half of 0xF7A0000C followed by 0x00000001 has a type bit set, so the halves
  // join to 0x1F7A0000C and masking gives 0x1F7A00000.
  const UINT32 low = config.DwordAt(barOffset);
  // Held in 64 bits because it is shifted left by 32 next, which a 32-bit value could not take.
  // For a 32-bit BAR the following dword is a different BAR and must not be mixed in.
  const UINT64 high = (low & kBarWide) != 0 ? config.DwordAt(barOffset + 4) : 0;
  return ((high << 32) | low) & ~kBarTypeBits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration-space register window.

HWX_STATUS _HwxGenericReadMacRegister32Pci(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                           UINT32* Value) {
  // The lambda supplies only the middle step; locking, addressing and closing the window are done
  // around it. Value is written by that step alone, so it stays untouched when addressing fails.
  return AccessThroughWindow(Handle, Register, kWindowRead,
                             [Value](HWX_DEVICE_LOCATION location, UINT32 dataDword) {
                               return HwxReadPciExConfig32(location, dataDword, Value);
                             });
}
HWX_STATUS _HwxGenericWriteMacRegister32Pci(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT32 Value) {
  // Here the captured Value is the number to write, not a pointer, and the same protected sequence
  // surrounds it.
  return AccessThroughWindow(Handle, Register, kWindowWrite,
                             [Value](HWX_DEVICE_LOCATION location, UINT32 dataDword) {
                               return HwxWritePciExConfig32(location, dataDword, Value);
                             });
}

// ---------------------------------------------------------------------------
// MSI-X table.

HWX_STATUS _HwxGenericReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
  // Index counts dwords, not vectors or bytes. An MSI-X entry is four dwords long, so vector 3
  // begins at Index 12, which is byte 48 of the table.
  const auto* table =
      static_cast<const volatile UINT32*>(_HwxHandleToStructurePtr(Handle)->MsixAddress);
  // Without a mapped table *Value is left alone, and the status is the only sign of it. Index
  // itself is not checked against the table's size.
  if (table == nullptr) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *Value = HwxReadRegister32(table + Index);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxGenericWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32 Value) {
  auto* table = static_cast<volatile UINT32*>(_HwxHandleToStructurePtr(Handle)->MsixAddress);
  // Nothing is written when no table is mapped; the caller gets the same status as for a read.
  if (table == nullptr) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  HwxWriteRegister32(table + Index, Value);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Interrupt capabilities.

HWX_STATUS _HwxGenericGetMsiCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                         BOOLEAN* Present) {
  *CapabilityOffset = 0;
  *Present = FALSE;
  const ConfigCopy config(Handle);
  // An unreadable configuration space also ends up as "not present", since its copy is all zero.
  if (HwxFindPciExCapability(config.Bytes(), kCapabilityMsi, CapabilityOffset) != nullptr)
    *Present = TRUE;
  // A missing capability is not an error, so callers must look at *Present and not just at the
  // status.
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGenericGetMsiXCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                          HWX_PHYSICAL_ADDRESS* TableBar, UINT32* TableOffset,
                                          UINT32* CapabilityOffset, BOOLEAN* Present) {
  *Present = FALSE;
  *InterruptMask = 0;
  *TableBar = 0;
  *TableOffset = 0;
  const ConfigCopy config(Handle);
  // Success with *Present still FALSE is the answer for a device without MSI-X. The mask, table
  // address and table offset then keep the zeros set above.
  if (HwxFindPciExCapability(config.Bytes(), kCapabilityMsiX, CapabilityOffset) == nullptr)
    return HWX_STATUS_SUCCESS;
  // The capability offset is in bytes from the start of configuration space, which is what DwordAt
  // expects.
  const UINT32 tableField = config.DwordAt(*CapabilityOffset + kMsiXTableField);
  *TableBar = BarAddress(config, kFirstBar + 4 * (tableField & kMsiXBarIndicator));
  *TableOffset = tableField & ~kMsiXBarIndicator;
  *Present = TRUE;
  *InterruptMask = hwxdev::HwxGetAdapterMsiXInterruptMask(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Paged PHY registers.

UINT16 _HwxPagedPhyRegister(UINT32 Page, HWX_REGISTER Register) {
  // Page and register share one 16-bit number, with the register in the low five bits. Page 769
  // (0x301) and register 17 give 0x6020 | 0x11 = 0x6031. Higher register bits are dropped, as are
  // page bits that do not fit, so pages above 2047 cannot be expressed.
  return static_cast<UINT16>((Page << 5) | (Register & 0x1F));
}
HWX_STATUS _HwxGenericReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                          HWX_REGISTER Register, UINT16* Value) {
  // The page travels inside the register number, so the ordinary PHY read serves and no separate
  // page-select step is made here.
  return hwxdev::HwxReadPhyRegister16(Handle, _HwxPagedPhyRegister(Page, Register), Value);
}
HWX_STATUS _HwxGenericWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                           HWX_REGISTER Register, UINT16 Value) {
  return hwxdev::HwxWritePhyRegister16(Handle, _HwxPagedPhyRegister(Page, Register), Value);
}

// ---------------------------------------------------------------------------
// Configuration words and registers for the shared hardware code.

UINT16 _HwxReadPciExWord(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  // Zero is the answer for an invalid handle, and the read's status is not passed on. Callers that
  // must detect failure need another way.
  UINT16 word = 0;
  if (_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__))
    HwxReadPciExConfigspace(_HwxHandleToStructurePtr(Handle)->DeviceLocation, Offset, sizeof word,
                            &word);
  return word;
}
HWX_STATUS _HwxWritePciExWord(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value) {
  // Unlike the read above, the write has a status to return, so a dead handle is reported.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return HwxWritePciExConfig16(_HwxHandleToStructurePtr(Handle)->DeviceLocation, Offset, Value);
}
UINT32 _HwxReadMacReg(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register) {
  UINT32 value = 0;
  // A failed read is turned into 0 whatever it may have left in value, so a caller cannot tell it
  // from a register that holds 0.
  if (hwxdev::HwxReadMacRegister32(Handle, Register, &value) != HWX_STATUS_SUCCESS) return 0;
  return value;
}
bool _HwxIsAdapterGone(HWX_ADAPTER_HANDLE Handle) {
  // Offset 0 holds the vendor ID, and a device that no longer answers on the bus reads as all
  // ones. An invalid handle reads as 0 and so does not count as gone.
  return _HwxReadPciExWord(Handle, 0) == 0xFFFF;
}
bool _HwxPollMacRegister(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Mask,
                         UINT32 Want, const HwxPollTiming& Timing, UINT32* Last) {
  // Both lambdas run on each poll, one to fetch and one to judge. Want must lie within Mask: with
  // Mask 0x0F and Want 0x10 the comparison can never hold. A failed fetch is judged as the value
  // 0.
  return _HwxPollAdapter(
      Handle, Timing, [&] { return _HwxReadMacReg(Handle, Register); },
      [&](UINT32 value) { return (value & Mask) == Want; }, Last);
}
UINT64 _HwxRead64BitMacReg(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register) {
  // The upper half is read first, and its own statement fixes that order. Halves of 1 and 2
  // combine to 0x100000002; a half that could not be read counts as 0.
  const UINT64 high = _HwxReadMacReg(Handle, Register + 4);
  return (high << 32) + _HwxReadMacReg(Handle, Register);
}

// ---------------------------------------------------------------------------
// NVM image into a buffer.

HWX_STATUS _HwxGenericWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                               UINT32 ImageWords, BOOLEAN WriteMacAddress,
                                               UINT16* Buffer, UINT32 BufferWords) {
  constexpr UINT32 kMacAddressWords = 3;  // words 0-2
  if (Handle == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A missing image and a missing destination share one status, different from the one for a null
  // handle.
  if (Image == nullptr || Buffer == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  // The shorter of the two lengths bounds both the reading and the writing. A larger image is cut
  // off without an error.
  const UINT32 words = std::min(ImageWords, BufferWords);
  // Runs on the caller's Image before the copy, so a change it makes there is carried into Buffer
  // as well. Its result is not examined.
  hwxdev::HwxUpdateEepromSizeWord(Handle, Image, words, nullptr);
  // The inner minimum keeps the range from running backwards: with 2 words and no MAC address
  // wanted, first is 2 and nothing is copied.
  const UINT32 first = WriteMacAddress ? 0 : std::min(kMacAddressWords, words);
  // Offsets are the same on both sides, so skipping the MAC address leaves Buffer's first three
  // words as they were. Words past the copied length are not touched either.
  std::copy(Image + first, Image + words, Buffer + first);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Offload defaults and the current IPsec security association.

void _HwxSetMacSecDefaultRecord(HWX_MACSEC_INFO* Info) {
  constexpr UINT32 kModeDefault = 2;
  constexpr UINT32 kTxPnThresholdDefault = 0xFFFFFF;
  *Info = HWX_MACSEC_INFO{};
  // The record was zeroed just before, so fields not named below are zero whatever the caller had
  // in them.
  Info->EnableRxMacSecMode = kModeDefault;
  Info->EnableTxMacSec = kModeDefault;
  Info->IncludeSci = TRUE;
  Info->PostWiresafeHdr = FALSE;
  Info->TxPnThreshold = kTxPnThresholdDefault;
  Info->TxSaSelect = 1;
  // MACsec packet numbers begin at 1, as 0 is not a valid one, and both associations start there.
  Info->TxSaPn0 = 1;
  Info->TxSaPn1 = 1;
  Info->RxSaSelect = 1;
  Info->RxReplayProtectEnable = TRUE;
}

HWX_STATUS _HwxSetupTsoDefaults(HWX_ADAPTER_HANDLE Handle) {
  const HWX_TSO_INFO tso{HWX_DEFAULT_TSO_MSS};
  // tso is a local, so its address is good only for the duration of this call.
  return hwxdev::HwxSetTsoParams(Handle, &tso);
}

HWX_STATUS _HwxSetupIpSecDefaults(HWX_ADAPTER_HANDLE Handle) {
  // The count sizes the table, although only entry 0 is given contents below.
  const UINT32 count = hwxdev::HwxGetIpSecMaxSecurityAssociations(Handle);
  // Without room for entry 0 there is nothing to set up.
  if (count == 0) return HWX_STATUS_SUCCESS;
  const HwxScopedArray<HWX_IPSEC_SA_INFO> table =
      _HwxAllocateArray<HWX_IPSEC_SA_INFO>(count, __FILE__, __LINE__);
  // Running out of memory is also answered with success: the defaults are simply not installed and
  // the caller is not told.
  if (table == nullptr) return HWX_STATUS_SUCCESS;

  // From here on entry 0 is filled with the shared test key and salt; the allocation above
  // guarantees that it exists.
  HWX_IPSEC_SA_INFO& first = table[0];
  std::copy(std::begin(Global_HwxIpSecDefaultKey.Key), std::end(Global_HwxIpSecDefaultKey.Key),
            first.Key);
  first.Salt = Global_HwxIpSecDefaultKey.Salt;
  first.IpAddress[3] = 0xFFFFFFFF;
  first.SpiValue = 1;

  // The initialisers follow the order of the structure's fields, so reordering those would
  // silently change the meaning here. The table is only lent: it is freed when this function
  // returns.
  const HWX_IPSEC_INFO info{table.get(), 1, 0, TRUE, TRUE, FALSE, FALSE};
  return hwxdev::HwxSetIpSecParams(Handle, &info);
}

HWX_STATUS _HwxSetCurrentIpSecSa(HWX_ADAPTER_HANDLE Handle, UINT8 Index, HWX_IPSEC_SA_INFO* Out) {
  // A missing handle or output, like a missing table below, is answered with success, so the
  // status does not show whether *Out was filled.
  if (Handle == nullptr || Out == nullptr) return HWX_STATUS_SUCCESS;
  HWX_IPSEC_INFO& ipSec = _HwxHandleToStructurePtr(Handle)->IpSecInfo;
  if (ipSec.SaInfo == nullptr) return HWX_STATUS_SUCCESS;
  // Selects the association as well as reading it; _HwxGetCurrentIpSecSa returns this index later.
  // Index is not compared with the table's length, so the caller must keep it in range.
  ipSec.CurrentSa = Index;
  *Out = ipSec.SaInfo[Index];
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxSetupTupleDefaultsFor(HWX_ADAPTER_HANDLE Handle, UINT32 count) {
  HwxScopedArray<HWX_5TUPLE_FILTER_INFO> filters =
      _HwxAllocateArray<HWX_5TUPLE_FILTER_INFO>(count, __FILE__, __LINE__);
  // The zero case is tested here because entry 0 is written next, and an array of no entries has
  // none.
  if (count == 0 || filters == nullptr) return HWX_STATUS_SUCCESS;
  HWX_5TUPLE_FILTER_INFO& first = filters[0];
  // The example filter is entered as disabled, and the addresses and ports below are merely
  // distinct sample values.
  first.Disable = TRUE;
  first.SourceIpaddress = 20;
  first.DestIpaddress = 21;
  first.SourcePort = 20;
  first.DestPort = 21;
  first.RxQueue = 1;
  first.Priority = 1;
  first.QueueEnable = TRUE;
  HWX_5TUPLE_INFO info{};
  info.DeleteAll = TRUE;
  // The array is lent for the call and released on return, together with this function's locals.
  info.FilterInfo = filters.get();
  // The outcome is dropped, so this function reports success whether or not the filters were
  // accepted.
  hwxdev::HwxSetTupleParams(Handle, &info, TRUE);
  return HWX_STATUS_SUCCESS;
}

UINT8 _HwxGetCurrentIpSecSa(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_SA_INFO* Out) {
  // The result 0 is also a valid index, so it does not prove that the handle was good.
  if (Handle == nullptr) return 0;
  const HWX_IPSEC_INFO& ipSec = _HwxHandleToStructurePtr(Handle)->IpSecInfo;
  // The copy is optional. Without a table *Out stays as it was, yet the index is still returned.
  if (Out != nullptr && ipSec.SaInfo != nullptr) *Out = ipSec.SaInfo[ipSec.CurrentSa];
  return ipSec.CurrentSa;
}

// ---------------------------------------------------------------------------
// Helpers.

HWX_STATUS _HwxComputeMacAddress(const UINT8* Base, UINT32 Increment, UINT8* Out) {
  constexpr UINT32 kMaxIncrement = 254;
  constexpr size_t kMacAddressBytes = 6;
  constexpr size_t kIncrementedByte = 2;
  // The limit is tested before anything is written, so a refused call leaves Out alone.
  if (Increment > kMaxIncrement || Out == nullptr || Base == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // std::copy requires that Out not start inside Base's six bytes, so the result needs a buffer of
  // its own.
  std::copy(Base, Base + kMacAddressBytes, Out);
  // Only this byte changes, and the cast makes it wrap without a carry: 0x10 plus 5 gives 0x15,
  // while 0xFE plus 3 gives 0x01.
  Out[kIncrementedByte] = static_cast<UINT8>(Base[kIncrementedByte] + Increment);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGetPacketContextInfo(HWX_ADAPTER_HANDLE Handle, HWX_PACKET_CONTEXT_INFO* Out) {
  // The handle is judged before Out, so a call with both wrong reports the handle.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Out = _HwxHandleToStructurePtr(Handle)->PacketContextInfo;
  return HWX_STATUS_SUCCESS;
}

// The handle is not checked here, so the caller must hold a valid one.
void _HwxStorePacketContext(HWX_ADAPTER_HANDLE Handle, const HWX_PACKET_CONTEXT_INFO& Context) {
  HWX_PACKET_CONTEXT_INFO& stored = _HwxHandleToStructurePtr(Handle)->PacketContextInfo;
  // The stored context with the fields that need no new context descriptor
  // taken from the caller's: any other byte that differs does. Copied as
  // bytes, so that the comparison sees the whole record.
  HWX_PACKET_CONTEXT_INFO unchanged;
  std::memcpy(&unchanged, &stored, sizeof unchanged);
  // These three fields are made equal to the caller's, so they can never cause a difference below.
  // This must happen before stored is overwritten, as the old contents are what is being compared.
  unchanged.PacketType = Context.PacketType;
  unchanged.PayLength = Context.PayLength;
  unchanged.UpdatedContext = Context.UpdatedContext;
  std::memcpy(&stored, &Context, sizeof stored);
  // If only PayLength went from 100 to 1400, the records match and the caller's own UpdatedContext
  // stands. A change in another field forces it to TRUE; it is never forced to FALSE.
  if (std::memcmp(&Context, &unchanged, sizeof unchanged) != 0) stored.UpdatedContext = TRUE;
}

HWX_STATUS _HwxGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                             UINT32* RdTableEntries) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Both outputs are required, so a caller interested in only one still has to supply the other.
  if (QueueCount == nullptr || RdTableEntries == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncGetRssHwSpecs, kHwxStatusRule>(Handle, QueueCount,
                                                                    RdTableEntries);
}

void _HwxStrUpper(CHAR* Text) {
  if (Text == nullptr) return;
  for (; *Text != '\0'; ++Text) {
    // Works in place on the letters a to z only, so 'q' becomes 'Q' while digits, punctuation and
    // accented characters stay. The range test does not depend on the locale.
    if (*Text >= 'a' && *Text <= 'z') *Text = static_cast<CHAR>(*Text - 'a' + 'A');
  }
}

// ---------------------------------------------------------------------------
// The shared hardware code's register path (the register traces are in
// devicebase_i.cpp).

HWX_STATUS _HwxReadListedMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32* Value) {
  // The trace function is a template argument, so each register width pairs its slot with the
  // matching printer from devicebase_i.cpp.
  return _HwxCallSlot<&Table::HwxFuncReadMacRegister32, kHwxParameterRule, _HwxTraceMacRead32>(
      Handle, Register, Value);
}
HWX_STATUS _HwxWriteListedMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                        UINT32 Value) {
  return _HwxCallSlot<&Table::HwxFuncWriteMacRegister32, kHwxStatusRule, _HwxTraceMacWrite32>(
      Handle, Register, Value);
}

// ---------------------------------------------------------------------------
// Device helpers kept with the record.

HWX_STATUS _HwxSetUpCommandRegister(const HWX_DEVICE_LOCATION* location, BOOLEAN enableIo) {
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 dword = 0;
  // This read takes a dword index, and the dword it returns holds the command register below the
  // status register.
  const HWX_STATUS status = HwxReadPciConfig32(*location, kCommandDword, &dword);
  if (status != HWX_STATUS_SUCCESS) return status;
  const auto command = static_cast<UINT16>(dword);
  // Bits are only added: 0x0100 becomes 0x0106, or 0x0107 with enableIo. Passing FALSE does not
  // switch off I/O decoding that was already on.
  UINT16 wanted = command | kCommandMemorySpace | kCommandBusMaster;
  if (enableIo) wanted |= kCommandIoSpace;
  // When the bits are already set, the device is not written to at all.
  if (wanted == command) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kCommandRegisterMask, "Updating PCI command register to %04X.\n", wanted);
  // Only the 16-bit command half is written. The status half above it has bits that are cleared by
  // writing ones, so writing the whole dword back could erase them.
  _HwxWritePciConfig16(*location, kCommandOffset, wanted);
  return HWX_STATUS_SUCCESS;
}

// A hook that has to be assigned before the first _HwxOpenAdapter; until then each open fails.
HwxAdapterOpener Global_HwxAdapterOpener = nullptr;

HWX_STATUS _HwxOpenAdapter(HWX_DEVICE_LOCATION location, void* deviceInfo,
                           HWX_ADAPTER_HANDLE* handle, UINT32 initFlags) {
  if (Global_HwxAdapterOpener == nullptr) return HWX_STATUS_ADAPTER_INIT_FAILED;
  return Global_HwxAdapterOpener(location, deviceInfo, handle, initFlags);
}

void _HwxGenericGetIoAddress(HWX_ADAPTER_HANDLE, const HWX_DEVICE* device, PORT_ADDR* out) {
  *out = static_cast<PORT_ADDR>(HwxGetMemoryResource(device, 0, HWX_IO_TYPE_IO));
}

// ---------------------------------------------------------------------------
// Answers every module gives in the same shape.

HWX_STATUS _HwxGetMacTypeOfUnrecognisedDevice(const HWX_DEVICE_LOCATION* location,
                                              HWX_MAC_TYPE* macType) {
  *macType = 0;
  // *macType has already been set to 0 by now, so that pointer must not be null even when location
  // is.
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  PCI_DEVICE header;
  // The header is read only for its status and then discarded. Success with a type of 0 therefore
  // means that the device answers but was not recognised.
  return HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(&header), kHeaderDwords);
}

// ---------------------------------------------------------------------------
// Copies and fills of the families' shared code.

namespace {

using CopyFunction = void* (*)(void*, const void*, UINT32);
// Gives the ordinary copy the exact signature the table below needs.
void* OrdinaryCopy(void* destination, const void* source, UINT32 bytes) {
  return HwxMemoryCopy(destination, source, bytes);
}
// By the kind's value.
constexpr CopyFunction kCopies[] = {OrdinaryCopy, HwxUtoKMemcpy, HwxKtoKMemcpy, HwxKtoUMemcpy};

}  // namespace

void _HwxCopyByMemoryKind(void* destination, const void* source, UINT32 bytes, UINT32 kind) {
  // kind indexes an array of four, so the bound test is what keeps a value of 4 or more from
  // calling through memory past its end. Such a call is dropped silently.
  if (destination == nullptr || source == nullptr || kind >= std::size(kCopies)) return;
  kCopies[kind](destination, source, bytes);
}

void _HwxFillByMemoryKind(void* memory, UINT8 value, UINT32 bytes, UINT32 kind) {
  if (memory == nullptr) return;
  // Only kinds 0 and 1 can be filled. For the other two copy kinds nothing is written and the
  // caller gets no sign of it.
  if (kind == 0)
    std::memset(memory, value, bytes);
  else if (kind == 1)
    HwxKMemset(memory, value, bytes);
}

// ---------------------------------------------------------------------------
// Device tests of the modules.

namespace {

// The configuration dwords that hold a function's identity.
constexpr UINT32 kIdentityDwords = 16;

}  // namespace

BOOLEAN _HwxIsLocationSupportedByTest(const HWX_DEVICE_LOCATION* location, HwxPciDeviceTest test) {
  // Both records are allocated before the arguments are checked, and the scoped arrays release
  // them on each way out.
  HwxScopedArray<HWX_DEVICE> device = _HwxAllocateArray<HWX_DEVICE>(1, __FILE__, __LINE__);
  HwxScopedArray<PCI_DEVICE> pci = _HwxAllocateArray<PCI_DEVICE>(1, __FILE__, __LINE__);
  if (location == nullptr || device == nullptr || pci == nullptr) return FALSE;
  // The library's own record is used where the location is one it recognises; otherwise the raw
  // configuration header is read. Either way the test sees the same PCI_DEVICE form.
  if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
    // A failed lookup does not end the function: the test then runs on pci as it was allocated.
    if (HwxGetDeviceInformation(*location, device.get()) == HWX_STATUS_SUCCESS)
      _HwxGetPciDeviceFromHwxDevice(device.get(), pci.get());
  } else {
    HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci.get()),
                               kIdentityDwords);
  }
  return test(pci.get());
}

BOOLEAN _HwxIsVendorInfoSupportedByTest(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                        HwxPciDeviceTest test) {
  HwxScopedArray<PCI_DEVICE> pci = _HwxAllocateArray<PCI_DEVICE>(1, __FILE__, __LINE__);
  if (vendorInfo == nullptr || pci == nullptr) return FALSE;
  // Only these five identity fields come from the vendor information, so a test used here cannot
  // count on the rest of the header.
  pci[0].VendorId = vendorInfo->Vendor;
  pci[0].DeviceId = vendorInfo->Device;
  pci[0].RevisionId = vendorInfo->Revision;
  pci[0].SubsystemVendorId = vendorInfo->SubVendor;
  pci[0].SubsystemId = vendorInfo->SubDevice;
  return test(pci.get());
}

PCI_DEVICE _HwxPciIdentityOf(const HWX_DEVICE& Device) {
  // Zeroed first, so header fields without a counterpart in the device record read as 0.
  PCI_DEVICE pci{};
  pci.VendorId = Device.VendorId;
  pci.DeviceId = Device.DeviceId;
  pci.RevisionId = Device.RevisionId;
  pci.SubsystemVendorId = Device.SubVendorId;
  pci.SubsystemId = Device.SubSystemId;
  return pci;
}

HWX_STATUS _HwxGetVfParentDevice(const HWX_DEVICE_LOCATION& Vf, HWX_DEVICE_LOCATION* ParentLocation,
                                 HWX_DEVICE* Parent) {
  // A VF location carries its parent's slot id, and that is resolved to a location before the
  // device there can be read.
  HWX_STATUS status = HwxGetDeviceLocationFromPciExpressSlot(Vf.Vf.ParentSlotId, ParentLocation);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "HwxGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
    // Parent has not been written at this point, so it must not be used after a failure.
    return status;
  }
  // If this step fails, *ParentLocation is already filled in although the parent's record is not
  // usable.
  status = HwxGetDeviceInformation(*ParentLocation, Parent);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "HwxGetDeviceInformation for parent device failed 0x%08x\n", status);
  return status;
}

void _HwxInheritVfDeviceRecord(const HWX_DEVICE& Parent, const HWX_DEVICE_LOCATION& Location,
                               UINT16 DeviceId, HWX_DEVICE* Device) {
  Device->Signature = HWX_DEVICE_SIGNATURE;
  // The device ID comes from the caller because a VF's differs from its parent's, while the vendor
  // and subsystem IDs below are taken over.
  Device->DeviceId = DeviceId;
  Device->Class = HWX_CLASS_NETWORK;
  // This is the VF's own location, not the parent's, so later accesses through the record go to
  // the VF.
  Device->DeviceLocation = Location;
  Device->DeviceIsOsConfigured = FALSE;
  Device->ResourceCount = 2;
  // From here on the values are the parent's. Fields of Device that this function does not name
  // keep what the caller had in them.
  Device->RevisionId = Parent.RevisionId;
  Device->SubClass = Parent.SubClass;
  Device->SubSystemId = Parent.SubSystemId;
  Device->SubVendorId = Parent.SubVendorId;
  Device->VendorId = Parent.VendorId;
}
