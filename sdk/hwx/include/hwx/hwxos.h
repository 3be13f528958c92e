// The operating-system layer: library start and stop, platform queries, and
// the small services every library calls in place of the C library or the
// kernel (memory, strings, files, time, timer, threads, locks, atomics, ports).
#pragma once

#include <pthread.h>

#include <cstdio>

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Start and stop.

// How HwxInitializeOsEx starts the library; passed by value.
struct HWX_OS_INIT_OPTIONS {
  UINT8 DriverlessMode;          // non-zero: start in driverless mode at once
  UINT8 FallbackToDriverless;    // non-zero: fall back to driverless mode when
                                 // kernel-driver mode cannot be set up
  UINT8 AcceptAnyDriverVersion;  // non-zero: do not check the driver's version
};
static_assert(sizeof(HWX_OS_INIT_OPTIONS) == 3);

// Checks the platform and the user, clears the global tables and starts
// kernel-driver or driverless mode.
HWX_STATUS HwxInitializeOsEx(HWX_OS_INIT_OPTIONS options);
// HwxInitializeOsEx with {0, 1, 0}.
HWX_STATUS HwxInitializeOs();
// Closes the memory-mapping descriptor and unloads a connected kernel driver.
HWX_STATUS HwxExitOs();

// TRUE only on an "x86_64" kernel. *out (when not NULL) receives 16.
BOOLEAN HwxIsTargetOperatingSystem(UINT32* out);
// 0 for root, HWX_STATUS_ACCESS_DENIED for any other user.
HWX_STATUS HwxCheckSecurity();
BOOLEAN HwxIsDriverlessPossible();
// Asks the connected kernel driver whether this is a guest under a hypervisor.
HWX_STATUS HwxIsVirtualMachine(BOOLEAN* out);
// The variable's value, or NULL; buffer and size are not used.
const CHAR* HwxGetEnvironmentVariable(const CHAR* name, CHAR* buffer, UINT32 size);
// Runs "reboot"; returns the shell's status.
INT32 HwxRebootSystem();
// The number of configured processors (at least 1), asked once.
UINT32 HwxGetLogicalCpuCount();
// Writes 11 to *out when it is not NULL; returns 0.
HWX_STATUS HwxDebugPrintSupport(UINT32* out);
// The largest DMA block in bytes.
UINT32 HwxGetMaximumContiguousAllocationSize();

// ---------------------------------------------------------------------------
// Memory.

void* HwxMemoryCopy(void* destination, const void* source, size_t length);
// Copies count bytes; sourceSize is not checked.
void* HwxMemoryCopySafe(void* destination, size_t count, const void* source, size_t sourceSize);

// ---------------------------------------------------------------------------
// Strings and files.

// Copies srcLength characters with strncpy semantics; a source that does not
// fit is cut to dstSize - 1 characters and terminated. NULL for NULL pointers
// or zero sizes.
CHAR* HwxStringCopySafe(CHAR* destination, size_t dstSize, const CHAR* source, size_t srcLength);
// Appends source (counted at most srcSize long); a joined text that does not
// fit is cut to dstSize - 1 characters and terminated. NULL for NULL pointers
// or zero sizes.
CHAR* HwxStringConcatenateSafe(CHAR* destination, size_t dstSize, const CHAR* source,
                               size_t srcSize);
// vsnprintf; -1 for a NULL buffer or format or a size of 0.
INT32 HwxPrintStringFormattedSafe(CHAR* buffer, size_t size, const CHAR* format, ...)
    __attribute__((format(printf, 3, 4)));
// vsscanf; -1 for NULL text or format.
INT32 HwxScanFormattedString(const CHAR* text, const CHAR* format, ...)
    __attribute__((format(scanf, 2, 3)));
// vfscanf; 0 for a NULL file or format.
INT32 HwxScanFormattedFile(FILE* file, const CHAR* format, ...)
    __attribute__((format(scanf, 2, 3)));
// The next token, with strtok semantics (and its one static position).
CHAR* HwxSplitStringIntoTokens(CHAR* text, const CHAR* delimiters);
FILE* HwxOpenFile(const CHAR* path, const CHAR* mode);
// Opens a file that drives the program's work for reading: only a regular
// file of at most maxBytes, reached without following a symbolic link in the
// last component, both checked on the open file. NULL for anything else (a
// link, a directory, a FIFO or device, a larger file) or a NULL path.
FILE* HwxOpenRegularFileForReading(const CHAR* path, UINT64 maxBytes);
// Opens a file the program writes as root for appending: created with mode
// 0600 when missing, reached without following a symbolic link in the last
// component, and only a regular file (checked on the open file). NULL for
// anything else (a link, a directory, a FIFO or device) or a NULL path.
FILE* HwxOpenRegularFileForAppending(const CHAR* path);
INT32 HwxCloseFile(FILE* stream);

// ---------------------------------------------------------------------------
// Time.

// Nanoseconds of the monotonic clock (the real-time clock when the monotonic
// one cannot be read; 0 when neither can).
UINT64 HwxGetTimeStamp();
// Seconds since 1970-01-01 00:00 UTC by the real-time clock (0 when it cannot
// be read): the date of reports, and the diagnostics' random seed.
UINT64 HwxGetRealTimeSeconds();
// Busy waits on the clock (through the kernel driver in kernel-driver mode).
void HwxDelayMicroseconds(UINT32 microseconds);
// HwxDelayMicroseconds(1000), milliseconds times.
void HwxDelayMilliseconds(UINT32 milliseconds);
// Time-stamp ticks per millisecond and per microsecond, measured once.
UINT64 HwxGetTimeStampsPerMillisecond();
UINT64 HwxGetTimeStampsPerMicrosecond();

typedef void (*HWX_TIMER_CALLBACK)(void* context);
// Runs callback every *periodMilliseconds (0: never). One callback is active
// at a time: a new registration replaces the previous one. *id receives 0.
HWX_STATUS HwxRegisterTimerCallback(HWX_TIMER_CALLBACK callback, const UINT32* periodMilliseconds,
                                    void* context, UINT32* id);
// Stops the callback registered under id and waits out one period's tail.
HWX_STATUS HwxUnregisterTimerCallback(UINT32 id);

// ---------------------------------------------------------------------------
// Threads. The body runs at once on the caller's thread and stack: the
// program never has a second thread.

typedef void (*HWX_THREAD_FUNCTION)(void* context);

struct HWX_THREAD {
  UINT64 ThreadId;  // nothing sets it
  void* Context;
  HWX_THREAD_FUNCTION Function;
  UINT8 Running;
};

HWX_STATUS HwxCreateThread(HWX_THREAD_FUNCTION function, void* context, HWX_THREAD* thread);
HWX_STATUS HwxTerminateThread(HWX_THREAD* thread);
BOOLEAN HwxIsThreadRunning(HWX_THREAD* thread);

// ---------------------------------------------------------------------------
// Locks and atomics.

// A process-private, non-recursive mutex; an all-zero lock is a valid
// unlocked lock. Taking a lock that the same thread holds waits for ever.
typedef pthread_mutex_t HWX_SPIN_LOCK;

// Errors are logged (mask 0x20000) and otherwise ignored.
void HwxInitializeSpinLock(HWX_SPIN_LOCK* lock);
void HwxAcquireSpinLock(HWX_SPIN_LOCK* lock);
void HwxReleaseSpinLock(HWX_SPIN_LOCK* lock);
void HwxFreeSpinLock(HWX_SPIN_LOCK* lock);

// Performed by the kernel driver, which returns the new value; without a
// connected driver nothing happens and the result is 0.
UINT32 HwxAtomicIncrement32(UINT32* value);
UINT32 HwxAtomicDecrement32(UINT32* value);

// ---------------------------------------------------------------------------
// Port I/O: only through the kernel driver, and only when port I/O is on,
// which it never is; otherwise reads give 0 and writes FALSE.

BOOLEAN HwxOsSupportsIoMode();
UINT8 HwxReadPort8(UINT16 port);
UINT16 HwxReadPort16(UINT16 port);
UINT32 HwxReadPort32(UINT16 port);
BOOLEAN HwxWritePort8(UINT16 port, UINT8 value);
BOOLEAN HwxWritePort16(UINT16 port, UINT16 value);
BOOLEAN HwxWritePort32(UINT16 port, UINT32 value);
