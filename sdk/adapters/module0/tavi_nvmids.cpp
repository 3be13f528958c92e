// The 1G family's identifiers in the NVM: the LAN port, the MAC addresses
// (LAN, management controller, alternate block), the version texts, the
// release tag, the part number and the manageability support. Words are
// reached through the device API; address word k holds byte 2k in its low
// byte.
#include "module0/tavi_eeprom.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t126.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"

namespace {

// Also the distance between two ports' addresses in the alternate block.
constexpr UINT32 kMacWords = 3;
constexpr UINT32 kMacBytes = 6;
constexpr UINT32 kPortIndexMask = 3;
// The version getters take no buffer size, so a caller's text buffer must have room for this many
// characters, the terminator included.
constexpr UINT32 kVersionChars = 64;
// Flash-less T126: bit 6 of this register is clear when no flash is fitted.
constexpr UINT32 kPartNumberRoom = 11;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->HwxMacType; }
UINT32 PciFunction(HWX_ADAPTER_HANDLE handle) {
  return Adapter(handle)->DeviceLocation.Pci.Function;
}
// 0xFFFF is what an erased word reads as; both values mean that no block is named.
bool PointerValid(UINT16 pointer) { return pointer != 0 && pointer != 0xFFFF; }

// The management controller's address: its first word by type (the T122's
// behind a pointer word per LAN port).
struct BmcPlace {
  HWX_MAC_TYPE type;
  UINT16 port0;
  UINT16 port1;
};
// Equal words mean that both ports share one management address. The T122 has no row because
// BmcFirstWord handles it before searching here.
constexpr BmcPlace kBmcPlaces[] = {
    {HWX_MAC_TYPE_TAVI_T102, 0x9B, 0x9B},
    {HWX_MAC_TYPE_TAVI_T111, 0x42, 0x52},
    {HWX_MAC_TYPE_TAVI_T130, 0x42, 0x52},
    {HWX_MAC_TYPE_TAVI_T113, 0x80, 0x80},
};
constexpr UINT16 kT122BmcPointers[] = {0x56, 0x59};
// Counted in words from the pointer's target: a pointer word of 0x0100 puts the address at word
// 0x0109.
constexpr UINT16 kT122BmcOffset = 9;

// The first word of the management address, or refusal on a type without one.
HWX_STATUS BmcFirstWord(HWX_ADAPTER_HANDLE handle, HWX_STATUS refusal, UINT32* first) {
  const HWX_MAC_TYPE type = MacType(handle);
  // Every port other than 1 uses the port 0 entry.
  const bool port1 = _HwxTaviGetLanPort(handle) == 1;
  if (type == HWX_MAC_TYPE_TAVI_T122) {
    UINT16 pointer = 0;
    // The result is set even when this read fails, so callers must test the status before using
    // it.
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, kT122BmcPointers[port1 ? 1 : 0], &pointer);
    *first = UINT32{pointer} + kT122BmcOffset;
    return status;
  }
  for (const BmcPlace& place : kBmcPlaces)
    if (place.type == type) {
      *first = port1 ? place.port1 : place.port0;
      return HWX_STATUS_SUCCESS;
    }
  // The caller chooses this code: the read path passes invalid parameter, the write path feature
  // not supported.
  return refusal;
}

// Three address words from first on; the first failure ends it.
HWX_STATUS ReadMacWords(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT8* mac) {
  // A failure part way leaves the bytes already read in mac, so the buffer is complete only on
  // success.
  for (UINT32 n = 0; n < kMacWords; ++n) {
    UINT16 word = 0;
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, first + n, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    // Low byte first: a word of 0x2211 gives the bytes 0x11, 0x22.
    mac[2 * n] = static_cast<UINT8>(word);
    mac[2 * n + 1] = static_cast<UINT8>(word >> 8);
  }
  return HWX_STATUS_SUCCESS;
}

// Three address words written in order; the first failure ends it.
HWX_STATUS WriteMacWords(HWX_ADAPTER_HANDLE handle, UINT32 first, const UINT8* mac) {
  for (UINT32 n = 0; n < kMacWords; ++n) {
    // The inverse of ReadMacWords: bytes 0x11, 0x22 make the word 0x2211. Words written before a
    // failure stay written.
    const auto word = static_cast<UINT16>(mac[2 * n] | mac[2 * n + 1] << 8);
    const HWX_STATUS status = hwxdev::HwxWriteEeprom16(handle, first + n, word);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The LAN port 1 address is kept with bit 0 of its last byte flipped.
void FlipPort1Bit(UINT8* mac) { mac[kMacBytes - 1] ^= 1; }

// The alternate block's first word, when word 0x37 names one.
bool AltBlock(HWX_ADAPTER_HANDLE handle, UINT16* block) {
  // A failed read counts the same as no block, so callers cannot tell the two apart.
  return hwxdev::HwxReadEeprom16(handle, GORV_NVM_ALT_MAC_ADDR_PTR, block) == HWX_STATUS_SUCCESS &&
         PointerValid(*block);
}

// The mask keeps the table index within 0 to 3 whatever the port number.
UINT16 SectionStart(HWX_ADAPTER_HANDLE handle) {
  return GORV_NVM_PORT_SECTIONS[_HwxTaviGetLanPort(handle) & kPortIndexMask];
}

// The T126 without a flash keeps its LAN address in flash bytes 0-5.
bool AddressInFlash(HWX_ADAPTER_HANDLE handle) {
  // The type test comes first so that this register is read on a T126 only.
  if (MacType(handle) != HWX_MAC_TYPE_TAVI_T126) return false;
  return (gorv_read_reg(_HwxTaviSharedCode(handle), GORV_EEC_T126) & GORV_EEC_T126_FLASH_DETECTED) == 0;
}

HWX_STATUS WriteMacToFlash(HWX_ADAPTER_HANDLE handle, const UINT8* mac) {
  for (UINT32 i = 0; i < kMacBytes; ++i) {
    const HWX_STATUS status = hwxdev::HwxWriteFlash8(handle, i, mac[i]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The T127 qualifies by type alone; the T126 has to be asked for its flash mode.
bool FlashlessSinglePort(HWX_ADAPTER_HANDLE handle) {
  const HWX_MAC_TYPE type = MacType(handle);
  return type == HWX_MAC_TYPE_TAVI_T127 ||
         (type == HWX_MAC_TYPE_TAVI_T126 &&
          hwxdev::HwxGetFlashProgrammingMode(handle) == HWX_NO_FLASH_DETECTED);
}

// The version texts of word 0x05: "major.minor".
HWX_STATUS VersionFromWord5(CHAR* text, UINT16 word5, const CHAR* format, UINT32 major,
                            UINT32 minor) {
  // An erased word holds no version, and the caller's text is left untouched.
  if (word5 == 0xFFFF) return HWX_STATUS_NOT_IMPLEMENTED;
  std::snprintf(text, kVersionChars, format, major, minor);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Newer types report the port in the status register. Older ones start from the PCI function,
// which may be forced to 0 or swapped by an NVM bit. The range tests depend on the order of the
// HWX_MAC_TYPE enumerators, so inserting or moving one can change the path a type takes.
UINT32 _HwxTaviGetLanPort(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = MacType(Handle);
  UINT32 port = PciFunction(Handle);
  if (type >= HWX_MAC_TYPE_TAVI_T123) {
    // Returning here also skips the swap word for these types.
    const UINT32 status = gorv_read_reg(_HwxTaviSharedCode(Handle), GORV_STATUS_REG);
    return (status & GORV_STATUS_FUNC_MASK) >> GORV_STATUS_FUNC_SHIFT;
  }
  // These types count as port 0 whatever their PCI function.
  if (type >= HWX_MAC_TYPE_TAVI_VNQ && type < HWX_MAC_TYPE_TAVI_T121) port = 0;
  UINT16 swap = 0;
  // The word is read only on types that have the swap, and a failed read leaves the port as it is.
  // With the bit set, port 0 becomes 1 and any other becomes 0.
  if ((type == HWX_MAC_TYPE_TAVI_T111 || type >= HWX_MAC_TYPE_TAVI_T121) &&
      hwxdev::HwxReadEeprom16(Handle, GORV_NVM_WORD21, &swap) == HWX_STATUS_SUCCESS &&
      (swap & GORV_NVM_WORD21_PORT_SWAP) != 0)
    port = port == 0 ? 1 : 0;
  return port;
}

// LAN addresses start at word 0 and alternate ones at the block the pointer word names; both get
// the port 1 flip. The management address has its own place per type and is returned as stored.
HWX_STATUS _HwxTaviReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress) {
  UINT32 first = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT16 block = 0;
  switch (Type) {
    case HWX_MAC_ADDRESS_LAN:
      break;
    case HWX_MAC_ADDRESS_BMC:
      status = BmcFirstWord(Handle, HWX_STATUS_INVALID_PARAMETER, &first);
      if (status != HWX_STATUS_SUCCESS) return status;
      return ReadMacWords(Handle, first, MacAddress);
    case HWX_MAC_ADDRESS_ALT:
      status = hwxdev::HwxReadEeprom16(Handle, GORV_NVM_ALT_MAC_ADDR_PTR, &block);
      if (status != HWX_STATUS_SUCCESS) return status;
      first = block;
      break;
    default:
      return HWX_STATUS_INVALID_PARAMETER;
  }
  status = ReadMacWords(Handle, first, MacAddress);
  // Only one base address is stored for both ports: a last byte of 0x10 is returned as 0x11 on
  // port 1. The flip waits for a full read, since the last byte is not valid before that.
  if (status == HWX_STATUS_SUCCESS && _HwxTaviGetLanPort(Handle) == 1) FlipPort1Bit(MacAddress);
  return status;
}

// Takes the LAN and management addresses only; the alternate address can be read through the
// function above but not written here.
HWX_STATUS _HwxTaviWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress) {
  if (Type == HWX_MAC_ADDRESS_BMC) {
    UINT32 first = 0;
    const HWX_STATUS status = BmcFirstWord(Handle, HWX_STATUS_FEATURE_NOT_SUPPORTED, &first);
    if (status != HWX_STATUS_SUCCESS) return status;
    return WriteMacWords(Handle, first, MacAddress);
  }
  if (Type != HWX_MAC_ADDRESS_LAN) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  // The stored form of port 1's address, in a copy: the caller's stays.
  std::array<UINT8, kMacBytes> stored{};
  std::copy_n(MacAddress, kMacBytes, stored.begin());
  // The flip undoes itself, so a last byte of 0x11 is stored as 0x10 and the read turns it back
  // into 0x11.
  if (_HwxTaviGetLanPort(Handle) == 1) FlipPort1Bit(stored.data());
  return WriteMacWords(Handle, 0, stored.data());
}

HWX_STATUS _HwxT123ReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress) {
  // Each port has a section of its own here, so no bit is flipped.
  if (Type == HWX_MAC_ADDRESS_LAN) return ReadMacWords(Handle, SectionStart(Handle), MacAddress);
  if (Type != HWX_MAC_ADDRESS_ALT) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  UINT16 block = 0;
  const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, GORV_NVM_ALT_MAC_ADDR_PTR, &block);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The ports' addresses follow one another: with the block at 0x80, port 2 starts at word 0x86.
  return ReadMacWords(Handle, block + kMacWords * _HwxTaviGetLanPort(Handle), MacAddress);
}

HWX_STATUS _HwxT123WriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress) {
  if (Type != HWX_MAC_ADDRESS_LAN) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  // This status alone is returned, whatever happens to the alternate block below.
  const HWX_STATUS status = AddressInFlash(Handle)
                                ? WriteMacToFlash(Handle, MacAddress)
                                : WriteMacWords(Handle, SectionStart(Handle), MacAddress);
  // Types other than the T123 also get the new address copied into the alternate block, if there
  // is one.
  if (MacType(Handle) == HWX_MAC_TYPE_TAVI_T123) return status;
  UINT16 block = 0;
  if (AltBlock(Handle, &block))
    WriteMacWords(Handle, block + kMacWords * PciFunction(Handle), MacAddress);
  return status;
}

HWX_STATUS _HwxClearAlternateMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // A type without a block to clear reports success and its NVM is not touched.
  if (!HwxTaviClearsAlternateMacBlock(type)) return HWX_STATUS_SUCCESS;
  // Four ports make 12 words to erase, one port makes 3.
  const UINT32 ports = type > HWX_MAC_TYPE_TAVI_T125 ? 1 : 4;
  UINT16 block = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, GORV_NVM_ALT_MAC_ADDR_PTR, &block);
  // An absent block returns the successful read status, as there is nothing to erase.
  if (status != HWX_STATUS_SUCCESS || !PointerValid(block)) return status;
  // Writes the erased value, and the first failed write ends the loop with its status.
  for (UINT32 n = 0; n < kMacWords * ports && status == HWX_STATUS_SUCCESS; ++n)
    status = hwxdev::HwxWriteEeprom16(Handle, block + n, 0xFFFF);
  return status;
}

HWX_STATUS _HwxTaviGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  if (Handle == nullptr || Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::array<UINT16, 4> words{};
  // The order must match the names unpacked below: the image version comes last and becomes word5.
  constexpr std::array<UINT16, 4> kVersionWords = {GORV_NVM_COMPAT, GORV_NVM_PBA_OFFSET_0,
                                                   GORV_NVM_PBA_OFFSET_1, GORV_NVM_IMAGE_VERSION};
  for (size_t i = 0; i < words.size(); ++i) {
    // All four words are read before the type is looked at, so one failure ends the call even for
    // a type that prints only word5.
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, kVersionWords[i], &words[i]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  const auto [word3, word8, word9, word5] = words;
  const HWX_MAC_TYPE type = MacType(Handle);
  // Printed in hexadecimal: a word5 of 0x1234 gives "1.34".
  if (type > HWX_MAC_TYPE_TAVI_T123)
    return VersionFromWord5(Version, word5, "%x.%x", word5 >> 12, word5 & 0xFFu);
  if (type < HWX_MAC_TYPE_TAVI_T102) return HWX_STATUS_NOT_IMPLEMENTED;
  if (type < HWX_MAC_TYPE_TAVI_JSH4) {
    // With bit 11 clear the two words are printed raw: 0x1234 and 0x0056 give "12340056".
    if ((word3 & GORV_NVM_COMPAT_BIT11) == 0) {
      std::snprintf(Version, kVersionChars, "%04x%04x", word8, word9);
      return HWX_STATUS_SUCCESS;
    }
    // Here word8 holds three fields: 0x5123 gives "5.18.3", the middle one being 0x12 in decimal.
    // If both words are erased, control falls through to word5.
    if (word8 != 0xFFFF || word9 != 0xFFFF) {
      std::snprintf(Version, kVersionChars, "%d.%d.%d", word8 >> 12, word8 >> 4 & 0xFF,
                    word8 & 0xF);
      return HWX_STATUS_SUCCESS;
    }
  }
  // Decimal, with the top bit and the low four bits left out: both 0x5120 and 0xD123 give "5.18".
  return VersionFromWord5(Version, word5, "%d.%d", word5 >> 12 & 0x7u, word5 >> 4 & 0xFFu);
}

HWX_STATUS _HwxTaviGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  if (Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  gorv_fw_version version{};
  const GORV_STATUS status = gorv_read_invm_version(_HwxTaviSharedCode(Handle), &version);
  // The shared code's error number is passed on unchanged in the library's status type.
  if (status != GORV_OK) return static_cast<HWX_STATUS>(status);
  // The major number is printed as two digits, one for each half of the byte: major 0x12, minor 3
  // and image type 4 give "12.3-4".
  std::snprintf(Version, kVersionChars, "%d%d.%d-%d", version.invm_major >> 4,
                version.invm_major & 0xF, version.invm_minor, version.invm_img_type);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  if (ReltagId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Zeroed first, so a tag the shared code does not fill in is returned as 0, with success.
  gorv_fw_version version{};
  gorv_get_fw_version(_HwxTaviSharedCode(Handle), &version);
  *ReltagId = version.reltag_id;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  // Low half first: 0x80001234 writes 0x1234, then 0x8000. If the second write fails, the new low
  // half stays in place.
  const HWX_STATUS status =
      hwxdev::HwxWriteEeprom16(Handle, GORV_NVM_ETRACK_LOW, static_cast<UINT16>(ReltagId));
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxWriteEeprom16(Handle, GORV_NVM_ETRACK_HIGH,
                                  static_cast<UINT16>(ReltagId >> 16));
}

// Size is the room in PartNumber on entry. It is changed only when that is too small, to the room
// to retry with.
HWX_STATUS _HwxTaviReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr || PartNumber == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Answered before the shared code is asked for a part number; the text is cut to fit the
  // caller's room.
  if (FlashlessSinglePort(Handle)) {
    std::snprintf(PartNumber, *Size, "%s", "N/A");
    return HWX_STATUS_SUCCESS;
  }
  switch (gorv_read_pba_string(_HwxTaviSharedCode(Handle), reinterpret_cast<UINT8*>(PartNumber),
                               *Size)) {
    case GORV_OK:
      return HWX_STATUS_SUCCESS;
    case GORV_ERR_NVM_NOT_SUPPORTED:
      return HWX_STATUS_NOT_IMPLEMENTED;
    case GORV_ERR_NO_SPACE:
      *Size = kPartNumberRoom;
      return HWX_STATUS_NOT_ENOUGH_SPACE;
    default:
      return HWX_STATUS_EEPROM_READ_FAILED;
  }
}

// Decided by the MAC type alone: no NVM word is read, and the last two parameters are ignored. A
// type without a row counts as unsupported.
HWX_ASF_SUPPORT _HwxTaviGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16*, UINT32) {
  struct Support {
    HWX_MAC_TYPE type;
    HWX_ASF_SUPPORT support;
  };
  constexpr Support kSupport[] = {
      {HWX_MAC_TYPE_TAVI_T102, HWX_ASF2_SUPPORTED}, {HWX_MAC_TYPE_TAVI_T108, HWX_ASF2_SUPPORTED},
      {HWX_MAC_TYPE_TAVI_T111, HWX_ASF2_SUPPORTED}, {HWX_MAC_TYPE_TAVI_T130, HWX_ASF2_SUPPORTED},
      {HWX_MAC_TYPE_TAVI_T121, HWX_ASF2_SUPPORTED}, {HWX_MAC_TYPE_TAVI_T122, HWX_ASF2_SUPPORTED},
      {HWX_MAC_TYPE_TAVI_T101, HWX_ASF1_SUPPORTED}, {HWX_MAC_TYPE_TAVI_T106, HWX_ASF1_SUPPORTED},
      {HWX_MAC_TYPE_TAVI_T113, HWX_ASF1_SUPPORTED}, {HWX_MAC_TYPE_TAVI_T114, HWX_ASF1_SUPPORTED},
  };
  const HWX_MAC_TYPE type = MacType(Handle);
  for (const Support& row : kSupport)
    if (row.type == type) return row.support;
  return HWX_ASF_NOT_SUPPORTED;
}
