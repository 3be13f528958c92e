// The external-PHY NVM engines that families install in their PHY-NVM slots:
// the SPI flash behind a PHY's NVR interface (MDIO device 30), and the
// EEPROM behind a PHY's indirect EEPROM registers (over MDIO or I2C).
//
// The engines reach the PHY only through the device API: clause-45 register
// access with HwxReadPhyRegister16Ex / HwxWritePhyRegister16Ex at the
// adapter's PHY address, the PHY register and combined I2C slots, the PHY
// address slots, and the PHY-NVM wrappers themselves (size queries, byte
// accesses and PHY flash ownership, hwx/hwxphynvm.h). Each operation traces
// "Entering: %s\n" under debug mask 0x10000 and its failures under 0x180
// (range messages under 0x80180).
//
// The NVR interface's register table, commands and identifiers, and the
// EEPROM PHY's registers, are the PHY makers'; they live in hwxphyflash.cpp.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// The flash behind the NVR interface. The flash type 0x2400 names a part
// whose status register says ready in bit 7 and 256-byte pages in bit 0, and
// which takes its own status, program and erase commands.

// Slot 323: waits until the NVR interface is idle and takes it over from the
// PHY. On a type-0x2400 part still set to other than 256-byte pages it
// changes the page size and answers 0xC86A2051 ("PowerOn reset is
// required."). 0xC86A0004 when the interface stays busy.
HWX_STATUS _HwxAquantiaPreparePhyFlash(HWX_ADAPTER_HANDLE Handle);
// Slot 324: hands the NVR interface back to the PHY.
HWX_STATUS _HwxAquantiaReleasePhyFlash(HWX_ADAPTER_HANDLE Handle);
// Slot 334: identifies the part under PHY flash ownership and records its
// vendor, type and size in PhyInfo.FlashInfo (Detected only for a usable
// part); HWX_STATUS_NO_FLASH when the part is not usable or does not answer.
HWX_STATUS _HwxAquantiaDetectPhyFlash(HWX_ADAPTER_HANDLE Handle);
// Slot 333: erases the whole part under PHY flash ownership; HWX_STATUS_FLASH_ERASE_FAILED when
// the part reports an erase error, HWX_STATUS_TIMEOUT when it stays busy.
HWX_STATUS _HwxAquantiaErasePhyFlash(HWX_ADAPTER_HANDLE Handle);
// Slot 332: Length bytes from offset 0 into Buffer, with progress.
HWX_STATUS _HwxAquantiaReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 Length,
                                         HWX_WRITE_FLASH_CALLBACK Progress);
// Slot 328: the image from offset 0 in 256-byte pages (the last one padded
// with 0xFF), erasing the part first when asked, with progress.
HWX_STATUS _HwxAquantiaWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                          BOOLEAN IsEraseRequired,
                                          HWX_WRITE_FLASH_CALLBACK Progress);
// Slots 329 and 325: one byte, taking PHY flash ownership for the access
// unless it is held. The write answers 1 for an offset outside the flash.
HWX_STATUS _HwxAquantiaReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS _HwxAquantiaWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
// Slot 33: the PHY's firmware version word.
HWX_STATUS _HwxAquantiaGetExternalPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version);
// Resets the PHY (device 1, register 0, bit 15) and reads the bit up to 15
// times 100 ms apart until the reset has ended; HWX_STATUS_TIMEOUT when it has not.
HWX_STATUS _HwxAquantiaResetPhy(HWX_ADAPTER_HANDLE Handle);

// The steps the operations above are made of.
// Whether the NVR interface is busy (a failed read counts as busy).
BOOLEAN _HwxAquantiaIsPhyNvrBusy(HWX_ADAPTER_HANDLE Handle);
// Waits up to 3 s for the NVR interface to be idle; HWX_STATUS_TIMEOUT when not.
HWX_STATUS _HwxAquantiaWaitForNvr(HWX_ADAPTER_HANDLE Handle);
// Sets the data, dummy and address byte counts of the next NVR command.
HWX_STATUS _HwxAquantiaChangePhyNvrConfig(HWX_ADAPTER_HANDLE Handle, UINT32 DataBytes,
                                          UINT32 DummyBytes, UINT32 AddressBytes);
// The flash byte address of the next NVR command.
HWX_STATUS _HwxAquantiaSetPhyFlashOffset(HWX_ADAPTER_HANDLE Handle, UINT32 Offset);
// The flash part's status register.
HWX_STATUS _HwxAquantiaGetPhyFlashControl(HWX_ADAPTER_HANDLE Handle, UINT16* Control);
// Whether the part is busy programming or erasing (a failed status read
// counts as busy).
BOOLEAN _HwxAquantiaIsPhyFlashBusy(HWX_ADAPTER_HANDLE Handle);
// Sets or clears the part's write-enable latch; HWX_STATUS_CONFIGURATION_FAILED when the status
// register does not then show the request.
HWX_STATUS _HwxAquantiaEnablePhyFlashWrite(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The chip erase of slot 333 without PHY flash ownership.
HWX_STATUS _HwxAquantiaErasePhyFlashWithoutPreparing(HWX_ADAPTER_HANDLE Handle);
// The takeover of the NVR interface from the PHY.
HWX_STATUS _HwxAquantiaAcquirePhyFlash(HWX_ADAPTER_HANDLE Handle);
// Sets a type-0x2400 part to 256-byte pages, which takes effect at its next
// power-on.
HWX_STATUS _HwxAquantiaChangePhyFlashPageSizeAt45bd041(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The PHY flash's 16- and 32-bit accesses, big-endian compositions of the
// device API's byte and 16-bit accesses (slots 326, 327, 330, 331). The
// writes answer 1 before writing anything when the access does not lie wholly
// inside the PHY flash.

HWX_STATUS _HwxReadPhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Value);
HWX_STATUS _HwxReadPhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);
HWX_STATUS _HwxWritePhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value);
HWX_STATUS _HwxWritePhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);

// ---------------------------------------------------------------------------
// The EEPROM PHY: identifier 0x03E5 in register 0, a 64 KB EEPROM behind
// indirect registers, reached over MDIO (device 0 at PhyInfo.PhyAddress) or
// I2C (combined transfers at the I2C address PhyInfo.PhyAddress).

// Slot 342: finds the PHY on MDIO (the current PHY address, then 0-31) or on
// I2C (0xBE, then the even addresses 0-254) and records its address and the
// EEPROM's size (0xFFFF) in PhyInfo; 1 when no PHY answers. An MDIO search
// that finds none leaves the PHY address as it was.
HWX_STATUS _HwxCortinaDetectMdioPhyEeprom(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxCortinaDetectI2CPhyEeprom(HWX_ADAPTER_HANDLE Handle);
// Slot 24: the PHY's I2C address, detected first if need be.
UINT32 _HwxCortinaGetI2CPhyAddress(HWX_ADAPTER_HANDLE Handle);
// Slots 26 and 28: the PHY's registers.
HWX_STATUS _HwxCortinaReadMdioPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT16* Value);
HWX_STATUS _HwxCortinaWriteMdioPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                             UINT16 Value);
HWX_STATUS _HwxCortinaReadI2CPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                           UINT16* Value);
HWX_STATUS _HwxCortinaWriteI2CPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                            UINT16 Value);
// Slots 339 and 337: one EEPROM byte under PHY flash ownership.
HWX_STATUS _HwxCortinaReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS _HwxCortinaWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
// The same without taking ownership; HWX_STATUS_EEPROM_READ_FAILED (read) or
// HWX_STATUS_EEPROM_WRITE_FAILURE (write) when the EEPROM does not finish within 500 polls 1 ms
// apart.
HWX_STATUS _HwxCortinaReadPhyEeprom8Unlocked(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                             UINT8* Value);
HWX_STATUS _HwxCortinaWritePhyEeprom8Unlocked(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                              UINT8 Value);
// Slot 340: Count bytes (at most 65,536) from offset 0, giving ownership
// back for 5 ms every 512 bytes.
HWX_STATUS _HwxCortinaReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Count,
                                         HWX_WRITE_FLASH_CALLBACK Progress);
// Slot 338: writes the image with byte 0 cleared while the rest is written,
// so that a half-written image is never valid, with the same ownership
// rhythm; byte 0 gets Image[0] last, and only when every other byte was
// written. When everything succeeded the PHY reloads its EEPROM.
// IsEraseRequired is not used.
HWX_STATUS _HwxCortinaWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                          BOOLEAN IsEraseRequired,
                                          HWX_WRITE_FLASH_CALLBACK Progress);
// Slot 341: clears byte 0, which makes the stored image invalid.
HWX_STATUS _HwxCortinaErasePhyEeprom(HWX_ADAPTER_HANDLE Handle);
// Makes the PHY load its EEPROM again.
HWX_STATUS _HwxCortinaReloadPhyEeprom(HWX_ADAPTER_HANDLE Handle);
// Slot 33: the PHY's firmware version (register 34).
HWX_STATUS _HwxCortinaGetPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version);
