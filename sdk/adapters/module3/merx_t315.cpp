// The T315 generation: its shared-code set-up and operations.
#include "module3/merx_t315.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "hwx/hwxcodes.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_mac.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_phy.h"
#include "module3/merx_regs.h"
#include "module3/merx_t314.h"

namespace {

constexpr UINT8 kShadowReadCommand = 0x31;
constexpr UINT8 kShadowWriteCommand = 0x33;
constexpr UINT8 kShadowCommitCommand = 0x36;
constexpr UINT8 kRxDisableCommand = 0xDE;
// Goes into the header in place of a computed checksum. The driver-version message is the
// exception and computes a real one.
constexpr UINT8 kFixedChecksum = 0xFF;
constexpr UINT8 kShadowReadLength = 6;    // address and byte count
constexpr UINT8 kShadowWriteLength = 10;  // address, byte count and word
constexpr UINT8 kRxDisableLength = 1;
// The value is 0x1 | 0x400 = 0x401. Reads hold both bits because they use the unlocked transport
// and then collect the reply from shared registers.
constexpr UINT32 kNvmAndSoftwareOnly = MERX_GSSR_EEP_SM | MERX_GSSR_SW_MNG_SM;
constexpr UINT32 kChecksumChunkWords = 256;
// Reaches past the checksum word at 0x3F, so words 0x40 and 0x41 count in this generation's sum as
// well.
constexpr UINT16 kChecksumHeaderWords = 0x42;  // words 0x00-0x41

// The sections the checksum sizes by rule rather than by their length word.
struct merx_checksum_pointer {
  // The NVM word that holds the pointer, not the address it points to.
  UINT16 word;
  // Counted in words from the pointed-to address itself; these sections have no length word to
  // skip.
  UINT16 size;
};
constexpr std::array<merx_checksum_pointer, 3> kFixedSizeSections = {{
    {MERX_NVM_PCIE_PTR, 36},
    {MERX_NVM_PCIE_CONFIG_SPACE_PTR[0], 8},
    {MERX_NVM_PCIE_CONFIG_SPACE_PTR[1], 8},
}};

// The size of the section of a pointer word (0: the section's own length
// word).
UINT16 SectionSize(UINT16 word) {
  // A linear search is enough for three entries. The zero returned for other words is what makes
  // the checksum code read the length from the section.
  for (const merx_checksum_pointer& section : kFixedSizeSections)
    if (section.word == word) return section.size;
  return 0;
}

merx_hic_hdr2 Header2(UINT8 command, UINT8 length) {
  merx_hic_hdr2 header{};
  header.req.cmd = command;
  // The high length byte stays zero, which holds because the lengths passed in are single bytes.
  header.req.buf_lenh = 0;
  header.req.buf_lenl = length;
  header.req.checksum = kFixedChecksum;
  return header;
}

// A record as the 32-bit words the transport sends.
template <typename Record>
std::array<UINT32, sizeof(Record) / 4> Words(const Record& record) {
  static_assert(sizeof(Record) % 4 == 0);
  std::array<UINT32, sizeof(Record) / 4> words{};
  // Copied bytewise, so the record needs no particular alignment and is not read through a pointer
  // of another type. The assertion above makes sure no trailing bytes are lost.
  std::memcpy(words.data(), &record, sizeof(record));
  return words;
}

// The read command for words from offset.
merx_hic_read_shadow_ram ReadCommand(UINT32 offset, UINT32 words) {
  merx_hic_read_shadow_ram command{};
  command.hdr = Header2(kShadowReadCommand, kShadowReadLength);
  // The firmware counts in bytes and big-endian, the callers in words: offset 0x3F becomes byte
  // address 0x7E, and one word becomes a length of 2.
  command.address = merx_cpu_to_be32(offset * 2);
  command.length = merx_cpu_to_be16(static_cast<UINT16>(words * 2));
  return command;
}

// Sends a read command for words from offset; the caller holds 0x401.
MERX_STATUS ReadWords(merx_hw* hw, UINT32 offset, UINT32 words, UINT16* data) {
  const auto command = Words(ReadCommand(offset, words));
  // The unlocked transport takes no resource itself, so the caller's hold has to last until the
  // reply has been copied out below.
  const MERX_STATUS status =
      merx_hic_unlocked(hw, command.data(), sizeof(command), MERX_HI_COMMAND_TIMEOUT);
  if (status != MERX_SUCCESS) return status;
  // Two words a register, the lower address in the low half.
  for (UINT32 i = 0; i < words; ++i) {
    // Words 0 and 1 share the first data register, words 2 and 3 the next one 4 bytes on. For an
    // odd count the upper half of the last register is ignored.
    const UINT32 reg = merx_read_reg(hw, MERX_HI_DATA + 4 * (i / 2));
    data[i] = static_cast<UINT16>(i % 2 == 0 ? reg : reg >> 16);
  }
  return MERX_SUCCESS;
}

// Word 0 through reader, reporting a failure.
template <typename Reader>
MERX_STATUS CheckReadable(merx_hw* hw, Reader reader, const CHAR* function) {
  UINT16 word = 0;
  // The reader is a parameter because validation goes through the operation table while the update
  // calls the host-interface read directly.
  const MERX_STATUS status = reader(hw, 0, &word);
  if (status != MERX_SUCCESS) merx_debug("%s: EEPROM read failed", function);
  return status;
}

// The queues of a pool as the receive-queue mode gives them.
UINT32 QueuesPerPool(merx_hw* hw) {
  // The mode decides how the queues are split among pools. Both detection functions below depend
  // on this number to get from a queue to its pool and back.
  switch (merx_read_reg(hw, MERX_MRQC) & MERX_MRQC_MRQE) {
    case 0xA:
    case 0xD:
      return 4;
    case 0xC:
      return 8;
    default:
      return 2;
  }
}

// The headroom a class keeps for DMA coalescing, in KB, by link speed.
UINT32 CoalescingHeadroomKb(UINT32 link_speed) {
  switch (link_speed) {
    case MERX_LINK_SPEED_10_FULL:
    case MERX_LINK_SPEED_100_FULL:
      return 1;
    case MERX_LINK_SPEED_1GB_FULL:
      return 9;
    // Covers 10 Gb and any speed not listed, so an unknown speed gets the largest reserve.
    default:
      return 85;
  }
}

MERX_STATUS SetPhyLed(merx_hw* hw, UINT32 led_idx, bool on) {
  // Checked before the register is formed, because the index is added straight to the base and a
  // larger one would address an unrelated PHY register.
  if (led_idx > MERX_PHY_LED_MAX_INDEX) return MERX_ERR_PARAM;
  const UINT32 reg = MERX_PHY_LED_BASE + led_idx;
  UINT16 value = 0;
  // The register is read first so that the other LED settings in it survive; just the manual-on
  // bit changes.
  merx_read_phy_reg(hw, reg, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &value);
  merx_write_phy_reg(hw, reg, MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE,
                     merx_with_bits(value, MERX_PHY_LED_MANUAL_ON, on));
  return MERX_SUCCESS;
}

// The generation's protected NVM blocks.
constexpr UINT16 kProtectedBlocks = 24;
// The initialiser has to match kProtectedBlocks: one entry too many does not compile, while a
// missing one would leave a zeroed entry that still gets passed to the walker.
constexpr std::array<merx_eeprom_protected_block, kProtectedBlocks> protected_blocks_T315 = {{
    {MERX_NVM_LAN_CORE_PTR[0], merx_type_mac_address, true, MERX_NVM_LAN_CORE_MAC, 3, 0xFFFF,
     nullptr},
    {MERX_NVM_LAN_CORE_PTR[1], merx_type_mac_address, true, MERX_NVM_LAN_CORE_MAC, 3, 0xFFFF,
     nullptr},
    {MERX_ISCSI_FCOE_BLK_PTR, merx_type_iscsi_boot_cfg, true, 0, 0, 0xFFFF, nullptr},
    {MERX_SAN_MAC_ADDR_PTR, merx_type_san_mac, true, 0, 6, 0xFFFF, nullptr},
    {MERX_ALT_SAN_MAC_ADDR_BLK_PTR, merx_type_alt_san_mac, true, 0, 9, 0xFFFF, nullptr},
    {MERX_NVM_PREBOOT_DATA, merx_type_preboot_data, false, 0, 7, 0xFFFF, nullptr},
    {MERX_ALT_MAC_ADDR_PTR, merx_type_alt_mac_addr, true, 0, 6, 0xFFFF, nullptr},
    {MERX_NVM_CONTROL_WORD_3, merx_type_general_config, false, 0, 1, 0x01EF, nullptr},
    {MERX_PXE_VLAN_CFG_PTR, merx_type_pxe_vlan, true, 0, 0, 0xFFFF, nullptr},
    {MERX_NVM_CONTROL_WORD_1, merx_type_general_config, false, 0, 1, 0x8F0A, nullptr},
    {MERX_NVM_PCIE_PTR, merx_type_pcie_sn_mac, true, MERX_NVM_PCIE_SERIAL_MAC_T315, 4, 0xFFFF,
     nullptr},
    {MERX_NVM_PCIE_PTR, merx_type_general_config, true, MERX_NVM_PCIE_CONFIG_WORD_16, 2, 0xFFFF,
     nullptr},
    {MERX_NVM_PCIE_PTR, merx_type_general_config, true, MERX_NVM_PCIE_CONFIG_WORD_28, 1, 0xFFFF,
     nullptr},
    {MERX_NVM_PCIE_CONFIG_SPACE_PTR[0], merx_type_pcie_conf_space, true,
     MERX_NVM_CONFIG_SPACE_WORD_2, 1, 0x0008, nullptr},
    {MERX_NVM_PCIE_CONFIG_SPACE_PTR[1], merx_type_pcie_conf_space, true,
     MERX_NVM_CONFIG_SPACE_WORD_2, 1, 0x0008, nullptr},
    {MERX_NVM_LAN_CORE_PTR[0], merx_type_led_conf, true, MERX_NVM_LAN_CORE_LED_CONFIG, 2, 0xFFFF,
     nullptr},
    {MERX_NVM_LAN_CORE_PTR[1], merx_type_led_conf, true, MERX_NVM_LAN_CORE_LED_CONFIG, 2, 0xFFFF,
     nullptr},
    {MERX_NVM_LAN_CORE_PTR[0], merx_type_sdp_conf, true, MERX_NVM_LAN_CORE_SDP_CONFIG, 1, 0xFFFF,
     nullptr},
    {MERX_NVM_LAN_CORE_PTR[1], merx_type_sdp_conf, true, MERX_NVM_LAN_CORE_SDP_CONFIG, 1, 0xFFFF,
     nullptr},
    {MERX_NVM_SW_COMPAT_WORD, merx_type_sw_comp, false, 0, 1, 0xFFFF, nullptr},
    {MERX_DEVICE_CAPS, merx_type_sw_caps, false, 0, 1, 0xFFFF, nullptr},
    {MERX_NVM_VPD_PTR, merx_type_vpd_area, true, 0, 512, 0xFFFF, nullptr},
    {MERX_NVM_PCIE_PTR, merx_type_vpd_enable, true, MERX_NVM_PCIE_VPD_CONTROL, 1, 0x0001, nullptr},
    {MERX_NVM_PCIE_PTR, merx_type_sriov_enable, true, MERX_NVM_PCIE_SRIOV_CONTROL, 1, 0x0020,
     nullptr},
}};

}  // namespace

MERX_STATUS merx_init_ops_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Starts from the earlier generation's tables and replaces selected slots. Those not named
  // below, such as reset, start and the semaphores, stay as that call left them.
  const MERX_STATUS status = merx_init_ops_T314(hw);
  hw->mac.is_fpga = merx_device_has_flag(hw->device_id, MERX_DEVICE_FPGA);

  merx_mac_operations& mac = hw->mac.ops;
  mac.setup_eee = nullptr;
  mac.dmac_config = merx_dmac_config_T315;
  mac.dmac_config_tcs = merx_dmac_config_tcs_T315;
  mac.dmac_update_tcs = merx_dmac_update_tcs_T315;
  mac.set_source_address_pruning = merx_set_source_address_pruning_T315;
  mac.set_ethertype_anti_spoofing = merx_set_ethertype_anti_spoofing_T315;
  mac.get_rtrup2tc = merx_dcb_get_rtrup2tc_generic;

  merx_eeprom_operations& eeprom = hw->eeprom.ops;
  // The whole NVM group is replaced together, since this generation reaches the shadow RAM through
  // firmware commands and not through the EEPROM registers.
  eeprom.init_params = merx_init_eeprom_params_T315;
  eeprom.calc_checksum = merx_calc_eeprom_checksum_T315;
  eeprom.read = merx_read_ee_hostif_T315;
  eeprom.read_buffer = merx_read_ee_hostif_buffer_T315;
  eeprom.write = merx_write_ee_hostif_T315;
  eeprom.write_buffer = merx_write_ee_hostif_buffer_T315;
  eeprom.update_checksum = merx_update_eeprom_checksum_T315;
  eeprom.validate_checksum = merx_validate_eeprom_checksum_T315;
  eeprom.get_protected_blocks = merx_get_protected_blocks_T315;

  mac.disable_mdd = merx_disable_mdd_T315;
  mac.enable_mdd = merx_enable_mdd_T315;
  mac.mdd_event = merx_mdd_event_T315;
  mac.restore_mdd_vf = merx_restore_mdd_vf_T315;
  mac.disable_rx = merx_disable_rx_t315;
  mac.set_fw_drv_ver = merx_set_fw_drv_ver_t315;
  // Devices without this flag keep the LED functions the earlier set-up gave them.
  if (merx_device_has_flag(hw->device_id, MERX_DEVICE_PHY_LEDS)) {
    mac.led_on = merx_led_on_t_T315em;
    mac.led_off = merx_led_off_t_T315em;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Shadow RAM.

MERX_STATUS merx_init_eeprom_params_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Takes the register offset from this generation's own table and leaves the rest, including the
  // one-time check, to the shared function.
  return merx_init_flash_eeprom_params(hw, merx_mvals_T315[MERX_MVALS_EEC], __func__);
}

MERX_STATUS merx_read_ee_hostif_T315(merx_hw* hw, UINT16 offset, UINT16* data) {
  merx_trace_entry(__func__);
  const merx_swfw_guard nvm(hw, kNvmAndSoftwareOnly);
  if (nvm.status() != MERX_SUCCESS) return nvm.status();
  // A single word is a read command of length one. The resource stays held until the word has been
  // taken from the data registers.
  return ReadWords(hw, offset, 1, data);
}

MERX_STATUS merx_read_ee_hostif_buffer_T315(merx_hw* hw, UINT16 offset, UINT16 words,
                                            UINT16* data) {
  merx_trace_entry(__func__);
  const merx_swfw_guard nvm(hw, kNvmAndSoftwareOnly);
  if (nvm.status() != MERX_SUCCESS) {
    merx_debug("%s: EEPROM read buffer - semaphore failed", __func__);
    return nvm.status();
  }
  MERX_STATUS status = MERX_SUCCESS;
  // One hold covers all the chunks, so the buffer comes from one state of the NVM. A request for
  // zero words succeeds without sending a command.
  for (UINT32 done = 0; done < words; done += MERX_HI_MAX_BLOCK_WORDS) {
    // The last chunk is shortened to what is left, so nothing is written past the caller's buffer.
    const UINT32 chunk = std::min<UINT32>(MERX_HI_MAX_BLOCK_WORDS, words - done);
    status = ReadWords(hw, offset + done, chunk, data + done);
    if (status != MERX_SUCCESS) {
      merx_debug("%s: Host interface command failed", __func__);
      // Chunks read before the failure remain in the buffer, so its content must not be used
      // unless the status is success.
      break;
    }
  }
  return status;
}

MERX_STATUS merx_write_ee_hostif_data_T315(merx_hw* hw, UINT16 offset, UINT16 data) {
  merx_trace_entry(__func__);
  merx_hic_write_shadow_ram command{};
  command.hdr = Header2(kShadowWriteCommand, kShadowWriteLength);
  // Widened before doubling, because a 16-bit offset of 0x8000 gives the byte address 0x10000.
  command.address = merx_cpu_to_be32(UINT32{offset} * 2);
  command.length = merx_cpu_to_be16(sizeof(UINT16));
  // The word is sent in the CPU's own order, unlike the address and length, which are swapped.
  command.data = data;
  auto words = Words(command);
  return merx_host_interface_command(hw, words.data(), sizeof(command), MERX_HI_COMMAND_TIMEOUT,
                                     false);
}

MERX_STATUS merx_write_ee_hostif_T315(merx_hw* hw, UINT16 offset, UINT16 data) {
  merx_trace_entry(__func__);
  // Takes just 0x1, where the reads take 0x401: writes go through merx_host_interface_command and
  // not through the unlocked transport.
  const merx_swfw_guard nvm(hw, MERX_GSSR_EEP_SM);
  if (nvm.status() != MERX_SUCCESS) {
    merx_debug("%s: write ee hostif failed to get semaphore", __func__);
    return MERX_ERR_SWFW_SYNC;
  }
  return merx_write_ee_hostif_data_T315(hw, offset, data);
}

MERX_STATUS merx_write_ee_hostif_buffer_T315(merx_hw* hw, UINT16 offset, UINT16 words,
                                             UINT16* data) {
  merx_trace_entry(__func__);
  const merx_swfw_guard nvm(hw, MERX_GSSR_EEP_SM);
  if (nvm.status() != MERX_SUCCESS) {
    merx_debug("%s: EEPROM write buffer - semaphore failed", __func__);
    return nvm.status();
  }
  MERX_STATUS status = MERX_SUCCESS;
  for (UINT32 i = 0; i < words; ++i) {
    // One command per word, all under the same hold. The function called here takes no NVM
    // resource, which is why the guard above is needed.
    status = merx_write_ee_hostif_data_T315(hw, static_cast<UINT16>(offset + i), data[i]);
    if (status != MERX_SUCCESS) {
      merx_debug("%s: Eeprom buffered write failed", __func__);
      // Words before the failed one are already changed in the shadow RAM and are not put back.
      // The flash is untouched until a commit.
      break;
    }
  }
  return status;
}

// The firmware answers the commit once the shadow RAM is in flash; a reply
// status other than success means the flash does not hold the image (its
// area may be erased), so the commit has failed.
MERX_STATUS merx_update_flash_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_hic_shadow_ram_commit command{Header2(kShadowCommitCommand, 0)};
  auto words = Words(command);
  const MERX_STATUS status = merx_host_interface_command(hw, words.data(), sizeof(command),
                                                         MERX_HI_COMMAND_TIMEOUT, false);
  // Two results are checked in turn: first whether the command got through at all, then the status
  // the firmware gave in its reply.
  if (status != MERX_SUCCESS) return status;
  return merx_get_hi_status(hw, nullptr);
}

namespace {

// The words of a section as the shadow RAM gives them: 256 at a time and
// never past the RAM's end, so that a section near the end reads only what
// is there; a section that runs past it fails on the read after the end.
class ShadowSection {
 public:
  // Nothing is read yet, so creating one costs nothing when the words come from a caller's buffer
  // instead.
  ShadowSection(merx_hw* hw, UINT16 ptr) : hw_(hw), ptr_(ptr) {}
  // Reads the chunk that holds section word index (at most wanted words).
  MERX_STATUS Fetch(UINT32 index, UINT32 wanted, const CHAR* function) {
    // Already in the buffer, so no command is sent. Indices have to rise from call to call, as one
    // below first_ would pass this test although its word is gone.
    if (index < first_ + count_) return MERX_SUCCESS;
    first_ = index;
    const UINT32 address = UINT32{ptr_} + index;
    // At or past the end there is nothing left to clip to, so the full request goes out and its
    // failure is what the caller sees.
    const UINT32 left = address < hw_->eeprom.word_size ? hw_->eeprom.word_size - address : wanted;
    // With 32768 words, a section at 32700 and 256 words wanted, 68 are left and 68 are read. The
    // next fetch, for index 68, starts at the end.
    count_ = std::min({kChecksumChunkWords, wanted, left});
    const MERX_STATUS status = merx_read_ee_hostif_buffer_T315(
        hw_, static_cast<UINT16>(address), static_cast<UINT16>(count_), words_.data());
    if (status != MERX_SUCCESS) {
      // Marks the buffer as empty, so words from a failed read are not mistaken for section data.
      count_ = 0;
      merx_debug("%s: Failed to read EEPROM image", function);
    }
    return status;
  }
  // Valid only for an index that a successful Fetch has just covered; there is no range check
  // here.
  UINT16 operator[](UINT32 index) const { return words_[index - first_]; }

 private:
  merx_hw* hw_;
  UINT16 ptr_;
  // The section index of words_[0]. Together with count_ it describes the range now held.
  UINT32 first_ = 0;
  UINT32 count_ = 0;
  std::array<UINT16, kChecksumChunkWords> words_{};
};

}  // namespace

MERX_STATUS merx_checksum_ptr_t315(merx_hw* hw, UINT16 ptr, UINT16 size, UINT16* csum,
                                   const UINT16* buffer, UINT32 buffer_size) {
  merx_trace_entry(__func__);
  // Used when there is no buffer; with one, the words come from the caller's image and the device
  // is not read.
  ShadowSection shadow(hw, ptr);
  if (buffer == nullptr) {
    // Brings in the length word and the first part of the section with one command, so a short
    // section needs no second read.
    const MERX_STATUS status = shadow.Fetch(0, kChecksumChunkWords, __func__);
    if (status != MERX_SUCCESS) return status;
  } else if (ptr >= buffer_size) {
    return MERX_ERR_PARAM;
  }
  // Hides the two ways of counting: an image is indexed from NVM word 0, so the pointer is added,
  // while the shadow section counts from its own start.
  const auto word = [&](UINT32 index) {
    return buffer != nullptr ? buffer[ptr + index] : shadow[index];
  };

  UINT32 first = 0;
  UINT32 length = size;
  if (size == 0) {
    // An empty, unprogrammed or overlong section is left out without an error, and *csum keeps its
    // value.
    length = word(0);
    if (length == 0 || length == 0xFFFF || UINT32{ptr} + length >= hw->eeprom.word_size)
      return MERX_SUCCESS;
    // The length word is not part of the sum. With a fixed size first stays 0 and the word at the
    // pointer does count.
    first = 1;
  }
  // Checks the whole range before the loop. A pointer of 0x100 with length 0x20 uses words 0x101
  // to 0x120, so the image needs at least 0x121 words.
  if (buffer != nullptr && UINT32{ptr} + first + length > buffer_size) return MERX_ERR_PARAM;
  // Summed in a local, so a read that fails halfway leaves the caller's running sum as it was.
  UINT16 sum = *csum;
  for (UINT32 index = first; index < first + length; ++index) {
    if (buffer == nullptr) {
      // Sends a command only on leaving the current chunk. For a length word of 600 the reads
      // start at 0, 256 and 512, the last one for 89 words.
      const MERX_STATUS status = shadow.Fetch(index, first + length - index, __func__);
      if (status != MERX_SUCCESS) return status;
    }
    sum = static_cast<UINT16>(sum + word(index));
  }
  *csum = sum;
  return MERX_SUCCESS;
}

INT32 merx_calc_checksum_T315(merx_hw* hw, const UINT16* buffer, UINT32 buffer_size) {
  merx_trace_entry(__func__);
  // Sets word_size on first use, which the pointer checks below need even when the words come from
  // an image.
  merx_init_eeprom_params(hw);
  std::array<UINT16, kChecksumHeaderWords> read{};
  const UINT16* header = buffer;
  // The loops below index the header without further checks, so a shorter image is refused here.
  if (buffer != nullptr && buffer_size < kChecksumHeaderWords) return MERX_ERR_PARAM;
  if (buffer == nullptr) {
    // The header is fetched in one go, and the pointer loop reuses it without going back to the
    // device.
    const MERX_STATUS status =
        merx_read_ee_hostif_buffer_T315(hw, 0, kChecksumHeaderWords, read.data());
    if (status != MERX_SUCCESS) {
      merx_debug("%s: Failed to read EEPROM image", __func__);
      return status;
    }
    header = read.data();
  }
  UINT16 sum = 0;
  for (UINT16 word = 0; word < kChecksumHeaderWords; ++word)
    if (word != MERX_NVM_CHECKSUM_WORD) sum = static_cast<UINT16>(sum + header[word]);
  // The module pointers name sections the checksum leaves out.
  for (UINT16 word = MERX_NVM_FIRST_POINTER_T315; word <= MERX_NVM_LAST_POINTER; ++word) {
    if (word == MERX_NVM_PHY_FW_PTR || word == MERX_NVM_OPTION_ROM_PTR) continue;
    const UINT16 ptr = header[word];
    // An unused pointer, or one beyond the NVM, is skipped and is not an error. In an image, a
    // pointer that is valid for the NVM but past the buffer is refused by the section function.
    if (!merx_nvm_pointer_valid(ptr) || ptr >= hw->eeprom.word_size) continue;
    const MERX_STATUS status =
        merx_checksum_ptr_t315(hw, ptr, SectionSize(word), &sum, buffer, buffer_size);
    // Passed on unchanged. The codes are negative, so callers can still tell them from a checksum.
    if (status != MERX_SUCCESS) return status;
  }
  // Unsigned 16-bit wrap is wanted here: the stored word plus the sum gives the base modulo 65536.
  return static_cast<UINT16>(MERX_NVM_CHECKSUM_BASE - sum);
}

INT32 merx_calc_eeprom_checksum_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  // A null buffer selects reading from the device.
  return merx_calc_checksum_T315(hw, nullptr, 0);
}

MERX_STATUS merx_validate_eeprom_checksum_T315(merx_hw* hw, UINT16* checksum_val) {
  merx_trace_entry(__func__);
  MERX_STATUS status = CheckReadable(hw, hw->eeprom.ops.read, __func__);
  if (status != MERX_SUCCESS) return status;
  // No resource is held around this, because each host-interface read takes it and gives it back.
  // Holding it here would make those reads wait for their own caller.
  const INT32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  UINT16 stored = 0;
  status = merx_read_ee_hostif_T315(hw, MERX_NVM_CHECKSUM_WORD, &stored);
  // Set ahead of the status check, so the computed value is available even when the stored word
  // could not be read.
  if (checksum_val != nullptr) *checksum_val = static_cast<UINT16>(checksum);
  if (status != MERX_SUCCESS) return status;
  if (stored == checksum) return MERX_SUCCESS;
  merx_debug("%s: Invalid EEPROM checksum", __func__);
  return MERX_ERR_EEPROM_CHECKSUM;
}

MERX_STATUS merx_update_eeprom_checksum_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = CheckReadable(hw, merx_read_ee_hostif_T315, __func__);
  if (status != MERX_SUCCESS) return status;
  const INT32 checksum = merx_calc_eeprom_checksum_T315(hw);
  if (checksum < 0) return checksum;
  // Changes the shadow RAM only, which is why the commit follows; it is skipped if this write
  // fails.
  status = merx_write_ee_hostif_T315(hw, MERX_NVM_CHECKSUM_WORD, static_cast<UINT16>(checksum));
  if (status == MERX_SUCCESS) status = merx_update_flash_T315(hw);
  return status;
}

MERX_STATUS merx_get_protected_blocks_T315(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 block_type_mask, UINT16* image,
                                           UINT32 image_size) {
  merx_trace_entry(__func__);
  if (count == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  // A copy per call: the sizes the walker computes belong to this NVM only.
  std::array<merx_eeprom_protected_block, kProtectedBlocks> table = protected_blocks_T315;
  return merx_get_protected_blocks_from_table(hw, table.data(), kProtectedBlocks, blocks, count,
                                              block_type_mask, image, image_size);
}

// ---------------------------------------------------------------------------
// Firmware commands.

MERX_STATUS merx_set_fw_drv_ver_t315(merx_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 sub,
                                     UINT16 len, const CHAR* driver_ver) {
  merx_trace_entry(__func__);
  // The upper limit protects the copy into the fixed-size string field below.
  if (len == 0 || driver_ver == nullptr || len > MERX_DRIVER_STRING_BYTES)
    return MERX_ERR_INVALID_ARGUMENT;
  merx_hic_drv_info2 info{};
  info.hdr.cmd = MERX_FW_CEM_CMD_DRIVER_INFO;
  // Depends on the string's length, and the checksum further down uses it as its range, so it has
  // to be set first.
  info.hdr.buf_len = static_cast<UINT8>(MERX_FW_CEM_CMD_DRIVER_INFO_LEN + len);
  info.hdr.cmd_or_resp.cmd_resv = 0;
  info.port_num = static_cast<UINT8>(hw->bus.func);
  info.ver_maj = maj;
  info.ver_min = min;
  info.ver_build = build;
  info.ver_sub = sub;
  // Exactly len bytes are copied and no terminator is added; the rest of the field is zero from
  // the initialisation.
  std::memcpy(info.driver_string, driver_ver, len);
  // Computed last, over the finished message. The checksum field itself is still zero at this
  // point, so it does not affect the result.
  info.hdr.checksum = merx_calculate_checksum(reinterpret_cast<const UINT8*>(&info),
                                              sizeof(merx_hic_hdr) + info.hdr.buf_len);
  return merx_send_driver_info(hw, &info, sizeof(info));
}

void merx_disable_rx_t315(merx_hw* hw) {
  merx_trace_entry(__func__);
  // With reception already off nothing is done, and set_lben keeps what an earlier disable
  // recorded.
  if ((merx_read_reg(hw, MERX_RXCTRL) & MERX_RXCTRL_RXEN) == 0) return;
  // Local loopback goes off with reception; remember it for the enable.
  const UINT32 pfdtxgswc = merx_read_reg(hw, MERX_PFDTXGSWC);
  hw->mac.set_lben = (pfdtxgswc & MERX_PFDTXGSWC_VT_LBEN) != 0;
  if (hw->mac.set_lben) merx_write_reg(hw, MERX_PFDTXGSWC, pfdtxgswc & ~MERX_PFDTXGSWC_VT_LBEN);

  merx_hic_disable_rxen command{};
  command.hdr.cmd = kRxDisableCommand;
  command.hdr.buf_len = kRxDisableLength;
  command.hdr.cmd_or_resp.cmd_resv = 0;
  command.hdr.checksum = kFixedChecksum;
  command.port_number = hw->bus.lan_id;
  // The same array carries the command out and the reply back, so the reply header is copied from
  // it afterwards.
  auto words = Words(command);
  const MERX_STATUS status =
      merx_host_interface_command(hw, words.data(), sizeof(command), MERX_HI_COMMAND_TIMEOUT, true);
  merx_hic_hdr reply{};
  std::memcpy(&reply, words.data(), sizeof(reply));
  // Both have to be good: the transport's status shows that a reply came, the reply's own status
  // that the firmware carried the command out.
  if (status == MERX_SUCCESS && reply.cmd_or_resp.ret_status == MERX_FW_CEM_RESP_STATUS_SUCCESS)
    return;
  // The firmware did not do it: receive goes off directly.
  const UINT32 rxctrl = merx_read_reg(hw, MERX_RXCTRL);
  // Read again after the command and tested, since reception may be off by now in spite of the bad
  // reply.
  if (rxctrl & MERX_RXCTRL_RXEN) merx_write_reg(hw, MERX_RXCTRL, rxctrl & ~MERX_RXCTRL_RXEN);
}

// ---------------------------------------------------------------------------
// Malicious-driver detection, anti-spoofing and pruning.

void merx_enable_mdd_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Detection has a separate switch for each direction, so both registers are changed together.
  merx_set_bits(hw, MERX_DMATXCTL, MERX_DMATXCTL_MDP_EN);
  merx_set_bits(hw, MERX_RXDMACTL, MERX_RXDMACTL_MDP_EN);
}

void merx_disable_mdd_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_clear_bits(hw, MERX_DMATXCTL, MERX_DMATXCTL_MDP_EN);
  merx_clear_bits(hw, MERX_RXDMACTL, MERX_RXDMACTL_MDP_EN);
}

void merx_mdd_event_T315(merx_hw* hw, UINT32* vf_bitmap) {
  merx_trace_entry(__func__);
  const UINT32 per_pool = QueuesPerPool(hw);
  for (UINT32 i = 0; i < MERX_WQBR_REGISTERS; ++i) {
    // A fault in either direction marks the queue, so the two registers are merged before the
    // pools are worked out.
    const UINT32 wrong = merx_read_reg(hw, MERX_WQBR_TX(i)) | merx_read_reg(hw, MERX_WQBR_RX(i));
    // Each round clears the lowest set bit, so the loop runs once per marked queue and not 32
    // times.
    for (UINT32 bits = wrong; bits != 0; bits &= bits - 1) {
      // Bit 5 of register 1 is queue 37; with 4 queues a pool that is pool 9, which sets bit 9 of
      // vf_bitmap[0].
      const UINT32 pool = (32 * i + static_cast<UINT32>(std::countr_zero(bits))) / per_pool;
      // Bits are added to what the caller passed in, so the bitmap has to be zeroed beforehand.
      // Several queues of one pool set the same bit.
      vf_bitmap[pool / 32] |= 1u << (pool % 32);
    }
  }
}

void merx_restore_mdd_vf_T315(merx_hw* hw, UINT32 vf) {
  merx_trace_entry(__func__);
  const UINT32 per_pool = QueuesPerPool(hw);
  const UINT32 first = vf * per_pool;
  // For pool 9 with 4 queues the first queue is 36, so the mask is 0xF0 in register 1. Pools hold
  // 2, 4 or 8 queues, so a group does not cross into the next register.
  const UINT32 bits = ((1u << per_pool) - 1) << (first % 32);
  // Writes the pool's mask by itself, without reading the register first, in both directions.
  merx_write_reg(hw, MERX_WQBR_TX(first / 32), bits);
  merx_write_reg(hw, MERX_WQBR_RX(first / 32), bits);
}

void merx_set_ethertype_anti_spoofing_T315(merx_hw* hw, bool enable, INT32 vf) {
  merx_trace_entry(__func__);
  // Eight pools share a register: pool 13 is bit 5 of register 1, and the bit is then moved into
  // the ethertype field.
  const UINT32 reg = MERX_PFVFSPOOF(static_cast<UINT32>(vf) / 8);
  const UINT32 bit = merx_prep_field(1u << (static_cast<UINT32>(vf) % 8), MERX_PFVFSPOOF_ETHERTYPE);
  if (enable)
    merx_set_bits(hw, reg, bit);
  else
    merx_clear_bits(hw, reg, bit);
}

void merx_set_source_address_pruning_T315(merx_hw* hw, bool enable, UINT32 pool) {
  merx_trace_entry(__func__);
  // A larger pool number would shift past the 64-bit mask, so it is ignored without a report.
  if (pool >= MERX_POOLS) return;
  // The two registers are joined into one mask, so pool 40 needs no special case: it ends up as
  // bit 8 of the high register.
  UINT64 pools = UINT64{merx_read_reg(hw, MERX_PFFLPH)} << 32 | merx_read_reg(hw, MERX_PFFLPL);
  if (enable)
    pools |= UINT64{1} << pool;
  else
    pools &= ~(UINT64{1} << pool);
  merx_write_reg(hw, MERX_PFFLPL, static_cast<UINT32>(pools));
  merx_write_reg(hw, MERX_PFFLPH, static_cast<UINT32>(pools >> 32));
}

// ---------------------------------------------------------------------------
// DMA coalescing.

MERX_STATUS merx_dmac_config_tcs_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  const struct merx_dmac_config& config = hw->mac.dmac_config;
  const UINT32 headroom = CoalescingHeadroomKb(config.link_speed);
  const UINT32 max_frame = merx_get_field(merx_read_reg(hw, MERX_MHADD), MERX_MHADD_MFS_KB);
  for (UINT32 tc = 0; tc < MERX_DCB_MAX_TRAFFIC_CLASS; ++tc) {
    // The other bits of the register are kept. For classes beyond num_tcs the threshold stays
    // zero, which removes a value left by an earlier configuration.
    UINT32 threshold = merx_read_reg(hw, MERX_DMCTH(tc)) & ~MERX_DMCTH_DMACRXT_MASK;
    if (tc < config.num_tcs) {
      const UINT32 buffer = merx_get_field(merx_read_reg(hw, MERX_RXPBSIZE(tc)), MERX_PBSIZE_SIZE);
      // Guards the unsigned subtraction: a 64 KB buffer with 85 KB of headroom gives 0 and not a
      // huge number.
      const UINT32 room = buffer > headroom ? buffer - headroom : 0;
      // The threshold is not allowed below one largest frame, so in the case of no room the frame
      // size is what gets written.
      threshold |= std::max(room, max_frame) & MERX_DMCTH_DMACRXT_MASK;
    }
    merx_write_reg(hw, MERX_DMCTH(tc), threshold);
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_dmac_config_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  const struct merx_dmac_config& config = hw->mac.dmac_config;
  // Coalescing is off while the thresholds and the timer change, and it stays off when the timer
  // is zero.
  merx_clear_bits(hw, MERX_DMACR, MERX_DMACR_DMAC_EN);
  if (config.watchdog_timer == 0) return MERX_SUCCESS;
  merx_dmac_config_tcs_T315(hw);
  UINT32 dmacr = merx_read_reg(hw, MERX_DMACR) & MERX_DMACR_KEPT;
  // The shift is done before the mask, so the timer is divided by 40.96: 1000 gives 100000 >> 12 =
  // 24. Values below 41 come out as 0.
  dmacr |= (UINT32{config.watchdog_timer} * 100) >> 12 & MERX_DMACR_DMACWT_MASK;
  if (config.fcoe_en) dmacr |= merx_prep_field(1u << config.fcoe_tc, MERX_DMACR_FCOE_MASK);
  // The enable bits go in with the final write, after the thresholds, the timer and the class bit
  // are settled.
  merx_write_reg(hw, MERX_DMACR, dmacr | MERX_DMACR_ENABLE);
  return MERX_SUCCESS;
}

MERX_STATUS merx_dmac_update_tcs_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_clear_bits(hw, MERX_DMACR, MERX_DMACR_DMAC_EN);
  // Recomputes the thresholds alone, between switching off and on; the timer and class bits in the
  // control register stay as they were configured.
  merx_dmac_config_tcs_T315(hw);
  merx_set_bits(hw, MERX_DMACR, MERX_DMACR_DMAC_EN);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// LEDs of the copper boards.

MERX_STATUS merx_led_on_t_T315em(merx_hw* hw, UINT32 led_idx) {
  merx_trace_entry(__func__);
  // On and off share one function and differ in the manual-on bit, so the index check and the
  // register access are the same for both.
  return SetPhyLed(hw, led_idx, true);
}

MERX_STATUS merx_led_off_t_T315em(merx_hw* hw, UINT32 led_idx) {
  merx_trace_entry(__func__);
  return SetPhyLed(hw, led_idx, false);
}
