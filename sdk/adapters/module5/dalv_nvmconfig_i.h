// The 40G adapter layer's NVM configuration records: feature-configuration
// records and immediate fields through firmware's configuration commands
// (over the tools queue, or through the OS network driver), the feature
// records decoded from the shadow RAM or an image and written into an
// image, the ANVM question and the part number.
#pragma once

#include "hwx/hwxadapter.h"

// One feature-configuration record.
struct HWX_DALV_FCID {
  UINT8 FeatureMajor;
  UINT8 FeatureMinor;
  UINT8 ConfigurationMajor;
  UINT8 ConfigurationMinor;
};
static_assert(sizeof(HWX_DALV_FCID) == 4);

// Firmware's records of the ID (0: all of them) into ConfigData, their
// count in *ItemCount; the records are firmware's and pass through as
// they are. A refused command is HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED.
HWX_STATUS _HwxDalvReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId,
                                        UINT8* ConfigData, UINT16 BufferSize, UINT16* ItemCount);
HWX_STATUS _HwxDalvReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId,
                                          UINT8* ConfigData, UINT16 BufferSize, UINT16* ItemCount);
HWX_STATUS _HwxDalvWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                         UINT16 BufferSize, UINT16 ItemCount);
HWX_STATUS _HwxDalvWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                           UINT16 BufferSize, UINT16 ItemCount);
// The same on the OS driver's route, under the NVM ownership.
HWX_STATUS _HwxDalvBaseDriverReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId,
                                                  UINT8* ConfigData, UINT16 BufferSize,
                                                  UINT16* ItemCount);
HWX_STATUS _HwxDalvBaseDriverReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId,
                                                    UINT8* ConfigData, UINT16 BufferSize,
                                                    UINT16* ItemCount);
HWX_STATUS _HwxDalvBaseDriverWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                                   UINT16 BufferSize, UINT16 ItemCount);
HWX_STATUS _HwxDalvBaseDriverWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                                     UINT16 BufferSize, UINT16 ItemCount);

// The device's feature records into Records (at most *Count; null: only
// counted), their number in *Count. No module:
// HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW; an unreadable pointer word:
// HWX_STATUS_EEPROM_READ_FAILED; too small an array:
// HWX_STATUS_NOT_ENOUGH_SPACE with the count.
HWX_STATUS _HwxDalvReadNvmConfig(HWX_ADAPTER_HANDLE Handle, HWX_DALV_FCID* Records, UINT32* Count);
// The same from an image of ImageSize words; a module that lies outside
// it is HWX_STATUS_FLASH_IMAGE_BAD.
HWX_STATUS _HwxDalvReadNvmConfigFromBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                           UINT32 ImageSize, HWX_DALV_FCID* Records, UINT32* Count);
// Count records into the image's module, which then holds exactly them; a
// module with room for fewer answers 1 and nothing is written.
HWX_STATUS _HwxDalvWriteNvmConfigToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize, HWX_DALV_FCID* Records, UINT32 Count);
// Not built for this family: HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _HwxDalvWriteNvmConfig(HWX_ADAPTER_HANDLE Handle);
// Whether the adapter's NVM has the configuration sections.
BOOLEAN _HwxDalvIsAnvmSupported(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size);
