// What the server family's NVM code relies on: EERD waits out a write cycle
// under way, the single-port parts' EECD gives the shadow RAM's size, a card
// can show its EEPROM as absent, and shadow-RAM writes that never finish.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../../sim/devices/taviflash.h"
#include "hwxsim/machinefile.h"
#include "hwxsim/tavi.h"
#include "taviports.h"

namespace tavi_server_nvm {

using hwxsim::TaviConfig;

constexpr uint64_t kNs = 1;
constexpr uint64_t kSrwr = 0x12018;
constexpr uint32_t kPresent = 1u << 8;
constexpr uint32_t kSizeField = 0xFu << 11;

// Both arguments go into the text as they stand: settings must be a JSON object and faults a whole
// array, brackets included. The card's name, "nic", is the one TaviFileCard looks up by default.
std::string Machine(const std::string& settings, const std::string& faults) {
  return R"({"cards": [{"name": "nic", "model": "tavi", "location": "0000:03:00", "settings": )" +
         settings + R"(, "faults": )" + faults + "}]}";
}

TEST(TaviServerNvm, EerdWaitsForTheWriteCycleUnderWay) {
  TaviCard card(TaviConfig{.device = 0x1B20, .nvm = {0x1111}});
  // WriteSpi returns with chip select raised, which starts the write cycle, and does not wait for
  // its end; the busy assertion proves that the next read falls inside the cycle.
  card.WriteSpi(0, 0x2222);
  ASSERT_TRUE(card.model.spiEeprom()->busy());
  EXPECT_EQ(card.ReadEerd(0), std::nullopt) << "not done while the part programs";
  card.machine.clock().Advance(5'000'000 * kNs);
  // EERD is only read here, not started again: the request made during the cycle must finish by
  // itself and carry 0x2222, not the old 0x1111.
  EXPECT_EQ(card.Read(TaviPorts::kEerd) >> 16, 0x2222u) << "done with the word programmed";
}

TEST(TaviServerNvm, TheSinglePortPartsGiveTheShadowRamsSize) {
  for (const uint16_t device : {0x1B50, 0x1B5C}) {
    TaviCard card(TaviConfig{.device = device});
    // Size 5 in bits 14:11 is 0x2800, the same field as in the t127's full reset value of 0x2810.
    EXPECT_EQ(card.Read(TaviPorts::kEecd) & kSizeField, 5u << 11) << device;
  }
}

TEST(TaviServerNvm, AHiddenEepromClearsEecdBit8Only) {
  TaviCard card(TaviConfig{.device = 0x1B00});
  // Asserted first, since the bit reading 0 after HideEeprom would prove nothing had it never been
  // set.
  ASSERT_NE(card.Read(TaviPorts::kEecd) & kPresent, 0u);
  card.model.HideEeprom(true);
  EXPECT_EQ(card.Read(TaviPorts::kEecd) & kPresent, 0u);
  EXPECT_TRUE(card.ReadEerd(0).has_value()) << "the part still answers";
  card.model.HideEeprom(false);
  EXPECT_NE(card.Read(TaviPorts::kEecd) & kPresent, 0u);
}

TEST(TaviServerNvm, StuckShadowWritesNeverFinishUntilLetGo) {
  TaviFileCard card(Machine(R"({"device": "0x1B5C"})",
                            R"([{"fault": "shadow_write_stuck", "hold_nanoseconds": 1000000}])"));
  // The data goes in the upper half, the word number from bit 2 and the start in bit 0, so this
  // writes 0x12340015; bit 1 reads back as done.
  card.Write(kSrwr, 0x1234u << 16 | 5 << 2 | 1);
  EXPECT_EQ(card.Read(kSrwr) & 0x2, 0u) << "done never comes";
  EXPECT_EQ(card.model.flash().ShadowWord(5), 0xFFFF);
  // Twice the hold, so the fault has let go; the write is then issued anew, and the test does not
  // ask the stuck one to complete.
  card.machine->clock().Advance(2'000'000 * kNs);
  card.Write(kSrwr, 0x1234u << 16 | 5 << 2 | 1);
  EXPECT_EQ(card.Read(kSrwr) & 0x2, 0x2u);
  EXPECT_EQ(card.model.flash().ShadowWord(5), 0x1234);
  // Only the refusal itself is checked here, not its wording.
  EXPECT_NE(TaviRefusal(Machine(R"({"device": "0x1B20"})", R"([{"fault": "shadow_write_stuck"}])")),
            "accepted");
}

}  // namespace tavi_server_nvm
