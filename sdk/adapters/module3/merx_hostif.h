// The 10G family's host interface to the controller's firmware: the shared
// code's command transport, and the firmware's flash commands that the
// adapter layer sends through it.
//
// A command is a record written word by word into the management buffer
// (0x15800 on); setting the command bit of the control register (0x15F00)
// hands it to the firmware, which clears the bit when it is done, marks the
// status valid and leaves its reply in the same buffer.
#pragma once

#include <array>
#include <cstring>

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Command records (shared code).

// The start of every command and reply.
struct merx_hic_hdr {
  UINT8 cmd;
  UINT8 buf_len;  // bytes following the header
  union {
    UINT8 cmd_resv;    // a command's: 0
    UINT8 ret_status;  // a reply's: 1 = success
  } cmd_or_resp;
  UINT8 checksum;  // makes the byte sum of header and data 0
};
static_assert(sizeof(merx_hic_hdr) == 4);

// The driver-version report (command 0xDD).
struct merx_hic_drv_info {
  merx_hic_hdr hdr;
  UINT8 port_num;
  UINT8 ver_sub;
  UINT8 ver_build;
  UINT8 ver_min;
  UINT8 ver_maj;
  UINT8 pad;
  UINT16 pad2;
};
static_assert(sizeof(merx_hic_drv_info) == 12);

constexpr UINT8 MERX_FW_CEM_CMD_DRIVER_INFO = 0xDD;
constexpr UINT8 MERX_FW_CEM_CMD_DRIVER_INFO_LEN = 5;  // port and version bytes
constexpr UINT8 MERX_FW_CEM_RESP_STATUS_SUCCESS = 1;
constexpr UINT32 MERX_HI_COMMAND_TIMEOUT = 500;  // ms
constexpr UINT32 MERX_HI_DRIVER_INFO_ATTEMPTS = 4;

// Big-endian fields of the records, as they lie in host memory, and back.
inline UINT32 merx_cpu_to_be32(UINT32 value) {
  const std::array<UINT8, 4> bytes = {static_cast<UINT8>(value >> 24),
                                      static_cast<UINT8>(value >> 16),
                                      static_cast<UINT8>(value >> 8), static_cast<UINT8>(value)};
  UINT32 stored = 0;
  std::memcpy(&stored, bytes.data(), sizeof(stored));
  return stored;
}
inline UINT16 merx_cpu_to_be16(UINT16 value) {
  const std::array<UINT8, 2> bytes = {static_cast<UINT8>(value >> 8), static_cast<UINT8>(value)};
  UINT16 stored = 0;
  std::memcpy(&stored, bytes.data(), sizeof(stored));
  return stored;
}
inline UINT32 merx_be32_to_cpu(UINT32 stored) {
  std::array<UINT8, 4> bytes{};
  std::memcpy(bytes.data(), &stored, sizeof(stored));
  return UINT32{bytes[0]} << 24 | UINT32{bytes[1]} << 16 | UINT32{bytes[2]} << 8 | bytes[3];
}

// (0 - the byte sum of length bytes) & 0xFF; 0 for no bytes.
UINT8 merx_calculate_checksum(const UINT8* buffer, UINT32 length);

// ---------------------------------------------------------------------------
// Transport (shared code).

// Sends a command of length bytes and waits up to timeout milliseconds for
// the firmware (0: no wait). The caller holds SW_FW_SYNC bit 0x400. 0; -32
// for a length that is not a whole number of words; -33 for a length of 0 or
// above 1,792 bytes, a disabled interface, or a command the firmware does
// not finish with a valid status.
MERX_STATUS merx_hic_unlocked(merx_hw* hw, const UINT32* buffer, UINT32 length, UINT32 timeout);
// merx_hic_unlocked under SW_FW_SYNC bit 0x400 (-16 when it is not granted).
// With read_reply the firmware's reply (its header and the bytes the
// header's length names) replaces the start of the buffer; -33 when it does
// not fit in length bytes.
MERX_STATUS merx_host_interface_command(merx_hw* hw, UINT32* buffer, UINT32 length, UINT32 timeout,
                                        bool read_reply);
// The status of the reply in the buffer (also to *status when given): 0 for
// success, else -33. For commands sent without reading the reply.
MERX_STATUS merx_get_hi_status(merx_hw* hw, UINT8* status);
// Sends a driver-information record of length bytes (a whole number of
// words), up to four times while the transport fails, reading the reply
// back: 0, -33 for a reply status other than success, or the transport's
// last failure.
MERX_STATUS merx_send_driver_info(merx_hw* hw, const void* record, UINT32 length);
// Reports the driver's version to the firmware (the length and text are not
// used): 0, -33 for a reply status other than success, or the transport's
// last failure after four attempts.
MERX_STATUS merx_set_fw_drv_ver_generic(merx_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 sub,
                                        UINT16 len, const CHAR* driver_ver);

// ---------------------------------------------------------------------------
// Flash commands (adapter layer). Records are packed; their multi-byte fields
// are big-endian.

// Big-endian fields: the value as stored from its most significant byte on,
// and back (the conversion is its own inverse).
UINT16 merx_big_endian16(UINT16 value);
UINT32 merx_big_endian32(UINT32 value);

// Flash command codes and the header's fixed checksum.
constexpr UINT8 MERX_HOSTIF_FLASH_READ_CMD = 0x30;
constexpr UINT8 MERX_HOSTIF_FLASH_WRITE_CMD = 0x32;
constexpr UINT8 MERX_HOSTIF_FLASH_MODULE_UPDATE_CMD = 0x34;
constexpr UINT8 MERX_HOSTIF_FLASH_BLOCK_ERASE_CMD = 0x35;
constexpr UINT8 MERX_HOSTIF_FLASH_INFO_CMD = 0x37;
constexpr UINT8 MERX_HOSTIF_FLASH_APPLY_UPDATE_CMD = 0x38;
constexpr UINT8 MERX_HOSTIF_GET_FLASH_UPDATE_BEHAVIOR_CMD = 0x39;
constexpr UINT8 MERX_HOSTIF_FLASH_CHECKSUM = 0xFF;

#pragma pack(push, 1)
// Reads LengthToRead bytes (at most 1,024) from Address into the data
// registers from 0x1580C.
struct _MERX_HOSTIF_FLASH_READ {
  UINT8 Command;
  UINT16 BufferLength;  // 6
  UINT8 Checksum;
  UINT32 Address;
  UINT16 LengthToRead;
  UINT16 Pad;
};
// Programs LengthToWrite bytes of the data registers at Address.
struct _MERX_HOSTIF_FLASH_WRITE {
  UINT8 Command;
  UINT16 BufferLength;  // the bytes written + 8
  UINT8 Checksum;
  UINT32 Address;
  UINT16 LengthToWrite;
  UINT16 Reserved;
};
// Authenticates the free area's content and installs it as the module.
struct _MERX_HOSTIF_FLASH_MODULE_UPDATE {
  UINT8 Command;
  UINT16 BufferLength;  // 1
  UINT8 Checksum;
  UINT8 ModuleId;
  UINT8 Pad1;
  UINT16 Pad2;
};
// Erases NumberOfSectorsToErase 4 KB sectors from Address.
struct _MERX_HOSTIF_FLASH_BLOCK_ERASE {
  UINT8 Command;
  UINT16 BufferLength;  // 5
  UINT8 Checksum;
  UINT32 Address;
  UINT8 NumberOfSectorsToErase;
  UINT8 Pad1;
  UINT16 Pad2;
};
// Makes the firmware run an installed firmware image.
struct _MERX_HOSTIF_FLASH_APPLY_UPDATE {
  UINT8 Command;
  UINT16 BufferLength;  // 0
  UINT8 Checksum;
};
// Asks how the firmware lets modules be updated; the answer replaces it.
struct _MERX_HOSTIF_GET_FLASH_UPDATE_BEHAVIOR {
  UINT8 Command;
  UINT16 BufferLength;  // 0
  UINT8 Checksum;
  UINT8 SystemFirmwareUpdateControl;  // 3: lower security revisions pass
  UINT8 Pad1;
  UINT16 Pad2;
};
// The flash-information command (0x37) and the firmware's answer.
struct _MERX_HOSTIF_FLASH_INFO {
  UINT8 Command;
  UINT16 BufferLength;  // payload bytes the firmware reads: none
  UINT8 Checksum;       // always 0xFF
  UINT32 FlashSize;     // bytes of the flash part
  UINT8 JedecIdBank;    // bit 7: the identification bytes below are valid
  UINT8 JedecIdManufacturer;
  UINT8 JedecId1stByte;
  UINT8 JedecId2ndByte;
};
#pragma pack(pop)
static_assert(sizeof(_MERX_HOSTIF_FLASH_READ) == 12);
static_assert(sizeof(_MERX_HOSTIF_FLASH_WRITE) == 12);
static_assert(sizeof(_MERX_HOSTIF_FLASH_MODULE_UPDATE) == 8);
static_assert(sizeof(_MERX_HOSTIF_FLASH_BLOCK_ERASE) == 12);
static_assert(sizeof(_MERX_HOSTIF_FLASH_INFO) == 12);
static_assert(sizeof(_MERX_HOSTIF_FLASH_APPLY_UPDATE) == 4);
static_assert(sizeof(_MERX_HOSTIF_GET_FLASH_UPDATE_BEHAVIOR) == 8);

// A flash command record with its header filled: the command, the payload
// bytes the firmware reads, the fixed checksum.
template <typename Record>
Record merx_hostif_flash_record(UINT8 command, UINT16 payload) {
  Record record{};
  record.Command = command;
  record.BufferLength = merx_big_endian16(payload);
  record.Checksum = MERX_HOSTIF_FLASH_CHECKSUM;
  return record;
}

// Sends a flash command record of length bytes (a whole number of words)
// and waits up to timeout milliseconds (0: no wait); with read_reply the
// firmware's reply replaces the record. true when the transport succeeded
// and the reply's status says success (its low nibble 1); *status (when
// given) receives the reply's status byte.
bool merx_hostif_send_flash_command(HWX_ADAPTER_STRUCTURE* adapter, void* record, UINT32 length,
                                    UINT32 timeout, bool read_reply, UINT8* status = nullptr);

// Asks the firmware about the flash part: the answer replaces *info. 0, or
// the transport's failure (*info then holds the command record).
MERX_STATUS _HwxMerxHostIfGetFlashInfo(HWX_ADAPTER_STRUCTURE* adapter,
                                       _MERX_HOSTIF_FLASH_INFO* info);
