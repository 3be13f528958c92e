// The 40G adapter layer's line services of the 25G external PHY: its PMA
// and PCS loopbacks.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxphynvm.h"
#include "hwx/hwxtypes.h"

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

// Turning a loopback on takes this port's PHY link from the firmware and
// sets the loopback bit of every lane; turning it off gives the link back
// and resets it with autonegotiation and no loopback. FALSE on any failure.
BOOLEAN _HwxDalvFhoSetPmaLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxDalvFhoSetPcsLoopback(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
