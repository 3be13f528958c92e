// The T126's NVM facts below both its own code and the generic NVM code:
// whether a flash is present, and its OTP (iNVM) read as NVM words and its
// version.
#include "module0/gorv_t126.h"

#include <algorithm>
#include <array>

#include "module0/gorv_binding.h"

namespace {

constexpr UINT32 otp_dwords = 64;

// The version and image-type fields of an OTP record, and its type bits.
constexpr UINT32 version_low_mask = 0x3FFu << 3;    // bits 12:3
constexpr UINT32 version_high_mask = 0x3FFu << 13;  // bits 22:13
constexpr UINT32 image_type_mask = 0x3Fu << 23;     // bits 28:23
constexpr UINT32 record_type_low = 0x3;             // bits 1:0

// A 10-bit version field: the major number in its high 6 bits, the minor in
// its low 4.
void set_version(gorv_fw_version* ver, UINT32 field) {
  ver->invm_major = static_cast<UINT8>(field >> 4);
  ver->invm_minor = static_cast<UINT8>(field & 0xF);
}

// The version walk from the OTP's end: true when a record gave it.
bool find_invm_version(const std::array<UINT32, otp_dwords>& otp, gorv_fw_version* ver) {
  for (UINT32 i = 1; i <= 61; ++i) {
    const UINT32 record = otp[62 - i];
    const UINT32 next = otp[63 - i];
    if (i == 1 && (record & version_low_mask) == 0) {
      set_version(ver, 0);
      return true;
    }
    if (i == 1 && (record & version_high_mask) == 0) {
      set_version(ver, (record & version_low_mask) >> 3);
      return true;
    }
    if ((record & (version_low_mask | record_type_low)) == 0 ||
        ((record & record_type_low) != 0 && i > 1)) {
      set_version(ver, (next & version_high_mask) >> 13);
      return true;
    }
    if ((record & (version_high_mask | record_type_low)) == 0) {
      set_version(ver, (record & version_low_mask) >> 3);
      return true;
    }
  }
  return false;
}

// The image-type walk: true when a record gave it.
bool find_invm_image_type(const std::array<UINT32, otp_dwords>& otp, gorv_fw_version* ver) {
  for (UINT32 i = 1; i <= 61; ++i) {
    const UINT32 record = otp[62 - i];
    const UINT32 next = otp[63 - i];
    if (i == 1 && (record & image_type_mask) == 0) {
      ver->invm_img_type = 0;
      return true;
    }
    if ((record & (image_type_mask | record_type_low)) == 0 ||
        ((record & record_type_low) != 0 && i > 1)) {
      ver->invm_img_type = static_cast<UINT8>((next & image_type_mask) >> 23);
      return true;
    }
  }
  return false;
}

// OTP records: the type in the low three bits; a word record's address in
// bits 15:9 and data in bits 31:16; the dwords each type occupies.
constexpr UINT32 record_type_mask = 0x7;
constexpr UINT32 record_end = 0;
constexpr UINT32 record_word = 1;
constexpr UINT32 word_address_shift = 9;
constexpr UINT32 word_address_mask = 0x7Fu << word_address_shift;
constexpr UINT32 word_data_shift = 16;
UINT32 record_dwords(UINT32 type) {
  switch (type) {
    case 2:
      return 2;
    case 4:
      return 9;
    default:
      return 1;
  }
}

// The OTP as NVM words. The station address is words 0-2; the identity
// words come from the record; the others are OTP words, a missing one
// answered by its default.
constexpr UINT16 otp_mac_words = 3;
struct otp_default {
  UINT16 offset;
  UINT16 value;
};
constexpr std::array<otp_default, 5> otp_defaults = {{
    {GORV_NVM_ID_LED_SETTINGS, 0xFFFF},
    {GORV_NVM_INIT_CONTROL2_REG, 0x7243},
    {GORV_NVM_WORD13, 0x00C1},
    {GORV_NVM_WORD1C, 0x0184},
    {GORV_NVM_WORD1F, 0x200C},
}};

// The OTP's default for an NVM word; nullptr for a word it does not map so.
const otp_default* default_of(UINT16 offset) {
  const auto* entry = std::find_if(otp_defaults.begin(), otp_defaults.end(),
                                   [&](const otp_default& d) { return d.offset == offset; });
  return entry != otp_defaults.end() ? entry : nullptr;
}

// The PCI identity words the OTP read answers from the record.
const UINT16* identity_word(const gorv_hw* hw, UINT16 offset) {
  switch (offset) {
    case GORV_NVM_SUB_DEV_ID:
      return &hw->subsystem_device_id;
    case GORV_NVM_SUB_VEN_ID:
      return &hw->subsystem_vendor_id;
    case GORV_NVM_DEV_ID:
      return &hw->device_id;
    case GORV_NVM_VEN_ID:
      return &hw->vendor_id;
    default:
      return nullptr;
  }
}

}  // namespace

bool gorv_get_flash_presence_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return (gorv_read_reg(hw, GORV_EECD) & GORV_EECD_FLASH_DETECTED) != 0;
}

// ---------------------------------------------------------------------------
// OTP.

GORV_STATUS gorv_read_invm_word_t126(gorv_hw* hw, UINT8 address, UINT16* data) {
  gorv_trace_entry(__func__);
  for (UINT32 i = 0; i < otp_dwords;) {
    const UINT32 record = gorv_read_reg_array(hw, GORV_INVM_DATA, i);
    const UINT32 type = record & record_type_mask;
    if (type == record_end) break;
    if (type == record_word && (record & word_address_mask) >> word_address_shift == address) {
      *data = static_cast<UINT16>(record >> word_data_shift);
      gorv_debug("%s: Read INVM Word 0x%02x = %x\n", __func__, address, *data);
      return GORV_OK;
    }
    i += record_dwords(type);
  }
  gorv_debug("%s: Requested word 0x%02x not found in OTP\n", __func__, address);
  return GORV_ERR_OTP_WORD_MISSING;
}

GORV_STATUS gorv_read_invm_t126(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  if (offset == 0) {
    // The station address: no more of its words than the caller has room for.
    const UINT16 count = std::min(words, otp_mac_words);
    for (UINT16 i = 0; i < count; ++i)
      if (gorv_read_invm_word_t126(hw, static_cast<UINT8>(i), &data[i]) != GORV_OK) {
        gorv_debug("%s: MAC Addr not found in iNVM\n", __func__);
        return GORV_ERR_OTP_WORD_MISSING;
      }
    return GORV_OK;
  }
  if (const UINT16* identity = identity_word(hw, offset); identity != nullptr) {
    *data = *identity;
    return GORV_OK;
  }
  if (const otp_default* fallback = default_of(offset); fallback != nullptr) {
    if (gorv_read_invm_word_t126(hw, static_cast<UINT8>(offset), data) != GORV_OK)
      *data = fallback->value;
    return GORV_OK;
  }
  gorv_debug("%s: NVM word 0x%02x is not mapped.\n", __func__, offset);
  *data = 0xFFFF;
  return GORV_OK;
}

GORV_STATUS gorv_read_invm_version(gorv_hw* hw, gorv_fw_version* ver) {
  gorv_trace_entry(__func__);
  std::array<UINT32, otp_dwords> otp{};
  for (UINT32 i = 0; i < otp_dwords; ++i) otp[i] = gorv_read_reg_array(hw, GORV_INVM_DATA, i);
  const GORV_STATUS status = find_invm_version(otp, ver) ? GORV_OK : GORV_ERR_OTP_WORD_MISSING;
  return find_invm_image_type(otp, ver) ? GORV_OK : status;
}
