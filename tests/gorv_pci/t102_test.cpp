// The PCI family of the PHQ PHY (T102, T108 and their second revisions).
#include <gtest/gtest.h>

#include "casenames.h"
#include "gorvpcitest.h"
#include "module0/gorv_T102.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_phy.h"

namespace gorvpcitest {
namespace {

// The PHQ's registers by their page.register offset.
class GorvPhqTest : public GorvPciTest {
 protected:
  // An offset packs page and register: the low five bits are the register, the rest the page.
  // 0x1172 is register 0x12 of page 0x8B, and offsets below 32 are page 0.
  uint16_t Phq(UINT32 offset) {
    return PhyGet(static_cast<uint16_t>(offset & 0x1F), static_cast<uint16_t>(offset >> 5));
  }
  void SetPhq(UINT32 offset, uint16_t value) {
    PhySet(static_cast<uint16_t>(offset & 0x1F), value, static_cast<uint16_t>(offset >> 5));
  }
  // The four AGC channels read value each (as the register's bits 13:7).
  void SetAgc(std::array<uint16_t, 4> values) {
    // One register per channel. A value must fit seven bits: 127 becomes 0x3F80, which fills bits
    // 13:7 and leaves the other bits 0.
    const UINT32 registers[] = {0x1172, 0x1272, 0x1472, 0x1872};
    for (size_t i = 0; i < 4; ++i) SetPhq(registers[i], static_cast<uint16_t>(values[i] << 7));
  }
  // The values written to a PHQ register through MDIC (its page selected
  // in register 31 first).
  std::vector<uint16_t> PhqWrites(UINT32 offset) {
    // Replays the logged MDIC commands and remembers the last page select, since a data write
    // names just its five-bit register. The select carries the whole offset and not the page
    // number: a write to 0x1F33 shows as 0x1F33 to register 31, then the value to register 0x13.
    std::vector<uint16_t> values;
    UINT32 page = 0;
    for (const Write& w : WritesTo(GORV_MDIC)) {
      // A read is also started by a write to MDIC, so commands without the write opcode are
      // skipped.
      if ((w.value & GORV_MDIC_OP_WRITE) == 0) continue;
      const UINT32 reg = w.value >> GORV_MDIC_REG_SHIFT & 0x1F;
      if (reg == 31)
        page = w.value & 0xFFFF;
      else if (page == offset && (offset & 0x1F) == reg)
        values.push_back(static_cast<uint16_t>(w.value));
    }
    return values;
  }
};

// Idle errors the PHY reports in register 10's low byte at each read.
UINT16 idleErrorsPerRead = 0;
// Stands in for the record's read_reg. The real read runs first, so the high byte keeps the PHY's
// own status bits and just the count in the low byte is replaced. The count sits in a variable
// outside the fixture because a plain function pointer carries no state; a test sets it before it
// installs the hook.
GORV_STATUS ReadWithIdleErrors(gorv_hw* hw, UINT32 offset, UINT16* data) {
  const GORV_STATUS status = gorv_read_phy_reg_phq(hw, offset, data);
  if (offset == GORV_PHY_1000T_STATUS)
    *data = static_cast<UINT16>((*data & 0xFF00) | idleErrorsPerRead);
  return status;
}

// A PHY whose fuse registers cannot be read.
GORV_STATUS ReadWithoutFuses(gorv_hw* hw, UINT32 offset, UINT16* data) {
  // Just this offset fails. The fuse status at 0x20D1 and the other registers still go to the real
  // read, so the rest of the init script can work.
  if (offset == 0x20D0) return GORV_ERR_PHY;
  return gorv_read_phy_reg_phq(hw, offset, data);
}

// A row gives the four channel values and the range they lead to. The range reaches 10 m to each
// side of the estimate: 60 gives 50 to 70. Near zero the lower end is cut off: an estimate of 5
// gives 0 to 15, and the middle, 7.5, is truncated to 7.
struct CableRow {
  std::array<uint16_t, 4> agc;
  GORV_STATUS status;
  UINT16 length, min, max;  // the cable length is the middle of min and max
};
class T102CableTest : public GorvPhqTest, public ::testing::WithParamInterface<CableRow> {};
// The last two rows put one channel at an end of its seven-bit range, 0 or 127. That one channel
// fails the whole measurement, although the other three read a good 60.
INSTANTIATE_TEST_SUITE_P(
    Channels, T102CableTest,
    ::testing::Values(CableRow{{30, 31, 32, 33}, GORV_OK, 25, 15, 35},
                      CableRow{{60, 60, 60, 60}, GORV_OK, 60, 50, 70},
                      CableRow{{2, 2, 2, 2}, GORV_OK, 7, 0, 15},  // 5 m: no negative minimum
                      CableRow{{126, 126, 126, 126}, GORV_OK, 120, 110, 130},
                      CableRow{{60, 0, 60, 60}, GORV_ERR_PHY, 0, 0, 0},
                      CableRow{{60, 60, 60, 127}, GORV_ERR_PHY, 0, 0, 0}),
    [](const auto& info) {
      // Builds names such as Agc_30_31_32_33. googletest wants names that are unique within the
      // suite and made of letters, digits and underscores; the four values together tell the rows
      // apart.
      std::string name = "Agc";
      for (const uint16_t agc : info.param.agc) name += "_" + std::to_string(agc);
      return name;
    });

TEST_P(T102CableTest, CableLengthFromTheAgcChannels) {
  const CableRow& row = GetParam();
  ASSERT_EQ(Start(Card(kT102)), GORV_OK);
  SetAgc(row.agc);
  ASSERT_EQ(gorv_get_cable_length(&hw_), row.status);
  // The zeros in an error row are fillers and are not compared.
  if (row.status != GORV_OK) return;
  EXPECT_EQ(hw_.phy.cable_length, row.length);
  EXPECT_EQ(hw_.phy.min_cable_length, row.min);
  EXPECT_EQ(hw_.phy.max_cable_length, row.max);
}

// What the card is built with (kind, words, NVM word 0x12) and what the set-up must find (type,
// size in words).
struct NvmRow {
  hwxsim::TaviEepromKind kind;
  uint32_t words;  // the part's (0: the default)
  uint16_t word12;
  gorv_nvm_type type;
  UINT16 size;
};
class T102NvmTest : public GorvPhqTest, public ::testing::WithParamInterface<NvmRow> {};
// The SPI rows differ in bits 12:10 of word 0x12, which choose the size: 0 gives 64 words, 3
// (0x0C00) gives 1,024 and 7 (0x1C00) gives 16,384. Both Microwire rows carry 0x0C00 as well, yet
// their size follows the part, 256 or 64 words, and not the word.
INSTANTIATE_TEST_SUITE_P(
    Parts, T102NvmTest,
    ::testing::Values(
        NvmRow{hwxsim::TaviEepromKind::kSpi, 0, 0x0C00, gorv_nvm_eeprom_spi, 1024},
        NvmRow{hwxsim::TaviEepromKind::kSpi, 0, 0x0000, gorv_nvm_eeprom_spi, 64},
        NvmRow{hwxsim::TaviEepromKind::kSpi, 0, 0x1C00, gorv_nvm_eeprom_spi, 16384},
        NvmRow{hwxsim::TaviEepromKind::kMicrowire, 256, 0x0C00, gorv_nvm_eeprom_microwire, 256},
        NvmRow{hwxsim::TaviEepromKind::kMicrowire, 64, 0x0C00, gorv_nvm_eeprom_microwire, 64}),
    [](const auto& info) {
      // The name needs all three values: the SPI rows share kind and words, and the Microwire rows
      // share word 0x12.
      return std::string(info.param.kind == hwxsim::TaviEepromKind::kSpi ? "Spi" : "Microwire") +
             std::to_string(info.param.words) + "Words" +
             casenames::Hex("Word12_", info.param.word12);
    });

TEST_P(T102NvmTest, NvmKindAndSize) {
  const NvmRow& row = GetParam();
  hwxsim::TaviConfig config = Card(kT102);
  config.eeprom.kind = row.kind;
  config.eeprom.words = row.words;
  // The image must be 0x13 words long before index 0x12, its last, can be set.
  config.nvm.assign(0x13, 0xFFFF);
  config.nvm[0x12] = row.word12;
  ASSERT_EQ(Start(config), GORV_OK);
  EXPECT_EQ(hw_.nvm.type, row.type);
  EXPECT_EQ(hw_.nvm.word_size, row.size);
}

TEST_F(GorvPhqTest, MicrowireOverridesChooseTheSize) {
  hwxsim::TaviConfig config = Card(kT102);
  config.eeprom.kind = hwxsim::TaviEepromKind::kMicrowire;
  config.eeprom.words = 256;
  ASSERT_EQ(Start(config), GORV_OK);
  // Start builds a new record, so the override can be set only after it, and the NVM parameters
  // are then worked out a second time. The part has 256 words, but the override wins: 64 words,
  // which six address bits reach.
  hw_.nvm.override = gorv_nvm_override_microwire_small;
  ASSERT_EQ(gorv_init_nvm_params(&hw_), GORV_OK);
  EXPECT_EQ(hw_.nvm.word_size, 64);
  EXPECT_EQ(hw_.nvm.address_bits, 6);
}

// The two fuse registers as the PHY holds them, whether 0x20D0 can be read, and the values the
// init script must then write to 0x20DC; an empty list means no write.
struct FuseRow {
  uint16_t status;  // 0x20D1
  uint16_t fused;   // 0x20D0
  bool readable;
  std::vector<uint16_t> written;  // to 0x20DC
};
class T108FuseTest : public GorvPhqTest, public ::testing::WithParamInterface<FuseRow> {};
// In the first row the coarse part drops by 0x10 to 0x40 and the fine part by 0x80 to 0x380,
// together 0x03C0. In the second, coarse is 0x40 already and stays, while fine drops by 0x500 to
// 0x100; the top bits 0xA000 are carried over, which makes 0xA140. Bit 8 of the status (0x0100)
// stops the correction.
INSTANTIATE_TEST_SUITE_P(
    Fuses, T108FuseTest,
    ::testing::Values(FuseRow{0x0000, 0x0450, true, {0x03C0}},  // coarse 0x50 fine 0x400
                      FuseRow{0x0000, 0xA640, true, {0xA140}},  // coarse 0x40 fine 0x600
                      FuseRow{0x0000, 0x0430, true, {0x0430}},  // below: kept
                      FuseRow{0x0100, 0x0450, true, {}},        // programmed over
                      FuseRow{0x0000, 0x0450, false, {}}),
    [](const auto& info) {
      return casenames::Hex("Status", info.param.status) +
             casenames::Hex("Fused", info.param.fused) + (info.param.readable ? "" : "Unreadable");
    });

TEST_P(T108FuseTest, InitScriptFixesTheFuses) {
  const FuseRow& row = GetParam();
  ASSERT_EQ(Start(Card(kT108)), GORV_OK);
  // The hook goes in after Start, which fills the record's function table. SetPhq works on the
  // card's side, so the hook does not affect the values set below.
  if (!row.readable) hw_.phy.ops.read_reg = ReadWithoutFuses;
  SetPhq(0x20D1, row.status);
  SetPhq(0x20D0, row.fused);
  SetPhq(0x2F5B, 0x0007);
  // The script does nothing until its state is enabled, as InitScriptRunsOnlyWhenAsked shows.
  gorv_init_script_state_T102(&hw_, true);
  ClearLog();
  // Fuses that cannot be read are no error for the script: it leaves out the correction and still
  // answers OK.
  EXPECT_EQ(gorv_phy_init_script_T102(&hw_), GORV_OK);
  EXPECT_EQ(PhqWrites(0x20DC), row.written);
  // 0x20DE is written exactly as often as 0x20DC: once with a correction, and not at all without
  // one.
  EXPECT_EQ(PhqWrites(0x20DE).size(), row.written.size());
  EXPECT_EQ(Phq(0x1F71), 0xBD21);  // the revision-1 writes
  EXPECT_EQ(Phq(0x2F5B), 0x0007);  // power saving as it was
}

TEST_F(GorvPhqTest, InitScriptRunsOnlyWhenAsked) {
  ASSERT_EQ(Start(Card(kT102Rev2)), GORV_OK);
  ClearLog();
  EXPECT_EQ(gorv_phy_init_script_T102(&hw_), GORV_OK);
  // Reads also start with a write to MDIC, so an empty list means that the script did not touch
  // the PHY in either direction.
  EXPECT_TRUE(WritesTo(GORV_MDIC).empty());
  gorv_init_script_state_T102(&hw_, true);
  EXPECT_EQ(gorv_phy_init_script_T102(&hw_), GORV_OK);
  EXPECT_EQ(Phq(0x1F73), 0x0099);  // revision 2's one write
  // The fuse correction is not part of revision 2's script, even when the script is enabled.
  EXPECT_TRUE(PhqWrites(0x20DC).empty());
  // Revision 2 has no TTL workaround.
  gorv_set_ttl_workaround_state_T102(&hw_, true);
  EXPECT_FALSE(gorv_ttl_workaround_enabled_T102(&hw_));
}

// Follows the DSP state through a link's life on a cable of 50 to 70 m: enabled, then activated at
// link up, then enabled again at link loss.
TEST_F(GorvPhqTest, DspTuningOnALongCable) {
  ASSERT_EQ(Start(Card(kT102Rev2)), GORV_OK);
  // One simulated millisecond, in which the link comes up.
  Wait(1000000);
  SetAgc({60, 60, 60, 60});
  // Each of these registers sits just before its channel's AGC register. The seed has bits 15 and
  // 14 set, so that the change at link up shows.
  for (const UINT32 reg : {0x1171u, 0x1271u, 0x1471u, 0x1871u}) SetPhq(reg, 0xC123);
  SetPhq(0x2F5B, 0x0007);
  hw_.dev_spec._T102.dsp_config = gorv_dsp_config_enabled;
  hw_.dev_spec._T102.ffe_config = gorv_ffe_config_enabled;
  EXPECT_EQ(gorv_config_dsp_after_link_change_T102(&hw_, true), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T102.dsp_config, gorv_dsp_config_activated);
  // Bits 15:14 are cleared and the rest is kept: 0xC123 becomes 0x0123.
  for (const UINT32 reg : {0x1171u, 0x1271u, 0x1471u, 0x1871u}) EXPECT_EQ(Phq(reg), 0x0123);
  // Link lost: the DSP adapts again.
  EXPECT_EQ(gorv_config_dsp_after_link_change_T102(&hw_, false), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T102.dsp_config, gorv_dsp_config_enabled);
  // Link loss sets bit 15 alone, which gives 0x8123 and not the 0xC123 from before the link.
  for (const UINT32 reg : {0x1171u, 0x1271u, 0x1471u, 0x1871u}) EXPECT_EQ(Phq(reg), 0x8123);
  // Register 0x2F5B must hold its old value again after both link changes.
  EXPECT_EQ(Phq(0x2F5B), 0x0007);
  EXPECT_EQ(hw_.dev_spec._T102.ffe_config, gorv_ffe_config_enabled);
}

// The idle errors each read reports, the equaliser state expected after link up and the values
// written for it.
struct ShortCableRow {
  UINT16 idleErrors;
  gorv_ffe_config ffe;
  std::vector<uint16_t> written;  // to 0x1F35
};
class T102ShortCableTest : public GorvPhqTest,
                           public ::testing::WithParamInterface<ShortCableRow> {};
// With three idle errors per read the equaliser becomes active and 0x0069 is written; with none it
// stays as it was and 0x1F35 is left alone.
INSTANTIATE_TEST_SUITE_P(IdleErrors, T102ShortCableTest,
                         ::testing::Values(ShortCableRow{3, gorv_ffe_config_active, {0x0069}},
                                           ShortCableRow{0, gorv_ffe_config_enabled, {}}),
                         [](const auto& info) {
                           return std::to_string(info.param.idleErrors) + "IdleErrors";
                         });

TEST_P(T102ShortCableTest, DspTuningOnAShortCable) {
  const ShortCableRow& row = GetParam();
  ASSERT_EQ(Start(Card(kT102Rev2)), GORV_OK);
  Wait(1000000);
  SetAgc({30, 31, 32, 33});
  for (const UINT32 reg : {0x1171u, 0x1271u, 0x1471u, 0x1871u}) SetPhq(reg, 0xC123);
  // Set before the hook is installed. The variable outlives the test, so each row must give its
  // own count.
  idleErrorsPerRead = row.idleErrors;
  hw_.phy.ops.read_reg = ReadWithIdleErrors;
  hw_.dev_spec._T102.dsp_config = gorv_dsp_config_enabled;
  hw_.dev_spec._T102.ffe_config = gorv_ffe_config_enabled;
  ClearLog();
  EXPECT_EQ(gorv_config_dsp_after_link_change_T102(&hw_, true), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T102.dsp_config, gorv_dsp_config_enabled);  // a short cable
  // The channel register keeps its seed, since the tuning of the long cable must not run here.
  EXPECT_EQ(Phq(0x1171), 0xC123);
  EXPECT_EQ(hw_.dev_spec._T102.ffe_config, row.ffe);
  EXPECT_EQ(PhqWrites(0x1F35), row.written);
  // Link lost: an active equaliser goes back to its default.
  ClearLog();
  EXPECT_EQ(gorv_config_dsp_after_link_change_T102(&hw_, false), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T102.ffe_config, gorv_ffe_config_enabled);
  // The default 0x002A is written back only if link up had made the equaliser active; otherwise
  // link loss writes nothing to 0x1F35.
  EXPECT_EQ(PhqWrites(0x1F35),
            row.written.empty() ? std::vector<uint16_t>{} : std::vector<uint16_t>{0x002A});
}

TEST_F(GorvPhqTest, TtlCounterCyclesWhileTheLinkStaysDown) {
  hwxsim::TaviConfig config = Card(kT102);
  // Without a partner the link stays down through all the calls below.
  config.partner = {{.present = false}};
  ASSERT_EQ(Start(config), GORV_OK);
  gorv_set_ttl_workaround_state_T102(&hw_, true);
  ASSERT_TRUE(gorv_ttl_workaround_enabled_T102(&hw_));
  // No negotiating partner seen: nothing happens.
  SetPhq(6, 0x0000);
  EXPECT_EQ(gorv_phq_ttl_workaround_T108(&hw_), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T102.dsp_reset_counter, 0);
  SetPhq(6, 0x0010);
  std::vector<UINT16> counters;
  // Drops what the call without a partner logged, so the list below has exactly one write per
  // counted call.
  ClearLog();
  for (int call = 0; call < 12; ++call) {
    EXPECT_EQ(gorv_phq_ttl_workaround_T108(&hw_), GORV_OK);
    counters.push_back(hw_.dev_spec._T102.dsp_reset_counter);
  }
  // Twelve calls cover one whole cycle and the start of the next. The first call takes the counter
  // from 0 straight to 2; after 11 it returns to 0. The register gets 2 when the counter is even
  // and not 0, and 0 otherwise, so it toggles from call to call except around the wrap, where 11
  // and 0 both write 0.
  EXPECT_EQ(counters, (std::vector<UINT16>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 2}));
  EXPECT_EQ(PhqWrites(0x1F33), (std::vector<uint16_t>{2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 2}));
}

TEST_F(GorvPhqTest, TtlCounterClearsAtLinkUp) {
  ASSERT_EQ(Start(Card(kT102)), GORV_OK);
  Wait(1000000);
  gorv_set_ttl_workaround_state_T102(&hw_, true);
  // A count left from a link that was down; the first call with the link up must clear it and
  // write 0 once.
  hw_.dev_spec._T102.dsp_reset_counter = 5;
  ClearLog();
  EXPECT_EQ(gorv_phq_ttl_workaround_T108(&hw_), GORV_OK);
  EXPECT_EQ(hw_.dev_spec._T102.dsp_reset_counter, 0);
  EXPECT_EQ(PhqWrites(0x1F33), (std::vector<uint16_t>{0}));
}

TEST_F(GorvPhqTest, TxFifoHeadWrapsOnlyPastTheSize) {
  ASSERT_EQ(Start(Card(kT108)), GORV_OK);
  gorv_dev_spec_T102& dev = hw_.dev_spec._T102;
  dev.tx_fifo_size = 0x3000;
  struct Row {
    UINT32 head;
    UINT32 length;
    UINT32 after;
  };
  // A packet takes its length plus 16, rounded up to a multiple of 16. 993 takes 1,024 and fills
  // the FIFO exactly, so the head stays at 0x3000; 1,009 takes 1,040, and the head passes the size
  // by 16 and continues from there.
  const Row rows[] = {
      {0, 60, 80},                   // 60 + 16 rounded up to 16
      {0x3000 - 1024, 993, 0x3000},  // exactly to the size: no wrap
      {0x3000 - 1024, 1009, 16},     // past it
  };
  for (const Row& row : rows) {
    dev.tx_fifo_head = row.head;
    gorv_update_tx_fifo_head_T108(&hw_, row.length);
    EXPECT_EQ(dev.tx_fifo_head, row.after) << row.length;
  }
}

// One packet against one FIFO position, with the status expected and whether the FIFO pointers
// must be reset.
struct WrapRow {
  UINT16 length;
  UINT32 head;
  uint64_t busyTail;  // a tail register that differs from its head (0: idle)
  GORV_STATUS status;
  bool reset;
};
class T108WrapTest : public GorvPhqTest, public ::testing::WithParamInterface<WrapRow> {};
constexpr UINT32 kFifoSize = 0x3000;
// Leaves 32 bytes to the end. There a packet of 977 (1,008 in the FIFO) still passes, while 1,000
// (1,024, the next step of 16) needs the workaround.
constexpr UINT32 kNearEnd = kFifoSize - 32;
// The three busy rows differ in the one tail that is ahead of its head: each of them alone must
// hold off the reset.
INSTANTIATE_TEST_SUITE_P(
    Packets, T108WrapTest,
    ::testing::Values(WrapRow{977, kNearEnd, GORV_TDT, GORV_OK, false},  // 1,008: never wraps
                      WrapRow{1000, 0, GORV_TDT, GORV_OK, false},        // 1,024: room left
                      WrapRow{1000, kNearEnd, GORV_TDT, GORV_ERR_FIFO_BUSY, false},
                      WrapRow{1000, kNearEnd, GORV_TDFT, GORV_ERR_FIFO_BUSY, false},
                      WrapRow{1000, kNearEnd, GORV_TDFTS, GORV_ERR_FIFO_BUSY, false},
                      WrapRow{1000, kNearEnd, 0, GORV_OK, true}),
    [](const auto& info) {
      return "Length" + std::to_string(info.param.length) +
             casenames::Hex("Head", info.param.head) +
             casenames::Hex("BusyTail", info.param.busyTail);
    });

TEST_P(T108WrapTest, FifoWrapWorkaround) {
  const WrapRow& row = GetParam();
  ASSERT_EQ(Start(Card(kT108)), GORV_OK);
  gorv_dev_spec_T102& dev = hw_.dev_spec._T102;
  dev.tx_fifo_size = kFifoSize;
  dev.tx_fifo_start = 0x1400;
  dev.tx_fifo_head = row.head;
  CardWrite(GORV_TCTL, 0x0103F0FA);
  // The head registers are left alone, so 0x40 in a tail makes that pair unequal and the
  // transmitter looks busy.
  if (row.busyTail != 0) CardWrite(row.busyTail, 0x40);
  ClearLog();
  EXPECT_EQ(gorv_fifo_workaround_T108(&hw_, row.length), row.status);
  // Stays empty unless the row resets, so in the other rows not one register may be written. The
  // reset clears bit 1 of TCTL (0xFA to 0xF8) to stop the transmitter, moves the four pointers to
  // the FIFO's start and then enables it again; moving them while it runs would disturb a
  // transfer.
  std::vector<Write> expected;
  if (row.reset)
    expected = {{0, GORV_TCTL, 0x0103F0F8}, {0, GORV_TDFT, 0x1400},  {0, GORV_TDFH, 0x1400},
                {0, GORV_TDFTS, 0x1400},    {0, GORV_TDFHS, 0x1400}, {0, GORV_TCTL, 0x0103F0FA}};
  EXPECT_EQ(Writes(), expected);
  // The head counts from the FIFO's start, so after a reset it is 0 and not 0x1400. A busy answer
  // leaves it unchanged.
  EXPECT_EQ(dev.tx_fifo_head, row.reset ? 0 : row.head);
}

// The same position and length that make a T108 answer busy. On a T102 the check passes and the
// head does not move; a T108 would have taken it from 0x2FE0 past the end to 992.
TEST_F(GorvPhqTest, FifoWorkaroundBelongsToTheT108) {
  ASSERT_EQ(Start(Card(kT102)), GORV_OK);
  hw_.dev_spec._T102.tx_fifo_size = kFifoSize;
  hw_.dev_spec._T102.tx_fifo_head = kNearEnd;
  CardWrite(GORV_TDT, 0x40);
  EXPECT_EQ(gorv_fifo_workaround_T108(&hw_, 1000), GORV_OK);
  gorv_update_tx_fifo_head_T108(&hw_, 1000);
  EXPECT_EQ(hw_.dev_spec._T102.tx_fifo_head, kNearEnd);
}

TEST_F(GorvPhqTest, D3LowPowerLinkUpOfRevision2) {
  ASSERT_EQ(Start(Card(kT102Rev2)), GORV_OK);
  struct Row {
    bool active;
    UINT16 advertised;
    gorv_gearlok gearlok;
    uint16_t reg20, reg16;  // before
    uint16_t reg20After, reg16After;
  };
  // Bit 4 of register 20 is the low-power link-up and bit 7 of register 16 is what gearlok
  // controls. Switching on sets the first and clears the second, but with 0x0B advertised the call
  // succeeds and changes nothing. Switching off clears bit 4; bit 7 is then set for on, cleared
  // for off and kept for the default.
  const Row rows[] = {
      {true, 0x2F, gorv_gearlok_default, 0x0000, 0x0080, 0x0010, 0x0000},
      {true, 0x0B, gorv_gearlok_default, 0x0000, 0x0080, 0x0000, 0x0080},
      {false, 0x2F, gorv_gearlok_on, 0x0010, 0x0000, 0x0000, 0x0080},
      {false, 0x2F, gorv_gearlok_off, 0x0010, 0x0080, 0x0000, 0x0000},
      {false, 0x2F, gorv_gearlok_default, 0x0010, 0x0080, 0x0000, 0x0080},
  };
  for (const Row& row : rows) {
    SetPhq(20, row.reg20);
    SetPhq(16, row.reg16);
    hw_.phy.autoneg_advertised = row.advertised;
    hw_.phy.gearlok = row.gearlok;
    EXPECT_EQ(gorv_set_d3_lplu_state(&hw_, row.active), GORV_OK);
    EXPECT_EQ(Phq(20), row.reg20After) << row.active << " " << row.advertised;
    EXPECT_EQ(Phq(16), row.reg16After) << row.active << " " << row.gearlok;
  }
}

TEST_F(GorvPhqTest, DuplexAfterADownshiftIsThePartners) {
  hwxsim::TaviConfig config = Card(kT102);
  config.partner = {{.speeds = 0x0F}};  // 100 Mb/s full duplex at the most
  ASSERT_EQ(Start(config), GORV_OK);
  Wait(1000000);
  // The downshift is faked by its flag, as the link itself simply came up at 100 Mb/s.
  hw_.phy.speed_downgraded = true;
  // Bit 0 of register 6 says whether the partner can negotiate. If it is clear, the answer is half
  // duplex although the link runs at full; if it is set, the partner's abilities allow full
  // duplex.
  for (const auto& [expansion, duplex] : {std::pair<uint16_t, UINT16>{0x0000, GORV_HALF_DUPLEX},
                                          std::pair<uint16_t, UINT16>{0x0001, GORV_FULL_DUPLEX}}) {
    SetPhq(6, expansion);
    UINT16 speed = 0;
    UINT16 got = 0;
    ASSERT_EQ(gorv_get_speed_and_duplex(&hw_, &speed, &got), GORV_OK);
    EXPECT_EQ(speed, 100);
    EXPECT_EQ(got, duplex) << expansion;
  }
}

TEST_F(GorvPhqTest, LedSetUpSavesRegister20AndCleanUpRestoresIt) {
  ASSERT_EQ(Start(Card(kT102)), GORV_OK);
  SetPhq(20, 0x0A25);
  // Two different values, so that LEDCTL shows which of them was written last.
  hw_.mac.ledctl_mode1 = 0x0E0E0E0E;
  hw_.mac.ledctl_default = 0x07068302;
  ASSERT_EQ(gorv_setup_led(&hw_), GORV_OK);
  // Set-up clears bit 5 of register 20 (0x0A25 to 0x0A05); clean-up must bring back the saved
  // value and not just any with that bit set.
  EXPECT_EQ(Phq(20), 0x0A05);
  EXPECT_EQ(Reg(GORV_LEDCTL), 0x0E0E0E0Eu);
  ASSERT_EQ(gorv_cleanup_led(&hw_), GORV_OK);
  EXPECT_EQ(Phq(20), 0x0A25);
  EXPECT_EQ(Reg(GORV_LEDCTL), 0x07068302u);
}

}  // namespace
}  // namespace gorvpcitest
