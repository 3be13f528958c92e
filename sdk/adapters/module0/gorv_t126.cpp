#include "module0/gorv_t126.h"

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

}  // namespace

// Installs nothing yet: the family's operations are still to come.
void gorv_init_function_pointers_t126(gorv_hw*) { gorv_trace_entry(__func__); }

bool gorv_get_flash_presence_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return (gorv_read_reg(hw, GORV_EECD) & GORV_EECD_FLASH_DETECTED) != 0;
}

GORV_STATUS gorv_read_invm_version(gorv_hw* hw, gorv_fw_version* ver) {
  gorv_trace_entry(__func__);
  std::array<UINT32, otp_dwords> otp{};
  for (UINT32 i = 0; i < otp_dwords; ++i) otp[i] = gorv_read_reg_array(hw, GORV_INVM_DATA, i);
  const GORV_STATUS status = find_invm_version(otp, ver) ? GORV_OK : GORV_ERR_OTP_WORD_MISSING;
  return find_invm_image_type(otp, ver) ? GORV_OK : status;
}
