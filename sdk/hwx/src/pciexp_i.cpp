// PCI Express configuration access: dwords, bytes and ranges of the 4,096
// bytes, capability walks, the PCI Express bus scan, the memory-mapped
// configuration window, the configuration store, the bridge above a device
// and the hot-plug controls of its slot.
#include "pciexp_i.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxbios_i.h"
#include "hwxioctllib.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "mapping_i.h"
#include "os_i.h"
#include "pci_i.h"

// Public accessors check ranges and pass them to a shared walk that splits them into dwords and
// picks the system path for each piece. The window functions are a second route to the same
// registers, through an address taken from an ACPI table; in driverless mode their writes go back
// to the first route. Capability walks and bus scans build on these reads to find the bridge above
// a device, whose capability block the slot functions read, edit and write back. Power-off can
// fill the configuration store and the list of saved locations, which power-on empties from the
// end. No lock guards this shared state here, so callers must serialize such calls.
HWX_PCIEXP_CONFIG_STORE_ENTRY Global_PciExpConfigStore[HWX_PCIEXP_STORE_ENTRIES] = {};
// Used as a stack together with the index below: a hot-plug walk pushes the device first and then
// the bridges above it, and the restore pops the topmost bridge first.
HWX_DEVICE_LOCATION Global_SavedDeviceLocations[HWX_PCIEXP_STORE_ENTRIES] = {};
UINT32 Global_SavedDeviceLocationMaxIndex = 0;
// Physical base address of the window, meaningful once the flag below is 1. A search that finds
// nothing leaves both unchanged, so the next call searches again.
UINT32 Global_AcpiMcfgBaseAddress = 0;
UINT8 Global_AcpiMcfgBaseAddrValid = 0;

namespace {

constexpr UINT32 kMaxBuses = 256;
constexpr UINT32 kMaxDevices = 32;
constexpr UINT32 kMaxFunctions = 8;

// Where the ACPI root pointer is searched for.
constexpr UINT64 kAcpiSearchStart = 0xE0000;
// A function's place in the window: bus << 20 | device << 15 | function << 12.
constexpr UINT32 kWindowBusShift = 20;
constexpr UINT32 kWindowDeviceShift = 15;
constexpr UINT32 kWindowFunctionShift = 12;

// Dword 2 holds the revision in its low byte and the base class in its high byte, so 0x06040001 >>
// 24 gives 0x06, a bridge.
constexpr UINT32 kClassDword = 2;
constexpr UINT32 kClassShift = 24;
constexpr UINT32 kBridgeClass = 0x06;
// The header type is the third byte of dword 3. For 0x00810010 the shift gives 0x81 and the mask
// 1, the bridge layout; the bit masked off here is bit 23 of the dword, which marks a
// multi-function device.
constexpr UINT32 kHeaderTypeDword = 3;
constexpr UINT32 kHeaderTypeShift = 16;
constexpr UINT32 kHeaderLayoutMask = 0xF;
constexpr UINT32 kBridgeHeaderLayout = 1;
constexpr UINT32 kMultiFunctionBit = 0x00800000;
constexpr UINT32 kBusNumbersDword = 6;  // primary, secondary and subordinate bus
// For a bus number dword of 0x00030201 the shift and a mask of 0xFF give 2: the bridge leads from
// bus 1 to bus 2, and bus 3 is the highest one below it.
constexpr UINT32 kSecondaryBusShift = 8;
// A configuration read that no function answers usually comes back as all ones, so this value
// means absence and not an ID.
constexpr UINT32 kAbsentFunction = 0xFFFFFFFF;
constexpr UINT32 kAbsentId = 0xFFFF;
constexpr UINT32 kHeaderDwords = 16;

// Max Payload Size: bits 5-7 of Device Control.
constexpr UINT32 kMaxPayloadMask = 0x000000E0;
constexpr UINT32 kMaxPayloadShift = 5;

// These waits block the calling thread. They give the slot time to act on a Slot Control write
// before its state is read back or the devices behind it are accessed.
constexpr UINT32 kHotPlugInterruptDelayMs = 500;
constexpr UINT32 kPowerOffDelayMs = 200;
constexpr UINT32 kPowerOnDelayMs = 1000;
constexpr UINT32 kRestoreDelayMs = 1000;
constexpr UINT32 kIndicatorBlinkMs = 10000;

using CapabilityBlock = UINT8[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES];

// The first 32 bits of a location: its slot id.
UINT32 SlotWord(const HWX_DEVICE_LOCATION& location) {
  UINT32 word = 0;
  // Copying the bytes avoids reading the location through a pointer of another type.
  // LocationOfSlot does the reverse, and whatever lies beyond the first 32 bits is lost on a round
  // trip.
  memcpy(&word, &location, sizeof word);
  return word;
}

HWX_DEVICE_LOCATION LocationOfSlot(UINT32 slot) {
  // The zero initialization matters: the copy fills just the first 32 bits, and the remainder of
  // the location has to be defined before it is passed on.
  HWX_DEVICE_LOCATION location{};
  memcpy(&location, &slot, sizeof slot);
  return location;
}

HWX_DEVICE_LOCATION FunctionOf(const HWX_DEVICE_LOCATION& location, UINT32 function) {
  HWX_DEVICE_LOCATION sibling = location;
  sibling.Pci.Function = function;
  return sibling;
}

bool SameFunction(const HWX_DEVICE_LOCATION& a, const HWX_DEVICE_LOCATION& b) {
  // Other bits of the two locations may differ, so a location that carries more than its slot id
  // still matches its stored copy.
  return a.Pci.Bus == b.Pci.Bus && a.Pci.Device == b.Pci.Device && a.Pci.Function == b.Pci.Function;
}

// A function answers when its vendor and device ID dword can be read and
// holds neither 0 nor all ones.
bool FunctionPresent(HWX_DEVICE_LOCATION location) {
  UINT32 ids = 0;
  // A failed read counts as absent too, so scans pass over such a function without reporting an
  // error.
  return HwxReadPciExConfig32(location, 0, &ids) == HWX_STATUS_SUCCESS && ids != 0 &&
         ids != kAbsentFunction;
}

bool RangeFits(UINT32 byteOffset, UINT32 length) {
  // The sum is formed in 64 bits because it could wrap in 32: offset 0xFFFFFFFC plus length 8
  // would become 4 and pass. An empty range at offset 4,096 still fits.
  return UINT64{byteOffset} + length <= HWX_PCIEXP_CONFIG_BYTES;
}

// ---------------------------------------------------------------------------
// The dword and byte paths.

// Visits the dwords that [byteOffset, byteOffset + length) touches, in order:
// visit(dwordIndex, first, count, position) covers bytes [first, first +
// count) of the dword, which are bytes [position, position + count) of the
// caller's buffer. The first failure ends the walk.
template <typename Visit>
HWX_STATUS ForEachDwordOfRange(UINT32 byteOffset, UINT32 length, Visit visit) {
  // Callers must have checked the range, since this sum is 32 bits wide. With a length of 0 the
  // loop does not run and the result is success.
  const UINT32 end = byteOffset + length;
  // Offset 6 with length 5 gives end 11. The first round visits dword 1 with first 2, count 2,
  // position 0 and moves to offset 8; the second visits dword 2 with first 0, count 3, position 2
  // and stops at 11.
  for (UINT32 offset = byteOffset; offset < end;) {
    const UINT32 dwordIndex = offset / 4;
    const UINT32 first = offset % 4;
    // A dword that lies wholly inside the range stops at 4, and the last one stops where the range
    // ends. As offset is below end, stop is greater than first and the loop advances each time.
    const UINT32 stop = std::min<UINT32>(4, end - 4 * dwordIndex);
    const HWX_STATUS status = visit(dwordIndex, first, stop - first, offset - byteOffset);
    if (status != HWX_STATUS_SUCCESS) return status;
    offset = 4 * dwordIndex + stop;
  }
  return HWX_STATUS_SUCCESS;
}

// Reads bytes [first, first + count) of a dword: the whole dword through the
// dword path (in driverless mode also for a part of it), else one byte
// request per byte.
HWX_STATUS ReadDwordBytes(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 first,
                          UINT32 count, UINT8* bytes) {
  // Reading the whole dword for a part of it is acceptable because the unwanted bytes are simply
  // dropped by the shift below. Writes cannot do the same, which is why WriteDwordBytes treats a
  // partial dword differently.
  if (count == 4 || _HwxIsDriverlessModeOs()) {
    UINT32 value = 0;
    const HWX_STATUS status = _HwxOSReadPciConfig32(location, dwordIndex, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Byte 0 is the lowest one. With first 2 and count 2, a value of 0x12345678 yields 0x34 and
    // then 0x12.
    for (UINT32 byte = 0; byte < count; ++byte)
      bytes[byte] = static_cast<UINT8>(value >> (8 * (first + byte)));
    return HWX_STATUS_SUCCESS;
  }
  // A failure part way leaves the bytes already read in the caller's buffer, so the buffer is
  // complete only on success.
  for (UINT32 byte = 0; byte < count; ++byte) {
    const HWX_STATUS status =
        _HwxOsSpecReadPciExByteIoctl(location, 4 * dwordIndex + first + byte, &bytes[byte]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// Writes bytes [first, first + count) of a dword: a whole dword through the
// dword path; a part of one through the byte requests or, in driverless
// mode, through sysfs with only those bytes written, so that
// write-1-to-clear bits beside them keep their state.
HWX_STATUS WriteDwordBytes(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 first,
                           UINT32 count, const UINT8* bytes) {
  UINT32 value = 0;
  UINT32 byteMask = 0;
  // Places the bytes in their lanes and marks them in the mask. Bytes 0x34, 0x12 with first 2 give
  // the value 0x12340000 and the mask 0xC.
  for (UINT32 byte = 0; byte < count; ++byte) {
    value |= UINT32{bytes[byte]} << (8 * (first + byte));
    byteMask |= 1u << (first + byte);
  }
  if (count == 4) return _HwxOSWritePciConfig32(location, dwordIndex, value);
  if (_HwxIsDriverlessModeOs())
    return _HwxOSWritePciConfigVariable(location, dwordIndex, byteMask, value);
  // The bytes go out one request at a time, lowest address first, so a register wider than a byte
  // is briefly half updated, and a failure leaves the earlier bytes written.
  for (UINT32 byte = 0; byte < count; ++byte) {
    const HWX_STATUS status =
        _HwxOsWritePciExByteIoctl(location, 4 * dwordIndex + first + byte, bytes[byte]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The window.

bool WindowRangeFits(UINT32 byteOffset, UINT32 length) {
  // Stricter than RangeFits for an empty range: offset 4,096 with length 0 is refused, because the
  // window functions form a pointer at the offset and it must lie inside the mapping.
  return byteOffset < HWX_PCIEXP_CONFIG_BYTES && RangeFits(byteOffset, length);
}

// ---------------------------------------------------------------------------
// Scans, bridges and slots.

template <typename T>
T BlockField(const UINT8* block, UINT32 offset) {
  // The copy avoids a misaligned or wrongly typed read, as the block is a plain byte array. The
  // bytes are taken in host order, which matches configuration space on a little-endian host.
  T value{};
  memcpy(&value, block + offset, sizeof value);
  return value;
}

UINT32 SlotCapabilities(const UINT8* block) {
  return BlockField<UINT32>(block, HWX_PCIEXP_SLOT_CAPABILITIES);
}

UINT16 SlotControl(const UINT8* block) {
  return BlockField<UINT16>(block, HWX_PCIEXP_SLOT_CONTROL);
}

// Changes the copy in memory alone; the register changes when the block is written back with
// WriteBlock.
void SetSlotControl(UINT8* block, UINT16 control) {
  memcpy(block + HWX_PCIEXP_SLOT_CONTROL, &control, sizeof control);
}

HWX_STATUS ReadBlock(HWX_DEVICE_LOCATION location, UINT32 capabilityOffset, UINT8* block) {
  return HwxReadPciExConfigspace(location, capabilityOffset, HWX_PCIEXP_CAPABILITY_BLOCK_BYTES,
                                 block);
}

HWX_STATUS WriteBlock(HWX_DEVICE_LOCATION location, UINT32 capabilityOffset, const UINT8* block) {
  return HwxWritePciExConfigSpace(location, capabilityOffset, HWX_PCIEXP_CAPABILITY_BLOCK_BYTES,
                                  block);
}

// Sets the slot's power indicator control and writes the block.
HWX_STATUS SetPowerIndicator(HWX_DEVICE_LOCATION bridge, UINT32 capabilityOffset, UINT8* block,
                             UINT16 indicator) {
  // Clears the whole indicator field before the new state is put in, since combining the old and
  // new codes with OR could produce a different state. The caller's block keeps the new value, so
  // a second call builds on the first.
  const UINT16 control = SlotControl(block) & ~HWX_PCIEXP_SLOT_POWER_INDICATOR_MASK;
  SetSlotControl(block, control | indicator);
  return WriteBlock(bridge, capabilityOffset, block);
}

// The byte at offset, read through the dword that holds it.
HWX_STATUS ReadByteOfDword(HWX_DEVICE_LOCATION location, UINT32 offset, UINT8* byte) {
  // Starts at 0, so a read that fails without touching it gives the byte 0 rather than an
  // undefined value; callers must still test the status. Offset 0x35 reads dword 13 and shifts by
  // 8.
  UINT32 dword = 0;
  const HWX_STATUS status = HwxReadPciExConfig32(location, offset / 4, &dword);
  *byte = static_cast<UINT8>(dword >> (8 * (offset % 4)));
  return status;
}

// Stores the function (with the rest of a multi-function device) and lists
// it for the power-on.
HWX_STATUS SaveForPowerOn(HWX_DEVICE_LOCATION location) {
  // Storing comes before listing, so a location in the list has a copy in the store for the
  // power-on to write back.
  const HWX_STATUS status = _HwxStoreConfigSpace(location);
  if (status == HWX_STATUS_SUCCESS && Global_SavedDeviceLocationMaxIndex < HWX_PCIEXP_STORE_ENTRIES)
    Global_SavedDeviceLocations[Global_SavedDeviceLocationMaxIndex++] = location;
  return status;
}

// Writes back what a power-off stored, the last stored first.
HWX_STATUS RestoreSavedDevices() {
  // The topmost bridge was listed last and is restored first, because functions behind a bridge
  // can be reached only after its bus numbers are back.
  while (Global_SavedDeviceLocationMaxIndex > 0) {
    // The entry leaves the list before its restore is tried. After a failure it is therefore not
    // tried again, while the entries below it stay listed.
    const HWX_DEVICE_LOCATION saved =
        Global_SavedDeviceLocations[--Global_SavedDeviceLocationMaxIndex];
    const HWX_STATUS status = _HwxRestoreConfigSpace(saved);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Status from restore config space %d\n",
                        static_cast<int>(status));
    if (status != HWX_STATUS_SUCCESS) return status;
    // Gives the function just restored time to settle before the next one, which may lie behind
    // it, is accessed. The wait also follows the last entry.
    HwxDelayMilliseconds(kRestoreDelayMs);
  }
  return HWX_STATUS_SUCCESS;
}

// The store entry that holds a copy of the function, or nullptr.
const HWX_PCIEXP_CONFIG_STORE_ENTRY* StoredCopy(HWX_DEVICE_LOCATION location) {
  // Initialized because the search leaves it alone when it returns -1.
  BOOLEAN isNew = FALSE;
  const INT32 index = _HwxFindStorageForConfigSpace(location, &isNew);
  // A free entry is also reported with a valid index, so isNew has to be tested as well; otherwise
  // an unused entry would be taken for a stored copy.
  if (index < 0 || isNew) return nullptr;
  return &Global_PciExpConfigStore[index];
}

HWX_STATUS WriteBack(const HWX_PCIEXP_CONFIG_STORE_ENTRY& entry) {
  const auto* bytes = reinterpret_cast<const UINT8*>(entry.ConfigSpace);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "about to write vendor id %x%x, device id %x%x\n",
                      bytes[1], bytes[0], bytes[3], bytes[2]);
  // Writes the full space in ascending order from offset 0, including registers that hardware
  // treats as read-only. A failure leaves the dwords before it written.
  return HwxWritePciExConfigSpace(entry.Location, 0, HWX_PCIEXP_CONFIG_BYTES, entry.ConfigSpace);
}

// Reads the function's configuration space into its store entry. The entry
// changes only when the whole space was read.
HWX_STATUS StoreFunction(HWX_DEVICE_LOCATION location) {
  BOOLEAN isNew = FALSE;
  // The search does not reserve the entry. It is claimed further down by setting InUse, so a
  // failed read leaves a free entry free. A function stored before gets its old entry again and
  // does not use up a second one.
  const INT32 index = _HwxFindStorageForConfigSpace(location, &isNew);
  if (index < 0) return HWX_STATUS_NOT_ENOUGH_SPACE;
  UINT32 copy[HWX_PCIEXP_CONFIG_DWORDS];
  const HWX_STATUS status = HwxGetPciExDeviceInformation(location, copy, HWX_PCIEXP_CONFIG_DWORDS);
  if (status != HWX_STATUS_SUCCESS) return status;
  HWX_PCIEXP_CONFIG_STORE_ENTRY& entry = Global_PciExpConfigStore[index];
  memcpy(entry.ConfigSpace, copy, sizeof copy);
  entry.Location = location;
  entry.InUse = 1;
  return HWX_STATUS_SUCCESS;
}

// A function's Device Control dword, read from a copy of its header.
struct DeviceControl {
  HWX_DEVICE_LOCATION location{};
  UINT32 dwordIndex = 0;
  UINT32 value = 0;
  bool found = false;  // false when the function has no PCI Express capability
};

HWX_STATUS ReadDeviceControl(HWX_DEVICE_LOCATION location, const CHAR* readError,
                             const CHAR* capabilityError, DeviceControl* control) {
  // The capability is looked up in this copy, so both the capability list and Device Control come
  // from the same pass over the header.
  UINT32 header[HWX_PCI_CONFIG_DWORDS];
  const HWX_STATUS status = HwxGetPciExDeviceInformation(location, header, HWX_PCI_CONFIG_DWORDS);
  // The two outcomes differ for the caller: a failed read returns its error, while a function
  // without the capability returns success with found still false.
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "%s", readError);
    return status;
  }
  control->location = location;
  UINT32 offset = 0;
  if (HwxFindPciExCapability(reinterpret_cast<const UINT8*>(header), HWX_PCI_CAPABILITY_PCI_EXPRESS,
                             &offset) == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "%s", capabilityError);
    return HWX_STATUS_SUCCESS;
  }
  // The register's byte offset becomes a dword index. With the capability at 0x60 and Device
  // Control 8 bytes into it, as the standard places it, the index is 0x68 / 4 = 26.
  control->dwordIndex = (offset + HWX_PCIEXP_DEVICE_CONTROL) / 4;
  control->value = header[control->dwordIndex];
  control->found = true;
  return HWX_STATUS_SUCCESS;
}

// TRUE when the bridge above the device's slot reads with Slot
// Capabilities' hot-plug capable bit set.
bool SlotHotPlugCapable(const HWX_DEVICE_LOCATION& device) {
  CapabilityBlock block{};
  // The comparison with success comes first, so the block is judged only when it was actually
  // read. Any failure on the way makes the slot count as not capable.
  return HwxGetPciExpCapRegSetOfVBridge(&device, FALSE, block, nullptr, nullptr) ==
             HWX_STATUS_SUCCESS &&
         (SlotCapabilities(block) & HWX_PCIEXP_SLOT_HOT_PLUG_CAPABLE) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Access.

HWX_STATUS HwxReadPciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32* value) {
  if (value == nullptr || dwordIndex >= HWX_PCIEXP_CONFIG_DWORDS)
    return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOSReadPciConfig32(location, dwordIndex, value);
}

HWX_STATUS HwxWritePciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 value) {
  if (dwordIndex >= HWX_PCIEXP_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOSWritePciConfig32(location, dwordIndex, value);
}

HWX_STATUS HwxReadPciExConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32 byteMask, UINT32* value) {
  // The null and range checks happen in the call, so the masking below runs only with a valid
  // pointer and a value that was read.
  const HWX_STATUS status = HwxReadPciExConfig32(location, dwordIndex, value);
  if (status == HWX_STATUS_SUCCESS) *value &= _HwxPciByteLanes(byteMask);
  return status;
}

HWX_STATUS HwxWritePciExConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 byteMask, UINT32 value) {
  if (dwordIndex >= HWX_PCIEXP_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 offset = 4 * dwordIndex;
  // Full and half masks become a single dword or 16-bit write. In driverless mode this puts both
  // bytes of a half into one request, where the loop below would send them separately.
  switch (byteMask) {
    case 0xF:
      return HwxWritePciExConfig32(location, dwordIndex, value);
    case 0x3:
      return HwxWritePciExConfig16(location, offset, static_cast<UINT16>(value));
    case 0xC:
      return HwxWritePciExConfig16(location, offset + 2, static_cast<UINT16>(value >> 16));
    default:
      break;
  }
  // Stays the result when no bit of the low four is set, so an empty mask is refused instead of
  // passing as a write that did nothing.
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  // Handles the remaining masks byte by byte. Mask 0x5 writes offset + 0 with bits 0-7 and offset
  // + 2 with bits 16-23, and skips the two other bytes.
  for (UINT32 byte = 0; byte < 4; ++byte) {
    if ((byteMask >> byte & 1) == 0) continue;
    status = HwxWritePciExConfig8(location, offset + byte, static_cast<UINT8>(value >> (8 * byte)));
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return status;
}

HWX_STATUS HwxWritePciExConfig8(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT8 value) {
  if (!RangeFits(byteOffset, sizeof value)) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOsWritePciExConfigSpace(location, byteOffset, sizeof value, &value);
}

HWX_STATUS HwxWritePciExConfig16(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT16 value) {
  if (!RangeFits(byteOffset, sizeof value)) return HWX_STATUS_INVALID_PARAMETER;
  // The low byte is placed first explicitly, so the order does not depend on the host. The offset
  // need not be even: at offset 3 the range walk splits the pair between dword 0 and dword 1.
  const UINT8 bytes[] = {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8)};
  return _HwxOsWritePciExConfigSpace(location, byteOffset, sizeof bytes, bytes);
}

HWX_STATUS HwxReadPciExConfigspace(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT32 length,
                                   void* buffer) {
  if (buffer == nullptr || !RangeFits(byteOffset, length)) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOsReadPciExConfigSpace(location, byteOffset, length, buffer);
}

HWX_STATUS HwxWritePciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT32 length,
                                    const void* data) {
  if (data == nullptr || !RangeFits(byteOffset, length)) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOsWritePciExConfigSpace(location, byteOffset, length, data);
}

HWX_STATUS _HwxOsReadPciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                      UINT32 length, void* buffer) {
  // Checks neither the pointer nor the range; callers such as HwxReadPciExConfigspace have to do
  // that first.
  auto* bytes = static_cast<UINT8*>(buffer);
  return ForEachDwordOfRange(
      byteOffset, length, [&](UINT32 dwordIndex, UINT32 first, UINT32 count, UINT32 position) {
        return ReadDwordBytes(location, dwordIndex, first, count, bytes + position);
      });
}

HWX_STATUS _HwxOsWritePciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                       UINT32 length, const void* data) {
  // Relies on the caller's checks as well. A failure ends the walk, and the dwords already written
  // are not put back.
  const auto* bytes = static_cast<const UINT8*>(data);
  return ForEachDwordOfRange(
      byteOffset, length, [&](UINT32 dwordIndex, UINT32 first, UINT32 count, UINT32 position) {
        return WriteDwordBytes(location, dwordIndex, first, count, bytes + position);
      });
}

HWX_STATUS HwxGetPciExDeviceInformation(HWX_DEVICE_LOCATION location, UINT32* buffer,
                                        UINT32 dwordCount) {
  if (buffer == nullptr || dwordCount == 0 || dwordCount > HWX_PCIEXP_CONFIG_DWORDS)
    return HWX_STATUS_INVALID_PARAMETER;
  // Clearing first means that after a failed read the dwords not reached are 0 instead of old
  // contents.
  memset(buffer, 0, dwordCount * sizeof(UINT32));
  // Dword 0 comes through the header read, which shows a substituted device
  // ID.
  HWX_STATUS status = _HwxFillPciConfigSpec(location, buffer, 1);
  for (UINT32 index = 1; index < dwordCount && status == HWX_STATUS_SUCCESS; ++index)
    status = HwxReadPciExConfig32(location, index, &buffer[index]);
  return status;
}

// ---------------------------------------------------------------------------
// Capabilities.

const UINT8* HwxFindPciExCapability(const UINT8* configCopy, UINT8 capabilityId, UINT32* offset) {
  return HwxFindPciCapability(configCopy, capabilityId, offset);
}

HWX_STATUS HwxHasPciExCapability(HWX_DEVICE_LOCATION location, UINT8 capabilityId, UINT32* offset) {
  // Reduces such a location to its slot id, so that the reads below address it by bus, device and
  // function.
  if (HwxIsDeviceLocationAHwxDeviceLocation(&location))
    location = LocationOfSlot(SlotWord(location));
  UINT8 pointer = 0;
  HWX_STATUS status = ReadByteOfDword(location, HWX_PCI_CAPABILITIES_POINTER, &pointer);
  // The step limit ends the walk on a list whose pointers form a circle, and the result is then
  // the same as for a missing capability. Pointers are one byte wide, so only the first 256 bytes
  // are searched.
  for (UINT32 step = 0; status == HWX_STATUS_SUCCESS && step < HWX_PCI_MAX_CAPABILITY_STEPS;
       ++step) {
    if (pointer == 0 || pointer == HWX_PCI_CAPABILITY_LIST_END)
      return HWX_STATUS_PCI_CAPABILITY_NOT_FOUND;
    UINT8 id = 0;
    status = ReadByteOfDword(location, pointer, &id);
    if (status != HWX_STATUS_SUCCESS) break;
    if (id == capabilityId) {
      // The offset is written on a match alone; callers that need a defined value otherwise must
      // initialize it.
      if (offset != nullptr) *offset = pointer;
      return HWX_STATUS_SUCCESS;
    }
    // The byte after the id points to the next capability. The old pointer is passed by value, so
    // it may be overwritten by the result.
    status = ReadByteOfDword(location, pointer + 1u, &pointer);
  }
  return status != HWX_STATUS_SUCCESS ? status : HWX_STATUS_PCI_CAPABILITY_NOT_FOUND;
}

HWX_STATUS HwxIsPciExAdapter(HWX_DEVICE_LOCATION location) {
  // The status doubles as the answer: success means the capability exists, and a failed read is
  // told apart from a missing capability by its code.
  return HwxHasPciExCapability(location, HWX_PCI_CAPABILITY_PCI_EXPRESS, nullptr);
}

// ---------------------------------------------------------------------------
// The PCI Express bus scan.

HWX_STATUS _HwxReadPciExDevice(HWX_DEVICE_LOCATION* array, UINT16* count) {
  if (count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // On entry count is the array's capacity; without an array the scan only counts. The cap of
  // 0xFFFF is needed because 256 * 32 * 8 = 65,536 functions would not fit the 16-bit result.
  const UINT32 capacity = array != nullptr ? *count : UINT32{0xFFFF};
  UINT32 found = 0;
  // Has no bounds check of its own: the loop conditions around each call ensure that found is
  // below capacity.
  const auto add = [&](UINT32 bus, UINT32 device, UINT32 function) {
    if (array != nullptr) {
      array[found].Pci.Bus = bus;
      array[found].Pci.Device = device;
      array[found].Pci.Function = function;
    }
    ++found;
  };
  // Each loop tests the capacity, so a full array ends the scan with success and the locations
  // found so far.
  for (UINT32 bus = 0; bus < kMaxBuses && found < capacity; ++bus) {
    for (UINT32 device = 0; device < kMaxDevices && found < capacity; ++device) {
      HWX_DEVICE_LOCATION location{};
      location.Pci.Bus = bus;
      location.Pci.Device = device;
      // A device without function 0 is passed over entirely, as PCI requires function 0 on every
      // device that is present.
      if (!FunctionPresent(location)) continue;
      add(bus, device, 0);
      // A single-function device may answer for the other function numbers too, so without this
      // test it could be listed up to eight times.
      if (!_HwxIsMultiFunctionDevice(location)) continue;
      for (UINT32 function = 1; function < kMaxFunctions && found < capacity; ++function)
        if (FunctionPresent(FunctionOf(location, function))) add(bus, device, function);
    }
  }
  *count = static_cast<UINT16>(found);
  return HWX_STATUS_SUCCESS;
}

UINT16 _HwxReadPciExDeviceCount() {
  UINT16 count = 0;
  // The status can be ignored, since the scan fails only on a null count and a valid one is passed
  // here.
  _HwxReadPciExDevice(nullptr, &count);
  return count;
}

HWX_STATUS HwxScanPciExBus(HWX_DEVICE_LOCATION* array, UINT32* count) {
  // Hands both the scan and the matching count to the shared retry routine, which needs them with
  // exactly these signatures.
  return _HwxScanBusWithRetries(array, count, _HwxReadPciExDevice, _HwxReadPciExDeviceCount);
}

// ---------------------------------------------------------------------------
// The memory-mapped configuration window.

HWX_STATUS _HwxGetPciExpressBaseAddress(HWX_DEVICE_LOCATION location, UINT32* address) {
  if (address == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Global_AcpiMcfgBaseAddrValid != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Mcfg ACPI table Base Address was already found = %X\n",
                        Global_AcpiMcfgBaseAddress);
  } else {
    // The table search runs until it first succeeds; afterwards the cached base is used for each
    // location.
    const UINT32 base = _HwxGetAcpiMcfgBaseAddress(kAcpiSearchStart);
    if (base == 0) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Mcfg ACPI table not found\n");
      return HWX_STATUS_ACPI_TABLE_NOT_FOUND;
    }
    // The base is stored before the flag that declares it valid, and a zero base is not cached,
    // since 0 stands for a table that was not found.
    Global_AcpiMcfgBaseAddress = base;
    Global_AcpiMcfgBaseAddrValid = 1;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Mcfg ACPI table Base Address = %X\n", base);
  }
  *address = Global_AcpiMcfgBaseAddress | UINT32{location.Pci.Bus} << kWindowBusShift |
             UINT32{location.Pci.Device} << kWindowDeviceShift |
             UINT32{location.Pci.Function} << kWindowFunctionShift;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "PCI-E Base Address for current adapter = %X\n",
                      *address);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxGetPciExpressBaseAddress(UINT32* base) {
  if (base == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A zero location adds nothing to the base, so the result is the address of bus 0, device 0,
  // function 0. For comparison, bus 1, device 2, function 3 would add 0x100000 + 0x10000 + 0x3000
  // = 0x113000.
  return _HwxGetPciExpressBaseAddress(HWX_DEVICE_LOCATION{}, base);
}

HWX_STATUS _HwxGenericReadPciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                        UINT32* value) {
  if (value == nullptr || dwordIndex >= HWX_PCIEXP_CONFIG_DWORDS)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 address = 0;
  const HWX_STATUS status = _HwxGetPciExpressBaseAddress(location, &address);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Maps just the 4,096 bytes of this one function, which is why the dword index must be below the
  // limit checked above.
  const hwx::ScopedMapping window(address, HWX_PCIEXP_CONFIG_BYTES);
  if (window.status() != HWX_STATUS_SUCCESS) return window.status();
  return hwx::CopyStatus(HwxKtoUMemcpy(value, window.at(4 * dwordIndex), sizeof *value));
}

HWX_STATUS _HwxGenericWritePciExConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                         UINT32 value) {
  if (dwordIndex >= HWX_PCIEXP_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 address = 0;
  // The address is needed for the debug line too, so a missing table fails the write even in
  // driverless mode, where the address is not used for the access itself.
  const HWX_STATUS status = _HwxGetPciExpressBaseAddress(location, &address);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 byteOffset = 4 * dwordIndex;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                      "PCI-E write 0x%08x to DWORD 0x%04x, Phys: 0x%08x - PCI-E Base: 0x%08x, "
                      "PCI-E Byte Offset: 0x%08x\n",
                      value, dwordIndex, address + byteOffset, address, byteOffset);
  // Copying into the window needs the kernel driver: without it, sysfs
  // takes the write.
  if (_HwxIsDriverlessModeOs())
    return _HwxOsWritePciExConfigSpace(location, byteOffset, sizeof value, &value);
  const hwx::ScopedMapping window(address, HWX_PCIEXP_CONFIG_BYTES);
  if (window.status() != HWX_STATUS_SUCCESS) return window.status();
  return hwx::CopyStatus(HwxUtoKMemcpy(window.at(byteOffset), &value, sizeof value));
}

HWX_STATUS _HwxGenericReadPciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                           UINT32 length, void* buffer) {
  if (buffer == nullptr || !WindowRangeFits(byteOffset, length))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 address = 0;
  const HWX_STATUS status = _HwxGetPciExpressBaseAddress(location, &address);
  if (status != HWX_STATUS_SUCCESS) return status;
  const hwx::ScopedMapping window(address, HWX_PCIEXP_CONFIG_BYTES);
  if (window.status() != HWX_STATUS_SUCCESS) return window.status();
  auto* bytes = static_cast<UINT8*>(buffer);
  // A range that is not made of whole dwords is copied in one go, and the size of the single
  // accesses is left to the copy routine.
  if (byteOffset % 4 != 0 || length % 4 != 0)
    return hwx::CopyStatus(HwxKtoUMemcpy(bytes, window.at(byteOffset), length));
  // Whole dwords are copied one at a time, so that each request covers exactly one register dword.
  // A failure leaves the earlier dwords in the buffer.
  for (UINT32 done = 0; done < length; done += 4)
    if (HwxKtoUMemcpy(bytes + done, window.at(byteOffset + done), 4) == nullptr)
      return HWX_STATUS_IO_FAILURE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGenericWritePciExConfigSpace(HWX_DEVICE_LOCATION location, UINT32 byteOffset,
                                            UINT32 length, const void* data) {
  if (data == nullptr || !WindowRangeFits(byteOffset, length)) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 address = 0;
  const HWX_STATUS status = _HwxGetPciExpressBaseAddress(location, &address);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The address lookup above has already succeeded at this point, so both modes report a missing
  // table in the same way.
  if (_HwxIsDriverlessModeOs())
    return _HwxOsWritePciExConfigSpace(location, byteOffset, length, data);
  const hwx::ScopedMapping window(address, HWX_PCIEXP_CONFIG_BYTES);
  if (window.status() != HWX_STATUS_SUCCESS) return window.status();
  return hwx::CopyStatus(HwxUtoKMemcpy(window.at(byteOffset), data, length));
}

// ---------------------------------------------------------------------------
// The configuration store.

INT32 _HwxFindStorageForConfigSpace(HWX_DEVICE_LOCATION location, BOOLEAN* isNew) {
  const auto begin = std::begin(Global_PciExpConfigStore);
  const auto end = std::end(Global_PciExpConfigStore);
  // InUse is tested together with the location, because an unused entry is all zeros and would
  // otherwise match bus 0, device 0, function 0.
  auto entry = std::find_if(begin, end, [&](const HWX_PCIEXP_CONFIG_STORE_ENTRY& candidate) {
    return candidate.InUse != 0 && SameFunction(candidate.Location, location);
  });
  const bool fresh = entry == end;
  if (fresh) {
    // No copy exists, so the first free entry is offered. If there is none either, entry equals
    // end and the index becomes -1.
    entry = std::find_if(begin, end, [](const HWX_PCIEXP_CONFIG_STORE_ENTRY& candidate) {
      return candidate.InUse == 0;
    });
  } else {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "found a match in PciExpConfigStore\n");
  }
  const INT32 index = entry == end ? -1 : static_cast<INT32>(entry - begin);
  // Left untouched for a full store, so callers must look at the index before they trust this
  // flag.
  if (index >= 0 && isNew != nullptr) *isNew = fresh;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Index at the end of HwxfindStorageForConfigSpace %d\n",
                      index);
  return index;
}

BOOLEAN _HwxIsMultiFunctionDevice(HWX_DEVICE_LOCATION location) {
  UINT32 header = 0;
  // A failed read gives FALSE, and the callers then treat the device as having a single function.
  return HwxReadPciExConfig32(location, kHeaderTypeDword, &header) == HWX_STATUS_SUCCESS &&
         (header & kMultiFunctionBit) != 0;
}

HWX_STATUS _HwxStoreConfigSpace(HWX_DEVICE_LOCATION location) {
  if (!_HwxIsMultiFunctionDevice(location)) return StoreFunction(location);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Multiport adapter\n");
  // Remains the result if none of the eight functions answers, so that case does not pass for a
  // successful store.
  HWX_STATUS status = HWX_STATUS_NOT_ENOUGH_SPACE;
  for (UINT32 function = 0; function < kMaxFunctions; ++function) {
    const HWX_DEVICE_LOCATION sibling = FunctionOf(location, function);
    if (!FunctionPresent(sibling)) continue;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Function %d is implemented\n",
                        static_cast<int>(function));
    // Each function takes an entry of its own. If the store runs out part way, the functions
    // stored before that keep their copies and the call fails.
    status = StoreFunction(sibling);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return status;
}

HWX_STATUS _HwxRestoreConfigSpace(HWX_DEVICE_LOCATION location) {
  const HWX_PCIEXP_CONFIG_STORE_ENTRY* stored = StoredCopy(location);
  if (stored == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "The Config space is missing in the store, cannot be restored\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  // The requested function is written first; the multi-function test after it reads the header
  // type from the device itself, so the device has to answer by then.
  HWX_STATUS status = WriteBack(*stored);
  if (status != HWX_STATUS_SUCCESS || !_HwxIsMultiFunctionDevice(location)) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                      "Multiport device, need to write back config for all other functions !!\n");
  for (UINT32 function = 0; function < kMaxFunctions; ++function) {
    if (function == location.Pci.Function) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "skipping the original function this time");
      continue;
    }
    const HWX_PCIEXP_CONFIG_STORE_ENTRY* sibling = StoredCopy(FunctionOf(location, function));
    // A function without a copy is normal here, since functions that did not answer when the
    // device was stored have none.
    if (sibling == nullptr) continue;
    status = WriteBack(*sibling);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Bridges.

HWX_STATUS HwxGetPciExpParentBridge(const HWX_DEVICE_LOCATION* device,
                                    HWX_DEVICE_LOCATION* bridge) {
  if (device == nullptr || bridge == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const ScannedLocations scanned(HwxScanForDevices);
  if (scanned.status() != HWX_STATUS_SUCCESS) return scanned.status();
  for (const HWX_DEVICE_LOCATION& candidate : scanned.locations()) {
    UINT32 classCode = 0;
    UINT32 busNumbers = 0;
    // The cheap tests come first and the capability walk last, so most candidates cost two reads.
    // A candidate that cannot be read is skipped instead of ending the search.
    if (HwxReadPciExConfig32(candidate, kClassDword, &classCode) != HWX_STATUS_SUCCESS ||
        HwxReadPciExConfig32(candidate, kBusNumbersDword, &busNumbers) != HWX_STATUS_SUCCESS ||
        classCode >> kClassShift != kBridgeClass ||
        (busNumbers >> kSecondaryBusShift & 0xFF) != device->Pci.Bus ||
        HwxIsPciExAdapter(candidate) != HWX_STATUS_SUCCESS)
      continue;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "%d.%d.%d has PCI Express Capability\n",
                        static_cast<int>(candidate.Pci.Bus), static_cast<int>(candidate.Pci.Device),
                        static_cast<int>(candidate.Pci.Function));
    *bridge = candidate;
    return HWX_STATUS_SUCCESS;
  }
  // Also the result for a device on a root bus, which is not the secondary bus of any bridge.
  return HWX_STATUS_INVALID_PCI_SLOT;
}

HWX_STATUS HwxFindVirtualBridgeAssociatedWithTheSlot(const HWX_DEVICE_LOCATION* device,
                                                     HWX_DEVICE_LOCATION* bridge) {
  if (device == nullptr || bridge == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const ScannedLocations scanned(HwxScanForDevices);
  if (scanned.status() != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        scanned.status() == HWX_STATUS_RESOURCE_ALLOCATION_FAILED
                            ? "Unable to allocate memory for scanning the bus\n"
                            : "Unable to scan the bus\n");
    return scanned.status();
  }
  for (const HWX_DEVICE_LOCATION& candidate : scanned.locations()) {
    // Sixteen dwords hold the standard header, which is enough for the ID, header type and bus
    // number tests below.
    UINT32 header[kHeaderDwords];
    if (HwxGetPciExDeviceInformation(candidate, header, kHeaderDwords) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Error: PciEx header reading failed!\n");
      continue;
    }
    const UINT32 vendorId = header[0] & 0xFFFF;
    const UINT32 deviceId = header[0] >> 16;
    const UINT32 layout = header[kHeaderTypeDword] >> kHeaderTypeShift & kHeaderLayoutMask;
    const UINT32 secondaryBus = header[kBusNumbersDword] >> kSecondaryBusShift & 0xFF;
    // Bridges are recognized by header layout here, not by class as in HwxGetPciExpParentBridge,
    // and no PCI Express capability is asked for; callers that need one must check for it.
    if (vendorId == kAbsentId || deviceId == kAbsentId || layout != kBridgeHeaderLayout ||
        secondaryBus != device->Pci.Bus)
      continue;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "The Virtual Bridge  Bus %x, Dev %x and Function %x\n",
                        static_cast<unsigned>(candidate.Pci.Bus),
                        static_cast<unsigned>(candidate.Pci.Device),
                        static_cast<unsigned>(candidate.Pci.Function));
    // The bus byte and the device/function byte.
    memcpy(bridge, &candidate, 2);
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Bridge was not found\n");
  return HWX_STATUS_NOT_A_VALID_PCI_SLOT;
}

HWX_STATUS HwxGetPciExpCapRegSetOfVBridge(const HWX_DEVICE_LOCATION* device, BOOLEAN skipCheck,
                                          UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES],
                                          UINT32* bridgeSlot, UINT32* capabilityOffset) {
  if (device == nullptr || block == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // With skipCheck the device is not accessed, so the slot of a card that is off or removed can
  // still be examined.
  if (!skipCheck) {
    status = HwxIsPciExAdapter(*device);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Adapter at %d.%d.%d not PCI Express Capable\n",
                          static_cast<int>(device->Pci.Bus), static_cast<int>(device->Pci.Device),
                          static_cast<int>(device->Pci.Function));
      return status;
    }
  }
  // Zeroed because the search below fills in only its first two bytes.
  HWX_DEVICE_LOCATION bridge{};
  status = HwxFindVirtualBridgeAssociatedWithTheSlot(device, &bridge);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Could not find Virtual Bridge associated with slot\n");
    return status;
  }
  // The bridge and offset outputs are set as soon as they are known, so they may hold values even
  // when a later step fails. Only success makes the block usable.
  if (bridgeSlot != nullptr) *bridgeSlot = SlotWord(bridge);
  UINT32 offset = 0;
  status = HwxHasPciExCapability(bridge, HWX_PCI_CAPABILITY_PCI_EXPRESS, &offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (capabilityOffset != nullptr) *capabilityOffset = offset;
  return HwxReadPciExConfigspace(bridge, offset, HWX_PCIEXP_CAPABILITY_BLOCK_BYTES, block);
}

HWX_STATUS _HwxInitializePciExConfig(const HWX_DEVICE_LOCATION* device) {
  if (device == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_DEVICE_LOCATION bridge{};
  HWX_STATUS status = HwxGetPciExpParentBridge(device, &bridge);
  if (status != HWX_STATUS_SUCCESS) return status;
  DeviceControl nic;
  status = ReadDeviceControl(*device, "PCIe Init Error: cannot get PCI device information\n",
                             "PCIe Init Error: cannot get PCI capability structure\n", &nic);
  // A function without the capability has no payload size to align, so the call ends with success
  // and changes nothing.
  if (status != HWX_STATUS_SUCCESS || !nic.found) return status;
  DeviceControl upstream;
  status =
      ReadDeviceControl(bridge, "PCIe Init Error: cannot get Bridge device information\n",
                        "PCIe Init Error: cannot get Bridge capability structure\n", &upstream);
  if (status != HWX_STATUS_SUCCESS || !upstream.found) return status;

  // The field stays in place, unshifted, because masked values compare in the same order as the
  // codes; the shift is needed only for the message.
  const UINT32 nicPayload = nic.value & kMaxPayloadMask;
  const UINT32 bridgePayload = upstream.value & kMaxPayloadMask;
  if (nicPayload == bridgePayload) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                      "PCIe Init: MAX Payload misalignment found (Bridge: 0x%X, NIC: 0x%X). Align "
                      "to lower value.\n",
                      bridgePayload >> kMaxPayloadShift, nicPayload >> kMaxPayloadShift);
  // Only the side with the larger size is lowered, so neither sends packets larger than the other
  // accepts. With 0x40 (512 bytes) at the device and 0x20 (256 bytes) at the bridge, the device's
  // field becomes 0x20.
  const DeviceControl& larger = nicPayload > bridgePayload ? nic : upstream;
  const UINT32 lower = std::min(nicPayload, bridgePayload);
  return HwxWritePciExConfig32(larger.location, larger.dwordIndex,
                               (larger.value & ~kMaxPayloadMask) | lower);
}

// ---------------------------------------------------------------------------
// Slots.

namespace {

// The hot-plug capable slot above a device: the bridge and the bridge's PCI
// Express capability block at offset.
struct HotPlugSlot {
  HWX_DEVICE_LOCATION bridge{};
  CapabilityBlock block{};
  UINT32 offset = 0;

  // Must succeed before Read or WriteControl is used, since both work on the bridge and offset it
  // fills in.
  HWX_STATUS Find(HWX_DEVICE_LOCATION device, BOOLEAN saveConfig) {
    return FindHotPlugDevice(&device, &bridge, block, &offset, saveConfig);
  }
  HWX_STATUS Read() { return ReadBlock(bridge, offset, block); }
  // Sets Slot Control and writes the block.
  HWX_STATUS WriteControl(UINT16 control) {
    SetSlotControl(block, control);
    return WriteBlock(bridge, offset, block);
  }
};

}  // namespace

HWX_STATUS FindHotPlugDevice(const HWX_DEVICE_LOCATION* device, HWX_DEVICE_LOCATION* bridge,
                             UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES],
                             UINT32* capabilityOffset, BOOLEAN saveConfig) {
  if (device == nullptr || bridge == nullptr || block == nullptr || capabilityOffset == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Each round looks for the bridge above current and makes that bridge the next current, until a
  // bridge's own slot is hot-plug capable.
  HWX_DEVICE_LOCATION current = *device;
  HWX_STATUS status = HWX_STATUS_INVALID_PCI_SLOT;
  // A bridge chain is at most as long as there are buses; a longer walk
  // loops.
  for (UINT32 step = 0; step < kMaxBuses; ++step) {
    // Only current is saved, not the parent. Once the capable slot is found, the saved locations
    // are the device and the bridges between it and that slot, which lose power with it; the
    // slot's own bridge keeps its power.
    HWX_DEVICE_LOCATION parent{};
    status = HwxGetPciExpParentBridge(&current, &parent);
    // A function whose configuration cannot be kept must not lose power.
    if (status == HWX_STATUS_SUCCESS && saveConfig) status = SaveForPowerOn(current);
    UINT32 offset = 0;
    if (status == HWX_STATUS_SUCCESS)
      status = HwxHasPciExCapability(parent, HWX_PCI_CAPABILITY_PCI_EXPRESS, &offset);
    if (status == HWX_STATUS_SUCCESS) status = ReadBlock(parent, offset, block);
    if (status != HWX_STATUS_SUCCESS) break;
    if ((SlotCapabilities(block) & HWX_PCIEXP_SLOT_HOT_PLUG_CAPABLE) != 0) {
      *bridge = parent;
      *capabilityOffset = offset;
      return HWX_STATUS_SUCCESS;
    }
    current = parent;
  }
  // Reached when the walk fails, with or without saveConfig. Emptying the list keeps a later
  // power-on from restoring locations gathered by an incomplete walk; their copies remain in the
  // store.
  Global_SavedDeviceLocationMaxIndex = 0;
  return status != HWX_STATUS_SUCCESS ? status : HWX_STATUS_INVALID_PCI_SLOT;
}

HWX_STATUS HwxInitHotPlug(HWX_DEVICE_LOCATION location) {
  UINT32 offset = 0;
  HWX_STATUS status = HwxHasPciExCapability(location, HWX_PCI_CAPABILITY_PCI_EXPRESS, &offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  CapabilityBlock block{};
  status = ReadBlock(location, offset, block);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Takes the location of the bridge that owns the slot, not of the card. The change is made in a
  // local block, so a caller holding its own copy has to read it again.
  SetSlotControl(block, SlotControl(block) & ~HWX_PCIEXP_SLOT_HOT_PLUG_INTERRUPT);
  status = WriteBlock(location, offset, block);
  // The wait happens even if the write failed; its status is returned afterwards.
  HwxDelayMilliseconds(kHotPlugInterruptDelayMs);
  return status;
}

HWX_STATUS HwxPowerOffSlot(HWX_DEVICE_LOCATION device, BOOLEAN saveConfig) {
  HotPlugSlot slot;
  HWX_STATUS status = slot.Find(device, saveConfig);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                      "we need to turn off Hotplug interrupt, since the card is Hotplug capable\n");
  status = HwxInitHotPlug(slot.bridge);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Found Virtual bridge\n");
  // Read again, so that the power write keeps the hot-plug interrupt off.
  status = slot.Read();
  if (status != HWX_STATUS_SUCCESS) return status;
  // Without a power controller the power bit has no effect to rely on, so the call stops before
  // writing it. The hot-plug interrupt stays off in this case.
  if ((SlotCapabilities(slot.block) & HWX_PCIEXP_SLOT_POWER_CONTROLLER) == 0) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_PCI,
        "The slot does not have Power controller present, cannot switch off power\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  const UINT16 control = SlotControl(slot.block);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, (control & HWX_PCIEXP_SLOT_POWER_OFF) != 0
                                              ? "power is already off\n"
                                              : "power is on!!!!!\n");
  // Written even if the bit is already set, so an already dark slot takes the same path and
  // returns success.
  status = slot.WriteControl(control | HWX_PCIEXP_SLOT_POWER_OFF);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Wrote 1 to turn off power\n");
  HwxDelayMilliseconds(kPowerOffDelayMs);
  // The register is read back because a write that went through does not prove that the bridge
  // kept the bit.
  status = slot.Read();
  if (status != HWX_STATUS_SUCCESS) return status;
  if ((SlotControl(slot.block) & HWX_PCIEXP_SLOT_POWER_OFF) != 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "power is still on!!!!!\n");
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS HwxPowerOnSlot(HWX_DEVICE_LOCATION device, BOOLEAN restoreConfig) {
  HotPlugSlot slot;
  // Finding the slot needs just the device's bus number and the bridges above it, so the card may
  // be without power. FALSE prevents the walk from replacing the configuration saved earlier with
  // that of a dark card.
  HWX_STATUS status = slot.Find(device, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = slot.WriteControl(SlotControl(slot.block) & ~HWX_PCIEXP_SLOT_POWER_OFF);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxDelayMilliseconds(kPowerOnDelayMs);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "Wrote 0 to turn on power\n");
  status = slot.Read();
  if (status != HWX_STATUS_SUCCESS) return status;
  if ((SlotControl(slot.block) & HWX_PCIEXP_SLOT_POWER_OFF) != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "power is still off!!!!!\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI, "power is back and on\n");
  // The restore runs only after the read-back shows power on. It uses what an earlier power-off
  // with saveConfig stored; with an empty list it does nothing and returns success.
  return restoreConfig ? RestoreSavedDevices() : HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxFlashSlotLeds(HWX_DEVICE_LOCATION device) {
  CapabilityBlock block{};
  UINT32 slot = 0;
  UINT32 offset = 0;
  HWX_STATUS status = HwxGetPciExpCapRegSetOfVBridge(&device, FALSE, block, &slot, &offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  if ((SlotCapabilities(block) & HWX_PCIEXP_SLOT_POWER_INDICATOR) == 0)
    return HWX_STATUS_NOT_IMPLEMENTED;
  // The slot id is enough to address the bridge, and the same block is used for both writes below,
  // so the second one starts from the first one's state.
  const HWX_DEVICE_LOCATION bridge = LocationOfSlot(slot);
  status = SetPowerIndicator(bridge, offset, block, HWX_PCIEXP_SLOT_POWER_INDICATOR_BLINK);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Blocks the caller for ten seconds. The indicator then ends up off, whatever state it had
  // before.
  HwxDelayMilliseconds(kIndicatorBlinkMs);
  return SetPowerIndicator(bridge, offset, block, HWX_PCIEXP_SLOT_POWER_INDICATOR_OFF);
}

BOOLEAN HwxIsCardPresent(const HWX_DEVICE_LOCATION* device) {
  if (device == nullptr) return FALSE;
  // The card may be off or gone: only the slot is asked.
  CapabilityBlock block{};
  // Every failure is reported as no card, so FALSE can also mean that the bridge or its capability
  // was not found.
  if (HwxGetPciExpCapRegSetOfVBridge(device, TRUE, block, nullptr, nullptr) != HWX_STATUS_SUCCESS)
    return FALSE;
  return (BlockField<UINT16>(block, HWX_PCIEXP_SLOT_STATUS) & HWX_PCIEXP_SLOT_PRESENCE_DETECTED) !=
         0;
}

BOOLEAN HwxIsHotplugCapable(const HWX_DEVICE_LOCATION* device, HWX_DEVICE_LOCATION* bridge) {
  // Bus 0 has no bridge above it, so a device there has no slot to ask.
  if (device == nullptr || device->Pci.Bus == 0) return FALSE;
  // The device's own slot decides; the walk up only reports the bridges.
  const bool capable = SlotHotPlugCapable(*device);
  HWX_DEVICE_LOCATION current = *device;
  // For a capable slot the first round returns TRUE with the nearest bridge. Otherwise the walk
  // climbs to bus 0 and ends with FALSE, leaving *bridge at the last bridge found; the step limit
  // stops a chain that loops.
  for (UINT32 step = 0; step < kMaxBuses && current.Pci.Bus != 0; ++step) {
    HWX_DEVICE_LOCATION parent{};
    if (HwxGetPciExpParentBridge(&current, &parent) != HWX_STATUS_SUCCESS) return FALSE;
    if (bridge != nullptr) *bridge = parent;
    if (capable) return TRUE;
    current = parent;
  }
  return FALSE;
}
