// The internals of the Linux OS layer's library start and stop, mode queries
// and the shell-command runner; its state record is in linuxlibrarymemory_i.h.
#pragma once

#include <string>

#include "hwx/hwxos.h"
#include "linux/library/linuxlibrarymemory_i.h"

// Start-up steps of HwxInitializeOsEx.
void _HwxOsSpecInitializeGlobalPointers();
// TRUE with the mask of JX_DEBUG_LOG ("0x" and eight hexadecimal digits, not
// zero); any other value writes a warning to the driver log.
BOOLEAN _HwxCheckSystemVariableForDebugMask(UINT32* mask);
HWX_STATUS HwxInitializeJxDriverMode(BOOLEAN acceptAnyVersion);
HWX_STATUS HwxInitializeDriverlessMode();
HWX_STATUS _HwxOsSpecInitializeJxDriverConnection(BOOLEAN acceptAnyVersion);
HWX_STATUS _HwxOsSpecInitializationSharedForAllModes();
// TRUE when physical memory can be mapped through the kernel driver's node
// (/dev/hwx) instead of /dev/mem.
BOOLEAN _HwxOsSpecIsMappingByJxDriverPossible();
HWX_STATUS _HwxConnectToMemDriver();
HWX_STATUS _HwxDisconnectFromMemDriver();

BOOLEAN _HwxIsDriverlessModeOs();

// Runs a constant command text through /bin/sh (never text from outside the
// program) and returns the shell's exit status, or -1 when it cannot be run.
// The command's standard output lands in output, or is discarded when output
// is nullptr.
INT32 _HwxOsSpecRunShellCommand(const CHAR* command, std::string* output);
// Runs a constant command with its output discarded: 0, or failStatus when the
// shell reports a failure.
HWX_STATUS _HwxSilentCommand(const CHAR* command, HWX_STATUS failStatus);
// Runs a constant command and scans its standard output with a scanf format
// into the arguments that follow.
HWX_STATUS _HwxScanResponseOfCommand(const CHAR* command, HWX_STATUS failStatus, const CHAR* format,
                                     ...) __attribute__((format(scanf, 3, 4)));
// "/bin/sh" or "/bin/tcsh".
const CHAR* _HwxGetCurrentShell();
// Runs "clear"; returns the shell's status.
INT32 _HwxClearScreen();
