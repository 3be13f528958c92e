// The first 10G family's Microwire EEPROM (sedn_ee.h).
#include "module2/sedn_ee.h"

#include <bit>

#include "module2/sedn_binding.h"

namespace {

// Every write of the EEPROM register in the protocol is followed by this.
constexpr UINT32 kStepMicroseconds = 50;
// At one 50 us step per poll, this bounds the wait for a write cycle at about 10 ms.
constexpr UINT32 kWritePolls = 200;

// Commands: a start bit, the opcode and, for the enable and disable, the
// address bits that tell them.
constexpr UINT16 kReadOpcode = 0b110;
constexpr UINT16 kReadOpcodeBits = 3;
constexpr UINT16 kWriteOpcode = 0b101;
constexpr UINT16 kWriteOpcodeBits = 3;
// Start bit 1, opcode 00 and address bits 11; the disable command differs only in its address
// bits, which are 00.
constexpr UINT16 kEnableWrites = 0b10011;
constexpr UINT16 kDisableWrites = 0b10000;
constexpr UINT16 kEnableDisableBits = 5;
// The two address bits inside the command and these four make up the six that the part expects
// (kAddressBits).
constexpr UINT16 kEnableDisableTailBits = 4;
constexpr UINT16 kAddressBits = 6;
constexpr UINT16 kDataBits = 16;

void WriteStep(sedn_hw* hw, UINT32 eecd) {
  sedn_write_reg(hw, SEDN_EECD, eecd);
  sedn_usec_delay(kStepMicroseconds);
}

// Reads one word, most significant bit first: each bit is sampled while the clock is high, and
// earlier bits move up, so the first one ends in bit 15. DO is masked out of the working copy so
// that a sampled input level is not written back with the clock.
UINT16 ShiftInBits(sedn_hw* hw) {
  UINT32 eecd = sedn_read_reg(hw, SEDN_EECD) & ~(SEDN_EECD_DO | SEDN_EECD_DI);
  UINT16 data = 0;
  for (UINT16 bit = 0; bit < kDataBits; ++bit) {
    sedn_raise_clock(hw, &eecd);
    const bool set = (sedn_read_reg(hw, SEDN_EECD) & SEDN_EECD_DO) != 0;
    sedn_lower_clock(hw, &eecd);
    data = static_cast<UINT16>(data << 1 | (set ? 1 : 0));
  }
  return data;
}

// The enable and disable commands: the opcode and four more address bits.
void SendEnableDisable(sedn_hw* hw, UINT16 command) {
  sedn_shift_out_bits(hw, command, kEnableDisableBits);
  sedn_shift_out_bits(hw, 0, kEnableDisableTailBits);
}

// The sum wraps modulo 0x10000, as the checksum rule needs. The words come from the device, not
// from hw->eeprom, so the cache is neither used nor changed.
UINT16 SumOfWords(sedn_hw* hw, UINT16 count) {
  UINT16 sum = 0;
  for (UINT16 word = 0; word < count; ++word)
    sum = static_cast<UINT16>(sum + sedn_read_eeprom(hw, word));
  return sum;
}

bool HasSignature(UINT16 word) {
  return (word & SEDN_EEPROM_SIGNATURE_MASK) == SEDN_EEPROM_SIGNATURE;
}

// The cached image as its layout, or nothing while no valid image can be
// had.
bool CachedImage(sedn_hw* hw, sedn_ee_map_type* map) {
  // On failure the map is left unwritten, so callers must test the result before they use it.
  if (!sedn_check_and_get_eeprom_data(hw)) return false;
  *map = std::bit_cast<sedn_ee_map_type>(hw->eeprom);
  return true;
}

// A field of the cached image; 0 while no valid image can be had.
template <typename Field>
Field CachedField(sedn_hw* hw, Field sedn_ee_map_type::*field) {
  sedn_ee_map_type map;
  return CachedImage(hw, &map) ? map.*field : Field{};
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit level.

void sedn_raise_clock(sedn_hw* hw, UINT32* eecd) {
  *eecd |= SEDN_EECD_SK;
  WriteStep(hw, *eecd);
}

// Like the raise, this updates the caller's copy as well as the register, so the next write starts
// from the level now on the wire.
void sedn_lower_clock(sedn_hw* hw, UINT32* eecd) {
  *eecd &= ~SEDN_EECD_SK;
  WriteStep(hw, *eecd);
}

// Clock and data go low before the chip select rises, so that selecting the part does not look
// like a clock edge or a start bit.
void sedn_setup_eeprom(sedn_hw* hw) {
  UINT32 eecd = sedn_read_reg(hw, SEDN_EECD) & ~(SEDN_EECD_SK | SEDN_EECD_DI);
  WriteStep(hw, eecd);
  WriteStep(hw, eecd | SEDN_EECD_CS);
}

// Only the low count bits are sent: 0b110 with a count of 3 puts 1, 1, 0 on the wire, and an
// address of 64 sent in six bits would arrive as 0. Each bit is set up one step before its rising
// clock edge, and the data line is left low at the end.
void sedn_shift_out_bits(sedn_hw* hw, UINT16 data, UINT16 count) {
  UINT32 eecd = sedn_read_reg(hw, SEDN_EECD) & ~(SEDN_EECD_DI | SEDN_EECD_DO);
  for (UINT16 bit = count; bit-- > 0;) {
    eecd = (data >> bit & 1) != 0 ? eecd | SEDN_EECD_DI : eecd & ~SEDN_EECD_DI;
    WriteStep(hw, eecd);
    sedn_raise_clock(hw, &eecd);
    sedn_lower_clock(hw, &eecd);
  }
  WriteStep(hw, eecd & ~SEDN_EECD_DI);
}

// Drops the chip select to end the command, gives a clock pulse, and selects the part again during
// it. The part is left selected with the clock low, so the next command can be shifted out without
// another sedn_setup_eeprom.
void sedn_standby_eeprom(sedn_hw* hw) {
  const UINT32 eecd = sedn_read_reg(hw, SEDN_EECD) & ~(SEDN_EECD_CS | SEDN_EECD_SK);
  WriteStep(hw, eecd);
  WriteStep(hw, eecd | SEDN_EECD_SK);
  WriteStep(hw, eecd | SEDN_EECD_SK | SEDN_EECD_CS);
  WriteStep(hw, eecd | SEDN_EECD_CS);
}

// ---------------------------------------------------------------------------
// Words.

UINT16 sedn_read_eeprom(sedn_hw* hw, UINT16 offset) {
  // A word costs 67 register steps: 2 for the setup, 10 for the opcode, 19 for the address, 32 for
  // the data and 4 for the standby. That is about 3.35 ms of delay, or some 214 ms for all 64
  // words.
  sedn_setup_eeprom(hw);
  sedn_shift_out_bits(hw, kReadOpcode, kReadOpcodeBits);
  sedn_shift_out_bits(hw, offset, kAddressBits);
  const UINT16 data = ShiftInBits(hw);
  sedn_standby_eeprom(hw);
  return data;
}

// A write cycle that never ends (or a card that has left the bus) is a
// time-out; a word that does not read back as written (a protected part, a
// write that did not land) a write failure. The sequence ends the same way
// in every case, so that the part is left with writes disabled.
HWX_STATUS sedn_write_eeprom(sedn_hw* hw, UINT16 offset, UINT16 data) {
  sedn_setup_eeprom(hw);
  // The part ignores write commands until this one has been accepted; the standby after it ends
  // the command.
  SendEnableDisable(hw, kEnableWrites);
  sedn_standby_eeprom(hw);
  sedn_shift_out_bits(hw, kWriteOpcode, kWriteOpcodeBits);
  sedn_shift_out_bits(hw, offset, kAddressBits);
  sedn_shift_out_bits(hw, data, kDataBits);
  // Dropping the chip select starts the part's internal write cycle; once it is selected again,
  // its output line reads low while busy and high when finished.
  sedn_standby_eeprom(hw);
  const BOOLEAN done =
      sedn_poll_reg(hw, SEDN_EECD, SEDN_EECD_DO, SEDN_EECD_DO,
                    {kWritePolls, _HwxMicroseconds(kStepMicroseconds), HwxPollOrder::kReadThenWait});
  sedn_standby_eeprom(hw);
  SendEnableDisable(hw, kDisableWrites);
  UINT32 eecd = sedn_read_reg(hw, SEDN_EECD) & ~(SEDN_EECD_CS | SEDN_EECD_DI);
  WriteStep(hw, eecd);
  sedn_raise_clock(hw, &eecd);
  sedn_lower_clock(hw, &eecd);
  // Clearing the cached signature comes before both returns, since even a failed write may have
  // changed the device. The next getter then reloads the whole image.
  hw->eeprom[SEDN_EEPROM_SIGNATURE_WORD] = 0;
  if (!done) return HWX_STATUS_TIMEOUT;
  return sedn_read_eeprom(hw, offset) == data ? HWX_STATUS_SUCCESS
                                              : HWX_STATUS_EEPROM_WRITE_FAILURE;
}

// The subtraction wraps in 16 bits: if words 0-62 sum to 0xC000, the result is 0xFABA, and 0xC000
// + 0xFABA is 0xBABA again.
UINT16 sedn_calculate_eeprom_checksum(sedn_hw* hw) {
  return static_cast<UINT16>(SEDN_EEPROM_SUM - SumOfWords(hw, SEDN_EEPROM_CHECKSUM_WORD));
}

// Call this after the last data word is written: sedn_write_eeprom does not adjust the checksum
// itself, and until it matches, sedn_get_eeprom_data rejects the image.
HWX_STATUS sedn_update_eeprom_checksum(sedn_hw* hw) {
  return sedn_write_eeprom(hw, SEDN_EEPROM_CHECKSUM_WORD, sedn_calculate_eeprom_checksum(hw));
}

BOOLEAN sedn_validate_eeprom_checksum(sedn_hw* hw) {
  return SumOfWords(hw, SEDN_EEPROM_WORDS) == SEDN_EEPROM_SUM;
}

// ---------------------------------------------------------------------------
// The cache.

BOOLEAN sedn_get_eeprom_data(sedn_hw* hw) {
  sedn_trace_entry(__func__);
  HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: sedn_ee: Reading eeprom data\n", __func__);
  UINT16 sum = 0;
  for (UINT16 word = 0; word < SEDN_EEPROM_WORDS; ++word) {
    hw->eeprom[word] = sedn_read_eeprom(hw, word);
    sum = static_cast<UINT16>(sum + hw->eeprom[word]);
  }
  if (sum != SEDN_EEPROM_SUM) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: sedn_ee: Checksum invalid.\n", __func__);
    // The words just read may well carry a good signature, and sedn_check_and_get_eeprom_data
    // looks at nothing else, so it is wiped to keep a corrupt image from passing as cached.
    hw->eeprom[SEDN_EEPROM_SIGNATURE_WORD] = 0;
    return FALSE;
  }
  if (!HasSignature(hw->eeprom[SEDN_EEPROM_SIGNATURE_WORD])) {
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: sedn_ee: Signature invalid.\n", __func__);
    return FALSE;
  }
  return TRUE;
}

BOOLEAN sedn_check_and_get_eeprom_data(sedn_hw* hw) {
  // The signature word doubles as the cache's valid flag. While the device holds no valid image,
  // each call reads all 64 words again.
  if (HasSignature(hw->eeprom[SEDN_EEPROM_SIGNATURE_WORD])) return TRUE;
  return sedn_get_eeprom_data(hw);
}

// ---------------------------------------------------------------------------
// Getters.

UINT16 sedn_get_eeprom_word(sedn_hw* hw, UINT16 index) {
  // The range test comes first, so a bad index costs no device read. A result of 0 can also be a
  // stored 0.
  if (index >= SEDN_EEPROM_WORDS || !sedn_check_and_get_eeprom_data(hw)) return 0;
  return hw->eeprom[index];
}

BOOLEAN sedn_get_ee_mac_addr(sedn_hw* hw, UINT8* mac_addr) {
  sedn_ee_map_type map;
  if (!CachedImage(hw, &map)) return FALSE;
  for (UINT32 i = 0; i < SEDN_ETH_LENGTH_OF_ADDRESS; ++i) {
    mac_addr[i] = map.mac_addr[i];
    HwxMaskedDebugPrint(SEDN_DEBUG_DETAIL, "%s: mac(%d) = %.2X\n", __func__, static_cast<int>(i),
                        mac_addr[i]);
  }
  return TRUE;
}

// This and the field getters below may read the whole device on their first use. Their 0 does not
// tell a missing image from a stored 0; call sedn_check_and_get_eeprom_data where that matters.
UINT16 sedn_get_ee_compatibility(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::compatibility);
}
UINT32 sedn_get_ee_pba_number(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::pba_number);
}
UINT16 sedn_get_ee_init_ctrl_reg_1(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::init_ctrl_reg_1);
}
UINT16 sedn_get_ee_subsystem_id(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::subsystem_id);
}
UINT16 sedn_get_ee_subvendor_id(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::subvendor_id);
}
UINT16 sedn_get_ee_device_id(sedn_hw* hw) { return CachedField(hw, &sedn_ee_map_type::device_id); }
UINT16 sedn_get_ee_vendor_id(sedn_hw* hw) { return CachedField(hw, &sedn_ee_map_type::vendor_id); }
UINT16 sedn_get_ee_init_ctrl_reg_2(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::init_ctrl_reg_2);
}
UINT16 sedn_get_ee_swdpins_reg(sedn_hw* hw) {
  return CachedField(hw, &sedn_ee_map_type::swdpins_reg);
}
UINT8 sedn_get_ee_d3_power(sedn_hw* hw) { return CachedField(hw, &sedn_ee_map_type::d3_power); }
UINT8 sedn_get_ee_d0_power(sedn_hw* hw) { return CachedField(hw, &sedn_ee_map_type::d0_power); }
