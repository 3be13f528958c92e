// The 10/100 family's system control block: SCB commands, the builders of
// the configure and individual-address blocks and the configure block's
// defaults (blocks are appended to the command unit in pelo_txrx.h).
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module1/pelo_type.h"

// The SCB status byte AND 0xC0: 0 while the command unit is idle.
UINT8 _HwxPeloGetCommandUnitStatus(HWX_ADAPTER_HANDLE Handle);
// After 20 us: TRUE when an interrupt cause is pending.
BOOLEAN _HwxPeloHasInterruptOccurred(HWX_ADAPTER_HANDLE Handle);
// Unmasks interrupts for 1, masks them for anything else: 0; 0xC86A2001
// for an invalid handle.
HWX_STATUS _HwxPeloSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Issues an SCB command once the previous one is taken (up to 100 polls, 5
// us apart), the general pointer first when it is not 0: 0, or 0xC86A0004.
HWX_STATUS _HwxPeloCsrIssueCommand(HWX_ADAPTER_HANDLE Handle, UINT8 Command,
                                   UINT32 GeneralPointer);
// Builders: configure (the adapter's configure block; refreshes PauseTime)
// and individual address (the 6 bytes of data).
HWX_STATUS _HwxPeloSetupConfigureCb(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                    const void* Data, UINT32 Length);
HWX_STATUS _HwxPeloSetupMacAddress(HWX_ADAPTER_HANDLE Handle, PELO_COMMAND_BLOCK* Block,
                                   const void* Data, UINT32 Length);
// The default configure block (byte count 22 below revision 8, else 24).
void _HwxPeloSetConfigDefaults(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloDebugPrintConfigByteMap(HWX_ADAPTER_STRUCTURE* Adapter);

// The pause time of the last configure block; the setter only records the
// request.
HWX_STATUS _HwxPeloGetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
HWX_STATUS _HwxPeloSetFlowControlPauseTime(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);

// The flash control byte's write enable and write disable: 0.
HWX_STATUS _HwxPeloEnableFlashWrite(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloDisableFlashWrite(HWX_ADAPTER_HANDLE Handle);

// The IPsec engine's enable and disable (once the command unit is idle) and
// the wait for it to be idle.
void _HwxPeloEnableTildane(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloDisableTildane(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloWaitForTildaneIdle(HWX_ADAPTER_HANDLE Handle);

// The controller reads and writes its blocks little-endian: the multi-byte
// fields of a command-block header, a receive frame descriptor and a
// transmit block's body, turned between the host's order and the
// controller's in place (the same swap either way). On a little-endian host
// they stay as they are.
void _HwxPeloCpuToLittleEndianCommandBlockHeader(PELO_COMMAND_BLOCK_HEADER* Header);
void _HwxPeloCpuToLittleEndianRfd(PELO_RFD* Rfd);
void _HwxPeloCpuToLittleEndianTcb(PELO_TRANSMIT_CB* Tcb);
