// OS-independent platform services: the masked debug print and its log files,
// bounded string helpers, formatted scanning, files, threads and bit-order
// reversal.
#include "os_i.h"

#include <fcntl.h>

#include <cstdarg>
#include <cstring>

#include "hwx/hwxcodes.h"
#include "linux/host/hwxhost.h"

// Filters debug lines against two masks, formats them under one spin lock and sends them to the
// debug file or the driver log, with an optional copy to the SDK file. The globals below hold that
// routing: the enable, open and close calls change them and the print calls read them for each
// line, so a change takes effect with the next print. The mask stack stands beside the mask in
// force, and pushes and pops move both together. The string helpers bound their writes by the
// destination size and report a cut through the masked print, while files are opened through the
// host layer.
UINT32 Global_DebugPrintMask = 0;
UINT32 Global_SdkDebugPrintMask = 0;
UINT32 Global_DebugMaskStack[HWX_DEBUG_MASK_STACK_SIZE] = {};
UINT32 Global_DebugMaskStackIndex = 0;
FILE* Global_DebugFilePointer = nullptr;
UINT8 Global_FileDebugPrintEnabled = 0;
FILE* Global_SdkDebugFilePointer = nullptr;
UINT8 Global_SdkDebugPrintEnabled = 0;
HWX_SPIN_LOCK Global_DebugSyncSpinLock = {};
UINT8 Global_DebugPrintToSyslog = 0;
UINT64 Global_DebugPrintTimeOrigin = 0;

namespace {

constexpr const CHAR* kDriverLogPath = "/var/log/jxmod.log";
constexpr const CHAR* kSdkLogPath = "JXSDK.LOG";
constexpr const CHAR* kOpeningLine = "-------------Opening debuglog file-------------\n";
constexpr const CHAR* kClosingLine = "-------------Closing debuglog file-------------\n";
constexpr const CHAR* kEnabledLine = "--- Enabled Debug Print ---\n";

// A line is the prefix (at most 16 characters) and a body of at most 500
// bytes including its terminator.
constexpr size_t kLineSize = 550;
constexpr size_t kBodySize = 500;
// The millisecond counter of the prefix wraps at 65,536.
constexpr UINT64 kMillisecondWrap = 65536;

// The driver log stream: opened at first use, line-buffered, kept open.
FILE* driverLog = nullptr;
// The stream uses this buffer from setvbuf until fclose, so it has static storage instead of
// living in the function that opens the log.
CHAR driverLogBuffer[1024];

// One bit shared with either mask is enough: under a driver mask of 0x6 a line of mask 0x4 prints,
// while one of mask 0x1 needs that bit in the SDK mask. A line of mask 0 never prints.
bool MaskMatches(UINT32 mask) {
  return (mask & Global_DebugPrintMask) != 0 || (mask & Global_SdkDebugPrintMask) != 0;
}

// Writes "%08x:%05d: " (mask, milliseconds since the first line) or, without a
// time-stamp rate, "%08x: ", and returns its length.
size_t WritePrefix(CHAR* line, UINT32 mask, UINT64 ticksPerMillisecond) {
  if (ticksPerMillisecond == 0) return snprintf(line, kLineSize, "%08x: ", mask);
  const UINT64 now = HwxGetTimeStamp();
  // The first line to get here sets the origin and therefore shows 00000. The origin is shared by
  // all threads, so this runs with the print lock held.
  if (Global_DebugPrintTimeOrigin == 0) Global_DebugPrintTimeOrigin = now;
  // After 70,000 ms the prefix shows 04464, since 70,000 - 65,536 = 4,464. The wrap keeps the
  // number within the five digits that the line size allows for.
  const UINT64 milliseconds =
      (now - Global_DebugPrintTimeOrigin) / ticksPerMillisecond % kMillisecondWrap;
  return snprintf(line, kLineSize, "%08x:%05d: ", mask, static_cast<int>(milliseconds));
}

// Sends a line to the debug file while one is open and chosen, else to the
// driver log. Write errors lose the line.
void WriteLine(const CHAR* line) {
  // Both tests are needed: a mask can set the flag before a debug file has been opened, and lines
  // must then still reach the driver log.
  if (Global_FileDebugPrintEnabled == 1 && Global_DebugFilePointer != nullptr)
    fputs(line, Global_DebugFilePointer);
  else
    _HwxDebugPrintToDebugger(line);
}

FILE* OpenLogFile(const CHAR* path) {
  // Log files are written as root: never follow a link planted in their place.
  FILE* file = hwx::HwxHostFopen(path, "a", true);
  if (file != nullptr) fputs(kOpeningLine, file);
  return file;
}

void CloseLogFile(FILE** file) {
  // The caller's pointer is cleared after the close, so a second close does nothing and the print
  // calls, which test the pointer, no longer use the stream.
  if (*file == nullptr) return;
  fputs(kClosingLine, *file);
  fclose(*file);
  *file = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Debug print.

HWX_STATUS HwxMaskedDebugPrint(UINT32 mask, const CHAR* format, ...) {
  // Filtering comes first, so that a line outside both masks costs no time stamp, lock or
  // formatting.
  if (!MaskMatches(mask)) return HWX_STATUS_SUCCESS;
  // Measured over a delay on first use, so it is asked before taking the lock.
  const UINT64 ticksPerMillisecond = HwxGetTimeStampsPerMillisecond();

  // Held from the prefix to the last write, so that lines of two threads cannot mix and both
  // targets receive them in the same order.
  HwxAcquireSpinLock(&Global_DebugSyncSpinLock);
  CHAR line[kLineSize];
  const size_t prefixLength = WritePrefix(line, mask, ticksPerMillisecond);
  va_list arguments;
  va_start(arguments, format);
  // With a prefix of 16 characters the body ends within byte 516 of the 550. A longer body is cut
  // by vsnprintf, which still terminates it.
  vsnprintf(line + prefixLength, kBodySize, format, arguments);
  va_end(arguments);
  WriteLine(line);
  // The SDK file gets the finished line in addition to the target chosen by WriteLine, whichever
  // of the two masks let the line through.
  if (Global_SdkDebugPrintEnabled == 1 && Global_SdkDebugFilePointer != nullptr)
    fputs(line, Global_SdkDebugFilePointer);
  HwxReleaseSpinLock(&Global_DebugSyncSpinLock);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxDebugPrint(const CHAR* format, ...) {
  // The SDK mask has no say here, and the line gets neither a prefix nor a copy in the SDK file.
  if ((Global_DebugPrintMask & HWX_DEBUG_MASK_PLAIN_PRINT) == 0) return HWX_STATUS_SUCCESS;
  HwxAcquireSpinLock(&Global_DebugSyncSpinLock);
  CHAR line[kBodySize];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  WriteLine(line);
  HwxReleaseSpinLock(&Global_DebugSyncSpinLock);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDebugPrintToDebugger(const CHAR* text) {
  if (driverLog == nullptr) {
    // A failed open leaves the pointer null, so the next line tries again.
    driverLog = hwx::HwxHostFopen(kDriverLogPath, "a", true);
    if (driverLog == nullptr) return HWX_STATUS_DEBUG_PRINT_FAILED;
    // setvbuf must come before the first output on the stream. With line buffering a finished line
    // is passed on at its newline and does not wait for the buffer to fill.
    setvbuf(driverLog, driverLogBuffer, _IOLBF, sizeof driverLogBuffer);
  }
  if (fputs(text, driverLog) == EOF) return HWX_STATUS_DEBUG_PRINT_FAILED;
  return HWX_STATUS_SUCCESS;
}

void _HwxDebugPrintCloseDriverLog() {
  if (driverLog == nullptr) return;
  fclose(driverLog);
  driverLog = nullptr;
}

void HwxEnableDebugPrint(UINT32 mask) {
  Global_DebugPrintMask = mask;
  Global_DebugMaskStack[Global_DebugMaskStackIndex] = mask;
  Global_DebugMaskStackIndex = 0;
  // This sets the flag alone; the file itself is opened by HwxDebugPrintOpenFile, and until then
  // WriteLine falls back to the driver log.
  if ((mask & HWX_DEBUG_MASK_TO_FILE) != 0) _HwxEnableDebugPrint(TRUE);
  HwxInitializeSpinLock(&Global_DebugSyncSpinLock);
}

void _HwxEnableSdkDebugPrint(UINT32 mask) {
  Global_SdkDebugPrintMask = mask;
  if ((mask & HWX_DEBUG_MASK_TO_FILE) != 0) _HwxEnableDebugPrint(TRUE);
  Global_SdkDebugPrintEnabled = 1;
  HwxInitializeSpinLock(&Global_DebugSyncSpinLock);
}

void _HwxEnableDebugPrint(BOOLEAN toFile) {
  Global_FileDebugPrintEnabled = toFile;
  if (!toFile) _HwxDebugPrintToDebugger(kEnabledLine);
}

HWX_STATUS HwxDebugPrintOpenFile(const CHAR* path) {
  if (path == nullptr || Global_DebugFilePointer != nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Opening a debug file ends SDK printing: its file is closed and its mask cleared, so that from
  // here the driver mask alone decides which lines print. This happens before the new file is
  // opened and so holds even when that fails.
  if (Global_SdkDebugPrintEnabled == 1) {
    _HwxSdkDebugPrintCloseFile();
    Global_SdkDebugPrintEnabled = 0;
    Global_SdkDebugPrintMask = 0;
  }
  Global_DebugFilePointer = OpenLogFile(path);
  if (Global_DebugFilePointer == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  Global_FileDebugPrintEnabled = 1;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxDebugPrintCloseFile() {
  CloseLogFile(&Global_DebugFilePointer);
  // Later lines go to the driver log again.
  Global_FileDebugPrintEnabled = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxSdkDebugPrintOpenFile() {
  // A second open would overwrite the pointer and lose the first stream, so the file must be
  // closed before it is opened again.
  if (Global_SdkDebugFilePointer != nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  Global_SdkDebugFilePointer = OpenLogFile(kSdkLogPath);
  if (Global_SdkDebugFilePointer == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxSdkDebugPrintCloseFile() {
  CloseLogFile(&Global_SdkDebugFilePointer);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsDebugFileOpen() { return Global_DebugFilePointer != nullptr; }

UINT32 HwxGetCurrentDebugPrintMask() { return Global_DebugPrintMask; }

void HwxSendDebuggerMessagesToSyslog(BOOLEAN enable) { Global_DebugPrintToSyslog = enable; }

// ---------------------------------------------------------------------------
// Mask stack.

HWX_STATUS HwxDebugPrintPushMask(UINT32 mask) {
  // Entry 0 is the base mask, which leaves room for HWX_DEBUG_MASK_STACK_SIZE - 1 pushes. A
  // refused push changes neither the stack nor the mask in force.
  if (Global_DebugMaskStackIndex + 1 >= HWX_DEBUG_MASK_STACK_SIZE)
    return HWX_STATUS_DEBUG_STACK_FULL;
  Global_DebugMaskStack[++Global_DebugMaskStackIndex] = mask;
  Global_DebugPrintMask = mask;
  return HWX_STATUS_SUCCESS;
}

UINT32 HwxDebugPrintPopMask() {
  // The result is the mask that was in force before the pop, not the restored one. At the base
  // entry nothing is restored, yet the current mask is still returned.
  const UINT32 replaced = Global_DebugPrintMask;
  if (Global_DebugMaskStackIndex != 0)
    Global_DebugPrintMask = Global_DebugMaskStack[--Global_DebugMaskStackIndex];
  return replaced;
}

namespace {

bool HoldsAllBits(UINT32 mask, UINT32 required) { return (mask & required) == required; }

}  // namespace

HWX_STATUS HwxDebugPrintCheckAndPushMask(UINT32 required, UINT32 mask, UINT32* index,
                                         BOOLEAN addCurrent) {
  if (index == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A top entry without all the required bits is no error: nothing is pushed and *index keeps the
  // caller's value, so the caller must have set it beforehand.
  if (!HoldsAllBits(Global_DebugMaskStack[Global_DebugMaskStackIndex], required))
    return HWX_STATUS_SUCCESS;
  // With 0x0C in force, required 0x08, mask 0x01 and addCurrent 1, the pushed mask is 0x0D. From
  // the base entry it lands at index 1, which is what the caller hands to
  // HwxDebugPrintCheckAndPopMask.
  if (addCurrent == 1) mask |= Global_DebugPrintMask;
  const HWX_STATUS status = HwxDebugPrintPushMask(mask);
  *index = Global_DebugMaskStackIndex;
  return status;
}

UINT32 HwxDebugPrintCheckAndPopMask(UINT32 required, UINT32 index) {
  // The depth is compared first, so that an entry above the top, left from an earlier push, is not
  // taken for a live one. A result of 0 here means that nothing was popped.
  if (Global_DebugMaskStackIndex < index || !HoldsAllBits(Global_DebugMaskStack[index], required))
    return 0;
  return HwxDebugPrintPopMask();
}

// ---------------------------------------------------------------------------
// Strings and files.

CHAR* HwxStringCopySafe(CHAR* destination, size_t dstSize, const CHAR* source, size_t srcLength) {
  if (destination == nullptr || source == nullptr || srcLength == 0 || dstSize == 0) return nullptr;
  if (srcLength < dstSize) return strncpy(destination, source, srcLength);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES,
                      "HwxStringCopySafe: The buffer is too small for the string '%s' (%d>=%d)\n",
                      source, static_cast<int>(srcLength), static_cast<int>(dstSize));
  // The cut text keeps dstSize - 1 characters: a srcLength of 10 into 8 bytes copies 7 and puts
  // the terminator in byte 7. A srcLength equal to dstSize is cut as well.
  strncpy(destination, source, dstSize - 1);
  destination[dstSize - 1] = '\0';
  return destination;
}

CHAR* HwxStringConcatenateSafe(CHAR* destination, size_t dstSize, const CHAR* source,
                               size_t srcSize) {
  if (destination == nullptr || source == nullptr || dstSize == 0 || srcSize == 0) return nullptr;
  size_t sourceLength = strlen(source);
  if (sourceLength >= srcSize) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxStringConcatenateSafe: Source string is too long ('%s' >= %u)\n",
                        source, static_cast<unsigned>(srcSize));
    sourceLength = srcSize;
  }
  size_t destinationLength = strlen(destination);
  if (destinationLength >= dstSize) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "HwxStringConcatenateSafe: Destination string is too long ('%s' >= %u)\n",
                        destination, static_cast<unsigned>(dstSize));
    destinationLength = dstSize;
  }
  // The terminator needs a byte too, hence >= and not >: "abcde" and "xyz" make 8 characters,
  // which do not fit in 8 bytes, and the result is "abcdexy".
  if (destinationLength + sourceLength >= dstSize) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_OS, "HwxStringConcatenateSafe: Joined string will be too long! (%u > %u) \n",
        static_cast<unsigned>(destinationLength + sourceLength), static_cast<unsigned>(dstSize));
    // Keep dstSize - 1 characters of the joined text.
    const size_t kept = dstSize - 1;
    // A destination that already fills its buffer takes nothing from the source and is only
    // terminated; without this test the subtraction would wrap to a huge length.
    if (destinationLength < kept)
      memcpy(destination + destinationLength, source, kept - destinationLength);
    destination[kept] = '\0';
    return destination;
  }
  memcpy(destination + destinationLength, source, sourceLength);
  destination[destinationLength + sourceLength] = '\0';
  return destination;
}

INT32 HwxPrintStringFormattedSafe(CHAR* buffer, size_t size, const CHAR* format, ...) {
  if (buffer == nullptr || format == nullptr || size == 0) return -1;
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf returns the length of the whole text, so a result of size or more means a cut: 12
  // characters into 8 bytes return 12 and leave 7 in the buffer.
  const int length = vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

INT32 HwxScanFormattedString(const CHAR* text, const CHAR* format, ...) {
  if (text == nullptr || format == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  // The result counts the converted fields and is negative (EOF) when the text ends before the
  // first conversion, so callers compare it with the number of fields they expect.
  const int count = vsscanf(text, format, arguments);
  va_end(arguments);
  return count;
}

INT32 HwxScanFormattedFile(FILE* file, const CHAR* format, ...) {
  // A missing file counts as 0 fields here, whereas HwxScanFormattedString answers -1 for a
  // missing text.
  if (file == nullptr || format == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  const int count = vfscanf(file, format, arguments);
  va_end(arguments);
  return count;
}

CHAR* HwxSplitStringIntoTokens(CHAR* text, const CHAR* delimiters) {
  // strtok writes terminators into text and remembers its position between calls: pass the text
  // once, then nullptr for each further token. Two texts cannot be split in alternation.
  return strtok(text, delimiters);
}

FILE* HwxOpenFile(const CHAR* path, const CHAR* mode) { return hwx::HwxHostFopen(path, mode); }

// Opened without blocking, so that a FIFO without a writer is refused rather
// than waited for.
FILE* HwxOpenRegularFileForReading(const CHAR* path, UINT64 maxBytes) {
  if (path == nullptr) return nullptr;
  hwx::HwxHost& host = hwx::HwxGetHost();
  const int fd = host.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const off_t size = host.FileSize(fd);
  FILE* stream = nullptr;
  // Type and size are asked of the open descriptor, not the path, so they describe the very file
  // that will be read. With maxBytes 4096 a file of 4,096 bytes is accepted and one of 4,097
  // refused.
  if (host.FileType(fd) == hwx::HostEntryType::Regular && size >= 0 &&
      static_cast<UINT64>(size) <= maxBytes)
    stream = hwx::HwxHostFdopen(fd, "r");
  // A stream owns the descriptor, and closing it closes both. Without a stream the descriptor is
  // still ours and would leak.
  if (stream == nullptr) host.Close(fd);
  return stream;
}

// Opened without blocking, so that a FIFO is refused rather than waited on.
FILE* HwxOpenRegularFileForAppending(const CHAR* path) {
  constexpr mode_t kOwnerOnly = 0600;
  if (path == nullptr) return nullptr;
  hwx::HwxHost& host = hwx::HwxGetHost();
  // A missing file is created with at most owner read and write access; an existing one keeps its
  // mode. O_APPEND puts each write at the current end of the file.
  const int fd = host.Open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           kOwnerOnly);
  if (fd < 0) return nullptr;
  FILE* stream = nullptr;
  if (host.FileType(fd) == hwx::HostEntryType::Regular) stream = hwx::HwxHostFdopen(fd, "ab");
  if (stream == nullptr) host.Close(fd);
  return stream;
}

INT32 HwxCloseFile(FILE* stream) { return fclose(stream); }

// ---------------------------------------------------------------------------
// Threads.

HWX_STATUS HwxCreateThread(HWX_THREAD_FUNCTION function, void* context, HWX_THREAD* thread) {
  if (function == nullptr || thread == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  thread->Function = function;
  thread->Context = context;
  // The flag is already FALSE while the body runs, so HwxIsThreadRunning does not report a thread
  // started here as running. The caller must not hold a lock that the body takes, because the body
  // finishes before this call returns.
  thread->Running = FALSE;
  // No second thread: the body runs to its end here, on the caller's stack.
  function(context);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxTerminateThread(HWX_THREAD* thread) {
  if (thread == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  thread->Running = FALSE;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsThreadRunning(HWX_THREAD* thread) { return thread != nullptr && thread->Running; }

// ---------------------------------------------------------------------------
// Bits.

UINT32 _HwxBitSwap(UINT32 value, UINT32 n) {
  UINT32 result = 0;
  for (UINT32 bit = 0; bit < n && bit < 32; ++bit) {
    // Bit 0 goes to bit n - 1: for n = 8, 0x12 (bits 1 and 4) becomes 0x48 (bits 6 and 3). For n
    // above 32 the first targets lie outside the result, and the test on target skips them, since
    // shifting by 32 or more is undefined.
    const UINT32 target = n - 1 - bit;
    if (target < 32 && (value >> bit & 1) != 0) result |= 1u << target;
  }
  return result;
}
