// The 40G adapter layer's external PHYs: identifying them, the access paths
// to the devices behind the controller's management ports (the I2C command
// register, the SFP module's EEPROM, the second chip's PHY-ID EEPROM and
// side band), PHY flash ownership and the external copper PHY's flash.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Identification.

// The board's external PHY type (a dalv_aq_phy_type value) by its device
// ID; 1 for a board without an external PHY.
HWX_STATUS _HwxDalvGetExternalPhyType(HWX_ADAPTER_HANDLE Handle, UINT32* PhyType);
// Fills PhyInfo at initialisation (in I2C port mode: sets the I2C mode bits
// of the four ports instead).
HWX_STATUS _HwxDalvFillExternalPhyInfo(HWX_ADAPTER_HANDLE Handle);
HWX_SFP_TYPE _HwxDalvGetSfpType(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The I2C command register of a management port (0-3). Each transfer takes
// PHY flash ownership when the caller does not hold it.

HWX_STATUS _HwxDalvWaitForI2cCompletionByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 PortNum);
HWX_STATUS _HwxDalvReadI2CWordByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 Offset,
                                         UINT8 DeviceAddress, UINT8 PortNum, UINT16* Value);
HWX_STATUS _HwxDalvWriteI2CWordByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 Offset,
                                          UINT8 DeviceAddress, UINT8 PortNum, UINT16 Value);
HWX_STATUS _HwxDalvReadI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                         UINT8 DeviceAddress, UINT8 PortNum, UINT8* Value);
// Rewrites the word at the even offset with the byte in its place.
HWX_STATUS _HwxDalvWriteI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                          UINT8 DeviceAddress, UINT8 PortNum, UINT8 Value);
// On the board's I2C port: the MDIO port, one further on the 25G PHY boards.
HWX_STATUS _HwxDalvReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                               UINT8* Value);
HWX_STATUS _HwxDalvWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                                UINT8 Value);
// The SFP module's EEPROM (device 0xA0) on the board's I2C port.
HWX_STATUS _HwxDalvReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value);
HWX_STATUS _HwxDalvWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value);
// The LAN port's command register done without error, polled up to 1,000
// times 10 µs apart.
HWX_STATUS _HwxDalvWaitForI2CReady(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The second chip's PHY-ID EEPROM (0xA8 on management port 1 or 3).

// Finds it: 1 on another MAC type, else 0 with PhyIdInfo filled.
HWX_STATUS _HwxDalvGetPhyIdNvmConfiguration(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxDalvIsPhyIdNvmSupported(HWX_ADAPTER_HANDLE Handle);
// One byte; 1 for a byte past the EEPROM's end.
HWX_STATUS _HwxDalvReadPhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Data);
HWX_STATUS _HwxDalvWritePhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
// Size bytes from byte 0 by words, an odd size's last byte alone; 1 for a
// size past the EEPROM's end.
HWX_STATUS _HwxDalvReadPhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                     HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxDalvWritePhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                      HWX_WRITE_FLASH_CALLBACK DisplayPercent);

// ---------------------------------------------------------------------------
// The second chip's side band: a register (0-0xFFFF) of a target (0-7) for
// the LAN port.

HWX_STATUS _HwxDalvWaitForSBOcfxReady(HWX_ADAPTER_HANDLE Handle, UINT32* Command);
HWX_STATUS _HwxDalvReadSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                        UINT32 Target, UINT32* Value);
HWX_STATUS _HwxDalvWriteSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32 Value);

// ---------------------------------------------------------------------------
// PHY debug mode, PHY flash ownership and the external copper PHY's flash.

// Takes PHY link management away from the firmware (EnableSingle: this
// port; EnableAll as well: every port) or gives it back (both FALSE),
// through the tools queue. The tools queue's refusal is returned; a refused
// command answers HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED.
HWX_STATUS _HwxDalvSetPhyDebugMode(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableSingle,
                                   BOOLEAN EnableAll);

// PHY flash ownership: the NVM write ownership plus PHY debug mode on every
// port; PhyInfo.FlashInfo.FlashAcquired follows it. A debug-mode failure
// during the acquire gives the NVM ownership back.
HWX_STATUS _HwxDalvAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
// The same around the copper PHY's own hand-over of its flash: taken after
// the ownership (a failure leaves the ownership held), given back before it
// (a failure is only traced).
HWX_STATUS _HwxDalvAqantiaAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvAqantiaReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// Finds which of the port's four PHY devices carries the flash, the current
// one first, and keeps its address in PhyInfo.PhyAddress; the current PHY
// address is left as it was.
HWX_STATUS _HwxDalvDetectPhyFlash(HWX_ADAPTER_HANDLE Handle);
// The flash's operations at PhyInfo.PhyAddress, the current PHY address
// restored afterwards.
HWX_STATUS _HwxDalvReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS _HwxDalvWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
HWX_STATUS _HwxDalvErasePhyFlash(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageLength,
                                     HWX_WRITE_FLASH_CALLBACK DisplayPercent);
HWX_STATUS _HwxDalvWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                      UINT32 ImageLength, BOOLEAN IsEraseRequired,
                                      HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The copper PHY's reset with the firmware's link management off around it;
// the reset's status.
HWX_STATUS _HwxAquantiaDalvResetPhy(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The bit-banged I2C master on management port 0's lines, and the
// checksummed combined register access of devices on that bus.

// A 16-bit register of the device at DeviceAddress (bits 1-7; bit 0 the
// read flag), up to three attempts with a bus clear before each retry. The
// locked forms take PHY flash ownership for the transfer unless it is held.
HWX_STATUS _HwxDalvWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                                    UINT8 DeviceAddress);
HWX_STATUS _HwxDalvReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                                   UINT8 DeviceAddress);
HWX_STATUS _HwxDalvWriteI2CCombinedUnlocked(HWX_ADAPTER_HANDLE Handle, UINT16 Offset,
                                            UINT16 Value, UINT8 DeviceAddress);
HWX_STATUS _HwxDalvReadI2CCombinedUnlocked(HWX_ADAPTER_HANDLE Handle, UINT16 Offset,
                                           UINT16* Value, UINT8 DeviceAddress);
// The ones'-complement addition of two bytes (the carry out of bit 7 added
// back in).
UINT8 _HwxDalvI2cCsumAdd(UINT8 Add1, UINT8 Add2);
// Bus conditions and transfers. A line that does not follow, or a missing
// acknowledge, is HWX_STATUS_IO_FAILURE.
void _HwxDalvI2cStart(HWX_ADAPTER_HANDLE Handle);
void _HwxDalvI2cStop(HWX_ADAPTER_HANDLE Handle);
void _HwxDalvI2cBusClear(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvI2cClockOutByte(HWX_ADAPTER_HANDLE Handle, UINT8 Byte);
HWX_STATUS _HwxDalvI2cClockOutByteWithAck(HWX_ADAPTER_HANDLE Handle, UINT8 Byte);
HWX_STATUS _HwxDalvI2cClockInByte(HWX_ADAPTER_HANDLE Handle, UINT8* Byte);
HWX_STATUS _HwxDalvI2cClockInByteWithAck(HWX_ADAPTER_HANDLE Handle, UINT8* Byte);
HWX_STATUS _HwxDalvI2cClockOutBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Bit);
HWX_STATUS _HwxDalvI2cClockInBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Bit);
HWX_STATUS _HwxDalvI2cGetAck(HWX_ADAPTER_HANDLE Handle);
// The line primitives on the caller's copy of the parameter register.
HWX_STATUS _HwxDalvI2cSetData(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl, BOOLEAN Bit);
BOOLEAN _HwxDalvI2cGetData(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl);
void _HwxDalvI2cRaiseClk(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl);
void _HwxDalvI2cLowerClk(HWX_ADAPTER_HANDLE Handle, UINT32* I2cCtl);
