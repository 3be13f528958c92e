// The 40G adapter layer's NVM configuration records.
#include "module5/dalv_nvmconfig_i.h"

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmactypes.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_common.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"

namespace {

// Moves configuration records between a caller and the adapter's NVM. On the firmware path, Read
// or Write packs the arguments into a ConfigRead or ConfigWrite and passes its Send, with the
// struct as an untyped context, to a route: the tools queue, or the OS driver under flash
// ownership. On the direct path, a pointer word leads to a module made of a length word followed
// by two-word records, found in the shadow RAM or in a caller's image. The ANVM question and the
// part number read use the same device access but no records.
constexpr UINT32 kRecordWords = 2;
// The first-chip devices whose NVM has the configuration sections.
constexpr UINT16 kFirstChipAnvmDevices[] = {0x7401, 0x7402, 0x7403};
// The pointer words _HwxDalvIsAnvmSupported checks on a first-chip device; one absent section is
// enough for a no.
constexpr UINT32 kAnvmWords[] = {HWX_DALV_SR_FEATURE_CONFIG_WORD, HWX_DALV_SR_METADATA_WORD,
                                 HWX_DALV_SR_IMMEDIATE_FIELDS_WORD};

// Major numbers sit in the high bytes: feature 0x0102 with configuration 0x0304 gives {1, 2, 3,
// 4}. _HwxDalvWriteNvmConfigToBuffer packs the other way, so the two must change together.
HWX_DALV_FCID Unpack(UINT16 feature, UINT16 configuration) {
  return {static_cast<UINT8>(feature >> 8), static_cast<UINT8>(feature),
          static_cast<UINT8>(configuration >> 8), static_cast<UINT8>(configuration)};
}

// A configuration command over the library's tools queue.
HWX_STATUS ThroughToolsQueue(HWX_ADAPTER_HANDLE handle, BOOLEAN,
                             dalv_status_code (*send)(dalv_hw*, void*), void* context) {
  // Each library error becomes the one admin-queue status. The unnamed BOOLEAN is there to match
  // Route; this path treats reads and writes alike.
  return _HwxDalvWithToolsAq(handle, [&] {
    return send(_HwxDalvHw(handle), context) == DALV_SUCCESS
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  });
}

// The same command through the OS network driver, under the NVM
// ownership: a failed command, else the give-back's status.
HWX_STATUS ThroughOsDriver(HWX_ADAPTER_HANDLE handle, BOOLEAN write,
                           dalv_status_code (*send)(dalv_hw*, void*), void* context) {
  // The write flag selects the kind of ownership asked for. If it is not granted, nothing is sent
  // and the ownership's own status goes back.
  const HWX_STATUS taken = _HwxDalvAcquireFlashOwnership(handle, write);
  if (taken != HWX_STATUS_SUCCESS) return taken;
  // The result is kept and judged only after the release, so a failed command does not leave the
  // flash owned.
  const dalv_status_code sent = send(_HwxDalvHw(handle), context);
  const HWX_STATUS released = _HwxDalvReleaseFlashOwnership(handle);
  return sent == DALV_SUCCESS ? released : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

using Route = HWX_STATUS (*)(HWX_ADAPTER_HANDLE, BOOLEAN, dalv_status_code (*)(dalv_hw*, void*),
                             void*);

// A read of records by ID (0: all), with the flags of the kind.
struct ConfigRead {
  // Picked by Read from the ID, one record or all of them.
  UINT8 Flags;
  UINT32 Id;
  UINT8* Data;
  UINT16 Size;
  // Handed on to the library as the place for the number of records, so it is the caller's own
  // variable.
  UINT16* Count;
  // Static, so that its address fits the plain function pointer of a route. The context must be a
  // ConfigRead; it lives on Read's stack, which works because the route returns only after the
  // command is done.
  static dalv_status_code Send(dalv_hw* hw, void* context) {
    auto* read = static_cast<ConfigRead*>(context);
    return dalv_aq_read_nvm_config(hw, read->Flags, read->Id, read->Data, read->Size, read->Count,
                                   nullptr);
  }
};
// The write counterpart of ConfigRead. The count is an input here and so is held by value.
struct ConfigWrite {
  UINT8 Flags;
  UINT8* Data;
  UINT16 Size;
  UINT16 Count;
  static dalv_status_code Send(dalv_hw* hw, void* context) {
    auto* write = static_cast<ConfigWrite*>(context);
    return dalv_aq_write_nvm_config(hw, write->Flags, write->Data, write->Size, write->Count,
                                    nullptr);
  }
};

// ID 0 selects allFlags and another ID, say 5, selects oneFlags; the ID itself is passed on in
// both cases. FALSE asks the route for read access.
HWX_STATUS Read(Route route, HWX_ADAPTER_HANDLE handle, UINT8 oneFlags, UINT8 allFlags, UINT32 id,
                UINT8* data, UINT16 size, UINT16* count) {
  ConfigRead read{id == 0 ? allFlags : oneFlags, id, data, size, count};
  return route(handle, FALSE, &ConfigRead::Send, &read);
}

// TRUE makes the OS driver's route take the ownership for writing.
HWX_STATUS Write(Route route, HWX_ADAPTER_HANDLE handle, UINT8 flags, UINT8* data, UINT16 size,
                 UINT16 count) {
  ConfigWrite write{flags, data, size, count};
  return route(handle, TRUE, &ConfigWrite::Send, &write);
}

}  // namespace

HWX_STATUS _HwxDalvReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId,
                                        UINT8* ConfigData, UINT16 BufferSize, UINT16* ItemCount) {
  return Read(&ThroughToolsQueue, Handle, DALV_NVM_CONFIG_READ_ONE_FEATURE,
              DALV_NVM_CONFIG_READ_ALL_FEATURES, FeatureId, ConfigData, BufferSize, ItemCount);
}

HWX_STATUS _HwxDalvReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId,
                                          UINT8* ConfigData, UINT16 BufferSize, UINT16* ItemCount) {
  return Read(&ThroughToolsQueue, Handle, DALV_NVM_CONFIG_READ_ONE_FIELD,
              DALV_NVM_CONFIG_READ_ALL_FIELDS, FieldId, ConfigData, BufferSize, ItemCount);
}

// ConfigData, BufferSize and ItemCount go on as given, with no check here that they agree; the
// caller has to keep them consistent.
HWX_STATUS _HwxDalvWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                         UINT16 BufferSize, UINT16 ItemCount) {
  return Write(&ThroughToolsQueue, Handle, DALV_NVM_CONFIG_FEATURES, ConfigData, BufferSize,
               ItemCount);
}

HWX_STATUS _HwxDalvWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                           UINT16 BufferSize, UINT16 ItemCount) {
  return Write(&ThroughToolsQueue, Handle, DALV_NVM_CONFIG_IMMEDIATE_FIELDS, ConfigData, BufferSize,
               ItemCount);
}

// Differs from _HwxDalvReadNvmFeatureConfig only in the route, so it can also return a status from
// taking or releasing the flash ownership.
HWX_STATUS _HwxDalvBaseDriverReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId,
                                                  UINT8* ConfigData, UINT16 BufferSize,
                                                  UINT16* ItemCount) {
  return Read(&ThroughOsDriver, Handle, DALV_NVM_CONFIG_READ_ONE_FEATURE,
              DALV_NVM_CONFIG_READ_ALL_FEATURES, FeatureId, ConfigData, BufferSize, ItemCount);
}

HWX_STATUS _HwxDalvBaseDriverReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId,
                                                    UINT8* ConfigData, UINT16 BufferSize,
                                                    UINT16* ItemCount) {
  return Read(&ThroughOsDriver, Handle, DALV_NVM_CONFIG_READ_ONE_FIELD,
              DALV_NVM_CONFIG_READ_ALL_FIELDS, FieldId, ConfigData, BufferSize, ItemCount);
}

HWX_STATUS _HwxDalvBaseDriverWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                                   UINT16 BufferSize, UINT16 ItemCount) {
  return Write(&ThroughOsDriver, Handle, DALV_NVM_CONFIG_FEATURES, ConfigData, BufferSize,
               ItemCount);
}

HWX_STATUS _HwxDalvBaseDriverWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                                     UINT16 BufferSize, UINT16 ItemCount) {
  return Write(&ThroughOsDriver, Handle, DALV_NVM_CONFIG_IMMEDIATE_FIELDS, ConfigData, BufferSize,
               ItemCount);
}

// Meant to be usable in two calls: one with null Records to learn the count, then one with an
// array of that size.
HWX_STATUS _HwxDalvReadNvmConfig(HWX_ADAPTER_HANDLE Handle, HWX_DALV_FCID* Records, UINT32* Count) {
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Count is both input and output, so the capacity is saved before the zero that early failures
  // report.
  const UINT32 capacity = *Count;
  *Count = 0;
  // Without the pointer there is no module to take records from: word 1
  // on is no feature module.
  UINT16 pointer = 0;
  // A failure on this first read gets a fixed status, while the later reads return the status they
  // received.
  if (hwxdev::HwxReadEeprom16(Handle, HWX_DALV_SR_FEATURE_CONFIG_WORD, &pointer) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  if (_HwxDalvIsSectionAbsent(pointer)) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  const UINT32 module = _HwxDalvSectionWordOffset(pointer);
  UINT16 length = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, module, &length);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Whole records only: a length of 9 words gives 4 records and the odd word is ignored.
  const UINT32 records = length / kRecordWords;
  *Count = records;
  if (Records == nullptr) return HWX_STATUS_SUCCESS;
  // The count stays set here, so the caller can size its array and call again.
  if (capacity < records) return HWX_STATUS_NOT_ENOUGH_SPACE;
  *Count = 0;
  if (records == 0) return HWX_STATUS_SUCCESS;
  // Sized by the length word rather than by the records, because the read below fetches all of the
  // module's words, an odd last one included.
  HwxScopedArray<UINT16> words = _HwxAllocateArray<UINT16>(length, __FILE__, __LINE__);
  // Shares its status with a too small array, and likewise leaves the count in place.
  if (words == nullptr) {
    *Count = records;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  // Starts one word past the module's start, where the length word sits. On a failure the count is
  // still 0 and Records is untouched.
  status = hwxdev::HwxReadEepromBuffer16(Handle, module + 1, length, words.get());
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 i = 0; i < records; ++i)
    Records[i] = Unpack(words[kRecordWords * i], words[kRecordWords * i + 1]);
  *Count = records;
  return HWX_STATUS_SUCCESS;
}

// Follows the same steps as _HwxDalvReadNvmConfig, but each index must first be checked against
// ImageSize, as the pointer and the length come from the image itself.
HWX_STATUS _HwxDalvReadNvmConfigFromBuffer(HWX_ADAPTER_HANDLE, UINT16* Image, UINT32 ImageSize,
                                           HWX_DALV_FCID* Records, UINT32* Count) {
  if (Image == nullptr || Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 capacity = *Count;
  *Count = 0;
  if (ImageSize <= HWX_DALV_SR_FEATURE_CONFIG_WORD) return HWX_STATUS_FLASH_IMAGE_BAD;
  const UINT16 pointer = Image[HWX_DALV_SR_FEATURE_CONFIG_WORD];
  if (_HwxDalvIsSectionAbsent(pointer)) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  const UINT32 module = _HwxDalvSectionWordOffset(pointer);
  // The module's start must lie inside the image before its length word can be read.
  if (module >= ImageSize) return HWX_STATUS_FLASH_IMAGE_BAD;
  const UINT32 records = Image[module] / kRecordWords;
  *Count = records;
  // A count-only call answers from the length word alone; the records' own bounds are checked in
  // the loop below.
  if (Records == nullptr) return HWX_STATUS_SUCCESS;
  if (capacity < records) return HWX_STATUS_NOT_ENOUGH_SPACE;
  *Count = 0;
  for (UINT32 i = 0; i < records; ++i) {
    const UINT32 at = module + 1 + kRecordWords * i;
    // Both words of the record must fit. With the module at 100, record 2 takes words 105 and 106,
    // so ImageSize must be at least 107. On a failure the count tells how many records were
    // already decoded.
    if (at + 1 >= ImageSize) return HWX_STATUS_FLASH_IMAGE_BAD;
    Records[i] = Unpack(Image[at], Image[at + 1]);
    *Count = i + 1;
  }
  return HWX_STATUS_SUCCESS;
}

// Changes only the caller's array: the device is not touched and no checksum is recomputed here.
HWX_STATUS _HwxDalvWriteNvmConfigToBuffer(HWX_ADAPTER_HANDLE, UINT16* Image, UINT32 ImageSize,
                                          HWX_DALV_FCID* Records, UINT32 Count) {
  // Null Records is accepted with a count of 0, which empties the module by setting its length to
  // 0.
  if (Image == nullptr || (Records == nullptr && Count != 0)) return HWX_STATUS_INVALID_PARAMETER;
  if (ImageSize <= HWX_DALV_SR_FEATURE_CONFIG_WORD) return HWX_STATUS_FLASH_IMAGE_BAD;
  const UINT16 pointer = Image[HWX_DALV_SR_FEATURE_CONFIG_WORD];
  if (_HwxDalvIsSectionAbsent(pointer)) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  const UINT32 module = _HwxDalvSectionWordOffset(pointer);
  if (module >= ImageSize) return HWX_STATUS_FLASH_IMAGE_BAD;
  // The present length is taken as the room available: 20 words hold 10 records, so a Count of 11
  // is refused.
  if (Image[module] / kRecordWords < Count) return HWX_STATUS_INVALID_PARAMETER;
  // Words past the new length keep their old content but no longer count as records. A later call
  // sees the shorter length as its room: after 4 records it is 8, and 5 are then refused.
  Image[module] = static_cast<UINT16>(kRecordWords * Count);
  for (UINT32 i = 0; i < Count; ++i) {
    const UINT32 at = module + 1 + kRecordWords * i;
    if (at + 1 >= ImageSize) return HWX_STATUS_FLASH_IMAGE_BAD;
    const HWX_DALV_FCID& record = Records[i];
    // The shift is done in int, hence the cast back to a word; major 1 and minor 2 give 0x0102.
    Image[at] = static_cast<UINT16>(record.FeatureMajor << 8 | record.FeatureMinor);
    Image[at + 1] = static_cast<UINT16>(record.ConfigurationMajor << 8 | record.ConfigurationMinor);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvWriteNvmConfig(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

BOOLEAN _HwxDalvIsAnvmSupported(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = hwxdev::HwxGetMacType(Handle);
  // Answered from the MAC type alone, without reading the NVM.
  if (type == HWX_MAC_TYPE_DALV_T404) return TRUE;
  if (type != HWX_MAC_TYPE_DALV_T401) return FALSE;
  bool listed = false;
  for (const UINT16 device : kFirstChipAnvmDevices)
    listed = listed || device == Handle->VendorInfo.Device;
  // For a listed first-chip device the sections must be present as well; a word that cannot be
  // read counts as absent.
  for (const UINT32 word : kAnvmWords) {
    UINT16 pointer = 0;
    if (hwxdev::HwxReadEeprom16(Handle, word, &pointer) != HWX_STATUS_SUCCESS ||
        _HwxDalvIsSectionAbsent(pointer))
      return FALSE;
  }
  return listed;
}

// The second chip reads its words through firmware: the tools queue is taken
// around the read, as around every other firmware command of this layer.
HWX_STATUS _HwxDalvReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size) {
  // Size is read for the buffer's length and passed by value, so the caller's variable is not
  // updated.
  if (PartNumber == nullptr || Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxDalvWithToolsAq(Handle, [&] {
    if (dalv_read_pba_string(_HwxDalvHw(Handle), reinterpret_cast<UINT8*>(PartNumber), *Size) ==
        DALV_SUCCESS)
      return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: Failed to read Part Number string.\n");
    return HWX_STATUS_EEPROM_READ_FAILED;
  });
}
