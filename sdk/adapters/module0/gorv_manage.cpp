/*
 * Exchanges commands and data with a port's management firmware through a shared register window,
 * and reads firmware state to decide on transmit filtering and pass-through. A sender checks that
 * the interface is enabled, fills the window and only then sets the command bit in HICR, which the
 * firmware clears when it is done. The DHCP path writes data before the header, because the
 * header's checksum is completed from the sum gathered while the data went out. The firmware load
 * uses the same window and bit, sliding the window's base over device RAM. The flexible-window
 * functions reach the same register area byte by byte, guarded by a busy bit in MANC.
 */
#include "module0/gorv_manage.h"

#include <algorithm>
#include <cstring>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"

namespace {

constexpr UINT32 header_bytes = sizeof(gorv_host_mng_command_header);
// A command's data fits the window behind its header.
constexpr UINT32 data_bytes_max = GORV_HOST_IF_BYTES - header_bytes;
constexpr UINT8 dhcp_info_command = 0x40;
// The cookie is the window's last 16 bytes.
constexpr UINT32 cookie_offset = GORV_HOST_IF_BYTES - sizeof(gorv_host_mng_dhcp_cookie);
// 'Z' sits in the lowest byte, so the constant is 0x4B4C455A and matches a signature whose bytes
// lie in the window in the order Z, E, L, K on a little-endian host.
constexpr UINT32 cookie_signature = 'Z' | 'E' << 8 | 'L' << 16 | 'K' << 24;
constexpr UINT8 cookie_filter_tx = 1u << 0;

// The mode field starts at bit 1, so mode 3 stands in the register as 0x6.
constexpr UINT32 fwsm_mode_shift = 1;
constexpr UINT32 fwsm_mode_pass_thru = 2;
constexpr UINT32 fwsm_mode_host_if = 3;
constexpr UINT32 fwsm_mode_waiting_for_image = 4;

// Parts without FWSM whose NVM word 0x0F names the manageability mode in
// bits 14:13 (10b: pass-through).
constexpr UINT16 nvm_mng_word = 0x0F;
constexpr UINT16 nvm_mng_mode_mask = 0x3u << 13;
constexpr UINT16 nvm_mng_mode_pass_thru = 0x2u << 13;

// The firmware image goes into device RAM 1 KB (256 dwords) at a time.
constexpr UINT32 firmware_bytes_max = 65536;
constexpr UINT32 firmware_block_dwords = 256;
// Must stay four times firmware_block_dwords: the load moves the window's base by this many bytes
// after writing that many dwords.
constexpr UINT32 firmware_block_bytes = 0x400;


// Ten reads 1 ms apart for the command bit to clear, so a busy interface costs a caller about 10
// ms.
constexpr gorv_poll previous_command_done = {
    GORV_HICR, GORV_HICR_C, 0, 10, gorv_msec(1), gorv_poll_order::kReadThenWait};
// Allows about half a second. Both a host interface command and the start of newly loaded firmware
// are awaited with this poll.
constexpr gorv_poll command_done = {
    GORV_HICR, GORV_HICR_C, 0, 500, gorv_msec(1), gorv_poll_order::kReadThenWait};
constexpr gorv_poll firmware_reset_done = {GORV_FW_RESET_STATUS, GORV_FW_RESET_DONE,
                                           GORV_FW_RESET_DONE,   1000,
                                           gorv_msec(1),         gorv_poll_order::kReadThenWait};
// Valid bit and mode field are compared together, so firmware that is valid but in another mode
// does not end the wait: only mode 4, which stands as 0x8 in the field, does.
constexpr gorv_poll firmware_ready = {GORV_FWSM,
                                      GORV_FWSM_FW_VALID | GORV_FWSM_MODE_MASK,
                                      GORV_FWSM_FW_VALID | fwsm_mode_waiting_for_image
                                                               << fwsm_mode_shift,
                                      500,
                                      gorv_msec(1),
                                      gorv_poll_order::kReadThenWait};
// About 50 ms at most, and the wait applies to each byte access rather than to a whole transfer.
constexpr gorv_poll flex_idle = {
    GORV_MANC, GORV_MANC_FLEX_BUSY, 0, 10, gorv_msec(5), gorv_poll_order::kReadThenWait};

UINT32 fwsm_mode(const gorv_hw* hw) {
  return (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_MODE_MASK) >> fwsm_mode_shift;
}

// HICR when its enable bit is set; 0 (with the message) when not.
UINT32 enabled_hicr(const gorv_hw* hw, const CHAR* caller) {
  // The register is read once, so the value tested is the value returned, and callers build their
  // later HICR writes from it. 0 cannot be mistaken for a real value because an enabled HICR has
  // at least the enable bit set.
  const UINT32 hicr = gorv_read_reg(hw, GORV_HICR);
  if ((hicr & GORV_HICR_EN) == 0) gorv_debug("%s: GORV_HOST_EN bit disabled.\n", caller);
  return (hicr & GORV_HICR_EN) != 0 ? hicr : 0;
}

// A length of whole dwords from 1 up to max bytes.
bool whole_dwords(UINT32 length, UINT32 max, const CHAR* caller) {
  // Zero is refused along with odd sizes: 8 passes, while 0, 6 and anything above max fail.
  if (length != 0 && length % 4 == 0 && length <= max) return true;
  gorv_debug("%s: Buffer length failure.\n", caller);
  return false;
}

// Copying through memcpy lets bytes start at any address; a cast to a dword pointer would demand
// alignment.
UINT32 load_dword(const UINT8* bytes) {
  UINT32 dword = 0;
  std::memcpy(&dword, bytes, sizeof(dword));
  return dword;
}

// Stores up to four bytes into a window dword at byte position first on,
// adding each to *sum.
UINT32 merge_bytes(UINT32 dword, UINT32 first, const UINT8* bytes, UINT32 count, UINT8* sum) {
  // Callers keep first + count at 4 or less, or the shift would reach 32 bits. With dword
  // 0x44332211, first 2 and the bytes 0xAA, 0xBB, the result is 0xBBAA2211: the two low bytes
  // survive.
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 shift = 8 * (first + i);
    dword = (dword & ~(0xFFu << shift)) | UINT32{bytes[i]} << shift;
    *sum = static_cast<UINT8>(*sum + bytes[i]);
  }
  return dword;
}

// The flexible window's byte at offset, once its busy bit is clear.
volatile UINT8* flex_byte(const gorv_hw* hw, UINT32 offset) {
  // Only the address is formed here. The wait for the busy bit is the caller's, made with
  // flex_idle before every access.
  return hw->hw_addr + GORV_HOST_IF + offset;
}

// The checks both flexible-window directions make after their own.
GORV_STATUS flex_usable(const gorv_hw* hw, UINT32 offset, UINT32 length) {
  // The sum is taken in 64 bits because offset is a full 32-bit value: 0xFFFFFFFF plus 1 would
  // otherwise wrap to 0 and pass the limit.
  if (length == 0 || UINT64{offset} + length > GORV_FLEX_WINDOW_BYTES) return GORV_ERR_PARAM;
  if ((gorv_read_reg(hw, GORV_MANC) & GORV_MANC_SMBUS_EN) == 0) return GORV_ERR_HOST_IF;
  return GORV_OK;
}

}  // namespace

// The sum wraps at 8 bits: 0xF0 and 0x20 add up to 0x10, so the answer is 0xF0, and adding it to
// the bytes gives 0. A length of 0 also answers 0.
UINT8 gorv_calculate_checksum(const UINT8* buffer, UINT32 length) {
  if (buffer == nullptr) return 0;
  UINT8 sum = 0;
  for (UINT32 i = 0; i < length; ++i) sum = static_cast<UINT8>(sum + buffer[i]);
  return static_cast<UINT8>(0 - sum);
}

GORV_STATUS gorv_mng_enable_host_if_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Tested before any register is touched, so a part without the subsystem is turned away without
  // an access.
  if (!hw->mac.arc_subsystem_valid) {
    gorv_debug("%s: ARC subsystem not valid.\n", __func__);
    return GORV_ERR_HOST_IF;
  }
  if (enabled_hicr(hw, __func__) == 0) return GORV_ERR_HOST_IF;
  // The window may be refilled only after the firmware has cleared the command bit; writing sooner
  // would overwrite a command it is still reading.
  if (!gorv_poll_reg(hw, previous_command_done)) {
    gorv_debug("%s: Previous command timeout failed .\n", __func__);
    return GORV_ERR_HOST_IF;
  }
  return GORV_OK;
}

// A start inside a dword keeps that dword's leading bytes; a tail of 1-3
// bytes is padded with zeros (which leave the sum alone).
GORV_STATUS gorv_mng_host_if_write_generic(gorv_hw* hw, const UINT8* buffer, UINT16 length,
                                           UINT16 offset, UINT8* sum) {
  gorv_trace_entry(__func__);
  // The limit covers offset and length together, so the DHCP command's starting offset of 8 leaves
  // 1,776 bytes for its data.
  if (length == 0 || UINT32{offset} + length > data_bytes_max) return GORV_ERR_PARAM;
  UINT32 index = offset / 4;
  UINT32 done = 0;
  // For offset 10 and length 7, two bytes finish dword 2, four fill dword 3 and the last goes to
  // dword 4 with three zero bytes.
  if (const UINT32 first = offset % 4; first != 0) {
    // A short buffer ends inside this dword: only its own bytes are taken.
    done = std::min<UINT32>(4 - first, length);
    // The dword is read back first because the window is written in whole dwords, and the bytes
    // before offset belong to an earlier write.
    const UINT32 dword = gorv_read_reg_array(hw, GORV_HOST_IF, index);
    gorv_write_reg_array(hw, GORV_HOST_IF, index++, merge_bytes(dword, first, buffer, done, sum));
  }
  // The unsigned subtraction cannot wrap, since done was capped at length above and grows by 4
  // only while at least 4 bytes remain.
  for (; length - done >= 4; done += 4)
    gorv_write_reg_array(hw, GORV_HOST_IF, index++, merge_bytes(0, 0, buffer + done, 4, sum));
  if (done < length)
    gorv_write_reg_array(hw, GORV_HOST_IF, index, merge_bytes(0, 0, buffer + done, length - done, sum));
  return GORV_OK;
}

// On entry the checksum byte holds the data's sum, which is counted in with the other header
// bytes. If those add up to 0x48 and the data to 0x30, the checksum becomes 0x88, and everything
// together sums to 0x100, or 0 in a byte. The caller's header is changed, so a second call needs
// the data's sum put back first.
GORV_STATUS gorv_mng_write_cmd_header_generic(gorv_hw* hw, gorv_host_mng_command_header* header) {
  gorv_trace_entry(__func__);
  UINT8 bytes[header_bytes];
  std::memcpy(bytes, header, header_bytes);
  header->checksum = gorv_calculate_checksum(bytes, header_bytes);
  // The local copy still holds the data's sum in the checksum byte, so it is taken again before it
  // goes to the window.
  std::memcpy(bytes, header, header_bytes);
  for (UINT32 i = 0; i < header_bytes / 4; ++i) {
    gorv_write_reg_array(hw, GORV_HOST_IF, i, load_dword(bytes + 4 * i));
    gorv_write_flush(hw);
  }
  return GORV_OK;
}

GORV_STATUS gorv_mng_write_dhcp_info_generic(gorv_hw* hw, const UINT8* buffer, UINT16 length) {
  gorv_trace_entry(__func__);
  // Zeroing matters: the checksum field serves as the running sum during the data write and has to
  // start at 0, and the reserved fields go to the firmware as zeros.
  gorv_host_mng_command_header header{};
  header.command_id = dhcp_info_command;
  header.command_length = length;
  if (const GORV_STATUS status = gorv_mng_enable_host_if_generic(hw); status != GORV_OK)
    return status;
  if (const GORV_STATUS status =
          gorv_mng_host_if_write_generic(hw, buffer, length, header_bytes, &header.checksum);
      status != GORV_OK)
    return status;
  if (const GORV_STATUS status = gorv_mng_write_cmd_header_generic(hw, &header); status != GORV_OK)
    return status;
  // Set last, since the firmware may read the window from here on. The next command finds out
  // whether this one was taken, when gorv_mng_enable_host_if_generic waits for the bit to clear.
  gorv_set_bits(hw, GORV_HICR, GORV_HICR_C);
  return GORV_OK;
}

GORV_STATUS gorv_host_interface_command(gorv_hw* hw, UINT8* buffer, UINT32 length) {
  gorv_trace_entry(__func__);
  if (!hw->mac.arc_subsystem_valid) {
    gorv_debug("%s: Hardware doesn't support host interface command.\n", __func__);
    return GORV_OK;
  }
  if (!hw->mac.asf_firmware_present) {
    gorv_debug("%s: Firmware is not present.\n", __func__);
    return GORV_OK;
  }
  // Length is checked before HICR or the window is touched, so a refused command leaves both as
  // they were.
  if (!whole_dwords(length, GORV_HOST_IF_BYTES, __func__)) return GORV_ERR_HOST_IF;
  const UINT32 hicr = enabled_hicr(hw, __func__);
  if (hicr == 0) return GORV_ERR_HOST_IF;
  const UINT32 dwords = length / 4;
  for (UINT32 i = 0; i < dwords; ++i)
    gorv_write_reg_array(hw, GORV_HOST_IF, i, load_dword(buffer + 4 * i));
  gorv_write_reg(hw, GORV_HICR, hicr | GORV_HICR_C);
  UINT32 last = 0;
  // The firmware's status counts once it has cleared the command bit.
  if (gorv_poll_reg(hw, command_done, &last) && (last & GORV_HICR_SV) != 0) {
    // The answer is copied back over exactly as many dwords as were sent, so the caller sizes the
    // buffer for the longer of the two. On a failure the buffer keeps the command.
    for (UINT32 i = 0; i < dwords; ++i) {
      const UINT32 dword = gorv_read_reg_array(hw, GORV_HOST_IF, i);
      std::memcpy(buffer + 4 * i, &dword, sizeof(dword));
    }
    return GORV_OK;
  }
  gorv_debug("%s: Command has failed with no status valid.\n", __func__);
  return GORV_ERR_HOST_IF;
}

bool gorv_check_mng_mode_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return fwsm_mode(hw) == fwsm_mode_host_if;
}

bool gorv_enable_tx_pkt_filtering_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mac_info& mac = hw->mac;
  // Filtering is assumed on, so a cookie with a bad checksum or signature leaves it on. It goes
  // off when the mode or the interface check fails, or when a good cookie has the transmit bit
  // clear.
  mac.tx_pkt_filtering = true;
  if (!gorv_check_mng_mode(hw) || gorv_mng_enable_host_if_generic(hw) != GORV_OK) {
    mac.tx_pkt_filtering = false;
    return false;
  }
  UINT8 bytes[sizeof(gorv_host_mng_dhcp_cookie)];
  // With a window of 1,792 bytes the cookie starts at byte 1,776, which makes these dwords 444 to
  // 447.
  for (UINT32 i = 0; i < sizeof(bytes) / 4; ++i) {
    const UINT32 dword = gorv_read_reg_array(hw, GORV_HOST_IF, cookie_offset / 4 + i);
    std::memcpy(bytes + 4 * i, &dword, sizeof(dword));
  }
  gorv_host_mng_dhcp_cookie& cookie = hw->mng_cookie;
  std::memcpy(&cookie, bytes, sizeof(cookie));
  const UINT8 checksum = cookie.checksum;
  // The checksum was formed with its own byte at 0, so that byte is cleared before recomputing.
  // The copy kept in hw->mng_cookie therefore has a checksum of 0.
  cookie.checksum = 0;
  std::memcpy(bytes, &cookie, sizeof(cookie));
  // Only a cookie that is whole can switch filtering off.
  if (checksum == gorv_calculate_checksum(bytes, sizeof(bytes)) &&
      cookie.signature == cookie_signature)
    mac.tx_pkt_filtering = (cookie.status & cookie_filter_tx) != 0;
  return mac.tx_pkt_filtering;
}

bool gorv_enable_mng_pass_thru(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!hw->mac.asf_firmware_present) return false;
  const UINT32 manc = gorv_read_reg(hw, GORV_MANC);
  if ((manc & GORV_MANC_RCV_TCO_EN) == 0) return false;
  // Gated management clocks rule out pass-through in the FWSM and NVM cases below; the last case
  // decides from MANC alone.
  const bool clock_gated = (gorv_read_reg(hw, GORV_FACTPS) & GORV_FACTPS_MNGCG) != 0;
  if (hw->mac.has_fwsm) return !clock_gated && fwsm_mode(hw) == fwsm_mode_pass_thru;
  if (hw->mac.type == gorv_T114 || hw->mac.type == gorv_T115) {
    UINT16 word = 0;
    // A failed NVM read counts as no pass-through. Otherwise 0x4000 in the masked bits means yes,
    // while 0x6000 and 0x2000 mean no.
    if (gorv_read_nvm(hw, nvm_mng_word, 1, &word) != GORV_OK) return false;
    return !clock_gated && (word & nvm_mng_mode_mask) == nvm_mng_mode_pass_thru;
  }
  // SMBus must be enabled with ASF off; with both bits set the answer is false.
  return (manc & (GORV_MANC_SMBUS_EN | GORV_MANC_ASF_EN)) == GORV_MANC_SMBUS_EN;
}

GORV_STATUS gorv_load_firmware(gorv_hw* hw, const UINT8* image, UINT32 length) {
  gorv_trace_entry(__func__);
  static_assert(gorv_t126 == 31, "the single-port parts are the types above 30");
  // Relies on the numeric order of the type enumeration, which the assertion above pins at
  // gorv_t126.
  if (hw->mac.type < gorv_t126) {
    gorv_debug("%s: Hardware doesn't support loading FW by the driver\n", __func__);
    return GORV_ERR_CONFIG;
  }
  const UINT32 hicr = enabled_hicr(hw, __func__);
  if (hicr == 0) return GORV_ERR_CONFIG;
  if ((hicr & GORV_HICR_MEMORY_BASE_EN) == 0) {
    gorv_debug("%s: GORV_HICR_MEMORY_BASE_EN bit disabled.\n", __func__);
    return GORV_ERR_CONFIG;
  }
  // Comes before the reset, so an image of unusable size leaves the running firmware alone.
  if (!whole_dwords(length, firmware_bytes_max, __func__)) return GORV_ERR_BAD_ARGUMENT;
  gorv_read_reg(hw, GORV_FW_RESET_STATUS);
  // The enable bit goes out in a write of its own before the reset bit joins it. Both writes build
  // on the HICR value read above, keeping its other bits.
  gorv_write_reg(hw, GORV_HICR, hicr | GORV_HICR_FW_RESET_ENABLE);
  gorv_write_reg(hw, GORV_HICR, hicr | GORV_HICR_FW_RESET_ENABLE | GORV_HICR_FW_RESET);
  gorv_write_flush(hw);
  // The order counts: readiness is polled only once the reset has reported done, so a ready state
  // left from before the reset is not accepted.
  if (!gorv_poll_reg(hw, firmware_reset_done) || !gorv_poll_reg(hw, firmware_ready)) {
    gorv_debug("%s: FW reset failed.\n", __func__);
    return GORV_ERR_HOST_IF;
  }
  // The base moves at every 256th dword. Dword 600 belongs to block 2, so the base is
  // GORV_HIBBA_BASE + 0x800 and the dword goes to window index 88.
  for (UINT32 j = 0; j < length / 4; ++j) {
    if (j % firmware_block_dwords == 0)
      gorv_write_reg(hw, GORV_HIBBA,
                     GORV_HIBBA_BASE + firmware_block_bytes * (j / firmware_block_dwords));
    gorv_write_reg_array(hw, GORV_HOST_IF, j % firmware_block_dwords, load_dword(image + 4 * j));
  }
  // Tells the firmware that the image is complete; its clearing the bit again is taken as the sign
  // that it has started.
  gorv_set_bits(hw, GORV_HICR, GORV_HICR_C);
  if (!gorv_poll_reg(hw, command_done)) {
    gorv_debug("%s: New FW did not start within timeout period.\n", __func__);
    return GORV_ERR_HOST_IF;
  }
  return GORV_OK;
}

GORV_STATUS gorv_flex_write(gorv_hw* hw, UINT32 offset, const UINT8* buffer, UINT32 length) {
  gorv_trace_entry(__func__);
  if (!hw->mac.asf_firmware_present) return GORV_ERR_MAC;
  if (const GORV_STATUS status = flex_usable(hw, offset, length); status != GORV_OK) return status;
  for (UINT32 i = 0; i < length; ++i) {
    // A timeout partway leaves the earlier bytes written, and the status does not say how many.
    if (!gorv_poll_reg(hw, flex_idle)) return GORV_ERR_HOST_IF;
    HwxWriteRegister8(flex_byte(hw, offset + i), buffer[i]);
  }
  return GORV_OK;
}

// Each byte is read twice, each time once the window is idle; the second
// read is the one delivered.
GORV_STATUS gorv_flex_read(gorv_hw* hw, UINT32 offset, UINT8* buffer, UINT32 length) {
  gorv_trace_entry(__func__);
  if (!hw->mac.asf_firmware_present) return GORV_ERR_HOST_IF;
  if (!hw->mac.arc_subsystem_valid) {
    gorv_debug("%s: Flex Manageability registers and ARC subsystem not enabled.\n", __func__);
    return GORV_ERR_HOST_IF;
  }
  if (const GORV_STATUS status = flex_usable(hw, offset, length); status != GORV_OK) return status;
  for (UINT32 i = 0; i < length; ++i)
    for (int pass = 0; pass < 2; ++pass) {
      // On a timeout the bytes before i are delivered, and buffer[i] may already hold its first
      // read.
      if (!gorv_poll_reg(hw, flex_idle)) return GORV_ERR_HOST_IF;
      buffer[i] = HwxReadRegister8(flex_byte(hw, offset + i));
    }
  return GORV_OK;
}

// The public names call the generic versions directly, without choosing by device type.
GORV_STATUS gorv_mng_enable_host_if(gorv_hw* hw) { return gorv_mng_enable_host_if_generic(hw); }
GORV_STATUS gorv_mng_write_cmd_header(gorv_hw* hw, gorv_host_mng_command_header* header) {
  return gorv_mng_write_cmd_header_generic(hw, header);
}
GORV_STATUS gorv_mng_host_if_write(gorv_hw* hw, const UINT8* buffer, UINT16 length, UINT16 offset,
                                   UINT8* sum) {
  return gorv_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}
bool gorv_enable_tx_pkt_filtering(gorv_hw* hw) { return gorv_enable_tx_pkt_filtering_generic(hw); }
GORV_STATUS gorv_mng_write_dhcp_info(gorv_hw* hw, const UINT8* buffer, UINT16 length) {
  return gorv_mng_write_dhcp_info_generic(hw, buffer, length);
}
