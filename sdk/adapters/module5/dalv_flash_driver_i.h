// The 40G adapter layer's NVM access through the OS network driver that owns
// the device (driverless mode with the driver's NVM channel open): the
// shadow RAM's words, checksum and image write, and the flash's bytes,
// image, size and modules, each request of the channel repeated while the
// driver answers busy.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"

// Runs request (returning HWX_STATUS) until it answers something other than
// HWX_STATUS_FLASH_BUSY, waiting DelayMs between tries, at most Tries
// times; the last answer counts.
template <typename Request>
HWX_STATUS _HwxDalvRetryWhileBusy(UINT32 Tries, UINT32 DelayMs, Request request) {
  HWX_STATUS status = HWX_STATUS_FLASH_BUSY;
  _HwxPollFor({Tries, _HwxMilliseconds(DelayMs), HwxPollOrder::kWaitBetween}, [&] {
    status = request();
    return status != HWX_STATUS_FLASH_BUSY;
  });
  return status;
}

// A channel request under the driver's busy rule: repeated every 100 ms for
// at most 180 s.
template <typename Request>
HWX_STATUS _HwxDalvBaseDriverRequest(Request request) {
  constexpr UINT32 kBusyTries = 1800;
  constexpr UINT32 kBusyDelayMs = 100;
  return _HwxDalvRetryWhileBusy(kBusyTries, kBusyDelayMs, request);
}

// The driver's status byte as a status: 0 idle, HWX_STATUS_FLASH_READ_ACTIVE
// or HWX_STATUS_FLASH_WRITE_ACTIVE while it works, HWX_STATUS_FLASH_BUSY,
// HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED (5) and HWX_STATUS_IOCTL_FAILED for
// any other byte; HWX_STATUS_IO_FAILURE when the request fails.
HWX_STATUS _HwxDalvBaseDriverGetDriverStatus(HWX_ADAPTER_HANDLE Handle);
// Reads the driver's status every Grid µs while it answers busy, for at
// most WaitingTime ms (then HWX_STATUS_TIMEOUT); a working driver counts as
// ready. 0 at once for a zero Grid or time, or a time shorter than Grid.
HWX_STATUS _HwxDalvBaseDriverWaitForDriverReadiness(HWX_ADAPTER_HANDLE Handle, UINT32 WaitingTime,
                                                    UINT32 Grid);
// Ends the driver's open transaction on the module with a last write of one
// zero byte; 0 without sending anything when no write transaction is open.
HWX_STATUS _HwxDalvBaseDriverStopTransaction(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);

// The shadow RAM. A word of it, like a run of words, comes from the valid
// bank; the words from its size up to twice its size are flash byte
// 2 x WordIndex on (bank 1 from word 0x8000 of a 32,768-word shadow RAM).
HWX_STATUS _HwxDalvBaseDriverReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                          UINT16* Value);
HWX_STATUS _HwxDalvBaseDriverReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                                UINT32 WordCount, UINT16* Data);
// A single write, then the wait for the driver; a failed wait is the
// answer.
HWX_STATUS _HwxDalvBaseDriverWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                           UINT16 Data);
// The checksum word through the driver, which computes it and commits the
// shadow RAM (ending the transaction under way).
HWX_STATUS _HwxDalvBaseDriverUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvBaseDriverVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle);
// Writes an image of the shadow RAM as one transaction: words below 0x1000
// and from 0xF000 (bytes) that differ from CurrentImage and are no module
// pointers, 4 KB chunks between; then the checksum. The device's MAC
// addresses are kept unless WriteMacAddress; module pointer words are never
// written. Nothing past the image is read; a failure after the first write
// ends the transaction with the stop request.
HWX_STATUS _HwxDalvBaseDriverWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle,
                                                    UINT16* ImageToWrite,
                                                    UINT32 ImageToWriteSize,
                                                    BOOLEAN WriteMacAddress,
                                                    BOOLEAN WriteFirmwarePointers,
                                                    UINT16* CurrentImage);
// The byte offset of the shadow RAM's valid bank in the flash: 0 when bank
// 0's control word marks it valid, else 0x10000 when bank 1's does;
// HWX_STATUS_NO_EEPROM when neither does.
HWX_STATUS _HwxDalvBaseDriverGetValidBankOffset(HWX_ADAPTER_HANDLE Handle, UINT32* Offset);
// Whether the shadow-RAM word points to a module (words 68 and 77 only with
// a firmware version above 0x40016; word 3 not on the second chip).
BOOLEAN _HwxDalvIsFlashModulePointer(HWX_ADAPTER_HANDLE Handle, UINT32 FirmwareVersion,
                                     UINT32 WordOffset);

// The flash. The size is probed at 8, 4 and 2 MB and kept in
// FlashInfo.ActualFlashSize.
HWX_STATUS _HwxDalvBaseDriverGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
HWX_STATUS _HwxDalvBaseDriverReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
HWX_STATUS _HwxDalvBaseDriverReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                         UINT16* Value);
HWX_STATUS _HwxDalvBaseDriverReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                         UINT32* Value);
HWX_STATUS _HwxDalvBaseDriverReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                            UINT32* BufferSize,
                                            HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// BufferSize bytes from Offset of the module (the shadow RAM's valid bank
// for module 0), in pieces that end on 4 KB boundaries.
HWX_STATUS _HwxDalvBaseDriverReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                             UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// Erases the free area that stages the module's updates (the module's
// size of it), then waits for the driver.
HWX_STATUS _HwxDalvBaseDriverEraseFlashModuleFpa(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_FLASH_MODULES Module);
// Writes the whole module (BufferSize its size; Offset unused) in 4 KB
// pages as one transaction and waits for its installation.
HWX_STATUS _HwxDalvBaseDriverWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                              UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// The readiness wait, the free area's erase (not for module 0) and the
// write.
HWX_STATUS _HwxDalvBaseDriverUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                               UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// The driver serialises NVM access: nothing to take or give back; 0.
HWX_STATUS _HwxDalvBaseDriverAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
HWX_STATUS _HwxDalvBaseDriverReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle);
