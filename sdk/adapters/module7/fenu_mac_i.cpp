// The 100G family's MAC addresses. Each address is three shadow-RAM words
// found through pointer words; the port and PCIe-serial addresses are also
// firmware immediate fields, which the firmware's NVM-configuration
// commands read and write on the device.
#include "module7/fenu_mac_i.h"

#include <algorithm>
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module7/fenu_common.h"
#include "module7/fenu_flash_i.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"

namespace {

constexpr UINT32 kAreaMacType = HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kAreaMac = HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kMacWords = 3;
constexpr UINT32 kPfCount = 8;
constexpr UINT32 kPortCount = 21;

// The pointer words the locations start from.
constexpr UINT32 kModulesWord = 7;          // the words the port tables hang off
constexpr UINT32 kPfPortTable = 21;         // from the module word: b, then a at +1
// An immediate field's id in the module: the firmware's id base + i is
// base + 16 i there.
constexpr UINT16 kImmediateFieldStride = 16;
// The firmware's NVM-configuration commands: flags, and the buffer of one
// element and four zero bytes.
constexpr UINT8 kNvmConfigFlags = 2;
constexpr UINT16 kNvmConfigBufferBytes = 10;

bool NoModule(UINT16 pointer) { return pointer == 0xFFFF || pointer == 0x7FFF; }

// Where a kind's addresses lie. A table kind: t = word root; with a hop,
// s = t + hop and the table starts at word s + s's word, else at t; the
// address of index i at start + 1 + stride i. A pair kind: m = word 7; the
// address at word m + root plus word m + root + 1, plus stride i (a port's
// third word likewise from m + second).
struct MacLocation {
  HWX_MAC_ADDRESS_TYPE kind;
  UINT32 last_index;
  const char* index_error;
  bool pair;
  UINT32 root;
  UINT32 hop;
  UINT32 stride;
  UINT32 second;  // pair kinds with a separate third word; 0: none
};

constexpr MacLocation kLocations[] = {
    {HWX_MAC_ADDRESS_LAN, 7, "ERROR: Invalid PF MAC address index\n", false, 0x48, 24, 4, 0},
    {HWX_MAC_ADDRESS_SAN, 7, "ERROR: Invalid SAN MAC address index\n", false, 0x28, 0, 3, 0},
    {HWX_MAC_ADDRESS_BMC, 7, "ERROR: Invalid PF MAC address index\n", false, 0x48, 23, 3, 0},
    {HWX_MAC_ADDRESS_PORT, 20, "ERROR: Invalid Port MAC address index\n", true, 11, 0, 2, 13},
    {HWX_MAC_ADDRESS_PF, 7, "ERROR: Invalid PF MAC address index\n", false, 0x48, 24, 4, 0},
    {HWX_MAC_ADDRESS_PCI_SERIAL, 0, "ERROR: Invalid PCIe Serial address index\n", true, 7, 0, 0,
     0},
};

// The immediate-field id of the kinds the firmware also keeps.
struct FieldIdRow {
  HWX_MAC_ADDRESS_TYPE kind;
  UINT16 id;
};
constexpr FieldIdRow kFieldIds[] = {{HWX_MAC_ADDRESS_PORT, 60}, {HWX_MAC_ADDRESS_PCI_SERIAL, 61}};

const MacLocation* LocationOf(HWX_MAC_ADDRESS_TYPE kind) {
  const auto* row = std::find_if(std::begin(kLocations), std::end(kLocations),
                                 [&](const MacLocation& r) { return r.kind == kind; });
  return row == std::end(kLocations) ? nullptr : row;
}

bool ThroughFirmware(HWX_MAC_ADDRESS_TYPE kind) {
  return kind == HWX_MAC_ADDRESS_PORT || kind == HWX_MAC_ADDRESS_PCI_SERIAL;
}

// The words an image or the device holds, read through _HwxFenuReadWord.
struct Words {
  HWX_ADAPTER_HANDLE handle;
  const UINT16* image;
  UINT32 image_words;
  HWX_STATUS Read(UINT32 word, UINT16* value) const {
    return _HwxFenuReadWord(handle, word, value, image, image_words);
  }
  // Word at + word at + 1.
  HWX_STATUS Pair(UINT32 at, UINT32* sum) const {
    UINT16 first = 0;
    UINT16 second = 0;
    HWX_STATUS status = Read(at, &first);
    if (status == HWX_STATUS_SUCCESS) status = Read(at + 1, &second);
    *sum = UINT32{first} + second;
    return status;
  }
};

HWX_STATUS TableStart(const Words& words, const MacLocation& row, UINT32* start) {
  UINT16 table = 0;
  HWX_STATUS status = words.Read(row.root, &table);
  if (status != HWX_STATUS_SUCCESS || row.hop == 0) {
    *start = table;
    return status;
  }
  const UINT32 hop = UINT32{table} + row.hop;
  UINT16 relative = 0;
  status = words.Read(hop, &relative);
  *start = hop + relative;
  return status;
}

UINT16 WordOf(const UINT8* mac, UINT32 word) {
  return static_cast<UINT16>(mac[2 * word] | mac[2 * word + 1] << 8);
}

void PutWord(UINT8* mac, UINT32 word, UINT16 value) {
  mac[2 * word] = static_cast<UINT8>(value);
  mac[2 * word + 1] = static_cast<UINT8>(value >> 8);
}

// The word of the address's word i: the third word of a port address lies
// in its second part.
UINT32 AddressWord(HWX_MAC_ADDRESS_TYPE kind, UINT32 first, UINT32 second, UINT32 word) {
  return kind == HWX_MAC_ADDRESS_PORT && word == 2 ? second : first + word;
}

// The index the device's default address of a kind uses: the PF's for
// LAN, SAN and PF, port 0's physical port for PORT, else 0.
UINT32 DefaultIndex(HWX_ADAPTER_HANDLE handle, HWX_MAC_ADDRESS_TYPE kind) {
  const fenu_hw* hw = _HwxFenuHw(handle);
  switch (kind) {
    case HWX_MAC_ADDRESS_LAN:
    case HWX_MAC_ADDRESS_SAN:
    case HWX_MAC_ADDRESS_PF:
      return hw->pf_id;
    case HWX_MAC_ADDRESS_PORT:
      return hw->port_info != nullptr ? hw->port_info[0].physical_port : 0;
    default:
      return 0;
  }
}

// One NVM-configuration command on the element {id, 0, *value}; a read
// takes the answer's value. A read's buffer does not go to the firmware, so
// the read names its field in the descriptor too.
HWX_STATUS ConfigField(fenu_hw* hw, UINT16 id, UINT16* value, bool write) {
  UINT8 buffer[kNvmConfigBufferBytes] = {};
  fenu_aqc_nvm_cfg_data element{id, 0, *value};
  std::copy_n(reinterpret_cast<const UINT8*>(&element), sizeof element, buffer);
  const fenu_status_code status =
      write ? fenu_aq_write_nvm_config(hw, kNvmConfigFlags, buffer, sizeof buffer, 1, nullptr)
            : fenu_aq_read_nvm_config(hw, kNvmConfigFlags, id, buffer, sizeof buffer, nullptr,
                                      nullptr);
  if (status != FENU_SUCCESS) return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  std::copy_n(buffer, sizeof element, reinterpret_cast<UINT8*>(&element));
  *value = element.field_value;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS MacThroughFirmware(HWX_ADAPTER_HANDLE handle, HWX_MAC_ADDRESS_TYPE kind, UINT8* mac,
                              bool write) {
  UINT16 base = 0;
  if (mac == nullptr || _HwxFenuGetMacAddressImmediateFiledId(kind, &base) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = _HwxFenuAquireToolsAq(handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 word = 0; word < kMacWords && status == HWX_STATUS_SUCCESS; ++word) {
    UINT16 value = write ? WordOf(mac, word) : 0;
    status = ConfigField(_HwxFenuHw(handle), static_cast<UINT16>(base + word), &value, write);
    if (status == HWX_STATUS_SUCCESS && !write) PutWord(mac, word, value);
  }
  _HwxFenuReleaseToolsAq(handle);
  return status;
}

// The shadow-RAM kinds' by-index read or write under the flash ownership.
template <typename Access>
HWX_STATUS MacInShadowRam(HWX_ADAPTER_HANDLE handle, HWX_MAC_ADDRESS_TYPE kind, UINT32 index,
                          BOOLEAN write, Access access) {
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, write);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 first = 0;
  UINT32 second = 0;
  status = _HwxFenuGetMacAddressOffset(handle, kind, index, &first, &second, nullptr, 0);
  for (UINT32 word = 0; word < kMacWords && status == HWX_STATUS_SUCCESS; ++word)
    status = access(word, AddressWord(kind, first, second, word));
  hwxdev::HwxReleaseFlashOwnership(handle);
  return status;
}

// The address of a kind and index as the device's shadow-RAM tables hold
// it.
HWX_STATUS ReadMacFromShadowRam(HWX_ADAPTER_HANDLE handle, HWX_MAC_ADDRESS_TYPE kind, UINT8* mac,
                                UINT32 index) {
  return MacInShadowRam(handle, kind, index, FALSE, [&](UINT32 word, UINT32 at) {
    UINT16 value = 0;
    const HWX_STATUS status = _HwxFenuReadWord(handle, at, &value, nullptr, 0);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaMac, "Failed to read Shadow RAM\n");
      return status;
    }
    PutWord(mac, word, value);
    return HWX_STATUS_SUCCESS;
  });
}

}  // namespace

HWX_STATUS _HwxFenuReadWord(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16* Value,
                            const UINT16* Image, UINT32 ImageWords) {
  if (Image != nullptr) {
    if (Word >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    *Value = Image[Word];
    return HWX_STATUS_SUCCESS;
  }
  if (!_HwxFenuHw(Handle)->nvm.blank_nvm_mode) return hwxdev::HwxReadEeprom16(Handle, Word, Value);
  UINT32 bank = 0;
  const HWX_STATUS status = _HwxFenuGetShadowRamValidBankOffset(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxReadFlash16(Handle, bank + 2 * Word, Value);
}

HWX_STATUS _HwxFenuGetMacAddressOffset(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT32 Index, UINT32* First, UINT32* Second,
                                       const UINT16* Image, UINT32 ImageWords) {
  const MacLocation* row = LocationOf(Type);
  if (row == nullptr || First == nullptr) {
    HwxMaskedDebugPrint(kAreaMacType, "ERROR: Invalid mac address type\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (Index > row->last_index) {
    HwxMaskedDebugPrint(kAreaMac, "%s", row->index_error);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const Words words{Handle, Image, ImageWords};
  if (!row->pair) {
    UINT32 start = 0;
    const HWX_STATUS status = TableStart(words, *row, &start);
    *First = start + 1 + row->stride * Index;
    return status;
  }
  UINT16 modules = 0;
  HWX_STATUS status = words.Read(kModulesWord, &modules);
  UINT32 table = 0;
  if (status == HWX_STATUS_SUCCESS) status = words.Pair(modules + row->root, &table);
  *First = table + row->stride * Index;
  if (status == HWX_STATUS_SUCCESS && row->second != 0 && Second != nullptr) {
    status = words.Pair(modules + row->second, &table);
    *Second = table + row->stride * Index;
  }
  return status;
}

HWX_STATUS _HwxFenuReadPfPortNum(HWX_ADAPTER_HANDLE Handle, UINT32 PfIndex, UINT32* Port,
                                 const UINT16* Image, UINT32 ImageWords) {
  const Words words{Handle, Image, ImageWords};
  UINT16 modules = 0;
  HWX_STATUS status = words.Read(kModulesWord, &modules);
  UINT32 table = 0;
  if (status == HWX_STATUS_SUCCESS) status = words.Pair(modules + kPfPortTable, &table);
  const UINT32 entry = table + 2 * PfIndex;
  UINT16 low = 0;
  UINT16 high = 0;
  if (status == HWX_STATUS_SUCCESS) status = words.Read(entry, &low);
  if (status == HWX_STATUS_SUCCESS) status = words.Read(entry + 1, &high);
  *Port = UINT32{high} << 16 | low;
  return status;
}

HWX_STATUS _HwxFenuGetMacAddressImmediateFiledId(HWX_MAC_ADDRESS_TYPE Type, UINT16* FieldId) {
  const auto* row = std::find_if(std::begin(kFieldIds), std::end(kFieldIds),
                                 [&](const FieldIdRow& r) { return r.kind == Type; });
  if (row == std::end(kFieldIds)) return HWX_STATUS_INVALID_PARAMETER;
  *FieldId = row->id;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId, UINT16 Value,
                                       UINT16* Image, UINT32 ImageWords) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s.\n", __func__);
  const Words words{Handle, Image, ImageWords};
  UINT16 pointer = 0;
  HWX_STATUS status = words.Read(FENU_SR_IMMEDIATE_FIELDS_PTR, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (NoModule(pointer)) {
    HwxMaskedDebugPrint(kAreaMac, "ERROR: Invalid Immediate Field module pointer\n");
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  }
  const UINT32 module = (pointer & FENU_SR_PTR_IN_4K) != 0
                            ? static_cast<UINT32>(pointer & FENU_SR_PTR_OFFSET) << 12
                            : pointer;
  UINT16 count = 0;
  status = words.Read(module, &count);
  for (UINT32 pair = 0; pair < count && status == HWX_STATUS_SUCCESS; pair += 2) {
    UINT16 id = 0;
    status = words.Read(module + 1 + pair, &id);
    if (status != HWX_STATUS_SUCCESS || id != FieldId) continue;
    const UINT32 target = module + 2 + pair;
    if (Image == nullptr) return hwxdev::HwxWriteEeprom16(Handle, target, Value);
    if (target >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    Image[target] = Value;
    return HWX_STATUS_SUCCESS;
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(kAreaMac, "ERROR: Did not found requested Immediate Field ID (0x%X)\n",
                      FieldId);
  return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
}

HWX_STATUS _HwxFenuWriteMacAddressToImmediateField(HWX_ADAPTER_HANDLE Handle,
                                                   HWX_MAC_ADDRESS_TYPE Type,
                                                   const UINT8* MacAddress, UINT32,
                                                   UINT16* Image, UINT32 ImageWords) {
  UINT16 base = 0;
  HWX_STATUS status = _HwxFenuGetMacAddressImmediateFiledId(Type, &base);
  for (UINT32 word = 0; word < kMacWords && status == HWX_STATUS_SUCCESS; ++word)
    status = _HwxFenuWriteImmediateField(
        Handle, static_cast<UINT16>(base + kImmediateFieldStride * word),
        WordOf(MacAddress, word), Image, ImageWords);
  return status;
}

HWX_STATUS _HwxFenuReadMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress, UINT32) {
  return MacThroughFirmware(Handle, Type, MacAddress, false);
}

HWX_STATUS _HwxFenuWriteMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress, UINT32) {
  return MacThroughFirmware(Handle, Type, MacAddress, true);
}

HWX_STATUS _HwxFenuReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                         UINT8* MacAddress, UINT32 Index) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (ThroughFirmware(Type)) return _HwxFenuReadMacAddressByIndexAq(Handle, Type, MacAddress, Index);
  return ReadMacFromShadowRam(Handle, Type, MacAddress, Index);
}

HWX_STATUS _HwxFenuWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                          UINT8* MacAddress, UINT32 Index) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (ThroughFirmware(Type)) return _HwxFenuWriteMacAddressByIndexAq(Handle, Type, MacAddress, Index);
  return MacInShadowRam(Handle, Type, Index, TRUE, [&](UINT32 word, UINT32 at) {
    const HWX_STATUS status = hwxdev::HwxWriteEeprom16(Handle, at, WordOf(MacAddress, word));
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kAreaMac, "Failed to write Port MAC Address\n");
    return status;
  });
}

HWX_STATUS _HwxFenuReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress) {
  return hwxdev::HwxReadMacAddressFromEepromByIndex(Handle, Type, MacAddress, DefaultIndex(Handle, Type));
}

// A PF's address goes to the PF's own index, where the read takes it from.
HWX_STATUS _HwxFenuWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress) {
  return hwxdev::HwxWriteMacAddressToEepromByIndex(Handle, Type, MacAddress, DefaultIndex(Handle, Type));
}

namespace {

// The image's index of the device's port: the PF that maps to the port on
// the device, looked up in the image's table. *found false: no PF maps to
// it.
HWX_STATUS ImagePortIndex(HWX_ADAPTER_HANDLE handle, UINT32 port, const UINT16* image,
                          UINT32 image_words, UINT32* index, bool* found) {
  *found = false;
  for (UINT32 pf = 0; pf < kPfCount; ++pf) {
    UINT32 mapped = 0;
    HWX_STATUS status = _HwxFenuReadPfPortNum(handle, pf, &mapped, nullptr, 0);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaMac, "Error: Failed to read PF Port Num (EEPROM).\n");
      return status;
    }
    if (mapped != port) continue;
    status = _HwxFenuReadPfPortNum(handle, pf, index, image, image_words);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaMac, "Error: Failed to read PF Port Num (NVM image).\n");
      return status;
    }
    *found = true;
    return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Every word the address takes must lie inside the image: a location
// beyond it is refused before anything is written.
HWX_STATUS _HwxFenuWriteMacAddressToImageByIndex(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_MAC_ADDRESS_TYPE Type, UINT32 Index,
                                                 UINT16* Image, UINT32 ImageWords) {
  UINT32 image_index = Index;
  if (Type == HWX_MAC_ADDRESS_PORT) {
    bool found = false;
    const HWX_STATUS status = ImagePortIndex(Handle, Index, Image, ImageWords, &image_index, &found);
    if (status != HWX_STATUS_SUCCESS || !found) return status;
  }
  UINT32 first = 0;
  UINT32 second = 0;
  HWX_STATUS status =
      _HwxFenuGetMacAddressOffset(Handle, Type, image_index, &first, &second, Image, ImageWords);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 targets[kMacWords];
  for (UINT32 word = 0; word < kMacWords; ++word) {
    targets[word] = AddressWord(Type, first, second, word);
    if (targets[word] >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  }
  UINT8 mac[2 * kMacWords] = {};
  status = hwxdev::HwxReadMacAddressFromEepromByIndex(Handle, Type, mac, Index);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (ThroughFirmware(Type)) {
    status = _HwxFenuWriteMacAddressToImmediateField(Handle, Type, mac, Index, Image, ImageWords);
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE)
      return status;
  }
  // The firmware's port field has no port index: each port's table entry
  // keeps the device's own entry for that port.
  if (Type == HWX_MAC_ADDRESS_PORT) {
    status = ReadMacFromShadowRam(Handle, Type, mac, Index);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  for (UINT32 word = 0; word < kMacWords; ++word) Image[targets[word]] = WordOf(mac, word);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s.\n", __func__);
  HWX_STATUS status =
      _HwxFenuWriteMacAddressToImageByIndex(Handle, HWX_MAC_ADDRESS_PCI_SERIAL, 0, Image, ImageWords);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kAreaMac, "Error: Failed to preserve PCIe Serial MAC Address.\n");
    return status;
  }
  for (UINT32 port = 0; port < kPortCount; ++port) {
    if (_HwxFenuWriteMacAddressToImageByIndex(Handle, HWX_MAC_ADDRESS_PORT, port, Image,
                                              ImageWords) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kAreaMac, "Error: Failed to preserve Port MAC Address.\n");
      break;
    }
  }
  struct Kept {
    HWX_MAC_ADDRESS_TYPE kind;
    const char* error;
  };
  static constexpr Kept kPerPf[] = {
      {HWX_MAC_ADDRESS_PF, "Error: Failed to preserve LAN MAC Address.\n"},
      {HWX_MAC_ADDRESS_BMC, "Error: Failed to preserve BMC MAC Address.\n"},
      {HWX_MAC_ADDRESS_SAN, "Error: Failed to preserve SAN MAC Address.\n"},
  };
  for (UINT32 index = 0; index < kPfCount; ++index)
    for (const Kept& kept : kPerPf) {
      status = _HwxFenuWriteMacAddressToImageByIndex(Handle, kept.kind, index, Image, ImageWords);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(kAreaMac, "%s", kept.error);
        return status;
      }
    }
  return HWX_STATUS_SUCCESS;
}
