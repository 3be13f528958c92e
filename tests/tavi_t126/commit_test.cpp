// Committing the T126's shadow RAM to its flash on the simulated card: the
// checksum update answers success only when the bank the part loads at
// power-up holds what the shadow RAM holds; a commit the flash did not take
// answers the write failure, and the same writes on a sound card repair it.
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "tavit126test.h"

namespace tavit126commit {
namespace {

using namespace tavit126test;

using hwxsim::TaviFlash;
using t126image::Image;

constexpr uint32_t kFlashBytes = 0x40000;
constexpr UINT32 kFirst = 0x100;
constexpr UINT32 kCount = 600;
constexpr uint32_t kBank1 = 0x1000;

class TaviT126CommitTest : public TaviT126Test {
 protected:
  void SetUp() override {
    TaviT126Test::SetUp();
    for (UINT32 i = 0; i < kCount; ++i) words_.push_back(static_cast<UINT16>(0xA000 + i));
  }
  // Cards at buses 3 on, each with the device image; their ports opened.
  std::vector<HWX_ADAPTER_HANDLE> OpenCards(UINT32 cards) {
    for (UINT32 card = 0; card < cards; ++card) AddCard(kT126, 3 + card, T126Card(kFlashBytes, device_));
    StartDriverless();
    std::vector<HWX_ADAPTER_HANDLE> handles;
    for (UINT32 card = 0; card < cards; ++card) handles.push_back(OpenPort(3 + card, kToolFlags, 0));
    return handles;
  }
  HWX_STATUS WriteWords(HWX_ADAPTER_HANDLE handle) {
    return HwxWriteEepromBuffer16(handle, kFirst, kCount, words_.data());
  }
  // The slot's power goes off and on again: the shadow RAM reloads from the
  // flash's valid bank.
  void PowerCycle(UINT32 card) {
    model(card).card().SetPowered(false);
    model(card).card().SetPowered(true);
  }
  // What the shadow RAM must hold after the writes and their commit: the
  // device's bank 0 with the written words, its checksum word made right.
  void ExpectWordsKept(UINT32 card) {
    TaviFlash& flash = model(card).flash();
    for (uint32_t word = 0; word < TaviFlash::kShadowWords; ++word) {
      const bool written = word >= kFirst && word < kFirst + kCount;
      if (word == 0x3F) continue;
      ASSERT_EQ(flash.ShadowWord(word),
                written ? words_[word - kFirst] : t126image::Word(device_, 0, word))
          << "word " << word;
    }
    uint16_t sum = 0;
    for (uint32_t word = 0; word <= 0x3F; ++word)
      sum = static_cast<uint16_t>(sum + flash.ShadowWord(word));
    EXPECT_EQ(sum, 0xBABA);
  }

  const std::vector<uint8_t> device_ = Image({});
  std::vector<UINT16> words_;
};

TEST_F(TaviT126CommitTest, ASoundCommitKeepsTheWordsAcrossAPowerUp) {
  const HWX_ADAPTER_HANDLE handle = OpenCards(1)[0];
  ASSERT_EQ(WriteWords(handle), HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  PowerCycle(0);
  ExpectWordsKept(0);
}

// Each fault leaves the bank the part loads at power-up without the shadow
// RAM's words; the commit says so, and once the fault is gone the same
// writes and commit put everything right.
TEST_F(TaviT126CommitTest, ACommitTheFlashDidNotTakeAnswersTheWriteFailureAndARetryRepairs) {
  struct Case {
    const char* name;
    std::function<void(TaviFlash&, bool)> knob;
  };
  const Case cases[] = {
      {"erase and program change nothing",
       [](TaviFlash& flash, bool on) { flash.FailCycle(on ? 1 : 0); }},
      {"only part of the bank programmed",
       [](TaviFlash& flash, bool on) {
         flash.CommitOnlyWords(on ? std::optional<uint32_t>(0x200) : std::nullopt);
       }},
      {"the new bank's validity byte not written",
       [](TaviFlash& flash, bool on) { flash.FailCommitValidity(on); }},
      {"a byte of the written words not programmed",
       [](TaviFlash& flash, bool on) {
         flash.serial()->FailProgramAt(on ? std::optional<uint32_t>(kBank1 + 2 * 0x300)
                                          : std::nullopt);
       }},
      {"write protection switched on",
       [](TaviFlash& flash, bool on) { flash.serial()->SetBlockProtect(on ? 0x1C : 0); }},
  };
  const std::vector<HWX_ADAPTER_HANDLE> handles = OpenCards(std::size(cases));
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = handles[card];
    ASSERT_EQ(WriteWords(handle), HWX_STATUS_SUCCESS);
    c.knob(model(card).flash(), true);
    EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_EEPROM_WRITE_FAILURE);
    c.knob(model(card).flash(), false);
    ASSERT_EQ(WriteWords(handle), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    PowerCycle(card);
    ExpectWordsKept(card);
  }
}

// A shadow-RAM write that sticks or lands partly answers the write failure;
// words outside the buffer stay as they were, and the same write on a sound
// card, then the commit, repair.
TEST_F(TaviT126CommitTest, AShadowWriteThatDoesNotLandAnswersTheWriteFailure) {
  struct Case {
    const char* name;
    std::function<void(TaviFlash&, bool)> knob;
  };
  const Case cases[] = {
      {"stuck on the 300th word",
       [](TaviFlash& flash, bool on) { flash.StickShadowWrites(on, 299); }},
      {"landing partly",
       [](TaviFlash& flash, bool on) { flash.LandShadowWritesPartly(on ? 0x00FF : 0xFFFF); }},
  };
  const std::vector<HWX_ADAPTER_HANDLE> handles = OpenCards(std::size(cases));
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const Case& c = cases[card];
    SCOPED_TRACE(c.name);
    const HWX_ADAPTER_HANDLE handle = handles[card];
    c.knob(model(card).flash(), true);
    EXPECT_EQ(WriteWords(handle), HWX_STATUS_EEPROM_WRITE_FAILURE);
    c.knob(model(card).flash(), false);
    for (const uint32_t word : {0u, 1u, 2u, kFirst - 1, kFirst + kCount})
      EXPECT_EQ(model(card).flash().ShadowWord(word), t126image::Word(device_, 0, word));
    ASSERT_EQ(WriteWords(handle), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    PowerCycle(card);
    ExpectWordsKept(card);
  }
}

}  // namespace
}  // namespace tavit126commit
