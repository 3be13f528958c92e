// The 40G adapter layer's 25G external PHY: its micro-controller, EEPROM
// and firmware upload; its SBus, SerDes firmware and KR training logs; its
// line services: FEC, loopbacks, forced link, faults, counters and
// temperature.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxphynvm.h"
#include "hwx/hwxtypes.h"
#include "hwxpoll_i.h"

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
// SBus access, the SBus master's and the SerDes processors' firmware, and the
// SerDes lanes' KR training logs. The SBus is reached through the PHY's MDIO
// device 31; its receivers are 0xFD (the SBus master), 0xFF (the SerDes
// firmware target) and lane + 1 (one lane's SerDes).

// One interrupt kind of a processor behind the SBus: its request code placed
// in its field, and the answer it expects (answer AND SuccessMask equals
// SuccessValue).
struct HWX_FHO_INTERRUPT_DATA {
  HWX_FW_MODULE_TYPE ModuleType;
  UINT32 InterruptId;
  UINT16 SuccessMask;
  UINT16 SuccessValue;
};

// The interrupts the library asks, by row: SerDes CRC check, SerDes KR
// training log read, SerDes version, SerDes build, SBus master version, SBus
// master build, SBus master CRC check.
extern const std::array<HWX_FHO_INTERRUPT_DATA, 7> Global_FhoInterrupt;

// One SBus register of a receiver, written or read.
HWX_STATUS _HwxDalvFhoWriteSbusIndirect32(HWX_ADAPTER_HANDLE Handle, UINT8 SbusReceiver,
                                          UINT8 SbusReceiverRegister, UINT32 Data);
HWX_STATUS _HwxDalvFhoReadSbusIndirect32(HWX_ADAPTER_HANDLE Handle, UINT8 SbusReceiver,
                                         UINT8 SbusReceiverRegister, UINT32* Data);
// The data phase of one SBus operation whose command and address are
// already set.
HWX_STATUS _HwxDalvFhoWriteSbusBurstIndirect32(HWX_ADAPTER_HANDLE Handle, UINT32 Data);
HWX_STATUS _HwxDalvFhoReadSbusBurstIndirect32(HWX_ADAPTER_HANDLE Handle, UINT32* Data);
// Starts one SBus operation once the previous one is done and waits for it:
// HWX_STATUS_TIMEOUT while it stays busy.
HWX_STATUS _HwxDalvFhoExecuteSbusRamAccess(HWX_ADAPTER_HANDLE Handle);
// Asks the processor behind receiver SbusAddress one interrupt with its
// data and waits for the answer, stored in *Data: HWX_STATUS_IO_FAILURE
// when it is not the expected one, HWX_STATUS_TIMEOUT while it stays busy,
// 1 for a module other than the SBus master or the SerDes.
HWX_STATUS _HwxDalvFhoGetDataFromSbusInterface(HWX_ADAPTER_HANDLE Handle, UINT8 SbusAddress,
                                               HWX_FHO_INTERRUPT_DATA InterruptInfo,
                                               UINT16 InterruptData, UINT16* Data);
// Loads ImageSize / 2 little-endian 32-bit words of the image (ImageSize
// counts 16-bit words) into the SBus master's or the SerDes' instruction
// memory and has the processor check it. A failing word write puts the
// processor back to running before its status is answered.
HWX_STATUS _HwxDalvFhoUploadFirmwareIndirect(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Module,
                                             UINT16* Image, UINT32 ImageSize,
                                             HWX_WRITE_FLASH_CALLBACK DisplayPercent);
// The steps around an upload: the processor halted with its instruction
// memory open for a burst, and afterwards closed, running and checked
// (HWX_STATUS_FIRMWARE_CRC_FAILED for the SBus master's failed check,
// HWX_STATUS_IO_FAILURE for the SerDes').
HWX_STATUS _HwxDalvFhoConfigureSbusFwUpload(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvFhoConfigureSerdesFwUpload(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvFhoRestoreSbusConfigurationAfterFwUpload(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvFhoRestoreSerdesConfigurationAfterFwUpload(HWX_ADAPTER_HANDLE Handle);
// A module's firmware version in bits 16-31 and its build in bits 0-15 (the
// Yorl's version is PHY register 0, build 0); 1 for another module.
HWX_STATUS _HwxDalvFhoGetFirmwareVersionEx(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE ModuleType,
                                           UINT32* Version);
HWX_STATUS _HwxDalvFhoGetFirmwareVersionSerdes(HWX_ADAPTER_HANDLE Handle, UINT16* FwVersion,
                                               UINT16* Build);
HWX_STATUS _HwxDalvFhoGetFirmwareVersionSbus(HWX_ADAPTER_HANDLE Handle, UINT16* FwVersion,
                                             UINT16* Build);
// The KR training logs of a line's SerDes, each value one interrupt whose
// status is not checked (a failed read leaves its field as it was). Always 0.
HWX_STATUS _HwxDalvFhoGetKrTrainingLogs(HWX_ADAPTER_HANDLE Handle, UINT8 Line,
                                        HWX_KR_TRAINING_LOGS* Logs);

// ---------------------------------------------------------------------------
// Line services: FEC, loopbacks, forced link, faults, counters and
// temperature.

// The PHY's register of an MDIO device, through the generic PHY register
// access; the modify reads it, keeps the bits of Keep and sets those of Set.
HWX_STATUS _HwxDalvFhoReadRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Device, UINT32 Register,
                                   UINT16* Value);
HWX_STATUS _HwxDalvFhoWriteRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Device, UINT32 Register,
                                    UINT16 Value);
HWX_STATUS _HwxDalvFhoModifyRegister(HWX_ADAPTER_HANDLE Handle, UINT32 Device, UINT32 Register,
                                     UINT16 Keep, UINT16 Set);

// The FEC mode of a line (0-4) on the line or host side, as a bit set:
// bit 0 lane FEC on, bit 1 its bit 0, bit 2 its kind (4 set, 6 clear),
// bit 3 BASE-R FEC, bit 4 its error indication (each of the last two only
// as far as the line's ability register allows). 1 for a line above 4,
// with nothing read or written; else the first PHY failure.
HWX_STATUS _HwxDalvFhoGetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32* FecMode);
// Also switches the line's link control bit 0 off, for good.
HWX_STATUS _HwxDalvFhoSetFecMode(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                 UINT32 FecMode);
// Sets or clears bits 12-15 of device 3 register 0xF010.
HWX_STATUS _HwxDalvFhoSetLineLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// Turning a loopback on takes this port's PHY link from the firmware,
// forces the link and sets the loopback bit of every lane; turning it off
// clears the bits, gives the link back and resets it with autonegotiation
// and no loopback. FALSE on any failure.
BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Forces the PHY's link up and the port's MAC link control with it. The
// first PHY register failure; the MAC link control's access is not
// checked.
HWX_STATUS _HwxDalvFhoForceLinkOnPhy(HWX_ADAPTER_HANDLE Handle);

// The 38 transmit and receive fault bits of the 19 fault registers: for
// register k, its bit 11 is bit 2k and its bit 10 bit 2k + 1. A failed read
// leaves 0 and is returned.
HWX_STATUS _HwxDalvFhoGetTxRxFaults(HWX_ADAPTER_HANDLE Handle, UINT64* FaultStatus);
// Adds the PHY's counters of the blocks the link speed selects into
// PhyInfo.TxRxStatistics and sets its FIFO and drop figures; the first
// failure ends it.
HWX_STATUS _HwxDalvFhoGetTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats);
// The 48-bit counter at LowRegAddress (low, middle, high) of device 4
// (IsTx) or 3; *Statistic is written only when all three reads succeed,
// else the first failure is returned.
HWX_STATUS _HwxDalvFhoCalculateStatistic(HWX_ADAPTER_HANDLE Handle, UINT16 LowRegAddress,
                                         BOOLEAN IsTx, UINT64* Statistic);
// Clears the device 3 counter block at ResetRegister; HWX_STATUS_TIMEOUT
// when its clear bit is still set after 20 reads.
HWX_STATUS _HwxDalvFhoResetStatiscs(HWX_ADAPTER_HANDLE Handle, UINT16 ResetRegister);
// Clears every counter block, the drop counters and the software packet,
// byte and CRC-error counts.
HWX_STATUS _HwxDalvFhoClearStatiscs(HWX_ADAPTER_HANDLE Handle);

// The PHY's temperature in degrees, from a measurement taken now.
HWX_STATUS _HwxDalvFhoGetPhyTemperature(HWX_ADAPTER_HANDLE Handle, INT8* Temperature);
// The alarm threshold in degrees.
HWX_STATUS _HwxDalvFhoGetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8* Threshold);
HWX_STATUS _HwxDalvFhoSetPhyTemperatureThreshold(HWX_ADAPTER_HANDLE Handle, INT8 Threshold);
// Sensor 0's temperature and caution threshold.
HWX_STATUS _HwxDalvFhoReadThermalData(HWX_ADAPTER_HANDLE Handle, HWX_THERMAL_DATA* ThermalData);

// A poll of the 25G PHY through the one poll helper: read(&value) until it
// fails or done(value) holds; *status is the last read's. True when done was
// seen. A card that has left the bus ends it at once.
template <typename T, typename Read, typename Done>
bool _HwxDalvFhoPoll(HWX_ADAPTER_HANDLE Handle, const HwxPollTiming& Timing, Read&& read,
                     Done&& done, T* Value, HWX_STATUS* Status) {
  *Status = HWX_STATUS_SUCCESS;
  const bool ended = _HwxPollAdapter(
      Handle, Timing,
      [&] {
        *Status = read(Value);
        return *Value;
      },
      [&](T value) { return *Status != HWX_STATUS_SUCCESS || done(value); });
  return ended && *Status == HWX_STATUS_SUCCESS;
}
