// The single-port family (t126, t127): the shadow RAM's chunked access and
// its commit to flash, the OTP's word walk and map, the OTP version, the
// flash-less part's NVM, extended MDIO and the PLL workaround.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "../../sim/devices/taviflash.h"
#include "../../sim/devices/taviphy.h"
#include "../../sim/devices/tavisemaphores.h"
#include "casenames.h"
#include "hwxsim/machine.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t126.h"
#include "servertest.h"

namespace gorv_server_singleport_test {

using namespace gorvservertest;

// A t126 with a flash behind its shadow RAM.
hwxsim::TaviConfig FlashCard() { return {.device = kT126, .flash = hwxsim::TaviFlashPart{}}; }

// An OTP of the dwords given from dword 0 (the rest 0).
std::vector<uint8_t> Otp(const std::vector<uint32_t>& dwords) {
  std::vector<uint8_t> bytes;
  // Lowest byte first, the order in which the dwords are read back: 0x12345678 becomes 78 56 34
  // 12.
  for (const uint32_t dword : dwords)
    for (unsigned byte = 0; byte < 4; ++byte) bytes.push_back(static_cast<uint8_t>(dword >> 8 * byte));
  return bytes;
}
// A word record: the NVM word's address and data.
constexpr uint32_t WordRecord(uint32_t address, uint16_t data) {
  // The low bits hold record type 1, the address starts at bit 9 and the data fills the upper
  // half: address 4 with 0x4444 gives 0x44440801. The address must stay within 0x7F or it would
  // run into the data.
  return uint32_t{data} << 16 | address << 9 | 1;
}

class GorvSinglePortTest : public GorvServerTest {
 protected:
  // Each hold of the NVM claim (SW_FW_SYNC bit 0 set, then cleared) with
  // the first and last word the port asked of the register in between.
  std::vector<std::pair<uint32_t, uint32_t>> Holds(uint64_t reg) {
    std::vector<std::pair<uint32_t, uint32_t>> holds;
    bool held = false;
    // Walks the writes in log order, so an access counts towards the claim that was open when it
    // was made. Accesses outside a claim are dropped and would show up as a range that is too
    // short.
    for (const Write& write : Writes()) {
      if (write.offset == GORV_SW_FW_SYNC) {
        held = (write.value & GORV_SWFW_EEP_SM) != 0;
        // Starts with the smallest above the largest, so the first word sets both ends. A claim
        // without an access keeps this pair and matches no expected range.
        if (held) holds.push_back({UINT32_MAX, 0});
      } else if (write.offset == reg && held) {
        // The word address starts at bit 2 of both registers and is 14 bits wide: word 100 appears
        // as 0x190, next to the command bits that the mask removes.
        const uint32_t word = write.value >> 2 & 0x3FFF;
        holds.back().first = std::min(holds.back().first, word);
        holds.back().second = std::max(holds.back().second, word);
      }
    }
    return holds;
  }
};

TEST_F(GorvSinglePortTest, TheFlashPartTakesTheShadowRamOperations) {
  Start(FlashCard());
  EXPECT_EQ(hw_.nvm.type, gorv_nvm_flash_hw);
  EXPECT_EQ(hw_.nvm.word_size, 2048);
  EXPECT_EQ(hw_.nvm.ops.read, gorv_read_nvm_srrd_t126);
  EXPECT_EQ(hw_.nvm.ops.write, gorv_write_nvm_srwr_t126);
  EXPECT_EQ(hw_.nvm.ops.update, gorv_update_nvm_checksum_t126);
  EXPECT_EQ(hw_.nvm.ops.acquire, gorv_acquire_nvm_t126);
}

TEST_F(GorvSinglePortTest, ReadsAndWritesTakeTheClaimFor512WordsAtATime) {
  Start(FlashCard());
  std::vector<UINT16> words(1000);
  // Each word has its own value, so a word stored or read at the wrong place shows in the
  // comparison.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<UINT16>(0x4000 + i);
  // 1000 words from 100 split into 512, words 100 to 611, and the remaining 488, words 612 to
  // 1099.
  const std::vector<std::pair<uint32_t, uint32_t>> holds = {{100, 611}, {612, 1099}};
  ASSERT_EQ(gorv_write_nvm(&hw_, 100, 1000, words.data()), GORV_OK);
  EXPECT_EQ(Holds(GORV_SRWR), holds);
  EXPECT_EQ(model().flash().ShadowWord(1099), 0x4000 + 999);
  // Otherwise the claims taken by the write would be counted with those of the read.
  ClearLog();
  std::vector<UINT16> back(1000);
  ASSERT_EQ(gorv_read_nvm(&hw_, 100, 1000, back.data()), GORV_OK);
  EXPECT_EQ(Holds(GORV_EERD), holds);
  EXPECT_EQ(back, words);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  EXPECT_EQ(gorv_read_nvm(&hw_, 100, 0, back.data()), GORV_OK) << "no words, no holds";

  // The firmware keeps the NVM: the semaphore's failure answers 13.
  model().semaphores().Hold(hwxsim::TaviSemaphores::Which::kSwFwSync, 1u << 16,
                            hwxsim::SemaphoreRegister::kForever, machine_.clock());
  // Bit 16, held for good, blocks the port's claim on bit 0. Read and write must both report that
  // instead of going on without the claim.
  EXPECT_EQ(gorv_read_nvm(&hw_, 0, 1, back.data()), GORV_NVM_SEMAPHORE_FAILED);
  EXPECT_EQ(gorv_write_nvm(&hw_, 0, 1, words.data()), GORV_NVM_SEMAPHORE_FAILED);
}

TEST_F(GorvSinglePortTest, AShadowWriteThatNeverFinishesFailsTheWrite) {
  Start(FlashCard());
  model().flash().StickShadowWrites(true);
  UINT16 word = 0x1234;
  // Called directly, this write bypasses the claim; the next one goes through the installed
  // operation, which takes it. Both must pass on the failure, and the second must release what it
  // took.
  EXPECT_EQ(gorv_write_nvm_srwr(&hw_, 5, 1, &word), GORV_ERR_NVM);
  EXPECT_EQ(gorv_write_nvm(&hw_, 5, 1, &word), GORV_ERR_NVM);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u) << "the claim given back";
  // Word 2047 is the last of 2048, so two words from there run one past the end.
  EXPECT_EQ(gorv_write_nvm_srwr(&hw_, 2047, 2, &word), GORV_ERR_NVM) << "out of bounds";
}

TEST_F(GorvSinglePortTest, TheChecksumUpdateCommitsAndSurvivesAPowerCycle) {
  Start(FlashCard());
  // A valid bank's signature (word 0x12 bits 15:14 at 01) and some words.
  std::array<UINT16, 0x13> words{};
  words[0] = 0x1111;
  words[5] = 0x2222;
  words[0x12] = 0x4000;
  ASSERT_EQ(gorv_write_nvm(&hw_, 0, static_cast<UINT16>(words.size()), words.data()), GORV_OK);
  // Zeroes words 0x13 to 0x3E, so that only the three values set above count in the sum. Word 0x3F
  // is left to the checksum update.
  for (UINT16 word = 0x13; word < 0x3F; ++word) {
    UINT16 blank = 0;
    ASSERT_EQ(gorv_write_nvm(&hw_, word, 1, &blank), GORV_OK);
  }
  ASSERT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  EXPECT_NE(Detail().find("Flash update complete"), std::string::npos);
  // Works out to 0x4787.
  const UINT16 checksum = static_cast<UINT16>(0xBABA - 0x1111 - 0x2222 - 0x4000);
  // The write alone already changed the shadow RAM, so only a reload after power loss proves that
  // the words reached the flash.
  card().SetPowered(false);
  card().SetPowered(true);
  EXPECT_EQ(model().flash().ShadowWord(0x3F), checksum);
  EXPECT_EQ(model().flash().ShadowWord(5), 0x2222);
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(hw_.nvm.ops.read, gorv_read_nvm_srrd_t126) << "the read slot put back";
}

TEST_F(GorvSinglePortTest, ACommitThatNeverEndsTimesOut) {
  Start(FlashCard());
  model().flash().NeverCommit(true);
  EXPECT_EQ(gorv_update_flash_t126(&hw_), GORV_ERR_NVM);
  EXPECT_NE(Detail().find("gorv_update_flash_t126: Flash update time out\n"), std::string::npos);
  // Without a new mark the search below would find the message of the first time-out.
  MarkMessages();
  // The first commit is still pending here, and the checksum update must report that as its own
  // failure.
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_ERR_NVM) << "still committing";
  EXPECT_NE(Detail().find("Flash update time out"), std::string::npos);
}

TEST_F(GorvSinglePortTest, AFlashlessPartsChecksumsAnswer0AndItsWritesAreRefused) {
  Start({.device = kT127});
  EXPECT_EQ(hw_.nvm.type, gorv_nvm_invm);
  UINT16 word = 0;
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(gorv_write_nvm(&hw_, 4, 1, &word), GORV_ERR_NVM_NOT_SUPPORTED);
  // The answers above must come without touching the card: neither a register write nor a register
  // read is in the log since Start cleared it.
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(machine_.log().Select("mmio-read").empty());
}

struct OtpCase {
  const char* name;
  std::vector<uint32_t> dwords;
  UINT8 address;
  GORV_STATUS status;
  UINT16 data;
};
// The walk starts at dword 0 and steps by record type. Type 0 ends it, so the matching record
// behind it is not found. Type 4 takes nine dwords and type 2 takes two; the 0x1111 records lie
// inside those spans and would be returned if the walk stepped too short. Types 3 and 5 take one
// dword each, so the record at dword 2 is reached.
const OtpCase otpCases[] = {
    {"an empty OTP", {0, WordRecord(4, 0x1111)}, 4, GORV_ERR_OTP_WORD_MISSING, 0},
    {"a word record", {WordRecord(3, 0x3333), WordRecord(4, 0x4444)}, 4, GORV_OK, 0x4444},
    {"a type-4 record resumes at dword 9",
     {4, WordRecord(4, 0x1111), 0, 0, 0, 0, 0, 0, 0, WordRecord(4, 0x9999)}, 4, GORV_OK, 0x9999},
    {"a type-2 record skips one dword", {2, WordRecord(4, 0x1111), WordRecord(4, 0x2222)}, 4,
     GORV_OK, 0x2222},
    {"other types take one dword", {3, 5, WordRecord(0x7F, 0x7777)}, 0x7F, GORV_OK, 0x7777},
};

class GorvOtpWordTest : public GorvSinglePortTest, public testing::WithParamInterface<OtpCase> {};

TEST_P(GorvOtpWordTest, TheWalkFindsWordRecords) {
  const OtpCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Start({.device = kT127, .otp = Otp(c.dwords)});
  // Starts at 0, the value the table expects for a word that is not found.
  UINT16 data = 0;
  EXPECT_EQ(gorv_read_invm_word_t126(&hw_, c.address, &data), c.status);
  EXPECT_EQ(data, c.data);
}

INSTANTIATE_TEST_SUITE_P(Records, GorvOtpWordTest, testing::ValuesIn(otpCases),
                         casenames::ByName());

TEST_F(GorvSinglePortTest, AnEmptyOtpAnswersTheDefaultsAndTheIdentity) {
  // The zero in dword 0 ends the walk, so the record for word 0 behind it stays out of reach. The
  // reads below therefore fall back on defaults, and the address read at the end fails.
  Start({.device = kT127, .otp = Otp({0, WordRecord(0, 0x1111)})});
  struct Case {
    UINT16 offset;
    UINT16 data;
  };
  // Words 0x0B to 0x0E are answered from the identity in the record, and 0x04, 0x0F, 0x13, 0x1C
  // and 0x1F from fixed defaults. Word 0x20 is not mapped: it reads as 0xFFFF with a message, but
  // still with GORV_OK.
  const Case cases[] = {{0x04, 0xFFFF},
                        {0x0F, 0x7243},
                        {0x13, 0x00C1},
                        {0x1C, 0x0184},
                        {0x1F, 0x200C},
                        {0x0B, hw_.subsystem_device_id},
                        {0x0C, hw_.subsystem_vendor_id},
                        {0x0D, kT127},
                        {0x0E, hw_.vendor_id},
                        {0x20, 0xFFFF}};
  for (const Case& c : cases) {
    // A value that no case expects, so an answer that leaves the word unwritten is caught.
    UINT16 data = 0x5555;
    EXPECT_EQ(gorv_read_nvm(&hw_, c.offset, 1, &data), GORV_OK) << c.offset;
    EXPECT_EQ(data, c.data) << c.offset;
  }
  EXPECT_NE(Detail().find("NVM word 0x20 is not mapped."), std::string::npos);
  UINT16 mac[3] = {};
  // The station address has no default to fall back on, so its absence is an error, unlike the
  // words above.
  EXPECT_EQ(gorv_read_nvm(&hw_, 0, 3, mac), GORV_ERR_OTP_WORD_MISSING);
  EXPECT_NE(Detail().find("MAC Addr not found in iNVM"), std::string::npos);
}

TEST_F(GorvSinglePortTest, TheStationAddressFillsNoMoreWordsThanAskedFor) {
  Start({.device = kT127,
         .otp = Otp({WordRecord(0, 0x1F02), WordRecord(1, 0x003A), WordRecord(2, 0x2000)})});
  struct Case {
    UINT16 words;
    std::array<UINT16, 4> data;
  };
  // The address is three words long. Asking for one must not write the other two, and asking for
  // four must leave the fourth alone and still succeed.
  const Case cases[] = {{3, {0x1F02, 0x003A, 0x2000, 0xEEEE}},
                        {1, {0x1F02, 0xEEEE, 0xEEEE, 0xEEEE}},
                        {4, {0x1F02, 0x003A, 0x2000, 0xEEEE}}};
  for (const Case& c : cases) {
    std::array<UINT16, 4> data;
    // 0xEEEE marks the entries that the call must not touch.
    data.fill(0xEEEE);
    EXPECT_EQ(gorv_read_invm_t126(&hw_, 0, c.words, data.data()), GORV_OK) << c.words;
    EXPECT_EQ(data, c.data) << c.words;
  }
}

struct VersionCase {
  const char* name;
  std::vector<uint32_t> tail;  // dwords from 63 down; the walk starts at dword 61
  GORV_STATUS status;
  UINT8 major;
  UINT8 minor;
  UINT8 image;
};
// Fields: version bits 12:3 (low) and 22:13 (high), image type 28:23.
constexpr uint32_t Low(uint32_t v) { return v << 3; }
// Both version fields hold the major number in the upper four bits and the minor in the lower
// four, so 0x17 reads as 1.7.
constexpr uint32_t High(uint32_t v) { return v << 13; }
constexpr uint32_t Image(uint32_t t) { return t << 23; }
// The first two entries of each tail are dwords 63 and 62, the third is dword 61 and the fourth
// dword 60. With only the low field filled, 0x25 gives 2.5. With both filled, the high one counts:
// 0x17 gives 1.7 before an empty dword 60, and 0x34 gives 3.4 before a typed one.
const VersionCase versionCases[] = {
    {"an empty last record", {0, 0, 0}, GORV_OK, 0, 0, 0},
    {"the last record's low field", {0, 0, Low(0x25) | Image(3)}, GORV_OK, 2, 5, 3},
    {"the next record's high field", {0, 0, Low(0x25) | High(0x17), 0}, GORV_OK, 1, 7, 0},
    {"a typed record gives the next's fields", {0, 0, Low(0x11) | High(0x34) | Image(6), 1},
     GORV_OK, 3, 4, 6},
};

class GorvOtpVersionTest : public GorvSinglePortTest,
                           public testing::WithParamInterface<VersionCase> {};

TEST_P(GorvOtpVersionTest, VersionAndImageTypeComeFromTheEnd) {
  const VersionCase& c = GetParam();
  SCOPED_TRACE(c.name);
  std::vector<uint32_t> dwords(64, 0);
  // The tail is written from the end backwards: entry 0 goes to dword 63 and entry 2 to dword 61.
  for (size_t i = 0; i < c.tail.size(); ++i) dwords[63 - i] = c.tail[i];
  Start({.device = kT127, .otp = Otp(dwords)});
  gorv_fw_version version{};
  EXPECT_EQ(gorv_read_invm_version(&hw_, &version), c.status);
  EXPECT_EQ(version.invm_major, c.major);
  EXPECT_EQ(version.invm_minor, c.minor);
  EXPECT_EQ(version.invm_img_type, c.image);
}

INSTANTIATE_TEST_SUITE_P(Records, GorvOtpVersionTest, testing::ValuesIn(versionCases),
                         casenames::ByName());

TEST_F(GorvSinglePortTest, AnOtpWithoutVersionOrImageTypeAnswersMissing) {
  // All 64 dwords have both version fields filled and type bits of 0, so the search meets neither
  // an empty nor a typed record that would mark where the current version lies.
  Start({.device = kT127, .otp = Otp(std::vector<uint32_t>(64, Low(0x25) | High(0x17) | Image(5)))});
  gorv_fw_version version{};
  EXPECT_EQ(gorv_read_invm_version(&hw_, &version), GORV_ERR_OTP_WORD_MISSING);
}

// Extended MDIO through the port's MDIC: the five steps in order.
TEST_F(GorvSinglePortTest, ExtendedMdioSelectsTheDeviceRegisterThenMovesTheData) {
  Start({.device = kT127});
  hw_.phy.addr = 1;
  // Routes the PHY accesses through MDIC, so that each step of the extended access leaves one
  // command in the log.
  hw_.phy.ops.read_reg = gorv_read_phy_reg_mdic;
  hw_.phy.ops.write_reg = gorv_write_phy_reg_mdic;
  struct Case {
    bool read;
    std::vector<uint32_t> mdic;  // the MDIC commands' op, register and data bits
  };
  constexpr uint32_t W = GORV_MDIC_OP_WRITE;
  constexpr uint32_t R = GORV_MDIC_OP_READ;
  // Register 13 selects device 7, register 14 takes the register number 0x3C, then 0x4007 in
  // register 13 switches device 7 to data, so that the next access to register 14 moves the value.
  // The last write sets register 13 back to 0. Read and write differ only in the fourth step.
  const Case cases[] = {
      {false, {W | 13u << 16 | 7, W | 14u << 16 | 0x3C, W | 13u << 16 | 0x4007,
               W | 14u << 16 | 0xABCD, W | 13u << 16}},
      {true, {W | 13u << 16 | 7, W | 14u << 16 | 0x3C, W | 13u << 16 | 0x4007, R | 14u << 16,
              W | 13u << 16}},
  };
  for (const Case& c : cases) {
    ClearLog();
    UINT16 data = 0xABCD;
    EXPECT_EQ(c.read ? gorv_read_xmdio_reg(&hw_, 0x3C, 7, &data)
                     : gorv_write_xmdio_reg(&hw_, 0x3C, 7, data),
              GORV_OK);
    // The PHY address is masked out, and for a read the data bits as well, since only a write
    // command carries data.
    std::vector<uint32_t> commands;
    for (const Write& write : WritesTo(GORV_MDIC))
      commands.push_back(write.value & (W | R | 0x1Fu << 16 | (write.value & W ? 0xFFFFu : 0)));
    EXPECT_EQ(commands, c.mdic) << (c.read ? "read" : "write");
  }
}

struct PllCase {
  const char* name;
  unsigned cycles;  // D3 cycles until the PLL is configured
  std::vector<uint32_t> otp;
  GORV_STATUS status;
  size_t rounds;
  uint16_t value;
};
// The PLL counts as configured after the given number of D3 cycles. Six is more than the five
// rounds allowed, so that case ends in GORV_ERR_PHY. The value is 0x202F unless the OTP has a
// record for word 0x0A.
const PllCase pllCases[] = {
    {"configured already", 0, {}, GORV_OK, 0, 0},
    {"after one cycle", 1, {}, GORV_OK, 1, 0x202F},
    {"after three cycles, the OTP's value", 3, {WordRecord(0x0A, 0x1234)}, GORV_OK, 3, 0x1234},
    {"never within five", 6, {}, GORV_ERR_PHY, 5, 0x202F},
};

class GorvPllTest : public GorvSinglePortTest, public testing::WithParamInterface<PllCase> {};

TEST_P(GorvPllTest, ThePllIsConfiguredWithinFiveRoundsAndMdicnfgIsRestored) {
  const PllCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Start({.device = kT127, .otp = Otp(c.otp)}, 0, gorvtest::kWithDriver);
  hw_.phy.addr = 1;
  if (c.cycles != 0) model().phys().SetPllUnconfigured(0, c.cycles);
  // Starts with the external bus on and other bits set, so that both the temporary change and the
  // restored value can be told apart from a register left at 0.
  CardWrite(GORV_MDICNFG, GORV_MDICNFG_EXT_MDIO | 0x5);
  CardWrite(GORV_WUC, 0x0000001F);
  ClearLog();
  EXPECT_EQ(gorv_pll_workaround_t126(&hw_), c.status);
  const std::vector<Write> pll = WritesTo(GORV_PLL_WA_REG);
  // Two writes per round. This has to be an ASSERT because the loop indexes the vector by the
  // expected number of rounds.
  ASSERT_EQ(pll.size(), 2 * c.rounds);
  for (size_t round = 0; round < c.rounds; ++round) {
    // Each round writes the value with 0x10 set, then the plain value, both in the upper half:
    // 0x203F00A0, then 0x202F00A0. In the OTP's 0x1234 that bit is already set, so its two writes
    // are equal.
    EXPECT_EQ(pll[2 * round].value, uint32_t{static_cast<uint16_t>(c.value | 0x10)} << 16 | 0xA0);
    EXPECT_EQ(pll[2 * round + 1].value, uint32_t{c.value} << 16 | 0xA0);
  }
  // This also runs for the case with no rounds, so MDICNFG has to be written even when the PLL is
  // configured already.
  EXPECT_EQ(WritesTo(GORV_MDICNFG).front().value, 0x5u) << "the external bus off meanwhile";
  EXPECT_EQ(Reg(GORV_MDICNFG), GORV_MDICNFG_EXT_MDIO | 0x5) << "restored";
  EXPECT_EQ(Reg(GORV_WUC), 0x1Fu);
}

INSTANTIATE_TEST_SUITE_P(Rounds, GorvPllTest, testing::ValuesIn(pllCases), casenames::ByName());

TEST_F(GorvSinglePortTest, InitialisationRunsTheWorkaroundOnlyWithoutFlash) {
  Start({.device = kT127}, 0, gorvtest::kWithDriver);
  hw_.phy.addr = 1;
  // Six cycles outlast the five rounds, which makes the workaround fail and its failure visible in
  // the result of gorv_init_hw.
  model().phys().SetPllUnconfigured(0, 6);
  EXPECT_EQ(gorv_init_hw(&hw_), GORV_ERR_PHY);
  // Initialisation installs this operation only after the workaround, as the flash part's test
  // below shows, so finding another one here proves the early stop.
  EXPECT_NE(hw_.phy.ops.get_cfg_done, gorv_get_cfg_done_t126) << "stopped before the rest";
}

TEST_F(GorvSinglePortTest, AFlashPartInitialisesWithoutTheWorkaround) {
  Start(FlashCard());
  EXPECT_EQ(gorv_init_hw(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.ops.get_cfg_done, gorv_get_cfg_done_t126);
  EXPECT_TRUE(WritesTo(GORV_PLL_WA_REG).empty());
  EXPECT_EQ(gorv_get_cfg_done_t126(&hw_), GORV_OK);
}

}  // namespace gorv_server_singleport_test
