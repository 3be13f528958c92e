// The device API's operations on an external PHY's own non-volatile memory:
// the serial flash or EEPROM that holds the PHY's firmware, the small PHY
// identification NVM, PHY firmware modules and the PHY image reload.
//
// The family (or a generic engine it installs) detects the memory once and
// records its geometry in the adapter's PhyInfo; later queries answer from
// there. Offsets and sizes count bytes. Unless a comment says otherwise an
// invalid handle answers 1, a missing pointer the operation needs 1 and an
// empty slot 0xC86A0003 ("Not Implemented").
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// The PHY firmware modules.
enum HWX_FW_MODULE_TYPE : UINT32 {
  HWX_FW_MODULE_SBUS = 0,
  HWX_FW_MODULE_SERDES = 1,
  HWX_FW_MODULE_YORL = 2,
  HWX_FW_MODULE_COUNT = 3,
};

// One side's KR link-training requests: presets, initialisations, and per
// coefficient the increments, decrements, and the maximum and minimum
// responses.
struct HWX_KR_TRAINING_STATS {
  UINT16 PresetRequests;
  UINT16 InitializeRequests;
  struct {
    UINT16 IncrementRequests[3];
    UINT16 DecrementRequests[3];
    UINT16 MaxResponses[3];
    UINT16 MinResponses[3];
  } Stats;
};

// A SerDes lane's KR link-training log.
struct HWX_KR_TRAINING_LOGS {
  BOOLEAN ResetStats;
  UINT16 RxMetrics;
  UINT16 LastRemoteRequset[8];
  UINT16 LastLocalRequest;
  HWX_KR_TRAINING_STATS LocalStats;
  HWX_KR_TRAINING_STATS RemoteStats;
};

// ---------------------------------------------------------------------------
// Detection and geometry.

// The kind of memory behind the PHY; HWX_PHY_NO_NVM for an invalid handle.
HWX_PHY_NVM_TYPE HwxGetPhyNvmType(HWX_ADAPTER_HANDLE Handle);
// The adapter's PHY EEPROM record, detected by the family the first time
// (without a call once it is detected). Out receives the record whatever the
// detection answered; the detection's status is the answer.
HWX_STATUS HwxGetPhyEepromInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_EEPROM_INFO* Out);
HWX_STATUS HwxGetPhyEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// The same for the PHY flash.
HWX_STATUS HwxGetPhyFlashInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_FLASH_INFO* Out);
HWX_STATUS HwxGetPhyFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);

// ---------------------------------------------------------------------------
// Byte and image access. The byte operations take an offset below the
// memory's size and the image reads a buffer of at least its size; the image
// writes take an image that fits. A failed size query answers its status;
// anything out of range answers 1 with a message under debug mask 0x80180.

HWX_STATUS HwxReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS HwxWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
HWX_STATUS HwxReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                  BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxErasePhyEeprom(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS HwxReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
HWX_STATUS HwxWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
// The wider accesses leave the range to the family.
HWX_STATUS HwxReadPhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Value);
HWX_STATUS HwxReadPhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value);
HWX_STATUS HwxWritePhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value);
HWX_STATUS HwxWritePhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value);
HWX_STATUS HwxReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxErasePhyFlash(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// PHY flash ownership, kept as PhyInfo.FlashInfo.FlashAcquired: taking it
// while it is held, or giving it back while it is not, warns under debug
// mask 0x80000 and answers 0 without asking the family. An invalid handle
// answers HWX_STATUS_INVALID_ADAPTER_HANDLE.

HWX_STATUS HwxAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// The PHY identification NVM. An invalid handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE; on an
// adapter whose family does not report one the accesses answer
// HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE
// ("Feature is not supported in current mode").

// FALSE for an invalid handle or an empty slot.
BOOLEAN HwxIsPhyIdNvmSupported(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReadPhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Data);
HWX_STATUS HwxWritePhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
HWX_STATUS HwxReadPhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                HWX_WRITE_FLASH_CALLBACK Callback);
HWX_STATUS HwxWritePhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                 HWX_WRITE_FLASH_CALLBACK Callback);

// ---------------------------------------------------------------------------
// PHY firmware.

// Copies a firmware module out of the PHY into Buffer; *Size is the buffer's
// size and becomes the module's.
HWX_STATUS HwxDownloadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                        UINT8* Buffer, UINT32* Size);
// Loads a firmware module of Size bytes (at least one) into the PHY.
HWX_STATUS HwxUploadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                      UINT8* Image, UINT32 Size, HWX_WRITE_FLASH_CALLBACK Callback);
// Makes the PHY load its image again. An invalid handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE.
HWX_STATUS HwxReloadPhyImage(HWX_ADAPTER_HANDLE Handle);
