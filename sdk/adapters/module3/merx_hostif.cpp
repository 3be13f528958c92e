// The 10G family's host interface to the controller's firmware.
#include "module3/merx_hostif.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_i.h"

namespace {

// Carries commands to the controller's firmware and brings back the answers, for the
// driver-version report and the flash commands. Both senders copy their record into a word array
// and go through merx_host_interface_command, which checks the length, takes the semaphore, runs
// merx_hic_unlocked and, if asked, ReadReply. Command and reply share one hardware buffer, so a
// reply has to be collected before the next command is written. Transport failure and a refusal in
// the reply's status byte are separate results, and each sender combines them in its own way.
constexpr UINT32 kHeaderBytes = sizeof(merx_hic_hdr);

// A reply status whose low nibble is 1 counts as success for the flash
// commands.
constexpr UINT8 kStatusNibble = 0x0F;

// True means reject. With the 1,792-byte buffer, 0 and 1,793 are refused and 1,792 passes. The
// caller's name is passed in so that the log line shows which entry point refused.
bool BadLength(UINT32 length, const CHAR* caller) {
  if (length != 0 && length <= MERX_HI_BUFFER_BYTES) return false;
  merx_debug("%s: Buffer length failure buffersize=%d.\n", caller, static_cast<int>(length));
  return true;
}

// Waits, 1 ms at a time and timeout times at most, for the firmware to clear
// the command bit (a timeout of 0 does not wait); then the status must be
// valid.
bool Finished(merx_hw* hw, UINT32 timeout) {
  // One more read than waits: a timeout of 500 gives 501 reads with 500 waits of 1 ms between
  // them, so the last wait is still followed by a look at the bit.
  if (timeout != 0 && !merx_poll_reg(hw, {MERX_HICR, MERX_HICR_C, 0, timeout + 1, merx_msec(1),
                                          merx_poll_order::kWaitBetween}))
    return false;
  return (merx_read_reg(hw, MERX_HICR) & MERX_HICR_SV) != 0;
}

// The reply's header word, then the bytes its length names, read in whole
// words but stored only up to that length.
MERX_STATUS ReadReply(merx_hw* hw, UINT32* buffer, UINT32 length, const CHAR* caller) {
  // Stored before any check, so the caller's first word is already the reply's header even when
  // the reply turns out empty or too large.
  buffer[0] = merx_read_reg(hw, MERX_HI_BUFFER);
  const UINT32 replyBytes = merx_get_field(buffer[0], MERX_HI_REPLY_LENGTH);
  if (replyBytes == 0) return MERX_SUCCESS;
  if (length < kHeaderBytes + replyBytes) {
    merx_debug("%s: Buffer not large enough for reply message.\n", caller);
    return MERX_ERR_HOST_INTERFACE_COMMAND;
  }
  auto* bytes = reinterpret_cast<UINT8*>(buffer) + kHeaderBytes;
  for (UINT32 offset = 0; offset < replyBytes; offset += 4) {
    const UINT32 word = merx_read_reg(hw, MERX_HI_BUFFER + kHeaderBytes + offset);
    // A reply length of 5 takes two register reads, storing 4 bytes and then 1; copying the whole
    // second word could run past the caller's buffer.
    std::memcpy(bytes + offset, &word, std::min<UINT32>(4, replyBytes - offset));
  }
  return MERX_SUCCESS;
}

// The driver-version record for the port, its checksum over the header and
// the five bytes that follow it.
merx_hic_drv_info DriverInfo(const merx_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 sub) {
  // Zero-filling matters for the checksum: its own byte must count as 0 while the sum is taken,
  // and the padding goes out as zeros.
  merx_hic_drv_info info{};
  info.hdr.cmd = MERX_FW_CEM_CMD_DRIVER_INFO;
  info.hdr.buf_len = MERX_FW_CEM_CMD_DRIVER_INFO_LEN;
  info.hdr.cmd_or_resp.cmd_resv = 0;
  info.port_num = static_cast<UINT8>(hw->bus.func);
  info.ver_maj = maj;
  info.ver_min = min;
  info.ver_build = build;
  info.ver_sub = sub;
  info.hdr.checksum = merx_calculate_checksum(reinterpret_cast<const UINT8*>(&info),
                                              kHeaderBytes + info.hdr.buf_len);
  return info;
}

}  // namespace

// The sum wraps at 8 bits, and its negation brings the total back to 0 modulo 256. A null buffer
// yields 0, the same as an empty one.
UINT8 merx_calculate_checksum(const UINT8* buffer, UINT32 length) {
  merx_trace_entry(__func__);
  if (buffer == nullptr) return 0;
  UINT8 sum = 0;
  for (UINT32 i = 0; i < length; ++i) sum = static_cast<UINT8>(sum + buffer[i]);
  return static_cast<UINT8>(0 - sum);
}

// Checks the length itself because it can be called without merx_host_interface_command. The
// notice bit is set before the enable and alignment checks, so it stays set even when those refuse
// the command.
MERX_STATUS merx_hic_unlocked(merx_hw* hw, const UINT32* buffer, UINT32 length, UINT32 timeout) {
  merx_trace_entry(__func__);
  if (BadLength(length, __func__)) return MERX_ERR_HOST_INTERFACE_COMMAND;
  merx_set_bits(hw, MERX_HI_NOTICE, MERX_HI_NOTICE_COMMAND);
  const UINT32 control = merx_read_reg(hw, MERX_HICR);
  if ((control & MERX_HICR_EN) == 0) {
    merx_debug("%s: MERX_HOST_EN bit disabled.\n", __func__);
    return MERX_ERR_HOST_INTERFACE_COMMAND;
  }
  if (length % 4 != 0) {
    merx_debug("%s: Buffer length failure, not aligned to dword", __func__);
    return MERX_ERR_INVALID_ARGUMENT;
  }
  for (UINT32 word = 0; word < length / 4; ++word)
    merx_write_reg(hw, MERX_HI_BUFFER + 4 * word, buffer[word]);
  // Written only after the whole command is in the buffer, since this bit hands it to the
  // firmware. Reusing the value read above keeps the register's other bits.
  merx_write_reg(hw, MERX_HICR, control | MERX_HICR_C);
  if (!Finished(hw, timeout)) {
    merx_debug("%s: Command has failed with no status valid.\n\n", __func__);
    return MERX_ERR_HOST_INTERFACE_COMMAND;
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_host_interface_command(merx_hw* hw, UINT32* buffer, UINT32 length, UINT32 timeout,
                                        bool read_reply) {
  merx_trace_entry(__func__);
  if (BadLength(length, __func__)) return MERX_ERR_HOST_INTERFACE_COMMAND;
  // Taken after the length check, so a bad length never requests the semaphore. The guard stays in
  // scope through ReadReply, so command and reply fall under one grant.
  const merx_swfw_guard host_interface(hw, MERX_GSSR_SW_MNG_SM);
  if (host_interface.status() != MERX_SUCCESS) return host_interface.status();
  const MERX_STATUS status = merx_hic_unlocked(hw, buffer, length, timeout);
  if (status == MERX_SUCCESS && read_reply) return ReadReply(hw, buffer, length, __func__);
  return status;
}

MERX_STATUS merx_get_hi_status(merx_hw* hw, UINT8* status) {
  merx_trace_entry(__func__);
  const auto ret_status =
      static_cast<UINT8>(merx_get_field(merx_read_reg(hw, MERX_HI_BUFFER), MERX_HI_REPLY_STATUS));
  // Stored before it is judged, so a caller also gets the raw code of a refusal;
  // merx_hostif_send_flash_command relies on that for its low-nibble test.
  if (status != nullptr) *status = ret_status;
  if (ret_status == MERX_FW_CEM_RESP_STATUS_SUCCESS) return MERX_SUCCESS;
  merx_debug("%s: Host interface error=%x.\n", __func__, ret_status);
  return MERX_ERR_HOST_INTERFACE_COMMAND;
}

MERX_STATUS merx_send_driver_info(merx_hw* hw, const void* record, UINT32 length) {
  std::array<UINT32, MERX_HI_BUFFER_BYTES / 4> words{};
  MERX_STATUS status = MERX_ERR_HOST_INTERFACE_COMMAND;
  for (UINT32 attempt = 0; attempt < MERX_HI_DRIVER_INFO_ATTEMPTS; ++attempt) {
    // Copied afresh each time: a failed attempt may have left a reply header
    // in the words, which must not go out as the next command.
    std::memcpy(words.data(), record, length);
    status = merx_host_interface_command(hw, words.data(), length, MERX_HI_COMMAND_TIMEOUT, true);
    // Only transport failures are retried. A delivered command ends the loop even if its reply
    // reports a refusal, which is judged once below.
    if (status == MERX_SUCCESS) break;
  }
  if (status != MERX_SUCCESS) return status;
  merx_hic_hdr reply;
  std::memcpy(&reply, words.data(), sizeof(reply));
  return reply.cmd_or_resp.ret_status == MERX_FW_CEM_RESP_STATUS_SUCCESS
             ? MERX_SUCCESS
             : MERX_ERR_HOST_INTERFACE_COMMAND;
}

MERX_STATUS merx_set_fw_drv_ver_generic(merx_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 sub,
                                        UINT16 /*len*/, const CHAR* /*driver_ver*/) {
  merx_trace_entry(__func__);
  const merx_hic_drv_info info = DriverInfo(hw, maj, min, build, sub);
  return merx_send_driver_info(hw, &info, sizeof(info));
}

// On a little-endian host 0x0102 becomes 0x0201, whose bytes lie in memory as 01 02; on a
// big-endian host the value is unchanged.
UINT16 merx_big_endian16(UINT16 value) {
  const UINT8 bytes[2] = {static_cast<UINT8>(value >> 8), static_cast<UINT8>(value)};
  UINT16 stored = 0;
  std::memcpy(&stored, bytes, sizeof(stored));
  return stored;
}

UINT32 merx_big_endian32(UINT32 value) {
  const UINT8 bytes[4] = {static_cast<UINT8>(value >> 24), static_cast<UINT8>(value >> 16),
                          static_cast<UINT8>(value >> 8), static_cast<UINT8>(value)};
  UINT32 stored = 0;
  std::memcpy(&stored, bytes, sizeof(stored));
  return stored;
}

bool merx_hostif_send_flash_command(HWX_ADAPTER_STRUCTURE* adapter, void* record, UINT32 length,
                                    UINT32 timeout, bool read_reply, UINT8* status) {
  std::array<UINT32, MERX_HI_BUFFER_BYTES / 4> words{};
  std::memcpy(words.data(), record, length);
  merx_hw* hw = _HwxMerxHw(adapter);
  const MERX_STATUS sent =
      merx_host_interface_command(hw, words.data(), length, timeout, read_reply);
  // Done whatever the outcome, so after a failure the record may hold the command as sent or a
  // partly replaced one.
  if (read_reply) std::memcpy(record, words.data(), length);
  UINT8 replyStatus = 0;
  // The short circuit skips the status read when the transport failed, leaving replyStatus at 0.
  const bool answered =
      sent == MERX_SUCCESS && merx_get_hi_status(hw, &replyStatus) == MERX_SUCCESS;
  if (status != nullptr) *status = replyStatus;
  if (sent != MERX_SUCCESS) return false;
  // Widens the exact match made by merx_get_hi_status: 0x11 is logged there as an error but passes
  // here, as 0x11 & 0x0F is 1, while 0x10 fails.
  return answered || (replyStatus & kStatusNibble) == MERX_FW_CEM_RESP_STATUS_SUCCESS;
}

MERX_STATUS _HwxMerxHostIfGetFlashInfo(HWX_ADAPTER_STRUCTURE* adapter,
                                       _MERX_HOSTIF_FLASH_INFO* info) {
  // The command carries no payload.
  *info = merx_hostif_flash_record<_MERX_HOSTIF_FLASH_INFO>(MERX_HOSTIF_FLASH_INFO_CMD, 0);
  // The packed record has no alignment guarantee, while the transport works on UINT32 words; the
  // 12 bytes travel through three aligned words.
  std::array<UINT32, sizeof(*info) / 4> words{};
  std::memcpy(words.data(), info, sizeof(*info));
  const MERX_STATUS status = merx_host_interface_command(
      _HwxMerxHw(adapter), words.data(), sizeof(*info), MERX_HI_COMMAND_TIMEOUT, true);
  std::memcpy(info, words.data(), sizeof(*info));
  return status;
}
