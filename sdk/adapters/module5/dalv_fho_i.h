// The 40G adapter layer's 25G external PHY: its micro-controller, EEPROM
// and firmware upload; its line services: the PMA and PCS loopbacks.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxphynvm.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// The micro-controller: reset, the Yorl RAM, the EEPROM and the module
// upload. Every register is the PHY's device 31, reached through the
// generic PHY register access at the current PHY address.

// The reset map: ResetType bit 0 holds 0x4000, bit 1 0x8000 of the reset
// control; with bit 2 the map is written with 0x2000, else a non-zero map
// alone; else bit 3 resets the PHY through the GPIO pin; else 1.
HWX_STATUS _HwxDalvFhoResetPhyEx(HWX_ADAPTER_HANDLE Handle, UINT16 ResetType);
// Reset type 15: 0xE000 written to the reset control.
HWX_STATUS _HwxDalvFhoResetPhy(HWX_ADAPTER_HANDLE Handle);
// Pulses the PHY's reset pin (16 for MDIO ports 0 and 1, else 17) twice,
// 100 ms apart; HWX_STATUS_ADAPTER_RESET_FAILED when the pin is not a GPIO
// output.
HWX_STATUS _HwxDalvFhoResetPhyViaGpio(HWX_ADAPTER_HANDLE Handle);

// Loads one module into the running PHY with the firmware's link management
// off on every port. An image smaller than the NVM's PHY firmware module is
// the module's bare code; a larger one is a PHY firmware image the module
// is located in (HWX_STATUS_FLASH_IMAGE_BAD when it does not lie inside).
HWX_STATUS _HwxDalvFhoUploadFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE ModuleType,
                                           UINT8* Image, UINT32 ImageSize,
                                           HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The code of a module in a PHY firmware image of size bytes: *Module at
// its first word, *ModuleSize in words. 1 for a module type without a
// pointer; HWX_STATUS_FLASH_IMAGE_BAD when the pointer, the header or the
// code falls outside the image.
HWX_STATUS _HwxDalvFhoGetUcodeModuleFromBuffer(HWX_FW_MODULE_TYPE ModuleType,
                                               UINT8* PhyModuleBuffer, UINT32 Size,
                                               UINT8** Module, UINT32* ModuleSize);

// One Yorl RAM step (1 read, 2 write), waiting up to 20 reads for the busy
// bit; the last access's status (still busy is no error).
HWX_STATUS _HwxDalvFhoExecuteYorlCommand(HWX_ADAPTER_HANDLE Handle, UINT16 Command);
// Writes YorlSize words into the Yorl RAM from address 0, with Reset the
// PHY held in reset (0x6000) around it; progress every 200 words. The first
// failing word ends it with that failure; otherwise the CRC read's status.
HWX_STATUS _HwxDalvFhoUploadYorlFirmware(HWX_ADAPTER_HANDLE Handle, UINT16* YorlImage,
                                         UINT32 YorlSize, BOOLEAN Reset,
                                         HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// Reads the whole Yorl RAM (0x8000 words); *YorlImageSize becomes 0x8000.
HWX_STATUS _HwxDalvFhoDownloadYorlFirmware(HWX_ADAPTER_HANDLE Handle, UINT16* YorlImage,
                                           UINT32* YorlImageSize);
// The EEPROM-to-RAM transfer parameters.
HWX_STATUS _HwxDalvFhoSetEepromAccessParameters(HWX_ADAPTER_HANDLE Handle, UINT16 SourceAddress,
                                                UINT32 DestinationAddress, UINT16 DataSize);

// EEPROM access: NVM write ownership, the firmware's link management off
// for this port, fuses-control bit 0 (the value before kept in the
// adapter's record) and the reset control at 0x2000; FlashAcquired follows
// it. Steps done before a failure are not undone. Releasing what is not
// prepared is a warning and success.
HWX_STATUS _HwxDalvFhoPrepareEepromAccess(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvFhoReleaseEepromAccess(HWX_ADAPTER_HANDLE Handle);
// Polls the EEPROM status until no operation runs (up to 200 reads): 0 for
// a final code of 0 or 1, HWX_STATUS_TIMEOUT for one still running or
// failed; a failed read is returned. The last byte read goes to
// ReturnedData unless it is null.
HWX_STATUS _HwxDalvFhoWaitForEepromOperationCompletion(HWX_ADAPTER_HANDLE Handle,
                                                       UINT8* ReturnedData);
// One byte with access already prepared.
HWX_STATUS _HwxDalvFhoReadPhyEepromByte(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS _HwxDalvFhoWritePhyEepromByte(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
// One byte, preparing and releasing the access unless it is prepared; 1 for
// an offset above 0xFFFF.
HWX_STATUS _HwxDalvFhoReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS _HwxDalvFhoWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
// Fills PhyInfo.EepromInfo: detected by the PHY's status bit or, without
// it, by reading byte 0.
HWX_STATUS _HwxDalvFhoDetectPhyEeprom(HWX_ADAPTER_HANDLE Handle);
// Writes 0 to all 65,536 bytes.
HWX_STATUS _HwxDalvFhoErasePhyEeprom(HWX_ADAPTER_HANDLE Handle);
// ImageLength bytes from byte 0, progress every 200; 1 above 0x10000 bytes.
HWX_STATUS _HwxDalvFhoReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                         UINT32 ImageLength,
                                         HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxDalvFhoWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                          UINT32 ImageLength, BOOLEAN IsEraseRequired,
                                          HWX_WRITE_FLASH_CALLBACK DisplayPercent);

// ---------------------------------------------------------------------------
// Line services.

// Turning a loopback on takes this port's PHY link from the firmware and
// sets the loopback bit of every lane; turning it off gives the link back
// and resets it with autonegotiation and no loopback. FALSE on any failure.
BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
