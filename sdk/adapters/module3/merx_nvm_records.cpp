/*
 * Turns records in the adapter's NVM into text, byte arrays, version fields and sensor limits, and
 * writes the part number and the storage-area MAC address back. The MAC, name prefix, FCoE boot,
 * option ROM and thermal records sit behind a pointer word, and a pointer of 0 or 0xFFFF means
 * that the block is absent. The raw part-number functions work on the device or on an image in
 * memory with the same word layout. The two thermal functions share thermal_sensor_data in hw: the
 * threshold function clears and fills it, then the data function adds temperatures only, so the
 * threshold function has to run first.
 */
#include "module3/merx_nvm_records.h"

#include <algorithm>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_nvm_checksum.h"

// ---------------------------------------------------------------------------
// NVM data records.

namespace {

// Rejected together with 0 as a section length, so no loop or copy over a section runs with it.
constexpr UINT16 MERX_PBA_LENGTH_INVALID = 0xFFFF;
// "XXXXXX-0XX" and its zero byte.
constexpr UINT32 MERX_PBANUM_STRING_SIZE = 11;

// A word, 0xFFFF when it cannot be read.
UINT16 merx_nvm_word_or_ones(merx_hw* hw, UINT16 offset) {
  // The failure is folded into the value, so a caller cannot tell a failed read from a stored
  // 0xFFFF. For a pointer word this works out well, because merx_nvm_pointer_valid refuses 0xFFFF.
  UINT16 word = 0;
  if (merx_read_eeprom(hw, offset, &word) != MERX_SUCCESS) return 0xFFFF;
  return word;
}

// Words 0x15 and 0x16 from the image or the device.
MERX_STATUS merx_read_pba_words(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                                UINT16* words) {
  // One size test covers both words, because MERX_PBANUM_LENGTH is the index of the second word
  // plus one.
  if (eeprom_buf == nullptr) return merx_read_eeprom_buffer(hw, MERX_PBANUM0_PTR, 2, words);
  if (eeprom_buf_size < MERX_PBANUM_LENGTH) return MERX_ERR_PARAM;
  words[0] = eeprom_buf[MERX_PBANUM0_PTR];
  words[1] = eeprom_buf[MERX_PBANUM1_PTR];
  return MERX_SUCCESS;
}

// Whether length words from pointer lie inside an image of size words.
bool merx_inside_image(UINT32 pointer, UINT32 length, UINT32 size) {
  // The first test keeps size - pointer from wrapping, and the subtraction avoids a sum that could
  // overflow. With size 0x100 and pointer 0xF0, length 0x10 fits and 0x11 does not. A pointer
  // equal to size fails even for length 0.
  return pointer < size && length <= size - pointer;
}

// The hex digit of a value's low nibble.
CHAR merx_hex_digit(UINT32 value) {
  // The mask lets merx_format_pba_number pass its shifted number with the higher digits still in
  // it. Nibble 11 gives 'A' + 11 - 10, which is 'B'.
  const UINT32 nibble = value & 0xF;
  return static_cast<CHAR>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// Writes "XXXXXX-0XX" and its zero byte: the eight hex digits of the two
// part-number words, with "-0" before the last two.
void merx_format_pba_number(UINT16 high, UINT16 low, UINT8* text) {
  // Words 0x1234 and 0x5678 give the digits 123456, then "-0", then 78: "123456-078". That is ten
  // characters and the zero byte, so text must have room for MERX_PBANUM_STRING_SIZE bytes; the
  // caller tests this.
  const UINT32 number = UINT32{high} << 16 | low;
  UINT32 position = 0;
  for (INT32 digit = 7; digit >= 0; --digit) {
    if (digit == 1) {
      text[position++] = '-';
      text[position++] = '0';
    }
    text[position++] = static_cast<UINT8>(merx_hex_digit(number >> (4 * digit)));
  }
  text[position] = '\0';
}

// The port's storage-area MAC words: the block pointer, moved to port 1's
// part when the port is function 1. false when the NVM has no block.
bool merx_san_mac_port_offset(merx_hw* hw, UINT16* offset) {
  // The set_lan_id hook is optional and runs before bus.func is read, so that a function number it
  // stores is the one used here. Any function other than 0 takes the port 1 part.
  if (merx_get_san_mac_addr_offset(hw, offset) != MERX_SUCCESS || !merx_nvm_pointer_valid(*offset))
    return false;
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  if (hw->bus.func != 0) *offset += MERX_SAN_MAC_ADDR_PORT1_OFFSET;
  return true;
}

// The thermal sensor's configuration: the block pointer and its first word,
// for T312's port 0 with a supported sensor; else MERX_OP_NOT_AVAILABLE.
MERX_STATUS merx_ets_config(merx_hw* hw, UINT16* pointer, UINT16* config, const CHAR* function) {
  // A failed read, an absent block and a sensor type other than 0 all give the same status, so
  // callers need to handle only one "no sensor" case. pointer and config are meaningful only after
  // MERX_SUCCESS.
  if (hw->mac.type != merx_mac_T312EB ||
      (merx_read_reg(hw, MERX_STATUS_REG) & MERX_STATUS_LAN_ID_1) != 0)
    return MERX_OP_NOT_AVAILABLE;
  if (merx_read_nvm_word(hw, MERX_ETS_CFG_PTR, pointer, function) != MERX_SUCCESS ||
      !merx_nvm_pointer_valid(*pointer))
    return MERX_OP_NOT_AVAILABLE;
  if (merx_read_nvm_word(hw, *pointer, config, function) != MERX_SUCCESS ||
      (*config & MERX_ETS_TYPE_MASK) != 0)
    return MERX_OP_NOT_AVAILABLE;
  return MERX_SUCCESS;
}

// One sensor entry of the thermal block. The index selects the sensor's registers in
// merx_emc_temp_data and merx_emc_therm_limit; an entry with location 0 is left out of
// thermal_sensor_data.
struct merx_ets_sensor {
  UINT8 threshold;
  UINT8 index;
  UINT8 location;
};

merx_ets_sensor merx_decode_ets_sensor(UINT16 word) {
  return {static_cast<UINT8>(merx_get_field(word, MERX_ETS_DATA_HTHRESH_MASK)),
          static_cast<UINT8>(merx_get_field(word, MERX_ETS_DATA_INDEX_MASK)),
          static_cast<UINT8>(merx_get_field(word, MERX_ETS_DATA_LOC_MASK))};
}

// Splits a version word into its major, minor and id fields.
void merx_split_version(UINT16 word, UINT8* major, UINT16* minor, UINT8* id) {
  *major = static_cast<UINT8>(merx_get_field(word, MERX_NVM_VERSION_MAJOR));
  *minor = static_cast<UINT16>(merx_get_field(word, MERX_NVM_VERSION_MINOR));
  *id = static_cast<UINT8>(merx_get_field(word, MERX_NVM_VERSION_ID));
}

}  // namespace

// Word 0x15 becomes the high half and word 0x16 the low half: 0x1234 and 0x5678 give 0x12345678.
// If the second read fails, pba_num already holds the high half, so it must be used only after
// MERX_SUCCESS.
MERX_STATUS merx_read_pba_num_generic(merx_hw* hw, UINT32* pba_num) {
  merx_trace_entry(__func__);
  UINT16 data = 0;
  MERX_STATUS status = merx_read_eeprom(hw, MERX_PBANUM0_PTR, &data);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  // With the marker in word 0x15 the next word is a pointer to text, not the low half of a number,
  // so the function stops before it stores anything.
  if (data == MERX_PBANUM_PTR_GUARD) {
    merx_debug("%s: NVM Not supported\n", __func__);
    return MERX_OP_NOT_AVAILABLE;
  }
  *pba_num = UINT32{data} << 16;
  status = merx_read_eeprom(hw, MERX_PBANUM1_PTR, &data);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  *pba_num |= data;
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_pba_num(merx_hw* hw, UINT32* pba_num) {
  return merx_read_pba_num_generic(hw, pba_num);
}

// Both words are read first, because word 0x15 decides how word 0x16 is understood: as the low
// half of a number, or as the pointer to a text section.
MERX_STATUS merx_read_pba_string_generic(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  merx_trace_entry(__func__);
  if (pba_num == nullptr) {
    merx_debug("%s: PBA string buffer was null\n", __func__);
    return MERX_ERR_INVALID_ARGUMENT;
  }
  UINT16 words[2] = {};
  for (UINT16 i = 0; i < 2; ++i) {
    const MERX_STATUS status = merx_read_eeprom(hw, MERX_PBANUM0_PTR + i, &words[i]);
    if (status != MERX_SUCCESS) {
      merx_debug("%s: NVM Read Error\n", __func__);
      return status;
    }
  }

  if (words[0] != MERX_PBANUM_PTR_GUARD) {
    merx_debug("%s: NVM PBA number is not stored as string\n", __func__);
    if (pba_num_size < MERX_PBANUM_STRING_SIZE) {
      merx_debug("%s: PBA string buffer too small\n", __func__);
      return MERX_ERR_NO_SPACE;
    }
    merx_format_pba_number(words[0], words[1], pba_num);
    return MERX_SUCCESS;
  }

  // The section starts with its length in words, and that count includes the length word itself.
  const UINT16 pointer = words[1];
  UINT16 length = 0;
  MERX_STATUS status = merx_read_eeprom(hw, pointer, &length);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  if (length == 0 || length == MERX_PBA_LENGTH_INVALID) {
    merx_debug("%s: NVM PBA number section invalid length\n", __func__);
    return MERX_ERR_PBA_SECTION;
  }
  // Two characters per word after the length word, and the zero byte.
  if (pba_num_size < UINT32{length} * 2 - 1) {
    merx_debug("%s: PBA string buffer too small\n", __func__);
    return MERX_ERR_NO_SPACE;
  }
  // Starts at 1 to skip the length word; the high byte of each word is the earlier character. For
  // length 6, words 1 to 5 fill bytes 0 to 9 and the zero goes to byte 10, which matches the
  // required 6 * 2 - 1 = 11 bytes. Length 1 gives an empty string. A read that fails midway leaves
  // the text without its zero byte.
  for (UINT16 i = 1; i < length; ++i) {
    UINT16 word = 0;
    status = merx_read_eeprom(hw, pointer + i, &word);
    if (status != MERX_SUCCESS) {
      merx_debug("%s: NVM Read Error\n", __func__);
      return status;
    }
    pba_num[2 * (i - 1)] = static_cast<UINT8>(word >> 8);
    pba_num[2 * (i - 1) + 1] = static_cast<UINT8>(word & 0xFF);
  }
  pba_num[2 * (length - 1)] = '\0';
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_pba_string(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  return merx_read_pba_string_generic(hw, pba_num, pba_num_size);
}

// A stored length of 0 is an error for a text section, so a result of 0 with MERX_SUCCESS can only
// mean the number form. With a null pba_block_size the call still checks the record.
MERX_STATUS merx_get_pba_block_size(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                                    UINT16* pba_block_size) {
  merx_trace_entry(__func__);
  UINT16 words[2] = {};
  MERX_STATUS status = merx_read_pba_words(hw, eeprom_buf, eeprom_buf_size, words);
  if (status != MERX_SUCCESS) return status;

  UINT16 length = 0;
  if (words[0] == MERX_PBANUM_PTR_GUARD) {
    const UINT16 pointer = words[1];
    if (eeprom_buf == nullptr) {
      status = merx_read_eeprom(hw, pointer, &length);
      if (status != MERX_SUCCESS) return status;
    } else {
      // Guards only the read of the length word. That the whole section fits the image is tested
      // by merx_read_pba_raw.
      if (pointer >= eeprom_buf_size) return MERX_ERR_PARAM;
      length = eeprom_buf[pointer];
    }
    if (length == 0 || length == MERX_PBA_LENGTH_INVALID) return MERX_ERR_PBA_SECTION;
  }
  if (pba_block_size != nullptr) *pba_block_size = length;
  return MERX_SUCCESS;
}

// The caller supplies pba_block with room for max_pba_block_size words. It may be null for a part
// number kept as a number, since the function returns before it looks at the block.
MERX_STATUS merx_read_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                              UINT16 max_pba_block_size, merx_pba* pba) {
  merx_trace_entry(__func__);
  if (pba == nullptr) return MERX_ERR_PARAM;
  MERX_STATUS status = merx_read_pba_words(hw, eeprom_buf, eeprom_buf_size, pba->word);
  if (status != MERX_SUCCESS || pba->word[0] != MERX_PBANUM_PTR_GUARD) return status;
  if (pba->pba_block == nullptr) return MERX_ERR_PARAM;

  UINT16 length = 0;
  status = merx_get_pba_block_size(hw, eeprom_buf, eeprom_buf_size, &length);
  if (status != MERX_SUCCESS) return status;
  // Must come before either copy below, as this is the only limit on what is written to pba_block.
  if (length > max_pba_block_size) return MERX_ERR_PARAM;

  const UINT16 pointer = pba->word[1];
  // The copy starts at the length word, so pba_block[0] holds the section's length afterwards.
  // merx_write_pba_raw takes its length from there, which lets a record read here be written back
  // unchanged.
  if (eeprom_buf == nullptr) return merx_read_eeprom_buffer(hw, pointer, length, pba->pba_block);
  if (!merx_inside_image(pointer, length, eeprom_buf_size)) return MERX_ERR_PARAM;
  std::copy_n(eeprom_buf + pointer, length, pba->pba_block);
  return MERX_SUCCESS;
}

// Writes what merx_read_pba_raw delivers. It does not call merx_update_eeprom_checksum_generic,
// although words 0x15 and 0x16 lie in the range which that checksum covers.
MERX_STATUS merx_write_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                               merx_pba* pba) {
  merx_trace_entry(__func__);
  if (pba == nullptr) return MERX_ERR_PARAM;
  const bool section = pba->word[0] == MERX_PBANUM_PTR_GUARD;
  if (section && pba->pba_block == nullptr) return MERX_ERR_PARAM;
  const UINT16 pointer = pba->word[1];
  // The block states its own size in its first word, so pba_block must really hold that many
  // words.
  const UINT16 length = section ? pba->pba_block[0] : 0;

  if (eeprom_buf == nullptr) {
    MERX_STATUS status = merx_write_eeprom_buffer(hw, MERX_PBANUM0_PTR, 2, pba->word);
    // The number form ends here. For text the two words are already on the device when the section
    // is written, so an error from the second write does not undo them.
    if (status != MERX_SUCCESS || !section) return status;
    return merx_write_eeprom_buffer(hw, pointer, length, pba->pba_block);
  }
  if (eeprom_buf_size < MERX_PBANUM_LENGTH) return MERX_ERR_PARAM;
  // Both tests come before the first store, so a rejected call leaves the image as it was.
  if (section && !merx_inside_image(pointer, length, eeprom_buf_size)) return MERX_ERR_PARAM;
  eeprom_buf[MERX_PBANUM0_PTR] = pba->word[0];
  eeprom_buf[MERX_PBANUM1_PTR] = pba->word[1];
  if (section) std::copy_n(pba->pba_block, length, eeprom_buf + pointer);
  return MERX_SUCCESS;
}

// Hands the pointer on without judging it; merx_san_mac_port_offset tests for 0 and 0xFFFF.
MERX_STATUS merx_get_san_mac_addr_offset(merx_hw* hw, UINT16* san_mac_offset) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_read_eeprom(hw, MERX_SAN_MAC_ADDR_PTR, san_mac_offset);
  if (status != MERX_SUCCESS)
    merx_debug("%s: eeprom at offset %d failed\n", __func__, MERX_SAN_MAC_ADDR_PTR);
  return status;
}

MERX_STATUS merx_get_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr) {
  merx_trace_entry(__func__);
  UINT16 offset = 0;
  if (merx_san_mac_port_offset(hw, &offset)) {
    // The words are collected here first, so a read that fails midway gives the all-ones address
    // and never a mix of both.
    UINT16 words[3] = {};
    bool read = true;
    for (UINT16 i = 0; i < 3 && read; ++i)
      read = merx_read_nvm_word(hw, offset + i, &words[i], __func__) == MERX_SUCCESS;
    if (read) {
      for (UINT16 i = 0; i < 3; ++i) {
        // The low byte of a word comes first: the word 0x2211 gives the bytes 0x11, 0x22.
        san_mac_addr[2 * i] = static_cast<UINT8>(words[i] & 0xFF);
        san_mac_addr[2 * i + 1] = static_cast<UINT8>(words[i] >> 8);
      }
      return MERX_SUCCESS;
    }
  }
  // No address in the NVM reads as all ones.
  std::fill_n(san_mac_addr, MERX_ETH_LENGTH_OF_ADDRESS, 0xFF);
  return MERX_SUCCESS;
}

MERX_STATUS merx_set_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr) {
  merx_trace_entry(__func__);
  UINT16 offset = 0;
  if (!merx_san_mac_port_offset(hw, &offset)) return MERX_ERR_NO_SAN_ADDR_PTR;
  for (UINT16 i = 0; i < 3; ++i) {
    // The reverse of the getter's order: the bytes 0x11, 0x22 are stored as the word 0x2211.
    const UINT16 word = static_cast<UINT16>(san_mac_addr[2 * i + 1] << 8 | san_mac_addr[2 * i]);
    merx_write_eeprom(hw, offset + i, word);
  }
  return MERX_SUCCESS;
}

// Both prefixes are set to 0xFFFF at the start, so each early return below already carries the
// "none" answer.
MERX_STATUS merx_get_wwn_prefix_generic(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix) {
  merx_trace_entry(__func__);
  *wwnn_prefix = 0xFFFF;
  *wwpn_prefix = 0xFFFF;
  UINT16 pointer = 0;
  if (merx_read_nvm_word(hw, MERX_ALT_SAN_MAC_ADDR_BLK_PTR, &pointer, __func__) != MERX_SUCCESS ||
      !merx_nvm_pointer_valid(pointer))
    return MERX_SUCCESS;
  UINT16 caps = 0;
  // The block can exist without name prefixes; its capability word has to say that they are there
  // before their words are read.
  if (merx_read_nvm_word(hw, pointer + MERX_ALT_SAN_MAC_ADDR_CAPS_OFFSET, &caps, __func__) !=
          MERX_SUCCESS ||
      (caps & MERX_ALT_SAN_MAC_ADDR_CAPS_ALTWWN) == 0)
    return MERX_SUCCESS;
  merx_read_nvm_word(hw, pointer + MERX_ALT_SAN_MAC_ADDR_WWNN_OFFSET, wwnn_prefix, __func__);
  merx_read_nvm_word(hw, pointer + MERX_ALT_SAN_MAC_ADDR_WWPN_OFFSET, wwpn_prefix, __func__);
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_fcoe_boot_status_generic(merx_hw* hw, UINT16* bs) {
  merx_trace_entry(__func__);
  *bs = 0xFFFF;
  UINT16 caps = 0;
  MERX_STATUS status = merx_read_eeprom(hw, MERX_FCOE_IBA_CAPS_BLK_PTR, &caps);
  // A missing FCoE capability returns the read's success status with bs still 0xFFFF, so a caller
  // has to look at bs as well as at the status.
  if (status != MERX_SUCCESS || (caps & MERX_FCOE_IBA_CAPS_FCOE) == 0) return status;
  UINT16 pointer = 0;
  status = merx_read_eeprom(hw, MERX_ISCSI_FCOE_BLK_PTR, &pointer);
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(pointer)) return status;
  UINT16 flags = 0;
  status = merx_read_eeprom(hw, pointer, &flags);
  if (status != MERX_SUCCESS) return status;
  *bs = flags & MERX_ISCSI_FCOE_FLAGS_ENABLE;
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_device_caps_generic(merx_hw* hw, UINT16* device_caps) {
  merx_trace_entry(__func__);
  merx_read_eeprom(hw, MERX_DEVICE_CAPS, device_caps);
  return MERX_SUCCESS;
}

// Everything is zeroed first, so a MAC type that the switch does not list keeps 0 in its nvm and
// phy_fw fields. NVM words that cannot be read show up as all ones instead of stopping the
// function.
void merx_get_nvm_version(merx_hw* hw, merx_nvm_version* nvm_ver) {
  merx_trace_entry(__func__);
  *nvm_ver = {};
  switch (hw->mac.type) {
    case merx_mac_T311EB:
      merx_split_version(merx_nvm_word_or_ones(hw, MERX_OEM_NVM_VERSION_WORD), &nvm_ver->nvm_major,
                         &nvm_ver->nvm_minor, &nvm_ver->nvm_id);
      break;
    case merx_mac_T314:
    case merx_mac_T315:
    case merx_mac_T315EM_x:
    case merx_mac_T315EM_a:
      merx_split_version(merx_nvm_word_or_ones(hw, MERX_NVM_VERSION_WORD), &nvm_ver->nvm_major,
                         &nvm_ver->nvm_minor, &nvm_ver->nvm_id);
      merx_split_version(merx_nvm_word_or_ones(hw, MERX_PHY_FW_VERSION_WORD), &nvm_ver->phy_fw_maj,
                         &nvm_ver->phy_fw_min, &nvm_ver->phy_fw_id);
      break;
    default:
      break;
  }

  // The release tag's halves are stored either way round; bit 15 of the
  // second word tells which.
  const UINT32 etk_low = merx_nvm_word_or_ones(hw, MERX_ETK_ID_LOW);
  // The halves are held in 32 bits so that the shift by 16 keeps them whole. Low word 0x8000 with
  // high word 0x0ABC gives 0x80000ABC; the swapped form, low 0x0ABC with high 0x8000, gives the
  // same tag.
  const UINT32 etk_high = merx_nvm_word_or_ones(hw, MERX_ETK_ID_HIGH);
  nvm_ver->etk_id = (etk_high & MERX_ETK_ID_HIGH_SWAPPED) == 0 ? etk_low << 16 | etk_high
                                                               : etk_high << 16 | etk_low;

  const UINT16 devstart = merx_nvm_word_or_ones(hw, MERX_DEVSTART_VERSION_WORD);
  // The device starter's minor version sits in the id's bits.
  nvm_ver->devstart_major = static_cast<UINT8>(merx_get_field(devstart, MERX_NVM_VERSION_MAJOR));
  nvm_ver->devstart_minor = static_cast<UINT8>(merx_get_field(devstart, MERX_NVM_VERSION_ID));
  nvm_ver->oem_specific = merx_nvm_word_or_ones(hw, MERX_OEM_NVM_VERSION_WORD);

  UINT16 phy_version = 0;
  if (merx_get_phy_firmware_version(hw, &phy_version) != MERX_SUCCESS) phy_version = 0xFFFF;
  nvm_ver->phy_vend_maj = static_cast<UINT8>(phy_version >> 8);
  nvm_ver->phy_vend_min = phy_version & 0xFF;

  const UINT16 pointer = merx_nvm_word_or_ones(hw, MERX_ISCSI_FCOE_BLK_PTR);
  if (!merx_nvm_pointer_valid(pointer)) return;
  const UINT16 build = merx_nvm_word_or_ones(hw, pointer + MERX_OPTION_ROM_BUILD_WORD);
  const UINT16 major = merx_nvm_word_or_ones(hw, pointer + MERX_OPTION_ROM_MAJOR_WORD);
  // or_valid stays false unless both words are non-zero. Major word 0x0123 and build word 0x4567
  // give major 0x01, build 0x2345 and patch 0x67: the build number straddles the two words.
  if (build == 0 || major == 0) return;
  nvm_ver->or_valid = true;
  nvm_ver->or_major = static_cast<UINT8>(major >> 8);
  nvm_ver->or_build = static_cast<UINT16>((major & 0xFF) << 8 | build >> 8);
  nvm_ver->or_patch = build & 0xFF;
}

MERX_STATUS merx_init_thermal_sensor_thresh_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Cleared before the configuration is tested, so a port without a supported sensor does not keep
  // old values.
  hw->mac.thermal_sensor_data = {};
  UINT16 pointer = 0;
  UINT16 config = 0;
  const MERX_STATUS status = merx_ets_config(hw, &pointer, &config, __func__);
  if (status != MERX_SUCCESS) return status;

  const UINT16 sensors = config & MERX_ETS_NUM_SENSORS_MASK;
  const UINT8 hysteresis = static_cast<UINT8>(merx_get_field(config, MERX_ETS_LTHRES_DELTA_MASK));
  for (UINT16 i = 0; i < sensors; ++i) {
    UINT16 word = 0;
    // The entries follow the configuration word, hence the 1. One unreadable entry is skipped and
    // the remaining sensors still get their limits.
    if (merx_read_nvm_word(hw, pointer + 1 + i, &word, __func__) != MERX_SUCCESS) continue;
    const merx_ets_sensor sensor = merx_decode_ets_sensor(word);
    merx_write_i2c_byte(hw, merx_emc_therm_limit[sensor.index], MERX_I2C_THERMAL_SENSOR_ADDR,
                        sensor.threshold);
    // The limit above is written to the chip for each entry read, but only the first
    // MERX_MAX_SENSORS entries have a slot in the array, and location 0 marks one that is not
    // reported.
    if (i < MERX_MAX_SENSORS && sensor.location != 0) {
      merx_thermal_diode_data& data = hw->mac.thermal_sensor_data.sensor[i];
      data.location = sensor.location;
      data.caution_thresh = sensor.threshold;
      // The operating limit lies below the caution limit by the configured difference: threshold
      // 100 with a difference of 10 gives 90.
      data.max_op_thresh = static_cast<UINT8>(sensor.threshold - hysteresis);
    }
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_thermal_sensor_data_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT16 pointer = 0;
  UINT16 config = 0;
  MERX_STATUS status = merx_ets_config(hw, &pointer, &config, __func__);
  if (status != MERX_SUCCESS) return status;

  // The count comes from the NVM, so it is capped to keep the index inside the sensor array.
  const UINT16 sensors = std::min<UINT16>(config & MERX_ETS_NUM_SENSORS_MASK, MERX_MAX_SENSORS);
  for (UINT16 i = 0; i < sensors; ++i) {
    UINT16 word = 0;
    status = merx_read_eeprom(hw, pointer + 1 + i, &word);
    if (status != MERX_SUCCESS) return status;
    const merx_ets_sensor sensor = merx_decode_ets_sensor(word);
    // Skipped entries keep their slot, so slot i matches NVM entry i here and in the threshold
    // function. Unlike there, the first failed read ends the loop, and later temperatures keep
    // their earlier values.
    if (sensor.location == 0) continue;
    status = merx_read_i2c_byte(hw, merx_emc_temp_data[sensor.index], MERX_I2C_THERMAL_SENSOR_ADDR,
                                &hw->mac.thermal_sensor_data.sensor[i].temp);
    if (status != MERX_SUCCESS) return status;
  }
  return status;
}
