// The platform services that the library uses internally: the allocator and
// DMA memory (their common part is hwxdiax_i.h's), a scoped spin lock,
// bit-order reversal, and the debug print's state and its file helpers.
#pragma once

#include <cstdio>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwxdiax_i.h"

// A block for one PCI device; pciDevice is the kernel's handle of the device.
void* _HwxAllocateMemoryNonPagedPci(UINT64 pciDevice, UINT32 size, UINT32 alignment,
                                    UINT64* physicalOut, const CHAR* file, UINT32 line);
void _HwxFreeMemoryNonPagedPci(UINT64 pciDevice, void* address);
// A block for the adapter's device (through its kernel handle, which an
// adapter attached in kernel-driver mode holds), and its free.
void* _HwxAllocateMemoryNonPagedOs(HWX_ADAPTER_STRUCTURE* adapter, UINT32 size, UINT32 alignment,
                                   UINT64* physicalOut);
void _HwxFreeMemoryNonPagedOs(HWX_ADAPTER_STRUCTURE* adapter, void* address);

// Holds a spin lock for the lifetime of the guard.
class HwxSpinLockGuard {
 public:
  explicit HwxSpinLockGuard(HWX_SPIN_LOCK* lock) : lock_(lock) { HwxAcquireSpinLock(lock_); }
  ~HwxSpinLockGuard() { HwxReleaseSpinLock(lock_); }
  HwxSpinLockGuard(const HwxSpinLockGuard&) = delete;
  HwxSpinLockGuard& operator=(const HwxSpinLockGuard&) = delete;

 private:
  HWX_SPIN_LOCK* lock_;
};

// Debug print state; all zero at program start.
extern UINT32 Global_DebugPrintMask;
extern UINT32 Global_SdkDebugPrintMask;
// Saved masks; the entry at the index is the mask in force.
extern UINT32 Global_DebugMaskStack[HWX_DEBUG_MASK_STACK_SIZE];
extern UINT32 Global_DebugMaskStackIndex;
extern FILE* Global_DebugFilePointer;
extern UINT8 Global_FileDebugPrintEnabled;  // 1: lines go to the debug file
extern FILE* Global_SdkDebugFilePointer;    // "JXSDK.LOG"
extern UINT8 Global_SdkDebugPrintEnabled;   // 1: every line also goes there
// Serialises formatting and writing of lines; valid while all zero.
extern HWX_SPIN_LOCK Global_DebugSyncSpinLock;
extern UINT8 Global_DebugPrintToSyslog;
// Time stamp of the first prefixed line, or 0 before it.
extern UINT64 Global_DebugPrintTimeOrigin;

// Sets the SDK mask and sends every line to the SDK file as well.
void _HwxEnableSdkDebugPrint(UINT32 mask);
// Opens "JXSDK.LOG" in the working directory for appending.
HWX_STATUS _HwxSdkDebugPrintOpenFile();
HWX_STATUS _HwxSdkDebugPrintCloseFile();
// Appends text to the driver log file /var/log/jxmod.log, opened at first use
// and kept open (HWX_STATUS_DEBUG_PRINT_FAILED when it cannot be opened or written).
HWX_STATUS _HwxDebugPrintToDebugger(const CHAR* text);
// Closes the driver log stream; the next line opens it again. The stream
// belongs to the host it was opened on, so it is closed before that host is
// replaced (a simulated machine at the end of a test).
void _HwxDebugPrintCloseDriverLog();
// Chooses the debug file (TRUE) or the driver log (FALSE) for lines; the
// driver log then gets the line "--- Enabled Debug Print ---".
void _HwxEnableDebugPrint(BOOLEAN toFile);

// The lowest n bits of value in reverse order; bits at and above n are dropped.
UINT32 _HwxBitSwap(UINT32 value, UINT32 n);
