// The T314 generation's shared code on the simulated T314 card: the shadow
// RAM behind the EEPROM registers, its checksum and its commit to flash, the
// resource semaphores, reset, LED blinking and the thermal sensor.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_t314.h"

namespace {

using namespace hwxsim::t312;

constexpr UINT16 kT314 = 0x7340;
constexpr UINT64 kMillisecond = 1000000;
// The last pointer word, not a count: the loop in Nvm includes it, giving the twelve words 0x03 to
// 0x0E.
constexpr UINT32 kPointerWords = 0x0E;

// An NVM of 64 words: every section pointer absent (0xFFFF), the rest 0,
// with the patches on top.
std::vector<uint16_t> Nvm(const std::map<uint16_t, uint16_t>& patches = {}) {
  // 0x40 words end at 0x3F, the checksum word, which therefore starts as 0 and does not match.
  std::vector<uint16_t> nvm(0x40, 0);
  for (uint16_t word = 0x03; word <= kPointerWords; ++word) nvm[word] = 0xFFFF;
  for (const auto& [word, value] : patches) {
    // Words between the old end and the patch become 0xFFFF, not 0. A patch at 0x100 grows the
    // image to 0x101 words, with 0x40 to 0xFF all ones.
    if (word >= nvm.size()) nvm.resize(word + 1u, 0xFFFF);
    nvm[word] = value;
  }
  return nvm;
}

// The 16-bit sum of words 0x00-0x3E.
uint16_t HeaderSum(const std::vector<uint16_t>& nvm) {
  uint16_t sum = 0;
  // Stops before 0x3F because that word holds the checksum itself. The cast wraps the sum to 16
  // bits at each step.
  for (size_t word = 0; word < 0x3F; ++word) sum = static_cast<uint16_t>(sum + nvm[word]);
  return sum;
}

// Start has to run before any other helper, since it builds the card and fills hw_. Tests change
// the driver's view through hw_ and the hardware's through model().
class T314Test : public cardtest::CardTest {
 protected:
  // A copper T314 card with writable flash, its NVM in bank 0.
  hwxsim::T312Config Config(const std::vector<uint16_t>& nvm = Nvm()) {
    return cardtest::CopperCardWithFlash(kT314, nvm);
  }
  // Takes the record without running the PHY initialiser, unlike the T312 fixture. The print mask
  // enabled here is the one Log prints with.
  void Start(const hwxsim::T312Config& config) {
    Build(config);
    hw_ = MerxRecord(0);
    HwxEnableDebugPrint(0x40);
  }
  // Reads through the driver, so it adds register writes to the operation log; clear the log
  // afterwards where writes are counted. A failed read fails the test but still returns a value.
  UINT16 Word(UINT16 offset) {
    UINT16 word = 0;
    EXPECT_EQ(merx_read_eeprom(&hw_, offset, &word), MERX_SUCCESS);
    return word;
  }
  // Shadow RAM is loaded again from the active flash bank, so what a test finds afterwards is what
  // a commit really stored.
  void PowerCycle() {
    card_->SetPowered(false);
    card_->SetPowered(true);
  }
  // Register writes to offset, in order.
  std::vector<UINT32> Writes(uint64_t offset) {
    std::vector<UINT32> values;
    // Keeps function 0 only, so writes made through port 1 are not counted.
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
      if (op.address == offset && op.function == 0) values.push_back(static_cast<UINT32>(op.value));
    return values;
  }
  // Simulated time in nanoseconds, the unit in which kMillisecond is 1000000.
  UINT64 Now() { return machine_.clock().Now(); }
  // The driver log; the shared code's lines wait for a line end.
  std::string Log() {
    HwxMaskedDebugPrint(0x40, "\n");
    return DriverLog();
  }

  merx_hw hw_{};
};

TEST_F(T314Test, TheSetUpKnowsAFlashNvmOfTwoThousandWords) {
  Start(Config());
  EXPECT_EQ(hw_.mac.type, merx_mac_T314);
  EXPECT_EQ(merx_init_eeprom_params(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.type, merx_flash);
  // The image given to the card has only 64 words, so the size does not follow the image's length.
  // The checksum cases below rely on this limit of 0x800.
  EXPECT_EQ(hw_.eeprom.word_size, 2048);
  EXPECT_EQ(hw_.eeprom.semaphore_delay, 10u);
  EXPECT_EQ(hw_.mac.rx_pb_size, 384u);
  EXPECT_FALSE(hw_.mac.is_fpga);
  EXPECT_EQ(hw_.eeprom.ops.read, merx_read_eerd_T314);
  EXPECT_EQ(hw_.mac.ops.acquire_swfw_sync, merx_acquire_swfw_sync_T314);
  EXPECT_EQ(hw_.mac.ops.setup_link, merx_setup_mac_link_T314);
  // This slot stays empty on the T314, whereas the T312 generation fills it.
  EXPECT_EQ(hw_.mac.ops.read_analog_reg8, nullptr);
  EXPECT_EQ(merx_get_media_type(&hw_), merx_media_type_copper);
}

TEST_F(T314Test, TheFpgaBoardKeepsTheGenericLinkSetUpAndLinksAt1G) {
  hwxsim::T312Config config = Config();
  // Replaces the copper ID that Config set, and must do so before Start builds the card.
  config.device = 0x7344;
  Start(config);
  EXPECT_TRUE(hw_.mac.is_fpga);
  EXPECT_NE(hw_.mac.ops.setup_link, merx_setup_mac_link_T314);
  merx_link_speed speed = 0;
  bool autoneg = true;
  EXPECT_EQ(merx_get_link_capabilities(&hw_, &speed, &autoneg), MERX_SUCCESS);
  EXPECT_EQ(speed, MERX_LINK_SPEED_1GB_FULL);
  EXPECT_FALSE(autoneg);
}

TEST_F(T314Test, WordsGoThroughTheShadowRamWithTheNvmResourceHeldAroundEachAccess) {
  Start(Config(Nvm({{0x20, 0x1234}})));
  EXPECT_EQ(Word(0x20), 0x1234);
  // Drops the operations of the read above, which would otherwise put a "+r-" at the front of the
  // sequence.
  machine_.log().Clear();
  std::vector<UINT16> words = {0xAAAA, 0xBBBB};
  EXPECT_EQ(merx_write_eeprom_buffer(&hw_, 0x30, 2, words.data()), MERX_SUCCESS);
  // Looks into the model directly, so an error shared by the driver's write and read paths could
  // not hide here.
  EXPECT_EQ(model().shadowRam()[0x30], 0xAAAA);
  EXPECT_EQ(model().shadowRam()[0x31], 0xBBBB);
  std::vector<UINT16> read(2);
  EXPECT_EQ(merx_read_eeprom_buffer(&hw_, 0x30, 2, read.data()), MERX_SUCCESS);
  EXPECT_EQ(read, words);

  // SW_FW_SYNC bit 0 is taken before the first EEWR or EERD write of each
  // operation and given back after its last.
  std::string sequence;
  bool held = false;
  for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0")) {
    // Only a change of bit 0 is noted. Writes that leave it as it was, such as those that touch
    // other bits of the register, add nothing.
    if (op.address == kSwFwSync && ((op.value & 0x1) != 0) != held) {
      held = !held;
      sequence += held ? "+" : "-";
    }
    if (op.address == kEewr) sequence += "w";
    // A read is started by writing its request to EERD, so it shows up among the writes.
    if (op.address == kEerd) sequence += "r";
  }
  // One hold covers the whole buffer: two words written between "+" and "-", then two read under a
  // second hold.
  EXPECT_EQ(sequence, "+ww-+rr-");
}

// sections is the expected result of walking the pointers, worked out by hand, so the test does
// not repeat the driver's walk.
struct ChecksumCase {
  std::string name;
  std::map<uint16_t, uint16_t> patches;
  uint16_t sections;  // the sum of the section words that count
};

class T314ChecksumTest : public T314Test, public testing::WithParamInterface<ChecksumCase> {};

TEST_P(T314ChecksumTest, TheChecksumCountsTheSectionsItShould) {
  const ChecksumCase& c = GetParam();
  const std::vector<uint16_t> nvm = Nvm(c.patches);
  Start(Config(nvm));
  // The checksum brings the whole sum to 0xBABA modulo 0x10000. For PointerWord3 the header holds
  // eleven 0xFFFF and one 0x0100, which sum to 0x00F5; 0xBABA - 0x00F5 - 0x3333 gives 0x8692.
  const auto expected = static_cast<UINT16>(0xBABA - HeaderSum(nvm) - c.sections);
  UINT16 computed = 0;
  // Word 0x3F holds 0: a mismatch that still hands the value back.
  EXPECT_EQ(merx_validate_eeprom_checksum(&hw_, &computed), MERX_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(computed, expected);
  EXPECT_NE(Log().find("merx_validate_eeprom_checksum_T314: Invalid EEPROM checksum"),
            std::string::npos);
}

// A section starts with its length, which is not summed itself: length 2 at 0x100 counts 0x101 and
// 0x102, so 0x1111 + 0x2222 = 0x3333. Pointer words 4 and 5 are skipped, and lengths 0 and 0xFFFF
// mean no section. The end must stay below word_size: 0x7FE + 1 = 0x7FF is counted, while 0x7FE +
// 2 = 0x800 drops the whole section, including the word that exists.
INSTANTIATE_TEST_SUITE_P(
    Sections, T314ChecksumTest,
    testing::Values(
        ChecksumCase{
            "PointerWord3", {{3, 0x100}, {0x100, 2}, {0x101, 0x1111}, {0x102, 0x2222}}, 0x3333},
        ChecksumCase{"PointerWord4", {{4, 0x100}, {0x100, 2}, {0x101, 0x1111}, {0x102, 0x2222}}, 0},
        ChecksumCase{"PointerWord5", {{5, 0x100}, {0x100, 1}, {0x101, 0x1111}}, 0},
        ChecksumCase{"PointerWord14", {{0xE, 0x100}, {0x100, 1}, {0x101, 0x1111}}, 0x1111},
        ChecksumCase{"LengthZero", {{3, 0x100}, {0x100, 0}, {0x101, 0x1111}}, 0},
        ChecksumCase{"LengthAllOnes", {{3, 0x100}, {0x100, 0xFFFF}}, 0},
        ChecksumCase{"EndsBeforeWordSize", {{3, 0x7FE}, {0x7FE, 1}, {0x7FF, 0x1234}}, 0x1234},
        ChecksumCase{"ReachesWordSize", {{3, 0x7FE}, {0x7FE, 2}, {0x7FF, 0x1234}}, 0},
        ChecksumCase{"PointerPastTheNvm", {{3, 0x800}}, 0}),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return info.param.name; });

TEST_F(T314Test, AnUpdateCommitsToTheOtherBankAndSurvivesAPowerCycle) {
  Start(Config(Nvm({{0x10, 0x5555}})));
  EXPECT_FALSE(model().shadowBank());
  EXPECT_EQ(merx_update_eeprom_checksum(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(model().shadowBank());
  const UINT16 checksum = Word(0x3F);
  // All section pointers are absent, so only the header counts: twelve 0xFFFF and 0x5555 leave
  // 0xBABA - 0x5555 + 12 = 0x6571.
  EXPECT_EQ(checksum, static_cast<UINT16>(0xBABA - HeaderSum(Nvm({{0x10, 0x5555}}))));
  // The flash busy bit was shown while the commit ran, and is gone.
  EXPECT_EQ(Peek(kSwFwSync) & kSwFwSyncFlashBusy, 0u);

  // The caller may pass null when it wants only the verdict.
  EXPECT_EQ(merx_validate_eeprom_checksum(&hw_, nullptr), MERX_SUCCESS);

  PowerCycle();
  EXPECT_EQ(model().shadowRam()[0x3F], checksum);
  EXPECT_EQ(model().shadowRam()[0x10], 0x5555);
  EXPECT_TRUE(model().shadowBank());
}

TEST_F(T314Test, PowerLostDuringTheCommitKeepsTheOldBank) {
  Start(Config());
  // Armed before the update, so the power goes after three flash operations, in the middle of the
  // commit.
  model().LosePowerAfterFlashOperations(3);
  // The status is left unchecked, as the card dies under the call; what counts is the state after
  // power returns.
  merx_update_eeprom_checksum(&hw_);
  card_->SetPowered(true);
  EXPECT_FALSE(model().shadowBank());
  // The new checksum had reached shadow RAM only, so the old bank brings back its 0.
  EXPECT_EQ(model().shadowRam()[0x3F], 0);
}

// An erase that the part ends with its erase-error bit fails the commit even
// where the programs land (the other bank is blank): the old bank stays in
// force and the failure is answered; once the part erases again, a second
// commit holds through a power cycle.
TEST_F(T314Test, AnEraseErrorKeepsTheOldBankAndASecondCommitRepairs) {
  Start(Config());
  std::vector<UINT16> words = {0x1234};
  // Changes a word in shadow RAM only. It serves as a marker that survives the final power cycle
  // only if the second commit stored it.
  ASSERT_EQ(merx_write_eeprom_buffer(&hw_, 0x30, 1, words.data()), MERX_SUCCESS);
  model().flash()->SetEraseError(true);
  EXPECT_EQ(merx_update_eeprom_checksum(&hw_), MERX_ERR_EEPROM);
  EXPECT_FALSE(model().shadowBank());

  model().flash()->SetEraseError(false);
  // The marker is not written again: shadow RAM still holds it after the failed commit, so
  // repeating the update is enough.
  EXPECT_EQ(merx_update_eeprom_checksum(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(model().shadowBank());
  PowerCycle();
  EXPECT_EQ(model().shadowRam()[0x30], 0x1234);
}

TEST_F(T314Test, ACommitThatNeverEndsTimesOutAfterTwentyThousandPolls) {
  Start(Config());
  model().NeverEndCommits(true);
  const UINT64 start = Now();
  EXPECT_EQ(merx_update_flash_T314(&hw_), MERX_ERR_EEPROM);
  // 20000 polls over at least 100000 ms of simulated time come to 5 ms a poll.
  EXPECT_GE(Now() - start, 100000 * kMillisecond);
  EXPECT_NE(Log().find("merx_update_flash_T314: Flash update time out"), std::string::npos);
  // The next commit finds the last one still running.
  EXPECT_EQ(merx_poll_flash_update_done_T314(&hw_), MERX_ERR_EEPROM);
}

// Revision 0 commits a second time when the first leaves bank 1 active.
class T314RevisionZeroTest : public T314Test, public testing::WithParamInterface<bool> {};

TEST_P(T314RevisionZeroTest, SetsTheUpdateBitTwiceWhenBankOneIsActive) {
  const bool startInBankOne = GetParam();
  Start(Config());
  if (startInBankOne) {
    // One commit makes bank 1 active. It has to run before the revision is set to 0, since a
    // revision 0 commit from bank 0 runs twice and ends in bank 0 again.
    ASSERT_EQ(merx_update_flash_T314(&hw_), MERX_SUCCESS);
  }
  ASSERT_EQ(model().shadowBank(), startInBankOne);
  hw_.revision_id = 0;
  // Removes the preparing commit, whose update bit would otherwise be counted below.
  machine_.log().Clear();
  EXPECT_EQ(merx_update_flash_T314(&hw_), MERX_SUCCESS);
  size_t starts = 0;
  for (const UINT32 eec : Writes(kEec)) starts += (eec & kEecFlashUpdate) != 0 ? 1 : 0;
  // From bank 1 a single commit lands in bank 0. From bank 0 the first lands in bank 1, so a
  // second one follows; both ways end in bank 0.
  EXPECT_EQ(starts, startInBankOne ? 1u : 2u);
  EXPECT_FALSE(model().shadowBank());
}

INSTANTIATE_TEST_SUITE_P(Banks, T314RevisionZeroTest, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "StartInBankOne" : "StartInBankZero");
});

// hold prepares the semaphore registers before the call, and the last two fields check what the
// call leaves in SW_FW_SYNC, whether it succeeded or not.
struct AcquireCase {
  std::string name;
  std::function<void(hwxsim::T312Model&)> hold;
  UINT32 mask;
  MERX_STATUS status;
  UINT32 setAfter;    // SW_FW_SYNC bits set afterwards
  UINT32 clearAfter;  // and bits clear
};

class T314AcquireTest : public T314Test, public testing::WithParamInterface<AcquireCase> {};

TEST_P(T314AcquireTest, AResourceHeldThroughEveryAttempt) {
  const AcquireCase& c = GetParam();
  Start(Config());
  // Runs after Start, because the model it acts on exists only once the card is built.
  c.hold(model());
  EXPECT_EQ(merx_acquire_swfw_sync_T314(&hw_, c.mask), c.status);
  const UINT32 sync = Peek(kSwFwSync);
  EXPECT_EQ(sync & c.setAfter, c.setAfter);
  EXPECT_EQ(sync & c.clearAfter, 0u);
}

// The inner lambda copies its arguments, as it runs long after this call has returned, when the
// test hands it a model.
const auto kHold = [](uint64_t offset, UINT32 bits, uint64_t nanoseconds) {
  return [=](hwxsim::T312Model& model) { model.HoldSemaphore(offset, bits, nanoseconds); };
};

// A firmware or flash-busy bit held for ever does not block the caller: mask 0x1 with 0x20 held
// ends as 0x21. A software bit held for ten seconds does, and the failing call also clears it; for
// mask 0x1000 it clears 0x2 along with it. Bit 0x400 is the exception and stays set. If SMBI or
// REGSMP is never granted, the call fails without having claimed the resource.
INSTANTIATE_TEST_SUITE_P(
    Holders, T314AcquireTest,
    testing::Values(
        AcquireCase{"Free", [](hwxsim::T312Model&) {}, 0x1, MERX_SUCCESS, 0x1, 0},
        AcquireCase{"FirmwareKeepsNvm", kHold(kSwFwSync, 0x20, kForever), 0x1, MERX_SUCCESS, 0x21,
                    0},
        AcquireCase{"FlashBusy", kHold(kSwFwSync, 0x10, kForever), 0x1, MERX_SUCCESS, 0x11, 0},
        AcquireCase{"FirmwareKeepsI2c", kHold(kSwFwSync, 0x2000, kForever), 0x800, MERX_SUCCESS,
                    0x2800, 0},
        AcquireCase{"SoftwareStuckOnNvm", kHold(kSwFwSync, 0x1, 10000 * kMillisecond), 0x1,
                    MERX_ERR_SWFW_SYNC, 0, 0x1},
        AcquireCase{"SoftwareStuckOnI2c", kHold(kSwFwSync, 0x1002, 10000 * kMillisecond), 0x1000,
                    MERX_ERR_SWFW_SYNC, 0, 0x1002},
        AcquireCase{"SoftwareOnly", kHold(kSwFwSync, 0x400, 10000 * kMillisecond), 0x400,
                    MERX_ERR_SWFW_SYNC, 0x400, 0},
        AcquireCase{"SmbiNeverGranted", kHold(kSwsm, kSmbi, kForever), 0x1, MERX_ERR_SWFW_SYNC, 0,
                    0x1},
        AcquireCase{"RegsmpNeverGranted", kHold(kSwFwSync, kRegsmp, kForever), 0x1,
                    MERX_ERR_SWFW_SYNC, 0, 0x1}),
    [](const testing::TestParamInfo<AcquireCase>& info) { return info.param.name; });

TEST_F(T314Test, AStuckSoftwareHolderIsClearedForTheNextCaller) {
  Start(Config());
  model().HoldSemaphore(kSwFwSync, 0x1, 10000 * kMillisecond);
  EXPECT_EQ(merx_acquire_swfw_sync_T314(&hw_, 0x1), MERX_ERR_SWFW_SYNC);
  // The failed call above has already taken the stuck bit down, so this one finds the resource
  // free.
  EXPECT_EQ(merx_acquire_swfw_sync_T314(&hw_, 0x1), MERX_SUCCESS);
  merx_release_swfw_sync_T314(&hw_, 0x1);
  EXPECT_EQ(Peek(kSwFwSync) & 0x1, 0u);
}

TEST_F(T314Test, ResetSizesTheReceiveBufferAndFindsTheThermalSensor) {
  hwxsim::T312Config config = Config();
  config.manageability.fwsm = 0x1;
  Start(config);
  EXPECT_FALSE(hw_.mac.thermal_sensor_enabled);
  EXPECT_EQ(merx_reset_hw(&hw_), MERX_SUCCESS);
  // 0x60000 bytes is 384 * 1024, matching the rx_pb_size of 384 in the record.
  EXPECT_EQ(Peek(kRxPacketBufferSize), 0x60000u);
  // Reset turns the flag on; it was false straight after Start.
  EXPECT_TRUE(hw_.mac.thermal_sensor_enabled);
}

TEST_F(T314Test, TheThermalSensorIsReadFromThePhy) {
  Start(Config());
  hwxsim::MdioPhy& phy = *model().phy(0);
  // The sensor values sit in the high byte of each register, so 0x5A12 has to be read as 0x5A. The
  // low bytes are non-zero to expose a wrong shift or mask.
  phy.Set(30, 0xC421, 0x5A12);
  phy.Set(30, 0xC423, 0x6E34);
  phy.Set(30, 0xC820, 0x2F56);
  EXPECT_EQ(merx_init_thermal_sensor_thresh(&hw_), MERX_ERR_FEATURE_NOT_ENABLED);
  // Set by hand because no reset runs in this test. The call just before shows that the sensor is
  // refused while the flag is off.
  hw_.mac.thermal_sensor_enabled = true;
  EXPECT_EQ(merx_init_thermal_sensor_thresh(&hw_), MERX_SUCCESS);
  EXPECT_EQ(merx_get_thermal_sensor_data(&hw_), MERX_SUCCESS);
  const merx_thermal_diode_data& sensor = hw_.mac.thermal_sensor_data.sensor[0];
  EXPECT_EQ(sensor.location, 1);
  EXPECT_EQ(sensor.caution_thresh, 0x5A);
  EXPECT_EQ(sensor.max_op_thresh, 0x6E);
  EXPECT_EQ(sensor.temp, 0x2F);

  merx_hw port1 = MerxRecord(1);
  // The flag is on here too, so the refusal below comes from the port and not from a disabled
  // sensor.
  port1.mac.thermal_sensor_enabled = true;
  EXPECT_EQ(merx_get_thermal_sensor_data(&port1), MERX_OP_NOT_AVAILABLE);
  EXPECT_EQ(merx_init_thermal_sensor_thresh(&port1), MERX_OP_NOT_AVAILABLE);
}

struct BlinkCase {
  std::string name;
  // 0 leaves the port without a partner speed, and so without a link.
  UINT32 partnerSpeeds;
  // The register at 0x4330 while the LED blinks: 0 when a link is up and nothing needs forcing,
  // 0x70001 when the link has to be forced.
  UINT32 maccWhileBlinking;
};

class T314BlinkTest : public T314Test, public testing::WithParamInterface<BlinkCase> {};

TEST_P(T314BlinkTest, BlinkingForcesTheLinkOnlyWithoutOne) {
  const BlinkCase& c = GetParam();
  hwxsim::T312Config config = Config();
  config.link.partnerSpeeds = c.partnerSpeeds;
  Start(config);
  // One byte for each LED with LED 0 lowest, and a different value in each, so a change to the
  // wrong LED would show. LED 1 has 0x04, which becomes 0x80 while blinking and must be 0x04 again
  // after the stop.
  Poke(0x200, 0x06050403);
  EXPECT_EQ(merx_blink_led_start(&hw_, 1), MERX_SUCCESS);
  EXPECT_EQ(Peek(0x200), 0x06058003u);
  EXPECT_EQ(Peek(0x4330), c.maccWhileBlinking);
  EXPECT_EQ(merx_blink_led_stop(&hw_, 1), MERX_SUCCESS);
  EXPECT_EQ(Peek(0x200), 0x06050403u);
  // Stopping must also lift the forced link, whichever case is running.
  EXPECT_EQ(Peek(0x4330), 0u);
  // The register has four bytes, so 3 is the last valid index and 4 the first to be refused.
  EXPECT_EQ(merx_blink_led_start(&hw_, 4), MERX_ERR_PARAM);
  EXPECT_EQ(merx_blink_led_stop(&hw_, 4), MERX_ERR_PARAM);
}

INSTANTIATE_TEST_SUITE_P(Links, T314BlinkTest,
                         testing::Values(BlinkCase{"LinkUp", kSpeed10G | kSpeed1G, 0},
                                         BlinkCase{"LinkDown", 0, 0x70001}),
                         [](const testing::TestParamInfo<BlinkCase>& info) {
                           return info.param.name;
                         });

// Nvm marks only words 0x03 to 0x0E as absent. The pointers above that range would be 0, which is
// not the absent mark, so the patches set them to 0xFFFF by hand.
TEST_F(T314Test, TheProtectedBlocksAreCountedFromAFreshTable) {
  // Port 0's LAN core module; the other pointers of protected blocks absent.
  Start(Config(Nvm({{9, 0x100},
                    {0x100, 3},
                    {0x17, 0xFFFF},
                    {0x20, 0xFFFF},
                    {0x27, 0xFFFF},
                    {0x28, 0xFFFF},
                    {0x37, 0xFFFF}})));
  UINT16 count = 0;
  // With no block buffer the call only counts, which lets the caller size the vector for the
  // second call.
  EXPECT_EQ(merx_get_protected_blocks(&hw_, nullptr, &count, merx_type_all, nullptr, 0),
            MERX_SUCCESS);
  // Seven direct rows and the two rows of port 0's LAN core module.
  EXPECT_EQ(count, 9);
  std::vector<merx_eeprom_protected_block> blocks(count);
  EXPECT_EQ(
      merx_get_protected_blocks(&hw_, blocks.data(), &count, merx_type_lan_core_module, nullptr, 0),
      MERX_SUCCESS);
  // The length word at 0x100 holds 3, and the block includes that word itself, which makes 4.
  EXPECT_EQ(blocks[0].block_size, 4u);
  // The count is required even though the buffer is optional.
  EXPECT_EQ(merx_get_protected_blocks_T314(&hw_, nullptr, nullptr, merx_type_all, nullptr, 0),
            MERX_ERR_INVALID_ARGUMENT);
}

}  // namespace
