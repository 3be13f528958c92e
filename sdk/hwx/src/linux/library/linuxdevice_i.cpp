// The Linux OS layer's PCI services: configuration space through the sysfs
// "config" files or the kernel support driver, the device list, physical
// slot numbers, device enabling through sysfs, and the OS side of device
// records and scans.
#include "linux/library/linuxdevice_i.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters_i.h"
#include "hwbus_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxpci.h"
#include "hwxioctllib.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxbasedriver_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"

namespace {

constexpr const CHAR* kDevicesDirectory = "/sys/bus/pci/devices";
constexpr const CHAR* kSlotsDirectory = "/sys/bus/pci/slots";
// Paths under the slots directory are at most this long.
constexpr size_t kMaxSlotPathLength = 1023;
// The first line of a slot's address file is read up to this length.
constexpr size_t kSlotAddressLength = 15;

// The device directory's entry that links it to the OS driver that owns it.
constexpr const CHAR* kDriverEntry = "driver";
// The attribute that turns a device on and off: older kernels name it
// "enabled".
constexpr std::array<const CHAR*, 2> kEnableAttributes = {"enable", "enabled"};

constexpr UINT32 kMaxSegments = 255;  // segments 0-254 are probed
constexpr UINT32 kMaxBuses = 256;
constexpr UINT32 kMaxDevices = 32;
constexpr UINT32 kMaxFunctions = 8;
constexpr UINT32 kHeaderTypeDword = 3;
constexpr UINT32 kMultiFunctionBit = 0x00800000;  // header type bit 7 in dword 3
constexpr UINT32 kAbsentFunction = 0xFFFFFFFF;

// The function's sysfs directory, "/sys/bus/pci/devices/ssss:bb:dd.f".
std::string DeviceDirectory(HWX_DEVICE_LOCATION location) {
  return std::string(kDevicesDirectory) + "/" + _HwxOsSpecSysfsDeviceName(location);
}

// The function's sysfs "config" file, open for the life of the object. Each
// access opens and closes it, so no descriptor stays open.
class ConfigFile {
 public:
  ConfigFile(HWX_DEVICE_LOCATION location, int flags)
      : host_(hwx::HwxGetHost()),
        fd_(host_.Open((DeviceDirectory(location) + "/config").c_str(), flags | O_CLOEXEC)) {}
  ~ConfigFile() {
    if (fd_ >= 0) host_.Close(fd_);
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // True when the file is open and holds at least size bytes.
  bool Holds(UINT64 size) const {
    return fd_ >= 0 && host_.FileSize(fd_) >= static_cast<off_t>(size);
  }
  // True when all length bytes moved.
  bool Read(void* buffer, UINT32 length, UINT32 offset) const {
    return host_.Pread(fd_, buffer, length, offset) == static_cast<ssize_t>(length);
  }
  bool Write(const void* buffer, UINT32 length, UINT32 offset) const {
    return host_.Pwrite(fd_, buffer, length, offset) == static_cast<ssize_t>(length);
  }

 private:
  hwx::HwxHost& host_;
  int fd_;
};

// Collects the locations a walk finds: stores them while the array has room
// (the walk stops when it is full), or only counts them without an array.
class LocationSink {
 public:
  LocationSink(HWX_DEVICE_LOCATION* array, UINT16 capacity)
      : array_(array), capacity_(array != nullptr ? capacity : UINT16{0xFFFF}) {}

  bool full() const { return count_ == capacity_; }
  UINT16 count() const { return count_; }

  void Add(UINT32 segment, UINT32 bus, UINT32 device, UINT32 function) {
    if (full()) return;
    if (array_ != nullptr) {
      PCI_SLOT_ID slot{};
      slot.Bus = bus;
      slot.Device = device;
      slot.Function = function;
      slot.Segment = segment;
      array_[count_].Pci = slot;
    }
    ++count_;
  }

 private:
  HWX_DEVICE_LOCATION* array_;
  UINT16 capacity_;
  UINT16 count_ = 0;
};

// The bits of a PCI slot: bus, device, function and segment in their
// places.
constexpr UINT64 SlotBits(UINT32 segment, UINT32 bus, UINT32 device, UINT32 function) {
  return bus | device << 8 | function << 13 | UINT64{segment} << 24;
}
static_assert(std::bit_cast<UINT32>(PCI_SLOT_ID{
                  .Bus = 1, .Device = 2, .Function = 3, .Dword = 0, ._Byte = 0, .Segment = 4}) ==
              SlotBits(4, 1, 2, 3));

// A function is present when its vendor and device ID dword reads neither 0
// nor all ones. The scan runs in driver mode: it reads through the driver,
// from the location that is the slot's word and a word of 0.
bool FunctionPresent(UINT64 slot) {
  const UINT32 ids = _HwxOSReadPciConfigDwordIoctl(slot, 0, 0).Value;
  return ids != 0 && ids != kAbsentFunction;
}

// Lists function 0 of a device and, when it is multi-function, its other
// functions that are present.
void ProbeDevice(LocationSink& sink, UINT32 segment, UINT32 bus, UINT32 device) {
  const UINT64 first = SlotBits(segment, bus, device, 0);
  if (!FunctionPresent(first)) return;
  sink.Add(segment, bus, device, 0);
  const UINT32 header = _HwxOSReadPciConfigDwordIoctl(first, 0, kHeaderTypeDword).Value;
  if ((header & kMultiFunctionBit) == 0) return;
  for (UINT32 function = 1; function < kMaxFunctions && !sink.full(); ++function)
    if (FunctionPresent(SlotBits(segment, bus, device, function)))
      sink.Add(segment, bus, device, function);
}

// Writes each run of bytes that byteMask selects (bit n: byte n of value, at
// byte n of the dword) to the config file. Bytes outside the mask are not
// written, so write-1-to-clear bits beside them keep their state.
HWX_STATUS WritePciConfigBytesSysfs(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                    UINT32 byteMask, UINT32 value) {
  ConfigFile config(location, O_WRONLY);
  if (!config.Holds(4 * UINT64{dwordIndex} + 4)) return HWX_STATUS_INVALID_PCI_SLOT;
  UINT8 bytes[4];
  for (UINT32 byte = 0; byte < 4; ++byte) bytes[byte] = static_cast<UINT8>(value >> (8 * byte));
  const auto selected = [byteMask](UINT32 byte) { return (byteMask >> byte & 1) != 0; };
  for (UINT32 first = 0; first < 4;) {
    if (!selected(first)) {
      ++first;
      continue;
    }
    UINT32 end = first;
    while (end < 4 && selected(end)) ++end;
    if (!config.Write(bytes + first, end - first, 4 * dwordIndex + first))
      return HWX_STATUS_INVALID_PCI_SLOT;
    first = end;
  }
  return HWX_STATUS_SUCCESS;
}

// True when the device directory holds the link to an OS driver.
bool OwnedByOsDriver(const std::string& directory) {
  std::vector<hwx::HostDirEntry> entries;
  if (hwx::HwxGetHost().ListDirectory(directory.c_str(), &entries) != 0) return false;
  return std::any_of(entries.begin(), entries.end(),
                     [](const hwx::HostDirEntry& entry) { return entry.name == kDriverEntry; });
}

// The path of the device's enable attribute that can be read and written, or
// "" when it has none.
std::string EnableAttribute(const std::string& directory) {
  for (const CHAR* name : kEnableAttributes) {
    const std::string path = directory + "/" + name;
    if (hwx::HwxGetHost().Access(path.c_str(), R_OK | W_OK) == 0) return path;
  }
  return {};
}

// A slot directory's name read as a number: decimal, or hexadecimal after
// "0x".
UINT32 SlotNumberOf(const std::string& name) {
  const bool hexadecimal = name.size() > 1 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
  return static_cast<UINT32>(strtoul(name.c_str(), nullptr, hexadecimal ? 16 : 10));
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration space.

HWX_STATUS _HwxOSReadPciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32* value) {
  if (_HwxIsDriverlessModeOs()) return _HwxOSReadPciConfig32Sysfs(location, dwordIndex, value);
  return _HwxOSReadPciConfig32Ioctl(location, dwordIndex, value);
}

HWX_STATUS _HwxOSWritePciConfig32(HWX_DEVICE_LOCATION location, UINT32 dwordIndex, UINT32 value) {
  if (_HwxIsDriverlessModeOs()) return _HwxOSWritePciConfig32Sysfs(location, dwordIndex, value);
  return _HwxOSWritePciConfig32Ioctl(location, dwordIndex, value);
}

HWX_STATUS _HwxOSWritePciConfigVariable(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                        UINT32 byteMask, UINT32 value) {
  if (_HwxIsDriverlessModeOs())
    return WritePciConfigBytesSysfs(location, dwordIndex, byteMask, value);
  return _HwxOSWritePciConfigVariableIoctl(location, dwordIndex, byteMask, value);
}

HWX_STATUS _HwxOSReadPciConfigSpace(HWX_DEVICE_LOCATION location, UINT32* buffer, UINT32 count) {
  if (_HwxIsDriverlessModeOs()) {
    ConfigFile config(location, O_RDONLY);
    if (!config.Holds(4 * UINT64{count}) || !config.Read(buffer, 4 * count, 0))
      return HWX_STATUS_INVALID_PCI_SLOT;
    return HWX_STATUS_SUCCESS;
  }
  for (UINT32 index = 0; index < count; ++index) {
    const HWX_STATUS status = _HwxOSReadPciConfig32Ioctl(location, index, &buffer[index]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOSReadPciConfig32Sysfs(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                      UINT32* value) {
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *value = 0;
  ConfigFile config(location, O_RDONLY);
  if (!config.Holds(4 * UINT64{dwordIndex} + 4) || !config.Read(value, 4, 4 * dwordIndex))
    return HWX_STATUS_INVALID_PCI_SLOT;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOSWritePciConfig32Sysfs(HWX_DEVICE_LOCATION location, UINT32 dwordIndex,
                                       UINT32 value) {
  // Opened for writing without truncating: the file is the device's
  // configuration space.
  ConfigFile config(location, O_WRONLY);
  if (!config.Holds(4 * UINT64{dwordIndex} + 4) || !config.Write(&value, 4, 4 * dwordIndex))
    return HWX_STATUS_INVALID_PCI_SLOT;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The device list.

HWX_STATUS _HwxReadPciDevice(HWX_DEVICE_LOCATION* array, UINT16* count) {
  if (_HwxIsDriverlessModeOs()) return _HwxReadPciDeviceSysfs(array, count);
  return _HwxReadPciDeviceScanPci(array, count);
}

UINT16 _HwxReadPciDeviceCount() {
  UINT16 count = 0;
  _HwxReadPciDevice(nullptr, &count);
  return count;
}

HWX_STATUS _HwxReadPciDeviceSysfs(HWX_DEVICE_LOCATION* array, UINT16* count) {
  std::vector<hwx::HostDirEntry> entries;
  if (hwx::HwxGetHost().ListDirectory(kDevicesDirectory, &entries) != 0) {
    *count = 0;
    return HWX_STATUS_PCI_DEVICES_NOT_LISTED;
  }
  LocationSink sink(array, *count);
  for (const hwx::HostDirEntry& entry : entries) {
    if (sink.full()) break;
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    if (entry.name[0] == '.' ||
        sscanf(entry.name.c_str(), "%04x:%02x:%02x.%x", &segment, &bus, &device, &function) != 4)
      continue;
    sink.Add(segment, bus, device, function);
  }
  *count = sink.count();
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxReadPciDeviceScanPci(HWX_DEVICE_LOCATION* array, UINT16* count) {
  LocationSink sink(array, *count);
  for (UINT32 segment = 0; segment < kMaxSegments && !sink.full(); ++segment)
    for (UINT32 bus = 0; bus < kMaxBuses && !sink.full(); ++bus)
      for (UINT32 device = 0; device < kMaxDevices && !sink.full(); ++device)
        ProbeDevice(sink, segment, bus, device);
  *count = sink.count();
  return HWX_STATUS_SUCCESS;
}

UINT32 HwxGetPhysicalSlotNumber(const HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) return HWX_NO_PHYSICAL_SLOT;
  std::vector<hwx::HostDirEntry> slots;
  if (hwx::HwxGetHost().ListDirectory(kSlotsDirectory, &slots) != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Error: Could not open slots directory\n");
    return HWX_NO_PHYSICAL_SLOT;
  }
  for (const hwx::HostDirEntry& slot : slots) {
    if (slot.name[0] == '.') continue;
    const std::string path = std::string(kSlotsDirectory) + "/" + slot.name + "/address";
    if (path.size() > kMaxSlotPathLength) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Error: Too long slots directory\n");
      return HWX_NO_PHYSICAL_SLOT;
    }
    FILE* file = hwx::HwxHostFopen(path.c_str(), "r");
    if (file == nullptr) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Error: Could not open slot file\n");
      continue;
    }
    CHAR line[kSlotAddressLength + 1];
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    if (!read) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Error: Could not read slot file to buffer\n");
      return HWX_NO_PHYSICAL_SLOT;
    }
    unsigned segment = 0, bus = 0, device = 0;
    if (sscanf(line, "%x:%x:%x", &segment, &bus, &device) < 3) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Error: Incorrect slot file structure\n");
      return HWX_NO_PHYSICAL_SLOT;
    }
    if (segment == location->Pci.Segment && bus == location->Pci.Bus &&
        device == location->Pci.Device)
      return SlotNumberOf(slot.name);
  }
  return HWX_NO_PHYSICAL_SLOT;
}

// ---------------------------------------------------------------------------
// Device enabling. A device that an OS driver owns is left to that driver.
// The attribute is written as a file: no shell sees the path.

HWX_STATUS _HwxOsPciDeviceEnableSysfs(HWX_DEVICE_LOCATION location) {
  const std::string directory = DeviceDirectory(location);
  if (OwnedByOsDriver(directory)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsPciDeviceEnableSysfs: Detected system driver - skipping device "
                        "enabling through sysfs\n");
    return HWX_STATUS_SUCCESS;
  }
  const std::string attribute = EnableAttribute(directory);
  if (attribute.empty()) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_ADAPTER_ATTACH,
        "_HwxOsPciDeviceEnableSysfs: Could not enable device through sysfs (%s/enable "
        "and %s/enabled not available)\n",
        directory.c_str(), directory.c_str());
    return HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "_HwxOsPciDeviceEnableSysfs: Enabling device through sysfs\n");
  if (!_HwxOsSpecWriteSysfsAttribute(attribute, "1\n")) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "_HwxOsPciDeviceEnableSysfs: Command '%s' failed - errno: %s\n",
                        attribute.c_str(), strerror(errno));
    return HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOsPciDeviceDisableSysfs(HWX_DEVICE_LOCATION location) {
  const std::string directory = DeviceDirectory(location);
  if (OwnedByOsDriver(directory)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "_HwxOsPciDeviceDisableSysfs: Detected system driver - skipping device "
                        "disabling through sysfs\n");
    return HWX_STATUS_SUCCESS;
  }
  const std::string attribute = EnableAttribute(directory);
  if (attribute.empty()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "_HwxOsPciDeviceDisableSysfs: Could not disable device through sysfs\n");
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "_HwxOsPciDeviceDisableSysfs: Disabling device through sysfs\n");
  _HwxOsSpecWriteSysfsAttribute(attribute, "0\n");
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Device records and scans.

HWX_STATUS _HwxFillDeviceStructure(const HWX_DEVICE_LOCATION* location, HWX_DEVICE* device) {
  return _HwxFillDeviceStructureFromPci(location, device);
}

HWX_STATUS _HwxScanForDevices(HWX_DEVICE_LOCATION* array, UINT32* count) {
  return HwxScanPciBus(array, count);
}

// ---------------------------------------------------------------------------
// Per-adapter attach.

namespace {

constexpr UINT32 kInterruptLineDword = 15;
constexpr UINT32 kInterruptLineMask = 0xFF;
// The init flags that reserve the adapter in kernel-driver mode.
constexpr UINT32 kReservingFlags = HWX_INIT_FLAG_TXRX | HWX_INIT_FLAG_UNLOAD_DRIVER;
// The init flags that make a failed OS-driver socket fatal in driverless
// mode.
constexpr UINT32 kBaseDriverRequiredFlags = 0x800 | 0x8;

void FreeKernelContext(HWX_OS_DEVICE_DETAILS* details) {
  _HwxFreeMemoryNonPaged(details->KernelContext, __FILE__, __LINE__);
  details->KernelContext = nullptr;
}

// Stops the OS driver of the device, when it has one, for exclusive use.
HWX_STATUS StopOsDriverForExclusiveUse(HWX_ADAPTER_STRUCTURE* adapter,
                                       const HWX_DEVICE_LOCATION& location) {
  const HWX_OS_DEVICE_DETAILS* details = adapter->OsDeviceDetails;
  if (details->InterfaceName[0] != '\0' && _HwxIsBaseDriverAvailable(&location))
    return _HwxStopBaseDriver(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                      "_HwxInitializeAdapterOs: Base driver not found, skipping stopping\n");
  return HWX_STATUS_SUCCESS;
}

// The steps of the kernel-driver attach after the kernel context exists.
HWX_STATUS ReserveWithJxDriver(HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                               HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags) {
  HWX_OS_DEVICE_DETAILS* details = adapter->OsDeviceDetails;
  if ((initFlags & kReservingFlags) != 0) {
    const BOOLEAN marked = _HwxMarkAdapterInUse(adapter, location, TRUE);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Adapter Can be used: %s\n", marked ? "YES" : "NO");
    if (!marked) {
      details->InUse = 0;  // the mark is not ours to take back
      return HWX_STATUS_ADAPTER_ALREADY_IN_USE;
    }
  }
  if ((initFlags & HWX_INIT_FLAG_UNLOAD_DRIVER) != 0) {
    const HWX_STATUS status = StopOsDriverForExclusiveUse(adapter, location);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (location.Vf.IsVirtualDevice == 0) {
    const HWX_STATUS status = _HwxRequestDeviceResourceIoctl(details, location, device);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Failed for request resource.\n");
      return status;
    }
  }
  // A virtual function has no configuration header of its own: its record
  // is the one its module built.
  const HWX_STATUS status = location.Vf.IsVirtualDevice == 0
                                ? _HwxFillDeviceStructure(&location, device)
                                : HWX_STATUS_SUCCESS;
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecInitializeAdapterWithJxDriver: Cannot fill device structure\n");
    return status;
  }
  adapter->DriverMode = HWX_DRIVER_MODE_JX_DRIVER;
  adapter->BaseDriverFileDescriptor = HWX_NO_DESCRIPTOR;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS InitializeAdapterWithJxDriver(HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                                         HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags) {
  if ((initFlags & kReservingFlags) != 0 && _HwxIsAdapterInUse(location)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxInitializeAdapterOs: Adapter is already in use\n");
    return HWX_STATUS_ADAPTER_ALREADY_IN_USE;
  }
  HWX_OS_DEVICE_DETAILS* details = adapter->OsDeviceDetails;
  details->KernelContext =
      _HwxAllocateMemoryNonPaged(sizeof(HWX_KERNEL_CONTEXT), 0, nullptr, __FILE__, __LINE__);
  if (details->KernelContext == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "ERROR: Memory allocation for KernelModeContext failed.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  const HWX_STATUS status = ReserveWithJxDriver(location, device, adapter, initFlags);
  if (status == HWX_STATUS_SUCCESS) return status;
  // A failed attach leaves nothing behind: a mark it made would keep the
  // device in use for every later program until the driver is reloaded.
  if (details->InUse == 1) _HwxMarkAdapterInUse(adapter, location, FALSE);
  FreeKernelContext(details);
  return status;
}

HWX_STATUS InitializeAdapterInDriverlessMode(HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                                             HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags) {
  HWX_STATUS status = _HwxConnectToBaseDriver(adapter);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecInitializeAdapterInDriverlessMode: Cannot connect to base driver\n");
    if ((initFlags & kBaseDriverRequiredFlags) != 0) return status;
  }
  status = _HwxOsPciDeviceEnableSysfs(location);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecInitializeAdapterInDriverlessMode: Cannot enable SysFs\n");
    return status;
  }
  status = _HwxFillDeviceStructure(&location, device);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecInitializeAdapterInDriverlessMode: Cannot fill device structure\n");
    return status;
  }
  adapter->DriverMode = adapter->BaseDriverFileDescriptor > 0 ? HWX_DRIVER_MODE_BASE_DRIVER
                                                              : HWX_DRIVER_MODE_NO_DRIVER;
  return HWX_STATUS_SUCCESS;
}

void FreeDetails(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxFreeMemory(adapter->OsDeviceDetails, __FILE__, __LINE__);
  adapter->OsDeviceDetails = nullptr;
}

// The kernel-driver side of a release: the device's resources, the in-use
// mark and the kernel context.
HWX_STATUS ReleaseAdapterInJxMode(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_OS_DEVICE_DETAILS* details = adapter->OsDeviceDetails;
  const HWX_DEVICE_LOCATION location = adapter->DeviceLocation;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (location.Vf.IsVirtualDevice == 0) {
    status = _HwxReleaseDeviceResourceIoctl(details, location);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(
          HWX_DEBUG_MASK_OS,
          "_HwxOsSpecReleaseAdapterInJxMode: Cannot release memory regions, Status = %#x\n",
          status);
  }
  if (details->InUse == 1 && !_HwxMarkAdapterInUse(adapter, location, FALSE))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecReleaseAdapterInJxMode: Cannot mark device as not used\n");
  FreeKernelContext(details);
  return status;
}

}  // namespace

HWX_STATUS _HwxInitializeAdapterOs(HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                                   HWX_ADAPTER_STRUCTURE* adapter, UINT32 initFlags) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY,
                      "ENTER _HwxInitializeAdapterOs: DeviceLocation: %d/%d/%d, DeviceInfo: %p, "
                      "HwxAdapter: %p, InitFlags: %#x\n",
                      location.Pci.Bus, location.Pci.Device, location.Pci.Function,
                      static_cast<void*>(device), static_cast<void*>(adapter), initFlags);
  if (!_HwxIsAdapterStructureValid(adapter, __FILE__, __LINE__) || device == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxInitializeAdapterOs: DeviceInfo = %p , HwxAdapter = %p\n",
                        static_cast<void*>(device), static_cast<void*>(adapter));
    return HWX_STATUS_INVALID_PARAMETER;
  }
  constexpr UINT32 kAttachErrorMask = HWX_DEBUG_MASK_OS | HWX_DEBUG_MASK_ADAPTER_ATTACH;
  auto* details = static_cast<HWX_OS_DEVICE_DETAILS*>(
      _HwxAllocateMemory(sizeof(HWX_OS_DEVICE_DETAILS), __FILE__, __LINE__));
  if (details == nullptr) {
    HwxMaskedDebugPrint(kAttachErrorMask, "ERROR: Memory allocation for DeviceContext failed.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  adapter->OsDeviceDetails = details;

  HWX_STATUS status = _HwxOsSpecFindBaseDriverName(&location, details->BaseDriverName,
                                                   sizeof details->BaseDriverName);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAttachErrorMask,
                        "_HwxInitializeAdapterOs: Base driver name not found, error: %s\n",
                        HwxGetStatusCodeDescription(status));
  status = _HwxOsSpecFindInterfaceName(&location, details->BaseDriverName, details->InterfaceName);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kAttachErrorMask,
                        "_HwxInitializeAdapterOs: Interface name not found, error: %s\n",
                        HwxGetStatusCodeDescription(status));

  status = _HwxIsDriverlessModeOs()
               ? InitializeAdapterInDriverlessMode(location, device, adapter, initFlags)
               : InitializeAdapterWithJxDriver(location, device, adapter, initFlags);
  if (status != HWX_STATUS_SUCCESS) FreeDetails(adapter);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "EXIT _HwxInitializeAdapterOs with status %#x\n",
                      status);
  return status;
}

HWX_STATUS _HwxPostInitializeAdapterOs(HWX_ADAPTER_STRUCTURE* adapter) {
  if (_HwxIsDriverlessModeOs()) return HWX_STATUS_SUCCESS;
  UINT32 dword = 0;
  HwxReadPciConfig32(adapter->DeviceLocation, kInterruptLineDword, &dword);
  HWX_KERNEL_CONTEXT context{};
  context.RegisterSet = reinterpret_cast<UINT64>(adapter->RegisterSet);
  context.Irq = dword & kInterruptLineMask;
  context.MacType = static_cast<UINT32>(adapter->HwxMacType);
  if (HwxUtoKMemcpy(adapter->OsDeviceDetails->KernelContext, &context, sizeof context) == nullptr)
    return HWX_STATUS_NOT_IMPLEMENTED;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxReleaseAdapterOs(HWX_ADAPTER_STRUCTURE* adapter) {
  if (adapter == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxReleaseAdapterOs: ERROR - HwxAdapter is NULL\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  if (adapter->OsDeviceDetails == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxReleaseAdapterOs: ERROR - DeviceContext is NULL\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (adapter->DriverMode == HWX_DRIVER_MODE_JX_DRIVER)
    status = ReleaseAdapterInJxMode(adapter);
  else if (adapter->BaseDriverFileDescriptor > 0)
    status = _HwxDisconnectFromBaseDriver(adapter);
  FreeDetails(adapter);
  return status;
}

BOOLEAN _HwxHasInterruptOccurredOs(HWX_ADAPTER_STRUCTURE* adapter) {
  if (adapter == nullptr || adapter->OsDeviceDetails == nullptr) return FALSE;
  HWX_KERNEL_CONTEXT context{};
  if (HwxKtoUMemcpyIoctl(&context, adapter->OsDeviceDetails->KernelContext, sizeof context) ==
      nullptr)
    return FALSE;
  return context.InterruptOccurred;
}
