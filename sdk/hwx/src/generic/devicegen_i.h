// Small generic device routines that families install in their dispatch
// tables or call directly: register access through a window in PCI
// configuration space, the MSI-X table and the MSI / MSI-X capability
// readers, paged PHY registers, 16-bit PCI Express configuration words, the
// register access of the shared hardware code, the copy of an NVM image into
// a buffer, TSO, IPsec and MAC-security defaults, the current IPsec security association,
// MAC address arithmetic, the packet-context copy, upper-casing, the PCI
// command register, DMA memory and the I/O-port resource of a device, the
// MAC-type answer for a device that a family does not recognise, a virtual
// function's parent and the record it inherits from it, the user's event
// callbacks, and the copies of the parameter records the adapter keeps.
#pragma once

#include <functional>

#include "adapters_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"
#include "hwxdiax_i.h"

// ---------------------------------------------------------------------------
// Register access through the adapter's PCI-configuration window
// (PciCsrIoInfo): the register number with the enable bit goes to the address
// register, the value through the data register, then the enable bit is
// cleared again, all under the window's lock. 1 when the window is not
// configured; otherwise the first failing configuration access's status, and
// after a failure the window is disabled again.

HWX_STATUS _HwxGenericReadMacRegister32Pci(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                           UINT32* Value);
HWX_STATUS _HwxGenericWriteMacRegister32Pci(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT32 Value);

// ---------------------------------------------------------------------------
// The mapped MSI-X table (MsixAddress): one dword at Index. HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW
// when the table is not mapped.

HWX_STATUS _HwxGenericReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
HWX_STATUS _HwxGenericWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32 Value);

// ---------------------------------------------------------------------------
// Interrupt capabilities read from the device's configuration space.

// *Present TRUE with the MSI capability's offset when the device has one;
// both 0 otherwise. Answers 0.
HWX_STATUS _HwxGenericGetMsiCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                         BOOLEAN* Present);
// The MSI-X capability: its offset, the address of the BAR that holds the
// table (its type bits masked off), the table's offset in that BAR and the
// family's interrupt mask. All 0 and *Present FALSE without the capability.
// Answers 0.
HWX_STATUS _HwxGenericGetMsiXCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                          HWX_PHYSICAL_ADDRESS* TableBar, UINT32* TableOffset,
                                          UINT32* CapabilityOffset, BOOLEAN* Present);

// ---------------------------------------------------------------------------
// Paged PHY registers reached through the plain PHY access: the register
// number is (Page << 5) | (Register & 0x1F).

HWX_STATUS _HwxGenericReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                          HWX_REGISTER Register, UINT16* Value);
HWX_STATUS _HwxGenericWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                           HWX_REGISTER Register, UINT16 Value);
// The register number of a paged PHY register.
UINT16 _HwxPagedPhyRegister(UINT32 Page, HWX_REGISTER Register);

// ---------------------------------------------------------------------------
// Configuration words and registers for the shared hardware code, which
// reaches the device only through these and HwxWriteMacRegister32.

// The 16-bit word at byte Offset of the adapter's PCI Express configuration
// space; 0 when it cannot be read, also for a handle that is no adapter's.
UINT16 _HwxReadPciExWord(HWX_ADAPTER_HANDLE Handle, UINT32 Offset);
// HWX_STATUS_INVALID_ADAPTER_HANDLE for a handle that is no adapter's.
HWX_STATUS _HwxWritePciExWord(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value);
// The register's value through HwxReadMacRegister32; 0 when the read fails.
UINT32 _HwxReadMacReg(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register);
// Register + 4 in the high half, Register in the low half, each read as
// _HwxReadMacReg does.
UINT64 _HwxRead64BitMacReg(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register);

// ---------------------------------------------------------------------------
// NVM image into a caller's buffer: at most BufferWords words; the family
// first updates the image's EEPROM-size word. Without WriteMacAddress the
// buffer's words 0-2 (the MAC address) are kept. 1 for a NULL handle,
// HWX_STATUS_EEPROM_IMAGE_BAD for a NULL image or buffer, otherwise 0.
HWX_STATUS _HwxGenericWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                               UINT32 ImageWords, BOOLEAN WriteMacAddress,
                                               UINT16* Buffer, UINT32 BufferWords);

// ---------------------------------------------------------------------------
// Offload defaults and the current IPsec security association.

// The default maximum segment size of TCP segmentation.
constexpr UINT32 HWX_DEFAULT_TSO_MSS = 560;

// The key and salt that _HwxSetupIpSecDefaults gives security association 0.
struct HWX_IPSEC_DEFAULT_KEY {
  UINT32 Key[4];
  UINT32 Salt;
};
// Test material, not a secret: a fixed key and salt so that both ends of an
// IPsec test agree without a key exchange. A caller that needs another pair
// replaces this before setting up the defaults.
extern HWX_IPSEC_DEFAULT_KEY Global_HwxIpSecDefaultKey;

// HwxSetTsoParams with the default segment size; its status.
HWX_STATUS _HwxSetupTsoDefaults(HWX_ADAPTER_HANDLE Handle);
// One security association (the default key, any address) with transmit and
// receive IPsec on, through HwxSetIpSecParams; its status, or 0 when the
// temporary array cannot be allocated.
HWX_STATUS _HwxSetupIpSecDefaults(HWX_ADAPTER_HANDLE Handle);
// The default 5-tuple set-up of a family with Count filters: all deleted,
// filter 0 a disabled example (addresses 20 and 21, ports 20 and 21, queue
// 1, priority 1), stored through HwxSetTupleParams; 0, also when Count is 0
// or the temporary array cannot be allocated.
HWX_STATUS _HwxSetupTupleDefaultsFor(HWX_ADAPTER_HANDLE Handle, UINT32 Count);
// The MAC-security defaults both ends of a test start from: the record
// cleared, both directions in mode 2 with the SCI included and no header
// after the tag, a packet-number threshold of 0xFFFFFF, SA 1 selected each
// way with packet numbers 1, replay protection on. The keys and the
// receive SCI are the family's.
void _HwxSetMacSecDefaultRecord(HWX_MACSEC_INFO* Info);
// _HwxSetCurrentIpSecSa and _HwxGetCurrentIpSecSa, which the diagnostics
// use too, are in hwxdiax_i.h.

// ---------------------------------------------------------------------------
// Helpers.

// _HwxComputeMacAddress, which the diagnostics use too, is in hwxdiax_i.h.
// Copies the adapter's packet context to *Out; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid
// handle.
HWX_STATUS _HwxGetPacketContextInfo(HWX_ADAPTER_HANDLE Handle, HWX_PACKET_CONTEXT_INFO* Out);
// Stores Context as the adapter's packet context. When any of its bytes
// besides PacketType, PayLength and UpdatedContext differs from the context
// stored before, the stored UpdatedContext becomes TRUE (a new offload
// context descriptor is needed); otherwise it is the caller's.
void _HwxStorePacketContext(HWX_ADAPTER_HANDLE Handle, const HWX_PACKET_CONTEXT_INFO& Context);
// Upper-cases 'a'-'z' of the zero-terminated text in place; NULL is ignored.
void _HwxStrUpper(CHAR* Text);

// ---------------------------------------------------------------------------
// MAC register traces of the device API (successful accesses only), and the
// register access of the shared hardware code: a register of an adapter the
// family holds, through the register slot the family installed, traced as
// the device API traces it but without its handle search.

void _HwxTraceMacRead32(HWX_STATUS Status, HWX_REGISTER Register, const UINT32* Value);
void _HwxTraceMacRead16(HWX_STATUS Status, HWX_REGISTER Register, const UINT16* Value);
void _HwxTraceMacRead8(HWX_STATUS Status, HWX_REGISTER Register, const UINT8* Value);
void _HwxTraceMacWrite32(HWX_STATUS Status, HWX_REGISTER Register, UINT32 Value);
void _HwxTraceMacWrite16(HWX_STATUS Status, HWX_REGISTER Register, UINT16 Value);
void _HwxTraceMacWrite8(HWX_STATUS Status, HWX_REGISTER Register, UINT8 Value);
// HWX_STATUS_NOT_IMPLEMENTED for an empty slot, otherwise the slot's answer.
HWX_STATUS _HwxReadListedMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32* Value);
HWX_STATUS _HwxWriteListedMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                        UINT32 Value);

// ---------------------------------------------------------------------------
// Device helpers kept with the record.

// Enables memory space and bus mastering (and I/O space when enableIo) in the
// PCI command register, writing it only when that changes it. 1 for NULL.
HWX_STATUS _HwxSetUpCommandRegister(const HWX_DEVICE_LOCATION* location, BOOLEAN enableIo);
// DMA memory for the adapter (NULL when there is none); *physical (when not
// NULL) receives its bus address. file and line name the caller in traces.
void* _HwxAllocateDeviceDmaMemory(HWX_ADAPTER_HANDLE handle, UINT32 size, UINT32 alignment,
                                  HWX_PHYSICAL_ADDRESS* physical, const CHAR* file, UINT32 line);
void _HwxFreeDeviceDmaMemory(HWX_ADAPTER_HANDLE handle, void* address, const CHAR* file,
                             UINT32 line);
// Calls the user's callback of the event (HWX_EVENT_...) with its context,
// when one is registered, announcing it under the start and reset mask.
void _HwxCallEventCallback(HWX_ADAPTER_HANDLE handle, UINT32 event, const CHAR* announcement);

// Opening an adapter runs the module registry, which only the core holds, so
// the core gives its opener here before the library is used; a VF's family
// opens its parent through it. HWX_STATUS_ADAPTER_INIT_FAILED when no opener was given.
using HwxAdapterOpener = HWX_STATUS (*)(HWX_DEVICE_LOCATION, void*, HWX_ADAPTER_HANDLE*, UINT32);
extern HwxAdapterOpener Global_HwxAdapterOpener;
HWX_STATUS _HwxOpenAdapter(HWX_DEVICE_LOCATION location, void* deviceInfo,
                           HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
// A module's device test of a configuration header.
using HwxPciDeviceTest = BOOLEAN (*)(const PCI_DEVICE* pci);
// The test applied to the function at the location: its header from the
// library's record for a location the library made, else its first 16
// configuration dwords. FALSE for a null location or without memory.
BOOLEAN _HwxIsLocationSupportedByTest(const HWX_DEVICE_LOCATION* location, HwxPciDeviceTest test);
// The test applied to a header built from the vendor information (vendor,
// device, revision and subsystem IDs). FALSE for none or without memory.
BOOLEAN _HwxIsVendorInfoSupportedByTest(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                        HwxPciDeviceTest test);
// Which side of a shared code's copy or fill is device (DMA) memory, by the
// value the families' shared code uses: ordinary memory on both sides, into
// device memory, device to device, out of device memory; a fill is of
// ordinary memory (0) or device memory (1).
enum HWX_MEMORY_KIND : UINT32 {
  HWX_COPY_ORDINARY = 0,
  HWX_COPY_TO_DEVICE = 1,
  HWX_COPY_DEVICE_TO_DEVICE = 2,
  HWX_COPY_FROM_DEVICE = 3,
};
// Copies with the library's copy of the kind; null pointers or another kind
// copy nothing.
void _HwxCopyByMemoryKind(void* destination, const void* source, UINT32 bytes, UINT32 kind);
// Fills ordinary (kind 0) or device memory (kind 1); null memory or another
// kind fills nothing.
void _HwxFillByMemoryKind(void* memory, UINT8 value, UINT32 bytes, UINT32 kind);
// The device's first I/O-port resource into *out (0 when it has none).
void _HwxGenericGetIoAddress(HWX_ADAPTER_HANDLE handle, const HWX_DEVICE* device, PORT_ADDR* out);

// ---------------------------------------------------------------------------
// A family's MAC-type answer for a device that it does not recognise: *macType
// is 0, and the status is that of reading the device's configuration header
// (1 for a NULL location).
HWX_STATUS _HwxGetMacTypeOfUnrecognisedDevice(const HWX_DEVICE_LOCATION* location,
                                              HWX_MAC_TYPE* macType);

// ---------------------------------------------------------------------------
// A virtual function's 32-bit hardware counter folded into a 64-bit total: a
// value below the total's low half means the counter wrapped once more.
inline void _HwxFoldCounter32(UINT64& Total, UINT32 Value, UINT32& Wraps) {
  if (Value < static_cast<UINT32>(Total)) ++Wraps;
  Total = UINT64{Wraps} << 32 | Value;
}

// ---------------------------------------------------------------------------
// Virtual functions' device records.

// The PCI identity a device record holds (vendor, device, revision,
// subsystem vendor and subsystem), the rest of the header 0: a virtual
// function has no configuration header to read it from.
PCI_DEVICE _HwxPciIdentityOf(const HWX_DEVICE& Device);

// The parent of the VF at Vf: its location and its device record. The
// first failing lookup's status, traced.
HWX_STATUS _HwxGetVfParentDevice(const HWX_DEVICE_LOCATION& Vf, HWX_DEVICE_LOCATION* ParentLocation,
                                 HWX_DEVICE* Parent);

// The record of the VF at Location with device ID DeviceId: a network
// device the OS did not configure, with two resources (the family fills
// them) and the parent's revision, subclass and vendor and subsystem IDs.
void _HwxInheritVfDeviceRecord(const HWX_DEVICE& Parent, const HWX_DEVICE_LOCATION& Location,
                               UINT16 DeviceId, HWX_DEVICE* Device);

// ---------------------------------------------------------------------------
// Parameter records the adapter keeps for its family: Field names one, as a
// member of the adapter record or a function that answers a reference to it.
// The copies answer 1 for an invalid handle or a NULL record, else 0.

template <auto Field, typename Record>
HWX_STATUS _HwxCopyAdapterRecordOut(HWX_ADAPTER_HANDLE Handle, Record* Out) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Out == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  *Out = std::invoke(Field, *_HwxHandleToStructurePtr(Handle));
  return HWX_STATUS_SUCCESS;
}

template <auto Field, typename Record>
HWX_STATUS _HwxCopyAdapterRecordIn(HWX_ADAPTER_HANDLE Handle, const Record* In) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || In == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  std::invoke(Field, *_HwxHandleToStructurePtr(Handle)) = *In;
  return HWX_STATUS_SUCCESS;
}
