// PCI configuration access: dwords, byte-masked access, whole headers,
// capability searches, the bus scan and the highest function of a device.
#include "pci_i.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxids.h"
#include "hwx/hwxpci.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"

namespace {

// Checks the range of PCI configuration requests, hands them to the OS layer and builds larger
// answers from its reads. Whole headers are zeroed, read and then given a substituted device ID;
// the capability search walks such a copy in memory and does not touch the device. Bus scans take
// two passes, one without an array to learn the count and one to fill an array allocated from it.
// ScannedLocations and HwxGetPciMaxFunction both follow that order.
constexpr UINT32 kScanAttempts = 5;

constexpr UINT32 kStatusOffset = 0x06;
// This bit of the status register says that the header has a capability list; without it the list
// pointer has no meaning.
constexpr UINT16 kStatusCapabilityList = 0x0010;

// The maker's vendor ID and the substituted device ID in the first dword of
// a configuration copy, when the location has one.
void ShowSubstitutedDeviceId(HWX_DEVICE_LOCATION location, UINT32* buffer) {
  UINT16 deviceId = 0;
  if (HwxGetSubstitutedDeviceId(&location, &deviceId) != HWX_STATUS_SUCCESS) return;
  // The first dword holds the vendor ID in its low half and the device ID in its high half, so a
  // device ID of 0x1234 gives 0x1234 followed by the four vendor digits.
  buffer[0] = UINT32{deviceId} << 16 | HWX_MAKER_VENDOR_ID;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dwords.

HWX_STATUS HwxReadPciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32* value) {
  if (value == nullptr || dwordIndex >= HWX_PCI_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOSReadPciConfig32(location, dwordIndex, value);
}

HWX_STATUS HwxWritePciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 value) {
  if (dwordIndex >= HWX_PCI_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOSWritePciConfig32(location, dwordIndex, value);
}

HWX_STATUS HwxReadPciConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                    UINT32 byteMask, UINT32* value) {
  if (value == nullptr || dwordIndex >= HWX_PCI_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = _HwxOSReadPciConfig32(location, dwordIndex, value);
  // The selected bytes stay in their places and the others become 0: a dword of 0xAABBCCDD read
  // with byteMask 0x3 gives 0x0000CCDD. After a failed read the value is not masked.
  if (status == HWX_STATUS_SUCCESS) *value &= _HwxPciByteLanes(byteMask);
  return status;
}

HWX_STATUS HwxWritePciConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                     UINT32 byteMask, UINT32 value) {
  if (dwordIndex >= HWX_PCI_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxOSWritePciConfigVariable(location, dwordIndex, byteMask, value);
}

UINT32 _HwxPciByteLanes(UINT32 byteMask) {
  UINT32 lanes = 0;
  // Bit 0 stands for the lowest byte: 0x5 gives 0x00FF00FF and 0xC gives 0xFFFF0000. Bits above
  // the fourth are ignored.
  for (UINT32 byte = 0; byte < 4; ++byte)
    if ((byteMask >> byte & 1) != 0) lanes |= 0xFFu << (8 * byte);
  return lanes;
}

HWX_STATUS _HwxWritePciConfig16(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT16 value) {
  if (byteOffset >= HWX_PCI_CONFIG_BYTES) return HWX_STATUS_INVALID_PARAMETER;
  // Offset 0x3E is dword 15 with remainder 2, so a value of 0x0003 is written as 0x00030000 with
  // mask 0xC. The bytes outside the mask are not selected for writing.
  const UINT32 dwordIndex = byteOffset / 4;
  if (byteOffset % 4 == 0) return HwxWritePciConfigVariable(location, dwordIndex, 0x3, value);
  // Both paths, the kernel support driver's and sysfs, write each selected
  // byte from its own place in the dword: the high half goes up there.
  return HwxWritePciConfigVariable(location, dwordIndex, 0xC, UINT32{value} << 16);
}

// ---------------------------------------------------------------------------
// Whole headers.

HWX_STATUS HwxGetPciDeviceInformation(HWX_DEVICE_LOCATION location, UINT32* buffer,
                                      UINT32 dwordCount) {
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxFillPciConfigSpec(location, buffer, dwordCount);
}

HWX_STATUS _HwxFillPciConfigSpec(HWX_DEVICE_LOCATION location, UINT32* buffer, UINT32 dwordCount) {
  // The count sizes the clearing below, so it is checked first. The buffer is not checked here and
  // must hold dwordCount dwords.
  if (dwordCount == 0 || dwordCount > HWX_PCI_CONFIG_DWORDS) return HWX_STATUS_INVALID_PARAMETER;
  memset(buffer, 0, dwordCount * sizeof(UINT32));
  const HWX_STATUS status = _HwxOSReadPciConfigSpace(location, buffer, dwordCount);
  // This runs after a failed read too, so a filled first dword does not prove that the device
  // answered; the status does.
  ShowSubstitutedDeviceId(location, buffer);
  return status;
}

// ---------------------------------------------------------------------------
// Capabilities.

const UINT8* HwxFindPciCapability(const UINT8* configCopy, UINT8 capabilityId, UINT32* offset) {
  if (configCopy == nullptr || capabilityId == 0) return nullptr;
  UINT16 statusRegister = 0;
  // Copied bytewise because configCopy need not be aligned for a 16-bit read.
  memcpy(&statusRegister, configCopy + kStatusOffset, sizeof statusRegister);
  if ((statusRegister & kStatusCapabilityList) == 0) return nullptr;

  UINT32 pointer = configCopy[HWX_PCI_CAPABILITIES_POINTER];
  for (UINT32 step = 0; step < HWX_PCI_MAX_CAPABILITY_STEPS; ++step) {
    // The copy must hold all 256 bytes: a pointer is at most 0xFE here, so the link byte read at
    // pointer + 1 is still inside it. 0 is the normal end of the list.
    if (pointer == 0 || pointer >= HWX_PCI_CAPABILITY_LIST_END) return nullptr;
    if (configCopy[pointer] == capabilityId) {
      if (offset != nullptr) *offset = pointer;
      return configCopy + pointer;
    }
    // Each entry starts with its ID, followed by the offset of the next entry. A list running
    // 0x50, 0x60, 0x50 would never end by itself; the step limit stops it and the result is
    // nullptr.
    pointer = configCopy[pointer + 1];
  }
  return nullptr;
}

BOOLEAN HwxHasPciCapability(HWX_DEVICE_LOCATION location, UINT8 capabilityId, UINT32* offset) {
  // Such a location is reduced to its PCI slot with all other fields zero, so that the header is
  // read by slot alone.
  if (HwxIsDeviceLocationAHwxDeviceLocation(&location)) {
    HWX_DEVICE_LOCATION slot{};
    slot.Pci = location.Pci;
    location = slot;
  }
  UINT32 config[HWX_PCI_CONFIG_DWORDS];
  if (HwxGetPciDeviceInformation(location, config, HWX_PCI_CONFIG_DWORDS) != HWX_STATUS_SUCCESS)
    return FALSE;
  UINT8 bytes[HWX_PCI_CONFIG_BYTES];
  memcpy(bytes, config, sizeof bytes);
  UINT32 found = 0;
  if (HwxFindPciCapability(bytes, capabilityId, &found) == nullptr) return FALSE;
  // Written only on success; a caller that gets FALSE finds its offset unchanged.
  if (offset != nullptr) *offset = found;
  return TRUE;
}

BOOLEAN HwxIsPcixAdapter(HWX_DEVICE_LOCATION location) {
  return HwxHasPciCapability(location, HWX_PCI_CAPABILITY_PCIX, nullptr);
}

// ---------------------------------------------------------------------------
// The bus scan.

HWX_STATUS _HwxScanBusWithRetries(HWX_DEVICE_LOCATION* array, UINT32* count,
                                  HWX_STATUS (*read)(HWX_DEVICE_LOCATION* array, UINT16* count),
                                  UINT16 (*countOnly)()) {
  if (count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // *count is read even without an array, so callers must initialise it.
  const UINT16 capacity = static_cast<UINT16>(*count);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 0; attempt < kScanAttempts; ++attempt) {
    // read overwrites found, so each attempt starts again from the full capacity.
    UINT16 found = capacity;
    if (array != nullptr) {
      status = read(array, &found);
    } else {
      found = countOnly();
      // Without an array this is the normal answer, even when the count is 0; callers tell an
      // empty bus by *count.
      status = HWX_STATUS_NOT_ENOUGH_SPACE;
    }
    *count = found;
    // The count alone decides on another attempt; a failure status with a nonzero count is
    // returned at once.
    if (found != 0) break;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_PCI,
                        "Reattempting scan of PCI bus - no devices were located.\n");
  }
  return status;
}

HWX_STATUS HwxScanPciBus(HWX_DEVICE_LOCATION* array, UINT32* count) {
  return _HwxScanBusWithRetries(array, count, _HwxReadPciDevice, _HwxReadPciDeviceCount);
}

ScannedLocations::ScannedLocations(Scan scan) {
  // The status is ignored because a counting scan reports HWX_STATUS_NOT_ENOUGH_SPACE even when it
  // works; the count is what matters.
  scan(nullptr, &count_);
  if (count_ == 0) {
    status_ = HWX_STATUS_INVALID_PCI_SLOT;
    return;
  }
  locations_ = static_cast<HWX_DEVICE_LOCATION*>(
      _HwxAllocateMemory(count_ * sizeof(HWX_DEVICE_LOCATION), __FILE__, __LINE__));
  if (locations_ == nullptr) {
    status_ = HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    // Reset so that locations() yields an empty span instead of a null pointer with a length.
    count_ = 0;
    return;
  }
  status_ = scan(locations_, &count_);
}

ScannedLocations::~ScannedLocations() { _HwxFreeMemory(locations_, __FILE__, __LINE__); }

HWX_STATUS HwxGetPciMaxFunction(const HWX_DEVICE_LOCATION* location, UINT32* maxFunction) {
  if (location == nullptr || maxFunction == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 count = 0;
  HWX_STATUS status = HwxScanPciBus(nullptr, &count);
  // For the counting pass this status means success, so anything else is handed to the caller and
  // *maxFunction stays unwritten.
  if (status != HWX_STATUS_NOT_ENOUGH_SPACE) return status;
  auto* locations = static_cast<HWX_DEVICE_LOCATION*>(
      _HwxAllocateMemory(count * sizeof(HWX_DEVICE_LOCATION), __FILE__, __LINE__));
  if (locations == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;

  status = HwxScanPciBus(locations, &count);
  *maxFunction = 0;
  for (UINT32 index = 0; index < count; ++index) {
    const PCI_SLOT_ID& scanned = locations[index].Pci;
    // Segment, bus and device must all match. Functions 0, 1 and 3 of one device give 3; a device
    // that the scan did not find gives 0, the same as one with function 0 alone.
    if (scanned.Segment == location->Pci.Segment && scanned.Bus == location->Pci.Bus &&
        scanned.Device == location->Pci.Device && scanned.Function > *maxFunction)
      *maxFunction = scanned.Function;
  }
  _HwxFreeMemory(locations, __FILE__, __LINE__);
  return status;
}
