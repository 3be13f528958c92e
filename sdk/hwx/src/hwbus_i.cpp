// Device records built from configuration space, scans and lookups between
// locations and records, and the device-ID substitution (recognition and the
// substitution table's look-up are in hwlocation_i.cpp).
#include "hwbus_i.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "hwxmoduletable_i.h"
#include "linux/library/linuxdevice_i.h"
#include "os_i.h"
#include "pci_i.h"

namespace {

// The part of configuration space a device record is built from.
constexpr UINT32 kHeaderDwords = 16;

constexpr UINT32 kBarIoSpace = 0x1;
constexpr UINT32 kBarTypeShift = 1;
constexpr UINT32 kBarTypeMask = 0x3;
constexpr UINT32 kBarType64Bit = 2;
constexpr UINT32 kBarAddressMask = 0xFFFFFFF0;

// The modules that own virtual functions and build their records.
constexpr std::array<UINT16, 2> kVirtualFunctionModules = {0, 3};

// Byte 2 of a slot id holds a register position, not part of the function.
constexpr UINT32 kRegisterPositionBits = 0x00FF0000;

// The first 32 bits of a location: its slot id.
UINT32 SlotWord(const HWX_DEVICE_LOCATION& location) {
  UINT32 word = 0;
  memcpy(&word, &location, sizeof word);
  return word;
}

bool SameFunction(const HWX_DEVICE_LOCATION& a, const HWX_DEVICE_LOCATION& b) {
  return a.Pci.Bus == b.Pci.Bus && a.Pci.Device == b.Pci.Device &&
         a.Pci.Function == b.Pci.Function && a.Pci.Segment == b.Pci.Segment;
}

// The vendor ID a substituted device shows: the maker's, except that the
// module-4 family keeps its own.
UINT16 SubstitutedVendorId(UINT16 vendorId) {
  return vendorId == HWX_MODULE4_VENDOR_ID ? vendorId : HWX_MAKER_VENDOR_ID;
}

// Reads the first 16 dwords of configuration space as a header image.
HWX_STATUS ReadHeader(HWX_DEVICE_LOCATION location, PCI_DEVICE* header) {
  UINT32 dwords[kHeaderDwords];
  const HWX_STATUS status = _HwxFillPciConfigSpec(location, dwords, kHeaderDwords);
  if (status == HWX_STATUS_SUCCESS) memcpy(header, dwords, sizeof dwords);
  return status;
}

// Decodes the BARs into resources: BAR0 always, each later BAR unless it is
// 0. A 64-bit memory BAR takes the next BAR as its upper half (none after
// the last BAR: the upper half is 0).
void DecodeBars(const PCI_DEVICE& header, HWX_DEVICE* device) {
  const UINT32 bars[HWX_MAX_IO_RESOURCES] = {header.Bar0, header.Bar1, header.Bar2,
                                             header.Bar3, header.Bar4, header.Bar5};
  for (UINT32 index = 0; index < HWX_MAX_IO_RESOURCES; ++index) {
    const UINT32 bar = bars[index];
    if (index > 0 && bar == 0) continue;
    HWX_IO_RESOURCE& resource = device->IoResource[device->ResourceCount++];
    if ((bar & kBarIoSpace) != 0) {
      resource = {HWX_IO_TYPE_IO, bar & kBarAddressMask};
      continue;
    }
    UINT64 address = bar & kBarAddressMask;
    if ((bar >> kBarTypeShift & kBarTypeMask) == kBarType64Bit) {
      ++index;  // the upper half is not a BAR of its own
      if (index < HWX_MAX_IO_RESOURCES) address |= UINT64{bars[index]} << 32;
    }
    resource = {HWX_IO_TYPE_MEM, address};
  }
}

// A scan whose failure still found functions answers 0: a counting call
// gives 0 with the count.
HWX_STATUS ScanForDevices(HWX_DEVICE_LOCATION* array, UINT32* count) {
  if (count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = _HwxScanForDevices(array, count);
  return status != HWX_STATUS_SUCCESS && *count != 0 ? HWX_STATUS_SUCCESS : status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device records.

HWX_STATUS _HwxFillDeviceStructureFromPci(const HWX_DEVICE_LOCATION* location, HWX_DEVICE* device) {
  PCI_DEVICE header{};
  const HWX_STATUS status = ReadHeader(*location, &header);
  if (status != HWX_STATUS_SUCCESS) return status;

  *device = {};
  device->Signature = HWX_DEVICE_SIGNATURE;
  device->VendorId = header.VendorId;
  device->DeviceId = header.DeviceId;
  device->SubVendorId = header.SubsystemVendorId;
  device->SubSystemId = header.SubsystemId;
  device->RevisionId = header.RevisionId;
  device->Class = static_cast<HWX_DEVICE_CLASS>(header.ClassCode);
  device->SubClass = header.SubclassCode;
  device->DeviceLocation = *location;
  device->InterruptInfo.Valid = 1;
  device->InterruptInfo.Irq = header.InterruptLine;
  DecodeBars(header, device);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxGetDeviceInformation(HWX_DEVICE_LOCATION location, HWX_DEVICE* device) {
  if (device == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (location.Vf.IsVirtualDevice == 1) {
    const UINT16 module = location.Vf.SupportedModule;
    if (std::ranges::find(kVirtualFunctionModules, module) == kVirtualFunctionModules.end())
      return HWX_STATUS_INVALID_PARAMETER;
    status = (*Global_ModuleEntryPoints)[module].GetDeviceInformation(location, device);
  } else {
    status = _HwxFillDeviceStructure(&location, device);
  }
  if (status != HWX_STATUS_SUCCESS) return status;

  UINT16 deviceId = 0;
  if (HwxGetSubstitutedDeviceId(&location, &deviceId) == HWX_STATUS_SUCCESS) {
    device->DeviceId = deviceId;
    device->VendorId = SubstitutedVendorId(device->VendorId);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxGetPciDeviceFromHwxDevice(const HWX_DEVICE* device, PCI_DEVICE* pci) {
  if (pci == nullptr || !HwxIsDeviceAHwxDevice(device)) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxGetPciDeviceFromHwxDevice(device, pci);
}

HWX_STATUS _HwxGetPciDeviceFromHwxDevice(const HWX_DEVICE* device, PCI_DEVICE* pci) {
  return ReadHeader(device->DeviceLocation, pci);
}

HWX_STATUS HwxGetDeviceLocationFromHwxDevice(const HWX_DEVICE* device,
                                             HWX_DEVICE_LOCATION* location) {
  if (device == nullptr || location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!HwxIsDeviceAHwxDevice(device)) return HWX_STATUS_NOT_A_VALID_PCI_SLOT;
  *location = device->DeviceLocation;
  return HWX_STATUS_SUCCESS;
}

UINT64 HwxGetMemoryResource(const HWX_DEVICE* device, UINT32 index, UINT32 type) {
  if (!HwxIsDeviceAHwxDevice(device)) return 0;
  const UINT32 resources =
      device->ResourceCount < HWX_MAX_IO_RESOURCES ? device->ResourceCount : HWX_MAX_IO_RESOURCES;
  UINT32 seen = 0;
  for (UINT32 slot = 0; slot < resources; ++slot) {
    const HWX_IO_RESOURCE& resource = device->IoResource[slot];
    if (resource.Type != type) continue;
    if (seen++ == index) return resource.MemoryAddress;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Scans and lookups.

HWX_STATUS HwxScanForDevices(HWX_DEVICE_LOCATION* array, UINT32* count) {
  return ScanForDevices(array, count);
}

HWX_STATUS HwxScanForPhysicalDevices(HWX_DEVICE_LOCATION* array, UINT32* count) {
  return ScanForDevices(array, count);
}

UINT32 HwxGetDeviceCount() {
  UINT32 count = 0;
  return _HwxScanForDevices(nullptr, &count) == HWX_STATUS_NOT_ENOUGH_SPACE ? count : 0;
}

HWX_STATUS HwxGetDeviceLocationFromPciSlot(const HWX_DEVICE_LOCATION* slot,
                                           HWX_DEVICE_LOCATION* location) {
  if (slot == nullptr || location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A device record given as the slot is taken as it is.
  if (HwxIsDeviceAHwxDevice(slot)) {
    memcpy(location, slot, sizeof *location);
    return HWX_STATUS_SUCCESS;
  }
  const ScannedLocations scan(HwxScanForDevices);
  const UINT32 wanted = SlotWord(*slot) & ~kRegisterPositionBits;
  for (const HWX_DEVICE_LOCATION& scanned : scan.locations()) {
    if ((SlotWord(scanned) & ~kRegisterPositionBits) != wanted) continue;
    *location = scanned;
    return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_NOT_A_VALID_PCI_SLOT;
}

HWX_STATUS HwxGetDeviceLocationFromPciDevice(const PCI_DEVICE* pci, HWX_DEVICE_LOCATION* location) {
  if (pci == nullptr || location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const ScannedLocations scan(HwxScanForDevices);
  if (scan.status() == HWX_STATUS_RESOURCE_ALLOCATION_FAILED) return HWX_STATUS_NOT_ENOUGH_SPACE;
  for (const HWX_DEVICE_LOCATION& scanned : scan.locations()) {
    HWX_DEVICE device{};
    const HWX_STATUS status = HwxGetDeviceInformation(scanned, &device);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (device.DeviceId == pci->DeviceId && device.VendorId == pci->VendorId &&
        device.SubVendorId == pci->SubsystemVendorId && device.SubSystemId == pci->SubsystemId &&
        device.RevisionId == pci->RevisionId) {
      *location = scanned;
      return HWX_STATUS_SUCCESS;
    }
  }
  return HWX_STATUS_NOT_A_VALID_PCI_SLOT;
}

HWX_STATUS HwxGetDeviceLocationFromPciExpressSlot(UINT32 slotId, HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const ScannedLocations scan(HwxScanForPhysicalDevices);
  if (scan.status() == HWX_STATUS_RESOURCE_ALLOCATION_FAILED) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // Bytes 0 and 1: bus, and device and function.
  constexpr UINT32 kBusAndFunction = 0x0000FFFF;
  for (const HWX_DEVICE_LOCATION& scanned : scan.locations()) {
    if ((SlotWord(scanned) & kBusAndFunction) != (slotId & kBusAndFunction)) continue;
    *location = scanned;
    return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_NOT_A_VALID_PCI_SLOT;
}

// ---------------------------------------------------------------------------
// Device-ID substitution.

HWX_STATUS HwxSubstituteDeviceId(const HWX_DEVICE_LOCATION* location, UINT16 deviceId,
                                 void* record) {
  if (location == nullptr || deviceId == 0) return HWX_STATUS_INVALID_PARAMETER;
  HWX_SUBST_DEVICE_ENTRY* row = nullptr;
  for (HWX_SUBST_DEVICE_ENTRY& candidate : Global_SubstDeviceTable) {
    const HWX_DEVICE_LOCATION rowLocation = candidate.Location;
    if (candidate.DeviceId == 0 || SameFunction(rowLocation, *location)) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  row->DeviceId = deviceId;
  row->Location = *location;

  if (HwxIsDeviceAHwxDevice(record)) {
    auto* device = static_cast<HWX_DEVICE*>(record);
    device->DeviceId = deviceId;
    device->VendorId = SubstitutedVendorId(device->VendorId);
  } else if (record != nullptr) {
    auto* pci = static_cast<PCI_DEVICE*>(record);
    pci->VendorId = HWX_MAKER_VENDOR_ID;
    pci->DeviceId = deviceId;
  }
  return HWX_STATUS_SUCCESS;
}
