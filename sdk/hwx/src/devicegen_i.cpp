// Generic device routines shared by several families; see devicegen_i.h.
#include "devicegen_i.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxpci.h"
#include "hwx/hwxpciexp.h"
#include "os_i.h"

// Test material: a fixed IPsec key (one pattern four times) and salt that
// every adapter and both ends of an offload test share.
HWX_IPSEC_DEFAULT_KEY Global_HwxIpSecDefaultKey{{0x13579BDF, 0x13579BDF, 0x13579BDF, 0x13579BDF},
                                                0x2468ACE0};

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// A failed load is traced under this mask and a good one under HWX_DEBUG_MASK_ENTRY, so the two
// can be filtered separately.
constexpr UINT32 kMaskFirmwareFailure = 0x810000;

// ---------------------------------------------------------------------------
// The configuration-space register window.

// Holds a spin lock for the lifetime of the guard.
class SpinLockGuard {
 public:
  explicit SpinLockGuard(HWX_SPIN_LOCK* lock) : lock_(lock) { HwxAcquireSpinLock(lock_); }
  ~SpinLockGuard() { HwxReleaseSpinLock(lock_); }
  // A copy would release the same lock a second time when it is destroyed, so copying is ruled
  // out.
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  // Borrowed, not owned: the lock has to outlive the guard.
  HWX_SPIN_LOCK* lock_;
};

// What differs between a read and a write through the window: the trace mask
// and the messages of the data access and of clearing the enable bit.
struct WindowDirection {
  // Used for every trace of the access, including the ones whose text is the same in both
  // directions.
  UINT32 Mask;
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
  // Address and data are two separate configuration registers, so the lock covers the whole
  // sequence. Otherwise another thread could select its own register between the two steps and
  // this access would hit the wrong one. The guard lets go only on return, after the window has
  // been closed.
  const SpinLockGuard guard(&window.SpinLock);
  // Zero stands for a window that was never described. With a zero enable mask the opening and the
  // closing write would carry the same value. Leaving here is fine without the closing write,
  // since nothing has been opened yet.
  if (window.PciIoAddrOffset == 0 || window.PciIoDataOffset == 0 || window.PciIoAddrEnMask == 0) {
    HwxMaskedDebugPrint(direction.Mask, "Improper PCI I/O registers configuration\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const HWX_DEVICE_LOCATION location = adapter->DeviceLocation;

  // Selects the register and opens the window in one write. With an enable mask of 0x80000000,
  // register 0x5400 goes out as 0x80005400 here and as 0x00005400 in the closing write below.
  HWX_STATUS status =
      HwxWritePciExConfig32(location, window.PciIoAddrOffset, reg | window.PciIoAddrEnMask);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(direction.Mask,
                        "Setting address for the CSR register #%08X failed (#%08X)\n", reg, status);
  } else {
    // Reached only when the address write succeeded; after a failed one the data register could
    // still refer to whatever was selected earlier.
    status = dataAccess(location, window.PciIoDataOffset);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(direction.Mask, direction.DataFailure, reg, status);
  }

  const HWX_STATUS cleared =
      HwxWritePciExConfig32(location, window.PciIoAddrOffset, reg & ~window.PciIoAddrEnMask);
  if (cleared != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(direction.Mask, direction.ClearFailure, cleared);
  // A failure of the closing write alone is reported too, although the data access itself went
  // through. A caller that gets an error from a write therefore can't conclude that the register
  // kept its old value. When both steps fail, the closing status appears only in the trace.
  return status != HWX_STATUS_SUCCESS ? status : cleared;
}

// ---------------------------------------------------------------------------
// Interrupt capabilities.

constexpr UINT8 kCapabilityMsi = 0x05;
constexpr UINT8 kCapabilityMsiX = 0x11;
// The MSI-X table field follows the capability header (id, next, control).
constexpr UINT32 kMsiXTableField = 4;
constexpr UINT32 kMsiXBarIndicator = 0x3;  // the field's BAR number
constexpr UINT32 kFirstBar = 0x10;
constexpr UINT32 kBarWide = 0x6;      // bits 2..1 of a memory BAR: not 0 for a 64-bit BAR
// Sixty-four bits wide on purpose: the complement of a 32-bit 0xF would have zeros in its upper
// half and wipe the upper part of a 64-bit address.
constexpr UINT64 kBarTypeBits = 0xF;  // space, type and prefetchable bits of a memory BAR

// The device's configuration space, all zero where it could not be read (a
// zero status word lists no capabilities).
struct ConfigCopy {
  std::array<UINT32, HWX_PCIEXP_CONFIG_DWORDS> Dwords{};

  // The status of the read is dropped; users of the copy notice a failure only by finding no
  // capability in it.
  explicit ConfigCopy(HWX_ADAPTER_HANDLE handle) {
    HwxGetPciExDeviceInformation(_HwxHandleToStructurePtr(handle)->DeviceLocation, Dwords.data(),
                                 HWX_PCIEXP_CONFIG_DWORDS);
  }
  const UINT8* Bytes() const { return reinterpret_cast<const UINT8*>(Dwords.data()); }
  // Takes a byte offset, not a dword index, and needs four bytes left in the copy from there on.
  // Copying the bytes avoids any demand on the alignment of the offset.
  UINT32 DwordAt(UINT32 byteOffset) const {
    UINT32 value = 0;
    std::memcpy(&value, Bytes() + byteOffset, sizeof value);
    return value;
  }
};

// The bus address of the memory BAR at configuration offset barOffset, its
// upper half from the next BAR when it is a 64-bit one, type bits masked off.
HWX_PHYSICAL_ADDRESS BarAddress(const ConfigCopy& config, UINT32 barOffset) {
  const UINT32 low = config.DwordAt(barOffset);
  // The next BAR is an upper half only for a 64-bit BAR; for a 32-bit one it is a separate BAR and
  // must not leak into the address. Example: low 0xF000000C has bit 2 set, so with 0x00000001 in
  // the next BAR the result is 0x1F0000000.
  const UINT64 high = (low & kBarWide) != 0 ? config.DwordAt(barOffset + 4) : 0;
  return ((high << 32) | low) & ~kBarTypeBits;
}

// ---------------------------------------------------------------------------
// Firmware load trace.

void TraceFirmwareLoad(HWX_STATUS status, UINT8*, UINT32) {
  // Runs as the trace hook of _HwxLoadFirmware, taking the status first and then the arguments of
  // the load, which it ignores.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Firmware loaded successfully.");
  else
    HwxMaskedDebugPrint(kMaskFirmwareFailure, "Firmware load failed with status code %d: %s",
                        status, HwxGetStatusCodeDescription(status));
}

// The answers of _HwxExtractPhyPage: TRUE for an invalid handle, 3 (the low
// byte of the not-implemented status) for an empty slot.
constexpr HwxSlotRule<BOOLEAN> kExtractPhyPageRule{
    TRUE, TRUE, static_cast<BOOLEAN>(HWX_STATUS_NOT_IMPLEMENTED & 0xFF)};

// The memory of _HwxAllocateMemory, freed at the end of a scope.
struct FreeMemory {
  // The file and line passed on are those of this operator, not of the scope that held the memory.
  void operator()(void* memory) const { _HwxFreeMemory(memory, __FILE__, __LINE__); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Configuration-space register window.

HWX_STATUS _HwxGenericReadMacRegister32Pci(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                           UINT32* Value) {
  // Value is filled only by the data access, so it keeps its old contents when the window is not
  // configured or the address write fails. If only the closing write fails, the value has been
  // read although the status is an error.
  return AccessThroughWindow(Handle, Register, kWindowRead,
                             [Value](HWX_DEVICE_LOCATION location, UINT32 dataDword) {
                               return HwxReadPciExConfig32(location, dataDword, Value);
                             });
}
HWX_STATUS _HwxGenericWriteMacRegister32Pci(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT32 Value) {
  return AccessThroughWindow(Handle, Register, kWindowWrite,
                             [Value](HWX_DEVICE_LOCATION location, UINT32 dataDword) {
                               return HwxWritePciExConfig32(location, dataDword, Value);
                             });
}

// ---------------------------------------------------------------------------
// MSI-X table.

HWX_STATUS _HwxGenericReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
  // Index counts 32-bit words, not bytes or vectors. An MSI-X table entry has four of them, so
  // vector 2 starts at Index 8, byte 32. The caller keeps Index inside the mapped table.
  const auto* table =
      static_cast<const volatile UINT32*>(_HwxHandleToStructurePtr(Handle)->MsixAddress);
  // A null address means the table is not mapped; Value is then left alone.
  if (table == nullptr) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  *Value = HwxReadRegister32(table + Index);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxGenericWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32 Value) {
  auto* table = static_cast<volatile UINT32*>(_HwxHandleToStructurePtr(Handle)->MsixAddress);
  if (table == nullptr) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  // The pointer is to volatile because this is device memory: the write has to take place as
  // written, not be merged or dropped.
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
  // A missing capability is not an error: the status is success either way, and callers have to
  // look at Present.
  if (HwxFindPciExCapability(config.Bytes(), kCapabilityMsi, CapabilityOffset) != nullptr)
    *Present = TRUE;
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
  // Without the capability the caller gets success, Present FALSE and the zeroes stored above for
  // mask, table BAR and table offset.
  if (HwxFindPciExCapability(config.Bytes(), kCapabilityMsiX, CapabilityOffset) == nullptr)
    return HWX_STATUS_SUCCESS;
  const UINT32 tableField = config.DwordAt(*CapabilityOffset + kMsiXTableField);
  *TableBar = BarAddress(config, kFirstBar + 4 * (tableField & kMsiXBarIndicator));
  *TableOffset = tableField & ~kMsiXBarIndicator;
  *Present = TRUE;
  *InterruptMask = HwxGetAdapterMsiXInterruptMask(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Paged PHY registers.

UINT16 _HwxPagedPhyRegister(UINT32 Page, HWX_REGISTER Register) {
  // The low five bits hold the register and the bits above them the page: page 2, register 0x12
  // gives 0x52. The mask keeps a register above 31 from changing the page; 0x25 on page 2 becomes
  // 0x45, not 0x65, which would be page 3. Pages above 2047 lose their top bits in the cast to 16
  // bits.
  return static_cast<UINT16>((Page << 5) | (Register & 0x1F));
}
HWX_STATUS _HwxGenericReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                          HWX_REGISTER Register, UINT16* Value) {
  // The page travels inside the register number, so no separate page-select write is made here.
  return HwxReadPhyRegister16(Handle, _HwxPagedPhyRegister(Page, Register), Value);
}
HWX_STATUS _HwxGenericWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                           HWX_REGISTER Register, UINT16 Value) {
  return HwxWritePhyRegister16(Handle, _HwxPagedPhyRegister(Page, Register), Value);
}

// ---------------------------------------------------------------------------
// Configuration words and registers for the shared hardware code.

UINT16 _HwxReadPciExWord(HWX_ADAPTER_HANDLE Handle, UINT32 Offset) {
  // This is the answer for an invalid handle, and since no status is returned, a caller can't tell
  // it from a word that really holds 0.
  UINT16 word = 0;
  if (_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__))
    HwxReadPciExConfigspace(_HwxHandleToStructurePtr(Handle)->DeviceLocation, Offset, sizeof word,
                            &word);
  return word;
}
HWX_STATUS _HwxWritePciExWord(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value) {
  // The handle is checked before it is turned into a structure pointer. Unlike the word read, this
  // one reports its failures.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return HwxWritePciExConfig16(_HwxHandleToStructurePtr(Handle)->DeviceLocation, Offset, Value);
}
UINT32 _HwxReadMacReg(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register) {
  UINT32 value = 0;
  // A failed read counts as 0, whatever may have been stored in value.
  if (HwxReadMacRegister32(Handle, Register, &value) != HWX_STATUS_SUCCESS) return 0;
  return value;
}
UINT64 _HwxRead64BitMacReg(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register) {
  // The upper half sits four bytes above the lower and is read first. These are two separate
  // reads, each giving 0 on failure, so a single failed half still yields a plausible number.
  // Widening to 64 bits before the shift keeps the upper half from being shifted out.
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
  if (Image == nullptr || Buffer == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  // Bounds both the source and the destination: a 64-word image and a 32-word buffer give 32
  // words.
  const UINT32 words = std::min(ImageWords, BufferWords);
  // Works on Image and has to come before the copy, so that anything it changes there reaches
  // Buffer as well.
  HwxUpdateEepromSizeWord(Handle, Image, words, nullptr);
  // Without WriteMacAddress the first three words of Buffer keep what the caller had in them. The
  // inner minimum matters for tiny sizes: with words = 2, first becomes 2 and the copy is empty,
  // whereas a fixed 3 would start the range past its end.
  const UINT32 first = WriteMacAddress ? 0 : std::min(kMacAddressWords, words);
  std::copy(Image + first, Image + words, Buffer + first);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Offload defaults and the current IPsec security association.

HWX_STATUS _HwxSetupTsoDefaults(HWX_ADAPTER_HANDLE Handle) {
  const HWX_TSO_INFO tso{HWX_DEFAULT_TSO_MSS};
  return HwxSetTsoParams(Handle, &tso);
}

HWX_STATUS _HwxSetupIpSecDefaults(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 count = HwxGetIpSecMaxSecurityAssociations(Handle);
  // Without room for entry 0 there is nothing to set up.
  if (count == 0) return HWX_STATUS_SUCCESS;
  // Sized for every association the adapter supports, though only entry 0 is filled in below. The
  // table is released on every way out of the function.
  const std::unique_ptr<HWX_IPSEC_SA_INFO[], FreeMemory> table(static_cast<HWX_IPSEC_SA_INFO*>(
      _HwxAllocateMemory(count * sizeof(HWX_IPSEC_SA_INFO), __FILE__, __LINE__)));
  if (table == nullptr) return HWX_STATUS_SUCCESS;

  HWX_IPSEC_SA_INFO& first = table[0];
  // Sender and receiver of an offload test have to agree on key and salt, which is why both come
  // from the shared global.
  std::copy(std::begin(Global_HwxIpSecDefaultKey.Key), std::end(Global_HwxIpSecDefaultKey.Key),
            first.Key);
  first.Salt = Global_HwxIpSecDefaultKey.Salt;
  first.IpAddress[3] = 0xFFFFFFFF;
  first.SpiValue = 1;

  // Initialised by position, so the values must follow the field order of HWX_IPSEC_INFO. The
  // table pointer is only lent: the table is freed when this function returns, right after the
  // call.
  const HWX_IPSEC_INFO info{table.get(), 1, 0, TRUE, TRUE, FALSE, FALSE};
  return HwxSetIpSecParams(Handle, &info);
}

HWX_STATUS _HwxSetCurrentIpSecSa(HWX_ADAPTER_HANDLE Handle, UINT8 Index, HWX_IPSEC_SA_INFO* Out) {
  // Missing arguments, and a missing table below, count as nothing to do: the answer is success,
  // with neither the selection nor Out changed.
  if (Handle == nullptr || Out == nullptr) return HWX_STATUS_SUCCESS;
  HWX_IPSEC_INFO& ipSec = _HwxHandleToStructurePtr(Handle)->IpSecInfo;
  if (ipSec.SaInfo == nullptr) return HWX_STATUS_SUCCESS;
  // The selection is stored in the adapter and stays in force for later calls of
  // _HwxGetCurrentIpSecSa.
  ipSec.CurrentSa = Index;
  *Out = ipSec.SaInfo[Index];
  return HWX_STATUS_SUCCESS;
}

UINT8 _HwxGetCurrentIpSecSa(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_SA_INFO* Out) {
  // The same answer as for a selected entry 0.
  if (Handle == nullptr) return 0;
  const HWX_IPSEC_INFO& ipSec = _HwxHandleToStructurePtr(Handle)->IpSecInfo;
  // Out is optional. The index is returned even when there is no table to copy an entry from, and
  // Out then stays as it was.
  if (Out != nullptr && ipSec.SaInfo != nullptr) *Out = ipSec.SaInfo[ipSec.CurrentSa];
  return ipSec.CurrentSa;
}

UINT32 _HwxGetUsedIpSecSaCount(HWX_ADAPTER_HANDLE Handle) {
  // Calls the family's routine through its slot in the function table; the rule supplies the
  // answer when that call can't be made.
  return _HwxDispatch<&Table::HwxFuncGetUsedSaCount, kHwxNoValueRule<UINT32>>(Handle);
}

// ---------------------------------------------------------------------------
// Helpers.

HWX_STATUS _HwxComputeMacAddress(const UINT8* Base, UINT32 Increment, UINT8* Out) {
  constexpr UINT32 kMaxIncrement = 254;
  constexpr size_t kMacAddressBytes = 6;
  constexpr size_t kIncrementedByte = 2;
  if (Increment > kMaxIncrement || Out == nullptr || Base == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  std::copy(Base, Base + kMacAddressBytes, Out);
  // Only this byte changes, and there is no carry into its neighbours: 0xF0 plus 0x20 wraps to
  // 0x10. As the increment stops at 254, increments from 0 up give distinct addresses for one
  // base.
  Out[kIncrementedByte] = static_cast<UINT8>(Base[kIncrementedByte] + Increment);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGetPacketContextInfo(HWX_ADAPTER_HANDLE Handle, HWX_PACKET_CONTEXT_INFO* Out) {
  // Checked before Out, so an invalid handle decides the status even when Out is null as well.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Out = _HwxHandleToStructurePtr(Handle)->PacketContextInfo;
  return HWX_STATUS_SUCCESS;
}

void _HwxStrUpper(CHAR* Text) {
  if (Text == nullptr) return;
  for (; *Text != '\0'; ++Text) {
    // Converts in place and touches ASCII letters only, independent of the locale; 'a' (97)
    // becomes 'A' (65) and other characters stay. The text must be writable and end in a zero.
    if (*Text >= 'a' && *Text <= 'z') *Text = static_cast<CHAR>(*Text - 'a' + 'A');
  }
}

// ---------------------------------------------------------------------------
// Pass-through wrappers.

HWX_STATUS _HwxConfigureEcc(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc) {
  return _HwxDispatch<&Table::_HwxFuncConfigureEcc, kHwxStatusRule>(Handle, EnableEcc);
}
HWX_STATUS _HwxConfigureRssForTest(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return _HwxDispatch<&Table::HwxFuncConfigureRssForTest, kHwxStatusRule>(Handle, Enable);
}
HWX_STATUS _HwxGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                             UINT32* RdTableEntries) {
  return _HwxDispatch<&Table::HwxFuncGetRssHwSpecs, kHwxStatusRule>(Handle, QueueCount,
                                                                    RdTableEntries);
}
UINT32 _HwxGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index) {
  return _HwxDispatch<&Table::HwxFuncGetQueueFromRDTable, kHwxNoValueRule<UINT32>>(Handle, Index);
}
BOOLEAN _HwxExtractPhyPage(HWX_ADAPTER_HANDLE Handle, UINT16 PhyRegister, UINT16* PhyPage) {
  // Goes through the variant for optional pointers, unlike its neighbours. The register is widened
  // explicitly so that the argument handed to the dispatcher is a UINT32.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncExtractPhyPage, kExtractPhyPageRule>(
      Handle, UINT32{PhyRegister}, PhyPage);
}
HWX_STATUS _HwxLoadFirmware(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize) {
  // The third template argument is the trace hook, so the outcome is logged here without changing
  // the status the caller gets.
  return _HwxDispatch<&Table::HwxFuncLoadFirmware, kHwxStatusRule, TraceFirmwareLoad>(
      Handle, Buffer, BufferSize);
}
