// The 1G family's EEPROM test (checksum, size word, signature by MAC type,
// then the generation's own check), the chipset LAN's NVM write test and
// chipset flash configuration check, and the T126's shadow-RAM test.
#include "tavi/tavi_d_eeprom.h"

#include <algorithm>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_chipset_flash.h"
#include "module0/tavi_i.h"

namespace {

// Progress and skip lines print under kMask, test failures under kFailure. The chipset flash
// configuration check is the exception: its failure lines go out under kMask too, by way of
// ConfigurationError.
constexpr UINT32 kMask = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;

// Drops the read's status. The value starts at 0, so a read that stores nothing gives 0.
UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

// Drops the status like ReadRegister. A word left at 0 passes no signature rule, since each
// expected value has bit 15 or 14 set, and it also fails the fixed bits of word 0x12.
UINT16 ReadWord(HWX_ADAPTER_HANDLE handle, UINT16 word) {
  UINT16 value = 0;
  HwxReadEeprom16(handle, word, &value);
  return value;
}

// Both ends are included, so the test relies on the chipset LAN types lying next to each other in
// the numbering of HWX_MAC_TYPE.
bool Chipset(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_JSH4 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS;
}

// ---------------------------------------------------------------------------
// Signatures: the word and its bits 15:14 that tell the MAC the NVM is
// configured, by MAC type (the first row that holds; the last one holds for
// every type).

constexpr UINT16 kSignatureMask = 0xC000;
// First and Last are both included. Value is compared after masking with kSignatureMask, so it may
// have bits in 15:14 only.
struct SignatureRule {
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
  UINT16 Word;
  UINT16 Value;
  const CHAR* Failure;
};
// The order of the rows matters: the last row takes every type, so a row placed after it would
// never be found. 0x4000 asks for bits 15:14 to be 01, 0x8000 for 10.
constexpr std::array kSignatureRules{
    SignatureRule{HWX_MAC_TYPE_TAVI_T104, HWX_MAC_TYPE_TAVI_T111 - 1, 0x0A, 0x4000,
                  "EEPROM configuration check failed (word 0x0A had invalid siguature bits "
                  "15:14)\n"},
    SignatureRule{HWX_MAC_TYPE_TAVI_JSH4, HWX_MAC_TYPE_TAVI_VNQ_WKS, 0x13, 0x8000,
                  "EEPROM configuration check failed (word 0x13 had invalid siguature bits "
                  "15:14)\n"},
    SignatureRule{0, ~HWX_MAC_TYPE{0}, 0x12, 0x4000,
                  "EEPROM configuration check failed (word 0x12 had invalid siguature bits "
                  "15:14)\n"},
};
// The types whose signature is the flash geometry, the type that has no
// signature check, and the last type whose passed signature ends the test.
constexpr bool FlashGeometry(HWX_MAC_TYPE type) {
  // CheckSignature asks this before it searches the table; otherwise the last row would take both
  // types and check only bits 15:14 of word 0x12.
  return type == HWX_MAC_TYPE_TAVI_T113 || type == HWX_MAC_TYPE_TAVI_T114;
}
constexpr HWX_MAC_TYPE kUnsignedType = HWX_MAC_TYPE_TAVI_T103;
// Compared with the type's number: a type of 10 or less is done once its signature passes, while a
// type of 11 or more outside the chipset range must also show the present bit.
constexpr HWX_MAC_TYPE kLastSignatureOnly = 10;

// Answers success or the unconfigured code. The search result is used without a test for the end
// of the table, which holds only as long as the last row matches every type.
HWX_STATUS CheckSignature(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_NODE* node, HWX_MAC_TYPE type) {
  if (FlashGeometry(type)) return _DiaxT114TestEepromConfiguration(node);
  const SignatureRule& rule = *std::ranges::find_if(kSignatureRules, [type](const auto& r) {
    return type >= r.First && type <= r.Last;
  });
  // For example, 0x4A3C masked with 0xC000 is 0x4000 and passes the rows for words 0x0A and 0x12,
  // but not the chipset row, which wants 0x8000.
  if ((ReadWord(handle, rule.Word) & kSignatureMask) == rule.Value) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFailure, "%s", rule.Failure);
  return _DiaxMakeCode(DIAX_EEPROM_UNCONFIGURED);
}

// The checks before the generation's own: checksum, size word, signature
// and, where the type has it, the hardware's present bit.
HWX_STATUS CheckNvm(DIAX_ADAPTER_NODE* node, HWX_MAC_TYPE type) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 words = 0;
  HwxGetEepromSize(handle, &words);
  // The checksum comes first because the later checks judge single words, which mean little if the
  // contents as a whole are bad.
  if (gorv_validate_nvm_checksum(_HwxTaviSharedCode(handle)) != GORV_OK) {
    HwxMaskedDebugPrint(kFailure, "EEPROM Checksum check failed\n");
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  }
  HwxMaskedDebugPrint(kMask, "EEPROM Checksum check passed\n");
  HwxMaskedDebugPrint(kMask, "Validating EEPROM size word and signature where applicable\n");
  const HWX_STATUS sizeWord = HwxVerifyEepromSizeWord(handle);
  // An adapter without a size word check answers NOT_IMPLEMENTED, which counts as passed; any
  // other failure means the NVM is not configured.
  if (sizeWord != HWX_STATUS_SUCCESS && sizeWord != HWX_STATUS_NOT_IMPLEMENTED) {
    HwxMaskedDebugPrint(kFailure, "EEPROM configuration check failed (size word failed)\n");
    return _DiaxMakeCode(DIAX_EEPROM_UNCONFIGURED);
  }
  // This type leaves with success after the checksum and size word, so the present bit isn't read
  // for it either.
  if (type == kUnsignedType) {
    HwxMaskedDebugPrint(kMask, "EEPROM configuration check skipped on T103 adapters\n");
    return HWX_STATUS_SUCCESS;
  }
  const HWX_STATUS signature = CheckSignature(handle, node, type);
  // A failed signature returns its own code here. The chipset LAN must also leave at this point:
  // the present bit's failure below shares its code with a bad checksum, and _DiaxTaviTestEeprom
  // takes that code on the chipset LAN to mean the checksum alone.
  if (signature != HWX_STATUS_SUCCESS || type <= kLastSignatureOnly || Chipset(type))
    return signature;
  if ((ReadRegister(handle, GORV_EECD) & GORV_EECD_PRES) != 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFailure,
                      "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing "
                      "test\n");
  return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
}

// ---------------------------------------------------------------------------
// The T113 and T114's flash geometry.

constexpr UINT16 kConfigWord = 0x12;
// Bits 14:9 must all be set; bits 15 and 8 are ignored. 0x7E84 passes, while 0x7C84 fails because
// bit 9 is clear.
constexpr UINT16 kFixedBits = 0x7E00;
constexpr UINT16 kLoadFromFlash = 1u << 7;
constexpr UINT16 kSectorSizeShift = 2;
constexpr UINT16 kSectorSizeField = 0x3;
constexpr UINT16 kEraseOpcodeWord = 0x11;
constexpr UINT16 kEraseOpcodeShift = 8;
// The sector sizes word 0x12 names, by its bits 3:2.
struct SectorSize {
  UINT32 Bytes;
  UINT16 Field;
};
// A part whose sector size is not listed here is not held to the field at all:
// _DiaxT114TestEepromConfiguration passes it.
constexpr std::array kSectorSizes{SectorSize{256, 0}, SectorSize{4096, 1}};

HWX_STATUS Unconfigured() { return _DiaxMakeCode(DIAX_EEPROM_UNCONFIGURED); }

// ---------------------------------------------------------------------------
// The chipset's flash configuration.

constexpr UINT32 kUnreadable = 0xFFFFFFFF;
// The maker is the upper byte of the 16-bit flash ID: 0xBF41 >> 8 gives 0xBF.
constexpr UINT8 kManufacturerShift = 8;
// Makers whose parts need the write to their status register.
constexpr std::array<UINT8, 2> kStatusWriteMakers{0xBF, 0xC2};

// Where a chipset generation keeps its configuration value: the register,
// how far it is shifted, its line, and the upper register shown beside it
// (0: none).
struct VsccPlace {
  gorv_mac_type Mac;
  UINT32 Offset;
  UINT32 Shift;
  const CHAR* Line;
  UINT32 Upper;
};
// A MAC type without a row gives kUnreadable, which ends the validation without a failure. The
// jsh6lan row shares the registers and the printed line of jsh5lan.
constexpr std::array kVsccPlaces{
    VsccPlace{gorv_jsh4lan, GORV_JSH4_VSCC, 8, "\nJSH4 Raw VSCC Register Value: %8.8X\n", 0},
    VsccPlace{gorv_jsh5lan, GORV_JSH5_LVSCC, 0, "\nJSH5 Raw LVSCC Register Value: %8.8X\n",
              GORV_JSH5_UVSCC},
    VsccPlace{gorv_jsh6lan, GORV_JSH5_LVSCC, 0, "\nJSH5 Raw LVSCC Register Value: %8.8X\n",
              GORV_JSH5_UVSCC},
};

// The SPI controller's window, unmapped when it goes.
class SpiWindow {
 public:
  // The mapping is made here and its outcome is known only through mapped(). On failure the
  // pointer is set back to null, so that the destructor does not unmap something that was never
  // mapped.
  explicit SpiWindow(UINT64 physical) : physical_(physical) {
    if (HwxMmapAddress(&mapped_, physical_, &length_) != HWX_STATUS_SUCCESS) mapped_ = nullptr;
  }
  ~SpiWindow() {
    // Uses length_ as the mapping call left it, since that call was given its address.
    if (mapped_ != nullptr) HwxUnmapAddress(mapped_, physical_, length_);
  }
  // A copy would unmap the same window a second time when it goes.
  SpiWindow(const SpiWindow&) = delete;
  SpiWindow& operator=(const SpiWindow&) = delete;
  bool mapped() const { return mapped_ != nullptr; }
  // The offset is in bytes. There is no test for a failed mapping here, so callers must ask
  // mapped() first.
  UINT32 Read(UINT32 offset) const { return HwxReadRegister32(static_cast<UINT8*>(mapped_) + offset); }

 private:
  UINT64 physical_;
  UINT32 length_ = GORV_SPI_WINDOW_BYTES;
  void* mapped_ = nullptr;
};

// The first function of the maker whose device ID is an LPC bridge's.
bool FindLpcBridge(const HWX_DEVICE_LOCATION* list, UINT32 count, HWX_DEVICE_LOCATION* bridge,
                   UINT16* deviceId) {
  // The order of the list decides when several devices match. A device whose information can't be
  // read is passed over, and the two outputs are written only on a match.
  for (UINT32 i = 0; i < count; ++i) {
    HWX_DEVICE device{};
    if (HwxGetDeviceInformation(list[i], &device) != HWX_STATUS_SUCCESS) continue;
    if (device.VendorId != HWX_MAKER_VENDOR_ID || !_DiaxTaviIsLpcBridge(device.DeviceId))
      continue;
    *bridge = list[i];
    *deviceId = device.DeviceId;
    return true;
  }
  return false;
}

// Returns the value with its fields in the same place for each generation, so that the validation
// can use one set of masks, or kUnreadable when there is nothing to judge.
UINT32 ReadVscc(const SpiWindow& window, gorv_mac_type mac) {
  if (mac == gorv_vnqlan) return kUnreadable;
  const auto place = std::ranges::find(kVsccPlaces, mac, &VsccPlace::Mac);
  if (place == kVsccPlaces.end()) {
    HwxMaskedDebugPrint(kMask, "\nInvalid MAC Device Id\n");
    return kUnreadable;
  }
  const UINT32 raw = window.Read(place->Offset);
  HwxMaskedDebugPrint(kMask, place->Line, raw);
  // The upper register is only printed; it has no part in the returned value.
  if (place->Upper != 0)
    HwxMaskedDebugPrint(kMask, "\nJSH5 Raw UVSCC Register Value: %8.8X\n",
                        window.Read(place->Upper));
  // The JSH4 value sits 8 bits higher: a raw 0x00201500 becomes 0x2015. The other rows shift by 0,
  // so a raw 0xFFFFFFFF there equals kUnreadable and the validation is passed over.
  return raw >> place->Shift;
}

// Prints the line and makes the code in one step, so that each failed check of the validation can
// return directly.
HWX_STATUS ConfigurationError(const CHAR* line) {
  HwxMaskedDebugPrint(kMask, "%s", line);
  return _DiaxMakeCode(DIAX_JSH_FLASH_CONFIGURATION_ERROR);
}

// ---------------------------------------------------------------------------
// Shadow RAM.

constexpr UINT16 kShadowWord = 0;
// 500 polls with 500 ms between them let a commit take about 250 seconds before it counts as timed
// out.
constexpr UINT32 kCommitPolls = 500;
constexpr UINT32 kCommitPollMilliseconds = 500;
constexpr UINT32 kResetMilliseconds = 500;
constexpr UINT32 kAddressWordMask = 0xFFFF;

UINT32 Eec(HWX_ADAPTER_HANDLE handle) { return ReadRegister(handle, GORV_EEC_T126); }
// Brings the field down to a plain sector number, which is compared across the commit and also
// shifted into a flash address.
UINT32 ActiveSector(UINT32 eec) {
  return (eec & GORV_EEC_T126_SEC1VAL) >> GORV_EEC_T126_SEC1VAL_SHIFT;
}

HWX_STATUS ShadowRamFailed(const CHAR* line) {
  HwxMaskedDebugPrint(kFailure, "%s", line);
  return _DiaxMakeCode(DIAX_SHADOW_RAM_TEST_FAILED);
}

// Resets the device so that the receive addresses load from the NVM again.
void ResetDevice(HWX_ADAPTER_HANDLE handle) {
  // Reads the control register first so that its other bits stay as they are while the reset bit
  // is added. The wait is a fixed 500 ms; the end of the reset is not polled.
  HwxWriteMacRegister32(handle, GORV_CTRL, ReadRegister(handle, GORV_CTRL) | GORV_CTRL_RST);
  HwxDelayMilliseconds(kResetMilliseconds);
}

// The low half of the register is the part that word 0 supplies: 0x44332211 gives 0x2211. That
// makes it directly comparable with the NVM word.
UINT16 AddressWord(HWX_ADAPTER_HANDLE handle) {
  return static_cast<UINT16>(ReadRegister(handle, GORV_RAL) & kAddressWordMask);
}

// Steps past writing the complement: the commit and its end, the active
// sector's flip, the flash word there and receive address 0 after a reset.
HWX_STATUS CommitAndCheck(HWX_ADAPTER_HANDLE handle, UINT32 sectorBefore, UINT16 written) {
  // The checksum covers the changed word, and updating it is also the step that sends the shadow
  // RAM to the flash.
  if (HwxUpdateEepromChecksum(handle) != HWX_STATUS_SUCCESS)
    return ShadowRamFailed("Committing Shadow RAM to Flash failed\n");
  // The sector and the flash word mean something only once the update is no longer in progress, so
  // both are read after this wait.
  if (!_HwxPollAdapter(
          handle, {kCommitPolls, _HwxMilliseconds(kCommitPollMilliseconds), HwxPollOrder::kWaitBetween},
          [&] { return Eec(handle); },
          [](UINT32 eec) { return (eec & GORV_EEC_T126_FLUPD_IN_PROGRESS) == 0; }))
    return ShadowRamFailed("Shadow RAM commit timeout\n");
  // Reads the register afresh. A commit goes to the sector that was not active and then makes it
  // the active one, so an unchanged number means the new contents did not take effect.
  const UINT32 sector = ActiveSector(Eec(handle));
  if (sector == sectorBefore) {
    HwxMaskedDebugPrint(kFailure,
                        "Active sector didn't change after Shadow RAM commit and is: %d\n", sector);
    return _DiaxMakeCode(DIAX_SHADOW_RAM_TEST_FAILED);
  }
  UINT16 flash = 0;
  // Word 0 lies at the start of the sector, so the shifted sector number is its address: sector 0
  // gives address 0. Reading the flash itself shows that the word got beyond the shadow RAM.
  if (HwxReadFlash16(handle, sector << GORV_T126_FLASH_SECTOR_SHIFT, &flash) != HWX_STATUS_SUCCESS)
    return ShadowRamFailed("Flash read failed\n");
  if (flash != written) {
    HwxMaskedDebugPrint(
        kFailure,
        "Value written to Shadow RAM : %04X and the one read from FLASH: %04X doesn't match\n",
        written, flash);
    return _DiaxMakeCode(DIAX_SHADOW_RAM_TEST_FAILED);
  }
  // Without the reset the register would still hold the address loaded before the commit, and the
  // comparison would say nothing about the new word.
  ResetDevice(handle);
  if (AddressWord(handle) != written)
    return ShadowRamFailed("RAL0 register content doesn't match value set in Shadow RAM\n");
  return HWX_STATUS_SUCCESS;
}

// Writes the complement of word 0 and runs the checks.
HWX_STATUS WriteAndCheck(HWX_ADAPTER_HANDLE handle, UINT32 sectorBefore, UINT16 saved) {
  // The complement differs from the saved word in every bit, so an old value can't pass for the
  // new one: 0x1100 becomes 0xEEFF. The cast drops the upper bits that the promotion to int adds.
  const auto complement = static_cast<UINT16>(~saved);
  if (HwxWriteEeprom16(handle, kShadowWord, complement) != HWX_STATUS_SUCCESS)
    return ShadowRamFailed("Shadow RAM can't be written\n");
  UINT16 read = 0;
  // Reading back before the commit stops a bad write while it is still in the shadow RAM only.
  if (HwxReadEeprom16(handle, kShadowWord, &read) != HWX_STATUS_SUCCESS || read != complement)
    return ShadowRamFailed("Shadow RAM can't be read again\n");
  return CommitAndCheck(handle, sectorBefore, complement);
}

// Puts word 0 back and commits it, resets the device and checks that the
// word and receive address 0 are the saved word again.
HWX_STATUS Restore(HWX_ADAPTER_HANDLE handle, UINT16 saved) {
  // Each step returns on failure, so the later ones run only on a word that was written and
  // committed. The last two checks look at the NVM word and at the address the hardware loaded
  // from it.
  if (HwxWriteEeprom16(handle, kShadowWord, saved) != HWX_STATUS_SUCCESS)
    return ShadowRamFailed("MAC address recovery failed on Shadow RAM write\n");
  if (HwxUpdateEepromChecksum(handle) != HWX_STATUS_SUCCESS)
    return ShadowRamFailed("MAC address recovery failed on comitting Shadow RAM to Flash\n");
  ResetDevice(handle);
  UINT16 word = 0;
  if (HwxReadEeprom16(handle, kShadowWord, &word) != HWX_STATUS_SUCCESS || word != saved)
    return ShadowRamFailed("MAC address recovery failed on Shadow RAM write\n");
  if (AddressWord(handle) != saved)
    return ShadowRamFailed("MAC address recovery failed on comitting Shadow RAM to Flash\n");
  return HWX_STATUS_SUCCESS;
}

bool IntrusiveTestAllowed(const CHAR* test) {
  // The caller turns a refusal into NOT_IMPLEMENTED, so the test shows as not run instead of
  // failed.
  if (DiaxAreIntrusiveTestsAllowed()) return true;
  HwxMaskedDebugPrint(kMask, "%s skipped: tests that write the NVM are not allowed\n", test);
  return false;
}

}  // namespace

bool _DiaxTaviIsLpcBridge(UINT16 deviceId) {
  // Matches either a listed ID or the range, both of whose ends are included.
  return std::ranges::find(DIAX_TAVI_LPC_BRIDGE_IDS, deviceId) != DIAX_TAVI_LPC_BRIDGE_IDS.end() ||
         (deviceId >= DIAX_TAVI_LPC_BRIDGE_RANGE_FIRST && deviceId <= DIAX_TAVI_LPC_BRIDGE_RANGE_LAST);
}

HWX_STATUS _DiaxTaviTestEeprom(DIAX_ADAPTER_NODE* node) {
  // The node is checked here, before its first use; the helpers called from here use it without a
  // check of their own.
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_MAC_TYPE type = HwxGetMacType(node->AdapterHandle);
  const HWX_STATUS checks = CheckNvm(node, type);
  // The chipset LAN's write test, unless the checksum was bad: its restore
  // could not put a bad checksum back. Only the checksum gives this code on
  // the chipset LAN.
  if (!Chipset(type) || checks == DIAX_EEPROM_TEST_FAILED) return checks;
  const HWX_STATUS write = _DiaxTaviTestEepromWrite(node);
  // Without a write test for this adapter, the result of the earlier checks stands alone.
  if (write == HWX_STATUS_NOT_IMPLEMENTED) return checks;
  // Run only for the lines it prints about the flash setup, which help explain the failed write.
  // Its own result is dropped.
  if (write != HWX_STATUS_SUCCESS) _DiaxValidateJshNvmConfig(node);
  // The earlier failure wins: an unconfigured NVM with a failed write reports unconfigured, and
  // the write's code shows only when the checks passed.
  return checks != HWX_STATUS_SUCCESS ? checks : write;
}

HWX_STATUS _DiaxT114TestEepromConfiguration(DIAX_ADAPTER_NODE* node) {
  // The node must not be null. The checks run from the fixed bits to those that apply only to an
  // emulated EEPROM, and the first that fails decides.
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT16 config = ReadWord(handle, kConfigWord);
  if ((config & kFixedBits) != kFixedBits) {
    HwxMaskedDebugPrint(kFailure,
                        "EEPROM configuration check failed (word 0x12 had invalid siguature of "
                        "7E)\n");
    return Unconfigured();
  }
  const HWX_EEPROM_INFORMATION* info = HwxGetEepromInfo(handle);
  // Bit 7, the erase opcode and the sector size matter only when flash stands in for the EEPROM.
  // Any other kind, or missing information, passes on the fixed bits alone.
  if (info == nullptr || info->Type != HWX_EEPROM_EMULATED) return HWX_STATUS_SUCCESS;
  // The T113 is excused from bit 7 but goes on to the opcode and sector size checks.
  if (HwxGetMacType(handle) != HWX_MAC_TYPE_TAVI_T113 && (config & kLoadFromFlash) == 0) {
    HwxMaskedDebugPrint(kFailure,
                        "EEPROM configuration check failed (word 0x12 must be set to load FLOP "
                        "from NVM (bit 7) for flash based EEPROMs.)\n");
    return Unconfigured();
  }
  HWX_FLASH_INFORMATION flash{};
  HwxGetFlashInfoStructure(handle, &flash);
  const UINT8 required = flash.FlashChipInfo.SmallSectorErase;
  // The opcode is the upper byte of word 0x11: 0x20D8 gives 0x20, which must equal the small
  // sector erase opcode of the detected part.
  const auto opcode = static_cast<UINT8>(ReadWord(handle, kEraseOpcodeWord) >> kEraseOpcodeShift);
  if (opcode != required) {
    HwxMaskedDebugPrint(kFailure,
                        "EEPROM configuration check failed (word 0x11 has incorrect sector erase "
                        "opcode. Part requires 0x%02x, 11h has 0x%02x)\n",
                        required, opcode);
    return Unconfigured();
  }
  const UINT32 sectorBytes = flash.FlashChipInfo.SmallSectorSize;
  const auto size = std::ranges::find(kSectorSizes, sectorBytes, &SectorSize::Bytes);
  // The shift binds before the mask. With 0x7E84, the shift by 2 gives 0x1FA1 and the mask leaves
  // 1, which is right for 4096-byte sectors and wrong for 256-byte ones.
  if (size == kSectorSizes.end() ||
      (config >> kSectorSizeShift & kSectorSizeField) == size->Field)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFailure,
                      "EEPROM configuration check failed (Sector size not match. Sector size: %d, "
                      "word 12h: 0x%04x)\n",
                      sectorBytes, config);
  return Unconfigured();
}

HWX_STATUS _DiaxTaviTestEepromWrite(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_ENTRY,
                      "Entering _DiaxTaviTestEepromWrite to test EEPROM writes for JSH\n");
  // The test itself is shared; this entry only adds the trace line.
  return _DiaxTestNvmWordWrite(node);
}

HWX_STATUS _DiaxValidateJshNvmConfig(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const gorv_hw& hw = *_HwxTaviSharedCode(handle);
  // Read through the adapter's mapped flash registers and printed at once, but judged only after
  // the flash ID and opcodes are printed, so that the log has them even when the check fails.
  const UINT16 status = HwxReadRegister16(hw.flash_address + GORV_FLASH_HSFSTS);
  HwxMaskedDebugPrint(kMask, "Flash Status Register Value: %4.4X\n", status);
  const UINT32 vscc = _DiaxTaviReadVsccRegister(node);
  // An unreadable value is no proof of a bad setup, so it ends in success. A value that was read
  // as 0 is a failure.
  if (vscc == kUnreadable) {
    HwxMaskedDebugPrint(kMask,
                        "VSCC register could not be read. Not doing JSH VSCC validation.\n");
    return HWX_STATUS_SUCCESS;
  }
  if (vscc == 0)
    return ConfigurationError(
        "VSCC register is 0 and not programmed - failing due to misconfigured BIOS.\n");

  HWX_FLASH_INFORMATION flash{};
  HwxGetFlashInfoStructure(handle, &flash);
  UINT16 id = 0;
  // Asks the flash controller for the ID, apart from the one in the flash information; both are
  // printed when the part is unknown.
  _HwxJshFlashControlGetFlashId(handle, &id);
  const CHAR* name = nullptr;
  const bool known = _HwxLookupFlashChipIdAndStatus(id, &name) == HWX_STATUS_SUCCESS;
  const HWX_FLASH_CHIP_INFORMATION& part = flash.FlashChipInfo;
  HwxMaskedDebugPrint(kMask, "Flash Id: %4.4X - %s\n", id, known ? name : "Flash Unknown");
  HwxMaskedDebugPrint(kMask, "Small Erase Opcode: %2.2X\n", part.SmallSectorErase);
  HwxMaskedDebugPrint(kMask, "Large Erase Opcode: %2.2X\n", part.LargeSectorErase);

  if ((status & GORV_FLASH_HSFSTS_FDV) == 0)
    return ConfigurationError("JSH Flash status register error.\n");
  const auto maker = static_cast<UINT8>(id >> kManufacturerShift);
  // Only the listed makers need the bit: an ID of 0xBF41 fails without it, while one from another
  // maker goes on whatever the bit says.
  if (std::ranges::find(kStatusWriteMakers, maker) != kStatusWriteMakers.end() &&
      (vscc & GORV_VSCC_WRITE_STATUS_REQUIRED) == 0)
    return ConfigurationError("SST Valid write status bit is not set.\n");
  // Without a known part there are no opcodes to compare with, so success here rests on the status
  // and write bit checks above.
  if (!known) {
    HwxMaskedDebugPrint(kMask,
                        "Flash ID is unrecognized. Actual Flash Id = 0x%04x. SDK FlashInfo.FlashId "
                        "= 0x%04x.\n",
                        id, flash.FlashId);
    HwxMaskedDebugPrint(kMask, "Unable to validate opcodes - returning success by default.\n");
    return HWX_STATUS_SUCCESS;
  }
  const auto opcode =
      static_cast<UINT8>(vscc >> GORV_VSCC_ERASE_OPCODE_SHIFT & GORV_VSCC_ERASE_OPCODE_MASK);
  // Either erase size will do, as long as the opcode belongs to the part.
  if (opcode == part.SmallSectorErase || opcode == part.LargeSectorErase)
    return HWX_STATUS_SUCCESS;
  return ConfigurationError("Flash ID is recognized but erase opcodes are not correct.\n");
}

// Goes from the device scan to the LPC bridge, from its configuration space to the SPI base
// address, and from there to the mapped register. A failure on the way gives kUnreadable, so
// callers can't tell which step it was, except from the log.
UINT32 _DiaxTaviReadVsccRegister(DIAX_ADAPTER_NODE* node) {
  UINT32 count = HwxGetDeviceCount();
  if (count == 0) return kUnreadable;
  const DiaxLibraryPtr<HWX_DEVICE_LOCATION> list(static_cast<HWX_DEVICE_LOCATION*>(
      _HwxAllocateMemory(count * sizeof(HWX_DEVICE_LOCATION), __FILE__, __LINE__)));
  if (list == nullptr) {
    HwxMaskedDebugPrint(kMask, "ERROR: Memory allocation failed\n");
    return kUnreadable;
  }
  // The count goes in as the number of entries allocated and is then used as the number found,
  // which bounds the search for the bridge.
  if (HwxScanForDevices(list.get(), &count) != HWX_STATUS_SUCCESS || count == 0) {
    HwxMaskedDebugPrint(kMask, "No Supporting Adapter Found\n");
    return kUnreadable;
  }
  HWX_DEVICE_LOCATION bridge{};
  UINT16 deviceId = 0;
  if (!FindLpcBridge(list.get(), count, &bridge, &deviceId)) {
    HwxMaskedDebugPrint(kMask, "No JSH4 or JSH5 found in the system!\n");
    return kUnreadable;
  }
  UINT32 base = 0;
  HwxReadPciConfig32(bridge, GORV_LPC_SPI_BASE_DWORD, &base);
  // The low bit of this register is a flag, not address. A value of 0 or the flag alone therefore
  // holds no base address to map.
  if (base <= GORV_LPC_SPI_BASE_ENABLE) {
    HwxMaskedDebugPrint(kMask, "JSH4 SPIBAR not found - cannot read VSCC register\n");
    return kUnreadable;
  }
  // The flag is masked off to leave the physical address. The window stays mapped until this
  // function returns, after the read below.
  const SpiWindow window(base & ~GORV_LPC_SPI_BASE_ENABLE);
  if (!window.mapped()) return kUnreadable;
  HwxMaskedDebugPrint(kMask,
                      "Found JSH4 - Mapping SPI BAR 0x%08X at DW offset 60 of Device 0x%04X: "
                      "0x%04X\n",
                      base, HWX_MAKER_VENDOR_ID, deviceId);
  // The adapter's MAC type picks the register, not the bridge's device ID, which is only printed.
  return ReadVscc(window, _HwxTaviSharedCode(node->AdapterHandle)->mac.type);
}

HWX_STATUS _DiaxT126TestShadowRam(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kMask,
                      "Entering _DiaxT126TestShadowRam to test Shadow RAM related operations\n");
  // Comes before the first register read, so a refused test leaves the device untouched.
  if (!IntrusiveTestAllowed("Shadow RAM test")) return HWX_STATUS_NOT_IMPLEMENTED;
  // Taken before anything is written, because it gives the sector number that the commit must
  // change.
  const UINT32 eec = Eec(handle);
  if ((eec & GORV_EEC_T126_FLASH_DETECTED) == 0)
    return ShadowRamFailed(
        "Shadow RAM can't be committed because FLASH device is not detected\n");
  UINT16 saved = 0;
  // Word 0 is part of the MAC address, so nothing may be written until its value is in hand for
  // Restore.
  if (HwxReadEeprom16(handle, kShadowWord, &saved) != HWX_STATUS_SUCCESS)
    return ShadowRamFailed("Shadow RAM can't be read\n");
  const HWX_STATUS test = WriteAndCheck(handle, ActiveSector(eec), saved);
  // Runs whatever the test gave, since a test that failed midway may already have changed the
  // shadow RAM or the flash.
  const HWX_STATUS restore = Restore(handle, saved);
  // A failed restore outranks the test's result: the adapter may be left with the complemented
  // address word, which matters more than which check failed.
  return restore != HWX_STATUS_SUCCESS ? restore : test;
}
