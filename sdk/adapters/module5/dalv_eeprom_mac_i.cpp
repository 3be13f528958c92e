// The 40G adapter layer's MAC addresses in the shadow RAM: where each kind
// lies by chip and NVM map version, reads and writes in the device or an
// image, the PF-to-port table, and a flat NVM's immediate fields (in the
// shadow RAM, in an image, or through firmware's configuration commands).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmactypes.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_i.h"

namespace {

constexpr UINT32 kEepromMask = HWX_DEBUG_MASK_EEPROM;
constexpr UINT32 kOffsetMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kMacWords = 3;

// Entries of the auto-generated pointers section: pairs whose 16-bit sum is
// a sub-section's word offset.
constexpr UINT32 kPciSerialEntry = 7;
// Entry 11 leads to the first two words of each port address and entry 13 to the third, so a port
// address is not three consecutive words.
constexpr UINT32 kPortLowEntry = 11;
constexpr UINT32 kPortHighEntry = 13;
constexpr UINT32 kPfPortEntry = 21;

// Map versions of the first chip that place the port table at word 0x3B's
// module.
constexpr UINT16 kUnstructuredMap = 0x1016;
// The last map version, inclusive, that uses the older pair of port offsets; 0x1016 is below it
// but is excluded by name where the range is tested.
constexpr UINT16 kOldPortMapLast = 0x1090;
constexpr UINT16 kMidPortMaps[] = {0x1095, 0x1099, 0x2003};
constexpr UINT16 kOldMacTableMapLast = 0x2010;
// Compared with the structure version, not the map version as the constant above is; both come
// from the same _HwxDalvGetNvmMapVersion call.
constexpr UINT16 kOldMacTableStructureLast = 0x2000;

// The index limit of each type and the message when it is exceeded.
struct TypeLimit {
  // Inclusive, so 3 admits the four port indexes 0 to 3, and 0 admits a single PCIe serial
  // address.
  UINT32 Last;
  const CHAR* Message;
};
// Indexed directly by HWX_MAC_ADDRESS_TYPE, so the rows must stay in the enum's order. The number
// of rows is also the range check on the type: a new type needs a row here before
// _HwxDalvGetMacAddressOffset accepts it.
constexpr TypeLimit kTypeLimits[] = {
    /* LAN */ {15, "ERROR: Invalid PF MAC address index\n"},
    /* SAN */ {15, "ERROR: Invalid SAN MAC address index\n"},
    /* BMC */ {15, "ERROR: Invalid PF MAC address index\n"},
    /* PORT */ {3, "ERROR: Invalid Port MAC address index\n"},
    /* PF */ {15, "ERROR: Invalid PF MAC address index\n"},
    /* PCI_SERIAL */ {0, "ERROR: Invalid PCIe Serial address index\n"},
};

// The MAC table's sub-offset and stride of a type.
struct TableEntry {
  UINT16 SubOffset;
  UINT32 Stride;
};
// Both strides cover the three address words. With stride 4, one more word separates neighbouring
// addresses, and the code here neither reads nor writes it as part of an address.
TableEntry MacTableEntry(HWX_MAC_ADDRESS_TYPE type) {
  return type == HWX_MAC_ADDRESS_BMC ? TableEntry{0x17, 3} : TableEntry{0x18, 4};
}

// The words of an image or of the device, each read failure kept.
class Words {
 public:
  Words(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageSize)
      : handle_(handle), image_(image), imageSize_(imageSize) {}
  // After the first failed read this returns 0 without reading again, so callers can chain several
  // reads and check status() once at the end. Until that check, a 0 or any offset computed from it
  // means nothing.
  UINT16 operator()(UINT32 index) {
    UINT16 value = 0;
    if (status_ == HWX_STATUS_SUCCESS)
      status_ = _HwxDalvReadWord(handle_, index, &value, image_, imageSize_);
    return value;
  }
  // The 16-bit sum of the auto-generated pointers entry's two words.
  UINT32 Entry(UINT32 entry) {
    const UINT32 section = (*this)(HWX_DALV_SR_AUTO_GEN_POINTERS_WORD);
    // The cast makes the sum wrap at 16 bits, so the second word can act as a negative
    // displacement: 0x1200 and 0xFFF0 give 0x11F0.
    return static_cast<UINT16>((*this)(section + entry) + (*this)(section + entry + 1));
  }
  HWX_STATUS status() const { return status_; }

 private:
  HWX_ADAPTER_HANDLE handle_;
  UINT16* image_;
  UINT32 imageSize_;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

bool FirstChip(HWX_ADAPTER_HANDLE handle) {
  return hwxdev::HwxGetMacType(handle) == HWX_MAC_TYPE_DALV_T401;
}

// Finds the first word of a port address in *offset and, when high is not null, its separately
// stored third word in *high. Both may be filled from failed reads, so they count only when the
// returned status is success.
HWX_STATUS PortOffsets(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT32* offset, UINT32* high,
                       UINT16* image, UINT32 imageSize) {
  UINT16 map = 0;
  HWX_STATUS status = _HwxDalvGetNvmMapVersion(handle, &map, nullptr, image, imageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  Words word(handle, image, imageSize);
  const bool first = FirstChip(handle);
  UINT32 low = 0;
  UINT32 third = 0;
  // Map 0x1016 fails this test and is not in kMidPortMaps either, so it takes the pointer-section
  // path like the newer maps. As an example, map 0x1080 with index 2 and a module word of 0x1000
  // gives 0x1047 for the first word and 0x1052 for the third.
  if (first && map <= kOldPortMapLast && map != kUnstructuredMap) {
    low = 0x43;
    third = 0x4E;
  } else if (first && std::find(std::begin(kMidPortMaps), std::end(kMidPortMaps), map) !=
                          std::end(kMidPortMaps)) {
    low = 0x58;
    third = 0x63;
  }
  if (low != 0) {
    *offset = word(HWX_DALV_SR_OLD_PORT_MAC_WORD) + 2 * index + low;
    if (high != nullptr) *high = word(HWX_DALV_SR_OLD_PORT_MAC_WORD) + 2 * index + third;
  } else {
    *offset = word.Entry(kPortLowEntry) + 2 * index;
    if (high != nullptr) *high = word.Entry(kPortHighEntry) + 2 * index;
  }
  return word.status();
}

// Follows two steps: the MAC table pointer plus the type's sub-offset selects a word, and that
// word's value says how far ahead the addresses begin. With a pointer of 0x2000, type PF, index 2,
// a newer structure and 0x10 stored at 0x2018, the result is 0x2018 + 0x10 + 1 + 4 * 2 = 0x2031.
HWX_STATUS MacTableOffset(HWX_ADAPTER_HANDLE handle, HWX_MAC_ADDRESS_TYPE type, UINT32 index,
                          UINT32* offset, UINT16* image, UINT32 imageSize) {
  UINT16 map = 0;
  UINT16 structure = 0;
  HWX_STATUS status = _HwxDalvGetNvmMapVersion(handle, &map, &structure, image, imageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  const bool first = FirstChip(handle);
  // These maps are refused on the first chip instead of being read with the wrong layout; 0x1016
  // is let through although its number is lower.
  if (first && map <= kOldMacTableMapLast && map != kUnstructuredMap) {
    HwxMaskedDebugPrint(kOffsetMask, "ERROR: Not supported NVM map version\n");
    return HWX_STATUS_EEPROM_IMAGE_BAD;
  }
  const TableEntry entry = MacTableEntry(type);
  Words word(handle, image, imageSize);
  UINT16 table = static_cast<UINT16>(word(HWX_DALV_SR_MAC_TABLE_WORD) + entry.SubOffset);
  // Older structures keep these words 8 places earlier, so the effective sub-offsets become 0x0F
  // for BMC and 0x10 for the other types.
  if (first && structure <= kOldMacTableStructureLast) table = static_cast<UINT16>(table - 8);
  // The value is used as a distance from the word after this one, not as a limit on the index.
  const UINT16 length = word(table);
  *offset = UINT32{table} + length + 1 + entry.Stride * index;
  return word.status();
}

// Whether the device keeps its port and PCIe serial addresses as immediate
// fields (a flat NVM); the structure version's read failure in *status.
bool FlatDevice(HWX_ADAPTER_HANDLE handle, HWX_STATUS* status) {
  UINT16 structure = 0;
  *status = _HwxDalvGetNvmMapVersion(handle, nullptr, &structure, nullptr, 0);
  // False means either a structured NVM or a failed version read, so callers must look at *status
  // before they take the structured path.
  return *status == HWX_STATUS_SUCCESS && structure > HWX_DALV_SR_LAST_STRUCTURED_VERSION;
}

UINT32 PfIndex(HWX_ADAPTER_HANDLE handle) { return _HwxDalvGetPhysicalFunctionIndex(handle); }
UINT32 Port(HWX_ADAPTER_HANDLE handle) { return _HwxDalvHw(handle)->port; }
UINT32 Zero(HWX_ADAPTER_HANDLE) { return 0; }

// The index each type's own address has, for a read and for a write.
struct OwnIndex {
  UINT32 (*Read)(HWX_ADAPTER_HANDLE);
  UINT32 (*Write)(HWX_ADAPTER_HANDLE);
};
// Indexed by the address type like kTypeLimits, so the row order must follow the enum.
constexpr OwnIndex kOwnIndexes[] = {
    /* LAN */ {&PfIndex, &PfIndex},
    /* SAN */ {&PfIndex, &PfIndex},
    /* BMC */ {&Zero, &Zero},
    /* PORT */ {&Port, &Port},
    /* PF */ {&PfIndex, &Zero},
    /* PCI_SERIAL */ {&Zero, &Zero},
};
const OwnIndex& OwnIndexOf(HWX_MAC_ADDRESS_TYPE type) {
  // Types beyond the table get index 0 here, which avoids indexing past the array.
  static constexpr OwnIndex kOther = {&Zero, &Zero};
  return type < std::size(kOwnIndexes) ? kOwnIndexes[type] : kOther;
}

// Runs field(i, id) for the three words of the type's address, under the
// fields Id, Id + 16 and Id + 32 on every path; the first failure stops it.
template <typename Field>
HWX_STATUS ForEachAddressField(HWX_ADAPTER_HANDLE handle, HWX_MAC_ADDRESS_TYPE type,
                               const UINT8* mac, Field field) {
  // The pointer is only tested here; the callbacks do the copying to or from it. Testing first
  // means no field is touched for a null buffer.
  if (mac == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 first = 0;
  // Fails for types other than PORT and PCI_SERIAL, and the loop below then does not run at all.
  HWX_STATUS status = _HwxDalvGetMacAddressImmediateFiledId(handle, type, &first);
  for (UINT32 i = 0; i < kMacWords && status == HWX_STATUS_SUCCESS; ++i)
    status = field(i, static_cast<UINT16>(first + HWX_DALV_IMMEDIATE_FIELD_WORD_STRIDE * i));
  return status;
}

}  // namespace

// Checks the type and index, then picks the lookup for that kind of address. A null Image means
// the device itself is read. *OffsetHigh is set only for PORT and may be null; for the other types
// the three words follow each other from *Offset.
HWX_STATUS _HwxDalvGetMacAddressOffset(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT32 Index, UINT32* Offset, UINT32* OffsetHigh,
                                       UINT16* Image, UINT32 ImageSize) {
  if (Offset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Must come before the index check, which uses Type as a subscript into the same table.
  if (Type >= std::size(kTypeLimits)) {
    HwxMaskedDebugPrint(kOffsetMask, "ERROR: Invalid mac address type\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (Index > kTypeLimits[Type].Last) {
    HwxMaskedDebugPrint(kOffsetMask, "%s", kTypeLimits[Type].Message);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  Words word(Handle, Image, ImageSize);
  switch (Type) {
    // The pointer leads to one leading word followed by packed three-word addresses, so index 2
    // starts at the pointer + 7.
    case HWX_MAC_ADDRESS_SAN:
      *Offset = word(HWX_DALV_SR_SAN_MAC_WORD) + 3 * Index + 1;
      return word.status();
    case HWX_MAC_ADDRESS_PCI_SERIAL:
      *Offset = word.Entry(kPciSerialEntry);
      return word.status();
    case HWX_MAC_ADDRESS_PORT:
      return PortOffsets(Handle, Index, Offset, OffsetHigh, Image, ImageSize);
    // The type is already known to be in range, so this covers the LAN, BMC and PF types, which
    // share the MAC table.
    default:
      return MacTableOffset(Handle, Type, Index, Offset, Image, ImageSize);
  }
}

// Reads a table with two words per function, low half first. Index 3 starts 6 words into the
// table, and the words 0x0002 and 0x0001 there give 0x00010002.
HWX_STATUS _HwxDalvReadPfPortNum(HWX_ADAPTER_HANDLE Handle, UINT32 PfIndex, UINT32* PortNum,
                                 UINT16* Image, UINT32 ImageSize) {
  if (PortNum == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 map = 0;
  const HWX_STATUS status = _HwxDalvGetNvmMapVersion(Handle, &map, nullptr, Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Unlike the MAC table lookup, this makes no exception for map 0x1016, so that map is refused
  // here as well.
  if (FirstChip(Handle) && map <= kOldMacTableMapLast) return HWX_STATUS_EEPROM_IMAGE_BAD;
  Words word(Handle, Image, ImageSize);
  const UINT32 table = word.Entry(kPfPortEntry) + 2 * PfIndex;
  const UINT32 low = word(table);
  const UINT32 high = word(table + 1);
  // *PortNum is left untouched when any read failed, since the halves could then be the
  // placeholder 0.
  if (word.status() == HWX_STATUS_SUCCESS) *PortNum = high << 16 | low;
  return word.status();
}

// The count is taken from the word just before port 0's address, so it depends on the same layout
// choice as the addresses do.
HWX_STATUS _HwxDalvGetPortMacAddressCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 offset = 0;
  HWX_STATUS status =
      _HwxDalvGetMacAddressOffset(Handle, HWX_MAC_ADDRESS_PORT, 0, &offset, nullptr, nullptr, 0);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 word = 0;
  status = _HwxDalvReadWord(Handle, offset - 1, &word, nullptr, 0);
  // The count sits above the low five bits, which are dropped: 0x0080 and 0x0085 both give 4.
  if (status == HWX_STATUS_SUCCESS) *Count = word >> 5;
  return status;
}

// Port and PCIe serial addresses on a flat NVM are read through firmware commands; everything else
// is read word by word from the shadow RAM while flash ownership is held. The caller's buffer is
// filled only after all three words were read.
HWX_STATUS _HwxDalvReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                         UINT8* MacAddress, UINT32 Index) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Type == HWX_MAC_ADDRESS_PORT || Type == HWX_MAC_ADDRESS_PCI_SERIAL) {
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    if (FlatDevice(Handle, &status)) {
      status = _HwxDalvReadMacAddressByIndexAq(Handle, Type, MacAddress, Index);
      // Success and ordinary command failures end here; only the critical queue error goes on to
      // the reset below.
      if (status != HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR) return status;
      // One reset of the queue after a critical error, and one more try.
      status = _HwxDalvResetAdminQ(Handle);
      return status == HWX_STATUS_SUCCESS
                 ? _HwxDalvReadMacAddressByIndexAq(Handle, Type, MacAddress, Index)
                 : status;
    }
    // FlatDevice also returns false when the version read fails, and that must not be mistaken for
    // a structured NVM.
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return _HwxDalvWithFlashOwnership(Handle, FALSE, [&] {
    UINT32 offset = 0;
    UINT32 high = 0;
    HWX_STATUS status =
        _HwxDalvGetMacAddressOffset(Handle, Type, Index, &offset, &high, nullptr, 0);
    if (status != HWX_STATUS_SUCCESS) return status;
    // A port's third word lives in its own table, so offset + 2 would be part of the next port's
    // address.
    const UINT32 words[kMacWords] = {offset, offset + 1,
                                     Type == HWX_MAC_ADDRESS_PORT ? high : offset + 2};
    // Collecting the words in a local buffer keeps a read that fails halfway from leaving a mixed
    // address in MacAddress.
    UINT8 mac[6] = {};
    for (UINT32 i = 0; i < kMacWords; ++i) {
      UINT16 value = 0;
      status = _HwxDalvReadWord(Handle, words[i], &value, nullptr, 0);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(kEepromMask, "Failed to read Shadow RAM\n");
        return status;
      }
      _HwxDalvPutMacWord(mac, i, value);
    }
    std::memcpy(MacAddress, mac, sizeof mac);
    return HWX_STATUS_SUCCESS;
  });
}

// Chooses between firmware commands and direct shadow RAM writes by the same flat test as the
// read, but without the queue reset and retry.
HWX_STATUS _HwxDalvWriteMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                          UINT8* MacAddress, UINT32 Index) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Type == HWX_MAC_ADDRESS_PORT || Type == HWX_MAC_ADDRESS_PCI_SERIAL) {
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    const bool flat = FlatDevice(Handle, &status);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (flat) return _HwxDalvWriteMacAddressByIndexAq(Handle, Type, MacAddress, Index);
    // The loop below writes three consecutive words, which does not fit a port address, so ports
    // go to the function that knows about the separate third word. PCIe serial addresses on a
    // structured NVM do fit and continue below.
    if (Type == HWX_MAC_ADDRESS_PORT)
      return _HwxDalvWriteMacAddressForPort(Handle, MacAddress, Index, nullptr, 0);
  }
  return _HwxDalvWithFlashOwnership(Handle, FALSE, [&] {
    UINT32 offset = 0;
    HWX_STATUS status =
        _HwxDalvGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, nullptr, 0);
    // A failed offset lookup skips the loop, and a failed write stops it; words written before the
    // failure are not rolled back.
    for (UINT32 i = 0; i < kMacWords && status == HWX_STATUS_SUCCESS; ++i) {
      status = hwxdev::HwxWriteEeprom16(Handle, offset + i, _HwxDalvMacWord(MacAddress, i));
      if (status != HWX_STATUS_SUCCESS)
        HwxMaskedDebugPrint(kEepromMask, "Failed to write Port MAC Address\n");
    }
    return status;
  });
}

// Writes a port address to its split location, either in the device or, when Image is given, in
// memory. For an image, the immediate fields are updated before the port table.
HWX_STATUS _HwxDalvWriteMacAddressForPort(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                          UINT32 PortIndex, UINT16* Image, UINT32 ImageSize) {
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxDalvWithFlashOwnership(Handle, FALSE, [&] {
    if (Image != nullptr) {
      const HWX_STATUS fields = _HwxDalvWriteMacAddressToImmediateField(
          Handle, HWX_MAC_ADDRESS_PORT, MacAddress, PortIndex, Image, ImageSize);
      // An image without the immediate field section or without the wanted field is acceptable,
      // because the port table below is still written. A structured image reports success without
      // any field being written.
      if (fields != HWX_STATUS_SUCCESS && fields != HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE)
        return fields;
    }
    UINT32 offset = 0;
    UINT32 high = 0;
    HWX_STATUS status = _HwxDalvGetMacAddressOffset(Handle, HWX_MAC_ADDRESS_PORT, PortIndex,
                                                    &offset, &high, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
    const UINT32 words[kMacWords] = {offset, offset + 1, high};
    if (Image != nullptr) {
      // Every word inside the image, or none written.
      for (const UINT32 word : words)
        if (word >= ImageSize) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
      for (UINT32 i = 0; i < kMacWords; ++i) Image[words[i]] = _HwxDalvMacWord(MacAddress, i);
      return HWX_STATUS_SUCCESS;
    }
    // On the device the words are written one at a time, so a failure can leave the earlier ones
    // changed.
    for (UINT32 i = 0; i < kMacWords && status == HWX_STATUS_SUCCESS; ++i) {
      status = hwxdev::HwxWriteEeprom16(Handle, words[i], _HwxDalvMacWord(MacAddress, i));
      if (status != HWX_STATUS_SUCCESS)
        HwxMaskedDebugPrint(kEepromMask, "Failed to write Port MAC Address\n");
    }
    return status;
  });
}

// Searches the immediate field module for FieldId and replaces its value. On a structured NVM it
// returns success and writes nothing, so success alone does not prove that a field changed.
HWX_STATUS _HwxDalvWriteImmediateField(HWX_ADAPTER_HANDLE Handle, UINT16 FieldId, UINT16 Value,
                                       UINT16* Image, UINT32 ImageSize) {
  UINT16 structure = 0;
  HWX_STATUS status = _HwxDalvGetNvmMapVersion(Handle, nullptr, &structure, Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS || structure <= HWX_DALV_SR_LAST_STRUCTURED_VERSION)
    return status;
  Words word(Handle, Image, ImageSize);
  const UINT16 pointer = word(HWX_DALV_SR_IMMEDIATE_FIELDS_WORD);
  // Checked before the pointer is judged, so that a failed read is reported as such and not as an
  // absent section.
  if (word.status() != HWX_STATUS_SUCCESS) return word.status();
  if (_HwxDalvIsSectionAbsent(pointer)) {
    HwxMaskedDebugPrint(kEepromMask, "ERROR: Invalid Immediate Field module pointer\n");
    return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  }
  const UINT32 module = _HwxDalvSectionWordOffset(pointer);
  // Counts words, not pairs: a count of 6 means three id and value pairs, which is why the loop
  // steps by 2.
  const UINT16 count = word(module);
  for (UINT32 i = 0; i < count && word.status() == HWX_STATUS_SUCCESS; i += 2) {
    // The status is tested after the comparison because a failed read yields 0, which would
    // otherwise match a FieldId of 0.
    if (word(module + 1 + i) != FieldId || word.status() != HWX_STATUS_SUCCESS) continue;
    // The value follows its id. For the second pair, i is 2, the id is at module + 3 and the value
    // at module + 4.
    const UINT32 at = module + 2 + i;
    if (Image == nullptr) return hwxdev::HwxWriteEeprom16(Handle, at, Value);
    if (at >= ImageSize) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    Image[at] = Value;
    return HWX_STATUS_SUCCESS;
  }
  // The loop ends both when the pairs run out and when a read fails; only the first case means the
  // field is missing.
  if (word.status() != HWX_STATUS_SUCCESS) return word.status();
  HwxMaskedDebugPrint(kEepromMask, "ERROR: Did not found requested Immediate Field ID (0x%X)\n",
                      FieldId);
  return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
}

// PORT and PCI_SERIAL are the only types with immediate fields here. The handle is not used, and
// *FieldId stays unchanged for other types.
HWX_STATUS _HwxDalvGetMacAddressImmediateFiledId(HWX_ADAPTER_HANDLE, HWX_MAC_ADDRESS_TYPE Type,
                                                 UINT16* FieldId) {
  if (FieldId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Type == HWX_MAC_ADDRESS_PORT)
    *FieldId = HWX_DALV_IMMEDIATE_FIELD_PORT_MAC;
  else if (Type == HWX_MAC_ADDRESS_PCI_SERIAL)
    *FieldId = HWX_DALV_IMMEDIATE_FIELD_PCI_SERIAL_MAC;
  else
    return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

// The index parameter is unnamed because it plays no part: the fields follow from Type alone. Each
// word is a separate search and write, so a failure on a later word leaves earlier ones in place.
HWX_STATUS _HwxDalvWriteMacAddressToImmediateField(HWX_ADAPTER_HANDLE Handle,
                                                   HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress,
                                                   UINT32, UINT16* Image, UINT32 ImageSize) {
  return ForEachAddressField(Handle, Type, MacAddress, [&](UINT32 i, UINT16 field) {
    return _HwxDalvWriteImmediateField(Handle, field, _HwxDalvMacWord(MacAddress, i), Image,
                                       ImageSize);
  });
}

// Asks firmware for one field per command, three commands in all, inside one _HwxDalvWithToolsAq
// call. MacAddress is written only after all three succeed; a null pointer is refused by
// ForEachAddressField before any command is sent.
HWX_STATUS _HwxDalvReadMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress, UINT32) {
  return _HwxDalvWithToolsAq(Handle, [&] {
    UINT8 mac[6] = {};
    const HWX_STATUS status =
        ForEachAddressField(Handle, Type, MacAddress, [&](UINT32 i, UINT16 field) {
          HWX_DALV_IMMEDIATE_FIELD_RECORD record{};
          record.FieldId = field;
          UINT16 count = 0;
          const dalv_status_code sent =
              dalv_aq_read_nvm_config(_HwxDalvHw(Handle), DALV_NVM_CONFIG_READ_ONE_FIELD, 0,
                                      &record, sizeof record, &count, nullptr);
          // Kept apart from other failures because _HwxDalvReadMacAddressByIndex resets the admin
          // queue and retries on exactly this status.
          if (sent == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR)
            return HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR;
          if (sent != DALV_SUCCESS) return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
          _HwxDalvPutMacWord(mac, i, record.Value);
          return HWX_STATUS_SUCCESS;
        });
    if (status == HWX_STATUS_SUCCESS) std::memcpy(MacAddress, mac, sizeof mac);
    return status;
  });
}

// Sends one single-record write command per address word and stops at the first failure, with
// earlier words already sent. Every firmware error becomes the same command-failed status, so
// callers cannot tell a critical queue error apart here.
HWX_STATUS _HwxDalvWriteMacAddressByIndexAq(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress, UINT32) {
  return _HwxDalvWithToolsAq(Handle, [&] {
    return ForEachAddressField(Handle, Type, MacAddress, [&](UINT32 i, UINT16 field) {
      HWX_DALV_IMMEDIATE_FIELD_RECORD record{};
      record.FieldId = field;
      record.Value = _HwxDalvMacWord(MacAddress, i);
      return dalv_aq_write_nvm_config(_HwxDalvHw(Handle), DALV_NVM_CONFIG_IMMEDIATE_FIELDS, &record,
                                      sizeof record, 1, nullptr) == DALV_SUCCESS
                 ? HWX_STATUS_SUCCESS
                 : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
    });
  });
}

// Supplies the index for callers that want the adapter's own address: the physical function for
// LAN, SAN and PF, the port number for PORT, and 0 for BMC and PCI_SERIAL.
HWX_STATUS _HwxDalvReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress) {
  return hwxdev::HwxReadMacAddressFromEepromByIndex(Handle, Type, MacAddress,
                                            OwnIndexOf(Type).Read(Handle));
}

// Uses the Write selector, so for the PF type the index is 0 whatever function the handle belongs
// to.
HWX_STATUS _HwxDalvWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress) {
  return hwxdev::HwxWriteMacAddressToEepromByIndex(Handle, Type, MacAddress,
                                           OwnIndexOf(Type).Write(Handle));
}
