// Library start and stop: the platform checks, the debug mask from the
// environment, kernel-driver and driverless mode, the mapping descriptor, a few
// platform queries and the runner of constant shell commands.
#include "linux/library/linuxlibraryos_i.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "adapters_i.h"
#include "hwbus_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxioctllib.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxlibrarymemory_i.h"
#include "os_i.h"
#include "pciexp_i.h"

namespace {

constexpr const CHAR* kTargetMachine = "x86_64";
constexpr UINT32 kTargetOperatingSystemCode = 16;
constexpr UINT32 kDebugPrintSupportCode = 11;
constexpr UINT32 kGuestRunDomain = 2;

constexpr const CHAR* kDebugMaskVariable = "JX_DEBUG_LOG";
constexpr size_t kDebugMaskLength = 10;  // "0x" and eight hexadecimal digits
constexpr const CHAR* kStartupDebugFile = "./jxsdk.log";
constexpr const CHAR* kMemoryDevice = "/dev/mem";
constexpr const CHAR* kShell = "/bin/sh";

// What `echo $0` answers in each shell, and the shell it names.
struct KnownShell {
  const CHAR* answer;
  const CHAR* shell;
  // Starts with a space, so it can be appended directly to a command, and is written in the
  // redirection syntax of the shell in the same row.
  const CHAR* discardOutput;  // suffix that discards a command's output
};
// The first row doubles as the fallback, because kDefaultShell refers to index 0. Add further
// shells after it.
constexpr KnownShell kKnownShells[] = {
    {"sh", "/bin/sh", " > /dev/null 2>&1"},
    {"-tcsh", "/bin/tcsh", " > & /dev/null"},
};
constexpr const KnownShell& kDefaultShell = kKnownShells[0];
// Has to agree with the width in the "%100s" scan of _HwxGetCurrentShell; the buffer there adds
// one character for the terminator.
constexpr size_t kShellWordLength = 100;

// Messages of the start-up go to standard output as well as to the log.
void WriteToStandardOutput(const CHAR* text) {
  fputs(text, stdout);
  // Several of the messages carry no newline, so without the flush they could sit in the buffer
  // unseen.
  fflush(stdout);
}

// The value of one hexadecimal digit; any other character counts as 0.
UINT32 HexDigitValue(CHAR digit) {
  if (digit >= '0' && digit <= '9') return static_cast<UINT32>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<UINT32>(digit - 'a' + 10);
  if (digit >= 'A' && digit <= 'F') return static_cast<UINT32>(digit - 'A' + 10);
  return 0;
}

// The mask written "0x" (or "0X") and eight hexadecimal digits, or 0.
UINT32 ParseDebugMask(const CHAR* text) {
  // The length test comes first, so the prefix characters are known to exist and the loop below
  // sees exactly eight digits. "0x0000001F" gives 0x1F, while the shorter "0x1F" gives 0.
  if (strlen(text) != kDebugMaskLength || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return 0;
  UINT32 mask = 0;
  // Each digit moves the earlier ones up by four bits, and eight digits fill the 32 bits without
  // losing any. A stray character only zeroes its own place: "0x0000001G" gives 0x10.
  for (const CHAR* digit = text + 2; *digit != '\0'; ++digit)
    mask = mask << 4 | HexDigitValue(*digit);
  return mask;
}

// Searches by shell path, not by the `echo $0` answer. An unknown path yields the default row, so
// the caller gets a usable suffix in either case; the reference points into the constant table and
// stays valid.
const KnownShell& ShellOfName(const CHAR* shell) {
  for (const KnownShell& known : kKnownShells)
    if (strcmp(known.shell, shell) == 0) return known;
  return kDefaultShell;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start.

HWX_STATUS HwxInitializeOsEx(HWX_OS_INIT_OPTIONS options) {
  // This check and the security check run before any global state is touched, so a refusal leaves
  // the state record as it was.
  if (!HwxIsTargetOperatingSystem(nullptr)) {
    WriteToStandardOutput("Attempt to Load on Incorrect OS\n");
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Attempt to Load on Incorrect OS\n");
    return HWX_STATUS_INCORRECT_OS;
  }

  UINT32 mask = 0;
  // Comes before the security check so that a refusal there is already printed under the requested
  // mask.
  if (_HwxCheckSystemVariableForDebugMask(&mask)) {
    HwxDebugPrintOpenFile(kStartupDebugFile);
    HwxEnableDebugPrint(mask);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Debug print enabled by system variable\n");
  }

  HWX_STATUS status = HwxCheckSecurity();
  if (status != HWX_STATUS_SUCCESS) {
    WriteToStandardOutput("Insufficient security to access the HWX APIs");
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Insufficient security to access the HWX APIs\n");
    return status;
  }

  // Must come before either mode is started: it resets both descriptors, and run later it would
  // wipe out a connection just made.
  _HwxOsSpecInitializeGlobalPointers();

  if (options.DriverlessMode == 0) {
    status = HwxInitializeJxDriverMode(options.AcceptAnyDriverVersion);
    if (status == HWX_STATUS_SUCCESS) return status;
    // With the fallback allowed, the driver's error is dropped here and the caller sees only the
    // result of the driverless start.
    if (options.FallbackToDriverless == 0) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                          "HwxInitializeOsEx: Failed to connect with JX driver, status: 0x%x\n",
                          status);
      return status;
    }
  }

  status = HwxInitializeDriverlessMode();
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxInitializeOsEx: Failed to initialize driverless mode, status: 0x%x\n",
                        status);
  return status;
}

// The values fill the options by position, so reordering the members of HWX_OS_INIT_OPTIONS would
// change what a default start does.
HWX_STATUS HwxInitializeOs() { return HwxInitializeOsEx({0, 1, 0}); }

// Overwrites the descriptors without closing them, so a repeated start belongs after HwxExitOs.
void _HwxOsSpecInitializeGlobalPointers() {
  memset(&Global_OsVariables, 0, sizeof Global_OsVariables);
  memset(Global_SubstDeviceTable, 0, sizeof Global_SubstDeviceTable);
  Global_HwxAdapters.fill(nullptr);
  memset(Global_PciExpConfigStore, 0, sizeof Global_PciExpConfigStore);
  memset(Global_SavedDeviceLocations, 0, sizeof Global_SavedDeviceLocations);
  Global_SavedDeviceLocationMaxIndex = 0;
  // Has to follow the memset, which leaves 0 here. Zero would also fail the "above 0" test, but it
  // is a valid descriptor number, whereas -1 can't be mistaken for one.
  Global_OsVariables.DriverDescriptor = HWX_NO_DESCRIPTOR;
  Global_OsVariables.MappingDescriptor = HWX_NO_DESCRIPTOR;
}

// Returns TRUE only for a nonzero mask; on FALSE the caller's variable is left alone. An unset
// variable is passed over silently, while a malformed one, or one that spells zero, gets the
// format message.
BOOLEAN _HwxCheckSystemVariableForDebugMask(UINT32* mask) {
  const CHAR* value = hwx::HwxGetHost().Getenv(kDebugMaskVariable);
  if (value == nullptr) return FALSE;
  const UINT32 parsed = ParseDebugMask(value);
  if (parsed == 0) {
    _HwxDebugPrintToDebugger(
        "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n");
    return FALSE;
  }
  if (mask != nullptr) *mask = parsed;
  return TRUE;
}

// The order matters: the virtual machine query needs a connected driver, and the choice of the
// mapping descriptor comes only after the guest check. A failure after connecting returns without
// disconnecting.
HWX_STATUS HwxInitializeJxDriverMode(BOOLEAN acceptAnyVersion) {
  HWX_STATUS status = _HwxOsSpecInitializeJxDriverConnection(acceptAnyVersion);
  if (status != HWX_STATUS_SUCCESS) {
    WriteToStandardOutput("Connection to JX driver failed - please reinstall it!");
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxInitializeJxDriverMode: Connection to JX driver failed\n");
    return status;
  }

  BOOLEAN virtualMachine = FALSE;
  status = HwxIsVirtualMachine(&virtualMachine);
  if (status != HWX_STATUS_SUCCESS) {
    WriteToStandardOutput("Cannot verify OS domain. Please try to reinstall JX driver");
    return status;
  }
  if (virtualMachine) {
    WriteToStandardOutput("Virtual machine detected - it is not supported.");
    return HWX_STATUS_INCORRECT_OS;
  }

  status = _HwxOsSpecInitializationSharedForAllModes();
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxInitializeJxDriverMode: Fail during shared initialization - %s\n",
                        HwxGetStatusCodeDescription(status));
    return status;
  }
  // Set last, so a start that fails at an earlier step leaves the mode at the 0 written when the
  // globals were cleared.
  Global_OsVariables.JxDriverMode = 1;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxInitializeDriverlessMode() {
  // Only the mode flag is reset. If an earlier driver attempt left its connection open, the shared
  // step below can still choose the driver's descriptor for mapping.
  Global_OsVariables.JxDriverMode = 0;
  return _HwxOsSpecInitializationSharedForAllModes();
}

// Tries to connect up to three times, with a stronger remedy before each new attempt: first with
// the module as loaded, then after a reload, then after making the device node. Version checks are
// skipped when any version is accepted.
HWX_STATUS _HwxOsSpecInitializeJxDriverConnection(BOOLEAN acceptAnyVersion) {
  const bool checkVersion = !acceptAnyVersion;
  // The version is queried only if a module is loaded and its version matters; a mismatched module
  // is removed so that the next step can load another.
  if (HwxIsJxDriverLoaded() && checkVersion && !_HwxIsJxDriverVersionCorrect()) {
    const HWX_STATUS status = _HwxUnloadJxDriver();
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(
          HWX_DEBUG_MASK_OS,
          "_HwxOsSpecInitializeJxDriverConnection: Cannot unload old JX driver - %s\n",
          HwxGetStatusCodeDescription(status));
      return HWX_STATUS_JX_DRIVER_WRONG_VERSION;
    }
  }
  // Asks again instead of reusing the first answer, because the module may just have been unloaded
  // above.
  if (!HwxIsJxDriverLoaded()) {
    const HWX_STATUS status = _HwxLoadJxDriver();
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Repeated because the module loaded a moment ago may itself have the wrong version.
  if (checkVersion && !_HwxIsJxDriverVersionCorrect()) return HWX_STATUS_JX_DRIVER_WRONG_VERSION;
  if (_HwxConnectToJxDriver() == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;

  // The node or the module may be stale: reload, then make the node.
  HWX_STATUS status = _HwxReloadJxDriver();
  if (status != HWX_STATUS_SUCCESS) return status;
  if (_HwxConnectToJxDriver() == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  status = _HwxMakeJxDriverNode();
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxConnectToJxDriver();
}

// The mapping descriptor: the kernel driver's node where it can map, else
// /dev/mem.
BOOLEAN _HwxOsSpecIsMappingByJxDriverPossible() {
  if (!HwxIsJxDriverConnected()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecIsMappingByJxDriverPossible: Jx driver not connected - mapping "
                        "with /dev/hwx is not possible!\n");
    return FALSE;
  }

  // The driver cannot map under a hypervisor kernel older than 3.16.
  hwx::HwxHost& host = hwx::HwxGetHost();
  // Zeroed so that the release is an empty string if the query fails; the scan then assigns
  // nothing and no hypervisor tag matches.
  struct utsname name {};
  host.Uname(&name);
  int major = 0;
  int minor = 0;
  int patch = 0;
  int build = 0;
  // The scan stops at the first mismatch and the remaining numbers stay 0. "3.12.5-xen" gives 3,
  // 12, 5 and 0, and is refused below as older than 3.16; "4.4.0-xen" passes. Only the first two
  // numbers are used.
  sscanf(name.release, "%d.%d.%d.%d", &major, &minor, &patch, &build);
  constexpr std::array<const CHAR*, 3> kHypervisorTags = {"xen", "Xen", "XEN"};
  const bool hypervisor =
      std::any_of(kHypervisorTags.begin(), kHypervisorTags.end(),
                  [&name](const CHAR* tag) { return strstr(name.release, tag) != nullptr; });
  if (hypervisor && (major < 3 || (major == 3 && minor <= 15))) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecIsMappingByJxDriverPossible: Memory mapping not supported - Xen "
                        "with JX driver\n");
    return FALSE;
  }

  // Nor behind an IOMMU, whose driver leaves its tag in the kernel log. A
  // search the shell could not run (-1, 127) counts as a find.
  const INT32 result = _HwxOsSpecRunShellCommand("dmesg | grep Varek-IOMMU > /dev/null", nullptr);
  // The pipeline's status is that of grep: 0 when the tag was found, 1 when it was not, so 1 lets
  // the check go on.
  if (result == -1 || result == 0 || result == 127) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecIsMappingByJxDriverPossible: Memory mapping not supported - "
                        "IOMMU with JX driver (Result = %d)\n",
                        result);
    return FALSE;
  }

  // An old driver cannot map at all: try one byte.
  void* probe = host.Mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED,
                          Global_OsVariables.DriverDescriptor, 0);
  // mmap reports failure with MAP_FAILED, not with a null pointer.
  if (probe == MAP_FAILED) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS,
        "_HwxOsSpecIsMappingByJxDriverPossible: Map memory failure - (old JX driver "
        "version?)\n");
    return FALSE;
  }
  HwxMaskedDebugPrint(
      HWX_DEBUG_MASK_OS,
      "_HwxOsSpecIsMappingByJxDriverPossible: Memory mapping supported - /dev/hwx\n");
  // Only the probe is unmapped; the driver descriptor stays open, as the caller is about to adopt
  // it for the real mappings.
  host.Munmap(probe, 1);
  return TRUE;
}

HWX_STATUS _HwxOsSpecInitializationSharedForAllModes() {
  if (_HwxOsSpecIsMappingByJxDriverPossible()) {
    // Both fields now name the same open file. _HwxDisconnectFromMemDriver relies on them being
    // equal to tell that it must not close it.
    Global_OsVariables.MappingDescriptor = Global_OsVariables.DriverDescriptor;
    return HWX_STATUS_SUCCESS;
  }
  const HWX_STATUS status = _HwxConnectToMemDriver();
  if (status != HWX_STATUS_SUCCESS) {
    WriteToStandardOutput("Cannot connect to /dev/mem device.");
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Cannot connect to mem device, status code: %s\n",
                        HwxGetStatusCodeDescription(status));
  }
  return status;
}

HWX_STATUS _HwxConnectToMemDriver() {
  // Opening again would overwrite the current descriptor and leave it open with nothing referring
  // to it.
  if (Global_OsVariables.MappingDescriptor > 0) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  hwx::HwxHost& host = hwx::HwxGetHost();
  // O_CLOEXEC keeps access to physical memory from being inherited by programs that this process
  // executes.
  const int descriptor = host.Open(kMemoryDevice, O_RDWR | O_CLOEXEC);
  if (descriptor <= 0) {
    // Descriptor 0 is never used as the mapping descriptor; it was opened
    // here, so it is closed again.
    if (descriptor == 0) host.Close(descriptor);
    return HWX_STATUS_ACCESS_DENIED;
  }
  Global_OsVariables.MappingDescriptor = descriptor;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Stop.

HWX_STATUS _HwxDisconnectFromMemDriver() {
  const INT32 descriptor = Global_OsVariables.MappingDescriptor;
  // Cleared before the close, so even if closing fails the field no longer names a descriptor, and
  // a second call returns success.
  Global_OsVariables.MappingDescriptor = HWX_NO_DESCRIPTOR;
  // Only /dev/mem is closed here; a driver descriptor is closed when the
  // driver is disconnected.
  if (descriptor <= 0 || descriptor == Global_OsVariables.DriverDescriptor)
    return HWX_STATUS_SUCCESS;
  if (hwx::HwxGetHost().Close(descriptor) != 0) return HWX_STATUS_ACCESS_DENIED;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxExitOs() {
  // Runs before the driver is unloaded, while DriverDescriptor still holds the value that the
  // shared-descriptor test compares with.
  const HWX_STATUS status = _HwxDisconnectFromMemDriver();
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "Cannot disconnect from mem driver: 0x%X\n", status);
  // A failure above doesn't stop the unloading. If both steps fail, the unload status is the one
  // returned.
  if (HwxIsJxDriverConnected()) {
    const HWX_STATUS unloadStatus = _HwxUnloadJxDriver();
    if (unloadStatus != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "HwxExitOs: Cannot unload JX driver - 0x%X\n",
                          unloadStatus);
      return unloadStatus;
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// Platform queries.

BOOLEAN HwxIsTargetOperatingSystem(UINT32* out) {
  // Filled in before the check, so the caller gets the code even when the answer is FALSE.
  if (out != nullptr) *out = kTargetOperatingSystemCode;
  struct utsname name {};
  if (hwx::HwxGetHost().Uname(&name) != 0) return FALSE;
  // Only the machine name decides; a 32-bit kernel reporting "i686" gives FALSE.
  return strcmp(name.machine, kTargetMachine) == 0;
}

HWX_STATUS HwxCheckSecurity() {
  return hwx::HwxGetHost().Getuid() == 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_ACCESS_DENIED;
}

BOOLEAN HwxIsDriverlessPossible() { return TRUE; }

// Also TRUE while a kernel-driver start is still under way, since the mode flag is set at its very
// end.
BOOLEAN _HwxIsDriverlessModeOs() { return !Global_OsVariables.JxDriverMode; }

HWX_STATUS HwxIsVirtualMachine(BOOLEAN* out) {
  // The result is written only on success, so callers must look at the status before using it.
  if (out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (!HwxIsJxDriverConnected()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "HwxIsVirtualMachine: JX driver not connected\n");
    return HWX_STATUS_JX_DRIVER_NOT_CONNECTED;
  }
  UINT32 domain = 0;
  const HWX_STATUS status = HwxGetOsRunDomain(&domain);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "HwxIsVirtualMachine: IOCTL error. HwxStatus = %s\n",
                        HwxGetStatusCodeDescription(status));
    return status;
  }
  *out = domain == kGuestRunDomain;
  if (*out) HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "HwxIsVirtualMachine: Domain DomU\n");
  return HWX_STATUS_SUCCESS;
}

const CHAR* HwxGetEnvironmentVariable(const CHAR* name, CHAR*, UINT32) {
  // The buffer and size parameters are ignored: the caller gets the host's own pointer and nothing
  // is copied.
  return hwx::HwxGetHost().Getenv(name);
}

INT32 HwxRebootSystem() { return _HwxOsSpecRunShellCommand("reboot", nullptr); }

INT32 _HwxClearScreen() {
  // The runner captures the command's output; pass the clearing sequence on.
  std::string output;
  const INT32 status = _HwxOsSpecRunShellCommand("clear", &output);
  WriteToStandardOutput(output.c_str());
  return status;
}

UINT32 HwxGetLogicalCpuCount() {
  static UINT32 count = 0;
  // Zero means "not asked yet". A failed query is stored as 1, so the result is at least 1 and
  // later calls don't ask again.
  if (count == 0) {
    const long configured = hwx::HwxGetHost().ProcessorCount();
    count = configured > 0 ? static_cast<UINT32>(configured) : 1;
  }
  return count;
}

HWX_STATUS HwxDebugPrintSupport(UINT32* out) {
  if (out != nullptr) *out = kDebugPrintSupportCode;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Shell commands. Only constant command texts of the program reach the shell;
// anything that carries outside text runs with an argument vector instead.

INT32 _HwxOsSpecRunShellCommand(const CHAR* command, std::string* output) {
  // $0 is "sh", as for the commands the C library runs through the shell.
  return hwx::HwxGetHost().RunProgram({kShell, "-c", command, "sh"}, output);
}

const CHAR* _HwxGetCurrentShell() {
  std::string output;
  // Only a negative result means that the command could not be run. Normally the runner's $0 makes
  // this print "sh" and a newline, which matches the first row.
  if (_HwxOsSpecRunShellCommand("echo $0", &output) < 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxGetCurrentShell: Cannot open file pointer by popen, errno: %#x\n",
                        errno);
  } else {
    // Starts empty, so output without any word leaves "" here and ends in the default shell. The
    // scan also strips the newline, which would spoil the comparison.
    CHAR word[kShellWordLength + 1] = "";
    sscanf(output.c_str(), "%100s", word);
    for (const KnownShell& known : kKnownShells)
      if (strcmp(known.answer, word) == 0) return known.shell;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxGetCurrentShell: ERROR - unknown shell: %s\n",
                        word);
  }
  HwxMaskedDebugPrint(
      HWX_DEBUG_MASK_OS,
      "_HwxGetCurrentShell: ERROR, cannot determine current shell - returning default - %s\n",
      kDefaultShell.shell);
  return kDefaultShell.shell;
}

// Runs the command with its output discarded and turns a failure into the status the caller chose.
// In a list such as "a; b" the appended redirection covers only the last command.
HWX_STATUS _HwxSilentCommand(const CHAR* command, HWX_STATUS failStatus) {
  if (command == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "_HwxSilentCommand: ERROR Command is NULL\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const CHAR* suffix = ShellOfName(_HwxGetCurrentShell()).discardOutput;
  // The extra one is for the terminator: "reboot" with the default suffix takes 6 + 17 + 1 = 24
  // bytes.
  const size_t size = strlen(command) + strlen(suffix) + 1;
  auto* joined =
      static_cast<CHAR*>(_HwxAllocateMemory(static_cast<UINT32>(size), __FILE__, __LINE__));
  if (joined == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  snprintf(joined, size, "%s%s", command, suffix);

  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Stricter than the other callers of the runner, which test for negative values: here a nonzero
  // exit code of the command also counts as failure.
  if (_HwxOsSpecRunShellCommand(joined, nullptr) != 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxSilentCommand: Cannot execute command %s - errno %d\n", joined, errno);
    status = failStatus;
  }
  // Freed only now because the failure message above still prints the text; both outcomes pass
  // through here.
  _HwxFreeMemory(joined, __FILE__, __LINE__);
  return status;
}

// Runs the command and scans its output into the pointers that follow the format, which must match
// its conversions in type and number, as for sscanf.
HWX_STATUS _HwxScanResponseOfCommand(const CHAR* command, HWX_STATUS failStatus, const CHAR* format,
                                     ...) {
  if (command == nullptr || format == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxScanResponseOfCommand: Command or Format is NULL!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  std::string output;
  // A command that ran but exited with a positive code is not rejected; its output is still
  // scanned.
  if (_HwxOsSpecRunShellCommand(command, &output) < 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxScanResponseOfCommand: Command '%s' execution failed! Errno: %d\n",
                        command, errno);
    return failStatus;
  }
  va_list arguments;
  va_start(arguments, format);
  const int count = vsscanf(output.c_str(), format, arguments);
  va_end(arguments);
  // Negative means that the output ended before the first conversion. With "%d", empty output
  // gives failStatus, but "abc" gives a count of 0, which is success with the target untouched, so
  // callers should preset their variables.
  if (count < 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxScanResponseOfCommand: Scanning for command '%s' failed! Errno: %d\n",
                        command, errno);
    return failStatus;
  }
  return HWX_STATUS_SUCCESS;
}
