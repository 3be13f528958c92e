// The 40G adapter's windows onto its device: registers directly and through
// firmware, the PHYs behind the MAC's MDIO ports with the PHY-address
// bookkeeping, the firmware's alternate RAM, and the adapter's identity.
#include <algorithm>
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module5/dalv_aq_altram.h"
#include "module5/dalv_aq_debug.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(5);
// The highest offset accepted. The checks use a greater-than test, so 0x3FFFFF passes and 0x400000
// is refused, which spans 4 MB of byte offsets.
constexpr UINT32 kMaxRegisterOffset = 0x3FFFFF;
constexpr UINT32 kAllInterrupts = 0xFFFFFFFF;
// Counted in 32-bit words: 2048 of them make 8192 bytes.
constexpr UINT32 kAltRamDwords = 2048;
// The firmware's alternate RAM commands take two address and value pairs. This fills the second
// address when only one word is to be moved.
constexpr UINT32 kNoSecondAddress = 0xFFFFFFFF;
// Besides locating the ID, this is the page used by the PHY calls that take no page argument.
constexpr UINT32 kPhyIdPage = 1;
constexpr UINT32 kPhyIdHigh = 2;
constexpr UINT32 kPhyIdLow = 3;
constexpr UINT32 kAccessReads = 11;
// Both the starting value of the access test and the answer that makes it go on polling.
constexpr UINT32 kUnreadable = 0xFFFFFFFF;
constexpr UINT8 kLastNumber = 3;  // of a management port and a PHY device
constexpr UINT32 kAreaInit = HWX_DEBUG_MASK_ADAPTER_ATTACH;

// PHY access failures: what the shared code's unknown access mode and any
// other failure print for a read and for a write.
struct PhyFailure {
  // The debug mask under which either message is printed, so reads and writes can be traced
  // separately.
  UINT32 Area;
  const CHAR* UnknownMode;
  const CHAR* Other;
};
constexpr PhyFailure kPhyReadFailure = {HWX_DEBUG_MASK_PHY_READ,
                                        "ERROR: unidentified phy access mode for read register.\n",
                                        "ERROR: read PHY register failure.\n"};
constexpr PhyFailure kPhyWriteFailure = {
    HWX_DEBUG_MASK_PHY_WRITE, "ERROR: unidentified phy access mode for write register.\n",
    "ERROR: write PHY register failure.\n"};

// Turns the shared code's result into a library status. Every failure becomes the same status, so
// the unknown access mode can be told from other failures only by the debug message.
HWX_STATUS PhyAccessed(dalv_status_code code, const PhyFailure& failure) {
  if (code == DALV_SUCCESS) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(failure.Area, "%s",
                      code == DALV_ERR_UNKNOWN_PHY ? failure.UnknownMode : failure.Other);
  return HWX_STATUS_INVALID_PHY_REGISTER;
}

// The MDIO address of the PHY in use.
UINT8 CurrentPhyAddress(HWX_ADAPTER_HANDLE handle) {
  const HWX_PHY_INFO& phy = handle->PhyInfo;
  // The remainder keeps the index inside the table whatever CurrentDevice holds. With a table of
  // four, device 5 would select entry 1.
  return static_cast<UINT8>(phy.Address[phy.CurrentDevice % std::size(phy.Address)]);
}

// Registers reach the plain slots when firmware cannot guard them: a blank
// NVM, or firmware in debug mode.
bool PlainRegisterPath(HWX_ADAPTER_HANDLE handle) {
  // Either condition is enough. The flash mode is compared with the one protected mode, so any
  // other mode, present or added later, also takes the plain path.
  return _HwxDalvGetFlashProgrammingMode(handle) != HWX_PROTECTED_FLASH_MODE ||
         _HwxDalvInterface(handle)->IsDebugModeOn;
}

// The operation is passed in because __func__ evaluated here would name this helper and not the
// public call that failed.
HWX_STATUS AltRamRead(dalv_status_code code, const CHAR* operation, UINT32 address) {
  if (code == DALV_SUCCESS) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES, "%s: read failed at address: %x", operation,
                      address);
  return HWX_STATUS_ALTRAM_READ_FAILED;
}

HWX_STATUS AltRamWritten(dalv_status_code code) {
  return code == DALV_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_ALTRAM_WRITE_FAILED;
}

}  // namespace

HWX_DEVICE_FAMILY _HwxDalvGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

// The return value is the mapped address through which registers are accessed. The physical
// address is optional, and a null pointer simply skips it.
void* _HwxDalvGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* Physical) {
  if (Physical != nullptr) *Physical = Handle->HardwarePhysicalAddress;
  return Handle->RegisterSet;
}

// The offset is checked before the pointer, so a bad offset together with a null Value is answered
// as a bad register. Value is left untouched on either refusal. The mapped base is cast to a byte
// pointer because Offset counts bytes.
HWX_STATUS _HwxDalvReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value) {
  if (Offset > kMaxRegisterOffset) return HWX_STATUS_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = HwxReadRegister32(static_cast<volatile UINT8*>(Handle->RegisterSet) + Offset);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value) {
  if (Offset > kMaxRegisterOffset) return HWX_STATUS_INVALID_MAC_REGISTER;
  HwxWriteRegister32(static_cast<volatile UINT8*>(Handle->RegisterSet) + Offset, Value);
  return HWX_STATUS_SUCCESS;
}

// Reads through firmware unless the plain path applies. The checks come first so that both paths
// accept the same offsets and refuse a null Value alike.
HWX_STATUS _HwxDalvReadMacRegister32Aq(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  if (Offset > kMaxRegisterOffset) return HWX_STATUS_INVALID_MAC_REGISTER;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A failed slot access is reported, not taken for a value read.
  if (PlainRegisterPath(Handle)) return hwxdev::HwxReadMacRegister32(Handle, Offset, Value);
  // The firmware command delivers 64 bits, so it needs this wider local. Only the low 32 bits are
  // handed on, and only after success, so a failed command leaves the caller's Value as it was.
  UINT64 value = 0;
  if (dalv_aq_debug_read_register(_HwxDalvHw(Handle), Offset, &value, nullptr) != DALV_SUCCESS)
    return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  *Value = static_cast<UINT32>(value);
  return HWX_STATUS_SUCCESS;
}

// Chooses its path by the same test as the firmware read, so for a given adapter state both go the
// same way. A firmware failure is reported as a failed admin queue command, whatever its cause.
HWX_STATUS _HwxDalvWriteMacRegister32Aq(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  if (Offset > kMaxRegisterOffset) return HWX_STATUS_INVALID_MAC_REGISTER;
  if (PlainRegisterPath(Handle)) return hwxdev::HwxWriteMacRegister32(Handle, Offset, Value);
  return dalv_aq_debug_write_register(_HwxDalvHw(Handle), Offset, Value, nullptr) == DALV_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

// More than a query: the first call also fills in the adapter's description of the
// configuration-space window. The answer itself comes from a trial read of a device register.
BOOLEAN _HwxDalvIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kAreaInit,
                      "Checking if the access to CSR via PCI I/O Configuration Space is "
                      "allowed\n");
  HWX_PCI_CSR_IO_MODE_INFORMATION& window = Handle->PciCsrIoInfo;
  // A zero address offset marks a window not yet described. The test keeps later calls from
  // initializing the spin lock again, which could break it for a holder.
  if (window.PciIoAddrOffset == 0) {
    window.PciIoAddrOffset = DALV_PCICFG_CSR_ADDRESS_DWORD;
    window.PciIoDataOffset = DALV_PCICFG_CSR_DATA_DWORD;
    window.PciIoAddrEnMask = DALV_PCICFG_CSR_ENABLE;
    HwxInitializeSpinLock(&window.SpinLock);
  }
  UINT32 value = 0;
  const HWX_STATUS status = hwxdev::HwxReadMacRegister32(Handle, DALV_PRTGEN_PFCNT, &value);
  HwxMaskedDebugPrint(kAreaInit, "CSR via PCI I/O: STATUS #%08X\n", value);
  // Zero and all ones both count as no answer, even when the read itself reports success. Any
  // other value, such as 0x00000010, proves that the register responds.
  if (status == HWX_STATUS_SUCCESS && value != 0 && value != 0xFFFFFFFF) return TRUE;
  HwxMaskedDebugPrint(kAreaInit, "CSR via PCI I/O: STATUS RD error (#%08x)\n", value);
  return FALSE;
}

HWX_STATUS _HwxDalvTestRegisterAccess(HWX_ADAPTER_STRUCTURE* Adapter) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  // The registers answer all ones until the device is ready; the waits
  // before the reads grow as 10 ms times the square of the read's number.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The first lambda reads and records the status, and the second decides when to stop. A failed
  // read ends the polling at once, while a successful read of all ones goes on to the next try, up
  // to 11 reads.
  const bool readable = _HwxPollAdapter(
      Adapter, {kAccessReads, _HwxMillisecondsTimesSquare(10), HwxPollOrder::kWaitThenRead},
      [&] {
        // Set anew for each read, so a value from an earlier try cannot pass for the current one.
        UINT32 value = kUnreadable;
        status = hwxdev::HwxReadMacRegister32(Adapter, DALV_GLGEN_RSTAT, &value);
        return value;
      },
      [&](UINT32 value) { return status != HWX_STATUS_SUCCESS || value != kUnreadable; });
  // Must come before the test of readable, because a failed read also satisfies the stop condition
  // and would otherwise be taken for success.
  if (status != HWX_STATUS_SUCCESS) return status;
  if (readable) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Cannot access to registers - the read register value is 0x%X\n",
                      kUnreadable);
  return HWX_STATUS_REGISTER_ACCESS_FAILED;
}

UINT32 _HwxDalvGetMsixMemorySize(HWX_ADAPTER_HANDLE) { return HWX_DALV_MSIX_WINDOW_BYTES; }

// The same mask of all 32 bits is given for every adapter, and the handle is not looked at.
UINT32 _HwxDalvGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE) { return kAllInterrupts; }

// Changes nothing on the device, so callers must expect this status and not treat interrupts as
// set.
HWX_STATUS _HwxDalvSetInterrupts(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

// Addresses the PHY in use, so _HwxDalvSetPhyAddress decides which one answers. Page is narrowed
// to 8 bits and Register to 16, and higher bits are dropped: page 0x101 would be read as page 1.
HWX_STATUS _HwxDalvReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value) {
  return PhyAccessed(
      dalv_read_phy_register(_HwxDalvHw(Handle), static_cast<UINT8>(Page),
                             static_cast<UINT16>(Register), CurrentPhyAddress(Handle), Value),
      kPhyReadFailure);
}

HWX_STATUS _HwxDalvWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value) {
  return PhyAccessed(
      dalv_write_phy_register(_HwxDalvHw(Handle), static_cast<UINT8>(Page),
                              static_cast<UINT16>(Register), CurrentPhyAddress(Handle), Value),
      kPhyWriteFailure);
}

// Shorthand for the paged read with the page fixed at 1. Registers on other pages need the Ex
// call.
HWX_STATUS _HwxDalvReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value) {
  return _HwxDalvReadPhyRegister16Ex(Handle, kPhyIdPage, Register, Value);
}

HWX_STATUS _HwxDalvWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value) {
  return _HwxDalvWritePhyRegister16Ex(Handle, kPhyIdPage, Register, Value);
}

// A failing read leaves the ID as it was and is answered.
HWX_STATUS _HwxDalvGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  UINT16 high = 0;
  UINT16 low = 0;
  HWX_STATUS status = _HwxDalvReadPhyRegister16Ex(Handle, kPhyIdPage, kPhyIdHigh, &high);
  // The second half is read only if the first succeeded, so the status returned is that of the
  // first failure.
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvReadPhyRegister16Ex(Handle, kPhyIdPage, kPhyIdLow, &low);
  // The high half goes into bits 16 to 31: halves 0x1234 and 0x5678 give 0x12345678. Widening
  // before the shift matters, since a 16-bit value would be promoted to signed int and a set top
  // bit would be shifted into the sign.
  if (status == HWX_STATUS_SUCCESS) *PhyId = static_cast<UINT32>(high) << 16 | low;
  return status;
}

// A nonzero first entry is taken to mean that the address table is filled, and the current
// device's entry is returned. Otherwise the address is looked up for this call alone and is not
// stored in the table.
UINT32 _HwxDalvGetPhyAddress(HWX_ADAPTER_HANDLE Handle) {
  const HWX_PHY_INFO& phy = Handle->PhyInfo;
  if (phy.Address[0] != 0) return phy.Address[phy.CurrentDevice % std::size(phy.Address)];
  UINT32 address = 0;
  // The status is not passed on. If the port or device number is refused, address keeps its
  // initial 0 and that is returned.
  _HwxDalvGetExternalPhyAddress(Handle,
                                static_cast<UINT8>(_HwxDalvHw(Handle)->func_caps.mdio_port_num),
                                phy.CurrentDevice, &address);
  return address;
}

HWX_STATUS _HwxDalvGetExternalPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT8 PortNumber,
                                         UINT8 DeviceNumber, UINT32* PhyAddress) {
  // Ports and devices are numbered 0 to 3, so 4 is refused for either. PhyAddress is written only
  // after this check and must not be null.
  if (PortNumber > kLastNumber || DeviceNumber > kLastNumber) return HWX_STATUS_INVALID_PARAMETER;
  *PhyAddress = dalv_get_phy_address(_HwxDalvHw(Handle), DeviceNumber);
  return HWX_STATUS_SUCCESS;
}

// Selects one of the addresses already in the table and sends nothing to the device. An address
// that is not there is refused and the selection stays as it was.
HWX_STATUS _HwxDalvSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress) {
  HWX_PHY_INFO& phy = Handle->PhyInfo;
  const UINT32* known = std::find(std::begin(phy.Address), std::end(phy.Address), PhyAddress);
  if (known == std::end(phy.Address)) return HWX_STATUS_INVALID_PARAMETER;
  // The distance from the start of the table is the device index. If an address occurs twice, the
  // first entry wins: in a table of 4, 7, 7, 9, address 7 selects device 1.
  phy.CurrentDevice = static_cast<UINT8>(known - std::begin(phy.Address));
  return HWX_STATUS_SUCCESS;
}

// Moves one word. The second address is the filler value and its result pointer is null, so only
// Value receives data.
HWX_STATUS _HwxDalvReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value) {
  return AltRamRead(
      dalv_aq_alternate_read(_HwxDalvHw(Handle), Address, Value, kNoSecondAddress, nullptr),
      __func__, Address);
}

// The final 0 is the value for the unused second address. Unlike a read, a failed write prints no
// message and only returns its status.
HWX_STATUS _HwxDalvWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value) {
  return AltRamWritten(
      dalv_aq_alternate_write(_HwxDalvHw(Handle), Address, Value, kNoSecondAddress, 0));
}

// The block form hands Address and Count to firmware unchanged. They are not compared with the
// RAM's size here, so the caller has to keep the range within it.
HWX_STATUS _HwxDalvReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Count,
                              UINT32* Buffer) {
  return AltRamRead(dalv_aq_alternate_read_indirect(_HwxDalvHw(Handle), Address, Count, Buffer),
                    __func__, Address);
}

HWX_STATUS _HwxDalvWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Count,
                               UINT32* Buffer) {
  return AltRamWritten(
      dalv_aq_alternate_write_indirect(_HwxDalvHw(Handle), Address, Count, Buffer));
}

// The size is given in 32-bit words, not bytes, and is a constant that needs no device access.
// Size must not be null.
HWX_STATUS _HwxDalvGetAltRamSize(HWX_ADAPTER_HANDLE, UINT32* Size) {
  *Size = kAltRamDwords;
  return HWX_STATUS_SUCCESS;
}

UINT32 _HwxDalvGetLanPort(HWX_ADAPTER_HANDLE Handle) {
  UINT32 value = 0;
  // The status is not examined. Because value starts at 0, a read that fails without writing it
  // gives port 0, which a caller cannot tell from a real port 0.
  hwxdev::HwxReadMacRegister32(Handle, DALV_PFGEN_PORTNUM, &value);
  // The register may carry other bits, so only the port number field is kept.
  return value & DALV_PFGEN_PORTNUM_MASK;
}
