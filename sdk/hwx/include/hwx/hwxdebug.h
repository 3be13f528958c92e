// Masked debug print: every library traces its work through HwxMaskedDebugPrint.
//
// A line is written only when the call's mask shares a bit with the current
// debug mask (or with the SDK mask). Lines carry the prefix "%08x:%05d: "
// (the call's mask and the milliseconds since the first line, modulo 65,536)
// and go to the open debug file, or else to the kernel support driver's log
// file /var/log/jxmod.log.
#pragma once

#include "hwx/hwxtypes.h"

// Areas of the traces. A call's mask may name several.
constexpr UINT32 HWX_DEBUG_MASK_PLAIN_PRINT = 0x1;          // switch of HwxDebugPrint
constexpr UINT32 HWX_DEBUG_MASK_REGISTER_READ = 0x2;        // MAC register reads
constexpr UINT32 HWX_DEBUG_MASK_REGISTER_WRITE = 0x4;       // MAC register writes
constexpr UINT32 HWX_DEBUG_MASK_DESCRIPTOR = 0x20;          // transmit and receive descriptors
constexpr UINT32 HWX_DEBUG_MASK_DETAIL = 0x40;              // shared hardware code's details
constexpr UINT32 HWX_DEBUG_MASK_PHY_READ = 0x80;            // PHY and sideband reads
constexpr UINT32 HWX_DEBUG_MASK_PHY_WRITE = 0x100;          // PHY and sideband writes
constexpr UINT32 HWX_DEBUG_MASK_ADAPTER_ATTACH = 0x200;     // adapter set-up, iSCSI boot
constexpr UINT32 HWX_DEBUG_MASK_RELEASE = 0x400;            // adapter release
constexpr UINT32 HWX_DEBUG_MASK_PHY = 0x800;                // PHY reset and detection
constexpr UINT32 HWX_DEBUG_MASK_RESET_DELAY = 0x1000;       // waits after resets
constexpr UINT32 HWX_DEBUG_MASK_OS = 0x4000;                // OS layer errors and notices
constexpr UINT32 HWX_DEBUG_MASK_ENTRY = 0x10000;            // entry and exit traces
constexpr UINT32 HWX_DEBUG_MASK_MEMORY = 0x20000;           // mapping and lock errors
constexpr UINT32 HWX_DEBUG_MASK_EEPROM = 0x40000;           // EEPROM and NVM words
constexpr UINT32 HWX_DEBUG_MASK_OS_DRIVER_NVM = 0x80000;    // OS-driver NVM channel
constexpr UINT32 HWX_DEBUG_MASK_CONFIG_IOCTL = 0x100000;    // configuration-space requests
constexpr UINT32 HWX_DEBUG_MASK_DRIVER_MAPPING = 0x200000;  // driver mappings, DMA memory
constexpr UINT32 HWX_DEBUG_MASK_PCI = 0x400000;             // PCI scans, PCI Express
constexpr UINT32 HWX_DEBUG_MASK_RESOURCES = 0x800000;       // errors: resources, records
// The device API's start and reset traces.
constexpr UINT32 HWX_DEBUG_MASK_START_RESET = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_PHY;
// Flash access shares the NVM channel's area.
constexpr UINT32 HWX_DEBUG_MASK_FLASH = HWX_DEBUG_MASK_OS_DRIVER_NVM;
// Time synchronisation shares the configuration-space requests' area.
constexpr UINT32 HWX_DEBUG_MASK_TIMESYNC = HWX_DEBUG_MASK_CONFIG_IOCTL;
// The diagnostics' test progress shares the configuration-space requests'
// area too.
constexpr UINT32 HWX_DEBUG_MASK_TEST_PROGRESS = HWX_DEBUG_MASK_CONFIG_IOCTL;
// External-PHY access failures, and the PHY NVM's range and size messages.
constexpr UINT32 HWX_DEBUG_MASK_PHY_ACCESS = HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE;
constexpr UINT32 HWX_DEBUG_MASK_PHY_NVM = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_PHY_ACCESS;
// In a mask given to HwxEnableDebugPrint, this bit also sends lines to the
// debug file.
constexpr UINT32 HWX_DEBUG_MASK_TO_FILE = HWX_DEBUG_MASK_MEMORY;

// The stack of saved masks holds entries 0-255.
constexpr UINT32 HWX_DEBUG_MASK_STACK_SIZE = 256;

// Writes one prefixed line (body cut to 499 characters) when mask matches the
// debug mask or the SDK mask. Always returns 0.
HWX_STATUS HwxMaskedDebugPrint(UINT32 mask, const CHAR* format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes the text without a prefix when bit 0x1 of the debug mask is set.
// Always returns 0.
HWX_STATUS HwxDebugPrint(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));

// Makes mask the current debug mask (stored in the mask stack entry in force,
// after which the stack starts again at entry 0); bit 0x20000 also chooses
// the debug file for the lines.
void HwxEnableDebugPrint(UINT32 mask);

// Opens the debug file for appending; lines go there until it is closed.
HWX_STATUS HwxDebugPrintOpenFile(const CHAR* path);
HWX_STATUS HwxDebugPrintCloseFile();
BOOLEAN HwxIsDebugFileOpen();

UINT32 HwxGetCurrentDebugPrintMask();
// Only records the wish: no output path routes lines to the system log.
void HwxSendDebuggerMessagesToSyslog(BOOLEAN enable);

// The mask stack. Push makes mask current (HWX_STATUS_DEBUG_STACK_FULL when the stack is
// full); pop restores the previous entry and returns the mask it replaces.
HWX_STATUS HwxDebugPrintPushMask(UINT32 mask);
UINT32 HwxDebugPrintPopMask();
// A guarded bracket around a piece of work: push only when the current stack
// entry holds every bit of required (mask OR-ed with the current mask when
// addCurrent is 1), reporting the stack index after the push in *index; pop
// only when that index is still on the stack and holds required.
HWX_STATUS HwxDebugPrintCheckAndPushMask(UINT32 required, UINT32 mask, UINT32* index,
                                         BOOLEAN addCurrent);
UINT32 HwxDebugPrintCheckAndPopMask(UINT32 required, UINT32 index);
