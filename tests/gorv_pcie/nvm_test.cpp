// The family's NVM: its kind and size from EECD, the write policy's
// corrections in the caller's buffer, the EEWR path and its bounds, the
// checksum fix of the on-board flash, and the commit of the checksum to the
// flash with its two waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "../../sim/devices/taviflash.h"
#include "casenames.h"
#include "module0/gorv_T111.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "pcietest.h"

namespace gorv_pcie_nvm_test {

using namespace gorvpcietest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class GorvPcieNvmTest : public PcieTest {};

// An image whose words 0x00-0x3F sum to 0xBABA, with words 0x10 and 0x23
// and the flash's erase opcode (word 0x11's high byte) as given.
std::vector<uint16_t> Image(UINT16 word10, UINT16 word23, UINT16 word11 = 0x2000) {
  std::vector<uint16_t> nvm(0x40, 0);
  nvm[0x10] = word10;
  nvm[0x11] = word11;
  nvm[0x23] = word23;
  // Comes last because the checksum covers the words set above; a later change would leave an
  // image that fails validation.
  Checksummed(nvm);
  return nvm;
}

TEST_F(GorvPcieNvmTest, TheSizeFieldGivesTheWordsUpTo16384) {
  struct Case {
    UINT32 field;
    UINT16 words;
  };
  // 64 words shifted left by the field: 4 gives 1024 and 8 gives 16384. Field 10 would give 65536,
  // which no longer fits the 16-bit count, so larger fields stop at 16384.
  const Case cases[] = {{0, 64}, {4, 1024}, {8, 16384}, {10, 16384}, {15, 16384}};
  Start(SpiCard(kT112));
  ASSERT_EQ(setup_, GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Forces the size field as the driver reads it, so one card stands in for all sizes; the
    // parameters are then worked out anew.
    ForceReadBits(GORV_EECD, GORV_EECD_SIZE_EX_MASK, c.field << GORV_EECD_SIZE_EX_SHIFT);
    ASSERT_EQ(gorv_init_nvm_params_T111(&hw_), GORV_OK);
    EXPECT_EQ(hw_.nvm.word_size, c.words);
    EXPECT_EQ(hw_.nvm.type, gorv_nvm_eeprom_spi);
  }
}

struct GeometryCase {
  const char* name;
  hwxsim::TaviConfig config;
  gorv_nvm_override nvm_override;
  gorv_nvm_type type;
  UINT16 words;
  UINT16 page;
  UINT16 bits;
  // Compared by address, which shows the routine chosen for the type without calling it.
  GORV_STATUS (*acquire)(gorv_hw*);
};
// GoogleTest prints a parameter through this overload when a case fails; without it the structure
// would show as raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }
using GorvPcieGeometryTest = PcieCaseTest<GeometryCase>;

hwxsim::TaviConfig SmallSpiCard(UINT16 device) {
  hwxsim::TaviConfig config = SpiCard(device, 256);
  config.eeprom.addressBits = 8;
  return config;
}

TEST_P(GorvPcieGeometryTest, TheKindGeometryAndOperationsFollowTypeEecdAndOverride) {
  const GeometryCase& c = GetParam();
  Start(c.config);
  ASSERT_EQ(setup_, GORV_OK);
  hw_.nvm.override = c.nvm_override;
  ASSERT_EQ(gorv_init_nvm_params_T111(&hw_), GORV_OK);
  EXPECT_EQ(hw_.nvm.type, c.type);
  EXPECT_EQ(hw_.nvm.word_size, c.words);
  EXPECT_EQ(hw_.nvm.page_size, c.page);
  EXPECT_EQ(hw_.nvm.address_bits, c.bits);
  EXPECT_EQ(hw_.nvm.ops.acquire, c.acquire);
  EXPECT_EQ(hw_.nvm.ops.write, gorv_write_nvm_T111);
  EXPECT_EQ(Reg(GORV_EECD) & GORV_EECD_BIT20_T111, 0u);
  EXPECT_EQ(WritesTo(GORV_EECD).empty(), c.type != gorv_nvm_flash_hw)
      << "EECD is written back only for the flash";
}

// An override replaces the page size and address width but not the word count: the 1024-word card
// with the small override gets 8 and 8 and keeps its 1024 words. The T114 and T115 acquire through
// the hardware semaphore, where the T111 and T113 use gorv_acquire_nvm_T111.
INSTANTIATE_TEST_SUITE_P(
    Cards, GorvPcieGeometryTest,
    ::testing::Values(
        GeometryCase{"T111, 16-bit addresses", SpiCard(kT111, 1024), gorv_nvm_override_none,
                     gorv_nvm_eeprom_spi, 1024, 32, 16, gorv_acquire_nvm_T111},
        GeometryCase{"T111, 8-bit addresses", SmallSpiCard(kT111), gorv_nvm_override_none,
                     gorv_nvm_eeprom_spi, 256, 8, 8, gorv_acquire_nvm_T111},
        GeometryCase{"T111, small override", SpiCard(kT111, 1024), gorv_nvm_override_spi_small,
                     gorv_nvm_eeprom_spi, 1024, 8, 8, gorv_acquire_nvm_T111},
        GeometryCase{"T111, large override", SmallSpiCard(kT111), gorv_nvm_override_spi_large,
                     gorv_nvm_eeprom_spi, 256, 32, 16, gorv_acquire_nvm_T111},
        GeometryCase{"T113 on the flash", FlashCard(kT113), gorv_nvm_override_none,
                     gorv_nvm_flash_hw, 2048, 32, 16, gorv_acquire_nvm_T111},
        GeometryCase{"T114 on the flash", FlashCard(kT114), gorv_nvm_override_none,
                     gorv_nvm_flash_hw, 2048, 32, 16, gorv_get_hw_semaphore_T114},
        GeometryCase{"T115 on SPI", SpiCard(kT115, 4096), gorv_nvm_override_none,
                     gorv_nvm_eeprom_spi, 4096, 32, 16, gorv_get_hw_semaphore_T114}),
    casenames::ByName());

struct PolicyCase {
  const char* name;
  hwxsim::TaviConfig config;
  UINT16 offset;
  std::vector<UINT16> written;
  std::vector<UINT16> corrected;
};
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }
using GorvPciePolicyTest = PcieCaseTest<PolicyCase>;

TEST_P(GorvPciePolicyTest, TheWritePolicyCorrectsTheCallersBufferBeforeTheWordsAreWritten) {
  const PolicyCase& c = GetParam();
  Start(c.config);
  ASSERT_EQ(setup_, GORV_OK);
  // A copy, since the parameter is const and the driver corrects the words in place.
  std::vector<UINT16> buffer = c.written;
  const auto words = static_cast<UINT16>(buffer.size());
  ASSERT_EQ(gorv_write_nvm(&hw_, c.offset, words, buffer.data()), GORV_OK);
  EXPECT_EQ(buffer, c.corrected) << "the caller sees the corrected words";
  std::vector<UINT16> stored(words);
  EXPECT_EQ(gorv_read_nvm(&hw_, c.offset, words, stored.data()), GORV_OK);
  EXPECT_EQ(stored, c.corrected) << "and the NVM holds them";
  // The T111 and T112 write by another path, which leaves EEWR alone; the other types here use one
  // EEWR write for each word.
  const bool eewr = hw_.mac.type != gorv_T111 && hw_.mac.type != gorv_T112;
  EXPECT_EQ(WritesTo(GORV_EEWR).size(), eewr ? words : 0u);
}

// Word 0x19, the second, starts at zero because its correction sets bit 12, which would not show
// in 0xFFFF. The others start as ones because the corrections made among them clear bits.
const std::vector<UINT16> policyOnes = {0xFFFF, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF};
// Word 0x1B loses bits 6 to 9 on the T112 and T115 (0xFC3F) but only bit 6 on the T114 (0xFFBF).
// Word 0x4A loses bit 5 (0xFFDF) on the T114 with flash, and stays whole on the T114 with SPI and
// on the T111.
INSTANTIATE_TEST_SUITE_P(
    Cards, GorvPciePolicyTest,
    ::testing::Values(
        PolicyCase{"T112, words 0x18-0x1C",
                   SpiCard(kT112),
                   0x18,
                   policyOnes,
                   {0xFFFF, 0x1000, 0xFFFF, 0xFC3F, 0xFFFF}},
        PolicyCase{"T114 on SPI, words 0x18-0x1C",
                   SpiCard(kT114),
                   0x18,
                   policyOnes,
                   {0xFFFF, 0x1000, 0xFFFF, 0xFFBF, 0xFFFF}},
        PolicyCase{"T115 on SPI masks as the T112", SpiCard(kT115), 0x1B, {0xFFFF}, {0xFC3F}},
        PolicyCase{"T114 on the flash, word 0x4A",
                   FlashCard(kT114),
                   0x49,
                   {0xFFFF, 0xFFFF, 0xFFFF},
                   {0xFFFF, 0xFFDF, 0xFFFF}},
        PolicyCase{"T114 on SPI keeps word 0x4A", SpiCard(kT114), 0x4A, {0xFFFF}, {0xFFFF}},
        PolicyCase{"T111 keeps word 0x4A", SpiCard(kT111), 0x4A, {0xFFFF}, {0xFFFF}}),
    casenames::ByName());

TEST_F(GorvPcieNvmTest, ARefusedWriteLeavesTheCallersBufferAsItWas) {
  Start(SpiCard(kT112, 1024));
  ASSERT_EQ(setup_, GORV_OK);
  // Words 0x18 to one past the end: word 0x19 and 0x1B lie inside.
  std::vector<UINT16> buffer(1024 - 0x18 + 1, 0xFFFF);
  // 1024 - 0x18 + 1 is 1001 words, which from offset 24 reach one beyond word 1023. Clearing word
  // 0x19 gives its correction something to set, so a correction made ahead of the bounds check
  // would show in the buffer.
  buffer[1] = 0x0000;
  const std::vector<UINT16> passed = buffer;
  EXPECT_EQ(gorv_write_nvm(&hw_, 0x18, static_cast<UINT16>(buffer.size()), buffer.data()),
            GORV_ERR_NVM);
  EXPECT_EQ(buffer, passed);
  EXPECT_THAT(Written(), IsEmpty());
}

TEST_F(GorvPcieNvmTest, EewrKeepsToTheNvmAndStopsAtAWriteThatNeverEnds) {
  Start(FlashCard(kT113));
  ASSERT_EQ(setup_, GORV_OK);
  UINT16 word = 0x1234;
  EXPECT_EQ(gorv_write_nvm_eewr_T111(&hw_, 2047, 1, &word), GORV_OK);
  EXPECT_EQ(model().flash().ShadowWord(2047), 0x1234);
  // Data in the upper 16 bits, the address from bit 2 and the start bit at the bottom: 0x12341FFD
  // for the last of the 2048 words.
  EXPECT_THAT(WritesTo(GORV_EEWR), ElementsAre(0x1234u << 16 | 2047u << 2 | 1u));

  struct Bounds {
    UINT16 offset;
    UINT16 words;
  };
  // An offset just past the end, a count of zero, and a run that begins on the last word and
  // crosses the end. The variable word holds a single value, so the third must be refused before a
  // second one is read.
  for (const Bounds& b : {Bounds{2048, 1}, Bounds{0, 0}, Bounds{2047, 2}}) {
    SCOPED_TRACE(b.offset);
    ClearLog();
    MarkMessages();
    EXPECT_EQ(gorv_write_nvm_eewr_T111(&hw_, b.offset, b.words, &word), GORV_ERR_NVM);
    EXPECT_THAT(WritesTo(GORV_EEWR), IsEmpty());
    EXPECT_THAT(Detail(), HasSubstr("nvm parameter(s) out of bounds"));
  }

  // A write that never finishes ends the run: the word before it stays.
  std::vector<UINT16> words = {0xAAAA, 0xBBBB, 0xCCCC};
  model().flash().StickShadowWrites(true);
  ClearLog();
  EXPECT_EQ(gorv_write_nvm_eewr_T111(&hw_, 0x100, 3, words.data()), GORV_ERR_NVM);
  // One write for three words: the driver waits for each to finish and doesn't go on to 0xBBBB.
  EXPECT_EQ(WritesTo(GORV_EEWR).size(), 1u);
  EXPECT_NE(model().flash().ShadowWord(0x100), 0xAAAA);
}

TEST_F(GorvPcieNvmTest, AWriteOnAnotherTypeIsRefused) {
  Start(SpiCard(kT111));
  ASSERT_EQ(setup_, GORV_OK);
  // Changed after set-up, so the refusal must come from the write's own look at the type.
  hw_.mac.type = gorv_t130lan;
  UINT16 word = 0;
  EXPECT_EQ(gorv_write_nvm_T111(&hw_, 0x20, 1, &word), GORV_ERR_NVM);
  EXPECT_THAT(Written(), IsEmpty());
}


struct FixCase {
  const char* name;
  hwxsim::TaviConfig config;
  UINT16 word23;  // after validation
  bool committed;
};
void PrintTo(const FixCase& c, std::ostream* out) { *out << c.name; }
using GorvPcieFixTest = PcieCaseTest<FixCase>;

TEST_P(GorvPcieFixTest, TheChecksumFixRunsOnceOnTheFlashAndCompletesItsImage) {
  const FixCase& c = GetParam();
  Start(c.config);
  ASSERT_EQ(setup_, GORV_OK);
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK) << "the fixed image still sums";
  UINT16 word23 = 0;
  EXPECT_EQ(gorv_read_nvm(&hw_, 0x23, 1, &word23), GORV_OK);
  EXPECT_EQ(word23, c.word23);
  EXPECT_EQ(WritesTo(GORV_EECD).size() == 1, c.committed) << "one commit request";
  if (!c.committed) return;
  auto* flash = model().flash().serial();
  ASSERT_NE(flash, nullptr);
  // Byte 71 is the high byte of word 0x23, low bytes being stored first: 0x80 of 0x8001.
  EXPECT_EQ(flash->Byte(2 * 0x23 + 1), 0x80) << "the fixed word reached the flash";
  // Done once: the next validation writes nothing.
  ClearLog();
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
  EXPECT_THAT(WritesTo(GORV_EEWR), IsEmpty());
  EXPECT_THAT(WritesTo(GORV_EECD), IsEmpty());
}

// The fix sets bit 15 of word 0x23, 0x0001 to 0x8001, and brings the checksum into line. It is
// left out when that bit is set already, when word 0x10 has bit 4, and on an SPI EEPROM.
INSTANTIATE_TEST_SUITE_P(
    Cards, GorvPcieFixTest,
    ::testing::Values(
        FixCase{"flash, not yet fixed", FlashCard(kT113, Image(0, 0x0001)), 0x8001, true},
        FixCase{"flash, word 0x10 bit 4", FlashCard(kT113, Image(0x0010, 0x0001)), 0x0001, false},
        FixCase{"flash, already fixed", FlashCard(kT114, Image(0, 0x8001)), 0x8001, false},
        FixCase{"SPI EEPROM", SpiCard(kT113, 1024, Image(0, 0x0001)), 0x0001, false}),
    casenames::ByName());

TEST_F(GorvPcieNvmTest, TheCommitWaitsForTheFlashBeforeAndAfterItsRequest) {
  Start(FlashCard(kT114, Image(0, 0)));
  ASSERT_EQ(setup_, GORV_OK);
  // A commit that never finishes: the checksum word is written, the wait
  // after the request runs out.
  model().flash().NeverCommit(true);
  uint64_t start = Now();
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_ERR_NVM);
  EXPECT_GE(Now() - start, 2000 * kMillisecond);
  // The upper bound shows that one wait ran out and not two, which would take about 4000 ms: the
  // wait before the request found the flash idle.
  EXPECT_LT(Now() - start, 2100 * kMillisecond);
  EXPECT_EQ(WritesTo(GORV_EEWR).size(), 1u);
  EXPECT_THAT(WritesTo(GORV_EECD), ElementsAre(::testing::Truly([](uint32_t eecd) {
                return (eecd & GORV_EECD_FLUPD_T111) != 0;
              })));
  // Still busy: the next update writes word 0x3F and gives up before its
  // request.
  ClearLog();
  start = Now();
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_ERR_NVM);
  EXPECT_GE(Now() - start, 2000 * kMillisecond);
  EXPECT_EQ(WritesTo(GORV_EEWR).size(), 1u) << "word 0x3F already written";
  EXPECT_THAT(WritesTo(GORV_EECD), IsEmpty());
  // Let go, the waiting commit ends and the next update succeeds.
  model().flash().NeverCommit(false);
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
}

struct OpcodeCase {
  UINT16 word11;  // FLOP's opcode at power-up in its high byte
  std::vector<uint32_t> hicr;
};
using GorvPcieOpcodeTest = PcieCaseTest<OpcodeCase>;

TEST_P(GorvPcieOpcodeTest, TheFlashOpcodeThatNeedsTheFirmwareWritesHicrBeforeTheCommit) {
  const OpcodeCase& c = GetParam();
  Start(FlashCard(kT113, Image(0, 0, c.word11)));
  ASSERT_EQ(setup_, GORV_OK);
  // Checks the model's own start: the high byte of word 0x11, 0xDB or 0x20, has to be in FLOP
  // before the driver's choice can mean anything.
  ASSERT_EQ((Reg(GORV_FLOP) & GORV_FLOP_OPCODE_MASK) >> GORV_FLOP_OPCODE_SHIFT, c.word11 >> 8u);
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  // Order counts as well: the enable bit goes out first, in its own write, then the reset request.
  EXPECT_EQ(WritesTo(GORV_HICR), c.hicr);
  if (c.hicr.empty()) return;
  const std::vector<uint64_t> order = Written();
  // Each search finds the first write to its register, so the earliest HICR write is compared with
  // the earliest EECD write.
  const auto hicr = std::find(order.begin(), order.end(), GORV_HICR);
  const auto eecd = std::find(order.begin(), order.end(), GORV_EECD);
  EXPECT_LT(hicr, eecd) << "the firmware is told before the commit";
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, GorvPcieOpcodeTest,
    ::testing::Values(OpcodeCase{0xDB00, {GORV_HICR_FW_RESET_ENABLE, GORV_HICR_FW_RESET}},
                      OpcodeCase{0x2000, {}}),
    [](const auto& info) { return casenames::Hex("Word11_", info.param.word11); });

}  // namespace gorv_pcie_nvm_test
