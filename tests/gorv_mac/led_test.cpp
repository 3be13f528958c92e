// LED identification: the LED word's codes, its default, and the LED
// operations on copper and fibre ports.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gorvmactest.h"
#include "module0/gorv_regs.h"

namespace {

using namespace gorvmactest;

constexpr UINT16 kLedWord = 0x04;
constexpr UINT8 kOn = 0x0E;
constexpr UINT8 kOff = 0x0F;
// LEDCTL as found: each field a mode with its invert and blink bits.
constexpr UINT32 kFound = 0xC5448302;

UINT8 Field(UINT32 ledctl, UINT32 led) { return static_cast<UINT8>(ledctl >> (8 * led)); }

// The LED word the NVM's slot gives, and what the NVM read was asked.
UINT16 ledWordGiven = 0;
GORV_STATUS ledReadAnswer = GORV_OK;
std::vector<UINT16> ledWordsAsked;
GORV_STATUS GiveLedWord(gorv_hw*, UINT16* data) {
  *data = ledWordGiven;
  return GORV_OK;
}
GORV_STATUS ReadLedWord(gorv_hw*, UINT16 offset, UINT16 words, UINT16* data) {
  ledWordsAsked.push_back(offset);
  if (ledReadAnswer == GORV_OK && words == 1) *data = ledWordGiven;
  return ledReadAnswer;
}

class GorvLedTest : public GorvMacTest {
 protected:
  void Start(gorv_media_type media) {
    SetUp({});
    CardWrite(GORV_LEDCTL, kFound);
    hw_.phy.media_type = media;
    hw_.nvm.ops.valid_led_default = GiveLedWord;
    hw_.mac.ops.setup_led = gorv_setup_led_generic;
    ClearLog();
  }
};

TEST_F(GorvLedTest, EachCodeSetsTheIdentifyPatterns) {
  Start(gorv_media_type_copper);
  // Per code: the LED's field in the identify-off and the identify-on
  // pattern (0: as found).
  const std::array<std::pair<UINT8, UINT8>, 16> codes = {
      {{0, 0}, {0, 0}, {0, kOn}, {0, kOff}, {kOn, 0}, {kOn, kOn}, {kOn, kOff}, {kOff, 0},
       {kOff, kOn}, {kOff, kOff}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
  for (UINT16 code = 0; code < 16; ++code) {
    // The code on LEDs 0 and 3, 1 (as found) on the others.
    ledWordGiven = static_cast<UINT16>(code | 0x0110 | code << 12);
    ASSERT_EQ(gorv_id_led_init_generic(&hw_), GORV_OK);
    EXPECT_EQ(hw_.mac.ledctl_default, kFound);
    for (const UINT32 led : {0u, 3u}) {
      const auto [off, on] = codes[code];
      EXPECT_EQ(Field(hw_.mac.ledctl_mode1, led), off != 0 ? off : Field(kFound, led)) << code;
      EXPECT_EQ(Field(hw_.mac.ledctl_mode2, led), on != 0 ? on : Field(kFound, led)) << code;
    }
    for (const UINT32 led : {1u, 2u}) {
      EXPECT_EQ(Field(hw_.mac.ledctl_mode1, led), Field(kFound, led)) << code;
      EXPECT_EQ(Field(hw_.mac.ledctl_mode2, led), Field(kFound, led)) << code;
    }
  }
  hw_.nvm.ops.valid_led_default = nullptr;
  EXPECT_EQ(gorv_id_led_init_generic(&hw_), GORV_ERR_CONFIG);
}

TEST(GorvLedDefault, TheLedWordDefaultsWhereTheNvmHasNone) {
  gorv_hw hw{};
  hw.nvm.ops.read = ReadLedWord;
  struct Row {
    UINT16 word;
    GORV_STATUS read;
    UINT16 given;
  };
  const Row rows[] = {{0x1234, GORV_OK, 0x1234},
                      {0x0000, GORV_OK, 0x8911},
                      {0xFFFF, GORV_OK, 0x8911},
                      {0x1234, GORV_ERR_NVM, 0x8911}};
  for (const Row& row : rows) {
    ledWordGiven = row.word;
    ledReadAnswer = row.read;
    ledWordsAsked.clear();
    UINT16 data = 0x5555;
    EXPECT_EQ(gorv_valid_led_default_generic(&hw, &data), GORV_OK);
    EXPECT_EQ(data, row.given) << row.word << " " << row.read;
    EXPECT_EQ(ledWordsAsked, std::vector<UINT16>{kLedWord});
  }
}

TEST_F(GorvLedTest, CopperShowsThePatternsAndCleansUp) {
  Start(gorv_media_type_copper);
  ledWordGiven = 0x0006;  // LED 0: on in the off pattern, off in the on pattern
  ASSERT_EQ(gorv_id_led_init_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.mac.ledctl_mode1, (kFound & ~0xFFu) | kOn);
  EXPECT_EQ(hw_.mac.ledctl_mode2, (kFound & ~0xFFu) | kOff);

  EXPECT_EQ(gorv_setup_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), hw_.mac.ledctl_mode1);
  EXPECT_EQ(gorv_led_on_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), hw_.mac.ledctl_mode2);
  EXPECT_EQ(gorv_led_off_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), hw_.mac.ledctl_mode1);
  EXPECT_EQ(gorv_cleanup_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), kFound);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0), 0u);

  // Set-up belongs to the table that installs it.
  hw_.mac.ops.setup_led = gorv_null_ops_generic;
  ClearLog();
  EXPECT_EQ(gorv_setup_led_generic(&hw_), GORV_ERR_CONFIG);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvLedTest, CopperBlinksTheFieldsThatAreOn) {
  Start(gorv_media_type_copper);
  // LED 0 on; LED 1 off, but inverted where found, so on; LED 2 off; LED 3
  // in another mode.
  hw_.mac.ledctl_default = 0x00004000;
  hw_.mac.ledctl_mode2 = 0x030F0F0E;
  EXPECT_EQ(gorv_blink_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), 0x030F8E8Eu);
}

TEST_F(GorvLedTest, FibreDrivesTheLedPin) {
  Start(gorv_media_type_fiber);
  CardWrite(GORV_CTRL, GORV_CTRL_SLU);
  EXPECT_EQ(gorv_setup_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.mac.ledctl_default, kFound);
  // LED 0 off, its invert and blink bits cleared, the rest as found.
  EXPECT_EQ(Reg(GORV_LEDCTL), (kFound & ~0xCFu) | kOff);
  EXPECT_EQ(gorv_led_on_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_CTRL), GORV_CTRL_SLU | GORV_CTRL_SWDPIO0);
  EXPECT_EQ(gorv_led_off_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_CTRL), GORV_CTRL_SLU | GORV_CTRL_SWDPIO0 | GORV_CTRL_SWDPIN0);
  EXPECT_EQ(gorv_blink_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), 0x8Eu);
  EXPECT_EQ(gorv_cleanup_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), kFound);
}

TEST_F(GorvLedTest, OtherMediaLeaveTheLedsAlone) {
  Start(gorv_media_type_internal_serdes);
  EXPECT_EQ(gorv_setup_led_generic(&hw_), GORV_OK);
  EXPECT_EQ(gorv_led_on_generic(&hw_), GORV_OK);
  EXPECT_EQ(gorv_led_off_generic(&hw_), GORV_OK);
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
