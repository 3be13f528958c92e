// One firmware command as every wrapper builds it: the default descriptor,
// little-endian fields of its parameter area, the buffer flags and the send.
#pragma once

#include <cstring>

#include "module5/dalv_adminq.h"
#include "module5/dalv_osdep.h"
#include "module5/dalv_type.h"

// How firmware uses a buffer attached to a command.
enum class dalv_buf_use : UINT8 {
  written,  // firmware writes it: flag 0x1000
  read,     // firmware reads it: flags 0x1400
};

// When a buffer carries the large-buffer flag.
enum class dalv_large_buf : UINT8 {
  above_512,  // more than 512 bytes
  from_528,   // 528 bytes or more
  never,
};

class dalv_aq_command {
 public:
  explicit dalv_aq_command(UINT16 opcode) { dalv_fill_default_direct_cmd_desc(&desc_, opcode); }

  // A field of the parameter area at byte offset.
  template <typename T>
  dalv_aq_command& set(size_t offset, T value) {
    static_assert(sizeof(T) <= 4);
    std::memcpy(desc_.params.raw + offset, &value, sizeof value);
    return *this;
  }
  template <typename T>
  T get(size_t offset) const {
    T value;
    std::memcpy(&value, desc_.params.raw + offset, sizeof value);
    return value;
  }

  // Bytes copied into the parameter area at offset.
  dalv_aq_command& set_bytes(size_t offset, const void* bytes, size_t count) {
    std::memcpy(desc_.params.raw + offset, bytes, count);
    return *this;
  }

  dalv_aq_desc& desc() { return desc_; }

  // Sends the command without a buffer.
  dalv_status_code send(dalv_hw* hw, dalv_asq_cmd_details* cmd_details) {
    return dalv_asq_send_command(hw, &desc_, nullptr, 0, cmd_details);
  }

  // Sends the command with a buffer of size bytes and its flags. A size the
  // descriptor's 16-bit length cannot hold is refused before sending.
  dalv_status_code send(dalv_hw* hw, void* buffer, UINT32 size, dalv_buf_use use,
                        dalv_asq_cmd_details* cmd_details,
                        dalv_large_buf large = dalv_large_buf::above_512) {
    if (size > 0xFFFF) return DALV_ERR_INVALID_SIZE;
    desc_.flags |= DALV_AQ_FLAG_BUF;
    if (use == dalv_buf_use::read) desc_.flags |= DALV_AQ_FLAG_RD;
    if (IsLarge(size, large)) desc_.flags |= DALV_AQ_FLAG_LB;
    return dalv_asq_send_command(hw, &desc_, buffer, static_cast<UINT16>(size), cmd_details);
  }

 private:
  static bool IsLarge(UINT32 size, dalv_large_buf large) {
    switch (large) {
      case dalv_large_buf::above_512:
        return size > DALV_AQ_LARGE_BUF;
      case dalv_large_buf::from_528:
        return size >= kLargeFrom528;
      case dalv_large_buf::never:
        break;
    }
    return false;
  }
  static constexpr UINT32 kLargeFrom528 = 528;

  dalv_aq_desc desc_;
};

// Firmware's return code of the last failed command, when status is that
// failure.
inline bool dalv_aq_answered(const dalv_hw* hw, dalv_status_code status,
                             dalv_admin_queue_err code) {
  return status == DALV_ERR_ADMIN_QUEUE_ERROR && hw->aq.asq_last_status == code;
}

// Stores value where out points, when it points somewhere.
template <typename T, typename V>
void dalv_hand_out(T* out, V value) {
  if (out != nullptr) *out = static_cast<T>(value);
}
