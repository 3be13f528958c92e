// Coexistence with the OS network driver that owns a device: its name and
// interface, the socket to it, binding through sysfs, interface flags,
// versions and the NVM channel through the ethtool EEPROM requests.
#include "linux/library/linuxbasedriver_i.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxpoll_i.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxdevicedetails_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"

// The states of the channel's two directions: TRUE from an accepted start until the stop. They
// belong to the process, not to one adapter. SendNvmRequest changes them through
// _HwxOsIoctlAccessTypeTranslation, and having one for each direction lets a read go on in the
// middle of a write sequence.
BOOLEAN Global_BaseDriverReadStarted = FALSE;
BOOLEAN Global_BaseDriverWriteStarted = FALSE;

// The records of the ethtool requests, as the library reads them.
static_assert(offsetof(ethtool_drvinfo, version) == 36);
// cmd takes 4 bytes and the driver name 32, which puts version at 36; version and the firmware
// version take 32 each, which puts bus_info at 100.
static_assert(offsetof(ethtool_drvinfo, bus_info) == 100);
// Four 32-bit fields with the data right behind them. SendNvmRequest depends on this when it
// allocates sizeof(ethtool_eeprom) + length bytes for one record.
static_assert(sizeof(ethtool_eeprom) == 16);

namespace {

constexpr const CHAR* kDriversDirectory = "/sys/bus/pci/drivers";
constexpr const CHAR* kNetClassDirectory = "/sys/class/net";
constexpr const CHAR* kModulesDirectory = "/sys/module";

constexpr UINT32 kGuessedInterfaces = 128;  // eth0 to eth127
// Twenty checks at intervals of 500 ms give a change of binding roughly ten seconds to show in
// sysfs.
constexpr UINT32 kBindingChecks = 20;
constexpr UINT32 kBindingCheckIntervalMs = 500;
// At most this many characters of a version are taken.
constexpr size_t kVersionLength = 30;

// Transaction flags of the magic word, above the module byte.
constexpr UINT32 kFlagsStart = 0x100;
constexpr UINT32 kMagicDeviceShift = 16;

// ---------------------------------------------------------------------------
// Helpers.

hwx::HwxHost& Host() { return hwx::HwxGetHost(); }

bool IsEmpty(const CHAR* text) { return text == nullptr || text[0] == '\0'; }

// A name taken from the file system that may form one component of a path:
// no "/" and no "..".
bool IsPlainName(const CHAR* name) {
  // Such names are joined into sysfs paths, where a "/" or ".." could lead the path out of the
  // intended folder. The pair of dots is refused anywhere, so "a..b" is not a plain name either.
  return !IsEmpty(name) && strchr(name, '/') == nullptr && strstr(name, "..") == nullptr;
}

// The segment has to match as well, since two PCI segments can hold the same bus, device and
// function numbers.
bool SameFunction(const HWX_DEVICE_LOCATION& a, const HWX_DEVICE_LOCATION& b) {
  return a.Pci.Segment == b.Pci.Segment && a.Pci.Bus == b.Pci.Bus && a.Pci.Device == b.Pci.Device &&
         a.Pci.Function == b.Pci.Function;
}

// Copies text with its terminator into a buffer of size characters, cut and
// terminated when it does not fit: 0, or HWX_STATUS_NOT_ENOUGH_SPACE when it was cut.
HWX_STATUS CopyText(CHAR* buffer, UINT32 size, const CHAR* text) {
  // A text fits when its terminator does too: 7 characters need a size of 8, and with a size of 7
  // the text is cut. text must not be NULL.
  const size_t length = strlen(text);
  if (length < size) {
    memcpy(buffer, text, length + 1);
    return HWX_STATUS_SUCCESS;
  }
  HwxStringCopySafe(buffer, size, text, length);
  return HWX_STATUS_NOT_ENOUGH_SPACE;
}

// The entries of a directory without "." names: false when it cannot be
// listed.
bool ListEntries(const std::string& path, std::vector<hwx::HostDirEntry>* entries) {
  if (Host().ListDirectory(path.c_str(), entries) != 0) return false;
  std::erase_if(*entries, [](const hwx::HostDirEntry& entry) { return entry.name[0] == '.'; });
  return true;
}

// A directory that cannot be listed counts as one without the name, so a driver folder that
// disappears during a search is simply passed over.
bool Lists(const std::string& directory, const std::string& name) {
  std::vector<hwx::HostDirEntry> entries;
  if (!ListEntries(directory, &entries)) return false;
  for (const hwx::HostDirEntry& entry : entries)
    if (entry.name == name) return true;
  return false;
}

// A datagram socket for requests to the OS network drivers, open for the
// life of the object.
class DriverSocket {
 public:
  DriverSocket() : fd_(Host().Socket(AF_INET, SOCK_DGRAM, 0)), error_(errno) {}
  ~DriverSocket() {
    if (fd_ >= 0) Host().Close(fd_);
  }
  DriverSocket(const DriverSocket&) = delete;
  DriverSocket& operator=(const DriverSocket&) = delete;

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // errno of the failed socket call.
  int error() const { return error_; }

 private:
  // Must stay declared before error_: members are initialised in this order, so the socket call
  // runs first and error_ then picks up its errno. In the other order error_ would hold an older
  // value. error_ has a meaning only when open() is false.
  int fd_;
  int error_;
};

// The interface request for name, carrying data.
ifreq InterfaceRequest(const CHAR* interface, void* data) {
  // The record starts zeroed, and snprintf cuts a long name so that it ends with a terminator
  // inside ifr_name. ifr_data and ifr_flags share one union, so a request carries either a pointer
  // or flags; WriteInterfaceFlags therefore passes NULL and sets the flags afterwards.
  ifreq request{};
  snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interface);
  request.ifr_data = static_cast<char*>(data);
  return request;
}

// One ethtool request: true, or false with errno the request's.
bool Ethtool(int socket, const CHAR* interface, void* command) {
  ifreq request = InterfaceRequest(interface, command);
  return Host().Ioctl(socket, SIOCETHTOOL, &request) == 0;
}

// The kernel reads cmd to learn which ethtool request this is and writes its answer into the same
// record, so info must stay valid until the call returns. On failure errno is that of the request.
bool ReadDriverInfo(int socket, const CHAR* interface, ethtool_drvinfo* info) {
  *info = {};
  info->cmd = ETHTOOL_GDRVINFO;
  return Ethtool(socket, interface, info);
}

// The interface's flags: true, or false with errno the request's.
bool ReadInterfaceFlags(int socket, const CHAR* interface, short* flags) {
  ifreq request = InterfaceRequest(interface, nullptr);
  if (Host().Ioctl(socket, SIOCGIFFLAGS, &request) != 0) return false;
  *flags = request.ifr_flags;
  return true;
}

bool WriteInterfaceFlags(int socket, const CHAR* interface, short flags) {
  ifreq request = InterfaceRequest(interface, nullptr);
  request.ifr_flags = flags;
  return Host().Ioctl(socket, SIOCSIFFLAGS, &request) == 0;
}

// TRUE when the interface exists and is up.
bool InterfaceIsUp(const CHAR* interface) {
  // A socket that cannot be opened, an interface that does not exist and one that is down all give
  // the same FALSE. _HwxIsBaseDriverStopped negates this result and so answers TRUE in each of
  // these cases.
  const DriverSocket socket;
  short flags = 0;
  return socket.open() && ReadInterfaceFlags(socket.fd(), interface, &flags) &&
         (flags & IFF_UP) != 0;
}

const HWX_OS_DEVICE_DETAILS* DetailsOf(const HWX_ADAPTER_STRUCTURE* adapter) {
  return adapter->OsDeviceDetails;
}

// The adapter's interface name, "" when it has none.
const CHAR* InterfaceOf(const HWX_ADAPTER_STRUCTURE* adapter) {
  // An adapter that is not attached has no OS details, so the pointer is tested before the name is
  // taken from it.
  return adapter->OsDeviceDetails != nullptr ? adapter->OsDeviceDetails->InterfaceName : "";
}

// ---------------------------------------------------------------------------
// Transactions of the NVM channel.

// What an access type does in one state of a direction.
struct TransactionStep {
  // When this is false the translation fails before it reads the other two fields, so neither the
  // caller's flags nor the direction's state changes.
  bool accepted;
  UINT32 flags;
  bool startedAfter;
};

// What an access type does in each state of a direction.
struct TransactionRule {
  // An example of a sequence: START from idle sends 0x100, a CONTINUE then sends 0x000, and STOP
  // sends 0x200 and returns the direction to idle. A STOP from idle sends 0x300, the same as a
  // SINGLE, because it begins and ends the transaction at once. SINGLE and ERASE_MODULE are
  // refused in the started state.
  TransactionStep idle;
  TransactionStep started;
};

constexpr TransactionStep kRefused = {false, 0, false};

// Rows in the order of HWX_IOCTL_ACCESS_TYPE.
constexpr std::array<TransactionRule, HWX_IOCTL_INVALID_TRANSACTION> kTransactionRules = {{
    /* START */ {{true, 0x100, true}, {true, 0x000, true}},
    /* CONTINUE */ {{true, 0x100, true}, {true, 0x000, true}},
    /* STOP */ {{true, 0x300, false}, {true, 0x200, false}},
    /* SINGLE */ {{true, 0x300, false}, kRefused},
    /* UPDATE_CHECKSUM */ {{true, 0xA00, false}, {true, 0xA00, false}},
    /* ERASE_MODULE */ {{true, 0x400, false}, kRefused},
    /* EXECUTE_COMMAND */ {{true, 0xF00, false}, {true, 0xF00, true}},
}};

struct ErrnoStatus {
  int error;
  HWX_STATUS status;
};

constexpr std::array<ErrnoStatus, 9> kErrnoStatuses = {{
    {EPERM, HWX_STATUS_FLASH_REGION_PROTECTED},
    {EACCES, HWX_STATUS_FLASH_REGION_PROTECTED},
    {ESRCH, HWX_STATUS_NOT_IMPLEMENTED},
    {EBADF, HWX_STATUS_INVALID_DRIVER_HANDLE},
    {ENOTTY, HWX_STATUS_INVALID_DRIVER_HANDLE},
    {EAGAIN, HWX_STATUS_FLASH_BUSY},
    {EBUSY, HWX_STATUS_FLASH_BUSY},
    {ENOMEM, HWX_STATUS_NOT_ENOUGH_SPACE},
    {EINVAL, HWX_STATUS_INVALID_PARAMETER},
}};

// One direction of the channel.
struct Direction {
  // Points to the direction's global flag, so that SendNvmRequest can serve reads and writes with
  // the same code and still keep their states apart.
  BOOLEAN* started;
  UINT32 command;      // ETHTOOL_GEEPROM or ETHTOOL_SEEPROM
  HWX_STATUS failure;  // the status of a failed request that errno does not name
  void (*logFailure)(int error, UINT8 module, UINT32 offset, UINT32 length);
};

void LogReadFailure(int error, UINT8 module, UINT32 offset, UINT32 length) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                      "Error %d: Can not read from NVM via Base Driver, module %d, offset 0x%X, "
                      "data length %d.\n",
                      error, module, offset, length);
}

// Takes the same arguments as LogReadFailure so that both fit Direction::logFailure, although the
// message names just the error.
void LogWriteFailure(int error, UINT8, UINT32, UINT32) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                      "Error %d: Can not write to NVM via Base Driver.\n", error);
}

const Direction kReadDirection = {&Global_BaseDriverReadStarted, ETHTOOL_GEEPROM,
                                  HWX_STATUS_FLASH_READ_FAILED, LogReadFailure};
const Direction kWriteDirection = {&Global_BaseDriverWriteStarted, ETHTOOL_SEEPROM,
                                   HWX_STATUS_FLASH_WRITE_FAILED, LogWriteFailure};

// Frees the request record at the end of the scope.
struct RecordGuard {
  ethtool_eeprom* record;
  // Runs on each way out of SendNvmRequest after the allocation, so none of its returns has to
  // free the record itself.
  ~RecordGuard() { _HwxFreeMemory(record, __FILE__, __LINE__); }
};

// Sends one EEPROM request of the direction on the adapter's socket. The
// record is allocated and filled here; data (length bytes, or none when NULL)
// goes in for a write, and a read's answer comes out into readBuffer (when
// not NULL). Messages of the channel use the OS-driver NVM mask.
HWX_STATUS SendNvmRequest(HWX_ADAPTER_HANDLE handle, const Direction& direction,
                          HWX_IOCTL_ACCESS_TYPE accessType, UINT8 module, UINT32 offset,
                          const void* data, UINT32 length, void* readBuffer) {
  // The handle is checked before it is turned into a structure pointer, because the lines below
  // read the adapter through that pointer.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  if (adapter->BaseDriverFileDescriptor < 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: Invalid driver file descriptor.\n");
    return HWX_STATUS_INVALID_DRIVER_HANDLE;
  }
  // Header and data share one block: a read of 2 bytes allocates 16 + 2 = 18. The guard takes the
  // record straight from the allocation, so no return can come between the two.
  RecordGuard guard{static_cast<ethtool_eeprom*>(
      _HwxAllocateMemory(sizeof(ethtool_eeprom) + length, __FILE__, __LINE__))};
  ethtool_eeprom* record = guard.record;
  if (record == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                        "Error: Can not allocate memory for IOCTL call structure.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  UINT32 flags = 0;
  // This step already moves the direction's state, so it comes after the checks of the handle, the
  // socket and the memory: when one of those fails, the transaction is still where it was. A
  // refused access type changes nothing either.
  if (!_HwxOsIoctlAccessTypeTranslation(accessType, direction.started, &flags)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                        "Error: Wrong IOCTL transaction type for current state.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  record->cmd = direction.command;
  // The device ID sits from bit 16 up, the transaction flags in bits 8 to 11 and the module in the
  // low byte. Device 0x1234 with flags 0x300 and module 5 gives 0x12340305.
  record->magic = UINT32{adapter->VendorInfo.Device} << kMagicDeviceShift | flags | module;
  record->offset = offset;
  record->len = length;
  // An erase sends a length but no data, so nothing is copied for it. When data is NULL, as for
  // every read, the data bytes go out as _HwxAllocateMemory left them.
  if (data != nullptr && accessType != HWX_IOCTL_ERASE_MODULE) memcpy(record->data, data, length);

  if (!Ethtool(adapter->BaseDriverFileDescriptor, InterfaceOf(adapter), record)) {
    // errno is saved at once, since the message below may change it. The saved value goes to the
    // log and to the translation into a status.
    const int error = errno;
    direction.logFailure(error, module, offset, length);
    // A transaction that did not start leaves the direction idle.
    if (flags == kFlagsStart) *direction.started = FALSE;
    return _HwxOsSpecIoctlResultToHwxErrorCode(error, direction.failure);
  }
  // Reached only after a successful request, so a failed read leaves the caller's buffer
  // untouched. The buffer must have room for length bytes.
  if (readBuffer != nullptr) memcpy(readBuffer, record->data, length);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// The NVM channel.

BOOLEAN _HwxOsIoctlAccessTypeTranslation(HWX_IOCTL_ACCESS_TYPE accessType, BOOLEAN* started,
                                         UINT32* flags) {
  // The table has HWX_IOCTL_INVALID_TRANSACTION rows, so that value and those above it are refused
  // here, before they could index past the end.
  if (accessType >= kTransactionRules.size()) return FALSE;
  const TransactionRule& rule = kTransactionRules[accessType];
  // The step depends on the state before the call. Flags and state are written below only after
  // the step is accepted, and the new state applies before any request is sent, which is why
  // SendNvmRequest takes a failed start back.
  const TransactionStep& step = *started ? rule.started : rule.idle;
  if (!step.accepted) return FALSE;
  *flags = step.flags;
  *started = step.startedAfter;
  return TRUE;
}

HWX_STATUS _HwxOsSpecIoctlResultToHwxErrorCode(int error, HWX_STATUS defaultStatus) {
  // EFAULT yields the caller's default, which is HWX_STATUS_FLASH_READ_FAILED for a read and
  // HWX_STATUS_FLASH_WRITE_FAILED for a write. An errno without a row, such as EIO, ends as
  // HWX_STATUS_IO_DRIVER_CALL_FAILED.
  if (error == EFAULT) return defaultStatus;
  for (const ErrnoStatus& row : kErrnoStatuses)
    if (row.error == error) return row.status;
  return HWX_STATUS_IO_DRIVER_CALL_FAILED;
}

HWX_STATUS _HwxBaseDriverReadFlashEx(HWX_ADAPTER_HANDLE handle, HWX_IOCTL_ACCESS_TYPE accessType,
                                     UINT8 module, UINT32 offset, void* buffer, UINT32 length) {
  return SendNvmRequest(handle, kReadDirection, accessType, module, offset, nullptr, length,
                        buffer);
}

HWX_STATUS _HwxBaseDriverReadFlash(HWX_ADAPTER_HANDLE handle, UINT8 module, UINT32 offset,
                                   void* buffer, UINT32 length) {
  // A single transaction needs an idle direction: while a read sequence is started this returns
  // HWX_STATUS_INVALID_PARAMETER, and the sequence has to be stopped first or continued through
  // _HwxBaseDriverReadFlashEx.
  return _HwxBaseDriverReadFlashEx(handle, HWX_IOCTL_SINGLE_TRANSACTION, module, offset, buffer,
                                   length);
}

HWX_STATUS _HwxBaseDriverReadEeprom16(HWX_ADAPTER_HANDLE handle, UINT32 wordIndex, UINT16* word) {
  // The caller counts in 16-bit words and the channel in bytes, so word 5 is read from offset 10,
  // with module 0 and a length of 2.
  return _HwxBaseDriverReadFlash(handle, 0, 2 * wordIndex, word, sizeof *word);
}

HWX_STATUS _HwxBaseDriverReceiveWriteback(HWX_ADAPTER_HANDLE handle, void* buffer, UINT32 length) {
  // The read-side counterpart of _HwxBaseDriverSendCommand, with the same access type, module and
  // offset. EXECUTE_COMMAND is accepted in both states and keeps the state it finds, so it does
  // not disturb a started read sequence.
  return _HwxBaseDriverReadFlashEx(handle, HWX_IOCTL_EXECUTE_COMMAND, 0, 0, buffer, length);
}

HWX_STATUS _HwxBaseDriverWriteFlash(HWX_ADAPTER_HANDLE handle, HWX_IOCTL_ACCESS_TYPE accessType,
                                    UINT8 module, UINT32 offset, const void* data, UINT32 length) {
  return SendNvmRequest(handle, kWriteDirection, accessType, module, offset, data, length, nullptr);
}

HWX_STATUS _HwxBaseDriverWriteEeprom16(HWX_ADAPTER_HANDLE handle, HWX_IOCTL_ACCESS_TYPE accessType,
                                       UINT32 wordIndex, const UINT16* word) {
  // Without a word the request has a length of 1 and SendNvmRequest copies nothing into it, which
  // lets an access type that needs no data be sent. With a word the length is 2.
  const UINT32 length = word != nullptr ? sizeof *word : 1;
  return _HwxBaseDriverWriteFlash(handle, accessType, 0, 2 * wordIndex, word, length);
}

HWX_STATUS _HwxBaseDriverEraseFlashModule(HWX_ADAPTER_HANDLE handle, UINT8 module, UINT16 size) {
  // size travels as the record's length although no data goes with it. The erase is accepted only
  // while the write direction is idle, and it leaves it idle.
  return _HwxBaseDriverWriteFlash(handle, HWX_IOCTL_ERASE_MODULE, module, 0, nullptr, size);
}

HWX_STATUS _HwxBaseDriverSendCommand(HWX_ADAPTER_HANDLE handle, const void* command, UINT32 size) {
  return _HwxBaseDriverWriteFlash(handle, HWX_IOCTL_EXECUTE_COMMAND, 0, 0, command, size);
}

// ---------------------------------------------------------------------------
// Driver and interface of a device.

HWX_STATUS _HwxOsSpecFindBaseDriverName(const HWX_DEVICE_LOCATION* location, CHAR* name,
                                        UINT32 size) {
  if (name == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecFindBaseDriverName: Destination buffer is NULL!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (size == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxOsSpecFindBaseDriverName: Buffer size is 0!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  std::vector<hwx::HostDirEntry> drivers;
  if (!ListEntries(kDriversDirectory, &drivers)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecFindBaseDriverName: Cannot open %s directory!\n",
                        kDriversDirectory);
    return HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE;
  }
  // A driver's sysfs folder holds an entry for each device bound to it, so the search goes through
  // the driver folders until one lists this device's name. A device without a bound driver falls
  // through to HWX_STATUS_UNKNOWN_BASE_DRIVER.
  const std::string device = _HwxOsSpecSysfsDeviceName(*location);
  for (const hwx::HostDirEntry& driver : drivers) {
    // Only entries known to be regular files are passed over. An entry of unknown type is still
    // tried, because the file system may not report types.
    if (driver.type == hwx::HostEntryType::Regular) continue;
    if (Lists(std::string(kDriversDirectory) + "/" + driver.name, device))
      return CopyText(name, size, driver.name.c_str());
  }
  return HWX_STATUS_UNKNOWN_BASE_DRIVER;
}

BOOLEAN _HwxIsBaseDriverAvailable(const HWX_DEVICE_LOCATION* location) {
  if (location == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxIsBaseDriverAvailable: PciDevice is NULL\n");
    return FALSE;
  }
  CHAR name[HWX_BASE_DRIVER_NAME_SIZE] = "";
  // The status is the whole answer and the name is dropped. Any status other than success gives
  // FALSE, which includes a name that had to be cut.
  const HWX_STATUS status = _HwxOsSpecFindBaseDriverName(location, name, sizeof name);
  if (status == HWX_STATUS_SUCCESS) return TRUE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                      "_HwxIsBaseDriverAvailable: Cannot find base driver name - %s\n",
                      HwxGetStatusCodeDescription(status));
  return FALSE;
}

namespace {

// The device whose driver owns interface, asked on socket: one socket serves
// every name a search tries.
HWX_STATUS LocationOfInterface(const DriverSocket& socket, const CHAR* interface,
                               HWX_DEVICE_LOCATION* location) {
  // Tested here rather than in the searches: with a socket that did not open, a search still goes
  // through its names and gets this status for each of them.
  if (!socket.open()) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecGetDeviceLocationFromInterfaceName: Cannot open socket, errno %d\n",
        socket.error());
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  ethtool_drvinfo info;
  if (!ReadDriverInfo(socket.fd(), interface, &info)) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecGetDeviceLocationFromInterfaceName: base driver ioctl error - errno %d\n",
        errno);
    return HWX_STATUS_INVALID_PCI_SLOT;
  }
  // The last byte is forced to be a terminator, so that sscanf and the message below cannot read
  // past the field.
  info.bus_info[sizeof info.bus_info - 1] = '\0';
  unsigned segment = 0, bus = 0, device = 0, function = 0;
  // The four numbers are hexadecimal: "0000:3b:00.1" gives segment 0, bus 0x3b (59), device 0 and
  // function 1. Bus information in another form yields fewer than four numbers and is refused. The
  // location is filled in only after all four are read.
  if (sscanf(info.bus_info, "%x:%x:%x.%x", &segment, &bus, &device, &function) != 4) {
    // No system call failed: there is no errno to report.
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecGetDeviceLocationFromInterfaceName: parsing BusInfo error - errno %d\n", 0);
    return HWX_STATUS_INVALID_PCI_SLOT;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                      "_HwxOsSpecGetDeviceLocationFromInterfaceName: bus info string: '%s'\n",
                      info.bus_info);
  location->Pci.Bus = bus;
  location->Pci.Device = device;
  location->Pci.Function = function;
  location->Pci.Segment = segment;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// location must not be NULL; it is written on success alone, so after a failure it still holds
// what the caller put there.
HWX_STATUS _HwxOsSpecGetDeviceLocationFromInterfaceName(const CHAR* interface,
                                                        HWX_DEVICE_LOCATION* location) {
  if (IsEmpty(interface)) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecGetDeviceLocationFromInterfaceName: Interface name is NULL or empty!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const DriverSocket socket;
  return LocationOfInterface(socket, interface, location);
}

namespace {

constexpr const CHAR* kFoundInterface =
    "_HwxOsSpecFindInterfaceNameFromSysFs: Found interface name '%s' in the path '%s'\n";
constexpr const CHAR* kInterfaceNotFound =
    "_HwxOsSpecFindInterfaceNameFromSysFs: Didn't found interface name in the path '%s'\n";

// The driver's "net" folder of the device: its first entry that is not a
// regular file names the interface.
bool FindInterfaceOfDriver(const HWX_DEVICE_LOCATION& location, const CHAR* driverName,
                           CHAR* name) {
  const std::string path = std::string(kDriversDirectory) + "/" + driverName + "/" +
                           _HwxOsSpecSysfsDeviceName(location) + "/net";
  std::vector<hwx::HostDirEntry> entries;
  if (!ListEntries(path, &entries)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecFindInterfaceNameFromSysFs: Cannot open interface path: '%s'\n",
                        path.c_str());
    return false;
  }
  // A device may have several interfaces, one for each port for example. The first in directory
  // order is taken, and that order is not sorted.
  for (const hwx::HostDirEntry& entry : entries) {
    if (entry.type == hwx::HostEntryType::Regular) continue;
    // name must have room for HWX_INTERFACE_NAME_SIZE characters, as in the other functions here
    // that fill in an interface name.
    CopyText(name, HWX_INTERFACE_NAME_SIZE, entry.name.c_str());
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, kFoundInterface, name, path.c_str());
    return true;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, kInterfaceNotFound, path.c_str());
  return false;
}

// The interface whose driver reports the device's bus information.
bool FindInterfaceOfNetClass(const HWX_DEVICE_LOCATION& location, CHAR* name) {
  std::vector<hwx::HostDirEntry> interfaces;
  if (!ListEntries(kNetClassDirectory, &interfaces)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Cannot open net class path: '%s'\n",
                        kNetClassDirectory);
    return false;
  }
  const DriverSocket socket;
  for (const hwx::HostDirEntry& interface : interfaces) {
    HWX_DEVICE_LOCATION reported{};
    const HWX_STATUS status = LocationOfInterface(socket, interface.name.c_str(), &reported);
    // An interface without a PCI device behind it, such as the loopback interface, fails here.
    // That is no reason to stop, so it is logged and the next one is asked.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                          "_HwxOsSpecFindInterfaceNameFromSysFs: Cannot get device location for "
                          "interface '%s' in path '%s' - error '0x%x'\n",
                          interface.name.c_str(), kNetClassDirectory, status);
      continue;
    }
    if (!SameFunction(reported, location)) continue;
    CopyText(name, HWX_INTERFACE_NAME_SIZE, interface.name.c_str());
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, kFoundInterface, name, kNetClassDirectory);
    return true;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, kInterfaceNotFound, kNetClassDirectory);
  return false;
}

}  // namespace

HWX_STATUS _HwxOsSpecFindInterfaceNameFromSysFs(const HWX_DEVICE_LOCATION* location,
                                                const CHAR* driverName, CHAR* name) {
  if (name == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecFindInterfaceNameFromSysFs: InterfaceName is NULL!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Without a driver (or with a name that is not a plain name) only the
  // interfaces can tell.
  if (IsPlainName(driverName) && FindInterfaceOfDriver(*location, driverName, name))
    return HWX_STATUS_SUCCESS;
  // Reached without a usable driver name and also when the driver's folder shows no interface.
  // This way costs one request for each interface asked, whereas the driver's folder is answered
  // by a single directory listing.
  if (FindInterfaceOfNetClass(*location, name)) return HWX_STATUS_SUCCESS;
  // On failure the name is emptied, so the caller cannot mistake the buffer's earlier content for
  // an answer.
  name[0] = '\0';
  return HWX_STATUS_INTERFACE_NAME_NOT_FOUND;
}

// Needs no directory listing: it asks for eth0, eth1 and so on up to eth127 and takes the first
// whose driver reports this location. An interface with another kind of name cannot be found this
// way.
HWX_STATUS _HwxOsSpecGuessInterfaceName(const HWX_DEVICE_LOCATION* location, CHAR* name) {
  if (name == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecGuessInterfaceName: InterfaceName is NULL or empty\n");
    return HWX_STATUS_STATUS_NOT_SET;
  }
  const DriverSocket socket;
  for (UINT32 number = 0; number < kGuessedInterfaces; ++number) {
    CHAR candidate[HWX_INTERFACE_NAME_SIZE];
    snprintf(candidate, sizeof candidate, "eth%u", number);
    HWX_DEVICE_LOCATION reported{};
    // A number with no interface behind it is skipped, not taken as the end, since the numbers may
    // have gaps.
    if (LocationOfInterface(socket, candidate, &reported) != HWX_STATUS_SUCCESS ||
        !SameFunction(reported, *location))
      continue;
    CopyText(name, HWX_INTERFACE_NAME_SIZE, candidate);
    return HWX_STATUS_SUCCESS;
  }
  name[0] = '\0';
  return HWX_STATUS_UNKNOWN_BASE_DRIVER;
}

HWX_STATUS _HwxOsSpecFindInterfaceName(const HWX_DEVICE_LOCATION* location, const CHAR* driverName,
                                       CHAR* name) {
  if (name == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxOsSpecFindInterfaceName: InterfaceName is NULL!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_STATUS status = _HwxOsSpecFindInterfaceNameFromSysFs(location, driverName, name);
  if (status == HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                      "_HwxOsSpecFindInterfaceName: Cannot find interface name via sysfs - %s\n",
                      HwxGetStatusCodeDescription(status));
  // From here the guess decides the status: when both ways fail, the caller sees
  // HWX_STATUS_UNKNOWN_BASE_DRIVER and the sysfs status appears only in the log.
  status = _HwxOsSpecGuessInterfaceName(location, name);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecFindInterfaceName: Cannot guess interface name - %s\n",
                        HwxGetStatusCodeDescription(status));
  return status;
}

HWX_STATUS HwxGetDeviceConnectionName(const HWX_DEVICE_LOCATION* location, CHAR* name,
                                      UINT32* size) {
  if (location == nullptr || size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  CHAR driver[HWX_BASE_DRIVER_NAME_SIZE] = "";
  HWX_STATUS status = _HwxOsSpecFindBaseDriverName(location, driver, sizeof driver);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxGetDeviceConnectionName: Cannot read base driver name - %s\n",
                        HwxGetStatusCodeDescription(status));
    return status;
  }
  CHAR interface[HWX_INTERFACE_NAME_SIZE] = "";
  status = _HwxOsSpecFindInterfaceName(location, driver, interface);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxGetDeviceConnectionName: Cannot read interface name - %s\n",
                        HwxGetStatusCodeDescription(status));
    return status;
  }
  // The count includes the terminator: "eth0" needs 5. With *size 3 the caller gets a cut name,
  // *size set to 5 and HWX_STATUS_NOT_ENOUGH_SPACE. A call with a NULL name and *size 0 therefore
  // asks for the size.
  const UINT32 needed = static_cast<UINT32>(strlen(interface)) + 1;
  if (needed > *size) {
    if (name != nullptr) CopyText(name, *size, interface);
    *size = needed;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  // A NULL name is an error only when *size claims enough room; otherwise the size question above
  // has already been answered. On success *size keeps the caller's value.
  if (name == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return CopyText(name, *size, interface);
}

// ---------------------------------------------------------------------------
// The adapter's socket.

HWX_STATUS _HwxConnectToBaseDriver(HWX_ADAPTER_STRUCTURE* adapter) {
  if (!_HwxIsAdapterStructureValid(adapter, __FILE__, __LINE__)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxConnectToBaseDriver: Connection to base driver failed - adapter "
                        "handle is not correct\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  const HWX_DEVICE_LOCATION& location = adapter->DeviceLocation;
  // A missing driver leads to a message but not to a failure: the socket is a general one, and it
  // is the interface name in each request that selects the device.
  if (!_HwxIsBaseDriverAvailable(&location))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxConnectToBaseDriver: WARNING - Base driver is not available for "
                        "%d/%d/%d.%d\n",
                        location.Pci.Bus, location.Pci.Device, location.Pci.Function,
                        location.Pci.Segment);
  hwx::HwxHost& host = Host();
  const int fd = host.Socket(AF_INET, SOCK_DGRAM, 0);
  // errno is taken before Close or a message can change it. For descriptor 0 the call did not
  // fail, so the error logged is 0.
  const int error = fd < 0 ? errno : 0;
  if (fd <= 0) {
    // Descriptor 0 is never kept as the socket; it was opened here, so it is
    // closed again.
    if (fd == 0) host.Close(fd);
    adapter->BaseDriverFileDescriptor = HWX_NO_DESCRIPTOR;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxConnectToBaseDriver: Connection to base driver failed, errno: %#x\n",
                        error);
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  // From here the adapter owns the socket: SendNvmRequest sends its requests on it, and
  // _HwxDisconnectFromBaseDriver closes it.
  adapter->BaseDriverFileDescriptor = fd;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDisconnectFromBaseDriver(HWX_ADAPTER_STRUCTURE* adapter) {
  if (!_HwxIsAdapterStructureValid(adapter, __FILE__, __LINE__)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxDisconnectFromBaseDriver: Disconnection to base driver failed - "
                        "adapter handle is not correct\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  if (adapter->BaseDriverFileDescriptor > 0 && Host().Close(adapter->BaseDriverFileDescriptor) != 0)
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxDisconnectFromBaseDriver: Disconnecting from base driver failed - errno: %#x\n",
        errno);
  // The descriptor is forgotten even when Close reports an error, so a second disconnect cannot
  // close a number that has since been given to another file. The result is success in both cases.
  adapter->BaseDriverFileDescriptor = HWX_NO_DESCRIPTOR;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Binding.

BOOLEAN _HwxIsBaseDriverBinded(const HWX_DEVICE_LOCATION* location, const CHAR* driverName) {
  if (driverName == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxIsBaseDriverBinded: BaseDriverName is NULL!\n");
    return FALSE;
  }
  if (!IsPlainName(driverName)) return FALSE;
  // For a driver "abc" this is /sys/module/abc/drivers/pci:abc/ followed by the device's sysfs
  // name. That entry exists while the driver is bound to the device. The same name stands for
  // module and PCI driver, so the two must agree for a binding to be seen.
  const std::string path = std::string(kModulesDirectory) + "/" + driverName +
                           "/drivers/pci:" + driverName + "/" +
                           _HwxOsSpecSysfsDeviceName(*location);
  // The entries themselves are not used; that the device's folder can be listed is the answer.
  std::vector<hwx::HostDirEntry> entries;
  return Host().ListDirectory(path.c_str(), &entries) == 0;
}

namespace {

// A change of the binding, with the messages of the function that makes it.
struct BindingChange {
  const CHAR* file;  // the driver's sysfs file that makes it
  bool bound;        // the binding it brings
  HWX_STATUS timeout;
  // The messages from here on, except emptyName, are format strings. notPlainName takes the driver
  // name, nothingToDo and timedOut take driver and device, and cannot takes driver, device and
  // errno. ChangeBinding passes exactly these, so a changed text must keep its conversions.
  const CHAR* emptyName;
  const CHAR* notPlainName;
  const CHAR* nothingToDo;
  const CHAR* cannot;
  const CHAR* timedOut;
};

constexpr BindingChange kBind = {
    "bind",
    true,
    HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED,
    "_HwxOsSpecBindBaseDriver: BaseDriverName is NULL or empty!\n",
    "_HwxOsSpecBindBaseDriver: BaseDriverName '%s' is not a plain name!\n",
    "_HwxOsSpecBindBaseDriver: Base driver '%s' is binded with '%s' - there is no need to bind "
    "it!\n",
    "_HwxOsSpecBindBaseDriver: Cannot bind base driver named '%s' for '%s' device - errno = %d\n",
    "_HwxOsSpecBindBaseDriver: Cannot bind base driver named '%s' for '%s' device - timeout\n",
};

constexpr BindingChange kUnbind = {
    "unbind",
    false,
    HWX_STATUS_BASE_DRIVER_CANNOT_BE_UNLOADED,
    "_HwxOsSpecUnbindBaseDriver: BaseDriverName is NULL or empty!\n",
    "_HwxOsSpecUnbindBaseDriver: BaseDriverName '%s' is not a plain name!\n",
    "_HwxOsSpecUnbindBaseDriver: Base driver '%s' is not binded with '%s' - there is no need to "
    "unbind it!\n",
    "_HwxOsSpecUnbindBaseDriver: Cannot unbind base driver named '%s' for '%s' device - errno = "
    "%d\n",
    "_HwxOsSpecUnbindBaseDriver: Cannot unbind base driver named '%s' for '%s' device - timeout\n",
};

// Writes the device's name to the driver's bind or unbind file, then checks
// the binding at once and after each wait.
HWX_STATUS ChangeBinding(const BindingChange& change, const HWX_DEVICE_LOCATION* location,
                         const CHAR* driverName) {
  if (IsEmpty(driverName)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s", change.emptyName);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (!IsPlainName(driverName)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, change.notPlainName, driverName);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const std::string device = _HwxOsSpecSysfsDeviceName(*location);
  // True when the binding is the one wanted: for kBind that is bound, for kUnbind not bound. It
  // asks sysfs anew on each call, so it serves both as the test before the write and as the
  // condition of the poll.
  const auto done = [&] {
    return (_HwxIsBaseDriverBinded(location, driverName) != 0) == change.bound;
  };
  if (done()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, change.nothingToDo, driverName, device.c_str());
    return HWX_STATUS_SUCCESS;
  }
  const std::string file = std::string(kDriversDirectory) + "/" + driverName + "/" + change.file;
  // A failed write is only logged, because the binding itself decides: if the wanted state comes
  // about by other means during the poll, the call still succeeds, and if not, the caller gets the
  // timeout status.
  if (!_HwxOsSpecWriteSysfsAttribute(file, device.c_str()))
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, change.cannot, driverName, device.c_str(), errno);
  if (_HwxPollFor({kBindingChecks, _HwxMilliseconds(kBindingCheckIntervalMs),
                   HwxPollOrder::kReadThenWait},
                  done))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, change.timedOut, driverName, device.c_str());
  return change.timeout;
}

}  // namespace

HWX_STATUS _HwxOsSpecBindBaseDriver(const HWX_DEVICE_LOCATION* location, const CHAR* driverName) {
  return ChangeBinding(kBind, location, driverName);
}

HWX_STATUS _HwxOsSpecUnbindBaseDriver(const HWX_DEVICE_LOCATION* location, const CHAR* driverName) {
  return ChangeBinding(kUnbind, location, driverName);
}

// ---------------------------------------------------------------------------
// Interface up and down.

namespace {

// A change of the interface's up flag, with the messages of the function
// that makes it.
struct FlagChange {
  const CHAR* function;
  bool up;
  HWX_STATUS failure;
};

constexpr FlagChange kUp = {"_HwxOsSpecUpBaseDriver", true,
                            HWX_STATUS_BASE_DRIVER_CANNOT_BE_LOADED};
constexpr FlagChange kDown = {"_HwxOsSpecDownBaseDriver", false,
                              HWX_STATUS_BASE_DRIVER_CANNOT_BE_UNLOADED};

constexpr UINT32 kFlagChangeMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_OS;

HWX_STATUS ChangeUpFlag(const FlagChange& change, const CHAR* interface) {
  if (interface == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // This text appears in the messages alone; the change is made by requests on the socket, and no
  // command is run.
  const std::string request =
      std::string("SIOCSIFFLAGS ") + interface + (change.up ? " up" : " down");
  const DriverSocket socket;
  short flags = 0;
  bool done = socket.open() && ReadInterfaceFlags(socket.fd(), interface, &flags);
  if (done) {
    // SIOCSIFFLAGS sets the whole group of flags, so the current ones are read first and only
    // IFF_UP (1) is changed: from 0x1003, down gives 0x1002 and up leaves 0x1003.
    flags = static_cast<short>(change.up ? flags | IFF_UP : flags & ~IFF_UP);
    done = WriteInterfaceFlags(socket.fd(), interface, flags);
  }
  if (done) return HWX_STATUS_SUCCESS;
  // errno still belongs to the request that failed, since nothing has run after it and the socket
  // is not closed until the function returns. If the socket never opened, no request was made and
  // the stored error is used.
  const int error = socket.open() ? errno : socket.error();
  // An interface that does not exist counts as success in both directions, so success from
  // _HwxOsSpecUpBaseDriver does not prove that the interface is there.
  if (error == ENODEV) {
    HwxMaskedDebugPrint(kFlagChangeMask,
                        "%s: up driver FAILED (Command %s), but errno is ENODEV - no such "
                        "device. Driver does not exist\n",
                        change.function, request.c_str());
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kFlagChangeMask,
                      "%s: Error while command execution (status returned: %#x,errno: %d), "
                      "command: %s\n",
                      change.function, change.failure, error, request.c_str());
  return change.failure;
}

}  // namespace

HWX_STATUS _HwxOsSpecUpBaseDriver(const CHAR* interface) { return ChangeUpFlag(kUp, interface); }

HWX_STATUS _HwxOsSpecDownBaseDriver(const CHAR* interface) {
  return ChangeUpFlag(kDown, interface);
}

HWX_STATUS _HwxOsSpecReloadBaseDriver(const CHAR* interface) {
  struct Step {
    HWX_STATUS (*run)(const CHAR* interface);
    const CHAR* failure;
  };
  constexpr Step kSteps[] = {
      {_HwxOsSpecUpBaseDriver, "_HwxOsSpecReloadBaseDriver: cannot up interface named '%s'\n"},
      {_HwxOsSpecDownBaseDriver, "_HwxOsSpecReloadBaseDriver: cannot down interface named '%s'\n"},
      {_HwxOsSpecUpBaseDriver,
       "_HwxOsSpecReloadBaseDriver: cannot up 2nd time interface named '%s'\n"},
  };
  // The first step that fails ends the sequence with its own status. When that is the last one,
  // the interface has already been taken down and is not brought up again here.
  for (const Step& step : kSteps) {
    const HWX_STATUS status = step.run(interface);
    if (status == HWX_STATUS_SUCCESS) continue;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, step.failure, interface);
    return status;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Stopping and starting the adapter's OS driver.

namespace {

// The adapter's OS details, or NULL (with the function's messages) when the
// adapter is not valid or not attached.
const HWX_OS_DEVICE_DETAILS* AttachedDetails(HWX_ADAPTER_STRUCTURE* adapter,
                                             const CHAR* invalidMessage,
                                             const CHAR* noDetailsMessage) {
  // invalidMessage may be NULL, which keeps an invalid adapter silent, but noDetailsMessage must
  // be given. Both cases return NULL, so callers cannot tell them apart.
  if (!_HwxIsAdapterStructureValid(adapter, __FILE__, __LINE__)) {
    if (invalidMessage != nullptr) HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s", invalidMessage);
    return nullptr;
  }
  if (DetailsOf(adapter) == nullptr) HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s", noDetailsMessage);
  return DetailsOf(adapter);
}

}  // namespace

HWX_STATUS _HwxStopBaseDriver(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_OS_DEVICE_DETAILS* details =
      AttachedDetails(adapter, nullptr, "_HwxStopBaseDriver: Device Context is NULL!\n");
  if (details == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_DEVICE_LOCATION* location = &adapter->DeviceLocation;
  // A bound driver is detached from the device altogether, and a failure of that is returned
  // without trying the interface. Taking the interface down is the way for a driver whose binding
  // _HwxIsBaseDriverBinded does not see.
  if (_HwxIsBaseDriverBinded(location, details->BaseDriverName)) {
    const HWX_STATUS status = _HwxOsSpecUnbindBaseDriver(location, details->BaseDriverName);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                          "_HwxStopBaseDriver: Cannot unbind base driver (Base driver name - "
                          "'%s'\n",
                          details->BaseDriverName);
    return status;
  }
  const HWX_STATUS status = _HwxOsSpecDownBaseDriver(details->InterfaceName);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxStopBaseDriver: Cannot down interface named '%s'\n",
                        details->InterfaceName);
  return status;
}

HWX_STATUS _HwxStartBaseDriver(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_OS_DEVICE_DETAILS* details =
      AttachedDetails(adapter, nullptr, "_HwxStartBaseDriver: Device Context is NULL!\n");
  if (details == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_DEVICE_LOCATION* location = &adapter->DeviceLocation;
  // Asks sysfs each time it is called, since each step below may have changed the binding.
  const auto bound = [&] { return _HwxIsBaseDriverBinded(location, details->BaseDriverName); };
  HWX_STATUS status = HWX_STATUS_STATUS_NOT_SET;
  if (!bound()) {
    status = _HwxOsSpecBindBaseDriver(location, details->BaseDriverName);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                          "_HwxStartBaseDriver: Cannot bind base driver named '%s'\n",
                          details->BaseDriverName);
  }
  // The binding is asked again instead of trusting the status of the bind. If it is still missing,
  // the reload's status replaces that of the bind.
  if (!bound()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxStartBaseDriver: Base driver still is not binded - try to reload "
                        "it\n");
    status = _HwxOsSpecReloadBaseDriver(details->InterfaceName);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxStartBaseDriver: Canont reload interface %s\n",
                          details->InterfaceName);
  }
  // A binding present at the end is success whatever the steps reported. Without one, the status
  // of the last step is returned, so an interface that was reloaded without error also gives
  // success.
  return bound() ? HWX_STATUS_SUCCESS : status;
}

BOOLEAN _HwxIsBaseDriverStopped(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_OS_DEVICE_DETAILS* details =
      AttachedDetails(adapter, "_HwxIsBaseDriverStopped: ERROR - adapter handle is not correct\n",
                      "_HwxIsBaseDriverStopped: Device Context is NULL!\n");
  if (details == nullptr) return FALSE;
  // With no name there is no interface to ask about, and the answer is FALSE, the same as for an
  // interface that is up.
  if (IsEmpty(details->InterfaceName)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxIsBaseDriverStopped: Interface name is empty!\n");
    return FALSE;
  }
  return !InterfaceIsUp(details->InterfaceName);
}

// ---------------------------------------------------------------------------
// Versions.

HWX_STATUS HwxGetBaseDriverVersion(HWX_ADAPTER_HANDLE handle, CHAR* version, UINT32 size) {
  if (version == nullptr || size == 0) return HWX_STATUS_INVALID_PARAMETER;
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const CHAR* interface = InterfaceOf(_HwxHandleToStructurePtr(handle));
  const DriverSocket socket;
  ethtool_drvinfo info;
  if (!ReadDriverInfo(socket.fd(), interface, &info)) {
    const int error = errno;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Interface info ioctl failed for %s (errno: %d - %s)\n",
                        interface, error, strerror(error));
    return HWX_STATUS_INVALID_PCI_SLOT;
  }
  info.version[sizeof info.version - 1] = '\0';
  // The status of the copy is not passed on: a version that had to be cut still returns success
  // here, whereas HwxGetBaseDriverVersionByLocation returns HWX_STATUS_NOT_ENOUGH_SPACE for it.
  CopyText(version, size, info.version);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxGetBaseDriverVersionByLocation(const HWX_DEVICE_LOCATION* location, CHAR* version,
                                             UINT32 size) {
  constexpr const CHAR* kFunction = "HwxGetBaseDriverVersionByLocation";
  if (location == nullptr || version == nullptr || size == 0) return HWX_STATUS_INVALID_PARAMETER;
  const unsigned bus = location->Pci.Bus, device = location->Pci.Device,
                 function = location->Pci.Function;
  CHAR interface[HWX_INTERFACE_NAME_SIZE] = "";
  // Without a driver name the search skips the driver's folder and goes straight to the network
  // interfaces, then to the guessed names.
  const HWX_STATUS status = _HwxOsSpecFindInterfaceName(location, nullptr, interface);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Cannot find interface name for %d/%d/%d\n",
                        kFunction, bus, device, function);
    return status;
  }
  const DriverSocket socket;
  if (!socket.open()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Cannot open socket for %d/%d/%d\n", kFunction, bus,
                        device, function);
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  ethtool_drvinfo info;
  if (!ReadDriverInfo(socket.fd(), interface, &info)) {
    const int error = errno;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "%s: Interface info ioctl failed for %s (errno: %d - %s)\n", kFunction,
                        interface, error, strerror(error));
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  info.version[sizeof info.version - 1] = '\0';
  if (IsEmpty(info.version)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Version of the driver is empty!\n", kFunction);
    return HWX_STATUS_DRIVER_CONNECTION_FAILED;
  }
  // Even when the version is cut, the buffer holds its beginning; the status tells the caller that
  // the rest is missing.
  const HWX_STATUS copied = CopyText(version, size, info.version);
  if (copied != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Version buffer is too small for '%s'!\n", kFunction,
                        info.version);
  return copied;
}

HWX_STATUS HwxGetBaseDriverVersionById(UINT32 id, CHAR* version, UINT32 size) {
  // Rows in the order of the ids.
  constexpr std::array<const CHAR*, 3> kDriverNames = {"tlk", "merx", "dalv"};
  // Ids 0, 1 and 2 are accepted; anything from 3 up is refused before it can index past the table.
  if (id >= kDriverNames.size()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Base driver ID is not correct!\n",
                        "HwxGetBaseDriverVersionById");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return _HwxOsSpecGetBaseDriverVersionViaCommand(kDriverNames[id], version, size);
}

namespace {

bool IsWordCharacter(char character) {
  // The cast matters: isalnum is defined for unsigned char values and EOF, and a plain char above
  // 127 may be negative.
  return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_';
}

// TRUE when text holds word with no word character on either side.
bool HoldsWord(std::string_view text, std::string_view word) {
  // After a hit inside a longer word the search goes on one character further. For "version", the
  // line "srcversion: 9F" is refused because a 'c' stands before the word, while "version: 5.1"
  // counts, since it starts the line and a colon follows.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !IsWordCharacter(text[at - 1])) &&
        (end == text.size() || !IsWordCharacter(text[end])))
      return true;
  }
  return false;
}

// The loaded module's version from sysfs: false when the module does not
// show one.
bool ReadSysfsVersion(const CHAR* driverName, CHAR (&version)[kVersionLength + 1]) {
  const std::string path = std::string(kModulesDirectory) + "/" + driverName + "/version";
  FILE* file = hwx::HwxHostFopen(path.c_str(), "r");
  if (file == nullptr) return false;
  version[0] = '\0';
  // The 30 in the format is kVersionLength written out, and the array has one more character for
  // the terminator, so the two must change together. Reading stops at white space, which also
  // drops the line's end.
  const int scanned = fscanf(file, "%30s", version);
  fclose(file);
  // An existing file without a version still returns true with an empty text, so the caller
  // reports an empty version and does not go on to modinfo.
  if (scanned != 1) version[0] = '\0';
  return true;
}

// The version modinfo reports for the module: the lines with the whole word
// "version" are taken together, and the version is the first token after
// the first colon that starts with a digit. false when modinfo does not run
// or fails.
bool ReadModinfoVersion(const CHAR* driverName, CHAR (&version)[kVersionLength + 1]) {
  std::string output;
  // The name is passed as one argument with no shell between, so its characters have no special
  // meaning. A modinfo that is not installed gives 127, which fails here like any other nonzero
  // result.
  if (Host().RunProgram({"modinfo", driverName}, &output) != 0) return false;
  std::string lines;
  // A last line without a newline runs to the end of the output; start then becomes output.size()
  // + 1 and the loop ends.
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + start, end - start);
    if (HoldsWord(line, "version")) lines.append(line).append("\n");
    start = end + 1;
  }
  // For "version:   5.1.2-k" the first set skips "version", the second skips the colon and the
  // spaces, and %30s takes "5.1.2-k". When no digit follows the colon, or no line was kept,
  // nothing is converted and the version is left empty.
  if (sscanf(lines.c_str(), "%*[^:]%*[^0123456789]%30s", version) != 1) version[0] = '\0';
  return true;
}

}  // namespace

HWX_STATUS _HwxOsSpecGetBaseDriverVersionViaCommand(const CHAR* driverName, CHAR* version,
                                                    UINT32 size) {
  constexpr const CHAR* kFunction = "_HwxOsSpecGetBaseDriverVersionViaCommand";
  // The first problem found is the one reported. The order matters: the NULL test must come before
  // the tests that read the name's characters. Each text takes one %s, the function's name.
  const CHAR* problem = nullptr;
  if (driverName == nullptr)
    problem = "%s: Base driver name is NULL!\n";
  else if (version == nullptr)
    problem = "%s: Version is NULL!\n";
  else if (size == 0)
    problem = "%s: VersionLength is 0!\n";
  else if (driverName[0] == '\0')
    problem = "%s: BaseDriverName length is 0!\n";
  else if (!IsPlainName(driverName))
    problem = "%s: BaseDriverName is not a plain name!\n";
  if (problem != nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, problem, kFunction);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  CHAR found[kVersionLength + 1] = "";
  // sysfs comes first because it describes the module that is loaded, while modinfo reads the
  // module file on disk, which may differ. modinfo runs only when the module shows no version
  // file, and the call fails only when both ways do.
  if (!ReadSysfsVersion(driverName, found) && !ReadModinfoVersion(driverName, found)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: modinfo command execution failed!\n", kFunction);
    return HWX_STATUS_BASE_DRIVER_NOT_FOUND;
  }
  // Either source may have answered without a version. That has its own status, apart from the one
  // for a driver that was not found.
  if (found[0] == '\0') {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Version string is emtpy!\n", kFunction);
    return HWX_STATUS_IOCTL_FAILED;
  }
  const HWX_STATUS status = CopyText(version, size, found);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "%s: Version string is too long (%s)!\n", kFunction,
                        found);
  return status;
}
