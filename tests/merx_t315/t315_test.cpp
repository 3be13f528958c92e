// The T315 generation's shared code on the simulated T315 card: the shadow
// RAM through the firmware's commands, the checksum over its sections,
// commit, protected blocks, driver version, receive disable,
// malicious-driver detection, anti-spoofing, pruning, DMA coalescing and the
// copper boards' LEDs; FCoE filtering, refused on the T315.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_t314.h"
#include "module3/merx_t315.h"

namespace {

using namespace hwxsim::t312;

constexpr UINT16 kT315Copper = 0x7350;
// The simulation's clock counts nanoseconds, so a million of them make one millisecond.
constexpr UINT64 kMillisecond = 1000000;

// An NVM of 0x42 words: pointer words 0x02-0x0E absent (0xFFFF), the rest
// 0, with the patches on top.
std::vector<uint16_t> Nvm(const std::map<uint16_t, uint16_t>& patches = {}) {
  // 0x42 words is the whole header the checksum runs over, words 0x40 and 0x41 behind the checksum
  // word 0x3F included, and the least that merx_calc_checksum_T315 accepts as an image.
  std::vector<uint16_t> nvm(0x42, 0);
  for (uint16_t word = 0x02; word <= 0x0E; ++word) nvm[word] = 0xFFFF;
  // Patches come last so that one can replace an absent pointer. A patch beyond the header grows
  // the NVM and leaves zeros in the gap: {2, 0x50} with {0x50, 2} gives 0x51 words.
  for (const auto& [word, value] : patches) {
    if (word >= nvm.size()) nvm.resize(word + 1u, 0);
    nvm[word] = value;
  }
  return nvm;
}

// The 16-bit sum of words 0x00-0x41 without 0x3F.
uint16_t HeaderSum(const std::vector<uint16_t>& nvm) {
  // The sum wraps at 16 bits, as the checksum does. The NVM must hold at least 0x42 words, which
  // Nvm() ensures; words beyond the header are ignored, so the tests account for sections
  // separately.
  uint16_t sum = 0;
  for (size_t word = 0; word < 0x42; ++word)
    if (word != 0x3F) sum = static_cast<uint16_t>(sum + nvm[word]);
  return sum;
}

// Runs the shared code directly on the test's own copy of port 0's hardware record. A test calls
// Start before anything else, because the helpers reach into the card that Start builds.
class T315Test : public cardtest::CardTest {
 protected:
  hwxsim::T312Config Config(const std::vector<uint16_t>& nvm = Nvm()) {
    return cardtest::CopperCardWithFlash(kT315Copper, nvm);
  }
  // The card has to exist before its record can be copied, and set_lan_id then works on the copy.
  // Debug mask 0x40 lets the driver's messages through to the log, which the test of a section
  // near the RAM's end searches.
  void Start(const hwxsim::T312Config& config) {
    Build(config);
    hw_ = MerxRecord(0);
    hw_.mac.ops.set_lan_id(&hw_);
    HwxEnableDebugPrint(0x40);
  }
  hwxsim::T312Firmware& firmware() { return *model().firmware(); }
  // The requests of the commands of one code, in order.
  std::vector<std::vector<uint8_t>> Requests(uint8_t command) {
    // Byte 0 of a request is its command code. The requests are copied, so a result keeps its
    // contents when later commands are issued.
    std::vector<std::vector<uint8_t>> requests;
    for (const hwxsim::T312Firmware::Command& c : firmware().commands())
      if (c.request[0] == command) requests.push_back(c.request);
    return requests;
  }
  // Both bits have to be clear: one left set after a call means that the call returned without
  // giving back what it had acquired.
  bool NvmResourcesFree() { return (Peek(kSwFwSync) & 0x401) == 0; }

  merx_hw hw_{};
};

// Checks the function table as well as its effect: the pointers show which generation's routine
// was chosen, and the PHY register shows that the generic merx_led_on and merx_led_off reach it.
TEST_F(T315Test, TheSetUpKnowsEightThousandWordsAndThePhyLedsOfTheCopperBoards) {
  Start(Config());
  EXPECT_EQ(hw_.mac.type, merx_mac_T315);
  EXPECT_EQ(merx_init_eeprom_params(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.type, merx_flash);
  EXPECT_EQ(hw_.eeprom.word_size, 8192);
  EXPECT_EQ(hw_.eeprom.ops.read, merx_read_ee_hostif_T315);
  EXPECT_EQ(hw_.mac.ops.acquire_swfw_sync, merx_acquire_swfw_sync_T314);
  EXPECT_EQ(hw_.mac.ops.led_on, merx_led_on_t_T315em);
  EXPECT_EQ(hw_.mac.ops.setup_eee, nullptr);
  EXPECT_FALSE(hw_.mac.is_fpga);

  hwxsim::MdioPhy& phy = *model().phy(0);
  // LED 2 drives bit 8 of register 0xC432 in PHY device 30. Index 3 is one past the last LED and
  // is refused with a parameter error.
  EXPECT_EQ(merx_led_on(&hw_, 2), MERX_SUCCESS);
  EXPECT_EQ(phy.Get(30, 0xC432) & 0x100, 0x100);
  EXPECT_EQ(merx_led_off(&hw_, 2), MERX_SUCCESS);
  EXPECT_EQ(phy.Get(30, 0xC432) & 0x100, 0);
  EXPECT_EQ(merx_led_on(&hw_, 3), MERX_ERR_PARAM);
  EXPECT_EQ(merx_led_off(&hw_, 3), MERX_ERR_PARAM);
}

// Device 0x7353 is flagged as an FPGA, unlike the copper board above, and must not get the LED
// routine that writes to the PHY.
TEST_F(T315Test, OtherBoardsKeepTheRegisterLeds) {
  hwxsim::T312Config config = Config();
  config.device = 0x7353;
  Start(config);
  EXPECT_TRUE(hw_.mac.is_fpga);
  EXPECT_NE(hw_.mac.ops.led_on, merx_led_on_t_T315em);
}

TEST_F(T315Test, ABufferReadGoesOutInCommandsOfAtMost512Words) {
  std::vector<uint16_t> nvm(0x1700);
  // Word i holds 0x100 + i, so no word equals its own index and a read from a shifted address
  // shows up in the comparison.
  std::iota(nvm.begin(), nvm.end(), uint16_t{0x100});
  Start(Config(nvm));
  std::vector<UINT16> words(1000);
  // 1000 words split into 512 and 488. The first command's byte address is 0x1234 * 2 = 0x2468 and
  // its byte count 512 * 2 = 0x400, the values in the request checked below.
  EXPECT_EQ(merx_read_eeprom_buffer(&hw_, 0x1234, 1000, words.data()), MERX_SUCCESS);
  EXPECT_EQ(words, std::vector<UINT16>(nvm.begin() + 0x1234, nvm.begin() + 0x1234 + 1000));
  const auto requests = Requests(kShadowReadCommand);
  ASSERT_EQ(requests.size(), 2u);
  // Bytes 4-7 the byte address, 8-9 the byte count, both big-endian.
  EXPECT_EQ(std::vector<uint8_t>(requests[0].begin(), requests[0].begin() + 10),
            (std::vector<uint8_t>{0x31, 0x00, 0x06, 0xFF, 0x00, 0x00, 0x24, 0x68, 0x04, 0x00}));
  EXPECT_EQ(requests[1][8] << 8 | requests[1][9], 488 * 2);
  EXPECT_TRUE(NvmResourcesFree());

  // A single-word read takes a different entry point; 0x16FF is the last word this NVM was given.
  UINT16 word = 0;
  EXPECT_EQ(merx_read_eeprom(&hw_, 0x16FF, &word), MERX_SUCCESS);
  EXPECT_EQ(word, nvm[0x16FF]);
}

TEST_F(T315Test, AFailedChunkEndsABufferReadAndReleasesTheResources) {
  Start(Config());
  // The fill value 0xABCD marks words the read never stored. From word 7168 two commands of 512
  // words end exactly at 8192, which leaves 76 words for a third command that starts outside.
  std::vector<UINT16> words(1100, 0xABCD);
  // The third command would reach past the RAM's end.
  EXPECT_EQ(merx_read_eeprom_buffer(&hw_, 7168, 1100, words.data()),
            MERX_ERR_HOST_INTERFACE_COMMAND);
  // Three requests mean that the failing one was sent once and not repeated. Word 1023 comes from
  // the RAM's last word and reads as 0xFFFF, while word 1024 still has the fill value: earlier
  // chunks are kept, the failed one stores nothing.
  EXPECT_EQ(Requests(kShadowReadCommand).size(), 3u);
  EXPECT_EQ(words[1023], 0xFFFF);
  EXPECT_EQ(words[1024], 0xABCD);
  EXPECT_TRUE(NvmResourcesFree());
}

// Writes go out one word per command. Words 8190 and 8191 fit, 8192 does not, and the two that
// landed are not rolled back when the third fails.
TEST_F(T315Test, AFailedWordEndsABufferWriteAndReleasesTheResource) {
  Start(Config());
  std::vector<UINT16> words = {0x1111, 0x2222, 0x3333};
  EXPECT_EQ(merx_write_eeprom_buffer(&hw_, 8190, 3, words.data()), MERX_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(model().shadowRam()[8190], 0x1111);
  EXPECT_EQ(model().shadowRam()[8191], 0x2222);
  EXPECT_EQ(Requests(kShadowWriteCommand).size(), 3u);
  EXPECT_TRUE(NvmResourcesFree());
}

TEST_F(T315Test, WordsAndTheChecksumSurviveAnUpdateAndAPowerCycle) {
  Start(Config());
  std::vector<UINT16> words = {0x1234, 0x5678};
  // A buffer write does not touch the checksum word, so validation fails until the update has
  // recalculated it. The update also commits, which is the single commit command counted below.
  EXPECT_EQ(merx_write_eeprom_buffer(&hw_, 0x20, 2, words.data()), MERX_SUCCESS);
  EXPECT_EQ(merx_validate_eeprom_checksum(&hw_, nullptr), MERX_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(merx_update_eeprom_checksum(&hw_), MERX_SUCCESS);
  EXPECT_EQ(merx_validate_eeprom_checksum(&hw_, nullptr), MERX_SUCCESS);
  EXPECT_EQ(Requests(kShadowCommitCommand).size(), 1u);
  const std::vector<uint16_t> committed = model().shadowRam();

  // Power is switched off and on to drop what only the RAM held; equality afterwards shows that
  // the commit had put the words into the flash.
  card_->SetPowered(false);
  card_->SetPowered(true);
  EXPECT_EQ(model().shadowRam(), committed);
  EXPECT_EQ(committed[0x20], 0x1234);
  // With thirteen absent pointers, each adding 0xFFFF, and 0x1234 + 0x5678, the header sums to
  // 0x689F, so the stored checksum is 0xBABA - 0x689F = 0x521B.
  EXPECT_EQ(committed[0x3F],
            static_cast<uint16_t>(0xBABA - HeaderSum(Nvm({{0x20, 0x1234}, {0x21, 0x5678}}))));
}

TEST_F(T315Test, ACommitSlowerThanTheCommandsTimeOutFails) {
  Start(Config());
  // The delay has to exceed the time the driver waits for a commit command; a shorter one would
  // let the commit succeed and the test fail.
  model().SlowCommits(600 * kMillisecond);
  EXPECT_EQ(merx_update_flash_T315(&hw_), MERX_ERR_HOST_INTERFACE_COMMAND);
}

// One NVM layout and what its sections add. The header's own share, changed pointer words
// included, is left out of the last field because the test takes it from HeaderSum.
struct ChecksumCase {
  std::string name;
  std::map<uint16_t, uint16_t> patches;
  uint16_t sections;  // the sum of the section words that count
};

class T315ChecksumTest : public T315Test, public testing::WithParamInterface<ChecksumCase> {};

// The same NVM as an image and on the device.
TEST_P(T315ChecksumTest, TheChecksumCountsTheSectionsItShould) {
  const ChecksumCase& c = GetParam();
  const std::vector<uint16_t> nvm = Nvm(c.patches);
  Start(Config(nvm));
  // Header and sections are both subtracted from 0xBABA, in 16 bits. The image call reads the
  // buffer and the other reads through the firmware; both must reach the same value.
  const auto expected = static_cast<UINT16>(0xBABA - HeaderSum(nvm) - c.sections);
  EXPECT_EQ(merx_calc_checksum_T315(&hw_, nvm.data(), static_cast<UINT32>(nvm.size())), expected);
  EXPECT_EQ(merx_calc_eeprom_checksum_T315(&hw_), expected);
}

// For pointer words 2 and 3 the first word is a length and is not summed itself: length 2 gives 7
// + 8 = 15, length 1 only 7. For word 6, 36 words from 0x50 end at 0x73, so 2 + 5 count and the 9
// at 0x74 does not. For word 7, eight words end at 0x57, giving 3 + 5 = 8. A length of 0xFFFF adds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Sections, T315ChecksumTest,
    testing::Values(
        ChecksumCase{"PointerWord2UsesItsLength", {{2, 0x50}, {0x50, 2}, {0x51, 7}, {0x52, 8}}, 15},
        ChecksumCase{"PointerWord3UsesItsLength", {{3, 0x50}, {0x50, 1}, {0x51, 7}, {0x52, 8}}, 7},
        // 36 words from the pointer, its first word included.
        ChecksumCase{
            "PointerWord6SumsThirtySixWords", {{6, 0x50}, {0x50, 2}, {0x73, 5}, {0x74, 9}}, 7},
        ChecksumCase{"PointerWord7SumsEightWords", {{7, 0x50}, {0x50, 3}, {0x57, 5}, {0x58, 9}}, 8},
        ChecksumCase{"PointerWords4And5DoNotCount",
                     {{4, 0x50}, {5, 0x50}, {0x50, 2}, {0x51, 7}, {0x52, 8}},
                     0},
        ChecksumCase{"HeaderWord41Counts", {{0x41, 0x1234}}, 0},
        ChecksumCase{"LengthAllOnes", {{2, 0x50}, {0x50, 0xFFFF}}, 0}),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return info.param.name; });

TEST_F(T315Test, AnImageBufferNeedsTheWholeHeaderAndEverySection) {
  const std::vector<uint16_t> nvm = Nvm();
  Start(Config(nvm));
  // The result is a checksum when it is not negative and an error code otherwise. 66 is 0x42, the
  // full header; one word less is refused.
  EXPECT_GE(merx_calc_checksum_T315(&hw_, nvm.data(), 66), 0);
  EXPECT_EQ(merx_calc_checksum_T315(&hw_, nvm.data(), 65), MERX_ERR_PARAM);
  // A section that does not end inside the image.
  const std::vector<uint16_t> pointed = Nvm({{6, 0x40}});
  // Pointer word 6 asks for 36 words from 0x40, which would end at 0x63, well past the image's
  // last word 0x41.
  EXPECT_EQ(merx_calc_checksum_T315(&hw_, pointed.data(), 0x42), MERX_ERR_PARAM);
  UINT16 sum = 0;
  // Even a one-word section is refused here, since index 0x50 is the first one outside an image of
  // 0x50 words.
  EXPECT_EQ(merx_checksum_ptr_t315(&hw_, 0x50, 1, &sum, pointed.data(), 0x50), MERX_ERR_PARAM);
}

// The read of a section near the shadow RAM's end stops at the end: a
// section inside is summed, one that runs past the end fails.
TEST_F(T315Test, ASectionNearTheEndOfTheShadowRamIsReadNoFurtherThanTheEnd) {
  // The section has length 3 at 0x1FF0, so words 0x1FF1 to 0x1FF3 count: 0x10 + 0 + 0x20 = 0x30.
  // It ends inside the 0x2000 words although a full-sized read from its start would not.
  std::vector<uint16_t> nvm = Nvm({{2, 0x1FF0}});
  nvm.resize(0x2000, 0);
  nvm[0x1FF0] = 3;
  nvm[0x1FF1] = 0x10;
  nvm[0x1FF3] = 0x20;
  Start(Config(nvm));
  EXPECT_EQ(merx_calc_eeprom_checksum_T315(&hw_),
            static_cast<UINT16>(0xBABA - HeaderSum(nvm) - 0x30));
  UINT16 sum = 0;
  // A null buffer makes the call read the device. 36 words from 0x1FF0 would end at 0x2013, past
  // the last word 0x1FFF, so the firmware's refusal comes back to the caller.
  EXPECT_EQ(merx_checksum_ptr_t315(&hw_, 0x1FF0, 36, &sum, nullptr, 0),
            MERX_ERR_HOST_INTERFACE_COMMAND);
  // The line end is printed under the same mask that Start enabled, before the log is searched for
  // the driver's message.
  HwxMaskedDebugPrint(0x40, "\n");
  EXPECT_NE(DriverLog().find("merx_checksum_ptr_t315: Failed to read EEPROM image"),
            std::string::npos);
}

// Each call sizes its blocks from the NVM it is given.
TEST_F(T315Test, ProtectedBlockSizesDoNotCarryIntoALaterCall) {
  Start(Config(Nvm({{0x17, 0x100}})));
  // Filling with 0xFFFF leaves the other pointers absent. Word 0x17 points at 0x100, and the two
  // images differ only in word 0x101.
  std::vector<uint16_t> first(0x200, 0xFFFF);
  std::vector<uint16_t> second = first;
  first[0x17] = second[0x17] = 0x100;
  first[0x101] = 0x40;
  second[0x101] = 0x80;
  // The block size is half of word 0x101: 0x40 gives 0x20 and 0x80 gives 0x40. The second image
  // has to give a different size, or a value kept from the first call would go unnoticed.
  for (const auto& [image, size] : {std::pair{&first, 0x20u}, std::pair{&second, 0x40u}}) {
    UINT16 count = 1;
    merx_eeprom_protected_block block{};
    EXPECT_EQ(merx_get_protected_blocks(&hw_, &block, &count, merx_type_iscsi_boot_cfg,
                                        image->data(), static_cast<UINT32>(image->size())),
              MERX_SUCCESS);
    EXPECT_EQ(block.block_size, size);
  }
  EXPECT_EQ(merx_get_protected_blocks_T315(&hw_, nullptr, nullptr, merx_type_all, nullptr, 0),
            MERX_ERR_INVALID_ARGUMENT);
}

// A false text field passes a null pointer instead of the string, while length is passed on
// unchanged.
struct DriverVersionCase {
  std::string name;
  UINT16 length;
  bool text;
  MERX_STATUS status;
};

class T315DriverVersionTest : public T315Test,
                              public testing::WithParamInterface<DriverVersionCase> {};

TEST_P(T315DriverVersionTest, TheStringGoesWithTheVersion) {
  const DriverVersionCase& c = GetParam();
  Start(Config());
  // The text is 40 characters long, so a length of 40 is refused for exceeding the limit of 39 and
  // not because the string ends early.
  const std::string text(40, 'v');
  EXPECT_EQ(merx_set_fw_drv_ver(&hw_, 1, 2, 3, 4, c.length, c.text ? text.c_str() : nullptr),
            c.status);
  // Bad arguments are caught before anything is sent, so the firmware must not have seen a driver
  // version command.
  if (c.status != MERX_SUCCESS) {
    EXPECT_TRUE(Requests(kDriverVersionCommand).empty());
    return;
  }
  EXPECT_EQ(firmware().driverString(), text.substr(0, c.length));
  EXPECT_EQ(firmware().driverVersion(), (hwxsim::T312Firmware::DriverVersion{0, 1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, T315DriverVersionTest,
    testing::Values(DriverVersionCase{"One", 1, true, MERX_SUCCESS},
                    DriverVersionCase{"ThirtyNine", 39, true, MERX_SUCCESS},
                    DriverVersionCase{"Forty", 40, true, MERX_ERR_INVALID_ARGUMENT},
                    DriverVersionCase{"Empty", 0, true, MERX_ERR_INVALID_ARGUMENT},
                    DriverVersionCase{"NoText", 5, false, MERX_ERR_INVALID_ARGUMENT}),
    [](const testing::TestParamInfo<DriverVersionCase>& info) { return info.param.name; });

// Here the arguments are valid and the command is sent, but the firmware answers with status 0,
// which the driver must not take for success.
TEST_F(T315Test, ARefusedDriverVersionIsReported) {
  Start(Config());
  firmware().ForceStatus(kDriverVersionCommand, 0);
  EXPECT_EQ(merx_set_fw_drv_ver(&hw_, 1, 2, 3, 4, 3, "abc"), MERX_ERR_HOST_INTERFACE_COMMAND);
}

class T315RxDisableTest : public T315Test, public testing::WithParamInterface<bool> {};

// The driver asks the firmware first and falls back to the registers when refused, so both cases
// must end in the same state after exactly one request.
TEST_P(T315RxDisableTest, ReceiveEndsDisabledWhetherTheFirmwareDoesItOrNot) {
  const bool refused = GetParam();
  Start(Config());
  firmware().RefuseRxDisable(refused);
  // Bit 0 is the receive enable and has to go; bit 1 is set to show that the rest of the register
  // is kept. Loopback is switched off too, and set_lben records that it had been on.
  Poke(kRxControl, 0x3);
  Poke(0x08220, 0x1);  // local loopback
  merx_disable_rx(&hw_);
  EXPECT_EQ(Peek(kRxControl), 0x2u);
  EXPECT_EQ(Peek(0x08220), 0u);
  EXPECT_TRUE(hw_.mac.set_lben);
  ASSERT_EQ(Requests(kRxDisableCommand).size(), 1u);
  EXPECT_EQ(Requests(kRxDisableCommand)[0][4], 0);  // the port
}

INSTANTIATE_TEST_SUITE_P(Firmware, T315RxDisableTest, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "FirmwareRefuses" : "FirmwareDoesIt");
});

// Each wrong-queue register covers 32 queues, and mrqc decides how many queues a pool owns. The
// bitmap has one bit per pool in two words, pools 32 to 63 in the second.
struct MddCase {
  std::string name;
  UINT32 mrqc;
  UINT32 register_index;
  UINT32 wrong_queues;
  std::vector<UINT32> bitmap;
};

class T315MddTest : public T315Test, public testing::WithParamInterface<MddCase> {};

// The mode is set before the event is read, because both the event and the later restore turn
// queues into pools through it.
TEST_P(T315MddTest, WrongQueueBitsNameTheirPools) {
  const MddCase& c = GetParam();
  Start(Config());
  Poke(0x05818, c.mrqc);
  Poke(kTxWrongQueue + 4 * c.register_index, c.wrong_queues);
  std::vector<UINT32> bitmap(2, 0);
  merx_mdd_event(&hw_, bitmap.data());
  EXPECT_EQ(bitmap, c.bitmap);
  // Restoring each pool clears exactly its queues' bits.
  for (UINT32 word = 0; word < 2; ++word)
    for (UINT32 pool = 0; pool < 32; ++pool)
      if (c.bitmap[word] & 1u << pool) merx_restore_mdd_vf(&hw_, 32 * word + pool);
  EXPECT_EQ(Peek(kTxWrongQueue + 4 * c.register_index), 0u);
}

// Queue = 32 * register + bit, pool = queue / queues per pool. Register 1 with bits 2 and 8 is
// queues 34 and 40, at two per pool pools 17 and 20, hence 0x00120000. Register 3 bit 30 is queue
// 126, pool 63, the top bit of the second word.
INSTANTIATE_TEST_SUITE_P(
    QueueModes, T315MddTest,
    testing::Values(MddCase{"TwoQueuesPerPool", 0x0, 1, 0x00000104, {0x00120000, 0}},
                    MddCase{"TwoQueuesPerPoolAbove31", 0x0, 3, 0x40000000, {0, 0x80000000}},
                    MddCase{"FourQueuesPerPoolA", 0xA, 3, 0x80000010, {0x82000000, 0}},
                    MddCase{"FourQueuesPerPoolD", 0xD, 0, 0x00000011, {0x3, 0}},
                    MddCase{"EightQueuesPerPool", 0xC, 3, 0x80000001, {0x9000, 0}}),
    [](const testing::TestParamInfo<MddCase>& info) { return info.param.name; });

TEST_F(T315Test, MaliciousDriverDetectionSwitchesBothDmaControls) {
  Start(Config());
  // Enabling has to set both bits in each of the two registers, and disabling has to clear all
  // four again.
  merx_enable_mdd(&hw_);
  EXPECT_EQ(Peek(0x04A80) & 0x60, 0x60u);
  EXPECT_EQ(Peek(0x02F00) & 0x30000000, 0x30000000u);
  merx_disable_mdd(&hw_);
  EXPECT_EQ(Peek(0x04A80) & 0x60, 0u);
  EXPECT_EQ(Peek(0x02F00) & 0x30000000, 0u);
}

TEST_F(T315Test, AntiSpoofingAndPruningSetTheirBits) {
  Start(Config());
  // Eight functions share a register: 13 is in the second one at position 5, and the Ethertype
  // bits start at 16, which gives bit 21.
  merx_set_ethertype_anti_spoofing(&hw_, true, 13);
  EXPECT_EQ(Peek(0x08204), 1u << 21);
  merx_set_ethertype_anti_spoofing(&hw_, false, 13);
  EXPECT_EQ(Peek(0x08204), 0u);
  merx_set_source_address_pruning(&hw_, true, 3);
  merx_set_source_address_pruning(&hw_, true, 40);
  // Pool 40 is bit 8 of the second register. Pool 64 does not exist and must change nothing;
  // wrapped round, it would show up as bit 0 of the first register.
  merx_set_source_address_pruning(&hw_, true, 64);
  EXPECT_EQ(Peek(0x050B0), 1u << 3);
  EXPECT_EQ(Peek(0x050B4), 1u << 8);
  merx_set_source_address_pruning(&hw_, false, 3);
  EXPECT_EQ(Peek(0x050B0), 0u);
  EXPECT_EQ(Peek(0x050B4), 1u << 8);
}

struct CoalescingCase {
  std::string name;
  UINT32 link_speed;
  UINT32 threshold;  // of class 0: 100 KB less the headroom
};

class T315CoalescingTest : public T315Test, public testing::WithParamInterface<CoalescingCase> {};

TEST_P(T315CoalescingTest, ThresholdsKeepTheSpeedsHeadroom) {
  const CoalescingCase& c = GetParam();
  Start(Config());
  // Every class gets a 100 KB buffer and a threshold register with all low bits set, so that a
  // stale threshold would be seen and the upper bits can be checked as kept.
  for (UINT32 tc = 0; tc < 8; ++tc) {
    Poke(0x03C00 + 4 * tc, 100u << 10);
    Poke(0x03300 + 4 * tc, 0xABC00000 | 0x1FF);
  }
  Poke(0x04268, 2u << 26);  // 2 KB frames
  Poke(0x02400, 0x0F00FFFF);
  hw_.mac.dmac_config = {1000, true, c.link_speed, 3, 1};
  EXPECT_EQ(merx_dmac_config(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(0x03300), 0xABC00000 | c.threshold);
  EXPECT_EQ(Peek(0x03304), 0xABC00000u);  // beyond num_tcs: no threshold
  // The timer field is 1000 * 100 / 4096, rounded down to 24 (0x18), and it replaces the 0xFFFF
  // placed there before.
  EXPECT_EQ(Peek(0x02400), 0x9F000000u | 0x80000 | (1000 * 100) >> 12);

  // A watchdog of 0 switches coalescing off: only the top bit goes, and the remaining settings,
  // the old timer included, stay in the register.
  hw_.mac.dmac_config.watchdog_timer = 0;
  EXPECT_EQ(merx_dmac_config(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Peek(0x02400), 0x1F080018u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, T315CoalescingTest,
                         testing::Values(CoalescingCase{"HundredMegabit", 0x8, 99},
                                         CoalescingCase{"Gigabit", 0x20, 91},
                                         CoalescingCase{"TenGigabit", 0x80, 15}),
                         [](const testing::TestParamInfo<CoalescingCase>& info) {
                           return info.param.name;
                         });

// Port 0 of a T315 card opened through the real module 3.
class T315AdapterTest : public cardtest::ModuleCardTest {};

// The T315's FCoE redirection table has 64 entries, and its last four would
// land on the Pathmark unit's first registers (0xEE00-0xEE0C): filtering
// is switched both ways through the 60 entries below them, and those
// registers are never written.
TEST_F(T315AdapterTest, FcoeFilteringLeavesThePathmarkRegistersAlone) {
  hwxsim::T312Config config;
  config.device = 0x7352;
  Build(config);
  const HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Makes sure the adapter took the T315 path, without which the check on the registers below
  // would say nothing.
  ASSERT_EQ(handle->HwxMacType, HWX_MAC_TYPE_MERX_T315);
  for (const BOOLEAN enable : {TRUE, FALSE}) {
    SCOPED_TRACE(static_cast<int>(enable));
    // The log is emptied on each pass so that only the writes of this one call are searched, not
    // those made while opening the card or by the pass before.
    machine_.log().Clear();
    EXPECT_EQ(HwxEnableRxFcoeFiltering(handle, enable), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(machine_.log()
                    .Filter([](const hwxsim::Operation& op) {
                      return op.kind == hwxsim::OperationKind("mmio-write") &&
                             op.address >= 0xEE00 && op.address <= 0xEE0C;
                    })
                    .empty());
  }
}

}  // namespace
