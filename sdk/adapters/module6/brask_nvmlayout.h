// The switch-host family's NVM layout as the layout and update files share
// it: the modules the base configuration module describes, their pointers
// and checksums. Inside those files only.
#pragma once

#include <memory>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module6/brask_flash.h"
#include "module6/brask_flash_i.h"

namespace brask_flash {

inline constexpr UINT32 kModuleUnit = 0x1000;
inline constexpr UINT32 kBaseModuleSize = 0x1000;
inline constexpr UINT32 kBaseChecksumArea = 126;
inline constexpr UINT16 kChecksumBase = 0x4546;
inline constexpr UINT32 kEmptyPointer = 0xFFFFFF;
inline constexpr UINT32 kActiveBankByte = 11;
inline constexpr UINT32 kVersionAddress = 4;
inline constexpr UINT32 kReltagAddress = 84;
inline constexpr UINT32 kBadReltag = 0xDEADBEAF;
inline constexpr UINT32 kSupportedModules = 0xBE0000;
inline constexpr UINT32 kVersionLength = 64;

// A byte range [First, Last] a module verification leaves out.
struct Excluded {
  UINT32 First;
  UINT32 Last;
};

// A module of the layout: where the base module keeps its pointer and size
// byte (none for the base module itself), where its checksum word lies,
// whether its sum leaves that word out (banks count every byte), and the
// bytes a verification leaves out (its checksum and the device's own data).
struct ModuleRow {
  HWX_FLASH_MODULES Module;
  UINT8 PointerOffset;
  UINT8 SizeOffset;
  UINT32 ChecksumOffset;
  bool OwnChecksum;
  Excluded Skipped[3];
};

inline constexpr ModuleRow kModules[] = {
    {HWX_FLASH_MODULE_BASE_CONFIGURATION, 0, 0, 126, true, {{126, 127}, {1, 3}, {11, 11}}},
    {HWX_FLASH_MODULE_SERIAL_NUMBERS, 13, 12, 4094, true, {{4094, 4095}, {8, 79}, {92, 123}}},
    {HWX_FLASH_MODULE_EMBERFOLD_CONFIG, 17, 16, 4, true, {{4, 5}, {1, 0}, {1, 0}}},
    {HWX_FLASH_MODULE_BANK_B, 25, 24, 126, false, {{1, 0}, {1, 0}, {1, 0}}},
    {HWX_FLASH_MODULE_BANK_A, 21, 20, 126, false, {{1, 0}, {1, 0}, {1, 0}}},
};

inline const ModuleRow* RowOf(HWX_FLASH_MODULES module) {
  for (const ModuleRow& row : kModules)
    if (row.Module == module) return &row;
  return nullptr;
}

inline bool IsBase(HWX_FLASH_MODULES module) {
  return module == HWX_FLASH_MODULE_BASE_CONFIGURATION;
}
inline bool IsBank(HWX_FLASH_MODULES module) {
  return module == HWX_FLASH_MODULE_BANK_A || module == HWX_FLASH_MODULE_BANK_B;
}

inline UINT32 Pointer24(const UINT8* bytes) {
  return UINT32{bytes[0]} << 16 | UINT32{bytes[1]} << 8 | bytes[2];
}

inline bool IsEmptyPointer(UINT32 pointer) { return pointer == 0 || pointer == kEmptyPointer; }

inline HWX_FLASH_MODULES ActiveBank(Handle handle) {
  return _HwxBraskIsBankAActive(handle) ? HWX_FLASH_MODULE_BANK_A : HWX_FLASH_MODULE_BANK_B;
}

// A module's checksum computed from the flash alone (not combined with the
// bank or base module it is stored with).
inline HWX_STATUS OwnChecksum(Handle handle, HWX_FLASH_MODULES module, UINT16* checksum) {
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, &size);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Error reading module size.\n");
    return status;
  }
  std::unique_ptr<UINT8[]> bytes = ModuleMemory(size);
  if (!bytes) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  status = hwxdev::HwxReadFlashModule(handle, module, 0, bytes.get(), size);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to read NVM Module %d.\n", module);
    return status;
  }
  status = _HwxBraskCalculateModuleChecksumFromBuffer(handle, module, bytes.get(), size, checksum);
  if (status != HWX_STATUS_SUCCESS) FlashTrace("Failed to calculate checksum.\n");
  return status;
}

// The combined checksum of two parts summed apart.
inline UINT16 Combined(UINT16 first, UINT16 second) {
  return static_cast<UINT16>(first + second + kChecksumBase);
}

// A module of a module-by-module pass and the progress reported after it.
struct Step {
  HWX_FLASH_MODULES Module;
  UINT32 Progress;
};

// A status, traced with its module when it is a failure.
inline HWX_STATUS Traced(HWX_STATUS status, const CHAR* format, HWX_FLASH_MODULES module) {
  if (status != HWX_STATUS_SUCCESS) FlashTrace(format, module);
  return status;
}

inline UINT16 StoredWord(const UINT8* bytes) {
  return static_cast<UINT16>(bytes[0] | bytes[1] << 8);
}

inline bool IsSkipped(const ModuleRow& row, UINT32 offset) {
  for (const Excluded& range : row.Skipped)
    if (offset >= range.First && offset <= range.Last) return true;
  return false;
}

}  // namespace brask_flash
