// The manageability host interface: commands through the 1,792-byte window
// and HICR, the DHCP information command, the DHCP cookie that decides
// transmit packet filtering, the pass-through decision, the single-port
// parts' firmware load and the legacy flexible window.
#pragma once

#include "module0/gorv_type.h"

// The header at the start of the window; checksum makes the byte sum of
// header and data 0.
struct gorv_host_mng_command_header {
  UINT8 command_id;
  UINT8 checksum;
  UINT16 reserved1;
  UINT16 reserved2;
  UINT16 command_length;  // bytes of data after the header
};
static_assert(sizeof(gorv_host_mng_command_header) == 8);

// The short command of the adapter layer's firmware services: a four-byte
// header (checksum over the header and command_length data bytes) and room
// for 252 bytes of data, sent whole.
struct gorv_host_command_header {
  UINT8 command_id;
  UINT8 command_length;
  UINT8 command_options;
  UINT8 checksum;
};
struct gorv_host_command_info {
  gorv_host_command_header command_header;
  UINT8 command_data[252];
};
static_assert(sizeof(gorv_host_command_info) == 256);

// The two's complement of the bytes' sum; 0 for a null buffer.
UINT8 gorv_calculate_checksum(const UINT8* buffer, UINT32 length);

// -11 when the host interface cannot take a command (no ARC subsystem, not
// enabled, the previous command still pending after 10 ms).
GORV_STATUS gorv_mng_enable_host_if_generic(gorv_hw* hw);
// Copies length bytes to the window at byte offset (past the header: at
// most 1,784 bytes in all), adding each to *sum; -4 for a length of 0 or
// one that does not fit.
GORV_STATUS gorv_mng_host_if_write_generic(gorv_hw* hw, const UINT8* buffer, UINT16 length,
                                           UINT16 offset, UINT8* sum);
// Completes the header's checksum (its checksum byte holding the data's
// sum) and writes it to the window's first two dwords.
GORV_STATUS gorv_mng_write_cmd_header_generic(gorv_hw* hw, gorv_host_mng_command_header* header);
// Hands the DHCP information over (command 0x40) without waiting for it.
GORV_STATUS gorv_mng_write_dhcp_info_generic(gorv_hw* hw, const UINT8* buffer, UINT16 length);
// Sends a whole command (header and data, length a multiple of 4 up to
// 1,792) and copies the answer back over the buffer. Answers 0 without
// sending when the ARC subsystem or the firmware is missing: callers that
// must know test mac.arc_subsystem_valid and mac.asf_firmware_present.
GORV_STATUS gorv_host_interface_command(gorv_hw* hw, UINT8* buffer, UINT32 length);

// FWSM's mode is 3 (manageability through the host interface).
bool gorv_check_mng_mode_generic(gorv_hw* hw);
// Decides and stores mac.tx_pkt_filtering: off only when a valid cookie
// says so.
bool gorv_enable_tx_pkt_filtering_generic(gorv_hw* hw);
// Whether the firmware passes manageability traffic through the port.
bool gorv_enable_mng_pass_thru(gorv_hw* hw);

// Loads a firmware image (a multiple of 4 bytes, at most 64 KB) into the
// single-port parts' device RAM and starts it.
GORV_STATUS gorv_load_firmware(gorv_hw* hw, const UINT8* image, UINT32 length);

// Bytes into or out of the legacy firmware's 2,048-byte flexible window.
GORV_STATUS gorv_flex_write(gorv_hw* hw, UINT32 offset, const UINT8* buffer, UINT32 length);
GORV_STATUS gorv_flex_read(gorv_hw* hw, UINT32 offset, UINT8* buffer, UINT32 length);

// The public forms of the generic operations above.
GORV_STATUS gorv_mng_enable_host_if(gorv_hw* hw);
GORV_STATUS gorv_mng_write_cmd_header(gorv_hw* hw, gorv_host_mng_command_header* header);
GORV_STATUS gorv_mng_host_if_write(gorv_hw* hw, const UINT8* buffer, UINT16 length, UINT16 offset,
                                   UINT8* sum);
bool gorv_enable_tx_pkt_filtering(gorv_hw* hw);
GORV_STATUS gorv_mng_write_dhcp_info(gorv_hw* hw, const UINT8* buffer, UINT16 length);
