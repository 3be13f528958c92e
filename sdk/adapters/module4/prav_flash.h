// The module-4 family's serial flash: one fixed 1 MB part with 64 KB
// sectors, reached one SPI command at a time through the flash command and
// data registers.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// The command writer's answers for an opcode it does not send, and for a
// FIFO that never empties.
constexpr HWX_STATUS PRAV_FLASH_BAD_OPCODE = static_cast<HWX_STATUS>(-24);
constexpr HWX_STATUS PRAV_FLASH_FIFO_NOT_EMPTY = static_cast<HWX_STATUS>(-25);

HWX_STATUS _HwxPravMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxPravGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
HWX_STATUS _HwxPravGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxPravGetFlashChipIdString(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer, UINT32* Length);

HWX_STATUS _HwxPravWriteFlashCommand(HWX_ADAPTER_HANDLE Handle, UINT8 Opcode, UINT32 Data);
HWX_STATUS _HwxPravPollFlashCmdNotBusy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravPollFlashCmdWorkDone(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravPollFlashFifoStatus(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxPravReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
HWX_STATUS _HwxPravReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
HWX_STATUS _HwxPravReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxPravReadFlashData(HWX_ADAPTER_HANDLE Handle, UINT32 StartByte, UINT32 Dwords,
                                 UINT32* Buffer);
HWX_STATUS _HwxPravWriteFlashData(HWX_ADAPTER_HANDLE Handle, const UINT32* Source,
                                  UINT32 DestinationByte, UINT32 Dwords);

HWX_STATUS _HwxPravEraseFlashSectors(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 ByteCount,
                                     UINT8 EraseOpcode, UINT32 SectorSize);
HWX_STATUS _HwxPravEraseEntireFlashImage(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ByteCount,
                                   HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS _HwxPravReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* ByteCount,
                                  HWX_WRITE_FLASH_CALLBACK Callback);
